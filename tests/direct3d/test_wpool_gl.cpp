// The resource pool on a real OpenGL device (EGL surfaceless, Mesa llvmpipe): a tiled picture
// drawn 1:1, a pan/zoom frame and a BlendByMap frame, each compared with the software result of
// the same run. Tolerance: +-2 per colour channel (1:1 drawing must match exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "direct3d/PixelShader.h"
#include "direct3d/WFonts.h"
#include "platform/Fonts.h"
#include "direct3d/WPool.h"
#include "direct3d/BitmapBinding.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_wpool_gl {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

constexpr int32_t kW = 96, kH = 64;

TColor32 Px(IBitmap32* B, int32_t X, int32_t Y) { return B->GetBits()[size_t(Y) * size_t(B->GetWidth()) + size_t(X)]; }
void SetPx(IBitmap32* B, int32_t X, int32_t Y, TColor32 V) {
  B->GetBits()[size_t(Y) * size_t(B->GetWidth()) + size_t(X)] = V;
}

Ref<IBitmap32> Pattern(int32_t W, int32_t H) {
  Ref<IBitmap32> b(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      SetPx(b.get(), x, y, 0xFF000000u | uint32_t((x * 5) & 0xFF) << 16 | uint32_t((y * 7) & 0xFF) << 8 |
                            uint32_t((x * y) & 0xFF));
  return b;
}

// Largest difference of the red, green and blue channels.
int32_t MaxDiff(uint32_t A, uint32_t B) {
  int32_t d = 0;
  for (int32_t s : {0, 8, 16}) d = std::max(d, std::abs(int32_t((A >> s) & 0xFF) - int32_t((B >> s) & 0xFF)));
  return d;
}

class WPoolGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    DX->SleepProc = [](int32_t) {};
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), D3D_OK);
    DX->MaxTextureSizeLimit = 32;  // small pictures are tiled
    Pool = std::make_unique<TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
    Target = Pool->WRenderTargets().Add(kW, kH, D3DFMT_A8R8G8B8, false, false);
    ASSERT_NE(Target, nullptr);
    Sprite = Pool->WSprites().Add();
  }
  void TearDown() override {
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }

  // Clears the target to Background, draws SrcRect of T onto DstRect, reads the target back.
  std::vector<uint32_t> Draw(TWTexture* T, const TD3DFloatRect& Src, const TD3DFloatRect& Dst, uint32_t Background,
                             uint32_t Colour = 0xFFFFFFFF) {
    Target->Clear(Background);
    DX->PushAndSetRenderTarget(Target->Surface().get(), nullptr);
    TSpriteMatrix m;
    m.m11 = (Dst.Right - Dst.Left) / (Src.Right - Src.Left);
    m.m22 = (Dst.Bottom - Dst.Top) / (Src.Bottom - Src.Top);
    m.m41 = Dst.Left - m.m11 * Src.Left - 0.5f;
    m.m42 = Dst.Top - m.m22 * Src.Top - 0.5f;
    DX->PrepareSquareDraw();
    Sprite->DrawTransform(T, Src, Colour, m);
    DX->FlushSquareBuffer(T, nullptr);
    DX->SetAndPopRenderTarget();
    return ReadBack();
  }

  std::vector<uint32_t> ReadBack() {
    Ref<IGpuSurface> sys;
    EXPECT_EQ(DX->D3DDevice()->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
    EXPECT_EQ(DX->D3DDevice()->GetRenderTargetData(Target->Surface().get(), sys.get()), D3D_OK);
    D3DLOCKED_RECT l;
    EXPECT_EQ(sys->LockRect(l), D3D_OK);
    std::vector<uint32_t> px(size_t(kW) * kH);
    for (int32_t y = 0; y < kH; ++y)
      std::copy_n(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch), kW,
                  px.begin() + y * kW);
    sys->UnlockRect();
    return px;
  }

  ManualClock Clock{1000};
  ScopedClock ScopedTime{Clock};
  TOffscreenGpuWindow Win{kW, kH};
  std::unique_ptr<TW9DirectX> DX;
  std::unique_ptr<TWPool> Pool;
  TWRenderTarget* Target = nullptr;
  TWSprite* Sprite = nullptr;
};

