/*
 * Draws small generated pictures through affine transformations and checks the resulting pixels
 * exactly, comparing with values worked out by hand or with a plain reference run. Source and
 * destination are filled from coordinate functions, so a run can be repeated bit for bit. Draw
 * mode, filter and master alpha are set on the source bitmap, while the transformation and an
 * optional rasterizer are passed to the call. Threading and the SSE2 and AVX2 switches are
 * process-wide state, so the code that changes them sets them again before the next combination
 * runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

#include "bitmap/Bitmap32Tools.h"
#include "bitmap/BlendAVX2.h"
#include "bitmap/Rasterizers.h"
#include "core/InterfaceFactory.h"

namespace test_rasterizers {

using namespace qb;

namespace {

Owned<TBitmap32> Make(int32_t w, int32_t h, const std::function<TColor32(int32_t, int32_t)>& f) {
  Owned<TBitmap32> b = NewOwned<TBitmap32>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, f(x, y));
  return b;
}

std::vector<TColor32> PixelsOf(TBitmap32* b) {
  return std::vector<TColor32>(b->Bits(), b->Bits() + b->GetWidth() * b->GetHeight());
}

// Hashes the coordinates into all 32 bits, alpha included, so neighbouring pixels differ in every
// channel and a shifted or swapped read shows up. Unsigned arithmetic makes the overflow wrap in a
// defined way; (0, 0) gives 0.
TColor32 Noise(int32_t x, int32_t y) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// Runs f with multithreading and SSE2 as given, restoring both.
void With(bool threads, bool sse2, const std::function<void()>& f) {
  const bool savedThreads = MultiThreadingEnabled.load();
  MultiThreadingEnabled.store(threads);
  SetCPUFeatures(false, sse2);
  try {
    // The switches are global, so an exception leaving f must not carry this run's settings into
    // later tests; it is rethrown once they are set.
    f();
  } catch (...) {
    MultiThreadingEnabled.store(savedThreads);
    SetCPUFeatures(false, true);
    throw;
  }
  MultiThreadingEnabled.store(savedThreads);
  SetCPUFeatures(false, true);
}

struct RasterizersTest : ::testing::Test {
  // gtest builds a new fixture for each test, so this scope lives from before the test body until
  // after it.
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &RasterizersUnit};
};

}  // namespace

TEST_F(RasterizersTest, IdentityAndIntegerMovesCopyThePicture) {
  auto src = Make(23, 17, Noise);
  for (TStretchFilter filter : {sfNearest, sfLinear}) {
    SetStretchFilter(src.get(), filter);
    // The Ref owns the transformation; t below merely borrows it and is valid while keep lives.
    Ref<ITransformation> keep(New<TAffineTransformation>());
    auto& t = static_cast<TAffineTransformation&>(*keep);
    t.Translate(3, 2);
    auto dst = Make(30, 25, [](int32_t, int32_t) { return 0xDEADBEEFu; });
    Transform(dst.get(), src.get(), t);
    for (int32_t y = 0; y < 25; ++y)
      for (int32_t x = 0; x < 30; ++x) {
        // The 23 x 17 source moved by (3, 2) covers columns 3 to 25 and rows 2 to 18, which leaves
        // a margin on all four sides of the 30 x 25 destination.
        const bool inside = x >= 3 && x < 26 && y >= 2 && y < 19;
        if (inside) {
          ASSERT_EQ(dst->GetPixel(x, y), src->GetPixel(x - 3, y - 2)) << filter << ": " << x << "," << y;
        } else {
          ASSERT_EQ(dst->GetPixel(x, y), 0xDEADBEEFu) << filter << ": " << x << "," << y;  // outside the span: untouched
        }
      }
  }
}

TEST_F(RasterizersTest, EveryPathGivesTheSameBytes) {
  // A transparent band and an opaque band among the noise: whole groups of pixels that keep the
  // destination or replace it.
  auto src = Make(61, 43, [](int32_t x, int32_t y) {
    const TColor32 n = Noise(x, y);
    return x < 14 ? n & 0x00FFFFFFu : x >= 47 ? n | 0xFF000000u : n;
  });
  for (TStretchFilter filter : {sfNearest, sfLinear, sfLanczos}) {
    for (TDrawMode mode : {dmOpaque, dmBlend}) {
      for (uint32_t ma : {255u, 150u}) {
        SetStretchFilter(src.get(), filter);
        src->SetDrawMode(mode);
        src->SetMasterAlpha(ma);
        // One slot per tuple below, in the same order; slot 0 is the plain run the others are
        // compared with.
        std::vector<TColor32> results[5];
        int run = 0;
        // Plain, SSE2 on all cores, SSE2 on one, the regular rasterizer, and SSE2 without the
        // eight-pixel AVX2 forms.
        const bool avx2 = UseAVX2;
        for (auto [threads, sse2, regular, wide] :
             {std::tuple{false, false, false, true}, std::tuple{true, true, false, true},
              std::tuple{false, true, false, true}, std::tuple{true, true, true, true},
              std::tuple{true, true, false, false}}) {
          // The conjunction can only switch AVX2 off, never on where it was off at the start.
          UseAVX2 = avx2 && wide;
          With(threads, sse2, [&] {
            Ref<ITransformation> keep(New<TAffineTransformation>());
            auto& t = static_cast<TAffineTransformation&>(*keep);
            t.Rotate(30, 21, 17.5f);
            t.Scale(1.3f, 0.9f);
            t.Translate(7.25f, -3.5f);
            // Swapped coordinates make the background differ from the source, and the forced alpha
            // makes it opaque.
            auto dst = Make(97, 71, [](int32_t x, int32_t y) { return Noise(y, x) | 0xFF000000u; });
            Ref<IRasterizer> r;
            if (regular) r = Ref<IRasterizer>(New<TRegularRasterizer>());
            Transform(dst.get(), src.get(), t, r.get());
            // The pixels are copied out because dst dies with the lambda. With calls the lambda
            // before it returns, so capturing run by reference is enough to advance the slot.
            results[run++] = PixelsOf(dst.get());
          });
        }
        UseAVX2 = avx2;
        for (int i = 1; i < 5; ++i) EXPECT_EQ(results[0], results[i]) << filter << " " << int(mode) << " " << ma << " " << i;
      }
    }
  }
  // Rotation and super-sampled shrinking too.
  SetStretchFilter(src.get(), sfLinear);
  src->SetDrawMode(dmOpaque);
  src->SetMasterAlpha(255);
  std::vector<TColor32> rotated[2], shrunk[2];
  // Run 0 is single-threaded without SSE2, run 1 has both on.
  for (int i = 0; i < 2; ++i)
    With(i == 1, i == 1, [&] {
      Owned<TBitmap32> r = RotateBitmap32(src.get(), false, 10);
      rotated[i] = PixelsOf(r.get());
      Ref<ITransformation> keep(New<TAffineTransformation>());
      auto& t = static_cast<TAffineTransformation&>(*keep);
      t.Scale(0.2f, 0.3f);
      auto dst = Make(20, 20, [](int32_t, int32_t) { return 0u; });
      TransformBitmap32(src.get(), dst.get(), t, true);
      shrunk[i] = PixelsOf(dst.get());
    });
  EXPECT_EQ(rotated[0], rotated[1]);
  EXPECT_EQ(shrunk[0], shrunk[1]);
}

TEST_F(RasterizersTest, EmptySourceClipDrawsNothingAndReportsNoChange) {
  auto src = Make(10, 10, Noise);
  // Left equals right, so the clip has no width although it is 4 high.
  src->SetClipRect(Rect(4, 4, 4, 8));
  auto dst = Make(10, 10, [](int32_t, int32_t) { return 0x11223344u; });
  int changes = 0;
  // Attached after Make has filled the bitmap, so the setup's own writes are not counted.
  dst->FOnChange = [&](TObject*) { ++changes; };
  Ref<ITransformation> keep(New<TAffineTransformation>());
  Transform(dst.get(), src.get(), static_cast<TAffineTransformation&>(*keep));
  EXPECT_EQ(changes, 0);
  for (TColor32 p : PixelsOf(dst.get())) ASSERT_EQ(p, 0x11223344u);
  src->ResetClipRect();
  // The same call with the clip removed must report and copy, which shows that the zero count
  // above was not due to a handler that never fires.
  Transform(dst.get(), src.get(), static_cast<TAffineTransformation&>(*keep));
  EXPECT_GT(changes, 0);
  EXPECT_EQ(PixelsOf(dst.get()), PixelsOf(src.get()));
}

TEST_F(RasterizersTest, SuperSamplingFactorsAndAverages) {
  Ref<ITransformation> keep(New<TAffineTransformation>());
  auto& t = static_cast<TAffineTransformation&>(*keep);
  // No bitmap takes part in the factor checks, so the source size is given by hand.
  t.SrcRect = TFloatRect{0, 0, 100, 100};
  // Scales with the factors expected on each axis: 0.3 gives 3 and 0.6 gives 2, close to the
  // reciprocal, but 0.01 gives just 3 here. Enlargement and a zero scale give 1.
  struct Case {
    float sx, sy;
    int32_t fx, fy;
  } cases[] = {{1, 1, 1, 1}, {0.5f, 1, 2, 1}, {0.3f, 0.6f, 3, 2}, {0.01f, 2, 3, 1}, {0, 1, 1, 1}};
  for (const Case& c : cases) {
    // Without this the scales of successive cases would multiply.
    t.Clear();
    t.Scale(c.sx, c.sy);
    int32_t fx, fy;
    GetSuperSamplingFactors(t, fx, fy);
    EXPECT_EQ(fx, c.fx) << c.sx;
    EXPECT_EQ(fy, c.fy) << c.sy;
  }
  // 3 x 3 shrinking of a 3 x 3 block pattern averages each block (nearest sampling).
  auto src = Make(6, 3, [](int32_t x, int32_t y) { return x < 3 ? (y == 1 && x == 1 ? 0xFF000000u : 0xFFFFFFFFu) : 0xFF303030u; });
  // Nearest sampling reads unmixed source pixels, so no colour leaks between the two blocks and
  // the averages can be worked out by hand.
  SetStretchFilter(src.get(), sfNearest);
  t.Clear();
  t.SrcRect = TFloatRect{};
  t.Scale(1.0f / 3, 1.0f / 3);
  auto dst = Make(2, 1, [](int32_t, int32_t) { return 0u; });
  TransformBitmap32(src.get(), dst.get(), t, true);
  EXPECT_EQ(dst->GetPixel(0, 0), 0xFFE2E2E2u);  // 8 x 255 / 9 = 226
  EXPECT_EQ(dst->GetPixel(1, 0), 0xFF303030u);
}

TEST_F(RasterizersTest, TransformerInterfaceDrawsThroughMatrixAndTransformation) {
  Ref<IBitmap32Transformer> t(New<TBitmap32Transformer>());
  Ref<IBitmap32> src = CreateInterfaceOf<IBitmap32>(), dst = CreateInterfaceOf<IBitmap32>();
  src->SetSize(4, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) src->SetPixel(x, y, Noise(x, y));
  dst->SetSize(8, 8);
  dst->Clear(0);
  TFloatMatrix m = IdentityFloatMatrix;
  // Moves the 4 x 4 source to columns and rows 4 to 7, so (5, 6) reads source (1, 2) and (3, 3)
  // lies just outside.
  MatrixTranslate(m, 4, 4);
  t->Transform(src.get(), dst.get(), m, nullptr);
  EXPECT_EQ(dst->GetPixel(5, 6), src->GetPixel(1, 2));
  EXPECT_EQ(dst->GetPixel(3, 3), 0u);
  Ref<ITransformation> tr(New<TAffineTransformation>());
  static_cast<TAffineTransformation&>(*tr).Rotate(2, 2, 180);
  // Wipes the first drawing so that its pixels cannot satisfy the checks below.
  dst->Clear(0);
  t->Transform(src.get(), dst.get(), tr.get(), true, nullptr);
  EXPECT_EQ(dst->GetPixel(3, 3), src->GetPixel(1, 1));  // (x, y) -> (4 - x, 4 - y)
  EXPECT_EQ(dst->GetPixel(1, 2), src->GetPixel(3, 2));
}

TEST_F(RasterizersTest, TurnedSmallPictureLeavesTheRestOfALargerDestinationAlone) {
  // A 4 x 4 red picture turned by 30 degrees and enlarged 3.5 times about the centre of a 32 x 32
  // transparent destination, through either rasterizer: only the area it covers changes, the
  // corners stay as they were (the regular rasterizer used to stretch the edge colour over the
  // whole destination).
  auto src = Make(4, 4, [](int32_t, int32_t) { return 0xFFFF0000u; });
  for (TStretchFilter filter : {sfNearest, sfLinear, sfLanczos, sfMitchell}) {
    for (bool regular : {false, true}) {
      for (TDrawMode mode : {dmOpaque, dmBlend}) {
        SetStretchFilter(src.get(), filter);
        src->SetDrawMode(mode);
        Ref<ITransformation> keep(New<TAffineTransformation>());
        auto& t = static_cast<TAffineTransformation&>(*keep);
        // The order matters: the picture's centre (2, 2) goes to the origin, is scaled and turned
        // there, and then goes to (16, 16). Scaling or turning first would swing the picture away
        // from the centre.
        t.Translate(-2, -2);
        t.Scale(3.5f, 3.5f);
        t.Rotate(30);
        t.Translate(16, 16);
        constexpr TColor32 kClear = 0x00123456u;  // transparent, and shows any write
        auto dst = Make(32, 32, [](int32_t, int32_t) { return kClear; });
        Ref<IRasterizer> r;
        if (regular) r = Ref<IRasterizer>(New<TRegularRasterizer>());
        Transform(dst.get(), src.get(), t, r.get());
        const std::string what = std::to_string(filter) + (regular ? " regular " : " default ") + std::to_string(mode);
        // The enlarged side is 14, so after the turn the picture reaches 7 x (cos 30 + sin 30),
        // about 9.6, from the centre on each axis. It spans roughly 6.4 to 25.6, well clear of
        // coordinate 2 and of the corners.
        for (auto [x, y] : {std::pair{0, 0}, std::pair{31, 0}, std::pair{0, 31}, std::pair{31, 31}, std::pair{16, 2},
                            std::pair{2, 16}})
          EXPECT_EQ(dst->GetPixel(x, y), kClear) << what << " at " << x << "," << y;
        // The source is opaque and of one colour, so copying and blending must give the same value
        // at the centre.
        EXPECT_EQ(dst->GetPixel(16, 16), 0xFFFF0000u) << what;
      }
    }
  }
}

}  // namespace test_rasterizers
