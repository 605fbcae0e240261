/*
 * Exercises blending that is steered by a time map, and the row blender that can split its work
 * over threads. Each test fills small bitmaps from a per-pixel function, blends them into a fresh
 * or wholly overwritten destination and compares pixels with fixed values, a hand-worked formula
 * or another run of the same job. Threading and SSE2 are process-wide switches, so a test that
 * flips them has to put them back for the tests after it. Comparisons are exact, so even a
 * difference in rounding between two paths fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "bitmap/MultiThreadedBlender.h"

namespace test_blend_by_map {

using namespace qb;

namespace {

Owned<TBitmap32> Make(int32_t w, int32_t h, const std::function<TColor32(int32_t, int32_t)>& f) {
  Owned<TBitmap32> b = NewOwned<TBitmap32>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixel(x, y, f(x, y));
  return b;
}

// Copies the pixels row by row, so the result outlives the bitmap and pixel (x, y) sits at index y
// * width + x.
std::vector<TColor32> PixelsOf(TBitmap32* b) {
  return std::vector<TColor32>(b->Bits(), b->Bits() + b->GetWidth() * b->GetHeight());
}

// Restores the multithreading switch after a test that changes it.
struct ThreadingSwitch {
  // Read at construction, so the object must be declared before the first store to the switch. The
  // destructor also runs when a failed ASSERT leaves the test early.
  bool saved = MultiThreadingEnabled.load();
  ~ThreadingSwitch() { MultiThreadingEnabled.store(saved); }
};

// Equal channels give the same map value whichever colour channel is read; the offset test below
// is the one that pins the channel to blue.
TColor32 Grey(uint8_t v) { return Color32(v, v, v); }

}  // namespace

TEST(BlendByMapTest, TimeMovesThePixelsInByTheirMapValue) {
  auto time = Make(256, 1, [](int32_t x, int32_t) { return Grey(static_cast<uint8_t>(x)); });
  auto target = Make(256, 1, [](int32_t, int32_t) { return 0xFF123456u; });
  auto dst = Make(256, 1, [](int32_t, int32_t) { return 0u; });
  const TRect all = Rect(0, 0, 256, 1);

  TMultiThreadedBlendByMap::DoBlend(false, time.get(), 0.0f, 0.2f, target.get(), dst.get(), all, 255, 0);
  // Mode 0 stores the target's colour even where the alpha is 0, so the pixel is not cleared to 0.
  for (TColor32 p : PixelsOf(dst.get())) ASSERT_EQ(p, 0x00123456u);  // time 0: all transparent

  // Even the last pixel is finished here: map value 255 starts at 1 x 0.8, and the remaining 0.2
  // is exactly its fade duration.
  TMultiThreadedBlendByMap::DoBlend(false, time.get(), 1.0f, 0.2f, target.get(), dst.get(), all, 255, 0);
  for (TColor32 p : PixelsOf(dst.get())) ASSERT_EQ(p, 0xFF123456u);  // time 1: all opaque

  // A pixel blend duration of 0.00001 is a hard threshold at t x 0.99999 + 0.00001.
  for (int32_t v : {0, 1, 77, 128, 254, 255}) {
    const float t = static_cast<float>(v) / 255.0f;
    // The step of 0.0001 is longer than the whole fade (0.00001) but far shorter than the gap
    // between two map values (1/255, about 0.0039), so it tests this one value's threshold from
    // both sides.
    TMultiThreadedBlendByMap::DoBlend(false, time.get(), t + 0.0001f, 0.00001f, target.get(), dst.get(), all, 255, 0);
    EXPECT_EQ(dst->GetPixel(v, 0) >> 24, 255u) << v;
    // For value 0 the earlier time would be negative.
    if (v > 0) {
      TMultiThreadedBlendByMap::DoBlend(false, time.get(), t - 0.0001f, 0.00001f, target.get(), dst.get(), all, 255, 0);
      EXPECT_EQ(dst->GetPixel(v, 0) >> 24, 0u) << v;
    }
  }
  // Inversion: the brightest appear first. Master alpha and target alpha scale the result.
  TMultiThreadedBlendByMap::DoBlend(true, time.get(), 0.5f, 0.00001f, target.get(), dst.get(), all, 255, 0);
  // Inversion turns 255 into start time 0, long past at 0.5, and 0 into start time 0.99999, not
  // yet reached.
  EXPECT_EQ(dst->GetPixel(255, 0) >> 24, 255u);
  EXPECT_EQ(dst->GetPixel(0, 0) >> 24, 0u);
  auto halfTarget = Make(256, 1, [](int32_t, int32_t) { return 0x80123456u; });
  TMultiThreadedBlendByMap::DoBlend(false, time.get(), 1.0f, 0.2f, halfTarget.get(), dst.get(), all, 200, 0);
  EXPECT_EQ(dst->GetPixel(0, 0) >> 24, 200u * 128u / 255u);  // 100.39 truncated
}

TEST(BlendByMapTest, MapsAreReadByBlueAtTheOffsetOfTheClippedRectangle) {
  // The time map's blue decides; its green says the opposite.
  auto time = Make(20, 6, [](int32_t x, int32_t y) { return 0xFF00FF00u | static_cast<TColor32>(x < 10 && y < 3 ? 0 : 255); });
  // The target holds its own coordinates; it is narrower than the time map.
  auto target = Make(14, 6, [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<TColor32>(y << 8 | x); });
  // White appears in neither map's result, so a pixel that is still white was not written.
  auto dst = Make(10, 5, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  dst->SetClipRect(Rect(1, 1, 10, 5));
  // DstRect starts above and left of the destination: the maps are read from (3, 2) on.
  TMultiThreadedBlendByMap::DoBlend(false, time.get(), 0.5f, 0.00001f, target.get(), dst.get(), Rect(-2, -1, 18, 5),
                                    255, 0);
  EXPECT_EQ(dst->GetPixel(0, 0), 0xFFFFFFFFu);  // outside the clip rectangle
  // Row 3 lies within the clip rectangle's height, so only its left edge protects this pixel.
  EXPECT_EQ(dst->GetPixel(0, 3), 0xFFFFFFFFu);
  for (int32_t y = 1; y < 5; ++y)
    for (int32_t x = 1; x < 10; ++x) {
      // Destination minus the rectangle's origin (-2, -1): pixel (1, 1) reads both maps at (3, 2)
      // and must become 0xFF000203. The maps are 20 and 14 pixels wide, so each needs its own row
      // step.
      const int32_t mx = x + 2, my = y + 1;
      const bool visible = mx < 10 && my < 3;
      EXPECT_EQ(dst->GetPixel(x, y), (visible ? 0xFF000000u : 0u) | static_cast<TColor32>(my << 8 | mx)) << x << "," << y;
    }
}

TEST(BlendByMapTest, BlendingModesUseTheSlotsAndThreadsChangeNothing) {
  ThreadingSwitch keep;
  auto time = Make(67, 41, [](int32_t x, int32_t y) { return Grey(static_cast<uint8_t>((x * 7 + y * 13) & 255)); });
  auto target = Make(67, 41, [](int32_t x, int32_t y) { return static_cast<TColor32>(x * 0x01030507u + y * 0x0B0D1113u); });
  auto background = Make(67, 41, [](int32_t x, int32_t y) { return static_cast<TColor32>(x * 0x11111111u ^ y * 0x01020408u); });
  for (int32_t blending : {0, 1, 2}) {
    std::vector<TColor32> results[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
      MultiThreadingEnabled.store(threaded == 1);
      Owned<TBitmap32> dst = NewOwned<TBitmap32>();
      // Modes 1 and 2 read what is already in the destination, so each run must start from the
      // same background.
      dst->Assign(background.get());
      TMultiThreadedBlendByMap::DoBlend(false, time.get(), 0.6f, 0.3f, target.get(), dst.get(), Rect(0, 0, 67, 41),
                                        230, blending);
      results[threaded] = PixelsOf(dst.get());
    }
    EXPECT_EQ(results[0], results[1]) << blending;
    // Recompute one pixel by hand through the slot.
    Owned<TBitmap32> plain = NewOwned<TBitmap32>();
    plain->Assign(background.get());
    TMultiThreadedBlendByMap::DoBlend(false, time.get(), 0.6f, 0.3f, target.get(), plain.get(), Rect(0, 0, 67, 41), 230, 0);
    // Mode 0 yields the faded pixel before it is laid down. Here the map value is 152 and the
    // target alpha 104: (0.6 - 0.596 x 0.7) / 0.3 = 0.609, times 230 x 104 / 255 gives alpha 57, a
    // partial one, so the background matters in the other modes.
    const TColor32 f = plain->GetPixel(5, 9), b = background->GetPixel(5, 9);
    const TColor32 expected = blending == 0 ? f : blending == 1 ? BlendPixel(f, b) : MergePixel(f, b);
    EXPECT_EQ(results[0][9 * 67 + 5], expected) << blending;
  }
}

TEST(MultiThreadedBlenderTest, ThreadingRuleAndSameBytesAnyWay) {
  // The pixel count alone does not decide: 7 x 70 is 490 and stays on one thread, while 8 x 16 is
  // only 128 and is split. For a single row the limit lies at 512.
  EXPECT_FALSE(TMultiThreadedBlender::WantsThreads(7, 70));
  EXPECT_TRUE(TMultiThreadedBlender::WantsThreads(8, 16));
  EXPECT_TRUE(TMultiThreadedBlender::WantsThreads(512, 1));
  EXPECT_FALSE(TMultiThreadedBlender::WantsThreads(511, 1));
  ThreadingSwitch keep;
  auto src = Make(33, 70, [](int32_t x, int32_t y) { return static_cast<TColor32>(x * 0x07050301u + y * 0x00FF0F13u); });
  auto bg = Make(40, 70, [](int32_t x, int32_t y) { return static_cast<TColor32>(0xFF000000u | (x * 0x30507u ^ y * 0x1F1Fu)); });
  for (int32_t ma : {255, 140}) {
    std::vector<TColor32> results[3];
    for (int mode = 0; mode < 3; ++mode) {
      Owned<TBitmap32> dst = NewOwned<TBitmap32>();
      dst->Assign(bg.get());
      // This loop is the reference for the other two modes. It picks the row function itself:
      // unweighted for master alpha 255, weighted for 140.
      if (mode == 2) {  // the plain row loop
        for (int32_t y = 0; y < 70; ++y) {
          if (ma == 255) blend::PlainBlendRow(src->GetPixelPtr(1, y), dst->GetPixelPtr(3, y), 31);
          else blend::PlainBlendRowWeighted(src->GetPixelPtr(1, y), dst->GetPixelPtr(3, y), 31, static_cast<uint32_t>(ma));
        }
      } else {
        MultiThreadingEnabled.store(mode == 1);
        Owned<TMultiThreadedBlender> job = NewOwned<TMultiThreadedBlender>();
        // 33 and 40 are the full bitmap widths, the step from row to row, while only 31 columns
        // are blended. Comparing whole bitmaps also shows a write outside those columns.
        job->DoBlend(src->GetPixelPtr(1, 0), dst->GetPixelPtr(3, 0), 31, 70, 33, 40, BlendRow, BlendRowWeighted, ma);
      }
      results[mode] = PixelsOf(dst.get());
    }
    EXPECT_EQ(results[0], results[2]) << ma;
    EXPECT_EQ(results[1], results[2]) << ma;
  }
}

// The vector rows against the plain rows (UseSSE2 off): rows of odd widths starting at every
// offset of a group, every map value, both directions, the pixel's start and end times and the
// middle, master alphas 0, 255 and in between, target alphas 0, 255 and in between, and each
// way of laying the pixel down.
TEST(BlendByMapTest, VectorRowsGiveThePlainBytes) {
  ThreadingSwitch keep;
  MultiThreadingEnabled.store(false);
  auto time = Make(83, 19, [](int32_t x, int32_t y) { return Grey(static_cast<uint8_t>((x * 37 + y * 83) & 255)); });
  auto target = Make(83, 19, [](int32_t x, int32_t y) {
    const TColor32 c = static_cast<TColor32>(x * 0x01030507u + y * 0x0B0D1113u);
    // Alphas 0, 255 and in between sit side by side, so one vector group has to handle them
    // together.
    return x % 5 == 0 ? c & 0x00FFFFFFu : x % 5 == 1 ? c | 0xFF000000u : c;
  });
  auto background = Make(90, 23, [](int32_t x, int32_t y) {
    const TColor32 c = static_cast<TColor32>(x * 0x11111111u ^ y * 0x01020408u);
    return y % 3 == 0 ? c | 0xFF000000u : c;
  });
  // The widths are 83, 13, 7, 87 and 1. The fourth asks for 87 columns from maps of 83, so both
  // paths must agree there too.
  const TRect rects[] = {{0, 0, 83, 19}, {1, 2, 14, 9}, {2, 0, 9, 19}, {3, 4, 90, 23}, {5, 1, 6, 2}};
  for (const TRect& r : rects)
    for (bool inversion : {false, true})
      for (float t : {0.0f, 0.35f, 0.7f, 1.0f})
        for (int32_t master : {0, 140, 255})
          for (int32_t blending : {0, 1, 2}) {
            std::vector<TColor32> results[2];
            for (int vector = 0; vector < 2; ++vector) {
              UseSSE2.store(vector == 1);
              Owned<TBitmap32> dst = NewOwned<TBitmap32>();
              dst->Assign(background.get());
              TMultiThreadedBlendByMap::DoBlend(inversion, time.get(), t, 0.3f, target.get(), dst.get(), r, master,
                                                blending);
              results[vector] = PixelsOf(dst.get());
            }
            // Must come before the ASSERT, which leaves the test on failure and would skip it.
            UseSSE2.store(true);
            ASSERT_EQ(results[1], results[0]) << "rect " << r.Left << "," << r.Top << " inversion " << inversion
                                              << " time " << t << " master " << master << " blending " << blending;
          }
}

// The plain rows (UseSSE2 off) against the formula worked out pixel by pixel: every map value,
// both directions, the start, the middle and the end of the pixels' fades, master alphas 0, 255
// and in between, target alphas 0, 255 and in between, and each way of laying the pixel down.
TEST(BlendByMapTest, PlainRowsFollowTheFormulaPixelByPixel) {
  ThreadingSwitch keep;
  MultiThreadingEnabled.store(false);
  // ThreadingSwitch covers only the threading flag, so this one is kept by hand.
  const bool sse2 = UseSSE2.load();
  UseSSE2.store(false);
  // x * 4 + y reaches every value from 0 to 255; the last corner gives 256, which wraps to 0.
  auto time = Make(64, 5, [](int32_t x, int32_t y) { return Grey(static_cast<uint8_t>(x * 4 + y)); });
  auto target = Make(64, 5, [](int32_t x, int32_t y) {
    const TColor32 c = static_cast<TColor32>(x * 0x01030507u + y * 0x0B0D1113u);
    return x % 3 == 0 ? c & 0x00FFFFFFu : x % 3 == 1 ? c | 0xFF000000u : c;
  });
  auto background = Make(64, 5, [](int32_t x, int32_t y) { return static_cast<TColor32>(x * 0x11111111u ^ y * 0x01020408u); });
  const float duration = 0.3f;
  // The fade is scaled by a reciprocal rounded once to float, not divided by the duration; a
  // different last bit could change the truncated alpha.
  const float inv = static_cast<float>(1.0L / static_cast<long double>(duration)), oneMinus = 1.0f - duration;
  for (bool inversion : {false, true})
    for (float now : {0.0f, 0.35f, 0.7f, 1.0f})
      for (int32_t master : {0, 140, 255})
        for (int32_t blending : {0, 1, 2}) {
          Owned<TBitmap32> dst = NewOwned<TBitmap32>();
          dst->Assign(background.get());
          TMultiThreadedBlendByMap::DoBlend(inversion, time.get(), now, duration, target.get(), dst.get(),
                                            Rect(0, 0, 64, 5), master, blending);
          for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 64; ++x) {
              float t = static_cast<float>(time->GetPixel(x, y) & 0xFFu) * (1.0f / 255.0f);
              if (inversion) t = 1.0f - t;
              // A pixel starts at t x 0.7 and fades for 0.3. Map value 51 at time 0.35: t = 0.2,
              // 0.35 - 0.14 = 0.21, and 0.21 / 0.3 = 0.7. Pixels not yet started clamp to 0,
              // finished ones to 1.
              float a = std::clamp(now - t * oneMinus, 0.0f, 1.0f);
              a = std::clamp(a * inv, 0.0f, 1.0f);
              const TColor32 g = target->GetPixel(x, y);
              // Continuing with fade 0.7, master 140 and target alpha 128: 0.7 x 140 x 128 / 255 =
              // 49.19, which the integer cast below truncates to 49.
              a = std::clamp(a * static_cast<float>(master) * static_cast<float>(g >> 24) * (1.0f / 255.0f), 0.0f,
                             255.0f);
              const TColor32 f = (g & 0x00FFFFFFu) | static_cast<TColor32>(static_cast<int32_t>(a)) << 24;
              // Taken from the untouched background, since the blend has already overwritten the
              // destination.
              const TColor32 b = background->GetPixel(x, y);
              const TColor32 expected = blending == 0 ? f : blending == 1 ? BlendPixel(f, b) : MergePixel(f, b);
              ASSERT_EQ(dst->GetPixel(x, y), expected) << "x " << x << " y " << y << " inversion " << inversion
                                                       << " time " << now << " master " << master << " blending "
                                                       << blending;
            }
        }
  UseSSE2.store(sse2);
}

}  // namespace test_blend_by_map
