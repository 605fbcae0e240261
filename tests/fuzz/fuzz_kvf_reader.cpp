/*
 * Passes each input to the KVF reader harness without start-up.
 */
#include "KVFReaderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunKVFReader(data, size);
  return 0;
}
