#pragma once
// The x87 80-bit extended-precision format as stored in files: a 64-bit significand with an
// explicit integer bit, then the 15-bit biased exponent and the sign in the last two bytes
// (little-endian). Values are held as doubles here; the conversions are exact towards the
// extended form and round to nearest-even towards double.
#include <cstdint>

namespace qb {

inline constexpr int kExtendedSize = 10;

void DoubleToExtended(double value, uint8_t (&bytes)[kExtendedSize]) noexcept;
// Out-of-range magnitudes become infinities, tiny ones subnormals or zero; NaNs stay NaNs.
double ExtendedToDouble(const uint8_t (&bytes)[kExtendedSize]) noexcept;

}  // namespace qb
