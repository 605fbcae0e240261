#pragma once
// The initialisation workers: threads that run the threaded initialisation of queued objects
// (IInitializable) while the show plays. A job goes to the worker with the fewest queued jobs; a
// group of dependent objects stays on one worker in queue order; postponed jobs (state 5) run in
// the player's idle time or from one second before they are due; while the GPU device is lost
// the workers are parked.
//
// Every operation is called from the main thread. Waits of the main thread on a worker run in
// slices with the pending main-thread calls in between, and end when the worker's thread has
// ended, so neither a job that hands work to the main thread nor an ended worker hangs it.
#include <atomic>
#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ObjectModel.h"
#include "platform/Threads.h"
#include "playerapi/InitializationIntf.h"
#include "playerapi/SynchronizedWait.h"

namespace qb {

// One queued object with what its run needs.
class TInitializationJob : public TObject {
  QB_CLASS(TInitializationJob, TObject)
 public:
  TInitializationJob() = default;

  Ref<IInitializable> Item;
  IBaseSlideShowPlayer* Player = nullptr;
  TBitmap32* Dst = nullptr;
  Event* EvtTerminate = nullptr;  // the worker's terminate event
  int32_t Index = -1;             // the place in the queue the job was taken from
  bool Idle = false;              // runs in the player's idle time
};

class TInitializationWorker : public TObject {
  QB_CLASS(TInitializationWorker, TObject)
 public:
  // Starts the worker's thread (at normal priority, so that preparation keeps ahead of the
  // show on a busy machine) and waits until it runs.
  explicit TInitializationWorker(int32_t AID, int64_t AWaitSliceMs = SynchronizedWaitSliceMs);
  // Stops the worker (Stop); a main-thread call that raises during the wait is swallowed.
  ~TInitializationWorker() override;

  // Queues Item (its init state becomes 1).
  void Enqueue(TBitmap32* Dst, IBaseSlideShowPlayer* Player, IInitializable* Item);
  // Drops every queued job, then waits until a running job has finished and let go of its object
  // (a job postponed meanwhile is dropped as well).
  void Clear();
  bool HasJob(IInitializable* Playable);
  // Takes the queued job of Item out of the queue, unless this worker runs it at the moment;
  // answers whether a job was taken (the caller then prepares the object itself).
  bool Withdraw(IInitializable* Item);
  int32_t JobCount();
  // Asks the thread to end (also from the device-lost wait): a running job is cancelled (its
  // cancel event is set and its work is abandoned, so that a picture's decode stops early).
  void Terminate();
  void WaitReady();
  // Waits until the queue is empty and no job runs (or the thread has ended).
  void WaitForIdle();
  // Whether a queued or running job is due at or before Time (its object's due time).
  bool HasJobDueBy(int32_t Time);
  // Waits until no queued or running job is due at or before Time (or the thread has ended);
  // later jobs go on in the background.
  void WaitForJobsDueBy(int32_t Time);
  // The player has spare time: postponed jobs may run now.
  void NotifyPlayerIdle();
  void NotifyPlayerUnidle();
  // Parks the worker: returns once the worker has acknowledged (after a running job), or when
  // its thread has ended.
  void NotifyDeviceLost();
  // Lets a parked worker go on.
  void NotifyDeviceRestore();
  // Waits for the end of the thread after Terminate and joins it (also when a main-thread call
  // run during the wait raises); the jobs still queued are dropped.
  void WaitForEnd();
  // Terminate and WaitForEnd: when it returns, the worker touches none of its objects any more.
  void Stop();

  int32_t ID() const noexcept { return FID; }
  // The thread has ended.
  bool Ended() const noexcept { return FEnded.load(); }

 private:
  void Execute();
  void Run();
  // Parks until restored (true) or terminated (false).
  bool WaitForDeviceRestore();
  void ProcessJobs(bool IdleJobs);
  void RunJob(TInitializationJob& Job);
  void ReportEscapedException(const std::string& Text);
  bool GiveUpWaiting() const noexcept { return Ended(); }
  void DropQueuedJobs();

