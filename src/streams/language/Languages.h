#pragma once
// Language files and the stored language choice, without any window: the editor's shell shows
// the choice and switches with messages, the screen-saver player applies it to its own texts.
//
// The user interface is written in German; a language file "Quillborne.<ABB>.lng" translates it
// at run time: UTF-8 lines "ResourceName=text" whose names are those of the program's resource
// strings (and "Forms.<form>.<property>"), fed to the resource-string translation hook
// (core/Exceptions.h). <ABB> is the language's abbreviation as GetCurrentLocaleAbbrev answers it
// ("EN", "FR", "HUN", "PTG"; the three-letter forms such as "ENU" are accepted too).
//
// Language file lines: blank lines and lines starting with ";" or "#" are skipped; a name runs
// to the first "=" (blanks around it are dropped); in the text "\n", "\r", "\t" and "\\" stand
// for a line feed, a carriage return, a tab and a backslash. A byte-order mark is skipped. The
// first line of a name wins. A file that is not valid UTF-8, or holds a line without "=", is
// refused as a whole with the line's number.
//
// TLocalizer (one per process) knows German, the built-in language, and every language with a
// file in the language folder. TLanguageProperties is the stored language choice in the
// program's settings.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Exceptions.h"
#include "streams/settings/Properties.h"

namespace qb {

QB_RESOURCESTRING(SLanguageNotInstalled, "Die Sprache %d ist nicht installiert.")
QB_RESOURCESTRING(SLanguageFileUnreadable, "Die Sprachdatei \"%s\" kann nicht gelesen werden.")
QB_RESOURCESTRING(SLanguageFileBadLine, "Die Sprachdatei \"%s\" ist in Zeile %d fehlerhaft: %s")
QB_RESOURCESTRING(SLanguageFileNoUtf8, "kein gültiger UTF-8-Text")
QB_RESOURCESTRING(SLanguageFileNoEquals, "\"=\" fehlt")

// Language ids of the program's own code.
inline constexpr int32_t LANG_ID_GERMAN = 7;
inline constexpr int32_t LANG_ID_ENGLISH = 9;
inline constexpr int32_t LANG_ID_SPANISH = 10;
inline constexpr int32_t LANG_ID_FRENCH = 12;
inline constexpr int32_t LANG_ID_ITALIAN = 16;
inline constexpr int32_t LANG_ID_HUNGARIAN = 1038;
inline constexpr int32_t LANG_ID_PORTUGUESE = 2070;

// A language the program can name.
struct TLanguageInfo {
  int32_t Id;
  const char* Abbreviation;  // the three-letter abbreviation ("DEU", "ENU", "HUN")
  const char* IsoCode;       // ISO 639-1, upper case ("DE")
  const char* Country;       // ISO 3166 country of the language's main locale ("DE", "US")
  const char* EnglishName;
  const char* NativeName;
};

// The entry of a language id (a full locale id also finds its primary language); nil when the
// program does not know it.
const TLanguageInfo* FindLanguage(int32_t Id);
// The id of a language name (English or native) or abbreviation (two or three letters),
// compared without regard to case; 0 when none matches.
int32_t LanguageIdOf(std::string_view NameOrAbbreviation);
// The abbreviation of the id: three letters, cut to two for a primary language id (no
// sublanguage part); empty for an unknown id.
std::string LanguageAbbreviation(int32_t Id);
// The user's interface language as a locale id, from $LANGUAGE, $LC_ALL, $LC_MESSAGES or $LANG
// in that order ("de_AT.UTF-8" gives 3079, "de" 1031); 1033 when none names a language the
// program knows.
int32_t UserDefaultUILanguage();

// The translations of a language file's bytes (see above). Raises EConvertError naming
// FileName and the line when the file is refused.
std::map<std::string, std::string, std::less<>> ParseLanguageFile(std::string_view Bytes, const std::string& FileName);

// The localization component: the known languages, the current one, switching.
class TLocalizer {
 public:
  // The folder of translated modules (kept; nothing is translated into modules here).
  void SetDLLDir(const std::string& Folder);
  const std::string& DLLDir() const noexcept { return FDLLDir; }
  // Looks for "Quillborne.<ABB>.lng" in LanguageFolder; German is always known. Keeps the
  // current language.
  void Init(const std::string& LanguageFolder);
  // The known languages: German first, then those of the files in name order.
  std::vector<int32_t> KnownLanguages() const;
  bool Knows(int32_t Id) const;
  // The language file of a known language (empty for German).
  std::string LanguageFile(int32_t Id) const;
  int32_t CurrentLocale() const;
  // Switches the user interface: German restores the built-in texts; another known language
  // loads its file and translates every resource string from then on. Raises (Exception) when
  // the language is not known or its file is refused; the current language then stays.
  void SwitchTo(int32_t Id);
  // Switches to language Id with the translations of a language file's bytes (Name names it in
  // errors): the screen-saver player carries its language file inside itself. Raises
  // EConvertError for a damaged file.
  void SwitchToText(int32_t Id, std::string_view Bytes, const std::string& Name);
  // Back to German, no languages but German, no folders (the module's end, tests).
  void Reset();

 private:
  mutable std::mutex FLock;
  std::string FDLLDir;
  std::vector<std::pair<int32_t, std::string>> FFiles;  // language id, file; name order
  int32_t FCurrent = LANG_ID_GERMAN;
};

// The process-wide localizer.
TLocalizer& GetLocalizer();

class TLanguageProperties : public TProperties {
  QB_CLASS(TLanguageProperties, TProperties)
 public:
  TLanguageProperties();

  // The language page, when the language access reports several languages and (with a
  // language info set) several languages are allowed.
  std::string PropertyEditorClassName() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  void DefaultValues() override;
  // Asks the language access to switch to Language.
  void SwitchLanguage();

  // 7 when the user's interface language is German (1031, 2055, 3079, 4103, 5127), else 9.
  static int32_t DefaultLanguage();

  int32_t Language;
  bool ShowLanguageBoxAtStartup = true;
};

}  // namespace qb
