#pragma once
// File names as the program stores them and as this system finds them. Stored names may be in
// Windows form ("C:\Old\Pics\x.jpg", "photos\x.jpg", platform/FileNameForms.h): there "\" is a
// separator too and "/" is produced; in any other name only "/" separates and "\", ":", "?", "|"
// are a name's. A name with a drive letter or a UNC prefix has no place on this system: it names
// no local file, but its parts still help to find a moved file. Relative names are resolved
// against an explicit folder; nothing here changes the process's current folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qb::platform {

inline bool IsPathSeparator(char c) noexcept { return c == '/' || c == '\\'; }

// The backslashes of a name in Windows form become slashes; other names stay as they are.
std::string ToSlashes(std::string_view Name);
// "C:" for "C:\x" or "C:x", "//server/share" for a UNC name (either separator), else empty.
std::string ExtractFileDrive(std::string_view Name);
bool HasForeignRoot(std::string_view Name);  // a drive letter or a UNC prefix
// The part after the last separator of the name's form (or after a Windows drive's colon).
std::string ExtractFileName(std::string_view Name);
// Everything up to and including the last separator (slashes produced); empty without one.
std::string ExtractFilePath(std::string_view Name);
// The extension with its dot ("" when the file-name part has none).
std::string ExtractFileExt(std::string_view Name);
std::string ChangeFileExt(std::string_view Name, std::string_view Ext);
// Adds a trailing "/" (none to the empty name); a Windows-form trailing backslash becomes "/".
std::string IncludeTrailingSlash(std::string_view Path);

// The local form of a stored name: slashes, runs of separators collapsed, "." and ".."
// resolved lexically, relative names joined to Base (the current folder when Base is empty).
// Empty for a name with a foreign root, which names no local file.
std::string LocalFullName(std::string_view Name, std::string_view Base = {});

// An existing entry that is not a folder (the name in local form, see LocalFullName).
bool FileExistsNotDir(const std::string& LocalName);
bool DirExists(const std::string& LocalName);
// The existing file that the local name denotes when its components are compared without
// regard to ASCII case (names of documents made on Windows); the exact name when it exists;
// empty when there is none. Only folders on the way are listed, and only on a miss. A folder's
// listing is kept for the next look-ups while the folder (device, inode, modification and
// change time) stays as it was, so names made, renamed or removed later are still seen.
std::string FindFileIgnoringCase(const std::string& LocalName);

// Dest relative to the folder Base ("../" steps where needed); Dest unchanged when the two do
// not share a drive (or root) or Dest is relative. Components compare exactly, except under a
// drive letter, where ASCII case is ignored (names made on Windows).
std::string ExtractRelativePath(std::string_view Base, std::string_view Dest);

// Wildcard match of a file name: "*" any run, "?" one character; ASCII case ignored.
bool MatchesMask(std::string_view Name, std::string_view Mask);

// Upper case of the letters a to z only.
std::string UpperCaseAscii(std::string_view S);

// The running program's file (its module file), empty when it cannot be told.
std::string ProgramFileName();

}  // namespace qb::platform

namespace qb::platform {

// Removes the files beside Target (as CreateFileBeside names them, and the archive library's
// file beside such a file, one more dot and six characters) that a process which no longer runs
// left there: a save killed midway. Only regular files of this user; the files of a process that
// runs, or of one this user may not signal, stay, and so does every name of another form.
void RemoveFilesOfEndedSavesBeside(const std::string& Target);
// Why a file may not be replaced: the program replaces a file only when the user may write that
// file itself (not merely its folder), and writes only into folders the user may write.
enum class TReplaceRefusal { None, File, Folder };
// The rule over the system's answers: Folder when the folder may not be written (nothing can be
// made beside the file), else File when the file exists and may not be written, else None.
TReplaceRefusal ReplaceRefusal(bool FileExists, bool MayWriteFile, bool MayWriteFolder) noexcept;
// The rule for Name now: the system's access check with the process's effective ids (owner, mode,
// ACLs and read-only mounts count) of the file replacing Name replaces (a link's target) and of
// its folder.
TReplaceRefusal ReplaceRefusalOf(const std::string& Name);
// The folder of the file replacing Name replaces, with a trailing "/" (for messages that name it).
std::string ReplacedFileFolder(const std::string& Name);

// Creates a new empty file beside Name ("<Name>.~<process id>." and six random characters) that
// may later replace it: with Name's permissions when Name exists (writable by its owner until
// ReplaceFileWith gives it Name's exact mode), else the usual ones. Refused (EFCreateError, errno
// EACCES) where ReplaceRefusalOf says so: another user's file, a write-protected one. When Name
// is a symbolic link, the file is made beside the file the link points to, which the replacement
// then replaces (the link stays). Files of that form that a process which no longer runs left
// there (a save killed midway) are removed first. Raises EFCreateError when no such file can be
// made.
std::string CreateFileBeside(const std::string& Name, unsigned NewFileMode = 0666);
// Creates Name exclusively (O_CREAT | O_EXCL, mode 0600) and writes Size bytes of Data to it.
// 0 on success, EEXIST when the name is taken, else the error number; a file that was created
// but not completely written is removed again.
int WriteNewFileExclusive(const std::string& Name, const void* Data, int64_t Size) noexcept;
// The same, leaving the new file open for reading and writing in Handle (the caller closes
// it): writing through it spares a second open, whose truncation would make the file system
// write the whole file out when it is closed.
std::string CreateFileBeside(const std::string& Name, int& Handle, unsigned NewFileMode = 0666);
// Moves the written file over Final (over the file Final points to when it is a symbolic link,
// as CreateFileBeside): the file is made durable (fsync through WrittenHandle, or
// through its name when the handle is -1), given Final's mode (and group, where allowed), renamed
// over Final, and the folder synced so that the
// new name survives a crash. False on failure, with errno telling why: the written file is then
// removed and Final stays as it was. With OnlyWhenReplacing, a Final that does not exist yet
// (nothing to lose in a crash) is taken by the rename alone, without either sync: for large
// files whose sync would cost more than writing them.
bool ReplaceFileWith(const std::string& Written, int WrittenHandle, const std::string& Final,
                     bool OnlyWhenReplacing = false);

// The program's one way to replace a file as a whole: Write fills a new empty file beside Final
// (CreateFileBeside; NewFileMode when Final does not exist yet), which then replaces Final
// (ReplaceFileWith). A crash or a failure leaves either the old or the complete new file, never
// a part. False when Write answers false or the replacement fails (errno tells why); an
// exception of Write or of CreateFileBeside passes through. Either way the file beside is gone.
bool ReplaceFileAtomically(const std::string& Final, const std::function<bool(const std::string& Written)>& Write,
                           unsigned NewFileMode = 0666);

}  // namespace qb::platform
