/*
 * Shows an ITree in a Qt tree view through a mirror: the model walks the item lists and builds its
 * own nodes, each holding a counted reference to its item. A change of the data does not patch the
 * nodes; it posts a delayed rebuild, which saves the selected and expanded items, builds all nodes
 * anew and restores the states by item identity. While a rebuild is pending, FDelayedInit is set
 * and GetTreeItem answers null, so code that needs items or indexes calls ApplyUpdates first.
 * Deletes and drops change the item lists, and the nodes follow by a rebuild.
 */
#include "controls/ITreeView.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include <QAbstractItemModel>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QSignalBlocker>

#include "controls/ControlTools.h"
#include "controls/SubImageList.h"
#include "core/Exceptions.h"
#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "platform/Dispatcher.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/tree/TreeImplement.h"

namespace qb::controls {

namespace {

QB_RESOURCESTRING(SNodeStateCountDamaged, "Ungültige Anzahl gespeicherter Knoten: %d")

// The drag data of a tree view: the dragged items themselves (the drag never leaves the
// process).
constexpr const char* kNodesMime = "application/x-quillborne-tree-items";

// dragMoveEvent and dropEvent recognise this object by dynamic_cast, so a drag that carries
// another kind of data, from another program for example, is ignored there. The counted references
// keep the dragged items alive even when a rebuild replaces their nodes during the drag.
class TTreeItemsMimeData : public QMimeData {
 public:
  std::vector<Ref<ITreeItem>> Items;
  const TITreeView* Source = nullptr;
};

// Each view takes one key when it is built and passes it with its posts, so two views do not share
// a key.
std::atomic<uint64_t> gNextPostKey{0x51B0000000000000ull};

// The selected rows, range by range (the selection model's own list of selected rows asks every
// range for each row: quadratic in the number of ranges).
QModelIndexList SelectedRows(const QItemSelectionModel* Selection) {
  QModelIndexList rows;
  const QAbstractItemModel* model = Selection->model();
  for (const QItemSelectionRange& range : Selection->selection()) {
    if (!range.isValid()) continue;
    // Column 0 is taken whatever columns the range covers, so a row held by two ranges is listed
    // twice. SortedSelection drops the repeats, and the map in SaveNodeStates absorbs them.
    for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(model->index(r, 0, range.parent()));
  }
  return rows;
}

}  // namespace

namespace detail {

// One node of the mirror: the item it shows (a counted reference, so the item cannot go while
// the node exists) and its place.
struct TITreeNode {
  Ref<ITreeItem> Item;
  TObject* Key = nullptr;  // the item's object: the node's identity
  TITreeNode* Parent = nullptr;
  int Row = 0;
  std::vector<TITreeNode*> Children;
};

// The nodes of a view as an item model. Nodes live in one pool in pre-order, so walking all
// nodes in tree order is walking the pool.
class TITreeModel : public QAbstractItemModel {
 public:
  explicit TITreeModel(TITreeView* View) : QAbstractItemModel(View), FView(View) {}

  void Rebuild(ITree* Tree) {
    // A model reset makes the view forget its selection, its current index and its expanded nodes,
    // which is why RebuildNodes saves and restores the states around this call. Indexes taken
    // earlier hold raw pointers into the old pool and must not be used afterwards.
    beginResetModel();
    ClearNodes();
    if (Tree) {
      if (Ref<ITreeItemList> top = Tree->GetItems()) AddItems(top.get(), &FRoot);
    }
    endResetModel();
  }
  // Changes the shape of the model (its columns) inside a reset.
  void ResetAround(const std::function<void()>& Change) {
    beginResetModel();
    Change();
    endResetModel();
  }
  void Clear() {
    beginResetModel();
    ClearNodes();
    endResetModel();
  }
  // Every node in tree order.
  const std::deque<TITreeNode>& Nodes() const noexcept { return FNodes; }
  TITreeNode* NodeOf(const QModelIndex& Index) const {
    // The model check matters because the internal pointer is a TITreeNode only in indexes this
    // model created; for others the answer is null.
    return Index.isValid() && Index.model() == this ? static_cast<TITreeNode*>(Index.internalPointer()) : nullptr;
  }
  QModelIndex IndexOf(const TITreeNode* Node, int Column = 0) const {
    return Node && Node != &FRoot ? createIndex(Node->Row, Column, const_cast<TITreeNode*>(Node)) : QModelIndex();
  }
  const TITreeNode* Root() const noexcept { return &FRoot; }

  QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override {
    const TITreeNode* p = Parent.isValid() ? NodeOf(Parent) : &FRoot;
    if (!p || Row < 0 || Column < 0 || Column >= ColumnCount() || Row >= int(p->Children.size())) return {};
    return createIndex(Row, Column, p->Children[size_t(Row)]);
  }
  QModelIndex parent(const QModelIndex& Child) const override {
    const TITreeNode* n = NodeOf(Child);
    return n ? IndexOf(n->Parent) : QModelIndex();
  }
  int rowCount(const QModelIndex& Parent) const override {
    if (Parent.column() > 0) return 0;
    const TITreeNode* p = Parent.isValid() ? NodeOf(Parent) : &FRoot;
    return p ? int(p->Children.size()) : 0;
  }
  int columnCount(const QModelIndex&) const override { return ColumnCount(); }
  // One column unless the view names its header columns.
  int ColumnCount() const { return std::max(1, int(FView->HeaderColumns().size())); }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    const QStringList& columns = FView->HeaderColumns();
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 && Section < columns.size())
      return columns[Section];
    return QAbstractItemModel::headerData(Section, Orientation, Role);
  }
  bool hasChildren(const QModelIndex& Parent) const override { return rowCount(Parent) > 0; }

  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    if (!Index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (Ref<ITreeItem> item = FView->GetTreeItem(Index); item && Index.column() == 0 && Query<IItemEnabled>(item))
      f |= Qt::ItemIsUserCheckable;
    return f;
  }

  QVariant data(const QModelIndex& Index, int Role) const override {
    // While a rebuild is pending there is no item, and every role answers an empty value.
    // paintEvent therefore applies the updates before the base class asks for data.
    Ref<ITreeItem> item = FView->GetTreeItem(Index);
    if (!item) return {};
    switch (Role) {
      case Qt::DisplayRole: {
        std::string text;
        FView->GetItemText(item.get(), Index.column(), text);
        return QString::fromStdString(text);
      }
      case Qt::ToolTipRole: {
        std::string hint;
        FView->GetItemHint(item.get(), Index.column(), hint);
        if (hint.empty()) FView->GetItemText(item.get(), Index.column(), hint);
        return QString::fromStdString(hint);
      }
      case Qt::DecorationRole: {
        TSubImageList* images = FView->Images();
        if (!images) return {};
        int index = -1;
        FView->GetItemImageIndex(item.get(), Index.column(), index);
        if (index < 0 || index >= images->Count()) return {};
        return images->Icon(index);
      }
      case Qt::CheckStateRole:
        if (Index.column() != 0) return {};
        if (Ref<IItemEnabled> e = Query<IItemEnabled>(item)) return e->GetEnabled() ? Qt::Checked : Qt::Unchecked;
        return {};
      case Qt::ForegroundRole:
        // A switched-off item, or one below a switched-off item, is greyed unless selected.
        if (!FView->IsItemEnabled(Index, true) && !FView->selectionModel()->isSelected(Index))
          return FView->palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
      default:
        return {};
    }
  }

  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
    if (Role != Qt::CheckStateRole) return false;
    FView->ItemCheckChanged(Index, Value.toInt() == Qt::Checked);
    return true;
  }

  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  QStringList mimeTypes() const override { return {QString::fromLatin1(kNodesMime)}; }

  // Captions and checks changed without a change of nodes.
  // (Announced for the top level; the view asks every node it paints again.)
  void Refresh() {
    if (!FRoot.Children.empty()) emit dataChanged(IndexOf(FRoot.Children.front()), IndexOf(FRoot.Children.back()));
    FView->viewport()->update();
  }

 private:
  void ClearNodes() {
    FRoot.Children.clear();
    FNodes.clear();
  }
  void AddItems(ITreeItemList* List, TITreeNode* Parent) {
    const int32_t n = List->Count();
    Parent->Children.reserve(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
      Ref<ITreeItem> item = List->GetItem(i);
      // Null items get no node, so Row counts the nodes made, not the places in the list: with a
      // null at i = 1, the item at i = 2 gets Row 1. index() relies on Row being the place in
      // Children.
      if (!item) continue;
      // A deque leaves its elements where they are when it grows at the end. Parent, Children and
      // the pointers inside model indexes all depend on that; in a vector the next growth would
      // leave them dangling. Adding the node before its children gives the pre-order.
      TITreeNode& node = FNodes.emplace_back();
      node.Key = item->Self();
      node.Parent = Parent;
      node.Row = int(Parent->Children.size());
      Parent->Children.push_back(&node);
      const bool children = item->HasChildren();
      node.Item = std::move(item);
      if (children) {
        if (Ref<ITreeItemList> sub = node.Item->GetItems()) AddItems(sub.get(), &node);
      }
    }
  }

  TITreeView* FView;
  TITreeNode FRoot;
  std::deque<TITreeNode> FNodes;
};

}  // namespace detail

