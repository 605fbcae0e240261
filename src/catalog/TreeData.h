#pragma once
// TVirtualTreeData: the program's own tree and list control. It keeps a tree of lightweight,
// lazily initialised nodes with state flags, selection, focus, expanding and collapsing, update
// brackets that defer notifications, a scrollable window onto a virtual content area and a cache
// of the nodes currently visible, and draws into the 32-bit buffer of TWinPaintBox32. Where nodes
// go (rectangles, content size, hit tests, the visible-node cache, painting a node) a descendant
// decides. The input side (mouse, keys, wheel, drag and drop) lives here too.
//
// Coordinates: absolute ones are positions in the whole content area; client ones positions in
// the control. Window is the visible part of the content in absolute coordinates.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/ControlTools.h"
#include "core/ObjectModel.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/pictures/ImageList.h"
#include "streams/pictures/RectTools.h"
#include "streams/tree/PathIntf.h"

class QMimeData;
class QTimer;

namespace qb {

class TVirtualTreeData;

// Node state flags (a 16-bit set, bit numbers as listed).
using TVirtualTreeDataNodeStates = uint16_t;
enum TVirtualTreeDataNodeState : uint16_t {
  nsInitialized = 1u << 0,
  nsDisabled = 1u << 1,
  nsExpanded = 1u << 2,
  nsHasChildren = 1u << 3,
  nsSelected = 1u << 4,
  nsFocused = 1u << 5,
  nsDeleting = 1u << 6,
  nsCollapsing = 1u << 7,
  nsInvisible = 1u << 8,
};

// Scoped: the web cache's TDMCacheType names its first value ctNone as well, and a unit may see both.
enum class TVirtualTreeDataNodeCheckType : uint8_t { ctNone, ctCheckBox };
enum TVirtualTreeDataNodeCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed
};
// What a mouse press hit.
enum TVirtualTreeDataClickMode : uint8_t {
  cmNone = 0,
  cmEmptySpace = 1,
  cmNode = 2,
  cmParentNode = 3,
  cmButton = 4,
  cmParentButton = 5,
  cmDragSelection = 6,
  cmMoveSelection = 7,
  cmResizeNode = 8,
  cmSelectionRect = 9,
  cmNodeEditor = 10
};
// Where dropped content goes relative to a target node.
enum TVirtualTreeDataAttachMode : uint8_t {
  amNoWhere = 0,
  amInsertBefore = 1,
  amInsertAfter = 2,
  amAddChildFirst = 3,
  amAddChildLast = 4,
  amInsertInside = 5,
  amInsertInsideBeforeRow = 6,
  amInsertInsideAfterRow = 7,
  amInsertBeforeRow = 8,
  amInsertAfterRow = 9,
  amApply = 10,
  amInsertHeader = 11
};
// Which part of a node a point lies in.
enum TVirtualTreeDataDropMode : uint8_t {
  vtddmNoNode = 0,
  vtddmOnNode = 1,
  vtddmBeforeNode = 2,
  vtddmAfterNode = 3,
  vtddmBeforeNodeRow = 4,
  vtddmAfterNodeRow = 5
};
enum TPaintButtonsResult : uint8_t { pbrNoButton, pbrOneButton, pbrTwoButtons };
// Deferred notifications, delivered by EndUpdate in this order.
enum TUpdateCall : uint8_t {
  ucChanged = 0,
  ucSelectionChanged = 1,
  ucFocusedItemChanged = 2,
  ucSizeChanged = 3,
  ucWidthChanged = 4,
  ucHeightChanged = 5,
  ucWindowChanged = 6
};
using TUpdateCalls = uint8_t;

// Drop effects of a drag (as the platform's drag and drop counts them).
inline constexpr int32_t DROPEFFECT_NONE = 0;
inline constexpr int32_t DROPEFFECT_COPY = 1;
inline constexpr int32_t DROPEFFECT_MOVE = 2;

