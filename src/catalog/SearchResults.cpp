/*
 * Shows the finds of a search as a tree, with document rows and the finds below them, and lets the
 * user jump to, open or select the found objects. TSearchResultsView passes the result tree to
 * TSearchResultTreeView, which fetches cell texts and images from each row's result interface. A
 * selection change first refreshes the enabled state of the actions and then, if allowed, has the
 * controller go to the object. The column layout is kept as bytes in a shared properties object
 * behind a mutex; the view rewrites them when a column is resized and reads them in Init.
 */
#include "catalog/SearchResults.h"

#include <QAction>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include <mutex>

#include "catalog/ObjectIcons.h"
#include "catalog/SimpleSearch.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/TextHelpers.h"
#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIntf.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/ui/QtStrings.h"
#include "streams/chunked/Streams.h"
#include "streams/files/Filenames.h"
#include "streams/pictures/ImageList.h"

namespace qb {

namespace {

// Climbs from the row to the list that owns it and on to that list's owner. The result is null
// when that owner is not itself a tree item.
Ref<ITreeItem> ParentRow(ITreeItem* Item) {
  if (!Item) return nullptr;
  Ref<ITreeItemList> list = Query<ITreeItemList>(Item->GetOwner().get());
  return list ? Query<ITreeItem>(list->GetOwner().get()) : nullptr;
}

// Draws the found object's feature icons after the cell of the features column.
class TFeatureColumnDelegate : public QStyledItemDelegate {
 public:
  TFeatureColumnDelegate(TSearchResultTreeView* View) : QStyledItemDelegate(View), FView(View) {}
  // The base class paints first, so the icons land on top of the cell's background and selection.
  // Rows that are not finds keep the plain cell.
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QStyledItemDelegate::paint(Painter, Option, Index);
    Ref<ISearchResultSlideShowObject> r = Query<ISearchResultSlideShowObject>(FView->GetTreeItem(Index).get());
    if (!r) return;
    Ref<ISlideShowObject> obj = r->GetSlideShowObject();
    // Centres a strip of 16 pixel icons: a cell 20 pixels high gives a top offset of (20 - 16) / 2
    // = 2. Two pixels stay free on the left and on the right.
    const QRect content = Option.rect.adjusted(2, (Option.rect.height() - 16) / 2, -2, 0);
    // Save and restore keep painter changes made while drawing the icons from leaking into the
    // cells painted next.
    Painter->save();
    DrawObjectFeatureIcons(obj.get(), content, *Painter);
    Painter->restore();
  }

 private:
  TSearchResultTreeView* FView;
};

}  // namespace

// ---- TSearchResultTreeView

// The results list's column titles and its toolbar.
QB_RESOURCESTRING(SSearchResultsColumnObject, "Objekt")
QB_RESOURCESTRING(SSearchResultsColumnStart, "Startzeit")
QB_RESOURCESTRING(SSearchResultsColumnDuration, "Dauer")
QB_RESOURCESTRING(SSearchResultsColumnSize, "Dateigröße")
QB_RESOURCESTRING(SSearchResultsColumnDate, "Dateidatum")
QB_RESOURCESTRING(SSearchResultsColumnSettings, "Einstellungen")
QB_RESOURCESTRING(SSearchResultsColumnTrack, "Spur")
QB_RESOURCESTRING(SSearchResultsColumnKeywords, "Stichworte")
QB_RESOURCESTRING(SSearchResultsColumnExif, "EXIF")
QB_RESOURCESTRING(SSearchResultsColumnFileName, "Dateiname")
QB_RESOURCESTRING(SSearchResultsColumnSlideShow, "Fennick")
QB_RESOURCESTRING(SSearchResultsOpen, "Objekt in Fennick öffnen")
QB_RESOURCESTRING(SSearchResultsOpenHint, "Öffnet die zu diesem Objekt gehörende Fennick")
QB_RESOURCESTRING(SSearchResultsOpenNew, "Objekt in neuem Fennick-Fenster öffnen")
QB_RESOURCESTRING(SSearchResultsOpenNewHint, "Öffnet die zu dem Objekt gehörende Fennick in einer neuen Anwendung")
QB_RESOURCESTRING(SSearchResultsGoTo, "Gehe zu")
QB_RESOURCESTRING(SSearchResultsSelectAll, "Alle Suchergebnisse auswählen")

