// The box transitions: grid, schedules, the drawing of one box, strips of merged boxes, the
// record with its older form, and settings from damaged records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "TransitionTestUtil.h"
#include "core/Random.h"
#include "transitions/BoxTransitions.h"

namespace test_box_transitions {

using namespace qb;
using namespace qb::test;

namespace {

template <class T>
Owned<T> Made(int32_t Size = 20) {
  Owned<T> t(New<T>());
  t->Size = Size;
  return t;
}

int32_t Start(const TBoxTransitionPlugin& T, int32_t R, int32_t C) {
  return T.Boxes[size_t(R) * size_t(T.Cols) + size_t(C)].StartTime;
}

bool SamePixels(TBitmap32& A, TBitmap32& B) {
  for (int32_t y = 0; y < A.GetHeight(); ++y)
    for (int32_t x = 0; x < A.GetWidth(); ++x)
      if (A.GetPixel(x, y) != B.GetPixel(x, y)) return false;
  return true;
}

const std::vector<std::function<TBoxTransitionPlugin*()>>& Members() {
  static const std::vector<std::function<TBoxTransitionPlugin*()>> m = {
      [] { return New<TBoxTopLeftToBottomRightTransitionPlugin>(); },
      [] { return New<TBoxTopRightToBottomLeftTransitionPlugin>(); },
      [] { return New<TBoxBottomLeftToTopRightTransitionPlugin>(); },
      [] { return New<TBoxBottomRightToTopLeftTransitionPlugin>(); },
      [] { return New<TBoxRandomTransitionPlugin>(); },
      [] { return New<TBoxAllSimultaneousTransitionPlugin>(); },
      [] { return New<TBoxCircleGrowTransitionPlugin>(); },
      [] { return New<TBoxCircleShrinkTransitionPlugin>(); },
      [] { return New<TBoxCircleRingTransitionPlugin>(); },
      [] { return New<TBoxSmallCirclesTransitionPlugin>(); },
      [] { return New<TBoxMODEffectTransitionPlugin>(); },
      [] { return New<TBoxRadarTransitionPlugin>(); },
      [] { return New<TBoxSpiralRadarTransitionPlugin>(); },
      [] { return New<TBoxQuarterRadarTransitionPlugin>(); },
      [] { return New<TBoxQuarterSpiralRadarTransitionPlugin>(); },
  };
  return m;
}

}  // namespace

TEST(BoxTransitions, Grid) {
  Owned<TBitmap32> pic = MakeBitmap(4, 4, 0xFF000000);
  const struct {
    int32_t W, H, Size;
    float Side;
    int32_t Cols, Rows;
  } cases[] = {{1000, 500, 20, 50, 20, 10}, {500, 1000, 20, 50, 10, 20}, {1000, 1001, 130, 8, 125, 126},
               {10, 10, 0, 10, 1, 1},      {7, 3, -5, 7, 1, 1},         {0, 0, 20, 1, 1, 1}};
  for (const auto& c : cases) {
    auto t = Made<TBoxAllSimultaneousTransitionPlugin>(c.Size);
    t->Init(TRect{0, 0, c.W, c.H}, pic.get(), tqRealtime);
    EXPECT_EQ(t->Width, c.Side) << c.W << "x" << c.H << " " << c.Size;
    EXPECT_EQ(t->Height, c.Side);
    EXPECT_EQ(t->Cols, c.Cols) << c.W << "x" << c.H;
    EXPECT_EQ(t->Rows, c.Rows) << c.W << "x" << c.H;
    EXPECT_EQ(t->Boxes.size(), size_t(c.Cols) * size_t(c.Rows));
  }
  // The surplus of a larger grid: none, half or all of it before the grid.
  const struct {
    TBoxTransitionAlignment A;
    float X, Y;
  } aligns[] = {{btaLeftTop, 0, 0},    {btaCenter, -2, -3.5f},      {btaRightBottom, -4, -7},
                {btaCenterTop, -2, 0}, {btaRightCenter, -4, -3.5f}, {btaLeftBottom, 0, -7}};
  for (const auto& a : aligns) {
    auto t = Made<TBoxAllSimultaneousTransitionPlugin>(130);
    t->Alignment = a.A;
    t->Init(TRect{0, 0, 1044, 1001}, pic.get(), tqRealtime);  // side 8: 131 x 126 boxes
    EXPECT_EQ(t->Offset.X, a.X) << int(a.A);
    EXPECT_EQ(t->Offset.Y, a.Y) << int(a.A);
  }
}

TEST(BoxTransitions, SchedulesAndInversion) {
  Owned<TBitmap32> pic = MakeBitmap(4, 4, 0xFF000000);
  const TRect dest{0, 0, 400, 300};
  // Every member keeps its boxes inside the span (the one from the bottom right excepted).
  for (const auto& make : Members()) {
    Owned<TBoxTransitionPlugin> t(make());
    t->Init(dest, pic.get(), tqRealtime);
    const int32_t span = t->GetDuration() - t->BoxDuration;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const auto& b : t->Boxes) {
      lo = std::min(lo, b.StartTime);
      hi = std::max(hi, b.StartTime);
    }
    // The circles round the distance before dividing by the radius, so their corner boxes may
    // start a little outside the span (a few ms); the box from the bottom right starts late on
    // purpose and is still unfinished when the transition ends.
    const bool circle = t->ClassNameIs("TBoxCircleGrowTransitionPlugin") || t->ClassNameIs("TBoxCircleShrinkTransitionPlugin");
    if (circle) {
      EXPECT_GE(lo, -span / 100) << t->ClassName();
      EXPECT_LE(hi, span + span / 100) << t->ClassName();
    } else if (t->ClassNameIs("TBoxBottomRightToTopLeftTransitionPlugin")) {
      EXPECT_GE(lo, 0);
      EXPECT_GT(Start(*t, 0, 0), span);
    } else {
      EXPECT_GE(lo, 0) << t->ClassName();
      EXPECT_LE(hi, span) << t->ClassName();
    }
    if (t->ClassNameIs("TBoxRadarTransitionPlugin")) {
      EXPECT_LE(hi, Nearest(0.8 * span));
    }
  }
  auto tl = Made<TBoxTopLeftToBottomRightTransitionPlugin>();
  tl->Init(dest, pic.get(), tqRealtime);  // side 20, 20 x 15, n 34, span 1000
  EXPECT_EQ(Start(*tl, 0, 0), 0);
  EXPECT_EQ(Start(*tl, 14, 19), 970);
  EXPECT_EQ(Start(*tl, 1, 2), 88);
  // Inverted: every box of the simultaneous member starts at the span.
  auto all = Made<TBoxAllSimultaneousTransitionPlugin>();
  all->Invert = true;
  all->Init(dest, pic.get(), tqRealtime);
  for (const auto& b : all->Boxes) EXPECT_EQ(b.StartTime, 1000);
  // A box duration at or beyond the duration: the random member starts every box at 0.
  auto rnd = Made<TBoxRandomTransitionPlugin>();
  rnd->BoxDuration = 2500;
  RandSeed(3);
  rnd->Init(dest, pic.get(), tqRealtime);
  for (const auto& b : rnd->Boxes) EXPECT_EQ(b.StartTime, 0);
  // DeInit frees the array; drawing then does nothing.
  rnd->DeInit();
  EXPECT_TRUE(rnd->Boxes.empty());
  Owned<TBitmap32> box = MakeBitmap(400, 300, 0xFF000000);
  DrawSpy spy(*box);
  EXPECT_TRUE(rnd->DrawTransition(3000, box.get()));
  EXPECT_TRUE(spy.Areas.empty());
}

