/*
 * Finds, opens and describes files by name through a list of handlers, one for entries inside
 * packages ("pk.kfp|entry") and one for the file system. TFileAccess asks the handlers in the
 * order they were registered; one that cannot deliver returns an empty stream, and the next is
 * asked. Options carry search paths in and the extension of the found file out. The free routines
 * at the end reach the shared TFileAccess through the interface factory, where RegisterFileAccess
 * puts it. The handler list, the package list and the error reporter have a lock each, as calls
 * may come from several threads.
 */
#include "streams/files/FileAccess.h"
#include "streams/files/FileSystemNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "platform/FileNameForms.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"

namespace qb {

namespace {

// TDateTime counts days, with the time of day as the fraction; this is the day number of 1 January
// 1970.
constexpr double kUnixEpochDays = 25569.0;

// For example, sec 129600 is 1.5 days, which gives 25570.5: noon on 2 January 1970.
TDateTime UtcDateTime(int64_t sec, int64_t nsec) {
  return kUnixEpochDays + (static_cast<double>(sec) + static_cast<double>(nsec) / 1e9) / 86400.0;
}

// Shifts the seconds by the zone's offset before converting. The offset is the one in force at
// that moment, so a summer file keeps summer time when listed in winter. If the conversion fails,
// the offset is 0 and the result equals UTC.
TDateTime LocalDateTime(int64_t sec, int64_t nsec) {
  std::tm tm{};
  const time_t t = static_cast<time_t>(sec);
  const long offset = localtime_r(&t, &tm) ? tm.tm_gmtoff : 0;
  return UtcDateTime(sec + offset, nsec);
}

// A function-local static is built on first use, so the lock is ready even for a caller that runs
// during static initialization.
std::mutex& ReporterLock() {
  static std::mutex m;
  return m;
}
// The one shared reporter; hold ReporterLock while reading or replacing it.
TFileAccessErrorReporter& Reporter() {
  static TFileAccessErrorReporter r;
  return r;
}

void ReportCannotOpen(const std::string& Name) {
  const std::string text = ResFmt(SFileAccessCannotOpenForReading, Name);
  TFileAccessErrorReporter r;
  {
    // The reporter is copied under the lock and called after it is released. A reporter may thus
    // call SetFileAccessErrorReporter itself without a deadlock, and a slow one does not block
    // other threads.
    std::lock_guard<std::mutex> hold(ReporterLock());
    r = Reporter();
  }
  try {
    if (r) r(text);
    else LogErrorFmt("%s", text);
  } catch (const Exception&) {
    // A failing reporter loses the message, nothing else.
  }
}

// Packages are named upper-cased in a to z with either separator.
std::string PackageKey(std::string_view Name) { return platform::UpperCaseAscii(platform::ToSlashes(Name)); }

// Deleter of the shared pointers in the handler list. It runs when the last copy goes, possibly in
// a destructor, so no exception may leave it.
void FreeHandler(TFileAccessHandler* h) noexcept {
  try {
    h->Free();
  } catch (...) {
    // Still referenced: it stays alive rather than dangle.
  }
}

}  // namespace

// ---- file information

bool TFileInfo::SetTimesOfFile(const std::string& LocalName) {
  struct statx sx;
  // On failure the time fields keep their former values. The flags value 0 follows symbolic links,
  // so the times are those of the target.
  if (::statx(AT_FDCWD, LocalName.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  // Not every file system records a birth time; the mask tells whether it was filled in, and
  // otherwise the last write time takes its place.
  const auto& birth = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
  FCreationTime = LocalDateTime(birth.tv_sec, birth.tv_nsec);
  FCreationTimeUtc = UtcDateTime(birth.tv_sec, birth.tv_nsec);
  FLastAccessTime = LocalDateTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  FLastAccessTimeUtc = UtcDateTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
  FLastWriteTime = LocalDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  FLastWriteTimeUtc = UtcDateTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  return true;
}

// Turns a failed open into an empty result, so callers must test the stream before use.
Owned<TStream> TStandardFileInfo::OpenRead() {
  try {
    return Owned<TStream>(New<TFileStream>(FFullName, fmOpenRead | fmShareDenyWrite));
  } catch (const Exception&) {
    return {};
  }
}

Owned<TStream> TStandardFileInfo::OpenWrite() {
  // Both flags date from when the information was gathered. A file created or made writable since
  // then is still refused until it is queried again.
  if (!FExists || FIsReadOnly) return {};
  try {
    return Owned<TStream>(New<TFileStream>(FFullName, fmOpenReadWrite | fmShareDenyWrite));
  } catch (const Exception&) {
    return {};
  }
}

Owned<TStream> TPackageFileInfo::OpenRead() {
  // Through the registered package: a window of the packager's own stream would share its file
  // position with every other window opened so, read on other threads.
  if (Item) return Owned<TStream>(Item->GetFile(FName));
  // Reached when no registered package is set; the stream then comes straight from the packager.
  if (!Packager) return {};
  return Owned<TStream>(Packager->GetFile(FName));
}

// ---- package handler

bool TPackageListItem::OpenPackager() {
  // Packages are opened on first use. The packager is stored only after it has opened, so a failed
  // attempt leaves the item closed and the next call tries again.
  if (Packager) return true;
  Owned<TPackager> p(New<TPackager>());
  if (!(EXE ? p->OpenEXEPackage(FileName) : p->OpenPackage(FileName))) return false;
  Packager = std::move(p);
  return true;
}

TPackager* TPackageListItem::GetPackager() { return OpenPackager() ? Packager.get() : nullptr; }

// Null means either that the package could not be opened or that it has no such entry.
TPackageFileListItem* TPackageListItem::FindFile(const std::string& Filename) {
  TPackager* p = GetPackager();
  return p ? p->Files().FindFilename(Filename) : nullptr;
}

Owned<TPartialStream> TPackageListItem::GetFile(const std::string& Filename) {
  TPackager* p = GetPackager();
  if (!p) return {};
  const TPackageFileListItem* entry = p->Files().FindFilename(Filename);
  if (!entry) return {};
  // Without a file of its own to reopen, the item hands out the packager's stream for the entry.
  if (!OwnFile) return p->GetFile(entry);
  // A window over a file handle of its own: windows handed to different threads never share a
  // file position.
  try {
    Owned<TFileStream> file(New<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite));
    // Entry positions in an EXE package count from where the package begins inside the executable.
    // With ExeStartPos 1000 and StartPos 200 the window starts at byte 1200.
    const int64_t start = (EXE ? p->ExeStartPos() : 0) + entry->StartPos;
    // Refuses a truncated file, which the window would otherwise silently shorten: a 50-byte entry
    // at 1200 in a file of 1240 bytes fails as 50 > 40. Comparing with the remainder avoids the
    // overflow that start + Size could cause.
    if (start > file->GetSize() || entry->Size > file->GetSize() - start) return {};
    // The local owner keeps the file until the window is built, so a throwing constructor does not
    // leak the handle. Afterwards the window frees it, and the local owner must let go or it would
    // be freed twice.
    TOwningPartialStream* w = New<TOwningPartialStream>(file.get(), start, entry->Size, true);
    (void)file.Release();
    // Puts the owner's reference on the count. Without it, a passing IStream reference would bring
    // the count back to 0 on release and free the window while the Owned pointer still holds it.
    w->ActAsObject();
    return Owned<TPartialStream>(w);
  } catch (const Exception&) {
    return {};
  }
}

// Locates the file but does not open it, so a file that is no valid package is accepted here and
// fails at the first lookup. The key comes from the name as given, not from the path found: a
// package added as "Data\Pics.kfp" answers to "data/pics.kfp|a.jpg" but not to its full path.
bool TPackageFileAccessHandler::_AddPackage(const std::string& Name, bool EXE) {
  const std::string local = platform::FindFileIgnoringCase(platform::LocalFullName(Name));
  if (local.empty()) return false;
  auto item = std::make_unique<TPackageListItem>();
  item->Name = PackageKey(Name);
  item->FileName = local;
  item->EXE = EXE;
  // Each window that GetFile makes then opens the file anew.
  item->OwnFile = true;
  std::lock_guard<std::recursive_mutex> hold(FLock);
  PackageList.push_back(std::move(item));
  return true;
}

bool TPackageFileAccessHandler::AddPackage(const std::string& Filename) { return _AddPackage(Filename, false); }

bool TPackageFileAccessHandler::AddEXEPackage(const std::string& Filename) { return _AddPackage(Filename, true); }

// Takes a packager that is already open, so OpenPackager has nothing left to do for this item.
bool TPackageFileAccessHandler::AddPackage(Owned<TPackager> Packager, const std::string& Name) {
  if (!Packager) return false;
  auto item = std::make_unique<TPackageListItem>();
  item->Name = PackageKey(Name);
  // Stays in place when the packager reports no file name; QueryFileInfo then looks for the times
  // under this name.
  item->FileName = Name;
  item->EXE = Packager->Mode() == pmReadEXEPackage;
  // A package read from a file gives every window a handle of its own, as one registered by
  // file name does: the windows go to different threads (a show's pictures and music load on
  // workers) and must not share the packager's file position.
  if (std::string file = Packager->ReadFileName(); !file.empty()) {
    item->FileName = std::move(file);
    item->OwnFile = true;
  }
  // Must follow the calls to Mode and ReadFileName above, since the move empties the parameter.
  item->Packager = std::move(Packager);
  std::lock_guard<std::recursive_mutex> hold(FLock);
  PackageList.push_back(std::move(item));
  return true;
}

bool TPackageFileAccessHandler::IsPackageFilename(const std::string& Filename) {
  return Filename.find('|') != std::string::npos;
}

bool TPackageFileAccessHandler::GetPackageFilename(const std::string& Filename, std::string& PackageFilename,
                                                   std::string& ContentFilename) {
  // Splits at the first bar, so "a.kfp|b|c" gives package "a.kfp" and entry "b|c", and "|entry"
  // gives an empty package name. Without a bar both outputs are left untouched.
  const std::size_t bar = Filename.find('|');
  if (bar == std::string::npos) return false;
  PackageFilename = Filename.substr(0, bar);
  ContentFilename = Filename.substr(bar + 1);
  return true;
}

// With an empty package name the packages are searched in the order they were added, and the first
// one holding the entry wins. The result is borrowed from the list.
TPackageListItem* TPackageFileAccessHandler::FindPackage(const std::string& ContentFilename,
                                                         const std::string& PackageFilename) {
  const std::string key = PackageKey(PackageFilename);
  std::lock_guard<std::recursive_mutex> hold(FLock);
  for (const auto& item : PackageList) {
    if (!key.empty() && item->Name != key) continue;
    // May open the package, so the first lookup can read from disk while the lock is held.
    if (item->FindFile(ContentFilename)) return item.get();
    // The first package of that name decides. A later one with the same name is reached only by a
    // lookup without a package name.
    if (!key.empty()) break;
  }
  return nullptr;
}

// Accepts full file names with a bar too. If no package matches, GetFile comes back empty and
// TFileAccess goes on to the file system.
bool TPackageFileAccessHandler::CanHandle(const std::string& FileName) { return IsPackageFilename(FileName); }

Owned<TStream> TPackageFileAccessHandler::GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) {
  std::string package, content;
  if (!GetPackageFilename(FileName, package, content)) return {};
  // Held from the lookup to the opening of the stream. FindPackage locks FLock again on the same
  // thread, which is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> hold(FLock);
  // Entry first, package second, the reverse of GetPackageFilename; both are strings, so the
  // compiler would not notice a swap.
  TPackageListItem* item = FindPackage(content, package);
  if (!item) return {};
  Owned<TPartialStream> s = item->GetFile(content);
  if (!s) return {};
  // For "pk.kfp|a.jpg" this is the extension of a.jpg, which tells the caller what kind of data
  // the stream holds.
  SetOriginalFileExtension(Options, platform::ExtractFileExt(content));
  return Owned<TStream>(std::move(s));
}

bool TPackageFileAccessHandler::FileExists(const std::string& FileName, TFileAccessOptionsV1*) {
  std::string package, content;
  return GetPackageFilename(FileName, package, content) && FindPackage(content, package);
}

Ref<IFileInfo> TPackageFileAccessHandler::QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1*) {
  TPackageFileInfo* info = New<TPackageFileInfo>();
  // Holds the object from here on, so the early returns below can hand out partly filled
  // information and an exception releases it.
  Ref<IFileInfo> result(info);
  info->SetAttributes(faReadOnly);
  info->SetIsReadOnly(true);
  info->SetFullName(AFile);
  std::string package, content;
  if (!GetPackageFilename(AFile, package, content)) return result;
  info->SetName(content);
  info->SetExtension(platform::ExtractFileExt(content));
  std::lock_guard<std::recursive_mutex> hold(FLock);
  TPackageListItem* item = FindPackage(content, package);
  if (!item) return result;
  // The packager and the item are borrowed from the package list, so the information must not be
  // used to open the entry once the handler is gone.
  info->Packager = item->GetPackager();
  info->Item = item;
  const TPackageFileListItem* entry = item->FindFile(content);
  // The entry gets the times of the package file. If those cannot be read, the entry is not marked
  // as existing, even though the package lists it.
  if (entry && info->SetTimesOfFile(item->FileName)) {
    info->SetLength(entry->Size);
    info->SetExists(true);
  }
  return result;
}

