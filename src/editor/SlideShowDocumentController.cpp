/*
 * Keeps the views of one slideshow document in step. View controllers join through
 * AdviseViewController, and one of them becomes the active one when its view reports that it is
 * being activated. Queries about selection, focus and expansion are answered by the active one,
 * and its changes are copied to its followers and announced on this controller's own broker.
 * Changes asked for from outside go to the receivers, whose choice depends on whether the views
 * are synchronized. The document's channels are passed on through the same broker, and after
 * insertions or removals a new focus and selection are worked out from the slideshow's pending
 * updates.
 */
#include "editor/SlideShowDocumentController.h"

#include <algorithm>
#include <utility>

#include "document/SlideShow.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardServices.h"
#include "editor/IdentityIndex.h"
#include "editor/MainProperties.h"
#include "streams/tree/PathIntf.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

namespace {

// Channels passed on under their own names. Subscribe attaches the name to the callback, so the
// single handler ForwardChannel can serve them without knowing which one fired.
constexpr const char* kForwardedChannels[] = {"SlideShowItemModified", "SlideShowItemModifying",
                                              "SlideShowListModified", "SlideShowListModifying"};

// User data of a callback has to be a counted interface, so the name is wrapped in a data
// container that ForwardChannel unwraps again.
Ref<IInterface> ChannelName(const char* Name) { return Ref<IInterface>(New<TDataContainer<std::string>>(Name)); }

// Null for anything that is not a slideshow object, null included; callers must expect that.
Ref<IPath> PathOf(IInterface* Object) {
  Ref<ISlideShowObject> o = Query<ISlideShowObject>(Object);
  return o ? o->Path() : nullptr;
}

}  // namespace

TSlideShowDocumentController::TSlideShowDocumentController(IDocument* Document)
    : FNotificationBroker(NewNotificationBroker()), FDocument(Document) {
  Subscribe(true);
  // The controller also listens on its own broker, so the selection announcements made by the
  // methods below reach OnSelectionChanging as well.
  FNotificationBroker->GetBroker("SlideShowSelectionChanging")
      ->AddCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnSelectionChanging), nullptr);
}

TSlideShowDocumentController::~TSlideShowDocumentController() {
  try {
    Subscribe(false);
    FNotificationBroker->GetBroker("SlideShowSelectionChanging")
        ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnSelectionChanging));
    // View controllers that were not unadvised still hold callbacks bound to this object. They are
    // taken back here because those brokers can outlive it.
    for (const Ref<IInterface>& c : FControllers)
      if (Ref<ISlideShowViewController> vc = Query<ISlideShowViewController>(c))
        if (Ref<INotificationBroker> b = vc->GetNotificationBroker()) {
          b->GetBroker("ViewActivating")
              ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnViewActivating));
          b->GetBroker("SlideShowViewDoubleClick")
              ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnViewDoubleClick));
        }
  } catch (...) {
    // A destructor must not throw: the remaining subscriptions go with their brokers.
  }
}

// One list of channels serves both connecting and disconnecting, so a channel added here is
// removed again by the destructor. Without a document or a broker nothing is connected.
void TSlideShowDocumentController::Subscribe(bool On) {
  Ref<INotificationBroker> broker = FDocument ? FDocument->GetNotificationBroker() : nullptr;
  if (!broker) return;
  // Removal identifies a callback by object and handler alone, so the channel name is needed just
  // when adding.
  auto sub = [&](const char* Channel, void (TSlideShowDocumentController::*Handler)(IChangeNotification*)) {
    TChangeNotifyCallback callback(this, Handler);
    if (On)
      broker->GetBroker(Channel)->AddCallback(callback, ChannelName(Channel).get());
    else
      broker->GetBroker(Channel)->RemoveCallback(callback);
  };
  sub("DocInstanceChanging", &TSlideShowDocumentController::OnDocInstanceChanging);
  sub("DocInstanceChanged", &TSlideShowDocumentController::OnDocInstanceChanged);
  for (const char* channel : kForwardedChannels) sub(channel, &TSlideShowDocumentController::ForwardChannel);
  sub("SlideShowModified", &TSlideShowDocumentController::HandleSlideShowModified);
  sub("SlideShowDocumentLoadExtraData", &TSlideShowDocumentController::OnDocumentState);
  sub("SlideShowDocumentSaveExtraData", &TSlideShowDocumentController::OnDocumentState);
}

