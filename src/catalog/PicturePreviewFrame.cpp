/*
 * Shows one picture in a scrollable box and keeps its image about as sharp as the current zoom
 * needs. LoadPreview and later zoom or size changes lead to RequestDecode, which submits a job to
 * the shared decode queue; the finished job comes back through the event loop to ApplyLoaded,
 * which shows the picture or swaps in the new image and then checks whether yet another size is
 * needed. FJob names the one job whose result is accepted, so a late result of an older job falls
 * away. A negative FZoom means "fit". The file name must be set before LoadPreview, because the
 * request copies it.
 */
#include "catalog/PicturePreviewFrame.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "bitmap/Bitmap32.h"
#include "controls/ScrollerWinPaintBox32.h"

namespace qb {

// ---- TBaseFilePreviewFrame

TBaseFilePreviewFrame::TBaseFilePreviewFrame(QWidget* Owner) : QFrame(Owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  FFilenameLabel = new QLabel(this);
  FFilenameLabel->setAlignment(Qt::AlignHCenter);
  // Item 0 has to stay this stretch, because TPicturePreviewFrame takes it out by index and puts
  // its picture panel there.
  layout->addStretch(1);
  layout->addWidget(FFilenameLabel);
}

TBaseFilePreviewFrame::~TBaseFilePreviewFrame() = default;

// An equal value ends here, so a listener that hands the same zoom back to the frame causes no
// endless round of notifications.
void TBaseFilePreviewFrame::SetZoom(double Value) {
  if (Value == FZoom) return;
  FZoom = Value;
  if (OnZoomChanged) OnZoomChanged(this);
}

double TBaseFilePreviewFrame::GetZoom() { return FZoom; }

void TBaseFilePreviewFrame::SetFilename(const std::string& Value) {
  FFilename = Value;
  UpdateFilenameLabel();
}

void TBaseFilePreviewFrame::LoadPreview(TImageOrientation Orientation) { FImageOrientation = Orientation; }

// The name is shortened in the middle to the frame's width less 4 pixels, counted as at least 20,
// so that both its start and its extension stay readable. It has to run again after each change of
// width or name; the tool tip carries the full name.
void TBaseFilePreviewFrame::UpdateFilenameLabel() {
  const QFontMetrics metrics(FFilenameLabel->font());
  FFilenameLabel->setText(
      metrics.elidedText(QString::fromStdString(FFilename), Qt::ElideMiddle, std::max(width() - 4, 20)));
  FFilenameLabel->setToolTip(QString::fromStdString(FFilename));
}

void TBaseFilePreviewFrame::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  UpdateFilenameLabel();
}

// ---- TPicturePreviewFrame

