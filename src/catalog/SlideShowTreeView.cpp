/*
 * Hosts the slideshow tree as a view and keeps it in step with the document controller. Changes
 * made in the tree run through its event callbacks to the controller's notifications; the
 * controller's changes of selection, focus and expansion come back through the DoChange methods.
 * FUpdating is raised while the latter run and while document updates are applied, and the
 * callbacks stay silent under it, so nothing echoes. Around this the view sizes the columns,
 * paints a text while the slideshow is empty, shows the typed search text over the header, and
 * stores column widths and scroll position in streams.
 */
#include "catalog/SlideShowTreeView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "catalog/ColumnSizes.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeViewProperties.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "document/SlideShowTools.h"
#include "editor/ClipboardServices.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

// ITreeViewState of the view: counts on the view's companion, whose identity it shares.
class TSlideShowTreeViewStateIntf : public Implements<TAggregatedObject, ITreeViewState> {
  QB_CLASS(TSlideShowTreeViewStateIntf, TAggregatedObject)
 public:
  TSlideShowTreeViewStateIntf(IInterface* Controller, TSlideShowTreeView* AView)
      : Implements(Controller), FView(AView) {}
  bool SaveState(IKVFStream* Stream) override { return FView->SaveState(Stream); }
  bool LoadState(IKVFStream* Stream) override { return FView->LoadState(Stream); }

 private:
  TSlideShowTreeView* FView;  // the view owns this part
};

namespace {

// Where the program has no settings object, one fallback serves all views. It is made on the first
// call and kept until the program ends, so the returned reference stays valid and a text written
// through it is found again by the next reader.
TSlideShowTreeViewProperties& TreeViewSettings() {
  static TSlideShowTreeViewProperties* fallback = New<TSlideShowTreeViewProperties>();
  TSlideShowTreeViewProperties* program = GetSlideShowTreeViewProperties();
  return program ? *program : *fallback;
}

// Sets the flag for the lifetime of the guard and clears it however the scope is left.
class TTreeViewUpdating {
 public:
  explicit TTreeViewUpdating(bool& Flag) : FFlag(Flag), FOld(Flag) { FFlag = true; }
  // Restoring the old value instead of false lets guards nest: an inner guard entered with the
  // flag at true leaves it at true, and only the outermost one brings it back to false.
  ~TTreeViewUpdating() { FFlag = FOld; }

 private:
  bool& FFlag;
  bool FOld;
};

// The tree's update bracket: no repaint until the last change is made. Only a bracket that
// switched the updates off itself switches them on again: the updates of a tree whose window
// holds them back (a view being docked) come back with the window's.
class TTreeUpdateBracket {
 public:
  // Qt sets this attribute on the widget whose own updates were switched off, while
  // updatesEnabled() is also false when only a parent holds them back. The test also makes
  // brackets nest: an inner one finds the attribute set and leaves the switching on to the outer
  // one.
  explicit TTreeUpdateBracket(QWidget* W) : FWidget(W), FOwn(!W->testAttribute(Qt::WA_ForceUpdatesDisabled)) {
    if (FOwn) FWidget->setUpdatesEnabled(false);
  }
  ~TTreeUpdateBracket() {
    if (FOwn) FWidget->setUpdatesEnabled(true);
  }

 private:
  QWidget* FWidget;
  bool FOwn;
};

// The view's change bracket.
class TTreeViewChange {
 public:
  // Begin and end are tied to the scope, so an early return or an exception cannot leave the view
  // inside an open change.
  explicit TTreeViewChange(TfraView* V) : FView(V) { FView->BeginChange(); }
  ~TTreeViewChange() { FView->EndChange(); }

 private:
  TfraView* FView;
};

}  // namespace

// ---- creation ------------------------------------------------------------------------------------

