/*
 * Checks that a stop watch counts only while it runs, whether on the program clock or on a
 * player's show time. Each test moves time by hand, so the expected values are exact. The manual
 * clock is put in place before the watch is made, because a new watch starts counting at once.
 */
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "playerapi/StopWatch.h"
#include "FakePlayer.h"

using namespace qb;

TEST(StopWatchTest, StartStopContinueOnTheManualClock) {
  ManualClock clock(10000);
  ScopedClock scope(clock);
  TStopWatch w;
  w.Start(500);
  clock.AdvanceMs(200);
  EXPECT_EQ(w.Time(), 700);
  EXPECT_EQ(w.Stop(), 700);
  clock.AdvanceMs(5000);
  EXPECT_EQ(w.Time(), 700) << "a stopped watch stands";
  w.Continue();
  clock.AdvanceMs(100);
  // The 5000 ms spent stopped are left out: 700 + 100 = 800.
  EXPECT_EQ(w.Time(), 800);
}

TEST(StopWatchTest, SetTimeOnAStoppedWatchHoldsUntilContinued) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  TStopWatch w;  // starts at 0
  clock.AdvanceMs(40);
  EXPECT_EQ(w.Time(), 40);
  w.Stop();
  w.SetTime(3000);
  clock.AdvanceMs(250);
  EXPECT_EQ(w.Time(), 3000);
  EXPECT_TRUE(w.Stopped());
  w.Continue();
  clock.AdvanceMs(7);
  EXPECT_EQ(w.Time(), 3007);
  // Setting a running watch moves it and it runs on.
  w.SetTime(100);
  clock.AdvanceMs(1);
  EXPECT_EQ(w.Time(), 101);
}

TEST(StopWatchTest, ContinueOnARunningWatchKeepsItsTime) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  TStopWatch w;
  clock.AdvanceMs(300);
  w.Continue();
  EXPECT_EQ(w.Time(), 300);
  clock.AdvanceMs(10);
  EXPECT_EQ(w.Time(), 310);
}

TEST(StopWatchTest, PlayerWatchRunsOnTheShowTime) {
  ManualClock clock(0);
  ScopedClock scope(clock);
  Ref<test::TFakePlayer> player(New<test::TFakePlayer>());
  player->Time = 1000;
  // The watch takes the current show time 1000 as its zero, so 1250 reads as 250.
  TSlideShowPlayerStopWatch w(player.get());
  clock.AdvanceMs(999);  // the program clock does not count
  player->Time = 1250;
  EXPECT_EQ(w.Time(), 250);
  w.Stop();
  player->Time = 2000;
  EXPECT_EQ(w.Time(), 250);
  w.Continue();
  player->Time = 2010;
  // The jump to 2000 came while stopped, so only the last 10 ms are added to 250.
  EXPECT_EQ(w.Time(), 260);
}
