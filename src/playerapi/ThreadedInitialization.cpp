#include "playerapi/ThreadedInitialization.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <utility>

#include "bitmap/WorkerPool.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "platform/Dispatcher.h"
#include "playerapi/DependencyIntf.h"
#include "playerapi/PictureObjectIntf.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb {

namespace {

std::string Caption(IInitializable* Item) {
  try {
    return Item->GetObjectCaption();
  } catch (const Exception&) {
    return {};
  }
}

std::string ClassNameOf(IInitializable* Item) {
  try {
    return Item->GetClassName();
  } catch (const Exception&) {
    return {};
  }
}

// The readable class name of an exception.
std::string ExceptionClassName(const std::exception& E) {
  int Status = 0;
  char* Name = abi::__cxa_demangle(typeid(E).name(), nullptr, nullptr, &Status);
  std::string Result = (Status == 0 && Name) ? Name : typeid(E).name();
  std::free(Name);
  return Result;
}

bool Runnable(int32_t State) noexcept {
  return State == InitStateNone || State == InitStateQueued || State == InitStatePostponed;
}

}  // namespace

// ---- TInitializationWorker ----

TInitializationWorker::TInitializationWorker(int32_t AID, int64_t AWaitSliceMs)
    : FID(AID), FWaitSliceMs(AWaitSliceMs) {
  FThread = std::thread([this] { Execute(); });
  WaitReady();
}

TInitializationWorker::~TInitializationWorker() {
  try {
    Stop();
  } catch (...) {
    // Waiting ran main-thread calls that raised; the thread was joined regardless.
  }
  if (FThread.joinable()) FThread.join();
  DropQueuedJobs();
}

void TInitializationWorker::WaitReady() { FEvtReady.WaitFor(); }

void TInitializationWorker::Terminate() {
  FAbandon.store(true);
  FEvtTerminate.SetEvent();
}

void TInitializationWorker::WaitForEnd() {
  if (FThread.joinable()) {
    // Joined however the wait ends: the objects of the jobs may go once this returns. (A call
    // run by the wait may have stopped the worker itself and joined it already.)
    auto join = Finally([this] {
      if (FThread.joinable()) FThread.join();
      DropQueuedJobs();
    });
    WaitForEventSynchronized(FEvtEnded, FWaitSliceMs);
  }
  DropQueuedJobs();
}

void TInitializationWorker::Stop() {
  Terminate();
  WaitForEnd();
}

void TInitializationWorker::DropQueuedJobs() {
  std::vector<TInitializationJob*> Dropped;
  {
    std::lock_guard<std::mutex> Guard(FJobsLock);
    Dropped.swap(FJobs);
    FLastQueued = nullptr;
    FRunningDueTime = INT32_MAX;
    FEvtIdle.SetEvent();
  }
  for (TInitializationJob* Job : Dropped) Job->Free();
  if (!Dropped.empty()) FEvtJobEnded.SetEvent();
}

void TInitializationWorker::Enqueue(TBitmap32* Dst, IBaseSlideShowPlayer* Player, IInitializable* Item) {
  if (!Item) return;
  LogCategoryMessageFmt(LogCatInitSlideShow, "Initialisierungsauftrag für Objekt %s (%s) an Initialisierungsthread %d",
                        Caption(Item), ClassNameOf(Item), FID);
  TInitializationJob* Job = New<TInitializationJob>();
  Job->Item = Item;
  Job->Player = Player;
  Job->Dst = Dst;
  Job->EvtTerminate = &FEvtTerminate;
  std::lock_guard<std::mutex> Guard(FJobsLock);
  Item->SetInitState(InitStateQueued);
  // The queue is kept in due order, group by group: a job that starts a dependency group goes
  // before the first group that is due later, the rest of a group right after the job queued
  // before it. Appended at the end, an object due at once (the show's logo, the picture a jump
  // lands on) waited behind the whole look-ahead, up to 30 s of pictures.
  std::size_t At = FJobs.size();
  const auto Queued = [&](IInitializable* I) {
    for (std::size_t i = 0; i < FJobs.size(); ++i)
      if (FJobs[i]->Item.get() == I) return i;
    return FJobs.size();
  };
  const std::size_t Previous = FLastQueued ? Queued(FLastQueued) : FJobs.size();
  if (!Item->GetIsDependencyGroupStart() && Previous < FJobs.size()) {
    At = Previous + 1;
  } else {
    const int32_t Due = Item->GetDueTime();
    for (std::size_t i = 0; i < FJobs.size(); ++i)
      if (FJobs[i]->Item->GetIsDependencyGroupStart() && FJobs[i]->Item->GetDueTime() > Due) {
        At = i;
        break;
      }
  }
  if (At < FJobs.size()) FWalkFromFront = true;
  FJobs.insert(FJobs.begin() + static_cast<std::ptrdiff_t>(At), Job);
  FLastQueued = Item;
  FEvtIdle.ResetEvent();
  FEvtNewJob.SetEvent();
}

