/*
 * Passes each input to the transition record harness without start-up.
 */
#include "TransitionRecordHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunTransitionRecord(data, size);
  return 0;
}
