/*
 * Holds a tree of linked nodes, shows a scrollable window of it through a paint buffer, and turns
 * mouse, key, wheel and drag events into selection, expansion and scrolling. Nodes come from a
 * callback and get their data and children late, when they are first walked or expanded. An edit
 * marks cached counts, sizes and the visible-node cache stale and reports through Changed,
 * SizeChanged and their like, which BeginUpdate holds back until the outermost EndUpdate. InitTree
 * has to create the root before top-level nodes can be added.
 */
#include "catalog/TreeData.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/Clock.h"
#include "catalog/CatalogUnit.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "editor/ClipboardFormats.h"

namespace qb {

// DoStartDrag sets this, DoDrop and DoAfterDrop clear it. Together with InstanceStartedDrag it
// makes DoDragOver propose a move instead of a copy.
bool DragStartedByTreeData = false;

namespace {
controls::TShiftState ShiftOf(Qt::KeyboardModifiers M, Qt::MouseButtons B) { return controls::ShiftStateFromKeys(M, B); }
// The right and bottom edges do not belong to the rectangle, so a point on the border of two
// touching cells hits one of them. {0, 0, 10, 10} contains (9, 9) but not (10, 9).
bool RectContains(const TRect& R, TPoint P) {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}
}  // namespace

// Answers null when the resource cannot be loaded or holds an empty picture, so callers have to
// test the result before drawing with it.
Ref<IBitmap32> LoadPngResource(const std::string& Name) {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  if (!b->LoadFromResourceName(HInstance(), Name, "PNG") || b->Empty()) return nullptr;
  b->SetDrawMode(dmBlend);
  return b;
}

// ---- nodes -----------------------------------------------------------------------------------

TVirtualTreeDataNode::~TVirtualTreeDataNode() { FreeChildren(nullptr); }

// Descendants without the node itself. -1 means not counted yet; the number is then kept until
// CountChanged, so code that changes links or expansion has to call that or stale counts are
// answered.
int32_t TVirtualTreeDataNode::TotalCount() {
  if (FTotalCount == -1) FTotalCount = CalcTotalCount();
  return FTotalCount;
}

int32_t TVirtualTreeDataNode::TotalVisibleCount() {
  if (FTotalVisibleCount == -1) FTotalVisibleCount = CalcTotalVisibleCount();
  return FTotalVisibleCount;
}

// Frees the children without the upkeep DeleteNode does: selection, references and ancestors'
// counts stay as they are. The previous sibling is read before Free because the node is gone
// afterwards. With a null Tree, as from the destructor, no NodeFreed is sent.
void TVirtualTreeDataNode::FreeChildren(TVirtualTreeData* Tree) {
  TVirtualTreeDataNode* n = LastChild;
  while (n) {
    TVirtualTreeDataNode* prev = n->PrevSibling;
    if (Tree) Tree->NodeFreed(n);
    n->Free();
    n = prev;
  }
  ChildCount = 0;
  FirstChild = LastChild = nullptr;
}

// Each child adds itself and its own total. Two children, the first of them with three leaves,
// give (3 + 1) + (0 + 1) = 5.
int32_t TVirtualTreeDataNode::CalcTotalCount() {
  if (!Has(nsHasChildren)) return 0;
  int32_t r = 0;
  for (auto* c = FirstChild; c; c = c->NextSibling) r += c->TotalCount() + 1;
  return r;
}

// Visible means reachable through expanded nodes, not on screen. A collapsed node answers 0
// whatever it holds: with two children, the first collapsed over three leaves, the sum is (0 + 1)
// + (0 + 1) = 2.
int32_t TVirtualTreeDataNode::CalcTotalVisibleCount() {
  if (!Has(nsHasChildren) || !Has(nsExpanded)) return 0;
  int32_t r = 0;
  for (auto* c = FirstChild; c; c = c->NextSibling) r += c->TotalVisibleCount() + 1;
  return r;
}

// Climbs to the root because each ancestor's totals include this branch. Descendants keep theirs,
// since a count does not depend on what lies above.
void TVirtualTreeDataNode::CountChanged() {
  for (auto* n = this; n; n = n->Parent) n->FTotalCount = n->FTotalVisibleCount = -1;
}

bool TVirtualTreeDataNode::HasParent(const TVirtualTreeDataNode* P) const {
  for (auto* n = Parent; n; n = n->Parent)
    if (n == P) return true;
  return false;
}

// One less than the number of ancestors: the root answers -1, a top-level node 0, its children 1.
int32_t TVirtualTreeDataNode::Level() const {
  int32_t r = -1;
  for (auto* n = Parent; n; n = n->Parent) ++r;
  return r;
}

// The indexes from the top level down, without the root. The second child of the first top-level
// node gives 0, 1, and the root gives an empty path. It relies on Index being current, so ReIndex
// has to follow each change of the sibling links.
Ref<IPath> TVirtualTreeDataNode::Path() const {
  std::vector<int32_t> idx;
  for (auto* n = this; n && n->Parent; n = n->Parent) idx.push_back(n->Index);
  Ref<IPath> p = NewPath();
  for (auto it = idx.rbegin(); it != idx.rend(); ++it) p->Add(*it);
  return p;
}

// Name i belongs to bit i of States, so this list has to keep the order of the flags. Bits 0 and 2
// give "[nsInitialized, nsExpanded]"; a node without a parent gets " Root" appended.
std::string TVirtualTreeDataNode::GetLogMessage() const {
  static const char* const names[] = {"nsInitialized", "nsDisabled", "nsExpanded", "nsHasChildren", "nsSelected",
                                      "nsFocused",     "nsDeleting", "nsCollapsing", "nsInvisible"};
  std::string s;
  for (int i = 0; i < 9; ++i)
    if (States & (1u << i)) s += (s.empty() ? "" : ", ") + std::string(names[i]);
  s = "[" + s + "]";
  if (!Parent) s += " Root";
  return s;
}

// ---- visible-node cache ------------------------------------------------------------------------

TVisibleNodeCacheItem* TVisibleNodeCache::FindNode(const TVirtualTreeDataNode* Node) {
  // A stale cache counts as empty, because its rectangles may describe an earlier layout.
  if (!Valid) return nullptr;
  for (auto& i : FItems)
    if (i.Node == Node) return &i;
  return nullptr;
}

// Answers the first item of Node itself, so null when merely descendants were marked. Unlike
// FindNode it also walks a cache that is not valid and follows the node pointers in it; freed
// nodes must therefore not stay in the list.
TVisibleNodeCacheItem* TVisibleNodeCache::InvalidateNode(const TVirtualTreeDataNode* Node, bool Recursive) {
  TVisibleNodeCacheItem* r = nullptr;
  for (auto& i : FItems) {
    if (i.Node == Node) {
      i.Invalidated = true;
      if (!r) r = &i;
    } else if (Recursive && i.Node && i.Node->HasParent(Node)) {
      i.Invalidated = true;
    }
  }
  return r;
}

// ---- the tree ------------------------------------------------------------------------------------

TVirtualTreeData::TVirtualTreeData(QWidget* Parent) : TWinPaintBox32(Parent) {
  // The catalog's pictures enter the resource store with the first control.
  RegisterCatalogResources();
  if (Ref<IBaseImageList> base = TryCreateInterfaceOf<IBaseImageList>()) FBaseImages = base;
  ButtonExpand = LoadPngResource(GetButtonExpandName());
  ButtonCollapse = LoadPngResource(GetButtonCollapseName());
  ButtonExpandFine = LoadPngResource(GetButtonExpandName() + FinePictureSuffix);
  ButtonCollapseFine = LoadPngResource(GetButtonCollapseName() + FinePictureSuffix);
  OnPaintBuffer = [this](TWinPaintBox32*) { PaintComplete(); };
  setFocusPolicy(Qt::ClickFocus);
  setAcceptDrops(true);
  // Without tracking Qt sends moves only while a button is held; MouseMove also needs the others,
  // for the tooltip and to end a click.
  setMouseTracking(true);
  FWindow = FOldWindow = ClientRect();
}

// The root comes from CreateNode and so from OnCreateNode, which can be assigned only once the
// object exists; hence a step after construction. A second call does nothing. The root is expanded
// from the start, as ParentExpanded and the visible count take a collapsed root to hide the whole
// tree.
void TVirtualTreeData::InitTree() {
  if (FRootNode) return;
  FRootNode = CreateNode(nullptr);
  FRootNode->States |= nsExpanded;
}

TVirtualTreeData::~TVirtualTreeData() {
  FDragDropInfoCache.Clear();
  if (FRootNode) {
    // A null tree, so that NodeFreed is not called while this object is being destroyed.
    FRootNode->FreeChildren(nullptr);
    FRootNode->Free();
  }
}

// The node is not linked yet: AddChildNode or InsertChildNode sets its parent, siblings and index.
// Null when no handler is set or the handler supplies nothing.
TVirtualTreeDataNode* TVirtualTreeData::CreateNode(TVirtualTreeDataNode* ParentNode) {
  TVirtualTreeDataNode* n = nullptr;
  if (OnCreateNode) OnCreateNode(this, ParentNode, n);
  return n;
}

// ---- building

TVirtualTreeDataNode* TVirtualTreeData::AddChildNode(TVirtualTreeDataNode* Parent, TVirtualTreeDataNode* Node,
                                                     bool InitChildNode) {
  // A null Parent asks for a new top-level node, which is created here; the Node argument is
  // ignored then. SetRootNodeCount calls it this way.
  if (!Parent) {
    Parent = FRootNode;
    Node = CreateNode(FRootNode);
  }
  if (!Node) return nullptr;
  Node->Parent = Parent;
  if (!Parent->LastChild) {
    Node->Index = 0;
    Node->PrevSibling = Node->NextSibling = nullptr;
    Parent->FirstChild = Parent->LastChild = Node;
    Parent->States |= nsHasChildren;
  } else {
    Node->PrevSibling = Parent->LastChild;
    Node->NextSibling = nullptr;
    Parent->LastChild->NextSibling = Node;
    Parent->LastChild = Node;
    // Starting at the new last node, ReIndex takes its predecessor's index plus 1 and numbers just
    // this one.
    ReIndex(Node, false);
  }
  // A negative count is treated as none, so that the first child brings it to 1.
  if (Parent->ChildCount < 0) Parent->ChildCount = 0;
  ++Parent->ChildCount;
  if (Parent == FRootNode) ++FRootNodeCount;
  // InitAllNodes gives up the late creation: the node's whole branch is created and initialised at
  // once.
  if (InitAllNodes)
    InitNodeRecursive(Node);
  else if (InitChildNode)
    InitNode(Node);
  Parent->CountChanged();
  Changed();
  if (NodeVisible(Node)) SizeChanged();
  return Node;
}

// Links Node directly before NextNode. All siblings from Node on get new indexes; if NextNode was
// the first child, Node becomes it. A NextNode without a parent is refused, since the root has no
// siblings.
void TVirtualTreeData::InsertChildNode(TVirtualTreeDataNode* Node, TVirtualTreeDataNode* NextNode) {
  if (!Node || !NextNode || !NextNode->Parent) return;
  TVirtualTreeDataNode* parent = NextNode->Parent;
  Node->Parent = parent;
  Node->NextSibling = NextNode;
  Node->PrevSibling = NextNode->PrevSibling;
  if (NextNode->PrevSibling)
    NextNode->PrevSibling->NextSibling = Node;
  else
    parent->FirstChild = Node;
  NextNode->PrevSibling = Node;
  ReIndex(Node, false);
  if (parent->ChildCount < 0) parent->ChildCount = 0;
  ++parent->ChildCount;
  if (parent == FRootNode) ++FRootNodeCount;
  parent->States |= nsHasChildren;
  parent->CountChanged();
  // The new node may now be the first in the window. Null makes WidthChanged look the top node up
  // again; WindowChanged does so anyway.
  if (NextNode == FTopNode) FTopNode = nullptr;
  if (InitAllNodes) {
    InitNodeRecursive(Node);
    // A copy, because the call runs its reference argument along the siblings. Those have new
    // indexes and may need their data again; the call does this only during cmMoveSelection.
    TVirtualTreeDataNode* n = Node;
    ReInitNodeAndSiblings(n);
  }
  if (parent->Has(nsExpanded) && NodeVisible(parent)) {
    SizeChanged();
    Changed();
  }
}

// amInsertBefore creates a sibling ahead of Node, amInsertInside a new last child of it. With
// another mode nothing is created and the answer is null.
TVirtualTreeDataNode* TVirtualTreeData::InsertNode(TVirtualTreeDataNode* Node, TVirtualTreeDataAttachMode AttachMode) {
  if (!Node) return nullptr;
  if (AttachMode == amInsertBefore) {
    TVirtualTreeDataNode* n = CreateNode(Node->Parent);
    InsertChildNode(n, Node);
    return n;
  }
  if (AttachMode == amInsertInside) {
    TVirtualTreeDataNode* n = CreateNode(Node);
    return AddChildNode(Node, n, false);
  }
  return nullptr;
}

// Covers the node and its whole subtree by following parent links, so it has to run before the
// nodes are freed. A further node pointer kept by the tree needs its own line here, or it would
// outlive its node. The drop target loses its attach mode along with the pointer.
void TVirtualTreeData::ForgetNodeReferences(TVirtualTreeDataNode* Node) {
  auto inside = [Node](TVirtualTreeDataNode* n) { return n && (n == Node || n->HasParent(Node)); };
  if (inside(FDropTargedNode)) {
    FDropTargedNode = nullptr;
    FDropTargetNodeAttachMode = amNoWhere;
  }
  if (inside(FMouseOverNode)) FMouseOverNode = nullptr;
  if (inside(FDragDrop_LastTargetNode)) FDragDrop_LastTargetNode = nullptr;
  if (inside(FDragDropInfoCache.FLastTarget)) {
    FDragDropInfoCache.FLastTarget = nullptr;
    FDragDropInfoCache.FLastPosition = -1;
  }
  if (inside(FClickedNode)) FClickedNode = nullptr;
  if (inside(FFocusedNode)) FFocusedNode = nullptr;
  if (inside(FTopNode)) FTopNode = nullptr;
  if (inside(FFirstSelectedNode)) FFirstSelectedNode = nullptr;
}

void TVirtualTreeData::Unlink(TVirtualTreeDataNode* Node) {
  TVirtualTreeDataNode* parent = Node->Parent;
  if (!parent) return;
  if (Node->PrevSibling)
    Node->PrevSibling->NextSibling = Node->NextSibling;
  else
    parent->FirstChild = Node->NextSibling;
  if (Node->NextSibling)
    Node->NextSibling->PrevSibling = Node->PrevSibling;
  else
    parent->LastChild = Node->PrevSibling;
  // Renumbering starts at the predecessor, or at the new first child if there is none. Taking 1
  // out of 0, 1, 2 starts at 0 and ends with 0, 1. It has to be chosen before Node's own links are
  // cleared.
  TVirtualTreeDataNode* renumberFrom = Node->PrevSibling ? Node->PrevSibling : parent->FirstChild;
  Node->PrevSibling = Node->NextSibling = nullptr;
  Node->Parent = nullptr;
  Node->Index = -1;
  if (renumberFrom) ReIndex(renumberFrom, false);
}

// Takes Node out of the tree; the root is refused. With FreeNode the branch goes from the bottom
// up, each node through this method, so that selection and counts follow. Without it the node
// keeps its children and is left to the caller to link again or free.
void TVirtualTreeData::DeleteNode(TVirtualTreeDataNode* Node, bool FreeNode) {
  if (!Node || Node == FRootNode) return;
  Node->States |= nsDeleting;
  if (FreeNode) DeleteChildren(Node, true);
  // Every reference to the node or into its subtree goes, so that nothing later paints or
  // compares a freed node.
  ForgetNodeReferences(Node);
  // Keeps FSelectedCount from counting a node that is no longer in the tree. It is silent: no
  // SelectionChanged for a deletion.
  if (Node->Has(nsSelected)) ChangeSelection(Node, false, false);
  TVirtualTreeDataNode* parent = Node->Parent;
  Unlink(Node);
  // The items hold node pointers that InvalidateNode follows even in a stale cache, so they are
  // removed and not merely marked.
  FVisibleNodeCache.Invalidate();
  FVisibleNodeCache.Clear();
  if (FreeNode) {
    NodeFreed(Node);
    Node->Free();
  }
  if (!parent) return;
  --parent->ChildCount;
  if (parent == FRootNode) --FRootNodeCount;
  if (parent->ChildCount <= 0 && parent != FRootNode && !parent->FirstChild) {
    // keeps nsHasChildren: the children may be created again
  }
  parent->CountChanged();
  // Below a collapsed ancestor the node took no room, so neither size nor picture changes.
  if (parent->Has(nsExpanded) && ParentExpanded(parent)) {
    SizeChanged();
    Changed();
  }
}

// From the last child to the first, so that no remaining sibling gets another index. The loop ends
// because DeleteNode unlinks the child each time. nsDeleting is handed down, so the whole branch
// carries it while it goes.
void TVirtualTreeData::DeleteChildren(TVirtualTreeDataNode* Parent, bool FreeNode) {
  if (!Parent) return;
  BeginUpdate();
  while (TVirtualTreeDataNode* c = Parent->LastChild) {
    if (Parent->Has(nsDeleting)) c->States |= nsDeleting;
    DeleteNode(c, FreeNode);
  }
  EndUpdate();
}

// Numbers StartNode and the siblings after it. The index of the one before must already be right,
// since counting goes on from there.
void TVirtualTreeData::ReIndex(TVirtualTreeDataNode* StartNode, bool Recursive) {
  if (!StartNode) return;
  int32_t i = StartNode->PrevSibling ? StartNode->PrevSibling->Index + 1 : 0;
  for (auto* n = StartNode; n; n = n->NextSibling) {
    n->Index = i++;
    if (Recursive && n->FirstChild) ReIndex(n->FirstChild, true);
  }
}

// Takes nsInitialized away so that InitNode asks OnInitNode for the node again. A node that was
// never initialised is merely initialised now, and its children are left alone even with
// Recursive. The root is skipped.
void TVirtualTreeData::ReInitNode(TVirtualTreeDataNode* Node, bool Recursive) {
  if (!Node || Node == FRootNode) return;
  const bool wasInit = Node->Has(nsInitialized);
  if (wasInit) {
    Node->States &= ~nsInitialized;
    if (FVisibleNodeCache.FindNode(Node)) FVisibleNodeCache.Invalidate();
  }
  InitNode(Node);
  if (wasInit && Recursive)
    for (auto* c = Node->FirstChild; c; c = c->NextSibling) ReInitNode(c, true);
  InvalidateNode(Node);
}

// Does nothing outside cmMoveSelection. Otherwise the argument is itself the loop variable and
// ends as null, so callers pass a copy of a pointer they still need.
void TVirtualTreeData::ReInitNodeAndSiblings(TVirtualTreeDataNode*& Node) {
  if (FClickMode != cmMoveSelection) return;
  BeginUpdate();
  for (; Node; Node = Node->NextSibling) ReInitNode(Node, false);
  EndUpdate();
}

// As with the siblings, the caller's pointer is used for the loop and is null afterwards.
void TVirtualTreeData::ReInitChildren(TVirtualTreeDataNode*& Node) {
  if (!Node) return;
  TVirtualTreeDataNode* c = Node->FirstChild;
  for (Node = c; Node; Node = Node->NextSibling) ReInitNode(Node, false);
}

// Puts a node back to where it was before its first use: the branch below is deleted, the flags
// are cleared, and the next InitNode fetches its data again. The node itself stays linked in its
// place.
void TVirtualTreeData::ResetNode(TVirtualTreeDataNode* Node) {
  if (!Node) return;
  const bool wasInit = Node->Has(nsInitialized);
  // Selected flags inside the branch go through the selection so that the count and the
  // anchor stay exact.
  BeginUpdate();
  // The walk is in tree order, so the first node outside the branch marks its end.
  for (auto* n = Node; n; n = GetNextNoInit(n)) {
    if (n != Node && !n->HasParent(Node)) break;
    if (n->Has(nsSelected)) ChangeSelection(n, false, false);
  }
  EndUpdate();
  ForgetNodeReferences(Node);
  if (FFocusedNode == nullptr && Node->Has(nsFocused)) Node->States &= ~nsFocused;
  DeleteChildren(Node, true);
  // The root alone stays expanded, or nothing added later would show. For other nodes
  // nsHasChildren goes too, so InitChildren creates nothing until OnInitNode or a new child sets
  // it again.
  Node->States = (Node == FRootNode) ? nsExpanded : 0;
  Node->CountChanged();
  if (wasInit && FVisibleNodeCache.FindNode(Node)) FVisibleNodeCache.Invalidate();
}

void TVirtualTreeData::Clear() {
  BeginUpdate();
  while (FRootNode && FRootNode->LastChild) DeleteNode(FRootNode->LastChild, true);
  EndUpdate();
}

// Adds or removes at the end, so the nodes that stay keep their indexes: going from 5 to 3 deletes
// 4 and then 3. Both loops rely on AddChildNode and DeleteNode to keep FRootNodeCount in step. New
// nodes stay uninitialised unless InitAllNodes is set.
void TVirtualTreeData::SetRootNodeCount(int32_t N) {
  BeginUpdate();
  while (FRootNodeCount > N && FRootNode->LastChild) DeleteNode(FRootNode->LastChild, true);
  while (FRootNodeCount < N) AddChildNode(nullptr, nullptr, false);
  EndUpdate();
}

// ---- lazy initialisation

void TVirtualTreeData::InitNode(TVirtualTreeDataNode* Node) {
  if (!Node || Node == FRootNode || Node->Has(nsInitialized)) return;
  BeginUpdate();
  Node->OwnerTree = this;
  if (OnInitNode) OnInitNode(this, Node->Parent, Node);
  Node->Initialized();
  // The handler may have set nsFocused or nsSelected in States itself. Focus pointer, selection
  // count and anchor have to take that over here, as ChangeSelection and ChangeFocused were not
  // involved.
  if (Node->Has(nsFocused)) FFocusedNode = Node;
  if (Node->Has(nsSelected)) {
    ++FSelectedCount;
    if (!FFirstSelectedNode) FFirstSelectedNode = Node;
  }
  EndUpdate();
}

void TVirtualTreeData::DoInitChildren(TVirtualTreeDataNode* Node, int32_t& ChildCount) {
  if (OnInitChildren) OnInitChildren(this, Node, ChildCount);
}

void TVirtualTreeData::InitChildren(TVirtualTreeDataNode* Node) {
  if (!Node || Node == FRootNode || !Node->Has(nsHasChildren)) return;
  // The handler is offered the present number, so one that leaves it alone keeps the children.
  // Then the list is cut or extended at its end: with 2 children and an answer of 5, three are
  // added.
  int32_t count = std::max(Node->ChildCount, 0);
  DoInitChildren(Node, count);
  BeginUpdate();
  if (count > 0) {
    while (Node->ChildCount > count && Node->LastChild) DeleteNode(Node->LastChild, true);
    while (std::max(Node->ChildCount, 0) < count) AddChildNode(Node, CreateNode(Node), false);
  } else {
    // An answer of 0 or less also takes nsHasChildren away, so the check at the top keeps the
    // handler from being asked again.
    DeleteChildren(Node, true);
    Node->States &= ~nsHasChildren;
    Node->CountChanged();
  }
  EndUpdate();
}

// InitNode has to come first: its handler can set nsHasChildren, without which InitChildren
// returns at once. The whole branch is created, however deep it goes.
void TVirtualTreeData::InitNodeRecursive(TVirtualTreeDataNode* Node) {
  InitNode(Node);
  InitChildren(Node);
  for (auto* c = Node->FirstChild; c; c = c->NextSibling) InitNodeRecursive(c);
}

// The creating walk: missing children are made before the step and the answered node is
// initialised. Walking to the end with it builds the entire tree; GetNextNoInit visits just what
// exists.
TVirtualTreeDataNode* TVirtualTreeData::GetNext(TVirtualTreeDataNode* Node) {
  if (!Node) return nullptr;
  if (Node->Has(nsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  TVirtualTreeDataNode* r = GetNextNoInit(Node);
  if (r && !r->Has(nsInitialized)) InitNode(r);
  return r;
}

// Tree order: the first child, else the next sibling, else the next sibling of the nearest
// ancestor that has one. A with children A1 and A2, followed by B, gives A, A1, A2, B and then
// null. Collapsed nodes are entered as well.
TVirtualTreeDataNode* TVirtualTreeData::GetNextNoInit(TVirtualTreeDataNode* Node) const {
  if (!Node) return nullptr;
  if (Node->FirstChild) return Node->FirstChild;
  for (auto* n = Node; n && n != FRootNode; n = n->Parent)
    if (n->NextSibling) return n->NextSibling;
  return nullptr;
}

TVirtualTreeDataNode* TVirtualTreeData::GetFirstNode() const { return FRootNode ? FRootNode->FirstChild : nullptr; }
TVirtualTreeDataNode* TVirtualTreeData::GetFirstNoInit() const { return GetFirstNode(); }
TVirtualTreeDataNode* TVirtualTreeData::GetLastNode() const { return FRootNode ? FRootNode->LastChild : nullptr; }
TVirtualTreeDataNode* TVirtualTreeData::GetNextSibling(TVirtualTreeDataNode* Node) const {
  return Node ? Node->NextSibling : nullptr;
}
TVirtualTreeDataNode* TVirtualTreeData::GetFirstChild(TVirtualTreeDataNode* Node) const {
  return Node ? Node->FirstChild : nullptr;
}

// The top-level node of the branch. A top-level node answers itself.
TVirtualTreeDataNode* TVirtualTreeData::GetFirstParent(TVirtualTreeDataNode* Node) const {
  while (Node && Node->Parent && Node->Parent != FRootNode) Node = Node->Parent;
  return Node;
}

// Looks at the ancestors up to and including the root, not at Node's own state.
bool TVirtualTreeData::ParentExpanded(const TVirtualTreeDataNode* Node) const {
  if (!Node) return false;
  for (auto* n = Node->Parent; n; n = n->Parent)
    if (!n->Has(nsExpanded)) return false;
  return true;
}

bool TVirtualTreeData::ParentSelected(const TVirtualTreeDataNode* Node) const {
  if (!Node) return false;
  for (auto* n = Node->Parent; n && n != FRootNode; n = n->Parent)
    if (n->Has(nsSelected)) return true;
  return false;
}

// Also true when both are the same node, so it asks whether Node lies in the branch that starts at
// Parent.
bool TVirtualTreeData::IsChildOf(const TVirtualTreeDataNode* Node, const TVirtualTreeDataNode* Parent) const {
  return Node && Parent && (Node == Parent || Node->HasParent(Parent));
}

// Compares the index paths, so the outcome depends on position in the tree and not on data. Null
// ranks behind a node: a null A gives 1, a null B gives -1.
int32_t TVirtualTreeData::CompareNodes(const TVirtualTreeDataNode* A, const TVirtualTreeDataNode* B) const {
  if (A == B) return 0;
  if (!A) return 1;
  if (!B) return -1;
  return ComparePaths(A->Path().get(), B->Path().get());
}

// ---- expanding

void TVirtualTreeData::ExpandNode(TVirtualTreeDataNode* Node) {
  if (!Node || Node->Has(nsExpanded)) return;
  BeginUpdate();
  InitNode(Node);
  bool allowed = true;
  // The handler can refuse by clearing allowed, before children are created. OnExpandedNode below
  // is called after a refusal too, so its handler has to look at nsExpanded.
  if (OnExpandNode) OnExpandNode(this, Node, allowed);
  if (allowed) {
    if (Node->ChildCount <= 0) InitChildren(Node);
    // A node that turns out to have no children is not marked expanded, even with consent.
    if (Node->FirstChild) {
      for (auto* c = Node->FirstChild; c; c = c->NextSibling) InvalidateNode(c);
      Node->States |= nsExpanded;
      Node->CountChanged();
    }
    SizeChanged();
  }
  if (OnExpandedNode) OnExpandedNode(this, Node);
  EndUpdate();
}

// The children stay in memory and are merely hidden, so expanding again need not create them.
// nsCollapsing is set while OnCollapseNode runs and is gone again when OnCollapsedNode is called.
void TVirtualTreeData::CollapseNode(TVirtualTreeDataNode* Node) {
  if (!Node || !Node->Has(nsExpanded)) return;
  BeginUpdate();
  Node->States |= nsCollapsing;
  bool allowed = true;
  if (OnCollapseNode) OnCollapseNode(this, Node, allowed);
  if (allowed) {
    InvalidateNodeRect(Node);
    Node->States &= ~nsExpanded;
    Node->CountChanged();
    SizeChanged();
  }
  Node->States &= ~nsCollapsing;
  if (OnCollapsedNode) OnCollapsedNode(this, Node);
  EndUpdate();
}

void TVirtualTreeData::SetExpanded(TVirtualTreeDataNode* Node, bool Value) {
  if (!Node || Node->Has(nsExpanded) == Value) return;
  // The node is marked while its cached rectangle is still that of the old layout; Changed at the
  // end makes the cache stale.
  FVisibleNodeCache.InvalidateNode(Node, false);
  InvalidateNode(Node);
  if (Value)
    ExpandNode(Node);
  else
    CollapseNode(Node);
  Changed();
}

// A null Node means the first top-level node, and AllNodes adds the siblings after it. (null,
// true) thus works on the whole tree, (node, false) on one branch. The recursion passes the first
// child with true to reach all the children.
void TVirtualTreeData::FullExpand(TVirtualTreeDataNode* Node, bool AllNodes) {
  BeginUpdate();
  for (auto* n = Node ? Node : GetFirstNode(); n; n = AllNodes ? n->NextSibling : nullptr) {
    if (n->Has(nsHasChildren)) {
      ExpandNode(n);
      if (n->FirstChild) FullExpand(n->FirstChild, true);
    }
  }
  Invalidate(true, true);
  EndUpdate();
}

// Inner levels are closed as well, so opening the outer node again shows its children collapsed.
void TVirtualTreeData::FullCollapse(TVirtualTreeDataNode* Node, bool AllNodes) {
  BeginUpdate();
  for (auto* n = Node ? Node : GetFirstNode(); n; n = AllNodes ? n->NextSibling : nullptr) {
    if (n->Has(nsHasChildren)) {
      CollapseNode(n);
      if (n->FirstChild) FullCollapse(n->FirstChild, true);
    }
  }
  Invalidate(true, true);
  EndUpdate();
}

// ---- selection and focus

void TVirtualTreeData::ChangeSelection(TVirtualTreeDataNode* Node, bool Selected, bool Notify) {
  // A node that was never initialised is ignored, so callers that mean to select one, such as
  // SelectRange, call InitNode first.
  if (!Node || !Node->Has(nsInitialized)) return;
  bool changed = false;
  if (Selected && !Node->Has(nsSelected)) {
    Node->States |= nsSelected;
    ++FSelectedCount;
    changed = true;
    // Collapsed ancestors directly above open up to the first expanded one.
    std::vector<TVirtualTreeDataNode*> closed;
    for (auto* p = Node->Parent; p && p != FRootNode && !p->Has(nsExpanded); p = p->Parent) closed.push_back(p);
    // From the outermost inwards, so that each node opens below parents that are open already.
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) ExpandNode(*it);
  } else if (!Selected && Node->Has(nsSelected)) {
    Node->States &= ~nsSelected;
    FSelectedCount = std::max(0, FSelectedCount - 1);
    changed = true;
    // The anchor from which Shift extends has left the selection; the next one in tree order takes
    // over. With nodes 2, 5 and 7 selected and 2 the anchor, deselecting 2 makes it 5.
    if (FFirstSelectedNode == Node) {
      FFirstSelectedNode = nullptr;
      for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n))
        if (n->Has(nsSelected)) {
          FFirstSelectedNode = n;
          break;
        }
    }
  }
  if (FSelectedCount == 0) FFirstSelectedNode = nullptr;
  // The first node selected after an empty selection becomes the anchor.
  if (changed && FSelectedCount == 1 && Selected) FFirstSelectedNode = Node;
  if (changed) {
    if (Notify) SelectionChanged();
    Invalidate(true, true);
  }
}

