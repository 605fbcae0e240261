/*
 * Connects an editor view to a slideshow document and to the controller made for it, and holds
 * helpers for data attached to slideshow objects. Init subscribes to the document's broker, makes
 * the controller, and then subscribes to the controller's broker; DeInit takes this down again,
 * controller first. Changes made in the view go out through the controller with the view as
 * sender, and IsMe recognises them when they come back as notifications. The program-wide
 * subscription is separate: it lasts from constructor to destructor, whatever document is shown.
 * Lists returned to callers come with a handle that frees them.
 */
#include "editor/SlideShowControlView.h"

#include "core/AfterInitialization.h"
#include "core/Logging.h"
#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "editor/SlideShowViewController.h"

namespace qb {

// ---- the per-object record --------------------------------------------------------------------

Ref<IInterface> TSlideShowControlViewExtraData::TCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<ISlideShowControlViewExtraData*>(New<TSlideShowControlViewExtraData>()));
}

// Packs the three states into one byte, one bit each: an expanded, focused, unselected node gives
// 1 | 4 = 5. LoadFromStream tests the same bits, so their values must stay as they are for saved
// data to remain readable. A failure is logged and answered with false, not thrown.
bool TSlideShowControlViewExtraData::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    const uint8_t bits = static_cast<uint8_t>((FExpanded ? 1 : 0) | (FSelected ? 2 : 0) | (FFocused ? 4 : 0));
    Stream->WriteByte(bits);
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TSlideShowControlViewExtraData.SaveToStream: the node state is not saved");
    return false;
  }
}

bool TSlideShowControlViewExtraData::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    const uint8_t bits = Stream->ReadByte();
    // Leaves the stream behind the subchunk, whatever follows the byte in it. The fields are
    // assigned only after this, so a read that throws leaves the record's previous state
    // untouched.
    Stream->SkipSubChunk();
    FExpanded = (bits & 1) != 0;
    FSelected = (bits & 2) != 0;
    FFocused = (bits & 4) != 0;
    return true;
  } catch (...) {
    LogSwallowedException("TSlideShowControlViewExtraData.LoadFromStream: the node state is not restored");
    return false;
  }
}

// ---- extra-data helpers -----------------------------------------------------------------------

bool GetExtraDataAs(IInterface* Object, const std::string& Key, const Guid& IID, void** Out) {
  *Out = nullptr;
  // The caller owns the reference that QueryInterface puts into Out on success and has to release
  // it. An object without a data store and a key without data both answer false.
  Ref<IExtraData> store = Query<IExtraData>(Object);
  if (!store) return false;
  Ref<IInterface> data = store->GetData(Key);
  return data && data->QueryInterface(IID, Out) == S_OK;
}

// False means only that the object has no data store. Without Persistent the entry is stored with
// no flags.
bool SetExtraData(IInterface* Object, const std::string& Key, IInterface* Data, bool Persistent) {
  Ref<IExtraData> store = Query<IExtraData>(Object);
  if (!store) return false;
  store->SetData(Key, Data, Persistent ? ExtraDataPersistent : TExtraDataFlags{0});
  return true;
}

// Removal is storing null under the key, so it answers true for an object with a store even if the
// key held nothing.
bool RemoveExtraData(IInterface* Object, const std::string& Key) { return SetExtraData(Object, Key, nullptr, false); }

// ---- results whose lifetime a handle manages --------------------------------------------------

