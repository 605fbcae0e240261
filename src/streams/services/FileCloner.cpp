/*
 * Collects file names in a list and copies them below a destination folder. The constructor
 * chooses the destination and lists the program file; Add lets a name in after a check on disk,
 * and AddBasicFiles rebuilds the list from the program file, the language files and the clone
 * files. Execute works out each target at copy time, so SetDestination counts up to that call. The
 * language file provider is shared by the whole process and guarded by a mutex.
 */
#include "streams/services/FileCloner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

namespace {

std::mutex gLanguageFilesLock;
TLanguageFileList gLanguageFiles;

std::vector<std::string> LanguageFiles() {
  TLanguageFileList list;
  {
    // The provider is copied under the lock and called after it is given up: a provider that
    // itself calls SetLanguageFileList would otherwise block on this mutex.
    std::lock_guard lock(gLanguageFilesLock);
    list = gLanguageFiles;
  }
  // Calling an empty std::function throws, so the time before a provider is set has to be caught
  // here.
  return list ? list() : std::vector<std::string>();
}

bool IsFile(const std::string& name) {
  struct stat st{};
  // stat follows links, so a link to a folder is refused like the folder itself.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool StartsWithIgnoringCase(const std::string& s, const std::string& prefix) {
  // An empty prefix matches nothing. Execute relies on this when the program name has no folder
  // part: each file then goes by its bare name.
  if (prefix.empty() || s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    // Folds ASCII letters alone; other bytes, such as those of UTF-8 umlauts, must be equal.
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// Copies over an existing target through a file beside it, so that a failed copy leaves the
// earlier target as it was. The source's permissions come along (the program stays executable).
bool CopyOver(const std::string& source, const std::string& target) {
  namespace fs = std::filesystem;
  try {
    return platform::ReplaceFileAtomically(target, [&](const std::string& Written) {
      // With the error code a failed copy comes back as false instead of a file system exception.
      std::error_code ec;
      return fs::copy_file(source, Written, fs::copy_options::overwrite_existing, ec) && !ec;
    });
  } catch (const Exception&) {
    return false;  // no file could be made beside the target
  }
}

}  // namespace

void SetLanguageFileList(TLanguageFileList List) {
  std::lock_guard lock(gLanguageFilesLock);
  gLanguageFiles = std::move(List);
}

TFileCloner::TFileCloner() : FSourceFiles(New<TInterfacedStringList>()) {
  std::string temp, name;
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo()) {
    temp = info->TmpDataPath();
    name = info->ApplicationInternalName();
  } else {
    temp = GetWinTempDir();
    name = TQuillborneApplicationInfo::_ApplicationInternalName();
  }
  // With "/tmp" and the name "abc" the destination becomes "/tmp/kv_Updater/abc/".
  if (!temp.empty() && temp.back() != '/') temp += '/';
  SetDestination(temp + "kv_Updater/" + name);
  FModuleFileName = GetProgramFileName();
  Add(FModuleFileName);
}

void TFileCloner::SetDestination(const std::string& Value) {
  FDestination = Value;
  if (FDestination.empty() || FDestination.back() != '/') FDestination += '/';
}

bool TFileCloner::Add(const std::string& FileName) {
  if (!IsFile(FileName)) return false;
  FSourceFiles->Add(FileName);
  return true;
}

void TFileCloner::Clear() { FSourceFiles->Clear(); }

void TFileCloner::AddBasicFiles() {
  // Names added earlier are dropped, so further files have to be added after this call.
  Clear();
  Add(FModuleFileName);
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  if (Query<ILanguageInfo>(info))
    for (const std::string& file : LanguageFiles()) Add(file);
  if (Ref<IApplicationCloneFiles> clone = Query<IApplicationCloneFiles>(info))
    for (const std::string& file : clone->CloneFiles()) Add(file);
}

bool TFileCloner::Execute() {
  const int32_t count = FSourceFiles->GetCount();
  if (count == 0) return true;
  const auto slash = FModuleFileName.rfind('/');
  // The slash stays in the prefix: "/opt/app/prog" gives "/opt/app/", which does not match
  // "/opt/application/x".
  const std::string programDir = slash == std::string::npos ? std::string() : FModuleFileName.substr(0, slash + 1);
  for (int32_t i = 0; i < count; ++i) {
    const std::string source = FSourceFiles->Get(i);
    // Only a program folder at the start of the name is replaced: the same text further inside
    // a name from elsewhere must not move that file out of the destination.
    std::string target;
    if (StartsWithIgnoringCase(source, programDir)) {
      // With the program folder "/opt/app/", "/opt/app/lang/a.txt" lands in "lang/a.txt" below the
      // destination, while "/usr/share/b.txt" takes the other branch and becomes "b.txt".
      target = FDestination + source.substr(programDir.size());
    } else {
      const auto p = source.rfind('/');
      target = FDestination + (p == std::string::npos ? source : source.substr(p + 1));
    }
    // FDestination ends with "/", so rfind finds one in every target.
    const std::string folder = target.substr(0, target.rfind('/') + 1);
    if (!platform::ForceDirectories(folder)) return false;
    // Files copied before a failure stay in the destination.
    if (!CopyOver(source, target)) return false;
  }
  return true;
}

Ref<IFileCloner> TFileClonerCreator::CreateFileCloner() {
  return Ref<IFileCloner>(static_cast<IFileCloner*>(New<TFileCloner>()));
}

Unit FileClonerUnit{
    "FileCloner",
    [] {
      // The cloner is built here, so its constructor reads the application information at this
      // moment, not at first use.
      RegisterSingletonByTypeInfo<IFileCloner>(static_cast<IFileCloner*>(New<TFileCloner>()), HInstance());
      RegisterSingletonByTypeInfo<IFileClonerCreator>(static_cast<IFileClonerCreator*>(New<TFileClonerCreator>()),
                                                      HInstance());
    },
    [] {
      if (!InterfaceFactoryAssigned()) return;
      GetInterfaceFactory()->UnregisterInterface(IFileCloner::IID);
      GetInterfaceFactory()->UnregisterInterface(IFileClonerCreator::IID);
    }};

}  // namespace qb
