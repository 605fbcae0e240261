// How long a show of eight 12-megapixel photographs takes to show its first picture: the software
// player starts the show at 1920 x 1080 and renders frames until one shows the first photograph
// (the engine's very first frame is drawn before the due objects are taken up), in several
// rounds (each with a new player, so every picture is read and prepared again; the files stay in
// the page cache). Like the player windows, each round queues the pictures of the first 30 s for
// preparation at the start and waits only for those its first frame shows.
// After the first frame the round plays on frame by frame at 25 frames per second of show time
// through the first pictures and reports the longest frame (a frame that had to wait for a
// picture's preparation shows up there: show time runs here as fast as the frames are rendered,
// mostly faster than real time, so the workers have less time than a player window gives them).
//
//   bench_first_frame [--rounds 5] [--pictures DIR] [--png FILE] [--play-ms 8000] [--window software|gpu]
//
// The photographs are 4000 x 3000 JPEGs of varied content made with ImageMagick's convert (kept in
// DIR, made only when missing); the third carries an EXIF orientation of 6 (shown turned 90
// degrees clockwise, as a portrait). Each picture stays 3 s, pans and zooms from 1.0 to 1.2, and
// comes in with a 1 s cross-fade. --png FILE.png writes the first frame there and a frame of the
// turned picture beside it (FILE-turned.png), to look at.
//
// --window gpu: the same photographs, each as a picture with a caption (as the Preview's pictures
// are), played in the GPU player's window (its device on EGL surfaceless, Mesa's llvmpipe where
// there is no card, 1920 x 1080) on the show clock of real time, frames presented as fast as
// the device goes. Each round measures, from the window's start (device, preparation of the
// show), the time to the first presented frame, the time to the first presented frame that
// shows the first photograph's ink (a grid of points above the caption's band, most of them not
// black), and counts the frames presented before it that showed something else (the caption
// alone). The first picture cuts in (no transition), as in the software rounds.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <png.h>
#include <string>
#include <vector>

#include "bitmap/ExtJPEGImage.h"
#include "bitmap/WorkerPool.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/PlatformExifReader.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/DXPlayerSupport.h"
#include "player/DXSlideShowPlayer.h"
#include "player/DXSlideShowPlayerWindow.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"
#include "transitions/PictureTransitions.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"

using namespace qb;

namespace {

constexpr int32_t kPictures = 8, kSlide = 3000, kFade = 1000;
constexpr int32_t kTurned = 2;  // the picture with EXIF orientation 6
constexpr double kZoom = 1.2;

// ImageMagick commands of eight different 4000 x 3000 photographs' worth of content (fractal
// noise, gradients with grain, shapes with sharp edges, fine patterns).
const char* const kMake[kPictures] = {
    "-seed 11 -size 4000x3000 plasma:fractal",
    "-seed 12 -size 4000x3000 gradient:navy-gold -attenuate 0.4 +noise Gaussian",
    "-seed 13 -size 4000x3000 plasma:tomato-steelblue",
    "-size 4000x3000 radial-gradient:white-darkgreen -fill black -draw \"circle 2000,1500 2600,1900\" "
    "-fill orange -draw \"rectangle 300,300 1500,1100\"",
    "-seed 14 -size 4000x3000 pattern:checkerboard -attenuate 0.6 +noise Uniform",
    "-seed 15 -size 4000x3000 gradient:black-skyblue -fill yellow -draw \"polygon 200,2800 2000,200 3800,2800\" "
    "-attenuate 0.3 +noise Gaussian",
    "-seed 16 -size 4000x3000 plasma:grey40-grey80 -colorize 20,0,30",
    "-size 4000x3000 pattern:hs_diagcross -fill firebrick -draw \"circle 1000,1000 1700,1700\" "
    "-fill teal -draw \"circle 3000,2000 3600,2700\"",
};

// An APP1 "Exif" segment whose first directory holds only the orientation (little-endian TIFF).
std::string ExifOrientationSegment(int Orientation) {
  std::string s;
  auto u16 = [&](int v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
  auto u32 = [&](uint32_t v) { u16(int(v & 0xFFFF)), u16(int(v >> 16)); };
  s.append("Exif\0\0", 6);
  s += "II", u16(42), u32(8);
  u16(1);
  u16(0x0112), u16(3), u32(1), u16(Orientation), u16(0);
  u32(0);
  std::string seg = "\xFF\xE1";
  const int len = int(s.size()) + 2;
  seg += char(len >> 8), seg += char(len & 0xFF);
  return seg + s;
}

// Makes the pictures that are not there yet.
std::vector<std::string> MakePictures(const std::string& Dir) {
  std::filesystem::create_directories(Dir);
  std::vector<std::string> files;
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = Dir + "/photo" + std::to_string(i + 1) + ".jpg";
    files.push_back(path);
    if (std::filesystem::exists(path)) continue;
    const std::string tmp = path + ".tmp.jpg";
    const std::string cmd = std::string("convert ") + kMake[i] + " -quality 90 '" + tmp + "'";
    std::fprintf(stderr, "making %s\n", path.c_str());
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "cannot make %s (ImageMagick's convert)\n", path.c_str());
      std::exit(1);
    }
    if (i == kTurned) {
      std::ifstream in(tmp, std::ios::binary);
      std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::size_t at = 2;  // after SOI and a JFIF segment, where cameras put it
      if (jpeg.size() > 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
        at = 4 + ((std::size_t(uint8_t(jpeg[4])) << 8) | uint8_t(jpeg[5]));
      jpeg.insert(at, ExifOrientationSegment(6));
      std::ofstream(tmp, std::ios::binary | std::ios::trunc).write(jpeg.data(), std::streamsize(jpeg.size()));
    }
    std::filesystem::rename(tmp, path);
  }
  return files;
}

