#pragma once
// The slideshow document model: TSlideShowObject (the node of the document tree and base of
// every object kind), TSlideShowObjectList (one level of the tree: ownership, item indexes,
// tracks, timing, pre-order walks and the list stream) and TSlideShow (the document and its
// file). Objects report changes through one handler of their document, which queues update
// items for the views.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/EventLists.h"
#include "core/Plugin.h"
#include "core/SmallBlockPool.h"
#include "core/StringLists.h"
#include "document/Dependencies.h"
#include "document/DocumentIntf.h"
#include "document/ExtraData.h"
#include "document/MetaData.h"
#include "document/UpdateList.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/FileFormatTypes.h"
#include "streams/tree/PathIntf.h"
#include "streams/settings/PropertyObjects.h"
#include "streams/settings/Properties.h"
#include "streams/plugins/TaskInt.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

class TSlideShowObject;
struct IBaseMultiPropEditorSrcList;
class TSlideShowObjectList;
class TSlideShow;
class TISlideShowUndo;
class TSlideShowUndoList;

// ---- enumerations of the object base ----

enum TSlideShowObjectMediaType : uint8_t {
  somPicture, somText, somVideo, somSound, somParticle, somMerge, somChapter, somDummy, somNone
};
enum TSlideShowObjectProperty : uint8_t {
  sopEnabled, sopDrawPersistent, sopDuration, sopOffset, sopUseDefaultDuration, sopTitle, sopFileName,
  sopMediaDuration, sopMediaStartTime, sopUseMediaDuration, sopTransition, sopFillBorder, sopPosition,
  sopStandardText, sopBlendWithPicture, sopTextBelowPicture, sopVolume, sopSoundFile, sopPlayback,
  sopTransparency, sopChapter, sopParticle
};
using TSlideShowObjectProperties = uint32_t;  // bit n = element n
enum TSlideShowObjectInfo : uint8_t {
  soiRequiresDirectX, soiIsAnimated, soiModifiers, soiAutoFillBorder, soiObjectType
};
enum TSlideShowObjectInfoResult : uint8_t { soirOK, soirBufferTooSmall, soirNotAvailable, soirInvalidArg };
enum SSOState : uint8_t { ssoState_ToClose, ssoState_ToOpen, ssoState_ToSelect };
using SSOStates = uint8_t;

// The load status of a list stream: bit 0 lsObjectsNotSupported, bit 1 lsChapterInMerge.
enum TKFDLoadStatusEnum : uint8_t { lsObjectsNotSupported, lsChapterInMerge };
using TKFDLoadStatus = uint8_t;
constexpr TKFDLoadStatus KFDStatus(TKFDLoadStatusEnum e) noexcept { return static_cast<TKFDLoadStatus>(1u << e); }

// The load result of a document: one byte, sslrOk = 1, sslrOldVersion = 2, ...
enum TSlideShowLoadResultEnum : uint8_t {
  sslrOk, sslrOldVersion, sslrNewerVersion, sslrEncryptedFiles, sslrObjectsNotSupported
};
using TSlideShowLoadResult = uint8_t;
constexpr TSlideShowLoadResult LoadResult(TSlideShowLoadResultEnum e) noexcept {
  return static_cast<TSlideShowLoadResult>(1u << e);
}

// Stream constants of documents and object lists.
inline constexpr int32_t KFD_FORMAT = 0x501;
inline constexpr int32_t KFD_VERSION = 0x502;
inline constexpr int32_t KFD_OLDEST_VERSION = 0x300;
inline constexpr int32_t KFD_V6_VERSION = 0x400;
inline constexpr uint32_t KFD_CHUNK_OBJECT = 1025;
inline constexpr uint32_t KFD_CHUNK_LIST = 1026;
inline constexpr uint32_t KFD_CHUNK_THUMBNAIL = 1027;
inline constexpr uint32_t KFD_CHUNK_PROTECTED = 1028;
inline constexpr uint32_t KFD_CHUNK_SETTINGS = 1040;
inline constexpr uint32_t KFD_CHUNK_EXTRADATA = 1280;
inline constexpr uint32_t KFD_CHUNK_APPINFO = 1537;

