/*
 * Drives the saver from its command line to its exit code, mostly inside the test process. The
 * fixture writes a saver file into a temporary folder, either a stub script with a package
 * appended or a stub whose settings sit in a redirected registry, and RunSaver loads it and hands
 * the show to a fake player. That player plays nothing: it writes what it was given as one line of
 * text into the fixture's log, which the tests compare whole. Two tests near the end examine the
 * built saver program instead, one through its ELF sections and one by starting it as a process.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <spawn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "../saverbuild/MediaObject.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "common/ElfSections.h"
#include "common/TempFolders.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "saver/SaverProgram.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"

// POSIX has no header declare this, so a program that passes its own environment on to posix_spawn
// declares it itself.
extern char** environ;

using namespace qb;
using namespace qb::saver;
using namespace qb::test;

namespace {

// Creates the parent folders first, since an ofstream does not. The stream is a temporary, so the
// file is flushed and closed when the statement ends and can be read or appended to right after
// the call.
void WriteText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}

// Each row gives the arguments after the program name and the expected outcome. In the rows with
// ok false the kind and id are fillers that are not compared. Window ids are accepted in
// hexadecimal and decimal (0x2a is 42), while a missing, negative or partly numeric value (12x) is
// refused.
TEST(SaverArguments, Forms) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    TSaverTargetKind kind;
    uint64_t id;
  } cases[] = {
      {{}, true, stFullScreen, 0},
      {{"/s"}, true, stFullScreen, 0},
      {{"--root"}, true, stRoot, 0},
      {{"-root"}, true, stRoot, 0},
      {{"--window-id", "0x2a"}, true, stWindow, 42},
      {{"-window-id", "17"}, true, stWindow, 17},
      {{"/p", "99"}, true, stWindow, 99},
      {{"/c"}, true, stConfigure, 0},
      {{"--window-id"}, false, stFullScreen, 0},
      {{"--window-id", "-3"}, false, stFullScreen, 0},
      {{"--window-id", "12x"}, false, stFullScreen, 0},
      {{"--bogus"}, false, stFullScreen, 0},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"saver"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    TSaverArguments a;
    std::string error;
    const bool ok = ParseSaverArguments(static_cast<int>(argv.size()), argv.data(), a, error);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(ok, c.ok);
    if (!ok) continue;
    EXPECT_EQ(a.Kind, c.kind);
    EXPECT_EQ(a.WindowId, c.id);
  }
  // Set after the table has run, because the rows with --root expect window id 0. With the
  // variable present the same --root yields the id it holds.
  EnvScope w{"XSCREENSAVER_WINDOW", "0x400007"};
  const char* argv[] = {"saver", "--root"};
  TSaverArguments a;
  std::string error;
  ASSERT_TRUE(ParseSaverArguments(2, argv, a, error));
  EXPECT_EQ(a.WindowId, 0x400007u);
}

// The rule works on whole path components: ".." is refused as a component, while "a..b" and
// ".hidden" pass. Backslashes count as well, and empty or "." components and a trailing slash are
// refused. Characters such as | : < > and quotes stay allowed. The name with a NUL is built with
// its length of 3, as the plain constructor would stop at "a".
TEST(SaverPackageNames, UnsafeNamesAreRejected) {
  for (const char* ok : {"settings.dat", "Fennick/Fennick.kfd", "Fennick/Fonts/a.jpg", "a..b/c", ".hidden",
                         "Fennick/Fonts/a<b>c|d:e.jpg", "Fennick/Fonts/it's \"quoted\" ?*.jpg", "Fennick/Fonts/-a.jpg"})
    EXPECT_TRUE(IsSafePackageEntryName(ok)) << ok;
  for (const std::string& bad : {std::string(""), std::string("/etc/passwd"), std::string("../evil"),
                                std::string("Fennick/../../evil"), std::string("a\\..\\b"), std::string("\\x"),
                                std::string("C:\\x"), std::string("a//b"), std::string("a/./b"), std::string("a\0b", 3),
                                std::string("x/")})
    EXPECT_FALSE(IsSafePackageEntryName(bad)) << bad;
}

// A player that records what it was asked and answers a position.
class TFakePlayer : public ISaverPlayer {
 public:
  // Keeps a reference to the caller's log, so the lines outlive the player, and the log must
  // outlive each player made on it.
  explicit TFakePlayer(std::vector<std::string>& Log) : FLog(Log) {}
  // The return value is the position reached. It differs from every start time in the settings
  // used here, so a later run that starts at 4321 can have got it only from what was stored after
  // an earlier one.
  int32_t Play(TSlideShow& Show, const TSaverPlayOptions& Options, const std::atomic<bool>&) override {
    // Flags and the target kind are printed as numbers: true is 1, and the kind is the
    // enumerator's value, which shows up as 1 for --root and 2 for a window.
    FLog.push_back("objects " + std::to_string(Show.Objects()->Count()) + " duration " +
                   std::to_string(Show.GetStandardDuration()) + " start " + std::to_string(Options.StartTime) +
                   " mute " + std::to_string(Options.Mute) + " gpu " + std::to_string(Options.UseGPUPlayer) +
                   " kind " + std::to_string(Options.Target.Kind) + " window " + std::to_string(Options.Target.WindowId));
    return 4321;
  }
  void ShowMessage(const std::string& Text, const TSaverArguments& Target, int32_t Milliseconds,
                   const std::atomic<bool>&) override {
    FLog.push_back("message " + Text + " ms " + std::to_string(Milliseconds) + " kind " + std::to_string(Target.Kind) +
                   " window " + std::to_string(Target.WindowId));
  }

 private:
  std::vector<std::string>& FLog;
};

// Registers TMediaObject so that shows holding it can be read back from a stream, and installs the
// fake player. The destructor undoes both, because the registry and the factory are global and
// would otherwise carry over into other tests.
class SaverProgramTest : public ::testing::Test {
 protected:
  SaverProgramTest() {
    ClassRegistry::RegisterClass(TMediaObject::StaticClass());
    // The lambda captures this, so it must not stay installed once the fixture is gone. Every
    // player it makes appends to the same log, which is why tests with several runs clear the log
    // in between.
    SetSaverPlayerFactory([this] { return std::make_unique<TFakePlayer>(log); });
  }
  ~SaverProgramTest() override {
    SetSaverPlayerFactory({});
    ClassRegistry::UnRegisterClass(TMediaObject::StaticClass());
  }
  // A saver file: a fake player program with a package of the given entries appended.
  std::string MakePackageSaver(const std::vector<std::pair<std::string, std::string>>& Entries,
                               const std::string& Name = "Dist Show.scr") {
    // The file name matters: the loader takes the saver's title from it without the extension,
    // "Dist Show" for the default.
    const std::string exe = (dir.Path() / Name).string();
    // The stub has to exist before CreateExePackage, which adds the package to this file.
    WriteText(exe, "#!/bin/sh\n");
    Owned<TPackager> p(New<TPackager>());
    EXPECT_TRUE(p->CreateExePackage(exe));
    for (const auto& [name, bytes] : Entries) {
      Owned<TMemoryStream> m(New<TMemoryStream>());
      m->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      EXPECT_TRUE(p->AddStream(m.get(), Owned<TPackageFileListItem>(New<TPackageFileListItem>(name))));
    }
    // The package must be closed before anything loads the file; callers get a finished saver.
    EXPECT_TRUE(p->ClosePackage());
    return exe;
  }
  // Serialises a show to the bytes a document file holds. Writing leaves the stream at its end, so
  // the position goes back to 0 before the bytes are read out.
  std::string Bytes(TSlideShow& S) {
    Owned<TMemoryStream> m(New<TMemoryStream>());
    EXPECT_TRUE(S.SaveToStream(*m));
    std::string b(static_cast<std::size_t>(m->GetSize()), '\0');
    m->SetPosition(0);
    m->ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
    return b;
  }
  std::string SettingsBytes(TScreenSaverProperties& P) {
    Owned<TMemoryStream> m(New<TMemoryStream>());
    EXPECT_TRUE(P.SaveToStream(*m, 0, 0));
    std::string b(static_cast<std::size_t>(m->GetSize()), '\0');
    m->SetPosition(0);
    m->ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
    return b;
  }
  // The objects get the names Fonts/p0.jpg, Fonts/p1.jpg and so on, and the count N is what tests
  // look for in the log to tell shows apart. The pictures need not exist, as the fake player opens
  // none.
  std::string ShowWithObjects(int N) {
    Owned<TSlideShow> s(New<TSlideShow>());
    for (int i = 0; i < N; ++i) {
      auto* o = New<TMediaObject>();
      o->Names = {"Fonts/p" + std::to_string(i) + ".jpg"};
      s->Objects()->Add(o);
    }
    return Bytes(*s);
  }
  // Runs the saver in this process. Args is taken by value because the program name is put in
  // front of it. The saver's own file comes in separately as Exe, so argv[0] plays no part in
  // finding it. The stop flag stays false throughout.
  int Run(const std::string& Exe, std::vector<const char*> Args) {
    Args.insert(Args.begin(), "saver");
    std::atomic<bool> stop{false};
    return RunSaver(static_cast<int>(Args.size()), Args.data(), Exe, stop);
  }

  // Must stay the first of these members: the initialisers below build their paths from it, and
  // members are destroyed in reverse order, so the folder outlasts the environment settings that
  // point into it.
  TempDir dir;
  EnvScope registry{"QB_REGISTRY_HKCU", (dir.Path() / "registry").string()};
  // The folder is created before TMPDIR points to it, so that a test can check that it stays
  // empty.
  EnvScope tmp{"TMPDIR", [this] {
                 fs::create_directories(dir.Path() / "tmp");
                 return (dir.Path() / "tmp").string();
               }()};
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &FileAccessUnit, &PackagerUnit};
  std::vector<std::string> log;
};

TEST_F(SaverProgramTest, PackageSaverPlaysItsDocumentFromThePackage) {
  TScreenSaverProperties settings;
  settings.PictureDuration = 7000;
  settings.UseSound = false;
  settings.ResumeAtLastPos = true;
  settings.LastSlideshowTime = 1500;
  const std::string exe = MakePackageSaver({{"settings.dat", SettingsBytes(settings)},
                                            {"Fennick/Fennick.kfd", ShowWithObjects(3)},
                                            {"Fennick/Fonts/p0.jpg", "jpeg"}});
  TSaverDocument doc;
  std::string error;
  ASSERT_EQ(LoadSaverDocument(exe, doc, error), kExitOk) << error;
  EXPECT_TRUE(doc.FromPackage);
  EXPECT_EQ(doc.Title, "Dist Show");
  // A packaged file is addressed as the saver's path, a "|" and the entry name. Media are opened
  // through the same form below.
  EXPECT_EQ(doc.DocumentName, exe + "|Fennick/Fennick.kfd");
  EXPECT_EQ(doc.Show->GetFilename(), doc.DocumentName);
  EXPECT_EQ(doc.Show->Objects()->Count(), 3);
  // Media come through the file-access layer from the package, nothing unpacked.
  Owned<TStream> media = GetFileAccess()->GetFile(exe + "|Fennick/Fonts/p0.jpg", nullptr);
  ASSERT_TRUE(media);
  EXPECT_EQ(media->GetSize(), 4);
  EXPECT_TRUE(fs::is_empty(dir.Path() / "tmp"));

  EXPECT_EQ(Run(exe, {"--window-id", "77"}), kExitOk);
  // Traced from the settings: PictureDuration 7000 gives the duration, LastSlideshowTime 1500 with
  // ResumeAtLastPos gives the start. Mute is 1 here both for UseSound false and for the window
  // preview; the --root runs below show the setting alone.
  EXPECT_EQ(log, std::vector<std::string>{"objects 3 duration 7000 start 1500 mute 1 gpu 1 kind 2 window 77"});
  // The position reached is kept for this user under the saver's identity, never under its file's
  // title (that key is the local saver's of that title): the next run starts there, and so does a
  // renamed copy in another folder; another show's saver keeps its own start.
  TScreenSaverProperties back;
  EXPECT_FALSE(ReadScreenSaverSettings("Dist Show", back));
  const fs::path copy = dir.Path() / "elsewhere" / "Umbenannt.scr";
  fs::create_directories(copy.parent_path());
  fs::copy_file(exe, copy);
  // Same settings but a show of two objects, which makes it a different saver: it must start at
  // its own 1500 and not at the 4321 stored for the first.
  const std::string other = MakePackageSaver({{"settings.dat", SettingsBytes(settings)},
                                              {"Fennick/Fennick.kfd", ShowWithObjects(2)}},
                                             "Other Show.scr");
  log.clear();
  EXPECT_EQ(Run(copy.string(), {"--root"}), kExitOk);
  EXPECT_EQ(Run(other, {"--root"}), kExitOk);
  EXPECT_EQ(log, (std::vector<std::string>{"objects 3 duration 7000 start 4321 mute 1 gpu 1 kind 1 window 0",
                                           "objects 2 duration 7000 start 1500 mute 1 gpu 1 kind 1 window 0"}));
}

// Tells damage from absence. An entry name that is refused wins over a missing document: the
// second case has no show at all and still answers kExitDamaged. A show outside the Fennick folder
// is accepted when it is the single one, and a document that is present but unreadable counts as
// damaged, not missing.
TEST_F(SaverProgramTest, PackageProblems) {
  TScreenSaverProperties settings;
  struct Case {
    std::vector<std::pair<std::string, std::string>> entries;
    int code;
  } cases[] = {
      {{{"settings.dat", SettingsBytes(settings)}, {"Fennick/Fennick.kfd", ShowWithObjects(1)}, {"../evil", "x"}},
       kExitDamaged},
      {{{"settings.dat", SettingsBytes(settings)}, {"/tmp/evil", "x"}}, kExitDamaged},
      {{{"Fennick/Fennick.kfd", ShowWithObjects(1)}}, kExitMissing},                        // no settings
      {{{"settings.dat", SettingsBytes(settings)}}, kExitMissing},                          // no document
      {{{"settings.dat", SettingsBytes(settings)}, {"Show/other.kfd", ShowWithObjects(2)}}, kExitOk},  // the single one
      {{{"settings.dat", SettingsBytes(settings)}, {"Fennick/Fennick.kfd", "not a slideshow"}}, kExitDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries.back().first);
    const std::string exe = MakePackageSaver(c.entries);
    TSaverDocument doc;
    std::string error;
    EXPECT_EQ(LoadSaverDocument(exe, doc, error), c.code) << error;
  }
  // An entry "../evil" unpacked into the temporary folder dir/tmp would land exactly here.
  EXPECT_FALSE(fs::exists(dir.Path() / "evil"));
  EXPECT_FALSE(fs::exists("/tmp/evil"));
}

// The refusal of an unsafe entry name names it whole: a NUL in it is shown escaped instead of
// ending the message.
TEST_F(SaverProgramTest, UnsafeEntryNamesAreNamedWhole) {
  TScreenSaverProperties settings;
  // The explicit length keeps the NUL inside the name: 9 characters before it, the NUL itself and
  // 5 after it make 15.
  const std::string nul("Fennick/a\0b.kfd", 15);
  struct Case {
    std::string Entry, Shown;
  } cases[] = {{nul, "\"Fennick/a\\x00b.kfd\""}, {"../evil", "\"../evil\""}, {"/x\x1B[2J", "\"/x\\x1B[2J\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Shown);
    const std::string exe = MakePackageSaver({{"settings.dat", SettingsBytes(settings)}, {c.Entry, "x"}});
    TSaverDocument doc;
    std::string error;
    EXPECT_EQ(LoadSaverDocument(exe, doc, error), kExitDamaged);
    EXPECT_NE(error.find(c.Shown), std::string::npos) << error;
    // Equal lengths prove that no raw NUL is left in the message, since strlen stops at the first
    // one.
    EXPECT_EQ(std::strlen(error.c_str()), error.size());
  }
  // Control bytes 00, 09 and 7F become escapes, while the two bytes of a UTF-8 letter pass
  // unchanged.
  EXPECT_EQ(EscapeControlCharacters(std::string("\0\t\x7F\xC3\xA4", 5)), "\\x00\\x09\\x7F\xC3\xA4");
}

// A slideshow naming a class this program does not register plays with the rest, and the saver
// keeps (and prints) a warning about it: a name garbled by damage is told by its kind.
TEST_F(SaverProgramTest, ClassesTheSaverDoesNotKnowAreNamed) {
  TScreenSaverProperties settings;
  std::string show = ShowWithObjects(2);
  // Both names have 12 characters, so the replacement shifts nothing in the stream and any length
  // stored with it still fits. Just the first occurrence is changed, and one of the two objects
  // loads.
  const std::string from = "TMediaObject", to = "TMediaObjekt";
  const std::size_t at = show.find(from);
  ASSERT_NE(at, std::string::npos);
  show.replace(at, from.size(), to);
  const std::string exe = MakePackageSaver({{"settings.dat", SettingsBytes(settings)}, {"Fennick/Fennick.kfd", show}});
  TSaverDocument doc;
  std::string error;
  ASSERT_EQ(LoadSaverDocument(exe, doc, error), kExitOk) << error;
  EXPECT_EQ(doc.Show->Objects()->Count(), 1);
  ASSERT_EQ(doc.LoadWarnings.size(), 1u);
  // The name is a registered one with a letter changed: damage, told by its kind and where it was met.
  EXPECT_NE(doc.LoadWarnings[0].find("die Datei ist hier beschädigt, ein Objekt der Fennick fehlt"), std::string::npos)
      << doc.LoadWarnings[0];
  EXPECT_EQ(doc.LoadWarnings[0].find("TMediaObjekt"), std::string::npos) << doc.LoadWarnings[0];
}

TEST_F(SaverProgramTest, LocalSaverReadsItsSettingsAndDocument) {
  const fs::path show = dir.Path() / "Show.kfd";
  WriteText(show, ShowWithObjects(4));
  TScreenSaverProperties settings;
  settings.FennickFile = show.string();
  settings.ResumeAtLastPos = false;
  settings.UseDXPlayer = false;
  settings.Shuffle = true;
  // Stored under "Lokal" because the saver finds its settings by its own file name without the
  // extension; the stub below is therefore Lokal.scr.
  ASSERT_TRUE(WriteScreenSaverSettings("Lokal", settings));
  const std::string exe = (dir.Path() / "Lokal.scr").string();
  WriteText(exe, "#!/bin/sh\n");
  EXPECT_EQ(Run(exe, {"--root"}), kExitOk);
  EXPECT_EQ(log, std::vector<std::string>{"objects 4 duration 3000 start 0 mute 0 gpu 0 kind 1 window 0"});
  // xscreensaver's settings preview the saver in their own window ("--window-id" after the
  // command line): silently, whatever the settings say.
  log.clear();
  EXPECT_EQ(Run(exe, {"--root", "--window-id", "0x51"}), kExitOk);
  // The window id given after --root decides the target, 0x51 being 81, and mute turns from 0 to 1
  // although the settings are unchanged.
  EXPECT_EQ(log, std::vector<std::string>{"objects 4 duration 3000 start 0 mute 1 gpu 0 kind 2 window 81"});
  TScreenSaverProperties back;
  ASSERT_TRUE(ReadScreenSaverSettings("Lokal", back));
  EXPECT_EQ(back.LastSlideshowTime, 0);  // no resume: nothing written

  // Missing settings or document: 1; /c: a notice and 0; no player: 1. A show that was moved
  // or renamed is also said where the saver plays, naming the saver and the show, for a while.
  log.clear();
  // No settings exist under this name, so the saver has no show to name and nothing reaches the
  // player.
  EXPECT_EQ(Run((dir.Path() / "Fremd.scr").string(), {}), kExitMissing);
  EXPECT_TRUE(log.empty());
  fs::rename(show, dir.Path() / "Moved.kfd");
  EXPECT_EQ(Run(exe, {"--window-id", "0x2a"}), kExitMissing);
  EXPECT_EQ(log, std::vector<std::string>{"message " + ShowMissingMessage("Lokal", show.string()) +
                                          " ms 8000 kind 2 window 42"});
  EXPECT_NE(log[0].find("Lokal"), std::string::npos);
  fs::remove(dir.Path() / "Moved.kfd");
  // The show is gone at this point, so /c is answered without needing the document.
  EXPECT_EQ(Run(exe, {"/c"}), kExitOk);
  // Puts the show back so that the missing player is the one reason left for the next run to fail.
  WriteText(show, ShowWithObjects(1));
  SetSaverPlayerFactory({});
  EXPECT_EQ(Run(exe, {}), kExitMissing);
  EXPECT_EQ(Run(exe, {"--bogus"}), kExitMissing);
}

// The program the build engines copy into every saver carries no debug information: that stays
// beside it, named by the program's debug link.
TEST(SaverProgramFile, CarriesNoDebugInformation) {
  const std::vector<std::string> sections = ElfSectionNames(QB_SAVER_PROGRAM);
  // Without this check an unreadable file with an empty section list could pass the comparison
  // below.
  ASSERT_FALSE(sections.empty());
  EXPECT_EQ(ElfDebugSections(QB_SAVER_PROGRAM), std::vector<std::string>{});
  EXPECT_NE(std::find(sections.begin(), sections.end(), ".gnu_debuglink"), sections.end());
  EXPECT_FALSE(ElfDebugSections(std::string(QB_SAVER_PROGRAM) + ".debug").empty());
}

// The built program itself: a hostile package exits 2 and writes nothing.
TEST_F(SaverProgramTest, ProgramRejectsAHostilePackage) {
  // Works on a copy, since creating the package changes the file. Unlike the other package tests
  // this one starts the real executable, so it covers the exit status the desktop would see.
  const std::string exe = (dir.Path() / "Evil.scr").string();
  fs::copy_file(QB_SAVER_PROGRAM, exe);
  Owned<TPackager> p(New<TPackager>());
  ASSERT_TRUE(p->CreateExePackage(exe));
  Owned<TMemoryStream> m(New<TMemoryStream>());
  m->WriteBuffer("x", 1);
  ASSERT_TRUE(p->AddStream(m.get(), Owned<TPackageFileListItem>(New<TPackageFileListItem>("../evil"))));
  ASSERT_TRUE(p->ClosePackage());
  // The file must be executable by its owner for posix_spawn to start it.
  fs::permissions(exe, fs::perms::owner_all);
  // posix_spawn takes an array of non-const char pointers ended by a null, hence the two strings
  // that own writable text.
  std::string arg0 = exe, arg1 = "--root";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status is meaningful only after a normal exit; a program ended by a signal fails
  // here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitDamaged);
  EXPECT_FALSE(fs::exists(dir.Path() / "evil"));
}

}  // namespace
