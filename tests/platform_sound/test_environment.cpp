// The discovered tests do not receive every variable of the test helper's environment list
// (only its first one arrives), so the sound tests choose SDL's silent driver themselves unless
// the caller set a driver.
#include <cstdlib>

namespace {
const bool kSdlDriverChosen = [] { return ::setenv("SDL_AUDIODRIVER", "dummy", 0) == 0; }();
}  // namespace

// Under ThreadSanitizer: the OpenMP runtime that FluidSynth loads its sound font with is not
// instrumented, so its own thread pool's allocations show as races. Nothing of ours is hidden.
extern "C" const char* __tsan_default_suppressions() { return "race:libgomp.so.1\n"; }
