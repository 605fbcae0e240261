#pragma once
// The per-file preview frames of the file preview window: TBaseFilePreviewFrame (a file name, a
// zoom factor and zoom requests) and TPicturePreviewFrame, which shows a picture on a scrollable
// buffered paint box with zoom, zoom-to-fit, drag scrolling and wheel zoom requests. The picture is
// decoded on a worker thread only as large as the frame shows it; until it arrives the frame
// shows "Das Bild wird geladen...".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>

#include "catalog/PreviewDecoding.h"
#include "core/Exceptions.h"
#include "core/Interfaces.h"
#include "pictureobjects/PictureIntf.h"

class QLabel;

namespace qb {

namespace controls {
class TScrollerWinPaintBox32;
}
class TWinPaintBox32;

QB_RESOURCESTRING(SPreviewPictureLoading, "Das Bild wird geladen...")
QB_RESOURCESTRING(SPreviewPictureFailed, "Das Bild kann nicht angezeigt werden")

class TBaseFilePreviewFrame : public QFrame {
 public:
  using TNotifyEvent = std::function<void(TBaseFilePreviewFrame* Sender)>;

  explicit TBaseFilePreviewFrame(QWidget* Owner = nullptr);
  ~TBaseFilePreviewFrame() override;

  // Stores a different value and announces it.
  virtual void SetZoom(double Value);
  virtual double GetZoom();
  // Stores the name and shows it at the bottom.
  virtual void SetFilename(const std::string& Value);
  const std::string& Filename() const noexcept { return FFilename; }
  virtual double GetZoomToFit() { return 1.0; }
  virtual void LoadPreview(TImageOrientation Orientation);
  virtual void AfterFrameAdded() { FFrameAdded = true; }

  TImageOrientation ImageOrientation() const noexcept { return FImageOrientation; }
  QLabel* FilenameLabel() const noexcept { return FFilenameLabel; }

  TNotifyEvent OnZoomChanged;
  TNotifyEvent OnNeedZoomIn;
  TNotifyEvent OnNeedZoomOut;
  TNotifyEvent OnNeedZoomNormal;

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  void UpdateFilenameLabel();

  bool FFrameAdded = false;
  double FZoom = 1.0;
  std::string FFilename;
  TImageOrientation FImageOrientation = ioNormal;
  QLabel* FFilenameLabel = nullptr;
};

class TPicturePreviewFrame : public TBaseFilePreviewFrame {
 public:
  TPicturePreviewFrame(QWidget* Owner, TImageOrientation Rotation);
  ~TPicturePreviewFrame() override;

  void SetZoom(double Value) override;
  double GetZoom() override;
  void SetFilename(const std::string& Value) override;
  // 0 without a picture; else the zoom at which the picture fits the box with 5 pixels to spare on
  // each side (a side below 2 pixels counts as 1).
  double GetZoomToFit() override;
  // Asks a worker to decode the file only as large as the frame shows it, scaled and turned
  // upright (the rotation given at construction applies); the picture arrives later.
  void LoadPreview(TImageOrientation Orientation) override;

  // Starts afresh for another file of a new page: no picture, "fit", the given rotation, and a
  // decode under way dropped.
  void Restart(TImageOrientation Rotation);
  // Waits for the decode under way and shows its picture now.
  void FinishLoading();
  // A decode was asked for and has not arrived yet (the first one, or a sharper one for a
  // larger zoom, while the frame shows the picture it has).
  bool Loading() const;
  // Shows a decoded picture at once (Ok false: the failure text).
  void ShowPicture(const TPreviewPicture& Picture);
  // The picture shown: its whole size upright and the image drawn of it (nothing: Ok false).
  const TPreviewPicture& Picture() const noexcept { return FPicture; }
  const std::string& EmptyPictureText() const noexcept { return FEmptyPictureText; }
  controls::TScrollerWinPaintBox32* ScrollBox() const noexcept { return FScrollBox; }
  // The rectangle the picture is drawn into, in paint-box client coordinates.
  QRect PictureRect() const;

  // A wheel notch (Down: toward the user): the first of a gesture records its time; one more
  // than 50 ms later asks for a zoom step and starts a new gesture.
  void WheelNotch(bool Down);
  // Milliseconds of a monotonic clock; replaceable (tests).
  std::function<int64_t()> TickSource;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  using TJobRef = std::shared_ptr<TPreviewDecodeQueue::TJob>;
  void RequestDecode(double Zoom);
  // Asks for a new decode when the zoom shows the picture larger than the image has pixels
  // for, or at half the image's size or less.
  void RequestSharperPicture();
  void SizePaintArea();
  void PaintBuffer(TWinPaintBox32* Sender);
  void ApplyLoaded(TJobRef Job);

  QFrame* FPicturePanel = nullptr;
  controls::TScrollerWinPaintBox32* FScrollBox = nullptr;
  TPreviewPicture FPicture;
  TPreviewDecodeRequest FShownRequest;  // the request FPicture answers
  std::string FEmptyPictureText;
  TImageOrientation FRotation;
  int64_t TickCount = -1;
  int StartX = 0, StartY = 0, StartHPos = 0, StartVPos = 0;
  bool FDragging = false;
  TJobRef FJob;
  std::shared_ptr<TPicturePreviewFrame*> FAlive;
};

// Ends the preview decodes: drops the pending ones and waits for those still running (the
// catalog's unit does so when it ends); a later decode starts the workers again.
void StopPreviewDecodes();
// How many decodes whose frame went are still running.
int32_t AbandonedPreviewDecodeCount();

}  // namespace qb
