/*
 * Shows the files of a tree in a window as a page of picture, sound and movie frames laid out in a
 * grid, with paging and zooming. The page remembers the first and last tree items it shows; the
 * next page is walked forward from the last one, the previous page backward from the first.
 * Building a page only makes and places the frames, and a timer then loads them cell by cell. The
 * tree and the starting item must be set before the first page is built, which the window does
 * half a second after it is shown. Grid size and window placement are saved on closing.
 */
#include "catalog/FilePreviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>

#include "catalog/MoviePlayer.h"
#include "catalog/SoundPlayerFrame.h"
#include "controls/FormPlacement.h"
#include "controls/PromptService.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/TextHelpers.h"
#include "document/SlideShow.h"
#include "media/formats/FileFilters.h"
#include "platform/FilePaths.h"
#include "platform/Registry.h"
#include "streams/files/Filenames.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

// ---- zoom steps and the grid

const std::array<double, 30>& PreviewZoomSteps() {
  // Built once, on the first call. The loop gives 15 fractions from 1/16 up to 1/2 and the list
  // adds 15 more, exactly filling the 30 places; a change of either list must change the array
  // size too. The order must stay ascending, because both step functions take the first match they
  // meet.
  static const std::array<double, 30> steps = [] {
    std::array<double, 30> s{};
    int i = 0;
    for (int d = 16; d >= 2; --d) s[i++] = 1.0 / d;
    for (double v : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 14.0, 15.0, 16.0}) s[i++] = v;
    return s;
  }();
  return steps;
}

namespace {
// Zooms compared with a little tolerance: a fit zoom of exactly 1/3 is that step.
constexpr double ZoomEpsilon = 1e-9;
}  // namespace

// The smallest step above the zoom: 0.3 gives 1/3, and 1/3 gives 1/2 since the tolerance keeps a
// step from being found as its own successor. A zoom of 16 or more stays as it is.
double PreviewZoomIn(double Zoom) {
  if (Zoom >= 16) return Zoom;
  for (double s : PreviewZoomSteps())
    if (s > Zoom + ZoomEpsilon) return s;
  return Zoom;
}

// The mirror of zooming in, searching from the largest step down: 0.3 gives 1/4, and a zoom of 20
// comes back to 16. At 1/16 or below nothing changes.
double PreviewZoomOut(double Zoom) {
  if (Zoom <= 1.0 / 16) return Zoom;
  const auto& steps = PreviewZoomSteps();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it)
    if (*it < Zoom - ZoomEpsilon) return *it;
  return Zoom;
}

// Cells are numbered row by row, with 10 pixels around and between them. Both counts must be above
// zero, as they are divisors.
QRect PreviewCellRect(int Index, int RowCount, int ColCount, int Width, int Height) {
  const int col = Index % ColCount, row = Index / ColCount;
  const int cellW = (Width - ColCount * 10 - 10) / ColCount;
  const int cellH = (Height - RowCount * 10 - 10) / RowCount;
  const int left = col * (cellW + 10) + 10, top = row * (cellH + 10) + 10;
  // The last column and row take the pixels the integer division dropped. With a width of 735 and
  // 2 columns a cell is 352 wide; column 1 starts at 372 and gets 353, so the right margin stays
  // 10.
  const int w = col == ColCount - 1 ? Width - left - 10 : cellW;
  const int h = row == RowCount - 1 ? Height - top - 10 : cellH;
  // An area smaller than its margins would give negative sizes; they become 0.
  return QRect(left, top, std::max(w, 0), std::max(h, 0));
}

// ---- sound and movie frames

