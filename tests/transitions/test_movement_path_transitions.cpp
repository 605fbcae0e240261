// The movement-path transitions: the preset stretched to the duration, the turned copies, their
// opacity, the rounding of the software frames and the stream record.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "TransitionTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "core/Units.h"
#include "transitions/MovementPathTransitions.h"

namespace test_movement_path_transitions {

using namespace qb;
using namespace qb::test;

namespace {

// Each test gets a fresh fixture from gtest, so a frame drawn into Box in one test cannot show up
// in another.
class MovementPathTransitions : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the two bitmaps and destroyed after them.
  UnitScope Units{&InterfaceFactoryUnit, &MovementPathsUnit};
  // Opaque black, the colour the frame tests expect wherever nothing has been drawn.
  Owned<TBitmap32> Box = MakeBitmap(160, 120, 0xFF000000);
  Owned<TBitmap32> Picture = TestCardPicture(160, 120);
};

struct Centre {
  double X, Y;
};
Centre CentreOf(const TFloatRect& R) { return {(R.Left + R.Right) / 2.0, (R.Top + R.Bottom) / 2.0}; }

}  // namespace

// The points are in relative coordinates with the centre at 0.5. The point (0.2, 0.1) lies on no
// axis or diagonal of the unit square, so its four turns and their mirrored forms are eight
// different points and a wrong step cannot pass by chance.
TEST(PathTransformationMatrix, StepsMapAPointInTheirOrder) {
  constexpr float pi = std::numbers::pi_v<float>;
  struct Case {
    TPathTransformations Set;
    float Angle;
    double X, Y;
  } cases[] = {
      {0, 0, 0.2, 0.1},
      {PathSet({pt90Deg}), 0, 0.9, 0.2},     // (1 - y, x)
      {PathSet({pt180Deg}), 0, 0.8, 0.9},
      {PathSet({pt270Deg}), 0, 0.1, 0.8},
      {PathSet({ptHorzMirror}), 0, 0.2, 0.9},
      {PathSet({ptVertMirror}), 0, 0.8, 0.1},
      {0, pi / 2, 0.9, 0.2},
      // The mirror comes before the turn: (0.2, 0.1) -> (0.8, 0.1) -> (0.9, 0.8).
      {PathSet({ptVertMirror, pt90Deg}), 0, 0.9, 0.8},
      // The free angle comes first: (0.2, 0.1) -> (0.9, 0.2) -> (0.9, 0.8).
      {PathSet({ptHorzMirror}), pi / 2, 0.9, 0.8},
  };
  for (const Case& c : cases) {
    // The float sine and cosine of pi / 2 are not exact, hence the tolerance below.
    const TVector3f p = TransformVector3f(PathTransformationMatrix(c.Set, c.Angle), MakeVector3f(0.2f, 0.1f, 0.0f));
    EXPECT_NEAR(p.X, c.X, 1e-6) << int(c.Set) << " " << c.Angle;
    EXPECT_NEAR(p.Y, c.Y, 1e-6) << int(c.Set) << " " << c.Angle;
  }
}

// The preset has five key frames, so a duration of 3000 puts them 3000 / 4 = 750 apart. The
// centres are fractions of the 160 x 120 destination: the first is (0.5, 0.125), giving (80, 15).
TEST_F(MovementPathTransitions, TheCirclePassesItsKeyFramesOnTheStretchedTimes) {
  Owned<TMoveCircleTransitionPlugin> t(New<TMoveCircleTransitionPlugin>());
  t->SetDuration(3000);
  // Clearing the default set leaves the path unturned, so that fixed centres can be expected.
  t->Transformations = 0;
  // Real-time quality would round the rectangle's edges to whole pixels and could move the
  // centres.
  t->SetQuality(tqNonRealtime);
  ASSERT_TRUE(t->Init(Box->BoundsRect(), Picture.get(), tqNonRealtime));
  ASSERT_EQ(t->Paths().size(), 1u);
  TMovementPathTrack* track = t->Paths()[0]->MovementPath()->TimeToValue();
  ASSERT_EQ(track->Count(), 5);
  const Centre expected[5] = {{80, 15}, {140, 60}, {80, 105}, {20, 60}, {80, 60}};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(track->GetItem(i)->Time(), 750.0 * i);
    const Centre c = CentreOf(t->CopyRect(0, 750 * i));
    EXPECT_NEAR(c.X, expected[i].X, 1e-3) << i;
    EXPECT_NEAR(c.Y, expected[i].Y, 1e-3) << i;
  }
  EXPECT_EQ(MakeRect(t->CopyRect(0, 3000)), Box->BoundsRect());
}

