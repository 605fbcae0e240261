// Bitmap text (the thumbnails' labels, the players' messages) with characters its font lacks and
// with right-to-left scripts.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "platform/Fonts.h"

namespace qb {
namespace test_bitmap32_text_scripts {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// The text drawn white on black in the font, its ink cut out: the ink's rows, each as its
// pixels' blue values (empty: no ink).
std::vector<std::vector<uint8_t>> InkOf(const std::string& Family, const std::u16string& Text) {
  Owned<TBitmap32> b = NewOwned<TBitmap32>();
  b->SetSize(120, 40);
  b->Clear(0xFF000000u);
  b->Font().Name = Family;
  b->Font().Height = -16;
  b->Font().Color = 0xFFFFFF;
  b->TextoutW(4, 4, Text);
  int32_t left = b->GetWidth(), right = 0, top = b->GetHeight(), bottom = 0;
  for (int32_t y = 0; y < b->GetHeight(); ++y)
    for (int32_t x = 0; x < b->GetWidth(); ++x)
      if (b->GetPixel(x, y) & 0xFF) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = y + 1;
      }
  std::vector<std::vector<uint8_t>> ink;
  for (int32_t y = top; y < bottom; ++y) {
    ink.emplace_back();
    for (int32_t x = left; x < right; ++x) ink.back().push_back(static_cast<uint8_t>(b->GetPixel(x, y) & 0xFF));
  }
  return ink;
}

// A label in DejaVu Sans with mathematical bold letters, which DejaVu Sans lacks: they are drawn
// as the face that has them (DejaVu Serif Bold) draws them, not as the font's missing-glyph boxes.
TEST(Bitmap32TextScriptsTest, CharactersTheFontLacksComeFromAFaceThatHasThem) {
  const std::u16string label = u"\U0001D400\U0001D401";
  platform::UseOnlyFontFiles({kDejaVu + "DejaVuSerif-Bold.ttf"});
  const auto byTheFaceThatHasThem = InkOf("DejaVu Serif", label);
  platform::UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf"});
  const auto boxes = InkOf("DejaVu Sans", label);
  platform::UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSerif-Bold.ttf"});
  const auto drawn = InkOf("DejaVu Sans", label);
  platform::UseSystemFonts();
  ASSERT_FALSE(byTheFaceThatHasThem.empty());
  EXPECT_EQ(drawn, byTheFaceThatHasThem);
  EXPECT_NE(drawn, boxes);
}

// A character that no configured face has leaves a trace: the font's missing-glyph box, drawn where
// the font's own missing-glyph shape is empty (the small test font's, as many PostScript-flavoured
// fonts have), in the room the label is measured with. A character a configured face has comes
// from it; characters without a visible form draw nothing.
TEST(Bitmap32TextScriptsTest, CharactersNoFaceHasShowABoxInTheRoomMeasured) {
  const std::string empty = std::string(QB_TEST_DATA_DIR) + "/fuzz/glyph_outlines/two_glyphs.ttf";
  struct Row {
    std::vector<std::string> Files;
    std::u16string Middle;  // between two letters 'o' the font has
    size_t Marks;           // separate marks of ink drawn, the two letters included
  };
  const std::vector<Row> rows = {
      {{empty}, u"\u65E5\u672C\u8A9E", 5},                              // Japanese
      {{empty, kDejaVu + "DejaVuSans.ttf"}, u"\u65E5\u672C\u8A9E", 5},  // nobody has it
      {{empty}, u"\u0E44\u0E17\u0E22", 5},                              // Thai
      {{empty}, u"\u0939\u093F", 4},                                    // Devanagari
      {{empty, kDejaVu + "DejaVuSans.ttf"}, u"\u05D0", 3},              // Hebrew from DejaVu Sans
      {{empty}, u"\u200D\uFE0F\u0007", 2},                              // joiner, selector, control
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>(r.Middle.begin(), r.Middle.end())));
    platform::UseOnlyFontFiles(r.Files);
    Owned<TBitmap32> b = NewOwned<TBitmap32>();
    b->SetSize(200, 40);
    b->Clear(0xFF000000u);
    b->Font().Name = "two_glyphs";
    b->Font().Height = -16;
    b->Font().Color = 0xFFFFFF;
    const std::u16string label = u"o" + r.Middle + u"o";
    b->TextoutW(4, 4, label);
    // Runs of columns with ink: (first column, one past the last).
    std::vector<std::pair<int32_t, int32_t>> marks;
    for (int32_t x = 0; x < b->GetWidth(); ++x) {
      bool ink = false;
      for (int32_t y = 0; y < b->GetHeight() && !ink; ++y) ink = (b->GetPixel(x, y) & 0xFF) != 0;
      if (!ink) continue;
      if (!marks.empty() && marks.back().second == x)
        ++marks.back().second;
      else
        marks.emplace_back(x, x + 1);
    }
    EXPECT_EQ(marks.size(), r.Marks) << ::testing::PrintToString(marks);
    ASSERT_FALSE(marks.empty());
    // The last letter ends where the label's measured width ends, less the letter's right side
    // bearing (a tenth of its 16-pixel em).
    const int32_t end = 4 + b->TextExtentW(label).cx;
    EXPECT_LE(marks.back().second, end);
    EXPECT_GE(marks.back().second, end - 3);
  }
  platform::UseSystemFonts();
}

// Hebrew reads from the right: a label draws as its letters forced into left-to-right order in
// reverse; Latin text is left as it is, and a label is read as the program's windows read.
TEST(Bitmap32TextScriptsTest, RightToLeftLabelsDrawInTheOrderTheyAreRead) {
  platform::UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf"});
  // aleph bet gimel, and gimel bet aleph inside a left-to-right override
  EXPECT_EQ(InkOf("DejaVu Sans", u"\u05D0\u05D1\u05D2"), InkOf("DejaVu Sans", u"\u202D\u05D2\u05D1\u05D0\u202C"));
  EXPECT_NE(InkOf("DejaVu Sans", u"\u05D0\u05D1\u05D2"), InkOf("DejaVu Sans", u"\u202D\u05D0\u05D1\u05D2\u202C"));
  EXPECT_NE(InkOf("DejaVu Sans", u"abc"), InkOf("DejaVu Sans", u"cba"));
  // A label that starts in Hebrew keeps its ending on the right, as the program's lists show it.
  EXPECT_EQ(InkOf("DejaVu Sans", u"\u05D0\u05D1 2.jpg"), InkOf("DejaVu Sans", u"\u202D2 \u05D1\u05D0.jpg\u202C"));
  platform::UseSystemFonts();
}

}  // namespace test_bitmap32_text_scripts
}  // namespace qb
