// Thumbnails and thumbnail encoding against honest baselines in the same run. Each iteration
// times both sides alternately on the same pixels and reports "ratio" = our median time / the
// baseline's median time (below 1: we are faster).
// - Thumbnail scaling: a 6000 x 4000 picture into the default 256 x 256 box (a nearest-neighbour
//   pass to twice the box, then Lanczos) against libvips' Lanczos-3 resize (vips_resize, one
//   thread) of the same pixels straight to the same size (when libvips is present).
// - JPEG saving: a 1920 x 1080 picture through the JPEG save plug-in against tjCompress2 of the
//   same bytes at the same quality, subsampling (4:2:0) and DCT (when TurboJPEG is present); once
//   with the plug-in's defaults (floating-point DCT, optimal Huffman tables), once with the
//   baseline's settings (integer DCT, standard tables).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#ifdef QB_HAVE_VIPS
#include <vips/vips.h>
#endif
#ifdef QB_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include "VipsMain.h"
#include "core/InterfaceFactory.h"
#include "media/formats/PicFormatPlugins.h"
#include "media/formats/PictureThumbnail.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

[[maybe_unused]] void Compare(benchmark::State& state, const std::function<void()>& Ours, const std::function<void()>& Reference) {
  std::vector<double> ours, reference;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    Ours();
    const auto t1 = Clock::now();
    Reference();
    const auto t2 = Clock::now();
    const double a = std::chrono::duration<double>(t1 - t0).count();
    ours.push_back(a);
    reference.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(a);
  }
  state.counters["ratio"] = Median(ours) / Median(reference);
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["reference_ms"] = Median(reference) * 1e3;
}

[[maybe_unused]] Owned<TBitmap32> Picture(int32_t w, int32_t h) {
  Owned<TBitmap32> b = NewOwned<TBitmap32>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixel(x, y, 0xFF000000u | static_cast<TColor32>((x * 7) & 255) << 16 | static_cast<TColor32>((y * 3) & 255) << 8 |
                            static_cast<TColor32>((x ^ y) & 255));
  return b;
}

struct Units {
  UnitScope scope{&InterfaceFactoryUnit, &BitmapUnit};
};

#ifdef QB_HAVE_VIPS
void BM_ThumbnailScaling_vs_VipsLanczos(benchmark::State& state) {
  Units units;
  Owned<TBitmap32> src = Picture(6000, 4000);
  const TThumbnailScaling s = ThumbnailScalingFor(6000, 4000, 256, 256);
  VipsImage* in = vips_image_new_from_memory(src->Bits(), size_t{6000} * 4000 * 4, 6000, 4000, 4, VIPS_FORMAT_UCHAR);
  Compare(
      state, [&] { benchmark::DoNotOptimize(ScaleThumbnailBitmap(src.get(), 256, 256)); },
      [&] {
        VipsImage* r = nullptr;
        if (vips_resize(in, &r, double(s.Width) / 6000, "vscale", double(s.Height) / 4000, "kernel", VIPS_KERNEL_LANCZOS3,
                        nullptr) == 0) {
          size_t size = 0;
          void* mem = vips_image_write_to_memory(r, &size);
          benchmark::DoNotOptimize(mem);
          g_free(mem);
          g_object_unref(r);
        }
      });
  g_object_unref(in);
}
BENCHMARK(BM_ThumbnailScaling_vs_VipsLanczos)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
#endif

#ifdef QB_HAVE_TURBOJPEG
void JpegSave(benchmark::State& state, bool PluginDefaults) {
  Units units;
  Owned<TBitmap32> src = Picture(1920, 1080);
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  jpeg->JPEG_Quality = 80;
  if (!PluginDefaults) {
    jpeg->JPEG_DCTMethod = ioJPEG_ISLOW;
    jpeg->JPEG_OptimalHuffman = false;
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = tjAlloc(static_cast<int>(tjBufSize(1920, 1080, TJSAMP_420)));
  Compare(
      state,
      [&] {
        TMemoryStream ms;
        benchmark::DoNotOptimize(jpeg->SaveBitmapToStream(ms, src.get()));
      },
      [&] {
        unsigned long size = tjBufSize(1920, 1080, TJSAMP_420);
        tjCompress2(tj, reinterpret_cast<const unsigned char*>(src->Bits()), 1920, 1920 * 4, 1080, TJPF_BGRA, &out, &size,
                    TJSAMP_420, 80, TJFLAG_NOREALLOC);
        benchmark::DoNotOptimize(out);
      });
  tjFree(out);
  tjDestroy(tj);
}
void BM_JpegSave_PluginDefaults_vs_TurboJPEG(benchmark::State& state) { JpegSave(state, true); }
void BM_JpegSave_SameSettings_vs_TurboJPEG(benchmark::State& state) { JpegSave(state, false); }
BENCHMARK(BM_JpegSave_PluginDefaults_vs_TurboJPEG)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegSave_SameSettings_vs_TurboJPEG)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) { return qb::bench::RunWithVipsReference(argc, argv); }
