#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakePlayer.h"
#include "InitFakes.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Dispatcher.h"
#include "playerapi/ThreadedInitialization.h"

using namespace qb;
using namespace qb::test;

namespace {

// Generous limit for waits on workers; reached only when the code under test hangs.
constexpr int64_t kHang = 20000;
// Short slices keep the tests that hand work to the main thread quick.
constexpr int64_t kSlice = 5;

class ThreadedInitializationTest : public ::testing::Test {
 protected:
  UnitScope Units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Ref<TFakePlayer> Player{New<TFakePlayer>()};
  TRunLog Log;
  std::vector<Ref<TFakeInit>> Objects;

  TFakeInit* Make(const std::string& Name, bool GroupStart = false) {
    Objects.emplace_back(New<TFakeInit>(Name, &Log));
    Objects.back()->GroupStart = GroupStart;
    return Objects.back().get();
  }
  Owned<TThreadedInitialization> Pool(int32_t Workers) {
    return Owned<TThreadedInitialization>(New<TThreadedInitialization>(Workers, kSlice));
  }
  void Enqueue(TThreadedInitialization& P, TFakeInit* O) { P.Enqueue(O, nullptr, Player.get()); }
  static void AwaitDone(TFakeInit* O) { ASSERT_TRUE(O->Initialized.WaitFor(kHang)) << O->Name; }
};

}  // namespace

TEST_F(ThreadedInitializationTest, NextJobGoesToTheLeastLoadedWorker) {
  auto P = Pool(3);
  P->NotifyDeviceLost();  // parked workers keep their queues as they are
  P->Worker(0)->Enqueue(nullptr, Player.get(), Make("a"));
  P->Worker(0)->Enqueue(nullptr, Player.get(), Make("b"));
  TFakeInit* c = Make("c");
  TFakeInit* d = Make("d");
  TFakeInit* e = Make("e");
  Enqueue(*P, c);  // 2, 0, 0: the second worker
  Enqueue(*P, d);  // 2, 1, 0: the third
  Enqueue(*P, e);  // 2, 1, 1: the second again
  EXPECT_TRUE(P->Worker(1)->HasJob(c));
  EXPECT_TRUE(P->Worker(2)->HasJob(d));
  EXPECT_TRUE(P->Worker(1)->HasJob(e));
  EXPECT_EQ(c->State, InitStateQueued);
  P->NotifyDeviceRestore();
  P->WaitForIdle();
  for (auto& o : Objects) EXPECT_EQ(o->State, InitStateDone) << o->Name;
}

TEST_F(ThreadedInitializationTest, DependencyGroupsSpreadOverWorkersAndKeepTheirOrder) {
  auto P = Pool(3);
  P->NotifyDeviceLost();
  Ref<TFakeInit> plain(New<TFakeInit>("no interface"));
  Owned<TObject> notInitializable(New<TObject>());
  std::vector<TObject*> jobs = {Make("g1", true), Make("g1.a"), notInitializable.get(), Make("g1.b"),
                                Make("g2", true), Make("g2.a"), Make("g3", true)};
  P->Enqueue(jobs, nullptr, Player.get());
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0], notInitializable.get());
  EXPECT_EQ(P->Worker(0)->JobCount(), 3);
  EXPECT_EQ(P->Worker(1)->JobCount(), 2);
  EXPECT_EQ(P->Worker(2)->JobCount(), 1);
  P->NotifyDeviceRestore();
  P->WaitForIdle();
  EXPECT_EQ(Log.SameThreadAs("g1"), (std::vector<std::string>{"g1", "g1.a", "g1.b"}));
  EXPECT_EQ(Log.SameThreadAs("g2"), (std::vector<std::string>{"g2", "g2.a"}));
  EXPECT_EQ(Log.SameThreadAs("g3"), (std::vector<std::string>{"g3"}));
}