namespace {

// Ties an object that is not reference counted to a counted one: when the last reference to the
// holder goes, its destructor frees the object.
template <class T>
class TLifeTimeHolder : public TInterfacedObject {
 public:
  static const MetaClass& StaticClass() {
    // One meta object exists per T, but the name is the same literal text for each of them, so it
    // cannot tell them apart.
    static const TypedMeta<TLifeTimeHolder> meta("TLifeTimeHolder<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }
  explicit TLifeTimeHolder(T* AObject) : FObject(AObject) {}
  ~TLifeTimeHolder() override {
    if (FObject) FObject->Free();
  }

 private:
  T* FObject;
};

}  // namespace

template <class T>
TLifeTimeManagedResult<T> MakeLifeTimeManaged(T* Object) {
  // Object is a plain pointer and LifeTime the only thing keeping it alive. A caller that copies
  // the pointer out must hold LifeTime for as long as it uses it, and must not free the object
  // itself.
  TLifeTimeManagedResult<T> result;
  result.Object = Object;
  result.LifeTime = Ref<IInterface>(New<TLifeTimeHolder<T>>(Object)->AsIInterface());
  return result;
}
// The template's body is in this source file, so other units can link only against the types
// instantiated here. A further list type needs its own line.
template TLifeTimeManagedResult<TUpdateList> MakeLifeTimeManaged(TUpdateList*);
template TLifeTimeManagedResult<TSlideShowObjectList> MakeLifeTimeManaged(TSlideShowObjectList*);

TLifeTimeManagedResult<TSlideShowObjectList> SlideShowObjectListFromEnumerable(ISelectionEnumerable* Enumerable) {
  TLifeTimeManagedResult<TSlideShowObjectList> result =
      MakeLifeTimeManaged(New<TSlideShowObjectList>(nullptr, false));
  // No enumerable gives an empty list, not a null one, so callers can go through the result
  // without a test.
  if (!Enumerable) return result;
  Ref<IListEnumerator<IInterface>> e = Enumerable->GetEnumerator();
  while (e && e->MoveNext()) {
    // Selected items that are not slideshow objects are left out, so the list can be shorter than
    // the selection.
    Ref<ISlideShowObject> o = Query<ISlideShowObject>(e->GetCurrent());
    if (o) result->Add(o->SlideShowObject());
  }
  return result;
}

// ---- the view's interface ---------------------------------------------------------------------

// ISlideShowControlView of a view: counts on the view's companion, whose identity it shares.
class TSlideShowControlViewIntf : public Implements<TAggregatedObject, ISlideShowControlView> {
  QB_CLASS(TSlideShowControlViewIntf, TAggregatedObject)
 public:
  // Controller is here the outer object of the aggregation: the view passes its own
  // AsIInterface(), not a view controller.
  TSlideShowControlViewIntf(IInterface* Controller, TSlideShowControlView* AView)
      : Implements(Controller), FView(AView) {}
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override {
    FView->Init(Document, Controller);
  }
  void DeInit() override { FView->DeInit(); }
  Ref<IViewController> GetController() override { return FView->GetController(); }
  Ref<INotificationBroker> GetNotificationBroker() override { return FView->GetNotificationBroker(); }

 private:
  TSlideShowControlView* FView;  // the view owns this part
};

// ---- TSlideShowControlView --------------------------------------------------------------------

TSlideShowControlView::TSlideShowControlView(QWidget* Owner) : TfraView(Owner) {
  resize(284, 211);
  FControlViewIntf = Owned<TSlideShowControlViewIntf>(New<TSlideShowControlViewIntf>(AsIInterface(), this));
  // The broker is optional; without one the view works but hears nothing of changed program
  // properties.
  FProgramBroker = TryCreateInterfaceOf<INotificationBroker>();
  if (FProgramBroker)
    FProgramBroker->GetBroker("ProgPropertiesModified")
        ->AddCallback(TChangeNotifyCallback(this, &TSlideShowControlView::OnProgPropertiesModified), nullptr);
}

// Virtual calls made from here reach this class's versions, no longer those of a derived view, so
// a derived class has to undo its own additions in its own destructor.
TSlideShowControlView::~TSlideShowControlView() {
  try {
    if (FProgramBroker)
      FProgramBroker->GetBroker("ProgPropertiesModified")
          ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowControlView::OnProgPropertiesModified));
    DeInit();
  } catch (...) {
    // A destructor must not throw: the remaining subscriptions go with their brokers.
  }
}

// FControlViewIntf is still null while the constructor makes it, hence the test. The reference
// added here belongs to the caller.
HResult TSlideShowControlView::QueryViewInterface(const Guid& iid, void** out) noexcept {
  if (iid == ISlideShowControlView::IID && FControlViewIntf) {
    auto* intf = static_cast<ISlideShowControlView*>(FControlViewIntf.get());
    intf->_AddRef();
    *out = intf;
    return S_OK;
  }
  return TfraView::QueryViewInterface(iid, out);
}

void TSlideShowControlView::DoubleClick() {
  GetNotificationBroker()->GetBroker("SlideShowViewDoubleClick")->Notify(nullptr, AsIInterface(), nullptr);
}

// This and the next three methods use FController untested, so they may be called only while a
// controller exists, between Init and DeInit. Passing the view along names it as the origin of the
// change.
void TSlideShowControlView::NotifyFocusedObjectChanged() {
  FController->NotifyFocusedObjectChanged(AsIfraView().get());
}

void TSlideShowControlView::NotifyExpandedChanged(IInterface* SlideShowObject) {
  FController->NotifyExpandedChanged(SlideShowObject, AsIfraView().get());
}

void TSlideShowControlView::NotifySelectionChanged() { FController->NotifySelectionChanged(AsIfraView().get()); }

