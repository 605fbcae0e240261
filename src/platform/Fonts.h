#pragma once
// The system's font list over fontconfig: the faces of a family with their full names, weights,
// italic flags and files. Tests (and tools) can replace the system's configuration by one that
// holds only given font files, so that results do not depend on the machine.
//
// Every font lookup of the program (bitmap text, the glyphs of vector text) goes through
// FindFontFile, which consults the process-wide list of private font files (the fonts a
// document brings along) before the system's fonts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

struct TFontFace {
  std::string FaceName;   // the family name (the one equal to the requested name, when present)
  std::string FullName;   // e.g. "DejaVu Sans Bold"; the family and style when the font has none
  int32_t Weight = 400;   // OpenType scale: 400 regular, 700 bold
  bool Italic = false;    // italic or oblique
  bool TrueType = false;  // a TrueType or OpenType face (not a bitmap or Type 1 font)
  std::string File;
};

// Every face of the family (matched as fontconfig matches families: ignoring case and blanks),
// in fontconfig's order.
std::vector<TFontFace> EnumerateFontFaces(std::string_view Family);

// Replaces the font configuration by one that knows only these files (none: no fonts at all).
void UseOnlyFontFiles(const std::vector<std::string>& Files);
// Returns to the system's font configuration.
void UseSystemFonts();
// Counts the replacements of the configuration: what was learnt of its faces holds while it stays.
uint64_t FontConfigurationGeneration();

// The process-wide list of private font files; every member may be called from any thread.
// Adding a file twice keeps one entry; a file that holds no font is refused (false).
bool AddPrivateFontFile(const std::string& File);
void RemovePrivateFontFile(const std::string& File);
std::vector<std::string> PrivateFontFiles();

// A font file and the index of the face inside it.
struct TFontMatch {
  std::string File;
  int32_t Index = 0;
  bool operator==(const TFontMatch&) const = default;
};

// The face for a family, weight (OpenType scale) and slant: the closest face of that family
// among the private fonts first; else fontconfig's best match among the configured fonts (a
// substitute when the family is not installed). Empty File when there are no fonts at all.
TFontMatch FindFontFile(std::string_view Family, int32_t Weight = 400, bool Italic = false);

// The face that draws Character where the face of (Family, Weight, Italic) lacks it: the first of
// fontconfig's faces in order of closeness to that font whose character set holds it and which has
// outlines. Empty File when no configured face has it. Answers are remembered per font and
// character until the configuration is replaced, so drawing may ask for every character it lacks.
TFontMatch FindFallbackFontFile(std::string_view Family, int32_t Weight, bool Italic, char32_t Character);

// The machine-wide fonts folder, with a trailing slash.
std::string SystemFontsFolder();

}  // namespace qb::platform
