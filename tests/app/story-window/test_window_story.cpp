// A second user's story with the program on an X server (run under run-under-xvfb), in English,
// about the main window itself:
//   1. with a window manager (openbox) the window is maximised, closed, and comes back
//      maximised at the next start with the compose page's views in the sizes they had; put
//      back to normal it takes the size it had before it was maximised; the box about the
//      program opens over the window, not in the middle of the screen;
//   2. the window and the "Thumbnails" pane, floated, both left partly beyond the screen's edge,
//      come back wholly on the screen at the next start, and so does the pane when it is closed
//      beyond the edge and opened again;
//   3. a show of large, incompressible pictures is built as a distributable, compressed saver:
//      the build page's progress display shows the packing step with at least two different
//      percentages while the ZIP archive is written, and the window is not greyed out.
// Every page and dialog the story opens is saved as a screenshot below
// $QB_TEST_TMP/window-story/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMargins>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QtTest/QTest>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../../player_gpuwindow/PinLibraries.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "common/AppEnvironment.h"
#include "common/LiveWidgets.h"
#include "common/WindowDriving.h"
#include "controls/AboutBox.h"
#include "controls/DirectoryPickers.h"
#include "controls/FileLabel.h"
#include "controls/ProgressDisplay.h"
#include "controls/PromptService.h"
#include "document/SlideShow.h"
#include "editor/DevExpressViewManager.h"
#include "editor/EditorIntf.h"
#include "editor/SlideShowAppForm.h"
#include "platform/Processes.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/plugins/MainApplication.h"

extern char** environ;

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::FindNamed;
using test::FindOfClass;

// ---- the material: pictures of noise, which deflate cannot shrink, so that packing them takes
// a while

constexpr int kNoisePictures = 4;
constexpr int kNoiseWidth = 3000, kNoiseHeight = 2000;