QB_RESOURCESTRING(SObjectWithoutName, "ohne Namen")
QB_RESOURCESTRING(SDefaultTaskCaption, "Objekt anzeigen")
QB_RESOURCESTRING(SSettingsCategory, "Fennick")

// ---- interfaces answered by the objects ----

struct ITrack : IInterface {
  QB_INTERFACE(ITrack, IInterface, "{F00AFD7C-82A0-4B8F-99AF-CB45ACD2394C}")
  virtual int32_t GetTrack() = 0;
  virtual void SetTrack(int32_t Value) = 0;
};

// Change codes from property objects to their object.
struct IObjectNotify : IInterface {
  QB_INTERFACE(IObjectNotify, IInterface, "{13C73705-6A42-450E-89E7-2591F0440310}")
  virtual void Notify(TObject* Sender, const std::vector<int32_t>& Codes) = 0;
  virtual void Notify(IInterface* Sender, const std::vector<int32_t>& Codes) = 0;
};

struct IQueryInformation : IInterface {
  QB_INTERFACE(IQueryInformation, IInterface, "{19D33FEE-BE5B-420D-A3E6-BB22A647B15C}")
  virtual TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                                      int32_t* BufferSizeNeeded) = 0;
};

struct IObjectKind : IInterface {
  QB_INTERFACE(IObjectKind, IInterface, "{404D26A4-3504-4DC5-82CE-A88B1FFBF5C2}")
  virtual TSlideShowObjectProperties GetProperties() = 0;
  virtual TSlideShowObjectMediaType GetMediaType() = 0;
};

struct ISlideShow : IInterface {
  QB_INTERFACE(ISlideShow, IInterface, "{1272DF62-2B54-443B-B7B8-2135F96A5CDB}")
};

struct IModifiedState : IInterface {
  QB_INTERFACE(IModifiedState, IInterface, "{46DB675D-416E-4A7E-B193-4958D23B94A6}")
  virtual bool GetModified() = 0;
};

namespace DataContainerImp {
// The content interface of a data-container object (a namespace of its own: core has a
// generic IDataContainer<T> of another meaning).
struct IDataContainer : IInterface {
  QB_INTERFACE(IDataContainer, IInterface, "{5B79B358-A8E4-4341-8313-28938E047F7E}")
  virtual void SetData(IInterface* Value) = 0;
  virtual Ref<IInterface> GetData() = 0;
};
}  // namespace DataContainerImp

// ---- hooks filled by higher libraries ----

// The editor's plug-in tasks added after the base task list (none without the editor).
using TAddPluginTasksHook = std::function<void(IGUIDList* List)>;
void SetAddDefaultEditPluginTasksHook(TAddPluginTasksHook Hook);
// The class key under which the editor registers the services of an object's class (module
// number, unit name and class name joined by backslashes). Empty without the editor.
using TObjectClassKeyHook = std::function<std::string(TSlideShowObject* Object)>;
void SetObjectClassKeyHook(TObjectClassKeyHook Hook);

// ---- duration scaling rules ----

class TDurationScalingInfo : public TObject {
  QB_CLASS(TDurationScalingInfo, TObject)
 public:
  TDurationScalingInfo() = default;
  explicit TDurationScalingInfo(TSlideShowObject* AOwner) : FOwner(AOwner) {}
  void Assign(const TDurationScalingInfo& Source);
  TDurationScalingInfo* Clone() const;

  TSlideShowObject* FOwner = nullptr;
  int32_t FMinDuration = -1;
  int32_t FMaxDuration = -1;
  bool FScaleTransparency = false;
  bool FScaleMovementPath = false;
  bool FScalePanningPath = false;
  bool FUsePrevDuration = false;
};

using TSlideShowObjectChangeEvent =
    std::function<void(TSlideShowObject* Sender, TUpdateItemMoreInfo More, TObject* ChangeSender)>;

// ---- the object base ----

