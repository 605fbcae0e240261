/*
 * Navigates, edits, addresses and prints trees through the tree interfaces. Going up alternates
 * between a node's owner, which is a list, and that list's owner, which is a node or, at the top,
 * a tree. GetNextItem turns these steps into a pre-order walk that counting, searching, printing
 * and the enumerator are built on. The walk keeps no state besides the current node and looks up
 * its index again when it needs a sibling. Moving a node is done with owning switched off, so that
 * it keeps its subtree on leaving a list.
 */
#include "streams/tree/TreeImplement.h"

#include <charconv>
#include <vector>

#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"

namespace qb {

namespace {

bool Same(IInterface* A, IInterface* B) noexcept { return SameInterfaceObject(A, B); }

// Switches owning off for the lifetime of the guard, so that removals keep subtrees.
class TOwningOff {
 public:
  explicit TOwningOff(ITreeItemList* List) : FList(List), FOwns(List->GetOwnsItems()) {
    // FOwns was read before this, so the destructor puts back the mode the list had. The list must
    // outlive the guard.
    FList->SetOwnsItems(false);
  }
  ~TOwningOff() { FList->SetOwnsItems(FOwns); }
  TOwningOff(const TOwningOff&) = delete;
  TOwningOff& operator=(const TOwningOff&) = delete;