void TInitializationWorker::Clear() {
  std::vector<TInitializationJob*> Dropped;
  {
    std::lock_guard<std::mutex> Guard(FJobsLock);
    Dropped.swap(FJobs);
    FLastQueued = nullptr;
    // The running job is dropped with the queue: postponed, it is not put back.
    if (FJobRunning) FDropRunningJob = true;
  }
  for (TInitializationJob* Job : Dropped) {
    LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d: Entferne Auftrag %s (%s)", FID, Caption(Job->Item.get()),
                          ClassNameOf(Job->Item.get()));
    Job->Free();
  }
  if (!Dropped.empty()) FEvtJobEnded.SetEvent();
  LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d: Warte auf Beedigung des laufenden Auftrags", FID);
  WaitForEventSynchronized(FEvtJobNotRunning, FWaitSliceMs, [this] { return GiveUpWaiting(); });
  // A queue that held only postponed jobs is idle now; nothing else would say so.
  std::lock_guard<std::mutex> Guard(FJobsLock);
  if (FJobs.empty()) FEvtIdle.SetEvent();
}

bool TInitializationWorker::HasJob(IInitializable* Playable) {
  std::lock_guard<std::mutex> Guard(FJobsLock);
  for (TInitializationJob* Job : FJobs)
    if (SameInterfaceObject(Job->Item.get(), Playable)) return true;
  return false;
}

bool TInitializationWorker::Withdraw(IInitializable* Item) {
  TInitializationJob* Taken = nullptr;
  {
    std::lock_guard<std::mutex> Guard(FJobsLock);
    // A running job is out of the queue (taken under this lock): only a waiting one is found.
    for (auto It = FJobs.begin(); It != FJobs.end(); ++It)
      if (SameInterfaceObject((*It)->Item.get(), Item)) {
        Taken = *It;
        FJobs.erase(It);
        break;
      }
    if (!Taken) return false;
    // The queue's walk may have lost its place: a new pass looks at every job again. A worker
    // left with nothing to do is idle.
    FEvtNewJob.SetEvent();
    if (FJobs.empty() && !FJobRunning) FEvtIdle.SetEvent();
    FEvtJobEnded.SetEvent();
  }
  LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d: Auftrag %s an den Player zurückgegeben", FID,
                        Caption(Item));
  Taken->Free();
  return true;
}

int32_t TInitializationWorker::JobCount() {
  std::lock_guard<std::mutex> Guard(FJobsLock);
  return static_cast<int32_t>(FJobs.size());
}

void TInitializationWorker::WaitForIdle() {
  WaitForEventSynchronized(FEvtIdle, FWaitSliceMs, [this] { return GiveUpWaiting(); });
}

bool TInitializationWorker::HasJobDueBy(int32_t Time) {
  std::lock_guard<std::mutex> Guard(FJobsLock);
  if (FRunningDueTime <= Time) return true;
  for (TInitializationJob* Job : FJobs)
    if (Job->Item->GetDueTime() <= Time) return true;
  return false;
}

