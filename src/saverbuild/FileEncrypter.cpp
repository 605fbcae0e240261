#include "saverbuild/FileEncrypter.h"

#include "core/Logging.h"
#include "platform/FilePaths.h"

namespace qb {

TFileEncrypter::TFileEncrypter(const std::string& AFilename) : FFilename(AFilename) {
  FKVF = Owned<TKVFFileWinTypes>(New<TKVFFileWinTypes>(AFilename, ssStreamCreate));
  FKVF->SetFormat(KFP_FORMAT);
  FKVF->SetFileFormatVersion(KFP_FILE_FORMAT_VERSION);
}

TFileEncrypter::~TFileEncrypter() {
  try {
    Close();
  } catch (...) {
    // Destructors never raise; Close reports to a caller that asks.
  }
}

void TFileEncrypter::Close() {
  if (!FKVF) return;
  Owned<TKVFFileWinTypes> kvf = std::move(FKVF);
  kvf->Close();
}

bool TFileEncrypter::EncryptFile(const std::string& Filename, TEncryptFiles EncryptType, int64_t& Position) {
  if (!FKVF) return false;
  Owned<TFileStream> source;
  try {
    source = Owned<TFileStream>(New<TFileStream>(Filename, fmOpenRead | fmShareDenyWrite));
  } catch (const Exception&) {
    return false;
  }
  std::string ext = platform::ExtractFileExt(Filename);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  const std::string stored = ConvertStoredName(ext);
  const int64_t size = source->GetSize();
  // Chunk header, the string's count, mark and bytes, the kind byte, the data.
  const int64_t length = KVF_CHUNK_HEADER_SIZE + 4 + 3 + static_cast<int64_t>(stored.size()) + 1 + size;
  if (size < 0 || length > KFP_MAX_CHUNK_LENGTH) return false;

  TStream* out = FKVF->Stream();
  const int64_t start = FKVF->GetStreamPosition();
  try {
    FKVF->WriteDummyChunkHeader();
    FKVF->WriteString(stored);
    FKVF->WriteByte(static_cast<uint8_t>(EncryptType));
    if (size > 0) {
      source->SetPosition(0);
      out->CopyFrom(source.get(), size);
    }
    const int64_t end = FKVF->GetStreamPosition();
    FKVF->Seek(start);
    FKVF->WriteChunkHeader(KFP_CHUNK_FILE, end - start);
    FKVF->Seek(end);
    FKVF->WriteChunk();
    Position = start;
    return true;
  } catch (...) {
    LogSwallowedException("TFileEncrypter.EncryptFile: the file is not stored");
    // No partial, uncounted chunk stays behind.
    try {
      out->SetSize(start);
      out->SetPosition(start);
    } catch (...) {
      LogSwallowedException("TFileEncrypter.EncryptFile: the partial chunk is not cut off");
    }
    return false;
  }
}

}  // namespace qb
