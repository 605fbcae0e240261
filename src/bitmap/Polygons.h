#pragma once
// Polygons in 16.16 fixed point drawn onto a bitmap: a filler that samples every pixel on a
// regular sub-pixel grid (8 × 8 samples per pixel for am8times; one sample at the pixel centre
// without antialiasing) under the alternate (even-odd) or winding rule, and outlines through the
// bitmap's anti-aliased fixed-point lines.
//
// The fill blends (or merges, by the bitmap's combine mode) the colour onto each pixel weighted by
// its covered share of samples. All arithmetic is integer, so results depend only on the vertices.
#include <cstdint>
#include <vector>

#include "bitmap/Bitmap32.h"

namespace qb {

struct TFixedPoint {
  TFixed X = 0;
  TFixed Y = 0;
  bool operator==(const TFixedPoint&) const = default;
};
using TArrayOfFixedPoint = std::vector<TFixedPoint>;
using TArrayOfArrayOfFixedPoint = std::vector<TArrayOfFixedPoint>;

enum TPolyFillMode : uint8_t { pfAlternate, pfWinding };
// Samples per pixel axis: 32, 16, 8, 4, 2, none (1).
enum TAntialiasMode : uint8_t { am32times, am16times, am8times, am4times, am2times, amNone };

// Fills the outlines (each closed implicitly) in Color, clipped to the bitmap's clip rectangle.
// Mode amNone samples once per pixel. Reports the touched area through Changed.
void PolyPolygonXS(TBitmap32* Bitmap, const TArrayOfArrayOfFixedPoint& Points, TColor32 Color,
                   TPolyFillMode FillMode = pfAlternate, TAntialiasMode Mode = am8times);
// The outlines with the bitmap's anti-aliased lines (Antialiased) or plain lines, each closed
// when Closed.
void PolyPolylineXS(TBitmap32* Bitmap, const TArrayOfArrayOfFixedPoint& Points, TColor32 Color, bool Closed,
                    bool Antialiased = true);

// A polygon of one or more outlines (NewLine starts the next).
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
  // The bounds of all vertices; all zero when there are none.
  TFixedRect GetBoundsRect() const;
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
