// Line breaks of every kind, characters the chosen font lacks, and right-to-left scripts in the
// vector-text engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Fonts.h"
#include "platform/GlyphOutlines.h"
#include "vectortext/VectorText.h"
#include "vectortext/VectorTextExt.h"

namespace qb {
namespace test_vector_text_scripts {

const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

Owned<TVectorText> MakeText(const std::u16string& S, const std::string& Family, int32_t Size = 16) {
  Owned<TVectorText> t = NewOwned<TVectorText>();
  TFont f;
  f.Name = Family;
  f.Size = Size;
  t->SetFont(f);
  t->SetFontEffect(feNone);
  t->SetText(S);
  return t;
}

// The drawn characters' Y, one entry per character that is not a line break.
std::vector<float> RowsOf(TVectorText& T) {
  std::vector<float> rows;
  for (int32_t i = 0; i < T.CharCount(); ++i)
    if (T.CharVector(i)->Kind() != cvkLineBreak) rows.push_back(T.CharVector(i)->Y);
  return rows;
}

class ScriptsTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::UseSystemFonts(); }
};

// A line ends at a carriage return, at a line feed (as text editors store lines), and at both
// together, which is one break, not two; an empty line between two breaks keeps its height.
TEST_F(ScriptsTest, EveryKindOfLineBreakStartsOneLine) {
  platform::UseOnlyFontFiles({kSans});
  struct Row {
    std::u16string Text;
    std::vector<int> Lines;  // per drawn character: its line
  };
  const std::vector<Row> rows = {
      {u"a\nb\nc", {0, 1, 2}}, {u"a\r\nb\r\nc", {0, 1, 2}}, {u"a\rb\rc", {0, 1, 2}},
      {u"a\n\nb", {0, 2}},     {u"a\r\n\r\nb", {0, 2}},     {u"a\r\n\nb", {0, 2}},
      {u"a\n\r\nb", {0, 2}},   {u"ab\n", {0, 0}},           {u"\nab", {1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(r.Text.begin(), r.Text.end())));
    auto t = MakeText(r.Text, "DejaVu Sans");
    const int32_t breaks = r.Lines.back() + (r.Text.back() == u'\n' ? 1 : 0);
    EXPECT_EQ(t->LineCount(), breaks) << "breaks counted while building";
    t->LayoutChars(0);
    const float h = static_cast<float>(t->BaseTextMetrics.Height);
    std::vector<float> want;
    for (int line : r.Lines) want.push_back(h * static_cast<float>(line));
    EXPECT_EQ(RowsOf(*t), want);
    EXPECT_EQ(t->LineCount(), breaks + 1) << "lines of the layout";
  }
  // The line measures see a line feed's lines too.
  auto lf = MakeText(u"ab\ncd", "DejaVu Sans");
  auto cr = MakeText(u"ab\rcd", "DejaVu Sans");
  EXPECT_EQ(lf->WidestLineWidth(), cr->WidestLineWidth());
  EXPECT_EQ(lf->TotalLineHeight(), cr->TotalLineHeight());
}

// A text of three lines typed with line feeds draws three rows of ink, each under the one before.
TEST_F(ScriptsTest, ThreeLinesTypedWithLineFeedsDrawThreeRowsOfInk) {
  platform::UseOnlyFontFiles({kSans});
  for (const std::u16string& text :
       {std::u16string(u"Line one\nLine two\nLine three"), std::u16string(u"Line one\r\nLine two\r\nLine three")}) {
    auto t = MakeText(text, "DejaVu Sans", 20);
    Owned<TBitmap32> canvas = NewOwned<TBitmap32>();
    canvas->SetSize(300, 150);
    canvas->Clear(0xFF000000u);
    t->Draw(5, 5, canvas.get(), 0, false);
    std::vector<int> runs;  // rows of ink, as runs of consecutive rows
    bool inRun = false;
    for (int32_t y = 0; y < canvas->GetHeight(); ++y) {
      bool ink = false;
      for (int32_t x = 0; x < canvas->GetWidth() && !ink; ++x) ink = (canvas->GetPixel(x, y) & 0xFF) > 128;
      if (ink && !inRun) runs.push_back(y);
      inRun = ink;
    }
    ASSERT_EQ(runs.size(), 3u) << "rows of ink start at " << ::testing::PrintToString(runs);
    EXPECT_NEAR(runs[1] - runs[0], t->LineHeight(), 1);
    EXPECT_NEAR(runs[2] - runs[1], t->LineHeight(), 1);
  }
}

