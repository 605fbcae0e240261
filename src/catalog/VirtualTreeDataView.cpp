/*
 * Keeps a tree control and a slide show document in step: document changes arrive as update items
 * and become node resets, while clicks, keys and drops go back to the view controller, the
 * clipboard service or the insert service. The control is borrowed through SetVirtualTreeData,
 * which hangs handlers on it that capture the view, so it must be let go before the view dies.
 * Nodes are made lazily; look-ups therefore go either by object over initialized nodes or by path
 * over existing ones, and callers must expect null. Selection passes both ways, and
 * UpdatingSelection keeps the controller's own change from being reported back to it. What object
 * a node stands for is left to a descendant through GetNodeObject.
 */
#include "catalog/VirtualTreeDataView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <algorithm>

#include "core/ScopeGuard.h"
#include "document/DocumentIntf.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SSOOperation.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/MainProperties.h"
#include "streams/chunked/KVFStream.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

// ITreeViewState of a view: counts on the view's companion, whose identity it shares.
class TTreeViewStateIntf : public Implements<TAggregatedObject, ITreeViewState> {
  QB_CLASS(TTreeViewStateIntf, TAggregatedObject)
 public:
  // Controller is the view's own interface, handed to the base for the shared identity. AView is
  // only stored here, so this can run while the view is still being constructed.
  TTreeViewStateIntf(IInterface* Controller, TCustomVirtualTreeDataView* AView) : Implements(Controller), FView(AView) {}
  bool SaveState(IKVFStream* Stream) override { return FView->SaveState(Stream); }
  bool LoadState(IKVFStream* Stream) override { return FView->LoadState(Stream); }

 private:
  TCustomVirtualTreeDataView* FView;  // the view owns this part
};

namespace {

// The event that runs a pending goto once the layout is done (the first user message plus one).
const QEvent::Type GotoEventType = static_cast<QEvent::Type>(QEvent::User + 1);

// Both masks are handed to GetOptimizedUpdates in DoSlideShowModified and say which document
// changes this view asks for.
constexpr TUpdateItemMoreInfo TreeViewModifications =
    UpdateItemMoreSet({uimFullUpdate, uimDurationChanged, uimContentChanged, uimEnabledChanged, uimThumbnailChanged,
                       uimTransparencyChanged, uimChildCountChanged, uimTextChanged});
constexpr TUpdateTypes TreeViewUpdateTypes = UpdateTypeSet({utModified, utInserted, utDeleted, utSorted});

// Gives null both for a null object and for one that is not a collection, so callers test the list
// before they read a count.
TSlideShowObjectList* TreeViewChildListOf(TSlideShowObject* O) {
  if (!O) return nullptr;
  Ref<ICollection> c = Query<ICollection>(O->AsIInterface());
  return c ? c->Collection() : nullptr;
}

Ref<ISlideShowObject> TreeViewAsObject(TSlideShowObject* O) {
  return O ? Query<ISlideShowObject>(O->AsIInterface()) : nullptr;
}

// The node's top-level ancestor (the node itself at the top level).
TVirtualTreeDataNode* TopLevelOf(TVirtualTreeData* Tree, TVirtualTreeDataNode* Node) {
  if (!Node || Node == Tree->RootNode()) return nullptr;
  return Tree->GetFirstParent(Node);
}

// Every object below O in document order.
void AddDescendants(TSlideShowObject* O, ISimpleSlideShowObjectList* List) {
  TSlideShowObjectList* children = TreeViewChildListOf(O);
  for (int32_t i = 0; children && i < children->Count(); ++i) {
    TSlideShowObject* c = (*children)[i];
    List->Add(TreeViewAsObject(c));
    AddDescendants(c, List);
  }
}

// A path without its last element.
Ref<IPath> ParentPathOf(IPath* Path) {
  Ref<IPath> p = Path ? Path->ClonePath() : NewPath();
  if (p->Count() > 0) p->Delete(p->Count() - 1);
  return p;
}

}  // namespace

// The state part is created last and receives a pointer to a view that is not finished yet, so its
// constructor must not call into the view.
TCustomVirtualTreeDataView::TCustomVirtualTreeDataView(QWidget* Owner)
    : TSlideShowTreeControlView(Owner),
      FGeneratedThumbnails(NewSimpleSlideShowObjectList()),
      FStateIntf(New<TTreeViewStateIntf>(AsIInterface(), this)) {}

// DeInit comes first because it still needs the control to remove the nodes; only then does
// SetVirtualTreeData take away the handlers that capture this view. The descendant part is already
// destroyed here, so virtual calls reach this class's versions, and a descendant with its own
// clean-up must do it in its own destructor.
TCustomVirtualTreeDataView::~TCustomVirtualTreeDataView() {
  try {
    DeInit();
    SetVirtualTreeData(nullptr);
  } catch (...) {
    // A destructor must not throw: the view goes whether or not it let go of its data.
  }
}

// Only ITreeViewState is answered by the separate part; other ids go to the base. The reference
// added here belongs to the caller.
HResult TCustomVirtualTreeDataView::QueryViewInterface(const Guid& iid, void** out) noexcept {
  if (iid == ITreeViewState::IID && FStateIntf) {
    auto* intf = static_cast<ITreeViewState*>(FStateIntf.get());
    intf->_AddRef();
    *out = intf;
    return S_OK;
  }
  return TSlideShowTreeControlView::QueryViewInterface(iid, out);
}

// ---- what a descendant answers ---------------------------------------------------------------

Ref<ISlideShowObject> TCustomVirtualTreeDataView::GetNodeObject(TVirtualTreeDataNode*) { return nullptr; }

// The defaults mean no particular place: no new row, no time offset, and -1 for index and track.
// InsertDropped passes them on as they are for a drop inside a node, so a descendant that lays its
// children out by time or row has to answer here.
void TCustomVirtualTreeDataView::GetDropPosition(TVirtualTreeDataNode*, TPoint, bool& NewRow, int32_t& TimeOffset,
                                                 int32_t& Index, int32_t& Track) {
  NewRow = false;
  TimeOffset = 0;
  Index = -1;
  Track = -1;
}

// Walks the nodes with the calls that do not initialize them and compares interface pointers. An
// object whose node is missing or not yet initialized is not found, so null does not mean that the
// object is gone from the document. The cost grows with the number of nodes.
TVirtualTreeDataNode* TCustomVirtualTreeDataView::FindNode(ISlideShowObject* SlideShowObject) {
  if (!FVirtualTreeData || !SlideShowObject) return nullptr;
  for (auto* n = FVirtualTreeData->GetFirstNoInit(); n; n = FVirtualTreeData->GetNextNoInit(n))
    if (n->Has(nsInitialized) && GetNodeObject(n).get() == SlideShowObject) return n;
  return nullptr;
}

