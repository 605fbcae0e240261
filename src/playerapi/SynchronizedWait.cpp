#include "playerapi/SynchronizedWait.h"

#include "platform/Dispatcher.h"
#include "platform/Threads.h"

namespace qb {

void CheckSynchronize() {
  Ref<platform::IDispatcher> D = platform::GetDispatcher();
  if (D && D->IsMainThread()) D->ProcessPending();
}

bool WaitForEventSynchronized(Event& E, int64_t SliceMs, const std::function<bool()>& GiveUp) {
  if (SliceMs <= 0) SliceMs = 1;
  for (;;) {
    if (E.WaitFor(0)) return true;
    CheckSynchronize();
    if (E.WaitFor(SliceMs)) return true;
    if (GiveUp && GiveUp()) return E.WaitFor(0);
  }
}

}  // namespace qb