void TVirtualTreeData::ChangeSelectionClear(bool Notify) {
  if (FSelectedCount == 0) return;
  // The bracket folds the reports for the single nodes into one SelectionChanged.
  BeginUpdate();
  for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n->Has(nsSelected)) ChangeSelection(n, false, Notify);
  if (Notify) SelectionChanged();
  FSelectedCount = 0;
  FFirstSelectedNode = nullptr;
  EndUpdate();
}

void TVirtualTreeData::SelectRange(TVirtualTreeDataNode* From, TVirtualTreeDataNode* To, bool ClearOthers) {
  // The ends may come in either order; the walk below goes forward only.
  if (CompareNodes(From, To) > 0) std::swap(From, To);
  if (ClearOthers) {
    TVirtualTreeDataNode* anchor = FFirstSelectedNode;
    ChangeSelectionClear(true);
    FFirstSelectedNode = anchor;
  }
  // Both ends are included, and so are existing children of collapsed nodes, whose parents
  // ChangeSelection then opens. InitNode comes first because an uninitialised node cannot be
  // selected. With a null To the range runs to the end of the tree.
  for (auto* n = From; n; n = GetNextNoInit(n)) {
    InitNode(n);
    ChangeSelection(n, true, true);
    if (n == To) break;
  }
}

