#pragma once
// Translation files and dictionaries are plain text files that translators edit: the bytes are
// loaded as a per-language translation file, as a dictionary whose section a data file finds,
// and merged into a dictionary. Loading never raises; every text answered is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"
#include "core/TextCodec.h"
#include "core/Units.h"
#include "streams/services/SimpleTranslation.h"

namespace qb::fuzz {

inline void CheckUtf8(const std::string& Text) {
  if (Utf8Repair(Text) != Text) std::abort();
}

inline void AskAll(const TSimpleTranslation& T) {
  for (const char* name : {"name", "description", "title", "", "NAME"}) CheckUtf8(T.Translate(name, "-"));
  if (const TTextLines* lines = T.GetTranslation())
    for (const std::string& line : *lines) {
      CheckUtf8(line);
      std::string n, v, value;
      T.SplitLine(line, n, v, value);
      (void)T.RemoveVersion(line);
    }
}

inline void RunTranslationDictionary(const uint8_t* data, std::size_t size) {
  UnitScope units{&SimpleTranslationUnit};  // a fresh dictionary cache for every input
  const std::string file = WriteFuzzFile("Effect1.txt", data, size);
  const std::string dictionary = WriteFuzzFile("Dictionary.txt", data, size);
  {
    TSimpleTranslation t;
    (void)t.LoadTranslation(file, false, true, true);
    AskAll(t);
  }
  {
    TSimpleTranslation t;
    if (t.LoadDictionary(dictionary, false, false)) {
      (void)t.LoadTranslation(file, false, false, false);
      AskAll(t);
      (void)t.MergeDictionary(dictionary, dmmAppend, false, false);
      (void)t.LoadTranslation(file, false, true, false);
      AskAll(t);
    }
  }
}

}  // namespace qb::fuzz
