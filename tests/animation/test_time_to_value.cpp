/*
 * Checks key frame tracks, which turn timed key values into a value and two derivatives at a
 * requested time, one interpolator per component. Editing a track marks it changed, and the next
 * evaluation sorts its key frames and brings the interpolators up to date, so a test's results
 * depend on the order of edits, evaluations and reads. The first group covers evaluation, lookup,
 * scaling, clipping and copying. The second fixes the stored record, comparing written bytes with
 * hand-built ones and loading current, older and damaged input. Each test builds its own tracks,
 * and result key frames are reused between evaluations within a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "../streams/StreamTestUtil.h"
#include "animation/TimeToValue.h"
#include "streams/chunked/StreamBase.h"

namespace test_time_to_value {

using namespace qb;

namespace {

using IntTrack = TTimeToValue<TTimeInteger>;
using RectTrack = TTimeToValue<TTimeRect>;
using test::Bytes;

// Key frames are added in the order given, not by time, so a test can start from an unsorted
// track. Only component 0 is set, which is enough for the integer tracks built here.
template <class Track>
Owned<Track> TrackOf(std::initializer_list<std::pair<double, double>> keys) {
  Owned<Track> t(New<Track>());
  for (auto [time, value] : keys) {
    auto* k = t->Add();
    k->SetTime(time);
    k->SetValues(0, value);
  }
  return t;
}

// The evaluation at Time through the form that writes into a key frame.
template <class Track, class T = TTimeInteger>
T& Eval(Track& t, double time, T& into) {
  // The returned reference is the caller's own key frame. A chained GetValues(0) and a later read
  // of its derivatives therefore belong to the same evaluation, until the next call overwrites
  // them.
  t.Interpolate(time, into);
  return into;
}

using Rec = test::ByteBuilder;

// The three sub-chunks of one integer key frame.
Bytes IntKey(double time, uint8_t type, double value) {
  // Type 0 is the smooth default and 1 is tvtEdge, as the byte comparison further down shows.
  return Rec().Sub(Rec().I32(0)).Sub(Rec().F64(time).U8(type)).Sub(Rec().F64(value));
}

using test::Reading;
using test::Written;

}  // namespace

// ---- evaluation

TEST(KeyFrameTrack, ClampedAndExtrapolatedValues) {
  auto t = TrackOf<IntTrack>({{0, 0}, {1000, 100}});
  Owned<TTimeInteger> r_owned = NewOwned<TTimeInteger>();
  TTimeInteger& r = *r_owned;
  EXPECT_FLOAT_EQ(Eval(*t, 500, r).GetValues(0), 50);
  // Both ends are at rest, so the curve is 100(3s² - 2s³) with s = time / 1000. Its slope at s =
  // 0.5 is 1.5 times the secant 100 / 1000, which gives 0.15.
  EXPECT_FLOAT_EQ(r.FirstDerivates()[0], 0.15);
  EXPECT_EQ(Eval(*t, -5, r).GetValues(0), 0);
  EXPECT_EQ(r.FirstDerivates()[0], 0);
  EXPECT_EQ(Eval(*t, 1e6, r).GetValues(0), 100);

  auto three = TrackOf<IntTrack>({{0, 0}, {100, 10}, {200, 100}});
  // The secants on either side of the middle key are 0.1 and 0.9. The expected slope is their
  // harmonic mean, 2 * 0.1 * 0.9 / (0.1 + 0.9) = 0.18, where a plain average would give 0.5.
  EXPECT_NEAR(Eval(*three, 100, r).FirstDerivates()[0], 0.18, 1e-6);

  // Extrapolation set right after creation reaches the interpolators made by the first
  // evaluation; the end slopes are set on them.
  auto e = TrackOf<IntTrack>({{0, 10}, {100, 20}});
  e->SetExtrapolation(true);
  Eval(*e, 50, r);
  // A fatal assertion, because the lines below index the list of interpolators.
  ASSERT_EQ(e->IP().size(), 1u);
  EXPECT_EQ(e->IP()[0]->Clipping, ipLinearExtrapolation);
  e->IP()[0]->DiffStart = 2;
  e->IP()[0]->DiffStop = -1;
  // The slopes were written to the interpolator itself, so the track is marked changed by hand.
  // The next evaluation must keep both slopes while it prepares the track again.
  e->Changed();
  // Two units before the first key the line gives 10 - 2 * 2 = 6. Three units after the last key
  // it gives 20 - 1 * 3 = 17.
  EXPECT_FLOAT_EQ(Eval(*e, -2, r).GetValues(0), 6);
  EXPECT_FLOAT_EQ(Eval(*e, 103, r).GetValues(0), 17);

  // Set after the first evaluation, the change is noted but the interpolators keep clamping.
  auto late = TrackOf<IntTrack>({{0, 10}, {100, 20}});
  Eval(*late, 0, r);
  late->SetExtrapolation(true);
  EXPECT_TRUE(late->GetChanged());
  Eval(*late, 0, r);
  EXPECT_EQ(late->IP()[0]->Clipping, ipClamp);
}

// Every component of random rectangle tracks, added in shuffled order: key times give the key
// values exactly, each interval stays between its end values, and outside the key range the
// value is held with zero slope.
TEST(KeyFrameTrack, InvariantsOverWholeRanges) {
  // The fixed seed makes each run draw the same tracks, so a failing trial number can be
  // reproduced.
  std::mt19937 rng(5801);
  // Dividing a 32-bit draw by 2^32 gives a number from 0 up to but not including 1, so n below
  // stays within 1 to 12.
  auto unit = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    Owned<RectTrack> track(New<RectTrack>());
    const int n = 1 + static_cast<int>(unit() * 12);
    std::vector<double> times;
    double t = unit() * 1000 - 500;
    for (int k = 0; k < n; ++k) {
      times.push_back(t);
      // Gaps are at least 1, so key times are strictly increasing and no two keys compete for one
      // time. Odd trials stretch the gaps to as much as 10001, even ones stay below 6.
      t += 1 + unit() * (trial % 2 ? 10000 : 5);
    }
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) order[static_cast<size_t>(k)] = k;
    // Only the order of insertion is shuffled. The times and values arrays stay indexed by time
    // order, so neighbours k and k + 1 below are neighbours on the sorted curve.
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<std::array<double, 5>> values(static_cast<size_t>(n));
    std::vector<bool> edge(static_cast<size_t>(n));
    for (int k : order) {
      auto* key = track->Add();
      key->SetTime(times[static_cast<size_t>(k)]);
      edge[static_cast<size_t>(k)] = unit() < 0.25;
      if (edge[static_cast<size_t>(k)]) key->SetValueType(tvtEdge);
      for (int c = 0; c < 5; ++c) {
        // Plateaus and repeated values occur on purpose.
        const double v = unit() < 0.2 && k > 0 ? values[static_cast<size_t>(k - 1)][static_cast<size_t>(c)]
                                               : (unit() - 0.5) * (c == 2 ? 720 : 2);
        // Since keys are visited in shuffled order, the slot at k - 1 may not be filled yet. A
        // repeated value is then the array's initial 0, which is still a valid key value.
        values[static_cast<size_t>(k)][static_cast<size_t>(c)] = v;
        key->SetValues(c, v);
      }
    }
    Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
    TTimeRect& r = *r_owned;
    for (int k = 0; k < n; ++k) {
      Eval(*track, times[static_cast<size_t>(k)], r);
      for (int c = 0; c < 5; ++c)
        EXPECT_EQ(r.GetValues(c), static_cast<float>(values[static_cast<size_t>(k)][static_cast<size_t>(c)]));
    }
    for (int k = 0; k + 1 < n; ++k) {
      for (int s = 1; s < 64; ++s) {
        // The 63 inner points divide the interval into 64 equal parts and leave out both ends,
        // which the loop above has compared exactly.
        const double at = times[static_cast<size_t>(k)] + (times[static_cast<size_t>(k + 1)] - times[static_cast<size_t>(k)]) * s / 64;
        Eval(*track, at, r);
        for (int c = 0; c < 5; ++c) {
          const double a = static_cast<float>(values[static_cast<size_t>(k)][static_cast<size_t>(c)]);
          const double b = static_cast<float>(values[static_cast<size_t>(k + 1)][static_cast<size_t>(c)]);
          // The cubic may overshoot an end value by rounding only. The allowance grows with the
          // values: for ends of 300 and -300 it is about 0.006, for values within 1 at most
          // 0.00003.
          const double slack = 1e-5 * (1 + std::fabs(a) + std::fabs(b));
          EXPECT_GE(r.GetValues(c), std::min(a, b) - slack) << "interval " << k << " component " << c;
          EXPECT_LE(r.GetValues(c), std::max(a, b) + slack) << "interval " << k << " component " << c;
          // The track finds the interval once for all components: the same numbers as the
          // component's own interpolator gives.
          float v, d1, d2;
          track->IP()[static_cast<size_t>(c)]->EvaluateWithDerivates(at, v, d1, d2);
          EXPECT_EQ(r.GetValues(c), v);
          EXPECT_EQ(r.FirstDerivates()[static_cast<size_t>(c)], d1);
          EXPECT_EQ(r.SecondDerivates()[static_cast<size_t>(c)], d2);
        }
      }
    }
    // Offsets of 0.001 catch mistakes right at the border, the large ones show that the held value
    // does not drift with distance.
    for (double outside : {times.front() - 1e5, times.front() - 1e-3, times.back() + 1e-3, times.back() + 1e7}) {
      Eval(*track, outside, r);
      const bool before = outside < times.front();
      const auto& end = before ? values.front() : values.back();
      // With a single key there is no neighbour and so no secant, which is why an edge key alone
      // is still expected to have zero slope.
      const bool corner = n > 1 && (before ? edge.front() : edge.back());
      for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(r.GetValues(c), static_cast<float>(end[static_cast<size_t>(c)]));
        // A smooth end is at rest (up to the rounding of the cubic); a corner ends on its secant.
        if (!corner) {
          EXPECT_NEAR(r.FirstDerivates()[static_cast<size_t>(c)], 0, 1e-4 * (1 + std::fabs(end[static_cast<size_t>(c)])));
        }
      }
    }
  }
}

// The track locates the interval once per evaluation (reusing the previous one when it still
// holds the time); every component must still get exactly what its own interpolator answers,
// also at shared key times, at the ends and outside, in any order of evaluation times.
TEST(KeyFrameTrack, SharedIntervalGivesEachComponentsOwnAnswer) {
  for (bool extrapolate : {false, true}) {
    Owned<RectTrack> t(New<RectTrack>());
    // Set before the first evaluation, because interpolators that already exist keep their
    // clipping mode.
    t->SetExtrapolation(extrapolate);
    // Repeated times give intervals of zero length at the start, in the middle and at the end. The
    // first of the three keys at time 2 is also an edge, so a corner meets a jump.
    const double times[] = {0, 0, 1, 2, 2, 2, 5, 9, 9};
    for (size_t k = 0; k < std::size(times); ++k) {
      auto* key = t->Add();
      key->SetTime(times[k]);
      for (int c = 0; c < 5; ++c) key->SetValues(c, std::sin(1.7 * static_cast<double>(k) + c));
      if (k == 3) key->SetValueType(tvtEdge);
    }
    std::vector<double> at;
    // Steps of 0.25 are exact in binary, so the loop reaches 10 and hits the whole-number key
    // times without rounding. Appending the key times afterwards makes the sequence jump back from
    // 10 to 0.
    for (double q = -1; q <= 10; q += 0.25) at.push_back(q);
    for (double q : times) at.push_back(q);
    std::vector<double> reversed(at.rbegin(), at.rend());
    Owned<TTimeRect> r = NewOwned<TTimeRect>();
    // Walking the times forwards and backwards approaches each interval from both sides, so an
    // interval remembered from the previous evaluation must be given up correctly in either
    // direction.
    for (const auto* order : {&at, &reversed}) {
      for (double q : *order) {
        t->Interpolate(q, *r);
        for (int c = 0; c < 5; ++c) {
          float v, d1, d2;
          // The interpolators are read after Interpolate because evaluating is what creates them.
          t->IP()[static_cast<size_t>(c)]->EvaluateWithDerivates(q, v, d1, d2);
          EXPECT_EQ(r->GetValues(c), v) << q << " " << c;
          EXPECT_EQ(r->FirstDerivates()[static_cast<size_t>(c)], d1) << q << " " << c;
          EXPECT_EQ(r->SecondDerivates()[static_cast<size_t>(c)], d2) << q << " " << c;
        }
      }
    }
  }
}

// The steps build on one another: each evaluation sorts the list, and later index-based calls rely
// on that order.
TEST(KeyFrameTrack, EditsAreSeenAtTheNextEvaluation) {
  auto t = TrackOf<IntTrack>({{3, 30}, {1, 10}, {2, 20}});
  EXPECT_EQ(t->FirstTime(), 3);  // list order until something prepares
  Owned<TTimeInteger> r_owned = NewOwned<TTimeInteger>();
  TTimeInteger& r = *r_owned;
  Eval(*t, 0, r);
  EXPECT_EQ(t->GetItem(0)->Time(), 1);
  EXPECT_EQ(t->LastTime(), 3);

  // Moving a key frame past its neighbour re-sorts at the next evaluation.
  t->GetItem(0)->SetTime(5);
  EXPECT_TRUE(t->GetChanged());
  // The key with value 10 has moved from time 1 to time 5 and is now the last one. Time 10 lies
  // after it, so its value is held.
  EXPECT_EQ(Eval(*t, 10, r).GetValues(0), 10);
  EXPECT_EQ(t->GetItem(2)->Time(), 5);

  // Added through the list: ignored until the next change; through Add: at once.
  auto* quiet = New<TTimeInteger>();
  // The time and value are set before the key frame joins the track, so these setters cannot mark
  // the track as changed.
  quiet->SetTime(100);
  quiet->SetValues(0, 99);
  t->Values().Add(quiet);
  EXPECT_EQ(quiet->Parent(), t.get());
  EXPECT_EQ(Eval(*t, 200, r).GetValues(0), 10);
  auto* loud = t->Add();
  loud->SetTime(300);
  loud->SetValues(0, 7);
  // Adding and editing the second key marks the track changed, and preparing it picks up the quiet
  // key at time 100 as well.
  EXPECT_EQ(Eval(*t, 100, r).GetValues(0), 99);

  // Deleting the last key frame: the curve comes to rest at the new last one, as after a
  // save and load.
  t->Delete(t->Count() - 1);
  Eval(*t, 100, r);
  EXPECT_NEAR(r.FirstDerivates()[0], 0, 1e-4);
  IntTrack* raw = t.get();
  const Bytes saved = Written([&](IKVFStream* s) { EXPECT_TRUE(raw->SaveToStream(s)); });
  Owned<IntTrack> loaded(New<IntTrack>());
  Reading(saved, [&](IKVFStream* s) { EXPECT_TRUE(loaded->LoadFromStream(s)); });
  Owned<TTimeInteger> l_owned = NewOwned<TTimeInteger>();
  TTimeInteger& l = *l_owned;
  // The remaining keys lie at 2, 3, 5 and 100. The samples take both ends and a point inside each
  // of the last two intervals.
  for (double at : {2.0, 4.5, 50.0, 100.0}) {
    Eval(*t, at, r);
    Eval(*loaded, at, l);
    EXPECT_EQ(r.GetValues(0), l.GetValues(0)) << at;
    EXPECT_EQ(r.FirstDerivates()[0], l.FirstDerivates()[0]) << at;
  }
}

// An empty track reports 0 as both its first and last time. Time 0 therefore counts as inside and
// gives index 0 with tiiOk although there is no key frame to fetch, so an index must not be used
// without checking the count.
TEST(KeyFrameTrack, EmptyTracksEvaluateToZeros) {
  Owned<RectTrack> fresh(New<RectTrack>());
  EXPECT_EQ(fresh->Count(), 0);
  EXPECT_EQ(fresh->FirstTime(), 0);
  EXPECT_EQ(fresh->LastTime(), 0);
  EXPECT_EQ(fresh->NextChange(0), -1);
  EXPECT_FALSE(fresh->Interpolate(0));
  EXPECT_EQ(fresh->InitialDirection(), tidNone);
  TTimeIndexInfo info;
  EXPECT_EQ(fresh->GetIndex(0, info), 0);
  EXPECT_EQ(info, tiiOk);
  EXPECT_EQ(fresh->GetIndex(-1, info), -1);
  EXPECT_EQ(info, tiiBeforeFirstValue);
  EXPECT_EQ(fresh->GetIndex(1, info), -1);
  EXPECT_EQ(info, tiiAfterLastValue);

  // Never had key frames, and had them once: both give zeros with zero derivatives.
  Owned<RectTrack> once(New<RectTrack>());
  once->Add()->SetValues(0, 5);
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  // Evaluating before Clear makes the interpolators exist, so this track is emptied after use
  // while the other was never prepared.
  once->Interpolate(0, r);
  once->Clear();
  fresh->Clear();
  for (RectTrack* t : {fresh.get(), once.get()}) {
    for (int c = 0; c < 5; ++c) {
      // The 9s make stale contents visible: zeros can only appear if the evaluation writes the
      // values and both derivative arrays.
      r.SetValues(c, 9);
      r.FirstDerivates()[static_cast<size_t>(c)] = 9;
      r.SecondDerivates()[static_cast<size_t>(c)] = 9;
    }
    t->Interpolate(3, r);
    EXPECT_EQ(r.Time(), 3);
    EXPECT_EQ(r.FirstDerivates(), TArrayOfDouble(5, 0.0));
    EXPECT_EQ(r.SecondDerivates(), TArrayOfDouble(5, 0.0));
    for (int c = 0; c < 5; ++c) EXPECT_EQ(r.GetValues(c), 0);
    EXPECT_EQ(t->GetMaximum(0), 0);
  }
}

TEST(KeyFrameTrack, IndexDistanceAndNextChange) {
  struct Case {
    std::vector<double> times;
    double at;
    int32_t index;
    double distance;
  };
  const Case cases[] = {
      {{10}, 10, 0, -1},      {{10}, 9, -1, -1},       {{10}, 11, -1, -1},
      {{0, 1, 3}, 1, 1, 1},   {{0, 1, 3}, 1.5, 1, 1.5}, {{0, 1, 3}, 3, 2, 2},
      {{0, 1, 3}, 0, 0, 1},   {{0, 4}, 4, 1, 4},        {{0, 4}, 0, 0, 4},
      {{1, 1, 2}, 1, 1, 0},   {{0, 1, 1, 2}, 1, 1, 0},  {{0, 2, 5, 6}, 5.25, 2, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "at " << c.at << " over " << c.times.size() << " keys from " << c.times[0]);
    Owned<IntTrack> t(New<IntTrack>());
    for (double time : c.times) t->Add()->SetTime(time);
    EXPECT_EQ(t->GetIndex(c.at), c.index);
    EXPECT_DOUBLE_EQ(t->Distance(c.at), c.distance);
  }

  auto one = TrackOf<IntTrack>({{10, 4}});
  // A positive result is the time up to which the value holds, 0 means the time is on the only key
  // or in a moving interval, and -1 means nothing follows.
  EXPECT_EQ(one->NextChange(5), 10);
  EXPECT_EQ(one->NextChange(10), 0);
  EXPECT_EQ(one->NextChange(11), -1);
  auto hold = TrackOf<IntTrack>({{0, 1}, {10, 1}, {20, 2}});
  EXPECT_EQ(hold->NextChange(5), 10);  // equal neighbours: nothing moves before the later one
  EXPECT_EQ(hold->NextChange(15), 0);
  // The first two values are equal, yet the direction is already tidRight. Falling values, as in
  // the next line, give tidLeft.
  EXPECT_EQ(hold->InitialDirection(), tidRight);
  EXPECT_EQ(TrackOf<IntTrack>({{0, 2}, {10, 1}})->InitialDirection(), tidLeft);

  EXPECT_THROW((void)hold->GetItem(3), EArgumentOutOfRangeException);
  // A hand-written try block is used because the message is checked too. The added failure catches
  // the case where Delete returns normally.
  try {
    hold->Delete(-1);
    ADD_FAILURE() << "no exception";
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "Argument out of range");
  }
}

// The extrema come with the time at which they occur. Scaling multiplies key times by duration /
// last time: 10 / 5 = 2 turns 0, 2, 5 into 0, 4, 10. A duration of 0 or a last time of 0 leaves
// the times as they are.
TEST(KeyFrameTrack, ExtremaAndScaling) {
  auto t = TrackOf<IntTrack>({{0, 0}, {100, 100}, {200, 0}, {300, -50}});
  double at;
  EXPECT_FLOAT_EQ(t->GetMaximum(0, at), 100);
  EXPECT_DOUBLE_EQ(at, 100);
  EXPECT_FLOAT_EQ(t->GetMinimum(0, at), -50);
  EXPECT_DOUBLE_EQ(at, 300);

  struct Case {
    std::vector<double> times;
    float duration;
    std::vector<double> after;
  };
  const Case cases[] = {
      {{0, 2, 5}, 10, {0, 4, 10}},
      {{0, 2, 5}, 0, {0, 2, 5}},
      {{3, 0}, 10, {3, 0}},  // last time (in list order) 0
  };
  for (const Case& c : cases) {
    Owned<IntTrack> s(New<IntTrack>());
    // Nothing is evaluated before scaling, so the keys 3, 0 stay unsorted and the last one in the
    // list has time 0.
    for (double time : c.times) s->Add()->SetTime(time);
    s->ScaleToDuration(c.duration);
    for (size_t k = 0; k < c.after.size(); ++k) EXPECT_EQ(s->GetItem(static_cast<int32_t>(k))->Time(), c.after[k]);
  }
}

TEST(KeyFrameTrack, ClippingCloneAndAssign) {
  Owned<RectTrack> t(New<RectTrack>());
  for (double time : {0.0, 10.0}) {
    auto* k = t->Add();
    k->SetTime(time);
    // Time 10 gives X = 2, above the upper limit of 1.5, and time 0 gives 0, below the lower limit
    // of 0.5, so both limits take effect.
    k->SetX(time / 5);  // 0 .. 2
    k->SetStretchmode(smStretch);
  }
  t->SetClipping(true);
  t->SetMaxClip(0, 1.5);
  t->SetMinClip(0, 0.5);
  Owned<TTimeRect> clipped = t->Interpolate(0);
  EXPECT_EQ(clipped->X(), 0.5);
  EXPECT_EQ(t->Interpolate(10)->X(), 1.5);
  EXPECT_EQ(clipped->Stretchmode(), smStretchRatio);  // a fresh key frame's default
  EXPECT_EQ(clipped->Y(), 0);                         // no limits set for Y
  Owned<TTimeRect> raw_owned = NewOwned<TTimeRect>();
  TTimeRect& raw = *raw_owned;
  t->Interpolate(10, raw);
  EXPECT_EQ(raw.X(), 2);  // the form with a result key frame never clips

  t->SetExtrapolation(true);
  // A clone takes the key frames as new objects with the clone as parent, along with the clipping
  // switch and limits. Extrapolation is not carried over, so a caller who needs it must set it
  // again, before the clone's first evaluation.
  Owned<RectTrack> c(t->Clone());
  EXPECT_EQ(c->Count(), 2);
  EXPECT_NE(c->GetItem(0), t->GetItem(0));
  EXPECT_EQ(c->GetItem(1)->Parent(), c.get());
  EXPECT_EQ(c->GetItem(1)->Stretchmode(), smStretch);
  EXPECT_TRUE(c->Clipping());
  EXPECT_EQ(c->MaxClip(0), 1.5);
  EXPECT_EQ(c->MinClip(0), 0.5);
  EXPECT_FALSE(c->Extrapolation());
  EXPECT_TRUE(c->GetChanged());

  Owned<RectTrack> a(New<RectTrack>());
  a->Add();
  a->Add();
  a->Add();
  // Assign replaces the three existing key frames with copies of the two in the source. Unlike
  // Clone it leaves the target's clipping switch off.
  a->Assign(t.get());
  EXPECT_EQ(a->Count(), 2);
  EXPECT_EQ(a->GetItem(1)->X(), 2);
  EXPECT_EQ(a->GetItem(1)->Parent(), a.get());
  EXPECT_FALSE(a->Clipping());
}

// Halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. An empty track answers 0, and
// with a single key the value holds at any time, so 123 is arbitrary.
TEST(KeyFrameTrack, IntegerTrackRoundsHalvesToEven) {
  Owned<TTimeToInteger<TTimeInteger>> t(New<TTimeToInteger<TTimeInteger>>());
  EXPECT_EQ(t->GetValueInteger(0), 0);
  auto* k = t->Add();
  for (auto [v, want] : std::vector<std::pair<double, int32_t>>{{2.5, 2}, {3.5, 4}, {-0.5, 0}, {7.25, 7}}) {
    k->SetValues(0, v);
    EXPECT_EQ(t->GetValueInteger(123), want) << v;
  }
  Owned<TTimeToInteger<TTimeInteger>> c(t->Clone());
  EXPECT_EQ(c->GetValueInteger(0), 7);
}

// ---- the track record

TEST(KeyFrameTrackRecord, Bytes) {
  // The later time comes first on purpose. The expected bytes keep that order, so saving must not
  // sort the list.
  auto t = TrackOf<IntTrack>({{100, 7}, {0, -1}});
  t->GetItem(0)->SetValueType(tvtEdge);
  IntTrack* raw = t.get();
  EXPECT_EQ(Written([&](IKVFStream* s) { EXPECT_TRUE(raw->SaveToStream(s)); }),
            Bytes(Rec().I32(2).Str("").Raw(IntKey(100, 1, 7)).Raw(IntKey(0, 0, -1))));
  Owned<IntTrack> empty(New<IntTrack>());
  // Without key frames the record is the count alone, with no marker string after it.
  EXPECT_EQ(Written([&](IKVFStream* s) { EXPECT_TRUE(empty->SaveToStream(s)); }), Bytes(Rec().I32(0)));
}

// A load replaces the previous contents even when it reports failure, so a caller must look at the
// result rather than at the count. What could be read stays in the track, in stored order.
TEST(KeyFrameTrackRecord, Loading) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    std::vector<double> times, values;
  };
  // The older layout as the built-in presets store it: an ANSI marker and key frames with
  // integer times and millionths.
  const Bytes oldRects = Rec()
                             .I32(2)
                             .AnsiStr("TTimeRectValue")
                             .I32(0).U8(0).I32(500000).I32(125000).Sub(Rec().I32(250000).I32(250000).U8(1))
                             .I32(2000).U8(0).I32(875000).I32(500000).Sub(Rec().I32(-1).I32(-1).U8(1));
  const Case cases[] = {
      {"current", Rec().I32(2).Str("").Raw(IntKey(5, 0, 50)).Raw(IntKey(1, 0, 10)), true, {5, 1}, {50, 10}},
      {"no key frames: no marker", Rec().I32(0), true, {}, {}},
      {"negative count", Rec().I32(-3), true, {}, {}},
      {"a newer writer's longer records",
       Rec().I32(1).Str("").Sub(Rec().I32(0).I32(1)).Sub(Rec().F64(4).U8(0).U8(0)).Sub(Rec().F64(40).F64(41)),
       true, {4}, {40}},
      {"a damaged key frame: the others still load",
       Rec().I32(2).Str("").Sub(Rec().I32(0)).Sub(Rec().F64(3).U8(0)).Sub(Rec().U8(1)).Raw(IntKey(9, 0, 90)), false, {0, 9},
       {0, 90}},
      {"count beyond the data", Rec().I32(0x7FFFFFFF).Str("").Raw(IntKey(5, 0, 50)), false, {5, 0}, {50, 0}},
      {"count only", Rec().I32(3), false, {}, {}},
      {"truncated count", Bytes{1, 0}, false, {}, {}},
  };
  // Each record is loaded twice, and the results must not depend on whether the reader delivers
  // short reads.
  for (bool shortReads : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (shortReads ? ", short reads" : ""));
    auto t = TrackOf<IntTrack>({{77, 77}});
    Owned<TTimeInteger> r_owned = NewOwned<TTimeInteger>();
    TTimeInteger& r = *r_owned;
    // Evaluating first means the load has to replace a track that is already prepared. The old key
    // at time 77 must be gone in each case.
    Eval(*t, 0, r);
    Reading(c.bytes, [&](IKVFStream* s) { EXPECT_EQ(t->LoadFromStream(s), c.ok); }, shortReads);
    EXPECT_TRUE(t->GetChanged());
    // Fatal, because GetItem throws on an index outside the list.
    ASSERT_EQ(t->Count(), static_cast<int32_t>(c.times.size()));
    for (size_t k = 0; k < c.times.size(); ++k) {
      EXPECT_EQ(t->GetItem(static_cast<int32_t>(k))->Time(), c.times[k]);
      // A key frame that fails to load stays in the list with time and value 0. In the damaged
      // case the time 3 had been read before the value failed, yet 0 is expected. With an
      // oversized count, one such key frame follows the good one and loading ends there.
      EXPECT_EQ(t->GetItem(static_cast<int32_t>(k))->GetValues(0), c.values[k]);
      EXPECT_EQ(t->GetItem(static_cast<int32_t>(k))->Parent(), t.get());
    }
  }

  Owned<RectTrack> rects(New<RectTrack>());
  Reading(oldRects, [&](IKVFStream* s) { EXPECT_TRUE(rects->LoadFromStream(s)); });
  ASSERT_EQ(rects->Count(), 2);
  EXPECT_EQ(rects->GetItem(0)->Y(), 0.125);
  EXPECT_EQ(rects->GetItem(0)->Width(), 0.25);
  EXPECT_EQ(rects->GetItem(1)->Time(), 2000);
  EXPECT_EQ(rects->GetItem(1)->X(), 0.875);
  EXPECT_EQ(rects->GetItem(1)->Width(), -1);
}

}  // namespace test_time_to_value
