/*
 * The main thread waits on E and one process-wide wake event together; other threads wait on E
 * alone.
 */
#include "playerapi/SynchronizedWait.h"

#include "platform/Dispatcher.h"
#include "platform/Threads.h"

namespace qb {

void CheckSynchronize() {
  Ref<platform::IDispatcher> D = platform::GetDispatcher();
  if (D && D->IsMainThread()) D->ProcessPending();
}

namespace {

// Set by WakeSynchronizedWait; consumed by the main thread's wait it releases.
Event& MainThreadWake() {
  static Event wake(false);
  return wake;
}

}  // namespace

void WakeSynchronizedWait() { MainThreadWake().SetEvent(); }

bool WaitForEventSynchronized(Event& E, int64_t SliceMs, const std::function<bool()>& GiveUp) {
  if (SliceMs <= 0) SliceMs = 1;
  Ref<platform::IDispatcher> D = platform::GetDispatcher();
  const bool main = D && D->IsMainThread();
  for (;;) {
    if (E.WaitFor(0)) return true;
    if (main) D->ProcessPending();
    // Only index 0, E itself, ends the wait here; a wake or a timeout goes on to GiveUp.
    if (main ? Event::WaitAny({&E, &MainThreadWake()}, SliceMs) == 0 : E.WaitFor(SliceMs)) return true;
    // E may be set just before GiveUp answers true, so it is tested once more.
    if (GiveUp && GiveUp()) return E.WaitFor(0);
  }
}

}  // namespace qb
