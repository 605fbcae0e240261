/*
 * Writes and reads a package that holds many files, each as a data chunk followed by a list chunk
 * with its class, position, size and name. A package stands alone or is appended to a program
 * file, with a trailer at the very end pointing back to its start. Writing runs from CreatePackage
 * or CreateExePackage through AddStream or a BeginWriteStream and EndWriteStream pair to
 * ClosePackage, which keeps or rolls back the result. Opening reads the list chunks into FFiles,
 * and GetFile returns windows on the data. FMode and KVF tell the methods which state they are in.
 */
#include "streams/files/Packager.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// 1,048,576 bytes: the pipe size asked for in CopyInKernel and the upper limit of the buffer in
// WriteDataChunk.
constexpr int64_t kCopyBufferSize = 1 << 20;

template <class T>
void FreeQuietly(T*& p) noexcept {
  // The pointer is cleared before Free runs, so the owner no longer holds it even when Free
  // raises. A null pointer is left alone.
  if (T* q = std::exchange(p, nullptr)) {
    try {
      q->Free();
    } catch (...) {
      // Still referenced elsewhere: it stays alive rather than dangle.
    }
  }
}

// A window in object mode (its owner frees it).
TPartialStream* NewWindow(TStream* Stream, int64_t From, int64_t Length) {
  const int64_t size = Stream->GetSize();
  // From is limited first, so that size - From cannot be negative. On a stream of 100 bytes, From
  // 90 and Length 50 give the 10 bytes from 90 on; a From past the end gives an empty window.
  From = std::clamp<int64_t>(From, 0, size);
  Length = std::clamp<int64_t>(Length, 0, size - From);
  TPartialStream* w = New<TPartialStream>(Stream, From, Length, true);
  w->ActAsObject();
  return w;
}

}  // namespace

// ---- TPackageFileListItem

bool TPackageFileListItem::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    // LoadFromStream reads these three fields in the same order, so both methods have to change
    // together.
    Stream->WriteInt64(StartPos);
    Stream->WriteInt64(Size);
    Stream->WriteString(Filename);
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TPackageFileListItem::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    StartPos = Stream->ReadInt64();
    Size = Stream->ReadInt64();
    Filename = Stream->ReadString();
    Stream->SkipSubChunk();
    // Only negative values are refused here; whether the range fits into the package is checked by
    // ReadFileList, which knows the size.
    return StartPos >= 0 && Size >= 0;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TFileList

TPackageFileListItem* TFileList::Items(int32_t Index) const noexcept {
  // An index out of range gives null, which GetFile turns into an empty result.
  return Index >= 0 && Index < Count() ? FItems[static_cast<std::size_t>(Index)] : nullptr;
}

