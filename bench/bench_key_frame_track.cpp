// Key-frame track cost: evaluating a rectangle track (five components, value and both derivatives
// each) at many times, against an inline five-component cubic Hermite evaluation of the same curve
// in the same run (one interval search by std::upper_bound, the Hermite basis on the node slopes);
// and re-preparing a 1000-key track after one key frame moved, against solving the five
// components' nodes alone and against copying the key values (the floors any preparation pays). Evaluation must not allocate: the program counts allocations
// and fails the benchmark when an evaluation makes one.
// The replaced global operator new/delete below pair malloc with free; GCC cannot see that they
// are a matching pair once inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "animation/TimeToValue.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace qb;

namespace {
constexpr int kQueries = 4096;
using RectTrack = TTimeToValue<TTimeRect>;

uint32_t gSeed = 12345;
double Next() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return (gSeed >> 8) / 16777216.0;
}

struct Fixture {
  Owned<RectTrack> track{New<RectTrack>()};
  std::vector<double> queries;

  explicit Fixture(int keys) {
    gSeed = 12345;
    double t = 0;
    for (int k = 0; k < keys; ++k) {
      TTimeRect* key = track->Add();
      key->SetTime(t);
      for (int c = 0; c < 5; ++c) key->SetValues(c, Next() * 100);
      if (Next() < 0.1) key->SetValueType(tvtEdge);
      t += 10 + Next() * 90;
    }
    const double last = track->LastTime();
    for (int q = 0; q < kQueries; ++q) queries.push_back(Next() * last);
    Owned<TTimeRect> prepare_owned = NewOwned<TTimeRect>();
    TTimeRect& prepare = *prepare_owned;
    track->Interpolate(0, prepare);
  }
};

// The reference: the solved nodes copied into flat arrays, everything inline.
struct Reference {
  std::vector<double> times;
  struct Node {
    float x[5], m[5];  // value and slope per component
  };
  std::vector<Node> nodes;
  std::vector<std::array<float, 5>> secants;
  std::vector<float> h;
  std::vector<uint8_t> hard;

  explicit Reference(RectTrack& track) {
    const auto& d0 = track.IP()[0]->Data;
    const size_t n = d0.size();
    nodes.resize(n);
    secants.resize(n);
    for (size_t k = 0; k < n; ++k) {
      times.push_back(d0[k].Time);
      h.push_back(d0[k].h);
      hard.push_back(d0[k].HardNode);
      for (int c = 0; c < 5; ++c) {
        const TBasicValue& b = track.IP()[static_cast<size_t>(c)]->Data[k];
        nodes[k].x[c] = b.x;
        nodes[k].m[c] = b.Dx;
        secants[k][static_cast<size_t>(c)] = b.DeltaX;
      }
    }
  }

  // Value, first and second derivative of the five components at time (inside the nodes).
  void Evaluate(double time, float* v, float* d1, float* d2) const {
    const size_t n = times.size();
    size_t i = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin());
    i = i == 0 ? 0 : std::min(i - 1, n - 2);
    const float hi = h[i];
    const float s = static_cast<float>(time - times[i]) / hi;
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
    const float g00 = 6 * s2 - 6 * s, g10 = 3 * s2 - 4 * s + 1, g01 = -6 * s2 + 6 * s, g11 = 3 * s2 - 2 * s;
    const float k00 = 12 * s - 6, k10 = 6 * s - 4, k01 = -12 * s + 6, k11 = 6 * s - 2;
    const Node& a = nodes[i];
    const Node& b = nodes[i + 1];
    for (int c = 0; c < 5; ++c) {
      const float m0 = (hard[i] ? secants[i][static_cast<size_t>(c)] : a.m[c]) * hi;
      const float m1 = (hard[i + 1] ? secants[i][static_cast<size_t>(c)] : b.m[c]) * hi;
      v[c] = h00 * a.x[c] + h10 * m0 + h01 * b.x[c] + h11 * m1;
      d1[c] = (g00 * a.x[c] + g10 * m0 + g01 * b.x[c] + g11 * m1) / hi;
      d2[c] = (k00 * a.x[c] + k10 * m0 + k01 * b.x[c] + k11 * m1) / (hi * hi);
    }
  }
};

