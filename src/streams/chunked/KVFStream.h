#pragma once
// The chunked stream format in which the program writes every binary file and blob: a 32-byte
// header, typed chunks, nested (optionally versioned) sub-chunks whose lengths let a reader
// skip what a newer writer appended, raw little-endian values, and nested streams.
// TKVFStream reads and writes it over any TStream; IKVFStream is its interface form.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CountedObjects.h"
#include "core/ScopeGuard.h"
#include "streams/chunked/Streams.h"

namespace qb {

// Values are stored little-endian and written from memory as they are.
static_assert(std::endian::native == std::endian::little);

QB_EXCEPTION(EKVFError, Exception)

QB_RESOURCESTRING(SKVFNoError, "kein Fehler")
QB_RESOURCESTRING(SKVFCannotOpen, "Datei kann nicht geöffnet werden!")
QB_RESOURCESTRING(SKVFNotFound, "Datei kann nicht gefunden werden!")
QB_RESOURCESTRING(SKVFNoKVFFile, "Keine KVF-Datei!")
QB_RESOURCESTRING(SKVFWrongChunkHeader, "Falscher Chunkheader!")
QB_RESOURCESTRING(SKVFWrongFileFormat, "Falsches Dateiformat!")
QB_RESOURCESTRING(SKVFCannotCreate, "Datei konnte nicht erstellt werden!")
QB_RESOURCESTRING(SKVFReadError, "Fehler beim Lesen der Datei!")
QB_RESOURCESTRING(SKVFWriteError, "Fehler beim Schreiben der Datei!")
QB_RESOURCESTRING(SKVFUnknownError, "Unbekannter Fehler!")

// Error codes of ErrorMessage and UserError.
inline constexpr int32_t KVF_ERR_NONE = 0;
inline constexpr int32_t KVF_ERR_OPEN = -2;
inline constexpr int32_t KVF_ERR_NOT_FOUND = -3;
inline constexpr int32_t KVF_ERR_NO_KVF = -4;
inline constexpr int32_t KVF_ERR_CHUNK_HEADER = -5;
inline constexpr int32_t KVF_ERR_FILE_FORMAT = -6;
inline constexpr int32_t KVF_ERR_CREATE = -7;
inline constexpr int32_t KVF_ERR_READ = -8;
inline constexpr int32_t KVF_ERR_WRITE = -9;

inline constexpr int32_t KVF_HEADER_VERSION = 0x00010002;
inline constexpr int32_t KVF_HEADER_SIZE = 32;
inline constexpr int32_t KVF_CHUNK_HEADER_SIZE = 12;
inline constexpr uint32_t KVF_CHUNK_COPYRIGHT = 1;

enum TStreamStatus : uint8_t {
  ssNoStream,             // no underlying stream
  ssStreamCreate,         // new stream with header
  ssStreamOpenRead,       // existing stream with header, read
  ssStreamOpenWrite,      // existing stream with header, read and append
  ssSimpleStream,         // no header
  ssSimpleStreamReadOnly  // no header, read only
};

enum TCreateSubStreamAction : uint8_t {
  cssaNone,            // nested stream without header
  cssaReadKVFHeader,   // nested stream whose header is read
  cssaWriteKVFHeader,  // nested stream whose header is written
};

// The 32-byte file header (stored little-endian, fields in this order).
struct TKVFHeader {
  char ID[4];
  int32_t Size32;
  int32_t Version;
  int32_t Format;
  int32_t NumChunks;
  int32_t FileFormatVersion;
  int64_t Size;
};
static_assert(sizeof(TKVFHeader) == KVF_HEADER_SIZE);

struct TKVFChunkHeader {
  char ID[4];
  uint32_t Type_;
  int32_t Length;  // from the first header byte to the end of the chunk
};
static_assert(sizeof(TKVFChunkHeader) == KVF_CHUNK_HEADER_SIZE);

struct TKVFCopyrightInformation {
  std::string Author;
  std::string Creator;
  std::string Date;
};

class TKVFStream;
using TOnChunk = std::function<void(int32_t vChunkType)>;
using TOnChunkNotLoaded = std::function<void(const TKVFChunkHeader& vChunkHeader, TKVFStream& vStream)>;

// What every open chunk keeps. The chunk item below writes its header (BeginWrite), patches it
// with the length up to the current position and returns there (EndWrite), and reads it
// (BeginRead, answering the number of header bytes read). Items are plain values without
// virtual members: the stacks keep them where they were made (no copies in and out).
class TChunkItem {
 public:
  // Seeks to the end of the item.
  void Skip(TStream& Stream) { Stream.SetPosition(StartPosition + Length); }
  int64_t End() const noexcept { return StartPosition + Length; }

