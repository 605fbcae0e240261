#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bitmap/BlendAVX2.h"
#include "bitmap/Resamplers.h"
#include "bitmap/WorkerPool.h"
#include "core/Random.h"

namespace test_resamplers {

using namespace qb;

namespace {
using Px = std::vector<TColor32>;

Owned<TBitmap32> Make(int32_t w, int32_t h) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(w, h);
  return b;
}

Px PixelsOf(const TBitmap32& b) {
  return b.Bits() ? Px(b.Bits(), b.Bits() + static_cast<std::size_t>(b.GetWidth()) * b.GetHeight()) : Px{};
}

Owned<TBitmap32> Noise(int32_t w, int32_t h, uint64_t seed) {
  Owned<TBitmap32> b = Make(w, h);
  RandSeed(seed);
  for (int32_t i = 0; i < w * h; ++i)
    b->Bits()[i] = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  return b;
}
}  // namespace

TEST(ResamplersTest, NearestMapsColumnsByTheStep) {
  Owned<TBitmap32> src = Make(2, 2);
  const TColor32 a = 0xFF000001, b = 0xFF000002, c = 0xFF000003, d = 0xFF000004;
  src->Bits()[0] = a;
  src->Bits()[1] = b;
  src->Bits()[2] = c;
  src->Bits()[3] = d;
  Owned<TBitmap32> dst = Make(4, 4);
  src->DrawTo(dst.get(), TRect{0, 0, 4, 4});
  EXPECT_EQ(PixelsOf(*dst), (Px{a, a, b, b, a, a, b, b, c, c, d, d, c, c, d, d}));

  // A source rectangle reaching outside the source.
  TNearestResampler nearest(src.get());
  try {
    nearest.Resample(dst.get(), TRect{0, 0, 4, 4}, dst->BoundsRect(), src.get(), TRect{0, 0, 3, 2}, dmOpaque, {});
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid SrcRect");
  }
  EXPECT_THROW(src->DrawTo(dst.get(), TRect{0, 0, 4, 4}, TRect{-1, 0, 2, 2}), ESrcInvalidException);
}

// Draft 100 x 100 to 10 x 10: blocks of 10 x 10, the last row's blocks 9 rows high (the row
// position is clamped to the last source row).
TEST(ResamplersTest, DraftAveragesBlocks) {
  Owned<TBitmap32> src = Make(100, 100);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) src->SetPixel(x, y, 0xFF000000u | static_cast<TColor32>(y) << 8 | static_cast<TColor32>(x));
  SetStretchFilter(src.get(), sfDraft);
  EXPECT_EQ(GetStretchFilter(src.get()), sfDraft);
  Owned<TBitmap32> dst = Make(10, 10);
  src->DrawTo(dst.get(), dst->BoundsRect());
  // Columns 30..39 average 34.5 -> 35 (rounded); rows 50..59 -> 54.5 -> 55; last rows 90..98 -> 94.
  EXPECT_EQ(dst->GetPixel(3, 5), 0xFF003723u);
  EXPECT_EQ(dst->GetPixel(0, 9), 0xFF005E05u);
  // A uniform picture keeps its colour.
  Owned<TBitmap32> white = Make(100, 100);
  white->Clear(0xFFFFFFFF);
  SetStretchFilter(white.get(), sfDraft);
  white->DrawTo(dst.get(), dst->BoundsRect());
  EXPECT_EQ(PixelsOf(*dst), Px(100, 0xFFFFFFFF));
}

TEST(ResamplersTest, StretchFilterRoundTrip) {
  Owned<TBitmap32> b = Make(1, 1);
  EXPECT_EQ(b->GetResamplerClassName(), "TFastNearestResampler");
  EXPECT_EQ(GetStretchFilter(b.get()), sfNearest);
  for (TStretchFilter f : {sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell}) {
    SetStretchFilter(b.get(), f);
    EXPECT_EQ(GetStretchFilter(b.get()), f) << int(f);
  }
  TResamplerItem* item = SaveResamplerSettings(b.get());
  SetStretchFilter(b.get(), sfLinear);
  RestoreResamplerSettings(b.get(), item);
  EXPECT_EQ(GetStretchFilter(b.get()), sfMitchell);
  // A new kernel resampler has the Lanczos kernel.
  TKernelResampler k;
  EXPECT_EQ(k.GetKernelClassName(), "TLanczosKernel");
}

