/*
 * Passes each input to the thumbnail holder harness without start-up.
 */
#include "ThumbnailHolderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunThumbnailHolder(data, size);
  return 0;
}
