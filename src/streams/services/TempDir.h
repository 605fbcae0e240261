#pragma once
// Temp folders. TTempProperties is the settings class of the temp base folder (the system's
// temp folder, which here is the user's own temp base, or a folder chosen in the options) and
// answers ITempDir and IManagedTempDir for it; TTempDir is the same class as the program-wide
// ITempDir service.
//
// Program instances that share a temp base coordinate through a named mutex whose name comes
// from the base folder: every object holds it while it lives, and an object that finds nobody
// else holding it empties the managed root "kv_Managed" (left-overs of earlier runs, or of
// folders freed on shut-down). A killed instance holds nothing any more.
//
// The service follows the settings object in the program properties: when that object is
// loaded and when "ProgPropertiesModified" is announced on the program-wide broker, the service
// takes over its choice of base folder (moving its lock).
#include <cstdint>
#include <memory>
#include <string>

#include "core/Units.h"
#include "platform/NamedMutex.h"
#include "streams/services/TempDirIntf.h"
#include "streams/settings/Properties.h"

namespace qb {

QB_RESOURCESTRING(STempDirNotCreated, "Das temporäre Verzeichnis '%s' konnte nicht erstellt werden.")

class TTempProperties : public Implements<TProperties, IManagedTempDir, ITempDir> {
  QB_CLASS(TTempProperties, TProperties)
 public:
  // The system temp folder; empties the managed root when no other holder exists, then holds
  // the lock of the base folder.
  TTempProperties();
  // Gives up the lock, then empties the managed root when this was its last holder.
  ~TTempProperties() override;

  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // Assigns the fields directly (the lock stays where it is).
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  virtual std::string ManagedRootName() { return "kv_Managed"; }

  // ITempDir. Without a usable base folder both answer empty (GetNotExistingTempDir with
  // CreateDir raises EInOutError then): nothing is ever made relative to the current folder.
  std::string GetTempDir(const std::string& SubDir, bool CreateDir) override;
  std::string GetNotExistingTempDir(const std::string& SubDir, bool CreateDir) override;
  // IManagedTempDir
  Ref<IManagedDir> GetManagedTempDir(TDirManageType ManageType, const std::string& SubDir, bool CreateDir) override;

  bool UseWinTempDir() const noexcept { return FUseWinTempDir; }
  void SetUseWinTempDir(bool Value);
  const std::string& TempDir() const noexcept { return FTempDir; }
  void SetTempDir(const std::string& Value);

  // The mutex name of the current base folder: a fixed prefix and the base folder's ASCII
  // letters and digits, at most 260 characters.
  std::string FolderLockName();
  // Whether this object holds the lock of its base folder.
  bool HoldsFolderLock() const noexcept { return FMutex && FMutex->Valid(); }

 private:
  void AcquireFolderLock();
  void ReleaseFolderLock();
  void EmptyManagedRootIfUnused();

  bool FUseWinTempDir = true;
  std::string FTempDir;
  std::unique_ptr<platform::TNamedMutex> FMutex;
};

// The ITempDir service: lives in interface mode (freed by its last reference).
class TTempDir : public Implements<TTempProperties, ITempDirChoice> {
  QB_CLASS(TTempDir, TTempProperties)
 public:
  void AfterConstruction() override;
  // ITempDirChoice: takes over the base folder chosen in the settings.
  void FollowChoice(bool UseSystemTempDir, const std::string& Folder) override;
};

class TManagedDir : public Implements<TInterfacedObject, IManagedDir> {
  QB_CLASS(TManagedDir, TInterfacedObject)
 public:
  TManagedDir(std::string APath, IManagedTempDir* AOwner, TDirManageType AManageType);
  // A dmtFreeByInterface folder goes with everything in it.
  ~TManagedDir() override;
  std::string GetPath() override { return FPath; }

 private:
  std::string FPath;
  Ref<IManagedTempDir> FOwner;  // outlives its managed folders
  TDirManageType FManageType;
};

// A fresh folder below the managed root of the temp-folder service for a work that removes it
// itself ("kv_Managed/<Prefix><number>/", created, with a trailing separator): left behind by a
// program killed midway, it goes with the next emptying of the managed root. Without a managed
// root (a service of another kind) a fresh temp folder of the prefix; empty without a service.
// A folder that cannot be created raises, as GetNotExistingTempDir does.
std::string CreateManagedWorkFolder(const std::string& Prefix);

// A work's note of the files it writes outside the temp folder, beside targets in the user's
// folders (a saver, an archive; CreateFileBeside names such files with the process's id): a
// file beside the managed folder Folder ("<Folder>.beside", Folder without its trailing
// separator), outside the folder, whose whole contents may be packed. When the program is killed
// midway, the next emptying of the managed root removes, for every noted target, the files that
// ended processes left beside it (RemoveFilesOfEndedSavesBeside) before the folder and its note
// go. Noted before such a file is made; false when the note cannot be written (the next save of
// the same target still removes them).
bool NoteTargetOfManagedFolder(const std::string& Folder, const std::string& Target);
// Removes the note of Folder (the work ended and cleaned up after itself).
void RemoveNoteOfManagedFolder(const std::string& Folder);

// The temp-folder settings object of the program properties (nil outside TempDirUnit).
TTempProperties* GetTempProperties();

// Registers a TTempDir as the ITempDir service; adds a TTempProperties to the program
// properties ("Grundeinstellungen") from the after-initialization queue and lets the service
// follow it.
extern Unit TempDirUnit;

}  // namespace qb
