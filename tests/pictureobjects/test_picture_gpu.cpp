// Picture-bearing objects prepared for and played by a GPU player (EGL surfaceless): the texture
// is made by its stage, the middle quality modes keep prepared pictures within the device's
// texture limit, and whole frames (still, pan, rotation) agree with the software frames of the
// same run within a stated tolerance.
#include <memory>
#include <vector>

#include "PictureTestUtil.h"
#include "common/ChannelDiff.h"
#include "common/EglDevice.h"
#include "common/TempFolders.h"
#include "document/SlideShowProperties.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "transitions/PictureTransitions.h"
#include "transitions/PngFiles.h"

namespace qb::test::test_picture_gpu {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 96, kH = 64;

// A player that offers its GPU pool.
class TGpuPicturePlayer : public Implements<TPicturePlayer, IDXSlideShowPlayer> {
 public:
  TGpuPicturePlayer(int32_t Width, int32_t Height, d3d::TWPool* APool) : Implements(Width, Height), Pool(APool) {}
  d3d::TWPool* GetWPool() override { return Pool; }
  void SetWPool(d3d::TWPool* APool) override { Pool = APool; }
  d3d::TWPool* Pool;
};

class PictureGpuTest : public PictureObjectTest {
 protected:

  // The pixels of Texture's first tile, read back from the card.
  void ReadBack(d3d::TWTexture* Texture, TBitmap32& Into) { test::ReadBackTexture(DX, Texture, Into); }

  test::TEglDevice Device{kW, kH};
  d3d::TW9DirectX* const DX = Device.DX();
  d3d::TWPool* const Pool = Device.Pool();
  const bool GpuUp = Device.Up();
};

Owned<TBitmap32> Card(int32_t W, int32_t H) {
  static constexpr TColor32 bars[6] = {0xFFFFFFFF, 0xFFFFFF00, 0xFF00FFFF, 0xFF00FF00, 0xFFFF00FF, 0xFFFF0000};
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b->SetPixel(x, y, y < H / 2 ? bars[x * 6 / W] : Color32(uint8_t(x * 255 / (W - 1)), uint8_t(y * 255 / (H - 1)), 96, 255));
  return b;
}

Owned<TBitmap32> Solid(int32_t W, int32_t H) {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(W, H);
  b->Clear(0xFF336699u);
  return b;
}

using test::ChannelDiff;

TEST_F(PictureGpuTest, TheTextureStageRunsInIdleTimeAndTheMiddleQualitiesKeepTheTextureLimit) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  DX->MaxTextureSizeLimit = 2048;
  struct Case {
    TSlideShowQualityMode Quality;
    int32_t ExpectW, ExpectH;
  };
  for (const Case c : {Case{ssqmBetter, 2048, 512}, Case{ssqmGood, 2048, 512}, Case{ssqmBest, 4000, 1000}}) {
    SCOPED_TRACE(int(c.Quality));
    Ref<TGpuPicturePlayer> player(New<TGpuPicturePlayer>(4000, 1000, Pool));
    auto o = ExtPicture();
    o->SetTransition(nullptr);
    o->SetFillBackgroundMode(fbOff);
    o->Bitmap = Solid(4000, 1000);
    // The document's quality (the defaults outside a document) is copied when preparing starts.
    TSlideShowProperties* settings = o->SlideShowSettings();
    const TSlideShowQualityMode before = settings->GetQualityMode();
    settings->SetQualityMode(c.Quality);
    const bool ok = o->Initialize(player->Paint.get(), player.get(), 10);
    settings->SetQualityMode(before);
    ASSERT_TRUE(ok);
    EXPECT_EQ(o->PlayHelper->QualityMode, c.Quality);
    EXPECT_EQ(o->Bitmap->GetWidth(), c.ExpectW);
    EXPECT_EQ(o->Bitmap->GetHeight(), c.ExpectH);
    EXPECT_FALSE(o->PlayHelper->ResizedCompletely == (c.ExpectW != 4000));
  }
  // The GPU player gets the mip-map and texture stages; the texture is the picture's.
  Ref<TGpuPicturePlayer> player(New<TGpuPicturePlayer>(kW, kH, Pool));
  auto o = ExtPicture();
  o->SetTransition(nullptr);
  o->Bitmap = Card(60, 40);
  o->BuildInitializationList(player.get(), 16);
  ASSERT_EQ(o->InitializationList()->Count(), 1);
  EXPECT_TRUE(o->Initialize(player->Paint.get(), player.get(), 16));
  d3d::TBitmapBinding* b = d3d::TBitmapBinding::Find(*o->Bitmap);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->Texture(), nullptr);
  EXPECT_EQ(b->Texture()->Width(), 60);
  EXPECT_EQ(b->Texture()->Name(), "TBaseExtBitmapSlideShowObjectssoiBitmap");
  // The pool is the player's: an object no longer prepared forgets it.
  EXPECT_EQ(o->WPool, Pool);
  o->DeInit();
  EXPECT_EQ(o->WPool, nullptr);
}

