// Raster core: the SSE2 blend rows against the plain rows (same pixels, same results), BlendRow
// against pixman's OVER on the same bytes, and stretching 4000 x 3000 to 1920 x 1080 on one
// thread against pixman (nearest, bilinear), against the linear stretch's own plain rows and
// against libvips (Lanczos 3, one thread), and on all cores against one. Every benchmark times both sides alternately in the same iterations on the
// same data and reports "ratio" = our median time / the reference's median time (below 1: we
// are faster). pixman and libvips are optional (scripts/install-deps --bench); without them
// those comparisons are skipped.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "BenchSimd.h"
#include "bitmap/Blend.h"
#include "bitmap/Resamplers.h"
#include "bitmap/WorkerPool.h"
#include "core/Random.h"

#ifdef QB_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef QB_HAVE_VIPS
#include <vips/vips.h>
#endif

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The calling thread's processor time in seconds, or with Process set the whole process's.
double CpuSeconds(bool Process) {
  timespec t{};
  clock_gettime(Process ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Times Ours and Reference alternately, each after its Prepare (not timed), and reports the
// ratio of the medians. The benchmark's own time is ours. Beside the wall-clock medians, the
// medians of the calling thread's processor time (ours_cpu_ms, reference_cpu_ms, cpu_ratio): on a
// busy machine they leave out the time the thread waited for a processor, and for work on the
// calling thread alone (every one-thread comparison) they are the steadier figures. A reference
// that works on a thread of its own (libvips runs its pipeline on a worker even at a concurrency
// of 1, the calling thread only waits) is measured with ProcessTime set: both sides' processor
// time is then the whole process's, which counts that worker (and nothing else: the comparisons
// with it run one thread on each side).
void Compare(benchmark::State& state, const std::function<void()>& Prepare, const std::function<void()>& Ours,
             const std::function<void()>& Reference, bool ProcessTime = false) {
  std::vector<double> ours, reference, oursCpu, referenceCpu;
  for (auto _ : state) {
    Prepare();
    const double c0 = CpuSeconds(ProcessTime);
    auto t0 = Clock::now();
    Ours();
    auto t1 = Clock::now();
    const double c1 = CpuSeconds(ProcessTime);
    Prepare();
    const double c2 = CpuSeconds(ProcessTime);
    auto t2 = Clock::now();
    Reference();
    auto t3 = Clock::now();
    const double c3 = CpuSeconds(ProcessTime);
    const double a = std::chrono::duration<double>(t1 - t0).count();
    ours.push_back(a);
    reference.push_back(std::chrono::duration<double>(t3 - t2).count());
    oursCpu.push_back(c1 - c0);
    referenceCpu.push_back(c3 - c2);
    state.SetIterationTime(a);
  }
  state.counters["ratio"] = Median(ours) / Median(reference);
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["reference_ms"] = Median(reference) * 1e3;
  state.counters["ours_cpu_ms"] = Median(oursCpu) * 1e3;
  state.counters["reference_cpu_ms"] = Median(referenceCpu) * 1e3;
  state.counters["cpu_ratio"] = Median(oursCpu) / std::max(Median(referenceCpu), 1e-9);
}

std::vector<TColor32> Noise(std::size_t n, uint64_t seed) {
  RandSeed(seed);
  std::vector<TColor32> v(n);
  for (auto& p : v) p = static_cast<TColor32>(Random(0x10000)) << 16 | static_cast<TColor32>(Random(0x10000));
  return v;
}

// 64 rows of 1920 pixels (about 480 KiB per block: source and destination stay in L2).
constexpr int32_t kRow = 1920, kRows = 64;

struct RowData {
  std::vector<TColor32> src = Noise(kRow * kRows, 1), dst0 = Noise(kRow * kRows, 2), dst = dst0;
  void Reset() { std::memcpy(dst.data(), dst0.data(), dst.size() * 4); }
  template <class F>
  void Rows(F f) {
    for (int32_t r = 0; r < kRows; ++r) f(src.data() + r * kRow, dst.data() + r * kRow, kRow);
  }
};

void BM_BlendRow_SSE2_vs_Plain(benchmark::State& state) {
  RowData d;
  Compare(
      state, [&] { d.Reset(); }, [&] { d.Rows(blend::SSE2BlendRow); }, [&] { d.Rows(blend::PlainBlendRow); });
}

void BM_CombineRow_SSE2_vs_Plain(benchmark::State& state) {
  RowData d;
  Compare(
      state, [&] { d.Reset(); },
      [&] { d.Rows([](const TColor32* s, TColor32* t, int32_t n) { blend::SSE2CombineRow(s, t, n, 100); }); },
      [&] { d.Rows([](const TColor32* s, TColor32* t, int32_t n) { blend::PlainCombineRow(s, t, n, 100); }); });
}

void BM_MergeRow_SSE2_vs_Plain(benchmark::State& state) {
  RowData d;
  Compare(
      state, [&] { d.Reset(); }, [&] { d.Rows(blend::SSE2MergeRow); }, [&] { d.Rows(blend::PlainMergeRow); });
}

#ifdef QB_HAVE_PIXMAN
void BM_BlendRow_vs_PixmanOver(benchmark::State& state) {
  RowData d;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, d.src.data(), kRow * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kRow, kRows, d.dst.data(), kRow * 4);
  Compare(
      state, [&] { d.Reset(); }, [&] { d.Rows(BlendRow); },
      [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kRow, kRows); });
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
#endif

// ---- stretching 4000 x 3000 to 1920 x 1080

constexpr int32_t kSrcW = 4000, kSrcH = 3000, kDstW = 1920, kDstH = 1080;

struct StretchData {
  Owned<TBitmap32> Src{New<TBitmap32>()}, Dst{New<TBitmap32>()};
  StretchData() {
    Src->SetSize(kSrcW, kSrcH);
    std::vector<TColor32> n = Noise(static_cast<std::size_t>(kSrcW) * kSrcH, 3);
    std::memcpy(Src->Bits(), n.data(), n.size() * 4);
    Dst->SetSize(kDstW, kDstH);
  }
  void Draw(TStretchFilter Filter, bool Threaded) {
    SetStretchFilter(Src.get(), Filter);
    MultiThreadingEnabled = Threaded;
    Src->DrawTo(Dst.get(), Dst->BoundsRect());
    MultiThreadingEnabled = true;
  }
};

#ifdef QB_HAVE_PIXMAN
void PixmanStretch(StretchData& d, pixman_filter_t Filter) {
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, d.Src->Bits(), kSrcW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kDstW, kDstH, d.Dst->Bits(), kDstW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSrcW) / kDstW),
                              pixman_double_to_fixed(double(kSrcH) / kDstH));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, Filter, nullptr, 0);
  pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDstW, kDstH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