TSlideShowTreeView::TSlideShowTreeView(QWidget* Owner)
    : TSlideShowTreeControlView(Owner), FStateIntf(New<TSlideShowTreeViewStateIntf>(AsIInterface(), this)) {
  SetCaption(StaticCaption());
  // Each new view restores the default text; a host may replace it afterwards.
  TreeViewSettings().EmptyText = LoadResString(SSlideShowTreeViewEmptyText);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FTree = new TSlideShowTree(this);
  FTree->setObjectName(QStringLiteral("Tree"));
  FTree->IncrementalSearchTimeout = 2000;
  layout->addWidget(FTree);
  FTree->CreateSlideShowColumns();
  FTree->OnContextMenu = [this](TSlideShowTree*, int32_t, int32_t) { ShowTaskPopupMenu(); };
  FTree->OnFocusChanged = [this](TSlideShowTree*) { TreeFocusChanged(); };
  FTree->OnChange = [this](TSlideShowTree*) { TreeSelectionChanged(); };
  // Only the object is handed on, not whether it opened or closed, which is why the same handler
  // can serve OnCollapsed too.
  FTree->OnExpanded = [this](TSlideShowTree*, TSlideShowTreeNode* N) {
    if (!FUpdating && N && N->Object && ViewController()) NotifyExpandedChanged(Query<IInterface>(N->Object).get());
  };
  FTree->OnCollapsed = FTree->OnExpanded;
  FTree->OnIncrementalSearch = [this](TSlideShowTree*, const std::string& Text) { TreeIncrementalSearch(Text); };
  connect(FTree, &QAbstractItemView::doubleClicked, this, [this] {
    TSlideShowTreeNode* focused = FTree->FocusedNode();
    // A node with children opens or closes on a double click instead.
    if (focused && !focused->HasChildren) DoubleClick();
  });
  // The filter sees the viewport's resize and paint events before the tree does; eventFilter needs
  // this to put the empty text under the rows.
  FTree->viewport()->installEventFilter(this);

  FColumnManager = new TVirtualTreeColumnSizeManager(this);
  FColumnManager->SetVirtualTree(FTree);
  FColumnManager->OnGetAutoSizeWidth = [this](int Column) { return AutoSizeColumnWidth(Column); };
  // The names change with the rows (their numbers too) and with opened or closed branches (their
  // indentation); a change that touches no row, a made thumbnail, measures nothing.
  auto namesChanged = [this] {
    FNamesWidthValid = false;
    FColumnManager->PostApplyColumnSize();
  };
  QAbstractItemModel* rows = FTree->model();
  // The column manager is the context object of these connections, so Qt drops them when it is
  // destroyed.
  connect(rows, &QAbstractItemModel::modelReset, FColumnManager, namesChanged);
  connect(rows, &QAbstractItemModel::layoutChanged, FColumnManager, namesChanged);
  connect(rows, &QAbstractItemModel::rowsInserted, FColumnManager, namesChanged);
  connect(rows, &QAbstractItemModel::rowsRemoved, FColumnManager, namesChanged);
  connect(rows, &QAbstractItemModel::dataChanged, FColumnManager, namesChanged);
  connect(FTree, &QTreeView::expanded, FColumnManager, namesChanged);
  connect(FTree, &QTreeView::collapsed, FColumnManager, namesChanged);
  // The sizes are taken before ApplyColumnVisibility hides sections, because a hidden section
  // reports no width to take over.
  ResetColumnSizes();
  ApplyColumnVisibility();

  FSearchPanel = new QLabel(this);
  FSearchPanel->setObjectName(QStringLiteral("IncrementalSearchPanel"));
  FSearchPanel->setAutoFillBackground(true);
  FSearchPanel->setFrameShape(QFrame::StyledPanel);
  FSearchPanel->setIndent(4);
  FSearchPanel->hide();
  FSearchTimer = new QTimer(this);
  FSearchTimer->setSingleShot(true);
  // The panel goes 200 ms before the tree's search text expires: with 2000 ms it is hidden 1800 ms
  // after the last key. The interval is taken once, here; a later change of
  // IncrementalSearchTimeout does not reach the timer.
  FSearchTimer->setInterval(FTree->IncrementalSearchTimeout - 200);
  connect(FSearchTimer, &QTimer::timeout, this, [this] { IncrementalSearchTimerTimer(); });
  PlaceSearchPanel();
}

// The tree is a child widget and is deleted by the QWidget base destructor, after this class's own
// members are gone. Its callbacks capture this view, so they are emptied here, and the event
// filter is removed, before an event of the dying tree could run into them.
TSlideShowTreeView::~TSlideShowTreeView() {
  FTree->viewport()->removeEventFilter(this);
  DeInit();
  FTree->OnContextMenu = nullptr;
  FTree->OnFocusChanged = nullptr;
  FTree->OnChange = nullptr;
  FTree->OnExpanded = nullptr;
  FTree->OnCollapsed = nullptr;
  FTree->OnIncrementalSearch = nullptr;
  FTree->OnSlideShowChanged = nullptr;
  FTree->OnGetToolboxPreset = nullptr;
  FTree->OnGetFiles = nullptr;
  FColumnManager->SetVirtualTree(nullptr);
}

