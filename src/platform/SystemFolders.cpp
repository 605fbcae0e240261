/*
 * Works out each folder afresh from the environment, the password database, /proc/self/exe and,
 * for documents, a configuration file; nothing is cached, so a changed variable shows at the next
 * call. The answers build on one another: data and configuration fall back to the home folder, and
 * fonts lie below data. An empty answer is handed on as empty, never joined into a relative path.
 * Of the folder answers only UserTempFolder creates what it names.
 */
#include "platform/SystemFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace qb::platform {

namespace {

// An unset variable and one set to nothing look alike to callers, so both take the fallback.
std::string FolderEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Empty stays empty; a slash added here would turn "no answer" into the root folder.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string FolderOf(const std::string& file) {
  const auto p = file.rfind('/');
  return p == std::string::npos ? std::string() : file.substr(0, p + 1);
}

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// An absolute folder from the environment; relative values are ignored (the XDG rule).
std::string AbsoluteEnvFolder(const char* name) {
  std::string v = FolderEnv(name);
  return !v.empty() && v.front() == '/' ? WithSlash(v) : std::string();
}

}  // namespace

std::string ProgramFile() {
  const std::string exe = ExecutablePath();
  const std::string overridden = FolderEnv("QB_PROGRAM_DIR");
  if (!overridden.empty()) {
    // With QB_PROGRAM_DIR=/t and the executable /usr/bin/app the answer is "/t/app".
    const auto p = exe.rfind('/');
    return WithSlash(overridden) + (p == std::string::npos ? exe : exe.substr(p + 1));
  }
  return exe;
}

std::string ProgramFolder() {
  const std::string overridden = FolderEnv("QB_PROGRAM_DIR");
  if (!overridden.empty()) return WithSlash(overridden);
  return FolderOf(ExecutablePath());
}

std::string HomeFolder() {
  std::string home = FolderEnv("HOME");
  if (home.empty()) {
    struct passwd pw{};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    // A return of 0 with found still null means that the user has no entry. pw_dir points into
    // buf, so it is copied while buf lives.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  return WithSlash(home);
}

std::string UserDataFolder() {
  std::string v = AbsoluteEnvFolder("XDG_DATA_HOME");
  if (!v.empty()) return v;
  const std::string home = HomeFolder();
  // Without a home the bare ".local/share/" would be taken relative to the working directory.
  return home.empty() ? std::string() : home + ".local/share/";
}

std::string UserConfigFolder() {
  std::string v = AbsoluteEnvFolder("XDG_CONFIG_HOME");
  if (!v.empty()) return v;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + ".config/";
}

std::string UserDocumentsFolder() {
  const std::string home = HomeFolder();
  const std::string config = UserConfigFolder();
  if (!config.empty()) {
    std::ifstream in(config + "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // The first usable line wins; a missing file ends the loop at once and leaves the home folder
    // as the answer.
    while (std::getline(in, line)) {
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string v = line.substr(key.size());
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      if (v.compare(0, 5, "$HOME") == 0) {
        if (home.empty()) continue;
        // home already ends with "/", so six characters ("$HOME/") are skipped: "$HOME/Docs" with
        // "/home/u/" gives "/home/u/Docs". A bare "$HOME" gives home itself.
        v = home + (v.size() > 6 ? v.substr(6) : std::string());
      }
      if (!v.empty() && v.front() == '/') return WithSlash(v);
    }
  }
  return home;
}

std::string UserFontsFolder() {
  const std::string data = UserDataFolder();
  return data.empty() ? std::string() : data + "fonts/";
}

std::string CommonFilesFolder() { return "/usr/local/lib/"; }

namespace {

// The user's own folder below Base (with "/"), made when missing; empty when it cannot be made
// or is not fit (not a real folder, someone else's, open to others and cannot be closed).
std::string UserTempFolderBelow(const std::string& Base) {
  const uid_t uid = ::getuid();
  const std::string dir = Base + "quillborne-" + std::to_string(uid);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st{};
  // lstat does not follow a link, so a link to a folder is refused here instead of being judged by
  // its target.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) return {};
  // 077 covers the group and other bits: a folder of mode 0755 gives 055 and is narrowed to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir + "/";
}

}  // namespace

namespace {

// $TMPDIR when it is a folder this user may make entries in, else the system's temp folder. A
// usable $TMPDIR whose entry of ours is not fit (a link placed there, say) is not left for /tmp:
// the temp base then stays unusable, as below /tmp.
std::string TempBase() {
  const std::string base = AbsoluteEnvFolder("TMPDIR");
  struct stat st {};
  // Making an entry needs both write and search permission; AT_EACCESS asks for the effective
  // user, as the later mkdir does.
  if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::faccessat(AT_FDCWD, base.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "/tmp/";
  return base;
}

}  // namespace

std::string UserTempFolder() { return UserTempFolderBelow(TempBase()); }

// Must build the same name as UserTempFolderBelow; change both together.
std::string UserTempFolderName() { return TempBase() + "quillborne-" + std::to_string(::getuid()) + "/"; }

bool ForceDirectories(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::string path = Dir;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto p = path.rfind('/');
  // Parents are made first, by recursion that stops at the first existing one. The test p > 0 ends
  // it for "/a", whose parent is the root.
  if (p != std::string::npos && p > 0 && !ForceDirectories(path.substr(0, p))) return false;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Another process may have made the folder since the stat above; that counts as success.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsHiddenName(std::string_view Name) {
  // The search starts before a closing slash: for "a/.git/" it starts at index 5, finds the slash
  // at 1 and leaves ".git/".
  const auto p = Name.find_last_of('/', Name.size() > 1 ? Name.size() - 2 : 0);
  const std::string_view last = p == std::string_view::npos ? Name : Name.substr(p + 1);
  return !last.empty() && last.front() == '.' && last != "." && last != "./" && last != ".." &&
         last != "../";
}

bool IsReadOnlyFile(const std::string& Name) {
  struct stat st{};
  return ::stat(Name.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool SetReadOnlyFile(const std::string& Name, bool ReadOnly) {
  struct stat st{};
  if (::stat(Name.c_str(), &st) != 0) return false;
  const mode_t mode = ReadOnly ? (st.st_mode & ~S_IWUSR) : (st.st_mode | S_IWUSR);
  // The mask drops the file type bits of st_mode: 0100644 made read-only becomes 0444.
  return ::chmod(Name.c_str(), mode & 07777) == 0;
}

}  // namespace qb::platform
