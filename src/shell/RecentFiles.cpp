/*
 * Keeps recent-file lists in memory and stores each as one delimited string in the registry.
 * Saving and loading pass the entries through a pair of text functions, where the writer quotes
 * what the reader would otherwise split. The manager finds lists by name; its lock guards only the
 * collection of lists, not the entries inside a list.
 */
#include "shell/RecentFiles.h"

#include <algorithm>

#include "core/InterfaceFactory.h"
#include "platform/Registry.h"

namespace qb::shell {

namespace {

constexpr char Delimiter = '|';
constexpr char QuoteChar = '"';

// NUL is left out because it ends the text. Bytes above 127 do not count as blank whether char is
// signed or not, so UTF-8 names are not split.
bool IsBlankOrControl(char C) noexcept { return C >= 1 && C <= ' '; }

}  // namespace

std::string MRUDelimitedText(const std::vector<std::string>& Entries) {
  // Without this case a single empty entry would be written as the empty string and read back as
  // no entry.
  if (Entries.size() == 1 && Entries[0].empty()) return std::string(2, QuoteChar);
  std::string result;
  for (size_t i = 0; i < Entries.size(); ++i) {
    const std::string& s = Entries[i];
    // A NUL ends the scan as it ends a C string: what follows it is not looked at.
    bool quote = false;
    for (char c : s) {
      if (c == '\0') break;
      // Example: the entries a.txt and my "x" become a.txt|"my ""x""".
      if (c == QuoteChar || c == Delimiter || IsBlankOrControl(c)) {
        quote = true;
        break;
      }
    }
    if (i) result += Delimiter;
    if (!quote) {
      result += s;
      continue;
    }
    result += QuoteChar;
    for (char c : s) {
      if (c == QuoteChar) result += QuoteChar;
      result += c;
    }
    result += QuoteChar;
  }
  return result;
}

std::vector<std::string> MRUEntriesOfDelimitedText(const std::string& Text) {
  std::vector<std::string> entries;
  // The text is read as a C string: a NUL ends it.
  const std::string t = Text.substr(0, Text.find('\0'));
  size_t p = 0;
  const size_t n = t.size();
  while (p < n && IsBlankOrControl(t[p])) ++p;
  // Each pass reads one entry and the separator after it. Example: a b|c| gives a, b, c and an
  // empty entry, as the unquoted blank splits too.
  while (p < n) {
    std::string s;
    if (t[p] == QuoteChar) {
      ++p;
      // If the closing quote is missing, the rest of the text becomes the entry.
      while (p < n) {
        if (t[p] == QuoteChar) {
          if (p + 1 < n && t[p + 1] == QuoteChar) {
            s += QuoteChar;
            p += 2;
            continue;
          }
          ++p;  // the closing quote
          break;
        }
        s += t[p++];
      }
    } else {
      const size_t start = p;
      while (p < n && static_cast<unsigned char>(t[p]) > ' ' && t[p] != Delimiter) ++p;
      // Empty when the scan stands on a delimiter, so a||b gives a, an empty entry and b.
      s = t.substr(start, p - start);
    }
    entries.push_back(std::move(s));
    while (p < n && IsBlankOrControl(t[p])) ++p;
    if (p < n && t[p] == Delimiter) {
      if (p + 1 == n) entries.emplace_back();
      do {
        ++p;
      } while (p < n && IsBlankOrControl(t[p]));
    }
  }
  return entries;
}

// ---- TBasicMRUList ---------------------------------------------------------------------------

void TBasicMRUList::AddFilename(const std::string& Filename) {
  const auto found = std::find(FFilenames.begin(), FFilenames.end(), Filename);
  if (found != FFilenames.end()) {
    // Moves the found name to the front and shifts those before it by one: a, b, c with c added
    // becomes c, a, b. The length stays the same, so nothing is dropped.
    std::rotate(FFilenames.begin(), found, found + 1);
    FFilenames.front() = Filename;
    return;
  }
  while (!FFilenames.empty() && static_cast<int64_t>(FFilenames.size()) >= FMaxLength) FFilenames.pop_back();
  // Room was made first: with a maximum of 9 and 9 entries, one is dropped. A maximum of 0 or less
  // empties the list, yet the new name still goes in.
  FFilenames.insert(FFilenames.begin(), Filename);
}

std::string TBasicMRUList::GetFileNamesAsText() { return GetFileNamesAsDividedText("\n"); }

std::string TBasicMRUList::GetFileNamesAsDividedText(const std::string& vDivider) {
  std::string text;
  for (const std::string& f : FFilenames) text += f + vDivider;
  return text;
}

bool TBasicMRUList::LoadFromRegistry(uint32_t /*vRootKey*/, const std::string& vKey, const std::string& vValue) {
  try {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(vKey) || !reg.ValueExists(vValue)) return false;
    // The loaded entries are not cut to the maximum length; that waits for the next new name.
    FFilenames = MRUEntriesOfDelimitedText(reg.ReadString(vValue));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TBasicMRUList::SaveToRegistry(uint32_t /*vRootKey*/, const std::string& vKey, const std::string& vValue) {
  try {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    if (!reg.OpenKey(vKey, true)) return false;
    reg.WriteString(vValue, MRUDelimitedText(FFilenames));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- TMRUManager -----------------------------------------------------------------------------

Ref<IMRUList> TMRUManager::GetMRUList(const std::string& vName) {
  std::lock_guard g(FLock);
  for (const Ref<IMRUList>& l : FMRULists)
    if (l->GetName() == vName) return l;
  return nullptr;
}

void TMRUManager::RegisterMRUList(const std::string& vName, IMRUList* vMRUList) {
  if (!vMRUList) return;
  // Named before it joins the collection, so a search by name does not meet it under its old name.
  vMRUList->SetName(vName);
  std::lock_guard g(FLock);
  FMRULists.emplace_back(vMRUList);
}

Ref<IMRUManager> RegisterMRUManager() {
  Ref<IMRUManager> manager(New<TMRUManager>());
  RegisterSingletonByTypeInfo<IMRUManager>(manager.get(), HInstance());
  return manager;
}

Ref<IMRUManager> GetMRUManager() {
  // Answers nil while there is no interface factory to ask.
  if (!InterfaceFactoryAssigned()) return nullptr;
  return TryCreateInterfaceOf<IMRUManager>();
}

}  // namespace qb::shell
