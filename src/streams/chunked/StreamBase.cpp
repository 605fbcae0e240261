/*
 * Moves bytes for streams held in memory and for a buffered file. The inline helpers of TStream
 * work directly in a buffer window and come here when it is missing or too small; the slow paths
 * loop over the virtual Read and Write. Those two, Seek and SetSize in the memory and file streams
 * call TakeWindow before they use position or size, because inline calls move just the cursor. The
 * file stream keeps one buffer with one pending range, which must reach the file before the buffer
 * is moved elsewhere.
 */
#include "streams/chunked/StreamBase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <typeinfo>
#include <vector>

#include "core/ScopeGuard.h"
#include "platform/RegularFiles.h"

namespace qb {

// ---- TStream

int64_t TStream::GetSize() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBufferSlow(void* Buffer, int32_t Count) {
  int32_t total = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (total < Count) {
    const int32_t n = Read(p + total, Count - total);
    // A count of 0 would repeat forever, so it is treated as failure; the bytes read before it
    // stay in Buffer.
    if (n <= 0) throw EReadError(LoadResString(SReadError));
    total += n;
  }
}

void TStream::WriteBufferSlow(const void* Buffer, int32_t Count) {
  int32_t total = 0;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (total < Count) {
    const int32_t n = Write(p + total, Count - total);
    if (n <= 0) throw EWriteError(LoadResString(SWriteError));
    total += n;
  }
}

void TStream::PatchBufferSlow(int64_t Pos, const void* Buffer, int32_t Count) {
  const int64_t back = GetPosition();
  auto restore = Finally([&] { SetPosition(back); });
  SetPosition(Pos);
  WriteBuffer(Buffer, Count);
}

int64_t TStream::CopyFrom(TStream* Source, int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->GetSize();
  }
  constexpr int64_t kMaxBuffer = 61440;
  // 100000 bytes travel as 61440 and then 38560. A negative Count makes bufSize negative and
  // copies nothing.
  const int64_t bufSize = std::min(Count, kMaxBuffer);
  if (bufSize <= 0) return 0;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(bufSize));
  int64_t left = Count;
  while (left > 0) {
    const auto n = static_cast<int32_t>(std::min(left, bufSize));
    Source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

// ---- TCustomMemoryStream

bool TCustomMemoryStream::WindowAllowed() noexcept {
  // Compares the exact dynamic type once and keeps the answer: a descendant gets no window even if
  // it overrides nothing.
  if (FWindowAllowed < 0) FWindowAllowed = typeid(*this) == typeid(TMemoryStream) ? 1 : 0;
  return FWindowAllowed > 0;
}

void TCustomMemoryStream::ShowWindow(bool Writing, int64_t Limit) noexcept {
  // A position equal to FSize still gets a window, though no byte can be read there. Beyond FSize
  // there is none, so that a write reaches Write, which zeroes the gap.
  if (!FMemory || FPosition < 0 || FPosition > FSize || !WindowAllowed()) return;
  if (Writing)
    ShowWriteWindow(FMemory, 0, FMemory + FPosition, FMemory + Limit);
  else
    ShowReadWindow(FMemory, 0, FMemory + FPosition, FMemory + FSize);
}

int32_t TCustomMemoryStream::Read(void* Buffer, int32_t Count) {
  TakeWindow();
  if (FPosition < 0 || Count <= 0) return 0;
  const int64_t avail = FSize - FPosition;
  if (avail <= 0) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(avail, Count));
  std::memcpy(Buffer, FMemory + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  ShowWindow(false);
  return n;
}

// No range check here: a negative position is kept, and Read and Write answer 0 there. With 10
// bytes, an Offset of -4 from soEnd gives 6.
int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  TakeWindow();
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
  }
  ShowWindow(false);
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  TakeWindow();
  int64_t done = 0;
  while (done < FSize) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(FSize - done, 1 << 30));
    Stream->WriteBuffer(FMemory + done, n);
    done += n;
  }
}

// ---- TMemoryStream

TMemoryStream::~TMemoryStream() {
  // Only a block from realloc belongs to the stream; an attached one is left to its owner.
  if (!FReadOnlyText) std::free(FMemory);
}

void TMemoryStream::AttachReadOnly(const void* Ptr, int64_t Size, const ResourceString& ReadOnlyText) noexcept {
  TakeWindow();
  if (!FReadOnlyText) std::free(FMemory);
  FReadOnlyText = &ReadOnlyText;
  SetPointer(const_cast<void*>(Ptr), Size);  // never written: every change raises
  FCapacity = 0;
  FPosition = 0;
}

