// Adding a 10-minute MP3 to the song list, as the user's "add" does after its file dialog: the
// page opens the song for its length and makes its waveform while the busy window shows "lade
// Musik... (%d%%)" (the shell's busy window, registered here as the work-progress service),
// inside the program's units. Against TMusicPlayListItem::CreateThumbnail of the same file
// alone. Counters: "ratio" = add time / thumbnail time (medians; target at most 1.1);
// "max_busy_gap_ms" = the longest time between two busy-window calls (start, updates, stop;
// target at most 50 ms); "max_pending_wait_ms" = the longest a call posted to the main thread
// from another thread every 5 ms waited while the song was added (the progress pumps them);
// "p99_busy_gap_ms" beside the longest gap. The rounds alternate which side goes first;
// QB_BENCH_SHOW_GAPS=1 prints every gap over 20 ms with its place among the calls.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/platform_sound/SoundFixtures.h"
#include "app/QuillborneProgram.h"
#include "controls/WorkProgress.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "editor/MusicEditorFrame.h"
#include "media/sound/MusicPlayList.h"
#include "platform/Dispatcher.h"
#include "shell/BusyWindow.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSongSeconds = 600.0;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The shell's busy window, each call's time noted.
class TTimedBusyWindow : public Implements<TInterfacedObject, IWorkProgress> {
 public:
  void StartWorking(const std::string& Caption) override {
    Note();
    FWindow.StartWorking(Caption);
  }
  void UpdateWorking(const std::string& Caption) override {
    Note();
    FWindow.UpdateWorking(Caption);
    LastCaption = Caption;
  }
  void StopWorking() override {
    FWindow.StopWorking();
    Note();
  }
  std::vector<Clock::time_point> Calls;
  std::string LastCaption;

 private:
  void Note() { Calls.push_back(Clock::now()); }
  shell::TWorkProgress FWindow;
};

void BM_AddSong_vs_CreateThumbnail(benchmark::State& state) {
  const std::string file = test::SoundTempDir() + "/bench-song-list.mp3";
  if (!test::EncodeTone(file, "libmp3lame", kSongSeconds)) {
    state.SkipWithError("no MP3 encoder");
    return;
  }
  const std::vector<Unit*> units = QuillborneUnits();
  InitializeUnits(units);
  GetAfterInitialization()->RunList(true);
  {
    Ref<TTimedBusyWindow> busy(New<TTimedBusyWindow>());
    RegisterSingletonByTypeInfo<IWorkProgress>(static_cast<IWorkProgress*>(busy.get()), HInstance());
    Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
    TMusicProperties* music = New<TMusicProperties>();
    auto page = std::make_unique<TSlideShowPropertiesMusicEditorFrame>();
    page->SetProperties(music);

    std::vector<double> adds, thumbnails, busyGaps, pendingWaits;
    bool thumbnailFirst = false, failed = false;
    for (auto _ : state) {
      const auto addPhase = [&] {
        music->PlayList()->Clear();
        busy->Calls.clear();
        // Another thread posts a call to the main thread every 5 ms and notes how long it waited.
        std::atomic<bool> stop{false};
        std::mutex lock;
        std::vector<double> waits;
        std::thread poster([&] {
          while (!stop) {
            const Clock::time_point posted = Clock::now();
            dispatcher->Post([&lock, &waits, posted] {
              std::lock_guard guard(lock);
              waits.push_back(Seconds(posted, Clock::now()));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        });
        const auto t0 = Clock::now();
        page->AddFiles({file});
        adds.push_back(Seconds(t0, Clock::now()));
        stop = true;
        poster.join();
        dispatcher->ProcessPending();
        {
          std::lock_guard guard(lock);
          // The calls posted during the add (the last few ran only after it).
          if (waits.size() > 2) pendingWaits.insert(pendingWaits.end(), waits.begin(), waits.end() - 2);
        }
        for (std::size_t i = 1; i < busy->Calls.size(); ++i) {
          busyGaps.push_back(Seconds(busy->Calls[i - 1], busy->Calls[i]));
          if (std::getenv("QB_BENCH_SHOW_GAPS") && busyGaps.back() > 0.02)
            std::fprintf(stderr, "gap of %.1f ms after call %d of %d\n", busyGaps.back() * 1e3, static_cast<int>(i),
                         static_cast<int>(busy->Calls.size()));
        }
        if (music->PlayList()->Count() != 1 || !music->PlayList()->Items(0)->ThumbnailHelper) {
          std::fprintf(stderr, "songs after the add: %d\n", static_cast<int>(music->PlayList()->Count()));
          failed = true;
        }
      };
      const auto thumbnailPhase = [&] {
        Owned<TMusicPlayListItem> item(New<TMusicPlayListItem>());
        item->SetFilename(file);
        const auto t0 = Clock::now();
        const bool ok = item->CreateThumbnail({}, {});
        thumbnails.push_back(Seconds(t0, Clock::now()));
        failed = failed || !ok;
      };
      if (thumbnailFirst) {
        thumbnailPhase();
        addPhase();
      } else {
        addPhase();
        thumbnailPhase();
      }
      thumbnailFirst = !thumbnailFirst;
      if (failed) {
        state.SkipWithError("the song was not added");
        break;
      }
      state.SetIterationTime(adds.back());
    }
    page.reset();
    music->Free();
    GetInterfaceFactory()->UnregisterInterface(IWorkProgress::IID);
    std::sort(busyGaps.begin(), busyGaps.end());
    std::sort(pendingWaits.begin(), pendingWaits.end());
    const double a = Median(adds), t = Median(thumbnails);
    state.counters["add_s"] = a;
    state.counters["thumbnail_s"] = t;
    state.counters["ratio"] = t > 0 ? a / t : 0;
    state.counters["busy_calls_per_add"] = static_cast<double>(busy->Calls.size());
    state.counters["max_busy_gap_ms"] = busyGaps.empty() ? 0 : busyGaps.back() * 1e3;
    state.counters["p99_busy_gap_ms"] = busyGaps.empty() ? 0 : busyGaps[busyGaps.size() * 99 / 100] * 1e3;
    state.counters["max_pending_wait_ms"] = pendingWaits.empty() ? 0 : pendingWaits.back() * 1e3;
  }
  GetAfterRun()->RunList(true);
  FinalizeUnits(units);
}
BENCHMARK(BM_AddSong_vs_CreateThumbnail)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The page and the busy window are widgets (the offscreen platform needs no display).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // No sound card needed: the sound output goes to SDL's silent driver.
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  // Settings and registry in a folder of the run's own.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("qb_bench_song_list_home_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / ".config");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("QB_REGISTRY_HKCU", (home / "registry").c_str(), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
