/*
 * Gives read access to single files kept as chunks inside a container. A virtual name is taken
 * apart into container, position and extension, the container is looked up in the search paths,
 * and the chunk at that position is opened as a window over its stored bytes. The handler does
 * this for each request and holds no state between calls. The file info remembers the resolved
 * path and the position, so that a later OpenRead goes straight to the chunk. Position and chunk
 * type are checked before a window is made.
 */
#include "streams/files/FileDecrypter.h"

#include <algorithm>

#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"

namespace qb {

std::string ConvertStoredName(std::string_view S) {
  std::string r(S);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>('A' + (c - 'A' + 13) % 26);
    else if (c >= '0' && c <= '9') c = static_cast<char>('0' + (c - '0' + 5) % 10);
  }
  return r;
}

// The outputs are assigned only when the whole name has parsed. For "?n.xsc?6579?wct" the parts
// lie at 1 to 5, 7 to 10 and from 12 on, and convert to "a.kfp", 1024 and "jpg".
bool ParseVirtualFilename(const std::string& Name, std::string& Container, int64_t& Offset,
                          std::string& Extension) {
  if (Name.empty() || Name[0] != '?') return false;
  std::string parts[3];
  std::size_t start = 1;
  for (int i = 0; i < 3; ++i) {
    if (start > Name.size()) break;
    // The third part runs to the end of the name, so a further "?" belongs to the extension. A
    // missing part stays empty: without a position the name is refused, without an extension it
    // still parses.
    std::size_t end = i < 2 ? Name.find('?', start) : std::string::npos;
    if (end == std::string::npos) end = Name.size();
    parts[i] = ConvertStoredName(std::string_view(Name).substr(start, end - start));
    start = end + 1;
  }
  const std::string& offset = parts[1];
  // At most 18 digits are taken, which fit an int64_t, so the stoll below cannot overflow.
  if (offset.empty() || offset.size() > 18 ||
      !std::all_of(offset.begin(), offset.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  Container = parts[0];
  Offset = std::stoll(offset);
  Extension = parts[2];
  return true;
}

std::string GetOriginalFileExtension(const std::string& Name) {
  std::string container, ext;
  int64_t offset;
  if (ParseVirtualFilename(Name, container, offset, ext)) return ext;
  return platform::ExtractFileExt(Name);
}

std::string MakeVirtualFilename(const std::string& Container, int64_t Offset, const std::string& Extension) {
  return "?" + ConvertStoredName(Container) + "?" + ConvertStoredName(std::to_string(Offset)) + "?" +
         ConvertStoredName(Extension);
}

// ---- TFileDecrypter

namespace {

// Checks the header of an open container.
void CheckContainer(TKVFStream& KVF, const std::string& Filename) {
  if (KVF.GetFormat() != KFP_FORMAT || KVF.GetFileFormatVersion() <= 256)
    throw EFileDecrypterError(ResFmt(SNoKFPFile, Filename));
}

struct TEntry {
  int64_t Start = 0;
  int64_t Length = 0;
  std::string Ext;
};

// Reads the entry header at Position; false for a position outside or another chunk type.
bool ReadEntry(TKVFStream& KVF, int64_t Position, TEntry& Entry) {
  const int64_t size = KVF.Stream()->GetSize();
  // The whole chunk header must fit between Position and the end of the stream.
  if (Position < KVF_HEADER_SIZE || Position > size - KVF_CHUNK_HEADER_SIZE) return false;
  KVF.Seek(Position);
  TKVFChunkHeader header;
  KVF.BeginReadChunk(header);  // a wrong magic or length raises
  // Leaves the chunk on every way out, also for a foreign chunk type or a failed read. It is set
  // up after BeginReadChunk, so a chunk that was not entered is not skipped.
  struct Pop {
    TKVFStream& K;
    ~Pop() {
      try {
        K.SkipChunk();
      } catch (...) {
        // A destructor must not throw: the entry read so far stands, the next read reports.
      }
    }
  } pop{KVF};
  if (header.Type_ != KFP_CHUNK_FILE) return false;
  Entry.Ext = ConvertStoredName(KVF.ReadString());
  (void)KVF.ReadByte();  // the protection kind; the data is read as stored
  // Taken after the extension and the kind byte, because the data begins right behind them.
  Entry.Start = KVF.GetStreamPosition();
  // The chunk length counts from the chunk header. With Position 1000, length 500 and data
  // starting at 1020, 1000 + 500 - 1020 leaves 480 bytes.
  Entry.Length = Position + header.Length - Entry.Start;
  return true;
}

}  // namespace

TFileDecrypter::TFileDecrypter(const std::string& AFilename) : FFilename(AFilename) {
  try {
    FKVF = Owned<TKVFFileWinTypes>(New<TKVFFileWinTypes>(AFilename, ssStreamOpenRead));
  } catch (const EFileStreamError&) {
    // A file that cannot be opened keeps its own error; what fails later in reading the container
    // is reported as no container.
    throw;
  } catch (const Exception&) {
    throw EFileDecrypterError(ResFmt(SNoKFPFile, AFilename));
  }
  CheckContainer(*FKVF, AFilename);
}

Owned<TPartialStream> TFileDecrypter::GetFileStream(int64_t Position, std::string& FileExt) {
  TEntry entry;
  if (!ReadEntry(*FKVF, Position, entry)) return {};
  FileExt = entry.Ext;
  TPartialStream* w = New<TPartialStream>(FKVF->Stream(), entry.Start, entry.Length, true);
  w->ActAsObject();
  return Owned<TPartialStream>(w);
}

Owned<TStream> TFileDecrypter::GetStream(const std::string& AFileName, int64_t Position, std::string& FileExt) {
  // Opened outside the try below, so an open error reaches the caller unchanged.
  Owned<TFileStream> file(New<TFileStream>(AFileName, fmOpenRead | fmShareDenyWrite));
  TEntry entry;
  {
    // The reader works on the file held above and ends with this block, before the window takes
    // that file over.
    Owned<TKVFStreamWinTypes> kvf;
    try {
      kvf = Owned<TKVFStreamWinTypes>(New<TKVFStreamWinTypes>(file.get(), ssStreamOpenRead));
    } catch (const Exception&) {
      throw EFileDecrypterError(ResFmt(SNoKFPFile, AFileName));
    }
    CheckContainer(*kvf, AFileName);
    if (!ReadEntry(*kvf, Position, entry)) return {};
  }
  // The file is released only once the window exists; if its construction raises, the local owner
  // still closes the file.
  TOwningPartialStream* w = New<TOwningPartialStream>(file.get(), entry.Start, entry.Length, true);
  (void)file.Release();  // the window owns the file now
  w->ActAsObject();
  FileExt = entry.Ext;
  return Owned<TStream>(w);
}

// ---- handler

namespace {
// Resolves the container of a virtual name; false when the name does not parse or the
// container is not found.
bool ResolveVirtual(const std::string& Name, TFileAccessOptionsV1* Options, std::string& Container,
                    int64_t& Offset, std::string& Ext) {
  std::string stored;
  if (!ParseVirtualFilename(Name, stored, Offset, Ext)) return false;
  try {
    return FindFileInPaths(stored, {}, GetOptionSearchPaths(Options), Container);
  } catch (const Exception&) {
    return false;
  }
}
}  // namespace

// Looks at the first character alone, so a malformed virtual name is claimed too and then fails in
// GetFile.
bool TEncryptedFileAccessHandler::CanHandle(const std::string& FileName) {
  return !FileName.empty() && FileName[0] == '?';
}

Owned<TStream> TEncryptedFileAccessHandler::GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) {
  std::string container, ext;
  int64_t offset = 0;
  if (!ResolveVirtual(FileName, Options, container, offset, ext)) return {};
  std::string stored;
  Owned<TStream> s = TFileDecrypter::GetStream(container, offset, stored);
  // The extension stored in the container is reported, not the one written in the name.
  if (s) SetOriginalFileExtension(Options, "." + stored);
  return s;
}

bool TEncryptedFileAccessHandler::FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) {
  return static_cast<bool>(GetFile(FileName, Options));
}

