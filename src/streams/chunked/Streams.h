#pragma once
// The program's own counted stream interface IStream, the stream classes that implement it,
// the wrappers between TStream objects and IStream references, and the partial stream: a
// window of another stream.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

QB_RESOURCESTRING(SCantWriteResourceStreamError, "Can't write to a read-only resource stream")

struct IStream : IInterface {
  QB_INTERFACE(IStream, IInterface, "{732CCCF4-1682-4C92-A086-C925281EED4F}")
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  virtual void ReadBuffer(void* Buffer, int32_t Count) = 0;
  virtual void WriteBuffer(const void* Buffer, int32_t Count) = 0;
  virtual int64_t CopyFrom(IStream* Source, int64_t Count) = 0;
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t Pos) = 0;
  virtual void SetSize(int64_t Size) = 0;
  virtual int64_t GetSize() = 0;
};

struct IMemoryStream : IStream {
  QB_INTERFACE(IMemoryStream, IStream, "{A5168D8D-C87E-4374-8DF3-B24AA7F15C1F}")
  virtual void* GetMemory() = 0;
};

struct IResourceStream : IStream {
  QB_INTERFACE(IResourceStream, IStream, "{A178BDA1-E8C6-4271-9492-413B071F913D}")
  // The resource named by the decimal text of ResID ("12", not the integer identifier 12).
  virtual bool OpenResource(TModuleHandle Instance, int32_t ResID, std::string_view ResType) = 0;
  virtual bool OpenResource(TModuleHandle Instance, std::string_view ResName, std::string_view ResType) = 0;
};

struct ITStreamAccess : IInterface {
  QB_INTERFACE(ITStreamAccess, IInterface, "{7211DA19-771F-422F-A7A1-B26112D84241}")
  // The stream object behind the interface.
  virtual TStream* GetTStream() = 0;
};

// Copies Count bytes (0: all of Source from its beginning) from Source to Dest through one
// buffer of at most 61440 bytes; answers the count copied.
int64_t CopyStreamFrom(TStream* Dest, IStream* Source, int64_t Count);

// Reference counting for a stream class: a construction hold, then interface mode (the last
// release frees) or object mode (the owner frees; one reference is the owner's).
template <class B>
class TCountedStream : public B, public IInterface {
 public:
  using B::B;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (iid == IInterface::IID) {
      *out = AsIInterface();
      _AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  int32_t _AddRef() noexcept override { return ++FRefCount; }
  int32_t _Release() noexcept override {
    const int32_t n = --FRefCount;
    if (n == 0) {
      try {
        this->Free();
      } catch (...) {
        // Destruction refused; the object stays rather than dangle.
      }
    }
    return n;
  }
  void AfterConstruction() override { --FRefCount; }
  void BeforeDestruction() override {
    const int32_t n = FRefCount.load();
    if (FActAsObject ? n != 1 : n != 0) RaiseStillReferenced(n, this->ClassName());
  }
  IInterface* ObjectIdentity() noexcept override { return AsIInterface(); }
  IInterface* AsIInterface() noexcept { return static_cast<IInterface*>(this); }
  int32_t RefCount() const noexcept { return FRefCount.load(); }

 protected:
  std::atomic<int32_t> FRefCount{1};
  bool FActAsObject = false;
};

// IStream's operations forwarded to the stream class B (both forms then act alike).
#define QB_FORWARD_ISTREAM(B)                                                                  \
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return B::Seek(Offset, Origin); } \
  int32_t Read(void* Buffer, int32_t Count) override { return B::Read(Buffer, Count); }         \
  int32_t Write(const void* Buffer, int32_t Count) override { return B::Write(Buffer, Count); } \
  void ReadBuffer(void* Buffer, int32_t Count) override { B::ReadBuffer(Buffer, Count); }       \
  void WriteBuffer(const void* Buffer, int32_t Count) override { B::WriteBuffer(Buffer, Count); } \
  int64_t CopyFrom(IStream* Source, int64_t Count) override {                                  \
    return CopyStreamFrom(static_cast<TStream*>(this), Source, Count);                         \
  }                                                                                            \
  using B::CopyFrom;                                                                           \
  int64_t GetPosition() override { return B::GetPosition(); }                                  \
  void SetPosition(int64_t Pos) override { B::SetPosition(Pos); }                              \
  void SetSize(int64_t Size) override { B::SetSize(Size); }                                    \
  int64_t GetSize() override { return B::GetSize(); }

// A TStream that is also a counted IStream with a switchable lifetime. New instances live in
// interface mode; ActAsObject hands the object to an owner that frees it explicitly.
class TStreamImp : public Implements<TCountedStream<TStream>, IStream, ITStreamAccess> {
  QB_CLASS(TStreamImp, TStream)
 public:
  // Read, Write and Seek stay to the descendants (one override serves both forms).
  int32_t Read(void* Buffer, int32_t Count) override = 0;
  int32_t Write(const void* Buffer, int32_t Count) override = 0;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override = 0;

  void ReadBuffer(void* Buffer, int32_t Count) override { TStream::ReadBuffer(Buffer, Count); }
  void WriteBuffer(const void* Buffer, int32_t Count) override { TStream::WriteBuffer(Buffer, Count); }
  int64_t CopyFrom(IStream* Source, int64_t Count) override { return CopyStreamFrom(this, Source, Count); }
  using TStream::CopyFrom;
  int64_t GetPosition() override { return TStream::GetPosition(); }
  void SetPosition(int64_t Pos) override { TStream::SetPosition(Pos); }
  void SetSize(int64_t Size) override { TStream::SetSize(Size); }
  int64_t GetSize() override { return TStream::GetSize(); }
  TStream* GetTStream() override { return this; }

