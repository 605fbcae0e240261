/*
 * Waits for deadlines on the steady clock and holds the process-wide pacer in an atomic pointer,
 * where null stands for the built-in one.
 */
#include "player/FramePacer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace qb {

namespace {
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;  // 100 ns

TSteadyFramePacer gSteady;
std::atomic<IFramePacer*> gPacer{nullptr};
}  // namespace

int64_t TSteadyFramePacer::Now() noexcept {
  return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool TSteadyFramePacer::WaitUntil(int64_t Deadline, int32_t MaxWaitMs) {
  const auto now = std::chrono::steady_clock::now();
  // A negative MaxWaitMs counts as 0 and returns at once.
  const auto limit = now + std::chrono::milliseconds(std::max(MaxWaitMs, 0));
  // Deadline counts from the clock's own epoch, as Now does, so it must be derived from Now.
  const auto due = std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(Ticks(Deadline)));
  std::this_thread::sleep_until(std::min(due, limit));
  return true;
}

IFramePacer& GetFramePacer() noexcept {
  IFramePacer* p = gPacer.load();
  return p ? *p : gSteady;
}

void SetFramePacer(IFramePacer* Pacer) noexcept { gPacer.store(Pacer); }

}  // namespace qb
