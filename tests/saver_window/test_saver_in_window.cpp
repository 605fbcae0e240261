// The saver program as xscreensaver runs it: a local saver (its settings under its title, the
// show on disk) started with "--window-id" of a window of this test. It must draw the show's
// first picture into that window, move on to the last one, and end within a second of SIGTERM,
// with exit code 0 and its temp folder gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "../platform_sound/SoundFixtures.h"
#include "ScreenModes.h"
#include "app/ProgramUnits.h"
#include "saversettings/ScreenSaverProperties.h"
#include "saversettings/ScreenSaverSettings.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "common/ElfSections.h"
#include "common/TempFolders.h"
#include "common/XWindowSearch.h"
#include "saverbuild/CDWizard.h"
#include "core/AfterInitialization.h"
#include "effects/BitmapFX.h"
#include "streams/services/ErrorCounter.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/sound/MusicPlayList.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/DisplayModes.h"
#include "platform/Registry.h"
#include "platform/display/XRandRDisplayModes.h"
#include "platform/ui/QtDispatcher.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "streams/language/Languages.h"
#include "streams/settings/ProgramProperties.h"

extern char** environ;

namespace qb {
namespace {

namespace fs = std::filesystem;

struct TColourShare {
  double Red = 0, Blue = 0;
};

// The share of clearly red and clearly blue pixels in the left middle of the window, as the
// screen shows it (the show's sender logo may stand on the right).
TColourShare Look(WId Window) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(Window).toImage();
  if (const char* keep = std::getenv("QB_SAVER_SHOT")) shot.save(keep);
  TColourShare share;
  int n = 0;
  for (int y = shot.height() / 4; y < shot.height() * 3 / 4; y += 4)
    for (int x = shot.width() / 8; x < shot.width() / 2; x += 4, ++n) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 80 && c.blue() < 80) share.Red += 1;
      if (c.blue() > 180 && c.red() < 80 && c.green() < 80) share.Blue += 1;
    }
  if (n) share.Red /= n, share.Blue /= n;
  return share;
}

