// What a new user meets first, on an X server with a window manager (openbox), in English, with the
// program's own message boxes and dialogs (no scripted answers: a timer of the test answers each
// box as the user would, after a screenshot):
//   1. closing the window with unsaved changes asks whether they are saved: Cancel keeps the window
//      and the changes, No closes and leaves the file as it was, Yes saves and closes;
//   2. F1 opens the help, beside the main window and wholly on the screen (also from the maximised
//      window), and F1 in the slideshow settings opens that dialog's page;
//   3. on the page that creates a distributable saver, a folder typed into the destination field
//      (the folder completion's list open) and one click on "Create" build the saver;
//   4. a song file of zero bytes added to the background music is refused with its reason;
//   5. a show with a byte changed by damage opens with one warning that says so and where, in the
//      program's words, inside the screen;
//   6. in German, Qt's own file dialog is German too, and the page buttons' captions show whole.
// Screenshots land below $QB_TEST_TMP/first-use/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QApplication>
#include <QCompleter>
#include <QLabel>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../player_gpuwindow/PinLibraries.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "common/AppEnvironment.h"
#include "common/WindowDriving.h"
#include "controls/DirectoryPickers.h"
#include "controls/PaintBox32Button.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "media/sound/MusicPlayList.h"
#include "platform/Processes.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/HelpFile.h"
#include "shell/KelvWebBrowser.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"

extern char** environ;

