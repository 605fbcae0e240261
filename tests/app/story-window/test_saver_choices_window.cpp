// What the user chose for a saver stays with the show it was chosen for, on an X server with a
// window manager (openbox), in English, typed with real input (xdotool):
//   1. a new show after another begins without the other's title: the destination and build
//      pages wait until a title is typed, and opening a saved show still asks whether its name
//      becomes the title;
//   2. the display time typed on the settings page is the show's: the close question covers it,
//      it comes back after a restart when the show is opened again, a new show at the start and
//      after "New" begin alike, and the saver built again carries it;
//   3. no show builds under the title of the show before or replaces its saver unasked;
//   4. a show saved under a name a title may not hold proposes a title that builds, quotes typed
//      into the title are left out with a word, and the summary names the saver's file.
// Screenshots land below $QB_TEST_TMP/saver-choices/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "../../player_gpuwindow/PinLibraries.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "common/AppEnvironment.h"
#include "common/LiveWidgets.h"
#include "common/WindowDriving.h"
#include "controls/DirectoryPickers.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/PromptService.h"
#include "document/SlideShow.h"
#include "editor/DocumentFileOperations.h"
#include "editor/EditorIntf.h"
#include "platform/Processes.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/CreateSlideShowFrame.h"
#include "streams/chunked/Streams.h"
#include "streams/files/Packager.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"

namespace qb::test_saver_choices_window {
namespace {

namespace fs = std::filesystem;
using test::FindNamed;
using test::XDoTool;

constexpr int kPictures = 2;
// Set in the environment of the second copy of the program that a case starts: the show file it
// opens.
constexpr const char* kSecondCopySwitch = "QB_SAVER_CHOICES_SECOND_COPY";

// A small 24-bit BMP in one colour.
void WriteSmallBmp(const fs::path& File, uint8_t Red, uint8_t Green, uint8_t Blue) {
  constexpr int w = 32, h = 24;
  constexpr uint32_t row = w * 3, size = 54 + row * h;
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) b[At + size_t(i)] = uint8_t(V >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  put32(34, row * h);
  for (uint32_t i = 54; i + 2 < size; i += 3) {
    b[i] = Blue;
    b[i + 1] = Green;
    b[i + 2] = Red;
  }
  std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

void ScreenShot(const std::string& Name) {
  QApplication::processEvents();
  const fs::path folder = test::TestTempRoot() / "saver-choices";
  fs::create_directories(folder);
  const fs::path file = folder / Name;
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG"))
      << file;
  std::cout << "screenshot: " << file.string() << "\n";
}

bool WaitFor(const std::function<bool()>& Done, double Seconds) { return QTest::qWaitFor(Done, int(Seconds * 1000)); }

Ref<ISlideShowDocument> Document() {
  Ref<IMainApplication> app = GetMainApplication();
  return app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
}

bool DocumentModified() {
  Ref<IDocumentModifyObserver> observer = Query<IDocumentModifyObserver>(Document());
  return observer && observer->IsModified();
}

Ref<IsvcSlideShowDocumentFileOperations> FileOperations() {
  Ref<ISlideShowDocument> document = Document();
  return document ? FindService<IsvcSlideShowDocumentFileOperations>(document.get()) : nullptr;
}

// Clicks into Widget and types Text as a user does: what the field held is selected first and
// replaced; Return ends the input.
void TypeInto(QWidget* Widget, const QString& Text) {
  const QPoint p = Widget->mapToGlobal(Widget->rect().center());
  ASSERT_TRUE(XDoTool(test::ClickAt(p, 1)));
  ASSERT_TRUE(WaitFor([&] { return Widget->hasFocus(); }, 10)) << "the field took no focus";
  ASSERT_TRUE(XDoTool({"key", "ctrl+a"}));
  ASSERT_TRUE(XDoTool({"type", "--delay", "30", Text}));
  ASSERT_TRUE(XDoTool({"key", "Return"}));
  QTest::qWait(100);
}

class SaverChoices : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInLayouts();
    fs::create_directories(FProgramDir / "Data");
    std::ofstream(FProgramDir / "quillborne") << "program";
    fs::create_symlink(QB_SAVER_PROGRAM, FProgramDir / "Data" / "SlideShowScreenSaver.scr");
    SetScreenSaverProgramFolder(FProgramDir.string());
    FStartHook =
        platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
    fs::create_directories(FPictures);
    WriteSmallBmp(FPictures / "Red.bmp", 200, 60, 40);
    WriteSmallBmp(FPictures / "Blue.bmp", 40, 140, 200);
    Prompts.OnDialog = [this](QDialog* Dialog) { return AnswerDialog(Dialog); };
    // The second copy of the program that a case starts shares the first one's X server and
    // window manager.
    if (std::getenv(kSecondCopySwitch)) return;
    ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
        << "openbox cannot be started (scripts/deps.txt installs it)";
  }
  void TearDown() override {
    FWindowManager.Stop();
    platform::SetStartProgramHook(FStartHook);
    SetScreenSaverProgramFolder("");
  }

