/*
 * Supplies process-wide monotonic time from steady_clock, or from a clock installed through an
 * atomic pointer.
 */
#include "core/Clock.h"

#include <chrono>

namespace qb {

int64_t SystemClock::NowMicroseconds() const noexcept {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {
SystemClock gSystemClock;
std::atomic<IClock*> gClock{nullptr};
}  // namespace

IClock& GetClock() noexcept {
  IClock* c = gClock.load(std::memory_order_acquire);
  return c ? *c : gSystemClock;
}

// Release pairs with the acquire in GetClock, so readers see the clock fully built.
void SetClock(IClock* clock) noexcept { gClock.store(clock, std::memory_order_release); }

}  // namespace qb