namespace qb::test_first_use_window {
namespace {

namespace fs = std::filesystem;
using test::FindNamed;
using test::XDoTool;

constexpr int kPictures = 3;

// A small 24-bit BMP in one colour with a lighter band.
void WriteSmallBmp(const fs::path& File, uint8_t Red, uint8_t Green, uint8_t Blue) {
  constexpr int w = 64, h = 48;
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
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + size_t(y) * row + size_t(x) * 3];
      const bool band = y > h / 3 && y < h * 2 / 3;
      p[0] = band ? 230 : Blue;
      p[1] = band ? 230 : Green;
      p[2] = band ? 230 : Red;
    }
  std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

fs::path ShotFolder() {
  const fs::path folder = test::TestTempRoot() / "first-use";
  fs::create_directories(folder);
  return folder;
}

// The whole screen, with the window manager's frames.
void ScreenShot(const std::string& Name) {
  QApplication::processEvents();
  const fs::path file = ShotFolder() / Name;
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG"))
      << file;
  std::cout << "screenshot: " << file.string() << "\n";
}

// A window alone, as it paints itself (whatever lies over it on the screen).
void WindowShot(QWidget* Window, const std::string& Name) {
  // The events may delete the window (a dialog closed meanwhile): it is not shot then.
  const QPointer<QWidget> window(Window);
  QApplication::processEvents();
  if (!window) return;
  const fs::path file = ShotFolder() / Name;
  EXPECT_TRUE(window->grab().save(QString::fromStdString(file.string()), "PNG")) << file;
  std::cout << "screenshot: " << file.string() << "\n";
}

bool WaitFor(const std::function<bool()>& Done, double Seconds) { return QTest::qWaitFor(Done, int(Seconds * 1000)); }

// The centre of a widget on the screen, as xdotool's arguments.
QStringList ScreenCentre(QWidget* Widget) {
  const QPoint p = Widget->mapToGlobal(Widget->rect().center());
  return {QString::number(p.x()), QString::number(p.y())};
}

Ref<ISlideShowDocument> Document() {
  Ref<IMainApplication> app = GetMainApplication();
  return app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
}

bool DocumentModified() {
  Ref<IDocumentModifyObserver> observer = Query<IDocumentModifyObserver>(Document());
  return observer && observer->IsModified();
}

std::string ReadFile(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- the fixture

class FirstUse : public ::testing::Test {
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
    const uint8_t colours[kPictures][3] = {{200, 60, 40}, {40, 140, 200}, {60, 170, 70}};
    for (int i = 0; i < kPictures; ++i)
      WriteSmallBmp(FPictures / ("Picture " + std::to_string(i + 1) + ".bmp"), colours[i][0], colours[i][1],
                    colours[i][2]);
  }
  void TearDown() override {
    FWindowManager.Stop();
    platform::SetStartProgramHook(FStartHook);
    SetScreenSaverProgramFolder("");
  }

  // Runs the program in English with the window manager; the driver gets the main window once it
  // shows, at (40, 40) in 1024 x 700. A window the driver left open is closed afterwards.
  int Run(const std::function<void(shell::TScreenSaverMainForm*)>& Driver) {
    FArgs = {"quillborne", "-l" + FLanguage};
    FArgv.clear();
    for (std::string& a : FArgs) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    bool driven = false;
    const int code = RunQuillborne(static_cast<int>(FArgs.size()), FArgv.data(), [&](QWidget* Window) {
      auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
      EXPECT_NE(main, nullptr);
      QTimer answers;
      QObject::connect(&answers, &QTimer::timeout, [this] { AnswerModal(); });
      answers.start(50);
      if (main) {
        main->showNormal();
        main->setGeometry(40, 40, 1024, 700);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window, 30000));
        EXPECT_TRUE(WaitFor([&] { return main->FrameClass() == shell::ComposePageClass; }, 30));
        QTest::qWait(300);
        Driver(main);
        driven = true;
        test::PinLoadedLibraries();
      }
      if (Window->isVisible()) {
        // Nothing more is kept: the question, if any, is answered No.
        if (DocumentModified()) Expect("", "&No");
        Window->close();
      }
    });
    EXPECT_TRUE(driven);
    EXPECT_TRUE(FExpected.empty()) << FExpected.size() << " boxes did not come";
    return code;
  }

  // ---- the modal windows, answered as the user would

  struct TExpectedBox {
    std::string Shot;  // the screen's screenshot once the box shows (empty: none)
    QString Button;    // the caption of the button pressed
  };
  // The next message box is answered with the button captioned Button.
  void Expect(const std::string& Shot, const QString& Button) { FExpected.push_back({Shot, Button}); }
  // Runs for each other modal window once (a dialog of the program); nil: such a window fails.
  std::function<void(QWidget*)> OnDialog;
  std::vector<std::string> Boxes;  // the texts of the message boxes, in order
  std::vector<QRect> BoxFrames;    // where they showed

  void AnswerModal() {
    QWidget* modal = QApplication::activeModalWidget();
    // (A box made later may have the address of one answered before: the mark is on the object.)
    if (!modal || !modal->isVisible() || modal->property("answeredByTest").toBool()) return;
    modal->setProperty("answeredByTest", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      // (Without the places where the box may break a long line, its hyphens as written.)
      Boxes.push_back(box->text().remove(QChar(0x200B)).replace(QChar(0x2011), u'-').toStdString());
      std::cout << "box: " << Boxes.back() << "\n";
      if (FExpected.empty()) {
        ADD_FAILURE() << "an unexpected box: " << Boxes.back();
        QTimer::singleShot(300, box, [box] { box->reject(); });
        return;
      }
      const TExpectedBox expected = FExpected.front();
      FExpected.erase(FExpected.begin());
      // The window manager frames and places the box first.
      // The shots run events, which may close and delete the box: a guarded pointer.
      QTimer::singleShot(500, box, [this, box = QPointer<QMessageBox>(box), expected] {
        BoxFrames.push_back(box->frameGeometry());
        if (!expected.Shot.empty()) {
          ScreenShot(expected.Shot);
          WindowShot(box, fs::path(expected.Shot).stem().string() + "-box.png");
        }
        if (!box) {
          ADD_FAILURE() << "the box closed before the test answered it";
          return;
        }
        for (QAbstractButton* b : box->buttons())
          if (b->text() == expected.Button) {
            b->click();
            return;
          }
        QStringList captions;
        for (QAbstractButton* b : box->buttons()) captions << b->text();
        ADD_FAILURE() << "no button \"" << expected.Button.toStdString() << "\" among "
                      << captions.join(", ").toStdString();
        box->reject();
      });
      return;
    }
    if (OnDialog) {
      OnDialog(modal);
      return;
    }
    ADD_FAILURE() << "an unexpected dialog: " << modal->metaObject()->className() << " \""
                  << modal->windowTitle().toStdString() << "\"";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  }

  // The compose page's folder insertion of the test's pictures (the program's own dialog, filled
  // and confirmed).
  void AddThePictures(shell::TScreenSaverMainForm* Main) {
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    const int32_t before = Main->SlideShow() ? Main->SlideShow()->Objects()->Count() : 0;
    OnDialog = [this](QWidget* Modal) {
      auto* folder = dynamic_cast<controls::TAddDirectoryForm*>(Modal);
      ASSERT_NE(folder, nullptr) << Modal->metaObject()->className();
      folder->SetSearchDir(QString::fromStdString(FPictures.string()));
      folder->SetFileTypes(controls::ftPicture);
      folder->SetRecursiveAdd(false);
      folder->SetInsertPosition(controls::ipAtSlideShowEnd);
      QTimer::singleShot(0, folder, [folder] { folder->ClickOK(); });
    };
    page->AddDirectoryAction()->trigger();
    OnDialog = nullptr;
    ASSERT_NE(Main->SlideShow(), nullptr);
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), before + kPictures);
  }

  Ref<IsvcSlideShowDocumentFileOperations> FileOperations() {
    Ref<ISlideShowDocument> document = Document();
    return document ? FindService<IsvcSlideShowDocumentFileOperations>(document.get()) : nullptr;
  }

  test::AppEnvironment FEnv;
  test::TWindowManager FWindowManager;
  test::EnvScope FHome{"HOME", [this] {
                         const std::string home = FEnv.Dir("home");
                         fs::create_directories(home);
                         return home;
                       }()};
  fs::path FProgramDir = [this] {
    const fs::path prog = test::EnglishProgramFolder(FEnv.Scratch().Path(), QB_LANGUAGE_FILE);
    fs::copy(QB_HELP_FOLDER, prog / "Help", fs::copy_options::recursive);
    return prog;
  }();
  test::EnvScope FProgramDirEnv{"QB_PROGRAM_DIR", FProgramDir.string()};
  fs::path FPictures = FEnv.Scratch().Path() / "Pictures";
  std::string FLanguage = "English";  // the language the program is started in ("-l")

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
  std::vector<TExpectedBox> FExpected;
};

