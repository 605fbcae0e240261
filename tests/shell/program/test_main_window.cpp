// The screen-saver main window headless: caption and size, which pages it offers when, the
// question whether a loaded show's name becomes the title, what closing saves and the next
// window reads back, and the organise popup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

#include "ProgramFixture.h"
#include "app/ScreenSaverMainForm.h"
#include "common/LiveWidgets.h"
#include "common/TempFolders.h"
#include "controls/LinkLabel.h"
#include "controls/OutlookAppFrame.h"
#include "controls/PaintBox32Button.h"
#include "core/Format.h"
#include "core/ScopeGuard.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/ScreenSaverHost.h"
#include "platform/ShellOpen.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/KelvWebBrowser.h"
#include "shell/OutlookAppMainForm.h"
#include "shell/RecentFiles.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/FileFailureReason.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {
namespace {

namespace fs = std::filesystem;

Ref<ISlideShowDocument> Document() { return Query<ISlideShowDocument>(GetMainApplication()->GetDocument()); }

TSlideShow* Show() {
  Ref<ITree> tree = Query<ITree>(Document()->GetSlideShow());
  return dynamic_cast<TSlideShow*>(tree->Self());
}

void AddObject(TSlideShow* Show) { Show->Objects()->Add(New<TDummySlideShowObject>()); }

std::string ReadFile(const fs::path& File) {
  std::ifstream in(File);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MainWindow : public test::ProgramTest {
 protected:
  void SetUp() override {
    FStartHook = platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
  }
  void TearDown() override { platform::SetStartProgramHook(FStartHook); }

  // A saved show with one object under Name.
  std::string SavedShow(const std::string& Name) {
    Owned<TSlideShow> show(New<TSlideShow>());
    AddObject(show.get());
    const std::string file = Environment().Dir("shows") + Name + ".kfd";
    fs::create_directories(Environment().Dir("shows"));
    EXPECT_TRUE(show->SaveToFile(file));
    return file;
  }

  size_t Questions(const std::string& Text) const {
    size_t n = 0;
    for (const auto& r : Prompts.Requests) n += r.Kind == "message" && r.Text == Text;
    return n;
  }

 private:
  platform::TStartProgramHook FStartHook;
};

TEST_F(MainWindow, CaptionSizeAndPagesFollowTheShowAndTheTitle) {
  TScreenSaverMainForm window;
  EXPECT_EQ(window.windowTitle().toStdString(), "Kelvaron Quillborne 4");
  EXPECT_EQ(window.minimumSize(), QSize(820, 694));
  struct Step {
    const char* What;
    bool Settings, Destination, Build;
  };
  auto expect = [&](const Step& s) {
    window.UpdatePages();
    EXPECT_TRUE(window.IsPageEnabled(ComposePageClass)) << s.What;  // always: the show is composed there
    EXPECT_EQ(window.IsPageEnabled(SettingsPageClass), s.Settings) << s.What;
    EXPECT_EQ(window.IsPageEnabled(DestinationPageClass), s.Destination) << s.What;
    EXPECT_EQ(window.IsPageEnabled(BuildPageClass), s.Build) << s.What;
  };
  expect({"empty show", false, false, false});
  window.ScreenSaverWizard().Properties().Title = "Urlaub";
  expect({"empty show with a title", false, false, false});
  window.ScreenSaverWizard().Properties().Title.clear();
  AddObject(Show());
  expect({"an object, no title", true, false, false});
  window.ScreenSaverWizard().Properties().Title = "Urlaub";
  expect({"an object and a title", true, true, true});
}

TEST_F(MainWindow, DeveloperToolsOnlyWithEditingOne) {
  struct Case {
    const char* What;
    int Editing;  // -1: no value
    bool Visible;
  };
  for (const Case& c : {Case{"absent", -1, false}, Case{"0", 0, false}, Case{"1", 1, true}}) {
    {
      platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
      ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
      if (c.Editing < 0)
        registry.DeleteValue("Editing");
      else
        registry.WriteInteger("Editing", c.Editing);
    }
    TScreenSaverMainForm window;
    EXPECT_EQ(!window.DevToolsButton()->isHidden(), c.Visible) << c.What;
  }
  platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
  ASSERT_TRUE(registry.OpenKey(RegistryRootKey, true));
  registry.DeleteValue("Editing");
}

// The update service's news: the hidden update button appears and a balloon points at its centre.
TEST_F(MainWindow, ANewerVersionShowsTheUpdateButtonAndABalloonPointingAtIt) {
  TScreenSaverMainForm window;
  window.show();
  EXPECT_TRUE(window.UpdateButton()->isHidden());
  EXPECT_FALSE(window.UpdateInfoTimer()->isActive());
  window.ShowUpdateInfo();
  EXPECT_FALSE(window.UpdateButton()->isHidden());
  QWidget* balloon = nullptr;
  for (const QPointer<QWidget>& w : test::LiveTopLevelWidgets())
    if (w && w->objectName() == "BalloonHint" && w->isVisible()) balloon = w;
  ASSERT_NE(balloon, nullptr);
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  ASSERT_TRUE(info);
  EXPECT_EQ(balloon->findChild<QLabel*>("Title")->text().toStdString(), "Update-Info");
  EXPECT_EQ(balloon->findChild<QLabel*>("Text")->text().toStdString(),
            "\r\nEs ist eine neuere Version von \"" + info->ApplicationTitle() + "\" vorhanden.");
  EXPECT_NE(balloon->findChild<QToolButton*>("CloseButton"), nullptr);
  // Left of the point and below it: the balloon's top right corner is the button's centre.
  const QPoint centre = window.GetUpdateButtonRect().center();
  EXPECT_EQ(balloon->x() + balloon->width(), centre.x());
  EXPECT_EQ(balloon->y(), centre.y());
  EXPECT_EQ(window.GetUpdateButtonRect().size(), window.UpdateButton()->size());
  balloon->close();
}

// Closing with unsaved changes runs the document's save question first: Cancel keeps the window
// and the changes, No closes and leaves the file, Yes saves and closes; a save that does not
// happen (the save dialog of a show never saved, cancelled) keeps the window open.
TEST_F(MainWindow, ClosingWithUnsavedChangesAsksFirst) {
  const std::string file = SavedShow("Strand");
  const struct {
    const char* What;
    bool Named;
    TModalResult Answer;
    bool Closes;
    bool Saved;
  } cases[] = {
      {"Cancel", true, mrCancel, false, false},
      {"No", true, mrNo, true, false},
      {"Yes", true, mrYes, true, true},
      {"Yes, the save dialog cancelled", false, mrYes, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string before = ReadFile(file);
    TScreenSaverMainForm window;
    window.ScreenSaverWizard().Properties().Title = "Strand";
    window.show();
    Ref<IsvcSlideShowDocumentFileOperations> ops = FindService<IsvcSlideShowDocumentFileOperations>(Document().get());
    ASSERT_TRUE(ops);
    if (c.Named) {
      ASSERT_TRUE(ops->DocumentOpen(file, true));
    }
    EXPECT_TRUE(window.close()) << "nothing changed yet";
    window.show();
    auto* added = New<TDummySlideShowObject>();
    Show()->Objects()->Add(added);
    Show()->Updates().Add(nullptr, added, utInserted, UpdateItemMoreSet(uimFullUpdate));
    Show()->SlideShowModified();
    ASSERT_TRUE(Query<IDocumentModifyObserver>(Document())->IsModified());
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {c.Answer};
    Prompts.FileAnswers = {std::nullopt};
    EXPECT_EQ(window.close(), c.Closes);
    EXPECT_EQ(window.isVisible(), !c.Closes);
    ASSERT_FALSE(Prompts.Requests.empty());
    EXPECT_EQ(Prompts.Requests[0].Text, std::string("Möchten Sie die Änderungen in \"") +
                                            (c.Named ? "Strand.kfd" : "Neue Fennick.kfd") + "\" abspeichern?");
    EXPECT_EQ(Prompts.Requests[0].Buttons.Bits(), TMsgDlgButtons({mbYes, mbNo, mbCancel}).Bits());
    EXPECT_EQ(ReadFile(file) != before, c.Saved);
    if (!c.Closes) {
      EXPECT_TRUE(Query<IDocumentModifyObserver>(Document())->IsModified()) << "the changes are kept";
      Prompts.MessageAnswers = {mrNo};
      EXPECT_TRUE(window.close());
    }
    // The next window starts from a new show.
    ops->DocumentNew(true);
  }
}

// Every way of saving a show never saved proposes what Save As proposes (the show's own name in
// the folder the show dialogs used last): the toolbar's Save As and Save, the question when the
// window closes, and Install on the build page, which must save the show first.
TEST_F(MainWindow, EveryWayOfSavingANewShowProposesWhatSaveAsProposes) {
  TScreenSaverMainForm window;
  window.ScreenSaverWizard().Properties().Title = "Strand";
  window.ScreenSaverWizard().Properties().BuilderEngine = beLocalBuild;
  window.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  window.SwitchPage(ComposePageClass);
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  auto* compose = dynamic_cast<TfraScreenSaverCreateSlideShow*>(window.Frame());
  ASSERT_NE(compose, nullptr);
  Ref<IsvcSlideShowDocumentFileOperations> ops = FindService<IsvcSlideShowDocumentFileOperations>(Document().get());
  ASSERT_TRUE(ops);
  // A show saved in "shows" leaves the show dialogs there.
  const std::string folder = Environment().Dir("shows");
  fs::create_directories(folder);
  AddObject(Show());
  Prompts.FileAnswers = {std::vector<std::string>{folder + "Erste.kfd"}};
  ASSERT_TRUE(ops->DocumentSaveAs({}, false));

  const std::vector<std::pair<std::string, std::function<void()>>> ways = {
      {"Save As", [&] { compose->SaveSlideShowAsAction()->trigger(); }},
      {"Save", [&] { compose->SaveSlideShowAction()->trigger(); }},
      {"the close question", [&] { EXPECT_FALSE(window.close()); }},
      {"Install",
       [&] {
         auto page = std::make_unique<TfraBuild>();
         page->SetScreenSaverWizard(&window.ScreenSaverWizard());
         page->UpdateFrame();
         page->Inner()->btn_CreateLocal->click();
       }},
  };
  std::optional<controls::TFileDialogOptions> proposed;
  for (const auto& [what, save] : ways) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(ops->DocumentNew(true));
    auto* added = New<TDummySlideShowObject>();
    Show()->Objects()->Add(added);
    Show()->Updates().Add(nullptr, added, utInserted, UpdateItemMoreSet(uimFullUpdate));
    Show()->SlideShowModified();
    ASSERT_TRUE(Query<IDocumentModifyObserver>(Document())->IsModified());
    ASSERT_EQ(window.ScreenSaverWizard().RenderData(), Query<ITree>(Document()->GetSlideShow()).get());
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    ASSERT_TRUE(compose->SaveSlideShowAsAction()->isEnabled() && compose->SaveSlideShowAction()->isEnabled());
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrYes};      // save first: yes
    Prompts.FileAnswers = {std::nullopt};  // and then the dialog is cancelled
    save();
    const auto dialog =
        std::find_if(Prompts.Requests.begin(), Prompts.Requests.end(), [](const auto& r) { return r.Kind == "save"; });
    ASSERT_NE(dialog, Prompts.Requests.end());
    const controls::TFileDialogOptions& o = dialog->FileOptions;
    EXPECT_EQ(o.FileName, "Neue Fennick.kfd");
    EXPECT_EQ(o.InitialDir, folder);
    if (!proposed) proposed = o;
    EXPECT_EQ(o.Title, proposed->Title);
    EXPECT_EQ(o.Filter, proposed->Filter);
    EXPECT_EQ(o.DefaultExt, proposed->DefaultExt);
    EXPECT_EQ(o.OverwritePrompt, proposed->OverwritePrompt);
    EXPECT_TRUE(Query<IDocumentModifyObserver>(Document())->IsModified()) << "nothing was saved";
  }

  // Install with a file chosen saves the show there, under the dialog's memory, and builds.
  ASSERT_TRUE(ops->DocumentNew(true));
  AddObject(Show());
  Show()->SlideShowModified();
  Prompts.Requests.clear();
  Prompts.MessageAnswers = {mrYes, mrOk};
  Prompts.FileAnswers = {std::vector<std::string>{folder + "Zweite.kfd"}};
  auto page = std::make_unique<TfraBuild>();
  page->SetScreenSaverWizard(&window.ScreenSaverWizard());
  page->UpdateFrame();
  // The summary after the build is a modal dialog of its own: closed as soon as it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QDialog")) static_cast<QDialog*>(w)->reject();
  });
  closer.start(20);
  page->Inner()->btn_CreateLocal->click();
  closer.stop();
  EXPECT_TRUE(fs::exists(folder + "Zweite.kfd"));
  EXPECT_FALSE(Query<IDocumentModifyObserver>(Document())->IsModified());
  EXPECT_EQ(Show()->GetFilename(), folder + "Zweite.kfd");
  ASSERT_TRUE(ops->DocumentNew(true));
}

