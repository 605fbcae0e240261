/*
 * Draws a contour or glow around or inside the visible part of a picture. ApplyEffect bakes the
 * matrix, turns centimetres into pixels and calls RunContourTracer. Its tracer copies the picture
 * into a map with a margin of W pixels, lists the border pixels and stamps a disc of radius W
 * around them, which gives the reached pixels their nearest border pixel and distance. DrawContour
 * shades from these maps and Run lays picture and contour together. The steps in Run read what
 * earlier ones left in the members, so their order is fixed.
 */
#include "effects/ContourFX.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"

namespace qb {

namespace {

// Run adds 1 to the clamped width, so the largest radius is one more than MaxContourWidth; the
// root table is sized for it.
constexpr int32_t MaxW = MaxContourWidth + 1;
// Larger than any distance in the table, so the first disc that reaches a pixel always replaces
// it.
constexpr uint32_t NoBorder = 0x7FFFFFFF;

// Entry n = Round(sqrt(n) x 256): distances in 1/256 pixel. A disc row's half width comes from
// the table, so a stamped offset (h, e) reaches at most W^2 + 1.
const std::vector<uint32_t>& SqrtTable() {
  // Built once, on first use, and not written afterwards, so the worker bands can read it without
  // a lock.
  static const std::vector<uint32_t> table = [] {
    // The + 2 makes MaxW^2 + 1 the last valid index. That extra entry matters where a root rounds
    // up to a whole pixel: for n = k^2 - 1 with k above 256, DiscHalf gives k instead of k - 1.
    std::vector<uint32_t> t(static_cast<std::size_t>(MaxW) * MaxW + 2);
    for (std::size_t n = 0; n < t.size(); ++n)
      t[n] = static_cast<uint32_t>(RoundSaturated(std::sqrt(static_cast<double>(n)) * 256.0));
    return t;
  }();
  return table;
}

// Half width of the disc row at offset E for radius W.
inline int32_t DiscHalf(const std::vector<uint32_t>& Sq, int32_t W, int32_t E) {
  // Needs |E| <= W, or the index would be negative. With W = 5 and E = 3 the entry for 16 is 1024,
  // and 1024 >> 8 gives 4 pixels.
  return static_cast<int32_t>(Sq[static_cast<std::size_t>(W * W - E * E)] >> 8);
}

// The steady clock cannot be set back, so a change of the system time does not distort the
// measured steps.
int32_t MillisecondsSince(std::chrono::steady_clock::time_point Start) {
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count());
}

}  // namespace

// ---- tracer --------------------------------------------------------------------------------------

void TContourTracer::Reset() {
  // Drops only the tracer's own references; a result that Run handed out lives on with its holder.
  // ContourRadMaxAlphaBorder has to be emptied here, because GenerateTransparencyMap takes an
  // empty vector as the sign that it has nothing to do.
  ExpandedOriginal = nullptr;
  Destination = nullptr;
  Contour = nullptr;
  AATabCircle.clear();
  AngleMap.clear();
  BorderAlphaMap.clear();
  BorderDeltaMin.clear();
  BorderDeltaMinAA.clear();
  ContourRadMaxAlphaBorder.clear();
  PixNearestX.clear();
  PixNearestY.clear();
  FBorderPixels.clear();
  FBorderRowStart.clear();
  FMapWidth = FMapHeight = 0;
}

