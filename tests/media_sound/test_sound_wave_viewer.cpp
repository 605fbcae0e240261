#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/sound/SoundWaveViewer.h"

namespace test_sound_wave_viewer {

using namespace qb;

namespace {

// Records every drawing call.
struct TRecordingCanvas final : TWaveCanvas {
  struct Op {
    std::string Kind;
    std::vector<int32_t> V;
    TColor32 Color = 0;
  };
  std::vector<Op> Ops;
  TRect Clip;
  void SetClip(const TRect& C) override { Clip = C; }
  void HorzLineBlend(int32_t X1, int32_t Y, int32_t X2, TColor32 C) override { Ops.push_back({"h", {X1, Y, X2}, C}); }
  void VertLineBlend(int32_t X, int32_t Y1, int32_t Y2, TColor32 C) override { Ops.push_back({"v", {X, Y1, Y2}, C}); }
  void FillGradient(const TRect& R, TColor32 T, TColor32) override {
    Ops.push_back({"gradient", {R.Left, R.Top, R.Right, R.Bottom}, T});
  }
  void Polygon(const TWavePoint (&P)[4], TColor32 C) override {
    Ops.push_back({"poly", {P[0].X, P[0].Y, P[1].X, P[1].Y, P[2].X, P[2].Y, P[3].X, P[3].Y}, C});
  }
  void SetPixelBlend(int32_t X, int32_t Y, TColor32 C) override { Ops.push_back({"px", {X, Y}, C}); }
  void LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 C, bool Last) override {
    Ops.push_back({"line", {X1, Y1, X2, Y2, Last}, C});
  }
  void FillRectBlend(const TRect& R, TColor32 C) override { Ops.push_back({"fill", {R.Left, R.Top, R.Right, R.Bottom}, C}); }
  void FrameRectBlend(const TRect& R, TColor32 C) override {
    Ops.push_back({"frame", {R.Left, R.Top, R.Right, R.Bottom}, C});
  }
  std::vector<Op> Of(const std::string& Kind, TColor32 Color) const {
    std::vector<Op> r;
    for (const Op& o : Ops) {
      if (o.Kind == Kind && o.Color == Color) r.push_back(o);
    }
    return r;
  }
};

Owned<TSoundWaveData> Wave(int32_t Peaks, int32_t Duration, int8_t Min, int8_t Max) {
  Owned<TSoundWaveData> w(New<TSoundWaveData>());
  w->CreateSamples(Peaks);
  auto* s = const_cast<std::vector<uint8_t>*>(w->SamplesData());
  for (int32_t i = 0; i < Peaks; ++i) {
    (*s)[i * 2] = static_cast<uint8_t>(Min);
    (*s)[i * 2 + 1] = static_cast<uint8_t>(Max);
  }
  // The duration comes with a stream round trip (the field has no setter).
  TMemoryStream ms;
  {
    Owned<TKVFStream> k(New<TKVFStream>(&ms, ssSimpleStream));
    k->BeginSubChunk(0);
    k->WriteInteger(Duration);
    k->WriteInteger(Peaks);
    k->EndSubChunk();
    k->BeginSubChunk(0);
    k->WriteData(s->data(), Peaks * 2);
    k->EndSubChunk();
  }
  ms.SetPosition(0);
  Owned<TKVFStream> r(New<TKVFStream>(&ms, ssSimpleStream));
  EXPECT_TRUE(w->LoadFromStream(r.get()));
  return w;
}

const TRect kBig{0, 0, 100000, 100000};

}  // namespace

TEST(SoundWaveViewer, TimeBeforeMovesTheWaveIn) {
  // 1000 ms before the sound on 10000 ms over 500 px: the wave starts 50 px in.
  Owned<TSoundWaveData> w = Wave(100, 9000, -10, 20);
  TRecordingCanvas c;
  TSoundWaveViewer::DrawWaveData(c, TRect{0, 0, 500, 100}, 0xFF000001, 0xFF000002, nullptr, 10000, 0, 1000, 0, 0,
                                 w.get(), true, kBig);
  EXPECT_EQ(c.Clip, (TRect{50, 0, 500, 100}));
  const auto polys = c.Of("poly", 0xFF000001);
  ASSERT_FALSE(polys.empty());
  int32_t minX = 1 << 30;
  for (const auto& p : polys) minX = std::min({minX, p.V[0], p.V[2], p.V[4], p.V[6]});
  EXPECT_EQ(minX, 50);
  // Symmetric from the maximum: 20 × 50/128 → 8 pixels above and below the centre line 50.
  EXPECT_EQ(polys.back().V[3], 50 - 8);
  EXPECT_EQ(polys.back().V[5], 50 + 8);
  const auto centre = c.Of("h", clWaveCentreLine);
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_EQ(centre[0].V, (std::vector<int32_t>{50, 50, 499}));
  EXPECT_TRUE(c.Of("poly", 0xFF000002).empty());  // not selected: the second colour
}