TEST_F(MainWindow, ClosingSavesWhatTheNextWindowReadsBackWithoutTitle) {
  {
    TScreenSaverMainForm window;
    window.show();
    TScreenSaverWizardProperties& p = window.ScreenSaverWizard().Properties();
    p.Title = "Urlaub";
    p.BuilderEngine = beDistributableBuild;
    p.DefaultScreenSaverProperties()->PictureDuration = 2500;
    p.DistributableScreenSaverProperties()->ScreenSaverDir = "/tmp/ziel";
    GetMRUManager()->GetMRUList("Quillborne")->AddFilename("/a b/x.kfd");
    // A disabled window (a build runs) refuses to close and saves nothing.
    window.setEnabled(false);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    window.setEnabled(true);
    EXPECT_TRUE(window.close());
  }
  // What was stored replaces what is in memory, as at the next start.
  TProgramProperties* properties = GetProgramProperties();
  properties->GetProperties<TScreenSaverWizardProperties>()->DefaultValues();
  ASSERT_TRUE(properties->LoadFromRegistry(ProgramPropertiesKey, 0x501, 0x502, platform::HKEY_CURRENT_USER));
  TScreenSaverMainForm next;
  const TScreenSaverWizardProperties& p = next.ScreenSaverWizard().Properties();
  EXPECT_EQ(p.Title, "");
  EXPECT_EQ(p.BuilderEngine, beDistributableBuild);
  EXPECT_EQ(p.DefaultScreenSaverProperties()->PictureDuration, 2500);
  EXPECT_EQ(p.DistributableScreenSaverProperties()->ScreenSaverDir, "/tmp/ziel");
  EXPECT_EQ(GetMRUManager()->GetMRUList("Quillborne")->GetFileNamesAsText(), "/a b/x.kfd\n");
}