void BM_StretchNearest_vs_Pixman(benchmark::State& state) {
  StretchData d;
  Compare(
      state, [] {}, [&] { d.Draw(sfNearest, false); }, [&] { PixmanStretch(d, PIXMAN_FILTER_NEAREST); });
}

void BM_StretchLinear_vs_PixmanBilinear(benchmark::State& state) {
  StretchData d;
  Compare(
      state, [] {}, [&] { d.Draw(sfLinear, false); }, [&] { PixmanStretch(d, PIXMAN_FILTER_BILINEAR); });
}
#endif

// The linear stretch's vector rows against its plain rows (UseSSE2 off), both on one thread.
void BM_StretchLinear_SIMD_vs_Plain(benchmark::State& state) {
  StretchData d;
  const bool sse2 = UseSSE2;
  Compare(
      state, [] {}, [&] { d.Draw(sfLinear, false); },
      [&] {
        UseSSE2 = false;
        d.Draw(sfLinear, false);
        UseSSE2 = sse2;
      });
}

// The show's stretch (bench_show): a 2304 x 1296 picture drawn slightly reduced into a
// destination rectangle that starts above and left of a 1920 x 1080 frame (clipped to it) with
// the Mitchell filter, one thread; the vector passes against the plain ones (UseSSE2 off). The
// destination rectangle moves a little each iteration, as the picture pans and zooms.
void BM_StretchMitchellShow_SIMD_vs_Plain(benchmark::State& state) {
  Owned<TBitmap32> src{New<TBitmap32>()}, dst{New<TBitmap32>()};
  src->SetSize(2304, 1296);
  std::vector<TColor32> n = Noise(static_cast<std::size_t>(2304) * 1296, 5);
  std::memcpy(src->Bits(), n.data(), n.size() * 4);
  dst->SetSize(1920, 1080);
  SetStretchFilter(src.get(), sfMitchell);
  int32_t step = 0;
  const bool sse2 = UseSSE2;
  auto draw = [&] {
    const int32_t o = 30 + (step * 37) % 340;
    MultiThreadingEnabled = false;
    src->DrawTo(dst.get(), TRect{-o, -o * 9 / 16, 1920, 1080});
    MultiThreadingEnabled = true;
  };
  Compare(
      state, [&] { ++step; }, draw,
      [&] {
        UseSSE2 = false;
        draw();
        UseSSE2 = sse2;
      });
}

