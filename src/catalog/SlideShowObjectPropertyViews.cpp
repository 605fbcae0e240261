/*
 * Supplies three editor panes for slideshow objects: a text memo, a keywords memo and a two-column
 * tree of metadata. A shared base shows either the pane's content or a label saying why the
 * focused object has none, as answered by NotSupported. The memo panes read the value of the
 * selected objects into one memo and write each edit back to them inside a document update; the
 * concrete pane supplies how items are collected, read and written. The metadata pane copies the
 * focused object's tag lists into a model and reopens them by list name, a state it saves with the
 * column sizes. The unit at the end registers and unregisters the panes.
 */
#include "catalog/SlideShowObjectPropertyViews.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "catalog/ColumnSizes.h"
#include "controls/ControlTools.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/TextHelpers.h"
#include "document/MetaData.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowTools.h"
#include "editor/ClipboardFormats.h"
#include "editor/EditorIcons.h"
#include "editor/SlideShowDocumentController.h"
#include "streams/chunked/KVFStream.h"
#include "streams/tree/PathIntf.h"
#include "platform/ui/QtStrings.h"

namespace qb {

namespace {

// The memo of a text property. What the program's own panes drag or copy (pictures, with their
// files' addresses) and files dragged or copied from other programs are no text of a picture:
// dropped or pasted on the memo they change nothing (Qt would insert the files' addresses). Text
// from other programs is inserted as text, a web address in it too.
class TPropertyMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  // Qt asks this before it accepts a drag or enables pasting, and calls insertFromMimeData for the
  // insertion itself. Both apply the same test, so what is refused here cannot get in through the
  // other call.
  bool canInsertFromMimeData(const QMimeData* Source) const override {
    return IsText(Source) && QPlainTextEdit::canInsertFromMimeData(Source);
  }
  void insertFromMimeData(const QMimeData* Source) override {
    if (IsText(Source)) QPlainTextEdit::insertFromMimeData(Source);
  }

 private:
  static bool IsText(const QMimeData* Source) {
    if (!Source || HoldsProgramFormat(Source)) return false;
    if (Source->hasUrls())
      for (const QUrl& url : Source->urls())
        if (url.isLocalFile()) return false;
    return true;
  }
};

// Whether a slideshow object has the property: the object answers its interface, by itself or
// through one of its parts (a picture answers IText through its caption part, so its caption is
// typed here).
template <class I>
Ref<I> PropertyOf(IInterface* Item) {
  Ref<ISlideShowObject> object = Query<ISlideShowObject>(Item);
  if (!object || !object->SlideShowObject()) return nullptr;
  return Query<I>(Item);
}

// The caption of the class of a slideshow object ("" for anything else).
std::string ObjectClassCaption(ISlideShowObject* Object) {
  TSlideShowObject* obj = Object ? Object->SlideShowObject() : nullptr;
  return obj ? obj->ClassType().Caption() : std::string();
}

}  // namespace

// ---- TSlideShowObjectPropertyInterfaceBase ----------------------------------------------------

TSlideShowObjectPropertyInterfaceBase::TSlideShowObjectPropertyInterfaceBase(QWidget* Owner)
    : TSlideShowObjectPropertyViewBase(Owner) {
  // FMainPanel and FNotSupportedLabel share this layout with the same stretch factor.
  // CheckSupported shows one and hides the other, so the visible one gets the whole view.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FMainPanel = new QFrame(this);
  FMainPanel->setObjectName(QStringLiteral("MainPanel"));
  FMainPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  auto* inner = new QVBoxLayout(FMainPanel);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(0);
  layout->addWidget(FMainPanel, 1);
  // The label fills the view whenever it shows, so its text stays centred at any size.
  FNotSupportedLabel = new QLabel(this);
  FNotSupportedLabel->setObjectName(QStringLiteral("NotSupportedLabel"));
  FNotSupportedLabel->setAlignment(Qt::AlignCenter);
  FNotSupportedLabel->setWordWrap(true);
  FNotSupportedLabel->setEnabled(false);
  // The ignored horizontal size hint keeps a long message from setting a minimum width for the
  // view; the text wraps instead.
  FNotSupportedLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
  FNotSupportedLabel->hide();
  layout->addWidget(FNotSupportedLabel, 1);
}

// Without a focused object there is nothing to judge, so NotSupported is not asked: the content is
// hidden and the label is emptied, which leaves the view blank.
void TSlideShowObjectPropertyInterfaceBase::UpdateFromFocusedObject() {
  if (FocusedObject()) {
    CheckSupported();
    return;
  }
  FMainPanel->hide();
  FNotSupportedLabel->clear();
}

