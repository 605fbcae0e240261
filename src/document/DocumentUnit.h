#pragma once
// Registrations of the document model: the settings classes it makes by name that live in
// lower libraries, and the metadata creator and containers of JPEG pictures.
#include "core/Units.h"

namespace qb {

extern Unit DocumentUnit;

}  // namespace qb