  int64_t StartPosition = 0;
  int32_t Length = 0;
};

// Raises EKVFError with the text of ErrCode.
[[noreturn]] void RaiseKVFError(int32_t ErrCode);

// A sub-chunk open for writing. On file it is a 32-bit length (from its first byte; the top bit
// marks a version word after it) and for versioned ones the version. The item keeps where the
// header starts and whether it is versioned, in one word (the position shifted left by one,
// the flag in the low bit; positions are below 2^63): opening and closing one is then one
// store and one load. The header is written and patched inline where the buffer window allows
// (TKVFStream::BeginSubChunk and EndSubChunk); these members do it otherwise.
class TSubChunkItem {
 public:
  TSubChunkItem() = default;
  TSubChunkItem(int64_t AStartPosition, bool Versioned) noexcept
      : FWord(static_cast<uint64_t>(AStartPosition) << 1 | static_cast<uint64_t>(Versioned)) {}
  // The bottom of the stack of open sub-chunks: its position (2^62) lies beyond any stream, so
  // that TStream::PatchLengthAt refuses it and EndSubChunk takes its slow path, which finds the
  // stack empty.
  static TSubChunkItem Bottom() noexcept { return TSubChunkItem(int64_t{1} << 62, false); }
  int64_t StartPosition() const noexcept { return static_cast<int64_t>(FWord >> 1); }
  // The top bit of the length word: 0x80000000 for a versioned sub-chunk, else 0.
  uint32_t LengthFlag() const noexcept { return static_cast<uint32_t>(FWord << 31); }
  // Writes the header at the position (where the item must start): the length placeholder 0
  // and, when versioned, Version.
  static void WriteHeader(TStream& Stream, int32_t Version) {
    // The placeholder and the version as one word (little-endian): two 4-byte stores read back
    // as 8 bytes would stall the processor's store forwarding.
    const uint64_t words = static_cast<uint64_t>(static_cast<uint32_t>(Version)) << 32;
    Stream.WriteBuffer(&words, Version != 0 ? 8 : 4);
  }
  // Patches the length up to the position into the header; the position stays.
  void EndWrite(TStream& Stream) {
    const int64_t len = Stream.GetPosition() - StartPosition();
    // A longer sub-chunk cannot be stored (31 bits); refuse rather than write a wrong length.
    if (len < 0 || len > 0x7FFFFFFF) [[unlikely]] RaiseKVFError(KVF_ERR_WRITE);
    const uint32_t word = static_cast<uint32_t>(len) | LengthFlag();
    Stream.PatchBuffer(StartPosition(), &word, 4);
  }

 private:
  uint64_t FWord = 0;
};

class TKVFChunkItem final : public TChunkItem {
 public:
  TKVFChunkItem() = default;
  explicit TKVFChunkItem(uint32_t Type) { ChunkHeader.Type_ = Type; }
  void BeginWrite(TStream& Stream);
  void EndWrite(TStream& Stream);
  int32_t BeginRead(TStream& Stream);

  TKVFChunkHeader ChunkHeader{{'C', 'H', 'N', 'K'}, 0, 0};
};

// The open items of one kind, innermost last. Items are kept by value in a small array inside
// the stack; only nesting deeper than N items moves them to the heap. Opening and closing an
// item is then a store and a pointer step: records open several per value. Below the first
// item lies a bottom item, which Top answers on an empty stack: a value that the fast paths
// treat like any other and that leads them to their slow path, which tests for emptiness.
template <class Item, std::size_t N>
class TChunkStack {
 public:
  explicit TChunkStack(Item Bottom = Item()) noexcept { FFixed[0] = Bottom; }
  TChunkStack(const TChunkStack&) = delete;
  TChunkStack& operator=(const TChunkStack&) = delete;

  bool Empty() const noexcept { return FEnd == FBegin; }
  // Whether the next Push moves the items to the heap.
  bool Full() const noexcept { return FEnd == FLimit; }
  std::size_t Count() const noexcept { return static_cast<std::size_t>(FEnd - FBegin); }
  // Opens a new innermost item made of Args and writes its header; the item stays off the
  // stack when that fails.
  template <class... Args>
  void PushWrite(TStream& Stream, Args... AArgs) {
    Item& item = Push(AArgs...);
    auto unpush = OnFailure([&] { Pop(); });
    item.BeginWrite(Stream);
  }
  // Pushes an item made of Args (its header is read or written already).
  template <class... Args>
  [[gnu::always_inline]] Item& Push(Args... AArgs) {
    if (FEnd == FLimit) [[unlikely]] Grow();
    *FEnd = Item(AArgs...);
    return *FEnd++;
  }
  // Push on a stack that is not Full: a store and a pointer step, no call.
  template <class... Args>
  [[gnu::always_inline]] void PushRoom(Args... AArgs) noexcept {
    *FEnd = Item(AArgs...);
    ++FEnd;
  }
  // Removes the innermost item. Not on an empty stack.
  void Pop() noexcept { --FEnd; }
  // EndWrite on the innermost item, which is removed even when that fails. Empty: nothing.
  void PopWrite(TStream& Stream) {
    if (Empty()) return;
    auto pop = Finally([&] { Pop(); });
    Top().EndWrite(Stream);
  }
  // The innermost item; the bottom item when the stack is empty.
  Item& Top() { return FEnd[-1]; }
  const Item& Top() const { return FEnd[-1]; }
  void Clear() noexcept { FEnd = FBegin; }

