// The picture decoders at the program's own pixel limit (2^28) instead of the fuzz limit.
#include "PictureDecodersHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunPictureDecodersAtProgramLimit(data, size);
  return 0;
}
