#pragma once
// Dialogs the player windows show that live in the user-interface layers above the player; the
// windows find their classes by name in the class registry.
#include "core/Interfaces.h"

namespace qb {

// The hint shown before the GPU player starts ("DXPlayerStartup"), with a check box that switches
// it off for later starts; registered as "TDXSlideShowPlayerStartupDontShowAgain".
struct IPlayerStartupHint : IInterface {
  QB_INTERFACE(IPlayerStartupHint, IInterface, "{7C2E4A91-3B5D-4F08-A6C1-9E2D8B4F6A13}")
  // Shows the hint modally; closing it stores the check box's state.
  virtual void Execute() = 0;
};

}  // namespace qb
