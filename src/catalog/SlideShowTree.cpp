/*
 * Shows a slideshow as a tree of rows in a QTreeView, through an item model laid over nodes that
 * mirror the document's object lists. SetSlideShow makes the top-level nodes at once; deeper
 * levels are made when a branch opens or a search needs them, and dropped when it closes. The
 * show's update list reaches the nodes through ApplySlideShowUpdates, which repaints rows,
 * re-reads branches or rebuilds everything. Selection, expansion and focus live in Qt's models,
 * and FInternal keeps the tree's own work from being reported as the user's. Drops are judged by
 * DragOverEffect and carried out by InsertDroppedData.
 */
#include "catalog/SlideShowTree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <unordered_set>
#include <vector>

#include "catalog/ObjectIcons.h"
#include "catalog/TreeData.h"
#include "controls/SubImageList.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "document/MetaDataJPEG.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SSOOperation.h"
#include "document/SlideShow.h"
#include "document/SlideShowTools.h"
#include "document/SlideShowUndo.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIntf.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowObjectsToolboxPresets.h"
#include "effects/EffectToolboxPreset.h"
#include "streams/files/FileSystemTools.h"
#include "streams/files/Filenames.h"
#include "streams/pictures/ImageList.h"

namespace qb {

namespace {

// The child list a node's children come from: the slideshow's top level, or the parent object's
// collection (nil when the parent is no collection or has no list).
TSlideShowObjectList* SlideShowTreeChildList(TSlideShow* Show, TSlideShowTreeNode* Parent) {
  // The root is the one node without a Parent, so this test tells the show's own list from a
  // collection's. Parent itself must not be null; a null Show simply has no children.
  if (!Parent->Parent) return Show ? Show->Objects() : nullptr;
  Ref<ICollection> c = Query<ICollection>(Parent->Object.get());
  return c ? c->Collection() : nullptr;
}

// Counts the objects in the document, not the nodes, so it also answers for a branch whose nodes
// have not been made yet. CreateChildren relies on that to size the insertion.
int32_t SlideShowTreeChildCount(TSlideShow* Show, TSlideShowTreeNode* Parent) {
  TSlideShowObjectList* list = SlideShowTreeChildList(Show, Parent);
  return list ? list->Count() : 0;
}

// The objects of a list as a plain list of counted references (the objects keep their mode).
Ref<ISimpleSlideShowObjectList> SlideShowTreeSimpleList(TSlideShowObjectList* List) {
  // A null List gives an empty result rather than null, because the loop tests it before each
  // Count.
  Ref<ISimpleSlideShowObjectList> out = NewSimpleSlideShowObjectList();
  for (int32_t i = 0; List && i < List->Count(); ++i)
    out->Add(static_cast<ISlideShowObject*>(List->GetSlideShowObject(i)));
  return out;
}

// Reads a byte count from a metadata text; -1 stands for "no size", on which GetText goes on to
// ask the file itself. "12345" gives 12345, while "12 KB" stops at the blank and gives -1.
int64_t SlideShowTreeParseSize(const std::string& Text) {
  if (Text.empty()) return -1;
  // A number and nothing else; one out of range counts as none.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(Text.c_str(), &end, 10);
  // Three ways to fail: no digit at all leaves end at the start, trailing text leaves it short of
  // the end, and an overflow shows only as ERANGE. The last test needs the errno = 0 above, since
  // strtoll does not clear an old value when it succeeds.
  if (end == Text.c_str() || end != Text.c_str() + Text.size() || errno == ERANGE) return -1;
  return v;
}

// The fade stroke of the track markers: one pixel high from Left to Right, each column blended
// from From to To.
void SlideShowTreeFadeStroke(QPainter& P, int Y, int Left, int Right, const QColor& From, const QColor& To) {
  // Right is exclusive, so a stroke from 10 to 20 paints columns 10 to 19. A column too narrow for
  // its insets gives a width of zero or less and paints nothing, which also keeps the division by
  // w below from meeting a zero.
  const int w = Right - Left;
  if (w <= 0) return;
  for (int i = 0; i < w; ++i) {
    // Linear blend of one colour channel. With w = 10, From 215 and To 255, column 0 gives 215,
    // column 5 gives 235 and column 9 gives 251: the stroke starts exactly at From and stops one
    // step short of To.
    auto mix = [&](int a, int b) { return static_cast<int>(std::lround(static_cast<double>((w - i) * a + i * b) / w)); };
    P.setPen(QColor(mix(From.red(), To.red()), mix(From.green(), To.green()), mix(From.blue(), To.blue())));
    P.drawPoint(Left + i, Y);
  }
}

// Draws the track markers of the main column and the "Spur" column after the cell.
class TSlideShowTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TSlideShowTreeDelegate(TSlideShowTree* Tree) : QStyledItemDelegate(Tree), FTree(Tree) {}

  // Lets Qt draw the cell first, then adds one of three markers: a small corner and fade in the
  // main column, nested lines along the right edge of the track column, or a simple bracket when
  // the user has moved the track column to the far left. Painter state is saved and restored,
  // because the same painter goes on to the next cell.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    TSlideShowTreeNode* node = FTree->NodeOfIndex(Index);
    if (!node || !node->Parent || !node->Parent->Parent) return;  // nothing at the top level
    const int column = Index.column();
    if (column != TSlideShowTree::colObject && column != TSlideShowTree::colTrack) return;
    const QColor pen(215, 228, 242);  // an inactive caption's gradient
    const QColor back = FTree->palette().color(QPalette::Base);
    const QRect r = Option.rect;
    // QRect::right() and bottom() name the last pixel inside, so one is added to get exclusive
    // edges. A cell that starts at 0 and is 100 wide has right() 99 and R 100, and the offsets
    // below count from there.
    const int L = r.left(), T = r.top(), R = r.right() + 1, B = r.bottom() + 1;
    const bool first = FTree->FirstOfTrack(node);
    const bool last = FTree->LastOfTrack(node);
    Painter->save();
    Painter->setPen(pen);
    if (column == TSlideShowTree::colObject) {
      if (first) {
        // Three lines of 4, 3 and 2 pixels form a small wedge in the upper left corner of the
        // first row of a track; the fade then runs on from it and dissolves into the background.
        Painter->drawLine(L + 1, T + 2, L + 4, T + 2);
        Painter->drawLine(L + 1, T + 3, L + 3, T + 3);
        Painter->drawLine(L + 1, T + 4, L + 2, T + 4);
        SlideShowTreeFadeStroke(*Painter, T + 2, L + 2, R - 2, pen, back);
      }
    } else if (FTree->header()->visualIndex(column) != 0) {
      // One vertical line per nesting level, each two pixels further left and two pixels shorter
      // at either end than the one before. At level 2 they stand at R - 2 and R - 4, so rows below
      // each other seem to join into nested frames. Level is at least 1 here, as top-level rows
      // have returned already.
      int n = node->Level();
      for (int k = 1; k <= n; ++k) Painter->drawLine(R - 2 * k, T + 2 * k, R - 2 * k, B - 2 * k);
      if (first) SlideShowTreeFadeStroke(*Painter, T + 2 * n, L + 2, R - 2 * n, back, pen);
      TSlideShowTreeNode* walk = node;
      while (n > 0 && walk && walk->Parent && FTree->LastOfTrack(walk)) {
        SlideShowTreeFadeStroke(*Painter, B - 2 * n, L + 2, R - 2 * n, back, pen);
        --n;
        const bool hadNext = walk->NextSibling() != nullptr;
        walk = walk->Parent;
        if (hadNext || !walk->Parent) break;
        TSlideShowTreeNode* next = walk->NextSibling();
        if (next && next->Object && walk->Object && next->Object->GetTrack() == walk->Object->GetTrack()) break;
      }
    } else {
      // With the track column in the first visual place the bracket opens to the right: one line
      // on the left edge, with strokes at the top and bottom where the track begins and ends.
      // Nesting is not drawn in this form.
      Painter->drawLine(L + 2, T + 2, L + 2, B - 2);
      if (first) SlideShowTreeFadeStroke(*Painter, T + 2, L + 2, R - 2, pen, back);
      if (last) SlideShowTreeFadeStroke(*Painter, B - 2, L + 2, R - 2, pen, back);
    }
    Painter->restore();
  }

 private:
  TSlideShowTree* FTree;
};

}  // namespace

// ---- nodes

TSlideShowTreeNode* TSlideShowTreeNode::PrevSibling() const {
  // Index has to equal the node's place in Parent->Children, since both sibling look-ups go by it
  // without searching. Code that fills Children must set Parent and Index along with it.
  if (!Parent || Index <= 0) return nullptr;
  return Parent->Children[static_cast<std::size_t>(Index - 1)].get();
}

TSlideShowTreeNode* TSlideShowTreeNode::NextSibling() const {
  if (!Parent || Index + 1 >= static_cast<int32_t>(Parent->Children.size())) return nullptr;
  return Parent->Children[static_cast<std::size_t>(Index + 1)].get();
}

// Counting starts at -1, so the hidden root gives -1, a top-level row 0 and its child 1. Each call
// climbs to the root.
int32_t TSlideShowTreeNode::Level() const {
  int32_t level = -1;
  for (const TSlideShowTreeNode* p = Parent; p; p = p->Parent) ++level;
  return level;
}

// ---- the model over the nodes

namespace detail {

// Adapts the nodes to Qt. An index carries its node's address as internal pointer and the node's
// Index as row, so a plain index must not outlive its node. Changes to a Children vector have to
// lie between the matching Begin and End calls, or the view and its selection model keep rows that
// are gone.
class TSlideShowTreeModel : public QAbstractItemModel {
 public:
  explicit TSlideShowTreeModel(TSlideShowTree* Tree) : QAbstractItemModel(Tree), FTree(Tree) {}

  bool ColumnsCreated = false;

  // An invalid index is Qt's name for the invisible top, which is the root node here. Callers that
  // must not act on the root therefore test isValid() first.
  TSlideShowTreeNode* Node(const QModelIndex& Index) const {
    return Index.isValid() ? static_cast<TSlideShowTreeNode*>(Index.internalPointer()) : FTree->RootNode();
  }
  // The counterpart of Node: the root and null both give an invalid index, so a top-level
  // insertion or removal can pass its parent through here without a special case.
  QModelIndex IndexOf(TSlideShowTreeNode* N, int Column) const {
    if (!N || !N->Parent) return {};
    return createIndex(N->Index, Column, N);
  }

  QModelIndex index(int Row, int Column, const QModelIndex& Parent) const override {
    TSlideShowTreeNode* p = Node(Parent);
    if (!p || Row < 0 || Row >= static_cast<int>(p->Children.size()) || Column < 0 || Column >= columnCount({}))
      return {};
    return createIndex(Row, Column, p->Children[static_cast<std::size_t>(Row)].get());
  }
  // A parent is named in column 0, since rowCount and hasChildren give children to that column
  // alone. Children of the root answer with an invalid index and so become top-level rows.
  QModelIndex parent(const QModelIndex& Child) const override {
    if (!Child.isValid()) return {};
    TSlideShowTreeNode* p = Node(Child)->Parent;
    if (!p || !p->Parent) return {};
    return createIndex(p->Index, 0, p);
  }
  int rowCount(const QModelIndex& Parent) const override {
    if (Parent.isValid() && Parent.column() > 0) return 0;
    TSlideShowTreeNode* p = Node(Parent);
    return p ? static_cast<int>(p->Children.size()) : 0;
  }
  // A tree without CreateSlideShowColumns is a plain one-column tree; the full set of columns
  // appears in one step with SetColumnsCreated.
  int columnCount(const QModelIndex&) const override { return ColumnsCreated ? TSlideShowTree::ColumnCount : 1; }
  // A branch not yet filled answers from HasChildren, which InitNode read from the document, so
  // the arrow for opening shows before a single child node exists. The root and filled nodes
  // answer from their real children.
  bool hasChildren(const QModelIndex& Parent) const override {
    if (Parent.isValid() && Parent.column() > 0) return false;
    TSlideShowTreeNode* p = Node(Parent);
    if (!p) return false;
    if (!p->Parent || p->ChildrenCreated) return !p->Children.empty();
    return p->HasChildren;
  }
  // The root is left out, because SetSlideShow fills it completely. For other nodes
  // ChildrenCreated ends the fetching, also when the collection turned out to be empty.
  bool canFetchMore(const QModelIndex& Parent) const override {
    TSlideShowTreeNode* p = Parent.isValid() ? Node(Parent) : nullptr;
    return p && p->HasChildren && !p->ChildrenCreated;
  }
  void fetchMore(const QModelIndex& Parent) override {
    if (TSlideShowTreeNode* p = Parent.isValid() ? Node(Parent) : nullptr) FTree->CreateChildren(p);
  }

