#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "platform/Dispatcher.h"
#include "streams/services/TimerManager.h"

namespace test_timer_manager {

using namespace qb;
using namespace qb::platform;

namespace {

// A count that other threads raise and the test waits for (no sleeping).
class Counter {
 public:
  // Notifies under the lock, so that a waiter that returns (and may destroy the counter)
  // cannot do so before the raising thread is done with it.
  void Raise() {
    std::lock_guard lock(FLock);
    ++FValue;
    FChanged.notify_all();
  }
  int Value() {
    std::lock_guard lock(FLock);
    return FValue;
  }
  // True when the count reached N; the limit only keeps a broken build from hanging.
  bool WaitFor(int N) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, std::chrono::seconds(60), [&] { return FValue >= N; });
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int FValue = 0;
};

struct Firing {
  uint64_t Time;
  int64_t RepeatCount;
  std::thread::id Thread;
  ITimerManager* Sender;
};

// Timers under a clock that moves only when told and a dispatcher whose main thread is the
// test's thread: queued callbacks run when the test pumps the loop.
class TimerManagerTest : public ::testing::Test {
 protected:
  ManualClock Clock{5000};
  ScopedClock UseClock{Clock};
  UnitScope Units{&InterfaceFactoryUnit, &DispatcherUnit};
  Ref<IDispatcher> D = GetDispatcher();
  Ref<TTimerManager> M{New<TTimerManager>()};
  std::thread::id MainThread = std::this_thread::get_id();

  // Moves the clock and lets the timer thread check every timer at the new time.
  void Advance(int64_t Ms) {
    Clock.AdvanceMs(Ms);
    M->WakeAndWait();
  }
  int32_t Pump() { return D->ProcessPending(); }

  // A timer that records its firings and counts its disable notifications.
  Ref<ITimerItem> Recorded(std::vector<Firing>& Log, Counter& Disabled) {
    Ref<ITimerItem> t = M->AddTimerItem();
    t->SetOnTimer([&Log](ITimerItem* Item, uint64_t Time, ITimerManager* Sender) {
      Log.push_back({Time, Item->GetRepeatCount(), std::this_thread::get_id(), Sender});
    });
    t->SetOnDisabled([&Disabled](ITimerItem*) { Disabled.Raise(); });
    return t;
  }
};

std::vector<uint64_t> Times(const std::vector<Firing>& Log) {
  std::vector<uint64_t> out;
  for (const Firing& f : Log) out.push_back(f.Time);
  return out;
}

}  // namespace

TEST_F(TimerManagerTest, NewTimerHasTheDefaultsAndAnIntervalOfZeroBecomesOne) {
  Ref<ITimerItem> t = M->AddTimerItem();
  Ref<ITimerItem> other = M->AddTimerItem();
  EXPECT_FALSE(SameInterfaceObject(t, other));
  EXPECT_FALSE(t->GetEnabled());
  EXPECT_EQ(t->GetInterval(), 2000u);
  EXPECT_FALSE(t->GetRepeatTimer());
  EXPECT_EQ(t->GetMaxRepeatCount(), -1);
  EXPECT_EQ(t->GetMaxTime(), 0u);
  EXPECT_TRUE(t->GetSynchronize());
  EXPECT_EQ(t->GetRepeatCount(), 0);
  EXPECT_EQ(M->Timers().Count(), 2);

  t->SetInterval(0);
  EXPECT_EQ(t->GetInterval(), 1u);
  t->SetEnabled(true);
  EXPECT_EQ(t->GetStartTime(), 5000u);
  EXPECT_EQ(M->Timers().EnabledCount(), 1);
}

