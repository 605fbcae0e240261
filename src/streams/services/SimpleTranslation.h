#pragma once
// Translation of the program's small data files (preset descriptors and the like) from plain
// text files of name=value lines: either a per-language file beside the data file, or the
// section of a shared dictionary file headed by the data file's name.
//
// A dictionary file holds one section per data file, headed by the data file's name:
//   [Effect1.txt]
//   name=Überblendung
//   description=Erste Zeile#13#10Zweite Zeile
//   title,2=Titel            (name,version=value; the version is removed on request)
//   [Effect2.txt]
//   ...
// A per-language translation file holds the name=value lines alone. "#13#10" in a value stands
// for a line break.
// Text files are read as UTF-8 or UTF-16 when they start with a byte-order mark, else as
// Windows-1252. Dictionary files are read once per run and shared through a cache; shared
// lists are never changed in place, so every object keeps reading the lines it loaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ObjectModel.h"
#include "core/Units.h"

namespace qb {

// The lines of a text file (UTF-8).
using TTextLines = std::vector<std::string>;
// A list of lines that may be shared by several objects and the dictionary cache; never
// changed once shared.
using TSharedTextLines = std::shared_ptr<const TTextLines>;

// The lines of a whole text file's bytes: a byte-order mark selects UTF-8, UTF-16 LE or UTF-16
// BE, otherwise the bytes are Windows-1252; lines end at CR LF, CR or LF.
TTextLines TextLinesOfBytes(std::string_view Bytes);

enum TDictionaryMergeMode : uint8_t { dmmReplaceExisting = 0, dmmAppend = 1, dmmSkipExisting = 2 };

class TSimpleTranslation : public TObject {
  QB_CLASS(TSimpleTranslation, TObject)
 public:
  TSimpleTranslation() = default;

  // The translation of StringName, or DefaultValue as it is when no translation is loaded.
  std::string Translate(const std::string& StringName, const std::string& DefaultValue) const;
  // Value := Translate(StringName, Value).
  void TranslateDirect(const std::string& StringName, std::string& Value) const;
  void TranslateDirect(const std::string& StringName, std::u16string& Value) const;

  // The value of the first line of Strings whose name equals StringName (ignoring case); when
  // that is empty or missing, DefaultValue. Every "#13#10" of the result becomes CR LF.
  virtual std::string GetTranslatedValue(const TTextLines& Strings, const std::string& StringName,
                                         const std::string& DefaultValue) const;
  // "name,version=value" becomes "name=value"; other lines stay as they are.
  virtual std::string RemoveVersion(const std::string& Line) const;
  // Splits "name,version=value" or "name=value"; a line without "=" is all name.
  virtual void SplitLine(const std::string& Line, std::string& Name, std::string& Version,
                         std::string& Value) const;
  // Drops translation and dictionary; then uses List as the object's own dictionary (shared
  // with the caller) or, with CopyList, a copy of it. A nil List leaves no dictionary.
  virtual void SetDictionary(TSharedTextLines List, bool CopyList);
  // Loads the translation of the data file Filename: with TryLoadFile from the per-language
  // file (AddLangExt) or from Filename itself, else from the dictionary section headed by
  // Filename's name. False when nothing was found or the file could not be read; never raises.
  virtual bool LoadTranslation(const std::string& Filename, bool AddLangExt, bool DeleteVersion,
                               bool TryLoadFile);
  // Loads a dictionary file (its per-language form with AddLangExt), through the cache.
  // False when the file is missing or could not be read; never raises.
  virtual bool LoadDictionary(const std::string& Filename, bool AddLangExt, bool LangFolder);
  // Appends the lines of another dictionary file to this object's dictionary (which becomes
  // the object's own). Lines already present win, since look-ups take the first section and
  // the first line of a name; all three modes append. False, with nothing changed, when the
  // file cannot be loaded.
  virtual bool MergeDictionary(const std::string& Filename, TDictionaryMergeMode DictionaryMergeMode,
                               bool AddLangExt, bool LangFolder);

  // The loaded translation lines (nil when none is loaded).
  const TTextLines* GetTranslation() const { return FStringList ? &*FStringList : nullptr; }
  // The dictionary lines (nil when none is loaded) and the cache key they are held under
  // (empty when the dictionary is the object's own).
  const TSharedTextLines& GetDictionary() const { return FDictionary; }
  const std::string& GetKey() const { return FKey; }

 private:
  void DropDictionary();

  std::optional<TTextLines> FStringList;
  TSharedTextLines FDictionary;
  std::string FKey;
};

// The translation of a form property ("Forms.<form>.<property>") or of a resource string by
// name, through the resource-string translation hook (SetResStringTranslator). The hook is
// asked with a resource string of that name and an empty base text: a form property under the
// name "Forms.<form>.<property>", a resource string under its own name. An empty answer gives
// the property name (form properties) or Name itself.
std::string TranslateResourceName(const std::string& Name);

// Creates the dictionary cache; its finalization drops every cached list.
extern Unit SimpleTranslationUnit;

}  // namespace qb
