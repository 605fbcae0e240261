// Preparing picture-bearing objects: which stages are scheduled and in what order, scaling to
// the placement with border fill and cropping, never enlarging in memory, the effect chains and
// what a failing effect leaves, the transition's preparation, and the serialised picture loader.
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "PictureTestUtil.h"
#include "common/TempFolders.h"
#include "document/SlideShowProperties.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Graphics.h"

namespace qb::test {
namespace {

std::vector<int32_t> StageIDs(TPlayableSlideShowObject& O) {
  std::vector<int32_t> ids;
  TSlideShowObjectInitializationList* list = O.InitializationList();
  for (int32_t i = 0; list && i < list->Count(); ++i) ids.push_back(list->GetItem(i)->ID);
  return ids;
}

using StagesTest = PictureObjectTest;

TEST_F(StagesTest, StagesAreScheduledByLevelAndAllAtOnceStage8FollowsStage9) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(64, 48));
  auto o = ExtPicture();
  // Without a picture the scaling stages are not scheduled.
  o->BuildInitializationList(player.get(), -3);
  EXPECT_EQ(StageIDs(*o), (std::vector<int32_t>{19, 20, 21}));
  o->DeInit();

  o->Bitmap = CoordinatePicture(32, 24);
  AddEffect(FirstTree(*o));
  // Level by level the scaling before the effects runs first ...
  o->BuildInitializationList(player.get(), 8);
  EXPECT_EQ(StageIDs(*o), (std::vector<int32_t>{8}));
  o->BuildInitializationList(player.get(), 9);
  EXPECT_EQ(StageIDs(*o), (std::vector<int32_t>{9}));
  // ... while all at once it sorts (by its level 10) after the effects of level 9.
  o->BuildInitializationList(player.get(), -3);
  const std::vector<int32_t> all = StageIDs(*o);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all[0], 9);
  EXPECT_LT(std::find(all.begin(), all.end(), 9), std::find(all.begin(), all.end(), 8));
  // Stages 16 and 21 need the device: they run in the player's idle phase.
  TInitStageInfo info;
  for (int32_t id : {16, 21}) {
    info = {};
    EXPECT_TRUE(o->GetInitStageInfo(id, info)) << id;
    EXPECT_EQ(info.ID, id);
    EXPECT_EQ(info.Flags, InitStageFlagSet(isfIdleInit));
  }
  info = {};
  EXPECT_FALSE(o->GetInitStageInfo(10, info));
}

