// The GPU player window with a stand-in player: device set-up and sizes on the fake device, the
// command-line adapter, device loss and reset keeping the persistence texture, the closing
// warning after running out of video memory, and real frames on OpenGL (EGL surfaceless) with
// the border bars and the panel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "../transitions/PngFiles.h"
#include "bitmap/Blend.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/ParameterParser.h"
#include "core/Units.h"
#include "direct3d/BitmapBinding.h"
#include "media/formats/PictureDecoders.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/DXSlideShowPlayerWindow.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/DirManager.h"

namespace qb::test_dx_player_window {
namespace {

using namespace gpu;

// Draws one colour over the slideshow rectangle of the paint buffer's surface and records what
// the window asks.
struct StandInPlayer : IDXWindowPlayer {
  void SetDevice(d3d::TW9DirectX* AWDX, d3d::TWPool*) override { WDX = AWDX; }
  void SetBuffers(TBitmap32* Paint, TBitmap32*) override { PaintBuffer = Paint; }
  void SetWindowSize(int32_t W, int32_t H) override {
    Width = W;
    Height = H;
  }
  void SetSlideShowRect(const TRect& R) override { Rect = R; }
  void InitSlideShow() override { calls.push_back("init"); }
  void StartSlideShow() override { calls.push_back("start"); }
  void DeInitSlideShow() override { calls.push_back("deinit"); }
  int32_t RenderCurrentFrame() override {
    ++frames;
    d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*PaintBuffer);
    if (b && b->Surface() && WDX) {
      const D3DRECT r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
      WDX->D3DDevice()->ColorFill(b->Surface().get(), &r, Colour);
    }
    return 10;
  }
  void InitNextFrame() override { ++afterPresent; }
  void HandleDeviceLost() override {
    calls.push_back("lost");
    oldPaused = paused;
    paused = true;
  }
  void HandleDeviceRestore(const std::function<void()>& Restore) override {
    calls.push_back("restore");
    Restore();
    paused = oldPaused;
  }
  bool GetPaused() override { return paused; }
  void SetPaused(bool V) override { paused = V; }
  void JumpPrevious() override {}
  void JumpNext(bool, bool) override {}
  float SoundMasterVolume() override { return 1; }
  void SetSoundMasterVolume(float) override {}
  void SetMute(bool) override {}
  int32_t SoundListVolume() override { return 255; }
  void SetMasterVolume(int32_t) override {}
  void CopyMasterVolumeToSoundList() override {}
  TSlideShowEnd SlideShowEndAction() override { return sseQuit; }
  void BaseSlideShowEnded(bool) override {}
  bool IsPlayerQuit() override { return false; }

  d3d::TW9DirectX* WDX = nullptr;
  TBitmap32* PaintBuffer = nullptr;
  int32_t Width = 0, Height = 0;
  TRect Rect;
  TColor32 Colour = 0xFF3060A0;
  int32_t frames = 0, afterPresent = 0;
  bool paused = false, oldPaused = false;
  std::vector<std::string> calls;
};

class DXWindowTest : public ::testing::Test {
 protected:
  DXWindowTest() { GetAfterInitialization()->RunList(false); }
  ~DXWindowTest() override {
    d3d::SetGpuSystemCreator(nullptr);
    ResetDXPlayerSupport();
    SetProcessArguments({"qb_player_tests"});
  }
  void UseFake(uint32_t MaxTexture = 4096) {
    Sys = NewFakeGpuSystem();
    for (auto& a : Sys->Adapters) a.Caps.MaxTextureWidth = a.Caps.MaxTextureHeight = MaxTexture;
    d3d::SetGpuSystemCreator([this] { return Ref<IGpuSystem>(Sys.get()); });
    ResetDXPlayerSupport();
    IsDXPlayerSupported(nullptr);
  }
  std::unique_ptr<TfrmDXSlideShowPlayerWindow> Make(int32_t W, int32_t H, bool FullScreen = false) {
    auto w = std::make_unique<TfrmDXSlideShowPlayerWindow>(&Win, &Player);
    w->WDX().SleepProc = [](int32_t) {};
    w->Settings.Window.WindowWidth = W;
    w->Settings.Window.WindowHeight = H;
    w->Settings.Window.FullScreen = FullScreen;
    w->DesktopWidth = 1024;
    w->DesktopHeight = 768;
    return w;
  }
  // One pass of the device's render loop after time moved on.
  void Frame(TfrmDXSlideShowPlayerWindow& W) {
    Clock.AdvanceMs(16);
    W.WDX().Render3DEnvironment();
  }

  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit,     &BlendUnit,          &BitmapUnit,
                  &DirManagerUnit,       &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit,
                  &Bitmap32CacheUnit,    &FileFormatListUnit,      &PictureDecodersUnit};
  ManualClock Clock{1000};
  ScopedClock Scoped{Clock};
  TOffscreenGpuWindow Win{640, 480};
  Ref<TFakeGpuSystem> Sys;
  StandInPlayer Player;
};

