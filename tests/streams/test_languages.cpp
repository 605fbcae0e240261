// Language files, language names and the stored language choice: the file format (lines,
// escapes, comments, refused and damaged files), ids, abbreviations and names of the languages,
// the user's default language from the locale, and the settings' bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/DamagedInputs.h"
#include "common/MemoryStreamBytes.h"
#include "common/TempFolders.h"
#include "core/TextCodec.h"
#include "streams/chunked/StreamBase.h"
#include "streams/language/Languages.h"

namespace qb::test_languages {
namespace {

using test::Bytes;

Bytes Blob(TProperties& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return test::Contents(ms);
}

// A blob is nine bytes: its own size 9 as an int32, the language id as an int32, and one byte for
// the start-up flag, here 1. The German locales give id 7 whatever the country; the other locales
// listed, French and "C" included, give 9.
TEST(LanguageProperties, DefaultBytesFollowTheUsersLanguage) {
  struct Case {
    const char* Lang;
    Bytes Expected;
  };
  const std::vector<Case> cases = {
      {"de_DE.UTF-8", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"de_AT.UTF-8", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"de_CH", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"de", {0x09, 0, 0, 0, 0x07, 0, 0, 0, 0x01}},
      {"en_US.UTF-8", {0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01}},
      {"fr_FR.UTF-8", {0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01}},
      {"C", {0x09, 0, 0, 0, 0x09, 0, 0, 0, 0x01}},
  };
  // These variables outrank LANG, so they are cleared first; otherwise the machine's own settings
  // could decide the cases.
  test::EnvScope language("LANGUAGE", nullptr), all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr);
  for (const Case& c : cases) {
    test::EnvScope lang("LANG", c.Lang);
    TLanguageProperties p;
    EXPECT_EQ(Blob(p), c.Expected) << c.Lang;
  }
  // $LANGUAGE comes first, then $LC_ALL.
  test::EnvScope lang("LANG", "en_GB.UTF-8");
  {
    // LANGUAGE is a list and its first entry counts. The id 4103 is 4 * 1024 + 7: variant 4 above
    // the low ten bits, which hold language 7. DefaultLanguage answers just the 7.
    test::EnvScope l("LANGUAGE", "de_LU:en");
    EXPECT_EQ(TLanguageProperties::DefaultLanguage(), 7);
    EXPECT_EQ(UserDefaultUILanguage(), 4103);
  }
  // LANG still says en_GB here, so 5127 (5 * 1024 + 7) can come only from LC_ALL.
  test::EnvScope l("LC_ALL", "de_LI.UTF-8");
  EXPECT_EQ(UserDefaultUILanguage(), 5127);
}

TEST(LanguageProperties, RoundTripAndDamagedBlobsKeepTheValues) {
  TLanguageProperties p;
  p.Language = 1038;
  p.ShowLanguageBoxAtStartup = false;
  TMemoryStream ms;
  ASSERT_TRUE(p.SaveToStream(ms, 0, 0));
  ms.SetPosition(0);
  TLanguageProperties q;
  ASSERT_TRUE(q.LoadFromStream(ms, 0, 0));
  EXPECT_EQ(q.Language, 1038);
  EXPECT_FALSE(q.ShowLanguageBoxAtStartup);

  // The blobs are empty, cut off inside the language id, and of full length but with a stated size
  // of 6. The last two begin a language of 12, so a load that stored fields before checking the
  // length would change 1038.
  for (const Bytes& damaged : {Bytes{}, Bytes{0x09, 0, 0, 0, 0x0C}, Bytes{0x06, 0, 0, 0, 0x0C, 0, 0, 0, 0x00}}) {
    TMemoryStream d;
    test::Fill(d, damaged);
    EXPECT_FALSE(q.LoadFromStream(d, 0, 0)) << damaged.size();
    EXPECT_EQ(q.Language, 1038);
    EXPECT_FALSE(q.ShowLanguageBoxAtStartup);
  }
}

TEST(LanguageNames, IdsAbbreviationsAndNames) {
  struct Case {
    const char* Text;
    int32_t Id;
  };
  const std::vector<Case> cases = {{"English", 9}, {"english", 9},  {"EN", 9},     {"ENU", 9},        {"Deutsch", 7},
                                   {"fra", 12},    {"Français", 12}, {"HUN", 1038}, {"Portuguese", 2070}, {"PTG", 2070},
                                   {"Klingon", 0}, {"", 0},         {"Dialog", 0}};
  // Upper and lower case make no difference to a name, and text that is no known language gives 0.
  for (const Case& c : cases) EXPECT_EQ(LanguageIdOf(c.Text), c.Id) << c.Text;
  EXPECT_EQ(LanguageAbbreviation(7), "DE");
  EXPECT_EQ(LanguageAbbreviation(9), "EN");
  EXPECT_EQ(LanguageAbbreviation(1038), "HUN");  // a full locale id keeps three letters
  EXPECT_EQ(LanguageAbbreviation(2070), "PTG");
  EXPECT_EQ(LanguageAbbreviation(4711), "");
}

TEST(LanguageFile, LinesEscapesAndComments) {
  const std::string text =
      "\xEF\xBB\xBF; a comment\r\n"
      "# another\n"
      "\n"
      "  STestGreeting = Good day\r\n"
      "Two=Line one\\nLine two\\\\end\\x\n"
      "Empty=\n"
      "Forms.TMain.Caption=Main=window\n"
      "STestGreeting=second wins not\n"
      "Umlaut=Größe";
  const auto t = ParseLanguageFile(text, "f.lng");
  // Six lines have a name, but STestGreeting occurs twice and its first text is the one kept.
  EXPECT_EQ(t.size(), 5u);
  EXPECT_EQ(t.at("STestGreeting"), " Good day");  // the text keeps its blanks after "="
  // The escape \n becomes a line break and a doubled backslash a single one; an unknown escape
  // such as \x keeps its backslash.
  EXPECT_EQ(t.at("Two"), "Line one\nLine two\\end\\x");
  EXPECT_EQ(t.at("Empty"), "");
  // The line is split at its first "=", so a text may contain more of them.
  EXPECT_EQ(t.at("Forms.TMain.Caption"), "Main=window");
  EXPECT_EQ(t.at("Umlaut"), "Größe");
}

TEST(LanguageFile, RefusedFilesNameTheLine) {
  struct Case {
    std::string Text;
    std::string Message;
  };
  // C3 opens a two-byte sequence that 28 hex cannot continue. A CRLF pair counts as one line end,
  // and an empty name is reported like a missing "=".
  const std::vector<Case> cases = {
      {"A=1\nB=\xC3\x28\n", "Die Sprachdatei \"x.lng\" ist in Zeile 2 fehlerhaft: kein gültiger UTF-8-Text"},
      {"A=1\r\nB=2\r\nno equals here\r\n", "Die Sprachdatei \"x.lng\" ist in Zeile 3 fehlerhaft: \"=\" fehlt"},
      {"=value\n", "Die Sprachdatei \"x.lng\" ist in Zeile 1 fehlerhaft: \"=\" fehlt"},
  };
  for (const Case& c : cases) {
    try {
      ParseLanguageFile(c.Text, "x.lng");
      ADD_FAILURE() << c.Text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
}

// For damaged input just two outcomes pass: entries with non-empty names and valid UTF-8 texts, or
// EConvertError. Another exception type would leave the callback.
TEST(LanguageFile, DamagedFilesLoadOrAreRefusedCleanly) {
  const std::string good = "\xEF\xBB\xBFSTestGreeting=Good day\r\n; note\nTwo=a\\nb\nUmlaut=Größe\n";
  test::ReplayDamaged({test::Input(good.begin(), good.end())}, {}, [](const uint8_t* Data, std::size_t Size) {
    try {
      for (const auto& [name, text] :
           ParseLanguageFile(std::string_view(reinterpret_cast<const char*>(Data), Size), "d.lng")) {
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(Utf8Repair(text), text);  // only valid text gets through
      }
    } catch (const EConvertError&) {
    }
  });
}

}  // namespace
}  // namespace qb::test_languages
