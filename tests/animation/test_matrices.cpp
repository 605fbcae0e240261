#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <vector>

#include "animation/Matrices.h"

namespace test_matrices {

using namespace qb;

namespace {
using Rows = std::vector<std::vector<float>>;

// A matrix from rows of values (each inner list is one row y).
Owned<TAlignedFloatMatrix> MakeMatrix(const Rows& rows) {
  auto m = NewOwned<TAlignedFloatMatrix>();
  m->SetSize(rows.empty() ? 0 : static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) m->SetValue(static_cast<int32_t>(x), static_cast<int32_t>(y), rows[y][x]);
  return m;
}

Rows ToRows(const TAlignedFloatMatrix& m) {
  Rows r(m.Height(), std::vector<float>(m.Width()));
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) r[y][x] = m.GetValue(x, y);
  return r;
}

void ExpectIdentity(const TAlignedFloatMatrix& m, float tol) {
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x) EXPECT_NEAR(m.GetValue(x, y), x == y ? 1.0f : 0.0f, tol) << x << "," << y;
}
}  // namespace

TEST(AlignedFloatMatrix, LayoutIsPaddedAndAligned) {
  auto m = NewOwned<TAlignedFloatMatrix>();
  EXPECT_EQ(m->Width(), 0);
  EXPECT_EQ(m->Height(), 0);
  m->SetSize(5, 2);
  EXPECT_EQ(m->GetPitchFloats(), 8);
  EXPECT_EQ(m->GetPitchBytes(), 32);
  EXPECT_EQ(m->GetAlignmentFloats(), 3);
  EXPECT_EQ(m->GetAlignmentBytes(), 12);
  EXPECT_EQ(m->GetSizeBytes(), 64);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m->Buffer()) % 16, 0u);
  EXPECT_EQ(m->GetLine(1), m->Buffer() + 8);
  EXPECT_TRUE(m->IsOneValue());
  EXPECT_EQ(m->GetMaxValue(), 0.0f);
  m->SetValue(4, 1, 7);
  EXPECT_FALSE(m->IsOneValue());
  m->SetSize(5, 2);  // same size: still cleared
  EXPECT_EQ(m->GetValue(4, 1), 0.0f);
  m->SetSize(-3, 4);  // a negative size counts as 0
  EXPECT_EQ(m->Width(), 0);
  EXPECT_EQ(m->GetLinear({1, 1}), 0.0f);
  EXPECT_EQ(m->GetValueClamped(2, 2), 0.0f);
}

