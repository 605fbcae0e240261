/*
 * Keeps a tree of keys on disk: a key is a folder, its subkeys are folders inside it, and its
 * values lie together in one checksummed binary file. Names keep their spelling but are matched in
 * folded case. A writer locks the key folder, then reads, changes and replaces the whole value
 * file; readers take no lock and rely on the replacement being atomic. The store's own entries
 * start with '.', which the listing skips and encoded key names cannot have. RaiseIO records place
 * and error number per thread before it throws.
 */
#include "platform/detail/RegistryStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/Guid.h"
#include "platform/FilePaths.h"
#include "platform/Registry.h"

namespace qb::platform::detail {

namespace {

// Exactly eight bytes without a terminating zero: sizeof Magic serves as the length and as the
// offset of the first field.
constexpr char Magic[8] = {'Q', 'B', 'R', 'E', 'G', 'K', 'E', 'Y'};
// The slash is part of the name because folder names are passed here without a closing one.
constexpr const char* KeyFile = "/.key";
constexpr const char* LockFile = "/.lock";

// Atomic because one thread may set the hook while another is writing a key; null means no hook.
std::atomic<void (*)()> gBeforeCommit{nullptr};

// Why a key file is taken as damaged (the detail of SRegKeyDamaged).
QB_RESOURCESTRING(SRegKeyFileTooShort, "zu kurz")
QB_RESOURCESTRING(SRegKeyFileWrongMagic, "falsche Kennung")
QB_RESOURCESTRING(SRegKeyFileTruncated, "abgeschnitten")
QB_RESOURCESTRING(SRegKeyFileBadChecksum, "Prüfsumme falsch")
QB_RESOURCESTRING(SRegKeyFileUnknownVersion, "unbekannte Version")
QB_RESOURCESTRING(SRegKeyFileNameOutside, "Name außerhalb der Datei")
QB_RESOURCESTRING(SRegKeyFileDataOutside, "Daten außerhalb der Datei")
QB_RESOURCESTRING(SRegKeyFileDuplicateName, "doppelter Wertname")
QB_RESOURCESTRING(SRegKeyFileExtraBytes, "überzählige Bytes")

uint32_t Crc32(std::span<const uint8_t> bytes) {
  // Built once, at the first call; the language makes this initialisation thread-safe.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The reflected polynomial of the common CRC-32, as zlib uses it: the nine bytes "123456789"
      // give 0xCBF43926.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string ErrnoText(int err) { return std::strerror(err); }

thread_local TStoreIOFailure tLastIOFailure;

// The error number comes as an argument, so errno is read before building the message can change
// it.
[[noreturn]] void RaiseIO(const std::string& where, int err) {
  tLastIOFailure = {where, err};
  throw ERegistryException(ResFmt(SRegKeyIOError, where, ErrnoText(err)));
}

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : FFd(fd) {}
  ~Fd() {
    if (FFd >= 0) ::close(FFd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return FFd; }
  // Closes now and reports the error of close.
  int Close() {
    const int r = ::close(FFd);
    // Forgotten even when close fails: Linux has released the number by then, and a second close
    // could hit a file another thread has just opened.
    FFd = -1;
    return r;
  }

 private:
  int FFd;
};

// An exclusive lock on a key folder's lock file. Open-file-description locks serialise
// threads of one process as well as processes, and vanish with the process.
class KeyLock {
 public:
  // The folder must exist already. O_CLOEXEC keeps a started program from inheriting the
  // descriptor and with it the lock. The lock file stays behind after use.
  explicit KeyLock(const std::string& dir) : FFd(::open((dir + LockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (FFd.get() < 0) RaiseIO(dir, errno);
    // Zeroed fields matter: a length of 0 locks the whole file, and this kind of lock requires
    // l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // Waits without limit. A thread that already holds the lock of this folder would wait for
    // itself, because each KeyLock opens the file anew.
    while (::fcntl(FFd.get(), F_OFD_SETLKW, &fl) == -1) {
      if (errno != EINTR) RaiseIO(dir, errno);
    }
  }

 private:
  Fd FFd;  // closing it releases the lock
};

// Syncing the folder itself makes a new or renamed entry last through a power failure.
void SyncFolder(const std::string& dir) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) (void)::fsync(fd.get());  // best effort: some file systems refuse
}

void WriteAll(int fd, const uint8_t* p, std::size_t n, const std::string& where) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      RaiseIO(where, errno);
    }
    // write may take fewer bytes than asked, so the loop goes on with the rest.
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Decodes one UTF-8 code point at s[i]; an invalid byte is taken as itself.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<uint8_t>(s[i]);
  auto cont = [&](std::size_t k) { return i + k < s.size() && (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80; };
  auto bits = [&](std::size_t k) { return static_cast<char32_t>(static_cast<uint8_t>(s[i + k]) & 0x3F); };
  // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms. C3 A9
  // gives (3 << 6) | 0x29 = 0xE9, and i moves on by two.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | bits(1);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (bits(1) << 6) | bits(2);
    i += 3;
    return c;
  }
  i += 1;
  // Raw bytes are put above 0x10FFFF, the last Unicode code point, so FoldChar leaves them alone
  // and AppendUtf8 restores the same byte. A four-byte character thus passes through unchanged.
  return b0 < 0x80 ? b0 : 0x110000 + b0;  // invalid or 4-byte lead: kept as a raw byte
}

// Maps small letters to capitals for Latin, Greek and Cyrillic ranges. The result decides which
// names count as the same, so a changed mapping can make stored names collide and DecodeKeyFile
// then refuse their file.
char32_t FoldChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  // 0xF7 is the division sign, not a letter: 0xE9 becomes 0xC9, 0xF7 stays.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Here capitals have even numbers, so clearing the lowest bit is enough: 0x101 becomes 0x100.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & ~char32_t{1};
  // In these ranges capitals are odd: 0x13A becomes 0x139.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  // The final sigma 0x3C2 joins the ordinary one, 0x3C3, at the capital 0x3A3.
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c >= 0x110000) {
    out.push_back(static_cast<char>(c - 0x110000));
  } else if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    // Three bytes suffice here, since NextCodePoint yields at most 0xFFFF besides the raw bytes.
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Folder entries that are keys: folders whose names do not start with '.'.
template <class F>
void ForEachChild(const std::string& dir, F&& f) {
  DIR* d = ::opendir(dir.c_str());
  // A folder that cannot be opened counts as having no children.
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string entry = e->d_name;
    // Some file systems do not report the entry type; only then is a stat spent on it.
    if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && IsDir(dir + "/" + entry))) f(entry);
  }
  ::closedir(d);
}

}  // namespace

