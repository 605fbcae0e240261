#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "animation/TimeToVector.h"

namespace test_path_tracks {

using namespace qb;

namespace {

using PathTrack = TTimeToVector<TTimeVector2Df>;
using AngleTrack = TTimeToVectorAndAngle<TTimeRect>;
using RectTrack = TTimeToVectorAndAngleAndSize<TTimeRect>;

struct K {
  double t, x, y, angle = 0, w = 0, h = 0;
};

template <class Track>
Owned<Track> Make(std::initializer_list<K> keys) {
  Owned<Track> track(New<Track>());
  for (const K& k : keys) {
    auto* v = track->Add();
    v->SetTime(k.t);
    v->SetValues(0, k.x);
    v->SetValues(1, k.y);
    if (v->GetValueCount() == 5) {
      v->SetValues(2, k.angle);
      v->SetValues(3, k.w);
      v->SetValues(4, k.h);
    }
  }
  return track;
}

template <class Track>
double AngleAt(Track& track, double time) {
  Owned<TTimeRect> r = track.Interpolate(time);
  return r->RotationAngle();
}

TFloatRect FR(float l, float t, float r, float b) { return {l, t, r, b}; }

}  // namespace

// ---- direction of motion

TEST(PathTrack, TangentialRotationFollowsTheMotion) {
  struct Case {
    const char* what;
    std::initializer_list<K> keys;
    double at;
    double degrees;
  } cases[] = {
      {"rightwards", {{0, 0, 0}, {1, 1, 0}}, 0.5, 0},
      {"leftwards measures from the backward direction", {{0, 1, 0}, {1, 0, 0}}, 0.5, 0},
      {"downwards", {{0, 0, 0}, {1, 0, 1}}, 0.5, 90},
      {"upwards", {{0, 0, 0}, {1, 0, -1}}, 0.5, 270},
      {"key frame angle is added", {{0, 0, 0, 10}, {1, 0, 1, 10}}, 0.5, 100},
      {"before the first key frame", {{0, 0, 0}, {1, 0, 1}}, -7, 90},
      // At and after the last key frame the last stretch goes on.
      {"at the end", {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}}, 2, 90},
      {"after the end", {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}}, 50, 90},
      {"standing still adds nothing", {{0, 0.5, 0.5, 30}, {100, 0.5, 0.5, 30}}, 10, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned<AngleTrack> track(New<AngleTrack>());
    for (const K& k : c.keys) {
      auto* v = track->Add();
      v->SetTime(k.t);
      v->SetX(k.x);
      v->SetY(k.y);
      v->SetRotationAngle(k.angle);
    }
    track->SetTangential(true);
    EXPECT_NEAR(AngleAt(*track, c.at), c.degrees, 1e-4);
    // Off, the key frames' angle alone.
    track->SetTangential(false);
    EXPECT_EQ(AngleAt(*track, c.at), c.keys.begin()->angle);
  }
}

TEST(PathTrack, TangentsAndNormals) {
  // A slow path still gives a tangent longer than 0.01: the probes reach far enough.
  auto slow = Make<PathTrack>({{0, 0, 0}, {1000, 1, 0}});
  EXPECT_EQ(slow->GetValueVector2Df(500).X, 0.5);
  const TVector2Df t = slow->TangentNonZero(500, true);
  EXPECT_GT(Vector2DfSqrLength(t), 0.01 * 0.01);
  EXPECT_GT(t.X, 0);
  EXPECT_EQ(t.Y, 0);
  // Probing backwards is reversed: both point the way the path goes; Flip points against it.
  EXPECT_GT(slow->TangentNonZero(500, false).X, 0);
  EXPECT_LT(slow->TangentNonZeroFlip(500, true).X, 0);
  EXPECT_LT(slow->TangentNonZeroFlip(500, false).X, 0);
  const TVector2Df n = slow->NormalNonZero(500, true);
  EXPECT_NEAR(n.X, 0, 1e-12);
  EXPECT_NEAR(n.Y, 1, 1e-12);

  auto still = Make<PathTrack>({{0, 2, 3}, {100, 2, 3}});
  still->GetValueVector2Df(0);
  EXPECT_EQ(Vector2DfSqrLength(still->TangentNonZero(50, true)), 0);
  const TVector2Df none = still->NormalNonZero(50, true);
  EXPECT_EQ(none.X, 0);
  EXPECT_EQ(none.Y, 0);

  // Never prepared (no interpolators yet) or empty: no direction, no crash.
  auto fresh = Make<PathTrack>({{0, 0, 0}, {1, 1, 1}});
  EXPECT_EQ(Vector2DfSqrLength(fresh->TangentNonZero(0.5, true)), 0);
  Owned<PathTrack> empty(New<PathTrack>());
  EXPECT_EQ(empty->GetValueVector2Df(3).X, 0);
}