void TContourTracer::PrepareSource(IBitmap32* Src) {
  const int32_t W = FContourWidth;
  // With W pixels on each side, a disc of radius W around any pixel of the picture still fits into
  // the map.
  const int32_t w = Src->GetWidth() + 2 * W, h = Src->GetHeight() + 2 * W;
  // Checked in 64 bits and before the allocations below, since the maps need several values per
  // pixel.
  CheckPictureSize(int64_t{w} + std::abs(int64_t{FOffsetX}), int64_t{h} + std::abs(int64_t{FOffSetY}));
  FMapWidth = w;
  FMapHeight = h;

  ExpandedOriginal = CreateInterfaceOf<IBitmap32>();
  ExpandedOriginal->SetSize(w, h);
  // The margin takes the background colour. GenerateAlphaBorder looks for neighbours with alpha 0,
  // so the edge of an opaque picture counts as border only if this colour is fully transparent;
  // ApplyEffect passes 0.
  ExpandedOriginal->Clear(FDestinationBGColor);
  const TDrawMode mode = Src->GetDrawMode();
  // The picture is copied opaquely, so that its pixels arrive with their own alpha, and the source
  // gets its draw mode back afterwards because it belongs to the caller.
  Src->SetDrawMode(dmOpaque);
  ExpandedOriginal->Draw(W, W, Src);
  Src->SetDrawMode(mode);
  ExpandedOriginal->SetDrawMode(dmOpaque);
  static constexpr TColor32 stipple[5] = {0xFFFFFFFFu, 0xFF007F00u, 0xFF0000FFu, 0xFFFF0000u, 0xFFFFFF00u};
  // These colours are used by the gradient shader, which picks one by angle.
  ExpandedOriginal->SetStipple(stipple);

  const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  BorderAlphaMap.assign(n, 0);
  BorderDeltaMin.assign(n, NoBorder);
  BorderDeltaMinAA.assign(n, 0);
  PixNearestX.assign(n, 0);
  PixNearestY.assign(n, 0);
  // The same condition guards the read in DrawContour; if one changes, the other must too, or the
  // shader would index an empty vector. W < 5 means a requested width of at most 3.
  if (FContourShaderType == csPlain && W < 5) ContourRadMaxAlphaBorder.assign(n, 0);

  Contour = CreateInterfaceOf<IBitmap32>();
  Contour->SetSize(w, h);
  Contour->Clear(0);
  Destination = CreateInterfaceOf<IBitmap32>();
  Destination->SetStretchFilter(Src->GetStretchFilter());
  Destination->SetDrawMode(Src->GetDrawMode());
  Destination->SetCombineMode(Src->GetCombineMode());
  // The extra |offset| makes room for picture and contour when they are shifted against each
  // other.
  Destination->SetSize(w + std::abs(FOffsetX), h + std::abs(FOffSetY));

  // Both tables are squares of side 2W + 1 with the disc's centre at (W, W).
  const std::size_t cells = static_cast<std::size_t>(2 * W + 1) * static_cast<std::size_t>(2 * W + 1);
  AATabCircle.assign(cells, 0);
  AngleMap.assign(cells, 0);
}

// Fills the disc's coverage by counting, per cell, how many of A x A sample points lie within the
// radius. Work is done in units of 1/A pixel, so no fractions arise. With W = 3 and A = 2 the
// limit is 36; of the cell (3, 0) only the sample (6, 0) fits, so its coverage is 1 x 255 / 4 =
// 63.
void TContourTracer::GenerateAATable() {
  const int32_t W = FContourWidth, side = 2 * W + 1, A = FContourAA;
  // The coverage depends on |x| and |y| only: one quadrant is counted and mirrored.
  for (int32_t y = 0; y <= W; ++y)
    for (int32_t x = 0; x <= W; ++x) {
      // With A = 0 the table stays at 255 throughout, which gives a hard rim.
      uint8_t coverage = 255;
      if (A > 0) {
        const int64_t limit = int64_t{A} * A * W * W;
        int32_t count = 0;
        for (int32_t j = 0; j < A; ++j) {
          const int64_t dy = int64_t{A} * y + j;
          for (int32_t i = 0; i < A; ++i) {
            const int64_t dx = int64_t{A} * x + i;
            if (dx * dx + dy * dy <= limit) ++count;
          }
        }
        coverage = static_cast<uint8_t>(count * 255 / (A * A));
      }
      // On an axis both mirrored positions are the same cell, which is then written twice with the
      // same value.
      for (const int32_t sy : {W - y, W + y})
        for (const int32_t sx : {W - x, W + x}) AATabCircle[static_cast<std::size_t>(sy) * side + sx] = coverage;
    }
}