TEST_F(WPoolGlTest, TiledPictureDrawnOneToOneEqualsItsBitmap) {
  Ref<IBitmap32> pic = Pattern(80, 48);
  TWTexture* t = Pool->WTextures().Add(pic.get(), "pic", false, D3DFMT_A8R8G8B8, 0, false, false);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->TileCount(), 6);  // 3 x 2 tiles of at most 32
  const auto px = Draw(t, {0, 0, 80, 48}, {8, 8, 88, 56}, 0xFF000000);
  int32_t worst = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool inside = x >= 8 && x < 88 && y >= 8 && y < 56;
      const uint32_t expected = inside ? Px(pic.get(), x - 8, y - 8) : 0xFF000000;
      worst = std::max(worst, MaxDiff(px[size_t(y * kW + x)], expected));
    }
  EXPECT_EQ(worst, 0);

  // Look at it once by hand: QB_SAVE_FRAMES=folder writes the frame as a bitmap file.
  if (const char* dir = std::getenv("QB_SAVE_FRAMES")) {
    Ref<IBitmap32> shot(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
    shot->SetSize(kW, kH);
    std::copy(px.begin(), px.end(), shot->GetBits());
    SaveScreenshotFile(std::string(dir) + "/tiled.bmp", *shot);
  }
}

TEST_F(WPoolGlTest, PanZoomFrameEqualsTheSoftwareFrame) {
  Ref<IBitmap32> pic = Pattern(80, 48);
  TWTexture* t = Pool->WTextures().Add(pic.get(), "pic", false, D3DFMT_A8R8G8B8, 0, false, false);
  // Twice the size of (10, 8)-(58, 40), panned across tile borders, point sampling.
  const auto px = Draw(t, {10, 8, 58, 40}, {0, 0, 96, 64}, 0xFF000000);
  Ref<IBitmap32> crop(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  crop->SetSize(48, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x) SetPx(crop.get(), x, y, Px(pic.get(), x + 10, y + 8));
  Ref<IBitmap32> soft(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  soft->SetSize(kW, kH);
  crop->DrawTo(soft.get(), TRect{0, 0, kW, kH});
  int32_t worst = 0;
  for (int32_t i = 0; i < kW * kH; ++i) worst = std::max(worst, MaxDiff(px[size_t(i)], soft->GetBits()[i]));
  EXPECT_LE(worst, 2);
}

TEST_F(WPoolGlTest, BlendByMapFrameEqualsTheScalarFormula) {
  Ref<IBitmap32> pic = Pattern(80, 48);
  // A map whose blue channel is not its green: the effect must read blue.
  Ref<IBitmap32> map(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  map->SetSize(80, 48);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 80; ++x) {
      const uint32_t b = uint32_t((x * 3 + y * 2) & 0xFF);
      SetPx(map.get(), x, y, 0xFF000000u | b << 16 | (255 - b) << 8 | b);
    }
  TWTexture* t = Pool->WTextures().Add(pic.get(), "pic", false, D3DFMT_A8R8G8B8, 0, false, false);
  TWTexture* m = Pool->WTextures().Add(map.get(), "map", false, D3DFMT_A8R8G8B8, 0, false, false);
  TBlendByMap fx(*Pool);
  ASSERT_TRUE(fx.Program());
  fx.PixelBlendDuration = 0.25f;
  fx.SetTime(0.5f);
  const uint32_t background = 0xFF204060;
  Target->Clear(background);
  DX->PushAndSetRenderTarget(Target->Surface().get(), nullptr);
  ASSERT_EQ(fx.Render(t, m, {0, 0, 80, 48}, {0, 0, 80, 48}), D3D_OK);
  DX->SetAndPopRenderTarget();
  const auto px = ReadBack();
  int32_t worst = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 80; ++x) {
      const double mm = double(Px(map.get(), x, y) & 0xFF) / 255.0;
      const double start = mm * (1.0 - 0.25);
      const double w = std::clamp(std::clamp(0.5 - start, 0.0, 1.0) / 0.25, 0.0, 1.0);
      uint32_t expected = 0xFF000000;
      for (int32_t s : {0, 8, 16}) {
        const double c = double((Px(pic.get(), x, y) >> s) & 0xFF) * w + double((background >> s) & 0xFF) * (1 - w);
        expected |= uint32_t(std::lround(c)) << s;
      }
      worst = std::max(worst, MaxDiff(px[size_t(y * kW + x)], expected));
    }
  EXPECT_LE(worst, 2);
  EXPECT_EQ(MaxDiff(px[size_t(50 * kW + 90)], background), 0);  // outside the drawn rectangle
}

TEST_F(WPoolGlTest, GlyphSheetTextLightsPixelsOnlyWhereItIsDrawn) {
  platform::UseOnlyFontFiles({platform::SystemFontsFolder() + "truetype/dejavu/DejaVuSans-Bold.ttf"});
  TWFont* f = Pool->WFonts().Add();
  f->Font = TWFontDesc{"DejaVu Sans", -13, true, false};
  DX->MaxTextureSizeLimit = 0;  // the sheet needs 256
  ASSERT_EQ(f->InitDeviceObjects(), D3D_OK);
  Target->Clear(0xFF000000);
  DX->PushAndSetRenderTarget(Target->Surface().get(), nullptr);
  ASSERT_EQ(f->DrawText(4, 4, 0xFFFFFF00, "Quill 42", 0), D3D_OK);
  DX->SetAndPopRenderTarget();
  const auto px = ReadBack();
  platform::UseSystemFonts();
  int32_t lit = 0, litOutside = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = px[size_t(y * kW + x)];
      if ((p & 0xFFFFFF) == 0) continue;
      EXPECT_EQ(p & 0xFF, 0u) << "yellow text has no blue";
      (y < 4 + 20 ? lit : litOutside) += 1;
    }
  EXPECT_GT(lit, 60);
  EXPECT_EQ(litOutside, 0);
  if (const char* dir = std::getenv("QB_SAVE_FRAMES")) {
    Ref<IBitmap32> shot(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
    shot->SetSize(kW, kH);
    std::copy(px.begin(), px.end(), shot->GetBits());
    SaveScreenshotFile(std::string(dir) + "/text.bmp", *shot);
  }
}

}  // namespace