TEST_F(StagesTest, ScalingToThePlacementFillsTheBandsOrCropsOrLeavesThePictureAlone) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(600, 300));
  const TColor32 fill = 0xFF102030u;
  struct Case {
    const char* Name;
    TFillbackgroundMode Fill;
    TBitmapStretchMode Proportions;
    TPlacementMode Mode;
    TDoubleRect Placement;
    int32_t ExpectW, ExpectH;
    bool SameObject;
    // Expected pixels: (x, y) of the result and what it holds (a picture coordinate or the fill).
    struct Probe {
      int32_t X, Y;
      TColor32 Color;
    };
    std::vector<Probe> Probes;
  };
  const double l = 100.0 / 600, r = 500.0 / 600;
  const std::vector<Case> cases = {
      {"already placed, no fill", fbOff, smKeepRatio, pmCenter, {l, 0, r, 1}, 400, 300, true, {{0, 0, CoordinateColor(0, 0)}}},
      {"fill bands", fbOn, smKeepRatio, pmCenter, {l, 0, r, 1}, 600, 300, false,
       {{0, 0, fill}, {99, 299, fill}, {100, 0, CoordinateColor(0, 0)}, {499, 299, CoordinateColor(399, 299)},
        {500, 0, fill}, {599, 150, fill}}},
      {"crop top-left", fbOff, smCrop, pmTopLeft, {0, 0, 0.5, 1}, 300, 300, false,
       {{0, 0, CoordinateColor(0, 0)}, {299, 299, CoordinateColor(299, 299)}}},
      {"crop centre", fbOff, smCrop, pmCenter, {0, 0, 0.5, 1}, 300, 300, false,
       {{0, 0, CoordinateColor(50, 0)}, {299, 0, CoordinateColor(349, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto o = NewOwned<TBaseBitmapSlideShowObject>();
    o->SetFillBackgroundMode(c.Fill);
    o->SetFillColor(fill);
    o->SetKeepProportions(c.Proportions);
    o->SetPlacementMode(c.Mode);
    o->SetPlacement(c.Placement);
    o->Bitmap = CoordinatePicture(400, 300);
    const TBitmap32* before = o->Bitmap.get();
    ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
    ASSERT_TRUE(o->Bitmap);
    EXPECT_EQ(o->Bitmap.get() == before, c.SameObject);
    EXPECT_EQ(o->Bitmap->GetWidth(), c.ExpectW);
    EXPECT_EQ(o->Bitmap->GetHeight(), c.ExpectH);
    for (const auto& p : c.Probes) EXPECT_EQ(o->Bitmap->GetPixel(p.X, p.Y), p.Color) << p.X << "," << p.Y;
    if (c.Fill == fbOn) {
      EXPECT_EQ(o->GetPlayPlacement(), (TDoubleRect{0, 0, 1, 1}));
    }
    // The stage's time was measured under its name.
    EXPECT_NE(player->Benchmark.FindBenchmark("Scale"), nullptr);
  }
}

TEST_F(StagesTest, APartIsNotEnlargedInMemoryUnlessTheExactSizeIsWanted) {
  // A pan of constant size moving over a picture shown at twice its size.
  Ref<TPicturePlayer> player(New<TPicturePlayer>(800, 450));
  for (const TSlideShowQualityMode quality : {ssqmNonRealtime, ssqmBest}) {
    SCOPED_TRACE(int(quality));
    auto o = ExtPicture();
    o->SetFillBackgroundMode(fbOff);
    o->GetPanning()->Clear();
    AddKey(o->GetPanning(), 0, {0, 0, 0.5, 0.5});
    AddKey(o->GetPanning(), 1000, {0.5, 0.5, 1, 1});
    o->Bitmap = CoordinatePicture(800, 450);
    o->CreatePlayHelper();
    o->PlayHelper->QualityMode = quality;
    ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
    if (quality == ssqmNonRealtime) {
      EXPECT_EQ(o->Bitmap->GetWidth(), 800);
      EXPECT_FALSE(o->PlayHelper->ResizedCompletely);
    } else {
      // Real-time software playing wants the exact size.
      EXPECT_EQ(o->Bitmap->GetWidth(), 1600);
      EXPECT_EQ(o->Bitmap->GetHeight(), 900);
      EXPECT_TRUE(o->PlayHelper->ResizedCompletely);
    }
    EXPECT_TRUE(o->PlayHelper->PanPosChanging);
    EXPECT_FALSE(o->PlayHelper->PanSizeChanging);
  }
}

TEST_F(StagesTest, TheTargetSizeOfAMovingGrowingPictureIsItsLargestShownSizeAtAnyMillisecond) {
  // The size a picture is prepared at while it moves, grows and pans: the largest of the rounded
  // shown size and of the whole picture at the shown scale over every millisecond.
  const TRect frame{0, 0, 643, 361};
  for (const double grow : {0.75, 1.37}) {
    SCOPED_TRACE(grow);
    auto o = ExtPicture();
    o->SetDuration(1500);
    o->GetMoveable()->Clear();
    AddKey(o->GetMoveable(), 0, {0.1, 0.2, 0.1 + 0.3 * grow, 0.2 + 0.4 * grow}, 10);
    AddKey(o->GetMoveable(), 900, {0.25, 0.15, 0.25 + 0.5 * grow, 0.15 + 0.7 * grow}, 25);
    AddKey(o->GetMoveable(), 1500, {0.05, 0.1, 0.05 + 0.45 * grow, 0.1 + 0.55 * grow}, 0);
    o->GetPanning()->Clear();
    AddKey(o->GetPanning(), 0, {0, 0, 0.8, 0.7});
    AddKey(o->GetPanning(), 1500, {0.13, 0.21, 0.9, 0.95});
    const int32_t pw = 1237, ph = 911;
    int32_t w = INT32_MIN, h = INT32_MIN;
    for (int32_t t = 0; t <= 1500; ++t) {
      const TPictureDrawRects r = o->CalcRects(t, frame, true, true, true, pw, ph);
      const double dw = r.Dest.Right - r.Dest.Left, dh = r.Dest.Bottom - r.Dest.Top;
      const double sw = r.Source.Right - r.Source.Left, sh = r.Source.Bottom - r.Source.Top;
      w = std::max({w, RoundSaturated(dw), RoundSaturated(pw / sw * dw)});
      h = std::max({h, RoundSaturated(dh), RoundSaturated(ph / sh * dh)});
    }
    TRect p;
    int32_t width = 0, height = 0;
    o->CalcTargetSize(frame, pw, ph, p, width, height);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(p, (TRect{0, 0, pw, ph}));
  }
}

TEST_F(StagesTest, AFixedFilledPictureIsMergedWithItsBackgroundOnce) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(200, 100));
  auto o = ExtPicture();
  o->SetFillBackgroundMode(fbOn);
  o->SetFillColor(0xFF0000FFu);
  o->Bitmap = CoordinatePicture(100, 100);
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
  EXPECT_EQ(o->Bitmap->GetWidth(), 200);
  EXPECT_EQ(o->Bitmap->GetHeight(), 100);
  EXPECT_TRUE(o->PlayHelper->MergedWithBackground);
  EXPECT_EQ(o->PlayHelper->OriginalImageRect, (TRect{50, 0, 150, 100}));
  EXPECT_EQ(o->Bitmap->GetPixel(10, 50), 0xFF0000FFu);
  EXPECT_EQ(o->Bitmap->GetPixel(50, 0), CoordinateColor(0, 0));
  EXPECT_EQ(o->Bitmap->GetPixel(149, 99), CoordinateColor(99, 99));
  EXPECT_EQ(o->Bitmap->GetPixel(150, 50), 0xFF0000FFu);
}

TEST_F(StagesTest, EffectChainsRunOnTheirStagesAndAFailingEffectOnlyWarns) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(64, 48));
  struct Case {
    bool Second;
    bool Raise;
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(std::string(c.Second ? "second" : "first") + (c.Raise ? " raising" : ""));
    player->Errors->Reset();
    auto o = ExtPicture();
    TPaintOrRaiseFX* fx = AddEffect(c.Second ? SecondTree(*o) : FirstTree(*o));
    fx->Color = 0xFF123456u;
    fx->Raise = c.Raise;
    o->Bitmap = CoordinatePicture(32, 24);
    // The chain ran (it painted before it failed) and the object goes on with that picture.
    EXPECT_TRUE(o->Initialize(player->Paint.get(), player.get(), c.Second ? 11 : 9));
    ASSERT_TRUE(o->Bitmap);
    EXPECT_EQ(o->Bitmap->GetPixel(0, 0), 0xFF123456u);
    EXPECT_EQ(player->Errors->ErrorCount(etWarning), c.Raise ? 1 : 0);
    EXPECT_FALSE(player->Errors->HasCriticalErrors());
    if (c.Raise) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      ASSERT_TRUE(player->Errors->GetError(0, etWarning, text, code, data));
      EXPECT_EQ(text, "Effekt fehlgeschlagen");
      EXPECT_EQ(code, -1);
    }
    // Switched off, the chains are skipped.
    o->Bitmap = CoordinatePicture(32, 24);
    o->SetEffectsEnabled(false);
    EXPECT_FALSE(o->Bitmap);  // the switch drops the prepared picture
    o->Bitmap = CoordinatePicture(32, 24);
    EXPECT_TRUE(o->Initialize(player->Paint.get(), player.get(), c.Second ? 11 : 9));
    EXPECT_EQ(o->Bitmap->GetPixel(0, 0), CoordinateColor(0, 0));
  }
}

