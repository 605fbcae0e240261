#include "platform/NamedMutex.h"

#include <fcntl.h>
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
  if (!ForceDirectories(file.substr(0, file.rfind('/') + 1))) return;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (SetLock(fd, F_WRLCK, false)) {
    FCreatedAnew = true;
    FExclusive = true;
  } else if (errno != EAGAIN && errno != EACCES) {
    ::close(fd);
    return;
  } else if (!SetLock(fd, F_RDLCK, true)) {
    ::close(fd);
    return;
  }
  FHandle = fd;
}

TNamedMutex::~TNamedMutex() {
  if (FHandle >= 0) ::close(FHandle);
}

void TNamedMutex::Share() {
  if (FHandle >= 0 && FExclusive && SetLock(FHandle, F_RDLCK, false)) FExclusive = false;
}

}  // namespace qb::platform