// ---- file-system handler

bool TFileSystemFileAccessHandler::CanHandle(const std::string& FileName) { return IsFileSystemName(FileName); }

// An empty result means not found. An exception during the search counts as the same, which also
// drops a partly written result.
std::string TFileSystemFileAccessHandler::ResolveFilename(const std::string& FileName,
                                                          TFileAccessOptionsV1* Options) {
  std::string result;
  try {
    FindFileInPaths(FileName, {}, GetOptionSearchPaths(Options), result);
  } catch (const Exception&) {
    result.clear();
  }
  return result;
}

bool TFileSystemFileAccessHandler::FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) {
  return !ResolveFilename(FileName, Options).empty();
}

Owned<TStream> TFileSystemFileAccessHandler::GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) {
  const std::string resolved = ResolveFilename(FileName, Options);
  if (resolved.empty()) return {};
  // Taken from the file that was found, not from the name asked for, and set even if the open
  // below fails.
  SetOriginalFileExtension(Options, platform::ExtractFileExt(resolved));
  try {
    return Owned<TStream>(New<TFileStream>(resolved, fmOpenRead | fmShareDenyWrite));
  } catch (const Exception&) {
    // Reported only for a file that was found but would not open; a missing file is an ordinary
    // result and stays silent.
    ReportCannotOpen(FileName);
    return {};
  }
}