// Settings that cannot be stored (the settings folder below a file, as with XDG_CONFIG_HOME naming
// a file) were dropped without a word: closing the window says so once a run, naming the folder
// with the system's reason; a second window closing in the same run says nothing more.
TEST_F(MainWindow, SettingsThatCannotBeStoredAreNamedOnceWhenTheWindowCloses) {
  const std::string file = Environment().Dir("") + "a-file";
  std::ofstream(file) << "x";
  test::EnvScope hkcu("QB_REGISTRY_HKCU", file + "/quillborne/registry/HKCU");
  platform::ForgetSettingsWriteFailure();
  const auto warnings = [&] {
    std::vector<std::string> texts;
    for (const auto& r : Prompts.Requests)
      if (r.Kind == "message" && r.DlgType == mtWarning) texts.push_back(r.Text);
    return texts;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Prompts.Requests.clear();
    TScreenSaverMainForm window;
    window.show();
    GetMRUManager()->GetMRUList("Quillborne")->AddFilename("/a b/x.kfd");
    EXPECT_TRUE(window.close());
    if (run == 0) {
      EXPECT_EQ(warnings(), std::vector<std::string>{
                                Format(LoadResString(SMainSettingsNotSaved), file + "/quillborne/registry/HKCU") + " " +
                                LoadResString(SMainSettingsPathHasFile)});
    } else {
      EXPECT_EQ(warnings(), std::vector<std::string>{});
    }
  }
  platform::ForgetSettingsWriteFailure();
}