// Each timer is stepped one millisecond short of every interval and then onto it, so a firing
// one tick early or late shows. After it stopped, enabling it again restarts time and count.
TEST_F(TimerManagerTest, TimersFireOnTheMainThreadUntilTheirEndRuleDisablesThem) {
  struct Case {
    const char* Name;
    bool Repeat;
    int32_t MaxRepeatCount;
    uint32_t MaxTime;
    uint32_t Interval;
    std::vector<uint64_t> Times;
  };
  const Case cases[] = {
      {"single shot", false, -1, 0, 1000, {1000}},
      {"three repeats", true, 3, 0, 100, {100, 200, 300}},
      {"maximum time reached by the third firing", true, -1, 2500, 1000, {1000, 2000, 3000}},
      {"no repeat allowed", true, 0, 0, 100, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<Firing> log;
    Counter disabled;
    Ref<ITimerItem> t = Recorded(log, disabled);
    t->SetInterval(c.Interval);
    t->SetRepeatTimer(c.Repeat);
    t->SetMaxRepeatCount(c.MaxRepeatCount);
    t->SetMaxTime(c.MaxTime);
    for (int round = 0; round < 2; ++round) {
      log.clear();
      t->SetEnabled(true);
      for (int step = 0; step < 6; ++step) {
        Advance(c.Interval - 1);
        EXPECT_EQ(Pump(), 0) << "step " << step;
        Advance(1);
        Pump();
      }
      EXPECT_EQ(Times(log), c.Times);
      EXPECT_FALSE(t->GetEnabled());
      EXPECT_EQ(disabled.Value(), round + 1);
      for (const Firing& f : log) {
        EXPECT_EQ(f.Thread, MainThread);
        EXPECT_EQ(f.Sender, static_cast<ITimerManager*>(M.get()));
        EXPECT_EQ(f.RepeatCount, static_cast<int64_t>(f.Time / c.Interval));
      }
    }
    M->DeleteTimerItem(t.get());
  }
}

TEST_F(TimerManagerTest, ABusyMainThreadGetsOneFiringWhoseCountJumped) {
  std::vector<Firing> log;
  Counter disabled;
  Ref<ITimerItem> t = Recorded(log, disabled);
  t->SetInterval(100);
  t->SetRepeatTimer(true);
  t->SetEnabled(true);
  Advance(100);  // the first firing waits for the main thread
  for (int i = 0; i < 5; ++i) Advance(100);
  EXPECT_EQ(Pump(), 1);
  M->WakeAndWait();  // the finished firing lets the timer fire at once
  EXPECT_EQ(Pump(), 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].RepeatCount, 1);
  EXPECT_EQ(log[1].RepeatCount, 6);
  EXPECT_EQ(log[1].Time, 600u);
  EXPECT_EQ(t->GetTimeAtLastCheck(), 600u);
}

TEST_F(TimerManagerTest, ADeletedTimerGoesOnlyAfterItsRunningCallbackAndQueuedFiringsNoLongerCall) {
  Ref<ITimerItem> running = M->AddTimerItem();
  Ref<ITimerItem> queued = M->AddTimerItem();
  int runningCalls = 0, queuedCalls = 0;
  int32_t countInsideCallback = -1;
  running->SetOnTimer([&](ITimerItem* Item, uint64_t, ITimerManager* Sender) {
    ++runningCalls;
    Sender->DeleteTimerItem(Item);
    M->WakeAndWait();
    countInsideCallback = M->Timers().Count();
  });
  queued->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) { ++queuedCalls; });
  // The queued timer falls due first, on a clock step of its own, so its firing is posted
  // before the running one's. (Due at the same time, the two could be posted in either
  // order: the timer thread also walks the timers on its own while the test moves the clock.)
  queued->SetInterval(100);
  running->SetInterval(200);
  for (ITimerItem* t : {running.get(), queued.get()}) {
    t->SetRepeatTimer(true);
    t->SetEnabled(true);
  }
  Advance(100);
  Advance(100);
  M->DeleteTimerItem(queued.get());
  EXPECT_EQ(Pump(), 2);
  EXPECT_EQ(runningCalls, 1);
  EXPECT_EQ(queuedCalls, 0);
  EXPECT_EQ(countInsideCallback, 1);  // the running one stayed while its callback ran

  M->WakeAndWait();
  EXPECT_EQ(M->Timers().Count(), 0);
  Advance(1000);
  EXPECT_EQ(Pump(), 0);
  EXPECT_TRUE(running->GetEnabled());  // deleting does not disable
}

