// Frames of a text object played through its stages and Play, as the player drives it: the
// software frame must equal the committed PNG exactly; the same frame on a real OpenGL device (EGL
// surfaceless, Mesa llvmpipe; the characters drawn as squares from one atlas texture) must stay
// close to the software frame of the same run drawn from the same character pictures.
//
// A mismatch writes actual, expected and difference images into the test's temporary folder. The
// goldens change only through the explicit regeneration command:
//   QB_REGENERATE_TEXT_GOLDENS=1 build/dev/tests/objects/qb_objects_tests --gtest_filter='TextObjectFrames.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "FakePlayer.h"
#include "PngFiles.h"
#include "common/ChannelDiff.h"
#include "common/EglDevice.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Fonts.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "streams/chunked/Streams.h"
#include "streams/chunked/StreamBase.h"

namespace test_text_object_frames {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kW = 320, kH = 180;
constexpr TColor32 kBackground = 0xFF203040u;

fs::path GoldenFolder() { return fs::path(QB_TEST_DATA_DIR) / "text"; }

// A player with a paint buffer, a persistence buffer and (for the GPU frames) a pool.
class TFramePlayer : public TFakePlayer {
 public:
  TFramePlayer() : Paint(NewOwned<TBitmap32>()), Persist(NewOwned<TBitmap32>()) {
    Paint->SetSize(kW, kH);
    Paint->Clear(kBackground);
    Persist->SetSize(kW, kH);
    Persist->Clear(kBackground);
  }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return Persist.get(); }
  d3d::TWPool* GetWPool() override { return Pool; }
  Owned<TBitmap32> Paint, Persist;
  d3d::TWPool* Pool = nullptr;
};

// The object with the pre-rendered characters switched on, so that the software frame is drawn
// from the same character pictures the card draws from its atlas.
class TPrerenderedText : public TTextSlideShowObject {
  QB_CLASS(TPrerenderedText, TTextSlideShowObject)
 public:
  void PrerenderCharacters() { FPrerenderCharacters = true; }
};

struct TFrameScene {
  const char* Name;
  int32_t Time;        // show time of the frame
  bool Effect;         // a zoom blend-in of 1000 ms
  TFontEffect FontEffect;
  bool Prerendered;    // software frame from character pictures
  // The card's tolerance: at least Share of the pixels within 2 per channel, mean below Mean.
  double Share;
  double Mean;
  bool CharsOnPath = false;  // single characters travel along a curved path, turned with it
};

Owned<TPrerenderedText> MakeObject(const TFrameScene& S) {
  Owned<TPrerenderedText> o(New<TPrerenderedText>());
  o->SetText("Quillborne\rzeigt Text");
  o->SetStartTime(0);
  o->SetDuration(6000);
  o->VectorText()->FontColor = 0xFFFFE040u;
  o->VectorText()->BorderColor = 0xFF800000u;
  o->VectorText()->SetFontEffect(S.FontEffect);
  o->VectorText()->SetAlignment(taCenter);
  o->SetPlacement(TDoubleRect{0.05, 0.2, 0.95, 0.9});
  if (S.Prerendered) o->PrerenderCharacters();
  if (S.CharsOnPath) {
    for (auto [time, x, y] : {std::tuple{3000, 0.65, 0.35}, std::tuple{6000, 0.9, 0.5}}) {
      TTimeRect* k = o->MoveBounds()->Add();
      k->SetTime(time);
      k->SetBounds(TDoubleRect{x - 0.45, y - 0.35, x + 0.45, y + 0.35});
      k->SetValueType(tvtHermite);
    }
    o->MoveBounds()->GetItem(0)->SetValueType(tvtHermite);
    o->SetTextPathRotation(tprCharTangential);
  }
  if (S.Effect) {
    TComplexVectorTextEffect set;
    auto zoom = NewOwned<TSimpleZoomVectorTextEffect>();
    zoom->SetDuration(1000);
    zoom->FZoomFactorWidth = zoom->FZoomFactorHeight = 3.0f;
    zoom->FRotationCount = 1;
    set.SetBlendInTextEffect(std::move(zoom));
    o->SetComplexVectorTextEffect(&set);
  }
  return o;
}

