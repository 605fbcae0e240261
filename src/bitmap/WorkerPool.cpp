#include "bitmap/WorkerPool.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "core/ScopeGuard.h"

namespace qb {

std::atomic<bool> MultiThreadingEnabled{true};

namespace {
constexpr int32_t kInitialScratch = 16384;

void* Align16(void* p) noexcept {
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(p) + 15) & ~uintptr_t{15});
}

// The clocks of the pool's statistics (read only while they are on).
int64_t SteadyNs() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t ThreadCpuNs() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// True on the pool's worker threads: a run they start inside a share's rows is part of the
// run that handed them the share, so the statistics do not count its time again.
thread_local bool tPoolWorker = false;
}  // namespace

TWorkThread::TWorkThread() {
  CheckLocalMemory(kInitialScratch);
  FThread = std::thread([this] { Execute(); });
}

TWorkThread::TWorkThread(TCallingThreadTag) { CheckLocalMemory(kInitialScratch); }

TWorkThread::~TWorkThread() {
  if (FThread.joinable()) {
    Terminate();
    Join();
  }
}

void TWorkThread::Execute() {
  // Named by a literal: the class data may already be gone when a worker of the process-wide
  // pool starts late in a short-lived process.
  SetThreadName("TWorkThread");
  tPoolWorker = true;
  for (;;) {
    StartEvent.WaitFor();
    StartEvent.ResetEvent();
    if (FTerminated) break;
    // The start signal may be an old one: what counts is the share. A run that is still handing
    // the job its data (armed) opens the share in a moment; a share of a run that has ended was
    // withdrawn (free) or done, and this wake-up has nothing to do.
    uint32_t s = Share.load(std::memory_order_acquire);
    while (s == shArming) {
      Share.wait(shArming, std::memory_order_acquire);
      s = Share.load(std::memory_order_acquire);
    }
    if (s != shOpen || !Share.compare_exchange_strong(s, shRunning, std::memory_order_acq_rel)) continue;
    if (StampTake) TakenAtNs = SteadyNs();
    try {
      if (auto* job = dynamic_cast<TCustomMultiThread*>(Parent)) job->ExecThread(this);
    } catch (...) {
      if (!Error) Error = std::current_exception();
    }
    Share.store(shDone, std::memory_order_release);
    Share.notify_all();
  }
  ReadyEvent.SetEvent();
}

void TWorkThread::CheckLocalMemory(int32_t Needed) {
  if (LocalData && LocalDataSize >= Needed) return;
  LocalDataUA.reset(new unsigned char[static_cast<std::size_t>(Needed) + 16]);
  LocalData = Align16(LocalDataUA.get());
  LocalDataSize = Needed;
}

void TWorkThread::AssignToCPUs(bool /*Soft*/, int64_t CpuMask) { FCPUMask64 = CpuMask; }

void TWorkThread::Terminate() {
  FTerminated = true;
  StartEvent.SetEvent();
}

void TWorkThread::Join() {
  if (FThread.joinable()) FThread.join();
}

TThreadPool::TThreadPool(int32_t MinSize, int32_t CPUCount) : FCPUCount(CPUCount), FMinSize(MinSize) {
  std::lock_guard lock(FFreeAllocLock);
  for (int32_t i = 0; i < MinSize; ++i) AppendLocked();
}

TThreadPool::~TThreadPool() {
  for (auto& e : FThreads) {
    e.Thread->Terminate();
    e.Thread->Join();
  }
  FThreads.clear();
}

int32_t TThreadPool::ReadCPUCount() {
  std::lock_guard lock(FFreeAllocLock);
  if (FCPUCount <= 0) FCPUCount = ProcessorCount();
  return FCPUCount;
}

void TThreadPool::SetCPUCount(int32_t Count) {
  std::lock_guard lock(FFreeAllocLock);
  FCPUCount = std::max(Count, 1);
}

TWorkThread* TThreadPool::AppendLocked() {
  TThreadPoolEntry e;
  e.Thread = NewOwned<TWorkThread>();
  e.Thread->Priority = tpNormal;
  FThreads.push_back(std::move(e));
  return FThreads.back().Thread.get();
}

TWorkThread* TThreadPool::AppendSingle() {
  std::lock_guard lock(FFreeAllocLock);
  TWorkThread* t = AppendLocked();
  t->AssignToCPUs(true, 32);
  return t;
}

TWorkThread* TThreadPool::AllocWorkThread() {
  std::lock_guard lock(FFreeAllocLock);
  TWorkThread* taken = nullptr;
  for (auto& e : FThreads)
    if (!e.Used) {
      e.Used = true;
      taken = e.Thread.get();
      break;
    }
  if (!taken) {
    taken = AppendLocked();
    taken->AssignToCPUs(true, 32);
    FThreads.back().Used = true;
  }
  taken->Priority = GetCurrentThreadPriorityLevel();
  return taken;
}