TEST_F(ThreadedInitializationTest, ResultsBecomeStatesAndAnExceptionFailsOnlyItsJob) {
  auto P = Pool(1);
  struct Case {
    const char* name;
    std::function<TInitResult(const TInitContext&)> script;
    int32_t state;
    bool eventSet;
  } cases[] = {
      {"ok", [](const TInitContext&) { return irOK; }, InitStateDone, true},
      {"pending", [](const TInitContext&) { return irPending; }, InitStatePostponed, false},
      {"canceled", [](const TInitContext&) { return irCanceled; }, InitStateFailed, true},
      {"error", [](const TInitContext&) { return irError; }, InitStateFailed, true},
      {"throws", [](const TInitContext&) -> TInitResult { throw std::runtime_error("broken picture"); }, InitStateFailed,
       true},
  };
  std::vector<TFakeInit*> made;
  for (const Case& c : cases) {
    TFakeInit* o = Make(c.name);
    o->Script = c.script;
    o->Due = 1000000;  // a postponed job is not due again during the test
    made.push_back(o);
    Enqueue(*P, o);
  }
  TFakeInit* after = Make("after");
  Enqueue(*P, after);
  AwaitDone(after);
  EXPECT_EQ(after->State, InitStateDone) << "the worker goes on after an exception";
  for (std::size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(made[i]->State, cases[i].state) << cases[i].name;
    EXPECT_EQ(made[i]->Initialized.IsSet(), cases[i].eventSet) << cases[i].name;
    EXPECT_EQ(made[i]->Calls, 1) << cases[i].name;
  }
  EXPECT_TRUE(P->Worker(0)->HasJob(made[1])) << "a postponed job goes back into the queue";
  EXPECT_EQ(P->Worker(0)->JobCount(), 1);
  P->Clear();
  EXPECT_EQ(P->Worker(0)->JobCount(), 0);
}

TEST_F(ThreadedInitializationTest, PostponedJobRunsFromOneSecondBeforeItsDueTime) {
  auto P = Pool(1);
  TFakeInit* x = Make("x");
  x->Due = 5000;
  x->Script = [x](const TInitContext&) { return x->Calls == 1 ? irPending : irOK; };
  Enqueue(*P, x);
  TFakeInit* probe1 = Make("probe1");
  Enqueue(*P, probe1);
  AwaitDone(probe1);
  ASSERT_EQ(x->State, InitStatePostponed);

  // A worker walks its queue once per wake-up; parking it first makes the next walk start
  // from the front after the clock has moved.
  P->NotifyDeviceLost();
  Player->Time = 3999;
  TFakeInit* probe2 = Make("probe2");
  Enqueue(*P, probe2);
  P->NotifyDeviceRestore();
  AwaitDone(probe2);
  EXPECT_EQ(x->Calls, 1) << "not yet due";

  P->NotifyDeviceLost();
  Player->Time = 4000;
  TFakeInit* probe3 = Make("probe3");
  Enqueue(*P, probe3);
  P->NotifyDeviceRestore();
  AwaitDone(probe3);
  AwaitDone(x);
  EXPECT_EQ(x->Calls, 2);
  EXPECT_FALSE(x->LastIdle);
  EXPECT_EQ(x->State, InitStateDone);
  P->WaitForIdle();
}

TEST_F(ThreadedInitializationTest, PostponedJobRunsInIdleTimeWhateverItsDueTime) {
  auto P = Pool(1);
  TFakeInit* y = Make("y");
  y->Due = 100000000;
  y->Script = [y](const TInitContext& Ctx) { return Ctx.Idle ? irOK : irPending; };
  Enqueue(*P, y);
  TFakeInit* probe = Make("probe");
  Enqueue(*P, probe);
  AwaitDone(probe);
  ASSERT_EQ(y->State, InitStatePostponed);
  P->NotifyPlayerIdle();
  AwaitDone(y);
  EXPECT_EQ(y->Calls, 2);
  EXPECT_TRUE(y->LastIdle);
  EXPECT_EQ(y->State, InitStateDone);
  P->WaitForIdle();
}

