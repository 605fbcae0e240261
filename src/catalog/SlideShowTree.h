#pragma once
// TSlideShowTree: the object tree of one slideshow document in columns. One node per object,
// the children of collections and chapters below their owner, a check box per node that
// switches its object on and off. Nodes exist only for expanded branches: a node's children
// are made when it opens and dropped when it closes, so a large document costs what is shown.
// A node holds nothing but a counted reference to its object; document changes reach the tree
// through the slideshow's queued update items (ApplySlideShowUpdates), applied by tree path.
// Drag and drop and the clipboard keys use the program's own formats and the editor's insert
// and clipboard services of the document.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QTreeView>

#include "core/Interfaces.h"
#include "core/InterfaceLists.h"
#include "core/ObjectModel.h"

class QMimeData;

namespace qb {

struct IPath;
struct ISlideShowObject;
struct ISlideShowViewController;
class TSlideShow;
class TSlideShowTree;
class TSlideShowDragDropInfoCache;
using ISimpleSlideShowObjectList = IInterfaceList<ISlideShowObject>;

namespace controls {
class TSubImageList;
}
namespace detail {
class TSlideShowTreeModel;
}

QB_RESOURCESTRING(SSlideShowTreeColObject, "Objekt")
QB_RESOURCESTRING(SSlideShowTreeColStartTime, "Startzeit")
QB_RESOURCESTRING(SSlideShowTreeColDuration, "Dauer")
QB_RESOURCESTRING(SSlideShowTreeColFileSize, "Dateigröße")
QB_RESOURCESTRING(SSlideShowTreeColFileDate, "Dateidatum")
QB_RESOURCESTRING(SSlideShowTreeColText, "Text")
QB_RESOURCESTRING(SSlideShowTreeColKeywords, "Stichworte")
QB_RESOURCESTRING(SSlideShowTreeColEXIF, "EXIF")
QB_RESOURCESTRING(SSlideShowTreeColFileName, "Dateiname")
QB_RESOURCESTRING(SSlideShowTreeColDocument, "Fennick")
QB_RESOURCESTRING(SSlideShowTreeColTrack, "Spur")
QB_RESOURCESTRING(SSlideShowTreeFileNotFound, "Datei nicht gefunden")
QB_RESOURCESTRING(SSlideShowTreeNoFile, "Keine Datei angegeben")

// One node: its place among its siblings, its object and its materialised children.
struct TSlideShowTreeNode {
  TSlideShowTreeNode* Parent = nullptr;  // nil only for the hidden root
  int32_t Index = 0;
  bool Initialized = false;
  bool HasChildren = false;
  bool ChildrenCreated = false;
  Ref<ISlideShowObject> Object;
  std::vector<std::unique_ptr<TSlideShowTreeNode>> Children;
  // The object's caption case-folded for the incremental search, read once and kept while
  // SearchCaptionGeneration equals the tree's (0: never read).
  std::string SearchCaption;
  uint32_t SearchCaptionGeneration = 0;

  TSlideShowTreeNode* PrevSibling() const;
  TSlideShowTreeNode* NextSibling() const;
  TSlideShowTreeNode* FirstChild() const { return Children.empty() ? nullptr : Children.front().get(); }
  // Top-level nodes 0.
  int32_t Level() const;
};
using PSlideShowTreeNode = TSlideShowTreeNode*;

// Where a drop lands relative to the node under the mouse.
enum TSlideShowTreeDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };

class TSlideShowTree : public QTreeView {
 public:
  enum TColumn : int {
    colObject, colStartTime, colDuration, colFileSize, colFileDate, colText, colKeywords, colEXIF, colFileName,
    colDocument, colTrack, ColumnCount
  };
  using TNotifyEvent = std::function<void(TSlideShowTree* Sender)>;
  using TNodeEvent = std::function<void(TSlideShowTree* Sender, TSlideShowTreeNode* Node)>;
  using TSlideShowTreeOnContextMenu = std::function<void(TSlideShowTree* Sender, int32_t X, int32_t Y)>;

  explicit TSlideShowTree(QWidget* Owner = nullptr);
  ~TSlideShowTree() override;

  // ---- properties
  bool AllowDeleteKey() const noexcept { return FAllowDeleteKey; }
  void SetAllowDeleteKey(bool Value) { FAllowDeleteKey = Value; }
  bool Numerize() const noexcept { return FNumerize; }
  void SetNumerize(bool Value);
  bool EnabledCheckBoxes() const noexcept { return FEnabledCheckBoxes; }
  void SetEnabledCheckBoxes(bool Value);
  TSlideShow* SlideShow() const noexcept { return FSlideShow; }
  const Ref<ISlideShowViewController>& DocumentController() const noexcept { return FDocumentController; }
  void SetDocumentController(ISlideShowViewController* Value);
  controls::TSubImageList* Images() const noexcept { return FImages; }