void TVirtualTreeData::InvertSelection() {
  BeginUpdate();
  for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n)) ChangeSelection(n, !n->Has(nsSelected), true);
  EndUpdate();
}

void TVirtualTreeData::SelectAll() {
  BeginUpdate();
  // ChangeSelection passes over uninitialised nodes and the walk creates none, so this takes in
  // just what has been initialised so far.
  for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n)) ChangeSelection(n, true, true);
  EndUpdate();
  if (OnNodeChangeTrigger) OnNodeChangeTrigger(this);
}

TVirtualTreeDataNode* TVirtualTreeData::GetFirstSelected() {
  for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n->Has(nsSelected)) {
      InitNode(n);
      return n;
    }
  return nullptr;
}

TVirtualTreeDataNode* TVirtualTreeData::GetNextSelected(TVirtualTreeDataNode* Node) {
  // A collection whose children were never created is passed like a plain node (on to its
  // next sibling): GetNextNoInit creates nothing.
  for (auto* n = GetNextNoInit(Node); n; n = GetNextNoInit(n))
    if (n->Has(nsSelected)) {
      InitNode(n);
      return n;
    }
  return nullptr;
}

// The selection rules shared by mouse and keys: a plain click selects the node alone, Ctrl toggles
// it, Shift takes the range from the anchor, and Shift with Ctrl adds that range to what is
// selected. The focus follows to the node in each case.
void TVirtualTreeData::DoSelection(TVirtualTreeDataNode* ClickedNode, TVirtualTreeDataClickMode ClickMode,
                                   controls::TShiftState Shift) {
  if (!ClickedNode) return;
  const bool shift = Shift & controls::ssShift, ctrl = Shift & controls::ssCtrl;
  if (ClickMode == cmParentNode) {
    TVirtualTreeDataNode* p = ClickedNode->Parent;
    // The parent of a top-level node is the root, which cannot be selected. For a parent Shift
    // does the same as Ctrl: it toggles.
    if (!p || p == FRootNode) return;
    if (shift || ctrl) {
      ChangeSelection(p, !p->Has(nsSelected), true);
    } else {
      if (FSelectedCount > 1 || !p->Has(nsSelected)) ChangeSelectionClear(true);
      ChangeSelection(p, true, true);
    }
    SetFocusedNode(p);
    return;
  }
  if (ClickMode != cmNode && ClickMode != cmResizeNode) return;
  if (shift) {
    if (FFirstSelectedNode)
      SelectRange(FFirstSelectedNode, ClickedNode, !ctrl);
    else
      ChangeSelection(ClickedNode, !ClickedNode->Has(nsSelected), true);
  } else if (ctrl) {
    ChangeSelection(ClickedNode, !ClickedNode->Has(nsSelected), true);
  } else {
    // Shift is 0 when neither key nor button is held, as on the release that ends a plain click.
    // Then even a node already selected ends up as the sole one; while a button is held, a group
    // that contains it stays whole.
    if (!ClickedNode->Has(nsSelected) || (Shift == 0 && ClickMode == cmNode)) ChangeSelectionClear(true);
    ChangeSelection(ClickedNode, true, true);
  }
  SetFocusedNode(ClickedNode);
}