void TMemoryStream::CheckWritable() const {
  if (FReadOnlyText) throw EStreamError(LoadResString(*FReadOnlyText));
}

void TMemoryStream::SetCapacity(int64_t NewCapacity) {
  // Comes before the shortcut below, so Clear raises on an attached block although its capacity is
  // already 0.
  CheckWritable();
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  void* p = std::realloc(FMemory, static_cast<std::size_t>(NewCapacity));
  // A failed realloc keeps the old block, and FMemory and FCapacity still describe it when this
  // raises.
  if (!p) throw EStreamError(LoadResString(SMemoryStreamError));
  FMemory = static_cast<uint8_t*>(p);
  FCapacity = NewCapacity;
}

void TMemoryStream::Reserve(int64_t Size) {
  if (Size <= FCapacity) return;
  // Past 8 KB the capacity grows by half, in 8 KB steps. Below, it doubles from 256 bytes: the
  // many small streams (a property or a record copied through its stream form) then stay small
  // blocks instead of taking 8 KB each from the allocator.
  constexpr int64_t kDelta = 8192;
  // From 0, a Size of 300 gives 512. From 8192, a Size of 8193 gives half more, 12288, rounded up
  // to 16384.
  int64_t cap = std::max(Size, FCapacity + FCapacity / 2);
  if (cap <= kDelta) {
    int64_t small = 256;
    while (small < cap) small *= 2;
    cap = small;
  } else {
    cap = (cap + kDelta - 1) / kDelta * kDelta;
  }
  SetCapacity(cap);
}

void TMemoryStream::SetSize(int64_t NewSize) {
  TakeWindow();
  CheckWritable();
  if (NewSize < 0) NewSize = 0;
  Reserve(NewSize);
  if (NewSize > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(NewSize - FSize));
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
  ShowWindow(false);
}

int32_t TMemoryStream::Write(const void* Buffer, int32_t Count) {
  TakeWindow();
  CheckWritable();
  if (FPosition < 0 || Count <= 0) return 0;
  const int64_t end = FPosition + Count;
  // With 10 bytes stored and the position at 15, writing 4 makes end 19: bytes 10 to 14 become
  // zeros, 15 to 18 take the data.
  if (end > FSize) {
    Reserve(end);
    // Only a gap before the new bytes needs zeros; the bytes themselves are copied below.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<std::size_t>(FPosition - FSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<std::size_t>(Count));
  // The window shown next reaches to FCapacity, past FSize. Bytes written in it enter FSize when
  // TakeWindow runs; until then GetSize counts them from the cursor.
  FPosition = end;
  // Further writes fill the capacity without a call.
  ShowWindow(true, FCapacity);
  return Count;
}

void TMemoryStream::Clear() {
  TakeWindow();
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  TakeWindow();
  Stream->SetPosition(0);
  const int64_t size = Stream->GetSize();
  SetSize(size);
  int64_t done = 0;
  while (done < size) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
    Stream->ReadBuffer(FMemory + done, n);
    done += n;
  }
  FPosition = 0;
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName) {
  int flags = 0;
  // Compared as a whole because the low two bits of fmCreate are 0 and would read as fmOpenRead
  // below. There the mask drops the share bits: 0x0042 gives 2, reading and writing.
  if (Mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    FWritable = true;
  } else {
    switch (Mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY; FWritable = true; break;
      case fmOpenReadWrite: flags |= O_RDWR; FWritable = true; break;
      default: flags |= O_RDONLY; break;
    }
  }
  // Only a regular file: a FIFO, socket or device behind the name would block or never end.
  FHandle = platform::OpenRegularFile(FileName, flags, 0666);
  if (FHandle < 0) {
    const std::string reason = platform::SystemErrorText(errno);
    if (Mode == fmCreate) throw EFCreateError(ResFmt(SFCreateErrorEx, FileName, reason));
    throw EFOpenError(ResFmt(SFOpenErrorEx, FileName, reason));
  }
  struct stat st {};
  if (::fstat(FHandle, &st) == 0) FSize = st.st_size;
  FBuffer = std::make_unique<uint8_t[]>(kBufferSize);
}

TFileStream::TFileStream(const std::string& FileName, TOpenHandle Open) : FFileName(FileName), FHandle(Open.Handle) {
  FWritable = true;
  struct stat st {};
  if (::fstat(FHandle, &st) == 0) FSize = st.st_size;
  FBuffer = std::make_unique<uint8_t[]>(kBufferSize);
}

