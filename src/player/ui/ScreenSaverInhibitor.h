#pragma once
// Keeps the desktop's screen saver and suspend off while a player window plays: the
// freedesktop.org screen-saver service's Inhibit and UnInhibit over the session bus. Tests
// install a fake.
#include <cstdint>
#include <string>

namespace qb {

class IScreenSaverInhibitor {
 public:
  virtual ~IScreenSaverInhibitor() = default;
  // A cookie for UnInhibit; 0 when the desktop refused or has no such service.
  virtual uint32_t Inhibit(const std::string& Application, const std::string& Reason) = 0;
  virtual void UnInhibit(uint32_t Cookie) = 0;
};

// The session bus's org.freedesktop.ScreenSaver (nothing happens without a session bus).
IScreenSaverInhibitor& GetScreenSaverInhibitor();
// Installs an inhibitor; null restores the session-bus one. The caller keeps it alive.
void SetScreenSaverInhibitor(IScreenSaverInhibitor* Inhibitor);

}  // namespace qb
