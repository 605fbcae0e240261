/*
 * Builds 3 x 3 float matrices for affine drawing and finds the rectangles and row spans that a
 * transformed draw touches. Entries are indexed [column][row], with the translation in M[2]. The
 * Matrix functions multiply their step on the left, so steps take effect in the order of the
 * calls. The rectangle functions send corners through TransformPoint and then turn the float box
 * into integers. ComputeRowSpan works the other way, from destination to source, so it needs an
 * inverse such as Invert returns.
 */
#include "bitmap/Transformations.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

// The result applies B first, then A; swapping the arguments changes the transformation.
TFloatMatrix Mult(const TFloatMatrix& A, const TFloatMatrix& B) noexcept {
  TFloatMatrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = A[0][j] * B[i][0] + A[1][j] * B[i][1] + A[2][j] * B[i][2];
  return r;
}

float Determinant(const TFloatMatrix& M) noexcept {
  return M[0][0] * (M[1][1] * M[2][2] - M[2][1] * M[1][2]) - M[1][0] * (M[0][1] * M[2][2] - M[2][1] * M[0][2]) +
         M[2][0] * (M[0][1] * M[1][2] - M[1][1] * M[0][2]);
}

// Divides the adjugate by the determinant. A zero matrix means there is no inverse, and it would
// map every point to (0, 0).
TFloatMatrix Invert(const TFloatMatrix& M) noexcept {
  const float det = Determinant(M);
  // The limit is absolute, so strong shrinking counts as singular too: a scale of 0.003 on both
  // axes has determinant 0.000009 and gives the zero matrix.
  if (std::fabs(det) < 1e-5f) return TFloatMatrix{};
  const float k = 1.0f / det;
  TFloatMatrix r;
  r[0][0] = (M[1][1] * M[2][2] - M[2][1] * M[1][2]) * k;
  r[0][1] = -(M[0][1] * M[2][2] - M[2][1] * M[0][2]) * k;
  r[0][2] = (M[0][1] * M[1][2] - M[1][1] * M[0][2]) * k;
  r[1][0] = -(M[1][0] * M[2][2] - M[2][0] * M[1][2]) * k;
  r[1][1] = (M[0][0] * M[2][2] - M[2][0] * M[0][2]) * k;
  r[1][2] = -(M[0][0] * M[1][2] - M[1][0] * M[0][2]) * k;
  r[2][0] = (M[1][0] * M[2][1] - M[2][0] * M[1][1]) * k;
  r[2][1] = -(M[0][0] * M[2][1] - M[2][0] * M[0][1]) * k;
  r[2][2] = (M[0][0] * M[1][1] - M[1][0] * M[0][1]) * k;
  return r;
}

// Reads only the first two rows: there is no perspective divide, so the entries [i][2] have no
// effect here.
TFloatPoint TransformPoint(const TFloatMatrix& M, float X, float Y) noexcept {
  return TFloatPoint{M[0][0] * X + M[1][0] * Y + M[2][0], M[0][1] * X + M[1][1] * Y + M[2][1]};
}

void MatrixTranslate(TFloatMatrix& M, float DX, float DY) noexcept {
  TFloatMatrix t = IdentityFloatMatrix;
  t[2][0] = DX;
  t[2][1] = DY;
  M = Mult(t, M);
}

void MatrixScale(TFloatMatrix& M, float SX, float SY) noexcept {
  TFloatMatrix t = IdentityFloatMatrix;
  t[0][0] = SX;
  t[1][1] = SY;
  M = Mult(t, M);
}

// FX and FY are factors, not angles: FX = 0.5 moves (0, 10) to (5, 10).
void MatrixSkew(TFloatMatrix& M, float FX, float FY) noexcept {
  TFloatMatrix t = IdentityFloatMatrix;
  t[1][0] = FX;
  t[0][1] = FY;
  M = Mult(t, M);
}

