#pragma once
// The display modes' backend on X11: XRandR 1.2 or later on the primary output (else the first
// connected output that shows a picture). A server without RandR (Wayland's X server may offer
// only the desktop's mode, a bare Xvfb without the extension) lists no modes, and nothing is
// switched.
#include <memory>
#include <string>

#include "platform/DisplayModes.h"

namespace qb::platform {

// A backend for the named display (empty: $DISPLAY); it connects on first use with a connection
// of its own. Null when no display is named.
std::shared_ptr<IDisplayModeBackend> MakeXRandRDisplayModes(const std::string& DisplayName = {});

// What every program does first: registers the backend of $DISPLAY (when there is one) and
// restores the mode a record of a killed run names. True when the program was started only for
// that (its arguments hold RestoreDisplayModeArgument) and ends now.
bool StartDisplayModes(int argc, char** argv);

}  // namespace qb::platform
