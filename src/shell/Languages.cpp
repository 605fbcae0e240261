#include "shell/Languages.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <vector>

#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "platform/FilePaths.h"
#include "shell/BusyWindow.h"
#include "shell/LanguagePage.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {

namespace {
namespace fs = std::filesystem;
}  // namespace

// ---- TLanguageAccess ------------------------------------------------------------------------

TLanguageAccess::TLanguageAccess(const std::string& ALangFolder, const std::string& ALangDLLFolder)
    : FLangFolder(ALangFolder.empty() ? std::string() : platform::IncludeTrailingSlash(ALangFolder)),
      FLangDLLFolder(ALangDLLFolder.empty() ? std::string() : platform::IncludeTrailingSlash(ALangDLLFolder)) {
  if (!FLangDLLFolder.empty()) {
    std::error_code ec;
    fs::create_directories(FLangDLLFolder, ec);
  }
}

int32_t TLanguageAccess::GetCurrentLocale() { return GetLocalizer().CurrentLocale(); }

std::string TLanguageAccess::GetCurrentLocaleAbbrev() { return LanguageAbbreviation(GetCurrentLocale()); }

bool TLanguageAccess::TranslatePackage(TModuleHandle) {
  // Every module of this program lives in the program file and reads its texts through the
  // translation hook: nothing to translate per module.
  return true;
}

std::string TLanguageAccess::TranslatedFilename(const std::string& Filename, bool LangFolder, bool BeforeExt) {
  const fs::path path(Filename);
  const std::string ext = path.extension().string();
  const std::string abbrev = GetCurrentLocaleAbbrev();
  const std::string suffix = BeforeExt ? "." + abbrev + ext : ext + "." + abbrev;
  if (LangFolder) return FLangFolder + path.stem().string() + suffix;
  return Filename.substr(0, Filename.size() - ext.size()) + suffix;
}

std::string TLanguageAccess::TranslatedFile(const std::string& Filename, bool LangFolder, bool BeforeExt) {
  const std::string name = TranslatedFilename(Filename, LangFolder, BeforeExt);
  std::error_code ec;
  return fs::is_regular_file(name, ec) ? name : std::string();
}

bool TLanguageAccess::IsMultiLanguage() { return GetLocalizer().KnownLanguages().size() > 1; }

bool TLanguageAccess::SwitchToLanguage(int32_t LanguageId) {
  // The language spoken already: nothing to switch, nothing to restart for.
  if (LanguageId == GetLocalizer().CurrentLocale()) return true;
  std::string failure;
  const std::string generalBefore = LoadResString(SGeneralSettingsCategory);
  StartBusyWindow(LoadResString(SLanguageSwitching));
  try {
    GetLocalizer().SwitchTo(LanguageId);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  StopBusyWindow();
  // The settings filed under the general category at start move to its name in the new
  // language, so that the options' tree does not keep the old language's root.
  if (TProgramProperties* properties = GetProgramProperties()) {
    const std::string generalNow = LoadResString(SGeneralSettingsCategory);
    for (int32_t i = 0; generalNow != generalBefore && i < properties->GetCount(); ++i)
      if (TPropertiesListItem* item = properties->GetPropertiesByIndex(i); item->Category == generalBefore)
        item->Category = generalNow;
  }
  auto& prompts = controls::GetPromptService();
  if (!failure.empty()) {
    prompts.MessageBox(nullptr, {}, LoadResString(SLanguageSwitchError) + " (" + failure + ")", mtError, {mbOK});
    return false;
  }
  prompts.MessageBox(nullptr, {}, LoadResString(SLanguageRestartHint), mtInformation, {mbOK});
  return true;
}

std::string TLanguageAccess::GetUILanguageCode() {
  const TLanguageInfo* l = FindLanguage(GetCurrentLocale());
  return l ? l->IsoCode : "DE";
}

std::string TLanguageAccess::GetLocaleInfo(int32_t LCType, const std::string& Default) {
  if (LCType != LOCALE_SISO3166CTRYNAME) return Default;
  const TLanguageInfo* l = FindLanguage(GetCurrentLocale());
  return l ? l->Country : Default;
}

// ---- Qt's translations -----------------------------------------------------------------------

namespace {
// The translators installed for Qt's own texts (owned here; the application only refers to them).
std::vector<std::unique_ptr<QTranslator>> gQtTranslators;

void RemoveQtTranslations() {
  for (const auto& translator : gQtTranslators) QCoreApplication::removeTranslator(translator.get());
  gQtTranslators.clear();
}
}  // namespace

bool InstallQtTranslations(int32_t Id) {
  if (!QCoreApplication::instance()) return false;
  RemoveQtTranslations();
  const TLanguageInfo* language = FindLanguage(Id);
  if (!language) return false;
  const QString code = QString::fromLatin1(language->IsoCode).toLower();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // "qt_<code>" gathers the catalogues of Qt's modules ("qtbase_<code>" among them); some
  // distributions ship only the module catalogues.
  for (const QString& name : {QStringLiteral("qt_") + code, QStringLiteral("qtbase_") + code}) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, folder)) continue;
    QCoreApplication::installTranslator(translator.get());
    gQtTranslators.push_back(std::move(translator));
    return true;
  }
  return false;
}

// ---- the unit ---------------------------------------------------------------------------------

namespace {

// The settings object when the program's settings list holds none (no list exists).
Owned<TLanguageProperties> gOwnLanguageProperties;
TLanguageProperties* gLanguageProperties = nullptr;

void AddToProgramProperties() {
  TProgramProperties* properties = GetProgramProperties();
  if (!properties) return;
  AddGeneralProgramSettings(TLanguageProperties::StaticClass());
  if (auto* p = properties->GetProperties<TLanguageProperties>()) {
    gLanguageProperties = p;
    gOwnLanguageProperties.Reset();
  }
}

}  // namespace

TLanguageProperties* GetLanguageProperties() { return gLanguageProperties; }

Unit LanguagesUnit{"Languages",
                   [] {
                     ClassRegistry::RegisterClass(TfraLanguagePropertiesEditor::StaticClass());
                     gOwnLanguageProperties.Reset(New<TLanguageProperties>());
                     gLanguageProperties = gOwnLanguageProperties.get();
                     AddToProgramProperties();
                     // Once the language is applied: the list again (when it came late) and the
                     // category's translated name.
                     if (Ref<IAfterInitialization> queue = GetAfterInitialization())
                       queue->AddProcedure(&AddToProgramProperties);
                   },
                   [] {
                     ClassRegistry::UnRegisterClass(TfraLanguagePropertiesEditor::StaticClass());
                     gLanguageProperties = nullptr;
                     gOwnLanguageProperties.Reset();
                     GetLocalizer().Reset();
                     if (QCoreApplication::instance()) RemoveQtTranslations();
                     gQtTranslators.clear();
                   }};

}  // namespace qb::shell