// 1. Unsaved changes are never lost by closing the window: the question comes with the show's
// name; Cancel keeps the window and the changes, Yes saves and closes; in the next start No
// closes and the file stays as it was saved.
TEST_F(FirstUse, ClosingWithUnsavedChangesAsksFirst) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const fs::path file = FEnv.Scratch().Path() / "Holiday.kfd";
  const std::string question = "Do you want to save the changes to \"Holiday.kfd\"?";
  const int first = Run([&](shell::TScreenSaverMainForm* Main) {
    AddThePictures(Main);
    // Saved as "Holiday.kfd" (the title is the show's name, so nothing asks for one).
    Main->ScreenSaverWizard().Properties().Title = "Holiday";
    ASSERT_TRUE(FileOperations());
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(file.string(), true));
    ASSERT_FALSE(DocumentModified());
    // A picture removed: the show has changes.
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    TSlideShow* show = Main->SlideShow();
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    {
      Ref<IInterfaceList<IInterface>> only = NewInterfaceList<IInterface>();
      only->Add(Ref<IInterface>(show->Objects()->GetSlideShowObject(0)->AsIInterface()));
      selection->SetSelectedItems(only.get(), 0);
    }
    QTest::qWait(100);
    ASSERT_TRUE(page->RemoveAction()->isEnabled());
    page->RemoveAction()->trigger();
    ASSERT_EQ(show->Objects()->Count(), kPictures - 1);
    ASSERT_TRUE(DocumentModified());

    // Cancel: the window stays with its changes.
    Boxes.clear();
    Expect("01-close-asks.png", "Cancel");
    Main->close();
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], question);
    EXPECT_TRUE(Main->isVisible()) << "Cancel closed the window";
    EXPECT_TRUE(DocumentModified());
    EXPECT_EQ(Main->SlideShow()->Objects()->Count(), kPictures - 1);
    QTest::qWait(500);
    ScreenShot("01-after-cancel.png");

    // Yes: saved, then closed.
    Expect("", "&Yes");
    Main->close();
    EXPECT_EQ(Boxes.size(), 2u);
    EXPECT_FALSE(Main->isVisible()) << "Yes did not close the window";
  });
  EXPECT_EQ(first, 0);
  ASSERT_TRUE(fs::exists(file));

  // The saved show has the picture removed; No leaves the file as it was.
  const std::string saved = ReadFile(file);
  const int second = Run([&](shell::TScreenSaverMainForm* Main) {
    Main->ScreenSaverWizard().Properties().Title = "Holiday";
    ASSERT_TRUE(FileOperations()->DocumentOpen(file.string(), true));
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures - 1);
    AddThePictures(Main);  // a folder added twice: the show grows
    ASSERT_TRUE(DocumentModified());
    Boxes.clear();
    Expect("01-close-asks-again.png", "&No");
    Main->close();
    EXPECT_EQ(Boxes, std::vector<std::string>{question});
    EXPECT_FALSE(Main->isVisible()) << "No did not close the window";
  });
  EXPECT_EQ(second, 0);
  EXPECT_EQ(ReadFile(file), saved) << "No changed the file";
}

