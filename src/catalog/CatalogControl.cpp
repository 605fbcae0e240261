/*
 * Lays a tree of nodes out as a grid of equal cells and paints the cells' group frames, buttons,
 * picture shadows and drop marks. What ties it together is the absolute index: a node's place in
 * the order in which expanded groups list their children, from which column and row follow.
 * Indexes are computed on demand and kept in the nodes, so a change of structure has to forget
 * those it shifts before anything asks for a position again. LayoutPass derives columns, rows and
 * margins from the client size; hit testing, the navigation keys and the visible node cache build
 * on these and on the indexes. Painting then works per cell, keeping blended shadow and frame
 * results for reuse.
 */
#include "catalog/CatalogControl.h"

#include <QPalette>
#include <algorithm>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"

namespace qb {

// The order is a numbering: GroupFramePieces answers 1 to 12 for these names and PaintGroupFrames
// looks up number - 1, with 0 standing for no piece. Each name also has a mask image, named with
// "Mask" appended.
const std::array<const char*, 12> CatalogFramePieceNames = {
    "CatalogTopLeft_Inner",    "CatalogTopRight_Inner",    "CatalogTop_Inner",        "CatalogBottomLeft_Inner",
    "CatalogBottomRight_Inner", "CatalogBottom_Inner",      "CatalogLeft_Inner",       "CatalogRight_Inner",
    "CatalogTopLeft_Outer",    "CatalogTopRight_Outer",    "CatalogBottomLeft_Outer", "CatalogBottomRight_Outer"};
// The order has to match the enum in DrawPictureShadow, which indexes the loaded pieces by it.
const std::array<const char*, 12> CatalogShadowNames = {
    "CatalogShadow_TopLeft",  "CatalogShadow_LeftTop",     "CatalogShadow_Top",        "CatalogShadow_Left",
    "CatalogShadow_TopRight", "CatalogShadow_RightTop",    "CatalogShadow_Right",      "CatalogShadow_RightBottom",
    "CatalogShadow_BottomRight", "CatalogShadow_Bottom",   "CatalogShadow_LeftBottom", "CatalogShadow_BottomLeft"};

namespace {
TCatalogNode* AsCatalogNode(TVirtualTreeDataNode* N) { return dynamic_cast<TCatalogNode*>(N); }

TColor32 MixColor(TColor32 A, TColor32 B, double T) {
  auto mix = [T](uint32_t a, uint32_t b) { return static_cast<uint32_t>(a + (static_cast<double>(b) - a) * T + 0.5); };
  return (mix(A >> 24, B >> 24) << 24) | (mix((A >> 16) & 0xFF, (B >> 16) & 0xFF) << 16) |
         (mix((A >> 8) & 0xFF, (B >> 8) & 0xFF) << 8) | mix(A & 0xFF, B & 0xFF);
}

// A negative D shrinks the rectangle.
TRect Inflate(TRect R, int32_t D) { return TRect{R.Left - D, R.Top - D, R.Right + D, R.Bottom + D}; }

// Whether every pixel of Area that drawing can reach (inside the canvas and its clip) has one
// colour, given in Under; false for an area with no such pixel.
bool CatalogAreaIsPlain(TBitmap32* Canvas, const TRect& Area, TColor32& Under) {
  TRect a;
  // The rows below are read through raw pointers, so the area must lie inside the bitmap as well
  // as inside the clip.
  if (!IntersectRect(a, Area, Canvas->GetClipRect()) || !IntersectRect(a, a, Canvas->BoundsRect())) return false;
  Under = Canvas->GetPixel(a.Left, a.Top);
  const int32_t w = a.Width();
  for (int32_t y = a.Top; y < a.Bottom; ++y) {
    const TColor32* p = Canvas->GetPixelPtr(a.Left, y);
    TColor32 differ = 0;
    // Collects the differing bits of a whole row and tests them once after it; any pixel unlike
    // Under leaves a bit set.
    for (int32_t x = 0; x < w; ++x) differ |= p[x] ^ Under;
    if (differ != 0) return false;
  }
  return true;
}
}  // namespace

// ---- nodes

int32_t TCatalogNode::ComputeAbsoluteIndex() {
  // -1 for a node outside a catalog. It is also the mark for "not known", so such a node is asked
  // again on each call.
  auto* c = dynamic_cast<TCustomCatalog*>(OwnerTree);
  return c ? c->ComputeNodeAbsoluteIndex(this) : -1;
}

int32_t TCatalogNode::AbsoluteIndex() {
  // ComputeNodeAbsoluteIndex also stores the indexes of the siblings it passes on the way, so
  // asking for a late sibling fills in the earlier ones.
  if (FAbsoluteIndex == -1) FAbsoluteIndex = ComputeAbsoluteIndex();
  return FAbsoluteIndex;
}

// ---- control

TCustomCatalog::TCustomCatalog(QWidget* Parent) : TVirtualTreeData(Parent) {
  InitTree();
  LoadSkinImages();
}

TCustomCatalog::~TCustomCatalog() = default;

void TCustomCatalog::LoadSkinImages() {
  // Without an image list nothing is loaded, and the painting code then falls back to plain tints
  // and no shadow.
  if (!FBaseImages) return;
  auto load = [this](const std::string& name) {
    // A resource that cannot be loaded is simply not added to the list.
    if (Ref<IBitmap32> b = LoadPngResource(name)) FBaseImages->AddImage(b, name);
  };
  for (const char* n : CatalogFramePieceNames) {
    load(n);
    load(std::string(n) + "Mask");
  }
  for (const char* n : CatalogShadowNames) load(n);
}

// At least 1, because the cell sizes are divisors in LayoutPass and NodeAt. The column count
// follows a new size only at the next LayoutPass.
void TCustomCatalog::SetNodeWidth(int32_t V) { FNodeWidth = std::max(1, V); }
void TCustomCatalog::SetNodeHeight(int32_t V) { FNodeHeight = std::max(1, V); }

TColor32 TCustomCatalog::HighlightColor() const {
  const QColor c = palette().color(QPalette::Highlight);
  return Color32FromRGBA(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                         static_cast<uint8_t>(c.blue()), 0xFF);
}

TVirtualTreeDataNode* TCustomCatalog::CreateNode(TVirtualTreeDataNode* ParentNode) {
  TVirtualTreeDataNode* n = TVirtualTreeData::CreateNode(ParentNode);
  // The inherited method may answer null; the node is then made here. OwnerTree has to be set in
  // either case, as a node finds the catalog that computes its index through it.
  if (!n) n = NewNodeOfClass();
  n->OwnerTree = this;
  n->ChildCount = 0;
  return n;
}

// ---- absolute indexes

int32_t TCustomCatalog::ComputeNodeAbsoluteIndex(TVirtualTreeDataNode* Node) {
  if (!Node) return -1;
  // Walk back to the nearest previous sibling whose index is known (iteratively: a long list
  // of siblings must not nest calls), then count forward.
  std::vector<TVirtualTreeDataNode*> chain;
  TVirtualTreeDataNode* n = Node;
  int32_t base = 0;
  for (;;) {
    TVirtualTreeDataNode* p = n->PrevSibling;
    if (!p) {
      auto* parent = AsCatalogNode(n->Parent);
      // A first sibling directly follows its parent. The root's own index is -1, so the first
      // top-level node gets -1 + 0 + 1 = 0.
      base = parent ? parent->AbsoluteIndex() + n->Index + 1 : -1;
      // The root, or a node that hangs in no tree, has no place in the grid.
      if (!n->Parent) return -1;
      break;
    }
    auto* cp = AsCatalogNode(p);
    if (cp && cp->FAbsoluteIndex != -1) {
      chain.push_back(n);
      n = p;
      base = cp->FAbsoluteIndex;
      break;
    }
    chain.push_back(n);
    n = p;
  }
  // n is the start node with index base; every node of chain follows it.
  if (auto* cn = AsCatalogNode(n)) cn->FAbsoluteIndex = base;
  int32_t idx = base;
  TVirtualTreeDataNode* prev = n;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // The node's states and children must be settled before its descendants are counted, or the
    // indexes after it would be too small.
    InitNode(prev);
    if (prev->Has(nsHasChildren) && prev->ChildCount == 0) InitChildren(prev);
    // A sibling lies one past the previous one plus that one's visible descendants. With A at 0,
    // expanded and showing two children, B gets 0 + 1 + 2 = 3, and C after a collapsed B gets 4.
    idx += 1 + (prev->Has(nsExpanded) ? prev->TotalVisibleCount() : 0);
    if (auto* c = AsCatalogNode(*it)) c->FAbsoluteIndex = idx;
    prev = *it;
  }
  return idx;
}

