#pragma once
// Native windows of other programs (the window xscreensaver hands a saver, an embedding host).
#include <cstdint>
#include <string>

namespace qb::platform {

// The size of another program's native window as the window system reports it now. Qt does not
// know the geometry of a window it wraps with QWindow::fromWinId (it answers 0 x 0 on X11), so
// the X server is asked. False when it cannot be asked (no X11 connection, an unknown window).
bool ForeignWindowSize(uint64_t WindowId, int& Width, int& Height);

// The root window of the X screen Qt runs on; 0 without an X11 connection.
uint64_t RootWindowId();

// Whether a top-level window of any program has a title containing Part: the window manager's
// client list (_NET_CLIENT_LIST), or the root window's children without one; titles from
// _NET_WM_NAME, else WM_NAME. False without an X11 connection.
bool TopLevelWindowWithTitleExists(const std::string& Part);

// Whether the native window WindowId still exists: false once it is destroyed (by its program,
// or with its program's connection to the X server). True when it cannot be asked (no X11
// connection): only a window known to be gone answers false.
bool ForeignWindowExists(uint64_t WindowId);

// ForeignWindowExists over a connection to the X server of its own ($DISPLAY), for a thread other
// than Qt's main thread (Qt's connection is the main thread's). Answers true where it cannot ask.
class TForeignWindowProbe {
 public:
  TForeignWindowProbe();
  ~TForeignWindowProbe();
  TForeignWindowProbe(const TForeignWindowProbe&) = delete;
  TForeignWindowProbe& operator=(const TForeignWindowProbe&) = delete;
  bool Exists(uint64_t WindowId);

 private:
  void* FConnection = nullptr;  // xcb_connection_t
};

}  // namespace qb::platform
