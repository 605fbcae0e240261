#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "animation/VectorGeometry.h"

namespace test_vector_geometry {

using namespace qb;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

void ExpectPoint(const TVector3f& got, float x, float y, float z, float tol = 1e-6f) {
  EXPECT_NEAR(got.X, x, tol);
  EXPECT_NEAR(got.Y, y, tol);
  EXPECT_NEAR(got.Z, z, tol);
}

void ExpectMatrix(const TMatrix& got, const TMatrix& want, float tol) {
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(got.a[k], want.a[k], tol) << "entry " << k / 4 << k % 4;
}
}  // namespace

TEST(VectorGeometry, Vector2DfLengthAndDirection) {
  EXPECT_EQ(Vector2DfLength(MakeVector2Df(3, 4)), 5.0);
  EXPECT_EQ(Vector2DfSqrLength(MakeVector2Df(3, 4)), 25.0);
  EXPECT_NEAR(Vector2DfLength(MakeVector2Df(1e200, 1e200)) / 1e200, std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(Vector2DfLength(MakeVector2Df(-1e-200, 1e-200)) / 1e-200, std::sqrt(2.0), 1e-15);
  EXPECT_EQ(Vector2DfLength(MakeVector2Df(0, 0)), 0.0);
  EXPECT_EQ(Vector2DfSqrLength(MakeVector2Df(0, 0)), 0.0);
  const TVector2Df n = NormalizeVector2Df(MakeVector2Df(0, -2));
  EXPECT_EQ(n.X, 0.0);
  EXPECT_EQ(n.Y, -1.0);
  const TVector2Df z = NormalizeVector2Df(MakeVector2Df(0, 0));
  EXPECT_EQ(z.X, 0.0);
  EXPECT_EQ(z.Y, 0.0);
}

TEST(VectorGeometry, MatrixLayoutAndBuilders) {
  TMatrix t;
  TranslationMatrix4f(t, 0.5f, 0.25f, 0);
  EXPECT_EQ(t._30, 0.5f);
  EXPECT_EQ(t._31, 0.25f);
  EXPECT_EQ(t._32, 0.0f);
  EXPECT_EQ(t.m[3][0], 0.5f);  // the same storage by row and column
  EXPECT_EQ(t.a[13], 0.25f);
  EXPECT_EQ(t._00 + t._11 + t._22 + t._33, 4.0f);
  ExpectPoint(TransformVector3f(t, {1, 1, 1}), 1.5f, 1.25f, 1);

  // The fourth column takes no part in transforming a point.
  TMatrix s;
  ScaleMatrix4f(s, 2, 3, 4);
  ExpectPoint(TransformVector3f(s, {1, 1, 1}), 2, 3, 4);
  TMatrix s5 = s;
  s5._03 = 5;
  s5._33 = 7;
  ExpectPoint(TransformVector3f(s5, {1, 1, 1}), 2, 3, 4);

  TMatrix half;
  ScaleMatrixEntries4f(s, half, 0.5f);
  EXPECT_EQ(half._00, 1.0f);
  EXPECT_EQ(half._33, 0.5f);
  EXPECT_EQ(half._01, 0.0f);
}

TEST(VectorGeometry, ProductsApplyTheSecondFactorFirst) {
  TMatrix a, b, r;
  TranslationMatrix4f(a, 1, 0, 0);
  ScaleMatrix4f(b, 2, 2, 1);
  MultiplyMatrix4f(a, b, r);  // scale, then translate
  ExpectPoint(TransformVector3f(r, {1, 1, 0}), 3, 2, 0);
  MultiplyMatrix4f(b, a, r);  // translate, then scale
  ExpectPoint(TransformVector3f(r, {1, 1, 0}), 4, 2, 0);
  // The result may be one of the factors.
  MultiplyMatrix4f(a, b, b);
  ExpectPoint(TransformVector3f(b, {1, 1, 0}), 3, 2, 0);
}

TEST(VectorGeometry, InverseAndDeterminant) {
  TMatrix t, inv, want;
  TranslationMatrix4f(t, -0.5f, -0.5f, 0);
  EXPECT_TRUE(InvertMatrix4f(t, inv));
  TranslationMatrix4f(want, 0.5f, 0.5f, 0);
  ExpectMatrix(inv, want, 0);

  // A general matrix: M x M^-1 is the identity.
  TMatrix m, rz, s, prod;
  RotationMatrixZ4f({0.2f, 0.7f, 0}, rz, 0.9f);
  ScaleMatrix4f(s, 2, -3, 0.5f);
  MultiplyMatrix4f(rz, s, m);
  m._03 = 0.25f;  // not affine
  EXPECT_EQ(DeterminantMatrix4f(s), -3.0f);
  EXPECT_NEAR(DeterminantMatrix4f(rz), 1.0f, 1e-6f);
  ASSERT_TRUE(InvertMatrix4f(m, inv));
  MultiplyMatrix4f(inv, m, prod);
  ExpectMatrix(prod, IdentityMatrix, 1e-5f);
  EXPECT_NEAR(DeterminantMatrix4f(m) * DeterminantMatrix4f(inv), 1, 1e-5);

  // Singular matrices answer false and the identity instead of infinities.
  TMatrix flat;
  ScaleMatrix4f(flat, 1, 0, 1);
  TMatrix twoRows = IdentityMatrix;
  twoRows._10 = 1;
  twoRows._11 = 0;  // row 1 equals row 0
  TMatrix zero{};
  for (const TMatrix& singular : {flat, twoRows, zero}) {
    EXPECT_EQ(DeterminantMatrix4f(singular), 0.0f);
    TMatrix r;
    ScaleMatrix4f(r, 9, 9, 9);
    EXPECT_FALSE(InvertMatrix4f(singular, r));
    ExpectMatrix(r, IdentityMatrix, 0);
  }
}

TEST(VectorGeometry, RotationsAboutAPivot) {
  TMatrix r;
  RotationMatrixZYX({0.5f, 0.5f, 0}, r, 0, 0, kPi / 2);
  ExpectPoint(TransformVector3f(r, {1, 0.5f, 0}), 0.5f, 1, 0);
  ExpectPoint(TransformVector3f(r, {0.5f, 0.5f, 0}), 0.5f, 0.5f, 0);  // the pivot stays
  // Half and three-quarter turns of the unit square's corner.
  RotationMatrixZYX({0.5f, 0.5f, 0}, r, 0, 0, kPi);
  ExpectPoint(TransformVector3f(r, {0, 0, 0}), 1, 1, 0);
  RotationMatrixZYX({0.5f, 0.5f, 0}, r, 0, 0, 3 * kPi / 2);
  ExpectPoint(TransformVector3f(r, {1, 0.5f, 0}), 0.5f, 0, 0);

  // Single axes about the origin, each turning one axis into the next.
  struct Case {
    void (*rot)(const TVector3f&, TMatrix&, float);
    TVector3f from, to;
  } cases[] = {
      {RotationMatrixZ4f, {1, 0, 0}, {0, 1, 0}},
      {RotationMatrixX4f, {0, 1, 0}, {0, 0, 1}},
      {RotationMatrixY4f, {0, 0, 1}, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    c.rot({0, 0, 0}, r, kPi / 2);
    ExpectPoint(TransformVector3f(r, c.from), c.to.X, c.to.Y, c.to.Z);
    c.rot({1, 2, 3}, r, 0.3f);  // a pivot never moves
    ExpectPoint(TransformVector3f(r, {1, 2, 3}), 1, 2, 3, 1e-6f);
  }

  // Z first, then Y, then X: (1, 0, 0) -Z-> (0, 1, 0) -Y-> (0, 1, 0) -X-> (0, 0, 1).
  RotationMatrixZYX({0, 0, 0}, r, kPi / 2, kPi / 2, kPi / 2);
  ExpectPoint(TransformVector3f(r, {1, 0, 0}), 0, 0, 1);
  // ... and (0, 0, 1) -Z-> (0, 0, 1) -Y-> (1, 0, 0) -X-> (1, 0, 0).
  ExpectPoint(TransformVector3f(r, {0, 0, 1}), 1, 0, 0);
}

}  // namespace test_vector_geometry