TSearchResultTreeView::TSearchResultTreeView(QWidget* Parent) : TITreeView(Parent) {
  // Titles are matched to columns by position, so their order has to follow the column constants
  // that GetItemText and GetItemImageIndex switch on.
  QStringList columns;
  for (const ResourceString* c :
       {&SSearchResultsColumnObject, &SSearchResultsColumnStart, &SSearchResultsColumnDuration, &SSearchResultsColumnSize,
        &SSearchResultsColumnDate, &SSearchResultsColumnSettings, &SSearchResultsColumnTrack,
        &SSearchResultsColumnKeywords, &SSearchResultsColumnExif, &SSearchResultsColumnFileName,
        &SSearchResultsColumnSlideShow})
    columns << ResQString(*c);
  SetHeaderColumns(columns);
  header()->setSectionsMovable(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  // The other columns start narrow: their widths become fractions of the tree's width, and
  // the object column takes what they leave.
  for (int c = colStartTime; c < ColumnCount; ++c) setColumnWidth(c, 70);
  setColumnWidth(colObject, 150);
  SetAllowDeleteKey(false);
  SetAllowChildren(false);
  setDragEnabled(false);
  setAcceptDrops(false);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  FImages = new controls::TSubImageList(this);
  RegisterCheckImage();
  // The check image is added up front because GetItemImageIndex only looks it up for the keyword
  // and EXIF columns; unlike the object glyphs it is not added on demand there.
  FImages->AddImage(QString::fromLatin1(CheckImageName));
  SetImages(FImages);
  setItemDelegateForColumn(colFeatures, new TFeatureColumnDelegate(this));
}

TSearchResultTreeView::~TSearchResultTreeView() = default;

// Rows that are not finds, such as the document rows, have text in the object column only, and it
// comes from the base class. For a find, a column without a case of its own is left blank, since
// Text is cleared first.
void TSearchResultTreeView::GetItemText(ITreeItem* Item, int Column, std::string& Text) {
  Ref<ISearchResultSlideShowObject> r = Query<ISearchResultSlideShowObject>(Item);
  if (!r) {
    Text.clear();
    if (Column == colObject) TITreeView::GetItemText(Item, Column, Text);
    return;
  }
  Text.clear();
  switch (Column) {
    case colObject: {
      Ref<ISlideShowObject> obj = r->GetSlideShowObject();
      // Brings a caption of several lines onto one: a carriage return becomes a space and a line
      // feed is dropped, so "A\r\nB" is shown as "A B" with a single space.
      for (char c : obj ? obj->ObjectCaption() : std::string()) {
        if (c == '\r')
          Text += ' ';
        else if (c != '\n')
          Text += c;
      }
      break;
    }
    case colStartTime:
      Text = FormatDuration(r->GetStartTime(), 1);
      break;
    case colDuration:
      Text = FormatDuration(r->GetDuration(), 1);
      break;
    case colFileSize:
      // A negative size leaves the cell blank, while an empty file is still shown with its size of
      // 0.
      if (r->GetFileSize() >= 0) Text = Format("%.0n", static_cast<double>(r->GetFileSize()));
      break;
    case colFileDate:
      Text = r->GetFileDate();
      break;
    case colTrack:
      // Tracks count from 0 but are shown from 1: track 2 appears as "3". A negative track leaves
      // the cell blank.
      if (r->GetTrack() >= 0) Text = std::to_string(r->GetTrack() + 1);
      break;
    case colFileName: {
      const std::string raw = r->GetRawFileName();
      if (raw.empty()) break;
      // The raw name is the one the object refers to, the other the file found for it. A raw name
      // without a found file is shown inside the "not found" text, so the user still sees which
      // file is meant.
      Text = r->GetFileName().empty() ? Format(LoadResString(SSearchFileNotFound), raw)
                                      : ShownMediaFilename(raw, r->GetFileName());
      break;
    }
    case colDocument: {
      // A find does not carry its document's name; the name is taken from the separator row above
      // it.
      Ref<ISearchResultSeparator> sep = Query<ISearchResultSeparator>(ParentRow(Item).get());
      Text = SearchResultDocumentName(sep ? sep->GetSlideShowFileName() : std::string());
      break;
    }
    default:
      break;
  }
}

void TSearchResultTreeView::GetItemImageIndex(ITreeItem* Item, int Column, int& Index) {
  // -1 stands for no image. It stays for document rows, for finds without a slide show object and
  // for columns that show no image.
  Index = -1;
  Ref<ISearchResultSlideShowObject> r = Query<ISearchResultSlideShowObject>(Item);
  if (!r) return;
  switch (Column) {
    case colObject: {
      TSlideShowObject* obj = SlideShowObjectOf(r->GetSlideShowObject().get());
      if (!obj) return;
      const QString name = QString::fromStdString(obj->ObjectGlyphNameInImageList());
      Index = FImages->IndexOf(name);
      // Glyphs join the image list when a row first needs them. Looking the name up before adding
      // it keeps one entry for each name, however often the rows are repainted.
      if (Index < 0) Index = FImages->AddImage(name);
      break;
    }
    case colKeywords:
      if (r->GetHasKeywords()) Index = FImages->IndexOf(QString::fromLatin1(CheckImageName));
      break;
    case colEXIF:
      if (r->GetHasEXIF()) Index = FImages->IndexOf(QString::fromLatin1(CheckImageName));
      break;
    default:
      break;
  }
}

// ---- TSearchResultsViewProperties

namespace {
// Guards the two globals below, which refer to the same object and are set and cleared together:
// gViewPropertiesRef holds the counted reference that keeps it alive, gViewProperties gives access
// to it as its own class.
std::mutex gViewPropertiesLock;
TSearchResultsViewProperties* gViewProperties = nullptr;
Ref<IProperty> gViewPropertiesRef;
}  // namespace

// After the base class's part comes one sub-chunk: the size as a 64-bit integer, then that many
// bytes. LoadFromStream reads in the same order, so the two have to change together.
bool TSearchResultsViewProperties::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TProperty::SaveToStream(Stream, Header)) return false;
  try {
    Stream->BeginSubChunk(0);
    const int64_t size = FData.GetSize();
    Stream->WriteInt64(size);
    if (size > 0) Stream->WriteData(FData.Memory(), static_cast<int32_t>(size));
    Stream->EndSubChunk();
    return true;
  } catch (...) {
    LogSwallowedException("TSearchResultsViewProperties.SaveToStream: the search results are not saved");
    return false;
  }
}

