#pragma once
// External plug-in modules: plug-in modules (".plg" shared objects that receive the program's
// interface factory and plug-in interface factory and register their own implementations
// there) and class packages, the list of loaded modules, and the manager with its exclude list
// of modules the user turned off.
//
// The program loads no module at start; the manager is there for when loading is switched on.
// Class packages (run-time packages of a class library) do not exist on this system: loading
// one fails with a message.
//
// Every registration a module makes is owned by the module's handle. Before a module's code
// is unmapped, both factories are cleared of that handle, so nothing the program still holds
// points into freed code.
#include <cstdint>
#include <optional>
#include <string>

#include "core/EventLists.h"
#include "core/Module.h"
#include "core/Plugins.h"
#include "core/StringLists.h"
#include "platform/DynamicModules.h"
#include "streams/plugins/PluginModuleExports.h"

namespace qb {

QB_RESOURCESTRING(SPluginWrongVersion, "Das Plugin kann von dieser Version der Anwendung nicht geladen werden.")
QB_RESOURCESTRING(SErrorLoadingPackage, "Can't load package %s.\r\n%s")
QB_RESOURCESTRING(SPackagesNotSupported, "Klassenpakete werden auf diesem System nicht unterstützt.")

// Raised by the class library's package loading.
QB_EXCEPTION(EPackageError, Exception)

// Services that the unloading of modules removes from the interface factory (their first
// registration, whoever made it): the text-variable list, its ancestor interface and the
// picture cache.
inline constexpr Guid IID_IVariableList = "{2080F3A6-CB53-4A7F-A329-8BD793B15852}"_guid;
inline constexpr Guid IID_IVariableListAncestor = "{891FCAD2-E524-4ACF-9CF9-70AC1FFE3FF2}"_guid;
inline constexpr Guid IID_IBitmap32CacheService = "{26485AC6-30C3-4A09-A408-8BC9834FBDE6}"_guid;

enum TPluginType : uint8_t { ptPackage, ptDLL };

class TExternalPluginManager;
class TPluginPackageList;

// One module. Object mode: the list that holds it frees it.
class TPluginPackageListItem : public Implements<TSwitchableReference, IHasOwner> {
  QB_CLASS(TPluginPackageListItem, TSwitchableReference)
 public:
  TPluginPackageListItem(std::string AFilename, bool AOwnsPluginPackage);
  // Unloads the module when the item owns it.
  ~TPluginPackageListItem() override;

  // IHasOwner
  Ref<IInterface> GetOwner() override { return FOwner; }
  void SetOwner(IInterface* Value) override { FOwner = Ref<IInterface>(Value); }

  // Loads the module by its kind (AllowReload: a loaded module is unloaded first); sets FError
  // when it is not loaded afterwards and answers whether it is loaded. Never raises.
  bool LoadPluginPackage(bool AllowReload);
  // Hands the factories nil (when exported), clears both factories of the module's handle and
  // unloads the module. Nothing when not loaded.
  void UnloadPluginPackage();
  // Calls the module's "DeinitPlugin" when loaded and exported.
  void DeinitPlugin();
  // Hands FPluginCommandLine to the module's "ProcessCommandLine" when exported.
  void Execute();

  bool Loaded() const noexcept { return FPackageHandle != 0; }
  // ptDLL for the extension ".plg" (any case), else ptPackage.
  TPluginType PluginType() const;
  const std::string& Filename() const noexcept { return FFilename; }
  bool HasCommandLineProc() const noexcept { return FParseCommandLineProc != nullptr; }

  Ref<IInterface> FOwner;
  bool OwnsPluginPackage;
  // The module's handle (owner of its registrations), 0 while not loaded.
  TModuleHandle FPackageHandle = 0;
  std::string FFilename;
  std::string FErrorMessage;
  bool FError = false;
  TParseCommandLine FParseCommandLineProc = nullptr;
  std::string FPluginCommandLine;
  TExternalPluginManager* PluginManager = nullptr;

