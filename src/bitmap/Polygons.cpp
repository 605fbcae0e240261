#include "bitmap/Polygons.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "bitmap/Blend.h"

namespace qb {

namespace {

constexpr int64_t FixedOne = 65536;

// Floor and ceiling of A / B for B > 0.
constexpr int64_t FloorDiv(int64_t A, int64_t B) noexcept { return A >= 0 ? A / B : -((-A + B - 1) / B); }
constexpr int64_t CeilDiv(int64_t A, int64_t B) noexcept { return -FloorDiv(-A, B); }

// The x positions (16.16) where the horizontal line at Yc crosses the closed outline, sorted.
// An edge counts when Yc lies in [its upper end, its lower end), so a vertex on the line is
// counted once and horizontal edges never.
void Crossings(const TArrayOfFixedPoint& P, int64_t Yc, std::vector<int64_t>& Xs) {
  Xs.clear();
  const std::size_t n = P.size();
  for (std::size_t i = 0; i < n; ++i) {
    const TFixedPoint& a = P[i];
    const TFixedPoint& b = P[(i + 1) % n];
    const int64_t y0 = a.Y, y1 = b.Y;
    if ((y0 <= Yc && Yc < y1) || (y1 <= Yc && Yc < y0)) {
      // 128-bit product: two 33-bit differences may not fit into 64 bits.
      const int64_t x = a.X + static_cast<int64_t>(static_cast<__int128>(Yc - y0) * (static_cast<int64_t>(b.X) - a.X) / (y1 - y0));
      Xs.push_back(x);
    }
  }
  std::sort(Xs.begin(), Xs.end());
}

// The rows [Y0, Y1) that the outline's vertical extent touches, within the clip rectangle.
bool RowRange(const TArrayOfFixedPoint& P, const TRect& Clip, int32_t& Y0, int32_t& Y1) {
  if (P.size() < 3 || Clip.IsEmpty()) return false;
  int64_t minY = std::numeric_limits<int64_t>::max(), maxY = std::numeric_limits<int64_t>::min();
  for (const TFixedPoint& p : P) {
    minY = std::min<int64_t>(minY, p.Y);
    maxY = std::max<int64_t>(maxY, p.Y);
  }
  Y0 = static_cast<int32_t>(std::max<int64_t>(FloorDiv(minY, FixedOne), Clip.Top));
  Y1 = static_cast<int32_t>(std::min<int64_t>(CeilDiv(maxY, FixedOne) + 1, Clip.Bottom));
  return Y0 < Y1;
}

void Segments(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, bool Closed,
              void (*Draw)(TBitmap32*, const TFixedPoint&, const TFixedPoint&, bool Last, TColor32), TColor32 Color) {
  const std::size_t n = Points.size();
  if (n == 0) return;
  if (n == 1) {
    Draw(Bitmap, Points[0], Points[0], true, Color);
    return;
  }
  const std::size_t segments = Closed ? n : n - 1;
  for (std::size_t i = 0; i < segments; ++i)
    Draw(Bitmap, Points[i], Points[(i + 1) % n], !Closed && i + 1 == segments, Color);
}

int32_t RoundFixed(TFixed V) noexcept { return static_cast<int32_t>(FloorDiv(static_cast<int64_t>(V) + 0x8000, FixedOne)); }

}  // namespace

void PolygonTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  const TRect clip = Bitmap->GetClipRect();
  int32_t y0 = 0, y1 = 0;
  if (!RowRange(Points, clip, y0, y1)) return;
  // Scratch kept per thread: the grips of the layout designer fill many small polygons per paint.
  thread_local std::vector<int64_t> xs;
  bool drawn = false;
  for (int32_t y = y0; y < y1; ++y) {
    Crossings(Points, static_cast<int64_t>(y) * FixedOne + FixedOne / 2, xs);
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centres x + 0.5 lie in [xs[i], xs[i + 1]).
      const int64_t a = std::max<int64_t>(CeilDiv(xs[i] - FixedOne / 2, FixedOne), clip.Left);
      const int64_t b = std::min<int64_t>(CeilDiv(xs[i + 1] - FixedOne / 2, FixedOne), clip.Right);
      if (a < b) {
        Bitmap->HorzLineT(static_cast<int32_t>(a), y, static_cast<int32_t>(b - 1), Color);
        drawn = true;
      }
    }
  }
  if (drawn) Bitmap->Changed();
}

void PolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color) {
  PolyPolygonXS(Bitmap, &Points, 1, Color, pfAlternate, am8times);
}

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
  int64_t Sample;  // first sample column whose position lies at or right of the crossing
  int32_t Dir;
  bool operator<(const TCrossing& O) const noexcept { return Sample < O.Sample || (Sample == O.Sample && Dir < O.Dir); }
};

// Scratch kept per thread, so that filling allocates nothing once warmed up.
struct TFillScratch {
  std::vector<TEdge> Edges;
  std::vector<TCrossing> Crossings;
  std::vector<int32_t> Coverage;
};
thread_local TFillScratch FillScratch;

}  // namespace

// For each pixel row the edges are crossed by S sub-scanlines at the heights (2j + 1) / 2S; on each
// the spans that the fill rule marks inside cover the sample columns whose positions (k + 0.5) / S
// lie in them. A pixel's coverage is its count of covered samples out of S x S.
void PolyPolygonXS(TBitmap32* Bitmap, const TArrayOfFixedPoint* Outlines, std::size_t Count, TColor32 Color,
                   TPolyFillMode FillMode, TAntialiasMode Mode) {
  if (!Bitmap || Bitmap->Empty()) return;
  const int64_t S = SamplesPerAxis(Mode);
  TFillScratch& sc = FillScratch;
  sc.Edges.clear();
  int64_t minY = std::numeric_limits<int64_t>::max(), maxY = std::numeric_limits<int64_t>::min();
  for (std::size_t o = 0; o < Count; ++o) {
    const TArrayOfFixedPoint& outline = Outlines[o];
    const std::size_t n = outline.size();
    if (n < 3) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const TFixedPoint& a = outline[i];
      const TFixedPoint& b = outline[(i + 1) % n];
      if (a.Y == b.Y) continue;
      if (a.Y < b.Y)
        sc.Edges.push_back({a.X, a.Y, b.X, b.Y, 1});
      else
        sc.Edges.push_back({b.X, b.Y, a.X, a.Y, -1});
      minY = std::min<int64_t>(minY, std::min(a.Y, b.Y));
      maxY = std::max<int64_t>(maxY, std::max(a.Y, b.Y));
    }
  }
  const TRect clip = Bitmap->GetClipRect();
  if (sc.Edges.empty() || clip.IsEmpty()) return;
  const int64_t rowTop = std::max<int64_t>(clip.Top, FloorDiv(minY, FixedOne));
  const int64_t rowBottom = std::min<int64_t>(clip.Bottom, CeilDiv(maxY, FixedOne) + 1);
  if (rowTop >= rowBottom) return;
  sc.Coverage.assign(static_cast<std::size_t>(clip.Width()), 0);
  const int64_t full = S * S;
  const TBlendMemEx blendWeighted = PixelWeightedInPlaceOpByMode[Bitmap->GetCombineMode()];
  const TBlendMem blendFull = PixelInPlaceOpByMode[Bitmap->GetCombineMode()];
  const int64_t sampleLeft = static_cast<int64_t>(clip.Left) * S, sampleRight = static_cast<int64_t>(clip.Right) * S;
  bool drawn = false;
  for (int64_t row = rowTop; row < rowBottom; ++row) {
    int64_t lo = sampleRight, hi = sampleLeft;  // sample columns touched in this row
    for (int64_t j = 0; j < S; ++j) {
      const int64_t ys = row * FixedOne + (2 * j + 1) * FixedOne / (2 * S);
      sc.Crossings.clear();
      for (const TEdge& e : sc.Edges) {
        if (ys < e.Y0 || ys >= e.Y1) continue;
        const int64_t x =
            e.X0 + static_cast<int64_t>(static_cast<__int128>(ys - e.Y0) * (e.X1 - e.X0) / (e.Y1 - e.Y0));
        sc.Crossings.push_back({CeilDiv(x * S - FixedOne / 2, FixedOne), e.Dir});
      }
      if (sc.Crossings.size() < 2) continue;
      std::sort(sc.Crossings.begin(), sc.Crossings.end());
      int32_t winding = 0;
      for (std::size_t i = 0; i + 1 < sc.Crossings.size(); ++i) {
        winding += FillMode == pfAlternate ? 1 : sc.Crossings[i].Dir;
        if (FillMode == pfAlternate ? (winding & 1) == 0 : winding == 0) continue;
        int64_t a = std::max(sc.Crossings[i].Sample, sampleLeft);
        const int64_t b = std::min(sc.Crossings[i + 1].Sample, sampleRight);
        if (a >= b) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        while (a < b) {  // sample columns [a, b) into their pixels
          const int64_t px = FloorDiv(a, S);
          const int64_t end = std::min(b, (px + 1) * S);
          sc.Coverage[static_cast<std::size_t>(px - clip.Left)] += static_cast<int32_t>(end - a);
          a = end;
        }
      }
    }
    if (lo >= hi) continue;
    TColor32* line = Bitmap->GetPixelPtr(0, static_cast<int32_t>(row));
    for (int64_t p = FloorDiv(lo, S) - clip.Left; p <= FloorDiv(hi - 1, S) - clip.Left; ++p) {
      const int64_t c = sc.Coverage[static_cast<std::size_t>(p)];
      if (c == 0) continue;
      sc.Coverage[static_cast<std::size_t>(p)] = 0;
      // A fully covered pixel blends as the plain fill does; otherwise the share of 255.
      if (c >= full)
        blendFull(Color, line[p + clip.Left]);
      else
        blendWeighted(Color, line[p + clip.Left], static_cast<uint32_t>((c * 255 + full / 2) / full));
      drawn = true;
    }
  }
  if (drawn) Bitmap->Changed();
}

