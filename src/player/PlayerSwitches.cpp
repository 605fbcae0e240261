/*
 * Reads switches as 32-bit registry values and turns a missing key or a caught exception into the
 * default, so callers get a plain value. ReadSwitch asks ProgramKey for the key at each read,
 * while Cached puts three of the switches behind one lock and keeps the first answer.
 */
#include "player/PlayerSwitches.h"

#include <mutex>
#include <optional>
#include <string>

#include "core/Logging.h"
#include "core/InterfaceFactory.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

namespace {
std::mutex gLock;
std::optional<int32_t> gTimeStep;
std::optional<bool> gNoSSE2;
std::optional<bool> gNoThreads;

std::string ProgramKey() {
  try {
    if (Ref<IApplicationInfo> info = TryCreateInterfaceOf<IApplicationInfo>()) return info->RegPath();
  } catch (...) {
    LogSwallowedException("ProgramKey: the player switches keep their defaults");
  }
  return {};
}

int32_t ReadSwitch(const char* Name, int32_t Default) {
  try {
    const std::string key = ProgramKey();
    if (key.empty()) return Default;
    return ReadRegistryDWord(platform::HKEY_CURRENT_USER, key, Name, Default);
  } catch (...) {
    LogSwallowedException("ReadSwitch: a player switch keeps its default");
    return Default;
  }
}

template <class T>
T Cached(std::optional<T>& Slot, const char* Name) {
  std::lock_guard lock(gLock);
  // A default that stands in for a failed read is kept as well, until ForgetPlayerSwitches. For
  // the bool slots the cast makes every non-zero number true, so 2 counts like 1.
  if (!Slot) Slot = static_cast<T>(ReadSwitch(Name, 0));
  return *Slot;
}
}  // namespace

bool ReadPlayerShowFrames() { return ReadSwitch("PlayerShowFrames", 0) != 0; }
int32_t GetPlayerTimeStep() { return Cached(gTimeStep, "PlayerTimeStep"); }
bool IsSSE2Disabled() { return Cached(gNoSSE2, "DisableSSE2"); }
bool IsMultiThreadingDisabled() { return Cached(gNoThreads, "DisableMultiThreading"); }

void ForgetPlayerSwitches() {
  std::lock_guard lock(gLock);
  gTimeStep.reset();
  gNoSSE2.reset();
  gNoThreads.reset();
}

}  // namespace qb