 private:
  // Moves the items and the bottom to a heap array of twice the room (nothing changes when
  // that fails).
  [[gnu::noinline]] void Grow() {
    const std::size_t count = Count();
    auto items = std::make_unique<Item[]>(count * 2 + 1);
    std::copy(FBegin - 1, FEnd, items.get());
    FHeap = std::move(items);
    FBegin = FHeap.get() + 1;
    FEnd = FBegin + count;
    FLimit = FBegin + count * 2;
  }

  Item FFixed[N + 1];  // the bottom item, then room for N items
  Item* FBegin = FFixed + 1;
  Item* FEnd = FFixed + 1;
  Item* FLimit = FFixed + N + 1;
  std::unique_ptr<Item[]> FHeap;  // the items once more than N are open
};

struct IKVFStream : IInterface {
  QB_INTERFACE(IKVFStream, IInterface, "{EEA3FF3B-6B26-4D44-8EE7-EB221BAF619A}")
  // Attaches BaseStream (wrapped, owned) and initialises with Status; nil only clears.
  virtual void SetBaseStream(IStream* BaseStream, TStreamStatus Status) = 0;
  virtual void SetFormat(int32_t Format) = 0;
  virtual void SetFileFormatVersion(int32_t FileFormatVersion) = 0;
  virtual int32_t GetFormat() = 0;
  virtual int32_t GetFileFormatVersion() = 0;
  // -1 without a stream.
  virtual int64_t GetStreamPosition() = 0;
  virtual void Seek(int64_t NewPos) = 0;
  virtual void GotoEnd() = 0;
  // Position 32 (just after the header), also in streams without a header.
  virtual void GotoFirstChunk() = 0;
  virtual void Skip(int64_t Bytes) = 0;
  // True at (or beyond) the end of the underlying stream. (Spelled Eof: EOF is a C macro.)
  virtual bool Eof() = 0;
  virtual Ref<IKVFStream> CreateSubStreamAsInterface(TCreateSubStreamAction Action, bool AllowGrow) = 0;
  virtual void EndSubStreamAsInterface(IKVFStream* SubStream) = 0;

  virtual void BeginSubChunk(int32_t Version) = 0;
  virtual void EndSubChunk() = 0;
  // Opens a sub-chunk for reading; answers its payload length.
  virtual int32_t BeginReadSubChunk() = 0;
  virtual int32_t BeginReadSubChunk(int32_t& Version) = 0;
  virtual void SkipSubChunk() = 0;
  virtual bool SubChunkEnd() = 0;
  // Opens a chunk for reading; answers its payload length (callers use the header).
  virtual int32_t BeginReadChunk(TKVFChunkHeader& ChunkHeader) = 0;
  virtual void SkipChunk() = 0;
  virtual void BeginChunk(uint32_t ChunkType) = 0;
  virtual void EndChunk() = 0;
  virtual bool ChunkEnd() = 0;

  // Text in UTF-8, stored behind the UTF-8 byte-order mark.
  virtual void WriteString(std::string_view Value) = 0;
  virtual void WriteWidestring(std::u16string_view Value) = 0;
  // Raw bytes with a count, unconverted.
  virtual void WriteAnsiString(std::string_view Value) = 0;
  virtual void WriteBool(bool Value) = 0;
  virtual void WriteByte(uint8_t Value) = 0;
  virtual void WriteInteger(int32_t Value) = 0;
  virtual void WriteInt64(int64_t Value) = 0;
  virtual void WriteWord(uint16_t Value) = 0;
  virtual void WriteCardinal(uint32_t Value) = 0;
  virtual void WriteData(const void* Data, int32_t Size) = 0;
  virtual void WriteSingle(float Value) = 0;
  virtual void WriteDouble(double Value) = 0;
  virtual void WriteExtended(double Value) = 0;
  virtual void WriteReal(double Value) = 0;
  // The class name as a String; nil is the empty String.
  virtual void WriteClass(const MetaClass* Value) = 0;

  virtual void ReadString(std::string& Value) = 0;
  virtual std::string ReadString() = 0;
  virtual void ReadAnsiString(std::string& Value) = 0;
  virtual std::string ReadAnsiString() = 0;
  virtual void ReadWidestring(std::u16string& Value) = 0;
  virtual std::u16string ReadWidestring() = 0;
  virtual void ReadByte(uint8_t& Value) = 0;
  virtual uint8_t ReadByte() = 0;
  virtual void ReadBool(bool& Value) = 0;
  virtual bool ReadBool() = 0;
  virtual void ReadInteger(int32_t& Value) = 0;
  virtual int32_t ReadInteger() = 0;
  virtual void ReadInt64(int64_t& Value) = 0;
  virtual int64_t ReadInt64() = 0;
  virtual void ReadWord(uint16_t& Value) = 0;
  virtual uint16_t ReadWord() = 0;
  virtual void ReadCardinal(uint32_t& Value) = 0;
  virtual uint32_t ReadCardinal() = 0;
  virtual void ReadData(void* Data, int32_t Size) = 0;
  virtual void ReadSingle(float& Value) = 0;
  virtual float ReadSingle() = 0;
  virtual void ReadDouble(double& Value) = 0;
  virtual double ReadDouble() = 0;
  virtual void ReadReal(double& Value) = 0;
  virtual double ReadReal() = 0;
  virtual void ReadExtended(double& Value) = 0;
  virtual double ReadExtended() = 0;

