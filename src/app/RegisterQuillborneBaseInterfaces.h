#pragma once
// The program's basic services, registered in the interface factory in one step, and the
// folder variables of the program's own folders and of an installed sibling product.
//
// Ownership of the registrations: this table is the one place that names every basic service
// of the program. Most services also have a small unit of their own (DirManagerUnit,
// StreamsUnit, ErrorCounterUnit, ...) that registers just that service; those units exist for
// tests and tools that need one service, and the program's unit table (app/ProgramUnits.h) does
// not run them. A unit that is in the program's table for another duty and also offers a table
// service runs after this one (TempDirUnit keeps the temp-folder settings): its offer is then
// refused as a duplicate and the table's object stays the service. The interface factory
// refuses duplicates silently, so running a single-service unit before this one is harmless
// too; the earlier registration simply stays.
//
// Finalisation unregisters nothing: the registrations end with the interface factory.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "platform/Registry.h"

namespace qb {

// Registers every basic service in the interface factory, in the table's order, for the main
// program's module handle.
void RegisterBaseInterfaces();

// Sets "HomeDir", "DataDir" and "PresetsDir" in the folder-variable service, and
// "APP_BITMAPFX", "USER_BITMAPFX" and "GLOBAL_BITMAPFX" when a sibling installation is found
// (all for module handle 0). Raises the interface factory's "Interface konnte nicht erstellt
// werden. (%s)" when no folder-variable service is registered.
void SetBaseFolderVariables();

// One candidate installation of the sibling product.
struct TInstalledAppEntry {
  int32_t Value = 0;       // major version bit-or edition rank (the sort key)
  std::string App;         // the product's registry key name
  std::string InstallDir;  // the installation's effect-preset folder
  std::string Exe;         // the product's program file, empty when it does not exist
  int32_t Ver = 0;         // major version
};

// Orders entries by descending Value: Compare answers Right.Value - Left.Value.
class TInstalledAppComparer : public TInterfacedObject {
  QB_CLASS(TInstalledAppComparer, TInterfacedObject)
 public:
  int32_t Compare(const TInstalledAppEntry& Left, const TInstalledAppEntry& Right) const noexcept;
};

// Where the sibling product is looked for.
struct TEffectFolderSearch {
  platform::HKEY Root = platform::HKEY_CURRENT_USER;
  std::string CommonFilesDir;  // with "/"; the maker's shared effect folder lies below it
  std::string AppDataDir;      // the user's application-data folder, with "/"
  // Edition words of the sibling product; the first word found in a key name ranks it
  // 65536, the second 131072, the third 196608; a name with none ranks 0.
  std::span<const std::string_view> EditionWords;
};

// This system's places and the program's edition words (none are known: every candidate
// ranks 0 and the highest major version wins).
TEffectFolderSearch DefaultEffectFolderSearch();

// The sibling installation's effect-preset folder (APP), its folder in the user's data (USER;
// APP when the maker's user folder exists without it; empty without the maker's user folder)
// and the maker's shared effect folder (GLOBAL; empty when it does not exist). All three start
// empty; false when no installation with an effect-preset folder is registered. Folders are
// written with "/" and without a trailing separator.
bool FindInstalledEffectFolders(std::string& APP, std::string& USER, std::string& GLOBAL);
bool FindInstalledEffectFolders(const TEffectFolderSearch& Where, std::string& APP, std::string& USER,
                                std::string& GLOBAL);

// The candidates found, best first (what FindInstalledEffectFolders chooses from).
std::vector<TInstalledAppEntry> FindInstalledApps(const TEffectFolderSearch& Where);

// On its first initialisation: RegisterBaseInterfaces, then SetBaseFolderVariables. Needs
// InterfaceFactoryUnit, ProgramFoldersUnit and DontShowAgainDialogUnit before it.
extern Unit RegisterQuillborneBaseInterfacesUnit;

}  // namespace qb