std::string TSlideShowDocumentController::ClassKey() { return GetObjectClassKey(*this); }

// Without main properties the views count as synchronized.
bool TSlideShowDocumentController::Synchronized() const {
  TMainProperties* p = MainProperties();
  return !p || p->SynchronizeSlideShowControls;
}

// False while no view controller is active, whatever is passed. The Notify methods rely on this:
// without an active one, reports are dropped.
bool TSlideShowDocumentController::IsActive(IInterface* Controller) const {
  return FActiveViewController && SameInterfaceObject(Controller, FActiveViewController.get());
}

// The targets of set operations called on this controller: every view controller when
// synchronized, otherwise the active one alone, or none. The result is a copy, so a view that
// joins or leaves while being set does not disturb the caller's loop.
std::vector<Ref<IInterface>> TSlideShowDocumentController::Receivers() const {
  if (Synchronized()) return FControllers;
  if (FActiveViewController) return {FActiveViewController};
  return {};
}

// The view controllers that take over what the active one shows. Unsynchronized, views offering
// the tree selection interface keep their own state while other views still follow. With tree A
// active, tree B and a plain view C, the result is B and C when synchronized, but just C when not.
std::vector<Ref<IInterface>> TSlideShowDocumentController::Followers() const {
  const bool synchronized = Synchronized();
  std::vector<Ref<IInterface>> result;
  for (const Ref<IInterface>& c : FControllers) {
    if (IsActive(c.get())) continue;
    if (!synchronized) {
      Ref<IViewController> vc = Query<IViewController>(c);
      Ref<IfraView> view = vc ? vc->GetView() : nullptr;
      Ref<IInterface> tree;
      // The test is made on the view, not on its controller. A controller without a view passes as
      // a follower even when unsynchronized.
      if (view && view->QueryInterface(IID_ISlideShowTreeControlSelection, tree.ReleaseAndGetAddressOf()) == S_OK &&
          tree)
        continue;
    }
    result.push_back(c);
  }
  return result;
}

// ---- queries ----------------------------------------------------------------------------------

bool TSlideShowDocumentController::GetExpanded(IInterface* Item) {
  Ref<IItemExpansion> e = Active<IItemExpansion>();
  return e && e->GetExpanded(Item);
}

int32_t TSlideShowDocumentController::GetSelectedCount() {
  Ref<IItemSelection> s = Active<IItemSelection>();
  return s ? s->GetSelectedCount() : 0;
}

Ref<IInterface> TSlideShowDocumentController::GetNextSelected(IInterface* Item) {
  Ref<IItemSelection> s = Active<IItemSelection>();
  return s ? s->GetNextSelected(Item) : nullptr;
}

Ref<IInterfaceList<IInterface>> TSlideShowDocumentController::GetSelectedItems() {
  Ref<IItemSelection> s = Active<IItemSelection>();
  // Without an active view controller the answer is an empty list, not null.
  return s ? s->GetSelectedItems() : NewInterfaceList<IInterface>();
}

bool TSlideShowDocumentController::IsSelected(IInterface* vItem) {
  Ref<IItemSelection> s = Active<IItemSelection>();
  return s && s->IsSelected(vItem);
}

Ref<IInterface> TSlideShowDocumentController::GetFocused() {
  Ref<IItemSelection> s = Active<IItemSelection>();
  return s ? s->GetFocused() : nullptr;
}

