#pragma once
// The player's registry switches below the program's key in HKEY_CURRENT_USER. A missing key or
// value, or one that is no 32-bit integer, gives the default. "PlayerShowFrames" is read by every
// window-based player at its construction; the other three are read once per process and keep
// their value until the program ends.
#include <cstdint>

namespace qb {

// "PlayerShowFrames", read at each call (default false).
bool ReadPlayerShowFrames();
// "PlayerTimeStep" in ms (default 0); above 0 the show time advances by that much per frame.
int32_t GetPlayerTimeStep();
// "DisableSSE2" and "DisableMultiThreading", non-zero = true (default false).
bool IsSSE2Disabled();
bool IsMultiThreadingDisabled();

// Tests only: forgets the cached values so that the next call reads the registry again.
void ForgetPlayerSwitches();

}  // namespace qb
