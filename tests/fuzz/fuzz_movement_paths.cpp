/*
 * Passes each input to the movement paths harness without start-up.
 */
#include "MovementPathsHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunMovementPaths(data, size);
  return 0;
}