  // The invalid index, the empty space below the rows, takes drops as well, so that something can
  // be dropped at the end of the show or into an empty one.
  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    if (!Index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (Index.column() == 0 && FTree->EnabledCheckBoxes()) f |= Qt::ItemIsUserCheckable;
    return f;
  }

  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal) return {};
    if (Role == Qt::DisplayRole) return QString::fromStdString(HeaderText(Section));
    if (Role == Qt::TextAlignmentRole && Section == TSlideShowTree::colTrack)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }

  std::string HeaderText(int Section) const {
    if (!ColumnsCreated) return {};
    // The list is indexed by the logical column number, so it has to keep the order of the column
    // constants. Moving a column on screen changes only its visual place and leaves this order
    // alone.
    static const ResourceString* const texts[TSlideShowTree::ColumnCount] = {
        &SSlideShowTreeColObject, &SSlideShowTreeColStartTime, &SSlideShowTreeColDuration,
        &SSlideShowTreeColFileSize, &SSlideShowTreeColFileDate, &SSlideShowTreeColText,
        &SSlideShowTreeColKeywords, &SSlideShowTreeColEXIF, &SSlideShowTreeColFileName,
        &SSlideShowTreeColDocument, &SSlideShowTreeColTrack};
    return Section >= 0 && Section < TSlideShowTree::ColumnCount ? LoadResString(*texts[Section]) : std::string();
  }

  // Answers are worked out from the object on each request and not stored, so a repaint is enough
  // to show a changed object. An empty text is returned as an invalid value.
  QVariant data(const QModelIndex& Index, int Role) const override {
    TSlideShowTreeNode* n = Index.isValid() ? Node(Index) : nullptr;
    if (!n || !n->Object) return {};
    const int column = Index.column();
    switch (Role) {
      case Qt::DisplayRole: {
        const std::string text = FTree->GetText(n, column);
        return text.empty() ? QVariant() : QVariant(QString::fromStdString(text));
      }
      case Qt::ToolTipRole:
        return QString::fromStdString(n->Object->ObjectDescription());
      case Qt::DecorationRole: {
        const int image = ImageIndex(n, column);
        if (image < 0 || !FTree->Images()) return {};
        const QIcon icon = FTree->Images()->Icon(image);
        return icon.pixmap(QSize(16, 16), FTree->NodeGhosted(n) ? QIcon::Disabled : QIcon::Normal);
      }
      case Qt::CheckStateRole:
        if (column != 0 || !FTree->EnabledCheckBoxes()) return {};
        return n->Object->GetEnabled() ? Qt::Checked : Qt::Unchecked;
      case Qt::TextAlignmentRole:
        if (column == TSlideShowTree::colTrack) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
      case Qt::FontRole:
        if (column == TSlideShowTree::colTrack) {
          QFont f = FTree->font();
          // The track number is set one point smaller. Qt answers -1 for the point size of a font
          // given in pixels, and such a font is left as it is.
          if (f.pointSizeF() > 1) f.setPointSizeF(f.pointSizeF() - 1);
          return f;
        }
        return {};
      case Qt::ForegroundRole:
        // Ghosted rows get the palette's disabled text colour, except for a selected row's main
        // cell, which keeps its usual colour on the highlight.
        if (FTree->NodeGhosted(n) && !(column == 0 && FTree->GetSelected(n)))
          return FTree->palette().color(QPalette::Disabled, QPalette::Text);
        return {};
      default:
        return {};
    }
  }

  // The one edit the model takes is the check box in the first column. It writes nothing itself:
  // NodeCheckChanged switches the object, records the undo steps and signals the rows.
  bool setData(const QModelIndex& Index, const QVariant& Value, int Role) override {
    if (Role != Qt::CheckStateRole || !Index.isValid() || Index.column() != 0) return false;
    TSlideShowTreeNode* n = Node(Index);
    if (!n || !n->Object || !FTree->EnabledCheckBoxes()) return false;
    FTree->NodeCheckChanged(n, Value.toInt() == Qt::Checked);
    return true;
  }

  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

  // Gives the place in the image list, or -1 for a cell without a picture. The text, keyword and
  // EXIF columns have no text of their own in GetText; the tick chosen here is all they show.
  int ImageIndex(TSlideShowTreeNode* N, int Column) const {
    controls::TSubImageList* images = FTree->Images();
    if (!images) return -1;
    TSlideShowObject* obj = SlideShowObjectOf(N->Object.get());
    if (!obj) return -1;
    switch (Column) {
      case TSlideShowTree::colObject: {
        const QString name = QString::fromStdString(obj->ObjectGlyphNameInImageList());
        // A glyph missing from the list is added the first time a row needs it, so kinds of object
        // that the constructor did not register still get their picture.
        int i = images->IndexOf(name);
        if (i < 0) i = images->AddImage(name);
        return i;
      }
      case TSlideShowTree::colText:
        return GetObjectText(obj).empty() ? -1 : images->IndexOf(QString::fromLatin1(CheckImageName));
      case TSlideShowTree::colKeywords: {
        Ref<IKeywords> k = Query<IKeywords>(N->Object.get());
        return k && !k->GetKeywords().empty() ? images->IndexOf(QString::fromLatin1(CheckImageName)) : -1;
      }
      case TSlideShowTree::colEXIF: {
        Ref<IMetaDataContainerProvider> mp = Query<IMetaDataContainerProvider>(N->Object.get());
        Ref<IInterface> container;
        return mp && mp->GetContainer(IExifMetaData::IID, container) && container
                   ? images->IndexOf(QString::fromLatin1(CheckImageName))
                   : -1;
      }
      default:
        return -1;
    }
  }

  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // First and Last are both included, as Qt wants them. Call it before the nodes are added; five
  // new children of an empty branch are announced as 0 to 4.
  void BeginInsert(TSlideShowTreeNode* Parent, int First, int Last) {
    beginInsertRows(IndexOf(Parent, 0), First, Last);
  }
  void EndInsert() { endInsertRows(); }
  void BeginRemove(TSlideShowTreeNode* Parent, int First, int Last) {
    beginRemoveRows(IndexOf(Parent, 0), First, Last);
  }
  void EndRemove() { endRemoveRows(); }
  // Signals one row over its whole width. The root has no index, so for it nothing is sent.
  void RowChanged(TSlideShowTreeNode* N) {
    const QModelIndex l = IndexOf(N, 0), r = IndexOf(N, columnCount({}) - 1);
    if (l.isValid()) emit dataChanged(l, r);
  }
  // The rows First to Last of Parent's children, all columns, in one signal.
  void RowsChanged(TSlideShowTreeNode* Parent, int First, int Last) {
    const QModelIndex p = Parent == FTree->RootNode() ? QModelIndex() : IndexOf(Parent, 0);
    const QModelIndex l = index(First, 0, p), r = index(Last, columnCount({}) - 1, p);
    if (l.isValid() && r.isValid()) emit dataChanged(l, r);
  }
  // The number of columns jumps from 1 to ColumnCount, which Qt is told through a reset. A reset
  // also drops selection and open branches in the view, so this belongs before the show is set.
  void SetColumnsCreated() {
    beginResetModel();
    ColumnsCreated = true;
    endResetModel();
  }

 private:
  TSlideShowTree* FTree;
};

}  // namespace detail

// ---- the tree

namespace {
// The tree as the sender of its own changes (update items carry a TObject).
class TSlideShowTreeSender : public TObject {
  QB_CLASS(TSlideShowTreeSender, TObject)
};

// One sender per tree, made on first use and kept until the tree's destructor erases it. Its
// address marks the tree's own changes: NodeCheckChanged passes it along, and the update handling
// skips items that carry it.
std::unordered_map<const TSlideShowTree*, Owned<TSlideShowTreeSender>>& SlideShowTreeSenders() {
  static std::unordered_map<const TSlideShowTree*, Owned<TSlideShowTreeSender>> senders;
  return senders;
}
TObject* SlideShowTreeSenderOf(const TSlideShowTree* Tree) {
  auto& all = SlideShowTreeSenders();
  auto it = all.find(Tree);
  if (it == all.end()) it = all.emplace(Tree, Owned<TSlideShowTreeSender>(New<TSlideShowTreeSender>())).first;
  return it->second.get();
}

// Counts the tree's own node work: no event reaches the host meanwhile.
struct TSlideShowTreeInternal {
  // A counter rather than a flag, because these guards nest: SetSlideShow holds one while
  // ApplyInitialState and CreateChildren take their own, and the host must stay undisturbed until
  // the outermost is gone.
  explicit TSlideShowTreeInternal(int& C) : Count(C) { ++Count; }
  ~TSlideShowTreeInternal() { --Count; }
  int& Count;
};
}  // namespace

TSlideShowTree::TSlideShowTree(QWidget* Owner) : QTreeView(Owner) {
  // The root must exist before setModel, since the view at once asks the model for rows and the
  // model answers from the root. It counts as filled from the start, so CreateChildren leaves it
  // alone; its children come from SetSlideShow.
  FRoot = std::make_unique<TSlideShowTreeNode>();
  FRoot->Initialized = true;
  FRoot->ChildrenCreated = true;
  FDragDropInfoCache = New<TSlideShowDragDropInfoCache>();
  FModel = new detail::TSlideShowTreeModel(this);
  setModel(FModel);
  setItemDelegate(new TSlideShowTreeDelegate(this));
  QPalette pal = palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(160, 160, 160));  // button shadow
  setPalette(pal);
  FImages = new controls::TSubImageList(this);
  FImages->SetImageSize(QSize(16, 16));
  AddSlideShowObjectIcons(*FImages);
  // The tick has to be in the list before rows are painted: ImageIndex looks it up for three
  // columns but, unlike the object glyphs, does not add it when it is missing.
  RegisterCheckImage();
  FImages->AddImage(QString::fromLatin1(CheckImageName));
  FImages->OnChange().push_back([this] { viewport()->update(); });
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAutoExpandDelay(static_cast<int>(TreeAutoExpandDelay));
  // Lets Qt measure one row and use its height for the rest, which keeps long shows quick to lay
  // out. It holds as long as the rows really are equally high.
  setUniformRowHeights(true);
  // Without tracking Qt sends mouse moves only while a button is held, and mouseMoveEvent could
  // not keep the tool tip in step with the row under the pointer.
  setMouseTracking(true);
  header()->setStretchLastSection(false);
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) { HandleExpanded(i); });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) { HandleCollapsed(i); });
  // selectionModel() is the one that setModel created above, so this connection has to come after
  // it. Setting another model later would bring a new selection model without these connections.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { HandleSelectionChanged(); });
  // The sorted selection is kept until the selection or the nodes change.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { FSortedSelectionValid = false; });
  connect(FModel, &QAbstractItemModel::layoutChanged, this, [this] { FSortedSelectionValid = false; });
  connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { FSortedSelectionValid = false; });
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { FSortedSelectionValid = false; });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { HandleCurrentChanged(); });
  connect(header(), &QHeaderView::sectionResized, this,
          [this](int Column, int, int NewSize) { ClampSectionWidth(Column, NewSize); });
}

TSlideShowTree::~TSlideShowTree() {
  {
    // Taking the model away changes selection and focus, and the guard keeps that from calling a
    // host that may be closing too. The view lets go of the model before the nodes are freed,
    // because its indexes point at them.
    TSlideShowTreeInternal internal(FInternal);
    setModel(nullptr);
    FRoot->Children.clear();
  }
  // The map is keyed by address. A later tree may be created at the same address and must not find
  // the sender of this one.
  SlideShowTreeSenders().erase(this);
  if (FDragDropInfoCache) FDragDropInfoCache->Free();
  FDragDropInfoCache = nullptr;
}

// The number is no part of the stored caption; GetSlideShowObjectCaption puts it in front on each
// request. Repainting is therefore enough, and the search captions stay valid.
void TSlideShowTree::SetNumerize(bool Value) {
  if (FNumerize == Value) return;
  FNumerize = Value;
  viewport()->update();
}

void TSlideShowTree::SetEnabledCheckBoxes(bool Value) {
  if (FEnabledCheckBoxes == Value) return;
  FEnabledCheckBoxes = Value;
  viewport()->update();
}

// Rows already shown keep their state: the controller is asked for selection and expansion when
// nodes are made or re-read. Set it before SetSlideShow if the first rows are to follow it.
void TSlideShowTree::SetDocumentController(ISlideShowViewController* Value) {
  FDocumentController = Ref<ISlideShowViewController>(Value);
}

// ---- building

void TSlideShowTree::SetSlideShow(TSlideShow* Value) {
  // Replaces every node within one model reset. The selection order and the cached drop target
  // hold bare node pointers and are emptied together with the nodes. A null Value leaves an empty
  // tree.
  TSlideShowTreeInternal internal(FInternal);
  FSortedSelectionValid = false;
  FModel->BeginReset();
  FRoot->Children.clear();
  FSelectionOrder.clear();
  FCachedTarget = nullptr;
  FSlideShowIntf = Value ? Ref<IInterface>(static_cast<ISlideShow*>(Value)) : nullptr;
  FSlideShow = Value;
  const int32_t count = FSlideShow ? FSlideShow->Objects()->Count() : 0;
  for (int32_t i = 0; i < count; ++i) {
    auto node = std::make_unique<TSlideShowTreeNode>();
    node->Parent = FRoot.get();
    node->Index = i;
    FRoot->Children.push_back(std::move(node));
  }
  for (auto& n : FRoot->Children) InitNode(n.get());
  FModel->EndReset();
  // Has to wait until the reset has ended, because selecting and opening rows needs indexes the
  // view already knows. With no objects the range is 0 to -1 and nothing happens.
  ApplyInitialState(FRoot.get(), 0, count - 1);
}

void TSlideShowTree::CreateSlideShowColumns() {
  // The columns must exist before they can be sized. Each gets the width of its heading at least,
  // and the columns other than the main one no less than 60 pixels.
  FModel->SetColumnsCreated();
  const QFontMetrics fm(header()->font());
  for (int c = 0; c < ColumnCount; ++c) {
    int w = MinimumColumnWidth(c);
    if (c != colObject) w = std::max(w, 60);
    header()->resizeSection(c, w);
  }
  // Moves the track column on screen only. Its logical number stays colTrack, so the model, the
  // delegate and GetText go on using the constant wherever the user drags it.
  header()->moveSection(header()->visualIndex(colTrack), 6);
  header()->setSectionsMovable(true);
  header()->setSectionResizeMode(QHeaderView::Interactive);
}

// Heading width plus 12 pixels, with a floor of 150 for the main column. A heading 40 pixels wide
// gives 52 here, which CreateSlideShowColumns then raises to 60 as the starting width; the user
// may narrow it to 52.
int TSlideShowTree::MinimumColumnWidth(int Column) const {
  const QFontMetrics fm(header()->font());
  int w = fm.horizontalAdvance(QString::fromStdString(FModel->HeaderText(Column))) + 12;
  if (Column == colObject) w = std::max(w, 150);
  return w;
}

// The strip is cut to the viewport, so a column scrolled out of view costs nothing. Unknown and
// hidden columns are ignored.
void TSlideShowTree::RepaintColumn(int Column) {
  if (Column < 0 || Column >= header()->count() || isColumnHidden(Column)) return;
  const QRect strip = QRect(columnViewportPosition(Column), 0, columnWidth(Column), viewport()->height()) &
                      viewport()->rect();
  if (!strip.isEmpty()) viewport()->update(strip);
}

void TSlideShowTree::ClampSectionWidth(int Column, int NewSize) {
  if (!FModel->ColumnsCreated || NewSize == 0) return;  // 0: a hidden column
  const int min = MinimumColumnWidth(Column);
  // resizeSection raises the same signal again and so calls this method a second time, now with
  // NewSize equal to min. That is no longer too small, and the recursion ends there.
  if (NewSize < min) header()->resizeSection(Column, min);
}

