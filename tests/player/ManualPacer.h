#pragma once
// A frame pacer for tests: time moves only by hand or by a wait, which records its deadline and
// limit and moves time (and the program clock given, so stop watches follow) to the earlier of
// the deadline and the limit.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/Clock.h"
#include "player/FramePacer.h"

namespace qb {

class TManualPacer final : public IFramePacer {
 public:
  struct Wait {
    int64_t Deadline;
    int32_t MaxWaitMs;
  };
  explicit TManualPacer(ManualClock* AClock = nullptr) : FClock(AClock) {}

  int64_t Now() noexcept override { return FClock ? FClock->NowMicroseconds() * 10 : FNow; }
  bool WaitUntil(int64_t Deadline, int32_t MaxWaitMs) override {
    Waits.push_back({Deadline, MaxWaitMs});
    const int64_t now = Now();
    const int64_t target = std::min(Deadline, now + int64_t{MaxWaitMs} * 10000);
    if (target > now) Advance(target - now);
    return true;
  }
  // Moves time by Ticks of 100 ns.
  void Advance(int64_t Ticks) {
    if (FClock)
      FClock->AdvanceUs(Ticks / 10);
    else
      FNow += Ticks;
  }

  std::vector<Wait> Waits;

 private:
  ManualClock* FClock;
  int64_t FNow = 0;
};

}  // namespace qb