 private:
  ITreeItemList* FList;
  bool FOwns;
};

// A non-negative decimal index; false for anything else.
bool ParseIndex(const std::string& Text, int32_t& Value) {
  const char* b = Text.data();
  const char* e = b + Text.size();
  if (b != e && *b == '+') ++b;
  // The whole text must be used up: "12" gives 12, while "12x", an empty text, a lone plus sign
  // and a number beyond int32_t are refused.
  const auto r = std::from_chars(b, e, Value);
  return r.ec == std::errc() && r.ptr == e && b != e;
}

}  // namespace

// ---- owners and parents ----

Ref<ITreeItemList> TTreeImplement::OwnerTreeItemList(ITreeItem* Item) {
  if (!Item) return nullptr;
  // Goes by the owner link alone. A node taken out with owning off may still name its former list,
  // so callers that need a position check IndexOf for -1.
  return Query<ITreeItemList>(Item->GetOwner());
}

Ref<ITreeItem> TTreeImplement::ParentItem(ITreeItem* Item) {
  Ref<ITreeItemList> list = OwnerTreeItemList(Item);
  // Two steps up. For a top-level node the list's owner is a tree, which is no ITreeItem, so the
  // result is null.
  return list ? Query<ITreeItem>(list->GetOwner()) : nullptr;
}

bool TTreeImplement::ParentItem(ITreeItem* Item, Ref<ITreeItem>& Parent) {
  Parent = ParentItem(Item);
  return static_cast<bool>(Parent);
}

Ref<ITreeItem> TTreeImplement::ParentItem(ITreeItemList* ItemList) {
  return ItemList ? Query<ITreeItem>(ItemList->GetOwner()) : nullptr;
}

Ref<ITreeItemList> TTreeImplement::ParentItemList(ITreeItemList* ItemList) {
  return OwnerTreeItemList(ParentItem(ItemList).get());
}

Ref<ITree> TTreeImplement::OwnerTree(ITreeItem* Item) {
  if (!Item) return nullptr;
  Ref<ITreeItem> top(Item);
  for (Ref<ITreeItem> p = ParentItem(top.get()); p; p = ParentItem(top.get())) top = p;
  Ref<ITreeItemList> list = OwnerTreeItemList(top.get());
  return list ? Query<ITree>(list->GetOwner()) : nullptr;
}

Ref<ITree> TTreeImplement::OwnerTree(ITreeItemList* ItemList) {
  if (!ItemList) return nullptr;
  if (Ref<ITreeItem> parent = ParentItem(ItemList)) return OwnerTree(parent.get());
  return Query<ITree>(ItemList->GetOwner());
}

int32_t TTreeImplement::ItemIndex(ITreeItem* Item) {
  Ref<ITreeItemList> list = OwnerTreeItemList(Item);
  return list ? list->IndexOf(Item) : -1;
}

int32_t TTreeImplement::Level(ITreeItem* Item) {
  int32_t level = 0;
  for (Ref<ITreeItem> p = ParentItem(Item); p; p = ParentItem(p.get())) ++level;
  return level;
}

bool TTreeImplement::IsChildOf(ITreeItem* Item, ITreeItem* Parent, bool AllLevels) {
  if (!Item) return false;
  if (!Parent) return true;
  for (Ref<ITreeItem> p = ParentItem(Item); p; p = ParentItem(p.get())) {
    if (Same(p.get(), Parent)) return true;
    if (!AllLevels) return false;
  }
  return false;
}

bool TTreeImplement::IsChildOf(ITreeItem* Item, ITreeItemList* ParentList, bool AllLevels) {
  if (!Item || !ParentList) return false;
  Ref<ITreeItem> node(Item);
  while (node) {
    Ref<ITreeItemList> list = OwnerTreeItemList(node.get());
    if (!list) return false;
    if (Same(list.get(), ParentList)) return true;
    if (!AllLevels) return false;
    node = Query<ITreeItem>(list->GetOwner());
  }
  return false;
}

// ---- pre-order ----

Ref<ITreeItem> TTreeImplement::First(ITree* Tree) {
  if (!Tree) return nullptr;
  Ref<ITreeItemList> top = Tree->GetItems();
  return top && top->Count() > 0 ? top->GetItem(0) : nullptr;
}

Ref<ITreeItem> TTreeImplement::Last(ITree* Tree) {
  if (!Tree) return nullptr;
  Ref<ITreeItemList> top = Tree->GetItems();
  if (!top || top->Count() == 0) return nullptr;
  Ref<ITreeItem> node = top->GetItem(top->Count() - 1);
  if (Ref<ITreeItem> deeper = Last(node.get())) return deeper;
  return node;
}

Ref<ITreeItem> TTreeImplement::Last(ITreeItem* Item) {
  Ref<ITreeItem> result;
  for (Ref<ITreeItem> node(Item); node && node->HasChildren();) {
    Ref<ITreeItemList> children = node->GetItems();
    node = children->GetItem(children->Count() - 1);
    result = node;
  }
  return result;
}

Ref<ITreeItem> TTreeImplement::GetFirstChild(ITreeItem* Item) {
  return Item && Item->HasChildren() ? Item->GetItems()->GetItem(0) : nullptr;
}

Ref<ITreeItem> TTreeImplement::GetLastChild(ITreeItem* Item) {
  if (!Item || !Item->HasChildren()) return nullptr;
  Ref<ITreeItemList> children = Item->GetItems();
  return children->GetItem(children->Count() - 1);
}

// Next node in pre-order. With A(B, C) followed by D the order is A, B, C, D: from C, the last in
// its list, the loop climbs to A and takes A's next sibling D. Tree only supplies the start and
// the test for an empty tree, so it may be null when Item is given. With AllowChildren off the
// subtree of Item is skipped.
Ref<ITreeItem> TTreeImplement::GetNextItem(ITree* Tree, ITreeItem* Item, bool AllowChildren) {
  if (Tree) {
    Ref<ITreeItemList> top = Tree->GetItems();
    if (!top || top->Count() == 0) return nullptr;
  }
  if (!Item) return First(Tree);
  Ref<ITreeItem> node(Item);
  bool children = AllowChildren;
  for (;;) {
    if (children && node->HasChildren()) return node->GetItems()->GetItem(0);
    Ref<ITreeItemList> list = OwnerTreeItemList(node.get());
    if (!list) return nullptr;
    const int32_t index = list->IndexOf(node.get());
    if (index < 0) return nullptr;  // the owner link is stale: the list no longer holds the node
    if (index < list->Count() - 1) return list->GetItem(index + 1);
    node = Query<ITreeItem>(list->GetOwner());
    if (!node) return nullptr;  // the top level has been left
    // The children of this node have just been walked; going into them again would repeat them
    // without end.
    children = false;
  }
}

Ref<ITreeItem> TTreeImplement::GetPrevItem(ITree* /*Tree*/, ITreeItem* Item) {
  // The reverse of GetNextItem: in A(B, C), D the node before D is C, the deepest last node below
  // A, and the node before B is its parent A.
  if (Ref<ITreeItem> prev = GetPrevItemSameLevel(Item)) {
    if (Ref<ITreeItem> deepest = Last(prev.get())) return deepest;
    return prev;
  }
  return ParentItem(Item);
}

Ref<ITreeItem> TTreeImplement::GetNextItemSameLevel(ITreeItem* Item) {
  Ref<ITreeItemList> list = OwnerTreeItemList(Item);
  if (!list) return nullptr;
  const int32_t index = list->IndexOf(Item);
  return index >= 0 && index < list->Count() - 1 ? list->GetItem(index + 1) : nullptr;
}

Ref<ITreeItem> TTreeImplement::GetPrevItemSameLevel(ITreeItem* Item) {
  Ref<ITreeItemList> list = OwnerTreeItemList(Item);
  if (!list) return nullptr;
  const int32_t index = list->IndexOf(Item);
  return index > 0 ? list->GetItem(index - 1) : nullptr;
}

Ref<ITreeItem> TTreeImplement::GetNextItemSameOrDeeperLevel(ITreeItem* Item) {
  if (Ref<ITreeItem> child = GetFirstChild(Item)) return child;
  return GetNextItemSameLevel(Item);
}

Ref<ITreeItem> TTreeImplement::GetNextItemWithinParent(ITreeItem* Parent, ITreeItem* Item) {
  // Pre-order keeps a subtree in one run, so the first node outside Parent means that nothing
  // below Parent is left. A null Parent sets no limit, as IsChildOf then accepts any node.
  Ref<ITreeItem> next = GetNextItem(nullptr, Item, true);
  return next && IsChildOf(next.get(), Parent, true) ? next : nullptr;
}

bool TTreeImplement::IsLastChild(ITreeItem* Item, ITreeItem* Parent, bool WithChildren) {
  Ref<ITreeItem> next = GetNextItem(nullptr, Item, WithChildren);
  if (next) return !IsChildOf(next.get(), Parent, true);
  return IsChildOf(Item, Parent, true);
}

// ---- counting ----

int32_t TTreeImplement::TotalCount(ITree* Tree) {
  int32_t n = 0;
  for (Ref<ITreeItem> node = First(Tree); node; node = GetNextItem(Tree, node.get(), true)) ++n;
  return n;
}

int32_t TTreeImplement::TotalChildCount(ITreeItem* Item) {
  int32_t n = 0;
  for (Ref<ITreeItem> node = GetNextItem(nullptr, Item, true); node && IsChildOf(node.get(), Item, true);
       node = GetNextItem(nullptr, node.get(), true))
    ++n;
  return n;
}

int32_t TTreeImplement::FlatIndex(ITreeItem* Item) {
  // The recursive rule (previous sibling's index plus its subtree plus one, else the parent's
  // index plus one) unrolled into a loop, so long lists do not nest calls.
  int32_t index = 0;
  Ref<ITreeItem> node(Item);
  while (node) {
    if (Ref<ITreeItem> prev = GetPrevItemSameLevel(node.get())) {
      // The result is the zero-based place in pre-order. In A(B, C), D the node D adds 2 + 1 for A
      // and ends with 3; C adds 1 for B and 1 for the step up to A, giving 2.
      index += TotalChildCount(prev.get()) + 1;
      node = prev;
    } else if (Ref<ITreeItem> parent = ParentItem(node.get())) {
      index += 1;
      node = parent;
    } else {
      break;
    }
  }
  return index;
}

bool TTreeImplement::HasItems(ITree* Tree) {
  if (!Tree) return false;
  Ref<ITreeItemList> top = Tree->GetItems();
  return top && top->Count() > 0;
}

// ---- editing ----

void TTreeImplement::Clear(ITree* Tree) {
  if (!Tree) return;
  if (Ref<ITreeItemList> top = Tree->GetItems()) top->Clear();
}

void TTreeImplement::DeleteItem(Ref<ITreeItem>& Item) {
  Ref<ITreeItem> node = std::move(Item);
  Item = nullptr;
  Ref<ITreeItemList> list = OwnerTreeItemList(node.get());
  if (!list) return;
  const int32_t index = list->IndexOf(node.get());
  node = nullptr;  // the list's reference decides whether the node lives on
  if (index >= 0) list->Delete(index);
}

void TTreeImplement::Insert(ITreeItem* Item, ITreeItem* InsertBefore) {
  Ref<ITreeItemList> list = OwnerTreeItemList(InsertBefore);
  if (!list) return;
  const int32_t index = list->IndexOf(InsertBefore);
  if (index >= 0) list->Insert(index, Item);
}

// With owning off the list drops only its reference and leaves the node's owner and children
// untouched. The caller must hold a reference of its own, or the node may go with the entry. The
// old owner stays set until SetOwner replaces it.
void TTreeImplement::DetachKeepingChildren(ITreeItemList* List, int32_t Index) {
  TOwningOff off(List);
  List->Delete(Index);
}

void TTreeImplement::Insert(ITreeItemList* SourceList, ITreeItemList* DestList, int32_t InsertIndex, bool Clone) {
  if (!SourceList || !DestList) return;
  // Collected beforehand because the moves below can change the lists while they are read, and
  // because these references keep a node alive between its old list and DestList.
  std::vector<Ref<ITreeItem>> nodes;
  const int32_t n = SourceList->Count();
  nodes.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) nodes.push_back(SourceList->GetItem(i));

