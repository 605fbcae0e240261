#pragma once
// How far two colours lie apart: the largest difference of their red, green and blue (alpha left
// out), the measure the frame comparisons of the players and effects hold their tolerances to.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bitmap/Bitmap32.h"

namespace qb::test {

inline int32_t ChannelDiff(TColor32 A, TColor32 B) {
  int32_t d = 0;
  for (int32_t s : {0, 8, 16}) d = std::max(d, std::abs(int32_t((A >> s) & 0xFF) - int32_t((B >> s) & 0xFF)));
  return d;
}

}  // namespace qb::test
