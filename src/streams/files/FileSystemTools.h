#pragma once
// Plain routines on files, folders and the system: folder scans, recursive deletion, file
// comparison, target names for copies, access tests, the system's special folders, registry
// readers, system version tests and the MD5 text digest. They keep no state.
//
// Names are local file names; a backslash given in a name is read as a separator. Folder
// answers end with "/". Mask lists are CR LF separated masks with the wildcards "*" and "?",
// matched without regard to ASCII case ("*.*" matches every name, with or without a dot); a
// name matches a list when it matches any of its masks. Text results of the scans are lines that
// each end with CR LF.
//
// File attributes as this system has them: a hidden entry is one whose name starts with a dot,
// a write-protected file is one without the owner's write bit; system and archive entries do
// not exist. Symbolic links are never followed into folders: a link is an entry of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ObjectModel.h"
#include "core/StringLists.h"
#include "platform/Registry.h"

namespace qb {

QB_RESOURCESTRING(SInOutError, "E/A-Fehler %d")

// An object whose files live below a base folder (a toolbox sub-category, say).
struct IToolboxBaseDir : IInterface {
  QB_INTERFACE(IToolboxBaseDir, IInterface, "{AF962928-3997-43E3-A97D-3948C56F7FBB}")
  virtual std::string GetBaseDir() = 0;
  virtual void SetBaseDir(const std::string& Value) = 0;
};

// ---- masks ----

// Whether Name matches one of the CR LF separated masks (an empty list matches nothing).
bool MatchesMaskList(std::string_view Name, std::string_view Masks);

// ---- folder scans and deletion ----

// Files of Dir whose names match Masks, as Dir + name lines, in name order; with Recursive
// the lines of every subfolder whose name does not start with "." follow where it was met.
std::string ScanDirFilesText(const std::string& Dir, const std::string& Masks, bool Recursive);
Owned<TStringList> ScanDirFiles(const std::string& Dir, const std::string& Masks, bool Recursive);
// Subfolders whose name does not start with ".", as Dir + name + "/" lines; every one when
// Masks is empty or "*.*", else those that match. With Recursive every such subfolder is
// scanned too, whether it matched or not.
std::string ScanDirFoldersText(const std::string& Dir, const std::string& Masks, bool Recursive);
Owned<TStringList> ScanDirFolders(const std::string& Dir, const std::string& Masks, bool Recursive);
// Deletes the files of Dir that match Mask (a mask list) and, with Recursive, those of its
// subfolders, which are removed after their contents when DeleteSubDirs. Dir itself always
// stays. Write-protected files are skipped (without failing) unless DeleteWriteProtected.
// True when Dir does not exist or every delete and removal succeeded.
bool DeleteDirectoryRecursive(const std::string& Dir, const std::string& Mask, bool Recursive, bool DeleteSubDirs,
                              bool DeleteWriteProtected);
// No file other than hidden ones in Dir (subfolders do not count).
bool IsDirEmpty(const std::string& Dir);

// ---- files ----

// Size of the first file (not folder) that the name matches (its file-name part may hold
// wildcards); -1 when none does.
int64_t GetFileSizeByName(const std::string& FileName);
// Deletes the file; raises EInOutError "E/A-Fehler <code>" when it cannot be deleted.
bool EraseFile(const std::string& FileName);
// Two names equal without regard to case: whether that file exists. Otherwise both files must
// exist, have equal names without folder (unless IgnoreNames), equal modification times,
// sizes and contents. Any failure to read answers false.
bool FilesAreEqual(const std::string& FileName1, const std::string& FileName2, bool IgnoreNames);
// RootDir + SubDir + the folder of SourceFile relative to BaseDir (with KeepRelativePath, when
// SourceFile lies below BaseDir, compared without regard to case) + SourceFile's name. With
// MakeValidNames every component is made a valid file name. Unless AllowOverwrite, an existing
// target is replaced by the next numbered name (name0001.ext, ...) until the name is free or,
// with CheckIdentical, the existing file equals the source (Identical then tells so).
std::string GetCopyTargetFilename(const std::string& SourceFile, const std::string& BaseDir,
                                  const std::string& SubDir, const std::string& RootDir, bool CheckIdentical,
                                  bool AllowOverwrite, bool MakeValidNames, bool KeepRelativePath,
                                  bool& Identical);

// Generic access rights of the access masks.
inline constexpr uint32_t GENERIC_READ = 0x80000000u;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000u;
inline constexpr uint32_t GENERIC_EXECUTE = 0x20000000u;
inline constexpr uint32_t GENERIC_ALL = 0x10000000u;
// Whether this process may access the file in the way the generic rights of AccessMask ask
// (checked with the process's effective ids). Answers true when the test could be made, with
// its outcome in Granted; false (Granted false) when it could not, a missing file among it.
// The thread's errno is left as it was.
bool HasFileAccessRights(uint32_t AccessMask, const std::string& FileName, bool& Granted);
// A file time (100-ns steps since 1601-01-01 UTC) as a date-time value (days since
// 1899-12-30, milliseconds kept); ToLocal converts it to the local time first.
double FileTimeToDateTime(int64_t FileTime, bool ToLocal);
// Opens the trimmed name with the desktop's opener (xdg-open, started without a shell); false
// for an empty name or when it cannot be started. ShowMode has no meaning here.
bool ShellOpen(const std::string& FileName, int32_t ShowMode);
// Full name of the program file.
std::string GetProgramFileName();
// StartIndex + 1 + the position of SubStrUpper in the upper-cased rest of S from StartIndex
// (two more than the match's position in S); 0 when it is not there.
int32_t PosTextFrom(const std::string& SubStrUpper, const std::string& S, int32_t StartIndex);
// Hands Dir to the object's SetBaseDir when it answers IToolboxBaseDir.
void SetSubCategoryDir(IInterface* Obj, const std::string& Dir);
// MD5 (RFC 1321) of the UTF-8 bytes, 32 lower-case hexadecimal digits.
std::string MD5HexOfString(std::string_view Text);

// ---- system ----

// The version tests of the system the program was first written for; they are fixed here.
constexpr bool IsNTPlatform() noexcept { return true; }
constexpr bool IsWinXPOrLater() noexcept { return true; }
constexpr bool IsWinBeforeVista() noexcept { return false; }
constexpr bool IsWinVistaOrLater() noexcept { return true; }

// There is no system folder of that kind here: empty.
std::string GetWindowsDir();
// The user's own temp base (see platform/SystemFolders.h).
std::string GetWinTempDir();
std::string GetMyDocumentsDir();
std::string GetFontsDir();
std::string GetAppDataDir();
std::string GetCommonFilesDir();
// The registry key of installed fonts (the NT form).
std::string GetFontsRegKey();

// Registry readers: the key is opened read-only (a leading backslash is dropped); Default when
// the key or the value is missing or of another type (DWORD for the first two; a string or
// expandable string, cut at the first NUL and not expanded, for the third).
int32_t ReadRegistryDWord(platform::HKEY Root, const std::string& Key, const std::string& Name, int32_t Default);
bool ReadRegistryBool(platform::HKEY Root, const std::string& Key, const std::string& Name, bool Default);
void ReadRegistryString(platform::HKEY Root, const std::string& Key, const std::string& Name, std::string& Value,
                        const std::string& Default);

// The user's language as a language id (primary language in the low 10 bits, sublanguage 1),
// from $LANGUAGE, $LC_ALL, $LC_MESSAGES or $LANG; English (0x0409) when none names a known one.
uint16_t GetUserUILanguage();
// The user's locale ($LC_ALL, else $LANG) names the United States.
bool IsLocaleUSA();
// Nothing to switch off on this system.
void DisableWindowsGhosting();

}  // namespace qb
