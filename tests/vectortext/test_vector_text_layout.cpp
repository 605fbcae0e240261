#include <cmath>

#include "VectorTextFixture.h"

using namespace qb;
using qb::test::VectorTextTest;

namespace {

int32_t IndexOf(TVectorText& T, char16_t C, int32_t From = 0) {
  for (int32_t i = From; i < T.CharCount(); ++i)
    if (T.CharVector(i)->Character() == C) return i;
  return -1;
}

}  // namespace

TEST_F(VectorTextTest, CharactersAreBuiltPerUnitWithTheirKinds) {
  auto t = Text(u"a-b c\r\nd");
  ASSERT_EQ(t->CharCount(), 7);  // LF skipped
  const TCharVectorKind kinds[] = {cvkNormal, cvkPossibleLineBreak, cvkNormal, cvkPossibleLineBreakInvisible,
                                   cvkNormal, cvkLineBreak, cvkNormal};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(t->CharVector(i)->Kind(), kinds[i]) << i;
  EXPECT_FALSE(t->CharVector(5)->Polygon);
  EXPECT_EQ(t->LineCount(), 1);  // one carriage return counted while building
  // Bounds come from the outline, y up is negative; the text metrics are those of the font.
  const TCharVector* a = t->CharVector(0);
  EXPECT_LT(a->Top, 0);
  EXPECT_NEAR(a->Bottom, 0, 1);
  t->UpdateTextMetrics();
  EXPECT_EQ(t->LineHeight(), t->TextMetrics.Ascent + t->TextMetrics.Descent);
}

// An emoji (a surrogate pair in the text) is one character with the font's glyph for it, not two
// missing glyphs; the lines around it are counted in characters.
TEST_F(VectorTextTest, ACharacterAboveTheBasicPlaneIsOneVectorWithItsGlyph) {
  auto t = Text(u"a\U0001F600b\rc");
  ASSERT_EQ(t->CharCount(), 5);
  EXPECT_EQ(t->CharVector(1)->Character(), U'\U0001F600');
  ASSERT_TRUE(t->CharVector(1)->Polygon);
  EXPECT_FALSE(t->CharVector(1)->Polygon->Points().empty());
  auto missing = Text(u"\uFFFF");  // a non-character: the font's missing-glyph box
  EXPECT_GT(t->CharVector(1)->Width(), missing->CharVector(0)->Width());
  t->UpdateTextMetrics();
  EXPECT_NEAR(t->WidestLineWidth(), t->CharVector(0)->Width() + t->CharVector(1)->Width() + t->CharVector(2)->Width(),
              0.01);
}

TEST_F(VectorTextTest, AHyphenatedPairStaysAndTheNextWordBreaks) {
  auto t = Text(u"ab-cd ef");
  t->LayoutChars(0);
  const int32_t d = IndexOf(*t, u'd'), e = IndexOf(*t, u'e'), space = IndexOf(*t, u' ');
  const float pairEnd = t->CharVector(d)->X + RightEdge(t->CharVector(d));
  const float allEnd = t->CharVector(IndexOf(*t, u'f'))->X + RightEdge(t->CharVector(IndexOf(*t, u'f')));
  ASSERT_LT(pairEnd + 3, allEnd);
  t->ForceMeasure();
  t->LayoutChars(pairEnd + 2);
  EXPECT_EQ(t->Lines(), (std::vector<int32_t>{0, space, t->CharCount()}));
  EXPECT_FALSE(t->CharVector(space)->Draw);
  EXPECT_EQ(t->CharVector(IndexOf(*t, u'-'))->Y, 0);
  EXPECT_EQ(t->CharVector(d)->Y, 0);
  EXPECT_EQ(t->CharVector(e)->X, 0);
  EXPECT_EQ(t->CharVector(e)->Y, static_cast<float>(t->BaseTextMetrics.Height));
}