// The default accepts whatever has the focus. An override returns true when the focused object
// cannot be shown and then fills Message with the text for the label; with false, Message stays
// empty.
bool TSlideShowObjectPropertyInterfaceBase::NotSupported(std::string& Message) {
  Message.clear();
  return false;
}

// Asks the virtual NotSupported and switches between label and content accordingly. The result
// tells the caller whether the content is showing.
bool TSlideShowObjectPropertyInterfaceBase::CheckSupported() {
  std::string message;
  if (NotSupported(message)) {
    FMainPanel->hide();
    FNotSupportedLabel->setText(ToQString(message));
    FNotSupportedLabel->show();
    return false;
  }
  FNotSupportedLabel->hide();
  FNotSupportedLabel->clear();
  FMainPanel->show();
  return true;
}

// ---- TMemoPropertyViewBase ----------------------------------------------------------------------

TMemoPropertyViewBase::TMemoPropertyViewBase(QWidget* Owner) : TSlideShowObjectPropertyInterfaceBase(Owner) {
  // The note is added before the memo and therefore stands above it. It stays hidden until
  // RefreshMemo finds more than one selected object with the property.
  FSelectionNote = new QLabel(MainPanel());
  FSelectionNote->setObjectName(QStringLiteral("SelectionNote"));
  FSelectionNote->setWordWrap(true);
  FSelectionNote->setContentsMargins(4, 2, 4, 2);
  FSelectionNote->hide();
  MainPanel()->layout()->addWidget(FSelectionNote);
  FMemo = new TPropertyMemo(MainPanel());
  FMemo->setFrameStyle(QFrame::NoFrame);
  FMemo->setTabChangesFocus(true);
  MainPanel()->layout()->addWidget(FMemo);
  // This connection writes the memo's text into the selected objects. RefreshMemo therefore sets
  // its text through SetMemoTextSilently: a change signal from there would store the shown text as
  // if the user had typed it.
  connect(FMemo, &QPlainTextEdit::textChanged, this, [this] { MemoChanged(); });
}

void TMemoPropertyViewBase::DoChangeSelection() {
  TSlideShowObjectPropertyInterfaceBase::DoChangeSelection();
  // The memo shows what the selection holds: a selection that grows or shrinks with the focus
  // kept changes it as well.
  if (HasDocumentAndController()) UpdateFromFocusedObject();
}

void TMemoPropertyViewBase::UpdateFromFocusedObject() {
  TSlideShowObjectPropertyInterfaceBase::UpdateFromFocusedObject();
  RefreshMemo();
}

// Brings note, placeholder and memo in line with the selection and remembers what is shown.
// MemoChanged relies on FShownItems and FDifferingValues, which are filled here in the same order,
// so entry i of one belongs to entry i of the other.
void TMemoPropertyViewBase::RefreshMemo() {
  std::vector<Ref<IInterface>> items = HasDocumentAndController() ? SelectedWithProperty() : std::vector<Ref<IInterface>>{};
  const int32_t count = static_cast<int32_t>(items.size());
  if (count > 1) FSelectionNote->setText(ToQString(SelectionNoteText(count)));
  FSelectionNote->setVisible(count > 1);

  Ref<ISlideShowObject> focused = HasDocumentAndController() ? FocusedObject() : nullptr;
  std::string focusedValue;
  // With no focused object, or one without the property, the remembered items and values are
  // dropped. MemoChanged then has nothing it could restore into objects that are no longer shown.
  if (!focused || !ReadValue(focused.get(), focusedValue)) {
    FShownItems.clear();
    FDifferingValues.clear();
    FDiffers = false;
    return;
  }
  std::vector<std::string> values;
  // The result of ReadValue is not needed: an item that cannot be read contributes an empty
  // string. Skipping it would shift the values against the items.
  for (const Ref<IInterface>& item : items) {
    std::string value;
    ReadValue(item.get(), value);
    values.push_back(std::move(value));
  }
  // The focus can rest on an object while the selection holds none with the property. The focused
  // object then stands in for the selection, which also guarantees the entry that values.front()
  // needs below.
  if (items.empty()) {
    items.push_back(Ref<IInterface>(AsIntf(focused.get())));
    values.push_back(focusedValue);
  }
  // Comparing neighbours is enough, since the values are all equal exactly when each equals the
  // next. For "a", "a", "b" the pair "a", "b" is found and differs is true; a single value has no
  // neighbour and never differs.
  const bool differs = std::adjacent_find(values.begin(), values.end(), std::not_equal_to<>()) != values.end();
  // The objects are compared by identity and in order, so the same objects selected in another
  // order count as other objects. This must be worked out before FShownItems is replaced below.
  const bool otherObjects =
      items.size() != FShownItems.size() ||
      !std::equal(items.begin(), items.end(), FShownItems.begin(),
                  [](const Ref<IInterface>& A, const Ref<IInterface>& B) { return SameInterfaceObject(A.get(), B.get()); });
  FMemo->setPlaceholderText(differs ? ToQString(DifferingText()) : QString());
  const QString text = differs ? QString() : ToQString(values.front());
  // The same text again (the echo of the user's own typing) keeps the cursor where it is. Other
  // objects set the text anew, which also empties the memo's undo history: its undo never
  // carries the text typed for one selection into another.
  if (otherObjects || FMemo->toPlainText() != text) controls::SetMemoTextSilently(FMemo, text);
  FShownItems = std::move(items);
  FDiffers = differs;
  // When the same objects now agree, the old differing values are kept on purpose. Two objects
  // hold "x" and "y" and the user types "z": both become "z", but "x" and "y" stay remembered, so
  // undoing the typing can give each its own value back. A change of objects drops them.
  if (differs)
    FDifferingValues = std::move(values);
  else if (otherObjects)
    FDifferingValues.clear();
}