Ref<IFileInfo> TFileSystemFileAccessHandler::QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) {
  TStandardFileInfo* info = New<TStandardFileInfo>();
  Ref<IFileInfo> result(info);
  try {
    // Filled from the request first, so that information about a missing file still says what was
    // asked for.
    info->SetFullName(AFile);
    info->SetExtension(platform::ExtractFileExt(AFile));
    const std::string resolved = ResolveFilename(AFile, Options);
    struct stat st;
    if (resolved.empty() || ::stat(resolved.c_str(), &st) != 0) return result;
    // Asks the system instead of reading the permission bits, so a file on a read-only mount
    // counts as read-only too.
    const bool readOnly = ::access(resolved.c_str(), W_OK) != 0;
    uint32_t attributes = readOnly ? faReadOnly : 0;
    if (platform::ExtractFileName(resolved).starts_with('.')) attributes |= faHidden;
    info->SetFullName(resolved);
    info->SetExtension(platform::ExtractFileExt(resolved));
    // faNormal stands alone, for a file with no other attribute: a writable "a.cfg" gets it, a
    // writable ".a.cfg" gets faHidden.
    info->SetAttributes(attributes ? attributes : faNormal);
    info->SetIsReadOnly(readOnly);
    info->SetLength(st.st_size);
    info->SetName(platform::ExtractFileName(AFile));
    info->SetTimesOfFile(resolved);
    // Set last, so that information whose filling broke off halfway does not pass for an existing
    // file.
    info->SetExists(true);
  } catch (const Exception&) {
    info->SetExists(false);
  }
  return result;
}

