// The message a local saver whose show was moved shows on its screen, laid out by the word wrap of
// the saver's text objects: the show's file name stays whole on its line.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FakePlayer.h"
#include "bitmap/Bitmap32.h"
#include "core/Format.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "platform/Fonts.h"
#include "saver/SaverProgram.h"
#include "saver/window/WindowSaverPlayer.h"
#include "vectortext/VectorText.h"

namespace qb::saver {
namespace {

std::string ReplaceEvery(std::string Text, const std::string& From, const std::string& To) {
  for (std::size_t at = Text.find(From); at != std::string::npos; at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// A name with hyphens and blanks is never broken inside while it fits on a line, at any width of
// the screen's text, and it reads as it is (only its hyphens and blanks are the non-breaking ones).
TEST(SaverShowMissingMessage, TheShowsNameIsNeverBrokenAtAHyphenOrABlank) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  auto fonts = Finally([] { platform::UseSystemFonts(); });
  const std::string show = "/home/anna/Bilder/Sommer-Urlaub 2024/Strand-und-Meer am Abend.kfd";
  const std::string message = ShowMissingMessage("Urlaub", show);
  EXPECT_EQ(ReplaceEvery(ReplaceEvery(message, "\u2011", "-"), "\u00A0", " "),
            ResFmt(SSaverShowMissing, std::string("Urlaub"), std::string(show)));

  Owned<TVectorText> text = NewOwned<TVectorText>();
  TFont font;
  font.Name = "DejaVu Sans";
  font.Size = 26;
  text->SetFont(font);
  const std::u16string shown = Utf8ToUtf16(message);
  text->SetText(shown);
  // The name with its quotes, as characters of the text (each of them one UTF-16 unit here).
  const std::u16string quoted = u"\"" + Utf8ToUtf16(ReplaceEvery(ReplaceEvery(show, "-", "\u2011"), " ", "\u00A0")) + u"\"";
  const auto first = static_cast<int32_t>(shown.find(quoted));
  ASSERT_GE(first, 0);
  const int32_t last = first + static_cast<int32_t>(quoted.size()) - 1;
  ASSERT_EQ(text->CharCount(), static_cast<int32_t>(shown.size()));
  text->LayoutChars(0);
  const float wide = text->CharVector(last)->X + text->CharVector(last)->Width() - text->CharVector(first)->X;
  for (float width = wide + 12; width < 3 * wide; width += 5) {
    text->ForceMeasure();
    text->LayoutChars(width);
    for (int32_t i = first; i <= last; ++i)
      ASSERT_EQ(text->CharVector(i)->Y, text->CharVector(first)->Y)
          << "width " << width << ": broken before character " << i - first << " of the name";
  }
}

class TMessagePaintPlayer : public test::TFakePlayer {
 public:
  TMessagePaintPlayer(int32_t W, int32_t H) : Buffer(NewOwned<TBitmap32>()) {
    Buffer->SetSize(W, H);
    Buffer->Clear(kBackground);
  }
  TBitmap32* GetPaintBuffer() override { return Buffer.get(); }
  static constexpr TColor32 kBackground = 0xFF000000u;
  Owned<TBitmap32> Buffer;
};

// The message of a saver whose show was moved, drawn as the saver draws it on screens of common
// sizes, with a path longer than a line whose names hold hyphens: every character is drawn inside
// the screen (the screen's outer band stays empty), its lines stay tall enough to read, and the
// path breaks only after a folder separator, never inside a name.
TEST(SaverShowMissingMessage, FitsTheScreenAndBreaksALongPathOnlyAfterItsFolders) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  auto fonts = Finally([] { platform::UseSystemFonts(); });
  const std::string show =
      "/home/anna/Bilder/Sommer-Urlaub-2024-mit-der-ganzen-Familie/Fotos-vom-Strand-und-Meer-Sammlung-archive/"
      "Big-Thirty-die-schoensten-Bilder.kfd";
  // The path as the message shows it, without break places.
  const std::u32string path = [&] {
    std::u32string p;
    for (const char16_t c : Utf8ToUtf16(ReplaceEvery(show, "-", "\u2011"))) p += c;
    return p;
  }();
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{1366, 768}, std::pair{640, 480}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Owned<TTextSlideShowObject> message = NewSaverMessageObject(ShowMissingMessage("Big Thirty", show), 10000);
    message->SetStartTime(0);
    Ref<TMessagePaintPlayer> player(New<TMessagePaintPlayer>(width, height));
    ASSERT_TRUE(message->Initialize(player->Buffer.get(), player.get(), 1));
    ASSERT_TRUE(message->Initialize(player->Buffer.get(), player.get(), 2));
    player->Time = 5000;
    message->Play(player.get(), false);

    // Ink, and none in the outer band of the screen: nothing runs off it.
    const TBitmap32& frame = *player->Buffer;
    const int32_t bandX = width / 50, bandY = height / 50;
    int64_t ink = 0, inBand = 0;
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        if (frame.GetScanLine(y)[x] == TMessagePaintPlayer::kBackground) continue;
        ++ink;
        if (x < bandX || x >= width - bandX || y < bandY || y >= height - bandY) ++inBand;
      }
    EXPECT_GT(ink, 2000);
    EXPECT_EQ(inBand, 0) << "pixels of the message at the screen's edge";

    TVectorTextExt& vt = *message->VectorText();
    const float lineHeight = static_cast<float>(vt.BaseTextMetrics.Height) * vt.Scale();
    EXPECT_GE(lineHeight * 40, static_cast<float>(height)) << "lines too small to read";
    // Every character with ink is drawn; the shown characters without the break places.
    std::u32string shown;
    std::vector<int32_t> at;
    for (int32_t i = 0; i < vt.CharCount(); ++i) {
      const TCharVector* c = vt.CharVector(i);
      if (c->Kind() == cvkNormal && c->Width() > 0) {
        EXPECT_TRUE(c->Draw) << "character " << i << " left out";
      }
      if (c->Character() == U'\u200B') continue;
      shown += c->Character();
      at.push_back(i);
    }
    const std::size_t first = shown.find(path);
    ASSERT_NE(first, std::u32string::npos);
    int32_t breaks = 0;
    for (std::size_t k = first + 1; k < first + path.size(); ++k) {
      if (vt.CharVector(at[k])->Y == vt.CharVector(at[k - 1])->Y) continue;
      ++breaks;
      EXPECT_EQ(shown[k - 1], U'/') << "the path breaks before its character " << k - first;
    }
    EXPECT_GT(breaks, 0) << "the path was not longer than a line here";
  }
}

}  // namespace
}  // namespace qb::saver
