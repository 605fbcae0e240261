/*
 * Passes each input to the picture decoders at the fuzz limit.
 */
#include "PictureDecodersHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunPictureDecoders(data, size);
  return 0;
}