// The seeds vary whatever the default set leaves to chance. The test therefore expects no absolute
// positions and compares copies 1 to 3 with copy 0 of the same run.
TEST_F(MovementPathTransitions, CopiesAreTurnedEvenlyAboutTheCentreAndEndOnTheWholeRectangle) {
  for (uint64_t seed : {1, 2, 3, 4, 5}) {
    RandSeed(seed);
    Owned<TMoveCircleTransitionPlugin> t(New<TMoveCircleTransitionPlugin>());
    // Set before Init, which builds the list of paths from it.
    t->PathCount = 4;
    // A square destination, so that a turn in relative coordinates is a turn in pixels.
    t->Init(Rect(0, 0, 200, 200), Picture.get(), tqNonRealtime);
    ASSERT_EQ(t->Paths().size(), 4u);
    for (int32_t time : {0, 300, 777, 1500}) {
      const Centre first = CentreOf(t->CopyRect(0, time));
      for (int32_t i = 1; i < 4; ++i) {
        const double a = std::numbers::pi / 2 * i;
        // A turn about (100, 100). With y pointing down, copy 1 of a centre at (100, 25) is
        // expected at (100 + 75, 100) = (175, 100), a quarter turn clockwise on the screen.
        const double x = 100 + (first.X - 100) * std::cos(a) - (first.Y - 100) * std::sin(a);
        const double y = 100 + (first.X - 100) * std::sin(a) + (first.Y - 100) * std::cos(a);
        const Centre c = CentreOf(t->CopyRect(i, time));
        EXPECT_NEAR(c.X, x, 1e-3) << seed << " " << time << " " << i;
        EXPECT_NEAR(c.Y, y, 1e-3) << seed << " " << time << " " << i;
      }
    }
    for (int32_t i = 0; i < 4; ++i) {
      const TFloatRect r = t->CopyRect(i, t->GetDuration());
      EXPECT_NEAR(r.Left, 0, 1e-3);
      EXPECT_NEAR(r.Top, 0, 1e-3);
      EXPECT_NEAR(r.Right, 200, 1e-3);
      EXPECT_NEAR(r.Bottom, 200, 1e-3);
    }
  }
}

// Up to four copies are opaque; beyond that each gets 255 x 4 / count, so 8 copies give 127. Blend
// multiplies by time over the duration of 2000: 8 copies at 1000 give 63.75, truncated to 63. The
// picture's alpha of 200 counts just for a single copy without Blend.
TEST_F(MovementPathTransitions, CopyOpacityFollowsBlendAndCount) {
  struct Case {
    bool Blend;
    int32_t Paths, Time;
    uint32_t Alpha;
  } cases[] = {
      {false, 1, 1000, 200},  // one copy keeps the picture's own master alpha
      {false, 8, 0, 127},     {false, 8, 2000, 127}, {true, 8, 2000, 127}, {true, 8, 1000, 63},
      {true, 1, 1000, 127},   {true, 1, 2000, 255},  {true, 3, 2000, 255}, {false, 4, 1000, 255},
      {true, 5, 2000, 204},   // 255 x 4 / 5
  };
  for (const Case& c : cases) {
    Owned<TMoveFromTopLeftTransitionPlugin> t(New<TMoveFromTopLeftTransitionPlugin>());
    t->Blend = c.Blend;
    t->PathCount = c.Paths;
    t->Init(Box->BoundsRect(), Picture.get(), tqRealtime);
    EXPECT_EQ(t->CopyAlpha(c.Time, 200), c.Alpha) << c.Blend << " " << c.Paths << " " << c.Time;
  }
}

// The limits 1 and 100 apply to the number of paths built, not to the field. A record with -7
// gives one path but must be written back as -7, byte for byte.
TEST_F(MovementPathTransitions, StoredPathCountIsLimitedWhenUsedAndKept) {
  struct Case {
    int32_t Stored;
    size_t Paths;
  } cases[] = {{0, 1}, {-7, 1}, {1, 1}, {3, 3}, {99, 99}, {100, 100}, {2147483647, 100}};
  for (const Case& c : cases) {
    Owned<TMoveZoomPopupTransitionPlugin> t(New<TMoveZoomPopupTransitionPlugin>());
    t->PathCount = c.Stored;
    const std::vector<uint8_t> bytes = Saved(*t);
    Owned<TMoveZoomPopupTransitionPlugin> u(New<TMoveZoomPopupTransitionPlugin>());
    ASSERT_TRUE(LoadBytes(*u, bytes));
    // Init runs before the field and the bytes are compared, so a limit written back into
    // PathCount would be noticed.
    u->Init(Box->BoundsRect(), Picture.get(), tqRealtime);
    EXPECT_EQ(u->Paths().size(), c.Paths) << c.Stored;
    EXPECT_EQ(u->PathCount, c.Stored);
    EXPECT_EQ(Saved(*u), bytes);
  }
}

