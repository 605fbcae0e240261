/*
 * Passes each input to the X file reader without start-up.
 */
#include "XFileHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunXFileReader(data, size);
  return 0;
}
