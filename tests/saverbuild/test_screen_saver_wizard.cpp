#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "BuildTestUtil.h"
#include "MediaObject.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/ExtJPEGImage.h"
#include "common/LiveWidgets.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "common/WrappedLines.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "media/formats/FileFilters.h"
#include "media/formats/PictureDecoders.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/ScreenSaverHost.h"
#include "platform/ShellOpen.h"
#include "platform/Zip.h"
#include "saverbuild/CDWizard.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/Progress.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"

namespace test_screen_saver_wizard {

using namespace qb;
using namespace qb::test;

namespace {

void WriteText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << s;
}
std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::set<std::string> FilesBelow(const fs::path& Root) {
  std::set<std::string> r;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (!it->is_directory()) r.insert(it->path().lexically_relative(Root).generic_string());
  return r;
}
std::string StreamBytes(TStream& S) {
  std::string b(static_cast<std::size_t>(S.GetSize()), '\0');
  S.SetPosition(0);
  S.ReadBuffer(b.data(), static_cast<int32_t>(b.size()));
  return b;
}
std::string SettingsBytes(TScreenSaverProperties& P) {
  Owned<TMemoryStream> m(New<TMemoryStream>());
  EXPECT_TRUE(P.SaveToStream(*m, 0, 0));
  return StreamBytes(*m);
}

const std::string kPlayer = "#!/bin/sh\n# the saver player\n";
const std::string kXScreenSaver = "timeout:\t0:10:00\nmode:\t\trandom\nselected:\t0\n"
                                  "programs:\t\\\n\t\tmaze -root  \\n\\\n\n# keep me\nfade:\t\tTrue\n";

class ScreenSaverWizardTest : public ::testing::Test {
 protected:
  ScreenSaverWizardTest() {
    ClassRegistry::RegisterClass(TMediaObject::StaticClass());
    fs::create_directories(home);
    WriteText(prog / "quillborne", "program");
    WriteText(prog / "Data" / "SlideShowScreenSaver.scr", kPlayer);
    ::chmod((prog / "Data" / "SlideShowScreenSaver.scr").c_str(), 0644);
    SetScreenSaverProgramFolder(prog.string());
    previousStart = platform::SetStartProgramHook([this](const std::string& Program, const std::vector<std::string>&) {
      if (throwOnStart) throw Exception("Startfehler");
      started.push_back(Program);
      return true;
    });
    show = Owned<TSlideShow>(New<TSlideShow>());
    show->SetFilename((src / "Urlaub.kfd").string());
    errors = Ref<IErrorCounter>(New<TErrorCounterImp>());
    wizard = Owned<TScreenSaverWizard>(New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), nullptr, errors.get()));
    wizard->Properties().Title = "Urlaub";
    wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = out.string();
  }
  ~ScreenSaverWizardTest() override {
    wizard = {};
    platform::SetStartProgramHook(previousStart);
    SetScreenSaverProgramFolder("");
    ClassRegistry::UnRegisterClass(TMediaObject::StaticClass());
  }

  TMediaObject* AddMedia(const std::string& Name, bool Enabled = true) {
    WriteText(src / Name, "bytes of " + Name);
    auto* o = New<TMediaObject>();
    o->Names = {(src / Name).string()};
    o->SetEnabled(Enabled);
    show->Objects()->Add(o);
    return o;
  }
  std::vector<std::string> Entries(TErrorType Kind) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < errors->ErrorCount(Kind); ++i) {
      std::string m;
      int32_t code = 0;
      TObject* data = nullptr;
      errors->GetError(i, Kind, m, code, data);
      r.push_back(std::to_string(code) + " " + m);
    }
    return r;
  }
  std::string AllEntries() {
    std::string s;
    for (TErrorType k : {etCriticalError, etWarning, etHint})
      for (const std::string& e : Entries(k)) s += e + "\n";
    return s;
  }
  std::string LocalSaver() { return GetScreenSaversFolder() + wizard->Properties().Title + ".scr"; }
  // Folders the distributable engine worked in, left below the temp base.
  std::vector<std::string> WorkingFoldersLeft() {
    std::vector<std::string> r;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir.Path() / "tmp", ec); !ec && it != fs::recursive_directory_iterator(); ++it)
      if (it->path().filename().string().rfind("Quillborne", 0) == 0) r.push_back(it->path().string());
    return r;
  }
  void Build(TScreenSaverBuilderEngine Engine) {
    wizard->Properties().BuilderEngine = Engine;
    wizard->BuildScreenSaver();
  }

  TempDir dir;
  fs::path home = dir.Path() / "home", prog = dir.Path() / "prog", src = dir.Path() / "src",
           out = dir.Path() / "out";
  EnvScope envHome{"HOME", home.string()};
  EnvScope envData{"XDG_DATA_HOME", (home / ".local/share").string()};
  EnvScope envConfig{"XDG_CONFIG_HOME", (home / ".config").string()};
  EnvScope envRegistry{"QB_REGISTRY_HKCU", (dir.Path() / "registry").string()};
  EnvScope envTmp{"TMPDIR", [this] {
                    fs::create_directories(dir.Path() / "tmp");
                    return (dir.Path() / "tmp").string();
                  }()};
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &StreamsUnit,         &DocumentUnit,            &FileAccessUnit,    &TempDirUnit,
                  &PackagerUnit,        &CDWizardUnit};
  bool ran = (GetAfterInitialization()->RunList(false), true);
  platform::TStartProgramHook previousStart;
  bool throwOnStart = false;
  std::vector<std::string> started;
  Owned<TSlideShow> show;
  Ref<IErrorCounter> errors;
  Owned<TScreenSaverWizard> wizard;
};

TEST_F(ScreenSaverWizardTest, StandardDurationCounterResetAndUnknownEngine) {
  TScreenSaverProperties& d = *wizard->Properties().DefaultScreenSaverProperties();
  show->SetStandardDuration(5000);
  wizard->SetRenderData(static_cast<ITree*>(show.get()));
  EXPECT_EQ(d.PictureDuration, 5000);
  d.PictureDuration = 1234;
  wizard->SetRenderData(nullptr);  // nothing, or a tree that is no slideshow: unchanged
  EXPECT_EQ(d.PictureDuration, 1234);

  errors->AddError("alt", -1, etCriticalError);
  Build(static_cast<TScreenSaverBuilderEngine>(7));
  EXPECT_EQ(Entries(etCriticalError), std::vector<std::string>{"-1 alt"});  // untouched
  wizard->Properties().Title = "";
  Build(beLocalBuild);  // a new build starts with an empty counter
  EXPECT_EQ(Entries(etCriticalError), std::vector<std::string>{"-1 Der Bildschirmschoner besitzt keinen gültigen Titel"});
}

