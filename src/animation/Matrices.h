#pragma once
// TAlignedFloatMatrix: a dense 2-D array of floats laid out for SIMD access (rows padded to a
// multiple of four values, storage on a 16-byte boundary). Small linear algebra (identity,
// product, inverse by Gauss-Jordan elimination, the tridiagonal B-spline system) and sampling of
// a scalar field (clamped access, central differences, square filter kernels, bilinear samples,
// shifted self-similarity, flood fill).
//
// A value is addressed as (x, y): x the column, y the row. Matrices made by an operation belong
// to the caller (Owned<>); an operation that cannot produce one answers an empty Owned.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Exceptions.h"

namespace qb {

QB_RESOURCESTRING(SMatrixSizeMismatch, "Die Matrixgrößen passen nicht zusammen (%dx%d und %dx%d)")

struct TFloatPoint {
  float X = 0.0f;
  float Y = 0.0f;
};

enum TBorderConstraint : uint8_t { bcNatural = 0, bcTangential = 1 };

using TDynFloatArray = std::vector<float>;

class TAlignedFloatMatrix : public TInterfacedObject {
  QB_CLASS(TAlignedFloatMatrix, TInterfacedObject)
 public:
  TAlignedFloatMatrix() = default;
  ~TAlignedFloatMatrix() override;

  // Storage and access ---------------------------------------------------------------------
  // Resizes (reallocating only when the size changes) and sets every value to 0. Negative sizes
  // count as 0.
  void SetSize(int32_t NewWidth, int32_t NewHeight);
  // Unchecked access; see IndicesOk and GetValueClamped for checked forms.
  float GetValue(int32_t x, int32_t y) const noexcept { return FValues[Index(x, y)]; }
  void SetValue(int32_t x, int32_t y, float Value) noexcept { FValues[Index(x, y)] = Value; }
  // Value with x limited to [0, Width-1] and y to [0, Height-1]; 0 for an empty matrix.
  float GetValueClamped(int32_t x, int32_t y) const noexcept;
  bool IndicesOk(int32_t x, int32_t y) const noexcept {
    return x >= 0 && x < FWidth && y >= 0 && y < FHeight;
  }
  float* GetLine(int32_t y) const noexcept { return FValues + static_cast<ptrdiff_t>(y) * FPitchFloats; }
  float* GetValues() const noexcept { return FValues; }
  float* Buffer() const noexcept { return FValues; }
  int32_t GetWidth() const noexcept { return FWidth; }
  int32_t GetHeight() const noexcept { return FHeight; }
  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  int32_t GetPitchBytes() const noexcept { return FPitchBytes; }
  int32_t GetPitchFloats() const noexcept { return FPitchFloats; }
  int32_t GetAlignmentBytes() const noexcept { return FAlignmentBytes; }
  int32_t GetAlignmentFloats() const noexcept { return FAlignmentFloats; }
  // PitchBytes * Height.
  int64_t GetSizeBytes() const noexcept { return FSize; }
  // Every value 0 (the row padding is left as it is).
  void Clear() noexcept;
  // True when every value equals the one at (0, 0) (and for an empty matrix).
  bool IsOneValue() const noexcept;

  // Reductions ---------------------------------------------------------------------------
  // Smallest / largest value; +infinity / -infinity for an empty matrix.
  float GetMinValue() const noexcept;
  float GetMaxValue() const noexcept;
  float Mini() const noexcept { return GetMinValue(); }
  float Maxi() const noexcept { return GetMaxValue(); }
  // Largest magnitude, 0 for an empty matrix.
  float MaxMag() const noexcept;
  // Largest magnitude in columns Left..Right-1 and rows Top..Bottom-1 (clipped to the matrix)
  // and its position; the first maximum in row-major order wins; 0 at (Left, Top) when empty.
  float MaxMagInSubMat(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t& MaxMagCol,
                       int32_t& MaxMagRow) const noexcept;
  // Euclidean norm, scaled by the largest magnitude so that it neither overflows nor underflows.
  float GetL2Norm() const noexcept;
  // The 3-norm (sum of |v|^3)^(1/3), scaled the same way.
  float GetL3Norm() const noexcept;
  float L2Norm() const noexcept { return GetL2Norm(); }
  float L3Norm() const noexcept { return GetL3Norm(); }
  // Sum of |v(x, y) - v(x + dx, y + dy)| over the matrix, the shifted samples clamped.
  float SelfSimilarity(int32_t dx, int32_t dy) const noexcept;
  // The smallest of the largest self-similarities along the rows, the columns and both
  // diagonals for shifts up to a quarter of the size.
  float CheckSelfSimilarity() const noexcept;

