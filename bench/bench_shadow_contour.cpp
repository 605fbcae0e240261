// The shadow effect and the contour tracer, each against an honest baseline in the same run:
// - TFXShadow (final quality) per megapixel on a 12-megapixel picture (4000 x 3000) against
//   libvips' Gaussian blur (vips_gaussblur, sigma = the shadow's radius r, one thread) of the
//   same picture, at two resolutions: 72 dpi (r = 3) and 300 dpi (r = 12). The ratio is taken
//   with the shadow on one thread as well; its time on all cores is reported beside it.
// - The contour tracer at width 50 on a 2000 x 1500 shape (an opaque ellipse with a hole), plain
//   line and glow, on one thread against all cores.
// Ratios are reported as counters; the median of the repetitions is the figure to read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#ifdef QB_HAVE_VIPS
#include <vips/vips.h>
#endif

#include "VipsMain.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"
#include "core/InterfaceFactory.h"
#include "effects/ContourFX.h"
#include "effects/ShadowBorderFX.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct Setup {
  Setup() {
    GetInterfaceFactory()->RegisterSingleton(IBitmap32Transformer::IID,
                                             static_cast<IBitmap32Transformer*>(New<TBitmap32Transformer>()),
                                             HInstance());
    GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  }
  UnitScope Units{&InterfaceFactoryUnit, &BlendUnit, &BitmapUnit};
};

struct Threads {
  bool saved = MultiThreadingEnabled.load();
  ~Threads() { MultiThreadingEnabled.store(saved); }
};

Ref<IBitmap32> Photo(int32_t W, int32_t H) {
  Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
  b->SetSize(W, H);
  TColor32* p = b->GetBits();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      p[static_cast<std::size_t>(y) * W + x] = 0xFF000000u | static_cast<TColor32>((x * 7) & 255) << 16 |
                                               static_cast<TColor32>((y * 3) & 255) << 8 |
                                               static_cast<TColor32>((x + y) & 255);
  return b;
}

// An opaque ellipse filling most of the picture with an elliptic hole, on transparency.
Ref<IBitmap32> Shape(int32_t W, int32_t H) {
  Ref<IBitmap32> b = Photo(W, H);
  TColor32* p = b->GetBits();
  const double cx = W / 2.0, cy = H / 2.0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double ox = (x - cx) / (W * 0.42), oy = (y - cy) / (H * 0.42);
      const double hx = (x - cx) / (W * 0.12), hy = (y - cy) / (H * 0.2);
      if (ox * ox + oy * oy > 1 || hx * hx + hy * hy < 1) p[static_cast<std::size_t>(y) * W + x] = 0;
    }
  return b;
}

#ifdef QB_HAVE_VIPS
// Seconds of a Gaussian blur of the picture into a new picture (libvips, one thread, sigma = R).
double GaussianVips(IBitmap32* Src, int32_t R) {
  const int32_t w = Src->GetWidth(), h = Src->GetHeight();
  VipsImage* in = vips_image_new_from_memory(Src->GetBits(), static_cast<size_t>(w) * h * 4, w, h, 4, VIPS_FORMAT_UCHAR);
  const auto t0 = Clock::now();
  VipsImage* out = nullptr;
  if (vips_gaussblur(in, &out, double(R), nullptr) == 0) {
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

void BM_Shadow(benchmark::State& state) {
  Setup setup;
  const float dpi = static_cast<float>(state.range(0));
  constexpr int32_t kW = 4000, kH = 3000;
  constexpr double kMegapixels = kW * double(kH) / 1e6;
  Ref<IBitmap32> source = Photo(kW, kH);
  Ref<TFXShadow> fx(New<TFXShadow>());
  fx->SetPixelsPerInch(dpi);
  const int32_t r = ShadowGeometry(static_cast<TFXShadowProperty&>(fx->Properties())).R;
  double ours = 0, oursOne = 0;
  [[maybe_unused]] double base = 0;
  const bool threads = MultiThreadingEnabled.load();
  for (auto _ : state) {
    for (const bool all : {true, false}) {
      MultiThreadingEnabled.store(all);
      Ref<IBitmap32> picture = source->Clone();
      TFloatMatrix m = IdentityFloatMatrix;
      auto t0 = Clock::now();
      fx->ApplyEffect(picture, m);
      auto t1 = Clock::now();
      (all ? ours : oursOne) += Seconds(t0, t1);
      benchmark::DoNotOptimize(picture->GetBits());
    }
    MultiThreadingEnabled.store(threads);
#ifdef QB_HAVE_VIPS
    base += GaussianVips(source.get(), r);
#endif
  }
  state.counters["radius"] = r;
  state.counters["ms_per_megapixel"] = ours * 1000 / double(state.iterations()) / kMegapixels;
  state.counters["ms_per_megapixel_1thread"] = oursOne * 1000 / double(state.iterations()) / kMegapixels;
#ifdef QB_HAVE_VIPS
  state.counters["vips_ms_per_megapixel"] = base * 1000 / double(state.iterations()) / kMegapixels;
  state.counters["ratio_1thread_vs_vips_gaussblur"] = oursOne / base;
#endif
  state.counters["cores"] = ProcessorCount();
}
BENCHMARK(BM_Shadow)->Arg(72)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_ContourTracer(benchmark::State& state) {
  Setup setup;
  Threads keep;
  const auto shader = static_cast<TContourShaderType>(state.range(0));
  Ref<IBitmap32> shape = Shape(2000, 1500);
  double one = 0, all = 0, prepare = 0, contour = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      MultiThreadingEnabled.store(pass == 1);
      Owned<TContourTracer> tracer = NewOwned<TContourTracer>();
      TRect delta;
      auto t0 = Clock::now();
      Ref<IBitmap32> result = tracer->Run(shape.get(), 50, true, true, 0, 0, 0xFFFF0000u, true, 0, shader, 16, false,
                                          true, delta, 0, 1);
      auto t1 = Clock::now();
      (pass == 0 ? one : all) += Seconds(t0, t1);
      benchmark::DoNotOptimize(result->GetBits());
      if (pass == 0) {
        prepare += tracer->PrepareTime;
        contour += tracer->ContourTime;
      }
    }
  }
  state.counters["one_thread_ms"] = one * 1000 / double(state.iterations());
  state.counters["all_cores_ms"] = all * 1000 / double(state.iterations());
  state.counters["one_thread_prepare_ms"] = prepare / double(state.iterations());
  state.counters["one_thread_draw_ms"] = contour / double(state.iterations());
  state.counters["speedup_all_cores"] = one / all;
  state.counters["cores"] = ProcessorCount();
}
BENCHMARK(BM_ContourTracer)
    ->Arg(csPlain)
    ->Arg(csGlow)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) { return qb::bench::RunWithVipsReference(argc, argv); }