void TMemoPropertyViewBase::DoSlideShowItemModified() {
  TSlideShowObjectPropertyInterfaceBase::DoSlideShowItemModified();
  if (!HasSelection()) return;
  // Any object's change counts, not only the focused one's: the memo stands for every selected
  // object, and one whose value changed elsewhere may now differ from the others.
  TLifeTimeManagedResult<TUpdateList> updates =
      GetOptimizedUpdates(RefreshingChanges(), UpdateTypeSet({utModified}), false);
  // The list was asked for modifications of the kinds the concrete view names in
  // RefreshingChanges. When it is missing or empty, the memo is not read again.
  if (updates.Object && updates->Count() > 0) UpdateFromFocusedObject();
}

// Runs on each text change the user makes, so typing is stored at once and not when the memo loses
// the focus. It has two ways to write: one text for the whole selection, or the remembered value
// for each object.
void TMemoPropertyViewBase::MemoChanged() {
  if (!HasDocumentAndController()) return;
  // The text is copied before anything is written, because change reports from the objects can
  // lead to RefreshMemo, which may replace the memo's text while the loop is still running.
  const std::string value = FMemo->toPlainText().toStdString();
  // The memo's typing undone back to its empty start, where it stood for different values:
  // each object gets its own value back, not the empty text.
  const bool restore = !FDifferingValues.empty() && FDifferingValues.size() == FShownItems.size() && value.empty() &&
                       !FMemo->document()->isUndoAvailable();
  // The update closes also when an object refuses the text; the failure is logged, since it
  // cannot leave the memo's change signal.
  BeginDocumentUpdate();
  // The first object that throws ends the loop. Objects before it have the new text by then, those
  // after it keep their old one, and the RefreshMemo at the end shows the resulting mixture.
  try {
    if (restore) {
      // Restoring walks FShownItems and not the current selection, because the remembered values
      // are matched to those items by index. The size check above keeps the index within both
      // lists.
      for (std::size_t i = 0; i < FShownItems.size(); ++i) {
        WriteValue(FShownItems[i].get(), FDifferingValues[i]);
        ReportTextChanged(FShownItems[i].get());
      }
    } else {
      // SelectedWithProperty returns its list by value, and the loop holds on to that copy. A
      // selection that changes during the writes does not disturb the walk.
      for (const Ref<IInterface>& item : SelectedWithProperty()) {
        WriteValue(item.get(), value);
        ReportTextChanged(item.get());
      }
    }
  } catch (const std::exception& e) {
    LogCategoryError("PropertyViews", e.what());
  } catch (...) {
    LogCategoryError("PropertyViews", "The text could not be stored.");
  }
  EndDocumentUpdate();
  // Whether the values still differ, also where the objects' own change reports do not refresh
  // the memo (keywords report no text change).
  RefreshMemo();
}

// Names the text as the kind of change, for keywords too. Items that are no slideshow objects are
// passed over.
void TMemoPropertyViewBase::ReportTextChanged(IInterface* Object) {
  if (Ref<ISlideShowObject> o = Query<ISlideShowObject>(Object)) o->Change(UpdateItemMoreSet(uimTextChanged), this);
}

