// The message a local saver whose show was moved shows on its screen, laid out by the word wrap of
// the saver's text objects: the show's file name stays whole on its line.
#include <gtest/gtest.h>

#include <string>

#include "core/Format.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "platform/Fonts.h"
#include "saver/SaverProgram.h"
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

}  // namespace
}  // namespace qb::saver
