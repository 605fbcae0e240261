/*
 * Implements a row-major matrix of single-precision floats whose rows are padded so that each
 * starts on a 16-byte boundary. SetSize is where storage is allocated and where width, height,
 * pitch and byte size are set together; the copying and multiplying operations build their results
 * through it and return them as new owned matrices. Samplers, derivatives and filters read through
 * GetValueClamped, so positions outside the matrix take the nearest edge value. The filters also
 * need weights prepared beforehand by SetFilterRad or one of the two weight builders. Inverse
 * combines the row operations with the pivot search on working copies and leaves its source
 * unchanged.
 */
#include "animation/Matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <utility>

#include "animation/MathTools.h"

namespace qb {

namespace {
// Sixteen bytes hold four floats, matching the rounding of the pitch to a multiple of four in
// SetSize; changing one without the other would lose the alignment of the rows.
constexpr std::align_val_t kAlignment{16};

// The result is already zero-filled, because SetSize clears the storage it sets up.
Owned<TAlignedFloatMatrix> NewMatrix(int32_t width, int32_t height) {
  auto m = NewOwned<TAlignedFloatMatrix>();
  m->SetSize(width, height);
  return m;
}

[[noreturn]] void RaiseSizeMismatch(const TAlignedFloatMatrix& a, const TAlignedFloatMatrix& b) {
  throw EArgumentOutOfRangeException(
      ResFmt(SMatrixSizeMismatch, a.Width(), a.Height(), b.Width(), b.Height()));
}
}  // namespace

TAlignedFloatMatrix::~TAlignedFloatMatrix() { FreeValues(); }

// The aligned form of delete must match the aligned new in SetSize. Nulling the pointer makes a
// second call harmless, for instance when the destructor runs after a failed resize.
void TAlignedFloatMatrix::FreeValues() noexcept {
  if (FValues) ::operator delete[](FValues, kAlignment);
  FValues = nullptr;
}

// Negative sizes count as 0. The contents are lost even when the size stays the same: the block is
// then reused, but still zeroed.
void TAlignedFloatMatrix::SetSize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth != FWidth || NewHeight != FHeight) {
    // Rounds the width up to a multiple of four: width 5 gives a pitch of 8 floats or 32 bytes,
    // with 3 floats of padding per row.
    const int32_t pitchFloats = (NewWidth + 3) & ~3;
    // The byte count is formed in 64 bits, since pitch times height can exceed 32 bits.
    const int64_t size = static_cast<int64_t>(pitchFloats) * 4 * NewHeight;
    FreeValues();
    // The matrix is described as empty before the allocation, so if new throws, the fields still
    // agree with the null pointer.
    FWidth = FHeight = 0;
    FPitchFloats = FPitchBytes = FAlignmentBytes = FAlignmentFloats = 0;
    FSize = 0;
    FWidthM1 = FHeightM1 = -1.0f;
    if (size > 0) FValues = static_cast<float*>(::operator new[](static_cast<size_t>(size), kAlignment));
    FWidth = NewWidth;
    FHeight = NewHeight;
    FWidthM1 = static_cast<float>(NewWidth - 1);
    FHeightM1 = static_cast<float>(NewHeight - 1);
    FPitchFloats = pitchFloats;
    FPitchBytes = pitchFloats * 4;
    FAlignmentFloats = pitchFloats - NewWidth;
    FAlignmentBytes = FAlignmentFloats * 4;
    FSize = size;
  }
  // Clears the padding too, which Clear leaves alone.
  if (FValues) std::memset(FValues, 0, static_cast<size_t>(FSize));
}

// The empty case must be answered first, because std::clamp is undefined when its upper bound
// (here -1) lies below its lower one.
float TAlignedFloatMatrix::GetValueClamped(int32_t x, int32_t y) const noexcept {
  if (FWidth == 0 || FHeight == 0) return 0.0f;
  return GetValue(std::clamp(x, 0, FWidth - 1), std::clamp(y, 0, FHeight - 1));
}

void TAlignedFloatMatrix::Clear() noexcept {
  for (int32_t y = 0; y < FHeight; ++y) std::fill_n(GetLine(y), FWidth, 0.0f);
}

