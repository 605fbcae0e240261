// The software player's frame loop on the show a slideshow is judged by: a chapter with picture A
// on one track and picture B on another, both 4000 x 2250 JPEGs that pan and zoom, B coming in
// with a 1-second cross-fade over A while both move. 400 frames are timed inside the fade at
// 1920 x 1080 (the player's frame rate is 420 per second, so every frame is a new moment of the
// fade), in several rounds; for each thread count it prints frames per second, processor time
// per frame (all threads of the process), and the median and 90th-percentile frame time.
//
//   bench_show [--threads 1,2,all] [--rounds 5] [--pictures DIR] [--png FILE] [--busy N]
//
// --busy N: for each thread count (default: all processors), quiet rounds alternate with rounds
// beside N busy loops on the same processors; prints both, the ratio of the loaded rate to the
// quiet rate times the player's fair share, and the loaded 90th percentile over the median; then
// where the loaded rounds' processor time went (per thread of the player: ran, waited ready,
// slept) and the player's part of the processor time beside its fair part; last, quiet beside
// loaded, what a frame costs the calling thread (the pool's statistics: jobs a frame, worker
// shares taken or withdrawn, opening to taking, time in jobs and outside them).
//
// --pictures: where the two JPEGs are written (kept, so that bench_show.sh can give FFmpeg the
// same pictures); --png FILE.png: the frame halfway through the fade is written there, and two
// more early and late in the fade (FILE-early.png, FILE-late.png), to look at.
// The motion, in the pictures' own terms (f = 0 .. 1 over the fade): A shows the rectangle from
// (f d, f d) to (1, 1) of itself, B the one from ((1 - f) d, (1 - f) d) to (1, 1), d = 1 - 1/1.2,
// so A zooms in from 1.0 to 1.2 towards its bottom-right corner and B zooms out from 1.2 to 1.0;
// bench_show.sh drives FFmpeg's zoompan with the same rectangles.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchShowPictures.h"
#include "bitmap/WorkerPool.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "transitions/PictureTransitions.h"
#include "bitmap/ExtJPEGImage.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

using namespace qb;

namespace {

constexpr int32_t kFadeStart = 1000, kFade = 1000;  // the chapter's times (ms)
// 420 frames a second: the 400 timed frames start 20 ms into the fade (the frames before them
// prepare B and start it) and end before it does.
constexpr int32_t kFramesPerSecond = 420, kTimedFrames = 400, kLeadIn = 20;
constexpr double kZoom = 1.2;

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

// The panning of a picture from the rectangle at f = 0 to the one at f = 1 over the fade (From
// and To: the fraction of d at which the rectangle's top-left sits).
void Pan(TExtPicSlideShowObject* Picture, int32_t Start, int32_t End, double From, double To) {
  const double d = 1.0 - 1.0 / kZoom;
  TPictureMoveTrack* track = Picture->GetPanning();
  track->Clear();
  TTimeRect* a = track->Add();
  a->SetTime(Start);
  a->SetBounds(TDoubleRect{From * d, From * d, 1.0, 1.0});
  TTimeRect* b = track->Add();
  b->SetTime(End);
  b->SetBounds(TDoubleRect{To * d, To * d, 1.0, 1.0});
}

struct Setup {
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit, &MusicPlayListUnit, &FMODBindingUnit};
  UnitScope Objects{&FileAccessUnit,     &AfterInitializationUnit, &PluginsUnit,         &ObjectPluginsUnit,
                    &FileFormatListUnit, &ExtJPEGImageUnit,        &PictureDecodersUnit, &BitmapFXUnit,
                    &PicSlideShowObjectUnit};
  Setup() { GetAfterInitialization()->RunList(true); }
};