// Answers ITreeViewState with the separate state part and leaves every other interface to the base
// class. The reference added here belongs to the caller, who has to release it.
HResult TSlideShowTreeView::QueryViewInterface(const Guid& iid, void** out) noexcept {
  if (iid == ITreeViewState::IID && FStateIntf) {
    auto* intf = static_cast<ITreeViewState*>(FStateIntf.get());
    intf->_AddRef();
    *out = intf;
    return S_OK;
  }
  return TSlideShowTreeControlView::QueryViewInterface(iid, out);
}

// The base class runs first because the controller given to the tree is read back through
// ViewController(). The request callbacks get harmless answers, an empty preset and an untouched
// file list, since calling an empty std::function would throw.
void TSlideShowTreeView::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  TSlideShowTreeControlView::Init(Document, Controller);
  FTree->OnSlideShowChanged = [](TSlideShowTree*) {};
  FTree->OnGetToolboxPreset = [](TSlideShowTree*, Ref<IInterface>& Preset) { Preset = nullptr; };
  FTree->OnGetFiles = [this](TSlideShowTree* Sender, std::vector<std::string>& Files) { TreeGetFiles(Sender, Files); };
  FTree->SetDocumentController(ViewController().get());
  UpdateBackground();
  FTree->viewport()->update();
}

void TSlideShowTreeView::TreeGetFiles(TSlideShowTree*, std::vector<std::string>&) {}

// ---- columns -------------------------------------------------------------------------------------

void TSlideShowTreeView::ResetColumnSizes() {
  FColumnManager->GetColumnSize();
  QHeaderView* header = FTree->header();
  for (int32_t i = 0; i < FColumnManager->ColumnSize().Count(); ++i) {
    TColumnSizeItem* item = FColumnManager->ColumnSize().GetItem(i);
    if (i == 0) {
      item->SizeMode = csmAutoSize;
    } else {
      // A fixed column keeps the width it has now, in pixels; a hidden one (no width now)
      // the tree's first width of the column.
      item->SizeMode = csmFixed;
      // For a hidden column the larger of the tree's minimum and 60 is taken. As that minimum is
      // the header text plus 12, a text 80 pixels wide gives 92, while one of 30 gives 42 and is
      // raised to 60.
      item->Size = header->isSectionHidden(i) ? std::max(FTree->MinimumColumnWidth(i), 60) : header->sectionSize(i);
    }
  }
}

// Gives the measured width of the names, or 0 once the user has set a floor: with a tree minimum
// of 150, a MinWidth of 220 yields 0 and one of 30 yields the measured width. The cache holds a
// single width whatever Column is, which fits as long as only one column is sized automatically,
// as ResetColumnSizes arranges.
int TSlideShowTreeView::AutoSizeColumnWidth(int Column) {
  // The object column is as wide as the names need until the user sizes it himself: the width he
  // gives it is its floor from then on, and that is never below the tree's own minimum for the
  // column (a floor nobody chose is the header's much smaller minimum).
  if (FColumnManager->ColumnSize().GetItem(Column)->MinWidth >= FTree->MinimumColumnWidth(Column)) return 0;
  // Measured once after each change of the names, not at every resize of the tree.
  if (!FNamesWidthValid) {
    // Without rows this is -1, and that is cached as well; the model's reset and insert signals
    // make it invalid again when rows arrive.
    FNamesWidth = FTree->ColumnContentWidth(Column);
    FNamesWidthValid = true;
  }
  return FNamesWidth;
}

void TSlideShowTreeView::ApplyColumnVisibility() {
  const TSlideShowTreeViewProperties& settings = TreeViewSettings();
  QHeaderView* header = FTree->header();
  for (int i = 0; i < header->count(); ++i) header->setSectionHidden(i, !settings.ColumnVisible(i));
  // Sizes are applied after the hiding, so that they are worked out for the columns now in view.
  FColumnManager->ApplyColumnSize();
}