// The outline of C as the face of File draws it at Height.
TArrayOfArrayOfFixedPoint OutlineFrom(const std::string& File, char32_t C, int32_t Height) {
  auto source = platform::TGlyphSource::OpenFile(File);
  EXPECT_TRUE(source);
  if (!source) return {};
  source->SetHeight(Height);
  std::vector<platform::TGlyphContour> contours;
  platform::TGlyphMetrics metrics;
  EXPECT_TRUE(source->GlyphOutline(C, contours, metrics));
  TPolygon32 polygon;
  OutlineToPolygon(contours, polygon);
  return polygon.Points();
}

// Hebrew and Arabic under a font that has neither (DejaVu Serif): each character's outline is the
// one of the font that has it (DejaVu Sans), the Arabic letters in their joined forms (lam and
// alef as one ligature), and the characters lie from right to left, their ink where the layout
// puts them; Latin letters keep the chosen font and the left-to-right order around them.
TEST_F(ScriptsTest, HebrewAndArabicComeFromAFontThatHasThemRightToLeft) {
  platform::UseOnlyFontFiles({kSerif, kSans});
  struct Row {
    std::u16string Text;
    std::u32string Drawn;   // the characters in logical order as drawn (shaped)
    std::u32string Visual;  // the drawn characters from left to right (U+FEFF takes no room)
  };
  const std::vector<Row> rows = {
      // shin lamed vav final-mem: drawn final-mem, vav, lamed, shin from the left
      {u"\u05E9\u05DC\u05D5\u05DD", U"\u05E9\u05DC\u05D5\u05DD", U"\u05DD\u05D5\u05DC\u05E9"},
      // seen lam alef meem: initial seen, the lam's place left empty, final lam-alef, isolated meem
      {u"\u0633\u0644\u0627\u0645", U"\uFEB3\uFEFF\uFEFC\uFEE1", U"\uFEE1\uFEFC\uFEB3"},
      // Latin around Hebrew: "ab " left, the Hebrew word reversed, " cd" right
      {u"ab \u05D0\u05D1 cd", U"ab \u05D0\u05D1 cd", U"ab \u05D1\u05D0 cd"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(r.Text.begin(), r.Text.end())));
    auto t = MakeText(r.Text, "DejaVu Serif", 30);
    ASSERT_EQ(t->CharCount(), static_cast<int32_t>(r.Drawn.size()));
    Owned<TBitmap32> canvas = NewOwned<TBitmap32>();
    canvas->SetSize(400, 80);
    canvas->Clear(0xFF000000u);
    t->Draw(10, 10, canvas.get(), 0, false);
    std::vector<std::pair<float, int32_t>> byX;  // X and index of the characters that take room
    for (int32_t i = 0; i < t->CharCount(); ++i) {
      const TCharVector* c = t->CharVector(i);
      EXPECT_EQ(c->Character(), r.Drawn[static_cast<size_t>(i)]) << i;
      if (c->Character() == U'\uFEFF') {
        EXPECT_TRUE(c->OriginalPoints.empty());
        EXPECT_EQ(c->BaseMetrics.CellIncX, 0);
        continue;
      }
      byX.emplace_back(c->X, i);
      if (c->Character() == U' ') continue;
      // The outline of the font that has the character.
      const bool latin = c->Character() < 0x0590;
      EXPECT_EQ(c->OriginalPoints, OutlineFrom(latin ? kSerif : kSans, c->Character(), t->FontHeight()))
          << "character " << static_cast<uint32_t>(c->Character());
      // Its ink lies in its column, between its outline's left and right edges.
      const int32_t left = static_cast<int32_t>(std::floor(10 + c->X + c->Left)),
                    right = static_cast<int32_t>(std::ceil(10 + c->X + c->Right));
      int ink = 0;
      for (int32_t y = 0; y < canvas->GetHeight(); ++y)
        for (int32_t x = std::max(0, left); x < std::min(canvas->GetWidth(), right); ++x)
          ink += (canvas->GetPixel(x, y) & 0xFF) > 128;
      EXPECT_GT(ink, 20) << "no ink where character " << static_cast<uint32_t>(c->Character()) << " lies";
    }
    std::stable_sort(byX.begin(), byX.end());
    std::u32string visual;
    for (const auto& [x, i] : byX) visual.push_back(t->CharVector(i)->Character());
    EXPECT_EQ(visual, r.Visual);
    // From the left, each character starts where the one before it ends (its advance on).
    for (size_t k = 1; k < byX.size(); ++k) {
      const TCharVector* before = t->CharVector(byX[k - 1].second);
      EXPECT_NEAR(byX[k].first, byX[k - 1].first + static_cast<float>(before->BaseMetrics.CellIncX), 1.5) << k;
    }
  }
}

