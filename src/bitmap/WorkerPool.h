#pragma once
// The worker pool of the raster layer: long-lived worker threads that the raster jobs (scalers,
// blenders, rasterizer) hand their rows to. A job's Run shares the job over the calling thread
// and one worker less than the processor count; every participant claims destination rows in
// chunks from the job's counter (an atomic add), so no row is done twice and the result does not
// depend on how many threads share it. The run ends when the calling thread finds no row left
// and the workers that joined have finished their rows: a worker that wakes after that finds its
// share withdrawn and never touches the job, so nobody waits for a thread the scheduler has not
// run yet.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ObjectModel.h"
#include "platform/Threads.h"

namespace qb {

enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TWorkThread : public TObject {
  QB_CLASS(TWorkThread, TObject)
 public:
  // A thread waiting for its first job, with 16 KiB of 16-byte aligned scratch.
  TWorkThread();
  ~TWorkThread() override;

  // Guarantees LocalDataSize >= Needed (the block never shrinks).
  void CheckLocalMemory(int32_t Needed);
  // Records a processor preference (a hint only; nothing is pinned).
  void AssignToCPUs(bool Soft, int64_t CpuMask);
  // Ends the loop after the current job; Join waits for the thread.
  void Terminate();
  void Join();
  bool Terminated() const noexcept { return FTerminated.load(); }
  std::thread::id ThreadId() const noexcept { return FThread.get_id(); }

  int64_t FCPUMask64 = 0;
  void* FData = nullptr;
  std::unique_ptr<unsigned char[]> LocalDataUA;
  void* LocalData = nullptr;
  int32_t LocalDataSize = 0;
  TObject* Parent = nullptr;
  Event StartEvent{true, false};
  Event ReadyEvent{true, false};
  TThreadPriority Priority = tpNormal;
  // The first exception the job raised on this worker in the current run (null: none).
  std::exception_ptr Error;
  // Statistics of the pool (TThreadPoolStatistics): a run that counts sets StampTake before it
  // opens the share, and the worker then notes when it took the share (steady clock, ns).
  bool StampTake = false;
  int64_t OpenedAtNs = 0, TakenAtNs = 0;

  // The state of the share a run handed to this worker. A run arms the share, hands the job its
  // data (InitThread) and opens it; the worker takes an open share (running) and marks it done
  // when it leaves the job; a run withdraws a share nobody took yet (free again). Only the
  // worker moves a share from open to running, so exactly one side owns each share.
  enum : uint32_t { shFree = 0, shArming = 1, shOpen = 2, shRunning = 3, shDone = 4 };
  std::atomic<uint32_t> Share{shFree};

 private:
  friend class TCustomMultiThread;
  struct TCallingThreadTag {};
  // The stand-in of a calling thread that works on its own run: scratch and FData, no thread.
  explicit TWorkThread(TCallingThreadTag);
  void Execute();
  std::atomic<bool> FTerminated{false};
  std::thread FThread;
};

// What a pool's runs did while its statistics were on: a diagnostic for benchmarks and
// profiles (the clocks are read only while they are on). Shares are those handed to workers
// (the calling thread's own is not counted); times are nanoseconds.
struct TThreadPoolStatistics {
  int64_t Runs = 0;             // runs shared over workers
  int64_t SharesOpened = 0;     // shares handed to workers
  int64_t SharesTaken = 0;      // taken by their worker before the run ended
  int64_t SharesWithdrawn = 0;  // withdrawn: the calling thread had claimed every row first
  int64_t OpenToTakeNs = 0;     // over the taken shares: from opening to the worker taking it
  int64_t RunNs = 0;            // wall time in runs (outermost runs of threads outside the pool)
  int64_t RunCpuNs = 0;         // the calling threads' processor time in those runs
  int64_t WaitNs = 0;           // wall time calling threads waited for workers busy with rows

  TThreadPoolStatistics& operator+=(const TThreadPoolStatistics& S) {
    Runs += S.Runs;
    SharesOpened += S.SharesOpened;
    SharesTaken += S.SharesTaken;
    SharesWithdrawn += S.SharesWithdrawn;
    OpenToTakeNs += S.OpenToTakeNs;
    RunNs += S.RunNs;
    RunCpuNs += S.RunCpuNs;
    WaitNs += S.WaitNs;
    return *this;
  }
};

class TThreadPool : public TObject {
  QB_CLASS(TThreadPool, TObject)
 public:
  // Starts MinSize workers. CPUCount 0: the processor count is read on first use.
  explicit TThreadPool(int32_t MinSize, int32_t CPUCount = 0);
  ~TThreadPool() override;