  virtual std::string ErrorMessage(int32_t ErrCode) = 0;
  // Raises EKVFError with the text of ErrCode.
  [[noreturn]] virtual void UserError(int32_t ErrCode) = 0;
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t Value) = 0;
  // The underlying stream as an IStream (the stream itself when it is one, else a wrapper).
  virtual Ref<IStream> GetStream() = 0;
};

struct IKVFStreamable : IInterface {
  QB_INTERFACE(IKVFStreamable, IInterface, "{1D3D7117-10A3-4503-A4FE-3804D394F37E}")
  virtual bool SaveToStream(IKVFStream* Stream) = 0;
  virtual bool LoadFromStream(IKVFStream* Stream) = 0;
};

// The text of an error code.
std::string KVFErrorMessage(int32_t ErrCode);

// Reader and writer of the chunked stream. Damaged input fails with EKVFError (wrong magic,
// impossible lengths) or EReadError (counts beyond the data, short data) before anything is
// allocated for it.
class TKVFStream : public Implements<TSwitchableReference, IKVFStream, ITStreamAccess> {
  QB_CLASS(TKVFStream, TSwitchableReference)
 public:
  TKVFStream();
  TKVFStream(TStream* AStream, TStreamStatus Status);
  // Finishes as Close does; failures are swallowed here (call Close to see them).
  ~TKVFStream() override;

  // Virtual constructor: a new stream of this object's class (nested streams have the class
  // of their parent), in object mode. Descendants override it.
  virtual TKVFStream* CreateOfSameClass(TStream* AStream, TStreamStatus Status);

  // Closes open write sub-chunks and chunks (innermost first), drops the read stacks, writes
  // the header as the status requires and frees an owned stream; afterwards the object has
  // no stream. Raises the first failure after doing all of it.
  virtual void Close();

  // IKVFStream
  void SetBaseStream(IStream* BaseStream, TStreamStatus Status) override;
  void SetFormat(int32_t Format) override { Header.Format = Format; }
  void SetFileFormatVersion(int32_t FileFormatVersion) override { Header.FileFormatVersion = FileFormatVersion; }
  int32_t GetFormat() override { return Header.Format; }
  int32_t GetFileFormatVersion() override { return Header.FileFormatVersion; }
  int64_t GetStreamPosition() override;
  void Seek(int64_t NewPos) override;
  void GotoEnd() override;
  void GotoFirstChunk() override;
  void Skip(int64_t Bytes) override;
  bool Eof() override;
  Ref<IKVFStream> CreateSubStreamAsInterface(TCreateSubStreamAction Action, bool AllowGrow) override;
  void EndSubStreamAsInterface(IKVFStream* SubStream) override;

  // Sub-chunks are opened and closed inline: a record opens several per value. When the header
  // fits the buffer window, it is written in place, and its length is patched there at the end
  // when the window still holds it; otherwise the slow paths write and patch it through the
  // stream.
  [[gnu::always_inline]] void BeginSubChunk(int32_t Version) override final {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    if (s->WriteFits(p, 8) && !WriteSubChunkStack.Full()) [[likely]] {
      WriteSubChunkStack.PushRoom(s->CursorPosition(p), Version != 0);
      // The length placeholder 0 (patched at the end with the same 4-byte store) and the version.
      TStream::StoreAt(p, uint32_t{0});
      if (Version != 0) {
        TStream::StoreAt(p + 4, Version);
        p += 8;
      } else {
        p += 4;
      }
    } else {
      BeginSubChunkSlow(Version);
      Resume(s, p);
    }
    s->MoveCursor(p);
  }
  [[gnu::always_inline]] void EndSubChunk() override final {
    TStream* s = FValueStream;
    // (An empty stack answers its bottom item, which PatchLengthAt refuses. Items are open only
    // while there is a stream: losing it clears the stacks.)
    const TSubChunkItem item = WriteSubChunkStack.Top();
    if (s->PatchLengthAt(s->Cursor(), item.StartPosition(), item.LengthFlag())) [[likely]] {
      WriteSubChunkStack.Pop();
      return;
    }
    EndSubChunkSlow();
  }
  int32_t BeginReadSubChunk() override final {
    int32_t version;
    return ReadSubChunkHeader(version);
  }
  [[gnu::always_inline]] int32_t BeginReadSubChunk(int32_t& Version) override final { return ReadSubChunkHeader(Version); }
  [[gnu::always_inline]] void SkipSubChunk() override final {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    // (An empty stack answers its bottom item, -1, which lies in no window.)
    if (s->ReadWindowAt(p, ReadSubChunkStack.Top(), p)) [[likely]] {
      ReadSubChunkStack.Pop();
      UpdateReadEnd();
    } else {
      SkipSubChunkSlow();
      Resume(s, p);
    }
    s->MoveCursor(p);
  }
  bool SubChunkEnd() override final;
  int32_t BeginReadChunk(TKVFChunkHeader& ChunkHeader) override final;
  void SkipChunk() override final;
  void BeginChunk(uint32_t ChunkType) override final;
  void EndChunk() override final;
  bool ChunkEnd() override final;

