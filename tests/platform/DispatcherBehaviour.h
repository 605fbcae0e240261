#pragma once
// What every IDispatcher does, whatever loop it runs on: a typed test table instantiated for
// each implementation (Maker::Make() answers a fresh dispatcher whose main thread is the test's
// thread), so that the implementations cannot drift apart.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dispatcher.h"

namespace qb::platform::test {

template <class Maker>
class DispatcherBehaviour : public ::testing::Test {
 protected:
  Ref<IDispatcher> D{Maker::Make()};
  std::string Log;  // written on the main thread only
  std::function<void()> Append(std::string s) {
    return [this, s = std::move(s)] { Log += s; };
  }
};

TYPED_TEST_SUITE_P(DispatcherBehaviour);

TYPED_TEST_P(DispatcherBehaviour, PostedWorkRunsOnTheMainThreadInOrderLaterPostsWaitForTheNextRound) {
  std::thread::id ranOn;
  std::thread worker([&] {
    this->D->Post(this->Append("1"));
    this->D->Post([&] { ranOn = std::this_thread::get_id(); });
    this->D->Post(this->Append("2"));
    EXPECT_FALSE(this->D->IsMainThread());
  });
  worker.join();
  this->D->Post([this] {
    this->Log += "3";
    this->D->Post(this->Append("4"));  // posted while running: next round
  });
  EXPECT_TRUE(this->D->IsMainThread());
  EXPECT_EQ(this->D->ProcessPending(), 4);
  EXPECT_EQ(this->Log, "123");
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(this->D->ProcessPending(), 1);
  EXPECT_EQ(this->Log, "1234");
  EXPECT_EQ(this->D->ProcessPending(), 0);
}

TYPED_TEST_P(DispatcherBehaviour, CoalescedPostsDropDuplicatesThatAreStillQueued) {
  this->D->PostCoalesced(1, this->Append("a"));
  this->D->PostCoalesced(2, this->Append("b"));
  this->D->Post(this->Append("x"));
  EXPECT_TRUE(this->D->PostCoalesced(1, this->Append("A")));  // dropped: key 1 still queued
  this->D->Post(this->Append("y"));
  this->D->ProcessPending();
  EXPECT_EQ(this->Log, "abxy");

  // Once started, the same key queues again (here from inside its own run).
  this->D->PostCoalesced(1, [this] {
    this->Log += "r";
    this->D->PostCoalesced(1, this->Append("s"));
  });
  this->D->ProcessPending();
  this->D->ProcessPending();
  EXPECT_EQ(this->Log, "abxyrs");
}

TYPED_TEST_P(DispatcherBehaviour, InvokeAndWaitRunsInlineOnTheMainThreadAndWaitsOnOthers) {
  // Inline: no round of the loop needed, exceptions reach the caller directly.
  EXPECT_TRUE(this->D->InvokeAndWait(this->Append("i")));
  EXPECT_THROW(this->D->InvokeAndWait([] { throw EListError("inline"); }), EListError);
  EXPECT_EQ(this->Log, "i");

  // From a worker: runs when the main thread processes it; the worker sees what it raised.
  std::string workerSaw;
  std::thread worker([&] {
    EXPECT_TRUE(this->D->InvokeAndWait(this->Append("w")));
    try {
      this->D->InvokeAndWait([] { throw EListError("from main"); });
    } catch (const EListError& e) {
      workerSaw = e.Message();
    }
    this->D->Quit();
  });
  this->D->Run();  // until the worker quits it
  worker.join();
  EXPECT_EQ(this->Log, "iw");
  EXPECT_EQ(workerSaw, "from main");
  EXPECT_TRUE(this->D->IsClosed());  // the loop has ended
}

TYPED_TEST_P(DispatcherBehaviour, LoopEndingReleasesAWaitingWorkerAndRefusesLaterWork) {
  // The loop ends after this item; the worker's call is queued behind it or refused after it,
  // and in neither case runs or leaves the worker waiting.
  this->D->Post([this] { this->D->Quit(); });
  std::atomic<bool> ran{false};
  bool result = true;
  std::thread worker([&] { result = this->D->InvokeAndWait([&] { ran = true; }); });
  this->D->Run();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(this->D->Post(this->Append("late")));
  EXPECT_FALSE(this->D->PostCoalesced(5, this->Append("late")));
  EXPECT_EQ(this->D->ProcessPending(), 0);
  EXPECT_EQ(this->Log, "");
}

TYPED_TEST_P(DispatcherBehaviour, CloseDropsQueuedWorkWithoutRunningIt) {
  auto held = std::make_shared<int>(0);
  this->D->Post([held, this] { this->Log += "never"; });
  EXPECT_EQ(held.use_count(), 2);
  this->D->Close();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(this->D->Tick(), 0);
  EXPECT_EQ(this->Log, "");
  // A worker's synchronous call fails at once.
  bool result = true;
  std::thread worker([&] { result = this->D->InvokeAndWait(this->Append("never")); });
  worker.join();
  EXPECT_FALSE(result);
}

TYPED_TEST_P(DispatcherBehaviour, IdleHandlersRunWhenTheLoopRunsOutOfWork) {
  int idle = 0;
  const int32_t id = this->D->AddIdleHandler([&] {
    ++idle;
    this->Log += "i";
    if (idle == 1) this->D->Post(this->Append("p"));  // more work: the loop runs it, then is idle again
    else this->D->Quit();
  });
  this->D->Post(this->Append("w"));
  this->D->Run();
  EXPECT_EQ(this->Log, "wipi");
  this->D->RemoveIdleHandler(id);
}

TYPED_TEST_P(DispatcherBehaviour, FailingPostedWorkGoesToTheHandlerAndTheLoopGoesOn) {
  std::vector<std::string> errors;
  this->D->SetExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Exception& ex) {
      errors.push_back(ex.Message());
    }
  });
  this->D->Post([] { throw EListError("bad"); });
  this->D->Post(this->Append("next"));
  EXPECT_EQ(this->D->Tick(), 2);
  EXPECT_EQ(this->Log, "next");
  EXPECT_EQ(errors, std::vector<std::string>{"bad"});
}