Ref<IListEnumerator<IInterface>> TSlideShowDocumentController::GetEnumerator() {
  // The enumerator is given this controller rather than a snapshot, so its questions are answered
  // by whichever view controller is active when they are asked. The cast through
  // ISlideShowObjectSelection names the base by which IItemSelection is reached.
  return Ref<IListEnumerator<IInterface>>(
      New<TSelectionEnumerator<IInterface>>(static_cast<IItemSelection*>(static_cast<ISlideShowObjectSelection*>(this))));
}

// ---- the selection kept while the views are made anew ----------------------------------------

TSlideShowDocumentController::TKeptPlace TSlideShowDocumentController::PlaceOf(IInterface* Item) {
  // Stays empty for an item without a path or with an empty one; KeepSelection recognizes this by
  // the null Object and leaves the item out.
  TKeptPlace place;
  Ref<IPath> path = PathOf(Item);
  if (!path || path->Count() == 0) return place;
  for (int32_t i = 0; i < path->Count(); ++i) place.Path.push_back(path->GetItem(i));
  // The identity is taken through IInterface, as in KeptObject, so that both sides of the later
  // comparison are the same kind of pointer.
  place.Object = Query<IInterface>(Item).get();
  return place;
}

// Looks up the kept path in the present tree and accepts the object there just when it is the very
// one that was kept. If an object kept at 2/0 has moved to 2/1 because of an insertion before it,
// 2/0 now yields a different object and the result is null; no search is made elsewhere.
Ref<IInterface> TSlideShowDocumentController::KeptObject(const TKeptPlace& Place) const {
  TSlideShow* show = SlideShowOfDocument(FDocument.get());
  if (!show || Place.Path.empty()) return nullptr;
  Ref<IPath> path = NewPath();
  for (int32_t index : Place.Path) path->Add(index);
  Ref<IInterface> object = Query<IInterface>(TTreeImplement::FindItem(static_cast<ITree*>(show), path.get()));
  return object && object.get() == Place.Object ? object : nullptr;
}

// Records the selection and focus of the active view controller for one later RestoreSelection,
// replacing what was kept before.
void TSlideShowDocumentController::KeepSelection() {
  FKept = TKeptSelection{};
  Ref<IInterfaceList<IInterface>> items = GetSelectedItems();
  for (int32_t i = 0; items && i < items->GetCount(); ++i) {
    TKeptPlace place = PlaceOf(items->Get(i).get());
    if (place.Object) FKept.Selected.push_back(std::move(place));
  }
  if (Ref<IInterface> focused = GetFocused()) FKept.Focused = PlaceOf(focused.get());
  // With nothing selected and nothing focused there is nothing to bring back, and RestoreSelection
  // reports false.
  FKept.Kept = !FKept.Selected.empty() || FKept.Focused.Object;
}

// True when the kept selection was set again. It is all or nothing: every object is looked up
// before the first setter runs, so a false result leaves the views untouched.
bool TSlideShowDocumentController::RestoreSelection() {
  // Taking the record out makes it good for one attempt, successful or not; a second call returns
  // false until KeepSelection runs again.
  const TKeptSelection kept = std::exchange(FKept, TKeptSelection{});
  if (!kept.Kept) return false;
  Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
  for (const TKeptPlace& place : kept.Selected) {
    Ref<IInterface> object = KeptObject(place);
    if (!object) return false;
    items->Add(object);
  }
  Ref<IInterface> focused = KeptObject(kept.Focused);
  // A null result is a failure just when a focused object had been kept. Otherwise null is the
  // right value and is passed to SetFocused below.
  if (kept.Focused.Object && !focused) return false;
  SetFocused(focused.get());
  SetSelectedItems(items.get(), 0);
  if (Ref<IPath> path = focused ? PathOf(focused.get()) : nullptr) GotoPath(path.get());
  return true;
}

// ---- set operations ---------------------------------------------------------------------------

