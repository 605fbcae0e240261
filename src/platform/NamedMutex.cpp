#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/SystemFolders.h"

namespace qb::platform {

namespace {

bool SetLock(int fd, short type, bool wait) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::string TNamedMutex::LockFileName(const std::string& Name) {
  const std::string base = UserTempFolder();
  if (base.empty()) return {};
  std::string file;
  for (char c : Name) file += (c == '/' || c == '\0') ? '_' : c;
  if (file.empty() || file.front() == '.') file.insert(file.begin(), '_');
  if (file.size() > 200) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a of the whole name
    for (unsigned char c : Name) h = (h ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    file = file.substr(0, 200) + "-" + hex;
  }
  return base + ".locks/" + file + ".lock";
}

TNamedMutex::TNamedMutex(const std::string& Name) {
  const std::string file = LockFileName(Name);
  if (file.empty()) return;
  const std::string folder = file.substr(0, file.rfind('/') + 1);
  // The last holder of a name removes its file (and the lock folder when that is empty): a file
  // removed while this object opened or waited for it no longer stands for the name, and the
  // name is opened again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!ForceDirectories(folder)) return;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return;
    }
    bool exclusive = false;
    if (SetLock(fd, F_WRLCK, false)) {
      exclusive = true;
    } else if ((errno != EAGAIN && errno != EACCES) || !SetLock(fd, F_RDLCK, true)) {
      ::close(fd);
      return;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      FHandle = fd;
      FFile = file;
      FCreatedAnew = FExclusive = exclusive;
      return;
    }
    ::close(fd);
  }
}

TNamedMutex::~TNamedMutex() {
  if (FHandle < 0) return;
  // Nobody else holds the name when the hold can become exclusive: its file goes (nobody can
  // take it meanwhile), and so does the lock folder when no other name is in it.
  if (SetLock(FHandle, F_WRLCK, false)) {
    ::unlink(FFile.c_str());
    ::rmdir(FFile.substr(0, FFile.rfind('/')).c_str());
  }
  ::close(FHandle);
}

void TNamedMutex::Share() {
  if (FHandle >= 0 && FExclusive && SetLock(FHandle, F_RDLCK, false)) FExclusive = false;
}

}  // namespace qb::platform