bool TSearchResultsViewProperties::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TProperty::LoadFromStream(Stream, Header)) return false;
  try {
    const int32_t length = Stream->BeginReadSubChunk();
    const int64_t size = Stream->ReadInt64();
    // The size field itself takes 8 bytes of the sub-chunk. With a length of 108, a size of up to
    // 100 is accepted; 101 is refused before any memory is reserved for it, and FData stays as it
    // was.
    if (size < 0 || size > length - 8) {
      Stream->SkipSubChunk();
      return false;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0) Stream->ReadData(bytes.data(), static_cast<int32_t>(size));
    Stream->SkipSubChunk();
    // FData is touched only after all bytes have been read into the buffer, so a read that throws
    // leaves the former data in place. Emptying it first keeps no tail of longer old data behind
    // shorter new data.
    FData.SetSize(0);
    if (size > 0) FData.WriteBuffer(bytes.data(), static_cast<int32_t>(size));
    FData.SetPosition(0);
    return true;
  } catch (...) {
    LogSwallowedException("TSearchResultsViewProperties.LoadFromStream: the search results are not restored");
    return false;
  }
}

// The stream works on FData itself, not on a copy: what the column manager writes to it is what
// LoadColumnSizes and SaveToStream find later. It must therefore not be used after this object has
// gone. Seek(0) makes each new stream start at the beginning.
Ref<IKVFStream> TSearchResultsViewProperties::GetStream() {
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  Ref<IStream> wrapper(New<TTStreamWrapper>(&FData, false));
  kvf->SetBaseStream(wrapper.get(), ssSimpleStream);
  kvf->Seek(0);
  return kvf;
}

// Hands out a plain pointer without a reference of its own; it is null before creation and after
// release. The lock covers only the reading of the pointer, not the use of the object.
TSearchResultsViewProperties* GetSearchResultsViewProperties() {
  std::lock_guard<std::mutex> lock(gViewPropertiesLock);
  return gViewProperties;
}

// Made by the start-up; the program-wide property list holds it.
void CreateSearchResultsViewProperties() {
  std::lock_guard<std::mutex> lock(gViewPropertiesLock);
  if (gViewProperties) return;
  gViewProperties = New<TSearchResultsViewProperties>();
  gViewPropertiesRef = Ref<IProperty>(static_cast<IProperty*>(gViewProperties));
}

