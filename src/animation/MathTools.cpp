#include "animation/MathTools.h"

#include "core/Rounding.h"

#include <cmath>
#include <numbers>

namespace qb {

void Poly3FromHermite(TPoly3& P, float h, float y0, float d0, float y1, float d1) noexcept {
  // The secant is rounded to single precision first; the coefficients are formed in double
  // precision and rounded once when stored.
  const double s = static_cast<float>((static_cast<double>(y1) - y0) / h);
  const double hd = h;
  P.a = static_cast<float>((d0 - 2.0 * s + d1) / (hd * hd));
  P.b = static_cast<float>((3.0 * s - 2.0 * d0 - d1) / hd);
  P.c = d0;
  P.d = y0;
}

namespace {
// Shared walk of Poly3Maximum/Poly3Minimum: better(v, best) tells whether v replaces best.
template <class Better>
float Poly3Extremum(const TPoly3& P, float& At, float x, Better better) noexcept {
  float best = P.d;
  At = 0.0f;
  auto candidate = [&](float s) {
    const float v = EvaluatePoly3(P, s);
    if (better(v, best)) {
      best = v;
      At = s;
    }
  };
  candidate(x);
  float r1, r2;
  if (SolveQuadratic(3.0f * P.a, 2.0f * P.b, P.c, r1, r2)) {
    if (r1 >= 0.0f && r1 <= x) candidate(r1);
    if (r2 >= 0.0f && r2 <= x) candidate(r2);
  }
  return best;
}
}  // namespace

float Poly3Maximum(const TPoly3& P, float& At, float x) noexcept {
  return Poly3Extremum(P, At, x, [](float v, float best) { return v >= best; });
}

float Poly3Minimum(const TPoly3& P, float& At, float x) noexcept {
  return Poly3Extremum(P, At, x, [](float v, float best) { return v <= best; });
}

bool SolveQuadratic(float A, float B, float C, float& R1, float& R2) noexcept {
  R1 = 0.0f;
  R2 = 0.0f;
  // Normalised by the largest coefficient so that the test for a vanishing quadratic term does
  // not depend on the scale of the equation.
  float m = std::fabs(A);
  if (std::fabs(B) > m) m = std::fabs(B);
  if (std::fabs(C) > m) m = std::fabs(C);
  if (!(m > 0.0f)) return false;
  A /= m;
  B /= m;
  C /= m;
  if (std::fabs(A) >= 1e-12f) return SolveQuadraticMonic(B / A, C / A, R1, R2);
  if (std::fabs(B) > 0.0f) {
    R1 = R2 = -C / B;
    return true;
  }
  return false;
}

bool SolveQuadraticMonic(float P, float Q, float& R1, float& R2) noexcept {
  const float p = P / 2.0f;
  const float D = p * p - Q;
  if (!(D >= 0.0f)) return false;
  const float r = std::sqrt(D);
  R1 = -p - r;
  R2 = -p + r;
  return true;
}

float EnsureRangeSingle(float Value, float Min, float Max) noexcept {
  const float t = Min > Value ? Min : Value;
  return Max >= t ? t : Max;
}

int32_t SignWithEpsilon(float Value, float Epsilon) noexcept {
  if (Value > Epsilon) return 1;
  if (-Epsilon > Value) return -1;
  return 0;
}

float ArcTan2Ex(bool Positive, float X, float Y) noexcept {
  constexpr double pi = std::numbers::pi;
  double angle;
  if (std::fabs(X) >= std::fabs(Y)) {
    if (X == 0.0f) return 0.0f;
    angle = std::atan(static_cast<double>(Y) / X);
    if (X < 0.0f) angle += pi;
  } else {
    // Steep vectors go through the cotangent so that the quotient stays bounded.
    const double z = static_cast<double>(X) / Y;
    const double arcCot = z == 0.0 ? pi / 2.0 : std::atan(1.0 / z);
    switch (SignWithEpsilon(X, 1e-6f)) {
      case 1: angle = arcCot; break;
      case -1: angle = arcCot + pi; break;
      default: angle = SignWithEpsilon(Y, 1e-6f) * (pi / 2.0); break;
    }
  }
  if (Positive && angle < 0.0) angle += 2.0 * pi;
  return static_cast<float>(angle);
}

float WrapAngle360(float Angle) noexcept {
  if (!std::isfinite(Angle)) return std::nanf("");
  // The whole turns are counted as an integer (64 bits, so no angle a float can hold overflows).
  const auto turns = static_cast<int64_t>(std::floor(static_cast<double>(Angle) / 360.0));
  return static_cast<float>(static_cast<double>(Angle) - static_cast<double>(turns * 360));
}

int32_t RoundSaturated(double Value) noexcept {
  const int32_t r = RoundToInt32(Value);
  return r < -2147483647 ? -2147483647 : r;
}

void SetVector2f(TVector2f& V, float X, float Y) noexcept {
  V.X = X;
  V.Y = Y;
}

float Vector2fLength(const TVector2f& V) noexcept {
  const float ax = std::fabs(V.X);
  const float ay = std::fabs(V.Y);
  const float m = ax > ay ? ax : ay;
  if (!(m > 0.0f)) return 0.0f;
  const float x = V.X / m;
  const float y = V.Y / m;
  return m * std::sqrt(x * x + y * y);
}

void NormalizeVector2f(const TVector2f& V, TVector2f& R) noexcept {
  const float len = Vector2fLength(V);
  if (!(len > 0.0f)) {
    R = TVector2f{};
    return;
  }
  R.X = V.X / len;
  R.Y = V.Y / len;
}

bool CircleIntersection(const TVector2f& P1, const TVector2f& P2, float R1, float R2, TVector2f& I1,
                        TVector2f& I2) noexcept {
  const TVector2f D{P2.X - P1.X, P2.Y - P1.Y};
  const float d = Vector2fLength(D);
  if (R1 + R2 < d || std::fabs(R1 - R2) > d || d == 0.0f) return false;
  const float a = (R1 * R1 - R2 * R2 + d * d) / (2.0f * d);
  float q = R1 * R1 - a * a;
  if (q < 0.0f) q = 0.0f;
  const float k = std::sqrt(q);
  // Foot point on the line of the centres, then both ways along its normal.
  const float ad = a / d;
  const float Bx = P1.X + D.X * ad;
  const float By = P1.Y + D.Y * ad;
  const float kd = k / d;
  I1 = TVector2f{Bx + D.Y * kd, By - D.X * kd};
  I2 = TVector2f{Bx - D.Y * kd, By + D.X * kd};
  return true;
}

bool CircleChordPoints(const TVector2f& P1, const TVector2f& P2, float R, TVector2f& I1,
                       TVector2f& I2) noexcept {
  // The circle with P1-P2 as its diameter holds every point that sees the segment at a right
  // angle (Thales).
  const TVector2f M{(P1.X + P2.X) / 2.0f, (P1.Y + P2.Y) / 2.0f};
  const float half = Vector2fLength(TVector2f{P2.X - P1.X, P2.Y - P1.Y}) / 2.0f;
  return CircleIntersection(P1, M, R, half, I1, I2);
}

}  // namespace qb
