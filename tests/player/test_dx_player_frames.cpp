// A fixture show rendered by the GPU player (its window on EGL surfaceless, the presented frame
// read back) against the software frames of the same run (the single-frame player at the same
// show times): two pictures as large as the frame, one after the other (the first cut in, or
// fading in from black), within the tolerance the transitions' GPU frames are held to (at most 2
// per channel on 99 % of the pixels, mean below 1).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "bitmap/Blend.h"
#include "common/ChannelDiff.h"
#include "common/ClockedDXPlayer.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Fonts.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/DXSlideShowPlayer.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "playerapi/ThreadedInitialization.h"
#include "transitions/PictureTransitions.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/DirManager.h"

namespace qb::test_dx_player_frames {
namespace {

namespace fs = std::filesystem;
using namespace gpu;

constexpr int32_t kW = 160, kH = 120;

using test::ChannelDiff;

class DXPlayerFrames : public ::testing::Test {
 protected:
  DXPlayerFrames() { GetAfterInitialization()->RunList(true); }
  ~DXPlayerFrames() override {
    d3d::SetGpuSystemCreator(nullptr);
    ResetDXPlayerSupport();
  }

  // A picture of the frame's size: colour bars above, a smooth ramp below.
  std::string Picture(const std::string& Name, uint8_t Blue) {
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(kW, kH);
    static constexpr TColor32 bars[6] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000};
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        b->SetPixel(x, y, y < kH / 2 ? bars[x * 6 / kW] : Color32(uint8_t(x * 255 / (kW - 1)), uint8_t(y * 2), Blue, 255));
    const std::string file = Dir / Name;
    b->SaveToFile(file);
    return file;
  }

  // Two pictures of 1 s each; the first fades in over 400 ms when FirstFadesIn.
  TSlideShow* NewShow(bool FirstFadesIn) {
    auto* show = New<TSlideShow>();
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    auto* first = New<TExtPicSlideShowObject>();
    first->SetFilename(Picture("first.bmp", 40));
    first->SetDuration(1000);
    first->SetTransition(nullptr);
    if (FirstFadesIn) {
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(400);
      first->SetTransition(fade);
    }
    show->Objects()->Add(first);
    auto* second = New<TExtPicSlideShowObject>();
    second->SetFilename(Picture("second.bmp", 200));
    second->SetDuration(1000);
    second->SetTransition(nullptr);
    show->Objects()->Add(second);
    return show;
  }

  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit,         &BlendUnit,          &BitmapUnit,
                  &DirManagerUnit,       &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit,
                  &Bitmap32CacheUnit,    &FileFormatListUnit,  &PictureDecodersUnit, &DocumentUnit,
                  &PluginsUnit,          &ObjectPluginsUnit,   &BitmapFXUnit,       &PicSlideShowObjectUnit};
  test::TempDir Dir;
};

TEST_F(DXPlayerFrames, AFixtureShowMatchesTheSoftwareFramesOfTheSameRun) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  for (const bool firstFadesIn : {false, true}) {
  SCOPED_TRACE(firstFadesIn ? "the first picture fading in" : "the first picture cut in");
  // With the fade: its first frame, its middle, after it; then the second picture.
  const std::vector<int32_t> times = firstFadesIn ? std::vector<int32_t>{40, 200, 520, 1400}
                                                  : std::vector<int32_t>{400, 1400, 1800};

  // The software frames: the single-frame player at 25 frames per second.
  std::vector<Owned<TBitmap32>> soft;
  {
    Owned<TSlideShow> show(NewShow(firstFadesIn));
    Owned<TBitmap32SingleFrameSlideShowPlayer> player(New<TBitmap32SingleFrameSlideShowPlayer>());
    player->SetSize(kW, kH);
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    for (int32_t t : times) {
      while (player->GetSlideShowTime() < t) player->NextFrame();
      player->NextFrame();
      Owned<TBitmap32> frame(New<TBitmap32>());
      frame->Assign(player->GetPaintBuffer());
      soft.push_back(std::move(frame));
    }
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }

  // The GPU player in its window, 40 ms per frame.
  std::vector<Owned<TBitmap32>> card;
  {
    Owned<TSlideShow> show(NewShow(firstFadesIn));
    Owned<test::TClockedDXPlayer> player(New<test::TClockedDXPlayer>());
    player->SetSlideShow(show.get(), false);
    TOffscreenGpuWindow win{kW, kH};
    TfrmDXSlideShowPlayerWindow w(&win, player.get());
    w.WDX().SleepProc = [](int32_t) {};
    w.Settings.Window.FullScreen = false;
    w.Settings.Window.WindowWidth = kW;
    w.Settings.Window.WindowHeight = kH;
    w.Settings.ShowNavigation = dsnNone;
    w.InitWindow();
    w.FormActivate();
    int32_t now = 0;
    for (int32_t t : times) {
      for (; now <= t; now += 40) {
        clock.AdvanceMs(40);
        player->Now = now;
        ASSERT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
      }
      Ref<IGpuSurface> sys;
      ASSERT_EQ(w.WDX().D3DDevice()->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
      ASSERT_EQ(w.WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
      D3DLOCKED_RECT l;
      ASSERT_EQ(sys->LockRect(l), D3D_OK);
      Owned<TBitmap32> frame(New<TBitmap32>());
      frame->SetSize(kW, kH);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
          frame->SetPixel(x, y, reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x]);
      sys->UnlockRect();
      card.push_back(std::move(frame));
    }
    w.DeInit();
    player->SetSlideShow(nullptr, false);
  }

  ASSERT_EQ(card.size(), soft.size());
  for (size_t i = 0; i < card.size(); ++i) {
    SCOPED_TRACE(times[i]);
    int64_t within = 0, sum = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t d = ChannelDiff(card[i]->GetPixel(x, y), soft[i]->GetPixel(x, y));
        within += d <= 2;
        sum += d;
      }
    const double share = double(within) / (kW * kH), mean = double(sum) / (kW * kH);
    if (share < 0.99 || mean >= 1.0) {
      const fs::path dir = test::TestTempRoot() / "dx-player-frames";
      fs::create_directories(dir);
      const std::string tag = (firstFadesIn ? "fade-" : "cut-") + std::to_string(times[i]);
      card[i]->SaveToFile((dir / ("card-" + tag + ".png")).string());
      soft[i]->SaveToFile((dir / ("soft-" + tag + ".png")).string());
      ADD_FAILURE() << share * 100 << " % within 2, mean " << mean << "; frames in " << dir;
    }
  }
  // The show moved on: the frames differ (through the fade, then to the second picture).
  for (size_t i = 1; i < (firstFadesIn ? soft.size() : 2); ++i)
    EXPECT_NE(soft[i - 1]->GetPixel(kW / 2, kH * 3 / 4), soft[i]->GetPixel(kW / 2, kH * 3 / 4)) << times[i];
  }
}

}  // namespace
}  // namespace qb::test_dx_player_frames