  // Runs the program in English; the driver gets the main window on its compose page. A window
  // the driver left open is closed, what is unsaved dropped.
  int Run(const std::function<void(shell::TScreenSaverMainForm*)>& Driver, const std::string& ShowFile = {}) {
    FArgs = {"quillborne", "-lEnglish"};
    if (!ShowFile.empty()) FArgs.push_back(ShowFile);
    FArgv.clear();
    for (std::string& a : FArgs) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    bool driven = false;
    const int code = RunQuillborne(static_cast<int>(FArgs.size()), FArgv.data(), [&](QWidget* Window) {
      auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
      EXPECT_NE(main, nullptr);
      if (main) {
        main->showNormal();
        main->setGeometry(40, 40, 1024, 700);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window, 30000));
        EXPECT_TRUE(WaitFor([&] { return main->FrameClass() == shell::ComposePageClass; }, 30));
        Driver(main);
        driven = true;
        test::PinLoadedLibraries();
      }
      if (Window->isVisible()) test::CloseUnsaved(Window, Prompts);
    });
    EXPECT_TRUE(driven);
    return code;
  }

  int AnswerDialog(QDialog* Dialog) {
    if (auto* folder = dynamic_cast<controls::TAddDirectoryForm*>(Dialog)) {
      folder->SetSearchDir(QString::fromStdString(FPictures.string()));
      folder->SetFileTypes(controls::ftPicture);
      folder->SetRecursiveAdd(false);
      folder->SetInsertPosition(controls::ipAtSlideShowEnd);
      folder->ClickOK();
      return folder->result();
    }
    ADD_FAILURE() << "an unexpected dialog: " << Dialog->metaObject()->className();
    return int(QDialog::Rejected);
  }

  shell::TfraScreenSaverCreateSlideShow* ComposePage(shell::TScreenSaverMainForm* Main) {
    Main->SwitchPage(shell::ComposePageClass);
    return dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
  }

  void AddThePictures(shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    page->AddDirectoryAction()->trigger();
    ASSERT_NE(Main->SlideShow(), nullptr);
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures);
  }

  // "New picture list" on the compose page.
  void NewShow(shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    page->NewAction()->trigger();
    ASSERT_NE(Main->SlideShow(), nullptr);
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), 0);
  }

  // Builds a distributable saver, not compressed, into Folder from the build page; answers the
  // text of the summary that followed (empty when no build ran), and saves a shot of the summary
  // as Shot when one is named.
  std::string BuildDistributable(shell::TScreenSaverMainForm* Main, const fs::path& Folder,
                                 const std::string& Shot = {}) {
    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_Distribute")->click();
    Main->SwitchPage(shell::BuildPageClass);
    if (Main->FrameClass() != shell::BuildPageClass) return "the build page did not show";
    FindNamed<controls::TVETDirectoryEdit>(Main, "edt_DistributeDir")
        ->SetDirectory(QString::fromStdString(Folder.string()));
    FindNamed<QCheckBox>(Main, "chk_Compress")->setChecked(false);
    std::string summary;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* form = test::VisibleTopLevel<TErrorSummaryForm>();
      if (!form) return;
      summary = form->Message();
      if (!Shot.empty()) {
        watch.stop();  // the shot runs events
        QPointer<TErrorSummaryForm> guard(form);
        QTest::qWait(300);  // the window manager frames and places it
        ScreenShot(Shot);
        if (!guard) return;
      }
      form->accept();
    });
    watch.start(50);
    // The click returns once the build and its summary are over.
    FindNamed<QPushButton>(Main, "btn_CreateDistrib")->click();
    watch.stop();
    return summary;
  }

  size_t Asked(const std::string& Text) const {
    size_t n = 0;
    for (const auto& r : Prompts.Requests) n += r.Kind == "message" && r.Text == Text;
    return n;
  }

  test::AppEnvironment FEnv;
  test::TWindowManager FWindowManager;
  test::EnvScope FHome{"HOME", [this] {
                         const std::string home = FEnv.Dir("home");
                         fs::create_directories(home);
                         return home;
                       }()};
  fs::path FProgramDir = test::EnglishProgramFolder(FEnv.Scratch().Path(), QB_LANGUAGE_FILE);
  test::EnvScope FProgramDirEnv{"QB_PROGRAM_DIR", FProgramDir.string()};
  fs::path FPictures = FEnv.Scratch().Path() / "Pictures";
  controls::TScriptedPromptService Prompts;

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
};