// A 24-bit BMP of pseudo-random pixels (xorshift from Seed), with a light band across its middle
// so that a thumbnail shows more than grey.
void WriteNoiseBmp(const fs::path& File, uint32_t Seed) {
  const uint32_t row = uint32_t(kNoiseWidth) * 3;  // a multiple of four
  const uint32_t size = 54 + row * uint32_t(kNoiseHeight);
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) b[At + size_t(i)] = uint8_t(V >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(kNoiseWidth));
  put32(22, uint32_t(kNoiseHeight));
  b[26] = 1;
  b[28] = 24;
  put32(34, row * uint32_t(kNoiseHeight));
  uint32_t x = Seed | 1;
  for (int y = 0; y < kNoiseHeight; ++y) {
    uint8_t* p = &b[54 + size_t(y) * row];
    const bool band = y > kNoiseHeight * 2 / 5 && y < kNoiseHeight * 3 / 5;
    for (uint32_t i = 0; i < row; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      p[i] = band ? uint8_t(0xC0 | (x & 0x3F)) : uint8_t(x >> 24);
    }
  }
  std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct TWindowMaterial {
  fs::path Dir;
  fs::path Pictures;
  TWindowMaterial() {
    std::string tmpl = (test::TestTempRoot() / "window-story-material-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temp folder");
    Dir = tmpl;
    Pictures = Dir / "Pictures";
    fs::create_directories(Pictures);
    for (int i = 0; i < kNoisePictures; ++i)
      WriteNoiseBmp(Pictures / ("Noise " + std::to_string(i + 1) + ".bmp"), 0x9E3779B9u * uint32_t(i + 1));
  }
  ~TWindowMaterial() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TWindowMaterial& WindowMaterial() {
  static TWindowMaterial m;
  return m;
}

fs::path WindowShotFolder() {
  const fs::path folder = test::TestTempRoot() / "window-story";
  fs::create_directories(folder);
  return folder;
}

void SaveShot(const QPixmap& Shot, const std::string& Name) {
  QApplication::processEvents();
  const fs::path file = WindowShotFolder() / Name;
  EXPECT_TRUE(Shot.save(QString::fromStdString(file.string()), "PNG")) << file;
  std::cout << "screenshot: " << file.string() << "\n";
}

// A window as the X server shows it.
void WindowShot(QWidget* Window, const std::string& Name) {
  // The events may delete the window (a dialog closed meanwhile): it is not shot then.
  const QPointer<QWidget> window(Window);
  QApplication::processEvents();
  if (window) SaveShot(QGuiApplication::primaryScreen()->grabWindow(window->winId()), Name);
}

// The whole screen, with the window manager's frames.
void ScreenShot(const std::string& Name) {
  QApplication::processEvents();
  SaveShot(QGuiApplication::primaryScreen()->grabWindow(0), Name);
}

// The compose page's docks: name and size.
std::map<std::string, QSize> DockSizes(shell::TScreenSaverMainForm* Main) {
  std::map<std::string, QSize> sizes;
  auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
  if (!page || !page->AppForm()) return sizes;
  for (QDockWidget* d : page->AppForm()->findChildren<QDockWidget*>())
    if (d->isVisible()) sizes[d->objectName().toStdString()] = d->size();
  return sizes;
}

bool Near(const QSize& A, const QSize& B, int Tolerance) {
  return std::abs(A.width() - B.width()) <= Tolerance && std::abs(A.height() - B.height()) <= Tolerance;
}

// ---- the fixture

class WindowStory : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)WindowMaterial();
    RegisterBuiltInLayouts();
    fs::create_directories(FProgramDir / "Data");
    std::ofstream(FProgramDir / "quillborne") << "program";
    fs::create_symlink(QB_SAVER_PROGRAM, FProgramDir / "Data" / "SlideShowScreenSaver.scr");
    SetScreenSaverProgramFolder(FProgramDir.string());
    FStartHook = platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
    Prompts.OnDialog = [this](QDialog* Dialog) { return AnswerDialog(Dialog); };
  }
  void TearDown() override {
    FWindowManager.Stop();
    platform::SetStartProgramHook(FStartHook);
    SetScreenSaverProgramFolder("");
  }

  // Runs the program; the driver gets its main window once the window is shown.
  int Run(const std::function<void(shell::TScreenSaverMainForm*)>& Driver) {
    FArgs = {"quillborne"};
    FArgv.clear();
    for (std::string& a : FArgs) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    bool driven = false;
    const int code = RunQuillborne(static_cast<int>(FArgs.size()), FArgv.data(), [&](QWidget* Window) {
      auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
      EXPECT_NE(main, nullptr);
      if (main) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
        Driver(main);
        driven = true;
        test::PinLoadedLibraries();
      }
      test::CloseUnsaved(Window, Prompts);
    });
    EXPECT_TRUE(driven);
    return code;
  }

  int AnswerDialog(QDialog* Dialog) {
    if (auto* language = dynamic_cast<shell::TfrmStartLanguageSelection*>(Dialog)) {
      // With a window manager the box is framed and placed first: it may take a moment longer.
      EXPECT_TRUE(QTest::qWaitForWindowExposed(language, 30000));
      QTest::qWait(300);
      if (LanguageBoxes == 0) ScreenShot("00-language-box.png");
      QListWidget* list = language->LanguageList();
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == LANG_ID_ENGLISH) list->setCurrentRow(i);
      ++LanguageBoxes;
      return int(QDialog::Accepted);
    }
    if (auto* folder = dynamic_cast<controls::TAddDirectoryForm*>(Dialog)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(folder));
      folder->SetSearchDir(QString::fromStdString(WindowMaterial().Pictures.string()));
      folder->SetFileTypes(controls::ftPicture);
      folder->SetRecursiveAdd(false);
      folder->SetInsertPosition(controls::ipAtSlideShowEnd);
      WindowShot(folder, "02-add-folder.png");
      folder->ClickOK();
      return folder->result();
    }
    if (auto* about = dynamic_cast<controls::TfrmGenericAbout*>(Dialog)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(about));
      QTest::qWait(200);  // the window manager frames and places it
      AboutFrame = about->frameGeometry();
      WindowShot(about, "01-about-box.png");
      ScreenShot("01-about-over-the-window.png");
      return int(QDialog::Accepted);
    }
    ADD_FAILURE() << "an unexpected dialog: " << Dialog->metaObject()->className() << " \""
                  << Dialog->windowTitle().toStdString() << "\"";
    return int(QDialog::Rejected);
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
    return prog;
  }();
  test::EnvScope FProgramDirEnv{"QB_PROGRAM_DIR", FProgramDir.string()};
  controls::TScriptedPromptService Prompts;
  int LanguageBoxes = 0;
  QRect AboutFrame;

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
};

bool WaitFor(const std::function<bool()>& Done, double Seconds) { return QTest::qWaitFor(Done, int(Seconds * 1000)); }