using detail::TITreeModel;
using detail::TITreeNode;

// ---- TITreeView

TITreeView::TITreeView(QWidget* Parent)
    : QTreeView(Parent), FPostKey(gNextPostKey++), FModel(new TITreeModel(this)),
      FAlive(std::make_shared<TITreeView*>(this)) {
  setModel(FModel);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::MoveAction);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // setModel has given the view its selection model, so the connections come after it. Another
  // setModel call would bring a new selection model without them.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChangedByUser(); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { SelectionChangedByUser(); });
}

TITreeView::~TITreeView() {
  // The notifier is reached through FTreeData, so the subscription must end before the reference
  // is dropped.
  HookTreeEvents(true);
  FTreeData = nullptr;
  *FAlive = nullptr;
  // The nodes' references go with the model, before the tree view's own parts.
  FModel->Clear();
}

void TITreeView::HookTreeEvents(bool Unhook) {
  // FHooked makes repeated calls harmless: a second subscribe or unsubscribe returns here. A tree
  // without ITreeEvents or without a notifier also leaves the flag alone, so it stays false and no
  // unsubscribe is tried for it later.
  if (Unhook ? !FHooked : FHooked) return;
  Ref<ITreeEvents> events = Query<ITreeEvents>(FTreeData);
  Ref<IChangeNotifier> n = events ? events->OnChange() : nullptr;
  if (!n) return;
  const TMethodNotifyCallBack cb(this, &TITreeView::TreeChangedCallback);
  if (Unhook)
    n->RemoveChangeNotifier(cb);
  else
    n->AddChangeNotifier(cb, nullptr);
  FHooked = !Unhook;
}

void TITreeView::TreeChangedCallback(IInterface* Sender, void*, void*) { TreeChanged(Sender); }

void TITreeView::TreeChanged(IInterface*) { PostDelayedInit(true); }

void TITreeView::SetTreeData(const Ref<ITree>& Value) {
  // Unsubscribing comes before the assignment below, because HookTreeEvents looks up the notifier
  // of whatever tree FTreeData holds at that moment.
  if (FTreeData) HookTreeEvents(true);
  if (Value.get() != FTreeData.get()) {
    FModel->Clear();
    FTreeData = Value;
  }
  // The same tree bound again is subscribed to again as well.
  if (FTreeData && FAutoTrackChanges) HookTreeEvents(false);
  // For another tree the nodes have been cleared above, so there are no states to carry over. For
  // the same tree they are still there, and its selection and expanded nodes survive the rebuild.
  RebuildNodes(true);
}

void TITreeView::SetAutoTrackChanges(bool Value) {
  FAutoTrackChanges = Value;
  HookTreeEvents(!Value);
}

TSubImageList* TITreeView::Images() const { return static_cast<TSubImageList*>(FImages.data()); }

void TITreeView::SetImages(TSubImageList* Value) {
  FImages = Value;
  FModel->Refresh();
}

void TITreeView::SetNumerizeItems(bool Value) {
  if (Value == FNumerizeItems) return;
  FNumerizeItems = Value;
  FModel->Refresh();
}

void TITreeView::BeginUpdate() {
  // Only the outermost call switches painting off, and only the matching last EndUpdate switches
  // it on again, so the pairs can nest.
  if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TITreeView::EndUpdate() {
  if (FUpdateCount <= 0) return;
  if (--FUpdateCount == 0) setUpdatesEnabled(true);
}

void TITreeView::PostDelayedInit(bool KeepState) {
  // A request made while an update is open is dropped, not kept for later. Whoever opens an update
  // and changes the data has to ask for the rebuild after closing it, as dropEvent and
  // DeleteSelectedItems do. RebuildNodes called inside an update ends here too.
  if (FUpdateCount != 0) return;
  FDelayedInit = true;
  // Requests add up: once one of them wants the states kept, a later one with false does not take
  // that back.
  FPendingKeepState = FPendingKeepState || KeepState;
  if (FPostQueued) return;
  // The posted call can outlive the view. It holds only a weak pointer, and the destructor sets
  // the pointer behind it to null, so a late call does nothing.
  std::weak_ptr<TITreeView*> alive = FAlive;
  auto run = [alive] {
    if (auto p = alive.lock(); p && *p) (*p)->HandleDelayedInit();
  };
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) {
    FPostQueued = d->PostCoalesced(FPostKey, run);
    if (FPostQueued) return;
  }
  FPostQueued = true;
  QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
}