// Pumps the test's events until Done holds or Seconds pass.
bool WaitFor(const std::function<bool()>& Done, double Seconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Seconds * 1000) {
    QApplication::processEvents();
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class SaverInWindow : public ::testing::Test {
 protected:
  SaverInWindow() {
    fs::create_directories(dir.Path() / "tmp");
    fs::create_directories(SaverTemp());
    fs::create_directories(dir.Path() / "savers");
  }

  std::string SolidPicture(const std::string& Name, Qt::GlobalColor Colour, int Width = 320, int Height = 240) {
    QImage image(Width, Height, QImage::Format_RGB32);
    image.fill(Colour);
    const std::string file = dir / Name;
    EXPECT_TRUE(image.save(QString::fromStdString(file)));
    return file;
  }

  // Red picture, a text, blue picture, 1.5 s each, with a song under them. The pictures come in
  // without a transition: a picture's default transition is drawn at random on every loop, and a
  // slow one kept the picture from ever covering the window while the test looked.
  // Width x Height: the show asks its full-screen player for that display mode.
  // Photographs: the pictures are JPEGs of a camera's 12 megapixels instead.
  std::string MakeShow(int32_t Width = 0, int32_t Height = 0, bool Photographs = false) {
    const std::string song = dir / "song.wav";
    test::WriteFileBytes(song, test::WavBytes(test::SineSamples(44100 * 5, 2, 44100, 440.0), 2, 44100));
    Owned<TSlideShow> show(New<TSlideShow>());
    auto* music = dynamic_cast<TMusicProperties*>(show->BackgroundMusic());
    auto* item = New<TMusicPlayListItem>();
    item->SetFilename(song);
    music->PlayList()->Add(item);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* red = New<TExtPicSlideShowObject>();
    red->SetFilename(Photographs ? SolidPicture("red.jpg", Qt::red, 4000, 3000) : SolidPicture("red.png", Qt::red));
    red->SetDuration(1500);
    red->SetTransition(nullptr);
    show->Objects()->Add(red);
    auto* text = New<TTextSlideShowObject>();
    text->SetText("Gute Nacht");
    text->SetDuration(1500);
    show->Objects()->Add(text);
    auto* blue = New<TExtPicSlideShowObject>();
    blue->SetFilename(Photographs ? SolidPicture("blue.jpg", Qt::blue, 4000, 3000)
                                  : SolidPicture("blue.png", Qt::blue));
    blue->SetDuration(1500);
    blue->SetTransition(nullptr);
    show->Objects()->Add(blue);
    // Both players' settings (the GPU player's derive from the software player's).
    for (TPropertiesClass cls :
         {&TStandardSlideShowPlayerProperties::StaticClass(), &TDXSlideShowPlayerProperties::StaticClass()}) {
      if (Width <= 0) break;
      TPropertiesListItem* item = show->PluginProperties().FindItemByClass(cls);
      auto* player = item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
      EXPECT_NE(player, nullptr);
      if (!player) continue;
      player->FullScreen = true;
      player->ChangeResolution = true;
      player->ScreenWidth = Width;
      player->ScreenHeight = Height;
    }
    const std::string file = dir / "Nacht.kfd";
    EXPECT_TRUE(show->SaveToFile(file));
    return file;
  }

  // A local saver: a copy of the saver program named after its title, its settings under that
  // title.
  std::string MakeLocalSaver(const std::string& Title, const std::string& Show, bool UseGPUPlayer = false) {
    const fs::path exe = dir.Path() / "savers" / (Title + ".scr");
    fs::copy_file(QB_SAVER_PROGRAM, exe);
    TScreenSaverProperties settings;
    settings.FennickFile = Show;
    settings.PictureDuration = 1500;
    settings.UseSound = true;
    settings.UseDXPlayer = UseGPUPlayer;
    EXPECT_TRUE(WriteScreenSaverSettings(Title, settings));
    return exe.string();
  }

  // The distributable engine's saver of the show file: the saver program with the collected show
  // packed onto its end, in "<dir>/out/<Title>.scr".
  std::string BuildDistributableSaver(const std::string& ShowFile, const std::string& Title, bool UseGPUPlayer = true) {
    const fs::path prog = dir.Path() / "prog";
    fs::create_directories(prog / "Data");
    std::ofstream(prog / "quillborne") << "program";
    fs::copy_file(QB_SAVER_PROGRAM, prog / "Data" / "SlideShowScreenSaver.scr", fs::copy_options::skip_existing);
    SetScreenSaverProgramFolder(prog.string());
    Owned<TSlideShow> show(New<TSlideShow>());
    EXPECT_TRUE(show->LoadFromFile(ShowFile) & LoadResult(sslrOk));
    Ref<IErrorCounter> errors(New<TErrorCounterImp>());
    Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), nullptr, errors.get()));
    wizard->Properties().Title = Title;
    wizard->Properties().BuilderEngine = beDistributableBuild;
    wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = (dir.Path() / "out").string();
    TScreenSaverProperties* settings = wizard->Properties().DefaultScreenSaverProperties();
    settings->PictureDuration = 1500;
    // Asked for the GPU player: where it cannot play, the software player does.
    settings->UseDXPlayer = UseGPUPlayer;
    wizard->BuildScreenSaver();
    SetScreenSaverProgramFolder("");
    for (int32_t i = 0; i < errors->ErrorCount(etCriticalError); ++i) {
      std::string m;
      int32_t code = 0;
      TObject* data = nullptr;
      errors->GetError(i, etCriticalError, m, code, data);
      ADD_FAILURE() << m;
    }
    return (dir.Path() / "out" / (Title + ".scr")).string();
  }

  // Starts the saver with a temp folder of its own. A sanitizer build's leak check at exit takes
  // seconds by itself, so it is off for the saver: the test times how fast it stops.
  // Extra: further environment entries ("NAME=value" sets, "NAME" alone removes); Log: where its
  // output goes (empty: the test's).
  pid_t Start(const std::string& Exe, const std::vector<std::string>& Args, const std::vector<std::string>& Extra = {},
              const std::string& Log = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool replaced = v.starts_with("TMPDIR=") || v.starts_with("ASAN_OPTIONS=");
      for (const std::string& x : Extra)
        replaced = replaced || v.starts_with(x.substr(0, x.find('=')) + "=");
      if (!replaced) env.emplace_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    env.push_back("TMPDIR=" + SaverTemp().string());
    for (const std::string& x : Extra)
      if (x.find('=') != std::string::npos) env.push_back(x);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(Exe.c_str())};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!Log.empty()) {
      posix_spawn_file_actions_addopen(&files, 2, Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, Exe.c_str(), &files, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&files);
    return pid;
  }
  fs::path SaverTemp() const { return dir.Path() / "saver-tmp"; }

  // What the saver left in its temp folder, apart from the lock files of the program's per-user
  // temp base, which every instance of the program shares.
  std::string LeftInSaverTemp() const {
    std::string left;
    for (const auto& e : fs::recursive_directory_iterator(SaverTemp())) {
      const std::string rel = fs::relative(e.path(), SaverTemp()).string();
      const auto slash = rel.find('/');
      const std::string rest = slash == std::string::npos ? std::string() : rel.substr(slash + 1);
      if (rel.starts_with("quillborne-") && (rest.empty() || rest.starts_with(".locks"))) continue;
      left += " " + rel;
    }
    return left;
  }

  test::TempDir dir;
  test::EnvScope tmp{"TMPDIR", (dir.Path() / "tmp").string()};
  // Qt's own runtime folder stays out of the temp folder the saver must leave empty.
  test::EnvScope runtime{"XDG_RUNTIME_DIR", [this] {
                           fs::create_directories(dir.Path() / "run");
                           fs::permissions(dir.Path() / "run", fs::perms::owner_all, fs::perm_options::replace);
                           return (dir.Path() / "run").string();
                         }()};
  TProgramUnitScope program{platform::QtDispatcherUnit};
  UnitScope engine{&BitmapFXUnit, &PicSlideShowObjectUnit, &TextSlideShowObjectUnit, &CDWizardUnit};
  bool ran = (GetAfterInitialization()->RunList(false), true);

  // Sends SIGTERM: the saver must end with exit code 0. How fast it stops is recorded, not
  // checked: a sanitizer build on a busy machine can take seconds.
  void StopsOnSigterm(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (done == 0) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    ASSERT_EQ(done, pid) << "the saver did not end after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    RecordProperty("seconds_to_stop", std::to_string(seconds));
  }

  // Starts the saver inside a window of the test as xscreensaver does; it must draw the first
  // picture, move on to the last one, and stop at SIGTERM with exit code 0, leaving nothing in its
  // temp folder.
  void PlaysInAWindowAndStops(const std::string& Exe, const std::vector<std::string>& Extra = {},
                              const std::string& Log = {}) {
    QWidget host;
    host.resize(320, 240);
    host.setStyleSheet("background: green");
    host.show();
    ASSERT_TRUE(WaitFor([&] { return host.isVisible(); }, 5));

    const pid_t pid = Start(Exe, {"--window-id", std::to_string(host.winId())}, Extra, Log);
    ASSERT_GT(pid, 0);
    // (Generous waits: a sanitizer build on a busy machine starts slowly.)
    EXPECT_TRUE(WaitFor([&] { return Look(host.winId()).Red > 0.8; }, 60)) << "the first picture never showed";
    EXPECT_TRUE(WaitFor([&] { return Look(host.winId()).Blue > 0.8; }, 60)) << "the show did not move on to its last picture";

    StopsOnSigterm(pid);
    const std::string left = LeftInSaverTemp();
    EXPECT_TRUE(left.empty()) << "the saver left files in its temp folder:" << left;
  }
};