namespace {
// The direction found by evaluating every probe, from the track's interpolators.
TVector2Df ReferenceProbe(PathTrack& Track, double Time, bool RightSide) {
  const TInterpolation& x = *Track.IP()[0];
  const TInterpolation& y = *Track.IP()[1];
  const double t = std::max(Track.FirstTime(), std::min(Track.LastTime(), Time));
  const double x0 = x.Evaluate(t), y0 = y.Evaluate(t);
  float step = RightSide ? 0.005f : -0.005f;
  TVector2Df d;
  for (int i = 0; i < 20; ++i) {
    step *= 1.5f;
    d = MakeVector2Df(x.Evaluate(t + step) - x0, y.Evaluate(t + step) - y0);
    if (Vector2DfSqrLength(d) > 0.01 * 0.01) break;
  }
  return RightSide ? d : MakeVector2Df(-d.X, -d.Y);
}
}  // namespace

// The search for the direction passes over probes that cannot reach the distance; the probe
// that ends it, and so the direction, must be exactly that of evaluating every probe: paths that
// never move far enough and paths that do at the first probe, short and long intervals, small
// and large coordinates, at key frames and within reach of them.
TEST(PathTrack, TheDirectionIsThatOfEvaluatingEveryProbe) {
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const double scale : {1e-6, 0.001, 1.0, 1000.0, 50000.0, 1e7})
    for (int round = 0; round < 20; ++round) {
      Owned<PathTrack> track(New<PathTrack>());
      double t = unit(rng) * 10;
      const int keys = 2 + static_cast<int>(rng() % 8);
      std::vector<double> times;
      for (int k = 0; k < keys; ++k) {
        auto* v = track->Add();
        v->SetTime(t);
        times.push_back(t);
        v->SetValues(0, (unit(rng) - 0.5) * scale);
        v->SetValues(1, (unit(rng) - 0.5) * scale);
        t += (rng() % 3 == 0) ? unit(rng) * 5 : unit(rng) * 2000;
      }
      track->GetValueVector2Df(0);  // prepares the interpolators
      for (int q = 0; q < 200; ++q) {
        const double time = q % 10 == 0   ? times[rng() % times.size()]
                            : q % 10 == 1 ? times[rng() % times.size()] + (unit(rng) - 0.5) * 40
                                          : track->FirstTime() + unit(rng) * (track->LastTime() - track->FirstTime());
        for (const bool right : {true, false}) {
          const TVector2Df got = track->TangentNonZero(time, right);
          const TVector2Df want = ReferenceProbe(*track, time, right);
          ASSERT_EQ(got.X, want.X) << "scale " << scale << " time " << time << " right " << right;
          ASSERT_EQ(got.Y, want.Y) << "scale " << scale << " time " << time << " right " << right;
        }
      }
    }
}