void TSlideShowTreeView::DoProgramPropertiesModified() {
  TSlideShowTreeControlView::DoProgramPropertiesModified();
  ApplyColumnVisibility();
  UpdateBackground();
  // UpdateBackground asks for no repaint when the tree has objects and showed no picture, so the
  // changed settings need this one.
  FTree->viewport()->update();
}

// ---- the empty text --------------------------------------------------------------------------------

bool TSlideShowTreeView::SlideShowHasObjects() const {
  TSlideShow* show = SlideShowOfDocument(Document().get());
  // Without a slideshow the answer is false too, so a view without a document shows the empty text
  // as well.
  return show && show->Objects()->Count() > 0;
}

// Builds the picture of the empty text anew for the present viewport size, or leaves it null when
// there are objects or no area. A null FBackground is the sign for eventFilter to draw nothing.
// FEmptyTextRect and FShownEmptyText are reset with it, so the three always describe the same
// state.
void TSlideShowTreeView::UpdateBackground() {
  // A tree with objects shows no picture: unless one was shown until now there is nothing to
  // draw again (each change of the document comes here, a thumbnail made too).
  const bool wasShown = !FBackground.isNull();
  FBackground = QImage();
  FEmptyTextRect = QRect();
  FShownEmptyText.clear();
  const QRect client = FTree->viewport()->rect();
  if (!SlideShowHasObjects() && !client.isEmpty()) {
    QImage picture(client.size(), QImage::Format_RGB32);
    picture.fill(FTree->palette().color(QPalette::Base));
    QString text = QString::fromStdString(TreeViewSettings().EmptyText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QRect area = client.adjusted(10, 10, -10, -10);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QFontMetrics metrics(FTree->font());
    // The text wraps at the width of the area; the height of 100000 is only there so that it sets
    // no limit to the measured height.
    const QRect measured = metrics.boundingRect(QRect(0, 0, std::max(area.width(), 1), 100000), flags, text);
    // A word too long to wrap can measure wider than the area. The width is cut to the area so
    // that the centring below never moves the left edge out of it, and the inner 0 covers a
    // viewport narrower than both margins.
    const QSize size(std::min(measured.width(), std::max(area.width(), 0)), measured.height());
    // Centres the text in the area. For a viewport of 400 x 300 the area starts at (10, 10) and is
    // 380 x 280; a text of 200 x 40 then lands at 10 + 90 = 100 and 10 + 120 = 130.
    FEmptyTextRect = QRect(QPoint(area.left() + (area.width() - size.width()) / 2,
                                  area.top() + (area.height() - size.height()) / 2),
                           size);
    QPainter painter(&picture);
    painter.setFont(FTree->font());
    painter.setPen(FTree->palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(FEmptyTextRect, flags, text);
    painter.end();
    // The painter is ended first because QImage makes a deep copy of an image that is still being
    // painted on; afterwards the assignment just shares the pixels.
    FBackground = picture;
    FShownEmptyText = TreeViewSettings().EmptyText;
  }
  // The old state counts as well: when the first object arrives the picture is gone, and one more
  // repaint has to wipe it from the viewport.
  if (wasShown || !FBackground.isNull()) FTree->viewport()->update();
}

bool TSlideShowTreeView::eventFilter(QObject* Watched, QEvent* Event) {
  if (FTree && Watched == FTree->viewport()) {
    if (Event->type() == QEvent::Resize) {
      UpdateBackground();
    } else if (Event->type() == QEvent::Paint && !FBackground.isNull()) {
      // Under the rows: the tree paints its (empty) contents over it.
      QPainter painter(FTree->viewport());
      // The painter lives only in this block. It must have ended before the tree opens its own
      // painter on the same viewport, since Qt allows one active painter per paint device.
      painter.drawImage(0, 0, FBackground);
    }
  }
  // The event is not consumed here, so the tree still gets its own resize and paint.
  return TSlideShowTreeControlView::eventFilter(Watched, Event);
}

void TSlideShowTreeView::resizeEvent(QResizeEvent* Event) {
  TSlideShowTreeControlView::resizeEvent(Event);
  // The panel stands in no layout, so its width has to be set again with each resize.
  PlaceSearchPanel();
}

// ---- the document ----------------------------------------------------------------------------------

void TSlideShowTreeView::DoDocumentInstanceChanging() {
  TSlideShowTreeControlView::DoDocumentInstanceChanging();
  {
    // Dropping and making nodes changes selection and focus in the tree; under the flag these
    // changes are not reported to the controller as if the user had made them.
    TTreeViewUpdating updating(FUpdating);
    FTree->SetSlideShow(SlideShowOfDocument(Document().get()));
  }
  UpdateBackground();
}

void TSlideShowTreeView::DoSlideShowModified() {
  TSlideShowTreeControlView::DoSlideShowModified();
  {
    TTreeViewUpdating updating(FUpdating);
    FTree->ApplySlideShowUpdates();
  }
  // A modification can add the first object or remove the last one, which is what decides whether
  // the empty text is shown.
  UpdateBackground();
  // The track column follows its neighbours' changes; the rows that changed were repainted by
  // the tree as it applied the updates.
  FTree->RepaintColumn(TSlideShowTree::colTrack);
}

// ---- from the tree to the controller -------------------------------------------------------------

void TSlideShowTreeView::TreeFocusChanged() {
  if (FUpdating || !ViewController()) return;
  NotifyFocusedObjectChanged();
}

void TSlideShowTreeView::TreeSelectionChanged() {
  // During a change bracket the single events are dropped, not queued. DoChanged sends the
  // notification instead, without checking whether the selection really differs, so many small
  // steps need not cause many notifications.
  if (FUpdating || !ViewController() || IsChanging()) return;
  NotifySelectionChanged();
}

void TSlideShowTreeView::DoChanged() {
  TSlideShowTreeControlView::DoChanged();
  if (FUpdating || !ViewController()) return;
  NotifySelectionChanged();
}

// ---- from the controller to the tree -------------------------------------------------------------

void TSlideShowTreeView::DoChangeSelection() {
  // The guard stands before the base call and is declared before the update bracket. Being
  // destroyed in reverse order, the bracket lets repaints through again while the flag is still
  // up.
  TTreeViewUpdating updating(FUpdating);
  TSlideShowTreeControlView::DoChangeSelection();
  TTreeUpdateBracket bracket(FTree);
  // The old selection goes first because SelectSlideShowObjects only adds. If the controller has
  // no selection, the tree is left with none.
  FTree->ClearNodeSelection();
  Ref<ISelectionEnumerable> selection = Selection();
  Ref<IListEnumerator<IInterface>> items = selection ? selection->GetEnumerator() : nullptr;
  // The objects are gathered in one list so that the tree makes a single selection change of them;
  // items that are not slideshow objects are passed over.
  Ref<ISimpleSlideShowObjectList> objects = NewSimpleSlideShowObjectList();
  while (items && items->MoveNext())
    if (Ref<ISlideShowObject> o = Query<ISlideShowObject>(items->GetCurrent())) objects->Add(o);
  FTree->SelectSlideShowObjects(objects.get(), false);
}

void TSlideShowTreeView::DoChangeFocusedObject() {
  TTreeViewUpdating updating(FUpdating);
  TSlideShowTreeControlView::DoChangeFocusedObject();
  Ref<IItemSelection> selection = ItemSelection();
  Ref<ISlideShowObject> focused = selection ? Query<ISlideShowObject>(selection->GetFocused()) : nullptr;
  SetFocusedNode(focused.get());
}

// Brings one node to the state the controller holds for its object; without an expansion service
// the node is closed.
void TSlideShowTreeView::DoChangeExpanded(IInterface* SlideShowObject) {
  TTreeViewUpdating updating(FUpdating);
  TSlideShowTreeControlView::DoChangeExpanded(SlideShowObject);
  Ref<ISlideShowObject> object = Query<ISlideShowObject>(SlideShowObject);
  if (!object) return;
  Ref<IItemExpansion> expansion = Query<IItemExpansion>(ViewController());
  const bool expanded = expansion && expansion->GetExpanded(SlideShowObject);
  int32_t isParent = 0;
  Ref<IPath> path;
  // Opening may need nodes that do not exist yet, so the search makes them on the way. For
  // closing, the existing nodes are enough: a node never made is not open, and making it just to
  // close it would be wasted.
  TSlideShowTreeNode* node = expanded ? FTree->FindSlideShowObjectNode(object.get(), isParent, path)
                                      : FTree->FindPointerNode(object.get());
  // A value of isParent above 0 means the search ended that many levels above the object. With 2
  // the node is an ancestor two levels up, which must not be opened in its place.
  if (node && isParent == 0) FTree->SetNodeExpanded(node, expanded);
}

void TSlideShowTreeView::DoGoto(IPath* Path) {
  TSlideShowTreeControlView::DoGoto(Path);
  // Only nodes that already exist are looked up. A path into a branch never opened leaves the view
  // where it is, unlike GotoSlideShowObjectPath, which opens branches.
  if (TSlideShowTreeNode* node = FTree->NodeAtPath(Path)) FTree->scrollTo(FTree->IndexOfNode(node));
}

// ---- the tree's answers ----------------------------------------------------------------------------

bool TSlideShowTreeView::GetExpanded(ISlideShowObject* Object) {
  TSlideShowTreeNode* node = FTree->FindPointerNode(Object);
  // An object without a node says nothing about its state here, so the base class answers for it.
  return node ? FTree->GetExpanded(node) : TSlideShowTreeControlView::GetExpanded(Object);
}

Ref<ISlideShowObject> TSlideShowTreeView::GetFirstSelected() { return FTree->GetFirstSelectedSlideShowObject(); }

Ref<ISlideShowObject> TSlideShowTreeView::GetNextSelected(ISlideShowObject* Object) {
  return FTree->GetNextSelectedSlideShowObject(Object);
}

int32_t TSlideShowTreeView::SelectedCount() { return FTree->SelectedCount(); }

Ref<ISimpleSlideShowObjectList> TSlideShowTreeView::GetSortedSelection() {
  return FTree->GetSortedSelectionSlideShowObject();
}

Ref<ISimpleSlideShowObjectList> TSlideShowTreeView::GetSortedSelectionWithoutChildren() {
  return FTree->GetSortedSelectionWithoutChildrenSlideShowObject();
}

bool TSlideShowTreeView::IsSlideShowObjectSelected(ISlideShowObject* Object) {
  return FTree->IsSlideShowObjectSelected(Object);
}

Ref<ISlideShowObject> TSlideShowTreeView::FocusedNode() { return FTree->FocusedNodeSlideShowObject(); }

// Returns the object at the path after bringing its node into view, or null when the path cannot
// be followed. A path of 3 levels allows rounds 0 to 3, that is four lookups, one more than it has
// levels, so the last opening is still followed by a lookup.
Ref<ISlideShowObject> TSlideShowTreeView::GotoSlideShowObjectPath(IPath* Path) {
  TSlideShowTreeControlView::GotoSlideShowObjectPath(Path);
  if (!Path) return nullptr;
  // Each round opens one more level of the path; a path never has more levels than it counts.
  for (int32_t round = 0; round <= Path->Count(); ++round) {
    if (TSlideShowTreeNode* node = FTree->NodeAtPath(Path)) {
      FTree->MakeVisible(node);
      return node->Object;
    }
    TSlideShowTreeNode* deepest = FTree->LastNodeAtPath(Path);
    // An open node has had its children made already, so another round could lead no further.
    if (!deepest || FTree->GetExpanded(deepest)) return nullptr;
    FTree->SetNodeExpanded(deepest, true);
    if (deepest->Children.empty()) return nullptr;
    FTree->SetNodeExpanded(deepest->FirstChild(), true);
  }
  return nullptr;
}

// Focuses the object's node, making nodes on the way to it. When the search ends at an ancestor
// the focus is cleared rather than put on a node of another object. FUpdating is raised only if
// the caller did so, as DoChangeFocusedObject does.
void TSlideShowTreeView::SetFocusedNode(ISlideShowObject* Object) {
  TSlideShowTreeControlView::SetFocusedNode(Object);
  if (!Object) {
    FTree->SetFocusedNode(nullptr);
    return;
  }
  int32_t isParent = 0;
  Ref<IPath> path;
  TSlideShowTreeNode* node = FTree->FindSlideShowObjectNode(Object, isParent, path);
  FTree->SetFocusedNode(node && isParent == 0 ? node : nullptr);
}

Ref<ISimpleSlideShowObjectList> TSlideShowTreeView::GetVisibleSelection() { return FTree->GetVisibleSelection(); }

// FUpdating is not raised here, so the tree's expansion event still reaches the controller.
void TSlideShowTreeView::SetExpanded(ISlideShowObject* Object, bool Expanded) { FTree->SetExpanded(Object, Expanded); }

void TSlideShowTreeView::SetSelected(ISlideShowObject* Object, bool Selected) { FTree->SetSelected(Object, Selected); }

Ref<ISlideShowObject> TSlideShowTreeView::GetLastSelected() { return FTree->GetLastSelectedSlideShowObject(); }

// Adds the object to the selection without clearing what was selected. With DoSelection false its
// node is still scrolled into view, with the branches above it opened. WithChildren has no effect
// on the tree's nodes here and is only passed to the base class.
void TSlideShowTreeView::SelectSlideShowObject(ISlideShowObject* SlideShowObject, bool WithChildren,
                                               bool DoSelection) {
  if (!SlideShowObject) return;
  TTreeViewChange change(this);
  int32_t isParent = 0;
  Ref<IPath> path;
  TSlideShowTreeNode* node = FTree->FindSlideShowObjectNode(SlideShowObject, isParent, path);
  if (node && isParent == 0) {
    FTree->MakeVisible(node);
    if (DoSelection) FTree->SetNodeSelected(node, true);
  }
  TSlideShowTreeControlView::SelectSlideShowObject(SlideShowObject, WithChildren, DoSelection);
}

void TSlideShowTreeView::SelectSlideShowObjects(ISimpleSlideShowObjectList* List, bool WithChildren) {
  TTreeViewChange change(this);
  // Being declared second, this bracket ends first: repaints are allowed again before EndChange
  // closes the change.
  TTreeUpdateBracket bracket(FTree);
  FTree->SelectSlideShowObjects(List, WithChildren);
}

void TSlideShowTreeView::ClearSelection() { FTree->ClearNodeSelection(); }

// Toggles the rows of the top level and of all open branches; nodes in closed branches keep their
// state. With 5 such rows and 1 of them selected, the other 4 are selected afterwards.
void TSlideShowTreeView::InvertSelection() {
  QItemSelectionModel* model = FTree->selectionModel();
  const QModelIndex root = FTree->rootIndex();
  const int rows = FTree->model()->rowCount(root);
  if (rows == 0) return;
  const int columns = FTree->model()->columnCount(root);
  std::vector<QModelIndex> stack;
  QItemSelection all;
  auto addLevel = [&](const QModelIndex& Parent) {
    const int n = FTree->model()->rowCount(Parent);
    if (n == 0) return;
    // A selection range can only span siblings, so each level adds its own, across all columns so
    // that whole rows toggle. Three top rows with the second one open over two children give the
    // ranges 0 to 2 and, below row 1, 0 to 1.
    all.select(FTree->model()->index(0, 0, Parent), FTree->model()->index(n - 1, columns - 1, Parent));
    for (int r = 0; r < n; ++r)
      if (QModelIndex i = FTree->model()->index(r, 0, Parent); FTree->isExpanded(i)) stack.push_back(i);
  };
  addLevel(root);
  // An explicit stack replaces recursion. The order in which the levels are taken does not matter,
  // as they all end up in one selection.
  while (!stack.empty()) {
    const QModelIndex i = stack.back();
    stack.pop_back();
    addLevel(i);
  }
  // One call for everything gives one selection change, and each row is toggled exactly once.
  model->select(all, QItemSelectionModel::Toggle);
}

// QTreeView takes in the rows below open branches only, so objects in closed ones are not selected
// on their own.
void TSlideShowTreeView::SelectAll() { FTree->selectAll(); }

bool TSlideShowTreeView::IsFocused() { return FTree->hasFocus(); }

// ---- incremental search ----------------------------------------------------------------------------

void TSlideShowTreeView::PlaceSearchPanel() {
  if (!FSearchPanel) return;
  // The size hint stands in while the header has not been laid out and has no useful height yet.
  const int height = std::max(FTree->header()->height(), FTree->header()->sizeHint().height());
  FSearchPanel->setGeometry(0, 0, width(), height);
  // Tree and panel are siblings; the panel has to be on top to cover the header.
  FSearchPanel->raise();
}

void TSlideShowTreeView::TreeIncrementalSearch(const std::string& Text) {
  FSearchPanel->setText(QString::fromStdString(LoadResString(SSlideShowTreeViewSearch) + ": " + Text));
  PlaceSearchPanel();
  FSearchPanel->show();
  // Starting a running timer begins its interval anew, so the panel stays until the keys pause.
  FSearchTimer->start();
}

void TSlideShowTreeView::IncrementalSearchTimerTimer() {
  FSearchTimer->stop();
  FSearchPanel->hide();
}

// ---- streams -----------------------------------------------------------------------------------------

bool TSlideShowTreeView::SaveToStream(IKVFStream* Stream) {
  try {
    if (!TSlideShowTreeControlView::SaveToStream(Stream)) return false;
    Stream->BeginSubChunk(0);
    if (!FColumnManager->SaveToStream(Stream)) return false;
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TSlideShowTreeView.SaveToStream: the view's columns are not saved");
    return false;
  }
}

bool TSlideShowTreeView::LoadFromStream(IKVFStream* Stream) {
  try {
    if (!TSlideShowTreeControlView::LoadFromStream(Stream)) return false;
    Stream->BeginReadSubChunk();
    const bool loaded = FColumnManager->LoadFromStream(Stream);
    // Skips to the end of the sub-chunk whatever the column manager consumed, so that the next
    // reader of the stream starts at the right place.
    Stream->SkipSubChunk();
    // Widths stored for another number of columns cannot be matched to the header: 10 stored
    // against 11 present leads to the default sizes. The result still tells only whether the
    // reading worked.
    if (!loaded || FColumnManager->ColumnSize().Count() != FTree->header()->count()) ResetColumnSizes();
    FColumnManager->ApplyColumnSize();
    return loaded;
  } catch (...) {
    LogSwallowedException("TSlideShowTreeView.LoadFromStream: the view's columns are reset");
    ResetColumnSizes();
    return false;
  }
}

bool TSlideShowTreeView::SaveState(IKVFStream* Stream) {
  if (!Stream) return false;
  try {
    // The 1 is the layout version that LoadState tests: horizontal position first, then vertical,
    // without the node states that version 0 has before them.
    Stream->BeginSubChunk(1);
    Stream->WriteInteger(FTree->horizontalScrollBar()->value());
    Stream->WriteInteger(FTree->verticalScrollBar()->value());
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TSlideShowTreeView.SaveState: the scroll position is not saved");
    return false;
  }
}

// Restores the scroll position and returns false only without a stream; a state that cannot be
// read still counts as handled. A version above 1 is skipped as a whole.
bool TSlideShowTreeView::LoadState(IKVFStream* Stream) {
  if (!Stream) return false;
  TTreeViewChange change(this);
  try {
    int32_t version = 0;
    Stream->BeginReadSubChunk(version);
    if (version == 0) {
      // Node states of an older layout: read past, not applied.
      const int32_t count = Stream->ReadInteger();
      // Each old node state is three bytes and a string, so a count of 2 passes over 6 bytes and 2
      // strings before the scroll position. The end test stops a count larger than the data.
      for (int32_t i = 0; i < count && !Stream->SubChunkEnd(); ++i) {
        Stream->ReadByte();
        Stream->ReadByte();
        Stream->ReadByte();
        Stream->ReadString();
      }
    }
    if (version <= 1 && !Stream->SubChunkEnd()) {
      // Both values are read before either is used, so a failure at the second one leaves both
      // scroll bars untouched.
      const int32_t x = Stream->ReadInteger();
      const int32_t y = Stream->ReadInteger();
      // Qt limits the value to the scroll bar's present range: a stored 500 becomes 200 if the
      // rows now shown allow no more. The branches therefore have to be open before the state is
      // loaded.
      FTree->horizontalScrollBar()->setValue(x);
      FTree->verticalScrollBar()->setValue(y);
    }
    Stream->SkipSubChunk();
  } catch (...) {
    // A damaged state leaves the tree where it is.
    LogSwallowedException("TSlideShowTreeView.LoadState: the scroll position is not restored");
  }
  return true;
}

// ---- registration --------------------------------------------------------------------------------

void RegisterSlideShowTreeView() {
  // Without a plugin manager only this step is left out; the view class is registered in either
  // case. UnregisterSlideShowTreeView takes both back in the opposite order.
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TSlideShowTreeViewPlugin::StaticClass());
  RegisterViewClass(TSlideShowTreeView::StaticClass());
}

void UnregisterSlideShowTreeView() {
  UnregisterViewClass(TSlideShowTreeView::StaticClass());
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TSlideShowTreeViewPlugin::StaticClass());
}

}  // namespace qb
