#pragma once
// Protected media containers (".kfp"): a chunked stream of format 0x503 (version above 256)
// with one chunk of type 0x201 per file: its stored extension (a String), a protection-kind
// byte and the file's bytes. An entry is addressed by the position of its chunk header; media
// names of the form "?container?position?extension" reach it through the file access, the
// three parts kept in the stored form of ConvertStoredName.
#include <cstdint>
#include <string>
#include <string_view>

#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/FileAccess.h"

namespace qb {

QB_RESOURCESTRING(SNoKFPFile, "Keine KFP-Datei oder falsche Version (%s)")

inline constexpr int32_t KFP_FORMAT = 0x503;
inline constexpr int32_t KFP_FILE_FORMAT_VERSION = 0x101;
inline constexpr uint32_t KFP_CHUNK_FILE = 0x201;

enum TEncryptFiles : uint8_t { efNone, efSingleFile };

QB_EXCEPTION(EFileDecrypterError, Exception)

// The stored form of the parts of virtual names and of the extensions inside containers, and
// back: the same function serves both ways (applied twice it gives the text again). Letters
// a-z and A-Z turn by 13 places, digits by 5; every other byte (separators, dots, "?", UTF-8
// sequences) stays, so the result holds "?" only where the text did.
std::string ConvertStoredName(std::string_view S);

// Splits "?container?position?extension" (each part converted to its plain form). False for a
// name that does not begin with "?" and for a position that is not a non-negative decimal
// number.
bool ParseVirtualFilename(const std::string& Name, std::string& Container, int64_t& Offset,
                          std::string& Extension);
// The extension part of a virtual name, else the name's own extension.
std::string GetOriginalFileExtension(const std::string& Name);
// The virtual name of an entry (the parts converted to their stored form).
std::string MakeVirtualFilename(const std::string& Container, int64_t Offset, const std::string& Extension);

// Reader of one protected media container.
class TFileDecrypter : public TObject {
  QB_CLASS(TFileDecrypter, TObject)
 public:
  // Opens the container; raises EFileDecrypterError "Keine KFP-Datei oder falsche Version (%s)"
  // when it is none (or of a version up to 256), EFOpenError when it cannot be opened.
  explicit TFileDecrypter(const std::string& AFilename);

  // A window over the entry's data (valid while the decrypter lives). Nil for a position
  // outside the container or a chunk of another type; a position that holds no chunk header
  // raises the chunked stream's error -5.
  Owned<TPartialStream> GetFileStream(int64_t Position, std::string& FileExt);
  // The same on a container opened for the call: the window owns the container's file.
  static Owned<TStream> GetStream(const std::string& AFileName, int64_t Position, std::string& FileExt);

  const std::string& Filename() const noexcept { return FFilename; }

 private:
  std::string FFilename;
  Owned<TKVFFileWinTypes> FKVF;
};

class TEncryptedFileInfo : public TFileInfo {
  QB_CLASS(TEncryptedFileInfo, TFileInfo)
 public:
  Owned<TStream> OpenRead() override;
  std::string FResolvedPath;
  int64_t FPosition = 0;
};

class TEncryptedFileAccessHandler : public Implements<TFileAccessHandler, IFileInfoQuery> {
  QB_CLASS(TEncryptedFileAccessHandler, TFileAccessHandler)
 public:
  bool CanHandle(const std::string& FileName) override;
  // Nil for a name that does not parse or a container that is not found; a file that is no
  // container raises EFileDecrypterError.
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  // Never raises: information that does not exist instead.
  Ref<IFileInfo> QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) override;
};

}  // namespace qb