void WritePNG(TBitmap32* Frame, const std::string& Path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(Frame->GetWidth());
  image.height = static_cast<png_uint_32>(Frame->GetHeight());
  image.format = PNG_FORMAT_BGRA;
  std::vector<TColor32> pixels(static_cast<size_t>(Frame->GetWidth()) * Frame->GetHeight());
  for (int32_t y = 0; y < Frame->GetHeight(); ++y)
    for (int32_t x = 0; x < Frame->GetWidth(); ++x)
      pixels[static_cast<size_t>(y) * Frame->GetWidth() + x] = Frame->GetPixel(x, y) | 0xFF000000u;
  if (!png_image_write_to_file(&image, Path.c_str(), 0, pixels.data(), 0, nullptr))
    std::fprintf(stderr, "cannot write %s: %s\n", Path.c_str(), image.message);
}

struct Setup {
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &MusicPlayListUnit, &FMODBindingUnit};
  UnitScope Objects{&FileAccessUnit,     &AfterInitializationUnit, &PluginsUnit,         &ObjectPluginsUnit,
                    &FileFormatListUnit, &ExtJPEGImageUnit,        &PictureDecodersUnit, &BitmapFXUnit,
                    &PicSlideShowObjectUnit, &PlatformExifReaderUnit};
  Setup() { GetAfterInitialization()->RunList(true); }
};

TSlideShow* NewShow(const std::vector<std::string>& Files) {
  TSlideShow* show = New<TSlideShow>();
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  const double d = 1.0 - 1.0 / kZoom;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    auto* p = New<TExtPicSlideShowObject>();
    p->SetFilename(Files[i]);
    p->SetDuration(kSlide);
    TPictureMoveTrack* track = p->GetPanning();
    track->Clear();
    TTimeRect* a = track->Add();
    a->SetTime(0);
    a->SetBounds(TDoubleRect{0, 0, 1, 1});
    TTimeRect* b = track->Add();
    b->SetTime(kSlide);
    b->SetBounds(i % 2 ? TDoubleRect{0, 0, 1 - d, 1 - d} : TDoubleRect{d, d, 1, 1});
    if (i > 0) {
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(kFade);
      p->SetTransition(fade);
    }
    show->Objects()->Add(p);
  }
  return show;
}

// The photographs as pictures with a caption each, 3 s apart, the first cut in.
TSlideShow* NewCaptionShow(const std::vector<std::string>& Files) {
  TSlideShow* show = New<TSlideShow>();
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  settings->SetSlideShowEnd(sseQuit);
  settings->SetRatioX(16);
  settings->SetRatioY(9);
  for (std::size_t i = 0; i < Files.size(); ++i) {
    auto* p = New<TPictureSlideShowObject>();
    p->SetFilename(Files[i]);
    p->SetDuration(kSlide);
    p->TextComponent()->SetText("Photograph " + std::to_string(i + 1));
    if (i == 0) {
      p->PictureComponent()->SetTransition(nullptr);
    } else {
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(kFade);
      p->PictureComponent()->SetTransition(fade);
    }
    show->Objects()->Add(p);
  }
  return show;
}

struct TInkCount {
  int32_t Inked = 0, Points = 0, Lit = 0;
};