// 2. F1 opens the help beside the main window, wholly on the screen, in the program's words; F1
// in the slideshow settings opens the page of that dialog.
TEST_F(FirstUse, F1OpensTheHelpBesideTheWindowOnTheScreen) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const auto shownPage = [] {
    shell::THelpViewer* viewer = shell::THelpViewer::Current();
    if (!viewer) return std::string("(no help window)");
    const std::string file = QUrl(QString::fromStdString(viewer->Browser()->LocationURL())).toLocalFile().toStdString();
    const size_t at = file.find("/Help/");
    return at == std::string::npos ? file : file.substr(at + 6);
  };
  std::string fromSettings;
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    Main->setGeometry(40, 40, 900, 700);
    QTest::qWait(300);
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId()), "key", "F1"}));
    ASSERT_TRUE(WaitFor([] { return shell::THelpViewer::Current() && shell::THelpViewer::Current()->isVisible(); }, 20))
        << "F1 opened no help";
    shell::THelpViewer* viewer = shell::THelpViewer::Current();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer, 30000));
    QTest::qWait(500);  // framed and placed by the window manager
    EXPECT_EQ(shownPage(), "Quillborne_en.html");
    const QRect screen = Main->screen()->geometry();
    const QRect help = viewer->frameGeometry(), main = Main->frameGeometry();
    const auto text = [](const QRect& R) {
      return "(" + std::to_string(R.x()) + ", " + std::to_string(R.y()) + ", " + std::to_string(R.width()) + " x " +
             std::to_string(R.height()) + ")";
    };
    EXPECT_TRUE(screen.contains(help)) << "help " << text(help) << " is not wholly on the screen " << text(screen);
    EXPECT_FALSE(help.intersects(main)) << "help " << text(help) << " is not beside the window " << text(main);
    EXPECT_LE(std::abs(help.top() - main.top()), 40) << "help " << text(help) << ", window " << text(main);
    const QString words = qobject_cast<QTextBrowser*>(viewer->Browser()->Widget())->toPlainText();
    EXPECT_TRUE(words.contains("slideshow")) << words.toStdString();
    EXPECT_FALSE(words.contains("Fennick")) << words.toStdString();
    ScreenShot("02-help-on-F1.png");
    viewer->close();
    ASSERT_TRUE(WaitFor([] { return !shell::THelpViewer::Current(); }, 10));

    // From the maximised window: no room beside it, the help lies over it, its frame wholly on the
    // screen.
    Main->showMaximized();
    ASSERT_TRUE(WaitFor([&] { return Main->isMaximized() && Main->width() > screen.width() - 20; }, 30));
    QTest::qWait(300);
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId()), "key", "F1"}));
    ASSERT_TRUE(WaitFor([] { return shell::THelpViewer::Current() && shell::THelpViewer::Current()->isVisible(); }, 20));
    viewer = shell::THelpViewer::Current();
    EXPECT_TRUE(WaitFor([&] { return viewer->frameGeometry() != viewer->geometry() && screen.contains(viewer->frameGeometry()); },
                        10))
        << "help " << text(viewer->frameGeometry()) << " from the maximised window is not wholly on the screen "
        << text(screen);
    ScreenShot("02-help-from-the-maximised-window.png");
    viewer->close();
    ASSERT_TRUE(WaitFor([] { return !shell::THelpViewer::Current(); }, 10));
    Main->showNormal();

    // The slideshow settings (opened on their background music page) have a help button: F1 is it.
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    OnDialog = [&](QWidget* Modal) {
      auto* options = dynamic_cast<TSlideShowOptionsForm*>(Modal);
      ASSERT_NE(options, nullptr) << Modal->metaObject()->className();
      QTimer::singleShot(500, options, [&, options] {
        EXPECT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(options->winId()), "key", "F1"}));
        EXPECT_TRUE(
            WaitFor([] { return shell::THelpViewer::Current() && shell::THelpViewer::Current()->isVisible(); }, 20));
        QTest::qWait(500);
        fromSettings = shownPage();
        if (shell::THelpViewer* v = shell::THelpViewer::Current()) {
          EXPECT_TRUE(screen.contains(v->frameGeometry())) << "help " << text(v->frameGeometry());
        }
        ScreenShot("02-help-from-the-slideshow-settings.png");
        options->reject();
      });
    };
    page->AddBGMusicAction()->trigger();
    OnDialog = nullptr;
  });
  EXPECT_EQ(code, 0);
  // The dialog opens on its music page, and F1 opens that page's help.
  EXPECT_EQ(fromSettings, "Quillborne_en/12400.html");
}

