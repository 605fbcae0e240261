#pragma once
// The notice that explains why a video cannot be played. The window lives in the user interface
// ("Tfrm_CannotPlayVideo", found by class name in the class registry); without it nothing is
// shown.
#include <string>

#include "core/Interfaces.h"

namespace qb {

struct ICannotPlayVideoNotice : IInterface {
  QB_INTERFACE(ICannotPlayVideoNotice, IInterface, "{6E0F3A52-9C1B-4D87-B2A4-5F8E7C3D1A96}")
  // Shows the notice for FileName modally unless the user chose not to see it again (or a notice
  // is being shown already). PreviewOnly: asked by the editor's preview while it repaints.
  virtual void Execute(const std::string& FileName, bool PreviewOnly) = 0;
};

// The class name under which the user interface registers the notice window.
inline constexpr const char* CannotPlayVideoNoticeClassName = "Tfrm_CannotPlayVideo";
// The don't-show-again key of the notice.
inline constexpr const char* CannotPlayVideoDialogID = "CantPlayVideo";

}  // namespace qb
