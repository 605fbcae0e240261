// Every registered transition, with its default settings and a fixed seed, drawn at 30 % and
// 70 % of its duration over fixed 160 x 120 pictures (outgoing: a gradient; incoming: a test
// card drawn by code). The software frame must equal the committed PNG exactly; the GPU frame (a
// real OpenGL device over EGL surfaceless, Mesa llvmpipe) must stay close to the software frame
// of the same run.
//
// A mismatch writes actual, expected and difference images into the test's temporary folder.
// The goldens change only through the explicit regeneration command:
//   QB_REGENERATE_TRANSITION_GOLDENS=1 build/dev/tests/transitions/qb_transitions_tests
//       --gtest_filter='TransitionGoldens.*'
// (one command line).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "PngFiles.h"
#include "TransitionRegistration.h"
#include "TransitionTestUtil.h"
#include "common/ChannelDiff.h"
#include "common/EglDevice.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "transitions/TransitionUnits.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_transition_goldens {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kW = 160, kH = 120;

fs::path GoldenFolder() { return fs::path(QB_TEST_DATA_DIR) / "transitions"; }

// The frame of one transition class at Percent of its duration; Pool null: software.
Owned<TBitmap32> RenderFrame(const MetaClass& Class, int32_t Percent, uint64_t Seed, d3d::TWPool* Pool,
                             const std::function<void(TTransitionPlugin&)>& Setup = {}) {
  Owned<TBitmap32> box = GradientPicture(kW, kH);
  Owned<TBitmap32> incoming = TestCardPicture(kW, kH);
  d3d::TBitmapBinding* boxBinding = nullptr;
  if (Pool) {
    boxBinding = &d3d::TBitmapBinding::Of(*box);
    boxBinding->SetTexture(
        Pool->WTextures().Add(box->Bits(), kW, kH, "PaintBox", true, d3d::D3DFMT_A8R8G8B8, 0, false, false));
  }
  Owned<TTransitionPlugin> t(CreateTransition(Class));
  t->WPool = Pool;
  if (Setup) Setup(*t);
  RandSeed(Seed);
  EXPECT_TRUE(t->Init(box->BoundsRect(), incoming.get(), tqRealtime));
  const int32_t time = t->GetDuration() * Percent / 100;
  t->UpdateBitmap(incoming.get());
  t->SetSourceRect(incoming->BoundsRect());
  t->SetDestinationRect(box->BoundsRect());
  t->SetMasterAlpha(255);
  // The player's frame has the paint box as render target while the transition draws.
  if (boxBinding) boxBinding->SetAsRenderTarget();
  TRect touched;
  t->InitDrawTransition(time, box.get(), touched);
  t->DrawTransition(time, box.get());
  if (boxBinding) {
    boxBinding->RestoreRenderTarget();
    EXPECT_EQ(t->WPool, Pool) << Class.ClassName() << ": fell back to software";
    test::ReadBackTexture(Pool->DX(), boxBinding->Texture(), *box);
    boxBinding->SetTexture(nullptr);
  }
  return box;
}

using test::ChannelDiff;

// Writes actual, expected and the difference (grey: |difference| x 8) beside each other.
void WriteMismatch(const std::string& Name, TBitmap32& Actual, TBitmap32& Expected) {
  const fs::path dir = TestTempRoot() / "transition-mismatches";
  fs::create_directories(dir);
  Owned<TBitmap32> diff = MakeBitmap(Actual.GetWidth(), Actual.GetHeight(), 0xFF000000);
  if (Expected.GetWidth() == Actual.GetWidth() && Expected.GetHeight() == Actual.GetHeight())
    for (int32_t y = 0; y < Actual.GetHeight(); ++y)
      for (int32_t x = 0; x < Actual.GetWidth(); ++x)
        diff->SetPixel(x, y, Gray32(uint8_t(std::min(255, 8 * ChannelDiff(Actual.GetPixel(x, y), Expected.GetPixel(x, y))))));
  WritePng((dir / (Name + ".actual.png")).string(), Actual);
  WritePng((dir / (Name + ".expected.png")).string(), Expected);
  WritePng((dir / (Name + ".diff.png")).string(), *diff);
  ADD_FAILURE() << Name << ": images written to " << dir.string();
}

// The GPU tolerance of a class: at most MaxDiff per channel on Share of the pixels, mean below
// Mean.
struct TTolerance {
  int32_t MaxDiff = 2;
  double Share = 0.99;
  double Mean = 1.0;
};