  for (const Ref<ITreeItem>& node : nodes) {
    if (!node) continue;
    Ref<ITreeItem> insert;
    // With Clone set, a node that is not ICloneable still takes the other branch and is moved.
    if (Ref<ICloneable> cloneable = Clone ? Query<ICloneable>(node) : nullptr) {
      insert = Query<ITreeItem>(cloneable->Clone());
      if (!insert) continue;
    } else {
      insert = node;
      Ref<ITreeItemList> owner = OwnerTreeItemList(node.get());
      if (owner && !Same(owner.get(), SourceList)) {
        const int32_t index = owner->IndexOf(node.get());
        if (index >= 0) {
          // Removing a node in front of the insertion point shifts that point. With a, b, c, d,
          // InsertIndex 3 and b moved, the list becomes a, c, d and index 2 still lies before d.
          if (Same(owner.get(), DestList) && InsertIndex != -1 && index < InsertIndex) --InsertIndex;
          DetachKeepingChildren(owner.get(), index);
        }
      }
    }
    if (InsertIndex == -1) {
      DestList->Add(insert.get());
    } else {
      DestList->Insert(InsertIndex, insert.get());
      ++InsertIndex;
    }
  }
}

void TTreeImplement::InsertSorted(ITreeItem* Src, ITreeItemList* DestList, const TTreeNodeCompare& CompareTreeItem) {
  if (!DestList) return;
  const int32_t n = DestList->Count();
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> node = DestList->GetItem(i);
    // Stops at the first node that is not smaller, so Src goes before its equals: 3 put into 1, 3,
    // 5 lands at index 1. DestList must already be in this order.
    if (CompareTreeItem(node.get(), Src) >= 0) {
      DestList->Insert(i, Src);
      return;
    }
  }
  DestList->Add(Src);
}