void TInitializationWorker::WaitForJobsDueBy(int32_t Time) {
  // Every job's end (and every job taken out of the queue) sets the auto-reset event, so a change
  // between the test and the wait leaves it set and the test is made again at once. Between the
  // slices the main-thread calls run: one of them may clear the queue (the show ends), which the
  // test after each slice notices as well.
  while (!Ended() && HasJobDueBy(Time))
    WaitForEventSynchronized(FEvtJobEnded, FWaitSliceMs, [this, Time] { return GiveUpWaiting() || !HasJobDueBy(Time); });
}

void TInitializationWorker::NotifyPlayerIdle() { FEvtPlayerIdle.SetEvent(); }

void TInitializationWorker::NotifyPlayerUnidle() { FEvtPlayerIdle.ResetEvent(); }

void TInitializationWorker::NotifyDeviceLost() {
  if (Ended()) return;
  FEvtDeviceLostMessage.SetEvent();
  WaitForEventSynchronized(FEvtDeviceLostHandled, FWaitSliceMs, [this] { return GiveUpWaiting(); });
}

void TInitializationWorker::NotifyDeviceRestore() { FEvtDeviceRestored.SetEvent(); }

void TInitializationWorker::Execute() {
  SetThreadNameFromClass(*this);
  // The process's pool of raster workers is made first: threads take the priority of the thread
  // that makes them, and a pool made by a worker's first resampling would hold back the frames'
  // raster jobs too.
  GetThreadPool();
  // Its own raster work (scaling a picture) stays on this thread: shared with the pool, its rows
  // queued before a frame's and held the frame back by 50 to 300 ms while the next picture of a
  // show was prepared.
  KeepRasterWorkOnThisThread(true);
  // The worker runs a little below the frames (nice + 5): on a machine of two cores the decoding
  // of the next photograph beside the frames held them back by 100 to 200 ms at every picture
  // change. Not lower: preparation has to keep ahead of the show clock, and at SCHED_IDLE (or any
  // lower class) a busy machine starved it, so that the first frame of a show came after 10 to 44
  // seconds while the frame loop waited for it.
  LowerThisThreadsPriority(5);
  FEvtReady.SetEvent();
  // Terminated, the worker gives up the picture it decodes: nobody takes the result.
  TAbandonScope Abandon(FAbandon);
  try {
    Run();
  } catch (const std::exception& E) {
    ReportEscapedException(ExceptionClassName(E) + ": " + E.what());
  } catch (...) {
    ReportEscapedException("unknown exception");
  }
  FEnded.store(true);
  FEvtEnded.SetEvent();
}

void TInitializationWorker::ReportEscapedException(const std::string& Text) {
  LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d Event: Exception in Thread aufgetreten: %s", FID, Text);
  // Raised on the main thread, where the dispatcher's exception handler (the crash report)
  // receives it.
  if (Ref<platform::IDispatcher> D = platform::GetDispatcher()) {
    D->Post([Text] { throw Exception("TInitializationWorker-Exception: " + Text); });
  }
}

void TInitializationWorker::Run() {
  Event* const Messages[] = {&FEvtTerminate, &FEvtDeviceLostMessage, &FEvtNewJob, &FEvtPlayerIdle};
  for (;;) {
    switch (Event::WaitAny(Messages)) {
      case 0:
        LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d: Terminate", FID);
        return;
      case 1:
        if (!WaitForDeviceRestore()) return;
        break;
      case 2: {
        ProcessJobs(false);
        std::lock_guard<std::mutex> Guard(FJobsLock);
        if (FJobs.empty()) {
          LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d: Set Event Idle", FID);
          FEvtIdle.SetEvent();
        }
        break;
      }
      case 3: {
        ProcessJobs(true);
        std::lock_guard<std::mutex> Guard(FJobsLock);
        if (FJobs.empty()) {
          FEvtIdle.SetEvent();
          FEvtPlayerIdle.ResetEvent();
        }
        break;
      }
      default:
        LogCategoryMessageFmt(LogCatInitSlideShow, "Worker Thread %d Event: unerwartete Terminierung", FID);
        return;
    }
  }
}