// Layout: magic, version, count, then for each value its type, name length, name, data length and
// data, and last the checksum. With no values that makes 8 + 4 + 4 + 4 = 20 bytes.
std::vector<uint8_t> EncodeKeyFile(const TRegValues& values) {
  std::vector<uint8_t> out(Magic, Magic + sizeof Magic);
  PutU32(out, KeyFileVersion);
  PutU32(out, static_cast<uint32_t>(values.size()));
  for (const auto& v : values) {
    PutU32(out, v.Type);
    PutU32(out, static_cast<uint32_t>(v.Name.size()));
    out.insert(out.end(), v.Name.begin(), v.Name.end());
    PutU32(out, static_cast<uint32_t>(v.Data.size()));
    out.insert(out.end(), v.Data.begin(), v.Data.end());
  }
  // The checksum is computed before PutU32 appends it, so it covers all the bytes ahead of it.
  PutU32(out, Crc32(out));
  return out;
}

TRegValues DecodeKeyFile(std::span<const uint8_t> bytes, const std::string& Where) {
  auto damaged = [&](const ResourceString& why) -> ERegistryException {
    return ERegistryException(ResFmt(SRegKeyDamaged, Where, LoadResString(why)));
  };
  // 20 bytes is the size of a file without values. This test must come first, as the subtraction
  // and the reads below rely on it.
  if (bytes.size() < sizeof Magic + 12) throw damaged(SRegKeyFileTooShort);
  if (!std::equal(Magic, Magic + sizeof Magic, bytes.begin())) throw damaged(SRegKeyFileWrongMagic);
  std::size_t pos = sizeof Magic;
  const std::size_t end = bytes.size() - 4;
  auto u32 = [&](std::size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  };
  auto take = [&]() {
    // pos never passes end, so the unsigned difference cannot wrap round.
    if (end - pos < 4) throw damaged(SRegKeyFileTruncated);
    pos += 4;
    return u32(pos - 4);
  };
  // Checked before any field is used, so accidental damage is reported as a bad checksum and not
  // as a puzzling length.
  if (u32(end) != Crc32(bytes.first(end))) throw damaged(SRegKeyFileBadChecksum);
  const uint32_t version = take();
  if (version != KeyFileVersion) throw damaged(SRegKeyFileUnknownVersion);
  const uint32_t count = take();
  TRegValues values;
  std::unordered_set<std::string> folded;  // the names seen so far, each folded once
  // Room for every value at once, so that neither grows value by value; a damaged count gets no
  // more than the bytes can hold (each value takes at least its three 4-byte fields).
  const std::size_t room = std::min<std::size_t>(count, (end - pos) / 12);
  values.reserve(room);
  folded.reserve(room);
  for (uint32_t i = 0; i < count; ++i) {
    TRegValue v;
    v.Type = take();
    const uint32_t nameLen = take();
    // Compared with the bytes left rather than by adding to pos, so a huge length cannot overflow.
    if (end - pos < nameLen) throw damaged(SRegKeyFileNameOutside);
    v.Name.assign(reinterpret_cast<const char*>(bytes.data() + pos), nameLen);
    pos += nameLen;
    const uint32_t dataLen = take();
    if (end - pos < dataLen) throw damaged(SRegKeyFileDataOutside);
    v.Data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + dataLen));
    pos += dataLen;
    // Lookup ignores case, so "Path" and "PATH" in one file would be ambiguous and count as
    // damage.
    if (!folded.insert(FoldName(v.Name)).second) throw damaged(SRegKeyFileDuplicateName);
    values.push_back(std::move(v));
  }
  if (pos != end) throw damaged(SRegKeyFileExtraBytes);
  return values;
}

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // The loop has no step of its own: NextCodePoint moves i by one to three bytes.
  for (std::size_t i = 0; i < name.size();) AppendUtf8(out, FoldChar(NextCodePoint(name, i)));
  return out;
}