// Set when one of the program's trees started the drag now running: the editor's one flag of the
// program (also named DragStartedInApplication in editor/SlideShowTreeControlView.h).
std::atomic<bool>& InternalTreeDrag();
// Set when a tree-data control started the drag now running.
extern bool DragStartedByTreeData;
// Milliseconds a drag rests on a node's middle before a collapsed node with children opens.
inline constexpr int64_t TreeAutoExpandDelay = 2000;

// A PNG picture of the program's resources (drawn with blending); nil when it is missing.
Ref<IBitmap32> LoadPngResource(const std::string& Name);

class TVirtualTreeDataNode : public TObject {
  QB_CLASS(TVirtualTreeDataNode, TObject)
 public:
  TVirtualTreeDataNode() = default;
  ~TVirtualTreeDataNode() override;

  TVirtualTreeData* OwnerTree = nullptr;
  int32_t Index = -1;
  int32_t ChildCount = -1;
  TVirtualTreeDataNodeStates States = 0;
  TVirtualTreeDataNodeCheckState CheckState = csUncheckedNormal;
  TVirtualTreeDataNodeCheckType CheckType = TVirtualTreeDataNodeCheckType::ctNone;
  int32_t FTotalCount = -1;
  int32_t FTotalVisibleCount = -1;
  TVirtualTreeDataNode* Parent = nullptr;
  TVirtualTreeDataNode* PrevSibling = nullptr;
  TVirtualTreeDataNode* NextSibling = nullptr;
  TVirtualTreeDataNode* FirstChild = nullptr;
  TVirtualTreeDataNode* LastChild = nullptr;

  bool Has(TVirtualTreeDataNodeStates S) const noexcept { return (States & S) != 0; }

  // Descendant counts, computed when the cache holds -1.
  virtual int32_t TotalCount();
  int32_t TotalVisibleCount();
  // Frees the children last to first (Tree's NodeFreed hook first when given).
  virtual void FreeChildren(TVirtualTreeData* Tree);
  virtual int32_t CalcTotalCount();
  virtual int32_t CalcTotalVisibleCount();
  virtual void Initialized() { States |= nsInitialized; }
  // Both count caches become -1 here and on every ancestor.
  virtual void CountChanged();
  // P is a proper ancestor.
  virtual bool HasParent(const TVirtualTreeDataNode* P) const;
  // Top-level nodes 0, the hidden root -1.
  virtual int32_t Level() const;
  // The indexes from the top-level ancestor down to the node.
  virtual Ref<IPath> Path() const;
  virtual std::string GetLogMessage() const;
};

struct TVisibleNodeCacheItem {
  TVirtualTreeDataNode* Node = nullptr;
  TRect NodeRect;  // client coordinates
  bool Invalidated = false;
  bool Painted = false;
};

// The nodes the window shows, in painting order; filled by the descendant.
class TVisibleNodeCache {
 public:
  TVisibleNodeCache() { FItems.reserve(96); }
  bool Valid = false;
  void Invalidate() noexcept { Valid = false; }
  void Clear() { FItems.clear(); }
  TVisibleNodeCacheItem& Add(const TVisibleNodeCacheItem& Item) { return FItems.emplace_back(Item); }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TVisibleNodeCacheItem& operator[](int32_t I) { return FItems[static_cast<std::size_t>(I)]; }
  TVisibleNodeCacheItem* First() { return FItems.empty() ? nullptr : &FItems.front(); }
  // Nil while not valid.
  TVisibleNodeCacheItem* FindNode(const TVirtualTreeDataNode* Node);
  // Marks the node's item (and, Recursive, its descendants' items) invalidated.
  TVisibleNodeCacheItem* InvalidateNode(const TVirtualTreeDataNode* Node, bool Recursive);

 private:
  std::vector<TVisibleNodeCacheItem> FItems;
};

