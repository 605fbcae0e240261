#include "streams/files/Filenames.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "core/ObjectModel.h"
#include "platform/FileNameForms.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

std::string_view TrimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return s.substr(b, e - b);
}

QB_RESOURCESTRING(SCannotEnterFolder, "Der Ordner \"%s\" kann nicht geöffnet werden.")

}  // namespace

bool IsValidFilename(std::string_view Name) {
  const std::string_view t = TrimView(Name);
  if (t.empty() || t == ".") return false;
  return Name.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

void ShortenFilename(const std::string& FileName, int32_t MaxLen, bool LimitBaseOnly, std::string& Result) {
  const std::string folder = platform::ExtractFilePath(FileName);
  const std::string name = platform::ExtractFileName(FileName);
  const std::string ext = platform::ExtractFileExt(name);
  const std::string base = name.substr(0, name.size() - ext.size());
  if (static_cast<int64_t>(base.size() + ext.size()) <= MaxLen) {
    Result = FileName;
    return;
  }
  const int64_t keep = std::max<int64_t>(0, LimitBaseOnly ? MaxLen : MaxLen - static_cast<int64_t>(ext.size()));
  Result = folder + base.substr(0, static_cast<std::size_t>(keep)) + ext;
}

namespace {
int32_t ClassLength(int32_t Class) {
  static constexpr int32_t kLengths[3][2] = {{8, 3}, {64, 0}, {27, 3}};
  const int32_t c = Class & 0x7F;
  return c < 3 ? kLengths[c][0] + kLengths[c][1] : -1;
}
}  // namespace

void ShortenNameForFileSystem(const std::string& Name, int32_t Class, std::string& Result) {
  const int32_t len = ClassLength(Class);
  if (len < 0) {
    Result = Name;
    return;
  }
  ShortenFilename(Name, len, false, Result);
}

void ShortenPath(const std::string& FileName, bool AllComponents, int32_t Class, std::string& Result) {
  const std::string drive = platform::ExtractFileDrive(FileName);
  std::string rest = platform::ToSlashes(std::string_view(FileName).substr(drive.size()));
  const bool rooted = !rest.empty() && rest[0] == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  Result = drive.empty() ? std::string() : drive + "/";
  if (drive.empty() && rooted) Result = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    if (i + 1 == parts.size() || AllComponents) ShortenNameForFileSystem(parts[i], Class, part);
    Result += part;
    if (i + 1 < parts.size()) Result += '/';
  }
}

bool SplitTrailingNumber(std::string& Name, int32_t& Number) {
  const std::string file = platform::ExtractFileName(Name);
  const std::string base = file.substr(0, file.size() - platform::ExtractFileExt(file).size());
  std::size_t digits = base.size();
  while (digits > 0 && base[digits - 1] >= '0' && base[digits - 1] <= '9') --digits;
  Name = base.substr(0, digits);
  if (digits == base.size()) return false;
  int64_t value = 0;
  for (std::size_t i = digits; i < base.size(); ++i) {
    value = value * 10 + (base[i] - '0');
    if (value > INT32_MAX) return false;
  }
  Number = static_cast<int32_t>(value);
  return true;
}

void NextNumberedFilename(const std::string& FileName, int32_t MaxLen, std::string& Result) {
  if (!FileExistsNotDir(FileName)) return;
  std::string name = FileName;
  if (MaxLen != 0) ShortenFilename(FileName, MaxLen - 4, false, name);
  const std::string folder = platform::ExtractFilePath(name);
  const std::string file = platform::ExtractFileName(name);
  const std::string ext = platform::ExtractFileExt(file);
  std::string base = file.substr(0, file.size() - ext.size());
  int64_t number = 0;
  if (base.size() >= 5) {
    const std::string tail = base.substr(base.size() - 4);
    if (std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      number = std::stoll(tail);
      base.resize(base.size() - 4);
    }
  }
  std::string digits = std::to_string(number + 1);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  Result = folder + base + digits + ext;
}

std::string CollapseBackslashes(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  for (char c : S) {
    if (platform::IsSeparatorIn(S, c)) {
      if (r.empty() || r.back() != '/') r += '/';
    } else {
      r += c;
    }
  }
  return r;
}

