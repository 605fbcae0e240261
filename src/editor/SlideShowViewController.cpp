/*
 * Keeps one view's selection and focus in step with the records stored in the document's objects,
 * and carries changes both ways between the view and the shared document controller. A change made
 * in the view is read back from it, stored, announced on this controller's own broker where it has
 * a channel, and passed to the document controller. A change pushed from outside is stored and
 * then shown through the view's hooks. Selection list, identity index and record flags describe
 * the same state and are updated together. Init must run before the change channels are relayed,
 * and Deinit or the destructor ends that.
 */
#include "editor/SlideShowViewController.h"

#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "editor/SlideShowDocumentController.h"

namespace qb {

namespace {

TSlideShow* SlideShowViewControllerShowOf(ISlideShowDocumentController* Controller) {
  return Controller ? SlideShowOfDocument(Controller->GetDocument().get()) : nullptr;
}

// Gives null for a notification without messages; the relays below then pass on a null sender.
Ref<IInterface> SenderOfFirst(IChangeNotification* Notification) {
  Ref<IMessage> first = Notification->GetFirstMessage();
  return first ? first->GetSender() : nullptr;
}

// Visits every object of the list and its children, parents before children.
template <class F>
void WalkPreOrder(ITreeItemList* List, F&& Visit) {
  if (!List) return;
  // The count is read once per list, so Visit must not add or remove items in the list being
  // walked.
  const int32_t n = List->Count();
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> item = List->GetItem(i);
    if (!item) continue;
    Visit(item.get());
    if (item->HasChildren()) WalkPreOrder(item->GetItems().get(), Visit);
  }
}

}  // namespace

// The key is taken from the view once, so a later change of its filter is not noticed. Views with
// the same filter share one record per object. Only the ASCII letters A to Z are lowered.
TSlideShowViewController::TSlideShowViewController(TSlideShowControlView* AView,
                                                   ISlideShowDocumentController* ADocumentController)
    : Implements(AView, ADocumentController),
      FNotificationBroker(NewNotificationBroker()),
      FKey(AView ? AView->SelectionFilter() : std::string()) {
  // Stores ignore the case of names and keep them in lower case: a key given so is looked up
  // without a lower-case copy each time.
  for (char& c : FKey)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

TSlideShowViewController::~TSlideShowViewController() {
  try {
    // The callbacks were made with this object's pointer, so they have to be removed before it
    // goes. Unsubscribing uses only the remembered brokers and therefore still works after
    // ForgetView.
    Subscribe(false);
  } catch (...) {
    // A destructor must not throw: the remaining subscriptions go with their brokers.
  }
}

std::string TSlideShowViewController::Key() const { return FKey; }

// ---- the per-view records ---------------------------------------------------------------------

Ref<ISlideShowControlViewExtraData> TSlideShowViewController::GetViewExtraData(IInterface* Object) {
  // The object's store is asked for once, for the look-up and for a new record alike.
  Ref<IExtraData> store = Query<IExtraData>(Object);
  if (!store) return nullptr;
  // Data under the key that does not answer the record interface counts as missing and is replaced
  // below.
  Ref<ISlideShowControlViewExtraData> data = Query<ISlideShowControlViewExtraData>(store->GetData(FKey));
  if (data) return data;
  data = Ref<ISlideShowControlViewExtraData>(New<TSlideShowControlViewExtraData>());
  // Storing happens on any first access, so even a query such as IsSelected or GetExpanded leaves
  // a record behind. Code that must not do so has to read the store directly, as AdoptStoredState
  // does.
  store->SetData(FKey, data.get(), ExtraDataPersistent);
  return data;
}

// Replaces the selection, or extends it with Add, and keeps flags, list and index in step. With A
// and B selected at places 0 and 1, adding B and C appends only C, at place 2. The view is not
// told; callers that need it run the relay afterwards.
void TSlideShowViewController::StoreSelection(IInterfaceList<IInterface>* Items, bool Add) {
  if (!FSelectedItems) FSelectedItems = NewInterfaceList<IInterface>();
  // The caller may hand back the selection list itself (from GetSelectedItems): replacing the
  // selection empties that list first, so its items are taken into a list of their own.
  Ref<IInterfaceList<IInterface>> own;
  // With Add no copy is needed even for the own list: the count is fixed before the loop and each
  // item is already in the index, so the list does not grow.
  if (!Add && Items && Items == FSelectedItems.get()) {
    own = NewInterfaceList<IInterface>();
    for (int32_t i = 0; i < Items->GetCount(); ++i) own->Add(Items->Get(i));
    Items = own.get();
  }
  // The old objects are unmarked before the new ones are marked, so an object in both selections
  // ends up marked.
  if (!Add) {
    // Unmarked in order, then emptied at once (deleting the first item n times moved the rest
    // n times).
    const int32_t n = FSelectedItems->GetCount();
    for (int32_t i = 0; i < n; ++i) {
      Ref<IInterface> item = FSelectedItems->Get(i);
      if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(item.get())) d->SetSelected(false);
    }
    // The list is emptied in place, so a caller still holding it from GetSelectedItems sees the
    // new selection.
    FSelectedItems->Clear();
  }
  // A null list counts as empty: without Add it clears the selection, with Add it changes nothing.
  const int32_t n = Items ? Items->GetCount() : 0;
  // The index has to be emptied together with the list. A leftover entry would make Insert refuse
  // an object that is no longer listed.
  if (!Add)
    FSelectedIndex.Clear(static_cast<std::size_t>(n));
  else
    FSelectedIndex.Reserve(FSelectedIndex.Size() + static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    // The index compares identity pointers, so each item is first reduced to its IInterface.
    // Different interfaces of one object then meet in the same entry.
    Ref<IInterface> item = Query<IInterface>(Items->Get(i));
    // Skipped nulls leave no gap, because the stored place comes from the list's count and not
    // from i.
    if (!item) continue;
    if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(item.get())) d->SetSelected(true);
    // An object already selected is not listed twice: walks over the selection would cycle.
    if (FSelectedIndex.Insert(item.get(), FSelectedItems->GetCount())) FSelectedItems->Add(item);
  }
}

