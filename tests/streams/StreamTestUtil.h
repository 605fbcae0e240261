#pragma once
// Helpers of the stream tests: memory-stream contents and a stream that answers reads in small
// pieces. Bytes are built with common/ByteBuilder.h.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ByteBuilder.h"
#include "common/MemoryStreamBytes.h"
#include "core/ObjectModel.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/StreamBase.h"

namespace qb::test {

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

// The bytes a headerless chunked stream holds after write.
inline Bytes Written(const std::function<void(IKVFStream*)>& write) {
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    write(kvf.get());
  }
  return Contents(ms);
}

// Runs read over a headerless chunked stream of the bytes, a plain memory stream or one that
// answers reads a few bytes at a time; answers the position reached.
inline int64_t Reading(const Bytes& b, const std::function<void(IKVFStream*)>& read, bool shortReads = false) {
  Owned<TStream> base;
  if (shortReads) {
    base.Reset(New<TShortReadStream>(b));
  } else {
    auto* ms = New<TMemoryStream>();
    if (!b.empty()) ms->WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
    ms->SetPosition(0);
    base.Reset(ms);
  }
  Owned<TKVFStream> kvf(New<TKVFStream>(base.get(), ssSimpleStreamReadOnly));
  read(kvf.get());
  return kvf->GetStreamPosition();
}

}  // namespace qb::test