// With linear extrapolation, probes past an end node lie on the end slope's line and the search
// passes over those that cannot reach the distance: the direction at and beyond both ends must
// still be exactly that of evaluating every probe, whichever probe ends the search (slopes chosen
// to put the distance at each probe, just below and above it, or never reached).
TEST(PathTrack, TheDirectionPastTheEndsIsThatOfEvaluatingEveryProbe) {
  std::mt19937 rng(53);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const double scale : {0.001, 1.0, 1000.0, 50000.0})
    for (int round = 0; round < 30; ++round) {
      Owned<PathTrack> track(New<PathTrack>());
      track->SetExtrapolation(true);
      double t = unit(rng) * 10;
      const int keys = 2 + static_cast<int>(rng() % 4);
      for (int k = 0; k < keys; ++k) {
        auto* v = track->Add();
        v->SetTime(t);
        v->SetValues(0, (unit(rng) - 0.5) * scale);
        v->SetValues(1, (unit(rng) - 0.5) * scale);
        t += unit(rng) * 2000;
      }
      track->GetValueVector2Df(0);  // prepares the interpolators
      // End slopes as a text path sets them: the distance lies at a probe's offset, times a
      // factor around 1, or out of reach.
      const int at = static_cast<int>(rng() % 20);
      const double factor = round % 3 == 0 ? 1.0 : round % 3 == 1 ? 1 + (unit(rng) - 0.5) * 1e-5 : 1e-3;
      const double angle = unit(rng) * 2 * std::numbers::pi;
      const double speed = 0.01 / kProbeStepsD[static_cast<std::size_t>(at)] * factor;
      for (int c = 0; c < 2; ++c) {
        TInterpolation& ip = *track->IP()[static_cast<std::size_t>(c)];
        ip.DiffStart = static_cast<float>((c == 0 ? std::cos(angle) : std::sin(angle)) * speed);
        ip.DiffStop = static_cast<float>((c == 0 ? std::sin(angle) : std::cos(angle)) * speed);
        ip.SolveHermite();
      }
      const double first = track->FirstTime(), last = track->LastTime();
      for (const double time : {first, last, first - 1, last + 1, first - 500, last + 2000, first + 0.001, last - 0.001})
        for (const bool right : {true, false}) {
          const TVector2Df got = track->TangentNonZero(time, right);
          const TVector2Df want = ReferenceProbe(*track, time, right);
          ASSERT_EQ(got.X, want.X) << "scale " << scale << " round " << round << " time " << time << " right " << right;
          ASSERT_EQ(got.Y, want.Y) << "scale " << scale << " round " << round << " time " << time << " right " << right;
        }
    }
}

// Evaluating some components of a wide key frame gives them exactly what the whole evaluation
// gives and leaves the others alone; the track remembers it as it remembers a whole evaluation
// (a direction probed from it afterwards is the one probed afresh).
TEST(PathTrack, SomeComponentsEvaluateAsTheWholeKeyFrame) {
  std::mt19937 rng(59);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 40; ++round) {
    Owned<RectTrack> track(New<RectTrack>());
    track->SetExtrapolation(round % 2 == 0);
    double t = unit(rng) * 10;
    const int keys = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < keys; ++k) {
      auto* v = track->Add();
      v->SetTime(t);
      v->SetX(unit(rng));
      v->SetY(unit(rng));
      v->SetRotationAngle(unit(rng) * 90);
      v->SetWidth(k % 3 == 2 ? -1 : unit(rng));
      v->SetHeight(unit(rng));
      v->SetValueType(k % 4 == 3 ? tvtEdge : tvtHermite);
      t += unit(rng) * 2000;
    }
    Owned<TTimeRect> whole(New<TTimeRect>()), some(New<TTimeRect>());
    for (int q = 0; q < 50; ++q) {
      const double span = track->LastTime() - track->FirstTime();
      const double time = track->FirstTime() + (unit(rng) * 1.4 - 0.2) * span;
      const uint32_t mask = static_cast<uint32_t>(rng() % 32);
      track->TTimeToValue<TTimeRect>::Interpolate(time, *whole);
      for (int c = 0; c < 5; ++c) some->SetValues(c, -12345);
      track->InterpolateComponents(time, *some, mask);
      for (int c = 0; c < 5; ++c) {
        if (mask >> c & 1) {
          ASSERT_EQ(some->GetValues(c), whole->GetValues(c)) << round << " " << time << " " << c;
          ASSERT_EQ(some->FirstDerivates()[static_cast<std::size_t>(c)], whole->FirstDerivates()[static_cast<std::size_t>(c)]);
        } else {
          ASSERT_EQ(some->GetValues(c), -12345) << round << " " << time << " " << c;
        }
      }
      if ((mask & 3u) != 3u) continue;  // the probe may start only from an evaluated position
      const TVector2Df fromIt = track->TangentNonZero(time, true, some.get());
      const TVector2Df fresh = track->TangentNonZero(time, true);
      ASSERT_EQ(fromIt.X, fresh.X) << round << " " << time;
      ASSERT_EQ(fromIt.Y, fresh.Y) << round << " " << time;
    }
  }
}

