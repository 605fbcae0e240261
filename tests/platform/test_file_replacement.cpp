#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/OrdinaryUser.h"
#include "common/TempFolders.h"
#include "core/Exceptions.h"
#include "platform/FilePaths.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteText(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

std::size_t Entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace

TEST(ReplaceFileAtomically, WritesBesideAndReplacesTheFileWhole) {
  const qb::test::TempDir temp;
  const std::string file = temp / "settings.dat";
  std::string written;
  ASSERT_TRUE(platform::ReplaceFileAtomically(file, [&](const std::string& Written) {
    written = Written;
    EXPECT_EQ(fs::path(Written).parent_path(), temp.Path());  // same folder: the rename is atomic
    EXPECT_FALSE(fs::exists(file));
    return WriteText(Written, "first");
  }));
  EXPECT_EQ(ReadText(file), "first");
  EXPECT_FALSE(fs::exists(written));

  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(platform::ReplaceFileAtomically(file, [&](const std::string& Written) {
    EXPECT_EQ(ReadText(file), "first");  // the old file stays until the new one is complete
    return WriteText(Written, "second");
  }));
  EXPECT_EQ(ReadText(file), "second");
  EXPECT_EQ(ModeOf(file), 0640u);  // a replaced file keeps its permissions
  EXPECT_EQ(Entries(temp.Path()), 1u);

  ASSERT_TRUE(platform::ReplaceFileAtomically(temp / "private", [](const std::string& W) { return WriteText(W, "x"); }, 0600));
  EXPECT_EQ(ModeOf(temp / "private"), 0600u);
}

TEST(ReplaceFileAtomically, AFailedWriteLeavesThePreviousFileAndNothingBeside) {
  const qb::test::TempDir temp;
  const std::string file = temp / "show.kvf";
  ASSERT_TRUE(WriteText(file, "previous"));

  EXPECT_FALSE(platform::ReplaceFileAtomically(file, [](const std::string& W) {
    WriteText(W, "half");
    return false;
  }));
  EXPECT_THROW(platform::ReplaceFileAtomically(file,
                                               [](const std::string& W) -> bool {
                                                 WriteText(W, "half");
                                                 throw std::runtime_error("disk full");
                                               }),
               std::runtime_error);
  // The rename fails: a folder that is not empty stands at the name.
  const std::string folder = temp / "folder";
  fs::create_directories(folder + "/inside");
  errno = 0;
  EXPECT_FALSE(platform::ReplaceFileAtomically(folder, [](const std::string& W) { return WriteText(W, "new"); }));
  EXPECT_NE(errno, 0);

  EXPECT_EQ(ReadText(file), "previous");
  EXPECT_EQ(Entries(temp.Path()), 2u);  // the file and the folder, nothing left beside them
  // A file that cannot be made beside the name raises.
  EXPECT_ANY_THROW(platform::ReplaceFileAtomically(temp / "no/such/file", [](const std::string&) { return true; }));
}

