#include "player/ui/PlayerPaintBox.h"

#include <cmath>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include "player/ui/detail/PaintRows.h"

namespace qb {

TPlayerPaintBox32::TPlayerPaintBox32(QWidget* Parent) : TWinPaintBox32(Parent) {}

QRect TPlayerPaintBox32::FormRectOf(const TRect& Rect) const {
  const double ratio = devicePixelRatioF();
  const int left = static_cast<int>(std::floor(Rect.Left / ratio)),
            top = static_cast<int>(std::floor(Rect.Top / ratio));
  const int right = static_cast<int>(std::ceil(Rect.Right / ratio)),
            bottom = static_cast<int>(std::ceil(Rect.Bottom / ratio));
  return QRect(left, top, right - left, bottom - top);
}

void TPlayerPaintBox32::SetPixelBounds(const TRect& Bounds) {
  FPixelBounds = Bounds;
  setGeometry(FormRectOf(Bounds));
  ViewportResized();
}

void TPlayerPaintBox32::InvalidateScreen(const TRect& Rect) {
  const TRect inForm{Rect.Left + FPixelBounds.Left, Rect.Top + FPixelBounds.Top, Rect.Right + FPixelBounds.Left,
                     Rect.Bottom + FPixelBounds.Top};
  const QRect r = FormRectOf(inForm).translated(-pos()) & rect();
  if (!r.isEmpty()) update(r);
}

void TPlayerPaintBox32::InvalidateScreen() { update(); }

void TPlayerPaintBox32::paintEvent(QPaintEvent* Event) {
  ResizeBuffer();
  if (!BufferValid()) {
    if (OnPaintBuffer) OnPaintBuffer(this);
    ValidateBuffer();
  }
  TBitmap32* buffer = Buffer();
  const int w = buffer->GetWidth(), h = buffer->GetHeight();
  buffer->Lock();
  {
    QPainter painter(this);
    const QTransform t = painter.deviceTransform();
    bool opaque = false;
    QImage* target = detail::ImageTarget(painter, opaque);
    // A widget is painted through its place in the window, scaled by the device pixel ratio.
    if (target && t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0) {
      // The form's origin in the target: the box's origin less the box's place in the form. The
      // buffer's first pixel lands on its bounds' top left from there.
      const QPointF form = t.map(QPointF(0, 0)) - QPointF(x() * t.m11(), y() * t.m22());
      const QRect bufferRect(static_cast<int>(std::lround(form.x())) + FPixelBounds.Left,
                             static_cast<int>(std::lround(form.y())) + FPixelBounds.Top, w, h);
      // The device pixels asked for: each rectangle of the region with every pixel it touches,
      // inside the widget, the target and the painter's clip (which leaves out what other
      // widgets cover).
      QRegion area;
      for (const QRect& r : Event->region()) area += t.mapRect(QRectF(r)).toAlignedRect();
      area &= t.mapRect(QRectF(rect())).toAlignedRect() & target->rect();
      const QRegion clip = painter.paintEngine()->systemClip();
      if (!clip.isEmpty()) area &= clip;
      uint8_t* const targetBits = target->bits();
      const qsizetype targetStride = target->bytesPerLine();
      const auto* const bufferBits = reinterpret_cast<const uint8_t*>(buffer->Bits());
      const qsizetype bufferStride = qsizetype{w} * 4;
      for (const QRect& r : area& bufferRect) {
        const QPoint from = r.topLeft() - bufferRect.topLeft();
        detail::CopyRows(targetBits + r.top() * targetStride + qsizetype{r.left()} * 4, targetStride,
                         bufferBits + from.y() * bufferStride + qsizetype{from.x()} * 4, bufferStride, r.height(),
                         r.width(), opaque);
      }
      for (const QRect& r : area - bufferRect)
        for (int y = r.top(); y <= r.bottom(); ++y) {
          auto* row = reinterpret_cast<uint32_t*>(targetBits + y * targetStride) + r.left();
          std::fill(row, row + r.width(), 0xFF000000u);
        }
    } else {
      // Another device (a grab into a pixmap of another engine): the buffer as an image of the
      // device's pixel ratio, each of its pixels one of the device.
      const double ratio = devicePixelRatioF();
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(rect(), Qt::black);
      if (w > 0 && h > 0) {
        QImage image(reinterpret_cast<const uchar*>(buffer->Bits()), w, h, w * 4, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        painter.drawImage(QPointF(FPixelBounds.Left / ratio - x(), FPixelBounds.Top / ratio - y()), image);
      }
    }
  }
  buffer->Unlock();
}

}  // namespace qb
