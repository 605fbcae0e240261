// Timer manager costs against the floors any design must pay on this machine:
// - a 1 ms one-shot timer from enabling to its callback, against sleeping 1 ms on the calling
//   thread: fired on the main loop (the default: the timer thread posts to a sleeping loop
//   thread) and fired on a thread of its own (a new thread per firing);
// - one check of all timers (wake the timer thread, walk N waiting timers, answer), against a
//   bare wake-and-answer round trip between two threads over a condition variable.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"
#include "streams/services/TimerManager.h"

using namespace qb;

namespace {

void BM_SleepOneMillisecond(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
BENCHMARK(BM_SleepOneMillisecond)->UseRealTime();

void BM_OneShotTimerOnItsOwnThread(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit};
  Ref<TTimerManager> manager(New<TTimerManager>());
  std::mutex lock;
  std::condition_variable cv;
  bool fired = false;
  Ref<ITimerItem> timer = manager->AddTimerItem();
  timer->SetSynchronize(false);
  timer->SetInterval(1);
  timer->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) {
    std::lock_guard l(lock);
    fired = true;
    cv.notify_all();
  });
  for (auto _ : state) {
    timer->SetEnabled(true);
    std::unique_lock l(lock);
    cv.wait(l, [&] { return fired; });
    fired = false;
  }
}
BENCHMARK(BM_OneShotTimerOnItsOwnThread)->UseRealTime();

// The same firing against a 1 ms sleep, alternating in one run: "ratio" = median firing time /
// median sleep time.
void BM_OwnThreadFiringOverSleep(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit};
  Ref<TTimerManager> manager(New<TTimerManager>());
  std::mutex lock;
  std::condition_variable cv;
  bool fired = false;
  Ref<ITimerItem> timer = manager->AddTimerItem();
  timer->SetSynchronize(false);
  timer->SetInterval(1);
  timer->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) {
    std::lock_guard l(lock);
    fired = true;
    cv.notify_all();
  });
  using C = std::chrono::steady_clock;
  std::vector<double> firing, sleeping;
  for (auto _ : state) {
    for (int r = 0; r < 200; ++r) {
      auto t0 = C::now();
      timer->SetEnabled(true);
      {
        std::unique_lock l(lock);
        cv.wait(l, [&] { return fired; });
        fired = false;
      }
      auto t1 = C::now();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto t2 = C::now();
      firing.push_back(std::chrono::duration<double>(t1 - t0).count());
      sleeping.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
  }
  std::sort(firing.begin(), firing.end());
  std::sort(sleeping.begin(), sleeping.end());
  state.counters["ratio"] = firing[firing.size() / 2] / sleeping[sleeping.size() / 2];
  state.counters["threads"] = manager->WorkerThreadCount();
}
BENCHMARK(BM_OwnThreadFiringOverSleep)->Iterations(1)->UseRealTime();

void BM_OneShotTimerOnTheMainLoop(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit};
  std::mutex lock;
  std::condition_variable cv;
  bool loopReady = false, fired = false;
  Ref<platform::IDispatcher> loop;
  // The loop's thread plays the main thread; the benchmark's thread only enables and waits.
  std::thread mainThread([&] {
    UnitScope dispatcher{&platform::DispatcherUnit};
    {
      std::lock_guard l(lock);
      loop = platform::GetDispatcher();
      loopReady = true;
    }
    cv.notify_all();
    loop->Run();
  });
  {
    std::unique_lock l(lock);
    cv.wait(l, [&] { return loopReady; });
  }
  {
    Ref<TTimerManager> manager(New<TTimerManager>());
    Ref<ITimerItem> timer = manager->AddTimerItem();
    timer->SetInterval(1);
    timer->SetOnTimer([&](ITimerItem*, uint64_t, ITimerManager*) {
      std::lock_guard l(lock);
      fired = true;
      cv.notify_all();
    });
    for (auto _ : state) {
      timer->SetEnabled(true);
      std::unique_lock l(lock);
      cv.wait(l, [&] { return fired; });
      fired = false;
    }
  }
  loop->Quit();
  mainThread.join();
}
BENCHMARK(BM_OneShotTimerOnTheMainLoop)->UseRealTime();

// The floor of a check: one thread asks, another wakes, answers, and sleeps again.
void BM_ConditionVariableRoundTrip(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable ask, answer;
  uint64_t asked = 0, answered = 0;
  bool stop = false;
  std::thread partner([&] {
    std::unique_lock l(lock);
    for (;;) {
      ask.wait(l, [&] { return stop || asked != answered; });
      if (stop) return;
      answered = asked;
      answer.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock l(lock);
    const uint64_t mine = ++asked;
    ask.notify_all();
    answer.wait(l, [&] { return answered >= mine; });
  }
  {
    std::lock_guard l(lock);
    stop = true;
  }
  ask.notify_all();
  partner.join();
}
BENCHMARK(BM_ConditionVariableRoundTrip)->UseRealTime();

void BM_CheckAllTimers(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit};
  Ref<TTimerManager> manager(New<TTimerManager>());
  for (int64_t i = 0; i < state.range(0); ++i) {
    Ref<ITimerItem> timer = manager->AddTimerItem();
    timer->SetInterval(3600 * 1000);
    timer->SetEnabled(true);
  }
  for (auto _ : state) manager->WakeAndWait();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckAllTimers)->Arg(1)->Arg(100)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
