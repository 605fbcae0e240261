// The program end to end on an X server (run under xvfb-run), with the user's folders and the
// registry in test folders. A show of six photographs and a text is saved first; then
//   - the program entry opens it from the command line, the wizard's pages get the title
//     "Urlaub" and the local destination, "&Installieren" builds the saver: the summary reports
//     success, "Urlaub.scr" lies in the savers folder and ~/.xscreensaver names it;
//   - a damaged show shows its error and leaves an empty show;
//   - the real program started with the show opens its window and exits 0 when it is closed (a
//     question whether to save the thumbnails made meanwhile is answered No);
//   - an update offered by a local update service: the window shows "Update" and its balloon, the
//     update downloads with its progress window, the Yes starts the real program's copy as setup
//     starter, which runs the (fake) setup and starts the program again with the show.
//   - the first start shows the language box with German and English; English chosen, the main
//     window opens in English.
// Screenshots of the box and the English window at the first start, of the window after the
// start and after the build land below
// $QB_TEST_TMP/program-end-to-end/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/ProgramUnits.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "common/AppEnvironment.h"
#include "common/LiveWidgets.h"
#include "common/XWindowSearch.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "core/TextHelpers.h"
#include "designer/PreviewWindowView.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/DocumentFileOperations.h"
#include "editor/EditorIntf.h"
#include "editor/EditorTasks.h"
#include "editor/ViewFrame.h"
#include "platform/Processes.h"
#include "platform/ScreenSaverHost.h"
#include "platform/SystemFolders.h"
#include "player/ui/WinPaintBox32.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/MainApplication.h"
#include "web/WebTestUtil.h"

extern char** environ;

// Asks an X window to close, as a window manager's close button does (CloseWindow.cpp).
void CloseXWindow(unsigned long Window);

namespace qb {
namespace {

namespace fs = std::filesystem;

fs::path ShotFolder() {
  const char* base = std::getenv("QB_TEST_TMP");
  const fs::path folder = fs::path(base && *base ? base : fs::temp_directory_path().string()) / "program-end-to-end";
  fs::create_directories(folder);
  return folder;
}

// The window as the X server shows it (views that copy their pictures straight into the
// window's backing store are left out of a widget's own rendering).
QImage ScreenOf(QWidget* Window) { return Window->screen()->grabWindow(Window->winId()).toImage(); }

void ScreenShot(QWidget* Window, const std::string& Name) {
  const fs::path file = ShotFolder() / Name;
  ASSERT_TRUE(ScreenOf(Window).save(QString::fromStdString(file.string()), "PNG"));
  std::cout << "screenshot: " << file.string() << "\n";
}

void Shot(QWidget* Window, const std::string& Name) {
  const fs::path file = ShotFolder() / Name;
  ASSERT_TRUE(Window->grab().save(QString::fromStdString(file.string()), "PNG"));
  std::cout << "screenshot: " << file.string() << "\n";
}

std::string ReadFile(const fs::path& File) {
  std::ifstream in(File);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A photograph-like picture: a gradient sky, a sun and a horizon, different for each index.
void WritePhoto(const std::string& File, int Index) {
  QImage image(1600, 1200, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, 800);
  sky.setColorAt(0, QColor::fromHsv((Index * 50) % 360, 160, 230));
  sky.setColorAt(1, QColor::fromHsv((Index * 50 + 30) % 360, 60, 255));
  p.fillRect(0, 0, 1600, 800, sky);
  p.fillRect(0, 800, 1600, 400, QColor::fromHsv((Index * 50 + 180) % 360, 140, 120));
  p.setBrush(QColor(255, 230, 120));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPoint(300 + Index * 180, 350), 120, 120);
  p.end();
  ASSERT_TRUE(image.save(QString::fromStdString(File), "JPEG", 90));
}

class ProgramEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterBuiltInLayouts();
    // The saver player where the build engines look for it: "Data/" beside the program file.
    const fs::path prog = FEnv.Scratch().Path() / "prog";
    fs::create_directories(prog / "Data");
    std::ofstream(prog / "quillborne") << "program";
    fs::copy_file(QB_SAVER_PROGRAM, prog / "Data" / "SlideShowScreenSaver.scr");
    SetScreenSaverProgramFolder(prog.string());
    FStartHook = platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
  }
  void TearDown() override {
    platform::SetStartProgramHook(FStartHook);
    SetScreenSaverProgramFolder("");
  }