// 1. The window's place: closed maximised, it comes back maximised with the compose page's views
// in their sizes, and its normal size is the one it had before; the box about the program opens
// over the window.
TEST_F(WindowStory, ComesBackMaximisedWithItsViews) {
  controls::TPromptServiceScope scope(Prompts);
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  QSize normalSize;
  std::map<std::string, QSize> docks;
  const int first = Run([&](shell::TScreenSaverMainForm* Main) {
    ASSERT_EQ(LanguageBoxes, 1);
    EXPECT_EQ(GetLocalizer().CurrentLocale(), LANG_ID_ENGLISH);
    // The window's caption names the program once.
    EXPECT_EQ(Main->windowTitle().toStdString(), "Kelvaron Quillborne 4");
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    EXPECT_FALSE(Main->isMaximized()) << "the first start is not maximised";
    normalSize = Main->size();
    ScreenShot("01-first-start.png");
    WindowShot(Main, "01-compose-page.png");

    // The box about the program, with the window at the left of the screen: it opens over the
    // window.
    Main->move(0, 0);
    QTest::qWait(300);
    Main->ShowAbout();
    const QRect frame = Main->frameGeometry();
    EXPECT_TRUE(frame.contains(AboutFrame.center()))
        << "the box about the program is not over the window: box centre (" << AboutFrame.center().x() << ", "
        << AboutFrame.center().y() << "), window (" << frame.x() << ", " << frame.y() << ", " << frame.width()
        << " x " << frame.height() << ")";

    Main->showMaximized();
    const QRect area = Main->screen()->availableGeometry();
    ASSERT_TRUE(WaitFor([&] { return Main->isMaximized() && Main->width() > area.width() - 20; }, 30))
        << "the window manager does not maximise the window";
    QTest::qWait(500);
    docks = DockSizes(Main);
    ScreenShot("01-maximised.png");
  });
  EXPECT_EQ(first, 0);
  ASSERT_FALSE(docks.empty()) << "the compose page shows no views";

  const int second = Run([&](shell::TScreenSaverMainForm* Main) {
    const QRect area = Main->screen()->availableGeometry();
    EXPECT_TRUE(WaitFor([&] { return Main->isMaximized() && Main->width() > area.width() - 20; }, 30))
        << "the window does not come back maximised: " << Main->width() << " x " << Main->height();
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    QTest::qWait(500);
    ScreenShot("02-reopened-maximised.png");
    // The views have the sizes they had in the maximised window (a few pixels for the window
    // manager's frame).
    const std::map<std::string, QSize> again = DockSizes(Main);
    EXPECT_EQ(again.size(), docks.size());
    for (const auto& [name, size] : docks) {
      const auto it = again.find(name);
      ASSERT_NE(it, again.end()) << name;
      EXPECT_TRUE(Near(it->second, size, 24)) << name << ": " << it->second.width() << " x " << it->second.height()
                                              << ", was " << size.width() << " x " << size.height();
    }
    // Put back to normal, the window has the size it had before it was maximised.
    Main->showNormal();
    EXPECT_TRUE(WaitFor([&] { return !Main->isMaximized() && Main->size() == normalSize; }, 30))
        << "normal size " << Main->width() << " x " << Main->height() << ", was " << normalSize.width() << " x "
        << normalSize.height();
    ScreenShot("02-normal-again.png");
  });
  EXPECT_EQ(second, 0);
}

// 2. Back on the screen: the window left at (1700, 900) of a 1600 x 1000 screen and the
// "Thumbnails" pane floated with its right part beyond the screen's edge come back wholly on the
// screen, the pane's close button within reach; the pane closed beyond the edge and opened again
// through the panes' menu comes back on the screen too.
TEST_F(WindowStory, TheWindowAndAFloatingPaneComeBackWhollyOnTheScreen) {
  controls::TPromptServiceScope scope(Prompts);
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const auto text = [](const QRect& R) {
    return "(" + std::to_string(R.x()) + ", " + std::to_string(R.y()) + ", " + std::to_string(R.width()) + " x " +
           std::to_string(R.height()) + ")";
  };
  const auto thumbnails = [](shell::TScreenSaverMainForm* Main) -> QDockWidget* {
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    if (!page || !page->AppForm()) return nullptr;
    for (QDockWidget* d : page->AppForm()->findChildren<QDockWidget*>())
      if (d->windowTitle() == "Thumbnails") return d;
    return nullptr;
  };
  const int first = Run([&](shell::TScreenSaverMainForm* Main) {
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    QDockWidget* pane = thumbnails(Main);
    ASSERT_NE(pane, nullptr);
    pane->setFloating(true);
    pane->setGeometry(1300, 300, 600, 300);
    Main->move(1700, 900);
    EXPECT_TRUE(WaitFor([&] { return Main->frameGeometry().topLeft() == QPoint(1700, 900); }, 10))
        << "the window manager keeps the window at " << text(Main->frameGeometry());
    QTest::qWait(300);
    ScreenShot("04-beyond-the-edge.png");
  });
  ASSERT_EQ(first, 0);

  const int second = Run([&](shell::TScreenSaverMainForm* Main) {
    const QRect area = Main->screen()->availableGeometry();
    // Framed by the window manager, the whole window lies on the screen.
    EXPECT_TRUE(WaitFor([&] { return Main->frameGeometry() != Main->geometry() && area.contains(Main->frameGeometry()); },
                        10))
        << "the window " << text(Main->frameGeometry()) << " is not wholly on the screen " << text(area);
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    QDockWidget* pane = thumbnails(Main);
    ASSERT_NE(pane, nullptr) << "the floating pane does not come back";
    QTest::qWait(300);
    ScreenShot("04-back-on-the-screen.png");
    EXPECT_TRUE(pane->isVisible()) << "the floating pane comes back hidden";
    EXPECT_TRUE(pane->isFloating());
    EXPECT_TRUE(area.contains(pane->frameGeometry())) << "the pane " << text(pane->frameGeometry());
    TfraFloatingViewControls* bar = FindFloatingViewControls(pane);
    ASSERT_NE(bar, nullptr);
    QPushButton* close = bar->CloseButton();
    EXPECT_TRUE(close->isVisible());
    EXPECT_TRUE(area.contains(QRect(close->mapToGlobal(QPoint(0, 0)), close->size())))
        << "the pane's close button " << text(QRect(close->mapToGlobal(QPoint(0, 0)), close->size()));

    // Closed beyond the edge, opened again through the panes' menu: on the screen.
    pane->move(1300, 300);
    QTest::qWait(200);
    close->click();
    ASSERT_TRUE(WaitFor([&] { return !thumbnails(Main) || thumbnails(Main)->isHidden(); }, 10)) << "the pane stays";
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    std::unique_ptr<QMenu> menu(page->AppForm()->CreatePaneMenu(Main));
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == "Thumbnails") entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->isChecked());
    entry->trigger();
    ASSERT_TRUE(WaitFor([&] { return thumbnails(Main) && thumbnails(Main)->isVisible(); }, 10))
        << "the menu does not bring the pane back";
    pane = thumbnails(Main);
    QTest::qWait(300);
    EXPECT_TRUE(pane->isFloating());
    EXPECT_TRUE(area.contains(pane->frameGeometry())) << "the pane opened again " << text(pane->frameGeometry());
    ScreenShot("04-opened-again.png");
  });
  EXPECT_EQ(second, 0);
}