  // Text: the count, the byte-order mark and the bytes, in place when they fit the window.
  [[gnu::always_inline]] void WriteString(std::string_view Value) override final {
    const std::size_t n = Value.size();
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    if (n <= kMaxStringBytes && s->WriteFits(p, n + 7)) [[likely]] {
      const auto count = static_cast<uint32_t>(n + 3);
      TStream::StoreAt(p, count);
      // The mark in the word that ends at p + 7 (its first byte repeats the count's last one).
      TStream::StoreAt(p + 3, count >> 24 | 0xBFBBEF00u);
      CopyIn(s, p + 7, Value.data(), n);
      p += 7 + n;
    } else {
      WriteStringSlow(Value);
      Resume(s, p);
    }
    s->MoveCursor(p);
  }
  void WriteWidestring(std::u16string_view Value) override final;
  void WriteAnsiString(std::string_view Value) override final;
  void WriteBool(bool Value) override final { WriteByte(Value ? 1 : 0); }
  void WriteByte(uint8_t Value) override final { Put(Value); }
  void WriteInteger(int32_t Value) override final { Put(Value); }
  void WriteInt64(int64_t Value) override final { Put(Value); }
  void WriteWord(uint16_t Value) override final { Put(Value); }
  void WriteCardinal(uint32_t Value) override final { Put(Value); }
  void WriteData(const void* Data, int32_t Size) override final {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    if (Size > 0 && s->WriteFits(p, static_cast<uint64_t>(Size))) [[likely]] {
      CopyIn(s, p, Data, static_cast<std::size_t>(Size));
      p += Size;
    } else {
      PutSlow(Data, Size);
      Resume(s, p);
    }
    s->MoveCursor(p);
  }
  void WriteSingle(float Value) override final { Put(Value); }
  void WriteDouble(double Value) override final { Put(Value); }
  void WriteExtended(double Value) override final;
  void WriteReal(double Value) override final { WriteDouble(Value); }
  void WriteClass(const MetaClass* Value) override final;

  // Text: read in place when the count, the mark and the bytes lie in the buffer window and the
  // innermost open item, and the bytes are plain ASCII (the usual case); otherwise read, checked
  // and converted out of line.
  [[gnu::always_inline]] void ReadString(std::string& Value) override final {
    TStream* s = FValueStream;
    const uint8_t* p = s->Cursor();
    if (FReadEnd >= 0 && s->ReadFits(p, 7)) [[likely]] {
      int32_t count;
      uint32_t mark;
      std::memcpy(&count, p, 4);
      std::memcpy(&mark, p + 3, 4);  // the mark in the top three bytes
      // The count must fit the innermost open item and the window (the lesser of the two).
      const int64_t room = std::min(FReadEnd - s->CursorPosition(p), s->ReadRoom()) - 4;
      if (count >= 3 && count <= room && (mark & 0xFFFFFF00u) == 0xBFBBEF00u) [[likely]] {
        const std::size_t n = static_cast<std::size_t>(count) - 3;
        if (IsAsciiText(p + 7, n)) [[likely]] {
          // The cursor first: the copy may change anything as far as the compiler knows.
          s->MoveCursor(p + 4 + count);
          AssignText(Value, p + 7, n);
          return;
        }
      }
    }
    ReadStringSlow(Value);
  }
  std::string ReadString() override final {
    std::string v;
    ReadString(v);
    return v;
  }
  void ReadAnsiString(std::string& Value) override final;
  std::string ReadAnsiString() override final;
  void ReadWidestring(std::u16string& Value) override final;
  std::u16string ReadWidestring() override final;
  void ReadByte(uint8_t& Value) override final { GetInto(Value); }
  uint8_t ReadByte() override final { return Get<uint8_t>(); }
  void ReadBool(bool& Value) override final { Value = ReadByte() != 0; }
  bool ReadBool() override final { return ReadByte() != 0; }
  void ReadInteger(int32_t& Value) override final { GetInto(Value); }
  int32_t ReadInteger() override final { return Get<int32_t>(); }
  void ReadInt64(int64_t& Value) override final { GetInto(Value); }
  int64_t ReadInt64() override final { return Get<int64_t>(); }
  void ReadWord(uint16_t& Value) override final { GetInto(Value); }
  uint16_t ReadWord() override final { return Get<uint16_t>(); }
  void ReadCardinal(uint32_t& Value) override final { GetInto(Value); }
  uint32_t ReadCardinal() override final { return Get<uint32_t>(); }
  void ReadData(void* Data, int32_t Size) override final {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    if (Size > 0 && s->ReadFits(p, static_cast<uint64_t>(Size))) [[likely]] {
      std::memcpy(Data, p, static_cast<std::size_t>(Size));
      // (The copy may have changed anything as far as the compiler knows.)
      s = FValueStream;
      p += Size;
    } else {
      GetSlow(Data, Size);
      Resume(s, p);
    }
    s->MoveCursor(p);
  }
  void ReadSingle(float& Value) override final { GetInto(Value); }
  float ReadSingle() override final { return Get<float>(); }
  void ReadDouble(double& Value) override final { GetInto(Value); }
  double ReadDouble() override final { return Get<double>(); }
  void ReadReal(double& Value) override final { ReadDouble(Value); }
  double ReadReal() override final { return ReadDouble(); }
  void ReadExtended(double& Value) override final { Value = ReadExtended(); }
  double ReadExtended() override final;
  // The registered class of the stored name; nil for the empty or an unregistered name.
  const MetaClass* ReadClass();