// Reads the object at Node->Index from the parent's list, so the parent must have its own Object
// first and nodes are set up from the top down. If the list is shorter than the index, the node
// stays without object and shows an empty row. HasChildren is only noted here; the child nodes are
// left to CreateChildren.
void TSlideShowTree::InitNode(TSlideShowTreeNode* Node) {
  Node->Initialized = true;
  Node->HasChildren = false;
  Node->Object = nullptr;
  Node->SearchCaption.clear();
  Node->SearchCaptionGeneration = 0;
  TSlideShowObjectList* list = SlideShowTreeChildList(FSlideShow, Node->Parent);
  if (!list || Node->Index >= list->Count()) return;
  TSlideShowObject* obj = list->GetSlideShowObject(Node->Index);
  Node->Object = Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(obj));
  Ref<ICollection> c = Query<ICollection>(Node->Object.get());
  Node->HasChildren = c && c->Collection() && c->Collection()->Count() > 0;
}

void TSlideShowTree::CreateChildren(TSlideShowTreeNode* Node) {
  if (!Node || Node->ChildrenCreated) return;
  TSlideShowTreeInternal internal(FInternal);
  const int32_t count = SlideShowTreeChildCount(FSlideShow, Node);
  // Set before the rows are announced, because the view may come back through fetchMore or
  // HandleExpanded during the insertion; the test at the top then returns at once instead of
  // adding the children twice.
  Node->ChildrenCreated = true;
  if (count <= 0) {
    Node->HasChildren = false;
    return;
  }
  // The nodes are made and given their objects between Begin and End, so that the view never sees
  // a row without its contents. Their selection and expansion follow after EndInsert, when they
  // have indexes the view accepts.
  FModel->BeginInsert(Node, 0, count - 1);
  for (int32_t i = 0; i < count; ++i) {
    auto child = std::make_unique<TSlideShowTreeNode>();
    child->Parent = Node;
    child->Index = i;
    Node->Children.push_back(std::move(child));
  }
  for (auto& c : Node->Children) InitNode(c.get());
  FModel->EndInsert();
  ApplyInitialState(Node, 0, count - 1);
}

void TSlideShowTree::DeleteChildren(TSlideShowTreeNode* Node) {
  if (!Node || Node->Children.empty()) {
    // Even without nodes to delete the mark is taken back, so that the next CreateChildren looks
    // at the document again. A collection that was empty before may have gained objects.
    if (Node) Node->ChildrenCreated = false;
    return;
  }
  // Every node below is gathered first, not just the direct children: the selection order and the
  // cached drop target may point at any depth, and those pointers would dangle once the vector is
  // cleared.
  std::unordered_set<TSlideShowTreeNode*> gone;
  std::vector<TSlideShowTreeNode*> stack{Node};
  while (!stack.empty()) {
    TSlideShowTreeNode* n = stack.back();
    stack.pop_back();
    for (auto& c : n->Children) {
      gone.insert(c.get());
      stack.push_back(c.get());
    }
  }
  std::erase_if(FSelectionOrder, [&](TSlideShowTreeNode* n) { return gone.count(n) != 0; });
  FSortedSelectionValid = false;
  if (gone.count(FCachedTarget)) FCachedTarget = nullptr;
  // Announced while the nodes still exist, since Qt takes the rows out of its selection and moves
  // the focus off them at this point and reads their indexes while doing so.
  FModel->BeginRemove(Node, 0, static_cast<int>(Node->Children.size()) - 1);
  Node->Children.clear();
  Node->ChildrenCreated = false;
  FModel->EndRemove();
}

bool TSlideShowTree::ControllerExpanded(ISlideShowObject* Object) const {
  if (!FDocumentController || !Object) return false;
  Ref<IItemExpansion> e = Query<IItemExpansion>(FDocumentController.get());
  if (!e) e = Query<ISlideShowObjectExpansion>(FDocumentController.get());
  return e && e->GetExpanded(Object);
}

// Known parts "not selected" from "nobody can say". Without a controller, or with one that offers
// neither selection interface, ApplyInitialState leaves the row as it is instead of deselecting
// it.
bool TSlideShowTree::ControllerSelected(ISlideShowObject* Object, bool& Known) const {
  Known = false;
  if (!FDocumentController || !Object) return false;
  Ref<IItemSelection> s = Query<IItemSelection>(FDocumentController.get());
  if (!s) s = Query<ISlideShowObjectSelection>(FDocumentController.get());
  if (!s) return false;
  Known = true;
  return s->IsSelected(Object);
}

// Brings the rows First to Last, both included, into the state the controller reports. Opening a
// node makes its children, and CreateChildren calls this method for them in turn, so a branch that
// was open several levels deep comes back in full from one call at its top.
void TSlideShowTree::ApplyInitialState(TSlideShowTreeNode* Parent, int First, int Last) {
  if (!FDocumentController || First > Last) return;
  TSlideShowTreeInternal internal(FInternal);
  for (int i = First; i <= Last && i < static_cast<int>(Parent->Children.size()); ++i) {
    TSlideShowTreeNode* n = Parent->Children[static_cast<std::size_t>(i)].get();
    bool known = false;
    const bool selected = ControllerSelected(n->Object.get(), known);
    if (known) SetNodeSelected(n, selected);
    if (n->HasChildren && ControllerExpanded(n->Object.get())) SetNodeExpanded(n, true);
  }
}

// Re-reads one node from the document and makes everything below it anew. State is remembered by
// object because the nodes themselves do not survive; pointers to nodes below Node must not be
// used after this call, while Node itself stays.
void TSlideShowTree::ReInitBranch(TSlideShowTreeNode* Node) {
  TSlideShowTreeInternal internal(FInternal);
  // What was open and selected below (and at) the node, by object, for a tree without a
  // controller that could tell it again.
  std::vector<Ref<ISlideShowObject>> opened, selected;
  std::vector<TSlideShowTreeNode*> stack{Node};
  while (!stack.empty()) {
    TSlideShowTreeNode* n = stack.back();
    stack.pop_back();
    if (GetExpanded(n)) opened.push_back(n->Object);
    if (GetSelected(n)) selected.push_back(n->Object);
    for (auto& c : n->Children) stack.push_back(c.get());
  }
  const bool wasExpanded = GetExpanded(Node);
  // The view keeps its own record of open rows. Left open, the row would still count as expanded
  // while its children are deleted, and opening it again later would change nothing and raise no
  // signal.
  if (wasExpanded) setExpanded(IndexOfNode(Node), false);
  DeleteChildren(Node);
  InitNode(Node);
  FModel->RowChanged(Node);
  auto contains = [](const std::vector<Ref<ISlideShowObject>>& L, ISlideShowObject* O) {
    return O && std::any_of(L.begin(), L.end(), [O](const Ref<ISlideShowObject>& X) { return X.get() == O; });
  };
  if (FDocumentController) {
    // The range of a single row is enough: if the controller says the node is open, its children
    // are made and get their own state on the way.
    ApplyInitialState(Node->Parent, Node->Index, Node->Index);
    return;
  }
  // Re-open and re-select what showed the same objects before.
  std::vector<TSlideShowTreeNode*> walk{Node};
  while (!walk.empty()) {
    TSlideShowTreeNode* n = walk.back();
    walk.pop_back();
    if (contains(selected, n->Object.get())) SetNodeSelected(n, true);
    if (n->HasChildren && contains(opened, n->Object.get())) {
      // Child nodes exist only after this call, so the walk goes down through branches that were
      // open before and leaves the others unfilled. An object that has left the branch meanwhile
      // is simply not met again.
      SetNodeExpanded(n, true);
      for (auto& c : n->Children) walk.push_back(c.get());
    }
  }
}

// The same remembering and restoring as in ReInitBranch, for the whole show. With a controller
// nothing is collected, since SetSlideShow asks it for each new node. The root is walked through
// but not recorded, as it has no object.
void TSlideShowTree::FullRebuild() {
  std::vector<Ref<ISlideShowObject>> opened, selected;
  if (!FDocumentController) {
    std::vector<TSlideShowTreeNode*> stack{FRoot.get()};
    while (!stack.empty()) {
      TSlideShowTreeNode* n = stack.back();
      stack.pop_back();
      if (n->Parent && GetExpanded(n)) opened.push_back(n->Object);
      if (n->Parent && GetSelected(n)) selected.push_back(n->Object);
      for (auto& c : n->Children) stack.push_back(c.get());
    }
  }
  SetSlideShow(FSlideShow);
  if (FDocumentController) return;
  TSlideShowTreeInternal internal(FInternal);
  auto contains = [](const std::vector<Ref<ISlideShowObject>>& L, ISlideShowObject* O) {
    return O && std::any_of(L.begin(), L.end(), [O](const Ref<ISlideShowObject>& X) { return X.get() == O; });
  };
  std::vector<TSlideShowTreeNode*> walk;
  for (auto& c : FRoot->Children) walk.push_back(c.get());
  while (!walk.empty()) {
    TSlideShowTreeNode* n = walk.back();
    walk.pop_back();
    if (contains(selected, n->Object.get())) SetNodeSelected(n, true);
    if (n->HasChildren && contains(opened, n->Object.get())) {
      SetNodeExpanded(n, true);
      for (auto& c : n->Children) walk.push_back(c.get());
    }
  }
}

// Brings the nodes in line with the show's queued updates. The items are first sorted into rows to
// repaint, top-level branches to re-read, or one full rebuild, and only then applied, so that
// paths are looked up in nodes that have not moved yet. The update list itself is read here and
// not emptied.
void TSlideShowTree::ApplySlideShowUpdates() {
  if (!FSlideShow) return;
  // Worked on as a copy because the next call thins it out. The show's own list must keep every
  // item for SignalModifiedRows and ForgetChangedSearchCaptions, which look at changes the copy
  // drops.
  Owned<TUpdateList> copy(FSlideShow->Updates().Clone());
  copy->OptimizeUpdateList(UpdateItemMoreSet({uimFullUpdate, uimDurationChanged, uimOffsetChanged, uimContentChanged,
                                              uimChildCountChanged, uimDontStartThumbnailThread, uimClearSelection}),
                           UpdateTypeSet({utModified, utInserted, utDeleted, utSorted}));
  // The search's kept captions follow every modification, also those the thinned copy leaves out
  // (a changed text changes the caption), and so do the rows' cells (the "Text" column's tick).
  if (copy->Empty()) {
    ForgetChangedSearchCaptions(true);
    SignalModifiedRows();
    return;
  }
  TObject* self = SlideShowTreeSenderOf(this);
  std::vector<TSlideShowTreeNode*> branches;
  // Climbs to the top-level row and notes it once. A change at path 3/1/4 thus re-reads row 3, and
  // further changes below it add nothing. As the noted branches are all top-level, none lies
  // inside another, and re-reading one cannot delete a node that is still waiting in the list.
  auto addBranch = [&](TSlideShowTreeNode* N) {
    while (N && N->Parent && N->Parent->Parent) N = N->Parent;
    if (N && N->Parent && std::find(branches.begin(), branches.end(), N) == branches.end()) branches.push_back(N);
  };
  bool full = false;
  std::vector<TSlideShowTreeNode*> repaint;
  for (int32_t i = 0; i < copy->Count() && !full; ++i) {
    const TUpdateItem& item = copy->Item(i);
    // The tree's own changes are on screen already: NodeCheckChanged signals its rows itself.
    // Re-reading them here would rebuild branches for nothing.
    if (item.Sender && item.Sender == self) continue;
    IPath* path = item.Path.get();
    const int32_t levels = path ? path->Count() : 0;
    switch (item.UpdateType) {
      case utModified:
        if (TSlideShowTreeNode* n = NodeAtPath(path)) {
          // A changed number of children or a full update can alter the nodes below, so the branch
          // is read again. Other modifications leave the structure alone and need a repaint of the
          // one row. An object in a closed branch has no node and is passed over.
          if (item.More & UpdateItemMoreSet({uimFullUpdate, uimChildCountChanged}))
            addBranch(n);
          else
            repaint.push_back(n);
        }
        break;
      case utInserted: {
        // A path of one level names a top-level object, and a missing path counts as zero levels.
        // For both there is no branch to re-read, so the whole tree is rebuilt.
        if (levels < 2) {
          full = true;
          break;
        }
        if (TSlideShowTreeNode* n = NodeAtPath(path)) {
          addBranch(n);
          break;
        }
        // No node at the path means an insertion at the end or into a closed branch. With five
        // children, path 2/5 finds nothing, but its parent 2 does and is re-read, which also
        // refreshes its arrow. If the parent has no node either, the rebuild is the way out.
        Ref<IPath> parentPath = path->ClonePath();
        parentPath->Delete(parentPath->Count() - 1);
        if (TSlideShowTreeNode* p = NodeAtPath(parentPath.get()))
          addBranch(p);
        else
          full = true;
        break;
      }
      case utDeleted: {
        TSlideShowTreeNode* n = NodeAtPath(path);
        if (n && n->Parent) {
          if (!n->Parent->Parent) {
            full = true;
            break;
          }
          // The branch is noted by way of the parent, whose list has lost the object. The node
          // itself needs no repaint any more, as it disappears with the re-reading.
          addBranch(n->Parent);
          std::erase(repaint, n);
        }
        break;
      }
      case utSorted: {
        if (levels < 2) {
          full = true;
          break;
        }
        Ref<IPath> parentPath = path->ClonePath();
        parentPath->Delete(parentPath->Count() - 1);
        if (TSlideShowTreeNode* p = NodeAtPath(parentPath.get())) addBranch(p);
        break;
      }
      default:
        break;
    }
  }
  setUpdatesEnabled(false);
  {
    // If a step throws, the tree may be half rebuilt: painting is switched on again, or the widget
    // would stay frozen, and the kept search captions are given up because their nodes may no
    // longer match the document.
    auto undo = OnFailure([&] {
      ForgetAllSearchCaptions();
      setUpdatesEnabled(true);
    });
    if (full) {
      FullRebuild();
    } else {
      // Repaints first: a re-read branch makes its nodes anew.
      for (TSlideShowTreeNode* n : repaint) {
        // Climbs from the row to the top to see whether a branch to be re-read contains it, the
        // row itself included. Such rows get fresh contents anyway.
        bool inBranch = false;
        for (TSlideShowTreeNode* p = n; p && !inBranch; p = p->Parent)
          inBranch = std::find(branches.begin(), branches.end(), p) != branches.end();
        if (!inBranch) FModel->RowChanged(n);
      }
      for (TSlideShowTreeNode* b : branches) ReInitBranch(b);
    }
  }
  // The nodes match the document again by now, so true is passed and the paths of the later items
  // can be trusted to find their nodes.
  ForgetChangedSearchCaptions(true);
  setUpdatesEnabled(true);
  viewport()->update();
}