// Handles only the thumbnail flag; the repaint at the end of DoSlideShowModified covers the other
// changes. The last parameter is the caller's list of nodes to reset, to which this version adds
// nothing.
void TCustomVirtualTreeDataView::NodeModified(TVirtualTreeDataNode* Node, TUpdateItemMoreInfo More,
                                              std::vector<TVirtualTreeDataNode*>&) {
  if (!(More & UpdateItemMoreSet(uimThumbnailChanged)) || !Node || !Node->Has(nsInitialized)) return;
  // The list holds an object once, however often its thumbnail is reported before the list is
  // worked off.
  if (Ref<ISlideShowObject> o = GetNodeObject(Node))
    if (FGeneratedThumbnails->IndexOf(o) < 0) FGeneratedThumbnails->Add(o);
  ApplyThumbnailChanges();
}

// With a valid cache only the changed nodes that are in it are repainted. Without one it is not
// known which nodes are shown, so the whole control is invalidated. The list is emptied in both
// cases; without a control it is kept.
void TCustomVirtualTreeDataView::ApplyThumbnailChanges() {
  if (!FVirtualTreeData) return;
  TVisibleNodeCache& cache = FVirtualTreeData->VisibleNodeCache();
  if (cache.Valid) {
    for (int32_t i = 0; i < FGeneratedThumbnails->GetCount(); ++i)
      if (TVirtualTreeDataNode* n = FindNode(FGeneratedThumbnails->Get(i).get()); n && cache.FindNode(n))
        FVirtualTreeData->InvalidateNode(n);
  } else {
    FVirtualTreeData->Invalidate(true, true);
  }
  FGeneratedThumbnails->Clear();
}

// Passing null detaches the view, passing the same control again just sets the handlers anew. The
// control is neither created nor destroyed here. A handler added below also has to be cleared in
// the block for the old control, or that control would keep calling a view that may be gone.
void TCustomVirtualTreeDataView::SetVirtualTreeData(TVirtualTreeData* AVirtualTreeData) {
  if (TVirtualTreeData* old = FVirtualTreeData; old && old != AVirtualTreeData) {
    // The control given up calls nothing of the view any more.
    old->OnContextMenu = nullptr;
    old->OnGetDropEffect = nullptr;
    old->OnDragLeave = nullptr;
    old->OnDrop = nullptr;
    old->OnSelectionChanged = nullptr;
    old->OnDblClick = nullptr;
    old->OnFocusChanged = nullptr;
    old->OnKeyDown = nullptr;
    old->OnInitChildren = nullptr;
    old->OnExpandedNode = nullptr;
    old->OnCollapsedNode = nullptr;
  }
  FVirtualTreeData = AVirtualTreeData;
  TVirtualTreeData* t = FVirtualTreeData;
  if (!t) return;
  t->OnContextMenu = [this](TObject*, int32_t, int32_t) { ShowTaskPopupMenu(); };
  // E is passed on by reference, which is how the chosen effect gets back to the control.
  t->OnGetDropEffect = [this](TVirtualTreeData*, controls::TShiftState S, TVirtualTreeDataNode* N,
                              TVirtualTreeDataAttachMode M, TPoint P, int32_t& E) { DoTreeGetDropEffect(S, N, M, P, E); };
  t->OnDragLeave = [this](TVirtualTreeData*) {
    if (FVirtualTreeData) FVirtualTreeData->DragEnd();
  };
  t->OnDrop = [this](TVirtualTreeData*, controls::TShiftState S, TVirtualTreeDataNode* N, TVirtualTreeDataAttachMode M,
                     TPoint P, int32_t& E) { DoTreeDrop(S, N, M, P, E); };
  t->OnSelectionChanged = [this](TVirtualTreeData*) { DoTreeSelectionChanged(); };
  t->OnWMSetFocus = nullptr;
  t->OnWMKillFocus = nullptr;
  t->OnDblClick = [this](TVirtualTreeData*) { DoTreeDblClick(); };
  t->OnFocusChanged = [this](TVirtualTreeData*) { DoTreeFocusChanged(); };
  t->OnKeyDown = [this](TVirtualTreeData*, int32_t Key, controls::TShiftState Shift) { DoTreeKeyDown(Key, Shift); };
  // ChildCount keeps the value the control came with when the node has no object or its object is
  // not a collection.
  t->OnInitChildren = [this](TVirtualTreeData*, TVirtualTreeDataNode* Node, int32_t& ChildCount) {
    Ref<ISlideShowObject> o = GetNodeObject(Node);
    if (TSlideShowObjectList* list = TreeViewChildListOf(o ? o->SlideShowObject() : nullptr)) ChildCount = list->Count();
  };
  t->OnExpandedNode = [this](TVirtualTreeData*, TVirtualTreeDataNode* Node) { DoTreeExpanded(Node); };
  t->OnCollapsedNode = [this](TVirtualTreeData*, TVirtualTreeDataNode* Node) { DoTreeCollapsed(Node); };
}

// ---- lifecycle ---------------------------------------------------------------------------------

void TCustomVirtualTreeDataView::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  BeginChange();
  auto endChange = Finally([&] { EndChange(); });
  // The base runs DoDocumentInstanceChanging at its end: the root is reset and the top level
  // follows the document.
  TSlideShowTreeControlView::Init(Document, Controller);
}

// The nodes go before the base lets go of the document. The cache is invalidated ahead of the
// removal so that it is not used with nodes that are about to disappear.
void TCustomVirtualTreeDataView::DeInit() {
  if (FVirtualTreeData) {
    BeginChange();
    FVirtualTreeData->BeginUpdate();
    FVirtualTreeData->VisibleNodeCache().Invalidate();
    FVirtualTreeData->SetRootNodeCount(0);
    FVirtualTreeData->EndUpdate();
    EndChange();
  }
  FGoto = nullptr;
  // An event that is already posted cannot be relied on to vanish; it still arrives, finds this
  // flag false and does nothing.
  FGotoPending = false;
  TSlideShowTreeControlView::DeInit();
}

// The base goes first so that Document() already answers for the new state when the top level is
// counted. Without Force the synchronizing step ends early if the number of root nodes already
// fits.
void TCustomVirtualTreeDataView::DoDocumentInstanceChanging() {
  TSlideShowTreeControlView::DoDocumentInstanceChanging();
  if (!FVirtualTreeData) return;
  FVirtualTreeData->ResetNode(FVirtualTreeData->RootNode());
  SynchronizeTopLevelNodes(false);
}

TSlideShow* TCustomVirtualTreeDataView::DocumentSlideShow() const { return SlideShowOfDocument(Document().get()); }

// Null is let through, but the control is not checked: callers must have made sure that it is set.
void TCustomVirtualTreeDataView::ResetTopLevelNode(TVirtualTreeDataNode* Node) {
  if (Node) FVirtualTreeData->ResetNode(Node);
}

