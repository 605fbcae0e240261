/*
 * Passes each input to the protected container harness without start-up.
 */
#include "ProtectedContainerHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunProtectedContainer(data, size);
  return 0;
}