void TFileStream::MarkDirty(int32_t Lo, int32_t Hi) noexcept {
  if (Lo >= Hi) return;
  // Only one range is kept, so two are joined: 10 to 20 and 30 to 40 become 10 to 40. The bytes
  // between are flushed too, which works because everything below FBufLen holds the file's
  // content.
  if (Dirty()) {
    FDirtyLo = std::min(FDirtyLo, Lo);
    FDirtyHi = std::max(FDirtyHi, Hi);
  } else {
    FDirtyLo = Lo, FDirtyHi = Hi;
  }
}

void TFileStream::TakeWindow() noexcept {
  if (!FWinCur) return;
  // With FBufStart 1000, a write window begun at offset 50 and the cursor at offset 80, FPos
  // becomes 1080 and offsets 50 to 80 become pending. HideWindow comes last because the steps
  // before it read the window.
  const auto off = static_cast<int32_t>(FWinCur - FWinBase);
  FPos = FBufStart + off;
  if (WindowWriting()) {
    MarkDirty(static_cast<int32_t>(FWinWriteStart - FWinBase), off);
    FBufLen = std::max(FBufLen, off);
    FSize = std::max(FSize, FPos);
  }
  HideWindow();
}

void TFileStream::ShowWindow(bool Writing) noexcept {
  if (FWindowAllowed < 0) FWindowAllowed = typeid(*this) == typeid(TFileStream) ? 1 : 0;
  // The position may equal the end of the valid bytes, where a write appends, but not lie beyond
  // it, where a window would skip over bytes never loaded.
  if (!FWindowAllowed || FPos < FBufStart || FPos > FBufStart + FBufLen) return;
  uint8_t* base = FBuffer.get();
  uint8_t* cur = base + (FPos - FBufStart);
  if (!Writing) {
    // Never beyond the file's end (a buffer keeps no bytes past a truncation).
    const int64_t end = std::min<int64_t>(FBufLen, FSize - FBufStart);
    if (end >= FPos - FBufStart) ShowReadWindow(base, FBufStart, cur, base + end);
  } else if (FWritable && FPos < FBufStart + kBufferSize) {
    ShowWriteWindow(base, FBufStart, cur, base + kBufferSize);
  }
}

TFileStream::~TFileStream() {
  TakeWindow();
  try {
    Flush();
  } catch (...) {
    // Destructors never raise; callers that must know call Flush first.
  }
  if (FHandle >= 0) ::close(FHandle);
}

void TFileStream::PWriteAll(const uint8_t* data, int64_t count, int64_t pos) {
  while (count > 0) {
    const ssize_t n = ::pwrite(FHandle, data, static_cast<std::size_t>(count), pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FLastWriteError = n < 0 ? errno : ENOSPC;
      const std::string reason = std::strerror(FLastWriteError);
      throw EWriteError(LoadResString(SWriteError) + " (" + FFileName + ": " + reason + ")");
    }
    data += n;
    count -= n;
    pos += n;
  }
}

int64_t TFileStream::PReadSome(uint8_t* data, int64_t count, int64_t pos) {
  int64_t total = 0;
  while (total < count) {
    const ssize_t n = ::pread(FHandle, data + total, static_cast<std::size_t>(count - total), pos + total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(LoadResString(SReadError) + " (" + FFileName + ": " + std::strerror(errno) + ")");
    // The file's end is no error here: callers see it as a short total.
    if (n == 0) break;
    total += n;
  }
  return total;
}

void TFileStream::Flush() {
  // Bytes written through the window are not pending until it is taken back. A read window
  // replaces it, so the next write goes through Write and starts a new range.
  if (WindowWriting()) {
    TakeWindow();
    ShowWindow(false);
  }
  if (!Dirty()) return;
  PWriteAll(FBuffer.get() + FDirtyLo, FDirtyHi - FDirtyLo, FBufStart + FDirtyLo);
  FDirtyLo = FDirtyHi = 0;  // only once the file has the bytes
}

int32_t TFileStream::Read(void* Buffer, int32_t Count) {
  TakeWindow();
  const int32_t n = ReadUnwindowed(Buffer, Count);
  ShowWindow(false);
  return n;
}

int32_t TFileStream::ReadUnwindowed(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPos < 0) return 0;
  const int64_t avail = FSize - FPos;
  if (avail <= 0) return 0;
  int64_t left = std::min<int64_t>(Count, avail);
  auto* out = static_cast<uint8_t*>(Buffer);
  int64_t total = 0;
  while (left > 0) {
    if (FPos >= FBufStart && FPos < FBufStart + FBufLen) {
      const int64_t k = std::min<int64_t>(left, FBufStart + FBufLen - FPos);
      std::memcpy(out + total, FBuffer.get() + (FPos - FBufStart), static_cast<std::size_t>(k));
      total += k, left -= k, FPos += k;
      continue;
    }
    // Pending bytes go out first: a direct read may cover them, and a refill overwrites the buffer
    // that holds them.
    Flush();
    if (left >= kBufferSize / 4) {
      // Large reads (a quarter of the buffer and more) go straight to the caller's memory: a
      // detour through the buffer would copy every byte twice. What the buffer holds is clean
      // and stays valid.
      const int64_t n = PReadSome(out + total, left, FPos);
      total += n, FPos += n;
      break;
    }
    FBufStart = FPos;
    FBufLen = static_cast<int32_t>(PReadSome(FBuffer.get(), kBufferSize, FPos));
    if (FBufLen == 0) break;
  }
  return static_cast<int32_t>(total);
}