TEST_F(WPoolGlTest, BoundBitmapDrawnAsSpriteEqualsItsPixels) {
  // A bitmap bound to its tiled texture draws a part of itself 1:1 into a render target.
  Ref<IBitmap32> pic = Pattern(80, 48);
  TBitmap32* bmp = AsTBitmap32(pic.get());
  ASSERT_NE(bmp, nullptr);
  TBitmapBinding& binding = TBitmapBinding::Of(*bmp);
  binding.SetTexture(Pool->WTextures().Add(pic.get(), "pic", false, D3DFMT_A8R8G8B8, 0, false, false));
  ASSERT_NE(binding.Texture(), nullptr);
  Target->Clear(0xFF000000);
  binding.DrawAsSprite(Target->Surface().get(), TRect{20, 10, 70, 40}, TRect{4, 6, 54, 36}, 255);
  const auto px = ReadBack();
  int32_t worst = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const bool inside = x >= 4 && x < 54 && y >= 6 && y < 36;
      const uint32_t expected = inside ? Px(pic.get(), x - 4 + 20, y - 6 + 10) : 0xFF000000;
      worst = std::max(worst, MaxDiff(px[size_t(y * kW + x)], expected));
    }
  EXPECT_EQ(worst, 0);
  binding.SetTexture(nullptr);
}

TEST_F(WPoolGlTest, LineRectangleDrawsItsOutlineOnePixelWide) {
  TWLine* line = Pool->WLines().Add();
  Target->Clear(0xFF000000u);
  DX->PushAndSetRenderTarget(Target->Surface().get(), nullptr);
  DrawLineRect(line, 10, 10, 40, 30, 0xFFFF0000u);
  DX->SetAndPopRenderTarget();
  const std::vector<uint32_t> px = ReadBack();
  auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
  // Each side is one pixel: on the edge red, beside it (inside and outside) black.
  for (int32_t y : {15, 20, 25}) {
    EXPECT_EQ(at(10, y), 0xFF0000u) << y;
    EXPECT_EQ(at(40, y), 0xFF0000u) << y;
    EXPECT_EQ(at(11, y), 0u) << y;
    EXPECT_EQ(at(9, y), 0u) << y;
    EXPECT_EQ(at(39, y), 0u) << y;
  }
  for (int32_t x : {15, 25, 35}) {
    EXPECT_EQ(at(x, 10), 0xFF0000u) << x;
    EXPECT_EQ(at(x, 30), 0xFF0000u) << x;
    EXPECT_EQ(at(x, 11), 0u) << x;
    EXPECT_EQ(at(x, 29), 0u) << x;
  }
  EXPECT_EQ(at(25, 20), 0u);
}

