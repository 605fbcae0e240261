// The bitmap's binding to a texture or surface over the scripted fake GPU: ownership of the
// bound texture, clearing, the render-target bracket and the texture-rectangle routines.
#include <gtest/gtest.h>

#include <filesystem>

#include "bitmap/Bitmap32.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/WPool.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "common/TempFolders.h"

namespace test_bitmap_binding {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

struct TestDX : TW9DirectX {
  using TW9DirectX::TW9DirectX;
  using TW9DirectX::FSquareVertex;
};

Ref<IBitmap32> Picture(int32_t W, int32_t H) {
  Ref<IBitmap32> b(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  b->SetSize(W, H);
  for (int32_t i = 0; i < W * H; ++i) b->GetBits()[i] = 0xFF000000u | uint32_t(i);
  return b;
}

class BitmapBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = NewFakeGpuSystem();
    Sys->Adapters[0].Caps.MaxTextureWidth = Sys->Adapters[0].Caps.MaxTextureHeight = 8192;
    SetGpuSystemCreator([this] { return Ref<IGpuSystem>(Sys.get()); });
    DX = std::make_unique<TestDX>(&Win);
    DX->SleepProc = [](int32_t) {};
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), D3D_OK);
    Pool = std::make_unique<TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
    DX->SetSquareBufferSize(64);
  }
  void TearDown() override {
    Bmp.Free();
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }
  TWTexture* AddTexture(int32_t W, int32_t H, bool RenderTarget = false) {
    // The pixel form: the texture owns its bitmap.
    Ref<IBitmap32> b = Picture(W, H);
    return Pool->WTextures().Add(b->GetBits(), W, H, "t", RenderTarget, D3DFMT_A8R8G8B8, 0, false, false);
  }
  int32_t Count(const std::string& Prefix) { return Sys->Script->Count(Prefix); }

  Ref<TFakeGpuSystem> Sys;
  TOffscreenGpuWindow Win{640, 480};
  std::unique_ptr<TestDX> DX;
  std::unique_ptr<TWPool> Pool;
  Owned<TBitmap32> Bmp{New<TBitmap32>()};
};

}  // namespace

TEST_F(BitmapBindingTest, BoundTextureIsOwnedReplacedAndFreedWithTheBitmap) {
  TWTextures& textures = Pool->WTextures();
  TWTexture* a = AddTexture(16, 16);
  TWTexture* b = AddTexture(16, 16);
  ASSERT_EQ(textures.Count(), 2);
  EXPECT_FALSE(Bmp->GetHasDXData());
  TBitmapBinding& binding = TBitmapBinding::Of(*Bmp);
  EXPECT_EQ(&TBitmapBinding::Of(*Bmp), &binding);
  EXPECT_EQ(binding.GetPool(), nullptr);
  binding.SetTexture(a);
  EXPECT_TRUE(Bmp->GetHasDXData());
  EXPECT_EQ(binding.GetPool(), Pool.get());
  // Binding the bound texture again keeps it bound and alive.
  binding.SetTexture(a);
  EXPECT_EQ(binding.Texture(), a);
  EXPECT_EQ(textures.IndexOf(a), 0);
  // Another texture: the old one is removed from its collection.
  binding.SetTexture(b);
  EXPECT_EQ(textures.IndexOf(a), -1);
  EXPECT_EQ(textures.Count(), 1);
  // The direct form leaves the old one to its owner.
  TWTexture* c = AddTexture(8, 8);
  binding.SetTextureDirect(c);
  EXPECT_EQ(textures.IndexOf(b), 0);
  binding.SetTextureDirect(nullptr);
  EXPECT_FALSE(Bmp->GetHasDXData());
  binding.SetTexture(b);
  // The bitmap's death removes the bound texture; the others stay.
  Bmp.Free();
  EXPECT_EQ(textures.IndexOf(b), -1);
  EXPECT_EQ(textures.IndexOf(c), 0);
}

TEST_F(BitmapBindingTest, ATextureOfItsOwnBitmapFormsNoCycleAndEitherMayGoFirst) {
  TWTextures& textures = Pool->WTextures();
  // A counted bitmap binds a texture made from itself: the texture does not hold the bitmap,
  // so dropping the last reference frees the bitmap, and with it the texture.
  {
    Ref<IBitmap32> own = Picture(16, 16);
    TBitmap32* b = AsTBitmap32(own.get());
    TWTexture* t = textures.Add(own.get(), "own", false, D3DFMT_A8R8G8B8, 0, false, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Bitmap(), own.get());
    TBitmapBinding::Of(*b).SetTexture(t);
    EXPECT_EQ(textures.Count(), 1);
  }
  EXPECT_EQ(textures.Count(), 0);
  // The pool goes first: the binding forgets its texture, and the bitmap dies later without
  // touching the freed texture (AddressSanitizer watches this).
  Ref<IBitmap32> late = Picture(8, 8);
  TWTexture* t = textures.Add(late.get(), "late", false, D3DFMT_A8R8G8B8, 0, false, false);
  TBitmapBinding& binding = TBitmapBinding::Of(*AsTBitmap32(late.get()));
  binding.SetTexture(t);
  Pool.reset();
  EXPECT_EQ(binding.Texture(), nullptr);
  EXPECT_FALSE(AsTBitmap32(late.get())->GetHasDXData());
  late = nullptr;
}