TEST(BoxTransitions, BoxIsHiddenAtItsStartAndWholeAfterItsDuration) {
  Owned<TBitmap32> pic = TestCardPicture(200, 100);
  for (bool blend : {false, true})
    for (int style = 0; style < 8; ++style) {
      auto t = Made<TBoxAllSimultaneousTransitionPlugin>(20);
      t->Blend = blend;
      t->Style = TBoxTransitionStyle(style);
      t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
      Owned<TBitmap32> box = MakeBitmap(200, 100, 0xFF000000);
      {
        DrawSpy spy(*box);
        t->DrawTransition(0, box.get());
        EXPECT_TRUE(spy.Areas.empty()) << style;
      }
      t->DrawTransition(t->BoxDuration, box.get());
      EXPECT_TRUE(SamePixels(*box, *pic)) << style << " " << blend;
      EXPECT_EQ(pic->GetMasterAlpha(), 255u);
    }
}

TEST(BoxTransitions, FinishedRowsAreDrawnAsOneStrip) {
  Owned<TBitmap32> pic = TestCardPicture(200, 100);
  auto t = Made<TBoxAllSimultaneousTransitionPlugin>(20);  // side 10: 20 x 10 boxes
  t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
  Owned<TBitmap32> box = MakeBitmap(200, 100, 0xFF000000);
  {
    DrawSpy spy(*box);
    t->DrawTransition(2000, box.get());
    ASSERT_EQ(spy.Areas.size(), 10u);
    EXPECT_EQ(spy.Areas[3], (TRect{0, 30, 200, 40}));
  }
  // Growing boxes are not full size: each is drawn by itself.
  {
    DrawSpy spy(*box);
    t->DrawTransition(500, box.get());
    EXPECT_EQ(spy.Areas.size(), 200u);
  }
  // Blended boxes without growth share a strip while their alpha is equal.
  t->Style = btsNone;
  t->Blend = true;
  {
    DrawSpy spy(*box);
    t->DrawTransition(500, box.get());
    EXPECT_EQ(spy.Areas.size(), 10u);
  }
}

