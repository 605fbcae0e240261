/*
 * Checks the rectangle helpers: merging overlapping rectangles into separate ones, a list of
 * rectangles, and fitting, centring and rounding. A merger is used in a fixed order: Init sets the
 * bounds, AddRect adds the covered areas, MergeLines tidies the result, and CreateOutputRects then
 * gives the covered or the uncovered part. In between, Lines holds horizontal bands from top to
 * bottom, each with its covered sections from left to right. Right and Bottom lie just outside a
 * rectangle, so 10 to 20 covers ten columns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "streams/pictures/RectTools.h"

namespace test_rect_tools {

using namespace qb;

namespace {

std::vector<TRect> Rects(const TRectList& list) {
  std::vector<TRect> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetRect(i));
  return out;
}

// The list belongs to the caller. Its rectangles are copied into a vector before Owned frees it,
// so results can be compared as plain values.
std::vector<TRect> Output(const TRectMerger& m, bool inside) {
  Owned<TRectList> list = m.CreateOutputRects(inside);
  return Rects(*list);
}

using V = std::vector<TRect>;

}  // namespace

TEST(RectMergerTest, TwoTouchingRectanglesBecomeOneSection) {
  TRectMerger m;
  EXPECT_TRUE(m.Empty());
  m.Init(Rect(0, 0, 100, 100));
  EXPECT_FALSE(m.Empty());
  m.AddRect(Rect(10, 10, 20, 20));
  m.AddRect(Rect(20, 10, 30, 20));
  m.MergeLines();
  // The rows split at 10 and 20, which gives the bands 0 to 10, 10 to 20 and 20 to 100. In the
  // middle band the sections 10 to 20 and 20 to 30 share an edge and become 10 to 30.
  ASSERT_EQ(m.Lines.size(), 3u);
  EXPECT_EQ(m.Lines[0].Top, 0);
  EXPECT_EQ(m.Lines[0].Bottom, 10);
  EXPECT_TRUE(m.Lines[0].Sections.empty());
  EXPECT_EQ(m.Lines[1].Sections, (std::vector<TLineSection>{{10, 30}}));
  EXPECT_EQ(m.Lines[2].Top, 20);
  EXPECT_EQ(m.Lines[2].Bottom, 100);
  EXPECT_EQ(Output(m, true), V{Rect(10, 10, 30, 20)});
  EXPECT_EQ(Output(m, false),
            (V{Rect(0, 0, 100, 10), Rect(0, 10, 10, 20), Rect(30, 10, 100, 20), Rect(0, 20, 100, 100)}));
}

TEST(RectMergerTest, BoundsEdgesAndRejection) {
  TRectMerger m;
  // Never initialised: outside is the (empty) bounds, inside nothing.
  EXPECT_EQ(Output(m, true), V{});
  EXPECT_EQ(Output(m, false), V{TRect{}});

  m.Init(Rect(0, 0, 100, 100));
  m.AddRect(Rect(-50, 0, 0, 10));   // touches the left edge: a zero-width section at column 0
  m.AddRect(Rect(100, 0, 120, 10));  // starts at the right edge: rejected
  m.AddRect(Rect(0, 100, 10, 120));  // starts at the bottom edge: rejected
  m.MergeLines();
  ASSERT_EQ(m.Lines.size(), 2u);
  EXPECT_EQ(m.Lines[0].Bottom, 10);
  // Clipping -50 to 0 against the bounds leaves 0 to 0. The section is kept despite its zero
  // width, and it is what separates the band 0 to 10 from the rest.
  EXPECT_EQ(m.Lines[0].Sections, (std::vector<TLineSection>{{0, 0}}));
  EXPECT_TRUE(m.Lines[1].Sections.empty());

  // A rectangle over everything: inside is the bounds, outside two zero-width strips.
  m.Init(Rect(0, 0, 100, 100));
  m.AddRect(Rect(-5, -5, 200, 200));
  m.MergeLines();
  EXPECT_EQ(Output(m, true), V{Rect(0, 0, 100, 100)});
  // The gaps on both sides of the section are put out even without width, so callers that want the
  // outside must cope with empty rectangles.
  EXPECT_EQ(Output(m, false), (V{Rect(0, 0, 0, 100), Rect(100, 0, 100, 100)}));
}

TEST(RectMergerTest, OverlappingRectanglesCoverExactlyTheirUnion) {
  // Random-ish rectangles: every pixel is inside exactly one output rectangle when dirty and in
  // exactly one outside rectangle (of positive width) when clean.
  const TRect bounds = Rect(3, 2, 61, 47);
  // Some of these reach past the bounds, such as (40, 1, 70, 6) at the top and right, one is a
  // single pixel, and the last is a tall strip that crosses the second.
  const TRect rects[] = {Rect(5, 5, 15, 12), Rect(10, 8, 30, 20), Rect(40, 1, 70, 6), Rect(0, 30, 8, 50),
                         Rect(31, 8, 35, 9), Rect(20, 25, 21, 26), Rect(14, 12, 16, 40)};
  TRectMerger m;
  m.Init(bounds);
  // One cell per pixel at y * 64 + x. The bounds end at column 61 and row 47, so each clipped
  // pixel has a cell of its own.
  std::vector<int> dirty(64 * 64, 0);
  for (const TRect& r : rects) {
    m.AddRect(r);
    for (int y = std::max(r.Top, bounds.Top); y < std::min(r.Bottom, bounds.Bottom); ++y)
      for (int x = std::max(r.Left, bounds.Left); x < std::min(r.Right, bounds.Right); ++x) dirty[y * 64 + x] = 1;
  }
  m.MergeLines();
  // The bands must follow each other without a gap, and neighbours must differ, or MergeLines
  // should have joined them. Sections in a band need a real gap between them, hence less-than and
  // not less-or-equal.
  for (std::size_t i = 1; i < m.Lines.size(); ++i) {
    EXPECT_EQ(m.Lines[i].Top, m.Lines[i - 1].Bottom);
    EXPECT_NE(m.Lines[i].Sections, m.Lines[i - 1].Sections);
    for (std::size_t s = 1; s < m.Lines[i].Sections.size(); ++s)
      EXPECT_LT(m.Lines[i].Sections[s - 1].Right, m.Lines[i].Sections[s].Left);
  }
  // Counts instead of flags, so a pixel covered by two output rectangles shows up as 2 and fails
  // the comparison.
  std::vector<int> inside(64 * 64, 0), outside(64 * 64, 0);
  for (const TRect& r : Output(m, true))
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) ++inside[y * 64 + x];
  for (const TRect& r : Output(m, false))
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) ++outside[y * 64 + x];
  for (int y = bounds.Top; y < bounds.Bottom; ++y)
    for (int x = bounds.Left; x < bounds.Right; ++x) {
      EXPECT_EQ(inside[y * 64 + x], dirty[y * 64 + x]) << x << "," << y;
      EXPECT_EQ(outside[y * 64 + x], 1 - dirty[y * 64 + x]) << x << "," << y;
    }
}

TEST(RectListTest, AddMergeAndTypeCheck) {
  TRectList list;
  EXPECT_EQ(list.Merge(), TRect{});
  EXPECT_EQ(list.Add(Rect(5, 6, 7, 8)), 0);
  list.Insert(0, Rect(-1, 10, 2, 12));
  // The smallest rectangle around all entries: left -1 and bottom 12 come from the inserted one,
  // top 6 and right 7 from the first.
  EXPECT_EQ(list.Merge(), Rect(-1, 6, 7, 12));
  auto* other = New<TRectList>();
  other->Add(Rect(1, 1, 2, 2));
  // The cast selects the overload for objects, which appends the rectangles of another list and
  // answers -1 instead of an index. The other list stays with the caller here.
  EXPECT_EQ(list.Add(static_cast<TObject*>(other)), -1);
  EXPECT_EQ(list.Count(), 3);
  list.Add(other, true);  // appends again and frees other
  EXPECT_EQ(Rects(list).back(), Rect(1, 1, 2, 2));
  EXPECT_EQ(list.Count(), 4);
  Owned<TRectListItem> notAList = NewOwned<TRectListItem>();
  EXPECT_THROW(list.Add(static_cast<TObject*>(notAList.get())), EInvalidCast);
}

// Fitting takes the smaller scale, covering the larger. For 400 x 300 in 200 x 200 the fit scales
// by 1/2 to 200 x 150, and centring leaves 25 rows above and below. Covering scales by 2/3 to a
// width of about 266, which overhangs by 33 on each side. An empty source gives the target
// unchanged.
TEST(RectToolsTest, ProportionalFitAndCover) {
  struct Case {
    TRect src, target;
    bool center, cover;
    TRect expected;
  } cases[] = {
      {Rect(0, 0, 400, 300), Rect(0, 0, 200, 200), true, false, Rect(0, 25, 200, 175)},
      {Rect(0, 0, 400, 300), Rect(0, 0, 200, 200), false, false, Rect(0, 0, 200, 150)},
      {Rect(0, 0, 300, 400), Rect(10, 10, 210, 210), true, false, Rect(35, 10, 185, 210)},
      {Rect(0, 0, 0, 300), Rect(1, 2, 3, 4), true, false, Rect(1, 2, 3, 4)},      // empty source
      {Rect(0, 0, 400, 300), Rect(7, 0, 7, 50), true, false, Rect(7, 24, 8, 25)},  // width-0 target: 1 x 1
      {Rect(0, 0, 400, 300), Rect(0, 0, 200, 200), true, true, Rect(-33, 0, 233, 200)},
      {Rect(0, 0, 300, 400), Rect(0, 0, 200, 200), false, true, Rect(0, 0, 200, 266)},
      {Rect(0, 0, 400, 0), Rect(1, 2, 3, 4), true, true, Rect(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    const TRect got = c.cover ? CoverRectProportional(c.src, c.target, c.center)
                              : FitRectProportional(c.src, c.target, c.center);
    EXPECT_EQ(got, c.expected) << got.Left << "," << got.Top << "," << got.Right << "," << got.Bottom;
  }
  // The floating-point variant keeps the fractions: the width is 400 * 2/3 = 800/3, and the
  // overhang on the left is half of 200/3.
  const TDoubleRect d = CoverDoubleRectProportional(MakeDoubleRect(0, 0, 400, 300), MakeDoubleRect(0, 0, 200, 200), true);
  EXPECT_DOUBLE_EQ(d.Left, -200.0 / 6);
  EXPECT_DOUBLE_EQ(d.Right - d.Left, 800.0 / 3);
  EXPECT_DOUBLE_EQ(d.Top, 0.0);
}

TEST(RectToolsTest, RelativePlacementRoundTripsAndTruncates) {
  // Half of 101 is 50.5 and is cut to 50, not rounded.
  EXPECT_EQ(RelativeToRect(MakeDoubleRect(0.5, 0.5, 1, 1), Rect(0, 0, 101, 101)), Rect(50, 50, 101, 101));
  const TRect frame = Rect(-20, 10, 780, 610);
  const TRect r = Rect(0, 40, 400, 310);
  // The frame starts at a negative column, so the offset has to be taken off and added back for
  // the round trip to work.
  EXPECT_EQ(RelativeToRect(RectToRelative(r, frame), frame), r);
  EXPECT_EQ(CenterOfRect(Rect(-3, -3, 0, 0)), (TPoint{-2, -2}));  // -3 div 2 truncates to -1
  EXPECT_EQ(CenterRectIn(Rect(0, 0, 3, 3), Rect(0, 0, 10, 10)), Rect(4, 4, 7, 7));  // 3.5 rounds to even
  TRect a = Rect(0, 0, 10, 4);
  // With false the right edge stays, so the left one moves to 10 - 6 = 4.
  SetRectWidthAnchored(a, 6, false);
  EXPECT_EQ(a, Rect(4, 0, 10, 4));
  CenterRectAt(a, 0, 0);
  EXPECT_EQ(a, Rect(-3, -2, 3, 2));
  // Halves go to the even neighbour: 0.5 to 0, 1.5 to 2, 2.5 to 2 and -0.5 to 0.
  EXPECT_EQ(RoundDoubleRect(MakeDoubleRect(0.5, 1.5, 2.5, -0.5)), Rect(0, 2, 2, 0));
  EXPECT_TRUE(DoubleRectIsEmpty(MakeDoubleRect(3, 3, 3, 3)));
  // A rectangle with height but no width is not empty, yet it has no area, so the two questions
  // are not interchangeable.
  EXPECT_FALSE(DoubleRectIsEmpty(MakeDoubleRect(3, 3, 3, 4)));
  EXPECT_TRUE(DoubleRectHasNoArea(MakeDoubleRect(3, 3, 3, 4)));
  // The width is the distance between the edges, positive even when Left is larger than Right.
  EXPECT_DOUBLE_EQ(DoubleRectWidth(MakeDoubleRect(5, 0, 2, 0)), 3.0);
}

}  // namespace test_rect_tools
