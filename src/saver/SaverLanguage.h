#pragma once
// The language of the screen-saver player program. The player has no "Lang" folder beside it (a
// local saver is a copy of it in the user's screen-saver folder, a distributable saver travels
// alone), so it carries the language files inside itself as resources of the type "LANGUAGE",
// named by the file's name without ".lng" in upper case ("QUILLBORNE.ENU"). Every saver, local or
// distributable, finds them there.
#include <cstdint>
#include <string>

namespace qb::saver {

inline constexpr const char* SaverLanguageResourceType = "LANGUAGE";

// The language the player shows its texts in: the one the user chose in the program (the
// program's properties in the registry, the machine's first, then the user's), else the one
// of the desktop's locale (German for a German locale, else English).
int32_t SaverLanguage();

// Switches the resource strings to SaverLanguage() with the embedded language file; German,
// a language without an embedded file, or a damaged file keeps the built-in (German) texts.
// Answers the language the texts are in.
int32_t ApplySaverLanguage();

}  // namespace qb::saver
