// The real-time player: frame periods, how long each frame waits on the pacer, the per-frame
// clock samples (also read from other threads), and the fixed-step mode of the registry switch.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/Registry.h"
#include "player/PlayerSwitches.h"
#include "player/RealTimeSlideShowPlayer.h"
#include "streams/services/ApplicationInfo.h"
#include "ManualPacer.h"
#include "common/TempFolders.h"

namespace qb {
namespace {

// A real-time player whose frame calculation answers a set spare time.
class TPacedPlayer : public TRealTimeSlideShowPlayer {
  QB_CLASS(TPacedPlayer, TRealTimeSlideShowPlayer)
 public:
  TBitmap32* GetPaintBuffer() override { return nullptr; }
  TBitmap32* GetPersistenceBuffer() override { return nullptr; }
  void SetPausedState(bool Paused, bool Step) {
    FPaused = Paused;
    Playstep = Step;
  }
  int32_t NextSpare = 0;
  int32_t Calculations = 0;
  std::vector<int32_t> SeenTimes;
  // How long each calculation takes on the clock (ms, by calculation; none when not listed).
  std::vector<int32_t> CalculationMs;
  ManualClock* Clock = nullptr;

 protected:
  bool BaseCalculateFrame(int32_t& Spare) override {
    SeenTimes.push_back(GetSlideShowTime());
    if (Clock && Calculations < int32_t(CalculationMs.size())) Clock->AdvanceUs(int64_t{CalculationMs[Calculations]} * 1000);
    ++Calculations;
    Spare = NextSpare;
    return true;
  }
};

struct RealTimePlayer : testing::Test {
  ManualClock clock{1000};
  ScopedClock scopedClock{clock};
  TManualPacer pacer{&clock};
  Owned<TPacedPlayer> player{New<TPacedPlayer>()};
  void SetUp() override {
    ForgetPlayerSwitches();
    player->SetPacer(&pacer);
  }
  void TearDown() override { ForgetPlayerSwitches(); }
};

TEST_F(RealTimePlayer, FrameRateGivesThePeriodAndTheStillFrameMargin) {
  struct Case {
    float rate;
    int64_t period;
    int32_t periodMs, margin;
  };
  const Case cases[] = {{25, 400000, 40, 40}, {-1, -1, 0, 33}, {0, 0, 0, 33}, {30, 333333, 33, 33}, {60, 166667, 17, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    player->SetFrameRate(c.rate);
    EXPECT_EQ(player->TimePerFrame(), c.period);
    EXPECT_EQ(player->TimePerFrameMs(), c.periodMs);
    EXPECT_EQ(player->GetStillFrameMargin(), c.margin);
    EXPECT_EQ(player->GetFrameRate(), c.rate);
  }
  Ref<IRealTimeSlideShowPlayer> intf = Query<IRealTimeSlideShowPlayer>(player->AsIInterface());
  ASSERT_TRUE(intf);
  intf->SetFrameRate(25);
  EXPECT_EQ(player->TimePerFrame(), 400000);
}

TEST_F(RealTimePlayer, EachFrameWaitsAsItsModeSays) {
  struct Case {
    const char* name;
    float rate;
    int32_t spare;
    bool paused, step;
    int64_t wait;  // 100 ns; 0: no wait at all
  };
  const Case cases[] = {
      {"default rate never waits", -1, 500, false, false, 0},
      {"rate 0 waits the spare time", 0, 120, false, false, 1200000},
      {"rate 0 with nothing due", 0, -1, false, false, 0},
      {"rate 25 waits one period", 25, 500, false, false, 400000},
      {"paused waits 40 ms", -1, 0, true, false, 400000},
      {"paused at rate 0", 0, 120, true, false, 400000},
      {"single step follows the rate", 25, 0, true, true, 400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pacer.Waits.clear();
    player->SetFrameRate(c.rate);
    player->SetPausedState(c.paused, c.step);
    player->NextSpare = c.spare;
    const int64_t start = pacer.Now();
    int32_t spare = 0;
    EXPECT_TRUE(player->CalculateFrame(spare));
    if (c.wait == 0) {
      EXPECT_TRUE(pacer.Waits.empty());
      continue;
    }
    ASSERT_EQ(pacer.Waits.size(), 1u);
    // The deadline counts from the frame's start; the wait gives up after twice the time.
    EXPECT_EQ(pacer.Waits[0].Deadline - start, c.wait);
    EXPECT_EQ(pacer.Waits[0].MaxWaitMs, 2 * (c.wait / 10000));
  }
}

TEST_F(RealTimePlayer, AtRate25FramesFollowEvery40Ms) {
  player->SetFrameRate(25);
  player->StartSlideShowClock(0);
  for (int i = 0; i < 5; ++i) {
    int32_t spare = 0;
    player->CalculateFrame(spare);
  }
  // The manual pacer moves the clock to each deadline: the frames saw 0, 40, 80, ...
  EXPECT_EQ(player->SeenTimes, (std::vector<int32_t>{0, 40, 80, 120, 160}));
  EXPECT_EQ(player->GetSlideShowTime(), 160);  // the sample of the last frame
}

TEST_F(RealTimePlayer, LateFramesAreDroppedNotCaughtUpOrFrozen) {
  // A frame that takes longer than its period (a busy machine, a picture prepared while due):
  // the next frame shows the time the clock has reached, at once, instead of the frames that
  // were due meanwhile one after another (catching up) or the old time again (frozen).
  struct Case {
    const char* name;
    float rate;
    std::vector<int32_t> calculationMs;
    std::vector<int32_t> seen;
  } cases[] = {
      {"one late frame at 25 fps", 25, {0, 150, 0, 0}, {0, 40, 190, 230}},
      {"late frames in a row", 25, {130, 130, 10}, {0, 130, 260, 300}},
      {"free-running, every frame late", -1, {120, 120, 120}, {0, 120, 240, 360}},
      {"just late: no wait, no skip", 25, {40, 45, 0}, {0, 40, 85, 125}},
  };
  player->Clock = &clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player->SetFrameRate(c.rate);
    player->SeenTimes.clear();
    player->Calculations = 0;
    player->CalculationMs = c.calculationMs;
    player->StartSlideShowClock(0);
    for (std::size_t i = 0; i < c.seen.size(); ++i) {
      pacer.Waits.clear();
      int32_t spare = 0;
      player->CalculateFrame(spare);
      // A frame that ends late asks the pacer for no time: its deadline has passed.
      if (i < c.calculationMs.size() && c.rate > 0 && c.calculationMs[i] >= 40) {
        for (const auto& w : pacer.Waits) EXPECT_LE(w.Deadline, pacer.Now()) << i;
      }
    }
    EXPECT_EQ(player->SeenTimes, c.seen);
  }
}

TEST_F(RealTimePlayer, OneSamplePerFrameAndOtherThreadsReadTheLiveWatch) {
  player->StartSlideShowClock(500);
  player->StartMusicClock(100);
  EXPECT_EQ(player->GetSlideShowTime(), 500);
  clock.AdvanceMs(30);
  // Within the frame the show time stays; another thread sees the running watch.
  EXPECT_EQ(player->GetSlideShowTime(), 500);
  EXPECT_EQ(player->GetMusicClockTime(), 100);
  int32_t seen = 0, music = 0;
  std::thread([&] {
    seen = player->GetSlideShowTime();
    music = player->GetMusicClockTime();
  }).join();
  EXPECT_EQ(seen, 530);
  EXPECT_EQ(music, 130);
  EXPECT_EQ(player->GetSlideShowTime(), 500);  // the other thread stored nothing

  int32_t spare = 0;
  player->CalculateFrame(spare);  // resamples
  EXPECT_EQ(player->SeenTimes.back(), 530);
  player->SetSlideShowTime(2000);
  EXPECT_EQ(player->GetSlideShowTime(), 2000);
  player->StopSlideShowClock();
  clock.AdvanceMs(100);
  player->ContinueSlideShowClock();
  clock.AdvanceMs(10);
  // The stopped 100 ms do not count; continuing drops the sample, so the next read is live.
  EXPECT_EQ(player->GetSlideShowTime(), 2010);
  clock.AdvanceMs(5);
  EXPECT_EQ(player->GetSlideShowTime(), 2010);
}

TEST_F(RealTimePlayer, ClocksReadWhileTheFrameThreadResetsThem) {
  // Workers read the show time while the frame resets its samples: no torn or stored values.
  player->StartSlideShowClock(0);
  std::atomic<bool> stop{false};
  std::atomic<int32_t> bad{0};
  std::thread reader([&] {
    while (!stop) {
      const int32_t t = player->GetSlideShowTime();
      if (t < 0) ++bad;
      (void)player->GetMusicClockTime();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    int32_t spare = 0;
    clock.AdvanceMs(1);
    player->CalculateFrame(spare);
    player->SetSlideShowTime(i);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(RealTimePlayer, FixedStepAdvancesTheShowTimeWithoutWaiting) {
  UnitScope units{&InterfaceFactoryUnit, &platform::RegistryUnit, &ApplicationInfoUnit};
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    Ref<IApplicationInfo> info = TryCreateInterfaceOf<IApplicationInfo>();
    ASSERT_TRUE(info);
    ASSERT_TRUE(reg.OpenKey(info->RegPath(), true));
    reg.WriteInteger("PlayerTimeStep", 40);
  }
  ForgetPlayerSwitches();
  EXPECT_EQ(GetPlayerTimeStep(), 40);
  player->SetFrameRate(25);
  player->StartSlideShowClock(0);
  for (int i = 0; i < 3; ++i) {
    int32_t spare = 0;
    clock.AdvanceMs(500);  // real time does not matter
    EXPECT_TRUE(player->CalculateFrame(spare));
  }
  EXPECT_TRUE(pacer.Waits.empty());
  EXPECT_EQ(player->Calculations, 3);  // the objects are played at the forced time
  EXPECT_EQ(player->SeenTimes, (std::vector<int32_t>{40, 80, 120}));
  EXPECT_EQ(player->GetMusicClockTime(), 120);
  // Changing the registry now has no effect in this process.
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(TryCreateInterfaceOf<IApplicationInfo>()->RegPath(), true));
    reg.WriteInteger("PlayerTimeStep", 0);
  }
  EXPECT_EQ(GetPlayerTimeStep(), 40);
  // Paused, the step stops and the paused interval applies.
  player->SetPausedState(true, false);
  int32_t spare = 0;
  player->CalculateFrame(spare);
  EXPECT_EQ(player->ForcedTime(), 120);
  EXPECT_EQ(pacer.Waits.size(), 1u);
}

// A recording holds the fixed-step show at the time its hold file names: the time stops there
// (frames go on at the paused interval), the third frame at that time is reported in the
// ".reached" file, and a later time in the file lets the show go on.
TEST_F(RealTimePlayer, FixedStepStopsAtTheTimeOfTheHoldFile) {
  UnitScope units{&InterfaceFactoryUnit, &platform::RegistryUnit, &ApplicationInfoUnit};
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(TryCreateInterfaceOf<IApplicationInfo>()->RegPath(), true));
    reg.WriteInteger("PlayerTimeStep", 40);
  }
  ForgetPlayerSwitches();
  test::TempDir dir;
  const std::string hold = dir / "hold";
  test::EnvScope env{"QB_PLAYER_HOLD_FILE", hold.c_str()};
  auto reached = [&] {
    std::ifstream in(hold + ".reached");
    int32_t t = -1;
    return (in >> t) ? t : -1;
  };
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      int32_t spare = 0;
      player->CalculateFrame(spare);
    }
  };
  player->SetFrameRate(25);
  player->StartSlideShowClock(0);
  struct Case {
    const char* File;  // the hold file's text, nullptr: no file
    int Frames;
    std::vector<int32_t> Times;  // the times the frames were calculated at
    int32_t Reached;
    size_t Waits;  // waits on the pacer
  };
  const Case cases[] = {
      {nullptr, 2, {40, 80}, -1, 0},
      {"120\n", 4, {120, 120, 120, 120}, 120, 3},  // the first frame at 120 is no held one
      {"-1", 1, {160}, 120, 3},
      {"not a time", 1, {200}, 120, 3},
      {"250", 3, {240, 240, 240}, 240, 5},  // a time between two steps holds at the step before
      {"400", 4, {280, 320, 360, 400}, 240, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File ? c.File : "no file");
    if (c.File) std::ofstream(hold, std::ios::trunc) << c.File;
    player->SeenTimes.clear();
    frames(c.Frames);
    EXPECT_EQ(player->SeenTimes, c.Times);
    EXPECT_EQ(reached(), c.Reached);
    EXPECT_EQ(pacer.Waits.size(), c.Waits);
  }
}

}  // namespace
}  // namespace qb
