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

// Lookups are remembered, but a change of the font configuration is seen by the next lookup.
TEST(PrivateFontsTest, LookupFollowsTheConfiguration) {
  UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf"});
  EXPECT_EQ(FindFontFile("DejaVu Sans Mono").File, kDejaVu + "DejaVuSans.ttf");  // the only face there is
  EXPECT_EQ(FindFontFile("DejaVu Sans Mono").File, kDejaVu + "DejaVuSans.ttf");
  UseOnlyFontFiles({kDejaVu + "DejaVuSans.ttf", kDejaVu + "DejaVuSansMono.ttf"});
  EXPECT_EQ(FindFontFile("DejaVu Sans Mono").File, kDejaVu + "DejaVuSansMono.ttf");
  UseOnlyFontFiles({});
  EXPECT_TRUE(FindFontFile("DejaVu Sans Mono").File.empty());
  UseSystemFonts();
  EXPECT_FALSE(FindFontFile("DejaVu Sans Mono").File.empty());
}
