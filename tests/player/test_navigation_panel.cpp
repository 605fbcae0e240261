// The navigation panel: slider geometry, mouse input (capture, toggling, signed drags), volume
// changes, the three-part background, the paint buffer and drawing on an OpenGL device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/Blend.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "direct3d/WPool.h"
#include "media/formats/PictureDecoders.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/NavigationPanel.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/DirManager.h"

namespace qb {
namespace {

TMouseMessage Mouse(TMouseMessageKind Kind, int32_t X, int32_t Y) { return TMouseMessage{Kind, X, Y, 0}; }

// A panel at (100, 500), 400 x 80, with three buttons and a slider in a row, as an owner lays
// them out.
struct PanelFixture {
  PanelFixture() {
    p.SetBounds(100, 500, 400, 80);
    auto place = [](TNavigationBarElement& e, int32_t Left, int32_t Top, int32_t W, int32_t H) {
      e.FLeft = Left;
      e.FTop = Top;
      e.FWidth = W;
      e.FHeight = H;
      e.FVisible = true;
    };
    for (int32_t b = 0; b < nbNone; ++b) p.Button(TNavigationButton(b)).FVisible = false;
    place(p.PrevButton(), 10, 42, 32, 32);
    place(p.PlayButton(), 50, 42, 32, 32);
    place(p.VolumeButton(), 90, 42, 32, 32);
    p.VolumeButton().FToggleable = true;
    p.VolumeButton().FNormalImage = 4;
    p.VolumeButton().FToggledImage = 8;
    place(p.VolumeSlider(), 130, 49, 150, 25);
    p.VolumeSlider().FMaxPosition = 255;
    p.VolumeSlider().FPosition = 255;
    p.OnNavigationButtonPressed = [this](TNavigationButton b) { pressed.push_back(b); };
    p.OnVolumeChanged = [this](int32_t, int32_t, int32_t v) { volumes.push_back(v); };
    p.OnUnconsumedMessage = [this](const TMouseMessage&) { ++unconsumed; };
  }
  // Client coordinates of a panel point.
  int32_t X(int32_t PanelX) const { return 100 + PanelX; }
  int32_t Y(int32_t PanelY) const { return 500 + PanelY; }

