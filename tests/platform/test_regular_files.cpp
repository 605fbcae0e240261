// Files a user names may be FIFOs, sockets or devices (also behind a link): the program opens
// only regular files, never blocking on anything else, and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "platform/ExifReader.h"
#include "platform/Fonts.h"
#include "platform/RegularFiles.h"

namespace qb::platform {
namespace {

TEST(RegularFiles, OnlyARegularFileOpensAndNothingElseBlocks) {
  qb::test::TBlockingWatchdog watchdog;
  qb::test::TempDir dir("regular");
  const qb::test::TSpecialFilesFolder special(dir.Path());
  qb::test::WriteJpegHead(dir / "a.jpg");
  const struct {
    const char* Name;
    int Error;  // of RegularFileError and of every open
  } cases[] = {
      {"a.jpg", 0},        {"pipe.jpg", ENOTREGULARFILE}, {"zero.jpg", ENOTREGULARFILE}, {"sock.jpg", ENOTREGULARFILE},
      {"dir.jpg", EISDIR}, {"loop.jpg", EISDIR},          {"broken.jpg", ENOENT},        {"missing.jpg", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = dir / c.Name;
    EXPECT_EQ(RegularFileError(name), c.Error);
    for (const int flags : {O_RDONLY, O_RDWR, O_WRONLY | O_APPEND}) {
      errno = 0;
      const int fd = OpenRegularFile(name, flags);
      EXPECT_EQ(fd < 0 ? errno : 0, c.Error) << "flags " << flags;
      if (fd >= 0) {
        // The descriptor blocks as usual and does not reach a started program.
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
      }
    }
    std::string data = "old";
    errno = 0;
    EXPECT_EQ(ReadRegularFile(name, data) ? 0 : errno, c.Error);
    if (c.Error == 0) {
      EXPECT_EQ(data.size(), 14u);
      EXPECT_TRUE(ReadRegularFile(name, data, 4));
      EXPECT_EQ(data, "\xFF\xD8\xFF\xE0");
    } else {
      EXPECT_TRUE(data.empty());
    }
    // Readers of this layer that take a name: the EXIF sections of a JPEG, a show's own font.
    TJPEGSections sections;
    if (c.Error != 0) {
      EXPECT_FALSE(ReadJPEGSectionsFromFile(name, sections));
      EXPECT_FALSE(AddPrivateFontFile(name));
    }
  }
  // Made new where nothing is; a FIFO in the way is refused, not written through, and stays.
  const int made = OpenRegularFile(dir / "new.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(made, 0);
  ::close(made);
  EXPECT_EQ(RegularFileError(dir / "new.txt"), 0);
  errno = 0;
  EXPECT_LT(OpenRegularFile(dir / "pipe.jpg", O_WRONLY | O_CREAT | O_TRUNC, 0600), 0);
  EXPECT_EQ(errno, ENOTREGULARFILE);
  EXPECT_EQ(RegularFileError(dir / "pipe.jpg"), ENOTREGULARFILE);
}

TEST(RegularFiles, TheReasonIsTheProgramsOwnText) {
  EXPECT_EQ(SystemErrorText(ENOTREGULARFILE),
            "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.");
  EXPECT_EQ(SystemErrorText(ENOENT), std::string(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace qb::platform
