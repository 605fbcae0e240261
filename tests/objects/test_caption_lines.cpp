// A caption of several lines in its place near the picture's bottom keeps every line in view, its
// last line where a single line ends; a text object of its own stays where it is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "FakePlayer.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Fonts.h"

namespace test_caption_lines {

using namespace qb;

class TFramePlayer : public test::TFakePlayer {
 public:
  TFramePlayer() : Buffer(NewOwned<TBitmap32>()) {
    Buffer->SetSize(320, 240);
    Buffer->Clear(0xFF000000u);
  }
  TBitmap32* GetPaintBuffer() override { return Buffer.get(); }
  Owned<TBitmap32> Buffer;
};

// Runs of rows with the text's white ink: first row and count.
std::vector<std::pair<int, int>> InkRows(TBitmap32& B) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < B.GetHeight(); ++y) {
    bool ink = false;
    for (int x = 0; x < B.GetWidth() && !ink; ++x) ink = (B.GetPixel(x, y) & 0xFF) > 200;
    if (!ink) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == y)
      ++runs.back().second;
    else
      runs.emplace_back(y, 1);
  }
  return runs;
}

// The frame of a text placed as a picture's caption is (0.1, 0.85)-(0.9, 0.95).
Ref<TFramePlayer> PlayedFrame(TTextSlideShowObject& O, const std::string& Text) {
  Ref<TFramePlayer> player(New<TFramePlayer>());
  O.SetText(Text);
  O.SetPlacement(TDoubleRect{0.1, 0.85, 0.9, 0.95});
  O.SetStartTime(0);
  O.SetDuration(4000);
  EXPECT_TRUE(O.Initialize(player->Buffer.get(), player.get(), 1));
  EXPECT_TRUE(O.Initialize(player->Buffer.get(), player.get(), 2));
  player->Time = 1000;
  O.Play(player.get(), false);
  return player;
}

std::vector<std::pair<int, int>> Played(TTextSlideShowObject& O, const std::string& Text) {
  return InkRows(*PlayedFrame(O, Text)->Buffer);
}

TEST(CaptionLinesTest, ACaptionOfSeveralLinesMovesUpIntoViewAndATextObjectStays) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  // Six lines at this size are higher than the room from the caption's top to the frame's bottom.
  const std::string six = "Line one\nLine two\nLine three\nLine four\nLine five\nLine six";
  // One line fits where it is placed: it stays there.
  Owned<TTextSlideShowObjectComponent> single(New<TTextSlideShowObjectComponent>());
  const auto one = Played(*single, "Line one");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GE(one[0].first, 204);

  // Six lines move up: the last one ends where the single line ends, as far above the frame's
  // bottom.
  Owned<TTextSlideShowObjectComponent> caption(New<TTextSlideShowObjectComponent>());
  const auto lines = Played(*caption, six);
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_NEAR(lines[5].first + lines[5].second, one[0].first + one[0].second, 1)
      << "the last line does not end where a single line ends: " << ::testing::PrintToString(lines);

  // A text object of its own keeps its place: its lines run out of the frame.
  Owned<TTextSlideShowObject> text(New<TTextSlideShowObject>());
  const auto own = Played(*text, six);
  ASSERT_FALSE(own.empty());
  EXPECT_LT(own.size(), 6u);
  EXPECT_EQ(own[0].first, one[0].first);
  platform::UseSystemFonts();
}

// The blue values of a frame's pixels within the box around its ink, row by row.
std::vector<std::vector<int>> InkOf(const std::vector<TColor32>& Frame) {
  int left = 320, right = 0, top = 240, bottom = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if (Frame[static_cast<size_t>(y * 320 + x)] & 0xFF) {
        left = std::min(left, x);
        right = std::max(right, x + 1);
        top = std::min(top, y);
        bottom = y + 1;
      }
  std::vector<std::vector<int>> ink;
  for (int y = top; y < bottom; ++y) {
    ink.emplace_back();
    for (int x = left; x < right; ++x)
      ink.back().push_back(static_cast<int>(Frame[static_cast<size_t>(y * 320 + x)] & 0xFF));
  }
  return ink;
}