namespace {

// Eight bytes with a to z turned into A to Z (other bytes as they are), all lanes at once: a
// byte's low seven bits plus 0x1F reach 0x80 from 'a' on, plus 0x05 from '{' on, and neither
// sum carries into the next byte.
inline uint64_t UpperCaseWord(uint64_t W) noexcept {
  constexpr uint64_t ones = 0x0101010101010101u;
  const uint64_t low = W & (0x7F * ones);
  // Leaves 0x80 in each lane that holds a lower-case letter; shifted right by two that is 0x20,
  // the bit between the cases. For 'a', 0x61 + 0x1F is 0x80 and 0x61 + 0x05 is 0x66, so the lane
  // is marked and 0x61 becomes 0x41. For '{', 0x7B + 0x05 reaches 0x80 and clears the mark. The ~W
  // term leaves out bytes from 0x80 on.
  const uint64_t lower = (low + 0x1F * ones) & ~(low + 0x05 * ones) & ~W & (0x80 * ones);
  return W ^ (lower >> 2);
}

inline uint64_t Word(const char* P) noexcept {
  uint64_t w;
  // A copy rather than a cast, as P need not be aligned to eight bytes.
  std::memcpy(&w, P, 8);
  return w;
}

// Word I (eight bytes from 8 I on, little-endian) of Name, zero-filled past its end. The last,
// partial word of a name of eight bytes or more is read as the name's last eight bytes shifted
// down, so that no byte past the name is read.
inline uint64_t NameWord(std::string_view Name, std::size_t I) noexcept {
  // I * 8 must not exceed the name's size, or rest wraps around. The callers stop at the size
  // rounded up to whole words, which also means no call for an empty name.
  const std::size_t at = I * 8, rest = Name.size() - at;
  if (rest >= 8) return Word(Name.data() + at);
  // For 11 bytes and I = 1, rest is 3: bytes 3 to 10 are loaded and shifted right by 40 bits,
  // which leaves bytes 8 to 10 at the bottom and zeros above.
  if (Name.size() >= 8) return Word(Name.data() + Name.size() - 8) >> (8 * (8 - rest));
  uint64_t w = 0;
  std::memcpy(&w, Name.data(), Name.size());
  return w;
}

// The hash of the name upper-cased (a to z only), taken word by word without making the
// upper-cased copy.
uint64_t NameHash(std::string_view Name) noexcept {
  constexpr uint64_t k = 0x9E3779B97F4A7C15u;
  // The length goes into the start value, so names that differ only in trailing zero bytes do not
  // share a hash merely because their words are equal.
  uint64_t h = (Name.size() + 1) * k;
  const std::size_t words = (Name.size() + 7) / 8;
  for (std::size_t i = 0; i < words; ++i) {
    h = (h ^ UpperCaseWord(NameWord(Name, i))) * k;
    h ^= h >> 32;
  }
  // The final mixing matters because SlotOf uses both ends: the low bits choose the slot and the
  // upper 32 are kept in it for comparison.
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9u;
  return h ^ (h >> 32);
}

// Whether Name upper-cased (a to z only) is Key: upper-cased already, of the same length and
// zero-filled to whole words.
bool SameUpperCased(std::string_view Name, const char* Key) noexcept {
  // Key must hold at least as many words as Name fills; SlotOf makes sure of it by comparing the
  // lengths first.
  const std::size_t words = (Name.size() + 7) / 8;
  uint64_t differ = 0;
  for (std::size_t i = 0; i < words; ++i) differ |= UpperCaseWord(NameWord(Name, i)) ^ Word(Key + 8 * i);
  return differ == 0;
}

// The name of a record of the index: the entry's pointer, the name's length, then the name
// upper-cased, zero-filled to whole eight-byte units.
inline std::string_view RecordName(const uint64_t* R) noexcept {
  // The view points into FRecords, so it holds only until the next name is added or the list is
  // cleared.
  return {reinterpret_cast<const char*>(R + 2), static_cast<std::size_t>(R[1])};
}

}  // namespace

// Linear probing: answers the slot that holds the name or, failing that, the free slot where it
// belongs. The table must not be empty, its size must be a power of two for the mask to work, and
// one slot must be free or the loop would not end. GrowIndex and the fill limit in Add keep these
// rules.
std::size_t TFileList::SlotOf(uint64_t H, std::string_view Name) const noexcept {
  const std::size_t mask = FSlots.size() - 1;
  const auto hash = static_cast<uint32_t>(H >> 32);
  for (std::size_t i = static_cast<std::size_t>(H) & mask;; i = (i + 1) & mask) {
    const TNameSlot& slot = FSlots[i];
    if (slot.Record == kFree) return i;
    // The stored half of the hash is compared first, so that most foreign names are passed over
    // without touching their record.
    if (slot.Hash == hash) {
      const uint64_t* r = FRecords.data() + slot.Record;
      if (r[1] == Name.size() && SameUpperCased(Name, reinterpret_cast<const char*>(r + 2))) return i;
    }
  }
}

// Add calls this when one more name would fill over 70 percent of the slots. With 16 slots 11
// names fit (110 against 112), and the twelfth doubles the table to 32.
void TFileList::GrowIndex() {
  std::vector<TNameSlot> slots(FSlots.empty() ? 16 : FSlots.size() * 2, TNameSlot{0, kFree});
  const std::size_t mask = slots.size() - 1;
  for (const TNameSlot& slot : FSlots) {
    if (slot.Record == kFree) continue;
    // The slot keeps the upper half of the hash; the lower bits are those of the name again.
    const uint64_t h = NameHash(RecordName(FRecords.data() + slot.Record));
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (slots[i].Record != kFree) i = (i + 1) & mask;
    // The indexed names are all different, so the first free slot is right without comparing any
    // names.
    slots[i] = slot;
  }
  // The old table stays in use until the new one is complete, so a failed allocation leaves the
  // index as it was.
  FSlots.swap(slots);
}

