#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bitmap/Blend.h"
#include "bitmap/Polygons.h"

using namespace qb;

namespace {

constexpr TFixed F(double v) { return static_cast<TFixed>(v * 65536); }

TArrayOfFixedPoint Square(double L, double T, double R, double B, bool Clockwise = true) {
  TArrayOfFixedPoint p{{F(L), F(T)}, {F(R), F(T)}, {F(R), F(B)}, {F(L), F(B)}};
  if (!Clockwise) std::reverse(p.begin(), p.end());
  return p;
}

uint32_t Alpha(TBitmap32& B, int X, int Y) { return B.GetScanLine(Y)[X] >> 24; }

Owned<TBitmap32> Canvas(int W, int H) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  b->Clear(0x00FFFFFFu);
  b->SetCombineMode(cmMerge);
  return b;
}

// The filler's definition spelled out directly: every sub-scanline crosses every edge (128-bit
// products, truncating division), the crossings sorted, the spans' sample columns counted per
// pixel, the count blended as the filler blends it.
void ReferenceFill(TBitmap32& B, const TArrayOfArrayOfFixedPoint& Outlines, TColor32 Color, TPolyFillMode Rule,
                   int64_t S) {
  struct TE {
    int64_t X0, Y0, X1, Y1;
    int32_t Dir;
  };
  std::vector<TE> edges;
  for (const auto& o : Outlines) {
    if (o.size() < 3) continue;
    for (std::size_t i = 0; i < o.size(); ++i) {
      const TFixedPoint a = o[i], b = o[(i + 1) % o.size()];
      if (a.Y < b.Y) edges.push_back({a.X, a.Y, b.X, b.Y, 1});
      if (a.Y > b.Y) edges.push_back({b.X, b.Y, a.X, a.Y, -1});
    }
  }
  const TRect clip = B.GetClipRect();
  auto ceilDiv = [](int64_t A, int64_t D) { return A >= 0 ? (A + D - 1) / D : -((-A) / D); };
  for (int64_t row = clip.Top; row < clip.Bottom; ++row) {
    std::vector<int64_t> cover(static_cast<std::size_t>(clip.Width()), 0);
    for (int64_t j = 0; j < S; ++j) {
      const int64_t ys = row * 65536 + (2 * j + 1) * 65536 / (2 * S);
      std::vector<std::pair<int64_t, int32_t>> xs;
      for (const TE& e : edges) {
        if (ys < e.Y0 || ys >= e.Y1) continue;
        const int64_t x = e.X0 + static_cast<int64_t>(static_cast<__int128>(ys - e.Y0) * (e.X1 - e.X0) / (e.Y1 - e.Y0));
        xs.push_back({ceilDiv(x * S - 32768, 65536), e.Dir});
      }
      std::sort(xs.begin(), xs.end());
      int32_t w = 0;
      for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        w += Rule == pfAlternate ? 1 : xs[i].second;
        if (Rule == pfAlternate ? (w & 1) == 0 : w == 0) continue;
        for (int64_t k = std::max(xs[i].first, int64_t{clip.Left} * S);
             k < std::min(xs[i + 1].first, int64_t{clip.Right} * S); ++k)
          ++cover[static_cast<std::size_t>(k / S - clip.Left)];
      }
    }
    for (int32_t x = clip.Left; x < clip.Right; ++x) {
      const int64_t c = cover[static_cast<std::size_t>(x - clip.Left)];
      TColor32& d = B.GetScanLine(static_cast<int32_t>(row))[x];
      if (c >= S * S)
        PixelInPlaceOpByMode[B.GetCombineMode()](Color, d);
      else if (c > 0)
        PixelWeightedInPlaceOpByMode[B.GetCombineMode()](Color, d, static_cast<uint32_t>((c * 255 + S * S / 2) / (S * S)));
    }
  }
}

}  // namespace