TEST_F(BitmapBindingTest, ClearFillsTheCardCopyUnlessTurnedOff) {
  Bmp->SetSize(16, 16);
  TBitmapBinding& binding = TBitmapBinding::Of(*Bmp);
  binding.SetTexture(AddTexture(16, 16));
  Sys->Script->Clear();
  Bmp->Clear(0xFF112233u);
  EXPECT_EQ(Count("ColorFill FF112233"), 1);
  EXPECT_EQ(Bmp->GetPixel(3, 3), 0xFF112233u);
  Bmp->SetClearTextureFlag(false);
  Bmp->Clear(0xFF445566u);
  EXPECT_EQ(Count("ColorFill"), 1);
  EXPECT_EQ(Bmp->GetPixel(3, 3), 0xFF445566u);
  // A bound surface is filled on its device.
  Ref<IGpuSurface> s;
  ASSERT_EQ(DX->D3DDevice()->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 0, 0, true, s), D3D_OK);
  binding.SetTexture(nullptr);
  binding.SetSurface(s.get(), DX.get());
  Bmp->SetClearTextureFlag(true);
  Bmp->Clear(0);
  EXPECT_EQ(Count("ColorFill"), 2);
}

TEST_F(BitmapBindingTest, RenderTargetBracketPushesTheBitmapViewport) {
  Bmp->SetSize(640, 480);
  TBitmapBinding& binding = TBitmapBinding::Of(*Bmp);
  binding.SetTexture(AddTexture(640, 480, true));
  const int32_t height = DX->RenderTargetStackHeight();
  binding.SetAsRenderTarget();
  EXPECT_EQ(DX->GlobalViewPort, (TD3DFloatRect{0, 0, 640, 480}));
  EXPECT_EQ(DX->RenderTargetStackHeight(), height + 1);
  binding.RestoreRenderTarget();
  EXPECT_EQ(DX->RenderTargetStackHeight(), height);
}

TEST_F(BitmapBindingTest, TextureRectanglesQueueSquaresWithScaledAlphaAndSkipEmptyParts) {
  TWTexture* t = AddTexture(64, 64);
  DX->PrepareSquareDraw();
  DrawTextureRect(t, TRect{10, 10, 10, 50}, TRect{0, 0, 40, 40}, 255, nullptr, nullptr, 0xFFFFFFFFu);
  const TFloatRect outside{100, 100, 200, 200};
  DrawTextureRect(t, TRect{0, 0, 64, 64}, TRect{0, 0, 64, 64}, 255, nullptr, &outside, 0xFFFFFFFFu);
  EXPECT_EQ(DX->SquareBufferUsage(), 0);
  DrawTextureRect(t, TRect{0, 0, 32, 32}, TRect{0, 0, 64, 64}, 128, nullptr, nullptr, 0xFFFFFFFFu);
  ASSERT_EQ(DX->SquareBufferUsage(), 1);
  EXPECT_EQ(DX->FSquareVertex[0].DColor, 0x80FFFFFFu);
  // Scaled by 2 with the half-pixel shift: the square spans -0.5 .. 63.5.
  EXPECT_FLOAT_EQ(DX->FSquareVertex[0].x, -0.5f);
  EXPECT_FLOAT_EQ(DX->FSquareVertex[3].x, 63.5f);
  Sys->Script->Clear();
  DX->FlushSquareBuffer(t, nullptr);
  EXPECT_EQ(Count("DrawQuads 1"), 1);
}

TEST_F(BitmapBindingTest, FloatRectangleWithAMatrixMapsThroughItsAffinePart) {
  TWTexture* t = AddTexture(32, 32);
  DX->PrepareSquareDraw();
  // Row vectors, the affine part in the upper-left 3 x 3: x' = -y + 100, y' = x + 10.
  const float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 100, 10, 1, 0, 0, 0, 0, 1};
  DrawTextureFloatRect(t, TFloatRect{0, 0, 32, 32}, TFloatRect{0, 0, 32, 32}, 255, m, nullptr, 0xFFFFFFFFu);
  ASSERT_EQ(DX->SquareBufferUsage(), 1);
  // Queued top-left, bottom-left, top-right, bottom-right, each with the half-pixel shift.
  const std::pair<float, float> want[4] = {{99.5f, 9.5f}, {67.5f, 9.5f}, {99.5f, 41.5f}, {67.5f, 41.5f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(DX->FSquareVertex[size_t(i)].x, want[i].first) << i;
    EXPECT_FLOAT_EQ(DX->FSquareVertex[size_t(i)].y, want[i].second) << i;
  }
  // The matrix composes after the source-to-destination scaling: half the source, twice as large.
  DX->PrepareSquareDraw();
  DrawTextureFloatRect(t, TFloatRect{0, 0, 16, 16}, TFloatRect{0, 0, 32, 32}, 255, m, nullptr, 0xFFFFFFFFu);
  EXPECT_FLOAT_EQ(DX->FSquareVertex[1].x, 100 - 32 - 0.5f);  // bottom-left: y = 16 scaled to 32
  EXPECT_FLOAT_EQ(DX->FSquareVertex[2].y, 10 + 32 - 0.5f);   // top-right: x = 16 scaled to 32
}