void TFileList::Add(TPackageFileListItem* Item) {
  if (!Item) {
    // A null item takes a place in the list but has no name to index.
    FItems.push_back(Item);
    return;
  }
  const std::string_view name = Item->Filename;
  // Two header words and the name in whole words: 11 bytes need 2 + 2 units.
  const std::size_t units = 2 + (name.size() + 7) / 8;
  // A slot keeps the record's position in 32 bits, with kFree marking an empty slot, so the
  // positions have to stay below kFree.
  if (units > kFree - FRecords.size()) throw std::length_error("TFileList: too many names");
  // Everything that may fail happens before the list changes.
  if ((FIndexed + 1) * 10 > FSlots.size() * 7) GrowIndex();
  FItems.reserve(FItems.size() + 1);
  const uint64_t h = NameHash(name);
  // Looked up only after GrowIndex may have run, since growing replaces the slots this reference
  // points into.
  TNameSlot& slot = FSlots[SlotOf(h, name)];
  // When the name is already indexed, the new item joins the list but FindFilename keeps answering
  // the earlier one.
  if (slot.Record == kFree) {
    const std::size_t at = FRecords.size();
    FRecords.resize(at + units, 0);
    uint64_t* r = FRecords.data() + at;
    r[0] = reinterpret_cast<uintptr_t>(Item);
    r[1] = name.size();
    // The index keeps its own upper-cased copy, so changing an item's Filename afterwards does not
    // change the name it is found under.
    for (std::size_t i = 0; i < units - 2; ++i) r[2 + i] = UpperCaseWord(NameWord(name, i));
    slot = TNameSlot{static_cast<uint32_t>(h >> 32), static_cast<uint32_t>(at)};
    ++FIndexed;
  }
  FItems.push_back(Item);  // cannot fail: the room was reserved
}

void TFileList::Clear() {
  FSlots.clear();
  FIndexed = 0;
  FRecords.clear();
  std::vector<TPackageFileListItem*> items;
  // The items are moved out before they are freed, so the list and its index are already empty
  // while Free runs.
  items.swap(FItems);
  if (FOwnsObjects)
    for (TPackageFileListItem* item : items) FreeQuietly(item);
}

TPackageFileListItem* TFileList::FindFilename(std::string_view Filename) const noexcept {
  // Without this check SlotOf would probe a table that has no slots.
  if (FSlots.empty()) return nullptr;
  const TNameSlot& slot = FSlots[SlotOf(NameHash(Filename), Filename)];
  return slot.Record == kFree ? nullptr : reinterpret_cast<TPackageFileListItem*>(FRecords[slot.Record]);
}

Owned<TFileList> TFileList::ScanForFiles(const std::string& Mask) const {
  std::vector<std::string> masks;
  std::size_t start = 0;
  while (start <= Mask.size()) {
    std::size_t end = Mask.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Mask.size();
    // Empty pieces are dropped, so a CR LF pair separates only once: "*.jpg\r\n*.png" gives two
    // masks, not three.
    if (end > start) masks.push_back(Mask.substr(start, end - start));
    start = end + 1;
  }
  return ScanForFiles(masks);
}

Owned<TFileList> TFileList::ScanForFiles(std::span<const std::string> Masks) const {
  Owned<TFileList> result(New<TFileList>(false));
  for (TPackageFileListItem* item : FItems) {
    const std::string name = platform::ExtractFileName(item->Filename);
    for (const std::string& mask : Masks) {
      if (platform::MatchesMask(name, mask)) {
        // The result receives the same item pointers, not copies, and so is usable only while
        // those entries live. Leaving the loop here keeps an item that fits several masks from
        // being added twice.
        result->Add(item);
        break;
      }
    }
  }
  return result;
}

// ---- TPackager

TPackager::TPackager() = default;

TPackager::~TPackager() {
  try {
    // A package still being written is finished here just as by an explicit ClosePackage, with its
    // failures going unreported.
    ClosePackage();
    CloseFileStream();
  } catch (...) {
    // Destructors never raise.
  }
}

TStream* TPackager::PackageStream() const noexcept { return KVF ? KVF->Stream() : nullptr; }

std::string TPackager::ReadFileName() const {
  if (FMode == pmReadEXEPackage && EXEStream) return EXEStream->FileName();
  // The stream comparison tells a package opened by file name from one opened on a stream of the
  // caller, which has no name to report.
  if (FMode == pmReadPackage && PackageFileStream && PackageStream() == PackageFileStream)
    return PackageFileStream->FileName();
  return {};
}

void TPackager::FreeStreams() noexcept {
  // Freed from the inside out: a window goes before the stream it looks into. PackageFileStream is
  // left to CloseFileStream, which also has to deal with the temporary file.
  FreeQuietly(InternalStream);
  InternalFileInfo.Reset();
  KVF.Reset();
  FreeQuietly(EXEPartialStream);
  FreeQuietly(EXEStream);
}