// Without Force equal counts are taken as in step: 5 root nodes for 5 objects change nothing.
// After a sort, or an insertion and a deletion together, the counts can match while nodes show the
// wrong objects, so DoSlideShowModified passes true. No document or no object list counts as 0 and
// empties the tree.
void TCustomVirtualTreeDataView::SynchronizeTopLevelNodes(bool Force) {
  if (!FVirtualTreeData) return;
  TSlideShow* show = DocumentSlideShow();
  const int32_t count = show && show->Objects() ? show->Objects()->Count() : 0;
  if (!Force && FVirtualTreeData->RootNodeCount() == count) return;
  TVirtualTreeData* t = FVirtualTreeData;
  t->BeginUpdate();
  // Surplus nodes go from the end, missing ones are appended; then every top-level node is
  // reset, so that each shows the object at its index again.
  t->SetRootNodeCount(count);
  // NextSibling is read after the node's reset, so a reset must leave the node itself in place and
  // may only renew what hangs on it.
  for (auto* n = t->GetFirstNode(); n; n = n->NextSibling) ResetTopLevelNode(n);
  t->VisibleNodeCache().Invalidate();
  t->EndUpdate();
}

// ---- node look-ups -----------------------------------------------------------------------------

TVirtualTreeDataNode* TCustomVirtualTreeDataView::NodeOfPath(IPath* Path) const {
  if (!FVirtualTreeData || !Path || Path->Count() == 0) return nullptr;
  TVirtualTreeDataNode* n = FVirtualTreeData->GetFirstNode();
  const int32_t count = Path->Count();
  for (int32_t i = 0; i < count && n; ++i) {
    for (int32_t k = Path->GetItem(i); k > 0 && n; --k) n = n->NextSibling;
    // A negative index skips the sibling loop and would pass for index 0 without this test.
    if (!n || Path->GetItem(i) < 0) return nullptr;
    if (i + 1 < count) n = n->FirstChild;
  }
  return n;
}

// Returns the last node reached instead of null. For [1, 4, 0], where the second top-level node
// has three children without nodes below them, the result is the third child. The node need not be
// an ancestor of the path's target, since an index that is too large ends at the last sibling.
TVirtualTreeDataNode* TCustomVirtualTreeDataView::DeepestNodeOfPath(IPath* Path) const {
  if (!FVirtualTreeData || !Path || Path->Count() == 0) return nullptr;
  TVirtualTreeDataNode* n = FVirtualTreeData->GetFirstNode();
  TVirtualTreeDataNode* last = nullptr;
  const int32_t count = Path->Count();
  for (int32_t i = 0; i < count && n; ++i) {
    // An index beyond the last sibling stops at the last sibling.
    for (int32_t k = Path->GetItem(i); k > 0 && n->NextSibling; --k) n = n->NextSibling;
    last = n;
    if (i + 1 < count) n = n->FirstChild;
  }
  return last;
}

// Like NodeOfPath, but a branch without child nodes yields the node above it, and MissingLevels
// says how far the object lies below. With path [0, 2, 1] and no children flagged on the first
// top-level node, that node is returned with 2 missing levels. Callers must look at MissingLevels
// before they take the node for the object's own.
TVirtualTreeDataNode* TCustomVirtualTreeDataView::NodeOfObjectLevels(ISlideShowObject* SlideShowObject,
                                                                     int32_t& MissingLevels) const {
  MissingLevels = 0;
  if (!FVirtualTreeData || !SlideShowObject) return nullptr;
  Ref<IPath> path = SlideShowObject->Path();
  const int32_t count = path ? path->Count() : 0;
  if (count == 0) return nullptr;
  TVirtualTreeDataNode* n = FVirtualTreeData->GetFirstNode();
  for (int32_t i = 0; i < count && n; ++i) {
    for (int32_t k = path->GetItem(i); k > 0 && n; --k) n = n->NextSibling;
    if (!n) return nullptr;
    if (i + 1 == count) return n;
    if (!n->Has(nsHasChildren)) {
      MissingLevels = count - 1 - i;
      return n;
    }
    n = n->FirstChild;
  }
  return nullptr;
}

// ---- document changes --------------------------------------------------------------------------

void TCustomVirtualTreeDataView::DoSlideShowModified() {
  TSlideShowTreeControlView::DoSlideShowModified();
  if (!FVirtualTreeData) return;
  TLifeTimeManagedResult<TUpdateList> updates = GetOptimizedUpdates(TreeViewModifications, TreeViewUpdateTypes, false);
  TUpdateList* list = updates.Object;
  if (!list || list->Empty()) return;
  TVirtualTreeData* t = FVirtualTreeData;
  std::vector<TVirtualTreeDataNode*> toReset;
  // Ignores null and duplicates, so ten insertions below one top-level node cost a single reset.
  auto collect = [&](TVirtualTreeDataNode* n) {
    if (n && std::find(toReset.begin(), toReset.end(), n) == toReset.end()) toReset.push_back(n);
  };
  bool full = false;
  t->BeginUpdate();
  const bool initAll = t->InitAllNodes;
  // Stays off until the rebuild is done and is put back just before EndUpdate. A return added in
  // between would leave both the flag and the update bracket as they are here.
  t->InitAllNodes = false;
  // Once a full rebuild is due the remaining items are of no interest, because it takes the top
  // level from the document again.
  for (int32_t i = 0; i < list->Count() && !full; ++i) {
    const TUpdateItem& item = list->Item(i);
    // Changes sent by this view itself are skipped.
    if (item.Sender == static_cast<const TObject*>(this)) continue;
    switch (item.UpdateType) {
      case utModified:
        if (TVirtualTreeDataNode* n = NodeOfPath(item.Path.get())) NodeModified(n, item.More, toReset);
        break;
      case utInserted: {
        // A path of one element, such as [4], names a new top-level object and needs a new root
        // node. [4, 1] lies below a root node, and resetting that one is enough.
        if (!item.Path || item.Path->Count() < 2) {
          full = true;
          break;
        }
        TVirtualTreeDataNode* n = NodeOfPath(item.Path.get());
        // An object appended at the end has no node at its index yet: for [1, 3] under a node with
        // three children the look-up fails, and the parent [1] is used. Both ways lead to the same
        // top-level node. If the parent has no node either, the top level is rebuilt.
        if (!n) {
          Ref<IPath> parent = ParentPathOf(item.Path.get());
          n = NodeOfPath(parent.get());
        }
        if (n)
          collect(TopLevelOf(t, n));
        else
          full = true;
        break;
      }
      case utDeleted: {
        TVirtualTreeDataNode* n = NodeOfPath(item.Path.get());
        // An object whose node was never made leaves nothing to remove.
        if (!n) break;
        if (n->Parent == t->RootNode()) {
          full = true;
          break;
        }
        // The parent is read before the node is deleted. Only nodes below the top level are
        // deleted here, so the top-level nodes already collected stay valid.
        collect(TopLevelOf(t, n->Parent));
        t->DeleteNode(n, true);
        break;
      }
      case utSorted: {
        Ref<IPath> parent = ParentPathOf(item.Path.get());
        // [2] has an empty parent path, which means that the top level itself was sorted. For [2,
        // 0] the children of the third top-level node changed their order, and that node is reset.
        if (parent->Count() < 1 || !item.Path || item.Path->Count() < 2) {
          full = true;
          break;
        }
        collect(TopLevelOf(t, NodeOfPath(parent.get())));
        break;
      }
      default:
        break;
    }
  }
  bool rebuilt = false;
  // The collected nodes are not touched after a full rebuild: setting the root count may have
  // removed them, so their pointers can no longer be used.
  if (full) {
    SynchronizeTopLevelNodes(true);
    rebuilt = true;
  } else if (!toReset.empty()) {
    for (TVirtualTreeDataNode* n : toReset) ResetTopLevelNode(n);
    t->Changed();
    t->VisibleNodeCache().Invalidate();
    rebuilt = true;
  }
  t->InitAllNodes = initAll;
  // True only for a single update that carries the thumbnail flag and nothing else. NodeModified
  // has then already seen to the repaint, so the cached values and the rest of the picture are
  // kept. Two thumbnail updates in one go take the full way.
  const bool thumbnailOnly = list->Count() == 1 && list->Item(0).UpdateType == utModified &&
                             list->Item(0).More == UpdateItemMoreSet(uimThumbnailChanged);
  if (!thumbnailOnly) t->ResetCachedValues();
  t->EndUpdate();
  // The control builds no cache inside its bracket: after a rebuild or a reset it is built
  // again now, so that the shown nodes are made at once.
  if (rebuilt) t->BuildVisibleNodeCache(true);
  if (!thumbnailOnly) t->Invalidate(true, true);
  t->update();
}