std::string EncodeName(std::string_view name) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<uint8_t>(name[i]);
    // The percent sign is encoded so that decoding is unambiguous, and a leading dot so that no
    // key is hidden from the listing: ".a/b" becomes "%2Ea%2Fb".
    if (c == '%' || c == '/' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string DecodeName(std::string_view encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Both digits must be present; a percent sign without two hex digits after it is kept as it
    // stands.
    if (encoded[i] == '%' && i + 2 < encoded.size()) {
      const int hi = qb::detail::HexDigit(encoded[i + 1]);
      const int lo = qb::detail::HexDigit(encoded[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(encoded[i]);
  }
  return out;
}

int32_t IndexOfValue(const TRegValues& values, std::string_view name) {
  const std::string folded = FoldName(name);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The exact comparison comes first and spares folding the stored name when the spelling
    // agrees. The first match wins; -1 means none.
    if (values[i].Name == name || FoldName(values[i].Name) == folded) return static_cast<int32_t>(i);
  }
  return -1;
}

std::optional<std::string> FindChild(const std::string& Dir, std::string_view Name) {
  const std::string encoded = EncodeName(Name);
  // The exact spelling is tried first, which avoids reading the whole folder.
  if (IsDir(Dir + "/" + encoded)) return Dir + "/" + encoded;
  // Another case: the smallest matching folder name, so every caller picks the same one.
  const std::string folded = FoldName(Name);
  std::optional<std::string> best;
  ForEachChild(Dir, [&](const std::string& entry) {
    if (FoldName(DecodeName(entry)) == folded && (!best || entry < *best)) best = entry;
  });
  if (!best) return std::nullopt;
  return Dir + "/" + *best;
}

std::string CreateChild(const std::string& Dir, std::string_view Name) {
  // Looks without the lock first, so opening an existing key neither waits nor creates a lock
  // file.
  if (auto found = FindChild(Dir, Name)) return *found;
  KeyLock lock(Dir);
  if (auto found = FindChild(Dir, Name)) return *found;  // made by another writer meanwhile
  const std::string path = Dir + "/" + EncodeName(Name);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) RaiseIO(path, errno);
  SyncFolder(Dir);
  return path;
}

bool DeleteChild(const std::string& Dir, std::string_view Name) {
  std::string grave;
  {
    KeyLock lock(Dir);
    const auto found = FindChild(Dir, Name);
    if (!found) return false;
    static std::atomic<uint32_t> counter{0};
    // The process id keeps processes apart and the counter the threads within one, as in
    // ".deleted-4711-1".
    grave = Dir + "/.deleted-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // The rename takes the key with all its subkeys out of sight in one step; the slow removal
    // then runs after the lock is released.
    if (::rename(found->c_str(), grave.c_str()) != 0) RaiseIO(*found, errno);
    SyncFolder(Dir);
  }
  std::error_code ec;
  std::filesystem::remove_all(grave, ec);  // what remains after a failure is invisible
  return true;
}

std::vector<std::string> ChildNames(const std::string& Dir) {
  std::vector<std::pair<std::string, std::string>> names;  // folded, name
  ForEachChild(Dir, [&](const std::string& entry) {
    std::string name = DecodeName(entry);
    // std::move is only a cast here: FoldName reads name before the pair is built and takes its
    // content.
    names.emplace_back(FoldName(name), std::move(name));
  });
  // Sorting by folded name, then by spelling, gives an order that does not depend on the file
  // system.
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  out.reserve(names.size());
  for (auto& n : names) out.push_back(std::move(n.second));
  return out;
}

bool FolderExists(const std::string& Dir) { return IsDir(Dir); }

void EnsureFolder(const std::string& Dir) {
  std::error_code ec;
  // An existing folder is left as it is, its mode included.
  if (IsDir(Dir)) return;
  std::filesystem::create_directories(Dir, ec);
  // An error does not matter if the folder is there now, made by another process meanwhile.
  if (ec && !IsDir(Dir)) RaiseIO(Dir, ec.value());
  ::chmod(Dir.c_str(), 0700);
}

TRegValues LoadValues(const std::string& Dir) {
  const std::string path = Dir + KeyFile;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A key without a value file is a key without values, the state right after CreateChild.
    if (errno == ENOENT) return {};
    RaiseIO(path, errno);
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[16384];
  for (;;) {
    const ssize_t r = ::read(fd.get(), buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      RaiseIO(path, errno);
    }
    if (r == 0) break;
    bytes.insert(bytes.end(), buf, buf + r);
  }
  return DecodeKeyFile(bytes, path);
}

// The lock spans reading, changing and replacing, so two writers cannot lose each other's changes.
// Change runs under that lock and must not modify the same key through this store, or it waits
// forever.
bool ModifyValues(const std::string& Dir, const std::function<bool(TRegValues&)>& Change) {
  KeyLock lock(Dir);
  TRegValues values = LoadValues(Dir);
  // False from Change means nothing to store; the file is left untouched.
  if (!Change(values)) return false;
  const std::vector<uint8_t> bytes = EncodeKeyFile(values);
  const std::string file = Dir + KeyFile;
  bool replaced;
  try {
    // The file beside the key file starts with '.', so a crashed writer's leftover is never
    // taken for a key.
    replaced = ReplaceFileAtomically(
        file,
        [&](const std::string& Written) {
          // Failures name the key file: the file beside it is the store's own business.
          Fd fd(::open(Written.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
          if (fd.get() < 0) RaiseIO(file, errno);
          WriteAll(fd.get(), bytes.data(), bytes.size(), file);
          // Closed by hand because some file systems report a failed write only at close; the
          // destructor would swallow it.
          if (fd.Close() != 0) RaiseIO(file, errno);
          if (auto hook = gBeforeCommit.load()) hook();
          return true;
        },
        0600);
  } catch (const EFCreateError& e) {
    // A failure to create the neighbouring file arrives as another exception type; it is recorded
    // and rethrown so that callers see the same kind as from RaiseIO.
    tLastIOFailure = {file, errno};
    throw ERegistryException(ResFmt(SRegKeyIOError, file, e.Message()));
  }
  if (!replaced) RaiseIO(file, errno);
  return true;
}

// Reading clears the record, so one failure is not reported twice. It belongs to the calling
// thread, so ask on the thread that caught the exception.
TStoreIOFailure TakeLastIOFailure() { return std::exchange(tLastIOFailure, {}); }

void SetBeforeCommitHook(void (*hook)()) { gBeforeCommit = hook; }

}  // namespace qb::platform::detail