// 3. The destination folder of a distributable saver typed into its field (the folder completion
// lists the folders that begin so) and one click on "Create": the saver is built.
TEST_F(FirstUse, OneClickOnCreateBuildsAfterTypingTheFolder) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const fs::path out = FEnv.Scratch().Path() / "Savers";
  fs::create_directories(out);
  fs::create_directories(FEnv.Scratch().Path() / "Savers of last year");
  std::string summary, success;
  bool listOpen = false;
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    AddThePictures(Main);
    Main->SwitchPage(shell::SettingsPageClass);
    QTest::keyClicks(FindNamed<QLineEdit>(Main, "edt_Title"), "Holiday");
    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_Distribute")->click();
    Main->SwitchPage(shell::BuildPageClass);
    ASSERT_EQ(Main->FrameClass(), shell::BuildPageClass);
    QTest::qWait(300);
    auto* folder = FindNamed<controls::TVETDirectoryEdit>(Main, "edt_DistributeDir");
    auto* create = FindNamed<QPushButton>(Main, "btn_CreateDistrib");
    ASSERT_TRUE(folder && create);
    // The parent folder stands in the field; the last name is typed as a user types it, into the
    // field clicked first, at its end. (xdotool drops a key now and then in a long text typed on a
    // loaded machine.)
    const QString parent = QString::fromStdString(out.parent_path().string());
    folder->SetDirectory(parent + "/");
    ASSERT_TRUE(XDoTool(QStringList{"mousemove", "--sync"} + ScreenCentre(folder->Edit()) + QStringList{"click", "1"}));
    // The field's folder list is read once it has the focus, in the background; the user types
    // once the folders are there (as a user waits for the list).
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          auto* model = folder->Edit()->completer()
                            ? qobject_cast<QFileSystemModel*>(folder->Edit()->completer()->model())
                            : nullptr;
          if (!model) return false;
          const QModelIndex index = model->index(parent);
          if (model->canFetchMore(index)) model->fetchMore(index);
          return index.isValid() && model->rowCount(index) >= 2;
        },
        20000))
        << "the folders of " << parent.toStdString() << " were not read";
    ASSERT_TRUE(XDoTool({"key", "End"}));
    ASSERT_TRUE(XDoTool({"type", "--delay", "60", QString::fromStdString(out.filename().string())}));
    // The list opens once the folder has been read (on a loaded machine a while after the typing).
    (void)QTest::qWaitFor([&] { return folder->Edit()->completer() && folder->Edit()->completer()->popup()->isVisible(); },
                          20000);
    QTest::qWait(300);
    ASSERT_EQ(folder->Directory().toStdString(), out.string());
    listOpen = folder->Edit()->completer() && folder->Edit()->completer()->popup()->isVisible();
    ScreenShot("03-folder-typed.png");
    OnDialog = [&](QWidget* Modal) {
      auto* form = dynamic_cast<TErrorSummaryForm*>(Modal);
      ASSERT_NE(form, nullptr) << Modal->metaObject()->className();
      summary = form->Message();
      QTimer::singleShot(500, form, [form] {
        ScreenShot("03-built-with-one-click.png");
        form->accept();
      });
    };
    // One click.
    ASSERT_TRUE(XDoTool(QStringList{"mousemove", "--sync"} + ScreenCentre(create) + QStringList{"click", "1"}));
    EXPECT_TRUE(WaitFor([&] { return !summary.empty(); }, 120)) << "one click on \"Create\" built nothing";
    QTest::qWait(700);
    OnDialog = nullptr;
    const fs::path built = fs::exists(out / "Holiday.zip") ? out / "Holiday.zip" : out / "Holiday.scr";
    success = ResFmt(SSSBuiltSuccess, built.string());
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(listOpen) << "the folder completion's list was not open at the click";
  EXPECT_EQ(summary, success);
  EXPECT_TRUE(fs::exists(out / "Holiday.scr") || fs::exists(out / "Holiday.zip"));
}

