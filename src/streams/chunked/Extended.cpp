/*
 * Converts between doubles and ten-byte extended values on the bit patterns alone, so the
 * processor's rounding mode plays no part. Both directions split the number into sign, exponent
 * and a 64-bit significand and put these together again in the other layout. Widening only moves
 * bits. Narrowing drops low bits and has to deal with rounding, overflow and the subnormal range
 * itself.
 */
#include "streams/chunked/Extended.h"

#include <bit>
#include <cstring>

namespace qb {

void DoubleToExtended(double value, uint8_t (&bytes)[kExtendedSize]) noexcept {
  const auto bits = std::bit_cast<uint64_t>(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 63) << 15);
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  uint64_t sig = 0;
  int exp = 0;
  if (e == 0x7FF) {  // infinity or NaN
    exp = 0x7FFF;
    sig = (uint64_t{1} << 63) | (m << 11);
  } else if (e != 0) {
    // Only the bias changes: 1.0 has e = 1023 and becomes exp 16383 with significand 2^63.
    exp = e - 1023 + 16383;
    sig = (uint64_t{1} << 63) | (m << 11);
  } else if (m != 0) {  // subnormal double: normal in the wider exponent range
    const int p = 63 - std::countl_zero(m);  // highest set bit
    sig = m << (63 - p);
    // The smallest subnormal, m = 1, has p = 0: its bit moves up to bit 63 and exp becomes 15309.
    exp = p - 1074 + 16383;
  }
  const uint16_t se = static_cast<uint16_t>(sign | exp);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(sig >> (8 * i));
  bytes[8] = static_cast<uint8_t>(se);
  bytes[9] = static_cast<uint8_t>(se >> 8);
}

double ExtendedToDouble(const uint8_t (&bytes)[kExtendedSize]) noexcept {
  uint64_t sig = 0;
  for (int i = 0; i < 8; ++i) sig |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  const int se = bytes[8] | (bytes[9] << 8);
  const uint64_t sign = static_cast<uint64_t>(se >> 15) << 63;
  const int exp = se & 0x7FFF;
  const uint64_t inf = uint64_t{0x7FF} << 52;
  if (exp == 0x7FFF) {
    const uint64_t frac = sig & ~(uint64_t{1} << 63);
    if (frac == 0) return std::bit_cast<double>(sign | inf);
    uint64_t payload = frac >> 11;
    payload |= uint64_t{1} << 51;  // keep it a (quiet) NaN whatever the payload
    return std::bit_cast<double>(sign | inf | payload);
  }
  if (sig == 0) return std::bit_cast<double>(sign);
  // value = sig * 2^(exp' - 16383 - 63), exp' = max(exp, 1); normalise the significand.
  const int shift = std::countl_zero(sig);
  sig <<= shift;
  const int E = (exp == 0 ? 1 : exp) - 16383 - shift;  // value = 1.f * 2^E
  if (E > 1023) return std::bit_cast<double>(sign | inf);
  if (E >= -1022) {
    uint64_t mant = sig >> 11;
    const uint64_t rem = sig & 0x7FF;
    // The 11 dropped bits are compared with their half, 0x400; a tie rounds up only when mant is
    // odd.
    if (rem > 0x400 || (rem == 0x400 && (mant & 1))) ++mant;
    int biased = E + 1023;
    // Rounding up 53 one bits carries into bit 53. Halving keeps the value, but the raised
    // exponent may now be out of range, hence the test below.
    if (mant == (uint64_t{1} << 53)) {
      mant >>= 1;
      ++biased;
    }
    if (biased > 2046) return std::bit_cast<double>(sign | inf);
    return std::bit_cast<double>(sign | (static_cast<uint64_t>(biased) << 52) |
                                 (mant & ((uint64_t{1} << 52) - 1)));
  }
  // Subnormal result: units of 2^-1074.
  const int rshift = -1011 - E;  // > 11
  // Beyond 64 the value is less than half of 2^-1074 and rounds to zero. At exactly 64 it can
  // still round up to 2^-1074, but shifting a 64-bit word by 64 is undefined in C++, so the next
  // two lines treat that case apart.
  if (rshift > 64) return std::bit_cast<double>(sign);
  uint64_t mant = rshift == 64 ? 0 : sig >> rshift;
  const uint64_t rem = rshift == 64 ? sig : sig & ((uint64_t{1} << rshift) - 1);
  const uint64_t half = uint64_t{1} << (rshift - 1);
  if (rem > half || (rem == half && (mant & 1))) ++mant;  // may carry into the smallest normal
  return std::bit_cast<double>(sign | mant);
}

}  // namespace qb
