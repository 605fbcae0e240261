/*
 * Passes each input to the ID3 tags harness without start-up.
 */
#include "Id3TagsHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunId3Tags(data, size);
  return 0;
}
