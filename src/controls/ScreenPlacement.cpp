#include "controls/ScreenPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace qb::controls {

namespace {

int64_t OverlapArea(const QRect& A, const QRect& B) {
  const QRect common = A.intersected(B);
  return common.isEmpty() ? 0 : int64_t(common.width()) * common.height();
}

// The distance between the centres, squared: which area is nearest to a frame that overlaps none.
int64_t CentreDistance(const QRect& A, const QRect& B) {
  const QPoint d = A.center() - B.center();
  return int64_t(d.x()) * d.x() + int64_t(d.y()) * d.y();
}

// The margins the window manager's frame adds around Window; none while it is not framed.
QMargins FrameMargins(const QWidget* Window) {
  const QRect outer = Window->frameGeometry(), inner = Window->geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

bool Framed(const QWidget* Window) { return !FrameMargins(Window).isNull(); }

bool Frameless(const QWidget* Window) { return Window->windowFlags().testFlag(Qt::FramelessWindowHint); }

// Gives Window the size Inner. A minimum size larger than that (a window made for a larger screen
// than the area it is placed in) is lowered to it: it would keep the frame beyond the area's edge.
void TakeSize(QWidget* Window, const QSize& Inner) {
  const QSize least = Window->minimumSize();
  if (least.width() > Inner.width() || least.height() > Inner.height()) Window->setMinimumSize(least.boundedTo(Inner));
  if (Inner != Window->size()) Window->resize(Inner);
}

// Moves Window (and shrinks it, its minimum size too) so that its frame lies within a screen's
// area.
void PlaceWhollyOnScreen(QWidget* Window) {
  if (Window->isMaximized() || Window->isFullScreen()) return;
  const QMargins margins = FrameMargins(Window);
  const QRect frame = Window->geometry().marginsAdded(margins);
  const QRect place = WhollyWithin(frame, ScreenAreas());
  if (place == frame) return;
  if (place.size() != frame.size()) TakeSize(Window, place.marginsRemoved(margins).size());
  // A top-level window's position is its frame's.
  Window->move(place.topLeft());
}

// The available area of Window's screen (the primary screen's before it has one).
QRect AreaOf(const QWidget* Window) {
  QScreen* screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Moves Window (and shrinks it, its minimum size too) so that its frame lies in the middle of its
// screen's area.
void PlaceInTheMiddle(QWidget* Window) {
  if (Window->isMaximized() || Window->isFullScreen()) return;
  const QRect area = AreaOf(Window);
  if (area.isEmpty()) return;
  const QMargins margins = FrameMargins(Window);
  const QRect frame = Window->geometry().marginsAdded(margins);
  const QRect place = CentredWithin(frame, area);
  TakeSize(Window, place.marginsRemoved(margins).size());
  // A top-level window's position is its frame's.
  Window->move(place.topLeft());
}

// Places its window once more when the window manager has framed it, then goes. The frame's
// extents may come after the window's first move, so a few ticks of a timer ask again; a window
// that no window manager frames keeps its place after them.
class TPlaceWhenFramed : public QObject {
 public:
  // OnlyWhereLeft: place only a window still where it was when the watch began (a window the user
  // or the program moved meanwhile stays where it was put).
  TPlaceWhenFramed(QWidget* Window, void (*Place)(QWidget*), bool OnlyWhereLeft)
      : QObject(Window), FWindow(Window), FPlace(Place), FOnlyWhereLeft(OnlyWhereLeft), FLeftAt(Window->pos()) {
    Window->installEventFilter(this);
    FTimer.setInterval(100);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
      if (++FTicks > 30)
        Stop();
      else
        Check();
    });
    if (Window->isVisible()) FTimer.start();
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched != FWindow) return false;
    switch (Event->type()) {
      case QEvent::Show:
        if (!FTimer.isActive()) FTimer.start();
        Check();
        break;
      case QEvent::Move:
      case QEvent::Resize: Check(); break;
      case QEvent::Hide: Stop(); break;
      default: break;
    }
    return false;
  }

  bool Watching() const noexcept { return FWatching; }
  bool Places(void (*Place)(QWidget*)) const noexcept { return FPlace == Place; }

 private:
  void Check() {
    if (!FWatching || !FWindow || !FWindow->isVisible() || !Framed(FWindow)) return;
    Stop();
    // Framed with static gravity the window keeps its inner place, else its frame takes it.
    if (FOnlyWhereLeft && FWindow->geometry().topLeft() != FLeftAt && FWindow->pos() != FLeftAt) return;
    FPlace(FWindow);
  }

  void Stop() {
    if (!FWatching) return;
    FWatching = false;
    FTimer.stop();
    if (FWindow) FWindow->removeEventFilter(this);
    deleteLater();
  }

  QPointer<QWidget> FWindow;
  void (*FPlace)(QWidget*);
  bool FOnlyWhereLeft;
  QPoint FLeftAt;
  QTimer FTimer;
  int FTicks = 0;
  bool FWatching = true;
};

}  // namespace

QRect WhollyWithin(const QRect& Frame, const std::vector<QRect>& Areas) {
  const QRect* best = nullptr;
  int64_t bestOverlap = 0, bestDistance = std::numeric_limits<int64_t>::max();
  for (const QRect& area : Areas) {
    if (area.isEmpty()) continue;
    const int64_t overlap = OverlapArea(Frame, area), distance = CentreDistance(Frame, area);
    if (!best || overlap > bestOverlap || (overlap == bestOverlap && overlap == 0 && distance < bestDistance)) {
      best = &area;
      bestOverlap = overlap;
      bestDistance = distance;
    }
  }
  if (!best) return Frame;
  QRect place(Frame.topLeft(), Frame.size().boundedTo(best->size()));
  place.moveLeft(std::clamp(place.left(), best->left(), best->right() - place.width() + 1));
  place.moveTop(std::clamp(place.top(), best->top(), best->bottom() - place.height() + 1));
  return place;
}

std::vector<QRect> ScreenAreas() {
  std::vector<QRect> areas;
  for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
  return areas;
}

namespace {

// Places Window now and once more when the window manager has framed it.
void PlaceNowAndWhenFramed(QWidget* Window, void (*Place)(QWidget*), bool OnlyWhereLeft) {
  if (!Window || !Window->isWindow()) return;
  Place(Window);
  if (Frameless(Window) || (Window->isVisible() && Framed(Window))) return;
  // One watcher at a time: a later placement of another kind replaces the one waiting.
  const QObjectList children = Window->children();
  for (QObject* child : children)
    if (auto* watcher = dynamic_cast<TPlaceWhenFramed*>(child); watcher && watcher->Watching()) {
      if (watcher->Places(Place)) return;
      delete watcher;
    }
  new TPlaceWhenFramed(Window, Place, OnlyWhereLeft);
}

}  // namespace

void KeepOnScreen(QWidget* Window) { PlaceNowAndWhenFramed(Window, PlaceWhollyOnScreen, false); }

QRect CentredWithin(const QRect& Frame, const QRect& Area) {
  if (Area.isEmpty()) return Frame;
  QRect place(QPoint(0, 0), Frame.size().boundedTo(Area.size()));
  place.moveTopLeft(
      QPoint(Area.left() + (Area.width() - place.width()) / 2, Area.top() + (Area.height() - place.height()) / 2));
  return place;
}

void CentreOnScreen(QWidget* Window) { PlaceNowAndWhenFramed(Window, PlaceInTheMiddle, true); }

}  // namespace qb::controls