void TITreeView::SetHeaderColumns(const QStringList& Value) {
  FModel->ResetAround([&] { FHeaderColumns = Value; });
  setHeaderHidden(Value.isEmpty());
}

void TITreeView::HandleDelayedInit() {
  FPostQueued = false;
  // A rebuild that happened meanwhile (ApplyUpdates, a paint) served the request.
  if (!FDelayedInit) return;
  RebuildNodes(FPendingKeepState);
}

void TITreeView::RebuildNodes(bool KeepState) {
  if (FUpdateCount != 0) {
    PostDelayedInit(KeepState);
    return;
  }
  // This rebuild also serves the pending request, so its wish to keep the states is merged in. The
  // flag has to fall before the new nodes are used, since GetTreeItem answers null as long as it
  // is set.
  if (FDelayedInit) {
    KeepState = KeepState || FPendingKeepState;
    FPendingKeepState = false;
    FDelayedInit = false;
  }
  // The open update also drops change notifications that arrive while the items are being read, so
  // the rebuild cannot post another one for itself. FRebuilding keeps the selection signals of the
  // reset from reaching OnSelectionChanged.
  BeginUpdate();
  FRebuilding = true;
  {
    auto endRebuild = Finally([&] {
      FRebuilding = false;
      EndUpdate();
    });
    std::unique_ptr<TNodeStateList> states;
    if (FTreeData && KeepState) states = SaveNodeStates(this);
    FModel->Rebuild(FTreeData.get());
    if (FTreeData) RestoreNodeStates(this, states, true);
  }
  viewport()->update();
}

void TITreeView::ApplyUpdates() {
  // Passing false loses nothing, because RebuildNodes merges in the pending request's own wish to
  // keep the states.
  if (FDelayedInit) RebuildNodes(false);
}

bool TITreeView::ItemAcceptsChildren(const QModelIndex&, ITreeItem*) { return FAllowChildren; }

void TITreeView::GetItemText(ITreeItem* Item, int, std::string& Text) {
  if (Ref<ITextReadOnly> t = Query<ITextReadOnly>(Item)) Text = t->GetText();
  if (FNumerizeItems) Text = std::to_string(TTreeImplement::ItemIndex(Item) + 1) + ". " + Text;
}

void TITreeView::GetItemHint(ITreeItem*, int, std::string&) {}
void TITreeView::GetItemImageIndex(ITreeItem*, int, int&) {}
bool TITreeView::ReservedHook() { return true; }
bool TITreeView::CanDeleteItem(ITreeItem*) { return true; }

bool TITreeView::AllowDragging() {
  bool allow = true;
  if (OnAllowDragging) OnAllowDragging(this, allow);
  return allow;
}

bool TITreeView::AllowDrop(const QModelIndex& TargetNode, const std::vector<Ref<ITreeItem>>& Selection,
                           TDropPlacement) {
  return AllowDropNodes(TargetNode, Selection);
}

bool TITreeView::AllowDropNodes(const QModelIndex&, const std::vector<Ref<ITreeItem>>&) { return true; }

Ref<ITreeItem> TITreeView::GetTreeItem(const QModelIndex& Node) const {
  // The nodes may no longer match the data, so no item is given out until the rebuild. This method
  // is const and cannot rebuild; callers that need an item call ApplyUpdates beforehand.
  if (FDelayedInit) return nullptr;
  const TITreeNode* n = FModel->NodeOf(Node);
  return n ? n->Item : nullptr;
}

QModelIndex TITreeView::GetNode(ITreeItem* Item) {
  // This may rebuild the nodes, so indexes taken before the call can be invalid after it. The
  // search below goes through the pool node by node, and an item without a node gives an invalid
  // index.
  ApplyUpdates();
  if (!Item) return {};
  TObject* key = Item->Self();
  for (const TITreeNode& n : FModel->Nodes())
    if (n.Key == key) return FModel->IndexOf(&n);
  return {};
}

Ref<ITreeItem> TITreeView::GetFocusedItem() const { return GetTreeItem(currentIndex()); }

Ref<ITreeItem> TITreeView::FirstSelected() const {
  const QModelIndexList sel = SortedSelection();
  return sel.isEmpty() ? nullptr : GetTreeItem(sel.front());
}

