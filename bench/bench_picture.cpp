// Picture processing against honest baselines in the same run. Each iteration times both sides
// on the same pixels, so the reported "ratio" (ours / baseline) comes from one run on one
// machine; run with --benchmark_repetitions=5 for medians.
// - Rotate: a 1920 x 1080 picture by 10 degrees with bilinear sampling on one thread, against
//   pixman's bilinear affine transform (when pixman is present), and all cores against one.
// - Blend by map: 1920 x 1080 on one thread against a plain scalar loop of the same formula, and
//   all cores against one.
// - Thumbnail: 160 x 120 of a 4000 x 3000 JPEG against libjpeg-turbo's own scaled decode
//   (TurboJPEG at 1/8), when present.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#ifdef QB_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif
#ifdef QB_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "BenchSimd.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/ExtJPEGImage.h"
#include "bitmap/MultiThreadedBlender.h"
#include "bitmap/Rasterizers.h"
#include "core/InterfaceFactory.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int32_t kW = 1920, kH = 1080;

// Fills an opaque picture whose channels are repeating ramps, so both sides of a comparison get
// the same pixels on every run. At x = 100, y = 0 the red byte is 700 & 255 = 188 and the blue
// byte is 100.
Owned<TBitmap32> Picture(int32_t w, int32_t h) {
  Owned<TBitmap32> b = NewOwned<TBitmap32>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixel(x, y, 0xFF000000u | static_cast<TColor32>((x * 7) & 255) << 16 | static_cast<TColor32>((y * 3) & 255) << 8 |
                            static_cast<TColor32>((x + y) & 255));
  return b;
}

// Remembers the global threading switch when it is built and puts it back on leaving the scope. It
// must therefore be built before the first store: the benchmark loops flip the switch and leave it
// on.
struct Switches {
  bool threads = MultiThreadingEnabled.load();
  ~Switches() { MultiThreadingEnabled.store(threads); }
};

// Rotation about the centre by 10 degrees through our transform, bilinear.
void RotateOurs(TBitmap32* src, TBitmap32* dst) {
  // Holds the transformation for as long as t, a plain reference to the same object, is in use.
  Ref<ITransformation> keep(New<TAffineTransformation>());
  auto& t = static_cast<TAffineTransformation&>(*keep);
  t.Rotate(kW / 2.0f, kH / 2.0f, 10);
  Transform(dst, src, t);
}