  TNavigationPanel p;
  std::vector<TNavigationButton> pressed;
  std::vector<int32_t> volumes;
  int32_t unconsumed = 0;
};

TEST(NavigationPanel, SliderFillAndButtonFollowTheWedge) {
  struct Case {
    int32_t min, max, position, width;
    double fill;
    bool emptyButton;
  };
  const Case cases[] = {
      {0, 255, 255, 150, 1.0, false}, {0, 255, 0, 150, 0.0, false},  {0, 255, 51, 150, 0.2, false},
      {7, 7, 7, 150, 0.0, true},      // empty range: no division, no button
      {0, 255, 128, 0, 0.0, false},   // no width: no division
      {0, 255, 400, 150, 1.0, false},  // beyond the range: at most full
  };
  for (const Case& c : cases) {
    TVolumeSliderInfo s;
    s.FMinPosition = c.min;
    s.FMaxPosition = c.max;
    s.FPosition = c.position;
    s.FWidth = c.width;
    s.FHeight = 25;
    EXPECT_DOUBLE_EQ(s.Fill(), c.fill) << c.min << ".." << c.max << " @" << c.position << " w" << c.width;
    EXPECT_EQ(s.SliderButtonRect().IsEmpty(), c.emptyButton) << c.position;
  }

  // The button sits on the fill's right edge and grows with the volume, never below the minimum.
  TVolumeSliderInfo s;
  s.FLeft = 10;
  s.FTop = 5;
  s.FWidth = 150;
  s.FHeight = 25;
  s.FMaxPosition = 255;
  int32_t lastHeight = 0;
  for (int32_t pos : {0, 64, 128, 192, 255}) {
    s.FPosition = pos;
    const TRect r = s.SliderButtonRect();
    const int32_t fillRight = 10 + int32_t(150 * s.Fill());
    EXPECT_EQ(r.Width(), 11);
    EXPECT_EQ(r.Left, fillRight - 5) << pos;
    EXPECT_GE(r.Height(), 8) << pos;
    EXPECT_GE(r.Height(), lastHeight) << pos;
    EXPECT_LE(r.Bottom, 5 + 25 + r.Height() / 2 + 1) << pos;
    lastHeight = r.Height();
  }
  EXPECT_EQ(lastHeight, 25 + 4);  // full: the whole height plus the excess
}

TEST(NavigationPanel, ButtonsFireOnReleaseOfThePressedButton) {
  PanelFixture f;
  // Press on "previous", release far outside the panel: the pressed button fires.
  EXPECT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, f.X(20), f.Y(50))));
  EXPECT_EQ(f.p.PrevButton().FState, bsPressed);
  EXPECT_TRUE(f.p.Captured());
  EXPECT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftUp, 5, 5)));
  EXPECT_EQ(f.pressed, std::vector<TNavigationButton>{nbPrev});
  EXPECT_EQ(f.p.PrevButton().FState, bsNormal);
  EXPECT_FALSE(f.p.Captured());

  // A press on the panel's ground and a release on a button fires nothing.
  f.pressed.clear();
  EXPECT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, f.X(300), f.Y(10))));
  EXPECT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftUp, f.X(60), f.Y(50))));
  EXPECT_TRUE(f.pressed.empty());

  // A button that cannot be clicked keeps its state and fires nothing.
  f.p.PlayButton().FClickable = false;
  f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, f.X(60), f.Y(50)));
  EXPECT_EQ(f.p.PlayButton().FState, bsNormal);
  f.p.ProcessTargetControlMessages(Mouse(mmLeftUp, f.X(60), f.Y(50)));
  EXPECT_TRUE(f.pressed.empty());

  // Outside the panel: not consumed, handed on.
  EXPECT_FALSE(f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, 5, 5)));
  EXPECT_FALSE(f.p.ProcessTargetControlMessages(Mouse(mmMove, 5, 5)));
  EXPECT_EQ(f.unconsumed, 2);

  // A hidden panel still takes clicks inside its rectangle.
  f.p.Visible = false;
  EXPECT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, f.X(20), f.Y(50))));
  EXPECT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftUp, f.X(20), f.Y(50))));
  EXPECT_EQ(f.pressed, std::vector<TNavigationButton>{nbPrev});
}

TEST(NavigationPanel, ToggleableButtonChangesAtThePress) {
  PanelFixture f;
  TButtonInfo& v = f.p.VolumeButton();
  struct Step {
    TButtonState before, afterPress;
    int32_t image;
  };
  const Step steps[] = {{bsNormal, bsPressed, 8}, {bsPressed, bsNormal, 4}, {bsHot, bsPressed, 8}, {bsGrayed, bsNormal, 4}};
  for (const Step& s : steps) {
    v.FState = s.before;
    f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, f.X(100), f.Y(50)));
    EXPECT_EQ(v.FState, s.afterPress) << int(s.before);
    EXPECT_EQ(v.ImageIndex(), s.image) << int(s.before);
    // The release keeps a toggleable button's state.
    f.p.ProcessTargetControlMessages(Mouse(mmLeftUp, f.X(100), f.Y(50)));
    EXPECT_EQ(v.FState, s.afterPress) << int(s.before);
  }
  EXPECT_EQ(f.pressed.size(), 4u);
}

