/*
 * Pins down the two rounding functions: halves go to the even neighbour, values out of range
 * saturate, NaN gives 0, and the floating-point environment has no influence.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "core/Rounding.h"

using namespace qb;

TEST(Rounding, HalvesGoToTheEvenNeighbourAndTheRangeSaturates) {
  struct Case {
    double Value;
    int64_t Even;
    int32_t Int32;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0.5, 0, 0},          {1.5, 2, 2},
      {2.5, 2, 2},          {-0.5, 0, 0},
      {-1.5, -2, -2},       {-2.5, -2, -2},
      {2.4999999, 2, 2},    {-2.5000001, -3, -3},
      {1e10, 10000000000, INT32_MAX},
      {-1e10, -10000000000, INT32_MIN},
      {inf, INT64_MAX, INT32_MAX},
      {-inf, INT64_MIN, INT32_MIN},
      {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.Value), c.Even) << c.Value;
    EXPECT_EQ(RoundToInt32(c.Value), c.Int32) << c.Value;
  }
}

TEST(Rounding, TheCurrentRoundingModeDoesNotMatter) {
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  // Rounding that followed FE_UPWARD would give 3 here and -3 for -3.5.
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_EQ(RoundToInt32(-3.5), -4);
  // The mode outlives the test and would affect later ones.
  std::fesetround(saved);
}
