#include "player/ui/WinPaintBox32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include "bitmap/PaintBufferSize.h"
#include "player/ui/detail/PaintRows.h"

namespace qb {

namespace {

// The painter's target when the buffer's rows can be copied into it directly: a 32-bit image
// (a raster backing store or pixmap) reached through a whole-pixel translation (no scaling for a
// high-density screen). Offset receives that translation; Opaque tells that the target keeps an
// alpha channel, which must become 0xFF.
QImage* DirectTarget(QPainter& Painter, QPoint& Offset, bool& Opaque) {
  QImage* image = detail::ImageTarget(Painter, Opaque);
  if (!image) return nullptr;
  const QTransform t = Painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return nullptr;
  if (t.dx() != std::trunc(t.dx()) || t.dy() != std::trunc(t.dy())) return nullptr;
  Offset = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
  return image;
}

}  // namespace

TWinPaintBox32::TWinPaintBox32(QWidget* Parent) : QWidget(Parent) {
  FBitmapInt = Ref<IBitmap32>(New<TBitmap32Imp>(true));
  FBuffer = AsTBitmap32(FBitmapInt.get());
  // The buffer covers every pixel: Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
}

TWinPaintBox32::~TWinPaintBox32() {
  FBuffer = nullptr;
  FBitmapInt = nullptr;
}

void TWinPaintBox32::InvalidateBuffer(const TRect& Rect) {
  if (FInvalidBufferRect.Left == FInvalidBufferRect.Right) {
    FInvalidBufferRect = Rect;
  } else if (!Rect.IsEmpty()) {
    FInvalidBufferRect = TRect{std::min(FInvalidBufferRect.Left, Rect.Left), std::min(FInvalidBufferRect.Top, Rect.Top),
                               std::max(FInvalidBufferRect.Right, Rect.Right),
                               std::max(FInvalidBufferRect.Bottom, Rect.Bottom)};
  }
  FBufferValid = false;
}

void TWinPaintBox32::InvalidateBuffer() {
  FInvalidBufferRect = ClientRect();
  FBufferValid = false;
}

void TWinPaintBox32::InvalidateScreen(const TRect& Rect) {
  const TRect r{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, width()),
                std::min(Rect.Bottom, height())};
  if (r.IsEmpty()) return;
  update(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

void TWinPaintBox32::InvalidateScreen() { InvalidateScreen(ClientRect()); }

void TWinPaintBox32::Invalidate(bool Screen, bool Buffer) {
  if (Buffer) InvalidateBuffer();
  if (Screen) InvalidateScreen();
}

void TWinPaintBox32::ValidateBuffer() {
  FBufferValid = true;
  FInvalidBufferRect = TRect{};
}

void TWinPaintBox32::InvalidateScreenAndBuffer(const TRect& Rect) {
  InvalidateBuffer(Rect);
  InvalidateScreen(Rect);
}

void TWinPaintBox32::ResizeBuffer() {
  const TRect viewport = GetViewportRect();
  const int w = std::max(viewport.Width(), 0), h = std::max(viewport.Height(), 0);
  if (FBuffer->GetWidth() == w && FBuffer->GetHeight() == h) return;
  if (PaintsWholeBuffer)
    SetPaintBufferSize(FBuffer, w, h);
  else
    FBuffer->SetSize(w, h);
  // Nothing of the buffer stands where it stood: all of it is drawn again.
  FInvalidBufferRect = ClientRect();
  FBufferValid = false;
}

void TWinPaintBox32::ViewportResized() {
  const TRect viewport = GetViewportRect();
  if (FBuffer->GetWidth() != std::max(viewport.Width(), 0) || FBuffer->GetHeight() != std::max(viewport.Height(), 0)) {
    FInvalidBufferRect = ClientRect();
    FBufferValid = false;
  }
}

void TWinPaintBox32::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ViewportResized();
}

void TWinPaintBox32::paintEvent(QPaintEvent* Event) {
  ResizeBuffer();
  if (!FBufferValid) {
    if (OnPaintBuffer) OnPaintBuffer(this);
    ValidateBuffer();
  }
  const int w = FBuffer->GetWidth(), h = FBuffer->GetHeight();
  if (w <= 0 || h <= 0) return;
  FBuffer->Lock();
  {
    // Only the region Qt asks for is copied, in one paint for all its rectangles.
    QPainter painter(this);
    QPoint offset;
    bool opaque = false;
    if (QImage* target = DirectTarget(painter, offset, opaque)) {
      // The target's pixels have the buffer's layout: each rectangle's rows are copied straight
      // into it, kept inside the buffer, the target and the painter's clip (which leaves out
      // what other widgets cover), all in target coordinates.
      QRegion area = Event->region().translated(offset) & QRect(offset, QSize(w, h)) & target->rect();
      const QRegion clip = painter.paintEngine()->systemClip();
      if (!clip.isEmpty()) area &= clip;
      uint8_t* const targetBits = target->bits();
      const qsizetype targetStride = target->bytesPerLine();
      const auto* const bufferBits = reinterpret_cast<const uint8_t*>(FBuffer->Bits());
      const qsizetype bufferStride = qsizetype{w} * 4;
      for (const QRect& r : area) {
        const QPoint from = r.topLeft() - offset;
        detail::CopyRows(targetBits + r.top() * targetStride + qsizetype{r.left()} * 4, targetStride,
                         bufferBits + from.y() * bufferStride + qsizetype{from.x()} * 4, bufferStride, r.height(),
                         r.width(), opaque);
      }
    } else {
      // A view of the buffer's memory, no copy.
      const QImage image(reinterpret_cast<const uchar*>(FBuffer->Bits()), w, h, w * 4, QImage::Format_RGB32);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      for (const QRect& r : Event->region()) painter.drawImage(r.topLeft(), image, r);
    }
    PaintOverBuffer(painter, Event->region());
  }
  FBuffer->Unlock();
}

void TWinPaintBox32::PaintOverBuffer(QPainter& Painter, const QRegion& Region) {
  if (!OnPaintOverBuffer) return;
  Painter.setClipRegion(Region);
  OnPaintOverBuffer(Painter);
}

void DrawFinePicture(QPainter& Painter, const TFinePicture& Picture) {
  Painter.save();
  Painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  Painter.setRenderHint(QPainter::SmoothPixmapTransform);
  Painter.setOpacity(Picture.Opacity);
  Painter.drawImage(Picture.Rect, Picture.Image);
  Painter.restore();
}

void DrawFinePictures(QPainter& Painter, const std::vector<TFinePicture>& Pictures) {
  for (const TFinePicture& p : Pictures) DrawFinePicture(Painter, p);
}

}  // namespace qb