bool TInitializationWorker::WaitForDeviceRestore() {
  FEvtDeviceRestored.ResetEvent();
  FEvtDeviceLostHandled.SetEvent();
  for (;;) {
    switch (Event::WaitAny({&FEvtTerminate, &FEvtDeviceRestored, &FEvtDeviceLostMessage})) {
      case 0:
        LogCategoryMessage(LogCatInitSlideShow, "Terminierung bei Warten auf Device Restore.");
        return false;
      case 1:
        LogCategoryMessage(LogCatInitSlideShow, "Gerät wieder verfügbar, Initialisierung wird fortgesetzt.");
        return true;
      case 2:
        // Lost again while parked: acknowledge and stay parked.
        FEvtDeviceLostHandled.SetEvent();
        break;
      default:
        LogCategoryMessageFmt(LogCatInitSlideShow, "Ungültiger Zustand bei Warten auf Device Restore: %.08x", -1);
        return true;
    }
  }
}

void TInitializationWorker::ProcessJobs(bool IdleJobs) {
  std::size_t i = 0;
  for (;;) {
    TInitializationJob* Job = nullptr;
    {
      std::lock_guard<std::mutex> Guard(FJobsLock);
      if (std::exchange(FWalkFromFront, false)) i = 0;
      if (i >= FJobs.size()) {
        // Only a walk that runs every job it can takes the new-job signal: the idle walk passes
        // over jobs that are not postponed, and a new one it passed over (queued while it walked)
        // would wait with the signal gone, while the set idle signal kept the worker spinning.
        if (!IdleJobs) FEvtNewJob.ResetEvent();
        return;
      }
      // A device loss or the end of the thread is handled between jobs; the rest stays queued.
      if (FEvtTerminate.IsSet() || FEvtDeviceLostMessage.IsSet()) return;
      TInitializationJob* Candidate = FJobs[i];
      const int32_t State = Candidate->Item->GetInitState();
      if (IdleJobs) {
        if (State != InitStatePostponed) {
          ++i;
          continue;
        }
        LogCategoryMessageFmt(LogCatInitSlideShow, "Idle init %s", Caption(Candidate->Item.get()));
      } else if (State == InitStatePostponed && Candidate->Player &&
                 static_cast<int64_t>(Candidate->Player->GetSlideShowTime()) <
                     static_cast<int64_t>(Candidate->Item->GetDueTime()) - 1000) {
        LogCategoryMessageFmt(LogCatInitSlideShow, "Auftrag %s für Idle-Initialisierung zurückgestellt.",
                              Caption(Candidate->Item.get()));
        ++i;
        continue;
      }
      Job = Candidate;
      FJobs.erase(FJobs.begin() + static_cast<std::ptrdiff_t>(i));
      Job->Index = static_cast<int32_t>(i);
      Job->Idle = IdleJobs;
      FRunningDueTime = Job->Item->GetDueTime();
      FJobRunning = true;
      FDropRunningJob = false;
      // Reset under the lock, so that Clear never sees "not running" for a job already taken.
      FEvtJobNotRunning.ResetEvent();
    }
    IInitializable* Item = Job->Item.get();
    bool Failed = false;
    try {
      if (Runnable(Item->GetInitState())) RunJob(*Job);
    } catch (...) {
      LogSwallowedException("TInitializationWorker.ProcessJobs: an object's preparation failed (it is marked failed)");
      Failed = true;
    }
    bool Postponed = false;
    try {
      if (Failed) Item->SetInitState(InitStateFailed);
      Postponed = Item->GetInitState() == InitStatePostponed;
      if (!Postponed)
        if (Event* E = Item->GetInitializedEvent()) E->SetEvent();
    } catch (...) {
      // Marking the end is the last step for this job; the worker goes on with the next.
      LogSwallowedException("TInitializationWorker.ProcessJobs: the end of an object's preparation is not marked");
      Postponed = false;
    }
    {
      std::lock_guard<std::mutex> Guard(FJobsLock);
      FRunningDueTime = INT32_MAX;
      FJobRunning = false;
      // A postponed job goes back to its place (the end when the queue has shrunk since) and the
      // walk goes on after it, unless Clear dropped the queue while it ran (the show ends).
      if (Postponed && !std::exchange(FDropRunningJob, false)) {
        const std::size_t At = std::min(static_cast<std::size_t>(Job->Index), FJobs.size());
        FJobs.insert(FJobs.begin() + static_cast<std::ptrdiff_t>(At), Job);
        FEvtIdle.ResetEvent();
        i = At + 1;
        Job = nullptr;
      }
      FDropRunningJob = false;
    }
    // The job lets go of its object before "not running" is said: whoever waits for that (Clear)
    // may free the object next.
    if (Job) Job->Free();
    FEvtJobNotRunning.SetEvent();
    // Whatever way the job ends, a waiter for due jobs looks again.
    FEvtJobEnded.SetEvent();
  }
}