namespace {
int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

TPicturePreviewFrame::TPicturePreviewFrame(QWidget* Owner, TImageOrientation Rotation)
    : TBaseFilePreviewFrame(Owner),
      FEmptyPictureText(LoadResString(SPreviewPictureLoading)),
      FRotation(Rotation),
      FAlive(std::make_shared<TPicturePreviewFrame*>(this)) {
  FZoom = -1.0;  // fit
  TickSource = &SteadyMilliseconds;
  FPicturePanel = new QFrame(this);
  FPicturePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  FPicturePanel->setLineWidth(1);
  auto* panelLayout = new QVBoxLayout(FPicturePanel);
  panelLayout->setContentsMargins(1, 1, 1, 1);
  FScrollBox = new controls::TScrollerWinPaintBox32(FPicturePanel);
  panelLayout->addWidget(FScrollBox);
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  delete layout->takeAt(0);  // the base's stretch: the picture takes the room
  layout->insertWidget(0, FPicturePanel, 1);
  FScrollBox->OnPaintBuffer = [this](TWinPaintBox32* Sender) { PaintBuffer(Sender); };
  FScrollBox->PaintsWholeBuffer = true;
  FScrollBox->OnScroll = [this](controls::TScrollerWinPaintBox32*) { FScrollBox->Invalidate(true, true); };
  // The box's mouse, wheel and resize events pass through eventFilter before the box sees them.
  FScrollBox->installEventFilter(this);
  SizePaintArea();
}

void StopPreviewDecodes() { PreviewDecodeQueue().Shutdown(); }

int32_t AbandonedPreviewDecodeCount() { return PreviewDecodeQueue().AbandonedCount(); }

// Queued deliveries hold only a weak reference to FAlive and run on the main thread, so after this
// they find no frame and do nothing.
TPicturePreviewFrame::~TPicturePreviewFrame() {
  *FAlive = nullptr;
  // A decode still running finishes on its own; its picture is dropped.
  PreviewDecodeQueue().Cancel(FJob);
}

void TPicturePreviewFrame::SetFilename(const std::string& Value) { TBaseFilePreviewFrame::SetFilename(Value); }

// Clearing FJob makes ApplyLoaded reject a result already queued for the old file. The stored file
// name is left alone and no decode starts here; that takes SetFilename and LoadPreview.
void TPicturePreviewFrame::Restart(TImageOrientation Rotation) {
  PreviewDecodeQueue().Cancel(FJob);
  FJob = nullptr;
  FPicture = {};
  FShownRequest = {};
  FRotation = Rotation;
  FImageOrientation = ioNormal;
  FZoom = -1.0;
  FEmptyPictureText = LoadResString(SPreviewPictureLoading);
  // -1 means that no wheel gesture is under way.
  TickCount = -1;
  FDragging = false;
  SizePaintArea();
  FScrollBox->Invalidate(true, true);
}

double TPicturePreviewFrame::GetZoomToFit() {
  if (!FPicture.Ok) return 0;
  return PreviewFitZoom(FPicture.Width, FPicture.Height, FScrollBox->width(), FScrollBox->height());
}

// In "fit" mode the zoom stops at 1, so a small picture is not enlarged: 400 x 300 in a box of 810
// x 610 would fit at 2 but is shown at 1.
double TPicturePreviewFrame::GetZoom() {
  if (FZoom >= 0) return FZoom;
  // A picture that has not arrived yet counts at its own size, so that the page's zoom (its
  // smallest) does not read 0 while pictures load.
  if (!FPicture.Ok) return 1.0;
  return std::min(GetZoomToFit(), 1.0);
}

// The value is raised to at least the fit zoom (at most 1), which is never negative, so a call
// here ends the "fit" mode until Restart. The bars' ranges and positions are read first because
// SizePaintArea changes them.
void TPicturePreviewFrame::SetZoom(double Value) {
  const double lowest = std::min(GetZoomToFit(), 1.0);
  controls::TWinPaintBox32ScrollBar* hb = FScrollBox->HorzScrollBar();
  controls::TWinPaintBox32ScrollBar* vb = FScrollBox->VertScrollBar();
  const bool hVisible = FScrollBox->HorzScrollBarVisible(), vVisible = FScrollBox->VertScrollBarVisible();
  const int oldHMax = hb->maximum(), oldVMax = vb->maximum();
  const int oldH = hb->GetPosition(), oldV = vb->GetPosition();
  // The base calls OnZoomChanged from here, before the area is resized, so a listener sees the new
  // zoom with the old scroll ranges.
  TBaseFilePreviewFrame::SetZoom(std::max(lowest, Value));
  SizePaintArea();
  // Each bar keeps its relative position.
  auto keep = [](bool Visible, int OldPos, int OldMax, int NewMax) {
    // A bar that was hidden has no position worth keeping, so the view starts in the middle.
    if (!Visible) return NewMax / 2;
    // Position 100 of 400 becomes 250 when the new maximum is 1000. A maximum below 2 counts as 1,
    // which also avoids a division by zero.
    return static_cast<int>(std::lround(static_cast<double>(NewMax) * OldPos / (OldMax < 2 ? 1 : OldMax)));
  };
  FScrollBox->SetScrollBarPosition(keep(hVisible, oldH, oldHMax, hb->maximum()),
                                   keep(vVisible, oldV, oldVMax, vb->maximum()));
  FScrollBox->Invalidate(true, true);
  RequestSharperPicture();
}

void TPicturePreviewFrame::SizePaintArea() {
  if (!FPicture.Ok) {
    FScrollBox->SetPaintBoxSize(0, 0);
    return;
  }
  // While the zoom is "fit" (negative) the area is the box itself and no bar shows.
  const double w = std::max<double>(FScrollBox->width(), FPicture.Width * FZoom);
  // At zoom 0.5 a picture 3000 pixels high needs an area of 1500; in a box 1600 high the area
  // stays 1600 and PictureRect centres the picture in it.
  const double h = std::max<double>(FScrollBox->height(), FPicture.Height * FZoom);
  FScrollBox->SetPaintBoxSize(static_cast<int>(std::trunc(w)), static_cast<int>(std::trunc(h)));
}

QRect TPicturePreviewFrame::PictureRect() const {
  if (!FPicture.Ok) return {};
  // GetZoom is not const because the base declares it so; this call changes nothing in the frame.
  auto* self = const_cast<TPicturePreviewFrame*>(this);
  const double zoom = self->GetZoom();
  // Truncated just as PreviewScaledSize does, so that at a zoom up to 1 the decoded image has
  // exactly this size and needs no scaling when drawn.
  const int w = static_cast<int>(std::trunc(FPicture.Width * zoom));
  const int h = static_cast<int>(std::trunc(FPicture.Height * zoom));
  const TRect view = FScrollBox->GetViewportRect();
  const int areaW = std::max(FScrollBox->PaintBoxWidth(), view.Right - view.Left);
  const int areaH = std::max(FScrollBox->PaintBoxHeight(), view.Bottom - view.Top);
  int x = -FScrollBox->ScrollOffsetX(), y = -FScrollBox->ScrollOffsetY();
  // A picture 600 wide in an area 800 wide starts at 100; a wider one starts at the negated scroll
  // offset.
  if (w < areaW) x += (areaW - w) / 2;
  if (h < areaH) y += (areaH - h) / 2;
  return QRect(x, y, w, h);
}

void TPicturePreviewFrame::PaintBuffer(TWinPaintBox32* Sender) {
  TBitmap32* buffer = Sender->Buffer();
  if (!buffer || buffer->GetWidth() <= 0 || buffer->GetHeight() <= 0) return;
  // The image only wraps the buffer's memory, so the painter writes straight into the paint box's
  // buffer.
  QImage target(reinterpret_cast<uchar*>(buffer->Bits()), buffer->GetWidth(), buffer->GetHeight(),
                buffer->GetWidth() * 4, QImage::Format_ARGB32);
  QPainter p(&target);
  const QRect all(0, 0, buffer->GetWidth(), buffer->GetHeight());
  const QColor window = palette().color(QPalette::Base);
  if (!FPicture.Ok) {
    p.fillRect(all, window);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(all.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromStdString(FEmptyPictureText));
    return;
  }
  if (FPicture.Blend) {
    // A checkerboard of 8-pixel squares that moves with the scroll positions.
    const int ox = FScrollBox->ScrollOffsetX() % 16, oy = FScrollBox->ScrollOffsetY() % 16;
    p.fillRect(all, Qt::white);
    // The offsets are taken modulo 16, two squares, because the pattern repeats only then. A
    // scroll offset of 20 gives 4: the first square starts at -4 and is still counted as square 0,
    // so colours stay put relative to the picture.
    for (int y = -oy; y < all.height(); y += 8)
      for (int x = -ox; x < all.width(); x += 8)
        if ((((x + ox) / 8) + ((y + oy) / 8)) % 2 == 0) p.fillRect(x, y, 8, 8, QColor(0xBF, 0xBF, 0xBF));
  } else {
    p.fillRect(all, window);
  }
  const QRect r = PictureRect();
  // The image has the shown size (a plain copy) unless a sharper one is on its way. Pictures
  // enlarged beyond their own size show their pixels; reduced ones are filtered.
  p.setRenderHint(QPainter::SmoothPixmapTransform, r.width() <= FPicture.Width);
  p.drawImage(r, FPicture.Image);
}

void TPicturePreviewFrame::ShowPicture(const TPreviewPicture& Picture) {
  FPicture = Picture;
  if (!FPicture.Ok) {
    FPicture = {};
    FEmptyPictureText = LoadResString(SPreviewPictureFailed);
  }
  SizePaintArea();
  FScrollBox->SetScrollBarPosition(FScrollBox->PaintBoxWidth() / 2, FScrollBox->PaintBoxHeight() / 2);
  FScrollBox->Invalidate(true, true);
}

// A frame has at most one current decode, so the previous one is cancelled first. The box size is
// fixed at this moment; RequestSharperPicture later compares it with the real one.
void TPicturePreviewFrame::RequestDecode(double Zoom) {
  PreviewDecodeQueue().Cancel(FJob);
  TPreviewDecodeRequest request;
  request.File = FFilename;
  request.Rotation = FRotation;
  request.BoxWidth = FScrollBox->width();
  request.BoxHeight = FScrollBox->height();
  request.Zoom = Zoom;
  // The callback runs on a worker thread, so it carries a weak reference instead of the frame and
  // looks at it only on the main thread.
  std::weak_ptr<TPicturePreviewFrame*> alive = FAlive;
  FJob = PreviewDecodeQueue().Submit(request, CurrentPreviewDecodePage(), [alive](const TJobRef& Job) {
    // The picture goes to the frame on the main thread (the frame may be gone by then).
    if (QCoreApplication* app = QCoreApplication::instance()) {
      // The application object receives the call, since the frame could be destroyed while the
      // worker posts it. Going through the event loop also means that FJob is already assigned
      // when ApplyLoaded compares it, even if the decode ends before Submit returns.
      QMetaObject::invokeMethod(app, [Job, alive] {
        if (auto p = alive.lock(); p && *p) (*p)->ApplyLoaded(Job);
      }, Qt::QueuedConnection);
    }
  });
}

// Orientation is only stored; the decode turns the picture by FRotation. Dropping the old picture
// makes ApplyLoaded treat the next result as a first picture and not as a sharper image of the
// same one.
void TPicturePreviewFrame::LoadPreview(TImageOrientation Orientation) {
  TBaseFilePreviewFrame::LoadPreview(Orientation);
  if (FPicture.Ok) {
    FPicture = {};
    SizePaintArea();
    FScrollBox->Invalidate(true, true);
  }
  RequestDecode(FZoom);
}

void TPicturePreviewFrame::RequestSharperPicture() {
  if (!FPicture.Ok || FFilename.empty()) return;
  const double zoom = GetZoom();
  if (zoom <= 0) return;
  // The zoom is capped at 1 because the file has no more pixels to give. For a picture of 4000 x
  // 3000 with an image of 800 x 600, zoom 0.5 wants 2000 x 1500, which is too few pixels; zoom 0.1
  // wants 400 x 300, which is half the image and counts as too many.
  const QSize want = PreviewScaledSize(FPicture.Width, FPicture.Height, std::min(zoom, 1.0));
  const QSize have = FPicture.Image.size();
  const bool tooFew = want.width() > have.width() || want.height() > have.height();
  const bool tooMany = want.width() * 2 <= have.width() && want.height() * 2 <= have.height();
  if (!tooFew && !tooMany) return;
  // Nothing new when the decode on its way, or else the one shown, was asked for this zoom and
  // box (the image is then as good as a decode gets).
  const TPreviewDecodeRequest& last = FJob ? FJob->Request : FShownRequest;
  // All negative zooms mean the same "fit" and count as equal. Without this test a decode that
  // yields fewer pixels than wanted would be asked for again by ApplyLoaded without end.
  if ((last.Zoom < 0) == (FZoom < 0) && (FZoom < 0 || last.Zoom == FZoom) && last.BoxWidth == FScrollBox->width() &&
      last.BoxHeight == FScrollBox->height())
    return;
  RequestDecode(FZoom);
}

bool TPicturePreviewFrame::Loading() const { return FJob != nullptr; }

// Blocks the calling thread until the job is finished. The delivery the worker queues for the same
// job later finds another FJob, or none, and is ignored.
void TPicturePreviewFrame::FinishLoading() {
  if (!FJob) return;
  TPreviewDecodeQueue::Wait(FJob);
  ApplyLoaded(FJob);
}

// Job is passed by value so that it survives the clearing of FJob below.
void TPicturePreviewFrame::ApplyLoaded(TJobRef Job) {
  if (!Job || Job != FJob) return;
  TPreviewPicture picture;
  {
    // The worker writes the result under the same lock. It is moved out, which is fine because a
    // job is applied only once.
    std::lock_guard<std::mutex> lock(Job->Lock);
    if (!Job->Finished) return;
    picture = std::move(Job->Result);
  }
  FJob = nullptr;
  // Recorded for a failed decode too, so the same request is not repeated at once. A failed or
  // differently sized result leaves the picture already shown in place.
  FShownRequest = Job->Request;
  if (!FPicture.Ok) {
    const double before = GetZoom();
    ShowPicture(picture);
    // A picture that fits its frame is shown at its fit zoom from now on, no longer at the 1 it
    // counted while it loaded: the window's caption shows the real zoom.
    if (GetZoom() != before && OnZoomChanged) OnZoomChanged(this);
  } else if (picture.Ok && picture.Width == FPicture.Width && picture.Height == FPicture.Height) {
    // A sharper image of the picture shown: the area and the scroll positions stay.
    FPicture = std::move(picture);
    FScrollBox->Invalidate(true, true);
  }
  // The box or the zoom may have changed while the decode ran, so the new image is measured again.
  RequestSharperPicture();
}

void TPicturePreviewFrame::WheelNotch(bool Down) {
  const int64_t now = TickSource();
  if (TickCount < 0) {
    TickCount = now;
    return;
  }
  // With notches at 0, 30 and 60 ms the first starts the gesture, the second is ignored and the
  // third asks for one zoom step; the notch after that starts a new gesture.
  if (now - TickCount <= 50) return;
  TickCount = -1;
  const TNotifyEvent& request = Down ? OnNeedZoomIn : OnNeedZoomOut;
  if (request) request(this);
}

bool TPicturePreviewFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FScrollBox) return TBaseFilePreviewFrame::eventFilter(Watched, Event);
  const bool scrollable = FPicture.Ok && (FScrollBox->HorzScrollBarVisible() || FScrollBox->VertScrollBarVisible());
  switch (Event->type()) {
    case QEvent::Resize:
      SizePaintArea();
      RequestSharperPicture();
      break;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(Event);
      FScrollBox->setFocus();
      if (scrollable && e->button() == Qt::LeftButton) {
        // The drag remembers the mouse position and scroll offsets at the press. Each move is
        // computed from these, not from the move before, so rounding or lost events do not add up.
        FDragging = true;
        StartX = e->position().toPoint().x();
        StartY = e->position().toPoint().y();
        StartHPos = FScrollBox->ScrollOffsetX();
        StartVPos = FScrollBox->ScrollOffsetY();
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(Event);
      FScrollBox->setCursor(scrollable ? Qt::SizeAllCursor : Qt::ArrowCursor);
      if (scrollable && FDragging && (e->buttons() & Qt::LeftButton)) {
        const QPoint at = e->position().toPoint();
        // Pressed at x 300 with offset 50 and moved to 280, the offset becomes 70: the picture
        // follows the mouse.
        FScrollBox->SetScrollBarPosition(std::max(0, StartX + StartHPos - at.x()), StartY + StartVPos - at.y());
        FScrollBox->Invalidate(true, true);
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      FDragging = false;
      break;
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(Event);
      WheelNotch(e->angleDelta().y() < 0);
      // Returning true keeps the event from the box, so the wheel zooms and does not scroll.
      return true;
    }
    default:
      break;
  }
  return TBaseFilePreviewFrame::eventFilter(Watched, Event);
}

}  // namespace qb
