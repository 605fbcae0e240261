#include "platform/ScreenSaverHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/Logging.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/RegularFiles.h"
#include "platform/SystemFolders.h"

namespace qb::platform {

namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One logical line of a resource file: physical lines joined while they end with a backslash.
struct TLogicalLine {
  std::size_t Start = 0;
  std::size_t End = 0;  // after the closing line break (or the end of the text)
};

std::vector<TLogicalLine> LogicalLines(std::string_view Text) {
  std::vector<TLogicalLine> lines;
  std::size_t start = 0;
  while (start < Text.size()) {
    std::size_t pos = start;
    for (;;) {
      const std::size_t nl = Text.find('\n', pos);
      if (nl == std::string_view::npos) {
        pos = Text.size();
        break;
      }
      // Backslashes right before the break: an odd number continues the line.
      std::size_t n = 0;
      while (n < nl - start && Text[nl - 1 - n] == '\\') ++n;
      pos = nl + 1;
      if (n % 2 == 0) break;
    }
    lines.push_back({start, pos});
    start = pos;
  }
  return lines;
}

// The logical line of the resource Name ("programs", "*programs") and the offset of its value.
struct TResource {
  TLogicalLine Line;
  std::size_t ValueStart = 0;
};

std::optional<TResource> FindResource(std::string_view Text, std::string_view Name) {
  for (const TLogicalLine& l : LogicalLines(Text)) {
    std::size_t p = l.Start;
    while (p < l.End && IsBlank(Text[p])) ++p;
    if (Text.substr(p, Name.size()) != Name) continue;
    p += Name.size();
    while (p < l.End && IsBlank(Text[p])) ++p;
    if (p < l.End && Text[p] == ':') return TResource{l, p + 1};
  }
  return std::nullopt;
}

std::string_view ValueOf(std::string_view Text, const TResource& R) {
  std::string_view v = Text.substr(R.ValueStart, R.Line.End - R.ValueStart);
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  return v;
}

// Replaces the resource's logical line, or appends the new line at the end.
void SetResourceLine(std::string& Text, std::string_view Name, const std::string& NewLine) {
  if (auto r = FindResource(Text, Name)) {
    Text.replace(r->Line.Start, r->Line.End - r->Line.Start, NewLine);
    return;
  }
  if (!Text.empty() && Text.back() != '\n') Text += '\n';
  // A last line that ends in a continuation would swallow the new line (xscreensaver would not
  // see the resource, and the next change would append it again): an empty line ends it.
  std::size_t n = 0;
  while (n + 1 < Text.size() && Text[Text.size() - 2 - n] == '\\') ++n;
  if (n % 2 == 1) Text += '\n';
  Text += NewLine;
}

std::string ProgramsLine(const std::vector<std::string>& Entries) {
  std::string s = "programs:\t\t\t\t\t\t\t      \\\n";
  for (const std::string& e : Entries) s += "\t\t" + e + "  \\n\\\n";
  s += "\n";
  return s;
}

std::optional<int> SelectedIndex(std::string_view Text) {
  auto r = FindResource(Text, "selected");
  if (!r) return std::nullopt;
  try {
    return std::stoi(std::string(Trim(ValueOf(Text, *r))));
  } catch (...) {
    LogSwallowedException("SelectedIndex: the screen saver settings name no selected entry that is a number");
    return std::nullopt;
  }
}

// Whether "mode:" says "one" (xscreensaver reads the word in any case).
bool ModeIsOne(std::string_view Text) {
  auto r = FindResource(Text, "mode");
  if (!r) return false;
  const std::string_view v = Trim(ValueOf(Text, *r));
  return v.size() == 3 && (v[0] | 0x20) == 'o' && (v[1] | 0x20) == 'n' && (v[2] | 0x20) == 'e';
}

std::vector<std::string> EntriesOf(std::string_view Text, std::string_view Name) {
  if (auto r = FindResource(Text, Name)) return ParseProgramEntries(ValueOf(Text, *r));
  return {};
}

// Only a regular file is read: a FIFO or a device in the settings file's place would block the
// program (until another process writes) or never end (/dev/zero). False with errno otherwise.
bool ReadWholeFile(const std::string& Name, std::string& Out) { return ReadRegularFile(Name, Out); }

bool WriteWholeFile(const std::string& Name, const std::string& Text) {
  std::FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Text.data(), 1, Text.size(), f) == Text.size();
  return std::fclose(f) == 0 && ok;
}