#ifdef QB_HAVE_PIXMAN
void RotatePixman(TBitmap32* src, TBitmap32* dst) {
  // Both images are views of the bitmaps' own pixels, with the row length given in bytes, so the
  // bitmaps must be exactly kW x kH and must outlive the images.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(src->Bits()), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(dst->Bits()), kW * 4);
  // The inverse of the rotation (destination -> source), as pixman wants it.
  const double a = -10.0 * 3.14159265358979323846 / 180.0;
  pixman_transform_t m;
  pixman_transform_init_identity(&m);
  // Each call adds its step after those already in m: the centre (960, 540) moves to the origin,
  // the turn happens there, and the last shift moves it back. In another order the picture would
  // turn about its corner.
  pixman_transform_translate(&m, nullptr, pixman_double_to_fixed(-kW / 2.0), pixman_double_to_fixed(-kH / 2.0));
  pixman_transform_rotate(&m, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
  pixman_transform_translate(&m, nullptr, pixman_double_to_fixed(kW / 2.0), pixman_double_to_fixed(kH / 2.0));
  pixman_image_set_transform(s, &m);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // PIXMAN_OP_SRC overwrites the destination instead of blending, so what the previous rotation
  // left in dst has no effect on the result.
  pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
#endif

void BM_RotateBilinear(benchmark::State& state) {
  // Declared first so that it is destroyed last, after the bitmaps below.
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &RasterizersUnit};
  bench::ApplySimdChoice();
  Switches keep;
  auto src = Picture(kW, kH);
  // Matches the bilinear filter that the pixman side sets on its source.
  SetStretchFilter(src.get(), sfLinear);
  auto dst = Picture(kW, kH);
  double ours1 = 0, oursN = 0, base = 0;
  for (auto _ : state) {
    MultiThreadingEnabled.store(false);
    auto t0 = Clock::now();
    RotateOurs(src.get(), dst.get());
    auto t1 = Clock::now();
    MultiThreadingEnabled.store(true);
    RotateOurs(src.get(), dst.get());
    auto t2 = Clock::now();
#ifdef QB_HAVE_PIXMAN
    RotatePixman(src.get(), dst.get());
#endif
    auto t3 = Clock::now();
    ours1 += Seconds(t0, t1);
    oursN += Seconds(t1, t2);
    base += Seconds(t2, t3);
    benchmark::DoNotOptimize(dst->Bits());
  }
  state.counters["one_thread_ms"] = ours1 * 1000 / state.iterations();
#ifdef QB_HAVE_PIXMAN
  // Uses the one-thread time, since pixman composites on the calling thread. Without pixman the
  // interval from t2 to t3 is empty, so no ratio is reported.
  state.counters["ratio_vs_pixman"] = ours1 / base;
#endif
  state.counters["speedup_all_cores"] = ours1 / oursN;
  state.counters["cores"] = ProcessorCount();
}
BENCHMARK(BM_RotateBilinear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The blend-by-map formula as a plain loop (the reference for the job's rows).
void BlendByMapPlain(const TColor32* time, const TColor32* target, TColor32* dst, int32_t n, float Time, float pbd,
                     float ma) {
  // The lower bound keeps a zero blend duration from dividing by zero; the blend then becomes a
  // nearly hard step.
  const float inv = 1.0f / std::max(pbd, 0.00001f), omp = 1.0f - pbd;
  for (int32_t i = 0; i < n; ++i) {
    // Only the low byte of the map counts. With Time 0.5, pbd 0.2, ma 255 and an opaque target, a
    // map byte of 102 gives t = 0.4, then 0.5 - 0.4 * 0.8 = 0.18, times 5 = 0.9, and an alpha of
    // 229. Byte 0 gives 255 and byte 255 gives 0.
    const float t = static_cast<float>(time[i] & 0xFF) * (1.0f / 255.0f);
    float a = std::clamp(Time - t * omp, 0.0f, 1.0f);
    a = std::clamp(a * inv, 0.0f, 1.0f);
    a = std::clamp(a * ma * static_cast<float>(target[i] >> 24) * (1.0f / 255.0f), 0.0f, 255.0f);
    // The colour comes from the target unchanged; only the alpha is replaced, with its fraction
    // cut off.
    dst[i] = (target[i] & 0xFFFFFF) | static_cast<TColor32>(static_cast<int32_t>(a)) << 24;
  }
}

void BM_BlendByMap(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit};
  bench::ApplySimdChoice();
  Switches keep;
  auto time = Picture(kW, kH), target = Picture(kW, kH), dst = Picture(kW, kH);
  // The job's rows on the calling thread (without the hand-over to a worker).
  TMultiThreadedBlendByMap::TBlendByMapData rows;
  // These values repeat the arguments of the DoBlend calls below (0.5, 0.2 and alpha 255) along
  // with the terms derived from them, so a change to one must be made to the other or the timings
  // no longer compare the same work.
  rows.Time = 0.5f;
  rows.PixelBlendDuration = 0.2f;
  rows.PixelBlendDurationInv = 1.0f / 0.2f;
  rows.OneMinusPixelBlendDuration = 0.8f;
  rows.SrcTimeP = time->Bits();
  rows.SrcTargetP = target->Bits();
  rows.DstP = dst->Bits();
  rows.Width = kW;
  rows.Height = kH;
  rows.SrcPitch = rows.TargetPitch = rows.DstPitch = kW * 4;
  rows.MasterAlpha = 255;
  rows.Vector = UseSSE2.load();
  // Called once, after the fields are filled and before the first DoMapLine.
  rows.PrepareRows();
  double ours1 = 0, oursN = 0, base = 0, rowsOnly = 0;
  for (auto _ : state) {
    auto r0 = Clock::now();
    // Timed apart so that rows_only_vs_plain, set beside ratio_vs_plain, shows how much of
    // DoBlend's time goes on work around the rows.
    for (int32_t y = 0; y < kH; ++y) TMultiThreadedBlendByMap::DoMapLine(rows, y);
    auto r1 = Clock::now();
    rowsOnly += Seconds(r0, r1);
    MultiThreadingEnabled.store(false);
    auto t0 = Clock::now();
    TMultiThreadedBlendByMap::DoBlend(false, time.get(), 0.5f, 0.2f, target.get(), dst.get(), Rect(0, 0, kW, kH), 255, 0);
    auto t1 = Clock::now();
    MultiThreadingEnabled.store(true);
    TMultiThreadedBlendByMap::DoBlend(false, time.get(), 0.5f, 0.2f, target.get(), dst.get(), Rect(0, 0, kW, kH), 255, 0);
    auto t2 = Clock::now();
    // Treats the frame as one run of kW * kH pixels, which relies on rows following each other
    // without padding.
    BlendByMapPlain(time->Bits(), target->Bits(), dst->Bits(), kW * kH, 0.5f, 0.2f, 255);
    auto t3 = Clock::now();
    ours1 += Seconds(t0, t1);
    oursN += Seconds(t1, t2);
    base += Seconds(t2, t3);
    benchmark::DoNotOptimize(dst->Bits());
  }
  state.counters["ratio_vs_plain"] = ours1 / base;
  state.counters["rows_only_vs_plain"] = rowsOnly / base;
  state.counters["speedup_all_cores"] = ours1 / oursN;
  state.counters["cores"] = ProcessorCount();
}
BENCHMARK(BM_BlendByMap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Compresses a generated 4000 x 3000 picture in memory, so the benchmark needs no file. The
// standard error handler ends the process on a fatal error, which is why no call here is checked.
std::vector<uint8_t> BigJPEG() {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  // Set before jpeg_create_compress, which already reports its errors through it.
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the output itself, and the caller has to
  // release it with free.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 4000;
  info.image_height = 3000;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and resets the quality, so jpeg_set_quality has to
  // follow it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(4000 * 3);
  while (info.next_scanline < info.image_height) {
    // Read before the write, because jpeg_write_scanlines advances next_scanline; that advance is
    // also what ends the loop.
    const unsigned y = info.next_scanline;
    for (unsigned x = 0; x < 4000; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * 3 + y);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 5);
      row[x * 3 + 2] = static_cast<uint8_t>((x ^ y) & 255);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  // out and size are final only after jpeg_finish_compress, as the buffer may be replaced while it
  // grows. Destroying the compressor does not free it.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

void BM_JPEGThumbnail(benchmark::State& state) {
  // Encoded once outside the loop, so only decoding is timed.
  const std::vector<uint8_t> jpeg = BigJPEG();
  Owned<TExtJPEGImage> image = NewOwned<TExtJPEGImage>();
#ifdef QB_HAVE_TURBOJPEG
  tjhandle tj = tjInitDecompress();
#endif
  // Room for the 1/8 decode: 4000 / 8 = 500 by 3000 / 8 = 375 pixels of 4 bytes.
  std::vector<uint8_t> out(500 * 375 * 4);
  double ours = 0, base = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    int32_t ow, oh;
    image->LoadFromMemory(jpeg.data(), jpeg.size(), 160, 120, ow, oh);
    auto t1 = Clock::now();
#ifdef QB_HAVE_TURBOJPEG
    // TurboJPEG picks the largest scale that fits 500 x 375, here exactly 1/8; the pitch of 0
    // means rows without padding.
    tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(), 500, 0, 375, TJPF_BGRA, 0);
#endif
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    base += Seconds(t1, t2);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["thumbnail_ms"] = ours * 1000 / state.iterations();
#ifdef QB_HAVE_TURBOJPEG
  tjDestroy(tj);
  state.counters["ratio_vs_turbojpeg"] = ours / base;
#endif
}
BENCHMARK(BM_JPEGThumbnail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