int32_t TFileStream::Write(const void* Buffer, int32_t Count) {
  TakeWindow();
  const int32_t n = WriteUnwindowed(Buffer, Count);
  ShowWindow(true);
  return n;
}

int32_t TFileStream::WriteUnwindowed(const void* Buffer, int32_t Count) {
  if (!FWritable || Count <= 0 || FPos < 0) return 0;
  const auto* in = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // The position may touch the end of the valid bytes but leave no gap, or the joined pending
    // range would cover bytes that were never set. The last test turns away a full buffer, where k
    // would be 0 and the loop would not advance.
    if (FPos >= FBufStart && FPos <= FBufStart + FBufLen && FPos < FBufStart + kBufferSize) {
      const auto off = static_cast<int32_t>(FPos - FBufStart);
      const auto k = static_cast<int32_t>(std::min<int64_t>(left, kBufferSize - off));
      std::memcpy(FBuffer.get() + off, in, static_cast<std::size_t>(k));
      if (Dirty()) {
        FDirtyLo = std::min(FDirtyLo, off);
        FDirtyHi = std::max(FDirtyHi, off + k);
      } else {
        FDirtyLo = off, FDirtyHi = off + k;
      }
      FBufLen = std::max(FBufLen, off + k);
      in += k, left -= k, FPos += k;
      FSize = std::max(FSize, FPos);
      continue;
    }
    if ((Dirty() && FPos + left <= FBufStart) || left >= kBufferSize) {
      // A patch before the pending bytes, or a block too big for the buffer: straight to the
      // file. The pending bytes stay; an overlapped buffer is refreshed from the new bytes.
      if (left >= kBufferSize) Flush();
      // A large block has had the pending bytes flushed before it, so that older bytes cannot land
      // on top of it later.
      PWriteAll(in, left, FPos);
      // For 300000 bytes at 900 and a buffer holding 1000 to 1100, lo and hi are 1000 and 1100:
      // 100 bytes are refreshed from in + 100.
      const int64_t lo = std::max(FPos, FBufStart), hi = std::min(FPos + left, FBufStart + FBufLen);
      if (lo < hi)
        std::memcpy(FBuffer.get() + (lo - FBufStart), in + (lo - FPos), static_cast<std::size_t>(hi - lo));
      FPos += left;
      FSize = std::max(FSize, FPos);
      left = 0;
      break;
    }
    Flush();
    // Restarts the buffer empty at FPos; the next turn stores the bytes there. Nothing is read
    // from the file, so this also works for one opened only for writing.
    FBufStart = FPos;
    FBufLen = 0;
  }
  return Count;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  TakeWindow();
  int64_t pos = FPos;
  switch (Origin) {
    case soBeginning: pos = Offset; break;
    case soCurrent: pos = FPos + Offset; break;
    case soEnd: pos = FSize + Offset; break;
  }
  if (pos < 0) {
    ShowWindow(false);
    return -1;  // as the system's seek: refused, the position stays
  }
  FPos = pos;
  ShowWindow(false);
  return FPos;
}

void TFileStream::SetSize(int64_t NewSize) {
  TakeWindow();
  if (NewSize < 0) NewSize = 0;
  // Must come before the cut: pending bytes beyond the new end would otherwise be written later
  // and lengthen the file again.
  Flush();
  if (::ftruncate(FHandle, NewSize) != 0) {
    FLastWriteError = errno;
    throw EWriteError(LoadResString(SWriteError) + " (" + FFileName + ": " + std::strerror(FLastWriteError) + ")");
  }
  FSize = NewSize;
  // For a buffer of 500 bytes from 1000, a new size of 1200 leaves 200 valid bytes and one of 800
  // leaves none.
  if (FBufStart + FBufLen > NewSize) FBufLen = static_cast<int32_t>(std::max<int64_t>(0, NewSize - FBufStart));
  ShowWindow(false);
}

}  // namespace qb