void TSlideShowDocumentController::SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags Flags) {
  // The view controllers are set before the announcements, so a listener that asks this controller
  // for the selection gets the new one. The announcements go out even when there is no receiver.
  for (const Ref<IInterface>& c : Receivers())
    if (Ref<IItemSelection> s = Query<IItemSelection>(c)) s->SetSelectedItems(Items, Flags);
  FNotificationBroker->Notify("SlideShowSelectionChanging", nullptr, AsIInterface());
  FNotificationBroker->Notify("SlideShowSelectionChanged", nullptr, AsIInterface());
}

void TSlideShowDocumentController::SetFocused(IInterface* Item) {
  // A null item stands for no focus; RestoreSelection and HandleSlideShowModified pass it on
  // purpose.
  for (const Ref<IInterface>& c : Receivers())
    if (Ref<IItemSelection> s = Query<IItemSelection>(c)) s->SetFocused(Item);
  FNotificationBroker->Notify("SlideShowFocusedObjectChanged", nullptr, AsIInterface());
}

void TSlideShowDocumentController::SetExpanded(IInterface* Item, bool Expanded) {
  // Unlike selection and focus, expansion is not announced on this controller's broker.
  for (const Ref<IInterface>& c : Receivers())
    if (Ref<IItemExpansion> e = Query<IItemExpansion>(c)) e->SetExpanded(Item, Expanded);
}

Ref<IInterface> TSlideShowDocumentController::GotoPath(IPath* Path) {
  for (const Ref<IInterface>& c : Receivers())
    if (Ref<IGotoPath> g = Query<IGotoPath>(c)) g->GotoPath(Path);
  // The receivers' own results are dropped, since several views may have jumped; the result is
  // null in every case.
  return nullptr;
}

// ---- notifications from the view controllers --------------------------------------------------

void TSlideShowDocumentController::NotifySelectionChanged(IInterface* Sender) {
  // This check also ends the echo: a follower that is set below and reports its own change is not
  // the active one, so its report stops here. The other Notify methods begin with it for the same
  // reason.
  if (!IsActive(Sender)) return;
  Ref<IItemSelection> active = Active<IItemSelection>();
  // The report carries no items, so they are read from the active view controller, once, and the
  // followers share the same list.
  Ref<IInterfaceList<IInterface>> items = active ? active->GetSelectedItems() : NewInterfaceList<IInterface>();
  for (const Ref<IInterface>& c : Followers())
    if (Ref<IItemSelection> s = Query<IItemSelection>(c)) s->SetSelectedItems(items.get(), 0);
  FNotificationBroker->Notify("SlideShowSelectionChanging", nullptr, AsIInterface());
  FNotificationBroker->Notify("SlideShowSelectionChanged", nullptr, AsIInterface());
}

void TSlideShowDocumentController::NotifyFocusedObjectChanged(IInterface* Sender) {
  if (!IsActive(Sender)) return;
  Ref<IItemSelection> active = Active<IItemSelection>();
  Ref<IInterface> focused = active ? active->GetFocused() : nullptr;
  Ref<IPath> path = focused ? PathOf(focused.get()) : nullptr;
  for (const Ref<IInterface>& c : Followers()) {
    if (Ref<IItemSelection> s = Query<IItemSelection>(c)) s->SetFocused(focused.get());
    // Followers also bring the focused object into view. When the focus was lost they are given
    // null and stay where they are.
    if (focused)
      if (Ref<IGotoPath> g = Query<IGotoPath>(c)) g->GotoPath(path.get());
  }
  FNotificationBroker->Notify("SlideShowFocusedObjectChanged", nullptr, AsIInterface());
}

void TSlideShowDocumentController::NotifyExpandedChanged(IInterface* SlideShowObject, IInterface* Sender) {
  if (!IsActive(Sender)) return;
  Ref<IItemExpansion> active = Active<IItemExpansion>();
  // The caller names just the object; whether it is now open or closed is asked of the active view
  // controller.
  const bool expanded = active && active->GetExpanded(SlideShowObject);
  for (const Ref<IInterface>& c : Followers())
    if (Ref<IItemExpansion> e = Query<IItemExpansion>(c)) e->SetExpanded(SlideShowObject, expanded);
}

