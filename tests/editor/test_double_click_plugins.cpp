// The double-click actions: opening the objects' files, the object as desktop wallpaper and the
// objects' files by e-mail, with the opener recorded by its hook, the desktop's commands by the
// wallpaper hook and the mail program replaced by a recording script on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <fstream>

#include "bitmap/JPEGTestUtil.h"
#include "common/TempFolders.h"
#include "controls/PromptService.h"
#include "core/Format.h"
#include "core/PluginInterfaceFactory.h"
#include "core/Plugins.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ClassKeys.h"
#include "editor/DoubleClickPlugins.h"
#include "editor/EditorServiceRegistration.h"
#include "editor/EditorProgramFixture.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowDocumentController.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/ShellOpen.h"
#include "platform/Wallpaper.h"
#include "streams/files/Filenames.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {
namespace {

using controls::TScriptedPromptService;

// An object that has a file name (possibly empty).
class TFileItem : public Implements<TInterfacedObject, IFilename> {
 public:
  // An empty name still leaves the item with the IFilename interface, so "has the interface but no
  // file" and "has no interface" are two separate inputs for the opening and mail tests.
  explicit TFileItem(std::string AName) : Name(std::move(AName)) {}
  std::string GetFilename() override { return Name; }
  void SetFilename(const std::string& Value) override { Name = Value; }
  // Both list getters give null rather than an empty list, so an item offers its one name only
  // through GetFilename and GetRawFilename.
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return Name; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
  std::string Name;
};

// Has an interface, but not IFilename, so asking it for a file name gets nothing. This is the
// object written as "-" in the opening cases.
class TPlainItem : public Implements<TInterfacedObject, IInterfaceIdent> {
 public:
  Guid InterfaceIdent() override { return GUID_NULL; }
};

// A selection over a fixed list, in list order.
class TFakeSelection : public Implements<TInterfacedObject, IItemSelection, ISelectionEnumerable> {
 public:
  int32_t GetSelectedCount() override { return static_cast<int32_t>(Items.size()); }
  // Null starts the walk at index 0; otherwise the item is found by object identity and its
  // successor is returned. With {x, y}, asking after y finds index 1, moves to 2 and gives null,
  // and an item that is not in the list ends the walk too. The search stops at the first match, so
  // an object may be in the list only once; tests that need a file twice add two objects with the
  // same name.
  Ref<IInterface> GetNextSelected(IInterface* Item) override {
    std::size_t i = 0;
    if (Item) {
      while (i < Items.size() && !SameInterfaceObject(Items[i].get(), Item)) ++i;
      ++i;
    }
    return i < Items.size() ? Items[i] : nullptr;
  }
  // Null here and false from IsSelected mean that the selected items can be reached only by
  // walking them, with GetNextSelected or the enumerator.
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return nullptr; }
  bool IsSelected(IInterface*) override { return false; }
  Ref<IInterface> GetFocused() override { return Focused; }
  void SetSelectedItems(IInterfaceList<IInterface>*, TSetSelectedItemsFlags) override {}
  void SetFocused(IInterface* Item) override { Focused = Ref<IInterface>(Item); }
  bool GetHasSelection() override { return !Items.empty(); }
  Ref<IListEnumerator<IInterface>> GetEnumerator() override {
    return Ref<IListEnumerator<IInterface>>(New<TSelectionEnumerator<IInterface>>(static_cast<IItemSelection*>(this)));
  }
  // Wraps the raw pointer in a Ref, which is the first owner of the objects that Plain and File
  // create.
  void Add(IInterface* Item) { Items.emplace_back(Item); }
  IInterface* Intf() { return static_cast<IItemSelection*>(this); }
  std::vector<Ref<IInterface>> Items;
  Ref<IInterface> Focused;
};