void TContourTracer::GenerateAngleMap() {
  const int32_t W = FContourWidth, side = 2 * W + 1;
  constexpr double twoPi = 2 * std::numbers::pi;
  for (int32_t y = -W; y <= W; ++y)
    for (int32_t x = -W; x <= W; ++x) {
      const double a = ArcTan2Ex(true, static_cast<float>(x), static_cast<float>(y));
      // Maps a full turn to 0..255: a quarter turn gives 63.75, rounded to 64. The clamp keeps a
      // value just outside the range from wrapping in the byte.
      AngleMap[static_cast<std::size_t>(y + W) * side + (x + W)] =
          static_cast<uint8_t>(std::clamp(RoundSaturated(a * 255 / twoPi), 0, 255));
    }
}

// A border pixel has alpha above 0 and at least one of its four direct neighbours at alpha 0;
// diagonal ones do not count. The pixels are stored as x, y pairs in row order, and
// FBorderRowStart[y] is the number of pairs before row y. With pixels (3,2), (4,2) and (3,3), the
// entries for rows 2, 3 and 4 are 0, 2 and 3.
void TContourTracer::GenerateAlphaBorder() {
  const int32_t w = FMapWidth, h = FMapHeight;
  const TColor32* p = ExpandedOriginal->GetBits();
  FBorderPixels.clear();
  FBorderRowStart.assign(static_cast<std::size_t>(h) + 1, 0);
  for (int32_t y = 0; y < h; ++y) {
    // Must come before the skip below, so that the outer rows get a valid start too.
    FBorderRowStart[y] = static_cast<int32_t>(FBorderPixels.size() / 2);
    // The outermost rows and columns have no neighbour on one side. Nothing of the picture is
    // lost, as the margin is at least 2 pixels wide.
    if (y == 0 || y == h - 1) continue;
    const TColor32* row = p + static_cast<std::size_t>(y) * w;
    for (int32_t x = 1; x < w - 1; ++x) {
      if (AlphaComponent(row[x]) == 0) continue;
      const uint8_t m = std::min({AlphaComponent(row[x - 1]), AlphaComponent(row[x + 1]), AlphaComponent(row[x - w]),
                                  AlphaComponent(row[x + w])});
      if (m != 0) continue;
      BorderAlphaMap[static_cast<std::size_t>(y) * w + x] = 1;
      FBorderPixels.push_back(x);
      FBorderPixels.push_back(y);
    }
  }
  // The extra entry closes the last row, so a range can end at h.
  FBorderRowStart[h] = static_cast<int32_t>(FBorderPixels.size() / 2);
}

void TContourTracer::ExpandAlphaBorder() {
  const int32_t W = FContourWidth, side = 2 * W + 1, w = FMapWidth, h = FMapHeight;
  const std::vector<uint32_t>& sq = SqrtTable();
  // Each band of rows takes every border pixel whose disc reaches it, in row order, and stamps
  // only its own rows: a pixel sees the same candidates in the same order as in one pass.
  ForEachRowBlock(w, h, [&](int32_t Y0, int32_t Y1) {
    // Row Y can be reached from rows Y - W to Y + W. For W = 3 and the band 10..19 this takes the
    // border pixels of rows 7 to 22.
    const int32_t first = FBorderRowStart[std::max(Y0 - W, 0)];
    const int32_t last = FBorderRowStart[std::min(Y1 + W, h)];
    for (int32_t k = first; k < last; ++k) {
      const int32_t bx = FBorderPixels[2 * k], by = FBorderPixels[2 * k + 1];
      // Cuts the disc to the band's own rows, so two bands never write the same map entry.
      const int32_t e0 = std::max(-W, Y0 - by), e1 = std::min(W, Y1 - 1 - by);
      for (int32_t e = e0; e <= e1; ++e) {
        const int32_t y = by + e;
        const int32_t half = DiscHalf(sq, W, e);
        // Without the clamp a disc at the edge would run on into the neighbouring row.
        const int32_t x0 = std::max(bx - half, 0), x1 = std::min(bx + half, w - 1);
        const std::size_t rowIndex = static_cast<std::size_t>(y) * w;
        // Shifted by -bx, so that aaRow[x] is the cell at offset x - bx from the centre.
        const uint8_t* aaRow = AATabCircle.data() + static_cast<std::size_t>(W + e) * side + W - bx;
        for (int32_t x = x0; x <= x1; ++x) {
          const int32_t hx = x - bx;
          const uint32_t d = sq[static_cast<std::size_t>(hx * hx + e * e)];
          const std::size_t i = rowIndex + x;
          // The strict comparison lets the first of several equally near border pixels win.
          // Coverage and nearest position change together with the distance, so the four maps
          // always describe the same border pixel.
          if (d < BorderDeltaMin[i]) {
            BorderDeltaMin[i] = d;
            BorderDeltaMinAA[i] = aaRow[x];
            PixNearestX[i] = bx;
            PixNearestY[i] = by;
          }
        }
      }
    }
  });
}

