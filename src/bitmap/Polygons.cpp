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
  constexpr int32_t Sub = 8;                        // samples per pixel in each direction
  constexpr int64_t SubStep = FixedOne / Sub;       // 8192
  if (!Bitmap || Bitmap->Empty()) return;
  const TRect clip = Bitmap->GetClipRect();
  int32_t y0 = 0, y1 = 0;
  if (!RowRange(Points, clip, y0, y1)) return;
  const int64_t sampleLeft = static_cast<int64_t>(clip.Left) * Sub;
  const int64_t sampleRight = static_cast<int64_t>(clip.Right) * Sub;
  // Scratch kept per thread (see PolygonTS); the coverage row is all zero between rows.
  thread_local std::vector<uint8_t> cover;
  thread_local std::vector<int64_t> xs;
  cover.assign(static_cast<std::size_t>(clip.Width()), 0);
  TBlendMemEx blendWeighted = PixelWeightedInPlaceOpByMode[Bitmap->GetCombineMode()];
  TBlendMem blendFull = PixelInPlaceOpByMode[Bitmap->GetCombineMode()];
  bool drawn = false;
  for (int32_t y = y0; y < y1; ++y) {
    int64_t lo = sampleRight, hi = sampleLeft;  // sample columns touched in this row
    for (int32_t j = 0; j < Sub; ++j) {
      Crossings(Points, static_cast<int64_t>(y) * FixedOne + j * SubStep + SubStep / 2, xs);
      for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
        // Sample columns k whose positions k / 8 + 1 / 16 lie in [xs[i], xs[i + 1]).
        const int64_t ka = std::max(CeilDiv(xs[i] - SubStep / 2, SubStep), sampleLeft);
        const int64_t kb = std::min(CeilDiv(xs[i + 1] - SubStep / 2, SubStep), sampleRight);
        if (ka >= kb) continue;
        lo = std::min(lo, ka);
        hi = std::max(hi, kb);
        const int64_t pa = ka / Sub - clip.Left, pb = (kb - 1) / Sub - clip.Left;
        if (pa == pb) {
          cover[pa] = static_cast<uint8_t>(cover[pa] + (kb - ka));
        } else {
          cover[pa] = static_cast<uint8_t>(cover[pa] + (Sub - ka % Sub));
          for (int64_t p = pa + 1; p < pb; ++p) cover[p] = static_cast<uint8_t>(cover[p] + Sub);
          cover[pb] = static_cast<uint8_t>(cover[pb] + ((kb - 1) % Sub + 1));
        }
      }
    }
    if (lo >= hi) continue;
    TColor32* row = Bitmap->GetPixelPtr(0, y);
    for (int64_t p = lo / Sub - clip.Left; p <= (hi - 1) / Sub - clip.Left; ++p) {
      const uint32_t c = cover[p];
      if (c == 0) continue;
      cover[p] = 0;
      // A fully covered pixel blends as the plain fill does; otherwise 64 samples make 255.
      if (c == Sub * Sub) blendFull(Color, row[p + clip.Left]);
      else blendWeighted(Color, row[p + clip.Left], (c * 255u + 32u) / 64u);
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

}  // namespace qb