TEST_F(ScreenSaverWizardTest, Folders) {
  EXPECT_EQ(GetProductFolder(), prog.string() + "/");
  EXPECT_EQ(GetScreenSaversFolder(), GetUserDataFolder(false) + "ScreenSavers/");
  EXPECT_EQ(GetUserDataFolder(false).rfind((home / ".local/share").string(), 0), 0u);
  // No program file in the folder: no product folder.
  fs::remove(prog / "quillborne");
  EXPECT_EQ(GetProductFolder(), "");
  // A program folder longer than 260 characters is taken whole.
  const fs::path deep = dir.Path() / std::string(150, 'a') / std::string(150, 'b');
  WriteText(deep / "quillborne", "program");
  SetScreenSaverProgramFolder(deep.string());
  EXPECT_EQ(GetProductFolder(), deep.string() + "/");
}

TEST_F(ScreenSaverWizardTest, LocalBuildInstallsTheSaver) {
  WriteText(home / ".xscreensaver", kXScreenSaver);
  Build(beLocalBuild);
  EXPECT_EQ(AllEntries(), "");
  const std::string saver = LocalSaver();
  EXPECT_EQ(wizard->BuiltFile(), saver) << "a first build, with no hint, still names its saver";
  EXPECT_EQ(ReadText(saver), kPlayer);
  struct stat st {};
  ASSERT_EQ(::stat(saver.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(FilesBelow(GetScreenSaversFolder()), std::set<std::string>{"Urlaub.scr"});  // no libraries

  // The registry value holds the settings with the document's full path.
  TScreenSaverProperties expected;
  expected.Assign(wizard->Properties().DefaultScreenSaverProperties());
  EXPECT_EQ(expected.FennickFile, (src / "Urlaub.kfd").string());
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(ScreenSaverSettingsKey("Urlaub")));
  const std::vector<uint8_t> value = reg.ReadBinaryData("Properties");
  EXPECT_EQ(std::string(value.begin(), value.end()), SettingsBytes(expected));
  TScreenSaverProperties back;
  ASSERT_TRUE(ReadScreenSaverSettings("Urlaub", back));
  EXPECT_EQ(back.FennickFile, expected.FennickFile);

  // xscreensaver: one entry for the saver, every other line as it was; its settings started.
  std::string want = kXScreenSaver;
  ASSERT_TRUE(platform::AddScreenSaverEntry(want, "Urlaub", saver));
  EXPECT_EQ(ReadText(home / ".xscreensaver"), want);
  EXPECT_EQ(started, std::vector<std::string>{"xscreensaver-settings"});

  // Again: one hint naming the replaced saver, still one entry.
  Build(beLocalBuild);
  EXPECT_EQ(AllEntries(), "-1 Der bestehende Bildschirmschoner \"" + saver + "\" wird überschrieben.\n");
  EXPECT_EQ(ReadText(home / ".xscreensaver"), want);
}

// A build remembers which show made each saver file and the title a saved show was built with;
// a saver of another show (or of a show nobody knows, a never-saved one included) at the place a
// build would write is named, so that the page can ask before replacing it. A local saver built
// before these records existed is known by the show its settings name; a failed build records
// nothing.
TEST_F(ScreenSaverWizardTest, BuildsRememberTheirShowAndNameAnotherShowsSaver) {
  const std::string urlaub = (src / "Urlaub.kfd").string();
  Owned<TSlideShow> garden(New<TSlideShow>());
  garden->SetFilename((src / "Garten.kfd").string());
  Owned<TSlideShow> unsaved(New<TSlideShow>()), otherUnsaved(New<TSlideShow>());
  auto take = [&](TSlideShow* Show) { wizard->SetRenderData(static_cast<ITree*>(Show)); };
  std::string recorded;

  for (TScreenSaverBuilderEngine engine : {beLocalBuild, beDistributableBuild}) {
    wizard->Properties().BuilderEngine = engine;
    const std::string saver = engine == beLocalBuild ? LocalSaver() : (out / "Urlaub.scr").string();
    take(show.get());
    EXPECT_EQ(wizard->ShowIdentity(), urlaub);
    EXPECT_EQ(wizard->BuildTargets().front(), saver);
    EXPECT_EQ(wizard->OtherShowsSaver(), "");  // nothing there yet
    Build(engine);
    ASSERT_FALSE(errors->HasCriticalErrors()) << AllEntries();
    ASSERT_TRUE(ReadScreenSaverShow(saver, recorded));
    EXPECT_EQ(recorded, urlaub);
    ASSERT_TRUE(ReadShowScreenSaverTitle(urlaub, recorded));
    EXPECT_EQ(recorded, "Urlaub");
    EXPECT_EQ(wizard->OtherShowsSaver(), "") << "its own saver";
    take(garden.get());
    EXPECT_EQ(wizard->OtherShowsSaver(), saver) << "another show's saver";
    take(unsaved.get());
    EXPECT_EQ(wizard->OtherShowsSaver(), saver);
  }
  // A show never saved has a mark of its own: its own distributable saver is its own, another
  // never-saved show's is not; it records no title.
  take(unsaved.get());
  Build(beDistributableBuild);
  ASSERT_FALSE(errors->HasCriticalErrors()) << AllEntries();
  EXPECT_EQ(wizard->OtherShowsSaver(), "");
  take(otherUnsaved.get());
  EXPECT_NE(wizard->ShowIdentity(), "");
  EXPECT_EQ(wizard->OtherShowsSaver(), (out / "Urlaub.scr").string());
  take(show.get());
  EXPECT_EQ(wizard->OtherShowsSaver(), (out / "Urlaub.scr").string());

  // A local saver of an earlier build: its settings name its show.
  wizard->Properties().BuilderEngine = beLocalBuild;
  wizard->Properties().Title = "Früher";
  TScreenSaverProperties earlier;
  earlier.FennickFile = (src / "Garten.kfd").string();
  ASSERT_TRUE(WriteScreenSaverSettings("Früher", earlier));
  WriteText(LocalSaver(), kPlayer);
  take(garden.get());
  EXPECT_EQ(wizard->OtherShowsSaver(), "");
  take(show.get());
  EXPECT_EQ(wizard->OtherShowsSaver(), LocalSaver());

  // A failed build records nothing.
  wizard->Properties().Title = "Neu";
  fs::remove(prog / "quillborne");
  Build(beLocalBuild);
  EXPECT_TRUE(errors->HasCriticalErrors());
  EXPECT_FALSE(ReadScreenSaverShow(LocalSaver(), recorded));
  ASSERT_TRUE(ReadShowScreenSaverTitle(urlaub, recorded));
  EXPECT_EQ(recorded, "Urlaub");
}

TEST_F(ScreenSaverWizardTest, LocalBuildFailures) {
  // No player in the product: critical 108, nothing installed.
  fs::remove(prog / "Data" / "SlideShowScreenSaver.scr");
  Build(beLocalBuild);
  EXPECT_EQ(wizard->BuiltFile(), "");
  EXPECT_EQ(Entries(etCriticalError),
            std::vector<std::string>{"108 Die Datei \"" + prog.string() + "/Data/SlideShowScreenSaver.scr\" konnte nicht nach \"" +
                                     LocalSaver() + "\" kopiert werden."});
  EXPECT_FALSE(platform::TRegistry().KeyExists(ScreenSaverSettingsKey("Urlaub")));
  EXPECT_TRUE(started.empty());

  // An unforeseen exception is a critical entry with its text, not a silent success.
  WriteText(prog / "Data" / "SlideShowScreenSaver.scr", kPlayer);
  throwOnStart = true;
  Build(beLocalBuild);
  EXPECT_EQ(Entries(etCriticalError), std::vector<std::string>{"-1 Startfehler"});

  // No product folder.
  fs::remove(prog / "quillborne");
  Build(beLocalBuild);
  EXPECT_EQ(Entries(etCriticalError),
            std::vector<std::string>{"-1 Der Kelvaron Quillborne-Ordner kann nicht gefunden werden."});
}

// xscreensaver's settings file a FIFO (or a device): the saver is built and its settings kept, the
// file is neither read (which would wait for a writer) nor replaced, and the warning names the
// file and why.
TEST_F(ScreenSaverWizardTest, LocalBuildOverASettingsFileThatIsAFifoNamesItAndDoesNotBlock) {
  test::TBlockingWatchdog watchdog;
  const std::string settings = (home / ".xscreensaver").string();
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  Build(beLocalBuild);
  EXPECT_EQ(wizard->BuiltFile(), LocalSaver());
  EXPECT_TRUE(platform::TRegistry().KeyExists(ScreenSaverSettingsKey("Urlaub")));
  EXPECT_EQ(Entries(etWarning),
            std::vector<std::string>{"-1 Der Bildschirmschoner \"" + LocalSaver() +
                                     "\" konnte nicht in xscreensaver eingetragen werden.\nDie Einstellungen von "
                                     "xscreensaver in \"" +
                                     settings +
                                     "\" können nicht gelesen oder ersetzt werden. Das ist keine gewöhnliche Datei, "
                                     "sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät."});
  EXPECT_TRUE(fs::is_fifo(settings));
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(CannotEnterSaverText("/s/x.scr", 0),
            "Der Bildschirmschoner \"/s/x.scr\" konnte nicht in xscreensaver eingetragen werden.");
}

// A file named as a picture that holds none, and a picture that is gone, show only a placeholder in
// the saver: either build names them as warnings in its summary, and builds the saver.
TEST_F(ScreenSaverWizardTest, PicturesThatShowOnlyAPlaceholderAreWarningsOfEitherBuild) {
  // The picture formats known as in the program; the list of picture names is made with them and
  // made again once they are gone.
  struct TPictureNames {
    ~TPictureNames() { GetPictureFileExtensions(true); }
  } pictureNames;
  UnitScope formats{&BitmapUnit, &FileFormatListUnit, &ExtJPEGImageUnit, &PictureDecodersUnit};
  GetPictureFileExtensions(true);
  WriteText(home / ".xscreensaver", kXScreenSaver);
  fs::create_directories(src);
  fs::copy_file(fs::path(QB_TEST_DATA_DIR) / "pictures/suites/sdl2-image/sample.png", src / "good.png");
  auto* good = New<TMediaObject>();
  good->Names = {(src / "good.png").string()};
  show->Objects()->Add(good);
  AddMedia("note.jpg");  // a text
  AddMedia("gone.png");
  fs::remove(src / "gone.png");
  const std::vector<std::string> warnings = {
      "108 Die Datei \"" + (src / "note.jpg").string() +
          "\" ist kein Bild, das dieses Programm lesen kann; an ihrer Stelle erscheint nur ein Platzhalter.",
      "108 Die Datei \"" + (src / "gone.png").string() + "\" kann nicht gefunden werden."};
  for (TScreenSaverBuilderEngine engine : {beLocalBuild, beDistributableBuild}) {
    SCOPED_TRACE(engine);
    Build(engine);
    EXPECT_EQ(Entries(etWarning), warnings);
    EXPECT_EQ(Entries(etCriticalError), std::vector<std::string>{});
  }
  EXPECT_TRUE(fs::exists(LocalSaver()));
  EXPECT_TRUE(fs::exists(out / "Urlaub.scr"));
}

// Media files of a show that are no regular files (a FIFO named as a picture or a song, a link to
// /dev/zero, a socket) are never read by either build: each finishes, names every such file with
// the reason in a warning, and builds the saver with the rest. The watchdog fails the test where
// a build blocks.
TEST_F(ScreenSaverWizardTest, FilesThatAreNoRegularFilesAreWarningsOfEitherBuildAndNothingBlocks) {
  test::TBlockingWatchdog watchdog(300);
  WriteText(home / ".xscreensaver", kXScreenSaver);
  fs::create_directories(src);
  const test::TSpecialFilesFolder special(src);
  ASSERT_EQ(::mkfifo((src / "lied.mp3").c_str(), 0600), 0);
  fs::copy_file(fs::path(QB_TEST_DATA_DIR) / "pictures/suites/sdl2-image/sample.png", src / "good.png");
  for (const char* name : {"good.png", "pipe.jpg", "lied.mp3", "zero.jpg", "sock.jpg"}) {
    auto* o = New<TMediaObject>();
    o->Names = {(src / name).string()};
    show->Objects()->Add(o);
  }
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  for (TScreenSaverBuilderEngine engine : {beLocalBuild, beDistributableBuild}) {
    SCOPED_TRACE(engine);
    Build(engine);
    const std::vector<std::string> warnings = Entries(etWarning);
    for (const char* name : {"pipe.jpg", "lied.mp3", "zero.jpg", "sock.jpg"}) {
      const std::string file = "\"" + (src / name).string() + "\"";
      EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                              [&](const std::string& w) {
                                return w.find(file) != std::string::npos && w.find(notRegular) != std::string::npos;
                              }),
                1)
          << name;
    }
    EXPECT_EQ(warnings.size(), 4u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(Entries(etCriticalError), std::vector<std::string>{});
  }
  EXPECT_TRUE(fs::exists(LocalSaver()));
  EXPECT_TRUE(fs::exists(out / "Urlaub.scr"));
  EXPECT_EQ(::access((src / "pipe.jpg").c_str(), F_OK), 0);
}