TSoundPreviewFrame::TSoundPreviewFrame(QWidget* Owner) : TBaseFilePreviewFrame(Owner) {
  auto* panel = new QFrame(this);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setAutoFillBackground(true);
  panel->setBackgroundRole(QPalette::Base);
  auto* inner = new QVBoxLayout(panel);
  auto* image = new QLabel(QString::fromUtf8("♫"), panel);
  QFont f = image->font();
  f.setPointSize(f.pointSize() * 3);
  image->setFont(f);
  image->setAlignment(Qt::AlignCenter);
  inner->addWidget(image, 1);
  lbl_Position = new QLabel(QStringLiteral("0:00"), panel);
  lbl_Position->setAlignment(Qt::AlignCenter);
  inner->addWidget(lbl_Position);
  FPlaySoundFrame = new TPlaySoundFrame(panel);
  inner->addWidget(FPlaySoundFrame);
  // The cast relies on the base frame having a QVBoxLayout. Its first entry makes way for the
  // panel; deleting a layout item does not delete a widget it stood for.
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  delete layout->takeAt(0);
  layout->insertWidget(0, panel, 1);
  FPlaySoundFrame->OnPlayPositionChanged = [this](QObject*, int32_t Position) { PlayPositionChanged(Position); };
}

// The total is added only when the player reports a length of 0 or more; a negative one leaves the
// position alone on the label.
void TSoundPreviewFrame::PlayPositionChanged(int32_t Position) {
  std::string text = FormatMinutesSeconds(Position);
  const int32_t length = FPlaySoundFrame->SoundDuration();
  if (length >= 0) text += " / " + FormatMinutesSeconds(length);
  lbl_Position->setText(QString::fromStdString(text));
}

void TSoundPreviewFrame::LoadPreview(TImageOrientation Orientation) {
  TBaseFilePreviewFrame::LoadPreview(Orientation);
  FPlaySoundFrame->SetFilename(FFilename);
  // A frame loaded again would otherwise show the old position until the player reports a new one.
  lbl_Position->setText(QStringLiteral("0:00"));
}

void TSoundPreviewFrame::AfterFrameAdded() {
  TBaseFilePreviewFrame::AfterFrameAdded();
  FPlaySoundFrame->AfterFrameAdded();
}

TMoviePreviewFrame::TMoviePreviewFrame(QWidget* Owner) : TBaseFilePreviewFrame(Owner) {
  FActiveMovie = new TMoviePlayer(this);
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  // As in the sound frame, only the layout entry is removed here, and the player takes its place
  // at index 0 with all the stretch.
  delete layout->takeAt(0);
  layout->insertWidget(0, FActiveMovie, 1);
}

// The clip closes at once (its decoder thread is joined; it posts nothing that would have to run
// first). Pending events are not processed here: the page deletes its frames in a loop that an
// event (a key paging on) must not re-enter.
TMoviePreviewFrame::~TMoviePreviewFrame() { FActiveMovie->Close(); }

void TMoviePreviewFrame::LoadPreview(TImageOrientation Orientation) {
  TBaseFilePreviewFrame::LoadPreview(Orientation);
  // A clip still open from an earlier load is closed before the file name changes. Auto start is
  // set before opening.
  FActiveMovie->Close();
  FActiveMovie->SetFileName(FFilename);
  FActiveMovie->SetAutoStart(true);
  FActiveMovie->Open();
}

// ---- TMultiFilePreviewFrame

TMultiFilePreviewFrame::TMultiFilePreviewFrame(QWidget* Owner) : QFrame(Owner) {
  FTimer = new QTimer(this);
  // The timer repeats, and each tick loads one frame at most, so the event loop can paint and take
  // input between two loads.
  FTimer->setInterval(1);
  connect(FTimer, &QTimer::timeout, this, [this] { LoadNextFrame(); });
}

// Deletes the frames while the page is still whole, instead of leaving them to the base class as
// child widgets.
TMultiFilePreviewFrame::~TMultiFilePreviewFrame() { ClearFrames(); }