// The light path for when the thinned list is empty: no node is made or deleted, the rows
// concerned are merely announced as changed. They are grouped by parent, because one dataChanged
// signal can only cover rows with the same parent.
void TSlideShowTree::SignalModifiedRows() {
  const TUpdateList& updates = FSlideShow->Updates();
  TObject* self = SlideShowTreeSenderOf(this);
  std::map<TSlideShowTreeNode*, std::vector<int>> rows;  // by parent
  for (int32_t i = 0; i < updates.Count(); ++i) {
    const TUpdateItem& item = updates.Item(i);
    if (item.UpdateType != utModified) {
      // The objects may have left the places their items name: every row in view is painted anew.
      viewport()->update();
      return;
    }
    // What the cells show of a modified object beyond what the thinned list repaints: its text
    // (the caption, the "Text" column's tick) and its greyed state; a made thumbnail is none of it.
    if ((item.Sender && item.Sender == self) || !(item.More & UpdateItemMoreSet({uimTextChanged, uimEnabledChanged})))
      continue;
    TSlideShowTreeNode* n = NodeAtPath(item.Path.get());
    // The path alone does not prove that the node shows the modified object, so both are compared
    // before the row is noted.
    if (n && n->Parent && SameInterfaceObject(n->Object.get(), item.SlideShowObject.get()))
      rows[n->Parent].push_back(n->Index);
  }
  // One signal per run of neighbouring rows: a text typed for a thousand selected pictures is a
  // handful of signals, and every one of those rows shows it.
  for (auto& [parent, list] : rows) {
    std::sort(list.begin(), list.end());
    for (std::size_t first = 0; first < list.size();) {
      // Grows the run while the next row is a repeat or the direct neighbour. Rows 2, 3, 3, 4, 9
      // give two signals, 2 to 4 and 9 to 9.
      std::size_t last = first;
      while (last + 1 < list.size() && list[last + 1] <= list[last] + 1) ++last;
      FModel->RowsChanged(parent, list[first], list[last]);
      first = last + 1;
    }
  }
}

// Raising the number makes every kept caption stale at once without visiting a node, since
// SearchCaption compares the node's number with this one and reads again when they differ.
void TSlideShowTree::ForgetAllSearchCaptions() {
  if (++FSearchCaptionGeneration == 0) FSearchCaptionGeneration = 1;  // 0 marks a caption never read
}

// Drops the captions that queued changes may have altered, one by one where the nodes can be found
// and all together where they cannot. ApplySlideShowUpdates passes true after its work;
// FindIncremental passes false, because the queue may hold changes the tree has not followed yet.
void TSlideShowTree::ForgetChangedSearchCaptions(bool TreeFollowsDocument) {
  if (!FSlideShow) return;
  const TUpdateList& updates = FSlideShow->Updates();
  // A structural change (insertion, deletion, sorting, move) moves objects away from the paths
  // their earlier items hold, and until the tree has applied it its nodes are not where the
  // document's objects are.
  int64_t lastStructural = -1;
  for (int32_t i = 0; i < updates.Count(); ++i)
    if (const TUpdateItem& item = updates.Item(i); item.UpdateType != utModified)
      lastStructural = std::max<int64_t>(lastStructural, item.Counter);
  if (lastStructural >= 0 && !TreeFollowsDocument) {
    ForgetAllSearchCaptions();
    return;
  }
  for (int32_t i = 0; i < updates.Count(); ++i) {
    const TUpdateItem& item = updates.Item(i);
    if (item.UpdateType != utModified || !item.SlideShowObject) continue;
    // Counter gives the order of the items. With an insertion at 5, a text change at 3 holds a
    // path from before the insertion and forces all captions out, while one at 7 has a current
    // path and costs a single caption.
    if (item.Counter <= lastStructural) {  // its path was taken before the structure changed
      ForgetAllSearchCaptions();
      return;
    }
    // An object inside a closed branch has no node and so no kept caption.
    TSlideShowTreeNode* n = NodeAtPath(item.Path.get());
    if (!n) continue;
    if (!SameInterfaceObject(n->Object.get(), item.SlideShowObject.get())) {
      ForgetAllSearchCaptions();  // the nodes do not follow the document: nothing kept is trusted
      return;
    }
    // Zero never equals the tree's current number, so the next SearchCaption reads this one
    // caption again.
    n->SearchCaptionGeneration = 0;
  }
}

// ---- nodes and objects

Ref<ISlideShowObject> TSlideShowTree::GetSlideShowObject(TSlideShowTreeNode* Node) {
  return Node ? Node->Object : nullptr;
}

// Strict look-up among the nodes that exist: it makes none, and answers null as soon as an index
// is out of range or the path leads into a branch without nodes. Path 2/0 is the first child of
// the third top-level row. With FirstParent the path counts from that node.
TSlideShowTreeNode* TSlideShowTree::NodeAtPath(IPath* Path, TSlideShowTreeNode* FirstParent) const {
  if (!Path || Path->Count() == 0) return nullptr;
  TSlideShowTreeNode* level = FirstParent ? FirstParent : FRoot.get();
  TSlideShowTreeNode* node = nullptr;
  for (int32_t i = 0; i < Path->Count(); ++i) {
    const int32_t index = Path->GetItem(i);
    if (!level || index < 0 || index >= static_cast<int32_t>(level->Children.size())) return nullptr;
    node = level->Children[static_cast<std::size_t>(index)].get();
    level = node;
  }
  return node;
}

// The forgiving counterpart of NodeAtPath: it makes child nodes on the way and settles for the
// nearest one. If row 1 has three children, path 1/9 gives the third of them. A level without
// children gives the node above it, a null path the first child, and an empty tree null.
TSlideShowTreeNode* TSlideShowTree::LastNodeAtPath(IPath* Path, TSlideShowTreeNode* FirstParent) {
  TSlideShowTreeNode* level = FirstParent ? FirstParent : FRoot.get();
  if (level != FRoot.get()) CreateChildren(level);
  TSlideShowTreeNode* last = level->FirstChild();
  if (!last) return FirstParent;
  if (!Path) return last;
  for (int32_t i = 0; i < Path->Count(); ++i) {
    if (level != FRoot.get()) CreateChildren(level);
    if (level->Children.empty()) return level == FRoot.get() ? nullptr : level;
    const int32_t index = std::clamp<int32_t>(Path->GetItem(i), 0, static_cast<int32_t>(level->Children.size()) - 1);
    last = level->Children[static_cast<std::size_t>(index)].get();
    if (index != Path->GetItem(i)) return last;
    level = last;
  }
  return last;
}

// Finds an object by its GUID, so another reference to the same object is recognised too. Only
// existing nodes are searched, and an object in an unfilled branch gives null. Children are pushed
// in reverse so that the stack returns them from top to bottom.
TSlideShowTreeNode* TSlideShowTree::FindPointerNode(ISlideShowObject* Object) const {
  if (!Object) return nullptr;
  TSlideShowObject* so = SlideShowObjectOf(Object);
  if (!so) return nullptr;
  const Guid id = so->GetGUID();
  std::vector<TSlideShowTreeNode*> stack;
  for (auto it = FRoot->Children.rbegin(); it != FRoot->Children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TSlideShowTreeNode* n = stack.back();
    stack.pop_back();
    if (TSlideShowObject* o = SlideShowObjectOf(n->Object.get()); o && o->GetGUID() == id) return n;
    for (auto it = n->Children.rbegin(); it != n->Children.rend(); ++it) stack.push_back(it->get());
  }
  return nullptr;
}

// Follows the object's path and makes nodes as it goes. IsParent counts the levels missing below
// the returned node: for path 2/0/3 where row 2 has no children, row 2 comes back with IsParent 2.
// Zero does not yet prove a hit, because an index beyond the end is cut to the last sibling;
// callers compare the object as SelectSlideShowObjects does.
TSlideShowTreeNode* TSlideShowTree::FindSlideShowObjectNode(ISlideShowObject* Object, int32_t& IsParent,
                                                            Ref<IPath>& Path) {
  IsParent = 0;
  Path = Object ? Object->Path() : nullptr;
  if (!Path || Path->Count() == 0) return nullptr;
  TSlideShowTreeNode* node = FRoot->FirstChild();
  if (!node) return nullptr;
  for (int32_t i = 0; i < Path->Count(); ++i) {
    // The sibling at the path's index, or the last one when the level holds fewer.
    const auto& siblings = node->Parent->Children;
    const int32_t index = std::clamp<int32_t>(Path->GetItem(i), node->Index, static_cast<int32_t>(siblings.size()) - 1);
    node = siblings[static_cast<std::size_t>(index)].get();
    if (i + 1 >= Path->Count()) break;
    CreateChildren(node);
    if (node->Children.empty()) {
      IsParent = Path->Count() - 1 - i;
      return node;
    }
    node = node->FirstChild();
  }
  return node;
}

QModelIndex TSlideShowTree::IndexOfNode(TSlideShowTreeNode* Node, int Column) const {
  return FModel->IndexOf(Node, Column);
}

// An index of another model is refused, since its internal pointer would be no node of this tree.
TSlideShowTreeNode* TSlideShowTree::NodeOfIndex(const QModelIndex& Index) const {
  return Index.isValid() && Index.model() == FModel ? FModel->Node(Index) : nullptr;
}

std::string TSlideShowTree::GetSlideShowObjectCaption(TSlideShowTreeNode* Node) {
  if (!Node || !Node->Object) return {};
  std::string caption;
  if (FNumerize) caption = std::to_string(Node->Index + 1) + ". ";
  // One line: each line break (CR LF of older shows, the LF the Caption pane types, a lone CR)
  // becomes one blank, so the lines stay apart.
  char previous = 0;
  // A CR becomes a blank and a directly following LF is swallowed: "A" CR LF "B" gives "A B", and
  // two LF in a row give two blanks. With numbering on, the row with Index 4 starts with "5. ".
  for (char c : Node->Object->ObjectCaption()) {
    if (c == '\r' || (c == '\n' && previous != '\r'))
      caption += ' ';
    else if (c != '\n')
      caption += c;
    previous = c;
  }
  return caption;
}

// An empty result stands for an empty cell. Columns without a case here, such as text and
// keywords, show only the tick that the model's ImageIndex picks for them.
std::string TSlideShowTree::GetText(TSlideShowTreeNode* Node, int Column) {
  if (!Node || !Node->Object) return {};
  ISlideShowObject* obj = Node->Object.get();
  switch (Column) {
    case colObject:
      return GetSlideShowObjectCaption(Node);
    case colStartTime: {
      Ref<IPlayable> p = Query<IPlayable>(obj);
      if (!p) return {};
      const int32_t start = p->GetStartTime();
      return start < 0 ? std::string() : FormatDuration(start, 1);
    }
    case colDuration:
      return FormatDuration(obj->GetDuration(), 1);
    case colFileSize: {
      // The size in the metadata comes first; if it is missing or no clean number, the file on
      // disk is asked. The second step is skipped when the first gave a size, so files are touched
      // only where needed.
      int64_t size = -1;
      if (Ref<IMetaData> md = Query<IMetaData>(obj))
        size = SlideShowTreeParseSize(md->GetTagValue("Datei-Informationen", "FileSizeInByte"));
      if (size < 0)
        if (Ref<IFilename> f = Query<IFilename>(obj)) {
          const std::string name = f->GetFilename();
          if (!name.empty()) size = GetFileSizeByName(name);
        }
      // A file that is not there has no size to show (the look-up answers -1 for it).
      return size < 0 ? std::string() : Format("%.0n", static_cast<double>(size));
    }
    case colFileDate: {
      std::string date;
      if (Ref<IMetaData> md = Query<IMetaData>(obj)) date = md->GetTagValue("Datei-Informationen", "Erstellungsdatum");
      // Without a date in the metadata the file's last modification stands in, written in the
      // default locale's short form. The existence test keeps a missing file from showing a
      // meaningless date.
      if (date.empty())
        if (Ref<IFilename> f = Query<IFilename>(obj)) {
          const std::string name = f->GetFilename();
          const QFileInfo info(QString::fromStdString(name));
          if (!name.empty() && info.exists())
            date = QLocale().toString(info.lastModified().toLocalTime().date(), QLocale::ShortFormat).toStdString();
        }
      return date;
    }
    case colFileName: {
      Ref<IFilename> f = Query<IFilename>(obj);
      if (!f) return {};
      const std::string resolved = f->GetFilename(), raw = f->GetRawFilename();
      // The file the program found: a stored name that leads elsewhere shows where it was found.
      if (!resolved.empty()) return ShownMediaFilename(raw, resolved);
      // Three outcomes: a file that was found shows its name, one that is stored but was not found
      // shows the notice with the stored name, and an object without any name shows the text for
      // "no file".
      if (!raw.empty()) return LoadResString(SSlideShowTreeFileNotFound) + ": " + raw;
      return LoadResString(SSlideShowTreeNoFile);
    }
    case colDocument:
      if (TSlideShow* show = obj->FindOwnerSlideShow()) return show->GetFilename();
      return {};
    case colTrack: {
      if (!Node->Parent || !Node->Parent->Parent) return {};
      TSlideShowTreeNode* prev = Node->PrevSibling();
      const int32_t track = obj->GetTrack();
      // The number appears only in the first of neighbouring rows on the same track, and counts
      // from one: children on tracks 0, 0, 1 show "1", nothing and "2". Top-level rows show none.
      if (prev && prev->Initialized && prev->Object && prev->Object->GetTrack() == track) return {};
      return std::to_string(track + 1);
    }
    default:
      return {};
  }
}

