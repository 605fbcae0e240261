#include "shell/AppStart.h"

#include <QGuiApplication>

#include "core/AfterInitialization.h"
#include "core/ParameterParser.h"
#include "controls/PromptService.h"
#include "core/Random.h"
#include "platform/FilePaths.h"
#include "platform/Registry.h"
#include "player/ui/LogoForms.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {

TAppStart::TAppStart(const TParameterParser* Parser) : FParser(Parser) {}

const TParameterParser& TAppStart::Parser() const { return FParser ? *FParser : GetCommandLineParser(); }

std::string TAppStart::ProgramFolder() { return ProgramDir(); }

std::string TAppStart::LanguageFolder() { return ProgramFolder() + "Lang/"; }

bool TAppStart::Execute() {
  if (!FApplicationInfo) FApplicationInfo = TryGetApplicationInfo();
  if (!FProgramProperties) FProgramProperties = GetProgramProperties();
  if (!LanguageInfoAssigned() && FApplicationInfo)
    if (Ref<ILanguageInfo> info = Query<ILanguageInfo>(FApplicationInfo)) SetLanguageInfo(info);
  Randomize();
  // (Window ghosting is a Windows matter: nothing to switch off here.)
  LoadProgramProperties();
  if (FMultiLanguage && InitLanguage()) ApplyLanguage();
  // Qt's own dialogs in the language the program speaks (its built-in texts are German).
  InstallQtTranslations(GetLocalizer().CurrentLocale());
  if (FShowSplash) ShowSplash();
  // External plug-ins are never loaded at start in this program.
  if (Ref<IAfterInitialization> queue = GetAfterInitialization()) queue->RunList(true);
  LoadProgramProperties();
  return true;
}

void TAppStart::LoadProgramProperties() {
  Ref<ILanguageInfo> info = GetLanguageInfo();
  const int32_t fixed = info ? info->DefaultLanguage() : 0;
  TLanguageProperties* language = GetLanguageProperties();
  if (fixed > 0 && language) language->Language = fixed;
  LoadProgramPropertiesFrom(platform::HKEY_LOCAL_MACHINE);
  LoadProgramPropertiesFrom(platform::HKEY_CURRENT_USER);
  if (fixed > 0 && language) language->Language = fixed;
}

void TAppStart::LoadProgramPropertiesFrom(uint32_t Root) {
  if (FProgramProperties)
    FProgramProperties->LoadFromRegistry(ProgramPropertiesKey, PropertiesFormat(), PropertiesFormatVersion(), Root);
}

void TAppStart::SaveLanguageProperties() {
  if (TLanguageProperties* language = GetLanguageProperties())
    language->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, PropertiesFormat(),
                             PropertiesFormatVersion());
}

bool TAppStart::InitLanguage() {
  bool success = true;
  Ref<ILanguageInfo> info = GetLanguageInfo();
  // The translated-modules path is relative to the user's application-data folder (it starts
  // with the program's own part, "Kelvaron/Quillborne4/"); without that folder it lies in the
  // program's data folder.
  std::string moduleFolder = GetUserAppDataDir(false);
  if (info) {
    const std::string appData = GetAppDataDir();
    moduleFolder =
        appData.empty() ? moduleFolder + "LangDLL/" : platform::IncludeTrailingSlash(appData) + info->LangDLLPath();
  }
  TLocalizer& localizer = GetLocalizer();
  try {
    Ref<TLanguageAccess> access(New<TLanguageAccess>(LanguageFolder(), moduleFolder));
    SetLanguageAccess(Ref<ILanguageAccess>(static_cast<ILanguageAccess*>(access.get())));
    localizer.SetDLLDir(access->GetLangDLLDir());
  } catch (...) {
    success = false;
  }
  // No program module is ever translated into a copy here, so there are no stale copies to
  // look for: only the language files are read.
  try {
    localizer.Init(LanguageFolder());
  } catch (...) {
    success = false;
  }
  TLanguageProperties* language = GetLanguageProperties();
  if (!language || (info && !info->AllowMultilanguage())) return success;
  const TLanguageSwitch choice = LanguageSwitchOf(Parser(), LanguageSwitchLetter());
  if (choice.Kind == TLanguageSwitchKind::Language) {
    const int32_t id = LanguageIdOf(choice.Value);
    if (id != 0 && id != language->Language) {
      language->Language = id;
      SaveLanguageProperties();
    }
    return success;
  }
  const bool more = !info || info->MoreLanguagesAvailable();
  if (success && FAllowShowLanguageBoxAtStartup && language->ShowLanguageBoxAtStartup && more) {
    int32_t newLanguage = language->Language;
    bool showAtStart = choice.Kind == TLanguageSwitchKind::Dialog ? true : language->ShowLanguageBoxAtStartup;
    if (TfrmStartLanguageSelection::Execute(language->Language, info ? info->GetLanguageDownloadURL() : "",
                                            newLanguage, showAtStart, FAllowSkinning, TAvailableLanguages{lInstalled}))
      language->Language = newLanguage;
    language->ShowLanguageBoxAtStartup = showAtStart;
    SaveLanguageProperties();
  }
  return success;
}

void TAppStart::ApplyLanguage() {
  TLanguageProperties* language = GetLanguageProperties();
  if (!language) return;
  TLocalizer& localizer = GetLocalizer();
  if (language->Language == localizer.CurrentLocale()) return;
  try {
    localizer.SwitchTo(language->Language);
  } catch (...) {
    // The program then runs in its built-in texts.
  }
}

void TAppStart::ShowSplash() {
  // The logo stays on top for its time, but never over a dialog: the first question or file
  // dialog closes it.
  TLogoForm::ShowLogo(false, 5000, true, nullptr, nullptr, nullptr)->CloseWhenADialogShows();
}

std::string AppStartTitle(IApplicationInfo* Info) {
  return Info ? Info->ApplicationCompany() + " " + Info->ApplicationTitle() : std::string();
}

void RunAppStart(TAppStart& AppStart, const TAppStartFlags& Flags) {
  AppStart.FLoadPlugins = Flags.LoadPlugins;
  AppStart.FMultiLanguage = Flags.MultiLanguage;
  AppStart.FAllowCommandLineParams = Flags.AllowCommandLineParams;
  AppStart.FShowSplash = Flags.ShowSplash;
  AppStart.FAllowShowLanguageBoxAtStartup = Flags.AllowShowLanguageBoxAtStartup;
  AppStart.FAllowSkinning = Flags.AllowSkinning;
  AppStart.Execute();
  if (AppStart.FApplicationInfo) controls::SetApplicationTitle(AppStartTitle(AppStart.FApplicationInfo.get()));
}

void RunAppStart(const TAppStartFlags& Flags, const TParameterParser* Parser) {
  Ref<IAppStart> start(static_cast<IAppStart*>(New<TAppStart>(Parser)));
  RunAppStart(*start->GetObject(), Flags);
}

}  // namespace qb::shell