void TContourTracer::GenerateTransparencyMap() {
  // The plain shader softens the rim of thin contours by the border's alpha: the largest border
  // alpha within W, stamped by the border pixels. (The glow's strength is looked up where it is
  // used: RadMaxAlpha.)
  if (ContourRadMaxAlphaBorder.empty()) return;
  const int32_t W = FContourWidth, w = FMapWidth, h = FMapHeight;
  const std::vector<uint32_t>& sq = SqrtTable();
  const TColor32* p = ExpandedOriginal->GetBits();
  ForEachRowBlock(w, h, [&](int32_t Y0, int32_t Y1) {
    const int32_t first = FBorderRowStart[std::max(Y0 - W, 0)];
    const int32_t last = FBorderRowStart[std::min(Y1 + W, h)];
    for (int32_t k = first; k < last; ++k) {
      const int32_t bx = FBorderPixels[2 * k], by = FBorderPixels[2 * k + 1];
      // Only the picture's own area stamps.
      if (bx < W || bx > w - W - 1 || by < W || by > h - W - 1) continue;
      const uint8_t value = AlphaComponent(p[static_cast<std::size_t>(by) * w + bx]);
      const int32_t e0 = std::max(-W, Y0 - by), e1 = std::min(W, Y1 - 1 - by);
      for (int32_t e = e0; e <= e1; ++e) {
        const int32_t r = DiscHalf(sq, W, e);
        const int32_t x0 = std::max(bx - r, 0), x1 = std::min(bx + r, w - 1);
        uint8_t* row = ContourRadMaxAlphaBorder.data() + static_cast<std::size_t>(by + e) * w;
        // Taking the maximum does not depend on the order of the stamps, so the split into bands
        // cannot change the outcome.
        for (int32_t x = x0; x <= x1; ++x) row[x] = std::max(row[x], value);
      }
    }
  });
}

// Returns the largest alpha of the picture within W of (X, Y). The pixel must have been reached by
// a disc, or PixNearestX and PixNearestY hold no real position; DrawContour checks that before it
// shades.
uint8_t TContourTracer::RadMaxAlpha(int32_t X, int32_t Y) const {
  // The disc is symmetric: the pixels whose discs cover (X, Y) are those of the disc around it.
  // The nearest border pixel lies in it (its disc reached this pixel): an opaque one settles it.
  const int32_t W = FContourWidth, w = FMapWidth, h = FMapHeight;
  const std::vector<uint32_t>& sq = SqrtTable();
  const TColor32* p = ExpandedOriginal->GetBits();
  const std::size_t i = static_cast<std::size_t>(Y) * w + X;
  const int32_t nx = PixNearestX[i], ny = PixNearestY[i];
  uint8_t best = 0;
  // Positions in the margin are passed over, as in the scan below, which is clipped to the
  // picture's own area.
  if (nx >= W && nx <= w - W - 1 && ny >= W && ny <= h - W - 1) {
    best = AlphaComponent(p[static_cast<std::size_t>(ny) * w + nx]);
    if (best == 255) return best;
  }
  const int32_t y0 = std::max(Y - W, W), y1 = std::min(Y + W, h - W - 1);
  for (int32_t y = y0; y <= y1; ++y) {
    const int32_t r = DiscHalf(sq, W, y - Y);
    const int32_t x0 = std::max(X - r, W), x1 = std::min(X + r, w - W - 1);
    const TColor32* row = p + static_cast<std::size_t>(y) * w;
    for (int32_t x = x0; x <= x1; ++x) {
      best = std::max(best, AlphaComponent(row[x]));
      // No alpha can exceed 255, so the scan of the disc ends early in the common case of an
      // opaque picture.
      if (best == 255) return best;
    }
  }
  return best;
}

