// The single-frame player's frame step at 1920 x 1080 with 1,000 and 10,000 objects of which 20
// play at once and draw nothing: microseconds per NextFrame, against a plain loop that only calls
// Play on those 20 objects (the least any frame step must do). The rest of the objects sit
// later in the show, so the step's own bookkeeping (time list, lists, events) is what costs.
// Goal: under 1 ms per frame with 10,000 objects.
// Also frames per second of a 1-second cross-fade between two 4000 x 2250 pictures that both pan
// and zoom (1.0 -> 1.2) at 1920 x 1080 and fill the frame: a chapter with the outgoing picture on
// one track, moving to the end, and the incoming one on the next track, fading in while it
// moves (bench_show times the same kind of show frame by frame and against FFmpeg). Run it on 2 cores with taskset -c 0,1 and on all cores; goal:
// at least 120 frames per second on 2 cores. "cpu_ms_per_frame" is the processor time of all
// threads per frame (readable on a loaded machine). With QB_BENCH_FRAME_PNG=<file> the frame
// halfway through the fade is written to that PNG file first.
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "bitmap/ExtJPEGImage.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "transitions/PictureTransitions.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

using namespace qb;

namespace {

constexpr int32_t kPlaying = 20;
constexpr int32_t kLong = 1000 * 1000 * 1000;  // the playing objects outlast any run

// A chapter of 20 long placeholders on their own tracks, then Count - 20 short ones in sequence.
TSlideShow* NewShow(int32_t Count) {
  TSlideShow* show = New<TSlideShow>();
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* chapter = New<TParallelSlideShowObject>();
  chapter->SetDuration(kLong);
  show->Objects()->Add(chapter);
  TSlideShowObjectList* parts = chapter->CreateCollection();
  for (int32_t i = 0; i < kPlaying; ++i) {
    auto* o = New<TDummySlideShowObject>();
    o->SetDuration(kLong);
    parts->Add(o);
    o->SetTrack(i);
  }
  for (int32_t i = kPlaying; i < Count; ++i) {
    auto* o = New<TDummySlideShowObject>();
    o->SetDuration(1000);
    show->Objects()->Add(o);
  }
  return show;
}

struct Setup {
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &MusicPlayListUnit, &FMODBindingUnit};
};

