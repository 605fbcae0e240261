#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "animation/MathTools.h"

namespace test_math_tools {

using namespace qb;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;
}

TEST(MathTools, Poly3FromHermiteMatchesEndValuesAndSlopes) {
  TPoly3 p;
  Poly3FromHermite(p, 1, 0, 0, 1, 0);  // smoothstep
  EXPECT_EQ(p.a, -2.0f);
  EXPECT_EQ(p.b, 3.0f);
  EXPECT_EQ(p.c, 0.0f);
  EXPECT_EQ(p.d, 0.0f);

  // Any interval: the cubic starts at y0 with slope d0 and ends at y1 with slope d1.
  struct Case {
    float h, y0, d0, y1, d1;
  } cases[] = {{1000, 0, 0, 100, 0}, {2.5f, -3, 1, 4, -2}, {0.1f, 5, 0, 5, 0}, {40, 1, 0.2f, -1, 0.3f}};
  for (const auto& c : cases) {
    Poly3FromHermite(p, c.h, c.y0, c.d0, c.y1, c.d1);
    const float tol = 1e-5f * (1 + std::fabs(c.y1));
    EXPECT_EQ(EvaluatePoly3(p, 0), c.y0);
    EXPECT_NEAR(EvaluatePoly3(p, c.h), c.y1, tol) << c.h;
    EXPECT_EQ(p.c, c.d0);
    EXPECT_NEAR((3 * p.a * c.h + 2 * p.b) * c.h + p.c, c.d1, 1e-4f) << c.h;
  }
}

TEST(MathTools, Poly3ExtremaOnInterval) {
  TPoly3 smooth;
  Poly3FromHermite(smooth, 1, 0, 0, 1, 0);
  float at = -1;
  EXPECT_EQ(Poly3Maximum(smooth, at, 1), 1.0f);
  EXPECT_EQ(at, 1.0f);
  EXPECT_EQ(Poly3Minimum(smooth, at, 1), 0.0f);
  EXPECT_EQ(at, 0.0f);

  // A hump with an interior maximum: s*(2-s) peaks at s = 1 with value 1; restricted to [0, 0.5]
  // the end point wins.
  const TPoly3 hump{0, -1, 2, 0};
  EXPECT_FLOAT_EQ(Poly3Maximum(hump, at, 2), 1.0f);
  EXPECT_FLOAT_EQ(at, 1.0f);
  EXPECT_FLOAT_EQ(Poly3Maximum(hump, at, 0.5f), 0.75f);
  EXPECT_FLOAT_EQ(at, 0.5f);
  // A constant: ties go to the later candidate.
  EXPECT_EQ(Poly3Minimum(TPoly3{0, 0, 0, 3}, at, 4), 3.0f);
  EXPECT_EQ(at, 4.0f);
}

TEST(MathTools, SolveQuadratic) {
  struct Case {
    float A, B, C;
    bool ok;
    float r1, r2;
  } cases[] = {
      {0, 0, 5, false, 0, 0},   {0, 2, -4, true, 2, 2},  {1, 0, 1, false, 0, 0},
      {1, 0, -1, true, -1, 1},  {2, -6, 4, true, 1, 2},  {0, 0, 0, false, 0, 0},
      {-1, 0, 4, true, -2, 2},  {1e-20f, 1, -3, true, 3, 3},  // tiny quadratic term: linear
  };
  for (const auto& c : cases) {
    float r1 = 99, r2 = 99;
    EXPECT_EQ(SolveQuadratic(c.A, c.B, c.C, r1, r2), c.ok) << c.A << " " << c.B << " " << c.C;
    EXPECT_FLOAT_EQ(r1, c.r1) << c.A << " " << c.B << " " << c.C;
    EXPECT_FLOAT_EQ(r2, c.r2) << c.A << " " << c.B << " " << c.C;
  }
  float r1 = 7, r2 = 8;
  EXPECT_FALSE(SolveQuadraticMonic(0, 1, r1, r2));
  EXPECT_EQ(r1, 7.0f);  // untouched without real roots
  EXPECT_EQ(r2, 8.0f);
}

TEST(MathTools, ScalarHelpers) {
  EXPECT_EQ(EnsureRangeSingle(5, 10, 0), 0.0f);
  EXPECT_EQ(EnsureRangeSingle(5, 0, 10), 5.0f);
  EXPECT_EQ(EnsureRangeSingle(-1, 0, 10), 0.0f);
  EXPECT_EQ(EnsureRangeSingle(11, 0, 10), 10.0f);

  EXPECT_EQ(SignWithEpsilon(1e-6f, 1e-6f), 0);
  EXPECT_EQ(SignWithEpsilon(-2e-6f, 1e-6f), -1);
  EXPECT_EQ(SignWithEpsilon(2e-6f, 1e-6f), 1);
  EXPECT_EQ(SignWithEpsilon(0, 0), 0);
  EXPECT_EQ(SignWithEpsilon(-0.5f, 0), -1);

  struct Wrap {
    float in, out;
  } wraps[] = {{-90, 270}, {720, 0}, {359.5f, 359.5f}, {360, 0}, {-360, 0}, {-0.5f, 359.5f}, {1e7f, 280}};
  for (const auto& w : wraps) EXPECT_FLOAT_EQ(WrapAngle360(w.in), w.out) << w.in;

  struct Rnd {
    double in;
    int32_t out;
  } rounds[] = {{2.5, 2},           {3.5, 4},          {-2.5, -2},        {-3.5, -4},
                {0.49999999, 0},    {-0.5, 0},         {1.5000001, 2},    {-1e12, -2147483647},
                {1e12, 2147483647}, {2147483647.4, 2147483647},          {-2147483647.6, -2147483647},
                {std::nan(""), 0}};
  for (const auto& r : rounds) EXPECT_EQ(RoundSaturated(r.in), r.out) << r.in;
}

