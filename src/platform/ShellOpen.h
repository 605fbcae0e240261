#pragma once
// Opening a document or an address with the user's preferred program (the system browser for
// web addresses): `xdg-open` started with an argument array, never through a shell. Tests and
// embedders replace the opener with a hook.
#include <functional>
#include <string>

namespace qb::platform {

using TShellOpenHook = std::function<bool(const std::string& Target)>;

// Starts the opener for Target without waiting for it; answers whether it could be started.
bool ShellOpen(const std::string& Target);

// Replaces the opener (an empty hook restores xdg-open); answers the previous hook.
TShellOpenHook SetShellOpenHook(TShellOpenHook Hook);

}  // namespace qb::platform
