#pragma once
// The application's identity and places: company, title, versions, the registry root, the
// folders of language files, plug-ins and per-user data, the help file, the logo and the web
// links. TQuillborneApplicationInfo answers all of it; it is registered once as the singleton of
// IApplicationInfo and also answers ILanguageInfo, IApplicationWebLinks and
// IApplicationCloneFiles.
//
// Folder answers are local folders ending with "/"; registry paths keep their backslashes.
#include <cstdint>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/PluginInterfaceFactory.h"
#include "core/Units.h"

namespace qb {

// The help is a contents page of HTML below the program's folder; its pages lie in the folder
// of the same name beside it (the Windows help format has no counterpart here). Each language
// names its own.
QB_RESOURCESTRING(SHelpFileName, "Help/Quillborne_de.html")
QB_RESOURCESTRING(SHomePageURLWithoutHttp, "www.kelvaron.example")
QB_RESOURCESTRING(SLanguageChangeInfo,
                  "Bitte wählen Sie die Sprache aus, in der Sie das Programm benutzen möchten.")

// Files that go with the program file when the program copies itself.
using TCloneFiles = std::vector<std::string>;

struct IApplicationInfo : IInterface {
  QB_INTERFACE(IApplicationInfo, IInterface, "{D7E87652-F30D-4826-895D-1FF884551839}")
  virtual std::string ApplicationCompany() = 0;
  virtual std::string ApplicationTitle() = 0;
  virtual std::string ApplicationCopyright() = 0;
  virtual std::string HomePageURL() = 0;
  virtual std::string HomePageURLWithoutHttp() = 0;
  virtual std::string MainMajorVersion() = 0;
  virtual std::string MajorVersion() = 0;
  virtual std::string MinorVersion() = 0;
  virtual std::string Version() = 0;
  virtual std::string RegPath() = 0;
  virtual std::string AppDataPath() = 0;
  virtual std::string TmpDataPath() = 0;
  virtual std::string HelpFile() = 0;
  virtual std::string LogoFilename() = 0;
  virtual std::string ApplicationInternalName() = 0;
  virtual std::string EMail() = 0;
  virtual std::string PluginDir() = 0;
  // The 16-bit product identifier the update service knows the program by.
  virtual uint16_t ProductID() = 0;
};

struct ILanguageInfo : IInterface {
  QB_INTERFACE(ILanguageInfo, IInterface, "{DC6A5D48-6D8E-4C5B-A8D5-E2A6C851A7F6}")
  virtual int32_t DefaultLanguage() = 0;
  virtual bool AllowMultilanguage() = 0;
  virtual std::string GetLanguageChangeInfo() = 0;
  virtual std::string GetLanguageDownloadURL() = 0;
  virtual std::string LangDLLPath() = 0;
  virtual bool MoreLanguagesAvailable() = 0;
};

struct IApplicationWebLinks : IInterface {
  QB_INTERFACE(IApplicationWebLinks, IInterface, "{441DE927-130E-40FC-B605-EA68E243E1DF}")
  virtual std::string CommunityURL() = 0;
  virtual std::string FeedbackURL() = 0;
  virtual std::string StarterPageURL() = 0;
};

struct IApplicationCloneFiles : IInterface {
  QB_INTERFACE(IApplicationCloneFiles, IInterface, "{2EACAA03-E65B-462F-ACB4-A0DB321160FE}")
  virtual TCloneFiles CloneFiles() = 0;
};

class TQuillborneApplicationInfo
    : public Implements<TInterfacedObject, IApplicationInfo, ILanguageInfo, IApplicationWebLinks,
                        IApplicationCloneFiles> {
  QB_CLASS(TQuillborneApplicationInfo, TInterfacedObject)
 public:
  TQuillborneApplicationInfo() = default;

  // The same values without an instance.
  static std::string _ApplicationCompany() { return "Kelvaron"; }
  static std::string _ApplicationInternalName() { return "Quillborne"; }
  static std::string _MainMajorVersion() { return "4"; }
  // "\Software\Kelvaron\Quillborne\4.x\"
  static std::string _RegPath();

  // IApplicationInfo
  virtual std::string ApplicationCompany() override { return _ApplicationCompany(); }
  virtual std::string ApplicationTitle() override { return "Quillborne"; }
  virtual std::string ApplicationCopyright() override;
  virtual std::string HomePageURL() override;
  virtual std::string HomePageURLWithoutHttp() override;
  virtual std::string MainMajorVersion() override { return _MainMajorVersion(); }
  virtual std::string MajorVersion() override { return MainMajorVersion() + ".8"; }
  virtual std::string MinorVersion() override { return ".01"; }
  virtual std::string Version() override { return MajorVersion() + MinorVersion(); }
  virtual std::string RegPath() override { return _RegPath(); }
  // "Kelvaron/Quillborne4/", relative to the user's application-data folder.
  virtual std::string AppDataPath() override;
  // The temp base folder of the temp-folder service (not created).
  std::string TmpDataPath() override;
  virtual std::string HelpFile() override;
  std::string LogoFilename() override { return "Quillborne.jpg"; }
  std::string ApplicationInternalName() override { return _ApplicationInternalName(); }
  std::string EMail() override { return "info@kelvaron.example"; }
  // Common files folder + "Kelvaron/Plugins/Quillborne4x/".
  std::string PluginDir() override;
  uint16_t ProductID() override { return 603; }

  // ILanguageInfo
  virtual int32_t DefaultLanguage() override { return 0; }
  virtual bool AllowMultilanguage() override { return true; }
  std::string GetLanguageChangeInfo() override;
  std::string GetLanguageDownloadURL() override { return {}; }
  // AppDataPath + "LangDLL/"
  std::string LangDLLPath() override { return AppDataPath() + "LangDLL/"; }
  virtual bool MoreLanguagesAvailable() override { return true; }

  // IApplicationWebLinks: the forum page in German for a German user interface, else English.
  std::string CommunityURL() override;
  std::string FeedbackURL() override { return {}; }
  std::string StarterPageURL() override { return {}; }

  // IApplicationCloneFiles
  TCloneFiles CloneFiles() override;

  // Program folder + "Lang/".
  std::string LangDir();
  // The user's application-data folder + "Kelvaron/Quillborne4/".
  std::string LangDLLDir();
  // RegPath + "LangDLL\".
  std::string LangDLLInfoRegPath() { return RegPath() + "LangDLL\\"; }
};

// An identity GUID and the creator that makes objects of that identity again.
class TInterfaceIdent : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
  QB_CLASS(TInterfaceIdent, TInterfacedObject)
 public:
  TInterfaceIdent(const Guid& AIdent, ICreator* ACreator) : Ident(AIdent), Creator(ACreator) {}
  Guid InterfaceIdent() override { return Ident; }
  // Asks the stored creator; nil without one.
  Ref<IInterface> CreateInterface() override { return Creator ? Creator->CreateInterface() : nullptr; }