// ---- controller to control ---------------------------------------------------------------------

void TCustomVirtualTreeDataView::DoChangeSelection() {
  TSlideShowTreeControlView::DoChangeSelection();
  if (!FVirtualTreeData) return;
  TVirtualTreeData* t = FVirtualTreeData;
  UpdatingSelection = true;
  t->BeginUpdate();
  t->ChangeSelectionClear(false);
  if (Ref<ISelectionEnumerable> selection = Selection()) {
    Ref<IListEnumerator<IInterface>> e = selection->GetEnumerator();
    while (e && e->MoveNext()) {
      Ref<ISlideShowObject> o = Query<ISlideShowObject>(e->GetCurrent());
      if (TVirtualTreeDataNode* n = FindNode(o.get())) {
        t->InitNodeNow(n);
        t->ChangeSelection(n, true, false);
      }
    }
  }
  t->EndUpdate();
  // Cleared only after EndUpdate, so that an event raised when the bracket closes is still held
  // back.
  UpdatingSelection = false;
  t->Invalidate(true, true);
}

// The node is null when nothing is focused or the focused object has no initialized node, and is
// passed to the control like that.
void TCustomVirtualTreeDataView::DoChangeFocusedObject() {
  TSlideShowTreeControlView::DoChangeFocusedObject();
  if (!FVirtualTreeData) return;
  Ref<IItemSelection> selection = ItemSelection();
  Ref<ISlideShowObject> focused = selection ? Query<ISlideShowObject>(selection->GetFocused()) : nullptr;
  TVirtualTreeDataNode* n = focused ? FindNode(focused.get()) : nullptr;
  FVirtualTreeData->FocusNode(n, true);
  FVirtualTreeData->Invalidate(true, true);
}

void TCustomVirtualTreeDataView::DoChangeExpanded(IInterface* SlideShowObject) {
  TSlideShowTreeControlView::DoChangeExpanded(SlideShowObject);
  if (!FVirtualTreeData) return;
  Ref<ISlideShowObject> o = Query<ISlideShowObject>(SlideShowObject);
  TVirtualTreeDataNode* n = o ? FindNode(o.get()) : nullptr;
  if (!n) return;
  // The node is made again lazily with the expanded state the descendant reads back.
  FVirtualTreeData->ResetNode(n);
  FVirtualTreeData->VisibleNodeCache().Invalidate();
  FVirtualTreeData->Invalidate(true, true);
  FVirtualTreeData->update();
}

void TCustomVirtualTreeDataView::DoGoto(IPath* Path) {
  TSlideShowTreeControlView::DoGoto(Path);
  GotoSlideShowObjectPath(Path);
}

// Only notes the target and posts an event, because the nodes may not be laid out yet. The path is
// cloned since the caller may change its own before the event arrives. Several calls in a row
// share one event, and the last path wins; a null path cancels the move. The result is always
// null, as the target is not looked up here. Qt takes over the posted event and deletes it.
Ref<ISlideShowObject> TCustomVirtualTreeDataView::GotoSlideShowObjectPath(IPath* Path) {
  FGoto = Path ? Path->ClonePath() : nullptr;
  if (!FGotoPending) {
    FGotoPending = true;
    QCoreApplication::postEvent(this, new QEvent(GotoEventType));
  }
  return nullptr;
}

// The event counts as handled even when DeInit has withdrawn the goto in the meantime.
bool TCustomVirtualTreeDataView::event(QEvent* Event) {
  if (Event->type() == GotoEventType) {
    if (FGotoPending) WmGotoSlideShowObjectPath();
    return true;
  }
  return TSlideShowTreeControlView::event(Event);
}

// Opens the tree step by step until the target has a node. For [1, 2] with the second top-level
// node collapsed and childless, the first pass expands that node, which makes its children, and
// the second pass finds the target and scrolls to it.
void TCustomVirtualTreeDataView::WmGotoSlideShowObjectPath() {
  // Cleared before the work, so that a goto requested while nodes are being expanded posts a new
  // event.
  FGotoPending = false;
  if (!FVirtualTreeData || !FGoto) return;
  TVirtualTreeData* t = FVirtualTreeData;
  // Each pass opens one more level; a path is never deeper than its element count.
  for (int32_t pass = 0; pass <= FGoto->Count() + 1; ++pass) {
    if (TVirtualTreeDataNode* n = NodeOfPath(FGoto.get())) {
      if (n->Parent && n->Parent != t->RootNode()) t->SetExpanded(n->Parent, true);
      t->ScrollIntoView(n);
      return;
    }
    TVirtualTreeDataNode* deepest = DeepestNodeOfPath(FGoto.get());
    // A node that is already expanded will not gain further children by expanding it again, so the
    // path leads nowhere and the walk gives up.
    if (!deepest || deepest->Has(nsExpanded)) return;
    t->SetExpanded(deepest, true);
    if (!deepest->FirstChild) return;
    t->FullExpand(deepest->FirstChild, false);
  }
}