class DoubleClickTest : public test::EditorProgramTest {
 protected:
  // The members are already built when this body runs, so the hooks can write to the vectors from
  // the first call on. Both lambdas capture this fixture, which is why the destructor has to take
  // them out.
  DoubleClickTest() {
    platform::SetShellOpenHook([this](const std::string& Target) {
      Opened.push_back(Target);
      return true;
    });
    // Stores arguments and persistence flag in step, so PersistentFlags[i] belongs to Commands[i].
    // Returning true reports success without touching the real desktop.
    platform::SetWallpaperCommandHook([this](const std::vector<std::string>& Argv, bool Persistent) {
      Commands.push_back(Argv);
      PersistentFlags.push_back(Persistent);
      return true;
    });
  }
  // An empty function removes each hook. This body runs before the vectors are destroyed, so there
  // is no moment at which a hook could write to a dead member.
  ~DoubleClickTest() override {
    platform::SetShellOpenHook({});
    platform::SetWallpaperCommandHook({});
  }
  // Gives the texts in the order the prompts were requested. The kind of box is not part of the
  // result, so tests that care about it look at DlgType separately.
  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> r;
    for (const auto& q : Prompts.Requests) r.push_back(q.Text);
    return r;
  }
  // Keeps the order of the arguments, which is also the order of the walk. The result owns the
  // selection: a raw pointer taken from a temporary result is valid only until the end of that
  // statement, which is long enough for the calls below.
  Ref<TFakeSelection> Selection(std::initializer_list<IInterface*> Items) {
    Ref<TFakeSelection> s(New<TFakeSelection>());
    for (IInterface* i : Items) s->Add(i);
    return s;
  }
  // An object without a file name interface.
  static IInterface* Plain() { return static_cast<IInterfaceIdent*>(New<TPlainItem>()); }
  // The new object has no owner yet when it is returned, so hand it straight to a selection.
  static IInterface* File(const std::string& Name) {
    return static_cast<IFilename*>(New<TFileItem>(Name));
  }
  // Writes real JPEG data, because the wallpaper test loads these files as pictures. The stream is
  // a temporary that closes at the end of its statement, so the bytes are written before the path
  // is returned.
  std::string WriteFile(const std::string& Name) {
    const std::string path = Dir.Dir("") + Name;
    const std::vector<uint8_t> bytes = test::FlatJPEG(64, 48, 90);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  test::TempDir Dir{"dblclick"};
  TScriptedPromptService Prompts;
  // Refers to Prompts and therefore has to be declared after it: it is then built later and
  // destroyed earlier than the service it uses.
  controls::TPromptServiceScope PromptScope{Prompts};
  std::vector<std::string> Opened;
  std::vector<std::vector<std::string>> Commands;
  std::vector<bool> PersistentFlags;
};

TEST_F(DoubleClickTest, TheFivePlugInsAreRegisteredInOrderWithTheirCaptions) {
  Owned<TPlugins> found = Plugins()->GetPlugins(TDoubleClickPlugin::StaticClass());
  // The loop below indexes both lists up to 4, so a different count has to stop the test here.
  ASSERT_EQ(found->GetCount(), 5);
  const std::pair<const char*, const char*> expected[] = {
      {"TLaunchApplicationDoubleClickPlugin", "Datei(en) in Anwendung öffnen (wie Doppelklick im Explorer)"},
      {"TPreviewDoubleClickPlugin", "Originalansicht"},
      {"TRenameFileDoubleClickPlugin", "Umbenennen"},
      {"TChangeWallpaperDoubleClickPlugin", "Als Desktop-Hintergrundbild verwenden"},
      {"TSendEMailDoubleClickPlugin", "Als E-Mail verschicken"},
  };
  for (int32_t i = 0; i < 5; ++i) {
    const MetaClass* c = found->GetItem(i)->PluginClass();
    EXPECT_EQ(c->ClassName(), expected[i].first);
    EXPECT_EQ(c->Caption(), expected[i].second);
  }
  // The editor's default double-click action is now there.
  ASSERT_NE(MainProperties()->GetSlideShowObjectDoubleClickHandler(), nullptr);
  // The default is the second registered plug-in, the preview, so it cannot have been chosen
  // simply by taking the first one.
  EXPECT_EQ(MainProperties()->GetSlideShowObjectDoubleClickHandler()->ClassName(), "TPreviewDoubleClickPlugin");
}