TEST_F(WPoolGlTest, BoundSurfaceDrawsStretchedIntoAnotherSurface) {
  Ref<IGpuSurface> s;
  ASSERT_EQ(DX->D3DDevice()->CreateRenderTarget(32, 32, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, false, s), D3D_OK);
  ASSERT_EQ(DX->D3DDevice()->ColorFill(s.get(), nullptr, 0xFFFF0000u), D3D_OK);
  const D3DRECT corner{0, 0, 8, 8};
  ASSERT_EQ(DX->D3DDevice()->ColorFill(s.get(), &corner, 0xFF00FF00u), D3D_OK);
  Owned<TBitmap32> bmp(New<TBitmap32>());
  TBitmapBinding& binding = TBitmapBinding::Of(*bmp);
  binding.SetSurface(s.get(), DX.get());
  Target->Clear(0xFF000000u);
  // The green corner onto (16, 16, 32, 32), twice its size.
  const TRect src{0, 0, 8, 8}, dst{16, 16, 32, 32};
  binding.DrawTo(Target->Surface().get(), &src, &dst, D3DTEXF_POINT);
  std::vector<uint32_t> px = ReadBack();
  auto at = [&](int32_t x, int32_t y) { return px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(16, 16), 0x00FF00u);
  EXPECT_EQ(at(31, 31), 0x00FF00u);
  EXPECT_EQ(at(15, 15), 0u);
  EXPECT_EQ(at(32, 32), 0u);
  // Without rectangles: the whole surface onto the whole target.
  binding.DrawTo(Target->Surface().get(), nullptr, nullptr, D3DTEXF_POINT);
  px = ReadBack();
  EXPECT_EQ(at(1, 1), 0x00FF00u);
  EXPECT_EQ(at(80, 50), 0xFF0000u);
  binding.SetSurface(nullptr, nullptr);
}

