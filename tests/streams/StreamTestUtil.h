#pragma once
// Helpers of the stream tests: memory-stream contents and a stream that answers reads in small
// pieces. Bytes are built with common/ByteBuilder.h.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteBuilder.h"
#include "streams/chunked/StreamBase.h"

namespace qb::test {

inline Bytes Contents(TMemoryStream& ms) {
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(p, p + ms.GetSize());
}

inline void Fill(TMemoryStream& ms, const Bytes& b) {
  ms.SetSize(0);
  ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  ms.SetPosition(0);
}

// A stream over a memory stream whose reads deliver 1, 2 or 3 bytes at a time (in turn), as
// pipes and sockets do: readers must take as many reads as they need.
class TShortReadStream : public TStream {
  QB_CLASS(TShortReadStream, TStream)
 public:
  explicit TShortReadStream(const Bytes& b) { Fill(FInner, b); }
  int32_t Read(void* Buffer, int32_t Count) override {
    FStep = FStep % 3 + 1;
    return FInner.Read(Buffer, Count < FStep ? Count : FStep);
  }
  int32_t Write(const void* Buffer, int32_t Count) override { return FInner.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FInner.Seek(Offset, Origin); }
  int64_t GetSize() override { return FInner.GetSize(); }
  void SetSize(int64_t NewSize) override { FInner.SetSize(NewSize); }

 private:
  TMemoryStream FInner;
  int32_t FStep = 0;
};

}  // namespace qb::test