// A show whose every file has moved away would give a saver that plays nothing: neither engine
// builds it, one critical entry names the missing files, and the savers built before stay as
// they were (file and settings). A show with one file left, or with an object that shows without
// files, is built as before.
TEST_F(ScreenSaverWizardTest, ABuildThatWouldPlayNothingStopsAndKeepsTheEarlierSavers) {
  WriteText(home / ".xscreensaver", kXScreenSaver);
  AddMedia("a.jpg");
  AddMedia("b.png");
  AddMedia("off.jpg", false);  // deactivated: plays nothing either way and is not named
  Build(beLocalBuild);
  Build(beDistributableBuild);
  ASSERT_FALSE(errors->HasCriticalErrors()) << AllEntries();
  const std::string local = LocalSaver(), distributable = (out / "Urlaub.scr").string();
  const std::string localBefore = ReadText(local), distributableBefore = ReadText(distributable);
  TScreenSaverProperties settingsBefore;
  ASSERT_TRUE(ReadScreenSaverSettings("Urlaub", settingsBefore));
  fs::remove(src / "a.jpg");
  fs::remove(src / "b.png");
  const std::string entry =
      "-1 Der Bildschirmschoner wurde nicht erstellt: er würde nichts zeigen, denn keine Datei der "
      "Fennick ist zu finden. Es fehlen:\r\n" +
      (src / "a.jpg").string() + "\r\n" + (src / "b.png").string();
  for (TScreenSaverBuilderEngine engine : {beLocalBuild, beDistributableBuild}) {
    SCOPED_TRACE(engine);
    started.clear();
    Build(engine);
    EXPECT_EQ(AllEntries(), entry + "\n");
    EXPECT_EQ(wizard->BuiltFile(), "");
    EXPECT_TRUE(started.empty());  // nothing entered into xscreensaver
  }
  EXPECT_EQ(ReadText(local), localBefore);
  EXPECT_EQ(ReadText(distributable), distributableBefore);
  TScreenSaverProperties settingsAfter;
  ASSERT_TRUE(ReadScreenSaverSettings("Urlaub", settingsAfter));
  EXPECT_EQ(SettingsBytes(settingsAfter), SettingsBytes(settingsBefore));
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.scr"});
  EXPECT_TRUE(WorkingFoldersLeft().empty());

  // Many missing files: the first ten are named, then how many more.
  for (int i = 0; i < 12; ++i) fs::remove(AddMedia("m" + std::to_string(i) + ".jpg")->Names[0]);
  Build(beDistributableBuild);
  ASSERT_EQ(Entries(etCriticalError).size(), 1u);
  EXPECT_NE(Entries(etCriticalError)[0].find("\r\nund 4 weitere"), std::string::npos) << AllEntries();

  // One file back: the build goes on and names the others as missing, as warnings.
  WriteText(src / "b.png", "bytes of b.png");
  Build(beDistributableBuild);
  EXPECT_FALSE(errors->HasCriticalErrors()) << AllEntries();
  EXPECT_NE(ReadText(distributable), distributableBefore);
}

