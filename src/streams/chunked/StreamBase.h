#pragma once
// Byte streams as objects: the abstract TStream with its all-or-fail helpers, memory streams
// and the buffered file stream. The counted IStream form and the wrappers between the two are
// in streams/chunked/Streams.h.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/ObjectModel.h"

namespace qb {

QB_RESOURCESTRING(SReadError, "Stream read error")
QB_RESOURCESTRING(SWriteError, "Stream write error")
QB_RESOURCESTRING(SFOpenErrorEx, "Cannot open file \"%s\". %s")
QB_RESOURCESTRING(SFCreateErrorEx, "Cannot create file \"%s\". %s")
QB_RESOURCESTRING(SMemoryStreamError, "Out of memory while expanding memory stream")

enum TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
  QB_CLASS(TStream, TObject)
  // A byte that is not a character type (see StoreAt).
  enum class TByte : uint8_t {};
  // A value at any address (see StoreAt).
  template <class U>
  struct [[gnu::packed]] TUnaligned {
    U Value;
  };

 public:
  // Reads up to Count bytes; answers how many were read (0 at the end, never negative).
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Writes up to Count bytes; answers how many were written.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Moves the position; answers the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t GetSize();
  // Default: no effect (streams that can change their size override it).
  virtual void SetSize(int64_t NewSize);