  std::string ErrorMessage(int32_t ErrCode) override { return KVFErrorMessage(ErrCode); }
  [[noreturn]] void UserError(int32_t ErrCode) override;
  int64_t GetSize() override;
  void SetSize(int64_t Value) override;
  Ref<IStream> GetStream() override;

  // ITStreamAccess: the underlying stream.
  TStream* GetTStream() override { return FStream; }

  // Low-level chunk helpers.
  int64_t WriteDummyChunkHeader();
  int64_t GetLength(int64_t Start);
  void WriteChunkHeader(uint32_t ChunkType, int64_t Length);
  void ReadChunkHeader(TKVFChunkHeader& ChunkHeader);
  void WriteChunk() { ++FNumChunks; }
  void SetStreamPosition(int64_t NewPos) { Seek(NewPos); }

  // A nested stream over a window of the underlying stream that starts at the current
  // position; nil when it cannot be made. The result owns its window. A nested stream being
  // read never reaches beyond the innermost chunk or sub-chunk open for reading here.
  TKVFStream* CreateSubStream(TCreateSubStreamAction Action, bool AllowGrow);
  // Moves this stream past the nested stream's data; frees the nested stream when Free is set
  // (first, so that a nested header is written before this stream continues).
  void EndSubStream(TKVFStream* SubStream, bool Free);

  void WriteCopyrightChunk(const TKVFCopyrightInformation& Info);
  void ReadCopyrightChunk(TKVFCopyrightInformation& Info);
  TKVFCopyrightInformation ReadCopyrightChunk();
  // Fires OnChunkNotLoaded for a chunk whose type the reader does not know.
  void CallChunkNotLoaded(const TKVFChunkHeader& ChunkHeader);

  TStream* Stream() const noexcept { return FStream; }
  bool OwnsStream() const noexcept { return FOwnsStream; }
  void SetOwnsStream(bool Value) noexcept { FOwnsStream = Value; }
  int64_t Size() { return GetSize(); }
  TStreamStatus Status() const noexcept { return StreamStatus; }
  int32_t NumChunks() const noexcept { return FNumChunks; }

  TOnChunk OnBeginChunk;
  TOnChunk OnBeginReadChunk;
  TOnChunkNotLoaded OnChunkNotLoaded;
  TKVFHeader Header;

 protected:
  // Initialisation with a stream, as the constructor does.
  void Init(TStream* AStream, TStreamStatus Status);
  void WriteHeader();
  void ReadHeader();
  // Closes the open write items and writes the header (no release of the stream).
  void Finish();

 private:
  static constexpr std::size_t kMaxStringBytes = 0x7FFFFFFF - 3;

  // The stream to read or write; raises the read or write error without one.
  TStream& In() {
    if (!HasStream()) [[unlikely]] RaiseNoStream(false);
    return *FStream;
  }
  TStream& Out() {
    if (!HasStream()) [[unlikely]] RaiseNoStream(true);
    return *FStream;
  }
  [[noreturn]] static void RaiseNoStream(bool Writing);
  bool HasStream() const noexcept { return FStream && StreamStatus != ssNoStream; }
  // FValueStream follows FStream and the status: the stream while values can go to it, else a
  // stream without a buffer window (its rooms are 0), so that the value paths need no test of
  // their own and take the slow path, which raises the error.
  void SetStream(TStream* AStream, TStreamStatus Status) noexcept {
    FStream = AStream;
    StreamStatus = Status;
    FValueStream = HasStream() ? FStream : &FNoValueStream;
  }
  // The stream without a buffer window. Each chunked stream has its own: the paths that
  // return without a stream (closing or skipping a sub-chunk when none is open) store its null
  // cursor back (see Resume).
  class TNoValueStream final : public TStream {
   public:
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  };

