/*
 * Loads plug-in modules, hands them the program's factories and language, passes on command lines
 * and unloads the modules again. The manager keeps a list item for each file it adds; the item
 * opens its module in LoadDLL and gives it back in ReleaseModule, which failed initialisations,
 * unloads and the item's destructor share. The exclude list decides beforehand whether a file may
 * be added, comparing the time and size stored in an entry with those of the file now. Order
 * matters when unloading: a module is told to finish and its registrations are cleared while its
 * code is still mapped.
 */
#include "streams/plugins/ExternalPlugins.h"

#include <sys/stat.h>

#include <charconv>
#include <ctime>

#include "core/Logging.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAttributeHelpers.h"

namespace qb {

namespace {

bool StatFile(const std::string& Name, struct stat& st) { return !Name.empty() && ::stat(Name.c_str(), &st) == 0; }

// Accepts a number only when it fills the whole text: "12" gives 12, while "12a" and an empty text
// give no value. The plus sign is skipped by hand because from_chars does not take one.
std::optional<int64_t> ParseInt64(std::string_view S) {
  int64_t v = 0;
  const char* b = S.data();
  const char* e = S.data() + S.size();
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, v);
  if (ec != std::errc() || p != e || b == e) return std::nullopt;
  return v;
}

std::optional<int64_t> FileSizeOf(const std::string& Name) {
  struct stat st{};
  if (!StatFile(Name, st) || S_ISDIR(st.st_mode)) return std::nullopt;
  return static_cast<int64_t>(st.st_size);
}

// The fields of an exclude item: name, time text, size text (missing fields are empty).
struct TExcludeFields {
  std::string Name, Time, Size;
};
// Splits at the first two tabs: "a.plg", tab, "100", tab, "2048" gives those three fields, and a
// bare "a.plg" gives only the name. Further tabs stay in the size text, which then does not parse
// as a number.
TExcludeFields SplitExcludeItem(const std::string& Item) {
  TExcludeFields f;
  const auto t1 = Item.find('\t');
  f.Name = Item.substr(0, t1);
  if (t1 == std::string::npos) return f;
  const auto t2 = Item.find('\t', t1 + 1);
  f.Time = Item.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
  if (t2 != std::string::npos) f.Size = Item.substr(t2 + 1);
  return f;
}

// The callers test the result for null before the call, so a module may leave out exports it does
// not need.
template <class Proc>
Proc Export(platform::TDynamicModule Module, const char* Name) {
  return reinterpret_cast<Proc>(platform::GetModuleSymbol(Module, Name));
}

// The first parameter of a command-line text: a double-quoted run or a run without blanks.
std::string FirstParameter(std::string_view S) {
  // Control characters count as blanks too. The cast keeps bytes above 127, as in UTF-8 names,
  // from comparing as negative and ending the parameter early.
  std::size_t i = 0;
  while (i < S.size() && static_cast<unsigned char>(S[i]) <= ' ') ++i;
  if (i < S.size() && S[i] == '"') {
    // With a quote that is never closed, the rest of the text is the parameter.
    const auto end = S.find('"', i + 1);
    return std::string(S.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
  }
  std::size_t j = i;
  while (j < S.size() && static_cast<unsigned char>(S[j]) > ' ') ++j;
  return std::string(S.substr(i, j - i));
}

}  // namespace

// ---- helpers ----

std::optional<uint32_t> FileDosDateTime(const std::string& Filename) {
  struct stat st{};
  if (!StatFile(Filename, st)) return std::nullopt;
  std::tm tm{};
  const time_t t = st.st_mtime;
  if (!localtime_r(&t, &tm)) return std::nullopt;
  return LocalTimeToDosDateTime(tm);
}

bool SamePluginFile(const std::string& A, const std::string& B) {
  // Equal names match even when no such file exists. Otherwise device and inode decide, so two
  // paths to one file, for example through a symbolic link, count as the same plug-in.
  if (SameText(A, B)) return true;
  struct stat sa{}, sb{};
  if (!StatFile(A, sa) || !StatFile(B, sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// ---- TPluginPackageListItem ----

TPluginPackageListItem::TPluginPackageListItem(std::string AFilename, bool AOwnsPluginPackage)
    : OwnsPluginPackage(AOwnsPluginPackage), FFilename(std::move(AFilename)) {}

TPluginPackageListItem::~TPluginPackageListItem() {
  if (OwnsPluginPackage) {
    try {
      UnloadPluginPackage();
    } catch (...) {
      // unloading reports nothing; the module is gone either way
    }
  }
}

TPluginType TPluginPackageListItem::PluginType() const {
  const auto slash = FFilename.find_last_of("/\\");
  const auto dot = FFilename.rfind('.');
  // A dot before the last slash belongs to a folder: in "/lib.d/tool" the file has no extension
  // and counts as a package.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return ptPackage;
  return SameText(std::string_view(FFilename).substr(dot), ".plg") ? ptDLL : ptPackage;
}

uint32_t TPluginPackageListItem::PluginLocale() const noexcept {
  return PluginManager ? PluginManager->FPluginLocale : 0;
}

bool TPluginPackageListItem::LoadPluginPackage(bool AllowReload) {
  // Without AllowReload a loaded module stays as it is and the call just reports success.
  if (AllowReload && Loaded()) UnloadPluginPackage();
  if (!Loaded()) {
    bool failed = false;
    try {
      if (PluginType() == ptDLL)
        LoadDLL();
      else
        LoadClassPackage();
    } catch (const std::exception& e) {
      LogMessageFmt("TPluginPackageListItem.LoadPluginPackage: %s: %s", FFilename, std::string(e.what()));
      failed = true;
    } catch (...) {
      LogSwallowedException("TPluginPackageListItem.LoadPluginPackage: the package is not loaded");
      failed = true;
    }
    // Released after the handlers have ended, so that an exception object from the module is
    // destroyed while its code is still mapped.
    if (failed) ReleaseModule();
  }
  // Taken from the final state and not from the failed flag, because LoadDLL can also return
  // without a module and without throwing.
  FError = !Loaded();
  return Loaded();
}

// Opens the module twice: once to ask its version, then again to keep it. Only the second opening
// sets FModule and FPackageHandle, and any exception during the set-up after it ends in
// ReleaseModule.
void TPluginPackageListItem::LoadDLL() {
  FErrorMessage.clear();
  std::string loaderError;
  // The version check. Linux cannot map a module without running its initialisation, so the
  // module is opened normally for it.
  platform::TDynamicModule probe = platform::LoadDynamicModule(FFilename, loaderError);
  if (!probe) return;
  auto version = Export<TPluginSystemVersionProc>(probe, PluginExportSystemVersion);
  // Stays -1 when the module has no version export.
  int32_t answered = -1;
  if (version) {
    try {
      answered = version();
    } catch (...) {
      LogSwallowedException("TPluginPackageListItem.LoadDLL: the module did not answer its version");
      answered = -1;  // a module that cannot answer its version is refused like an old one
    }
  }
  // Closed before the version is judged, so a refused module is not left open by the throw.
  platform::FreeDynamicModule(probe);
  if (answered < PluginSystemVersionMin) throw Exception(SPluginWrongVersion);

  FModule = platform::LoadDynamicModule(FFilename, loaderError);
  if (!FModule) return;
  FPackageHandle = platform::ModuleHandleOf(FModule);
  if (FPackageHandle == 0 || FPackageHandle == HInstance()) {
    // No handle of its own: nothing it registers could be told apart from the program's.
    platform::FreeDynamicModule(FModule);
    FModule = nullptr;
    FPackageHandle = 0;
    return;
  }
  try {
    // The factories and the language are handed over before the module's initialisation queue
    // runs, so the queued code can already rely on them.
    if (auto p = Export<TSetInterfaceFactoryProc>(FModule, PluginExportSetInterfaceFactory))
      p(GetInterfaceFactory().get());
    if (auto p = Export<TSetPluginFactoryProc>(FModule, PluginExportSetPluginFactory))
      p(GetPluginInterfaceFactory().get());
    if (auto p = Export<TSetLanguageProc>(FModule, PluginExportSetLanguage)) p(PluginLocale());
    if (auto p = Export<TGetAfterInitializationProc>(FModule, PluginExportGetAfterInitialization)) {
      IAfterInitialization* filled = nullptr;
      p(&filled);
      Ref<IAfterInitialization> queue(filled);  // takes the module's added reference over
      // The Ref has added a reference of its own, so the one the module added is dropped here;
      // without this the queue would never be freed.
      if (filled) filled->_Release();
      if (queue) queue->RunList(true);
    }
    // This pointer leads into the module's code and is valid only until ReleaseModule, which
    // resets it first.
    FParseCommandLineProc = Export<TParseCommandLine>(FModule, PluginExportProcessCommandLine);
    return;
  } catch (const std::exception& e) {
    FErrorMessage = e.what();
  } catch (...) {
    LogSwallowedException("TPluginPackageListItem.LoadDLL: the module failed to initialise");
    FErrorMessage.clear();
  }
  // Outside the handler: the exception object may belong to the module (its destructor lives
  // in the module's code), so it must be gone before the module is unmapped.
  ReleaseModule();
}

// Leaves a message but no module and does not throw; LoadPluginPackage then sets FError because
// nothing is loaded.
void TPluginPackageListItem::LoadClassPackage() {
  FErrorMessage.clear();
  // Run-time packages of a class library do not exist here; the load fails like a package
  // that cannot be loaded.
  FErrorMessage = ResFmt(SErrorLoadingPackage, FFilename, LoadResString(SPackagesNotSupported));
}

// Takes back what LoadDLL handed out, clears the module's registrations and unmaps it last. Each
// step catches its own exceptions, so a failing one cannot keep the module from being freed. A
// second call finds no module and does nothing more.
void TPluginPackageListItem::ReleaseModule() noexcept {
  FParseCommandLineProc = nullptr;
  if (!FModule) {
    FPackageHandle = 0;
    return;
  }
  try {
    if (auto p = Export<TSetInterfaceFactoryProc>(FModule, PluginExportSetInterfaceFactory)) p(nullptr);
  } catch (...) {
    // Teardown: the module is unloaded whatever it answers.
  }
  try {
    if (auto p = Export<TSetPluginFactoryProc>(FModule, PluginExportSetPluginFactory)) p(nullptr);
  } catch (...) {
    // Teardown: the module is unloaded whatever it answers.
  }
  // Whatever the module registered holds its code: gone before the code is.
  if (FPackageHandle != 0 && FPackageHandle != HInstance()) {
    try {
      if (InterfaceFactoryAssigned()) {
        if (auto f = GetInterfaceFactory()) f->Clear(FPackageHandle);
        if (auto pf = GetPluginInterfaceFactory()) pf->Clear(FPackageHandle);
      }
    } catch (...) {
      LogSwallowedException("TPluginPackageListItem.ReleaseModule: the module's registrations were not cleared");
    }
  }
  platform::FreeDynamicModule(FModule);
  FModule = nullptr;
  FPackageHandle = 0;
}

void TPluginPackageListItem::UnloadPluginPackage() {
  if (!Loaded()) return;
  ReleaseModule();
}

void TPluginPackageListItem::DeinitPlugin() {
  // Exceptions from the module pass through to the caller; UnloadPlugins catches and logs them.
  if (!Loaded() || !FModule) return;
  if (auto p = Export<TDeinitPluginProc>(FModule, PluginExportDeinitPlugin)) p();
}

void TPluginPackageListItem::Execute() {
  if (FParseCommandLineProc) FParseCommandLineProc(FPluginCommandLine.c_str());
}

// ---- TPluginPackageList ----

int32_t TPluginPackageList::Add(TPluginPackageListItem* AObject) {
  const int32_t i = TOwnerList<TPluginPackageListItem>::Add(AObject);
  // The item needs its manager for PluginLocale, which answers 0 without one.
  if (AObject) AObject->PluginManager = PluginManager;
  return i;
}

int32_t TPluginPackageList::Find(const std::string& APackageFile) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SamePluginFile(GetItem(i)->FFilename, APackageFile)) return i;
  return -1;
}

// ---- TExternalPluginManager ----

TExternalPluginManager::TExternalPluginManager(TPlugins* APlugins)
    : FPackageList(New<TPluginPackageList>()), Plugins(APlugins), FExcludeList(New<TStringList>()) {
  // Must be set before the first Add, which copies this pointer into the items.
  FPackageList->PluginManager = this;
}

TExternalPluginManager::~TExternalPluginManager() {
  try {
    UnloadPlugins();
  } catch (...) {
    // a destructor reports nothing
  }
}

bool TExternalPluginManager::AddPluginPackage(const std::string& Filename, bool Load) {
  if (Filename.empty() || !PackageIncluded(Filename) || !platform::FileExistsNotDir(Filename)) return false;
  auto* item = New<TPluginPackageListItem>(Filename, true);
  // Added before loading, so the item knows its manager during the load. It also stays in the list
  // when the load fails, which lets HasErrors and FailedPackages report it.
  FPackageList->Add(item);
  if (Load) return item->LoadPluginPackage(false);
  return true;
}

bool TExternalPluginManager::AddPackage(const std::string& Filename) {
  // An excluded file is skipped with false; for others the call always throws.
  if (!PackageIncluded(Filename)) return false;
  throw EPackageError(ResFmt(SErrorLoadingPackage, Filename, LoadResString(SPackagesNotSupported)));
}

int32_t TExternalPluginManager::PackageExcluded(const std::string& Filename) const {
  for (int32_t i = 0; i < FExcludeList->Count(); ++i)
    if (SameText(SplitExcludeItem(FExcludeList->Get(i)).Name, Filename)) return i;
  return -1;
}

// A file that is not listed is included. A listed one comes back only with FLoadUpdatedPackages
// set and a changed time or size: stored 100 and 2048, now 100 and 3000, gives true. Values that
// do not parse or cannot be read now are no evidence of a change, so an entry with just a name
// stays excluded.
bool TExternalPluginManager::PackageIncluded(const std::string& Filename) const {
  const int32_t i = PackageExcluded(Filename);
  if (i < 0) return true;
  if (!FLoadUpdatedPackages) return false;
  const TExcludeFields f = SplitExcludeItem(FExcludeList->Get(i));
  if (auto stored = ParseInt64(f.Time)) {
    if (auto now = FileDosDateTime(Filename); now && static_cast<int64_t>(*now) != *stored) return true;
  }
  if (auto stored = ParseInt64(f.Size)) {
    if (auto now = FileSizeOf(Filename); now && *now != *stored) return true;
  }
  return false;
}

void TExternalPluginManager::ExcludePackage(const std::string& Filename) {
  const std::string item = CreateExcludeListItem(Filename);
  // An existing entry is replaced and not doubled, which also renews its stored time and size.
  const int32_t i = PackageExcluded(Filename);
  if (i >= 0)
    FExcludeList->Put(i, item);
  else
    FExcludeList->Add(item);
}

std::string TExternalPluginManager::CreateExcludeListItem(const std::string& Filename) const {
  const auto time = FileDosDateTime(Filename);
  const auto size = FileSizeOf(Filename);
  // The layout must match SplitExcludeItem. A missing file "a.plg" is written with time -1 and
  // size 0.
  return Filename + "\t" + (time ? std::to_string(*time) : std::string("-1")) + "\t" +
         std::to_string(size ? *size : 0);
}

void TExternalPluginManager::CheckExcludeList() {
  // Runs backwards because Delete moves the later entries down. Entries go when their file is
  // missing or when PackageIncluded lets it load again.
  for (int32_t i = FExcludeList->Count() - 1; i >= 0; --i) {
    const std::string name = SplitExcludeItem(FExcludeList->Get(i)).Name;
    if (!platform::FileExistsNotDir(name) || PackageIncluded(name)) FExcludeList->Delete(i);
  }
}

bool TExternalPluginManager::HasErrors() const {
  for (auto* item : *FPackageList)
    if (item->FError) return true;
  return false;
}

std::string TExternalPluginManager::FailedPackages() const {
  std::string out;
  for (auto* item : *FPackageList) {
    if (!item->FError) continue;
    if (!out.empty()) out += "\r\n";
    out += item->FFilename;
  }
  return out;
}

void TExternalPluginManager::UnloadPlugins() {
  // These three are unregistered by interface, before any module is asked to finish.
  if (InterfaceFactoryAssigned()) {
    auto factory = GetInterfaceFactory();
    factory->UnregisterInterface(IID_IVariableList);
    factory->UnregisterInterface(IID_IVariableListAncestor);
    factory->UnregisterInterface(IID_IBitmap32CacheService);
  }
  for (auto* item : *FPackageList) {
    if (!item->Loaded()) continue;
    try {
      item->DeinitPlugin();
    } catch (const std::exception& e) {
      LogMessageFmt("TPluginPackageListItem.DeinitPlugin: %s", std::string(e.what()));
    } catch (...) {
      LogSwallowedException("TPluginPackageListItem.DeinitPlugin");
    }
    // Read before UnloadPluginPackage, which resets the item's handle to 0.
    const TModuleHandle handle = item->FPackageHandle;
    if (InterfaceFactoryAssigned()) {
      GetInterfaceFactory()->Clear(handle);
      GetPluginInterfaceFactory()->Clear(handle);
    }
    item->UnloadPluginPackage();
  }
  // The index points into the list that is emptied next, so it would be stale.
  FAutoLoadPlugin = -1;
  FPackageList->Clear();
}

bool TExternalPluginManager::AssignPluginCommandLine(const std::string& SwitchWord) {
  FAutoLoadPlugin = -1;
  // Drops the first two characters of the switch: /x"a b.plg" 1 leaves "a b.plg" 1 with its
  // quotes, and the module name is then a b.plg.
  const std::string text = SwitchWord.size() > 2 ? SwitchWord.substr(2) : std::string();
  const std::string module = FirstParameter(text);
  if (module.empty()) return false;
  for (int32_t i = 0; i < FPackageList->Count(); ++i) {
    TPluginPackageListItem* item = FPackageList->GetItem(i);
    if (!item->Loaded() || !item->HasCommandLineProc() || !SamePluginFile(item->FFilename, module)) continue;
    // The item gets the whole text, module name included, and Execute passes it on unchanged.
    item->FPluginCommandLine = text;
    FAutoLoadPlugin = i;
  }
  return FAutoLoadPlugin >= 0;
}

}  // namespace qb
