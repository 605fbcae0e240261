#pragma once
// Navigation, addressing and editing over the tree interfaces, whatever class implements them:
// pre-order walking, parents and levels, index paths ("1.2.1", 0-based IPath), moves and
// copies between lists, and a text form of a whole tree. Everything works through the owner
// links only (a node's owner is its list, a list's owner is its node or the tree).
#include <cstdint>
#include <functional>
#include <string>

#include "core/StringLists.h"
#include "streams/tree/PathIntf.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

using TTreeNodeCompare = std::function<int32_t(ITreeItem* A, ITreeItem* B)>;
using TTreeNodeProc = int32_t (*)(ITreeItem* Item, void* CustomData);
// The same call bound to an object.
using TTreeNodeMethod = std::function<int32_t(ITreeItem* Item, void* CustomData)>;

// Stateless: every operation takes the tree, node or list explicitly; nil stands for no node.
class TTreeImplement {
 public:
  // Item 0 of the top level; nil for a nil or empty tree.
  static Ref<ITreeItem> First(ITree* Tree);
  // The last node in pre-order.
  static Ref<ITreeItem> Last(ITree* Tree);
  // The deepest last descendant of Item; nil when Item has no children.
  static Ref<ITreeItem> Last(ITreeItem* Item);
  static Ref<ITreeItem> GetFirstChild(ITreeItem* Item);
  static Ref<ITreeItem> GetLastChild(ITreeItem* Item);
  // The next node in pre-order; without AllowChildren the walk stays on Item's level and the
  // levels above it. A nil Item gives the first node.
  static Ref<ITreeItem> GetNextItem(ITree* Tree, ITreeItem* Item, bool AllowChildren);
  static Ref<ITreeItem> GetPrevItem(ITree* Tree, ITreeItem* Item);
  static Ref<ITreeItem> GetNextItemSameLevel(ITreeItem* Item);
  static Ref<ITreeItem> GetPrevItemSameLevel(ITreeItem* Item);
  // The first child, else the next sibling, else nil (never climbs).
  static Ref<ITreeItem> GetNextItemSameOrDeeperLevel(ITreeItem* Item);
  // The next node in pre-order when it is a descendant of Parent (nil Parent: any node).
  static Ref<ITreeItem> GetNextItemWithinParent(ITreeItem* Parent, ITreeItem* Item);