class TSlideShowObject
    : public Implements<TInterfacedPlugin, ISlideShowObject, ITrack, ITreeItem, IItemGUID, IItemEnabled, IMetaData,
                        IMetaDataContainerProvider, IThreadSafeContainer, IObjectNotify, IQueryInformation,
                        IObjectKind, ITaskProvider, ISelf, IHasDependencies, IClassKey,
                        ISearchPathProvider> {
  QB_CLASS(TSlideShowObject, TInterfacedPlugin)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  TSlideShowObject();
  ~TSlideShowObject() override;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Class-level operations.
  static std::string Category() { return "Standard"; }
  static int32_t SortOrder() { return 0; }
  static TFileFormatTypes SupportedFileFormatTypes() { return 0; }
  static TFileFormatType PrimaryFileFormatType() { return fftUnknown; }
  static std::string FileFilter() { return {}; }
  std::string ObjectGlyphNameInImageList() const { return ClassName() + "Glyph"; }

  // ---- assignment and copies
  // DoAssign, then MetaDataAssign.
  void Assign(TPersistent* Source) override;
  virtual void DoAssign(TSlideShowObject* Source);
  virtual void AssignWithChildren(TSlideShowObject* Source);
  // A new object of the same class assigned from this one (in no list).
  virtual TSlideShowObject* Clone();
  virtual TSlideShowObject* CloneWithChildren();
  virtual void MetaDataAssign(TSlideShowObject* Source);

  // ---- ISlideShowObject
  TSlideShowObject* SlideShowObject() override { return this; }
  TSlideShow* FindOwnerSlideShow() override;
  std::string ObjectCaption() override;
  std::string ObjectDescription() override { return ObjectCaption(); }
  Ref<IBitmap32> ObjectGlyphSmall32() override { return ObjectGlyph32(); }
  // A copy of the picture named ObjectGlyphNameInImageList in the program's image list; nil when
  // there is no image list or no such picture.
  Ref<IBitmap32> ObjectGlyph32() override;
  int32_t GetDuration() override { return 0; }
  TDurationScalingInfo* GetDurationScalingInfo() override { return RulesIfAny(); }
  void SetDuration(int32_t) override {}
  void SetDurationScalingInfo(TDurationScalingInfo* Value) override;
  void SetEnabled(bool Value) override { FEnabled = Value; }
  bool GetEnabled() override { return FEnabled; }
  void SetOwnerList(TSlideShowObjectList* Value) override { FOwner = Value; }
  TSlideShowObjectList* GetOwnerList() override { return FOwner; }
  Ref<IPath> Path() override;
  int32_t LastTrack() override;
  int32_t GetItemIndex() override { return FItemIndex; }
  std::string PathString() override { return PathToString(Path().get()); }
  int32_t GetTrack() override { return FTrack; }
  void SetTrack(int32_t Value) override { FTrack = Value; }
  // Calls DoChange, then the change event.
  void Change(TUpdateItemMoreInfo More, TObject* Sender) override;

  // ---- ITreeItem / IHasOwner / ISelf
  Ref<IInterface> GetOwner() override;
  void SetOwner(IInterface* Value) override;
  Ref<ITreeItemList> CreateItems() override;
  void FreeItems() override;
  Ref<ITreeItemList> GetItems() override;
  TObject* Self() override { return this; }
  bool HasChildren() override;

  // ---- IClassKey: the key the class-key hook gives for this object; empty without a hook.
  std::string ClassKey() override;
  // ---- ISearchPathProvider: the document's search paths when the object is in a document,
  // else the program's folder alone.
  Ref<IStringList> GetSearchPaths() override;

  // ---- IItemGUID
  void SetGUID(const Guid& Value) override {
    FGUID = Value;
    FGUIDPending = false;
  }
  // An object made for a record gets its GUID from the record; one whose record had none gets
  // a new one here (CreateObjectFromStream asks once after the load).
  Guid GetGUID() override {
    if (FGUIDPending) SetGUID(CreateGUID());
    return FGUID;
  }

  // ---- tree
  TSlideShowObject* GetParent();
  // The child list when the object is a collection that has one, else nil. (Asked for every
  // object a list places: the object's ICollection is looked up once and kept.)
  TSlideShowObjectList* GetChildren() {
    ICollection* c = FCollectionKnown >= 0 ? FCollectionIntf : CollectionIntf();
    return c ? c->Collection() : nullptr;
  }
  // The component list when the object is a composite (IComposite), else nil.
  TSlideShowObjectList* GetComponents();
  int32_t Level();
  bool IsChild(TSlideShowObject* Owner);
  TSlideShowObject* GetPreviousSibling();
  TSlideShowObject* GetNextSibling();
  virtual bool OwnDuration() { return false; }
  virtual int32_t PropertyVersion() { return 0; }

  // ---- change codes
  virtual TUpdateItemMoreInfo PropertiesChanged(const std::vector<int32_t>& Codes);
  virtual void DoChange(TUpdateItemMoreInfo, TObject*) {}
  void Notify(TObject* Sender, const std::vector<int32_t>& Codes) override;
  void Notify(IInterface* Sender, const std::vector<int32_t>& Codes) override;
  virtual void PrepareForPlay() {}
  virtual void Expand() {}

  // ---- duration scaling
  TDurationScalingInfo* CreateDurationScalingInfo();
  void FreeDurationScalingInfo();
  virtual void ScaleDuration(double ScalingFactor);

  // ---- tracks
  int32_t SameTrackSiblingsCount();
  bool HasSameTrackSiblings(const std::vector<TSlideShowObject*>* IgnoreLst = nullptr);
  bool HasSameTrackPriorSibling();
  bool HasSameTrackNextSibling();
  void SetTrackWithUndo(int32_t NewTrack, bool bBeginEndUndo);
  void PromoteToNewTrack(bool AloneOnTrack, bool CreateUndo, bool CallBeginUndo);
  void DemoteFromTrack(bool WithFollowingSiblings);
  void DeleteEmptyTracks(bool vIgnoreSelf, TSlideShowObject* vParentSlideShowObject);

  // ---- GUIDs and collecting
  bool HasObjectWithGUID(const Guid& Value);
  bool HasObjectWithGUIDInOwner(const Guid& Value);
  virtual void CollectAllObjectGUIDs(Ref<IGUIDList>& AIGUIDList);
  virtual void CollectAllObjectGUIDsInOwner(Ref<IGUIDList>& AIGUIDList);
  virtual void CollectAllObjects(Ref<IInterfaceList<>>& AIInterfaceList);

  // ---- metadata (forwarded to the metadata object)
  Ref<IInterfaceList<>> MetaDataTagLists() override;
  void LoadMetaData(bool ForceReload) override;
  bool HasMetaData() override;
  std::string GetTagValue(const std::string& Category, const std::string& Tag) override;
  std::string ResolveTagValue(const std::string& Category, const std::string& Name) override;
  void ClearMetaData() override;
  bool GetContainer(const Guid& SupportsInterface, Ref<IInterface>& Obj) override;
  Ref<IMetaDataContainerLock> GetContainerThreadSafe(const Guid& SupportsInterface, Ref<IInterface>& Obj) override;
  // The metadata object, made on first request (objects read from records without metadata
  // have none until then).
  TMetaData* MetaData();
  // The metadata object an object of this class makes for itself (picture objects use the
  // dummy).
  virtual TMetaData* CreateMetaData() { return New<TMetaData>(); }

  // ---- tasks
  bool SupportsTask(const Guid& Task) override;
  Ref<IGUIDList> QueryTasks() override;
  // The property objects the editor shows for ATask, appended to SrcList (made when nil) as
  // entries of the multi-object editor. The base adds the enabled property for the general and
  // the all-properties task. Answers 0.
  virtual int32_t QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList);
  virtual std::string GetDefaultTaskCaption() { return LoadResString(SDefaultTaskCaption); }

  // ---- information
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* BufferSizeNeeded) override;
  TSlideShowObjectProperties GetProperties() override { return 1u << sopEnabled; }
  TSlideShowObjectMediaType GetMediaType() override { return somNone; }

  // ---- dependencies
  // Adds the entry; an entry pointing to an object also adds, to that object's reverse list, an
  // entry pointing back here.
  void AddDependency(IDependency* ADependency);
  void AddDependency(TSlideShowObject* Obj);
  void RemoveDependency(TSlideShowObject* Obj);
  Ref<IDependency> GetDependency(TSlideShowObject* Obj);
  Ref<IDependency> GetReverseDependency(TSlideShowObject* Obj);
  Ref<IInterfaceList<>> GetDependencies() override { return Deps(); }
  Ref<IInterfaceList<>> GetDependencies(const Guid& ADependencyType) override;
  Ref<IInterfaceList<>> GetDependencies(const MetaClass& RefClass);
  Ref<IInterfaceList<>> GetReverseDependencies() override { return RevDeps(); }
  // A new list with no owner that does not own its objects; the caller frees it.
  TSlideShowObjectList* GetDependenciesAsSlideShowObjectList(const MetaClass& RefClass);
  TSlideShowObject* GetFirstDependency(const MetaClass& RefClass);
  bool DependsOn(TSlideShowObject* RefObj);
  bool DependsOn(const MetaClass& RefClass);
  int32_t DependencyCount() {
    IInterfaceList<>* d = DepsIfAny();
    return d ? d->GetCount() : 0;
  }
  // The property sheet made for this object (on first request).
  Ref<IProperty> EnabledProperty();

  // ---- references
  Ref<IInterface> CreateReference(IInterface* Value);
  void ReleaseReference(IInterface* Value);

  // ---- the record
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF);
  virtual bool SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header);
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF);
  bool LoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) { return DoLoadFromKVFStreamV5(KVF); }
  bool LoadFromKVFStreamV6(TKVFStreamWinTypes& KVF);
  virtual bool DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF);
  virtual bool DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header);
  void InitHeader(TPropertyHeader& Header) { Header.Version = PropertyVersion(); }
  bool SaveHeader(TKVFStreamWinTypes& KVF, TPropertyHeader& Header);
  bool LoadHeader(TKVFStreamWinTypes& KVF, TPropertyHeader& Header);
  // The record in a plain stream (simple chunked stream, format 0x501, version 0x502).
  bool SaveToStream(TStream& Stream);
  // Chunk 1025: the class name, then the record.
  bool SaveObjectChunk(TKVFStreamWinTypes& KVF);
  bool SaveWithClassName(TKVFStreamWinTypes& KVF);

  // The named-interface store (made on first request; an object nobody attached data to has
  // none, which reads and writes as an empty store).
  Ref<IExtraData> ExtraData();
  int32_t UniqueIdentifier() const noexcept { return FUniqueIdentifier; }
  Ref<IInterfaceList<>> References() { return Refs(); }

  TSlideShowObjectChangeEvent FOnChange;
  SSOStates States = 0;

 protected:
  friend class TSlideShowObjectList;
  friend class TSlideShow;

  // Reads the object's GUID from its record.
  void ReadGUIDFromRecord(TKVFStreamWinTypes& KVF);
  // Reads the metadata sub-chunk of the object's record.
  bool LoadMetaDataRecord(TKVFStreamWinTypes& KVF);

  // The fields a load writes come first, together (after the interface tables and the change
  // handler): an object's construction and its record then touch as few cache lines as can be.
  bool FEnabled = true;
  bool FGUIDPending = false;  // made for a record that has not given the GUID yet
  int32_t FItemIndex = 0;
  TSlideShowObjectList* FOwner = nullptr;
  Guid FGUID;
  int32_t FTrack = 0;
  int32_t FUniqueIdentifier = 0;
  std::atomic<TMetaData*> FMetaData{nullptr};  // owned; made on first request

 private:
  // Removes the entries of List that point to Obj.
  static void RemoveEntriesTo(IInterfaceList<>* List, TSlideShowObject* Obj);
  // The lists, made on first use: most objects never have dependencies or references.
  IInterfaceList<>* Deps();
  IInterfaceList<>* RevDeps();
  IInterfaceList<>* Refs();
  // The object's ICollection, asked once (an object's interfaces do not change); not counted.
  ICollection* CollectionIntf();
  ICollection* FCollectionIntf = nullptr;
  int8_t FCollectionKnown = -1;

  // What few objects have: dependencies, references, named extra data, duration rules, the
  // enabled property sheet and the undo implementor. They live apart, made on first use, so
  // that every object is smaller by them: a load makes tens of thousands of objects that have
  // none of them, and each object's fresh memory is written as it is made.
  struct TSideParts {
    TDurationScalingInfo* DurationScalingInfo = nullptr;  // owned
    Ref<IInterfaceList<>> Dependencies;
    Ref<IInterfaceList<>> ReverseDependencies;
    Ref<IInterfaceList<>> References;
    Ref<IExtraData> ExtraData;
    Ref<IProperty> EnabledProperty;
    TISlideShowUndo* UndoImplementor = nullptr;  // owned; answers ISlideShowUndo
  };
  // Nil while the object has none of them.
  TSideParts* Side() const noexcept { return FSide.load(std::memory_order_acquire); }
  // Made on first use; two threads asking at once get the same one.
  TSideParts& MakeSide();
  IInterfaceList<>* DepsIfAny() const noexcept {
    TSideParts* s = Side();
    return s ? s->Dependencies.get() : nullptr;
  }
  IInterfaceList<>* RevDepsIfAny() const noexcept {
    TSideParts* s = Side();
    return s ? s->ReverseDependencies.get() : nullptr;
  }
  TDurationScalingInfo* RulesIfAny() const noexcept {
    TSideParts* s = Side();
    return s ? s->DurationScalingInfo : nullptr;
  }
  IExtraData* ExtraDataIfAny() const noexcept {
    TSideParts* s = Side();
    return s ? s->ExtraData.get() : nullptr;
  }
  std::atomic<TSideParts*> FSide{nullptr};  // owned
  // The reader that made the object knows that its class answers no ICollection.
  void SetClassAnswersNoCollection() noexcept {
    FCollectionIntf = nullptr;
    FCollectionKnown = 0;
  }
  friend TSlideShowObject* CreateObjectFromStream(TKVFStreamWinTypes& KVF);
};

