#pragma once
// The tree interfaces of the program's hierarchies: a tree with a top-level list (ITree), a node
// that knows its owner list and may have a children list (ITreeItem), and an ordered list of
// nodes that knows its owner (ITreeItemList). A node's owner is its list; a list's owner is the
// node whose children it is, or the tree for the top-level list.
#include <cstdint>

#include "core/ChangeNotifier.h"
#include "core/CountedObjects.h"
#include "core/TextHelpers.h"

namespace qb {

struct ITreeItemList;

struct ITreeItem : IHasOwner {
  QB_INTERFACE(ITreeItem, IHasOwner, "{E1F9B94B-F002-4377-A07A-7DEAF85707B0}")
  // The children list, created when absent.
  virtual Ref<ITreeItemList> CreateItems() = 0;
  // Frees the children list and its nodes.
  virtual void FreeItems() = 0;
  // The children list; nil when never created.
  virtual Ref<ITreeItemList> GetItems() = 0;
  virtual TObject* Self() = 0;
  // A children list exists and is not empty.
  virtual bool HasChildren() = 0;
};

struct ITreeItemList : IHasOwner {
  QB_INTERFACE(ITreeItemList, IHasOwner, "{5AB19E6D-3FA0-4C64-831E-42ADFE4E88CA}")
  virtual int32_t Count() = 0;
  // Nil for an empty entry.
  virtual Ref<ITreeItem> GetItem(int32_t Index) = 0;
  virtual void SetItem(int32_t Index, ITreeItem* Item) = 0;
  virtual int32_t Add(ITreeItem* Item) = 0;
  virtual void Insert(int32_t Index, ITreeItem* Item) = 0;
  // Compares node objects; -1 when absent.
  virtual int32_t IndexOf(ITreeItem* Item) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual int32_t Remove(ITreeItem* Item) = 0;
  virtual void Clear() = 0;
  virtual bool GetOwnsItems() = 0;
  virtual void SetOwnsItems(bool Value) = 0;
  virtual TObject* Self() = 0;
};

struct ITree : IInterface {
  QB_INTERFACE(ITree, IInterface, "{1AECDD0C-1461-412C-A8D6-F6DFB86194B7}")
  // The top-level list.
  virtual Ref<ITreeItemList> GetItems() = 0;
  virtual TObject* Self() = 0;
  // A new, empty list that does not own its nodes, for collecting nodes.
  virtual Ref<ITreeItemList> CreateTreeItemList() = 0;
};

struct ITreeEvents : IInterface {
  QB_INTERFACE(ITreeEvents, IInterface, "{1CEE3E5C-9DEC-4F06-812C-9A28E2DF3262}")
  virtual Ref<IChangeNotifier> OnChange() = 0;
  virtual Ref<IChangeNotifier> OnAdded() = 0;
  virtual Ref<IChangeNotifier> OnDeleted() = 0;
  virtual Ref<IChangeNotifier> OnModified() = 0;
  virtual Ref<IChangeNotifier> OnInitItem() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

// A node that can announce that it changed (its list raises the modified event).
struct ITreeItemChange : IInterface {
  QB_INTERFACE(ITreeItemChange, IInterface, "{35C95FF1-CF1D-406B-8CBD-CD56D877EC57}")
  virtual void Change() = 0;
};

// A list that raises its modified event for one of its nodes.
struct ITreeItemListNotify : IInterface {
  QB_INTERFACE(ITreeItemListNotify, IInterface, "{52BF1F92-9E95-441D-BF89-14B639E62635}")
  virtual void DoNotify(ITreeItem* Item) = 0;
};

// An object that makes a copy of itself.
struct ICloneable : IInterface {
  QB_INTERFACE(ICloneable, IInterface, "{0759737D-092F-408F-8969-4DDBC0B44FBB}")
  virtual Ref<IInterface> Clone() = 0;
};

// The event data of the tree's notifiers, passed by address.
struct TTreeChangeNotifierInfo {
  Ref<ITree> Tree;
  Ref<ITreeItemList> ItemList;  // the list where the change happened
  Ref<ITreeItem> Item;          // nil for changes and deletions
  int32_t ItemIndex = -1;       // -1 for a change of the whole list
};

}  // namespace qb
