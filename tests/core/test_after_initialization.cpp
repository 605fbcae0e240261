/*
 * Exercises a queue of procedures, some guarded by a condition, that RunList works through in
 * passes until a pass runs nothing more. The procedures write letters to one shared log, so the
 * log's text shows both what ran and in which order. RunList(false) keeps items that are still
 * waiting for a later run, while RunList(true) drops them once it completes. A separate counter
 * records the announcements made after a run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/AfterInitialization.h"

using namespace qb;

namespace {

struct IWanted : IInterface {
  QB_INTERFACE(IWanted, IInterface, "{0CB05AC9-2334-4752-81DD-8F2DCC841116}")
};
class TWanted : public Implements<TInterfacedObject, IWanted> {
  QB_CLASS(TWanted, TInterfacedObject)
};

// At namespace scope because PlainProc, a plain function, cannot capture; SetUp empties it so that
// no test sees another's letters.
std::string gLog;
void PlainProc() { gLog += "p"; }

class QueueTest : public ::testing::Test {
 protected:
  void SetUp() override { gLog.clear(); }
  Ref<TAfterInitialization> Q{New<TAfterInitialization>()};
  int Announced = 0;
  void CountAnnouncements() {
    Ref<IChangeNotifierIntf> n = Query<IChangeNotifierIntf>(Q->OnAfterRun());
    n->AddChangeNotifier([this](IInterface*, IInterface*, IInterface*) { ++Announced; }, nullptr);
  }
  std::function<void()> Append(std::string s) {
    return [s = std::move(s)] { gLog += s; };
  }
};

}  // namespace

TEST_F(QueueTest, ItemWaitingForAnotherRunsInTheNextPass) {
  UnitScope units{&InterfaceFactoryUnit};
  // A waits for a registration that B, queued after it, makes.
  Q->AddAnonymousProcedure(IsInInterfaceFactory({IWanted::IID}), Append("A"));
  Q->AddAnonymousProcedure([] {
    gLog += "B";
    GetInterfaceFactory()->RegisterSingleton(IWanted::IID, New<TWanted>()->AsIInterface(), HInstance());
  });
  Q->AddProcedure(&PlainProc);
  CountAnnouncements();
  Q->RunList(true);
  // Pass one skips A, runs B, which registers IWanted, then p; pass two finds A's condition true.
  EXPECT_EQ(gLog, "Bp" "A");
  EXPECT_EQ(Announced, 1);
  EXPECT_EQ(Q->Count(), 0);
}

TEST_F(QueueTest, ItemWhoseConditionNeverHoldsStaysUnrunAndGoesWithTheList) {
  auto held = std::make_shared<int>(0);
  int asked = 0;
  Q->AddAnonymousProcedure([&asked] { return ++asked, false; }, [held] { gLog += "never"; });
  Q->AddAnonymousProcedure(Append("x"));
  Q->RunList(false);
  EXPECT_EQ(gLog, "x");
  EXPECT_EQ(asked, 2);  // first pass and the pass that ran nothing
  EXPECT_EQ(Q->Count(), 1);
  Q->RunList(false);  // tried again, still waits
  EXPECT_EQ(asked, 3);
  // One reference is the local, the other the copy captured by the queued procedure, so the count
  // shows whether the queue still owns it.
  EXPECT_EQ(held.use_count(), 2);
  Q->RunList(true);
  EXPECT_EQ(held.use_count(), 1);  // destroyed unrun
  EXPECT_EQ(gLog, "x");
}

TEST_F(QueueTest, RunningAQueueThatNeverHadItemsDoesNotAnnounce) {
  CountAnnouncements();
  Q->RunList(true);
  EXPECT_EQ(Announced, 0);
  // A list that was made and emptied is still a list.
  Q->AddAnonymousProcedure(Append("a"));
  Q->RunList(false);
  Q->RunList(false);
  EXPECT_EQ(Announced, 2);
}

TEST_F(QueueTest, ProceduresQueuedWhileRunningRunInTheSamePass) {
  bool bReady = false;
  Q->AddAnonymousProcedure([this, &bReady] {
    gLog += "a";
    Q->AddAnonymousProcedure(Append("n"));  // no condition: same pass
    bReady = true;
  });
  // Asked only when b's turn comes, after a has set bReady; asked up front, b would miss its turn
  // and the log would read "anb".
  Q->AddAnonymousProcedure([&] { return bReady; }, Append("b"));
  Q->RunList(true);
  EXPECT_EQ(gLog, "abn");
}

TEST_F(QueueTest, FailureLeavesTheRunKeepsTheItemAndAnnouncesNothing) {
  CountAnnouncements();
  bool fail = true;
  Q->AddAnonymousProcedure(Append("a"));
  Q->AddAnonymousProcedure([&] {
    if (fail) throw EListError("broken");
    gLog += "f";
  });
  Q->AddAnonymousProcedure(Append("c"));
  EXPECT_THROW(Q->RunList(true), EListError);
  EXPECT_EQ(gLog, "a");
  EXPECT_EQ(Announced, 0);
  EXPECT_EQ(Q->Count(), 2);  // the failing item and the one behind it
  fail = false;
  // The retry resumes at the item that threw: a had already left the queue, so its letter appears
  // once.
  Q->RunList(true);
  EXPECT_EQ(gLog, "afc");
  EXPECT_EQ(Announced, 1);
}

TEST_F(QueueTest, BoundMethodsRun) {
  struct Target {
    int Calls = 0;
    void Run() { ++Calls; }
  } target;
  Q->AddMethod(TMethodPointer(&target, &Target::Run));
  Q->RunList(true);
  EXPECT_EQ(target.Calls, 1);
}

TEST(ProcessQueues, EachIsMadeOnceUntilItsUnitIsFinalised) {
  // Held beyond the scope so the old queue stays alive and a new one cannot reuse its address,
  // which would upset the last comparison.
  Ref<IAfterInitialization> first;
  {
    UnitScope units{&AfterInitializationUnit};
    first = GetAfterInitialization();
    EXPECT_EQ(first, GetAfterInitialization());
    EXPECT_NE(first, GetAfterRun());
  }
  UnitScope units{&AfterInitializationUnit};
  EXPECT_NE(first, GetAfterInitialization());
}
