#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "streams/services/Lockable.h"

namespace test_lockable {

using namespace qb;

namespace {

struct TGuarded {
  int Value = 0;
};

// Exposes the lock's state to the tests.
class TProbe : public TLockable<TGuarded> {
 public:
  using TLockable::TLockable;
  using TLockable::IsHeld;
  using TLockable::WaitingCount;
};

// Waits (without sleeping) until a thread is blocked in the lock.
void AwaitWaiter(TProbe& probe, int32_t n = 1) {
  while (probe.WaitingCount() < n) std::this_thread::yield();
}

// A thread that takes the plain lock, records that it has it, and gives it back.
struct Taker {
  explicit Taker(TProbe& p)
      : thread([&p, this] {
          p.Lock()->Value++;
          got = true;
          p.Unlock();
        }) {}
  std::atomic<bool> got{false};
  std::thread thread;
};

}  // namespace

TEST(Lockable, PlainLockIsRecursivePerThread) {
  TGuarded g;
  Owned<TProbe> probe(New<TProbe>(&g));
  EXPECT_EQ(probe->Lock(), &g);
  probe->Lock();
  Taker other(*probe);
  AwaitWaiter(*probe);  // the other thread is blocked
  probe->Unlock();
  EXPECT_FALSE(other.got);  // still held once
  probe->Unlock();
  other.thread.join();
  EXPECT_TRUE(other.got);
  EXPECT_EQ(g.Value, 1);
  EXPECT_FALSE(probe->IsHeld());
}

TEST(Lockable, NamedHoldLastsUntilTheLastUnlockOfTheName) {
  TGuarded g;
  Owned<TProbe> probe(New<TProbe>(&g));
  probe->Lock("A");
  probe->Lock("a");  // names compare without regard to case
  probe->Unlock("A");
  Taker other(*probe);
  AwaitWaiter(*probe);
  EXPECT_FALSE(other.got);
  probe->Unlock("B");  // not the holder: nothing happens
  EXPECT_TRUE(probe->IsHeld());
  probe->Unlock("A");
  other.thread.join();
  EXPECT_TRUE(other.got);
  EXPECT_FALSE(probe->IsHeld());
}

TEST(Lockable, SameNameFromAnotherThreadEntersAndMayReleaseLast) {
  TGuarded g;
  Owned<TProbe> probe(New<TProbe>(&g));
  probe->Lock("job");
  std::atomic<bool> entered{false};
  std::thread worker([&] {
    probe->Lock("job");
    entered = true;
  });
  // Either the worker enters, or it blocks: blocking is the fault.
  while (!entered && probe->WaitingCount() == 0) std::this_thread::yield();
  const bool blocked = !entered;
  if (blocked) probe->Unlock("job");
  worker.join();
  ASSERT_FALSE(blocked) << "a holder's name must re-enter without waiting";

  probe->Unlock("job");  // the first thread leaves; the worker's registration still holds
  EXPECT_TRUE(probe->IsHeld());
  std::thread last([&] { probe->Unlock("job"); });  // the last unlock runs on another thread
  last.join();
  EXPECT_FALSE(probe->IsHeld());

  // A different name waits for the holder.
  probe->Lock("one");
  std::thread second([&] {
    probe->Lock("two");
    probe->Unlock("two");
  });
  AwaitWaiter(*probe);
  probe->Unlock("one");
  second.join();
  EXPECT_FALSE(probe->IsHeld());
}

TEST(Lockable, UnlockByANonHolderChangesNothing) {
  TGuarded g;
  Owned<TProbe> probe(New<TProbe>(&g));
  probe->Lock();
  std::thread intruder([&] { probe->Unlock(); });
  intruder.join();
  EXPECT_TRUE(probe->IsHeld());
  // The plain holder may add a named hold; the plain lock alone does not free it.
  probe->Lock("nested");
  probe->Unlock();
  EXPECT_TRUE(probe->IsHeld());
  probe->Unlock("nested");
  EXPECT_FALSE(probe->IsHeld());
  probe->Unlock();  // nothing held: ignored
  EXPECT_FALSE(probe->IsHeld());
}

namespace {
int gElementsFreed = 0;
class TElement : public TObject {
 public:
  ~TElement() override { ++gElementsFreed; }
};
}  // namespace

TEST(LockableObject, OwnsItsElementWhenAskedTo) {
  gElementsFreed = 0;
  { Owned<TLockableObject<TElement>> owning(New<TLockableObject<TElement>>(New<TElement>(), true)); }
  EXPECT_EQ(gElementsFreed, 1);
  TElement* kept = New<TElement>();
  { Owned<TLockableObject<TElement>> borrowing(New<TLockableObject<TElement>>(kept, false)); }
  EXPECT_EQ(gElementsFreed, 1);
  kept->Free();

  // In interface mode through ILockable: Unlock with the variable clears it.
  Ref<ILockable<TElement>> lockable = New<TLockableObject<TElement>>(New<TElement>(), true)->ActAsLockable();
  TElement* e = lockable->Lock();
  ASSERT_NE(e, nullptr);
  lockable->Unlock(e);
  EXPECT_EQ(e, nullptr);
  lockable.Reset();
  EXPECT_EQ(gElementsFreed, 3);
}

}  // namespace test_lockable
