#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "bitmap/WorkerPool.h"

using namespace qb;

namespace {

// A job of Rows rows that counts how often each row is done and which workers did them.
class TRowJob : public TCustomMultiThread {
 public:
  TRowJob(TThreadPool* Pool, int32_t Rows, bool Simple = false) : TCustomMultiThread(Pool), Done(Rows), FSimple(Simple) {}

  bool CanRunSimple() override { return FSimple; }
  void RunSimple() override {
    ++SimpleRuns;
    for (auto& d : Done) ++d;
  }
  void InitThread(TWorkThread* Thread) override {
    Thread->FData = this;
    Thread->StartEvent.SetEvent();
  }
  void ExecThread(TWorkThread* Thread) override {
    {
      std::lock_guard lock(WorkersLock);
      Workers.insert(Thread);
    }
    if (Barrier) Barrier(Thread);
    for (;;) {
      const int32_t y = ++Counter;
      if (y >= static_cast<int32_t>(Done.size())) break;
      if (y == ThrowAt) throw Exception("row failed");
      ++Done[static_cast<std::size_t>(y)];
    }
  }
  void ExitThread(TWorkThread*) override {}

  void Go(bool Force = false) {
    Counter = -1;
    Run(Force);
  }

  std::vector<std::atomic<int>> Done;
  std::atomic<int32_t> Counter{-1};
  std::atomic<int> SimpleRuns{0};
  int32_t ThrowAt = -1;
  std::function<void(TWorkThread*)> Barrier;
  std::mutex WorkersLock;
  std::set<TWorkThread*> Workers;

 private:
  bool FSimple;
};

}  // namespace

TEST(WorkerPoolTest, ThreadingRule) {
  struct Case {
    int64_t w, h;
    bool threaded;
  } cases[] = {{500, 1, false}, {1, 500, true}, {20, 20, false}, {21, 20, true}, {0, 1000, false}};
  for (const Case& c : cases) EXPECT_EQ(IsAboveLineLimit(c.w, c.h), c.threaded) << c.w << " x " << c.h;
  MultiThreadingEnabled = false;
  EXPECT_FALSE(IsAboveLineLimit(1000, 1000));
  MultiThreadingEnabled = true;
}

TEST(WorkerPoolTest, ProcessorCountFromTheEnvironment) {
  struct Case {
    const char* value;
    int32_t count;
  } cases[] = {{"8", 8}, {"abc", 1}, {"0", 1}, {"-3", 1}, {"2x", 1}};
  for (const Case& c : cases) {
    setenv("NUMBER_OF_PROCESSORS", c.value, 1);
    EXPECT_EQ(ProcessorCount(), c.count) << c.value;
  }
  unsetenv("NUMBER_OF_PROCESSORS");
  EXPECT_GE(ProcessorCount(), 1);
}

// The count is the process's, asked first here from a thread bound to one processor (as a
// caller may be): that thread, and the main thread after it, read the processors of the
// process. The environment's value still overrides it on every call.
TEST(WorkerPoolTest, ProcessorCountIsTheProcesssOnAThreadBoundToOneProcessor) {
  unsetenv("NUMBER_OF_PROCESSORS");
  cpu_set_t process;
  CPU_ZERO(&process);
  ASSERT_EQ(sched_getaffinity(0, sizeof(process), &process), 0);
  int32_t onBound = 0, boundTo = 0;
  std::thread bound([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &process)) {
        CPU_SET(c, &one);
        break;
      }
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    cpu_set_t now;
    CPU_ZERO(&now);
    sched_getaffinity(0, sizeof(now), &now);
    boundTo = CPU_COUNT(&now);
    onBound = ProcessorCount();
  });
  bound.join();
  EXPECT_EQ(boundTo, 1);
  EXPECT_EQ(onBound, CPU_COUNT(&process));
  EXPECT_EQ(ProcessorCount(), CPU_COUNT(&process));
  setenv("NUMBER_OF_PROCESSORS", "3", 1);
  EXPECT_EQ(ProcessorCount(), 3);
  unsetenv("NUMBER_OF_PROCESSORS");
  EXPECT_EQ(ProcessorCount(), CPU_COUNT(&process));
}

TEST(WorkerPoolTest, EveryRowOnceWithAnyNumberOfShares) {
  Owned<TThreadPool> pool(New<TThreadPool>(2, 1));
  for (int32_t shares : {1, 2, 3, 7, 16}) {
    pool->SetCPUCount(shares);
    TRowJob job(pool.get(), 1000);
    job.Go();
    for (auto& d : job.Done) ASSERT_EQ(d.load(), 1) << shares;
    EXPECT_LE(static_cast<int32_t>(job.Workers.size()), shares);
  }
  // Grown to the largest run's workers (the calling thread takes one of its 16 shares), never
  // shrunk.
  EXPECT_EQ(pool->Count(), 15);
}

