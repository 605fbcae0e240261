/*
 * Provides the vector and 4x4 matrix arithmetic for the geometry code. Points are treated as rows
 * multiplied from the left, with the translation in the fourth row, and the order of every product
 * here follows from that. The rotation builders fill a plain rotation about the origin and pass it
 * to AboutPivot, which combines it with translations through MultiplyMatrix4f and InvertMatrix4f.
 * Angles are in radians.
 */
#include "animation/VectorGeometry.h"

#include <cmath>

namespace qb {

TVector2Df MakeVector2Df(double X, double Y) noexcept { return TVector2Df{X, Y}; }

double Vector2DfLength(const TVector2Df& V) noexcept {
  // Dividing by the larger component keeps the squares from overflowing or vanishing for extreme
  // inputs. For (3, 4), m is 4, the scaled vector is (0.75, 1), the root is 1.25 and the result 5.
  const double m = std::fmax(std::fabs(V.X), std::fabs(V.Y));
  // Written as a negated test so that a NaN maximum also ends here, along with the zero vector
  // that would divide by 0.
  if (!(m > 0.0)) return 0.0;
  const double x = V.X / m, y = V.Y / m;
  return m * std::sqrt(x * x + y * y);
}

double Vector2DfSqrLength(const TVector2Df& V) noexcept {
  const double m = std::fmax(std::fabs(V.X), std::fabs(V.Y));
  if (!(m > 0.0)) return 0.0;
  const double x = V.X / m, y = V.Y / m;
  return m * m * (x * x + y * y);
}

TVector2Df NormalizeVector2Df(const TVector2Df& V) noexcept {
  const double len = Vector2DfLength(V);
  if (!(len > 0.0)) return TVector2Df{};
  return TVector2Df{V.X / len, V.Y / len};
}

TVector3f MakeVector3f(float X, float Y, float Z) noexcept { return TVector3f{X, Y, Z}; }

TVector3f TransformVector3f(const TMatrix& M, const TVector3f& P) noexcept {
  return TVector3f{P.X * M._00 + P.Y * M._10 + P.Z * M._20 + M._30,
                   P.X * M._01 + P.Y * M._11 + P.Z * M._21 + M._31,
                   P.X * M._02 + P.Y * M._12 + P.Z * M._22 + M._32};
}

void MultiplyMatrix4f(const TMatrix& A, const TMatrix& B, TMatrix& R) noexcept {
  // Collected in a local matrix, so R may be the same object as A or B. The product is B x A,
  // which means that a point goes through B first and A second.
  TMatrix r = IdentityMatrix;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(B.m[i][k]) * A.m[k][j];
      r.m[i][j] = static_cast<float>(sum);
    }
  R = r;
}