void TSlideShowControlView::NotifyGoto(IPath* Path) { FController->NotifyGoto(Path, AsIfraView().get()); }

Ref<ISlideShowViewController> TSlideShowControlView::CreateController(ISlideShowDocument*,
                                                                      ISlideShowDocumentController* Controller) {
  return Ref<ISlideShowViewController>(New<TSlideShowViewController>(this, Controller));
}

// Starts with DeInit, so a repeated Init, even with the same document, does not subscribe twice.
// With a null document the controller is still made and DoDocumentInstanceChanging still runs.
void TSlideShowControlView::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  DeInit();
  FDocument = Ref<ISlideShowDocument>(Document);
  if (FDocument) {
    Ref<INotificationBroker> broker = FDocument->GetNotificationBroker();
    broker->GetBroker("SlideShowPropertiesModified")
        ->AddCallback(TChangeNotifyCallback(this, &TSlideShowControlView::OnSlideShowPropertiesModified), nullptr);
    broker->GetBroker("DocInstanceChanging")
        ->AddCallback(TChangeNotifyCallback(this, &TSlideShowControlView::OnDocInstanceChanging), nullptr);
  }
  InitController(Document, Controller);
  DoDocumentInstanceChanging();
}

// Adds or removes the same three channels, so that both directions stay matched. The broker comes
// from FController, which therefore must still be set when unsubscribing.
void TSlideShowControlView::SubscribeController(bool On) {
  Ref<INotificationBroker> broker = FController ? FController->GetNotificationBroker() : nullptr;
  if (!broker) return;
  auto sub = [&](const char* Channel, void (TSlideShowControlView::*Handler)(IChangeNotification*)) {
    TChangeNotifyCallback callback(this, Handler);
    if (On)
      broker->GetBroker(Channel)->AddCallback(callback, nullptr);
    else
      broker->GetBroker(Channel)->RemoveCallback(callback);
  };
  sub("SlideShowItemModified", &TSlideShowControlView::OnItemModified);
  sub("SlideShowListModified", &TSlideShowControlView::OnListModified);
  sub("SlideShowModified", &TSlideShowControlView::OnModified);
}

void TSlideShowControlView::InitController(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  FController = CreateController(Document, Controller);
  if (!FController) return;
  // The controller is initialised before the document controller learns of it, and the view
  // subscribes last, so these handlers miss what is sent during the first two steps.
  FController->Init();
  if (Controller) Controller->AdviseViewController(FController.get());
  SubscribeController(true);
}

// Can be called repeatedly: with controller and document already gone it does nothing.
void TSlideShowControlView::DeInit() {
  DeInitController();
  if (FDocument) {
    Ref<INotificationBroker> broker = FDocument->GetNotificationBroker();
    broker->GetBroker("SlideShowPropertiesModified")
        ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowControlView::OnSlideShowPropertiesModified));
    broker->GetBroker("DocInstanceChanging")
        ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowControlView::OnDocInstanceChanging));
    FDocument = nullptr;
  }
}

void TSlideShowControlView::DeInitController() {
  if (!FController) return;
  // Reverses InitController: first the handlers go, so that nothing sent during Deinit reaches
  // them, then the controller is shut down and unadvised. The reference is dropped last because
  // the earlier steps need it.
  SubscribeController(false);
  FController->Deinit();
  if (Ref<ISlideShowDocumentController> dc = FController->GetDocumentController())
    dc->UnadviseViewController(FController.get());
  // Whoever still holds the controller reaches no view from now on.
  if (auto* own = dynamic_cast<TSlideShowViewController*>(FController.get())) own->ForgetView();
  FController = nullptr;
}

// Calls do not nest, as the counter is only ever 0 or 1. Begin, Begin, End, End gives one
// BeginUpdate, and the first End already calls EndUpdate; the second finds 0 and returns.
void TSlideShowControlView::BeginDocumentUpdate() {
  if (FUpdateCounter != 0) return;
  if (FDocument) FDocument->BeginUpdate(cfCollect);
  FUpdateCounter = 1;
}

void TSlideShowControlView::EndDocumentUpdate() {
  if (FUpdateCounter <= 0) return;
  if (--FUpdateCounter == 0 && FDocument) FDocument->EndUpdate();
}

Ref<IViewController> TSlideShowControlView::GetController() const { return Query<IViewController>(FController); }

Ref<IItemSelection> TSlideShowControlView::ItemSelection() const { return Query<IItemSelection>(FController); }

Ref<ISelectionEnumerable> TSlideShowControlView::Selection() const {
  return Query<ISelectionEnumerable>(FController);
}