TEST(SoundWaveViewer, ColumnModeTakesTheLargerMagnitude) {
  // 1000 peaks over 100 pixels; H = 128 gives s = 0.5.
  Owned<TSoundWaveData> w = Wave(1000, 10000, -64, 32);
  TRecordingCanvas c;
  TSoundWaveViewer::DrawWaveData(c, TRect{0, 0, 100, 128}, 0xFF000001, 0xFF000002, nullptr, 10000, 0, 0, 0, 0,
                                 w.get(), false, kBig);
  const auto cols = c.Of("v", 0xFF000002);
  ASSERT_GE(cols.size(), 95u);
  for (const auto& v : cols) {
    EXPECT_EQ(std::abs(v.V[2] - v.V[1]), 2 * 32);  // 2 × nearest(64 × 0.5)
    EXPECT_EQ(std::min(v.V[1], v.V[2]), 64 - 32);
  }
  // Equal minimum and maximum set one pixel.
  Owned<TSoundWaveData> flat = Wave(1000, 10000, 0, 0);
  TRecordingCanvas f;
  TSoundWaveViewer::DrawWaveData(f, TRect{0, 0, 100, 128}, 0xFF000001, 0xFF000002, nullptr, 10000, 0, 0, 0, 0,
                                 flat.get(), false, kBig);
  EXPECT_TRUE(f.Of("v", 0xFF000002).empty());
  EXPECT_GE(f.Of("px", 0xFF000002).size(), 95u);
}

TEST(SoundWaveViewer, SectionsAndClipping) {
  // Only the second half of the sound: the polygons use those peaks.
  Owned<TSoundWaveData> w = Wave(10, 1000, -5, 5);
  auto* s = const_cast<std::vector<uint8_t>*>(w->SamplesData());
  for (int i = 5; i < 10; ++i) (*s)[i * 2 + 1] = 100;
  TRecordingCanvas c;
  TSoundWaveViewer::DrawWaveData(c, TRect{0, 0, 100, 256}, 1, 2, nullptr, 1000, 0, 0, 1000, 500, w.get(), true, kBig);
  for (const auto& p : c.Of("poly", 1)) EXPECT_EQ(p.V[3], 128 - 100) << "a peak of the first half was drawn";
  // A clip rectangle outside the wave area draws nothing.
  TRecordingCanvas none;
  TSoundWaveViewer::DrawWaveData(none, TRect{0, 0, 100, 256}, 1, 2, nullptr, 1000, 0, 500, 0, 0, w.get(), true,
                                 TRect{0, 0, 40, 256});
  EXPECT_TRUE(none.Ops.empty());
}

TEST(SoundWaveViewer, EnvelopeWithOneKeyAndWithSeveral) {
  Owned<TSoundWaveData> w = Wave(100, 10000, -10, 10);
  TSoundWaveViewer::TVolumes one;
  one.Add()->SetTime(2000);
  one.GetItem(0)->SetValue(255);
  TRecordingCanvas c;
  TSoundWaveViewer::DrawWaveData(c, TRect{0, 0, 200, 255}, 1, 2, &one, 10000, 0, 0, 0, 0, w.get(), true, kBig);
  const auto lines = c.Of("h", clWaveEnvelope);
  ASSERT_EQ(lines.size(), 4u);  // left of the key and right of it, two pixels thick: one flat line
  for (const auto& l : lines) EXPECT_EQ(l.V[1] - (l.V[1] == lines[0].V[1] ? 0 : 1), lines[0].V[1]);
  EXPECT_EQ(lines[0].V[0], 0);
  EXPECT_EQ(lines[2].V[0], 199);
  EXPECT_TRUE(c.Of("line", clWaveEnvelope).empty());
  EXPECT_EQ(c.Of("fill", clWaveHandleFill).size(), 1u);
  EXPECT_EQ(c.Of("frame", clWaveHandleFrame).size(), 1u);

  TSoundWaveViewer::TVolumes three;
  for (auto [t, v] : {std::pair{0.0, 0}, {5000.0, 255}, {10000.0, 0}}) {
    auto* k = three.Add();
    k->SetTime(t);
    k->SetValue(v);
  }
  TRecordingCanvas e;
  TSoundWaveViewer::DrawWaveData(e, TRect{0, 0, 200, 255}, 1, 2, &three, 10000, 0, 0, 0, 0, w.get(), true, kBig);
  const auto segs = e.Of("line", clWaveEnvelope);
  ASSERT_EQ(segs.size(), 6u);  // two per key, the first from the first point to itself
  EXPECT_EQ(segs[2].V, (std::vector<int32_t>{0, 254, 100, -1, 0}));
  EXPECT_EQ(segs[5].V[4], 1);  // the end point only for the last key
  EXPECT_EQ(e.Of("fill", clWaveHandleFill).size(), 4u);
}