// Plays the scene's frame: both stages, a first frame at 0 (starts the effect's clock), then the
// frame at the scene's time. With a pool the paint buffer is a texture of the pool, made render
// target as the GPU player does, and read back afterwards.
Owned<TBitmap32> RenderFrame(const TFrameScene& S, d3d::TWPool* Pool) {
  Ref<TFramePlayer> player(New<TFramePlayer>());
  player->Pool = Pool;
  d3d::TBitmapBinding* binding = nullptr;
  TBitmap32& paint = *player->Paint;
  if (Pool) {
    binding = &d3d::TBitmapBinding::Of(paint);
    binding->SetTexture(Pool->WTextures().Add(paint.Bits(), kW, kH, "PaintBox", true, d3d::D3DFMT_A8R8G8B8, 0, false, false));
  }
  Owned<TPrerenderedText> o = MakeObject(S);
  EXPECT_TRUE(o->Initialize(&paint, player.get(), 1));
  EXPECT_TRUE(o->Initialize(&paint, player.get(), 2));
  for (int32_t t : {0, S.Time}) {
    if (binding) binding->ClearTexture(kBackground);
    paint.Clear(kBackground);
    player->Time = t;
    if (binding) binding->SetAsRenderTarget();
    o->Play(player.get(), false);
    if (binding) binding->RestoreRenderTarget();
  }
  Owned<TBitmap32> frame = NewOwned<TBitmap32>();
  frame->SetSize(kW, kH);
  if (binding) {
    EXPECT_TRUE(o->VectorText()->AllCharTexture()) << S.Name << ": no atlas on the card";
    test::ReadBackTexture(Pool->DX(), binding->Texture(), *frame);
    o->DeInit();  // the atlas goes back to the pool before the pool goes
    binding->SetTexture(nullptr);
  } else {
    for (int32_t y = 0; y < kH; ++y) std::copy_n(paint.GetScanLine(y), kW, frame->GetScanLine(y));
  }
  return frame;
}

using test::ChannelDiff;

void WriteMismatch(const std::string& Name, TBitmap32& Actual, TBitmap32& Expected) {
  const fs::path dir = TestTempRoot() / "text-mismatches";
  fs::create_directories(dir);
  WritePng((dir / (Name + ".actual.png")).string(), Actual);
  WritePng((dir / (Name + ".expected.png")).string(), Expected);
  ADD_FAILURE() << Name << ": images written to " << dir.string();
}

class TextObjectFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  }
  void TearDown() override {
    platform::UseSystemFonts();
  }
  UnitScope Units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  test::TEglDevice Device{kW, kH};
  d3d::TW9DirectX* const DX = Device.DX();
  d3d::TWPool* const Pool = Device.Pool();
  const bool GpuUp = Device.Up();
};

}  // namespace

TEST_F(TextObjectFrames, SoftwareFramesMatchTheirGoldensAndTheCardStaysClose) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  const TFrameScene scenes[] = {
      {"resting_border_polygons", 3000, false, feBorder, false, 0, 0},
      // Resting characters are placed on whole pixels: the card copies their pictures.
      {"resting_shadow_pictures", 3000, false, feShadow, true, 0.999, 0.05},
      // Characters zoomed up to three times and turned: the software rasterizer samples their
      // pictures with its linear resampler, the card with its texture filter, so the edges of the
      // few large, fading characters differ (about 1 % of the pixels).
      {"zoom_blend_in_pictures", 400, true, feBorder, true, 0.98, 0.5},
      // Bevelled characters at rest, copied like the others.
      {"resting_bevel_pictures", 3000, false, fe3D, true, 0.999, 0.05},
      // Characters turned along a curved path: resampled as in the zoom frame; the thin turned
      // strokes make the mean difference larger.
      {"path_characters_pictures", 2500, false, feNone, true, 0.98, 1.5, true},
  };
  const bool regenerate = std::getenv("QB_REGENERATE_TEXT_GOLDENS") != nullptr;
  if (regenerate) fs::create_directories(GoldenFolder());
  for (const TFrameScene& s : scenes) {
    Owned<TBitmap32> soft = RenderFrame(s, nullptr);
    int32_t drawn = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) drawn += soft->GetPixel(x, y) != kBackground;
    EXPECT_GT(drawn, 500) << s.Name;
    const fs::path golden = GoldenFolder() / (std::string(s.Name) + ".png");
    if (regenerate) {
      ASSERT_TRUE(WritePng(golden.string(), *soft)) << golden;
    } else {
      Owned<TBitmap32> expected(New<TBitmap32>());
      if (!ReadPng(golden.string(), *expected)) {
        ADD_FAILURE() << "missing golden " << golden;
      } else {
        bool same = expected->GetWidth() == kW && expected->GetHeight() == kH;
        for (int32_t y = 0; same && y < kH; ++y)
          same = std::equal(soft->GetScanLine(y), soft->GetScanLine(y) + kW, expected->GetScanLine(y));
        if (!same) WriteMismatch(s.Name, *soft, *expected);
      }
    }
    if (!s.Prerendered) continue;  // the card always draws from character pictures
    // The card: the same character pictures as squares of one atlas texture.
    Owned<TBitmap32> card = RenderFrame(s, Pool);
    int64_t within = 0, sum = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t d = ChannelDiff(card->GetPixel(x, y), soft->GetPixel(x, y));
        within += d <= 2;
        sum += d;
      }
    const double share = double(within) / (kW * kH), mean = double(sum) / (kW * kH);
    if (share < s.Share || mean >= s.Mean) {
      ADD_FAILURE() << s.Name << " on the card: " << share * 100 << " % within 2, mean " << mean;
      WriteMismatch(std::string(s.Name) + ".gpu", *card, *soft);
    }
  }
}