// The extension is compared in upper case without its dot, so "clip.mpg" is looked up as MPG. The
// listed extensions are videos whatever the general classification says; the others follow that
// classification.
TPreviewFileKind TMultiFilePreviewFrame::GetFileKind(const std::string& Filename) {
  std::string ext = platform::UpperCaseAscii(platform::ExtractFileExt(Filename));
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (const char* video : {"MPG", "MPEG", "AVI", "ASF", "WMV", "MOV"})
    if (ext == video) return pfkVideo;
  switch (ClassifyMediaExtension(ext)) {
    case fftPicture:
      return pfkPicture;
    case fftSound:
      return pfkSound;
    case fftVideo:
      return pfkVideo;
    default:
      return pfkOther;
  }
}

// Decides which files make a further page worth offering: pictures and sounds.
bool TMultiFilePreviewFrame::IsPageableFile(const std::string& Filename) {
  if (Filename.empty()) return false;
  const TFileFormatType t = GetMediaTypeOfFile(Filename);
  return t == fftPicture || t == fftSound;
}

// Returns null for an item without a file name or of a kind that has no frame; BuildPage then
// moves on without using up a cell. The frame is not loaded here.
TBaseFilePreviewFrame* TMultiFilePreviewFrame::MakeFrame(ITreeItem* Item) {
  const std::string file = GetItemFilename(Item);
  if (file.empty()) return nullptr;
  TBaseFilePreviewFrame* frame = nullptr;
  switch (GetFileKind(file)) {
    case pfkPicture:
      if (!FSparePictureFrames.empty()) {
        // A picture frame of the previous page starts afresh: making and laying out 25 new
        // frames (each with its paint buffer) would hold the main thread up far longer.
        TPicturePreviewFrame* reused = FSparePictureFrames.back();
        // Taken from the back: BuildPage filled the list in reverse, so this is the earliest
        // picture frame of the old page.
        FSparePictureFrames.pop_back();
        reused->Restart(GetItemRotation(Item));
        return reused;
      }
      frame = new TPicturePreviewFrame(this, GetItemRotation(Item));
      break;
    case pfkSound:
      frame = new TSoundPreviewFrame(this);
      break;
    case pfkVideo:
      frame = new TMoviePreviewFrame(this);
      break;
    default:
      return nullptr;
  }
  // Events of one frame are passed on as events of the whole page. The page's handler is looked up
  // at the time of the event, so it may be set or replaced after the frame was made. Reused frames
  // returned above and do not come through here.
  frame->OnNeedZoomIn = [this](TBaseFilePreviewFrame*) {
    if (OnNeedZoomIn) OnNeedZoomIn(this);
  };
  frame->OnNeedZoomOut = [this](TBaseFilePreviewFrame*) {
    if (OnNeedZoomOut) OnNeedZoomOut(this);
  };
  frame->OnNeedZoomNormal = [this](TBaseFilePreviewFrame*) {
    if (OnNeedZoomNormal) OnNeedZoomNormal(this);
  };
  frame->OnZoomChanged = [this](TBaseFilePreviewFrame*) {
    if (OnZoomChanged) OnZoomChanged(this);
  };
  return frame;
}

// The timer stops first, so no tick is left to load from an emptied page. Empty cells hold null,
// which delete accepts; BuildPage also nulls the cells whose frames it wants to keep.
void TMultiFilePreviewFrame::ClearFrames() {
  FTimer->stop();
  for (TBaseFilePreviewFrame* f : FCells) delete f;
  FCells.clear();
  FCellRotations.clear();
  FNextToLoad = 0;
}