// Hebrew and Arabic captions in a font without those scripts (DejaVu Serif) draw through the player
// what the same letters draw forced into left-to-right order as they are seen (the Arabic ones in
// their joined forms): the letters come from a font that has them, read from the right. (Letters
// are drawn in the text's order, so where two neighbours' edges meet a pixel may differ a little.)
TEST(CaptionLinesTest, HebrewAndArabicCaptionsDrawFromTheRight) {
  platform::UseOnlyFontFiles(
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  auto pixels = [](const std::string& Text, const char* Family = "DejaVu Serif") {
    Owned<TTextSlideShowObjectComponent> caption(New<TTextSlideShowObjectComponent>());
    caption->VectorText()->SetFontName(Family);
    caption->VectorText()->SetFontEffect(feNone);
    Ref<TFramePlayer> frame = PlayedFrame(*caption, Text);
    return std::vector<TColor32>(frame->Buffer->Bits(), frame->Buffer->Bits() + 320 * 240);
  };
  struct Row {
    const char* Text;
    const char* Seen;  // left to right, inside a left-to-right override
  };
  const Row rows[] = {
      // shin lamed vav final-mem
      {"\u05E9\u05DC\u05D5\u05DD", "\u202D\u05DD\u05D5\u05DC\u05E9\u202C"},
      // seen lam alef meem: isolated meem, final lam-alef, initial seen
      {"\u0633\u0644\u0627\u0645", "\u202D\uFEE1\uFEFC\uFEB3\u202C"},
  };
  for (const Row& r : rows) {
    const std::vector<TColor32> drawn = pixels(r.Text), seen = pixels(r.Seen), reversed = pixels(r.Seen + 3);
    int ink = 0, apart = 0, largest = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
      ink += (drawn[i] & 0xFF) > 128;
      largest = std::max(largest, std::abs(static_cast<int>(drawn[i] & 0xFF) - static_cast<int>(seen[i] & 0xFF)));
      apart += (drawn[i] & 0xFF) != (reversed[i] & 0xFF);
    }
    EXPECT_GT(ink, 40) << r.Text << " draws nothing";
    EXPECT_EQ(InkOf(drawn), InkOf(pixels(r.Text, "DejaVu Sans"))) << r.Text << " is not drawn by the font that has it";
    EXPECT_LE(largest, 40) << r.Text << " is not drawn as it is seen";
    EXPECT_GT(apart, 40) << r.Text << " draws as its letters in reading order would";
  }
  platform::UseSystemFonts();
}

// A caption whose characters no installed font has (Japanese, Thai, Hindi on a machine without
// such fonts) draws a box for each through the player, also where the caption's font has an empty
// missing-glyph shape of its own (the small test font's); a centred caption is measured with the
// boxes, so that it stays in the middle of its place.
TEST(CaptionLinesTest, CharactersNoFontHasShowAsBoxesInTheirPlace) {
  const std::string empty = std::string(QB_TEST_DATA_DIR) + "/fuzz/glyph_outlines/two_glyphs.ttf";
  struct Row {
    std::vector<std::string> Files;
    std::string Text;
    size_t Marks;  // separate marks of ink
  };
  const std::vector<Row> rows = {
      {{empty}, "o\u65E5\u672C\u8A9Eo", 5},
      {{empty, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, "o\u0E44\u0E17\u0E22o", 5},
      {{empty}, "o\u0939o", 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    platform::UseOnlyFontFiles(r.Files);
    Owned<TTextSlideShowObjectComponent> caption(New<TTextSlideShowObjectComponent>());
    caption->VectorText()->SetFontName("two_glyphs");
    caption->VectorText()->SetFontEffect(feNone);
    caption->SetAlignment(taCenter);
    Ref<TFramePlayer> frame = PlayedFrame(*caption, r.Text);
    TBitmap32& b = *frame->Buffer;
    std::vector<std::pair<int, int>> marks;  // runs of columns with ink: first, one past the last
    for (int x = 0; x < b.GetWidth(); ++x) {
      bool ink = false;
      for (int y = 0; y < b.GetHeight() && !ink; ++y) ink = (b.GetPixel(x, y) & 0xFF) > 100;
      if (!ink) continue;
      if (!marks.empty() && marks.back().second == x)
        ++marks.back().second;
      else
        marks.emplace_back(x, x + 1);
    }
    ASSERT_EQ(marks.size(), r.Marks) << ::testing::PrintToString(marks);
    // The letters' and the boxes' side bearings are alike on both sides: the ink's middle is the
    // caption's, the middle of its place (0.1 to 0.9 of 320 pixels).
    EXPECT_NEAR((marks.front().first + marks.back().second) / 2.0, 160.0, 2.0) << ::testing::PrintToString(marks);
  }
  platform::UseSystemFonts();
}

}  // namespace test_caption_lines