// An empty matrix counts as uniform. The negated comparison makes any NaN answer false, even if
// all the values are NaN.
bool TAlignedFloatMatrix::IsOneValue() const noexcept {
  if (FWidth == 0 || FHeight == 0) return true;
  const float first = GetValue(0, 0);
  for (int32_t y = 0; y < FHeight; ++y) {
    const float* row = GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x)
      if (!(row[x] == first)) return false;
  }
  return true;
}

// An empty matrix gives plus infinity, and NaN entries are passed over because they never compare
// smaller. GetMaxValue mirrors this with minus infinity.
float TAlignedFloatMatrix::GetMinValue() const noexcept {
  float r = std::numeric_limits<float>::infinity();
  for (int32_t y = 0; y < FHeight; ++y) {
    const float* row = GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) r = std::min(r, row[x]);
  }
  return r;
}

float TAlignedFloatMatrix::GetMaxValue() const noexcept {
  float r = -std::numeric_limits<float>::infinity();
  for (int32_t y = 0; y < FHeight; ++y) {
    const float* row = GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) r = std::max(r, row[x]);
  }
  return r;
}

float TAlignedFloatMatrix::MaxMag() const noexcept {
  int32_t col, row;
  return MaxMagInSubMat(0, 0, FWidth, FHeight, col, row);
}

// Right and Bottom are exclusive, and the rectangle is clipped to the matrix. If nothing in it
// exceeds 0, the result is 0 and the position reported is Left, Top as passed in, which may lie
// outside the matrix. On ties the first entry in row order stays.
float TAlignedFloatMatrix::MaxMagInSubMat(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                                          int32_t& MaxMagCol, int32_t& MaxMagRow) const noexcept {
  float best = 0.0f;
  MaxMagCol = Left;
  MaxMagRow = Top;
  const int32_t x0 = std::max(Left, 0), x1 = std::min(Right, FWidth);
  const int32_t y0 = std::max(Top, 0), y1 = std::min(Bottom, FHeight);
  for (int32_t y = y0; y < y1; ++y) {
    const float* row = GetLine(y);
    for (int32_t x = x0; x < x1; ++x) {
      const float m = std::fabs(row[x]);
      if (m > best) {
        best = m;
        MaxMagCol = x;
        MaxMagRow = y;
      }
    }
  }
  return best;
}

// Dividing by the largest magnitude first keeps the squares near 1. For the entries 3 and 4, m is
// 4, the sum is 0.5625 + 1 = 1.5625, and 4 * 1.25 gives 5.
float TAlignedFloatMatrix::GetL2Norm() const noexcept {
  const double m = MaxMag();
  if (m == 0.0) return 0.0f;
  double sum = 0.0;
  for (int32_t y = 0; y < FHeight; ++y) {
    const float* row = GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) {
      const double v = row[x] / m;
      sum += v * v;
    }
  }
  return static_cast<float>(m * std::sqrt(sum));
}

float TAlignedFloatMatrix::GetL3Norm() const noexcept {
  // The magnitudes are cubed (a signed sum of cubes can be negative and has no real norm).
  const double m = MaxMag();
  // A zero matrix has to leave here, as the scaling below would divide 0 by 0.
  if (m == 0.0) return 0.0f;
  double sum = 0.0;
  for (int32_t y = 0; y < FHeight; ++y) {
    const float* row = GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) {
      const double v = std::fabs(row[x] / m);
      sum += v * v * v;
    }
  }
  return static_cast<float>(m * std::cbrt(sum));
}

// Sums the absolute differences between the matrix and itself shifted by (dx, dy); 0 means the
// shift changes nothing. Shifted positions beyond the edge repeat the edge value.
float TAlignedFloatMatrix::SelfSimilarity(int32_t dx, int32_t dy) const noexcept {
  double sum = 0.0;
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) sum += std::fabs(GetValue(x, y) - GetValueClamped(x + dx, y + dy));
  return static_cast<float>(sum);
}

// Takes the worst shift of up to a quarter of the size in each of four directions, then the
// smallest of the four. A matrix whose columns are each constant gives 0 through the vertical
// direction. With a width or height below 4 the result is also 0, since only the zero shift is
// tried in some direction.
float TAlignedFloatMatrix::CheckSelfSimilarity() const noexcept {
  const int32_t w = FWidth / 4, h = FHeight / 4, k = std::min(w, h);
  float rows = 0.0f, cols = 0.0f, diag = 0.0f, anti = 0.0f;
  for (int32_t d = -w; d <= w; ++d) rows = std::max(rows, SelfSimilarity(d, 0));
  for (int32_t d = -h; d <= h; ++d) cols = std::max(cols, SelfSimilarity(0, d));
  for (int32_t d = -k; d <= k; ++d) {
    diag = std::max(diag, SelfSimilarity(d, d));
    anti = std::max(anti, SelfSimilarity(d, -d));
  }
  return std::min({rows, cols, diag, anti});
}