TEST(NavigationPanel, DraggingTheSliderReadsSignedCoordinates) {
  PanelFixture f;
  const TRect knob = f.p.VolumeSlider().SliderButtonRect();
  const int32_t kx = f.X((knob.Left + knob.Right) / 2), ky = f.Y((knob.Top + knob.Bottom) / 2);
  ASSERT_TRUE(f.p.ProcessTargetControlMessages(Mouse(mmLeftDown, kx, ky)));
  EXPECT_EQ(f.p.VolumeSlider().FSliderButtonState, bsPressed);
  // Left of and above the window: the volume goes to 0, not to the maximum.
  f.p.ProcessTargetControlMessages(Mouse(mmMove, -3, -7));
  EXPECT_EQ(f.p.VolumeSlider().FPosition, 0);
  // The middle of the track gives half the range, far right the maximum.
  f.p.ProcessTargetControlMessages(Mouse(mmMove, f.X(130 + 75), -40000));
  EXPECT_EQ(f.p.VolumeSlider().FPosition, 128);  // 127.5 rounds to even
  f.p.ProcessTargetControlMessages(Mouse(mmMove, 70000, ky));
  EXPECT_EQ(f.p.VolumeSlider().FPosition, 255);
  f.p.ProcessTargetControlMessages(Mouse(mmMove, 70001, ky));  // unchanged: no event
  f.p.ProcessTargetControlMessages(Mouse(mmLeftUp, 0, 0));
  EXPECT_EQ(f.volumes, (std::vector<int32_t>{0, 128, 255}));
  EXPECT_EQ(f.p.VolumeSlider().FSliderButtonState, bsNormal);
  // Without the press, moving over the track moves nothing.
  f.p.ProcessTargetControlMessages(Mouse(mmMove, f.X(140), ky));
  EXPECT_EQ(f.volumes.size(), 3u);

  // An empty range has no knob to grab.
  PanelFixture g;
  g.p.VolumeSlider().FMaxPosition = 0;
  g.p.VolumeSlider().FPosition = 0;
  g.p.ProcessTargetControlMessages(Mouse(mmLeftDown, g.X(280), g.Y(60)));
  g.p.ProcessTargetControlMessages(Mouse(mmMove, g.X(140), g.Y(60)));
  g.p.ProcessTargetControlMessages(Mouse(mmLeftUp, g.X(140), g.Y(60)));
  EXPECT_TRUE(g.volumes.empty());

  // The panel's scale divides the mouse position.
  PanelFixture h;
  h.p.Fsx = 2.0f;
  h.p.Fsy = 2.0f;
  EXPECT_TRUE(h.p.ProcessTargetControlMessages(Mouse(mmLeftDown, 2 * h.X(20), 2 * h.Y(50))));
  h.p.ProcessTargetControlMessages(Mouse(mmLeftUp, 0, 0));
  EXPECT_EQ(h.pressed, std::vector<TNavigationButton>{nbPrev});
}

TEST(NavigationPanel, SetVolumeFiresOnlyForANewPosition) {
  PanelFixture f;
  f.p.UpdatePaintBuffer();
  f.p.SetVolume(1.0f);  // already 255
  EXPECT_TRUE(f.volumes.empty());
  EXPECT_FALSE(f.p.IsChanged());
  f.p.SetVolume(0.5f);
  f.p.SetVolume(0.0f);
  EXPECT_EQ(f.volumes, (std::vector<int32_t>{128, 0}));
  EXPECT_TRUE(f.p.IsChanged());
}

TEST(NavigationPanel, BackgroundCapsKeepTheirAspect) {
  struct Case {
    int32_t w, h;
  };
  for (const Case c : {Case{480, 80}, Case{1200, 80}, Case{300, 40}}) {
    const TPanelBackgroundLayout l = PanelBackgroundLayout(640, 104, c.w, c.h);
    EXPECT_EQ(l.LeftDst.Left, 0);
    EXPECT_EQ(l.LeftDst.Height(), c.h);
    EXPECT_NEAR(double(l.LeftDst.Width()) / c.h, 70.0 / 104, 1.0 / c.h) << c.w;
    EXPECT_EQ(l.RightDst.Right, c.w);
    EXPECT_NEAR(double(l.RightDst.Width()) / c.h, 220.0 / 104, 1.0 / c.h) << c.w;
    EXPECT_EQ(l.MiddleDst.Left, l.LeftDst.Right);
    EXPECT_EQ(l.MiddleDst.Right, l.RightDst.Left);
    EXPECT_EQ(l.MiddleSrc, (TRect{70, 0, 420, 104}));
  }
}