// The chapter: A on track 0 from 0 to the fade's end, moving during the fade; B on track 1 from
// the fade's start, fading in over the whole second while it moves.
TSlideShow* NewShow(const std::string& A, const std::string& B) {
  TSlideShow* show = New<TSlideShow>();
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* chapter = New<TParallelSlideShowObject>();
  chapter->SetDuration(kFadeStart + kFade);
  show->Objects()->Add(chapter);
  TSlideShowObjectList* tracks = chapter->CreateCollection();
  auto* a = New<TExtPicSlideShowObject>();
  a->SetFilename(A);
  a->SetDuration(kFadeStart + kFade);
  Pan(a, kFadeStart, kFadeStart + kFade, 0.0, 1.0);
  tracks->Add(a);
  a->SetTrack(0);
  auto* b = New<TExtPicSlideShowObject>();
  b->SetFilename(B);
  b->SetDuration(kFade);
  b->SetOffsetTime(kFadeStart);
  auto* fade = New<TAlphablendingTransitionPlugin>();
  fade->SetDuration(kFade);
  b->SetTransition(fade);
  Pan(b, 0, kFade, 1.0, 0.0);
  tracks->Add(b);
  b->SetTrack(1);
  return show;
}

double ProcessSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Result {
  int32_t Threads = 0;
  int64_t Frames = 0;
  double Wall = 0, Cpu = 0;
  std::vector<double> FrameMs;
  // With Profile set: the calling thread's processor time over the timed frames, and what the
  // pool's jobs did in them.
  bool Profile = false;
  double CallingCpu = 0;
  TThreadPoolStatistics Jobs;
};

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  const std::size_t i = std::min(V.size() - 1, static_cast<std::size_t>(std::ceil(P * double(V.size())) - 1));
  return V[i];
}

// Starts a round a little before the fade, so that both pictures are prepared and playing when
// the timed frames begin, and times the frames of the fade into R.
// Timed (optional) is called with true when the timed frames begin and with false when they end.
void PlayRound(TSingleFrameStreamingSlideShowPlayer* Player, TSlideShow* Show, Result& R,
               const std::function<void(bool)>& Timed = {}) {
  Player->StopStreaming();
  Player->StartStreaming(Show, false, 1920, 1080, nullptr, kFadeStart - 20);
  while (Player->GetSlideShowTime() < kFadeStart + kLeadIn) Player->RenderNextFrame();
  if (Timed) Timed(true);
  if (R.Profile) GetThreadPool()->SetStatisticsEnabled(true);
  const double callingCpu0 = ThreadSeconds();
  const double cpu0 = ProcessSeconds();
  const auto wall0 = std::chrono::steady_clock::now();
  int64_t frames = 0;
  while (frames < kTimedFrames && Player->GetSlideShowTime() < kFadeStart + kFade) {
    const auto t0 = std::chrono::steady_clock::now();
    Player->RenderNextFrame();
    const auto t1 = std::chrono::steady_clock::now();
    R.FrameMs.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    ++frames;
  }
  R.Wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  R.Cpu += ProcessSeconds() - cpu0;
  R.CallingCpu += ThreadSeconds() - callingCpu0;
  if (R.Profile) {
    R.Jobs += GetThreadPool()->Statistics();
    GetThreadPool()->SetStatisticsEnabled(false);
  }
  if (Timed) Timed(false);
  R.Frames += frames;
}

// Plays the fade Rounds times with the pool at Threads shares.
Result Measure(TSlideShow* Show, int32_t Threads, int32_t Rounds, const char* Png) {
  GetThreadPool()->SetCPUCount(Threads);
  Result r;
  r.Threads = Threads;
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->SetFramerate(float(kFramesPerSecond));
  if (Png) {
    // Three frames to look at: early in the fade, halfway, and late.
    player->StartStreaming(Show, false, 1920, 1080, nullptr, kFadeStart - 20);
    const std::string base = std::string(Png).substr(0, std::string(Png).rfind(".png"));
    for (const auto& [at, name] : {std::pair{kFadeStart + kLeadIn, "-early.png"}, std::pair{kFadeStart + kFade / 2, ".png"},
                                   std::pair{kFadeStart + kFade - kLeadIn, "-late.png"}}) {
      while (player->GetSlideShowTime() < at) player->RenderNextFrame();
      WritePNG(player->GetPaintBuffer(), (base + name).c_str());
    }
  }
  for (int32_t round = 0; round < Rounds; ++round) PlayRound(player.get(), Show, r);
  player->StopStreaming();
  return r;
}

double Fps(const Result& R) { return R.Wall > 0 ? double(R.Frames) / R.Wall : 0; }

