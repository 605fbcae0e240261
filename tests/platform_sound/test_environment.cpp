// The discovered tests do not receive every variable of the test helper's environment list
// (only its first one arrives), so the sound tests choose SDL's silent driver themselves unless
// the caller set a driver.
#include <cstdlib>

namespace {
const bool kSdlDriverChosen = [] { return ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();
}  // namespace