std::string RemoveDriveAndLeadingBackslashes(std::string_view Path) {
  std::size_t i = platform::ExtractFileDrive(Path).size();
  while (i < Path.size() && platform::IsSeparatorIn(Path, Path[i])) ++i;
  return platform::ToSlashes(Path.substr(i));
}

std::string RemoveLeadingBackslash(std::string_view S) {
  std::string_view t = TrimView(S);
  if (!t.empty() && platform::IsSeparatorIn(t, t[0])) t.remove_prefix(1);
  return platform::ToSlashes(t);
}

std::string IncludePathDelimiter(std::string_view Path) { return platform::IncludeTrailingSlash(Path); }

bool FileExistsNotDir(const std::string& Name) {
  return !platform::FindFileIgnoringCase(platform::LocalFullName(Name)).empty();
}

bool DirExists(const std::string& Name) { return platform::DirExists(platform::LocalFullName(Name)); }

bool FindFileInPaths(const std::string& FileName, const std::string& BaseFolder,
                     std::span<const std::string> SearchPaths, std::string& Result) {
  Result.clear();
  if (FileName.empty()) return false;
  std::string base;
  if (!BaseFolder.empty()) {
    base = platform::LocalFullName(BaseFolder);
    if (!platform::DirExists(base)) throw EInOutError(ResFmt(SCannotEnterFolder, BaseFolder));
  }
  // The candidates of the search paths often repeat one tried before (the name below the base
  // folder, an absolute name once more from the root): each is looked up once. A look-up of a
  // missing file walks its folders part by part, a dozen file-system queries per candidate.
  std::vector<std::string> tried;
  auto tryName = [&](const std::string& local) {
    if (local.empty() || std::find(tried.begin(), tried.end(), local) != tried.end()) return false;
    tried.push_back(local);
    Result = platform::FindFileIgnoringCase(local);
    return !Result.empty();
  };
  // A relative name that holds a backslash and no slash reads as a name made on Windows
  // ("photos\beach.jpg"); it may as well be a file of this system whose name holds a backslash
  // ("back\slash.jpg" beside the document): the file of that very name comes first.
  const bool literalToo = platform::IsWindowsFormName(FileName) && !platform::HasForeignRoot(FileName) &&
                          !platform::IsPathSeparator(FileName[0]);
  auto literal = [&](const std::string& Folder) {
    return platform::LocalFullName(platform::IncludeTrailingSlash(Folder) + "./" + FileName);
  };
  const std::string here = base.empty() ? platform::LocalFullName(".") : base;
  if (literalToo && tryName(literal(here))) return true;
  if (tryName(platform::LocalFullName(FileName, base))) return true;
  if (SearchPaths.empty()) return false;
  const std::string name = platform::ExtractFileName(FileName);
  if (name.empty()) return false;
  std::string rel = CollapseBackslashes(FileName);
  if (FileName.size() >= 2 && platform::IsSeparatorIn(FileName, FileName[0]) &&
      platform::IsSeparatorIn(FileName, FileName[1]))
    rel.insert(0, "/");
  else if (!rel.empty() && rel[0] == '/')
    rel.erase(0, 1);
  const std::string withoutDrive = RemoveDriveAndLeadingBackslashes(rel);
  for (const std::string& sp : SearchPaths) {
    const std::string folder = platform::LocalFullName(sp, base);
    if (folder.empty()) continue;  // a folder of another system
    const std::string dir = platform::IncludeTrailingSlash(folder);
    if (literalToo && tryName(literal(dir))) return true;
    if (tryName(platform::LocalFullName(dir + rel)) || tryName(platform::LocalFullName(dir + name)) ||
        tryName(platform::LocalFullName(rel, base)) || tryName("/" + name) ||
        tryName(platform::LocalFullName("/" + withoutDrive)))
      return true;
  }
  Result.clear();
  return false;
}