namespace {
// Determinant of the 3x3 minor of M without row `row` and column `col`.
double Minor3(const TMatrix& M, int row, int col) noexcept {
  int r[3], c[3];
  // Lists the three indices that remain; leaving out row 1 gives 0, 2, 3.
  for (int i = 0, k = 0; i < 4; ++i)
    if (i != row) r[k++] = i;
  for (int j = 0, k = 0; j < 4; ++j)
    if (j != col) c[k++] = j;
  auto e = [&](int i, int j) { return static_cast<double>(M.m[r[i]][c[j]]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

double Cofactor(const TMatrix& M, int row, int col) noexcept {
  return ((row + col) % 2 == 0 ? 1.0 : -1.0) * Minor3(M, row, col);
}

double Determinant(const TMatrix& M) noexcept {
  double det = 0.0;
  // Expands along column 0.
  for (int i = 0; i < 4; ++i) det += M.m[i][0] * Cofactor(M, i, 0);
  return det;
}
}  // namespace

float DeterminantMatrix4f(const TMatrix& M) noexcept { return static_cast<float>(Determinant(M)); }

bool InvertMatrix4f(const TMatrix& M, TMatrix& R) noexcept {
  // Narrowed to float before the test, so a determinant too small for a float counts as 0 and the
  // matrix as not invertible.
  const auto det = static_cast<float>(Determinant(M));
  TMatrix adj;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) adj.m[i][j] = static_cast<float>(Cofactor(M, j, i));
  TMatrix inv = IdentityMatrix;
  if (det != 0.0f) ScaleMatrixEntries4f(adj, inv, 1.0f / det);
  bool ok = det != 0.0f;
  // A tiny determinant can pass the zero test and still overflow: for 1e-40 the reciprocal exceeds
  // the float range. Such a result is refused, and R becomes the identity.
  for (int k = 0; ok && k < 16; ++k) ok = std::isfinite(inv.a[k]);
  R = ok ? inv : IdentityMatrix;
  return ok;
}

void ScaleMatrixEntries4f(const TMatrix& M, TMatrix& R, float F) noexcept {
  for (int k = 0; k < 16; ++k) R.a[k] = F * M.a[k];
}

void TranslationMatrix4f(TMatrix& R, float X, float Y, float Z) noexcept {
  R = IdentityMatrix;
  R._30 = X;
  R._31 = Y;
  R._32 = Z;
}

void ScaleMatrix4f(TMatrix& R, float X, float Y, float Z) noexcept {
  R = IdentityMatrix;
  R._00 = X;
  R._11 = Y;
  R._22 = Z;
}

namespace {
// Rot about the pivot: move by -Pivot, rotate, move back (T x Rot x T^-1).
void AboutPivot(const TVector3f& Pivot, const TMatrix& Rot, TMatrix& R) noexcept {
  if (Pivot.X == 0.0f && Pivot.Y == 0.0f && Pivot.Z == 0.0f) {
    R = Rot;
    return;
  }
  TMatrix T, TInv, TRot;
  TranslationMatrix4f(T, -Pivot.X, -Pivot.Y, -Pivot.Z);
  InvertMatrix4f(T, TInv);  // a translation is always invertible
  // The second argument acts first, so this moves by -Pivot and then rotates; the next product
  // moves back. With pivot (10, 0, 0) and a quarter turn about Z, (11, 0, 0) becomes (1, 0, 0),
  // then (0, 1, 0), then (10, 1, 0).
  MultiplyMatrix4f(Rot, T, TRot);
  MultiplyMatrix4f(TInv, TRot, R);
}

void SinCos(float Angle, float& s, float& c) noexcept {
  s = static_cast<float>(std::sin(static_cast<double>(Angle)));
  c = static_cast<float>(std::cos(static_cast<double>(Angle)));
}
}  // namespace

void RotationMatrixX4f(const TVector3f& Pivot, TMatrix& R, float Angle) noexcept {
  float s, c;
  SinCos(Angle, s, c);
  TMatrix rot = IdentityMatrix;
  rot._11 = c;
  // A positive angle turns Y towards Z.
  rot._12 = s;
  rot._21 = -s;
  rot._22 = c;
  AboutPivot(Pivot, rot, R);
}

void RotationMatrixY4f(const TVector3f& Pivot, TMatrix& R, float Angle) noexcept {
  float s, c;
  SinCos(Angle, s, c);
  TMatrix rot = IdentityMatrix;
  rot._00 = c;
  // The signs are opposite to those of the X and Z versions, so a positive angle turns Z towards
  // X.
  rot._02 = -s;
  rot._20 = s;
  rot._22 = c;
  AboutPivot(Pivot, rot, R);
}

void RotationMatrixZ4f(const TVector3f& Pivot, TMatrix& R, float Angle) noexcept {
  float s, c;
  SinCos(Angle, s, c);
  TMatrix rot = IdentityMatrix;
  rot._00 = c;
  // A positive angle turns X towards Y.
  rot._01 = s;
  rot._10 = -s;
  rot._11 = c;
  AboutPivot(Pivot, rot, R);
}

void RotationMatrixZYX(const TVector3f& Pivot, TMatrix& R, float AngleX, float AngleY, float AngleZ) noexcept {
  TMatrix rz, ry, rx, zy;
  // All three share the pivot, so the moves between them cancel out and the pivot stays fixed.
  RotationMatrixZ4f(Pivot, rz, AngleZ);
  RotationMatrixY4f(Pivot, ry, AngleY);
  RotationMatrixX4f(Pivot, rx, AngleX);
  MultiplyMatrix4f(ry, rz, zy);  // Rz x Ry: Z first
  MultiplyMatrix4f(rx, zy, R);   // then X
}

}  // namespace qb
