#pragma once
// Metadata of media objects: every slideshow object owns a TMetaData, a list of containers made
// on demand by the metadata creators registered for its file kind (in the plug-in interface
// factory), saved with the object and offered as captioned tag lists. Each container carries
// its own lock; the thread-safe look-up hands out a lock object that holds it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "core/SmallBlockPool.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

enum TMetaDataStatus : uint8_t { mdsNotLoaded, mdsOk, mdsFailed };

struct IMetaDataTag : IInterface {
  QB_INTERFACE(IMetaDataTag, IInterface, "{0F1ADD0C-B93B-453D-AD25-68C40BA75312}")
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& Value) = 0;
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& Value) = 0;
  // The description, or the name when the description is empty.
  virtual std::string GetCaption() = 0;
  virtual void SetDescription(const std::string& Value) = 0;
  virtual bool GetVisible() = 0;
  virtual void SetVisible(bool Value) = 0;
};

struct IMetaDataTagList : IInterface {
  QB_INTERFACE(IMetaDataTagList, IInterface, "{DA6E2DB0-984F-4588-ACF5-E9352B7A9B93}")
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& Value) = 0;
  // Appends a visible tag; answers its index.
  virtual int32_t Add(const std::string& Name, const std::string& Value) = 0;
  // The value of the first tag whose name matches, spaces removed and case ignored; else empty.
  virtual std::string GetTagValue(const std::string& Name) = 0;
};

struct IMetaDataContainer : IInterface {
  QB_INTERFACE(IMetaDataContainer, IInterface, "{9E797FD3-39A4-4605-A04F-D975C343B372}")
  virtual Ref<IInterfaceList<>> MetaDataTagLists() = 0;
  virtual bool Load(const std::string& Filename) = 0;
  virtual bool SaveToStream(IKVFStream* Stream) = 0;
  virtual bool LoadFromStream(IKVFStream* Stream) = 0;
  virtual bool HasMetaData() = 0;
  virtual bool MetaDataLoaded() = 0;
  virtual std::string GetTagValue(const std::string& Category, const std::string& Name) = 0;
  virtual std::string ResolveTagValue(const std::string& Category, const std::string& Name) = 0;
};

struct IHasMetaData : IInterface {
  QB_INTERFACE(IHasMetaData, IInterface, "{3069D1EE-DAFD-4514-BAEE-2B24C8A6108F}")
  virtual bool HasMetaData(bool CloneMode) = 0;
};

struct IThreadSafeMetaDataContainer : IInterface {
  QB_INTERFACE(IThreadSafeMetaDataContainer, IInterface, "{0381965C-7CD3-4A15-B047-FE6EAC52D786}")
  virtual void LockContainer() = 0;
  virtual void UnlockContainer() = 0;
};

struct IMetaDataContainerLock : IInterface {
  QB_INTERFACE(IMetaDataContainerLock, IInterface, "{18E42D61-B1CB-4193-9230-503F76BE987B}")
  virtual Ref<IMetaDataContainer> GetContainer() = 0;
};

struct IMetaDataCreator : IInterface {
  QB_INTERFACE(IMetaDataCreator, IInterface, "{C52E4C66-9EEA-4D3F-8470-7F0F51F13088}")
  virtual bool SupportsFile(const std::string& Filename) = 0;
  // Adds the containers made from the file to Containers.
  virtual void Load(const std::string& Filename, IInterfaceList<>* Containers) = 0;
  virtual Ref<IMetaDataContainer> CreateContainer() = 0;
};

struct IMetaData : IInterface {
  QB_INTERFACE(IMetaData, IInterface, "{1E9A87BF-7C67-4B0D-ACD4-36355287EA45}")
  virtual Ref<IInterfaceList<>> MetaDataTagLists() = 0;
  virtual void LoadMetaData(bool ForceReload) = 0;
  virtual bool HasMetaData() = 0;
  virtual std::string GetTagValue(const std::string& Category, const std::string& Tag) = 0;
  virtual std::string ResolveTagValue(const std::string& Category, const std::string& Name) = 0;
  virtual void ClearMetaData() = 0;
};

struct IMetaDataContainerProvider : IInterface {
  QB_INTERFACE(IMetaDataContainerProvider, IInterface, "{B6F96018-6D22-466C-A91B-CE05DF8D4C52}")
  // The first container answering SupportsInterface (metadata loaded first); false when none.
  virtual bool GetContainer(const Guid& SupportsInterface, Ref<IInterface>& Obj) = 0;
};

