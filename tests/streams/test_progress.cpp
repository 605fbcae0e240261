/*
 * Checks a progress object that holds nested levels and folds them into one fraction, one caption
 * line and one estimate of remaining time. Levels are added outermost first, and a further level
 * subdivides one step of the level before it. Most tests share a fixture with a manual clock, so
 * time passes only when a test moves it. Further tests cover when events fire, who frees a level,
 * cancelling, running posted work from a position change, and a worker thread that drives levels
 * while another reads them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"
#include "streams/services/Progress.h"

namespace test_progress {

using namespace qb;

namespace {

// Number of TCountedLevel objects now alive, which makes the freeing of a level observable. It is
// a plain int, so counted levels belong in single-threaded tests.
int gLevelsAlive = 0;

class TCountedLevel : public TSingleProgress {
  QB_CLASS(TCountedLevel, TSingleProgress)
 public:
  TCountedLevel() { ++gLevelsAlive; }
  // The destructor is virtual, so a level freed through a TSingleProgress pointer or an interface
  // reference is counted too.
  ~TCountedLevel() override { --gLevelsAlive; }
};

struct Level {
  int32_t Min, Max, Position;
};

class ProgressTest : public ::testing::Test {
 protected:
  // The counter is global and outlives a fixture, so a level leaked by one test must not shift the
  // next one's numbers.
  void SetUp() override { gLevelsAlive = 0; }

  // Adds a level as the new innermost one and moves it to its position. P owns the result, so the
  // pointer is valid only until P deletes the level or is itself destroyed.
  TSingleProgress* Add(const Level& l, const std::string& title = "") {
    TSingleProgress* level = P->AddProgress(l.Min, l.Max, title);
    level->SetProgress(l.Position);
    return level;
  }
  TSingleProgress* AddCounted() { return P->AddProgressObject(New<TCountedLevel>()); }

  // The order of these three members matters: P is built last, when the manual clock is already in
  // place, and destroyed first, while that clock still exists.
  ManualClock Clock{0};
  ScopedClock ClockScope{Clock};
  Owned<TProgress> P = NewOwned<TProgress>();
};

// Estimates are fractions of a day; multiplying by this gives seconds.
constexpr double kDay = 86400.0;  // seconds

}  // namespace

TEST_F(ProgressTest, CombinedFractionOverNestedLevels) {
  struct Case {
    const char* Name;
    std::vector<Level> Levels;
    float Expected;
  };
  // A level adds its own fraction, scaled by one step of the levels above it: 2/5 + (30/120)/5 =
  // 0.45. An empty range adds nothing and ends the sum. Levels at their ends would give 1 + 1/3,
  // hence the clamp to 1. The widest range spans 2^32 - 1, too much for a 32-bit difference.
  const Case cases[] = {
      {"no levels", {}, 0.0f},
      {"one level", {{0, 4, 1}}, 0.25f},
      {"build step 2 of 5, file 30 of 120", {{0, 5, 2}, {0, 120, 30}}, 0.45f},
      {"offset range", {{10, 20, 15}}, 0.5f},
      {"an empty range hides the levels below it", {{0, 5, 2}, {3, 3, 3}, {0, 2, 1}}, 0.4f},
      {"empty outer range", {{7, 7, 0}, {0, 2, 1}}, 0.0f},
      {"all levels at their ends clamp to 1", {{0, 3, 3}, {0, 7, 7}}, 1.0f},
      {"no lower bound", {{0, 4, -2}}, -0.5f},
      {"the widest range does not overflow", {{INT32_MIN, INT32_MAX, 0}}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    P->DeleteAllProgresses(true);
    for (const Level& l : c.Levels) Add(l);
    EXPECT_NEAR(P->GetCombinedProgressInPercent(), c.Expected, 1e-6f);
  }
}

TEST_F(ProgressTest, MainPositionInPercentNeverDividesByZero) {
  EXPECT_EQ(P->GetMainProgressPositioninPercent(), 0.0f);  // no levels
  // Minimum equals maximum here, so dividing by the range would fail; the result has to be 0
  // whatever the position. With the maximum at 4 and position 3 it is 75, on a scale of 100,
  // unlike the combined value, which ends at 1.
  TSingleProgress* level = Add({0, 0, 5});
  EXPECT_EQ(P->GetMainProgressPositioninPercent(), 0.0f);
  level->SetMax(4);
  level->SetProgress(3);
  EXPECT_FLOAT_EQ(P->GetMainProgressPositioninPercent(), 75.0f);
}

TEST_F(ProgressTest, CaptionsJoinNonEmptyLevelsAndShowTheRemainingTime) {
  TSingleProgress* a = Add({0, 2, 0});
  a->SetCaption("A");
  Add({0, 2, 0});
  Add({0, 2, 0})->SetCaption("B");
  EXPECT_EQ(P->GetCombinedCaptions(" - "), "A - B");

  TSingleProgress* titled = Add({0, 2, 0}, "Build");
  EXPECT_EQ(titled->GetCaption(), "Build ");  // a titled level without caption ends with a blank
  titled->SetCaption("copy");
  EXPECT_EQ(P->GetCombinedCaptions("|"), "A|B|Build copy");

  // Half done after 84.375 s: as much again remains.
  a->SetShowEstimatedTime(true);
  // 84.375 s is exactly 1/1024 of a day and the 5400 s below exactly 1/16, so neither value picks
  // up a binary rounding error before it is formatted.
  Clock.AdvanceUs(84'375'000);
  EXPECT_EQ(a->GetCaption(), "A");  // still at the minimum: no estimate
  a->SetProgress(1);
  EXPECT_EQ(a->GetCaption(), "A (verbleibende Zeit: 00:01:24)");

  Clock.SetMs(5400'000);  // 1.5 hours
  EXPECT_EQ(a->GetCaption(), "A (verbleibende Zeit: 01:30:00)");
}

TEST_F(ProgressTest, RemainingTimes) {
  // -1 means that no estimate is possible, either because there are no levels or because nothing
  // has been done yet.
  EXPECT_EQ(P->GetEstimatedTime(), -1);
  EXPECT_EQ(P->GetCombinedEstimatedTime(), -1);
  TSingleProgress* outer = Add({0, 4, 0});
  Clock.AdvanceMs(100'000);
  EXPECT_EQ(outer->GetEstimatedTime(), -1);
  EXPECT_EQ(P->GetCombinedEstimatedTime(), -1);  // nothing done yet

  outer->SetProgress(1);  // a quarter in 100 s: 300 s remain
  EXPECT_NEAR(P->GetEstimatedTime() * kDay, 300, 1e-6);
  EXPECT_NEAR(P->GetCombinedEstimatedTime() * kDay, 300, 1e-3);

  TSingleProgress* inner = Add({0, 2, 1});  // adds half a step: 0.375 done
  // The inner level is half way through one of four outer steps: 1/4 + 1/8 = 0.375. After 100 s
  // that leaves 100 * (1/0.375 - 1), about 166.7 s.
  EXPECT_NEAR(P->GetCombinedEstimatedTime() * kDay, 100 * (1 / 0.375 - 1), 1e-3);
  EXPECT_NEAR(P->GetEstimatedTime() * kDay, 300, 1e-6);  // the outermost level's own estimate

  Clock.AdvanceMs(50'000);
  // Restarts the time measurement of this level, so the 50 s before it no longer count: half done
  // in 10 s leaves 10 s.
  inner->SetProgressStartTime();
  Clock.AdvanceMs(10'000);
  EXPECT_NEAR(inner->GetEstimatedTime() * kDay, 10, 1e-6);
}

TEST_F(ProgressTest, ChangesFireOnlyWhenValuesChange) {
  std::vector<std::string> log;
  P->OnProgress = [&](TObject* sender, TSingleProgress* level) {
    EXPECT_EQ(sender, static_cast<TObject*>(P.get()));
    log.push_back("progress " + std::to_string(level->GetProgress()));
  };
  P->OnCaptionChanged = [&](TObject*, TSingleProgress* level) { log.push_back("caption " + level->RawCaption()); };
  P->OnMinMaxChanged = [&](TObject*, TSingleProgress* level) {
    log.push_back("range " + std::to_string(level->GetMin()) + ".." + std::to_string(level->GetMax()));
  };
  ISingleProgress* seen = nullptr;
  P->OnIntfProgress = [&](IProgress2* sender, ISingleProgress* level) {
    EXPECT_EQ(sender, static_cast<IProgress2*>(P.get()));
    seen = level;
  };
  TSingleProgress* level = Add({0, 10, 0});

  struct Step {
    const char* Name;
    std::function<void()> Act;
    std::vector<std::string> Expected;
  };
  // The steps build on each other, so their order is fixed. A caption passed along with a position
  // is reported through OnProgress alone, even if the position stays at 3. Next reports the
  // caption first and then the position, 4 + 2 = 6.
  const Step steps[] = {
      {"same position", [&] { level->SetProgress(0); }, {}},
      {"new position", [&] { level->SetProgress(3); }, {"progress 3"}},
      {"position and caption unchanged", [&] { level->SetProgress(3, ""); }, {}},
      {"new caption with the position", [&] { level->SetProgress(3, "x"); }, {"progress 3"}},
      {"position and caption", [&] { level->SetPositionAndCaption(4, "y"); }, {"progress 4"}},
      {"same caption", [&] { level->SetCaption("y"); }, {}},
      {"title", [&] { level->SetTitle("T"); }, {"caption y"}},
      {"next", [&] { level->Next("z", 2); }, {"caption z", "progress 6"}},
      {"ready", [&] { level->Ready(); }, {"progress 10"}},
      {"ready again", [&] { level->Ready(); }, {}},
      {"same minimum", [&] { level->SetMin(0); }, {}},
      {"maximum", [&] { level->SetMax(20); }, {"range 0..20"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    log.clear();
    s.Act();
    EXPECT_EQ(log, s.Expected);
  }
  EXPECT_EQ(seen, static_cast<ISingleProgress*>(level));
}

TEST_F(ProgressTest, DeletingLevels) {
  std::vector<std::string> log;
  P->OnProgressAdded = [&](TObject*, TSingleProgress*) { log.push_back("added"); };
  P->OnProgressDelete = [&](TObject*, TSingleProgress*) { log.push_back("delete"); };
  P->OnProgressDeleted = [&](TObject*) { log.push_back("deleted"); };
  P->OnProgress = [&](TObject*, TSingleProgress*) { log.push_back("progress"); };

  TSingleProgress* kept = AddCounted();
  TSingleProgress* freed = AddCounted();
  AddCounted();
  EXPECT_EQ(gLevelsAlive, 3);

  P->DeleteAndNilProgress(freed);
  EXPECT_EQ(freed, nullptr);
  EXPECT_EQ(gLevelsAlive, 2);

  P->DeleteProgress(kept, false);  // the caller owns it now; it no longer reports here
  EXPECT_EQ(gLevelsAlive, 2);
  kept->SetProgress(5);
  // No "progress" entry follows, although the detached level was moved to 5. Each deletion reports
  // twice, and only the first event passes the level.
  EXPECT_EQ(log, (std::vector<std::string>{"added", "added", "added", "delete", "deleted", "delete", "deleted"}));
  kept->Free();
  EXPECT_EQ(gLevelsAlive, 1);

  P->DeleteAllProgresses(true);
  EXPECT_EQ(gLevelsAlive, 0);
  AddCounted();
  P.Reset();  // the progress object frees its levels
  EXPECT_EQ(gLevelsAlive, 0);
}

TEST_F(ProgressTest, LevelsHeldByReferenceOutliveTheirProgressObject) {
  Ref<ISingleProgress> level(AddCounted());
  // Takes the level out of the list without destroying it, as the reference still counts.
  P->RemoveProgress(level.get());
  EXPECT_EQ(gLevelsAlive, 1);
  EXPECT_EQ(P->GetCombinedProgressInPercent(), 0.0f);
  level->SetProgress(3);  // reports to nobody
  level = nullptr;
  EXPECT_EQ(gLevelsAlive, 0);
}

TEST_F(ProgressTest, CancelRequestStaysUntilReset) {
  // Starts as true so that the check below fails if the handler never runs.
  bool cancelledInHandler = true;
  P->SetOnCancel([&](TObject*) { cancelledInHandler = P->GetCancelled(); });
  P->Cancel();
  EXPECT_FALSE(cancelledInHandler);  // the handler runs before the request is set
  EXPECT_TRUE(P->Canceled());
  // Neither deleting the levels nor adding new ones withdraws the request; only
  // SetCancelled(false) does.
  P->DeleteAllProgresses(true);
  Add({0, 1, 1});
  EXPECT_TRUE(P->Canceled());
  P->SetCancelled(false);
  EXPECT_FALSE(P->Canceled());
}

TEST(ProgressFactory, EveryRequestMakesANewCountedProgress) {
  UnitScope units{&InterfaceFactoryUnit, &ProgressUnit};
  Ref<IProgress> a = CreateInterfaceOf<IProgress>();
  Ref<IProgress> b = CreateInterfaceOf<IProgress>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(Query<IProgress1>(a));

  Ref<ISingleProgress> outer = a->AddProgress(0, 5, "Build", 42);
  EXPECT_EQ(outer->GetUserData(), 42);
  EXPECT_EQ(outer->GetTitle(), "Build");
  outer->SetProgress(2);
  Ref<ISingleProgress> inner = a->AddProgress(0, 120, "", 0);
  inner->SetProgress(30);
  EXPECT_FLOAT_EQ(a->GetCombinedProgressInPercent(), 0.45f);

  a->RemoveProgress(inner.get());
  EXPECT_FLOAT_EQ(a->GetCombinedProgressInPercent(), 0.4f);
  a = nullptr;  // the levels still referenced outlive the progress object
  EXPECT_EQ(inner->GetProgress(), 30);
  EXPECT_EQ(outer->GetProgress(), 2);
}

TEST_F(ProgressTest, ALevelStillReferencedIsFreedByItsLastReference) {
  Ref<ISingleProgress> level(AddCounted());
  AddCounted();
  // The level is still listed when its owner goes. The unreferenced one is freed at once, the
  // referenced one stays.
  P.Reset();
  EXPECT_EQ(gLevelsAlive, 1);
  level->Next("after", 1);  // reports to nobody
  level = nullptr;
  EXPECT_EQ(gLevelsAlive, 0);
}

TEST(ProgressMessages, PositionChangesRunPendingWorkAtMostOncePerDelay) {
  ManualClock clock{0};
  ScopedClock clockScope{clock};
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
  Owned<TProgress> p = NewOwned<TProgress>();
  p->SetProcessMessages(true);
  TSingleProgress* level = p->AddProgress(0, 100, "");
  int ran = 0;
  dispatcher->Post([&] { ++ran; });

  level->SetProgress(1);
  EXPECT_EQ(ran, 0);  // 500 ms have not passed since creation
  clock.AdvanceMs(501);
  level->SetProgress(2);
  EXPECT_EQ(ran, 1);
  dispatcher->Post([&] { ++ran; });
  // Exactly 500 ms after the last run is not enough; the delay must be exceeded, which the next
  // millisecond does.
  clock.AdvanceMs(500);
  level->SetProgress(3);
  EXPECT_EQ(ran, 1);
  clock.AdvanceMs(1);
  level->SetProgress(4);
  EXPECT_EQ(ran, 2);
}

TEST_F(ProgressTest, AWorkerDrivesLevelsWhileADisplayReadsThem) {
  // Atomic because the position changes come from the worker thread while the counter belongs to
  // this one.
  std::atomic<int> reports{0};
  P->OnProgress = [&](TObject*, TSingleProgress*) { ++reports; };
  std::atomic<bool> done{false};
  std::thread worker([&] {
    TSingleProgress* outer = P->AddProgress(0, 20, "Build");
    for (int step = 0; step < 20; ++step) {
      TSingleProgress* inner = P->AddProgress(0, 10, "");
      for (int file = 0; file < 10; ++file) inner->Next("file " + std::to_string(file), 1);
      // The finished inner level goes before the outer one advances; otherwise the same step would
      // be counted twice for a moment.
      P->DeleteProgress(inner, true);
      outer->Next("step " + std::to_string(step), 1);
    }
    P->DeleteAllProgresses(true);
    done = true;
  });
  int reads = 0;
  // The second condition forces at least one read even if the worker finishes before the loop
  // starts.
  while (!done || reads == 0) {
    const float f = P->GetCombinedProgressInPercent();
    EXPECT_GE(f, 0.0f);
    EXPECT_LE(f, 1.0f);
    (void)P->GetCombinedCaptions(" - ");
    (void)P->GetCombinedEstimatedTime();
    ++reads;
  }
  worker.join();
  // Each of the 20 steps reports 10 inner changes and one outer change, 220 in all; deleting
  // levels adds none.
  EXPECT_EQ(reports, 20 * 10 + 20);
  EXPECT_EQ(P->GetCombinedCaptions(" - "), "");
}

}  // namespace test_progress