// ---- TITextView ---------------------------------------------------------------------------------

TITextView::TITextView(QWidget* Owner) : TMemoPropertyViewBase(Owner) {
  Memo()->setObjectName(QStringLiteral("Memo"));
  SetCaption(StaticCaption());
}

// No focused object is not a refusal, since the base view handles that case. Otherwise the message
// names the class of the focused object and lists the classes that do support text.
bool TITextView::NotSupported(std::string& Message) {
  Message.clear();
  Ref<ISlideShowObject> focused = FocusedObject();
  if (!focused || PropertyOf<IText>(focused.get())) return false;
  Message = Format(LoadResString(STextNotSupported), ObjectClassCaption(focused.get()),
                   GetSupportingClassCaptions(IText::IID, ", ", "\""));
  return true;
}

// The list holds the objects and not their IText, so ReadValue and WriteValue look the interface
// up again for each item. PropertyOf and ReportTextChanged both need the object itself.
std::vector<Ref<IInterface>> TITextView::SelectedWithProperty() {
  std::vector<Ref<IInterface>> result;
  Ref<IItemSelection> selection = ItemSelection();
  if (!selection) return result;
  // The selected objects themselves are asked: what a picture answers for IText is its caption
  // part, which is an object of its own.
  Ref<TSelectionEnumerator<ISlideShowObject>> items(New<TSelectionEnumerator<ISlideShowObject>>(selection.get()));
  while (items->MoveNext()) {
    Ref<ISlideShowObject> item = items->GetCurrent();
    if (PropertyOf<IText>(item.get())) result.push_back(Ref<IInterface>(AsIntf(item.get())));
  }
  return result;
}

// False means the item has no text property, and Value is then left untouched. An existing but
// empty text gives true, which RefreshMemo needs to tell an empty caption from a missing one.
bool TITextView::ReadValue(IInterface* Item, std::string& Value) {
  Ref<IText> text = PropertyOf<IText>(Item);
  if (!text) return false;
  Value = text->GetText();
  return true;
}

void TITextView::WriteValue(IInterface* Item, const std::string& Value) {
  if (Ref<IText> text = PropertyOf<IText>(Item)) text->SetText(Value);
}

// Text changes are included, so the view is also told of the changes it reports itself through
// ReportTextChanged. RefreshMemo then usually finds the same text and leaves the cursor alone.
uint32_t TITextView::RefreshingChanges() const {
  return UpdateItemMoreSet({uimFullUpdate, uimContentChanged, uimTextChanged});
}

std::string TITextView::SelectionNoteText(int32_t Count) const {
  return Format(LoadResString(STextGoesToAllSelected), Count);
}

std::string TITextView::DifferingText() const { return LoadResString(STextSelectionDiffers); }

// ---- TIKeywordsView -----------------------------------------------------------------------------

TIKeywordsView::TIKeywordsView(QWidget* Owner) : TMemoPropertyViewBase(Owner) {
  Memo()->setObjectName(QStringLiteral("mem_Keywords"));
  MainPanel()->setFrameStyle(QFrame::NoFrame);
  SetCaption(StaticCaption());
}

// Follows the same rule as the text view: no focus gives false, and a message is built when the
// focused object lacks keywords.
bool TIKeywordsView::NotSupported(std::string& Message) {
  Message.clear();
  Ref<ISlideShowObject> focused = FocusedObject();
  if (!focused || PropertyOf<IKeywords>(focused.get())) return false;
  Message = Format(LoadResString(SKeywordsNotSupported), ObjectClassCaption(focused.get()),
                   GetSupportingClassCaptions(IKeywords::IID, ", ", "\""));
  return true;
}

std::vector<Ref<IInterface>> TIKeywordsView::SelectedWithProperty() {
  std::vector<Ref<IInterface>> result;
  Ref<IItemSelection> selection = ItemSelection();
  if (!selection) return result;
  // Passing nullptr asks for the first selected item; after that each item is handed back to get
  // its successor, until nil ends the walk.
  for (Ref<IInterface> item = selection->GetNextSelected(nullptr); item; item = selection->GetNextSelected(item.get()))
    if (PropertyOf<IKeywords>(item.get())) result.push_back(item);
  return result;
}

bool TIKeywordsView::ReadValue(IInterface* Item, std::string& Value) {
  Ref<IKeywords> keywords = PropertyOf<IKeywords>(Item);
  if (!keywords) return false;
  Value = keywords->GetKeywords();
  return true;
}