  // Differences and filtering (on clamped samples) -------------------------------------------
  // Central first differences.
  float GetDiffX(int32_t x, int32_t y) const noexcept;
  float GetDiffY(int32_t x, int32_t y) const noexcept;
  // Second differences v(x+1) + v(x-1) - 2 v(x).
  float GetDiffXX(int32_t x, int32_t y) const noexcept;
  float GetDiffYY(int32_t x, int32_t y) const noexcept;
  // Mixed second difference: the central difference in y of the central difference in x.
  float GetDiffXY(int32_t x, int32_t y) const noexcept;
  // The kernel centred on (x, y): sum of W[i][j] * v(x + i - Rad, y + j - Rad).
  float GetFiltered(int32_t x, int32_t y) const noexcept;
  float GetDiffXFiltered(int32_t x, int32_t y) const noexcept;
  float GetDiffYFiltered(int32_t x, int32_t y) const noexcept;

  // Filter kernel ---------------------------------------------------------------------------
  // (2*Rad + 1) x (2*Rad + 1) weights; surviving cells keep their contents, new cells are 0.
  // A negative radius leaves no kernel (the filtered reads give 0).
  void SetFilterRad(int32_t Rad);
  int32_t GetFilterRad() const noexcept { return FFilterRad; }
  float GetFilterElement(int32_t x, int32_t y) const noexcept { return FFilterWeights[x][y]; }
  void SetFilterElement(int32_t x, int32_t y, float Value) noexcept { FFilterWeights[x][y] = Value; }
  // Gaussian weights exp(-(i^2 + j^2) / (2 sigma^2)) / (2 pi sigma^2), not renormalised.
  void InitGaussianFilter(int32_t Rad, float sigma);
  // Cone weights Rad - distance from the centre (WeightMid at the centre), divided by their sum.
  void SetDWeights(int32_t Rad, float WeightMid);

  // Bilinear sampling --------------------------------------------------------------------------
  // Bilinear sample with the point limited to the matrix; 0 for an empty matrix.
  float GetLinear(TFloatPoint p) const noexcept;
  void GetLinear3(TFloatPoint p1, TFloatPoint p2, TFloatPoint p3, float& F1, float& F2, float& F3) const noexcept;
  // Four samples at Start + Distribution[k] * Step, the points limited to [0, Width-2] x
  // [0, Height-2] so that both neighbours always exist.
  void GetLinear4(TFloatPoint Start, TFloatPoint Step, float* Dest, const float* Distribution) const noexcept;

  // Linear algebra --------------------------------------------------------------------------
  // 1 on the diagonal, 0 elsewhere.
  void MakeUnit() noexcept;
  Owned<TAlignedFloatMatrix> Copy() const;
  Owned<TAlignedFloatMatrix> Transposed() const;
  // Self x Factor: Factor.Width wide, Self.Height high. Raises EArgumentOutOfRangeException when
  // Factor has fewer rows than Self has columns.
  Owned<TAlignedFloatMatrix> Mul(const TAlignedFloatMatrix& Factor) const;
  // Element-wise in place over Self's size; the other matrix must be at least as large
  // (EArgumentOutOfRangeException otherwise).
  void Add(const TAlignedFloatMatrix& Summand);
  void Sub(const TAlignedFloatMatrix& Subtra);
  void SwapRows(int32_t i, int32_t j) noexcept;
  // Row Dest += Factor * row Src.
  void AddRow(float Factor, int32_t Src, int32_t Dest) noexcept;
  // Row Src /= Divi.
  void DivRow(float Divi, int32_t Src) noexcept;
  // The inverse by Gauss-Jordan elimination with partial pivoting; empty when the matrix is not
  // square, is zero, is singular (a pivot below 1e-6 after elimination) or the result would not
  // be finite.
  Owned<TAlignedFloatMatrix> Inverse() const;
  // Inverse of the normal matrix N(i, j) = sum over rows k of v(i, k) * v(j, k); empty when N is
  // singular.
  Owned<TAlignedFloatMatrix> PseudoInverse() const;
  // The tridiagonal system of cubic B-spline interpolation (4 on the inner diagonal, 1 beside
  // it, the end values 4 for natural and 2 for tangential borders). A matrix that is not square
  // or narrower than 2 is only cleared.
  void GenerateTriDiagBSpline(TBorderConstraint BorderConstraint) noexcept;
  // Gives FillWith to the 4-connected region of the seed that holds ToFill.
  void FloodFill(float ToFill, float FillWith, int32_t SeedX, int32_t SeedY);

 private:
  ptrdiff_t Index(int32_t x, int32_t y) const noexcept {
    return static_cast<ptrdiff_t>(y) * FPitchFloats + x;
  }
  void FreeValues() noexcept;
  template <class F>
  float FilteredSum(int32_t x, int32_t y, F sample) const noexcept;

  float* FValues = nullptr;  // 16-byte aligned
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  float FWidthM1 = -1.0f;
  float FHeightM1 = -1.0f;
  int32_t FPitchFloats = 0;
  int32_t FPitchBytes = 0;
  int32_t FAlignmentBytes = 0;
  int32_t FAlignmentFloats = 0;
  int64_t FSize = 0;
  std::vector<TDynFloatArray> FFilterWeights;
  int32_t FFilterRad = 0;
};

}  // namespace qb