TEST(ResamplersTest, KernelsAndTableModes) {
  struct Case {
    TCustomKernel* k;
    float width, at0, at05, at15;
  } cases[] = {
      {New<TLinearKernel>(), 1, 1, 0.5f, 0},
      {New<TCosineKernel>(), 1, 1, 0.5f, 0},
      {New<TSplineKernel>(), 2, 2.0f / 3, 2.0f / 3 - 0.25f + 0.0625f, 0.5f * 0.5f * 0.5f / 6},
      {New<TLanczosKernel>(), 3, 1, 0, 0},
      {New<TMitchellKernel>(), 2, 16.0f / 18, 0, 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.k->GetWidth(), c.width) << c.k->ClassName();
    EXPECT_NEAR(c.k->Filter(0), c.at0, 1e-6) << c.k->ClassName();
    EXPECT_EQ(c.k->Filter(c.width), 0) << c.k->ClassName();
    EXPECT_EQ(c.k->Filter(-c.width - 1), 0) << c.k->ClassName();
    if (c.at05 != 0) {
      EXPECT_NEAR(c.k->Filter(0.5f), c.at05, 1e-6) << c.k->ClassName();
    }
    if (c.at15 != 0) {
      EXPECT_NEAR(c.k->Filter(1.5f), c.at15, 1e-6) << c.k->ClassName();
    }
    c.k->Free();
  }
  TKernelResampler r;
  r.SetKernel(New<TLinearKernel>());
  r.SetKernelMode(kmTableNearest);
  EXPECT_FLOAT_EQ(r.Evaluate(0.3f), 1 - 10.0f / 32);  // k = Trunc(0.3 * 32 + 0.5) = 10
  r.SetKernelMode(kmTableLinear);
  EXPECT_NEAR(r.Evaluate(0.3f), 0.7f, 1e-6);
}

TEST(ResamplersTest, LinearOnAOnePixelWideSourceRepeatsIt) {
  Owned<TBitmap32> src = Make(1, 2);
  src->Bits()[0] = 0xFF102030;
  src->Bits()[1] = 0xFF102030;
  SetStretchFilter(src.get(), sfLinear);
  Owned<TBitmap32> dst = Make(3, 4);
  src->DrawTo(dst.get(), dst->BoundsRect());
  EXPECT_EQ(PixelsOf(*dst), Px(12, 0xFF102030));
}

// Every scaler and transfer gives the same bytes with 1 to 16 workers and with UseSSE2 off,
// on odd sizes, an offset destination rectangle and a clip rectangle.
TEST(ResamplersTest, SameBytesWithAnyWorkerCountAndWithoutSSE2) {
  Owned<TBitmap32> src = Noise(37, 29, 7);
  struct Mode {
    TDrawMode draw;
    TCombineMode combine;
    uint32_t alpha;
  } modes[] = {{dmOpaque, cmBlend, 255}, {dmOpaque, cmBlend, 100}, {dmBlend, cmBlend, 255},
               {dmBlend, cmMerge, 255},  {dmBlend, cmBlend, 77},   {dmTransparent, cmBlend, 255}};
  const TRect targets[] = {{-5, 3, 66, 50}, {2, 1, 20, 14}, {0, 0, 37, 29}};
  const TRect clip{1, 2, 52, 40};
  TThreadPool* pool = GetThreadPool();
  for (TStretchFilter f : {sfNearest, sfDraft, sfLinear, sfCosine, sfSpline, sfLanczos, sfMitchell})
    for (const Mode& m : modes)
      for (const TRect& target : targets) {
        SetStretchFilter(src.get(), f);
        src->SetDrawMode(m.draw);
        src->SetCombineMode(m.combine);
        src->SetMasterAlpha(m.alpha);
        src->SetOuterColor(src->GetPixel(3, 3));
        auto draw = [&] {
          Owned<TBitmap32> dst = Noise(53, 41, 11);
          dst->SetClipRect(clip);
          src->DrawTo(dst.get(), target);
          return PixelsOf(*dst);
        };
        MultiThreadingEnabled = false;
        const Px reference = draw();
        MultiThreadingEnabled = true;
        for (int32_t workers : {1, 2, 5, 16}) {
          pool->SetCPUCount(workers);
          ASSERT_EQ(draw(), reference) << "filter " << int(f) << " mode " << int(m.draw) << " workers " << workers;
        }
        UseSSE2 = false;
        ASSERT_EQ(draw(), reference) << "filter " << int(f) << " mode " << int(m.draw) << " without SSE2";
        UseSSE2 = true;
      }
  pool->SetCPUCount(ProcessorCount());
}

