// The blur effect on a 12-megapixel picture (4000 x 3000), per megapixel, against libvips'
// Gaussian blur of the same reach on one thread in the same run (when libvips is present).
//
// The blur at factor f shrinks the picture to s = 1 - f of its size and enlarges it again with
// the Mitchell filter (support 2 source pixels of the small copy): its reach in the picture is
// about 2 / s pixels each way. The baseline is vips_gaussblur with sigma = reach / 2 and a kernel
// cut where it falls below 0.1 (about 2.15 sigma, so the same reach each way): a separable
// blur whose cost grows with the reach, not with its square. Both write a new 4000 x 3000
// picture; the effect's final-quality rim (2m pixels) is included in its time. Ratios are
// reported as counters (effect time / baseline time, the effect on one thread or on all cores,
// libvips always on one); read the median.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#ifdef QB_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "VipsMain.h"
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

#ifdef QB_HAVE_VIPS
// Seconds of one Gaussian blur of the picture into a new picture (libvips, one thread).
double VipsGaussian(IBitmap32* Src, double Reach) {
  VipsImage* in = vips_image_new_from_memory(Src->GetBits(), static_cast<size_t>(kW) * kH * 4, kW, kH, 4,
                                             VIPS_FORMAT_UCHAR);
  const auto t0 = Clock::now();
  VipsImage* out = nullptr;
  if (vips_gaussblur(in, &out, Reach / 2.0, "min_ampl", 0.1, nullptr) == 0) {
    size_t size = 0;
    void* mem = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    g_object_unref(out);
  }
  const auto t1 = Clock::now();
  g_object_unref(in);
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
#ifdef QB_HAVE_VIPS
    baseline += VipsGaussian(picture.get(), reach);
#endif
    state.SetIterationTime(Seconds(t0, t1));
  }
  MultiThreadingEnabled.store(threads);
  const double n = static_cast<double>(state.iterations());
  state.counters["ms_per_MP"] = effect / n * 1000.0 / kMegapixels;
  if (baseline > 0) {
    state.counters["vips_ms_per_MP"] = baseline / n * 1000.0 / kMegapixels;
    state.counters["ratio_vs_vips_1thread"] = effect / baseline;
  }
}
// Factor 0.5 and 0.8 (reach 4 and 10 pixels), one thread and all cores.
BENCHMARK(BM_Blur)->Args({5, 0})->Args({5, 1})->Args({8, 0})->Args({8, 1})->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return qb::bench::RunWithVipsReference(argc, argv); }
