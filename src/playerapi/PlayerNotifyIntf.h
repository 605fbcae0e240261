#pragma once
// What the player tells objects besides playing them: a hook run once before a show plays
// (IPlayerPrepare), player events such as a jump of the show time (IPlayerEventNotify) and the
// loss and return of the GPU device (IDeviceLostNotify).
#include <cstdint>

#include "core/Interfaces.h"

namespace qb {

class TObject;

// Called once for every object while a show is prepared for playing.
struct IPlayerPrepare : IInterface {
  QB_INTERFACE(IPlayerPrepare, IInterface, "{5C0E2B6A-7E1D-4A8B-9C3F-2D6B1E0A4F71}")
  virtual void PlayerPrepare() = 0;
};

// Player events: kPlayerEventTimeSet = the show time was set by a jump, Param = the new time.
inline constexpr uint32_t kPlayerEventTimeSet = 2;
struct IPlayerEventNotify : IInterface {
  QB_INTERFACE(IPlayerEventNotify, IInterface, "{8A4F1C27-3B6E-4D90-A1E5-7F2C9B3D6E48}")
  virtual bool Notify(TObject* Sender, uint32_t EventCode, uint32_t Param) = 0;
};

// The GPU device was lost (IsLost true) or is back (false).
struct IDeviceLostNotify : IInterface {
  QB_INTERFACE(IDeviceLostNotify, IInterface, "{E3B7D95C-1A2F-4C6E-8B0D-5F9A3C7E2B14}")
  virtual void OnDeviceLost(TObject* Sender, bool IsLost) = 0;
};

}  // namespace qb
