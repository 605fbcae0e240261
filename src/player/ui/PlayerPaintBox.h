#pragma once
// TPlayerPaintBox32: the software player's paint box. Its buffer holds the show in the screen's
// device pixels, also on a scaled desktop (a scale factor, or Xft.dpi above 96), where the window
// system counts widgets in larger units: the player places it by a rectangle of device pixels in
// its form, and each pixel of the buffer lands on one pixel of the screen. The widget covers the
// smallest rectangle of the form's own coordinates around that rectangle; what of it the buffer
// does not cover (less than a device pixel at an edge, at a fractional scale) is painted black.
// Unscaled, the widget's rectangle is the buffer's.
#include "player/ui/WinPaintBox32.h"

namespace qb {

class TPlayerPaintBox32 : public TWinPaintBox32 {
 public:
  explicit TPlayerPaintBox32(QWidget* Parent = nullptr);

  // Places the box: Bounds in device pixels of the parent's client area. The buffer takes the
  // size at the next paint or ResizeBuffer.
  void SetPixelBounds(const TRect& Bounds);
  TRect PixelBounds() const noexcept { return FPixelBounds; }

  // The buffer's area, in its own pixels.
  TRect ClientRect() const override { return TRect{0, 0, FPixelBounds.Width(), FPixelBounds.Height()}; }
  // Rect in the buffer's pixels; the widget's part over it is painted again.
  void InvalidateScreen(const TRect& Rect) override;
  void InvalidateScreen() override;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  // Rect of the parent's device pixels in the parent's own coordinates (every unit it covers in
  // part included).
  QRect FormRectOf(const TRect& Rect) const;
  TRect FPixelBounds{};
};

}  // namespace qb