// ---- the file access

TFileAccess::TFileAccess() {
  // The order matters: the package handler comes first, so a name with a bar is tried as a package
  // entry before it is tried as a file.
  RegisterHandler(TPackageFileAccessHandler::StaticClass());
  RegisterHandler(TFileSystemFileAccessHandler::StaticClass());
}

TFileAccess::~TFileAccess() = default;

// Returns a copy of the list, so the handlers do their slow file work without FLock. The shared
// pointers keep a handler alive for a call under way even if it is unregistered meanwhile.
std::vector<std::shared_ptr<TFileAccessHandler>> TFileAccess::Handlers() {
  std::shared_lock<std::shared_mutex> hold(FLock);
  return FHandlerList;
}

void TFileAccess::RegisterHandler(const MetaClass& Handler) {
  // Classes that are no handlers or cannot be instantiated are ignored without notice, as is a
  // class whose name is already listed.
  if (!Handler.InheritsFrom(TFileAccessHandler::StaticClass()) || Handler.IsAbstract()) return;
  std::unique_lock<std::shared_mutex> hold(FLock);
  for (const auto& h : FHandlerList)
    if (SameText(h->ClassName(), Handler.ClassName())) return;
  // Runs under the exclusive lock, so a handler's constructor must not call back into this
  // object's list methods.
  auto* handler = dynamic_cast<TFileAccessHandler*>(Handler.Create());
  if (handler) FHandlerList.emplace_back(handler, FreeHandler);
}