struct IThreadSafeContainer : IInterface {
  QB_INTERFACE(IThreadSafeContainer, IInterface, "{A963CBE1-9C43-4767-A186-8833677D9CBB}")
  // A lock on the container (held while the answer lives), or nil.
  virtual Ref<IMetaDataContainerLock> GetContainerThreadSafe(const Guid& SupportsInterface, Ref<IInterface>& Obj) = 0;
};

class TMetaDataTag : public Implements<TInterfacedObject, IMetaDataTag> {
  QB_CLASS(TMetaDataTag, TInterfacedObject)
 public:
  std::string GetName() override { return FName; }
  void SetName(const std::string& Value) override { FName = Value; }
  std::string GetValue() override { return FValue; }
  void SetValue(const std::string& Value) override { FValue = Value; }
  std::string GetCaption() override { return FDescription.empty() ? FName : FDescription; }
  void SetDescription(const std::string& Value) override { FDescription = Value; }
  bool GetVisible() override { return FVisible; }
  void SetVisible(bool Value) override { FVisible = Value; }

  bool FVisible = true;
  std::string FName, FValue, FDescription;
};

// A named list of tags (the category, for example "Exif").
class TMetaDataTagList : public Implements<TInterfacedObject, IMetaDataTagList, IKVFStreamable> {
  QB_CLASS(TMetaDataTagList, TInterfacedObject)
 public:
  std::string GetName() override { return FName; }
  void SetName(const std::string& Value) override { FName = Value; }
  int32_t Add(const std::string& Name, const std::string& Value) override;
  // Appends a tag with a description as well.
  int32_t Add(const std::string& Name, const std::string& Description, const std::string& Value);
  std::string GetTagValue(const std::string& Name) override;
  // Stream form: a sub-chunk with the name, the tag count and each tag's name and value.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  int32_t Count() const noexcept { return FItems->GetCount(); }
  Ref<IMetaDataTag> Item(int32_t Index) { return Query<IMetaDataTag>(FItems->Get(Index)); }

 private:
  std::string FName;
  Ref<IInterfaceList<>> FItems = NewPlainInterfaceList();
};

// Base of the containers: the status, the file name, the tag lists and the container's lock.
// Every operation of a container takes its lock, so a reader on another thread that holds the
// container through TMetaDataContainerLock never sees it half changed.
class TMetaDataContainer
    : public Implements<TCreateableObject, IMetaDataContainer, IHasMetaData, IThreadSafeMetaDataContainer,
                        IKVFStreamable> {
  QB_CLASS(TMetaDataContainer, TCreateableObject)
 public:
  Ref<IInterfaceList<>> MetaDataTagLists() override;
  bool Load(const std::string& Filename) override;
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  bool HasMetaData() override { return HasMetaData(false); }
  bool HasMetaData(bool CloneMode) override;
  bool MetaDataLoaded() override;
  std::string GetTagValue(const std::string& Category, const std::string& Name) override;
  std::string ResolveTagValue(const std::string& Category, const std::string& Name) override;
  void LockContainer() override { FLock.lock(); }
  void UnlockContainer() override { FLock.unlock(); }

  TMetaDataStatus Status() {
    std::lock_guard g(FLock);
    return FStatus;
  }

 protected:
  // Called with the lock held.
  virtual bool DoLoad(const std::string& Filename);
  virtual Ref<IInterfaceList<>> DoMetaDataTagLists();
  virtual std::string DoGetTagValue(const std::string& Category, const std::string& Name);
  virtual std::string DoResolveTagValue(const std::string& Category, const std::string& Name) {
    return DoGetTagValue(Category, Name);
  }

  std::recursive_mutex FLock;
  TMetaDataStatus FStatus = mdsNotLoaded;
  std::string FFilename;
  Ref<IInterfaceList<>> FMetaDataTagLists;
};

// A container whose tag lists are parsed from raw data when first asked for.
class TParseMetaDataContainer : public TMetaDataContainer {
  QB_CLASS(TParseMetaDataContainer, TMetaDataContainer)
 protected:
  // Fills FMetaDataTagLists (lock held).
  virtual void ParseMetaData() {}
  Ref<IInterfaceList<>> DoMetaDataTagLists() override;
  std::string DoGetTagValue(const std::string& Category, const std::string& Name) override;
  std::string DoResolveTagValue(const std::string& Category, const std::string& Name) override;
  // Parses when the tag lists are missing or empty and the status is not mdsNotLoaded.
  void EnsureParsed();
};