// "--root" without XSCREENSAVER_WINDOW: the saver draws into the screen's root window, so its show
// covers the screen. Whether the program stored a language (as a start with "-lEnglish" leaves it:
// English, the language box still to be shown at the program's next start) or never ran, the
// saver asks nothing: no window of its own but its player shows over the show.
TEST_F(SaverInWindow, RootSaverDrawsIntoTheRootWindow) {
  test::EnvScope noSaverWindow{"XSCREENSAVER_WINDOW", nullptr};
  const bool xdotool = !test::CommandOutput("command -v xdotool").empty();
  if (!xdotool) std::cout << "xdotool is missing: the saver's windows are not counted\n";
  const std::string exe = MakeLocalSaver("Nacht", MakeShow());
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "English stored" : "no language stored");
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    (void)registry.DeleteKey(ProgramPropertiesKey);
    if (stored) {
      Owned<TLanguageProperties> language(New<TLanguageProperties>());
      language->Language = LANG_ID_ENGLISH;
      ASSERT_TRUE(language->ShowLanguageBoxAtStartup);
      ASSERT_TRUE(language->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0));
    }
    // The screen no longer shows an earlier run's picture: the next one is this run's.
    ASSERT_TRUE(WaitFor([&] { return Look(0).Red < 0.2; }, 30)) << "the root window still shows the show";
    const pid_t pid = Start(exe, {"--root"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return Look(0).Red > 0.8; }, 60)) << "the first picture never showed on the root window";
    if (xdotool) {
      // A window that goes away during xdotool's walk makes it print nothing: a miss, never a
      // window too many.
      const std::string windows =
          test::CommandOutput("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
      EXPECT_LE(std::count(windows.begin(), windows.end(), '\n'), 1) << "the saver showed windows " << windows;
    }
    StopsOnSigterm(pid);
  }
}