// Alpha is in degrees. With Y pointing down, a positive angle turns counter-clockwise: 90 takes
// (1, 0) to about (0, -1).
void MatrixRotate(TFloatMatrix& M, float Alpha, float CX, float CY) noexcept {
  const bool centred = CX != 0 || CY != 0;
  // The centre is moved to the origin, since the rotation turns about that point, and moved back
  // afterwards.
  if (centred) MatrixTranslate(M, -CX, -CY);
  const double a = static_cast<double>(Alpha) * 0.017453292519943295769;
  const float s = static_cast<float>(std::sin(a)), c = static_cast<float>(std::cos(a));
  TFloatMatrix t = IdentityFloatMatrix;
  t[0][0] = c;
  t[1][0] = s;
  t[0][1] = -s;
  t[1][1] = c;
  M = Mult(t, M);
  if (centred) MatrixTranslate(M, CX, CY);
}

namespace {

// Takes all four corners, because after a rotation or skew any of them can be the extreme one.
void Corners(const TFloatMatrix& M, const float (&xs)[4], const float (&ys)[4], float& minX, float& minY,
             float& maxX, float& maxY) noexcept {
  minX = minY = std::numeric_limits<float>::max();
  maxX = maxY = std::numeric_limits<float>::lowest();
  for (int i = 0; i < 4; ++i) {
    const TFloatPoint p = TransformPoint(M, xs[i], ys[i]);
    minX = std::min(minX, p.X);
    maxX = std::max(maxX, p.X);
    minY = std::min(minY, p.Y);
    maxY = std::max(maxY, p.Y);
  }
}

// The clamp comes before the cast because converting an out-of-range double to int32_t is
// undefined; NaN gives 0.
int32_t SaturatedInt(double V) noexcept {
  if (!(V == V)) return 0;
  return static_cast<int32_t>(std::clamp(V, -2147483648.0, 2147483647.0));
}

// Rounds to D decimals, halves to even (as the program's Round does on the scaled value).
double RoundTo(double V, int D) noexcept {
  const double f = std::pow(10.0, D);
  return std::nearbyint(V * f) / f;
}

}  // namespace

TFloatRect TransformFloatRect(const TFloatRect& R, const TFloatMatrix& M) noexcept {
  float minX, minY, maxX, maxY;
  Corners(M, {R.Left, R.Right, R.Left, R.Right}, {R.Top, R.Top, R.Bottom, R.Bottom}, minX, minY, maxX, maxY);
  return TFloatRect{minX, minY, maxX, maxY};
}

TRect TransformRectOutside(const TFloatRect& R, const TFloatMatrix& M) noexcept {
  const TFloatRect b = TransformFloatRect(R, M);
  return TRect{SaturatedInt(std::floor(b.Left)), SaturatedInt(std::floor(b.Top)), SaturatedInt(std::ceil(b.Right)),
               SaturatedInt(std::ceil(b.Bottom))};
}

// Rounding to nearest can drop partly covered edge pixels: 0.6 to 1.4 becomes the empty range 1 to
// 1, where the outside form gives 0 to 2.
TRect TransformRectBounds(const TFloatRect& R, const TFloatMatrix& M, bool Round) noexcept {
  if (!Round) return TransformRectOutside(R, M);
  const TFloatRect b = TransformFloatRect(R, M);
  return TRect{SaturatedInt(std::nearbyint(b.Left)), SaturatedInt(std::nearbyint(b.Top)),
               SaturatedInt(std::nearbyint(b.Right)), SaturatedInt(std::nearbyint(b.Bottom))};
}

