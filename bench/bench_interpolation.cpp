// Interpolation cost: value, first and second derivative of one component at many times, as a
// track asks for them on every frame, against a plain inline cubic Hermite evaluation of the same
// curve (interval by std::upper_bound, the Hermite basis on the node slopes) in the same run; and
// the cost of solving the nodes against copying them (the floor any preparation pays).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/Interpolation.h"

using namespace qb;

namespace {
constexpr int kQueries = 4096;

struct Fixture {
  Owned<TInterpolation> ip = NewOwned<TInterpolation>();
  std::vector<double> times;    // node times, for the reference
  std::vector<double> queries;  // evaluation times spread over the whole range, shuffled

  explicit Fixture(int nodes) {
    uint32_t seed = 12345;
    auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return (seed >> 8) / 16777216.0;
    };
    ip->Data.resize(nodes);
    double t = 0;
    for (int k = 0; k < nodes; ++k) {
      ip->Data[k].Time = t;
      ip->Data[k].x = static_cast<float>(next() * 100);
      ip->Data[k].HardNode = next() < 0.1;
      times.push_back(t);
      t += 10 + next() * 90;
    }
    ip->SolveHermite();
    for (int q = 0; q < kQueries; ++q) queries.push_back(next() * times.back());
  }
};

// The reference: everything inline, one interval search for value and both derivatives.
struct Reference {
  float value, d1, d2;
};
inline Reference HermiteReference(const Fixture& f, double time) {
  const auto& d = f.ip->Data;
  const size_t n = d.size();
  size_t i = static_cast<size_t>(std::upper_bound(f.times.begin(), f.times.end(), time) - f.times.begin());
  i = i == 0 ? 0 : std::min(i - 1, n - 2);
  const float h = d[i].h;
  const float s = static_cast<float>(time - d[i].Time) / h;
  const float m0 = (d[i].HardNode ? d[i].DeltaX : d[i].Dx) * h;
  const float m1 = (d[i + 1].HardNode ? d[i].DeltaX : d[i + 1].Dx) * h;
  const float y0 = d[i].x, y1 = d[i + 1].x;
  const float s2 = s * s, s3 = s2 * s;
  const float value = (2 * s3 - 3 * s2 + 1) * y0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * y1 + (s3 - s2) * m1;
  const float d1 = ((6 * s2 - 6 * s) * y0 + (3 * s2 - 4 * s + 1) * m0 + (-6 * s2 + 6 * s) * y1 + (3 * s2 - 2 * s) * m1) / h;
  const float d2 = ((12 * s - 6) * y0 + (6 * s - 4) * m0 + (-12 * s + 6) * y1 + (6 * s - 2) * m1) / (h * h);
  return {value, d1, d2};
}

void BM_ReferenceHermite(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  // Both sides compute the same curve.
  for (double t : f.queries) {
    const Reference r = HermiteReference(f, t);
    if (std::fabs(r.value - static_cast<float>(f.ip->Evaluate(t))) > 1e-3f ||
        std::fabs(r.d1 - f.ip->Differentiate(t, 1)) > 1e-3f) {
      state.SkipWithError("the reference computes another curve");
      return;
    }
  }
  for (auto _ : state) {
    float sum = 0;
    for (double t : f.queries) {
      const Reference r = HermiteReference(f, t);
      sum += r.value + r.d1 + r.d2;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_ReferenceHermite)->Arg(4)->Arg(64)->Arg(1024);

void BM_InterpolationEvaluate(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const TInterpolation& ip = *f.ip;
  for (auto _ : state) {
    float sum = 0;
    for (double t : f.queries)
      sum += static_cast<float>(ip.Evaluate(t, -1)) + ip.Differentiate(t, 1, -1) + ip.Differentiate(t, 2, -1);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_InterpolationEvaluate)->Arg(4)->Arg(64)->Arg(1024);

void BM_InterpolationEvaluateWithDerivates(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  const TInterpolation& ip = *f.ip;
  for (auto _ : state) {
    float sum = 0;
    for (double t : f.queries) {
      float v, d1, d2;
      ip.EvaluateWithDerivates(t, v, d1, d2);
      sum += v + d1 + d2;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_InterpolationEvaluateWithDerivates)->Arg(4)->Arg(64)->Arg(1024);

void BM_CopyNodes(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  TArrayOfBasicValues copy;
  for (auto _ : state) {
    copy = f.ip->Data;
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyNodes)->Arg(64)->Arg(1024);

void BM_SolveHermite(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    f.ip->SolveHermite();
    benchmark::DoNotOptimize(f.ip->Coefficients.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SolveHermite)->Arg(64)->Arg(1024);
}  // namespace

BENCHMARK_MAIN();
