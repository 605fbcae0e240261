// The polygon filler: for each pixel row the edges are crossed by S sub-scanlines at the heights
// (2k + 1) / 2S; on each sub-scanline the spans between crossings that the fill rule marks as
// inside cover the sub-columns whose centres (c + 0.5) / S lie in them. A pixel's coverage is its
// count of covered samples out of S × S.
#include "bitmap/Polygons.h"

#include <algorithm>
#include <climits>

#include "bitmap/Blend.h"

namespace qb {

namespace {

int32_t SamplesPerAxis(TAntialiasMode Mode) {
  switch (Mode) {
    case am32times: return 32;
    case am16times: return 16;
    case am8times: return 8;
    case am4times: return 4;
    case am2times: return 2;
    default: return 1;
  }
}

struct TEdge {
  int64_t X0, Y0, X1, Y1;  // 16.16, Y0 < Y1
  int32_t Dir;             // +1 downwards in the outline's order, -1 upwards
};

struct TCrossing {
  int64_t SubX;  // first sub-column whose centre lies at or right of the crossing
  int32_t Dir;
  bool operator<(const TCrossing& O) const noexcept { return SubX < O.SubX || (SubX == O.SubX && Dir < O.Dir); }
};

// Ceil(A / B) for B > 0.
int64_t CeilDiv(int64_t A, int64_t B) noexcept { return A >= 0 ? (A + B - 1) / B : -((-A) / B); }
int64_t FloorDiv(int64_t A, int64_t B) noexcept { return A >= 0 ? A / B : -((-A + B - 1) / B); }

// Scratch kept per thread, so that drawing a character allocates nothing once warmed up.
struct TScratch {
  std::vector<TEdge> Edges;
  std::vector<TCrossing> Crossings;
  std::vector<int32_t> Coverage;
};
thread_local TScratch Scratch;

}  // namespace

void PolyPolygonXS(TBitmap32* Bitmap, const TArrayOfArrayOfFixedPoint& Points, TColor32 Color,
                   TPolyFillMode FillMode, TAntialiasMode Mode) {
  if (!Bitmap || Bitmap->Empty() || (Color >> 24) == 0) return;
  const int64_t S = SamplesPerAxis(Mode);
  TScratch& sc = Scratch;
  sc.Edges.clear();
  int64_t minY = INT64_MAX, maxY = INT64_MIN, minX = INT64_MAX, maxX = INT64_MIN;
  for (const TArrayOfFixedPoint& outline : Points) {
    const size_t n = outline.size();
    if (n < 3) continue;
    for (size_t i = 0; i < n; ++i) {
      const TFixedPoint& a = outline[i];
      const TFixedPoint& b = outline[(i + 1) % n];
      minX = std::min<int64_t>(minX, a.X);
      maxX = std::max<int64_t>(maxX, a.X);
      if (a.Y == b.Y) continue;
      if (a.Y < b.Y)
        sc.Edges.push_back({a.X, a.Y, b.X, b.Y, 1});
      else
        sc.Edges.push_back({b.X, b.Y, a.X, a.Y, -1});
      minY = std::min<int64_t>(minY, std::min(a.Y, b.Y));
      maxY = std::max<int64_t>(maxY, std::max(a.Y, b.Y));
    }
  }
  if (sc.Edges.empty()) return;
  const TRect clip = Bitmap->GetClipRect();
  const int64_t rowTop = std::max<int64_t>(clip.Top, FloorDiv(minY, 65536));
  const int64_t rowBottom = std::min<int64_t>(clip.Bottom, CeilDiv(maxY, 65536) + 1);
  const int64_t colLeft = std::max<int64_t>(clip.Left, FloorDiv(minX, 65536));
  const int64_t colRight = std::min<int64_t>(clip.Right, CeilDiv(maxX, 65536) + 1);
  if (rowTop >= rowBottom || colLeft >= colRight) return;
  const int64_t width = colRight - colLeft;
  sc.Coverage.assign(static_cast<size_t>(width), 0);
  const int64_t full = S * S;
  const TBlendMemEx blend = PixelWeightedInPlaceOpByMode[Bitmap->GetCombineMode() == cmMerge ? 1 : 0];
  const TBlendMem blendFull = PixelInPlaceOpByMode[Bitmap->GetCombineMode() == cmMerge ? 1 : 0];
  const int64_t subLeft = colLeft * S, subRight = colRight * S;
  TRect changed{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

  for (int64_t row = rowTop; row < rowBottom; ++row) {
    bool any = false;
    for (int64_t k = 0; k < S; ++k) {
      // The sub-scanline's height in 16.16: row + (2k + 1) / 2S.
      const int64_t ys = row * 65536 + (2 * k + 1) * 65536 / (2 * S);
      sc.Crossings.clear();
      for (const TEdge& e : sc.Edges) {
        if (ys < e.Y0 || ys >= e.Y1) continue;
        const int64_t x = e.X0 + (e.X1 - e.X0) * (ys - e.Y0) / (e.Y1 - e.Y0);  // 16.16
        // First sub-column c with (c + 0.5) / S >= x: c >= x S - 0.5.
        const int64_t sub = CeilDiv(x * S - 32768, 65536);
        sc.Crossings.push_back({sub, e.Dir});
      }
      if (sc.Crossings.size() < 2) continue;
      std::sort(sc.Crossings.begin(), sc.Crossings.end());
      int32_t winding = 0;
      for (size_t i = 0; i + 1 < sc.Crossings.size(); ++i) {
        winding += FillMode == pfAlternate ? 1 : sc.Crossings[i].Dir;
        const bool inside = FillMode == pfAlternate ? (winding & 1) != 0 : winding != 0;
        if (!inside) continue;
        int64_t a = std::max(sc.Crossings[i].SubX, subLeft);
        const int64_t b = std::min(sc.Crossings[i + 1].SubX, subRight);
        if (a >= b) continue;
        any = true;
        // Sub-columns [a, b) into the pixels they belong to.
        while (a < b) {
          const int64_t px = FloorDiv(a, S);
          const int64_t end = std::min(b, (px + 1) * S);
          sc.Coverage[static_cast<size_t>(px - colLeft)] += static_cast<int32_t>(end - a);
          a = end;
        }
      }
    }
    if (!any) continue;
    TColor32* line = Bitmap->GetScanLine(static_cast<int32_t>(row));
    for (int64_t i = 0; i < width; ++i) {
      const int64_t cov = sc.Coverage[static_cast<size_t>(i)];
      if (cov == 0) continue;
      sc.Coverage[static_cast<size_t>(i)] = 0;
      const uint32_t w = static_cast<uint32_t>((cov * 255 + full / 2) / full);
      const int32_t x = static_cast<int32_t>(colLeft + i);
      if (w == 0) continue;
      if (w >= 255)
        blendFull(Color, line[x]);  // full coverage: the colour as it is
      else
        blend(Color, line[x], w);
      changed.Left = std::min(changed.Left, x);
      changed.Right = std::max(changed.Right, x + 1);
      changed.Top = std::min(changed.Top, static_cast<int32_t>(row));
      changed.Bottom = std::max(changed.Bottom, static_cast<int32_t>(row) + 1);
    }
  }
  if (changed.Left < changed.Right) Bitmap->Changed(changed);
}

void PolyPolylineXS(TBitmap32* Bitmap, const TArrayOfArrayOfFixedPoint& Points, TColor32 Color, bool Closed,
                    bool Antialiased) {
  if (!Bitmap || Bitmap->Empty()) return;
  for (const TArrayOfFixedPoint& outline : Points) {
    const size_t n = outline.size();
    if (n < 2) continue;
    const size_t segments = Closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
      const TFixedPoint& a = outline[i];
      const TFixedPoint& b = outline[(i + 1) % n];
      if (Antialiased)
        Bitmap->LineXS(a.X, a.Y, b.X, b.Y, Color, false);
      else
        Bitmap->LineS(a.X >> 16, a.Y >> 16, b.X >> 16, b.Y >> 16, Color, false);
    }
  }
}

void TPolygon32::Offset(TFixed DX, TFixed DY) {
  for (auto& outline : FPoints)
    for (TFixedPoint& p : outline) {
      p.X += DX;
      p.Y += DY;
    }
}

TFixedRect TPolygon32::GetBoundsRect() const {
  TFixedRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const auto& outline : FPoints)
    for (const TFixedPoint& p : outline) {
      r.Left = std::min(r.Left, p.X);
      r.Top = std::min(r.Top, p.Y);
      r.Right = std::max(r.Right, p.X);
      r.Bottom = std::max(r.Bottom, p.Y);
    }
  if (r.Left > r.Right) return {};
  return r;
}

void TPolygon32::DrawFill(TBitmap32* Bitmap, TColor32 Color) {
  if ((Color >> 24) == 0) return;
  PolyPolygonXS(Bitmap, FPoints, Color, FillMode, Antialiased ? AntialiasMode : amNone);
}

void TPolygon32::DrawEdge(TBitmap32* Bitmap, TColor32 Color) {
  if ((Color >> 24) == 0) return;
  PolyPolylineXS(Bitmap, FPoints, Color, Closed, Antialiased);
}

void TPolygon32::Draw(TBitmap32* Bitmap, TColor32 OutlineColor, TColor32 FillColor) {
  Bitmap->BeginUpdate();
  if ((OutlineColor >> 24) != 0) {
    DrawEdge(Bitmap, OutlineColor);
    if (Antialiased) {
      Offset(-65536, -65536);
      DrawEdge(Bitmap, OutlineColor);
      Offset(65536, 65536);
    }
  }
  DrawFill(Bitmap, FillColor);
  Bitmap->EndUpdate();
  Bitmap->Changed();
}

}  // namespace qb