// 1. A new show does not take the title of the show before: the destination and build pages wait
// until the user types one; opening a saved show still offers its name.
TEST_F(SaverChoices, ANewShowWaitsForATitleOfItsOwn) {
  controls::TPromptServiceScope scope(Prompts);
  const fs::path alpha = FEnv.Scratch().Path() / "alpha.kfd", beta = FEnv.Scratch().Path() / "beta.kfd";
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    TScreenSaverWizardProperties& w = Main->ScreenSaverWizard().Properties();
    auto buildable = [&] {
      Main->UpdatePages();
      return Main->IsPageEnabled(shell::DestinationPageClass) && Main->IsPageEnabled(shell::BuildPageClass);
    };
    AddThePictures(Main);
    Main->SwitchPage(shell::SettingsPageClass);
    TypeInto(FindNamed<QLineEdit>(Main, "edt_Title"), "Alpha");
    EXPECT_EQ(w.Title, "Alpha");
    EXPECT_TRUE(buildable());
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(alpha.string(), true));

    NewShow(Main);
    EXPECT_EQ(w.Title, "") << "the new show kept the title of the show before";
    AddThePictures(Main);
    EXPECT_FALSE(buildable()) << "the new show can be built under the title of the show before";
    Main->SwitchPage(shell::SettingsPageClass);
    auto* title = FindNamed<QLineEdit>(Main, "edt_Title");
    EXPECT_EQ(title->text().toStdString(), "");
    ScreenShot("1-new-show-settings.png");
    TypeInto(title, "Beta");
    EXPECT_EQ(w.Title, "Beta");
    EXPECT_TRUE(buildable());
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(beta.string(), true));

    // The saved show opened again: asked, Yes takes its name.
    Prompts.MessageAnswers = {mrYes};
    ASSERT_TRUE(FileOperations()->DocumentOpen(alpha.string(), true));
    EXPECT_EQ(Asked(LoadResString(shell::SAskTitleFromFile)), 1u);
    EXPECT_EQ(w.Title, "alpha");
    EXPECT_TRUE(buildable());
  });
  EXPECT_EQ(code, 0);
}

