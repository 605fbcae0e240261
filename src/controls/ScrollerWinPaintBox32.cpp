/*
 * Shows a virtual area larger than the widget through a buffered viewport with two scroll bars. A
 * new area size or a widget resize goes through the size setters, which show or hide the bars,
 * arrange them and set their ranges. A bar's valueChanged runs ScrollBarChange and
 * ScrollBarScroll, which moves buffer and screen together and invalidates the uncovered band;
 * OnScroll comes last. SetScrollBarPosition is a second path that moves both directions in one
 * step. Both paths work out the shift from OldHorzPosition and OldVertPosition, so these must be
 * updated with each scroll.
 */
#include "controls/ScrollerWinPaintBox32.h"

#include <algorithm>

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QSignalBlocker>

namespace qb::controls {

// ---- TWinPaintBox32ScrollBar

TWinPaintBox32ScrollBar::TWinPaintBox32ScrollBar(Qt::Orientation Orientation, QWidget* Parent)
    : QScrollBar(Orientation, Parent) {}

void TWinPaintBox32ScrollBar::SetWidth(int Value) {
  if (FWidth != -1)
    FWidth = Value;
  else
    resize(Value, height());
}

void TWinPaintBox32ScrollBar::SetHeight(int Value) {
  if (FHeight != -1)
    FHeight = Value;
  else
    resize(width(), Value);
}

void TWinPaintBox32ScrollBar::SetVisible(bool Value) {
  if (Value) {
    int w = width(), h = height();
    if (FHeight != -1 && FHeight != h) h = FHeight;
    if (FWidth != -1 && FWidth != w) w = FWidth;
    FHeight = -1;
    FWidth = -1;
    if (w != width() || h != height()) resize(w, h);
  } else {
    // A second hide finds the widget at 0 x 0; without these tests it would overwrite the stored
    // size with zeros.
    if (height() != 0) FHeight = height();
    if (width() != 0) FWidth = width();
    resize(0, 0);
  }
  setVisible(Value);
}

// ---- TScrollerWinPaintBox32

TScrollerWinPaintBox32::TScrollerWinPaintBox32(QWidget* Parent) : TWinPaintBox32(Parent) {
  FHorzScrollBar = new TWinPaintBox32ScrollBar(Qt::Horizontal, this);
  FVertScrollBar = new TWinPaintBox32ScrollBar(Qt::Vertical, this);
  for (TWinPaintBox32ScrollBar* bar : {FHorzScrollBar, FVertScrollBar}) {
    bar->hide();
    bar->setSingleStep(10);
    bar->setPageStep(50);
    bar->setRange(0, 0);
  }
  FHorzScrollBar->resize(100, ScrollBarSize);
  FVertScrollBar->resize(ScrollBarSize, 100);
  // Hidden from the start: the bars keep their sizes in the stored fields.
  FHorzScrollBar->SetVisible(false);
  // Both bars now have a stored size and report position 0, which is what the remembered positions
  // below start from.
  FVertScrollBar->SetVisible(false);
  OldHorzPosition = FHorzScrollBar->GetPosition();
  OldVertPosition = FVertScrollBar->GetPosition();

  FPanel = new QWidget(this);
  FPanel->setAutoFillBackground(true);
  QPalette pal = FPanel->palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  FPanel->setPalette(pal);
  FPanel->hide();
  ConnectBars(true);
}

// The bars are child widgets that the base class deletes later, so no valueChanged may reach this
// class once its members are gone.
TScrollerWinPaintBox32::~TScrollerWinPaintBox32() { ConnectBars(false); }

void TScrollerWinPaintBox32::ConnectBars(bool Connect) {
  // A second connection would run ScrollBarChange twice for one change.
  if (Connect == FBarsConnected) return;
  FBarsConnected = Connect;
  for (TWinPaintBox32ScrollBar* bar : {FHorzScrollBar, FVertScrollBar}) {
    if (Connect)
      QObject::connect(bar, &QScrollBar::valueChanged, this, [this, bar](int) { ScrollBarChange(bar); });
    else
      QObject::disconnect(bar, &QScrollBar::valueChanged, this, nullptr);
  }
}

TRect TScrollerWinPaintBox32::ClientRect() const {
  TRect r = TWinPaintBox32::ClientRect();
  if (FVertScrollBar && FVertScrollBar->GetVisible()) r.Right = std::max(r.Right - FVertScrollBar->GetWidth(), 0);
  if (FHorzScrollBar && FHorzScrollBar->GetVisible()) r.Bottom = std::max(r.Bottom - FHorzScrollBar->GetHeight(), 0);
  return r;
}

TRect TScrollerWinPaintBox32::GetViewportRect() const { return ClientRect(); }

TRect TScrollerWinPaintBox32::PaintBoxClientRect() const {
  const int x = -ScrollOffsetX(), y = -ScrollOffsetY();
  return TRect{x, y, x + FPaintBoxWidth, y + FPaintBoxHeight};
}

void TScrollerWinPaintBox32::SetPaintBoxWidth(int Value) {
  FPaintBoxWidth = Value;
  // A bar needs at least two pixels of excess: with a client width of 200, an area of 201 gets
  // none and one of 202 does.
  FHorzScrollBar->SetVisible(FHorzScrollBarVisible && ClientRect().Width() + 1 < FPaintBoxWidth);
  ArrangeScrollBars();
  // Lowering the maximum below the current value makes Qt clamp the value and emit valueChanged,
  // so a smaller area can scroll the contents and fire OnScroll from here.
  FHorzScrollBar->setMaximum(std::max(FPaintBoxWidth - ClientRect().Width(), 0));
}

void TScrollerWinPaintBox32::SetPaintBoxHeight(int Value) {
  FPaintBoxHeight = Value;
  FVertScrollBar->SetVisible(FVertScrollBarVisible && ClientRect().Height() + 1 < FPaintBoxHeight);
  ArrangeScrollBars();
  FVertScrollBar->setMaximum(std::max(FPaintBoxHeight - ClientRect().Height(), 0));
}

void TScrollerWinPaintBox32::SetPaintBoxSize(int Width, int Height) {
  FPaintBoxWidth = Width;
  FPaintBoxHeight = Height;
  const TRect full = TWinPaintBox32::ClientRect();
  const int w = full.Width(), h = full.Height();
  bool vert = FVertScrollBarVisible && h + 1 < FPaintBoxHeight;
  bool horz = FHorzScrollBarVisible && w + 1 < FPaintBoxWidth;
  // One bar takes room from the other direction. In a 200 x 100 client with bars 14 thick, an area
  // of 190 x 300 needs only the vertical bar at first; then 200 - 14 = 186 is less than 190, so
  // the horizontal one is shown too.
  if (vert && !horz)
    horz = FHorzScrollBarVisible && w - FVertScrollBar->GetWidth() < FPaintBoxWidth;
  else if (horz && !vert)
    vert = FVertScrollBarVisible && h - FHorzScrollBar->GetHeight() < FPaintBoxHeight;
  // Both are set before the setters run, because each setter measures ClientRect, which the other
  // direction's bar shortens.
  FVertScrollBar->SetVisible(vert);
  FHorzScrollBar->SetVisible(horz);
  SetPaintBoxWidth(FPaintBoxWidth);
  SetPaintBoxHeight(FPaintBoxHeight);
}

// Value only permits the bar; SetPaintBoxHeight then decides from the fit whether it shows.
void TScrollerWinPaintBox32::SetVertScrollBarVisible(bool Value) {
  FVertScrollBarVisible = Value;
  SetPaintBoxHeight(FPaintBoxHeight);
}

void TScrollerWinPaintBox32::SetHorzScrollBarVisible(bool Value) {
  FHorzScrollBarVisible = Value;
  SetPaintBoxWidth(FPaintBoxWidth);
}

void TScrollerWinPaintBox32::ArrangeScrollBars() {
  const int w = width(), h = height();
  const bool horz = FHorzScrollBar->GetVisible(), vert = FVertScrollBar->GetVisible();
  if (vert) {
    const int bw = FVertScrollBar->GetWidth();
    FVertScrollBar->setGeometry(w - bw, 0, bw, std::max(h - (horz ? FHorzScrollBar->GetHeight() : 0), 0));
  }
  if (horz) {
    const int bh = FHorzScrollBar->GetHeight();
    FHorzScrollBar->setGeometry(0, h - bh, std::max(w - (vert ? FVertScrollBar->GetWidth() : 0), 0), bh);
  }
  if (horz && vert) {
    // QRect's right() and bottom() are the last pixels inside, hence the + 1. In a 200 x 100
    // widget with bars 14 thick the panel lies at (186, 86).
    FPanel->setGeometry(FHorzScrollBar->geometry().right() + 1, FVertScrollBar->geometry().bottom() + 1,
                        FVertScrollBar->GetWidth(), FHorzScrollBar->GetHeight());
    FPanel->show();
  } else {
    FPanel->hide();
  }
}

void TScrollerWinPaintBox32::ScrollContents(int Dx, int Dy) {
  if (Dx == 0 && Dy == 0) return;
  // The buffer moves with the screen, so that what the screen shows and the buffer holds stay
  // the same picture; only the uncovered band needs the owner's drawing.
  Buffer()->Roll(Dx, Dy, false, 0);
  const TRect c = ClientRect();
  // The overload with a rectangle leaves child widgets in place; without it the bars would move
  // along with the contents.
  scroll(Dx, Dy, QRect(c.Left, c.Top, c.Width(), c.Height()));
}

// A horizontal position going from 30 to 45 gives dx = -15: the contents move left and the last 15
// columns of the viewport are uncovered. Only one bar is the sender, so dx or dy stays 0 and one
// band is enough.
void TScrollerWinPaintBox32::ScrollBarScroll(TWinPaintBox32ScrollBar* Sender, int& ScrollPos) {
  int dx = 0, dy = 0;
  if (Sender == FHorzScrollBar) {
    dx = OldHorzPosition - ScrollPos;
    OldHorzPosition = ScrollPos;
  } else if (Sender == FVertScrollBar) {
    dy = OldVertPosition - ScrollPos;
    OldVertPosition = ScrollPos;
  }
  ScrollContents(dx, dy);
  const TRect v = GetViewportRect();
  const int r = v.Right, b = v.Bottom;
  TRect band{};
  if (dx < 0)
    band = TRect{r + dx, 0, r, b};
  else if (dx > 0)
    band = TRect{0, 0, dx, b};
  if (dx != 0) {
    InvalidateBuffer(band);
    InvalidateScreen(band);
  }
  if (dy < 0)
    band = TRect{0, b + dy, r, b};
  else if (dy > 0)
    band = TRect{0, 0, r, dy};
  if (dy != 0) {
    InvalidateBuffer(band);
    InvalidateScreen(band);
  }
}

void TScrollerWinPaintBox32::ScrollBarChange(TWinPaintBox32ScrollBar* Sender) {
  if (Sender) {
    int pos = Sender->GetPosition();
    const int before = pos;
    ScrollBarScroll(Sender, pos);
    // An override of ScrollBarScroll can change the position through its reference. Setting the
    // bar to it emits valueChanged again and re-enters this method.
    if (pos != before) Sender->SetPosition(pos);
  }
  if (OnScroll) OnScroll(this);
}

void TScrollerWinPaintBox32::SetScrollBarPosition(int HorzPos, int VertPos) {
  const int h = FHorzScrollBarVisible
                    ? std::clamp(HorzPos, FHorzScrollBar->minimum(), std::max(FHorzScrollBar->maximum(), FHorzScrollBar->minimum()))
                    : OldHorzPosition;
  const int v = FVertScrollBarVisible
                    ? std::clamp(VertPos, FVertScrollBar->minimum(), std::max(FVertScrollBar->maximum(), FVertScrollBar->minimum()))
                    : OldVertPosition;
  if (h == OldHorzPosition && v == OldVertPosition) return;
  // Left connected, each SetPosition would scroll and fire OnScroll on its own; this way a
  // diagonal move is one scroll and one OnScroll.
  ConnectBars(false);
  FHorzScrollBar->SetPosition(h);
  FVertScrollBar->SetPosition(v);
  ScrollContents(OldHorzPosition - h, OldVertPosition - v);
  OldHorzPosition = h;
  OldVertPosition = v;
  ConnectBars(true);
  // Null skips ScrollBarScroll, since the contents have already moved.
  ScrollBarChange(nullptr);
}

void TScrollerWinPaintBox32::paintEvent(QPaintEvent* Event) {
  TWinPaintBox32::paintEvent(Event);
  if (FHorzScrollBar->GetVisible() && FVertScrollBar->GetVisible()) {
    QPainter painter(this);
    const int left = FHorzScrollBar->geometry().right() + 1, top = FVertScrollBar->geometry().bottom() + 1;
    painter.fillRect(QRect(left, top, width() - left, height() - top), palette().color(QPalette::Button));
  }
}

void TScrollerWinPaintBox32::resizeEvent(QResizeEvent* Event) {
  TWinPaintBox32::resizeEvent(Event);
  // The area is unchanged, but whether it fits depends on the new widget size, so bars and ranges
  // are worked out again.
  SetPaintBoxSize(FPaintBoxWidth, FPaintBoxHeight);
  ArrangeScrollBars();
  // The bars may have changed the viewport; the buffer follows at the next paint.
  ViewportResized();
}

}  // namespace qb::controls
