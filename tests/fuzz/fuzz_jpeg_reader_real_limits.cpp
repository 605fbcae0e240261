// The JPEG reader at its own pixel limit (16384 x 16384) instead of the fuzz limit.
#include "JPEGReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunJPEGReaderAtProgramLimit(data, size);
  return 0;
}