// Right alignment of a right-to-left line ends it at the line's width, and a wrapped Hebrew
// paragraph keeps its first words on the first line, read from the right.
TEST_F(ScriptsTest, RightToLeftLinesAlignAndWrapInReadingOrder) {
  platform::UseOnlyFontFiles({kSans});
  // aleph-bet, space, gimel-dalet
  auto t = MakeText(u"\u05D0\u05D1 \u05D2\u05D3", "DejaVu Sans", 20);
  t->SetAlignment(taRightJustify);
  t->LayoutChars(200);
  float right = 0;
  for (int32_t i = 0; i < t->CharCount(); ++i) {
    const TCharVector* c = t->CharVector(i);
    if (c->Kind() == cvkNormal)
      right = std::max(right, c->X + c->Right + static_cast<float>(std::max(0, c->BaseMetrics.OriginX)));
  }
  EXPECT_NEAR(right, 200, 1.5);
  // Too narrow for both words: the first word (aleph-bet) stays on the first line, on its right.
  auto w = MakeText(u"\u05D0\u05D1 \u05D2\u05D3", "DejaVu Sans", 20);
  const float wordWidth =
      static_cast<float>(w->CharVector(0)->BaseMetrics.CellIncX + w->CharVector(1)->BaseMetrics.CellIncX);
  w->LayoutChars(wordWidth + 8);
  ASSERT_EQ(w->LineCount(), 2);
  EXPECT_EQ(w->CharVector(0)->Y, 0);
  EXPECT_GT(w->CharVector(0)->X, w->CharVector(1)->X) << "aleph lies right of bet";
  EXPECT_GT(w->CharVector(3)->Y, 0);
  EXPECT_GT(w->CharVector(3)->X, w->CharVector(4)->X) << "gimel lies right of dalet";
}

// A character no font has keeps the chosen font's missing-glyph box, and a direction mark takes
// no room.
TEST_F(ScriptsTest, WhatNoFontHasShowsTheBoxAndMarksTakeNoRoom) {
  platform::UseOnlyFontFiles({kSerif, kSans});
  auto t = MakeText(u"a\U0010FFFD\u200Fb", "DejaVu Serif", 20);
  ASSERT_EQ(t->CharCount(), 4);
  EXPECT_EQ(t->CharVector(1)->OriginalPoints, OutlineFrom(kSerif, U'\U0010FFFD', t->FontHeight()));
  EXPECT_FALSE(t->CharVector(1)->OriginalPoints.empty());
  EXPECT_TRUE(t->CharVector(2)->OriginalPoints.empty());
  t->LayoutChars(0);
  EXPECT_EQ(t->CharVector(3)->X, t->CharVector(2)->X);
}

// Characters that travel along a path one by one keep the order in which they are seen: Hebrew
// from the right, so the last letter comes first along a path that runs to the right.
TEST_F(ScriptsTest, RightToLeftCharactersFollowAPathInTheOrderTheyAreSeen) {
  platform::UseOnlyFontFiles({kSans});
  Owned<TTextCenterPath> path = NewOwned<TTextCenterPath>();
  for (const auto& [time, x] : {std::pair{0.0, 0.1}, std::pair{4000.0, 0.9}}) {
    TTimeRect* r = path->Add();
    r->SetTime(time);
    r->SetX(x);
    r->SetY(0.5);
    r->SetWidth(0.25);
    r->SetHeight(0.25);
    r->SetValueType(tvtHermite);
  }
  for (const auto& [text, leftToRight] :
       {std::pair{std::u16string(u"abc"), true}, std::pair{std::u16string(u"\u05D0\u05D1\u05D2"), false}}) {
    Owned<TVectorTextExt> t = NewOwned<TVectorTextExt>();
    TFont f;
    f.Name = "DejaVu Sans";
    f.Size = 16;
    t->SetFont(f);
    t->SetFontEffect(feNone);
    t->SetTPR(tprChar);
    t->SetCenterPath(path.get());
    t->SetText(text);
    t->CenterTime = 2000;
    Owned<TBitmap32> canvas = NewOwned<TBitmap32>();
    canvas->SetSize(400, 300);
    t->DrawRect(TFloatRect{0, 0, 400, 300}, canvas.get(), false);
    for (int32_t i = 1; i < 3; ++i)
      EXPECT_EQ(t->CharVector(i)->TimeOffset > t->CharVector(i - 1)->TimeOffset, leftToRight) << i;
  }
}

}  // namespace test_vector_text_scripts
}  // namespace qb
