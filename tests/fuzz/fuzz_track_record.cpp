/*
 * Passes each input to the track record harness without start-up.
 */
#include "TrackRecordHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qb::fuzz::RunTrackRecord(data, size);
  return 0;
}