// What the scheduler gave each thread of a process: the time it ran and the time it was ready to
// run but waited for a processor (nanoseconds, from /proc/<pid>/task/<tid>/schedstat). The rest
// of a round's time it slept (a worker between jobs, the calling thread waiting for a worker).
struct TThreadTimes {
  double RunNs = 0, ReadyNs = 0;
};

std::map<long, TThreadTimes> ThreadTimesOf(pid_t Pid) {
  std::map<long, TThreadTimes> out;
  const std::string dir = "/proc/" + std::to_string(Pid) + "/task";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (std::FILE* f = std::fopen((e.path() / "schedstat").c_str(), "r")) {
      unsigned long long run = 0, ready = 0;
      if (std::fscanf(f, "%llu %llu", &run, &ready) == 2)
        out[std::atol(e.path().filename().c_str())] = TThreadTimes{double(run), double(ready)};
      std::fclose(f);
    }
  }
  return out;
}

// The threads' times over the loaded rounds: each round adds what changed between its start and end.
struct TLoadedProfile {
  std::map<long, TThreadTimes> Player;  // by thread id
  TThreadTimes Busy;                    // all busy loops together
  double WallNs = 0;
};

void AddRound(TLoadedProfile& P, const std::map<long, TThreadTimes>& Before, const std::map<long, TThreadTimes>& After) {
  for (const auto& [tid, t] : After) {
    const auto b = Before.find(tid);
    const TThreadTimes from = b == Before.end() ? TThreadTimes{} : b->second;
    P.Player[tid].RunNs += t.RunNs - from.RunNs;
    P.Player[tid].ReadyNs += t.ReadyNs - from.ReadyNs;
  }
}

void PrintRow(const char* Label, const Result& R) {
  std::printf("%-8s %8lld %10.1f %12.2f %10.2f %8.2f %8.2f\n", Label, static_cast<long long>(R.Frames), Fps(R),
              R.Frames ? R.Cpu * 1000.0 / double(R.Frames) : 0.0, Percentile(R.FrameMs, 0.5), Percentile(R.FrameMs, 0.9),
              Percentile(R.FrameMs, 1.0));
}

// Where a frame's time goes on the calling thread, quiet and loaded: the pool's jobs a frame, how
// many of the shares handed to workers a worker took (the rest the calling thread had finished
// before the worker ran), how long a taken share waited from opening to its worker, and the
// calling thread's wall and processor time in jobs and outside them (the frame's serial part:
// the player's frame step between the raster jobs), and waiting for workers at a job's end.
void PrintJobProfile(const Result& Quiet, const Result& Loaded) {
  auto perFrame = [](const Result& R, double V) { return R.Frames ? V / double(R.Frames) : 0.0; };
  auto line = [&](const char* Label, auto&& Of, const char* Unit) {
    std::printf("  %-34s %9.2f %9.2f %s\n", Label, Of(Quiet), Of(Loaded), Unit);
  };
  std::printf("a frame on the calling thread:          quiet    loaded\n");
  line("jobs shared over the pool", [&](const Result& R) { return perFrame(R, double(R.Jobs.Runs)); }, "");
  line("worker shares taken", [](const Result& R) {
    return R.Jobs.SharesOpened ? 100.0 * double(R.Jobs.SharesTaken) / double(R.Jobs.SharesOpened) : 0.0;
  }, "% (the rest withdrawn, every row done)");
  line("share opened to taken", [](const Result& R) {
    return R.Jobs.SharesTaken ? double(R.Jobs.OpenToTakeNs) / double(R.Jobs.SharesTaken) / 1e6 : 0.0;
  }, "ms on average");
  const auto frameWall = [](const Result& R) {
    double sum = 0;
    for (double ms : R.FrameMs) sum += ms;
    return sum;
  };
  line("in jobs, wall", [&](const Result& R) { return perFrame(R, double(R.Jobs.RunNs) / 1e6); }, "ms");
  line("in jobs, processor", [&](const Result& R) { return perFrame(R, double(R.Jobs.RunCpuNs) / 1e6); }, "ms");
  line("  of it waiting for workers, wall", [&](const Result& R) { return perFrame(R, double(R.Jobs.WaitNs) / 1e6); }, "ms");
  line("outside jobs, wall", [&](const Result& R) { return perFrame(R, frameWall(R) - double(R.Jobs.RunNs) / 1e6); }, "ms");
  line("outside jobs, processor", [&](const Result& R) {
    return perFrame(R, R.CallingCpu * 1000.0 - double(R.Jobs.RunCpuNs) / 1e6);
  }, "ms");
  line("workers' processor time", [&](const Result& R) { return perFrame(R, (R.Cpu - R.CallingCpu) * 1000.0); }, "ms");
}