// The old mark is cleared before the new one is set, so focusing the same object again leaves it
// marked. A null item just removes the focus.
void TSlideShowViewController::StoreFocus(IInterface* Item) {
  if (FFocusedItem)
    if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(FFocusedItem.get())) d->SetFocused(false);
  if (Item)
    if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(Item)) d->SetFocused(true);
  FFocusedItem = Query<IInterface>(Item);
}

void TSlideShowViewController::StoreExpanded(IInterface* Item, bool Value) {
  if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(Item)) d->SetExpanded(Value);
}

// ---- reading the view -------------------------------------------------------------------------

Ref<IInterfaceList<IInterface>> TSlideShowViewController::ViewSelection() {
  Ref<IInterfaceList<IInterface>> result = NewInterfaceList<IInterface>();
  // A view without this interface yields an empty list, which NotifySelectionChanged then stores
  // as no selection.
  Ref<ISlideShowTreeControlSelection> tree = Query<ISlideShowTreeControlSelection>(GetView());
  if (!tree) return result;
  // Null asks for the first selected object and each answer is the starting point for the next,
  // until the view returns null.
  for (Ref<ISlideShowObject> o = tree->GetNextSelected(nullptr); o; o = tree->GetNextSelected(o.get()))
    result->Add(Query<IInterface>(o));
  return result;
}

Ref<IInterface> TSlideShowViewController::ViewFocusedObject() {
  Ref<IFocusedNodeProvider> provider = Query<IFocusedNodeProvider>(GetView());
  return provider ? Query<IInterface>(provider->FocusedNode()) : nullptr;
}

bool TSlideShowViewController::ViewExpanded(IInterface* Object) {
  Ref<IExpandedQuery> query = Query<IExpandedQuery>(GetView());
  Ref<ISlideShowObject> o = Query<ISlideShowObject>(Object);
  return query && query->GetExpanded(o.get());
}

// ---- relays -----------------------------------------------------------------------------------

