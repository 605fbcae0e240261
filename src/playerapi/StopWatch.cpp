/*
 * A running watch reads Clock() + AddTime - StartTime, a stopped one StopTime + AddTime. Clock is
 * virtual, so the same arithmetic serves program time and show time.
 */
#include "playerapi/StopWatch.h"

#include "core/Clock.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb {

int64_t TStopWatch::Clock() { return GetClock().NowMilliseconds(); }

void TStopWatch::Start(int64_t StartAt) {
  StartTime = Clock();
  StopTime = 0;
  AddTime = StartAt;
  _Stop = false;
}

int64_t TStopWatch::Stop() {
  const int64_t c = Clock();
  StopTime = c - StartTime;
  _Stop = true;
  return c + AddTime - StartTime;
}

int64_t TStopWatch::Time() {
  if (_Stop) return StopTime + AddTime;
  return Clock() + AddTime - StartTime;
}

void TStopWatch::Continue() {
  // Continuing a running watch would drop the span since its start.
  if (!_Stop) return;
  // Keeps the span reached and leaves out the pause: started at 100 and stopped at 400, AddTime
  // grows by 300.
  AddTime += StopTime;
  StopTime = 0;
  StartTime = Clock();
  _Stop = false;
}

void TStopWatch::SetTime(int64_t Value) {
  StartTime = Clock();
  StopTime = 0;
  AddTime = Value;
}

int64_t TSlideShowPlayerStopWatch::Clock() {
  return FSlideShowPlayer ? FSlideShowPlayer->GetSlideShowTime() : 0;
}

}  // namespace qb
