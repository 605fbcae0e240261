#pragma once
// The reusable implementation of the tree interfaces: nodes (TCustomTreeItem), node lists
// (TCustomTreeItemList, an owner list with events) and trees (TCustomTree in object mode,
// TInterfacedTree in interface mode) with five change notifiers. Events of every level of a
// tree reach the same notifiers.
//
// References: a list keeps exactly one counted reference per node entry; a node that a list
// owns refers to that list as its owner (counted). The back links from a list to the node or
// tree that owns it are not counted, so that neither a node nor a tree is kept alive by its own
// list.
#include <cstdint>
#include <memory>

#include "core/EventLists.h"
#include "core/Plugin.h"
#include "core/SmallBlockPool.h"
#include "streams/tree/TreeImplement.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

class TCustomTreeItemList;

class TCustomTreeItem : public Implements<TInterfacedObject, ITreeItem, ISelf, ITreeItemChange> {
  QB_CLASS(TCustomTreeItem, TInterfacedObject)
 public:
  // No children list, no owner.
  TCustomTreeItem() = default;
  // Frees the children list (and the nodes only it holds).
  ~TCustomTreeItem() override;

  // IHasOwner
  Ref<IInterface> GetOwner() override { return FOwner; }
  void SetOwner(IInterface* Value) override;
  // ITreeItemChange: the owner list raises its modified event for this node.
  void Change() override;
  // ITreeItem
  Ref<ITreeItemList> CreateItems() override;
  void FreeItems() override;
  Ref<ITreeItemList> GetItems() override;
  TObject* Self() override { return this; }
  bool HasChildren() override;

  int32_t GetRefCount() const noexcept { return RefCount(); }
  TCustomTreeItemList* Items() const noexcept { return FItems; }

 protected:
  Ref<IInterface> FOwner;               // the owner list, nil when detached
  TCustomTreeItemList* FItems = nullptr;  // the children list, nil until CreateItems
};

class TCustomTreeItemList
    : public Implements<TOwnerList<TObject>, ITreeItemList, ISelf, ITreeItemListNotify> {
  QB_CLASS(TCustomTreeItemList, TOwnerList<TObject>)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  explicit TCustomTreeItemList(bool AOwnsItems = true);

  // IHasOwner: the node whose children these are, or the tree for a top-level list.
  Ref<IInterface> GetOwner() override;
  // A counted owner reference.
  void SetOwner(IInterface* Value) override;
  // An uncounted owner link: the owner holds the list and unlinks it before it goes.
  void SetOwnerLink(IInterface* Value) noexcept;

  // ITreeItemList
  int32_t Count() override { return TObjectList<TObject>::Count(); }
  Ref<ITreeItem> GetItem(int32_t Index) override;
  void SetItem(int32_t Index, ITreeItem* Item) override;
  int32_t Add(ITreeItem* Item) override;
  void Insert(int32_t Index, ITreeItem* Item) override;
  int32_t IndexOf(ITreeItem* Item) override;
  void Delete(int32_t Index) override;
  int32_t Remove(ITreeItem* Item) override;
  void Clear() override;
  bool GetOwnsItems() override { return this->OwnsObjects(); }
  void SetOwnsItems(bool Value) override { this->SetOwnsObjects(Value); }
  TObject* Self() override { return this; }
  // ITreeItemListNotify: the modified event for the node's index.
  void DoNotify(ITreeItem* Item) override;

  // Raises the modified event for Index (also from outside the class).
  void Modified(int32_t Index) { DoModified(Index); }

 protected:
  // The entry's reference is taken when an object enters the list.
  void Notify(TObject* Ptr, TCollectionNotification Action) override;
  // A node leaving the list: when the list owns its nodes, its owner link is cleared and its
  // children list freed; in both modes the list drops its reference (never frees it directly).
  void ReleaseItem(TObject*& Obj) override;

 private:
  // Taking a node out without giving up the entry's reference is not offered: nodes leave
  // through Delete and Remove.
  using TObjectList<TObject>::Extract;

  Ref<IInterface> FOwner;
  IInterface* FOwnerLink = nullptr;  // uncounted owner (node or tree)
};

class TCustomTree
    : public Implements<TInterfacedPlugin, ITree, ISelf, ITreeEvents, ITreeEnumerable, IHasOwner> {
  QB_CLASS(TCustomTree, TInterfacedPlugin)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  TCustomTree();
  ~TCustomTree() override;

  // The change event of the lists; dropped inside an update bracket of the tree.
  virtual void DoChange(TObject* Sender);
  // The node events of every level; raised at once, also inside an update bracket.
  virtual void DoAdded(TObject* Sender, int32_t Index);
  virtual void DoDeleted(TObject* Sender, int32_t Index);
  virtual void DoModified(TObject* Sender, int32_t Index);
  virtual void DoInitItem(TObject* Sender, int32_t Index);
  TObject* Self() override { return this; }
  // Clears the top-level list (its nodes are freed with their subtrees).
  virtual void Clear();

  // ITree
  Ref<ITreeItemList> GetItems() override;
  Ref<ITreeItemList> CreateTreeItemList() override;
  // IHasOwner: the tree's own owner.
  Ref<IInterface> GetOwner() override { return FOwner; }
  void SetOwner(IInterface* Value) override { FOwner = Ref<IInterface>(Value); }
  // ITreeEvents
  Ref<IChangeNotifier> OnChange() override { return FOnChange; }
  Ref<IChangeNotifier> OnAdded() override { return FOnAdded; }
  Ref<IChangeNotifier> OnDeleted() override { return FOnDeleted; }
  Ref<IChangeNotifier> OnModified() override { return FOnModified; }
  Ref<IChangeNotifier> OnInitItem() override { return FOnInitItem; }
  void BeginUpdate() override;
  // Closing the outermost bracket raises one change; an unbalanced call is ignored.
  void EndUpdate() override;
  // ITreeEnumerable
  Owned<TITreeEnumerator> GetEnumerator() override;

  bool GetOwnsItems() const noexcept;
  void SetOwnsItems(bool Value) noexcept;
  int32_t UpdateCount() const noexcept { return FUpdateCount; }
  TCustomTreeItemList* Items() const noexcept { return FItems; }

 protected:
  Ref<IInterface> FOwner;
  Ref<IChangeNotifierIntf> FOnModified;
  Ref<IChangeNotifierIntf> FOnInitItem;
  Ref<IChangeNotifierIntf> FOnDeleted;
  Ref<IChangeNotifierIntf> FOnChange;
  Ref<IChangeNotifierIntf> FOnAdded;
  int32_t FUpdateCount = 0;
  TCustomTreeItemList* FItems = nullptr;  // the top-level list, owning its nodes

 private:
  void NotifyItem(IChangeNotifier* Notifier, TObject* Sender, int32_t Index, bool WithItem);
  // The lists' events reach the tree through this link, which the tree clears when it goes:
  // a children list that outlives the tree (its node held elsewhere) then reports nothing.
  std::shared_ptr<TCustomTree*> FLink;
};

// A tree in interface mode: freed by its last reference.
class TInterfacedTree : public TCustomTree {
  QB_CLASS(TInterfacedTree, TCustomTree)
 public:
  TInterfacedTree();
};

namespace detail {
// Frees a list that an owner is done with: no events, its nodes released, its owner link
// cleared; it goes at once unless somebody still references it, and then with their last
// reference.
void DisposeTreeItemList(TCustomTreeItemList*& List) noexcept;
}  // namespace detail

}  // namespace qb