// Package files opened by name: a read package's file is closed; a package created by name is
// moved over its final name when FCommit is set, else removed.
void TPackager::CloseFileStream() {
  // All four members are taken over and reset first, so whatever fails below, a second call finds
  // nothing left to do.
  TFileStream* f = std::exchange(PackageFileStream, nullptr);
  const std::string temp = std::exchange(FTempName, std::string());
  const std::string final = std::exchange(FFinalName, std::string());
  const bool commit = std::exchange(FCommit, false);
  if (!f) {
    // CreatePackage may have made the temporary file and then failed to get a stream on it.
    if (!temp.empty()) ::unlink(temp.c_str());
    return;
  }
  bool ok = commit;
  try {
    if (!temp.empty() && commit) f->Flush();
  } catch (const Exception&) {
    // Asked while the stream still exists; an error recorded earlier is kept.
    if (FSystemError == 0) FSystemError = f->LastWriteError();
    ok = false;
  }
  // The duplicate keeps the file open for ReplaceFileWith after the stream and its own handle are
  // gone.
  const int handle = ok && !temp.empty() ? ::dup(f->Handle()) : -1;
  FreeQuietly(f);
  if (temp.empty()) return;
  bool replaced = false;
  // A package is made durable only when it replaces an earlier file: syncing a new one would
  // cost more than writing it.
  errno = 0;
  if (ok) replaced = platform::ReplaceFileWith(temp, handle, final, true);
  if (ok && !replaced && FSystemError == 0) FSystemError = errno;
  if (!ok) ::unlink(temp.c_str());
  if (handle >= 0) ::close(handle);
  // Only a package meant to be kept can fail here; discarding an unfinished one is not an error.
  if (commit && !replaced) throw EWriteError(LoadResString(SWriteError));
}

bool TPackager::CreatePackage(const std::string& Filename) {
  ClosePackage();
  try {
    CloseFileStream();
  } catch (const Exception&) {
    LogSwallowedException("TPackager.CreatePackage: the previous package file did not close");
  }
  try {
    int handle = -1;
    // The package grows under a temporary name beside the target, so an earlier file of that name
    // stays intact until CloseFileStream replaces it.
    FTempName = platform::CreateFileBeside(Filename, handle);
    FFinalName = Filename;
    {
      // Until the stream exists nobody else owns the handle, so it is closed when the constructor
      // raises.
      auto closeHandle = OnFailure([&] { ::close(handle); });
      PackageFileStream = New<TFileStream>(FTempName, TFileStream::TOpenHandle{handle});  // opened once, never truncated
    }
    // The overload calls ClosePackage again, but with KVF already empty that leaves
    // PackageFileStream open.
    if (!CreatePackage(PackageFileStream)) throw EFCreateError(Filename);
    return true;
  } catch (const Exception&) {
    FreeStreams();
    try {
      CloseFileStream();  // FCommit is off: the new file goes again
    } catch (const Exception&) {
      LogSwallowedException("TPackager.CreatePackage: the unfinished package file did not close");
    }
    return false;
  }
}

bool TPackager::CreatePackage(TStream* Stream) {
  ClosePackage();
  // Reset after ClosePackage, which may itself have recorded an error for the package before.
  FSystemError = 0;
  if (!Stream) return false;
  try {
    KVF = Owned<TKVFStreamWinTypes>(New<TKVFStreamWinTypes>(Stream, ssStreamCreate));
    KVF->SetFormat(PACKAGE_FORMAT);
    KVF->SetFileFormatVersion(PACKAGE_FILE_FORMAT_VERSION);
    FMode = pmCreatePackage;
    return true;
  } catch (const Exception&) {
    KVF.Reset();
    return false;
  }
}

bool TPackager::CreateExePackage(const std::string& ExeFilename) {
  ClosePackage();
  try {
    CloseFileStream();
  } catch (const Exception&) {
    LogSwallowedException("TPackager.CreateExePackage: the previous package file did not close");
  }
  try {
    EXEStream = New<TFileStream>(ExeFilename, fmOpenReadWrite | fmShareDenyWrite);
    // The old end of the program file is where the package starts. It also goes into the trailer
    // and is the size to return to on failure.
    EXEStartPos = EXEStream->GetSize();
    EXEStream->Seek(0, soEnd);
    // The window starts empty and may grow, so package positions count from 0 wherever the program
    // file ends.
    EXEPartialStream = NewWindow(EXEStream, EXEStartPos, 0);
    EXEPartialStream->SetAllowGrow(true);
    if (!CreatePackage(EXEPartialStream)) throw EFOpenError(ExeFilename);
    // Set after CreatePackage, which has just put pmCreatePackage there; only this mode makes
    // ClosePackage write the trailer.
    FMode = pmCreateEXEPackage;
    return true;
  } catch (const Exception&) {
    if (EXEStream) {
      try {
        EXEStream->SetSize(EXEStartPos);  // the program file as it was
      } catch (const Exception&) {
        LogSwallowedException("TPackager.CreateExePackage: the program file keeps a partial package");
      }
    }
    FreeStreams();
    return false;
  }
}