// 3. The ZIP archive of a distributable saver: the progress display shows the packing step and
// moves while the archive is written.
TEST_F(WindowStory, PacksTheZipWithAMovingProgress) {
  controls::TPromptServiceScope scope(Prompts);
  const std::string distributeDir = FEnv.Dir("Distribute");
  fs::create_directories(distributeDir);
  std::string compressing;  // the step's caption in the language of the running program
  std::set<std::string> percents;  // seen while the packing step showed
  std::string lastSeen;
  int shots = 0;
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    ASSERT_EQ(LanguageBoxes, 1);
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    page->AddDirectoryAction()->trigger();
    ASSERT_NE(Main->SlideShow(), nullptr);
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kNoisePictures);
    QTest::qWait(500);
    WindowShot(Main, "03-compose-page.png");

    Main->SwitchPage(shell::SettingsPageClass);
    QTest::keyClicks(FindNamed<QLineEdit>(Main, "edt_Title"), "Noise");
    WindowShot(Main, "03-settings-page.png");
    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_Distribute")->click();
    WindowShot(Main, "03-destination-page.png");
    Main->SwitchPage(shell::BuildPageClass);
    ASSERT_EQ(Main->FrameClass(), shell::BuildPageClass);
    auto* folder = FindNamed<controls::TVETDirectoryEdit>(Main, "edt_DistributeDir");
    ASSERT_NE(folder, nullptr);
    folder->SetDirectory(QString::fromStdString(distributeDir));
    FindNamed<QCheckBox>(Main, "chk_Compress")->setChecked(true);
    WindowShot(Main, "03-build-page.png");
    compressing = LoadResString(SSSStepCompress);
    EXPECT_EQ(compressing, "Compressing the screen saver");
    auto* display = FindNamed<controls::TProgressDisplay>(Main, "ProgressDisplay");
    ASSERT_NE(display, nullptr);

    // While the build runs (the click returns when it ended), a timer watches the display's first
    // row: its caption and its bar's percentage; each new percentage of the packing step is shot.
    std::string summary;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      // The shot runs events: the summary's pointer is a guarded one.
      if (const QPointer<TErrorSummaryForm> form = test::VisibleTopLevel<TErrorSummaryForm>()) {
        summary = form->Message();
        WindowShot(form, "03-summary.png");
        if (form) form->accept();
        return;
      }
      QProgressBar* bar = nullptr;
      for (QProgressBar* b : display->findChildren<QProgressBar*>())
        if (b->isVisible() && (!bar || b->y() < bar->y())) bar = b;
      controls::TFileLabel* caption = nullptr;
      for (controls::TFileLabel* l : display->findChildren<controls::TFileLabel*>())
        if (l->isVisible() && (!caption || l->y() < caption->y())) caption = l;
      if (!bar || !caption) return;
      const std::string seen = caption->FileName().toStdString() + " " + bar->text().toStdString();
      if (seen != lastSeen) {
        lastSeen = seen;
        std::cout << "progress: " << seen << "\n";
      }
      if (caption->FileName().toStdString() != compressing) return;
      EXPECT_TRUE(bar->isTextVisible()) << "the bar shows no percentage";
      EXPECT_TRUE(display->rect().contains(bar->geometry())) << "the bar lies outside the display, which shows "
                                                             << display->width() << " x " << display->height();
      const std::string percent = bar->text().toStdString();
      if (percent.empty() || !percents.insert(percent).second || shots >= 3) return;
      ++shots;
      WindowShot(Main, "03-packing-" + std::to_string(shots) + ".png");
    });
    watch.start(30);
    FindNamed<QPushButton>(Main, "btn_CreateDistrib")->click();
    QTest::qWait(200);
    watch.stop();
    EXPECT_EQ(summary, ResFmt(SSSBuiltSuccess, (fs::path(distributeDir) / "Noise.zip").string()));
    WindowShot(Main, "03-build-page-after.png");
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fs::exists(fs::path(distributeDir) / "Noise.zip"));
  EXPECT_GE(percents.size(), 2u) << "the packing step showed fewer than two percentages";
}

// ---- small screens: run on a screen of 1366 x 768 (and one of 1920 x 1080 at scale 1.5)

std::string RectText(const QRect& R) {
  return "(" + std::to_string(R.x()) + ", " + std::to_string(R.y()) + ", " + std::to_string(R.width()) + " x " +
         std::to_string(R.height()) + ")";
}