TEST_F(ScreenSaverWizardTest, InvalidTitlesBuildNothing) {
  AddMedia("a.jpg");
  platform::TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ScreenSaverSettingsKey("Nachbar"), true));  // a sibling that must survive
  reg.WriteInteger("v", 1);
  // The refusal names the first character the title may not hold; a title without one (empty,
  // blanks, "." or "..") is refused with the plain sentence.
  const std::string plain = "Der Bildschirmschoner besitzt keinen gültigen Titel";
  const auto naming = [](const std::string& Title, const std::string& Character) {
    return "Der Bildschirmschoner besitzt keinen gültigen Titel: \"" + Title + "\" enthält das Zeichen " + Character +
           ". Ein Titel darf die Zeichen \\ / : * ? \" < > | und Steuerzeichen nicht enthalten.";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"", plain},
      {" ", plain},
      {".", plain},
      {"..", plain},
      {"a/b", naming("a/b", "'/'")},
      {"..\\x", naming("..\\x", "'\\'")},
      {"a:b", naming("a:b", "':'")},
      {"my \"show\"", naming("my \"show\"", "'\"'")},
      {"my \"show\" ?", naming("my \"show\" ?", "'\"'")},
      {"a|b?", naming("a|b?", "'|'")},
      {"x\ny", naming("x\ny", "U+000A")},
  };
  for (const auto& [title, refusal] : cases) {
    for (TScreenSaverBuilderEngine engine : {beLocalBuild, beDistributableBuild}) {
      SCOPED_TRACE(title + " engine " + std::to_string(engine));
      wizard->Properties().Title = title;
      Build(engine);
      EXPECT_EQ(AllEntries(), "-1 " + refusal + "\n");
      EXPECT_TRUE(FilesBelow(dir.Path() / "out").empty());
      EXPECT_TRUE(FilesBelow(home).empty());
      EXPECT_TRUE(WorkingFoldersLeft().empty());
      EXPECT_FALSE(WriteScreenSaverSettings(title, *wizard->Properties().DefaultScreenSaverProperties()));
      EXPECT_FALSE(DeleteScreenSaverSettings(title));
    }
  }
  EXPECT_TRUE(platform::TRegistry().KeyExists(ScreenSaverSettingsKey("Nachbar")));
}

// The title a name proposes (a show's file name, a title an earlier version kept): only what a
// title may hold, every proposal one that a build takes.
TEST(ScreenSaverTitles, ANameProposesOnlyWhatATitleMayHold) {
  const std::pair<const char*, const char*> cases[] = {
      {"my \"show\" ?", "my 'show'"},
      {"Urlaub", "Urlaub"},
      {"a/b\\c", "a b c"},
      {"12:30 <Strand> |x|", "12 30 Strand x"},
      {"  Sommer  2024 ", "Sommer 2024"},
      {"Tab\there\nand\x7Fthere", "Tab here and there"},
      {"Ärger-Straße – ein *Tag*", "Ärger-Straße – ein Tag"},
      {"-leading dash", "-leading dash"},
      {"\".\"", "'.'"},
      {"?*", ""},
      {" . ", ""},
      {"..", ""},
      {"", ""},
  };
  for (const auto& [name, title] : cases) {
    SCOPED_TRACE(name);
    const std::string proposed = ScreenSaverTitleFromName(name);
    EXPECT_EQ(proposed, title);
    EXPECT_TRUE(proposed.empty() || IsValidScreenSaverTitle(proposed));
    std::string leftOut;
    EXPECT_EQ(StripForbiddenTitleChars(proposed, &leftOut), proposed);
    EXPECT_EQ(leftOut, "");
  }
  // What the title field leaves out of typed or pasted text, each character named once.
  std::string leftOut;
  EXPECT_EQ(StripForbiddenTitleChars("my \"show\" ?\t", &leftOut), "my show ");
  EXPECT_EQ(leftOut, "'\"', '?', U+0009");
}