void ReleaseSearchResultsViewProperties() {
  // Declared outside the locked block, so if this was the last reference the object is destroyed
  // with the mutex free again. Both globals are cleared in one step, so no caller can get the
  // pointer once its reference has been taken away.
  Ref<IProperty> old;
  {
    std::lock_guard<std::mutex> lock(gViewPropertiesLock);
    old = std::move(gViewPropertiesRef);
    gViewProperties = nullptr;
  }
}

Ref<IProperty> SearchResultsViewPropertiesRef() {
  std::lock_guard<std::mutex> lock(gViewPropertiesLock);
  return gViewPropertiesRef;
}

// ---- TSearchResultsView

TSearchResultsView::TSearchResultsView(QWidget* Owner) : TfraView(Owner) {
  SetCaption(StaticCaption());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  img_Toolbar = new controls::TSubImageList(this);
  img_Toolbar->AddImage(QStringLiteral("PAGE"));
  img_Toolbar->AddImage(QStringLiteral("PAGESTWO"));
  img_Toolbar->AddImage(QStringLiteral("CHECKGREEN"));
  FToolBar = new QToolBar(this);
  FToolBar->setMovable(false);
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  layout->addWidget(FToolBar);

  FOpenInSlideShowAction = new QAction(img_Toolbar->Icon(0), ResQString(SSearchResultsOpen), this);
  FOpenInSlideShowAction->setToolTip(ResQString(SSearchResultsOpenHint));
  FOpenNewSlideShowInstanceAction =
      new QAction(img_Toolbar->Icon(1), ResQString(SSearchResultsOpenNew), this);
  FOpenNewSlideShowInstanceAction->setToolTip(
      ResQString(SSearchResultsOpenNewHint));
  FGoToAction = new QAction(ResQString(SSearchResultsGoTo), this);
  FSelectResultsAction = new QAction(img_Toolbar->Icon(2), ResQString(SSearchResultsSelectAll), this);
  FToolBar->addAction(FOpenInSlideShowAction);
  FToolBar->addAction(FOpenNewSlideShowInstanceAction);
  FToolBar->addSeparator();
  FToolBar->addAction(FSelectResultsAction);
  connect(FOpenInSlideShowAction, &QAction::triggered, this, [this] { OpenInSlideShow(); });
  connect(FOpenNewSlideShowInstanceAction, &QAction::triggered, this, [this] { OpenNewSlideShowInstance(); });
  connect(FGoToAction, &QAction::triggered, this, [this] { GoTo(); });
  connect(FSelectResultsAction, &QAction::triggered, this, [this] { SelectResults(); });

  tv_Results = new TSearchResultTreeView(this);
  layout->addWidget(tv_Results, 1);
  // The order matters: GoTo depends on the enabled state of its action, which UpdateActions has to
  // bring up to date for the newly focused row first.
  tv_Results->OnSelectionChanged = [this](controls::TITreeView*) {
    UpdateActions();
    if (FGoToAction->isEnabled()) GoTo();
  };
  FColumnManager = new TVirtualTreeColumnSizeManager(this);
  FColumnManager->SetVirtualTree(tv_Results);
  // Saves the whole column layout at each resize. The old bytes are dropped first, because the new
  // layout is written from the start and may be shorter.
  FColumnManager->OnColumnResize = [this](QHeaderView*, int) {
    if (TSearchResultsViewProperties* p = GetSearchResultsViewProperties()) {
      p->Data().SetSize(0);
      Ref<IKVFStream> stream = p->GetStream();
      FColumnManager->SaveToStream(stream.get());
    }
  };
  // The default way to open a file asks the document given to Init. The result is tested for the
  // sslrOk bit, so other bits may be set beside it. Without a slide show document it reports
  // failure, and OpenInSlideShow stops there.
  OnOpenDocument = [this](const std::string& FileName) {
    Ref<ISlideShowDocument> doc = Query<ISlideShowDocument>(FDocument.get());
    if (!doc) return false;
    Ref<IInterface> loaded;
    return (doc->DocumentOpen(FileName, loaded) & LoadResult(sslrOk)) != 0;
  };
  UpdateActions();
}

TSearchResultsView::~TSearchResultsView() {
  // Detaches the column manager while the tree still exists. The child widgets are deleted only by
  // the base class, after this body and after the view's own members have gone.
  FColumnManager->SetVirtualTree(nullptr);
  // The nodes go before the results they refer to.
  tv_Results->SetTreeData(nullptr);
}