TTolerance ToleranceOf(const std::string& ClassName) {
  // With this seed the random transition picks a fine box grid of 1-pixel boxes turning into
  // place: each is drawn twice its size and blended over its neighbours, and along the turned
  // edges the card's rule for covering a pixel (its centre inside the quad) and the bitmap core's
  // (its inverse position rounding into the box) disagree on about 6 % of the pixels.
  if (ClassName == "TRandomTransitionPlugin") return {2, 0.90, 1.0};
  // The movement paths stretch the picture: real-time software picks the nearest pixel of a
  // whole-pixel rectangle, the card filters linearly over the fractional one, so the edges of
  // the card's bars and squares differ by up to a pixel (up to 7 % of the pixels, mean below 4).
  if (ClassName.starts_with("TMove")) return {2, 0.92, 4.0};
  // The cross-fades along a mask have nearly every pixel half-way at 70 %: the worker pool
  // truncates the alpha, the card rounds it, so most pixels differ by one.
  if (ClassName.starts_with("TAlphablending") && ClassName != "TAlphablendingTransitionPlugin") return {2, 0.99, 1.5};
  return {};
}

class TransitionGoldens : public ::testing::Test {
 protected:
  test::TEglDevice Device{kW, kH};
  d3d::TW9DirectX* const DX = Device.DX();
  d3d::TWPool* const Pool = Device.Pool();
  const bool GpuUp = Device.Up();
};

}  // namespace

// One case per registered class (by its place in the registry), so that the shards share them.
class TransitionGoldensOfClass : public TransitionGoldens, public ::testing::WithParamInterface<int32_t> {};

TEST_P(TransitionGoldensOfClass, MatchesItsGoldenAndTheCard) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  const int32_t i = GetParam();
  // The resources of the masks and movement paths, and the classes the random transition picks
  // from: the program's 91, except for the random transition's own case, which keeps the
  // registry of the picture transitions its goldens were made with (its pick depends on the
  // registry; the program's registry is covered by the random transition's own tests).
  UnitScope resources{&InterfaceFactoryUnit, &MovementPathsUnit};
  std::unique_ptr<TransitionRegistry> legacy;
  std::unique_ptr<UnitScope> program;
  if (size_t(i) == PictureTransitionClasses().size()) {
    legacy = std::make_unique<TransitionRegistry>();
  } else {
    program = std::make_unique<UnitScope>(std::initializer_list<Unit*>{
        &PluginsUnit, &PixelwiseTransitionUnit, &PictureTransitionsUnit, &TransitionPluginUnit, &MaskTransitionsUnit,
        &MovementPathTransitionsUnit});
  }
  ASSERT_LT(size_t(i), GoldenClasses().size());
  const MetaClass& cls = *GoldenClasses()[size_t(i)];
  ASSERT_TRUE(cls.InheritsFrom(TTransitionPlugin::StaticClass()));
  const bool regenerate = std::getenv("QB_REGENERATE_TRANSITION_GOLDENS") != nullptr;
  if (regenerate) fs::create_directories(GoldenFolder());
  for (int32_t percent : {30, 70}) {
    const std::string name = cls.ClassName() + "_" + std::to_string(percent);
    const uint64_t seed = 1000 + uint64_t(i) * 10 + uint64_t(percent);
    Owned<TBitmap32> soft = RenderFrame(cls, percent, seed, nullptr);
    const fs::path golden = GoldenFolder() / (name + ".png");
    if (regenerate) {
      ASSERT_TRUE(WritePng(golden.string(), *soft)) << golden;
    } else {
      Owned<TBitmap32> expected(New<TBitmap32>());
      if (!ReadPng(golden.string(), *expected)) {
        ADD_FAILURE() << "missing golden " << golden;
        WriteMismatch(name, *soft, *soft);
      } else {
        bool same = expected->GetWidth() == kW && expected->GetHeight() == kH;
        for (int32_t y = 0; same && y < kH; ++y)
          same = std::equal(soft->GetScanLine(y), soft->GetScanLine(y) + kW, expected->GetScanLine(y));
        if (!same) WriteMismatch(name, *soft, *expected);
      }
    }
    // The card against the software frame of the same run.
    Owned<TBitmap32> card = RenderFrame(cls, percent, seed, Pool);
    const TTolerance tol = ToleranceOf(cls.ClassName());
    int64_t within = 0, sum = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t d = ChannelDiff(card->GetPixel(x, y), soft->GetPixel(x, y));
        within += d <= tol.MaxDiff;
        sum += d;
      }
    const double share = double(within) / (kW * kH), mean = double(sum) / (kW * kH);
    if (share < tol.Share || mean >= tol.Mean) {
      ADD_FAILURE() << name << " on the card: " << share * 100 << " % within " << tol.MaxDiff << ", mean " << mean;
      WriteMismatch(name + ".gpu", *card, *soft);
    }
  }
}