TEST_F(WPoolGlTest, QuadClearFillsTheTextureAndBothWritersReadItBack) {
  Ref<IBitmap32> pic = Pattern(24, 20);
  TWTexture* t = Pool->WTextures().Add(pic.get(), "pic", false, D3DFMT_A8R8G8B8, 0, false, false);
  ASSERT_NE(t, nullptr);
  const std::string dir = std::filesystem::temp_directory_path() / ("qb_quadclear_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Before: the picture's own pixels come back.
  ASSERT_TRUE(t->SurfaceToFile(dir + "/before.bmp", 0));
  Owned<TBitmap32> back(New<TBitmap32>());
  back->LoadFromFile(dir + "/before.bmp");
  ASSERT_EQ(back->GetWidth(), 24);
  ASSERT_EQ(back->GetHeight(), 20);
  EXPECT_EQ(back->GetPixel(5, 7), Px(pic.get(), 5, 7));
  t->QuadClear(0x80336699u);  // blending off: the colour lands as it is, alpha included
  EXPECT_EQ(Pool->WTextures().SearchName("ClearTexture"), nullptr);
  ASSERT_TRUE(t->SaveToFile(0, dir + "/level0.bmp"));
  back->LoadFromFile(dir + "/level0.bmp");
  for (auto [x, y] : {std::pair{0, 0}, {23, 19}, {12, 10}}) EXPECT_EQ(back->GetPixel(x, y), 0x80336699u) << x << "," << y;
  EXPECT_FALSE(t->SaveToFile(1, dir + "/level1.bmp"));  // no such level
  EXPECT_THROW(t->SurfaceToFile(dir + "/none.bmp", 5), std::exception);
  std::filesystem::remove_all(dir);
}

namespace {

// A 64 x 64 picture in the pool with its whole mip chain: level 0 red, levels 1 .. Upto green
// (0: every level above 0); null when the chain is too short for that.
TWTexture* RedPictureWithGreenLevels(TW9DirectX& DX, TWPool& Pool, Ref<IBitmap32>& Pic, int32_t Upto) {
  DX.MaxTextureSizeLimit = 64;
  DX.MipMapInfo.Use = true;
  Pic = Ref<IBitmap32>(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  Pic->SetSize(64, 64);
  TBitmap32* b = AsTBitmap32(Pic.get());
  b->Clear(0xFFFF0000u);
  b->InitMipMaps(-1, DX.MipMapInfo.ResamplerClassName, DX.MipMapInfo.KernelClassName);
  const int32_t last = Upto > 0 ? Upto : b->MipMapLevels();
  if (b->MipMapLevels() < std::max(last, Upto > 0 ? 2 : 3)) return nullptr;
  for (int32_t l = 1; l <= last; ++l) b->GetMipMapLevel(l)->Clear(0xFF00FF00u);
  return Pool.WTextures().Add(Pic.get(), "mip", false, D3DFMT_A8R8G8B8, -1, false, false);
}

}  // namespace

TEST_F(WPoolGlTest, ASmallerDrawSamplesTheBitmapsOwnMipLevel) {
  // Level 0 red, the bitmap's level 1 green: a half-size draw with mip sampling shows green
  // only when level 1 was uploaded from the bitmap (the device's own level would be red).
  Ref<IBitmap32> pic;
  TWTexture* t = RedPictureWithGreenLevels(*DX, *Pool, pic, 1);
  ASSERT_NE(t, nullptr);
  DX->SetMinSampler(D3DTEXF_POINT);
  DX->SetMagSampler(D3DTEXF_POINT);
  DX->SetMipSampler(D3DTEXF_POINT);
  std::vector<uint32_t> px = Draw(t, TD3DFloatRect{0, 0, 64, 64}, TD3DFloatRect{0, 0, 32, 32}, 0xFF000000u);
  EXPECT_EQ(px[size_t(16) * kW + 16] & 0xFFFFFFu, 0x00FF00u);
  // Drawn 1:1 it samples level 0.
  px = Draw(t, TD3DFloatRect{0, 0, 64, 64}, TD3DFloatRect{0, 0, 64, 64}, 0xFF000000u);
  EXPECT_EQ(px[size_t(16) * kW + 16] & 0xFFFFFFu, 0xFF0000u);
}

// A square batch draw goes without the mip filter only where the renderer samples level 0
// alone anyway. Level 0 red, every other level green, linear filtering, squares drawn around
// the edges of the linear mip filter (level of detail 0) and the point one (1/2), moved by the
// bias: where the rule says level 0, the pixels are level 0's; where it does not, the
// renderer's mip filter brings in green.
TEST_F(WPoolGlTest, TheMipFilterIsLeftOutOnlyWhereLevelZeroAloneIsSampled) {
  Ref<IBitmap32> pic;
  TWTexture* t = RedPictureWithGreenLevels(*DX, *Pool, pic, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->TileCount(), 1);
  DX->SetMinSampler(D3DTEXF_LINEAR);
  DX->SetMagSampler(D3DTEXF_LINEAR);
  struct Case {
    const char* Name;
    D3DTEXTUREFILTERTYPE Mip;
    float Bias, Src, Dst;  // a Src x Src part of the picture drawn Dst x Dst
    bool LevelZero;
  } cases[] = {
      {"linear, magnified", D3DTEXF_LINEAR, 0, 32, 48, true},
      {"linear, 1:1", D3DTEXF_LINEAR, 0, 64, 64, true},
      {"linear, a little smaller", D3DTEXF_LINEAR, 0, 64, 56, false},
      {"linear, a little smaller, bias -1/2", D3DTEXF_LINEAR, -0.5f, 64, 56, true},
      {"linear, magnified, bias 1", D3DTEXF_LINEAR, 1, 32, 48, false},
      {"point, 3/4 size (level of detail 0.42)", D3DTEXF_POINT, 0, 64, 48, true},
      {"point, 5/8 size (level of detail 0.68)", D3DTEXF_POINT, 0, 64, 40, false},
      {"point, 3/4 size, bias 1/4", D3DTEXF_POINT, 0.25f, 64, 48, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DX->SetMipSampler(c.Mip);
    DX->SetMipMapLodBias(c.Bias);
    // The rule on the square as the batch draws it (top-left, top-right, bottom-right, bottom-left).
    const float e = c.Src / 64;
    TTriVertex v[4];
    const float xy[4][2] = {{0, 0}, {c.Dst, 0}, {c.Dst, c.Dst}, {0, c.Dst}};
    const float uv[4][2] = {{0, 0}, {e, 0}, {e, e}, {0, e}};
    for (int32_t k = 0; k < 4; ++k) {
      v[k].x = xy[k][0] - 0.5f;
      v[k].y = xy[k][1] - 0.5f;
      v[k].U0 = uv[k][0];
      v[k].V0 = uv[k][1];
    }
    EXPECT_EQ(SquaresSampleLevelZeroOnly(v, 1, 64, 64, c.Mip, c.Bias), c.LevelZero);
    const auto px = Draw(t, TD3DFloatRect{0, 0, c.Src, c.Src}, TD3DFloatRect{0, 0, c.Dst, c.Dst}, 0xFF000000u);
    const uint32_t mid = px[size_t(c.Dst / 2) * kW + size_t(c.Dst / 2)] & 0xFFFFFFu;
    if (c.LevelZero)
      EXPECT_EQ(mid, 0xFF0000u);
    else
      EXPECT_GT((mid >> 8) & 0xFF, 0u) << std::hex << mid;
  }
  DX->SetMipMapLodBias(0);
}

// A clock that moves on by a millisecond at every reading: a time budget runs out after a known
// number of bands.
class SteppingClock final : public IClock {
 public:
  explicit SteppingClock(int64_t StartUs) : FNow(StartUs) {}
  int64_t NowMicroseconds() const noexcept override { return FNow.fetch_add(1000); }

 private:
  mutable std::atomic<int64_t> FNow;
};

// A picture prepared on another thread waits for the device's thread with empty tiles. Between
// frames it goes to the card a band of rows at a time within the time given; complete, it draws
// without being written again and shows its own pixels, at its own mip level too. A draw that
// comes before the last band writes the remaining bands.
TEST_F(WPoolGlTest, PicturesPreparedElsewhereGoToTheCardInBandsBetweenFrames) {
  DX->MaxTextureSizeLimit = 1024;
  struct Case {
    const char* Name;
    int32_t W, H;
    bool OwnLevels, DrawEarly;
  };
  const Case cases[] = {{"one tile, three bands", 512, 640, false, false},
                        {"two tiles with the bitmap's mip levels", 1100, 300, true, false},
                        {"drawn before its last band", 512, 640, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DX->MipMapInfo.Use = c.OwnLevels;
    Ref<IBitmap32> pic = Pattern(c.W, c.H);
    if (c.OwnLevels) {
      TBitmap32* b = AsTBitmap32(pic.get());
      b->InitMipMaps(-1, DX->MipMapInfo.ResamplerClassName, DX->MipMapInfo.KernelClassName);
      ASSERT_GT(b->MipMapLevels(), 1);
      b->GetMipMapLevel(1)->Clear(0xFF00FF00u);
    }
    TWTexture* t = nullptr;
    std::thread([&] { t = Pool->WTextures().Add(pic.get(), "far", false, D3DFMT_A8R8G8B8, -1, false, false); }).join();
    ASSERT_NE(t, nullptr);
    const auto onCard = [&] {
      int32_t n = 0;
      for (int32_t i = 0; i < t->TileCount(); ++i) n += t->TileInMemory(i) ? 1 : 0;
      return n;
    };
    ASSERT_EQ(onCard(), 0);
    SteppingClock stepping(Clock.NowMicroseconds());
    SetClock(&stepping);
    // Two and a half milliseconds: the clock is read before the tile and before each band, so
    // one band is written.
    // (Waiting for the textures the device makes on its loader thread.)
    Pool->WTextures().UploadAhead(2500, true);
    EXPECT_EQ(onCard(), 0);
    int32_t calls = 1;
    if (!c.DrawEarly)
      for (; onCard() < t->TileCount() && calls < 100; ++calls) Pool->WTextures().UploadAhead(2500, true);
    SetClock(&Clock);
    if (!c.DrawEarly) {
      EXPECT_EQ(onCard(), t->TileCount());
      EXPECT_GE(calls, 3);
    }
    const int32_t misses = DX->TexMisses;
    Draw(t, TD3DFloatRect{0, 0, 96, 64}, TD3DFloatRect{0, 0, 96, 64}, 0xFF000000u);
    EXPECT_EQ(DX->TexMisses - misses, c.DrawEarly ? 1 : 0);
    for (int32_t i = 0; i < t->TileCount(); ++i) {
      const TTextureTileRecord& tile = t->Tile(i);
      const int32_t w = int32_t(tile.Width), h = int32_t(tile.Height), left = int32_t(tile.Rect.Left);
      Ref<IGpuSurface> level = t->GetSurface(i, 0), sys;
      ASSERT_TRUE(level);
      ASSERT_EQ(DX->D3DDevice()->CreateOffscreenPlainSurface(uint32_t(w), uint32_t(h), D3DFMT_A8R8G8B8,
                                                             D3DPOOL_SYSTEMMEM, sys),
                D3D_OK);
      ASSERT_EQ(DX->D3DDevice()->GetRenderTargetData(level.get(), sys.get()), D3D_OK);
      D3DLOCKED_RECT l;
      ASSERT_EQ(sys->LockRect(l), D3D_OK);
      int32_t wrong = 0;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          wrong += static_cast<const uint32_t*>(l.pBits)[size_t(y) * size_t(w) + size_t(x)] != Px(pic.get(), left + x, y);
      EXPECT_EQ(wrong, 0) << "tile " << i;
    }
    if (c.OwnLevels) {
      DX->SetMinSampler(D3DTEXF_POINT);
      DX->SetMagSampler(D3DTEXF_POINT);
      DX->SetMipSampler(D3DTEXF_POINT);
      const auto px = Draw(t, TD3DFloatRect{0, 0, 192, 128}, TD3DFloatRect{0, 0, 96, 64}, 0xFF000000u);
      EXPECT_EQ(px[size_t(16) * kW + 16] & 0xFFFFFFu, 0x00FF00u);
    }
    Pool->WTextures().Rem(t);
  }
}

// The GL device makes textures on a loader thread: between frames a picture prepared elsewhere
// is left for a later call while its texture is made there (the drawing thread does not make
// it), and a call that waits for it (before a show's first frame) puts it on the card whole.
TEST_F(WPoolGlTest, APictureWaitsBetweenFramesWhileItsTextureIsMadeOnAnotherThread) {
  DX->MaxTextureSizeLimit = 1024;
  Ref<IBitmap32> pic = Pattern(300, 200);
  TWTexture* t = nullptr;
  std::thread([&] { t = Pool->WTextures().Add(pic.get(), "later", false, D3DFMT_A8R8G8B8, 0, false, false); }).join();
  ASSERT_NE(t, nullptr);
  Pool->WTextures().UploadAhead(1000000);
  EXPECT_FALSE(t->TileInMemory(0));
  Pool->WTextures().UploadAhead(1000000, true);
  ASSERT_TRUE(t->TileInMemory(0));
  const int32_t misses = DX->TexMisses;
  const auto px = Draw(t, TD3DFloatRect{100, 50, 196, 114}, TD3DFloatRect{0, 0, 96, 64}, 0xFF000000u);
  EXPECT_EQ(DX->TexMisses, misses);
  int32_t wrong = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) wrong += px[size_t(y) * kW + size_t(x)] != Px(pic.get(), 100 + x, 50 + y);
  EXPECT_EQ(wrong, 0);
  Pool->WTextures().Rem(t);
}

// With blending on, a square batch draw shows what blending gives whatever the pictures hold:
// an opaque picture at full alpha replaces what lies below (the batch may write it without
// blending), while a transparent pixel anywhere the draw reads, in level 0, in a band written
// ahead, in a mip level of the bitmap's own, or a draw below full alpha lets the background
// through.
TEST_F(WPoolGlTest, OpaquePicturesReplaceTheBackgroundAndTransparentOnesBlend) {
  enum class TWhere { Nowhere, Level0, LateBand, MipLevel1 };
  struct Case {
    const char* Name;
    TWhere Transparent;
    uint32_t Colour;
    int32_t W, H, TextureLimit;
    TRect Src;  // drawn 1:1 at the target's top-left (half size for the mip level)
  };
  // A 512 x 640 picture goes to the card in three bands of rows (the last from row 512 on).
  const Case cases[] = {
      {"opaque", TWhere::Nowhere, 0xFFFFFFFFu, 64, 64, 32, {0, 0, 64, 64}},
      {"one transparent pixel", TWhere::Level0, 0xFFFFFFFFu, 64, 64, 32, {0, 0, 64, 64}},
      {"one transparent pixel in the last band written ahead", TWhere::LateBand, 0xFFFFFFFFu, 512, 640, 1024,
       {0, 576, 96, 640}},
      {"one transparent pixel in the bitmap's level 1", TWhere::MipLevel1, 0xFFFFFFFFu, 64, 64, 64, {0, 0, 64, 64}},
      {"opaque at half alpha", TWhere::Nowhere, 0x80FFFFFFu, 64, 64, 32, {0, 0, 64, 64}}};
  constexpr uint32_t kBackground = 0xFF0000FFu;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool mip = c.Transparent == TWhere::MipLevel1;
    DX->MaxTextureSizeLimit = uint32_t(c.TextureLimit);
    DX->MipMapInfo.Use = mip;
    Ref<IBitmap32> pic = Pattern(c.W, c.H);
    if (c.Transparent == TWhere::Level0) SetPx(pic.get(), 40, 20, 0x00FF0000u);
    if (c.Transparent == TWhere::LateBand) SetPx(pic.get(), 20, 600, 0x00FF0000u);
    TBitmap32* level1 = nullptr;
    if (mip) {
      TBitmap32* b = AsTBitmap32(pic.get());
      b->InitMipMaps(-1, DX->MipMapInfo.ResamplerClassName, DX->MipMapInfo.KernelClassName);
      ASSERT_GT(b->MipMapLevels(), 1);
      level1 = b->GetMipMapLevel(1);
      level1->Clear(0xFF00FF00u);
      level1->GetBits()[size_t(16) * size_t(level1->GetWidth()) + 16] = 0x00FF0000u;
    }
    TWTexture* t = nullptr;
    if (c.Transparent == TWhere::LateBand) {
      // Prepared elsewhere, it goes to the card in bands between frames.
      std::thread([&] { t = Pool->WTextures().Add(pic.get(), "bands", false, D3DFMT_A8R8G8B8, -1, false, false); }).join();
      ASSERT_NE(t, nullptr);
      SteppingClock stepping(Clock.NowMicroseconds());
      SetClock(&stepping);
      for (int32_t i = 0; i < 100 && !t->TileInMemory(0); ++i) Pool->WTextures().UploadAhead(2500, true);
      SetClock(&Clock);
      ASSERT_TRUE(t->TileInMemory(0));
    } else {
      t = Pool->WTextures().Add(pic.get(), "pic", false, D3DFMT_A8R8G8B8, mip ? -1 : 0, false, false);
    }
    ASSERT_NE(t, nullptr);
    DX->SetAlphaBlend(true);
    DX->SetMinSampler(D3DTEXF_POINT);
    DX->SetMagSampler(D3DTEXF_POINT);
    DX->SetMipSampler(mip ? D3DTEXF_POINT : D3DTEXF_NONE);
    const int32_t w = mip ? c.Src.Width() / 2 : c.Src.Width(), h = mip ? c.Src.Height() / 2 : c.Src.Height();
    const auto px = Draw(t, TD3DFloatRect{float(c.Src.Left), float(c.Src.Top), float(c.Src.Right), float(c.Src.Bottom)},
                         TD3DFloatRect{0, 0, float(w), float(h)}, kBackground, c.Colour);
    const int32_t va = int32_t(c.Colour >> 24);
    int32_t worst = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t src = mip ? level1->GetBits()[size_t(y) * size_t(level1->GetWidth()) + size_t(x)]
                                 : Px(pic.get(), c.Src.Left + x, c.Src.Top + y);
        const int32_t a = int32_t(src >> 24) * va / 255;
        uint32_t expected = 0xFF000000u;
        for (int32_t s : {0, 8, 16}) {
          const int32_t f = int32_t((src >> s) & 0xFF), b = int32_t((kBackground >> s) & 0xFF);
          expected |= uint32_t((f * a + b * (255 - a) + 127) / 255) << s;
        }
        worst = std::max(worst, MaxDiff(px[size_t(y * kW + x)], expected));
      }
    EXPECT_LE(worst, 1);
    Pool->WTextures().Rem(t);
  }
}

}  // namespace test_wpool_gl
