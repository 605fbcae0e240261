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
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bitmap/Bitmap32.h"
#include "controls/ScrollerWinPaintBox32.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "media/formats/FileFilters.h"

namespace qb {

// ---- TBaseFilePreviewFrame

TBaseFilePreviewFrame::TBaseFilePreviewFrame(QWidget* Owner) : QFrame(Owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  FFilenameLabel = new QLabel(this);
  FFilenameLabel->setAlignment(Qt::AlignHCenter);
  layout->addStretch(1);
  layout->addWidget(FFilenameLabel);
}

TBaseFilePreviewFrame::~TBaseFilePreviewFrame() = default;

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

struct TPicturePreviewFrame::TLoadJob {
  std::string File;
  TImageOrientation Rotation = ioNormal;
  std::mutex Lock;
  std::condition_variable Done;
  bool Finished = false;
  bool Applied = false;
  Ref<IBitmap32> Bitmap;  // nil: failed
  bool Blend = false;
  std::thread Worker;
  bool IsFinished() {
    std::lock_guard<std::mutex> lock(Lock);
    return Finished;
  }
};

namespace {
constexpr int FitMargin = 10;

// Decodes whose frame went (a new page, the window closed) while the worker still ran: a
// twelve-megapixel picture takes seconds to decode, so the frame does not wait for it. They are
// joined once finished, when the next decode starts, and all at the latest when the catalog's
// unit ends.
std::mutex gAbandonedDecodesLock;
std::vector<std::shared_ptr<TPicturePreviewFrame::TLoadJob>>& AbandonedDecodes() {
  static std::vector<std::shared_ptr<TPicturePreviewFrame::TLoadJob>> jobs;
  return jobs;
}

int64_t SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Decodes the file and turns it upright; nil when anything fails.
Ref<IBitmap32> DecodePicture(const std::string& File, TImageOrientation Rotation) {
  try {
    Ref<IBitmap32> bitmap = CreateInterfaceOf<IBitmap32>();
    bitmap->LoadFromFile(File);
    if (bitmap->Empty()) return nullptr;
    switch (Rotation) {
      case ioClockWise90:
        bitmap->Rotate270();
        break;
      case ioRotated180:
        bitmap->Rotate180();
        break;
      case ioCounterClockWise90:
        bitmap->Rotate90();
        break;
      case ioNormal:
        break;
    }
    return bitmap;
  } catch (...) {
    return nullptr;
  }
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
  FScrollBox->OnScroll = [this](controls::TScrollerWinPaintBox32*) { FScrollBox->Invalidate(true, true); };
  FScrollBox->installEventFilter(this);
  SizePaintArea();
}

void TPicturePreviewFrame::LetGoOfJob(std::shared_ptr<TLoadJob> Job) {
  if (!Job || !Job->Worker.joinable()) return;
  if (Job->IsFinished()) {
    Job->Worker.join();
    return;
  }
  std::lock_guard<std::mutex> lock(gAbandonedDecodesLock);
  AbandonedDecodes().push_back(std::move(Job));
}

void JoinAbandonedPreviewDecodes(bool Wait) {
  std::vector<std::shared_ptr<TPicturePreviewFrame::TLoadJob>> done;
  {
    std::lock_guard<std::mutex> lock(gAbandonedDecodesLock);
    auto& jobs = AbandonedDecodes();
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (Wait || (*it)->IsFinished()) {
        done.push_back(std::move(*it));
        it = jobs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& job : done)
    if (job->Worker.joinable()) job->Worker.join();
}

int32_t AbandonedPreviewDecodeCount() {
  std::lock_guard<std::mutex> lock(gAbandonedDecodesLock);
  return static_cast<int32_t>(AbandonedDecodes().size());
}

TPicturePreviewFrame::~TPicturePreviewFrame() {
  *FAlive = nullptr;
  LetGoOfJob(std::move(FJob));
}

void TPicturePreviewFrame::SetFilename(const std::string& Value) { TBaseFilePreviewFrame::SetFilename(Value); }

double TPicturePreviewFrame::GetZoomToFit() {
  if (!FBitmap) return 0;
  const double w = FBitmap->GetWidth() < 2 ? 1 : FBitmap->GetWidth();
  const double h = FBitmap->GetHeight() < 2 ? 1 : FBitmap->GetHeight();
  const double fit = std::min((FScrollBox->height() - FitMargin) / h, (FScrollBox->width() - FitMargin) / w);
  return std::max(fit, 0.0);
}

double TPicturePreviewFrame::GetZoom() {
  if (FZoom >= 0) return FZoom;
  // A picture that has not arrived yet counts at its own size, so that the page's zoom (its
  // smallest) does not read 0 while pictures load.
  if (!FBitmap) return 1.0;
  return std::min(GetZoomToFit(), 1.0);
}

void TPicturePreviewFrame::SetZoom(double Value) {
  const double lowest = std::min(GetZoomToFit(), 1.0);
  controls::TWinPaintBox32ScrollBar* hb = FScrollBox->HorzScrollBar();
  controls::TWinPaintBox32ScrollBar* vb = FScrollBox->VertScrollBar();
  const bool hVisible = FScrollBox->HorzScrollBarVisible(), vVisible = FScrollBox->VertScrollBarVisible();
  const int oldHMax = hb->maximum(), oldVMax = vb->maximum();
  const int oldH = hb->GetPosition(), oldV = vb->GetPosition();
  TBaseFilePreviewFrame::SetZoom(std::max(lowest, Value));
  SizePaintArea();
  // Each bar keeps its relative position.
  auto keep = [](bool Visible, int OldPos, int OldMax, int NewMax) {
    if (!Visible) return NewMax / 2;
    return static_cast<int>(std::lround(static_cast<double>(NewMax) * OldPos / (OldMax < 2 ? 1 : OldMax)));
  };
  FScrollBox->SetScrollBarPosition(keep(hVisible, oldH, oldHMax, hb->maximum()),
                                   keep(vVisible, oldV, oldVMax, vb->maximum()));
  FScrollBox->Invalidate(true, true);
}

void TPicturePreviewFrame::SizePaintArea() {
  if (!FBitmap) {
    FScrollBox->SetPaintBoxSize(0, 0);
    return;
  }
  // While the zoom is "fit" (negative) the area is the box itself and no bar shows.
  const double w = std::max<double>(FScrollBox->width(), FBitmap->GetWidth() * FZoom);
  const double h = std::max<double>(FScrollBox->height(), FBitmap->GetHeight() * FZoom);
  FScrollBox->SetPaintBoxSize(static_cast<int>(std::trunc(w)), static_cast<int>(std::trunc(h)));
}

QRect TPicturePreviewFrame::PictureRect() const {
  if (!FBitmap) return {};
  auto* self = const_cast<TPicturePreviewFrame*>(this);
  const double zoom = self->GetZoom();
  const int w = static_cast<int>(std::trunc(FBitmap->GetWidth() * zoom));
  const int h = static_cast<int>(std::trunc(FBitmap->GetHeight() * zoom));
  const TRect view = FScrollBox->GetViewportRect();
  const int areaW = std::max(FScrollBox->PaintBoxWidth(), view.Right - view.Left);
  const int areaH = std::max(FScrollBox->PaintBoxHeight(), view.Bottom - view.Top);
  int x = -FScrollBox->ScrollOffsetX(), y = -FScrollBox->ScrollOffsetY();
  if (w < areaW) x += (areaW - w) / 2;
  if (h < areaH) y += (areaH - h) / 2;
  return QRect(x, y, w, h);
}

void TPicturePreviewFrame::PaintBuffer(TWinPaintBox32* Sender) {
  TBitmap32* buffer = Sender->Buffer();
  if (!buffer || buffer->GetWidth() <= 0 || buffer->GetHeight() <= 0) return;
  QImage target(reinterpret_cast<uchar*>(buffer->Bits()), buffer->GetWidth(), buffer->GetHeight(),
                buffer->GetWidth() * 4, QImage::Format_ARGB32);
  QPainter p(&target);
  const QRect all(0, 0, buffer->GetWidth(), buffer->GetHeight());
  const QColor window = palette().color(QPalette::Base);
  if (!FBitmap) {
    p.fillRect(all, window);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(all.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap,
               QString::fromStdString(FEmptyPictureText));
    return;
  }
  if (FBlend) {
    // A checkerboard of 8-pixel squares that moves with the scroll positions.
    const int ox = FScrollBox->ScrollOffsetX() % 16, oy = FScrollBox->ScrollOffsetY() % 16;
    p.fillRect(all, Qt::white);
    for (int y = -oy; y < all.height(); y += 8)
      for (int x = -ox; x < all.width(); x += 8)
        if ((((x + ox) / 8) + ((y + oy) / 8)) % 2 == 0) p.fillRect(x, y, 8, 8, QColor(0xBF, 0xBF, 0xBF));
  } else {
    p.fillRect(all, window);
  }
  const QRect r = PictureRect();
  // Enlarged pictures show their pixels; reduced ones are filtered.
  p.setRenderHint(QPainter::SmoothPixmapTransform, r.width() <= FImage.width());
  p.drawImage(r, FImage);
}

void TPicturePreviewFrame::SetBitmap(const Ref<IBitmap32>& Bitmap) {
  FBitmap = Bitmap;
  FImage = Bitmap ? controls::Bitmap32ToQImage(Bitmap.get()) : QImage();
  if (!Bitmap) FEmptyPictureText = LoadResString(SPreviewPictureFailed);
  SizePaintArea();
  FScrollBox->SetScrollBarPosition(FScrollBox->PaintBoxWidth() / 2, FScrollBox->PaintBoxHeight() / 2);
  FScrollBox->Invalidate(true, true);
}

void TPicturePreviewFrame::LoadPreview(TImageOrientation Orientation) {
  TBaseFilePreviewFrame::LoadPreview(Orientation);
  LetGoOfJob(std::move(FJob));
  JoinAbandonedPreviewDecodes(false);
  auto job = std::make_shared<TLoadJob>();
  job->File = FFilename;
  job->Rotation = FRotation;
  FJob = job;
  std::weak_ptr<TPicturePreviewFrame*> alive = FAlive;
  job->Worker = std::thread([job, alive] {
    Ref<IBitmap32> bitmap = DecodePicture(job->File, job->Rotation);
    {
      std::lock_guard<std::mutex> lock(job->Lock);
      job->Bitmap = std::move(bitmap);
      job->Blend = IsAlphaPictureFile(job->File);
      job->Finished = true;
    }
    job->Done.notify_all();
    // The picture goes to the frame on the main thread (the frame may be gone by then).
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(app, [job, alive] {
        if (auto p = alive.lock(); p && *p) (*p)->ApplyLoaded(job);
      }, Qt::QueuedConnection);
    }
  });
}

bool TPicturePreviewFrame::Loading() const { return FJob && !FJob->Applied; }

void TPicturePreviewFrame::FinishLoading() {
  if (!FJob) return;
  {
    std::unique_lock<std::mutex> lock(FJob->Lock);
    FJob->Done.wait(lock, [this] { return FJob->Finished; });
  }
  ApplyLoaded(FJob);
}

void TPicturePreviewFrame::ApplyLoaded(const std::shared_ptr<TLoadJob>& Job) {
  if (Job != FJob || Job->Applied) return;
  Ref<IBitmap32> bitmap;
  {
    std::lock_guard<std::mutex> lock(Job->Lock);
    if (!Job->Finished) return;
    bitmap = Job->Bitmap;
    FBlend = Job->Blend;
  }
  Job->Applied = true;
  if (Job->Worker.joinable()) Job->Worker.join();
  if (bitmap && FBlend) bitmap->SetDrawMode(dmBlend);
  SetBitmap(bitmap);
}

void TPicturePreviewFrame::WheelNotch(bool Down) {
  const int64_t now = TickSource();
  if (TickCount < 0) {
    TickCount = now;
    return;
  }
  if (now - TickCount <= 50) return;
  TickCount = -1;
  const TNotifyEvent& request = Down ? OnNeedZoomIn : OnNeedZoomOut;
  if (request) request(this);
}

bool TPicturePreviewFrame::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != FScrollBox) return TBaseFilePreviewFrame::eventFilter(Watched, Event);
  const bool scrollable = FBitmap && (FScrollBox->HorzScrollBarVisible() || FScrollBox->VertScrollBarVisible());
  switch (Event->type()) {
    case QEvent::Resize:
      SizePaintArea();
      break;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(Event);
      FScrollBox->setFocus();
      if (scrollable && e->button() == Qt::LeftButton) {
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
      return true;
    }
    default:
      break;
  }
  return TBaseFilePreviewFrame::eventFilter(Watched, Event);
}

}  // namespace qb
