#pragma once
// Folder variables: identifiers such as "HomeDir", "DataDir" or "PresetsDir" mapped to
// folders, globally or for one module. A module asks with its own handle and gets its own
// entry when there is one, else the global one. Identifiers are compared without regard to
// case; every stored folder ends with a separator. The service only stores and looks up.
#include <mutex>
#include <string>

#include "core/CountedObjects.h"
#include "core/StringLists.h"
#include "core/Units.h"

namespace qb {

struct IDirManager : IInterface {
  QB_INTERFACE(IDirManager, IInterface, "{2868376B-C9B3-4323-8AB5-F8143BC5F898}")
  // The folder of the identifier for the module Handle (its own entry, else the global one);
  // empty when there is none.
  virtual std::string GetDir(const std::string& Identifier, TModuleHandle Handle) = 0;
  // Sets the module's own entry (Handle 0: the global one); an empty Dir removes that entry.
  virtual void SetDir(const std::string& Identifier, const std::string& Dir, TModuleHandle Handle) = 0;
};

class TDirManager : public Implements<TInterfacedObject, IDirManager> {
  QB_CLASS(TDirManager, TInterfacedObject)
 public:
  TDirManager() = default;

  std::string GetDir(const std::string& Identifier, TModuleHandle Handle) override;
  void SetDir(const std::string& Identifier, const std::string& Dir, TModuleHandle Handle) override;

 private:
  // Identifier upper case already. The entry of exactly Handle; else, unless ExactOnly, the
  // last global entry; -1 when neither exists.
  int32_t IndexOfIdentifier(const std::string& Identifier, TModuleHandle Handle, bool ExactOnly) const;

  // Guards both lists: the folders are read from any thread.
  mutable std::mutex FLock;
  TStringList FIdentifiers;  // upper case, the owner handle as each line's object (0: global)
  TStringList FDirs;         // index-parallel to FIdentifiers
};

// The IDirManager service of the interface factory.
Ref<IDirManager> GetDirManager();

// Registers one TDirManager as the singleton of IDirManager and one TFolderManager as the
// singleton of IFolderManager.
extern Unit DirManagerUnit;

}  // namespace qb