bool TSlideShowControlView::HasSelection() const {
  Ref<ISelectionEnumerable> s = Selection();
  return s && s->GetHasSelection();
}

// Compares object identity, not pointers, since one object can be reached through different
// interface pointers.
bool TSlideShowControlView::IsMe(IMessage* Message) const {
  return Message && SameInterfaceObject(Message->GetSender().get(), AsIInterface());
}

// One message from this view is enough, even if the same notification also carries messages from
// others.
bool TSlideShowControlView::IsMe(IChangeNotification* Notification) const {
  Ref<IMessageList> list = Notification ? Notification->GetNotifications() : nullptr;
  for (int32_t i = 0; list && i < list->GetCount(); ++i)
    if (IsMe(list->Get(i).get())) return true;
  return false;
}

// Null has several causes: no controller, a controller without item selection, nothing focused, or
// an object no longer in an owner list. All but the plain lack of focus are logged.
Ref<ISlideShowObject> TSlideShowControlView::FocusedObject() const {
  const std::string category = ClassName();
  if (!FController) {
    LogCategoryWarningFmt(category, "FocusedObject: Controller = nil");
    return nullptr;
  }
  Ref<IItemSelection> selection = Query<IItemSelection>(FController);
  if (!selection) {
    LogCategoryWarningFmt(category, "FocusedObject: Controller <> nil implementiert aber IItemSelection nicht.");
    return nullptr;
  }
  Ref<ISlideShowObject> focused = Query<ISlideShowObject>(selection->GetFocused());
  if (focused && !focused->GetOwnerList()) {
    LogCategoryWarningFmt(category, "FocusedObject.Owner = nil (bereits gelöscht?)");
    return nullptr;
  }
  return focused;
}

TLifeTimeManagedResult<TUpdateList> TSlideShowControlView::GetOptimizedUpdates(TUpdateItemMoreInfo IncludeModified,
                                                                               TUpdateTypes IncludeNotify,
                                                                               bool FocusedOnly) const {
  TSlideShow* show = SlideShowOfDocument(FDocument.get());
  // Works on a copy, because optimizing and deleting below would otherwise change the document's
  // own update list. Without a slideshow the result is an empty list.
  TUpdateList* copy = show ? show->Updates().Clone() : New<TUpdateList>();
  // Put under management before anything else is done with it, so that an exception further down
  // still frees the copy.
  TLifeTimeManagedResult<TUpdateList> result = MakeLifeTimeManaged(copy);
  copy->OptimizeUpdateList(IncludeModified, IncludeNotify);
  if (FocusedOnly) {
    Ref<ISlideShowObject> focused = FocusedObject();
    IInterface* focusedId = focused ? AsIntf(focused.get()) : nullptr;
    copy->DeleteWhere([focusedId](const TUpdateItem& Item) {
      IInterface* objectId = Item.SlideShowObject ? AsIntf(Item.SlideShowObject.get()) : nullptr;
      // True means delete. Given updates for A, for B and one without an object: with A focused
      // only A's remains, with nothing focused only the one without an object.
      return !(focusedId ? (objectId && SameInterfaceObject(objectId, focusedId)) : !objectId);
    });
  }
  return result;
}

// ---- TSlideShowObjectPropertyViewBase ---------------------------------------------------------

void TSlideShowObjectPropertyViewBase::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  TSlideShowControlView::Init(Document, Controller);
  // Set only after the base Init, so focus changes reported during the first Init do not update a
  // half-prepared view; the call below then does it once.
  FPropertyViewInitialized = true;
  UpdateFromFocusedObject();
}

void TSlideShowObjectPropertyViewBase::DoChangeFocusedObject() {
  TSlideShowControlView::DoChangeFocusedObject();
  if (FPropertyViewInitialized) UpdateFromFocusedObject();
}

// ---- unit -------------------------------------------------------------------------------------

namespace {

// Makes the per-object record's creator known to the plugin factory; without a factory nothing is
// registered.
void RegisterExtraDataCreator() {
  Ref<IPluginInterfaceFactory> factory = GetPluginInterfaceFactory();
  if (!factory) return;
  Ref<ICreator> creator(static_cast<ICreator*>(New<TSlideShowControlViewExtraData::TCreator>()));
  factory->RegisterSingleton(IInterfaceIdent::IID, creator.get(), HInstance());
}

}  // namespace

// The registration is queued, so the factory is looked up when the after-initialization procedures
// run and not while this unit is being initialised.
Unit SlideShowControlViewUnit{"SlideShowControlView",
                              [] { GetAfterInitialization()->AddAnonymousProcedure([] { RegisterExtraDataCreator(); }); },
                              nullptr};

}  // namespace qb
