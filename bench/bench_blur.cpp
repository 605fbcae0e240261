// The blur effect on a 12-megapixel picture (4000 x 3000), per megapixel, against pixman's
// separable Gaussian convolution of the same reach in the same run (when pixman is present).
//
// The blur at factor f shrinks the picture to s = 1 - f of its size and enlarges it again with
// the Mitchell filter (support 2 source pixels of the small copy): its reach in the picture is
// about 2 / s pixels each way. The baseline is pixman's separable convolution with an impulse
// reconstruction and a Gaussian sample filter whose width (pixman's Gaussian is 5 units wide)
// covers the same 4 / s pixels, applied to the whole picture at scale 1. Both write a new
// 4000 x 3000 picture; the effect's final-quality rim (2m pixels) is included in its time.
// Ratios are reported as counters (effect time / baseline time); read the median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#ifdef QB_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"
#include "effects/BlurFX.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int32_t kW = 4000, kH = 3000;
constexpr double kMegapixels = kW * double(kH) / 1e6;

struct Setup {
  Setup() {
    GetInterfaceFactory()->RegisterSingleton(IBitmap32Transformer::IID,
                                             static_cast<IBitmap32Transformer*>(New<TBitmap32Transformer>()),
                                             HInstance());
  }
  UnitScope Units{&InterfaceFactoryUnit, &BlendUnit, &BitmapUnit};
};

Ref<IBitmap32> Picture() {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(kW, kH);
  TColor32* p = b->GetBits();
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x)
      p[y * kW + x] = 0xFF000000u | static_cast<TColor32>((x * 7) & 255) << 16 |
                      static_cast<TColor32>((y * 3) & 255) << 8 | static_cast<TColor32>((x + y) & 255);
  return b;
}

#ifdef QB_HAVE_PIXMAN
// Seconds of one separable Gaussian convolution of the picture into a new picture.
double PixmanGaussian(IBitmap32* Src, double Reach) {
  std::vector<uint32_t> out(static_cast<std::size_t>(kW) * kH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, Src->GetBits(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, out.data(), kW * 4);
  int n = 0;
  // The sample filter's width is the scale times the kernel's own width (5 for pixman's
  // Gaussian): a scale of 2 x Reach / 5 gives a Gaussian 2 x Reach pixels wide.
  const pixman_fixed_t scale = pixman_double_to_fixed(2.0 * Reach / 5.0);
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, scale, scale, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_GAUSSIAN,
      0, 0);
  pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  const auto t0 = Clock::now();
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  const auto t1 = Clock::now();
  free(params);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  benchmark::DoNotOptimize(out.data());
  return Seconds(t0, t1);
}
#endif

void BM_Blur(benchmark::State& state) {
  Setup setup;
  const bool threads = MultiThreadingEnabled.load();
  MultiThreadingEnabled.store(state.range(1) != 0);
  const float factor = static_cast<float>(state.range(0)) / 10.0f;
  Ref<IBitmap32> picture = Picture();
  Ref<TFXBlur> blur(New<TFXBlur>());
  static_cast<TFXBlurProperty&>(blur->Properties()).FFactor = factor;
  [[maybe_unused]] const double reach = 2.0 / (1.0 - TFXBlur::UsedFactor(factor));
  double effect = 0, baseline = 0;
  for (auto _ : state) {
    Ref<IBitmap32> b = picture->Clone();
    TFloatMatrix m = IdentityFloatMatrix;
    const auto t0 = Clock::now();
    blur->ApplyEffect(b, m);
    const auto t1 = Clock::now();
    effect += Seconds(t0, t1);
    benchmark::DoNotOptimize(b->GetBits());
#ifdef QB_HAVE_PIXMAN
    baseline += PixmanGaussian(picture.get(), reach);
#endif
    state.SetIterationTime(Seconds(t0, t1));
  }
  MultiThreadingEnabled.store(threads);
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_MP"] = effect / n * 1000.0 / kMegapixels;
  if (baseline > 0) {
    state.counters["pixman_ms_per_MP"] = baseline / n * 1000.0 / kMegapixels;
    state.counters["ratio_vs_pixman"] = effect / baseline;
  }
}
// Factor 0.5 and 0.8 (reach 4 and 10 pixels), one thread and all cores.
BENCHMARK(BM_Blur)->Args({5, 0})->Args({5, 1})->Args({8, 0})->Args({8, 1})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
