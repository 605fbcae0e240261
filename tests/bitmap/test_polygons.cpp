#include <gtest/gtest.h>

#include "bitmap/Polygons.h"

namespace test_polygons {

using namespace qb;

namespace {

constexpr TFixed F(double v) { return static_cast<TFixed>(v * 65536.0); }

Owned<TBitmap32> Black(int32_t w, int32_t h) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(w, h);
  b->Clear(0xFF000000u);
  return b;
}

TArrayOfFixedPoint Box(double l, double t, double r, double b) {
  return {FixedPoint(F(l), F(t)), FixedPoint(F(r), F(t)), FixedPoint(F(r), F(b)), FixedPoint(F(l), F(b))};
}

}  // namespace

TEST(PolygonsTest, PlainFillCoversPixelCentresWithTheEvenOddRule) {
  // Outer square, then the inner one in the same direction, joined by a bridge that goes there
  // and back: even-odd leaves the inner square empty (a non-zero rule would fill it).
  TArrayOfFixedPoint p = Box(0, 0, 10, 10);
  p.push_back(FixedPoint(0, 0));
  for (const TFixedPoint& q : Box(3, 3, 7, 7)) p.push_back(q);
  p.push_back(FixedPoint(F(3), F(3)));
  auto b = Black(12, 12);
  PolygonTS(b.get(), p, 0xFFFFFFFFu);
  EXPECT_EQ(b->GetPixel(1, 5), 0xFFFFFFFFu);
  EXPECT_EQ(b->GetPixel(5, 5), 0xFF000000u);
  EXPECT_EQ(b->GetPixel(9, 9), 0xFFFFFFFFu);
  EXPECT_EQ(b->GetPixel(10, 10), 0xFF000000u);

  // Pixels whose centres lie in [0.5, 3.5): 0, 1 and 2 in both directions.
  b = Black(6, 6);
  PolygonTS(b.get(), Box(0.5, 0.5, 3.5, 3.5), 0xFFFFFFFFu);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(b->GetPixel(x, y) == 0xFFFFFFFFu, x < 3 && y < 3) << x << "," << y;
}

TEST(PolygonsTest, AntiAliasedFillWeighsTheCoveredShare) {
  auto b = Black(4, 2);
  PolygonXS(b.get(), Box(0, 0, 2.5, 1), 0xFFFFFFFFu);
  EXPECT_EQ(b->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(b->GetPixel(1, 0), 0xFFFFFFFFu);
  const uint32_t half = b->GetPixel(2, 0) & 0xFFu;  // 32 of 64 samples
  EXPECT_NEAR(static_cast<int>(half), 128, 1);
  EXPECT_EQ(b->GetPixel(3, 0), 0xFF000000u);
  EXPECT_EQ(b->GetPixel(0, 1), 0xFF000000u);
  // A colour's own alpha scales the weight too.
  b = Black(1, 1);
  PolygonXS(b.get(), Box(0, 0, 1, 1), 0x80FFFFFFu);
  EXPECT_NEAR(static_cast<int>(b->GetPixel(0, 0) & 0xFFu), 128, 1);
}

TEST(PolygonsTest, FillsStayInsideTheClipRectangleAndSurviveHugeCoordinates) {
  const TArrayOfFixedPoint huge = Box(-30000, -30000, 30000, 30000);
  for (auto fill : {&PolygonTS, &PolygonXS}) {
    auto b = Black(8, 8);
    b->SetClipRect(Rect(2, 2, 5, 5));
    fill(b.get(), huge, 0xFFFFFFFFu);
    int painted = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x)
        if (b->GetPixel(x, y) != 0xFF000000u) {
          ++painted;
          EXPECT_TRUE(x >= 2 && x < 5 && y >= 2 && y < 5) << x << "," << y;
        }
    EXPECT_EQ(painted, 9);
    // Fewer than three points fill nothing.
    auto c = Black(4, 4);
    fill(c.get(), {FixedPoint(0, 0), FixedPoint(F(4), F(4))}, 0xFFFFFFFFu);
    EXPECT_EQ(c->GetPixel(1, 1), 0xFF000000u);
  }
}

TEST(PolygonsTest, PolylinesCloseOnlyWhenAsked) {
  const TArrayOfFixedPoint p{FixedPoint(F(1), F(1)), FixedPoint(F(6), F(1)), FixedPoint(F(6), F(6))};
  for (auto line : {&PolylineTS, &PolylineXS}) {
    auto open = Black(8, 8);
    line(open.get(), p, 0xFFFFFFFFu, false);
    EXPECT_NE(open->GetPixel(3, 1), 0xFF000000u);
    EXPECT_NE(open->GetPixel(6, 4), 0xFF000000u);
    EXPECT_EQ(open->GetPixel(3, 3), 0xFF000000u);  // no closing diagonal
    auto closed = Black(8, 8);
    line(closed.get(), p, 0xFFFFFFFFu, true);
    EXPECT_NE(closed->GetPixel(3, 3), 0xFF000000u);
  }
}

}  // namespace test_polygons