TEST_F(PictureGpuTest, TheErrorFrameReachesTheCard) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  Ref<TGpuPicturePlayer> player(New<TGpuPicturePlayer>(kW, kH, Pool));
  player->Paint->Clear(0xFF808080u);
  d3d::TBitmapBinding& paint = d3d::TBitmapBinding::Of(*player->Paint);
  paint.SetTexture(Pool->WTextures().Add(player->Paint->Bits(), kW, kH, "PaintBuffer", true, d3d::D3DFMT_A8R8G8B8, 0,
                                         false, false));
  auto o = ExtPicture();
  o->SetTransition(nullptr);
  o->SetStartTime(0);
  o->SetPlacement({0.5, 0, 1, 1});
  // The stage that failed to load left the error; the first stage found the player's pool.
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
  o->InitError = 2;
  o->Play(player.get(), false);
  Owned<TBitmap32> card = NewOwned<TBitmap32>();
  card->SetSize(kW, kH);
  ReadBack(paint.Texture(), *card);
  paint.SetTexture(nullptr);
  EXPECT_EQ(card->GetPixel(kW / 2 + 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(card->GetPixel(kW / 2 + 10, 1), 0xFF000000u);
  EXPECT_EQ(card->GetPixel(kW - 1, kH / 2), 0xFFFFFFFFu);
  EXPECT_EQ(card->GetPixel(10, 10), 0xFF808080u);
  // The error picture is the pool's texture "<class name>ErrorPic" of the placement's size, made
  // once while the error stays and removed when the object is no longer prepared.
  auto errorTextures = [&] {
    std::vector<d3d::TWTexture*> found;
    for (int32_t i = 0; i < Pool->WTextures().Count(); ++i)
      if (auto* t = Pool->WTextures().GetItem(i); t && t->Name().find("ErrorPic") != std::string::npos)
        found.push_back(t);
    return found;
  };
  ASSERT_EQ(errorTextures().size(), 1u);
  EXPECT_EQ(errorTextures()[0]->Name(), o->ClassName() + "ErrorPic");
  EXPECT_EQ(errorTextures()[0]->Width(), kW / 2);
  EXPECT_EQ(errorTextures()[0]->Height(), kH);
  paint.SetTexture(Pool->WTextures().Add(player->Paint->Bits(), kW, kH, "PaintBuffer", true, d3d::D3DFMT_A8R8G8B8, 0,
                                         false, false));
  o->Play(player.get(), false);
  EXPECT_EQ(errorTextures().size(), 1u);
  paint.SetTexture(nullptr);
  o->DeInit();
  EXPECT_TRUE(errorTextures().empty());
}

// The tolerance of a scene: at least Share of the pixels within 2 per channel, mean below Mean.
// Before (when not negative): a frame played first, so that the compared frame is not the
// object's first. ComposedOnCard: on the card the frame is composed in a render target of the
// pool (the transition buffer), not in memory and uploaded.
struct TGpuScene {
  const char* Name;
  std::function<void(TBaseExtBitmapSlideShowObject&)> Setup;
  int32_t Time;
  double Share = 0.99;
  double Mean = 1.0;
  int32_t Before = -1;
  bool ComposedOnCard = false;
};

// Pieces of the scenes below.
void Fill(TBaseExtBitmapSlideShowObject& o) {
  o.SetFillBackgroundMode(fbOn);
  o.SetFillColor(0xFF204060u);
}
void PanAcross(TBaseExtBitmapSlideShowObject& o) {
  o.GetPanning()->Clear();
  AddKey(o.GetPanning(), 0, {0, 0, 0.8, 0.8});
  AddKey(o.GetPanning(), 1000, {0.2, 0.2, 1, 1});
}
void MoveAcross(TBaseExtBitmapSlideShowObject& o) {
  o.GetMoveable()->Clear();
  AddKey(o.GetMoveable(), 0, {0, 0, 0.5, 0.5});
  AddKey(o.GetMoveable(), 1000, {0.5, 0.5, 1, 1});
}
void HalfTransparent(TBaseExtBitmapSlideShowObject& o) {
  TTimeInteger* k = o.CreateTransparency()->Add();
  k->SetTime(0);
  k->SetValues(0, 128);
}
void CrossFadeIn(TBaseExtBitmapSlideShowObject& o) {
  auto* t = New<TAlphablendingTransitionPlugin>();
  t->SetDuration(1000);
  o.SetTransition(t);
}
void BlindsFromTheTop(TBaseExtBitmapSlideShowObject& o) {
  auto* t = New<TBlindTransitionPlugin>();
  t->Style = btsTop;
  o.SetTransition(t);
}


TEST_F(PictureGpuTest, FramesOnTheCardFollowTheSoftwareFrames) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  const std::vector<TGpuScene> scenes = {
      {"still", [](TBaseExtBitmapSlideShowObject& o) { o.SetPlacement({0.1, 0.1, 0.9, 0.9}); }, 0},
      {"pan",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.GetPanning()->Clear();
         AddKey(o.GetPanning(), 0, {0, 0, 0.6, 0.6});
         AddKey(o.GetPanning(), 1000, {0.4, 0.4, 1, 1});
       },
       430},
      {"rotation",
       [](TBaseExtBitmapSlideShowObject& o) {
         o.GetMoveable()->Clear();
         AddKey(o.GetMoveable(), 0, {0.2, 0.15, 0.8, 0.85}, 30);
       },
       // The bitmap core's turned drawing mixes the edge pixels of the picture with what lies
       // below (its samples there reach past the picture), the card covers a pixel by its centre:
       // about 14 % of the pixels, all along the turned edges, differ (mean 3.7).
       0, 0.80, 5.0},
      {"filled and moving",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         MoveAcross(o);
       },
       // The filled frame is composed on the card, in a render target of the pool.
       500, 0.99, 1.0, -1, true},
      {"half transparent",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         MoveAcross(o);
         HalfTransparent(o);
       },
       500, 0.99, 1.0, -1, true},
      // A filled picture that covers the frame goes straight onto the target on the card: alone,
      // at half transparency and cross-fading in over what the frame held, while it pans.
      {"filled, covering and panning",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         PanAcross(o);
       },
       430},
      {"filled, covering, panning and half transparent",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         PanAcross(o);
         HalfTransparent(o);
       },
       430},
      {"filled, covering and cross-fading",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         PanAcross(o);
         CrossFadeIn(o);
       },
       400},
      {"filled, not covering and cross-fading",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         o.SetPlacement({0.1, 0.1, 0.9, 0.9});
         CrossFadeIn(o);
       },
       400},
      {"transition",
       [](TBaseExtBitmapSlideShowObject& o) {
         auto* t = New<TBlindTransitionPlugin>();
         t->Style = btsTop;
         o.SetTransition(t);
       },
       400},
      // Filled frames that need the buffer (a moving picture that does not cover the frame, or a
      // transition that draws the whole frame) are composed on the card, the later frames too.
      {"filled, moving and cross-fading, a later frame",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         MoveAcross(o);
         CrossFadeIn(o);
       },
       400, 0.99, 1.0, 300, true},
      {"filled, moving and under blinds, a later frame",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         MoveAcross(o);
         BlindsFromTheTop(o);
       },
       400, 0.99, 1.0, 300, true},
      {"filled, panning and under blinds",
       [](TBaseExtBitmapSlideShowObject& o) {
         Fill(o);
         PanAcross(o);
         BlindsFromTheTop(o);
       },
       400, 0.99, 1.0, 300, true},
  };
  for (const TGpuScene& scene : scenes) {
    SCOPED_TRACE(scene.Name);
    auto frame = [&](d3d::TWPool* P) {
      Ref<TGpuPicturePlayer> player(New<TGpuPicturePlayer>(kW, kH, P));
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) player->Paint->SetPixel(x, y, Color32(uint8_t(x * 2), 40, uint8_t(y * 3), 255));
      d3d::TBitmapBinding* paint = nullptr;
      if (P) {
        paint = &d3d::TBitmapBinding::Of(*player->Paint);
        paint->SetTexture(P->WTextures().Add(player->Paint->Bits(), kW, kH, "PaintBuffer", true, d3d::D3DFMT_A8R8G8B8,
                                             0, false, false));
      }
      auto o = ExtPicture();
      o->SetTransition(nullptr);
      o->SetFillBackgroundMode(fbOff);
      o->SetDuration(2000);
      o->SetDrawPersistent(false);
      o->Bitmap = Card(120, 80);
      scene.Setup(*o);
      o->SetStartTime(0);
      EXPECT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
      if (scene.Before >= 0) {
        player->Time = scene.Before;
        o->Play(player.get(), false);
      }
      player->Time = scene.Time;
      o->Play(player.get(), false);
      if (P && scene.ComposedOnCard) {
        d3d::TBitmapBinding* buffer = o->TransitionBuffer() ? d3d::TBitmapBinding::Find(*o->TransitionBuffer()) : nullptr;
        EXPECT_TRUE(buffer && buffer->Texture() && buffer->Texture()->RenderTarget())
            << "the frame was not composed in a render target";
      }
      Owned<TBitmap32> result = NewOwned<TBitmap32>();
      result->SetSize(kW, kH);
      if (paint) {
        ReadBack(paint->Texture(), *result);
        paint->SetTexture(nullptr);
      } else {
        result->Assign(player->Paint.get());
      }
      o->DeInit();
      return result;
    };
    Owned<TBitmap32> soft = frame(nullptr);
    Owned<TBitmap32> card = frame(Pool);
    int64_t within = 0, sum = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t d = ChannelDiff(card->GetPixel(x, y), soft->GetPixel(x, y));
        within += d <= 2;
        sum += d;
      }
    const double share = double(within) / (kW * kH), mean = double(sum) / (kW * kH);
    if (share < scene.Share || mean >= scene.Mean) {
      const fs::path dir = TestTempRoot() / "picture-gpu-mismatches";
      fs::create_directories(dir);
      WritePng((dir / (std::string(scene.Name) + ".card.png")).string(), *card);
      WritePng((dir / (std::string(scene.Name) + ".soft.png")).string(), *soft);
      ADD_FAILURE() << scene.Name << ": " << share * 100 << " % within 2, mean " << mean << "; frames in " << dir;
    }
  }
}

}  // namespace
}  // namespace qb::test::test_picture_gpu