namespace qb::test_dx_player_frames {
namespace {

// The box of the pixels of B (from Left on, Width wide) that differ from black, as
// (left, top, right, bottom); all -1 when there are none.
TRect InkBox(TBitmap32& B, int32_t Left, int32_t Width) {
  TRect r{-1, -1, -1, -1};
  for (int32_t y = 0; y < B.GetHeight(); ++y)
    for (int32_t x = Left; x < Left + Width; ++x) {
      if ((B.GetPixel(x, y) & 0xFFFFFF) == 0) continue;
      const int32_t px = x - Left;
      if (r.Left < 0 || px < r.Left) r.Left = px;
      if (r.Top < 0 || y < r.Top) r.Top = y;
      r.Right = std::max(r.Right, px + 1);
      r.Bottom = std::max(r.Bottom, y + 1);
    }
  return r;
}

// A text over a black frame in a 4:3 show that the GPU window pillarboxes in a 16:9 window: the
// card draws it where the software player does, measured from the show's left edge.
TEST_F(DXPlayerFrames, ATextSitsWhereTheSoftwarePlayerPutsItInAPillarboxedFrame) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  UnitScope text{&TextSlideShowObjectUnit};
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  constexpr int32_t sw = 240, sh = 180, ww = 320, wh = 180, left = (ww - sw) / 2;
  for (const bool effect : {false, true}) {
  SCOPED_TRACE(effect ? "with the default blend-in" : "plain");
  const auto newShow = [effect] {
    auto* show = New<TSlideShow>();
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    auto* t = New<TTextSlideShowObject>();
    t->SetText("Willkommen");
    t->SetDuration(2000);
    t->SetPosition(tpMiddle);
    if (effect) t->CreateDefaultEffect();
    show->Objects()->Add(t);
    return show;
  };
  TRect soft;
  {
    Owned<TSlideShow> show(newShow());
    Owned<TBitmap32SingleFrameSlideShowPlayer> player(New<TBitmap32SingleFrameSlideShowPlayer>());
    player->SetSize(sw, sh);
    player->SetSlideShow(show.get(), false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    while (player->GetSlideShowTime() < 1500) player->NextFrame();
    player->NextFrame();
    soft = InkBox(*player->GetPaintBuffer(), 0, sw);
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
  TRect card;
  {
    Owned<TSlideShow> show(newShow());
    Owned<test::TClockedDXPlayer> player(New<test::TClockedDXPlayer>());
    player->SetSlideShow(show.get(), false);
    TOffscreenGpuWindow win{ww, wh};
    TfrmDXSlideShowPlayerWindow w(&win, player.get());
    w.WDX().SleepProc = [](int32_t) {};
    w.Settings.Window.FullScreen = false;
    w.Settings.Window.WindowWidth = ww;
    w.Settings.Window.WindowHeight = wh;
    w.Settings.RatioX = 4;
    w.Settings.RatioY = 3;
    w.Settings.ShowNavigation = dsnNone;
    w.InitWindow();
    w.FormActivate();
    for (int32_t now = 0; now <= 1520; now += 40) {
      clock.AdvanceMs(40);
      player->Now = now;
      ASSERT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
    }
    Ref<IGpuSurface> sys;
    ASSERT_EQ(w.WDX().D3DDevice()->CreateOffscreenPlainSurface(ww, wh, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
    ASSERT_EQ(w.WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
    D3DLOCKED_RECT l;
    ASSERT_EQ(sys->LockRect(l), D3D_OK);
    Owned<TBitmap32> frame(New<TBitmap32>());
    frame->SetSize(ww, wh);
    for (int32_t y = 0; y < wh; ++y)
      for (int32_t x = 0; x < ww; ++x)
        frame->SetPixel(x, y, reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x]);
    sys->UnlockRect();
    // Nothing beside the show.
    EXPECT_EQ(InkBox(*frame, 0, left).Left, -1);
    EXPECT_EQ(InkBox(*frame, left + sw, ww - left - sw).Left, -1);
    card = InkBox(*frame, left, sw);
    w.DeInit();
    player->SetSlideShow(nullptr, false);
  }
  ASSERT_GE(soft.Left, 0) << "the software player drew no text";
  ASSERT_GE(card.Left, 0) << "the card drew no text in the show";
  EXPECT_NEAR(card.Left, soft.Left, 1);
  EXPECT_NEAR(card.Right, soft.Right, 1);
  EXPECT_NEAR(card.Top, soft.Top, 1);
  EXPECT_NEAR(card.Bottom, soft.Bottom, 1);
  }
  platform::UseSystemFonts();
}

}  // namespace
}  // namespace qb::test_dx_player_frames

namespace qb::test_dx_player_frames {
namespace {

// The GPU player with its only preparation worker held by another job when the second picture
// becomes due: the frame prepares the picture itself (its texture made on the device's thread)
// and draws it, instead of waiting for a worker that may not get the processor.
TEST_F(DXPlayerFrames, ADuePictureIsDrawnWhileTheOnlyWorkerIsBusy) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  // A job that holds the worker until the test lets it go (or a hang guard runs out).
  class TBlocker : public Implements<TInterfacedObject, IInitializable> {
   public:
    Event* GetInitializedEvent() override { return &Done; }
    TInitResult InitializeThreaded(const TInitContext&) override {
      Started.SetEvent();
      ReleasedInTime = Release.WaitFor(20000);
      return irOK;
    }
    int32_t GetInitState() override { return State; }
    void SetInitState(int32_t Value) override { State = Value; }
    void WaitFor() override { Done.WaitFor(); }
    void SetIsDependencyGroupStart(bool) override {}
    bool GetIsDependencyGroupStart() override { return false; }
    int32_t GetDueTime() override { return 0; }
    std::string GetObjectCaption() override { return "blocker"; }
    std::string GetClassName() override { return "TBlocker"; }
    Event Started{true, false}, Release{true, false}, Done{true, false};
    std::atomic<int32_t> State{InitStateNone};
    std::atomic<bool> ReleasedInTime{false};
  };
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  Owned<TSlideShow> show(NewShow(false));
  Owned<test::TClockedDXPlayer> player(New<test::TClockedDXPlayer>());
  player->SetSlideShow(show.get(), false);
  // The second picture is queued for the worker 300 ms before it is due, behind the blocker.
  player->PlayerProperties()->StartWithoutPreloading = true;
  player->PlayerProperties()->PreloadTime = 0;
  player->PlayerProperties()->AsyncPreloadTime = 300;
  TOffscreenGpuWindow win{kW, kH};
  TfrmDXSlideShowPlayerWindow w(&win, player.get());
  w.WDX().SleepProc = [](int32_t) {};
  w.Settings.Window.FullScreen = false;
  w.Settings.Window.WindowWidth = kW;
  w.Settings.Window.WindowHeight = kH;
  w.Settings.ShowNavigation = dsnNone;
  w.InitWindow();
  w.FormActivate();
  Ref<TBlocker> blocker(New<TBlocker>());
  int32_t now = 0;
  for (; now <= 400; now += 40) {
    clock.AdvanceMs(40);
    player->Now = now;
    ASSERT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
  }
  player->Initialization()->Enqueue(blocker.get(), nullptr, player.get());
  ASSERT_TRUE(blocker->Started.WaitFor(20000));
  for (; now <= 1400; now += 40) {
    clock.AdvanceMs(40);
    player->Now = now;
    ASSERT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
  }
  Ref<IGpuSurface> sys;
  ASSERT_EQ(w.WDX().D3DDevice()->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(w.WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT l;
  ASSERT_EQ(sys->LockRect(l), D3D_OK);
  const auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x];
  };
  // The second picture's ramp (blue 200) below its bars, not the first one's (blue 40).
  const TColor32 ramp = at(kW / 2, kH * 3 / 4);
  sys->UnlockRect();
  EXPECT_LE(ChannelDiff(ramp & 0xFF, 200), 2) << std::hex << ramp;
  blocker->Release.SetEvent();
  player->Initialization()->WaitForIdle();
  EXPECT_TRUE(blocker->ReleasedInTime) << "the frame waited for the busy worker";
  w.DeInit();
  player->SetSlideShow(nullptr, false);
}

}  // namespace
}  // namespace qb::test_dx_player_frames