// An exclusive lock on the folder of the settings file, held for one read-change-write.
class TFolderLock {
 public:
  explicit TFolderLock(const std::string& Folder) : FFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (FFd >= 0)
      while (::flock(FFd, LOCK_EX) < 0 && errno == EINTR) {
      }
  }
  ~TFolderLock() {
    if (FFd >= 0) ::close(FFd);
  }
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;
  bool Locked() const noexcept { return FFd >= 0; }

 private:
  int FFd;
};

// The file that is really replaced: the target of a symbolic link, so that the link stays.
std::string RealTarget(const std::string& Name) {
  std::error_code ec;
  if (fs::is_symlink(Name, ec)) {
    const fs::path t = fs::canonical(Name, ec);
    if (!ec) return t.string();
  }
  return Name;
}

// Reads, changes and replaces the settings file under the folder lock. Change answers whether
// anything is to be written.
template <class F>
bool RewriteSettings(const TScreenSaverHostFiles& Files, F&& Change) {
  const std::string target = RealTarget(Files.SettingsFile);
  std::string folder = ExtractFilePath(target);
  if (folder.empty()) folder = ".";
  int error = 0;
  const bool ok = [&] {
    TFolderLock lock(folder);
    if (!lock.Locked()) {
      error = errno;
      return false;
    }
    std::string text;
    std::error_code ec;
    const bool exists = fs::exists(target, ec);
    if (exists && !ReadWholeFile(target, text)) {
      error = errno;
      return false;
    }
    bool write = false;
    if (!Change(text, exists, write)) return false;
    if (!write) return true;
    errno = 0;
    if (ReplaceFileAtomically(
            target, [&](const std::string& Written) { return WriteWholeFile(Written, text); }, 0644))
      return true;
    error = errno;
    return false;
  }();
  // The reason outlives the lock's release.
  errno = ok ? 0 : error;
  return ok;
}

// Makes Link a symbolic link to Target: a link made beside it under another name takes Link's
// name by a rename, so an earlier link of that name is replaced whole. False when the folder
// cannot be made or Link is something other than a link.
bool MakeLink(const std::string& Link, const std::string& Target) {
  std::error_code ec;
  if (fs::is_symlink(Link, ec) && fs::read_symlink(Link, ec) == fs::path(Target) && !ec) return true;
  if (fs::exists(fs::symlink_status(Link, ec)) && !fs::is_symlink(Link, ec)) return false;
  if (!ForceDirectories(ExtractFilePath(Link))) return false;
  const std::string beside = Link + ".new-" + std::to_string(::getpid());
  ::unlink(beside.c_str());
  if (::symlink(Target.c_str(), beside.c_str()) != 0) return false;
  if (::rename(beside.c_str(), Link.c_str()) != 0) {
    ::unlink(beside.c_str());
    return false;
  }
  return true;
}

// Removes Link when it is a symbolic link that points to Target.
void RemoveLinkTo(const std::string& Link, const std::string& Target) {
  std::error_code ec;
  if (fs::is_symlink(Link, ec) && fs::read_symlink(Link, ec) == fs::path(Target) && !ec) fs::remove(Link, ec);
}

}  // namespace

TScreenSaverHostFiles ScreenSaverHostFiles() {
  const std::string data = UserDataFolder();
  return {IncludeTrailingSlash(HomeFolder()) + ".xscreensaver", "/etc/X11/app-defaults/XScreenSaver",
          data.empty() ? std::string() : data + "quillborne/xscreensaver/"};
}

std::string ShellQuote(std::string_view Text) {
  std::string s = "'";
  for (char c : Text) {
    if (c == '\'')
      s += "'\\''";
    else
      s += c;
  }
  return s + "'";
}

bool IsPlainCommandWord(std::string_view Text) {
  if (Text.empty()) return false;
  for (const char c : Text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("/._+,@%=-").find(c) != std::string_view::npos;
    if (!plain) return false;
  }
  return true;
}

std::string ScreenSaverCommand(const std::string& Program) {
  return (IsPlainCommandWord(Program) ? Program : ShellQuote(Program)) + " --root";
}