// The angle that follows the motion takes the position at the asked time from the evaluation
// it has just made, where that is the one the probes start from: the angle must be that of the
// direction probed afresh, at key frames, inside intervals and beyond both ends.
TEST(PathTrack, TheFollowingAngleIsThatOfTheDirectionProbedAfresh) {
  std::mt19937 rng(47);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int round = 0; round < 40; ++round) {
    Owned<RectTrack> track(New<RectTrack>());
    double t = unit(rng) * 10;
    const int keys = 2 + static_cast<int>(rng() % 8);
    std::vector<double> times;
    for (int k = 0; k < keys; ++k) {
      auto* v = track->Add();
      v->SetTime(t);
      times.push_back(t);
      v->SetX(unit(rng) * (round % 2 ? 1000.0 : 1.0));
      v->SetY(unit(rng));
      v->SetWidth(k % 2 ? -1 : 0.5);
      v->SetHeight(0.5);
      t += (rng() % 3 == 0) ? unit(rng) * 5 : unit(rng) * 2000;
    }
    track->SetTangential(true);
    Owned<TTimeRect> into(New<TTimeRect>());
    for (int q = 0; q < 200; ++q) {
      const double span = track->LastTime() - track->FirstTime();
      const double time = q % 10 == 0 ? times[rng() % times.size()] : track->FirstTime() + (unit(rng) * 1.2 - 0.1) * span;
      track->Interpolate(time, *into);
      const bool right = track->LastTime() > time;
      const TVector2Df d = track->InitialDirection() == tidLeft ? track->TangentNonZeroFlip(time, right)
                                                                : track->TangentNonZero(time, right);
      const float a = ArcTan2Ex(true, static_cast<float>(d.X), static_cast<float>(d.Y));
      ASSERT_EQ(into->RotationAngle(), static_cast<double>(a) * 180.0 / std::numbers::pi) << "round " << round << " time " << time;
    }
  }
}

TEST(PathTrack, TransformMovesOnlyTheCentres) {
  auto track = Make<RectTrack>({{0, 0.25, 0.5, 15, 0.5, 0.4}, {1000, 1, 2, -30, -1, -1}});
  Owned<TTimeRect> before = track->Interpolate(500);
  ASSERT_FALSE(track->GetChanged());
  TMatrix m;
  TranslationMatrix4f(m, 2, -1, 5);
  track->Transform(m);
  EXPECT_TRUE(track->GetChanged());
  const double expected[2][5] = {{2.25, -0.5, 15, 0.5, 0.4}, {3, 1, -30, -1, -1}};
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 5; ++c) EXPECT_EQ(track->GetItem(k)->GetValues(c), expected[k][c]) << k << "/" << c;
  Owned<TTimeRect> after = track->Interpolate(500);
  EXPECT_FLOAT_EQ(after->X(), before->X() + 2);
  EXPECT_FLOAT_EQ(after->Y(), before->Y() - 1);
}

