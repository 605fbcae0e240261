#pragma once
// ZIP archives over libzip: packing a folder with its subfolders into a new archive, reading
// an archive's entries back, and libzip's failures as the program's archive error codes with
// their German texts.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Exceptions.h"

namespace qb::platform {

// Archive error codes (as the program's archive component numbers them).
inline constexpr int32_t ZIPERR_WRITE = 25136;
inline constexpr int32_t ZIPERR_CLOSE = 25142;
inline constexpr int32_t ZIPERR_DAMAGED = 25146;
inline constexpr int32_t ZIPERR_CRC = 25151;
inline constexpr int32_t ZIPERR_DISK_FULL = 25160;
inline constexpr int32_t ZIPERR_ACCESS = 25170;
inline constexpr int32_t ZIPERR_READ_ONLY = 25172;
inline constexpr int32_t ZIPERR_SAME_NAME = 25191;
inline constexpr int32_t ZIPERR_NOT_FOUND = 25192;
inline constexpr int32_t ZIPERR_CANNOT_OPEN = 25215;
inline constexpr int32_t ZIPERR_READ = 25216;
inline constexpr int32_t ZIPERR_NO_ARCHIVE = 25234;
inline constexpr int32_t ZIPERR_INVALID_NAME = 25235;
inline constexpr int32_t ZIPERR_MEMORY = 25246;
inline constexpr int32_t ZIPERR_NO_FILES = 25278;
inline constexpr int32_t ZIPERR_PASSWORD_PROTECTED = 25290;
inline constexpr int32_t ZIPERR_UNKNOWN_METHOD = 25326;
inline constexpr int32_t ZIPERR_UNKNOWN_TYPE = 25328;
inline constexpr int32_t ZIPERR_CANCELLED = 25361;
inline constexpr int32_t ZIPERR_WRONG_PASSWORD = 25717;

// One failure: the code of the table, the file concerned, libzip's own description and the
// volume (the archive's name; archives have one volume here).
struct TZipError {
  int32_t Code = 0;
  std::string FileName;
  std::string Info;
  std::string Volume;
};

// libzip's error code (ZIP_ER_*) and the system's errno beside it as an archive error code.
// A failure without a counterpart in the table keeps libzip's own code (below 100), which the
// "Unbekannter Fehler" text shows.
int32_t MapLibzipError(int LibzipCode, int SystemErrno);
// The German text of the table for an error, placeholders filled.
std::string ZipErrorText(const TZipError& Error);

// Progress of packing: the overall percentage and the current file's.
using TZipProgress = std::function<void(int32_t OverallPercent, int32_t FilePercent)>;

// Packs every file and folder below RootDir (hidden ones included, symbolic links followed
// only for files) into ArchiveFile, with names relative to RootDir and "/" separators.
// The new archive replaces an existing one only once it is complete (a failure keeps the old
// one); it is written beside it under a name of this process (CreateFileBeside), so that what a
// write killed midway leaves there is removed by the next write of the archive. Failures go to
// OnError (one call each); the answer is false after any. Raises nothing.
bool ZipFolder(const std::string& RootDir, const std::string& ArchiveFile, const TZipProgress& OnProgress,
               const std::function<void(const TZipError&)>& OnError);

// Packs the files (each under its plain file name, no folders) into ArchiveFile, as ZipFolder.
bool ZipFiles(const std::vector<std::string>& Files, const std::string& ArchiveFile, const TZipProgress& OnProgress,
              const std::function<void(const TZipError&)>& OnError);

// One file packed under a name of its own: a file written beside its final place (a saver put
// together under a name of the process) goes into the archive under the final file's name.
struct TZipNamedFile {
  std::string Name;  // the entry's name, "/" separating folders
  std::string File;  // the file whose bytes it holds
};
// Packs the files, each under its Name, into ArchiveFile, as ZipFolder. A failure names the file
// read (File).
bool ZipNamedFiles(const std::vector<TZipNamedFile>& Files, const std::string& ArchiveFile,
                   const TZipProgress& OnProgress, const std::function<void(const TZipError&)>& OnError);

// Reading an archive.
class TZipReader {
 public:
  // Raises EZipError (with its TZipError) when the archive cannot be opened.
  explicit TZipReader(const std::string& ArchiveFile);
  ~TZipReader();
  TZipReader(const TZipReader&) = delete;
  TZipReader& operator=(const TZipReader&) = delete;

  // Entry names in archive order (folders end in "/").
  std::vector<std::string> Names() const;
  // The bytes of an entry; raises EZipError when it is missing or cannot be read.
  std::string Read(const std::string& Name) const;

 private:
  std::string FFile;
  void* FArchive = nullptr;
};

class EZipError : public Exception {
 public:
  explicit EZipError(TZipError AError) : Exception(ZipErrorText(AError)), Error(std::move(AError)) {}
  TZipError Error;
};

}  // namespace qb::platform