  // A value, copied in place when the buffer window holds it; otherwise (and without a stream,
  // to raise the error) through WriteBuffer or ReadBuffer. Values pass in registers: their
  // addresses are taken only on the slow paths, out of line, so that the compiler keeps the
  // cursor in a register from one value to the next.
  template <class T>
  [[gnu::always_inline]] void Put(T Value) {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    if (s->WriteFits(p, sizeof(T))) [[likely]] {
      TStream::StoreAt(p, Value);
      p += sizeof(T);
    } else {
      PutSlow(Value);
      Resume(s, p);
    }
    s->MoveCursor(p);
  }
  // The stream and its cursor after a slow path. Every inline path ends by storing the cursor
  // (in the slow case the one it has), so that the next value finds it stored on every path
  // and the compiler keeps it in a register (it does not follow a value stored on one path
  // and left to a call on the other).
  [[gnu::always_inline]] void Resume(TStream*& s, uint8_t*& p) const noexcept {
    s = FValueStream;
    p = s->Cursor();
  }
  template <class T>
  [[gnu::noinline]] void PutSlow(T Value) {
    PutSlow(&Value, sizeof(T));
  }
  template <class T>
  [[gnu::always_inline]] T Get() {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    T value;
    if (s->ReadFits(p, sizeof(T))) [[likely]] {
      std::memcpy(&value, p, sizeof(T));
      p += sizeof(T);
    } else {
      value = GetSlow<T>();
      Resume(s, p);
    }
    s->MoveCursor(p);
    return value;
  }
  template <class T>
  [[gnu::noinline]] T GetSlow() {
    T value;
    GetSlow(&value, sizeof(T));
    return value;
  }
  // Into a variable of the caller's: on the slow path read straight into it, as ReadBuffer does.
  template <class T>
  [[gnu::always_inline]] void GetInto(T& Value) {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    if (s->ReadFits(p, sizeof(T))) [[likely]] {
      T value;
      std::memcpy(&value, p, sizeof(T));
      p += sizeof(T);
      s->MoveCursor(p);
      Value = value;
      return;
    }
    GetSlow(&Value, sizeof(T));
  }
  void PutSlow(const void* Data, int32_t Count);
  void BeginSubChunkSlow(int32_t Version);
  void EndSubChunkSlow();
  void SkipSubChunkSlow();
  void GetSlow(void* Data, int32_t Count);
  void WriteStringSlow(std::string_view Value);
  void ReadStringSlow(std::string& Value);

  // Copies N bytes into the write window of s; short runs (names, keys) with typed stores (see
  // TStream::StoreAt), longer ones with memcpy, which may change anything as far as the
  // compiler knows: s is then taken again from FValueStream (it is the same), so that it stays
  // the value the next value path reads there.
  [[gnu::always_inline]] void CopyIn(TStream*& s, uint8_t* To, const void* From, std::size_t N) noexcept {
    if (N > 16) [[unlikely]] {
      std::memcpy(To, From, N);
      s = FValueStream;
    } else {
      CopySmall(To, static_cast<const char*>(From), N);
    }
  }
  // Copies N <= 16 bytes with typed stores.
  [[gnu::always_inline]] static void CopySmall(uint8_t* To, const char* From, std::size_t N) noexcept {
    if (N >= 8) {
      uint64_t a, b;  // two words that overlap for fewer than 16 bytes
      std::memcpy(&a, From, 8);
      std::memcpy(&b, From + N - 8, 8);
      TStream::StoreAt(To, a);
      TStream::StoreAt(To + N - 8, b);
    } else if (N >= 4) {
      uint32_t a, b;
      std::memcpy(&a, From, 4);
      std::memcpy(&b, From + N - 4, 4);
      TStream::StoreAt(To, a);
      TStream::StoreAt(To + N - 4, b);
    } else if (N > 0) {
      const char a = From[0], b = From[N / 2], c = From[N - 1];
      TStream::StoreAt(To, a);
      TStream::StoreAt(To + N / 2, b);
      TStream::StoreAt(To + N - 1, c);
    }
  }

  // Value becomes the N bytes at P. A short text (names, keys: at most 16 bytes) that is not
  // longer than the one Value holds is copied over it without a call; others through assign.
  [[gnu::always_inline]] static void AssignText(std::string& Value, const uint8_t* P, std::size_t N) {
    if (N <= 16 && N <= Value.size()) [[likely]] {
      Value.erase(N);
      CopySmall(reinterpret_cast<uint8_t*>(Value.data()), reinterpret_cast<const char*>(P), N);
    } else {
      Value.assign(reinterpret_cast<const char*>(P), N);
    }
  }
  // Whether every one of the N bytes is below 0x80 (then the text is the same in UTF-8 and the
  // ANSI code page and needs no repair). Short texts in a few overlapping loads.
  [[gnu::always_inline]] static bool IsAsciiText(const uint8_t* P, std::size_t N) noexcept {
    uint64_t any = 0;
    if (N > 16) [[unlikely]] {
      for (; N > 16; P += 16, N -= 16) {
        uint64_t v, w;
        std::memcpy(&v, P, 8);
        std::memcpy(&w, P + 8, 8);
        any |= v | w;
      }
    }
    // At most 16 bytes are left (at least one when there were more).
    if (N >= 8) {
      uint64_t v, w;  // two words that overlap for fewer than 16 bytes
      std::memcpy(&v, P, 8);
      std::memcpy(&w, P + N - 8, 8);
      any |= v | w;
    } else if (N >= 4) {
      uint32_t a, b;
      std::memcpy(&a, P, 4);
      std::memcpy(&b, P + N - 4, 4);
      any |= a | b;
    } else if (N > 0) {
      any |= P[0] | P[N / 2] | P[N - 1];
    }
    return (any & 0x8080808080808080ull) == 0;
  }