void TFileAccess::UnregisterHandler(const MetaClass& Handler) {
  std::unique_lock<std::shared_mutex> hold(FLock);
  // Drops the list's share only. If it was the last, the handler is freed here under the lock, so
  // its destructor must not call back either.
  std::erase_if(FHandlerList, [&](const auto& h) { return SameText(h->ClassName(), Handler.ClassName()); });
}

// Returns a bare pointer, which stays valid only while the handler remains registered.
TFileAccessHandler* TFileAccess::FindHandler(std::string_view ClassName) {
  std::shared_lock<std::shared_mutex> hold(FLock);
  for (const auto& h : FHandlerList)
    if (SameText(h->ClassName(), ClassName)) return h.get();
  return nullptr;
}

std::vector<std::string> TFileAccess::HandlerClassNames() {
  std::vector<std::string> names;
  for (const auto& h : Handlers()) names.push_back(h->ClassName());
  return names;
}

Owned<TStream> TFileAccess::GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) {
  for (const auto& h : Handlers()) {
    if (!h->CanHandle(FileName)) continue;
    // An empty stream is no final answer: "/home/u/a|b.jpg" fails in the package handler when no
    // such package was added, then opens as a plain file.
    if (Owned<TStream> s = h->GetFile(FileName, Options)) return s;
  }
  return {};
}

bool TFileAccess::FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) {
  for (const auto& h : Handlers())
    if (h->CanHandle(FileName) && h->FileExists(FileName, Options)) return true;
  return false;
}

Ref<IFileInfo> TFileAccess::QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) {
  Ref<IFileInfo> result;
  for (const auto& h : Handlers()) {
    if (!h->CanHandle(AFile)) continue;
    Ref<IFileInfoQuery> query = Query<IFileInfoQuery>(h->AsIInterface());
    // Handlers that offer no file information are passed over.
    if (!query) continue;
    result = query->QueryFileInfo(AFile, Options);
    // Stops at the first file that exists. Otherwise the answer of the last handler asked is
    // returned, so a caller must check Exists as well as null.
    if (result && result->Exists()) break;
  }
  return result;
}