void TVirtualTreeData::SetFocusedNode(TVirtualTreeDataNode* Node) { ChangeFocused(Node, true); }

void TVirtualTreeData::ChangeFocused(TVirtualTreeDataNode* Node, bool Notify) {
  if (Node == FFocusedNode) return;
  if (FFocusedNode) {
    FFocusedNode->States &= ~nsFocused;
    InvalidateNode(FFocusedNode);
  }
  FFocusedNode = Node;
  if (Node) {
    Node->States |= nsFocused;
    InvalidateNode(Node);
  }
  if (Notify) FocusedItemChanged();
}

// Silent moves flag and pointer without repainting and without OnFocusChanged; otherwise it is the
// normal change of focus.
void TVirtualTreeData::FocusNode(TVirtualTreeDataNode* Node, bool Silent) {
  if (!Silent) {
    SetFocusedNode(Node);
    return;
  }
  if (FFocusedNode) FFocusedNode->States &= ~nsFocused;
  FFocusedNode = Node;
  if (Node) Node->States |= nsFocused;
}

// ---- update brackets

void TVirtualTreeData::EndUpdate() {
  // An EndUpdate without its BeginUpdate is ignored, which keeps the count from going below zero.
  if (FBeginUpdateCount <= 0) return;
  // Only the outermost bracket delivers, and each kind once however often it was asked for.
  // FUpdating keeps a bracket opened by a handler from starting a second round; what that one
  // records stays in FUpdateCalls for a later step here or a later EndUpdate.
  if (--FBeginUpdateCount > 0 || FUpdateCalls == 0 || FUpdating) return;
  FUpdating = true;
  // Clears the bit before the call is made, so a request recorded during the call is not wiped out
  // with it.
  auto take = [this](TUpdateCall C) {
    const bool r = FUpdateCalls & (1u << C);
    FUpdateCalls &= static_cast<TUpdateCalls>(~(1u << C));
    return r;
  };
  if (take(ucChanged)) Changed();
  if (take(ucSelectionChanged)) SelectionChanged();
  if (take(ucFocusedItemChanged)) FocusedItemChanged();
  // SizeChanged resets width and height together, so requests for either alone are dropped.
  if (take(ucSizeChanged)) {
    take(ucWidthChanged);
    take(ucHeightChanged);
    FVisibleNodeCache.Invalidate();
    SizeChanged();
  }
  if (take(ucWidthChanged)) {
    FVisibleNodeCache.Invalidate();
    WidthChanged();
  }
  if (take(ucHeightChanged)) {
    FVisibleNodeCache.Invalidate();
    HeightChanged();
  }
  if (take(ucWindowChanged)) WindowChanged();
  FUpdating = false;
}

// Inside a bracket the request is noted as a bit and the enclosing method is left. It therefore
// has to be the first statement of a void method, and each deferred method needs its own step in
// EndUpdate.
#define QB_DEFER(call)                                      \
  if (FBeginUpdateCount > 0) {                              \
    FUpdateCalls |= static_cast<TUpdateCalls>(1u << call);  \
    return;                                                 \
  }

void TVirtualTreeData::Changed() {
  QB_DEFER(ucChanged)
  if (OnChange) OnChange(this);
  FVisibleNodeCache.Invalidate();
  Invalidate(true, true);
}

// OnChange follows as well, but the visible-node cache stays valid: selecting moves no node.
void TVirtualTreeData::SelectionChanged() {
  QB_DEFER(ucSelectionChanged)
  if (OnSelectionChanged) OnSelectionChanged(this);
  if (OnChange) OnChange(this);
}

void TVirtualTreeData::FocusedItemChanged() {
  QB_DEFER(ucFocusedItemChanged)
  if (OnFocusChanged) OnFocusChanged(this);
}

// -1 makes the totals be computed anew at the next use. KeepWindowInContent comes before the
// handler, so that OnSizeChanged sees a window fitted to the new size.
void TVirtualTreeData::SizeChanged() {
  QB_DEFER(ucSizeChanged)
  FTotalWidth = FTotalHeight = -1;
  KeepWindowInContent();
  if (OnSizeChanged) OnSizeChanged(this);
}

void TVirtualTreeData::WidthChanged() {
  QB_DEFER(ucWidthChanged)
  FTotalWidth = -1;
  FVisibleNodeCache.Invalidate();
  Invalidate(true, true);
  KeepWindowInContent();
  if (!FTopNode) FTopNode = GetFirstNodeInRect(FWindow, false, FTopNodeLeft, FTopNodeTop);
  if (OnSizeChanged) OnSizeChanged(this);
}

void TVirtualTreeData::HeightChanged() {
  QB_DEFER(ucHeightChanged)
  FTotalHeight = -1;
  KeepWindowInContent();
  if (OnSizeChanged) OnSizeChanged(this);
}

void TVirtualTreeData::KeepWindowInContent() {
  // A window with negative size cannot be fitted; CorrectWindow brings it back to 0 first.
  if (FWindow.Width() < 0 || FWindow.Height() < 0) return;
  const TRect before = FWindow;
  ClampWindow();
  if (FWindow == before) return;
  // The window lay past the end of a content that shrank: it shows the content's end now, and the
  // view paints what lies there.
  Invalidate(true, true);
  WindowChanged();
}

// FOldWindow is the window last reported, so several moves in one bracket are reported as one, and
// each axis handler is called only if its axis moved. It has to be updated last, after the
// comparisons.
void TVirtualTreeData::WindowChanged() {
  QB_DEFER(ucWindowChanged)
  FTopNode = GetFirstNodeInRect(FWindow, false, FTopNodeLeft, FTopNodeTop);
  if (FWindow.Left != FOldWindow.Left && OnOffsetXChanged) OnOffsetXChanged(this);
  if (FWindow.Top != FOldWindow.Top && OnOffsetYChanged) OnOffsetYChanged(this);
  if (!(FWindow == FOldWindow)) {
    FVisibleNodeCache.Invalidate();
    Invalidate(true, true);
  }
  FOldWindow = FWindow;
}

