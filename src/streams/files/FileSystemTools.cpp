/*
 * Helpers for folders, files, registry values and locale on a POSIX system, for callers that may
 * pass names in Windows form. Most file functions first turn a name into its local form with Local
 * and, for folders, end it with a slash, because the recursive workers build paths by plain
 * joining. ListDir feeds the scans, the deletion and the wildcard size query with sorted entries
 * in which links do not count as folders, so recursion does not follow them. Lists of names and
 * masks travel as text separated by CR LF. Failures are mostly answered with a default, an empty
 * result or false; EraseFile raises instead.
 */
#include "streams/files/FileSystemTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"
#include "platform/SystemFolders.h"
#include "streams/files/Filenames.h"

// The program started by ShellOpen receives this process's environment through it.
extern char** environ;

namespace qb {

namespace {

// A local name: the backslashes of a name in Windows form read as separators; in any other name
// a backslash belongs to the name.
std::string Local(std::string_view Name) { return platform::ToSlashes(Name); }

// A sub folder the program names below a target folder ("Fennick\Fonts\", "data\Data/"): a
// folder of its own making, never a user's file, in which either separator separates.
std::string SubFolderForm(std::string_view Sub) {
  std::string s(Sub);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// An empty name stays empty: a slash would turn the current folder into the root.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string TrimText(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

// Changes ASCII letters alone, so the bytes of UTF-8 sequences stay as they are.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

bool MatchesMask(std::string_view name, std::string_view mask) {
  // In the Windows sense this mask also takes names without a dot, such as "README".
  if (mask == "*.*") return true;
  return platform::MatchesMask(name, mask);
}

struct Entry {
  std::string Name;
  bool IsDir = false;  // a real folder (links are entries of their own)
};

// The entries of a folder other than "." and "..", in name order; false when it cannot be read.
bool ListDir(const std::string& dir, std::vector<Entry>& out) {
  out.clear();
  // An empty folder name stands for the current folder; any other must end with a slash, as the
  // lstat below joins the entry name directly.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = false;
    if (e->d_type == DT_DIR) {
      isDir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      // Some file systems do not report the type. lstat does not follow links, so a link to a
      // folder is no folder here, just as with a reported type.
      struct stat st{};
      isDir = ::lstat((dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({name, isDir});
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting makes scans repeatable and settles which file a wildcard
  // finds first.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.Name < b.Name; });
  return true;
}

// Folders with a leading dot are not entered, while files with one are listed if a mask takes
// them. A link to a folder is treated like a file. A folder that cannot be read adds nothing and
// stops nothing.
void ScanFiles(const std::string& dir, std::string_view masks, bool recursive, std::string& out) {
  std::vector<Entry> entries;
  if (!ListDir(dir, entries)) return;
  for (const Entry& e : entries) {
    if (e.IsDir) {
      if (recursive && e.Name.front() != '.') ScanFiles(dir + e.Name + "/", masks, recursive, out);
    } else if (MatchesMaskList(e.Name, masks)) {
      out += dir + e.Name + "\r\n";
    }
  }
}

void ScanFolders(const std::string& dir, std::string_view masks, bool recursive, std::string& out) {
  std::vector<Entry> entries;
  if (!ListDir(dir, entries)) return;
  // An empty mask list means every folder here, whereas MatchesMaskList on its own takes nothing
  // for it.
  const bool all = masks.empty() || masks == "*.*";
  for (const Entry& e : entries) {
    if (!e.IsDir || e.Name.front() == '.') continue;
    if (all || MatchesMaskList(e.Name, masks)) out += dir + e.Name + "/\r\n";
    // Goes down even when the folder itself matched no mask, since a folder below it may match.
    if (recursive) ScanFolders(dir + e.Name + "/", masks, recursive, out);
  }
}

Owned<TStringList> ToList(const std::string& text) {
  Owned<TStringList> list = NewOwned<TStringList>();
  list->SetText(text);
  return list;
}

// Empties the folder but leaves the folder itself in place. It carries on after a failure and
// reports it in the result. Unlike the scans it also enters folders with a leading dot.
bool DeleteIn(const std::string& dir, std::string_view masks, bool recursive, bool deleteSubDirs,
              bool deleteWriteProtected) {
  std::vector<Entry> entries;
  if (!ListDir(dir, entries)) return false;
  bool ok = true;
  if (recursive) {
    for (const Entry& e : entries) {
      if (!e.IsDir) continue;
      const std::string sub = dir + e.Name + "/";
      if (!DeleteIn(sub, masks, recursive, deleteSubDirs, deleteWriteProtected)) ok = false;
      // The contents went first, because rmdir takes empty folders only. With mask "*.tmp" and a
      // sub folder holding a.tmp and b.txt, a.tmp is deleted, b.txt keeps the folder alive and the
      // result is false.
      if (deleteSubDirs && ::rmdir(sub.c_str()) != 0) ok = false;
    }
  }
  for (const Entry& e : entries) {
    if (e.IsDir || !MatchesMaskList(e.Name, masks)) continue;
    const std::string file = dir + e.Name;
    struct stat st{};
    // A link is removed as a name of its own, without asking whether it is protected. A protected
    // file that is passed over does not by itself make the result false.
    const bool isLink = ::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // Removing a name needs no write permission on the file here, so a write-protected file is
    // unlinked as it is: with other names (a hard link to a user's file in a temp folder) its
    // mode is theirs too and must not change.
    if (!isLink && !deleteWriteProtected && platform::IsReadOnlyFile(file)) continue;
    if (::unlink(file.c_str()) != 0) ok = false;
  }
  return ok;
}

// Follows links: a link to a file counts, a broken link or one to a folder does not.
bool IsFile(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FileNamePart(const std::string& name) {
  const auto p = name.rfind('/');
  return p == std::string::npos ? name : name.substr(p + 1);
}

std::string FolderPart(const std::string& name) {
  const auto p = name.rfind('/');
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

bool SameContents(const std::string& a, const std::string& b) {
  const int fa = platform::OpenRegularFile(a, O_RDONLY);
  if (fa < 0) return false;
  const int fb = platform::OpenRegularFile(b, O_RDONLY);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  std::vector<char> ba(65535), bb(65535);
  // read may return fewer bytes than asked before the end of the file. Filling the buffer keeps
  // both files in step, so that unequal counts mean unequal lengths or a file that changed.
  auto readFull = [](int fd, char* buf, std::size_t n) -> ssize_t {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(fd, buf + got, n - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
  };
  bool equal = true;
  for (;;) {
    const ssize_t ra = readFull(fa, ba.data(), ba.size());
    const ssize_t rb = readFull(fb, bb.data(), bb.size());
    // The tests for errors and unequal counts stand before memcmp, so its length is valid for both
    // buffers.
    if (ra < 0 || rb < 0 || ra != rb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(ra)) != 0) {
      equal = false;
      break;
    }
    // Both counts are equal at this point, so zero means that both files ended together.
    if (ra == 0) break;
  }
  ::close(fa);
  ::close(fb);
  return equal;
}

// A component made a valid file name: the characters that file names may not hold become "_".
std::string ValidComponent(const std::string& c) {
  std::string r = c;
  // strchr also finds the NUL that ends its set, hence the extra test. The "/" is not in the set
  // because the caller splits the path there.
  for (char& ch : r)
    if (std::strchr("\\:*?\"<>|", ch) && ch != '\0') ch = '_';
  return r;
}

// ---- MD5 (RFC 1321) ----

class Md5 {
 public:
  // Collects bytes until a block of 64 is full, so a text may arrive in pieces of any size.
  void Update(const unsigned char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      FBuffer[FUsed++] = data[i];
      if (FUsed == 64) {
        Block(FBuffer.data());
        FUsed = 0;
      }
    }
    FLength += n;
  }
  std::array<unsigned char, 16> Final() {
    // The bit count is taken before the padding, because Update adds the padding bytes to FLength
    // as well.
    const uint64_t bits = FLength * 8;
    const unsigned char pad = 0x80;
    Update(&pad, 1);
    // Zeros run until 8 bytes are left in a block. For 3 bytes of text, 3 + 1 + 52 gives 56 and
    // the length fills the block. With 60 bytes the zeros first complete that block and then fill
    // the next one to 56.
    const unsigned char zero = 0;
    while (FUsed != 56) Update(&zero, 1);
    unsigned char len[8];
    // Length and digest are written with the low byte first, as MD5 demands.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(len, 8);
    std::array<unsigned char, 16> out{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<unsigned char>(FState[i] >> (8 * j));
    return out;
  }

 private:
  // The counts in S lie between 4 and 23, so neither shift reaches 32, which would be undefined.
  static uint32_t Rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void Block(const unsigned char* p) {
    static constexpr int S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                  5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                  4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                  6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // The MD5 constants are the whole part of |sin(i + 1)| times 2^32, with the angle in radians.
    // They are computed once, on the first block.
    static const std::array<uint32_t, 64> K = [] {
      std::array<uint32_t, 64> k{};
      for (int i = 0; i < 64; ++i)
        k[static_cast<std::size_t>(i)] = static_cast<uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
      return k;
    }();
    // The words are put together byte by byte, which gives the same values on machines of either
    // byte order.
    uint32_t M[16];
    for (int i = 0; i < 16; ++i)
      M[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
             uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];
    // Four groups of 16 steps, each with its own mixing function and its own order of the words.
    // In the second group step 16 takes word 81 % 16 = 1 and step 17 word 86 % 16 = 6.
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      // Keeps the old d, which is overwritten next but becomes the new a. The sum for b must still
      // read the old a, so a is set last.
      const uint32_t t = d;
      d = c;
      c = b;
      b = b + Rol(a + f + K[static_cast<std::size_t>(i)] + M[g], S[i]);
      a = t;
    }
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
  }

  uint32_t FState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::array<unsigned char, 64> FBuffer{};
  // Stays below 64 between calls, as a full block is processed at once.
  std::size_t FUsed = 0;
  uint64_t FLength = 0;
};

// Language part ("de") and territory ("AT") of a locale name such as "de_AT.UTF-8@euro".
void SplitLocale(const std::string& locale, std::string& language, std::string& territory) {
  // Encoding and modifier are cut off first, so that an underscore in them is not taken for the
  // one before the territory. A name such as "C" gives a language and no territory.
  std::string s = locale.substr(0, locale.find_first_of(".@"));
  const auto u = s.find('_');
  language = s.substr(0, u);
  territory = u == std::string::npos ? std::string() : s.substr(u + 1);
}

// An unset variable and an empty one look the same to the callers.
std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

// One matching mask is enough. Empty lines are skipped, so an empty list matches nothing. In
// "*.jpg\r\n*.png" the first mask ends at 5 and the next begins at 7, behind the two separator
// characters.
bool MatchesMaskList(std::string_view Name, std::string_view Masks) {
  std::size_t start = 0;
  while (start < Masks.size()) {
    std::size_t end = Masks.find("\r\n", start);
    if (end == std::string_view::npos) end = Masks.size();
    const std::string_view mask = Masks.substr(start, end - start);
    if (!mask.empty() && MatchesMask(Name, mask)) return true;
    start = end + 2;
  }
  return false;
}

std::string ScanDirFilesText(const std::string& Dir, const std::string& Masks, bool Recursive) {
  std::string out;
  ScanFiles(WithSlash(Local(Dir)), Masks, Recursive, out);
  return out;
}

Owned<TStringList> ScanDirFiles(const std::string& Dir, const std::string& Masks, bool Recursive) {
  return ToList(ScanDirFilesText(Dir, Masks, Recursive));
}

std::string ScanDirFoldersText(const std::string& Dir, const std::string& Masks, bool Recursive) {
  std::string out;
  ScanFolders(WithSlash(Local(Dir)), Masks, Recursive, out);
  return out;
}

Owned<TStringList> ScanDirFolders(const std::string& Dir, const std::string& Masks, bool Recursive) {
  return ToList(ScanDirFoldersText(Dir, Masks, Recursive));
}

bool DeleteDirectoryRecursive(const std::string& Dir, const std::string& Mask, bool Recursive, bool DeleteSubDirs,
                              bool DeleteWriteProtected) {
  const std::string dir = WithSlash(Local(Dir));
  // Must come before any listing, because ListDir would read the empty name as the current folder
  // and its files would be deleted.
  if (dir.empty()) return true;
  struct stat st{};
  // A link named as the folder is not followed: nothing below it belongs to this folder.
  std::string noSlash = dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir;
  // The name is tested without its slash, since a trailing slash would make lstat follow a link. A
  // missing folder counts as deleted and gives true; a link or a plain file is left alone and
  // gives false.
  if (::lstat(noSlash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ::lstat(noSlash.c_str(), &st) != 0;
  return DeleteIn(dir, Mask, Recursive, DeleteSubDirs, DeleteWriteProtected);
}

// Sub folders and hidden files do not count as contents, and a folder that cannot be read is
// reported as empty.
bool IsDirEmpty(const std::string& Dir) {
  std::vector<Entry> entries;
  if (!ListDir(WithSlash(Local(Dir)), entries)) return true;
  return std::none_of(entries.begin(), entries.end(),
                      [](const Entry& e) { return !e.IsDir && !platform::IsHiddenName(e.Name); });
}

int64_t GetFileSizeByName(const std::string& FileName) {
  const std::string name = Local(FileName);
  const std::string file = FileNamePart(name);
  struct stat st{};
  // A "*" or "?" in the last part makes it a mask. The size then comes from the first matching
  // file in name order, and -1 stands for no file.
  if (file.find_first_of("*?") == std::string::npos) {
    if (::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return static_cast<int64_t>(st.st_size);
    return -1;
  }
  const std::string folder = FolderPart(name);
  std::vector<Entry> entries;
  if (!ListDir(folder, entries)) return -1;
  for (const Entry& e : entries) {
    if (e.IsDir || !MatchesMask(e.Name, file)) continue;
    if (::stat((folder + e.Name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return static_cast<int64_t>(st.st_size);
  }
  return -1;
}

bool EraseFile(const std::string& FileName) {
  // Failure is told by the exception, with errno as its number; the result is true whenever the
  // call returns.
  if (::unlink(Local(FileName).c_str()) != 0) throw EInOutError(ResFmt(SInOutError, errno));
  return true;
}

bool FilesAreEqual(const std::string& FileName1, const std::string& FileName2, bool IgnoreNames) {
  const std::string a = Local(FileName1), b = Local(FileName2);
  if (SameTextAscii(a, b)) return IsFile(a);
  struct stat sa{}, sb{};
  if (::stat(a.c_str(), &sa) != 0 || S_ISDIR(sa.st_mode)) return false;
  if (::stat(b.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) return false;
  if (!IgnoreNames && !SameTextAscii(FileNamePart(a), FileNamePart(b))) return false;
  // The cheap tests come first and the contents are read last. The times must agree to the
  // nanosecond, so a copy that did not keep its time counts as different even with the same bytes.
  if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec || sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec) return false;
  if (sa.st_size != sb.st_size) return false;
  return SameContents(a, b);
}

std::string GetCopyTargetFilename(const std::string& SourceFile, const std::string& BaseDir,
                                  const std::string& SubDir, const std::string& RootDir, bool CheckIdentical,
                                  bool AllowOverwrite, bool MakeValidNames, bool KeepRelativePath,
                                  bool& Identical) {
  Identical = false;
  const std::string source = Local(SourceFile);
  const std::string base = Local(BaseDir);
  std::string relative;
  if (KeepRelativePath && !base.empty() && source.size() >= base.size() &&
      SameTextAscii(std::string_view(source).substr(0, base.size()), base)) {
    // With base "/a/b" and source "/a/b/c/d.jpg" the folder part "/a/b/c/" loses its first 4
    // characters, and "/c/" becomes "c/" below. The min covers a base longer than the folder part,
    // for instance one that names the file itself.
    relative = FolderPart(source).substr(std::min(base.size(), FolderPart(source).size()));
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    relative = WithSlash(relative);
  }
  // The parts are joined as they are, so RootDir and a non-empty SubDir must bring their own
  // closing slash.
  std::string result = Local(RootDir) + SubFolderForm(SubDir) + relative + FileNamePart(source);
  if (MakeValidNames) {
    std::string rebuilt;
    std::size_t start = 0;
    // The path is cleaned component by component so that its slashes survive. A leading slash
    // gives an empty first component, which passes unchanged.
    while (start <= result.size()) {
      std::size_t end = result.find('/', start);
      if (end == std::string::npos) end = result.size();
      rebuilt += ValidComponent(result.substr(start, end - start));
      if (end < result.size()) rebuilt += '/';
      start = end + 1;
    }
    result = rebuilt;
  }
  if (!AllowOverwrite) {
    // Tries numbered names until no file has the name. When CheckIdentical finds an equal file on
    // the way, the loop ends with Identical set and the result names that existing file.
    while (IsFile(result)) {
      if (CheckIdentical) {
        // Names are ignored, because a numbered copy is bound to have a different one.
        Identical = FilesAreEqual(source, result, true);
        if (Identical) break;
      }
      std::string next = result;
      NextNumberedFilename(result, 0, next);
      if (next == result) break;  // the name could not be numbered (it vanished meanwhile)
      result = next;
    }
  }
  return result;
}

// The result tells whether the question could be answered, Granted holds the answer. A missing
// file gives false for both, a refused access gives true with Granted false. errno is put back for
// the caller.
bool HasFileAccessRights(uint32_t AccessMask, const std::string& FileName, bool& Granted) {
  const int savedErrno = errno;
  Granted = false;
  const std::string name = Local(FileName);
  bool ran = false;
  struct stat st{};
  if (!name.empty() && ::stat(name.c_str(), &st) == 0) {
    int mode = 0;
    if (AccessMask & (GENERIC_READ | GENERIC_ALL)) mode |= R_OK;
    if (AccessMask & (GENERIC_WRITE | GENERIC_ALL)) mode |= W_OK;
    if (AccessMask & (GENERIC_EXECUTE | GENERIC_ALL)) mode |= X_OK;
    // A mask without any of the generic rights asks only whether the file exists.
    if (mode == 0) mode = F_OK;
    // AT_EACCESS checks with the effective user and group, the ones that opening the file would
    // use; plain access uses the real ones.
    if (::faccessat(AT_FDCWD, name.c_str(), mode, AT_EACCESS) == 0) {
      ran = true;
      Granted = true;
    } else if (errno == EACCES || errno == EROFS || errno == ETXTBSY || errno == EPERM) {
      ran = true;
    }
  }
  errno = savedErrno;
  return ran;
}

double FileTimeToDateTime(int64_t FileTime, bool ToLocal) {
  // 100-ns steps since 1601 to milliseconds since 1970.
  int64_t ms = FileTime / 10000 - 11644473600000LL;
  if (ToLocal) {
    // Rounds down for times before 1970 too: -1500 ms gives -(2499 / 1000) = -2 seconds, where
    // plain division would give -1. The offset is the one valid at that moment, summer time
    // included.
    const time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    struct tm local{};
    if (::localtime_r(&secs, &local)) ms += static_cast<int64_t>(local.tm_gmtoff) * 1000;
  }
  constexpr int64_t kDayMs = 86400000;
  int64_t days = ms / kDayMs;
  int64_t rest = ms % kDayMs;
  // The remainder takes the sign of ms and must become a time of day. Six hours before 1970 give
  // day 0 and rest -21600000, corrected to day -1 and 64800000, thus 25568.75.
  if (rest < 0) {
    rest += kDayMs;
    --days;
  }
  const double date = static_cast<double>(days + 25569);  // 1970-01-01 is day 25569
  const double time = static_cast<double>(rest) / kDayMs;
  // In a TDateTime the fraction counts away from zero on negative days: day -1 at 06:00 is -1.25,
  // not -0.75.
  return date >= 0 ? date + time : date - time;
}

bool ShellOpen(const std::string& FileName, int32_t /*ShowMode*/) {
  const std::string name = TrimText(FileName);
  if (name.empty()) return false;
  std::string program = "xdg-open";
  // The name is handed over as one argument without a shell, so blanks and quotes in it need no
  // escaping.
  char* argv[] = {program.data(), const_cast<char*>(name.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The opener runs on its own; its end is collected so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  // Says that the opener was started, not that it could show the file.
  return true;
}

std::string GetProgramFileName() { return platform::ProgramFile(); }

// Only S is raised to upper case, so SubStrUpper must arrive in upper case already. A StartIndex
// beyond the text leaves nothing to search and gives 0.
int32_t PosTextFrom(const std::string& SubStrUpper, const std::string& S, int32_t StartIndex) {
  const std::size_t skip = StartIndex > 1 ? std::min<std::size_t>(static_cast<std::size_t>(StartIndex - 1), S.size()) : 0;
  std::string rest = S.substr(skip);
  for (char& c : rest) c = UpperAscii(c);
  if (rest.empty() || SubStrUpper.empty()) return 0;
  const auto p = rest.find(SubStrUpper);
  if (p == std::string::npos) return 0;
  return StartIndex + static_cast<int32_t>(p) + 2;
}

void SetSubCategoryDir(IInterface* Obj, const std::string& Dir) {
  // An object without this interface is left as it is.
  if (Ref<IToolboxBaseDir> target = Query<IToolboxBaseDir>(Obj)) target->SetBaseDir(Dir);
}

std::string MD5HexOfString(std::string_view Text) {
  Md5 md5;
  md5.Update(reinterpret_cast<const unsigned char*>(Text.data()), Text.size());
  const auto digest = md5.Final();
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    // The high half of each byte comes first, which gives 32 lower-case digits.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// There is no Windows folder on this system, so callers must cope with an empty name.
std::string GetWindowsDir() { return {}; }
std::string GetWinTempDir() { return platform::UserTempFolder(); }
std::string GetMyDocumentsDir() { return platform::UserDocumentsFolder(); }
std::string GetFontsDir() { return platform::UserFontsFolder(); }
std::string GetAppDataDir() { return platform::UserDataFolder(); }
std::string GetCommonFilesDir() { return platform::CommonFilesFolder(); }
std::string GetFontsRegKey() { return "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"; }

namespace {

// Opens the key read-only; false when it is missing.
bool OpenForReading(platform::TRegistry& reg, const std::string& Key) {
  std::string key = Key;
  // Keys may be written with one leading backslash; it is dropped before the key is opened below
  // the root.
  if (!key.empty() && key.front() == '\\') key.erase(0, 1);
  return reg.OpenKeyReadOnly(key);
}

}  // namespace

int32_t ReadRegistryDWord(platform::HKEY Root, const std::string& Key, const std::string& Name, int32_t Default) {
  try {
    platform::TRegistry reg(Root, platform::KEY_READ);
    // A value of another type is not converted: a number stored as text gives Default, as do a
    // missing key and any error.
    if (!OpenForReading(reg, Key) || reg.GetDataType(Name) != platform::rdInteger || !reg.ValueExists(Name))
      return Default;
    return reg.ReadInteger(Name);
  } catch (const std::exception&) {
    return Default;
  }
}

bool ReadRegistryBool(platform::HKEY Root, const std::string& Key, const std::string& Name, bool Default) {
  // Stored as a number, where every value but 0 means true.
  return ReadRegistryDWord(Root, Key, Name, Default ? 1 : 0) != 0;
}

void ReadRegistryString(platform::HKEY Root, const std::string& Key, const std::string& Name, std::string& Value,
                        const std::string& Default) {
  // Set first, so that each early return leaves the default in place.
  Value = Default;
  try {
    platform::TRegistry reg(Root, platform::KEY_READ);
    if (!OpenForReading(reg, Key) || !reg.ValueExists(Name)) return;
    const platform::TRegDataType type = reg.GetDataType(Name);
    if (type != platform::rdString && type != platform::rdExpandString) return;
    Value = reg.ReadString(Name);
  } catch (const std::exception&) {
    Value = Default;
  }
}

uint16_t GetUserUILanguage() {
  static const struct {
    const char* Code;
    uint16_t Primary;
  } kLanguages[] = {{"de", 0x07}, {"en", 0x09}, {"fr", 0x0C}, {"es", 0x0A}, {"it", 0x10}, {"nl", 0x13},
                    {"pt", 0x16}, {"pl", 0x15}, {"ru", 0x19}, {"ja", 0x11}, {"zh", 0x04}, {"sv", 0x1D},
                    {"da", 0x06}, {"fi", 0x0B}, {"nb", 0x14}, {"no", 0x14}, {"cs", 0x05}, {"hu", 0x0E},
                    {"tr", 0x1F}, {"el", 0x08}, {"ko", 0x12}};
  // LANGUAGE may hold a list such as "de:en", of which the first entry counts. When that entry is
  // empty, the loop below takes the first variable with a text.
  std::string locale = EnvText("LANGUAGE");
  locale = locale.substr(0, locale.find(':'));
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (!locale.empty()) break;
    locale = EnvText(name);
  }
  std::string language, territory;
  SplitLocale(locale, language, territory);
  // The territory plays no part: "de_DE" and "de_AT" both give 0x0400 | 0x07 = 0x0407.
  for (const auto& l : kLanguages)
    if (language == l.Code) return static_cast<uint16_t>((1u << 10) | l.Primary);
  // US English stands in for an unset locale, for "C" and for languages outside the table.
  return 0x0409;
}

// The territory decides and not the language, so "es_US" counts as well as "en_US.UTF-8". LC_ALL
// goes before LANG.
bool IsLocaleUSA() {
  std::string locale = EnvText("LC_ALL");
  if (locale.empty()) locale = EnvText("LANG");
  std::string language, territory;
  SplitLocale(locale, language, territory);
  return territory == "US";
}

// Window ghosting belongs to the Windows desktop, so the call has nothing to do here.
void DisableWindowsGhosting() {}

}  // namespace qb