// Busy loops in child processes (they inherit the processors this process may run on), stopped
// and continued by signals so that quiet and loaded rounds can alternate.
class BusyLoops {
 public:
  explicit BusyLoops(int32_t N) {
    for (int32_t i = 0; i < N; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // A loop the compiler keeps: the empty asm claims to read and change x.
        for (uint64_t x = 0;; ++x) asm volatile("" : "+r"(x));
      }
      if (pid > 0) {
        kill(pid, SIGSTOP);
        FPids.push_back(pid);
      }
    }
  }
  ~BusyLoops() {
    for (pid_t p : FPids) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  void Run(bool On) {
    for (pid_t p : FPids) kill(p, On ? SIGCONT : SIGSTOP);
  }
  // The processor time of all loops together.
  TThreadTimes Times() const {
    TThreadTimes sum;
    for (pid_t p : FPids)
      for (const auto& [tid, t] : ThreadTimesOf(p)) {
        sum.RunNs += t.RunNs;
        sum.ReadyNs += t.ReadyNs;
      }
    return sum;
  }

 private:
  std::vector<pid_t> FPids;
};

// Where the loaded rounds' processor time went: for each thread of the player that ran, the time
// it ran, waited ready for a processor and slept; then the player's part of the time the
// processors gave the player and the busy loops together, beside its fair part (its T threads
// among T + N runnable ones, had they never slept). The thread times cover the timed frames of
// the loaded rounds (read just before the first and after the last, outside the timing).
void PrintLoadedProfile(const TLoadedProfile& P, int32_t Threads, int32_t Busy) {
  const double wallMs = P.WallNs / 1e6;
  std::printf("loaded rounds, %.0f ms: thread       run ms   ready ms   asleep ms\n", wallMs);
  double playerNs = 0;
  const long self = long(getpid());
  int32_t worker = 0;
  for (const auto& [tid, t] : P.Player) {
    if (t.RunNs < 1e6) continue;  // threads that did (almost) nothing: the pool's spare workers
    playerNs += t.RunNs;
    const std::string name = tid == self ? "calling" : "worker " + std::to_string(++worker);
    std::printf("  %-26s %10.1f %10.1f %11.1f\n", name.c_str(), t.RunNs / 1e6, t.ReadyNs / 1e6,
                std::max(0.0, wallMs - (t.RunNs + t.ReadyNs) / 1e6));
  }
  std::printf("  %-26s %10.1f %10.1f\n", (std::to_string(Busy) + " busy loops").c_str(), P.Busy.RunNs / 1e6,
              P.Busy.ReadyNs / 1e6);
  const double total = playerNs + P.Busy.RunNs;
  std::printf("processor time: the player %.1f %% of its and the busy loops' (fair part %.1f %%: %d threads of %d)\n",
              total > 0 ? 100.0 * playerNs / total : 0.0, 100.0 * Threads / (Threads + Busy), Threads, Threads + Busy);
}

