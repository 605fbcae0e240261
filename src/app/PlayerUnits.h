#pragma once
// The units the players need to play a document, which the program's table starts after its own
// (app/ProgramUnits.h): the effects every picture object carries, the text effects, the text,
// picture, particle and older composite objects, the player settings and the player classes.
// The player windows are not among them: the windowed programs add those in their own tables.
#include <vector>

#include "core/Units.h"

namespace qb {

std::vector<Unit*> PlayerEngineUnits();

}  // namespace qb
