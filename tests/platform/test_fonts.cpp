#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/Fonts.h"

using namespace qb::platform;
namespace fs = std::filesystem;

namespace {
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
}

// A private font file is found by its family before the system's fonts; removed, it is not.
TEST(PrivateFontsTest, PrivateFilesComeFirstAndLeaveAgain) {
  UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSansMono.ttf"});
  const fs::path dir = fs::temp_directory_path() / ("qb_private_fonts_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string copy = (dir / "MyMono.ttf").string();
  fs::copy_file(kDejaVu + "DejaVuSansMono.ttf", copy, fs::copy_options::overwrite_existing);

  EXPECT_EQ(FindFontFile("DejaVu Sans Mono").File, kDejaVu + "DejaVuSansMono.ttf");
  EXPECT_TRUE(AddPrivateFontFile(copy));
  EXPECT_TRUE(AddPrivateFontFile(copy));  // once only
  EXPECT_EQ(PrivateFontFiles(), std::vector<std::string>{copy});
  EXPECT_EQ(FindFontFile("dejavu sans mono").File, copy);
  EXPECT_EQ(FindFontFile("DejaVu Sans").File, kDejaVu + "DejaVuSans.ttf");  // other families unchanged
  RemovePrivateFontFile(copy);
  EXPECT_TRUE(PrivateFontFiles().empty());
  EXPECT_EQ(FindFontFile("DejaVu Sans Mono").File, kDejaVu + "DejaVuSansMono.ttf");

  // A file that holds no font is refused.
  const std::string junk = (dir / "junk.ttf").string();
  { std::FILE* f = std::fopen(junk.c_str(), "wb"); std::fputs("not a font", f); std::fclose(f); }
  EXPECT_FALSE(AddPrivateFontFile(junk));
  EXPECT_TRUE(PrivateFontFiles().empty());
  fs::remove_all(dir);
  UseSystemFonts();
}

// Answers are remembered per family, weight and slant, and a new configuration answers anew:
// each row asks twice under the configuration it names, after the other rows' configurations.
TEST(PrivateFontsTest, MatchesFollowTheConfigurationInUse) {
  struct Row {
    std::vector<std::string> Files;
    const char* Family;
    int32_t Weight;
    bool Italic;
    std::string Expected;
  };
  const std::vector<Row> rows = {
      {{kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSans-Bold.ttf"}, "DejaVu Sans", 400, false,
       kDejaVu + "DejaVuSans.ttf"},
      {{kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSans-Bold.ttf"}, "DejaVu Sans", 700, false,
       kDejaVu + "DejaVuSans-Bold.ttf"},
      {{kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSans-Oblique.ttf"}, "DejaVu Sans", 400, true,
       kDejaVu + "DejaVuSans-Oblique.ttf"},
      {{kDejaVu + "DejaVuSansMono.ttf"}, "DejaVu Sans", 400, false, kDejaVu + "DejaVuSansMono.ttf"},
      {{kDejaVu + "DejaVuSans.ttf"}, "DejaVu Sans", 400, false, kDejaVu + "DejaVuSans.ttf"},
      {{}, "DejaVu Sans", 400, false, ""},
  };
  for (const Row& r : rows) {
    UseOnlyFontFiles(r.Files);
    for (int pass = 0; pass < 2; ++pass)
      EXPECT_EQ(FindFontFile(r.Family, r.Weight, r.Italic).File, r.Expected)
          << r.Family << " " << r.Weight << (r.Italic ? " italic" : "") << " pass " << pass;
  }
  UseSystemFonts();
  EXPECT_FALSE(FindFontFile("DejaVu Sans Mono").File.empty());  // the system's fonts again
}

// A character the font lacks is found in the configured face that has it; what no face has finds
// nothing; the answers follow the configuration in use.
TEST(PrivateFontsTest, FallbackFacesHoldTheCharactersAFontLacks) {
  const std::string serif = kDejaVu + "DejaVuSerif.ttf", sans = kDejaVu + "DejaVuSans.ttf";
  struct Row {
    std::vector<std::string> Files;
    char32_t Character;
    std::string Expected;
  };
  const std::vector<Row> rows = {
      {{serif}, U'\u05D0', ""},            // nobody has it
      {{serif, sans}, U'\u05D0', sans},    // Hebrew: DejaVu Serif has none, DejaVu Sans has it
      {{serif, sans}, U'\uFEFC', sans},    // an Arabic joined form
      {{serif, sans}, U'a', serif},        // the font's own face where it has the character
      {{serif}, U'\u05D0', ""},            // nobody has it
      {{serif, sans}, U'\U0010FFFD', ""},  // nobody has it
  };
  for (const Row& r : rows) {
    UseOnlyFontFiles(r.Files);
    for (int pass = 0; pass < 2; ++pass)
      EXPECT_EQ(FindFallbackFontFile("DejaVu Serif", 400, false, r.Character).File, r.Expected)
          << std::hex << static_cast<uint32_t>(r.Character) << " pass " << pass;
  }
  UseSystemFonts();
}