TEST_F(SaverInWindow, LocalSaverPlaysIntoTheGivenWindowAndEndsOnSigterm) {
  PlaysInAWindowAndStops(MakeLocalSaver("Nacht", MakeShow()));
}

// A local saver whose show was moved says so in the window it plays in (nobody reads its error
// output), naming the show, for a few seconds, and then ends by itself.
TEST_F(SaverInWindow, ALocalSaverWhoseShowWasMovedSaysSoInItsWindow) {
  const std::string show = MakeShow();
  const std::string exe = MakeLocalSaver("Nacht", show);
  fs::rename(show, dir.Path() / "Woanders.kfd");
  QWidget host;
  host.resize(640, 360);
  host.setStyleSheet("background: green");
  host.show();
  ASSERT_TRUE(WaitFor([&] { return host.isVisible(); }, 5));
  const pid_t pid = Start(exe, {"--window-id", std::to_string(host.winId())});
  ASSERT_GT(pid, 0);
  // The window's green gives way to the message: light text on the player's dark ground.
  auto shows = [&] {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
    int light = 0, green = 0;
    for (int y = 0; y < shot.height(); y += 2)
      for (int x = 0; x < shot.width(); x += 2) {
        const QColor c = shot.pixelColor(x, y);
        light += c.red() > 150 && c.green() > 150 && c.blue() > 150;
        green += c.green() > 100 && c.red() < 60 && c.blue() < 60;
      }
    return light > 50 && green < shot.width() * shot.height() / 40;
  };
  EXPECT_TRUE(WaitFor(shows, 60)) << "the window shows no message";
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
  const fs::path shots = test::TestTempRoot() / "saver-window";
  fs::create_directories(shots);
  EXPECT_TRUE(shot.save(QString::fromStdString((shots / "show-moved.png").string())));
  int status = 0;
  EXPECT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 90)) << "the saver did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
}

// Built by the distributable engine: the saver program with the collected show packed onto its
// end, played from the package without unpacking it.
TEST_F(SaverInWindow, DistributableSaverPlaysFromItsPackage) {
  const std::string exe = BuildDistributableSaver(MakeShow(), "Nacht im Paket");
  ASSERT_TRUE(fs::exists(exe));
  // The saver carries its program without debug information.
  EXPECT_FALSE(test::ElfSectionNames(exe).empty());
  EXPECT_EQ(test::ElfDebugSections(exe), std::vector<std::string>{});
  PlaysInAWindowAndStops(exe);
}

// With "Resume the screen saver at the last position" (the default), a distributable saver ended
// on its second picture starts on that picture the next time, also as a renamed copy: red (1 s),
// then blue (8 s); the restart must show blue before any red.
TEST_F(SaverInWindow, DistributableSaverResumesWhereItStopped) {
  Owned<TSlideShow> show(New<TSlideShow>());
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  for (const auto& [name, colour, duration] : {std::tuple{"red.png", Qt::red, 1000}, std::tuple{"blue.png", Qt::blue, 8000}}) {
    auto* picture = New<TExtPicSlideShowObject>();
    picture->SetFilename(SolidPicture(name, colour));
    picture->SetDuration(duration);
    picture->SetTransition(nullptr);
    show->Objects()->Add(picture);
  }
  const std::string showFile = dir / "Zwei.kfd";
  ASSERT_TRUE(show->SaveToFile(showFile));
  const std::string exe = BuildDistributableSaver(showFile, "Zwei", /*UseGPUPlayer=*/false);
  ASSERT_TRUE(fs::exists(exe));

  // Each run gets a fresh window, so that no picture of the first run is seen in the second.
  const auto play = [&](const std::string& Exe, QWidget& Host) {
    Host.resize(320, 240);
    Host.setStyleSheet("background: green");
    Host.show();
    EXPECT_TRUE(WaitFor([&] { return Host.isVisible(); }, 5));
    return Start(Exe, {"--window-id", std::to_string(Host.winId())});
  };
  {
    QWidget host;
    const pid_t pid = play(exe, host);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return Look(host.winId()).Red > 0.8; }, 60)) << "the first picture never showed";
    EXPECT_TRUE(WaitFor([&] { return Look(host.winId()).Blue > 0.8; }, 60)) << "the second picture never showed";
    StopsOnSigterm(pid);
  }
  const fs::path renamed = dir.Path() / "elsewhere" / "Umbenannt.scr";
  fs::create_directories(renamed.parent_path());
  fs::rename(exe, renamed);
  QWidget host;
  const pid_t pid = play(renamed.string(), host);
  ASSERT_GT(pid, 0);
  TColourShare first;
  EXPECT_TRUE(WaitFor([&] { return (first = Look(host.winId())).Red > 0.8 || first.Blue > 0.8; }, 60))
      << "the restarted saver showed neither picture";
  EXPECT_GT(first.Blue, 0.8) << "the restarted saver began at its first picture";
  StopsOnSigterm(pid);
}