// A zero width space is a place where a line may break, drawn as nothing and taking no room: a
// path given break places after its folders breaks there, and the characters stay side by side
// where the line is wide enough.
TEST_F(VectorTextTest, AZeroWidthSpaceIsABreakPlaceOfNoWidth) {
  auto t = Text(u"/home\u200B/anna-\u200Bx");
  const int32_t zwsp = IndexOf(*t, u'\u200B'), slash = IndexOf(*t, u'/', 1);
  ASSERT_EQ(t->CharVector(zwsp)->Kind(), cvkPossibleLineBreakInvisible);
  t->LayoutChars(0);
  EXPECT_EQ(t->CharVector(slash)->X, t->CharVector(zwsp)->X) << "the zero width space took room";
  EXPECT_EQ(t->LineCount(), 1);
  const float homeEnd = t->CharVector(zwsp - 1)->X + RightEdge(t->CharVector(zwsp - 1));
  t->ForceMeasure();
  t->LayoutChars(homeEnd + 2);
  ASSERT_GE(t->LineCount(), 2);
  EXPECT_EQ(t->Lines()[1], zwsp);
  EXPECT_FALSE(t->CharVector(zwsp)->Draw);
  EXPECT_EQ(t->CharVector(slash)->X, 0);
  EXPECT_EQ(t->CharVector(slash)->Y, static_cast<float>(t->BaseTextMetrics.Height));
  EXPECT_EQ(t->CharVector(zwsp - 1)->Y, 0) << "the name before the break place was broken";
}

TEST_F(VectorTextTest, LongWordsBreakBetweenCharactersAndBreaksAddLines) {
  auto t = Text(u"mmmmmmmmmm");
  t->LayoutChars(40);
  ASSERT_GT(t->LineCount(), 2);
  for (int32_t k = 1; k < t->LineCount(); ++k) {
    const TCharVector* first = t->CharVector(t->Lines()[static_cast<size_t>(k)]);
    EXPECT_EQ(first->X, 0) << k;
    EXPECT_EQ(first->Y, static_cast<float>(k * t->BaseTextMetrics.Height));
  }

  // CR starts a line, LF is ignored, an empty line still takes its height.
  auto crlf = Text(u"a\r\n\r\nb");
  crlf->LayoutChars(0);
  const TCharVector* b = crlf->CharVector(IndexOf(*crlf, u'b'));
  EXPECT_EQ(b->Y, 2.0f * crlf->BaseTextMetrics.Height);
  EXPECT_EQ(b->X, 0);
  EXPECT_EQ(crlf->LineCount(), 3);
}

TEST_F(VectorTextTest, ANegativeOriginAtALineStartShiftsRight) {
  // Find a glyph of the font that reaches left of its origin.
  char16_t overhang = 0;
  for (char16_t c : std::u16string(u"jJfy_/")) {
    auto probe = Text(std::u16string(1, c));
    if (probe->CharVector(0)->BaseMetrics.OriginX < 0) {
      overhang = c;
      break;
    }
  }
  ASSERT_NE(overhang, 0);
  auto t = Text(std::u16string(1, overhang) + u"a" + std::u16string(1, overhang));
  t->LayoutChars(0);
  const int32_t origin = t->CharVector(0)->BaseMetrics.OriginX;
  EXPECT_EQ(t->CharVector(0)->X, static_cast<float>(-origin));
  // Inside the line the overhang stays.
  EXPECT_EQ(t->CharVector(2)->X, t->CharVector(1)->X + t->CharVector(1)->BaseMetrics.CellIncX);
}