  int32_t ReadCPUCount();
  // Sets the number of shares of later runs (at least 1), in place of the processor count.
  void SetCPUCount(int32_t Count);
  // A free worker marked used; the pool grows by one when none is free.
  TWorkThread* AllocWorkThread();
  void FreeWorkThread(TWorkThread* Thread);
  TWorkThread* AppendSingle();
  // Workers in the pool (for tests and diagnostics).
  int32_t Count();
  // The workers the pool was made with.
  int32_t MinSize() const noexcept { return FMinSize; }
  // Statistics: On starts counting from zero, off stops counting; Statistics answers the counts.
  void SetStatisticsEnabled(bool On);
  bool StatisticsEnabled() const noexcept { return FStatisticsOn.load(std::memory_order_relaxed); }
  TThreadPoolStatistics Statistics();
  // Adds a run's counts (called by the runs of this pool).
  void AddStatistics(const TThreadPoolStatistics& Run);

 private:
  struct TThreadPoolEntry {
    bool Used = false;
    Owned<TWorkThread> Thread;
  };
  TWorkThread* AppendLocked();
  int32_t FCPUCount = 0;
  int32_t FMinSize;
  std::vector<TThreadPoolEntry> FThreads;
  std::mutex FFreeAllocLock;
  std::atomic<bool> FStatisticsOn{false};
  std::mutex FStatisticsLock;
  TThreadPoolStatistics FStatistics;
};

// The processors this process may run on (at least 1); the environment variable
// "NUMBER_OF_PROCESSORS" overrides it (a value below 1 or not a number counts as 1).
int32_t ProcessorCount();
// The program's pool of 2 x ProcessorCount() workers, made on first use.
TThreadPool* GetThreadPool();

// When false, every raster job runs on the calling thread. Cleared by the player's
// "DisableMultiThreading"; nothing sets it again.
extern std::atomic<bool> MultiThreadingEnabled;

// Threaded when MultiThreadingEnabled, Height >= 2 and Width x Height > 400, and the calling
// thread does not keep its raster work to itself (below).
bool IsAboveLineLimit(int64_t Width, int64_t Height) noexcept;

// Makes the calling thread run its raster jobs itself, never sharing them with the pool: work in
// the background (preparing the next picture) then never queues its rows before a frame's.
void KeepRasterWorkOnThisThread(bool Value) noexcept;

// Priority levels are recorded for the workers, never applied.
TThreadPriority GetCurrentThreadPriorityLevel() noexcept;

// A job whose Run shares its rows over the pool's workers.
class TCustomMultiThread : public TObject {
  QB_CLASS(TCustomMultiThread, TObject)
 public:
  // On the given pool (null: the program's pool, taken when the job first needs a worker).
  explicit TCustomMultiThread(TThreadPool* Pool = nullptr);

  // True: the job can run on the calling thread (RunSimple).
  virtual bool CanRunSimple() { return false; }
  // Runs the job and returns when it is complete. ForceSingleThread: on the calling thread
  // when the job can, else as one share on one worker (so is a run of one share). Otherwise
  // the calling thread takes a share itself (through a stand-in TWorkThread of its own, with
  // InitThread and ExecThread called on it like on a worker) beside N - 1 workers; when its
  // ExecThread returns, every row has been claimed, the shares no worker has taken yet are
  // withdrawn, and the run waits only for the workers busy with rows. Then the first exception
  // of a share is raised here.
  virtual void Run(bool ForceSingleThread);
  virtual void RunSimple() = 0;
  // Hands the job data to the worker (FData) and starts it (StartEvent).
  virtual void InitThread(TWorkThread* Thread) = 0;
  // On the worker: takes rows until none is left.
  virtual void ExecThread(TWorkThread* Thread) = 0;
  virtual void ExitThread(TWorkThread* Thread) = 0;


 protected:
  std::mutex FWorkLock;
  std::vector<TWorkThread*> FThreads;
  TThreadPool* FPool;
};

// The rows a share claims at a time from a job of Rows rows: 1 for short jobs, up to 8 for
// full frames (fewer atomic operations on the shared counter, and still enough chunks to even
// out threads that start late).
constexpr int32_t RowChunk(int32_t Rows) noexcept { return Rows >= 512 ? 8 : Rows >= 128 ? Rows / 64 : 1; }

// Claims the next chunk of Chunk rows from a job's row counter, which holds one less than the
// next row to hand out: true with the rows First <= y < Last while rows below End are left.
inline bool ClaimRows(std::atomic<int32_t>& Counter, int32_t End, int32_t Chunk, int32_t& First, int32_t& Last) noexcept {
  First = Counter.fetch_add(Chunk) + 1;
  if (First >= End) return false;
  Last = First + Chunk < End ? First + Chunk : End;
  return true;
}

// Runs Body over the rows [0, Height) in blocks of rows: on the pool's workers when the picture
// is above the line limit (IsAboveLineLimit), else on the calling thread. Body(Y0, Y1) handles the
// rows Y0 <= y < Y1 and must not depend on which thread runs which block (pixel-wise operations
// give the same bytes either way). The first exception of a block is raised here.
void ForEachRowBlock(int32_t Width, int32_t Height, const std::function<void(int32_t Y0, int32_t Y1)>& Body);

}  // namespace qb
