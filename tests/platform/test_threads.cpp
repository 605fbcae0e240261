#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>

#include "platform/Threads.h"

using namespace qb;

namespace {

class TPollThread : public TObject {
  QB_CLASS(TPollThread, TObject)
};
class TNotificationSenderThread : public TObject {
  QB_CLASS(TNotificationSenderThread, TObject)
};

std::string NameGivenBy(const TObject& Thread) {
  std::string name;
  std::thread t([&] {
    SetThreadNameFromClass(Thread);
    char buffer[64] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof buffer) == 0) name = buffer;
  });
  t.join();
  return name;
}

}  // namespace

// The kernel refuses names over 15 bytes, so a long class name is cut instead of lost.
TEST(ThreadsTest, ThreadIsNamedAfterItsClassCutToWhatTheKernelKeeps) {
  TPollThread shortName;
  TNotificationSenderThread longName;
  EXPECT_EQ(NameGivenBy(shortName), "TPollThread");
  EXPECT_EQ(NameGivenBy(longName), "TNotificationSe");
}

// A manual-reset event stays set for every waiter; an automatic one releases one wait only.
TEST(EventTest, ManualStaysSetAutomaticIsConsumedByOneWait) {
  Event manual(true);
  Event automatic(false);
  EXPECT_FALSE(manual.WaitFor(0));
  manual.SetEvent();
  automatic.SetEvent();
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(automatic.WaitFor(0));
  EXPECT_FALSE(automatic.WaitFor(0));
  EXPECT_FALSE(automatic.IsSet());
  manual.ResetEvent();
  EXPECT_FALSE(manual.WaitFor(1));
  Event initially(true, true);
  EXPECT_TRUE(initially.IsSet());
}

TEST(EventTest, WaitAnyAnswersTheLowestSetIndexAndConsumesOnlyThatEvent) {
  Event a(false), b(false), c(false);
  EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), -1);
  c.SetEvent();
  b.SetEvent();
  EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 1);
  EXPECT_FALSE(b.IsSet());
  EXPECT_TRUE(c.IsSet());
  EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 2);
  EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 5), -1);
}

// A waiting thread is released by a set from another thread, for both wait forms.
TEST(EventTest, SetFromAnotherThreadReleasesTheWaiters) {
  for (int round = 0; round < 50; ++round) {
    Event single(false), first(true), second(false);
    int anyIndex = -2;
    bool singleResult = false;
    std::thread waitOne([&] { singleResult = single.WaitFor(INFINITE_WAIT); });
    std::thread waitAny([&] { anyIndex = Event::WaitAny({&first, &second}); });
    single.SetEvent();
    second.SetEvent();
    waitOne.join();
    waitAny.join();
    EXPECT_TRUE(singleResult);
    EXPECT_EQ(anyIndex, 1);
  }
}