// Undoes a parent insertion that failed midway (an allocation): Moving, the node last taken from
// List (found in neither list it is lost), and the nodes already below Item go back to List at
// Index in their order, and Item leaves List without a children list. It only shrinks lists or
// refills room they already had, so it allocates nothing.
void TTreeImplement::UndoInsertAsParent(ITreeItemList* List, int32_t Index, ITreeItem* Item, ITreeItem* Moving) {
  Ref<ITreeItemList> children = Item->GetItems();
  if (Moving && List->IndexOf(Moving) < 0 && (!children || children->IndexOf(Moving) < 0)) List->Insert(Index, Moving);
  // Backwards and each at the same Index, which restores the order. If the list was x, y, m, with
  // x and y moved and m in between, m has gone back first, then y goes before it, then x.
  for (int32_t i = children ? children->Count() : 0; i-- > 0;) {
    Ref<ITreeItem> node = children->GetItem(i);
    DetachKeepingChildren(children.get(), i);
    List->Insert(Index, node.get());
  }
  if (const int32_t at = List->IndexOf(Item); at >= 0) DetachKeepingChildren(List, at);
  // Detaching with owning off left the owner set, so it is cleared here. The children list goes
  // last, once it has been emptied.
  Item->SetOwner(nullptr);
  Item->FreeItems();
}

