#pragma once
// Access to the user-interface language: the program-wide ILanguageAccess (set by the
// application shell at start-up) and the program-wide TSimpleTranslation.
#include <cstdint>
#include <string>

#include "core/Interfaces.h"
#include "core/Module.h"
#include "core/Units.h"

namespace qb {

class TSimpleTranslation;

struct ILanguageAccess : IInterface {
  QB_INTERFACE(ILanguageAccess, IInterface, "{82715B8F-3BE1-4E73-A42E-0000000001D4}")
  // The current user-interface language id (7 German, 9 English, ...).
  virtual int32_t GetCurrentLocale() = 0;
  // Its abbreviation: three letters, two for a primary language id ("DE", "EN", "HUN").
  virtual std::string GetCurrentLocaleAbbrev() = 0;
  // Translates the resources of a loaded module; answers true.
  virtual bool TranslatePackage(TModuleHandle Module) = 0;
  // The per-language name of Filename: the current language's abbreviation added after the
  // extension (BeforeExt false) or before it (BeforeExt true), in the language folder when
  // LangFolder is true.
  virtual std::string TranslatedFilename(const std::string& Filename, bool LangFolder, bool BeforeExt) = 0;
  // TranslatedFilename when that file exists, else the empty string.
  virtual std::string TranslatedFile(const std::string& Filename, bool LangFolder, bool BeforeExt) = 0;
  // More than one language is installed.
  virtual bool IsMultiLanguage() = 0;
  // Switches the user interface to the language and tells the user; answers whether it switched.
  virtual bool SwitchToLanguage(int32_t LanguageId) = 0;
  // The folder of translated modules.
  virtual std::string GetLangDLLDir() = 0;
};

// The program-wide language access; nil until the application shell sets one. Thread-safe.
void SetLanguageAccess(Ref<ILanguageAccess> Access);
Ref<ILanguageAccess> GetLanguageAccess();

// The program-wide translation object; nil while LanguageAccessUnit is not initialised.
TSimpleTranslation* GetSimpleTranslation();

// Creates the program-wide TSimpleTranslation; at finalization frees it and clears the
// language access.
extern Unit LanguageAccessUnit;

}  // namespace qb
