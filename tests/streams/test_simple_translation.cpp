/*
 * Checks the look-up of translated texts, which are kept as name=value lines. A dictionary holds
 * such lines in sections headed by a data file's name; LoadTranslation picks the lines for one
 * data file, from a file of its own or from the dictionary, and Translate then searches them and
 * falls back to the default. A fake language access resolves per-language file names and records
 * what it was asked. Dictionaries are shared between objects, so several tests make sure that
 * merging leaves the other users' lines alone. The last tests cover resource names and the
 * lifetime of the program-wide object.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "core/CountedObjects.h"
#include "core/Exceptions.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/SimpleTranslation.h"

namespace test_simple_translation {

using namespace qb;
namespace fs = std::filesystem;

namespace {

// Per-language names as the application shell builds them: "<name>.<abbr>" after the
// extension, "<stem>.<abbr><ext>" before it, the language folder replacing the file's folder.
class TFakeLanguageAccess : public Implements<TInterfacedObject, ILanguageAccess> {
  QB_CLASS(TFakeLanguageAccess, TInterfacedObject)
 public:
  TFakeLanguageAccess(std::string Abbr, fs::path LangDir) : FAbbr(std::move(Abbr)), FLangDir(std::move(LangDir)) {}
  // The other slots answer as a German-only program would.
  int32_t GetCurrentLocale() override { return 7; }
  std::string GetCurrentLocaleAbbrev() override { return "DE"; }
  bool TranslatePackage(TModuleHandle) override { return true; }
  std::string TranslatedFilename(const std::string& Filename, bool, bool) override { return Filename; }
  bool IsMultiLanguage() override { return false; }
  bool SwitchToLanguage(int32_t) override { return false; }
  std::string GetLangDLLDir() override { return {}; }
  std::string TranslatedFile(const std::string& Filename, bool LangFolder, bool BeforeExt) override {
    // Recorded before the file is looked for, so a request that finds nothing is listed as well.
    Calls.push_back({Filename, LangFolder, BeforeExt});
    fs::path p(Filename);
    // The new extension is built from both parts: with ENG, "Effect1.txt" gets ".ENG.txt" and
    // becomes "Effect1.ENG.txt".
    if (BeforeExt) p.replace_extension("." + FAbbr + p.extension().string());
    else p += "." + FAbbr;
    if (LangFolder) p = FLangDir / p.filename();
    // An empty answer means that there is no such file. A folder of that name does not count.
    return fs::is_regular_file(p) ? p.string() : std::string();
  }
  struct TCall {
    std::string Filename;
    bool LangFolder, BeforeExt;
    // Lets a test compare the whole list of calls at once, including their number and order.
    bool operator==(const TCall&) const = default;
  };
  std::vector<TCall> Calls;

 private:
  std::string FAbbr;
  fs::path FLangDir;
};

// Sets up a temporary folder with a Lang subfolder and a fake language access for ENG. The fixture
// holds its own reference to the fake, so its calls can be read even after a test has taken it out
// of the program-wide slot.
class SimpleTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Dir / "Lang");
    Access = New<TFakeLanguageAccess>("ENG", Dir / "Lang");
    SetLanguageAccess(Access);
  }
  void TearDown() override {
    // Takes the fake out of the program-wide slot while the units are still up; the members are
    // destroyed after this.
    SetLanguageAccess(nullptr);
  }
  std::string Write(const std::string& Name, const std::string& Bytes) {
    const fs::path p = Dir / Name;
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // when its path is returned. Binary mode keeps the line ends as given, and an existing file is
    // replaced, which the caching test relies on.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << Bytes;
    return p.string();
  }
  Owned<TSimpleTranslation> Make() { return NewOwned<TSimpleTranslation>(); }

  // The order of these members matters: the units come first and so go down last, and Dir is
  // initialised from Temp and must stay below it.
  UnitScope Units{&SimpleTranslationUnit, &LanguageAccessUnit};
  test::TempDir Temp{"translation"};
  fs::path Dir = Temp.Path();
  Ref<TFakeLanguageAccess> Access;
};

// A UTF-16 file's bytes with its byte-order mark.
std::string Utf16Bytes(const std::u16string& Text, bool BigEndian) {
  // The byte-order mark has to match the order used below. The euro sign, 0x20AC, is written as 20
  // AC in big-endian and as AC 20 in little-endian form.
  std::string bytes = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t u : Text) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    bytes += BigEndian ? hi : lo;
    bytes += BigEndian ? lo : hi;
  }
  return bytes;
}

// Covers the forms a dictionary may contain: an empty line inside a section, a name with a
// version, line breaks written as #13#10, a section without lines and a heading in capitals.
const char* const kDictionary =
    "[Effect1.txt]\r\n"
    "name=Blende\r\n"
    "\r\n"
    "title,2=Titel, zweite Fassung\r\n"
    "description=Zeile 1#13#10Zeile 2\r\n"
    "[Empty.txt]\r\n"
    "\r\n"
    "\r\n"
    "[OTHER.TXT]\r\n"
    "name=Andere\r\n";

}  // namespace

// The version stands between a comma and the first '='. A comma behind the '=' belongs to the
// value: "name,1=a,b=c" splits into "name", "1" and "a,b=c". Without any '=' the line is a name as
// a whole, comma included.
TEST(SimpleTranslationLines, RemoveVersionAndSplitLine) {
  struct Case {
    const char* Line;
    const char* WithoutVersion;
    const char* Name;
    const char* Version;
    const char* Value;
  };
  const Case cases[] = {
      {"name,1=value", "name=value", "name", "1", "value"},
      {"name,1=a,b=c", "name=a,b=c", "name", "1", "a,b=c"},
      {"name=a,b", "name=a,b", "name", "", "a,b"},
      {"name", "name", "name", "", ""},
      {"a,b", "a,b", "a,b", "", ""},
      {"=v", "=v", "", "", "v"},
      {",3=", "=", "", "3", ""},
  };
  Owned<TSimpleTranslation> t = NewOwned<TSimpleTranslation>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    EXPECT_EQ(t->RemoveVersion(c.Line), c.WithoutVersion);
    // Filled beforehand, so a part that SplitLine leaves unwritten would show up as "old" instead
    // of an empty string.
    std::string name = "old", version = "old", value = "old";
    t->SplitLine(c.Line, name, version, value);
    EXPECT_EQ(name, c.Name);
    EXPECT_EQ(version, c.Version);
    EXPECT_EQ(value, c.Value);
  }
}

// An empty value counts as missing, as does a line without '=', so both give the default. The
// default has its #13#10 expanded just like a found value. Names must match in full: "nam" does
// not find "Name".
TEST(SimpleTranslationLines, TranslatedValueTakesFirstNameIgnoringCaseAndExpandsLineBreaks) {
  const TTextLines lines = {"Name=Erster", "name=Zweiter", "Empty=", "Multi=A#13#10B#13#10", "novalue"};
  struct Case {
    const char* StringName;
    const char* Default;
    const char* Expected;
  };
  const Case cases[] = {
      {"NAME", "d", "Erster"},           {"Empty", "d", "d"},
      {"missing", "x#13#10y", "x\r\ny"}, {"Multi", "", "A\r\nB\r\n"},
      {"novalue", "d", "d"},             {"nam", "d", "d"},
  };
  Owned<TSimpleTranslation> t = NewOwned<TSimpleTranslation>();
  for (const Case& c : cases) EXPECT_EQ(t->GetTranslatedValue(lines, c.StringName, c.Default), c.Expected) << c.StringName;
}

// With no translation loaded the default comes back as it is, #13#10 included. Once one is loaded,
// a default for a missing name is expanded, so the two cases must not be mixed up.
TEST_F(SimpleTranslationTest, NothingLoadedAnswersTheDefaultUnchanged) {
  Owned<TSimpleTranslation> t = Make();
  EXPECT_EQ(t->Translate("name", "a#13#10b"), "a#13#10b");
  std::string s = "x#13#10";
  t->TranslateDirect("name", s);
  EXPECT_EQ(s, "x#13#10");
  std::u16string w = u"\xD800#13#10";  // even an unpaired surrogate stays as it is
  // The wide text must not take a detour through UTF-8 here, because a lone surrogate has no valid
  // form there and would be changed.
  t->TranslateDirect("name", w);
  EXPECT_EQ(w, u"\xD800#13#10");
  EXPECT_EQ(t->GetTranslation(), nullptr);
}

// The flags of LoadTranslation are, in order: add the language extension, remove versions from the
// names, and try a file before the dictionary. The last one is off in this test, so the data files
// named here need not exist.
TEST_F(SimpleTranslationTest, DictionarySectionsOfDataFiles) {
  const std::string dict = Write("dict.txt", kDictionary);
  Owned<TSimpleTranslation> t = Make();
  ASSERT_TRUE(t->LoadDictionary(dict, false, false));

  // The data file is named with its folder, in either separator form; its file name heads the
  // section (case ignored). Empty lines are skipped, the section ends at the next "[".
  ASSERT_TRUE(t->LoadTranslation("C:\\Presets\\Effects\\Effect1.txt", false, false, false));
  // The lines keep their order from the dictionary, and the version stays part of the name because
  // removal is off.
  EXPECT_EQ(*t->GetTranslation(),
            (TTextLines{"name=Blende", "title,2=Titel, zweite Fassung", "description=Zeile 1#13#10Zeile 2"}));
  EXPECT_EQ(t->Translate("title", "-"), "-") << "without DeleteVersion the name keeps its version";
  EXPECT_EQ(t->Translate("Description", ""), "Zeile 1\r\nZeile 2");

  ASSERT_TRUE(t->LoadTranslation((Dir / "sub" / "effect1.TXT").string(), false, true, false));
  // Removing the version turns "title,2" into "title", which now matches.
  EXPECT_EQ(t->Translate("title", "-"), "Titel, zweite Fassung");
  EXPECT_EQ(t->Translate("missing", "a#13#10"), "a\r\n");

  ASSERT_TRUE(t->LoadTranslation("other.txt", false, false, false));
  EXPECT_EQ(t->Translate("name", ""), "Andere");

  // A section without lines is treated like a missing one, and "Effect1" without its extension
  // matches no heading. Each failed load also drops the translation loaded before, so the default
  // is answered and not "Andere".
  for (const char* absent : {"Empty.txt", "Missing.txt", "Effect1"}) {
    SCOPED_TRACE(absent);
    EXPECT_FALSE(t->LoadTranslation(absent, false, true, false));
    EXPECT_EQ(t->GetTranslation(), nullptr);
    EXPECT_EQ(t->Translate("name", "Default"), "Default");
  }

  // Without a dictionary and without trying a file there is no source left, so the load fails.
  Owned<TSimpleTranslation> noDictionary = Make();
  EXPECT_FALSE(noDictionary->LoadTranslation("Effect1.txt", false, false, false));
}

// The same name has a different value in each source: "Datei" in the per-language file, "Fade" in
// the data file and "Blende" in the dictionary. The value found therefore tells which source was
// used.
TEST_F(SimpleTranslationTest, PerLanguageFileBesideTheDataFileComesFirst) {
  const std::string data = Write("Effect1.txt", "name=Fade\r\n");
  Write("Effect1.txt.ENG", "name=Datei\r\nb=2\r\nA=1\r\n");
  Owned<TSimpleTranslation> t = Make();
  ASSERT_TRUE(t->LoadDictionary(Write("dict.txt", kDictionary), false, false));
  // Forgets earlier requests, so the comparison below sees just those of the next load.
  Access->Calls.clear();

  ASSERT_TRUE(t->LoadTranslation(data, true, true, true));
  EXPECT_EQ(t->Translate("name", ""), "Datei");
  EXPECT_EQ(*t->GetTranslation(), (TTextLines{"A=1", "b=2", "name=Datei"})) << "a file's lines are sorted";
  // One request is enough: beside the data file, with the abbreviation after the extension. The
  // language folder is not tried.
  EXPECT_EQ(Access->Calls, (std::vector<TFakeLanguageAccess::TCall>{{data, false, false}}));

  ASSERT_TRUE(t->LoadTranslation(data, true, true, false));
  EXPECT_EQ(t->Translate("name", ""), "Blende") << "without TryLoadFile only the dictionary counts";

  ASSERT_TRUE(t->LoadTranslation(data, false, true, true));
  EXPECT_EQ(t->Translate("name", ""), "Fade") << "without AddLangExt the data file itself is read";

  fs::remove(Dir / "Effect1.txt.ENG");
  ASSERT_TRUE(t->LoadTranslation(data, true, true, true));
  EXPECT_EQ(t->Translate("name", ""), "Blende") << "a missing per-language file falls back to the dictionary";

  // Without an access object a per-language name cannot be resolved, and the load goes on to the
  // dictionary as if the file were missing.
  SetLanguageAccess(nullptr);
  ASSERT_TRUE(t->LoadTranslation(data, true, true, true));
  EXPECT_EQ(t->Translate("name", ""), "Blende") << "without language access there is no per-language file";
  // For a dictionary there is nothing to fall back to, so the load fails although the plain file
  // exists.
  EXPECT_FALSE(t->LoadDictionary(data, true, false));
}

// A file without a byte-order mark is read as Windows-1252, where C4 and 80 are the umlaut and the
// euro sign. The cases also vary the line ends between CR LF, LF and a lone CR, with and without
// one after the last line.
TEST_F(SimpleTranslationTest, TextFilesAreDecodedByTheirByteOrderMark) {
  struct Case {
    const char* What;
    std::string Bytes;
  };
  const std::string expectedName = "\xC3\x84rger \xE2\x82\xAC";  // "Ärger €"
  const Case cases[] = {
      {"Windows-1252", "name=\xC4rger \x80\r\nsecond=2"},
      {"UTF-8", "\xEF\xBB\xBFname=\xC3\x84rger \xE2\x82\xAC\nsecond=2\n"},
      {"UTF-16 LE", Utf16Bytes(u"name=\u00C4rger \u20AC\rsecond=2", false)},
      {"UTF-16 BE", Utf16Bytes(u"name=\u00C4rger \u20AC\nsecond=2\r\n", true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Owned<TSimpleTranslation> t = Make();
    ASSERT_TRUE(t->LoadTranslation(Write("text.txt", c.Bytes), false, false, true));
    EXPECT_EQ(t->Translate("name", ""), expectedName);
    EXPECT_EQ(t->Translate("second", ""), "2");
    // Starts with a default that differs from the expected text, so a call that changes nothing
    // would be noticed.
    std::u16string wide = u"default";
    t->TranslateDirect("name", wide);
    EXPECT_EQ(wide, u"\u00C4rger \u20AC");
  }
  Owned<TSimpleTranslation> t = Make();
  ASSERT_TRUE(t->LoadTranslation(Write("bad.txt", "\xEF\xBB\xBFname=a\xC3(b\xED\xA0\x80z"), false, false, true));
  // One U+FFFD per malformed sequence (a lead byte without its continuation; an encoded
  // surrogate), as everywhere in the program.
  EXPECT_EQ(t->Translate("name", ""), "a\xEF\xBF\xBD(b\xEF\xBF\xBDz");
}

// The first load of a file fixes its lines for the rest of the run. The second object gets the
// very same list, so the change made on disk in between goes unseen.
TEST_F(SimpleTranslationTest, DictionaryFilesAreReadOncePerRunAndShared) {
  const std::string dict = Write("dict.txt", kDictionary);
  Owned<TSimpleTranslation> a = Make();
  Owned<TSimpleTranslation> b = Make();
  ASSERT_TRUE(a->LoadDictionary(dict, false, false));
  Write("dict.txt", "[Effect1.txt]\nname=changed on disk\n");
  ASSERT_TRUE(b->LoadDictionary(dict, false, false));
  EXPECT_EQ(a->GetDictionary(), b->GetDictionary()) << "one list for both";
  // The key is the name of the file that the dictionary came from. It becomes empty when a load
  // fails or when lines are merged in.
  EXPECT_EQ(b->GetKey(), dict);
  ASSERT_TRUE(b->LoadTranslation("Effect1.txt", false, false, false));
  EXPECT_EQ(b->Translate("name", ""), "Blende");

  // A missing file is no dictionary, cached or not; a failed load drops the former dictionary.
  fs::rename(dict, Dir / "moved.txt");
  EXPECT_FALSE(b->LoadDictionary(dict, false, false));
  EXPECT_EQ(b->GetDictionary(), nullptr);
  EXPECT_EQ(b->GetKey(), "");
  EXPECT_FALSE(b->LoadDictionary(Dir.string(), false, false)) << "a folder is no file";
  // The file itself exists, but the flag asks for its per-language form, "moved.txt.ENG", which
  // does not.
  EXPECT_FALSE(a->LoadDictionary((Dir / "moved.txt").string(), true, false)) << "no per-language file";
  EXPECT_EQ(a->GetDictionary(), nullptr);
}

// The third argument of LoadDictionary sends the search to the language folder, where the file
// keeps its name and gets the abbreviation: Presets.txt is found as Lang/Presets.txt.ENG.
TEST_F(SimpleTranslationTest, PerLanguageDictionaryInTheLanguageFolder) {
  Write("Lang/Presets.txt.ENG", "[Effect1.txt]\nname=Fade\n");
  Owned<TSimpleTranslation> t = Make();
  const std::string given = (Dir / "Presets.txt").string();
  ASSERT_TRUE(t->LoadDictionary(given, true, true));
  EXPECT_EQ(Access->Calls, (std::vector<TFakeLanguageAccess::TCall>{{given, true, false}}));
  EXPECT_EQ(t->GetKey(), (Dir / "Lang" / "Presets.txt.ENG").string()) << "cached under the resolved name";
  ASSERT_TRUE(t->LoadTranslation("Effect1.txt", false, false, false));
  EXPECT_EQ(t->Translate("name", ""), "Fade");
  // With the folder flag off the file is expected next to the given one, and it was written into
  // Lang.
  EXPECT_FALSE(t->LoadDictionary(given, true, false)) << "not beside the file";
}

// Two objects start with the same shared list, then one of them merges. The merge has to give that
// object a list of its own, or the other one would suddenly see foreign lines.
TEST_F(SimpleTranslationTest, MergedDictionaryIsTheObjectsOwnAndOthersKeepTheirLines) {
  const std::string dict1 = Write("dict1.txt", "[Effect1.txt]\nname=Eins\n");
  const std::string dict2 = Write("dict2.txt", "[Effect1.txt]\nname=Zwei\n[Effect2.txt]\nname=Zwei-2\n");
  Owned<TSimpleTranslation> a = Make();
  Owned<TSimpleTranslation> b = Make();
  ASSERT_TRUE(a->LoadDictionary(dict1, false, false));
  ASSERT_TRUE(b->LoadDictionary(dict1, false, false));
  // Keeps a reference to the list, so it can still be compared after its users have moved on or
  // been freed.
  const TSharedTextLines shared = b->GetDictionary();

  EXPECT_FALSE(a->MergeDictionary((Dir / "none.txt").string(), dmmAppend, false, false));
  EXPECT_EQ(a->GetDictionary(), shared) << "a failed merge changes nothing";
  EXPECT_EQ(a->GetKey(), dict1);

  ASSERT_TRUE(a->MergeDictionary(dict2, dmmAppend, false, false));
  // The merged lines no longer stand for a single file, so there is no name to keep as a key.
  EXPECT_EQ(a->GetKey(), "");
  // The second file's lines follow the first's unchanged, so the heading for Effect1.txt appears
  // twice. A look-up stops at the first, which is why "Eins" still wins below.
  EXPECT_EQ(*a->GetDictionary(),
            (TTextLines{"[Effect1.txt]", "name=Eins", "[Effect1.txt]", "name=Zwei", "[Effect2.txt]", "name=Zwei-2"}));
  EXPECT_EQ(b->GetDictionary(), shared);
  EXPECT_EQ(*shared, (TTextLines{"[Effect1.txt]", "name=Eins"})) << "the shared list is never changed";
  ASSERT_TRUE(b->LoadTranslation("Effect1.txt", false, false, false));
  EXPECT_EQ(b->Translate("name", ""), "Eins");

  b.Free();  // the other user goes away; a keeps its own lines
  ASSERT_TRUE(a->LoadTranslation("Effect2.txt", false, false, false));
  EXPECT_EQ(a->Translate("name", ""), "Zwei-2");

  Owned<TSimpleTranslation> c = Make();
  ASSERT_TRUE(c->LoadDictionary(dict1, false, false));
  EXPECT_EQ(c->GetDictionary(), shared) << "the file is still read only once";

  // Lines already present win in every mode: look-ups take the first section of a name.
  for (TDictionaryMergeMode mode : {dmmReplaceExisting, dmmAppend, dmmSkipExisting}) {
    Owned<TSimpleTranslation> m = Make();
    ASSERT_TRUE(m->LoadDictionary(dict1, false, false));
    ASSERT_TRUE(m->MergeDictionary(dict2, mode, false, false));
    ASSERT_TRUE(m->LoadTranslation("Effect1.txt", false, false, false));
    EXPECT_EQ(m->Translate("name", ""), "Eins") << int(mode);
  }
}

// The second argument of SetDictionary decides between a copy and sharing the caller's list. In
// both cases the caller's lines must survive a later merge.
TEST_F(SimpleTranslationTest, SetDictionarySharesOrCopiesAndMergeNeverWritesIntoIt) {
  const std::string dict2 = Write("dict2.txt", "[Effect2.txt]\nname=Zwei\n");
  const auto mine = std::make_shared<const TTextLines>(TTextLines{"[Effect1.txt]", "name=Eins"});
  Owned<TSimpleTranslation> t = Make();
  // Loads a translation first, so that SetDictionary has one to drop.
  ASSERT_TRUE(t->LoadTranslation(Write("Effect1.txt", "name=x"), false, false, true));

  t->SetDictionary(mine, true);
  EXPECT_EQ(t->GetTranslation(), nullptr) << "the translation is freed";
  // A copy has equal lines at another address. Comparing the pointers as well as the contents
  // tells it apart from sharing.
  EXPECT_NE(t->GetDictionary(), mine);
  EXPECT_EQ(*t->GetDictionary(), *mine);

  t->SetDictionary(mine, false);
  EXPECT_EQ(t->GetDictionary(), mine);
  ASSERT_TRUE(t->MergeDictionary(dict2, dmmAppend, false, false));
  // The dictionary was shared when the merge ran, so the merge must have built a new list instead
  // of appending to this one.
  EXPECT_EQ(*mine, (TTextLines{"[Effect1.txt]", "name=Eins"}));
  ASSERT_TRUE(t->LoadTranslation("Effect2.txt", false, false, false));
  EXPECT_EQ(t->Translate("name", ""), "Zwei");

  // Asking for a copy of no dictionary is allowed and leaves none.
  t->SetDictionary(nullptr, true);
  EXPECT_EQ(t->GetDictionary(), nullptr);
  ASSERT_TRUE(t->MergeDictionary(dict2, dmmAppend, false, false)) << "merging into no dictionary starts one";
  EXPECT_EQ(*t->GetDictionary(), (TTextLines{"[Effect2.txt]", "name=Zwei"}));
}

// A name found in the pack gives its text. Otherwise a name starting with "Forms." loses that
// prefix and the form's name: "Forms.TfrmMain.Panel1.Caption" gives "Panel1.Caption", and the
// two-part "Forms.Other" gives "Other". The prefix is case-sensitive, so "forms." is left whole.
TEST(SimpleTranslationResourceNames, TranslatedThroughTheResourceStringHook) {
  const std::map<std::string, std::string> pack = {
      {"SHello", "Hello"}, {"Forms.TfrmMain.Caption", "Main window"}, {"Forms..Title", "Title"}};
  // The lambda refers to the local pack, so the hook has to be removed before this test ends. When
  // a name is not in the pack it returns the text handed in.
  SetResStringTranslator([&](const ResourceString& r) {
    const auto it = pack.find(r.Name);
    return it == pack.end() ? std::string(r.Text) : it->second;
  });
  struct Case {
    const char* Name;
    const char* Expected;
  };
  const Case cases[] = {
      {"SHello", "Hello"},
      {"SUnknown", "SUnknown"},
      {"Forms.TfrmMain.Caption", "Main window"},
      {"Forms.TfrmMain.Hint", "Hint"},
      {"Forms.Title", "Title"},
      {"Forms.Other", "Other"},
      {"Forms.TfrmMain.Panel1.Caption", "Panel1.Caption"},
      {"forms.TfrmMain.Caption", "forms.TfrmMain.Caption"},
  };
  for (const Case& c : cases) EXPECT_EQ(TranslateResourceName(c.Name), c.Expected) << c.Name;
  // From here on the names are resolved without a pack, so the fallback rules alone decide.
  SetResStringTranslator({});
  EXPECT_EQ(TranslateResourceName("SHello"), "SHello");
  EXPECT_EQ(TranslateResourceName("Forms.TfrmMain.Caption"), "Caption");
}

// The inner block ends the unit scope before the last two checks, so they see the state after
// finalization. The language access is left set on purpose, as clearing it is what the unit is
// expected to do.
TEST(SimpleTranslationUnits, ProgramWideObjectLivesWithItsUnit) {
  {
    UnitScope units{&SimpleTranslationUnit, &LanguageAccessUnit};
    ASSERT_NE(GetSimpleTranslation(), nullptr);
    EXPECT_EQ(GetSimpleTranslation()->Translate("name", "d"), "d");
    SetLanguageAccess(New<TFakeLanguageAccess>("ENG", "/nonexistent"));
  }
  EXPECT_EQ(GetSimpleTranslation(), nullptr);
  EXPECT_EQ(GetLanguageAccess(), nullptr) << "finalization clears the language access";
}

}  // namespace test_simple_translation
