/*
 * Passes each input to the resource names harness without start-up.
 */
#include "ResourceNameHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunResourceNames(data, size);
  return 0;
}
