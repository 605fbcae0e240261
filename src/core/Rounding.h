#pragma once
// Rounding as the program's stored numbers and layouts expect it: to the nearest integer, halves
// to the even neighbour (0.5 -> 0, 1.5 -> 2, -2.5 -> -2), whatever the current rounding mode.
// Values past the target's range saturate; NaN gives 0 (never undefined behaviour).
#include <cmath>
#include <cstdint>

namespace qb {

inline int64_t RoundHalfEven(double Value) noexcept {
  if (std::isnan(Value)) return 0;
  if (Value >= 9223372036854775807.0) return INT64_MAX;
  if (Value <= -9223372036854775808.0) return INT64_MIN;
  const double lower = std::floor(Value);
  const double fraction = Value - lower;
  int64_t result = static_cast<int64_t>(lower);
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) ++result;
  return result;
}

inline int32_t RoundToInt32(double Value) noexcept {
  const int64_t r = RoundHalfEven(Value);
  return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : static_cast<int32_t>(r);
}

}  // namespace qb
