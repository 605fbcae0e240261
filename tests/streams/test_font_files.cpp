/*
 * Checks how a font name and style are resolved to a font file. The search looks in the registry's
 * list of installed fonts, then in the platform's font list, and then scans folders, reading the
 * name table inside the files; resolved files are kept in a cache. The fixture replaces the
 * registry and the font list and empties the cache, as these are shared by the whole process. The
 * scanner itself is tested without the fixture, on small fonts built in memory, damaged copies of
 * them and the installed DejaVu files.
 */
#include <gtest/gtest.h>

#include "FileTestUtil.h"
#include "StreamTestUtil.h"
#include "platform/Fonts.h"
#include "platform/Registry.h"
#include "streams/files/FontFiles.h"

namespace test_font_files {

using namespace qb;
using namespace qb::test;

namespace {

const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// The font list holds only the given DejaVu files while the fixture lives; the registry roots
// are empty folders and the cache of resolved files is empty.
class FontFiles : public ::testing::Test {
 protected:
  void UseFonts(std::initializer_list<const char*> files) {
    std::vector<std::string> paths;
    for (const char* f : files) paths.push_back(kDejaVu + f);
    platform::UseOnlyFontFiles(paths);
  }
  // The cache outlives a single test, so an answer found earlier could otherwise hide what the
  // search does now.
  void SetUp() override {
    UseFonts({});
    ClearFontFileCache();
  }
  // The real font list is put back for tests that run later in the same process.
  void TearDown() override {
    platform::UseSystemFonts();
    ClearFontFileCache();
  }
  // Declared before the two scopes that use its path, so it is created first and destroyed last.
  // Both registry roots share this one folder.
  TempDir FRegistry;
  EnvScope FHKCU{"QB_REGISTRY_HKCU", FRegistry.Path()};
  EnvScope FHKLM{"QB_REGISTRY_HKLM", FRegistry.Path()};
};

// A minimal font file: a table directory with one "name" table whose records hold the names.
Bytes FontWithNames(const std::vector<std::pair<bool, std::string>>& names) {
  // names: (UTF-16 big-endian?, text)
  Bytes storage;
  // Records and strings grow apart because a record gives its string's position relative to the
  // start of the string storage, not to the table.
  B records;
  for (const auto& [wide, text] : names) {
    const std::size_t offset = storage.size();
    for (char c : text) {
      // A zero high byte turns each character into UTF-16 big-endian; this covers codes up to
      // 0xFF, so 0xE9 becomes U+00E9.
      if (wide) storage.push_back(0);
      storage.push_back(static_cast<uint8_t>(c));
    }
    const std::size_t length = storage.size() - offset;
    auto be16 = [&](std::size_t v) { records.Raw({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); };
    // The fields are platform, encoding, language, name kind, length and offset: 3 and 1 mean
    // Windows Unicode, 1 and 0 Macintosh Roman, and kind 4 is the full font name.
    be16(wide ? 3 : 1), be16(wide ? 1 : 0), be16(0), be16(4), be16(length), be16(offset);
  }
  // The strings start after a header of 6 bytes and 12 bytes for each record, so at 42 for three
  // names.
  const std::size_t count = names.size(), storageOffset = 6 + count * 12;
  B table;
  table.Raw({0, 0, static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
             static_cast<uint8_t>(storageOffset >> 8), static_cast<uint8_t>(storageOffset)});
  table.v.insert(table.v.end(), records.v.begin(), records.v.end());
  table.v.insert(table.v.end(), storage.begin(), storage.end());
  const std::size_t len = table.v.size();
  B file;
  file.Raw({0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0});  // version 1.0, one table
  // The table begins at 28, after the 12 bytes of the file header and the 16 of this single
  // directory entry. The checksum before the offset is left at zero.
  file.Chars("name").Raw({0, 0, 0, 0, 0, 0, 0, 28});
  file.Raw({static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 8),
            static_cast<uint8_t>(len)});
  file.v.insert(file.v.end(), table.v.begin(), table.v.end());
  return file;
}

}  // namespace

// Grade 3 needs the same name and style, 2 a face whose name merely begins with the requested one
// in the right style, 1 the same name in a wrong style. A weight counts as bold from 700 on, so
// 699 fails a bold request.
TEST(FontMatch, Grades) {
  const struct {
    TFontStyles requested;
    const char* face;
    int32_t weight;
    bool italic;
    int32_t match;
  } cases[] = {
      {{fsBold}, "Arial", 700, false, 3},
      {{fsBold, fsUnderline}, "Arial", 900, false, 3},  // only bold and italic are compared
      {{}, "Arial", 400, false, 3},
      {{fsItalic}, "Arial", 400, true, 3},
      {{fsBold}, "Arial Black", 700, false, 2},
      {{fsBold}, "Arial", 699, false, 1},
      {{}, "Arial", 400, true, 1},
      {{fsBold, fsItalic}, "Other", 400, false, 0},
  };
  for (const auto& c : cases) {
    const TFontMatch m(c.requested, "Arial", c.face, c.italic, c.weight, "x");
    EXPECT_EQ(m.Match, c.match) << c.face << " " << c.weight << " " << c.italic;
  }
}

TEST_F(FontFiles, TheBestGradedFaceOfTheFontListWins) {
  // The plain face is listed after the oblique and the bold one, so taking the first face with the
  // right name would fail the plain request.
  UseFonts({"DejaVuSans-Oblique.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans.ttf", "DejaVuSerif.ttf"});
  const struct {
    TFontStyles style;
    const char* file;
  } cases[] = {
      {{}, "DejaVuSans.ttf"},
      {{fsBold}, "DejaVuSans-Bold.ttf"},
      {{fsItalic, fsUnderline}, "DejaVuSans-Oblique.ttf"},
      // No bold italic face: an equally named face of another style is taken.
      {{fsBold, fsItalic}, nullptr},
  };
  for (const auto& c : cases) {
    std::string file;
    EXPECT_TRUE(FindFontFile("DejaVu Sans", c.style, {}, file));
    // Without a full match it is left open which DejaVu Sans face is returned; the check is only
    // for the start of the path, which also rules out the serif font.
    if (c.file) EXPECT_EQ(file, kDejaVu + c.file);
    else EXPECT_EQ(file.rfind(kDejaVu + "DejaVuSans", 0), 0u) << file;
  }
  // A failed search must clear the output, so it starts with a text that would be noticed.
  std::string file = "stale";
  EXPECT_FALSE(FindFontFile("No Such Font", {}, {}, file));
  EXPECT_EQ(file, "");
}

TEST_F(FontFiles, TheRegistryListOfInstalledFontsComesFirstAndBareNamesGetTheFontsFolder) {
  // The font list knows this bold face too, so the expected dvbold.ttf can only have come from the
  // registry.
  UseFonts({"DejaVuSans-Bold.ttf"});
  {
    // The block closes the key before the search reads it. The value's name carries family and
    // style, its data a file name without a folder.
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(std::string("\\") + std::string(kInstalledFontsKey), true));
    reg.WriteString("DejaVu Sans Bold (True Type)", "dvbold.ttf");
  }
  std::string file;
  EXPECT_TRUE(FindFontFile("DejaVu Sans", {fsBold}, {}, file));
  EXPECT_EQ(file, platform::SystemFontsFolder() + "dvbold.ttf");
}