// A show saved as 'my "show" ?.kfd' built from the build page into a folder "my-shows": the
// proposed title is built, the summary names the file it gave (also when hints came with it), and
// the summary's label shows the path so that no width breaks it at a hyphen (the written text
// does break there). The summary's shot lands in $QB_TEST_TMP/saver-summary/.
TEST_F(ScreenSaverWizardTest, TheSummaryNamesTheSaverItsTitleGaveAndNeverBreaksItsPathAtAHyphen) {
  AddMedia("a.jpg");
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope promptScope(prompts);
  const fs::path folder = dir.Path() / "Meine Sachen" / "my-shows";
  TScreenSaverWizardProperties& p = wizard->Properties();
  p.Title = ScreenSaverTitleFromName("my \"show\" ?");
  p.BuilderEngine = beDistributableBuild;
  TDistributableScreenSaverProperties& d = *p.DistributableScreenSaverProperties();
  d.ScreenSaverDir = folder.string();
  d.CompressSaver = d.InstallSaver = d.SendViaEMail = false;
  TfraBuild page;
  page.SetScreenSaverWizard(wizard.get());
  page.UpdateFrame();
  const std::string saver = (folder / "my 'show'.scr").string();
  for (const std::string& expected :
       {ResFmt(SSSBuiltSuccess, saver), LoadResString(SErrorSummaryHint) + " " + ResFmt(SSSBuiltFile, saver)}) {
    SCOPED_TRACE(expected);
    std::string message;
    QString shown;
    QFont font;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* form = test::VisibleTopLevel<TErrorSummaryForm>();
      if (!form) return;
      timer.stop();  // the shots below run events
      message = form->Message();
      shown = form->MessageLabel()->text();
      font = form->MessageLabel()->font();
      // For a look: the summary as it shows, and narrowed so that the path wraps.
      if (const char* base = std::getenv("QB_TEST_TMP")) {
        const fs::path shots = fs::path(base) / "saver-summary";
        fs::create_directories(shots);
        const std::string name = errors->HasHints() ? "with-hint" : "success";
        form->grab().save(QString::fromStdString((shots / (name + ".png")).string()));
        form->resize(380, form->height());
        QApplication::processEvents();
        form->grab().save(QString::fromStdString((shots / (name + "-narrow.png")).string()));
      }
      form->accept();
    });
    timer.start(20);
    page.Inner()->btn_CreateDistrib->click();
    timer.stop();
    EXPECT_TRUE(prompts.Requests.empty()) << prompts.Requests.front().Text;
    EXPECT_FALSE(errors->HasCriticalErrors()) << AllEntries();
    EXPECT_TRUE(fs::exists(saver));
    EXPECT_EQ(message, expected);
    EXPECT_EQ(QString(shown).remove(QChar(0x200B)).replace(QChar(0x2011), u'-').toStdString(), message);
    QString where;
    EXPECT_TRUE(test::BreaksAtAHyphen(QString::fromStdString(message), font, 80, 700, 2, &where))
        << "the written path never breaks at a hyphen: the layout shows nothing";
    EXPECT_FALSE(test::BreaksAtAHyphen(shown, font, 80, 700, 2, &where)) << where.toStdString();
  }
}

TEST_F(ScreenSaverWizardTest, DeletingSettingsKeepsSiblings) {
  TScreenSaverProperties p;
  ASSERT_TRUE(WriteScreenSaverSettings("Eins", p));
  ASSERT_TRUE(WriteScreenSaverSettings("Zwei", p));
  EXPECT_TRUE(DeleteScreenSaverSettings("Drei"));  // no key: true, nothing changes
  EXPECT_TRUE(DeleteScreenSaverSettings("Eins"));
  platform::TRegistry reg;
  EXPECT_FALSE(reg.KeyExists(ScreenSaverSettingsKey("Eins")));
  EXPECT_TRUE(reg.KeyExists(ScreenSaverSettingsKey("Zwei")));
}