// Replaces the page in a fixed order: save picture frames, clear the rest, find the starting item,
// walk the tree until the cells are full or the items run out, then lay out and start loading.
void TMultiFilePreviewFrame::BuildPage(TPageWalk Walk) {
  // Must be read before the old frames go, since an empty page reports a zoom of 1.
  FPrevMinZoom = MinZoom();
  // The picture frames are kept for the new page (in their order, the first taken first).
  for (auto it = FCells.rbegin(); it != FCells.rend(); ++it)
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(*it)) {
      FSparePictureFrames.push_back(p);
      *it = nullptr;
    }
  ClearFrames();
  // The new page's pictures are decoded before any still waiting from an earlier page.
  NewPreviewDecodePage();
  const int count = std::max(FileCount(), 0);
  FCells.assign(static_cast<std::size_t>(count), nullptr);
  FCellRotations.assign(static_cast<std::size_t>(count), ioNormal);
  Ref<ITreeItem> item;
  if (Walk == TPageWalk::Init) {
    // Starts at the remembered first item itself, so a new grid size keeps the same file in front.
    // The other walks start one item beyond the edge of the old page.
    item = GetFirstItem();
  } else if (Walk == TPageWalk::Next) {
    // Both ends move to the starting item; the loop below then pushes the last one outwards as
    // frames are placed.
    item = GetNextItem(GetLastItem().get());
    SetFirstItem(item.get());
    SetLastItem(item.get());
  } else {
    item = GetPrevItem(GetFirstItem().get());
    SetFirstItem(item.get());
    SetLastItem(item.get());
  }
  const bool forward = Walk != TPageWalk::Prev;
  int placed = 0;
  while (item && placed < count) {
    if (TBaseFilePreviewFrame* frame = MakeFrame(item.get())) {
      // A backward walk meets the items in reverse, so it fills from the last cell to keep them in
      // tree order. With 4 cells and only 3 items it uses cells 3, 2 and 1, and cell 0 stays
      // empty.
      const int cell = forward ? placed : count - 1 - placed;
      FCells[static_cast<std::size_t>(cell)] = frame;
      FCellRotations[static_cast<std::size_t>(cell)] = GetItemRotation(item.get());
      frame->show();
      frame->AfterFrameAdded();
      frame->SetFilename(GetItemFilename(item.get()));
      // The moving end follows placed frames only, so it stays at the last item shown and the next
      // walk goes on right behind it.
      if (forward)
        SetLastItem(item.get());
      else
        SetFirstItem(item.get());
      ++placed;
    }
    item = forward ? GetNextItem(item.get()) : GetPrevItem(item.get());
  }
  // Picture frames the new page had no use for: going from 25 pictures to a grid of 4 leaves at
  // least 21 here. The list is thus empty between two calls.
  for (TPicturePreviewFrame* p : FSparePictureFrames) delete p;
  FSparePictureFrames.clear();
  LayoutFrames();
  FNextToLoad = 0;
  // Loading starts only after the layout, so the frames have their final size by then. An empty
  // page needs no timer.
  if (placed > 0) FTimer->start();
  if (OnPageChanged) OnPageChanged(this);
}

void TMultiFilePreviewFrame::InitPage() { BuildPage(TPageWalk::Init); }

void TMultiFilePreviewFrame::NextPage() {
  if (NextEnabled()) BuildPage(TPageWalk::Next);
}

void TMultiFilePreviewFrame::PrevPage() {
  if (PrevEnabled()) BuildPage(TPageWalk::Prev);
}

// Loads the next occupied cell with the rotation noted when the page was built. The timer is
// stopped by the call that finds no cell left, one call after the last load.
void TMultiFilePreviewFrame::LoadNextFrame() {
  while (FNextToLoad < FCells.size() && !FCells[FNextToLoad]) ++FNextToLoad;
  if (FNextToLoad >= FCells.size()) {
    FTimer->stop();
    return;
  }
  TBaseFilePreviewFrame* frame = FCells[FNextToLoad];
  frame->LoadPreview(FCellRotations[FNextToLoad]);
  ++FNextToLoad;
}

bool TMultiFilePreviewFrame::LoadTimerActive() const { return FTimer->isActive(); }

// Does the timer's work in one go, without waiting for ticks. It ends because each call moves on
// by a cell or stops the timer.
void TMultiFilePreviewFrame::LoadAllNow() {
  while (FTimer->isActive()) LoadNextFrame();
}

void TMultiFilePreviewFrame::LayoutFrames() {
  // Keeps the zero divisors away from PreviewCellRect.
  if (FRowCount <= 0 || FColCount <= 0) return;
  for (std::size_t i = 0; i < FCells.size(); ++i)
    if (FCells[i])
      FCells[i]->setGeometry(PreviewCellRect(static_cast<int>(i), FRowCount, FColCount, width(), height()));
}