  // Saves the show of six photographs and a text (the program's units run for the time it takes).
  std::string SavedShow() {
    const std::string folder = FEnv.Dir("Urlaub");
    fs::create_directories(folder);
    const std::string file = folder + "show.kfd";
    TProgramUnitScope units;
    GetAfterInitialization()->RunList(true);
    {
      Owned<TSlideShow> show(New<TSlideShow>());
      const MetaClass* picture = ClassRegistry::GetClass("TPictureSlideShowObject");
      const MetaClass* text = ClassRegistry::GetClass("TTextSlideShowObject");
      EXPECT_TRUE(picture && text);
      for (int i = 0; i < 6; ++i) {
        const std::string photo = folder + "Bild" + std::to_string(i + 1) + ".jpg";
        WritePhoto(photo, i);
        auto* o = dynamic_cast<TSlideShowObject*>(picture->Create());
        Query<IFilename>(o->AsIInterface())->SetFilename(photo);
        show->Objects()->Add(o);
      }
      auto* caption = dynamic_cast<TSlideShowObject*>(text->Create());
      Query<IText>(caption->AsIInterface())->SetText("Urlaub am Meer");
      show->Objects()->Add(caption);
      EXPECT_TRUE(show->SaveToFile(file));
    }
    GetAfterRun()->RunList(true);
    return file;
  }

  int Run(const std::vector<std::string>& Arguments, const std::function<void(QWidget*)>& Driver) {
    FArgs = Arguments;
    FArgv.clear();
    for (std::string& a : FArgs) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    return RunQuillborne(static_cast<int>(FArgs.size()), FArgv.data(), Driver);
  }

  test::AppEnvironment FEnv;
  controls::TScriptedPromptService Prompts;

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
};

template <class T>
T* Find(QWidget* Root, const char* Name) {
  T* w = Root->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(w, nullptr) << Name;
  return w;
}

