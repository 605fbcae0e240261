// The effect toolbox's preset folders, built from the bytes, walked by the preset loaders.
#include "EffectUnits.h"
#include "PresetFoldersHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qb::fuzz::UsePrivateEnvironment();
    qb::fuzz::StartEffectUnits();
    return true;
  }();
  (void)ready;
  qb::fuzz::RunPresetFolders(data, size);
  return 0;
}
