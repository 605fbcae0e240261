#pragma once
// TITreeView: the program's tree control for any data that implements the tree interfaces
// (ITree, ITreeItem, ITreeItemList). The data stays the model; the view mirrors it in nodes that
// hold nothing but a counted reference to their item, rebuilt from the data whenever the data
// announces a change. Rebuilds are coalesced through the main loop (a burst of changes costs one
// rebuild), and the expanded and selected state of the nodes survives every rebuild: node
// identity is the item object, kept alive by the node (and by a saved state) so that no new item
// can take over a deleted one's address. While a rebuild is pending no item is handed out.
//
// Items are moved by dragging (copied with Ctrl), deleted with the Delete key, and switched on
// and off by a check box when they offer IItemEnabled.
//
// Beside the control: the node-state tools the program's tree views share (saving and restoring
// expanded and selected nodes, a textual node id, the reader of the older stored tree state).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QTreeView>

#include "core/CountedObjects.h"
#include "streams/tree/TreeIntf.h"

class QMimeData;

namespace qb {
class TKVFStreamWinTypes;
}

namespace qb::controls {

class TITreeView;
class TSubImageList;

namespace detail {
class TITreeModel;
struct TITreeNode;
}  // namespace detail

// Where a drop lands relative to its target node.
enum TDropPlacement : uint8_t { dpNowhere = 0, dpAbove = 1, dpBelow = 2, dpOnNode = 4 };

class TITreeView : public QTreeView {
 public:
  using TNotifyEvent = std::function<void(TITreeView* Sender)>;
  using TAllowSomethingNotifyEvent = std::function<void(TITreeView* Sender, bool& Allow)>;

  explicit TITreeView(QWidget* Parent = nullptr);
  ~TITreeView() override;

  // Binding. Another tree: the nodes go (the data is not touched), the new tree is bound and,
  // with AutoTrackChanges, subscribed to; in every case the nodes are rebuilt keeping state.
  const Ref<ITree>& TreeData() const noexcept { return FTreeData; }
  virtual void SetTreeData(const Ref<ITree>& Value);

  // Rebuilds the nodes from the data now (inside the view's own update bracket: later).
  virtual void RebuildNodes(bool KeepState);
  // Asks for a rebuild through the main loop; requests waiting together give one rebuild,
  // which keeps state when any of them asked. Nothing inside the view's update bracket.
  virtual void PostDelayedInit(bool KeepState);
  // Whether items may be dropped onto Item.
  virtual bool ItemAcceptsChildren(const QModelIndex& Node, ITreeItem* Item);
  // The caption: the item's text (ITextReadOnly), numbered "n. " with NumerizeItems.
  virtual void GetItemText(ITreeItem* Item, int Column, std::string& Text);
  virtual void GetItemHint(ITreeItem* Item, int Column, std::string& Hint);
  virtual void GetItemImageIndex(ITreeItem* Item, int Column, int& Index);
  virtual bool ReservedHook();
  virtual bool CanDeleteItem(ITreeItem* Item);
  // Fires OnAllowDragging with Allow preset to true.
  virtual bool AllowDragging();
  virtual bool AllowDrop(const QModelIndex& TargetNode, const std::vector<Ref<ITreeItem>>& Selection,
                         TDropPlacement Mode);
  virtual bool AllowDropNodes(const QModelIndex& TargetNode, const std::vector<Ref<ITreeItem>>& Selection);
  // The data announced a change.
  virtual void TreeChanged(IInterface* Sender);
  // Removes the selected items (without those below another selected one) from their lists,
  // rebuilds and focuses the item that stood before the first of them.
  virtual void DeleteSelectedItems(bool FreeItems);

  // The item behind a node; nil for no node and while a rebuild is pending.
  Ref<ITreeItem> GetTreeItem(const QModelIndex& Node) const;
  // The node that shows Item (after a pending rebuild); invalid when none does.
  QModelIndex GetNode(ITreeItem* Item);
  Ref<ITreeItem> GetFocusedItem() const;
  Ref<ITreeItem> FirstSelected() const;
  // Selects the first node that shows Item (the selection cleared first unless adding).
  void SelectItem(ITreeItem* Item, bool AddToSelection);
  void ClearSelection();
  // A pending rebuild now.
  void ApplyUpdates();
  // Empties the bound tree's top-level list, then removes all nodes.
  void Clear();
  bool RebuildPending() const noexcept { return FDelayedInit; }
  // The item's enabled state (IItemEnabled; true without it, and while a rebuild is pending);
  // with CheckParents also that of every ancestor.
  bool IsItemEnabled(const QModelIndex& Node, bool CheckParents) const;
  // The selected nodes in tree order.
  QModelIndexList SortedSelection() const;

  // The view's update bracket: no rebuild is asked for inside it.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return FUpdateCount; }

