#pragma once
// The language of the screen-saver player program. The player has no "Lang" folder beside it (it
// is copied into the user's screen-saver folder, or travels alone as a distributable saver), so
// it carries the language files inside itself as resources of the type "LANGUAGE" named by the
// file's name without ".lng" ("QUILLBORNE.ENU").
#include <cstdint>
#include <string>

namespace qb {

inline constexpr const char* SaverLanguageResourceType = "LANGUAGE";

// The language the player shows its texts in: the one the user chose in the program (the
// program's properties in the registry, the machine's first, then the user's), else the one
// of the desktop's locale (German for a German locale, else English).
int32_t SaverLanguage();

// Switches the resource strings to SaverLanguage() with the embedded language file; German,
// or a language without an embedded file, keeps the built-in texts. Answers the language the
// texts are in.
int32_t ApplySaverLanguage();

}  // namespace qb
