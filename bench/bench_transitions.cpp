// Transitions in software at 1920 x 1080, half-way through: the cross-fade, the slide, the blinds,
// the stripes (80), a coarse box grid (Size 20) and a fine one (Size 130, no growth, blended), each
// on 1 and on 2 cores of the worker pool, against a plain single-threaded per-pixel blend loop
// over the full frame in the same run (the same pictures, a product table per channel: the plain
// way done well), and against a vectorised exact byte lerp of the same frames. Both sides run
// alternately on freshly copied frames (the copy is not timed); "ratio" = our median / the loop's
// median, "ratio_vs_lerp" = our median / the lerp's median (the lerp built for the instruction set
// the blends run: "isa_ours" and "isa_lerp"), "ours_ms" our median frame time.
// Also: the brightness-map blend on the pool (1 and 2 cores) and its single-threaded routine, a
// mask transition's Init (decode and stretch to 1080p, in ms) and a movement-path frame with 3
// and with 99 copies, each against the same loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSimd.h"
#include "bitmap/Blend.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"
#include "animation/MovementPaths.h"
#include "transitions/BoxTransitions.h"
#include "transitions/MaskTransitions.h"
#include "transitions/MovementPathTransitions.h"
#include "transitions/PixelwiseTransition.h"
#include "transitions/PictureTransitions.h"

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

// The vectorised baseline of the cross-fade: every byte of the incoming picture mixed into the
// frame at alpha A, exactly rounded (f A + b (255 - A)) / 255, written so that the compiler turns
// it into vector code (16-bit lanes). It is built once per instruction set the blend slots can run
// (AVX2, SSE2, and scalar for QB_BENCH_SIMD=plain), and each frame runs the form of the set the
// transitions run, so that the ratio compares code of one instruction set.
#define QB_LERP_BYTES_BODY                                         \
  const uint16_t a = uint16_t(A), b = uint16_t(255 - A);           \
  for (size_t i = 0; i < N; ++i) {                                 \
    const uint16_t t = uint16_t(F[i] * a + B[i] * b + 128);        \
    B[i] = uint8_t((t + (t >> 8)) >> 8);                           \
  }
__attribute__((target("avx2"), optimize("O3"))) void LerpBytesAVX2(const uint8_t* __restrict F,
                                                                 uint8_t* __restrict B, size_t N, uint32_t A) {
  QB_LERP_BYTES_BODY
}
__attribute__((optimize("O3"))) void LerpBytesSSE2(const uint8_t* __restrict F, uint8_t* __restrict B, size_t N,
                                                   uint32_t A) {
  QB_LERP_BYTES_BODY
}
__attribute__((optimize("O3", "no-tree-vectorize"))) void LerpBytesPlain(const uint8_t* __restrict F,
                                                                       uint8_t* __restrict B, size_t N, uint32_t A) {
  QB_LERP_BYTES_BODY
}
#undef QB_LERP_BYTES_BODY

// The instruction set the blend slots run now: 2 = AVX2, 1 = SSE2, 0 = scalar.
int32_t BlendISA() { return UseSSE2 ? (UseAVX2 ? 2 : 1) : 0; }

void LerpBytes(const uint8_t* F, uint8_t* B, size_t N, uint32_t A) {
  switch (BlendISA()) {
    case 2: LerpBytesAVX2(F, B, N, A); break;
    case 1: LerpBytesSSE2(F, B, N, A); break;
    default: LerpBytesPlain(F, B, N, A); break;
  }
}

// Draw: the frame at Time (default: the transition's own InitDrawTransition and DrawTransition).
void Run(benchmark::State& state, TTransitionPlugin& T, int32_t Cores,
         const std::function<void(TTransitionPlugin&, TBitmap32*, int32_t)>& Draw = {}) {
  GetThreadPool()->SetCPUCount(Cores);
  Frames f;
  T.Init(f.Box->BoundsRect(), f.Incoming.get(), tqRealtime);
  T.SetSourceRect(f.Incoming->BoundsRect());
  const int32_t time = T.GetDuration() / 2;
  std::vector<double> ours, reference, lerp;
  for (auto _ : state) {
    f.Reset();
    auto t0 = Clock::now();
    if (Draw) {
      Draw(T, f.Box.get(), time);
    } else {
      TRect r;
      T.InitDrawTransition(time, f.Box.get(), r);
      T.DrawTransition(time, f.Box.get());
    }
    auto t1 = Clock::now();
    f.Reset();
    auto t2 = Clock::now();
    f.PlainBlend(127);
    auto t3 = Clock::now();
    f.Reset();
    auto t4 = Clock::now();
    LerpBytes(reinterpret_cast<const uint8_t*>(f.Incoming->Bits()), reinterpret_cast<uint8_t*>(f.Plain.data()),
              size_t(kW) * kH * 4, 127);
    auto t5 = Clock::now();
    benchmark::DoNotOptimize(f.Plain.data());
    const double a = std::chrono::duration<double>(t1 - t0).count();
    ours.push_back(a);
    reference.push_back(std::chrono::duration<double>(t3 - t2).count());
    lerp.push_back(std::chrono::duration<double>(t5 - t4).count());
    state.SetIterationTime(a);
  }
  state.counters["ratio"] = Median(ours) / Median(reference);
  state.counters["ratio_vs_lerp"] = Median(ours) / Median(lerp);
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["reference_ms"] = Median(reference) * 1e3;
  state.counters["cores"] = double(Cores);
  // Both sides of ratio_vs_lerp ran this instruction set (2 = AVX2, 1 = SSE2, 0 = scalar).
  state.counters["isa_ours"] = double(BlendISA());
  state.counters["isa_lerp"] = double(BlendISA());
  GetThreadPool()->SetCPUCount(ProcessorCount());
}