QModelIndexList TITreeView::SortedSelection() const {
  QModelIndexList sel = SelectedRows(selectionModel());
  // Tree order is pool order; a row in two ranges counts once.
  const auto& nodes = FModel->Nodes();
  std::unordered_map<const TITreeNode*, size_t> order;
  // The map over all nodes is built only when there is something to sort. Sorting also brings
  // equal rows next to each other, which std::unique needs to find the repeats.
  if (sel.size() > 1) {
    order.reserve(nodes.size());
    size_t i = 0;
    for (const TITreeNode& n : nodes) order.emplace(&n, i++);
    std::sort(sel.begin(), sel.end(), [&](const QModelIndex& a, const QModelIndex& b) {
      return order[FModel->NodeOf(a)] < order[FModel->NodeOf(b)];
    });
    sel.erase(std::unique(sel.begin(), sel.end()), sel.end());
  }
  return sel;
}

void TITreeView::SelectItem(ITreeItem* Item, bool AddToSelection) {
  ApplyUpdates();
  if (!AddToSelection) selectionModel()->clearSelection();
  if (!Item) return;
  const QModelIndex node = GetNode(Item);
  if (node.isValid()) selectionModel()->select(node, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TITreeView::ClearSelection() {
  ApplyUpdates();
  selectionModel()->clearSelection();
}

void TITreeView::Clear() {
  if (FTreeData) {
    if (Ref<ITreeItemList> top = FTreeData->GetItems()) top->Clear();
  }
  FModel->Clear();
}

bool TITreeView::IsItemEnabled(const QModelIndex& Node, bool CheckParents) const {
  if (FDelayedInit) return true;
  Ref<ITreeItem> item = GetTreeItem(Node);
  bool result = true;
  if (Ref<IItemEnabled> e = Query<IItemEnabled>(item)) result = e->GetEnabled();
  if (CheckParents && item && result) {
    // An item that is enabled itself still counts as disabled below a disabled ancestor. The loop
    // climbs to the top level, so each ancestor is asked only about itself, without CheckParents.
    for (QModelIndex p = Node.parent(); p.isValid(); p = p.parent())
      if (!IsItemEnabled(p, false)) return false;
  }
  return result;
}

void TITreeView::ItemCheckChanged(const QModelIndex& Node, bool Checked) {
  Ref<ITreeItem> item = GetTreeItem(Node);
  if (Ref<IItemEnabled> e = Query<IItemEnabled>(item); e && e->GetEnabled() != Checked) e->SetEnabled(Checked);
  // The node's descendants show the new state too.
  FModel->Refresh();
  viewport()->update();
  if (OnItemEnabledChanged) OnItemEnabledChanged(this);
}

void TITreeView::SelectionChangedByUser() {
  // The reset and the restored selection of a rebuild are not the user's choice and are not
  // reported. Both connected signals lead here, so one click can call OnSelectionChanged twice,
  // and a handler has to bear that.
  if (FRebuilding) return;
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TITreeView::DeleteSelectedItems(bool) {
  // The nodes must show the data as it is before their items are taken out of it.
  ApplyUpdates();
  // With the update open, change notifications from the removals post nothing and FDelayedInit
  // stays false. The node pointers collected below thus remain usable, and GetTreeItem goes on
  // answering, until all items have been handled.
  BeginUpdate();
  // A counted item is kept instead of an index, because the rebuild replaces all nodes; GetNode
  // finds its new node afterwards. It stays null when the first node to delete is the first one of
  // the tree.
  Ref<ITreeItem> before;
  {
    auto endUpdate = Finally([&] { EndUpdate(); });
    // The selection without nodes below another selected node, in tree order.
    QModelIndexList sel = SortedSelection();
    std::unordered_set<const TITreeNode*> selected;
    for (const QModelIndex& i : sel) selected.insert(FModel->NodeOf(i));
    std::vector<const TITreeNode*> nodes;
    for (const QModelIndex& i : sel) {
      const TITreeNode* n = FModel->NodeOf(i);
      bool below = false;
      // With a node and its child both selected, only the node is listed, as the child goes with
      // it.
      for (const TITreeNode* p = n ? n->Parent : nullptr; p && !below; p = p->Parent) below = selected.contains(p);
      if (n && !below) nodes.push_back(n);
    }
    if (!nodes.empty() && !FDelayedInit) {
      // The node before the first one in tree order: the previous sibling's last descendant,
      // else the parent.
      const TITreeNode* first = nodes.front();
      const TITreeNode* prev = nullptr;
      if (first->Row > 0) {
        prev = first->Parent->Children[size_t(first->Row - 1)];
        while (!prev->Children.empty()) prev = prev->Children.back();
      } else if (first->Parent != FModel->Root()) {
        prev = first->Parent;
      }
      if (prev) before = prev->Item;
    }
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      Ref<ITreeItem> item = GetTreeItem(FModel->IndexOf(*it));
      // A refused item stays in its list, and the loop goes on with the others.
      if (!item || !CanDeleteItem(item.get())) continue;
      if (Ref<ITreeItemList> owner = TTreeImplement::OwnerTreeItemList(item.get())) owner->Remove(item.get());
    }
  }
  // The update has to be closed by now, since RebuildNodes inside an open one does nothing but
  // drop the request.
  RebuildNodes(true);
  if (before) {
    const QModelIndex node = GetNode(before.get());
    // NoUpdate moves only the keyboard position; the node is not selected by it.
    if (node.isValid()) selectionModel()->setCurrentIndex(node, QItemSelectionModel::NoUpdate);
  }
}

void TITreeView::paintEvent(QPaintEvent* Event) {
  ApplyUpdates();
  QTreeView::paintEvent(Event);
}

void TITreeView::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_Delete && FAllowDeleteKey) {
    // FRebuilding and the signal blocker in RestoreNodeStates keep the rebuild's selection changes
    // from the callback, so it is called here by hand.
    DeleteSelectedItems(true);
    if (OnSelectionChanged) OnSelectionChanged(this);
    Event->accept();
    return;
  }
  QTreeView::keyPressEvent(Event);
}

