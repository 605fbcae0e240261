// Effects on a 12-megapixel picture (4000 x 3000), each against an honest baseline in the same run:
// - Colorize and brightness/contrast, per megapixel, against a plain per-pixel loop through one
//   256-entry table (the cheapest colour mapping there is), on one thread and on all cores.
// - TFXRotation by 10 degrees (the picture turned and enlarged to fill its rectangle, bilinear)
//   against pixman's bilinear affine composite of the same transformation (when pixman is
//   present), on one thread and on all cores; the effect makes a new picture, so it is also
//   compared with pixman drawing into a new picture of its own ("new_picture").
// Ratios are reported as counters; the median of the repetitions is the figure to read.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#ifdef QB_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "BenchSimd.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"
#include "effects/ColorFX.h"
#include "effects/GeometricFX.h"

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
  // The rasterizers' unit as the program starts it: turned pictures are drawn by the rasterizer
  // that shares rows over the workers and samples several pixels at a time (without it, the
  // pixel-by-pixel one).
  UnitScope Units{&InterfaceFactoryUnit, &BlendUnit, &BitmapUnit, &RasterizersUnit};
  const bool Simd = (bench::ApplySimdChoice(), true);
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

struct Threads {
  bool saved = MultiThreadingEnabled.load();
  ~Threads() { MultiThreadingEnabled.store(saved); }
};

// The baseline: each colour channel through one table, alpha kept, rows over the same workers
// when Parallel (so both sides get the same cores).
void TableLoop(TColor32* p, const std::array<uint8_t, 256>& t, bool Parallel) {
  auto rows = [&](int32_t Y0, int32_t Y1) {
    for (std::size_t i = std::size_t(Y0) * kW, end = std::size_t(Y1) * kW; i < end; ++i) {
      const TColor32 c = p[i];
      p[i] = (c & 0xFF000000u) | TColor32{t[(c >> 16) & 0xFF]} << 16 | TColor32{t[(c >> 8) & 0xFF]} << 8 |
             TColor32{t[c & 0xFF]};
    }
  };
  if (Parallel)
    ForEachRowBlock(kW, kH, rows);
  else
    rows(0, kH);
}

// Times Effect on one thread and on all cores, and the table loop likewise, on fresh copies.
void CompareWithTable(benchmark::State& state, TBitmapFX* Effect) {
  Setup setup;
  Threads keep;
  const Ref<IBitmap32> source = Picture();
  std::array<uint8_t, 256> table;
  BrightnessContrastTable(table, 10, 20);
  double ours1 = 0, oursN = 0, base1 = 0, baseN = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      MultiThreadingEnabled.store(pass == 1);
      Ref<IBitmap32> a = source->Clone(), b = source->Clone();
      TFloatMatrix m = IdentityFloatMatrix;
      auto t0 = Clock::now();
      Effect->ApplyEffect(a, m);
      auto t1 = Clock::now();
      TableLoop(b->GetBits(), table, pass == 1);
      auto t2 = Clock::now();
      (pass == 0 ? ours1 : oursN) += Seconds(t0, t1);
      (pass == 0 ? base1 : baseN) += Seconds(t1, t2);
      benchmark::DoNotOptimize(a->GetBits());
      benchmark::DoNotOptimize(b->GetBits());
    }
  }
  const double n = double(state.iterations());
  state.counters["one_thread_ms_per_MP"] = ours1 * 1000 / n / kMegapixels;
  state.counters["ratio_vs_table_one_thread"] = ours1 / base1;
  state.counters["ratio_vs_table_all_cores"] = oursN / baseN;
  state.counters["speedup_all_cores"] = ours1 / oursN;
  state.counters["cores"] = ProcessorCount();
}