#undef QB_DEFER

int32_t TVirtualTreeData::TotalWidth() {
  if (FTotalWidth == -1) CalcTotalWidth();
  return FTotalWidth;
}

int32_t TVirtualTreeData::TotalHeight() {
  if (FTotalHeight == -1) CalcTotalHeight();
  return FTotalHeight;
}

// ---- window and offsets

void TVirtualTreeData::SetOffsetX(int32_t V) {
  if (V == FWindow.Left) return;
  Invalidate(true, true);
  const int32_t w = FWindow.Width();
  FWindow.Left = V;
  FWindow.Right = V + w;
  ClampWindow();
  WindowChanged();
}

void TVirtualTreeData::SetOffsetY(int32_t V) {
  if (V == FWindow.Top) return;
  Invalidate(true, true);
  const int32_t h = FWindow.Height();
  // A window of negative height is not scrolled.
  if (h < 0) return;
  FWindow.Top = V;
  FWindow.Bottom = V + h;
  ClampWindow();
  WindowChanged();
}

void TVirtualTreeData::SetOffsetXY(TPoint P) {
  if (P.X == FWindow.Left && P.Y == FWindow.Top) return;
  Invalidate(true, true);
  const int32_t w = FWindow.Width(), h = FWindow.Height();
  if (h < 0) return;
  FWindow = TRect{P.X, P.Y, P.X + w, P.Y + h};
  ClampWindow();
  WindowChanged();
}

// Right and bottom come first, left and top last, so that content smaller than the window starts
// at 0. A window of 0 to 300 over a height of 200 moves to -100 to 200 and back to 0 to 300. Over
// a height of 1000, a window of 900 to 1200 becomes 700 to 1000.
void TVirtualTreeData::ClampWindow() {
  const int32_t tw = TotalWidth(), th = TotalHeight();
  if (FWindow.Right > tw) OffsetRect(FWindow, -(FWindow.Right - tw), 0);
  if (FWindow.Bottom > th) OffsetRect(FWindow, 0, -(FWindow.Bottom - th));
  if (FWindow.Left < 0) OffsetRect(FWindow, -FWindow.Left, 0);
  if (FWindow.Top < 0) OffsetRect(FWindow, 0, -FWindow.Top);
}

void TVirtualTreeData::SetWindow(const TRect& R) {
  if (R == FWindow) return;
  PaintComplete();
  FWindow = R;
  ClampWindow();
  WindowChanged();
}

void TVirtualTreeData::CorrectWindow() {
  Invalidate(true, true);
  if (FWindow.Width() < 0) FWindow.Right = FWindow.Left;
  if (FWindow.Height() < 0) FWindow.Bottom = FWindow.Top;
  ClampWindow();
  WindowChanged();
}

// The window takes the control's size and keeps its origin where the content allows. With a height
// of 1000, a control of 400 and Top 700, the new Top is min(700, 600) = 600. The outer max gives 0
// when the content is the smaller one.
void TVirtualTreeData::Resize() {
  ResizeBuffer();
  Invalidate(true, true);
  const TRect c = ClientRect();
  const int32_t x = std::max(0, std::min(FWindow.Left, TotalWidth() - c.Width()));
  const int32_t y = std::max(0, std::min(FWindow.Top, TotalHeight() - c.Height()));
  SetWindow(TRect{x, y, x + c.Width(), y + c.Height()});
}

void TVirtualTreeData::resizeEvent(QResizeEvent* Event) {
  TWinPaintBox32::resizeEvent(Event);
  Resize();
}

// A node wholly inside the window causes no scrolling. Otherwise the vertical offset alone
// changes, to put the node at the top or as near to it as the end of the content permits.
void TVirtualTreeData::ScrollIntoView(TVirtualTreeDataNode* Node) {
  if (!Node) return;
  const TRect r = NodeRect(Node);
  if (r.Left >= FWindow.Left && r.Right <= FWindow.Right && r.Top >= FWindow.Top && r.Bottom <= FWindow.Bottom) return;
  SetOffsetY(std::max(0, std::min(r.Top, TotalHeight() - FWindow.Height())));
}

void TVirtualTreeData::ScrollNodeToTop(TVirtualTreeDataNode* Node) {
  if (!Node) return;
  const TRect r = NodeRect(Node);
  if (r.Top >= FWindow.Top && r.Bottom <= FWindow.Bottom) return;
  SetOffsetY(std::max(0, std::min(r.Top, TotalHeight() - FWindow.Height())));
}

// Puts the node's lower edge at the window's lower edge: a node from 900 to 950 in a window 400
// high gives a Top of 550. The Down, Page Down and End keys use it, so the view moves no further
// than needed.
void TVirtualTreeData::ScrollNodeToBottom(TVirtualTreeDataNode* Node) {
  if (!Node) return;
  const TRect r = NodeRect(Node);
  if (r.Top >= FWindow.Top && r.Bottom <= FWindow.Bottom) return;
  SetOffsetY(std::max(0, std::min(r.Bottom - FWindow.Height(), TotalHeight() - FWindow.Height())));
}

// DX and DY move the content, not the window: a DY of -40 raises Top by 40 and shows what lies
// further down. The result is kept within the content.
void TVirtualTreeData::ScrollBy(int32_t DX, int32_t DY) {
  if (DX == 0 && DY == 0) return;
  const int32_t x = std::max(0, std::min(FWindow.Left - DX, TotalWidth() - FWindow.Width()));
  const int32_t y = std::max(0, std::min(FWindow.Top - DY, TotalHeight() - FWindow.Height()));
  SetOffsetXY(TPoint{x, y});
}

// Absolute means content coordinates, relative means pixels in the view. With the window's Top at
// 500, a node at 520 is drawn at 20.
TRect TVirtualTreeData::AbsoluteToRelative(TRect R) const {
  OffsetRect(R, -FWindow.Left, -FWindow.Top);
  return R;
}

TRect TVirtualTreeData::RelativeToAbsolute(TRect R) const {
  OffsetRect(R, FWindow.Left, FWindow.Top);
  return R;
}

// ---- painting

void TVirtualTreeData::PaintComplete() {
  if (IsUpdating()) return;
  TBitmap32* buf = Buffer();
  if (!buf || buf->Empty()) return;
  if (!FVisibleNodeCache.Valid) BuildVisibleNodeCache(false);
  TRect r = InvalidBufferRect();
  // Without a marked rectangle the whole buffer is painted.
  if (r.IsEmpty()) r = TRect{0, 0, buf->GetWidth(), buf->GetHeight()};
  buf->FillRectS(r, Color);
  if (FRootNodeCount == 0 && !EmptyText.empty()) {
    const TRect t{r.Left + 10, r.Top + 10, r.Right - 10, r.Bottom - 10};
    const TColor old = buf->Font().Color;
    buf->Font().Color = 0x808080;
    const TSize ext = buf->TextExtent(EmptyText);
    // The top is moved down by half the free height: 200 of room and a text of 20 give 90. A text
    // taller than the room starts at its top.
    buf->Textout(TRect{t.Left, t.Top + std::max(0, (t.Height() - ext.cy) / 2), t.Right, t.Bottom}, DT_CENTER,
                 EmptyText);
    buf->Font().Color = old;
  }
  const TRect reach = buf->GetClipRect();
  // The pictures over the filled rectangle are gone with it; a node painted again keeps its own anew.
  std::erase_if(FFinePictures, [&r](const TNodeFinePicture& P) {
    return P.Picture.Rect.intersects(QRect(r.Left, r.Top, r.Width(), r.Height()));
  });
  for (int32_t i = 0; i < FVisibleNodeCache.Count(); ++i) {
    TVisibleNodeCacheItem& it = FVisibleNodeCache[i];
    TRect clip;
    if (!IntersectRect(clip, it.NodeRect, r)) continue;
    ForgetFinePictures(it.Node);
    // A cell inside the rectangle was filled with it; one that reaches out of it is filled
    // again where the buffer has it (a cell cut by the buffer's edge lies inside a rectangle
    // that covers the buffer: filled already).
    TRect shown;
    if (clip != it.NodeRect && IntersectRect(shown, it.NodeRect, reach) && shown != clip)
      buf->FillRectS(it.NodeRect, Color);
    PaintNode(buf, it.Node, it.NodeRect, clip);
    it.Painted = true;
    it.Invalidated = false;
  }
  // Drawn after the nodes so that the mark lies over them. Its place is kept in content
  // coordinates, so DoDragOver can still find and erase it after scrolling.
  if (FDropTargedNode) {
    const TRect m = PaintDropTarget(buf, FDropTargedNode, FDropTargetNodeAttachMode);
    FDropTargetPaintRect = m.IsEmpty() ? TRect{} : RelativeToAbsolute(m);
    if (!m.IsEmpty()) InvalidateScreen(m);
  }
}

// Repaints marked cells one by one without filling their background first, unlike PaintComplete.
// The mark is also taken from cells outside the rectangle, which are not painted here.
void TVirtualTreeData::PaintInvalidatedNodes() {
  if (!FVisibleNodeCache.Valid) return;
  TBitmap32* buf = Buffer();
  const TRect r = InvalidBufferRect();
  for (int32_t i = 0; i < FVisibleNodeCache.Count(); ++i) {
    TVisibleNodeCacheItem& it = FVisibleNodeCache[i];
    if (!it.Invalidated) continue;
    TRect clip;
    if (buf && IntersectRect(clip, it.NodeRect, r)) {
      ForgetFinePictures(it.Node);
      PaintNode(buf, it.Node, it.NodeRect, clip);
      it.Painted = true;
    }
    it.Invalidated = false;
  }
}

// Draws nothing here. PaintComplete calls it for each visible cell that meets the area to repaint,
// with the full cell first and that overlap last.
void TVirtualTreeData::PaintNode(TBitmap32*, TVirtualTreeDataNode*, const TRect&, const TRect&) {}

// Finer pictures pay off only in this view's own buffer and on a screen with more than one device
// pixel per logical pixel.
bool TVirtualTreeData::KeepsFinePictures(TBitmap32* Canvas) const {
  return Canvas && Canvas == Buffer() && devicePixelRatioF() > 1.0;
}

bool TVirtualTreeData::KeepFinePicture(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& Rect,
                                       IBitmap32* Fine, IBitmap32* Plain, uint8_t Alpha) {
  if (!KeepsFinePictures(Canvas) || Rect.IsEmpty()) return false;
  // A missing or empty fine picture is replaced by the plain one; if that is unusable too, the
  // answer is false and nothing is kept.
  IBitmap32* shown = Fine && !Fine->Empty() ? Fine : Plain;
  if (!shown || shown->Empty()) return false;
  const QImage image = controls::Bitmap32ToQImage(shown);
  if (image.isNull()) return false;
  // Alpha goes from 0 to 255 into an opacity from 0 to 1, so 51 becomes 0.2. The entry stays until
  // its node or the area under it is painted again.
  FFinePictures.push_back(
      {Node, TFinePicture{image, QRect(Rect.Left, Rect.Top, Rect.Width(), Rect.Height()), Alpha / 255.0}});
  return true;
}