void TIKeywordsView::WriteValue(IInterface* Item, const std::string& Value) {
  if (Ref<IKeywords> keywords = PropertyOf<IKeywords>(Item)) keywords->SetKeywords(Value);
}

// Text changes are left out here, though ReportTextChanged sends that kind for keywords as well.
// The view's own typing is therefore shown through the RefreshMemo at the end of MemoChanged.
uint32_t TIKeywordsView::RefreshingChanges() const {
  return UpdateItemMoreSet({uimFullUpdate, uimContentChanged});
}

std::string TIKeywordsView::SelectionNoteText(int32_t Count) const {
  return Format(LoadResString(SKeywordsGoToAllSelected), Count);
}

std::string TIKeywordsView::DifferingText() const { return LoadResString(SKeywordsSelectionDiffers); }

// ---- the metadata tree --------------------------------------------------------------------------

// Level 0: one row per tag list; level 1: the list's visible tags in list order. A child's
// internal id is its list's row + 1; a list's is 0.
class TMetaDataTreeModel : public QAbstractItemModel {
 public:
  // A snapshot of one list, taken when the tree is filled. Tags holds just the visible tags, and
  // its positions are the row numbers of level 1; HasTags also counts hidden ones and decides
  // whether the list can be opened.
  struct TListNode {
    Ref<IMetaDataTagList> List;
    std::vector<Ref<IMetaDataTag>> Tags;  // the visible ones
    bool HasTags = false;                 // visible or not
  };

  // Expanded is the view's own list of open list names, not a copy. data() reads it at each icon
  // request, so it must outlive the model's use.
  TMetaDataTreeModel(const QStringList* Expanded, QObject* Parent) : QAbstractItemModel(Parent), FExpanded(Expanded) {
    FCollapsedIcon = EditorIcon("FOLDER");
    FExpandedIcon = EditorIcon("BOOKOPEN");
  }

  // The reset invalidates the indexes handed out before, and the tree forgets which rows were
  // open. The view therefore calls ApplyExpandedState after filling.
  void SetLists(std::vector<TListNode> Lists) {
    beginResetModel();
    FLists = std::move(Lists);
    endResetModel();
  }
  void Clear() { SetLists({}); }
  const std::vector<TListNode>& Lists() const noexcept { return FLists; }
  // Whether a row is open is the view's state and not the model's, so the model has to be told to
  // announce the new folder icon. FExpandedNodes must be updated before this call, because data()
  // picks the icon from it.
  void ListExpansionChanged(int Row) {
    const QModelIndex i = index(Row, 0);
    emit dataChanged(i, i, {Qt::DecorationRole});
  }

  // The second tag of the third list has row 1 below parent row 2 and gets the id 3. Since 0 marks
  // a list, the id is the row plus one; otherwise the tags of the first list would look like
  // lists. Tags have no children, so a parent with another id than 0 gives an invalid index.
  QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override {
    if (Row < 0 || Column < 0 || Column > 1) return {};
    if (!Parent.isValid()) return Row < static_cast<int>(FLists.size()) ? createIndex(Row, Column, quintptr{0}) : QModelIndex();
    if (Parent.internalId() != 0) return {};
    const TListNode& list = FLists[static_cast<std::size_t>(Parent.row())];
    if (Row >= static_cast<int>(list.Tags.size())) return {};
    return createIndex(Row, Column, static_cast<quintptr>(Parent.row() + 1));
  }
  // Reverses the numbering of index(): id 3 leads back to the list in row 2. The parent is given
  // in column 0, the column for which rowCount reports children.
  QModelIndex parent(const QModelIndex& Child) const override {
    if (!Child.isValid() || Child.internalId() == 0) return {};
    return createIndex(static_cast<int>(Child.internalId() - 1), 0, quintptr{0});
  }
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override {
    if (!Parent.isValid()) return static_cast<int>(FLists.size());
    if (Parent.internalId() != 0 || Parent.column() != 0) return 0;
    return static_cast<int>(FLists[static_cast<std::size_t>(Parent.row())].Tags.size());
  }
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
  // Answers from HasTags and not from rowCount. A list with four hidden tags has no child rows but
  // still returns true here, so it is presented as a list that can be opened.
  bool hasChildren(const QModelIndex& Parent = QModelIndex()) const override {
    if (!Parent.isValid()) return !FLists.empty();
    if (Parent.internalId() != 0 || Parent.column() != 0) return false;
    return FLists[static_cast<std::size_t>(Parent.row())].HasTags;
  }
  // The id selects the level: 0 reads a list by its row, anything else reads list id - 1 and takes
  // the row as the tag's position. Lists fill just the name column. The tooltip repeats the cell's
  // text, so a value cut off by a narrow column can still be read.
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (!Index.isValid()) return {};
    if (Index.internalId() == 0) {
      const TListNode& list = FLists[static_cast<std::size_t>(Index.row())];
      const QString name = QString::fromStdString(list.List->GetName());
      if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole) return Index.column() == 0 ? name : QString();
      if (Role == Qt::DecorationRole && Index.column() == 0)
        return FExpanded->contains(name) ? FExpandedIcon : FCollapsedIcon;
      return {};
    }
    const TListNode& list = FLists[static_cast<std::size_t>(Index.internalId() - 1)];
    const Ref<IMetaDataTag>& tag = list.Tags[static_cast<std::size_t>(Index.row())];
    if (Role == Qt::DisplayRole || Role == Qt::ToolTipRole)
      return QString::fromStdString(Index.column() == 0 ? tag->GetCaption() : tag->GetValue());
    return {};
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
    return QString::fromStdString(LoadResString(Section == 0 ? SMetaDataColumnName : SMetaDataColumnValue));
  }

 private:
  const QStringList* FExpanded;
  std::vector<TListNode> FLists;
  QIcon FCollapsedIcon, FExpandedIcon;
};