void BM_ReferenceHermite5(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  Reference ref(*f.track);
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  for (double t : f.queries) {  // both sides compute the same curve
    float v[5], d1[5], d2[5];
    ref.Evaluate(t, v, d1, d2);
    f.track->Interpolate(t, r);
    for (int c = 0; c < 5; ++c) {
      const double tol = 1e-4 * (1 + std::fabs(v[c]) + std::fabs(d1[c]));
      if (std::fabs(v[c] - r.GetValues(c)) > tol || std::fabs(d1[c] - r.FirstDerivates()[static_cast<size_t>(c)]) > tol) {
        state.SkipWithError("the reference computes another curve");
        return;
      }
    }
  }
  for (auto _ : state) {
    float sum = 0;
    for (double t : f.queries) {
      float v[5], d1[5], d2[5];
      ref.Evaluate(t, v, d1, d2);
      for (int c = 0; c < 5; ++c) sum += v[c] + d1[c] + d2[c];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ReferenceHermite5)->Arg(4)->Arg(64)->Arg(1024);

void BM_ReferenceHermite5Sequential(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::sort(f.queries.begin(), f.queries.end());
  Reference ref(*f.track);
  for (auto _ : state) {
    float sum = 0;
    for (double t : f.queries) {
      float v[5], d1[5], d2[5];
      ref.Evaluate(t, v, d1, d2);
      for (int c = 0; c < 5; ++c) sum += v[c] + d1[c] + d2[c];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ReferenceHermite5Sequential)->Arg(4)->Arg(64)->Arg(1024);

void BM_TrackInterpolate(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  const uint64_t before = gAllocations.load();
  for (double t : f.queries) f.track->Interpolate(t, r);
  if (gAllocations.load() != before) {
    state.SkipWithError("an evaluation allocated");
    return;
  }
  for (auto _ : state) {
    double sum = 0;
    for (double t : f.queries) {
      f.track->Interpolate(t, r);
      for (int c = 0; c < 5; ++c)
        sum += r.GetValues(c) + r.FirstDerivates()[static_cast<size_t>(c)] + r.SecondDerivates()[static_cast<size_t>(c)];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TrackInterpolate)->Arg(4)->Arg(64)->Arg(1024);

// The ratio the goal is about, taken in one run: every iteration times the inline Hermite and
// the track over the same random times, one after the other (the side that goes first
// alternates), so that a change of the machine's load between two separate benchmarks cannot
// make or break the ratio. "ratio" = the track's median pass / the reference's median pass.
void BM_TrackInterpolate_vs_Hermite5(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Fixture f(static_cast<int>(state.range(0)));
  Reference ref(*f.track);
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  const auto reference = [&] {
    float sum = 0;
    for (double t : f.queries) {
      float v[5], d1[5], d2[5];
      ref.Evaluate(t, v, d1, d2);
      for (int c = 0; c < 5; ++c) sum += v[c] + d1[c] + d2[c];
    }
    benchmark::DoNotOptimize(sum);
  };
  const auto ours = [&] {
    double sum = 0;
    for (double t : f.queries) {
      f.track->Interpolate(t, r);
      for (int c = 0; c < 5; ++c)
        sum += r.GetValues(c) + r.FirstDerivates()[static_cast<size_t>(c)] + r.SecondDerivates()[static_cast<size_t>(c)];
    }
    benchmark::DoNotOptimize(sum);
  };
  const auto timed = [](const auto& Pass) {
    const auto t0 = Clock::now();
    Pass();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  std::vector<double> refTimes, ourTimes;
  bool oursFirst = false;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (oursFirst) {
      b = timed(ours);
      a = timed(reference);
    } else {
      a = timed(reference);
      b = timed(ours);
    }
    oursFirst = !oursFirst;
    refTimes.push_back(a);
    ourTimes.push_back(b);
    state.SetIterationTime(a + b);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double refMedian = median(refTimes), ourMedian = median(ourTimes);
  state.counters["ours_us"] = ourMedian * 1e6;
  state.counters["reference_us"] = refMedian * 1e6;
  state.counters["ratio"] = refMedian > 0 ? ourMedian / refMedian : 0;
}
BENCHMARK(BM_TrackInterpolate_vs_Hermite5)->Arg(4)->Arg(64)->Arg(1024)->UseManualTime()->Iterations(301);

// Playback: evaluation times in increasing order, as a player asks for them frame by frame.
void BM_TrackInterpolateSequential(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::sort(f.queries.begin(), f.queries.end());
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  for (auto _ : state) {
    double sum = 0;
    for (double t : f.queries) {
      f.track->Interpolate(t, r);
      for (int c = 0; c < 5; ++c)
        sum += r.GetValues(c) + r.FirstDerivates()[static_cast<size_t>(c)] + r.SecondDerivates()[static_cast<size_t>(c)];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TrackInterpolateSequential)->Arg(4)->Arg(64)->Arg(1024);

// One key frame moves past a neighbour; the next evaluation sorts, rebuilds and solves.
void BM_TrackReprepare(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  Owned<TTimeRect> r_owned = NewOwned<TTimeRect>();
  TTimeRect& r = *r_owned;
  const int32_t mid = f.track->Count() / 2;
  bool flip = false;
  for (auto _ : state) {
    TTimeRect* key = f.track->GetItem(mid);
    const double prev = f.track->GetItem(mid - 1)->Time(), next = f.track->GetItem(mid + 1)->Time();
    key->SetTime(flip ? prev - 1 : next + 1);  // jumps over a neighbour: the list needs sorting
    flip = !flip;
    f.track->Interpolate(0, r);
    benchmark::DoNotOptimize(r.GetValuesPtr());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TrackReprepare)->Arg(1000);

// What any preparation must do at least once per edit: solve the five components' nodes.
void BM_SolveComponents(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (auto& ip : f.track->IP()) ip->SolveHermite();
    benchmark::DoNotOptimize(f.track->IP()[0]->Coefficients.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SolveComponents)->Arg(1000);

// The floor: copying the five components of every key frame into single-precision arrays.
void BM_CopyKeyValues(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::array<std::vector<float>, 5> out;
  for (auto& o : out) o.resize(static_cast<size_t>(f.track->Count()));
  for (auto _ : state) {
    for (int32_t k = 0; k < f.track->Count(); ++k) {
      const TTimeRect* key = f.track->GetItem(k);
      for (int c = 0; c < 5; ++c) out[static_cast<size_t>(c)][static_cast<size_t>(k)] = static_cast<float>(key->GetValues(c));
    }
    benchmark::DoNotOptimize(out[0].data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyKeyValues)->Arg(1000);
}  // namespace

BENCHMARK_MAIN();
