/*
 * Passes each libFuzzer input whole to RunBitmapReader, with no set-up before it.
 */
#include "BitmapReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunBitmapReader(data, size);
  return 0;
}