TEST_F(ScreenSaverWizardTest, DistributableBuildAppendsThePackage) {
  AddMedia("a.jpg");
  AddMedia("off.jpg", false);  // deactivated: not in the saver, still in the open document
  AddMedia("b.png");
  // A write-protected medium: staged as a link, it keeps its mode and bytes when the working
  // folder goes.
  ASSERT_EQ(::chmod((src / "b.png").c_str(), 0444), 0);
  Build(beDistributableBuild);
  EXPECT_EQ(AllEntries(), "");
  EXPECT_EQ(wizard->BuiltFile(), (out / "Urlaub.scr").string());
  EXPECT_EQ(show->Objects()->Count(), 3);
  struct stat media {};
  ASSERT_EQ(::stat((src / "b.png").c_str(), &media), 0);
  EXPECT_EQ(media.st_mode & 0777, 0444u);
  EXPECT_EQ(media.st_nlink, 1u);
  EXPECT_EQ(ReadText(src / "b.png"), "bytes of b.png");
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.scr"});
  const std::string saver = (out / "Urlaub.scr").string();
  struct stat st {};
  ASSERT_EQ(::stat(saver.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(ReadText(saver).substr(0, kPlayer.size()), kPlayer);
  EXPECT_TRUE(WorkingFoldersLeft().empty());
  EXPECT_TRUE(started.empty());  // not installed

  Owned<TPackager> package(New<TPackager>());
  ASSERT_TRUE(package->IsEXEPackage(saver));
  ASSERT_TRUE(package->OpenEXEPackage(saver));
  std::set<std::string> names;
  for (int32_t i = 0; i < package->Files().Count(); ++i) names.insert(package->Files().Items(i)->Filename);
  EXPECT_EQ(names, (std::set<std::string>{"Fennick/Fennick.kfd", "Fennick/Fonts/a.jpg", "Fennick/Fonts/b.png", "settings.dat"}));
  Owned<TPartialStream> a = package->GetFile("Fennick/Fonts/a.jpg");
  ASSERT_TRUE(a);
  EXPECT_EQ(StreamBytes(*a), "bytes of a.jpg");
  Owned<TPartialStream> b = package->GetFile("Fennick/Fonts/b.png");
  ASSERT_TRUE(b);
  EXPECT_EQ(StreamBytes(*b), "bytes of b.png");
  Owned<TPartialStream> s = package->GetFile("settings.dat");
  ASSERT_TRUE(s);
  TScreenSaverProperties settings;
  settings.FennickFile = "x";
  ASSERT_TRUE(settings.LoadFromStream(*s, 0, 0));
  EXPECT_EQ(settings.FennickFile, "");
  EXPECT_EQ(StreamBytes(*s), SettingsBytes(*wizard->Properties().DefaultScreenSaverProperties()));
  // The packed document holds the two active objects, naming files beside it.
  Owned<TPartialStream> doc = package->GetFile("Fennick/Fennick.kfd");
  ASSERT_TRUE(doc);
  Owned<TSlideShow> packed(New<TSlideShow>());
  ASSERT_TRUE(packed->LoadFromStream(*doc) & LoadResult(sslrOk));
  ASSERT_EQ(packed->Objects()->Count(), 2);
  EXPECT_EQ(dynamic_cast<TMediaObject*>(packed->Objects()->GetSlideShowObject(0))->Names,
            std::vector<std::string>{"Fonts/a.jpg"});

  // A second build over it: one hint.
  Build(beDistributableBuild);
  EXPECT_EQ(AllEntries(), "-1 Der bestehende Bildschirmschoner \"" + saver + "\" wird überschrieben.\n");
}

// A build whose package cannot be written (here: a file size limit that the player copy just
// fits; a full disk takes the same way with ENOSPC) fails with one message that names the saver
// and the system's reason, never the working folder's files, and an earlier saver of the same
// name stays as it was: the new saver is put together beside it and takes its name only when
// complete. Nothing is left beside it.
TEST_F(ScreenSaverWizardTest, DistributableBuildThatFailsKeepsTheEarlierSaver) {
  AddMedia("a.jpg");
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string player = kPlayer + std::string(kLimit - kPlayer.size(), '#');
  WriteText(prog / "Data" / "SlideShowScreenSaver.scr", player);
  const fs::path saver = out / "Urlaub.scr";
  fs::create_directories(out);
  WriteText(saver, "the earlier saver");
  ::chmod(saver.c_str(), 0755);
  {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Build(beDistributableBuild);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_TRUE(errors->HasCriticalErrors()) << AllEntries();
  EXPECT_EQ(AllEntries(), "108 Der Bildschirmschoner \"" + saver.string() +
                              "\" konnte nicht vollständig geschrieben werden. " + SystemErrorReason(EFBIG) +
                              "\n-1 Der bestehende Bildschirmschoner \"" + saver.string() + "\" wird überschrieben.\n");
  EXPECT_EQ(ReadText(saver), "the earlier saver");
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.scr"});
  EXPECT_TRUE(WorkingFoldersLeft().empty());

  // Without the limit the same build replaces it.
  errors->Reset();
  Build(beDistributableBuild);
  EXPECT_FALSE(errors->HasCriticalErrors()) << AllEntries();
  EXPECT_EQ(ReadText(saver).substr(0, player.size()), player);
  Owned<TPackager> package(New<TPackager>());
  EXPECT_TRUE(package->IsEXEPackage(saver.string()));
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.scr"});
}

// A disk that takes no more than part of the program's player (here: a file size limit below its
// size; a full disk takes the same way with ENOSPC) fails either build with one message that
// names the saver being written and the system's reason, never the player in the program's
// folder; an earlier saver of the same name stays as it was.
TEST_F(ScreenSaverWizardTest, APlayerThatDoesNotFitNamesTheSaverNotTheProgramsPlayer) {
  AddMedia("a.jpg");
  constexpr std::size_t kLimit = 16 * 1024;
  WriteText(prog / "Data" / "SlideShowScreenSaver.scr", kPlayer + std::string(4 * kLimit, '#'));
  for (const auto& [engine, target] :
       {std::pair{beLocalBuild, fs::path(LocalSaver())}, std::pair{beDistributableBuild, out / "Urlaub.scr"}}) {
    SCOPED_TRACE(target.string());
    WriteText(target, "the earlier saver");
    {
      struct rlimit old {};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
      auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
      struct rlimit small = old;
      small.rlim_cur = kLimit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
      Build(engine);
      ::setrlimit(RLIMIT_FSIZE, &old);
      ::signal(SIGXFSZ, oldHandler);
    }
    EXPECT_EQ(Entries(etCriticalError),
              std::vector<std::string>{"108 Der Bildschirmschoner \"" + target.string() +
                                       "\" konnte nicht vollständig geschrieben werden. " + SystemErrorReason(EFBIG)});
    EXPECT_EQ(AllEntries().find("SlideShowScreenSaver.scr"), std::string::npos) << AllEntries();
    EXPECT_EQ(ReadText(target), "the earlier saver");
    EXPECT_EQ(FilesBelow(target.parent_path()), std::set<std::string>{"Urlaub.scr"});
  }
}

// A saver that cannot be made in the destination is reported with the saver's own name and the
// system's reason, never with the program's player that was to be copied there.
TEST_F(ScreenSaverWizardTest, DistributableBuildThatCannotWriteNamesTheSaverAndTheReason) {
  AddMedia("a.jpg");
  // A title as long as a file name may be: the saver's name with ".scr", and the file beside it
  // that the build writes first, are longer than the folder takes.
  const std::string title(252, 'u');
  wizard->Properties().Title = title;
  Build(beDistributableBuild);
  const std::string target = out.string() + "/" + title + ".scr";
  EXPECT_EQ(Entries(etCriticalError),
            std::vector<std::string>{"108 Die Datei \"" + target + "\" kann nicht zum Schreiben geöffnet werden. " +
                                     SystemErrorReason(ENAMETOOLONG)});
  EXPECT_EQ(AllEntries().find("SlideShowScreenSaver.scr"), std::string::npos) << AllEntries();
  EXPECT_TRUE(FilesBelow(out).empty());
  EXPECT_TRUE(WorkingFoldersLeft().empty());
}

TEST_F(ScreenSaverWizardTest, DistributableCompressedAndMailed) {
  AddMedia("a.jpg");
  TempDir bin;
  WriteText(bin.Path() / "xdg-email",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + (dir.Path() / "mail.args").string() + "'\n");
  ::chmod((bin.Path() / "xdg-email").c_str(), 0755);
  EnvScope path{"PATH", bin.Path().string()};
  auto& dp = *wizard->Properties().DistributableScreenSaverProperties();
  dp.CompressSaver = true;
  dp.InstallSaver = true;  // ignored with compression
  dp.SendViaEMail = true;
  Build(beDistributableBuild);
  EXPECT_EQ(AllEntries(), "");
  EXPECT_EQ(wizard->BuiltFile(), (out / "Urlaub.zip").string());
  EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.zip"});
  platform::TZipReader zip((out / "Urlaub.zip").string());
  EXPECT_EQ(zip.Names(), std::vector<std::string>{"Urlaub.scr"});
  EXPECT_EQ(zip.Read("Urlaub.scr").substr(0, kPlayer.size()), kPlayer);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(platform::TRegistry().KeyExists(ScreenSaverSettingsKey("Urlaub")));
  EXPECT_FALSE(fs::exists(home / ".xscreensaver"));
  EXPECT_TRUE(WorkingFoldersLeft().empty());

  std::vector<std::string> args;
  const std::string all = ReadText(dir.Path() / "mail.args");
  for (std::size_t start = 0, z; (z = all.find('\0', start)) != std::string::npos; start = z + 1)
    args.push_back(all.substr(start, z - start));
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[1], "--subject");
  EXPECT_EQ(args[2].rfind("Bildschirmschoner von Kelvaron ", 0), 0u) << args[2];
  EXPECT_EQ(args[3], "--body");
  EXPECT_EQ(args[4].rfind("Der E-Mail-Anhang enthält folgende Dateien:\r\n\r\n" + (out / "Urlaub.zip").string() +
                              "\r\n\r\n\r\nDiese E-Mail wurde gesendet mit Kelvaron ",
                          0),
            0u)
      << args[4];
  EXPECT_EQ(args[5], "--attach");
  EXPECT_EQ(args[6], (out / "Urlaub.zip").string());
}

// Without a mail program (no xdg-email, nothing opens the mail file) the build says so, naming
// xdg-email and the file to attach by hand, not that the user cancelled.
TEST_F(ScreenSaverWizardTest, MailingWithoutAMailProgramSaysThatNoneIsSetUp) {
  AddMedia("a.jpg");
  TempDir bin;
  EnvScope path{"PATH", bin.Path().string()};
  const platform::TShellOpenHook previous = platform::SetShellOpenHook([](const std::string&) { return false; });
  auto restore = Finally([&] { platform::SetShellOpenHook(previous); });
  wizard->Properties().DistributableScreenSaverProperties()->SendViaEMail = true;
  Build(beDistributableBuild);
  EXPECT_EQ(AllEntries(), "-1 " + ResFmt(SSSNoMailProgram, (out / "Urlaub.scr").string()) + "\n");
  EXPECT_NE(AllEntries().find("\"xdg-email\""), std::string::npos);
  EXPECT_EQ(AllEntries().find("MAPI"), std::string::npos);
  EXPECT_TRUE(fs::exists(out / "Urlaub.scr"));
}

// A ZIP build over earlier results: the earlier archive is replaced and the earlier saver is
// deleted (not overwritten), and the hints say so, naming the files.
TEST_F(ScreenSaverWizardTest, DistributableCompressedOverEarlierResultsSaysWhatWentWithThem) {
  AddMedia("a.jpg");
  wizard->Properties().DistributableScreenSaverProperties()->CompressSaver = true;
  const std::string saver = (out / "Urlaub.scr").string();
  const std::string archive = (out / "Urlaub.zip").string();
  struct Case {
    bool saverBefore, archiveBefore;
    std::string hints;
  };
  const std::string replaced = "-1 Der bestehende Bildschirmschoner \"" + archive + "\" wird überschrieben.\n";
  const std::string deleted = "-1 Der bestehende Bildschirmschoner \"" + saver +
                              "\" wurde gelöscht: der neue steht im ZIP-Archiv \"" + archive + "\".\n";
  for (const Case& c : {Case{false, false, ""}, Case{true, false, deleted}, Case{false, true, replaced},
                        Case{true, true, replaced + deleted}}) {
    SCOPED_TRACE(std::to_string(c.saverBefore) + std::to_string(c.archiveBefore));
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.saverBefore) WriteText(saver, "earlier saver");
    if (c.archiveBefore) WriteText(archive, "earlier archive");
    Build(beDistributableBuild);
    EXPECT_EQ(AllEntries(), c.hints);
    EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.zip"});
    EXPECT_EQ(platform::TZipReader(archive).Names(), std::vector<std::string>{"Urlaub.scr"});
  }
}

// A build without compression over earlier results: the earlier saver is overwritten and the
// archive of an earlier ZIP build goes, so that no older saver stays beside the new one; the
// hints name the files.
TEST_F(ScreenSaverWizardTest, DistributableUncompressedOverEarlierResultsSaysWhatWentWithThem) {
  AddMedia("a.jpg");
  const std::string saver = (out / "Urlaub.scr").string();
  const std::string archive = (out / "Urlaub.zip").string();
  struct Case {
    bool saverBefore, archiveBefore;
    std::string hints;
  };
  const std::string overwritten = "-1 Der bestehende Bildschirmschoner \"" + saver + "\" wird überschrieben.\n";
  const std::string deleted = "-1 Das bestehende ZIP-Archiv \"" + archive +
                              "\" wurde gelöscht: der neue Bildschirmschoner ist \"" + saver + "\".\n";
  for (const Case& c : {Case{false, true, deleted}, Case{true, true, overwritten + deleted}}) {
    SCOPED_TRACE(std::to_string(c.saverBefore) + std::to_string(c.archiveBefore));
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.saverBefore) WriteText(saver, "earlier saver");
    if (c.archiveBefore) WriteText(archive, "earlier archive");
    Build(beDistributableBuild);
    EXPECT_EQ(AllEntries(), c.hints);
    EXPECT_EQ(FilesBelow(out), std::set<std::string>{"Urlaub.scr"});
    EXPECT_EQ(ReadText(saver).substr(0, kPlayer.size()), kPlayer);
  }
}