TEST_F(BitmapBindingTest, DrawRendersATextureIntoTheBitmapTexture) {
  Bmp->SetSize(32, 32);
  TBitmapBinding& binding = TBitmapBinding::Of(*Bmp);
  binding.SetTexture(AddTexture(32, 32, true));
  TWTexture* src = AddTexture(16, 16);
  const int32_t height = DX->RenderTargetStackHeight();
  Sys->Script->Clear();
  binding.Draw(src, 4, 4, 255);
  EXPECT_EQ(Count("SetRenderTarget"), 2);
  EXPECT_EQ(Count("DrawQuads 1"), 1);
  EXPECT_EQ(DX->RenderTargetStackHeight(), height);
}

TEST_F(BitmapBindingTest, SaveSurfaceNamesTheFileByWhatItHolds) {
  // Only bitmap files are written here: bmp and dib keep their names, every other format
  // (jpg, tga, png, dds, ppm and unknown numbers) is a bitmap named ".bmp".
  const std::pair<uint32_t, const char*> names[] = {{0, "bmp"}, {1, "bmp"}, {2, "bmp"}, {3, "bmp"},
                                                    {4, "bmp"}, {5, "bmp"}, {6, "dib"}, {7, "bmp"}};
  for (auto [format, ext] : names) EXPECT_EQ(SaveSurfaceExtension(D3DXIMAGE_FILEFORMAT(format)), ext) << format;

  qb::test::TempDir dir("binding");
  Ref<IGpuSurface> s;
  ASSERT_EQ(DX->D3DDevice()->CreateRenderTarget(8, 4, D3DFMT_A8R8G8B8, 0, 0, true, s), D3D_OK);
  ASSERT_EQ(DX->D3DDevice()->ColorFill(s.get(), nullptr, 0xFF204060u), D3D_OK);
  TBitmapBinding& binding = TBitmapBinding::Of(*Bmp);
  binding.SetSurface(s.get(), DX.get());
  for (uint32_t format : {1u, 6u, 7u}) {
    const std::string base = (dir.Path() / ("shot" + std::to_string(format))).string();
    binding.SaveSurface(DX.get(), D3DXIMAGE_FILEFORMAT(format), base);
    const std::string file = base + "." + SaveSurfaceExtension(D3DXIMAGE_FILEFORMAT(format));
    Owned<TBitmap32> back(New<TBitmap32>());
    ASSERT_NO_THROW(back->LoadFromFile(file)) << file;
    EXPECT_EQ(back->GetWidth(), 8);
    EXPECT_EQ(back->GetHeight(), 4);
    EXPECT_EQ(back->GetPixel(7, 3) & 0xFFFFFF, 0x204060u);
  }
  // A refused copy surface raises with its context and writes nothing.
  Sys->Script->ResourceResults = {D3DERR_OUTOFVIDEOMEMORY};
  const std::string base = (dir.Path() / "refused").string();
  try {
    binding.SaveSurface(DX.get(), D3DXIFF_BMP, base);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("SaveSurface: CreateOffscreenPlain"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(base + ".bmp"));
  // Without a bound surface nothing is described.
  binding.SetSurface(nullptr, DX.get());
  EXPECT_THROW(binding.SaveSurface(DX.get(), D3DXIFF_BMP, base), Exception);
}

TEST_F(BitmapBindingTest, BitmapViaTemporaryTextureDrawsOnceAndLeavesNoTexture) {
  Bmp->SetSize(16, 16);
  Sys->Script->Clear();
  DrawBitmapViaTexture(Pool.get(), Bmp.get(), TRect{0, 0, 0, 16}, TRect{0, 0, 16, 16}, 255);
  DrawBitmapViaTexture(Pool.get(), Bmp.get(), TRect{0, 0, 16, 16}, TRect{0, 0, 16, -1}, 255);
  EXPECT_EQ(Count("CreateTexture"), 0);
  DrawBitmapViaTexture(Pool.get(), Bmp.get(), TRect{0, 0, 16, 16}, TRect{0, 0, 32, 32}, 255);
  EXPECT_EQ(Count("DrawQuads 1"), 1);
  EXPECT_EQ(Pool->WTextures().Count(), 0);
}

}  // namespace test_bitmap_binding