void TSlideShowViewController::RelayChangeSelection() {
  // The view pointer is null once ForgetView ran, and an uninitialised view gets no hook calls.
  // The stored state is still updated in both cases, since the callers store before they relay.
  if (FView && FView->ViewInitialized()) FView->DoChangeSelection();
}

void TSlideShowViewController::RelayChangeFocusedObject() {
  if (FView && FView->ViewInitialized()) FView->DoChangeFocusedObject();
}

void TSlideShowViewController::RelayChangeExpanded(IInterface* SlideShowObject) {
  if (FView && FView->ViewInitialized()) FView->DoChangeExpanded(SlideShowObject);
}

void TSlideShowViewController::RelayGoto(IPath* Path) {
  if (FView && FView->ViewInitialized()) FView->DoGoto(Path);
}

// ---- changes made in the view -----------------------------------------------------------------

void TSlideShowViewController::NotifySelectionChanged(IInterface* Sender) {
  // Only the controller's own view may report changes. The separate null test matters once the
  // view is forgotten, when both compared pointers can be null. The other three methods reporting
  // view changes use the same guard.
  if (!SameInterfaceObject(Sender, AsIntf(GetView().get())) || !Sender) return;
  Ref<IInterfaceList<IInterface>> items = ViewSelection();
  // Stored before anyone is told, so handlers on either channel read the new selection. The view's
  // hook is not run, because the view already shows this state.
  StoreSelection(items.get(), false);
  FNotificationBroker->Notify("SlideShowSelectionChanging", nullptr, Self());
  FNotificationBroker->Notify("SlideShowSelectionChanged", nullptr, Self());
  if (FDocumentController) FDocumentController->NotifySelectionChanged(Self());
}

void TSlideShowViewController::NotifyFocusedObjectChanged(IInterface* Sender) {
  if (!SameInterfaceObject(Sender, AsIntf(GetView().get())) || !Sender) return;
  Ref<IInterface> focused = ViewFocusedObject();
  // There is no test for an unchanged focus here, unlike in SetFocused, so each report from the
  // view is announced.
  StoreFocus(focused.get());
  FNotificationBroker->Notify("SlideShowFocusedObjectChanged", nullptr, Self());
  if (FDocumentController) FDocumentController->NotifyFocusedObjectChanged(Self());
}

void TSlideShowViewController::NotifyExpandedChanged(IInterface* SlideShowObject, IInterface* Sender) {
  if (!SameInterfaceObject(Sender, AsIntf(GetView().get())) || !Sender) return;
  // The caller names only the object; whether it is open is asked back from the view. This change
  // has no channel on the controller's own broker and goes to the document controller alone.
  StoreExpanded(SlideShowObject, ViewExpanded(SlideShowObject));
  if (FDocumentController) FDocumentController->NotifyExpandedChanged(SlideShowObject, Self());
}

void TSlideShowViewController::NotifyGoto(IPath* Path, IInterface* Sender) {
  if (!SameInterfaceObject(Sender, AsIntf(GetView().get())) || !Sender) return;
  FNotificationBroker->Notify("SlideShowGoto", Path, Self());
  if (FDocumentController) FDocumentController->NotifyGoto(Path, Self());
}

// Rebuilds selection and focus from the records, which count as the truth here, so the old
// selection is dropped without unmarking its objects. The selection comes out in tree order,
// parents before children. If several objects are marked focused, the last one visited is taken.
void TSlideShowViewController::NotifyStateChange() {
  FSelectedItems = NewInterfaceList<IInterface>();
  FSelectedIndex.Clear();
  FFocusedItem = nullptr;
  Ref<ISlideShowDocument> doc =
      FDocumentController ? Query<ISlideShowDocument>(FDocumentController->GetDocument()) : nullptr;
  Ref<ITree> tree = doc ? Query<ITree>(doc->GetSlideShow()) : nullptr;
  if (tree)
    WalkPreOrder(tree->GetItems().get(), [this](ITreeItem* Item) {
      Ref<IInterface> object = Query<IInterface>(Item);
      if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(object.get())) {
        if (d->GetSelected() && FSelectedIndex.Insert(object.get(), FSelectedItems->GetCount()))
          FSelectedItems->Add(object);
        if (d->GetFocused()) FFocusedItem = object;
      }
      // Runs for each object, with or without a record, while the tree is being walked. The view's
      // hook must therefore leave the tree's item lists unchanged.
      RelayChangeExpanded(object.get());
    });
  // Told only after the walk, when the list is complete and the expansion of all visited objects
  // has been relayed.
  RelayChangeSelection();
  RelayChangeFocusedObject();
}