void TCustomCatalog::InvalidateAbsoluteIndexes(TVirtualTreeDataNode* Node) {
  // Runs from Node on through the nodes that GetNextNoInit gives; a null Node does nothing.
  // Earlier nodes may keep their index, since it depends only on what precedes them. A stale index
  // left behind would spread, because ComputeNodeAbsoluteIndex counts on from the nearest known
  // sibling.
  for (auto* n = Node; n; n = GetNextNoInit(n))
    if (auto* c = AsCatalogNode(n)) c->FAbsoluteIndex = -1;
}

int32_t TCustomCatalog::VisibleCount() {
  // The count is the index of the last visible node plus one, so the walk goes from the last
  // top-level node down through last children as long as they are expanded.
  TVirtualTreeDataNode* n = FRootNode ? FRootNode->LastChild : nullptr;
  if (!n) return 0;
  while (n->Has(nsExpanded)) {
    InitNode(n);
    if (n->Has(nsHasChildren) && n->ChildCount == 0) InitChildren(n);
    if (!n->LastChild) break;
    n = n->LastChild;
  }
  auto* c = AsCatalogNode(n);
  return c ? c->AbsoluteIndex() + 1 : 0;
}

int32_t TCustomCatalog::TotalRows() {
  const int32_t v = VisibleCount(), cols = std::max(1, FColumns);
  // Rounds up: 7 nodes in 3 columns take 2 full rows and a third with one node.
  return v / cols + (v % cols ? 1 : 0);
}

TVirtualTreeDataNode* TCustomCatalog::NodeAtAbsoluteIndex(int32_t Index) {
  if (Index < 0) return nullptr;
  // Searches level by level. Within a level the indexes rise, so the first sibling beyond Index
  // shows that the target lies below the sibling before it. With A at 0 (children 1 and 2) and B
  // at 3, index 2 passes A, stops at B, and goes down into A's children.
  TVirtualTreeDataNode* level = GetFirstNode();
  while (level) {
    TVirtualTreeDataNode* prev = nullptr;
    TVirtualTreeDataNode* descend = nullptr;
    bool ran_out = true;
    for (auto* s = level; s; s = s->NextSibling) {
      auto* c = AsCatalogNode(s);
      const int32_t i = c ? c->AbsoluteIndex() : -1;
      if (i == Index) return s;
      if (i > Index) {
        descend = prev;
        ran_out = false;
        break;
      }
      prev = s;
    }
    // No sibling lies beyond Index, so the target can only be below the last one.
    if (ran_out) descend = prev;
    // Below a collapsed node nothing has a cell: the index is past the last visible node.
    if (!descend || !descend->Has(nsExpanded)) return nullptr;
    level = descend->FirstChild;
  }
  return nullptr;
}

