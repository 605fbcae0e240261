#pragma once
// One pass over the pending events of the Qt application for the player windows' message pump.

namespace qb {

// Processes the pending events once. Answers true when the application was asked to quit
// meanwhile; that request is posted again, so it stays pending for the outer loop.
bool ProcessPendingQtEvents();

}  // namespace qb