  // ---- events. Changes made while the tree builds or re-reads nodes (from the document or the
  // controller's state) are not reported, so that nothing echoes back to the controller.
  TSlideShowTreeOnContextMenu OnContextMenu;
  TNotifyEvent OnNodeChangeTrigger;
  TNotifyEvent OnChange;        // the selection changed
  TNotifyEvent OnFocusChanged;  // another node is focused
  TNodeEvent OnExpanded, OnCollapsed;
  // Requests of the hosting view (the tree itself never raises them).
  TNotifyEvent OnSlideShowChanged;
  std::function<void(TSlideShowTree* Sender, Ref<IInterface>& Preset)> OnGetToolboxPreset;
  std::function<void(TSlideShowTree* Sender, std::vector<std::string>& Files)> OnGetFiles;

  // ---- the document
  // Drops every node, holds the slideshow (nil: none) and makes one node per top-level object.
  virtual void SetSlideShow(TSlideShow* Value);
  // Clears the header and makes the eleven columns ("Spur" shown at position 6).
  virtual void CreateSlideShowColumns();
  // Reads the slideshow's queued update items: a change inside a top-level branch re-reads that
  // branch, a change at the top level (or one the nodes cannot place) rebuilds the tree.
  virtual void ApplySlideShowUpdates();

  // ---- nodes and objects
  TSlideShowTreeNode* RootNode() const noexcept { return FRoot.get(); }
  TSlideShowTreeNode* GetFirst() const { return FRoot->FirstChild(); }
  virtual Ref<ISlideShowObject> GetSlideShowObject(TSlideShowTreeNode* Node);
  // The node at Path below FirstParent (nil: the top level), through materialised nodes only.
  TSlideShowTreeNode* NodeAtPath(IPath* Path, TSlideShowTreeNode* FirstParent = nullptr) const;
  // Like NodeAtPath, making missing children; never fails past the first node: the last node
  // that existed on the way.
  TSlideShowTreeNode* LastNodeAtPath(IPath* Path, TSlideShowTreeNode* FirstParent = nullptr);
  // The node of the object (by GUID) among the materialised nodes; nil when none.
  TSlideShowTreeNode* FindPointerNode(ISlideShowObject* Object) const;
  // Walks the object's path, making children on the way; IsParent: the levels left over.
  virtual TSlideShowTreeNode* FindSlideShowObjectNode(ISlideShowObject* Object, int32_t& IsParent, Ref<IPath>& Path);
  // The model index of a node (column 0) and back.
  QModelIndex IndexOfNode(TSlideShowTreeNode* Node, int Column = 0) const;
  TSlideShowTreeNode* NodeOfIndex(const QModelIndex& Index) const;
  std::string GetSlideShowObjectCaption(TSlideShowTreeNode* Node);
  // The text of a cell as the tree shows it.
  std::string GetText(TSlideShowTreeNode* Node, int Column);
  bool ParentSelected(TSlideShowTreeNode* Node) const;
  bool ParentNodeDisabled(TSlideShowTreeNode* Node) const;

  // ---- expanded, selected, focused
  bool GetExpanded(TSlideShowTreeNode* Node) const;
  void SetNodeExpanded(TSlideShowTreeNode* Node, bool Value);
  bool GetSelected(TSlideShowTreeNode* Node) const;
  void SetNodeSelected(TSlideShowTreeNode* Node, bool Value);
  TSlideShowTreeNode* FocusedNode() const;
  void SetFocusedNode(TSlideShowTreeNode* Node);
  bool IsExpanded(ISlideShowObject* Object) const;
  void SetExpanded(ISlideShowObject* Object, bool Expanded);
  void SetSelected(ISlideShowObject* Object, bool Selected);
  virtual void CollapseNode(ISlideShowObject* Object) { SetExpanded(Object, false); }
  virtual void ExpandNode(ISlideShowObject* Object) { SetExpanded(Object, true); }
  virtual Ref<ISlideShowObject> FocusedNodeSlideShowObject();
  virtual bool IsSlideShowObjectSelected(ISlideShowObject* Object);
  void ClearNodeSelection();
  int32_t SelectedCount() const;

  // ---- selection enumerations
  virtual Ref<ISlideShowObject> GetFirstSelectedSlideShowObject();
  virtual Ref<ISlideShowObject> GetNextSelectedSlideShowObject(ISlideShowObject* Object);
  virtual Ref<ISlideShowObject> GetLastSelectedSlideShowObject();
  // The selection in tree order; a selected closed node brings every object below it.
  virtual Ref<ISimpleSlideShowObjectList> GetSortedSelectionSlideShowObject();
  // The selected nodes' objects in tree order, without those below another selected node.
  virtual Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildrenSlideShowObject();
  // The selected nodes' objects in the order they were selected.
  virtual Ref<ISimpleSlideShowObjectList> GetVisibleSelection();
  // The selected nodes in tree order.
  std::vector<TSlideShowTreeNode*> SelectedNodesInTreeOrder() const;

