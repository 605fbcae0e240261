/*
 * Sends change notifications from a worker thread and checks on which thread the subscribers run
 * and when the worker goes on. The test's own thread plays the main thread: a worker's pass waits
 * there until D->Run or D->ProcessPending carries it out, and the test joins the worker before it
 * looks at the results. The other cases take away one condition at a time: the foreign thread, the
 * subscribers, the open loop, the waiting, and finally the dispatcher itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/ChangeNotifier.h"
#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"

using namespace qb;
using namespace qb::platform;

namespace {

// A thread-synchronising notifier that queues instead of waiting.
class TQueuedChangeNotifier : public TThreadSyncChangeNotifier {
  QB_CLASS(TQueuedChangeNotifier, TThreadSyncChangeNotifier)
 public:
  bool AsyncDelivery() override { return true; }
};

class ThreadSafeNotifierTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the units are up before the
  // dispatcher and the notifier are fetched, and both references go before the units do.
  UnitScope Units{&InterfaceFactoryUnit, &DispatcherUnit};
  Ref<IDispatcher> D = GetDispatcher();
  Ref<IChangeNotifierIntf> N = NewThreadSafeChangeNotifier();
  std::thread::id MainId = std::this_thread::get_id();
  std::thread::id CalledOn;
  std::atomic<int> Calls{0};
  void Subscribe(IChangeNotifierIntf& n) {
    n.AddChangeNotifier([this](IInterface*, IInterface*, IInterface*) {
      CalledOn = std::this_thread::get_id();
      ++Calls;
    }, nullptr);
  }
  static void Notify(IChangeNotifierIntf& n) { n.Notify(static_cast<void*>(nullptr), nullptr); }
};

}  // namespace

TEST_F(ThreadSafeNotifierTest, WorkerPassRunsOnTheMainThreadAndTheWorkerReturnsAfterIt) {
  std::atomic<bool> workerReturned{false};
  // Both start at the failing value, so a subscriber that never runs, or a worker that never gets
  // past Notify, cannot pass the checks.
  bool returnedBeforePass = true, passDoneOnReturn = false;
  N->AddChangeNotifier([&](IInterface*, IInterface*, IInterface*) {
    returnedBeforePass = workerReturned.load();
  }, nullptr);
  Subscribe(*N);
  std::thread worker([&] {
    Notify(*N);
    passDoneOnReturn = Calls.load() == 1;
    workerReturned = true;
    // Ends the Run below; it comes last, so the loop is still turning while Notify needs it.
    D->Quit();
  });
  D->Run();
  worker.join();
  EXPECT_EQ(Calls.load(), 1);
  EXPECT_EQ(CalledOn, MainId);
  EXPECT_FALSE(returnedBeforePass);
  EXPECT_TRUE(passDoneOnReturn);
}

TEST_F(ThreadSafeNotifierTest, MainThreadPassRunsAtOnce) {
  Subscribe(*N);
  Notify(*N);
  EXPECT_EQ(Calls.load(), 1);
  EXPECT_EQ(D->ProcessPending(), 0);
}

// Neither case involves the main thread: the loop is never run, so a worker that waited for
// it would never return.
TEST_F(ThreadSafeNotifierTest, WithoutSubscribersOrAfterTheLoopEndedTheWorkerReturnsAtOnce) {
  std::thread first([&] { Notify(*N); });
  first.join();
  EXPECT_EQ(D->ProcessPending(), 0);

  Subscribe(*N);
  D->Close();
  std::thread second([&] { Notify(*N); });
  second.join();
  EXPECT_EQ(Calls.load(), 0);
}

TEST_F(ThreadSafeNotifierTest, LoopEndingWhileTheWorkerWaitsReleasesIt) {
  Subscribe(*N);
  D->Post([this] { D->Quit(); });  // queued before the worker's pass: the loop ends first
  std::thread worker([&] { Notify(*N); });
  D->Run();
  // Run may end before or after the worker has queued its pass; in both cases Notify has to
  // return, or this join would hang.
  worker.join();
  EXPECT_EQ(Calls.load(), 0);
}

TEST_F(ThreadSafeNotifierTest, QueuedDeliveryLetsTheWorkerGoOnAndRunsOnTheNextRound) {
  Ref<IChangeNotifierIntf> q(New<TQueuedChangeNotifier>());
  Subscribe(*q);
  std::thread worker([&] { Notify(*q); });
  worker.join();  // returned without the main thread
  EXPECT_EQ(Calls.load(), 0);
  // The one queued pass is counted and run here, on the test's thread.
  EXPECT_EQ(D->ProcessPending(), 1);
  EXPECT_EQ(Calls.load(), 1);
  EXPECT_EQ(CalledOn, MainId);
}

// A plain TEST without the fixture: no UnitScope starts the dispatcher unit. Both ids are written
// by the worker and read after the join, so they need no lock.
TEST(ThreadSafeNotifierWithoutLoop, WithoutADispatcherThePassRunsOnTheNotifyingThread) {
  Ref<IChangeNotifierIntf> n = NewThreadSafeChangeNotifier();
  std::thread::id calledOn;
  n->AddChangeNotifier([&](IInterface*, IInterface*, IInterface*) { calledOn = std::this_thread::get_id(); }, nullptr);
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    n->Notify(static_cast<void*>(nullptr), nullptr);
  });
  worker.join();
  EXPECT_EQ(calledOn, workerId);
}