TEST_F(DXWindowTest, WindowedSizesAreEvenAndWithinTheTextureLimit) {
  struct Case {
    int32_t w, h;
    uint32_t maxTexture;
    int32_t clientW, clientH;
  };
  const Case cases[] = {{801, 600, 4096, 802, 600}, {0, -3, 4096, 800, 600}, {3000, 900, 2048, 2048, 900}};
  for (const Case& c : cases) {
    UseFake(c.maxTexture);
    auto w = Make(c.w, c.h);
    w->InitWindow();
    w->FormActivate();
    EXPECT_EQ(Win.ClientWidth(), c.clientW) << c.w;
    EXPECT_EQ(Win.ClientHeight(), c.clientH) << c.w;
    EXPECT_EQ(Player.Width, c.clientW) << c.w;
    EXPECT_EQ(Player.Height, c.clientH) << c.w;
    EXPECT_EQ(w->WDX().BackBufferDesc().Width, uint32_t(c.clientW)) << c.w;
    // The stored settings keep their values.
    EXPECT_EQ(w->Settings.Window.WindowWidth, c.w);
    w.reset();
  }
}

TEST_F(DXWindowTest, AdapterComesFromTheCommandLine) {
  struct Case {
    const char* word;
    int32_t adapter;
  };
  const Case cases[] = {{"-a2", 2}, {"-A2", 0}, {"/a2", 0}, {"-a0", 0}, {"-a4", 0}, {"-a22", 0}};
  for (const Case& c : cases) {
    UseFake();
    SetProcessArguments({"/usr/bin/quillborne", c.word});
    auto w = Make(640, 480);
    w->InitWindow();
    w->FormActivate();
    EXPECT_EQ(w->UseAdapter(), c.adapter) << c.word;
  }
}

TEST_F(DXWindowTest, DeviceLossKeepsThePersistenceTextureAndThePauseState) {
  UseFake();
  auto w = Make(640, 480);
  w->Settings.RatioX = 0;  // the whole window
  w->InitWindow();
  w->FormActivate();
  Frame(*w);
  ASSERT_GT(Player.frames, 0);
  d3d::TWTexture* t = w->PersistenceTexture();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->Width(), 640);
  Ref<IGpuSurface> s = t->GetSurface(0, 0);
  ASSERT_TRUE(s);
  const D3DRECT part{10, 20, 110, 70};
  w->WDX().D3DDevice()->ColorFill(s.get(), &part, 0xFF112233);

  Player.paused = false;
  w->WDX().NotifyDeviceLost();
  Sys->Script->CooperativeLevel = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
  Frame(*w);  // still lost
  Frame(*w);  // reset
  Frame(*w);  // drawing again
  EXPECT_EQ(Player.calls, (std::vector<std::string>{"init", "start", "lost", "restore"}));
  EXPECT_TRUE(w->OffScreenValid());
  EXPECT_FALSE(Player.paused);  // the former pause state

  // The texture is a new one, with the old content.
  t = w->PersistenceTexture();
  ASSERT_NE(t, nullptr);
  s = t->GetSurface(0, 0);
  Ref<IGpuSurface> sys;
  ASSERT_EQ(w->WDX().D3DDevice()->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(w->WDX().D3DDevice()->GetRenderTargetData(s.get(), sys.get()), D3D_OK);
  D3DLOCKED_RECT l;
  ASSERT_EQ(sys->LockRect(l), D3D_OK);
  auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x];
  };
  EXPECT_EQ(at(10, 20), 0xFF112233u);
  EXPECT_EQ(at(109, 69), 0xFF112233u);
  EXPECT_EQ(at(110, 70), 0u);
  sys->UnlockRect();
}

