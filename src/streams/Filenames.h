#pragma once
// File names: the IFilename contract of objects that refer to files, its plain container, the
// list of such objects, the map that relocates one file for all objects referring to it, and
// the routines on names (validity, shortening, numbering, path helpers, finding moved files).
//
// Stored names may be in Windows form; both separators are accepted and "/" is produced (see
// platform/FilePaths.h). Nothing here changes the process's current folder.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/InterfaceLists.h"
#include "core/StringLists.h"

namespace qb {

// ---- routines on names ----

// False for a name that is empty or "." when trimmed, or that holds one of \ / : * ? " < > |.
bool IsValidFilename(std::string_view Name);
// Cuts the base name so that base plus extension fit MaxLen (LimitBaseOnly: the base alone is
// cut to MaxLen and the extension comes on top); the folder part is kept.
void ShortenFilename(const std::string& FileName, int32_t MaxLen, bool LimitBaseOnly, std::string& Result);
// ShortenFilename to the total length of the name-length class (0: 8+3, 1: 64+0, 2: 27+3; the
// low seven bits of Class index the table, unknown classes leave the name unchanged).
void ShortenNameForFileSystem(const std::string& Name, int32_t Class, std::string& Result);
// Drive + folders + shortened file name; with AllComponents every folder name is shortened by
// the same class too.
void ShortenPath(const std::string& FileName, bool AllComponents, int32_t Class, std::string& Result);
// Name becomes its file-name part without extension and trailing digits; Number their value.
// False when there were no digits or they do not fit a 32-bit number.
bool SplitTrailingNumber(std::string& Name, int32_t& Number);
// For an existing file only (else Result stays): the name with the next four-digit number,
// photo.jpg -> photo0001.jpg, photo0001.jpg -> photo0002.jpg. MaxLen (not 0) shortens first.
void NextNumberedFilename(const std::string& FileName, int32_t MaxLen, std::string& Result);
// Every run of separators (either kind) becomes one "/".
std::string CollapseBackslashes(std::string_view S);
// Without its drive (or UNC prefix) and the separators that follow it.
std::string RemoveDriveAndLeadingBackslashes(std::string_view Path);
// Trimmed, without one leading separator.
std::string RemoveLeadingBackslash(std::string_view S);
// With a trailing "/"; the empty path stays empty.
std::string IncludePathDelimiter(std::string_view Path);

// An existing entry that is not a folder (stored names accepted; found ignoring case too).
bool FileExistsNotDir(const std::string& Name);
bool DirExists(const std::string& Name);

// Finds a file by a stored name: as named (relative names from BaseFolder, else from the
// current folder; letter case ignored when the exact name is missing); else, for each search
// path SP in order, SP + the name's relative form, SP + its file-name part, the relative form
// itself, the root + the file-name part, the root + the name without its drive. Result is the
// full local name of the first existing file. A BaseFolder that is not a folder raises
// EInOutError.
bool FindFileInSearchPaths(const std::string& FileName, const std::string& BaseFolder, IStringList* SearchPaths,
                           std::string& Result);
bool FindFileInPaths(const std::string& FileName, const std::string& BaseFolder,
                     std::span<const std::string> SearchPaths, std::string& Result);

}  // namespace qb