void TITreeView::focusInEvent(QFocusEvent* Event) {
  QTreeView::focusInEvent(Event);
  if (OnGetFocus) OnGetFocus(this);
}

void TITreeView::SetParentBackground(bool Value) {
  if (Value == FParentBackground) return;
  FParentBackground = Value;
  viewport()->setAutoFillBackground(true);
  UpdateParentBackground();
}

void TITreeView::UpdateParentBackground() {
  QPalette pal = viewport()->palette();
  if (!FParentBackground || width() <= 0 || height() <= 0) {
    pal.setBrush(QPalette::Base, palette().brush(QPalette::Base));
    viewport()->setPalette(pal);
    return;
  }
  // The parent's background is painted into a picture of the view's current size and used as a
  // brush, so it has to be made again after each resize; resizeEvent does this.
  QImage bg(size(), QImage::Format_ARGB32_Premultiplied);
  bg.fill(Qt::transparent);
  PaintParentBackground(this, bg, true, true);
  // The viewport sits inside the frame: its part of the picture.
  const QPoint at = viewport()->mapTo(this, QPoint(0, 0));
  pal.setBrush(QPalette::Base, QBrush(QPixmap::fromImage(bg.copy(QRect(at, viewport()->size())))));
  viewport()->setPalette(pal);
}

void TITreeView::resizeEvent(QResizeEvent* Event) {
  QTreeView::resizeEvent(Event);
  if (FParentBackground) UpdateParentBackground();
}

QMimeData* TITreeView::CreateDragData() const {
  auto* data = new TTreeItemsMimeData;
  data->Source = this;
  for (const QModelIndex& i : SortedSelection())
    if (Ref<ITreeItem> item = GetTreeItem(i)) data->Items.push_back(item);
  // The empty entry only makes hasFormat in dragEnterEvent answer true; the items themselves
  // travel in the object's Items. QDrag takes ownership of the object in setMimeData.
  data->setData(QString::fromLatin1(kNodesMime), QByteArray());
  return data;
}

void TITreeView::startDrag(Qt::DropActions SupportedActions) {
  if (!AllowDragging()) return;
  // With a rebuild pending, GetTreeItem would answer null for each selected row, and the drag
  // would start without items.
  ApplyUpdates();
  auto* drag = new QDrag(this);
  drag->setMimeData(CreateDragData());
  // The moved items are the data's business: the nodes follow its change notification, so
  // nothing is removed here after the drop.
  drag->exec(SupportedActions & (Qt::CopyAction | Qt::MoveAction), Qt::MoveAction);
}

TDropPlacement TITreeView::DropPlacementAt(const QPoint& Pos, QModelIndex& Target) const {
  Target = indexAt(Pos);
  if (!Target.isValid()) return dpNowhere;
  const QRect r = visualRect(Target);
  // A strip at the top and bottom of a row means above and below, the rest means on the node. A
  // row 22 high has a margin of 4: offsets 0 to 3 are above, 18 to 21 below and 4 to 17 on the
  // node. Very low rows still get 2 pixels, and high ones no more than 12.
  const int margin = std::clamp(qRound(r.height() / 5.5), 2, 12);
  if (Pos.y() - r.top() < margin) return dpAbove;
  if (r.bottom() - Pos.y() < margin) return dpBelow;
  return dpOnNode;
}