// ---- control to controller ---------------------------------------------------------------------

Ref<ISlideShowObject> TCustomVirtualTreeDataView::GetFirstSelected() {
  if (!FVirtualTreeData) return nullptr;
  TVirtualTreeDataNode* n = FVirtualTreeData->GetFirstSelected();
  return n ? GetNodeObject(n) : nullptr;
}

Ref<ISlideShowObject> TCustomVirtualTreeDataView::GetLastSelected() {
  if (!FVirtualTreeData) return nullptr;
  TVirtualTreeDataNode* last = nullptr;
  for (auto* n = FVirtualTreeData->GetFirstSelected(); n; n = FVirtualTreeData->GetNextSelected(n)) last = n;
  return last ? GetNodeObject(last) : nullptr;
}

// Called with null it starts the walk, then each result is passed in to get the next one; null
// ends it. Usually the control's next selected node is the answer.
Ref<ISlideShowObject> TCustomVirtualTreeDataView::GetNextSelected(ISlideShowObject* SlideShowObject) {
  if (!SlideShowObject) return GetFirstSelected();
  int32_t missing = 0;
  TVirtualTreeDataNode* node = NodeOfObjectLevels(SlideShowObject, missing);
  if (!node) return nullptr;
  if (missing > 0) {
    // The object lies in a branch whose nodes were never made: the walk goes on through the
    // document in pre-order until it is back at the level of the node that exists.
    TSlideShowObject* cur = SlideShowObject->SlideShowObject();
    // Inside a branch without nodes all objects count as selected along with the node above them,
    // so the first child comes next.
    if (TSlideShowObjectList* children = TreeViewChildListOf(cur); children && children->Count() > 0)
      return TreeViewAsObject((*children)[0]);
    // With path [0, 2, 1] and 2 missing levels, the candidates are [0, 2, 2] and then, one level
    // up, [0, 3]. If neither exists the branch is done, and the next selected node after the
    // top-level one follows.
    for (int32_t level = missing; cur && level > 0; --level) {
      TSlideShowObjectList* owner = cur->GetOwnerList();
      const int32_t index = owner ? owner->IndexOf(cur) : -1;
      if (owner && index >= 0 && index + 1 < owner->Count()) return TreeViewAsObject((*owner)[index + 1]);
      cur = GetParentSlideShowObjectEx(cur);
    }
  }
  // A collapsed node whose children were never made is passed like a plain node: the next
  // selected node follows it.
  TVirtualTreeDataNode* next = FVirtualTreeData->GetNextSelected(node);
  return next ? GetNodeObject(next) : nullptr;
}

// Takes only what is selected in the control; objects inside a collapsed branch are not added,
// unlike in GetSortedSelection.
Ref<ISimpleSlideShowObjectList> TCustomVirtualTreeDataView::GetVisibleSelection() {
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  if (!FVirtualTreeData) return list;
  for (auto* n = FVirtualTreeData->GetFirstSelected(); n; n = FVirtualTreeData->GetNextSelected(n))
    if (Ref<ISlideShowObject> o = GetNodeObject(n)) list->Add(o);
  return list;
}

Ref<ISimpleSlideShowObjectList> TCustomVirtualTreeDataView::GetSortedSelection() {
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  if (!FVirtualTreeData) return list;
  for (auto* n = FVirtualTreeData->GetFirstSelected(); n; n = FVirtualTreeData->GetNextSelected(n)) {
    Ref<ISlideShowObject> o = GetNodeObject(n);
    if (!o) continue;
    list->Add(o);
    // A collapsed node stands for everything below it: with three plain children it adds four
    // objects. An expanded one adds only itself, because its children have nodes of their own that
    // this walk meets if they are selected.
    if (!n->Has(nsExpanded)) AddDescendants(o->SlideShowObject(), list.get());
  }
  return list;
}

// Leaves out nodes for which the control reports a selected parent, so an operation on the list
// does not meet an object both by itself and as part of its parent.
Ref<ISimpleSlideShowObjectList> TCustomVirtualTreeDataView::GetSortedSelectionWithoutChildren() {
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  if (!FVirtualTreeData) return list;
  for (auto* n = FVirtualTreeData->GetFirstSelected(); n; n = FVirtualTreeData->GetNextSelected(n))
    if (!FVirtualTreeData->ParentSelected(n))
      if (Ref<ISlideShowObject> o = GetNodeObject(n)) list->Add(o);
  return list;
}

Ref<ISlideShowObject> TCustomVirtualTreeDataView::FocusedNode() {
  TVirtualTreeDataNode* n = FVirtualTreeData ? FVirtualTreeData->FocusedNode() : nullptr;
  return n ? GetNodeObject(n) : nullptr;
}

int32_t TCustomVirtualTreeDataView::SelectedCount() { return FVirtualTreeData ? FVirtualTreeData->SelectedCount() : 0; }

// For an object in a branch without nodes the look-up ends at the node above it, and that node's
// selection is the answer. This fits GetNextSelected, which counts such objects as selected along
// with it.
bool TCustomVirtualTreeDataView::IsSlideShowObjectSelected(ISlideShowObject* SlideShowObject) {
  int32_t missing = 0;
  TVirtualTreeDataNode* n = NodeOfObjectLevels(SlideShowObject, missing);
  return n && n->Has(nsSelected);
}

// Selects the object's node and opens the branches above it. If the node does not exist yet, the
// deepest one on the way is expanded and nothing is selected in the control. The base is called in
// either case, also without a control.
void TCustomVirtualTreeDataView::SelectSlideShowObject(ISlideShowObject* SlideShowObject, bool WithChildren,
                                                       bool DoSelection) {
  if (FVirtualTreeData && SlideShowObject) {
    TVirtualTreeData* t = FVirtualTreeData;
    Ref<IPath> path = SlideShowObject->Path();
    BeginChange();
    t->BeginUpdate();
    TVirtualTreeDataNode* n = NodeOfPath(path.get());
    if (n) {
      t->InitNodeNow(n);
      t->ChangeSelection(n, true, true);
      if (DoSelection) t->DoSelection(n, cmNode, 0);
    } else if ((n = DeepestNodeOfPath(path.get()))) {
      t->SetExpanded(n, true);
    }
    // Runs from whichever node was found, the target or the deepest one, up to but not including
    // the root.
    for (auto* p = n ? n->Parent : nullptr; p && p != t->RootNode(); p = p->Parent) t->SetExpanded(p, true);
    t->EndUpdate();
    EndChange();
  }
  TSlideShowTreeControlView::SelectSlideShowObject(SlideShowObject, WithChildren, DoSelection);
}