void TSlideShowDocumentController::NotifyGoto(IPath* Path, IInterface* Sender) {
  if (!IsActive(Sender)) return;
  for (const Ref<IInterface>& c : Followers())
    if (Ref<IGotoPath> g = Query<IGotoPath>(c)) g->GotoPath(Path);
  FNotificationBroker->Notify("SlideShowGoto", Path, AsIInterface());
}

void TSlideShowDocumentController::NotifyStateChange() {
  // Works on a copy, because a view may join or leave while it reacts. The copy also holds a
  // reference to each controller until the loop is done.
  const std::vector<Ref<IInterface>> controllers = FControllers;
  for (const Ref<IInterface>& c : controllers)
    if (Ref<ISlideShowViewController> vc = Query<ISlideShowViewController>(c)) vc->NotifyStateChange();
}

// ---- view controllers -------------------------------------------------------------------------

void TSlideShowDocumentController::AdviseViewController(IInterface* Controller) {
  if (!Controller) return;
  // Joining twice has no effect; otherwise the callbacks below would be added a second time.
  for (const Ref<IInterface>& c : FControllers)
    if (SameInterfaceObject(c.get(), Controller)) return;
  // The list holds a counted reference, so the view controller stays alive until
  // UnadviseViewController or the end of this object.
  FControllers.push_back(Query<IInterface>(Controller));
  if (Ref<ISlideShowViewController> vc = Query<ISlideShowViewController>(Controller))
    if (Ref<INotificationBroker> b = vc->GetNotificationBroker()) {
      // The activation message leads through OnViewActivating to SetActiveViewController; this is
      // how a view becomes the active one.
      b->GetBroker("ViewActivating")
          ->AddCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnViewActivating), nullptr);
      b->GetBroker("SlideShowViewDoubleClick")
          ->AddCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnViewDoubleClick), nullptr);
    }
  // A view that joins later (a pane opened again) starts with the selection and focus the others
  // show; as the active one it would otherwise hand its empty selection to them.
  BringFollowersInStep(Controller);
}

void TSlideShowDocumentController::UnadviseViewController(IInterface* Controller) {
  if (!Controller) return;
  if (Ref<ISlideShowViewController> vc = Query<ISlideShowViewController>(Controller))
    if (Ref<INotificationBroker> b = vc->GetNotificationBroker()) {
      b->GetBroker("ViewActivating")
          ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnViewActivating));
      b->GetBroker("SlideShowViewDoubleClick")
          ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowDocumentController::OnViewDoubleClick));
    }
  // No successor is chosen. Until another view is activated, queries give their empty answers and
  // reports from views are ignored.
  if (IsActive(Controller)) FActiveViewController = nullptr;
  FControllers.erase(std::remove_if(FControllers.begin(), FControllers.end(),
                                    [&](const Ref<IInterface>& c) { return SameInterfaceObject(c.get(), Controller); }),
                     FControllers.end());
}

void TSlideShowDocumentController::SetActiveViewController(IInterface* Value) {
  // Activating the view that is already active changes nothing and spares the comparison of all
  // followers.
  if (SameInterfaceObject(Value, FActiveViewController.get())) return;
  FActiveViewController = Query<IInterface>(Value);
  // The optional document-state service is not registered by the program: nothing to inform.
  // A view becomes the active one when the focus moves into it, which may come after a click in
  // it changed its selection (a thumbnail selects as the mouse goes down): that change, reported
  // while another view was active, reached no other view. The others take the selection and the
  // focus of the view that is active now, so that every view shows the selection there is.
  if (FActiveViewController) BringFollowersInStep(nullptr);
}