// ---- changes pushed by the document controller ------------------------------------------------

void TSlideShowViewController::SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags Flags) {
  // The flag's enum value is a bit number, hence the shift. Without that bit the given items
  // replace the selection.
  StoreSelection(Items, (Flags & (1u << sifAddToSelection)) != 0);
  RelayChangeSelection();
}

void TSlideShowViewController::SetFocused(IInterface* Item) {
  // An unchanged focus stops here, so the view's hook does not run again for it.
  if (SameInterfaceObject(Item, FFocusedItem.get())) return;
  StoreFocus(Item);
  RelayChangeFocusedObject();
}

void TSlideShowViewController::SetExpanded(IInterface* Item, bool Expanded) {
  StoreExpanded(Item, Expanded);
  RelayChangeExpanded(Item);
}

Ref<IInterface> TSlideShowViewController::GotoPath(IPath* Path) {
  RelayGoto(Path);
  return nullptr;
}

// ---- queries ----------------------------------------------------------------------------------

Ref<IInterface> TSlideShowViewController::GetNextSelected(IInterface* Item) {
  // With A, B and C selected, null gives A, B (place 1) gives C, and C gives null because 3 is not
  // below the count of 3. An object outside the selection also gives null, which ends a caller's
  // walk.
  if (!FSelectedItems || FSelectedItems->GetCount() == 0) return nullptr;
  if (!Item) return FSelectedItems->Get(0);
  Ref<IInterface> id = Query<IInterface>(Item);
  const int32_t* at = FSelectedIndex.Find(id.get());
  if (!at) return nullptr;
  const int32_t i = *at;
  return i + 1 < FSelectedItems->GetCount() ? FSelectedItems->Get(i + 1) : nullptr;
}

Ref<IInterfaceList<IInterface>> TSlideShowViewController::GetSelectedItems() {
  // Hands out the live list, not a copy. Changing it directly would leave the index and the record
  // flags behind; changes belong in SetSelectedItems.
  if (!FSelectedItems) FSelectedItems = NewInterfaceList<IInterface>();
  return FSelectedItems;
}

bool TSlideShowViewController::IsSelected(IInterface* vItem) {
  if (!vItem) return false;
  // Answered from the record, which views with the same key share, and not from this controller's
  // own list.
  Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(vItem);
  return d && d->GetSelected();
}

Ref<IListEnumerator<IInterface>> TSlideShowViewController::GetEnumerator() { return GetSelectedItems()->GetEnumerator(); }

bool TSlideShowViewController::GetExpanded(IInterface* Item) {
  Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(Item);
  return d && d->GetExpanded();
}

std::string TSlideShowViewController::ClassKey() {
  Ref<IClassKey> key = Query<IClassKey>(FDocumentController);
  return key ? key->ClassKey() : std::string();
}

void TSlideShowViewController::BeginUpdate(TChangeNotificationFlag NotificationMode) {
  if (FDocumentController) FDocumentController->BeginUpdate(NotificationMode);
}

void TSlideShowViewController::EndUpdate() {
  if (FDocumentController) FDocumentController->EndUpdate();
}

// ---- relaying the channels --------------------------------------------------------------------

void TSlideShowViewController::Init() {
  // AdoptStoredState appends to the list and the index, so both must exist and be empty first.
  // Subscribing comes last, so that no change arrives while the state is half read.
  FSelectedItems = NewInterfaceList<IInterface>();
  FSelectedIndex.Clear();
  AdoptStoredState();
  Subscribe(true);
}