void TMultiFilePreviewFrame::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  LayoutFrames();
}

// The smallest zoom among the frames, shown in the window's caption. The flag marks the first
// frame found, so that the initial 0 never takes part in the comparison; a page without frames
// gives 1, or 100%.
double TMultiFilePreviewFrame::MinZoom() {
  double zoom = 0;
  bool any = false;
  for (TBaseFilePreviewFrame* f : FCells) {
    if (!f) continue;
    const double z = f->GetZoom();
    zoom = any ? std::min(zoom, z) : z;
    any = true;
  }
  return any ? zoom : 1;
}

void TMultiFilePreviewFrame::SetZoom(double Value) {
  for (TBaseFilePreviewFrame* f : FCells)
    if (f) f->SetZoom(Value);
}

// Each frame steps from its own zoom, so differences remain: frames at 0.3 and 1 go to 1/3 and 2.
void TMultiFilePreviewFrame::StepZoom(bool In) {
  for (TBaseFilePreviewFrame* f : FCells)
    if (f) f->SetZoom(In ? PreviewZoomIn(f->GetZoom()) : PreviewZoomOut(f->GetZoom()));
}

void TMultiFilePreviewFrame::ZoomToFit() {
  // Capped at 1: large pictures shrink to their cell, small ones are not enlarged.
  for (TBaseFilePreviewFrame* f : FCells)
    if (f) f->SetZoom(std::min(f->GetZoomToFit(), 1.0));
}

// Looks beyond the last shown item until a pageable file turns up. Where none follows, this walks
// the whole rest of the tree.
bool TMultiFilePreviewFrame::NextEnabled() {
  Ref<ITreeItem> last = GetLastItem();
  if (!last) return false;
  for (Ref<ITreeItem> i = GetNextItem(last.get()); i; i = GetNextItem(i.get()))
    if (IsPageableFile(GetItemFilename(i.get()))) return true;
  return false;
}

bool TMultiFilePreviewFrame::PrevEnabled() {
  Ref<ITreeItem> first = GetFirstItem();
  if (!first) return false;
  for (Ref<ITreeItem> i = GetPrevItem(first.get()); i; i = GetPrevItem(i.get()))
    if (IsPageableFile(GetItemFilename(i.get()))) return true;
  return false;
}

// ---- TFileTreePreviewFrame

void TFileTreePreviewFrame::SetFirstTreeItem(ITreeItem* Item) {
  // Both ends start at the same item; building the page moves the last one on.
  FFirstItem = Ref<ITreeItem>(Item);
  FLastItem = Ref<ITreeItem>(Item);
}

Ref<ITreeItem> TFileTreePreviewFrame::GetNextItem(ITreeItem* Item) {
  // Null in gives null out, which is what ends the walks in BuildPage and NextEnabled.
  return Item ? TTreeImplement::GetNextItem(FTree.get(), Item, true) : nullptr;
}

Ref<ITreeItem> TFileTreePreviewFrame::GetPrevItem(ITreeItem* Item) {
  return Item ? TTreeImplement::GetPrevItem(FTree.get(), Item) : nullptr;
}

std::string TFileTreePreviewFrame::GetItemFilename(ITreeItem* Item) {
  // Items that offer no file name give an empty string, and MakeFrame skips those.
  Ref<IFilename> f = Query<IFilename>(Item);
  return f ? f->GetFilename() : std::string();
}

TImageOrientation TFileTreePreviewFrame::GetItemRotation(ITreeItem* Item) {
  // The turn the picture is shown with everywhere else (thumbnails, players): its EXIF
  // orientation and the user's adjustment together.
  Ref<IOrientation> o = Query<IOrientation>(Item);
  // The mask keeps the two low bits, so the result lies between 0 and 3: a value of 5 becomes 1.
  return o ? static_cast<TImageOrientation>(o->GetOrientationFinally() & 3) : ioNormal;
}

