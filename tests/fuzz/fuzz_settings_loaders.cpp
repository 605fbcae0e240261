/*
 * Passes each input to the settings loaders harness without start-up.
 */
#include "SettingsLoaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunSettingsLoaders(data, size);
  return 0;
}