class PanelPaintTest : public ::testing::Test {
 protected:
  PanelPaintTest() { GetAfterInitialization()->RunList(false); }
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit,     &BlendUnit,          &BitmapUnit,
                  &DirManagerUnit,       &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit,
                  &Bitmap32CacheUnit,    &FileFormatListUnit,      &PictureDecodersUnit};
};

TColor32 PixelOf(IBitmap32* B, int32_t X, int32_t Y) { return B->GetBits()[size_t(Y) * size_t(B->GetWidth()) + size_t(X)]; }

TEST_F(PanelPaintTest, ArtLoadsWithItsSizes) {
  struct Case {
    const char* name;
    int32_t w, h;
  };
  const Case cases[] = {{"NAVIGATIONPANEL", 640, 104}, {"VOLUMESLIDER", 640, 396}, {"VOLUMESLIDERBUTTON", 125, 396},
                        {"PREV", 32, 32},  {"PLAY", 32, 32},  {"NEXT", 32, 32},         {"PAUSE", 32, 32},
                        {"SPEAKER", 32, 32}, {"CATALOGGREEN", 32, 32}, {"ABORT", 32, 32}, {"INFOGREEN", 32, 32},
                        {"SPEAKERDISABLED", 32, 32}};
  for (const Case& c : cases) {
    Ref<IBitmap32> b = LoadPanelPicture(c.name);
    ASSERT_TRUE(b) << c.name;
    EXPECT_EQ(b->GetWidth(), c.w) << c.name;
    EXPECT_EQ(b->GetHeight(), c.h) << c.name;
    // The icons also come twice as fine for scaled screens.
    if (c.w != 32) continue;
    Ref<IBitmap32> fine = LoadPanelPicture(std::string(c.name) + "@2x");
    ASSERT_TRUE(fine) << c.name;
    EXPECT_EQ(fine->GetWidth(), 64) << c.name;
    EXPECT_EQ(fine->GetHeight(), 64) << c.name;
  }
  // The background's middle columns are all alike, so stretching them changes nothing.
  Ref<IBitmap32> bg = LoadPanelPicture("NAVIGATIONPANEL");
  for (int32_t y = 0; y < 104; y += 7)
    for (int32_t x = 70; x < 420; x += 13) ASSERT_EQ(PixelOf(bg.get(), x, y), PixelOf(bg.get(), 70, y)) << x << "," << y;
  EXPECT_EQ(AlphaComponent(PixelOf(bg.get(), 0, 0)), 0);     // rounded corner
  EXPECT_GT(AlphaComponent(PixelOf(bg.get(), 320, 52)), 150);  // the bar
  EXPECT_EQ(LoadPanelPicture("NOSUCHPICTURE"), nullptr);
}