// 2. The display time is the show's: typed, the show has changes and the close question saves
// it; after a restart the first show and a new one begin alike with the stored default, the
// opened show has its own, and the saver built again carries it.
TEST_F(SaverChoices, TheDisplayTimeStaysWithTheShowAndItsSaver) {
  controls::TPromptServiceScope scope(Prompts);
  const fs::path file = FEnv.Scratch().Path() / "Garden.kfd";
  const fs::path out = FEnv.Scratch().Path() / "Savers";
  const std::string saveQuestion = "Do you want to save the changes to \"Garden.kfd\"?";
  const int first = Run([&](shell::TScreenSaverMainForm* Main) {
    const int32_t atStart = Main->SlideShow()->GetStandardDuration();
    EXPECT_EQ(atStart, Main->ScreenSaverWizard().Properties().DefaultScreenSaverProperties()->PictureDuration);
    NewShow(Main);
    EXPECT_EQ(Main->SlideShow()->GetStandardDuration(), atStart) << "a new show begins otherwise than the first";
    AddThePictures(Main);
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(file.string(), true));
    ASSERT_FALSE(DocumentModified());

    Main->SwitchPage(shell::SettingsPageClass);
    auto* duration = FindNamed<controls::TKelvCxSpinEdit>(Main, "edt_PictureDuration");
    ASSERT_NE(duration, nullptr);
    TypeInto(duration, "2");
    EXPECT_EQ(Main->SlideShow()->GetStandardDuration(), 2000);
    EXPECT_TRUE(DocumentModified()) << "the display time is no change of the show";
    ScreenShot("2-display-time-typed.png");
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrYes};
    Main->close();
    EXPECT_EQ(Asked(saveQuestion), 1u);
    EXPECT_FALSE(Main->isVisible());
  });
  ASSERT_EQ(first, 0);

  std::string summary;
  const int second = Run([&](shell::TScreenSaverMainForm* Main) {
    TScreenSaverWizardProperties& w = Main->ScreenSaverWizard().Properties();
    const int32_t atStart = Main->SlideShow()->GetStandardDuration();
    NewShow(Main);
    EXPECT_EQ(Main->SlideShow()->GetStandardDuration(), atStart) << "a new show begins otherwise than the first";
    Prompts.MessageAnswers = {mrYes};  // its name is the title
    ASSERT_TRUE(FileOperations()->DocumentOpen(file.string(), true));
    EXPECT_EQ(Main->SlideShow()->GetStandardDuration(), 2000);
    EXPECT_EQ(w.Title, "Garden");
    Main->SwitchPage(shell::SettingsPageClass);
    EXPECT_EQ(FindNamed<controls::TKelvCxSpinEdit>(Main, "edt_PictureDuration")->Value(), 2.0);
    ScreenShot("2-reopened-settings.png");

    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_Distribute")->click();
    Main->SwitchPage(shell::BuildPageClass);
    ASSERT_EQ(Main->FrameClass(), shell::BuildPageClass);
    FindNamed<controls::TVETDirectoryEdit>(Main, "edt_DistributeDir")->SetDirectory(QString::fromStdString(out.string()));
    FindNamed<QCheckBox>(Main, "chk_Compress")->setChecked(false);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (auto* form = test::VisibleTopLevel<TErrorSummaryForm>()) {
        summary = form->Message();
        form->accept();
      }
    });
    watch.start(50);
    FindNamed<QPushButton>(Main, "btn_CreateDistrib")->click();
    EXPECT_TRUE(WaitFor([&] { return !summary.empty(); }, 120));
    watch.stop();
    // The summary names the saver it built.
    const std::string saver = (out / "Garden.scr").string();
    EXPECT_EQ(summary, ResFmt(SSSBuiltSuccess, saver));

    // The saver plays its show with the duration of its settings: both say 2 s.
    Owned<TPackager> package(New<TPackager>());
    ASSERT_TRUE(package->OpenEXEPackage(saver)) << saver;
    Owned<TPartialStream> settingsFile = package->GetFile("settings.dat");
    ASSERT_TRUE(settingsFile);
    TScreenSaverProperties settings;
    ASSERT_TRUE(settings.LoadFromStream(*settingsFile, 0, 0));
    EXPECT_EQ(settings.PictureDuration, 2000);
    Owned<TPartialStream> document = package->GetFile("Fennick/Fennick.kfd");
    ASSERT_TRUE(document);
    Owned<TSlideShow> packed(New<TSlideShow>());
    ASSERT_TRUE(packed->LoadFromStream(*document) & LoadResult(sslrOk));
    EXPECT_EQ(packed->GetStandardDuration(), 2000);
  });
  EXPECT_EQ(second, 0);
}