// 4. A song of zero bytes added to the background music: it is not added, and the user reads why.
TEST_F(FirstUse, AnEmptySongIsRefusedWithItsReason) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const fs::path empty = FEnv.Scratch().Path() / "Silence.ogg";
  std::ofstream(empty, std::ios::binary).flush();
  ASSERT_EQ(fs::file_size(empty), 0u);
  int32_t songs = -1;
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    OnDialog = [&](QWidget* Modal) {
      auto* options = dynamic_cast<TSlideShowOptionsForm*>(Modal);
      ASSERT_NE(options, nullptr) << Modal->metaObject()->className();
      QTimer::singleShot(500, options, [&, options] {
        auto* music = dynamic_cast<TSlideShowPropertiesMusicEditorFrame*>(options->Frame()->Frame());
        ASSERT_NE(music, nullptr) << "the settings do not open on the background music";
        // What "+" does with the file chosen in its file dialog.
        Expect("04-empty-song-refused.png", "OK");
        music->AddFiles({empty.string()});
        songs = music->PlayList() ? music->PlayList()->Count() : -1;
        options->reject();
      });
    };
    Boxes.clear();
    page->AddBGMusicAction()->trigger();
    OnDialog = nullptr;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(songs, 0);
  EXPECT_EQ(Boxes,
            std::vector<std::string>{"These files were not added:\n\n\"" + empty.string() + "\"\nThe file is empty."});
}

// 5. A show with a byte changed by damage in a stored class name opens with one warning: the file
// is damaged from a byte, and what is missing is named in the program's words, without raw bytes
// or stored class names; the box, long file name and all, stays on the screen.
TEST_F(FirstUse, ADamagedShowSaysWhereInOneReadableBox) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const std::string stem = "Holiday by the sea with a name long enough to be wrapped in the box";
  const fs::path file = FEnv.Scratch().Path() / (stem + ".kfd");
  const int first = Run([&](shell::TScreenSaverMainForm* Main) {
    AddThePictures(Main);
    Main->ScreenSaverWizard().Properties().Title = stem;
    ASSERT_TRUE(FileOperations()->DocumentSaveAs(file.string(), true));
  });
  ASSERT_EQ(first, 0);
  std::string bytes = ReadFile(file);
  const size_t at = bytes.find("TPictureSlideShowObject");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 9] = '\xF3';
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  QRect screen;
  const int second = Run([&](shell::TScreenSaverMainForm* Main) {
    screen = Main->screen()->geometry();
    Main->ScreenSaverWizard().Properties().Title = stem;
    Boxes.clear();
    Expect("05-damaged-show.png", "OK");
    EXPECT_TRUE(FileOperations()->DocumentOpen(file.string(), false));
    EXPECT_EQ(Boxes.size(), 1u) << ::testing::PrintToString(Boxes);
  });
  EXPECT_EQ(second, 0);
  ASSERT_FALSE(Boxes.empty());
  const std::string& text = Boxes[0];
  EXPECT_EQ(text.rfind("The slideshow \"" + file.string() + "\" is damaged from byte ", 0), 0u) << text;
  EXPECT_NE(text.find(": the file is damaged here, an object of the slideshow is missing"), std::string::npos) << text;
  EXPECT_EQ(text.find("TPicture"), std::string::npos) << text;
  EXPECT_EQ(text.find("not support"), std::string::npos) << text;
  ASSERT_FALSE(BoxFrames.empty());
  EXPECT_TRUE(screen.contains(BoxFrames[0]))
      << "the box runs past the screen: " << BoxFrames[0].x() << ", " << BoxFrames[0].y() << ", "
      << BoxFrames[0].width() << " x " << BoxFrames[0].height();
}