// The answer is the show's, as its title is: neither "No" nor "Yes" is asked again when the show
// is opened again, in the same window or after a restart.
TEST_F(MainWindow, ALoadedNamedShowAsksOnceWhetherItsNameBecomesTheTitle) {
  const std::string question = LoadResString(SAskTitleFromFile);
  const std::string sommer = SavedShow("Sommer"), herbst = SavedShow("Herbst");
  Ref<IInterface> loaded;
  {
    TScreenSaverMainForm window;
    // No: the title stays empty, and neither the same instance announced again nor the file
    // opened again asks again.
    Prompts.MessageAnswers = {mrNo};
    Document()->DocumentOpen(sommer, loaded);
    EXPECT_EQ(Questions(question), 1u);
    EXPECT_EQ(window.ScreenSaverWizard().Properties().Title, "");
    Document()->SetSlideShow(Document()->GetSlideShow().get());
    Document()->DocumentOpen(sommer, loaded);
    EXPECT_EQ(Questions(question), 1u);
    EXPECT_EQ(window.ScreenSaverWizard().Properties().Title, "");
    // Yes for another show: its name is the title, and the build pages open.
    Prompts.MessageAnswers = {mrYes};
    Document()->DocumentOpen(herbst, loaded);
    EXPECT_EQ(Questions(question), 2u);
    EXPECT_EQ(window.ScreenSaverWizard().Properties().Title, "Herbst");
    EXPECT_TRUE(window.IsPageEnabled(BuildPageClass));
    Document()->DocumentOpen(herbst, loaded);
    EXPECT_EQ(Questions(question), 2u);
  }
  // After a restart (a new window starts without a title): each show comes back as answered.
  for (const auto& [file, title] : {std::pair{sommer, ""}, std::pair{herbst, "Herbst"}}) {
    Document()->DocumentNew();
    TScreenSaverMainForm window;
    Document()->DocumentOpen(file, loaded);
    EXPECT_EQ(Questions(question), 2u) << file;
    EXPECT_EQ(window.ScreenSaverWizard().Properties().Title, title) << file;
  }
}

// A show's name proposes only what a title may hold: 'my "show" ?.kfd' offers "my 'show'", which
// the build pages take; a title an earlier version kept as the show's name was comes back as its
// name is proposed now, without a question.
TEST_F(MainWindow, AShowsNameProposesOnlyWhatATitleMayHold) {
  const std::string question = LoadResString(SAskTitleFromFile);
  const std::string odd = SavedShow("my \"show\" ?"), older = SavedShow("older");
  Ref<IInterface> loaded;
  TScreenSaverMainForm window;
  const TScreenSaverWizardProperties& p = window.ScreenSaverWizard().Properties();
  EXPECT_EQ(ShowTitleProposal(odd), "my 'show'");
  Prompts.MessageAnswers = {mrYes};
  Document()->DocumentOpen(odd, loaded);
  EXPECT_EQ(Questions(question), 1u);
  EXPECT_EQ(p.Title, "my 'show'");
  EXPECT_TRUE(window.IsPageEnabled(BuildPageClass));
  std::string kept;
  ASSERT_TRUE(ReadShowScreenSaverTitle(platform::LocalFullName(odd), kept));
  EXPECT_EQ(kept, "my 'show'");

  ASSERT_TRUE(WriteShowScreenSaverTitle(platform::LocalFullName(older), "older: \"show\" ?"));
  Document()->DocumentOpen(older, loaded);
  EXPECT_EQ(Questions(question), 1u);
  EXPECT_EQ(p.Title, "older 'show'");
  EXPECT_TRUE(window.IsPageEnabled(BuildPageClass));
}