bool TITreeView::AcceptsDrop(const QModelIndex& Target, TDropPlacement Mode,
                             const std::vector<Ref<ITreeItem>>& Selection, bool Copy) {
  Ref<ITreeItem> target = GetTreeItem(Target);
  if (!target) return true;
  if (Mode == dpOnNode && !ItemAcceptsChildren(Target, target.get())) return false;
  // A move may not name one of the dragged items, or something below one, as its target: the
  // branch would have to go into itself. A copy leaves the original where it is, so it is not
  // tested.
  if (!Copy) {
    for (const Ref<ITreeItem>& item : Selection)
      if (SameInterfaceObject(item.get(), target.get()) || TTreeImplement::IsChildOf(target.get(), item.get(), true))
        return false;
  }
  return true;
}

void TITreeView::dragEnterEvent(QDragEnterEvent* Event) {
  if (Event->mimeData() && Event->mimeData()->hasFormat(QString::fromLatin1(kNodesMime)))
    Event->acceptProposedAction();
  else
    Event->ignore();
}

void TITreeView::dragMoveEvent(QDragMoveEvent* Event) {
  QTreeView::dragMoveEvent(Event);  // scrolling and the drop indicator
  const auto* data = dynamic_cast<const TTreeItemsMimeData*>(Event->mimeData());
  if (!data) {
    Event->ignore();
    return;
  }
  ApplyUpdates();
  const bool copy = Event->modifiers() & Qt::ControlModifier;
  Event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
  QModelIndex target;
  const TDropPlacement mode = DropPlacementAt(Event->position().toPoint(), target);
  if (AcceptsDrop(target, mode, data->Items, copy))
    Event->accept();
  else
    Event->ignore();
}

void TITreeView::dropEvent(QDropEvent* Event) {
  const auto* data = dynamic_cast<const TTreeItemsMimeData*>(Event->mimeData());
  if (!data || !FTreeData) {
    Event->ignore();
    return;
  }
  ApplyUpdates();
  const bool copy = Event->modifiers() & Qt::ControlModifier;
  QModelIndex target;
  const TDropPlacement mode = DropPlacementAt(Event->position().toPoint(), target);
  // AcceptsDrop repeats the test of the drag moves for the final position; AllowDrop, which
  // derived classes can override, is asked only here, at the drop itself.
  if (!AcceptsDrop(target, mode, data->Items, copy) || !AllowDrop(target, data->Items, mode)) {
    Event->ignore();
    return;
  }
  Event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
  Event->accept();
  BeginUpdate();
  {
    auto endUpdate = Finally([&] { EndUpdate(); });
    MoveDroppedItems(data->Items, target, mode, copy);
  }
  // Requests raised during the move were dropped by the open update, so one rebuild is asked for
  // now. The states are found again by item, so a moved item keeps its selection and expansion.
  PostDelayedInit(true);
}

void TITreeView::MoveDroppedItems(const std::vector<Ref<ITreeItem>>& Items, const QModelIndex& Target,
                                  TDropPlacement Mode, bool Copy) {
  if (!FTreeData) return;
  Ref<ITreeItemList> source = FTreeData->CreateTreeItemList();
  if (!source) return;
  // This list only gathers the items for Insert. It is told not to own them before the first Add,
  // and it is emptied again at the end.
  source->SetOwnsItems(false);
  for (const Ref<ITreeItem>& item : Items) source->Add(item.get());
  Ref<ITreeItem> target = GetTreeItem(Target);
  Ref<ITreeItemList> destination;
  int32_t index = -1;
  if (!target) {
    destination = FTreeData->GetItems();
  } else {
    destination = TTreeImplement::OwnerTreeItemList(target.get());
    if (!destination) return;  // a target outside any list takes nothing
    index = destination->IndexOf(target.get());
    switch (Mode) {
      case dpNowhere:
        destination = FTreeData->GetItems();
        index = -1;
        break;
      case dpBelow:
        // Index -1 stands for the end of the list. In a list of 3, a drop below the item at 0
        // gives 1, while one below the item at 2 gives -1, as there is no item at 3 to insert
        // before.
        index = index + 1 < destination->Count() ? index + 1 : -1;
        break;
      case dpOnNode:
        destination = target->CreateItems();
        index = -1;
        break;
      case dpAbove:
        break;
    }
  }
  if (!destination) return;
  TTreeImplement::Insert(source.get(), destination.get(), index, Copy);
  source->Clear();
}

// ---- node-state tools

