/*
 * Runs queued jobs one at a time on a single thread and posts what each returns to the dispatcher.
 * The public methods change the queue under FLock and Execute takes from its front; FWork wakes
 * the thread, FIdle wakes WaitIdle. Jobs run outside the lock, so work can be submitted or
 * cancelled meanwhile.
 */
#include "platform/BackgroundWorker.h"

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <utility>

#include "core/Logging.h"
#include "platform/Dispatcher.h"
#include "platform/Threads.h"

namespace qb::platform {

namespace {
std::atomic<bool> GBackgroundDecoding{false};
}  // namespace

bool BackgroundDecodingEnabled() noexcept { return GBackgroundDecoding.load(); }
void SetBackgroundDecodingEnabled(bool Value) noexcept { GBackgroundDecoding = Value; }

TBackgroundWorker::TBackgroundWorker(std::string Name) : FName(std::move(Name)) {}

TBackgroundWorker::~TBackgroundWorker() {
  *FAlive = false;
  FAbandon = true;
  {
    std::lock_guard<std::mutex> hold(FLock);
    // Set under the lock, so the worker cannot miss it between testing its wait condition and
    // falling asleep.
    FStop = true;
    FQueue.clear();
  }
  FWork.notify_all();
  if (FThread.joinable()) FThread.join();
}

void TBackgroundWorker::Submit(uint64_t Key, TJob Job) {
  if (!Job) return;
  {
    std::lock_guard<std::mutex> hold(FLock);
    if (FStop) return;
    // With keys 5, 0, 7 waiting, submitting 5 leaves 0, 7, 5: the new job goes to the back, not to
    // the old one's place.
    if (Key != 0)
      FQueue.erase(std::remove_if(FQueue.begin(), FQueue.end(), [Key](const TItem& I) { return I.Key == Key; }),
                   FQueue.end());
    FQueue.push_back(TItem{Key, std::move(Job)});
    // Started under the lock, so two threads submitting at once cannot both start it.
    if (!FThread.joinable()) FThread = std::thread([this] { Execute(); });
  }
  FWork.notify_one();
}

void TBackgroundWorker::Cancel(uint64_t Key) {
  std::lock_guard<std::mutex> hold(FLock);
  FQueue.erase(std::remove_if(FQueue.begin(), FQueue.end(), [Key](const TItem& I) { return I.Key == Key; }),
               FQueue.end());
  if (FQueue.empty() && !FRunning) FIdle.notify_all();
}

void TBackgroundWorker::CancelAll() {
  std::lock_guard<std::mutex> hold(FLock);
  FQueue.clear();
  if (!FRunning) FIdle.notify_all();
}

void TBackgroundWorker::WaitIdle() {
  std::unique_lock<std::mutex> hold(FLock);
  FIdle.wait(hold, [this] { return FQueue.empty() && !FRunning; });
}

int32_t TBackgroundWorker::Pending() {
  std::lock_guard<std::mutex> hold(FLock);
  return static_cast<int32_t>(FQueue.size()) + (FRunning ? 1 : 0);
}

void TBackgroundWorker::Execute() {
  SetThreadName(FName);
  // The window's own thread goes first: on a busy machine the decoding waits, not the window.
  LowerThisThreadsPriority(5);
  TAbandonScope abandon(FAbandon);
  for (;;) {
    TItem item;
    {
      std::unique_lock<std::mutex> hold(FLock);
      FWork.wait(hold, [this] { return FStop || !FQueue.empty(); });
      if (FStop) return;
      item = std::move(FQueue.front());
      FQueue.pop_front();
      // Set in the same locked step as the pop, so WaitIdle cannot find the queue empty while a
      // job is in hand.
      FRunning = true;
    }
    TDelivery delivery;
    try {
      delivery = item.Job();
    } catch (const EWorkAbandoned&) {
      // The worker is going: nobody waits for this job's result.
      delivery = nullptr;
    } catch (...) {
      // A job that fails hands nothing over; its owner asks again when it still needs it.
      LogSwallowedException("TBackgroundWorker.Execute: a background job failed and hands nothing over");
      delivery = nullptr;
    }
    // Releases the job's captures before FRunning is cleared, so WaitIdle does not return while
    // the worker still holds them.
    item.Job = nullptr;
    if (delivery)
      if (Ref<IDispatcher> d = GetDispatcher())
        d->Post([alive = FAlive, delivery = std::move(delivery)] {
          if (*alive) delivery();
        });
    {
      std::lock_guard<std::mutex> hold(FLock);
      FRunning = false;
      if (FQueue.empty()) FIdle.notify_all();
    }
  }
}

}  // namespace qb::platform