// The saver speaks the language chosen in the program, whatever the desktop's: with English
// chosen on a German desktop, a local saver whose picture file is gone draws the missing-picture
// text and prints its warning in English. Its screenshot is kept for a look as
// "$QB_TEST_TMP/saver-language/missing-picture-english.png".
TEST_F(SaverInWindow, TheSaverSpeaksTheLanguageChosenInTheProgram) {
  Owned<TLanguageProperties> language(New<TLanguageProperties>());
  language->Language = LANG_ID_ENGLISH;
  ASSERT_TRUE(language->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0));
  std::string showFile;
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* picture = New<TExtPicSlideShowObject>();
    picture->SetFilename(SolidPicture("Sonnenuntergang.png", Qt::red));
    picture->SetDuration(1500);
    picture->SetTransition(nullptr);
    show->Objects()->Add(picture);
    showFile = dir / "Vermisst.kfd";
    ASSERT_TRUE(show->SaveToFile(showFile));
    fs::remove(dir / "Sonnenuntergang.png");
  }
  QWidget host;
  host.resize(480, 360);
  host.setStyleSheet("background: green");
  host.show();
  ASSERT_TRUE(WaitFor([&] { return host.isVisible(); }, 5));
  const std::string log = dir / "said.log";
  const pid_t pid = Start(MakeLocalSaver("Vermisst", showFile), {"--window-id", std::to_string(host.winId())},
                          {"LANGUAGE=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"}, log);
  ASSERT_GT(pid, 0);
  // The text is white with a black outline, centred over a black picture crossed by two thin
  // white diagonals; the sender logo stands top right. The left half of the middle band holds
  // the text's start and only a few pixels of the diagonals.
  QImage shot;
  const bool drawn = WaitFor(
      [&] {
        shot = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
        int white = 0, green = 0;
        for (int y = 0; y < shot.height(); ++y)
          for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            green += c.green() > 100 && c.red() < 60 && c.blue() < 60;
            const bool band = y > shot.height() * 2 / 5 && y < shot.height() * 3 / 5 && x > shot.width() / 20 &&
                              x < shot.width() * 9 / 20;
            white += band && c.red() > 220 && c.green() > 220 && c.blue() > 220;
          }
        return green == 0 && white > 150;
      },
      60);
  if (const char* base = std::getenv("QB_TEST_TMP")) {
    fs::create_directories(fs::path(base) / "saver-language");
    shot.save(QString::fromStdString((fs::path(base) / "saver-language" / "missing-picture-english.png").string()));
  }
  EXPECT_TRUE(drawn) << "the missing-picture text never showed";
  StopsOnSigterm(pid);
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(said.find("Sonnenuntergang.png\" cannot be found."), std::string::npos) << said;
  EXPECT_EQ(said.find("kann nicht"), std::string::npos) << said;
}

// ---- the display mode of a full-screen saver

// The screen's current mode, asked of the server (a connection of its own each time).
std::string ScreenMode() {
  auto modes = platform::MakeXRandRDisplayModes();
  platform::TScreenMode m;
  if (!modes || !modes->Current(m)) return "none";
  return std::to_string(m.Width) + "x" + std::to_string(m.Height);
}

