#pragma once
// The reference clock of the real-time players: a monotonic time in 100 ns units and a wait
// until a deadline that gives up after a number of milliseconds. The process-wide pacer runs on
// std::chrono::steady_clock; tests install one that records each wait and moves time by hand.
#include <cstdint>

namespace qb {

class IFramePacer {
 public:
  virtual ~IFramePacer() = default;
  // Monotonic time in 100 ns units.
  virtual int64_t Now() noexcept = 0;
  // Returns at Deadline (100 ns units) or after MaxWaitMs, whichever comes first. False when
  // the wait could not be set up (the caller then goes on at once).
  virtual bool WaitUntil(int64_t Deadline, int32_t MaxWaitMs) = 0;
};

class TSteadyFramePacer final : public IFramePacer {
 public:
  int64_t Now() noexcept override;
  bool WaitUntil(int64_t Deadline, int32_t MaxWaitMs) override;
};

// The process-wide pacer (the steady one unless a test installed another).
IFramePacer& GetFramePacer() noexcept;
// Installs a pacer; null restores the steady one. The caller keeps it alive while installed.
void SetFramePacer(IFramePacer* Pacer) noexcept;

}  // namespace qb