// ---- TIMetaDataView -----------------------------------------------------------------------------

TIMetaDataView::TIMetaDataView(QWidget* Owner) : TSlideShowObjectPropertyInterfaceBase(Owner) {
  SetCaption(StaticCaption());
  MainPanel()->setFrameStyle(QFrame::NoFrame);
  FToolBar = new QToolBar(MainPanel());
  FToolBar->setMovable(false);
  FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  MainPanel()->layout()->addWidget(FToolBar);
  FReloadAction = new QAction(EditorIcon("EXCHANGE"), ToQString(LoadResString(SMetaDataReload)), this);
  FReloadAction->setToolTip(FReloadAction->text());
  FToolBar->addAction(FReloadAction);
  connect(FReloadAction, &QAction::triggered, this, [this] { ReloadMetaData(); });

  // The model reads FExpandedNodes by address, so the handlers below change the same list from
  // which it chooses the folder icons.
  FModel = new TMetaDataTreeModel(&FExpandedNodes, this);
  FTree = new QTreeView(MainPanel());
  FTree->setObjectName(QStringLiteral("MetaDataTree"));
  FTree->setModel(FModel);
  FTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FTree->header()->setSectionResizeMode(QHeaderView::Interactive);
  // This has to follow setModel: the header has no sections before that, and resizing one would do
  // nothing.
  FTree->header()->resizeSection(0, 120);
  MainPanel()->layout()->addWidget(FTree);
  connect(FTree, &QTreeView::expanded, this, [this](const QModelIndex& Index) {
    // Expansions made while the tree is being filled are not the user's and must not be recorded.
    // Rows with an id other than 0 are tags, which have no open state.
    if (FFilling || Index.internalId() != 0) return;
    const QString name = QString::fromStdString(FModel->Lists()[static_cast<std::size_t>(Index.row())].List->GetName());
    if (!FExpandedNodes.contains(name)) FExpandedNodes.append(name);
    FModel->ListExpansionChanged(Index.row());
  });
  connect(FTree, &QTreeView::collapsed, this, [this](const QModelIndex& Index) {
    if (FFilling || Index.internalId() != 0) return;
    const QString name = QString::fromStdString(FModel->Lists()[static_cast<std::size_t>(Index.row())].List->GetName());
    // The list may hold a name twice, because LoadFromStream appends names without checking;
    // removing all of them makes sure the row counts as closed.
    FExpandedNodes.removeAll(name);
    FModel->ListExpansionChanged(Index.row());
  });
  FColumnManager = new TVirtualTreeColumnSizeManager(this);
  FColumnManager->SetVirtualTree(FTree);
  ResetColumnSizes();
}

// Tree and model are child objects that the base destructor deletes after this class's members are
// gone. Detaching the column manager and emptying the model first leaves no rows whose icons would
// be looked up in the destroyed FExpandedNodes, and releases the tag lists.
TIMetaDataView::~TIMetaDataView() {
  FColumnManager->SetVirtualTree(nullptr);
  FModel->Clear();
}

QAbstractItemModel* TIMetaDataView::MetaDataModel() const noexcept { return FModel; }