// The saver on its own full screen plays a show that asks for 640 x 480 on the 800 x 600 screen:
// the mode switches while it plays and is back after SIGTERM, with no restore record left.
TEST_F(SaverInWindow, FullScreenSaverSwitchesTheDisplayModeAndRestoresItOnSigterm) {
  ASSERT_TRUE(test::AddScreenMode(640, 480));
  ASSERT_EQ(ScreenMode(), "800x600");
  const pid_t pid = Start(MakeLocalSaver("Nacht", MakeShow(640, 480)), {"/s"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([] { return ScreenMode() == "640x480"; }, 60)) << "the saver did not switch the mode";
  const std::string record = platform::DisplayModeRecordFile(std::getenv("DISPLAY"));
  EXPECT_TRUE(fs::exists(record));
  // Playing: the first picture covers the (smaller) screen.
  EXPECT_TRUE(WaitFor([&] { return Look(0).Red > 0.8; }, 60)) << "the first picture never showed";
  StopsOnSigterm(pid);
  EXPECT_EQ(ScreenMode(), "800x600");
  EXPECT_FALSE(fs::exists(record));
}

// xscreensaver's daemon may kill the saver outright: the mode stays switched, and the record it
// wrote before switching lets the next start of the program put the desktop's mode back.
TEST_F(SaverInWindow, KilledSaversDisplayModeIsRestoredAtTheNextStart) {
  ASSERT_TRUE(test::AddScreenMode(640, 480));
  ASSERT_EQ(ScreenMode(), "800x600");
  const std::string exe = MakeLocalSaver("Nacht", MakeShow(640, 480));
  const pid_t pid = Start(exe, {"/s"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitFor([] { return ScreenMode() == "640x480"; }, 60)) << "the saver did not switch the mode";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(ScreenMode(), "640x480");
  const std::string record = platform::DisplayModeRecordFile(std::getenv("DISPLAY"));
  EXPECT_TRUE(fs::exists(record));
  // The next start: here the saver's settings dialog ("/c"), which needs no window.
  const pid_t next = Start(exe, {"/c"});
  ASSERT_GT(next, 0);
  ASSERT_EQ(::waitpid(next, &status, 0), next);
  EXPECT_EQ(ScreenMode(), "800x600");
  EXPECT_FALSE(fs::exists(record));
}

// On a machine without a graphics card (this X server renders with Mesa's llvmpipe) a saver with
// the default settings, which ask for the GPU player, plays on the software player and says so on
// its error output; with QB_GPU_SOFTWARE_AS_HARDWARE=1 the rasteriser counts as hardware and the
// GPU player window plays.
TEST_F(SaverInWindow, WithoutAGraphicsCardTheDefaultSettingsPlayOnTheSoftwarePlayer) {
  const std::string exe = MakeLocalSaver("Nacht", MakeShow(), true);
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "software rasteriser counted as hardware" : "as the machine is");
    const std::string log = dir / (forced ? "forced.log" : "plain.log");
    // In an English desktop the saver says why in English.
    PlaysInAWindowAndStops(
        exe, {forced ? "QB_GPU_SOFTWARE_AS_HARDWARE=1" : "QB_GPU_SOFTWARE_AS_HARDWARE", "LANGUAGE", "LC_ALL=C.UTF-8"}, log);
    std::ifstream in(log);
    const std::string said((std::istreambuf_iterator<char>(in)), {});
    // Said as information (the renderer is a software rasteriser), not as a fault.
    const bool software = said.find("the show plays in the software player") != std::string::npos;
    EXPECT_EQ(software, !forced) << said;
    EXPECT_EQ(said.find("could not be read"), std::string::npos) << said;
    EXPECT_EQ(said.find("cannot play here"), std::string::npos) << said;
  }
}

// The input a window of the test receives while the saver covers it.
class TInputCounter : public QWidget {
 public:
  int Keys = 0, Buttons = 0;

 protected:
  void keyPressEvent(QKeyEvent*) override { ++Keys; }
  void keyReleaseEvent(QKeyEvent*) override { ++Keys; }
  void mousePressEvent(QMouseEvent*) override { ++Buttons; }
  void mouseReleaseEvent(QMouseEvent*) override { ++Buttons; }
};