TEST(SoundWaveViewer, NothingWithoutPeaksOrTimeOnlyFrameAndBackground) {
  Owned<TSoundWaveData> empty(New<TSoundWaveData>());
  Owned<TSoundWaveData> w = Wave(10, 1000, -1, 1);
  for (auto [wave, total] : {std::pair{empty.get(), 1000.0}, {w.get(), 0.0}, {static_cast<TSoundWaveData*>(nullptr), 1000.0}}) {
    TRecordingCanvas c;
    TSoundWaveViewer::Draw(c, TRect{10, 10, 110, 60}, nullptr, total, 0, 0, 0, 0, wave, true, kBig);
    ASSERT_EQ(c.Ops.size(), 4u);
    EXPECT_EQ(c.Ops[0].Kind, "h");
    EXPECT_EQ(c.Ops[0].Color, clWaveFrame);
    EXPECT_EQ(c.Ops[3].Kind, "gradient");
    EXPECT_EQ(c.Ops[3].V, (std::vector<int32_t>{11, 11, 109, 59}));
  }
  // Into a bitmap: the frame colour on top, the gradient's ends, nothing outside the clip.
  Owned<TBitmap32> bmp(New<TBitmap32>());
  bmp->SetSize(120, 70);
  bmp->Clear(0xFF000000);
  TSoundWaveViewer::Draw(bmp.get(), TRect{10, 10, 110, 60}, nullptr, 1000, 0, 0, 0, 0, w.get(), true,
                         TRect{0, 0, 120, 70});
  EXPECT_EQ(bmp->GetPixel(50, 10), clWaveFrame);
  EXPECT_EQ(bmp->GetPixel(50, 11), clWaveBackgroundTop);
  // The gradient darkens line by line towards the bottom colour.
  for (int32_t y = 12; y <= 58; ++y) {
    if (y == 35 || y == 36) continue;  // the wave's line
    EXPECT_LE(bmp->GetPixel(50, y) & 0xFF, bmp->GetPixel(50, y - 1) & 0xFF) << y;
  }
  EXPECT_LE(std::abs(int(bmp->GetPixel(50, 58) & 0xFF) - int(clWaveBackgroundBottom & 0xFF)), 3);
  EXPECT_EQ(bmp->GetPixel(5, 5), 0xFF000000u);
  // The wave (selected, window colour) on the centre, the centre line blended over it.
  const TColor32 centre = bmp->GetPixel(50, 35);
  EXPECT_GE(RedComponent(centre), 250);
  EXPECT_LT(BlueComponent(centre), 255);
  EXPECT_GT(BlueComponent(centre), 180);
}

TEST(SoundWaveViewer, BitmapCanvasPolygonAndClip) {
  Owned<TBitmap32> bmp(New<TBitmap32>());
  bmp->SetSize(20, 20);
  bmp->Clear(0xFF000000);
  {
    TBitmapWaveCanvas c(bmp.get());
    c.SetClip(TRect{0, 0, 10, 20});
    const TWavePoint p[4] = {{2, 2}, {8, 2}, {8, 12}, {2, 12}};
    c.Polygon(p, 0xFFFFFFFF);
    EXPECT_EQ(bmp->GetPixel(5, 7), 0xFFFFFFFFu);   // inside
    EXPECT_EQ(bmp->GetPixel(8, 12), 0xFFFFFFFFu);  // the outline's corner
    EXPECT_EQ(bmp->GetPixel(9, 7), 0xFF000000u);
    c.HorzLineBlend(0, 15, 19, 0xFF00FF00);  // clipped at 10
    EXPECT_EQ(bmp->GetPixel(9, 15), 0xFF00FF00u);
    EXPECT_EQ(bmp->GetPixel(10, 15), 0xFF000000u);
  }
  // The bitmap gets its own clip rectangle back.
  EXPECT_EQ(bmp->GetClipRect(), (TRect{0, 0, 20, 20}));
}

}  // namespace test_sound_wave_viewer
