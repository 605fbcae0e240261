// The snap raster: where values are pulled to, the regular grid, groups of points and rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "designbase/Raster.h"

namespace qb::test_raster {
namespace {

TRaster& WithLines(TRaster& R, std::vector<double> Lines) {
  for (double l : Lines) R.HorzRasterList().Add(l), R.VertRasterList().Add(l);
  R.HorzRasterList().Sort();
  R.VertRasterList().Sort();
  return R;
}

TEST(RasterTest, SnapsWithinStrengthOfTheNeighbouringCell) {
  struct Case {
    std::vector<double> Lines;
    double MaxRegion, Value;
    bool Snaps;
    double Result;
  };
  const Case cases[] = {
      {{0.5}, 0, 0.46, true, 0.5},           // lone line: region 0.1, strength 0.5
      {{0.5}, 0, 0.44, false, 0.44},
      {{0, 0.5, 1}, 0, 0.26, true, 0.5},
      {{0, 0.5, 1}, 0, 0.24, true, 0.0},
      {{0, 0.5, 1}, 0, 0.25, false, 0.25},   // equal distance: the lower line, not below the limit
      {{0, 0.5, 1}, 0.02, 0.47, false, 0.47},
      {{0, 0.5, 1}, 0.02, 0.49, true, 0.5},
      {{0, 0.5, 1}, 0, 1.0, true, 1.0},      // exactly on a line counts as snapped
      {{}, 0, 0.3, false, 0.3},
  };
  for (const Case& c : cases) {
    TRaster r;
    r.MaxMagneticRegion = c.MaxRegion;
    WithLines(r, c.Lines);
    double v = -1;
    EXPECT_EQ(r.CorrectHorz(c.Value, v), c.Snaps) << c.Value;
    EXPECT_DOUBLE_EQ(v, c.Result) << c.Value;
    EXPECT_DOUBLE_EQ(r.CorrectVert(c.Value), c.Result) << c.Value;
  }
}

TEST(RasterTest, RangeAndEnabledTestsOnlyInTheCheckedForms) {
  TRaster r;
  WithLines(r, {0, 0.5, 1});
  r.ClipRect = TDoubleRect{0.1, 0.1, 0.9, 0.9};
  double v = 0;
  EXPECT_FALSE(r.CorrectHorz(0.02, v));
  EXPECT_DOUBLE_EQ(v, 0.02);
  EXPECT_DOUBLE_EQ(r.CorrectHorz(0.02), 0.0);  // the list alone
  r.ClipRect = TDoubleRect{0, 0, 1, 1};
  r.Enabled = false;
  EXPECT_FALSE(r.CorrectHorz(0.48, v));
  TExtendedPoint p;
  EXPECT_FALSE(r.CorrectPointExtended({0.48, 0.48}, p));
  EXPECT_EQ(p, (TExtendedPoint{0.48, 0.48}));
}

TEST(RasterTest, RegularGridOfSquareCells) {
  TRaster r;
  r.SetSize(1920, 1080, false, false);
  ASSERT_EQ(r.HorzRasterList().Count(), 23);
  ASSERT_EQ(r.VertRasterList().Count(), 13);
  for (int i = 1; i <= 23; ++i) EXPECT_NEAR(r.HorzRasterList()[i - 1], i / 24.0, 1e-12);
  for (int i = 1; i <= 13; ++i) EXPECT_NEAR(r.VertRasterList()[i - 1], i / 24.0 * 1920.0 / 1080.0, 1e-12);
  EXPECT_NEAR(r.ClipRect.Left, -1.0 / 24, 1e-12);
  EXPECT_NEAR(r.ClipRect.Top, -(1920.0 / 14 / 1080), 1e-12);
  EXPECT_NEAR(r.ClipRect.Right, 1 + 1.0 / 24, 1e-12);

  // The ratio form derives the missing count: 16:9 with a width of 1920 is the same grid.
  TRaster q;
  q.SetSize(1920, 0, 16, 9, false, false);
  EXPECT_EQ(q.VertRasterList().Items(), r.VertRasterList().Items());
}

TEST(RasterTest, CentredGridKeepsTheMiddleLineTwiceAndSnapsOnlyFromBelow) {
  TRaster r;
  r.SetSize(1000, 1000, true, true);
  const TExtendedList& l = r.HorzRasterList();
  int halves = 0;
  for (double v : l.Items()) halves += v == 0.5;
  EXPECT_EQ(halves, 2);  // the default 0.5 and the centre line, none removed
  double v;
  EXPECT_FALSE(r.CorrectHorz(0.5005, v));
  EXPECT_TRUE(r.CorrectHorz(0.4995, v));
  EXPECT_DOUBLE_EQ(v, 0.5);
}

TEST(RasterTest, ListSortsAndRemovesDuplicates) {
  TExtendedList l;
  for (double v : {1.0, 0.0, 1.0, 0.0}) l.Add(v);
  EXPECT_EQ(l.IndexOf(0.0), 1);
  l.RemoveDublicates();
  EXPECT_EQ(l.Items(), (std::vector<double>{0.0, 1.0}));
  TExtendedList m;
  m.Add(0.25);
  m.Add(l);
  EXPECT_EQ(m.Items(), (std::vector<double>{0.25, 0.0, 1.0}));
  EXPECT_EQ(m.IndexOf(2.0), -1);
}

TEST(RasterTest, GroupsMoveByTheSmallestSnapAndRectsByTheNearerCorner) {
  TRaster r;
  r.HorzRasterList().Add(0.0);
  r.HorzRasterList().Add(0.5);
  r.HorzRasterList().Add(1.0);
  // Pixel points in a width of 100: 47 snaps by +3, 52 by -2.
  const TPoint pts[] = {{47, 10}, {52, 90}};
  TPoint d;
  EXPECT_TRUE(r.CorrectPoints(pts, 100, 100, d));
  EXPECT_EQ(d.X, -2);
  EXPECT_EQ(d.Y, 0);  // no y lines: the snapped points contribute 0
  const TPoint none[] = {{25, 30}};  // half-way: the lower line, not near enough
  EXPECT_FALSE(r.CorrectPoints(none, 100, 100, d));
  EXPECT_EQ(d, (TPoint{0, 0}));

  const TExtendedPoint ep[] = {{0.47, 0.1}, {0.52, 0.1}};
  TExtendedPoint ed;
  EXPECT_TRUE(r.CorrectPointsExtended(ep, ed));
  EXPECT_NEAR(ed.X, -0.02, 1e-12);

  // Left edge 3 px from a line, right edge 2 px: the right corner's move wins.
  TRect out;
  EXPECT_TRUE(r.CorrectRect(TRect{47, 0, 98, 10}, TRect{0, 0, 100, 100}, false, out));
  EXPECT_EQ(out, (TRect{49, 0, 100, 10}));
  EXPECT_TRUE(r.CorrectRect(TRect{47, 0, 98, 10}, TRect{0, 0, 100, 100}, true, out));
  EXPECT_EQ(out, (TRect{50, 0, 101, 10}));
}

}  // namespace
}  // namespace qb::test_raster