// The calling thread works on its own run: its share is one of the run's, through a stand-in
// worker of its own.
TEST(WorkerPoolTest, TheCallingThreadTakesAShare) {
  Owned<TThreadPool> pool(New<TThreadPool>(4, 4));
  std::atomic<int> onCaller{0};
  const std::thread::id caller = std::this_thread::get_id();
  TRowJob job(pool.get(), 64);
  job.Barrier = [&](TWorkThread*) {
    if (std::this_thread::get_id() == caller) ++onCaller;
  };
  job.Go();
  EXPECT_EQ(onCaller.load(), 1);
  for (auto& d : job.Done) EXPECT_EQ(d.load(), 1);
}

// A job whose workers are never woken (its InitThread hands over the data but gives no start
// signal, as if the scheduler ran them late) is still complete when Run returns: the calling
// thread did every row and nobody waited. A worker woken after the job is gone does not touch
// it, and the pool goes on working.
TEST(WorkerPoolTest, ARunDoesNotWaitForWorkersThatStartLate) {
  class TSilentJob : public TRowJob {
   public:
    using TRowJob::TRowJob;
    void InitThread(TWorkThread* Thread) override {
      Thread->FData = this;
      if (Thread->ThreadId() != std::thread::id()) Silent.push_back(Thread);
      else Thread->StartEvent.SetEvent();
    }
    std::vector<TWorkThread*> Silent;
  };
  Owned<TThreadPool> pool(New<TThreadPool>(3, 4));
  std::vector<TWorkThread*> late;
  for (int round = 0; round < 3; ++round) {
    auto job = std::make_unique<TSilentJob>(pool.get(), 500);
    job->Go();
    for (auto& d : job->Done) ASSERT_EQ(d.load(), 1) << round;
    ASSERT_EQ(job->Silent.size(), 3u);
    EXPECT_EQ(job->Workers.size(), 1u);  // the calling thread's stand-in alone
    late = job->Silent;
  }
  // The late start signals arrive after the jobs are freed.
  for (TWorkThread* t : late) t->StartEvent.SetEvent();
  for (int round = 0; round < 20; ++round) {
    TRowJob next(pool.get(), 300);
    next.Go();
    for (auto& d : next.Done) ASSERT_EQ(d.load(), 1) << round;
  }
  EXPECT_EQ(pool->Count(), 3);
}

// A share's rows may run a job of their own on the same thread: each level has its own
// stand-in (scratch) and every row of both jobs is done once.
TEST(WorkerPoolTest, NestedRunsOnTheCallingThread) {
  Owned<TThreadPool> pool(New<TThreadPool>(4, 3));
  TRowJob outer(pool.get(), 40);
  std::mutex innerLock;
  std::vector<std::unique_ptr<TRowJob>> inner;
  outer.Barrier = [&](TWorkThread* Thread) {
    auto job = std::make_unique<TRowJob>(pool.get(), 100);
    job->Barrier = [Thread](TWorkThread* Inner) { EXPECT_NE(Inner, Thread); };
    job->Go();
    std::lock_guard lock(innerLock);
    inner.push_back(std::move(job));
  };
  outer.Go();
  for (auto& d : outer.Done) EXPECT_EQ(d.load(), 1);
  ASSERT_FALSE(inner.empty());
  for (auto& j : inner)
    for (auto& d : j->Done) EXPECT_EQ(d.load(), 1);
}

TEST(WorkerPoolTest, SimpleJobsStayOnTheCallingThreadWithOneProcessor) {
  Owned<TThreadPool> pool(New<TThreadPool>(2, 1));
  TRowJob simple(pool.get(), 10, true);
  simple.Go();
  EXPECT_EQ(simple.SimpleRuns.load(), 1);
  EXPECT_TRUE(simple.Workers.empty());
  // A job that cannot run simply runs its single share on one worker.
  TRowJob worker(pool.get(), 10, false);
  worker.Go(true);
  EXPECT_EQ(worker.Workers.size(), 1u);
  for (auto& d : worker.Done) EXPECT_EQ(d.load(), 1);
}

// Three jobs at once on a 3-processor pool of 4 workers: each takes two workers beside its
// calling thread, so the third job's allocations add two workers, and no worker serves two jobs.
TEST(WorkerPoolTest, ConcurrentJobsGrowThePool) {
  Owned<TThreadPool> pool(New<TThreadPool>(4, 3));
  std::atomic<int> entered{0};
  Event allIn(true, false);
  auto barrier = [&](TWorkThread*) {
    if (++entered == 9) allIn.SetEvent();
    allIn.WaitFor();
  };
  std::vector<std::unique_ptr<TRowJob>> jobs;
  for (int i = 0; i < 3; ++i) {
    jobs.push_back(std::make_unique<TRowJob>(pool.get(), 100));
    jobs.back()->Barrier = barrier;
  }
  std::vector<std::thread> runners;
  for (auto& j : jobs) runners.emplace_back([&j] { j->Go(); });
  for (auto& t : runners) t.join();
  EXPECT_EQ(pool->Count(), 6);
  std::set<TWorkThread*> all;
  for (auto& j : jobs) {
    EXPECT_EQ(j->Workers.size(), 3u);
    all.insert(j->Workers.begin(), j->Workers.end());
    for (auto& d : j->Done) EXPECT_EQ(d.load(), 1);
  }
  EXPECT_EQ(all.size(), 9u);
}