void BM_SingleFrameNextFrame(benchmark::State& state) {
  Setup setup;
  Owned<TSlideShow> show(NewShow(static_cast<int32_t>(state.range(0))));
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 0);
  for (int32_t i = 0; i < 5; ++i) player->RenderNextFrame();
  for (auto _ : state) player->RenderNextFrame();
  state.counters["active"] = player->ActiveSlideShowObjects()->Count();
  player->StopStreaming();
}
BENCHMARK(BM_SingleFrameNextFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The reference: Play on the 20 playing objects, nothing else.
void BM_PlainPlayLoop(benchmark::State& state) {
  Setup setup;
  Owned<TSlideShow> show(NewShow(static_cast<int32_t>(state.range(0))));
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 0);
  for (int32_t i = 0; i < 5; ++i) player->RenderNextFrame();
  std::vector<Ref<IPlayable>> playing;
  for (int32_t i = 0; i < player->ActiveSlideShowObjects()->Count(); ++i)
    if (Ref<IPlayable> p = Query<IPlayable>(player->ActiveSlideShowObjects()->GetSlideShowObject(i)->AsIInterface()))
      playing.push_back(p);
  for (auto _ : state)
    for (Ref<IPlayable>& p : playing) benchmark::DoNotOptimize(p->Play(player.get(), false));
  state.counters["active"] = static_cast<double>(playing.size());
  playing.clear();
  player->StopStreaming();
}
BENCHMARK(BM_PlainPlayLoop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A 4000 x 2250 JPEG file (16:9, as the frame) with a pattern of its own (Seed).
std::string WriteBigJPEG(const std::string& Path, unsigned Seed) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  jpeg_stdio_dest(&info, f);
  info.image_width = 4000;
  info.image_height = 2250;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(4000 * 3);
  while (info.next_scanline < info.image_height) {
    const unsigned y = info.next_scanline;
    for (unsigned x = 0; x < 4000; ++x) {
      row[x * 3] = static_cast<uint8_t>(x * Seed + y);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 5 + Seed);
      row[x * 3 + 2] = static_cast<uint8_t>((x ^ (y * Seed)) & 255);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
  return Path;
}

// Writes a frame as an RGBA PNG file (to look at a frame of the show by eye).
void WritePNG(TBitmap32* Frame, const char* Path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(Frame->GetWidth());
  image.height = static_cast<png_uint_32>(Frame->GetHeight());
  image.format = PNG_FORMAT_BGRA;
  std::vector<TColor32> pixels(static_cast<size_t>(Frame->GetWidth()) * Frame->GetHeight());
  for (int32_t y = 0; y < Frame->GetHeight(); ++y)
    for (int32_t x = 0; x < Frame->GetWidth(); ++x)
      pixels[static_cast<size_t>(y) * Frame->GetWidth() + x] = Frame->GetPixel(x, y) | 0xFF000000u;
  if (!png_image_write_to_file(&image, Path, 0, pixels.data(), 0, nullptr))
    std::fprintf(stderr, "cannot write %s: %s\n", Path, image.message);
}

// Pans across the picture while zooming from 1.0 to 1.2 over Duration ms.
void PanAndZoom(TExtPicSlideShowObject* Picture, int32_t Duration) {
  TPictureMoveTrack* track = Picture->GetPanning();
  TTimeRect* end = track->Add();
  end->SetTime(Duration);
  const double w = 1.0 / 1.2;
  end->SetBounds(TDoubleRect{1.0 - w, 1.0 - w, 1.0, 1.0});
}

struct PictureSetup : Setup {
  UnitScope Objects{&FileAccessUnit,     &AfterInitializationUnit, &PluginsUnit,  &ObjectPluginsUnit,
                    &FileFormatListUnit, &ExtJPEGImageUnit,        &PictureDecodersUnit, &BitmapFXUnit,
                    &PicSlideShowObjectUnit};
  PictureSetup() { GetAfterInitialization()->RunList(true); }
};

// A chapter of 4000 ms: the first picture on track 0 pans and zooms over all of it; the second,
// on track 1 from 3000 ms, pans and zooms over its 1000 ms while it fades in over the first.
// Frames at 1000 per second from 3000 on: 1000 frames in the fade, both pictures moving.
void BM_CrossFadeOfPanningPictures(benchmark::State& state) {
  PictureSetup setup;
  const std::string dir = std::filesystem::temp_directory_path() / "qb_bench_crossfade";
  std::filesystem::create_directories(dir);
  const std::string a = WriteBigJPEG(dir + "/a.jpg", 3), b = WriteBigJPEG(dir + "/b.jpg", 7);
  Owned<TSlideShow> show(New<TSlideShow>());
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* chapter = New<TParallelSlideShowObject>();
  chapter->SetDuration(4000);
  show->Objects()->Add(chapter);
  TSlideShowObjectList* tracks = chapter->CreateCollection();
  for (int32_t i = 0; i < 2; ++i) {
    auto* p = New<TExtPicSlideShowObject>();
    p->SetFilename(i == 0 ? a : b);
    p->SetDuration(i == 0 ? 4000 : 1000);
    if (i == 1) {
      p->SetOffsetTime(3000);
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(1000);
      p->SetTransition(fade);
    }
    PanAndZoom(p, i == 0 ? 4000 : 1000);
    tracks->Add(p);
    p->SetTrack(i);
  }
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->SetFramerate(1000.0f);
  auto start = [&] {
    player->StopStreaming();
    // From shortly before the fade, so that the second picture is prepared and playing when
    // the timed frames begin.
    player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 2990);
    while (player->GetSlideShowTime() < 3003) player->RenderNextFrame();  // the second picture prepared and playing
  };
  start();
  if (const char* png = std::getenv("QB_BENCH_FRAME_PNG")) {
    // The frame halfway through the fade, for a look by eye.
    while (player->GetSlideShowTime() < 3500) player->RenderNextFrame();
    WritePNG(player->GetPaintBuffer(), png);
    start();
  }
  int64_t frames = 0;
  // Processor time of the whole process (all threads), so that the work per frame can be read
  // on a loaded machine too.
  const auto cpuSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  };
  double cpu = 0, cpuStart = cpuSeconds();
  for (auto _ : state) {
    if (player->GetSlideShowTime() >= 3990) {
      state.PauseTiming();
      cpu += cpuSeconds() - cpuStart;
      start();
      cpuStart = cpuSeconds();
      state.ResumeTiming();
    }
    player->RenderNextFrame();
    ++frames;
  }
  cpu += cpuSeconds() - cpuStart;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["cpu_ms_per_frame"] = frames > 0 ? cpu * 1000.0 / double(frames) : 0.0;
  state.counters["active"] = player->ActiveSlideShowObjects()->Count();
  player->StopStreaming();
}
BENCHMARK(BM_CrossFadeOfPanningPictures)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
