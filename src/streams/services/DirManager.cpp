/*
 * Keeps folder paths in two parallel string lists, keyed by upper-cased identifier and owner
 * handle, with one lock over both. Reading and writing fold the identifier first and then search
 * under the lock: reading falls back to a global entry, writing accepts only the exact owner. The
 * unit block registers this service and the folder manager with the interface factory and
 * unregisters both at the end.
 */
#include "streams/services/DirManager.h"

#include "core/InterfaceFactory.h"
#include "streams/services/FolderManager.h"

namespace qb {

namespace {

// Folds a to z only; other bytes pass unchanged, so accented letters still differ by case.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

TModuleHandle HandleAt(const TStringList& list, int32_t index) {
  return reinterpret_cast<TModuleHandle>(list.GetObject(index));
}

}  // namespace

int32_t TDirManager::IndexOfIdentifier(const std::string& Identifier, TModuleHandle Handle, bool ExactOnly) const {
  const int32_t first = FIdentifiers.IndexOf(Identifier);
  if (first < 0) return -1;
  int32_t fallback = -1;
  for (int32_t i = first; i < FIdentifiers.Count(); ++i) {
    if (FIdentifiers.Get(i) != Identifier) continue;
    const TModuleHandle h = HandleAt(FIdentifiers, i);
    if (h == Handle) return i;
    // Only noted, because the module's own entry may stand further down the list.
    if (h == 0) fallback = i;
  }
  return ExactOnly ? -1 : fallback;
}

std::string TDirManager::GetDir(const std::string& Identifier, TModuleHandle Handle) {
  std::lock_guard lock(FLock);
  const int32_t i = IndexOfIdentifier(UpperAscii(Identifier), Handle, false);
  return i < 0 ? std::string() : FDirs.Get(i);
}

void TDirManager::SetDir(const std::string& Identifier, const std::string& Dir, TModuleHandle Handle) {
  const std::string id = UpperAscii(Identifier);
  std::lock_guard lock(FLock);
  const int32_t i = IndexOfIdentifier(id, Handle, true);
  if (Dir.empty()) {
    if (i >= 0) {
      // Both lists lose the same index, or later folders would slide under the wrong identifier.
      FDirs.Delete(i);
      FIdentifiers.Delete(i);
    }
    return;
  }
  // "C:/Data" is stored as "C:/Data/"; a path already ending in either separator stays as given.
  const std::string dir = (Dir.back() == '/' || Dir.back() == '\\') ? Dir : Dir + "/";
  if (i >= 0) {
    FDirs.Put(i, dir);
  } else {
    FDirs.Add(dir);
    FIdentifiers.AddObject(id, reinterpret_cast<void*>(Handle));
  }
}

Ref<IDirManager> GetDirManager() { return CreateInterfaceOf<IDirManager>(); }

Unit DirManagerUnit{
    "DirManager",
    [] {
      RegisterSingletonByTypeInfo<IDirManager>(static_cast<IDirManager*>(New<TDirManager>()), HInstance());
      RegisterSingletonByTypeInfo<IFolderManager>(static_cast<IFolderManager*>(New<TFolderManager>()), HInstance());
    },
    [] {
      if (!InterfaceFactoryAssigned()) return;
      GetInterfaceFactory()->UnregisterInterface(IDirManager::IID);
      GetInterfaceFactory()->UnregisterInterface(IFolderManager::IID);
    }};

}  // namespace qb