std::string FileBytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// 3. No show builds under the title of the show before, and no build replaces another show's
// saver without the user's word: a saved show never built is asked about its name and "No"
// leaves the title empty (Destination and Create wait, the settings page says that a title is
// needed); typed, the other show's title makes Create ask, and "No" keeps that saver. A show
// that was built comes back with its title, also after a restart, and builds its own saver again
// without a question.
TEST_F(SaverChoices, AnotherShowNeverReplacesTheSaverOfTheShowBefore) {
  controls::TPromptServiceScope scope(Prompts);
  const fs::path scratch = FEnv.Scratch().Path();
  const fs::path alpha = scratch / "alpha.kfd", beta = scratch / "beta.kfd", gamma = scratch / "gamma.kfd";
  const fs::path out = scratch / "Savers";
  // (The program's language is in effect only while it runs.)
  std::string nameQuestion;
  auto buildable = [](shell::TScreenSaverMainForm* Main) {
    Main->UpdatePages();
    return Main->IsPageEnabled(shell::DestinationPageClass) && Main->IsPageEnabled(shell::BuildPageClass);
  };
  auto typeTitle = [&](shell::TScreenSaverMainForm* Main, const QString& Title) {
    Main->SwitchPage(shell::SettingsPageClass);
    TypeInto(FindNamed<QLineEdit>(Main, "edt_Title"), Title);
  };
  std::string betaSaver;
  const int first = Run([&](shell::TScreenSaverMainForm* Main) {
    TScreenSaverWizardProperties& w = Main->ScreenSaverWizard().Properties();
    nameQuestion = LoadResString(shell::SAskTitleFromFile);
    AddThePictures(Main);
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(gamma.string(), true));
    for (const auto& [file, title] : {std::pair{alpha, QString("alpha")}, std::pair{beta, QString("beta")}}) {
      NewShow(Main);
      AddThePictures(Main);
      typeTitle(Main, title);
      ASSERT_TRUE(FileOperations()->DocumentSaveAs(file.string(), true));
      ASSERT_EQ(BuildDistributable(Main, out), ResFmt(SSSBuiltSuccess, (out / (title.toStdString() + ".scr")).string()))
          << file;
    }
    betaSaver = FileBytes(out / "beta.scr");
    ASSERT_FALSE(betaSaver.empty());

    // The show never built: asked, "No" leaves it without a title.
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrNo};
    ASSERT_TRUE(FileOperations()->DocumentOpen(gamma.string(), true));
    EXPECT_EQ(Asked(nameQuestion), 1u);
    EXPECT_EQ(w.Title, "") << "the show took the title of the show before";
    EXPECT_FALSE(buildable(Main));
    Main->SwitchPage(shell::SettingsPageClass);
    EXPECT_EQ(FindNamed<QLineEdit>(Main, "edt_Title")->text().toStdString(), "");
    auto* needed = FindNamed<QLabel>(Main, "lbl_TitleNeeded");
    ASSERT_NE(needed, nullptr);
    EXPECT_TRUE(needed->isVisible()) << "the page does not say why Destination and Create wait";
    EXPECT_EQ(needed->text().toStdString(), LoadResString(SSSSettingsTitleNeeded));
    ScreenShot("3-title-needed.png");

    // The other show's title typed: Create asks, and "No" keeps the other saver as it was.
    typeTitle(Main, "beta");
    EXPECT_FALSE(FindNamed<QLabel>(Main, "lbl_TitleNeeded")->isVisible());
    EXPECT_TRUE(buildable(Main));
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrNo};
    EXPECT_EQ(BuildDistributable(Main, out), "") << "a build ran";
    EXPECT_EQ(Asked(ResFmt(SSSReplaceOtherShowsSaver, (out / "beta.scr").string())), 1u);
    EXPECT_EQ(FileBytes(out / "beta.scr"), betaSaver) << "the saver of the other show was replaced";

    // A show that was built comes back with its title, without a question.
    Prompts.Requests.clear();
    ASSERT_TRUE(FileOperations()->DocumentOpen(alpha.string(), true));
    EXPECT_EQ(w.Title, "alpha");
    EXPECT_EQ(Asked(nameQuestion), 0u);
  });
  ASSERT_EQ(first, 0);

  const int second = Run([&](shell::TScreenSaverMainForm* Main) {
    TScreenSaverWizardProperties& w = Main->ScreenSaverWizard().Properties();
    Prompts.Requests.clear();
    ASSERT_TRUE(FileOperations()->DocumentOpen(alpha.string(), true));
    EXPECT_EQ(w.Title, "alpha") << "the title the show was built with is gone after a restart";
    EXPECT_EQ(Asked(nameQuestion), 0u);
    EXPECT_TRUE(buildable(Main));
    Main->SwitchPage(shell::SettingsPageClass);
    EXPECT_EQ(FindNamed<QLineEdit>(Main, "edt_Title")->text().toStdString(), "alpha");
    EXPECT_FALSE(FindNamed<QLabel>(Main, "lbl_TitleNeeded")->isVisible());
    ScreenShot("3-reopened-with-its-title.png");
    // Its own saver is built again without a question (the summary's hint says that it was
    // replaced); the other show's stays.
    ASSERT_TRUE(fs::exists(out / "alpha.scr"));
    Prompts.Requests.clear();
    EXPECT_EQ(BuildDistributable(Main, out),
              LoadResString(SErrorSummaryHint) + " " + ResFmt(SSSBuiltFile, (out / "alpha.scr").string()));
    EXPECT_TRUE(Prompts.Requests.empty()) << Prompts.Requests.front().Text;
    EXPECT_EQ(FileBytes(out / "beta.scr"), betaSaver);
  });
  EXPECT_EQ(second, 0);
}