// An empty name costs one warning and does not stop the walk: for a.jpg, "", c.jpg both files are
// opened, the last one after the warning. An object without the interface is silent as long as
// another object has one. If none has, there is a single warning for the whole selection, so two
// "-" give one and not two, the same as an empty selection.
TEST_F(DoubleClickTest, OpeningOpensEveryNamedFileAndWarnsForTheOthers) {
  const std::string warning = "Dem Objekt ist keine Datei zugeordnet.";
  struct Case {
    const char* Name;
    std::vector<std::string> Files;  // "-": an object without a file name interface
    std::vector<std::string> Opened;
    int Warnings;
  } cases[] = {
      {"second without name", {"/p/a.jpg", "", "/p/c.jpg"}, {"/p/a.jpg", "/p/c.jpg"}, 1},
      {"no file interface passed over", {"/p/a.jpg", "-"}, {"/p/a.jpg"}, 0},
      {"only objects without interface", {"-", "-"}, {}, 1},
      {"empty selection", {}, {}, 1},
  };
  for (const Case& c : cases) {
    // Both recordings belong to the fixture and would otherwise carry over from the previous case
    // and spoil its counts.
    Opened.clear();
    Prompts.Requests.clear();
    Ref<TFakeSelection> s(New<TFakeSelection>());
    for (const std::string& f : c.Files)
      s->Add(f == "-" ? Plain() : File(f));
    OpenObjectFilesInApplication(s.get());
    EXPECT_EQ(Opened, c.Opened) << c.Name;
    ASSERT_EQ(static_cast<int>(Prompts.Requests.size()), c.Warnings) << c.Name;
    for (const auto& r : Prompts.Requests) {
      EXPECT_EQ(r.Text, warning) << c.Name;
      EXPECT_EQ(r.DlgType, mtWarning) << c.Name;
      EXPECT_EQ(r.Buttons, TMsgDlgButtons({mbOK})) << c.Name;
    }
  }
}

