// The GPU player window playing bench_show's motion for a given time: a chapter of the two
// 4000 x 2250 JPEGs taking turns, each on a track of its own, fading in over one second over the
// one before it while both pan and zoom (the one coming in from 1.2 to 1.0, the one going out
// from 1.0 to 1.2, as in bench_show), so that every frame draws a cross-fade of two moving
// pictures. The show plays in the window the player-window factory hands out (the GPU player's
// Qt window with its OpenGL context), 1920 x 1080 and without navigation, and ends itself.
//
//   bench_gpu_window [--seconds 20] [--pictures DIR] [--png FILE] [--prepare 1] [--step MS]
//                    [--transitions fade|default|blinds] [--window gpu|software]
//
// The program counts nothing itself: bench_gpu_window.sh counts the presented frames of this
// program and of xscreensaver's glslideshow alike, with a preloaded swap counter. --pictures: where
// the two JPEGs are written (kept for glslideshow); when the folder holds photographs named
// photo-*.jpg, they take turns instead (bench_gpu_window.sh measures memory on 12-MP ones); --png:
// the frame presented halfway through the show is read back and written there, to look at (reading
// it back costs a frame's time, so timed runs leave it out); --prepare 1: only write the pictures
// (when missing); --step: play in fixed steps of that many milliseconds of show time per frame (the
// player's registry switch "PlayerTimeStep", set for the run in the registry of $XDG_CONFIG_HOME),
// so that with the player's hold file (QB_PLAYER_HOLD_FILE) the window can be grabbed at an exact
// show time, to compare frames of two builds; --transitions default: every picture keeps the
// transition a new picture has (the random transition) instead of the cross-fade, so that the
// frames of the transitions a show gets without asking are measured too; blinds: every picture
// comes in under blinds from the top (a transition that draws the whole frame composed with the
// fill colour). --window software: the same show in the software player's window (to compare memory
// with); the program prints its peak resident memory (VmHWM) when the show has ended.
// Needs an X server (run it under xvfb-run).
#include <QApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchLongShow.h"
#include "BenchMemory.h"
#include "BenchShowPictures.h"
#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Registry.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXPlayerWindowForm.h"
#include "player/PlayerSwitches.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "transitions/PictureTransitions.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"

using namespace qb;

namespace {

constexpr int32_t kStep = 1000;  // a new picture every second, fading in over that second

// The show of Seconds + 1 pictures taking turns every second (bench/BenchLongShow.h), in a
// 1920 x 1080 window that closes when it ends.
TSlideShow* NewLongShow(const std::vector<std::string>& Files, int32_t Seconds, bench::TShowTransitions Transitions) {
  return bench::NewTakingTurnsShow(Files, std::max(2, Seconds) + 1, kStep, Transitions, true);
}

// The last presented frame of the window's device, or empty.
QImage PresentedFrame(d3d::TW9DirectX& Dx) {
  const gpu::D3DSURFACE_DESC& back = Dx.BackBufferDesc();
  Ref<gpu::IGpuSurface> sys;
  if (Dx.D3DDevice()->CreateOffscreenPlainSurface(back.Width, back.Height, gpu::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM,
                                                  sys) != gpu::D3D_OK)
    return {};
  if (Dx.D3DDevice()->GetFrontBufferData(sys.get()) != gpu::D3D_OK) return {};
  gpu::D3DLOCKED_RECT l;
  if (sys->LockRect(l) != gpu::D3D_OK) return {};
  QImage image(int(back.Width), int(back.Height), QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(image.scanLine(y), static_cast<const uint8_t*>(l.pBits) + y * l.Pitch, size_t(image.width()) * 4);
  sys->UnlockRect();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t seconds = 20;
  std::string dir = (std::filesystem::temp_directory_path() / "qb_bench_gpu_window").string();
  const char* png = nullptr;
  bool prepareOnly = false;
  int32_t step = 0;
  bench::TShowTransitions transitions = bench::TShowTransitions::Fade;
  bool software = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--prepare")) prepareOnly = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::max(2, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--pictures")) dir = argv[i + 1];
    else if (!std::strcmp(argv[i], "--png")) png = argv[i + 1];
    else if (!std::strcmp(argv[i], "--window") && (!std::strcmp(argv[i + 1], "software") || !std::strcmp(argv[i + 1], "gpu")))
      software = !std::strcmp(argv[i + 1], "software");
    else if (!std::strcmp(argv[i], "--step")) step = std::max(0, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--transitions") && !std::strcmp(argv[i + 1], "default"))
      transitions = bench::TShowTransitions::Default;
    else if (!std::strcmp(argv[i], "--transitions") && !std::strcmp(argv[i + 1], "blinds"))
      transitions = bench::TShowTransitions::Blinds;
    else if (!std::strcmp(argv[i], "--transitions") && !std::strcmp(argv[i + 1], "fade"))
      transitions = bench::TShowTransitions::Fade;
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  std::filesystem::create_directories(dir);
  // Photographs put in the folder (photo-*.jpg) take turns in their names' order; else the two
  // pictures of bench_show, written when missing.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("photo-", 0) == 0 && e.path().extension() == ".jpg") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    const std::string a = dir + "/a.jpg", b = dir + "/b.jpg";
    if (!std::filesystem::exists(a)) bench::WriteShowPicture(a, 1);
    if (!std::filesystem::exists(b)) bench::WriteShowPicture(b, 2);
    files = {a, b};
  }
  if (prepareOnly) return 0;