// ---- the window

std::string FileTreePreviewStoragePath() {
  // Used both for reading the grid in the constructor and for writing it in SaveGrid, so the two
  // cannot drift apart.
  return controls::TFormPlacement::DefaultStoragePath() + "FileTreePreviewForm\\";
}

TFileTreePreviewForm::TFileTreePreviewForm(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QString::fromStdString(LoadResString(SPreviewCaption)));
  setWindowFlags(Qt::Window | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setMinimumSize(300, 250);
  resize(735, 489);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FFrame = new TFileTreePreviewFrame(this);
  layout->addWidget(FFrame, 1);
  auto* bar = new QToolBar(this);
  layout->addWidget(bar);
  FZoomOutAction = bar->addAction(QString::fromStdString(LoadResString(SPreviewZoomOut)), this, [this] { ZoomOut(); });
  FZoomInAction = bar->addAction(QString::fromStdString(LoadResString(SPreviewZoomIn)), this, [this] { ZoomIn(); });
  FZoomToOriginalAction = bar->addAction(QString::fromStdString(LoadResString(SPreviewZoomToOriginal)), this, [this] { ZoomToOriginal(); });
  bar->addSeparator();
  FPrevFileAction = bar->addAction(QString::fromStdString(LoadResString(SPreviewPrevPage)), this, [this] { ShowPrevPage(); });
  FNextFileAction = bar->addAction(QString::fromStdString(LoadResString(SPreviewNextPage)), this, [this] { ShowNextPage(); });
  FPrevFileAction->setEnabled(false);
  FNextFileAction->setEnabled(false);
  bar->addSeparator();
  // The grid chooser: a table of 6 x 6 cells (a choice beyond 5 gives 5).
  FGridSelector = new QToolButton(bar);
  FGridSelector->setText(QString::fromStdString(LoadResString(SPreviewGrid)));
  FGridSelector->setToolTip(QString::fromStdString(LoadResString(SPreviewGridHint)));
  FGridSelector->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(FGridSelector);
  auto* table = new QWidget(menu);
  auto* grid = new QGridLayout(table);
  grid->setSpacing(1);
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      auto* cell = new QPushButton(table);
      cell->setFixedSize(16, 16);
      cell->setToolTip(QStringLiteral("%1 x %2").arg(r + 1).arg(c + 1));
      // The loop counters start at 0, the grid at 1: the cell at r = 2, c = 3 selects 3 rows and 4
      // columns. The menu closes before the page is rebuilt.
      connect(cell, &QPushButton::clicked, this, [this, menu, r, c] {
        menu->close();
        SelectGrid(r + 1, c + 1);
      });
      grid->addWidget(cell, r, c);
    }
  auto* tableAction = new QWidgetAction(menu);
  tableAction->setDefaultWidget(table);
  menu->addAction(tableAction);
  FGridSelector->setMenu(menu);
  bar->addWidget(FGridSelector);

  // Delays the first page by 500 ms after showing, so the window can appear before frames are
  // made.
  FPreviewTimer = new QTimer(this);
  FPreviewTimer->setSingleShot(true);
  FPreviewTimer->setInterval(500);
  connect(FPreviewTimer, &QTimer::timeout, this, [this] { ShowFirstPage(); });

  FPlacement = std::make_unique<controls::TFormPlacement>(this, "TFileTreePreviewForm");
  // One cell is the default when nothing is stored. Stored values are raised to at least 1, since
  // a count of 0 would leave the page without cells.
  FFrame->SetRowCount(1);
  FFrame->SetColCount(1);
  platform::TRegistry reg;
  if (reg.OpenKeyReadOnly(FileTreePreviewStoragePath())) {
    if (reg.ValueExists("Rows")) FFrame->SetRowCount(std::max(1, reg.ReadInteger("Rows")));
    if (reg.ValueExists("Cols")) FFrame->SetColCount(std::max(1, reg.ReadInteger("Cols")));
  }
}

