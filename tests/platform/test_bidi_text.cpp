// Right-to-left text and Arabic joining prepared for drawing from left to right.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/BidiText.h"

using namespace qb::platform;

namespace {

std::vector<uint32_t> Codes(const std::u32string& S) { return std::vector<uint32_t>(S.begin(), S.end()); }

}  // namespace

// Lines as they are drawn from the left: left-to-right text as it is, Hebrew reversed within the
// Latin around it, Arabic letters in their joined forms (lam and alef as one ligature), digits
// left to right inside a right-to-left paragraph, brackets mirrored inside it.
TEST(BidiTextTest, LinesComeInTheOrderTheyAreSeen) {
  struct Row {
    std::u32string Text;
    std::u32string Visual;
  };
  const std::vector<Row> rows = {
      {U"Am Strand", U"Am Strand"},
      {U"\u00C4pfel \U0001F600", U"\u00C4pfel \U0001F600"},
      {U"\u05E9\u05DC\u05D5\u05DD", U"\u05DD\u05D5\u05DC\u05E9"},
      {U"ab \u05D0\u05D1 cd", U"ab \u05D1\u05D0 cd"},
      {U"\u0633\u0644\u0627\u0645", U"\uFEE1\uFEFC\uFEB3"},
      {U"\u05D0 12 \u05D1", U"\u05D1 12 \u05D0"},
      {U"\u05D0(\u05D1)", U"(\u05D1)\u05D0"},
  };
  for (const Row& r : rows) EXPECT_EQ(Codes(VisualLine(r.Text)), Codes(r.Visual)) << Codes(r.Text).size();
  // A name that starts in Hebrew: as a paragraph of its own it reads from the right; in a window
  // that reads left to right the Hebrew word with its number comes first and the ending stays on
  // the right, as Qt's lists show it.
  EXPECT_EQ(Codes(VisualLine(U"\u05D0\u05D1 2.jpg")), Codes(U"jpg.2 \u05D1\u05D0"));
  EXPECT_EQ(Codes(VisualLine(U"\u05D0\u05D1 2.jpg", bbLeftToRight)), Codes(U"2 \u05D1\u05D0.jpg"));
}

// Left-to-right text takes the quick path and is left alone; a line of a right-to-left paragraph
// is ordered on its own.
TEST(BidiTextTest, OnlyTextThatNeedsItIsPreparedAndLinesOrderAlone) {
  TBidiParagraph p;
  EXPECT_FALSE(NeedsBidi(U"Gr\u00FC\u00DFe, caf\u00E9 \u2014 \U0001D400\U0001D401"));
  EXPECT_FALSE(PrepareBidiParagraph(U"plain", p));
  EXPECT_TRUE(p.Characters.empty());
  EXPECT_TRUE(NeedsBidi(U"a\u200Fb"));
  // aleph bet space gimel dalet: the lines [0, 2) and [2, 5) each read from the right.
  ASSERT_TRUE(PrepareBidiParagraph(U"\u05D0\u05D1 \u05D2\u05D3", p));
  EXPECT_TRUE(p.RightToLeftBase);
  EXPECT_EQ(BidiLineOrder(p, 0, 2), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(BidiLineOrder(p, 2, 3), (std::vector<int32_t>{4, 3, 2})) << "the line's leading blank ends it on the right";
  EXPECT_EQ(BidiLineOrder(p, 3, 9), (std::vector<int32_t>{3, 4, 5, 6, 7, 8, 9, 10, 11})) << "out of range: as is";
}