// Looks at every owner, not just the direct one. Copying and dragging use it to leave out objects
// that already travel inside a selected owner.
bool TSlideShowTree::ParentSelected(TSlideShowTreeNode* Node) const {
  for (TSlideShowTreeNode* p = Node ? Node->Parent : nullptr; p && p->Parent; p = p->Parent)
    if (GetSelected(p)) return true;
  return false;
}

// An owner that is switched off greys everything below it, however deep, although the objects keep
// their own check marks.
bool TSlideShowTree::ParentNodeDisabled(TSlideShowTreeNode* Node) const {
  for (TSlideShowTreeNode* p = Node ? Node->Parent : nullptr; p && p->Parent; p = p->Parent)
    if (p->Object && !p->Object->GetEnabled()) return true;
  return false;
}

bool TSlideShowTree::NodeGhosted(TSlideShowTreeNode* Node) const {
  return Node && ((Node->Object && !Node->Object->GetEnabled()) || ParentNodeDisabled(Node));
}

bool TSlideShowTree::FirstOfTrack(TSlideShowTreeNode* Node) const {
  TSlideShowTreeNode* prev = Node ? Node->PrevSibling() : nullptr;
  // Without a previous sibling, or with an object missing on either side, the row counts as the
  // start of a track, so a gap in the data still gets a marker.
  return !prev || !prev->Object || !Node->Object || prev->Object->GetTrack() != Node->Object->GetTrack();
}

bool TSlideShowTree::LastOfTrack(TSlideShowTreeNode* Node) const {
  if (!Node || GetExpanded(Node)) return false;
  TSlideShowTreeNode* next = Node->NextSibling();
  return !next || !next->Object || !Node->Object || next->Object->GetTrack() != Node->Object->GetTrack();
}

// ---- expanded, selected, focused

bool TSlideShowTree::GetExpanded(TSlideShowTreeNode* Node) const {
  return Node && Node->Parent && isExpanded(IndexOfNode(Node));
}

void TSlideShowTree::SetNodeExpanded(TSlideShowTreeNode* Node, bool Value) {
  if (!Node || !Node->Parent) return;
  if (Value) {
    // Qt cannot open a row that has no rows below it, so the nodes are made first. A collection
    // that turns out empty is left closed. HandleExpanded, raised by the call at the end, then
    // finds the children already there.
    CreateChildren(Node);
    if (Node->Children.empty()) return;
  }
  setExpanded(IndexOfNode(Node), Value);
}

bool TSlideShowTree::GetSelected(TSlideShowTreeNode* Node) const {
  return Node && Node->Parent && selectionModel() && selectionModel()->isSelected(IndexOfNode(Node));
}

void TSlideShowTree::SetNodeSelected(TSlideShowTreeNode* Node, bool Value) {
  // Leaving an unchanged row alone avoids needless work and signals. The Rows flag below keeps the
  // rule that a selection covers whole rows, on which SelectedNodesInTreeOrder bases its quick
  // way.
  if (!Node || !Node->Parent || GetSelected(Node) == Value) return;
  selectionModel()->select(IndexOfNode(Node), (Value ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                   QItemSelectionModel::Rows);
}

TSlideShowTreeNode* TSlideShowTree::FocusedNode() const { return NodeOfIndex(currentIndex()); }

void TSlideShowTree::SetFocusedNode(TSlideShowTreeNode* Node) {
  // NoUpdate moves the focus and leaves the selection as it is; GotoNode is the call that changes
  // both. A null node clears the focus, as its index is invalid.
  selectionModel()->setCurrentIndex(IndexOfNode(Node), QItemSelectionModel::NoUpdate);
}

bool TSlideShowTree::IsExpanded(ISlideShowObject* Object) const { return GetExpanded(FindPointerNode(Object)); }

void TSlideShowTree::SetExpanded(ISlideShowObject* Object, bool Expanded) {
  SetNodeExpanded(FindPointerNode(Object), Expanded);
}

void TSlideShowTree::SetSelected(ISlideShowObject* Object, bool Selected) {
  SetNodeSelected(FindPointerNode(Object), Selected);
}

Ref<ISlideShowObject> TSlideShowTree::FocusedNodeSlideShowObject() { return GetSlideShowObject(FocusedNode()); }

bool TSlideShowTree::IsSlideShowObjectSelected(ISlideShowObject* Object) {
  // Looked up by path and not by GUID as in SetSelected, which avoids searching the tree. An
  // object in a branch without nodes counts as not selected.
  return Object && GetSelected(NodeAtPath(Object->Path().get()));
}

void TSlideShowTree::ClearNodeSelection() { selectionModel()->clearSelection(); }

// Counts selected rows, so objects inside a closed selected branch are not included, unlike in
// GetSortedSelectionSlideShowObject.
int32_t TSlideShowTree::SelectedCount() const { return static_cast<int32_t>(SelectedNodesInTreeOrder().size()); }

// Runs for the user's click as well as for SetNodeExpanded. OnExpanded is kept back during the
// tree's own work, whereas OnNodeChangeTrigger is called in both cases and its receiver must cope
// with being called in the middle of a rebuild.
void TSlideShowTree::HandleExpanded(const QModelIndex& Index) {
  TSlideShowTreeNode* n = NodeOfIndex(Index);
  if (!n) return;
  CreateChildren(n);
  if (OnExpanded && FInternal == 0) OnExpanded(this, n);
  if (OnNodeChangeTrigger) OnNodeChangeTrigger(this);
}

void TSlideShowTree::HandleCollapsed(const QModelIndex& Index) {
  TSlideShowTreeNode* n = NodeOfIndex(Index);
  if (!n) return;
  // A closed branch keeps no nodes: they are made again when it opens.
  DeleteChildren(n);
  // The row is painted again after its nodes are gone; its arrow now comes from HasChildren, which
  // DeleteChildren leaves untouched.
  FModel->RowChanged(n);
  if (OnCollapsed && FInternal == 0) OnCollapsed(this, n);
  if (OnNodeChangeTrigger) OnNodeChangeTrigger(this);
}

void TSlideShowTree::HandleSelectionChanged() {
  FSortedSelectionValid = false;
  // The order in which the nodes were selected.
  const std::vector<TSlideShowTreeNode*> sorted = SelectedNodesInTreeOrder();
  const std::unordered_set<TSlideShowTreeNode*> now(sorted.begin(), sorted.end());
  // Keeps the earlier order for what is still selected and appends the newcomers in tree order. If
  // C was selected first and then A and B are added together, the order is C, A, B, and
  // GetLastSelectedSlideShowObject answers B.
  std::erase_if(FSelectionOrder, [&](TSlideShowTreeNode* n) { return now.count(n) == 0; });
  std::unordered_set<TSlideShowTreeNode*> had(FSelectionOrder.begin(), FSelectionOrder.end());
  for (TSlideShowTreeNode* n : sorted)
    if (!had.count(n)) FSelectionOrder.push_back(n);
  if (FInternal == 0 && OnChange) OnChange(this);
  viewport()->update();
}

void TSlideShowTree::HandleCurrentChanged() {
  if (FInternal == 0 && OnFocusChanged) OnFocusChanged(this);
}

// ---- selection enumerations

std::vector<TSlideShowTreeNode*> TSlideShowTree::SelectedNodesInTreeOrder() const {
  // A walk over the selection (the view controller reads it object by object) sorts it once.
  if (FSortedSelectionValid) return FSortedSelection;
  // The result is returned by value, so callers may change the selection while they go through it.
  // An empty selection model, as during destruction, gives an empty list.
  std::vector<TSlideShowTreeNode*> out;
  if (!selectionModel()) return out;
  // Every selection of this tree covers whole rows, so the rows of the selection's ranges are the
  // selected nodes. The selection model's own row test looks at every range for every row; only
  // a range over part of a row is left to it.
  const QItemSelection ranges = selectionModel()->selection();
  const int lastColumn = FModel->columnCount(QModelIndex()) - 1;
  bool wholeRows = true;
  for (const QItemSelectionRange& r : ranges) {
    if (!r.isValid()) continue;
    // A range that misses a column at either side ends the quick way. The rows gathered so far are
    // thrown away and Qt's selectedRows, which names rows selected over their full width, is used
    // instead.
    if (r.left() != 0 || r.right() != lastColumn) {
      wholeRows = false;
      break;
    }
    TSlideShowTreeNode* parent = FModel->Node(r.parent());
    const int count = parent ? static_cast<int>(parent->Children.size()) : 0;
    // Cut to the rows that exist, so a range that is briefly out of step with the nodes cannot
    // reach beyond the vector.
    for (int row = std::max(r.top(), 0); row <= r.bottom() && row < count; ++row)
      out.push_back(parent->Children[static_cast<std::size_t>(row)].get());
  }
  if (!wholeRows) {
    out.clear();
    for (const QModelIndex& i : selectionModel()->selectedRows())
      if (TSlideShowTreeNode* n = NodeOfIndex(i)) out.push_back(n);
  }
  // Tree order: compare the index paths from the top.
  auto pathOf = [](TSlideShowTreeNode* n) {
    std::vector<int32_t> p;
    for (; n && n->Parent; n = n->Parent) p.push_back(n->Index);
    std::reverse(p.begin(), p.end());
    return p;
  };
  // Vectors compare element by element, and a shorter one comes before its extensions: {1}, {1,0},
  // {1,2}, {2}. That is exactly the order of the rows from top to bottom, owners before their
  // children. The paths are built once here and not inside the comparison.
  std::vector<std::pair<std::vector<int32_t>, TSlideShowTreeNode*>> keyed;
  keyed.reserve(out.size());
  for (TSlideShowTreeNode* n : out) keyed.emplace_back(pathOf(n), n);
  std::sort(keyed.begin(), keyed.end());
  // Ranges that overlap name a row twice.
  keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
  out.resize(keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) out[i] = keyed[i].second;
  FSortedSelection = out;
  // Remembers each node's place in the sorted list, so that GetNextSelectedSlideShowObject finds
  // the successor without searching. It is filled together with the list and valid exactly as
  // long.
  FSortedSelectionPlace.clear();
  for (std::size_t i = 0; i < out.size(); ++i) FSortedSelectionPlace.emplace(out[i], i);
  FSortedSelectionValid = true;
  return out;
}

Ref<ISlideShowObject> TSlideShowTree::GetFirstSelectedSlideShowObject() {
  const auto nodes = SelectedNodesInTreeOrder();
  return nodes.empty() ? nullptr : nodes.front()->Object;
}

// Steps through the selection including what lies in closed selected branches. With a closed A
// holding A1 and A2, and B selected after it, the walk gives A, A1, A2, B, although A1 and A2 have
// no nodes. A null Object begins at the front.
Ref<ISlideShowObject> TSlideShowTree::GetNextSelectedSlideShowObject(ISlideShowObject* Object) {
  if (!Object) return GetFirstSelectedSlideShowObject();
  const auto nodes = SelectedNodesInTreeOrder();
  auto nextSelectedAfter = [&](TSlideShowTreeNode* N) -> Ref<ISlideShowObject> {
    // The place map is up to date because SelectedNodesInTreeOrder was called just before.
    if (auto it = FSortedSelectionPlace.find(N); it != FSortedSelectionPlace.end())
      return it->second + 1 < nodes.size() ? nodes[it->second + 1]->Object : nullptr;
    // N itself is not selected: the first selected node after it in tree order.
    std::vector<int32_t> p;
    for (TSlideShowTreeNode* n = N; n && n->Parent; n = n->Parent) p.push_back(n->Index);
    std::reverse(p.begin(), p.end());
    for (TSlideShowTreeNode* s : nodes) {
      std::vector<int32_t> q;
      for (TSlideShowTreeNode* n = s; n && n->Parent; n = n->Parent) q.push_back(n->Index);
      std::reverse(q.begin(), q.end());
      // The list is sorted, so the first path greater than that of N is the nearest selected row
      // below it. This lets a walk go on even if the object it stands on has been deselected
      // meanwhile.
      if (q > p) return s->Object;
    }
    return nullptr;
  };
  Ref<IPath> path = Object->Path();
  TSlideShowTreeNode* node = NodeAtPath(path.get());
  if (node && (!node->HasChildren || node->ChildrenCreated)) return nextSelectedAfter(node);
  // Object lies in a closed branch whose nodes do not exist (or is such a closed node): walk
  // the document in pre-order until the walk leaves the deepest existing node.
  TSlideShowTreeNode* deepest = nullptr;
  // Counts how many leading levels of the path have nodes. For path 2/0/3 with row 2 closed, the
  // deepest node is row 2 and existing is 1; what lies below is walked in the document alone.
  int32_t existing = 0;
  if (path) {
    TSlideShowTreeNode* level = FRoot.get();
    for (int32_t i = 0; i < path->Count(); ++i) {
      const int32_t index = path->GetItem(i);
      if (index < 0 || index >= static_cast<int32_t>(level->Children.size())) break;
      level = level->Children[static_cast<std::size_t>(index)].get();
      deepest = level;
      existing = i + 1;
    }
  }
  if (!deepest) return nullptr;
  TSlideShowObject* obj = SlideShowObjectOf(Object);
  int32_t depth = path->Count();
  // A collection with children: its first child.
  if (Ref<ICollection> c = Query<ICollection>(Object); c && c->Collection() && c->Collection()->Count() > 0)
    return Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(c->Collection()->GetSlideShowObject(0)));
  // Looks for the next sibling, and failing that climbs one owner at a time. Reaching the level of
  // the deepest node means its closed branch is exhausted, and the walk returns to the selected
  // rows.
  while (obj && depth > existing) {
    TSlideShowObjectList* owner = obj->GetOwnerList();
    if (owner) {
      const int32_t i = owner->IndexOf(obj);
      if (i >= 0 && i + 1 < owner->Count())
        return Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(owner->GetSlideShowObject(i + 1)));
    }
    obj = GetParentSlideShowObjectEx(obj);
    --depth;
  }
  return nextSelectedAfter(deepest);
}

// "Last" means the one selected most recently, not the lowest in the tree. Entries that are no
// longer selected are passed over.
Ref<ISlideShowObject> TSlideShowTree::GetLastSelectedSlideShowObject() {
  std::unordered_set<TSlideShowTreeNode*> now;
  for (TSlideShowTreeNode* n : SelectedNodesInTreeOrder()) now.insert(n);
  for (auto it = FSelectionOrder.rbegin(); it != FSelectionOrder.rend(); ++it)
    if (now.count(*it)) return (*it)->Object;
  return nullptr;
}