// A proposed title that leaves characters of the name out says which, on the settings page, as
// typing does: the show's name taken as its title, and a title an earlier version kept as the
// name was; a name proposed whole, or a title the user typed, says nothing.
TEST_F(MainWindow, AProposedTitleSaysWhatItLeftOut) {
  const std::string odd = SavedShow("Meer: \"Sommer\" ?"), plain = SavedShow("Herbst"), older = SavedShow("older");
  ASSERT_TRUE(WriteShowScreenSaverTitle(platform::LocalFullName(older), "older|show*"));
  Ref<IInterface> loaded;
  TScreenSaverMainForm window;
  window.show();
  const struct {
    std::string File;
    const char* Title;
    const char* LeftOut;  // null: no note
  } cases[] = {
      {odd, "Meer 'Sommer'", "':', '\"', '?'"},
      {plain, "Herbst", nullptr},
      {older, "older show", "'|', '*'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    Prompts.MessageAnswers = {mrYes};
    Document()->DocumentOpen(c.File, loaded);
    EXPECT_EQ(window.ScreenSaverWizard().Properties().Title, c.Title);
    // The pages the window posted (the first page once it shows) come first.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    window.SwitchPage(SettingsPageClass);
    auto* settings = dynamic_cast<TfraDefaultSettings*>(window.Frame());
    ASSERT_NE(settings, nullptr);
    QLabel* note = settings->Inner()->lbl_TitleCharsLeftOut;
    EXPECT_EQ(settings->Inner()->edt_Title->text().toStdString(), c.Title);
    EXPECT_EQ(note->isHidden(), c.LeftOut == nullptr);
    if (c.LeftOut) {
      EXPECT_EQ(note->text().toStdString(), ResFmt(SSSSettingsTitleCharsLeftOut, std::string(c.LeftOut)));
      // Typed on, the title is the user's: the note goes (typing leaves nothing out here), and the
      // next time the page shows the title it is not said again.
      QTest::keyClicks(settings->Inner()->edt_Title, QStringLiteral("!"));
      EXPECT_EQ(window.ScreenSaverWizard().Properties().Title, std::string(c.Title) + "!");
      EXPECT_TRUE(note->isHidden());
      window.SwitchPage(ComposePageClass);
      window.SwitchPage(SettingsPageClass);
      settings = dynamic_cast<TfraDefaultSettings*>(window.Frame());
      ASSERT_NE(settings, nullptr);
      EXPECT_TRUE(settings->Inner()->lbl_TitleCharsLeftOut->isHidden());
    }
    window.SwitchPage(ComposePageClass);
  }
}

// A new show, at the start or after another, begins without a title and with the display time
// of the stored default settings, unchanged; the display time chosen for a show is its standard
// duration and marks it changed.
TEST_F(MainWindow, ANewShowHasNoTitleAndTheStoredDisplayTime) {
  int32_t& stored =
      GetProgramProperties()->GetProperties<TScreenSaverWizardProperties>()->DefaultScreenSaverProperties()->PictureDuration;
  const int32_t before = stored;
  auto restore = Finally([&] { stored = before; });
  stored = 2500;
  TScreenSaverMainForm window;
  TScreenSaverWizard& wizard = window.ScreenSaverWizard();
  TScreenSaverProperties& d = *wizard.Properties().DefaultScreenSaverProperties();
  Ref<IsvcSlideShowDocumentFileOperations> ops = FindService<IsvcSlideShowDocumentFileOperations>(Document().get());
  ASSERT_TRUE(ops);
  for (const char* when : {"at the start", "after another show"}) {
    SCOPED_TRACE(when);
    EXPECT_EQ(wizard.Properties().Title, "");
    EXPECT_EQ(Show()->GetStandardDuration(), 2500);
    EXPECT_EQ(d.PictureDuration, 2500);
    EXPECT_FALSE(Query<IDocumentModifyObserver>(Document())->IsModified());
    AddObject(Show());
    wizard.Properties().Title = "Alpha";
    wizard.SetPictureDuration(2000);
    EXPECT_EQ(Show()->GetStandardDuration(), 2000);
    EXPECT_TRUE(Query<IDocumentModifyObserver>(Document())->IsModified());
    window.UpdatePages();
    EXPECT_TRUE(window.IsPageEnabled(BuildPageClass));
    ASSERT_TRUE(ops->DocumentNew(true));
    EXPECT_FALSE(window.IsPageEnabled(DestinationPageClass));
  }
}

TEST_F(MainWindow, OrganiseListsSaversOfSubfoldersAndDeletesFileKeyAndEntry) {
  const fs::path savers = GetScreenSaversFolder();
  fs::remove_all(savers);
  TScreenSaverMainForm window;
  window.RebuildMaintenanceMenu();
  ASSERT_EQ(window.MaintenanceMenu()->actions().size(), 1);
  EXPECT_EQ(window.MaintenanceMenu()->actions()[0]->text().toStdString(), LoadResString(SOrganiseNone));
  EXPECT_FALSE(window.MaintenanceMenu()->actions()[0]->isEnabled());

  fs::create_directories(savers / "Reisen");
  for (const char* f : {"Nacht.scr", "Reisen/Meer.scr", "Notizen.txt"}) std::ofstream(savers / f) << "saver";
  const std::string meer = (savers / "Reisen/Meer.scr").string();
  Owned<TScreenSaverProperties> settings(New<TScreenSaverProperties>());
  ASSERT_TRUE(WriteScreenSaverSettings("Meer", *settings));
  ASSERT_TRUE(platform::InstallScreenSaver("Meer", meer));
  const fs::path xscreensaver = fs::path(platform::ScreenSaverHostFiles().SettingsFile);
  ASSERT_NE(ReadFile(xscreensaver).find(meer), std::string::npos);

  // A distributable saver set up here is a link to it: listed, and so is a link whose saver is
  // gone; deleting it removes the link, never the saver it points to.
  const fs::path elsewhere = fs::path(GetScreenSaversFolder()).parent_path().parent_path() / "Verteilt";
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "Weit.scr") << "distributable";
  fs::create_symlink(elsewhere / "Weit.scr", savers / "Weit.scr");
  fs::create_symlink(elsewhere / "Fort.scr", savers / "Fort.scr");
  window.RebuildMaintenanceMenu();
  EXPECT_EQ(window.MaintainanceList(),
            (std::vector<std::string>{(savers / "Fort.scr").string(), (savers / "Nacht.scr").string(), meer,
                                      (savers / "Weit.scr").string()}));
  for (const char* name : {"Weit.scr", "Fort.scr"}) {
    EXPECT_EQ(DeleteInstalledScreenSaver((savers / name).string()), "") << name;
    EXPECT_FALSE(fs::is_symlink(savers / name)) << name;
  }
  EXPECT_EQ(ReadFile(elsewhere / "Weit.scr"), "distributable");

  window.RebuildMaintenanceMenu();
  EXPECT_EQ(window.MaintainanceList(), (std::vector<std::string>{(savers / "Nacht.scr").string(), meer}));
  ASSERT_EQ(window.MaintenanceMenu()->actions().size(), 2);
  EXPECT_EQ(window.MaintenanceMenu()->actions()[1]->text().toStdString(), "Meer");

  // No keeps everything; Yes deletes the file, its settings and its xscreensaver entry. The saver
  // was xscreensaver's choice: the question says what becomes of it, and xscreensaver is left
  // with none chosen, blanking the screen, not with another program in its place.
  Prompts.MessageAnswers = {mrNo};
  window.MaintenanceAction(1, 1);
  EXPECT_TRUE(fs::exists(meer));
  Prompts.MessageAnswers = {mrYes};
  window.MaintenanceAction(1, 1);
  EXPECT_EQ(Prompts.Requests.back().Text, Format(LoadResString(SOrganiseAskDelete), std::string("Meer")) + "\r\n\r\n" +
                                              LoadResString(SOrganiseDeleteChosen));
  EXPECT_FALSE(fs::exists(meer));
  EXPECT_FALSE(ReadScreenSaverSettings("Meer", *settings));
  const std::string after = ReadFile(xscreensaver);
  EXPECT_EQ(after.find(meer), std::string::npos);
  EXPECT_NE(after.find("mode:\t\tblank\nselected:\t-1\n"), std::string::npos) << after;
  EXPECT_EQ(Prompts.Requests.back().Kind, "message");
  EXPECT_EQ(Prompts.Requests.back().DlgType, mtConfirmation);  // no error message followed
  EXPECT_TRUE(fs::exists(savers / "Nacht.scr"));
}

