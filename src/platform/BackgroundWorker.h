#pragma once
// TBackgroundWorker: one thread that runs slow work (decoding pictures) away from the main
// thread for a window that must stay responsive. A job runs on the worker and answers the
// main-thread step that hands its result over; that step is posted to the registered
// dispatcher and runs only while the worker lives, so a window that owns its worker never sees
// a result after it went.
//
// Jobs run in the order they were submitted, on a thread of lower priority (nice + 5) than the
// one that made the worker. A job submitted under a key (not 0) replaces the
// job of the same key that still waits: only the newest request of a key is worked on.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qb::platform {

class TBackgroundWorker {
 public:
  // Runs on the main thread once the job is done (may be empty: nothing to hand over).
  using TDelivery = std::function<void()>;
  // Runs on the worker; must not touch anything the main thread may change meanwhile.
  using TJob = std::function<TDelivery()>;

  // Name names the thread (cut to 15 bytes). The thread starts with the first job.
  explicit TBackgroundWorker(std::string Name);
  // Drops the waiting jobs and abandons the running one (a decode that asks WorkAbandoned()
  // stops early), then waits for it to return; no delivery runs afterwards.
  ~TBackgroundWorker();
  TBackgroundWorker(const TBackgroundWorker&) = delete;
  TBackgroundWorker& operator=(const TBackgroundWorker&) = delete;

  void Submit(uint64_t Key, TJob Job);
  // Drops the waiting job of Key (a running one still delivers; its owner tells it is stale).
  void Cancel(uint64_t Key);
  void CancelAll();
  // Blocks until no job waits or runs; the deliveries of the finished jobs are posted by then.
  void WaitIdle();
  // Jobs waiting or running.
  int32_t Pending();

 private:
  struct TItem {
    uint64_t Key = 0;
    TJob Job;
  };
  void Execute();

  std::string FName;
  std::mutex FLock;
  std::condition_variable FWork;
  std::condition_variable FIdle;
  std::deque<TItem> FQueue;
  bool FRunning = false;
  bool FStop = false;
  // The running job's abandon flag (Threads.h), set by the destructor.
  std::atomic<bool> FAbandon{false};
  // Cleared by the destructor on the main thread; deliveries check it before they run.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  std::thread FThread;
};

// Whether the program's windows decode pictures (the layout designer's previews, the
// storyboard's cells) on a background worker; off until the program switches it on at its
// start, so that a window used alone decodes as it draws. Windows read it when they are made.
bool BackgroundDecodingEnabled() noexcept;
void SetBackgroundDecodingEnabled(bool Value) noexcept;

}  // namespace qb::platform
