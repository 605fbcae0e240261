/*
 * Passes each input to the glyph outlines harness without start-up.
 */
#include "GlyphOutlinesHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunGlyphOutlines(data, size);
  return 0;
}
