#pragma once
// Numeric helpers in single precision shared by the interpolation, the key-frame tracks and the
// objects that animate: the cubic of one interval, quadratic roots, clamping, signs with a dead
// zone, saturated rounding, a full-circle arc tangent and small 2-D vector and circle helpers.
// Nothing here allocates, raises or keeps state.
#include <cstdint>

namespace qb {

// The cubic a*s^3 + b*s^2 + c*s + d in the offset s from the start of an interval.
struct TPoly3 {
  float a = 0.0f;
  float b = 0.0f;
  float c = 0.0f;
  float d = 0.0f;
};

// A 2-D point or direction in single precision.
struct TVector2f {
  float X = 0.0f;
  float Y = 0.0f;
};

// The cubic at s by Horner's scheme in single precision, rounding after every multiplication
// and addition (the build forbids fused multiply-add, so the result is the same everywhere).
// It runs for every interpolated value of every animated property on every frame, so it is
// inline rather than called through a pointer.
inline float EvaluatePoly3(const TPoly3& P, float s) noexcept {
  return ((P.a * s + P.b) * s + P.c) * s + P.d;
}

// The cubic over [0, h] with value y0 and slope d0 at 0, value y1 and slope d1 at h.
void Poly3FromHermite(TPoly3& P, float h, float y0, float d0, float y1, float d1) noexcept;

// Largest (smallest) value of P on [0, x] and the offset where it is taken; ties go to the later
// candidate (the end point before the stationary points).
float Poly3Maximum(const TPoly3& P, float& At, float x) noexcept;
float Poly3Minimum(const TPoly3& P, float& At, float x) noexcept;

// Real roots of A*t^2 + B*t + C = 0 with R1 <= R2; false when there are none (R1 = R2 = 0 then).
// A vanishing quadratic term makes the equation linear (both roots the same).
bool SolveQuadratic(float A, float B, float C, float& R1, float& R2) noexcept;
// Real roots of t^2 + P*t + Q = 0; the outputs are left untouched when there are none.
bool SolveQuadraticMonic(float P, float Q, float& R1, float& R2) noexcept;

// Value limited to [Min, Max]; Max wins when Min > Max.
float EnsureRangeSingle(float Value, float Min, float Max) noexcept;
// 1 when Value > Epsilon, -1 when Value < -Epsilon, else 0.
int32_t SignWithEpsilon(float Value, float Epsilon) noexcept;
// Angle of the vector (X, Y) in radians: in [0, 2*pi) when Positive, else in [-pi/2, 3*pi/2);
// 0 for the zero vector.
float ArcTan2Ex(bool Positive, float X, float Y) noexcept;
// Angle in degrees moved into [0, 360).
float WrapAngle360(float Angle) noexcept;
// Nearest integer (halves to even), saturated to [-2147483647, 2147483647]; NaN gives 0.
int32_t RoundSaturated(double Value) noexcept;

void SetVector2f(TVector2f& V, float X, float Y) noexcept;
// Euclidean length, scaled so that large components do not overflow.
float Vector2fLength(const TVector2f& V) noexcept;
// Unit vector of V; (0, 0) for a zero vector.
void NormalizeVector2f(const TVector2f& V, TVector2f& R) noexcept;
// The two intersection points of the circle (P1, R1) with the circle (P2, R2); false (outputs
// untouched) when the circles do not meet or share their centre.
bool CircleIntersection(const TVector2f& P1, const TVector2f& P2, float R1, float R2, TVector2f& I1,
                        TVector2f& I2) noexcept;
// The points at distance R from P1 that see the segment P1-P2 at a right angle.
bool CircleChordPoints(const TVector2f& P1, const TVector2f& P2, float R, TVector2f& I1,
                       TVector2f& I2) noexcept;

}  // namespace qb