void TThreadPool::FreeWorkThread(TWorkThread* Thread) {
  std::lock_guard lock(FFreeAllocLock);
  for (auto& e : FThreads)
    if (e.Thread.get() == Thread) {
      e.Used = false;
      break;
    }
}

void TThreadPool::SetStatisticsEnabled(bool On) {
  std::lock_guard lock(FStatisticsLock);
  if (On) FStatistics = TThreadPoolStatistics{};
  FStatisticsOn.store(On, std::memory_order_relaxed);
}

TThreadPoolStatistics TThreadPool::Statistics() {
  std::lock_guard lock(FStatisticsLock);
  return FStatistics;
}

void TThreadPool::AddStatistics(const TThreadPoolStatistics& Run) {
  std::lock_guard lock(FStatisticsLock);
  FStatistics += Run;
}

int32_t TThreadPool::Count() {
  std::lock_guard lock(FFreeAllocLock);
  return static_cast<int32_t>(FThreads.size());
}

namespace {

// The processors the process may run on, asked of the kernel once. Every raster job that may
// share its rows asks for the count, and a system call per block transfer was a measurable part
// of drawing many small pictures. The mask asked for is the process's (its main thread's), so
// the answer does not depend on which thread asks first.
int32_t AffinityProcessorCount() {
  static const int32_t count = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(getpid(), sizeof(set), &set) == 0) return std::max(CPU_COUNT(&set), 1);
    return 1;
  }();
  return count;
}

}  // namespace

int32_t ProcessorCount() {
  // Read on every call: the value may be set or changed while the process runs.
  if (const char* env = std::getenv("NUMBER_OF_PROCESSORS")) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end == env || *end != '\0' || v < 1) return 1;
    return static_cast<int32_t>(std::min(v, 1024L));
  }
  return AffinityProcessorCount();
}

TThreadPool* GetThreadPool() {
  // Made on first use and kept to the end of the process (its workers wait on their events).
  static TThreadPool* pool = [] { return New<TThreadPool>(2 * ProcessorCount(), ProcessorCount()); }();
  return pool;
}

namespace {
thread_local bool tRasterOnThisThread = false;
}  // namespace

void KeepRasterWorkOnThisThread(bool Value) noexcept { tRasterOnThisThread = Value; }

bool IsAboveLineLimit(int64_t Width, int64_t Height) noexcept {
  return MultiThreadingEnabled && !tRasterOnThisThread && Height >= 2 && Width * Height > 400;
}

TThreadPriority GetCurrentThreadPriorityLevel() noexcept { return tpNormal; }

TCustomMultiThread::TCustomMultiThread(TThreadPool* Pool) : FPool(Pool) {}

namespace {

// The stand-ins of the calling thread, one per nesting level (a share's rows may run a job of
// their own on the same thread), made on the thread's first run and kept to its end.
thread_local std::vector<Owned<TWorkThread>> tCallingShares;
thread_local std::size_t tCallingDepth = 0;
// True while a run of this thread counts its time in the statistics (its nested runs do not).
thread_local bool tInCountedRun = false;

// Waits until a share that a worker has taken is done.
void WaitUntilDone(TWorkThread* Worker) {
  uint32_t s = Worker->Share.load(std::memory_order_acquire);
  while (s != TWorkThread::shDone) {
    Worker->Share.wait(s, std::memory_order_acquire);
    s = Worker->Share.load(std::memory_order_acquire);
  }
}

}  // namespace

