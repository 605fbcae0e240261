#pragma once
// The preview window "Vorschau": the media files of a run of tree items (the objects of a
// slideshow document) as a page of preview frames in a grid of up to 5 x 5 cells, pictures in
// picture frames, sounds in sound frames, videos in movie frames. The user zooms all pictures in
// fixed steps, pages forward and backward through the tree and chooses the grid.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QDialog>
#include <QFrame>
#include <QRect>

#include "catalog/PicturePreviewFrame.h"
#include "streams/tree/TreeIntf.h"

class QAction;
class QLabel;
class QTimer;
class QToolButton;

namespace qb {

class TMoviePlayer;
class TPlaySoundFrame;
namespace controls {
class TFormPlacement;
}

QB_RESOURCESTRING(SPreviewCaption, "Vorschau")
QB_RESOURCESTRING(SPreviewFileNotFound, "Die Datei \"%s\" kann nicht gefunden werden.")
QB_RESOURCESTRING(SPreviewNotPossible, "Für dieses Objekt kann keine Vorschau angezeigt werden.")
QB_RESOURCESTRING(SPreviewZoomOut, "Verkleinern")
QB_RESOURCESTRING(SPreviewZoomIn, "Vergrößern")
QB_RESOURCESTRING(SPreviewZoomToOriginal, "Originalgröße")
QB_RESOURCESTRING(SPreviewPrevPage, "Vorherige Bilder anzeigen")
QB_RESOURCESTRING(SPreviewNextPage, "Folgende Bilder anzeigen")
QB_RESOURCESTRING(SPreviewGrid, "Raster")
QB_RESOURCESTRING(SPreviewGridHint, "Anzahl der Vorschaubilder")

// The window's 30 zoom factors, ascending (13 is none of them).
const std::array<double, 30>& PreviewZoomSteps();
// The first step above Zoom (Zoom itself at 16 or more, or when none is above).
double PreviewZoomIn(double Zoom);
// The first step below Zoom (Zoom itself at 1/16 or less, or when none is below).
double PreviewZoomOut(double Zoom);
// The cell of index Index (row by row) in a grid over a frame of Width x Height, with 10-pixel
// margins everywhere.
QRect PreviewCellRect(int Index, int RowCount, int ColCount, int Width, int Height);

// The kinds of files a page shows (the media classification; a few video extensions first).
enum TPreviewFileKind : uint8_t { pfkPicture = 0, pfkSound = 1, pfkVideo = 2, pfkOther = 4 };

class TSoundPreviewFrame : public TBaseFilePreviewFrame {
 public:
  explicit TSoundPreviewFrame(QWidget* Owner = nullptr);
  void LoadPreview(TImageOrientation Orientation) override;
  void AfterFrameAdded() override;
  QLabel* PositionLabel() const noexcept { return lbl_Position; }
  TPlaySoundFrame* PlaySoundFrame() const noexcept { return FPlaySoundFrame; }

 private:
  void PlayPositionChanged(int32_t Position);
  QLabel* lbl_Position = nullptr;
  TPlaySoundFrame* FPlaySoundFrame = nullptr;
};

// A video in the movie control: loading the preview opens the clip and plays it at once (with
// the control's tracker and status bar); the clip is closed when the frame goes.
class TMoviePreviewFrame : public TBaseFilePreviewFrame {
 public:
  explicit TMoviePreviewFrame(QWidget* Owner = nullptr);
  ~TMoviePreviewFrame() override;
  void LoadPreview(TImageOrientation Orientation) override;
  TMoviePlayer* ActiveMovie() const noexcept { return FActiveMovie; }

 private:
  TMoviePlayer* FActiveMovie = nullptr;
};

class TMultiFilePreviewFrame : public QFrame {
 public:
  using TNotifyEvent = std::function<void(QObject* Sender)>;

  explicit TMultiFilePreviewFrame(QWidget* Owner = nullptr);
  ~TMultiFilePreviewFrame() override;

  // ---- the item source
  virtual Ref<ITreeItem> GetFirstItem() = 0;
  virtual Ref<ITreeItem> GetLastItem() = 0;
  virtual void SetFirstItem(ITreeItem* Item) = 0;
  virtual void SetLastItem(ITreeItem* Item) = 0;
  virtual Ref<ITreeItem> GetNextItem(ITreeItem* Item) = 0;
  virtual Ref<ITreeItem> GetPrevItem(ITreeItem* Item) = 0;
  virtual std::string GetItemFilename(ITreeItem* Item) = 0;
  virtual TImageOrientation GetItemRotation(ITreeItem* Item) = 0;
  // A picture or a sound.
  virtual bool IsPageableFile(const std::string& Filename);
  virtual TPreviewFileKind GetFileKind(const std::string& Filename);

  virtual void ZoomToFit();
  virtual void SetZoom(double Value);
  // One zoom step in (or out) for every picture from its own zoom, so that a small picture shown
  // at its size grows as a large one shown fitted does (one zoom for all from the smallest
  // zoom left the small pictures at their lower bound).
  void StepZoom(bool In);
  virtual bool NextEnabled();
  virtual bool PrevEnabled();
  // The smallest zoom of the page's frames (1 without frames).
  double MinZoom();

