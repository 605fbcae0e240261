#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "platform/Processes.h"
#include "platform/RegularFiles.h"
#include "platform/ScreenSaverHost.h"

namespace test_screen_saver_host {

using namespace qb;
using namespace qb::platform;
using namespace qb::test;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// A settings file as xscreensaver writes it: comments, resources before and after the list,
// continuation lines, a disabled entry, a visual and a line without a final break.
const std::string kSettings =
    "# XScreenSaver Preferences File\n"
    "timeout:\t0:10:00\n"
    "mode:\t\trandom\n"
    "selected:\t1\n"
    "programs:\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\t  maze -root\t\t\t\t    \\n\\\n"
    "  -\t\t     \"Qix (solid)\"  qix -root -solid\t    \\n\\\n"
    "  GL:\t\t\t\t  gears -root\t\t\t\t    \\n\\\n"
    "\n"
    "pointerHysteresis:\t10\n"
    "fade:\t\tTrue";

struct EntryCase {
  const char* entry;
  const char* program;
};

TEST(ScreenSaverHostText, EntriesAndTheirPrograms) {
  EXPECT_EQ(ParseProgramEntries("  \\\n  maze -root  \\n\\\n - \"Q\" qix -root \\n\\\n\n"),
            (std::vector<std::string>{"maze -root", "- \"Q\" qix -root"}));
  const EntryCase cases[] = {
      {"maze -root", "maze"},
      {"-  \"Qix (solid)\"  qix -root", "qix"},
      {"GL:  gears -root", "gears"},
      {"\"Mine\"  '/home/u/x y/It'\\''s.scr' --root", "/home/u/x y/It's.scr"},
      {"\"Mine\"  \"/a b/c\" --root", "/a b/c"},
      {"\"Unclosed  x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(EntryProgram(c.entry), c.program) << c.entry;
  EXPECT_EQ(ShellQuote("/h/It's $x"), "'/h/It'\\''s $x'");
}

TEST(ScreenSaverHostText, AddingReplacesTheListModeAndSelectionOnly) {
  std::string text = kSettings;
  ASSERT_TRUE(AddScreenSaverEntry(text, "Urlaub 2026", "/home/u/.local/share/K/Q4/ScreenSavers/Urlaub 2026.scr"));
  // Other lines keep their bytes; the list keeps its entries and gains one.
  EXPECT_EQ(text.find("# XScreenSaver Preferences File\ntimeout:\t0:10:00\nmode:\t\tone\nselected:\t3\nprograms:"), 0u);
  EXPECT_NE(text.find("\n\npointerHysteresis:\t10\nfade:\t\tTrue"), std::string::npos);
  auto begin = text.find("programs:");
  auto end = text.find("\n\n", begin);
  const std::vector<std::string> entries = ParseProgramEntries(text.substr(begin + 9, end - begin - 9));
  EXPECT_EQ(entries, (std::vector<std::string>{
                         "maze -root", "-\t\t     \"Qix (solid)\"  qix -root -solid", "GL:\t\t\t\t  gears -root",
                         "\"Urlaub 2026\"  '/home/u/.local/share/K/Q4/ScreenSavers/Urlaub 2026.scr' --root"}));

  // The same path again: replaced in place, selected stays on it.
  std::string again = text;
  ASSERT_TRUE(AddScreenSaverEntry(again, "Neu", "/home/u/.local/share/K/Q4/ScreenSavers/Urlaub 2026.scr"));
  EXPECT_NE(again.find("\"Neu\"  '/home/u/.local/share/K/Q4/ScreenSavers/Urlaub 2026.scr' --root"), std::string::npos);
  EXPECT_EQ(again.find("Urlaub 2026\""), std::string::npos);
  EXPECT_NE(again.find("selected:\t3\n"), std::string::npos);

  // Removing gives the other entries back; the saver was the chosen one, and no other takes its
  // place: nothing is selected and xscreensaver only blanks.
  ASSERT_TRUE(RemoveScreenSaverEntry(again, "/home/u/.local/share/K/Q4/ScreenSavers/Urlaub 2026.scr"));
  EXPECT_EQ(again.find("Urlaub"), std::string::npos);
  EXPECT_NE(again.find("mode:\t\tblank\nselected:\t-1\n"), std::string::npos) << again;
  EXPECT_NE(again.find("gears -root"), std::string::npos);
  EXPECT_FALSE(RemoveScreenSaverEntry(again, "/nothing.scr"));
}

TEST(ScreenSaverHostText, RemovingBeforeTheSelectionKeepsItsEntry) {
  std::string text =
      "selected:\t2\nprograms: \\\n '/b.scr' --root \\n\\\n maze -root \\n\\\n gears -root \\n\\\n\n";
  ASSERT_TRUE(RemoveScreenSaverEntry(text, "/b.scr"));
  EXPECT_EQ(text.find("selected:\t1\n"), 0u);  // still gears
}

// Removing xscreensaver's chosen saver leaves none chosen (and, where it was the one saver, the
// mode "blank", not whichever program took its index); removing another keeps the choice.
TEST(ScreenSaverHostText, RemovingTheChosenSaverLeavesNoneChosen) {
  const std::string list = "programs: \\\n maze -root \\n\\\n \"Mine\" /m.scr --root \\n\\\n gears -root \\n\\\n\n";
  struct Case {
    const char* mode;
    int selected;
    bool chosen;
    const char* after;  // mode and selection afterwards
  };
  const Case cases[] = {
      {"one", 1, true, "mode:\t\tblank\nselected:\t-1\n"},
      {"One ", 1, true, "mode:\t\tblank\nselected:\t-1\n"},
      {"random", 1, false, "mode:\t\trandom\nselected:\t-1\n"},
      {"one", 2, false, "mode:\t\tone\nselected:\t1\n"},  // still gears
      {"one", 0, false, "mode:\t\tone\nselected:\t0\n"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("mode:\t\t") + c.mode + "\nselected:\t" + std::to_string(c.selected) + "\n" + list;
    SCOPED_TRACE(text);
    EXPECT_EQ(IsChosenScreenSaverEntry(text, "/m.scr"), c.chosen);
    EXPECT_EQ(IsChosenScreenSaverEntry(text, "/other.scr", "/m.scr"), c.chosen);  // through its link
    ASSERT_TRUE(RemoveScreenSaverEntry(text, "/m.scr"));
    EXPECT_EQ(text.rfind(c.after, 0), 0u);
    EXPECT_FALSE(IsChosenScreenSaverEntry(text, "/m.scr"));
  }
}

// A file whose last line ends in a continuation (with or without a final break): the resources
// put in after it are lines of their own, so the saver is found, a second install changes
// nothing and removing finds it (the continued line took the new list in, and each install
// appended another; found by fuzzing the settings files).
TEST(ScreenSaverHostText, ResourcesAppendedAfterAContinuedLastLineStandAlone) {
  for (const std::string& before : {std::string("timeout:\t0:10:00\n*programs:\tqix -root\t\\n\\"),
                                    std::string("fade:\t\tTrue \\\n"), std::string("a: b \\\\\n"),
                                    std::string("a: \\\\\\")}) {
    SCOPED_TRACE(before);
    std::string text = before;
    ASSERT_TRUE(AddScreenSaverEntry(text, "Mine", "/m.scr"));
    EXPECT_EQ(text.find(before), 0u);
    std::string again = text;
    ASSERT_TRUE(AddScreenSaverEntry(again, "Mine", "/m.scr"));
    EXPECT_EQ(again, text);
    EXPECT_NE(text.find("\nmode:\t\tone\nselected:\t0\n"), std::string::npos);
    ASSERT_TRUE(RemoveScreenSaverEntry(text, "/m.scr"));
    EXPECT_FALSE(RemoveScreenSaverEntry(text, "/m.scr"));
  }
}

TEST(ScreenSaverHostText, TitlesAndPathsThatCannotBeWrittenAreRefused) {
  for (const auto& [title, path] : std::vector<std::pair<std::string, std::string>>{
           {"a\"b", "/x.scr"}, {"a\\nb", "/x.scr"}, {"a\nb", "/x.scr"}, {"ok", "rel/x.scr"},
           {"ok", ""}, {"ok", "/a\\nb.scr"}, {"ok", "/a\nb.scr"}}) {
    std::string text = kSettings;
    EXPECT_FALSE(AddScreenSaverEntry(text, title, path)) << title << " " << path;
    EXPECT_EQ(text, kSettings);
  }
}

// What xscreensaver's settings program takes for the file name (the text up to the first blank,
// quotes included) must name the saver: only plain paths go unquoted, and the others get a link
// of a plain name.
TEST(ScreenSaverHostText, PlainWordsLinkNamesAndTheProgramAnEntryRuns) {
  const std::pair<const char*, bool> words[] = {
      {"/home/u/.local/share/K/Q1/ScreenSavers/Urlaub-2026_v1.0+x@y%z=w,v.scr", true},
      {"", false},
      {"/a b.scr", false},
      {"/a\tb.scr", false},
      {"/Gr\xC3\xBC\xC3\x9F" "e.scr", false},
      {"/it's.scr", false},
      {"/a\"b", false},
      {"/a$b", false},
      {"/a;b", false},
      {"/a*b", false},
      {"/a:b", false},
      {"/a~b", false},
  };
  for (const auto& [word, plain] : words) EXPECT_EQ(IsPlainCommandWord(word), plain) << word;
  EXPECT_EQ(ScreenSaverCommand("/s/Show.scr"), "/s/Show.scr --root");
  EXPECT_EQ(ScreenSaverCommand("/s/My Show.scr"), "'/s/My Show.scr' --root");

  // Link names: the title written plainly, then a hash of the whole path.
  const std::pair<const char*, const char*> names[] = {
      {"/h/ScreenSavers/Sommer in Bildern.scr", "Sommer-in-Bildern-"},
      {"/h/ScreenSavers/Gr\xC3\xBC\xC3\x9F" "e.scr", "Gruesse-"},
      {"/h/\xC3\x84pfel \xC3\x96l \xC3\x9C" "ber.SCR", "Aepfel-Oel-Ueber-"},
      {"/h/Caf\xC3\xA9 \xE2\x82\xAC 5.scr", "Caf-5-"},
      {"/h/..hidden  --root.scr", "hidden-root-"},
      {"/h/\xE2\x82\xAC.scr", "saver-"},
      {"/h/It's a \"show\".scr", "It-s-a-show-"},
  };
  for (const auto& [path, start] : names) {
    const std::string name = ScreenSaverLinkName(path);
    EXPECT_EQ(name.rfind(start, 0), 0u) << path << " -> " << name;
    EXPECT_EQ(name.size(), std::string(start).size() + 8 + 4) << name;
    EXPECT_TRUE(name.ends_with(".scr")) << name;
    EXPECT_TRUE(IsPlainCommandWord(name)) << name;
  }
  EXPECT_NE(ScreenSaverLinkName("/a/Show x.scr"), ScreenSaverLinkName("/b/Show x.scr"));
  EXPECT_EQ(ScreenSaverLinkName("/a/Show x.scr"), ScreenSaverLinkName("/a/Show x.scr"));
  EXPECT_EQ(ScreenSaverLinkName(std::string("/a/") + std::string(200, 'x') + ".scr").size(), 64u + 1 + 8 + 4);

  // The program of the entry: the path when plain, else the link, else the path (quoted later).
  EXPECT_EQ(ScreenSaverEntryProgram("/s/Show.scr", "/d/links/"), "/s/Show.scr");
  EXPECT_EQ(ScreenSaverEntryProgram("/s/My Show.scr", "/d/links"), "/d/links/" + ScreenSaverLinkName("/s/My Show.scr"));
  EXPECT_EQ(ScreenSaverEntryProgram("/s/My Show.scr", "/home/a b/links/"), "/s/My Show.scr");
  EXPECT_EQ(ScreenSaverEntryProgram("/s/My Show.scr", ""), "/s/My Show.scr");
}

class ScreenSaverHostFileTest : public ::testing::Test {
 protected:
  ScreenSaverHostFileTest() {
    previous = SetStartProgramHook([this](const std::string& Program, const std::vector<std::string>& Args) {
      started.push_back(Program);
      EXPECT_TRUE(Args.empty());
      return true;
    });
    files = {dir / ".xscreensaver", dir / "XScreenSaver", {}};
  }
  ~ScreenSaverHostFileTest() override { SetStartProgramHook(previous); }

  TempDir dir;
  EnvScope home{"HOME", dir.Path().string()};
  TStartProgramHook previous;
  std::vector<std::string> started;
  TScreenSaverHostFiles files;
};

TEST_F(ScreenSaverHostFileTest, InstallRewritesTheFileAndStartsTheSettingsProgram) {
  EXPECT_EQ(ScreenSaverHostFiles().SettingsFile, (dir.Path() / ".xscreensaver").string());
  WriteAll(files.SettingsFile, kSettings);
  ::chmod(files.SettingsFile.c_str(), 0600);
  ASSERT_TRUE(InstallScreenSaver("Show", "/s/Show.scr", files));
  std::string expected = kSettings;
  ASSERT_TRUE(AddScreenSaverEntry(expected, "Show", "/s/Show.scr"));
  EXPECT_EQ(ReadAll(files.SettingsFile), expected);
  EXPECT_EQ(started, std::vector<std::string>{"xscreensaver-settings"});
  struct stat st {};
  ASSERT_EQ(::stat(files.SettingsFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file keeps its permissions
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  ASSERT_TRUE(UninstallScreenSaver("/s/Show.scr", files));
  EXPECT_EQ(ReadAll(files.SettingsFile).find("Show.scr"), std::string::npos);
  EXPECT_TRUE(UninstallScreenSaver("/s/Show.scr", files));  // nothing to remove
}

TEST_F(ScreenSaverHostFileTest, AMissingFileIsSeededFromTheAppDefaults) {
  WriteAll(files.AppDefaultsFile,
           "*mode:\t\t\trandom\n*programs:\t\t\t\t\t\t\t      \\\n\t\t\t\t  maze -root\t\t\t\t    \\n\\\n"
           "  - GL:\t\t\t\t  gears -root\t\t\t\t    \\n\\\n\n*fade: True\n");
  ASSERT_TRUE(InstallScreenSaver("Show", "/s/Show.scr", files));
  const std::string text = ReadAll(files.SettingsFile);
  auto begin = text.find("programs:");
  ASSERT_NE(begin, std::string::npos);
  auto end = text.find("\n\n", begin);
  EXPECT_EQ(ParseProgramEntries(text.substr(begin + 9, end - begin - 9)),
            (std::vector<std::string>{"maze -root", "- GL:\t\t\t\t  gears -root", "\"Show\"  /s/Show.scr --root"}));
  EXPECT_NE(text.find("selected:\t2\n"), std::string::npos);
  EXPECT_NE(text.find("mode:\t\tone\n"), std::string::npos);

  // Without app-defaults the list holds the saver alone.
  fs::remove(files.SettingsFile);
  fs::remove(files.AppDefaultsFile);
  ASSERT_TRUE(InstallScreenSaver("Show", "/s/Show.scr", files));
  EXPECT_NE(ReadAll(files.SettingsFile).find("selected:\t0\n"), std::string::npos);
}

TEST_F(ScreenSaverHostFileTest, AFailureLeavesTheFileAndStartsNothing) {
  WriteAll(files.SettingsFile, kSettings);
  EXPECT_FALSE(InstallScreenSaver("Bad\"Title", "/s/x.scr", files));
  TScreenSaverHostFiles gone{(dir.Path() / "no" / ".xscreensaver").string(), {}, {}};
  EXPECT_FALSE(InstallScreenSaver("Show", "/s/x.scr", gone));
  EXPECT_EQ(ReadAll(files.SettingsFile), kSettings);
  EXPECT_TRUE(started.empty());
}

// A settings file that is a FIFO or a link to a device would block the program or never end when
// read: it is not read, the saver is not entered, the entry stays unchanged, and the reason is the
// one the program names for every such file.
TEST_F(ScreenSaverHostFileTest, ASettingsFileThatIsNoRegularFileIsNeitherReadNorReplaced) {
  TBlockingWatchdog watchdog;
  const struct {
    const char* Kind;
    std::function<void(const std::string&)> Make;
  } cases[] = {
      {"FIFO", [](const std::string& Name) { ASSERT_EQ(::mkfifo(Name.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& Name) { fs::create_symlink("/dev/zero", Name); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    fs::remove(files.SettingsFile);
    c.Make(files.SettingsFile);
    const fs::file_type before = fs::symlink_status(files.SettingsFile).type();
    errno = 0;
    EXPECT_FALSE(InstallScreenSaver("Show", "/s/Show.scr", files));
    EXPECT_EQ(errno, ENOTREGULARFILE);
    errno = 0;
    EXPECT_FALSE(UninstallScreenSaver("/s/Show.scr", files));
    EXPECT_EQ(errno, ENOTREGULARFILE);
    EXPECT_FALSE(IsChosenScreenSaver("/s/Show.scr", files));
    EXPECT_EQ(fs::symlink_status(files.SettingsFile).type(), before);
    EXPECT_TRUE(started.empty());
  }
  // A refused entry (a title that cannot be written) is no failure of the file: no reason.
  fs::remove(files.SettingsFile);
  WriteAll(files.SettingsFile, kSettings);
  errno = EIO;
  EXPECT_FALSE(InstallScreenSaver("Bad\"Title", "/s/x.scr", files));
  EXPECT_EQ(errno, 0);
}

// Savers titled with blanks and umlauts: the entry runs a link of a plain name without quotes
// (xscreensaver's settings program lists it as present), the link points to the saver, a second
// install changes nothing, and uninstalling takes the entry and the link away, never a link or
// file of someone else.
TEST_F(ScreenSaverHostFileTest, ASaverWhosePathNeedsQuotingRunsThroughAPlainLink) {
  const fs::path savers = dir.Path() / "Bildschirm schoner";
  fs::create_directories(savers);
  const std::string links = (dir.Path() / "data" / "quillborne" / "xscreensaver").string() + "/";
  files.LinkFolder = links;
  WriteAll(files.SettingsFile, kSettings);
  for (const std::string title : {"Sommer in Bildern", "Gr\xC3\xBC\xC3\x9F" "e"}) {
    SCOPED_TRACE(title);
    const std::string saver = (savers / (title + ".scr")).string();
    WriteAll(saver, "saver");
    ASSERT_TRUE(InstallScreenSaver(title, saver, files));
    const std::string link = links + ScreenSaverLinkName(saver);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), fs::path(saver));
    EXPECT_EQ(ReadAll(link), "saver");
    const std::string text = ReadAll(files.SettingsFile);
    EXPECT_NE(text.find("\"" + title + "\"  " + link + " --root  \\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(saver), std::string::npos);  // the quoted path is not written

    ASSERT_TRUE(InstallScreenSaver(title, saver, files));
    EXPECT_EQ(ReadAll(files.SettingsFile), text);

    ASSERT_TRUE(UninstallScreenSaver(saver, files));
    EXPECT_EQ(ReadAll(files.SettingsFile).find(title), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::exists(saver));
  }
  // An entry written quoted by an earlier version is replaced by the linked one, not doubled.
  const std::string saver = (savers / "Alt.scr").string();
  std::string old = kSettings;
  ASSERT_TRUE(AddScreenSaverEntry(old, "Alt", saver));
  WriteAll(files.SettingsFile, old);
  ASSERT_TRUE(InstallScreenSaver("Alt", saver, files));
  const std::string text = ReadAll(files.SettingsFile);
  EXPECT_EQ(text.find("'"), std::string::npos);
  EXPECT_EQ(text.find("\"Alt\""), text.rfind("\"Alt\""));

  // Uninstalling leaves a link of that name alone when it points elsewhere, and a plain file.
  const std::string link = links + ScreenSaverLinkName(saver);
  fs::remove(link);
  fs::create_symlink("/elsewhere", link);
  ASSERT_TRUE(UninstallScreenSaver(saver, files));
  EXPECT_TRUE(fs::is_symlink(link));
  fs::remove(link);
  WriteAll(link, "mine");
  EXPECT_FALSE(InstallScreenSaver("Alt", saver, files));  // a file is never replaced by a link
  ASSERT_TRUE(UninstallScreenSaver(saver, files));
  EXPECT_EQ(ReadAll(link), "mine");
}

}  // namespace

}  // namespace test_screen_saver_host