void TCustomMultiThread::Run(bool ForceSingleThread) {
  // A job that runs on the calling thread never touches (or makes) the pool.
  if (CanRunSimple() &&
      (ForceSingleThread || tRasterOnThisThread || (FPool ? FPool->ReadCPUCount() : ProcessorCount()) == 1)) {
    RunSimple();
    return;
  }
  if (!FPool) FPool = GetThreadPool();
  const int32_t n = FPool->ReadCPUCount();
  // One share on one worker (a job that cannot run on the calling thread), else the calling
  // thread and n - 1 workers.
  const bool onWorkerOnly = ForceSingleThread || n == 1;
  // Statistics: this run's counts, added to the pool's at its end; only the outermost run of a
  // thread outside the pool counts its time.
  const bool counting = FPool->StatisticsEnabled();
  const bool timing = counting && !tPoolWorker && !tInCountedRun;
  TThreadPoolStatistics counts;
  const int64_t wall0 = timing ? SteadyNs() : 0, cpu0 = timing ? ThreadCpuNs() : 0;
  if (timing) tInCountedRun = true;
  auto endTiming = Finally([timing] {
    if (timing) tInCountedRun = false;
  });
  auto waitFor = [&](TWorkThread* Worker) {
    const int64_t w0 = counting ? SteadyNs() : 0;
    WaitUntilDone(Worker);
    if (!counting) return;
    counts.WaitNs += SteadyNs() - w0;
    ++counts.SharesTaken;
    counts.OpenToTakeNs += Worker->TakenAtNs - Worker->OpenedAtNs;
  };
  const std::size_t workers = onWorkerOnly ? 1 : static_cast<std::size_t>(n - 1);
  std::lock_guard lock(FWorkLock);
  FThreads.assign(workers, nullptr);
  for (auto& t : FThreads) t = FPool->AllocWorkThread();
  for (std::size_t i = 0; i < FThreads.size(); ++i) {
    const std::size_t slot = onWorkerOnly ? i : i + 1;  // slot 0 is the calling thread's
    const int64_t mask = ForceSingleThread ? int64_t{0xFFFFFFFF} : (int64_t{1} << (slot % static_cast<std::size_t>(n)));
    if (FThreads[i]->FCPUMask64 != mask) FThreads[i]->AssignToCPUs(true, mask);
    FThreads[i]->Parent = this;
    FThreads[i]->Error = nullptr;
  }
  // Each share is armed before the job hands the worker its data and signals it, and opened
  // after: a worker woken early (by the signal of an earlier run) waits for the data.
  for (TWorkThread* t : FThreads) {
    t->Share.store(TWorkThread::shArming, std::memory_order_relaxed);
    InitThread(t);
    t->StampTake = counting;
    if (counting) t->OpenedAtNs = SteadyNs();
    t->Share.store(TWorkThread::shOpen, std::memory_order_release);
    t->Share.notify_all();
  }

  std::exception_ptr error;
  TWorkThread* own = nullptr;
  if (onWorkerOnly) {
    waitFor(FThreads[0]);
  } else {
    if (tCallingShares.size() <= tCallingDepth) {
      auto* standIn = detail::FinishConstruction(new TWorkThread(TWorkThread::TCallingThreadTag{}));
      tCallingShares.push_back(Owned<TWorkThread>(standIn));
    }
    own = tCallingShares[tCallingDepth].get();
    own->Parent = this;
    own->Error = nullptr;
    ++tCallingDepth;
    try {
      InitThread(own);
      own->StartEvent.ResetEvent();  // no thread waits on the stand-in
      ExecThread(own);
    } catch (...) {
      error = std::current_exception();
    }
    --tCallingDepth;
    // Every row is claimed now (or the calling share failed): withdraw the shares no worker has
    // taken, and wait for those that are busy.
    for (TWorkThread* t : FThreads) {
      uint32_t s = TWorkThread::shOpen;
      if (t->Share.compare_exchange_strong(s, TWorkThread::shFree, std::memory_order_acq_rel))
        ++counts.SharesWithdrawn;
      else
        waitFor(t);
    }
  }
  for (TWorkThread* t : FThreads) {
    if (!error && t->Error) error = t->Error;
    t->Error = nullptr;
  }
  for (TWorkThread* t : FThreads) ExitThread(t);
  if (own) {
    ExitThread(own);
    own->Parent = nullptr;
  }
  for (TWorkThread* t : FThreads) {
    t->Share.store(TWorkThread::shFree, std::memory_order_relaxed);
    t->Parent = nullptr;
    FPool->FreeWorkThread(t);
  }
  if (counting) {
    counts.Runs = 1;
    counts.SharesOpened = static_cast<int64_t>(FThreads.size());
    if (timing) {
      counts.RunNs = SteadyNs() - wall0;
      counts.RunCpuNs = ThreadCpuNs() - cpu0;
    }
    FPool->AddStatistics(counts);
  }
  FThreads.clear();
  if (error) std::rethrow_exception(error);
}

namespace {

// Shares blocks of rows over the workers: each takes the next block until none is left.
class TRowBlockJob : public TCustomMultiThread {
 public:
  TRowBlockJob(int32_t AHeight, const std::function<void(int32_t, int32_t)>& ABody) : Height(AHeight), Body(ABody) {}
  bool CanRunSimple() override { return true; }
  void RunSimple() override { Body(0, Height); }
  void InitThread(TWorkThread* Thread) override {
    Thread->FData = this;
    Thread->StartEvent.SetEvent();
  }
  void ExecThread(TWorkThread* /*Thread*/) override {
    int32_t y0 = 0, y1 = 0;
    while (ClaimRows(Next, Height, BlockRows, y0, y1)) Body(y0, y1);
  }
  void ExitThread(TWorkThread* /*Thread*/) override {}

  static constexpr int32_t BlockRows = 16;
  int32_t Height;
  const std::function<void(int32_t, int32_t)>& Body;
  std::atomic<int32_t> Next{-1};
};

}  // namespace

void ForEachRowBlock(int32_t Width, int32_t Height, const std::function<void(int32_t Y0, int32_t Y1)>& Body) {
  if (Width <= 0 || Height <= 0) return;
  TRowBlockJob job(Height, Body);
  job.Run(!IsAboveLineLimit(Width, Height));
}

}  // namespace qb
