#pragma once
// The editor core's units in start order, for the program's unit table (before the unit that
// begins the main application).
#include <vector>

#include "core/Units.h"

namespace qb {

std::vector<Unit*> EditorCoreUnits();

}  // namespace qb
