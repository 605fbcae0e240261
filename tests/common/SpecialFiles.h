#pragma once
// What a user's folder may hold besides plain files, made in a test's folder: a FIFO, a link to a
// device, a socket, a folder and a link loop named like pictures, a link that leads nowhere and a
// folder nobody may list. Reading any of the first three blocks or never ends, so a test that
// touches them runs under a watchdog: a regression fails the test program instead of hanging it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qb::test {

// Ends the test program with a message when the scope has not ended after Seconds: an open or a
// read that blocks on a FIFO would otherwise hang the test for good.
class TBlockingWatchdog {
 public:
  explicit TBlockingWatchdog(unsigned Seconds = 60) {
    struct sigaction action {};
    action.sa_handler = &Expired;
    ::sigaction(SIGALRM, &action, &FPrevious);
    ::alarm(Seconds);
  }
  ~TBlockingWatchdog() {
    ::alarm(0);
    ::sigaction(SIGALRM, &FPrevious, nullptr);
  }
  TBlockingWatchdog(const TBlockingWatchdog&) = delete;
  TBlockingWatchdog& operator=(const TBlockingWatchdog&) = delete;

 private:
  static void Expired(int) {
    static const char text[] = "\nblocked: a file that is not a regular file was opened or read\n";
    [[maybe_unused]] const ssize_t n = ::write(2, text, sizeof text - 1);
    ::_exit(3);
  }
  struct sigaction FPrevious {};
};

// The smallest head of a JPEG file (its signature): enough for a check of the first bytes.
inline void WriteJpegHead(const std::string& Name) {
  static const unsigned char head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00};
  std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(head), sizeof head);
}

// Makes in Folder (which exists):
//   pipe.jpg    a FIFO (an open for reading waits for a writer)
//   zero.jpg    a link to /dev/zero (never ends)
//   sock.jpg    a socket
//   dir.jpg/    a folder, holding inner.jpg
//   loop.jpg    a link to Folder itself
//   broken.jpg  a link to nothing
//   locked/     a folder without permissions, holding hidden.jpg (only where permissions count:
//               not as root, see LockedFolderIsUnreadable)
// Files named as pictures hold a JPEG's signature.
struct TSpecialFilesFolder {
  explicit TSpecialFilesFolder(const std::filesystem::path& Folder) : Root(Folder) {
    namespace fs = std::filesystem;
    if (::mkfifo((Folder / "pipe.jpg").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    fs::create_symlink("/dev/zero", Folder / "zero.jpg");
    if (::mknod((Folder / "sock.jpg").c_str(), S_IFSOCK | 0600, 0) != 0) throw std::runtime_error("mknod socket");
    fs::create_directories(Folder / "dir.jpg");
    WriteJpegHead((Folder / "dir.jpg" / "inner.jpg").string());
    fs::create_directory_symlink(".", Folder / "loop.jpg");
    fs::create_symlink(Folder / "nothing-here", Folder / "broken.jpg");
    if (LockedFolderIsUnreadable()) {
      fs::create_directories(Folder / "locked");
      WriteJpegHead((Folder / "locked" / "hidden.jpg").string());
      fs::permissions(Folder / "locked", fs::perms::none);
    }
  }
  // Root reads every folder whatever its permissions: the locked folder is made only for others.
  static bool LockedFolderIsUnreadable() { return ::geteuid() != 0; }
  std::string operator/(const std::string& Name) const { return (Root / Name).string(); }

  std::filesystem::path Root;
};

}  // namespace qb::test