// A failing row does not hang Run: every worker is waited for, then the failure is raised.
TEST(WorkerPoolTest, AnExceptionOnAWorkerReachesRun) {
  Owned<TThreadPool> pool(New<TThreadPool>(4, 4));
  TRowJob job(pool.get(), 200);
  job.ThrowAt = 50;
  try {
    job.Go();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "row failed");
  }
  // The pool stays usable.
  TRowJob next(pool.get(), 200);
  next.Go();
  for (auto& d : next.Done) EXPECT_EQ(d.load(), 1);
}

// The statistics count what the runs did while they are on: every share handed to a worker is
// either taken or withdrawn (a worker never started has its share withdrawn; one that must join
// takes it), a run of one share on a worker always has it taken, nothing is counted while they
// are off, and turning them on starts from zero.
TEST(WorkerPoolTest, StatisticsCountTakenAndWithdrawnShares) {
  class TSilentJob : public TRowJob {
   public:
    using TRowJob::TRowJob;
    void InitThread(TWorkThread* Thread) override {
      Thread->FData = this;
      if (Thread->ThreadId() == std::thread::id()) Thread->StartEvent.SetEvent();
    }
  };
  Owned<TThreadPool> pool(New<TThreadPool>(3, 4));
  pool->SetStatisticsEnabled(true);
  for (int i = 0; i < 2; ++i) TSilentJob(pool.get(), 100).Go();
  TThreadPoolStatistics s = pool->Statistics();
  EXPECT_EQ(s.Runs, 2);
  EXPECT_EQ(s.SharesOpened, 6);
  EXPECT_EQ(s.SharesWithdrawn, 6);
  EXPECT_EQ(s.SharesTaken, 0);
  EXPECT_EQ(s.OpenToTakeNs, 0);
  EXPECT_GT(s.RunNs, 0);

  // Every participant waits until all four are in: the three workers take their shares.
  pool->SetStatisticsEnabled(true);
  std::atomic<int> entered{0};
  Event allIn(true, false);
  TRowJob joined(pool.get(), 100);
  joined.Barrier = [&](TWorkThread*) {
    if (++entered == 4) allIn.SetEvent();
    allIn.WaitFor();
  };
  joined.Go();
  TRowJob onWorker(pool.get(), 10);
  onWorker.Go(true);
  s = pool->Statistics();
  EXPECT_EQ(s.Runs, 2);
  EXPECT_EQ(s.SharesOpened, 4);
  EXPECT_EQ(s.SharesTaken, 4);
  EXPECT_EQ(s.SharesWithdrawn, 0);
  EXPECT_GE(s.OpenToTakeNs, 0);
  EXPECT_GE(s.WaitNs, 0);

  pool->SetStatisticsEnabled(false);
  TRowJob uncounted(pool.get(), 100);
  uncounted.Go();
  EXPECT_EQ(pool->Statistics().Runs, 2);
  pool->SetStatisticsEnabled(true);
  EXPECT_EQ(pool->Statistics().Runs, 0);
  EXPECT_EQ(pool->Statistics().RunNs, 0);
}

// Runs inside a share's rows (on the calling thread or on a worker) are counted as runs, but
// their time is part of the outer run's: the time counted stays within the outer run's wall
// time even when the nested run on the calling thread takes a while.
TEST(WorkerPoolTest, StatisticsCountTheOutermostRunsTimeOnce) {
  Owned<TThreadPool> pool(New<TThreadPool>(4, 3));
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> inner{0};
  TRowJob outer(pool.get(), 6);
  outer.Barrier = [&](TWorkThread*) {
    TRowJob job(pool.get(), 100);
    if (std::this_thread::get_id() == caller)
      job.Barrier = [](TWorkThread*) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    job.Go();
    ++inner;
  };
  pool->SetStatisticsEnabled(true);
  const auto t0 = std::chrono::steady_clock::now();
  outer.Go();
  const int64_t wall =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  const TThreadPoolStatistics s = pool->Statistics();
  EXPECT_EQ(s.Runs, 1 + inner.load());
  EXPECT_EQ(s.SharesOpened, 2 * s.Runs);
  EXPECT_EQ(s.SharesTaken + s.SharesWithdrawn, s.SharesOpened);
  EXPECT_GT(s.RunNs, 5000000);  // the outer run holds the nested run's sleep
  EXPECT_LE(s.RunNs, wall);
}

// Two threads running jobs one after another on one pool: the workers pass from one caller's
// runs to the other's, withdrawn shares and late wake-ups included, and every row is done once.
TEST(WorkerPoolTest, TwoCallersShareThePoolsWorkersRunAfterRun) {
  Owned<TThreadPool> pool(New<TThreadPool>(3, 4));
  auto caller = [&pool] {
    for (int round = 0; round < 400; ++round) {
      TRowJob job(pool.get(), 1 + round % 37);
      job.Go();
      for (auto& d : job.Done) ASSERT_EQ(d.load(), 1) << round;
    }
  };
  std::thread other(caller);
  caller();
  other.join();
}