// ---- structure changes keep the indexes right

TVirtualTreeDataNode* TCustomCatalog::AddChildNode(TVirtualTreeDataNode* Parent, TVirtualTreeDataNode* Node,
                                                   bool InitChildNode) {
  // The update bracket, here and in the methods below, keeps BuildVisibleNodeCache from running on
  // old indexes: it returns at once while an update is open.
  BeginUpdate();
  TVirtualTreeDataNode* n = TVirtualTreeData::AddChildNode(Parent, Node, InitChildNode);
  InvalidateAbsoluteIndexes(n);
  EndUpdate();
  return n;
}

void TCustomCatalog::InsertChildNode(TVirtualTreeDataNode* Node, TVirtualTreeDataNode* NextNode) {
  BeginUpdate();
  TVirtualTreeData::InsertChildNode(Node, NextNode);
  InvalidateAbsoluteIndexes(Node);
  EndUpdate();
}

void TCustomCatalog::DeleteNode(TVirtualTreeDataNode* Node, bool FreeNode) {
  if (!Node || Node == FRootNode) return;
  Node->States |= nsDeleting;
  // The cache holds pointers to nodes, so it must not be used once this one is gone.
  FVisibleNodeCache.Invalidate();
  if (!DontReCalcAbsoluteIndex) {
    // Done before the inherited call, while Node's links can still be read. Starting at the parent
    // also reaches the siblings after Node; a top-level node starts at its next sibling, and the
    // last one has nothing after it to shift.
    if (Node->Parent && Node->Parent != FRootNode)
      InvalidateAbsoluteIndexes(Node->Parent);
    else if (Node->NextSibling)
      InvalidateAbsoluteIndexes(Node->NextSibling);
  }
  TVirtualTreeData::DeleteNode(Node, FreeNode);
}

void TCustomCatalog::ResetNode(TVirtualTreeDataNode* Node) {
  TVirtualTreeData::ResetNode(Node);
  InvalidateAbsoluteIndexes(Node);
}

void TCustomCatalog::Clear() {
  // DeleteNode skips its invalidation while this is set: walking the rest of the tree for each
  // deleted node would be wasted when all of them go.
  DontReCalcAbsoluteIndex = true;
  TVirtualTreeData::Clear();
  DontReCalcAbsoluteIndex = false;
}

void TCustomCatalog::ExpandNode(TVirtualTreeDataNode* Node) {
  BeginUpdate();
  TVirtualTreeData::ExpandNode(Node);
  // Expanding shifts what comes after Node, not Node itself, so the walk starts at its first
  // child. That child is looked up after the inherited call, which may have made it.
  if (Node) InvalidateAbsoluteIndexes(Node->FirstChild ? Node->FirstChild : Node);
  EndUpdate();
}

void TCustomCatalog::CollapseNode(TVirtualTreeDataNode* Node) {
  BeginUpdate();
  TVirtualTreeData::CollapseNode(Node);
  InvalidateAbsoluteIndexes(Node);
  EndUpdate();
}

void TCustomCatalog::Changed() {
  TVirtualTreeData::Changed();
  HeightChanged();
}

// ---- layout

void TCustomCatalog::LayoutPass() {
  // The totals depend on the columns set below; CalcTotalWidth and CalcTotalHeight fill them in
  // again.
  FTotalWidth = FTotalHeight = -1;
  const TRect c = ClientRect();
  // Never narrower than one cell, so at least one column fits even in a smaller window.
  const int32_t contentWidth = std::max(c.Width(), FNodeWidth);
  FColumns = std::max(1, contentWidth / FNodeWidth);
  FRows = std::max(1, std::max(c.Height(), FNodeHeight) / FNodeHeight);
  // The width no column fills is split over both margins, the odd pixel going to the right. A
  // width of 501 with cells of 120 gives 4 columns and 21 left over: 10 on the left, 11 on the
  // right.
  const int32_t leftover = contentWidth - (contentWidth / FNodeWidth) * FNodeWidth;
  FMarginLeft = leftover / 2;
  FMarginRight = contentWidth - FColumns * FNodeWidth - FMarginLeft;
}

void TCustomCatalog::Resize() {
  // The columns have to be right before the inherited Resize and AfterLayout use them.
  LayoutPass();
  TVirtualTreeData::Resize();
  AfterLayout();
  TVirtualTreeData::SizeChanged();
}

void TCustomCatalog::ResizeDelayed(int32_t, int32_t) {
  LayoutPass();
  AfterLayout();
  TVirtualTreeData::SizeChanged();
}

void TCustomCatalog::CalcTotalWidth() { FTotalWidth = std::max(ClientRect().Width(), FNodeWidth); }

// No columns are set before the first layout, hence the test.
void TCustomCatalog::CalcTotalHeight() { FTotalHeight = FColumns <= 0 ? 0 : TotalRows() * FNodeHeight; }