void BM_CrossFade(benchmark::State& state) {
  Owned<TAlphablendingTransitionPlugin> t(New<TAlphablendingTransitionPlugin>());
  Run(state, *t, int32_t(state.range(0)));
}
void BM_Slide(benchmark::State& state) {
  Owned<TMovePictureTransitionPlugin> t(New<TMovePictureTransitionPlugin>());
  t->Style = mptsLeft;
  Run(state, *t, int32_t(state.range(0)));
}
void BM_Blinds(benchmark::State& state) {
  Owned<TBlindTransitionPlugin> t(New<TBlindTransitionPlugin>());
  t->Style = btsLeft;
  Run(state, *t, int32_t(state.range(0)));
}
void BM_Stripes80(benchmark::State& state) {
  Owned<TStripeTransitionPlugin> t(New<TStripeTransitionPlugin>());
  t->Style = stsLeft;
  Run(state, *t, int32_t(state.range(0)));
}
void BM_BoxesCoarse20(benchmark::State& state) {
  Owned<TBoxTopLeftToBottomRightTransitionPlugin> t(New<TBoxTopLeftToBottomRightTransitionPlugin>());
  Run(state, *t, int32_t(state.range(0)));
}
void BM_BoxesFine130Blended(benchmark::State& state) {
  Owned<TBoxTopLeftToBottomRightTransitionPlugin> t(New<TBoxTopLeftToBottomRightTransitionPlugin>());
  t->Size = 130;
  t->Style = btsNone;
  t->Blend = true;
  t->BoxDuration = 500;
  Run(state, *t, int32_t(state.range(0)));
}

void BM_BrightnessMapPool(benchmark::State& state) {
  Owned<TPixelwiseTransition> t(New<TPixelwiseTransition>());
  Run(state, *t, int32_t(state.range(0)),
      [](TTransitionPlugin& T, TBitmap32* Box, int32_t Time) {
        auto& p = static_cast<TPixelwiseTransition&>(T);
        p.BlendByMapSW_SSE2(Box, p.Timing(Time).t);
      });
}
void BM_BrightnessMapSingleThreaded(benchmark::State& state) {
  Owned<TPixelwiseTransition> t(New<TPixelwiseTransition>());
  Run(state, *t, 1, [](TTransitionPlugin& T, TBitmap32* Box, int32_t Time) {
    auto& p = static_cast<TPixelwiseTransition&>(T);
    p.BlendByMapSW_X86(Box, p.Timing(Time).t);
  });
}
void BM_MovementPathCopies(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &MovementPathsUnit};
  Owned<TMoveCircleTransitionPlugin> t(New<TMoveCircleTransitionPlugin>());
  t->PathCount = int32_t(state.range(0));
  Run(state, *t, ProcessorCount());
  state.counters["copies"] = double(state.range(0));
}
// A mask transition's Init: the JPEG decoded and stretched to 1080p (linear resampler).
void BM_MaskInit(benchmark::State& state) {
  UnitScope units{&MaskTransitionsUnit};
  Frames f;
  std::vector<double> times;
  for (auto _ : state) {
    Owned<TBoxHeartTransitionPlugin> t(New<TBoxHeartTransitionPlugin>());
    auto t0 = Clock::now();
    t->Init(f.Box->BoundsRect(), f.Incoming.get(), tqRealtime);
    auto t1 = Clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    state.SetIterationTime(times.back());
    t->DeInit();
  }
  state.counters["init_ms"] = Median(times) * 1e3;
}

}  // namespace

BENCHMARK(BM_BrightnessMapPool)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrightnessMapSingleThreaded)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskInit)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovementPathCopies)->Arg(3)->Arg(99)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrossFade)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slide)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blinds)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stripes80)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxesCoarse20)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxesFine130Blended)->Arg(1)->Arg(2)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  SetCPUFeatures(true, true);
  InitializeUnits({&RasterizersUnit});
  bench::ApplySimdChoice();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