bool TPackager::AddFile(const std::string& Filename, Owned<TPackageFileListItem> FileInfo) {
  if (!KVF || (FMode != pmCreatePackage && FMode != pmCreateEXEPackage)) return false;
  try {
    Owned<TFileStream> file(New<TFileStream>(Filename, fmOpenRead | fmShareDenyWrite));
    // Without an entry of the caller's, the file is listed under the very name it was opened by.
    if (!FileInfo) FileInfo = NewOwned<TPackageFileListItem>(Filename);
    return AddStream(file.get(), std::move(FileInfo));
  } catch (const Exception&) {
    return false;
  }
}

int32_t TPackager::AddFiles(std::span<const std::string> Filenames) {
  int32_t added = 0;
  for (const std::string& name : Filenames)
    if (AddFile(name)) ++added;
  return added;
}

void TPackager::NoteWriteFailure() noexcept {
  if (FSystemError != 0) return;
  TFileStream* file = EXEStream ? EXEStream : PackageFileStream;
  if (!file && KVF) file = dynamic_cast<TFileStream*>(KVF->Stream());
  if (file) FSystemError = file->LastWriteError();
}

void TPackager::TruncateAt(int64_t Pos) {
  try {
    KVF->Seek(Pos);
    if (EXEPartialStream && KVF->Stream() == EXEPartialStream) {
      EXEStream->SetSize(EXEStartPos + Pos);
      EXEPartialStream->SetStreamLength(Pos);
    } else {
      KVF->Stream()->SetSize(Pos);
    }
  } catch (const Exception&) {
    // The next entry overwrites what is left.
  }
}

int64_t TPackager::CopyInKernel(TStream* Source, int64_t Size) {
  auto* src = dynamic_cast<TFileStream*>(Source);
  TStream* out = KVF->Stream();
  auto* dst = dynamic_cast<TFileStream*>(out);
  TPartialStream* window = nullptr;
  int64_t base = 0;
  if (!dst && EXEPartialStream && out == EXEPartialStream) {
    window = EXEPartialStream;
    dst = EXEStream;
    base = EXEStartPos;
  }
  if (!src || !dst || Size <= 0) return 0;
  const int64_t pos = out->GetPosition();
  if (base + pos != dst->GetSize()) return 0;  // only appending at the end of the file
  dst->Flush();
  loff_t in = 0, at = base + pos;
  int64_t left = Size;
  // Through a pipe of a megabyte: the package then receives writes of a megabyte, which the
  // page cache keeps in large pages. copy_file_range moves 64 KB at a time, and an entry that
  // does not start on a page boundary (most of them) then lands in single pages, which read
  // back half again as slowly.
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) == 0) {
    const int pipeSize = ::fcntl(pipeEnds[1], F_SETPIPE_SZ, static_cast<int>(kCopyBufferSize));
    const int64_t chunk = pipeSize > 0 ? pipeSize : 64 * 1024;  // refused: the default size
    while (left > 0) {
      const ssize_t n = ::splice(src->Handle(), &in, pipeEnds[1], nullptr,
                                 static_cast<std::size_t>(std::min(left, chunk)), SPLICE_F_MOVE);
      if (n <= 0) break;  // not supported here, or the source ended
      ssize_t moved = 0;
      while (moved < n) {
        const ssize_t m = ::splice(pipeEnds[0], nullptr, dst->Handle(), &at, static_cast<std::size_t>(n - moved),
                                   SPLICE_F_MOVE);
        if (m <= 0) break;
        moved += m;
      }
      left -= moved;
      if (moved < n) break;  // bytes left in the pipe are dropped: the rest is copied from Size - left
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    in = Size - left;
    at = base + pos + (Size - left);
  }
  while (left > 0) {
    const ssize_t n = ::copy_file_range(src->Handle(), &in, dst->Handle(), &at, static_cast<std::size_t>(left), 0);
    if (n <= 0) break;  // not supported here, or the source ended: the caller copies the rest
    left -= n;
  }
  const int64_t copied = Size - left;
  if (copied > 0) {
    // The streams learn of the bytes written behind them.
    dst->SetSize(base + pos + copied);
    if (window) window->SetStreamLength(pos + copied);
    out->SetPosition(pos + copied);
  }
  return copied;
}

