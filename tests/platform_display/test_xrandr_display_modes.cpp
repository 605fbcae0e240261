// The XRandR backend on an Xvfb of 1024 x 768 whose output gets two more modes (as a monitor
// offers several): listing, switching (the screen shrinks with the mode, so a full-screen window
// covers it), restoring from the record, refusing records of another server, and the desktop's
// mode back after a switching process is killed (SIGKILL: at the next start) or crashes (SIGSEGV:
// at once, through the restore process its handler starts).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "common/TempFolders.h"
#include "platform/DisplayModes.h"
#include "platform/display/XRandRDisplayModes.h"

// Last: Xlib's macros (None, Status, Bool) must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qb::platform {
namespace {

namespace fs = std::filesystem;

// The test's own look at the server.
class TServer {
 public:
  TServer() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TServer() {
    if (FDisplay) XCloseDisplay(FDisplay);
  }
  bool Open() const { return FDisplay != nullptr; }

  // Adds a mode of that size to the first output, as a monitor would offer it.
  void AddMode(unsigned Width, unsigned Height) {
    const Window root = DefaultRootWindow(FDisplay);
    XRRScreenResources* res = XRRGetScreenResources(FDisplay, root);
    for (int i = 0; i < res->nmode; ++i)
      if (res->modes[i].width == Width && res->modes[i].height == Height) {
        XRRFreeScreenResources(res);
        return;
      }
    XRRModeInfo info;
    std::memset(&info, 0, sizeof info);
    std::string name = std::to_string(Width) + "x" + std::to_string(Height);
    info.width = Width;
    info.height = Height;
    info.hTotal = Width;
    info.vTotal = Height;
    info.dotClock = static_cast<unsigned long>(Width) * Height * 60;
    info.name = name.data();
    info.nameLength = static_cast<unsigned>(name.size());
    const RRMode mode = XRRCreateMode(FDisplay, root, &info);
    XRRAddOutputMode(FDisplay, res->outputs[0], mode);
    XSync(FDisplay, False);
    XRRFreeScreenResources(res);
  }

  // The crtc's mode size and the root window's size, as "WxH / WxH".
  std::string Layout() {
    const Window root = DefaultRootWindow(FDisplay);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(FDisplay, root);
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(FDisplay, res, res->crtcs[0]);
    Window r = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, b = 0, d = 0;
    XGetGeometry(FDisplay, root, &r, &x, &y, &w, &h, &b, &d);
    const std::string out = std::to_string(crtc->width) + "x" + std::to_string(crtc->height) + " / " +
                            std::to_string(w) + "x" + std::to_string(h);
    XRRFreeCrtcInfo(crtc);
    XRRFreeScreenResources(res);
    return out;
  }

 private:
  Display* FDisplay;
};

// Waits for an effect of another process (generous: a sanitizer build starts slowly).
bool Eventually(const std::function<bool()>& Done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Done();
}

class XRandRDisplayModes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !server.Open()) GTEST_SKIP() << "no X server (run under run-under-xvfb)";
    server.AddMode(800, 600);
    server.AddMode(640, 480);
    backend = MakeXRandRDisplayModes();
    ASSERT_TRUE(backend);
    SetDisplayModeBackend(backend);
  }
  void TearDown() override {
    SetDisplayModeBackend(nullptr);
    // Every test ends at the desktop's mode; a failing one must not leave the next switched.
    if (backend && desktopRecord.size()) backend->Restore(desktopRecord);
  }

  qb::test::TempDir dir;
  qb::test::EnvScope runtime{"XDG_RUNTIME_DIR", [this] {
                               fs::create_directories(dir.Path() / "run");
                               return (dir.Path() / "run").string();
                             }()};
  TServer server;
  std::shared_ptr<IDisplayModeBackend> backend;
  std::string desktopRecord;
};