  int64_t GetPosition() {
    if (FWinCur) return CursorPosition(FWinCur);
    return Seek(0, soCurrent);
  }
  void SetPosition(int64_t Pos) {
    // (Without a window every pointer is null; a write window has FWinReadEnd at FWinBase.)
    const uintptr_t at = static_cast<uint64_t>(Pos) - static_cast<uint64_t>(FWinBias);  // its address
    if (FWinReadEnd != FWinBase && at >= reinterpret_cast<uintptr_t>(FWinBase) &&
        at <= reinterpret_cast<uintptr_t>(FWinReadEnd)) {
      FWinCur = reinterpret_cast<uint8_t*>(at);
      return;
    }
    Seek(Pos, soBeginning);
  }
  // Reads exactly Count bytes, taking as many reads as the stream needs; raises EReadError
  // when the stream ends first.
  void ReadBuffer(void* Buffer, int32_t Count) {
    if (Count > 0 && Count <= FWinReadEnd - FWinCur) {
      std::memcpy(Buffer, FWinCur, static_cast<std::size_t>(Count));
      FWinCur += Count;
      return;
    }
    ReadBufferSlow(Buffer, Count);
  }
  // Writes exactly Count bytes or raises EWriteError.
  void WriteBuffer(const void* Buffer, int32_t Count) {
    if (Count > 0 && Count <= FWinWriteEnd - FWinCur) {
      std::memcpy(FWinCur, Buffer, static_cast<std::size_t>(Count));
      FWinCur += Count;
      return;
    }
    WriteBufferSlow(Buffer, Count);
  }
  // The next Count bytes in place when the buffer window holds them all, else null (then read
  // them with ReadBuffer). SkipPeeked moves past bytes that PeekBuffer answered.
  const uint8_t* PeekBuffer(int32_t Count) const noexcept {
    return Count > 0 && Count <= FWinReadEnd - FWinCur ? FWinCur : nullptr;
  }
  void SkipPeeked(int32_t Count) noexcept { FWinCur += Count; }
  // The buffer window for a caller that reads or writes a whole value in place (the chunked
  // stream's value path): when ReadRoom (WriteRoom) answers at least the value's size, its bytes
  // can be read (written) from Cursor on inside the window; otherwise use ReadBuffer or
  // WriteBuffer. The caller copies the bytes, then sets the cursor past them with MoveCursor.
  // Keeping the cursor in a local across a value spares reloading it after every byte copy (a
  // store through a byte pointer may alias anything, the cursor included). Without a window
  // both rooms are 0.
  int64_t ReadRoom() const noexcept { return FWinReadEnd - FWinCur; }
  int64_t WriteRoom() const noexcept { return FWinWriteEnd - FWinCur; }
  // Whether N bytes can be read from the cursor Cur inside the window: ReadRoom() >= N.
  bool ReadFits(const uint8_t* Cur, uint64_t N) const noexcept {
    return reinterpret_cast<uintptr_t>(Cur) + N <= reinterpret_cast<uintptr_t>(FWinReadEnd);
  }
  // Whether position Pos (-1 or more) lies in the read window from the cursor Cur on; if so,
  // At is its address (else set the position with SetPosition).
  bool ReadWindowAt(const uint8_t* Cur, int64_t Pos, uint8_t*& At) const noexcept {
    const uintptr_t at = static_cast<uint64_t>(Pos) - static_cast<uint64_t>(FWinBias);
    // (Without a window the end is null and the address far above it: see FWinBias.)
    if (at < reinterpret_cast<uintptr_t>(Cur) || at > reinterpret_cast<uintptr_t>(FWinReadEnd)) return false;
    At = reinterpret_cast<uint8_t*>(at);
    return true;
  }
  // Whether N bytes can be written from the cursor Cur (as Cursor answers it) inside the
  // window: WriteRoom() >= N in one comparison. (Addresses are far below the top of the
  // address space: Cur + N does not wrap.)
  bool WriteFits(const uint8_t* Cur, uint64_t N) const noexcept {
    return reinterpret_cast<uintptr_t>(Cur) + N <= reinterpret_cast<uintptr_t>(FWinWriteEnd);
  }
  uint8_t* Cursor() const noexcept { return FWinCur; }
  void MoveCursor(const uint8_t* Cur) noexcept { FWinCur = const_cast<uint8_t*>(Cur); }
  // Stores Value's bytes at P in the write window (no alignment needed). The store is typed as
  // the unsigned integer of Value's size, not as bytes: a byte store may change any object, the
  // stream's cursor and window ends included, so after one the compiler reloads them from
  // memory, and every value then waits for the previous one's cursor to come back through
  // memory. A typed store cannot change them, and the cursor stays in a register from one
  // value to the next. Every in-place write of the window goes through here, so that bytes
  // written twice (a length patched into its header) are written with the same type and keep
  // their order; reads of the window are byte copies, which see every store.
  template <class T>
  [[gnu::always_inline]] static void StoreAt(uint8_t* P, T Value) noexcept {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    using U = std::conditional_t<sizeof(T) == 1, TByte,
                                 std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
    reinterpret_cast<TUnaligned<U>*>(P)->Value = std::bit_cast<U>(Value);
  }
  // The stream position of a cursor in the window.
  int64_t CursorPosition(const uint8_t* Cur) const noexcept {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(Cur)) + FWinBias;
  }
  // Patches the 4 bytes at Pos with the distance from Pos to the cursor Cur (as Cursor answers
  // it), or'ed with Flags (a chunk length written into its header at the end), when this write
  // window has written those bytes and the distance is 4 to 0x7FFFFFFF; answers false, having
  // changed nothing, otherwise.
  bool PatchLengthAt(const uint8_t* Cur, int64_t Pos, uint32_t Flags) noexcept {
    // Where Pos lies in this window, and the distance to the cursor. (A read window's
    // FWinWriteStart is its end, beyond any header before the cursor.)
    const uintptr_t at = static_cast<uint64_t>(Pos) - static_cast<uint64_t>(FWinBias);
    const uint64_t length = reinterpret_cast<uintptr_t>(Cur) - at;
    // (Without a window the length is far beyond 0x7FFFFFFF: see FWinBias.)
    if (length - 4 > 0x7FFFFFFB || at < reinterpret_cast<uintptr_t>(FWinWriteStart)) return false;
    StoreAt(reinterpret_cast<uint8_t*>(at), static_cast<uint32_t>(length) | Flags);
    return true;
  }
  // Writes Count bytes at Pos and keeps the position (a length patched into a header written
  // earlier). The position is restored also when the write fails.
  void PatchBuffer(int64_t Pos, const void* Buffer, int32_t Count) {
    if (FWinWriteEnd != FWinBase && Count > 0 && Pos >= FWinPos + (FWinWriteStart - FWinBase) &&
        Pos + Count <= FWinPos + (FWinCur - FWinBase)) {
      std::memcpy(FWinBase + (Pos - FWinPos), Buffer, static_cast<std::size_t>(Count));
      return;
    }
    PatchBufferSlow(Pos, Buffer, Count);
  }
  // Copies Count bytes from Source's position (Count 0: all of Source from its beginning)
  // through one buffer of at most 61440 bytes; answers the count copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);

 protected:
  // The buffer window: a stream that keeps its bytes in a buffer of its own (memory streams,
  // the buffered file stream) shows part of it here, so that ReadBuffer, WriteBuffer and the
  // position need no virtual call while they stay inside it. FWinCur is the position (null: no
  // window). In read mode reads may go up to FWinReadEnd and FWinWriteEnd equals FWinBase; in
  // write mode writes may go up to FWinWriteEnd, FWinReadEnd equals FWinBase, and the cursor
  // moves only by writes, so the bytes written are those from FWinWriteStart to FWinCur (in read
  // mode FWinWriteStart is FWinReadEnd, so that no byte before the cursor counts as written).
  // FWinBias turns a cursor into its position by one addition. Without a window it is
  // kNoWindowBias: a position then maps to an address at or above 2^63 - 1 (for positions from
  // -1 up), which no window holds and which lies further than 2^31 from any cursor, so that the
  // tests of ReadWindowAt and PatchLengthAt fail without a test of their own for a missing
  // window.
  // Every virtual member of such a stream takes the window's state back first
  // (TakeWindow), and shows a new one when it is done.
  uint8_t* FWinBase = nullptr;        // the buffer byte at stream position FWinPos
  uint8_t* FWinCur = nullptr;
  uint8_t* FWinReadEnd = nullptr;
  uint8_t* FWinWriteEnd = nullptr;
  uint8_t* FWinWriteStart = nullptr;
  int64_t FWinPos = 0;
  static constexpr int64_t kNoWindowBias = INT64_MIN;
  int64_t FWinBias = kNoWindowBias;  // FWinPos less the address of FWinBase

  void ShowReadWindow(uint8_t* Base, int64_t BasePos, uint8_t* Cur, uint8_t* End) noexcept {
    FWinBase = Base, FWinPos = BasePos, FWinCur = Cur, FWinReadEnd = End;
    FWinWriteEnd = Base;
    FWinWriteStart = End;
    FWinBias = BasePos - static_cast<int64_t>(reinterpret_cast<uintptr_t>(Base));
  }
  void ShowWriteWindow(uint8_t* Base, int64_t BasePos, uint8_t* Cur, uint8_t* Limit) noexcept {
    FWinBase = Base, FWinPos = BasePos, FWinCur = FWinWriteStart = Cur, FWinWriteEnd = Limit;
    FWinBias = BasePos - static_cast<int64_t>(reinterpret_cast<uintptr_t>(Base));
    FWinReadEnd = Base;
  }
  void HideWindow() noexcept {
    FWinBase = FWinCur = FWinReadEnd = FWinWriteEnd = FWinWriteStart = nullptr;
    FWinBias = kNoWindowBias;
  }
  bool WindowWriting() const noexcept { return FWinCur && FWinWriteEnd != FWinBase; }

 private:
  void ReadBufferSlow(void* Buffer, int32_t Count);
  void WriteBufferSlow(const void* Buffer, int32_t Count);
  void PatchBufferSlow(int64_t Pos, const void* Buffer, int32_t Count);
};