Ref<IFileInfo> TEncryptedFileAccessHandler::QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) {
  TEncryptedFileInfo* info = New<TEncryptedFileInfo>();
  // Holds the object from the start, so each early return below hands out an info that carries the
  // name.
  Ref<IFileInfo> result(info);
  info->SetAttributes(faReadOnly);
  info->SetIsReadOnly(true);
  info->SetName(AFile);
  info->SetFullName(AFile);
  try {
    std::string container, ext, stored;
    int64_t offset = 0;
    if (!ResolveVirtual(AFile, Options, container, offset, ext)) return result;
    // Opened just to learn the extension and the length; it closes at the end of the block.
    Owned<TStream> s = TFileDecrypter::GetStream(container, offset, stored);
    if (!s) return result;
    info->FResolvedPath = container;
    info->FPosition = offset;
    info->SetExtension("." + stored);
    info->SetLength(s->GetSize());
    info->SetTimesOfFile(container);
    info->SetExists(true);
    SetOriginalFileExtension(Options, "." + stored);
  } catch (const Exception&) {
    // An error after SetExists(true) must take the mark back, since OpenRead relies on it.
    info->SetExists(false);
  }
  return result;
}

// Opens the container anew at the remembered place without another search; a failure gives an
// empty stream.
Owned<TStream> TEncryptedFileInfo::OpenRead() {
  if (!FExists) return {};
  try {
    std::string ext;
    return TFileDecrypter::GetStream(FResolvedPath, FPosition, ext);
  } catch (const Exception&) {
    return {};
  }
}

}  // namespace qb