// The compose page's docked panes by title: their share of the dock site's width and height.
struct TPaneShare {
  double Width = 0, Height = 0;
  QSize Size;
};
std::map<std::string, TPaneShare> DockedPaneShares(shell::TScreenSaverMainForm* Main, QSize* Site = nullptr) {
  std::map<std::string, TPaneShare> shares;
  auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
  if (!page || !page->AppForm()) return shares;
  QMainWindow* site = page->AppForm()->DockSite();
  if (Site) *Site = site->size();
  for (QDockWidget* d : site->findChildren<QDockWidget*>())
    if (d->isVisible() && !d->isFloating())
      shares[d->windowTitle().toStdString()] = {double(d->width()) / std::max(1, site->width()),
                                                double(d->height()) / std::max(1, site->height()), d->size()};
  return shares;
}

// 4. The pane case: the compose page's panes saved in a window of a 4K screen (without a window
// manager the X server lets a window be larger than its screen) come back on a screen of
// 1366 x 768 in proportion to the window where that leaves every pane usable, none of them a
// sliver. Two ways a layout is saved: panes the user arranged (the picture list and the preview
// a little more than half the height) in a window of 3840 x 2100, all in proportion; and a window
// only enlarged to 3800 x 2080 by resizing, not maximising, whose top row stayed low (an earlier
// version gave such a window's growth to the bottom row; a user drags the separator up so), so
// that the top row's share would be a sliver on the small screen: it comes back at a usable
// height, the bottom row keeps the rest and stays the taller one.
TEST_F(WindowStory, PanesComeBackInProportionInASmallerWindow) {
  controls::TPromptServiceScope scope(Prompts);
  struct Way {
    const char* What;
    QSize Window;
    bool Arranged;  // the panes arranged by the user, else as the enlarged window left them
  };
  for (const Way& way : {Way{"panes arranged", QSize(3840, 2100), true},
                         Way{"the window enlarged by resizing", QSize(3800, 2080), false}}) {
    SCOPED_TRACE(way.What);
    std::map<std::string, TPaneShare> big;
    const int first = Run([&](shell::TScreenSaverMainForm* Main) {
      ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
      Main->resize(way.Window);
      ASSERT_TRUE(WaitFor([&] { return Main->size() == way.Window; }, 10));
      auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
      ASSERT_NE(page, nullptr);
      QMainWindow* site = page->AppForm()->DockSite();
      QTest::qWait(300);
      QDockWidget *list = nullptr, *board = nullptr;
      for (QDockWidget* d : site->findChildren<QDockWidget*>()) {
        if (d->windowTitle() == "Picture list") list = d;
        if (!board && d->isVisible() && site->dockWidgetArea(d) == Qt::BottomDockWidgetArea) board = d;
      }
      ASSERT_NE(list, nullptr);
      ASSERT_NE(board, nullptr);
      // Arranged as a user on the large screen leaves them: the picture list and the preview a
      // little more than half the height, the storyboard and the text below them; else the top
      // row as low as the window had it before it was enlarged.
      const int top = way.Arranged ? 1150 : 300;
      site->resizeDocks({list, board}, {top, site->height() - top}, Qt::Vertical);
      QTest::qWait(300);
      big = DockedPaneShares(Main);
    });
    ASSERT_EQ(first, 0);
    ASSERT_GE(big.size(), 3u) << "the compose page shows fewer than three docked panes";
    if (way.Arranged) {
      ASSERT_GT(big["Picture list"].Height, 0.45) << "the large window's picture list was not made tall";
    } else {
      ASSERT_LT(big["Picture list"].Height, 0.25) << "the enlarged window's picture list was not left low";
    }

    const int second = Run([&](shell::TScreenSaverMainForm* Main) {
      const QRect area = Main->screen()->availableGeometry();
      ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
      EXPECT_TRUE(WaitFor([&] { return area.contains(Main->frameGeometry()); }, 10))
          << "the window " << RectText(Main->frameGeometry()) << " is not on the screen " << RectText(area);
      QTest::qWait(500);
      ScreenShot(std::string("05-panes-on-a-small-screen") + (way.Arranged ? "" : "-enlarged") + ".png");
      QSize site;
      const std::map<std::string, TPaneShare> small = DockedPaneShares(Main, &site);
      EXPECT_EQ(small.size(), big.size());
      for (const auto& [title, was] : big) {
        const auto it = small.find(title);
        ASSERT_NE(it, small.end()) << title;
        const TPaneShare& now = it->second;
        std::cout << title << ": " << now.Size.width() << " x " << now.Size.height() << " of " << site.width() << " x "
                  << site.height() << " (shares " << now.Width << ", " << now.Height << "; were " << was.Width << ", "
                  << was.Height << ")\n";
        EXPECT_NEAR(now.Width, was.Width, 0.08) << title << " does not keep its share of the width";
        if (way.Arranged) {
          EXPECT_NEAR(now.Height, was.Height, 0.08) << title << " does not keep its share of the height";
        }
        EXPECT_GE(now.Size.height(), 150) << title << " comes back too low to use";
        EXPECT_GE(now.Size.width(), 150) << title << " comes back too narrow to use";
      }
      // The rows keep their order: the one that had more of the height has more of it now.
      for (const auto& [upper, lower] : {std::pair{"Picture list", "Thumbnails"}, std::pair{"Preview", "Caption"}}) {
        if (!big.count(upper) || !big.count(lower) || !small.count(upper) || !small.count(lower)) continue;
        EXPECT_EQ(big.at(upper).Height < big.at(lower).Height, small.at(upper).Height < small.at(lower).Height)
            << upper << " and " << lower << " swap their order in height";
      }
    });
    EXPECT_EQ(second, 0);
  }
}