// Stands for the place an object had (undo steps of track changes); its path is empty.
class TDummySSO : public TSlideShowObject {
  QB_CLASS(TDummySSO, TSlideShowObject)
 public:
  Ref<IPath> Path() override { return NewPath(); }
};

// Finds an object class by its stored name: the plug-in registry, then the class registry.
// Nil when neither knows it or the class is no slideshow object.
const MetaClass* FindObjectClass(const std::string& ClassName);
// Reads a class name and makes the object: a converter of a retired class first (see
// KVFDeserializer.h), then the class registries; nil for an unknown class or a failed converter.
TSlideShowObject* CreateObjectFromStream(TKVFStreamWinTypes& KVF);

// ---- one level of the tree ----

using TSlideShowObjectCompare = std::function<int32_t(TSlideShowObject* A, TSlideShowObject* B)>;

class TSlideShowObjectList : public Implements<TObjectListEvent<TSlideShowObject>, ITreeItemList> {
  QB_CLASS(TSlideShowObjectList, TObjectListEvent<TSlideShowObject>)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  explicit TSlideShowObjectList(TObject* AOwner = nullptr);
  TSlideShowObjectList(TObject* AOwner, bool AOwnsObjects);
  // Releases the objects as Delete does (objects still referenced elsewhere survive).
  ~TSlideShowObjectList() override;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  // ---- entries
  int32_t Count() override { return TObjectListEvent::Count(); }
  TSlideShowObject* GetSlideShowObject(int32_t Index);
  TSlideShowObject* operator[](int32_t Index) { return GetSlideShowObject(Index); }
  virtual void SetSlideShowObject(int32_t Index, TSlideShowObject* Obj);
  virtual void SetupObject(TSlideShowObject* Obj);
  virtual void SetupObjects();
  int32_t Add(TSlideShowObject* SlideShowObject);
  void Insert(int32_t Index, TSlideShowObject* SlideShowObject);
  TSlideShowObject* First();
  TSlideShowObject* Last();
  TSlideShowObject* LastRecursive();
  // Owning list: takes the object out, switches it to interface mode and drops the list's
  // hold, so it dies unless referenced elsewhere. Answers its old index or -1.
  int32_t Remove(TSlideShowObject* SlideShowObject);
  // Takes the object out without freeing it; it keeps object mode and its owner field.
  int32_t Extract(TSlideShowObject* SlideShowObject);
  void Delete(int32_t Index) override;
  void Delete(int32_t Index, bool FreeObject);
  void Move(int32_t CurIndex, int32_t NewIndex);
  void ExchangeObjects(TSlideShowObject* Src, TSlideShowObject* Dst);
  void Clear() override { TObjectListEvent::Clear(); }
  virtual void Assign(TSlideShowObjectList* Source);
  virtual TSlideShowObjectList* Clone();
  void AddObjectsFlat(TSlideShowObjectList* Source);
  void Numerize(int32_t Start);
  bool ValidIndex(int32_t Index) { return Index >= 0 && Index < Count(); }
  bool OwnsObjects() const noexcept { return FOwnsObjects; }

