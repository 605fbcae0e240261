#pragma once
// Writer of protected media containers (".kfp"): a chunked-stream file of format 0x503 and
// version 0x101 with one chunk of type 0x201 per stored file, holding the file's extension (in
// its stored, converted form), the protection kind and the file's bytes. The reading side is
// TFileDecrypter (streams/files/FileDecrypter.h).
#include <cstdint>
#include <string>

#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/FileDecrypter.h"

namespace qb {

// The largest chunk the chunked stream accepts: its length field is a signed 32-bit number.
inline constexpr int64_t KFP_MAX_CHUNK_LENGTH = 0x7FFFFFFF;

class TFileEncrypter : public TObject {
  QB_CLASS(TFileEncrypter, TObject)
 public:
  // Creates (or replaces) the container; raises EFCreateError when it cannot be created.
  explicit TFileEncrypter(const std::string& AFilename);
  // Calls Close and swallows what it raises.
  ~TFileEncrypter() override;

  // Appends the file as one chunk and answers the position of the chunk's header. False when
  // the source cannot be opened, when it is too large for a chunk (nothing is written then) or
  // when writing fails; the container is then cut back to where the chunk would have begun, so
  // it holds no partial chunk.
  bool EncryptFile(const std::string& Filename, TEncryptFiles EncryptType, int64_t& Position);
  // Writes the final header (format, version, chunk count, size) and closes the file; raises
  // when that fails. Nothing happens after the first call.
  void Close();

  const std::string& Filename() const noexcept { return FFilename; }
  int32_t Count() const noexcept { return FKVF ? FKVF->NumChunks() : 0; }

 private:
  std::string FFilename;
  Owned<TKVFFileWinTypes> FKVF;
};

}  // namespace qb