Ref<ISimpleSlideShowObjectList> TSlideShowTree::GetSortedSelectionSlideShowObject() {
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  for (TSlideShowTreeNode* n : SelectedNodesInTreeOrder()) {
    if (!n->Object) continue;
    list->Add(n->Object.get());
    // The children of an open node have rows of their own and come along only if they are selected
    // themselves. A closed node hides them, so it stands for its whole content.
    if (GetExpanded(n)) continue;
    // A closed node brings everything below it, in pre-order.
    std::vector<TSlideShowObject*> stack;
    auto pushChildren = [&stack](IInterface* O) {
      Ref<ICollection> c = Query<ICollection>(O);
      if (!c || !c->Collection()) return;
      // Pushed from last to first, because the stack gives back the latest first; the objects thus
      // come out in document order, each owner before its children.
      for (int32_t i = c->Collection()->Count() - 1; i >= 0; --i) stack.push_back(c->Collection()->GetSlideShowObject(i));
    };
    pushChildren(n->Object.get());
    while (!stack.empty()) {
      TSlideShowObject* o = stack.back();
      stack.pop_back();
      list->Add(static_cast<ISlideShowObject*>(o));
      pushChildren(static_cast<ISlideShowObject*>(o));
    }
  }
  return list;
}

// Gives the outermost selected objects only. Whoever moves or deletes them takes the content along
// and would otherwise treat an object twice.
Ref<ISimpleSlideShowObjectList> TSlideShowTree::GetSortedSelectionWithoutChildrenSlideShowObject() {
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  for (TSlideShowTreeNode* n : SelectedNodesInTreeOrder())
    if (n->Object && !ParentSelected(n)) list->Add(n->Object.get());
  return list;
}

// In the order of selecting, not in tree order, and without the content of closed branches.
Ref<ISimpleSlideShowObjectList> TSlideShowTree::GetVisibleSelection() {
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  std::unordered_set<TSlideShowTreeNode*> now;
  for (TSlideShowTreeNode* n : SelectedNodesInTreeOrder()) now.insert(n);
  for (TSlideShowTreeNode* n : FSelectionOrder)
    if (now.count(n) && n->Object) list->Add(n->Object.get());
  return list;
}

// ---- check boxes

void TSlideShowTree::NodeCheckChanged(TSlideShowTreeNode* Node, bool Checked) {
  TSlideShowObject* obj = SlideShowObjectOf(Node->Object.get());
  if (!obj) return;
  TObject* self = SlideShowTreeSenderOf(this);
  // Before the change: an undo step of the object as it is.
  if (FSlideShow && FSlideShow->Undo()) {
    FSlideShow->Undo()->CreateUndo(obj, std::string(), utModified, ultStandalone);
    obj->SetEnabled(obj->GetEnabled());
  }
  TSlideShow* show = obj->FindOwnerSlideShow();
  TSlideShowUndoList* undo = show ? show->Undo() : nullptr;
  // Switches one object under an undo step linked to the previous one. AddUndo runs before
  // SetEnabled, so that it can keep the old state, and the Finally closes the step even if the
  // change throws. Objects without IItemEnabled are left alone.
  auto step = [&](TSlideShowObject* O, bool Enabled) {
    if (undo) undo->BeginUndo(std::string(), utModified, ultLinkToPrevious);
    auto endUndo = Finally([&] {
      if (undo) undo->EndUndo();
    });
    if (Ref<IItemEnabled> e = Query<IItemEnabled>(static_cast<ISlideShowObject*>(O))) {
      if (undo) undo->AddUndo(O, true);
      e->SetEnabled(Enabled);
      // The change goes out under the tree's own sender, so ApplySlideShowUpdates skips it; that
      // is why the rows are signalled by hand at the end of this method.
      O->Change(UpdateItemMoreSet({uimDurationChanged, uimEnabledChanged}), self);
    }
  };
  // A node switched on under switched-off owners switches them on too.
  if (Checked)
    for (TSlideShowTreeNode* p = Node->Parent; p && p->Parent; p = p->Parent) {
      TSlideShowObject* a = SlideShowObjectOf(p->Object.get());
      if (!a) continue;
      if (show) DeleteSingleObject(show, a, true);
      step(a, true);
    }
  step(obj, Checked);
  // The row and everything below it change their ghosting; the owners their check.
  for (TSlideShowTreeNode* p = Node; p && p->Parent; p = p->Parent) FModel->RowChanged(p);
  viewport()->update();
}

// ---- clipboard

Ref<IInterface> TSlideShowTree::DocumentOf() const {
  if (!FDocumentController) return nullptr;
  Ref<ISlideShowDocumentController> dc = FDocumentController->GetDocumentController();
  return dc ? Ref<IInterface>(dc->GetDocument().get()) : nullptr;
}

Ref<IInterface> TSlideShowTree::ClipboardService() {
  if (!FDocumentController) return nullptr;
  Ref<ISlideShowDocumentController> dc = FDocumentController->GetDocumentController();
  if (!dc) return nullptr;
  return Ref<IInterface>(FindService<IsvcClipboard>(dc.get()).get());
}

// This and the next three commands only hand over to the clipboard service of the document
// controller. The tree deletes or adds no node itself; its rows follow the document's updates.
void TSlideShowTree::DeleteSelection() {
  if (Ref<IsvcClipboard> c = Query<IsvcClipboard>(ClipboardService())) c->Delete();
}
void TSlideShowTree::CopySelection() {
  if (Ref<IsvcClipboard> c = Query<IsvcClipboard>(ClipboardService())) c->Copy();
}
void TSlideShowTree::CutSelection() {
  if (Ref<IsvcClipboard> c = Query<IsvcClipboard>(ClipboardService())) c->Cut();
}
void TSlideShowTree::PasteSelection() {
  if (Ref<IsvcClipboard> c = Query<IsvcClipboard>(ClipboardService())) c->Paste();
}

bool TSlideShowTree::DoKeyAction(int Key, Qt::KeyboardModifiers Modifiers) {
  // Keeps the three modifiers that matter. Qt also reports keys of the number pad through a
  // modifier, and without the mask Ctrl+Insert typed there would not match.
  const Qt::KeyboardModifiers m = Modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (Key == Qt::Key_Delete && FAllowDeleteKey) {
    DeleteSelection();
    return true;
  }
  if ((Key == Qt::Key_C && m == Qt::ControlModifier) || (Key == Qt::Key_Insert && m == Qt::ControlModifier)) {
    CopySelection();
    return true;
  }
  if ((Key == Qt::Key_V && m == Qt::ControlModifier) || (Key == Qt::Key_Insert && m == Qt::ShiftModifier)) {
    PasteSelection();
    return true;
  }
  if ((Key == Qt::Key_X && m == Qt::ControlModifier) || (Key == Qt::Key_Delete && m == Qt::ShiftModifier)) {
    CutSelection();
    return true;
  }
  return false;
}

QItemSelectionModel::SelectionFlags TSlideShowTree::selectionCommand(const QModelIndex& Index,
                                                                     const QEvent* Event) const {
  // Ctrl with Home, End, Page Up or Page Down moves the selection with the focus, as a list does
  // (Ctrl with an arrow still moves the focus alone): the view that follows the focused picture
  // never shows another one than the selected.
  if (Event && Event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(Event);
    const Qt::KeyboardModifiers m = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int k = key->key();
    if (m == Qt::ControlModifier &&
        (k == Qt::Key_Home || k == Qt::Key_End || k == Qt::Key_PageUp || k == Qt::Key_PageDown))
      return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
  }
  return QTreeView::selectionCommand(Index, Event);
}

void TSlideShowTree::keyPressEvent(QKeyEvent* Event) {
  // The tree's keys come before the base class, which has an answer of its own to Ctrl+C, namely
  // copying the text of the current cell. Letters pass on to Qt and arrive in keyboardSearch.
  if (DoKeyAction(Event->key(), Event->modifiers())) {
    Event->accept();
    return;
  }
  QTreeView::keyPressEvent(Event);
}

void TSlideShowTree::mouseMoveEvent(QMouseEvent* Event) {
  QTreeView::mouseMoveEvent(Event);
  TSlideShowTreeNode* n = NodeOfIndex(indexAt(Event->position().toPoint()));
  // The tip follows the row under the pointer, and over empty space it is cleared, so that the
  // last row's text does not linger there.
  setToolTip(n && n->Object ? QString::fromStdString(n->Object->ObjectDescription()) : QString());
}

void TSlideShowTree::contextMenuEvent(QContextMenuEvent* Event) {
  QTreeView::contextMenuEvent(Event);
  if (OnContextMenu) OnContextMenu(this, Event->globalPos().x(), Event->globalPos().y());
}

// ---- incremental search

std::string TSlideShowTree::FoldSearchText(const std::string& Text) {
  // Pure ASCII is folded in place: "Bild 7" becomes "bild 7". The first byte from 0x80 on ends
  // this, and the longer way below begins again from Text, not from the half-folded copy.
  std::string folded = Text;
  bool ascii = true;
  for (char& c : folded) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  if (ascii) return folded;
  // Unicode's simple case folding, code point by code point: the folding of Qt's
  // case-insensitive comparison, so a folded text holds a folded part exactly when the texts
  // compare so. UTF-8 keeps a match of whole characters a match of bytes.
  QList<uint> points = QString::fromStdString(Text).toUcs4();
  for (uint& p : points) p = QChar::toCaseFolded(static_cast<char32_t>(p));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size()).toStdString();
}

// Folds an object's caption once and keeps it on the node until its number no longer matches the
// tree's. It is the plain caption without the row number, so typing digits does not hit the
// numbering. The reference points into the node and ends with it.
const std::string& TSlideShowTree::SearchCaption(TSlideShowTreeNode* Node) {
  if (Node->SearchCaptionGeneration != FSearchCaptionGeneration) {
    Node->SearchCaption = Node->Object ? FoldSearchText(Node->Object->ObjectCaption()) : std::string();
    Node->SearchCaptionGeneration = FSearchCaptionGeneration;
  }
  return Node->SearchCaption;
}

// Looks for Text anywhere in a caption, not just at its beginning. The start node is tested first,
// so typing another letter stays on the current hit as long as it still fits. Branches get their
// nodes on the way but are not opened; GotoNode does that for the hit.
TSlideShowTreeNode* TSlideShowTree::FindIncremental(const std::string& Text, TSlideShowTreeNode* Start) {
  if (Text.empty() || FRoot->Children.empty()) return nullptr;
  // Changes queued but not yet applied count as well.
  ForgetChangedSearchCaptions(false);
  const std::string needle = FoldSearchText(Text);
  // The next node in pre-order over all objects (children made as needed), wrapping round.
  auto next = [this](TSlideShowTreeNode* N) -> TSlideShowTreeNode* {
    // Pre-order: the first child if there is one, else the next sibling of the node or of its
    // nearest owner that has one, and after the last row the first again.
    if (N->HasChildren) {
      CreateChildren(N);
      if (TSlideShowTreeNode* c = N->FirstChild()) return c;
    }
    for (TSlideShowTreeNode* p = N; p && p->Parent; p = p->Parent)
      if (TSlideShowTreeNode* s = p->NextSibling()) return s;
    return FRoot->FirstChild();
  };
  auto matches = [&](TSlideShowTreeNode* N) {
    return N->Object && SearchCaption(N).find(needle) != std::string::npos;
  };
  TSlideShowTreeNode* first = Start ? Start : FRoot->FirstChild();
  TSlideShowTreeNode* n = first;
  // Every node is visited at most once: the walk ends when it comes round to where it began.
  do {
    if (matches(n)) return n;
    n = next(n);
  } while (n && n != first);
  return nullptr;
}

void TSlideShowTree::MakeVisible(TSlideShowTreeNode* Node) {
  if (!Node || !Node->Parent) return;
  // The owners are collected from the inside out and opened in reverse, outermost first. The
  // scrolling comes last, since a row inside a closed branch has no place on screen.
  std::vector<TSlideShowTreeNode*> above;
  for (TSlideShowTreeNode* p = Node->Parent; p && p->Parent; p = p->Parent) above.push_back(p);
  for (auto it = above.rbegin(); it != above.rend(); ++it) SetNodeExpanded(*it, true);
  scrollTo(IndexOfNode(Node));
}

// Adds the given objects to the selection; what was selected before stays. The rows are gathered
// first and selected in one call, so the host hears of a single change. With WithChildren
// everything below each object is opened and selected too.
void TSlideShowTree::SelectSlideShowObjects(ISimpleSlideShowObjectList* List, bool WithChildren) {
  if (!List || List->GetCount() == 0) return;
  // The rows by parent; neighbouring rows become one range of the selection.
  std::vector<std::pair<TSlideShowTreeNode*, int32_t>> rows;
  std::unordered_set<TSlideShowTreeNode*> opened;
  const int lastColumn = FModel->columnCount(QModelIndex()) - 1;
  auto add = [&](TSlideShowTreeNode* N) { rows.emplace_back(N->Parent, N->Index); };
  // Stops climbing at the first owner already handled, whose own owners have been opened with it.
  // Many pictures of one chapter thus cost one climb instead of one each.
  auto openAbove = [&](TSlideShowTreeNode* N) {
    std::vector<TSlideShowTreeNode*> above;
    for (TSlideShowTreeNode* p = N->Parent; p && p->Parent && !opened.count(p); p = p->Parent) above.push_back(p);
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
      opened.insert(*it);
      if (!GetExpanded(*it)) SetNodeExpanded(*it, true);
    }
  };
  for (int32_t i = 0; i < List->GetCount(); ++i) {
    Ref<ISlideShowObject> object = List->Get(i);
    int32_t isParent = 0;
    Ref<IPath> path;
    TSlideShowTreeNode* node = FindSlideShowObjectNode(object.get(), isParent, path);
    // Objects that are not in this show, or whose path now leads to another object, are left out
    // instead of selecting a neighbour.
    if (!node || isParent != 0 || !SameInterfaceObject(node->Object.get(), object.get())) continue;
    openAbove(node);
    add(node);
    if (!WithChildren || !node->HasChildren) continue;
    // The whole subtree, opened so that its rows exist.
    std::vector<TSlideShowTreeNode*> stack{node};
    while (!stack.empty()) {
      TSlideShowTreeNode* n = stack.back();
      stack.pop_back();
      if (!n->HasChildren) continue;
      SetNodeExpanded(n, true);
      for (auto& c : n->Children) {
        add(c.get());
        stack.push_back(c.get());
      }
    }
  }
  // Sorted by the parent's address and then by row. The order of the parents is arbitrary, but it
  // brings the rows of one parent together, which is all the merging below needs; doubles, such as
  // a child given both directly and through its owner, fall away.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QItemSelection selection;
  // Each turn takes one run of neighbouring rows under the same parent: rows 3, 4, 5 and 9 become
  // the ranges 3 to 5 and 9 to 9. The range reaches to the last column, so that it covers whole
  // rows.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j].first == rows[i].first && rows[j].second == rows[j - 1].second + 1) ++j;
    TSlideShowTreeNode* parent = rows[i].first;
    const QModelIndex top = IndexOfNode(parent->Children[static_cast<std::size_t>(rows[i].second)].get());
    const QModelIndex bottom =
        IndexOfNode(parent->Children[static_cast<std::size_t>(rows[j - 1].second)].get(), lastColumn);
    selection.append(QItemSelectionRange(top, bottom));
    i = j;
  }
  selectionModel()->select(selection, QItemSelectionModel::Select);
}