TEST(BoxTransitions, TurningBoxesWidenTheReportedRectangle) {
  Owned<TBitmap32> pic = TestCardPicture(200, 100);
  for (float angle : {-360.0f, 360.0f}) {
    auto t = Made<TBoxTopLeftToBottomRightTransitionPlugin>(14);  // side 14
    t->StartAngle = angle;
    t->Init(TRect{10, 10, 210, 110}, pic.get(), tqRealtime);
    TRect r;
    Owned<TBitmap32> box = MakeBitmap(220, 120, 0xFF000000);
    t->InitDrawTransition(0, box.get(), r);
    EXPECT_EQ(r, (TRect{3, 3, 217, 117}));
    // Half-way some boxes are turning (and may reach beyond the destination); at the end every
    // box is in place.
    t->DrawTransition(1000, box.get());
    EXPECT_NE(box->GetPixel(20, 20), 0xFF000000u);
    box->Clear(0xFF000000);
    t->DrawTransition(3000, box.get());
    Owned<TBitmap32> expected = MakeBitmap(220, 120, 0xFF000000);
    pic->DrawTo(expected.get(), 10, 10);
    EXPECT_TRUE(SamePixels(*box, *expected)) << angle;
  }
}

TEST(BoxTransitions, EveryMemberShowsTheWholePictureAtTheEnd) {
  Owned<TBitmap32> pic = TestCardPicture(160, 120);
  for (const auto& make : Members()) {
    Owned<TBoxTransitionPlugin> t(make());
    RandSeed(11);
    t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
    Owned<TBitmap32> box = MakeBitmap(160, 120, 0xFF000000);
    t->DrawTransition(t->GetDuration(), box.get());
    // The box from the bottom right is not finished yet (at this size it rounds to whole anyway).
    if (!t->ClassNameIs("TBoxBottomRightToTopLeftTransitionPlugin")) {
      EXPECT_TRUE(SamePixels(*box, *pic)) << t->ClassName();
    }
  }
}

