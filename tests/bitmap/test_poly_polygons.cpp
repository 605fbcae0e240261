#include <gtest/gtest.h>

#include "bitmap/Polygons.h"

using namespace qb;

namespace {

constexpr TFixed F(double v) { return static_cast<TFixed>(v * 65536); }

TArrayOfFixedPoint Square(double L, double T, double R, double B, bool Clockwise = true) {
  TArrayOfFixedPoint p{{F(L), F(T)}, {F(R), F(T)}, {F(R), F(B)}, {F(L), F(B)}};
  if (!Clockwise) std::reverse(p.begin(), p.end());
  return p;
}

uint32_t Alpha(TBitmap32& B, int X, int Y) { return B.GetScanLine(Y)[X] >> 24; }

Owned<TBitmap32> Canvas(int W, int H) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  b->Clear(0x00FFFFFFu);
  b->SetCombineMode(cmMerge);
  return b;
}

}  // namespace

// Pixel-aligned edges cover whole pixels exactly; edges through pixel middles half of them.
TEST(PolygonFillerTest, CoverageFollowsTheOutline) {
  for (TAntialiasMode mode : {am8times, amNone}) {
    auto b = Canvas(8, 8);
    PolyPolygonXS(b.get(), {Square(1, 1, 4, 4)}, 0xFF000000u, pfAlternate, mode);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(Alpha(*b, x, y), (x >= 1 && x < 4 && y >= 1 && y < 4) ? 255u : 0u) << x << "," << y << " " << mode;
  }
  auto b = Canvas(8, 8);
  PolyPolygonXS(b.get(), {Square(1.5, 1, 4, 4)}, 0xFF000000u, pfAlternate, am8times);
  EXPECT_EQ(Alpha(*b, 0, 2), 0u);
  EXPECT_NEAR(static_cast<int>(Alpha(*b, 1, 2)), 128, 1);
  EXPECT_EQ(Alpha(*b, 2, 2), 255u);

  // A triangle's covered samples add up to its area (8 x 8 samples per pixel).
  auto t = Canvas(40, 40);
  PolyPolygonXS(t.get(), {{{F(2.3), F(3.1)}, {F(37.7), F(9.4)}, {F(12.2), F(35.9)}}}, 0xFF000000u);
  double sum = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) sum += Alpha(*t, x, y) / 255.0;
  const double area = 0.5 * std::abs((37.7 - 2.3) * (35.9 - 3.1) - (12.2 - 2.3) * (9.4 - 3.1));
  EXPECT_NEAR(sum, area, area * 0.01);
}

// A ring of two outlines in the same direction: the alternate rule leaves the hole, the winding
// rule fills it; outside the clip rectangle nothing changes.
TEST(PolygonFillerTest, FillRulesAndClipping) {
  const TArrayOfArrayOfFixedPoint ring{Square(0, 0, 10, 10), Square(3, 3, 7, 7)};
  auto alt = Canvas(12, 12);
  PolyPolygonXS(alt.get(), ring, 0xFF000000u, pfAlternate);
  EXPECT_EQ(Alpha(*alt, 5, 5), 0u);
  EXPECT_EQ(Alpha(*alt, 1, 1), 255u);
  auto win = Canvas(12, 12);
  PolyPolygonXS(win.get(), ring, 0xFF000000u, pfWinding);
  EXPECT_EQ(Alpha(*win, 5, 5), 255u);
  auto opposite = Canvas(12, 12);
  PolyPolygonXS(opposite.get(), {Square(0, 0, 10, 10), Square(3, 3, 7, 7, false)}, 0xFF000000u, pfWinding);
  EXPECT_EQ(Alpha(*opposite, 5, 5), 0u);

  auto clipped = Canvas(12, 12);
  clipped->SetClipRect(TRect{2, 2, 6, 6});
  PolyPolygonXS(clipped.get(), {Square(-100, -100, 100, 100)}, 0xFF000000u);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(Alpha(*clipped, x, y), (x >= 2 && x < 6 && y >= 2 && y < 6) ? 255u : 0u);
}

// The outline of Draw is two pixels wide (drawn again moved by (-1, -1)); colours with alpha 0 are
// skipped.
TEST(PolygonFillerTest, DrawPutsOutlineAndFill) {
  TPolygon32 p;
  for (const auto& pt : Square(3, 3, 9, 9)) p.Add(pt);
  p.Antialiased = true;
  auto b = Canvas(12, 12);
  b->Clear(0xFF000000u);
  b->SetCombineMode(cmBlend);
  p.Draw(b.get(), 0xFFFF0000u, 0xFF00FF00u);
  EXPECT_EQ(b->GetScanLine(6)[6], 0xFF00FF00u);  // inside: the fill
  EXPECT_GT((b->GetScanLine(6)[2] >> 16) & 0xFF, 200u);  // the outline moved left
  auto none = Canvas(12, 12);
  none->Clear(0xFF000000u);
  p.Draw(none.get(), 0x00FF0000u, 0x00FFFFFFu);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(none->GetScanLine(y)[x], 0xFF000000u);
}