 private:
  void LoadDLL();
  void LoadClassPackage();
  // The nil calls, clearing both factories of the handle, unmapping; leaves the item unloaded.
  void ReleaseModule() noexcept;
  uint32_t PluginLocale() const noexcept;

  platform::TDynamicModule FModule = nullptr;
};

// How an item reaches the list (and through it the manager) from its owner link.
struct IPluginPackageList : IInterface {
  QB_INTERFACE(IPluginPackageList, IInterface, "{88BCB249-0799-4F94-961E-6145C815F005}")
  virtual TPluginPackageList* GetPluginPackageList() = 0;
};

// The modules of a manager; owns its items.
class TPluginPackageList : public Implements<TOwnerList<TPluginPackageListItem>, IPluginPackageList> {
  QB_CLASS(TPluginPackageList, TOwnerList<TPluginPackageListItem>)
 public:
  TPluginPackageList() = default;

  TPluginPackageList* GetPluginPackageList() override { return this; }

  // The inherited add, then the item's manager.
  int32_t Add(TPluginPackageListItem* AObject);
  // The index of the first item whose file is the same file: the same name without regard to
  // case, or the same existing file reached by another name. -1 when none.
  int32_t Find(const std::string& APackageFile) const;

  TExternalPluginManager* PluginManager = nullptr;
};

// The file's last-write time in local time as a packed DOS date and time; none when the time
// cannot be read or lies outside the years 1980 to 2107.
std::optional<uint32_t> FileDosDateTime(const std::string& Filename);
// Whether two names denote the same file (same name ignoring case, or the same existing file).
bool SamePluginFile(const std::string& A, const std::string& B);

class TExternalPluginManager : public TObject {
  QB_CLASS(TExternalPluginManager, TObject)
 public:
  explicit TExternalPluginManager(TPlugins* APlugins);
  // Unloads every module.
  ~TExternalPluginManager() override;

  // False for an empty name, an excluded module or a missing file; otherwise adds an item that
  // owns its module and answers LoadPluginPackage(false) with Load, else true.
  bool AddPluginPackage(const std::string& Filename, bool Load);
  // Loads the file as a class package unless excluded; raises EPackageError (class packages
  // do not exist on this system). False when excluded.
  bool AddPackage(const std::string& Filename);
  // The index of the exclude item of that file name (ignoring case), or -1.
  int32_t PackageExcluded(const std::string& Filename) const;
  // True when the file has no exclude item, or (with FLoadUpdatedPackages) its time or size
  // changed since it was excluded.
  bool PackageIncluded(const std::string& Filename) const;
  // Replaces the file's exclude item or appends one.
  void ExcludePackage(const std::string& Filename);
  // "name<TAB>DOS date-time<TAB>size"; a time that cannot be read is written as -1.
  std::string CreateExcludeListItem(const std::string& Filename) const;
  // Drops, from the last item to the first, the items whose file no longer exists or which
  // PackageIncluded now accepts.
  void CheckExcludeList();
  bool HasErrors() const;
  // The file names of the failed items, joined by CR LF.
  std::string FailedPackages() const;
  // Removes the shared services named above, then for every loaded module: DeinitPlugin,
  // clearing both factories of its handle, unloading; then empties the list.
  void UnloadPlugins();

  // Hands the text of the command-line switch word (the switch sign and letter are dropped) to
  // every loaded module that is the file named by its first parameter and takes command lines;
  // the last of them becomes FAutoLoadPlugin. True when a module took it.
  bool AssignPluginCommandLine(const std::string& SwitchWord);

  TPluginPackageList& PackageList() noexcept { return *FPackageList; }
  TStringList& ExcludeList() noexcept { return *FExcludeList; }

  Owned<TPluginPackageList> FPackageList;
  TPlugins* Plugins;
  Owned<TStringList> FExcludeList;
  bool FLoadUpdatedPackages = true;
  uint32_t FPluginLocale = 0;
  int32_t FAutoLoadPlugin = -1;
};

}  // namespace qb