TEST_F(ThreadedInitializationTest, DependenciesDecideWhetherAJobRuns) {
  auto P = Pool(1);
  TFakeInit* failed = Make("failed dependency");
  failed->State = InitStateFailed;
  TFakeInit* postponed = Make("postponed dependency");
  postponed->State = InitStatePostponed;
  Objects.emplace_back(New<TFakePicture>("picture", &Log));
  TFakeInit* picture = Objects.back().get();
  picture->State = InitStateFailed;
  TFakeInit* doneDependency = Make("done dependency");
  doneDependency->State = InitStateFailed;  // its event counts: it has finished
  doneDependency->Initialized.SetEvent();

  TFakeInit* a = Make("a");
  AddDependency(a, failed);
  TFakeInit* b = Make("b");
  b->Due = 1000000;
  AddDependency(b, postponed);
  TFakeInit* c = Make("c");
  AddDependency(c, picture);
  AddDependency(c, doneDependency);
  for (TFakeInit* o : {a, b, c}) Enqueue(*P, o);
  AwaitDone(a);
  AwaitDone(c);
  EXPECT_EQ(a->State, InitStateFailed);
  EXPECT_EQ(a->Calls, 0);
  EXPECT_EQ(b->State, InitStatePostponed);
  EXPECT_EQ(b->Calls, 0);
  EXPECT_EQ(c->State, InitStateDone) << "a picture object is not waited for";
  EXPECT_EQ(c->Calls, 1);
  P->Clear();
}

TEST_F(ThreadedInitializationTest, ClearWaitsForTheRunningJobWhichMayCallTheMainThread) {
  auto P = Pool(1);
  Event started(true, false);
  std::atomic<bool> finished{false};
  std::atomic<bool> ranOnMain{false};
  TFakeInit* running = Make("running");
  running->Script = [&](const TInitContext&) {
    started.SetEvent();
    platform::GetDispatcher()->InvokeAndWait([&] { ranOnMain = true; });
    finished = true;
    return irOK;
  };
  TFakeInit* queued = Make("queued");
  Enqueue(*P, running);
  Enqueue(*P, queued);
  ASSERT_TRUE(started.WaitFor(kHang));
  P->Clear();
  EXPECT_TRUE(finished);
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(queued->Calls, 0) << "queued jobs are dropped";
  EXPECT_EQ(P->Worker(0)->JobCount(), 0);
  P->WaitForIdle();
}

TEST_F(ThreadedInitializationTest, DeviceLostReturnsWhileAJobWaitsOnTheMainThread) {
  auto P = Pool(1);
  Event started(true, false);
  TFakeInit* running = Make("running");
  running->Script = [&](const TInitContext&) {
    started.SetEvent();
    platform::GetDispatcher()->InvokeAndWait([] {});
    return irOK;
  };
  Enqueue(*P, running);
  ASSERT_TRUE(started.WaitFor(kHang));
  P->NotifyDeviceLost();
  EXPECT_EQ(running->State, InitStateDone) << "the worker acknowledges after its job";
  TFakeInit* later = Make("later");
  Enqueue(*P, later);
  P->NotifyDeviceLost();  // a second loss while parked is acknowledged too
  P->NotifyDeviceRestore();
  AwaitDone(later);
  P->WaitForIdle();
}

TEST_F(ThreadedInitializationTest, DestroyEndsParkedWorkersAndWaitsSkipEndedOnes) {
  auto P = Pool(2);
  P->NotifyDeviceLost();
  Enqueue(*P, Make("never run"));
  P.Free();  // terminate wakes the device-lost wait
  EXPECT_EQ(Objects.back()->Calls, 0);

  auto Q = Pool(1);
  Q->Worker(0)->Terminate();
  Q->NotifyDeviceLost();  // its thread ends: no acknowledgement will come
  Q->WaitForIdle();
  EXPECT_TRUE(Q->Worker(0)->Ended());
}