// 5. The first start on a screen of 1366 x 768 (with a window manager): the window, its frame
// and title bar included, lies wholly on the screen and in its middle; and a message box asked
// without a window of its own (as the save question is) opens over the main window, not in the
// middle of the screen. With QB_TEST_SCALE set, the same at that scale factor.
TEST_F(WindowStory, AFreshStartIsCentredWhollyOnTheScreen) {
  controls::TPromptServiceScope scope(Prompts);
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const char* scale = std::getenv("QB_TEST_SCALE");
  test::EnvScope scaled("QT_SCALE_FACTOR", scale ? scale : "1");
  const std::string tag = scale ? std::string("-scale-") + scale : std::string();
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    const QRect area = Main->screen()->availableGeometry();
    const auto placed = [&] {
      const QRect frame = Main->frameGeometry();
      const QPoint off = frame.center() - area.center();
      return frame != Main->geometry() && area.contains(frame) && std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2;
    };
    EXPECT_TRUE(WaitFor(placed, 10)) << "the window " << RectText(Main->frameGeometry())
                                     << " is not wholly in the middle of the screen " << RectText(area) << " (scale "
                                     << Main->devicePixelRatioF() << ")";
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    QTest::qWait(300);
    ScreenShot("06-first-start" + tag + ".png");

    // The window at the screen's left edge, at its smallest: a box without a parent of its own
    // opens over it.
    Main->resize(Main->minimumSize());
    Main->move(area.topLeft());
    ASSERT_TRUE(WaitFor([&] { return (Main->frameGeometry().topLeft() - area.topLeft()).manhattanLength() <= 2; }, 10))
        << "the window manager keeps the window at " << RectText(Main->frameGeometry());
    QTest::qWait(300);
    QRect box;
    QTimer::singleShot(0, [&] {
      QPointer<QMessageBox> open;
      for (int i = 0; i < 200 && !open; ++i) {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) open = b;
        if (!open) QTest::qWait(25);
      }
      if (!open) return;
      (void)QTest::qWaitForWindowExposed(open);
      QTest::qWait(300);  // the window manager frames and places it
      if (!open) return;
      box = open->frameGeometry();
      ScreenShot("06-question-over-the-window" + tag + ".png");
      if (open) open->reject();
    });
    controls::TQtPromptService real;
    real.MessageBox(nullptr, "", "Save the changes?", mtConfirmation, {mbYes, mbNo, mbCancel});
    ASSERT_FALSE(box.isNull()) << "no message box showed";
    const QRect frame = Main->frameGeometry();
    EXPECT_TRUE(frame.contains(box.center()))
        << "the box " << RectText(box) << " is not over the window " << RectText(frame);
    const QPoint toWindow = box.center() - frame.center(), toScreen = box.center() - area.center();
    EXPECT_LT(toWindow.manhattanLength(), toScreen.manhattanLength())
        << "the box " << RectText(box) << " sits nearer the screen's middle than the window's " << RectText(frame);
  });
  EXPECT_EQ(code, 0);
}

// ---- the compose page's rows: the middle one (the picture list and the preview) above the
// bottom one (the thumbnails and the caption), with the separator between them

// The rows' extent in the dock site: the middle row's panes are the docked ones of the left and
// right areas, the bottom row's those of the bottom area.
struct TRows {
  int MiddleBottom = -1, BottomTop = -1;  // the last line of the middle row, the first of the bottom row
  int Middle = 0, Bottom = 0;             // the rows' heights
  int MiddleLeast = 0, BottomLeast = 0;   // the largest minimum height of a pane in each row
  bool Valid() const { return MiddleBottom >= 0 && BottomTop > MiddleBottom; }
};

TRows RowsOf(QMainWindow* Site) {
  TRows rows;
  for (QDockWidget* d : Site->findChildren<QDockWidget*>()) {
    if (!d->isVisible() || d->isFloating()) continue;
    const Qt::DockWidgetArea area = Site->dockWidgetArea(d);
    const int least = std::max(d->minimumSize().height(), d->minimumSizeHint().height());
    if (area == Qt::LeftDockWidgetArea || area == Qt::RightDockWidgetArea) {
      rows.MiddleBottom = std::max(rows.MiddleBottom, d->geometry().bottom());
      rows.Middle = std::max(rows.Middle, d->height());
      rows.MiddleLeast = std::max(rows.MiddleLeast, least);
    } else if (area == Qt::BottomDockWidgetArea) {
      rows.BottomTop = rows.BottomTop < 0 ? d->geometry().top() : std::min(rows.BottomTop, d->geometry().top());
      rows.Bottom = std::max(rows.Bottom, d->height());
      rows.BottomLeast = std::max(rows.BottomLeast, least);
    }
  }
  return rows;
}