bool RunXdotool(const std::vector<std::string>& Args) {
  std::vector<char*> argv{const_cast<char*>("xdotool")};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Full screen on its own ("/s"), the saver ends on a key, a click or a mouse movement of more
// than 5 pixels, with exit code 0, and the window behind it (the program's, which had the focus)
// receives neither the key nor the click: the saver keeps the input that ends it.
TEST_F(SaverInWindow, FullScreenTheSaverEndsOnInputAndKeepsIt) {
  if (!RunXdotool({"getmouselocation"})) GTEST_SKIP() << "xdotool is missing";
  const std::string exe = MakeLocalSaver("Nacht", MakeShow());
  const std::vector<std::pair<const char*, std::vector<std::vector<std::string>>>> endings = {
      {"a key", {{"key", "space"}}},
      {"a click", {{"click", "1"}}},
      {"a mouse movement", {{"mousemove_relative", "--", "40", "0"}}},
  };
  for (const auto& [name, commands] : endings) {
    SCOPED_TRACE(name);
    TInputCounter behind;
    behind.resize(400, 300);
    behind.show();
    behind.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return behind.isVisible(); }, 5));
    ASSERT_TRUE(RunXdotool({"mousemove", "200", "150"}));
    const pid_t pid = Start(exe, {"/s"});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return Look(0).Red > 0.8; }, 60)) << "the saver never covered the screen";
    for (const std::vector<std::string>& command : commands) ASSERT_TRUE(RunXdotool(command));
    int status = 0;
    pid_t done = 0;
    WaitFor([&] { return (done = ::waitpid(pid, &status, WNOHANG)) == pid; }, 60);
    if (done != pid) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    EXPECT_EQ(done, pid) << "the saver did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // Whatever reached the window behind would be there once its events are processed.
    WaitFor([] { return false; }, 1);
    EXPECT_EQ(behind.Keys, 0);
    EXPECT_EQ(behind.Buttons, 0);
  }
}

// ---- how fast the saver ends

// The seconds from Since until the process Pid has ended and is reaped; -1 when it has not ended
// after Limit seconds (it is killed then). Status: its wait status.
double SecondsUntilEnd(pid_t Pid, std::chrono::steady_clock::time_point Since, int& Status, double Limit = 30) {
  for (;;) {
    if (::waitpid(Pid, &Status, WNOHANG) == Pid)
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
    if (std::chrono::steady_clock::now() - Since > std::chrono::duration<double>(Limit)) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &Status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// A window of another program: made green on a connection of its own to the X server, as
// xscreensaver's settings program makes the box it previews a saver in.
class TForeignWindow {
 public:
  TForeignWindow(int Width, int Height) : FConnection(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(FConnection)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
    FWindow = xcb_generate_id(FConnection);
    const uint32_t green = 0x00C000;
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, FWindow, screen->root, 0, 0, uint16_t(Width), uint16_t(Height),
                      0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &green);
    xcb_map_window(FConnection, FWindow);
    // A round trip: the window is there for every other client once it returns.
    std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
  }
  ~TForeignWindow() { CloseConnection(); }
  TForeignWindow(const TForeignWindow&) = delete;
  TForeignWindow& operator=(const TForeignWindow&) = delete;

  WId Id() const { return FWindow; }
  // The program destroys the window.
  void Destroy() {
    xcb_destroy_window(FConnection, FWindow);
    xcb_flush(FConnection);
  }
  // The program ends (is killed): the server destroys the windows of its connection.
  void CloseConnection() {
    if (FConnection) xcb_disconnect(FConnection);
    FConnection = nullptr;
  }

 private:
  xcb_connection_t* FConnection;
  xcb_window_t FWindow = 0;
};

// The user's registry in a folder of a RAM file system (/dev/shm) while it lives, where there is
// one: the position a saver stores as it ends is synced to disk, and on a machine whose disk is
// busy with the writes of other programs one sync took up to 0.75 s. The bounds below measure the
// saver's own work, not the disk's.
class TRegistryInMemory {
 public:
  TRegistryInMemory() {
    if (const char* old = std::getenv("QB_REGISTRY_HKCU")) FOld = old;
    std::string tmpl = "/dev/shm/qb-registry-XXXXXX";
    if (::access("/dev/shm", W_OK) != 0 || !::mkdtemp(tmpl.data())) return;
    FDir = tmpl;
    ::setenv("QB_REGISTRY_HKCU", FDir.c_str(), 1);
  }
  ~TRegistryInMemory() {
    if (FDir.empty()) return;
    if (FOld)
      ::setenv("QB_REGISTRY_HKCU", FOld->c_str(), 1);
    else
      ::unsetenv("QB_REGISTRY_HKCU");
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  TRegistryInMemory(const TRegistryInMemory&) = delete;
  TRegistryInMemory& operator=(const TRegistryInMemory&) = delete;

 private:
  std::optional<std::string> FOld;
  std::string FDir;
};

// "--window-id" of another program's window (xscreensaver's settings preview a saver so): when
// that window goes, because the program destroys it or because the program ends, the saver
// ends within a second, with exit code 0.
TEST_F(SaverInWindow, TheSaverEndsWithinASecondOfItsWindowsEnd) {
  const TRegistryInMemory registry;
  const std::string exe = MakeLocalSaver("Nacht", MakeShow());
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "the window destroyed" : "the window's program ended");
    TForeignWindow host(320, 240);
    ASSERT_NE(host.Id(), 0u);
    const pid_t pid = Start(exe, {"--window-id", std::to_string(host.Id())});
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return Look(host.Id()).Red > 0.8; }, 60)) << "the first picture never showed";
    const auto gone = std::chrono::steady_clock::now();
    if (destroyed)
      host.Destroy();
    else
      host.CloseConnection();
    int status = 0;
    const double seconds = SecondsUntilEnd(pid, gone, status);
    EXPECT_GE(seconds, 0) << "the saver went on after its window was gone";
    EXPECT_LE(seconds, 1.0) << "the saver ended only " << seconds << " s after its window";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