  void InitPage();
  void NextPage();
  void PrevPage();
  // Loads every frame not loaded yet now (what the loading timer does one frame a tick).
  void LoadAllNow();
  // Whether cells of the page are still waiting for their turn to start loading.
  bool LoadTimerActive() const;

  int RowCount() const noexcept { return FRowCount; }
  int ColCount() const noexcept { return FColCount; }
  void SetRowCount(int Value) { FRowCount = Value; }
  void SetColCount(int Value) { FColCount = Value; }
  int FileCount() const noexcept { return FRowCount * FColCount; }
  // The page's frames by cell (null for an empty cell).
  const std::vector<TBaseFilePreviewFrame*>& Frames() const noexcept { return FCells; }

  TNotifyEvent OnNeedZoomIn;
  TNotifyEvent OnNeedZoomOut;
  TNotifyEvent OnNeedZoomNormal;
  TNotifyEvent OnPageChanged;
  TNotifyEvent OnZoomChanged;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  enum class TPageWalk { Init, Next, Prev };
  void BuildPage(TPageWalk Walk);
  TBaseFilePreviewFrame* MakeFrame(ITreeItem* Item);
  void LayoutFrames();
  void LoadNextFrame();
  void ClearFrames();

  QTimer* FTimer = nullptr;
  std::vector<TBaseFilePreviewFrame*> FCells;
  std::vector<TPicturePreviewFrame*> FSparePictureFrames;  // while a page is built
  std::vector<TImageOrientation> FCellRotations;
  std::size_t FNextToLoad = 0;
  int FRowCount = 0;
  int FColCount = 0;
  double FPrevMinZoom = 1;
};

// The frame over a tree: items in the tree's traversal order.
class TFileTreePreviewFrame : public TMultiFilePreviewFrame {
 public:
  using TMultiFilePreviewFrame::TMultiFilePreviewFrame;
  void SetTree(const Ref<ITree>& Tree) { FTree = Tree; }
  // Sets both the first and the last item.
  void SetFirstTreeItem(ITreeItem* Item);

  Ref<ITreeItem> GetFirstItem() override { return FFirstItem; }
  Ref<ITreeItem> GetLastItem() override { return FLastItem; }
  void SetFirstItem(ITreeItem* Item) override { FFirstItem = Ref<ITreeItem>(Item); }
  void SetLastItem(ITreeItem* Item) override { FLastItem = Ref<ITreeItem>(Item); }
  Ref<ITreeItem> GetNextItem(ITreeItem* Item) override;
  Ref<ITreeItem> GetPrevItem(ITreeItem* Item) override;
  std::string GetItemFilename(ITreeItem* Item) override;
  TImageOrientation GetItemRotation(ITreeItem* Item) override;

 private:
  Ref<ITree> FTree;
  Ref<ITreeItem> FFirstItem;
  Ref<ITreeItem> FLastItem;
};

class TFileTreePreviewForm : public QDialog {
 public:
  explicit TFileTreePreviewForm(QWidget* Owner = nullptr);
  ~TFileTreePreviewForm() override;

  // Shows the window for the tree from TreeItem on, modal or not; true.
  bool Execute(ITreeItem* TreeItem, const Ref<ITree>& FileTree, bool ModalWindow);

  // The grid chooser's choice (each side at most 5); builds the page again.
  void SelectGrid(int Rows, int Cols);
  void ZoomIn();
  void ZoomOut();
  void ZoomToOriginal();
  void ShowNextPage();
  void ShowPrevPage();
  // The first page now (what the 500 ms timer does after showing).
  void ShowFirstPage();
  void UpdateCaption();

  TFileTreePreviewFrame* FileTreePreviewFrame() const noexcept { return FFrame; }
  QAction* NextFileAction() const noexcept { return FNextFileAction; }
  QAction* PrevFileAction() const noexcept { return FPrevFileAction; }
  bool HasZoomed() const noexcept { return FHasZoomed; }

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void UpdatePaging();
  void SaveGrid();

  TFileTreePreviewFrame* FFrame = nullptr;
  QAction* FZoomInAction = nullptr;
  QAction* FZoomOutAction = nullptr;
  QAction* FZoomToOriginalAction = nullptr;
  QAction* FPrevFileAction = nullptr;
  QAction* FNextFileAction = nullptr;
  QToolButton* FGridSelector = nullptr;
  QTimer* FPreviewTimer = nullptr;
  bool FHasZoomed = false;
  bool FirstActivation = true;
  std::unique_ptr<controls::TFormPlacement> FPlacement;
};

// The registry key of the window's grid and placement (below the program's registry path).
std::string FileTreePreviewStoragePath();

// Shows the preview window for the tree from TreeItem on; nothing and false without a tree.
bool PreviewFileTreeItem(ITreeItem* TreeItem, const Ref<ITree>& FileTree, bool Modal);
// Previews the file of a slideshow object: false without a file name or file (with the error
// message for a missing file); the information message for a file no frame shows; else the
// window opens modally on the object's document from the object on.
bool PreviewObjectFile(IInterface* Object);

}  // namespace qb
