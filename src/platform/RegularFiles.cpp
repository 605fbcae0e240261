/*
 * Opens and reads files by name, refusing folders, pipes, devices and whatever else is not a
 * regular file. OpenRegularFile checks the kind before and after opening, ReadRegularFile builds
 * on it, and both leave the reason of a failure in errno.
 */
#include "platform/RegularFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qb::platform {

namespace {

int KindError(mode_t Mode) noexcept {
  if (S_ISREG(Mode)) return 0;
  return S_ISDIR(Mode) ? EISDIR : ENOTREGULARFILE;
}

}  // namespace

int RegularFileError(const std::string& Name) noexcept {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0) return errno;
  return KindError(st.st_mode);
}

int OpenRegularFile(const std::string& Name, int Flags, unsigned Mode) noexcept {
  struct stat st {};
  // A failed stat is not final: with O_CREAT in Flags the file may yet be created.
  if (::stat(Name.c_str(), &st) == 0) {
    if (const int error = KindError(st.st_mode)) {
      errno = error;
      return -1;
    }
  }
  int fd;
  do {
    // O_NONBLOCK keeps open from hanging on a pipe that took the name after the check.
    fd = ::open(Name.c_str(), Flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(Mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  // Checks what was really opened, as the name may have changed hands.
  int error = ::fstat(fd, &st) == 0 ? KindError(st.st_mode) : errno;
  if (error == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    // close may overwrite errno.
    errno = error;
    return -1;
  }
  return fd;
}

// Stops at Limit without an error; after a failed read Data keeps the part already read.
bool ReadRegularFile(const std::string& Name, std::string& Data, std::size_t Limit) {
  Data.clear();
  const int fd = OpenRegularFile(Name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st {};
  // The size only guides the reservation; the loop reads to the end.
  if (::fstat(fd, &st) == 0 && st.st_size > 0)
    Data.reserve(std::min<std::size_t>(Limit, static_cast<std::size_t>(st.st_size)));
  char buffer[64 * 1024];
  while (Data.size() < Limit) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, Limit - Data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    Data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

std::string SystemErrorText(int Errno) {
  if (Errno == ENOTREGULARFILE) return LoadResString(SReasonNotRegularFile);
  return std::strerror(Errno);
}

}  // namespace qb::platform