TEST_F(ProgramEndToEnd, InstallsASaverFromTheShowOnTheCommandLine) {
  const std::string show = SavedShow();
  controls::TPromptServiceScope scope(Prompts);
  Prompts.MessageAnswers = {mrNo};  // the show's name does not become the title
  // The summary is a modal dialog of its own: a timer of the test reads, shoots and closes it.
  std::string summary;
  auto closeSummary = [&summary] {
    for (const QPointer<QWidget>& w : test::LiveTopLevelWidgets()) {
      const QPointer<TErrorSummaryForm> form = dynamic_cast<TErrorSummaryForm*>(w.data());
      if (!form || !form->isVisible()) continue;
      summary = form->Message();
      Shot(form, "summary.png");
      if (form) form->accept();
    }
  };
  bool driven = false;
  const int code = Run({"quillborne", "-lGerman", show}, [&](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Window->windowTitle().toStdString(), "Kelvaron Quillborne 4");
    ASSERT_NE(main->SlideShow(), nullptr);
    EXPECT_EQ(main->SlideShow()->GetObjectCount(), 7);
    EXPECT_EQ(main->SlideShow()->GetFilename(), show);
    QTest::qWait(0);
    Shot(Window, "after-start.png");

    main->SwitchPage(shell::SettingsPageClass);
    QTest::keyClicks(Find<QLineEdit>(Window, "edt_Title"), "Urlaub");
    EXPECT_EQ(main->ScreenSaverWizard().Properties().Title, "Urlaub");
    main->SwitchPage(shell::DestinationPageClass);
    Find<QRadioButton>(Window, "rBtn_LocalPC")->click();
    main->SwitchPage(shell::BuildPageClass);
    ASSERT_EQ(main->FrameClass(), shell::BuildPageClass);
    QTimer summaryTimer;
    QObject::connect(&summaryTimer, &QTimer::timeout, closeSummary);
    summaryTimer.start(50);
    Find<QPushButton>(Window, "btn_CreateLocal")->click();
    summaryTimer.stop();
    Shot(Window, "after-build.png");
    driven = true;
    Window->close();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(driven);
  const fs::path saver = fs::path(GetScreenSaversFolder()) / "Urlaub.scr";
  EXPECT_EQ(summary,
            "Der Vorgang wurde erfolgreich abgeschlossen: der Bildschirmschoner ist \"" + saver.string() + "\".");
  EXPECT_TRUE(fs::exists(saver));
  EXPECT_NE(ReadFile(platform::ScreenSaverHostFiles().SettingsFile).find(saver.string()), std::string::npos);
}

TEST_F(ProgramEndToEnd, ADamagedShowShowsItsErrorAndAnEmptyShow) {
  const std::string show = FEnv.Dir("") + "show.kfd";
  std::ofstream(show, std::ios::binary) << "KFD\x01 not a show at all";
  controls::TPromptServiceScope scope(Prompts);
  int objects = -1;
  const int code = Run({"quillborne", "-lGerman", show}, [&](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    ASSERT_NE(main, nullptr);
    // The start-up named this program's clipboard formats and gave the tasks their window.
    EXPECT_EQ(CF_SLIDESHOWOBJECTLIST(), "application/x-quillborne.KFDSlideShowObjectList");
    EXPECT_EQ(CF_SLIDESHOWOBJECTREFLIST(),
              "application/x-quillborne.KFDSlideShowObjectRefList." + std::to_string(ApplicationInstanceToken()));
    EXPECT_EQ(TaskMainWindow(), Window);
    objects = main->SlideShow() ? main->SlideShow()->GetObjectCount() : -1;
    Shot(Window, "damaged-show.png");
    Window->close();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(TaskMainWindow(), nullptr);
  EXPECT_EQ(objects, 0);
  ASSERT_FALSE(Prompts.Requests.empty());
  EXPECT_EQ(Prompts.Requests[0].DlgType, mtError);
  EXPECT_FALSE(Prompts.Requests[0].Text.empty());
}

// A show of three 12-megapixel photographs (each 4000 x 3000).
std::string SavedThreePictureShow(const std::string& Folder) {
  fs::create_directories(Folder);
  const std::string file = Folder + "drei.kfd";
  TProgramUnitScope units;
  GetAfterInitialization()->RunList(true);
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    const MetaClass* picture = ClassRegistry::GetClass("TPictureSlideShowObject");
    EXPECT_TRUE(picture);
    for (int i = 0; i < 3; ++i) {
      const std::string photo = Folder + "Foto" + std::to_string(i + 1) + ".jpg";
      QImage image(4000, 3000, QImage::Format_RGB32);
      QPainter p(&image);
      QLinearGradient sky(0, 0, 0, 2000);
      sky.setColorAt(0, QColor::fromHsv((i * 110) % 360, 170, 220));
      sky.setColorAt(1, QColor::fromHsv((i * 110 + 30) % 360, 50, 255));
      p.fillRect(0, 0, 4000, 2000, sky);
      p.fillRect(0, 2000, 4000, 1000, QColor::fromHsv((i * 110 + 180) % 360, 150, 110));
      p.setBrush(QColor(255, 230, 120));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPoint(800 + i * 1100, 900), 350, 350);
      p.end();
      EXPECT_TRUE(image.save(QString::fromStdString(photo), "JPEG", 90));
      auto* o = dynamic_cast<TSlideShowObject*>(picture->Create());
      Query<IFilename>(o->AsIInterface())->SetFilename(photo);
      show->Objects()->Add(o);
    }
    EXPECT_TRUE(show->SaveToFile(file));
  }
  GetAfterRun()->RunList(true);
  return file;
}

// The composing page of the main window: its open action loads a saved show (the file dialog
// answered by the test), its views show it, its save action writes it back.
TEST_F(ProgramEndToEnd, TheComposePageOpensShowsAndSavesAThreePictureShow) {
  const std::string show = SavedThreePictureShow(FEnv.Dir("Drei"));
  const auto before = fs::last_write_time(show);
  controls::TPromptServiceScope scope(Prompts);
  Prompts.FileAnswers = {std::vector<std::string>{show}};
  Prompts.MessageAnswers = {mrNo, mrNo};
  bool driven = false;
  const int code = Run({"quillborne", "-lGerman"}, [&](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    ASSERT_NE(main, nullptr);
    Window->resize(1020, 740);  // inside the X server's screen
    main->SwitchPage(shell::ComposePageClass);
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(main->Frame());
    ASSERT_NE(page, nullptr);
    QTest::qWait(200);
    EXPECT_FALSE(page->SaveSlideShowAction()->isEnabled());
    ScreenShot(Window, "compose-page-empty.png");  // the list's hint at the "Plus" button
    page->LoadSlideShowAction()->trigger();
    ASSERT_NE(main->SlideShow(), nullptr);
    EXPECT_EQ(main->SlideShow()->GetObjectCount(), 3);
    EXPECT_TRUE(page->SaveSlideShowAction()->isEnabled());
    EXPECT_GT(page->ViewManager()->ViewCount(), 0);
    // The "Bilderliste" shows three numbered rows, all in view.
    Ref<IViewItem> listItem = page->ViewManager()->FindView(TSlideShowTreeView::StaticClassGUID());
    auto* list = dynamic_cast<TSlideShowTreeView*>(listItem ? ViewFrameOf(listItem->GetView().get()) : nullptr);
    ASSERT_NE(list, nullptr);
    TSlideShowTree* tree = list->Tree();
    ASSERT_EQ(tree->RootNode()->Children.size(), 3u);
    // A click on the first picture's row selects and focuses it: the preview shows it, the text
    // view explains that a picture has no text of its own.
    const QRect firstRow = tree->visualRect(tree->IndexOfNode(tree->GetFirst()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, firstRow.center());
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    EXPECT_TRUE(SameInterfaceObject(selection->GetFocused().get(), (*main->SlideShow()->Objects())[0]->AsIInterface()));
    QTest::qWait(200);
    for (int i = 0; i < 3; ++i) {
      TSlideShowTreeNode* node = tree->RootNode()->Children[static_cast<std::size_t>(i)].get();
      EXPECT_EQ(tree->GetText(node, TSlideShowTree::colObject).rfind(std::to_string(i + 1) + ". ", 0), 0u)
          << tree->GetText(node, TSlideShowTree::colObject);
      EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(tree->IndexOfNode(node)).topLeft())) << i;
    }
    // The preview shows the first photograph (its reddish sky in the upper part of the frame).
    Ref<IViewItem> previewItem = page->ViewManager()->FindView(TPreviewWindowView::StaticClass().ClassGUID());
    auto* preview = dynamic_cast<TPreviewWindowView*>(previewItem ? ViewFrameOf(previewItem->GetView().get()) : nullptr);
    ASSERT_NE(preview, nullptr);
    auto skyShown = [&] {
      const TRect frame = preview->EditorInfo().TargetObjectRect;
      if (frame.Width() < 100) return false;
      const QPoint at = preview->PaintBox()->mapTo(Window, QPoint(frame.Left + frame.Width() / 2, frame.Top + frame.Height() / 5));
      const QColor sky = ScreenOf(Window).pixelColor(at);
      return sky.red() > sky.blue() + 40;
    };
    EXPECT_TRUE(QTest::qWaitFor(skyShown, 30000));
    ScreenShot(Window, "compose-page.png");
    // Changed on disk since it was opened (the time set back, so that the save shows): the save
    // asks before it overwrites, and Yes saves.
    fs::last_write_time(show, before - std::chrono::hours(1));
    Prompts.MessageAnswers.push_front(mrYes);
    page->SaveSlideShowAction()->trigger();
    EXPECT_EQ(Prompts.Requests.back().Text, ResFmt(SFileChangedOnDisk, show));
    driven = true;
    Window->close();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(driven);
  EXPECT_GT(fs::last_write_time(show), before - std::chrono::hours(1));
}

// ---- the first start

TEST_F(ProgramEndToEnd, TheFirstStartAsksForTheLanguageAndOpensInEnglish) {
  // The program's folder with the language file the build puts beside the program file.
  const fs::path prog = FEnv.Scratch().Path() / "prog";
  fs::create_directories(prog / "Lang");
  fs::copy_file(fs::path(QB_PROGRAM).parent_path() / "Lang" / "Quillborne.ENU.lng", prog / "Lang" / "Quillborne.ENU.lng");
  ASSERT_EQ(::setenv("QB_PROGRAM_DIR", prog.c_str(), 1), 0);
  controls::TPromptServiceScope scope(Prompts);
  std::vector<std::string> rows;
  Prompts.OnDialog = [&](QDialog* Dialog) {
    auto* box = dynamic_cast<shell::TfrmStartLanguageSelection*>(Dialog);
    if (!box) return 0;
    QListWidget* list = box->LanguageList();
    for (int row = 0; row < list->count(); ++row) {
      rows.push_back(list->item(row)->text().toStdString());
      if (list->item(row)->data(Qt::UserRole).toInt() == LANG_ID_ENGLISH) list->setCurrentRow(row);
    }
    Shot(box, "first-start-language-box.png");
    return 1;
  };
  bool driven = false;
  const int code = Run({"quillborne"}, [&](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    ASSERT_NE(main, nullptr);
    Window->resize(1280, 900);
    main->SwitchPage(shell::ComposePageClass);
    EXPECT_EQ(Find<QLabel>(Window, "PageCaptionLabel")->text().toStdString(), "Add pictures");
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(main->Frame());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->SaveSlideShowAction()->text().toStdString(), "Save picture list");
    QTest::qWait(0);  // the page's views laid out in the resized window for the screenshot
    Shot(Window, "first-start-english.png");
    driven = true;
    Window->close();
  });
  ::unsetenv("QB_PROGRAM_DIR");
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(driven);
  EXPECT_EQ(rows, (std::vector<std::string>{"Deutsch / German", "English / English"}));
  EXPECT_EQ(GetLocalizer().CurrentLocale(), LANG_ID_GERMAN) << "the program's end restores German";
}

// ---- the real binary

std::string Output(const std::string& Command) {
  std::string out;
  if (FILE* f = ::popen(Command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    ::pclose(f);
  }
  return out;
}

unsigned long WaitForWindow(const std::string& SearchArguments) { return test::WaitForXWindow(SearchArguments); }

// Closes the program's main window as its close button does. The show's thumbnails, made while it
// was open, are changes of the show, so the program may ask whether to save them first: the user
// says No (Alt+N). True once the window is gone.
bool CloseSayingNo(unsigned long Window) {
  CloseXWindow(Window);
  for (int i = 0; i < 600; ++i) {
    if (Output("xdotool search --onlyvisible --name '^Kelvaron Quillborne 4$' | head -1").empty()) return true;
    const std::string asked = Output("xdotool search --onlyvisible --name '^Bestätigen$' | head -1");
    if (!asked.empty()) Output("xdotool windowfocus --sync " + asked.substr(0, asked.find('\n')) + " key alt+n");
    QTest::qSleep(100);
  }
  return false;
}

TEST_F(ProgramEndToEnd, TheRealProgramOpensTheShowAndExitsZeroOnClose) {
  const std::string show = SavedShow();
  std::vector<std::string> args = {QB_PROGRAM, "-lGerman", show};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, QB_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
  const unsigned long main = WaitForWindow("--name '^Kelvaron Quillborne 4$'");
  // The loaded show asks whether its name becomes the title: the box is closed (No).
  const unsigned long question = WaitForWindow("--name '^Bestätigen$'");
  // The screen once the program has painted it (a mapped window is black until then).
  const std::string shot = (ShotFolder() / "real-program.png").string();
  bool painted = false;
  for (int attempt = 0; attempt < 100 && !painted; ++attempt) {
    if (attempt) QTest::qSleep(100);
    ASSERT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
    const QImage screen(QString::fromStdString(shot));
    painted = !screen.isNull() && screen.pixel(screen.width() / 2, 130) != qRgb(0, 0, 0);
  }
  EXPECT_TRUE(painted);
  std::cout << "screenshot: " << shot << "\n";
  EXPECT_NE(main, 0u);
  EXPECT_NE(question, 0u);
  if (question) CloseXWindow(question);
  if (main) {
    // Once the box is gone the window closes on request.
    Output("timeout 60 sh -c 'while xdotool search --onlyvisible --name \"^Bestätigen$\" >/dev/null; do sleep 0.1; done'");
    if (!CloseSayingNo(main)) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "the window did not close";
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The update service, the setup and the info page on the web tests' server (127.0.0.1, a free
// port). The setup is a script that notes its arguments and ends with the code of a finished
// repair; its answer comes after a while, so that the progress window can be seen.
class UpdateServer {
 public:
  explicit UpdateServer(const fs::path& Marker) {
    // A setup below 100000 bytes is never started: the script is padded with comment lines.
    std::string setup = "#!/bin/sh\necho \"$@\" > '" + Marker.string() + "'\nexit 148\n";
    while (setup.size() < 120000) setup += "# padding of the fake setup\n";
    httplib::Server& server = FServer.Server();
    server.Get("/update", [this](const httplib::Request&, httplib::Response& Res) {
      Res.set_content(R"({"UpdateAvailable":true,"IsManualUpdate":false,"DownloadUrl":")" + Url("/setup/Quill_Setup.exe") +
                          R"(","AdChannelUrl":")" + Url("/info.html") + R"(","AdChannelWidth":400,"AdChannelHeight":200})",
                      "application/json");
    });
    server.Get("/info.html", [](const httplib::Request&, httplib::Response& Res) {
      Res.set_content("<html><body><h2>Neu in Version 5</h2><p>Schnellere Vorschau.</p></body></html>", "text/html");
    });
    server.Get("/setup/Quill_Setup.exe", [setup](const httplib::Request&, httplib::Response& Res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      Res.set_content(setup, "application/octet-stream");
    });
    FServer.Start();
  }
  std::string Url(const std::string& Path) const { return FServer.Url(Path); }

 private:
  qbwebtest::TestServer FServer;
};

TEST_F(ProgramEndToEnd, AnUpdateRunsThroughTheRealSetupStarterAndStartsTheProgramAgain) {
  const std::string show = SavedShow();
  // The program this process stands for is the real binary (the copy the update makes is of it).
  fs::create_symlink(QB_PROGRAM, platform::ProgramFile());
  const fs::path marker = fs::path(FEnv.Dir("")) / "setup-ran.txt";
  UpdateServer server(marker);
  ::setenv("QB_UPDATE_SERVICE_URL", server.Url("/update").c_str(), 1);
  // This process starts the copy for real.
  const platform::TStartProgramHook noHook = platform::SetStartProgramHook(nullptr);
  controls::TPromptServiceScope scope(Prompts);
  // The show's name is no title; the setup may run; and when the ending program asks whether the
  // show's changes (its thumbnails, made meanwhile) are saved first, they are not.
  Prompts.MessageAnswers = {mrNo, mrYes, mrNo};
  std::string progressCaption;
  Prompts.OnDialog = [&progressCaption](QDialog* Dialog) {
    progressCaption = Dialog->windowTitle().toStdString();
    QTimer::singleShot(700, Dialog, [Dialog] { Shot(Dialog, "update-progress.png"); });
    return Dialog->exec();
  };
  bool updateShown = false;
  const int code = Run({"quillborne", "-lGerman", show}, [&](QWidget* Window) {
    auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
    ASSERT_NE(main, nullptr);
    // The check at start runs on a worker; its news shows the button and the balloon.
    updateShown = QTest::qWaitFor([main] { return !main->UpdateButton()->isHidden(); }, 60000);
    ASSERT_TRUE(updateShown);
    QTest::qWait(300);
    const std::string shot = (ShotFolder() / "update-info.png").string();
    EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
    std::cout << "screenshot: " << shot << "\n";
    main->UpdateButton()->click();  // downloads, asks, starts the copy and ends this program
  });
  platform::SetStartProgramHook(noHook);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(updateShown);
  EXPECT_EQ(progressCaption, "Quillborne - Updatedownload");
  std::string asked;
  for (const auto& r : Prompts.Requests) asked += r.Kind + ": " + r.Title + " / " + r.Text + "\n";
  ASSERT_GE(Prompts.Requests.size(), 3u) << asked;
  ASSERT_LE(Prompts.Requests.size(), 4u) << asked;
  EXPECT_EQ(Prompts.Requests[1].Kind, "dialog") << asked;  // the progress window
  EXPECT_NE(Prompts.Requests[2].Text.find("Das Update steht nun zur Installation bereit."), std::string::npos);
  if (Prompts.Requests.size() == 4u) {
    EXPECT_EQ(Prompts.Requests[3].Text, "Möchten Sie die Änderungen in \"show.kfd\" abspeichern?") << asked;
  }

  // The copy runs as setup starter: its window, the setup, then the program again with the show.
  const unsigned long starter = WaitForWindow("--name 'Setup-Starter$'");
  EXPECT_NE(starter, 0u);
  if (starter) {
    const std::string shot = (ShotFolder() / "setup-starter.png").string();
    EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
    std::cout << "screenshot: " << shot << "\n";
  }
  // Started without a language switch, the program asks for its language first (Return: OK).
  const unsigned long language = WaitForWindow("--name '^Kelvaron Quillborne$'");
  EXPECT_NE(language, 0u);
  if (language) Output("xdotool windowfocus --sync " + std::to_string(language) + " key Return");
  const unsigned long again = WaitForWindow("--name '^Kelvaron Quillborne 4$'");
  if (!again) {
    const std::string late = (ShotFolder() / "starter-late.png").string();
    EXPECT_EQ(std::system(("import -window root '" + late + "'").c_str()), 0);
    std::cout << "screenshot: " << late << "\nsetup ran: " << fs::exists(marker) << "\n";
  }
  ASSERT_NE(again, 0u);
  EXPECT_EQ(ReadFile(marker), "/update SILENT=TRUE\n");  // the silent setup
  // The show came along, and the answer given before it (its name is no title) came with it: the
  // question is not asked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(Output("xdotool search --name '^Bestätigen$' 2>/dev/null"), "")
      << "the title question came again after the update";
  const std::string shot = (ShotFolder() / "after-update.png").string();
  EXPECT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
  std::cout << "screenshot: " << shot << "\n";
  EXPECT_TRUE(CloseSayingNo(again));
}

}  // namespace
}  // namespace qb