  Guid Ident;
  Ref<ICreator> Creator;
};

// Through the interface factory; raises when nothing is registered.
Ref<IApplicationInfo> GetApplicationInfo();
// Nil while the interface factory does not exist or nothing is registered.
Ref<IApplicationInfo> GetApplicationInfoIfAvailable();
Ref<IApplicationInfo> TryGetApplicationInfo();
// Keeps the object in the global and registers it as the singleton of IApplicationInfo for
// the program module.
void SetGlobalApplicationInfo(Ref<IApplicationInfo> Info);
Ref<IApplicationInfo> GetGlobalApplicationInfo();
// Registers the object as the singleton of the interface IID, then keeps it as the global
// application information (when it answers IApplicationInfo).
void RegisterApplicationInfo(IInterface* Obj, const Guid& IID);
void SetLanguageInfo(Ref<ILanguageInfo> Info);
Ref<ILanguageInfo> GetLanguageInfo();
bool LanguageInfoAssigned();
// The folder of a module's file, with a trailing "/" (every module of this program lives in
// the program file).
std::string GetApplicationDir(TModuleHandle Module);
void SetUpdateService(Ref<IInterface> Service);
Ref<IInterface> GetUpdateService();
// No slideshow dialog service exists in this program: always nil.
Ref<IInterface> GetSlideShowDialogService();

// Makes the one TQuillborneApplicationInfo and registers it; finalisation clears the globals.
extern Unit ApplicationInfoUnit;

}  // namespace qb