TEST_F(PanelPaintTest, PaintBufferRedrawsOncePerChange) {
  PanelFixture f;
  f.p.Images = Ref<IInterface>(static_cast<IImageListSource*>(
      New<TResourceImageList>(std::vector<std::string>{"PREV", "PLAY", "NEXT", "PAUSE", "SPEAKER", "CATALOGGREEN",
                                                       "ABORT", "INFOGREEN", "SPEAKERDISABLED"})));
  f.p.PrevButton().FNormalImage = 0;
  f.p.PlayButton().FNormalImage = -1;  // no image
  int32_t bufferChanged = 0;
  f.p.OnBufferChanged = [&](TNavigationPanel&) { ++bufferChanged; };
  ASSERT_TRUE(f.p.UpdatePaintBuffer());
  EXPECT_FALSE(f.p.UpdatePaintBuffer());
  f.p.Changed();
  f.p.Changed();
  EXPECT_EQ(bufferChanged, 1);
  ASSERT_TRUE(f.p.UpdatePaintBuffer());

  IBitmap32* pb = f.p.PaintBuffer().get();
  ASSERT_EQ(pb->GetWidth(), 400);
  ASSERT_EQ(pb->GetHeight(), 80);
  // The icon is white; the place of the button without image shows the dark bar only.
  const TColor32 icon = PixelOf(pb, 10 + 14, 42 + 16), bare = PixelOf(pb, 50 + 16, 42 + 16);
  EXPECT_GT(RedComponent(icon), 200);
  EXPECT_LT(RedComponent(bare), 100);
  EXPECT_GT(AlphaComponent(bare), 150);
  // The filled track is brighter than the empty part would be.
  f.p.VolumeSlider().FPosition = 0;
  f.p.Changed();
  f.p.UpdatePaintBuffer();
  const TColor32 emptyTrack = PixelOf(pb, 130 + 140, 49 + 22);
  f.p.VolumeSlider().FPosition = 255;
  f.p.Changed();
  f.p.UpdatePaintBuffer();
  const TColor32 fullTrack = PixelOf(pb, 130 + 140, 49 + 22);
  EXPECT_GT(int32_t(GreenComponent(fullTrack)), int32_t(GreenComponent(emptyTrack)) + 40);
}

// The pixels of the square Size x Size at (X, Y) whose red lies strictly between the bar's and
// the white icon's: the soft edge of an icon, wider where a picture was stretched.
int32_t SoftEdgePixels(IBitmap32* B, int32_t X, int32_t Y, int32_t Size) {
  int32_t n = 0;
  for (int32_t y = Y; y < Y + Size; ++y)
    for (int32_t x = X; x < X + Size; ++x) {
      const uint32_t r = RedComponent(PixelOf(B, x, y));
      if (r > 80 && r < 200) ++n;
    }
  return n;
}

TEST_F(PanelPaintTest, AtTwoPixelsPerUnitThePanelKeepsItsSizeInUnitsDrawnFromTheFinerIcons) {
  const std::vector<std::string> names{"PREV", "PLAY", "NEXT", "PAUSE", "SPEAKER", "CATALOGGREEN",
                                       "ABORT", "INFOGREEN", "SPEAKERDISABLED"};
  auto paint = [&](PanelFixture& f, double Ratio, bool Fine) {
    f.p.Images = Ref<IInterface>(static_cast<IImageListSource*>(New<TResourceImageList>(names)));
    if (Fine) f.p.FineImages = Ref<IInterface>(static_cast<IImageListSource*>(New<TResourceImageList>(names, true)));
    f.p.PrevButton().FNormalImage = 0;
    f.p.PixelRatio = Ratio;
    f.p.SetBounds(100, 500, 400, 80);
    f.p.Fsx = f.p.Fsy = float(Ratio);  // as the owner sets them: units to the screen's pixels
    ASSERT_TRUE(f.p.UpdatePaintBuffer());
  };
  PanelFixture fine, stretched;
  paint(fine, 2.0, true);
  paint(stretched, 2.0, false);
  IBitmap32* pb = fine.p.PaintBuffer().get();
  ASSERT_EQ(pb->GetWidth(), 800);
  ASSERT_EQ(pb->GetHeight(), 160);
  // The icon at its place in units, twice as large; the button without image shows the bar.
  EXPECT_GT(RedComponent(PixelOf(pb, 2 * (10 + 14), 2 * (42 + 16))), 200);
  EXPECT_LT(RedComponent(PixelOf(pb, 2 * (50 + 16), 2 * (42 + 16))), 100);
  // Drawn from the finer icon its edges stay about a pixel wide; the plain icon stretched has
  // edges twice as wide.
  const int32_t fineEdges = SoftEdgePixels(pb, 20, 84, 64);
  const int32_t stretchedEdges = SoftEdgePixels(stretched.p.PaintBuffer().get(), 20, 84, 64);
  EXPECT_GT(fineEdges, 0);
  EXPECT_LT(fineEdges * 3, stretchedEdges * 2) << fineEdges << " vs " << stretchedEdges;
  // The mouse comes in the screen's pixels and hits the button at its place in units.
  EXPECT_TRUE(fine.p.ProcessTargetControlMessages(Mouse(mmLeftDown, 2 * fine.X(26), 2 * fine.Y(58))));
  EXPECT_TRUE(fine.p.ProcessTargetControlMessages(Mouse(mmLeftUp, 2 * fine.X(26), 2 * fine.Y(58))));
  EXPECT_EQ(fine.pressed, std::vector<TNavigationButton>{nbPrev});
  // At one pixel per unit the buffer is the panel's size, as before.
  PanelFixture plain;
  paint(plain, 1.0, true);
  EXPECT_EQ(plain.p.PaintBuffer()->GetWidth(), 400);
  EXPECT_EQ(plain.p.PaintBuffer()->GetHeight(), 80);
}