TEST_F(XRandRDisplayModes, ListsTheOutputsModesAndSwitchesWithTheScreensSize) {
  const std::vector<TScreenMode> modes = backend->Modes();
  for (const TScreenMode want : {TScreenMode{1024, 768, 0}, TScreenMode{800, 600, 60}, TScreenMode{640, 480, 60}}) {
    bool found = false;
    for (const TScreenMode& m : modes) found = found || (m.Width == want.Width && m.Height == want.Height);
    EXPECT_TRUE(found) << want.Width << "x" << want.Height;
  }
  TScreenMode current;
  ASSERT_TRUE(backend->Current(current));
  EXPECT_EQ(current.Width, 1024);
  EXPECT_EQ(current.Height, 768);
  desktopRecord = backend->DesktopRecord();
  ASSERT_FALSE(desktopRecord.empty());

  // Down to each offered size and back: the screen follows the mode.
  for (const TScreenMode m : {TScreenMode{800, 600, 60}, TScreenMode{640, 480, 60}}) {
    SCOPED_TRACE(m.Width);
    ASSERT_TRUE(backend->Switch(m));
    const std::string size = std::to_string(m.Width) + "x" + std::to_string(m.Height);
    EXPECT_EQ(server.Layout(), size + " / " + size);
    ASSERT_TRUE(backend->Current(current));
    EXPECT_EQ(current.Width, m.Width);
    EXPECT_TRUE(backend->Restore(desktopRecord));
    EXPECT_EQ(server.Layout(), "1024x768 / 1024x768");
  }
  // A size the output does not offer is refused and changes nothing.
  EXPECT_FALSE(backend->Switch(TScreenMode{1280, 1024, 60}));
  EXPECT_EQ(server.Layout(), "1024x768 / 1024x768");
}

// Records that do not describe this server's crtc and mode are refused without touching the
// screen (a record outliving its server must not set a mode of the new one by number).
TEST_F(XRandRDisplayModes, RestoreRefusesRecordsOfAnotherServer) {
  desktopRecord = backend->DesktopRecord();
  ASSERT_TRUE(backend->Switch(TScreenMode{800, 600, 60}));
  const std::string crtc = desktopRecord.substr(0, desktopRecord.find(" mode"));
  const std::string rest = desktopRecord.substr(desktopRecord.find(" at "));
  const std::string modeId = desktopRecord.substr(desktopRecord.find(" mode ") + 6,
                                                  desktopRecord.find(' ', desktopRecord.find(" mode ") + 6) -
                                                      desktopRecord.find(" mode ") - 6);
  const std::string cases[] = {
      "",
      "crtc",
      "crtc 999999 mode " + modeId + " 1024x768" + rest,        // no such crtc
      crtc + " mode 999999 1024x768" + rest,                      // no such mode
      crtc + " mode " + modeId + " 1280x1024" + rest,             // the mode has another size now
      desktopRecord + " trailing",                                // an output that is not a number
      crtc + " mode " + modeId + " 1024x768 at 0 0 rotation 1 screen 0x0 0x0 outputs 1",  // no screen
  };
  for (const std::string& record : cases) {
    SCOPED_TRACE(record);
    EXPECT_FALSE(backend->Restore(record));
    EXPECT_EQ(server.Layout(), "800x600 / 800x600");
  }
  EXPECT_TRUE(backend->Restore(desktopRecord));
  EXPECT_EQ(server.Layout(), "1024x768 / 1024x768");
}

// A child process switches and then dies as the test says; the desktop's mode must come back.
pid_t SwitchInAChildAndDie(int Signal) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    SetDisplayModeBackend(MakeXRandRDisplayModes());
    static TDisplayModeChange change;  // never destroyed: the signal ends the process
    if (!change.Change(640, 480)) ::_exit(3);
    // The crash's own report (the sanitizer's, say) is expected: it stays out of the test's log.
    if (const int quiet = ::open("/dev/null", O_WRONLY); quiet >= 0) ::dup2(quiet, 2);
    ::raise(Signal);
    ::_exit(4);
  }
  return pid;
}

TEST_F(XRandRDisplayModes, KilledSwitchIsRestoredAtTheNextStart) {
  desktopRecord = backend->DesktopRecord();
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    const pid_t pid = SwitchInAChildAndDie(signal);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    // Nothing could restore: the mode stays, and the record says what the desktop was.
    EXPECT_EQ(server.Layout(), "640x480 / 640x480");
    const std::string record = DisplayModeRecordFile(backend->DisplayName());
    ASSERT_TRUE(fs::exists(record));
    // The next start of a program.
    char arg0[] = "program";
    char* argv[] = {arg0, nullptr};
    EXPECT_FALSE(StartDisplayModes(1, argv));
    EXPECT_EQ(server.Layout(), "1024x768 / 1024x768");
    EXPECT_FALSE(fs::exists(record));
  }
}

TEST_F(XRandRDisplayModes, CrashRestoresTheModeAtOnce) {
  desktopRecord = backend->DesktopRecord();
  const pid_t pid = SwitchInAChildAndDie(SIGSEGV);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_NE(status, 0);
  // The restore process the handler started puts the mode back and removes the record, with no
  // program started by the test.
  const std::string record = DisplayModeRecordFile(backend->DisplayName());
  EXPECT_TRUE(Eventually([&] { return server.Layout() == "1024x768 / 1024x768" && !fs::exists(record); }))
      << server.Layout();
}

}  // namespace
}  // namespace qb::platform