  // ---- owner and document
  TObject* Owner() const noexcept { return FOwner; }
  void SetOwnerObject(TObject* Value);
  TSlideShow* FindOwnerSlideShow();
  TSlideShowObject* OwnerObject();

  // ---- collecting and GUIDs
  bool HasObjectWithGUID(const Guid& Value);
  bool HasObjectWithGUIDInOwner(const Guid& Value);
  void CollectAllObjectGUIDs(Ref<IGUIDList>& AIGUIDList);
  void CollectAllObjectGUIDsInOwner(Ref<IGUIDList>& AIGUIDList);
  void CollectAllObjects(Ref<IInterfaceList<>>& AIInterfaceList);
  // Gives the later of two objects with equal GUIDs a new one (needs a document; else nothing).
  void InitGUIDs();
  Ref<IInterfaceList<ISlideShowObject>> AsSimpleSlideShowObjectList(bool ObjectsAsInterfaces);
  int32_t GetRecursiveCount();

  // ---- paths
  TSlideShowObject* FindSlideShowObject(IPath* Path);
  bool InsertAtPath(TSlideShowObject* SlideShowObject, IPath* Path);
  // Moves the objects of pSourceList (in or out of this document) before MoveIndex of this
  // list (-1: at the end), keeping tracks and collage timing, queueing update items and
  // recording one move step. ResultTrackIndex: the target track (DstTrackIndex, or the last
  // object's track for the end) less the tracks the move vacated. Always true.
  virtual bool MoveListTo(TSlideShowObject* pTargetSlideShowObject, TSlideShowObjectList* pSourceList,
                          int32_t MoveIndex, bool UpdateOwnerSlideShow, bool CreateUndo, bool CallBeginUndo,
                          int32_t& DstTrackIndex, int32_t& ResultTrackIndex);

