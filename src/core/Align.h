#pragma once
// Alignment of a control inside its parent (the class library's TAlign). Plain data, so that
// the layers below the user interface can describe a layout the widgets then follow.
#include <cstdint>

namespace qb {

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

}  // namespace qb
