/*
 * Implements the chunked format over a TStream. For writing, an item is pushed on a stack with a
 * placeholder header, which is patched with the length when the item is closed. For reading, the
 * stacks hold the end positions of the open items, and FReadEnd, the innermost of them, bounds
 * lengths and counts before they are believed. Finish closes what is still open and rewrites the
 * file header, and Close then also lets go of the stream. Nested streams work on a window of the
 * parent's stream, so the parent has to be moved past the window afterwards.
 */
#include "streams/chunked/KVFStream.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "streams/chunked/Extended.h"

namespace qb {

namespace {

constexpr char kHeaderID[4] = {'K', 'V', 'R', 'F'};
constexpr char kChunkID[4] = {'C', 'H', 'N', 'K'};
constexpr unsigned char kBOM[3] = {0xEF, 0xBB, 0xBF};
// Lengths and counts are stored in signed 32-bit fields, so nothing longer can be written.
constexpr int64_t kMaxLength = std::numeric_limits<int32_t>::max();

TKVFHeader NewHeader() {
  TKVFHeader h{};
  std::memcpy(h.ID, kHeaderID, 4);
  h.Version = KVF_HEADER_VERSION;
  return h;
}

[[noreturn]] void RaiseKVF(int32_t code) { RaiseKVFError(code); }

// Call this inside a catch block only, as std::current_exception is null elsewhere. Later failures
// are dropped, so a cleanup can run to its end and then raise what went wrong first.
void Keep(std::exception_ptr& first) {
  if (!first) first = std::current_exception();
}

}  // namespace

void RaiseKVFError(int32_t ErrCode) { throw EKVFError(KVFErrorMessage(ErrCode)); }

std::string KVFErrorMessage(int32_t ErrCode) {
  switch (ErrCode) {
    case KVF_ERR_NONE: return LoadResString(SKVFNoError);
    case KVF_ERR_OPEN: return LoadResString(SKVFCannotOpen);
    case KVF_ERR_NOT_FOUND: return LoadResString(SKVFNotFound);
    case KVF_ERR_NO_KVF: return LoadResString(SKVFNoKVFFile);
    case KVF_ERR_CHUNK_HEADER: return LoadResString(SKVFWrongChunkHeader);
    case KVF_ERR_FILE_FORMAT: return LoadResString(SKVFWrongFileFormat);
    case KVF_ERR_CREATE: return LoadResString(SKVFCannotCreate);
    case KVF_ERR_READ: return LoadResString(SKVFReadError);
    case KVF_ERR_WRITE: return LoadResString(SKVFWriteError);
    default: return LoadResString(SKVFUnknownError);
  }
}

// ---- chunk items

void TKVFChunkItem::BeginWrite(TStream& Stream) {
  StartPosition = Stream.GetPosition();
  Length = 0;
  // Type and length both stay 0 until EndWrite patches the real header in. BeginReadChunk refuses
  // a chunk that was never closed, because its length does not cover the header.
  const TKVFChunkHeader placeholder{{'C', 'H', 'N', 'K'}, 0, 0};
  Stream.WriteBuffer(&placeholder, KVF_CHUNK_HEADER_SIZE);
}

void TKVFChunkItem::EndWrite(TStream& Stream) {
  const int64_t p = Stream.GetPosition();
  // The length counts the 12 header bytes too: 20 bytes of payload give 32. It is negative when
  // the position was moved before the start of the chunk.
  const int64_t len = p - StartPosition;
  if (len < 0 || len > kMaxLength) RaiseKVF(KVF_ERR_WRITE);
  Length = static_cast<int32_t>(len);
  std::memcpy(ChunkHeader.ID, kChunkID, 4);
  ChunkHeader.Length = Length;
  Stream.PatchBuffer(StartPosition, &ChunkHeader, KVF_CHUNK_HEADER_SIZE);
}

int32_t TKVFChunkItem::BeginRead(TStream& Stream) {
  StartPosition = Stream.GetPosition();
  Stream.ReadBuffer(&ChunkHeader, KVF_CHUNK_HEADER_SIZE);
  // Only the ID is tested here. Whether the length is possible depends on the enclosing item,
  // which BeginReadChunk knows.
  if (std::memcmp(ChunkHeader.ID, kChunkID, 4) != 0) RaiseKVF(KVF_ERR_CHUNK_HEADER);
  Length = ChunkHeader.Length;
  return KVF_CHUNK_HEADER_SIZE;
}

// ---- TKVFStream: life

TKVFStream::TKVFStream() : Header(NewHeader()) {}

TKVFStream::TKVFStream(TStream* AStream, TStreamStatus Status) : Header(NewHeader()) { Init(AStream, Status); }

TKVFStream::~TKVFStream() {
  try {
    Close();
  } catch (...) {
    // Destructors never raise; Close reports.
  }
}

TKVFStream* TKVFStream::CreateOfSameClass(TStream* AStream, TStreamStatus Status) {
  TKVFStream* s = New<TKVFStream>(AStream, Status);
  s->ActAsObject();
  return s;
}

void TKVFStream::ClearStacks() noexcept {
  ReadSubChunkStack.Clear();
  WriteSubChunkStack.Clear();
  WriteKVFChunkStack.Clear();
  ReadKVFChunkStack.Clear();
  // The ends must go with the stacks, or ReadLimit would go on bounding reads by an item that is
  // no longer open.
  FReadEnd = -1;
  FReadChunkEnd = -1;
}

// Attaches AStream without taking ownership and does not release an earlier stream, so
// SetBaseStream calls ReleaseStream first. The two simple statuses touch neither header nor
// position: such a stream is used from where it stands.
void TKVFStream::Init(TStream* AStream, TStreamStatus Status) {
  ClearStacks();
  FNumChunks = 0;
  FOwnsStream = false;
  Header = NewHeader();
  SetStream(AStream, Status);
  if (!FStream) return;
  // When the header cannot be written or read, this object ends up without a stream, and AStream
  // is still the caller's to free.
  auto dropStream = OnFailure([&] { SetStream(nullptr, ssNoStream); });
  switch (Status) {
    case ssStreamCreate:
      FStream->SetPosition(0);
      WriteHeader();
      break;
    case ssStreamOpenRead:
    case ssStreamOpenWrite:
      FStream->SetPosition(0);
      ReadHeader();
      break;
    default: break;
  }
}

void TKVFStream::SetBaseStream(IStream* BaseStream, TStreamStatus Status) {
  ReleaseStream();
  if (!BaseStream) return;  // the status stays
  TIStreamWrapper* wrapper = New<TIStreamWrapper>(Ref<IStream>(BaseStream));
  {
    auto freeWrapper = OnFailure([&] { wrapper->Free(); });
    Init(wrapper, Status);
  }
  // Set only after Init, which clears the flag.
  FOwnsStream = true;
}

void TKVFStream::ReleaseStream() noexcept {
  TStream* s = FStream;
  const bool owned = FOwnsStream;
  // The members are cleared before the stream is freed, so this object no longer points to it
  // while Free runs or when it fails.
  SetStream(nullptr, StreamStatus);  // the status stays
  FOwnsStream = false;
  ClearStacks();
  if (owned && s) {
    try {
      s->Free();
    } catch (...) {
      // The stream refused destruction (still referenced); it stays alive.
    }
  }
}

// Every step is tried even after a failure; PopWrite removes its item in either case, so the loops
// end. The stream stays attached, and calling this again is harmless: the stacks are then empty
// and only the header is written once more. EndSubStream relies on that, since freeing the nested
// stream finishes it a second time.
void TKVFStream::Finish() {
  if (!FStream) return;
  std::exception_ptr first;
  while (!WriteSubChunkStack.Empty()) {
    try {
      WriteSubChunkStack.PopWrite(*FStream);
    } catch (...) {
      Keep(first);
    }
  }
  while (!WriteKVFChunkStack.Empty()) {
    try {
      WriteKVFChunkStack.PopWrite(*FStream);
      // Reached only when the header was patched, so a chunk whose closing failed is not counted.
      ++FNumChunks;
    } catch (...) {
      Keep(first);
    }
  }
  ReadSubChunkStack.Clear();
  ReadKVFChunkStack.Clear();
  FReadEnd = -1;
  FReadChunkEnd = -1;
  if (StreamStatus == ssStreamCreate || StreamStatus == ssStreamOpenWrite) {
    try {
      if (FNumChunks > 0 || FStream->GetSize() > 0) WriteHeader();
    } catch (...) {
      Keep(first);
    }
  }
  if (first) std::rethrow_exception(first);
}

void TKVFStream::Close() {
  std::exception_ptr first;
  try {
    Finish();
  } catch (...) {
    Keep(first);
  }
  ReleaseStream();
  // ReleaseStream keeps the status, so it is reset here. A second Close finds no stream and
  // changes nothing more.
  SetStream(nullptr, ssNoStream);
  if (first) std::rethrow_exception(first);
}

void TKVFStream::WriteHeader() {
  if (!HasStream()) return;
  const int64_t pos = FStream->GetPosition();
  const int64_t size = FStream->GetSize();
  Header.NumChunks = FNumChunks;
  // This field gets the low 32 bits only: a size of 0x140000000 is stored as 0x40000000, while
  // Size holds it whole.
  Header.Size32 = static_cast<int32_t>(static_cast<uint32_t>(size));
  Header.Size = size;
  FStream->SetPosition(0);
  FStream->WriteBuffer(&Header, KVF_HEADER_SIZE);
  // Called at position 0, as Init does, the stream is left at 32, where the first chunk goes. From
  // anywhere else the header is rewritten without disturbing the caller's position.
  if (pos != 0) FStream->SetPosition(pos);
}

void TKVFStream::ReadHeader() {
  if (!HasStream()) return;
  TKVFHeader h;
  FStream->ReadBuffer(&h, KVF_HEADER_SIZE);
  if (std::memcmp(h.ID, kHeaderID, 4) != 0) RaiseKVF(KVF_ERR_NO_KVF);
  if (h.Version <= 0x00010001) h.Size = h.Size32;  // older headers have no 64-bit size
  // Header and the count change only after the ID was accepted, so a foreign file leaves both as
  // they were.
  Header = h;
  // Chunks appended later count on from this number, so Finish stores the total of old and new
  // ones.
  FNumChunks = h.NumChunks;
}

void TKVFStream::RaiseNoStream(bool Writing) {
  if (Writing) throw EWriteError(LoadResString(SWriteError));
  throw EReadError(LoadResString(SReadError));
}

// ---- positioning

int64_t TKVFStream::GetStreamPosition() { return HasStream() ? FStream->GetPosition() : -1; }

// The positioning methods do nothing without a stream, whereas the value methods raise an error.
// They leave the stacks alone: a write item that is open gets its length from wherever the
// position is when it is closed.
void TKVFStream::Seek(int64_t NewPos) {
  if (HasStream()) FStream->SetPosition(NewPos);
}

void TKVFStream::GotoEnd() {
  if (HasStream()) FStream->Seek(0, soEnd);
}

void TKVFStream::GotoFirstChunk() {
  if (HasStream()) FStream->SetPosition(KVF_HEADER_SIZE);
}

void TKVFStream::Skip(int64_t Bytes) {
  if (HasStream()) FStream->Seek(Bytes, soCurrent);
}

bool TKVFStream::Eof() {
  if (!HasStream()) return true;
  return FStream->GetPosition() >= FStream->GetSize();
}

int64_t TKVFStream::GetSize() { return HasStream() ? FStream->GetSize() : 0; }

void TKVFStream::SetSize(int64_t Value) {
  if (HasStream()) FStream->SetSize(Value);
}

// Asks the stream itself first, then looks inside a wrapper such as SetBaseStream attaches; a new
// wrapper is made only when neither gives an IStream.
Ref<IStream> TKVFStream::GetStream() {
  if (!FStream) return nullptr;
  if (Ref<IStream> s = Query<IStream>(FStream->ObjectIdentity())) return s;
  if (auto* w = dynamic_cast<TIStreamWrapper*>(FStream)) return w->OriginalStream;  // no double wrap
  return Ref<IStream>(New<TTStreamWrapper>(FStream, false));
}

[[noreturn]] void TKVFStream::UserError(int32_t ErrCode) { RaiseKVF(ErrCode); }

void TKVFStream::RaiseReadError() { throw EReadError(LoadResString(SReadError)); }

void TKVFStream::PutSlow(const void* Data, int32_t Count) { Out().WriteBuffer(Data, Count); }

void TKVFStream::GetSlow(void* Data, int32_t Count) { In().ReadBuffer(Data, Count); }

// ---- sub-chunks and chunks

void TKVFStream::BeginSubChunkSlow(int32_t Version) {
  TStream& s = Out();
  // The item must be pushed before the header is written, as it records the position where the
  // header starts. If the write fails it is popped again, so no later EndSubChunk patches a header
  // that is not there. Version 0 means no version word, and readers get 0 back for such a
  // sub-chunk.
  WriteSubChunkStack.Push(s.GetPosition(), Version != 0);
  auto unpush = OnFailure([&] { WriteSubChunkStack.Pop(); });
  TSubChunkItem::WriteHeader(s, Version);
}

void TKVFStream::EndSubChunkSlow() {
  if (!WriteSubChunkStack.Empty()) WriteSubChunkStack.PopWrite(*FStream);
}

int32_t TKVFStream::ReadSubChunkHeaderSlow(int32_t& Version) {
  TStream& s = In();
  const int64_t limit = ReadLimit();
  const int64_t start = s.GetPosition();
  uint32_t word;
  // Only the length word is read at first, because an empty unversioned sub-chunk at the end of
  // the data has no more than these 4 bytes.
  s.ReadBuffer(&word, 4);
  // A word of 0x80000014 means a versioned sub-chunk of 20 bytes: 8 of them are header, so 12 are
  // answered as payload.
  const auto length = static_cast<int32_t>(word & 0x7FFFFFFFu);
  int32_t version = 0;
  int32_t headerBytes = 4;
  if (word & 0x80000000u) {
    s.ReadBuffer(&version, 4);
    headerBytes = 8;
  }
  // A length that does not cover its own header or leaves the enclosing item is damage: it
  // would make readers loop or step backwards.
  if (length < headerBytes || start + length > limit) RaiseKVF(KVF_ERR_CHUNK_HEADER);
  ReadSubChunkStack.Push(start + length);
  FReadEnd = start + length;
  Version = version;
  return length - headerBytes;
}

void TKVFStream::SkipSubChunkSlow() {
  if (ReadSubChunkStack.Empty()) return;
  // The end is an absolute position, so it does not matter how much of the payload was read; a
  // reader that went too far is brought back. The item is popped before the seek and is therefore
  // closed even if that fails.
  const int64_t end = ReadSubChunkStack.Top();
  ReadSubChunkStack.Pop();
  UpdateReadEnd();
  FStream->SetPosition(end);
}

bool TKVFStream::SubChunkEnd() {
  // Without an open sub-chunk the answer is false even at the end of the stream, so a loop that
  // waits for true needs one open.
  if (ReadSubChunkStack.Empty() || !FStream) return false;
  return FStream->GetPosition() >= ReadSubChunkStack.Top();
}

void TKVFStream::BeginChunk(uint32_t ChunkType) {
  WriteKVFChunkStack.PushWrite(Out(), TKVFChunkItem(ChunkType));
  // The chunk is already open and its placeholder written, so whatever a handler writes now
  // becomes payload.
  if (OnBeginChunk) OnBeginChunk(static_cast<int32_t>(ChunkType));
}

// Sub-chunks begun inside the chunk must be closed first. This method does not touch their stack,
// and a length patched later would also cover bytes behind the chunk.
void TKVFStream::EndChunk() {
  if (WriteKVFChunkStack.Empty() || !FStream) return;
  WriteKVFChunkStack.PopWrite(*FStream);
  ++FNumChunks;
}

int32_t TKVFStream::BeginReadChunk(TKVFChunkHeader& ChunkHeader) {
  TStream& s = In();
  // Taken before the new item is pushed, so this is the end of the enclosing item, or of the
  // stream when none is open.
  const int64_t limit = ReadLimit();
  TKVFChunkItem item;
  item.BeginRead(s);
  // The length must cover the 12 header bytes and stay within the limit, or SkipChunk would step
  // backwards or leave the enclosing item. Nothing has been pushed at this point, so a refused
  // chunk leaves the stacks unchanged.
  if (item.Length < KVF_CHUNK_HEADER_SIZE || item.End() > limit) RaiseKVF(KVF_ERR_CHUNK_HEADER);
  ReadKVFChunkStack.Push(item);
  // The chunk's end is kept twice because a sub-chunk inside lowers FReadEnd alone. With a chunk
  // ending at 132 and a sub-chunk ending at 80, FReadEnd is 80 until the sub-chunk is skipped, and
  // UpdateReadEnd then brings back 132.
  FReadEnd = FReadChunkEnd = item.End();
  ChunkHeader = item.ChunkHeader;
  if (OnBeginReadChunk) OnBeginReadChunk(static_cast<int32_t>(ChunkHeader.Type_));
  return item.Length - KVF_CHUNK_HEADER_SIZE;
}

void TKVFStream::SkipChunk() {
  if (ReadKVFChunkStack.Empty() || !FStream) return;
  const int64_t end = ReadKVFChunkStack.Top().End();
  // Sub-chunks opened inside must have been skipped before. Their ends would stay on the other
  // stack and, being the lesser ones, go on limiting later reads.
  ReadKVFChunkStack.Pop();
  FReadChunkEnd = ReadKVFChunkStack.Empty() ? -1 : ReadKVFChunkStack.Top().End();
  UpdateReadEnd();
  FStream->SetPosition(end);
}

bool TKVFStream::ChunkEnd() {
  if (ReadKVFChunkStack.Empty() || !FStream) return false;
  return FStream->GetPosition() >= ReadKVFChunkStack.Top().End();
}

// Starts a chunk by hand, outside the stacks, so Finish does not close it. The caller keeps the
// answered start, writes the payload, seeks back to write the real header with the length that
// GetLength gives, and seeks to the end again. WriteCopyrightChunk follows this pattern.
int64_t TKVFStream::WriteDummyChunkHeader() {
  TStream& s = Out();
  const int64_t start = s.GetPosition();
  WriteChunkHeader(0, 0);
  return start;
}

int64_t TKVFStream::GetLength(int64_t Start) { return GetStreamPosition() - Start; }

// Length includes the header and is cut to its low 32 bits without a test, so callers check the
// range beforehand.
void TKVFStream::WriteChunkHeader(uint32_t ChunkType, int64_t Length) {
  TKVFChunkHeader h{{'C', 'H', 'N', 'K'}, ChunkType, static_cast<int32_t>(static_cast<uint32_t>(Length))};
  Out().WriteBuffer(&h, KVF_CHUNK_HEADER_SIZE);
}

// Unlike BeginReadChunk this neither tests the length nor opens an item, so SkipChunk, ChunkEnd
// and the read limit know nothing of the chunk.
void TKVFStream::ReadChunkHeader(TKVFChunkHeader& ChunkHeader) {
  In().ReadBuffer(&ChunkHeader, KVF_CHUNK_HEADER_SIZE);
  if (std::memcmp(ChunkHeader.ID, kChunkID, 4) != 0) RaiseKVF(KVF_ERR_CHUNK_HEADER);
}

void TKVFStream::CallChunkNotLoaded(const TKVFChunkHeader& ChunkHeader) {
  if (OnChunkNotLoaded) OnChunkNotLoaded(ChunkHeader, *this);
}

void TKVFStream::WriteCopyrightChunk(const TKVFCopyrightInformation& Info) {
  const int64_t start = WriteDummyChunkHeader();
  WriteString(Info.Author);
  WriteString(Info.Creator);
  WriteString(Info.Date);
  const int64_t end = GetStreamPosition();
  if (end - start > kMaxLength) RaiseKVF(KVF_ERR_WRITE);
  Seek(start);
  WriteChunkHeader(KVF_CHUNK_COPYRIGHT, end - start);
  ++FNumChunks;
  // Without this seek the next write would land on the payload just written, as the header was
  // patched by moving back.
  Seek(end);
}

// Reads the payload only, in the order in which it was written; the caller has read the chunk
// header already.
void TKVFStream::ReadCopyrightChunk(TKVFCopyrightInformation& Info) {
  ReadString(Info.Author);
  ReadString(Info.Creator);
  ReadString(Info.Date);
}

TKVFCopyrightInformation TKVFStream::ReadCopyrightChunk() {
  TKVFCopyrightInformation info;
  ReadCopyrightChunk(info);
  return info;
}

// ---- values

void TKVFStream::WriteStringSlow(std::string_view Value) {
  // The stored count includes the 3 bytes of the mark, which lowers the limit by 3: a text of 2
  // bytes is stored with count 5 and takes 9 bytes in all. The test comes first, so a refused text
  // writes nothing.
  if (Value.size() > static_cast<std::size_t>(kMaxLength - 3)) throw EWriteError(LoadResString(SWriteError));
  // The count and the byte-order mark as one 7-byte write (little-endian).
  const uint64_t head = static_cast<uint32_t>(Value.size() + 3) | uint64_t{kBOM[0]} << 32 | uint64_t{kBOM[1]} << 40 |
                        uint64_t{kBOM[2]} << 48;
  TStream& s = Out();
  s.WriteBuffer(&head, 7);
  if (!Value.empty()) s.WriteBuffer(Value.data(), static_cast<int32_t>(Value.size()));
}

void TKVFStream::WriteAnsiString(std::string_view Value) {
  if (Value.size() > static_cast<std::size_t>(kMaxLength)) throw EWriteError(LoadResString(SWriteError));
  const auto count = static_cast<int32_t>(Value.size());
  TStream& s = Out();
  s.WriteBuffer(&count, 4);
  if (count > 0) s.WriteBuffer(Value.data(), count);
}

void TKVFStream::WriteWidestring(std::u16string_view Value) {
  // The count is in UTF-16 units and the bytes are twice that, so half the limit keeps count * 2
  // within 32 bits.
  if (Value.size() > static_cast<std::size_t>(kMaxLength / 2)) throw EWriteError(LoadResString(SWriteError));
  const auto count = static_cast<int32_t>(Value.size());
  TStream& s = Out();
  s.WriteBuffer(&count, 4);
  if (count > 0) s.WriteBuffer(Value.data(), count * 2);
}

void TKVFStream::ReadAnsiString(std::string& Value) {
  const int32_t count = ReadInteger();
  Value.clear();
  if (count < 1) return;
  // A damaged count fails here, before the string is resized to it. The call needs a stream, which
  // the ReadInteger above has made sure of by raising an error without one.
  CheckAvailable(count);
  Value.resize(static_cast<std::size_t>(count));
  In().ReadBuffer(Value.data(), count);
}

std::string TKVFStream::ReadAnsiString() {
  std::string v;
  ReadAnsiString(v);
  return v;
}

void TKVFStream::ReadStringSlow(std::string& Value) {
  const int32_t count = ReadInteger();
  if (count < 1) {
    Value.clear();
    return;
  }
  CheckAvailable(count);
  TStream& s = In();
  // In the buffer window the text is checked where it lies and copied once: plain ASCII (the
  // usual case) as it is, anything else through the repair or the conversion.
  if (const uint8_t* p = s.PeekBuffer(count)) {
    // Text without the mark is taken to be in the ANSI code page, and all its bytes are text. With
    // the mark, a count of 5 leaves 2 bytes of text after skipping 3.
    const bool utf8 = count >= 3 && p[0] == kBOM[0] && p[1] == kBOM[1] && p[2] == kBOM[2];
    const std::size_t skip = utf8 ? 3 : 0;
    const std::string_view text(reinterpret_cast<const char*>(p) + skip, static_cast<std::size_t>(count) - skip);
    if (IsAsciiText(reinterpret_cast<const uint8_t*>(text.data()), text.size()))
      Value.assign(text);
    else
      Value = utf8 ? Utf8Repair(text) : AnsiToUtf8(text);
    // The text still lies in the stream's buffer, so the position moves on only after Value has
    // its own copy.
    s.SkipPeeked(count);
    return;
  }
  // Otherwise read into the string: ASCII text needs neither repair nor another copy.
  unsigned char head[3] = {0, 0, 0};
  // These first bytes decide how the rest is stored. After a mark they are dropped and the text
  // starts at index 0; otherwise they are text themselves and are copied in front of the
  // remainder. A count below 3 cannot hold a mark.
  const int32_t headLength = std::min(count, 3);
  bool utf8 = false;
  {
    // A read that fails halfway must not leave a partly filled string with the caller.
    auto clearValue = OnFailure([&] { Value.clear(); });
    s.ReadBuffer(head, headLength);
    utf8 = count >= 3 && std::memcmp(head, kBOM, 3) == 0;
    if (utf8) {
      Value.resize(static_cast<std::size_t>(count - 3));
      if (count > 3) s.ReadBuffer(Value.data(), count - 3);
    } else {
      Value.resize(static_cast<std::size_t>(count));
      std::memcpy(Value.data(), head, static_cast<std::size_t>(headLength));
      if (count > 3) s.ReadBuffer(Value.data() + 3, count - 3);
    }
  }
  if (!IsAsciiText(reinterpret_cast<const uint8_t*>(Value.data()), Value.size())) Value = utf8 ? Utf8Repair(Value) : AnsiToUtf8(Value);
}

void TKVFStream::ReadWidestring(std::u16string& Value) {
  const int32_t count = ReadInteger();
  Value.clear();
  if (count < 1) return;
  CheckAvailable(int64_t{count} * 2);
  Value.resize(static_cast<std::size_t>(count));
  In().ReadBuffer(Value.data(), count * 2);
}

std::u16string TKVFStream::ReadWidestring() {
  std::u16string v;
  ReadWidestring(v);
  return v;
}

void TKVFStream::WriteExtended(double Value) {
  uint8_t bytes[kExtendedSize];
  DoubleToExtended(Value, bytes);
  Out().WriteBuffer(bytes, kExtendedSize);
}

double TKVFStream::ReadExtended() {
  uint8_t bytes[kExtendedSize];
  In().ReadBuffer(bytes, kExtendedSize);
  return ExtendedToDouble(bytes);
}

void TKVFStream::WriteClass(const MetaClass* Value) { WriteString(Value ? std::string_view(Value->ClassName()) : ""); }

const MetaClass* TKVFStream::ReadClass() {
  const std::string name = ReadString();
  if (name.empty()) return nullptr;
  return ClassRegistry::GetClass(name);
}

// ---- nested streams

TKVFStream* TKVFStream::CreateSubStream(TCreateSubStreamAction Action, bool AllowGrow) {
  if (!HasStream() || Action > cssaWriteKVFHeader) return nullptr;
  TPartialStream* window = nullptr;
  TKVFStream* sub = nullptr;
  // Undoes a half-made nested stream. It works through the window, so it goes first, and it gives
  // up ownership so that the window is freed only once, below.
  const auto release = [&] {
    if (sub) {
      sub->FOwnsStream = false;
      try {
        sub->Free();
      } catch (const Exception&) {
        // Refused destruction (references still out): the sub-stream stays rather than dangle.
      }
    }
    if (window) {
      try {
        window->Free();
      } catch (const Exception&) {
        // Refused destruction (references still out): the window stays rather than dangle.
      }
    }
  };
  try {
    window = New<TPartialStream>(FStream, FStream->GetPosition(), 0, Action == cssaReadKVFHeader);
    window->ActAsObject();
    window->SetAllowGrow(AllowGrow);
    switch (Action) {
      case cssaNone:
        sub = CreateOfSameClass(window, ssSimpleStream);
        // Without a header of its own the nested stream answers the parent's format and file
        // format version, but has no chunks yet.
        sub->Header = Header;
        sub->Header.NumChunks = 0;
        break;
      case cssaReadKVFHeader: {
        const int64_t limit = ReadLimit();
        // The window shows just the header at first, because the Size that determines its final
        // length is known only once the constructor has read it. If that says 500 and the parent's
        // open item has 300 bytes left, the window becomes 300 long.
        window->SetStreamLength(KVF_HEADER_SIZE);
        sub = CreateOfSameClass(window, ssStreamOpenRead);
        // Bounded by the nested header, cut to what the parent's innermost open item holds.
        window->SetStreamLength(std::min(sub->Header.Size, limit - window->StartPosition()));
        break;
      }
      case cssaWriteKVFHeader:
        sub = CreateOfSameClass(window, ssStreamCreate);
        // The constructor has already written a default header. These values reach the stream when
        // Finish writes the header again.
        sub->Header = Header;
        sub->Header.NumChunks = 0;
        break;
    }
    // From here on, closing the nested stream also frees its window.
    sub->FOwnsStream = true;
    return sub;
  } catch (const Exception&) {
    release();
    return nullptr;
  } catch (...) {
    // Not the stream's own trouble (the memory ran out): the caller's load fails with it.
    release();
    throw;
  }
}

// The order matters: finishing may still change the window's size, and the size must be read
// before freeing destroys the window. With Free unset the nested stream is not finished, only
// passed over, and a failure in one step does not keep the others from running.
void TKVFStream::EndSubStream(TKVFStream* SubStream, bool Free) {
  if (!SubStream) return;
  std::exception_ptr first;
  if (Free) {
    try {
      SubStream->Finish();  // the nested header is complete before this stream goes on
    } catch (...) {
      Keep(first);
    }
  }
  if (auto* window = dynamic_cast<TPartialStream*>(SubStream->FStream); window && HasStream())
    FStream->SetPosition(window->StartPosition() + window->GetSize());
  if (Free) {
    try {
      SubStream->TObject::Free();
    } catch (...) {
      Keep(first);
    }
  }
  if (first) std::rethrow_exception(first);
}

Ref<IKVFStream> TKVFStream::CreateSubStreamAsInterface(TCreateSubStreamAction Action, bool AllowGrow) {
  TKVFStream* sub = CreateSubStream(Action, AllowGrow);
  if (!sub) return nullptr;
  Ref<IKVFStream> result(static_cast<IKVFStream*>(sub));
  sub->ActAsInterface();
  return result;
}

// Only moves this stream behind the window at its present size; unlike EndSubStream it neither
// finishes nor frees the nested stream. When the underlying stream is no TPartialStream, the
// position stays.
void TKVFStream::EndSubStreamAsInterface(IKVFStream* SubStream) {
  if (!SubStream) return;
  Ref<ITStreamAccess> access = Query<ITStreamAccess>(SubStream);
  auto* window = access ? dynamic_cast<TPartialStream*>(access->GetTStream()) : nullptr;
  if (window && HasStream()) FStream->SetPosition(window->StartPosition() + window->GetSize());
}

// ---- TKVFFile

uint16_t KVFFileMode(TStreamStatus Action) {
  switch (Action) {
    case ssStreamCreate: return fmCreate;
    case ssStreamOpenRead:
    case ssSimpleStreamReadOnly: return fmOpenRead | fmShareDenyNone;
    case ssStreamOpenWrite: return fmOpenReadWrite | fmShareDenyNone;
    default: return fmOpenRead | fmShareExclusive;
  }
}

void CloseKVFFileStream(TFileStream*& File, std::exception_ptr& First) noexcept {
  // The caller's pointer is cleared first, so a second call finds null. Free is tried even when
  // flushing failed, as the file would otherwise stay open.
  TFileStream* f = std::exchange(File, nullptr);
  if (!f) return;
  try {
    f->Flush();
  } catch (...) {
    Keep(First);
  }
  try {
    f->Free();
  } catch (...) {
    Keep(First);
  }
}

TKVFFile::TKVFFile(const std::string& Filename, TStreamStatus Action) {
  FFileStream = New<TFileStream>(Filename, KVFFileMode(Action));
  // A constructor that throws does not get its destructor run, so the file must be freed here. By
  // then Init has detached it, and the base destructor, which does run, finds no stream to finish.
  auto dropFile = OnFailure([&] {
    FFileStream->Free();
    FFileStream = nullptr;
  });
  Init(FFileStream, Action);
}

TKVFFile::~TKVFFile() {
  try {
    // The close must happen in this destructor: once the base destructor runs, a virtual call no
    // longer reaches this class, and the base Close does not free the file, which it does not own.
    Close();
  } catch (...) {
    // Destructors never raise; Close reports.
  }
}

void TKVFFile::Close() {
  std::exception_ptr first;
  try {
    // The base goes first, because it patches open items and the header through the file stream.
    // The file is then closed even if that failed.
    TKVFStream::Close();
  } catch (...) {
    Keep(first);
  }
  CloseKVFFileStream(FFileStream, first);
  if (first) std::rethrow_exception(first);
}

// ---- factory-made variant

TKVFStream* TKVFStreamImp::CreateOfSameClass(TStream* AStream, TStreamStatus Status) {
  // Overridden so that nested streams are of this class as well. The class starts in interface
  // mode by default, hence the switch to object mode; CreateSubStreamAsInterface switches back
  // when an interface is wanted.
  TKVFStreamImp* s = New<TKVFStreamImp>(AStream, Status);
  s->ActAsObject();
  return s;
}

Ref<IInterface> TIKVFStreamCreator::CreateInterface() {
  return Ref<IInterface>(New<TKVFStreamImp>()->AsIInterface());
}

}  // namespace qb
