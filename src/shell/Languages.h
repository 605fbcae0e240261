#pragma once
// The language access of the program and its language settings in the program's settings. The
// language table, the language files, the localizer and the stored choice live below
// (streams/language/Languages.h), where the screen-saver player reaches them too.
//
// TLanguageAccess is the program's ILanguageAccess over the localizer and also answers the
// language code and the locale's country for the layers below.
#include <cstdint>
#include <string>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "document/SlideShowProperties.h"
#include "effects/ToolboxPresetLoading.h"
#include "streams/language/Languages.h"
#include "streams/services/LanguageAccessIntf.h"

namespace qb::shell {

QB_RESOURCESTRING(SLanguageSwitching, "Sprachwechsel")
QB_RESOURCESTRING(SLanguageRestartHint,
                  "Um den Vorgang vollständig abzuschließen, starten Sie bitte die Anwendung neu.")
QB_RESOURCESTRING(SLanguageSwitchError, "Fehler beim Wechseln der Sprache")
QB_RESOURCESTRING(SLanguagePropertiesCaption, "Sprache / Language")

class TLanguageAccess : public Implements<TInterfacedObject, ILanguageAccess, IUILanguageCode, ILanguageLocale> {
  QB_CLASS(TLanguageAccess, TInterfacedObject)
 public:
  // Both folders with a trailing "/"; the translated-modules folder is made (with its parents)
  // when it is not empty.
  TLanguageAccess(const std::string& ALangFolder, const std::string& ALangDLLFolder);

  // ILanguageAccess
  int32_t GetCurrentLocale() override;
  std::string GetCurrentLocaleAbbrev() override;
  bool TranslatePackage(TModuleHandle Module) override;
  std::string TranslatedFilename(const std::string& Filename, bool LangFolder, bool BeforeExt) override;
  std::string TranslatedFile(const std::string& Filename, bool LangFolder, bool BeforeExt) override;
  bool IsMultiLanguage() override;
  // Switches with the busy window "Sprachwechsel" open, then tells the user to restart, or
  // shows "Fehler beim Wechseln der Sprache (<reason>)"; answers whether it switched. The
  // current language is no switch: nothing is shown, and the answer is true.
  bool SwitchToLanguage(int32_t LanguageId) override;
  std::string GetLangDLLDir() override { return FLangDLLFolder; }

  // IUILanguageCode: the current language's ISO 639-1 code ("DE" for an unknown id).
  std::string GetUILanguageCode() override;
  // ILanguageLocale: the country of the current language for LOCALE_SISO3166CTRYNAME; Default
  // for any other value or an unknown language.
  std::string GetLocaleInfo(int32_t LCType, const std::string& Default) override;

  const std::string& LangFolder() const noexcept { return FLangFolder; }

 private:
  std::string FLangFolder;
  std::string FLangDLLFolder;
};

// Loads Qt's own translations of the language (Id: a language id; its ISO 639-1 code names the
// files "qt_<code>.qm", else "qtbase_<code>.qm" in Qt's translations folder), so that Qt's
// dialogs (file dialogs, the buttons of message boxes) speak the program's language, and drops
// those of a language installed before. Nothing is loaded for a language Qt has no file for (Qt's
// own texts are English) or without an application object. Answers whether a file was loaded.
bool InstallQtTranslations(int32_t Id);

// The process-wide language settings (those in the program's settings when the list exists),
// nil outside LanguagesUnit.
TLanguageProperties* GetLanguageProperties();

// Adds the language settings to the program's settings ("Grundeinstellungen"), makes them the
// process-wide object and registers the language page by class name; at its end restores the
// built-in texts and forgets the languages.
extern Unit LanguagesUnit;

}  // namespace qb::shell