std::unique_ptr<TNodeStateList> SaveNodeStates(TITreeView* View) {
  auto states = std::make_unique<TNodeStateList>();
  if (!View) return states;
  TITreeModel* model = View->TreeModel();
  // The selection once, not per node.
  std::unordered_map<const TITreeNode*, bool> selected;
  for (const QModelIndex& i : SelectedRows(View->selectionModel())) selected.emplace(model->NodeOf(i), true);
  for (const TITreeNode& n : model->Nodes()) {
    const bool sel = selected.contains(&n);
    // A node without children is not recorded as expanded. Nodes neither selected nor expanded get
    // no entry, so the list stays short, and after a reset they come back collapsed and unselected
    // anyway.
    const bool exp = !n.Children.empty() && View->isExpanded(model->IndexOf(&n));
    if (sel || exp) states->push_back(TNodeStateItem{exp, sel, n.Item});
  }
  return states;
}

void RestoreNodeStates(TITreeView* View, std::unique_ptr<TNodeStateList>& States, bool FreeList) {
  if (!States || !View) return;
  View->BeginUpdate();
  {
    auto endUpdate = Finally([&] { View->EndUpdate(); });
    TITreeModel* model = View->TreeModel();
    // The entries by item (one entry per item at most).
    std::unordered_map<TObject*, size_t> byItem;
    byItem.reserve(States->size());
    // emplace keeps the first entry of an item; a second one for the same item is not used and
    // stays in the list, like the entries whose item has no node now.
    for (size_t i = 0; i < States->size(); ++i)
      if (const Ref<ITreeItem>& item = (*States)[i].Item) byItem.emplace(item->Self(), i);
    std::vector<bool> used(States->size(), false);
    QItemSelection selection;
    for (const TITreeNode& n : model->Nodes()) {
      if (byItem.empty()) break;
      const auto it = byItem.find(n.Key);
      if (it == byItem.end()) continue;
      const TNodeStateItem& s = (*States)[it->second];
      const QModelIndex index = model->IndexOf(&n);
      if (s.Expanded) View->setExpanded(index, true);
      if (s.Selected) selection.select(index, index);
      used[it->second] = true;
      byItem.erase(it);
    }
    if (!selection.isEmpty()) {
      // Silently: the view would work out the screen area of every restored range (a search of
      // its rows per range); the whole view is repainted after the rebuild anyway. Without the
      // rows flag: the model has one column, and widening the ranges to rows merges them one by
      // one against all before (quadratic).
      const QSignalBlocker quiet(View->selectionModel());
      View->selectionModel()->select(selection, QItemSelectionModel::Select);
    }
    // The entries used leave the list.
    size_t w = 0;
    // The unused entries move to the front in their old order: with 0 and 2 of four used, entry 1
    // goes to place 0, entry 3 to place 1, and the list shrinks to 2. Without FreeList the caller
    // can try them again later.
    for (size_t r = 0; r < States->size(); ++r)
      if (!used[r]) (*States)[w++] = std::move((*States)[r]);
    States->resize(w);
  }
  if (FreeList) States.reset();
}

void FreeNodeStates(std::unique_ptr<TNodeStateList>& States) { States.reset(); }

std::string TGetUniqueVirtualTreeNodeID::AsString(const TITreeView*, const QModelIndex& Node) {
  if (!Node.isValid()) return "0";
  // The row numbers run from the node up to the top level: row 2 below the top-level row 1 gives
  // "210", and the top-level row 3 alone gives "30".
  std::string id = std::to_string(Node.row());
  for (QModelIndex p = Node.parent(); p.isValid(); p = p.parent()) id += std::to_string(p.row());
  return id + "0";  // the invisible root
}

void ReadInfoNodeStates(TKVFStreamWinTypes& Stream, std::vector<TInfoNodeState>& States) {
  const int32_t count = Stream.ReadInteger();
  const int64_t left = Stream.GetSize() - Stream.GetStreamPosition();
  // Three booleans and a string of at least its 4-byte length per record.
  constexpr int64_t kMinRecord = 7;
  // The count is tested against the bytes left before memory is reserved for it: with 70 bytes
  // left, at most 10 records of 7 bytes can follow, so a count of 11 is refused. States is still
  // untouched when this throws.
  if (count < 0 || int64_t(count) > left / kMinRecord) throw EReadError(ResFmt(SNodeStateCountDamaged, count));
  States.clear();
  States.reserve(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    TInfoNodeState s;
    s.Expanded = Stream.ReadBool();
    s.Selected = Stream.ReadBool();
    s.Focused = Stream.ReadBool();
    s.NodeId = Stream.ReadString();
    States.push_back(std::move(s));
  }
}

}  // namespace qb::controls
