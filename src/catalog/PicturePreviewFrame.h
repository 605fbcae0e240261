#pragma once
// The per-file preview frames of the file preview window: TBaseFilePreviewFrame (a file name, a
// zoom factor and zoom requests) and TPicturePreviewFrame, which shows a picture on a scrollable
// buffered paint box with zoom, zoom-to-fit, drag scrolling and wheel zoom requests. The picture is
// decoded on a worker thread; until it arrives the frame shows "Das Bild wird geladen...".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QFrame>
#include <QImage>

#include "core/Interfaces.h"
#include "objects/picture/PictureIntf.h"
#include "streams/pictures/Bitmap32Intf.h"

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
  // Starts decoding the file on a worker thread (the rotation given at construction applies).
  void LoadPreview(TImageOrientation Orientation) override;

  // One decode of the file on its worker thread.
  struct TLoadJob;
  // Waits for a decoding under way and shows its picture now.
  void FinishLoading();
  bool Loading() const;
  // Shows Bitmap at once (nil: the failure text).
  void SetBitmap(const Ref<IBitmap32>& Bitmap);
  const Ref<IBitmap32>& Bitmap() const noexcept { return FBitmap; }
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
  // A decode still running is left to finish on its own (see JoinAbandonedPreviewDecodes); a
  // finished one is joined.
  static void LetGoOfJob(std::shared_ptr<TLoadJob> Job);
  void SizePaintArea();
  void PaintBuffer(TWinPaintBox32* Sender);
  void ApplyLoaded(const std::shared_ptr<TLoadJob>& Job);

  QFrame* FPicturePanel = nullptr;
  controls::TScrollerWinPaintBox32* FScrollBox = nullptr;
  Ref<IBitmap32> FBitmap;
  QImage FImage;  // FBitmap as a Qt image
  bool FBlend = false;
  std::string FEmptyPictureText;
  TImageOrientation FRotation;
  int64_t TickCount = -1;
  int StartX = 0, StartY = 0, StartHPos = 0, StartVPos = 0;
  bool FDragging = false;
  std::shared_ptr<TLoadJob> FJob;
  std::shared_ptr<TPicturePreviewFrame*> FAlive;
};

// Joins the decodes of frames that went while their picture was still being decoded: those that
// have finished, or with Wait all of them (the catalog's unit does so when it ends).
void JoinAbandonedPreviewDecodes(bool Wait);
// How many such decodes are held now.
int32_t AbandonedPreviewDecodeCount();

}  // namespace qb