void PolylineTS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed) {
  if (!Bitmap) return;
  Segments(
      Bitmap, Points, Closed,
      [](TBitmap32* B, const TFixedPoint& a, const TFixedPoint& b, bool Last, TColor32 C) {
        B->LineTS(RoundFixed(a.X), RoundFixed(a.Y), RoundFixed(b.X), RoundFixed(b.Y), C, Last);
      },
      Color);
}

void PolylineXS(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, TColor32 Color, bool Closed) {
  if (!Bitmap) return;
  Segments(
      Bitmap, Points, Closed,
      [](TBitmap32* B, const TFixedPoint& a, const TFixedPoint& b, bool Last, TColor32 C) {
        B->LineXS(a.X, a.Y, b.X, b.Y, C, Last);
      },
      Color);
}

void PolylineXSP(TBitmap32* Bitmap, const TArrayOfFixedPoint& Points, bool Closed) {
  if (!Bitmap) return;
  Segments(
      Bitmap, Points, Closed,
      [](TBitmap32* B, const TFixedPoint& a, const TFixedPoint& b, bool Last, TColor32) {
        B->LineXSP(a.X, a.Y, b.X, b.Y, Last);
      },
      0);
}

void TPolygon32::Offset(TFixed DX, TFixed DY) {
  for (auto& outline : FPoints)
    for (TFixedPoint& p : outline) {
      p.X += DX;
      p.Y += DY;
    }
}

void TPolygon32::DrawFill(TBitmap32* Bitmap, TColor32 Color) {
  if ((Color >> 24) == 0) return;
  PolyPolygonXS(Bitmap, FPoints, Color, FillMode, Antialiased ? AntialiasMode : amNone);
}

void TPolygon32::DrawEdge(TBitmap32* Bitmap, TColor32 Color) {
  if ((Color >> 24) == 0) return;
  for (const TArrayOfFixedPoint& outline : FPoints)
    if (Antialiased)
      PolylineXS(Bitmap, outline, Color, Closed);
    else
      PolylineTS(Bitmap, outline, Color, Closed);
}

void TPolygon32::Draw(TBitmap32* Bitmap, TColor32 OutlineColor, TColor32 FillColor) {
  Bitmap->BeginUpdate();
  if ((OutlineColor >> 24) != 0) {
    DrawEdge(Bitmap, OutlineColor);
    if (Antialiased) {
      Offset(-FixedOne, -FixedOne);
      DrawEdge(Bitmap, OutlineColor);
      Offset(FixedOne, FixedOne);
    }
  }
  DrawFill(Bitmap, FillColor);
  Bitmap->EndUpdate();
  Bitmap->Changed();
}

}  // namespace qb
