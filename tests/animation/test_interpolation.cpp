#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "animation/Interpolation.h"

namespace test_interpolation {

using namespace qb;

namespace {
struct Node {
  double t;
  float x;
  bool hard = false;
};

// An interpolator solved over the nodes, as a track prepares it (end slopes 0).
Owned<TInterpolation> Solved(const std::vector<Node>& nodes, TInterpolationClip clip = ipClamp, float diffStart = 0,
                             float diffStop = 0) {
  auto ip = NewOwned<TInterpolation>();
  ip->Clipping = clip;
  ip->DiffStart = diffStart;
  ip->DiffStop = diffStop;
  ip->Data.assign(nodes.size(), TBasicValue{});
  for (size_t k = 0; k < nodes.size(); ++k) {
    ip->Data[k].Time = nodes[k].t;
    ip->Data[k].x = nodes[k].x;
    ip->Data[k].HardNode = nodes[k].hard;
  }
  ip->SolveHermite(ip->Data);
  return ip;
}

// Deterministic pseudo-random node sets: uneven spacing, plateaus, reversals, some hard nodes.
std::vector<std::vector<Node>> NodeSets() {
  std::mt19937 rng(20261212);
  auto unit = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
  std::vector<std::vector<Node>> sets = {
      {{0, 0}, {1000, 100}},
      {{0, 0}, {100, 10}, {200, 100}},
      {{0, 0}, {100, 100}, {200, 0}},
      {{0, 5}, {50, 5}, {60, -3}, {61, 40}, {3000, 40}, {3001, 41}},
      {{-10, 1}, {0, 2, true}, {10, 1}, {20, 1, true}, {30, 0}},
      {{0, 0.25f}, {0.001, 0.5f}, {0.002, 0.75f}, {0.5, 0.8f}},
  };
  for (int s = 0; s < 12; ++s) {
    std::vector<Node> nodes;
    double t = unit() * 100 - 50;
    const int n = 2 + static_cast<int>(unit() * 14);
    const double scale = s % 3 == 0 ? 1e-3 : s % 3 == 1 ? 1.0 : 1e4;
    for (int k = 0; k < n; ++k) {
      const double r = unit();
      const float x = r < 0.15 && !nodes.empty() ? nodes.back().x : static_cast<float>((unit() - 0.5) * 2 * scale);
      nodes.push_back({t, x, unit() < 0.2});
      t += 0.5 + unit() * 500;
    }
    sets.push_back(nodes);
  }
  return sets;
}
}  // namespace

TEST(Interpolation, TwoNodesEaseInAndOut) {
  auto ip = Solved({{0, 0}, {1000, 100}});
  EXPECT_FLOAT_EQ(ip->Evaluate(500), 50);
  EXPECT_FLOAT_EQ(ip->Differentiate(500, 1), 0.15f);
  EXPECT_EQ(ip->Evaluate(-1), 0);
  EXPECT_EQ(ip->Evaluate(0), 0);
  EXPECT_EQ(ip->Evaluate(1000), 100);
  EXPECT_EQ(ip->Evaluate(5000), 100);
  for (double t : {-50.0, 0.0, 1000.0, 1e6}) EXPECT_NEAR(ip->Differentiate(t, 1), 0, 1e-6) << t;
  EXPECT_FLOAT_EQ(ip->Differentiate(0, 2), 6e-4f);
  EXPECT_EQ(ip->Differentiate(500, 3), 0);
  EXPECT_EQ(ip->Differentiate(500, 0), 0);
}

TEST(Interpolation, InteriorSlopes) {
  struct Case {
    std::vector<Node> nodes;
    float middleSlope;
  } cases[] = {
      {{{0, 0}, {100, 10}, {200, 100}}, 0.18f},  // harmonic mean of 0.1 and 0.9, weights 300/300
      {{{0, 0}, {100, 100}, {200, 0}}, 0},       // opposite secants: a peak at the node
      {{{0, 5}, {100, 5}, {200, 7}}, 0},         // a flat secant beside a rising one
      {{{0, 3}, {10, 2}, {40, 1}}, 120.0f / (70 / -0.1f + 50 / (-1 / 30.0f))},  // uneven: weights 70, 50
  };
  for (const auto& c : cases) {
    auto ip = Solved(c.nodes);
    EXPECT_NEAR(ip->Data[1].Dx, c.middleSlope, 1e-6) << c.nodes[1].x;
    EXPECT_NEAR(ip->Differentiate(c.nodes[1].t, 1), c.middleSlope, 1e-6) << c.nodes[1].x;
    EXPECT_EQ(ip->Data[0].Dx, 0);  // clamped ends stay at rest
    EXPECT_EQ(ip->Data[2].Dx, 0);
  }
  // The peak of 0, 100, 0 is the node itself.
  auto peak = Solved({{0, 0}, {100, 100}, {200, 0}});
  float at = 0;
  EXPECT_EQ(peak->GlobalMaximum(at), 100);
  EXPECT_EQ(at, 100);
}

TEST(Interpolation, HardNodesMakeCorners) {
  auto corner = Solved({{0, 0}, {100, 100, true}, {200, 0}});
  EXPECT_NEAR(corner->Differentiate(100 - 1e-9, 1, 0), 1, 1e-5);  // incoming ends on its secant
  EXPECT_NEAR(corner->Differentiate(100, 1), -1, 1e-5);           // outgoing starts on its own
  EXPECT_NEAR(corner->Differentiate(0, 1), 0, 1e-6);
  EXPECT_EQ(corner->LeftDiff(1), -1);
  EXPECT_EQ(corner->RightDiff(0), 1);

  auto lines = Solved({{0, 0, true}, {100, 100, true}, {200, 0, true}});
  for (double t : {10.0, 37.5, 50.0, 99.0, 150.0, 180.0}) {
    EXPECT_NEAR(lines->Evaluate(t), t <= 100 ? t : 200 - t, 1e-4) << t;
    EXPECT_NEAR(lines->Differentiate(t, 2), 0, 1e-7) << t;
  }
}

TEST(Interpolation, LinearExtrapolationContinuesAlongTheEndSlopes) {
  auto ip = Solved({{0, 10}, {100, 20}}, ipLinearExtrapolation, 2, -1);
  EXPECT_FLOAT_EQ(ip->Evaluate(-2), 6);
  EXPECT_FLOAT_EQ(ip->Evaluate(103), 17);
  EXPECT_EQ(ip->Differentiate(-2, 1), 2);
  EXPECT_EQ(ip->Differentiate(103, 1), -1);
  EXPECT_EQ(ip->Differentiate(-2, 2), 0);
  EXPECT_EQ(ip->Differentiate(103, 2), 0);
  for (double t : {-2.0, 0.0, 50.0, 100.0, 103.0}) {
    float v, d1, d2;
    ip->EvaluateWithDerivates(t, v, d1, d2);
    EXPECT_EQ(v, ip->Evaluate(t)) << t;
    EXPECT_EQ(d1, ip->Differentiate(t, 1)) << t;
    EXPECT_EQ(d2, ip->Differentiate(t, 2)) << t;
  }
  // The curve meets the lines: end values and end slopes are continuous.
  EXPECT_EQ(ip->Evaluate(0), 10);
  EXPECT_EQ(ip->Evaluate(100), 20);
  EXPECT_NEAR(ip->Differentiate(0, 1), 2, 1e-5);
  EXPECT_NEAR(ip->Differentiate(100, 1), -1, 1e-4);
}

TEST(Interpolation, IntervalSearch) {
  auto ip = Solved({{0, 1}, {10, 2}, {20, 3}});
  struct Case {
    double t;
    int32_t interval;
  } cases[] = {{5, 0}, {10, 1}, {20, 1}, {-1, 0}, {25, 2}, {0, 0}, {19.999, 1}, {9.999, 0}};
  for (const auto& c : cases) EXPECT_EQ(ip->Intervall(c.t), c.interval) << c.t;
  EXPECT_EQ(Solved({{3, 1}})->Intervall(7), 0);
  // Larger tables (of every size up to 40, with and without repeated times) agree with a linear
  // scan, also at the node times themselves.
  for (int size = 2; size <= 40; ++size) {
    for (bool repeats : {false, true}) {
      std::vector<Node> many;
      for (int k = 0; k < size; ++k) many.push_back({repeats ? (k / 2) * 5.0 : k * 7.0 + (k % 5), static_cast<float>(k)});
      auto big = Solved(many);
      for (double t = many.front().t; t <= many.back().t; t += 0.5) {
        int32_t want = 0;
        while (want + 1 < size - 1 && many[want + 1].t <= t) ++want;
        ASSERT_EQ(big->Intervall(t), want) << size << (repeats ? " repeated" : "") << " at " << t;
      }
    }
  }
}

TEST(Interpolation, DegenerateNodeSets) {
  auto none = Solved({});
  float at = 9;
  for (double t : {-1.0, 0.0, 1e9}) {
    EXPECT_EQ(none->Evaluate(t), 0);
    EXPECT_EQ(none->Differentiate(t, 1), 0);
  }
  EXPECT_EQ(none->GlobalMaximum(at), 0);
  EXPECT_EQ(at, 0);

  for (TInterpolationClip clip : {ipClamp, ipLinearExtrapolation}) {
    auto one = Solved({{42, 7}}, clip, 3, 3);
    for (double t : {-100.0, 42.0, 1e6}) {
      EXPECT_EQ(one->Evaluate(t), 7) << t;
      EXPECT_EQ(one->Differentiate(t, 1), 0) << t;
    }
    EXPECT_EQ(one->GlobalMinimum(at), 7);
    EXPECT_EQ(at, 42);
  }

  // Equal times: a tiny but non-zero interval, every value and slope finite.
  auto twins = Solved({{0, 0}, {50, 1}, {50, 3}, {100, 4}});
  EXPECT_EQ(twins->Data[1].h, 1e-6f);
  for (double t = -10; t <= 110; t += 0.5) {
    EXPECT_TRUE(std::isfinite(twins->Evaluate(t))) << t;
    EXPECT_TRUE(std::isfinite(twins->Differentiate(t, 1))) << t;
    EXPECT_TRUE(std::isfinite(twins->Differentiate(t, 2))) << t;
  }
  EXPECT_EQ(twins->Evaluate(50), 3);  // the later of the two
  EXPECT_EQ(twins->Intervall(50), 2);
  auto endTwins = Solved({{0, 0}, {50, 1}, {50, 3}});
  EXPECT_EQ(endTwins->Evaluate(50), 3);
  EXPECT_EQ(endTwins->Evaluate(80), 3);

  // Unsorted nodes (the caller's duty broken) give some finite curve, never a read out of range.
  auto unsorted = Solved({{10, 1}, {0, 2}, {5, 3}, {-4, 0}});
  for (double t = -10; t <= 20; t += 0.25) {
    EXPECT_TRUE(std::isfinite(unsorted->Evaluate(t))) << t;
    EXPECT_TRUE(std::isfinite(unsorted->Differentiate(t, 1))) << t;
    const int32_t i = unsorted->Intervall(t);
    EXPECT_TRUE(i >= 0 && i <= 3) << t;
  }

  // Nodes never solved: no cubic is read that does not exist.
  auto raw = NewOwned<TInterpolation>();
  raw->Data = {{0, 1}, {10, 2}};
  EXPECT_EQ(raw->Evaluate(5), 1);
  EXPECT_EQ(raw->Differentiate(5, 1), 0);
  float v = 9, d1 = 9, d2 = 9;
  raw->EvaluateWithDerivates(5, v, d1, d2);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(d1, 0);
  EXPECT_EQ(d2, 0);
  EXPECT_EQ(raw->Evaluate(5, 7), 1);
  // An explicit interval index beyond the last interval uses the last cubic.
  auto ip = Solved({{0, 0}, {10, 10}, {20, 0}});
  EXPECT_EQ(ip->Evaluate(15, 5), ip->Evaluate(15, 1));
  EXPECT_EQ(ip->Differentiate(15, 1, 5), ip->Differentiate(15, 1, 1));
}

TEST(Interpolation, InvariantsOverWholeRanges) {
  for (const auto& nodes : NodeSets()) {
    SCOPED_TRACE(testing::Message() << nodes.size() << " nodes from " << nodes.front().t);
    auto ip = Solved(nodes);
    const size_t n = nodes.size();
    // Every node is hit exactly.
    for (size_t k = 0; k < n; ++k) EXPECT_EQ(ip->Evaluate(nodes[k].t), nodes[k].x) << k;
    // Clamped outside.
    const double span = nodes.back().t - nodes.front().t;
    for (double d : {1e-9, 1.0, span, 1e12}) {
      EXPECT_EQ(ip->Evaluate(nodes.front().t - d), nodes.front().x);
      EXPECT_EQ(ip->Evaluate(nodes.back().t + d), nodes.back().x);
    }
    for (size_t k = 0; k + 1 < n; ++k) {
      const float lo = std::min(nodes[k].x, nodes[k + 1].x), hi = std::max(nodes[k].x, nodes[k + 1].x);
      const int dir = nodes[k + 1].x > nodes[k].x ? 1 : nodes[k + 1].x < nodes[k].x ? -1 : 0;
      const double t0 = nodes[k].t, h = nodes[k + 1].t - t0;
      float prev = nodes[k].x;
      const int steps = 97;
      for (int j = 1; j < steps; ++j) {
        const double t = t0 + h * j / steps;
        const float v = ip->Evaluate(t);
        // Never beyond the interval's end values, and monotone where the values are.
        ASSERT_GE(v, lo) << "interval " << k << " at " << t;
        ASSERT_LE(v, hi) << "interval " << k << " at " << t;
        if (dir > 0) {
          ASSERT_GE(v, prev) << "interval " << k << " at " << t;
        }
        if (dir < 0) {
          ASSERT_LE(v, prev) << "interval " << k << " at " << t;
        }
        if (dir == 0) {
          ASSERT_EQ(v, lo) << "interval " << k << " at " << t;
        }
        prev = v;
        // The combined evaluation answers exactly what the three single calls answer.
        float cv, cd1, cd2;
        ip->EvaluateWithDerivates(t, cv, cd1, cd2);
        ASSERT_EQ(cv, v);
        ASSERT_EQ(cd1, ip->Differentiate(t, 1));
        ASSERT_EQ(cd2, ip->Differentiate(t, 2));
        // The first derivative has the direction of the values and agrees with their change.
        const float d1 = ip->Differentiate(t, 1);
        if (dir > 0) {
          ASSERT_GE(d1, -1e-6f * (hi - lo) / h);
        }
        if (dir < 0) {
          ASSERT_LE(d1, 1e-6f * (hi - lo) / h);
        }
        const double e = h * 1e-3;
        const double numeric = (static_cast<double>(ip->Evaluate(t + e)) - ip->Evaluate(t - e)) / (2 * e);
        const double scale = (hi - lo) / h + 1e-30;
        ASSERT_NEAR(d1 / scale, numeric / scale, 2e-2) << "interval " << k << " at " << t;
        const double numeric2 = (static_cast<double>(ip->Differentiate(t + e, 1)) - ip->Differentiate(t - e, 1)) / (2 * e);
        ASSERT_NEAR(ip->Differentiate(t, 2) * h / scale, numeric2 * h / scale, 2e-2) << "interval " << k << " at " << t;
      }
      // Continuous at the nodes: the end of each cubic meets the next node.
      EXPECT_NEAR(EvaluatePoly3(ip->Coefficients[k], static_cast<float>(ip->Data[k].h)), nodes[k + 1].x,
                  1e-4f * (std::fabs(nodes[k + 1].x) + hi - lo) + 1e-30f);
    }
  }
}

TEST(Interpolation, ExtremaOfIntervalsAndCurve) {
  auto neg = Solved({{0, -5}, {10, -1}, {30, -8}, {40, -2}});
  float at = 0;
  EXPECT_FLOAT_EQ(neg->GlobalMaximum(at), -1);
  EXPECT_NEAR(at, 10, 1e-4);
  EXPECT_FLOAT_EQ(neg->GlobalMinimum(at), -8);
  EXPECT_NEAR(at, 30, 1e-4);
  EXPECT_FLOAT_EQ(neg->Maximum(2, at), -2);
  EXPECT_NEAR(at, 40, 1e-4);
  EXPECT_FLOAT_EQ(neg->Minimum(0, at), -5);
  EXPECT_NEAR(at, 0, 1e-4);
  EXPECT_EQ(neg->Maximum(3, at), 0);  // no such interval
  EXPECT_EQ(at, 0);

  auto flat = Solved({{1, 4}, {2, 4}, {5, 4}});
  EXPECT_EQ(flat->GlobalMaximum(at), 4);
  EXPECT_EQ(at, 5);
  EXPECT_EQ(flat->GlobalMinimum(at), 4);
  EXPECT_EQ(at, 5);

  // Under extrapolation an end slope against the values makes an interior extremum.
  auto dip = Solved({{0, 0}, {10, 10}}, ipLinearExtrapolation, -3, 0);
  EXPECT_LT(dip->GlobalMinimum(at), 0);
  EXPECT_GT(at, 0);
  EXPECT_LT(at, 10);
  EXPECT_NEAR(dip->Differentiate(at, 1), 0, 1e-4);
}

TEST(Interpolation, HermiteFormsAgreeWithTheSolvedCurve) {
  auto ip = Solved({{0, 0}, {40, 10, true}, {100, 25}, {130, 20}});
  for (int i = 0; i < 3; ++i) {
    const TBasicValue& a = ip->Data[i];
    const TBasicValue& b = ip->Data[i + 1];
    for (float s : {0.0f, a.h * 0.3f, a.h * 0.75f}) {
      const double t = a.Time + s;
      const float dl = ip->LeftDiff(i), dr = ip->RightDiff(i);
      EXPECT_NEAR(TInterpolation::Hermite(a.h, s, a.x, b.x, dl, dr), ip->Evaluate(t), 1e-4) << i << " " << s;
      EXPECT_NEAR(TInterpolation::HermiteDiff(a.h, s, 0, 0, dl, dr, a.DeltaX), ip->Differentiate(t, 1), 1e-5);
      EXPECT_NEAR(TInterpolation::HermiteDiff2(a.h, s, 0, 0, dl, dr, a.DeltaX), ip->Differentiate(t, 2), 1e-6);
    }
  }
}

TEST(Interpolation, EvaluateFSolvesByKind) {
  // The not-a-knot spline reproduces a cubic exactly (up to rounding).
  auto f = [](double t) { return t * t * t - 2 * t * t + 0.5 * t + 1; };
  TArrayOfBasicValues nodes;
  for (double t : {0.0, 0.5, 1.5, 2.0, 3.0}) nodes.push_back({t, static_cast<float>(f(t))});
  auto ip = NewOwned<TInterpolation>();
  ip->SetType(ipSpline);
  EXPECT_EQ(ip->Typ(), ipSpline);
  for (double t = 0; t <= 3; t += 0.125) EXPECT_NEAR(ip->EvaluateF(nodes, t), f(t), 1e-4) << t;
  EXPECT_NEAR(nodes[0].Dx, 0.5, 1e-4);  // derived fields are visible to the caller
  EXPECT_NEAR(ip->Differentiate(1.0, 1), 3 - 4 + 0.5, 1e-4);

  // The Hermite kind through EvaluateF is the same curve as SolveHermite.
  TArrayOfBasicValues hv = {{0, 0}, {100, 10}, {200, 100}};
  auto h = NewOwned<TInterpolation>();
  EXPECT_EQ(h->EvaluateF(hv, 150), Solved({{0, 0}, {100, 10}, {200, 100}})->Evaluate(150));
  EXPECT_FLOAT_EQ(hv[1].Dx, 0.18f);
  // An empty array keeps the nodes; a change of kind discards them.
  TArrayOfBasicValues empty;
  EXPECT_EQ(h->EvaluateF(empty, 200), 100);
  h->SetType(ipHermite);
  EXPECT_EQ(h->Data.size(), 3u);
  h->SetType(ipBezier);
  EXPECT_TRUE(h->Data.empty());
  // The Bézier kind has no solver; it must not read cubics that do not exist.
  TArrayOfBasicValues more = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
  EXPECT_TRUE(std::isfinite(h->EvaluateF(more, 3.5)));
}

}  // namespace test_interpolation