  static Ref<ITreeItemList> OwnerTreeItemList(ITreeItem* Item);
  static Ref<ITreeItem> ParentItem(ITreeItem* Item);
  static bool ParentItem(ITreeItem* Item, Ref<ITreeItem>& Parent);
  static Ref<ITreeItem> ParentItem(ITreeItemList* ItemList);
  static Ref<ITreeItemList> ParentItemList(ITreeItemList* ItemList);
  static Ref<ITree> OwnerTree(ITreeItem* Item);
  static Ref<ITree> OwnerTree(ITreeItemList* ItemList);
  // Index in the owner list; -1 when the owner is not a list (or does not hold Item).
  static int32_t ItemIndex(ITreeItem* Item);
  // Number of ancestors.
  static int32_t Level(ITreeItem* Item);
  // Whether Parent is Item's parent (with AllLevels: any ancestor). A nil Parent stands for the
  // level above the top; a nil Item is nobody's child.
  static bool IsChildOf(ITreeItem* Item, ITreeItem* Parent, bool AllLevels);
  static bool IsChildOf(ITreeItem* Item, ITreeItemList* ParentList, bool AllLevels);
  // True when the next node in pre-order (children allowed as WithChildren says) is not a
  // descendant of Parent, or when there is none and Item is a descendant of Parent.
  static bool IsLastChild(ITreeItem* Item, ITreeItem* Parent, bool WithChildren);
  static int32_t TotalCount(ITree* Tree);
  static int32_t TotalChildCount(ITreeItem* Item);
  // Position of Item in the pre-order sequence of its tree.
  static int32_t FlatIndex(ITreeItem* Item);
  static bool HasItems(ITree* Tree);
  static void Clear(ITree* Tree);
  // Sets the caller's reference to nil, then removes the node from its owner list by index.
  static void DeleteItem(Ref<ITreeItem>& Item);
  // Inserts Item into InsertBefore's owner list at InsertBefore's index.
  static void Insert(ITreeItem* Item, ITreeItem* InsertBefore);
  // Moves (or, with Clone, copies where the nodes can) the nodes of SourceList into DestList
  // at InsertIndex (-1: append), keeping their order.
  static void Insert(ITreeItemList* SourceList, ITreeItemList* DestList, int32_t InsertIndex, bool Clone);
  // Inserts Src before the first node N of DestList with CompareTreeItem(N, Src) >= 0.
  static void InsertSorted(ITreeItem* Src, ITreeItemList* DestList, const TTreeNodeCompare& CompareTreeItem);
  // With ChildItem: Item takes ChildItem's place and ChildItem becomes its child. Without: Item
  // becomes the parent of the whole former top level.
  static void InsertAsParent(ITree* Tree, ITreeItem* Item, ITreeItem* ChildItem);
  // Parent's children take its place; Parent leaves its list. Nothing happens to a Parent
  // without an owner list (its children would have nowhere to go).
  static void RemoveParent(ITreeItem* Parent);
  // "1.2.1" (or "0.1.0" ZeroBased); empty for a detached node.
  static std::string Path(ITreeItem* Item, bool ZeroBased = false);
  // The 1-based path below FromItem; the full path when FromItem is not an ancestor.
  static std::string PathFrom(ITreeItem* FromItem, ITreeItem* Item);
  static Ref<ITreeItem> FindItem(ITree* Tree, IPath* Path);
  static Ref<ITreeItem> FindItem(ITreeItemList* ItemList, IPath* Path);
  // The node at a 0-based path text ("0.1.0"); nil when it leads nowhere.
  static Ref<ITreeItem> GetItem(ITree* Tree, const std::string& PathText);
  static bool ItemOrParentSupports(ITreeItem* Item, const Guid& IID);
  static bool ItemOrParentSupports(ITreeItem* Item, const Guid& IID, Ref<ITreeItem>& SupportingItem);
  static bool ItemInTreeSupports(ITree* Tree, const Guid& IID);
  // Calls ANodeProc for each node in pre-order until one answers non-zero, which is answered.
  static int32_t Walk(ITree* ATree, TTreeNodeProc ANodeProc, bool AllowChildren, void* CustomData);
  static int32_t Walk(ITree* ATree, const TTreeNodeMethod& ANodeProc, bool AllowChildren, void* CustomData);
  // One line per node in pre-order: " |" per level, "-" below the top, the 1-based path and a
  // blank when Numerize, then the node's display text.
  static Ref<IStringList> ToText(ITree* Tree, bool Numerize);
  static std::string ToString(ITree* Tree, bool Numerize);

 private:
  // Removes Item from List with owning switched off for the moment, so it keeps its subtree.
  static void DetachKeepingChildren(ITreeItemList* List, int32_t Index);
  // Puts the tree back after InsertAsParent failed midway (see there).
  static void UndoInsertAsParent(ITreeItemList* List, int32_t Index, ITreeItem* Item, ITreeItem* Moving);
};

// Enumerates a tree in pre-order; after the end a further MoveNext starts again at the first
// node.
class TITreeEnumerator : public TObject {
  QB_CLASS(TITreeEnumerator, TObject)
 public:
  explicit TITreeEnumerator(ITree* ATree = nullptr) : Tree(ATree) {}
  bool MoveNext();
  const Ref<ITreeItem>& GetCurrent() const noexcept { return Item; }

  Ref<ITreeItem> Item;  // the current node, nil before the first step
  Ref<ITree> Tree;
};

struct ITreeEnumerable : IInterface {
  QB_INTERFACE(ITreeEnumerable, IInterface, "{139FB541-9E8A-475A-99D1-B3A486762D09}")
  // A new pre-order enumerator over the tree; the caller owns it.
  virtual Owned<TITreeEnumerator> GetEnumerator() = 0;
};

}  // namespace qb