  // Object mode: takes the owner's reference (once); the owner calls Free.
  TStreamImp* ActAsObject();
  // Interface mode: gives the owner's reference back; the last release frees.
  Ref<IStream> ActAsInterface();
  bool IsObject() const noexcept { return FActAsObject; }
};

// The class library's memory stream as a counted IMemoryStream; always in interface mode.
class TMemoryStreamImp
    : public Implements<TCountedStream<TMemoryStream>, IMemoryStream, ITStreamAccess> {
  QB_CLASS(TMemoryStreamImp, TMemoryStream)
 public:
  QB_FORWARD_ISTREAM(TMemoryStream)
  void* GetMemory() override { return Memory(); }
  TStream* GetTStream() override { return this; }
};

// A read-only memory stream over an embedded resource (platform/ResourceStore.h).
class TResourceStreamImp : public Implements<TMemoryStreamImp, IResourceStream> {
  QB_CLASS(TResourceStreamImp, TMemoryStreamImp)
 public:
  TResourceStreamImp();
  QB_FORWARD_ISTREAM(TMemoryStreamImp)
  bool OpenResource(TModuleHandle Instance, int32_t ResID, std::string_view ResType) override;
  bool OpenResource(TModuleHandle Instance, std::string_view ResName, std::string_view ResType) override;
};

class TIMemoryStreamCreator : public TICreatorImplement {
  QB_CLASS(TIMemoryStreamCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

class TIResourceStreamCreator : public TICreatorImplement {
  QB_CLASS(TIResourceStreamCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// IStream over a TStream, which it frees on destruction when it owns it.
class TTStreamWrapper : public Implements<TInterfacedObject, IStream> {
  QB_CLASS(TTStreamWrapper, TInterfacedObject)
 public:
  TTStreamWrapper(TStream* AOriginalStream, bool AOwnsStream)
      : OriginalStream(AOriginalStream), OwnsStream(AOwnsStream) {}
  ~TTStreamWrapper() override;

  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return OriginalStream->Seek(Offset, Origin); }
  int32_t Read(void* Buffer, int32_t Count) override { return OriginalStream->Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override { return OriginalStream->Write(Buffer, Count); }
  void ReadBuffer(void* Buffer, int32_t Count) override { OriginalStream->ReadBuffer(Buffer, Count); }
  void WriteBuffer(const void* Buffer, int32_t Count) override { OriginalStream->WriteBuffer(Buffer, Count); }
  int64_t CopyFrom(IStream* Source, int64_t Count) override { return CopyStreamFrom(OriginalStream, Source, Count); }
  int64_t GetPosition() override { return OriginalStream->GetPosition(); }
  void SetPosition(int64_t Pos) override { OriginalStream->SetPosition(Pos); }
  void SetSize(int64_t Size) override { OriginalStream->SetSize(Size); }
  int64_t GetSize() override { return OriginalStream->GetSize(); }

  TStream* OriginalStream;
  bool OwnsStream;
};

// TStream over an IStream (holds a reference to it).
class TIStreamWrapper : public TStream {
  QB_CLASS(TIStreamWrapper, TStream)
 public:
  explicit TIStreamWrapper(Ref<IStream> AOriginalStream) : OriginalStream(std::move(AOriginalStream)) {}
  int32_t Read(void* Buffer, int32_t Count) override { return OriginalStream->Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override { return OriginalStream->Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return OriginalStream->Seek(Offset, Origin); }
  int64_t GetSize() override { return OriginalStream->GetSize(); }
  void SetSize(int64_t NewSize) override { OriginalStream->SetSize(NewSize); }

  Ref<IStream> OriginalStream;
};

// The window [StartPosition, StartPosition + size) of another stream, which it does not own.
// Every read and write saves and restores the viewed stream's position, so windows and the
// viewed stream can be used alternately. The window never reaches beyond the viewed stream's
// end at the time its length is set; with AllowGrow, writes at its end extend both.
class TPartialStream : public TStreamImp {
  QB_CLASS(TPartialStream, TStreamImp)
 public:
  // ForceOriginalBounds: a start beyond the viewed stream's end moves to that end.
  TPartialStream(TStream* AOriginalStream, int64_t From, int64_t Length, bool ForceOriginalBounds);

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return FPartSize; }
  // No effect: SetStreamLength sets the window's length.
  void SetSize(int64_t) override {}
  // Sets the length, cut to what the viewed stream holds from the start (never below 0).
  void SetStreamLength(int64_t NewLength);

  bool AllowGrow() const noexcept { return FAllowGrow; }
  void SetAllowGrow(bool Value) noexcept { FAllowGrow = Value; }
  int64_t StartPosition() const noexcept { return FStartPosition; }
  TStream* OriginalStream() const noexcept { return FOriginalStream; }

 protected:
  int64_t FPartPosition = 0;
  bool FAllowGrow = false;
  TStream* FOriginalStream;
  int64_t FStartPosition;
  int64_t FPartSize = 0;
};

// A partial stream that frees the viewed stream when it is destroyed.
class TOwningPartialStream : public TPartialStream {
  QB_CLASS(TOwningPartialStream, TPartialStream)
 public:
  using TPartialStream::TPartialStream;
  ~TOwningPartialStream() override;
};

// Registers the stream creators in the interface factory: IMemoryStream, IResourceStream and
// IKVFStream (on demand, main module). Needs InterfaceFactoryUnit.
extern Unit StreamsUnit;

}  // namespace qb