void TContourTracer::DrawContour() {
  const int32_t W = FContourWidth, side = 2 * W + 1, w = FMapWidth, h = FMapHeight;
  const TColor32* src = ExpandedOriginal->GetBits();
  TColor32* dst = Contour->GetBits();
  const TColor32 rgb = FContourColor & 0x00FFFFFFu;
  const uint32_t ca = AlphaComponent(FContourColor);
  const bool inside = FContourInSide, outside = FContourOutSide;

  auto shade = [&](int32_t X, int32_t Y, std::size_t I) -> TColor32 {
    // Whole pixels, rounded down; the maps hold 1/256 pixel.
    const uint32_t d = BorderDeltaMin[I] >> 8;
    const uint32_t aa = BorderDeltaMinAA[I];
    switch (FContourShaderType) {
      case csPlain: {
        // Dividing by 256 instead of 255 loses a little: full coverage of an opaque colour gives
        // 255 x 255 / 256 = 254.
        uint32_t a = aa * ca / 256;
        // Applies only to the outer rim of thin contours over entirely empty pixels. Beside a
        // border of alpha 128, a value of 254 falls to 254 x 128 / 256 = 127, so a soft edge keeps
        // a soft contour.
        if (W < 5 && d + 1 >= static_cast<uint32_t>(W) && src[I] == 0) {
          const uint32_t nearest =
              AlphaComponent(src[static_cast<std::size_t>(PixNearestY[I]) * w + PixNearestX[I]]);
          a = a * std::max<uint32_t>(nearest, ContourRadMaxAlphaBorder[I]) / 256;
        }
        return (a << 24) | rgb;
      }
      case csGlow: {
        // Falls linearly from the border to 0 at distance W; min keeps the unsigned difference
        // from wrapping. With W = 10, d = 5 and 255 for the other factors, v is 127 and the three
        // products give 126, 125 and 124.
        const uint32_t v = (static_cast<uint32_t>(W) - std::min<uint32_t>(d, W)) * 255 / W;
        const uint32_t a = (((v * RadMaxAlpha(X, Y) / 256) * ca / 256) * aa / 256) & 0xFF;
        return (a << 24) | rgb;
      }
      case csGradient: {
        // Offset from this pixel to its nearest border pixel, moved by W to index the table. The
        // disc reached the pixel, so both values lie in 0..2W.
        const int32_t ax = PixNearestX[I] + W - X, ay = PixNearestY[I] + W - Y;
        ExpandedOriginal->SetStippleCounter(static_cast<float>(AngleMap[static_cast<std::size_t>(ay) * side + ax]) *
                                                FStippleScale +
                                            FStippleStart);
        // Forced opaque: neither the alpha of the contour colour nor the coverage plays a part in
        // this shader.
        return ExpandedOriginal->GetStippleColor() | 0xFF000000u;
      }
    }
    return 0;
  };
  auto rows = [&](int32_t Y0, int32_t Y1) {
    for (int32_t y = Y0; y < Y1; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        const uint32_t d = BorderDeltaMin[i];
        // Below 256 are the border pixels themselves, at distance 0, which are handled further
        // down; the upper bound skips pixels no disc reached. Both stay at the 0 set by
        // PrepareSource.
        if (d <= 255 || d >= 0x7FFFFF00u) continue;
        const bool opaque = AlphaComponent(src[i]) > 0;
        if ((inside && opaque) || (outside && !opaque)) dst[i] = shade(x, y, i);
      }
  };
  // The gradient shader walks the picture's stipple counter: one pass on this thread.
  if (FContourShaderType == csGradient)
    rows(0, h);
  else
    ForEachRowBlock(w, h, rows);

  // The border pixels themselves, unless the contour is shifted against the picture.
  if ((inside || outside) && FOffsetX == 0 && FOffSetY == 0) {
    for (std::size_t k = 0; k < FBorderPixels.size(); k += 2) {
      const std::size_t i = static_cast<std::size_t>(FBorderPixels[k + 1]) * w + FBorderPixels[k];
      const TColor32 c = src[i];
      // An outer contour mixes the border pixel with the contour colour by the pixel's own alpha;
      // an inner one takes the contour's colour but keeps that alpha; with both, the contour
      // colour replaces the pixel.
      if (outside && !inside)
        dst[i] = CombinePixel(c, FContourColor, AlphaComponent(c));
      else if (inside && !outside)
        dst[i] = (c & 0xFF000000u) | rgb;
      else
        dst[i] = FContourColor;
    }
  }
}

