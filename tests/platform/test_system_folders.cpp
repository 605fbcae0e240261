#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/TempFolders.h"
#include "platform/NamedMutex.h"
#include "platform/SystemFolders.h"

namespace test_system_folders {

using namespace qb::platform;
namespace fs = std::filesystem;

namespace {

using qb::test::EnvScope;
class SystemFoldersTest : public ::testing::Test {
 protected:
  SystemFoldersTest() { FTmpDir.emplace("TMPDIR", FTmp.c_str()); }
  std::string Expected() const { return FTmp.string() + "/quillborne-" + std::to_string(::getuid()) + "/"; }
  qb::test::TempDir FTemp{"sysfolders"};
  fs::path FTmp = FTemp.Path();
  std::optional<EnvScope> FTmpDir;
};

mode_t ModeOf(const std::string& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(SystemFoldersTest, TempBaseIsTheUsersOwnClosedFolder) {
  const std::string base = UserTempFolder();
  ASSERT_EQ(base, Expected());
  EXPECT_EQ(ModeOf(base), 0700u);
  // A folder left open to others is closed again.
  ::chmod(base.c_str(), 0777);
  EXPECT_EQ(UserTempFolder(), Expected());
  EXPECT_EQ(ModeOf(base), 0700u);
}

TEST_F(SystemFoldersTest, TempBaseRefusesALinkPlacedByAnother) {
  fs::create_directory(FTmp / "elsewhere");
  fs::create_directory_symlink(FTmp / "elsewhere", Expected().substr(0, Expected().size() - 1));
  EXPECT_EQ(UserTempFolder(), "");
  // Nor does a named mutex then count anyone as a user.
  TNamedMutex m("Name");
  EXPECT_FALSE(m.Valid());
  EXPECT_FALSE(m.CreatedAnew());
}

// A $TMPDIR that cannot hold the temp base leaves the system's temp folder, and the name the
// messages give is the folder chosen: every build for other computers failed on a $TMPDIR that
// did not exist.
TEST_F(SystemFoldersTest, TempBaseFallsBackToTheSystemsWhenTmpdirCannotHoldIt) {
  const std::string system = "/tmp/quillborne-" + std::to_string(::getuid()) + "/";
  std::ofstream(FTmp / "a-file") << "x";
  fs::create_directory(FTmp / "closed");
  ::chmod((FTmp / "closed").c_str(), 0555);
  struct Case {
    const char* Name;
    std::string TmpDir;
    bool Usable;
  };
  const Case cases[] = {
      {"a folder that does not exist", (FTmp / "missing/deeper").string(), false},
      {"a file", (FTmp / "a-file").string(), false},
      {"a folder without write permission", (FTmp / "closed").string(), ::geteuid() == 0},  // root may write it
      {"a relative name", "relative/tmp", false},
      {"a usable folder", FTmp.string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EnvScope tmp("TMPDIR", c.TmpDir.c_str());
    const std::string expected = c.Usable ? c.TmpDir + "/quillborne-" + std::to_string(::getuid()) + "/" : system;
    EXPECT_EQ(UserTempFolderName(), expected);
    EXPECT_EQ(UserTempFolder(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
  }
  ::chmod((FTmp / "closed").c_str(), 0755);
  EXPECT_FALSE(fs::exists(FTmp / "missing"));
}

TEST_F(SystemFoldersTest, ProgramFolderAndUserFolders) {
  {
    EnvScope program("QB_PROGRAM_DIR", "/opt/prog");
    EXPECT_EQ(ProgramFolder(), "/opt/prog/");
    const std::string file = ProgramFile();
    EXPECT_EQ(file.rfind("/opt/prog/", 0), 0u);
    EXPECT_GT(file.size(), 10u);
  }
  {
    EnvScope program("QB_PROGRAM_DIR", nullptr);
    EXPECT_EQ(ProgramFolder() + fs::path(ProgramFile()).filename().string(), ProgramFile());
  }
  EnvScope home("HOME", (FTmp / "home").c_str());
  EnvScope config("XDG_CONFIG_HOME", nullptr);
  EnvScope data("XDG_DATA_HOME", "relative/ignored");
  const std::string h = (FTmp / "home").string() + "/";
  EXPECT_EQ(UserDataFolder(), h + ".local/share/");
  EXPECT_EQ(UserFontsFolder(), h + ".local/share/fonts/");
  EXPECT_EQ(UserDocumentsFolder(), h);
  fs::create_directories(FTmp / "home/.config");
  std::ofstream(FTmp / "home/.config/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  EXPECT_EQ(UserDocumentsFolder(), h + "Dokumente/");
}

TEST_F(SystemFoldersTest, ForceDirectoriesAndAttributes) {
  const std::string deep = FTmp.string() + "/a/b/c/";
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(ForceDirectories(deep));
  std::ofstream(FTmp / "file") << "x";
  EXPECT_FALSE(ForceDirectories(FTmp.string() + "/file/sub"));

  EXPECT_TRUE(IsHiddenName(".x"));
  EXPECT_TRUE(IsHiddenName("/a/.x"));
  EXPECT_FALSE(IsHiddenName("/a/.x/y"));
  EXPECT_FALSE(IsHiddenName(".."));
  EXPECT_FALSE(IsHiddenName("x.y"));
  const std::string f = (FTmp / "file").string();
  EXPECT_FALSE(IsReadOnlyFile(f));
  EXPECT_TRUE(SetReadOnlyFile(f, true));
  EXPECT_TRUE(IsReadOnlyFile(f));
  EXPECT_TRUE(SetReadOnlyFile(f, false));
  EXPECT_FALSE(IsReadOnlyFile(f));
}

// Holds the mutex in a child process until told to end (or killed); answers the child's pid
// once it holds the mutex.
pid_t HoldInChild(const std::string& name, int& release) {
  int ready[2], done[2];
  if (::pipe(ready) != 0 || ::pipe(done) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    TNamedMutex m(name);
    m.Share();
    char c = m.CreatedAnew() ? 'n' : 'o';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  (void)!::read(ready[0], &c, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::close(done[0]);
  release = done[1];
  return pid;
}

TEST_F(SystemFoldersTest, NamedMutexCountsHoldersAcrossProcesses) {
  {
    TNamedMutex first("Shared");
    EXPECT_TRUE(first.Valid());
    EXPECT_TRUE(first.CreatedAnew());
    first.Share();
    TNamedMutex second("Shared");  // another holder in the same process
    EXPECT_FALSE(second.CreatedAnew());
    TNamedMutex other("Other");
    EXPECT_TRUE(other.CreatedAnew());
  }
  int release = -1;
  const pid_t child = HoldInChild("Shared", release);
  ASSERT_GT(child, 0);
  EXPECT_FALSE(TNamedMutex("Shared").CreatedAnew());
  // A killed holder holds nothing any more.
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(release);
  EXPECT_TRUE(TNamedMutex("Shared").CreatedAnew());
}

TEST_F(SystemFoldersTest, NamedMutexLastHolderRemovesItsFile) {
  const std::string file = TNamedMutex::LockFileName("Shared");
  {
    TNamedMutex first("Shared");
    first.Share();
    { TNamedMutex second("Shared"); }
    EXPECT_TRUE(fs::exists(file));  // the first still holds the name
    TNamedMutex other("Other");
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(fs::path(file).parent_path()));  // the lock folder went with its last file
  // Held by another process, the file stays when this process's holder leaves.
  int release = -1;
  const pid_t child = HoldInChild("Shared", release);
  ASSERT_GT(child, 0);
  { EXPECT_FALSE(TNamedMutex("Shared").CreatedAnew()); }
  EXPECT_TRUE(fs::exists(file));
  // A killed holder leaves its file: the next holder takes it over and removes it on leaving.
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(release);
  {
    TNamedMutex next("Shared");
    EXPECT_TRUE(next.CreatedAnew());
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SystemFoldersTest, NamedMutexLongNamesFitAFileName) {
  const std::string a = TNamedMutex::LockFileName(std::string(300, 'A'));
  const std::string b = TNamedMutex::LockFileName(std::string(299, 'A') + "B");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_LT(fs::path(a).filename().string().size(), 255u);
}

}  // namespace

}  // namespace test_system_folders