TFileTreePreviewForm::~TFileTreePreviewForm() = default;

// Only prepares the page and shows the window; the frames come later, through showEvent and its
// timer. Tree and item are therefore set before the window is shown. The result is true in either
// mode.
bool TFileTreePreviewForm::Execute(ITreeItem* TreeItem, const Ref<ITree>& FileTree, bool ModalWindow) {
  FFrame->OnNeedZoomIn = [this](QObject*) { ZoomIn(); };
  FFrame->OnNeedZoomOut = [this](QObject*) { ZoomOut(); };
  // A new page counts as not zoomed by the user, so resizing the window fits its pictures again.
  FFrame->OnPageChanged = [this](QObject*) { FHasZoomed = false; };
  FFrame->OnZoomChanged = [this](QObject*) { UpdateCaption(); };
  FFrame->SetTree(FileTree);
  FFrame->SetFirstTreeItem(TreeItem);
  UpdateCaption();
  if (ModalWindow)
    controls::GetPromptService().ExecDialog(this);
  else
    show();
  return true;
}

void TFileTreePreviewForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // The stored placement is applied on the first showing only; later ones keep where the user left
  // the window. The page timer starts on every showing.
  if (FirstActivation) {
    FirstActivation = false;
    FPlacement->Restore();
  }
  FPreviewTimer->start();
}

void TFileTreePreviewForm::ShowFirstPage() {
  // Drops a tick still pending if this is called before the delay is over, so the page is not
  // built twice.
  FPreviewTimer->stop();
  FFrame->InitPage();
  UpdatePaging();
  UpdateCaption();
}

// Must follow every change of page, because both answers depend on the items now at its ends.
void TFileTreePreviewForm::UpdatePaging() {
  FPrevFileAction->setEnabled(FFrame->PrevEnabled());
  FNextFileAction->setEnabled(FFrame->NextEnabled());
}

void TFileTreePreviewForm::UpdateCaption() {
  // Rounded to whole percent: a smallest zoom of 1/3 shows as 33%.
  setWindowTitle(QString::fromStdString(LoadResString(SPreviewCaption) + " (" +
                                        std::to_string(std::lround(FFrame->MinZoom() * 100)) + "%)"));
}

void TFileTreePreviewForm::SelectGrid(int Rows, int Cols) {
  // The chooser offers up to 6, the grid takes at most 5: a choice of 6 x 2 gives 5 x 2.
  FFrame->SetRowCount(std::min(Rows, 5));
  FFrame->SetColCount(std::min(Cols, 5));
  FFrame->InitPage();
  UpdatePaging();
  UpdateCaption();
}

void TFileTreePreviewForm::ZoomIn() {
  // From now on resizing leaves the zoom alone, until another page is built.
  FHasZoomed = true;
  FFrame->StepZoom(true);
  UpdateCaption();
}

void TFileTreePreviewForm::ZoomOut() {
  FHasZoomed = true;
  FFrame->StepZoom(false);
  UpdateCaption();
}

void TFileTreePreviewForm::ZoomToOriginal() {
  FHasZoomed = true;
  FFrame->SetZoom(1);
  UpdateCaption();
}

// At the last page the frame ignores the request, so the keys may call this without checking the
// button's state.
void TFileTreePreviewForm::ShowNextPage() {
  FFrame->NextPage();
  UpdatePaging();
  UpdateCaption();
}

void TFileTreePreviewForm::ShowPrevPage() {
  FFrame->PrevPage();
  UpdatePaging();
  UpdateCaption();
}

void TFileTreePreviewForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  // The fit follows the window size only while the user has not chosen a zoom.
  if (!FHasZoomed && FFrame) FFrame->ZoomToFit();
}