TEST_F(ThreadedInitializationTest, CancelEventIsTheTerminateEvent) {
  auto P = Pool(1);
  Event started(true, false);
  std::atomic<bool> cancelled{false};
  TFakeInit* longJob = Make("long");
  longJob->Script = [&](const TInitContext& Ctx) {
    started.SetEvent();
    cancelled = Ctx.EvtCancel->WaitFor(kHang);
    return irCanceled;
  };
  Enqueue(*P, longJob);
  ASSERT_TRUE(started.WaitFor(kHang));
  P.Free();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(longJob->State, InitStateFailed);
}

// The show ends while a job runs that then asks for idle time: Clear drops it with the queue.
// Put back, it ran again in the player's idle time on objects the show had freed by then.
TEST_F(ThreadedInitializationTest, AJobPostponedWhileClearEmptiesTheQueueIsDroppedToo) {
  auto P = Pool(1);
  Event started(true, false), release(true, false);
  TFakeInit* postponing = Make("postponing");
  postponing->Due = 1000000;  // not due again during the test
  postponing->Script = [&](const TInitContext&) {
    if (postponing->Calls > 1) return irOK;  // run again: the fault this test is about
    started.SetEvent();
    release.WaitFor(kHang);
    return irPending;
  };
  Enqueue(*P, postponing);
  ASSERT_TRUE(started.WaitFor(kHang));
  // Released while Clear waits for the running job.
  platform::GetDispatcher()->Post([&] { release.SetEvent(); });
  P->Clear();
  EXPECT_FALSE(P->Worker(0)->HasJob(postponing));
  // The player's idle time and a later job run the worker's walk again: only the later job runs.
  P->NotifyPlayerIdle();
  TFakeInit* later = Make("later");
  Enqueue(*P, later);
  AwaitDone(later);
  P->WaitForIdle();
  EXPECT_EQ(postponing->Calls, 1);
  EXPECT_EQ(P->Worker(0)->JobCount(), 0);
}

// Stop ends every worker at once: a running job is cancelled and its slow work abandoned, queued
// jobs never run and are let go, and when Stop returns no worker runs any more. Waits on the
// stopped workers (the show's start that ran the call which ended the show) return at once.
TEST_F(ThreadedInitializationTest, StopCancelsTheRunningJobsDropsTheQueuedOnesAndJoins) {
  auto P = Pool(2);
  Event started0(true, false), started1(true, false);
  std::atomic<bool> cancelled{false}, abandoned{false};
  std::atomic<bool> stopReturned{false}, ranAfterStop{false};
  TFakeInit* decoding = Make("decoding", true);
  decoding->Script = [&](const TInitContext& Ctx) {
    started0.SetEvent();
    cancelled = Ctx.EvtCancel->WaitFor(kHang);
    abandoned = WorkAbandoned();
    return irCanceled;
  };
  TFakeInit* other = Make("other", true);
  other->Script = [&](const TInitContext& Ctx) {
    started1.SetEvent();
    Ctx.EvtCancel->WaitFor(kHang);
    // Still running after Stop returned: the worker was not joined.
    if (stopReturned) ranAfterStop = true;
    return irCanceled;
  };
  TFakeInit* behind[] = {Make("queued behind"), Make("queued behind other")};
  const int32_t held[] = {behind[0]->RefCount(), behind[1]->RefCount()};
  std::vector<TObject*> jobs = {decoding, behind[0], other, behind[1]};
  P->Enqueue(jobs, nullptr, Player.get());
  ASSERT_TRUE(started0.WaitFor(kHang));
  ASSERT_TRUE(started1.WaitFor(kHang));
  // Ended from a main-thread call inside a wait on the same workers.
  platform::GetDispatcher()->Post([&] {
    P->Stop();
    stopReturned = true;
  });
  P->WaitForJobsDueBy(INT32_MAX);
  ASSERT_TRUE(stopReturned);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(abandoned) << "a terminated worker abandons its running work";
  EXPECT_FALSE(ranAfterStop);
  for (int32_t w = 0; w < 2; ++w) {
    EXPECT_TRUE(P->Worker(w)->Ended());
    EXPECT_EQ(P->Worker(w)->JobCount(), 0);
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(behind[i]->Calls, 0) << behind[i]->Name;
    EXPECT_EQ(behind[i]->RefCount(), held[i]) << behind[i]->Name << ": still held by a dropped job";
  }
  P->WaitForIdle();
  P->WaitForJobsDueBy(INT32_MAX);
  P->Stop();  // a second stop finds nothing to do
}