// What the control remembers about the drag passing over it: the data, the last target and
// position with the answer given for them, and the shift state.
// (The program-wide drag information cache of the editor takes its place once it exists.)
struct TTreeDataDragInfoCache {
  const QMimeData* DataObject = nullptr;
  bool FromThisProgram = false;  // the drag started in this running program
  int32_t ForcedEffect = 0;      // non-zero: the effect to report whatever the tree computed
  TVirtualTreeDataNode* FLastTarget = nullptr;
  int32_t FLastPosition = -1;
  bool FHandled = false;
  int32_t FEffect = 0;
  int32_t FEffectEx = 0;
  int32_t Mode = -1;
  controls::TShiftState ShiftState = 0;
  void Clear() { *this = TTreeDataDragInfoCache{}; }
};

// Auto-scroll zones of a drag: margins, hover times and when the mouse entered each zone.
struct TAutoScrollHoverTime {
  int64_t LeftMin = 750, TopMin = 750, RightMin = 750, BottomMin = 750;
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool LeftSet = false, TopSet = false, RightSet = false, BottomSet = false;
};

using TOnVirtualTreeDataNotifyEvent = std::function<void(TVirtualTreeData* Sender)>;
using TOnCreateVirtualTreeDataNodeEvent =
    std::function<void(TVirtualTreeData* Sender, TVirtualTreeDataNode* ParentNode, TVirtualTreeDataNode*& Node)>;
using TOnInitVirtualTreeDataNodeEvent =
    std::function<void(TVirtualTreeData* Sender, TVirtualTreeDataNode* ParentNode, TVirtualTreeDataNode* Node)>;
using TOnInitVirtualTreeDataNodeChildrenEvent =
    std::function<void(TVirtualTreeData* Sender, TVirtualTreeDataNode* Node, int32_t& ChildCount)>;
using TOnVirtualTreeDataNodeAllowNotifyEvent =
    std::function<void(TVirtualTreeData* Sender, TVirtualTreeDataNode* Node, bool& Allowed)>;
using TOnVirtualTreeDataNodeNotifyEvent = std::function<void(TVirtualTreeData* Sender, TVirtualTreeDataNode* Node)>;
using TOnVirtualTreeDataGetHintNotifyEvent =
    std::function<void(TVirtualTreeData* Sender, TVirtualTreeDataNode* Node, std::string& AHint)>;
using TOnVirtualTreeDataDragDropNotifyEvent =
    std::function<void(TVirtualTreeData* Sender, controls::TShiftState ShiftState, TVirtualTreeDataNode* TargetNode,
                       TVirtualTreeDataAttachMode AttachMode, TPoint APoint, int32_t& Effect)>;
using TOnVirtualTreeDataContextMenu = std::function<void(TObject* Sender, int32_t X, int32_t Y)>;

class TVirtualTreeData : public TWinPaintBox32 {
 public:
  explicit TVirtualTreeData(QWidget* Parent = nullptr);
  ~TVirtualTreeData() override;

  // Must run once right after construction of the most derived class (makes the root through
  // the virtual CreateNode).
  void InitTree();

  // ---- events
  TOnCreateVirtualTreeDataNodeEvent OnCreateNode;
  TOnInitVirtualTreeDataNodeEvent OnInitNode;
  TOnInitVirtualTreeDataNodeChildrenEvent OnInitChildren;
  TOnVirtualTreeDataNodeAllowNotifyEvent OnExpandNode, OnCollapseNode;
  TOnVirtualTreeDataNodeNotifyEvent OnExpandedNode, OnCollapsedNode;
  TOnVirtualTreeDataNotifyEvent OnChange, OnFocusChanged, OnSelectionChanged, OnSizeChanged, OnOffsetXChanged,
      OnOffsetYChanged, OnWMSetFocus, OnWMKillFocus, OnDragLeave, OnNodeChangeTrigger, OnDblClick;
  TOnVirtualTreeDataGetHintNotifyEvent OnGetHint;
  TOnVirtualTreeDataDragDropNotifyEvent OnDragEnter, OnDragOver, OnGetDropEffect, OnDrop;
  TOnVirtualTreeDataContextMenu OnContextMenu;
  std::function<void(TVirtualTreeData* Sender, int32_t Key, controls::TShiftState Shift)> OnKeyDown, OnKeyUp;