// Only the argument lists are built and compared here; no command is run, not even through the
// hook.
TEST_F(DoubleClickTest, TheDesktopPicksTheWallpaperCommand) {
  // The space becomes %20, and the letter after B is two bytes in UTF-8, C3 and A4, each escaped
  // on its own. The slashes stay as they are.
  const std::string uri = "file:///home/u/A%20B%C3%A4.bmp";
  // A hex escape runs on until a character that is not a hex digit. Here the backslash and the
  // full stop end the two escapes; a letter from a to f in their place would become part of the
  // number.
  const std::string file = "/home/u/A B\xC3\xA4.bmp";
  EXPECT_EQ(platform::FileNameToURI(file), uri);
  struct Case {
    // A colon-separated list in which an unknown name is passed over: "foo:KDE" gives the KDE
    // command and "Budgie:GNOME" the GNOME ones. "ubuntu" alone and the empty string match nothing
    // and give no commands. GNOME needs two commands, one for the dark style, and takes a URI as
    // Cinnamon does; the other desktops get the plain path.
    const char* Desktop;
    std::vector<std::vector<std::string>> Commands;
  } cases[] = {
      {"ubuntu:GNOME",
       {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}}},
      {"Budgie:GNOME",
       {{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
        {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}}},
      {"X-Cinnamon", {{"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri}}},
      {"MATE", {{"gsettings", "set", "org.mate.background", "picture-filename", file}}},
      {"foo:KDE", {{"plasma-apply-wallpaperimage", file}}},
      {"XFCE",
       {{"xfconf-query", "--channel", "xfce4-desktop", "--property", "/backdrop/screen0/monitor0/workspace0/last-image",
         "--create", "--type", "string", "--set", file}}},
      {"LXQt", {{"pcmanfm-qt", "--set-wallpaper", file}}},
      {"", {}},
      {"ubuntu", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::WallpaperCommands(c.Desktop, file), c.Commands) << c.Desktop;
}

TEST_F(DoubleClickTest, APictureBecomesTheWallpaperFileOfScreenSizeEveryTimeUnderTheSameName) {
  // Fixes the desktop for this test, so that each change of wallpaper gives two commands wherever
  // the test is run.
  test::EnvScope desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* first = New<TPictureSlideShowObject>();
  first->SetFilename(WriteFile("first.jpg"));
  auto* second = New<TPictureSlideShowObject>();
  second->SetFilename(WriteFile("second.jpg"));
  show->Objects()->Add(first);
  show->Objects()->Add(second);

  const std::string file = WallpaperFileName();
  Ref<IApplicationInfo> info = GetApplicationInfo();
  EXPECT_EQ(file, GetUserAppDataDir(false) + info->ApplicationCompany() + " " + info->ApplicationTitle() +
                      " Hintergrundbild.bmp");
  Ref<TFakeSelection> s(New<TFakeSelection>());
  // Only the focus is set and the list of selected items stays empty, which shows that the focus
  // alone decides which object is used.
  s->SetFocused(first->AsIInterface());
  SetFocusedObjectAsWallpaper(s.get());
  EXPECT_TRUE(Prompts.Requests.empty());
  // Two commands for one change. The second change further down must bring the count to four, with
  // entries 2 and 3 belonging to it.
  ASSERT_EQ(Commands.size(), 2u);
  const std::string uri = platform::FileNameToURI(file);
  EXPECT_EQ(Commands[0], (std::vector<std::string>{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri}));
  EXPECT_EQ(Commands[1],
            (std::vector<std::string>{"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}));
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  struct stat st{};
  // Shows that the file exists and fetches its size. For a screen of 800 by 600 the pixels alone
  // take 800 * 600 * 4 = 1,920,000 bytes; the check is "at least" because the header comes on top.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // A 32-bit bitmap of the screen's size: header plus four bytes a pixel.
  EXPECT_GE(st.st_size, static_cast<off_t>(screen->size().width()) * screen->size().height() * 4);

  // The second object replaces the same file; the settings' persistence goes to the command.
  TWallpaperProperties once;
  // Differs from the call through the selection above, which takes no settings and makes a
  // persistent change.
  once.PersistentChange = false;
  EXPECT_TRUE(SetObjectAsWallpaper(second, &once));
  ASSERT_EQ(Commands.size(), 4u);
  // The URI is part of the command, so equal commands mean that both pictures went to the same
  // file name.
  EXPECT_EQ(Commands[2], Commands[0]);
  EXPECT_EQ(PersistentFlags, (std::vector<bool>{true, true, false, false}));
}

TEST_F(DoubleClickTest, AnObjectThatIsNotVisibleGivesTheErrorAndWritesNothing) {
  test::EnvScope desktop("XDG_CURRENT_DESKTOP", "GNOME");
  // Another test may have left the file behind, and the last check on it would then fail for the
  // wrong reason. Removing a file that does not exist is not an error.
  std::filesystem::remove(WallpaperFileName());
  Owned<TSlideShowObject> dummy(New<TDummySlideShowObject>());
  Ref<TFakeSelection> s(New<TFakeSelection>());
  s->SetFocused(dummy->AsIInterface());
  SetFocusedObjectAsWallpaper(s.get());
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Fehler beim Erstellen des Hintergrundbildes."}));
  // Unlike [], at throws if there was no prompt, so a missing message gives a test failure and not
  // a read past the end.
  EXPECT_EQ(Prompts.Requests.at(0).DlgType, mtError);
  EXPECT_TRUE(Commands.empty());
  EXPECT_FALSE(std::filesystem::exists(WallpaperFileName()));
  // Without a focused object nothing happens at all.
  Prompts.Requests.clear();
  // This selection has neither items nor a focus, and the missing focus must not count as an
  // error: there is no message either.
  SetFocusedObjectAsWallpaper(Selection({}).get());
  EXPECT_TRUE(Prompts.Requests.empty());
}


// A rename service an extension would register for the main application.
class TRenameService : public Implements<TsvcAbstractModel<IMainApplication>, IsvcRenameFile> {
  QB_CLASS(TRenameService, TsvcAbstractModel<IMainApplication>)
 public:
  void RenameFile() override { ++Calls; }
  int Calls = 0;
};

TEST_F(DoubleClickTest, ThePlugInsActOnTheCurrentMainApplication) {
  // Rename: nothing without a service, the service's operation with one.
  Ref<TRenameService> rename(New<TRenameService>());
  Owned<TRenameFileDoubleClickPlugin> renamer(New<TRenameFileDoubleClickPlugin>());
  // Runs before the service is registered and must do nothing. The count of 1 checked below covers
  // both calls, since a reaction here would make it 2.
  renamer->Execute();
  // Services for the main application are filed under its class key. The same key is needed for
  // removal, where the two arguments come in the opposite order: interface first, then key.
  const std::string key = Query<IClassKey>(GetMainApplication())->ClassKey();
  RegisterSingletonServiceFor(key, IsvcRenameFile::IID, rename->AsIInterface());
  renamer->Execute();
  // Takes the service out again so that later tests in the same program do not find it.
  UnregisterServiceFor(IsvcRenameFile::IID, key);
  EXPECT_EQ(rename->Calls, 1);
  // Opening with the main application's selection, which is empty here: one warning.
  Owned<TLaunchApplicationDoubleClickPlugin>(New<TLaunchApplicationDoubleClickPlugin>())->Execute();
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Dem Objekt ist keine Datei zugeordnet."}));
  // The full view without a focused object and the wallpaper without one do nothing.
  Prompts.Requests.clear();
  Owned<TPreviewDoubleClickPlugin>(New<TPreviewDoubleClickPlugin>())->Execute();
  Owned<TChangeWallpaperDoubleClickPlugin>(New<TChangeWallpaperDoubleClickPlugin>())->Execute();
  EXPECT_TRUE(Prompts.Requests.empty());
  EXPECT_TRUE(Commands.empty());
}

// ---- e-mail

class MailTest : public DoubleClickTest {
 protected:
  // A mail program on PATH that records its arguments (NUL-separated) and ends with ExitCode.
  void InstallMailProgram() {
    // Each argument is written with a NUL after it, so the mail body with its line breaks stays
    // one argument. PATH holds nothing but this directory; the script gets by with /bin/sh under
    // its full path and what the shell has built in. Its exit status is always 0, so a test that
    // needs a failure writes its own script.
    const std::string script = Bin + "xdg-email";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << Record
                          << "'\nexit 0\n";
    ::chmod(script.c_str(), 0755);
  }
  // Splits at the NULs: "--body", NUL, "text", NUL gives two strings and no empty one at the end,
  // while an empty argument is kept as an empty string. Without a record file the result is empty.
  std::vector<std::string> RecordedArguments() const {
    std::ifstream in(Record, std::ios::binary);
    std::vector<std::string> r;
    std::string a;
    while (std::getline(in, a, '\0')) r.push_back(a);
    return r;
  }
  // Has to stay the first of these members, because the three below take their paths from it while
  // they are being initialised.
  test::TempDir BinDir{"mailbin"};
  std::string Bin = BinDir.Dir("");
  std::string Record = BinDir.Dir("") + "record";
  // Replaces PATH instead of extending it, so that a mail program installed on the computer cannot
  // be found and started by a test.
  test::EnvScope Path{"PATH", BinDir.Dir("").c_str()};
};

// Without xdg-email and xdg-open, and with an xdg-email that finds no program (and nothing that opens
// the mail file either): the user is told that nothing was sent and which files to attach.
TEST_F(MailTest, WithoutAMailProgramTheUserLearnsWhichFilesToAttach) {
  const std::string a = WriteFile("a.jpg"), b = WriteFile("b.jpg");
  const std::string expected =
      "Die Dateien wurden nicht per E-Mail versendet: auf diesem Computer ist kein E-Mail-Programm eingerichtet "
      "(\"xdg-email\" konnte die E-Mail keinem Programm übergeben, und keine Anwendung öffnet E-Mail-Dateien). "
      "Hängen Sie diese Dateien selbst an eine E-Mail an:\n" + a + "\n" + b;
  // First round: the directory on PATH is still empty, so there is no program to start.
  SendObjectFilesByEMail(Selection({File(a), File(b)})->Intf());
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{expected}));
  EXPECT_EQ(Prompts.Requests.at(0).DlgType, mtError);

  Prompts.Requests.clear();
  const std::string script = Bin + "xdg-email";
  // Second round: the program exists but ends with a status other than 0, which must lead to the
  // same message as no program at all.
  std::ofstream(script) << "#!/bin/sh\nexit 3\n";
  ::chmod(script.c_str(), 0755);
  // The fixture's hook reports success, which would count as an application having opened the mail
  // file. This one refuses, so the last way out is closed as well.
  platform::SetShellOpenHook([](const std::string&) { return false; });
  SendObjectFilesByEMail(Selection({File(a), File(b)})->Intf());
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{expected}));
}

TEST_F(MailTest, WithoutFileBearingObjectsTheUserIsTold) {
  InstallMailProgram();
  SendObjectFilesByEMail(Selection({File(""), Plain()})->Intf());
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Sie haben keine Objekte ausgewählt, die Dateien enthalten. "
                                                      "Nur Dateien können gesendet werden."}));
  // The script's redirection creates the record as soon as it starts, even without arguments, so a
  // missing file shows that the program was not run.
  EXPECT_FALSE(std::filesystem::exists(Record));
}