Ref<IBitmap32> TContourTracer::Run(IBitmap32* Source, int32_t Width, bool InSide, bool OutSide, int32_t OffsetX,
                                   int32_t OffsetY, TColor32 Color, bool AllowCanvasResize,
                                   TColor32 DestinationBGColor, TContourShaderType Shader, int32_t AA,
                                   bool ReturnContourOnly, bool FillInsideOnOuterContour, TRect& ResizeDelta,
                                   float StippleStart, float StippleScale) {
  // An empty source gives a null result and leaves ResizeDelta untouched, so callers must test the
  // result first.
  if (IsEmptyPicture(Source)) return nullptr;
  // A width of 0 or less counts as 1, so W is at least 2 and the glow can divide by it.
  FContourWidth = std::min(std::max(Width, 1), MaxContourWidth) + 1;
  FContourInSide = InSide;
  FContourOutSide = OutSide;
  FOffsetX = OffsetX;
  FOffSetY = OffsetY;
  FContourColor = Color;
  FAllowCanvasResize = AllowCanvasResize;
  FDestinationBGColor = DestinationBGColor;
  FContourShaderType = Shader;
  FContourAA = std::clamp(AA, 0, 64);
  FContourOnly = ReturnContourOnly;
  FFillInsideOnOuterContour = FillInsideOnOuterContour;
  FStippleStart = StippleStart;
  FStippleScale = StippleScale;
  const int32_t W = FContourWidth;

  auto t0 = std::chrono::steady_clock::now();
  Reset();
  PrepareSource(Source);
  GenerateAATable();
  GenerateAngleMap();
  GenerateAlphaBorder();
  ExpandAlphaBorder();
  PrepareTime = MillisecondsSince(t0);
  t0 = std::chrono::steady_clock::now();
  GenerateTransparencyMap();
  TransparencyTime = MillisecondsSince(t0);
  t0 = std::chrono::steady_clock::now();
  DrawContour();
  ContourTime = MillisecondsSince(t0);

  ExpandedOriginal->SetDrawMode(dmBlend);
  ExpandedOriginal->SetCombineMode(cmMerge);
  Contour->SetDrawMode(dmBlend);
  Contour->SetCombineMode(cmMerge);
  // One of each pair is 0, so no layer starts at a negative position. With OffsetX = -4 the
  // picture is drawn at 4 and the contour at 0, which puts the contour 4 pixels to the left.
  const int32_t cx = std::max(OffsetX, 0), cy = std::max(OffsetY, 0);
  const int32_t px = std::max(-OffsetX, 0), py = std::max(-OffsetY, 0);
  Destination->Clear(DestinationBGColor);

  // Puts the contour colour under the inner pixels, where it shows through a translucent picture.
  // Map and destination share the index i, which holds only while both offsets are 0 and the sizes
  // match.
  if (FillInsideOnOuterContour && OutSide && !InSide && OffsetX == 0 && OffsetY == 0) {
    const TColor32* src = ExpandedOriginal->GetBits();
    TColor32* dst = Destination->GetBits();
    const std::size_t n = static_cast<std::size_t>(FMapWidth) * FMapHeight;
    for (std::size_t i = 0; i < n; ++i)
      if (AlphaComponent(src[i]) > 0 && !BorderAlphaMap[i]) dst[i] = Color;
  }
  // The picture goes first, so the contour lies on top of it.
  if (!ReturnContourOnly) Destination->Draw(px, py, ExpandedOriginal.get());
  Contour->SetCombineMode(ReturnContourOnly ? cmBlend : cmMerge);
  Destination->Draw(cx, cy, Contour.get());

  Ref<IBitmap32> result;
  if (AllowCanvasResize) {
    // The place of the original picture inside the enlarged result. A picture 100 wide with W = 4
    // and OffsetX = -4 lies at 8..108 in a result 112 wide.
    ResizeDelta = Rect(px + W, py + W, px + W + Source->GetWidth(), py + W + Source->GetHeight());
    result = Destination;
  } else {
    // Without resizing, the source-sized window is cut out of the destination, and whatever the
    // contour drew beyond it is lost.
    result = CreateInterfaceOf<IBitmap32>();
    result->SetSize(Source->GetWidth(), Source->GetHeight());
    result->Clear(0);
    Destination->SetDrawMode(dmOpaque);
    result->Draw(0, 0, Rect(px + W, py + W, px + W + Source->GetWidth(), py + W + Source->GetHeight()),
                 Destination.get());
    ResizeDelta = Source->BoundsRect();
  }
  result->SetDrawMode(dmBlend);
  result->SetCombineMode(cmBlend);
  return result;
}