// The index that "selected:" of xscreensaver's settings names, and the index of the entry that
// runs Program in its "programs:" list (-1 when missing).
std::pair<int, int> XscreensaverChoice(const std::string& Text, const std::string& Program) {
  int selected = -1, entry = -1;
  std::istringstream lines(Text);
  std::string line, programs;
  bool inPrograms = false;
  while (std::getline(lines, line)) {
    if (line.rfind("selected:", 0) == 0) selected = std::stoi(line.substr(9));
    if (line.rfind("programs:", 0) == 0) {
      inPrograms = true;
      line = line.substr(9);
    }
    if (!inPrograms) continue;
    const bool continued = !line.empty() && line.back() == '\\';
    programs += (continued ? line.substr(0, line.size() - 1) : line) + "\n";
    inPrograms = continued;
  }
  const std::vector<std::string> entries = platform::ParseProgramEntries(programs);
  for (size_t i = 0; i < entries.size(); ++i)
    if (platform::EntryProgram(entries[i]) == Program) entry = static_cast<int>(i);
  return {selected, entry};
}

// The organise button opens its popup; "Activate" makes the saver xscreensaver's one saver
// (its entry selected, mode "one"), also after another was chosen, and says so when the
// settings file cannot be written.
TEST_F(MainWindow, TheOrganiseButtonOpensThePopupAndActivateMakesTheSaverXscreensaversChoice) {
  const fs::path savers = GetScreenSaversFolder();
  fs::remove_all(savers);
  fs::create_directories(savers);
  const std::string nacht = (savers / "Nacht.scr").string(), meer = (savers / "Meer.scr").string();
  for (const std::string& f : {nacht, meer}) std::ofstream(f) << "saver";
  const fs::path xscreensaver = fs::path(platform::ScreenSaverHostFiles().SettingsFile);
  fs::remove(xscreensaver);
  TScreenSaverMainForm window;
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::mouseClick(window.OrganiseButton(), Qt::LeftButton);
  ASSERT_TRUE(window.MaintenanceMenu()->isVisible());
  ASSERT_EQ(window.MaintenanceMenu()->actions().size(), 2);
  QMenu* meerMenu = window.MaintenanceMenu()->actions()[0]->menu();
  ASSERT_NE(meerMenu, nullptr);
  EXPECT_EQ(window.MaintenanceMenu()->actions()[0]->text().toStdString(), "Meer");
  ASSERT_EQ(meerMenu->actions().size(), 2);
  EXPECT_EQ(meerMenu->actions()[0]->text().toStdString(), LoadResString(SOrganiseActivate));
  window.MaintenanceMenu()->hide();

  // No changes nothing; Yes selects the saver.
  Prompts.MessageAnswers = {mrNo};
  meerMenu->actions()[0]->trigger();
  EXPECT_FALSE(fs::exists(xscreensaver));
  Prompts.MessageAnswers = {mrYes};
  meerMenu->actions()[0]->trigger();
  EXPECT_EQ(Prompts.Requests.back().Text, Format(LoadResString(SOrganiseAskActivate), std::string("Meer")));
  std::string text = ReadFile(xscreensaver);
  EXPECT_NE(text.find("\nmode:\t\tone\n"), std::string::npos) << text;
  auto [selected, entry] = XscreensaverChoice(text, meer);
  EXPECT_GE(entry, 0);
  EXPECT_EQ(selected, entry);
  // Another saver chosen, then this one again: the choice follows.
  window.RebuildMaintenanceMenu();
  Prompts.MessageAnswers = {mrYes};
  window.MaintenanceAction(1, 2);
  std::tie(selected, entry) = XscreensaverChoice(ReadFile(xscreensaver), nacht);
  EXPECT_EQ(selected, entry);
  Prompts.MessageAnswers = {mrYes};
  window.MaintenanceAction(0, 2);
  std::tie(selected, entry) = XscreensaverChoice(ReadFile(xscreensaver), meer);
  EXPECT_EQ(selected, entry);
  EXPECT_EQ(Prompts.Requests.back().DlgType, mtConfirmation);  // no error message followed

  // A settings file that cannot be read or replaced (a folder, or a FIFO that would wait for a
  // writer): the message names the saver, the settings file and why.
  const struct {
    const char* Kind;
    std::function<void()> Make;
    std::string Reason;
  } unusable[] = {
      {"folder", [&] { fs::create_directories(xscreensaver / "blocked"); }, "Das ist ein Ordner."},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(xscreensaver.c_str(), 0600), 0); },
       "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät."},
  };
  for (const auto& c : unusable) {
    SCOPED_TRACE(c.Kind);
    fs::remove_all(xscreensaver);
    c.Make();
    Prompts.MessageAnswers = {mrYes, mrOk};
    window.MaintenanceAction(0, 2);
    EXPECT_EQ(Prompts.Requests.back().DlgType, mtError);
    EXPECT_EQ(Prompts.Requests.back().Text, Format(LoadResString(SSSCannotEnterSaver), meer) +
                                                "\nDie Einstellungen von xscreensaver in \"" + xscreensaver.string() +
                                                "\" können nicht gelesen oder ersetzt werden. " + c.Reason);
  }
  fs::remove_all(xscreensaver);
}