// A stream over a block of memory it does not own (SetPointer); reading only.
class TCustomMemoryStream : public TStream {
  QB_CLASS(TCustomMemoryStream, TStream)
 public:
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override {
    return WindowWriting() ? std::max<int64_t>(FSize, FWinCur - FMemory) : FSize;
  }
  void* Memory() const noexcept { return FMemory; }
  // Writes the whole block to Stream.
  void SaveToStream(TStream* Stream);

 protected:
  void SetPointer(void* Ptr, int64_t Size) noexcept {
    TakeWindow();
    FMemory = static_cast<uint8_t*>(Ptr);
    FSize = Size;
  }
  // Takes the buffer window's position (and after writes the grown size) back into FPosition
  // and FSize, and hides the window.
  void TakeWindow() noexcept {
    if (!FWinCur) return;
    FPosition = FWinCur - FMemory;
    if (WindowWriting() && FPosition > FSize) FSize = FPosition;
    HideWindow();
  }
  // Shows the block as the buffer window from FPosition (writes up to Limit bytes from the
  // block's start); nothing when the position lies outside the content.
  void ShowWindow(bool Writing, int64_t Limit = 0) noexcept;
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;

 private:
  // Only the stream classes whose reading and writing are this class's own use the window;
  // a descendant that overrides Read or Write sees every call.
  bool WindowAllowed() noexcept;
  int8_t FWindowAllowed = -1;  // -1: not yet known
};