  // Adds the objects of Source (with Clone: copies of them, each in no list) at InsertIndex (-1:
  // at the end), in order; into a collage they start with it and last as long as it. The new
  // entries go to SourceNewObjects when given; with CreateUndo they are recorded in the open
  // insert step (CallBeginUndo: one of its own). Always true.
  bool InsertObjects(TSlideShowObjectList* Source, int32_t InsertIndex, bool Clone, bool UpdateOwnerSlideShow,
                     bool CreateUndo, bool CallBeginUndo, TSlideShowObjectList* SourceNewObjects);

  // ---- walks (pre-order)
  TSlideShowObject* GetNextSlideShowObject(TSlideShowObject* SlideShowObject, bool ConsiderUpperLevel);
  TSlideShowObject* GetPrevSlideShowObject(TSlideShowObject* SlideShowObject);
  TSlideShowObject* GetNextSibling(TSlideShowObject* SlideShowObject);

  // ---- tracks and timing
  void DeleteEmptyTracks(const std::vector<TSlideShowObject*>* IgnoreLst, bool CreateUndo);
  void DeleteEmptyTracks(TSlideShowObject* Ignore, bool CreateUndo);
  void BequeathOffSet(TSlideShowObject* SlideShowObjectBase);
  // Sorts with Compare; with SetTracks, tracks and internal offsets stay at their positions.
  void Sort(const TSlideShowObjectCompare& Compare, bool SetTracks);
  void Sort(const TSlideShowObjectCompare& Compare, bool Recursive, bool SetTracks);
  int32_t GetListDuration();
  int32_t ScaleDuration(int32_t RequiredDuration, TSlideShowObjectList* GetTotalLengthFrom, int32_t MaxLoopCount,
                        int32_t MaxTimeDiff, double MaxPropDiff);