bool FindFileOfMovedTree(const std::string& FileName, const std::string& Folder, std::string& Result) {
  Result.clear();
  if (FileName.empty() || Folder.empty()) return false;
  std::string folder = platform::LocalFullName(Folder);
  if (folder.empty() || folder[0] != '/') return false;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();  // the root: empty
  // The parts of the stored name after its drive or root: its folders, then the file's name.
  const std::string plain = RemoveDriveAndLeadingBackslashes(CollapseBackslashes(FileName));
  std::vector<std::string_view> parts;
  for (std::string_view rest = plain; !rest.empty();) {
    const std::size_t p = rest.find('/');
    if (p != 0) parts.push_back(rest.substr(0, p));
    rest = p == std::string_view::npos ? std::string_view() : rest.substr(p + 1);
  }
  // The tails begin after the last "." or "..": what lies before depends on where those stood.
  std::size_t first = parts.size();
  while (first > 0 && parts[first - 1] != "." && parts[first - 1] != "..") --first;
  // A name without a folder is the file's name alone, which the search paths try already.
  if (parts.size() - first < 2) return false;
  const auto tail = [&](std::size_t From) {
    std::string t;
    for (std::size_t i = From; i < parts.size(); ++i) (t += '/') += parts[i];
    return t;
  };
  std::vector<std::string> tried;
  const auto tryName = [&](const std::string& Candidate) {
    const std::string local = platform::LocalFullName(Candidate);
    if (local.empty() || std::find(tried.begin(), tried.end(), local) != tried.end()) return false;
    tried.push_back(local);
    Result = platform::FindFileIgnoringCase(local);
    return !Result.empty();
  };
  // Below the folder: the folder is most often the top of what moved (the show saved beside its
  // pictures' folder), so the tail of one folder is the likeliest and costs one look-up.
  for (std::size_t from = parts.size() - 1; from-- > first;)
    if (tryName(folder + tail(from))) return true;
  // Above it: a folder that moved with the show keeps its name in the stored name.
  for (std::string up = folder; !up.empty();) {
    up.resize(up.rfind('/'));
    const std::string_view name = std::string_view(up).substr(up.rfind('/') + 1);
    if (name.empty()) break;  // the root
    for (std::size_t i = parts.size() - 1; i-- > first;)
      if (SameText(parts[i], name) && tryName(up + tail(i + 1))) return true;
  }
  // Above it, a folder renamed after the show was saved: the show and its pictures lie below it
  // ("trip/show" and "trip/pics" became "journey/show" and "journey/pics"). Its name is not in
  // the stored name, so only a few of the nearest such folders are tried, each with a few
  // trailing folders, the nearest folder and the shortest tail first: the likeliest place comes
  // first and a missing picture costs a bounded number of look-ups.
  constexpr int kRenamedLevels = 3;
  constexpr std::size_t kRenamedTailFolders = 3;
  const auto held = [&](std::string_view Name) {
    for (std::size_t i = first; i + 1 < parts.size(); ++i)
      if (SameText(parts[i], Name)) return true;
    return false;
  };
  std::string up = folder;
  for (int level = 0; level < kRenamedLevels && !up.empty(); ++level) {
    up.resize(up.rfind('/'));
    const std::string_view name = std::string_view(up).substr(up.rfind('/') + 1);
    if (name.empty()) break;   // the root
    if (held(name)) continue;  // tried above by its name
    std::size_t folders = 0;
    for (std::size_t from = parts.size() - 1; from-- > first && folders++ < kRenamedTailFolders;)
      if (tryName(up + tail(from))) return true;
  }
  Result.clear();
  return false;
}

std::string ShownMediaFilename(const std::string& Stored, const std::string& Found) {
  if (Found.empty() || Stored.empty()) return Stored;
  const bool full = platform::IsPathSeparator(Stored.front()) || platform::HasForeignRoot(Stored);
  if (!full || platform::LocalFullName(Stored) == Found) return Stored;
  return Found;
}

bool FindFileInSearchPaths(const std::string& FileName, const std::string& BaseFolder, IStringList* SearchPaths,
                           std::string& Result) {
  std::vector<std::string> paths;
  if (SearchPaths)
    for (int32_t i = 0; i < SearchPaths->GetCount(); ++i) paths.push_back(SearchPaths->Get(i));
  return FindFileInPaths(FileName, BaseFolder, paths, Result);
}

}  // namespace qb

#include <cwctype>

#include "core/TextCodec.h"

