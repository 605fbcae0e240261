#pragma once
// 2-D double vectors and 4x4 single-precision transformation matrices in the row-vector
// convention: a point p is transformed as p x M, the translation sits in row 3 (_30, _31, _32).
// Nothing here allocates or keeps state.
#include <cstdint>

namespace qb {

struct TVector2Df {
  double X = 0.0;
  double Y = 0.0;
};

struct TVector3f {
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
};

// Sixteen floats, row by row: _RC is row R, column C; also addressable as m[row][column] and as
// the flat array a[16] in the same order.
struct TMatrix {
  union {
    struct {
      float _00, _01, _02, _03;
      float _10, _11, _12, _13;
      float _20, _21, _22, _23;
      float _30, _31, _32, _33;
    };
    float m[4][4];
    float a[16];
  };
};
static_assert(sizeof(TMatrix) == 64);

// The starting point of every matrix builder.
inline constexpr TMatrix IdentityMatrix{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

TVector2Df MakeVector2Df(double X, double Y) noexcept;
// Length scaled by the larger magnitude, so that huge or tiny components neither overflow nor
// underflow; 0 for the zero vector.
double Vector2DfLength(const TVector2Df& V) noexcept;
double Vector2DfSqrLength(const TVector2Df& V) noexcept;
// V divided by its length; (0, 0) for the zero vector.
TVector2Df NormalizeVector2Df(const TVector2Df& V) noexcept;

TVector3f MakeVector3f(float X, float Y, float Z) noexcept;
// P x M without the fourth column (no perspective division).
TVector3f TransformVector3f(const TMatrix& M, const TVector3f& P) noexcept;

// R = B x A: a point transformed by R undergoes B first, then A. R may be A or B.
void MultiplyMatrix4f(const TMatrix& A, const TMatrix& B, TMatrix& R) noexcept;
// The inverse through the adjugate. A singular matrix (or one whose inverse is not finite) gives
// false and the identity, never infinities.
bool InvertMatrix4f(const TMatrix& M, TMatrix& R) noexcept;
// The determinant, by expansion along the first column.
float DeterminantMatrix4f(const TMatrix& M) noexcept;
// R = F * M entry by entry.
void ScaleMatrixEntries4f(const TMatrix& M, TMatrix& R, float F) noexcept;
void TranslationMatrix4f(TMatrix& R, float X, float Y, float Z) noexcept;
void ScaleMatrix4f(TMatrix& R, float X, float Y, float Z) noexcept;
// Rotations by Angle radians about an axis through Pivot. About Z a point (x, y) goes to
// (x*c - y*s, x*s + y*c): with y pointing down on the screen a positive angle turns clockwise.
void RotationMatrixX4f(const TVector3f& Pivot, TMatrix& R, float Angle) noexcept;
void RotationMatrixY4f(const TVector3f& Pivot, TMatrix& R, float Angle) noexcept;
void RotationMatrixZ4f(const TVector3f& Pivot, TMatrix& R, float Angle) noexcept;
// Rotation about Z first, then Y, then X, all through Pivot.
void RotationMatrixZYX(const TVector3f& Pivot, TMatrix& R, float AngleX, float AngleY, float AngleZ) noexcept;

}  // namespace qb