  // The sub-chunk header at the position, inline: when the window holds 8 bytes and an item is
  // open (its end bounds the new one), read in place; otherwise through the stream.
  [[gnu::always_inline]] int32_t ReadSubChunkHeader(int32_t& Version) {
    TStream* s = FValueStream;
    uint8_t* p = s->Cursor();
    int32_t result;
    if (FReadEnd >= 0 && s->ReadFits(p, 8) && !ReadSubChunkStack.Full()) [[likely]] {
      uint32_t word;
      std::memcpy(&word, p, 4);
      const auto length = static_cast<int32_t>(word & 0x7FFFFFFFu);
      const int32_t headerBytes = word & 0x80000000u ? 8 : 4;
      int32_t version = 0;
      if (word & 0x80000000u) std::memcpy(&version, p + 4, 4);
      const int64_t end = s->CursorPosition(p) + length;
      p += headerBytes;
      // A length that does not cover its own header or leaves the enclosing item is damage (the
      // position is then after the header, as on the slow path).
      if (length < headerBytes || end > FReadEnd) [[unlikely]] {
        s->MoveCursor(p);
        RaiseKVFError(KVF_ERR_CHUNK_HEADER);
      }
      ReadSubChunkStack.PushRoom(end);
      FReadEnd = end;
      Version = version;
      result = length - headerBytes;
    } else {
      result = ReadSubChunkHeaderSlow(Version);
      Resume(s, p);
    }
    s->MoveCursor(p);
    return result;
  }
  int32_t ReadSubChunkHeaderSlow(int32_t& Version);

  // Where the innermost open chunk or sub-chunk being read ends (else the stream's end). An
  // open item was checked against the stream's end and the items around it when it was opened,
  // so the innermost one bounds the read; the stream's size is asked only without one.
  int64_t ReadLimit() { return FReadEnd >= 0 ? FReadEnd : FStream->GetSize(); }
  // Sets FReadEnd from the innermost open items after one was closed. (Ends are not negative;
  // as unsigned numbers, -1 for none is above them all.)
  void UpdateReadEnd() noexcept {
    // (The bottom of the stack is -1.)
    const uint64_t subEnd = static_cast<uint64_t>(ReadSubChunkStack.Top());
    FReadEnd = static_cast<int64_t>(std::min(subEnd, static_cast<uint64_t>(FReadChunkEnd)));
  }
  // Raises the read error when Count bytes cannot be in the innermost open item.
  void CheckAvailable(int64_t Count) {
    if (Count > ReadLimit() - FStream->GetPosition()) [[unlikely]] RaiseReadError();
  }
  [[noreturn]] static void RaiseReadError();
  void ReleaseStream() noexcept;
  void ClearStacks() noexcept;

  bool FOwnsStream = false;
  TStream* FStream = nullptr;
  TNoValueStream FNoValueStream;
  TStream* FValueStream = &FNoValueStream;
  int32_t FNumChunks = 0;
  TStreamStatus StreamStatus = ssNoStream;
  // The end of the innermost chunk or sub-chunk open for reading; -1 when none is open.
  int64_t FReadEnd = -1;
  // The end of the innermost chunk open for reading; -1 when none is open.
  int64_t FReadChunkEnd = -1;
  // Of a sub-chunk open for reading only its end is needed.
  TChunkStack<int64_t, 16> ReadSubChunkStack{-1};
  TChunkStack<TSubChunkItem, 16> WriteSubChunkStack{TSubChunkItem::Bottom()};
  TChunkStack<TKVFChunkItem, 4> WriteKVFChunkStack;
  TChunkStack<TKVFChunkItem, 4> ReadKVFChunkStack;
};

// The file mode in which a chunked-stream file is opened for Action.
uint16_t KVFFileMode(TStreamStatus Action);
// Flushes and frees the file stream a chunked-stream file owns (null does nothing), keeping the
// first failure in First; File is cleared.
void CloseKVFFileStream(TFileStream*& File, std::exception_ptr& First) noexcept;

// A chunked stream over a file it opens itself. Close reports failures of the final writes
// (header, buffered data) that the destructor would swallow.
class TKVFFile : public TKVFStream {
  QB_CLASS(TKVFFile, TKVFStream)
 public:
  // Raises EFCreateError or EFOpenError when the file cannot be created or opened.
  TKVFFile(const std::string& Filename, TStreamStatus Action);
  ~TKVFFile() override;
  void Close() override;

  TFileStream* FileStream() const noexcept { return FFileStream; }

 private:
  TFileStream* FFileStream = nullptr;
};

// The variant made by the interface factory: lives in interface mode.
class TKVFStreamImp : public TKVFStream {
  QB_CLASS(TKVFStreamImp, TKVFStream)
 public:
  using TKVFStream::TKVFStream;
  static bool DefaultActAsInterface() { return true; }
  TKVFStream* CreateOfSameClass(TStream* AStream, TStreamStatus Status) override;
};

class TIKVFStreamCreator : public TICreatorImplement {
  QB_CLASS(TIKVFStreamCreator, TICreatorImplement)
 public:
  // A new TKVFStreamImp without a stream; the caller attaches one with SetBaseStream.
  Ref<IInterface> CreateInterface() override;
};

}  // namespace qb
