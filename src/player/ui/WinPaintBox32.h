#pragma once
// TWinPaintBox32: a widget that paints from a 32-bit off-screen bitmap. It tracks two invalid
// areas apart: the part of the buffer its owner must redraw (InvalidBufferRect) and the part of
// the screen that must be copied again from the buffer (handed to Qt's update). A caller that
// drew into the buffer invalidates only the screen rectangles that changed; one that needs the
// buffer redrawn invalidates the buffer. The buffer is the program's own bitmap, also reachable
// as IBitmap32.
#include <functional>

#include <QWidget>

#include "bitmap/Bitmap32.h"

namespace qb {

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
  // Sizes the buffer to the viewport (a new size leaves the buffer to be redrawn).
  void ResizeBuffer();
  // The area the owner draws into, from the widget's origin; descendants that place controls
  // of their own at the edges (scroll bars) leave those out.
  virtual TRect ClientRect() const { return TRect{0, 0, width(), height()}; }
  // The part of the widget the buffer covers (the buffer's size); the client area here.
  virtual TRect GetViewportRect() const { return ClientRect(); }

  // Draws the buffer when it is invalid (the owner's drawing); the buffer then counts as valid.
  std::function<void(TWinPaintBox32* Sender)> OnPaintBuffer;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  Ref<IBitmap32> FBitmapInt;
  TBitmap32* FBuffer = nullptr;
  TRect FInvalidBufferRect{};
  bool FBufferValid = false;
};

}  // namespace qb