// A failure on the way leaves the tree as it was (UndoInsertAsParent).
void TTreeImplement::InsertAsParent(ITree* Tree, ITreeItem* Item, ITreeItem* ChildItem) {
  if (!Item) return;
  Ref<ITreeItem> keep(Item);
  if (ChildItem) {
    Ref<ITreeItem> child(ChildItem);
    Ref<ITreeItemList> list = OwnerTreeItemList(ChildItem);
    if (!list) return;
    const int32_t index = list->IndexOf(ChildItem);
    if (index < 0) return;
    auto undo = OnFailure([&] { UndoInsertAsParent(list.get(), index, Item, ChildItem); });
    // Item goes in first and pushes ChildItem to index + 1: with a, b and b as ChildItem, the list
    // becomes a, Item, b and then a, Item. Being in the list already, Item can take over its
    // handlers in CreateItems.
    list->Insert(index, Item);
    DetachKeepingChildren(list.get(), index + 1);
    Item->CreateItems()->Add(ChildItem);
    return;
  }
  if (!Tree) return;
  Ref<ITreeItemList> top = Tree->GetItems();
  if (!top) return;
  Ref<ITreeItem> moving;  // the node between the two lists
  auto undo = OnFailure([&] { UndoInsertAsParent(top.get(), 0, Item, moving.get()); });
  // Item at the end marks where to stop: a, b, Item loses a and then b from the front until Item
  // comes first, and the children are a, b in the old order.
  top->Add(Item);
  Ref<ITreeItemList> children = Item->CreateItems();
  while (top->Count() > 0) {
    moving = top->GetItem(0);
    if (Same(moving.get(), Item)) break;
    DetachKeepingChildren(top.get(), 0);
    children->Add(moving.get());
  }
}

void TTreeImplement::RemoveParent(ITreeItem* Parent) {
  Ref<ITreeItem> parent(Parent);
  Ref<ITreeItemList> list = OwnerTreeItemList(Parent);
  if (!list || list->IndexOf(Parent) < 0) return;
  while (parent->HasChildren()) {
    Ref<ITreeItemList> children = parent->GetItems();
    Ref<ITreeItem> child = children->GetItem(0);
    DetachKeepingChildren(children.get(), 0);
    // Each child goes directly before Parent, which keeps their order: P(x, y), q becomes x, P(y),
    // q, then x, y, P, q, and without P it is x, y, q.
    Insert(child.get(), Parent);
  }
  // The insertions have moved Parent, so its index is read again.
  const int32_t index = list->IndexOf(Parent);
  parent = nullptr;
  if (index >= 0) list->Delete(index);
}

// ---- addressing ----

std::string TTreeImplement::Path(ITreeItem* Item, bool ZeroBased) {
  std::string path;
  for (Ref<ITreeItem> node(Item); node;) {
    Ref<ITreeItemList> list = OwnerTreeItemList(node.get());
    if (!list) break;
    const int32_t index = list->IndexOf(node.get());
    if (index < 0) break;
    // Parts are put in front while climbing: C in A(B, C) gives 1.2, or 0.1 when zero-based.
    // GetItem reads indexes from 0, so it is the zero-based form that leads back to the same node.
    std::string part = std::to_string(index + (ZeroBased ? 0 : 1));
    path = path.empty() ? part : part + "." + path;
    node = Query<ITreeItem>(list->GetOwner());
  }
  return path;
}

std::string TTreeImplement::PathFrom(ITreeItem* FromItem, ITreeItem* Item) {
  std::string path;
  for (Ref<ITreeItem> node(Item); node;) {
    Ref<ITreeItemList> list = OwnerTreeItemList(node.get());
    if (!list) break;
    const int32_t index = list->IndexOf(node.get());
    if (index < 0) break;
    std::string part = std::to_string(index + 1);
    path = path.empty() ? part : part + "." + path;
    node = Query<ITreeItem>(list->GetOwner());
    // Tested after the step up, so FromItem's own position is left out. When FromItem is null, is
    // Item itself or is no ancestor, the path runs from the top.
    if (FromItem && node && Same(node.get(), FromItem)) break;
  }
  return path;
}

Ref<ITreeItem> TTreeImplement::FindItem(ITree* Tree, IPath* Path) {
  return Tree ? FindItem(Tree->GetItems().get(), Path) : nullptr;
}

Ref<ITreeItem> TTreeImplement::FindItem(ITreeItemList* ItemList, IPath* Path) {
  if (!ItemList || !Path) return nullptr;
  const int32_t n = Path->Count();
  if (n == 0) return nullptr;
  Ref<ITreeItemList> list(ItemList);
  Ref<ITreeItem> node;
  for (int32_t i = 0; i < n; ++i) {
    if (!list) return nullptr;  // the path continues below a node without children
    const int32_t index = Path->GetItem(i);
    if (index < 0 || index >= list->Count()) return nullptr;
    node = list->GetItem(index);
    if (!node) return nullptr;
    list = node->GetItems();
  }
  return node;
}