std::string RowsText(const TRows& R) {
  return "middle row " + std::to_string(R.Middle) + " px (least " + std::to_string(R.MiddleLeast) + "), bottom row " +
         std::to_string(R.Bottom) + " px (least " + std::to_string(R.BottomLeast) + ")";
}

// The last place (screen coordinates) where the program saw the mouse move.
class TMouseSeen : public QObject {
 public:
  TMouseSeen() { qApp->installEventFilter(this); }
  ~TMouseSeen() override { qApp->removeEventFilter(this); }
  QPoint Last;

 protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::MouseMove) Last = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
    return false;
  }
};

// Drags the separator between the rows, grabbed at the height Line of its band (0 its first line)
// and at the share Across of the site's width, by Distance (positive: down), in small steps as a
// hand does; answers the rows after the drag. The button is let go once the program has taken the
// last move: Qt's site moves its separator a moment after each move of the mouse, and drops the
// move still waiting when the button comes up at once (a hand holds still before letting go).
TRows DragTheSeparator(QMainWindow* Site, int Line, double Across, int Distance) {
  const TRows before = RowsOf(Site);
  EXPECT_TRUE(before.Valid()) << "the compose page shows no middle and bottom rows";
  if (!before.Valid()) return before;
  const int band = before.BottomTop - before.MiddleBottom - 1;
  const QPoint grab = Site->mapToGlobal(
      QPoint(int(Site->width() * Across), before.MiddleBottom + 1 + std::clamp(Line, 0, std::max(0, band - 1))));
  // The screen's edge bounds the mouse: a drag beyond it ends there.
  const QRect screen = Site->screen()->geometry();
  const QPoint to(grab.x(), std::clamp(grab.y() + Distance, screen.top(), screen.bottom()));
  TMouseSeen seen;
  QStringList press{"mousemove", QString::number(grab.x()), QString::number(grab.y()), "sleep", "0.2", "mousedown", "1"};
  const int steps = 8;
  for (int i = 1; i <= steps; ++i) {
    const QPoint p = grab + (to - grab) * i / steps;
    press << "sleep" << "0.04" << "mousemove" << QString::number(p.x()) << QString::number(p.y());
  }
  EXPECT_TRUE(test::XDoTool(press)) << "xdotool failed";
  EXPECT_TRUE(WaitFor([&] { return seen.Last == to && (QGuiApplication::mouseButtons() & Qt::LeftButton); }, 10))
      << "the program does not see the mouse at the drag's end";
  // The site's move waits for the next turn of the event loop.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_TRUE(test::XDoTool({"mouseup", "1"})) << "xdotool failed";
  EXPECT_TRUE(WaitFor([&] { return QGuiApplication::mouseButtons() == Qt::NoButton; }, 10))
      << "the program does not see the button let go";
  return RowsOf(Site);
}

