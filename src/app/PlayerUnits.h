#pragma once
// The units the players need to play a document, which the program's table starts after its own
// (app/ProgramUnits.h), so the program and the saver program play alike: the effects every
// picture object carries, the text effects, the picture, text, particle and older composite
// objects, the player settings, the player classes with their windows, and the EXIF reader that
// turns photographs upright.
#include <vector>

#include "core/Units.h"

namespace qb {

std::vector<Unit*> PlayerEngineUnits();

}  // namespace qb