// Random outlines (self-crossing, several per polygon, partly outside the bitmap, with clip
// rectangles) under both rules and every sampling: the filler's bytes equal the reference's.
TEST(PolygonFillerTest, EqualsTheDirectSampleCount) {
  std::mt19937 rng(1234);
  auto coord = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo * 65536, Hi * 65536)(rng); };
  const std::pair<TAntialiasMode, int64_t> modes[] = {{am32times, 32}, {am16times, 16}, {am8times, 8},
                                                      {am4times, 4},   {am2times, 2},   {amNone, 1}};
  for (int round = 0; round < 60; ++round) {
    TArrayOfArrayOfFixedPoint outlines(1 + round % 3);
    for (auto& o : outlines) {
      const int n = 3 + static_cast<int>(rng() % 9);
      for (int i = 0; i < n; ++i) {
        // Some vertices on whole pixels and sample rows, so ties and horizontal edges occur.
        TFixedPoint p{coord(-6, 30), coord(-6, 26)};
        if (rng() % 3 == 0) p = {p.X & ~0x1FFF, p.Y & ~0xFFF};
        o.push_back(p);
      }
    }
    for (const auto& [mode, s] : modes)
      for (TPolyFillMode rule : {pfAlternate, pfWinding}) {
        auto actual = Canvas(24, 20), expected = Canvas(24, 20);
        if (round % 4 == 3) {
          actual->SetClipRect(TRect{3, 2, 17, 15});
          expected->SetClipRect(TRect{3, 2, 17, 15});
        }
        const TColor32 color = round % 2 ? 0xFF3080C0u : 0x9020A040u;
        PolyPolygonXS(actual.get(), outlines, color, rule, mode);
        ReferenceFill(*expected, outlines, color, rule, s);
        for (int y = 0; y < 20; ++y)
          ASSERT_TRUE(std::equal(actual->GetScanLine(y), actual->GetScanLine(y) + 24, expected->GetScanLine(y)))
              << "round " << round << " mode " << int(mode) << " rule " << int(rule) << " row " << y;
      }
  }
}

// The even-odd 8 x 8 fill against the reference on a table of scenes: random self-crossing
// outlines, several per polygon, on narrow canvases and on wide ones (rows of several 64-column
// words), past the bitmap's edges and within clip rectangles, tiny outlines of about a pixel, huge
// ones reaching far outside; both combine modes, with the processor's vector forms and without.
TEST(PolygonFillerTest, EvenOddEqualsTheDirectSampleCountOnEveryScene) {
  struct TScene {
    int32_t W, H;
    int32_t Lo, Hi;  // the vertices' range in pixels (both axes)
    bool Clip;
    bool Tiny;  // outlines within about a pixel of a random point
  };
  const TScene scenes[] = {
      {24, 20, -6, 30, false, false},    {24, 20, -6, 30, true, false},   {150, 40, -10, 160, false, false},
      {150, 40, -4, 150, true, false},   {70, 30, 0, 70, false, true},    {70, 30, -1, 31, true, true},
      {40, 30, -30000, 30000, false, false},
  };
  struct TRebind {
    ~TRebind() { SetCPUFeatures(true, true); }
  } rebind;
  std::mt19937 rng(4321);
  auto uniform = [&](int32_t Lo, int32_t Hi) { return std::uniform_int_distribution<int32_t>(Lo, Hi)(rng); };
  for (const TScene& scene : scenes)
    for (int round = 0; round < 40; ++round) {
      SetCPUFeatures(true, round % 2 == 0);
      TArrayOfArrayOfFixedPoint outlines(1 + round % 3);
      for (auto& o : outlines) {
        const int n = 3 + static_cast<int>(rng() % 10);
        const int32_t cx = uniform(scene.Lo, scene.Hi) * 65536, cy = uniform(scene.Lo, scene.Hi) * 65536;
        for (int i = 0; i < n; ++i) {
          TFixedPoint p = scene.Tiny ? TFixedPoint{cx + uniform(-70000, 70000), cy + uniform(-70000, 70000)}
                                     : TFixedPoint{uniform(scene.Lo * 65536, scene.Hi * 65536),
                                                   uniform(scene.Lo * 65536, scene.Hi * 65536)};
          // Some vertices on sample columns and sub-scanlines, so ties and horizontal edges occur.
          if (rng() % 3 == 0) p = {p.X & ~0x1FFF, p.Y & ~0xFFF};
          o.push_back(p);
        }
      }
      const TColor32 color = round % 4 < 2 ? 0xFF3080C0u : 0x9020A040u;
      for (TCombineMode mode : {cmMerge, cmBlend}) {
        auto actual = Canvas(scene.W, scene.H), expected = Canvas(scene.W, scene.H);
        for (TBitmap32* b : {actual.get(), expected.get()}) {
          b->SetCombineMode(mode);
          if (mode == cmBlend) b->Clear(0xFF336699u);
          if (scene.Clip) b->SetClipRect(TRect{3, 2, scene.W - 5, scene.H - 3});
        }
        PolyPolygonXS(actual.get(), outlines, color, pfAlternate, am8times);
        ReferenceFill(*expected, outlines, color, pfAlternate, 8);
        for (int y = 0; y < scene.H; ++y)
          ASSERT_TRUE(std::equal(actual->GetScanLine(y), actual->GetScanLine(y) + scene.W, expected->GetScanLine(y)))
              << "scene " << &scene - scenes << " round " << round << " mode " << int(mode) << " row " << y;
      }
    }
}