std::string ScreenSaverLinkName(const std::string& Path) {
  std::string stem = ExtractFileName(Path);
  if (stem.size() > 4) {
    std::string ext = stem.substr(stem.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".scr") stem.resize(stem.size() - 4);
  }
  // Two-byte UTF-8 letters of German written out; any other character that is not plain (and
  // every further byte of a multi-byte character) becomes one "-".
  static constexpr struct {
    unsigned char Second;
    const char* Text;
  } kGerman[] = {{0xA4, "ae"}, {0xB6, "oe"}, {0xBC, "ue"}, {0x84, "Ae"}, {0x96, "Oe"}, {0x9C, "Ue"}, {0x9F, "ss"}};
  std::string name;
  auto dash = [&] {
    if (!name.empty() && name.back() != '-') name += '-';
  };
  for (std::size_t i = 0; i < stem.size(); ++i) {
    const auto b = static_cast<unsigned char>(stem[i]);
    if (b < 0x80) {
      const char c = stem[i];
      if (IsPlainCommandWord(std::string_view(&c, 1)) && c != '/' && c != '-' && !(c == '.' && name.empty())) name += c;
      else dash();
      continue;
    }
    const char* german = nullptr;
    if (b == 0xC3 && i + 1 < stem.size())
      for (const auto& g : kGerman)
        if (static_cast<unsigned char>(stem[i + 1]) == g.Second) german = g.Text;
    if (german) {
      name += german;
      ++i;
      continue;
    }
    dash();
    while (i + 1 < stem.size() && (static_cast<unsigned char>(stem[i + 1]) & 0xC0) == 0x80) ++i;
  }
  while (!name.empty() && name.back() == '-') name.pop_back();
  if (name.size() > 64) name.resize(64);
  if (name.empty()) name = "saver";
  uint32_t hash = 2166136261u;  // FNV-1a over the whole path
  for (const char c : Path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", hash);
  return name + "-" + hex + ".scr";
}

std::string ScreenSaverEntryProgram(const std::string& Path, const std::string& LinkFolder) {
  if (IsPlainCommandWord(Path) || LinkFolder.empty()) return Path;
  const std::string link = IncludeTrailingSlash(LinkFolder) + ScreenSaverLinkName(Path);
  return IsPlainCommandWord(link) ? link : Path;
}

std::vector<std::string> ParseProgramEntries(std::string_view Value) {
  // Line continuations (a backslash before the break) vanish; "\n" separates the entries.
  std::string joined;
  for (std::size_t i = 0; i < Value.size(); ++i) {
    if (Value[i] == '\\' && (i + 1 == Value.size() || Value[i + 1] == '\n')) {
      ++i;
      continue;
    }
    joined += Value[i];
  }
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = joined.find("\\n", start);
    const std::string_view e = Trim(std::string_view(joined).substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (!e.empty()) entries.emplace_back(e);
    if (sep == std::string::npos) break;
    start = sep + 2;
  }
  return entries;
}

std::string EntryProgram(std::string_view Entry) {
  std::string_view s = Trim(Entry);
  if (!s.empty() && s.front() == '-') s = Trim(s.substr(1));
  // A visual ("GL:", "default-n:") is one word ending with a colon.
  const std::size_t word = s.find_first_of(" \t\"");
  if (word != std::string_view::npos && word > 0 && s[word - 1] == ':') s = Trim(s.substr(word));
  else if (word == std::string_view::npos && !s.empty() && s.back() == ':') return {};
  if (!s.empty() && s.front() == '"') {
    const std::size_t close = s.find('"', 1);
    if (close == std::string_view::npos) return {};
    s = Trim(s.substr(close + 1));
  }
  // The first shell word: quotes and backslashes as /bin/sh reads them.
  std::string program;
  std::size_t i = 0;
  while (i < s.size() && !IsBlank(s[i])) {
    const char c = s[i];
    if (c == '\'') {
      const std::size_t close = s.find('\'', i + 1);
      if (close == std::string_view::npos) return {};
      program.append(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if (c == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        program += s[i++];
      }
      if (i >= s.size()) return {};
      ++i;
    } else if (c == '\\' && i + 1 < s.size()) {
      program += s[i + 1];
      i += 2;
    } else {
      program += c;
      ++i;
    }
  }
  return program;
}

bool AddScreenSaverEntry(std::string& Text, const std::string& Title, const std::string& Path,
                         const std::vector<std::string>& Seed, const std::string& Program) {
  auto writable = [](const std::string& P) {
    return !P.empty() && P.front() == '/' && P.find_first_of("\\\n\r") == std::string::npos;
  };
  if (Title.find_first_of("\"\\\n\r") != std::string::npos) return false;
  if (!writable(Path) || (!Program.empty() && !writable(Program))) return false;
  const bool hasList = FindResource(Text, "programs").has_value();
  std::vector<std::string> entries = hasList ? EntriesOf(Text, "programs") : Seed;
  const std::string mine = "\"" + Title + "\"  " + ScreenSaverCommand(Program.empty() ? Path : Program);
  auto ours = [&](const std::string& Entry) {
    const std::string program = EntryProgram(Entry);
    return program == Path || (!Program.empty() && program == Program);
  };
  int index = -1;
  for (std::size_t i = 0; i < entries.size();) {
    if (!ours(entries[i])) {
      ++i;
    } else if (index < 0) {
      entries[i] = mine;
      index = static_cast<int>(i++);
    } else {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  if (index < 0) {
    index = static_cast<int>(entries.size());
    entries.push_back(mine);
  }
  SetResourceLine(Text, "programs", ProgramsLine(entries));
  SetResourceLine(Text, "mode", "mode:\t\tone\n");
  SetResourceLine(Text, "selected", "selected:\t" + std::to_string(index) + "\n");
  return true;
}

bool RemoveScreenSaverEntry(std::string& Text, const std::string& Path, const std::string& Program) {
  if (!FindResource(Text, "programs")) return false;
  std::vector<std::string> entries = EntriesOf(Text, "programs");
  const std::optional<int> selected = SelectedIndex(Text);
  int newSelected = selected.value_or(0);
  std::vector<std::string> kept;
  bool selectedRemoved = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string program = EntryProgram(entries[i]);
    if (program != Path && (Program.empty() || program != Program)) {
      kept.push_back(entries[i]);
      continue;
    }
    const int idx = static_cast<int>(i);
    if (selected && idx == *selected) selectedRemoved = true;
    else if (selected && idx < *selected && newSelected > 0) --newSelected;
  }
  if (kept.size() == entries.size()) return false;
  // The chosen saver is gone: no entry is chosen instead of whichever took its place.
  const bool wasTheOne = selectedRemoved && ModeIsOne(Text);
  if (selectedRemoved) newSelected = -1;
  SetResourceLine(Text, "programs", ProgramsLine(kept));
  if (selected) SetResourceLine(Text, "selected", "selected:\t" + std::to_string(newSelected) + "\n");
  if (wasTheOne) SetResourceLine(Text, "mode", "mode:\t\tblank\n");
  return true;
}

bool IsChosenScreenSaverEntry(std::string_view Text, const std::string& Path, const std::string& Program) {
  const std::optional<int> selected = SelectedIndex(Text);
  if (!selected || *selected < 0 || !ModeIsOne(Text)) return false;
  const std::vector<std::string> entries = EntriesOf(Text, "programs");
  if (static_cast<std::size_t>(*selected) >= entries.size()) return false;
  const std::string program = EntryProgram(entries[static_cast<std::size_t>(*selected)]);
  return program == Path || (!Program.empty() && program == Program);
}

std::vector<std::string> ReadAppDefaultsPrograms(const std::string& AppDefaultsFile) {
  std::string text;
  if (AppDefaultsFile.empty() || !ReadWholeFile(AppDefaultsFile, text)) return {};
  return EntriesOf(text, "*programs");
}

bool InstallScreenSaver(const std::string& Title, const std::string& Path, const TScreenSaverHostFiles& Files) {
  const std::string program = ScreenSaverEntryProgram(Path, Files.LinkFolder);
  if (program != Path && !MakeLink(program, Path)) return false;
  const bool ok = RewriteSettings(Files, [&](std::string& Text, bool Exists, bool& Write) {
    const std::vector<std::string> seed = Exists ? std::vector<std::string>{} : ReadAppDefaultsPrograms(Files.AppDefaultsFile);
    return Write = AddScreenSaverEntry(Text, Title, Path, seed, program == Path ? std::string() : program);
  });
  if (ok) (void)StartProgram("xscreensaver-settings", {});
  return ok;
}

namespace {

// The link a saver's entry may run, looked for whether or not the path needs one now (the link
// folder may have been another when the saver was installed, so entries of a link of this name
// count too).
std::string LinkOf(const std::string& Path, const TScreenSaverHostFiles& Files) {
  return Files.LinkFolder.empty() ? std::string() : IncludeTrailingSlash(Files.LinkFolder) + ScreenSaverLinkName(Path);
}

}  // namespace

bool IsChosenScreenSaver(const std::string& Path, const TScreenSaverHostFiles& Files) {
  std::string text;
  return ReadWholeFile(RealTarget(Files.SettingsFile), text) && IsChosenScreenSaverEntry(text, Path, LinkOf(Path, Files));
}

bool UninstallScreenSaver(const std::string& Path, const TScreenSaverHostFiles& Files) {
  const std::string link = LinkOf(Path, Files);
  const bool ok = RewriteSettings(Files, [&](std::string& Text, bool Exists, bool& Write) {
    Write = Exists && RemoveScreenSaverEntry(Text, Path, link);
    return true;
  });
  if (ok && !link.empty()) RemoveLinkTo(link, Path);
  return ok;
}

}  // namespace qb::platform