// Sets the default layout: column 1, the values, sizes itself, and the name column is fixed at its
// present header width, which is 120 pixels when called from the constructor. The sizes are read
// from the tree first, so that there are items to adjust.
void TIMetaDataView::ResetColumnSizes() {
  FColumnManager->GetColumnSize();
  for (int32_t i = 0; i < FColumnManager->ColumnSize().Count(); ++i) {
    TColumnSizeItem* item = FColumnManager->ColumnSize().GetItem(i);
    item->SizeMode = i == 1 ? csmAutoSize : csmFixed;
    // A fixed column keeps its width in pixels (the size read is a share of a tree that may not
    // be laid out yet, which left the name column a few pixels wide).
    if (item->SizeMode == csmFixed) item->Size = FTree->header()->sectionSize(static_cast<int>(i));
  }
  FColumnManager->ApplyColumnSize();
}

// Keeps two cases apart: an object that cannot carry metadata at all, and one that could but has
// none. Each gets its own message; without focus there is neither.
bool TIMetaDataView::NotSupported(std::string& Message) {
  Message.clear();
  Ref<ISlideShowObject> focused = FocusedObject();
  if (!focused) return false;
  Ref<IMetaData> meta = Query<IMetaData>(focused);
  if (!meta) {
    Message = LoadResString(SMetaDataNotSupported);
    return true;
  }
  if (!meta->HasMetaData()) {
    Message = LoadResString(SMetaDataEmpty);
    return true;
  }
  return false;
}

// The base decides first whether tree or label shows. The tag lists are then copied into nodes and
// handed to the model in one reset. Without a focused object, or with one lacking IMetaData, the
// model is emptied so that it does not hold on to the previous object's tags.
void TIMetaDataView::UpdateFromFocusedObject() {
  TSlideShowObjectPropertyInterfaceBase::UpdateFromFocusedObject();
  Ref<IMetaData> meta = Query<IMetaData>(FocusedObject());
  if (!meta) {
    FModel->Clear();
    return;
  }
  meta->LoadMetaData(false);
  std::vector<TMetaDataTreeModel::TListNode> lists;
  if (Ref<IInterfaceList<>> tagLists = meta->MetaDataTagLists()) {
    for (int32_t i = 0; i < tagLists->GetCount(); ++i) {
      Ref<IMetaDataTagList> list = Query<IMetaDataTagList>(tagLists->Get(i));
      if (!list) continue;
      TMetaDataTreeModel::TListNode node;
      node.List = list;
      // Tags can be read only from lists of this class. Any other list still gets its row, but
      // without tags and with HasTags false.
      if (auto* tags = dynamic_cast<TMetaDataTagList*>(list.get())) {
        node.HasTags = tags->Count() > 0;
        for (int32_t t = 0; t < tags->Count(); ++t)
          if (Ref<IMetaDataTag> tag = tags->Item(t); tag && tag->GetVisible()) node.Tags.push_back(tag);
      }
      lists.push_back(std::move(node));
    }
  }
  // The flag covers both steps, since ApplyExpandedState makes the tree emit the same signals as a
  // click of the user. The lists must be set first, because the reset closes the rows.
  FFilling = true;
  FModel->SetLists(std::move(lists));
  ApplyExpandedState();
  FFilling = false;
  // The first filling widens a name column too narrow for the names shown ("File information",
  // "Exif - Processed" with their icons), up to half the tree; after that the width the user
  // gives it stands.
  if (!FNameColumnFitted && FModel->rowCount() > 0) {
    // Set at the first filling that has rows; an empty one does not use up the single chance to
    // fit the column.
    FNameColumnFitted = true;
    // QTreeView makes sizeHintForColumn protected, while it is public in QAbstractItemView, hence
    // the cast. The call is virtual and still reaches the tree's version.
    const int names = static_cast<QAbstractItemView*>(FTree)->sizeHintForColumn(0);
    // The limit is half the tree's width but at least 240 pixels. In a tree 300 wide, names
    // needing 180 get 180; in one 600 wide, names needing 350 are held to 300. The column is only
    // ever widened, never narrowed.
    const int need = std::min(names, std::max(FTree->width() / 2, 240));
    if (need > FTree->header()->sectionSize(0)) FTree->header()->resizeSection(0, need);
  }
}

// Open rows are remembered by list name and not by row, so a list opened for one object is open
// again for the next object that has a list of that name. Names the present object lacks stay
// remembered.
void TIMetaDataView::ApplyExpandedState() {
  for (int row = 0; row < FModel->rowCount(); ++row) {
    const QString name = QString::fromStdString(FModel->Lists()[static_cast<std::size_t>(row)].List->GetName());
    FTree->setExpanded(FModel->index(row, 0), FExpandedNodes.contains(name));
  }
}