TRect TCustomCatalog::NodeRect(TVirtualTreeDataNode* Node) {
  auto* c = AsCatalogNode(Node);
  const int32_t i = c ? c->AbsoluteIndex() : -1;
  // A node without an index has no cell and gets the empty rectangle.
  if (i < 0) return TRect{};
  const int32_t cols = std::max(1, FColumns);
  // In coordinates of the whole content, not of the scrolled window. With 4 columns of 120 x 100
  // and a left margin of 10, index 6 is column 2, row 1: left 250, top 100.
  const int32_t l = (i % cols) * FNodeWidth + FMarginLeft, t = (i / cols) * FNodeHeight;
  return TRect{l, t, l + FNodeWidth, t + FNodeHeight};
}

TVirtualTreeDataNode* TCustomCatalog::NodeAt(int32_t X, int32_t Y, bool Relative) {
  int32_t t, l;
  return NodeAt(X, Y, Relative, t, l);
}

TVirtualTreeDataNode* TCustomCatalog::NodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop,
                                             int32_t& NodeLeft) {
  // Both stay -1 when no node is hit.
  NodeTop = NodeLeft = -1;
  X -= FMarginLeft;
  // Relative coordinates count from the visible window, so the scroll position is added to reach
  // the content, and taken off the answered position again below.
  if (Relative) {
    X += FWindow.Left;
    Y += FWindow.Top;
  }
  const int32_t cols = std::max(1, FColumns);
  // Tested before dividing: integer division rounds toward zero, so a point 5 pixels left of the
  // first column would give -5 / 120 = 0 and hit column 0. On the right, a point in the margin
  // would run into the next row's first cell.
  if (X < 0 || X >= cols * FNodeWidth || Y < 0) return nullptr;
  const int32_t pos = X / FNodeWidth + (Y / FNodeHeight) * cols;
  // The cells after the last node in its row are empty.
  if (pos >= VisibleCount()) return nullptr;
  TVirtualTreeDataNode* n = NodeAtAbsoluteIndex(pos);
  if (n) {
    NodeLeft = (pos % cols) * FNodeWidth + FMarginLeft;
    NodeTop = (pos / cols) * FNodeHeight;
    if (Relative) {
      NodeLeft -= FWindow.Left;
      NodeTop -= FWindow.Top;
    }
  }
  return n;
}

TVirtualTreeDataNode* TCustomCatalog::GetFirstNodeInRect(const TRect& R, bool Relative, int32_t& NodeLeft,
                                                         int32_t& NodeTop) {
  // Moves the point out of the left margin, where NodeAt finds nothing, but not past R.Right.
  // NodeAt takes the top before the left, the reverse of this method.
  return NodeAt(std::min(std::max(R.Left, FMarginLeft), R.Right), R.Top, Relative, NodeTop, NodeLeft);
}

void TCustomCatalog::BuildVisibleNodeCache(bool) {
  if (IsUpdating()) return;
  BeginUpdate();
  FVisibleNodeCache.Clear();
  FVisibleNodeCache.Invalidate();
  TVirtualTreeDataNode* n = FTopNode ? FTopNode : GetFirstNode();
  bool visited = false;
  while (n) {
    visited = true;
    InitNode(n);
    const TRect r = NodeRect(n);
    // Cells only go down as the walk proceeds, so the first one below the window ends it.
    if (r.Top >= FWindow.Bottom) break;
    // Nodes above the window are walked past but not kept; the kept rectangles are relative to the
    // window.
    if (r.Bottom > FWindow.Top) FVisibleNodeCache.Add(TVisibleNodeCacheItem{n, AbsoluteToRelative(r), false, false});
    // the next node whose ancestors are all expanded
    if (n->Has(nsExpanded)) {
      if (n->Has(nsHasChildren) && n->ChildCount == 0) InitChildren(n);
      if (n->FirstChild) {
        n = n->FirstChild;
        continue;
      }
    }
    while (n && n != FRootNode && !n->NextSibling) n = n->Parent;
    n = (n && n != FRootNode) ? n->NextSibling : nullptr;
  }
  // An empty tree leaves the cache invalid.
  FVisibleNodeCache.Valid = visited;
  // Nothing changed that needs delivering: the bracket only guards against re-entry.
  const TUpdateCalls pending = FUpdateCalls;
  EndUpdate();
  (void)pending;
}

TVirtualTreeDataClickMode TCustomCatalog::GetClickMode(int32_t X, int32_t Y, TVirtualTreeDataNode* Node) {
  if (!Node) return cmNode;
  // NodeRect answers content coordinates, so X and Y must be given in them too.
  const TPoint b = GetButtonPos(Node, NodeRect(Node));
  const int32_t bw = ButtonExpand ? ButtonExpand->GetWidth() : 16, bh = ButtonExpand ? ButtonExpand->GetHeight() : 16;
  const bool hasChildren = Node->Has(nsHasChildren);
  if (X >= b.X && X < b.X + bw && Y >= b.Y && Y < b.Y + bh) return hasChildren ? cmButton : cmNode;
  // Inside an expanded group a node with children also takes clicks on a second area of the
  // button's size, right beside it. For a cell at left 10 and a 16-pixel button these are 14 to 29
  // and 30 to 45.
  if (hasChildren && Node->Parent && Node->Parent != FRootNode && Node->Parent->Has(nsExpanded) && X >= b.X + bw &&
      X < b.X + 2 * bw && Y >= b.Y && Y < b.Y + bh)
    return cmButton;
  return cmNode;
}

TPoint TCustomCatalog::GetButtonPos(TVirtualTreeDataNode*, const TRect& NodeRect) {
  return TPoint{NodeRect.Left + 4, NodeRect.Top + 4};
}

// ---- navigation keys

namespace {
int32_t IndexOf(TVirtualTreeDataNode* N) {
  auto* c = dynamic_cast<TCatalogNode*>(N);
  return c ? c->AbsoluteIndex() : -1;
}
}  // namespace