Ref<ITreeItem> TTreeImplement::GetItem(ITree* Tree, const std::string& PathText) {
  if (!Tree) return nullptr;
  Ref<IStringList> parts = SplitTextToList(PathText, ".", true);
  const int32_t n = parts->GetCount();
  if (n == 0) return nullptr;
  Ref<ITreeItemList> list = Tree->GetItems();
  Ref<ITreeItem> node;
  for (int32_t i = 0; i < n; ++i) {
    int32_t index = 0;
    if (!list || !ParseIndex(parts->Get(i), index)) return nullptr;
    // A minus sign gets through from_chars, so a negative index can come as far as this test.
    if (index < 0 || index >= list->Count()) return nullptr;
    node = list->GetItem(index);
    if (!node) return nullptr;
    if (i < n - 1) {
      if (!node->HasChildren()) return nullptr;
      list = node->GetItems();
    }
  }
  return node;
}

// ---- queries over nodes ----

bool TTreeImplement::ItemOrParentSupports(ITreeItem* Item, const Guid& IID) {
  Ref<ITreeItem> unused;
  return ItemOrParentSupports(Item, IID, unused);
}

bool TTreeImplement::ItemOrParentSupports(ITreeItem* Item, const Guid& IID, Ref<ITreeItem>& SupportingItem) {
  // Cleared before Item is referenced, so Item must not depend on SupportingItem alone to stay
  // alive.
  SupportingItem = nullptr;
  for (Ref<ITreeItem> node(Item); node; node = ParentItem(node.get())) {
    void* out = nullptr;
    if (node->QueryInterface(IID, &out) == S_OK && out) {
      // QueryInterface hands out a counted reference; only the answer is wanted, so it is given
      // back at once.
      static_cast<IInterface*>(out)->_Release();
      SupportingItem = node;
      return true;
    }
  }
  return false;
}

bool TTreeImplement::ItemInTreeSupports(ITree* Tree, const Guid& IID) {
  for (Ref<ITreeItem> node = First(Tree); node; node = GetNextItem(Tree, node.get(), true)) {
    void* out = nullptr;
    if (node->QueryInterface(IID, &out) == S_OK && out) {
      static_cast<IInterface*>(out)->_Release();
      return true;
    }
  }
  return false;
}

int32_t TTreeImplement::Walk(ITree* ATree, TTreeNodeProc ANodeProc, bool AllowChildren, void* CustomData) {
  if (!ANodeProc) return 0;
  return Walk(ATree, TTreeNodeMethod(ANodeProc), AllowChildren, CustomData);
}

int32_t TTreeImplement::Walk(ITree* ATree, const TTreeNodeMethod& ANodeProc, bool AllowChildren, void* CustomData) {
  if (!ANodeProc) return 0;
  // With AllowChildren off the walk does not go down at all and visits just the top-level nodes.
  for (Ref<ITreeItem> node = First(ATree); node; node = GetNextItem(ATree, node.get(), AllowChildren)) {
    // The first result other than 0 ends the walk and is returned. A callback that deletes its
    // node from an owning list also ends it, with 0, since the node then has no owner to continue
    // from.
    if (const int32_t r = ANodeProc(node.get(), CustomData)) return r;
  }
  return 0;
}

Ref<IStringList> TTreeImplement::ToText(ITree* Tree, bool Numerize) {
  Ref<IStringList> lines(New<TInterfacedStringList>());
  for (Ref<ITreeItem> node = First(Tree); node; node = GetNextItem(Tree, node.get(), true)) {
    const int32_t level = Level(node.get());
    std::string line;
    // A node at level 2 gets the prefix " | |-", a top-level node none.
    for (int32_t i = 0; i < level; ++i) line += " |";
    if (level > 0) line += "-";
    if (Numerize) line += Path(node.get()) + " ";
    line += GetInterfaceText(node.get());
    lines->Add(line);
  }
  return lines;
}

std::string TTreeImplement::ToString(ITree* Tree, bool Numerize) {
  Ref<IStringList> lines = ToText(Tree, Numerize);
  std::string text;
  for (int32_t i = 0; i < lines->GetCount(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines->Get(i);
  }
  return text;
}

// ---- enumerator ----

bool TITreeEnumerator::MoveNext() {
  // A null Item means both not started and past the end, so a call after the one that returned
  // false starts over at the first node.
  Item = Item ? TTreeImplement::GetNextItem(Tree.get(), Item.get(), true) : TTreeImplement::First(Tree.get());
  return static_cast<bool>(Item);
}

}  // namespace qb