  // ---- properties
  TColor32 Color = 0xFFFFFFFFu;
  bool InitAllNodes = false;
  std::string EmptyText;
  bool PreserveAlphaChannel = false;
  bool ReadOnly = false;
  bool AutoScroll = true;
  bool PreventAutoScrollOnClick = false;
  bool WheelAutoScroll = true;
  std::vector<controls::TShiftState> WheelAutoScrollShiftExcludes{controls::TShiftState{0}};
  bool BlockContextMenu = false;
  bool InstanceStartedDrag = false;
  TVirtualTreeDataNode* RootNode() const noexcept { return FRootNode; }
  int32_t RootNodeCount() const noexcept { return FRootNodeCount; }
  virtual void SetRootNodeCount(int32_t N);
  TVirtualTreeDataNode* TopNode() const noexcept { return FTopNode; }
  TVirtualTreeDataNode* FocusedNode() const noexcept { return FFocusedNode; }
  int32_t SelectedCount() const noexcept { return FSelectedCount; }
  // Makes the node (its object, flags and selection count) now, as a walk that reaches it would.
  void InitNodeNow(TVirtualTreeDataNode* Node) { InitNode(Node); }
  // The shift state of the drag under way (the drop reads which button dragged).
  controls::TShiftState DragShiftState() const noexcept { return ShiftState; }
  // Whether hints are shown.
  bool ShowHints() const noexcept { return ShowHintSwitch; }
  void SetShowHints(bool Value) noexcept { ShowHintSwitch = Value; }
  TVirtualTreeDataNode* FirstSelectedNode() const noexcept { return FFirstSelectedNode; }
  TVirtualTreeDataNode* DropTargedNode() const noexcept { return FDropTargedNode; }
  TVirtualTreeDataAttachMode DropTargetNodeAttachMode() const noexcept { return FDropTargetNodeAttachMode; }
  TVirtualTreeDataNode* MouseOverNode() const noexcept { return FMouseOverNode; }
  TVirtualTreeDataNode* HoverExpandNode() const noexcept { return FDragDrop_LastTargetNode; }
  TVirtualTreeDataNode* ClickedNode() const noexcept { return FClickedNode; }
  TVirtualTreeDataClickMode ClickMode() const noexcept { return FClickMode; }
  bool DragDropStarted() const noexcept { return FDragDropStarted; }
  bool ScrollTimerEnabled() const noexcept { return FScrollTimerEnabled; }
  TRect Window() const noexcept { return FWindow; }
  int32_t OffsetX() const noexcept { return FWindow.Left; }
  int32_t OffsetY() const noexcept { return FWindow.Top; }
  TVisibleNodeCache& VisibleNodeCache() noexcept { return FVisibleNodeCache; }
  TTreeDataDragInfoCache& DragDropInfoCache() noexcept { return FDragDropInfoCache; }
  TAutoScrollHoverTime& AutoScrollHoverTime() noexcept { return FAutoScrollHoverTime; }
  int32_t TotalWidth();
  int32_t TotalHeight();
  bool Updating() const noexcept { return FUpdating; }
  TRect DropTargetPaintRect() const noexcept { return FDropTargetPaintRect; }
  // The class names of the two button pictures.
  static std::string GetButtonExpandName() { return "TreeButtonExpand"; }
  static std::string GetButtonCollapseName() { return "TreeButtonCollapse"; }
  Ref<IBitmap32> ButtonExpand, ButtonCollapse;
  // The same drawn twice as fine, for scaled screens (nil where there is none).
  Ref<IBitmap32> ButtonExpandFine, ButtonCollapseFine;
  Ref<IBaseImageList> FBaseImages;

