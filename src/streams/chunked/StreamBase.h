#pragma once
// Byte streams as objects: the abstract TStream with its all-or-fail helpers, memory streams
// and the buffered file stream. The counted IStream form and the wrappers between the two are
// in streams/chunked/Streams.h.
#include <cstdint>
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

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  // Reads exactly Count bytes, taking as many reads as the stream needs; raises EReadError
  // when the stream ends first.
  void ReadBuffer(void* Buffer, int32_t Count);
  // Writes exactly Count bytes or raises EWriteError.
  void WriteBuffer(const void* Buffer, int32_t Count);
  // Copies Count bytes from Source's position (Count 0: all of Source from its beginning)
  // through one buffer of at most 61440 bytes; answers the count copied.
  int64_t CopyFrom(TStream* Source, int64_t Count);
};

// A stream over a block of memory it does not own (SetPointer); reading only.
class TCustomMemoryStream : public TStream {
  QB_CLASS(TCustomMemoryStream, TStream)
 public:
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  void* Memory() const noexcept { return FMemory; }
  // Writes the whole block to Stream.
  void SaveToStream(TStream* Stream);

 protected:
  void SetPointer(void* Ptr, int64_t Size) noexcept {
    FMemory = static_cast<uint8_t*>(Ptr);
    FSize = Size;
  }
  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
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
  // Raises EFCreateError or EFOpenError with the system's reason.
  TFileStream(const std::string& FileName, uint16_t Mode);
  // Flushes (failures are swallowed here: call Flush to see them) and closes the file.
  ~TFileStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t NewSize) override;
  // Writes pending bytes to the file; raises EWriteError when the system refuses them.
  void Flush();
  const std::string& FileName() const noexcept { return FFileName; }
  int Handle() const noexcept { return FHandle; }

  static constexpr int32_t kBufferSize = 64 * 1024;

 private:
  void PWriteAll(const uint8_t* data, int64_t count, int64_t pos);
  int64_t PReadSome(uint8_t* data, int64_t count, int64_t pos);
  bool Dirty() const noexcept { return FDirtyLo < FDirtyHi; }

  std::string FFileName;
  int FHandle = -1;
  bool FWritable = false;
  std::unique_ptr<uint8_t[]> FBuffer;
  int64_t FBufStart = 0;  // file position of FBuffer[0]
  int32_t FBufLen = 0;    // bytes of FBuffer that hold the file's (logical) content
  int32_t FDirtyLo = 0, FDirtyHi = 0;  // written but not yet in the file
  int64_t FPos = 0;
  int64_t FSize = 0;
};

}  // namespace qb