  // ---- the list stream
  bool SaveToStream(TKVFStreamWinTypes& KVFStream);
  bool SaveToStream(TStream& Stream);
  bool SaveToFile(const std::string& Filename);
  // Reads a list chunk and its object and child-list chunks; answers the number of chunks
  // read (negative when reading broke off).
  int32_t LoadFromStream(TKVFStreamWinTypes& KVFStream, int32_t Length, int32_t InsertIndex,
                         bool UpdateOwnerSlideShow, bool CreateUndo, bool CallBeginUndo, int32_t& SkipChunks,
                         TKFDLoadStatus& LoadStatus, int32_t MaxObjects);
  int32_t LoadFromStream(TStream& Stream, int32_t Length, int32_t InsertIndex, bool UpdateOwnerSlideShow,
                         bool CreateUndo, bool CallBeginUndo, int32_t& SkipChunks, TKFDLoadStatus& LoadStatus,
                         int32_t MaxObjects);
  bool LoadFromFile(const std::string& Filename);

  // ---- ITreeItemList
  Ref<IInterface> GetOwner() override;
  void SetOwner(IInterface* Value) override;
  Ref<ITreeItem> GetItem(int32_t Index) override;
  void SetItem(int32_t Index, ITreeItem* Item) override;
  int32_t Add(ITreeItem* Item) override;
  void Insert(int32_t Index, ITreeItem* Item) override;
  int32_t IndexOf(ITreeItem* Item) override;
  int32_t IndexOf(TSlideShowObject* Obj) { return TObjectListEvent::IndexOf(Obj); }
  int32_t Remove(ITreeItem* Item) override;
  bool GetOwnsItems() override { return FOwnsObjects; }
  void SetOwnsItems(bool Value) override { FOwnsObjects = Value; }
  TObject* Self() override { return this; }

  bool FSetItemIndex = true;

 protected:
  void Notify(TSlideShowObject* Ptr, TCollectionNotification Action) override;

 private:
  // Gives up the list's hold on an object that left an owning list.
  static void ReleaseObject(TSlideShowObject* Obj);
  int32_t LastTrackOfOwner();
  bool OwnerIsCollage();
  TSlideShowObject* CreateAndPlace(TKVFStreamWinTypes& KVF, int32_t& InsertIndex, TKFDLoadStatus& LoadStatus,
                                   int32_t& MaxObjects, bool& Dropped);

  void SetOwnerFields(TObject* AOwner);

  TObject* FOwner = nullptr;
  // What the owner is, settled when it is set (the owner's kind does not change).
  TSlideShowObject* FOwnerObject = nullptr;
  TSlideShow* FOwnerShow = nullptr;
  TSlideShowObjectList* FOwnerList = nullptr;
  int8_t FOwnerIsCollage = -1;  // -1: not asked yet
};

// The first interface of the object behind a slideshow object as ISlideShowObject.
TSlideShowObject* SlideShowObjectOf(IInterface* Intf);

}  // namespace qb

#include "document/SlideShowDocument.h"