  bool AllowChildren() const noexcept { return FAllowChildren; }
  void SetAllowChildren(bool Value) { FAllowChildren = Value; }
  bool AllowDeleteKey() const noexcept { return FAllowDeleteKey; }
  void SetAllowDeleteKey(bool Value) { FAllowDeleteKey = Value; }
  bool NumerizeItems() const noexcept { return FNumerizeItems; }
  void SetNumerizeItems(bool Value);
  bool AutoTrackChanges() const noexcept { return FAutoTrackChanges; }
  void SetAutoTrackChanges(bool Value);
  // The parent's background (and the siblings beneath) shows behind the nodes.
  bool ParentBackground() const noexcept { return FParentBackground; }
  void SetParentBackground(bool Value);

  // The header's columns: none (one column, no header) unless set; each column asks
  // GetItemText and GetItemImageIndex with its index. Setting them shows the header.
  const QStringList& HeaderColumns() const noexcept { return FHeaderColumns; }
  void SetHeaderColumns(const QStringList& Value);

  // The pictures of the nodes (not owned): a node shows the picture whose index
  // GetItemImageIndex gives (none for -1).
  TSubImageList* Images() const;
  void SetImages(TSubImageList* Value);

  // In-process drag data for the selected items (what a drag from this view carries).
  QMimeData* CreateDragData() const;

  TNotifyEvent OnSelectionChanged;
  TAllowSomethingNotifyEvent OnAllowDragging;
  TNotifyEvent OnItemEnabledChanged;
  TNotifyEvent OnGetFocus;

  // The mirror of the data (node tree); for the node-state tools.
  detail::TITreeModel* TreeModel() const noexcept { return FModel; }

 protected:
  // Moves (or with Copy, copies) the dragged items to the drop place; the data's change
  // notification and the posted rebuild bring the nodes up to date.
  void MoveDroppedItems(const std::vector<Ref<ITreeItem>>& Items, const QModelIndex& Target, TDropPlacement Mode,
                        bool Copy);
  // Where a drop at Pos lands, and on which node.
  TDropPlacement DropPlacementAt(const QPoint& Pos, QModelIndex& Target) const;
  // Whether items dragged from Selection may be dropped at Target with the effect.
  bool AcceptsDrop(const QModelIndex& Target, TDropPlacement Mode, const std::vector<Ref<ITreeItem>>& Selection,
                   bool Copy);

  void paintEvent(QPaintEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void startDrag(Qt::DropActions SupportedActions) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  friend class detail::TITreeModel;
  void HookTreeEvents(bool Unhook);
  void TreeChangedCallback(IInterface* Sender, void* EventData, void* UserData);
  // The posted request: a rebuild unless one happened meanwhile.
  void HandleDelayedInit();
  void SelectionChangedByUser();
  void UpdateParentBackground();
  void ItemCheckChanged(const QModelIndex& Node, bool Checked);

  Ref<ITree> FTreeData;
  bool FAllowChildren = true;
  bool FAllowDeleteKey = true;
  bool FNumerizeItems = false;
  bool FAutoTrackChanges = true;
  bool FDelayedInit = false;
  bool FParentBackground = false;
  // The requests waiting for the main loop: whether any asked to keep state, whether one is
  // posted.
  bool FPendingKeepState = false;
  bool FPostQueued = false;
  bool FHooked = false;
  bool FRebuilding = false;
  int FUpdateCount = 0;
  uint64_t FPostKey = 0;
  detail::TITreeModel* FModel = nullptr;
  QPointer<QObject> FImages;  // a TSubImageList
  QStringList FHeaderColumns;
  // Lives as long as the view; posted requests hold it weakly.
  std::shared_ptr<TITreeView*> FAlive;
};

// ---- node-state tools

// One remembered node: its expanded and selected state and its item, held by a counted
// reference (so its address cannot pass to another item while the state is kept).
struct TNodeStateItem {
  bool Expanded = false;
  bool Selected = false;
  Ref<ITreeItem> Item;
};
using TNodeStateList = std::vector<TNodeStateItem>;

// Every node that is expanded or selected, in tree order.
std::unique_ptr<TNodeStateList> SaveNodeStates(TITreeView* View);
// Gives the nodes of the same items their remembered state (nothing for a null list); the
// entries used are taken out of the list. With FreeList the list goes afterwards.
void RestoreNodeStates(TITreeView* View, std::unique_ptr<TNodeStateList>& States, bool FreeList);
void FreeNodeStates(std::unique_ptr<TNodeStateList>& States);

// One node of the older stored tree state: three flags and the node id.
struct TInfoNodeState {
  bool Expanded = false;
  bool Selected = false;
  bool Focused = false;
  std::string NodeId;
};

// The decimal index of a node among its siblings, followed by those of its ancestors up to and
// including the invisible root (index 0), without separator.
class TGetUniqueVirtualTreeNodeID {
 public:
  static std::string AsString(const TITreeView* Tree, const QModelIndex& Node);
};

// Reads the older stored tree state: a 32-bit count, then per node three booleans and a string.
// A count that the bytes left cannot hold (a record takes at least 7) raises EReadError before
// anything is allocated for it; a short record raises the stream's error.
void ReadInfoNodeStates(TKVFStreamWinTypes& Stream, std::vector<TInfoNodeState>& States);

}  // namespace qb::controls