// Central difference: the row 1, 3, 7 gives (7 - 1) / 2 = 3 in the middle. At the left edge the
// clamped neighbour is the cell itself, so the result is (3 - 1) / 2 = 1.
float TAlignedFloatMatrix::GetDiffX(int32_t x, int32_t y) const noexcept {
  return (GetValueClamped(x + 1, y) - GetValueClamped(x - 1, y)) / 2.0f;
}

float TAlignedFloatMatrix::GetDiffY(int32_t x, int32_t y) const noexcept {
  return (GetValueClamped(x, y + 1) - GetValueClamped(x, y - 1)) / 2.0f;
}

// Second difference with unit spacing: the row 1, 3, 7 gives 7 + 1 - 6 = 2 in the middle.
float TAlignedFloatMatrix::GetDiffXX(int32_t x, int32_t y) const noexcept {
  return GetValueClamped(x + 1, y) + GetValueClamped(x - 1, y) - 2.0f * GetValueClamped(x, y);
}

float TAlignedFloatMatrix::GetDiffYY(int32_t x, int32_t y) const noexcept {
  return GetValueClamped(x, y + 1) + GetValueClamped(x, y - 1) - 2.0f * GetValueClamped(x, y);
}

// Rows y - 1 and y + 1 may lie outside the matrix; GetDiffX clamps them.
float TAlignedFloatMatrix::GetDiffXY(int32_t x, int32_t y) const noexcept {
  return (GetDiffX(x, y + 1) - GetDiffX(x, y - 1)) / 2.0f;
}

template <class F>
float TAlignedFloatMatrix::FilteredSum(int32_t x, int32_t y, F sample) const noexcept {
  // The window is 2 * radius + 1 cells wide, with the first weight index running along x and the
  // second along y. A negative radius, or a table whose size does not fit it, gives 0 instead of
  // reading past the weights.
  const int32_t n = 2 * FFilterRad + 1;
  if (n <= 0 || FFilterWeights.size() != static_cast<size_t>(n)) return 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) sum += FFilterWeights[i][j] * sample(x + i - FFilterRad, y + j - FFilterRad);
  return sum;
}

float TAlignedFloatMatrix::GetFiltered(int32_t x, int32_t y) const noexcept {
  return FilteredSum(x, y, [this](int32_t u, int32_t v) { return GetValueClamped(u, v); });
}

float TAlignedFloatMatrix::GetDiffXFiltered(int32_t x, int32_t y) const noexcept {
  return FilteredSum(x, y, [this](int32_t u, int32_t v) { return GetDiffX(u, v); });
}

float TAlignedFloatMatrix::GetDiffYFiltered(int32_t x, int32_t y) const noexcept {
  return FilteredSum(x, y, [this](int32_t u, int32_t v) { return GetDiffY(u, v); });
}

// Weights already present keep their indices and new ones start at 0, so after a change of radius
// the old centre is no longer in the middle. Both builders below overwrite the whole table for
// that reason. A negative radius empties it.
void TAlignedFloatMatrix::SetFilterRad(int32_t Rad) {
  FFilterRad = Rad;
  const size_t n = Rad < 0 ? 0 : static_cast<size_t>(2 * Rad + 1);
  FFilterWeights.resize(n);
  for (auto& row : FFilterWeights) row.resize(n, 0.0f);
}

// Samples the 2-D Gaussian density at whole-cell offsets without rescaling the sum to 1. With Rad
// 1 and sigma 1 the weights are about 0.159 in the centre, 0.097 beside it and 0.059 in the
// corners, 0.78 in total.
void TAlignedFloatMatrix::InitGaussianFilter(int32_t Rad, float sigma) {
  SetFilterRad(Rad);
  const double s2 = static_cast<double>(sigma) * sigma;
  for (int32_t i = -Rad; i <= Rad; ++i)
    for (int32_t j = -Rad; j <= Rad; ++j)
      FFilterWeights[j + Rad][i + Rad] =
          static_cast<float>(std::exp(-(i * i + j * j) / (2.0 * s2)) / (2.0 * std::numbers::pi * s2));
}