TEST_F(FontFiles, FoldersAreScannedWhenTheFontListKnowsNothingAndTheCacheRemembers) {
  TempDir fonts;
  // The file name says nothing about the font, so the match has to come from the name table
  // inside.
  const std::string copy = fonts / "sub/serif.ttf";
  WriteWholeFile(copy, ReadWholeFile(kDejaVu + "DejaVuSerif.ttf"));
  WriteWholeFile(fonts / "broken.ttf", Bytes(100, 0));
  const std::vector<std::string> folders = {fonts.Path()};
  std::string file;
  EXPECT_FALSE(FindFontFile("DejaVu Serif", {}, folders, file)) << "subfolders are not searched";
  EXPECT_TRUE(FindFontFileEx("DejaVu Serif", {}, folders, file, true));
  EXPECT_EQ(file, copy);
  // With the file gone from the disk, the same answer can only come from the cache, which returns
  // the path without looking for the file again.
  std::filesystem::remove(copy);
  EXPECT_TRUE(FindFontFileEx("DejaVu Serif", {}, folders, file, true));
  EXPECT_EQ(file, copy);
}

TEST(FontFileScanner, NameTable) {
  const Bytes font = FontWithNames({{false, "Mac Name"}, {true, "Wide Name"}, {true, "Caf\xE9"}});
  const struct {
    const char* name;
    bool carried;
  } cases[] = {
      {"Mac Name", true}, {"Wide Name", true}, {"Caf\u00E9", true},  // compared in the ANSI code page
      {"wide name", false}, {"Wide", false},   {"", false},
  };
  // A name must match as a whole and in exact case; a mere beginning such as "Wide" does not
  // count, nor does the empty name.
  for (const auto& c : cases) EXPECT_EQ(FontDataCarriesName(font, c.name), c.carried) << c.name;
  EXPECT_TRUE(FontFileCarriesName(kDejaVu + "DejaVuSans.ttf", "DejaVu Sans"));
  EXPECT_FALSE(FontFileCarriesName(kDejaVu + "DejaVuSans.ttf", "Arial"));
  EXPECT_FALSE(FontFileCarriesName("/nonexistent/x.ttf", "DejaVu Sans"));
}

TEST(FontFileScanner, DamagedFilesDoNotCarryTheName) {
  const Bytes good = FontWithNames({{true, "Wide Name"}});
  // Shows that the undamaged font is accepted, so the refusals below are due to the damage.
  ASSERT_TRUE(FontDataCarriesName(good, "Wide Name"));
  // Every truncation of the file fails cleanly.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(FontDataCarriesName(std::span(good.data(), n), "Wide Name")) << n;
  const Bytes real = ReadWholeFile(kDejaVu + "DejaVuSans.ttf");
  for (std::size_t n : {std::size_t{0}, std::size_t{11}, std::size_t{200}, std::size_t{4096}, real.size() / 2})
    EXPECT_FALSE(FontDataCarriesName(std::span(real.data(), n), "DejaVu Sans")) << n;
  Bytes many = good;
  // A directory of that many entries, 16 bytes each, would need about a megabyte, while this file
  // has 64 bytes.
  many[4] = 0xFF, many[5] = 0xFF;  // 65535 tables
  EXPECT_FALSE(FontDataCarriesName(many, "Wide Name"));
  Bytes outside = good;
  // Sets the highest byte of the offset in the directory entry, turning 28 into 0x7F00001C.
  outside[12 + 8] = 0x7F;  // the table's offset lies far outside
  EXPECT_FALSE(FontDataCarriesName(outside, "Wide Name"));
  Bytes record = good;
  // 28 is the start of the table, 6 its header and 10 the place of the string offset in the
  // record, which becomes 0xFF00.
  record[28 + 6 + 10] = 0xFF;  // the record's string lies outside the table
  EXPECT_FALSE(FontDataCarriesName(record, "Wide Name"));
}

}  // namespace test_font_files
