// The background worker: jobs run off the main thread in order, a waiting job is replaced by a
// newer one of its key, deliveries run on the main thread through the dispatcher, and none runs
// once the worker is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/InterfaceFactory.h"
#include "platform/BackgroundWorker.h"
#include "platform/Dispatcher.h"
#include "platform/Threads.h"

namespace test_background_worker {

using namespace qb;
using namespace qb::platform;

class BackgroundWorkerTest : public ::testing::Test {
 protected:
  UnitScope Units{&InterfaceFactoryUnit, &DispatcherUnit};
  std::vector<std::string> Delivered;
  // A job that records where it ran and delivers its name.
  TBackgroundWorker::TJob Job(const std::string& Name, Event* Gate = nullptr) {
    return [this, Name, Gate]() -> TBackgroundWorker::TDelivery {
      if (Gate) Gate->WaitFor();
      const bool onWorker = std::this_thread::get_id() != MainThread;
      return [this, Name, onWorker] {
        EXPECT_EQ(std::this_thread::get_id(), MainThread) << Name;
        Delivered.push_back(Name + (onWorker ? "" : " (ran on the main thread)"));
      };
    };
  }
  const std::thread::id MainThread = std::this_thread::get_id();
};

TEST_F(BackgroundWorkerTest, ANewerJobOfAKeyReplacesTheWaitingOneAndResultsArriveInOrder) {
  TBackgroundWorker worker("test");
  Event gate(true, false);
  worker.Submit(0, Job("blocker", &gate));
  worker.Submit(7, Job("seven-old"));
  worker.Submit(8, Job("eight"));
  worker.Submit(7, Job("seven-new"));
  worker.Submit(9, Job("nine"));
  worker.Cancel(9);
  EXPECT_EQ(worker.Pending(), 3);  // the blocker, eight and seven-new (nine cancelled)
  gate.SetEvent();
  worker.WaitIdle();
  EXPECT_EQ(worker.Pending(), 0);
  EXPECT_TRUE(Delivered.empty());  // only the main thread's loop hands results over
  GetDispatcher()->ProcessPending();
  EXPECT_EQ(Delivered, (std::vector<std::string>{"blocker", "eight", "seven-new"}));
}

TEST_F(BackgroundWorkerTest, NothingIsDeliveredOnceTheWorkerIsGone) {
  Event gate(true, false);
  {
    TBackgroundWorker worker("test");
    worker.Submit(0, Job("done"));
    worker.WaitIdle();  // its delivery is posted
    worker.Submit(0, Job("running", &gate));
    worker.Submit(0, Job("waiting"));
    gate.SetEvent();
  }  // waits for a running job, drops those waiting
  GetDispatcher()->ProcessPending();
  EXPECT_TRUE(Delivered.empty());
}

TEST_F(BackgroundWorkerTest, TheGoingWorkerAbandonsItsRunningJobInsteadOfWaitingForItsEnd) {
  Event started(true, false);
  std::atomic<bool> toldBeforeTheEnd{false}, toldAtFirst{true};
  {
    TBackgroundWorker worker("test");
    worker.Submit(0, [&]() -> TBackgroundWorker::TDelivery {
      toldAtFirst = WorkAbandoned();
      started.SetEvent();
      // A long decode that asks between its rows; a worker that waited for all of it would
      // take a minute to go.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < end) {
        if (WorkAbandoned()) {
          toldBeforeTheEnd = true;
          StopIfWorkAbandoned();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return Job("finished")();
    });
    ASSERT_TRUE(started.WaitFor(60000));
  }
  EXPECT_FALSE(toldAtFirst);
  EXPECT_TRUE(toldBeforeTheEnd);
  EXPECT_FALSE(WorkAbandoned()) << "the main thread's own work is never abandoned";
  GetDispatcher()->ProcessPending();
  EXPECT_TRUE(Delivered.empty());
}

TEST_F(BackgroundWorkerTest, AFailingJobDeliversNothingAndTheWorkerGoesOn) {
  TBackgroundWorker worker("test");
  worker.Submit(0, []() -> TBackgroundWorker::TDelivery { throw std::runtime_error("unreadable"); });
  worker.Submit(0, Job("after"));
  worker.WaitIdle();
  GetDispatcher()->ProcessPending();
  EXPECT_EQ(Delivered, (std::vector<std::string>{"after"}));
}

}  // namespace test_background_worker
