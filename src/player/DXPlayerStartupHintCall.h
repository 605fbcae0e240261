#pragma once
// The hint the GPU player window shows before it starts.

namespace qb {

// Shows the hint on graphics drivers ("DXPlayerStartup") modally, unless it was switched off;
// nothing when the user interface offers no such hint.
void ShowDXPlayerStartupHint();

}  // namespace qb
