#pragma once
// TWinPaintBox32: a widget that paints from a 32-bit off-screen bitmap. It tracks two invalid
// areas apart: the part of the buffer its owner must redraw (InvalidBufferRect) and the part of
// the screen that must be copied again from the buffer (handed to Qt's update). A caller that
// drew into the buffer invalidates only the screen rectangles that changed; one that needs the
// buffer redrawn invalidates the buffer. The buffer is the program's own bitmap, also reachable
// as IBitmap32. It takes the viewport's size at the next paint (or when the owner calls
// ResizeBuffer), not at every resize: a box resized several times while its window is laid out,
// or never shown, sizes its buffer once or not at all.
#include <functional>
#include <vector>

#include <QImage>
#include <QRect>
#include <QWidget>

#include "bitmap/Bitmap32.h"

class QPainter;
class QRegion;

namespace qb {

// A picture drawn over the buffer at the screen's own pixels (TWinPaintBox32::PaintOverBuffer):
// Image, finer than the buffer's one pixel a unit, scaled smoothly into Rect (the widget's units)
// with Opacity.
struct TFinePicture {
  QImage Image;
  QRect Rect;
  qreal Opacity = 1;
};
// Draws the picture, or the pictures in their order.
void DrawFinePicture(QPainter& Painter, const TFinePicture& Picture);
void DrawFinePictures(QPainter& Painter, const std::vector<TFinePicture>& Pictures);

class TWinPaintBox32 : public QWidget {
 public:
  explicit TWinPaintBox32(QWidget* Parent = nullptr);
  ~TWinPaintBox32() override;

  TBitmap32* Buffer() const noexcept { return FBuffer; }
  IBitmap32* BitmapInt() const noexcept { return FBitmapInt.get(); }
  // Empty when its left equals its right.
  TRect InvalidBufferRect() const noexcept { return FInvalidBufferRect; }
  bool BufferValid() const noexcept { return FBufferValid; }

  // The buffer rectangle to redraw becomes Rect when none is pending, else the union with a
  // non-empty Rect; the buffer is marked invalid.
  virtual void InvalidateBuffer(const TRect& Rect);
  // The whole client area.
  virtual void InvalidateBuffer();
  // Copies Rect (clipped to the widget) from the buffer to the screen at the next paint.
  virtual void InvalidateScreen(const TRect& Rect);
  virtual void InvalidateScreen();
  virtual void Invalidate(bool Screen, bool Buffer);
  virtual void ValidateBuffer();
  void InvalidateScreenAndBuffer(const TRect& Rect);
  // Sizes the buffer to the viewport (a new size leaves the whole buffer to be redrawn).
  void ResizeBuffer();
  // Set by an owner whose OnPaintBuffer paints every pixel of the buffer whenever it runs: the
  // buffer's memory is then not cleared when sized, and a smaller size keeps the larger size's
  // memory (bitmap/PaintBufferSize.h). Otherwise a new size starts cleared (opaque black shows
  // where nothing was painted).
  bool PaintsWholeBuffer = false;
  // The area the owner draws into, from the widget's origin; descendants that place controls
  // of their own at the edges (scroll bars) leave those out.
  virtual TRect ClientRect() const { return TRect{0, 0, width(), height()}; }
  // The part of the widget the buffer covers (the buffer's size); the client area here.
  virtual TRect GetViewportRect() const { return ClientRect(); }

  // Draws the buffer when it is invalid (the owner's drawing); the buffer then counts as valid.
  std::function<void(TWinPaintBox32* Sender)> OnPaintBuffer;
  // Draws over the buffer's copy at every paint, the painter clipped to the region repainted (in
  // the widget's units, at the screen's pixels): an owner's pictures finer than the buffer on a
  // screen with more than one pixel per unit (a scaled screen), which it left out of the buffer.
  std::function<void(QPainter& Painter)> OnPaintOverBuffer;

 protected:
  // Runs OnPaintOverBuffer with the painter clipped to Region (what is repainted); a descendant
  // may draw its own pictures there too.
  virtual void PaintOverBuffer(QPainter& Painter, const QRegion& Region);
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  // The viewport may have a new size: when it differs from the buffer's, the buffer takes it at
  // the next paint and is redrawn whole then.
  void ViewportResized();

 private:
  Ref<IBitmap32> FBitmapInt;
  TBitmap32* FBuffer = nullptr;
  TRect FInvalidBufferRect{};
  bool FBufferValid = false;
};

}  // namespace qb