void TAlignedFloatMatrix::SetDWeights(int32_t Rad, float WeightMid) {
  SetFilterRad(Rad);
  if (Rad < 0) return;
  double sum = 0.0;
  for (int32_t i = 0; i <= 2 * Rad; ++i)
    for (int32_t j = 0; j <= 2 * Rad; ++j) {
      // Off the centre a weight is Rad minus the distance, so cells farther away than Rad count
      // negatively: with Rad 1 the direct neighbours get 0 and the corners about -0.41.
      const float w = (i == Rad && j == Rad)
                          ? WeightMid
                          : static_cast<float>(Rad - std::sqrt(static_cast<double>((i - Rad) * (i - Rad) +
                                                                                   (j - Rad) * (j - Rad))));
      FFilterWeights[i][j] = w;
      // Accumulated over the unscaled weights, so that the division at the end makes them add up
      // to 1.
      sum += w;
    }
  if (sum == 0.0) return;  // nothing to normalise by; the weights stay as they are
  for (auto& row : FFilterWeights)
    for (float& w : row) w = static_cast<float>(w / sum);
}

float TAlignedFloatMatrix::GetLinear(TFloatPoint p) const noexcept {
  if (FWidth == 0 || FHeight == 0) return 0.0f;
  // Clamping comes before the conversion to int, so the indices are in range; a NaN coordinate
  // ends up at the upper limit.
  const float px = EnsureRangeSingle(p.X, 0.0f, FWidthM1);
  const float py = EnsureRangeSingle(p.Y, 0.0f, FHeightM1);
  const int32_t ix = static_cast<int32_t>(px), iy = static_cast<int32_t>(py);
  const float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy);
  // On the last column fx is 0, so repeating that column only avoids a read past the end.
  const int32_t ix1 = ix + 1 < FWidth ? ix + 1 : ix;
  const int32_t iy1 = iy + 1 < FHeight ? iy + 1 : iy;
  const float fxy = fx * fy;
  // These are the four products of fx, fy and their complements, multiplied out. With fx 0.25 and
  // fy 0.5 the weights are 0.375, 0.125, 0.375 and 0.125, which add up to 1.
  return (1.0f - fx - fy + fxy) * GetValue(ix, iy) + (fx - fxy) * GetValue(ix1, iy) +
         (fy - fxy) * GetValue(ix, iy1) + fxy * GetValue(ix1, iy1);
}

void TAlignedFloatMatrix::GetLinear3(TFloatPoint p1, TFloatPoint p2, TFloatPoint p3, float& F1, float& F2,
                                     float& F3) const noexcept {
  F1 = GetLinear(p1);
  F2 = GetLinear(p2);
  F3 = GetLinear(p3);
}

void TAlignedFloatMatrix::GetLinear4(TFloatPoint Start, TFloatPoint Step, float* Dest,
                                     const float* Distribution) const noexcept {
  if (FWidth < 2 || FHeight < 2) {
    // No 2 x 2 cell to sample from: the single-point form handles the degenerate sizes.
    for (int k = 0; k < 4; ++k)
      Dest[k] = GetLinear({Start.X + Distribution[k] * Step.X, Start.Y + Distribution[k] * Step.Y});
    return;
  }
  // The limit is one cell lower than in GetLinear, so the cells at ix + 1 and iy + 1 exist without
  // a test. Positions beyond it are held at column FWidth - 2 or row FHeight - 2.
  const float maxX = static_cast<float>(FWidth - 2), maxY = static_cast<float>(FHeight - 2);
  for (int k = 0; k < 4; ++k) {
    const float px = EnsureRangeSingle(Start.X + Distribution[k] * Step.X, 0.0f, maxX);
    const float py = EnsureRangeSingle(Start.Y + Distribution[k] * Step.Y, 0.0f, maxY);
    const int32_t ix = static_cast<int32_t>(px), iy = static_cast<int32_t>(py);
    const float fx = px - static_cast<float>(ix), fy = py - static_cast<float>(iy);
    const float fxy = fx * fy;
    const float* r0 = GetLine(iy) + ix;
    const float* r1 = GetLine(iy + 1) + ix;
    Dest[k] = (1.0f - fx - fy + fxy) * r0[0] + (fx - fxy) * r0[1] + (fy - fxy) * r1[0] + fxy * r1[1];
  }
}