TEST_F(MovementPathTransitions, RecordIsElevenBytesWithTheDefaultSet) {
  Owned<TMoveCircle3DTransitionPlugin> t(New<TMoveCircle3DTransitionPlugin>());
  const std::vector<uint8_t> bytes = Saved(*t);
  // After the leading byte come the duration 0x7D0 = 2000 as a little-endian 32-bit value, the set
  // in one byte (144), Blend in one byte and PathCount in four: 1 + 4 + 1 + 1 + 4 = 11.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0xD0, 0x07, 0, 0, 144, 1, 1, 0, 0, 0}));
  t->Transformations = PathSet({pt90Deg, ptHorzMirror});
  t->Blend = false;
  t->PathCount = 17;
  t->SetDuration(1234);
  Owned<TMoveCircle3DTransitionPlugin> u(New<TMoveCircle3DTransitionPlugin>());
  ASSERT_TRUE(LoadBytes(*u, Saved(*t)));
  EXPECT_EQ(u->Transformations, PathSet({pt90Deg, ptHorzMirror}));
  EXPECT_FALSE(u->Blend);
  EXPECT_EQ(u->PathCount, 17);
  EXPECT_EQ(u->GetDuration(), 1234);
  // Without its last byte the path count is incomplete, and the load must answer false.
  EXPECT_FALSE(LoadBytes(*u, std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)));
  Owned<TMoveCircle3DTransitionPlugin> c(New<TMoveCircle3DTransitionPlugin>());
  c->Assign(t.get());
  EXPECT_EQ(Saved(*c), Saved(*t));
}

TEST_F(MovementPathTransitions, RealTimeSoftwareDrawsOnWholePixels) {
  for (TTransitionQuality q : {tqRealtime, tqNonRealtime}) {
    Owned<TMoveCircle3DTransitionPlugin> t(New<TMoveCircle3DTransitionPlugin>());
    t->Transformations = 0;
    t->Init(Rect(3, 5, 163, 125), Picture.get(), q);
    bool fractional = false;
    // 2000 is no multiple of 37, so the samples fall between the key times, where unrounded edges
    // have fractions.
    for (int32_t time = 0; time <= 2000; time += 37) {
      const TFloatRect r = t->CopyRect(0, time);
      for (float v : {r.Left, r.Top, r.Right, r.Bottom}) fractional |= v != std::round(v);
    }
    // Real-time quality must not give a single fractional edge in the whole run; the other quality
    // must give at least one.
    EXPECT_EQ(fractional, q == tqNonRealtime);
  }
}

TEST_F(MovementPathTransitions, FramesPlaceThePictureOnThePath) {
  // From the top-left corner: half-way the picture's bottom-right quarter fills the top-left
  // quarter of the destination.
  Owned<TMoveFromTopLeftTransitionPlugin> t(New<TMoveFromTopLeftTransitionPlugin>());
  t->Transformations = 0;
  // With Blend the copy would be half transparent at this time and the pixels could not be
  // compared directly.
  t->Blend = false;
  ASSERT_TRUE(t->Init(Box->BoundsRect(), Picture.get(), tqRealtime));
  TRect r;
  t->InitDrawTransition(1000, Box.get(), r);
  EXPECT_TRUE(t->DrawTransition(1000, Box.get()));
  for (int32_t y = 0; y < 120; y += 7)
    for (int32_t x = 0; x < 160; x += 7) {
      // At 1000 of 2000 the picture is still shifted by (-80, -60), so destination pixel (0, 0)
      // shows picture pixel (80, 60).
      const TColor32 expected = x < 80 && y < 60 ? Picture->GetPixel(x + 80, y + 60) : 0xFF000000;
      ASSERT_EQ(Box->GetPixel(x, y), expected) << x << "," << y;
    }
  EXPECT_EQ(Picture->GetMasterAlpha(), 255u);
}

// The base class has no path of its own. Init and DrawTransition still answer true, so a caller
// sees no failure, but the box must stay untouched.
TEST_F(MovementPathTransitions, WithoutAPresetNothingIsDrawn) {
  Owned<TMovementPathTransitionPlugin> t(New<TMovementPathTransitionPlugin>());
  EXPECT_TRUE(t->Init(Box->BoundsRect(), Picture.get(), tqRealtime));
  EXPECT_TRUE(t->Paths().empty());
  TRect r;
  t->InitDrawTransition(1000, Box.get(), r);
  EXPECT_TRUE(t->DrawTransition(1000, Box.get()));
  for (int32_t y = 0; y < 120; ++y)
    for (int32_t x = 0; x < 160; ++x) ASSERT_EQ(Box->GetPixel(x, y), 0xFF000000u);
}

TEST_F(MovementPathTransitions, RandomSettingsStayInTheirRanges) {
  RandSeed(11);
  Owned<TMoveCircleTransitionPlugin> t(New<TMoveCircleTransitionPlugin>());
  for (int32_t i = 0; i < 200; ++i) {
    // Cleared in each round, so the 144 expected below must come from RandomProperties itself.
    t->Transformations = 0;
    // The quality is set first because RandomProperties chooses the range of the path count by it.
    t->SetQuality(i % 2 ? tqNonRealtime : tqRealtime);
    t->RandomProperties();
    EXPECT_EQ(t->Transformations, 144);
    const int32_t n = t->PathCount;
    // Real-time quality stays at 1 to 3 copies. The other quality draws from three separate bands,
    // so 12 or 30 would be an error.
    if (i % 2 == 0) EXPECT_TRUE(n >= 1 && n <= 3) << n;
    else EXPECT_TRUE((n >= 1 && n <= 10) || (n >= 15 && n <= 24) || (n >= 50 && n <= 99)) << n;
  }
}

}  // namespace test_movement_path_transitions