// The last frame of a draw-persistent object also goes into the persistence buffer, for the text
// object and for the plain text; an object that is not draw-persistent leaves that buffer alone.
TEST_F(TextObjectFrames, TheLastFrameOfADrawPersistentObjectStays) {
  Owned<TTextSlideShowObject> effects = MakeObject({"last", 0, false, feBorder, false, 0, 0});
  Owned<TBaseSimpleTextSlideShowObject> plain(New<TBaseSimpleTextSlideShowObject>());
  plain->SetText("Nur Text");
  plain->SetPosition(tpMiddle);
  for (TBaseSimpleTextSlideShowObject* o : {static_cast<TBaseSimpleTextSlideShowObject*>(effects.get()), plain.get()})
    for (bool persistent : {true, false}) {
      Ref<TFramePlayer> player(New<TFramePlayer>());
      o->SetDrawPersistent(persistent);
      ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 1));
      player->Time = 2000;
      o->Play(player.get(), false);
      EXPECT_EQ(o->Status(), psRunning);
      bool untouched = true;
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) untouched = untouched && player->Persist->GetPixel(x, y) == kBackground;
      EXPECT_TRUE(untouched) << "not the last frame";
      player->Paint->Clear(kBackground);
      o->Play(player.get(), true);
      bool same = true, drawn = false;
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
          drawn = drawn || player->Paint->GetPixel(x, y) != kBackground;
          same = same && player->Paint->GetPixel(x, y) ==
                             (persistent ? player->Persist->GetPixel(x, y) : player->Paint->GetPixel(x, y));
          if (!persistent) same = same && player->Persist->GetPixel(x, y) == kBackground;
        }
      EXPECT_TRUE(drawn);
      EXPECT_TRUE(same) << o->ClassName() << " persistent " << persistent;
    }
}

// A show holding a text object is saved and loaded again: the object comes back by its class
// name with its effect set, path and transparency, and plays the same frame as the original.
TEST_F(TextObjectFrames, ATextStoredInAShowPlaysTheSameAfterLoading) {
  UnitScope document{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &TextSlideShowObjectUnit};
  const TFrameScene scene{"stored", 1700, true, feShadow, false, 0, 0};
  TSlideShow show;
  Owned<TPrerenderedText> original = MakeObject(scene);
  TTimeRect* k = original->MoveBounds()->Add();
  k->SetTime(4000);
  k->SetBounds(TDoubleRect{0.3, 0.4, 0.9, 0.9});
  TTransparencyTrack* alpha = original->CreateTransparency();
  for (auto [time, value] : {std::pair{0, 255}, std::pair{6000, 40}}) {
    TTimeInteger* a = alpha->Add();
    a->SetTime(time);
    a->SetValues(0, value);
  }
  // The show stores a plain text object (the test class only switches on pre-rendering).
  auto* stored = New<TTextSlideShowObject>();
  stored->Assign(original.get());
  stored->SetStartTime(0);
  stored->SetDuration(6000);
  show.Objects()->Add(stored);
  TMemoryStream mem;
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssStreamCreate));
    kvf->SetFormat(KFD_FORMAT);
    kvf->SetFileFormatVersion(KFD_VERSION);
    ASSERT_TRUE(show.SaveToStream(*kvf));
    kvf->Close();
  }
  mem.SetPosition(0);
  TSlideShow back;
  ASSERT_EQ(back.LoadFromStream(mem), LoadResult(sslrOk));
  ASSERT_EQ(back.Objects()->Count(), 1);
  auto* loaded = dynamic_cast<TTextSlideShowObject*>(back.Objects()->First());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->GetText(), "Quillborne\rzeigt Text");
  EXPECT_EQ(loaded->GetDuration(), 6000);
  ASSERT_TRUE(loaded->GetComplexVectorTextEffect());
  ASSERT_TRUE(loaded->GetComplexVectorTextEffect()->BlendInTextEffect());
  EXPECT_EQ(loaded->MoveBounds()->Count(), 2);
  ASSERT_TRUE(loaded->GetTransparency());

  auto frameOf = [](TTextSlideShowObject& O) {
    Ref<TFramePlayer> player(New<TFramePlayer>());
    EXPECT_TRUE(O.Initialize(player->Paint.get(), player.get(), 1));
    EXPECT_TRUE(O.Initialize(player->Paint.get(), player.get(), 2));
    for (int32_t t : {0, 1700}) {
      player->Paint->Clear(kBackground);
      player->Time = t;
      O.Play(player.get(), false);
    }
    return std::move(player->Paint);
  };
  Owned<TBitmap32> a = frameOf(*stored), b = frameOf(*loaded);
  int32_t drawn = 0;
  for (int32_t y = 0; y < kH; ++y) {
    ASSERT_TRUE(std::equal(a->GetScanLine(y), a->GetScanLine(y) + kW, b->GetScanLine(y))) << y;
    for (int32_t x = 0; x < kW; ++x) drawn += a->GetPixel(x, y) != kBackground;
  }
  EXPECT_GT(drawn, 300);
}

}  // namespace test_text_object_frames