// Also accepts a matrix that is not square; the ones then end with the shorter side.
void TAlignedFloatMatrix::MakeUnit() noexcept {
  for (int32_t y = 0; y < FHeight; ++y) {
    float* row = GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) row[x] = x == y ? 1.0f : 0.0f;
  }
}

Owned<TAlignedFloatMatrix> TAlignedFloatMatrix::Copy() const {
  auto r = NewMatrix(FWidth, FHeight);
  // One block copy is enough, padding included, because equal sizes give equal pitches.
  if (FSize > 0) std::memcpy(r->FValues, FValues, static_cast<size_t>(FSize));
  return r;
}

Owned<TAlignedFloatMatrix> TAlignedFloatMatrix::Transposed() const {
  auto r = NewMatrix(FHeight, FWidth);
  for (int32_t y = 0; y < FHeight; ++y)
    for (int32_t x = 0; x < FWidth; ++x) r->SetValue(y, x, GetValue(x, y));
  return r;
}

Owned<TAlignedFloatMatrix> TAlignedFloatMatrix::Mul(const TAlignedFloatMatrix& Factor) const {
  // Each row here is paired with a column of Factor, so Factor needs at least FWidth rows; surplus
  // rows are ignored. A matrix 3 wide and 2 high times one 2 wide and 3 high gives 2 by 2.
  if (Factor.FHeight < FWidth) RaiseSizeMismatch(*this, Factor);
  auto r = NewMatrix(Factor.FWidth, FHeight);
  for (int32_t i = 0; i < FHeight; ++i)
    for (int32_t j = 0; j < Factor.FWidth; ++j) {
      float sum = 0.0f;
      for (int32_t k = 0; k < FWidth; ++k) sum += GetValue(k, i) * Factor.GetValue(j, k);
      r->SetValue(j, i, sum);
    }
  return r;
}

void TAlignedFloatMatrix::Add(const TAlignedFloatMatrix& Summand) {
  // A larger summand is accepted, and only its top-left part of this size is used.
  if (Summand.FWidth < FWidth || Summand.FHeight < FHeight) RaiseSizeMismatch(*this, Summand);
  for (int32_t y = 0; y < FHeight; ++y) {
    float* row = GetLine(y);
    const float* other = Summand.GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) row[x] += other[x];
  }
}

void TAlignedFloatMatrix::Sub(const TAlignedFloatMatrix& Subtra) {
  if (Subtra.FWidth < FWidth || Subtra.FHeight < FHeight) RaiseSizeMismatch(*this, Subtra);
  for (int32_t y = 0; y < FHeight; ++y) {
    float* row = GetLine(y);
    const float* other = Subtra.GetLine(y);
    for (int32_t x = 0; x < FWidth; ++x) row[x] -= other[x];
  }
}

void TAlignedFloatMatrix::SwapRows(int32_t i, int32_t j) noexcept {
  // Besides saving work, this keeps std::swap_ranges from getting overlapping ranges, which it
  // does not allow.
  if (i == j) return;
  std::swap_ranges(GetLine(i), GetLine(i) + FWidth, GetLine(j));
}

void TAlignedFloatMatrix::AddRow(float Factor, int32_t Src, int32_t Dest) noexcept {
  const float* src = GetLine(Src);
  float* dst = GetLine(Dest);
  for (int32_t x = 0; x < FWidth; ++x) dst[x] += Factor * src[x];
}

// Divi is passed by value, so it stays fixed while the row that holds the pivot is being divided.
void TAlignedFloatMatrix::DivRow(float Divi, int32_t Src) noexcept {
  float* row = GetLine(Src);
  for (int32_t x = 0; x < FWidth; ++x) row[x] /= Divi;
}