void TInitializationWorker::RunJob(TInitializationJob& Job) {
  IInitializable* Item = Job.Item.get();
  LogCategoryMessageFmt(LogCatInitSlideShow, "Führe Initialisierungsauftrag aus: Objekt %s (%s)", Caption(Item),
                        ClassNameOf(Item));
  Item->SetInitState(InitStateRunning);
  if (Ref<IHasDependencies> Deps = Query<IHasDependencies>(Item)) {
    Ref<IInterfaceList<>> List = Deps->GetDependencies();
    const int32_t Count = List ? List->GetCount() : 0;
    for (int32_t i = 0; i < Count; ++i) {
      Ref<ISlideShowObjectDependency> Entry = Query<ISlideShowObjectDependency>(List->Get(i));
      TObject* Obj = Entry ? Entry->GetSlideShowObject() : nullptr;
      IInterface* Target = Obj ? Obj->ObjectIdentity() : nullptr;
      Ref<IInitializable> Dependency = Query<IInitializable>(Target);
      if (!Dependency || Query<IPictureObject>(Target)) continue;
      LogCategoryMessageFmt(LogCatInitSlideShow, "Warte auf Abhängigkeit %s (%s)", Caption(Dependency.get()),
                            ClassNameOf(Dependency.get()));
      Event* Done = Dependency->GetInitializedEvent();
      if (Done && Done->IsSet()) continue;
      const int32_t State = Dependency->GetInitState();
      if (State == InitStateFailed) {
        LogCategoryMessageFmt(LogCatInitSlideShow,
                              "Abhängigkeit %s (%s) wurde wegen eines Fehlers oder eines Abbruchs nicht initialisiert.",
                              Caption(Dependency.get()), ClassNameOf(Dependency.get()));
        Item->SetInitState(InitStateFailed);
        return;
      }
      if (State == InitStatePostponed) {
        LogCategoryMessageFmt(LogCatInitSlideShow, "Abhängigkeit %s (%s) wurde für Idle-Initialisierung zurückgestellt",
                              Caption(Dependency.get()), ClassNameOf(Dependency.get()));
        Item->SetInitState(InitStatePostponed);
        return;
      }
    }
  }
  LogCategoryMessageFmt(LogCatInitSlideShow, "Beginne Initialisierung von %s", Caption(Item));
  TInitContext Ctx;
  Ctx.Dst = Job.Dst;
  Ctx.Player = Job.Player;
  Ctx.EvtCancel = Job.EvtTerminate;
  Ctx.Idle = Job.Idle;
  int32_t State = InitStateFailed;
  switch (Item->InitializeThreaded(Ctx)) {
    case irOK:
      State = InitStateDone;
      break;
    case irPending:
      State = InitStatePostponed;
      break;
    case irCanceled:
    case irError:
      State = InitStateFailed;
      break;
  }
  Item->SetInitState(State);
  LogCategoryMessageFmt(LogCatInitSlideShow, "Fertig, Ergebnis: %d", State);
}

// ---- TThreadedInitialization ----