TEST_F(TimerManagerTest, UnsynchronisedTimerFiresOnItsOwnThreadAndAFailureDoesNotStopIt) {
  // The failure is not passed on, but it reaches the log with its place and message.
  std::mutex logLock;
  std::vector<std::string> swallowed;
  SetLogSink([&](const TLogRecord& r) {
    std::lock_guard lock(logLock);
    if (r.Category == LogCatSwallowed) swallowed.emplace_back(r.Text);
  });
  auto unhook = Finally([] { SetLogSink(nullptr); });
  Counter fired, disabled;
  std::vector<std::thread::id> threads(3);
  std::vector<int64_t> counts(3);
  Ref<ITimerItem> t = M->AddTimerItem();
  t->SetSynchronize(false);
  t->SetInterval(100);
  t->SetRepeatTimer(true);
  t->SetOnTimer([&](ITimerItem* Item, uint64_t, ITimerManager*) {
    const int n = fired.Value();
    threads[n] = std::this_thread::get_id();
    counts[n] = Item->GetRepeatCount();
    fired.Raise();
    if (n == 0) throw std::runtime_error("callback failed");
  });
  t->SetOnDisabled([&](ITimerItem*) {
    threads[2] = std::this_thread::get_id();
    disabled.Raise();
  });
  t->SetEnabled(true);
  Advance(100);
  ASSERT_TRUE(fired.WaitFor(1));
  Advance(100);
  ASSERT_TRUE(fired.WaitFor(2));
  t->SetEnabled(false);
  ASSERT_TRUE(disabled.WaitFor(1));
  EXPECT_EQ(Pump(), 0);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 2);
  for (std::thread::id id : threads) EXPECT_NE(id, MainThread);
  std::lock_guard lock(logLock);
  EXPECT_EQ(swallowed, std::vector<std::string>{"TTimerFiring.Run: the timer's callback failed: callback failed"});
}

namespace {
// Counts the threads that ran a callback: a thread's own flag starts unset, even when the
// system hands a new thread the id of one that has ended.
std::atomic<int> gCallbackThreads{0};
thread_local bool tCallbackThreadSeen = false;
}  // namespace

// A timer that fires on a thread of its own keeps one worker thread from firing to firing
// instead of starting a thread each time.
TEST_F(TimerManagerTest, RepeatedFiringsOnTheirOwnThreadReuseTheWorker) {
  gCallbackThreads = 0;
  Counter fired;
  Ref<ITimerItem> t = M->AddTimerItem();
  t->SetSynchronize(false);
  t->SetInterval(100);
  t->SetRepeatTimer(true);
  t->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) {
    if (!tCallbackThreadSeen) {
      tCallbackThreadSeen = true;
      ++gCallbackThreads;
    }
    fired.Raise();
  });
  t->SetEnabled(true);
  constexpr int kFirings = 12;
  for (int i = 1; i <= kFirings; ++i) {
    Advance(100);
    ASSERT_TRUE(fired.WaitFor(i));
  }
  t->SetEnabled(false);
  // A firing may come while the worker is still on its way back from the previous one; a
  // second worker then serves too, but never a thread per firing.
  EXPECT_LE(gCallbackThreads.load(), 3);
}

// Under the system clock: the timer thread sleeps towards a timer an hour away; enabling a
// short timer must wake it, and each finished firing must wake it again for the next one.
TEST(TimerManagerSystemClockTest, EnablingAndFinishedFiringsWakeTheSleepingTimerThread) {
  UnitScope units{&InterfaceFactoryUnit};
  Counter fired, disabled;  // outlive the manager, which joins the threads that raise them
  Ref<TTimerManager> m(New<TTimerManager>());
  Ref<ITimerItem> far = m->AddTimerItem();
  far->SetInterval(3600 * 1000);
  far->SetEnabled(true);
  m->WakeAndWait();

  Ref<ITimerItem> t = m->AddTimerItem();
  t->SetSynchronize(false);
  t->SetInterval(1);
  t->SetRepeatTimer(true);
  t->SetMaxRepeatCount(3);
  t->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) { fired.Raise(); });
  t->SetOnDisabled([&](ITimerItem*) { disabled.Raise(); });
  t->SetEnabled(true);
  // Both run on threads of their own, so the notification may come before the last callback.
  ASSERT_TRUE(disabled.WaitFor(1));
  ASSERT_TRUE(fired.WaitFor(1));
  EXPECT_LE(fired.Value(), 3);
  EXPECT_GE(t->GetRepeatCount(), 3);
}

