/*
 * Inverts float matrices and carries polygons through them in 16.16 fixed point. TransformPolygon
 * converts the matrix once, then applies integer arithmetic to each point. Values too large for
 * the format are clamped on conversion, while the sums in Apply wrap.
 */
#include "designbase/SceneTypes.h"

#include <algorithm>
#include <cmath>

namespace qb {

void MatrixInvert(TFloatMatrix& M) noexcept {
  const float det = Determinant(M);
  // Scaling by 0.003 both ways gives 0.000009 and so the identity; 0.01 gives 0.0001 and is
  // inverted.
  if (!(std::fabs(det) >= 1e-5f)) {  // also a NaN determinant
    M = IdentityFloatMatrix;
    return;
  }
  // Invert answers the adjugate divided by the determinant for every regular matrix.
  M = Invert(M);
}

TFloatMatrix InvertMatrix(const TFloatMatrix& M) noexcept {
  TFloatMatrix r = M;
  MatrixInvert(r);
  return r;
}

namespace {
TFixed ClampedCell(float V) noexcept {
  // The upper bound keeps the product within 32 bits: 32767 * 65536 = 2147418112.
  const double c = std::clamp(static_cast<double>(V), -32768.0, 32767.0);
  return static_cast<TFixed>(std::nearbyint(c * 65536.0));
}
}  // namespace

TFixed FloatToFixedRounded(float V) noexcept {
  const double r = std::nearbyint(static_cast<double>(V) * 65536.0);
  // The negated test catches NaN as well as values that are too low; NaN becomes 0. The range is
  // checked before the cast, which is undefined for values that do not fit: 40000 gives INT32_MAX.
  if (!(r >= -2147483648.0)) return r != r ? 0 : INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return static_cast<TFixed>(r);
}

TFixedMatrix FixedMatrixFromFloat(const TFloatMatrix& M) noexcept {
  TFixedMatrix f{};
  f[0][0] = ClampedCell(M[0][0]);
  f[0][1] = ClampedCell(M[0][1]);
  f[1][0] = ClampedCell(M[1][0]);
  f[1][1] = ClampedCell(M[1][1]);
  f[2][0] = ClampedCell(M[2][0]);
  f[2][1] = ClampedCell(M[2][1]);
  f[2][2] = 65536;
  return f;
}

namespace {
// With scale 2 (131072) and offset 10 (655360), X = 1.5 (98304) becomes 196608 + 655360 = 851968,
// which is 13.
inline TFixedPoint Apply(const TFixedMatrix& F, const TFixedPoint& P) noexcept {
  // Wrapping sums: the fixed-point arithmetic of the bitmap library is 32-bit.
  const uint32_t x = static_cast<uint32_t>(FixedMul(F[0][0], P.X)) + static_cast<uint32_t>(FixedMul(F[1][0], P.Y)) +
                     static_cast<uint32_t>(F[2][0]);
  const uint32_t y = static_cast<uint32_t>(FixedMul(F[0][1], P.X)) + static_cast<uint32_t>(FixedMul(F[1][1], P.Y)) +
                     static_cast<uint32_t>(F[2][1]);
  return TFixedPoint{static_cast<TFixed>(x), static_cast<TFixed>(y)};
}
}  // namespace

void TransformFixedPointsCopy(const TArrayOfFixedPoint& Polygon, TArrayOfFixedPoint& Result, const TFixedMatrix& F) {
  Result.resize(Polygon.size());
  for (std::size_t i = 0; i < Polygon.size(); ++i) Result[i] = Apply(F, Polygon[i]);
}

void TransformFixedPoints(TArrayOfFixedPoint& Polygon, const TFixedMatrix& F) noexcept {
  for (TFixedPoint& p : Polygon) p = Apply(F, p);
}

void TransformPolygon(const TArrayOfFixedPoint& Polygon, TArrayOfFixedPoint& Result, const TFloatMatrix& M) {
  TransformFixedPointsCopy(Polygon, Result, FixedMatrixFromFloat(M));
}

}  // namespace qb