TEST_F(ThreadedInitializationTest, ExceptionEscapingAWorkerIsRaisedOnTheMainThread) {
  std::vector<std::string> raised;
  platform::GetDispatcher()->SetExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      raised.push_back(x.what());
    }
  });
  class TBrokenState : public TFakeInit {
   public:
    using TFakeInit::TFakeInit;
    int32_t GetInitState() override { throw std::logic_error("state store broken"); }
  };
  auto P = Pool(1);
  Ref<TFakeInit> broken(New<TBrokenState>("broken"));
  Enqueue(*P, broken.get());
  P->WaitForIdle();  // gives up once the worker's thread has ended
  EXPECT_TRUE(P->Worker(0)->Ended());
  platform::GetDispatcher()->ProcessPending();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0], "TInitializationWorker-Exception: std::logic_error: state store broken");
}

// Preparation keeps ahead of the show clock on a busy machine only if its workers are scheduled
// like the threads that start them: same scheduling class (never SCHED_IDLE or SCHED_BATCH), and
// a nice value only a little higher (+5, at most 19), so that decoding beside the frames does
// not hold them back.
TEST_F(ThreadedInitializationTest, WorkersRunJustBelowTheStartingThreadsPriority) {
  auto P = Pool(2);
  const int policy = sched_getscheduler(0);
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
  std::vector<TFakeInit*> made;
  std::atomic<int> seenPolicy[2] = {-1, -1}, seenNice[2] = {100, 100};
  for (int i = 0; i < 2; ++i) {
    TFakeInit* o = Make(i == 0 ? "a" : "b", true);
    o->Script = [&, i](const TInitContext&) {
      seenPolicy[i] = sched_getscheduler(0);
      seenNice[i] = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
      return irOK;
    };
    made.push_back(o);
    Enqueue(*P, o);
  }
  for (TFakeInit* o : made) AwaitDone(o);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(seenPolicy[i].load(), policy) << i;
    EXPECT_EQ(seenNice[i].load(), std::min(nice + 5, 19)) << i;
  }
}

// A queued job can be taken back while its worker is busy with another one: the player then
// prepares the object itself instead of waiting for the worker. A running job cannot be taken,
// and the worker, its queue emptied, becomes idle again once the running job ends.
TEST_F(ThreadedInitializationTest, AQueuedJobIsWithdrawnARunningOneIsNot) {
  auto P = Pool(1);
  Event started(true, false), release(true, false);
  TFakeInit* running = Make("running");
  running->Script = [&](const TInitContext&) {
    started.SetEvent();
    release.WaitFor(kHang);
    return irOK;
  };
  TFakeInit* queued = Make("queued");
  TFakeInit* other = Make("other");
  Enqueue(*P, running);
  Enqueue(*P, queued);
  Enqueue(*P, other);
  ASSERT_TRUE(started.WaitFor(kHang));
  EXPECT_FALSE(P->Withdraw(running)) << "running";
  EXPECT_TRUE(P->Withdraw(queued));
  EXPECT_FALSE(P->Withdraw(queued)) << "taken already";
  EXPECT_EQ(P->Worker(0)->JobCount(), 1);
  release.SetEvent();
  AwaitDone(running);
  AwaitDone(other);
  P->WaitForIdle();
  EXPECT_EQ(queued->Calls, 0) << "a withdrawn job never runs on the worker";
  EXPECT_EQ(other->Calls, 1);
  // The last queued job withdrawn from a worker that runs nothing leaves it idle.
  TFakeInit* blocked = Make("blocked");
  TFakeInit* last = Make("last");
  started.ResetEvent();
  release.ResetEvent();
  blocked->Script = running->Script;
  Enqueue(*P, blocked);
  Enqueue(*P, last);
  ASSERT_TRUE(started.WaitFor(kHang));
  EXPECT_TRUE(P->Withdraw(last));
  release.SetEvent();
  P->WaitForIdle();
  EXPECT_EQ(last->Calls, 0);
}

