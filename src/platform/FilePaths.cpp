#include "platform/FilePaths.h"
#include "platform/FileNameForms.h"
#include "platform/FileStamp.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qb::platform {

namespace {

bool IsLetter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string CurrentFolder() {
  std::vector<char> buf(4096);
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// Index just after the drive part (0 without one).
std::size_t DriveLength(std::string_view Name) {
  if (Name.size() >= 2 && IsLetter(Name[0]) && Name[1] == ':') return 2;
  if (Name.size() >= 2 && IsPathSeparator(Name[0]) && IsPathSeparator(Name[1])) {
    // "//server/share": up to the separator after the share name.
    std::size_t i = 2;
    int parts = 0;
    while (i < Name.size()) {
      if (IsPathSeparator(Name[i])) {
        if (++parts == 2) return i;
      }
      ++i;
    }
    return Name.size();
  }
  return 0;
}

}  // namespace

bool IsWindowsFormName(std::string_view Name) noexcept {
  if (Name.empty()) return false;
  if (Name[0] == '\\' || (Name.size() >= 2 && IsLetter(Name[0]) && Name[1] == ':')) return true;
  return Name.find('\\') != std::string_view::npos && Name.find('/') == std::string_view::npos;
}

std::string ToSlashes(std::string_view Name) {
  std::string r(Name);
  if (IsWindowsFormName(Name))
    for (char& c : r)
      if (c == '\\') c = '/';
  return r;
}

std::string ExtractFileDrive(std::string_view Name) { return ToSlashes(Name.substr(0, DriveLength(Name))); }

bool HasForeignRoot(std::string_view Name) { return DriveLength(Name) > 0; }

namespace {
// Where the file-name part of Name begins: after its last separator, or in Windows form after
// its last separator or drive colon.
std::size_t FileNameStart(std::string_view Name) {
  const std::size_t p = Name.find_last_of(IsWindowsFormName(Name) ? std::string_view("/\\:") : std::string_view("/"));
  return p == std::string_view::npos ? 0 : p + 1;
}
// The index of the dot of the file-name part's extension, npos without one.
std::size_t ExtensionDot(std::string_view Name) {
  const std::size_t p = Name.rfind('.');
  return p == std::string_view::npos || p < FileNameStart(Name) ? std::string_view::npos : p;
}
}  // namespace

std::string ExtractFileName(std::string_view Name) { return std::string(Name.substr(FileNameStart(Name))); }

std::string ExtractFilePath(std::string_view Name) { return ToSlashes(Name.substr(0, FileNameStart(Name))); }

std::string ExtractFileExt(std::string_view Name) {
  const std::size_t p = ExtensionDot(Name);
  return p == std::string_view::npos ? std::string() : std::string(Name.substr(p));
}

std::string ChangeFileExt(std::string_view Name, std::string_view Ext) {
  const std::size_t p = ExtensionDot(Name);
  return std::string(p == std::string_view::npos ? Name : Name.substr(0, p)) + std::string(Ext);
}

std::string IncludeTrailingSlash(std::string_view Path) {
  if (Path.empty()) return {};
  std::string r = ToSlashes(Path);
  if (r.back() != '/') r += '/';
  return r;
}

std::string LocalFullName(std::string_view Name, std::string_view Base) {
  if (Name.empty() || HasForeignRoot(Name)) return {};
  std::string joined;
  if (IsPathSeparator(Name[0])) {
    joined = ToSlashes(Name);
  } else {
    std::string base = Base.empty() ? CurrentFolder() : std::string(Base);
    if (HasForeignRoot(base)) return {};
    if (!IsPathSeparator(base[0])) base = IncludeTrailingSlash(CurrentFolder()) + base;
    joined = IncludeTrailingSlash(base) + ToSlashes(Name);
  }
  // Lexical clean-up: collapse separators, drop ".", resolve "..".
  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    const std::size_t p = rest.find('/');
    const std::string_view part = rest.substr(0, p);
    rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string r;
  for (const auto& part : parts) {
    r += '/';
    r += part;
  }
  if (r.empty()) r = "/";
  if (joined.back() == '/' && r != "/") r += '/';
  return r;
}

bool FileExistsNotDir(const std::string& LocalName) {
  struct stat st;
  return !LocalName.empty() && ::stat(LocalName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirExists(const std::string& LocalName) {
  struct stat st;
  return !LocalName.empty() && ::stat(LocalName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The names of one folder as last listed, keyed by their ASCII lower case, with the folder's
// identity and time stamps at that moment.
struct TFolderListing {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec MTime{}, CTime{};
  std::unordered_map<std::string, std::string> Names;  // the first of names equal but for case
};

bool SameTime(const timespec& a, const timespec& b) noexcept { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool StillCurrent(const TFolderListing& Listing, const struct stat& St) noexcept {
  return Listing.Device == St.st_dev && Listing.Inode == St.st_ino && SameTime(Listing.MTime, St.st_mtim) &&
         SameTime(Listing.CTime, St.st_ctim);
}

// A listing is kept only when the folder's last change lies further back than any file system's
// time-stamp step (coarse clock ticks, two seconds on FAT): a name added in the same step as the
// listing would leave the folder's time stamp as it was and go unseen. A change after a settled
// listing always moves the modification time.
bool SettledFolder(const struct stat& St) noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t changed = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  const int64_t current = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return current - changed > 3000000000LL;
}

std::string LowerAsciiText(std::string_view S) {
  std::string r(S);
  for (char& c : r) c = LowerAscii(c);
  return r;
}

// Listings of the folders searched by name without regard to case: looking up many names in
// one folder (a document's media in its search folders) lists the folder once, not once per
// name. Each use stats the folder; one whose device, inode, modification or change time differ
// from the listing's is listed again.
class TFolderListingCache {
 public:
  // The name as it is listed in Folder that equals Name but for ASCII case; empty for none.
  std::string Find(const std::string& Folder, std::string_view Name) {
    const std::string key = LowerAsciiText(Name);
    struct stat st;
    if (::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      Forget(Folder);
      return {};
    }
    {
      const std::lock_guard<std::mutex> lock(FLock);
      const auto it = FFolders.find(Folder);
      if (it != FFolders.end() && StillCurrent(*it->second, st)) return Lookup(*it->second, key);
    }
    auto listing = std::make_shared<TFolderListing>();
    DIR* dir = ::opendir(Folder.c_str());
    if (!dir) {
      Forget(Folder);
      return {};
    }
    while (dirent* e = ::readdir(dir)) listing->Names.emplace(LowerAsciiText(e->d_name), e->d_name);
    ::closedir(dir);
    listing->Device = st.st_dev;
    listing->Inode = st.st_ino;
    listing->MTime = st.st_mtim;
    listing->CTime = st.st_ctim;
    std::string found = Lookup(*listing, key);
    // Kept only when nothing changed while listing and the folder has settled.
    struct stat after;
    const bool keep = ::stat(Folder.c_str(), &after) == 0 && StillCurrent(*listing, after) && SettledFolder(st);
    const std::lock_guard<std::mutex> lock(FLock);
    if (!keep) {
      FFolders.erase(Folder);
    } else {
      if (FFolders.size() >= kMaxFolders && !FFolders.count(Folder)) FFolders.clear();
      FFolders[Folder] = std::move(listing);
    }
    return found;
  }

 private:
  static constexpr std::size_t kMaxFolders = 256;

  static std::string Lookup(const TFolderListing& Listing, const std::string& Key) {
    const auto it = Listing.Names.find(Key);
    return it == Listing.Names.end() ? std::string() : it->second;
  }
  void Forget(const std::string& Folder) {
    const std::lock_guard<std::mutex> lock(FLock);
    FFolders.erase(Folder);
  }

  std::mutex FLock;
  std::unordered_map<std::string, std::shared_ptr<const TFolderListing>> FFolders;
};

TFolderListingCache& FolderListings() {
  static TFolderListingCache cache;
  return cache;
}

}  // namespace

std::string FindFileIgnoringCase(const std::string& LocalName) {
  if (LocalName.empty()) return {};
  struct stat st;
  // A name that is there is the answer when it is a file; one that is there as a folder names no
  // file in any case (every part of it is there exactly as written).
  if (::stat(LocalName.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::string() : LocalName;
  if (LocalName[0] != '/') return {};
  std::vector<std::string_view> parts;
  for (std::string_view rest = std::string_view(LocalName).substr(1); !rest.empty();) {
    const std::size_t p = rest.find('/');
    if (p != 0) parts.push_back(rest.substr(0, p));
    rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
  }
  std::string found;
  std::size_t first = 0;
  // The usual miss is a name missing from a folder that is there as written: a folder that can be
  // looked at has every part above it there too, so only the last part is searched. Otherwise
  // the parts are followed from the root.
  if (parts.size() > 1) {
    std::string parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) (parent += '/') += parts[i];
    if (::stat(parent.c_str(), &st) == 0) {
      found = std::move(parent);
      first = parts.size() - 1;
    }
  }
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string exact = found + "/" + std::string(parts[i]);
    // The whole name as written was looked at above.
    const bool knownMissing = i + 1 == parts.size() && exact == LocalName;
    if (!knownMissing && ::stat(exact.c_str(), &st) == 0) {
      found = std::move(exact);
      continue;
    }
    const std::string match = FolderListings().Find(found.empty() ? "/" : found, parts[i]);
    if (match.empty()) return {};
    found += "/" + match;
  }
  return FileExistsNotDir(found) ? found : std::string();
}

bool MatchesMask(std::string_view Name, std::string_view Mask) {
  // Iterative wildcard match with one back-tracking point for the last "*".
  std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == '?' || LowerAscii(Mask[m]) == LowerAscii(Name[n]))) {
      ++n;
      ++m;
    } else if (m < Mask.size() && Mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  return m == Mask.size();
}

std::string UpperCaseAscii(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string ProgramFileName() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

}  // namespace qb::platform

#include <fcntl.h>
#include <signal.h>

#include <random>

#include "core/Exceptions.h"
#include "core/ScopeGuard.h"

namespace qb::platform {

int WriteNewFileExclusive(const std::string& Name, const void* Data, int64_t Size) noexcept {
  const int fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const auto* p = static_cast<const char*>(Data);
  int64_t left = Size;
  int err = 0;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(std::min<int64_t>(left, 1 << 20)));
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) {
      err = EIO;
      break;
    }
    p += n;
    left -= n;
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) ::unlink(Name.c_str());
  return err;
}

namespace {

constexpr char kBesideChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The file that replacing Name replaces: Name, or while it is a symbolic link the file it points
// to (a relative target taken from the link's folder), so that the link stays and its target gets
// the new contents. A loop of links (or more than the kernel's 40) leaves Name itself.
std::string ReplacedFile(const std::string& Name) {
  std::string path = Name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return path;  // changed meanwhile
    target.resize(static_cast<std::size_t>(n));
    if (target[0] != '/') {
      const std::string::size_type slash = path.find_last_of('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  return Name;
}

// Whether Text is six characters of a file beside's random part.
bool IsBesideSuffix(std::string_view Text) {
  if (Text.size() != 6) return false;
  for (const char c : Text)
    if (c == '\0' || std::strchr(kBesideChars, c) == nullptr) return false;
  return true;
}

// The process id in the name of a file beside Base ("<Base>.~<pid>.<six characters>"), 0 when
// Entry is no such name. The archive library writes an archive through a file of its own
// beside the one it replaces, named with a dot and six more such characters: a file beside's
// own file beside ("<Base>.~<pid>.<six>.<six>") belongs to the same process.
long OwnerOfFileBeside(std::string_view Entry, std::string_view Base) {
  if (Entry.size() <= Base.size() + 2 || Entry.substr(0, Base.size()) != Base ||
      Entry.substr(Base.size(), 2) != ".~")
    return 0;
  std::string_view rest = Entry.substr(Base.size() + 2);
  const std::string_view::size_type dot = rest.find('.');
  if (dot == 0 || dot > 9 || dot == std::string_view::npos) return 0;
  const std::string_view random = rest.substr(dot + 1);
  if (!IsBesideSuffix(random.substr(0, 6)) ||
      !(random.size() == 6 || (random.size() == 13 && random[6] == '.' && IsBesideSuffix(random.substr(7)))))
    return 0;
  long pid = 0;
  for (std::string_view::size_type i = 0; i < dot; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

}  // namespace

// A save's file beside can take tens of megabytes, and nothing else would ever remove it.
void RemoveFilesOfEndedSavesBeside(const std::string& Name) {
  const std::string target = ReplacedFile(Name);
  const std::string::size_type slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const long self = static_cast<long>(::getpid());
  while (dirent* e = ::readdir(dir)) {
    const long pid = OwnerOfFileBeside(e->d_name, base);
    if (pid <= 0 || pid == self) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = (slash == std::string::npos ? std::string() : folder) + e->d_name;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(path.c_str());
  }
  ::closedir(dir);
}

std::string CreateFileBeside(const std::string& Name, unsigned NewFileMode) {
  int handle = -1;
  std::string name = CreateFileBeside(Name, handle, NewFileMode);
  ::close(handle);
  return name;
}

TReplaceRefusal ReplaceRefusal(bool FileExists, bool MayWriteFile, bool MayWriteFolder) noexcept {
  if (!MayWriteFolder) return TReplaceRefusal::Folder;
  if (FileExists && !MayWriteFile) return TReplaceRefusal::File;
  return TReplaceRefusal::None;
}

namespace {

std::string FolderOf(const std::string& File) {
  const std::string::size_type slash = File.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : File.substr(0, slash + 1);
}

// The access check with the effective ids (a folder needs W_OK | X_OK to take new entries); a
// failure for another reason than a refusal (the folder or file is not there) leaves the answer
// to the operation itself.
bool MayWrite(const std::string& Path, int Mode = W_OK) {
  if (::faccessat(AT_FDCWD, Path.c_str(), Mode, AT_EACCESS) == 0) return true;
  return errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY;
}

}  // namespace

TReplaceRefusal ReplaceRefusalOf(const std::string& Name) {
  const std::string target = ReplacedFile(Name);
  const int saved = errno;
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const TReplaceRefusal r =
      ReplaceRefusal(exists, !exists || MayWrite(target), MayWrite(FolderOf(target), W_OK | X_OK));
  errno = saved;
  return r;
}

std::string ReplacedFileFolder(const std::string& Name) { return FolderOf(ReplacedFile(Name)); }

std::string CreateFileBeside(const std::string& Name, int& Handle, unsigned NewFileMode) {
  const std::string target = ReplacedFile(Name);
  // Renaming over a file needs only the folder's permission: without this the user's save would
  // take another user's (or a write-protected) file over and make it the user's.
  if (ReplaceRefusalOf(target) != TReplaceRefusal::None) {
    errno = EACCES;
    throw EFCreateError("Cannot replace \"" + Name + "\": " + std::strerror(EACCES));
  }
  RemoveFilesOfEndedSavesBeside(target);
  std::random_device rd;
  std::mt19937 gen(rd());
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  const std::string prefix = target + ".~" + std::to_string(::getpid()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix;
    for (int i = 0; i < 6; ++i) candidate += kBesideChars[gen() % (sizeof kBesideChars - 1)];
    const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(NewFileMode));
    if (fd < 0) {
      if (errno == EEXIST) continue;
      break;
    }
    // Writable by its owner while it is written (some writers open it again by name); it gets
    // the replaced file's exact mode just before it replaces it.
    if (exists) (void)::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
    Handle = fd;
    return candidate;
  }
  throw EFCreateError("Cannot create a file beside \"" + Name + "\": " + std::strerror(errno));
}

bool ReplaceFileWith(const std::string& Written, int WrittenHandle, const std::string& FinalName,
                     bool OnlyWhenReplacing) {
  const std::string Final = ReplacedFile(FinalName);
  struct stat st;
  if (OnlyWhenReplacing && ::lstat(Final.c_str(), &st) != 0 && errno == ENOENT) {
    if (::rename(Written.c_str(), Final.c_str()) == 0) return true;
    const int err = errno;
    ::unlink(Written.c_str());
    errno = err;
    return false;
  }
  bool ok;
  if (WrittenHandle >= 0) {
    ok = ::fsync(WrittenHandle) == 0;
  } else {
    const int fd = ::open(Written.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
      const int err = errno;
      ::close(fd);
      errno = err;
    }
  }
  if (ok && ::stat(Final.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The replacement gets the replaced file's permissions, and its group where this user may
    // give it that group (is a member of it); otherwise it keeps the user's group.
    const bool sameGroup = ::chown(Written.c_str(), static_cast<uid_t>(-1), st.st_gid) == 0;
    (void)sameGroup;
    ok = ::chmod(Written.c_str(), st.st_mode & 07777) == 0;
  }
  if (!ok || ::rename(Written.c_str(), Final.c_str()) != 0) {
    const int err = errno;
    ::unlink(Written.c_str());
    errno = err;
    return false;
  }
  // The rename is durable once the folder is; some file systems refuse to sync a folder.
  const std::string::size_type slash = Final.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : Final.substr(0, slash);
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool ReplaceFileAtomically(const std::string& Final, const std::function<bool(const std::string& Written)>& Write,
                           unsigned NewFileMode) {
  const std::string written = CreateFileBeside(Final, NewFileMode);
  auto removeWritten = OnFailure([&] { ::unlink(written.c_str()); });
  const bool ok = Write(written);
  removeWritten.Dismiss();
  if (!ok) {
    ::unlink(written.c_str());
    return false;
  }
  return ReplaceFileWith(written, -1, Final);
}

}  // namespace qb::platform

namespace qb::platform {

namespace {
std::vector<std::string> Components(std::string_view Path, std::string_view Separators) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= Path.size()) {
    std::size_t end = Path.find_first_of(Separators, start);
    if (end == std::string_view::npos) end = Path.size();
    if (end > start) parts.emplace_back(Path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}
}  // namespace

std::string ExtractRelativePath(std::string_view Base, std::string_view Dest) {
  const std::string baseDrive = ExtractFileDrive(Base), destDrive = ExtractFileDrive(Dest);
  const bool foreign = !destDrive.empty();
  if (foreign ? !SameIgnoringCase(baseDrive, destDrive) : (!baseDrive.empty() || Base.empty() || Dest.empty() ||
                                                            !IsPathSeparator(Base[0]) || !IsPathSeparator(Dest[0])))
    return std::string(Dest);
  const std::vector<std::string> b = Components(Base.substr(baseDrive.size()), SeparatorsOf(Base));
  const std::vector<std::string> d = Components(Dest.substr(destDrive.size()), SeparatorsOf(Dest));
  std::size_t common = 0;
  while (common < b.size() && common + 1 < d.size() &&
         (foreign ? SameIgnoringCase(b[common], d[common]) : b[common] == d[common]))
    ++common;
  std::string r;
  for (std::size_t i = common; i < b.size(); ++i) r += "../";
  for (std::size_t i = common; i < d.size(); ++i) {
    r += d[i];
    if (i + 1 < d.size()) r += '/';
  }
  return r;
}

}  // namespace qb::platform

namespace qb::platform {

TFileStamp ReadFileStamp(const std::string& Name) {
  struct stat st {};
  if (Name.empty() || ::stat(Name.c_str(), &st) != 0) return {};
  TFileStamp stamp;
  stamp.Exists = true;
  stamp.Device = static_cast<uint64_t>(st.st_dev);
  stamp.Inode = static_cast<uint64_t>(st.st_ino);
  stamp.Size = static_cast<int64_t>(st.st_size);
  stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace qb::platform
