#pragma once
// Finding the file of a font by name and style, so that a build can copy the fonts a slideshow
// uses: the system's font list first (fontconfig), then the registry's list of installed fonts,
// then the name tables of the TrueType and OpenType files in given folders.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ObjectModel.h"
#include "streams/chunked/Font.h"

namespace qb {

QB_RESOURCESTRING(SFontFileScanError, "Fehler beim Durchsuchen von Schriftartdatei \"%s\" nach Font \"%s\"")

// The registry key of installed fonts under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kInstalledFontsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// One candidate face found by font enumeration, graded against the request.
class TFontMatch : public TObject {
  QB_CLASS(TFontMatch, TObject)
 public:
  // Match: 3 same bold/italic set and same face name, 2 same set only, 1 same name only, 0.
  TFontMatch(TFontStyles FontStyles, const std::string& OriginalFaceName, const std::string& FaceName,
             bool Italic, int32_t Weight, const std::string& Fullname);

  std::string FaceName;
  bool Italic = false;
  int32_t Weight = 0;
  TFontStyles Styles;  // the face's own: bold from weight 700 on, italic
  int32_t Match = 0;
  std::string FullName;
  std::string FileName;  // the face's file as the font list tells it (empty when it does not)
};

// The state of one enumeration: the request and the graded faces.
struct TEnumFontData {
  TFontStyles FontStyle;
  std::string FontName;
  std::vector<std::unique_ptr<TFontMatch>> MatchList;
};

// FindFontFileEx without subfolders.
bool FindFontFile(const std::string& FontName, TFontStyles FontStyle, std::span<const std::string> Folders,
                  std::string& FileName);
// FileName is empty when nothing is found; answers whether something was. Every face of the
// family is graded (all are examined); the best grade wins, ties in enumeration order. The best
// face's file comes from the registry's list of installed fonts, else from the font list
// itself, else from scanning the folders for its full name (for FontName without a face).
bool FindFontFileEx(const std::string& FontName, TFontStyles FontStyle, std::span<const std::string> Folders,
                    std::string& FileName, bool Recursive);

// The graded faces of the family, best first.
void EnumerateFontMatches(TEnumFontData& Data);

// Whether the font file's name table holds the name (compared in the ANSI code page, case-
// sensitive, with every record's string taken as big-endian UTF-16 reduced to low bytes and as
// plain bytes). Damaged or truncated files answer false; no read leaves the data.
bool FontDataCarriesName(std::span<const uint8_t> Data, const std::string& FontName);
bool FontFileCarriesName(const std::string& FileName, const std::string& FontName);

// Scans the folders ("*.ttf", then "*.otf" per folder) for a file carrying the name; answers
// from and fills the program-wide cache of font name to file.
std::string ScanFoldersForFont(const std::string& FontName, std::span<const std::string> Folders, bool Recursive);
// Empties the cache of resolved font files.
void ClearFontFileCache();

}  // namespace qb
