// Rectangle-track cost. Unset sizes (-1, -2) are resolved once per preparation, so evaluating a
// rectangle track whose key frames leave most sizes unset must cost the same as evaluating the
// plain key-frame track over the same (explicit) sizes: compare BM_RectTrackUnsetSizes with
// BM_PlainTrackExplicitSizes (items per second, ratio about 1). BM_RectTrackTangential shows the
// price of an angle that follows the motion (at most 20 probes of two interpolators per
// evaluation) against the same track without it, and BM_GetRectRunOfUnset the cost of resolving
// one key frame's rectangle at the end of a run of unset sizes, per key frame of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "animation/TimeToVector.h"

using namespace qb;

namespace {
constexpr int kQueries = 4096;

uint32_t gSeed = 6289;
double Next() {
  gSeed = gSeed * 1664525u + 1013904223u;
  return (gSeed >> 8) / 16777216.0;
}

// Key frames at increasing times; every other one leaves its size unset (Unset) or repeats the
// previous size explicitly (so both tracks describe the same curves).
template <class Track>
Owned<Track> MakeTrack(int keys, bool Unset) {
  gSeed = 6289;
  Owned<Track> track(New<Track>());
  double t = 0, w = 0.5, h = 0.5;
  for (int k = 0; k < keys; ++k) {
    TTimeRect* key = track->Add();
    key->SetTime(t);
    t += 10 + Next() * 1000;
    key->SetX(Next());
    key->SetY(Next());
    if (k % 2 == 0) {
      w = 0.1 + Next();
      h = 0.1 + Next();
    }
    const bool unset = Unset && k % 2 == 1;
    key->SetWidth(unset ? -1 : w);
    key->SetHeight(unset ? -1 : h);
  }
  return track;
}

std::vector<double> Queries(double last) {
  std::vector<double> q;
  for (int i = 0; i < kQueries; ++i) q.push_back(Next() * last);
  return q;
}

template <class Track>
void Evaluate(benchmark::State& state, Track& track) {
  const std::vector<double> queries = Queries(track.LastTime());
  Owned<TTimeRect> into(New<TTimeRect>());
  track.Interpolate(0, *into);
  for (auto _ : state) {
    for (double q : queries) {
      track.Interpolate(q, *into);
      benchmark::DoNotOptimize(into->GetValuesPtr());
    }
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_PlainTrackExplicitSizes(benchmark::State& state) {
  auto track = MakeTrack<TTimeToValue<TTimeRect>>(static_cast<int>(state.range(0)), false);
  Evaluate(state, *track);
}
BENCHMARK(BM_PlainTrackExplicitSizes)->Arg(8)->Arg(256);

void BM_RectTrackUnsetSizes(benchmark::State& state) {
  auto track = MakeTrack<TTimeToVectorAndAngleAndSize<TTimeRect>>(static_cast<int>(state.range(0)), true);
  Evaluate(state, *track);
}
BENCHMARK(BM_RectTrackUnsetSizes)->Arg(8)->Arg(256);

void BM_RectTrackTangential(benchmark::State& state) {
  auto track = MakeTrack<TTimeToVectorAndAngleAndSize<TTimeRect>>(static_cast<int>(state.range(0)), true);
  track->SetTangential(true);
  Evaluate(state, *track);
}
BENCHMARK(BM_RectTrackTangential)->Arg(8)->Arg(256);

// The angle following the motion against the plain evaluation of the same track, timed in
// alternation in one run: "ratio" = median time with the angle / median time without.
void BM_TangentialOverPlainEvaluation(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  auto plain = MakeTrack<TTimeToVectorAndAngleAndSize<TTimeRect>>(keys, true);
  auto tangential = MakeTrack<TTimeToVectorAndAngleAndSize<TTimeRect>>(keys, true);
  tangential->SetTangential(true);
  const std::vector<double> queries = Queries(plain->LastTime());
  Owned<TTimeRect> into(New<TTimeRect>());
  plain->Interpolate(0, *into);
  tangential->Interpolate(0, *into);
  // Thread CPU time: other processes on the machine do not count.
  auto now = [] {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  };
  auto timeOf = [&](TTimeToVectorAndAngleAndSize<TTimeRect>& track) {
    const double t0 = now();
    for (int r = 0; r < 16; ++r)
      for (double q : queries) {
        track.Interpolate(q, *into);
        benchmark::DoNotOptimize(into->GetValuesPtr());
      }
    return now() - t0;
  };
  std::vector<double> withAngle, without;
  for (auto _ : state) {
    for (int r = 0; r < 7; ++r) {
      without.push_back(timeOf(*plain));
      withAngle.push_back(timeOf(*tangential));
    }
  }
  std::sort(withAngle.begin(), withAngle.end());
  std::sort(without.begin(), without.end());
  state.counters["ratio"] = withAngle[withAngle.size() / 2] / without[without.size() / 2];
  state.counters["ns_plain"] = without[without.size() / 2] * 1e9 / (16.0 * kQueries);
}
BENCHMARK(BM_TangentialOverPlainEvaluation)->Arg(8)->Arg(256)->Iterations(1);

void BM_GetRectRunOfUnset(benchmark::State& state) {
  Owned<TTimeToVectorAndAngleAndSize<TTimeRect>> track(New<TTimeToVectorAndAngleAndSize<TTimeRect>>());
  const int keys = static_cast<int>(state.range(0));
  TTimeRect* last = nullptr;
  for (int k = 0; k < keys; ++k) {
    last = track->Add();
    last->SetTime(k);
    last->SetWidth(k == 0 ? 0.5 : -1);
    last->SetHeight(0.5);
  }
  for (auto _ : state) benchmark::DoNotOptimize(track->GetRect(last, true));
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_GetRectRunOfUnset)->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
