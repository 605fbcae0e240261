// Transitions in software at 1920 x 1080, half-way through: the cross-fade, the slide, the blinds,
// the stripes (80), a coarse box grid (Size 20) and a fine one (Size 130, no growth, blended), each
// on 1 and on 2 cores of the worker pool, against a plain single-threaded per-pixel blend loop
// over the full frame in the same run (the same pictures, a product table per channel: the plain
// way done well). Both sides run alternately on freshly copied frames (the copy is not timed);
// "ratio" = our median / the loop's median, "ours_ms" our median frame time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "bitmap/Blend.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/WorkerPool.h"
#include "player/transitions/BoxTransitions.h"
#include "player/transitions/PictureTransitions.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kW = 1920, kH = 1080;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Frames {
  Owned<TBitmap32> Outgoing{New<TBitmap32>()}, Incoming{New<TBitmap32>()}, Box{New<TBitmap32>()};
  std::vector<TColor32> Plain;
  Frames() {
    for (TBitmap32* b : {Outgoing.get(), Incoming.get(), Box.get()}) b->SetSize(kW, kH);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        Outgoing->SetPixel(x, y, Color32(uint8_t(x), uint8_t(y), uint8_t(x + y), 255));
        Incoming->SetPixel(x, y, ((x / 16 + y / 16) & 1) ? 0xFF304050u : 0xFFE0D0C0u);
      }
    Plain.resize(size_t(kW) * kH);
  }
  void Reset() {
    std::memcpy(Box->Bits(), Outgoing->Bits(), size_t(kW) * kH * 4);
    std::memcpy(Plain.data(), Outgoing->Bits(), size_t(kW) * kH * 4);
    Incoming->SetMasterAlpha(255);
  }
  // The reference: every pixel of the incoming picture laid over the frame at alpha A.
  void PlainBlend(uint32_t A) {
    const auto& fa = ProductTable[A];
    const auto& fb = ProductTable[255 - A];
    const TColor32* s = Incoming->Bits();
    TColor32* d = Plain.data();
    for (size_t i = 0, n = size_t(kW) * kH; i < n; ++i) {
      const TColor32 f = s[i], b = d[i];
      d[i] = 0xFF000000u | TColor32(fa[(f >> 16) & 0xFF] + fb[(b >> 16) & 0xFF]) << 16 |
             TColor32(fa[(f >> 8) & 0xFF] + fb[(b >> 8) & 0xFF]) << 8 | TColor32(fa[f & 0xFF] + fb[b & 0xFF]);
    }
    benchmark::DoNotOptimize(d);
  }
};

void Run(benchmark::State& state, TTransitionPlugin& T) {
  GetThreadPool()->SetCPUCount(int32_t(state.range(0)));
  Frames f;
  T.Init(f.Box->BoundsRect(), f.Incoming.get(), tqRealtime);
  T.SetSourceRect(f.Incoming->BoundsRect());
  const int32_t time = T.GetDuration() / 2;
  std::vector<double> ours, reference;
  for (auto _ : state) {
    f.Reset();
    auto t0 = Clock::now();
    TRect r;
    T.InitDrawTransition(time, f.Box.get(), r);
    T.DrawTransition(time, f.Box.get());
    auto t1 = Clock::now();
    f.Reset();
    auto t2 = Clock::now();
    f.PlainBlend(127);
    auto t3 = Clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    ours.push_back(a);
    reference.push_back(std::chrono::duration<double>(t3 - t2).count());
    state.SetIterationTime(a);
  }
  state.counters["ratio"] = Median(ours) / Median(reference);
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["reference_ms"] = Median(reference) * 1e3;
  state.counters["cores"] = double(state.range(0));
  GetThreadPool()->SetCPUCount(ProcessorCount());
}

void BM_CrossFade(benchmark::State& state) {
  Owned<TAlphablendingTransitionPlugin> t(New<TAlphablendingTransitionPlugin>());
  Run(state, *t);
}
void BM_Slide(benchmark::State& state) {
  Owned<TMovePictureTransitionPlugin> t(New<TMovePictureTransitionPlugin>());
  t->Style = mptsLeft;
  Run(state, *t);
}
void BM_Blinds(benchmark::State& state) {
  Owned<TBlindTransitionPlugin> t(New<TBlindTransitionPlugin>());
  t->Style = btsLeft;
  Run(state, *t);
}
void BM_Stripes80(benchmark::State& state) {
  Owned<TStripeTransitionPlugin> t(New<TStripeTransitionPlugin>());
  t->Style = stsLeft;
  Run(state, *t);
}
void BM_BoxesCoarse20(benchmark::State& state) {
  Owned<TBoxTopLeftToBottomRightTransitionPlugin> t(New<TBoxTopLeftToBottomRightTransitionPlugin>());
  Run(state, *t);
}
void BM_BoxesFine130Blended(benchmark::State& state) {
  Owned<TBoxTopLeftToBottomRightTransitionPlugin> t(New<TBoxTopLeftToBottomRightTransitionPlugin>());
  t->Size = 130;
  t->Style = btsNone;
  t->Blend = true;
  t->BoxDuration = 500;
  Run(state, *t);
}

}  // namespace

BENCHMARK(BM_CrossFade)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slide)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blinds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stripes80)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxesCoarse20)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxesFine130Blended)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  SetCPUFeatures(true, true);
  InitializeUnits({&RasterizersUnit});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