bool TFileAccess::AddPackage(const std::string& Filename) {
  auto* h = dynamic_cast<TPackageFileAccessHandler*>(FindHandler("TPackageFileAccessHandler"));
  // False also when the package handler has been unregistered.
  return h && h->AddPackage(Filename);
}

bool TFileAccess::AddEXEPackage(const std::string& Filename) {
  auto* h = dynamic_cast<TPackageFileAccessHandler*>(FindHandler("TPackageFileAccessHandler"));
  return h && h->AddEXEPackage(Filename);
}

bool TFileAccess::AddPackage(Owned<TPackager> Packager, const std::string& Name) {
  auto* h = dynamic_cast<TPackageFileAccessHandler*>(FindHandler("TPackageFileAccessHandler"));
  return h && h->AddPackage(std::move(Packager), Name);
}

// ---- search-path provider

Ref<IStringList> TExtendedSearchPathProvider::GetSearchPaths() {
  // Builds a new list per call with the base provider's paths ahead of the extra ones, and leaves
  // both sources unchanged.
  Ref<IStringList> list(New<TInterfacedStringList>());
  if (FBase)
    if (Ref<IStringList> base = FBase->GetSearchPaths()) list->Add(base.get());
  if (FOther) list->Add(FOther.get());
  return list;
}

// ---- routines

bool IsValidPath(std::string_view Name) {
  // Reads the name one character at a time; a name is valid only if it ends in Path. "C:\a" goes
  // Drive, DriveColon, Path, Path and passes, while "C:" stops in DriveColon and "C:a" goes to
  // Reject.
  enum State { Start, OneSep, TwoSeps, DeviceDot, Path, Drive, DriveColon, Reject };
  auto forbidden = [](char c) {
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
  };
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  State s = Start;
  for (char c : Name) {
    const bool sep = c == '\\' || c == '/';
    switch (s) {
      case Start: s = letter(c) ? Drive : sep ? OneSep : forbidden(c) ? Reject : Path; break;
      case OneSep: s = sep ? TwoSeps : forbidden(c) ? Reject : Path; break;
      // After two separators a dot must begin the device form: "\\.\x" passes through DeviceDot to
      // Path, but "\\.x" is refused, as is a third separator.
      case TwoSeps: s = c == '.' ? DeviceDot : forbidden(c) ? Reject : Path; break;
      case DeviceDot: s = sep ? Path : Reject; break;
      // Repeated separators are accepted here, but a further colon is not.
      case Path: s = sep ? Path : forbidden(c) ? Reject : Path; break;
      case Drive: s = c == ':' ? DriveColon : forbidden(c) ? Reject : Path; break;
      case DriveColon: s = sep ? Path : Reject; break;
      case Reject: return false;
    }
  }
  return s == Path;
}

bool IsFileSystemName(std::string_view Name) {
  if (platform::IsWindowsFormName(Name)) return IsValidPath(Name);
  // System calls end a name at its first zero character, so a name containing one would reach a
  // different file.
  if (Name.empty() || Name.front() == '?' || Name.find('\0') != std::string_view::npos) return false;
  // "pk.kfp|entry" and "|entry" are the package handler's alone; a full name holding a "|" may
  // be a file's ("/home/u/a|b.jpg"), which it gets when no added package holds the name.
  if (Name.front() != '/' && Name.find('|') != std::string_view::npos) return false;
  // Leading blanks are skipped and ten characters compared without regard to case, so "
  // *Resource\x" is refused as well.
  std::size_t b = 0;
  while (b < Name.size() && Name[b] == ' ') ++b;
  return !platform::UpperCaseAscii(Name.substr(b, 10)).starts_with("*RESOURCE\\");
}

// Stricter than IsFileSystemName, which lets a full name such as "/home/u/a|b.jpg" through.
bool IsPlainFileName(std::string_view Name) {
  return IsFileSystemName(Name) && Name.find('|') == std::string_view::npos;
}

Ref<IFileAccess> GetFileAccess() { return TryCreateInterfaceOf<IFileAccess>(); }

