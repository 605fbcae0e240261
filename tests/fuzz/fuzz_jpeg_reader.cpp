/*
 * Passes each input to the JPEG reader at the fuzz limit.
 */
#include "JPEGReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunJPEGReader(data, size);
  return 0;
}