  // ---- clipboard (the document controller's clipboard service; nothing without one)
  virtual void DeleteSelection();
  virtual void CopySelection();
  virtual void CutSelection();
  virtual void PasteSelection();
  // The key commands; true when the key was taken.
  bool DoKeyAction(int Key, Qt::KeyboardModifiers Modifiers);

  // ---- incremental search: typed keys gather into a search text until the keys pause for
  // IncrementalSearchTimeout ms; the first node in tree order from the focused one on (over all
  // objects, also in closed branches) whose object caption holds the text, in any case, is
  // opened up to, selected and focused.
  int32_t IncrementalSearchTimeout = 2000;
  // Called with the gathered text after each typed key.
  std::function<void(TSlideShowTree* Sender, const std::string& Text)> OnIncrementalSearch;
  const std::string& IncrementalSearchText() const noexcept { return FSearchText; }
  // The node found for Text from Start on (nil: the first node), wrapping round; children are
  // made on the way but no branch is opened. Nil when no caption holds Text.
  TSlideShowTreeNode* FindIncremental(const std::string& Text, TSlideShowTreeNode* Start);
  // The node's object caption as the search compares it (case-folded), read from the object only
  // when the node is new or an update item of the slideshow named its object since the last read.
  const std::string& SearchCaption(TSlideShowTreeNode* Node);
  // Text case-folded the way the search folds captions: a node matches when its folded caption
  // holds the folded text.
  static std::string FoldSearchText(const std::string& Text);
  // Finds Text from the focused node on and goes there; false when nothing matches.
  bool IncrementalSearch(const std::string& Text);
  // Opens the branches above the node, selects it alone, focuses it and scrolls it into view.
  void GotoNode(TSlideShowTreeNode* Node);
  // Opens the branches above the node and scrolls it into view (selection and focus stay).
  void MakeVisible(TSlideShowTreeNode* Node);
  // Adds the objects' nodes to the selection in one step (one selection change), opening the
  // branches above them; with WithChildren the nodes below a collection's node too. Objects
  // without a node are passed over.
  void SelectSlideShowObjects(ISimpleSlideShowObjectList* List, bool WithChildren);
  void keyboardSearch(const QString& Search) override;

  // ---- drag and drop
  // The hit margin of a row of height H: drops that close to a row's top or bottom edge go
  // between nodes.
  static int32_t HitMargin(int32_t H);
  // Where a drop at Pos (viewport coordinates) lands, and on which node.
  TSlideShowTreeDropMode DropModeAt(const QPoint& Pos, TSlideShowTreeNode*& Target) const;
  // Where the drop of Event lands (Target, Mode) and its effect (see DragOverEffect): where the
  // node under the mouse takes nothing into itself, the drop goes between the rows.
  int32_t DropTargetAt(const QDropEvent* Event, TSlideShowTreeNode*& Target, TSlideShowTreeDropMode& Mode,
                       bool& Accepted);
  // The program's formats for the current selection (application token, slideshow, object
  // references, objects, expanded nodes, files); nil without selection.
  QMimeData* CreateDragData();
  // The drag-over test: the effect (0 none, 1 copy, 2 move) for Data at the target and mode.
  // FromThisTree: the drag started in this tree.
  int32_t DragOverEffect(const QMimeData* Data, Qt::KeyboardModifiers Shift, TSlideShowTreeNode* Target,
                         TSlideShowTreeDropMode Mode, bool FromThisTree, bool& Accepted);
  // Inserts the dropped data; Effect is updated as the drop goes (none when nothing happened).
  // FromOtherTree: the data came from another of the program's trees.
  bool DropData(const QMimeData* Data, Qt::KeyboardModifiers Shift, TSlideShowTreeNode* Target,
                TSlideShowTreeDropMode Mode, bool FromThisTree, bool FromOtherTree, int32_t& Effect);
  // The drop marker of the drag passing over the tree (viewport coordinates): a line between two
  // rows where the drop goes above or below a node (below the last row where it goes to the
  // end), a frame around the row where it goes into a node; empty while no drop would be taken.
  QRect DropMarkerRect() const;
  TSlideShowTreeDropMode DropMarkerMode() const noexcept { return FDropMarkerMode; }
  // One insertion through the document's insert service with position kind P (1 above, 2 below,
  // 4 on the node, 0 nowhere).
  bool InsertDroppedData(const std::string& Format, const QMimeData* Data, bool MoveSemantics, int32_t P,
                         TSlideShowTreeNode* Target);