Ref<IExtendableFileAccess> GetExtendableFileAccess() { return Query<IExtendableFileAccess>(GetFileAccess()); }

void SetGlobalFileAccess(IFileAccess* FileAccess) {
  if (!InterfaceFactoryAssigned()) return;
  Ref<IInterfaceFactory> factory = GetInterfaceFactory();
  if (!FileAccess) {
    factory->UnregisterInterface(IFileAccess::IID);
    return;
  }
  // The first registration stays. To replace it, call with null first, then with the new object.
  if (!IsInterfaceRegistered(IFileAccess::IID)) factory->RegisterSingleton(IFileAccess::IID, FileAccess, HInstance());
}

void FillOptionSearchPaths(ISearchPathProvider* Provider, TFileAccessOptionsV1* Options) {
  // The Size field tells how much of the structure the caller provides; one smaller than
  // CurrentSize is left alone, as its later fields may not exist.
  if (!Provider || !Options || Options->Size < TFileAccessOptionsV1::CurrentSize) return;
  // Cleared before the provider is asked, so paths from an earlier use do not remain when it
  // returns no list.
  Options->SearchPaths.clear();
  if (Ref<IStringList> paths = Provider->GetSearchPaths())
    for (int32_t i = 0; i < paths->GetCount(); ++i) Options->SearchPaths.push_back(paths->Get(i));
}

std::vector<std::string> GetOptionSearchPaths(const TFileAccessOptionsV1* Options) {
  if (!Options || Options->Size < TFileAccessOptionsV1::CurrentSize) return {};
  return Options->SearchPaths;
}

void SetOriginalFileExtension(TFileAccessOptionsV1* Options, const std::string& Extension) {
  if (Options && Options->Size >= TFileAccessOptionsV1::CurrentSize) Options->OriginalFileExtension = Extension;
}

bool FileAccessFileExists(const std::string& Name, TFileAccessOptionsV1* Options) {
  Ref<IExtendableFileAccess> access = GetExtendableFileAccess();
  return access && access->FileExists(Name, Options);
}

Ref<IFileInfo> QueryAccessFileInfo(const std::string& Name, TFileAccessOptionsV1* Options) {
  Ref<IFileInfoQuery> query = Query<IFileInfoQuery>(GetFileAccess());
  return query ? query->QueryFileInfo(Name, Options) : nullptr;
}

Ref<IFileInfo> QueryFileInfoWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider) {
  TFileAccessOptionsV1 options;
  FillOptionSearchPaths(Provider, &options);
  return QueryAccessFileInfo(Name, &options);
}

// An object that is null or provides no search paths leaves the base empty, and the extra paths
// then stand alone. They are copied, so the span need not outlive the call.
Ref<ISearchPathProvider> CreateExtendedSearchPathProvider(IInterface* Object, std::span<const std::string> ExtraPaths) {
  Ref<ISearchPathProvider> base = Object ? Query<ISearchPathProvider>(Object) : nullptr;
  Ref<IStringList> other(New<TInterfacedStringList>());
  for (const std::string& p : ExtraPaths) other->Add(p);
  return Ref<ISearchPathProvider>(New<TExtendedSearchPathProvider>(std::move(base), std::move(other)));
}

// An empty function brings back the log output. A report already under way may still go to the
// former reporter, as it works on a copy.
void SetFileAccessErrorReporter(TFileAccessErrorReporter R) {
  std::lock_guard<std::mutex> hold(ReporterLock());
  Reporter() = std::move(R);
}

void RegisterFileAccess() {
  // Keeps the new object alive during registration. If a file access is registered already, this
  // one is not taken and is let go on return.
  Ref<IFileAccess> access(static_cast<IFileAccess*>(New<TFileAccess>()));
  SetGlobalFileAccess(access.get());
}

void UnregisterFileAccess() { SetGlobalFileAccess(nullptr); }

Unit FileAccessUnit{"FileAccess", [] { RegisterFileAccess(); }, [] { UnregisterFileAccess(); }};

}  // namespace qb
