/*
 * Passes each input to the registry key file harness without start-up.
 */
#include "RegistryKeyFileHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunRegistryKeyFile(data, size);
  return 0;
}