// 4. A show saved under a name a title may not hold ('my "show" ?.kfd'): its name proposes a title
// that holds only what a title may hold, typed quotes are left out with a word, and the summary of
// the build into a folder "my-shows" names the saver file the title gave.
TEST_F(SaverChoices, AnOddShowNameGivesATitleThatBuildsAndTheSummaryNamesTheFile) {
  controls::TPromptServiceScope scope(Prompts);
  const fs::path scratch = FEnv.Scratch().Path();
  const fs::path odd = scratch / "my \"show\" ?.kfd", out = scratch / "Meine Bildschirmschoner" / "my-shows";
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    TScreenSaverWizardProperties& w = Main->ScreenSaverWizard().Properties();
    AddThePictures(Main);
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(odd.string(), true));
    NewShow(Main);
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrYes};
    ASSERT_TRUE(FileOperations()->DocumentOpen(odd.string(), true));
    EXPECT_EQ(Asked(LoadResString(shell::SAskTitleFromFile)), 1u);
    EXPECT_EQ(w.Title, "my 'show'");
    Main->SwitchPage(shell::SettingsPageClass);
    auto* title = FindNamed<QLineEdit>(Main, "edt_Title");
    EXPECT_EQ(title->text().toStdString(), "my 'show'");
    ASSERT_EQ(BuildDistributable(Main, out, "4-proposed-title-summary.png"),
              ResFmt(SSSBuiltSuccess, (out / "my 'show'.scr").string()));

    // Typed with its quotes, the title loses them with a word, and the saver is named by what
    // the field holds.
    Main->SwitchPage(shell::SettingsPageClass);
    title = FindNamed<QLineEdit>(Main, "edt_Title");
    TypeInto(title, "my \"show\"");
    EXPECT_EQ(title->text().toStdString(), "my show");
    EXPECT_EQ(w.Title, "my show");
    auto* leftOut = FindNamed<QLabel>(Main, "lbl_TitleCharsLeftOut");
    ASSERT_NE(leftOut, nullptr);
    EXPECT_TRUE(leftOut->isVisible());
    EXPECT_EQ(leftOut->text().toStdString(), ResFmt(SSSSettingsTitleCharsLeftOut, std::string("'\"'")));
    ScreenShot("4-typed-quotes-left-out.png");
    Prompts.Requests.clear();
    ASSERT_EQ(BuildDistributable(Main, out, "4-typed-title-summary.png"),
              ResFmt(SSSBuiltSuccess, (out / "my show.scr").string()));
    EXPECT_TRUE(Prompts.Requests.empty()) << Prompts.Requests.front().Text;
    EXPECT_TRUE(fs::exists(out / "my show.scr"));
  });
  EXPECT_EQ(code, 0);
}