// 6. The separator between the compose page's middle row (the "Picture list" and the "Preview")
// and its bottom row (the "Thumbnails" and the "Caption"), in a first start's layout: grabbed
// anywhere along its band (under the picture list, in the middle, under the preview) and on each
// line of the band, it moves down as well as up, by what the mouse moved, in a normal and in a
// maximised window; dragged as far as the mouse goes, it stops where the other row keeps its
// panes' minimum height, and from there moves back. Run on screens of 1024 x 768, 1366 x 768 and
// 3840 x 2160 with a window manager; the window, its frame included, lies within the screen's
// area, normal and maximised.
TEST_F(WindowStory, TheSeparatorAboveTheBottomRowMovesBothWays) {
  controls::TPromptServiceScope scope(Prompts);
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  const int code = Run([&](shell::TScreenSaverMainForm* Main) {
    const QRect area = Main->screen()->availableGeometry();
    const std::string screen = std::to_string(Main->screen()->geometry().width()) + "x" +
                               std::to_string(Main->screen()->geometry().height());
    const auto onTheScreen = [&] { return Main->frameGeometry() != Main->geometry() && area.contains(Main->frameGeometry()); };
    EXPECT_TRUE(WaitFor(onTheScreen, 10)) << "the window " << RectText(Main->frameGeometry())
                                          << " is not within the screen's area " << RectText(area);
    ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(page, nullptr);
    QMainWindow* site = page->AppForm()->DockSite();
    ASSERT_TRUE(WaitFor([&] { return RowsOf(site).Valid(); }, 10)) << "the compose page shows no middle and bottom rows";
    QTest::qWait(300);

    for (const bool maximised : {false, true}) {
      SCOPED_TRACE(maximised ? "maximised" : "normal");
      if (maximised) {
        Main->showMaximized();
        ASSERT_TRUE(WaitFor([&] { return Main->isMaximized() && Main->width() > area.width() - 20; }, 30))
            << "the window manager does not maximise the window";
        // The window manager lays out a maximised window itself and drops its borders; Qt may keep
        // the normal window's frame margins for it (a frame reaching a few pixels past the screen),
        // so the maximised window's own area is what must lie within the screen's.
        EXPECT_TRUE(WaitFor([&] { return area.contains(Main->geometry()); }, 10))
            << "the maximised window " << RectText(Main->geometry()) << " (frame " << RectText(Main->frameGeometry())
            << ") is not within the screen's area " << RectText(area);
        QTest::qWait(500);
      }
      const TRows start = RowsOf(site);
      const int band = start.BottomTop - start.MiddleBottom - 1;
      ASSERT_GT(band, 0) << "no separator between the rows";
      // Room to move both ways from where the rows are.
      const int distance = std::min({60, (start.Middle - start.MiddleLeast) / 2, (start.Bottom - start.BottomLeast) / 2});
      ASSERT_GT(distance, 10) << RowsText(start);
      // Every line of the band in the middle; its first and last line under the picture list and
      // under the preview's right part.
      for (const double across : {0.15, 0.5, 0.85}) {
        const int step = across == 0.5 ? 1 : std::max(1, band - 1);
        for (int l = 0; l < band; l += step) {
          const TRows was = RowsOf(site);
          const TRows down = DragTheSeparator(site, l, across, distance);
          EXPECT_NEAR(down.Middle, was.Middle + distance, 2)
              << "down at " << across << " of the width, line " << l << " of the band: " << RowsText(down);
          EXPECT_NEAR(down.Bottom, was.Bottom - distance, 2) << RowsText(down);
          const TRows up = DragTheSeparator(site, l, across, -distance);
          EXPECT_NEAR(up.Middle, was.Middle, 2)
              << "up at " << across << " of the width, line " << l << " of the band: " << RowsText(up);
          EXPECT_NEAR(up.Bottom, was.Bottom, 2) << RowsText(up);
        }
      }
      // As far as the mouse goes: each row keeps its panes' minimum height, and the separator
      // comes back from there.
      const int far = site->height();
      const TRows lowest = DragTheSeparator(site, band / 2, 0.5, far);
      ScreenShot("07-separator-lowest-" + screen + (maximised ? "-maximised" : "") + ".png");
      EXPECT_GT(lowest.Middle, start.Middle + distance) << RowsText(lowest);
      EXPECT_GE(lowest.Bottom, lowest.BottomLeast) << RowsText(lowest);
      EXPECT_GT(lowest.Bottom, 0) << RowsText(lowest);
      const TRows fromLowest = DragTheSeparator(site, band / 2, 0.5, -distance);
      EXPECT_NEAR(fromLowest.Bottom, lowest.Bottom + distance, 2) << RowsText(fromLowest);
      const TRows highest = DragTheSeparator(site, band / 2, 0.5, -far);
      ScreenShot("07-separator-highest-" + screen + (maximised ? "-maximised" : "") + ".png");
      EXPECT_GE(highest.Middle, highest.MiddleLeast) << RowsText(highest);
      EXPECT_GT(highest.Middle, 0) << RowsText(highest);
      EXPECT_GT(highest.Bottom, start.Bottom + distance) << RowsText(highest);
      const TRows fromHighest = DragTheSeparator(site, band / 2, 0.5, distance);
      EXPECT_NEAR(fromHighest.Middle, highest.Middle + distance, 2) << RowsText(fromHighest);
    }
  });
  EXPECT_EQ(code, 0);
}

// 7. A desktop whose panels leave less than the window's usual smallest size (openbox's margins
// keep 100 pixels of a screen of 768 free): the first start, and a start after the window was
// enlarged to the size of a 4K screen (without a window manager, which lets the window be larger
// than the screen), each put the window with its frame and title bar within the screen's
// available area.
TEST_F(WindowStory, TheWindowFitsTheAreaThePanelsLeave) {
  controls::TPromptServiceScope scope(Prompts);
  const QMargins panels(0, 30, 0, 70);
  const auto fits = [&](const char* What) {
    return [&, What](shell::TScreenSaverMainForm* Main) {
      const QRect area = Main->screen()->availableGeometry();
      ASSERT_EQ(area.height(), Main->screen()->geometry().height() - panels.top() - panels.bottom())
          << "the panels' room is not left out of the screen's area";
      const auto within = [&] { return Main->frameGeometry() != Main->geometry() && area.contains(Main->frameGeometry()); };
      EXPECT_TRUE(WaitFor(within, 10)) << What << ": the window " << RectText(Main->frameGeometry())
                                       << " is not within the screen's area " << RectText(area);
      ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
      QTest::qWait(500);
      EXPECT_TRUE(within()) << What << ": the window " << RectText(Main->frameGeometry())
                            << " leaves the screen's area " << RectText(area) << " once the page shows";
      ScreenShot(std::string("08-") + What + ".png");
    };
  };
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path(), panels))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  EXPECT_EQ(Run(fits("first-start-beside-panels")), 0);
  FWindowManager.Stop();
  const QSize big(3800, 2080);
  EXPECT_EQ(Run([&](shell::TScreenSaverMainForm* Main) {
              ASSERT_TRUE(WaitFor([&] { return Main->FrameClass() == shell::ComposePageClass; }, 30));
              Main->resize(big);
              ASSERT_TRUE(WaitFor([&] { return Main->size() == big; }, 10));
              QTest::qWait(300);
            }),
            0);
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path(), panels));
  EXPECT_EQ(Run(fits("restored-from-4k-beside-panels")), 0);
}

}  // namespace
}  // namespace qb