// Every transition class built so far.
INSTANTIATE_TEST_SUITE_P(Registered, TransitionGoldensOfClass, ::testing::Range(0, 91));

TEST(TransitionGoldenSet, EveryRegisteredClassHasACase) {
  UnitScope units{&PluginsUnit, &PixelwiseTransitionUnit, &PictureTransitionsUnit, &TransitionPluginUnit,
                  &MaskTransitionsUnit, &MovementPathTransitionsUnit};
  EXPECT_EQ(Plugins()->GetCount(), 91);
  EXPECT_EQ(GoldenClasses().size(), 91u);
  for (int32_t i = 0; i < Plugins()->GetCount(); ++i)
    EXPECT_NE(std::find(GoldenClasses().begin(), GoldenClasses().end(), Plugins()->GetItem(i)->PluginClass()),
              GoldenClasses().end());
}

// Default settings turn no box; the random transition may. Boxes turning half-way, on the card
// and in software, with the golden test's tolerance.
TEST_F(TransitionGoldens, TurningBoxesOnTheCardFollowTheSoftwareFrame) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  TransitionRegistry reg(std::vector<const MetaClass*>{&TBoxTopLeftToBottomRightTransitionPlugin::StaticClass()}, false);
  for (float angle : {360.0f, -360.0f}) {
    auto frame = [&](d3d::TWPool* Pool) {
      Owned<TBitmap32> box = GradientPicture(kW, kH);
      Owned<TBitmap32> incoming = TestCardPicture(kW, kH);
      d3d::TBitmapBinding* b = nullptr;
      if (Pool) {
        b = &d3d::TBitmapBinding::Of(*box);
        b->SetTexture(Pool->WTextures().Add(box->Bits(), kW, kH, "PaintBox", true, d3d::D3DFMT_A8R8G8B8, 0, false, false));
        b->SetAsRenderTarget();
      }
      Owned<TBoxTopLeftToBottomRightTransitionPlugin> t(New<TBoxTopLeftToBottomRightTransitionPlugin>());
      t->Size = 4;
      t->StartAngle = angle;
      t->WPool = Pool;
      t->Init(box->BoundsRect(), incoming.get(), tqRealtime);
      t->SetSourceRect(incoming->BoundsRect());
      TRect r;
      t->InitDrawTransition(1000, box.get(), r);
      t->DrawTransition(1000, box.get());
      if (b) {
        b->RestoreRenderTarget();
        Ref<gpu::IGpuSurface> plain;
        DX->D3DDevice()->CreateOffscreenPlainSurface(kW, kH, d3d::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM, plain);
        Ref<gpu::IGpuSurface> surface = b->Texture()->GetSurface(0, 0);
        DX->D3DDevice()->GetRenderTargetData(surface.get(), plain.get());
        gpu::D3DLOCKED_RECT l;
        plain->LockRect(l);
        for (int32_t y = 0; y < kH; ++y)
          std::copy_n(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch), kW,
                      box->GetScanLine(y));
        plain->UnlockRect();
        b->SetTexture(nullptr);
      }
      return box;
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
    if (share < 0.99 || mean >= 1) {
      ADD_FAILURE() << angle << ": " << share * 100 << " % within 2, mean " << mean;
      WriteMismatch("turn" + std::to_string(int(angle)), *card, *soft);
    }
  }
}