void RunContourTracer(IBitmap32* Source, TContourTracerParams& Params, TColor32 Color, Ref<IBitmap32>& Result) {
  Owned<TContourTracer> tracer = NewOwned<TContourTracer>();
  // Infinity and NaN become 0, which Run then raises to 1.
  const int32_t width = RoundSaturated(std::isfinite(Params.Width) ? Params.Width : 0.0f);
  Result = tracer->Run(Source, width, Params.Inner, Params.Outer, Params.OffsetX, Params.OffsetY, Color,
                       Params.AllowResizeCanvas, Params.DestinationBgColor, Params.ProcessContourPixel,
                       Params.AAFactor, Params.ReturnContourOnly, Params.FillInsideOnOuterContour,
                       Params.ResizeDelta, 0, 1.0f);
  // Refers to the same bitmap as Result, not to a copy.
  Params.ResizedSource = Result;
}

// ---- settings ------------------------------------------------------------------------------------

Ref<IGUIDList> TFXContourProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{FB7AA3EC-5389-4725-9FBC-DCBDB28473BB}"_guid);
  return list;
}

Ref<IGUIDList> TFXGlowProperty::GetPropertySheets() {
  // Starts a new list instead of extending the inherited one, so the contour's sheet does not
  // appear for the glow.
  Ref<IGUIDList> list = CreateInterfaceOf<IGUIDList>();
  list->Add("{B7DBF666-961F-4250-B42B-2F9D2DA631E7}"_guid);
  return list;
}

bool TFXContourProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  // The base class writes its part first, then this block follows. The order and sizes of the
  // fields are the stored format, and LoadFromStream reads them in the same order.
  return WriteOwnBlock(S, [&] {
    S->WriteSingle(FWidth);
    S->WriteInteger(static_cast<int32_t>(FBorderColor));
    S->WriteSingle(FTolerance);
    S->WriteSingle(FOffsetX);
    S->WriteSingle(FOffsetY);
    const uint8_t type = FContourType;
    S->WriteData(&type, 1);
  });
}

