#include "player/ui/QtMessagePump.h"

#include <QCoreApplication>
#include <QEvent>

namespace qb {

namespace {
// Watches for the application's quit request while the pump runs.
class TQuitWatcher : public QObject {
 public:
  bool Seen = false;
  bool eventFilter(QObject* Watched, QEvent* E) override {
    if (Watched == QCoreApplication::instance() && E->type() == QEvent::Quit) {
      Seen = true;
      return true;  // posted again after the pump, for the outer loop
    }
    return false;
  }
};
}  // namespace

bool ProcessPendingQtEvents() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  TQuitWatcher watcher;
  app->installEventFilter(&watcher);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  app->removeEventFilter(&watcher);
  if (watcher.Seen) QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
  return watcher.Seen;
}

}  // namespace qb
