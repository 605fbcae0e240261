#pragma once
// The program's monotonic clock, injectable so that tests advance time by hand.
#include <atomic>
#include <cstdint>

namespace qb {

class IClock {
 public:
  virtual ~IClock() = default;
  // Monotonic microseconds since an arbitrary start.
  virtual int64_t NowMicroseconds() const noexcept = 0;
  int64_t NowMilliseconds() const noexcept { return NowMicroseconds() / 1000; }
};

class SystemClock final : public IClock {
 public:
  int64_t NowMicroseconds() const noexcept override;
};

// A clock that moves only when told to.
class ManualClock final : public IClock {
 public:
  explicit ManualClock(int64_t startMs = 0) : FNow(startMs * 1000) {}
  int64_t NowMicroseconds() const noexcept override { return FNow.load(); }
  void AdvanceMs(int64_t ms) noexcept { FNow += ms * 1000; }
  void AdvanceUs(int64_t us) noexcept { FNow += us; }
  void SetMs(int64_t ms) noexcept { FNow = ms * 1000; }

 private:
  std::atomic<int64_t> FNow;
};

// The process-wide clock (the system clock unless a test installed another).
IClock& GetClock() noexcept;
// Installs a clock; null restores the system clock. The caller keeps it alive while installed.
void SetClock(IClock* clock) noexcept;
// 64-bit millisecond tick count of the process-wide clock; never wraps.
inline uint64_t GetTickCount64() noexcept { return static_cast<uint64_t>(GetClock().NowMilliseconds()); }

// Installs a clock for the lifetime of a scope.
class ScopedClock {
 public:
  explicit ScopedClock(IClock& clock) { SetClock(&clock); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace qb