// Pixel-aligned edges cover whole pixels exactly; edges through pixel middles half of them.
TEST(PolygonFillerTest, CoverageFollowsTheOutline) {
  for (TAntialiasMode mode : {am8times, amNone}) {
    auto b = Canvas(8, 8);
    PolyPolygonXS(b.get(), {Square(1, 1, 4, 4)}, 0xFF000000u, pfAlternate, mode);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(Alpha(*b, x, y), (x >= 1 && x < 4 && y >= 1 && y < 4) ? 255u : 0u) << x << "," << y << " " << mode;
  }
  auto b = Canvas(8, 8);
  PolyPolygonXS(b.get(), {Square(1.5, 1, 4, 4)}, 0xFF000000u, pfAlternate, am8times);
  EXPECT_EQ(Alpha(*b, 0, 2), 0u);
  EXPECT_NEAR(static_cast<int>(Alpha(*b, 1, 2)), 128, 1);
  EXPECT_EQ(Alpha(*b, 2, 2), 255u);

  // A triangle's covered samples add up to its area (8 x 8 samples per pixel).
  auto t = Canvas(40, 40);
  PolyPolygonXS(t.get(), {{{F(2.3), F(3.1)}, {F(37.7), F(9.4)}, {F(12.2), F(35.9)}}}, 0xFF000000u);
  double sum = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) sum += Alpha(*t, x, y) / 255.0;
  const double area = 0.5 * std::abs((37.7 - 2.3) * (35.9 - 3.1) - (12.2 - 2.3) * (9.4 - 3.1));
  EXPECT_NEAR(sum, area, area * 0.01);
}

// A ring of two outlines in the same direction: the alternate rule leaves the hole, the winding
// rule fills it; outside the clip rectangle nothing changes.
TEST(PolygonFillerTest, FillRulesAndClipping) {
  const TArrayOfArrayOfFixedPoint ring{Square(0, 0, 10, 10), Square(3, 3, 7, 7)};
  auto alt = Canvas(12, 12);
  PolyPolygonXS(alt.get(), ring, 0xFF000000u, pfAlternate);
  EXPECT_EQ(Alpha(*alt, 5, 5), 0u);
  EXPECT_EQ(Alpha(*alt, 1, 1), 255u);
  auto win = Canvas(12, 12);
  PolyPolygonXS(win.get(), ring, 0xFF000000u, pfWinding);
  EXPECT_EQ(Alpha(*win, 5, 5), 255u);
  auto opposite = Canvas(12, 12);
  PolyPolygonXS(opposite.get(), {Square(0, 0, 10, 10), Square(3, 3, 7, 7, false)}, 0xFF000000u, pfWinding);
  EXPECT_EQ(Alpha(*opposite, 5, 5), 0u);

  auto clipped = Canvas(12, 12);
  clipped->SetClipRect(TRect{2, 2, 6, 6});
  PolyPolygonXS(clipped.get(), {Square(-100, -100, 100, 100)}, 0xFF000000u);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(Alpha(*clipped, x, y), (x >= 2 && x < 6 && y >= 2 && y < 6) ? 255u : 0u);
}

// The outline of Draw is two pixels wide (drawn again moved by (-1, -1)); colours with alpha 0 are
// skipped.
TEST(PolygonFillerTest, DrawPutsOutlineAndFill) {
  TPolygon32 p;
  for (const auto& pt : Square(3, 3, 9, 9)) p.Add(pt);
  p.Antialiased = true;
  auto b = Canvas(12, 12);
  b->Clear(0xFF000000u);
  b->SetCombineMode(cmBlend);
  p.Draw(b.get(), 0xFFFF0000u, 0xFF00FF00u);
  EXPECT_EQ(b->GetScanLine(6)[6], 0xFF00FF00u);  // inside: the fill
  EXPECT_GT((b->GetScanLine(6)[2] >> 16) & 0xFF, 200u);  // the outline moved left
  auto none = Canvas(12, 12);
  none->Clear(0xFF000000u);
  p.Draw(none.get(), 0x00FF0000u, 0x00FFFFFFu);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) EXPECT_EQ(none->GetScanLine(y)[x], 0xFF000000u);
}