void TSearchResultsView::LoadColumnSizes() {
  bool loaded = false;
  // A stored layout counts only if it loads and has exactly as many columns as the tree has now;
  // one saved with a different set of columns gives way to the defaults below.
  if (TSearchResultsViewProperties* p = GetSearchResultsViewProperties(); p && p->Data().GetSize() > 0) {
    Ref<IKVFStream> stream = p->GetStream();
    loaded = FColumnManager->LoadFromStream(stream.get()) &&
             FColumnManager->ColumnSize().Count() == TSearchResultTreeView::ColumnCount;
  }
  if (!loaded) {
    // The default layout: the first column, the object, sizes itself, and the others share the
    // width in proportion. The modes are set on the entries as GetColumnSize leaves them, so that
    // call comes first.
    FColumnManager->GetColumnSize();
    for (int32_t i = 0; i < FColumnManager->ColumnSize().Count(); ++i)
      FColumnManager->ColumnSize().GetItem(i)->SizeMode = i == 0 ? csmAutoSize : csmProportional;
  }
  FColumnManager->ApplyColumnSize();
}

// The enabled states depend on the document, so UpdateActions, already run by the constructor, has
// to run again once FDocument is set.
void TSearchResultsView::Init(IInterface* Document, IInterface* Controller) {
  FDocument = Ref<IInterface>(Document);
  FController = Ref<IInterface>(Controller);
  LoadColumnSizes();
  UpdateActions();
}

// Null clears the list, and clearing an empty list does nothing. Setting the same tree again is
// not skipped, so a caller can use it to show changed results. The rows are brought up to date
// before expandAll, which can open only rows that exist.
void TSearchResultsView::SetSearchResults(const Ref<ITree>& Results) {
  if (!Results && !FResults) return;
  FResults = Results;
  tv_Results->SetTreeData(FResults);
  tv_Results->ApplyUpdates();
  tv_Results->expandAll();
  UpdateActions();
}

std::string TSearchResultsView::OpenDocumentFileName() {
  if (Ref<IFilename> f = Query<IFilename>(FDocument.get())) return f->GetFilename();
  return {};
}

TSlideShow* TSearchResultsView::OpenSlideShow() { return SlideShowOfDocument(FDocument.get()); }

Ref<ITreeItem> TSearchResultsView::FocusedItem() { return tv_Results->GetFocusedItem(); }

// Gives the row itself if it is a document row, otherwise the row directly above if that is one.
// It looks no further up, so a deeper item has no document row.
Ref<ITreeItem> TSearchResultsView::DocumentRowOf(ITreeItem* Item) {
  if (!Item) return nullptr;
  if (Query<ISearchResultSeparator>(Item)) return Ref<ITreeItem>(Item);
  Ref<ITreeItem> parent = ParentRow(Item);
  return Query<ISearchResultSeparator>(parent.get()) ? parent : nullptr;
}

// An empty name marks the results of a document that has not been saved, which is taken to be the
// open one. Without a document no row matches.
bool TSearchResultsView::IsOpenDocumentRow(ITreeItem* Row) {
  Ref<ISearchResultSeparator> sep = Query<ISearchResultSeparator>(Row);
  if (!sep || !FDocument) return false;
  const std::string name = sep->GetSlideShowFileName();
  return name.empty() || SameText(name, OpenDocumentFileName());
}

void TSearchResultsView::UpdateActions() {
  Ref<ITreeItem> focused = FocusedItem();
  Ref<ISearchResultSlideShowObject> find = Query<ISearchResultSlideShowObject>(focused.get());
  bool inOpenShow = false;
  if (find) {
    TSlideShowObject* obj = SlideShowObjectOf(find->GetSlideShowObject().get());
    TSlideShow* open = OpenSlideShow();
    // Belonging is decided by the object's owner, not by file name: a find whose file is open but
    // whose object sits in another slide show instance does not count as being in the open show.
    inOpenShow = obj && open && obj->FindOwnerSlideShow() == open;
  }
  FOpenInSlideShowAction->setEnabled(!inOpenShow);
  FOpenNewSlideShowInstanceAction->setEnabled(static_cast<bool>(find));
  // Going to a find needs its document row to match the open document by name, a different test
  // from the owner test above.
  FGoToAction->setEnabled(find && IsOpenDocumentRow(DocumentRowOf(focused.get()).get()));
  bool openRows = false;
  // One matching document row is enough for selecting the results, so the search ends at the
  // first.
  if (FResults)
    if (Ref<ITreeItemList> top = FResults->GetItems())
      for (int32_t i = 0; i < top->Count() && !openRows; ++i) openRows = IsOpenDocumentRow(top->GetItem(i).get());
  FSelectResultsAction->setEnabled(openRows);
}

