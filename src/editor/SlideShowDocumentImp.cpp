#include "editor/SlideShowDocumentImp.h"

#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "document/DamagedThumbnails.h"
#include "document/SlideShow.h"
#include "document/SlideShowUndo.h"
#include "editor/ClassKeys.h"
#include "editor/DocumentModifyObserver.h"
#include "platform/Registry.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

namespace {

// The five channels that keep only their first message inside an update bracket.
constexpr const char* kFirstOnlyChannels[] = {"SlideShowItemModifying", "SlideShowListModifying",
                                              "SlideShowItemModified", "SlideShowListModified", "SlideShowModified"};

constexpr int32_t kDefaultPropertiesFormat = 1281;
constexpr int32_t kDefaultPropertiesVersion = 1282;

Ref<IInterface> NewSlideShowInstance(TSlideShow*& Show) {
  Show = New<TSlideShow>();
  return Show->ActAsInterface();
}

TSlideShow* SlideShowDocumentImpShowOf(IInterface* Value) {
  Ref<ITree> tree = Query<ITree>(Value);
  return tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
}

Ref<IInterface> BoolData(bool Value) { return Ref<IInterface>(New<TDataContainer<bool>>(Value)); }

}  // namespace

bool DocumentAdoptsLoadResult(uint8_t Result) noexcept {
  return (Result & LoadResult(sslrOk)) && !(Result & LoadResult(sslrEncryptedFiles));
}

TSlideShowDocument::TSlideShowDocument() : FNotificationBroker(NewNotificationBroker()) {
  for (const char* channel : kFirstOnlyChannels) FNotificationBroker->GetBroker(channel);
  // The first instance is not attached: it sends nothing until it is replaced.
  FSlideShow = NewSlideShowInstance(FShow);
}

void TSlideShowDocument::AfterConstruction() {
  inherited::AfterConstruction();
  ++FRefCount;  // the observer's weak hold must not end the construction's count
  FDocumentModified = Ref<IDocumentModifyObserver>(New<TDocumentModifyObserver>(this));
  --FRefCount;
}

TSlideShowDocument::~TSlideShowDocument() = default;

void TSlideShowDocument::BeforeDestruction() {
  // Subscribers may take and drop references meanwhile without a second destruction.
  ++FRefCount;
  try {
    FNotificationBroker->Call("DocDestroying", nullptr, AsIInterface());
  } catch (...) {
    // The last notification before destruction: a failing subscriber does not stop it.
  }
  --FRefCount;
  inherited::BeforeDestruction();
  if (FShow) Detach(FShow);
}

