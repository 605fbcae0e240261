// A caption of several lines in its place near the picture's bottom keeps every line in view; a
// text object of its own stays where it is placed.
#include <gtest/gtest.h>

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
std::vector<std::pair<int, int>> Played(TTextSlideShowObject& O, const std::string& Text) {
  Ref<TFramePlayer> player(New<TFramePlayer>());
  O.SetText(Text);
  O.SetPlacement(TDoubleRect{0.1, 0.85, 0.9, 0.95});
  O.SetStartTime(0);
  O.SetDuration(4000);
  EXPECT_TRUE(O.Initialize(player->Buffer.get(), player.get(), 1));
  EXPECT_TRUE(O.Initialize(player->Buffer.get(), player.get(), 2));
  player->Time = 1000;
  O.Play(player.get(), false);
  return InkRows(*player->Buffer);
}

TEST(CaptionLinesTest, ACaptionOfSeveralLinesMovesUpIntoViewAndATextObjectStays) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  // Six lines at this size are higher than the room from the caption's top to the frame's bottom.
  const std::string six = "Line one\nLine two\nLine three\nLine four\nLine five\nLine six";
  Owned<TTextSlideShowObjectComponent> caption(New<TTextSlideShowObjectComponent>());
  const auto lines = Played(*caption, six);
  ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
  EXPECT_LT(lines[5].first + lines[5].second, 240);
  EXPECT_GE(lines[5].first + lines[5].second, 230) << "the last line ends near the bottom";

  // One line fits where it is placed: it stays there.
  Owned<TTextSlideShowObjectComponent> single(New<TTextSlideShowObjectComponent>());
  const auto one = Played(*single, "Line one");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_GE(one[0].first, 204);

  // A text object of its own keeps its place: its lines run out of the frame.
  Owned<TTextSlideShowObject> text(New<TTextSlideShowObject>());
  const auto own = Played(*text, six);
  ASSERT_FALSE(own.empty());
  EXPECT_LT(own.size(), 6u);
  EXPECT_EQ(own[0].first, one[0].first);
  platform::UseSystemFonts();
}

}  // namespace test_caption_lines