TEST(PathTrack, RotationUsedAndTheTangentialFlagOnCopies) {
  auto flat = Make<AngleTrack>({{0, 0, 0}, {1, 1, 0}});
  EXPECT_FALSE(flat->RotationUsed());
  Owned<AngleTrack> empty(New<AngleTrack>());
  EXPECT_FALSE(empty->RotationUsed());
  empty->SetTangential(true);
  EXPECT_TRUE(empty->RotationUsed());
  auto tilted = Make<AngleTrack>({{0, 0, 0}, {1, 1, 0, 0.0001}});
  EXPECT_TRUE(tilted->RotationUsed());

  // The path's own Assign copies the flag from a source of its class or a descendant; the
  // track's Assign and Clone do not.
  auto source = Make<RectTrack>({{0, 0, 0}, {1, 0, 1}});
  source->SetTangential(true);
  Owned<AngleTrack> viaPath(New<AngleTrack>());
  viaPath->Assign(static_cast<TTimeToVector<TTimeRect>*>(source.get()));
  EXPECT_TRUE(viaPath->Tangential());
  EXPECT_EQ(viaPath->Count(), 2);
  Owned<RectTrack> fromAncestor(New<RectTrack>());
  fromAncestor->Assign(static_cast<TTimeToVector<TTimeRect>*>(viaPath.get()));
  EXPECT_FALSE(fromAncestor->Tangential());
  Owned<AngleTrack> viaTrack(New<AngleTrack>());
  viaTrack->Assign(static_cast<TTimeToValue<TTimeRect>*>(source.get()));
  EXPECT_FALSE(viaTrack->Tangential());
  Owned<RectTrack> clone(source->Clone());
  EXPECT_EQ(&clone->ClassType(), &RectTrack::StaticClass());
  EXPECT_FALSE(clone->Tangential());
  EXPECT_EQ(clone->Count(), 2);
}

// ---- sizes

