#pragma once
// Helpers of the stream tests: byte builders and a stream that answers reads in small pieces.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "streams/chunked/StreamBase.h"

namespace qb::test {

using Bytes = std::vector<uint8_t>;

// Little-endian byte builder: B().I32(47).Str("CHNK")...
struct B {
  Bytes v;
  B& U8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  B& I32(int64_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
    return *this;
  }
  B& I64(int64_t x) {
    for (int i = 0; i < 8; ++i) v.push_back(static_cast<uint8_t>(static_cast<uint64_t>(x) >> (8 * i)));
    return *this;
  }
  B& Str(std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  B& Raw(std::initializer_list<uint8_t> xs) {
    v.insert(v.end(), xs.begin(), xs.end());
    return *this;
  }
  // A 32-byte header.
  B& Header(int32_t size32, int32_t version, int32_t format, int32_t numChunks, int32_t ffv, int64_t size) {
    return Str("KVRF").I32(size32).I32(version).I32(format).I32(numChunks).I32(ffv).I64(size);
  }
  operator Bytes() const { return v; }
};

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
