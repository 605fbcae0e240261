#pragma once
// The matrix and point routines of the layout designer's scene graph; the vector text of the
// visual objects transforms its glyph outlines with them too.
//
// TFloatMatrix is the bitmap layer's 3 x 3 single matrix, addressed M[row][column] in the
// row-vector convention: X' = X M[0][0] + Y M[1][0] + M[2][0], Y' = X M[0][1] + Y M[1][1] +
// M[2][1]. Every step routine applies its step after what the matrix already does, so
// M := MatrixMult(T, M) appends T. Polygons are 16.16 fixed point (bitmap/Polygons.h).
#include <cstdint>

#include "animation/FloatRect.h"
#include "animation/Matrices.h"
#include "bitmap/Polygons.h"
#include "bitmap/Transformations.h"

namespace qb {

// A 3 x 3 matrix of 16.16 values, addressed like TFloatMatrix.
using TFixedMatrix = std::array<std::array<TFixed, 3>, 3>;

// The product: MatrixMult(A, B) applies B first, then A.
inline TFloatMatrix MatrixMult(const TFloatMatrix& A, const TFloatMatrix& B) noexcept { return Mult(A, B); }
// In place: M becomes its inverse (adjugate / determinant); when the magnitude of the
// determinant is below 1e-5, M becomes the identity.
void MatrixInvert(TFloatMatrix& M) noexcept;
// An inverted copy (MatrixInvert).
TFloatMatrix InvertMatrix(const TFloatMatrix& M) noexcept;

// Steps appended to M. RotateMatrix turns by Alpha degrees (positive turns x towards -y) about
// (Cx, Cy); with the centre (0, 0) no translation takes part.
inline void RotateMatrix(TFloatMatrix& M, float Cx, float Cy, float Alpha) noexcept { MatrixRotate(M, Alpha, Cx, Cy); }
inline void ScaleMatrix(TFloatMatrix& M, float Sx, float Sy) noexcept { MatrixScale(M, Sx, Sy); }
inline void SkewMatrix(TFloatMatrix& M, float Fx, float Fy) noexcept { MatrixSkew(M, Fx, Fy); }
inline void TranslateMatrix(TFloatMatrix& M, float Dx, float Dy) noexcept { MatrixTranslate(M, Dx, Dy); }

// M applied to a point.
inline TFloatPoint TransformFloatPoint(const TFloatMatrix& M, const TFloatPoint& P) noexcept {
  return TransformPoint(M, P.X, P.Y);
}

// Left <= X < Right and Top <= Y < Bottom: the left and top edges hit, the right and bottom
// edges miss.
constexpr bool PointInFloatRect(const TFloatRect& R, const TFloatPoint& P) noexcept {
  return P.X >= R.Left && P.X < R.Right && P.Y >= R.Top && P.Y < R.Bottom;
}

// The 64-bit product shifted right by 16 (arithmetic), truncated to 32 bits.
constexpr TFixed FixedMul(TFixed A, TFixed B) noexcept {
  return static_cast<TFixed>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(A) * B) >> 16)));
}

// The fixed matrix of the six affine cells of M, each clamped to -32768 .. 32767, times 65536,
// rounded to the nearest integer (halves to even, as everywhere in the program).
TFixedMatrix FixedMatrixFromFloat(const TFloatMatrix& M) noexcept;
// Result has the polygon's length: each point through F.
void TransformFixedPointsCopy(const TArrayOfFixedPoint& Polygon, TArrayOfFixedPoint& Result, const TFixedMatrix& F);
// The same, written back into the polygon.
void TransformFixedPoints(TArrayOfFixedPoint& Polygon, const TFixedMatrix& F) noexcept;
// Through the float matrix (FixedMatrixFromFloat, then TransformFixedPointsCopy).
void TransformPolygon(const TArrayOfFixedPoint& Polygon, TArrayOfFixedPoint& Result, const TFloatMatrix& M);

// A key rectangle's five singles: centre X, Y, angle, width, height.
struct TNeutralTransformValue {
  float X = 0, Y = 0, Angle = 0, Width = 0, Height = 0;
};
// X = 0, Y = 0, angle 0, and width and height each exactly 0 or 1.
constexpr bool IsNeutralTransform(const TNeutralTransformValue& V) noexcept {
  return V.X == 0 && V.Y == 0 && V.Angle == 0 && (V.Width == 0 || V.Width == 1) && (V.Height == 0 || V.Height == 1);
}

// A value converted to 16.16 (times 65536, rounded to the nearest, halves to even; clamped to
// the 32-bit range).
TFixed FloatToFixedRounded(float V) noexcept;

}  // namespace qb
