// Local savers titled with blanks and umlauts ("Sommer in Bildern", "Grüße"), entered into
// xscreensaver by the host layer, as a normal user meets them: the real "xscreensaver-settings"
// checks each entry's program (traced with strace: the file it looks at must exist, so the entry
// is not greyed out as missing), and the real daemon in random mode, with every other entry
// disabled, launches one of them, which plays its show on the screen. The home folder, the
// savers, their settings and the show belong to that user (root's tests run them as "nobody").
// Skipped without xscreensaver, xscreensaver-settings or strace (Debian packages xscreensaver
// and strace).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "app/ProgramUnits.h"
#include "saversettings/ScreenSaverSettings.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Processes.h"
#include "platform/ScreenSaverHost.h"
#include "platform/ui/QtDispatcher.h"

extern char** environ;

namespace test_saver_under_xscreensaver {

using namespace qb;
namespace fs = std::filesystem;

bool OnPath(const std::string& Program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (::access((dirs.substr(start, end - start) + "/" + Program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string ReadAll(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (without a clock of the test's own) until Done holds; false after Seconds.
bool Await(const std::function<bool()>& Done, int Seconds) {
  for (int i = 0; i < Seconds * 10; ++i) {
    QGuiApplication::processEvents();
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return Done();
}

// The share of clearly red pixels of the screen.
double RedShare() {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  int red = 0, n = 0;
  for (int y = 0; y < shot.height(); y += 8)
    for (int x = 0; x < shot.width(); x += 8, ++n) {
      const QColor c = shot.pixelColor(x, y);
      red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
    }
  return n ? double(red) / n : 0;
}

class SaverUnderXScreenSaver : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"xscreensaver", "xscreensaver-settings", "xscreensaver-command", "strace"})
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed (Debian packages xscreensaver, strace)";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    // Root's tests run xscreensaver as "nobody", as xscreensaver runs for a user of the desktop.
    if (::geteuid() == 0) FUid = FGid = 65534;
    else FUid = ::getuid(), FGid = ::getgid();
    // The home folder lies where that user can reach it (the test's own folders are closed).
    std::string tmpl = "/tmp/qb-xscreensaver-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    FHome = tmpl;
  }

  void TearDown() override {
    for (pid_t pid : FStarted)
      if (pid > 0) ::kill(pid, SIGTERM), ::waitpid(pid, nullptr, 0);
    KillSavers();
    if (!FHome.empty()) {
      std::error_code ec;
      fs::remove_all(FHome, ec);
    }
  }

  // The argument list that runs Program as the normal user.
  std::vector<std::string> AsUser(std::vector<std::string> Program) const {
    if (::geteuid() != 0) return Program;
    std::vector<std::string> argv{"setpriv", "--reuid=" + std::to_string(FUid), "--regid=" + std::to_string(FGid),
                                  "--clear-groups"};
    argv.insert(argv.end(), Program.begin(), Program.end());
    return argv;
  }

  // The user's environment: its home and folders, this X server, no leak check at exit (the
  // processes are ended by signals), and the GPU player left to decide for itself.
  std::vector<std::string> UserEnvironment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      for (const char* keep : {"PATH=", "DISPLAY=", "UBSAN_OPTIONS=", "LANG=", "MESA_SHADER_CACHE_DISABLE="})
        if (v.starts_with(keep)) env.emplace_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    for (const std::string& e : {"HOME=" + FHome.string(), "XDG_CONFIG_HOME=" + (FHome / ".config").string(),
                                 "XDG_DATA_HOME=" + (FHome / ".local/share").string(),
                                 "XDG_RUNTIME_DIR=" + (FHome / "run").string(), "TMPDIR=" + (FHome / "tmp").string(),
                                 std::string("QT_QPA_PLATFORM=xcb"), std::string("SDL_AUDIODRIVER=dummy")})
      env.push_back(e);
    return env;
  }

  // Starts Argv with its output into Log; remembered to be ended when the test ends.
  pid_t Start(const std::vector<std::string>& Argv, const fs::path& Log, bool Remember = true) {
    std::vector<std::string> env = UserEnvironment();
    std::vector<char*> envp, argv;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : Argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, Log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data()), 0) << Argv[0];
    posix_spawn_file_actions_destroy(&files);
    if (Remember) FStarted.push_back(pid);
    return pid;
  }

  int Run(const std::vector<std::string>& Argv, const fs::path& Log) {
    const pid_t pid = Start(Argv, Log, false);
    int status = 0;
    if (pid <= 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The processes running one of the savers (the settings program's preview, the daemon's).
  std::vector<pid_t> SaverProcesses() const {
    std::vector<pid_t> pids;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const fs::path exe = fs::read_symlink(e.path() / "exe", ec);
      if (ec) continue;
      for (const std::string& saver : FSavers)
        if (exe == fs::path(saver)) pids.push_back(pid_t(std::stoi(name)));
    }
    return pids;
  }
  void KillSavers() const {
    for (pid_t pid : SaverProcesses()) ::kill(pid, SIGKILL);
  }

  // Gives the home folder and everything the test made in it to the user.
  void HandOver() const {
    if (::geteuid() != 0) return;
    ::chown(FHome.c_str(), FUid, FGid);
    for (const auto& e : fs::recursive_directory_iterator(FHome))
      ::lchown(e.path().c_str(), FUid, FGid);
  }

  uid_t FUid = 0;
  gid_t FGid = 0;
  fs::path FHome;
  std::vector<std::string> FSavers;
  std::vector<pid_t> FStarted;
};

TEST_F(SaverUnderXScreenSaver, TheSettingsListShowsTheSaversAndRandomModeLaunchesThem) {
  for (const char* dir : {".config", ".local/share", "run", "tmp", "show", "Meine Bildschirmschoner"})
    fs::create_directories(FHome / dir);
  fs::permissions(FHome / "run", fs::perms::owner_all, fs::perm_options::replace);
  test::EnvScope config{"XDG_CONFIG_HOME", (FHome / ".config").string()};
  TProgramUnitScope program{platform::QtDispatcherUnit};
  UnitScope objects{&PicSlideShowObjectUnit};
  GetAfterInitialization()->RunList(false);

  // A show of one red picture for a minute, without a logo or a transition.
  QImage red(320, 240, QImage::Format_RGB32);
  red.fill(Qt::red);
  ASSERT_TRUE(red.save(QString::fromStdString((FHome / "show" / "rot.png").string())));
  const std::string document = (FHome / "show" / "Sommer.kfd").string();
  {
    Owned<TSlideShow> show(New<TSlideShow>());
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* picture = New<TExtPicSlideShowObject>();
    picture->SetFilename((FHome / "show" / "rot.png").string());
    picture->SetDuration(60000);
    picture->SetTransition(nullptr);
    show->Objects()->Add(picture);
    ASSERT_TRUE(show->SaveToFile(document));
  }

  // The local savers as the local build makes them: the saver program under the title, its
  // settings (the default player choice: the GPU player where it can play) under the title, the
  // entry put in by the host layer.
  auto noSettingsProgram = platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
  platform::TScreenSaverHostFiles files{(FHome / ".xscreensaver").string(), "/etc/X11/app-defaults/XScreenSaver",
                                        (FHome / ".local/share/quillborne/xscreensaver/").string()};
  std::vector<std::string> programs;
  for (const std::string title : {"Sommer in Bildern", "Gr\xC3\xBC\xC3\x9F" "e"}) {
    const fs::path saver = FHome / "Meine Bildschirmschoner" / (title + ".scr");
    fs::copy_file(QB_SAVER_PROGRAM, saver);
    FSavers.push_back(saver.string());
    TScreenSaverProperties settings;
    settings.FennickFile = document;
    settings.PictureDuration = 60000;
    settings.UseSound = false;
    ASSERT_TRUE(WriteScreenSaverSettings(title, settings));
    ASSERT_TRUE(platform::InstallScreenSaver(title, saver.string(), files));
    programs.push_back(platform::ScreenSaverEntryProgram(saver.string(), files.LinkFolder));
    EXPECT_NE(programs.back(), saver.string()) << "a path with blanks or umlauts runs through a link";
  }
  platform::SetStartProgramHook(noSettingsProgram);
  HandOver();

  // xscreensaver's settings program, traced: every entry's program is looked at, and ours exist.
  const fs::path trace = FHome / "settings.strace";
  const pid_t settingsRun = Start([&] {
    std::vector<std::string> argv{"strace", "-f", "-qq", "-e", "trace=stat,newfstatat,statx,access,faccessat,faccessat2",
                                  "-o", trace.string()};
    for (const std::string& a : AsUser({"xscreensaver-settings"})) argv.push_back(a);
    return argv;
  }(), FHome / "settings.log");
  auto looked = [&](const std::string& Program) { return ReadAll(trace).find("\"" + Program + "\", {st_mode=S_IFREG") != std::string::npos; };
  EXPECT_TRUE(Await([&] { return looked(programs[0]) && looked(programs[1]); }, 120))
      << "the settings program did not find the savers' programs:\n" << ReadAll(trace).substr(0, 4000) << "\n"
      << ReadAll(FHome / "settings.log");
  // Its window with the list, for a look.
  Await([] { return false; }, 3);
  if (const char* base = std::getenv("QB_TEST_TMP")) {
    fs::create_directories(fs::path(base) / "xscreensaver");
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString((fs::path(base) / "xscreensaver" / "settings.png").string()));
  }
  // No entry's program is looked for with its quotes (the mark of an entry written quoted).
  EXPECT_EQ(ReadAll(trace).find("\"'" + FHome.string()), std::string::npos);
  // The settings program is ended (the first process of the trace; strace ends with it).
  const std::string traced = ReadAll(trace);
  const pid_t settingsPid = pid_t(std::atoi(traced.c_str()));
  if (settingsPid > 0) ::kill(settingsPid, SIGTERM);
  // Its preview (one of the savers, traced too) outlives it.
  Await([&] { return ::kill(settingsPid, 0) != 0; }, 30);
  KillSavers();
  ::waitpid(settingsRun, nullptr, 0);
  FStarted.erase(std::find(FStarted.begin(), FStarted.end(), settingsRun));
  KillSavers();

  // Random mode with every other entry disabled: the daemon launches one of the savers.
  {
    std::string text = ReadAll(files.SettingsFile);
    const auto begin = text.find("programs:");
    ASSERT_NE(begin, std::string::npos);
    const auto end = text.find("\n\n", begin);
    std::vector<std::string> entries = platform::ParseProgramEntries(text.substr(begin + 9, end - begin - 9));
    std::string list = "programs:\t\\\n";
    for (std::string& e : entries) {
      const std::string program = platform::EntryProgram(e);
      if (program != programs[0] && program != programs[1] && !e.starts_with("-")) e = "- " + e;
      list += "\t\t" + e + "  \\n\\\n";
    }
    text = "mode:\t\trandom\nlock:\t\tFalse\nfade:\t\tFalse\nunfade:\t\tFalse\n" + list + "\n";
    std::ofstream(files.SettingsFile, std::ios::binary | std::ios::trunc) << text;
    HandOver();
  }
  const fs::path daemonLog = FHome / "daemon.log";
  ASSERT_GT(Start(AsUser({"xscreensaver", "-no-splash", "-verbose"}), daemonLog), 0);
  EXPECT_TRUE(Await([&] { return Run(AsUser({"xscreensaver-command", "-activate"}), FHome / "command.log") == 0; }, 60))
      << ReadAll(FHome / "command.log") << ReadAll(daemonLog);
  auto launched = [&] {
    const std::string log = ReadAll(daemonLog);
    return log.find("forked \"" + programs[0] + " --root\"") != std::string::npos ||
           log.find("forked \"" + programs[1] + " --root\"") != std::string::npos;
  };
  EXPECT_TRUE(Await(launched, 120)) << ReadAll(daemonLog);
  EXPECT_TRUE(Await([&] { return !SaverProcesses().empty(); }, 60)) << "no saver runs\n" << ReadAll(daemonLog);
  EXPECT_TRUE(Await([&] { return RedShare() > 0.8; }, 120)) << "the saver's show never covered the screen\n"
                                                            << ReadAll(daemonLog);
  if (const char* base = std::getenv("QB_TEST_TMP"))
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString::fromStdString((fs::path(base) / "xscreensaver" / "random-mode.png").string()));
  (void)Run(AsUser({"xscreensaver-command", "-exit"}), FHome / "command.log");
}

}  // namespace test_saver_under_xscreensaver