TEST_F(MailTest, FilesGoOnceEachWithSubjectAndBodyAndNamesThatDifferOnlyInCaseStayTwo) {
  InstallMailProgram();
  const std::string lower = WriteFile("a.jpg"), upper = WriteFile("A.jpg"), other = WriteFile("b.jpg");
  const std::string link = Dir.Dir("") + "link.jpg";
  // A hard link is a second name for the same file, so link.jpg must be recognised as a.jpg
  // although the paths differ. A.jpg is a file of its own and must stay. Of the five objects three
  // attachments remain: a.jpg, A.jpg and b.jpg, each under the name that came first.
  ASSERT_EQ(::link(lower.c_str(), link.c_str()), 0);
  SendObjectFilesByEMail(Selection({File(lower), File(upper), File(lower), File(link), File(other)})->Intf());
  EXPECT_TRUE(Prompts.Requests.empty()) << (Prompts.Requests.empty() ? "" : Prompts.Requests[0].Text);
  Ref<IApplicationInfo> info = GetApplicationInfo();
  const std::string who = info->ApplicationCompany() + " " + info->ApplicationTitle();
  // The body lists bare file names with CRLF line ends, while the --attach arguments below carry
  // the full paths.
  const std::string body = "Der E-Mail-Anhang enthält folgende Dateien:\r\n\r\na.jpg\r\nA.jpg\r\nb.jpg\r\n\r\n\r\n"
                           "Diese E-Mail wurde gesendet mit " + who + " (" + info->HomePageURL() + ")";
  EXPECT_EQ(RecordedArguments(),
            (std::vector<std::string>{"--utf8", "--subject", "Bilder von " + who + " (" + info->HomePageURL() + ")",
                                      "--body", body, "--attach", lower, "--attach", upper, "--attach", other}));
}