TEST_F(DXWindowTest, RunningOutOfVideoMemoryEndsInTheClosingWarning) {
  UseFake();
  auto w = Make(640, 480);
  w->InitWindow();
  w->FormActivate();
  Frame(*w);
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  w->AddClosingWarnings(counter.get());
  EXPECT_FALSE(counter->HasWarnings());

  // A picture that finds no video memory, and nothing left to evict.
  Sys->Script->ResourceResults.assign(64, D3DERR_OUTOFVIDEOMEMORY);
  std::vector<uint32_t> pixels(64 * 64, 0xFFFFFFFF);
  d3d::TWTexture* t =
      w->WPool().WTextures().Add(pixels.data(), 64, 64, "picture", false, D3DFMT_A8R8G8B8, 0, false, false);
  if (t) w->WDX().TileToCard(*t, 0);
  Sys->Script->ResourceResults.clear();
  ASSERT_FALSE(w->WDX().ErrorList.empty());
  w->AddClosingWarnings(counter.get());
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  ASSERT_TRUE(counter->GetError(0, etWarning, text, code, data));
  EXPECT_EQ(code, -5);
  EXPECT_EQ(text.rfind("- Für das Abspielen der Show stand nicht genügend Videospeicher zur Verfügung.", 0), 0u);
  EXPECT_FALSE(counter->GetError(1, etWarning, text, code, data));  // the device's lines only with PlayerShowFrames
}

// Records what the window asks of its desktop toggle dialog.
struct FakeToggle : IDXDesktopToggle {
  bool Visible() override { return shown; }
  void Show() override {
    shown = true;
    ++shows;
  }
  void Hide() override { shown = false; }
  bool TakeToggleBack() override { return std::exchange(toggleBack, false); }
  void RestorePlayerWindow() override { ++restores; }
  bool shown = false, toggleBack = false;
  int32_t shows = 0, restores = 0;
};

TEST_F(DXWindowTest, AMinimisedFullScreenWindowPausesUntilTheToggleDialogIsConfirmed) {
  for (bool pausedBefore : {false, true}) {
    SCOPED_TRACE(pausedBefore);
    UseFake();
    Player = StandInPlayer{};
    auto w = Make(640, 480, true);
    FakeToggle toggle;
    w->DesktopToggle = &toggle;
    w->InitWindow();
    w->FormActivate();
    Frame(*w);
    Player.paused = pausedBefore;
    const int32_t presented = w->FramesPresented();
    w->SetMinimized(true);
    Frame(*w);
    Frame(*w);
    // Paused, the dialog shown once, the cursor visible, nothing presented.
    EXPECT_TRUE(Player.paused);
    EXPECT_EQ(toggle.shows, 1);
    EXPECT_TRUE(toggle.shown);
    EXPECT_FALSE(w->CursorHidden());
    EXPECT_EQ(w->FramesPresented(), presented);
    // Confirmed: the dialog goes, the window returns and the show goes on as before.
    toggle.toggleBack = true;
    Frame(*w);
    EXPECT_FALSE(toggle.shown);
    EXPECT_EQ(toggle.restores, 1);
    EXPECT_FALSE(w->Minimized());
    EXPECT_EQ(Player.paused, pausedBefore);
    Frame(*w);
    Frame(*w);
    EXPECT_GT(w->FramesPresented(), presented);
    EXPECT_EQ(toggle.shows, 1);
  }
}

