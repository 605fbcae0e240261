#pragma once
// The editor's open document: it holds the current slideshow instance, makes, opens and saves
// documents through it, and turns the slideshow's events into messages on the document's own
// broker (see the channel list in the class comment).
//
// Channels (owner empty): "DocInstanceChanging", "DocInstanceChanged" (a new instance),
// "DocModified" (Boolean: the modified flag), "DocSaved", "DocDestroying" (immediate),
// "DocUndoModified", "DocFilenameChanged", "SlideShowItemModifying"/"SlideShowItemModified"
// (an object changed), "SlideShowListModifying"/"SlideShowListModified" (the tree changed),
// "SlideShowModified" (every change; the slideshow's update list is freed once it has been
// delivered), "SlideShowDocumentLoadExtraData"/"SlideShowDocumentSaveExtraData" (immediate,
// TSlideShowDocumentExtraData: chunk 1281 of the document's extra data).
#include <cstdint>
#include <string>

#include "core/NotificationBroker.h"
#include "core/WeakReferences.h"
#include "editor/DocumentDiskState.h"
#include "editor/EditorIntf.h"
#include "platform/FileStamp.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

class TSlideShow;
class TKVFStream;
struct ISlideShow;

// The data of the extra-data channels (wrapped in a TDataContainer). The stream belongs to the
// slideshow's reader or writer and is valid only while the message is delivered: it is not
// counted, so a subscriber that keeps the message data cannot keep it from being freed (which
// would fail the save).
struct TSlideShowDocumentExtraData {
  int32_t ChunkID = 0;
  IKVFStream* Stream = nullptr;
};

// The chunk of the document's own extra data, and the one that is skipped silently.
inline constexpr int32_t kDocumentExtraDataChunk = 1281;
inline constexpr int32_t kSkippedExtraDataChunk = 1536;

// Whether an opened document replaces the current one: loaded (sslrOk) and without protected
// files (sslrEncryptedFiles); an older or newer version is adopted.
bool DocumentAdoptsLoadResult(uint8_t Result) noexcept;

class TSlideShowDocument
    : public Implements<TWeakReferenceable, ISlideShowDocument, IFilename, IClassKey, IDocumentDiskState> {
  QB_CLASS(TSlideShowDocument, TWeakReferenceable)
 public:
  TSlideShowDocument();
  ~TSlideShowDocument() override;
  // Makes the modify observer (it needs the finished document).
  void AfterConstruction() override;
  // Announces "DocDestroying" while the document can still be referenced, then detaches.
  void BeforeDestruction() override;
  // ITree (the slideshow), INotificationBroker (the broker) and IDocumentModifyObserver (the
  // observer) are answered by the objects that hold them.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  // ---- ISlideShowDocument
  Ref<INotificationBroker> GetNotificationBroker() override { return FNotificationBroker; }
  void BeginUpdate(TChangeNotificationFlag NotificationMode) override;
  void EndUpdate() override;
  Ref<IInterface> GetSlideShow() override;
  void SetSlideShow(IInterface* Value) override;
  void DocumentNew() override;
  uint8_t DocumentOpen(const std::string& Filename, Ref<IInterface>& LoadedSlideShow) override;
  bool DocumentSave(const std::string& Filename) override;

  // ---- IFilename (over the slideshow's file name)
  std::string GetFilename() override;
  void SetFilename(const std::string& Filename) override;
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override;
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }

  // ---- IClassKey
  std::string ClassKey() override;

  // ---- IDocumentDiskState
  bool FileChangedOnDisk(const std::string& Filename) override;

  Ref<ITree> GetTree();
  // The current instance as a class (never null).
  TSlideShow* SlideShow() const noexcept { return FShow; }

  // The slideshow's events.
  void OnSlideShowModified(TObject* Sender);
  void OnUndoChanged(TObject* Sender);
  void OnLoadExtraData(TKVFStream& Stream);
  void OnSaveExtraData(TKVFStream& Stream);

 private:
  void SetExtraDataHandlers(TSlideShow* Show);
  void Attach(TSlideShow* Show);
  void Detach(TSlideShow* Show);
  Ref<IInterface> Self() { return Ref<IInterface>(AsIInterface()); }

  Ref<INotificationBroker> FNotificationBroker;
  Ref<IDocumentModifyObserver> FDocumentModified;
  Ref<IInterface> FSlideShow;  // the instance in interface mode (answers ISlideShow)
  TSlideShow* FShow = nullptr;
  // The file the document was read from or last written to, and its state on disk then.
  std::string FDiskFile;
  platform::TFileStamp FDiskStamp;
  // What OnSlideShowModified found in the pending update list: the items scanned, the counter
  // of the last of them, and whether object and structure changes were among them.
  int32_t FScanned = 0;
  int32_t FScannedCounter = 0;
  bool FScanObjectChange = false, FScanStructureChange = false;
};

}  // namespace qb