  int qtArgc = 1;
  char name[] = "bench_gpu_window";
  char* qtArgv[] = {name, nullptr};
  // A widget application: the software player's window is a widget.
  QApplication app(qtArgc, qtArgv);
  int status = 0;
  {
    TProgramUnitScope program(platform::QtDispatcherUnit);
    UnitScope engine{&BitmapFXUnit,          &PicSlideShowObjectUnit, &PlayerSettingsUnit, &StandardSlideShowPlayerUnit,
                     &DXSlideShowPlayerUnit, &PlayerWindowsUnit,      &DXPlayerWindowUnit};
    GetAfterInitialization()->RunList(true);
    const auto setStep = [](int32_t Ms) {
      platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
      if (reg.OpenKey(TryCreateInterfaceOf<IApplicationInfo>()->RegPath(), true)) reg.WriteInteger("PlayerTimeStep", Ms);
      ForgetPlayerSwitches();
    };
    if (step > 0) setStep(step);
    Owned<TSlideShow> show(NewLongShow(files, seconds, transitions));
    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(
        show.get(), false, errors, false, software ? &TStandardSlideShowPlayer::StaticClass() : nullptr));
    auto* gpuWindow = dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get());
    if (software) {
      window->Play(0, nullptr);
      std::printf("bench_gpu_window: %d s show in the software window, peak resident %ld KiB\n", seconds, bench::PeakResidentKiB());
      return 0;
    }
    if (!gpuWindow) {
      std::fprintf(stderr, "no GPU player window on this X server\n");
      return 1;
    }
    QImage frame;
    QTimer sample;
    if (png) {
      QObject::connect(&sample, &QTimer::timeout, [&] {
        if (!frame.isNull() || !gpuWindow->HasDXWindow() || !gpuWindow->DXWindow().SlideShowInitialized()) return;
        if (gpuWindow->DXPlayer()->GetSlideShowTime() >= seconds * kStep / 2 + kStep / 2)
          frame = PresentedFrame(gpuWindow->DXWindow().WDX());
      });
      sample.start(20);
    }
    // A guard for a show that never ends.
    QTimer::singleShot((seconds + 60) * 1000, &app, [&] {
      std::fprintf(stderr, "the show did not end by itself\n");
      status = 1;
      window->PostClose();
    });
    window->Play(0, nullptr);
    if (step > 0) setStep(0);
    const int32_t frames = gpuWindow->HasDXWindow() ? gpuWindow->DXWindow().FramesPresented() : 0;
    std::printf("bench_gpu_window: %d s show, %d frames presented, peak resident %ld KiB\n", seconds, frames,
                bench::PeakResidentKiB());
    for (int32_t i = 0; i < counter->ErrorCount(etCriticalError); ++i) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      counter->GetError(i, etCriticalError, text, code, data);
      std::fprintf(stderr, "error: %s\n", text.c_str());
      status = 1;
    }
    if (png && (frame.isNull() || !frame.save(png))) {
      std::fprintf(stderr, "no frame written to %s\n", png);
      status = 1;
    }
  }
  return status;
}
