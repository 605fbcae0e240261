/*
 * Exercises helpers that round numbers, fit a rectangle into another, and resize, flatten or
 * stretch bitmaps. Rounding and fitting are checked on plain values, the pixel work on pictures of
 * one or two pixels so that whole results can be written out. Much depends on the source's draw
 * mode: a dmBlend source is mixed with the background colour, while an opaque one is copied with
 * its alpha unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BitmapTestUtil.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace test_bitmap32_helpers {

using namespace qb;
using namespace qb::test;

namespace {
using Px = std::vector<TColor32>;
// Bg is opaque blue, so a blend shows in both channels: half-transparent red leaves 128 (0x80) of
// red and 127 (0x7F) of blue.
constexpr TColor32 R = 0xFFFF0000, G = 0xFF00FF00, Bg = 0xFF0000FF;
// Half-transparent red blended over opaque blue: the blend mixes the alpha too (128 + 127 * 127 / 255).
constexpr TColor32 HalfRed = 0x80FF0000, HalfRedOverBlue = 0xBF80007F;

class HelpersTest : public ::testing::Test {
 protected:
  // Has to precede Dest, whose initializer already needs the units; reverse destruction then
  // releases Dest first.
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit};
  Ref<IBitmap32> Dest = CreateInterfaceOf<IBitmap32>();
};
}  // namespace

TEST(RoundHalfEvenTest, HalvesGoToTheEvenNeighbour) {
  // Only exact ties go to the even side: 1.5 and 2.5 both give 2, while 2.5001 gives 3. The
  // negative values mirror this, so -2.5 gives -2.
  const struct {
    double v;
    int64_t r;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.v), c.r) << c.v;
}

TEST(FitRectProportionalTest, LargestRectangleOfTheSourceRatio) {
  // The scale is the smaller of the width and height ratios. For 400 x 300 in 200 x 200 it is
  // min(0.5, 0.67) = 0.5, giving 200 x 150; centring splits the spare 50 rows into 25 above and 25
  // below. An offset target shifts the result, so the top becomes 20 + 25 = 45. An empty source
  // yields the whole target, and a target without width still yields a 1 x 1 rectangle.
  const struct {
    TRect src, target;
    bool center;
    TRect expected;
  } cases[] = {
      {Rect(0, 0, 400, 300), Rect(0, 0, 200, 200), true, Rect(0, 25, 200, 175)},
      {Rect(0, 0, 400, 300), Rect(0, 0, 200, 200), false, Rect(0, 0, 200, 150)},
      {Rect(0, 0, 400, 300), Rect(10, 20, 210, 220), true, Rect(10, 45, 210, 195)},  // offset target
      {Rect(0, 0, 100, 400), Rect(0, 0, 200, 200), true, Rect(75, 0, 125, 200)},    // tall: height decides
      {Rect(0, 0, 2, 1), Rect(0, 0, 100, 100), false, Rect(0, 0, 100, 50)},          // small sources grow
      {Rect(0, 0, 4, 1), Rect(0, 0, 10, 10), false, Rect(0, 0, 10, 2)},              // 2.5 rounds to 2
      {Rect(0, 0, 4, 1), Rect(0, 0, 14, 14), false, Rect(0, 0, 14, 4)},              // 3.5 rounds to 4
      {Rect(0, 0, 1000, 1), Rect(0, 0, 10, 10), false, Rect(0, 0, 10, 1)},           // at least 1 pixel
      {Rect(5, 5, 5, 9), Rect(0, 0, 10, 10), true, Rect(0, 0, 10, 10)},              // empty source: target
      {Rect(0, 0, 4, 3), Rect(10, 10, 10, 50), false, Rect(10, 10, 11, 11)},         // zero-width target
  };
  for (const auto& c : cases) {
    const TRect r = FitRectProportional(c.src, c.target, c.center);
    EXPECT_EQ(r, c.expected) << c.src.Width() << "x" << c.src.Height() << " in " << c.target.Left << ","
                             << c.target.Top << "," << c.target.Right << "," << c.target.Bottom << ": " << r.Left
                             << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
}

TEST_F(HelpersTest, ResizeDerivesAMissingSideFromTheRatio) {
  // A zero in w or h asks for that side to be computed: 100 * 400 / 300 = 133.3 gives 133. For the
  // 1 x 100 source the width would be 0.1, so it is raised to 1.
  const struct {
    int32_t sw, sh, w, h, ew, eh;
  } cases[] = {
      {400, 300, 0, 100, 133, 100},
      {300, 400, 100, 0, 100, 133},
      {0, 0, 0, 7, 7, 7},  // an empty source counts as 1 x 1
      {1, 100, 0, 10, 1, 10},
  };
  for (const auto& c : cases) {
    Ref<IBitmap32> src = Filled(c.sw, c.sh, R);
    // Dest is shared by all cases, so each call also has to replace the size left by the one
    // before.
    ResizeBitmap32(src.get(), Dest.get(), Bg, c.w, c.h, true, true);
    EXPECT_EQ(Dest->GetWidth(), c.ew) << c.sw << "x" << c.sh;
    EXPECT_EQ(Dest->GetHeight(), c.eh) << c.sw << "x" << c.sh;
  }
}

TEST_F(HelpersTest, ResizePlacesTheSourceAndFillsTheRest) {
  // 2 x 1 fits into 4 x 4 as 4 x 2, which leaves one background row above and one below when
  // centred. Without centring the destination itself shrinks to 4 x 2 instead of getting bands.
  // The 1 x 1 source in 4 x 2 becomes 2 x 2 with one background column on either side.
  const struct {
    const char* what;
    Ref<IBitmap32> src;
    int32_t w, h;
    bool keepRatio, center;
    int32_t ew, eh;
    Px expected;
  } cases[] = {
      {"fitted and centred: bands in the background colour", MakeBitmap(2, 1, {R, G}), 4, 4, true, true, 4, 4,
       {Bg, Bg, Bg, Bg, R, R, G, G, R, R, G, G, Bg, Bg, Bg, Bg}},
      {"fitted, not centred: the picture takes the fitted size", MakeBitmap(2, 1, {R, G}), 4, 4, true, false, 4, 2,
       {R, R, G, G, R, R, G, G}},
      {"stretched", MakeBitmap(2, 1, {R, G}), 4, 2, false, true, 4, 2, {R, R, G, G, R, R, G, G}},
      {"blending source over the colour, centred", MakeBitmap(1, 1, {HalfRed}, dmBlend), 4, 2, true, true, 4, 2,
       {Bg, HalfRedOverBlue, HalfRedOverBlue, Bg, Bg, HalfRedOverBlue, HalfRedOverBlue, Bg}},
      {"blending source, stretched", MakeBitmap(1, 1, {HalfRed}, dmBlend), 2, 1, false, false, 2, 1,
       {HalfRedOverBlue, HalfRedOverBlue}},
      {"opaque source keeps its alpha", MakeBitmap(1, 1, {HalfRed}), 2, 1, false, false, 2, 1, {HalfRed, HalfRed}},
  };
  for (const auto& c : cases) {
    // No case expects 3 x 3, so a destination that was not resized fails as well.
    Ref<IBitmap32> dest = Filled(3, 3, 0xFFFFFFFF);  // old content must not show through
    ResizeBitmap32(c.src.get(), dest.get(), Bg, c.w, c.h, c.keepRatio, c.center);
    EXPECT_EQ(dest->GetWidth(), c.ew) << c.what;
    EXPECT_EQ(dest->GetHeight(), c.eh) << c.what;
    EXPECT_EQ(Pixels(dest.get()), c.expected) << c.what;
    EXPECT_EQ(dest->GetDrawMode(), dmOpaque) << c.what;  // the destination keeps its mode
  }
}

TEST_F(HelpersTest, FlattenPaintsBlendingPicturesOverTheColourAndCopiesOthers) {
  // The second pixel has alpha 0, so its white must vanish and leave exactly Bg.
  Ref<IBitmap32> blending = MakeBitmap(2, 1, {HalfRed, 0x00FFFFFF}, dmBlend);
  FlattenBitmap32(blending.get(), Dest.get(), Bg);
  EXPECT_EQ(Pixels(Dest.get()), (Px{HalfRedOverBlue, Bg}));
  EXPECT_EQ(Dest->GetDrawMode(), dmOpaque);
  EXPECT_EQ(Pixels(blending.get()), (Px{HalfRed, 0x00FFFFFF}));  // the source is untouched

  Ref<IBitmap32> opaque = MakeBitmap(1, 2, {HalfRed, G});
  // Set to the opposite mode beforehand, so that dmOpaque afterwards can only come from the call.
  Dest->SetDrawMode(dmBlend);
  FlattenBitmap32(opaque.get(), Dest.get(), Bg);
  EXPECT_EQ(Dest->GetWidth(), 1);
  EXPECT_EQ(Pixels(Dest.get()), (Px{HalfRed, G}));
  EXPECT_EQ(Dest->GetDrawMode(), dmOpaque);  // a copy takes the source's settings
}

TEST_F(HelpersTest, StretchToNewBitmapMakesANewPicture) {
  Ref<IBitmap32> src = MakeBitmap(2, 1, {R, G});
  Ref<IBitmap32> big = StretchToNewBitmap32(src.get(), 4, 2);
  ASSERT_TRUE(big);
  EXPECT_NE(big.get(), src.get());
  EXPECT_EQ(Pixels(big.get()), (Px{R, R, G, G, R, R, G, G}));
  // A zero side still returns an object, one that reports itself empty, so the result can be
  // dereferenced without a null check.
  EXPECT_TRUE(StretchToNewBitmap32(src.get(), 0, 5)->Empty());
}

}  // namespace test_bitmap32_helpers