// Loads with true where the normal filling passes false, then fills the tree again from the
// result. Does nothing when the focused object offers no metadata.
void TIMetaDataView::ReloadMetaData() {
  Ref<IMetaData> meta = Query<IMetaData>(FocusedObject());
  if (!meta) return;
  meta->LoadMetaData(true);
  UpdateFromFocusedObject();
}

// Writes the base's state, then the names of the open lists as one string, then the column sizes
// in a sub-chunk of their own. LoadFromStream reads in the same order, so a change here needs the
// matching change there. Exceptions are logged and become false.
bool TIMetaDataView::SaveToStream(IKVFStream* Stream) {
  try {
    if (!TSlideShowObjectPropertyInterfaceBase::SaveToStream(Stream)) return false;
    Stream->WriteString(FExpandedNodes.join(QStringLiteral("\r\n")).toStdString());
    Stream->BeginSubChunk(0);
    // Takes over the widths the tree has now, so that what the user dragged is saved and not the
    // sizes last applied.
    FColumnManager->UpdateColumnSize();
    if (!FColumnManager->SaveToStream(Stream)) return false;
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TIMetaDataView.SaveToStream: the view's state is not saved");
    return false;
  }
}

bool TIMetaDataView::LoadFromStream(IKVFStream* Stream) {
  try {
    if (!TSlideShowObjectPropertyInterfaceBase::LoadFromStream(Stream)) return false;
    const QString names = QString::fromStdString(Stream->ReadString());
    FExpandedNodes.clear();
    // Names are saved with CR LF between them, but a lone LF or CR separates them as well.
    // Skipping empty parts matters when no list was open: the empty string would otherwise yield
    // one empty name.
    for (const QString& line : names.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts))
      FExpandedNodes.append(line);
    Stream->BeginReadSubChunk();
    const bool loaded = FColumnManager->LoadFromStream(Stream);
    // Leaves the sub-chunk before the result is looked at, so a failed reading of the columns is
    // still followed by the step out of it.
    Stream->SkipSubChunk();
    if (!loaded) return false;
    // Stored sizes fit only a tree with the same number of columns. If the state held three and
    // the model has two, they are discarded for the default layout.
    if (FColumnManager->ColumnSize().Count() != FModel->columnCount())
      ResetColumnSizes();
    else
      FColumnManager->ApplyColumnSize();
    // FFilling is not set here, so the handlers do run. They find FExpandedNodes already in
    // agreement with the rows and merely refresh the icons.
    if (ViewInitialized() || HasDocumentAndController()) ApplyExpandedState();
    return true;
  } catch (...) {
    LogSwallowedException("TIMetaDataView.LoadFromStream: the view's state is not restored");
    return false;
  }
}

// ---- unit ---------------------------------------------------------------------------------------

namespace {

// Registration and removal both walk these two tables, so a new pane needs an entry in each of
// them and no further change in the functions below.
const MetaClass* const kPropertyViewPlugins[] = {&TITextViewPlugin::StaticClass(), &TIKeywordsViewPlugin::StaticClass(),
                                                 &TIMetaDataViewPlugin::StaticClass()};
const MetaClass* const kPropertyViews[] = {&TITextView::StaticClass(), &TIKeywordsView::StaticClass(),
                                           &TIMetaDataView::StaticClass()};

// Without a plugin manager the plugin classes are skipped, but the view classes are registered all
// the same.
void InitPropertyViews() {
  if (TPlugins* p = Plugins())
    for (const MetaClass* c : kPropertyViewPlugins) p->RegisterPluginAndClass(*c);
  for (const MetaClass* c : kPropertyViews) RegisterViewClass(*c);
}

// Undoes the registration in the opposite order of the groups: view classes first, then their
// plugins. The plugin manager is asked for again, since it may be missing by then.
void FinalPropertyViews() {
  for (const MetaClass* c : kPropertyViews) UnregisterViewClass(*c);
  if (TPlugins* p = Plugins())
    for (const MetaClass* c : kPropertyViewPlugins) p->UnregisterPlugin(*c);
}

}  // namespace

// Carries the two functions above, which nothing else here calls.
Unit SlideShowObjectPropertyViewsUnit{"SlideShowObjectPropertyViews", &InitPropertyViews, &FinalPropertyViews};

}  // namespace qb
