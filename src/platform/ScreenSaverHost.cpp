#include "platform/ScreenSaverHost.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/FilePaths.h"
#include "platform/Processes.h"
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
    return std::nullopt;
  }
}

std::vector<std::string> EntriesOf(std::string_view Text, std::string_view Name) {
  if (auto r = FindResource(Text, Name)) return ParseProgramEntries(ValueOf(Text, *r));
  return {};
}

bool ReadWholeFile(const std::string& Name, std::string& Out) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) return false;
  Out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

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
  TFolderLock lock(folder);
  if (!lock.Locked()) return false;
  std::string text;
  std::error_code ec;
  const bool exists = fs::exists(target, ec);
  if (exists && !ReadWholeFile(target, text)) return false;
  bool write = false;
  if (!Change(text, exists, write)) return false;
  if (!write) return true;
  return ReplaceFileAtomically(
      target, [&](const std::string& Written) { return WriteWholeFile(Written, text); }, 0644);
}

}  // namespace

TScreenSaverHostFiles ScreenSaverHostFiles() {
  return {IncludeTrailingSlash(HomeFolder()) + ".xscreensaver", "/etc/X11/app-defaults/XScreenSaver"};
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

std::string ScreenSaverCommand(const std::string& Path) { return ShellQuote(Path) + " --root"; }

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
                         const std::vector<std::string>& Seed) {
  if (Title.find_first_of("\"\\\n\r") != std::string::npos) return false;
  if (Path.empty() || Path.front() != '/' || Path.find_first_of("\\\n\r") != std::string::npos) return false;
  const bool hasList = FindResource(Text, "programs").has_value();
  std::vector<std::string> entries = hasList ? EntriesOf(Text, "programs") : Seed;
  const std::string mine = "\"" + Title + "\"  " + ScreenSaverCommand(Path);
  int index = -1;
  for (std::size_t i = 0; i < entries.size();) {
    if (EntryProgram(entries[i]) != Path) {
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

bool RemoveScreenSaverEntry(std::string& Text, const std::string& Path) {
  if (!FindResource(Text, "programs")) return false;
  std::vector<std::string> entries = EntriesOf(Text, "programs");
  const std::optional<int> selected = SelectedIndex(Text);
  int newSelected = selected.value_or(0);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (EntryProgram(entries[i]) != Path) {
      kept.push_back(entries[i]);
      continue;
    }
    const int idx = static_cast<int>(i);
    if (selected && idx == *selected) newSelected = 0;
    else if (selected && idx < *selected && newSelected > 0) --newSelected;
  }
  if (kept.size() == entries.size()) return false;
  SetResourceLine(Text, "programs", ProgramsLine(kept));
  if (selected) SetResourceLine(Text, "selected", "selected:\t" + std::to_string(newSelected) + "\n");
  return true;
}

std::vector<std::string> ReadAppDefaultsPrograms(const std::string& AppDefaultsFile) {
  std::string text;
  if (AppDefaultsFile.empty() || !ReadWholeFile(AppDefaultsFile, text)) return {};
  return EntriesOf(text, "*programs");
}

bool InstallScreenSaver(const std::string& Title, const std::string& Path, const TScreenSaverHostFiles& Files) {
  const bool ok = RewriteSettings(Files, [&](std::string& Text, bool Exists, bool& Write) {
    const std::vector<std::string> seed = Exists ? std::vector<std::string>{} : ReadAppDefaultsPrograms(Files.AppDefaultsFile);
    return Write = AddScreenSaverEntry(Text, Title, Path, seed);
  });
  if (ok) (void)StartProgram("xscreensaver-settings", {});
  return ok;
}

bool UninstallScreenSaver(const std::string& Path, const TScreenSaverHostFiles& Files) {
  return RewriteSettings(Files, [&](std::string& Text, bool Exists, bool& Write) {
    Write = Exists && RemoveScreenSaverEntry(Text, Path);
    return true;
  });
}

}  // namespace qb::platform