TEST(BoxTransitions, RecordAndOlderForm) {
  auto t = Made<TBoxTransitionPlugin>();
  const std::vector<uint8_t> record = Saved(*t);
  ASSERT_EQ(record.size(), 26u);
  EXPECT_EQ(record, (std::vector<uint8_t>{0, 0xD0, 7, 0, 0, 0xE8, 3, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0,
                                          0, 0, 0, 0}));
  // A stream of format version 1279 ends after Invert.
  auto old = Made<TBoxTransitionPlugin>();
  old->StartAngle = 90;
  ASSERT_TRUE(LoadBytes(*old, std::vector<uint8_t>(record.begin(), record.begin() + 17), 1279));
  EXPECT_EQ(old->Alignment, btaLeftTop);
  EXPECT_EQ(old->StartAngle, 90);
  // Newer streams: the whole record; a short one answers false.
  auto full = Made<TBoxTransitionPlugin>();
  full->Alignment = btaRightBottom;
  full->StartAngle = -360;
  full->Invert = true;
  auto back = Made<TBoxTransitionPlugin>();
  ASSERT_TRUE(LoadBytes(*back, Saved(*full), 1280));
  EXPECT_EQ(Saved(*back), Saved(*full));
  EXPECT_FALSE(LoadBytes(*back, std::vector<uint8_t>(record.begin(), record.begin() + 17), 1280));
  // Style and alignment beyond their enumerations load as the family's defaults.
  std::vector<uint8_t> bad = record;
  bad[13] = 8;
  bad[17] = 9;
  ASSERT_TRUE(LoadBytes(*back, bad, 1280));
  EXPECT_EQ(back->Style, btsSizeBoth);
  EXPECT_EQ(back->Alignment, btaCenter);
  Owned<TBoxRadarTransitionPlugin> fine(New<TBoxRadarTransitionPlugin>());
  ASSERT_TRUE(LoadBytes(*fine, bad, 1280));
  EXPECT_EQ(fine->Style, btsNone);
  // Assign copies the settings; the box family names a page the program does not have.
  Owned<TBoxRadarTransitionPlugin> copy(New<TBoxRadarTransitionPlugin>());
  copy->Assign(full.get());
  EXPECT_EQ(copy->Alignment, btaRightBottom);
  EXPECT_EQ(copy->StartAngle, -360);
  EXPECT_EQ(TransitionClass(TBoxRadarTransitionPlugin::StaticClass())->PropertyEditorClassName(),
            "TBoxTransitionPropertyFrame");
  EXPECT_EQ(TBoxRadarTransitionPlugin::StaticClass().Caption(), "Radar");
  EXPECT_EQ(TBoxCircleGrowTransitionPlugin::StaticClass().Caption(), "Kreis (größer werdend)");
}

TEST(BoxTransitions, RandomPropertiesStayInRange) {
  RandSeed(5);
  for (int i = 0; i < 200; ++i) {
    auto t = Made<TBoxTransitionPlugin>();
    t->RandomProperties();
    EXPECT_LE(t->BoxDuration, t->GetDuration());
    EXPECT_GE(t->BoxDuration, t->GetDuration() / 5);
    EXPECT_TRUE(t->StartAngle == -360 || t->StartAngle == 0 || t->StartAngle == 360);
    if (t->Style == btsNone) {
      EXPECT_TRUE(t->Blend);
      EXPECT_FALSE(t->Zoom);
    }
    if (t->Zoom) {
      EXPECT_LE(t->Size, 8);
    }
    Owned<TBoxRadarTransitionPlugin> f(New<TBoxRadarTransitionPlugin>());
    f->RandomProperties();
    EXPECT_GE(f->Size, 60);
    EXPECT_LT(f->Size, 160);
    if (f->Size > 130) {
      EXPECT_EQ(f->Style, btsNone);
    }
    if (f->Style != btsNone) {
      EXPECT_LE(f->BoxDuration, 300);
    }
    EXPECT_FALSE(f->Zoom);
  }
}

}  // namespace test_box_transitions
