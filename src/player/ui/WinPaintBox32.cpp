#include "player/ui/WinPaintBox32.h"

#include <algorithm>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

namespace qb {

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
  if (FBuffer->GetWidth() == width() && FBuffer->GetHeight() == height()) return;
  FBuffer->SetSize(std::max(width(), 0), std::max(height(), 0));
  FBufferValid = false;
}

void TWinPaintBox32::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  ResizeBuffer();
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
    // A view of the buffer's memory, no copy; only the region Qt asks for is drawn.
    const QImage image(reinterpret_cast<const uchar*>(FBuffer->Bits()), w, h, w * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : Event->region()) painter.drawImage(r.topLeft(), image, r);
  }
  FBuffer->Unlock();
}

}  // namespace qb