TVirtualTreeDataNode* TCustomCatalog::GetNodeUp(TVirtualTreeDataNode* Node) {
  const int32_t i = IndexOf(Node);
  // Index arithmetic instead of geometry: one row up is FColumns less, and null means there is no
  // such row, or Node has no index.
  return i >= 0 && i - FColumns >= 0 ? NodeAtAbsoluteIndex(i - FColumns) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetNodeDown(TVirtualTreeDataNode* Node) {
  const int32_t i = IndexOf(Node);
  // Null when no node lies straight below, even if a shorter last row exists: of 7 nodes in 3
  // columns, index 5 would lead to 8.
  return i >= 0 && i + FColumns < VisibleCount() ? NodeAtAbsoluteIndex(i + FColumns) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetLeftNode(TVirtualTreeDataNode* Node) {
  const int32_t i = IndexOf(Node);
  // Going left from the first column leads to the end of the row above; GetRightNode wraps the
  // other way.
  return i >= 1 ? NodeAtAbsoluteIndex(i - 1) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetRightNode(TVirtualTreeDataNode* Node) {
  const int32_t i = IndexOf(Node);
  return i >= 0 && i + 1 < VisibleCount() ? NodeAtAbsoluteIndex(i + 1) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetPageUpNode(TVirtualTreeDataNode* Node) {
  const int32_t i = IndexOf(Node), j = i - FRows * FColumns;
  return i >= 0 && j > 0 ? NodeAtAbsoluteIndex(j) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetPageDownNode(TVirtualTreeDataNode* Node) {
  const int32_t i = IndexOf(Node), j = i + FRows * FColumns;
  // A page is the FRows x FColumns cells that fit the window.
  return i >= 0 && j < VisibleCount() ? NodeAtAbsoluteIndex(j) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetHomeNode() {
  return FFocusedNode && VisibleCount() > 0 ? NodeAtAbsoluteIndex(0) : nullptr;
}
TVirtualTreeDataNode* TCustomCatalog::GetEndNode() {
  const int32_t v = VisibleCount();
  return FFocusedNode && v > 0 ? NodeAtAbsoluteIndex(v - 1) : nullptr;
}

// ---- painting

void TCustomCatalog::PaintNode(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect,
                               const TRect& ClipRect) {
  TRect meet;
  // PaintGroupFrames takes the clip before the node's rectangle, the other way round from here.
  if (IntersectRect(meet, NodeRect, ClipRect)) PaintGroupFrames(Canvas, Node, ClipRect, NodeRect);
  PaintButtons(Canvas, Node, NodeRect, ClipRect);
}

TPaintButtonsResult TCustomCatalog::PaintButtons(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect,
                                                 const TRect& ClipRect) {
  TVirtualTreeData::PaintButtons(Canvas, Node, NodeRect, ClipRect);
  if (!Node || !Node->Has(nsHasChildren)) return pbrNoButton;
  const TPoint p = GetButtonPos(Node, NodeRect);
  const bool expanded = Node->Has(nsExpanded);
  // The button shows what a click will do, so an expanded node gets the collapse picture.
  IBitmap32* button = (expanded ? ButtonCollapse : ButtonExpand).get();
  TBitmap32* b = AsTBitmap32(button);
  if (!b) return pbrNoButton;
  b->SetDrawMode(dmBlend);
  // On a scaled screen drawn over the buffer at the screen's pixels, from the button drawn twice
  // as fine.
  if (!KeepFinePicture(Canvas, Node, TRect{p.X, p.Y, p.X + b->GetWidth(), p.Y + b->GetHeight()},
                       (expanded ? ButtonCollapseFine : ButtonExpandFine).get(), button))
    Canvas->Draw(p.X, p.Y, b);
  return pbrOneButton;
}

TCustomCatalog::TFramePieces TCustomCatalog::GroupFramePieces(TVirtualTreeDataNode* Node, TVirtualTreeDataNode* Group) {
  TFramePieces f;
  const int32_t i = IndexOf(Node), cols = std::max(1, FColumns), count = VisibleCount();
  const int32_t c = i % cols, r = i / cols;
  // The group's visible nodes are contiguous: the group node and its visible descendants.
  const int32_t gFirst = IndexOf(Group);
  const int32_t gLast = gFirst + (Group->Has(nsExpanded) ? Group->TotalVisibleCount() : 0);
  auto outside = [&](int32_t dc, int32_t dr) {
    // The sides of the grid count as outside: the next index is then in another row, and a group
    // that wraps is closed at the edge and opened again on the next row.
    if (c + dc < 0 || c + dc >= cols || r + dr < 0) return true;
    const int32_t j = i + dr * cols + dc;
    if (j >= count) return true;
    return j < gFirst || j > gLast;
  };
  const bool L = outside(-1, 0), R = outside(1, 0), T = outside(0, -1), B = outside(0, 1);
  const bool TL = outside(-1, -1), TR = outside(1, -1), BL = outside(-1, 1), BR = outside(1, 1);
  // For 4 columns and a group of indexes 2 to 6, cell 2 has its left and top neighbours outside
  // and its right and lower ones inside: Left 7, Top 3, TopLeft 1. TopRight continues the top line
  // (3), BottomLeft the left line (7), and BottomRight is an outer corner (12), as only the
  // diagonal cell 7 is outside.
  f.Top = T ? 3 : 0;
  f.Bottom = B ? 6 : 0;
  f.Left = L ? 7 : 0;
  f.Right = R ? 8 : 0;
  f.TopLeft = (T && L) ? 1 : (TL && !L && !T) ? 9 : (!L && T) ? 3 : (!T && L) ? 7 : 0;
  f.TopRight = (R && T) ? 2 : (TR && !T && !R) ? 10 : (T && !R) ? 3 : (!T && R) ? 8 : 0;
  f.BottomLeft = (L && B) ? 4 : (BL && !L && !B) ? 11 : (L && !B) ? 7 : (B && !L) ? 6 : 0;
  // R already implies BR here: if the next cell is past the group or the grid's edge, so is the
  // one diagonally below.
  f.BottomRight = (R && B) ? 5 : (BR && !R && !B) ? 12 : (R && BR && !B) ? 8 : (B && !R) ? 6 : 0;
  return f;
}

void TCustomCatalog::PaintGroupFrames(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect&,
                                      const TRect& NodeRect) {
  if (!Node) return;
  // One frame per group around the node, plus its own when it is expanded. A collapsed top-level
  // node gets none.
  const int32_t n = Node->Level() + (Node->Has(nsExpanded) ? 1 : 0);
  if (n <= 0) return;
  std::vector<TVirtualTreeDataNode*> chain;
  for (auto* g = Node->Has(nsExpanded) ? Node : Node->Parent; g && g != FRootNode; g = g->Parent) chain.push_back(g);
  // Outermost group first, so the frames of inner groups are laid over it.
  std::reverse(chain.begin(), chain.end());
  const TColor32 hl = HighlightColor();
  const TRect& R = NodeRect;
  for (int32_t k = 1; k <= n && k <= static_cast<int32_t>(chain.size()); ++k) {
    const TFramePieces f = GroupFramePieces(Node, chain[static_cast<std::size_t>(k - 1)]);
    // Deeper groups come closer to the highlight colour: 7 % at depth 1, 14 % at depth 2, held at
    // 80 % from depth 12 on.
    const TColor32 tint = MixColor(Color, hl, std::min(k * 0.07, 0.8));
    Canvas->FillRectTS(TRect{R.Left + 9, R.Top + 9, R.Right - 9, R.Bottom - 9}, tint);
    auto piece = [&](int32_t number, const TRect& dst) {
      // No border on this side: the tint runs on to the cell's edge and joins the neighbouring
      // cell.
      if (number == 0 || !FBaseImages) {
        Canvas->FillRectTS(dst, tint);
        return;
      }
      const std::string name = CatalogFramePieceNames[static_cast<std::size_t>(number - 1)];
      TBitmap32* img = AsTBitmap32(FBaseImages->GetImage(name).get());
      TBitmap32* mask = AsTBitmap32(FBaseImages->GetImage(name + "Mask").get());
      if (!img || !mask) return;
      TBitmap32 layer;
      layer.SetSize(mask->GetWidth(), mask->GetHeight());
      layer.Clear(tint);
      // The layer is the tint with the mask's alpha, so the tint follows the shape of the border;
      // the border picture itself goes on top.
      CopyAlphaChannel(mask, &layer);
      layer.SetDrawMode(dmBlend);
      layer.SetResamplerClassName("TNearestResampler");
      img->SetDrawMode(dmBlend);
      img->SetResamplerClassName("TNearestResampler");
      Canvas->Draw(dst, layer.BoundsRect(), &layer);
      Canvas->Draw(dst, img->BoundsRect(), img);
    };
    piece(f.Top, TRect{R.Left + 9, R.Top, R.Right - 9, R.Top + 9});
    piece(f.Bottom, TRect{R.Left + 9, R.Bottom - 9, R.Right - 9, R.Bottom});
    piece(f.Left, TRect{R.Left, R.Top + 9, R.Left + 9, R.Bottom - 9});
    piece(f.Right, TRect{R.Right - 9, R.Top + 9, R.Right, R.Bottom - 9});
    piece(f.TopLeft, TRect{R.Left, R.Top, R.Left + 9, R.Top + 9});
    piece(f.BottomLeft, TRect{R.Left, R.Bottom - 9, R.Left + 9, R.Bottom});
    piece(f.TopRight, TRect{R.Right - 9, R.Top, R.Right, R.Top + 9});
    piece(f.BottomRight, TRect{R.Right - 9, R.Bottom - 9, R.Right, R.Bottom});
  }
}

void TCustomCatalog::DrawPictureShadow(TBitmap32* Canvas, const TRect& R) {
  if (!FBaseImages || R.IsEmpty()) return;
  std::array<TBitmap32*, 12>& img = FShadowPieces;
  for (std::size_t i = 0; i < img.size(); ++i) {
    // Looked up once and held. The raw pointers in FShadowPieces rely on the references in
    // FShadowImages.
    if (!FShadowImages[i]) {
      FShadowImages[i] = FBaseImages->GetImage(CatalogShadowNames[i]);
      img[i] = AsTBitmap32(FShadowImages[i].get());
    }
    // With one piece missing there is no shadow at all.
    if (!img[i]) return;
  }
  enum { TopLeft, LeftTop, Top, Left, TopRight, RightTop, Right, RightBottom, BottomRight, Bottom, LeftBottom, BottomLeft };
  auto W = [&](int i) { return img[static_cast<std::size_t>(i)]->GetWidth(); };
  auto H = [&](int i) { return img[static_cast<std::size_t>(i)]->GetHeight(); };
  // The pieces' places relative to the picture's top-left corner, by band (top, bottom, left,
  // right); corners and ends at their own size, the four edges stretched between them.
  const int32_t w = R.Width(), h = R.Height();
  struct TPlace {
    int piece;
    TRect at;
  };
  auto own = [&](int Piece, int32_t X, int32_t Y) { return TPlace{Piece, TRect{X, Y, X + W(Piece), Y + H(Piece)}}; };
  // Three places per band, in the order top, bottom, left, right; the band code below takes
  // places[b * 3 + k]. With Left, Right 5 wide and both top corners 12, a picture 100 wide has
  // TopLeft from -5 to 7, Top from 7 to 93 and TopRight from 93 to 105.
  const TPlace places[12] = {
      own(TopLeft, -W(Left), -H(TopLeft)),
      {Top, {-W(Left) + W(TopLeft), -H(TopLeft), w + W(Right) - W(TopRight), 0}},
      own(TopRight, w + W(Right) - W(TopRight), -H(TopRight)),
      own(BottomLeft, -W(LeftBottom), h),
      {Bottom, {-W(Left) + W(BottomLeft), h, w + W(Right) - W(BottomRight), h + H(Bottom)}},
      own(BottomRight, w + W(Right) - W(BottomRight), h),
      own(LeftTop, -W(Left), 0),
      {Left, {-W(LeftTop), H(LeftTop), 0, h - H(LeftBottom)}},
      own(LeftBottom, -W(LeftBottom), h - H(LeftBottom)),
      own(RightTop, w, 0),
      {Right, {w, H(RightTop), w + W(Right), h - H(RightBottom)}},
      own(RightBottom, w, h - H(RightBottom)),
  };
  auto drawPiece = [&](TBitmap32* Target, const TPlace& P, int32_t Dx, int32_t Dy) {
    if (P.at.IsEmpty()) return;
    TBitmap32* piece = img[static_cast<std::size_t>(P.piece)];
    TRect d = P.at;
    OffsetRect(d, Dx, Dy);
    if (d.Width() == piece->GetWidth() && d.Height() == piece->GetHeight())
      Target->Draw(d.Left, d.Top, piece);
    else
      Target->Draw(d, piece->BoundsRect(), piece);
  };
  // Pieces that overlap (a picture too small for them) are laid on one by one, in this order.
  bool overlap = false;
  for (std::size_t i = 0; i < 12 && !overlap; ++i)
    for (std::size_t j = i + 1; j < 12 && !overlap; ++j) {
      TRect meet;
      overlap = !places[i].at.IsEmpty() && !places[j].at.IsEmpty() && IntersectRect(meet, places[i].at, places[j].at);
    }
  if (overlap) {
    // Indexes into places: the corner pieces of the left side, those of the right side, then the
    // edges left, right, top and bottom.
    for (std::size_t i : {0, 6, 8, 3, 2, 9, 11, 5, 7, 10, 1, 4}) {
      img[static_cast<std::size_t>(places[i].piece)]->SetDrawMode(dmBlend);
      drawPiece(Canvas, places[i], R.Left, R.Top);
    }
    return;
  }
  // Else the pieces are copied as they are into four bands, made once per picture size; laying
  // on a band gives each pixel what laying on its piece gave.
  const std::pair<int32_t, int32_t> key{w, h};
  // Sizes come and go with the thumbnail size: at most 64 are kept.
  if (FShadowBands.size() >= 64 && !FShadowBands.count(key)) FShadowBands.clear();
  // Taken after the map may have been cleared, which would destroy the entry it refers to. A new
  // entry has no bands yet.
  TShadowBands& shadow = FShadowBands[key];
  if (!shadow.Bands[0]) {
    for (std::size_t b = 0; b < 4; ++b) {
      TRect box{};
      bool any = false;
      for (std::size_t k = 0; k < 3; ++k)
        if (const TRect& at = places[b * 3 + k].at; !at.IsEmpty()) {
          if (any) UnionRect(box, box, at);
          else box = at;
          any = true;
        }
      Owned<TBitmap32> band(New<TBitmap32>());
      // At least one pixel each way: a band whose pieces are all empty becomes a single
      // transparent pixel.
      band->SetSize(std::max(1, box.Width()), std::max(1, box.Height()));
      band->Clear(0);
      for (std::size_t k = 0; k < 3; ++k) {
        // Opaque, so that the pieces' alpha arrives in the band unchanged and is blended only
        // once, when the band is drawn. The pictures are shared, so blending is set again
        // afterwards.
        img[static_cast<std::size_t>(places[b * 3 + k].piece)]->SetDrawMode(dmOpaque);
        drawPiece(band.get(), places[b * 3 + k], -box.Left, -box.Top);
        img[static_cast<std::size_t>(places[b * 3 + k].piece)]->SetDrawMode(dmBlend);
      }
      band->SetDrawMode(dmBlend);
      // The band's offset from the picture's corner, negative for the parts above and left of it.
      shadow.At[b] = TPoint{box.Left, box.Top};
      shadow.Bands[b] = std::move(band);
    }
  }
  // A blend depends only on the band's pixel and the one beneath: over a plain background the
  // band blended over that colour once is copied instead (most cells: the shadow lies on the
  // cell's background or on a group's tint).
  for (std::size_t b = 0; b < 4; ++b) {
    TBitmap32* band = shadow.Bands[b].get();
    const int32_t x = R.Left + shadow.At[b].X, y = R.Top + shadow.At[b].Y;
    TColor32 under = 0;
    if (CatalogAreaIsPlain(Canvas, TRect{x, y, x + band->GetWidth(), y + band->GetHeight()}, under))
      Canvas->Draw(x, y, ShadowBandOver(shadow, b, under));
    else
      Canvas->Draw(x, y, band);
  }
}

TBitmap32* TCustomCatalog::ShadowBandOver(TShadowBands& Shadow, std::size_t Band, TColor32 Under) {
  std::vector<TBandOver>& over = Shadow.Over[Band];
  // The answered bitmap belongs to the list and lasts until the list is cleared, so it is to be
  // drawn at once and not kept.
  for (TBandOver& o : over)
    if (o.Under == Under) return o.Band.get();
  // A few colours per band at most (background, tints of nested groups, selection).
  if (over.size() >= 8) over.clear();
  TBitmap32* band = Shadow.Bands[Band].get();
  Owned<TBitmap32> made(New<TBitmap32>());
  made->SetSize(band->GetWidth(), band->GetHeight());
  made->Clear(Under);
  made->Draw(0, 0, band);
  // The colour beneath is already blended in, so drawing only copies.
  made->SetDrawMode(dmOpaque);
  over.push_back(TBandOver{Under, std::move(made)});
  return over.back().Band.get();
}

void TCustomCatalog::DrawPictureFrame(TBitmap32* Canvas, const TRect& R, TColor32 Value) {
  if (R.IsEmpty()) return;
  // The four lines of the frame: one colour beneath all of them (on the canvas) or the blend
  // per pixel.
  TColor32 under = 0, side = 0;
  const TRect lines[4] = {{R.Left, R.Top, R.Right, R.Top + 1},
                          {R.Left, R.Bottom - 1, R.Right, R.Bottom},
                          {R.Left, R.Top, R.Left + 1, R.Bottom},
                          {R.Right - 1, R.Top, R.Right, R.Bottom}};
  bool plain = false, any = false;
  for (const TRect& l : lines) {
    TRect shown;
    // A line wholly out of view is passed over; CatalogAreaIsPlain answers false for it and would
    // force the blend per pixel.
    if (!IntersectRect(shown, l, Canvas->GetClipRect()) || !IntersectRect(shown, shown, Canvas->BoundsRect())) continue;
    plain = CatalogAreaIsPlain(Canvas, l, side) && (!any || side == under);
    if (!plain) break;
    under = side;
    any = true;
  }
  if (!plain || !any) {
    Canvas->FrameRectTS(R, Value);
    return;
  }
  // The last result is kept, so a row of pictures on the same background blends only one pixel.
  // The combine mode is part of the key because it changes the blend.
  if (!FFrameOver.Known || FFrameOver.Under != under || FFrameOver.Value != Value ||
      FFrameOver.Mode != Canvas->GetCombineMode()) {
    // The blend of the frame's own line code, on one pixel of that colour.
    TBitmap32 dot;
    dot.SetSize(1, 1);
    dot.SetCombineMode(Canvas->GetCombineMode());
    dot.SetPixel(0, 0, under);
    dot.HorzLineT(0, 0, 0, Value);
    FFrameOver = TFrameOver{true, under, Value, dot.GetPixel(0, 0), Canvas->GetCombineMode()};
  }
  Canvas->FrameRectS(R.Left, R.Top, R.Right, R.Bottom, FFrameOver.Result);
}

TRect TCustomCatalog::PaintDropTarget(TBitmap32* Canvas, TVirtualTreeDataNode* Node,
                                      TVirtualTreeDataAttachMode AttachMode) {
  TVisibleNodeCacheItem* item = FVisibleNodeCache.FindNode(Node);
  // Only nodes in the visible cache can be marked. The answer is the painted area, empty when
  // nothing was painted.
  if (!item) return TRect{};
  // The inset of 4 leaves room for the marks: lines reaching 3 pixels out of it still lie within
  // the cell.
  const TRect in = Inflate(item->NodeRect, -4);
  const TColor32 faint = 0x28FF0000u, red = 0xFFFF0000u;
  // Seven lines through the stipple faint - opaque - faint, one stipple step (1/6) apart.
  auto lineColor = [&](int32_t j) {
    const double t = j / 6.0 * 2.0;
    return t <= 1.0 ? MixColor(faint, red, t) : MixColor(red, faint, t - 1.0);
  };
  switch (AttachMode) {
    case amInsertBefore:
    case amInsertAfter: {
      // The middle of the seven lines. For a cell starting at 10, in.Left is 14 and x is 13, so
      // the lines cover 10 to 16, and the answered right edge of 17 is exclusive.
      const int32_t x = AttachMode == amInsertBefore ? in.Left - 1 : in.Right;
      for (int32_t j = 0; j < 7; ++j) Canvas->VertLineTS(x - 3 + j, in.Top, in.Bottom - 1, lineColor(j));
      return TRect{x - 3, in.Top, x + 4, in.Bottom};
    }
    case amAddChildFirst:
    case amAddChildLast:
    case amApply: {
      // The outermost frame, with Right and Bottom inclusive; each further frame is one pixel
      // smaller on all sides, so the red one, j = 3, runs along the edge of in. The + 1 below
      // makes the edges exclusive again.
      const TRect first = Inflate(TRect{in.Left, in.Top, in.Right - 1, in.Bottom - 1}, 3);
      for (int32_t j = 0; j < 7; ++j) {
        const TRect o = Inflate(first, -j);
        Canvas->FrameRectTS(o.Left, o.Top, o.Right + 1, o.Bottom + 1, lineColor(j));
      }
      return TRect{first.Left, first.Top, first.Right + 1, first.Bottom + 1};
    }
    default:
      return TRect{};
  }
}

}  // namespace qb