TEST_F(DXWindowTest, FramesOnOpenGLShowTheShowBarsAndPanel) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  Win.Resize(640, 360);
  auto w = Make(640, 360);
  w->Settings.ShowNavigation = dsnAlways;  // a 4:3 show in a 16:9 window
  w->InitWindow();
  w->FormActivate();
  EXPECT_EQ(w->SlideShowRect(), (TRect{80, 0, 560, 360}));
  for (int i = 0; i < 5; ++i) Frame(*w);
  Clock.AdvanceMs(1000);  // the panel has faded in
  Frame(*w);
  EXPECT_EQ(Player.calls, (std::vector<std::string>{"init", "start"}));
  EXPECT_GE(Player.afterPresent, 5);
  Ref<IGpuSurface> sys;
  ASSERT_EQ(w->WDX().D3DDevice()->CreateOffscreenPlainSurface(640, 360, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(w->WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT l;
  ASSERT_EQ(sys->LockRect(l), D3D_OK);
  auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x] & 0xFFFFFF;
  };
  EXPECT_EQ(at(320, 100), 0x3060A0u);  // the show
  EXPECT_EQ(at(40, 100), 0u);          // the bars
  EXPECT_EQ(at(600, 100), 0u);
  EXPECT_NE(at(320, 330), 0x3060A0u);  // the panel over the show
  if (const char* png = std::getenv("QB_DX_FRAME_BMP")) {
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(640, 360);
    for (int32_t y = 0; y < 360; ++y)
      for (int32_t x = 0; x < 640; ++x) b->Bits()[y * 640 + x] = 0xFF000000u | at(x, y);
    b->SaveToFile(png);
  }
  sys->UnlockRect();
}

// The start logo is drawn centred, opaque; on a screen of two pixels per unit it keeps its size in
// the desktop's units (twice as many pixels), and so does the navigation panel, laid out in units.
// A logo whose picture was taken at the scaled screen's pixels already is drawn at them, not
// enlarged once more.
TEST_F(DXWindowTest, TheStartLogoIsDrawnCentredOnTheDeviceAtTheDesktopsScale) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  const struct {
    double Ratio;
    int32_t Width, Height;  // the logo's picture
    double PictureRatio;    // its pixels per unit
    int32_t Left, Top, Right, Bottom;  // the logo's pixels
  } cases[] = {
      // 101 x 51: left = ceil(219 / 2) = 110, top = floor(189 / 2) = 94, right = ceil(421 / 2) = 211,
      // bottom = floor(291 / 2) = 145.
      {1.0, 101, 51, 1.0, 110, 94, 211, 145},
      // 202 x 102: left = ceil(118 / 2) = 59, top = floor(138 / 2) = 69, right = 261, bottom = 171.
      {2.0, 101, 51, 1.0, 59, 69, 261, 171},
      {2.0, 202, 102, 2.0, 59, 69, 261, 171},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Ratio) + " " + std::to_string(c.PictureRatio));
    Win.PixelRatio = c.Ratio;
    Win.Resize(320, 240);
    auto w = Make(320, 240);
    w->InitWindow();
    w->FormActivate();
    const TNavigationPanel& panel = w->NavigationPanel();
    EXPECT_EQ(panel.PixelRatio, c.Ratio);
    EXPECT_EQ(panel.FTop + panel.FHeight, int32_t(240 / c.Ratio));  // the window's bottom in units
    EXPECT_EQ(panel.PaintBuffer()->GetHeight(), int32_t(panel.FHeight * c.Ratio));
    Owned<TBitmap32> logo(New<TBitmap32>());
    logo->SetSize(c.Width, c.Height);
    logo->Clear(0x00C08040);  // no alpha: shown opaque all the same
    w->LogoClone = logo.get();
    w->LogoClonePixelRatio = c.PictureRatio;
    ASSERT_TRUE(w->DrawLogoOnDevice());
    Ref<IGpuSurface> sys;
    ASSERT_EQ(w->WDX().D3DDevice()->CreateOffscreenPlainSurface(320, 240, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys),
              D3D_OK);
    ASSERT_EQ(w->WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
    D3DLOCKED_RECT l;
    ASSERT_EQ(sys->LockRect(l), D3D_OK);
    auto at = [&](int32_t x, int32_t y) {
      return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x] & 0xFFFFFF;
    };
    EXPECT_EQ(at(c.Left, c.Top), 0xC08040u);
    EXPECT_EQ(at(c.Right - 1, c.Bottom - 1), 0xC08040u);
    EXPECT_EQ(at(c.Left - 1, c.Top), 0u);
    EXPECT_EQ(at(c.Left, c.Top - 1), 0u);
    EXPECT_EQ(at(c.Right, c.Bottom - 1), 0u);
    EXPECT_EQ(at(c.Right - 1, c.Bottom), 0u);
    EXPECT_EQ(at(5, 5), 0u);
    sys->UnlockRect();
    w->LogoClone = nullptr;
  }
}