// Holds a container's lock while it lives.
class TMetaDataContainerLock : public Implements<TInterfacedObject, IMetaDataContainerLock> {
  QB_CLASS(TMetaDataContainerLock, TInterfacedObject)
 public:
  explicit TMetaDataContainerLock(IThreadSafeMetaDataContainer* Container);
  ~TMetaDataContainerLock() override;
  Ref<IMetaDataContainer> GetContainer() override { return Query<IMetaDataContainer>(FContainer); }

 private:
  Ref<IThreadSafeMetaDataContainer> FContainer;
};

// The metadata of one object. The container list is guarded by its own lock, so the thumbnail
// thread's look-up does not race with a reload on the main thread.
class TMetaData : public Implements<TSwitchableReference, IHasOwner, IMetaDataContainerProvider, IMetaData> {
  QB_CLASS(TMetaData, TSwitchableReference)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  TMetaData();
  ~TMetaData() override;

  // IHasOwner: the owner is not counted.
  Ref<IInterface> GetOwner() override { return Ref<IInterface>(FOwner); }
  void SetOwner(IInterface* Value) override { FOwner = Value; }
  IInterface* Owner() const noexcept { return FOwner; }

  virtual bool HasMetaData(bool CloneMode);
  bool HasMetaData() override { return HasMetaData(false); }
  void LoadMetaData(bool ForceReload) override;
  // One sub-chunk: HasMetaData(CloneMode), the container count and each container as an
  // identified object by name.
  virtual bool SaveToStream(IKVFStream* Stream, bool CloneMode);
  virtual bool LoadFromStream(IKVFStream* Stream);

  Ref<IInterfaceList<>> MetaDataTagLists() override;
  std::string GetTagValue(const std::string& Category, const std::string& Tag) override;
  std::string ResolveTagValue(const std::string& Category, const std::string& Name) override;
  void ClearMetaData() override;
  bool GetContainer(const Guid& SupportsInterface, Ref<IInterface>& Obj) override;

  // A new metadata object read back from this one's stream form (clone mode = !FullClone),
  // with no owner (the caller sets it); NewOwner is the owner while reading.
  virtual TMetaData* Clone(IInterface* NewOwner, bool FullClone);
  int32_t ContainerCount();
  Ref<IInterfaceList<>> Containers();

 protected:
  IInterface* FOwner = nullptr;
  std::recursive_mutex FListLock;
  Ref<IInterfaceList<>> FMetaDataContainers;  // nil while there is no container

 private:
  // What a load from the file that found nothing looked at (absolute file names only): the
  // stored name and the file it resolved to with its size, time and identity, or no file. As
  // long as the owner keeps that name and the file stays as it was (or stays missing at that
  // place), asking again answers the same without looking the file up and reading it anew.
  struct TNothingFound;
  bool NothingFoundStillHolds(const std::string& Raw);
  void RememberNothingFound(const std::string& Raw, const std::string& Resolved);
  std::unique_ptr<TNothingFound> FNothingFound;  // guarded by FListLock
};

// The metadata of objects that never have any of their own.
class TDummyMetaData : public TMetaData {
  QB_CLASS(TDummyMetaData, TMetaData)
 public:
  bool HasMetaData(bool) override { return false; }
  void LoadMetaData(bool) override {}
  bool SaveToStream(IKVFStream* Stream, bool CloneMode) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  TMetaData* Clone(IInterface* NewOwner, bool FullClone) override;
};

// Whether objects that take a new file name read its metadata at once. Code that makes many
// objects in a row (expanding composites, converting old objects) turns it off while it sets
// the names, through TMetaDataLoadingOff. The switch is kept per thread: a thumbnail worker that
// sets names while the main thread converts objects in bulk keeps its own setting.
bool MetaDataLoadingEnabled() noexcept;
void SetMetaDataLoadingEnabled(bool Value) noexcept;

// Saves the calling thread's switch, turns it off, and puts the saved value back when it goes.
class TMetaDataLoadingOff {
 public:
  TMetaDataLoadingOff() noexcept : FSaved(MetaDataLoadingEnabled()) { SetMetaDataLoadingEnabled(false); }
  ~TMetaDataLoadingOff() { SetMetaDataLoadingEnabled(FSaved); }
  TMetaDataLoadingOff(const TMetaDataLoadingOff&) = delete;
  TMetaDataLoadingOff& operator=(const TMetaDataLoadingOff&) = delete;

 private:
  bool FSaved;
};

}  // namespace qb
