/*
 * Holds back the desktop's screen saver through the D-Bus session bus and releases it with the
 * cookie the first call returned. Callers get one process-wide object, which can be replaced.
 */
#include "player/ui/ScreenSaverInhibitor.h"

#include <atomic>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace qb {

namespace {
class TDBusScreenSaverInhibitor final : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string& Application, const std::string& Reason) override {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return 0;
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                         bus);
    if (!saver.isValid()) return 0;
    QDBusReply<uint32_t> reply =
        saver.call("Inhibit", QString::fromStdString(Application), QString::fromStdString(Reason));
    // A failed call gives 0, as do a missing bus or service; UnInhibit ignores 0, so any result
    // may be handed back.
    return reply.isValid() ? reply.value() : 0;
  }
  void UnInhibit(uint32_t Cookie) override {
    if (Cookie == 0) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusInterface saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                         bus);
    if (saver.isValid()) saver.call("UnInhibit", Cookie);
  }
};

TDBusScreenSaverInhibitor gBus;
std::atomic<IScreenSaverInhibitor*> gInhibitor{nullptr};
}  // namespace

IScreenSaverInhibitor& GetScreenSaverInhibitor() {
  IScreenSaverInhibitor* i = gInhibitor.load();
  return i ? *i : gBus;
}

// Null brings gBus back. The pointer is not owned: a replacement must outlive its use, and
// swapping between Inhibit and UnInhibit sends the cookie to the wrong object.
void SetScreenSaverInhibitor(IScreenSaverInhibitor* Inhibitor) { gInhibitor.store(Inhibitor); }

}  // namespace qb
