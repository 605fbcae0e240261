/*
 * Passes each input to the package reader harness without start-up.
 */
#include "PackageReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunPackageReader(data, size);
  return 0;
}