void TPackager::WriteDataChunk(TStream* Stream, TPackageFileListItem& FileInfo) {
  const int64_t size = Stream->GetSize();
  const int64_t start = KVF->WriteDummyChunkHeader();
  FileInfo.StartPos = start + KVF_CHUNK_HEADER_SIZE;
  FileInfo.Size = size;
  const int64_t done = CopyInKernel(Stream, size);
  // The rest through one large buffer: reads and writes of a megabyte go past the file
  // streams' own buffers straight to the files.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<int64_t>(size - done, kCopyBufferSize)));
  Stream->SetPosition(done);
  TStream* out = KVF->Stream();
  for (int64_t left = size - done; left > 0;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(left, kCopyBufferSize));
    Stream->ReadBuffer(buffer.data(), n);
    out->WriteBuffer(buffer.data(), n);
    left -= n;
  }
  const int64_t length = KVF->GetLength(start);
  if (length != KVF_CHUNK_HEADER_SIZE + size) throw EReadError(LoadResString(SReadError));
  KVF->Seek(start);
  KVF->WriteChunkHeader(PACKAGE_CHUNK_FILEDATA, length);
  KVF->Seek(start + length);
}

void TPackager::WriteListChunk(TPackageFileListItem& FileInfo) {
  const int64_t start = KVF->WriteDummyChunkHeader();
  KVF->WriteString(FileInfo.ClassName());
  if (!FileInfo.SaveToStream(KVF.get())) throw EWriteError(LoadResString(SWriteError));
  const int64_t length = KVF->GetLength(start);
  if (length > 0x7FFFFFFF) throw EWriteError(LoadResString(SWriteError));
  KVF->Seek(start);
  KVF->WriteChunkHeader(PACKAGE_CHUNK_FILELIST, length);
  KVF->Seek(start + length);
}

bool TPackager::AddStream(TStream* Stream, Owned<TPackageFileListItem> FileInfo) {
  if (!KVF || (FMode != pmCreatePackage && FMode != pmCreateEXEPackage) || InternalStream || !Stream || !FileInfo)
    return false;
  int64_t entryStart;
  try {
    if (Stream->GetSize() > PACKAGE_MAX_FILE_SIZE) return false;
    entryStart = KVF->GetStreamPosition();
  } catch (const Exception&) {
    return false;
  }
  try {
    WriteDataChunk(Stream, *FileInfo);
    WriteListChunk(*FileInfo);
  } catch (const Exception&) {
    NoteWriteFailure();
    TruncateAt(entryStart);
    return false;
  }
  KVF->WriteChunk();
  KVF->WriteChunk();
  FFiles.Add(FileInfo.Release());
  return true;
}

TStream* TPackager::BeginWriteStream(Owned<TPackageFileListItem> FileInfo) {
  if (!KVF || (FMode != pmCreatePackage && FMode != pmCreateEXEPackage) || InternalStream || !FileInfo)
    return nullptr;
  try {
    FInternalChunkStart = KVF->WriteDummyChunkHeader();
    InternalStream = NewWindow(KVF->Stream(), FInternalChunkStart + KVF_CHUNK_HEADER_SIZE, 0);
    InternalStream->SetAllowGrow(true);
    FileInfo->StartPos = FInternalChunkStart + KVF_CHUNK_HEADER_SIZE;
    InternalFileInfo = std::move(FileInfo);
    return InternalStream;
  } catch (const Exception&) {
    FreeQuietly(InternalStream);
    TruncateAt(FInternalChunkStart);
    return nullptr;
  }
}

bool TPackager::EndWriteStream() {
  if (!InternalStream) return false;
  const int64_t size = InternalStream->GetSize();
  FreeQuietly(InternalStream);
  Owned<TPackageFileListItem> info = std::move(InternalFileInfo);
  try {
    if (size > PACKAGE_MAX_FILE_SIZE) throw EWriteError(LoadResString(SWriteError));
    info->Size = size;
    KVF->Seek(FInternalChunkStart);
    KVF->WriteChunkHeader(PACKAGE_CHUNK_FILEDATA, KVF_CHUNK_HEADER_SIZE + size);
    KVF->Seek(FInternalChunkStart + KVF_CHUNK_HEADER_SIZE + size);
    WriteListChunk(*info);
  } catch (const Exception&) {
    NoteWriteFailure();
    TruncateAt(FInternalChunkStart);
    return false;
  }
  KVF->WriteChunk();
  KVF->WriteChunk();
  FFiles.Add(info.Release());
  return true;
}

