#include "streams/services/ProgramFolders.h"

#include <atomic>
#include <mutex>

#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/StringLists.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/FileAccess.h"
#include "streams/files/FileSystemTools.h"
#include "streams/files/Filenames.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/TempDirIntf.h"

namespace qb {

namespace {

struct Folders {
  std::string Program, UserData, ProgramPresets, UserPresets, ProgramStyles, UserStyles;
};

std::mutex gLock;
Folders gFolders;
std::atomic<int32_t> gUniqueID{0};

std::string Get(std::string Folders::*field) {
  std::lock_guard lock(gLock);
  return gFolders.*field;
}

}  // namespace

std::string ProgramDir() { return Get(&Folders::Program); }
std::string UserDataDir() { return Get(&Folders::UserData); }
std::string ProgramPresetsDir() { return Get(&Folders::ProgramPresets); }
std::string UserPresetsDir() { return Get(&Folders::UserPresets); }
std::string ProgramStylesDir() { return Get(&Folders::ProgramStyles); }
std::string UserStylesDir() { return Get(&Folders::UserStyles); }

std::string GetUserAppDataDir(bool CreateDir) {
  std::string dir = GetAppDataDir();
  if (!dir.empty()) {
    Ref<IApplicationInfo> info = TryGetApplicationInfo();
    if (!info) info = Ref<IApplicationInfo>(static_cast<IApplicationInfo*>(New<TQuillborneApplicationInfo>()));
    dir += info->AppDataPath();
  } else {
    std::string program = ProgramDir();
    if (program.empty()) program = platform::ProgramFolder();
    dir = program + LoadResString(SApplicationDataFolder) + "/";
  }
  if (CreateDir) (void)platform::ForceDirectories(dir);
  return dir;
}

int32_t NewUniqueID() { return gUniqueID.fetch_add(1) + 1; }

std::string ResolveMediaFilename(const std::string& FileName, const std::string& BaseFileName) {
  if (FileName.empty()) return {};
  if (FileName.front() == '?') return FileName;
  const std::string program = ProgramDir();
  Ref<IStringList> paths(New<TInterfacedStringList>());
  const std::string documentDir = platform::ExtractFilePath(BaseFileName);
  // A document inside a package ("<package>|<folder>/<name>.kfd", a distributed screen saver)
  // keeps its media beside it in the package, where only the file-access layer sees them.
  if (documentDir.find('|') != std::string::npos && FileName.front() != '/' && FileName.front() != '\\') {
    const std::string inPackage = documentDir + platform::ToSlashes(FileName);
    Ref<IFileAccess> access = GetFileAccess();
    if (access && access->FileExists(inPackage, nullptr)) return inPackage;
  }
  // A relative name is the document's first: the same name in the program folder must not
  // stand in for the picture beside the document.
  std::string result;
  // A document folder that is gone is no base (it would raise); its name is still tried.
  const bool documentBase = !documentDir.empty() && DirExists(documentDir);
  const std::string base = documentBase ? documentDir : program;
  if (!documentDir.empty()) {
    const std::string document[] = {documentDir};
    if (FindFileInPaths(FileName, base, document, result)) return result;
    // A show moved or copied with its pictures to where its folders lie below other folders.
    if (documentBase && FindFileOfMovedTree(FileName, documentDir, result)) return result;
  }
  if (!program.empty()) paths->Add(program);
  FindFileInSearchPaths(FileName, base, paths.get(), result);
  return result;
}

Unit ProgramFoldersUnit{
    "ProgramFolders",
    [] {
      Folders f;
      f.Program = platform::ProgramFolder();
      {
        std::lock_guard lock(gLock);
        gFolders.Program = f.Program;
      }
      f.UserData = GetUserAppDataDir(false);
      f.ProgramPresets = f.Program + "Presets/";
      f.UserPresets = f.UserData + "Presets/";
      f.ProgramStyles = f.Program + "Presets/Styles/";
      f.UserStyles = f.UserData + "Presets/Styles/";
      {
        std::lock_guard lock(gLock);
        gFolders = f;
      }
      gUniqueID = 0;
      InitializeUnits({&PluginsUnit});
    },
    [] {
      if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(ITempDir::IID);
      FinalizeUnits({&PluginsUnit});
      std::lock_guard lock(gLock);
      gFolders = Folders{};
    }};

}  // namespace qb