  int32_t FID;
  int64_t FWaitSliceMs;
  Event FEvtTerminate{true, false};
  Event FEvtNewJob{true, false};
  Event FEvtPlayerIdle{true, false};
  Event FEvtDeviceLostMessage{false, false};  // the posted device-lost message
  Event FEvtDeviceRestored{true, true};
  Event FEvtDeviceLostHandled{false, false};
  Event FEvtIdle{true, true};            // no jobs
  Event FEvtJobNotRunning{true, true};   // no job runs
  Event FEvtReady{true, false};          // the thread has started
  Event FEvtEnded{true, false};          // the thread has ended
  Event FEvtJobEnded{false, false};      // a job has finished, failed or been postponed, or left the queue
  std::atomic<bool> FEnded{false};
  // The thread's abandon flag: set by Terminate, asked by the slow work of a running job.
  std::atomic<bool> FAbandon{false};
  std::mutex FJobsLock;
  std::vector<TInitializationJob*> FJobs;  // owned here, guarded by FJobsLock
  // The item queued last (only compared with queued items, never used), guarded by FJobsLock.
  IInitializable* FLastQueued = nullptr;
  // A job was queued before others (guarded by FJobsLock): the walk of the queue starts again
  // from the front, else a walk that had passed that place would end without seeing it.
  bool FWalkFromFront = false;
  // The due time of the job that runs at the moment (INT32_MAX when none), guarded by FJobsLock.
  int32_t FRunningDueTime = INT32_MAX;
  // A job runs (taken out of the queue), guarded by FJobsLock.
  bool FJobRunning = false;
  // Clear dropped the queue while the job ran: a postponed job is not put back, guarded by FJobsLock.
  bool FDropRunningJob = false;
  std::thread FThread;
};

// The workers of one player.
class TThreadedInitialization : public TObject {
  QB_CLASS(TThreadedInitialization, TObject)
 public:
  // Creates WorkerCount workers one by one, each started and waited for.
  explicit TThreadedInitialization(int32_t WorkerCount, int64_t WaitSliceMs = SynchronizedWaitSliceMs);
  // Stops (Stop) and frees every worker (also one parked in the device-lost wait).
  ~TThreadedInitialization() override;

  // Ends every worker: all are told to terminate at once (a running job is cancelled and its work
  // abandoned), then each is waited for and joined, and the queued jobs are dropped. When it
  // returns no worker touches an object any more, so the show they prepared may go. Waits on the
  // workers return at once afterwards; the object stays usable for them (a wait of the show's
  // start that ran the call which ended the show).
  void Stop();

  // Walks Jobs from the start: every object that answers IInitializable is taken out of Jobs
  // and queued on the current worker (first the least loaded one; an object that starts a
  // dependency group picks the least loaded worker anew). Other objects stay in Jobs.
  void Enqueue(std::vector<TObject*>& Jobs, TBitmap32* Dst, IBaseSlideShowPlayer* Player);
  // Queues one object on the least loaded worker (when there is any).
  void Enqueue(IInitializable* InitJob, TBitmap32* Dst, IBaseSlideShowPlayer* Player);
  void Clear();
  // Takes Item's job out of whichever worker's queue holds it, unless a worker runs it at the
  // moment: a due object no worker has started is prepared by the player itself, so that what
  // is drawn never depends on when the workers get the processor.
  bool Withdraw(IInitializable* Item);
  void WaitForIdle();
  // Waits, worker by worker, until no job due at or before Time is queued or running: what the
  // frame at Time shows is ready, while the objects of later frames are still being prepared.
  void WaitForJobsDueBy(int32_t Time);
  void NotifyPlayerIdle();
  void NotifyPlayerUnIdle();
  void NotifyDeviceLost();
  void NotifyDeviceRestore();

  int32_t WorkerCount() const noexcept { return static_cast<int32_t>(FWorkers.size()); }
  TInitializationWorker* Worker(int32_t Index) const { return FWorkers.at(static_cast<std::size_t>(Index)); }
  // The worker with the fewest queued jobs, the earlier one on equal counts; nil without workers.
  TInitializationWorker* LeastLoadedWorker() const;

 private:
  std::vector<TInitializationWorker*> FWorkers;
};

}  // namespace qb
