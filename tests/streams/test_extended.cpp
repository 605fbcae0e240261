#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "StreamTestUtil.h"
#include "streams/chunked/Extended.h"

namespace test_extended {

using namespace qb;
using namespace qb::test;

namespace {
Bytes ToBytes(double d) {
  uint8_t b[kExtendedSize];
  DoubleToExtended(d, b);
  return Bytes(b, b + kExtendedSize);
}
double FromBytes(const Bytes& v) {
  uint8_t b[kExtendedSize];
  std::copy(v.begin(), v.end(), b);
  return ExtendedToDouble(b);
}
// Significand (explicit integer bit), then sign and biased exponent.
Bytes Ext(uint64_t sig, uint16_t signExp) { return B().I64(static_cast<int64_t>(sig)).U8(signExp & 0xFF).U8(signExp >> 8); }
}  // namespace

TEST(Extended, DoublesConvertExactly) {
  const double dmin = std::numeric_limits<double>::denorm_min();
  const std::pair<double, Bytes> table[] = {
      {1.0, Ext(0x8000000000000000, 0x3FFF)},
      {-2.0, Ext(0x8000000000000000, 0xC000)},
      {0.1, Ext(0xCCCCCCCCCCCCD000, 0x3FFB)},
      {0.0, Ext(0, 0)},
      {-0.0, Ext(0, 0x8000)},
      {std::numeric_limits<double>::infinity(), Ext(0x8000000000000000, 0x7FFF)},
      {dmin, Ext(0x8000000000000000, 0x3FFF - 1074)},  // subnormal double, normal extended
      {std::numeric_limits<double>::max(), Ext(0xFFFFFFFFFFFFF800, 0x3FFF + 1023)},
  };
  for (const auto& [d, bytes] : table) {
    EXPECT_EQ(ToBytes(d), bytes) << d;
    EXPECT_EQ(std::bit_cast<uint64_t>(FromBytes(bytes)), std::bit_cast<uint64_t>(d)) << d;
  }
  for (double d : {dmin * 3, std::numeric_limits<double>::min() / 3, 1e-310, 123456.789, -1e300})
    EXPECT_EQ(FromBytes(ToBytes(d)), d);
  EXPECT_TRUE(std::isnan(FromBytes(ToBytes(std::nan("")))));
}

TEST(Extended, WiderValuesRoundToNearestEven) {
  struct Case {
    Bytes bytes;
    double value;
  };
  const double dmin = std::numeric_limits<double>::denorm_min();
  const Case cases[] = {
      {Ext(0x8000000000000400, 0x3FFF), 1.0},                      // exactly half: to even (down)
      {Ext(0x8000000000000C00, 0x3FFF), 1.0 + 2 * 0x1p-52},        // exactly half: to even (up)
      {Ext(0x8000000000000401, 0x3FFF), 1.0 + 0x1p-52},            // above half
      {Ext(0xFFFFFFFFFFFFFC00, 0x3FFF), 2.0},                      // carry into the exponent
      {Ext(0x8000000000000000, 0x3FFF + 1024), HUGE_VAL},          // beyond the double range
      {Ext(0x8000000000000000, 0xBFFF + 1024), -HUGE_VAL},
      {Ext(0x8000000000000000, 0x3FFF - 1075), 0.0},               // half the smallest: to even (0)
      {Ext(0xC000000000000000, 0x3FFF - 1075), dmin},              // 0.75 of the smallest
      {Ext(0x8000000000000000, 0x3FFF - 1100), 0.0},
      {Ext(0x4000000000000000, 0x3FFF), 0.5},                      // unnormal: read by its value
      {Ext(0x8000000000000001, 0x0001), 0.0},                      // extended subnormal range
      {Ext(0x0000000000000000, 0x3FFF), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(FromBytes(c.bytes), c.value) << c.value;
  EXPECT_TRUE(std::isnan(FromBytes(Ext(0xC000000000000000, 0x7FFF))));
  EXPECT_TRUE(std::isnan(FromBytes(Ext(0x8000000000000001, 0xFFFF))));  // signalling payload stays NaN
}

}  // namespace test_extended
