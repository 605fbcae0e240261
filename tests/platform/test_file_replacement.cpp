#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/TempFolders.h"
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