// "Community" opens the community's address; without a program to open it (no xdg-open) a
// message says so instead of nothing happening.
TEST_F(MainWindow, CommunityOpensTheAddressOrSaysThatNothingCanOpenIt) {
  Ref<IApplicationWebLinks> links = Query<IApplicationWebLinks>(TryGetApplicationInfo());
  ASSERT_TRUE(links);
  const std::string address = links->CommunityURL();
  std::vector<std::string> opened;
  bool opens = true;
  platform::TShellOpenHook previous = platform::SetShellOpenHook([&](const std::string& Target) {
    opened.push_back(Target);
    return opens;
  });
  TScreenSaverMainForm window;
  const size_t before = Prompts.Requests.size();
  window.OpenCommunity();
  EXPECT_EQ(opened, std::vector<std::string>{address});
  EXPECT_EQ(Prompts.Requests.size(), before);
  opens = false;
  Prompts.MessageAnswers = {mrOk};
  window.OpenCommunity();
  ASSERT_EQ(Prompts.Requests.size(), before + 1);
  EXPECT_EQ(Prompts.Requests.back().DlgType, mtError);
  EXPECT_EQ(Prompts.Requests.back().Text, Format(LoadResString(controls::SMainCannotOpenAddress), address));
  EXPECT_NE(Prompts.Requests.back().Text.find("xdg-open"), std::string::npos);
  platform::SetShellOpenHook(previous);
}