// The start of a show waits only for what its first frame shows: jobs due at or before the start
// time, on every worker, also while one of them hands work to the main thread. A later job keeps
// running (here: held) without holding the wait back, and a job that failed or was postponed no
// longer counts.
TEST_F(ThreadedInitializationTest, WaitForJobsDueByWaitsForDueJobsOnly) {
  auto P = Pool(2);
  Event release(true, false), laterStarted(true, false);
  std::atomic<bool> ranOnMain{false};
  TFakeInit* first = Make("first", true);
  first->Script = [&](const TInitContext&) {
    platform::GetDispatcher()->InvokeAndWait([&] { ranOnMain = true; });
    return irOK;
  };
  TFakeInit* later = Make("later");
  later->Due = 5000;
  later->Script = [&](const TInitContext&) {
    laterStarted.SetEvent();
    release.WaitFor(kHang);
    return irOK;
  };
  TFakeInit* second = Make("second", true);
  second->Due = 40;
  TFakeInit* failing = Make("failing");
  failing->Due = 40;
  failing->Script = [](const TInitContext&) { return irError; };
  TFakeInit* beyond = Make("beyond");
  beyond->Due = 41;
  P->NotifyDeviceLost();
  std::vector<TObject*> jobs = {first, later, second, failing, beyond};
  P->Enqueue(jobs, nullptr, Player.get());
  EXPECT_TRUE(P->Worker(0)->HasJobDueBy(0));
  EXPECT_FALSE(P->Worker(1)->HasJobDueBy(39));
  EXPECT_TRUE(P->Worker(1)->HasJobDueBy(40));
  P->NotifyDeviceRestore();
  P->WaitForJobsDueBy(40);
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(first->State, InitStateDone);
  EXPECT_EQ(second->State, InitStateDone);
  EXPECT_EQ(failing->State, InitStateFailed);
  EXPECT_FALSE(P->Worker(0)->HasJobDueBy(40));
  EXPECT_FALSE(P->Worker(1)->HasJobDueBy(40));
  EXPECT_NE(later->State, InitStateDone) << "a later job does not hold the start back";
  ASSERT_TRUE(laterStarted.WaitFor(kHang));
  EXPECT_TRUE(P->Worker(0)->HasJobDueBy(5000)) << "a running job counts";
  release.SetEvent();
  P->WaitForJobsDueBy(5000);
  EXPECT_EQ(later->State, InitStateDone);
  P->WaitForIdle();
  EXPECT_EQ(beyond->State, InitStateDone);
}

// A main-thread call that runs during the wait may end the show and clear the queues: the wait
// for the due jobs ends then instead of waiting for a job that will never run.
TEST_F(ThreadedInitializationTest, WaitForJobsDueByEndsWhenTheQueueIsCleared) {
  auto P = Pool(1);
  P->NotifyDeviceLost();  // the job stays queued
  TFakeInit* due = Make("due");
  Enqueue(*P, due);
  platform::GetDispatcher()->Post([&] { P->Clear(); });
  P->WaitForJobsDueBy(0);
  EXPECT_EQ(due->Calls, 0);
  EXPECT_FALSE(P->Worker(0)->HasJobDueBy(0));
  P->NotifyDeviceRestore();
}