TEST_F(PanelPaintTest, DrawnOnTheDeviceAsATextureWithMasterAlpha) {
  ManualClock clock{1000};
  ScopedClock scopedClock{clock};
  gpu::TOffscreenGpuWindow win{640, 480};
  d3d::SetGpuSystemCreator([] { return gpu::NewGlGpuSystem(std::make_shared<gpu::TEglSurfacelessProvider>()); });
  auto dx = std::make_unique<d3d::TW9DirectX>(&win);
  dx->SleepProc = [](int32_t) {};
  dx->Loaded();
  if (dx->StartAll() != gpu::D3D_OK) GTEST_SKIP() << "no OpenGL 3.3 device on EGL surfaceless";
  {
    d3d::TWPool pool;
    pool.SetDX(dx.get());
    pool.SetActive(true);
    d3d::TWRenderTarget* target = pool.WRenderTargets().Add(640, 480, gpu::D3DFMT_A8R8G8B8, false, false);
    ASSERT_NE(target, nullptr);
    dx->SetAlphaBlend(true);

    PanelFixture f;
    f.p.SetBounds(100, 400, 400, 80);
    f.p.Visible = true;
    for (uint8_t alpha : {uint8_t(255), uint8_t(128)}) {
      f.p.MasterAlpha = alpha;
      target->Clear(0xFF000000);
      dx->PushAndSetRenderTarget(target->Surface().get(), nullptr);
      f.p.PaintDXAsTexture(&pool);
      dx->SetAndPopRenderTarget();
      Ref<gpu::IGpuSurface> sys;
      ASSERT_EQ(dx->D3DDevice()->CreateOffscreenPlainSurface(640, 480, gpu::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM, sys),
                gpu::D3D_OK);
      ASSERT_EQ(dx->D3DDevice()->GetRenderTargetData(target->Surface().get(), sys.get()), gpu::D3D_OK);
      gpu::D3DLOCKED_RECT l;
      ASSERT_EQ(sys->LockRect(l), gpu::D3D_OK);
      auto at = [&](int32_t x, int32_t y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x];
      };
      // Each sampled pixel is the paint buffer's pixel laid over black with alpha x master alpha.
      int32_t worst = 0;
      for (int32_t y = 0; y < 80; y += 5)
        for (int32_t x = 0; x < 400; x += 7) {
          const TColor32 s = PixelOf(f.p.PaintBuffer().get(), x, y);
          const int32_t a = AlphaComponent(s) * alpha / 255;
          for (int32_t shift : {0, 8, 16}) {
            const int32_t expected = int32_t((s >> shift) & 0xFF) * a / 255;
            worst = std::max(worst, std::abs(int32_t((at(100 + x, 400 + y) >> shift) & 0xFF) - expected));
          }
        }
      EXPECT_LE(worst, 3) << "master alpha " << int(alpha);
      EXPECT_EQ(at(10, 10) & 0xFFFFFF, 0u);  // outside the panel: untouched
      sys->UnlockRect();
    }
  }
  dx->StopAll();
  dx.reset();
  d3d::SetGpuSystemCreator(nullptr);
}

}  // namespace
}  // namespace qb