namespace qb {

// ---- TIFilenameContainer

Ref<IStringList> TIFilenameContainer::GetAllFilenames() {
  Ref<IStringList> list(New<TInterfacedStringList>());
  for (int32_t i = 0; i < FFiles.Count(); ++i) list->Add(FFiles.Get(i));
  return list;
}

void TIFilenameContainer::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  for (int32_t i = 0; i < FFiles.Count(); ++i)
    if (FFiles.Get(i) == OldFilename) FFiles.Put(i, NewFilename);
}

// ---- TFilenameList

namespace {
std::u16string LocaleUpper(const std::string& S) {
  std::u16string u = Utf8ToUtf16(S);
  for (char16_t& c : u) c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
  return u;
}
}  // namespace

Ref<IStringList> TFilenameList::GetFilenames(bool Raw, bool RemoveDoublets, bool RemoveEmptyStrings) {
  Ref<IStringList> result(New<TInterfacedStringList>());
  result->SetCaseSensitive(false);
  if (RemoveDoublets) {
    result->SetSorted(true);
    result->SetDuplicates(dupIgnore);
  }
  for (const Ref<IFilename>& item : Snapshot()) {
    if (!item) continue;
    Ref<IStringList> names = Raw ? item->GetAllRawFilenames() : item->GetAllFilenames();
    if (!names) continue;
    for (int32_t i = 0; i < names->GetCount(); ++i) result->Add(names->Get(i));
  }
  if (RemoveDoublets) {
    result->Sort();
    for (int32_t i = result->GetCount() - 1; i >= 1; --i)
      if (LocaleUpper(result->Get(i)) == LocaleUpper(result->Get(i - 1))) result->Delete(i);
  }
  if (RemoveEmptyStrings) qb::RemoveEmptyStrings(result.get());
  return result;
}

// ---- TFilenameMapEntry and TFilenameMap

TFilenameMapEntry::TFilenameMapEntry(std::string AFilename)
    : FFilename(std::move(AFilename)), FReferencedBy(New<TFilenameList>()) {}

void TFilenameMapEntry::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  for (const Ref<IFilename>& item : FReferencedBy->Snapshot())
    if (item) item->ChangeFilename(OldFilename, NewFilename);
}

void TFilenameMapEntry::ConvertToAbsolutePath(const std::string& CurrentBasePath) {
  if (FFilename.empty() || platform::HasForeignRoot(FFilename) || platform::IsPathSeparator(FFilename[0])) return;
  std::string found;
  if (!FindFileInPaths(FFilename, CurrentBasePath, {}, found)) return;
  ChangeFilename(FFilename, found);
  FFilename = found;
}

void TFilenameMapEntry::ConvertToRelativePath(const std::string& NewBasePath) {
  const std::string rel = platform::ExtractRelativePath(NewBasePath, FFilename);
  if (rel == FFilename) return;
  ChangeFilename(FFilename, rel);
  FFilename = rel;
}

void TFilenameMapEntry::SetPath(const std::string& NewPath) {
  const std::string name = IncludePathDelimiter(NewPath) + platform::ExtractFileName(FFilename);
  if (name == FFilename) return;
  ChangeFilename(FFilename, name);
  FFilename = name;
}

TFilenameMapEntry& TFilenameMap::Add(const std::string& Filename) {
  FItems.push_back(std::make_unique<TFilenameMapEntry>(Filename));
  return *FItems.back();
}

TFilenameMapEntry* TFilenameMap::FindByFilename(const std::string& Filename) {
  const std::string key = platform::UpperCaseAscii(Filename);
  for (const auto& e : FItems)
    if (platform::UpperCaseAscii(e->Filename()) == key) return e.get();
  return nullptr;
}

void TFilenameMap::ConvertToRelativePath(const std::string& NewBasePath) {
  for (const auto& e : FItems) e->ConvertToRelativePath(NewBasePath);
}

void TFilenameMap::SetPath(const std::string& NewPath) {
  for (const auto& e : FItems) e->SetPath(NewPath);
}

std::string GetFilenameOfObject(IInterface* Object) {
  Ref<IFilename> f = Query<IFilename>(Object);
  return f ? f->GetFilename() : std::string();
}

}  // namespace qb
