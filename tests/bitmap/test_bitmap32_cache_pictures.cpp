/*
 * Checks how a picture cache resizes what it stores. Pictures go in through AddBitmapResize under
 * a string key and come back through GetBitmapReference, where size, pixels and draw mode are
 * compared with worked-out values. gtest builds the fixture anew for each test, so the tests do
 * not depend on each other's order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BitmapTestUtil.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/Bitmap32Cache.h"

using namespace qb;
using namespace qb::test;

namespace {
using Px = std::vector<TColor32>;
constexpr TColor32 R = 0xFFFF0000, G = 0xFF00FF00, HalfRed = 0x80FF0000;

class Bitmap32CachePicturesTest : public ::testing::Test {
 protected:
  // Must stay above Cache: members are built in declaration order and destroyed in reverse, so the
  // units outlive the reference made from them.
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &Bitmap32CacheUnit};
  Ref<IBitmap32Cache> Cache = CreateInterfaceOf<IBitmap32Cache>();
};
}  // namespace

TEST_F(Bitmap32CachePicturesTest, ResizedEntriesKeepTheirProportions) {
  struct Case {
    int32_t W, H, TargetW, TargetH, ExpectedW, ExpectedH;
  };
  // The smaller of the two scales wins: 400 x 300 into 800 x 900 scales by min(2, 3) = 2, giving
  // 800 x 600.
  const Case cases[] = {
      {400, 300, 200, 200, 200, 150},
      {300, 400, 200, 200, 150, 200},
      {400, 300, 800, 900, 800, 600},  // small pictures are enlarged
      {1000, 1, 10, 10, 10, 1},         // at least one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " into " << c.TargetW << "x" << c.TargetH);
    // Each case reuses the key "p", so the previous entry has to go first.
    Cache->Clear();
    Ref<IBitmap32> pic = Filled(c.W, c.H, G);
    ASSERT_TRUE(Cache->AddBitmapResize(pic, "p", c.TargetW, c.TargetH, false));
    Ref<IBitmap32> stored = Cache->GetBitmapReference("p");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetWidth(), c.ExpectedW);
    EXPECT_EQ(stored->GetHeight(), c.ExpectedH);
    EXPECT_EQ(stored->GetBits()[0], G);
  }
}

TEST_F(Bitmap32CachePicturesTest, ResizingKeepsAlphaAndDrawModeAndLeavesTheSourceAlone) {
  Ref<IBitmap32> pic = MakeBitmap(2, 1, {HalfRed, R}, dmBlend);
  Cache->AddBitmapResize(pic, "same", 2, 1, true);
  Ref<IBitmap32> same = Cache->GetBitmapReference("same");
  ASSERT_TRUE(same);
  EXPECT_NE(same.get(), pic.get());  // a copy even at the same size
  EXPECT_EQ(Pixels(same.get()), (Px{HalfRed, R}));

  // 2 x 1 fitted into 4 x 4 becomes 4 x 2, hence eight expected pixels and no bands.
  Cache->AddBitmapResize(pic, "big", 4, 4, true);
  Ref<IBitmap32> big = Cache->GetBitmapReference("big");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->GetDrawMode(), dmBlend);
  // Resizing clears the new picture to the cache's transparent black and blends the source
  // over it: the half-transparent red keeps half of its alpha.
  const TColor32 HalfRedOverNothing = 0x40800000;
  EXPECT_EQ(Pixels(big.get()), (Px{HalfRedOverNothing, HalfRedOverNothing, R, R, HalfRedOverNothing,
                                   HalfRedOverNothing, R, R}));
  EXPECT_EQ(pic->GetDrawMode(), dmBlend);
  EXPECT_EQ(Pixels(pic.get()), (Px{HalfRed, R}));
}