HResult TSlideShowDocument::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  if (iid == ITree::IID) {
    *out = nullptr;
    return FSlideShow ? FSlideShow->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  if (iid == INotificationBroker::IID) return FNotificationBroker->QueryInterface(iid, out);
  if (iid == IDocumentModifyObserver::IID) {
    *out = nullptr;
    return FDocumentModified ? FDocumentModified->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  return Implements::QueryInterface(iid, out);
}

void TSlideShowDocument::BeginUpdate(TChangeNotificationFlag NotificationMode) {
  FNotificationBroker->BeginUpdate(NotificationMode);
  for (const char* channel : kFirstOnlyChannels) FNotificationBroker->GetBroker(channel)->BeginUpdate(cfFirstOnly);
}

void TSlideShowDocument::EndUpdate() {
  for (const char* channel : kFirstOnlyChannels) FNotificationBroker->GetBroker(channel)->EndUpdate();
  FNotificationBroker->EndUpdate();
}

Ref<IInterface> TSlideShowDocument::GetSlideShow() { return FSlideShow; }

Ref<ITree> TSlideShowDocument::GetTree() { return Query<ITree>(FSlideShow); }

void TSlideShowDocument::SetExtraDataHandlers(TSlideShow* Show) {
  // The handlers stay set on an instance the document gave away (a loaded show it did not adopt,
  // a replaced one): they reach the document only while it lives.
  TWeakRef<IInterface> document(AsIInterface());
  Show->FOnLoadExtraData = [this, document](TKVFStream& Stream) {
    if (Ref<IInterface> alive = document.Get()) OnLoadExtraData(Stream);
  };
  Show->FOnSaveExtraData = [this, document](TKVFStream& Stream) {
    if (Ref<IInterface> alive = document.Get()) OnSaveExtraData(Stream);
  };
}

void TSlideShowDocument::Attach(TSlideShow* Show) {
  Show->SetGUIDChecking(true);
  SetExtraDataHandlers(Show);
  Show->FOnModified = [this](TObject* Sender) { OnSlideShowModified(Sender); };
  if (TSlideShowUndoList* undo = Show->Undo()) undo->FOnChange = [this](TObject* Sender) { OnUndoChanged(Sender); };
  Show->FLogUpdates = true;
}

void TSlideShowDocument::Detach(TSlideShow* Show) {
  Show->FOnModified = nullptr;
  Show->FOnModifiedSimple = nullptr;
  Show->FOnFilenameChange = nullptr;
  Show->FOnModifiedChange = nullptr;
  if (TSlideShowUndoList* undo = Show->Undo()) undo->FOnChange = nullptr;
}

void TSlideShowDocument::SetSlideShow(IInterface* Value) {
  TSlideShow* show = SlideShowDocumentImpShowOf(Value);
  if (!show || SameInterfaceObject(Value, FSlideShow.get())) return;
  Detach(FShow);
  FSlideShow = Ref<IInterface>(Query<IInterface>(Value));
  FShow = show;
  Attach(FShow);
  FNotificationBroker->Notify("DocInstanceChanging", nullptr, nullptr);
  FNotificationBroker->Notify("DocInstanceChanged", nullptr, nullptr);
}

void TSlideShowDocument::DocumentNew() {
  TSlideShow* show = nullptr;
  Ref<IInterface> instance = NewSlideShowInstance(show);
  if (Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable()) {
    // A missing key keeps the built-in defaults.
    try {
      show->PluginProperties().LoadFromRegistry(info->RegPath() + "DefaultSlideShowProperties",
                                                kDefaultPropertiesFormat, kDefaultPropertiesVersion,
                                                platform::HKEY_CURRENT_USER);
    } catch (const Exception&) {
      LogSwallowedException("TSlideShowDocument.DocumentNew: the default show properties are not loaded");
    }
  }
  FDiskFile.clear();
  FDiskStamp = {};
  SetSlideShow(instance.get());
}

uint8_t TSlideShowDocument::DocumentOpen(const std::string& Filename, Ref<IInterface>& LoadedSlideShow) {
  LoadedSlideShow = nullptr;
  TSlideShow* show = nullptr;
  Ref<IInterface> instance = NewSlideShowInstance(show);
  // The file's extra data reaches the channels while it is read.
  SetExtraDataHandlers(show);
  LoadedSlideShow = instance;
  // Taken before reading: a change made while the file is read counts as a change since.
  const platform::TFileStamp stamp = platform::ReadFileStamp(Filename);
  const TSlideShowLoadResult result = show->LoadFromFile(Filename);
  if (DocumentAdoptsLoadResult(result)) {
    FDiskFile = Filename;
    FDiskStamp = stamp;
    // Before any view or the thumbnail worker sees the objects: a stored thumbnail that is
    // damaged goes, so that the worker makes it again from its file (reported to the open load
    // report).
    DropDamagedThumbnails(*show);
    SetSlideShow(instance.get());
  }
  return result;
}

bool TSlideShowDocument::DocumentSave(const std::string& Filename) {
  bool saved = false;
  try {
    saved = FShow->SaveToFile(Filename);
  } catch (const Exception&) {
    saved = false;
  }
  if (!saved) return false;
  FDiskFile = Filename;
  FDiskStamp = platform::ReadFileStamp(Filename);
  FShow->SetModified(false);
  FShow->SetFilename(Filename);
  FNotificationBroker->Notify("DocSaved", nullptr, nullptr);
  FNotificationBroker->Notify("DocModified", BoolData(FShow->GetModified()).get(), AsIInterface());
  FNotificationBroker->Notify("SlideShowModified", BoolData(FShow->GetModified()).get(), AsIInterface());
  return true;
}

std::string TSlideShowDocument::GetFilename() { return FShow->GetFilename(); }

std::string TSlideShowDocument::GetRawFilename() { return FShow->GetFilename(); }

void TSlideShowDocument::SetFilename(const std::string& Filename) {
  if (FShow->GetFilename() == Filename) return;
  FShow->SetFilename(Filename);
  FNotificationBroker->Notify("DocFilenameChanged", nullptr, nullptr);
}

bool TSlideShowDocument::FileChangedOnDisk(const std::string& Filename) {
  if (Filename.empty() || Filename != FDiskFile || !FDiskStamp.Exists) return false;
  const platform::TFileStamp now = platform::ReadFileStamp(Filename);
  return now.Exists && !(now == FDiskStamp);
}

std::string TSlideShowDocument::ClassKey() { return GetObjectClassKey(*this); }

void TSlideShowDocument::OnSlideShowModified(TObject*) {
  // An insertion of n objects reports n changes, each with the whole pending list: the scan
  // resumes after the items seen last time when the list has only grown since (items are only
  // appended, with rising counters, and keep their type; the item seen last is still at its
  // place exactly when nothing before it was removed), else it starts again.
  const TUpdateList& updates = FShow->Updates();
  const int32_t count = updates.Count();
  if (FScanned == 0 || count < FScanned || updates.Item(FScanned - 1).Counter != FScannedCounter) {
    FScanned = 0;
    FScanObjectChange = FScanStructureChange = false;
  }
  for (int32_t i = FScanned; i < count && !(FScanObjectChange && FScanStructureChange); ++i) {
    if (updates.Item(i).UpdateType == utModified)
      FScanObjectChange = true;
    else
      FScanStructureChange = true;
  }
  // Once both kinds are seen nothing can change the answer until the list shrinks.
  FScanned = count;
  FScannedCounter = count > 0 ? updates.Item(count - 1).Counter : 0;
  const bool objectChange = FScanObjectChange, structureChange = FScanStructureChange;
  FShow->SetSlideShowModified(true);
  if (objectChange) {
    FNotificationBroker->Notify("SlideShowItemModifying", nullptr, AsIInterface());
    FNotificationBroker->Notify("SlideShowItemModified", nullptr, AsIInterface());
  }
  if (structureChange) {
    FNotificationBroker->Notify("SlideShowListModifying", nullptr, AsIInterface());
    FNotificationBroker->Notify("SlideShowListModified", nullptr, AsIInterface());
  }
  // The update list is read while "SlideShowModified" is delivered and freed afterwards; the
  // message may be delivered later, when the instance has been replaced.
  Ref<IInterface> instance = FSlideShow;
  Ref<IMessage> message = FNotificationBroker->GetBroker("SlideShowModified")->Notify(nullptr, AsIInterface(), nullptr);
  if (message)
    message->SetOnAfterCall([instance](IMessage*) {
      if (TSlideShow* show = SlideShowDocumentImpShowOf(instance.get())) show->FreeUpdates();
    });
  FNotificationBroker->Notify("DocModified", BoolData(true).get(), AsIInterface());
}

void TSlideShowDocument::OnUndoChanged(TObject*) {
  FNotificationBroker->Notify("DocUndoModified", nullptr, AsIInterface());
}

void TSlideShowDocument::OnLoadExtraData(TKVFStream& Stream) {
  const int32_t chunks = Stream.NumChunks();
  Stream.GotoFirstChunk();
  for (int32_t i = 0; i < chunks && !Stream.Eof(); ++i) {
    TKVFChunkHeader header{};
    Stream.BeginReadChunk(header);
    const auto type = static_cast<int32_t>(header.Type_);
    auto skipChunk = Finally([&] { Stream.SkipChunk(); });
    if (type == kDocumentExtraDataChunk) {
      Ref<IInterface> data(New<TDataContainer<TSlideShowDocumentExtraData>>(
          TSlideShowDocumentExtraData{type, static_cast<IKVFStream*>(&Stream)}));
      FNotificationBroker->Call("SlideShowDocumentLoadExtraData", data.get(), AsIInterface());
    } else if (type != kSkippedExtraDataChunk) {
      Stream.CallChunkNotLoaded(header);
    }
  }
}

void TSlideShowDocument::OnSaveExtraData(TKVFStream& Stream) {
  Stream.BeginChunk(static_cast<uint32_t>(kDocumentExtraDataChunk));
  auto endChunk = Finally([&] { Stream.EndChunk(); });
  Ref<IInterface> data(New<TDataContainer<TSlideShowDocumentExtraData>>(
      TSlideShowDocumentExtraData{kDocumentExtraDataChunk, static_cast<IKVFStream*>(&Stream)}));
  FNotificationBroker->Call("SlideShowDocumentSaveExtraData", data.get(), AsIInterface());
}

}  // namespace qb