bool TFXContourProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FWidth = S->ReadSingle();
    FBorderColor = static_cast<TColor32>(S->ReadInteger());
    FTolerance = S->ReadSingle();
    FOffsetX = S->ReadSingle();
    FOffsetY = S->ReadSingle();
    uint8_t type = 0;
    S->ReadData(&type, 1);
    // An unknown type leaves the present value in place, so no value outside the enumeration gets
    // into FContourType.
    if (type <= ctBoth) FContourType = static_cast<TContourType>(type);
  });
}

// ---- effects -------------------------------------------------------------------------------------

void TFXContour::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  ApplyEffect(Bitmap, Matrix, csPlain, Props<TFXContourProperty>().FBorderColor);
}

void TFXGlow::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  // Shares the contour's code and differs in the shader. The settings are read as
  // TFXContourProperty, so the glow's settings class has to be one.
  TFXContour::ApplyEffect(Bitmap, Matrix, csGlow, Props<TFXContourProperty>().FBorderColor);
}

void TFXContour::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix, TContourShaderType Tracer,
                             TColor32 UserParams) {
  // Baked first, so that width and offsets are measured in pixels of the transformed picture and
  // are not scaled with it later.
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXContourProperty>();
  // Widths and offsets are centimetres whatever the unit says; stored values that make no number
  // count as 0, and huge ones are refused by the picture size check.
  auto pixels = [&](float Cm) {
    // 0.1 cm at 96 DPI is 3.78, rounded to 4 pixels.
    const double v = static_cast<double>(Cm) * p.FDPI / 2.54;
    return RoundSaturated(std::isfinite(v) ? std::clamp(v, -1.0e7, 1.0e7) : 0.0);
  };
  TContourTracerParams params;
  params.Width = static_cast<float>(std::min(pixels(p.FWidth), MaxContourWidth));
  params.OffsetX = pixels(p.FOffsetX);
  params.OffsetY = pixels(p.FOffsetY);
  params.AAFactor = 16;
  params.AllowResizeCanvas = true;
  params.ProcessContourPixel = Tracer;
  params.Tolerance = p.FTolerance;
  params.ProcessCompleteEnvironment = true;
  params.DestinationBgColor = 0;
  params.ReturnContourOnly = false;
  params.Inner = p.FContourType == ctInner || p.FContourType == ctBoth;
  params.Outer = p.FContourType == ctOuter || p.FContourType == ctBoth;
  params.BlendInnerBorder = true;
  params.FillInsideOnOuterContour = true;
  // Repeats the radius Run will use, so an oversized result is refused before the tracing begins.
  // The 64-bit type keeps these sums from overflowing.
  const int64_t W = std::max(static_cast<int32_t>(params.Width), 1) + 1;
  CheckPictureSize(Bitmap->GetWidth() + 2 * W + std::abs(int64_t{params.OffsetX}),
                   Bitmap->GetHeight() + 2 * W + std::abs(int64_t{params.OffsetY}));

  Ref<IBitmap32> result;
  RunContourTracer(Bitmap.get(), params, UserParams, result);
  if (!result) return;
  // Moves the picture back by its position in the enlarged bitmap, so it stays where it was. In
  // the example of width 100, W = 4 and OffsetX = -4: (100 - 112) / 2 - 2 = -8, and the picture
  // starts at 8. The halves must be floats: an odd offset leaves .5 in both terms, and they cancel
  // out.
  const float dx = static_cast<float>(params.ResizeDelta.Width() - result->GetWidth()) / 2 +
                   static_cast<float>(params.OffsetX) / 2;
  const float dy = static_cast<float>(params.ResizeDelta.Height() - result->GetHeight()) / 2 +
                   static_cast<float>(params.OffsetY) / 2;
  Bitmap = result;
  MatrixTranslate(Matrix, dx, dy);
}

}  // namespace qb