// Quiet and loaded rounds alternate (so that other work on the machine weighs on both alike);
// the busy loops run beside the loaded ones. With T shares on C processors and N loops beside them,
// the player's fair share of the processors is C x T / (T + N) processors where it used min(T, C)
// quiet; the ratio printed is loaded fps over quiet fps times that share.
void MeasureBusy(TSlideShow* Show, int32_t Threads, int32_t Busy, int32_t Rounds) {
  GetThreadPool()->SetCPUCount(Threads);
  BusyLoops loops(Busy);
  Result quiet, loaded;
  quiet.Profile = loaded.Profile = true;
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->SetFramerate(float(kFramesPerSecond));
  TLoadedProfile profile;
  for (int32_t round = 0; round < Rounds; ++round) {
    PlayRound(player.get(), Show, quiet);
    std::map<long, TThreadTimes> before;
    TThreadTimes busyBefore;
    std::chrono::steady_clock::time_point wallBefore;
    loops.Run(true);
    PlayRound(player.get(), Show, loaded, [&](bool Start) {
      if (Start) {
        before = ThreadTimesOf(getpid());
        busyBefore = loops.Times();
        wallBefore = std::chrono::steady_clock::now();
        return;
      }
      profile.WallNs += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallBefore).count();
      AddRound(profile, before, ThreadTimesOf(getpid()));
      const TThreadTimes busyAfter = loops.Times();
      profile.Busy.RunNs += busyAfter.RunNs - busyBefore.RunNs;
      profile.Busy.ReadyNs += busyAfter.ReadyNs - busyBefore.ReadyNs;
    });
    loops.Run(false);
  }
  player->StopStreaming();
  const double c = ProcessorCount(), t = Threads;
  const double share = std::min(1.0, c * t / (t + Busy) / std::min(t, c));
  PrintRow("quiet", quiet);
  PrintRow("loaded", loaded);
  const double ratio = Fps(loaded) / (Fps(quiet) * share);
  const double tail = Percentile(loaded.FrameMs, 0.9) / std::max(1e-9, Percentile(loaded.FrameMs, 0.5));
  std::printf("busy loops %d, shares %d: fair share %.3f, loaded/quiet %.3f, loaded/(quiet x share) %.3f (goal >= 0.95), "
              "loaded p90/median %.2f (goal <= 1.5)\n",
              Busy, Threads, share, Fps(loaded) / std::max(1e-9, Fps(quiet)), ratio, tail);
  PrintLoadedProfile(profile, Threads, Busy);
  PrintJobProfile(quiet, loaded);
}

std::vector<int32_t> ParseThreads(const char* Text) {
  std::vector<int32_t> out;
  std::string s(Text);
  std::size_t pos = 0;
  while (pos <= s.size()) {
    const std::size_t comma = std::min(s.find(',', pos), s.size());
    const std::string item = s.substr(pos, comma - pos);
    if (item == "all") out.push_back(ProcessorCount());
    else if (!item.empty()) out.push_back(std::max(1, std::atoi(item.c_str())));
    pos = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int32_t> threads{1, 2, ProcessorCount()};
  bool threadsGiven = false;
  int32_t rounds = 5;
  std::string dir = (std::filesystem::temp_directory_path() / "qb_bench_show").string();
  const char* png = nullptr;
  int32_t busy = -1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--threads")) {
      threads = ParseThreads(argv[i + 1]);
      threadsGiven = true;
    }
    else if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--pictures")) dir = argv[i + 1];
    else if (!std::strcmp(argv[i], "--png")) png = argv[i + 1];
    else if (!std::strcmp(argv[i], "--busy")) busy = std::max(0, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (busy >= 0 && !threadsGiven) threads = {ProcessorCount()};
  std::filesystem::create_directories(dir);
  const std::string a = dir + "/a.jpg", b = dir + "/b.jpg";
  bench::WriteShowPicture(a, 1);
  bench::WriteShowPicture(b, 2);
  Setup setup;
  Owned<TSlideShow> show(NewShow(a, b));
  std::printf("bench_show: 1920 x 1080 cross-fade of two moving 4000 x 2250 pictures, %d frames a round, %d rounds, "
              "%d processors\n",
              kTimedFrames, rounds, ProcessorCount());
  std::printf("%-8s %8s %10s %12s %10s %8s %8s\n", "threads", "frames", "fps", "cpu ms/frame", "median ms", "p90 ms",
              "max ms");
  for (int32_t t : threads) {
    if (busy >= 0) {
      MeasureBusy(show.get(), t, busy, rounds);
    } else {
      const Result r = Measure(show.get(), t, rounds, png);
      png = nullptr;
      PrintRow(std::to_string(t).c_str(), r);
    }
    std::fflush(stdout);
  }
  GetThreadPool()->SetCPUCount(ProcessorCount());
  return 0;
}