TEST_F(StagesTest, TransitionsSwitchedOffOrWithNothingToPickLeaveTheObjectWithoutTransition) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(64, 48));
  auto o = ExtPicture();
  o->Bitmap = CoordinatePicture(32, 24);
  TSlideShowProperties* settings = o->SlideShowSettings();
  settings->SetDeactivateTransitions(true);
  o->BuildInitializationList(player.get(), 20);
  EXPECT_TRUE(StageIDs(*o).empty());
  EXPECT_EQ(o->GetTransition(), nullptr);
  o->BuildInitializationList(player.get(), 21);
  EXPECT_TRUE(StageIDs(*o).empty());
  settings->SetDeactivateTransitions(false);

  // The random transition finds no registered transition to pick: the object plays without.
  auto p = ExtPicture();
  p->Bitmap = CoordinatePicture(32, 24);
  ASSERT_NE(p->GetTransition(), nullptr);
  p->BuildInitializationList(player.get(), 20);
  EXPECT_EQ(StageIDs(*p), (std::vector<int32_t>{20}));
  EXPECT_TRUE(p->Initialize(player->Paint.get(), player.get(), 20));
  EXPECT_EQ(p->GetTransition(), nullptr);
}

TEST_F(StagesTest, AWholePreparationEndsWithThePictureAtItsShownSizeAndDeInitStartsOver) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(300, 200));
  auto o = ExtPicture();
  o->SetFillBackgroundMode(fbOff);
  o->SetTransition(nullptr);
  o->Bitmap = CoordinatePicture(600, 600);
  EXPECT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
  EXPECT_TRUE(o->Initialized());
  ASSERT_TRUE(o->Bitmap);
  EXPECT_EQ(o->Bitmap->GetWidth(), 200);
  EXPECT_EQ(o->Bitmap->GetHeight(), 200);
  o->DeInit();
  EXPECT_FALSE(o->Bitmap);
  EXPECT_FALSE(o->PlayHelper);
  EXPECT_EQ(o->InitError, 0);
}