  // ---- building the tree
  virtual TVirtualTreeDataNode* CreateNode(TVirtualTreeDataNode* ParentNode);
  virtual TVirtualTreeDataNode* AddChildNode(TVirtualTreeDataNode* Parent, TVirtualTreeDataNode* Node,
                                             bool InitChildNode);
  virtual void InsertChildNode(TVirtualTreeDataNode* Node, TVirtualTreeDataNode* NextNode);
  virtual TVirtualTreeDataNode* InsertNode(TVirtualTreeDataNode* Node, TVirtualTreeDataAttachMode AttachMode);
  virtual void DeleteNode(TVirtualTreeDataNode* Node, bool FreeNode = true);
  virtual void DeleteChildren(TVirtualTreeDataNode* Parent, bool FreeNode = true);
  virtual void ReIndex(TVirtualTreeDataNode* StartNode, bool Recursive);
  virtual void ReInitNode(TVirtualTreeDataNode* Node, bool Recursive);
  void ReInitNodeAndSiblings(TVirtualTreeDataNode*& Node);
  virtual void ReInitChildren(TVirtualTreeDataNode*& Node);
  virtual void ResetNode(TVirtualTreeDataNode* Node);
  virtual void Clear();
  virtual void FullExpand(TVirtualTreeDataNode* Node, bool AllNodes);
  virtual void FullCollapse(TVirtualTreeDataNode* Node, bool AllNodes);

  // ---- queries and walking
  virtual bool ParentExpanded(const TVirtualTreeDataNode* Node) const;
  virtual bool ParentSelected(const TVirtualTreeDataNode* Node) const;
  bool IsChildOf(const TVirtualTreeDataNode* Node, const TVirtualTreeDataNode* Parent) const;
  virtual TVirtualTreeDataNode* GetFirstNode() const;
  virtual TVirtualTreeDataNode* GetLastNode() const;
  virtual TVirtualTreeDataNode* GetFirstParent(TVirtualTreeDataNode* Node) const;
  TVirtualTreeDataNode* GetNext(TVirtualTreeDataNode* Node);
  virtual TVirtualTreeDataNode* GetNextNoInit(TVirtualTreeDataNode* Node) const;
  virtual TVirtualTreeDataNode* GetFirstNoInit() const;
  virtual TVirtualTreeDataNode* GetNextSibling(TVirtualTreeDataNode* Node) const;
  virtual TVirtualTreeDataNode* GetFirstChild(TVirtualTreeDataNode* Node) const;
  virtual int32_t CompareNodes(const TVirtualTreeDataNode* A, const TVirtualTreeDataNode* B) const;

  // ---- expanding
  virtual bool GetExpanded(const TVirtualTreeDataNode* Node) const { return Node && Node->Has(nsExpanded); }
  virtual void SetExpanded(TVirtualTreeDataNode* Node, bool Value);
  virtual bool NodeVisible(const TVirtualTreeDataNode* Node) const { return ParentExpanded(Node); }

  // ---- selection and focus
  virtual bool GetSelected(const TVirtualTreeDataNode* Node) const { return Node && Node->Has(nsSelected); }
  virtual void SetSelected(TVirtualTreeDataNode* Node, bool Value) { ChangeSelection(Node, Value, true); }
  void ChangeSelection(TVirtualTreeDataNode* Node, bool Selected, bool Notify);
  void ChangeSelectionClear(bool Notify);
  virtual void ClearSelection() { ChangeSelectionClear(true); }
  virtual void ClearFocus() {}
  virtual void InvertSelection();
  virtual void SelectAll();
  virtual TVirtualTreeDataNode* GetFirstSelected();
  virtual TVirtualTreeDataNode* GetNextSelected(TVirtualTreeDataNode* Node);
  virtual void DoSelection(TVirtualTreeDataNode* ClickedNode, TVirtualTreeDataClickMode ClickMode, controls::TShiftState Shift);
  virtual void SetFocusedNode(TVirtualTreeDataNode* Node);
  void ChangeFocused(TVirtualTreeDataNode* Node, bool Notify);
  void FocusNode(TVirtualTreeDataNode* Node, bool Silent);

  // ---- update brackets and notifications
  virtual void BeginUpdate() { ++FBeginUpdateCount; }
  virtual void EndUpdate();
  bool IsUpdating() const noexcept { return FBeginUpdateCount > 0; }
  virtual void Changed();
  virtual void SelectionChanged();
  virtual void FocusedItemChanged();
  virtual void SizeChanged();
  virtual void WidthChanged();
  virtual void HeightChanged();
  virtual void WindowChanged();