#ifdef QB_HAVE_VIPS
void BM_StretchLanczos_vs_Vips(benchmark::State& state) {
  StretchData d;
  VipsImage* in = vips_image_new_from_memory(d.Src->Bits(), static_cast<size_t>(kSrcW) * kSrcH * 4, kSrcW, kSrcH, 4,
                                             VIPS_FORMAT_UCHAR);
  std::vector<unsigned char> out;
  Compare(
      state, [] {}, [&] { d.Draw(sfLanczos, false); },
      [&] {
        VipsImage* r = nullptr;
        if (vips_resize(in, &r, double(kDstW) / kSrcW, "vscale", double(kDstH) / kSrcH, "kernel",
                        VIPS_KERNEL_LANCZOS3, nullptr) == 0) {
          size_t size = 0;
          void* mem = vips_image_write_to_memory(r, &size);
          g_free(mem);
          g_object_unref(r);
        }
      },
      true);
  g_object_unref(in);
}
#endif

void BM_StretchLanczos_AllCores_vs_One(benchmark::State& state) {
  StretchData d;
  Compare(
      state, [] {}, [&] { d.Draw(sfLanczos, true); }, [&] { d.Draw(sfLanczos, false); });
  state.counters["cores"] = ProcessorCount();
}

void BM_StretchLinear_AllCores_vs_One(benchmark::State& state) {
  StretchData d;
  Compare(
      state, [] {}, [&] { d.Draw(sfLinear, true); }, [&] { d.Draw(sfLinear, false); });
  state.counters["cores"] = ProcessorCount();
}

}  // namespace

BENCHMARK(BM_BlendRow_SSE2_vs_Plain)->UseManualTime()->Iterations(200);
BENCHMARK(BM_CombineRow_SSE2_vs_Plain)->UseManualTime()->Iterations(200);
BENCHMARK(BM_MergeRow_SSE2_vs_Plain)->UseManualTime()->Iterations(200);
#ifdef QB_HAVE_PIXMAN
BENCHMARK(BM_BlendRow_vs_PixmanOver)->UseManualTime()->Iterations(200);
BENCHMARK(BM_StretchNearest_vs_Pixman)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchLinear_vs_PixmanBilinear)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_StretchLinear_SIMD_vs_Plain)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchMitchellShow_SIMD_vs_Plain)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
#ifdef QB_HAVE_VIPS
BENCHMARK(BM_StretchLanczos_vs_Vips)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_StretchLanczos_AllCores_vs_One)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchLinear_AllCores_vs_One)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
#ifdef QB_HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);  // the reference runs on one thread, as ours does
  vips_cache_set_max(0);
#endif
  SetCPUFeatures(true, true);
  bench::ApplySimdChoice();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef QB_HAVE_VIPS
  vips_shutdown();
#endif
  return 0;
}
