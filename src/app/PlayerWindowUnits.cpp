// The player windows' units for the windowed program (apart from the program entry, whose
// message-dialog names the player windows' header spells differently).
#include "app/QuillborneProgram.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"

namespace qb {

std::vector<Unit*> PlayerWindowUnits() { return {&PlayerWindowsUnit, &DXPlayerWindowUnit}; }

}  // namespace qb