TEST_F(VectorTextTest, AlignmentPlacesLineEnds) {
  auto t = Text(u"ab\rlonger line");
  t->SetAlignment(taRightJustify);
  const TFloatRect r = t->LayoutChars(0);
  // Every line's last character ends at 0.
  for (int32_t k = 1; k < static_cast<int32_t>(t->Lines().size()); ++k) {
    const TCharVector* last = t->CharVector(t->Lines()[static_cast<size_t>(k)] - 1);
    EXPECT_NEAR(last->X + RightEdge(last), 0, 1e-3) << k;
  }
  // The bounds' left edge is the widest line's.
  EXPECT_NEAR(r.Left, t->CharVector(IndexOf(*t, u'l'))->X - 1, 1e-3);

  auto c = Text(u"ab\rlonger line");
  c->SetAlignment(taCenter);
  c->LayoutChars(200);
  const TCharVector* a = c->CharVector(0);
  const TCharVector* b = c->CharVector(1);
  EXPECT_NEAR(a->X, (200 - (b->X - a->X + RightEdge(b))) / 2, 1e-3);
  EXPECT_EQ(c->LineOffsetL.size(), 2u);
  EXPECT_EQ(c->LineOffsetL[0], a->X);
}

TEST_F(VectorTextTest, ScaleHalvesTheWrapWidthAndDoublesPositions) {
  auto one = Text(u"wrap this text somewhere");
  one->LayoutChars(75);
  auto two = Text(u"wrap this text somewhere");
  two->SetScale(2);
  two->SetText(u"wrap this text somewhere");
  two->LayoutChars(150);
  EXPECT_EQ(two->Lines(), one->Lines());
  for (int32_t i = 0; i < one->CharCount(); ++i) {
    EXPECT_EQ(two->CharVector(i)->X, 2 * one->CharVector(i)->X) << i;
    EXPECT_EQ(two->CharVector(i)->Y, 2 * one->CharVector(i)->Y) << i;
  }
  // A fixed unscaled width wins over the given one.
  two->UnScaledMaxLineWidth = 75;
  two->LayoutChars(10000);
  EXPECT_EQ(two->Lines(), one->Lines());
}

TEST_F(VectorTextTest, SpacesAndBreaksDrawNothingAndMeasureGivesOneRectangle) {
  auto t = Text(u"  \r  ");
  auto canvas = Canvas(50, 50);
  auto drawn = t->Draw(0, 0, canvas.get(), 0, false);
  EXPECT_EQ(drawn->Count(), 0);
  auto text = Text(u"two\rlines");
  auto measured = text->Draw(5, 5, canvas.get(), 0, true);
  ASSERT_EQ(measured->Count(), 1);
  const TRect m = measured->GetRect(0);
  EXPECT_GT(m.Right - m.Left, 20);
  EXPECT_GT(m.Bottom - m.Top, 2 * text->LineHeight());
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(canvas->GetScanLine(y)[x], 0xFF000000u);
}

TEST_F(VectorTextTest, FlatteningAddsControlPointsUntilTheToleranceHolds) {
  constexpr TFixed px = 65536;
  struct Case {
    TFixedPoint P0, P1, P2;
    size_t ExactCount;  // 0: only the tolerance is checked
  };
  const Case cases[] = {
      {{0, 0}, {100 * px, 200 * px}, {200 * px, 0}, 0},        // a large curve is subdivided
      {{0, 0}, {2 * px, 2 * px}, {4 * px, 0}, 4},              // a small one gives A, M, C, P2
      {{0, 0}, {0, 0}, {50 * px, 50 * px}, 2},                 // coincident control point: P1, P2
      {{20000 * px, 0}, {30000 * px, 5 * px}, {20000 * px, 900 * px}, 2},  // all right of the clip box
  };
  for (const Case& c : cases) {
    TArrayOfFixedPoint pts;
    FlattenQuadraticCurve(pts, c.P0, c.P1, c.P2);
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.back(), c.P2);
    if (c.ExactCount) {
      EXPECT_EQ(pts.size(), c.ExactCount);
      continue;
    }
    EXPECT_GT(pts.size(), 8u);
    TFixedPoint prev = c.P0;
    for (const TFixedPoint& p : pts) {
      EXPECT_LE(std::llabs(int64_t(p.X) - prev.X) + std::llabs(int64_t(p.Y) - prev.Y), 8 * px);
      prev = p;
    }
  }
}