Owned<TAlignedFloatMatrix> TAlignedFloatMatrix::Inverse() const {
  if (FWidth != FHeight || FWidth == 0) return {};
  if (MaxMag() == 0.0f) return {};
  const int32_t n = FWidth;
  auto A = Copy();
  auto I = NewMatrix(n, n);
  I->MakeUnit();
  // Forward elimination with partial pivoting.
  for (int32_t c = 0; c + 1 < n; ++c) {
    int32_t col, row;
    // Searches column c from the diagonal down for the largest magnitude. Swapping that row up
    // keeps the factors at most 1 in size and handles a zero on the diagonal, as in the matrix
    // with rows 0 1 and 1 0. A column without a non-zero entry is skipped here and caught by the
    // pivot test below.
    if (A->MaxMagInSubMat(c, c, c + 1, n, col, row) > 0.0f) {
      A->SwapRows(c, row);
      I->SwapRows(c, row);
      for (int32_t d = c + 1; d < n; ++d) {
        const float f = -A->GetValue(c, d) / A->GetValue(c, c);
        A->AddRow(f, c, d);
        I->AddRow(f, c, d);
      }
    }
  }
  // Unit diagonal; a vanishing pivot means the matrix is singular.
  for (int32_t c = 0; c < n; ++c) {
    const float pivot = A->GetValue(c, c);
    // The limit is absolute, so a matrix with very small entries is refused as well. Written as a
    // negation, the test also rejects a NaN pivot.
    if (!(std::fabs(pivot) >= 1e-6f)) return {};
    A->DivRow(pivot, c);
    I->DivRow(pivot, c);
  }
  // Backward elimination.
  for (int32_t c = n - 1; c >= 1; --c)
    for (int32_t d = c - 1; d >= 0; --d) {
      // The factor is read before either row changes. The diagonal of A is already 1, so it is
      // simply the negated entry above the diagonal.
      const float f = -A->GetValue(c, d) / A->GetValue(c, c);
      I->AddRow(f, c, d);
      A->AddRow(f, c, d);
    }
  // Values so large that they overflowed are no inverse either.
  for (int32_t y = 0; y < n; ++y) {
    const float* row = I->GetLine(y);
    for (int32_t x = 0; x < n; ++x)
      if (!std::isfinite(row[x])) return {};
  }
  return I;
}

Owned<TAlignedFloatMatrix> TAlignedFloatMatrix::PseudoInverse() const {
  auto N = NewMatrix(FWidth, FWidth);
  for (int32_t i = 0; i < FWidth; ++i)
    for (int32_t j = 0; j < FWidth; ++j) {
      // Entry (i, j) is the dot product of columns i and j, summed in extended precision where the
      // platform has it and rounded to single only once.
      long double sum = 0.0L;
      for (int32_t k = 0; k < FHeight; ++k) sum += static_cast<long double>(GetValue(i, k)) * GetValue(j, k);
      N->SetValue(i, j, static_cast<float>(sum));
    }
  return N->Inverse();
}

// Writes 1 4 1 along the diagonals, with the two corner entries e chosen by the constraint. Size 3
// with bcNatural gives the rows 4 1 0, 1 4 1 and 0 1 4. A matrix that is not square, or is smaller
// than 2, is left all zero.
void TAlignedFloatMatrix::GenerateTriDiagBSpline(TBorderConstraint BorderConstraint) noexcept {
  Clear();
  const int32_t n = FWidth;
  if (n != FHeight || n < 2) return;
  const float e = BorderConstraint == bcNatural ? 4.0f : BorderConstraint == bcTangential ? 2.0f : 0.0f;
  SetValue(0, 0, e);
  SetValue(1, 0, 1.0f);
  for (int32_t a = 1; a <= n - 2; ++a) {
    SetValue(a - 1, a, 1.0f);
    SetValue(a, a, 4.0f);
    SetValue(a + 1, a, 1.0f);
  }
  SetValue(n - 2, n - 1, 1.0f);
  SetValue(n - 1, n - 1, e);
}

void TAlignedFloatMatrix::FloodFill(float ToFill, float FillWith, int32_t SeedX, int32_t SeedY) {
  // With equal values a filled cell would still match, and the loop would never end.
  if (ToFill == FillWith) return;
  // A work list instead of recursion, so that large regions cannot exhaust the stack; the filled
  // region is the same in any visiting order. Neighbours are pushed in reverse so that they are
  // visited left, right, above, below.
  std::vector<std::pair<int32_t, int32_t>> work{{SeedX, SeedY}};
  while (!work.empty()) {
    const auto [x, y] = work.back();
    work.pop_back();
    // Cells may be pushed several times or lie outside the matrix, the seed included; both are
    // dropped here, so the pushes below need no checks. Each cell is filled at most once, which
    // bounds the work.
    if (!IndicesOk(x, y) || !(GetValue(x, y) == ToFill)) continue;
    SetValue(x, y, FillWith);
    work.push_back({x, y + 1});
    work.push_back({x, y - 1});
    work.push_back({x + 1, y});
    work.push_back({x - 1, y});
  }
}

}  // namespace qb