// Null takes the focus away, whereas an object that has no node leaves the focus where it is.
void TCustomVirtualTreeDataView::SetFocusedNode(ISlideShowObject* SlideShowObject) {
  if (!FVirtualTreeData) return;
  if (!SlideShowObject) {
    FVirtualTreeData->ChangeFocused(nullptr, true);
    return;
  }
  Ref<IPath> path = SlideShowObject->Path();
  if (TVirtualTreeDataNode* n = NodeOfPath(path.get())) FVirtualTreeData->SetFocusedNode(n);
}

// As in the two methods below, the base comes first and is called even if there is no control.
void TCustomVirtualTreeDataView::ClearSelection() {
  TSlideShowTreeControlView::ClearSelection();
  if (FVirtualTreeData) FVirtualTreeData->ClearSelection();
}

void TCustomVirtualTreeDataView::InvertSelection() {
  TSlideShowTreeControlView::InvertSelection();
  if (FVirtualTreeData) FVirtualTreeData->InvertSelection();
}

void TCustomVirtualTreeDataView::SelectAll() {
  TSlideShowTreeControlView::SelectAll();
  if (FVirtualTreeData) FVirtualTreeData->SelectAll();
}

bool TCustomVirtualTreeDataView::IsFocused() { return FVirtualTreeData && FVirtualTreeData->hasFocus(); }

// FindNode gives null without a control, so the control needs no test of its own after the node
// has been found.
void TCustomVirtualTreeDataView::SetExpanded(ISlideShowObject* SlideShowObject, bool Expanded) {
  TVirtualTreeDataNode* n = FindNode(SlideShowObject);
  if (!n) return;
  FVirtualTreeData->SetExpanded(n, Expanded);
  if (ViewController() && !SuppressNotification) NotifyExpandedChanged(SlideShowObject);
}

bool TCustomVirtualTreeDataView::GetExpanded(ISlideShowObject* SlideShowObject) {
  TVirtualTreeDataNode* n = FindNode(SlideShowObject);
  return n && n->Has(nsInitialized) && n->Has(nsExpanded);
}

bool TCustomVirtualTreeDataView::IsExpanded(ISlideShowObject* SlideShowObject) {
  TVirtualTreeDataNode* n = FindNode(SlideShowObject);
  return n && n->Has(nsExpanded);
}

void TCustomVirtualTreeDataView::SetSelected(ISlideShowObject* SlideShowObject, bool bSelected) {
  TVirtualTreeDataNode* n = FindNode(SlideShowObject);
  if (!n) return;
  FVirtualTreeData->InitNodeNow(n);
  FVirtualTreeData->ChangeSelection(n, bSelected, true);
}

// ---- the control's events ----------------------------------------------------------------------

void TCustomVirtualTreeDataView::DoTreeSelectionChanged() {
  if (UpdatingSelection || SuppressNotification || !ViewController()) return;
  NotifySelectionChanged();
}

void TCustomVirtualTreeDataView::DoTreeFocusChanged() {
  if (UpdatingSelection || SuppressNotification || !ViewController()) return;
  NotifyFocusedObjectChanged();
}

// Serves collapsing as well. The notification carries only the object, so a receiver has to ask
// for the new state.
void TCustomVirtualTreeDataView::DoTreeExpanded(TVirtualTreeDataNode* Node) {
  if (!Node || !FVirtualTreeData || Node == FVirtualTreeData->RootNode()) return;
  if (SuppressNotification || !ViewController()) return;
  if (Ref<ISlideShowObject> o = GetNodeObject(Node)) NotifyExpandedChanged(o.get());
}

void TCustomVirtualTreeDataView::DoTreeCollapsed(TVirtualTreeDataNode* Node) { DoTreeExpanded(Node); }

// Acts only if the clicked node is also the focused one. A node with children is toggled; one
// without is passed on as a double click on the view.
void TCustomVirtualTreeDataView::DoTreeDblClick() {
  if (!FVirtualTreeData) return;
  TVirtualTreeDataNode* under = FVirtualTreeData->ClickedNode();
  TVirtualTreeDataNode* focused = FVirtualTreeData->FocusedNode();
  if (!under || under != focused) return;
  if (under->Has(nsHasChildren))
    FVirtualTreeData->SetExpanded(under, !under->Has(nsExpanded));
  else
    DoubleClick();
}

// Because of the exact comparison Ctrl+Shift+C does not copy. The Delete key is less strict: Shift
// alone cuts, and with other modifiers or none it deletes.
void TCustomVirtualTreeDataView::DoTreeKeyDown(int32_t Key, controls::TShiftState Shift) {
  // Shift states are compared exactly.
  const controls::TShiftState none = 0;
  if (Key == Qt::Key_Delete) {
    if (Shift == controls::ssShift)
      DoCut();
    else
      DoDelete();
  } else if ((Key == Qt::Key_C && Shift == controls::ssCtrl) || (Key == Qt::Key_Insert && Shift == controls::ssCtrl)) {
    DoCopy();
  } else if ((Key == Qt::Key_V && Shift == controls::ssCtrl) || (Key == Qt::Key_Insert && Shift == controls::ssShift)) {
    DoPaste();
  } else if (Key == Qt::Key_X && Shift == controls::ssCtrl) {
    DoCut();
  }
  (void)none;
}

namespace {
// Null at any step of the way, from the view through its controller to the service, gives null,
// and the commands below then do nothing.
Ref<IsvcClipboard> ClipboardOf(TSlideShowControlView* View) {
  Ref<ISlideShowViewController> c = View->ViewController();
  Ref<ISlideShowDocumentController> dc = c ? c->GetDocumentController() : nullptr;
  return dc ? FindService<IsvcClipboard>(dc.get()) : nullptr;
}
}  // namespace

void TCustomVirtualTreeDataView::DoCopy() {
  if (Ref<IsvcClipboard> clipboard = ClipboardOf(this)) clipboard->Copy();
}

// The control's update bracket spans the whole cut, so the node changes it causes are taken
// together. The cache is invalidated afterwards, since it may still describe nodes from before.
void TCustomVirtualTreeDataView::DoCut() {
  Ref<IsvcClipboard> clipboard = ClipboardOf(this);
  if (!clipboard) return;
  if (FVirtualTreeData) FVirtualTreeData->BeginUpdate();
  clipboard->Cut();
  if (FVirtualTreeData) {
    FVirtualTreeData->EndUpdate();
    FVirtualTreeData->VisibleNodeCache().Invalidate();
  }
}

void TCustomVirtualTreeDataView::DoDelete() {
  Ref<IsvcClipboard> clipboard = ClipboardOf(this);
  if (!clipboard) return;
  if (FVirtualTreeData) FVirtualTreeData->BeginUpdate();
  clipboard->Delete();
  if (FVirtualTreeData) {
    FVirtualTreeData->EndUpdate();
    FVirtualTreeData->VisibleNodeCache().Invalidate();
  }
}