void TFileTreePreviewForm::keyPressEvent(QKeyEvent* Event) {
  // Plus and minus zoom only from the numeric keypad; the same keys on the main block go to the
  // dialog.
  const bool keypad = Event->modifiers() & Qt::KeypadModifier;
  switch (Event->key()) {
    case Qt::Key_Escape:
      // Closing sends a close event, so the grid and placement are saved on this way out too.
      close();
      break;
    case Qt::Key_PageDown:
    case Qt::Key_Right:
      ShowNextPage();
      break;
    case Qt::Key_PageUp:
    case Qt::Key_Left:
      ShowPrevPage();
      break;
    case Qt::Key_Minus:
      if (!keypad) return QDialog::keyPressEvent(Event);
      ZoomOut();
      break;
    case Qt::Key_Plus:
      if (!keypad) return QDialog::keyPressEvent(Event);
      ZoomIn();
      break;
    default:
      QDialog::keyPressEvent(Event);
      return;
  }
  // Reached only by the keys handled above; the others returned with the dialog's own decision on
  // the event.
  Event->accept();
}

// Failure never stops the window from closing: a key that does not open ends the call quietly, and
// an exception is logged and swallowed.
void TFileTreePreviewForm::SaveGrid() {
  try {
    platform::TRegistry reg;
    if (!reg.OpenKey(FileTreePreviewStoragePath(), true)) return;
    reg.WriteInteger("Rows", FFrame->RowCount());
    reg.WriteInteger("Cols", FFrame->ColCount());
  } catch (...) {
    // The grid is a convenience: a registry that cannot be written loses nothing else.
    LogSwallowedException("TFileTreePreviewForm.SaveGrid: the grid size is not saved");
  }
}

void TFileTreePreviewForm::closeEvent(QCloseEvent* Event) {
  SaveGrid();
  FPlacement->Save();
  QDialog::closeEvent(Event);
}

// ---- entry points

bool PreviewFileTreeItem(ITreeItem* TreeItem, const Ref<ITree>& FileTree, bool Modal) {
  // Without a tree there is nothing to page through, so no window is made.
  if (!FileTree) return false;
  auto* form = new TFileTreePreviewForm(QApplication::activeWindow());
  const bool result = form->Execute(TreeItem, FileTree, Modal);
  if (Modal) {
    // A modal form is finished when Execute returns and is deleted here. A modeless one lives on
    // after this call, so it must delete itself when closed.
    delete form;
  } else {
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->activateWindow();
  }
  return result;
}

// False means that the object has no file name or its file was not found. An existing file of a
// kind that cannot be shown gives a message and still returns true.
bool PreviewObjectFile(IInterface* Object) {
  Ref<IFilename> f = Query<IFilename>(Object);
  if (!f) return false;
  std::string file = f->GetFilename();
  // A missing file is treated like an empty name, so one message serves both. It quotes the raw
  // file name because the local one is empty by then.
  if (!file.empty() && !platform::FileExistsNotDir(file)) file.clear();
  if (file.empty()) {
    controls::GetPromptService().MessageBox(nullptr, {}, Format(LoadResString(SPreviewFileNotFound), f->GetRawFilename()),
                                            mtError, {mbOK});
    return false;
  }
  // Never shown; it exists only to ask for the file kind, so that the check here and the choice of
  // frame in the window follow the same rule.
  TFileTreePreviewFrame probe;
  if (probe.GetFileKind(file) == pfkOther) {
    controls::GetPromptService().MessageBox(nullptr, {}, LoadResString(SPreviewNotPossible), mtInformation, {mbOK});
    return true;
  }
  // The owning slide show serves as the tree to page through, and the object itself as the item to
  // start at.
  TSlideShowObject* obj = SlideShowObjectOf(Object);
  TSlideShow* show = obj ? obj->FindOwnerSlideShow() : nullptr;
  Ref<ITree> tree = show ? Query<ITree>(show) : nullptr;
  Ref<ITreeItem> item = obj ? Query<ITreeItem>(obj->AsIInterface()) : nullptr;
  PreviewFileTreeItem(item.get(), tree, true);
  return true;
}

}  // namespace qb