void TPackager::WriteExeTrailer() {
  KVF->GotoEnd();
  KVF->WriteData(PACKAGE_EXE_MAGIC, 4);
  KVF->WriteInt64(EXEStartPos);
  KVF->WriteInt64(EXEPartialStream->GetSize());
}

bool TPackager::ClosePackage() {
  bool ok = true;
  if (KVF) {
    const bool created = FMode == pmCreatePackage || FMode == pmCreateEXEPackage;
    if (InternalStream) {
      FreeQuietly(InternalStream);
      InternalFileInfo.Reset();
      TruncateAt(FInternalChunkStart);
    }
    if (FMode == pmCreateEXEPackage) {
      try {
        WriteExeTrailer();
      } catch (const Exception&) {
        NoteWriteFailure();
        ok = false;
      }
    }
    try {
      KVF->Close();
    } catch (const Exception&) {
      if (created) NoteWriteFailure();
      ok = false;
    }
    KVF.Reset();
    FreeQuietly(EXEPartialStream);
    if (EXEStream) {
      if (FMode == pmCreateEXEPackage) {
        try {
          EXEStream->Flush();
        } catch (const Exception&) {
          NoteWriteFailure();
          ok = false;
        }
        if (!ok) {
          try {
            EXEStream->SetSize(EXEStartPos);
            EXEStream->Flush();
          } catch (const Exception&) {
            LogSwallowedException("TPackager.ClosePackage: the program file keeps a partial package");
          }
        }
      }
      FreeQuietly(EXEStream);
    }
    if (PackageFileStream) {
      FCommit = created && ok;
      try {
        CloseFileStream();
      } catch (const Exception&) {
        ok = false;
      }
    }
  }
  FFiles.Clear();
  FMode = pmNone;
  return ok;
}

bool TPackager::OpenPackage(const std::string& Filename) {
  ClosePackage();
  try {
    CloseFileStream();
  } catch (const Exception&) {
    LogSwallowedException("TPackager.OpenPackage: the previous package file did not close");
  }
  try {
    PackageFileStream = New<TFileStream>(Filename, fmOpenRead | fmShareDenyWrite);
  } catch (const Exception&) {
    return false;
  }
  if (OpenPackage(PackageFileStream)) return true;
  try {
    CloseFileStream();
  } catch (const Exception&) {
    LogSwallowedException("TPackager.OpenPackage: the refused package file did not close");
  }
  return false;
}

bool TPackager::OpenPackage(TStream* Stream) {
  ClosePackage();
  if (!Stream) return false;
  try {
    KVF = Owned<TKVFStreamWinTypes>(New<TKVFStreamWinTypes>(Stream, ssStreamOpenRead));
    if (KVF->GetFormat() != PACKAGE_FORMAT || !ReadFileList()) throw EReadError(LoadResString(SReadError));
    FMode = pmReadPackage;
    return true;
  } catch (const Exception&) {
    KVF.Reset();
    FFiles.Clear();
    return false;
  }
}

bool TPackager::ReadFileList() {
  FFiles.Clear();
  TStream* stream = KVF->Stream();
  const int64_t size = stream->GetSize();
  KVF->GotoFirstChunk();
  const int32_t numChunks = KVF->Header.NumChunks;
  for (int32_t i = 0; i < numChunks; ++i) {
    TKVFChunkHeader header;
    KVF->BeginReadChunk(header);  // a wrong magic or a length leaving the package raises
    if (header.Type_ == PACKAGE_CHUNK_FILELIST) {
      const MetaClass* meta = ClassRegistry::GetClass(KVF->ReadString());
      if (!meta || !meta->InheritsFrom(TPackageFileListItem::StaticClass()) || meta->IsAbstract()) return false;
      Owned<TPackageFileListItem> item(static_cast<TPackageFileListItem*>(meta->Create()));
      if (!item->LoadFromStream(KVF.get())) return false;
      if (item->StartPos > size || item->Size > size - item->StartPos) return false;
      FFiles.Add(item.get());  // the list owns it only once it took it (Add may run out of memory)
      (void)item.Release();
    }
    KVF->SkipChunk();
  }
  return true;
}