TEST(RectangleTrack, UnsetSizesInTheCurves) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 2>> sizes;  // width, height per key frame at times 0, 1, 2 ...
    std::vector<std::array<float, 2>> curve;   // what width and height curves pass through
    bool changing;
  } cases[] = {
      {"-1 previous, -2 first", {{0.5, 0.3}, {-1, 9}, {-1, 9}, {-2, 9}}, {{0.5f, 0.3f}, {0.5f, 0.3f}, {0.5f, 0.3f}, {0.5f, 0.3f}}, false},
      {"a run of -1 carries the last size", {{0.5, 0.3}, {-1, 0}, {0.8, 0.2}, {-1, 0}}, {{0.5f, 0.3f}, {0.5f, 0.3f}, {0.8f, 0.2f}, {0.8f, 0.2f}}, true},
      {"-2 takes the first, not the previous", {{0.5, 0.3}, {0.8, 0.2}, {-2, 0}}, {{0.5f, 0.3f}, {0.8f, 0.2f}, {0.5f, 0.3f}}, true},
      {"other negative widths enter as they are", {{0.5, 0.3}, {-3, 7}}, {{0.5f, 0.3f}, {-3.0f, 7.0f}}, true},
      {"the first key frame is never resolved", {{-1, -1}, {0.5, 0.5}}, {{-1.0f, -1.0f}, {0.5f, 0.5f}}, true},
      {"one key frame", {{-1, -1}}, {{-1.0f, -1.0f}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned<RectTrack> track(New<RectTrack>());
    // Added last to first: resolution follows time order, not insertion order.
    for (std::size_t k = c.sizes.size(); k-- > 0;) {
      auto* v = track->Add();
      v->SetTime(static_cast<double>(k) * 100);
      v->SetWidth(c.sizes[k][0]);
      v->SetHeight(c.sizes[k][1]);
    }
    EXPECT_EQ(track->SizeChanging(), c.changing);
    for (std::size_t k = 0; k < c.curve.size(); ++k) {
      Owned<TTimeRect> r = track->Interpolate(static_cast<double>(k) * 100);
      EXPECT_EQ(r->Width(), c.curve[k][0]) << k;
      EXPECT_EQ(r->Height(), c.curve[k][1]) << k;
    }
  }
  Owned<RectTrack> empty(New<RectTrack>());
  EXPECT_FALSE(empty->SizeChanging());
}

TEST(RectangleTrack, RectanglesOfKeyFrames) {
  // Times 0 .. 4; the key frames are added in a shuffled order.
  auto track = Make<RectTrack>({{3, 0.1, 0.2, 0, -1, -1},
                                {0, 0.5, 0.5, 0, 0.4, 0.2},
                                {2, 0.3, 0.3, 0, -2, 5},
                                {1, 0.25, 0.75, 0, -1, 7},
                                {4, 0.6, 0.4, 0, -3, 0}});
  auto at = [&](double t) {
    for (int i = 0; i < track->Count(); ++i)
      if (track->GetItem(i)->Time() == t) return track->GetItem(i);
    return static_cast<TTimeRect*>(nullptr);
  };
  const float l0 = static_cast<float>(0.5 - 0.2), t0 = static_cast<float>(0.5 - 0.1);
  EXPECT_EQ(track->GetRect(at(0), false), FR(l0, t0, static_cast<float>(l0 + 0.4), static_cast<float>(t0 + 0.2)));
  // Without resolving, an unset size is a rectangle without size at the centre.
  EXPECT_EQ(track->GetRect(at(1), false), FR(0.25f, 0.75f, 0.25f, 0.75f));
  struct Case {
    double time;
    float cx, cy;
  } resolved[] = {{1, 0.25f, 0.75f}, {2, 0.3f, 0.3f}, {3, 0.1f, 0.2f}, {4, 0.6f, 0.4f}};
  for (const Case& c : resolved) {
    const TFloatRect r = track->GetRect(at(c.time), true);
    EXPECT_NEAR(r.Right - r.Left, 0.4, 1e-6) << c.time;
    EXPECT_NEAR(r.Bottom - r.Top, 0.2, 1e-6) << c.time;
    EXPECT_NEAR((r.Left + r.Right) / 2, c.cx, 1e-6) << c.time;
    EXPECT_NEAR((r.Top + r.Bottom) / 2, c.cy, 1e-6) << c.time;
    double w, h;
    track->GetSize(at(c.time), w, h);
    EXPECT_NEAR(w, 0.4, 1e-6);
    EXPECT_NEAR(h, 0.2, 1e-6);
  }
  // -1 and -2 on the first key frame, and -1 on a key frame of no track: no size.
  auto first = Make<RectTrack>({{0, 0.5, 0.25, 0, -1, -1}, {1, 0, 0, 0, 1, 1}});
  EXPECT_EQ(first->GetRect(first->GetItem(0), true), FR(0.5f, 0.25f, 0.5f, 0.25f));
  first->GetItem(0)->SetWidth(-2);
  EXPECT_EQ(first->GetRect(first->GetItem(0), true), FR(0.5f, 0.25f, 0.5f, 0.25f));
  Owned<TTimeRect> stranger(New<TTimeRect>());
  stranger->SetX(0.7);
  stranger->SetWidth(-1);
  EXPECT_EQ(first->GetRect(stranger.get(), true), FR(0.7f, 0.0f, 0.7f, 0.0f));
  // Another negative width takes the first key frame's size even from outside the track.
  stranger->SetWidth(-2);
  const TFloatRect r = first->GetRect(stranger.get(), true);
  EXPECT_EQ(r.Right - r.Left, 0.0f);  // the first key frame has no size itself

  // The whole frame scaled to pixels.
  auto whole = Make<RectTrack>({{0, 0.5, 0.5, 0, 1, 1}});
  EXPECT_EQ(whole->GetScaledRect(whole->GetItem(0), 1920, 1080, true), FR(0, 0, 1920, 1080));

  // A long run of unset sizes resolves without deep recursion.
  Owned<RectTrack> run(New<RectTrack>());
  auto* head = run->Add();
  head->SetWidth(0.5);
  head->SetHeight(0.25);
  TTimeRect* last = nullptr;
  for (int k = 1; k <= 20000; ++k) {
    last = run->Add();
    last->SetTime(k);
    last->SetWidth(-1);
  }
  double w, h;
  run->GetSize(last, w, h);
  EXPECT_NEAR(w, 0.5, 1e-5);
  EXPECT_NEAR(h, 0.25, 1e-5);
}

TEST(RectangleTrack, MipLevels) {
  struct Case {
    std::initializer_list<std::array<double, 2>> sizes;
    int32_t dw, dh, mw, mh;
    int32_t levels;
  } cases[] = {
      {{{1, 1}, {0.25, 0.25}}, 800, 600, 1024, 1024, 3},
      {{{0.25, 0.25}}, 800, 600, 1024, 1024, 0},             // a single key frame
      {{{8, 8}, {9, 9}}, 512, 512, 1024, 1024, -2},          // never drawn smaller than the map
      {{{1, 1}, {-1, 9}, {0.25, 0.25}}, 800, 600, 1024, 1024, 3},  // unset sizes count as resolved
      {{{1, 1}, {0.0001, 0.0001}}, 800, 600, 1024, 512, 9},  // at most down to one pixel
      {{{1, 1}, {0, 0}}, 800, 600, 1024, 1024, 10},          // vanishing: every level
      {{{1, 1}, {0.5, 0.5}}, 800, 600, 0, 1024, 0},          // an empty picture
  };
  for (const Case& c : cases) {
    Owned<RectTrack> track(New<RectTrack>());
    double t = 0;
    for (const auto& s : c.sizes) {
      auto* v = track->Add();
      v->SetTime(t);
      t += 100;
      v->SetWidth(s[0]);
      v->SetHeight(s[1]);
    }
    EXPECT_EQ(track->MipLevels(c.dw, c.dh, c.mw, c.mh), c.levels) << c.dw << "x" << c.dh << " " << c.mw << "x" << c.mh;
  }
}

// Random rectangle tracks with unset sizes, added in shuffled order: at every key frame's time
// the evaluation gives the key frame's centre and its resolved size (the size GetSize answers),
// the size curves stay between the resolved sizes of neighbouring key frames, and outside the
// key-frame range the end values hold.
TEST(RectangleTrack, InvariantsOverWholeRanges) {
  std::mt19937 rng(6289);
  auto unit = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    Owned<RectTrack> track(New<RectTrack>());
    const int n = 1 + static_cast<int>(unit() * 10);
    std::vector<TTimeRect*> keys;
    double time = 0;
    for (int k = 0; k < n; ++k) {
      auto* v = track->Add();
      v->SetTime(time);
      time += 1 + unit() * 500;
      v->SetX(unit());
      v->SetY(unit());
      const double pick = unit();
      v->SetWidth(k == 0 || pick > 0.5 ? 0.01 + unit() : pick < 0.3 ? -1 : -2);
      v->SetHeight(0.01 + unit());
      keys.push_back(v);
    }
    std::shuffle(keys.begin(), keys.end(), rng);  // evaluate in any order
    std::vector<std::array<double, 3>> resolved;  // time, width, height
    for (TTimeRect* v : keys) {
      double w, h;
      track->GetSize(v, w, h);
      Owned<TTimeRect> r = track->Interpolate(v->Time());
      EXPECT_EQ(r->X(), static_cast<float>(v->X()));
      EXPECT_EQ(r->Y(), static_cast<float>(v->Y()));
      EXPECT_NEAR(r->Width(), w, 1e-5);
      EXPECT_NEAR(r->Height(), h, 1e-5);
      resolved.push_back({v->Time(), w, h});
    }
    std::sort(resolved.begin(), resolved.end());
    for (std::size_t k = 0; k + 1 < resolved.size(); ++k)
      for (int s = 1; s < 16; ++s) {
        const double at = resolved[k][0] + (resolved[k + 1][0] - resolved[k][0]) * s / 16;
        Owned<TTimeRect> r = track->Interpolate(at);
        for (int c = 1; c <= 2; ++c) {
          const double lo = std::min(resolved[k][c], resolved[k + 1][c]) - 1e-5;
          const double hi = std::max(resolved[k][c], resolved[k + 1][c]) + 1e-5;
          EXPECT_GE(c == 1 ? r->Width() : r->Height(), lo);
          EXPECT_LE(c == 1 ? r->Width() : r->Height(), hi);
        }
      }
    Owned<TTimeRect> before = track->Interpolate(resolved.front()[0] - 1e4);
    Owned<TTimeRect> after = track->Interpolate(resolved.back()[0] + 1e4);
    EXPECT_NEAR(before->Width(), resolved.front()[1], 1e-6);
    EXPECT_NEAR(after->Width(), resolved.back()[1], 1e-6);
    EXPECT_NEAR(after->Height(), resolved.back()[2], 1e-6);
  }
}

}  // namespace test_path_tracks