// A worker's queue is kept in due order, group by group: a group queued later but due earlier
// runs before the groups due after it (with an equal due time, after those queued before it),
// and the members of a group follow their group's first job in the order they were queued,
// whatever their own due times.
TEST_F(ThreadedInitializationTest, TheQueueKeepsDueOrderGroupByGroup) {
  auto P = Pool(1);
  P->NotifyDeviceLost();  // the queue is filled before the worker walks it
  const struct {
    const char* name;
    int32_t due;
    bool groupStart;
  } batches[][3] = {
      {{"g30", 30000, true}, {"g30.a", 30000, false}},
      {{"g10", 10000, true}, {"g10.a", 0, false}, {"g10.b", 40000, false}},
      {{"g20", 20000, true}},
      {{"logo", 0, true}},
      {{"h10", 10000, true}, {"h10.a", 10000, false}},
  };
  for (const auto& batch : batches) {
    std::vector<TObject*> jobs;
    for (const auto& j : batch) {
      if (!j.name) continue;
      TFakeInit* o = Make(j.name, j.groupStart);
      o->Due = j.due;
      jobs.push_back(o);
    }
    P->Enqueue(jobs, nullptr, Player.get());
  }
  P->NotifyDeviceRestore();
  P->WaitForIdle();
  EXPECT_EQ(Log.SameThreadAs("logo"),
            (std::vector<std::string>{"logo", "g10", "g10.a", "g10.b", "h10", "h10.a", "g20", "g30", "g30.a"}));
}

// A job queued in front of others while the worker walks its queue is not passed over: here the
// walk has skipped a postponed job at the front and runs the one behind it when a job due at once
// arrives and takes the front place. It runs next, not after some later wake-up.
TEST_F(ThreadedInitializationTest, AJobQueuedInFrontDuringAWalkRunsNext) {
  auto P = Pool(1);
  Event started(true, false), release(true, false);
  P->NotifyDeviceLost();
  TFakeInit* postponed = Make("postponed", true);
  postponed->Due = 50000;  // not due again during the test
  TFakeInit* running = Make("running", true);
  running->Due = 60000;
  running->Script = [&](const TInitContext&) {
    started.SetEvent();
    release.WaitFor(kHang);
    return irOK;
  };
  Enqueue(*P, postponed);
  Enqueue(*P, running);
  postponed->State = InitStatePostponed;
  P->NotifyDeviceRestore();
  ASSERT_TRUE(started.WaitFor(kHang));
  TFakeInit* now = Make("now", true);
  Enqueue(*P, now);
  release.SetEvent();
  AwaitDone(now);
  EXPECT_EQ(now->State, InitStateDone);
  EXPECT_EQ(postponed->Calls, 0);
  P->Clear();
}

using ThreadedInitializationDeathTest = ThreadedInitializationTest;

// Threads take the priority of the thread that makes them. The process's pool of raster workers,
// which the frames share out their rows to, keeps the normal priority also when a preparation
// worker's job (here a resampling that needs the pool) is the first to use it. Run in a fresh
// process (the pool is made once per process).
TEST_F(ThreadedInitializationDeathTest, ThePoolOfRasterWorkersKeepsTheNormalPriority) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("NUMBER_OF_PROCESSORS", "2", 1);
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        if (errno != 0) std::exit(2);
        auto P = Pool(1);
        std::atomic<id_t> workerTid{0};
        TFakeInit* o = Make("first resampling");
        o->Script = [&](const TInitContext&) {
          workerTid = static_cast<id_t>(syscall(SYS_gettid));
          GetThreadPool();
          return irOK;
        };
        Enqueue(*P, o);
        if (!o->Initialized.WaitFor(kHang)) std::exit(3);
        int lowered = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
          const id_t tid = static_cast<id_t>(std::stoul(task.path().filename().string()));
          if (tid == workerTid.load()) continue;
          errno = 0;
          const int n = getpriority(PRIO_PROCESS, tid);
          if (errno == 0 && n != nice) ++lowered;
        }
        std::exit(lowered == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