// A growable stream in memory. Writing beyond the end fills the gap with zeros.
class TMemoryStream : public TCustomMemoryStream {
  QB_CLASS(TMemoryStream, TCustomMemoryStream)
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  void SetSize(int64_t NewSize) override;
  void Clear();
  // Replaces the content by the whole of Stream (from its beginning); position 0.
  void LoadFromStream(TStream* Stream);
  int64_t Capacity() const noexcept { return FCapacity; }

 protected:
  // Shows a block owned elsewhere (it must outlive the stream); every change of the content
  // then raises EStreamError with ReadOnlyText.
  void AttachReadOnly(const void* Ptr, int64_t Size, const ResourceString& ReadOnlyText) noexcept;

 private:
  void SetCapacity(int64_t NewCapacity);
  // Grows the capacity (by half at least) so that Size bytes fit.
  void Reserve(int64_t Size);
  void CheckWritable() const;
  int64_t FCapacity = 0;
  const ResourceString* FReadOnlyText = nullptr;  // set while a foreign block is shown
};

// File open modes (the share bits are accepted and have no effect on this system).
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;  // create new or empty an existing file; read and write

// A file stream with a buffer of its own. Positions and sizes are kept in memory, so seeking
// costs nothing; writes collect in the buffer and reach the file when the buffer moves, on
// Flush, on SetSize and on destruction. A small write before the buffer (patching a header
// that was written earlier) goes straight to the file and keeps the buffer.
class TFileStream : public TStream {
  QB_CLASS(TFileStream, TStream)
 public:
  // Raises EFCreateError or EFOpenError with the system's reason. Only a regular file opens
  // (platform/RegularFiles.h): a folder, FIFO, socket or device is refused without blocking.
  TFileStream(const std::string& FileName, uint16_t Mode);
  // Takes over a file open for reading and writing under FileName (closed here).
  struct TOpenHandle {
    int Handle;
  };
  TFileStream(const std::string& FileName, TOpenHandle Open);
  // Flushes (failures are swallowed here: call Flush to see them) and closes the file.
  ~TFileStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return WindowWriting() ? std::max(FSize, GetPosition()) : FSize; }
  void SetSize(int64_t NewSize) override;
  // Writes pending bytes to the file; raises EWriteError when the system refuses them.
  void Flush();
  const std::string& FileName() const noexcept { return FFileName; }
  int Handle() const noexcept { return FHandle; }
  // The system's error number of the last write or size change the file refused (ENOSPC for a
  // write that the system took no byte of); 0 while none was refused.
  int LastWriteError() const noexcept { return FLastWriteError; }

  static constexpr int32_t kBufferSize = 256 * 1024;

 private:
  int32_t ReadUnwindowed(void* Buffer, int32_t Count);
  int32_t WriteUnwindowed(const void* Buffer, int32_t Count);
  void PWriteAll(const uint8_t* data, int64_t count, int64_t pos);
  int64_t PReadSome(uint8_t* data, int64_t count, int64_t pos);
  bool Dirty() const noexcept { return FDirtyLo < FDirtyHi; }
  // The buffer window (see TStream): taken back into FPos, the pending range, FBufLen and
  // FSize, and shown again from FPos when it lies in the buffer.
  void TakeWindow() noexcept;
  void ShowWindow(bool Writing) noexcept;
  void MarkDirty(int32_t Lo, int32_t Hi) noexcept;

  std::string FFileName;
  int FHandle = -1;
  bool FWritable = false;
  std::unique_ptr<uint8_t[]> FBuffer;
  int64_t FBufStart = 0;  // file position of FBuffer[0]
  int32_t FBufLen = 0;    // bytes of FBuffer that hold the file's (logical) content
  int32_t FDirtyLo = 0, FDirtyHi = 0;  // written but not yet in the file
  int64_t FPos = 0;
  int64_t FSize = 0;
  int8_t FWindowAllowed = -1;  // -1: not yet known (only this class's own reading and writing)
  int FLastWriteError = 0;
};

}  // namespace qb
