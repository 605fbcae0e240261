#pragma once
// TScrollerWinPaintBox32: the buffered paint box with a pair of scroll bars over a larger
// virtual paint area. The owner states the area's size; a bar is shown in each direction where
// the area does not fit, the window contents scroll with the bars, and the owner learns through
// the buffer's invalid rectangle (and OnScroll) which band was uncovered and must be drawn again.
// The buffer covers the viewport, the client area without the bars.
//
// TWinPaintBox32ScrollBar: a scroll bar that keeps its size while hidden (a hidden bar has no
// size of its own, so the arrangement can tell shown bars from hidden ones by their size) and
// reports position 0 meanwhile, so the area is shown from its origin in that direction.
#include <functional>

#include <QScrollBar>

#include "player/ui/WinPaintBox32.h"

namespace qb::controls {

class TWinPaintBox32ScrollBar : public QScrollBar {
 public:
  TWinPaintBox32ScrollBar(Qt::Orientation Orientation, QWidget* Parent);

  // The stored size while hidden (when one is stored), else the widget's.
  int GetWidth() const { return FWidth != -1 ? FWidth : width(); }
  int GetHeight() const { return FHeight != -1 ? FHeight : height(); }
  // While a size is stored (the bar is hidden) the stored one changes, else the widget's.
  void SetWidth(int Value);
  void SetHeight(int Value);
  // 0 while hidden.
  int GetPosition() const { return GetVisible() ? value() : 0; }
  void SetPosition(int Value) { setValue(Value); }
  bool GetVisible() const { return !isHidden(); }
  // Showing gives the bar its stored size back; hiding stores a non-zero size and shrinks the
  // widget to nothing.
  void SetVisible(bool Value);

 private:
  int FHeight = -1;
  int FWidth = -1;
};

class TScrollerWinPaintBox32 : public TWinPaintBox32 {
 public:
  static constexpr int ScrollBarSize = 14;

  explicit TScrollerWinPaintBox32(QWidget* Parent = nullptr);
  ~TScrollerWinPaintBox32() override;

  // The client area without the visible bars (never below 0).
  TRect ClientRect() const override;
  TRect GetViewportRect() const override;

  int PaintBoxWidth() const noexcept { return FPaintBoxWidth; }
  int PaintBoxHeight() const noexcept { return FPaintBoxHeight; }
  // Shows or hides the bar of that direction and sets its range.
  virtual void SetPaintBoxWidth(int Value);
  virtual void SetPaintBoxHeight(int Value);
  // Both sizes at once: decides both bars together (one bar can make the other necessary).
  void SetPaintBoxSize(int Width, int Height);
  // Scrolls to the positions (clamped to the bars' ranges; a direction whose bar may not show
  // keeps its offset). The uncovered band is invalidated on the screen only: the owner redraws
  // the buffer in OnScroll.
  void SetScrollBarPosition(int HorzPos, int VertPos);

  bool VertScrollBarVisible() const noexcept { return FVertScrollBarVisible; }
  bool HorzScrollBarVisible() const noexcept { return FHorzScrollBarVisible; }
  void SetVertScrollBarVisible(bool Value);
  void SetHorzScrollBarVisible(bool Value);

  TWinPaintBox32ScrollBar* VertScrollBar() const noexcept { return FVertScrollBar; }
  TWinPaintBox32ScrollBar* HorzScrollBar() const noexcept { return FHorzScrollBar; }
  // The corner piece between the two bars.
  QWidget* Panel() const noexcept { return FPanel; }

  int ScrollOffsetX() const { return FHorzScrollBar->GetPosition(); }
  int ScrollOffsetY() const { return FVertScrollBar->GetPosition(); }
  // The virtual area in client coordinates.
  TRect PaintBoxClientRect() const;

  // Places the bars at the right and bottom edges and shows the corner piece when both show.
  virtual void ArrangeScrollBars();

  std::function<void(TScrollerWinPaintBox32* Sender)> OnScroll;

 protected:
  // A bar's new position: scrolls the window contents by the change and invalidates the
  // uncovered band in buffer and screen.
  virtual void ScrollBarScroll(TWinPaintBox32ScrollBar* Sender, int& ScrollPos);
  // A bar's position changed (null: from SetScrollBarPosition); fires OnScroll.
  virtual void ScrollBarChange(TWinPaintBox32ScrollBar* Sender);
  // Moves the window contents (and the buffer with them) by (Dx, Dy) over the viewport; the
  // uncovered part is repainted from the buffer.
  void ScrollContents(int Dx, int Dy);

  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void ConnectBars(bool Connect);

  int FPaintBoxWidth = 0;
  int FPaintBoxHeight = 0;
  TWinPaintBox32ScrollBar* FVertScrollBar = nullptr;
  TWinPaintBox32ScrollBar* FHorzScrollBar = nullptr;
  bool FVertScrollBarVisible = true;
  bool FHorzScrollBarVisible = true;
  QWidget* FPanel = nullptr;
  int OldHorzPosition = 0;
  int OldVertPosition = 0;
  bool FBarsConnected = false;
};

}  // namespace qb::controls