// Runs from the action and from each selection change that leaves the action enabled. It gives up
// quietly if the find has no path or if its object no longer belongs to a slide show, as after a
// deletion.
void TSearchResultsView::GoTo() {
  if (!FGoToAction->isEnabled()) return;
  Ref<ISearchResultSlideShowObject> find = Query<ISearchResultSlideShowObject>(FocusedItem().get());
  if (!find || !find->GetPath()) return;
  TSlideShowObject* obj = SlideShowObjectOf(find->GetSlideShowObject().get());
  if (!obj || !obj->FindOwnerSlideShow()) return;
  // The controller is led to the place first, and the object is then focused and selected there.
  // Both interfaces are optional: a controller that offers only one of them does only that part.
  if (Ref<IGotoPath> go = Query<IGotoPath>(FController.get())) go->GotoPath(find->GetPath().get());
  if (Ref<ISlideShowObjectSelection> sel = Query<ISlideShowObjectSelection>(FController.get())) {
    sel->SetFocused(obj->AsIInterface());
    Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
    items->Add(Ref<IInterface>(obj->AsIInterface()));
    sel->SetSelectedItems(items.get(), 0);
  }
}

void TSearchResultsView::OpenInSlideShow() {
  // The counted references are taken before the document is opened, so the find and its path stay
  // valid even if opening replaces the results shown.
  Ref<ITreeItem> focused = FocusedItem();
  Ref<ISearchResultSlideShowObject> find = Query<ISearchResultSlideShowObject>(focused.get());
  Ref<ISearchResultSeparator> sep = Query<ISearchResultSeparator>(DocumentRowOf(focused.get()).get());
  if (!find || !sep || !OnOpenDocument) return;
  if (!OnOpenDocument(sep->GetSlideShowFileName())) return;
  // Only the path is followed here, not the object as in GoTo: the find's object need not be part
  // of the slide show just opened.
  if (Ref<IPath> path = find->GetPath())
    if (Ref<IGotoPath> go = Query<IGotoPath>(FController.get())) go->GotoPath(path.get());
}

void TSearchResultsView::OpenNewSlideShowInstance() {
  Ref<ISearchResultSeparator> sep = Query<ISearchResultSeparator>(DocumentRowOf(FocusedItem().get()).get());
  if (!sep) return;
  const std::string name = sep->GetSlideShowFileName();
  // An unsaved document has no file: the new instance starts empty (an empty argument would be
  // taken for a file name).
  std::vector<std::string> arguments;
  if (!name.empty()) arguments.push_back(name);
  platform::StartProgram(platform::ProgramFileName(), arguments);
}

// Selects the finds of the first document row that matches the open document and leaves any later
// match alone. Rows of other documents are passed over, as their objects are not in the open show.
void TSearchResultsView::SelectResults() {
  if (!FResults) return;
  Ref<ITreeItemList> top = FResults->GetItems();
  for (int32_t i = 0; top && i < top->Count(); ++i) {
    Ref<ITreeItem> row = top->GetItem(i);
    if (!IsOpenDocumentRow(row.get())) continue;
    // Collects the objects of the finds directly below the row, skipping finds whose object is not
    // available. The list is handed over as one selection even if it is empty.
    Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
    if (Ref<ITreeItemList> finds = row->GetItems())
      for (int32_t k = 0; k < finds->Count(); ++k)
        if (Ref<ISearchResultSlideShowObject> r = Query<ISearchResultSlideShowObject>(finds->GetItem(k).get()))
          if (TSlideShowObject* obj = SlideShowObjectOf(r->GetSlideShowObject().get()))
            items->Add(Ref<IInterface>(obj->AsIInterface()));
    if (Ref<ISlideShowObjectSelection> sel = Query<ISlideShowObjectSelection>(FController.get()))
      sel->SetSelectedItems(items.get(), 0);
    return;
  }
}

}  // namespace qb
