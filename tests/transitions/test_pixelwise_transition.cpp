// The brightness-map transition: the per-pixel timing, the two software routines, the time map's
// preparation at Init and the stream record.
#include <gtest/gtest.h>

#include <cmath>

#include "TransitionTestUtil.h"
#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"
#include "core/Random.h"
#include "transitions/PixelwiseTransition.h"

namespace test_pixelwise_transition {

using namespace qb;
using namespace qb::test;

namespace {

TColor32 Grey(uint8_t v) { return Color32(v, v, v, 255); }

// A horizontal ramp map: column x has the value x * 255 / (W - 1).
Owned<TBitmap32> RampMap(int32_t W, int32_t H) {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b->SetPixel(x, y, Grey(uint8_t(x * 255 / (W - 1))));
  return b;
}

// A transition over a white picture with the given map; draws the frame at Time over black.
struct Frame {
  Owned<TBitmap32> Box, Picture;
  Owned<TPixelwiseTransition> T{New<TPixelwiseTransition>()};
  Frame(int32_t W, int32_t H, TBitmap32* Map) : Box(MakeBitmap(W, H, 0xFF000000)), Picture(MakeBitmap(W, H, 0xFFFFFFFF)) {
    T->SetDuration(1000);
    if (Map) T->SetTimeBitmap(Map);
  }
  void Draw(int32_t Time) {
    T->Init(Box->BoundsRect(), Picture.get(), tqRealtime);
    T->SetMasterAlpha(255);
    TRect r;
    T->InitDrawTransition(Time, Box.get(), r);
    T->DrawTransition(Time, Box.get());
  }
  uint8_t At(int32_t X, int32_t Y = 0) const { return uint8_t(Box->GetPixel(X, Y) & 0xFF); }
};

}  // namespace

TEST(PixelwiseTransition, WeightFollowsStartAndPixelDuration) {
  struct Case {
    double t, m, d, weight;
  } cases[] = {
      {0.0, 0.0, 0.25, 0.0},   {0.125, 0.0, 0.25, 0.5},  {0.25, 0.0, 0.25, 1.0}, {0.5, 1.0, 0.25, 0.0},
      {0.75, 1.0, 0.25, 0.0},  {0.875, 1.0, 0.25, 0.5},  {1.0, 1.0, 0.25, 1.0},  {0.5, 0.5, 0.5, 0.5},
      {1.0, 0.3, 0.00001, 1.0}, {-0.5, 0.0, 0.5, 0.0},  {3.0, 1.0, 0.5, 1.0},   {0.4, 0.7, 1.0, 0.4},
  };
  for (const Case& c : cases) EXPECT_NEAR(PixelWeight(c.t, c.m, c.d), c.weight, 1e-9) << c.t << " " << c.m << " " << c.d;
  // At t = 1 every pixel is complete, whatever its value and duration.
  for (double d : {0.00001, 0.1, 0.5, 1.0})
    for (double m = 0; m <= 1.0; m += 0.125) EXPECT_NEAR(PixelWeight(1.0, m, d), 1.0, 1e-9) << m << " " << d;
}

TEST(PixelwiseTransition, TimingOfAFrame) {
  struct Case {
    int32_t Time, Duration;
    double PixelDuration;
    bool Blend;
    double t, d;
  } cases[] = {
      {500, 2000, 500, true, 0.25, 0.25},
      {500, 2000, 500, false, 0.25, 0.00001},  // no blending: each pixel switches at once
      {500, 2000, 5000, true, 0.25, 1.0},      // longer than the transition: all fade together
      {500, 2000, 0, true, 0.25, 0.00001},
      {3000, 2000, 500, true, 1.5, 0.25},      // t is not limited
      {500, 0, 500, true, 1.0, 1.0},           // a stored duration of 0 or less counts as complete
      {500, -40, 500, false, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    const TPixelTiming r = PixelTiming(c.Time, c.Duration, c.PixelDuration, c.Blend);
    EXPECT_DOUBLE_EQ(r.t, c.t) << c.Time << "/" << c.Duration;
    EXPECT_DOUBLE_EQ(r.d, c.d) << c.Time << "/" << c.Duration;
  }
}

TEST(PixelwiseTransition, FramesFollowTheMapOrder) {
  // 256 columns, one per map value; white over black, so a pixel's red is its weight x 255.
  {  // Blend off: each pixel switches fully at its start.
    Frame f(256, 1, RampMap(256, 1).Release());
    f.T->Blend = false;
    f.Draw(410);
    for (int32_t x = 0; x < 256; ++x) EXPECT_EQ(f.At(x), x / 255.0 < 0.41 ? 255 : 0) << x;
  }
  {  // Pixel duration beyond the duration: every pixel has weight t, a plain cross-fade.
    Frame f(256, 1, RampMap(256, 1).Release());
    f.T->PixelBlendDuration = 5000;
    f.Draw(400);
    for (int32_t x = 0; x < 256; ++x) EXPECT_EQ(f.At(x), 102) << x;  // Trunc(0.4 x 255)
  }
  {  // Inversion: the brightest pixels come first.
    Frame f(256, 1, RampMap(256, 1).Release());
    f.T->Blend = false;
    f.T->Inversion = true;
    f.Draw(300);
    EXPECT_EQ(f.At(255), 255);
    EXPECT_EQ(f.At(0), 0);
    for (int32_t x = 0; x < 256; ++x) EXPECT_EQ(f.At(x), 1.0 - x / 255.0 < 0.3 ? 255 : 0) << x;
  }
  for (bool blend : {true, false}) {  // At the end every pixel is complete.
    Frame f(256, 1, RampMap(256, 1).Release());
    f.T->Blend = blend;
    f.Draw(1000);
    for (int32_t x = 0; x < 256; ++x) EXPECT_EQ(f.At(x), 255) << x;
  }
  {  // A record with duration 0 draws the complete picture instead of dividing by zero.
    Frame f(256, 1, RampMap(256, 1).Release());
    f.T->SetDuration(0);
    f.Draw(0);
    for (int32_t x = 0; x < 256; ++x) EXPECT_EQ(f.At(x), 255) << x;
  }
}

TEST(PixelwiseTransition, WithoutAMapThePictureBuildsUpFromDarkToBright) {
  Owned<TBitmap32> box = MakeBitmap(2, 1, 0xFF000000);
  Owned<TBitmap32> pic = MakeBitmap(2, 1, 0);
  pic->SetPixel(0, 0, Color32(30, 60, 90, 255));    // grey 60
  pic->SetPixel(1, 0, Color32(240, 210, 180, 255));  // grey 210
  Owned<TPixelwiseTransition> t(New<TPixelwiseTransition>());
  t->SetDuration(1000);
  t->Blend = false;
  ASSERT_TRUE(t->Init(box->BoundsRect(), pic.get(), tqRealtime));
  ASSERT_TRUE(t->TimeBitmap());
  EXPECT_EQ(t->TimeBitmap()->GetPixel(0, 0), Color32(60, 60, 60, 255));
  EXPECT_EQ(t->TimeBitmap()->GetPixel(1, 0), Color32(210, 210, 210, 255));
  EXPECT_TRUE(t->NeedsContentInTransitionBuffer());
  TRect r;
  t->InitDrawTransition(500, box.get(), r);
  t->DrawTransition(500, box.get());
  EXPECT_EQ(box->GetPixel(0, 0), pic->GetPixel(0, 0));
  EXPECT_EQ(box->GetPixel(1, 0), 0xFF000000u);
  t->DeInit();
  EXPECT_FALSE(t->TimeBitmap());
}

TEST(PixelwiseTransition, TheMapIsScaledOnceAtInitAndKeepsItsGreys) {
  // A coloured map handed in before Init is taken unchanged (no grey conversion), scaled to the
  // picture's size once.
  Owned<TBitmap32> map = MakeBitmap(40, 30, Color32(10, 20, 200, 255));
  Frame f(80, 60, map.Release());
  f.T->Init(f.Box->BoundsRect(), f.Picture.get(), tqRealtime);
  TBitmap32* scaled = f.T->TimeBitmap();
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->GetWidth(), 80);
  EXPECT_EQ(scaled->GetHeight(), 60);
  EXPECT_EQ(scaled->GetPixel(40, 30), Color32(10, 20, 200, 255));
  TRect r;
  for (int32_t time : {100, 500, 900}) {
    f.T->InitDrawTransition(time, f.Box.get(), r);
    f.T->DrawTransition(time, f.Box.get());
    EXPECT_EQ(f.T->TimeBitmap(), scaled);
  }
}

TEST(PixelwiseTransition, ProportionalScalingUsesTheCentreOfTheMap) {
  // A 4:3 map whose rows count up; a 16:9 picture of the same width uses rows 15..104 of it.
  auto rows = [] {
    Owned<TBitmap32> m(New<TBitmap32>());
    m->SetSize(160, 120);
    for (int32_t y = 0; y < 120; ++y)
      for (int32_t x = 0; x < 160; ++x) m->SetPixel(x, y, Grey(uint8_t(y * 2)));
    return m;
  };
  for (bool proportional : {false, true}) {
    Owned<TBitmap32> pic = MakeBitmap(160, 90, 0xFFFFFFFF);
    Owned<TPixelwiseTransition> t(New<TPixelwiseTransition>());
    t->SetTimeBitmap(rows().Release());
    t->ScaleProportional = proportional;
    t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
    TBitmap32* s = t->TimeBitmap();
    ASSERT_EQ(s->GetHeight(), 90);
    const int32_t top = s->GetPixel(80, 0) & 0xFF, bottom = s->GetPixel(80, 89) & 0xFF, mid = s->GetPixel(80, 45) & 0xFF;
    if (proportional) {
      EXPECT_NEAR(top, 30, 2);
      EXPECT_NEAR(bottom, 208, 2);
    } else {
      EXPECT_NEAR(top, 0, 2);
      EXPECT_NEAR(bottom, 238, 3);
    }
    EXPECT_NEAR(mid, 120, 3);
  }
}

TEST(PixelwiseTransition, PoolRoutineGivesTheSameBytesWithOneWorkerAndWithMany) {
  Owned<TBitmap32> map(New<TBitmap32>());
  map->SetSize(173, 97);
  RandSeed(5);
  for (int32_t y = 0; y < 97; ++y)
    for (int32_t x = 0; x < 173; ++x) map->SetPixel(x, y, Grey(uint8_t(Random(256))));
  auto frame = [&](TThreadPool* Pool) {
    Owned<TBitmap32> box = GradientPicture(173, 97);
    Owned<TBitmap32> pic = TestCardPicture(173, 97);
    Owned<TPixelwiseTransition> t(New<TPixelwiseTransition>());
    Owned<TBitmap32> m(New<TBitmap32>());
    m->Assign(map.get());
    t->SetTimeBitmap(m.Release());
    t->SetDuration(1000);
    t->SetMasterAlpha(200);
    t->Init(box->BoundsRect(), pic.get(), tqRealtime);
    t->BlendByMapSW_SSE2(box.get(), 0.55, Pool);
    return std::vector<TColor32>(box->Bits(), box->Bits() + 173 * 97);
  };
  TThreadPool one(1, 1), many(4, 4);
  EXPECT_EQ(frame(&one), frame(&many));
}

TEST(PixelwiseTransition, TheTwoSoftwareRoutinesRoundDifferently) {
  // One white pixel over opaque black. The pool routine truncates the alpha, the single-threaded
  // one rounds it and leaves a pixel alone until its start.
  struct Case {
    double t, m;
    float PixelDuration;
    uint32_t PictureMaster;
    int32_t Pool, Single;  // alpha put over the destination
  } cases[] = {
      {0.5, 0.0, 1000, 255, 127, 128},   // weight 0.5: 127.5
      {0.6, 0.2, 500, 255, 255, 255},    // start 0.1, weight 1
      {0.3, 0.8, 500, 255, 0, 0},        // before its start (0.4)
      {0.2, 0.0, 1000, 128, 51, 26},     // the single routine also uses the picture's master alpha
  };
  for (const Case& c : cases) {
    for (bool single : {false, true}) {
      Owned<TBitmap32> box = MakeBitmap(1, 1, 0xFF000000);
      Owned<TBitmap32> pic = MakeBitmap(1, 1, 0xFFFFFFFF);
      Owned<TPixelwiseTransition> t(New<TPixelwiseTransition>());
      t->SetTimeBitmap(MakeBitmap(1, 1, Grey(uint8_t(std::lround(c.m * 255)))).Release());
      t->SetDuration(1000);
      t->PixelBlendDuration = c.PixelDuration;
      t->Init(box->BoundsRect(), pic.get(), tqRealtime);
      pic->SetMasterAlpha(c.PictureMaster);
      if (single) t->BlendByMapSW_X86(box.get(), c.t);
      else t->BlendByMapSW_SSE2(box.get(), c.t);
      const int32_t alpha = single ? c.Single : c.Pool;
      EXPECT_EQ(box->GetPixel(0, 0), BlendPixel(0x00FFFFFFu | TColor32(alpha) << 24, 0xFF000000u))
          << c.t << " " << c.m << (single ? " single" : " pool");
    }
  }
}

TEST(PixelwiseTransition, RecordRoundTripsAndRandomSettingsStayInTheDuration) {
  Owned<TPixelwiseTransition> a(New<TPixelwiseTransition>());
  a->SetDuration(1234);
  a->PixelBlendDuration = 321.5f;
  a->Inversion = true;
  a->Blend = false;
  a->ScaleProportional = true;
  const std::vector<uint8_t> bytes = Saved(*a);
  Owned<TPixelwiseTransition> b(New<TPixelwiseTransition>());
  ASSERT_TRUE(LoadBytes(*b, bytes));
  EXPECT_EQ(b->GetDuration(), 1234);
  EXPECT_EQ(b->PixelBlendDuration, 321.5f);
  EXPECT_TRUE(b->Inversion);
  EXPECT_FALSE(b->Blend);
  EXPECT_TRUE(b->ScaleProportional);
  EXPECT_EQ(Saved(*b), bytes);
  // The three Booleans close the record; a record cut before them fails to load.
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 3, bytes.end()), (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_FALSE(LoadBytes(*b, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));

  Owned<TPixelwiseTransition> c(New<TPixelwiseTransition>());
  c->Assign(a.get());
  EXPECT_EQ(Saved(*c), bytes);

  RandSeed(3);
  for (int32_t i = 0; i < 50; ++i) {
    a->Blend = false;
    a->RandomProperties();
    EXPECT_TRUE(a->Blend);
    EXPECT_GE(a->PixelBlendDuration, 100.0f);
    EXPECT_LE(a->PixelBlendDuration, 1234.0f);
  }
}

}  // namespace test_pixelwise_transition