TEST_F(DXWindowTest, PlayerShowFramesDrawsTheStatisticsOverlay) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  Win.Resize(640, 360);
  auto w = Make(640, 360);
  w->Settings.RatioX = 0;  // the show covers the window
  w->Settings.ShowFrames = true;
  w->InitWindow();
  w->FormActivate();
  Frame(*w);
  const std::vector<std::string> rows = w->StatisticsRows();
  auto has = [&](const std::string& Row) { return std::find(rows.begin(), rows.end(), Row) != rows.end(); };
  EXPECT_TRUE(has("WDXActive: True"));
  EXPECT_TRUE(has("WindowWidth/Height: 640/360"));
  EXPECT_TRUE(has("SlideShowRect: (0, 0, 640, 360)"));
  EXPECT_TRUE(has("WaitCycles: 0ms"));
  EXPECT_TRUE(has("Texture Misses: n.a."));
  Ref<IGpuSurface> sys;
  ASSERT_EQ(w->WDX().D3DDevice()->CreateOffscreenPlainSurface(640, 360, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(w->WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT l;
  ASSERT_EQ(sys->LockRect(l), D3D_OK);
  auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x] & 0xFFFFFF;
  };
  // Text at the top left over the show; the right edge shows the show.
  int32_t text = 0;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 200; ++x) text += at(x, y) != 0x3060A0u;
  EXPECT_GT(text, 100);
  EXPECT_EQ(at(636, 200), 0x3060A0u);
  sys->UnlockRect();
  // Without the switch the frame shows only the show.
  w->Settings.ShowFrames = false;
  Frame(*w);
  ASSERT_EQ(w->WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  ASSERT_EQ(sys->LockRect(l), D3D_OK);
  EXPECT_EQ(at(10, 10), 0x3060A0u);
  sys->UnlockRect();
}

// The texture list's lines and the places of the list's rows, the previews and the zoom square.
TEST_F(DXWindowTest, StatisticsTextureLinesAndPreviewPlaces) {
  struct Line {
    int32_t index, w, h, levels;
    bool rt;
    int32_t ms, count;
    const char* name;
    const char* text;
  };
  const Line lines[] = {
      {0, 640, 360, 1, true, 0, 0, "PersistenceBufferTexture", "0: PersistenceBufferTexture(640,360),  (RT)0ms 0Times loaded"},
      {3, 2048, 1536, 12, false, 41, 2, "foto.jpg", "3: foto.jpg(2048,1536), Levels:12 41ms 2Times loaded"},
      {12, 1, 1, 0, false, 0, 1, "", "12: (1,1),  0ms 1Times loaded"},
  };
  for (const Line& l : lines)
    EXPECT_EQ(DXStatisticsTextureText(l.index, l.name, l.w, l.h, l.levels, l.rt, l.ms, l.count), l.text);
  // The list ends at the client's bottom, 24 pixels a row.
  EXPECT_EQ(DXStatisticsTextureRowTop(4, 5, 480), 456);
  EXPECT_EQ(DXStatisticsTextureRowTop(0, 5, 480), 360);
  EXPECT_EQ(DXStatisticsTextureRowTop(0, 25, 480), -120);
  struct Slots {
    int32_t w, h, count;
    std::vector<TRect> rects;
  };
  const Slots slots[] = {
      {640, 480, 4, {{470, 350, 630, 470}, {470, 220, 630, 340}, {470, 90, 630, 210}}},  // the fourth would start above
      {171, 131, 2, {{1, 1, 161, 121}}},
      {170, 480, 2, {}},  // too narrow
      {640, 130, 2, {}},  // too low
  };
  for (const Slots& c : slots) EXPECT_EQ(DXStatisticsPreviewRects(c.w, c.h, c.count), c.rects) << c.w << "x" << c.h;
  // The zoom square stays inside the back buffer.
  EXPECT_EQ(DXZoomSourceRect(TPoint{100, 100}, 32, 640, 480), (TRect{84, 84, 116, 116}));
  EXPECT_EQ(DXZoomSourceRect(TPoint{2, 479}, 32, 640, 480), (TRect{0, 448, 32, 480}));
  EXPECT_EQ(DXZoomSourceRect(TPoint{5, 5}, 128, 100, 50), (TRect{0, 0, 100, 50}));
  for (const auto& [size, delta, after] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{
           {32, 120, 33}, {32, -120, 31}, {2, -120, 2}, {128, 240, 128}, {32, 99, 32}, {32, -1000, 22}})
    EXPECT_EQ(DXZoomSizeAfterWheel(size, delta), after) << size << " " << delta;
}