TRect TransformRectPixelBounds(const TFloatRect& R, const TFloatMatrix& M) noexcept {
  float minX, minY, maxX, maxY;
  // Works on the indices of the last pixels, not on the outer edges, so R should span at least one
  // pixel each way.
  const float r1 = R.Right - 1, b1 = R.Bottom - 1;
  Corners(M, {R.Left, r1, R.Left, r1}, {R.Top, R.Top, b1, b1}, minX, minY, maxX, maxY);
  // Removes float noise before floor and ceil: 9.00001 becomes 9, so the right edge is 10 and not
  // 11. The + 1 turns the last index into an exclusive edge.
  auto clean = [](float v) { return RoundTo(RoundTo(v, 4), 3); };
  return TRect{SaturatedInt(std::floor(clean(minX))), SaturatedInt(std::floor(clean(minY))),
               SaturatedInt(std::ceil(clean(maxX)) + 1), SaturatedInt(std::ceil(clean(maxY)) + 1)};
}

TRect GetTransformedBounds(TAffineTransformation& Transformation) noexcept {
  return TransformRectBounds(Transformation.SrcRect, Transformation.Matrix, true);
}

void ComputeRowSpan(const TFloatMatrix& MInv, int32_t DstLeft, int32_t DstRight, int32_t Y,
                    const TSourceLimits& Limits, int32_t& XStart, int32_t& XStop) noexcept {
  // The early returns below leave this empty span.
  XStart = DstLeft;
  XStop = DstLeft;
  if (Limits.Empty() || DstRight <= DstLeft) return;
  const float y = static_cast<float>(Y);
  const TFloatPoint p0 = TransformPoint(MInv, static_cast<float>(DstLeft), y);
  const TFloatPoint p1 = TransformPoint(MInv, static_cast<float>(DstRight), y);
  // Keeps the divisors away from zero when a source coordinate hardly changes along the row. The
  // quotients then become huge, with opposite signs inside the source (no limit) and the same sign
  // outside it (a miss).
  auto step = [](float d) { return std::fabs(d) < 0.00001f ? std::copysign(0.00001f, d) : d; };
  const float dx = step(p1.X - p0.X), dy = step(p1.Y - p0.Y);
  // The source covers [Left - 0.5, Right - 0.5) x [Top - 0.5, Bottom - 0.5): the positions that
  // round to one of its pixels.
  const float tl = (static_cast<float>(Limits.Left) - 0.5f - p0.X) / dx;
  const float tr = (static_cast<float>(Limits.Right) - 0.5f - p0.X) / dx;
  const float tt = (static_cast<float>(Limits.Top) - 0.5f - p0.Y) / dy;
  const float tb = (static_cast<float>(Limits.Bottom) - 0.5f - p0.Y) / dy;
  // Positions are fractions of the row, 0 at DstLeft and 1 at DstRight. A negative slope swaps an
  // axis's two edges, hence the inner min and max; the row is inside from the later entry to the
  // earlier exit.
  const float rawEntry = std::max(std::min(tl, tr), std::min(tt, tb));
  const float rawExit = std::min(std::max(tl, tr), std::max(tt, tb));
  // The row misses the source (or meets it only outside the row's ends).
  if (!(rawEntry <= rawExit) || rawEntry > 1.0f || rawExit < 0.0f) return;
  const float entry = std::clamp(rawEntry, 0.0f, 1.0f);
  const float exit = std::clamp(rawExit, 0.0f, 1.0f);
  const float width = static_cast<float>(DstRight - DstLeft);
  const float entryX = static_cast<float>(DstLeft) + entry * width;
  const float exitX = static_cast<float>(DstLeft) + exit * width;
  // The pixels from the first at or after the entry up to the last before the exit.
  XStart = static_cast<int32_t>(std::max(std::ceil(entryX), static_cast<float>(DstLeft)));
  // XStop is exclusive. With the identity, source columns 0 to 10 and a row from 0 to 20, the exit
  // is 9.5 / 20 = 0.475, exitX is 9.5 and XStop is 10, so pixels 0 to 9 are drawn.
  XStop = static_cast<int32_t>(std::min(std::ceil(exitX), static_cast<float>(DstRight)));
}

}  // namespace qb
