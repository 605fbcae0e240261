/*
 * Passes each input to the executable package harness without start-up.
 */
#include "ExePackageHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunExePackage(data, size);
  return 0;
}