  // The ghosted state of a row (its object or an ancestor's is off).
  bool NodeGhosted(TSlideShowTreeNode* Node) const;
  // Whether the node is the first (last) of its run of one track.
  bool FirstOfTrack(TSlideShowTreeNode* Node) const;
  bool LastOfTrack(TSlideShowTreeNode* Node) const;
  // The minimum width of a column (header text + 12; column 0 at least 150).
  int MinimumColumnWidth(int Column) const;
  // The width the column's cells need to show whole (with the indentation of the tree's first
  // column), measured over the rows in view and up to the header's precision around them; -1
  // without rows.
  int ColumnContentWidth(int Column) const { return sizeHintForColumn(Column); }
  // Paints the column's cells again where the viewport shows them (nothing for a hidden column or
  // one scrolled out of sight).
  void RepaintColumn(int Column);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& Index,
                                                       const QEvent* Event = nullptr) const override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  void startDrag(Qt::DropActions SupportedActions) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dragLeaveEvent(QDragLeaveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  // Where the marker stands (after a drag-over), and clears it.
  void SetDropMarker(TSlideShowTreeNode* Target, TSlideShowTreeDropMode Mode, bool Shown);
  friend class detail::TSlideShowTreeModel;
  // Node life: reads the object and its state into a fresh node.
  void InitNode(TSlideShowTreeNode* Node);
  // Makes the node's children (count from its object's child list).
  void CreateChildren(TSlideShowTreeNode* Node);
  void DeleteChildren(TSlideShowTreeNode* Node);
  // Re-reads a node and its subtree, keeping what was open and selected.
  void ReInitBranch(TSlideShowTreeNode* Node);
  void FullRebuild();
  // Marks the kept search captions of the objects the slideshow's queued update items modified
  // for reading again; every caption when an item's path may no longer lead to its object's node
  // (a structural change after it, or one not yet applied to the nodes: TreeFollowsDocument
  // false).
  void ForgetChangedSearchCaptions(bool TreeFollowsDocument);
  // Tells the model of every row whose object's text or enabled state the slideshow's queued
  // update items changed, in runs of neighbouring rows; with a structural change among them every
  // row in view is painted again instead.
  void SignalModifiedRows();
  void ForgetAllSearchCaptions();
  // Applies the controller's (or the remembered) expanded and selected state to fresh nodes.
  void ApplyInitialState(TSlideShowTreeNode* Parent, int First, int Last);
  bool ControllerExpanded(ISlideShowObject* Object) const;
  bool ControllerSelected(ISlideShowObject* Object, bool& Known) const;
  void NodeCheckChanged(TSlideShowTreeNode* Node, bool Checked);
  void HandleExpanded(const QModelIndex& Index);
  void HandleCollapsed(const QModelIndex& Index);
  void HandleSelectionChanged();
  void HandleCurrentChanged();
  void ClampSectionWidth(int Column, int NewSize);
  Ref<IInterface> ClipboardService();
  Ref<IInterface> DocumentOf() const;

  std::unique_ptr<TSlideShowTreeNode> FRoot;
  detail::TSlideShowTreeModel* FModel = nullptr;
  controls::TSubImageList* FImages = nullptr;
  bool FAllowDeleteKey = true;
  bool FNumerize = true;
  bool FEnabledCheckBoxes = true;
  TSlideShow* FSlideShow = nullptr;
  Ref<IInterface> FSlideShowIntf;
  Ref<ISlideShowViewController> FDocumentController;
  TSlideShowDragDropInfoCache* FDragDropInfoCache = nullptr;  // owned
  int32_t FCachedEffect = 0;
  bool FCachedAccepted = false;
  TSlideShowTreeNode* FCachedTarget = nullptr;
  int FCachedMode = -1;
  int FInternal = 0;  // > 0 while the tree changes its own nodes
  std::vector<TSlideShowTreeNode*> FSelectionOrder;
  // The selected nodes in tree order and each one's place, while the selection and the nodes stay.
  mutable std::vector<TSlideShowTreeNode*> FSortedSelection;
  mutable std::unordered_map<TSlideShowTreeNode*, std::size_t> FSortedSelectionPlace;
  mutable bool FSortedSelectionValid = false;
  bool FDragFromHere = false;
  bool FDropMarkerShown = false;
  QPersistentModelIndex FDropMarkerIndex;
  TSlideShowTreeDropMode FDropMarkerMode = dmNowhere;
  std::string FSearchText;
  uint32_t FSearchCaptionGeneration = 1;  // a node's kept caption is valid while it carries this
  int64_t FSearchLastKey = -1;  // ms of the program's clock at the last typed key
};

}  // namespace qb