std::vector<TFinePicture> TVirtualTreeData::FinePictures() const {
  std::vector<TFinePicture> r;
  r.reserve(FFinePictures.size());
  for (const TNodeFinePicture& p : FFinePictures) r.push_back(p.Picture);
  return r;
}

void TVirtualTreeData::ForgetFinePictures(const TVirtualTreeDataNode* Node) {
  std::erase_if(FFinePictures, [Node](const TNodeFinePicture& P) { return P.Node == Node; });
}

void TVirtualTreeData::PaintOverBuffer(QPainter& Painter, const QRegion& Region) {
  TWinPaintBox32::PaintOverBuffer(Painter, Region);
  if (FFinePictures.empty()) return;
  // Limits the pictures to the part being repainted, since they are drawn over the finished
  // buffer.
  Painter.setClipRegion(Region);
  for (const TNodeFinePicture& p : FFinePictures) DrawFinePicture(Painter, p.Picture);
}

TPaintButtonsResult TVirtualTreeData::PaintButtons(TBitmap32*, TVirtualTreeDataNode*, const TRect&, const TRect&) {
  return pbrNoButton;
}

TPoint TVirtualTreeData::GetButtonPos(TVirtualTreeDataNode*, const TRect& NodeRect) {
  return TPoint{NodeRect.Left, NodeRect.Top};
}

// An empty rectangle at the button's position, which contains no point.
TRect TVirtualTreeData::ButtonRect(TVirtualTreeDataNode* Node, const TRect& NodeRect) {
  const TPoint p = GetButtonPos(Node, NodeRect);
  return TRect{p.X, p.Y, p.X, p.Y};
}

TRect TVirtualTreeData::MoveButtonRect(TVirtualTreeDataNode*, const TRect& NodeRect) {
  return TRect{NodeRect.Right - FMoveButtonWidth, NodeRect.Top, NodeRect.Right, NodeRect.Bottom};
}

// False means that nothing was marked, because the node is not among the visible ones or the cache
// is stale. The root stands for the whole view.
bool TVirtualTreeData::InvalidateNode(TVirtualTreeDataNode* Node) {
  if (!Node) return false;
  if (Node == FRootNode) {
    Invalidate(true, true);
    return true;
  }
  if (!FVisibleNodeCache.Valid) return false;
  TVisibleNodeCacheItem* it = FVisibleNodeCache.InvalidateNode(Node, false);
  if (!it) return false;
  InvalidateScreenAndBuffer(it->NodeRect);
  return true;
}

void TVirtualTreeData::InvalidateChildren(TVirtualTreeDataNode* Node) {
  if (!Node) return;
  for (auto* c = Node->FirstChild; c; c = c->NextSibling) InvalidateNode(c);
}

// Asks the layout instead of the cache, so it also works while the cache is stale. It marks the
// screen but not the buffer.
bool TVirtualTreeData::InvalidateNodeRect(TVirtualTreeDataNode* Node) {
  if (!Node) return false;
  const TRect r = AbsoluteToRelative(NodeRect(Node));
  InvalidateScreen(r);
  return !r.IsEmpty();
}

void TVirtualTreeData::InvalidateSelectedNodes() {
  for (auto* n = GetFirstNoInit(); n; n = GetNextNoInit(n))
    if (n->Has(nsSelected)) InvalidateNode(n);
}

void TVirtualTreeData::GetNodeHint(TVirtualTreeDataNode* Node, std::string& Hint) {
  Hint.clear();
  if (OnGetHint) OnGetHint(this, Node, Hint);
}

// ---- mouse -----------------------------------------------------------------------------------------

void TVirtualTreeData::EndClick() {
  FClickMode = cmNone;
  // NoClick in both coordinates is the sign by which MouseDown and MouseMove know that no press is
  // pending.
  FClickMousePos = TPoint{NoClick, NoClick};
  FScrollTimerEnabled = false;
}

void TVirtualTreeData::MouseDown(Qt::MouseButton Button, controls::TShiftState Shift, int32_t X, int32_t Y, bool DoubleClick) {
  if (!IsUpdating() && !DoubleClick) {
    MouseUpCheckSelection = false;
    if (AutoScroll && Button == Qt::LeftButton) {
      if (PreventAutoScrollOnClick)
        PreventAutoScrollOnClick = false;
      else
        FScrollTimerEnabled = true;
    }
    // While one press is pending, a second button starts no new click; EndClick has to reset the
    // position first.
    if (FClickMousePos.X == NoClick && FClickMousePos.Y == NoClick) {
      // Kept in content coordinates, so that scrolling during the press does not spoil the
      // distance MouseMove measures.
      FClickMousePos = RelativeToAbsolute(TPoint{X, Y});
      FClickedNode = NodeAt(FClickMousePos.X, FClickMousePos.Y, false);
      BeginUpdate();
      if (FClickedNode) {
        FClickMode = GetClickMode(FClickMousePos.X, FClickMousePos.Y, FClickedNode);
        FClickModeSub = GetDropMode(TPoint{X, Y}, AbsoluteToRelative(NodeRect(FClickedNode)), true, true, FClickedNode);
        // A press on a selected node leaves the selection until MouseUp, so that a group can be
        // dragged by one of its members. On an unselected node the selection changes at once.
        if (FClickedNode->Has(nsSelected) && (FClickMode == cmNode || FClickMode == cmParentNode)) {
          MouseUpCheckSelection = true;
        } else if (FClickMode == cmNode || FClickMode == cmParentNode || FClickMode == cmResizeNode) {
          DoSelection(FClickedNode, FClickMode, Shift);
        } else if (FClickMode == cmButton || FClickMode == cmParentButton) {
          TVirtualTreeDataNode* n = FClickMode == cmButton ? FClickedNode : FClickedNode->Parent;
          if (n && n != FRootNode) {
            if (n->Has(nsExpanded)) {
              // A focused node inside the closing branch would be hidden, so the focus moves up to
              // the node that closes.
              if (FFocusedNode && (FFocusedNode == n || FFocusedNode->HasParent(n))) SetFocusedNode(n);
              // Hidden descendants leave the selection silently (through it, so that the count
              // and the anchor stay exact).
              for (auto* d = GetNextNoInit(n); d && d->HasParent(n); d = GetNextNoInit(d))
                if (d->Has(nsSelected)) ChangeSelection(d, false, false);
              SetExpanded(n, false);
            } else {
              SetExpanded(n, true);
            }
          }
        }
      } else {
        // A click on empty space clears the selection, but not with Shift or Ctrl held, so a
        // missed click does not lose a group being built up.
        if (!(Shift & (controls::ssShift | controls::ssCtrl))) ClearSelection();
        FClickMode = cmEmptySpace;
        SetFocusedNode(nullptr);
      }
      EndUpdate();
    }
    BlockContextMenu = FClickMode == cmNodeEditor;
  }
  MouseDownClicked = true;
  MousePosOnDown = TPoint{X, Y};
}

void TVirtualTreeData::MouseMove(controls::TShiftState Shift, int32_t X, int32_t Y) {
  if (ReadOnly || IsUpdating()) return;
  const bool buttons = Shift & (controls::ssLeft | controls::ssRight);
  // A move without a button ends the click, including one whose release never arrived here.
  if (!buttons) EndClick();
  ShowHintSwitch = !buttons;
  const TPoint abs = RelativeToAbsolute(TPoint{X, Y});
  TVirtualTreeDataNode* n = NodeAt(abs.X, abs.Y, false);
  if (n != FMouseOverNode) {
    FMouseOverNode = n;
    std::string hint;
    if (n) GetNodeHint(n, hint);
    setToolTip(QString::fromStdString(hint));
  }
  if (buttons && (FClickMode == cmNode || FClickMode == cmParentNode || FClickMode == cmMoveSelection) &&
      !FDragDropStarted && FClickMousePos.X != NoClick) {
    const double dx = abs.X - FClickMousePos.X, dy = abs.Y - FClickMousePos.Y;
    // The straight distance, cut to a whole number, has to reach 5. Going 3 across and 4 down
    // gives 5 and starts the drag; 3 and 3 give 4.24, cut to 4, and do not.
    if (static_cast<int32_t>(std::sqrt(dx * dx + dy * dy)) >= 5) {
      // Set before the call, so that moves arriving during the drag do not start another.
      FDragDropStarted = true;
      DoStartDrag(FClickMousePos, Shift);
    }
  }
}

void TVirtualTreeData::MouseUp(Qt::MouseButton, controls::TShiftState Shift, int32_t, int32_t) {
  FAutoScrollHoverTime.LeftSet = FAutoScrollHoverTime.TopSet = false;
  FAutoScrollHoverTime.RightSet = FAutoScrollHoverTime.BottomSet = false;
  // DragEnd has already done the work of the release, so the next one is passed over once.
  if (bMouseUp) {
    bMouseUp = false;
  } else if (!IsUpdating()) {
    // The selection that MouseDown put off. After a drag has begun, the flag may have been cleared
    // by a release handled in between.
    if (MouseUpCheckSelection && FClickedNode) {
      BeginUpdate();
      DoSelection(FClickedNode, FClickMode, Shift);
      EndUpdate();
    }
    EndClick();
    FDragDropStarted = false;
    FRestartingDrag = false;
  }
  MouseUpCheckSelection = false;
  MouseDownClicked = false;
}

void TVirtualTreeData::DragEnd() {
  MouseUp(Qt::LeftButton, 0, 0, 0);
  // Set after the call above, which would otherwise clear it and do nothing.
  bMouseUp = true;
  FAutoScrollHoverTime.LeftSet = FAutoScrollHoverTime.TopSet = false;
  FAutoScrollHoverTime.RightSet = FAutoScrollHoverTime.BottomSet = false;
}

void TVirtualTreeData::mousePressEvent(QMouseEvent* Event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint p = Event->position().toPoint();
  MouseDown(Event->button(), ShiftOf(Event->modifiers(), Event->buttons()), p.x(), p.y());
}

void TVirtualTreeData::mouseDoubleClickEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  // With the last argument true MouseDown starts no click and leaves the selection alone; the
  // first press of the pair has already dealt with that.
  MouseDown(Event->button(), ShiftOf(Event->modifiers(), Event->buttons()) | controls::ssDouble, p.x(), p.y(), true);
  if (OnDblClick) OnDblClick(this);
}

