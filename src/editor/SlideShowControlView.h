#pragma once
// The base of every view that shows the open slideshow document, and the state each view class
// keeps per slideshow object.
//
// A control view connects its frame to a document and the document's controller, makes its own
// view controller (editor/SlideShowViewController.h), turns the document's and the controller's
// channels into empty hooks that concrete views override, and forwards the view's own selection,
// focus, expansion and jump changes to its controller.
//
// Each slideshow object carries, in its extra-data store under the view's class name, one
// TSlideShowControlViewExtraData per view class: expanded, selected and focused for that kind of
// view. The records are persistent and travel with the document; their creator is registered
// under its identity so the document loader can make them again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CountedObjects.h"
#include "core/PluginInterfaceFactory.h"
#include "core/SmallBlockPool.h"
#include "core/Units.h"
#include "document/ExtraData.h"
#include "document/UpdateList.h"
#include "editor/ViewFrame.h"

namespace qb {

class TSlideShowObjectList;
class TSlideShowControlView;

// A slideshow view as view managers see it.
struct ISlideShowControlView : IInterface {
  QB_INTERFACE(ISlideShowControlView, IInterface, "{82715B8F-3BE1-4E73-A42E-0000000001D0}")
  virtual void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) = 0;
  virtual void DeInit() = 0;
  virtual Ref<IViewController> GetController() = 0;
  virtual Ref<INotificationBroker> GetNotificationBroker() = 0;
};

// The expanded, selected and focused state of one object for one view class.
struct ISlideShowControlViewExtraData : IInterface {
  QB_INTERFACE(ISlideShowControlViewExtraData, IInterface, "{56163A84-9FE0-48BF-B386-4D2F3FD9EF37}")
  virtual bool GetExpanded() = 0;
  virtual bool GetSelected() = 0;
  virtual bool GetFocused() = 0;
  virtual void SetExpanded(bool Value) = 0;
  virtual void SetSelected(bool Value) = 0;
  virtual void SetFocused(bool Value) = 0;
};

// The identity under which the records are stored and made again.
inline constexpr Guid SlideShowControlViewExtraDataIdent = "{56163A84-9FE0-48BF-B386-4D2F3FD9EF37}"_guid;

// Stream form: one unversioned sub-chunk with one byte (bit 0 expanded, bit 1 selected, bit 2
// focused; other bits are ignored when read).
class TSlideShowControlViewExtraData
    : public Implements<TInterfacedObject, IInterfaceIdent, IKVFStreamable, ISlideShowControlViewExtraData> {
  QB_CLASS(TSlideShowControlViewExtraData, TInterfacedObject)
 public:
  // Makes new records for the document loader.
  class TCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
    QB_CLASS(TCreator, TInterfacedObject)
   public:
    Guid InterfaceIdent() override { return SlideShowControlViewExtraDataIdent; }
    Ref<IInterface> CreateInterface() override;
  };

  // Records are made by the thousand (one per object and kind of view, an insertion of n
  // objects makes n per view): they come from the small-block pool of the document's objects
  // instead of one heap allocation each.
  QB_SMALL_BLOCK_ALLOCATION
 public:

  Guid InterfaceIdent() override { return SlideShowControlViewExtraDataIdent; }
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  bool GetExpanded() override { return FExpanded; }
  bool GetSelected() override { return FSelected; }
  bool GetFocused() override { return FFocused; }
  void SetExpanded(bool Value) override { FExpanded = Value; }
  void SetSelected(bool Value) override { FSelected = Value; }
  void SetFocused(bool Value) override { FFocused = Value; }

 private:
  bool FExpanded = false;
  bool FSelected = false;
  bool FFocused = false;
};

// ---- extra-data helpers: false when the object has no extra-data store

bool GetExtraDataAs(IInterface* Object, const std::string& Key, const Guid& IID, void** Out);
template <class I>
bool GetExtraDataAs(IInterface* Object, const std::string& Key, Ref<I>& Out) {
  Out = nullptr;
  return GetExtraDataAs(Object, Key, I::IID, reinterpret_cast<void**>(Out.ReleaseAndGetAddressOf())) && Out;
}
bool SetExtraData(IInterface* Object, const std::string& Key, IInterface* Data, bool Persistent);
bool RemoveExtraData(IInterface* Object, const std::string& Key);

// An object together with a counted handle whose release frees it: a function can hand out a
// new list that the caller never frees by hand.
template <class T>
struct TLifeTimeManagedResult {
  T* Object = nullptr;
  Ref<IInterface> LifeTime;
  T* operator->() const noexcept { return Object; }
};

// Makes a result that owns Object.
template <class T>
TLifeTimeManagedResult<T> MakeLifeTimeManaged(T* Object);

// A new list that does not own its objects, filled with what the enumeration yields, in order.
TLifeTimeManagedResult<TSlideShowObjectList> SlideShowObjectListFromEnumerable(ISelectionEnumerable* Enumerable);