TThreadedInitialization::TThreadedInitialization(int32_t WorkerCount, int64_t WaitSliceMs) {
  LogCategoryMessageFmt(LogCatInitSlideShow, "Erzeuge %d Initialisierungsthreads", WorkerCount);
  auto freeWorkers = OnFailure([&] {
    for (TInitializationWorker* W : FWorkers) W->Free();
    FWorkers.clear();
  });
  for (int32_t i = 0; i < WorkerCount; ++i) FWorkers.push_back(New<TInitializationWorker>(i, WaitSliceMs));
}

TThreadedInitialization::~TThreadedInitialization() {
  try {
    Stop();
  } catch (...) {
    // A main-thread call that raised while waiting; every worker was joined regardless.
  }
  for (TInitializationWorker* W : FWorkers) W->Free();
  FWorkers.clear();
}

void TThreadedInitialization::Stop() {
  // Told all at once, the workers end side by side; each is then waited for and joined.
  for (TInitializationWorker* W : FWorkers) {
    LogCategoryMessageFmt(LogCatInitSlideShow, "Terminiere Initialisierungsthread %d", W->ID());
    W->Terminate();
  }
  std::exception_ptr Failure;
  for (TInitializationWorker* W : FWorkers) {
    try {
      W->WaitForEnd();
    } catch (...) {
      if (!Failure) Failure = std::current_exception();
    }
  }
  if (Failure) std::rethrow_exception(Failure);
}

TInitializationWorker* TThreadedInitialization::LeastLoadedWorker() const {
  TInitializationWorker* Best = nullptr;
  int32_t BestCount = 0;
  for (TInitializationWorker* W : FWorkers) {
    const int32_t Count = W->JobCount();
    if (!Best || Count < BestCount) {
      Best = W;
      BestCount = Count;
    }
  }
  return Best;
}

void TThreadedInitialization::Enqueue(std::vector<TObject*>& Jobs, TBitmap32* Dst, IBaseSlideShowPlayer* Player) {
  TInitializationWorker* Current = LeastLoadedWorker();
  if (!Current) return;
  for (std::size_t i = 0; i < Jobs.size();) {
    TObject* Obj = Jobs[i];
    Ref<IInitializable> Item = Query<IInitializable>(Obj ? Obj->ObjectIdentity() : nullptr);
    if (!Item) {
      ++i;
      continue;
    }
    Jobs.erase(Jobs.begin() + static_cast<std::ptrdiff_t>(i));
    if (Item->GetIsDependencyGroupStart()) Current = LeastLoadedWorker();
    Current->Enqueue(Dst, Player, Item.get());
  }
}

void TThreadedInitialization::Enqueue(IInitializable* InitJob, TBitmap32* Dst, IBaseSlideShowPlayer* Player) {
  if (TInitializationWorker* W = LeastLoadedWorker()) W->Enqueue(Dst, Player, InitJob);
}

void TThreadedInitialization::Clear() {
  for (TInitializationWorker* W : FWorkers) W->Clear();
}

bool TThreadedInitialization::Withdraw(IInitializable* Item) {
  for (TInitializationWorker* W : FWorkers)
    if (W->Withdraw(Item)) return true;
  return false;
}

void TThreadedInitialization::WaitForIdle() {
  for (TInitializationWorker* W : FWorkers) W->WaitForIdle();
}

void TThreadedInitialization::WaitForJobsDueBy(int32_t Time) {
  for (TInitializationWorker* W : FWorkers) W->WaitForJobsDueBy(Time);
}

void TThreadedInitialization::NotifyPlayerIdle() {
  for (TInitializationWorker* W : FWorkers) W->NotifyPlayerIdle();
}

void TThreadedInitialization::NotifyPlayerUnIdle() {
  for (TInitializationWorker* W : FWorkers) W->NotifyPlayerUnidle();
}

void TThreadedInitialization::NotifyDeviceLost() {
  const std::vector<TInitializationWorker*> Workers = FWorkers;
  for (TInitializationWorker* W : Workers) W->NotifyDeviceLost();
}

void TThreadedInitialization::NotifyDeviceRestore() {
  const std::vector<TInitializationWorker*> Workers = FWorkers;
  for (TInitializationWorker* W : Workers) W->NotifyDeviceRestore();
}

}  // namespace qb