void TSlideShowViewController::AdoptStoredState() {
  FFocusedItem = nullptr;
  Ref<ISlideShowDocument> doc =
      FDocumentController ? Query<ISlideShowDocument>(FDocumentController->GetDocument()) : nullptr;
  Ref<ITree> tree = doc ? Query<ITree>(doc->GetSlideShow()) : nullptr;
  if (!tree) return;
  Ref<ISlideShowControlViewExtraData> focused;
  WalkPreOrder(tree->GetItems().get(), [this, &focused](ITreeItem* Item) {
    Ref<IInterface> object = Query<IInterface>(Item);
    // Reads the store directly instead of through GetViewExtraData, which would create a record
    // for each object visited.
    Ref<IExtraData> store = Query<IExtraData>(object);
    Ref<ISlideShowControlViewExtraData> d =
        store ? Query<ISlideShowControlViewExtraData>(store->GetData(FKey)) : nullptr;
    if (!d) return;  // no record is made for an object this view class never marked
    if (d->GetSelected() && FSelectedIndex.Insert(object.get(), FSelectedItems->GetCount()))
      FSelectedItems->Add(object);
    if (!d->GetFocused()) return;
    // One focus: the later marked object, as reading a loaded show takes it.
    if (focused) focused->SetFocused(false);
    // The record is kept so that a later focused object can clear this mark. With A and then B
    // marked, A is taken first, then unmarked when B is reached, and B stays the focus.
    focused = d;
    FFocusedItem = object;
  });
}

// Ends the subscriptions only; selection and focus stay readable until Init reads them afresh.
void TSlideShowViewController::Deinit() { Subscribe(false); }

// The brokers subscribed to are remembered, so removal reaches the same ones even if the view has
// since changed its manager.
void TSlideShowViewController::Subscribe(bool On) {
  using Handler = void (TSlideShowViewController::*)(IChangeNotification*);
  auto sub = [this](INotificationBroker* Broker, const char* Channel, Handler H, bool Add) {
    // Removal builds a fresh callback from the same object and handler, so it relies on the broker
    // matching callbacks by these two and not by instance.
    TChangeNotifyCallback callback(this, H);
    if (Add)
      Broker->GetBroker(Channel)->AddCallback(callback, nullptr);
    else
      Broker->GetBroker(Channel)->RemoveCallback(callback);
  };
  // Adding and removing share this one list of channels, so a channel entered here is also
  // released.
  auto documentChannels = [&](INotificationBroker* B, bool Add) {
    sub(B, "SlideShowListModifying", &TSlideShowViewController::OnListModifying, Add);
    sub(B, "SlideShowItemModifying", &TSlideShowViewController::OnItemModifying, Add);
    sub(B, "SlideShowListModified", &TSlideShowViewController::OnListModified, Add);
    sub(B, "SlideShowItemModified", &TSlideShowViewController::OnItemModified, Add);
    sub(B, "SlideShowModified", &TSlideShowViewController::OnModified, Add);
  };
  if (!On) {
    if (FDocumentBroker) documentChannels(FDocumentBroker.get(), false);
    if (FManagerBroker) sub(FManagerBroker.get(), "ViewActivating", &TSlideShowViewController::OnViewActivating, false);
    if (FViewBroker)
      sub(FViewBroker.get(), "SlideShowViewDoubleClick", &TSlideShowViewController::OnViewDoubleClick, false);
    // Cleared brokers make a second unsubscribe do nothing, as when the destructor follows Deinit.
    FDocumentBroker = FManagerBroker = FViewBroker = nullptr;
    return;
  }
  // Drops earlier subscriptions first, so that a repeated Init does not register the handlers
  // twice.
  Subscribe(false);
  FDocumentBroker = FDocumentController ? FDocumentController->GetNotificationBroker() : nullptr;
  if (FDocumentBroker) documentChannels(FDocumentBroker.get(), true);
  Ref<IfraView> view = GetView();
  Ref<IsvcViewManager> manager = view ? view->GetViewManager() : nullptr;
  FManagerBroker = manager ? manager->GetNotificationBroker() : nullptr;
  if (FManagerBroker) sub(FManagerBroker.get(), "ViewActivating", &TSlideShowViewController::OnViewActivating, true);
  FViewBroker = view ? view->GetNotificationBroker() : nullptr;
  if (FViewBroker) sub(FViewBroker.get(), "SlideShowViewDoubleClick", &TSlideShowViewController::OnViewDoubleClick, true);
}

