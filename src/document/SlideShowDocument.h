#pragma once
// Included by document/SlideShow.h: the slideshow document and its file.
#include "core/CountedObjects.h"

namespace qb {

class TSlideShowUndoList;

using TExtraDataEvent = std::function<void(TKVFStream& Stream)>;

class TSlideShow
    : public Implements<TSwitchableReference, ISlideShow, ITree, IHasOwner, IModifiedState, IDocumentPathString,
                        ISearchPathProvider, IResourceReferences, IDocumentInfo> {
  QB_CLASS(TSlideShow, TSwitchableReference)
 public:
  TSlideShow();
  ~TSlideShow() override;

  static bool DefaultActAsInterface() { return false; }

  // ---- change reporting
  virtual void ObjectChanged(TSlideShowObject* Sender, TUpdateItemMoreInfo More, TObject* ChangeSender);
  void SlideShowModified();
  void SetModified(bool Value);
  bool GetModified() override { return FModified; }
  bool GetSlideShowModified() const noexcept { return FModified; }
  void SetSlideShowModified(bool Value) noexcept { FModified = Value; }
  void CallOnModified() {
    if (FOnModified) FOnModified(this);
  }
  void FullUpdate(TUpdateType UpdateType, TUpdateItemMoreInfo More);
  void FreeUpdates() { FUpdates->Clear(); }
  void DeleteDoubleModifyObjects(TUpdateList& List);

  // ---- tree
  TSlideShowObjectList* Objects() const noexcept { return FObjects; }
  int32_t GetObjectCount() { return FObjects->GetRecursiveCount(); }
  TSlideShowObject* GetNextSlideShowObject(TSlideShowObject* Obj) { return FObjects->GetNextSlideShowObject(Obj, true); }
  TSlideShowObject* GetPrevSlideShowObject(TSlideShowObject* Obj) { return FObjects->GetPrevSlideShowObject(Obj); }
  void ReNumerize();
  bool HasSlideShowObject(TSlideShowObject* SlideShowObject);

  // ---- GUIDs
  bool GetGUIDChecking() const noexcept { return FGUIDChecking; }
  void SetGUIDChecking(bool Value) noexcept { FGUIDChecking = Value; }
  bool GetFullMetaDataCloning() const noexcept { return FFullMetaDataClone; }
  void SetFullMetaDataCloning(bool Value) noexcept { FFullMetaDataClone = Value; }
  bool HasObjectWithGUID(const Guid& Value) { return FObjects->HasObjectWithGUID(Value); }
  void CollectAllObjectGUIDs(Ref<IGUIDList>& AIGUIDList) { FObjects->CollectAllObjectGUIDs(AIGUIDList); }
  void CollectAllObjects(Ref<IInterfaceList<>>& AIInterfaceList) { FObjects->CollectAllObjects(AIInterfaceList); }
  // Of objects sharing a GUID, the first in pre-order keeps it; the others get new ones.
  void EnsureValidGUIDs();
  bool CopyGUIDs(TSlideShow& SourceShow);

  // ---- copies
  virtual void Assign(TSlideShow& Source);
  virtual TSlideShow* Clone();

  // ---- editing helpers
  // Random play order on every level (the program-wide generator).
  void Shuffle();
  void RemoveDeactivatedSlideshowObjects();
  void StripThumbnails();

  // ---- length and settings
  int32_t GetDocumentLength();
  int32_t MusicFadeOutTime();
  int32_t GetStandardDuration();
  void SetStandardDuration(int32_t Value);
  TPropertiesList& PluginProperties() noexcept { return FPluginProperties; }
  TProperties* Properties() const noexcept { return FProperties; }
  TProperties* BackgroundMusic() const noexcept { return FBackgroundMusic; }
  TProperties* InfoProperties() const noexcept { return FInfoProperties; }
  TProperties* ThumbnailProperties() const noexcept { return FThumbnailProperties; }
  TProperties* LogoProperties() const noexcept { return FLogoProperties; }
  TProperties* WatermarkProperties() const noexcept { return FWatermarkProperties; }
  Ref<DataContainerImp::IDataContainer> CreateDataContainer();

  // ---- file
  std::string GetFilename() const { return FFilename; }
  void SetFilename(const std::string& Value);
  std::string RelFilename(const std::string& Filename);
  // ISearchPathProvider: the folder of the document file, then the program's folder.
  Ref<IStringList> GetSearchPaths() override;
  // IResourceReferences: the document's own file name first (also when empty), then the
  // distinct non-empty file names of the settings objects and of every object in pre-order.
  Ref<IStringList> GetResources() override;
  // Renames AResource (compared exactly) in the music, logo and watermark settings and in every
  // object that lists it; the document keeps its own name.
  void RelocateResource(const std::string& AResource, const std::string& RelocatedResource) override;
  std::string GetDocumentPathString() override { return FFilename; }
  // IDocumentInfo: the texts of the information settings ("" and nothing without them).
  std::string GetAuthor() override;
  std::string GetTitle() override;
  std::string GetDescription() override;
  std::string GetCopyright() override;
  void SetAuthor(const std::string& Value) override;
  void SetTitle(const std::string& Value) override;
  void SetDescription(const std::string& Value) override;
  void SetCopyright(const std::string& Value) override;
  virtual bool SaveToStream(TKVFStreamWinTypes& KVFStream);
  virtual bool SaveToStream(TStream& Stream);
  // Writes a file beside Filename and moves it over Filename only when everything was written.
  virtual bool SaveToFile(const std::string& Filename);
  virtual TSlideShowLoadResult LoadFromStream(TKVFStreamWinTypes& KVFStream);
  virtual TSlideShowLoadResult LoadFromStream(TStream& Stream);
  TSlideShowLoadResult LoadFromFile(const std::string& Filename);
  void ExtraDataChunkNotLoaded(const TKVFChunkHeader& vChunkHeader, TKVFStream& vStream);
  int32_t SlideShowFileVersion() const noexcept { return FSlideShowFileVersion; }
  TmpExtraData::TExtraData& KeptExtraData() noexcept { return FExtraData; }

  // ---- ITree / IHasOwner
  Ref<ITreeItemList> GetItems() override;
  TObject* Self() override { return this; }
  Ref<ITreeItemList> CreateTreeItemList() override;
  Ref<IInterface> GetOwner() override { return FOwner; }
  void SetOwner(IInterface* Value) override { FOwner = Value; }

  TUpdateList& Updates() noexcept { return *FUpdates; }
  // The document's undo list (made with the document).
  TSlideShowUndoList* Undo() const noexcept { return FUndo; }
  TSlideShowObjectLinkList& Links() noexcept { return *FLinks; }
  Ref<IInterface> AsInterface();

  TNotifyEvent FOnFilenameChange;
  TNotifyEvent FOnModifiedChange;
  TNotifyEvent FOnModifiedSimple;
  TNotifyEvent FOnModified;
  TExtraDataEvent FOnSaveExtraData;
  TExtraDataEvent FOnLoadExtraData;
  bool HasEncryptedFiles = false;
  bool FExpanded = false;
  bool FLogUpdates = false;

 protected:
  int32_t FSlideShowFileVersion = KFD_VERSION;
  TSlideShowObjectList* FObjects = nullptr;  // owned
  TProperties* FProperties = nullptr;
  TProperties* FBackgroundMusic = nullptr;
  TProperties* FThumbnailProperties = nullptr;
  TProperties* FSlideShowPlayerProperties = nullptr;
  TProperties* FInfoProperties = nullptr;
  TProperties* FLogoProperties = nullptr;
  TProperties* FWatermarkProperties = nullptr;
  TPropertiesList FPluginProperties;
  Owned<TSlideShowObjectLinkList> FLinks;
  std::string FFilename;
  bool FModified = false;
  Owned<TUpdateList> FUpdates;
  TSlideShowUndoList* FUndo = nullptr;  // owned
  TmpExtraData::TExtraData FExtraData;
  Ref<IInterface> FOwner;
  bool FGUIDChecking = false;
  bool FFullMetaDataClone = true;

 private:
  TProperties* AddSettings(const char* ClassName);
  // One owned settings object per registered plug-in class that answers IPlayerPropertyPlugin.
  void AddPlayerSettings();
  // The logo and watermark sheets resolve file names through the document.
  void SetSettingsOwners();
  bool SaveThumbnails(TKVFStreamWinTypes& KVF, TSlideShowObjectList* List);
  void RunFixUps(int32_t Version);
};

// The slideshow object whose whole content is one interface.
class TDataContainerSlideShowObject : public Implements<TSlideShowObject, DataContainerImp::IDataContainer> {
  QB_CLASS(TDataContainerSlideShowObject, TSlideShowObject)
 public:
  void SetData(IInterface* Value) override { FData = Value; }
  Ref<IInterface> GetData() override { return FData; }
  void DoAssign(TSlideShowObject* Source) override;

 private:
  Ref<IInterface> FData;
};

}  // namespace qb
