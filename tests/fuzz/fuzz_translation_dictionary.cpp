/*
 * Passes each input to the translation dictionary harness without start-up.
 */
#include "TranslationHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunTranslationDictionary(data, size);
  return 0;
}