// The kernel stretch of a larger picture, where workers take blocks of rows and keep the source
// rows they converted: slight and strong reductions (a few rows per destination row, and so many
// that no rows are kept), an enlargement and a part of the picture, each clipped, give the
// same bytes with 1 to 16 workers, with UseSSE2 off and with the AVX passes off.
TEST(ResamplersTest, KernelStretchOfALargerPictureIsTheSameWithAnyWorkerCountAndWithoutSSE2) {
  Owned<TBitmap32> src = Noise(301, 157, 13);
  struct Case {
    TRect target, source;
  } cases[] = {{{-7, -3, 244, 128}, {0, 0, 301, 157}},  // about 0.82
               {{3, 2, 18, 10}, {0, 0, 301, 157}},      // about 0.05: more rows than are kept
               {{-40, -25, 560, 300}, {0, 0, 301, 157}},
               {{0, 0, 200, 90}, {33, 21, 280, 140}}};
  const TRect clip{1, 2, 230, 110};
  TThreadPool* pool = GetThreadPool();
  for (TStretchFilter f : {sfMitchell, sfLanczos, sfCosine})
    for (uint32_t alpha : {255u, 140u})
      for (const Case& c : cases) {
        SetStretchFilter(src.get(), f);
        src->SetDrawMode(alpha == 255 ? dmOpaque : dmBlend);
        src->SetCombineMode(cmMerge);
        src->SetMasterAlpha(alpha);
        auto draw = [&] {
          Owned<TBitmap32> dst = Noise(240, 120, 17);
          dst->SetClipRect(clip);
          src->DrawTo(dst.get(), c.target, c.source);
          return PixelsOf(*dst);
        };
        MultiThreadingEnabled = false;
        UseSSE2 = false;
        const Px reference = draw();
        UseSSE2 = true;
        ASSERT_EQ(draw(), reference) << "filter " << int(f) << " target " << c.target.Width() << " single-threaded";
        MultiThreadingEnabled = true;
        for (int32_t workers : {1, 2, 5, 16}) {
          pool->SetCPUCount(workers);
          ASSERT_EQ(draw(), reference) << "filter " << int(f) << " target " << c.target.Width() << " workers "
                                       << workers;
        }
        // Where the processor has AVX the stretch computes rows in pairs with it (and in fours
        // with AVX-512); the pairs alone and the SSE2 passes alone give the same bytes.
        const bool avx = UseAVXStretch, avx512 = UseAVX512Stretch;
        UseAVX512Stretch = false;
        ASSERT_EQ(draw(), reference) << "filter " << int(f) << " target " << c.target.Width() << " without AVX-512";
        UseAVXStretch = false;
        ASSERT_EQ(draw(), reference) << "filter " << int(f) << " target " << c.target.Width() << " without AVX";
        UseAVXStretch = avx;
        UseAVX512Stretch = avx512;
      }
  pool->SetCPUCount(ProcessorCount());
}