namespace {

// The id of a process that has ended (and been reaped): a child that exits at once.
long EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return static_cast<long>(pid);
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Saving through a symbolic link writes the file it points to (beside it, then renamed over
// it) and keeps the link: absolute and relative links, a link to a link, and a link whose file
// does not exist yet. Replacing the link by a regular file left its target with the old version.
TEST(ReplaceFileAtomically, ALinkStaysAndItsTargetGetsTheNewContents) {
  const qb::test::TempDir temp;
  fs::create_directories(temp / "real");
  fs::create_directories(temp / "links");
  struct Case {
    const char* Link;
    std::string Points;  // what the link holds
    const char* Target;  // the file that gets the contents
  };
  const Case cases[] = {
      {"links/absolute.kfd", temp / "real/a.kfd", "real/a.kfd"},
      {"links/relative.kfd", "../real/b.kfd", "real/b.kfd"},
      {"links/second.kfd", "relative.kfd", "real/b.kfd"},  // a link to the link above
      {"links/dangling.kfd", "../real/new.kfd", "real/new.kfd"},
  };
  ASSERT_TRUE(WriteText(temp / "real/a.kfd", "old a"));
  ASSERT_TRUE(WriteText(temp / "real/b.kfd", "old b"));
  ::chmod((temp / "real/a.kfd").c_str(), 0640);
  for (const Case& c : cases) fs::create_symlink(c.Points, temp / c.Link);
  for (const Case& c : cases) {
    std::string written;
    ASSERT_TRUE(platform::ReplaceFileAtomically(temp / c.Link, [&](const std::string& W) {
      written = W;
      return WriteText(W, std::string("new ") + c.Link);
    })) << c.Link;
    EXPECT_TRUE(fs::equivalent(fs::path(written).parent_path(), fs::path(temp / c.Target).parent_path())) << c.Link;
    EXPECT_TRUE(fs::is_symlink(temp / c.Link)) << c.Link;
    EXPECT_EQ(fs::read_symlink(temp / c.Link).string(), c.Points) << c.Link;
    EXPECT_EQ(ReadText(temp / c.Target), std::string("new ") + c.Link) << c.Link;
  }
  EXPECT_EQ(ModeOf(temp / "real/a.kfd"), 0640u);
  EXPECT_EQ(Names(temp / "real"), (std::vector<std::string>{"a.kfd", "b.kfd", "new.kfd"}));
  EXPECT_EQ(Names(temp / "links"),
            (std::vector<std::string>{"absolute.kfd", "dangling.kfd", "relative.kfd", "second.kfd"}));
}

// A save killed midway leaves its file beside the saved one; the next save of that file removes
// it, and only such files whose process has ended: not those of running processes, not other
// names, not those beside other files.
TEST(ReplaceFileAtomically, FilesOfSavesWhoseProcessEndedAreRemoved) {
  const qb::test::TempDir temp;
  const std::string file = temp / "show.kfd";
  ASSERT_TRUE(WriteText(file, "previous"));
  const std::string ended = std::to_string(EndedProcess());
  const std::string running = std::to_string(::getppid());
  const std::vector<std::string> stale = {"show.kfd.~" + ended + ".a1b2c3"};
  const std::vector<std::string> kept = {
      "show.kfd.~" + running + ".a1b2c3",   // its process runs
      "show.kfd.~" + std::to_string(::getpid()) + ".zzzzzz",  // this process's own
      "show.kfd.~abc123",                   // no process named
      "show.kfd.~" + ended + ".a1b2c3d",    // not the form
      "show.kfd.~" + ended + ".A1B2C3",
      "show.kfd.~" + ended + "x.a1b2c3",
      "other.kfd.~" + ended + ".a1b2c3",    // beside another file
      "show.kfd~" + ended + ".a1b2c3",
  };
  for (const auto& n : stale) ASSERT_TRUE(WriteText(temp / n, std::string(1000, 'x')));
  for (const auto& n : kept) ASSERT_TRUE(WriteText(temp / n, "keep"));
  fs::create_directories(temp / ("show.kfd.~" + ended + ".folder"));  // the form, but a folder
  ASSERT_TRUE(platform::ReplaceFileAtomically(file, [](const std::string& W) { return WriteText(W, "new"); }));
  EXPECT_EQ(ReadText(file), "new");
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(temp / n)) << n;
  for (const auto& n : kept) EXPECT_EQ(ReadText(temp / n), "keep") << n;
  EXPECT_TRUE(fs::is_directory(temp / ("show.kfd.~" + ended + ".folder")));

  // Beside a link's target, where its saves write.
  fs::create_symlink("show.kfd", temp / "link.kfd");
  ASSERT_TRUE(WriteText(temp / stale[0], "again"));
  ASSERT_TRUE(
      platform::ReplaceFileAtomically(temp / "link.kfd", [](const std::string& W) { return WriteText(W, "via link"); }));
  EXPECT_FALSE(fs::exists(temp / stale[0]));
  EXPECT_EQ(ReadText(file), "via link");
}

namespace {

uid_t OwnerOf(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_uid;
}

constexpr uid_t kOtherUser = 65534;  // nobody

}  // namespace

// The program replaces a file only when the user may write that file itself, as the system's
// access check says; renaming over it needs only the folder's permission, which let a save take
// another user's file over. Refused files stay as they were, with their owner; a replaced file
// keeps its mode.
TEST(ReplaceFileAtomically, ReplacesOnlyFilesTheUserMayWrite) {
  using platform::TReplaceRefusal;
  const qb::test::TempDir temp;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* Name;
    unsigned Mode;    // the file's (0: no file yet)
    bool OtherUsers;  // the file belongs to another user (made only where this test may chown)
    unsigned FolderMode;
    TReplaceRefusal Expected;
  };
  const Case cases[] = {
      {"own writable file", 0640, false, 0755, TReplaceRefusal::None},
      {"own read-only file", 0444, false, 0755, TReplaceRefusal::File},
      {"another user's file, not writable by us", 0644, true, 0777, TReplaceRefusal::File},
      {"another user's file writable by everyone", 0666, true, 0777, TReplaceRefusal::None},
      {"new file in a writable folder", 0, false, 0755, TReplaceRefusal::None},
      {"new file in a folder without write permission", 0, false, 0555, TReplaceRefusal::Folder},
      {"own writable file in a folder without write permission", 0644, false, 0555, TReplaceRefusal::Folder},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = temp / ("case" + std::to_string(++index));
    fs::create_directories(folder);
    const std::string file = folder + "/show.kfd";
    if (c.Mode != 0) {
      ASSERT_TRUE(WriteText(file, "previous"));
      ::chmod(file.c_str(), c.Mode);
      if (c.OtherUsers && ::chown(file.c_str(), kOtherUser, kOtherUser) != 0) {
        std::printf("[ skipped  ] %s: this test may not give a file to another user\n", c.Name);
        continue;
      }
    }
    ::chmod(folder.c_str(), c.FolderMode);
    qb::test::AsAnOrdinaryUser([&] {
      EXPECT_EQ(platform::ReplaceRefusalOf(file), c.Expected);
      bool replaced = false;
      try {
        replaced = platform::ReplaceFileAtomically(file, [](const std::string& W) { return WriteText(W, "new"); });
      } catch (const EFCreateError&) {
        EXPECT_EQ(errno, EACCES);
      }
      EXPECT_EQ(replaced, c.Expected == TReplaceRefusal::None);
    });
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(Entries(folder), c.Mode == 0 && c.Expected != TReplaceRefusal::None ? 0u : 1u);  // nothing beside
    if (c.Expected == TReplaceRefusal::None) {
      EXPECT_EQ(ReadText(file), "new");
      if (c.Mode != 0) {
        EXPECT_EQ(ModeOf(file), c.Mode);
      }
    } else if (c.Mode != 0) {
      EXPECT_EQ(ReadText(file), "previous");
      EXPECT_EQ(ModeOf(file), c.Mode);
      EXPECT_EQ(OwnerOf(file), c.OtherUsers ? kOtherUser : ::geteuid());
    }
  }
  // The folder the message names is the one of the file a link points to.
  fs::create_directories(temp / "real");
  fs::create_symlink(temp / "real/x.kfd", temp / "link.kfd");
  EXPECT_EQ(platform::ReplacedFileFolder(temp / "link.kfd"), temp.Dir("real"));
  if (!root) return;
  // Root may write anything: its own write-protected file is replaced and stays write-protected.
  const std::string own = temp / "root.kfd";
  ASSERT_TRUE(WriteText(own, "previous"));
  ::chmod(own.c_str(), 0444);
  EXPECT_EQ(platform::ReplaceRefusalOf(own), TReplaceRefusal::None);
  ASSERT_TRUE(platform::ReplaceFileAtomically(own, [](const std::string& W) { return WriteText(W, "new"); }));
  EXPECT_EQ(ReadText(own), "new");
  EXPECT_EQ(ModeOf(own), 0444u);
}
