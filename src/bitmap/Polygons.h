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
// Several outlines fill as one polygon (a glyph's outer and inner rings): PolyPolygonXS, under
// the alternate or the winding (non-zero) rule, sampled 8 x 8, 4 x 4, ... or once per pixel; the
// single-outline anti-aliased fill is its one-outline case.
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
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

enum TPolyFillMode : uint8_t { pfAlternate, pfWinding };
// Samples per pixel axis: 32, 16, 8, 4, 2, one (at the pixel centre).
enum TAntialiasMode : uint8_t { am32times, am16times, am8times, am4times, am2times, amNone };

constexpr TFixedPoint FixedPoint(TFixed X, TFixed Y) noexcept { return TFixedPoint{X, Y}; }

// Even-odd fill of the pixels whose centres lie inside.
void PolygonTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color);
// Even-odd fill, anti-aliased with 8 x 8 samples per pixel.
void PolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color);
// The outlines (Count of them, each closed implicitly) filled as one polygon.
void PolyPolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint* Outlines, std::size_t Count, TColor32 Color,
                   TPolyFillMode FillMode = pfAlternate, TAntialiasMode Mode = am8times);
inline void PolyPolygonXS(TBitmap32* Bitmap, const TArrayOfArrayOfFixedPoint& Outlines, TColor32 Color,
                          TPolyFillMode FillMode = pfAlternate, TAntialiasMode Mode = am8times) {
  PolyPolygonXS(Bitmap, Outlines.data(), Outlines.size(), Color, FillMode, Mode);
}
// One-pixel lines between the rounded points.
void PolylineTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed);
// Anti-aliased fixed-point lines.
void PolylineXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed);
// Anti-aliased fixed-point lines in the bitmap's stipple colours (the stipple counter advances
// along the lines).
void PolylineXSP(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, bool Closed);

// A polygon of one or more outlines (NewLine starts the next), filled as one.
class TPolygon32 : public TObject {
  QB_CLASS(TPolygon32, TObject)
 public:
  TPolygon32() { FPoints.emplace_back(); }

  void Add(const TFixedPoint& P) { FPoints.back().push_back(P); }
  // Starts a new outline (the current one stays when empty).
  void NewLine() {
    if (!FPoints.back().empty()) FPoints.emplace_back();
  }
  void Clear() {
    FPoints.clear();
    FPoints.emplace_back();
  }
  void Offset(TFixed DX, TFixed DY);
  bool Empty() const noexcept { return FPoints.size() == 1 && FPoints.front().empty(); }

  // The outline (a colour with alpha 0 is skipped) and the fill, inside the bitmap's update
  // bracket, then Changed. With antialiasing the outline is drawn twice, the second time moved by
  // (-1, -1) pixel (a two-pixel pen).
  void Draw(TBitmap32* Bitmap, TColor32 OutlineColor, TColor32 FillColor);
  void DrawFill(TBitmap32* Bitmap, TColor32 Color);
  void DrawEdge(TBitmap32* Bitmap, TColor32 Color);

  TArrayOfArrayOfFixedPoint& Points() noexcept { return FPoints; }
  const TArrayOfArrayOfFixedPoint& Points() const noexcept { return FPoints; }

  bool Antialiased = false;
  TAntialiasMode AntialiasMode = am8times;
  bool Closed = true;
  TPolyFillMode FillMode = pfAlternate;

 protected:
  TArrayOfArrayOfFixedPoint FPoints;
};

}  // namespace qb