// A picture format of the test's own ("SLOW", width byte, height byte) whose decoder counts how
// many decodes run at the same moment and takes its time, so that overlapping loads would meet.
std::atomic<int32_t> gDecoding{0};
std::atomic<int32_t> gMostAtOnce{0};

class TSlowGraphic : public TGraphic {
  QB_CLASS(TSlowGraphic, TGraphic)
 public:
  void LoadFromStream(TStream& Stream) override {
    const int32_t now = ++gDecoding;
    int32_t most = gMostAtOnce.load();
    while (now > most && !gMostAtOnce.compare_exchange_weak(most, now)) {
    }
    for (int32_t i = 0; i < 20000; ++i) std::this_thread::yield();
    char b[6] = {};
    const bool ok = Stream.Read(b, 6) == 6 && std::string(b, 4) == "SLOW";
    --gDecoding;
    if (!ok) throw EReadError("no slow picture");
    FW = static_cast<uint8_t>(b[4]);
    FH = static_cast<uint8_t>(b[5]);
  }
  int32_t GetWidth() override { return FW; }
  int32_t GetHeight() override { return FH; }
  void AssignTo(IBitmap32* Dest) override {
    Dest->SetSize(FW, FH);
    Dest->Clear(0xFF00FF00u);
  }

 private:
  int32_t FW = 0, FH = 0;
};

class PictureLoadingTest : public ::testing::Test {
 protected:
  PictureLoadingTest() {
    TFileFormatList* formats = New<TFileFormatList>();
    formats->RegisterFileFormat(".slow", "", "Test", &TSlowGraphic::StaticClass());
    GetInterfaceFactory()->RegisterSingleton(IFileFormatList::IID, formats->AsIInterface(), HInstance());
    std::ofstream(FDir / "a.slow", std::ios::binary) << "SLOW" << char(7) << char(5);
    std::ofstream(FDir / "bad.slow", std::ios::binary) << "SLOX" << char(7) << char(5);
  }
  UnitScope FUnits{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit};
  TempDir FDir;
};

TEST_F(PictureLoadingTest, PictureFilesLoadOneAtATimeAndAFailedLoadIsRemembered) {
  gDecoding = 0;
  gMostAtOnce = 0;
  constexpr int32_t kThreads = 4, kLoads = 3;
  std::atomic<int32_t> loaded{0};
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < kThreads; ++i)
    threads.emplace_back([&] {
      auto o = NewOwned<TBaseBitmapSlideShowObject>();
      for (int32_t k = 0; k < kLoads; ++k) {
        Owned<TPicture> picture;
        if (o->LoadPicture(FDir / "a.slow", 0, 0, k == 1, nullptr, picture) && picture && picture->GetWidth() == 7)
          ++loaded;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(loaded.load(), kThreads * kLoads);
  EXPECT_EQ(gMostAtOnce.load(), 1);

  // A file that does not load, or is missing, leaves no picture and the error 2.
  for (const char* name : {"bad.slow", "missing.slow"}) {
    SCOPED_TRACE(name);
    auto o = NewOwned<TBaseBitmapSlideShowObject>();
    Owned<TPicture> picture;
    EXPECT_FALSE(o->LoadPicture(FDir / name, 0, 0, false, nullptr, picture));
    EXPECT_FALSE(picture);
    EXPECT_EQ(o->InitError, 2);
    // The error frame stands in for the picture, and DeInit forgets the error.
    o->DeInit();
    EXPECT_EQ(o->InitError, 0);
  }
}

}  // namespace
}  // namespace qb::test