class TSlideShowControlViewIntf;

class TSlideShowControlView : public TfraView {
  QB_CLASS(TSlideShowControlView, TfraView)
 public:
  explicit TSlideShowControlView(QWidget* Owner = nullptr);
  ~TSlideShowControlView() override;

  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override;

  // ---- hooks and operations, in the order views override them
  // Announces "SlideShowViewDoubleClick" on the view's own broker (view as sender).
  virtual void DoubleClick();
  virtual void DoSlideShowPropertiesModified() {}
  virtual void DoProgramPropertiesModified() {}
  virtual void DoSlideShowItemModified() {}
  virtual void DoSlideShowListModified() {}
  virtual void DoSlideShowModified() {}
  virtual void DoChangeFocusedObject() {}
  virtual void DoChangeExpanded(IInterface* /*SlideShowObject*/) {}
  virtual void DoChangeSelection() {}
  virtual void DoGoto(IPath* /*Path*/) {}
  // The forwarders of the view's own changes; the view must be connected.
  virtual void NotifyFocusedObjectChanged();
  virtual void NotifyExpandedChanged(IInterface* SlideShowObject);
  virtual void NotifySelectionChanged();
  virtual void NotifyGoto(IPath* Path);
  virtual void DeInitController();
  // Runs at the end of Init and on the document's "DocInstanceChanging".
  virtual void DoDocumentInstanceChanging() {}
  // The document's update bracket, opened once: a second Begin is ignored, the first End
  // closes it.
  virtual void BeginDocumentUpdate();
  virtual void EndDocumentUpdate();
  virtual Ref<ISlideShowViewController> CreateController(ISlideShowDocument* Document,
                                                         ISlideShowDocumentController* Controller);
  virtual void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller);
  virtual void DeInit();
  virtual void InitController(ISlideShowDocument* Document, ISlideShowDocumentController* Controller);
  // Takes a view controller made elsewhere (a host that shares one with the view); DeInit
  // releases it like its own.
  void SetViewController(ISlideShowViewController* Controller) { FController = Ref<ISlideShowViewController>(Controller); }

  // ---- queries
  Ref<IViewController> GetController() const;
  Ref<ISlideShowViewController> ViewController() const { return FController; }
  Ref<ISlideShowDocument> Document() const { return FDocument; }
  Ref<IItemSelection> ItemSelection() const;
  Ref<ISelectionEnumerable> Selection() const;
  bool HasSelection() const;
  Ref<IfraView> Me() const { return AsIfraView(); }
  bool IsMe(IMessage* Message) const;
  bool IsMe(IChangeNotification* Notification) const;
  // The key of the view's per-object state: its class name.
  std::string SelectionFilter() const { return ClassName(); }
  std::string StateExtraData() const { return SelectionFilter(); }
  bool HasDocumentAndController() const { return FDocument && FController; }
  // Nil without controller, and nil (with a warning) for an object already deleted.
  Ref<ISlideShowObject> FocusedObject() const;
  // A reduced copy of the pending updates of the document's slideshow; with FocusedOnly only
  // the items of the focused object (without focus: the items that name no object).
  TLifeTimeManagedResult<TUpdateList> GetOptimizedUpdates(TUpdateItemMoreInfo IncludeModified,
                                                          TUpdateTypes IncludeNotify, bool FocusedOnly) const;
  int32_t UpdateCounter() const noexcept { return FUpdateCounter; }

 private:
  void OnProgPropertiesModified(IChangeNotification*) { DoProgramPropertiesModified(); }
  void OnSlideShowPropertiesModified(IChangeNotification*) { DoSlideShowPropertiesModified(); }
  void OnDocInstanceChanging(IChangeNotification*) { DoDocumentInstanceChanging(); }
  void OnItemModified(IChangeNotification*) { DoSlideShowItemModified(); }
  void OnListModified(IChangeNotification*) { DoSlideShowListModified(); }
  void OnModified(IChangeNotification*) { DoSlideShowModified(); }
  void SubscribeController(bool On);

  Ref<ISlideShowDocument> FDocument;
  Ref<ISlideShowViewController> FController;
  Ref<INotificationBroker> FProgramBroker;
  int32_t FUpdateCounter = 0;
  Owned<TSlideShowControlViewIntf> FControlViewIntf;
};

// A view that refreshes itself from the focused object: after Init and, once initialised, on
// every change of the focused object.
class TSlideShowObjectPropertyViewBase : public TSlideShowControlView {
  QB_CLASS(TSlideShowObjectPropertyViewBase, TSlideShowControlView)
 public:
  using TSlideShowControlView::TSlideShowControlView;
  virtual void UpdateFromFocusedObject() {}
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override;
  void DoChangeFocusedObject() override;

 private:
  bool FPropertyViewInitialized = false;
};

// Registers the records' creator as a singleton of the plug-in interface factory under
// IInterfaceIdent, through the start-up queue.
extern Unit SlideShowControlViewUnit;

}  // namespace qb
