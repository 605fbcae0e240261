#pragma once
// Result codes that more than one subsystem answers, beyond the basic ones of core/Interfaces.h.
// Each code is defined once here, so that headers answering it can be included together.
#include "core/Interfaces.h"

namespace qb {

inline constexpr HResult E_INVALIDARG = static_cast<HResult>(0x80070057u);

}  // namespace qb
