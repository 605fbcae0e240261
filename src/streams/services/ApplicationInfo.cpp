/*
 * Builds the program's identity strings, folders and links from a few static values, and keeps the
 * process-wide references to the application information, language information and update service.
 * The unit at the end creates the information object at start and registers it through
 * RegisterApplicationInfo, which leads to both the global and the interface factory.
 * GetApplicationInfo and its variants ask the factory, while GetGlobalApplicationInfo reads the
 * global. One mutex guards all three references.
 */
#include "streams/services/ApplicationInfo.h"

#include <mutex>

#include "core/InterfaceFactory.h"
#include "platform/SystemFolders.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/TempDirIntf.h"

namespace qb {

namespace {

struct Globals {
  std::mutex Lock;
  Ref<IApplicationInfo> ApplicationInfo;
  Ref<ILanguageInfo> LanguageInfo;
  Ref<IInterface> UpdateService;
};

// The function-local static is built on first use, so the globals are ready even for code that
// runs during static initialisation.
Globals& G() {
  static Globals g;
  return g;
}

}  // namespace

std::string TQuillborneApplicationInfo::_RegPath() {
  return "\\Software\\" + _ApplicationCompany() + "\\" + _ApplicationInternalName() + "\\" + _MainMajorVersion() +
         ".x\\";
}

std::string TQuillborneApplicationInfo::ApplicationCopyright() { return "Copyright (c) 2026 Kelvaron"; }

std::string TQuillborneApplicationInfo::HomePageURLWithoutHttp() { return LoadResString(SHomePageURLWithoutHttp); }

std::string TQuillborneApplicationInfo::HomePageURL() { return "http://" + HomePageURLWithoutHttp(); }

std::string TQuillborneApplicationInfo::AppDataPath() {
  return _ApplicationCompany() + "/" + _ApplicationInternalName() + _MainMajorVersion() + "/";
}

std::string TQuillborneApplicationInfo::TmpDataPath() {
  // Without a registered temp-folder service the system's temp folder is the answer, so this works
  // early in start-up too.
  if (Ref<ITempDir> temp = TryCreateInterfaceOf<ITempDir>()) return temp->GetTempDir("", false);
  return GetWinTempDir();
}

std::string TQuillborneApplicationInfo::HelpFile() { return LoadResString(SHelpFileName); }

std::string TQuillborneApplicationInfo::PluginDir() {
  return GetCommonFilesDir() + _ApplicationCompany() + "/Plugins/" + _ApplicationInternalName() +
         _MainMajorVersion() + "x/";
}

std::string TQuillborneApplicationInfo::GetLanguageChangeInfo() {
  return ResFmt(SLanguageChangeInfo, ApplicationTitle());
}

std::string TQuillborneApplicationInfo::CommunityURL() {
  constexpr uint16_t kGerman = 7;
  // The low ten bits of a Windows language identifier are the primary language, so every regional
  // form matches: 0x0407 (Germany) and 0x0C07 (Austria) both give 7.
  if ((GetUserUILanguage() & 0x3FF) == kGerman) return "http://forum.kelvaron.example/de/";
  return "http://forum.kelvaron.example/en/";
}

// The Windows program carried its SQLite library beside it; here SQLite is a system library, so
// nothing goes with the program file.
TCloneFiles TQuillborneApplicationInfo::CloneFiles() { return {}; }

std::string TQuillborneApplicationInfo::LangDir() { return GetApplicationDir(HInstance()) + "Lang/"; }

std::string TQuillborneApplicationInfo::LangDLLDir() {
  return GetAppDataDir() + _ApplicationCompany() + "/" + _ApplicationInternalName() + _MainMajorVersion() + "/";
}

Ref<IApplicationInfo> GetApplicationInfo() { return CreateInterfaceOf<IApplicationInfo>(); }

Ref<IApplicationInfo> GetApplicationInfoIfAvailable() {
  if (!InterfaceFactoryAssigned()) return nullptr;
  return TryCreateInterfaceOf<IApplicationInfo>();
}

Ref<IApplicationInfo> TryGetApplicationInfo() { return TryCreateInterfaceOf<IApplicationInfo>(); }

void SetGlobalApplicationInfo(Ref<IApplicationInfo> Info) {
  {
    // The lock covers the assignment only. It is not recursive, so calling the factory while
    // holding it would deadlock if that call came back to these accessors.
    std::lock_guard lock(G().Lock);
    G().ApplicationInfo = Info;
  }
  if (Info && InterfaceFactoryAssigned())
    GetInterfaceFactory()->RegisterSingleton(IApplicationInfo::IID, Info.get(), HInstance());
}

Ref<IApplicationInfo> GetGlobalApplicationInfo() {
  std::lock_guard lock(G().Lock);
  // The reference is copied before the lock is released, so a replacement on another thread cannot
  // free the object under the caller.
  return G().ApplicationInfo;
}

void RegisterApplicationInfo(IInterface* Obj, const Guid& IID) {
  if (!Obj) return;
  // Keeps the object alive through both registrations, even when the caller passes a pointer
  // without holding a reference.
  Ref<IInterface> hold(Obj);
  // IApplicationInfo itself is left to SetGlobalApplicationInfo, which registers it; doing it here
  // as well would register it twice.
  if (IID != IApplicationInfo::IID) GetInterfaceFactory()->RegisterSingleton(IID, Obj, HInstance());
  SetGlobalApplicationInfo(Query<IApplicationInfo>(Obj));
}

void SetLanguageInfo(Ref<ILanguageInfo> Info) {
  std::lock_guard lock(G().Lock);
  G().LanguageInfo = std::move(Info);
}

Ref<ILanguageInfo> GetLanguageInfo() {
  std::lock_guard lock(G().Lock);
  return G().LanguageInfo;
}

bool LanguageInfoAssigned() { return static_cast<bool>(GetLanguageInfo()); }

std::string GetApplicationDir(TModuleHandle /*Module*/) { return platform::ProgramFolder(); }

void SetUpdateService(Ref<IInterface> Service) {
  std::lock_guard lock(G().Lock);
  G().UpdateService = std::move(Service);
}

Ref<IInterface> GetUpdateService() {
  std::lock_guard lock(G().Lock);
  return G().UpdateService;
}

Ref<IInterface> GetSlideShowDialogService() { return nullptr; }

Unit ApplicationInfoUnit{
    "ApplicationInfo",
    [] {
      Ref<IApplicationInfo> info(static_cast<IApplicationInfo*>(New<TQuillborneApplicationInfo>()));
      RegisterApplicationInfo(info.get(), IApplicationInfo::IID);
    },
    [] {
      Ref<IApplicationInfo> info;
      {
        std::lock_guard lock(G().Lock);
        // Moved out so that the factory is called without the lock, while info keeps the object
        // alive until it is unregistered.
        info = std::move(G().ApplicationInfo);
        G().LanguageInfo = nullptr;
        G().UpdateService = nullptr;
      }
      // The factory may already be gone at this point of the shutdown, hence the test.
      if (info && InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IApplicationInfo::IID);
    }};

}  // namespace qb