TYPED_TEST_P(DispatcherBehaviour, LoopOperationsRefuseOtherThreads) {
  std::thread worker([&] {
    EXPECT_THROW(this->D->ProcessPending(), EInvalidOperation);
    EXPECT_THROW(this->D->Run(), EInvalidOperation);
  });
  worker.join();
}

TYPED_TEST_P(DispatcherBehaviour, WorkRunningInTheLoopCanProcessTheQueueInOrder) {
  this->D->Post([this] {
    this->Log += "1";
    this->D->Post(this->Append("3"));
    EXPECT_EQ(this->D->ProcessPending(), 2);  // what was queued before it, then its own post
    this->Log += "|";
    this->D->Quit();
  });
  this->D->Post(this->Append("2"));
  this->D->Run();
  EXPECT_EQ(this->Log, "123|");
}

TYPED_TEST_P(DispatcherBehaviour, QuitBeforeTheLoopStartsEndsItAtOnce) {
  this->D->Post(this->Append("never"));
  this->D->Quit();
  this->D->Run();
  EXPECT_TRUE(this->D->IsClosed());
  EXPECT_EQ(this->Log, "");
}

REGISTER_TYPED_TEST_SUITE_P(DispatcherBehaviour,
                            PostedWorkRunsOnTheMainThreadInOrderLaterPostsWaitForTheNextRound,
                            CoalescedPostsDropDuplicatesThatAreStillQueued,
                            InvokeAndWaitRunsInlineOnTheMainThreadAndWaitsOnOthers,
                            LoopEndingReleasesAWaitingWorkerAndRefusesLaterWork,
                            CloseDropsQueuedWorkWithoutRunningIt,
                            IdleHandlersRunWhenTheLoopRunsOutOfWork,
                            FailingPostedWorkGoesToTheHandlerAndTheLoopGoesOn,
                            LoopOperationsRefuseOtherThreads,
                            WorkRunningInTheLoopCanProcessTheQueueInOrder,
                            QuitBeforeTheLoopStartsEndsItAtOnce);

}  // namespace qb::platform::test
