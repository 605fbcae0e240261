#pragma once
// Polygons and polylines in 16.16 fixed point.
//
// Fills use the alternate (even-odd) rule: a point is inside when a ray from it crosses the
// outline an odd number of times. The plain fill covers the pixels whose centres lie inside; the
// anti-aliased fill samples every pixel at 8 x 8 positions ((i + 0.5) / 8, (j + 0.5) / 8) and
// blends the colour with its alpha scaled by the covered share, in integer arithmetic, so the
// result does not depend on the compiler. Both blend through the bitmap's combine mode and stay
// inside its clip rectangle. A polygon is closed implicitly; fewer than three points fill
// nothing.
//
// Polylines join the points in order, the last one back to the first when Closed is set; the
// plain form draws blended one-pixel lines between the rounded points (LineTS), the anti-aliased
// form the bitmap's anti-aliased fixed-point lines (LineXS).
#include <cstdint>
#include <vector>

#include "bitmap/Bitmap32.h"

namespace qb {

struct TFixedPoint {
  TFixed X = 0;
  TFixed Y = 0;
  constexpr bool operator==(const TFixedPoint&) const = default;
};
using TArrayOfFixedPoint = std::vector<TFixedPoint>;

constexpr TFixedPoint FixedPoint(TFixed X, TFixed Y) noexcept { return TFixedPoint{X, Y}; }

// Even-odd fill of the pixels whose centres lie inside.
void PolygonTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color);
// Even-odd fill, anti-aliased with 8 x 8 samples per pixel.
void PolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color);
// One-pixel lines between the rounded points.
void PolylineTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed);
// Anti-aliased fixed-point lines.
void PolylineXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed);
// Anti-aliased fixed-point lines in the bitmap's stipple colours (the stipple counter advances
// along the lines).
void PolylineXSP(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, bool Closed);

}  // namespace qb
