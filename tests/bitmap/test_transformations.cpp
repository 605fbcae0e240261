/*
 * Checks affine transformations and the integer geometry built on them against hand-worked values.
 * The tests cover the step order and inverse of a transformation object, then the roundings of a
 * transformed rectangle's bounds, then the destination pixels of a row that fall on the source.
 * Matrices map source to destination, so ComputeRowSpan is given the inverse.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap/Transformations.h"

using namespace qb;

namespace {
TFloatRect FR(float l, float t, float r, float b) { return TFloatRect{l, t, r, b}; }
}  // namespace

TEST(TransformationsTest, StepsApplyAfterTheMatrixAndInvertBack) {
  TAffineTransformation* t = New<TAffineTransformation>();
  Ref<ITransformation> keep(t);
  t->Translate(10, 0);
  t->Scale(2, 3);  // after the translation: (x + 10) * 2
  TFloatPoint p = t->Transform(1, 1);
  EXPECT_FLOAT_EQ(p.X, 22);
  EXPECT_FLOAT_EQ(p.Y, 3);
  TFloatPoint q = t->ReverseTransform(22, 3);
  EXPECT_NEAR(q.X, 1, 1e-5);
  EXPECT_NEAR(q.Y, 1, 1e-5);

  t->Clear();
  t->Rotate(50, 50, 90);  // about (50, 50); positive angles turn x towards -y
  p = t->Transform(60, 50);
  EXPECT_NEAR(p.X, 50, 1e-4);
  EXPECT_NEAR(p.Y, 40, 1e-4);
  t->Clear();
  t->Skew(0.5f, 0);
  p = t->Transform(0, 4);
  EXPECT_FLOAT_EQ(p.X, 2);

  // The second row is twice the first, so the determinant is 1 * 4 - 2 * 2 = 0.
  EXPECT_EQ(Invert(TFloatMatrix{{{1, 2, 0}, {2, 4, 0}, {0, 0, 1}}}), TFloatMatrix{});  // singular
  t->SrcRect = FR(0, 0, 10, 20);
  t->Clear();
  t->Rotate(0, 0, 90);
  EXPECT_EQ(GetTransformedBounds(*t), Rect(0, -10, 20, 0));
}

TEST(TransformationsTest, RectangleBounds) {
  EXPECT_EQ(TransformRectPixelBounds(FR(0, 0, 10, 10), IdentityFloatMatrix), Rect(0, 0, 10, 10));
  TFloatMatrix m = IdentityFloatMatrix;
  MatrixRotate(m, 90, 5, 5);  // noise like 4.9999997 must not widen the box
  // Pixels 0 to 9 go to y = 10 - x, that is 1 to 10, so the exclusive bottom is 11.
  EXPECT_EQ(TransformRectPixelBounds(FR(0, 0, 10, 10), m), Rect(0, 1, 10, 11));
  m = IdentityFloatMatrix;
  MatrixTranslate(m, 0.25f, -0.25f);
  // The edges land at 0.25 to 10.25 and -0.25 to 9.75; this call rounds them outwards, the next to
  // the nearest integer.
  EXPECT_EQ(TransformRectOutside(FR(0, 0, 10, 10), m), Rect(0, -1, 11, 10));
  EXPECT_EQ(TransformRectBounds(FR(0, 0, 10, 10), m, true), Rect(0, 0, 10, 10));
  const TFloatRect b = TransformFloatRect(FR(0, 0, 10, 10), m);
  EXPECT_FLOAT_EQ(b.Right, 10.25f);
}

TEST(TransformationsTest, RowSpanByEntryAndExit) {
  struct Case {
    const char* what;
    float tx, ty, scale;
    int32_t y, start, stop;
  } cases[] = {
      {"identity", 0, 0, 1, 3, 0, 10},
      {"moved right", 3, 0, 1, 3, 3, 13},
      {"moved half a pixel", 2.5f, 0, 1, 3, 2, 12},
      {"row above the source", 0, 5, 1, 4, 0, 0},
      {"row below the source", 0, -20, 1, 3, 0, 0},
      {"enlarged", 0, 0, 2, 3, 0, 19},
      {"moved left, clipped at the row start", -4, 0, 1, 0, 0, 6},
  };
  const TSourceLimits limits{0, 0, 10, 10};
  for (const Case& c : cases) {
    TFloatMatrix m = IdentityFloatMatrix;
    MatrixScale(m, c.scale, c.scale);
    MatrixTranslate(m, c.tx, c.ty);
    int32_t start = -1, stop = -1;
    // Enlarged, x = 18 maps to source 9 and x = 19 to 9.5, past the last pixel's half, so stop is
    // 19.
    ComputeRowSpan(Invert(m), 0, 20, c.y, limits, start, stop);
    // A stop of 0 marks an empty row, where the exact start and stop don't matter.
    if (c.stop == 0) {
      EXPECT_LE(stop, start) << c.what;
    } else {
      EXPECT_EQ(start, c.start) << c.what;
      EXPECT_EQ(stop, c.stop) << c.what;
    }
  }
  // A rotated source: every pixel whose centre maps well inside the source lies in the span.
  TFloatMatrix m = IdentityFloatMatrix;
  MatrixRotate(m, 30, 20, 20);
  MatrixTranslate(m, 7, 3);
  const TFloatMatrix inv = Invert(m);
  const TSourceLimits big{0, 0, 40, 40};
  for (int32_t y = -10; y < 60; ++y) {
    int32_t start, stop;
    ComputeRowSpan(inv, -10, 70, y, big, start, stop);
    for (int32_t x = -10; x < 70; ++x) {
      const TFloatPoint p = TransformPoint(inv, float(x), float(y));
      // Pixels between these limits and the outer ones below may fall either way.
      if (p.X >= 0.5f && p.X <= 38.5f && p.Y >= 0.5f && p.Y <= 38.5f) {
        EXPECT_GE(x, start) << y;
        EXPECT_LT(x, stop) << y;
      }
      if (p.X < -1.5f || p.X > 40.5f || p.Y < -1.5f || p.Y > 40.5f) {
        EXPECT_TRUE(x < start || x >= stop) << x << "," << y;
      }
    }
  }
}