TEST_F(ScreenSaverWizardTest, DistributableInstalledAndCleanedUpAfterAnException) {
  AddMedia("a.jpg");
  auto& dp = *wizard->Properties().DistributableScreenSaverProperties();
  dp.InstallSaver = true;
  Build(beDistributableBuild);
  EXPECT_EQ(AllEntries(), "");
  EXPECT_EQ(started, std::vector<std::string>{"xscreensaver-settings"});
  TScreenSaverProperties back;
  ASSERT_TRUE(ReadScreenSaverSettings("Urlaub", back));
  EXPECT_EQ(back.FennickFile, "");  // the saver carries its document
  // Set up as a local saver is: a link of its title in the screen-savers folder (which the
  // organise list shows) points to it, and xscreensaver's entry runs the link. A plain path is
  // written without quotes (xscreensaver's settings program would look for the quote as part of
  // the file name).
  const std::string link = LocalSaver();
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), out / "Urlaub.scr");
  EXPECT_NE(ReadText(home / ".xscreensaver").find("\"Urlaub\"  " + link + " --root"), std::string::npos);
  EXPECT_EQ(ReadText(home / ".xscreensaver").find((out / "Urlaub.scr").string()), std::string::npos);

  // An exception passes to the caller, and the working folder still goes.
  throwOnStart = true;
  EXPECT_THROW(Build(beDistributableBuild), Exception);
  EXPECT_TRUE(WorkingFoldersLeft().empty());
}

// One title gives one entry of xscreensaver's list, whichever build set it up last: a local
// build after a distributable one set up here replaces the link (never the distributable saver
// it points to), and a distributable one after a local one replaces the local saver. An entry an
// earlier version made for the distributable saver's own path goes too.
TEST_F(ScreenSaverWizardTest, ALocalAndASetUpDistributableSaverOfOneTitleGiveOneEntry) {
  AddMedia("a.jpg");
  auto& dp = *wizard->Properties().DistributableScreenSaverProperties();
  dp.InstallSaver = true;
  const std::string distributable = (out / "Urlaub.scr").string();
  auto entries = [&] {
    const std::string text = ReadText(home / ".xscreensaver");
    size_t n = 0;
    for (size_t at = text.find("\"Urlaub\""); at != std::string::npos; at = text.find("\"Urlaub\"", at + 1)) ++n;
    return n;
  };
  // The entry of an earlier version, naming the distributable saver itself.
  Build(beDistributableBuild);
  ASSERT_EQ(AllEntries(), "");
  ASSERT_TRUE(platform::InstallScreenSaver("Urlaub", distributable));
  ASSERT_EQ(entries(), 2u);
  const std::string built = ReadText(distributable);
  for (TScreenSaverBuilderEngine engine : {beDistributableBuild, beLocalBuild, beDistributableBuild, beLocalBuild}) {
    errors->Reset();
    Build(engine);
    EXPECT_FALSE(errors->HasCriticalErrors()) << AllEntries();
    EXPECT_EQ(entries(), 1u) << engine;
    EXPECT_EQ(fs::is_symlink(LocalSaver()), engine == beDistributableBuild);
    EXPECT_EQ(ReadText(distributable).size(), built.size()) << "the local build wrote into the distributable saver";
    EXPECT_EQ(ReadText(LocalSaver()).substr(0, kPlayer.size()), kPlayer);
  }
  EXPECT_EQ(ReadText(LocalSaver()), kPlayer);
}