TEST(AlignedFloatMatrix, ReductionsSkipTheRowPadding) {
  auto m = MakeMatrix({{1, -5, 2}, {3, 4, 0.5f}});
  m->GetLine(0)[3] = 100;  // padding
  m->GetLine(1)[3] = -100;
  EXPECT_EQ(m->GetMinValue(), -5.0f);
  EXPECT_EQ(m->GetMaxValue(), 4.0f);
  EXPECT_EQ(m->MaxMag(), 5.0f);
  int32_t col = -1, row = -1;
  EXPECT_EQ(m->MaxMagInSubMat(0, 1, 3, 2, col, row), 4.0f);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);
  // The first of equal magnitudes wins; an empty range gives 0 at (Left, Top).
  auto ties = MakeMatrix({{0, 2}, {-2, 2}});
  EXPECT_EQ(ties->MaxMagInSubMat(0, 0, 2, 2, col, row), 2.0f);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(ties->MaxMagInSubMat(1, 1, 1, 2, col, row), 0.0f);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 1);

  EXPECT_FLOAT_EQ(MakeMatrix({{3, -4}})->GetL2Norm(), 5.0f);
  EXPECT_FLOAT_EQ(MakeMatrix({{3e30f, 4e30f}})->GetL2Norm(), 5e30f);
  // The 3-norm of values with negative cubes is the norm of their magnitudes.
  EXPECT_FLOAT_EQ(MakeMatrix({{-2, 1}})->GetL3Norm(), std::cbrt(9.0f));
  EXPECT_FLOAT_EQ(MakeMatrix({{-1, -1, -1}})->GetL3Norm(), std::cbrt(3.0f));
  EXPECT_EQ(MakeMatrix({{0, 0}})->GetL3Norm(), 0.0f);

  auto empty = NewOwned<TAlignedFloatMatrix>();
  EXPECT_EQ(empty->GetMinValue(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(empty->GetMaxValue(), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(empty->MaxMag(), 0.0f);
}

TEST(AlignedFloatMatrix, InverseAndSingularMatrices) {
  struct Case {
    Rows m;
    bool invertible;
  } cases[] = {
      {{{0, 1}, {1, 0}}, true},   // pivoting swaps the rows
      {{{1, 2}, {2, 4}}, false},  // singular
      {{{0, 0}, {0, 0}}, false},  // zero
      {{{2, 0, 0}, {0, 0, 0}, {0, 0, 1}}, false},
      {{{4, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 4}}, true},
      {{{0, 2, 1}, {1, 1, 0}, {3, 0, 2}}, true},
      {{{1, 2, 3}}, false},        // not square
      {{{1e-8f, 0}, {0, 1}}, false},  // pivot below 1e-6
  };
  for (const auto& c : cases) {
    auto m = MakeMatrix(c.m);
    auto inv = m->Inverse();
    ASSERT_EQ(static_cast<bool>(inv), c.invertible) << c.m.size();
    EXPECT_EQ(ToRows(*m), c.m);  // the source is untouched
    if (!inv) continue;
    ExpectIdentity(*m->Mul(*inv), 1e-5f);
    ExpectIdentity(*inv->Mul(*m), 1e-5f);
  }
  auto swap = MakeMatrix({{0, 1}, {1, 0}});
  EXPECT_EQ(ToRows(*swap->Inverse()), (Rows{{0, 1}, {1, 0}}));
  EXPECT_FALSE(NewOwned<TAlignedFloatMatrix>()->Inverse());

  // PseudoInverse is the inverse of the normal matrix AᵀA of a tall matrix.
  auto tall = MakeMatrix({{1, 0}, {1, 1}, {1, 2}});  // 2 wide, 3 high
  auto pinv = tall->PseudoInverse();
  ASSERT_TRUE(pinv);
  ExpectIdentity(*tall->Transposed()->Mul(*tall)->Mul(*pinv), 1e-5f);
  EXPECT_FALSE(MakeMatrix({{1, 2}, {2, 4}, {3, 6}})->PseudoInverse());
}

TEST(AlignedFloatMatrix, ProductsAndRowOperations) {
  auto a = MakeMatrix({{1, 2, 3}, {4, 5, 6}});  // 3 wide, 2 high
  auto col = MakeMatrix({{1}, {0}, {-1}});      // 1 wide, 3 high
  auto p = a->Mul(*col);
  EXPECT_EQ(p->Width(), 1);
  EXPECT_EQ(p->Height(), 2);
  EXPECT_EQ(ToRows(*p), (Rows{{-2}, {-2}}));
  try {
    a->Mul(*MakeMatrix({{1}, {1}}));  // 3 columns against 2 rows
    FAIL() << "no error for mismatched sizes";
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "Die Matrixgrößen passen nicht zusammen (3x2 und 1x2)");
  }

  EXPECT_EQ(ToRows(*a->Transposed()), (Rows{{1, 4}, {2, 5}, {3, 6}}));
  auto b = a->Copy();
  b->Add(*a);
  EXPECT_EQ(ToRows(*b), (Rows{{2, 4, 6}, {8, 10, 12}}));
  b->Sub(*a);
  EXPECT_EQ(ToRows(*b), ToRows(*a));
  EXPECT_THROW(b->Add(*col), EArgumentOutOfRangeException);
  b->SwapRows(0, 1);
  b->AddRow(-2, 1, 0);
  b->DivRow(2, 1);
  EXPECT_EQ(ToRows(*b), (Rows{{2, 1, 0}, {0.5f, 1, 1.5f}}));
}

TEST(AlignedFloatMatrix, ClampedAccessAndBilinearSampling) {
  auto m = MakeMatrix({{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}});
  EXPECT_EQ(m->GetValueClamped(-5, 100), 30.0f);
  EXPECT_EQ(m->GetValueClamped(9, -1), 3.0f);
  EXPECT_TRUE(m->IndicesOk(3, 3));
  EXPECT_FALSE(m->IndicesOk(4, 0));
  EXPECT_FALSE(m->IndicesOk(0, -1));

  struct Case {
    TFloatPoint p;
    float v;
  } cases[] = {{{1.5f, 0}, 1.5f}, {{10, 10}, 33}, {{-3, -3}, 0}, {{0.25f, 0.5f}, 5.25f},
               {{3, 1.5f}, 18}, {{2.5f, 2.5f}, 27.5f}, {{std::nanf(""), 0}, 3}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(m->GetLinear(c.p), c.v) << c.p.X << "," << c.p.Y;
  EXPECT_FLOAT_EQ(MakeMatrix({{2, 4}})->GetLinear({1.5f, 0}), 4);
  EXPECT_FLOAT_EQ(MakeMatrix({{2, 4, 6}})->GetLinear({1.5f, 0}), 5);

  float f1, f2, f3;
  m->GetLinear3({1.5f, 0}, {10, 10}, {0.25f, 0.5f}, f1, f2, f3);
  EXPECT_FLOAT_EQ(f1, 1.5f);
  EXPECT_FLOAT_EQ(f2, 33);
  EXPECT_FLOAT_EQ(f3, 5.25f);

  // Four points along a line: inside they agree with the single sampler; outside they stay in
  // the last full cell.
  const float dist[4] = {0, 1, 2, 10};
  float dest[4];
  m->GetLinear4({0.5f, 0.25f}, {0.5f, 0.5f}, dest, dist);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(dest[k], m->GetLinear({0.5f + dist[k] * 0.5f, 0.25f + dist[k] * 0.5f})) << k;
  EXPECT_FLOAT_EQ(dest[3], 22);  // (5.5, 5.25) limited to (2, 2)
  auto row = MakeMatrix({{2, 4, 6}});
  row->GetLinear4({0, 0}, {0.5f, 0}, dest, dist);  // one row high: single-point form
  EXPECT_FLOAT_EQ(dest[1], 3);
}

TEST(AlignedFloatMatrix, DifferencesAndFiltersAreCentred) {
  // f(x, y) = x^2 + 3xy - y on a 7 x 7 grid: interior second differences are exact.
  auto m = NewOwned<TAlignedFloatMatrix>();
  m->SetSize(7, 7);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) m->SetValue(x, y, static_cast<float>(x * x + 3 * x * y - y));
  for (int y = 1; y < 6; ++y)
    for (int x = 1; x < 6; ++x) {
      EXPECT_FLOAT_EQ(m->GetDiffX(x, y), 2.0f * x + 3 * y) << x << "," << y;
      EXPECT_FLOAT_EQ(m->GetDiffY(x, y), 3.0f * x - 1) << x << "," << y;
      EXPECT_FLOAT_EQ(m->GetDiffXX(x, y), 2) << x << "," << y;
      EXPECT_FLOAT_EQ(m->GetDiffYY(x, y), 0) << x << "," << y;
    }
  for (int y = 2; y < 5; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_FLOAT_EQ(m->GetDiffXY(x, y), 3) << x << "," << y;
  // At the border the clamped neighbour repeats the edge value.
  EXPECT_FLOAT_EQ(m->GetDiffX(0, 0), 0.5f);

  // A kernel of any radius is centred on the sample: a unit weight at the centre reproduces the
  // value, a unit weight one step right reads the right neighbour.
  for (int rad : {0, 1, 2, 3}) {
    m->SetFilterRad(rad);
    for (int i = 0; i <= 2 * rad; ++i)
      for (int j = 0; j <= 2 * rad; ++j) m->SetFilterElement(i, j, 0);
    m->SetFilterElement(rad, rad, 1);
    EXPECT_EQ(m->GetFiltered(3, 3), m->GetValue(3, 3)) << rad;
    EXPECT_EQ(m->GetDiffXFiltered(3, 3), m->GetDiffX(3, 3)) << rad;
    EXPECT_EQ(m->GetDiffYFiltered(3, 3), m->GetDiffY(3, 3)) << rad;
    if (rad > 0) {
      m->SetFilterElement(rad, rad, 0);
      m->SetFilterElement(rad + 1, rad, 1);
      EXPECT_EQ(m->GetFiltered(3, 3), m->GetValue(4, 3)) << rad;
    }
  }
  // A normalised symmetric kernel leaves a linear field unchanged away from the border.
  auto lin = NewOwned<TAlignedFloatMatrix>();
  lin->SetSize(9, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) lin->SetValue(x, y, static_cast<float>(2 * x - y));
  lin->SetDWeights(2, 0.5f);
  float sum = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) sum += lin->GetFilterElement(i, j);
  EXPECT_NEAR(sum, 1, 1e-6);
  EXPECT_NEAR(lin->GetFiltered(4, 4), lin->GetValue(4, 4), 1e-5);
  lin->InitGaussianFilter(1, 1);
  EXPECT_FLOAT_EQ(lin->GetFilterElement(1, 1), static_cast<float>(1 / (2 * std::numbers::pi)));
  EXPECT_FLOAT_EQ(lin->GetFilterElement(0, 1), static_cast<float>(std::exp(-0.5) / (2 * std::numbers::pi)));
  // No kernel (never set, or a negative radius): filtered reads give 0.
  EXPECT_EQ(MakeMatrix({{5}})->GetFiltered(0, 0), 0.0f);
  lin->SetFilterRad(-1);
  EXPECT_EQ(lin->GetFiltered(4, 4), 0.0f);
}

TEST(AlignedFloatMatrix, TriDiagonalSystemAndSelfSimilarity) {
  auto m = NewOwned<TAlignedFloatMatrix>();
  m->SetSize(4, 4);
  m->GenerateTriDiagBSpline(bcTangential);
  EXPECT_EQ(ToRows(*m), (Rows{{2, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 2}}));
  m->GenerateTriDiagBSpline(bcNatural);
  EXPECT_EQ(ToRows(*m), (Rows{{4, 1, 0, 0}, {1, 4, 1, 0}, {0, 1, 4, 1}, {0, 0, 1, 4}}));
  m->SetSize(1, 1);
  m->GenerateTriDiagBSpline(bcNatural);  // too small: only cleared, nothing written outside
  EXPECT_EQ(m->GetValue(0, 0), 0.0f);

  auto flat = MakeMatrix({{3, 3, 3, 3}, {3, 3, 3, 3}, {3, 3, 3, 3}, {3, 3, 3, 3}});
  EXPECT_EQ(flat->CheckSelfSimilarity(), 0.0f);
  auto stripes = MakeMatrix({{0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}});
  EXPECT_EQ(stripes->SelfSimilarity(0, 1), 0.0f);  // constant down the columns
  EXPECT_GT(stripes->SelfSimilarity(1, 0), 0.0f);
}

TEST(AlignedFloatMatrix, FloodFillFillsTheConnectedRegionOnly) {
  auto m = MakeMatrix({{0, 0, 1, 0}, {1, 0, 1, 0}, {0, 0, 1, 0}, {1, 1, 0, 0}});
  m->FloodFill(0, 0, 0, 0);  // nothing to do
  m->FloodFill(0, 5, 0, 0);
  EXPECT_EQ(ToRows(*m), (Rows{{5, 5, 1, 0}, {1, 5, 1, 0}, {5, 5, 1, 0}, {1, 1, 0, 0}}));
  m->FloodFill(0, 5, -1, 0);  // seed outside: nothing
  m->FloodFill(7, 5, 3, 0);   // seed not holding ToFill: nothing
  EXPECT_EQ(m->GetValue(3, 0), 0.0f);

  // A large region does not exhaust the stack.
  auto big = NewOwned<TAlignedFloatMatrix>();
  big->SetSize(700, 700);
  big->FloodFill(0, 1, 350, 350);
  EXPECT_EQ(big->GetMinValue(), 1.0f);
}

}  // namespace test_matrices
