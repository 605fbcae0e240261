/*
 * Passes each input to the EXIF reader harness without start-up.
 */
#include "ExifReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunExifReader(data, size);
  return 0;
}
