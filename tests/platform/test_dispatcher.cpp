#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"

using namespace qb;
using namespace qb::platform;

namespace {

class DispatcherTest : public ::testing::Test {
 protected:
  Ref<IDispatcher> D{Ref<IDispatcher>(New<TDispatcher>())};
  std::string Log;  // written on the main thread only
  std::function<void()> Append(std::string s) {
    return [this, s = std::move(s)] { Log += s; };
  }
};

}  // namespace

TEST_F(DispatcherTest, PostedWorkRunsOnTheMainThreadInOrderLaterPostsWaitForTheNextRound) {
  std::thread::id ranOn;
  std::thread worker([&] {
    D->Post(Append("1"));
    D->Post([&] { ranOn = std::this_thread::get_id(); });
    D->Post(Append("2"));
    EXPECT_FALSE(D->IsMainThread());
  });
  worker.join();
  D->Post([this] {
    Log += "3";
    D->Post(Append("4"));  // posted while running: next round
  });
  EXPECT_TRUE(D->IsMainThread());
  EXPECT_EQ(D->ProcessPending(), 4);
  EXPECT_EQ(Log, "123");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(D->ProcessPending(), 1);
  EXPECT_EQ(Log, "1234");
  EXPECT_EQ(D->ProcessPending(), 0);
}

TEST_F(DispatcherTest, CoalescedPostsDropDuplicatesThatAreStillQueued) {
  D->PostCoalesced(1, Append("a"));
  D->PostCoalesced(2, Append("b"));
  D->Post(Append("x"));
  EXPECT_TRUE(D->PostCoalesced(1, Append("A")));  // dropped: key 1 still queued
  D->Post(Append("y"));
  D->ProcessPending();
  EXPECT_EQ(Log, "abxy");

  // Once started, the same key queues again (here from inside its own run).
  D->PostCoalesced(1, [this] {
    Log += "r";
    D->PostCoalesced(1, Append("s"));
  });
  D->ProcessPending();
  D->ProcessPending();
  EXPECT_EQ(Log, "abxyrs");
}

TEST_F(DispatcherTest, InvokeAndWaitRunsInlineOnTheMainThreadAndWaitsOnOthers) {
  // Inline: no round of the loop needed, exceptions reach the caller directly.
  EXPECT_TRUE(D->InvokeAndWait(Append("i")));
  EXPECT_THROW(D->InvokeAndWait([] { throw EListError("inline"); }), EListError);
  EXPECT_EQ(Log, "i");

  // From a worker: runs when the main thread processes it; the worker sees what it raised.
  std::string workerSaw;
  std::thread worker([&] {
    EXPECT_TRUE(D->InvokeAndWait(Append("w")));
    try {
      D->InvokeAndWait([] { throw EListError("from main"); });
    } catch (const EListError& e) {
      workerSaw = e.Message();
    }
    D->Quit();
  });
  D->Run();  // until the worker quits it
  worker.join();
  EXPECT_EQ(Log, "iw");
  EXPECT_EQ(workerSaw, "from main");
  EXPECT_TRUE(D->IsClosed());  // the loop has ended
}

TEST_F(DispatcherTest, LoopEndingReleasesAWaitingWorkerAndRefusesLaterWork) {
  // The loop ends after this item; the worker's call is queued behind it or refused after it,
  // and in neither case runs or leaves the worker waiting.
  D->Post([this] { D->Quit(); });
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread worker([&] { result = D->InvokeAndWait([&] { ran = true; }); });
  D->Run();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(D->Post(Append("late")));
  EXPECT_FALSE(D->PostCoalesced(5, Append("late")));
  EXPECT_EQ(D->ProcessPending(), 0);
  EXPECT_EQ(Log, "");
}

TEST_F(DispatcherTest, CloseDropsQueuedWorkWithoutRunningIt) {
  auto held = std::make_shared<int>(0);
  D->Post([held, this] { Log += "never"; });
  EXPECT_EQ(held.use_count(), 2);
  D->Close();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(D->Tick(), 0);
  EXPECT_EQ(Log, "");
  // A worker's synchronous call fails at once.
  bool result = true;
  std::thread worker([&] { result = D->InvokeAndWait(Append("never")); });
  worker.join();
  EXPECT_FALSE(result);
}

TEST_F(DispatcherTest, IdleHandlersRunWhenTheLoopRunsOutOfWork) {
  int idle = 0;
  const int32_t id = D->AddIdleHandler([&] {
    ++idle;
    Log += "i";
    if (idle == 1) D->Post(Append("p"));  // more work: the loop runs it, then is idle again
    else D->Quit();
  });
  D->Post(Append("w"));
  D->Run();
  EXPECT_EQ(Log, "wipi");
  D->RemoveIdleHandler(id);
}

TEST_F(DispatcherTest, FailingPostedWorkGoesToTheHandlerAndTheLoopGoesOn) {
  std::vector<std::string> errors;
  D->SetExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception& ex) {
      errors.push_back(ex.Message());
    }
  });
  D->Post([] { throw EListError("bad"); });
  D->Post(Append("next"));
  EXPECT_EQ(D->Tick(), 2);
  EXPECT_EQ(Log, "next");
  EXPECT_EQ(errors, std::vector<std::string>{"bad"});
}

TEST_F(DispatcherTest, LoopOperationsRefuseOtherThreads) {
  std::thread worker([&] {
    EXPECT_THROW(D->ProcessPending(), EInvalidOperation);
    EXPECT_THROW(D->Run(), EInvalidOperation);
  });
  worker.join();
}

TEST(DispatcherUnit, RegistersOneDispatcherForBothInterfacesAndClosesItOnFinalisation) {
  Ref<IDispatcher> d;
  {
    UnitScope units{&InterfaceFactoryUnit, &DispatcherUnit};
    d = GetDispatcher();
    ASSERT_TRUE(d);
    Ref<IMainThreadDispatcher> m = TryCreateInterfaceOf<IMainThreadDispatcher>();
    EXPECT_TRUE(SameInterfaceObject(d, m));
    EXPECT_TRUE(d->IsMainThread());
    EXPECT_FALSE(d->IsClosed());
  }
  EXPECT_TRUE(d->IsClosed());
}