// The help panel: shown with the page of a help address at the stored width and state, hidden
// with a page without; the user's moves, closing and opening are stored, and closing keeps the
// width the panel had open.
TEST_F(MainWindow, TheHelpPanelFollowsThePagesHelpAddressAndKeepsItsWidthAndState) {
  const fs::path help = fs::path(Environment().Dir("help")) / "seite.html";
  fs::create_directories(help.parent_path());
  std::ofstream(help) << "<html><body><p>Hilfe zur Seite</p></body></html>";
  auto page = [](const std::string& Name, const std::string& Address) {
    controls::TOutlookAppFrameClass cls;
    cls.Name = Name;
    cls.Caption = [Name] { return Name; };
    cls.Hint = [] { return std::string(); };
    cls.HelpContext = [Address] { return Address; };
    cls.Create = [](QWidget* Owner) { return new controls::TBaseOutlookAppFrame(Owner); };
    controls::RegisterOutlookAppFrameClass(cls);
  };
  page("TfraMitHilfe", help.string());
  page("TfraOhneHilfe", "");
  {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    registry.DeleteKey(TBaseOutlookAppMainForm::PlacementKey());
  }
  auto stored = [] {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    EXPECT_TRUE(registry.OpenKeyReadOnly(TBaseOutlookAppMainForm::PlacementKey()));
    return std::pair{registry.ReadInteger("HelpWidth"), registry.ReadInteger("SplitterClosed")};
  };
  TBaseOutlookAppMainForm window;
  window.AddPageButton("TfraMitHilfe", -1, true, 0xFF404040);
  window.AddPageButton("TfraOhneHilfe", -1, true, 0xFF404040);
  window.resize(1000, 740);
  window.show();
  QSplitter* splitter = window.HelpSplitter();
  const auto helpWidth = [&] { return splitter->sizes().at(1); };
  // The user drags the splitter so that the panel is Width wide (0 closes it).
  const auto drag = [&](int Width) {
    const int total = splitter->sizes().at(0) + splitter->sizes().at(1);
    splitter->setSizes({total - Width, Width});
    emit splitter->splitterMoved(total - Width, 1);
  };

  window.SwitchPage("TfraMitHilfe");
  QApplication::processEvents();  // the splitter shows its handle with the panel
  EXPECT_TRUE(window.HelpPanel()->isVisible());
  EXPECT_TRUE(splitter->handle(1)->isVisible());
  EXPECT_EQ(helpWidth(), TBaseOutlookAppMainForm::DefaultHelpWidth);
  EXPECT_EQ(QUrl(QString::fromStdString(window.HelpBrowser()->LocationURL())).toLocalFile().toStdString(), help.string());
  drag(300);
  EXPECT_EQ(stored(), std::pair(300, 0));
  drag(0);
  EXPECT_EQ(stored(), std::pair(300, 1)) << "closing keeps the width";
  EXPECT_FALSE(window.HelpBrowser()->Widget()->isVisible());

  window.SwitchPage("TfraOhneHilfe");
  QApplication::processEvents();
  EXPECT_FALSE(window.HelpPanel()->isVisible());
  EXPECT_FALSE(splitter->handle(1)->isVisible());
  window.SwitchPage("TfraMitHilfe");
  EXPECT_TRUE(window.HelpPanel()->isVisible());
  EXPECT_EQ(helpWidth(), 0) << "still closed";
  drag(250);
  EXPECT_EQ(stored(), std::pair(250, 0));
  EXPECT_TRUE(window.HelpBrowser()->Widget()->isVisible());
  window.SwitchPage("TfraOhneHilfe");
  window.SwitchPage("TfraMitHilfe");
  EXPECT_EQ(helpWidth(), 250);
  // The window's picture with the help panel open, to look at: below $QB_TEST_TMP/main-window/.
  const fs::path shots = test::TestTempRoot() / "main-window";
  fs::create_directories(shots);
  QApplication::processEvents();
  EXPECT_TRUE(window.grab().save(QString::fromStdString((shots / "help-panel.png").string())));

  window.close();
  controls::UnregisterOutlookAppFrameClass("TfraMitHilfe");
  controls::UnregisterOutlookAppFrameClass("TfraOhneHilfe");
}

}  // namespace
}  // namespace qb::shell