// The kernel stretch's vector passes (four rows at once with AVX-512, two with AVX, one with
// SSE2) against its plain passes where their tails lie: destination widths 1 to 17 (the groups
// of four and sixteen columns and what is left of them), heights that leave 0 to 3 rows after
// the groups of four rows, enlargements and reductions, targets at odd offsets reaching past the
// clip, opaque and blended (the rows go through the scratch rows).
TEST(ResamplersTest, KernelStretchVectorPassesGiveThePlainBytesAtEveryTail) {
  Owned<TBitmap32> src = Noise(23, 19, 29);
  SetStretchFilter(src.get(), sfMitchell);
  struct Zoom {
    TRect source;
    int32_t scalePercent;  // destination size in percent of the source part's
  } zooms[] = {{{0, 0, 23, 19}, 230}, {{0, 0, 23, 19}, 60}, {{3, 1, 20, 18}, 97}, {{5, 2, 9, 7}, 400}};
  const bool avx = UseAVXStretch, avx512 = UseAVX512Stretch;
  for (const Zoom& z : zooms)
    for (int32_t width = 1; width <= 17; ++width)
      for (uint32_t alpha : {255u, 90u}) {
        const int32_t height = 1 + (width * 3) % 11;  // 1 .. 11: every remainder of four rows
        // The whole target is the part scaled; only a window of width x height is inside the clip.
        const int32_t tw = std::max(width + 3, z.source.Width() * z.scalePercent / 100);
        const int32_t th = std::max(height + 3, z.source.Height() * z.scalePercent / 100);
        const TRect target{-3, -1, tw - 3, th - 1};
        src->SetDrawMode(alpha == 255 ? dmOpaque : dmBlend);
        src->SetMasterAlpha(alpha);
        auto draw = [&] {
          Owned<TBitmap32> dst = Noise(width + 4, height + 4, 31);
          dst->SetClipRect(TRect{1, 1, 1 + width, 1 + height});
          src->DrawTo(dst.get(), target, z.source);
          return PixelsOf(*dst);
        };
        MultiThreadingEnabled = false;
        UseSSE2 = false;
        const Px reference = draw();
        UseSSE2 = true;
        const Px fours = draw();
        UseAVX512Stretch = false;
        const Px pairs = draw();
        UseAVXStretch = false;
        const Px ones = draw();
        UseAVXStretch = avx;
        UseAVX512Stretch = avx512;
        MultiThreadingEnabled = true;
        const auto where = [&] {
          return "scale " + std::to_string(z.scalePercent) + "% width " + std::to_string(width) + " height " +
                 std::to_string(height) + " alpha " + std::to_string(alpha);
        };
        ASSERT_EQ(fours, reference) << where();
        ASSERT_EQ(pairs, reference) << "without AVX-512: " << where();
        ASSERT_EQ(ones, reference) << "SSE2 alone: " << where();
      }
}

// A bitmap blended onto itself with overlapping areas reads its own unchanged rows, however
// many workers blend and with UseSSE2 off.
TEST(ResamplersTest, OverlappingBlockTransferOntoItselfIsTheSameWithAnyWorkerCount) {
  struct Mode {
    TDrawMode draw;
    TCombineMode combine;
    uint32_t alpha;
  } modes[] = {{dmOpaque, cmBlend, 90}, {dmBlend, cmBlend, 255}, {dmBlend, cmMerge, 200}};
  TThreadPool* pool = GetThreadPool();
  for (const Mode& m : modes) {
    auto draw = [&] {
      Owned<TBitmap32> b = Noise(40, 30, 5);
      b->SetDrawMode(m.draw);
      b->SetCombineMode(m.combine);
      b->SetMasterAlpha(m.alpha);
      BlockTransfer(b.get(), 3, 2, b->BoundsRect(), b.get(), TRect{0, 0, 40, 30}, m.draw);
      return PixelsOf(*b);
    };
    MultiThreadingEnabled = false;
    UseSSE2 = false;
    const Px reference = draw();
    UseSSE2 = true;
    ASSERT_EQ(draw(), reference) << "mode " << int(m.draw) << " single-threaded";
    MultiThreadingEnabled = true;
    for (int32_t workers : {2, 7}) {
      pool->SetCPUCount(workers);
      ASSERT_EQ(draw(), reference) << "mode " << int(m.draw) << " workers " << workers;
    }
    // The untouched first two rows stay the source's; the rest changed.
    const Px plain = PixelsOf(*Noise(40, 30, 5));
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + 80, reference.begin()));
    EXPECT_NE(reference, plain);
  }
  pool->SetCPUCount(ProcessorCount());
}