void TSlideShowTree::GotoNode(TSlideShowTreeNode* Node) {
  if (!Node || !Node->Parent) return;
  MakeVisible(Node);
  const QModelIndex index = IndexOfNode(Node);
  // Makes the node both the focus and the whole selection, unlike SetFocusedNode. This comes after
  // MakeVisible, so the owners are open by then.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

// Begins at the focused row. Without a hit, focus and selection stay where they are.
bool TSlideShowTree::IncrementalSearch(const std::string& Text) {
  TSlideShowTreeNode* found = FindIncremental(Text, FocusedNode());
  if (!found) return false;
  GotoNode(found);
  return true;
}

void TSlideShowTree::keyboardSearch(const QString& Search) {
  if (Search.isEmpty()) return;
  const int64_t now = GetClock().NowMilliseconds();
  // Letters typed in quick succession form one search text; after a pause longer than the timeout
  // it begins anew. "b" and "i" in a row search for "bi", with a long pause between them for "i"
  // alone. A negative FSearchLastKey means that no key has come yet.
  if (FSearchLastKey < 0 || now - FSearchLastKey > IncrementalSearchTimeout) FSearchText.clear();
  FSearchLastKey = now;
  FSearchText += Search.toStdString();
  IncrementalSearch(FSearchText);
  // Told after each key, also when nothing was found, so the host can show what has been typed so
  // far.
  if (OnIncrementalSearch) OnIncrementalSearch(this, FSearchText);
}

// ---- drag and drop

int32_t TSlideShowTree::HitMargin(int32_t H) {
  if (H < 6) return 0;
  if (H <= 8) return 1;
  if (H <= 11) return 2;
  if (H <= 14) return 3;
  if (H <= 19) return 4;
  return H / 5;
}

TSlideShowTreeDropMode TSlideShowTree::DropModeAt(const QPoint& Pos, TSlideShowTreeNode*& Target) const {
  const QModelIndex index = indexAt(Pos);
  Target = NodeOfIndex(index);
  if (!Target) return dmNowhere;
  const QRect r = visualRect(index);
  const int32_t m = HitMargin(r.height());
  // For a row from y = 100 with height 20 the margin is 4: up to 104 is above, from 116 on is
  // below, and between them the drop goes onto the node. Empty space has no target and gives
  // dmNowhere.
  if (m > 0 && (Pos.y() <= r.top() + m || Pos.y() >= r.bottom() + 1 - m))
    return Pos.y() < r.top() + r.height() / 2 ? dmAbove : dmBelow;
  return dmOnNode;
}

// Judges the pointer's position in one place for entering, moving and dropping, so that the marker
// shown and the drop itself agree. Target, Mode and Accepted are results, and Mode may differ from
// what the position alone says.
int32_t TSlideShowTree::DropTargetAt(const QDropEvent* Event, TSlideShowTreeNode*& Target, TSlideShowTreeDropMode& Mode,
                                     bool& Accepted) {
  const QPoint pos = Event->position().toPoint();
  const bool fromHere = Event->source() == this;
  Mode = DropModeAt(pos, Target);
  int32_t effect = DragOverEffect(Event->mimeData(), Event->modifiers(), Target, Mode, fromHere, Accepted);
  if (Mode == dmOnNode && effect == DROPEFFECT_NONE && Target) {
    // What the node does not take into itself (a picture takes nothing) goes before it from the
    // row's upper half and after it from its lower half.
    const QRect r = visualRect(IndexOfNode(Target));
    Mode = pos.y() < r.top() + r.height() / 2 ? dmAbove : dmBelow;
    effect = DragOverEffect(Event->mimeData(), Event->modifiers(), Target, Mode, fromHere, Accepted);
  }
  return effect;
}

// Packs the selection in several formats side by side, from references usable within the program
// to a plain list of files; DropData picks the one it can use. An empty selection gives null. The
// caller takes over the result, which until then is held so that an exception frees it.
QMimeData* TSlideShowTree::CreateDragData() {
  const auto nodes = SelectedNodesInTreeOrder();
  if (nodes.empty()) return nullptr;
  auto data = std::make_unique<TSlideShowMimeData>();
  Owned<TSlideShowObjectList> objects(New<TSlideShowObjectList>(nullptr, false));
  std::vector<std::string> files;
  for (TSlideShowTreeNode* n : nodes) {
    // An object under a selected owner travels inside it and must not be listed a second time,
    // neither as object nor as file.
    if (ParentSelected(n)) continue;
    if (TSlideShowObject* o = SlideShowObjectOf(n->Object.get())) objects->Add(o);
    if (Ref<IFilename> f = Query<IFilename>(n->Object.get())) {
      const std::string name = f->GetFilename();
      if (!name.empty()) files.push_back(name);
    }
  }
  {
    Owned<TApplicationHandleDataFormat> f(New<TApplicationHandleDataFormat>());
    f->SetApplicationHandle(ApplicationInstanceToken());
    f->SetData(data.get());
  }
  if (FSlideShow && !CF_SLIDESHOWPOINTER().empty()) {
    Owned<TSlideShowPointerDataFormat> f(New<TSlideShowPointerDataFormat>());
    f->SetSlideShow(FSlideShow);
    f->SetData(data.get());
  }
  if (!CF_SLIDESHOWOBJECTREFLIST().empty()) {
    Owned<TSlideShowObjectRefDataFormat> f(New<TSlideShowObjectRefDataFormat>());
    f->SetObjects(objects.get());
    f->SetData(data.get());
  }
  if (!CF_SLIDESHOWOBJECTLIST().empty()) {
    Owned<TSlideShowObjectDataFormat> f(New<TSlideShowObjectDataFormat>());
    // Offered only if the objects could be taken over; a receiver then does not find a format
    // without content.
    if (f->SetObjects(objects.get())) f->SetData(data.get());
  }
  if (!CF_TREECONTROLNODEINFO().empty()) {
    Owned<TSlideShowTreeControlNodeInfoList> infos(New<TSlideShowTreeControlNodeInfoList>());
    for (TSlideShowTreeNode* n : nodes) {
      if (ParentSelected(n) || !GetExpanded(n)) continue;
      // The node, its following siblings, and what is open below each of them.
      std::vector<TSlideShowTreeNode*> visit{n};
      while (!visit.empty()) {
        TSlideShowTreeNode* v = visit.back();
        visit.pop_back();
        for (TSlideShowTreeNode* s = v; s; s = s->NextSibling()) {
          if (!GetExpanded(s)) continue;
          auto* info = New<TSlideShowTreeControlNodeInfo>();
          info->Expanded = true;
          info->SlideShowObject = Ref<IInterface>(s->Object.get());
          infos->Add(info);
          // Pushing the first child is enough, because the inner loop runs through the siblings
          // that follow it. Closed nodes are skipped and nothing below them is noted.
          if (TSlideShowTreeNode* c = s->FirstChild()) visit.push_back(c);
        }
      }
    }
    Owned<TSlideShowTreeControlNodeInfoDataFormat> f(New<TSlideShowTreeControlNodeInfoDataFormat>());
    f->SetNodeInfo(infos.get());
    f->SetData(data.get());
  }
  if (!files.empty()) FileListToMimeData(files, data.get());
  return data.release();
}

void TSlideShowTree::startDrag(Qt::DropActions) {
  QMimeData* data = CreateDragData();
  if (!data) return;
  // Set before exec, which does not return until the drag is over: DropData may run inside it and
  // takes presets and object references only while this flag stands.
  InternalTreeDrag() = true;
  FDragFromHere = true;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  FDragFromHere = false;
}

// Decides what a drop at this place would do and which effect the pointer shows. The formats are
// tried by precedence: a file list gives a first answer, which a preset, object references or,
// from another program, objects by value then replace. Accepted can be true with no effect: the
// data is known but cannot go here.
int32_t TSlideShowTree::DragOverEffect(const QMimeData* Data, Qt::KeyboardModifiers Shift, TSlideShowTreeNode* Target,
                                       TSlideShowTreeDropMode Mode, bool FromThisTree, bool& Accepted) {
  Accepted = false;
  if (!Data) return DROPEFFECT_NONE;
  // Drag moves arrive in quick succession over the same row, and unpacking the dragged objects
  // each time would be costly. As long as data, keys, target and mode are the same, the last
  // answer holds.
  if (FDragDropInfoCache->GetDataObject() == Data && FDragDropInfoCache->ShiftState() == Shift &&
      FCachedTarget == Target && FCachedMode == static_cast<int>(Mode)) {
    Accepted = FCachedAccepted;
    return FCachedEffect;
  }
  FDragDropInfoCache->SetShiftState(Shift);
  FDragDropInfoCache->SetTarget(Target);
  FDragDropInfoCache->SetMode(static_cast<int32_t>(Mode));
  FDragDropInfoCache->SetDataObject(Data);
  FCachedTarget = Target;
  FCachedMode = static_cast<int>(Mode);
  const bool sameApp = FDragDropInfoCache->IsSameApp();
  const bool ctrl = (Shift & Qt::ControlModifier) != 0;
  // Within the program a drag moves and Ctrl turns it into a copy; data from elsewhere is copied
  // in either case.
  int32_t d = FromThisTree || sameApp ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  if (ctrl && sameApp) d = DROPEFFECT_COPY;
  ISlideShowObject* targetObject = Target ? Target->Object.get() : nullptr;
  auto isCollection = [](ISlideShowObject* O) { return O && Query<ICollection>(O); };
  // The owner is asked as well, because a drop above or below a row lands in the owner's list. The
  // hidden root has no object and is left out.
  auto targetOrParentIsCollage = [&]() {
    if (!Target) return false;
    if (Query<ICollage>(targetObject)) return true;
    TSlideShowTreeNode* p = Target->Parent;
    return p && p->Parent && Query<ICollage>(p->Object.get());
  };
  int32_t effect = DROPEFFECT_NONE;
  if (FDragDropInfoCache->FindAdapter(CF_FILELIST))
    if (!(Mode == dmOnNode && !isCollection(targetObject))) effect = d;
  if (auto* preset = dynamic_cast<TToolBoxPresetDataFormat*>(FDragDropInfoCache->FindAdapter(CF_TOOLBOXPRESET()))) {
    Accepted = true;
    Ref<IToolboxPreset> p = preset->GetPreset();
    if (Ref<IBitmapFXEffectToolboxPreset> fx = Query<IBitmapFXEffectToolboxPreset>(p.get())) {
      // An effect is applied to an object, not put between rows, so it needs a drop onto a node
      // that accepts it. The other presets create new objects and may go anywhere except into
      // something that is no collection.
      effect = Mode == dmOnNode && targetObject && fx->AcceptsTarget(targetObject) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
    } else if (Query<ISlideShowObjectsToolboxPreset>(p.get())) {
      effect = DROPEFFECT_COPY;
      if (Mode == dmOnNode && !isCollection(targetObject)) effect = DROPEFFECT_NONE;
      if (Mode != dmBelow && effect == DROPEFFECT_COPY && Target && targetOrParentIsCollage())
        if (Ref<IToolboxPresetPluginClass> cls = Query<IToolboxPresetPluginClass>(p.get()))
          if (SameText(cls->GetPluginClassName(), "TParallelSlideShowObject")) effect = DROPEFFECT_NONE;
    }
  } else if (auto* refs = dynamic_cast<TSlideShowObjectRefDataFormat*>(
                 FDragDropInfoCache->FindAdapter(CF_SLIDESHOWOBJECTREFLIST()))) {
    Accepted = true;
    effect = d;
    if (Target) {
      Owned<TSlideShowObjectList> dragged(refs->GetObjects());
      Ref<ISimpleSlideShowObjectList> list = SlideShowTreeSimpleList(dragged.get());
      // Moving an object into itself or its own content would cut it off from the show and is
      // refused. With Ctrl a copy is made, and the test does not apply.
      if (!ctrl && IsChildOfAnyIn(targetObject, list.get()))
        effect = DROPEFFECT_NONE;
      else if (Mode == dmOnNode && !isCollection(targetObject))
        effect = DROPEFFECT_NONE;
      // Chapters are kept out of a collage, whether they are dragged themselves or sit somewhere
      // inside the dragged objects.
      if (effect != DROPEFFECT_NONE && targetOrParentIsCollage() && AnyContainsChapter(list.get()))
        effect = DROPEFFECT_NONE;
    }
  } else if (auto* objects = dynamic_cast<TSlideShowObjectDataFormat*>(
                 FDragDropInfoCache->FindAdapter(CF_SLIDESHOWOBJECTLIST()));
             objects && !sameApp) {
    // Reached for objects from another running program, which come by value since references mean
    // nothing here. Testing the target first spares unpacking them when the place is already ruled
    // out.
    Accepted = true;
    effect = d;
    if (Mode == dmOnNode && !isCollection(targetObject)) effect = DROPEFFECT_NONE;
    if (effect != DROPEFFECT_NONE && targetOrParentIsCollage()) {
      Owned<TSlideShowObjectList> carried(objects->GetObjects());
      Ref<ISimpleSlideShowObjectList> list = SlideShowTreeSimpleList(carried.get());
      if (AnyContainsChapter(list.get())) effect = DROPEFFECT_NONE;
    }
  }
  // A file list sets only the effect above, so its acceptance is derived from that here. Both
  // results go into the cache together.
  Accepted = Accepted || effect != DROPEFFECT_NONE;
  FCachedAccepted = Accepted;
  FCachedEffect = effect;
  return effect;
}

// Hands one format to the insertion service of the document. P gives the place: 1 before Target, 2
// after it, 4 into it, 0 for a drop without a target. The settings first get defaults, and the
// cases below change just what their place needs. False means that nothing was inserted, and
// DropData goes on to the next format.
bool TSlideShowTree::InsertDroppedData(const std::string& Format, const QMimeData* Data, bool MoveSemantics,
                                       int32_t P, TSlideShowTreeNode* Target) {
  Ref<IInterface> document = DocumentOf();
  Ref<IsvcInsertDataObject> svc = document ? FindService<IsvcInsertDataObject>(document.get()) : nullptr;
  if (!svc) return false;
  Ref<ISlideShowDocumentController> dc = FDocumentController->GetDocumentController();
  svc->SetDataObject(Data);
  svc->SetFormat(Format);
  svc->SetMode(ipmAfter);
  svc->SetStrategy(ipsOnePresetPerFile);
  svc->SetSortMode(MainProperties() ? MainProperties()->GetInsertFilesSortMode() : ifsmNone);
  svc->SetValidateFiles(nullptr);
  svc->SetController(dc.get());
  svc->SetTarget(nullptr);
  svc->SetTrack(-1);
  svc->SetIndex(-1);
  svc->SetTime(0);
  svc->SetOptions(MoveSemantics ? InsertOptionSet(ioMoveSemantics) : TInsertOptions{0});
  // The service can tell its content only after data and format are set. An effect goes to the
  // target itself, whatever the place, so the cases below do not concern it.
  if (Query<IBitmapFXEffectToolboxPreset>(svc->GetContent().get())) {
    svc->SetTarget(Target ? Target->Object.get() : nullptr);
    return svc->Insert();
  }
  if (!Target) {
    // Without a target the insertion goes by the defaults; P = 1 asks for the beginning instead,
    // which is expressed as "before the first object" and needs at least one.
    if (P == 1 && FSlideShow && FSlideShow->Objects()->Count() > 0) {
      svc->SetTarget(static_cast<ISlideShowObject*>(FSlideShow->Objects()->GetSlideShowObject(0)));
      svc->SetMode(ipmBefore);
    }
    return svc->Insert();
  }
  TSlideShowObject* obj = SlideShowObjectOf(Target->Object.get());
  if (!obj) return false;
  switch (P) {
    case 1:
      // "Before" is expressed as "after the previous object on the same track". With X and Y on
      // one track, a drop above Y goes after X. Above X there is none, so the object goes in as a
      // child of the owner at X's index and track; for a top-level X the owner is null.
      if (TSlideShowObject* prior = GetPriorSameTrackObject(obj)) {
        svc->SetTarget(static_cast<ISlideShowObject*>(prior));
        svc->SetMode(ipmAfter);
      } else {
        svc->SetMode(ipmAsChild);
        svc->SetIndex(obj->GetItemIndex());
        svc->SetTrack(obj->GetTrack());
        svc->SetTime(0);
        TSlideShowObject* parent = GetParentSlideShowObjectEx(obj);
        svc->SetTarget(parent ? static_cast<ISlideShowObject*>(parent) : nullptr);
      }
      break;
    case 2:
      svc->SetTarget(Target->Object.get());
      svc->SetMode(ipmAfter);
      break;
    case 4: {
      Ref<ICollection> c = Query<ICollection>(Target->Object.get());
      if (!c) return false;
      svc->SetTarget(Target->Object.get());
      svc->SetMode(ipmAsChild);
      svc->SetIndex(-1);
      svc->SetTime(0);
      // An empty collection gets its first row on track 0. In an open one the new object joins the
      // track of the last child, which the user sees; a closed one keeps the -1 set above and
      // leaves the track to the service.
      TSlideShowObjectList* list = c->CreateCollection();
      if (!list || list->Count() == 0) {
        svc->SetTrack(0);
        svc->SetOption(ioNewRow, true);
      } else if (GetExpanded(Target)) {
        svc->SetTrack(list->Last()->GetTrack());
      }
      break;
    }
    default:
      return false;
  }
  return svc->Insert();
}

// Tries the formats in turn and stops at the first that goes in. Effect comes in as the judged
// effect and goes out as what the drag source is told; after a successful drop within this tree it
// is set to none for presets and moved references, so the source is not asked to do anything more.
bool TSlideShowTree::DropData(const QMimeData* Data, Qt::KeyboardModifiers, TSlideShowTreeNode* Target,
                              TSlideShowTreeDropMode Mode, bool FromThisTree, bool FromOtherTree, int32_t& Effect) {
  bool done = false;
  if (!Data || Data->formats().isEmpty()) {
    // The flag belongs to one drag and is taken back at the end of each drop, here as well as
    // below, so that it does not open the way for the next one.
    InternalTreeDrag() = false;
    return false;
  }
  int32_t p = 0;
  switch (Mode) {
    case dmAbove: p = 1; break;
    case dmOnNode: p = 4; break;
    case dmBelow: p = 2; break;
    default: p = FromOtherTree ? 2 : 0; break;
  }
  const bool selfOnSelected = FromThisTree && Target && GetSelected(Target);
  const QStringList formats = Data->formats();
  // A format whose name is empty counts as not offered.
  auto offers = [&formats](const std::string& F) { return !F.empty() && formats.contains(QString::fromStdString(F)); };
  setUpdatesEnabled(false);
  // Each kind of data in its own pass; the first insertion that works ends the drop.
  if (offers(CF_TOOLBOXPRESET())) {
    if (!InternalTreeDrag())
      Effect = DROPEFFECT_NONE;
    else if (selfOnSelected)
      Effect = DROPEFFECT_NONE;
    else if ((done = InsertDroppedData(CF_TOOLBOXPRESET(), Data, false, p, Target)) && FromThisTree)
      Effect = DROPEFFECT_NONE;
  }
  // References stand for a real move of the same objects, hence MoveSemantics. A copy skips this
  // pass and goes through the objects by value below, which gives new ones.
  if (!done && Effect == DROPEFFECT_MOVE && offers(CF_SLIDESHOWOBJECTREFLIST())) {
    if (!InternalTreeDrag() || selfOnSelected)
      Effect = DROPEFFECT_NONE;
    else if ((done = InsertDroppedData(CF_SLIDESHOWOBJECTREFLIST(), Data, true, p, Target)) && FromThisTree)
      Effect = DROPEFFECT_NONE;
  }
  // The tree's own selection dropped onto one of its selected nodes stays where it is, also as
  // copies by value.
  if (!done && offers(CF_SLIDESHOWOBJECTLIST())) {
    if (selfOnSelected)
      Effect = DROPEFFECT_NONE;
    else
      done = InsertDroppedData(CF_SLIDESHOWOBJECTLIST(), Data, false, p, Target);
  }
  if (!done && offers(CF_FILELIST)) {
    // Files are taken as copies only. With any other effect the source is told none, so it has no
    // reason to remove its files.
    if (Effect == DROPEFFECT_COPY) {
      if (selfOnSelected)
        Effect = DROPEFFECT_NONE;
      else
        done = InsertDroppedData(CF_FILELIST, Data, false, p, Target);
    } else {
      Effect = DROPEFFECT_NONE;
    }
  }
  setUpdatesEnabled(true);
  InternalTreeDrag() = false;
  return done;
}

void TSlideShowTree::SetDropMarker(TSlideShowTreeNode* Target, TSlideShowTreeDropMode Mode, bool Shown) {
  // A persistent index follows its row if rows are added or removed during the drag, and becomes
  // invalid if the row goes. Unchanged calls return without a repaint, as this runs on each move
  // of the mouse.
  const QPersistentModelIndex index(Shown && Target ? IndexOfNode(Target) : QModelIndex());
  if (Shown == FDropMarkerShown && Mode == FDropMarkerMode && index == FDropMarkerIndex) return;
  FDropMarkerShown = Shown;
  FDropMarkerMode = Shown ? Mode : dmNowhere;
  FDropMarkerIndex = index;
  viewport()->update();
}

QRect TSlideShowTree::DropMarkerRect() const {
  if (!FDropMarkerShown) return {};
  const int width = viewport()->width();
  QModelIndex row = FDropMarkerIndex;
  TSlideShowTreeDropMode mode = FDropMarkerMode;
  if (!row.isValid() || mode == dmNowhere) {
    // Over empty space the drop goes to the end: the line stands below the last row shown.
    const int count = model()->rowCount();
    // In an empty tree the line stands at the very top, where the first object will appear.
    if (count == 0) return QRect(0, 0, width, 2);
    row = model()->index(count - 1, 0);
    while (isExpanded(row) && model()->rowCount(row) > 0) row = model()->index(model()->rowCount(row) - 1, 0, row);
    mode = dmBelow;
  }
  const QRect r = visualRect(row);
  // A row without a place on screen has an empty rectangle, and then no marker is drawn.
  if (r.isEmpty()) return {};
  switch (mode) {
    // Lines two pixels thick that lie across the border between two rows. For a row from y = 40
    // with height 16, "above" covers 39 and 40 and "below" 55 and 56; a drop onto the row frames
    // all of it.
    case dmAbove: return QRect(0, r.top() - 1, width, 2);
    case dmBelow: return QRect(0, r.bottom(), width, 2);
    default: return QRect(0, r.top(), width, r.height());
  }
}

void TSlideShowTree::paintEvent(QPaintEvent* Event) {
  QTreeView::paintEvent(Event);
  // Drawn after the rows, so that the marker lies on top of them and of the selection.
  const QRect marker = DropMarkerRect();
  if (marker.isEmpty()) return;
  QPainter painter(viewport());
  const QColor colour = palette().color(QPalette::Active, QPalette::Highlight).darker(130);
  if (FDropMarkerMode == dmOnNode && FDropMarkerIndex.isValid()) {
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is two pixels wide and centred on the outline; drawing one pixel further in keeps
    // the frame inside the row.
    painter.drawRect(marker.adjusted(1, 1, -1, -1));
  } else {
    painter.fillRect(marker, colour);
  }
}

void TSlideShowTree::dragEnterEvent(QDragEnterEvent* Event) {
  TSlideShowTreeNode* target = nullptr;
  TSlideShowTreeDropMode mode = dmNowhere;
  bool accepted = false;
  int32_t effect = DropTargetAt(Event, target, mode, accepted);
  // The tree's own selection over one of its selected nodes stays where it is (see DropData): no
  // marker, and the mouse shows that nothing would happen.
  if (Event->source() == this && target && GetSelected(target)) effect = DROPEFFECT_NONE;
  SetDropMarker(target, mode, effect != DROPEFFECT_NONE);
  // Known data is accepted on entering even where it cannot be dropped, because Qt sends no move
  // events after a refused entry, and the pointer might reach a fitting row later.
  if (accepted || effect != DROPEFFECT_NONE) {
    Event->setDropAction(effect == DROPEFFECT_MOVE ? Qt::MoveAction : Qt::CopyAction);
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TSlideShowTree::dragMoveEvent(QDragMoveEvent* Event) {
  TSlideShowTreeNode* target = nullptr;
  TSlideShowTreeDropMode mode = dmNowhere;
  bool accepted = false;
  int32_t effect = DropTargetAt(Event, target, mode, accepted);
  // The tree's own selection over one of its selected nodes stays where it is (see DropData): no
  // marker, and the mouse shows that nothing would happen.
  if (Event->source() == this && target && GetSelected(target)) effect = DROPEFFECT_NONE;
  SetDropMarker(target, mode, effect != DROPEFFECT_NONE);
  // Stricter than on entering: here the answer concerns this place alone, and refusing it lets the
  // pointer show that no drop is possible while further moves still arrive.
  if (effect != DROPEFFECT_NONE) {
    Event->setDropAction(effect == DROPEFFECT_MOVE ? Qt::MoveAction : Qt::CopyAction);
    Event->accept();
  } else {
    Event->ignore();
  }
  viewport()->update();
}

void TSlideShowTree::dragLeaveEvent(QDragLeaveEvent* Event) {
  SetDropMarker(nullptr, dmNowhere, false);
  // The cached target is a bare pointer and its node may be gone before the next drag comes in, so
  // the cache is given up with the drag.
  FCachedTarget = nullptr;
  FCachedMode = -1;
  QTreeView::dragLeaveEvent(Event);
}

void TSlideShowTree::dropEvent(QDropEvent* Event) {
  SetDropMarker(nullptr, dmNowhere, false);
  TSlideShowTreeNode* target = nullptr;
  TSlideShowTreeDropMode mode = dmNowhere;
  bool accepted = false;
  const bool fromHere = Event->source() == this;
  // Another list or tree view of this program counts as another tree. For a drag from a different
  // program Qt gives no source, and both flags stay false.
  const bool fromOtherTree = !fromHere && qobject_cast<QAbstractItemView*>(Event->source()) != nullptr;
  // Target and effect are worked out anew for the place of the drop instead of being taken from
  // the last move.
  int32_t effect = DropTargetAt(Event, target, mode, accepted);
  DropData(Event->mimeData(), Event->modifiers(), target, mode, fromHere, fromOtherTree, effect);
  // The insertion may have led to new nodes, so the cached pointer must not be compared any more.
  FCachedTarget = nullptr;
  FCachedMode = -1;
  // Tells the source the final effect as DropData left it. The event counts as handled in each
  // case, and the base class is not called, as Qt would otherwise try an insertion through the
  // model.
  Event->setDropAction(effect == DROPEFFECT_MOVE ? Qt::MoveAction
                                                 : (effect == DROPEFFECT_COPY ? Qt::CopyAction : Qt::IgnoreAction));
  Event->accept();
}

}  // namespace qb
