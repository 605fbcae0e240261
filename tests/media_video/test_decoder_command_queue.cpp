// The command queue of decoder threads: order, completion per message kind (a dropped command
// completes with the newer one of its kind), and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "media/video/DecoderCommandQueue.h"

namespace qb {
namespace {

constexpr int32_t kSeek = 9;
constexpr int32_t kPause = 7;

// The owner's seek handling: a seek with a newer one queued is dropped.
std::vector<intptr_t> RunSeeks(TDecoderCommandQueue& Q, int Count) {
  std::vector<intptr_t> executed;
  TDecoderCommand c;
  for (int i = 0; i < Count && Q.Get(c, 10000); ++i) {
    if (c.Message == kSeek && Q.HasPending(kSeek)) continue;
    executed.push_back(c.WParam);
    Q.Complete(c);
  }
  return executed;
}

TEST(DecoderCommandQueue, TwoQueuedSeeksRunOnlyTheSecondAndBothCallersReturnAfterIt) {
  TDecoderCommandQueue q;
  const uint64_t first = q.Post(kSeek, 1000);
  const uint64_t second = q.Post(kSeek, 2000);
  ASSERT_LT(first, second);
  std::atomic<int> returned{0};
  std::atomic<bool> secondRan{false};
  std::atomic<bool> returnedEarly{false};
  auto waiter = [&](uint64_t n) {
    EXPECT_TRUE(q.WaitComplete(kSeek, n, INFINITE_WAIT));
    if (!secondRan) returnedEarly = true;
    ++returned;
  };
  std::thread a(waiter, first), b(waiter, second);
  TDecoderCommand c;
  ASSERT_TRUE(q.Get(c, 1000));
  ASSERT_EQ(c.WParam, 1000);
  ASSERT_TRUE(q.HasPending(kSeek));  // dropped: not completed
  ASSERT_TRUE(q.Get(c, 1000));
  ASSERT_EQ(c.WParam, 2000);
  EXPECT_FALSE(q.HasPending(kSeek));
  secondRan = true;
  q.Complete(c);
  a.join();
  b.join();
  EXPECT_EQ(returned.load(), 2);
  EXPECT_FALSE(returnedEarly.load());
}

TEST(DecoderCommandQueue, PostAndWaitFromSeveralThreadsWithAnOwnerThread) {
  TDecoderCommandQueue q;
  std::vector<intptr_t> executed;
  std::thread owner([&] { executed = RunSeeks(q, 3); });
  // Other kinds complete on their own count: a pause is not completed by a seek.
  std::thread p([&] { EXPECT_TRUE(q.PostAndWait(kPause, 1, INFINITE_WAIT)); });
  std::thread s1([&] { EXPECT_TRUE(q.PostAndWait(kSeek, 10, INFINITE_WAIT)); });
  std::thread s2([&] { EXPECT_TRUE(q.PostAndWait(kSeek, 20, INFINITE_WAIT)); });
  p.join();
  s1.join();
  s2.join();
  owner.join();
  // Every caller returned; the pause ran, and at least the newer seek.
  ASSERT_GE(executed.size(), 2u);
  EXPECT_NE(std::find(executed.begin(), executed.end(), 1), executed.end());
}

TEST(DecoderCommandQueue, OrderTimeoutsAndClosing) {
  TDecoderCommandQueue q;
  TDecoderCommand c;
  EXPECT_FALSE(q.Get(c, 0));
  EXPECT_FALSE(q.Arrived().IsSet());
  q.Post(1, 11, 12);
  q.Post(2, 21);
  EXPECT_TRUE(q.Arrived().WaitFor(0));
  EXPECT_EQ(q.Count(), 2u);
  ASSERT_TRUE(q.Get(c, 0));
  EXPECT_EQ(c.Message, 1);
  EXPECT_EQ(c.LParam, 12);
  EXPECT_FALSE(q.WaitComplete(1, c.Number, 10));  // not completed yet
  q.Complete(c);
  EXPECT_TRUE(q.WaitComplete(1, c.Number, 0));
  std::thread waiter([&] { EXPECT_FALSE(q.PostAndWait(3, 0, INFINITE_WAIT)); });
  while (q.Count() < 2) std::this_thread::yield();
  q.Close();  // releases the waiter with false, drops the queue
  waiter.join();
  EXPECT_TRUE(q.Closed());
  EXPECT_EQ(q.Count(), 0u);
  EXPECT_EQ(q.Post(1), 0u);
  EXPECT_FALSE(q.Get(c, 0));
}

}  // namespace
}  // namespace qb