TEST_F(ScreenSaverWizardTest, DistributableWithoutCollectorOrPlayer) {
  AddMedia("a.jpg");
  fs::remove(prog / "Data" / "SlideShowScreenSaver.scr");
  Build(beDistributableBuild);
  EXPECT_EQ(Entries(etCriticalError)[0].substr(0, 4), "108 ");
  EXPECT_TRUE(FilesBelow(out).empty());
  EXPECT_TRUE(WorkingFoldersLeft().empty());
}

// The fixture's build in a process of its own, which kills itself midway.
class KilledBuildProcess : public ScreenSaverWizardTest {
 public:
  using ScreenSaverWizardTest::out;
  void TestBody() override {}
  // Builds a compressed distributable saver and kills the process once Killed says so: the
  // test folder's path goes to Report first. Never returns.
  [[noreturn]] void BuildUntilKilled(int Report, const std::function<bool(TSingleProgress&)>& Killed) {
    AddMedia("a.bin");
    {
      // Large and not compressible: the archive library reports its progress in between.
      std::string bytes(6 << 20, '\0');
      uint32_t x = 2463534242u;
      for (char& c : bytes) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
      }
      WriteText(src / "a.bin", bytes);
    }
    AddMedia("b.bin");
    const std::string path = dir.Path().string();
    (void)!::write(Report, path.c_str(), path.size());
    ::close(Report);
    Ref<IProgress> progress(static_cast<IProgress*>(New<TProgress>()));
    progress->SetOnIntfProgress([&](IProgress2*, ISingleProgress* Level) {
      Ref<ISingleProgressAccess> level = Query<ISingleProgressAccess>(Level);
      if (level && Killed(*level->GetTSingleProgress())) ::kill(::getpid(), SIGKILL);
    });
    wizard = Owned<TScreenSaverWizard>(New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), progress.get(), errors.get()));
    wizard->Properties().Title = "Urlaub";
    wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = out.string();
    wizard->Properties().DistributableScreenSaverProperties()->CompressSaver = true;
    Build(beDistributableBuild);
    ::_exit(3);  // the build ended without being killed
  }
};

// A compressed distributable build killed midway, while the saver's package is appended or while
// its archive is written, leaves its working folder below the managed temp root and unfinished
// files named with its process id beside the saver or the archive. A later start of the program
// removes the folder and those files; the user's files of similar names stay, and so do the files
// of a build that still runs.
TEST(ScreenSaverDistributable, ALaterStartRemovesWhatAKilledBuildLeft) {
  struct Case {
    const char* when;
    std::string unfinished;  // the start of the unfinished files' names
    std::function<bool(TSingleProgress&)> killed;
  };
  const Case cases[] = {
      {"appending the package", "Urlaub.scr.~",
       [](TSingleProgress& Level) { return Level.RawCaption().ends_with("/Fennick/Fonts/b.bin"); }},
      {"writing the archive", "Urlaub.zip.~",
       [](TSingleProgress& Level) { return Level.GetMax() == 100 && Level.GetProgress() >= 30; }},
  };
  const std::string running = std::to_string(::getpid());
  const std::vector<std::string> users = {"Urlaub.zip.backup", "Urlaub.zip.a1b2c3", "Urlaub.scr.~1.tmp",
                                          "Urlaub.zip.~" + running + ".a1b2c3.x9y8z7",
                                          "Urlaub.scr.~" + running + ".a1b2c3"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      KilledBuildProcess build;
      for (const std::string& name : users) WriteText(build.out / name, "the user's");
      build.BuildUntilKilled(report[1], c.killed);
    }
    ::close(report[1]);
    std::string path;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_FALSE(path.empty());
    auto removeFolder = Finally([&] { fs::remove_all(path); });
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const fs::path out = fs::path(path) / "out", tmp = fs::path(path) / "tmp";
    const fs::path root = tmp / ("quillborne-" + std::to_string(::getuid())) / "kv_Managed";
    const std::string prefix = c.unfinished + std::to_string(child) + ".";
    auto unfinished = [&] {
      std::vector<std::string> names;
      for (const std::string& name : FilesBelow(out))
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
      return names;
    };
    ASSERT_FALSE(unfinished().empty()) << ::testing::PrintToString(FilesBelow(out));
    ASSERT_FALSE(FilesBelow(root).empty());
    // The folder holds a copy or a link of every medium.
    bool medium = false;
    for (const std::string& name : FilesBelow(root)) medium = medium || name.ends_with("/Fennick/Fonts/a.bin");
    EXPECT_TRUE(medium) << ::testing::PrintToString(FilesBelow(root));

    {
      // The next start of the program on the same temp folder.
      EnvScope tmpdir{"TMPDIR", tmp.string()};
      Owned<TTempProperties> start = NewOwned<TTempProperties>();
    }
    EXPECT_TRUE(unfinished().empty()) << ::testing::PrintToString(unfinished());
    EXPECT_TRUE(fs::is_empty(root)) << ::testing::PrintToString(FilesBelow(root));
    for (const std::string& name : users) EXPECT_EQ(ReadText(out / name), "the user's") << name;
  }
}

TEST(ScreenSaverDistributable, WithoutCollectorOnlyTheCriticalEntry) {
  TempDir dir;
  EnvScope tmp{"TMPDIR", dir.Path().string()};
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &TempDirUnit};
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(nullptr, nullptr, errors.get()));
  wizard->Properties().Title = "x";
  wizard->Properties().BuilderEngine = beDistributableBuild;
  wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = (dir.Path() / "out").string();
  wizard->BuildScreenSaver();
  ASSERT_EQ(errors->ErrorCount(etCriticalError), 1);
  EXPECT_FALSE(errors->HasWarnings());
  std::string m;
  int32_t code = 0;
  TObject* data = nullptr;
  errors->GetError(0, etCriticalError, m, code, data);
  EXPECT_EQ(m, "Hostanwendung wird nicht unterstützt!");
  EXPECT_TRUE(FilesBelow(dir.Path() / "out").empty()) << ::testing::PrintToString(FilesBelow(dir.Path()));
}

}  // namespace

}  // namespace test_screen_saver_wizard