// On OpenGL: the list names every texture of the pool with a thumbnail of the ones on the card,
// and the previews show the persistence texture and the zoom around the cursor.
TEST_F(DXWindowTest, StatisticsOverlayListsTexturesWithThumbnailsAndPreviews) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  Win.Resize(640, 480);
  auto w = Make(640, 480);
  w->Settings.RatioX = 0;
  w->Settings.ShowFrames = true;
  w->InitWindow();
  w->FormActivate();
  // A red picture of the show and a green persistence texture.
  std::vector<uint32_t> red(64 * 48, 0xFFFF0000u);
  d3d::TWTexture* picture = w->WPool().WTextures().Add(red.data(), 64, 48, "rot.png", false, D3DFMT_A8R8G8B8, 0, true, false);
  ASSERT_TRUE(picture);
  w->PersistenceTexture()->Clear(0xFF00C000u);
  Frame(*w);
  w->MouseMessage(TMouseMessage{mmMove, 300, 200, 0});
  Frame(*w);
  const std::vector<std::string> rows = w->StatisticsTextureRows();
  ASSERT_EQ(int32_t(rows.size()), w->WPool().WTextures().Count());
  int32_t pictureIndex = -1;
  for (int32_t i = 0; i < int32_t(rows.size()); ++i)
    if (w->WPool().WTextures().GetItem(i) == picture) pictureIndex = i;
  ASSERT_GE(pictureIndex, 0);
  EXPECT_EQ(rows[size_t(pictureIndex)].rfind(std::to_string(pictureIndex) + ": rot.png(64,48), ", 0), 0u)
      << rows[size_t(pictureIndex)];
  auto has = [&](const std::string& Start) {
    return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(Start) != std::string::npos; });
  };
  EXPECT_TRUE(has(": PersistenceBufferTexture(640,480),  (RT)"));
  EXPECT_TRUE(has(": TransitionTransferTexture(640,480),  (RT)"));
  EXPECT_TRUE(has(": ZoomTexture(32,32),  (RT)"));

  Ref<IGpuSurface> sys;
  ASSERT_EQ(w->WDX().D3DDevice()->CreateOffscreenPlainSurface(640, 480, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(w->WDX().D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  if (const char* keep = std::getenv("QB_STATISTICS_SHOT")) {
    TBitmap32 shot;
    shot.SetSize(640, 480);
    D3DLOCKED_RECT l;
    ASSERT_EQ(sys->LockRect(l), D3D_OK);
    for (int32_t y = 0; y < 480; ++y)
      std::memcpy(shot.GetScanLine(y), static_cast<const uint8_t*>(l.pBits) + y * l.Pitch, 640 * 4);
    sys->UnlockRect();
    EXPECT_TRUE(test::WritePng(keep, shot));
  }
  D3DLOCKED_RECT l;
  ASSERT_EQ(sys->LockRect(l), D3D_OK);
  auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x] & 0xFFFFFF;
  };
  // The picture's thumbnail in its row at the bottom left; text beside it.
  const int32_t top = DXStatisticsTextureRowTop(pictureIndex, int32_t(rows.size()), 480);
  EXPECT_EQ(at(16, top + 12), 0xFF0000u);
  int32_t text = 0;
  for (int32_t x = 40; x < 200; ++x) text += at(x, top + 12) != 0x3060A0u;
  EXPECT_GT(text, 3);
  // The previews: the persistence texture (green) in the lowest frame, the zoom of the show
  // (around the cursor) in the third; below the labels.
  const std::vector<TRect> slots = DXStatisticsPreviewRects(640, 480, 3);
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(at(slots[0].Left + 80, slots[0].Top + 90), 0x00C000u);
  EXPECT_EQ(at(slots[2].Left + 80, slots[2].Top + 90), 0x3060A0u);
  // The grey frame around the lowest preview.
  EXPECT_NE(at(slots[0].Left - 1, slots[0].Top + 60), 0x3060A0u);
  sys->UnlockRect();
}

}  // namespace
}  // namespace qb::test_dx_player_window
