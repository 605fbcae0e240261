#include "streams/chunked/Streams.h"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/ResourceStore.h"

namespace qb {

int64_t CopyStreamFrom(TStream* Dest, IStream* Source, int64_t Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->GetSize();
  }
  constexpr int64_t kMaxBuffer = 61440;
  const int64_t bufSize = std::min(Count, kMaxBuffer);
  if (bufSize <= 0) return 0;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(bufSize));
  for (int64_t left = Count; left > 0;) {
    const auto n = static_cast<int32_t>(std::min(left, bufSize));
    Source->ReadBuffer(buffer.data(), n);
    Dest->WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

// ---- TStreamImp

TStreamImp* TStreamImp::ActAsObject() {
  if (!FActAsObject) {
    FActAsObject = true;
    ++FRefCount;
  }
  return this;
}

Ref<IStream> TStreamImp::ActAsInterface() {
  Ref<IStream> result(static_cast<IStream*>(this));
  if (FActAsObject) {
    FActAsObject = false;
    --FRefCount;  // the returned reference now keeps the object alive
  }
  return result;
}

// ---- TResourceStreamImp

TResourceStreamImp::TResourceStreamImp() {
  // Read-only from the start: nothing can be written before a resource is opened either.
  AttachReadOnly(nullptr, 0, SCantWriteResourceStreamError);
}

bool TResourceStreamImp::OpenResource(TModuleHandle Instance, int32_t ResID, std::string_view ResType) {
  return OpenResource(Instance, std::to_string(ResID), ResType);
}

bool TResourceStreamImp::OpenResource(TModuleHandle Instance, std::string_view ResName,
                                      std::string_view ResType) {
  std::span<const unsigned char> data;
  if (!platform::ResourceStore::Instance().Find(Instance, ResType, ResName, data)) return false;
  AttachReadOnly(data.data(), static_cast<int64_t>(data.size()), SCantWriteResourceStreamError);
  return true;
}

Ref<IInterface> TIMemoryStreamCreator::CreateInterface() {
  return Ref<IInterface>(New<TMemoryStreamImp>()->AsIInterface());
}

Ref<IInterface> TIResourceStreamCreator::CreateInterface() {
  return Ref<IInterface>(New<TResourceStreamImp>()->AsIInterface());
}

// ---- TTStreamWrapper

TTStreamWrapper::~TTStreamWrapper() {
  if (OwnsStream && OriginalStream) {
    try {
      OriginalStream->Free();
    } catch (...) {
      // The stream refused destruction (still referenced); it stays alive.
    }
  }
}

// ---- TPartialStream

TPartialStream::TPartialStream(TStream* AOriginalStream, int64_t From, int64_t Length,
                               bool ForceOriginalBounds)
    : FOriginalStream(AOriginalStream), FStartPosition(From) {
  if (ForceOriginalBounds) FStartPosition = std::min(From, AOriginalStream->GetSize());
  SetStreamLength(Length);
}

void TPartialStream::SetStreamLength(int64_t NewLength) {
  FPartSize = std::max<int64_t>(NewLength, 0);
  const int64_t size = FOriginalStream->GetSize();
  if (FStartPosition + FPartSize > size) FPartSize = std::max<int64_t>(size - FStartPosition, 0);
}

int64_t TPartialStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPartPosition = Offset; break;
    case soCurrent: FPartPosition += Offset; break;
    case soEnd: FPartPosition = FPartSize + Offset; break;
  }
  return FPartPosition;
}

namespace {
// Restores the viewed stream's position when a window access ends, also on failure.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TStream* s) : FStream(s), FPos(s->GetPosition()) {}
  ~TPositionKeeper() {
    try {
      FStream->SetPosition(FPos);
    } catch (...) {
      // A destructor must not throw: the stream stays where the failed access left it.
    }
  }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;

 private:
  TStream* FStream;
  int64_t FPos;
};
}  // namespace

int32_t TPartialStream::Read(void* Buffer, int32_t Count) {
  // A position before the window never reaches the viewed stream's bytes before it.
  if (Count <= 0 || FPartPosition < 0) return 0;
  const int64_t avail = FPartSize - FPartPosition;
  if (avail <= 0) return 0;
  TPositionKeeper keep(FOriginalStream);
  FOriginalStream->SetPosition(FStartPosition + FPartPosition);
  const int32_t n = FOriginalStream->Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, avail)));
  if (n > 0) FPartPosition += n;  // what was read, also when the viewed stream reads short
  return std::max(n, 0);
}

int32_t TPartialStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0 || FPartPosition < 0) return 0;
  int32_t wanted = Count;
  if (!FAllowGrow) {
    const int64_t avail = FPartSize - FPartPosition;
    if (avail <= 0) return 0;
    wanted = static_cast<int32_t>(std::min<int64_t>(Count, avail));
  }
  TPositionKeeper keep(FOriginalStream);
  FOriginalStream->SetPosition(FStartPosition + FPartPosition);
  const int32_t n = FOriginalStream->Write(Buffer, wanted);
  if (n > 0) FPartPosition += n;
  if (FPartPosition > FPartSize) FPartSize = FPartPosition;
  return std::max(n, 0);
}

TOwningPartialStream::~TOwningPartialStream() {
  if (FOriginalStream) {
    try {
      FOriginalStream->Free();
    } catch (...) {
      // The viewed stream refused destruction (still referenced); it stays alive.
    }
  }
}

}  // namespace qb