// Ended by SIGTERM (in a window, or on the screen as xscreensaver's daemon runs it) or, full
// screen on its own, by a key, the saver's process is gone within half a second, with exit code
// 0, and the position it reached is stored for the next start. The show's pictures are camera
// photographs, whose preparation and memory the saver holds while it plays.
TEST_F(SaverInWindow, TheSaverEndsWithinHalfASecondOfSigtermOrAKey) {
  const TRegistryInMemory registry;
  const bool xdotool = RunXdotool({"getmouselocation"});
  const std::string exe = MakeLocalSaver("Nacht", MakeShow(0, 0, true));
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    bool Key;
  };
  const TCase cases[] = {
      {"SIGTERM in a window", {"--window-id"}, false},
      {"SIGTERM on the screen", {"--root"}, false},
      {"a key, full screen", {"/s"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Key && !xdotool) {
      std::fprintf(stderr, "xdotool is missing: \"%s\" is left out\n", c.Name);
      continue;
    }
    TScreenSaverProperties settings;
    ASSERT_TRUE(ReadScreenSaverSettings("Nacht", settings));
    settings.LastSlideshowTime = 0;
    ASSERT_TRUE(WriteScreenSaverSettings("Nacht", settings));
    // Only the window case has a window of the test: on the screen nothing may stand over the saver.
    std::unique_ptr<QWidget> host;
    std::vector<std::string> args = c.Args;
    WId look = 0;
    if (args.front() == "--window-id") {
      host = std::make_unique<QWidget>();
      host->resize(320, 240);
      host->setStyleSheet("background: green");
      host->show();
      ASSERT_TRUE(WaitFor([&] { return host->isVisible(); }, 5));
      look = host->winId();
      args.push_back(std::to_string(look));
    }
    const pid_t pid = Start(exe, args, {"XSCREENSAVER_WINDOW"});
    ASSERT_GT(pid, 0);
    // Its last picture, 3 s into the show: a position worth keeping (stored as 0 before).
    EXPECT_TRUE(WaitFor([&] { return Look(look).Red > 0.8; }, 60)) << "the first picture never showed";
    EXPECT_TRUE(WaitFor([&] { return Look(look).Blue > 0.8; }, 60)) << "the show did not move on";
    auto told = std::chrono::steady_clock::now();
    if (c.Key) {
      ASSERT_TRUE(RunXdotool({"key", "space"}));
      // Timed from the key's arrival: xdotool has sent it once it returns.
      told = std::chrono::steady_clock::now();
    } else {
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
    }
    int status = 0;
    const double seconds = SecondsUntilEnd(pid, told, status);
    EXPECT_GE(seconds, 0) << "the saver did not end";
    EXPECT_LE(seconds, 0.5) << "the saver ended only " << seconds << " s after it was told";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ASSERT_TRUE(ReadScreenSaverSettings("Nacht", settings));
    EXPECT_GT(settings.LastSlideshowTime, 0) << "the position reached was not stored";
  }
}

}  // namespace
}  // namespace qb