TEST(MathTools, ArcTan2ExCoversTheFullCircle) {
  struct Case {
    bool positive;
    float x, y, angle;
  } cases[] = {
      {true, 0, 0, 0},           {true, 0, -1, 3 * kPi / 2}, {true, -1, 0, kPi},
      {false, 1, -1, -kPi / 4},  {true, 1, -1, 7 * kPi / 4}, {true, 0, 1, kPi / 2},
      {true, 1, 2, std::atan2(2.0f, 1.0f)},                  {true, -1, 2, std::atan2(2.0f, -1.0f)},
      {false, -1, -2, std::atan2(-2.0f, -1.0f) + 2 * kPi},   {true, -2, -1, std::atan2(-1.0f, -2.0f) + 2 * kPi},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ArcTan2Ex(c.positive, c.x, c.y), c.angle, 1e-6f) << c.x << "," << c.y;
  }
  // Around the whole circle the positive form agrees with atan2 moved into [0, 2*pi).
  for (int deg = 0; deg < 360; deg += 7) {
    const double a = deg * std::numbers::pi / 180;
    const float got = ArcTan2Ex(true, static_cast<float>(3 * std::cos(a)), static_cast<float>(3 * std::sin(a)));
    EXPECT_NEAR(got, a, 1e-5) << deg;
  }
}

TEST(MathTools, VectorsAndCircles) {
  TVector2f v;
  SetVector2f(v, 3, -4);
  EXPECT_EQ(Vector2fLength(v), 5.0f);
  EXPECT_FLOAT_EQ(Vector2fLength(TVector2f{3e30f, 4e30f}), 5e30f);  // no overflow
  EXPECT_EQ(Vector2fLength(TVector2f{}), 0.0f);
  TVector2f n{9, 9};
  NormalizeVector2f(v, n);
  EXPECT_FLOAT_EQ(n.X, 0.6f);
  EXPECT_FLOAT_EQ(n.Y, -0.8f);
  NormalizeVector2f(TVector2f{}, n);
  EXPECT_EQ(n.X, 0.0f);
  EXPECT_EQ(n.Y, 0.0f);

  // Circles about (0,0) and (4,0), radius 5 and 3, meet at (4, -3) and (4, 3).
  TVector2f i1{-7, -7}, i2{-7, -7};
  ASSERT_TRUE(CircleIntersection({0, 0}, {4, 0}, 5, 3, i1, i2));
  EXPECT_FLOAT_EQ(i1.X, 4);
  EXPECT_FLOAT_EQ(i1.Y, -3);
  EXPECT_FLOAT_EQ(i2.X, 4);
  EXPECT_FLOAT_EQ(i2.Y, 3);
  // Too far apart, one inside the other, equal centres (even with equal radii): false, untouched.
  EXPECT_FALSE(CircleIntersection({0, 0}, {10, 0}, 2, 3, i1, i2));
  EXPECT_FALSE(CircleIntersection({0, 0}, {1, 0}, 5, 1, i1, i2));
  EXPECT_FALSE(CircleIntersection({1, 1}, {1, 1}, 2, 2, i1, i2));
  EXPECT_FLOAT_EQ(i1.X, 4);
  // Touching circles give the touching point twice.
  ASSERT_TRUE(CircleIntersection({0, 0}, {4, 0}, 1, 3, i1, i2));
  EXPECT_FLOAT_EQ(i1.X, 1);
  EXPECT_FLOAT_EQ(i1.Y, 0);
  EXPECT_FLOAT_EQ(i2.Y, 0);

  // Chord points: at distance R from P1 and seeing P1-P2 at a right angle.
  const TVector2f p1{1, 2}, p2{7, 2};
  ASSERT_TRUE(CircleChordPoints(p1, p2, 3, i1, i2));
  for (const TVector2f& q : {i1, i2}) {
    EXPECT_NEAR(Vector2fLength({q.X - p1.X, q.Y - p1.Y}), 3, 1e-5);
    const float dot = (p1.X - q.X) * (p2.X - q.X) + (p1.Y - q.Y) * (p2.Y - q.Y);
    EXPECT_NEAR(dot, 0, 1e-4);
  }
  EXPECT_NE(i1.Y, i2.Y);
}

}  // namespace test_math_tools