void TCustomVirtualTreeDataView::DoPaste() {
  Ref<IsvcClipboard> clipboard = ClipboardOf(this);
  if (!clipboard) return;
  if (FVirtualTreeData) FVirtualTreeData->BeginUpdate();
  // The document's bracket lies inside the control's. It closes first, so the changes reported at
  // that point still fall into the control's bracket.
  BeginDocumentUpdate();
  clipboard->Paste();
  EndDocumentUpdate();
  if (FVirtualTreeData) {
    FVirtualTreeData->EndUpdate();
    FVirtualTreeData->VisibleNodeCache().Invalidate();
  }
}

// Offers a move for slide show data in the pointer or reference list format and for a drag that
// this control started itself; other data, such as files, is copied. Ctrl is tested last and turns
// a move into a copy. DoTreeDrop later picks the formats by this effect.
void TCustomVirtualTreeDataView::DoTreeGetDropEffect(controls::TShiftState ShiftState, TVirtualTreeDataNode*,
                                                     TVirtualTreeDataAttachMode, TPoint, int32_t& Effect) {
  Effect = DROPEFFECT_COPY;
  const QMimeData* data = FVirtualTreeData ? FVirtualTreeData->DragDropInfoCache().DataObject : nullptr;
  auto offers = [data](const std::string& Format) {
    return data && !Format.empty() && data->hasFormat(QString::fromStdString(Format));
  };
  if (offers(CF_SLIDESHOWPOINTER()) || offers(CF_SLIDESHOWOBJECTREFLIST()) ||
      (DragStartedInApplication() && FVirtualTreeData && FVirtualTreeData->InstanceStartedDrag))
    Effect = DROPEFFECT_MOVE;
  if (ShiftState & controls::ssCtrl) Effect = DROPEFFECT_COPY;
}

// Returns false before touching the insert service when the data lacks the format, which lets
// DoTreeDrop try one format after another. Otherwise the service is set up completely, the attach
// mode is translated into target, track, index and time, and Insert decides the result.
bool TCustomVirtualTreeDataView::InsertDropped(const std::string& Format, TVirtualTreeDataNode* TargetNode,
                                               TVirtualTreeDataAttachMode AttachMode, bool Move) {
  const QMimeData* data = FVirtualTreeData ? FVirtualTreeData->DragDropInfoCache().DataObject : nullptr;
  if (!data || Format.empty() || !data->hasFormat(QString::fromStdString(Format))) return false;
  Ref<ISlideShowDocument> doc = Document();
  Ref<IsvcInsertDataObject> insert = doc ? FindService<IsvcInsertDataObject>(doc.get()) : nullptr;
  if (!insert) return false;
  Ref<ISlideShowViewController> vc = ViewController();
  insert->SetDataObject(data);
  insert->SetFormat(Format);
  insert->SetStrategy(ipsOnePresetPerFile);
  if (TMainProperties* p = MainProperties()) insert->SetSortMode(p->GetInsertFilesSortMode());
  insert->SetValidateFiles(nullptr);
  insert->SetController(vc ? static_cast<IDocumentController*>(vc->GetDocumentController().get()) : nullptr);
  // Starts from no options; the single ones are added below and must stay after this line.
  insert->SetOptions(0);
  const controls::TShiftState shift = FVirtualTreeData->DragShiftState();
  // The gap is closed for a drag with the right button, or with the left button while Alt is held.
  if ((shift & controls::ssRight) || ((shift & controls::ssAlt) && (shift & controls::ssLeft)))
    insert->SetOption(ioCloseGap, true);
  if (Move) insert->SetOption(ioMoveSemantics, true);

  // Null for a drop beside the nodes; the cases below cope with a missing target.
  Ref<ISlideShowObject> target = TargetNode ? GetNodeObject(TargetNode) : nullptr;
  TSlideShowObject* t = target ? target->SlideShowObject() : nullptr;
  switch (AttachMode) {
    case amInsertBefore:
      insert->SetTarget(target.get());
      insert->SetMode(ipmBefore);
      break;
    case amInsertAfter:
      insert->SetTarget(target.get());
      insert->SetMode(ipmAfter);
      break;
    case amAddChildLast: {
      insert->SetTarget(target.get());
      insert->SetMode(ipmAsChild);
      insert->SetTrack(-1);
      insert->SetIndex(-1);
      insert->SetTime(0);
      TSlideShowObjectList* children = TreeViewChildListOf(t);
      // For an expanded collection the place is stated exactly: with four children the new one
      // gets index 4 and the last child's track. An empty one gets a new row at track 0. A
      // collapsed target keeps the -1 values set above.
      if (TargetNode && TargetNode->Has(nsExpanded) && t && Query<ICollection>(t->AsIInterface())) {
        if (children && children->Count() > 0) {
          TSlideShowObject* last = (*children)[children->Count() - 1];
          insert->SetTrack(last->GetTrack());
          insert->SetIndex(children->Count());
        } else {
          insert->SetTrack(0);
          insert->SetIndex(-1);
          insert->SetOption(ioNewRow, true);
        }
      }
      break;
    }
    case amInsertInside: {
      insert->SetTarget(target.get());
      insert->SetMode(ipmAsChild);
      bool newRow = false;
      int32_t offset = 0, index = -1, track = -1;
      // The drop point is kept in screen coordinates, so it is mapped to the control first and
      // then to the scrolled content, in which GetDropPosition expects it.
      const QPoint local = FVirtualTreeData->mapFromGlobal(QPoint(FLastDropPoint.X, FLastDropPoint.Y));
      GetDropPosition(TargetNode, FVirtualTreeData->RelativeToAbsolute(TPoint{local.x(), local.y()}), newRow, offset,
                      index, track);
      insert->SetTrack(track);
      insert->SetIndex(index);
      Ref<IPlayable> playable = target ? Query<IPlayable>(target) : nullptr;
      // The offset counts from the start of the target: a target that starts at 5000 with an
      // offset of 1200 gives 6200. A target that is not playable counts as starting at 0.
      insert->SetTime((playable ? playable->CalcStartTime() : 0) + offset);
      if (newRow) insert->SetOption(ioNewRow, true);
      break;
    }
    case amInsertInsideBeforeRow:
    case amInsertBeforeRow: {
      // The drop goes into the parent of the node's object, as a new row in place of the object's
      // own. If its track is 2 and the objects of that track have the indexes 3 to 5, track 2 and
      // index 3 are used. Without an object both are 0.
      TSlideShowObject* holder = t ? GetParentSlideShowObjectEx(t) : nullptr;
      insert->SetTarget(TreeViewAsObject(holder).get());
      insert->SetMode(ipmAsChild);
      insert->SetTrack(t ? t->GetTrack() : 0);
      insert->SetOption(ioNewRow, true);
      TSlideShowObject* first = t ? GetFirstInTrack(t) : nullptr;
      insert->SetIndex(first && first->GetOwnerList() ? first->GetOwnerList()->IndexOf(first) : 0);
      insert->SetTime(0);
      break;
    }
    case amInsertInsideAfterRow:
    case amInsertAfterRow: {
      // The counterpart to the case before a row: with the same track 2 and indexes 3 to 5 the new
      // row gets track 3 and index 6, right behind the last object of the track.
      TSlideShowObject* holder = t ? GetParentSlideShowObjectEx(t) : nullptr;
      insert->SetTarget(TreeViewAsObject(holder).get());
      insert->SetMode(ipmAsChild);
      insert->SetTrack(t ? t->GetTrack() + 1 : 0);
      TSlideShowObject* last = t ? GetLastInTrack(t) : nullptr;
      insert->SetIndex(last && last->GetOwnerList() ? last->GetOwnerList()->IndexOf(last) + 1 : 0);
      insert->SetOption(ioNewRow, true);
      insert->SetTime(0);
      break;
    }
    case amApply:
      insert->SetTarget(target.get());
      break;
    case amInsertHeader: {
      // Puts the data in front of everything in the parent, as a new first row, whatever track the
      // node's object has.
      TSlideShowObject* holder = t ? GetParentSlideShowObjectEx(t) : nullptr;
      insert->SetTarget(TreeViewAsObject(holder).get());
      insert->SetMode(ipmAsChild);
      insert->SetTrack(0);
      insert->SetOption(ioNewRow, true);
      insert->SetIndex(0);
      insert->SetTime(0);
      break;
    }
    default:
      break;
  }
  return insert->Insert();
}