// 6. In German, Qt's own file dialog speaks German too (no English text in it), and the page
// buttons show their whole captions ("Bildschirmschoner erstellen", no word cut off).
TEST_F(FirstUse, InGermanTheFileDialogAndThePageButtonsReadWhole) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  FLanguage = "Deutsch";
  std::set<std::string> texts;
  std::vector<std::string> captions;
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    for (QWidget* w : Main->MenuColumn()->findChildren<QWidget*>())
      if (auto* button = dynamic_cast<controls::TPaintBox32Button*>(w); button && !button->Caption().empty())
        for (const QString& line : controls::WrapCaption(button->font(), QString::fromStdString(button->Caption()),
                                                         controls::TPaintBox32Button::CaptionWidth(button->width()), 0))
          captions.push_back(line.toStdString());
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    WindowShot(Main, "06-german-window.png");
    OnDialog = [&](QWidget* Modal) {
      auto* dialog = qobject_cast<QFileDialog*>(Modal);
      ASSERT_NE(dialog, nullptr) << Modal->metaObject()->className();
      QTimer::singleShot(500, dialog, [&, dialog] {
        ScreenShot("06-german-file-dialog.png");
        for (auto* label : dialog->findChildren<QLabel*>()) texts.insert(label->text().toStdString());
        for (auto* button : dialog->findChildren<QAbstractButton*>()) {
          texts.insert(button->text().toStdString());
          texts.insert(button->toolTip().toStdString());
        }
        for (auto* header : dialog->findChildren<QHeaderView*>())
          for (int c = 0; header->model() && c < header->model()->columnCount(); ++c)
            texts.insert(header->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        dialog->reject();
      });
    };
    page->LoadSlideShowAction()->trigger();
    OnDialog = nullptr;
  });
  EXPECT_EQ(code, 0);
  // Every line of a page button's caption whole, the build page's among them.
  EXPECT_NE(std::find(captions.begin(), captions.end(), "Bildschirmschoner"), captions.end());
  for (const std::string& line : captions) EXPECT_EQ(line.find("\u2026"), std::string::npos) << line;
  // Qt's file dialog: its German texts, none of its English ones (compared without the "&" of
  // their accelerators).
  ASSERT_FALSE(texts.empty()) << "no file dialog came";
  {
    std::set<std::string> plain;
    for (std::string t : texts) {
      t.erase(std::remove(t.begin(), t.end(), '&'), t.end());
      plain.insert(t);
    }
    texts = plain;
  }
  EXPECT_TRUE(texts.count("Suchen in:") && texts.count("Dateiname:")) << "the file dialog is not in German";
  const char* english[] = {"Look in:", "File name:", "Files of type:", "Open", "Cancel", "Back", "Forward",
                           "Parent Directory", "Create New Folder", "List View", "Detail View", "Size", "Type",
                           "Date Modified"};
  for (const char* text : english) EXPECT_EQ(texts.count(text), 0u) << "English in the German file dialog: " << text;
}

}  // namespace
}  // namespace qb::test_first_use_window