Ref<IInterface> TSlideShowDocumentController::ListingController() const {
  // A view counts as a list when it answers for the tree selection interface, the same test that
  // Followers uses.
  const auto lists = [](const Ref<IInterface>& Controller) {
    Ref<IViewController> vc = Query<IViewController>(Controller);
    Ref<IfraView> view = vc ? vc->GetView() : nullptr;
    Ref<IInterface> tree;
    return view && view->QueryInterface(IID_ISlideShowTreeControlSelection, tree.ReleaseAndGetAddressOf()) == S_OK &&
           tree;
  };
  // Order of preference: the active view controller if its view is a list, then the first list in
  // the order of joining, and last the active one whatever its view is. Null remains when there is
  // neither.
  if (FActiveViewController && lists(FActiveViewController)) return FActiveViewController;
  for (const Ref<IInterface>& c : FControllers)
    if (lists(c)) return c;
  return FActiveViewController;
}

// Copies selection and focus to the other view controllers, touching just those that differ. Only
// limits the work to one controller, as when a view joins. Leader takes the place of the active
// one as the source. Announce set to false leaves the notifications to the caller.
void TSlideShowDocumentController::BringFollowersInStep(IInterface* Only, IInterface* Leader, bool Announce) {
  Ref<IItemSelection> active = Leader ? Query<IItemSelection>(Leader) : Active<IItemSelection>();
  if (!active) return;
  Ref<IInterfaceList<IInterface>> items = active->GetSelectedItems();
  const int32_t count = items ? items->GetCount() : 0;
  Ref<IInterface> focused = active->GetFocused();
  bool selectionChanged = false, focusChanged = false;
  // With a leader, the walk covers every view controller, the active one included, because that
  // one may have to change too. Without one, Followers already leaves the active one out. Either
  // way the loop runs over a copy.
  for (const Ref<IInterface>& c : Leader ? FControllers : Followers()) {
    if (Only && !SameInterfaceObject(c.get(), Only)) continue;
    if (Leader && SameInterfaceObject(c.get(), Leader)) continue;
    Ref<IItemSelection> s = Query<IItemSelection>(c);
    if (!s) continue;
    // Equal counts plus every item of the source being selected means the same set, in whatever
    // order. For a source with A and B and a view with A and C, the counts agree but B is not
    // selected, so the view is set.
    bool same = s->GetSelectedCount() == count;
    for (int32_t i = 0; same && i < count; ++i) same = s->IsSelected(items->Get(i).get());
    if (!same) {
      s->SetSelectedItems(items.get(), 0);
      selectionChanged = true;
    }
    if (!SameInterfaceObject(s->GetFocused().get(), focused.get())) {
      s->SetFocused(focused.get());
      focusChanged = true;
    }
  }
  if (Only || !Announce) return;  // a view that joins: nothing changed for the others
  if (selectionChanged) {
    FNotificationBroker->Notify("SlideShowSelectionChanging", nullptr, AsIInterface());
    FNotificationBroker->Notify("SlideShowSelectionChanged", nullptr, AsIInterface());
  }
  if (focusChanged) FNotificationBroker->Notify("SlideShowFocusedObjectChanged", nullptr, AsIInterface());
}

void TSlideShowDocumentController::OnViewActivating(IChangeNotification* Notification) {
  // Where several activations were gathered into one notification, the last one decides. The
  // message's data is the view controller to make active.
  Ref<IMessage> last = Notification->GetLastMessage();
  if (last) SetActiveViewController(last->GetData().get());
}

void TSlideShowDocumentController::OnViewDoubleClick(IChangeNotification*) {
  FNotificationBroker->Notify("SlideShowViewDoubleClick", nullptr, AsIInterface());
}

// ---- brackets ---------------------------------------------------------------------------------

void TSlideShowDocumentController::BeginUpdate(TChangeNotificationFlag NotificationMode) {
  // The own broker's bracket opens first and closes last in EndUpdate, so it encloses the
  // document's. Notifications this controller makes while the document ends its update still fall
  // inside it.
  FNotificationBroker->BeginUpdate(NotificationMode);
  if (FDocument) FDocument->BeginUpdate(NotificationMode);
}

