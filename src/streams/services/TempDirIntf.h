#pragma once
// The temp-folder service: the temp base folder, fresh subfolders that do not exist yet, and
// managed subfolders of the root "kv_Managed" that go with their last reference or with the
// next emptying of the managed root.
#include <cstdint>
#include <string>

#include "core/Interfaces.h"

namespace qb {

enum TDirManageType : uint8_t {
  dmtFreeByInterface = 0,  // deleted with its contents when the IManagedDir object goes
  dmtFreeOnShutDown = 1,   // left for the next emptying of the managed root
};

struct ITempDir : IInterface {
  QB_INTERFACE(ITempDir, IInterface, "{0189428A-29F6-4955-A30D-E004E3551D5B}")
  // The temp base folder, with SubDir below it when not empty (with a trailing separator),
  // created with its parents when CreateDir (a failure to create is not reported).
  virtual std::string GetTempDir(const std::string& SubDir, bool CreateDir) = 0;
  // The temp folder of SubDir followed by a random number, chosen so that it does not exist
  // yet; created when CreateDir (a failure raises).
  virtual std::string GetNotExistingTempDir(const std::string& SubDir, bool CreateDir) = 0;
};

// How the temp-folder service learns the base folder chosen in the program's settings.
struct ITempDirChoice : IInterface {
  QB_INTERFACE(ITempDirChoice, IInterface, "{07A33A20-8C83-4A8E-8B70-1B493C69F3B4}")
  // The system's temp folder as the base (UseSystemTempDir), else Folder.
  virtual void FollowChoice(bool UseSystemTempDir, const std::string& Folder) = 0;
};

struct IManagedDir : IInterface {
  QB_INTERFACE(IManagedDir, IInterface, "{DC90D93F-5647-4144-A1A2-F273EE688287}")
  // The folder, with a trailing separator.
  virtual std::string GetPath() = 0;
};

struct IManagedTempDir : IInterface {
  QB_INTERFACE(IManagedTempDir, IInterface, "{F80421BE-3845-47A0-A221-E98247DACC59}")
  virtual Ref<IManagedDir> GetManagedTempDir(TDirManageType ManageType, const std::string& SubDir,
                                             bool CreateDir) = 0;
};

}  // namespace qb
