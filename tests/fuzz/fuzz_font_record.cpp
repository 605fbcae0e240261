/*
 * Passes each input to the font record reader without start-up.
 */
#include "FontRecordHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunFontRecordReader(data, size);
  return 0;
}