namespace {
// Counts threads that have ended completely: its destructor runs as the thread exits.
std::atomic<int> gThreadsEnded{0};
struct ThreadEndMarker {
  bool Armed = false;
  ~ThreadEndMarker() {
    if (Armed) ++gThreadsEnded;
  }
};
thread_local ThreadEndMarker tEndMarker;
}  // namespace

TEST_F(TimerManagerTest, DestroyingTheManagerWaitsForItsThreadsAndDropsQueuedCallbacks) {
  gThreadsEnded = 0;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  Counter entered;
  Ref<ITimerItem> own = M->AddTimerItem();
  own->SetSynchronize(false);
  own->SetInterval(100);
  // Both wait in their callbacks until the destruction is about to begin.
  const auto block = [&] {
    tEndMarker.Armed = true;
    entered.Raise();
    std::unique_lock l(lock);
    cv.wait(l, [&] { return release; });
  };
  own->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) { block(); });
  own->SetOnDisabled([&](ITimerItem*) { block(); });
  int queuedCalls = 0;
  Ref<ITimerItem> queued = M->AddTimerItem();
  queued->SetInterval(100);
  queued->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) { ++queuedCalls; });
  own->SetEnabled(true);
  queued->SetEnabled(true);
  Advance(100);
  ASSERT_TRUE(entered.WaitFor(2));  // the firing and the disable notification wait
  {
    std::lock_guard l(lock);
    release = true;
  }
  cv.notify_all();
  M = nullptr;
  EXPECT_EQ(gThreadsEnded.load(), 2);
  EXPECT_GE(Pump(), 1);
  EXPECT_EQ(queuedCalls, 0);
  own->SetEnabled(true);  // a timer that outlives its manager only keeps its settings
  EXPECT_TRUE(own->GetEnabled());
}

TEST(TimerManagerUnitTest, RegistersOneManagerAndRemovesItAgain) {
  UnitScope units{&InterfaceFactoryUnit};
  {
    UnitScope timers{&TimerManagerUnit};
    Ref<ITimerManager> a = CreateInterfaceOf<ITimerManager>();
    Ref<ITimerManager> b = CreateInterfaceOf<ITimerManager>();
    EXPECT_TRUE(SameInterfaceObject(a, b));
    EXPECT_NE(dynamic_cast<TTimerManager*>(a.get()), nullptr);
  }
  EXPECT_FALSE(IsInterfaceRegistered(ITimerManager::IID));
}

// The count on the scale of the maximum time, after a firing at the given elapsed time.
TEST_F(TimerManagerTest, VirtualCountsFollowTheMaximumTime) {
  struct Case {
    uint32_t MaxTime, Interval, Elapsed, MaxCount, RepeatCount;
  };
  const Case cases[] = {
      {10000, 1000, 2500, 10, 2},
      {2500, 1000, 3000, 2, 2},                          // capped at the maximum count
      {0, 1000, 3000, 0, 0},                             // no maximum time
      {4000000000u, 1, 3000000000u, 4000000000u, 3000000000u},  // product beyond 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MaxTime);
    Ref<ITimerItem> t = M->AddTimerItem();
    t->SetInterval(c.Interval);
    t->SetMaxTime(c.MaxTime);
    t->SetEnabled(true);
    Advance(c.Elapsed);
    Pump();
    EXPECT_EQ(t->GetTimeAtLastCheck(), c.Elapsed);
    EXPECT_EQ(t->VirtualMaxCount(), c.MaxCount);
    EXPECT_EQ(t->VirtualRepeatCount(), c.RepeatCount);
    M->DeleteTimerItem(t.get());
  }
}

}  // namespace test_timer_manager