// The presented frame's points on a grid over the upper 60 % (above a caption's band at the
// bottom): how many are not black; and whether any pixel of the frame is lit.
TInkCount PresentedInk(d3d::TW9DirectX& Dx, int32_t W, int32_t H) {
  TInkCount c;
  Ref<gpu::IGpuSurface> sys;
  if (Dx.D3DDevice()->CreateOffscreenPlainSurface(W, H, gpu::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM, sys) !=
          gpu::D3D_OK ||
      Dx.D3DDevice()->GetFrontBufferData(sys.get()) != gpu::D3D_OK)
    return c;
  gpu::D3DLOCKED_RECT l;
  if (sys->LockRect(l) != gpu::D3D_OK) return c;
  const auto at = [&](int32_t x, int32_t y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x] & 0xFFFFFFu;
  };
  for (int32_t y = H / 20; y < H * 6 / 10; y += H / 20)
    for (int32_t x = W / 20; x < W; x += W / 20) {
      ++c.Points;
      c.Inked += at(x, y) != 0;
    }
  for (int32_t y = 0; y < H && !c.Lit; y += 2)
    for (int32_t x = 0; x < W; x += 2)
      if (at(x, y) != 0) {
        c.Lit = 1;
        break;
      }
  sys->UnlockRect();
  return c;
}

struct GpuSetup {
  UnitScope Text{&PathTextEffectsUnit,      &VectorTextEffectsUnit,    &TextSlideShowObjectUnit,
                 &MergeSlideShowObjectUnit, &SoundSlideShowObjectUnit, &PictureSlideShowObjectUnit};
  GpuSetup() {
    d3d::SetGpuSystemCreator([] { return gpu::NewGlGpuSystem(std::make_shared<gpu::TEglSurfacelessProvider>()); });
    ResetDXPlayerSupport();
  }
  ~GpuSetup() {
    d3d::SetGpuSystemCreator(nullptr);
    ResetDXPlayerSupport();
  }
};

double Ms(std::chrono::steady_clock::duration D);
double Percentile(std::vector<double> V, double P);

// The GPU window's rounds (--window gpu).
int GpuWindowRounds(const std::vector<std::string>& Files, int32_t Rounds, const std::string& Png) {
  GpuSetup gpuSetup;
  if (!IsDXPlayerSupported(nullptr)) {
    std::fprintf(stderr, "no OpenGL 3.3 device on EGL surfaceless\n");
    return 1;
  }
  constexpr int32_t W = 1920, H = 1080;
  std::printf(
      "bench_first_frame --window gpu: %zu captioned JPEGs of 4000 x 3000 in a %d x %d GPU window, %d rounds, "
      "%d processors\n",
      Files.size(), W, H, Rounds, ProcessorCount());
  std::printf("%-6s %14s %18s %22s\n", "round", "first frame ms", "first picture ms", "frames before picture");
  std::vector<double> firstFrame, firstInk;
  for (int32_t round = 0; round < Rounds; ++round) {
    Owned<TSlideShow> show(NewCaptionShow(Files));
    Owned<TDXSlideShowPlayer> player(New<TDXSlideShowPlayer>());
    player->SetSlideShow(show.get(), false);
    gpu::TOffscreenGpuWindow win{W, H};
    const auto t0 = std::chrono::steady_clock::now();
    double presented = -1, inked = -1;
    int32_t before = 0, lit = 0;
    {
      TfrmDXSlideShowPlayerWindow w(&win, player.get());
      w.Settings.Window.FullScreen = false;
      w.Settings.Window.WindowWidth = W;
      w.Settings.Window.WindowHeight = H;
      w.Settings.RatioX = 16;
      w.Settings.RatioY = 9;
      w.Settings.ShowNavigation = dsnNone;
      w.InitWindow();
      w.FormActivate();
      while (inked < 0 && Ms(std::chrono::steady_clock::now() - t0) < 20000) {
        if (w.WDX().Render3DEnvironment() != d3d::D3D_OK) break;
        const double t = Ms(std::chrono::steady_clock::now() - t0);
        if (presented < 0) presented = t;
        const TInkCount c = PresentedInk(w.WDX(), W, H);
        if (c.Points > 0 && c.Inked * 2 > c.Points) {
          inked = t;
          if (round == 0 && !Png.empty()) {
            Owned<TBitmap32> frame(New<TBitmap32>());
            frame->SetSize(W, H);
            Ref<gpu::IGpuSurface> sys;
            gpu::D3DLOCKED_RECT l;
            if (w.WDX().D3DDevice()->CreateOffscreenPlainSurface(W, H, gpu::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM,
                                                                 sys) == gpu::D3D_OK &&
                w.WDX().D3DDevice()->GetFrontBufferData(sys.get()) == gpu::D3D_OK && sys->LockRect(l) == gpu::D3D_OK) {
              for (int32_t y = 0; y < H; ++y)
                std::memcpy(frame->GetScanLine(y), static_cast<const uint8_t*>(l.pBits) + y * l.Pitch, size_t(W) * 4);
              sys->UnlockRect();
              WritePNG(frame.get(), Png.substr(0, Png.rfind(".png")) + "-gpu.png");
            }
          }
        } else {
          ++before;
          lit += c.Lit;
        }
      }
      w.DeInit();
    }
    player->SetSlideShow(nullptr, false);
    if (inked < 0) std::printf("the first photograph did not show\n");
    firstFrame.push_back(presented);
    firstInk.push_back(inked);
    std::printf("%-6d %14.1f %18.1f %14d (%d lit)\n", round + 1, presented, inked, before, lit);
    std::fflush(stdout);
  }
  std::printf("median first frame %.1f ms; median first picture %.1f ms (min %.1f, max %.1f)\n",
              Percentile(firstFrame, 0.5), Percentile(firstInk, 0.5),
              *std::min_element(firstInk.begin(), firstInk.end()), *std::max_element(firstInk.begin(), firstInk.end()));
  return 0;
}

double ProcessMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
}

double Ms(std::chrono::steady_clock::duration D) { return std::chrono::duration<double, std::milli>(D).count(); }

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const std::size_t i = std::min(V.size() - 1, static_cast<std::size_t>(std::ceil(P * double(V.size())) - 1));
  return V[i];
}

}  // namespace

int main(int argc, char** argv) {
  int32_t rounds = 5, playMs = 8000;
  std::string dir = (std::filesystem::temp_directory_path() / "qb_bench_first_frame").string();
  std::string png;
  bool gpuWindow = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--pictures")) dir = argv[i + 1];
    else if (!std::strcmp(argv[i], "--png")) png = argv[i + 1];
    else if (!std::strcmp(argv[i], "--play-ms")) playMs = std::max(0, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--window") && !std::strcmp(argv[i + 1], "gpu"))
      gpuWindow = true;
    else if (!std::strcmp(argv[i], "--window") && !std::strcmp(argv[i + 1], "software"))
      gpuWindow = false;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  const std::vector<std::string> files = MakePictures(dir);
  Setup setup;
  if (gpuWindow) return GpuWindowRounds(files, rounds, png);
  Owned<TSlideShow> show(NewShow(files));
  std::printf("bench_first_frame: %d JPEGs of 4000 x 3000 at 1920 x 1080, %d rounds, %d processors\n", kPictures,
              rounds, ProcessorCount());
  std::printf("%-6s %14s %12s %8s %16s\n", "round", "first frame ms", "its cpu ms", "frames", "longest frame ms");
  std::vector<double> first, longest;
  {
    // A round that is not counted: the show is expanded for playing once (the first player of a
    // show that is a single-frame player takes up only the objects due at the start, as a
    // recording does), and the files come into the page cache. Every counted round then starts
    // as the player windows do: every picture of the first 30 s is queued for preparation, and
    // the first frame waits for the pictures due at the start.
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 0);
    player->RenderNextFrame();
    player->StopStreaming();
  }
  for (int32_t round = 0; round < rounds; ++round) {
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    player->SetFramerate(25.0f);
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessMs();
    player->StartStreaming(show.get(), false, 1920, 1080, nullptr, 0);
    // Until the photograph is there: a few pixels across the middle are no longer black.
    const auto shown = [&] {
      TBitmap32* b = player->GetPaintBuffer();
      for (int32_t x = 200; x < 1900; x += 100)
        if ((b->GetPixel(x, 540) & 0xFFFFFFu) != 0) return true;
      return false;
    };
    int32_t frames = 0;
    do {
      player->RenderNextFrame();
    } while (!shown() && ++frames < 50);
    const double f = Ms(std::chrono::steady_clock::now() - t0), cpu = ProcessMs() - cpu0;
    if (!shown()) std::printf("the first photograph did not show\n");
    if (round == 0 && !png.empty()) WritePNG(player->GetPaintBuffer(), png);
    double worst = 0;
    const int32_t turnedAt = kTurned * kSlide + kSlide / 2;
    bool turnedWritten = png.empty() || round > 0;
    while (player->GetSlideShowTime() < playMs) {
      const auto s = std::chrono::steady_clock::now();
      player->RenderNextFrame();
      worst = std::max(worst, Ms(std::chrono::steady_clock::now() - s));
      if (!turnedWritten && player->GetSlideShowTime() >= turnedAt) {
        const std::string base = png.substr(0, png.rfind(".png"));
        WritePNG(player->GetPaintBuffer(), base + "-turned.png");
        turnedWritten = true;
      }
    }
    player->StopStreaming();
    first.push_back(f);
    longest.push_back(worst);
    std::printf("%-6d %14.1f %12.1f %8d %16.1f\n", round + 1, f, cpu, frames + 1, worst);
    std::fflush(stdout);
  }
  std::printf("median first frame %.1f ms (min %.1f, max %.1f); median longest frame %.1f ms\n",
              Percentile(first, 0.5), *std::min_element(first.begin(), first.end()),
              *std::max_element(first.begin(), first.end()), Percentile(longest, 0.5));
  return 0;
}
