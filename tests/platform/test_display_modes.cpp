// The display-mode switch over a scripted backend: what is switched, what the restore record
// holds while the switch lasts, and that every way out (Restore, destruction, a record left by a
// killed run) puts the desktop's mode back and removes the record.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "platform/DisplayModes.h"

namespace qb::platform {
namespace test_display_modes {

namespace fs = std::filesystem;

// A screen of a few modes; the record is "desktop WxH".
class TScriptedScreen final : public IDisplayModeBackend {
 public:
  std::vector<TScreenMode> Offered{{1920, 1080, 60}, {1024, 768, 60}, {800, 600, 60}};
  TScreenMode Mode{1920, 1080, 60};
  bool RefuseSwitch = false;
  std::vector<std::string> Log;

  std::string DisplayName() override { return ":7"; }
  std::vector<TScreenMode> Modes() override { return Offered; }
  bool Current(TScreenMode& M) override {
    M = Mode;
    return true;
  }
  std::string DesktopRecord() override { return "desktop " + Text(Mode); }
  bool Switch(const TScreenMode& M) override {
    Log.push_back("switch " + Text(M));
    if (RefuseSwitch) return false;
    Mode = TScreenMode{M.Width, M.Height, 60};
    return true;
  }
  bool Restore(const std::string& Record) override {
    Log.push_back("restore " + Record);
    for (const TScreenMode& m : Offered)
      if (Record == "desktop " + Text(m)) {
        Mode = m;
        return true;
      }
    return false;  // not a record of this screen
  }
  static std::string Text(const TScreenMode& M) { return std::to_string(M.Width) + "x" + std::to_string(M.Height); }
};

// The number of a process that has ended (a child, reaped).
std::string Dead() {
  static const pid_t pid = [] {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }();
  return std::to_string(pid);
}

class DisplayModes : public ::testing::Test {
 protected:
  DisplayModes() {
    fs::create_directories(dir.Path() / "run");
    SetDisplayModeBackend(screen);
    SetDisplayModeSettleHook([this](const TScreenMode& M) { settled.push_back(M); });
  }
  ~DisplayModes() override {
    SetDisplayModeSettleHook({});
    SetDisplayModeBackend(nullptr);
  }
  std::string Record() const { return DisplayModeRecordFile(":7"); }
  std::string RecordText() const {
    std::ifstream in(Record());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  qb::test::TempDir dir;
  qb::test::EnvScope runtime{"XDG_RUNTIME_DIR", (dir.Path() / "run").string()};
  std::shared_ptr<TScriptedScreen> screen = std::make_shared<TScriptedScreen>();
  std::vector<TScreenMode> settled;
};

TEST_F(DisplayModes, RecordLivesInTheRuntimeFolderElseTheStateFolder) {
  EXPECT_EQ(DisplayModeRecordFile(":0.1"), (dir.Path() / "run" / "quillborne" / "display-mode-_0.1").string());
  EXPECT_EQ(DisplayModeRecordFile("host/x:1"), (dir.Path() / "run" / "quillborne" / "display-mode-host_x_1").string());
  qb::test::EnvScope noRuntime{"XDG_RUNTIME_DIR", nullptr};
  qb::test::EnvScope state{"XDG_STATE_HOME", (dir.Path() / "state").string()};
  EXPECT_EQ(DisplayModeRecordFile(":0"), (dir.Path() / "state" / "quillborne" / "display-mode-_0").string());
}

// What a switch request does, by the size asked for and the screen's answer.
TEST_F(DisplayModes, ChangeSwitchesOnlyToOfferedModesAndKeepsTheRecordWhileSwitched) {
  struct Case {
    const char* Name;
    int32_t Width, Height;
    bool Refuse;
    bool Result, Changed;
    std::vector<std::string> Log;
  } cases[] = {
      {"an offered mode", 800, 600, false, true, true, {"switch 800x600"}},
      {"the desktop's own mode", 1920, 1080, false, true, false, {}},
      {"a mode the screen does not offer", 640, 480, false, false, false, {}},
      {"a size of zero", 0, 600, false, false, false, {}},
      {"a refused switch", 1024, 768, true, false, false, {"switch 1024x768", "restore desktop 1920x1080"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    screen->Mode = {1920, 1080, 60};
    screen->RefuseSwitch = c.Refuse;
    screen->Log.clear();
    {
      TDisplayModeChange change;
      EXPECT_EQ(change.Change(c.Width, c.Height), c.Result);
      EXPECT_EQ(change.Changed(), c.Changed);
      EXPECT_EQ(screen->Log, c.Log);
      // The record names the desktop's mode exactly while the switch lasts.
      EXPECT_EQ(fs::exists(Record()), c.Changed);
      if (c.Changed) {
        EXPECT_EQ(RecordText(), "quillborne display mode 2\n:7\n" + std::to_string(::getpid()) + "\ndesktop 1920x1080\n");
        EXPECT_EQ(screen->Mode, (TScreenMode{c.Width, c.Height, 60}));
      }
    }
    // Gone with the object: the desktop's mode is back and the record removed.
    EXPECT_EQ(screen->Mode, (TScreenMode{1920, 1080, 60}));
    EXPECT_FALSE(fs::exists(Record()));
  }
}

TEST_F(DisplayModes, RestorePutsTheDesktopBackOnceAndTellsTheUserInterface) {
  TDisplayModeChange change;
  ASSERT_TRUE(change.Change(1024, 768));
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0], (TScreenMode{1024, 768, 60}));
  change.Restore();
  change.Restore();
  EXPECT_EQ(screen->Log, (std::vector<std::string>{"switch 1024x768", "restore desktop 1920x1080"}));
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[1], (TScreenMode{1920, 1080, 60}));
  EXPECT_FALSE(fs::exists(Record()));
  // A second show may switch again afterwards.
  EXPECT_TRUE(change.Change(800, 600));
}

TEST_F(DisplayModes, OneSwitchAtATimeAndNoneOverAnotherProgramsRecord) {
  TDisplayModeChange first, second;
  ASSERT_TRUE(first.Change(1024, 768));
  EXPECT_FALSE(second.Change(800, 600));
  EXPECT_EQ(screen->Mode, (TScreenMode{1024, 768, 60}));
  first.Restore();
  // A record already there is another program's switch (or a killed one's): its desktop mode is
  // the true one, and it must not be overwritten by the switched mode.
  const std::string foreign = "quillborne display mode 2\n:7\n1\ndesktop 1024x768\n";
  std::ofstream(Record()) << foreign;
  EXPECT_FALSE(second.Change(800, 600));
  EXPECT_EQ(RecordText(), foreign);
  EXPECT_EQ(screen->Mode, (TScreenMode{1920, 1080, 60}));
}

TEST_F(DisplayModes, WithoutABackendNothingIsListedOrSwitched) {
  SetDisplayModeBackend(nullptr);
  EXPECT_TRUE(ListDisplayModes().empty());
  TScreenMode m;
  EXPECT_FALSE(CurrentDisplayMode(m));
  TDisplayModeChange change;
  EXPECT_FALSE(change.Change(800, 600));
  EXPECT_FALSE(RestoreDisplayModeFromRecord());
}

// A run killed while switched (SIGKILL gives it no chance) leaves its record; the next program to
// start puts the mode back from it. Records that do not fit the screen or are damaged are
// dropped without touching the screen.
TEST_F(DisplayModes, RecordOfAKilledRunIsRestoredAtTheNextStart) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Restored;
    TScreenMode After;
  } cases[] = {
      {"a record of this screen", "quillborne display mode 2\n:7\n" + Dead() + "\ndesktop 1920x1080\n", true, {1920, 1080, 60}},
      {"a record of another server", "quillborne display mode 2\n:7\n" + Dead() + "\ndesktop 3840x2160\n", false, {800, 600, 60}},
      {"a damaged header", "quillborne display mode 9\n:7\n" + Dead() + "\ndesktop 1920x1080\n", false, {800, 600, 60}},
      {"no process number", "quillborne display mode 2\n:7\nx\ndesktop 1920x1080\n", false, {800, 600, 60}},
      {"a cut-off record", "quillborne display mode 2\n:7\n" + Dead() + "\n", false, {800, 600, 60}},
      {"an empty file", "", false, {800, 600, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    screen->Mode = {800, 600, 60};
    fs::create_directories(fs::path(Record()).parent_path());
    std::ofstream(Record(), std::ios::binary) << c.Text;
    EXPECT_EQ(RestoreDisplayModeFromRecord(), c.Restored);
    EXPECT_EQ(screen->Mode, c.After);
    EXPECT_FALSE(fs::exists(Record()));
  }
  // The switch of a program still running (here: the parent of this test) is its own.
  screen->Mode = {800, 600, 60};
  const std::string running = "quillborne display mode 2\n:7\n" + std::to_string(::getppid()) + "\ndesktop 1920x1080\n";
  std::ofstream(Record(), std::ios::binary) << running;
  EXPECT_FALSE(RestoreDisplayModeFromRecord());
  EXPECT_EQ(screen->Mode, (TScreenMode{800, 600, 60}));
  EXPECT_EQ(RecordText(), running);
  fs::remove(Record());
  // No record: nothing to do.
  screen->Log.clear();
  EXPECT_FALSE(RestoreDisplayModeFromRecord());
  EXPECT_TRUE(screen->Log.empty());
}

}  // namespace test_display_modes
}  // namespace qb::platform