// The object's path transformation and camera rectangle reach the card: a picture moved by the
// path lands where software draws it moved, and a camera rectangle keeps only its part.
TEST_F(TransitionGoldens, PathAndCameraOnTheCard) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  struct Case {
    float DX, DY;
    TFloatRect Camera;
  } cases[] = {{10, 5, {0, 0, 0, 0}}, {0, 0, {0, 0, 80, 120}}, {-20, 12, {40, 30, 160, 90}}};
  for (const Case& c : cases) {
    Owned<TBitmap32> box = GradientPicture(kW, kH);
    Owned<TBitmap32> incoming = TestCardPicture(kW, kH);
    d3d::TBitmapBinding& b = d3d::TBitmapBinding::Of(*box);
    b.SetTexture(Pool->WTextures().Add(box->Bits(), kW, kH, "PaintBox", true, d3d::D3DFMT_A8R8G8B8, 0, false, false));
    b.SetAsRenderTarget();
    Owned<TAlphablendingTransitionPlugin> t(New<TAlphablendingTransitionPlugin>());
    t->WPool = Pool;
    t->Init(box->BoundsRect(), incoming.get(), tqRealtime);
    t->SetSourceRect(incoming->BoundsRect());
    TPathMatrix m = d3d::IdentityMatrix();
    m.m[2][0] = c.DX;
    m.m[2][1] = c.DY;
    t->SetPathTransformation(m);
    if (c.Camera.Right > 0) t->SetCameraRect(c.Camera);
    TRect r;
    t->InitDrawTransition(2000, box.get(), r);
    t->DrawTransition(2000, box.get());
    b.RestoreRenderTarget();
    Ref<gpu::IGpuSurface> plain;
    DX->D3DDevice()->CreateOffscreenPlainSurface(kW, kH, d3d::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM, plain);
    Ref<gpu::IGpuSurface> surface = b.Texture()->GetSurface(0, 0);
    DX->D3DDevice()->GetRenderTargetData(surface.get(), plain.get());
    gpu::D3DLOCKED_RECT l;
    plain->LockRect(l);
    for (int32_t y = 0; y < kH; ++y)
      std::copy_n(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch), kW,
                  box->GetScanLine(y));
    plain->UnlockRect();
    b.SetTexture(nullptr);

    Owned<TBitmap32> expected = GradientPicture(kW, kH);
    TRect part = incoming->BoundsRect();
    if (c.Camera.Right > 0) part = MakeRect(c.Camera);
    incoming->SetMasterAlpha(255);
    incoming->DrawTo(expected.get(), part.Left + int32_t(c.DX), part.Top + int32_t(c.DY), part);
    int32_t worst = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) worst = std::max(worst, ChannelDiff(box->GetPixel(x, y), expected->GetPixel(x, y)));
    EXPECT_LE(worst, 2) << c.DX << "," << c.DY;
    if (worst > 2) WriteMismatch("path" + std::to_string(int(c.DX)), *box, *expected);
  }
}

// A mask transition in box mode: software against its golden, the card against software.
TEST_F(TransitionGoldens, AMaskInBoxMode) {
  ASSERT_TRUE(GpuUp) << "no EGL surfaceless device";
  UnitScope masks{&MaskTransitionsUnit};
  const MetaClass& cls = TBoxHeartTransitionPlugin::StaticClass();
  auto boxMode = [](TTransitionPlugin& T) { static_cast<TBoxPictureTransitionPlugin&>(T).SetPixelExact(false); };
  const bool regenerate = std::getenv("QB_REGENERATE_TRANSITION_GOLDENS") != nullptr;
  for (int32_t percent : {30, 70}) {
    const std::string name = cls.ClassName() + "_boxes_" + std::to_string(percent);
    Owned<TBitmap32> soft = RenderFrame(cls, percent, 7, nullptr, boxMode);
    const fs::path golden = GoldenFolder() / (name + ".png");
    if (regenerate) {
      ASSERT_TRUE(WritePng(golden.string(), *soft));
    } else {
      Owned<TBitmap32> expected(New<TBitmap32>());
      ASSERT_TRUE(ReadPng(golden.string(), *expected)) << golden;
      bool same = expected->GetWidth() == kW && expected->GetHeight() == kH;
      for (int32_t y = 0; same && y < kH; ++y)
        same = std::equal(soft->GetScanLine(y), soft->GetScanLine(y) + kW, expected->GetScanLine(y));
      if (!same) WriteMismatch(name, *soft, *expected);
    }
    Owned<TBitmap32> card = RenderFrame(cls, percent, 7, Pool, boxMode);
    int64_t within = 0, sum = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const int32_t d = ChannelDiff(card->GetPixel(x, y), soft->GetPixel(x, y));
        within += d <= 2;
        sum += d;
      }
    if (double(within) / (kW * kH) < 0.99 || double(sum) / (kW * kH) >= 1.0) {
      ADD_FAILURE() << name << " on the card";
      WriteMismatch(name + ".gpu", *card, *soft);
    }
  }
}

}  // namespace test_transition_goldens
