#pragma once
// Affine transformations of the plane and the geometry of transformed drawing.
//
// TFloatMatrix is a 3 x 3 matrix of singles addressed M[column][row]: a point (x, y) maps to
//   x' = M[0][0] x + M[1][0] y + M[2][0],   y' = M[0][1] x + M[1][1] y + M[2][1].
// Each operation of TAffineTransformation (and each Matrix... routine) applies its step after
// the steps already in the matrix.
//
// Transformed drawing samples, for every destination pixel (x, y), the source at M^-1 (x, y) in
// pixel indices. A row of the destination touches only the span where the mapped row lies
// inside the source limits (ComputeRowSpan); every path (plain, SSE2, any thread count) uses the
// same span and the same single-precision arithmetic, so they give the same bytes.
#include <array>
#include <cstdint>

#include "animation/Matrices.h"
#include "bitmap/Bitmap32.h"
#include "core/CountedObjects.h"

namespace qb {

using TFloatMatrix = std::array<std::array<float, 3>, 3>;

inline constexpr TFloatMatrix IdentityFloatMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// A x B: the transformation that first applies B, then A.
TFloatMatrix Mult(const TFloatMatrix& A, const TFloatMatrix& B) noexcept;
float Determinant(const TFloatMatrix& M) noexcept;
// The inverse; a singular matrix gives all zeros.
TFloatMatrix Invert(const TFloatMatrix& M) noexcept;
TFloatPoint TransformPoint(const TFloatMatrix& M, float X, float Y) noexcept;

// Apply a further step to M (after its own).
void MatrixTranslate(TFloatMatrix& M, float DX, float DY) noexcept;
void MatrixScale(TFloatMatrix& M, float SX, float SY) noexcept;
void MatrixSkew(TFloatMatrix& M, float FX, float FY) noexcept;
// Degrees; about (CX, CY) when that is not (0, 0).
void MatrixRotate(TFloatMatrix& M, float Alpha, float CX = 0, float CY = 0) noexcept;

// The bounding box of the four transformed corners.
TFloatRect TransformFloatRect(const TFloatRect& R, const TFloatMatrix& M) noexcept;
// That box with Floor for Left and Top, Ceil for Right and Bottom.
TRect TransformRectOutside(const TFloatRect& R, const TFloatMatrix& M) noexcept;
// The box rounded (Round set) or as TransformRectOutside.
TRect TransformRectBounds(const TFloatRect& R, const TFloatMatrix& M, bool Round) noexcept;
// The pixels a transformed rectangle of pixels touches: the pixel corners (Left, Top),
// (Right - 1, Top), (Left, Bottom - 1), (Right - 1, Bottom - 1) transformed, the extremes
// rounded to 4 and then 3 decimals (floating-point noise), Left/Top floored, Right/Bottom the
// ceiling plus 1.
TRect TransformRectPixelBounds(const TFloatRect& R, const TFloatMatrix& M) noexcept;

// A transformation of the plane with a source rectangle (the part of the source it draws).
struct ITransformation : IInterface {
  QB_INTERFACE(ITransformation, IInterface, "{5C6F1E0B-7D34-4C2B-9E57-0B8A6C3D2F41}")
  virtual TFloatRect GetSrcRect() = 0;
  virtual void SetSrcRect(const TFloatRect& Value) = 0;
  // The bounding box of the transformed source rectangle.
  virtual TFloatRect GetTransformedBounds() = 0;
  virtual TFloatPoint Transform(float X, float Y) = 0;
  virtual TFloatPoint ReverseTransform(float X, float Y) = 0;
};

class TAffineTransformation : public Implements<TInterfacedObject, ITransformation> {
  QB_CLASS(TAffineTransformation, TInterfacedObject)
 public:
  TAffineTransformation() = default;

  // Back to the identity.
  void Clear() noexcept { Matrix = IdentityFloatMatrix; }
  void Translate(float DX, float DY) noexcept { MatrixTranslate(Matrix, DX, DY); }
  void Scale(float SX, float SY) noexcept { MatrixScale(Matrix, SX, SY); }
  void Skew(float FX, float FY) noexcept { MatrixSkew(Matrix, FX, FY); }
  void Rotate(float Alpha) noexcept { MatrixRotate(Matrix, Alpha); }
  void Rotate(float CX, float CY, float Alpha) noexcept { MatrixRotate(Matrix, Alpha, CX, CY); }
  // The inverse of the current matrix.
  TFloatMatrix InverseMatrix() const noexcept { return Invert(Matrix); }

  TFloatRect GetSrcRect() override { return SrcRect; }
  void SetSrcRect(const TFloatRect& Value) override { SrcRect = Value; }
  TFloatRect GetTransformedBounds() override { return TransformFloatRect(SrcRect, Matrix); }
  TFloatPoint Transform(float X, float Y) override { return TransformPoint(Matrix, X, Y); }
  TFloatPoint ReverseTransform(float X, float Y) override { return TransformPoint(InverseMatrix(), X, Y); }

  TFloatMatrix Matrix = IdentityFloatMatrix;
  TFloatRect SrcRect;
};

// The rounded bounding box of an affine transformation's source rectangle.
TRect GetTransformedBounds(TAffineTransformation& Transformation) noexcept;

// The source area a transformed draw may read: a rectangle of pixels (Right and Bottom
// exclusive) within the source bitmap.
struct TSourceLimits {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const noexcept { return Right <= Left || Bottom <= Top; }
};

// The destination pixels [XStart, XStop) of row Y that map into the source limits, by the
// entry/exit rule: the row's ends (DstLeft, Y) and (DstRight, Y) are mapped through MInv; the
// parameters where the mapped segment crosses the four edges of the area that rounds into the
// source ([Left - 0.5, Right - 0.5) and likewise vertically; a segment parallel to an edge counts
// as crossing it at +-0.00001 x its length) give the entry (the larger of the two smaller) and the
// exit (the smaller of the two larger), clamped to [0, 1]; XStart = max(Ceil(entry x), DstLeft),
// XStop = min(Ceil(exit x), DstRight). An empty span has XStop <= XStart.
void ComputeRowSpan(const TFloatMatrix& MInv, int32_t DstLeft, int32_t DstRight, int32_t Y,
                    const TSourceLimits& Limits, int32_t& XStart, int32_t& XStop) noexcept;

}  // namespace qb
