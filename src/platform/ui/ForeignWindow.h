#pragma once
// Native windows of other programs (the window xscreensaver hands a saver, an embedding host).
#include <cstdint>

namespace qb::platform {

// The size of another program's native window as the window system reports it now. Qt does not
// know the geometry of a window it wraps with QWindow::fromWinId (it answers 0 x 0 on X11), so
// the X server is asked. False when it cannot be asked (no X11 connection, an unknown window).
bool ForeignWindowSize(uint64_t WindowId, int& Width, int& Height);

// The root window of the X screen Qt runs on; 0 without an X11 connection.
uint64_t RootWindowId();

}  // namespace qb::platform
