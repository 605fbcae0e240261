#pragma once
// Modes of the test's X server (kept apart: Xlib's macros clash with Qt's and GoogleTest's names).

namespace qb::test {

// Adds a mode of that size to the screen's first output, as a monitor offers several; the server
// keeps it after the test's connection closes. False when the server cannot.
bool AddScreenMode(unsigned Width, unsigned Height);

}  // namespace qb::test
