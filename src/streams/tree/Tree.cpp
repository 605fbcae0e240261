/*
 * Builds trees out of reference-counted nodes and node lists and reports what happens in them. A
 * tree holds a top-level list, a list holds nodes, and a node gets a children list on demand, with
 * the handlers and owning mode of the list the node is in. An event raised in a list runs a
 * handler that reaches the tree through a shared link, and the tree passes it on to the matching
 * change notifier. An owner that is done with a list has its events and owner link cut before the
 * nodes are let go.
 */
#include "streams/tree/Tree.h"

#include <utility>
#include <vector>

#include "core/ScopeGuard.h"

namespace qb {

namespace {

TObject* ObjectOf(ITreeItem* Item) { return Item ? Item->Self() : nullptr; }

}  // namespace

namespace detail {

namespace {

// Disposal of a children list frees its nodes, whose children lists are disposed in turn. Done
// by recursion, a deep tree would exhaust the stack; instead the outermost disposal on a thread
// drains a queue, and lists met on the way are only detached and queued.
struct TDisposalQueue {
  bool Draining = false;
  std::vector<TCustomTreeItemList*> Pending;  // each carries its owner's hold
};

thread_local TDisposalQueue DisposalQueue;

// Has to run before the nodes are released: with the handlers gone, clearing the list raises no
// events, and the list no longer leads back to an owner that may be in its destructor.
void Detach(TCustomTreeItemList* List) noexcept {
  try {
    List->ClearAllEvents();
    List->SetOwnerLink(nullptr);
  } catch (...) {
    // Teardown: the list is released below whatever its events and owner link say.
  }
}

void Release(TCustomTreeItemList* List) noexcept {
  try {
    List->Clear();
  } catch (...) {
    // A node that failed to let go stays referenced by the list; the list still goes below.
  }
  // Drops the owner's hold: the list goes now, or with the last reference still out.
  Ref<IInterface> last = List->ActAsInterface();
}

}  // namespace

void DisposeTreeItemList(TCustomTreeItemList*& List) noexcept {
  TCustomTreeItemList* list = std::exchange(List, nullptr);
  if (!list) return;
  Detach(list);
  TDisposalQueue& queue = DisposalQueue;
  // For a chain A, B, C, clearing the list that holds A lets go of A, whose children list arrives
  // here and is queued; the loop below then clears that list, which queues B's. The call depth
  // does not grow with the level.
  if (queue.Draining) {
    try {
      queue.Pending.push_back(list);
      return;
    } catch (...) {
      // No memory to queue it: released at once (recursing one level deeper).
    }
    Release(list);
    return;
  }
  queue.Draining = true;
  Release(list);
  while (!queue.Pending.empty()) {
    // Copied out and popped before the release, because Release can queue further lists and so
    // reallocate the vector.
    TCustomTreeItemList* next = queue.Pending.back();
    queue.Pending.pop_back();
    Release(next);
  }
  queue.Draining = false;
  // A plain clear would keep the capacity; the swap gives the memory back, so one large disposal
  // does not leave it with the thread.
  std::vector<TCustomTreeItemList*>().swap(queue.Pending);
}

}  // namespace detail

// ---- TCustomTreeItem ----

TCustomTreeItem::~TCustomTreeItem() { detail::DisposeTreeItemList(FItems); }

void TCustomTreeItem::SetOwner(IInterface* Value) { FOwner = Ref<IInterface>(Value); }

void TCustomTreeItem::Change() {
  Ref<ITreeItemList> list = Query<ITreeItemList>(FOwner);
  if (Ref<ITreeItemListNotify> notify = Query<ITreeItemListNotify>(list)) notify->DoNotify(this);
}

Ref<ITreeItemList> TCustomTreeItem::CreateItems() {
  if (!FItems) {
    // Handlers and owning mode are copied once, here. Switching the owner list's mode later leaves
    // an existing children list as it is, and a list made while the node has no owner gets no
    // handlers and owns its nodes.
    auto* ownerList = dynamic_cast<TCustomTreeItemList*>(GetSelfObject(FOwner.get()));
    const bool owns = ownerList ? ownerList->GetOwnsItems() : true;
    auto* list = New<TCustomTreeItemList>(owns);
    auto drop = OnFailure([&] { detail::DisposeTreeItemList(list); });  // copying a handler may fail
    if (ownerList) {
      // Events of every level reach the same handlers.
      list->OnChange() = ownerList->OnChange();
      list->OnAdded() = ownerList->OnAdded();
      list->OnDeleted() = ownerList->OnDeleted();
      list->OnModified() = ownerList->OnModified();
      list->OnInitObject() = ownerList->OnInitObject();
    }
    list->SetOwnerLink(AsIInterface());
    // Set only when the list is complete: if a step above throws, the guard disposes of the list
    // and the node still has none.
    FItems = list;
  }
  return Ref<ITreeItemList>(static_cast<ITreeItemList*>(FItems));
}

void TCustomTreeItem::FreeItems() { detail::DisposeTreeItemList(FItems); }

Ref<ITreeItemList> TCustomTreeItem::GetItems() {
  return FItems ? Ref<ITreeItemList>(static_cast<ITreeItemList*>(FItems)) : nullptr;
}

bool TCustomTreeItem::HasChildren() { return FItems && FItems->Count() > 0; }

// ---- TCustomTreeItemList ----

TCustomTreeItemList::TCustomTreeItemList(bool AOwnsItems) : Implements(AOwnsItems) {}

Ref<IInterface> TCustomTreeItemList::GetOwner() {
  return FOwner ? FOwner : Ref<IInterface>(FOwnerLink);
}

void TCustomTreeItemList::SetOwner(IInterface* Value) {
  FOwnerLink = nullptr;
  FOwner = Ref<IInterface>(Value);
}

void TCustomTreeItemList::SetOwnerLink(IInterface* Value) noexcept {
  FOwner = nullptr;
  FOwnerLink = Value;
}

Ref<ITreeItem> TCustomTreeItemList::GetItem(int32_t Index) {
  TObject* obj = TObjectList<TObject>::GetItem(Index);
  return obj ? Query<ITreeItem>(obj->ObjectIdentity()) : nullptr;
}

void TCustomTreeItemList::SetItem(int32_t Index, ITreeItem* Item) {
  TObjectListEvent<TObject>::SetItem(Index, ObjectOf(Item));
}

int32_t TCustomTreeItemList::Add(ITreeItem* Item) { return TObjectListEvent<TObject>::Add(ObjectOf(Item)); }

void TCustomTreeItemList::Insert(int32_t Index, ITreeItem* Item) {
  TObjectListEvent<TObject>::Insert(Index, ObjectOf(Item));
}

int32_t TCustomTreeItemList::IndexOf(ITreeItem* Item) {
  return Item ? TObjectList<TObject>::IndexOf(Item->Self()) : -1;
}

void TCustomTreeItemList::Delete(int32_t Index) { TObjectListEvent<TObject>::Delete(Index); }

int32_t TCustomTreeItemList::Remove(ITreeItem* Item) {
  return Item ? TObjectListEvent<TObject>::Remove(Item->Self()) : -1;
}

void TCustomTreeItemList::Clear() { TObjectListEvent<TObject>::Clear(); }

void TCustomTreeItemList::DoNotify(ITreeItem* Item) {
  // A node taken out with owning off can still name this list as its owner; its index is then -1
  // and no event is raised.
  const int32_t index = IndexOf(Item);
  if (index >= 0) DoModified(index);
}

void TCustomTreeItemList::Notify(TObject* Ptr, TCollectionNotification Action) {
  if (Ptr && Action == TCollectionNotification::cnAdded) {
    // This is the reference that ReleaseItem gives back, so the two must stay paired.
    if (IInterface* identity = Ptr->ObjectIdentity()) identity->_AddRef();
    return;
  }
  TOwnerList<TObject>::Notify(Ptr, Action);
}

void TCustomTreeItemList::ReleaseItem(TObject*& Obj) {
  TObject* obj = std::exchange(Obj, nullptr);  // never freed here: the reference below decides
  IInterface* identity = obj ? obj->ObjectIdentity() : nullptr;
  if (!identity) return;
  // Runs when the function is left, also by an exception, so the node stays alive during the calls
  // below and the reference is given back either way.
  auto release = Finally([&] { identity->_Release(); });
  if (this->OwnsObjects()) {
    // List and node count each other, so the node's owner reference has to go or the pair would
    // keep itself alive. With owning off neither step runs: the node leaves with its children and
    // its old owner still set, which moving a node relies on.
    if (Ref<IHasOwner> h = Query<IHasOwner>(identity)) h->SetOwner(nullptr);
    if (Ref<ITreeItem> node = Query<ITreeItem>(identity)) node->FreeItems();
  }
}

// ---- TCustomTree ----

TCustomTree::TCustomTree()
    : FOnModified(NewThreadSafeChangeNotifier()),
      FOnInitItem(NewThreadSafeChangeNotifier()),
      FOnDeleted(NewThreadSafeChangeNotifier()),
      FOnChange(NewThreadSafeChangeNotifier()),
      FOnAdded(NewThreadSafeChangeNotifier()),
      FLink(std::make_shared<TCustomTree*>(this)) {
  FItems = New<TCustomTreeItemList>(true);
  FItems->SetOwnerLink(AsIInterface());
  std::shared_ptr<TCustomTree*> link = FLink;
  FItems->OnChange() = [link](TObject* Sender) {
    if (*link) (*link)->DoChange(Sender);
  };
  FItems->OnAdded() = [link](TObject* Sender, int32_t Index) {
    if (*link) (*link)->DoAdded(Sender, Index);
  };
  FItems->OnDeleted() = [link](TObject* Sender, int32_t Index) {
    if (*link) (*link)->DoDeleted(Sender, Index);
  };
  FItems->OnModified() = [link](TObject* Sender, int32_t Index) {
    if (*link) (*link)->DoModified(Sender, Index);
  };
  FItems->OnInitObject() = [link](TObject* Sender, int32_t Index) {
    if (*link) (*link)->DoInitItem(Sender, Index);
  };
}

TCustomTree::~TCustomTree() {
  *FLink = nullptr;
  // The link is already null here, so nodes released by the disposal cannot call into a
  // half-destroyed tree.
  detail::DisposeTreeItemList(FItems);
}

void TCustomTree::NotifyItem(IChangeNotifier* Notifier, TObject* Sender, int32_t Index, bool WithItem) {
  if (!Notifier) return;
  TTreeChangeNotifierInfo info;
  info.Tree = Ref<ITree>(static_cast<ITree*>(this));
  info.ItemList = Sender ? Query<ITreeItemList>(Sender->ObjectIdentity()) : nullptr;
  if (WithItem && info.ItemList && Index >= 0 && Index < info.ItemList->Count())
    info.Item = info.ItemList->GetItem(Index);
  info.ItemIndex = Index;
  Notifier->Notify(static_cast<void*>(&info), AsIInterface());
}

void TCustomTree::DoChange(TObject* Sender) {
  if (FUpdateCount != 0) return;
  NotifyItem(FOnChange.get(), Sender, -1, false);
}

void TCustomTree::DoAdded(TObject* Sender, int32_t Index) { NotifyItem(FOnAdded.get(), Sender, Index, true); }

void TCustomTree::DoDeleted(TObject* Sender, int32_t Index) { NotifyItem(FOnDeleted.get(), Sender, Index, false); }

void TCustomTree::DoModified(TObject* Sender, int32_t Index) {
  NotifyItem(FOnModified.get(), Sender, Index, true);
}

void TCustomTree::DoInitItem(TObject* Sender, int32_t Index) {
  NotifyItem(FOnInitItem.get(), Sender, Index, true);
}

void TCustomTree::Clear() {
  if (FItems) FItems->Clear();
}

Ref<ITreeItemList> TCustomTree::GetItems() {
  return FItems ? Ref<ITreeItemList>(static_cast<ITreeItemList*>(FItems)) : nullptr;
}

Ref<ITreeItemList> TCustomTree::CreateTreeItemList() {
  // Stands apart from the tree: no handlers, no owner and owning off, so taking a node out of it
  // leaves the node's owner and children alone.
  auto* list = New<TCustomTreeItemList>(false);
  return Query<ITreeItemList>(list->ActAsInterface());
}

void TCustomTree::BeginUpdate() { ++FUpdateCount; }

void TCustomTree::EndUpdate() {
  if (FUpdateCount <= 0) return;
  // The count is lowered first because DoChange drops the event unless it is 0. After two
  // BeginUpdate calls, the first EndUpdate goes from 2 to 1 silently and the second raises the
  // change, even if nothing was altered in between.
  if (--FUpdateCount == 0 && FItems && FOnChange) DoChange(FItems);
}

Owned<TITreeEnumerator> TCustomTree::GetEnumerator() {
  return Owned<TITreeEnumerator>(New<TITreeEnumerator>(static_cast<ITree*>(this)));
}

bool TCustomTree::GetOwnsItems() const noexcept { return FItems && FItems->OwnsObjects(); }

void TCustomTree::SetOwnsItems(bool Value) noexcept {
  // Affects the top-level list alone; children lists that exist already keep the mode they were
  // made with.
  if (FItems) FItems->SetOwnsObjects(Value);
}

TInterfacedTree::TInterfacedTree() { SetActAsInterface(true); }

}  // namespace qb