// Tries the known formats from the most specific to the plain file list and stops at the first
// that is inserted. The changes are collected in the controller's update bracket.
void TCustomVirtualTreeDataView::DoTreeDrop(controls::TShiftState, TVirtualTreeDataNode* TargetNode,
                                            TVirtualTreeDataAttachMode AttachMode, TPoint APoint, int32_t& Effect) {
  if (!CanDrop() || !FVirtualTreeData) return;
  Ref<ISlideShowViewController> vc = ViewController();
  Ref<ISlideShowDocumentController> dc = vc ? vc->GetDocumentController() : nullptr;
  Ref<ISlideShowViewController> bracket = vc;
  const QPoint cursor = QCursor::pos();
  // Must be set before InsertDropped runs, which reads it for a drop inside a node. It is the
  // cursor's place on the screen, not the point handed in.
  FLastDropPoint = TPoint{cursor.x(), cursor.y()};
  (void)APoint;
  if (bracket) bracket->BeginUpdate(cfCollect);
  // Runs on every way out, also when an insertion throws. The bracket is closed before
  // DoAfterDrop, which also runs if nothing was inserted.
  auto endDrop = Finally([&] {
    if (bracket) bracket->EndUpdate();
    DoAfterDrop();
  });
  {
    // Moving objects and dropping toolbox presets are allowed only for drags that began in this
    // application. From elsewhere the same data can at most be copied.
    const bool fromHere = DragStartedInApplication();
    const bool inserted =
        (fromHere && Effect == DROPEFFECT_MOVE && InsertDropped(CF_SLIDESHOWOBJECTREFLIST(), TargetNode, AttachMode, true)) ||
        (Effect == DROPEFFECT_COPY && InsertDropped(CF_SLIDESHOWOBJECTREFLIST(), TargetNode, AttachMode, false)) ||
        (Effect == DROPEFFECT_COPY && InsertDropped(CF_SLIDESHOWOBJECTLIST(), TargetNode, AttachMode, false)) ||
        (fromHere && Effect == DROPEFFECT_COPY && InsertDropped(CF_TOOLBOXPRESET(), TargetNode, AttachMode, false)) ||
        (Effect == DROPEFFECT_COPY && InsertDropped(CF_FILELIST, TargetNode, AttachMode, false));
    (void)inserted;
  }
}

// ---- focus and state ---------------------------------------------------------------------------

void TCustomVirtualTreeDataView::focusInEvent(QFocusEvent* Event) {
  TSlideShowTreeControlView::focusInEvent(Event);
  if (FVirtualTreeData) FVirtualTreeData->VisibleNodeCache().Invalidate();
}

// Writes a sub-chunk of version 2 with two integers, left before top. LoadState relies on this
// order and on the version number, so a changed layout needs a new number. False means that
// nothing useful was stored.
bool TCustomVirtualTreeDataView::SaveState(IKVFStream* Stream) {
  if (!Stream || !FVirtualTreeData) return false;
  try {
    Stream->BeginSubChunk(2);
    Stream->WriteInteger(FVirtualTreeData->Window().Left);
    Stream->WriteInteger(FVirtualTreeData->Window().Top);
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Reads past the state written by SaveState and by the earlier layouts 0 and 1. The stream ends up
// behind the sub-chunk, so that whatever follows can be read; the view itself is not changed.
bool TCustomVirtualTreeDataView::LoadState(IKVFStream* Stream) {
  if (!Stream) return false;
  BeginDocumentUpdate();
  bool ok = true;
  try {
    int32_t version = 0;
    const int32_t size = Stream->BeginReadSubChunk(version);
    if (version == 0 || version == 1) {
      // Node records (a path, then 1 or 2 bytes of node state) fill the payload before the two
      // offsets; they are read past.
      const int64_t stateBytes = version == 0 ? 1 : 2;
      // The last 8 bytes are the two offsets. With version 1 and a size of 26, 18 bytes are left
      // for records: one with a path of three elements takes 4 + 12 + 2 and uses them up.
      int64_t left = static_cast<int64_t>(size) - 8;
      while (left > 0) {
        const int32_t n = Stream->ReadInteger();
        left -= 4;
        // Stops at a negative count or at a record that would reach beyond the payload. The 64-bit
        // arithmetic keeps a huge count from overflowing in the multiplication.
        if (n < 0 || static_cast<int64_t>(n) * 4 + stateBytes > left) break;
        for (int32_t i = 0; i < n; ++i) Stream->ReadInteger();
        Stream->Skip(stateBytes);
        left -= static_cast<int64_t>(n) * 4 + stateBytes;
      }
    }
    // A version above 2 is not interpreted at all, and the offsets are read only if the sub-chunk
    // has not already ended.
    if (version <= 2 && !Stream->SubChunkEnd()) {
      // The offsets are read and left as they are.
      Stream->ReadInteger();
      Stream->ReadInteger();
    }
    // Moves past whatever was left unread, be it a broken record or the contents of a newer
    // version.
    Stream->SkipSubChunk();
  } catch (const Exception&) {
    ok = false;
  }
  EndDocumentUpdate();
  return ok;
}

}  // namespace qb