void TSlideShowDocumentController::EndUpdate() {
  if (FDocument) FDocument->EndUpdate();
  FNotificationBroker->EndUpdate();
}

// ---- the document's channels ------------------------------------------------------------------

void TSlideShowDocumentController::OnDocInstanceChanged(IChangeNotification*) {
  // Must come first: the views take their state from the new document instance here, and the step
  // below compares and copies that state.
  NotifyStateChange();
  // Each view read the records of its own class, and those of a view that was closed while the
  // focus moved are behind the others' (opened again, the show put that view on another picture).
  // The others take the selection and focus of a list of the show's objects (the active one, else
  // the first), where the user picks, as after a click in it; the announcements below tell of them.
  if (Synchronized())
    if (Ref<IInterface> leader = ListingController()) BringFollowersInStep(nullptr, leader.get(), false);
  // Sent whether or not a view changed, which is why the step above is told not to announce. The
  // sender is null here, unlike in the announcements that follow a user's or a caller's change.
  FNotificationBroker->Notify("SlideShowSelectionChanging", nullptr, nullptr);
  FNotificationBroker->Notify("SlideShowSelectionChanged", nullptr, nullptr);
  FNotificationBroker->Notify("SlideShowFocusedObjectChanged", nullptr, nullptr);
}

void TSlideShowDocumentController::ForwardChannel(IChangeNotification* Notification) {
  // The user data is the container that Subscribe attached, holding the name of the channel that
  // fired. Without it there is no channel to pass the message to.
  Ref<IDataContainer<std::string>> name = Query<IDataContainer<std::string>>(Notification->GetUserData());
  Ref<IMessage> first = Notification->GetFirstMessage();
  if (!name) return;
  // The original sender is kept, so listeners here can still tell who caused the change.
  FNotificationBroker->Call(name->GetValue(), nullptr, first ? first->GetSender().get() : nullptr);
}

// Finds what stands at or closest before a path whose object is gone. With 1/2 removed, a next
// sibling that moved up to 1/2 is taken; otherwise 1/1 is tried, then 1/0, then the parent 1, then
// 0. Null when the tree has nothing left on that way.
Ref<IInterface> TSlideShowDocumentController::NearestObject(ITree* Tree, IPath* Path) {
  if (!Tree || !Path || Path->Count() == 0) return nullptr;
  // The steps below alter the path, so they work on a clone and the caller's path stays as it was.
  Ref<IPath> p = Path->ClonePath();
  while (p->Count() > 0) {
    if (Ref<ITreeItem> item = TTreeImplement::FindItem(Tree, p.get())) return Query<IInterface>(item);
    const int32_t last = p->Count() - 1;
    // Each round either lowers the last index or shortens the path, so the loop ends.
    if (p->GetItem(last) < 1)
      p->Delete(last);  // the parent
    else
      p->SetItem(last, p->GetItem(last) - 1);  // the previous sibling
  }
  return nullptr;
}