// The second copy of the program that the case below starts: it opens the show named in its
// environment from its command line, adds the pictures once more and saves.
TEST_F(SaverChoices, SecondCopyOfTheProgram) {
  const char* show = std::getenv(kSecondCopySwitch);
  if (!show) GTEST_SKIP() << "runs only as the second copy of TwoCopiesOnOneShowTheLaterSaveAsksFirst";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run(
      [&](shell::TScreenSaverMainForm* Main) {
        ASSERT_TRUE(WaitFor([&] { return Main->SlideShow() && Main->SlideShow()->GetFilename() == show; }, 30));
        ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures);
        auto* page = ComposePage(Main);
        ASSERT_NE(page, nullptr);
        page->AddDirectoryAction()->trigger();
        ASSERT_EQ(Main->SlideShow()->Objects()->Count(), 2 * kPictures);
        page->SaveSlideShowAction()->trigger();
        EXPECT_FALSE(DocumentModified());
      },
      show);
  EXPECT_EQ(code, 0);
}

// Two copies of the program on one show: the second saves while the first has the show open with
// a change of its own; the first one's save then asks, naming the file. "Cancel" keeps both (the
// file as the second copy saved it, the change still unsaved here), "Yes" overwrites.
TEST_F(SaverChoices, TwoCopiesOnOneShowTheLaterSaveAsksFirst) {
  if (std::getenv(kSecondCopySwitch)) GTEST_SKIP();
  controls::TPromptServiceScope scope(Prompts);
  const fs::path file = FEnv.Scratch().Path() / "a.kfd";
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    AddThePictures(Main);
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(file.string(), true));

    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kSecondCopySwitch, QString::fromStdString(file.string()));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=SaverChoices.SecondCopyOfTheProgram", "--gtest_brief=1"});
    // A give-up, not a measurement.
    ASSERT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 240));
    ASSERT_EQ(second.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(second.exitCode(), 0) << "the second copy failed";
    const std::string theirs = FileBytes(file);

    // This copy's own change: the display time.
    Main->SwitchPage(shell::SettingsPageClass);
    TypeInto(FindNamed<controls::TKelvCxSpinEdit>(Main, "edt_PictureDuration"), "3");
    ASSERT_TRUE(DocumentModified());
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    const std::string question = ResFmt(SFileChangedOnDisk, file.string());
    Prompts.Requests.clear();
    Prompts.MessageAnswers = {mrCancel};
    page->SaveSlideShowAction()->trigger();
    EXPECT_EQ(Asked(question), 1u) << "the save did not ask";
    EXPECT_EQ(FileBytes(file), theirs) << "the second copy's save is lost";
    EXPECT_TRUE(DocumentModified());
    ScreenShot("4-two-copies-cancelled.png");

    Prompts.MessageAnswers = {mrYes};
    page->SaveSlideShowAction()->trigger();
    EXPECT_EQ(Asked(question), 2u);
    EXPECT_FALSE(DocumentModified());
    Owned<TSlideShow> saved(New<TSlideShow>());
    ASSERT_TRUE(saved->LoadFromFile(file.string()) & LoadResult(sslrOk));
    EXPECT_EQ(saved->Objects()->Count(), kPictures);
    EXPECT_EQ(saved->GetStandardDuration(), 3000);
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qb::test_saver_choices_window