// Tinting (a fixed hue and saturation) and turning the hue of every pixel.
void BM_Colorize(benchmark::State& state) {
  Ref<TFXColorize> fx(New<TFXColorize>());
  static_cast<TFXColorizeProperty&>(fx->Properties()).FColorize = state.range(0) == 1;
  static_cast<TFXColorizeProperty&>(fx->Properties()).FHue = 40;
  static_cast<TFXColorizeProperty&>(fx->Properties()).FSaturation = 30;
  CompareWithTable(state, fx.get());
}
BENCHMARK(BM_Colorize)->ArgName("tint")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_BrightnessContrast(benchmark::State& state) {
  Ref<TFXBrightnessContrast> fx(New<TFXBrightnessContrast>());
  static_cast<TFXBrightnessContrastProperty&>(fx->Properties()).FBrightness = 0.1f;
  static_cast<TFXBrightnessContrastProperty&>(fx->Properties()).FContrast = 0.2f;
  CompareWithTable(state, fx.get());
}
BENCHMARK(BM_BrightnessContrast)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

#ifdef QB_HAVE_PIXMAN
// The same turn and enlargement as the effect, as pixman's inverse transform, bilinear.
// Without dst, into a picture pixman makes for it (as the effect makes a new picture).
void RotatePixman(IBitmap32* src, IBitmap32* dst, double Angle, double Scale) {
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src->GetBits(), kW * 4);
  pixman_image_t* d = dst ? pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst->GetBits(), kW * 4)
                          : pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, nullptr, 0);
  const double a = -Angle * 3.14159265358979323846 / 180.0;
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  pixman_transform_translate(&m, nullptr, pixman_double_to_fixed(-kW / 2.0), pixman_double_to_fixed(-kH / 2.0));
  pixman_transform_scale(&m, nullptr, pixman_double_to_fixed(1 / Scale), pixman_double_to_fixed(1 / Scale));
  pixman_transform_rotate(&m, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
  pixman_transform_translate(&m, nullptr, pixman_double_to_fixed(kW / 2.0), pixman_double_to_fixed(kH / 2.0));
  pixman_image_set_transform(s, &m);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
#endif

void BM_Rotation(benchmark::State& state) {
  Setup setup;
  Threads keep;
  Ref<IBitmap32> source = Picture();
  source->SetStretchFilter(sfLinear);
  Ref<TFXRotation> fx(New<TFXRotation>());
  static_cast<TFXRotationProperty&>(fx->Properties()).Transformation.RotAngle = 10;
  const double r = 10 * 3.14159265358979323846 / 180, c = std::cos(r), s = std::sin(r);
  const double scale = std::max((kW * c + kH * s) / kW, (kW * s + kH * c) / kH);
  Ref<IBitmap32> target = CreateInterfaceOf<IBitmap32>();
  target->SetSize(kW, kH);
  double ours1 = 0, oursN = 0;
  [[maybe_unused]] double base = 0, baseNew = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      MultiThreadingEnabled.store(pass == 1);
      Ref<IBitmap32> picture = source;
      TFloatMatrix m = IdentityFloatMatrix;
      auto t0 = Clock::now();
      fx->ApplyEffect(picture, m);
      auto t1 = Clock::now();
      (pass == 0 ? ours1 : oursN) += Seconds(t0, t1);
      benchmark::DoNotOptimize(picture->GetBits());
    }
#ifdef QB_HAVE_PIXMAN
    auto t2 = Clock::now();
    RotatePixman(source.get(), target.get(), 10, scale);
    auto t3 = Clock::now();
    base += Seconds(t2, t3);
    auto t4 = Clock::now();
    RotatePixman(source.get(), nullptr, 10, scale);
    baseNew += Seconds(t4, Clock::now());
#endif
  }
  (void)scale;
  state.counters["one_thread_ms"] = ours1 * 1000 / double(state.iterations());
#ifdef QB_HAVE_PIXMAN
  state.counters["ratio_vs_pixman_one_thread"] = ours1 / base;
  state.counters["ratio_vs_pixman_new_picture_one_thread"] = ours1 / baseNew;
  state.counters["ratio_vs_pixman_all_cores"] = oursN / base;
#endif
  state.counters["speedup_all_cores"] = ours1 / oursN;
  state.counters["cores"] = ProcessorCount();
}
BENCHMARK(BM_Rotation)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