// Turns the slideshow's pending updates into a new focus and selection. Inserted objects that are
// still there become the selection and the last of them gets the focus. If none is left and the
// focused object was removed, its nearest neighbour takes both. A pure sort keeps the selection
// and just jumps to the focus. Without a slideshow the channel is simply passed on.
void TSlideShowDocumentController::HandleSlideShowModified(IChangeNotification* Notification) {
  Ref<IMessage> first = Notification->GetFirstMessage();
  Ref<IInterface> sender = first ? first->GetSender() : nullptr;
  TSlideShow* show = SlideShowOfDocument(FDocument.get());
  // The object list in order, each once: slots of removed objects are emptied, and an index
  // finds an object's slot (-1 once removed), so the walk stays linear however many objects
  // changed.
  std::vector<Ref<IInterface>> list;
  // The member index is reused from call to call. Setting the views below can lead to another
  // modification and so back into this method; such an inner call finds the member taken and uses
  // this local index instead.
  TIdentityIndex ownSlots;
  const bool reuse = !FInsertedSlotsInUse;
  TIdentityIndex& slotOfItem = reuse ? FInsertedSlots : ownSlots;
  // Gives the member index back on every way out, exceptions included, but just in the call that
  // took it. An inner call must not clear the flag while the outer one is still running.
  struct TInUse {
    bool& Flag;
    bool Set;
    ~TInUse() {
      if (Set) Flag = false;
    }
  } inUse{FInsertedSlotsInUse, reuse};
  FInsertedSlotsInUse = true;
  Ref<IPath> remembered;
  bool selection = false, jump = false;
  if (show) {
    const TUpdateList& updates = show->Updates();
    list.reserve(static_cast<std::size_t>(updates.Count()));
    // The reused index still holds the objects of the call before. An update adds at most one
    // slot, so the number of updates is enough room.
    slotOfItem.Clear(static_cast<std::size_t>(updates.Count()));
    Ref<IItemSelection> active = Active<IItemSelection>();
    // Read before any view is set, because the removals below are compared with the focus as it
    // was before this change.
    Ref<IInterface> focused = active ? active->GetFocused() : nullptr;
    for (int32_t i = 0; i < updates.Count(); ++i) {
      const TUpdateItem& item = updates.Item(i);
      Ref<IInterface> object = Query<IInterface>(item.SlideShowObject);
      switch (item.UpdateType) {
        case utInserted:
          if (object) {
            const auto next = static_cast<int32_t>(list.size());
            // Inserting fails when the object is already known. If its slot is 0 or more it is in
            // the list and the repeat is ignored; at -1 it had been removed and gets a new slot at
            // the end. Insert A, insert B, delete A, insert A gives an empty slot, B, A, so B and
            // A are selected and A has the focus.
            if (slotOfItem.Insert(object.get(), next)) {
              list.push_back(object);
            } else if (int32_t* slot = slotOfItem.Find(object.get()); *slot < 0) {
              *slot = next;  // inserted again after its removal
              list.push_back(object);
            }
          }
          selection = jump = true;
          break;
        case utDeleted:
          // The first removal of the focused object counts. Its place comes from the update item,
          // which recorded it, and is cloned for NearestObject.
          if (active && !remembered && item.Path && focused && SameInterfaceObject(focused.get(), object.get()))
            remembered = item.Path->ClonePath();
          if (int32_t* slot = slotOfItem.Find(object.get()); slot && *slot >= 0) {
            // Erasing the entry would shift the later ones and make their slot numbers wrong, so
            // it is emptied and closed up after the loop.
            list[static_cast<std::size_t>(*slot)] = nullptr;
            *slot = -1;
          }
          selection = jump = true;
          break;
        case utSorted:
          jump = true;
          break;
        default:
          break;
      }
    }
  }
  // Closes the gaps in one pass and keeps the order. The slot numbers no longer fit the list from
  // here on, and the index is not asked again.
  list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  if (selection) {
    Ref<IInterface> focus;
    if (!list.empty())
      focus = list.back();
    else if (remembered && show)
      focus = NearestObject(static_cast<ITree*>(show), remembered.get());
    SetFocused(focus.get());
    // The neighbour found for a removed object is selected as well as focused, so that the next
    // command has an object to work on.
    if (list.empty() && focus) list.push_back(focus);
    Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
    for (const Ref<IInterface>& o : list) items->Add(o);
    SetSelectedItems(items.get(), 0);
  }
  // Passed on after the new focus and selection are set, so listeners that refresh themselves now
  // find the objects that are to be shown.
  FNotificationBroker->Call("SlideShowModified", nullptr, sender.get());
  // The jump comes last and asks the focused object for its path afresh, since insertions,
  // removals and sorting change the places of objects.
  if (jump)
    if (Ref<IInterface> focused = GetFocused())
      if (Ref<IPath> path = PathOf(focused.get())) GotoPath(path.get());
}

}  // namespace qb