TEST(ResamplersTest, KernelResampleWithCustomModeDrawsOpaque) {
  Owned<TBitmap32> src = Noise(8, 8, 3);
  SetStretchFilter(src.get(), sfLanczos);
  src->SetDrawMode(dmCustom);
  int calls = 0;
  src->FOnPixelCombine = [&](TColor32, TColor32&, TColor32) { ++calls; };
  Owned<TBitmap32> a = Make(13, 13), b = Make(13, 13);
  src->DrawTo(a.get(), a->BoundsRect());
  src->SetDrawMode(dmOpaque);
  src->DrawTo(b.get(), b->BoundsRect());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(PixelsOf(*a), PixelsOf(*b));
}

// The linear stretch's vector rows against its plain rows: sources of odd widths, reductions and
// enlargements, parts reaching the source's right edge (whose last column has no right
// neighbour), clips that start the rows at every offset of a four-pixel group, opaque and blended
// with alpha 0, 255 and in between.
TEST(ResamplersTest, LinearStretchVectorRowsGiveThePlainBytes) {
  struct Case {
    int32_t srcW, srcH;
    TRect target, source;
  } cases[] = {{1, 5, {0, 0, 9, 7}, {0, 0, 1, 5}},        {2, 2, {-3, 0, 17, 9}, {0, 0, 2, 2}},
               {7, 3, {0, 0, 23, 6}, {0, 0, 7, 3}},       {33, 17, {1, 2, 12, 9}, {0, 0, 33, 17}},
               {301, 157, {-7, -3, 244, 128}, {0, 0, 301, 157}}, {301, 157, {0, 0, 200, 90}, {33, 21, 280, 140}},
               {64, 40, {0, 0, 237, 119}, {5, 3, 64, 40}},  {250, 3, {0, 0, 61, 5}, {249, 0, 250, 3}}};
  for (const Case& c : cases) {
    Owned<TBitmap32> src = Noise(c.srcW, c.srcH, 21);
    // Alpha 0 and 255 in stripes beside the noise's in-between values.
    for (int32_t y = 0; y < c.srcH; ++y)
      for (int32_t x = 0; x < c.srcW; x += 3) {
        TColor32& p = src->Bits()[y * c.srcW + x];
        p = (p & 0x00FFFFFFu) | (y % 2 ? 0xFF000000u : 0u);
      }
    SetStretchFilter(src.get(), sfLinear);
    for (uint32_t alpha : {255u, 140u})
      for (TDrawMode mode : {dmOpaque, dmBlend})
        for (int32_t offset = 0; offset < 4; ++offset) {
          src->SetDrawMode(mode);
          src->SetMasterAlpha(alpha);
          auto draw = [&] {
            Owned<TBitmap32> dst = Noise(240, 120, 17);
            dst->SetClipRect(TRect{offset, 1, 231 + offset, 118});
            src->DrawTo(dst.get(), c.target, c.source);
            return PixelsOf(*dst);
          };
          MultiThreadingEnabled = false;
          UseSSE2 = false;
          const Px reference = draw();
          UseSSE2 = true;
          const Px vector = draw();
          const bool avx2 = UseAVX2;
          UseAVX2 = false;
          const Px fourAtATime = draw();
          UseAVX2 = avx2;
          MultiThreadingEnabled = true;
          ASSERT_EQ(vector, reference) << "source " << c.srcW << " x " << c.srcH << " target width "
                                       << c.target.Width() << " alpha " << alpha << " mode " << int(mode) << " offset "
                                       << offset;
          ASSERT_EQ(fourAtATime, reference) << "without AVX2: source " << c.srcW << " x " << c.srcH
                                            << " target width " << c.target.Width() << " offset " << offset;
        }
  }
}

}  // namespace test_resamplers