TEST_F(MailTest, AMissingFileStaysInTheListSoTheMailReportsIt) {
  InstallMailProgram();
  // One of the two files exists, yet nothing is sent: a single missing file stops the whole mail
  // instead of leaving with fewer attachments.
  SendObjectFilesByEMail(Selection({File(WriteFile("a.jpg")), File(Dir.Dir("") + "gone.jpg")})->Intf());
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Datei zum Anhängen nicht gefunden."}));
  EXPECT_FALSE(std::filesystem::exists(Record));
}

TEST_F(MailTest, ResultCodesAreShownAsInformationOrError) {
  // Only 0 is shown as information. 26 stands for the codes without a text of their own, whose
  // number is put into the message.
  const std::tuple<int32_t, const char*, TMsgDlgType> cases[] = {
      {0, "Erfolgreich !!! (Aber Absenden nicht garantiert)", mtInformation},
      {1, "Benutzer hat Senden abgebrochen oder MAPI nicht installiert.", mtError},
      {26, "Unbekannter MAPI-Fehler: 26", mtError},
  };
  for (const auto& [code, text, kind] : cases) {
    Prompts.Requests.clear();
    ShowMAPIError(code);
    ASSERT_EQ(Prompts.Requests.size(), 1u) << code;
    EXPECT_EQ(Prompts.Requests[0].Text, text) << code;
    EXPECT_EQ(Prompts.Requests[0].DlgType, kind) << code;
  }
}

}  // namespace
}  // namespace qb