bool TPackager::IsEXEPackage(const std::string& EXEFilename) {
  try {
    Owned<TFileStream> file(New<TFileStream>(EXEFilename, fmOpenRead | fmShareDenyNone));
    const int64_t size = file->GetSize();
    if (size < PACKAGE_EXE_TRAILER_SIZE) return false;
    file->SetPosition(size - PACKAGE_EXE_TRAILER_SIZE);
    char trailer[PACKAGE_EXE_TRAILER_SIZE];
    file->ReadBuffer(trailer, PACKAGE_EXE_TRAILER_SIZE);
    int64_t start;
    std::memcpy(&start, trailer + 4, 8);
    return std::memcmp(trailer, PACKAGE_EXE_MAGIC, 4) == 0 && start >= 0 &&
           start <= size - PACKAGE_EXE_TRAILER_SIZE;
  } catch (const Exception&) {
    return false;
  }
}

bool TPackager::OpenEXEPackage(const std::string& EXEFilename) {
  ClosePackage();
  try {
    CloseFileStream();
  } catch (const Exception&) {
    LogSwallowedException("TPackager.OpenEXEPackage: the previous package file did not close");
  }
  try {
    EXEStream = New<TFileStream>(EXEFilename, fmOpenRead | fmShareDenyWrite);
    const int64_t size = EXEStream->GetSize();
    if (size < PACKAGE_EXE_TRAILER_SIZE) throw EReadError(LoadResString(SReadError));
    EXEStream->SetPosition(size - PACKAGE_EXE_TRAILER_SIZE);
    char trailer[PACKAGE_EXE_TRAILER_SIZE];
    EXEStream->ReadBuffer(trailer, PACKAGE_EXE_TRAILER_SIZE);
    int64_t start, length;
    std::memcpy(&start, trailer + 4, 8);
    std::memcpy(&length, trailer + 12, 8);
    if (std::memcmp(trailer, PACKAGE_EXE_MAGIC, 4) != 0 || start < 0 || start > size - PACKAGE_EXE_TRAILER_SIZE ||
        length < 0)
      throw EReadError(LoadResString(SReadError));
    EXEStartPos = start;
    EXEPartialStream = NewWindow(EXEStream, start, length);
    if (!OpenPackage(EXEPartialStream)) throw EReadError(LoadResString(SReadError));
    FMode = pmReadEXEPackage;
    return true;
  } catch (const Exception&) {
    FreeStreams();
    return false;
  } catch (...) {
    // Not the package's fault (the memory ran out): the caller hears it, nothing is kept open.
    FreeStreams();
    throw;
  }
}

Owned<TPartialStream> TPackager::GetFile(const TPackageFileListItem* FileInfo) {
  if (!KVF || !FileInfo || FileInfo->StartPos < 0 || FileInfo->Size < 0) return {};
  try {
    return Owned<TPartialStream>(NewWindow(KVF->Stream(), FileInfo->StartPos, FileInfo->Size));
  } catch (const Exception&) {
    return {};
  }
}

Owned<TPartialStream> TPackager::GetFile(const std::string& Filename) { return GetFile(FFiles.FindFilename(Filename)); }

Owned<TPartialStream> TPackager::GetFile(int32_t FileNr) { return GetFile(FFiles.Items(FileNr)); }

int64_t TPackager::GetFileSize(const std::string& FileName) {
  const TPackageFileListItem* item = FFiles.FindFilename(FileName);
  return item ? item->Size : 0;
}

bool TPackager::CopyFileTo(const TPackageFileListItem* FileInfo, const std::string& DstFilename) {
  Owned<TPartialStream> source = GetFile(FileInfo);
  if (!source) return false;
  std::string temp;
  try {
    int handle = -1;
    temp = platform::CreateFileBeside(DstFilename, handle);
    Owned<TFileStream> out;
    {
      auto closeHandle = OnFailure([&] { ::close(handle); });
      out = Owned<TFileStream>(New<TFileStream>(temp, TFileStream::TOpenHandle{handle}));
    }
    if (source->GetSize() > 0 && out->CopyFrom(source.get(), 0) != source->GetSize())
      throw EWriteError(LoadResString(SWriteError));
    out->Flush();
    const bool ok = platform::ReplaceFileWith(temp, out->Handle(), DstFilename);
    temp.clear();
    return ok;
  } catch (const Exception&) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return false;
  }
}

// ---- unit

Unit PackagerUnit{"Packager", [] { ClassRegistry::RegisterClass(TPackageFileListItem::StaticClass()); },
                  [] { ClassRegistry::UnRegisterClass(TPackageFileListItem::StaticClass()); }};

}  // namespace qb