  // ---- window and offsets
  virtual void SetOffsetX(int32_t V);
  virtual void SetOffsetY(int32_t V);
  virtual void SetOffsetXY(TPoint P);
  virtual void SetWindow(const TRect& R);
  virtual void ClampWindow();
  void CorrectWindow();
  // Moves the window back within the content where the content shrank below it (the offsets
  // stay where they are otherwise) and repaints.
  void KeepWindowInContent();
  // The control was resized (the client size is read from the widget).
  virtual void Resize();
  virtual void ScrollIntoView(TVirtualTreeDataNode* Node);
  virtual void ScrollBy(int32_t DX, int32_t DY);
  TPoint AbsoluteToRelative(TPoint P) const { return {P.X - FWindow.Left, P.Y - FWindow.Top}; }
  TPoint RelativeToAbsolute(TPoint P) const { return {P.X + FWindow.Left, P.Y + FWindow.Top}; }
  TRect AbsoluteToRelative(TRect R) const;
  TRect RelativeToAbsolute(TRect R) const;

  // ---- layout, supplied by a descendant
  virtual TRect NodeRect(TVirtualTreeDataNode* Node) = 0;
  virtual TVirtualTreeDataNode* NodeAt(int32_t X, int32_t Y, bool Relative) = 0;
  virtual TVirtualTreeDataNode* NodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop, int32_t& NodeLeft) = 0;
  virtual TVirtualTreeDataNode* GetFirstNodeInRect(const TRect& R, bool Relative, int32_t& NodeLeft,
                                                   int32_t& NodeTop) = 0;
  virtual void BuildVisibleNodeCache(bool bForce) = 0;
  virtual void CalcTotalHeight() = 0;
  virtual void CalcTotalWidth() = 0;
  virtual TRect PaintDropTarget(TBitmap32* Canvas, TVirtualTreeDataNode* Node, TVirtualTreeDataAttachMode AttachMode) = 0;
  virtual TVirtualTreeDataClickMode GetClickMode(int32_t X, int32_t Y, TVirtualTreeDataNode* Node) = 0;
  virtual TVirtualTreeDataAttachMode GetAttachMode(TVirtualTreeDataNode* TargetNode, TPoint P, const TRect& NodeRect) = 0;
  // Attaches the dragged data to Data; answers the number of formats it carries.
  virtual int32_t PrepareDragData(QMimeData* Data) = 0;
  virtual void ClearDragData() = 0;

  // ---- keyboard targets (nil here)
  virtual TVirtualTreeDataNode* GetNodeUp(TVirtualTreeDataNode*) { return nullptr; }
  virtual TVirtualTreeDataNode* GetNodeDown(TVirtualTreeDataNode*) { return nullptr; }
  virtual TVirtualTreeDataNode* GetLeftNode(TVirtualTreeDataNode*) { return nullptr; }
  virtual TVirtualTreeDataNode* GetRightNode(TVirtualTreeDataNode*) { return nullptr; }
  virtual TVirtualTreeDataNode* GetPageUpNode(TVirtualTreeDataNode*) { return nullptr; }
  virtual TVirtualTreeDataNode* GetPageDownNode(TVirtualTreeDataNode*) { return nullptr; }
  virtual TVirtualTreeDataNode* GetHomeNode() { return nullptr; }
  virtual TVirtualTreeDataNode* GetEndNode() { return nullptr; }
  virtual void ScrollNodeToTop(TVirtualTreeDataNode* Node);
  virtual void ScrollNodeToBottom(TVirtualTreeDataNode* Node);
  virtual void ScrollLeftNodeIntoView(TVirtualTreeDataNode* Node) { ScrollNodeToTop(Node); }
  virtual void ScrollRightNodeIntoView(TVirtualTreeDataNode* Node) { ScrollNodeToBottom(Node); }

  // ---- painting
  virtual void PaintComplete();
  virtual void PaintInvalidatedNodes();
  virtual void PaintNode(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect, const TRect& ClipRect);
  virtual TPaintButtonsResult PaintButtons(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect,
                                           const TRect& ClipRect);
  virtual TPoint GetButtonPos(TVirtualTreeDataNode* Node, const TRect& NodeRect);
  // ---- pictures at the screen's pixels
  // The buffer has one pixel a unit; on a screen with more (a scaled screen) Qt enlarges it. There
  // the nodes' small pictures are left out of the buffer and drawn over it at the screen's pixels
  // from their versions drawn twice as fine, in the order they were painted.
  // True when Canvas is the buffer and the screen has more than one pixel per unit.
  bool KeepsFinePictures(TBitmap32* Canvas) const;
  // Where KeepsFinePictures(Canvas): keeps Fine (without it Plain) as a picture of Node, to be
  // drawn into Rect (client coordinates) with the opacity Alpha over the buffer, and answers true:
  // the caller leaves the picture out of the buffer. Else false: the caller draws Plain as before.
  bool KeepFinePicture(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& Rect, IBitmap32* Fine,
                       IBitmap32* Plain, uint8_t Alpha = 255);
  // The pictures kept, in drawing order.
  std::vector<TFinePicture> FinePictures() const;
  TRect ButtonRect(TVirtualTreeDataNode* Node, const TRect& NodeRect);
  TRect MoveButtonRect(TVirtualTreeDataNode* Node, const TRect& NodeRect);
  virtual bool InvalidateNode(TVirtualTreeDataNode* Node);
  void InvalidateChildren(TVirtualTreeDataNode* Node);
  bool InvalidateNodeRect(TVirtualTreeDataNode* Node);
  void InvalidateSelectedNodes();
  virtual void NodeFreed(TVirtualTreeDataNode*) {}
  virtual void ResetCachedValues() {}
  virtual void GetNodeHint(TVirtualTreeDataNode* Node, std::string& Hint);

  // ---- input (Part of the control's own handlers; public so that tests and hosts drive them)
  void MouseDown(Qt::MouseButton Button, controls::TShiftState Shift, int32_t X, int32_t Y, bool DoubleClick = false);
  void MouseMove(controls::TShiftState Shift, int32_t X, int32_t Y);
  void MouseUp(Qt::MouseButton Button, controls::TShiftState Shift, int32_t X, int32_t Y);
  void DragEnd();
  // Answers whether the key was one the control handles.
  bool KeyDown(int32_t Key, controls::TShiftState Shift, bool Keypad = false);
  bool DoMouseWheelDown(controls::TShiftState Shift, TPoint MousePos);
  bool DoMouseWheelUp(controls::TShiftState Shift, TPoint MousePos);
  std::function<bool(controls::TShiftState Shift, TPoint MousePos)> OnMouseWheelDown, OnMouseWheelUp;
  void ScrollMessage(bool Vertical, bool LineDown);
  TVirtualTreeDataDropMode GetDropMode(TPoint APoint, const TRect& ARect, bool CheckX, bool CheckY,
                                       TVirtualTreeDataNode* Node) const;
  TVirtualTreeDataNode* GetNodeAtPoint(TPoint P, TRect& NodeRect, bool UseCache);
  virtual void DoStartDrag(TPoint P, controls::TShiftState Shift);
  virtual void DoDragEnter(const QMimeData* Data, bool FromThisProgram, controls::TShiftState ShiftState, TPoint APoint,
                           int32_t& Effect);
  virtual void DoDragOver(controls::TShiftState ShiftState, TPoint APoint, int32_t& Effect);
  virtual void DoGetDropEffect(controls::TShiftState ShiftState, TPoint APoint, int32_t& Effect);
  virtual void DoDrop(controls::TShiftState ShiftState, TPoint APoint, int32_t& Effect);
  virtual void DoDragLeave();
  virtual void DoAfterDrop();
  void AutoScrollOnDrag(TPoint P);
  // The modal drag; tests replace it (the default runs QDrag::exec). Answers the effect.
  std::function<int32_t(QMimeData* Data, controls::TShiftState Shift)> RunModalDrag;

  // The press position while no click is in progress.
  static constexpr int32_t NoClick = -268435455;

 protected:
  virtual void InitNode(TVirtualTreeDataNode* Node);
  virtual void InitChildren(TVirtualTreeDataNode* Node);
  virtual void InitNodeRecursive(TVirtualTreeDataNode* Node);
  virtual void DoInitChildren(TVirtualTreeDataNode* Node, int32_t& ChildCount);
  virtual void ExpandNode(TVirtualTreeDataNode* Node);
  virtual void CollapseNode(TVirtualTreeDataNode* Node);
  virtual void SelectRange(TVirtualTreeDataNode* From, TVirtualTreeDataNode* To, bool ClearOthers);
  // Drops every input reference (drop target, mouse-over, hover memory, clicked, focus, top,
  // anchor, drag-cache target) that is Node or lies inside it.
  void ForgetNodeReferences(TVirtualTreeDataNode* Node);

  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  // Draws the kept pictures (KeepFinePicture) over the buffer.
  void PaintOverBuffer(QPainter& Painter, const QRegion& Region) override;

  TVirtualTreeDataNode* FRootNode = nullptr;
  int32_t FRootNodeCount = 0;
  TVirtualTreeDataNode* FTopNode = nullptr;
  int32_t FTopNodeLeft = 0, FTopNodeTop = 0;
  TVirtualTreeDataNode* FFocusedNode = nullptr;
  int32_t FSelectedCount = 0;
  TVirtualTreeDataNode* FFirstSelectedNode = nullptr;
  TRect FWindow, FOldWindow;
  int32_t FTotalWidth = -1, FTotalHeight = -1;
  TVisibleNodeCache FVisibleNodeCache;
  int32_t FBeginUpdateCount = 0;
  TUpdateCalls FUpdateCalls = 0;
  bool FUpdating = false;
  int32_t FMoveButtonWidth = 30;

  // input state
  TPoint FClickMousePos{NoClick, NoClick};
  TVirtualTreeDataClickMode FClickMode = cmNone;
  TVirtualTreeDataNode* FClickedNode = nullptr;
  TVirtualTreeDataDropMode FClickModeSub = vtddmNoNode;
  TVirtualTreeDataNode* FMouseOverNode = nullptr;
  bool MouseUpCheckSelection = false;
  bool bMouseUp = false;
  bool MouseDownClicked = false;
  TPoint MousePosOnDown{};
  bool FScrollTimerEnabled = false;
  bool FDragDropStarted = false;
  bool FRestartingDrag = false;
  controls::TShiftState ShiftState = 0;
  bool ShowHintSwitch = true;
  TVirtualTreeDataNode* FDropTargedNode = nullptr;
  TVirtualTreeDataAttachMode FDropTargetNodeAttachMode = amNoWhere;
  TRect FDropTargetPaintRect{};
  TTreeDataDragInfoCache FDragDropInfoCache;
  TVirtualTreeDataNode* FDragDrop_LastTargetNode = nullptr;
  int64_t FDragDrop_TS = 0;
  TRect FAutoScrollBorder{100, 100, 100, 100};
  int32_t FAutoScrollBorderXOffSet = 1, FAutoScrollBorderYOffset = 1;
  TAutoScrollHoverTime FAutoScrollHoverTime;

 private:
  void Unlink(TVirtualTreeDataNode* Node);
  void ResetDropState();
  void EndClick();
  // Forgets the kept pictures of Node (it is painted again).
  void ForgetFinePictures(const TVirtualTreeDataNode* Node);
  QMimeData* FPendingDragData = nullptr;
  // The kept pictures with their nodes (only compared, never followed: a node may be gone).
  struct TNodeFinePicture {
    const TVirtualTreeDataNode* Node;
    TFinePicture Picture;
  };
  std::vector<TNodeFinePicture> FFinePictures;
};

}  // namespace qb
