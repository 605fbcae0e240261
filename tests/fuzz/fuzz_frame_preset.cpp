// Frame descriptions (".ini") with their piece pictures, drawn by the frame effect.
#include "EffectUnits.h"
#include "FramePresetHarness.h"
#include "MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::fuzz::StartEffectUnits();
    qb::fuzz::UseMemoryFiles();
    return true;
  }();
  (void)ready;
  qb::fuzz::RunFramePreset(data, size);
  return 0;
}