void TVirtualTreeData::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  MouseMove(ShiftOf(Event->modifiers(), Event->buttons()), p.x(), p.y());
}

void TVirtualTreeData::mouseReleaseEvent(QMouseEvent* Event) {
  const QPoint p = Event->position().toPoint();
  MouseUp(Event->button(), ShiftOf(Event->modifiers(), Event->buttons()), p.x(), p.y());
}

// ---- keys and wheel

bool TVirtualTreeData::KeyDown(int32_t Key, controls::TShiftState Shift, bool Keypad) {
  bool handled = true;
  // Ctrl with Home, End, Page Up or Page Down moves the selection with the focus, as the keys
  // alone do and as the slideshow's tree does: a view that follows the focused object never
  // shows one picture while the selection holds another as well. (Ctrl with an arrow still
  // adds the object it reaches, as a click with Ctrl does.)
  controls::TShiftState selectShift = Shift;
  if ((Key == Qt::Key_Home || Key == Qt::Key_End || Key == Qt::Key_PageUp || Key == Qt::Key_PageDown) &&
      (Shift & (controls::ssShift | controls::ssCtrl | controls::ssAlt)) == controls::ssCtrl)
    selectShift = static_cast<controls::TShiftState>(Shift & ~controls::ssCtrl);
  // Scrolls first and then selects. A null target, when there is no node in that direction, leaves
  // everything as it is.
  auto go = [&](TVirtualTreeDataNode* target, auto scroll) {
    if (!target) return;
    (this->*scroll)(target);
    DoSelection(target, cmNode, selectShift);
  };
  switch (Key) {
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_Home:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right: {
      BeginUpdate();
      // Upward keys bring the target to the upper edge, downward keys to the lower one, and just
      // when it is not wholly in view. The bracket joins scrolling, selection and focus into one
      // round of reports.
      if (Key == Qt::Key_Up) go(GetNodeUp(FFocusedNode), &TVirtualTreeData::ScrollNodeToTop);
      if (Key == Qt::Key_PageUp) go(GetPageUpNode(FFocusedNode), &TVirtualTreeData::ScrollNodeToTop);
      if (Key == Qt::Key_Home) go(GetHomeNode(), &TVirtualTreeData::ScrollNodeToTop);
      if (Key == Qt::Key_Down) go(GetNodeDown(FFocusedNode), &TVirtualTreeData::ScrollNodeToBottom);
      if (Key == Qt::Key_PageDown) go(GetPageDownNode(FFocusedNode), &TVirtualTreeData::ScrollNodeToBottom);
      if (Key == Qt::Key_End) go(GetEndNode(), &TVirtualTreeData::ScrollNodeToBottom);
      if (Key == Qt::Key_Left) go(GetLeftNode(FFocusedNode), &TVirtualTreeData::ScrollLeftNodeIntoView);
      if (Key == Qt::Key_Right) go(GetRightNode(FFocusedNode), &TVirtualTreeData::ScrollRightNodeIntoView);
      EndUpdate();
      break;
    }
    // This and the following signs act only from the numeric keypad; from the main keys they are
    // answered as not handled.
    case Qt::Key_Asterisk:
      if (Keypad) FullExpand(FFocusedNode, false);
      handled = Keypad;
      break;
    case Qt::Key_Plus:
      if (Keypad && (Shift & controls::ssCtrl))
        FullExpand(nullptr, true);
      else if (Keypad && FFocusedNode && !FFocusedNode->Has(nsExpanded))
        SetExpanded(FFocusedNode, true);
      handled = Keypad;
      break;
    case Qt::Key_Minus:
      if (Keypad && (Shift & controls::ssCtrl))
        FullCollapse(nullptr, true);
      else if (Keypad && FFocusedNode && FFocusedNode->Has(nsExpanded))
        SetExpanded(FFocusedNode, false);
      handled = Keypad;
      break;
    case Qt::Key_Slash:
      if (Keypad) FullCollapse(FFocusedNode, false);
      handled = Keypad;
      break;
    default:
      handled = false;
  }
  // Called for every key, handled or not, with the real modifiers and not the reduced selectShift.
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
  return handled;
}

void TVirtualTreeData::keyPressEvent(QKeyEvent* Event) {
  KeyDown(Event->key(), ShiftOf(Event->modifiers(), Qt::NoButton),
          Event->modifiers().testFlag(Qt::KeypadModifier));
}

bool TVirtualTreeData::DoMouseWheelDown(controls::TShiftState Shift, TPoint MousePos) {
  if (OnMouseWheelDown && OnMouseWheelDown(Shift, MousePos)) return true;
  // The state has to match an excluded one exactly, with no further key or button in it. False
  // lets the event go on to the parent widget.
  for (controls::TShiftState s : WheelAutoScrollShiftExcludes)
    if (s == Shift) return false;
  // A tenth of the height per step, negative to move the content up: 400 pixels give a Top 40
  // further down.
  ScrollBy(0, -(height() / 10));
  return true;
}

bool TVirtualTreeData::DoMouseWheelUp(controls::TShiftState Shift, TPoint MousePos) {
  if (OnMouseWheelUp && OnMouseWheelUp(Shift, MousePos)) return true;
  for (controls::TShiftState s : WheelAutoScrollShiftExcludes)
    if (s == Shift) return false;
  ScrollBy(0, height() / 10);
  return true;
}

void TVirtualTreeData::wheelEvent(QWheelEvent* Event) {
  const controls::TShiftState s = ShiftOf(Event->modifiers(), Event->buttons());
  const QPoint p = Event->position().toPoint();
  const bool handled = Event->angleDelta().y() < 0 ? DoMouseWheelDown(s, TPoint{p.x(), p.y()})
                                                   : DoMouseWheelUp(s, TPoint{p.x(), p.y()});
  // Qt hands an ignored wheel event on to the parent widget.
  if (handled)
    Event->accept();
  else
    Event->ignore();
}

void TVirtualTreeData::ScrollMessage(bool Vertical, bool LineDown) {
  if (Vertical)
    ScrollBy(0, LineDown ? -(height() / 10) : height() / 10);
  else
    ScrollBy(LineDown ? -(width() / 10) : width() / 10, 0);
}

// ---- drag and drop ------------------------------------------------------------------------------

TVirtualTreeDataDropMode TVirtualTreeData::GetDropMode(TPoint APoint, const TRect& ARect, bool CheckX, bool CheckY,
                                                       TVirtualTreeDataNode*) const {
  // A quarter of at least one pixel, so that rectangles below 4 pixels still split.
  TVirtualTreeDataDropMode r = vtddmNoNode;
  if (CheckX) {
    // Quarters of the width: in a cell from 0 to 100 each is 25, so 10 gives 0 (before), 60 gives
    // 2 (on the node) and 80 gives 3 (after).
    const int32_t q = (APoint.X - ARect.Left) / std::max(1, ARect.Width() / 4);
    r = q <= 0 ? vtddmBeforeNode : (q >= 3 ? vtddmAfterNode : vtddmOnNode);
  }
  if (CheckY) {
    if (!CheckX) r = vtddmOnNode;
    // The vertical result goes over the horizontal one in the outer quarters: 35 in a cell 40 high
    // gives 35 / 10 = 3, after the row, wherever X lies. In the middle half the horizontal result
    // stands.
    const int32_t q = (APoint.Y - ARect.Top) / std::max(1, ARect.Height() / 4);
    if (q <= 0) r = vtddmBeforeNodeRow;
    else if (q >= 3) r = vtddmAfterNodeRow;
  }
  return r;
}

TVirtualTreeDataNode* TVirtualTreeData::GetNodeAtPoint(TPoint P, TRect& NodeRectOut, bool UseCache) {
  if (UseCache) {
    if (!FVisibleNodeCache.Valid) BuildVisibleNodeCache(false);
    // From the last item to the first, so that where cells overlap the one painted later is found.
    // P and the cached rectangles are both in view coordinates.
    for (int32_t i = FVisibleNodeCache.Count() - 1; i >= 0; --i)
      if (RectContains(FVisibleNodeCache[i].NodeRect, P)) {
        NodeRectOut = FVisibleNodeCache[i].NodeRect;
        return FVisibleNodeCache[i].Node;
      }
    return nullptr;
  }
  TVirtualTreeDataNode* n = NodeAt(P.X, P.Y, true);
  if (n) NodeRectOut = AbsoluteToRelative(NodeRect(n));
  return n;
}

void TVirtualTreeData::DoStartDrag(TPoint, controls::TShiftState Shift) {
  FDragDropInfoCache.DataObject = nullptr;
  InternalTreeDrag() = DragStartedByTreeData = InstanceStartedDrag = FDragDropStarted = true;
  auto* data = new TSlideShowMimeData;
  const int32_t formats = PrepareDragData(data);
  bool cancelled = false;
  if (formats > 2) {
    ShiftState = Shift;
    if (RunModalDrag) {
      cancelled = RunModalDrag(data, Shift) == DROPEFFECT_NONE;
      // The data still belongs to this method here, while QDrag takes over what setMimeData is
      // given; that is why the other branch deletes nothing.
      delete data;
    } else {
      auto* drag = new QDrag(this);
      drag->setMimeData(data);
      cancelled = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction) == Qt::IgnoreAction;
    }
  } else {
    delete data;
  }
  // After a cancelled drag the flag stays set, so that further moves with the button still down do
  // not start the next one. MouseUp clears it.
  if (!cancelled) FDragDropStarted = false;
}

void TVirtualTreeData::DoDragEnter(const QMimeData* Data, bool FromThisProgram, controls::TShiftState State, TPoint APoint,
                                   int32_t& Effect) {
  if (ReadOnly) return;
  // Starts with empty notes for this drag. DoDragOver later reads from them whether the data comes
  // from this program.
  FDragDropInfoCache.Clear();
  FDragDropInfoCache.DataObject = Data;
  FDragDropInfoCache.FromThisProgram = FromThisProgram;
  if (FromThisProgram) FDragDrop_LastTargetNode = nullptr;
  if (OnDragEnter) OnDragEnter(this, State, nullptr, amNoWhere, APoint, Effect);
}

