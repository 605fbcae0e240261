/*
 * Passes each input to the properties list harness without start-up.
 */
#include "PropertiesListHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunPropertiesList(data, size);
  return 0;
}