void TSlideShowViewController::OnListModifying(IChangeNotification* Notification) {
  // Objects that an undo puts back keep no state of this view from before.
  if (TSlideShow* show = SlideShowViewControllerShowOf(FDocumentController.get())) {
    const TUpdateList& updates = show->Updates();
    const TUpdateItemMoreInfo undo = UpdateItemMoreSet(uimUndo);
    for (int32_t i = 0; i < updates.Count(); ++i) {
      const TUpdateItem& item = updates.Item(i);
      // Both directions count: an undo can put an object back or take it out. With the record
      // removed, the next access through GetViewExtraData makes a new one.
      if ((item.UpdateType == utInserted || item.UpdateType == utDeleted) && (item.More & undo) && item.SlideShowObject)
        RemoveExtraData(AsIntf(item.SlideShowObject.get()), Key());
    }
  }
  // The original sender is passed on instead of this controller, so handlers can still tell who
  // caused the change.
  FNotificationBroker->Call("SlideShowListModifying", nullptr, SenderOfFirst(Notification).get());
}

void TSlideShowViewController::OnItemModifying(IChangeNotification* Notification) {
  if (TSlideShow* show = SlideShowViewControllerShowOf(FDocumentController.get())) {
    const TUpdateList& updates = show->Updates();
    const TUpdateItemMoreInfo undo = UpdateItemMoreSet(uimUndo);
    for (int32_t i = 0; i < updates.Count(); ++i) {
      const TUpdateItem& item = updates.Item(i);
      if (item.UpdateType != utModified || !(item.More & undo) || !item.SlideShowObject) continue;
      IInterface* object = AsIntf(item.SlideShowObject.get());
      Ref<IInterface> id = Query<IInterface>(object);
      // After an undone modification the flag is set from the index: true for an object in the
      // selection, false otherwise. This keeps record and list in agreement. The focused and
      // expanded flags are left as they are.
      if (Ref<ISlideShowControlViewExtraData> d = GetViewExtraData(object))
        d->SetSelected(FSelectedIndex.Find(id.get()) != nullptr);
    }
  }
  FNotificationBroker->Call("SlideShowItemModifying", nullptr, SenderOfFirst(Notification).get());
}

void TSlideShowViewController::OnListModified(IChangeNotification* Notification) {
  FNotificationBroker->Call("SlideShowListModified", nullptr, SenderOfFirst(Notification).get());
}

void TSlideShowViewController::OnItemModified(IChangeNotification* Notification) {
  FNotificationBroker->Call("SlideShowItemModified", nullptr, SenderOfFirst(Notification).get());
}

void TSlideShowViewController::OnModified(IChangeNotification* Notification) {
  FNotificationBroker->Notify("SlideShowModified", nullptr, SenderOfFirst(Notification).get());
}

void TSlideShowViewController::OnViewActivating(IChangeNotification* Notification) {
  // Of several activations gathered in one notification only the last is looked at.
  Ref<IMessage> last = Notification->GetLastMessage();
  if (!last) return;
  Ref<IDataContainer<Ref<IViewItem>>> data = Query<IDataContainer<Ref<IViewItem>>>(last->GetData());
  Ref<IViewItem> item = data ? data->GetValue() : nullptr;
  Ref<IfraView> mine = GetView();
  // The manager's channel can report other views too; only an activation of this controller's view
  // goes further.
  if (!item || !mine || !SameInterfaceObject(item->GetView(), mine)) return;
  FNotificationBroker->Notify("ViewActivating", Self(), last->GetSender().get());
}

void TSlideShowViewController::OnViewDoubleClick(IChangeNotification*) {
  // The view's own broker is the source, so no check of the view is needed here. The controller
  // goes along as the data, and the incoming notification is not used.
  FNotificationBroker->GetBroker("SlideShowViewDoubleClick")->Notify(nullptr, Self(), nullptr);
}

}  // namespace qb