void TVirtualTreeData::DoDragOver(controls::TShiftState State, TPoint APoint, int32_t& Effect) {
  AutoScrollOnDrag(APoint);
  Effect = DROPEFFECT_NONE;
  TRect r{};
  TVirtualTreeDataNode* n = GetNodeAtPoint(APoint, r, true);
  const int64_t now = static_cast<int64_t>(GetTickCount64());
  // Reaching the middle half of another node starts the clock for opening it; its outer quarters
  // stop the clock, since there the drop goes beside it. Staying on the node lets the time run
  // until TreeAutoExpandDelay is exceeded.
  if (n && n != FDragDrop_LastTargetNode) {
    if (GetDropMode(APoint, r, true, false, n) == vtddmOnNode) {
      FDragDrop_LastTargetNode = n;
      FDragDrop_TS = now;
    } else {
      FDragDrop_LastTargetNode = nullptr;
    }
  } else if (FDragDrop_LastTargetNode && now - FDragDrop_TS > TreeAutoExpandDelay) {
    TVirtualTreeDataNode* open = FDragDrop_LastTargetNode;
    // Forgotten before it opens, so one wait opens one node.
    FDragDrop_LastTargetNode = nullptr;
    if (!open->Has(nsExpanded) && open->Has(nsHasChildren)) {
      SetExpanded(open, true);
      InvalidateNode(open);
      if (open->Parent == FRootNode) {
        Resize();
      } else {
        TVirtualTreeDataNode* s = open;
        ReInitNodeAndSiblings(s);
        TVirtualTreeDataNode* c = open;
        ReInitChildren(c);
      }
    }
    // The nodes have moved under the mouse, so the layout is built anew. This call ends without a
    // target and with DROPEFFECT_NONE; the next move finds the node that now lies there.
    FVisibleNodeCache.Invalidate();
    BuildVisibleNodeCache(true);
    Invalidate(true, true);
    return;
  }
  BeginUpdate();
  TVirtualTreeDataNode* oldTarget = FDropTargedNode;
  const TVirtualTreeDataAttachMode oldMode = FDropTargetNodeAttachMode;
  FDropTargedNode = n;
  // The remembered mode was found under other keys and no longer counts.
  if (State != FDragDropInfoCache.ShiftState) FDragDropInfoCache.Mode = -1;
  FDropTargetNodeAttachMode = GetAttachMode(FDropTargedNode, APoint, r);
  FDragDropInfoCache.ShiftState = State;
  // Erases the former mark, brought from content coordinates to the present scroll position.
  if (!FDropTargetPaintRect.IsEmpty()) {
    InvalidateScreenAndBuffer(AbsoluteToRelative(FDropTargetPaintRect));
    FDropTargetPaintRect = TRect{};
  }
  const bool fromHere = FDragDropInfoCache.FromThisProgram;
  const bool ctrl = State & controls::ssCtrl;
  if (FDropTargedNode) {
    if (FDropTargedNode != oldTarget || FDropTargetNodeAttachMode != oldMode) InvalidateNode(FDropTargedNode);
    if (FDropTargetNodeAttachMode != amNoWhere) {
      // The later lines win: a move for data of this program and a copy for foreign data, then
      // ForcedEffect, and last Ctrl, which turns a drag from this program into a copy.
      Effect = ((DragStartedByTreeData && InstanceStartedDrag) || fromHere) ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
      if (FDragDropInfoCache.ForcedEffect != 0) Effect = FDragDropInfoCache.ForcedEffect;
      if (ctrl && fromHere) Effect = DROPEFFECT_COPY;
    }
  } else {
    // Over empty space the drop goes to the end of the tree.
    FDropTargetNodeAttachMode = amAddChildLast;
    Effect = !ctrl ? DROPEFFECT_MOVE : (fromHere ? DROPEFFECT_COPY : DROPEFFECT_MOVE);
  }
  EndUpdate();
  if (OnDragOver) OnDragOver(this, State, FDropTargedNode, FDropTargetNodeAttachMode, APoint, Effect);
}

void TVirtualTreeData::DoGetDropEffect(controls::TShiftState State, TPoint APoint, int32_t& Effect) {
  if (OnGetDropEffect) OnGetDropEffect(this, State, FDropTargedNode, FDropTargetNodeAttachMode, APoint, Effect);
}

// Repaints nothing itself, so its callers invalidate the view to remove the mark.
void TVirtualTreeData::ResetDropState() {
  FDragDropInfoCache.Clear();
  FDropTargedNode = nullptr;
  FDropTargetNodeAttachMode = amNoWhere;
  FDragDrop_LastTargetNode = nullptr;
  FDropTargetPaintRect = TRect{};
}

void TVirtualTreeData::DoDrop(controls::TShiftState State, TPoint APoint, int32_t& Effect) {
  BeginUpdate();
  // Target and mode come from the last DoDragOver, so the handler has to run before
  // ResetDropState. The bracket around it all gathers the reports of whatever the handler changes.
  if (OnDrop) OnDrop(this, State, FDropTargedNode, FDropTargetNodeAttachMode, APoint, Effect);
  ClearDragData();
  ResetDropState();
  EndClick();
  FClickModeSub = vtddmNoNode;
  Invalidate(true, true);
  InternalTreeDrag() = DragStartedByTreeData = InstanceStartedDrag = false;
  FDragDropStarted = FRestartingDrag = false;
  EndUpdate();
}

void TVirtualTreeData::DoDragLeave() {
  // The flags that say where the drag started stay as they are, because the drag goes on and may
  // come back.
  ResetDropState();
  Invalidate(true, true);
  if (OnDragLeave) OnDragLeave(this);
}

void TVirtualTreeData::DoAfterDrop() {
  ClearDragData();
  ResetDropState();
  Invalidate(true, true);
  InternalTreeDrag() = DragStartedByTreeData = InstanceStartedDrag = false;
  // When the button is already up, the release is made up for here, so that click mode and
  // FDragDropStarted do not linger. With the button still down the real release is awaited.
  if (!(QApplication::mouseButtons() & Qt::LeftButton)) {
    const TPoint p = AbsoluteToRelative(FClickMousePos);
    MouseUp(Qt::LeftButton, 0, p.X, p.Y);
  }
}

void TVirtualTreeData::AutoScrollOnDrag(TPoint P) {
  const int64_t now = static_cast<int64_t>(GetTickCount64());
  auto& h = FAutoScrollHoverTime;
  const TRect c = ClientRect();
  // The zones are at most a quarter of the view wide or high: in a small view the 100-pixel
  // margins would cover its middle, so that a slow drag across it scrolled the view under the
  // mouse and the drop landed on another node than the one aimed at.
  const int32_t zoneX = std::max(1, c.Width() / 4), zoneY = std::max(1, c.Height() / 4);
  // A border of 100 in a view 200 wide becomes 50, which leaves the middle half free of scrolling.
  const TRect border{std::min(FAutoScrollBorder.Left, zoneX), std::min(FAutoScrollBorder.Top, zoneY),
                     std::min(FAutoScrollBorder.Right, zoneX), std::min(FAutoScrollBorder.Bottom, zoneY)};
  int32_t dx = 0, dy = 0;
  // The mouse has to stay in the zone for LeftMin before anything moves, and entering one side
  // resets the clock of the other. The step grows with the depth in the zone, times the factor,
  // and is at least 1. The other three sides work alike.
  if (P.X < border.Left) {
    h.RightSet = false;
    if (!h.LeftSet) {
      h.LeftSet = true;
      h.Left = now;
    }
    if (now - h.Left >= h.LeftMin)
      dx = -std::max(1, static_cast<int32_t>(std::lround((border.Left - P.X) * FAutoScrollBorderXOffSet)));
  } else if (P.X > c.Width() - border.Right) {
    h.LeftSet = false;
    if (!h.RightSet) {
      h.RightSet = true;
      h.Right = now;
    }
    if (now - h.Right >= h.RightMin) dx = std::max(1, (P.X + border.Right - c.Width()) * FAutoScrollBorderXOffSet);
  } else {
    h.LeftSet = h.RightSet = false;
  }
  if (P.Y < border.Top) {
    h.BottomSet = false;
    if (!h.TopSet) {
      h.TopSet = true;
      h.Top = now;
    }
    if (now - h.Top >= h.TopMin) dy = -std::max(1, (border.Top - P.Y) * FAutoScrollBorderYOffset);
  } else if (P.Y > c.Height() - border.Bottom) {
    h.TopSet = false;
    if (!h.BottomSet) {
      h.BottomSet = true;
      h.Bottom = now;
    }
    if (now - h.Bottom >= h.BottomMin) dy = std::max(1, (P.Y + border.Bottom - c.Height()) * FAutoScrollBorderYOffset);
  } else {
    h.TopSet = h.BottomSet = false;
  }
  if (dx == 0 && dy == 0) return;
  // Kept within the content, so scrolling ends at its edges. When both axes move they go in one
  // call, which reports the window once.
  const int32_t x = std::max(0, std::min(FWindow.Left + dx, TotalWidth() - c.Width()));
  const int32_t y = std::max(0, std::min(FWindow.Top + dy, TotalHeight() - c.Height()));
  if (x != FWindow.Left && y != FWindow.Top)
    SetOffsetXY(TPoint{x, y});
  else if (x != FWindow.Left)
    SetOffsetX(x);
  else if (y != FWindow.Top)
    SetOffsetY(y);
}

void TVirtualTreeData::dragEnterEvent(QDragEnterEvent* Event) {
  int32_t effect = DROPEFFECT_NONE;
  const QPoint p = Event->position().toPoint();
  DoDragEnter(Event->mimeData(), InternalTreeDrag(), ShiftOf(Event->modifiers(), Event->buttons()),
              TPoint{p.x(), p.y()}, effect);
  // Qt sends no moves and no drop to a widget that has not accepted the entry, whatever effect
  // came out above.
  Event->acceptProposedAction();
}

void TVirtualTreeData::dragMoveEvent(QDragMoveEvent* Event) {
  int32_t effect = DROPEFFECT_NONE;
  const QPoint p = Event->position().toPoint();
  const controls::TShiftState shift = ShiftOf(Event->modifiers(), Event->buttons());
  DoDragOver(shift, TPoint{p.x(), p.y()}, effect);
  if (effect == DROPEFFECT_NONE) {
    Event->ignore();
    return;
  }
  // The view has the last word on copy or move (files from another program are copied, never
  // moved away from where they are).
  DoGetDropEffect(shift, TPoint{p.x(), p.y()}, effect);
  // Set by hand and followed by accept, since acceptProposedAction would put the proposed action
  // back.
  Event->setDropAction(effect == DROPEFFECT_COPY ? Qt::CopyAction : Qt::MoveAction);
  Event->accept();
}

void TVirtualTreeData::dragLeaveEvent(QDragLeaveEvent*) { DoDragLeave(); }

void TVirtualTreeData::dropEvent(QDropEvent* Event) {
  int32_t effect = Event->dropAction() == Qt::CopyAction ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
  const QPoint p = Event->position().toPoint();
  const controls::TShiftState shift = ShiftOf(Event->modifiers(), Event->buttons());
  // As while dragging over: the view decides whether the drop copies or moves.
  DoGetDropEffect(shift, TPoint{p.x(), p.y()}, effect);
  DoDrop(shift, TPoint{p.x(), p.y()}, effect);
  Event->acceptProposedAction();
}

}  // namespace qb
