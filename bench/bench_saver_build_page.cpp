// A distributable screen saver built from the build page, as the user builds it: 200 media
// files of 4 MB (QB_BENCH_SAVER_FILES and QB_BENCH_SAVER_MB change that) in a slideshow, the
// page's "Erstellen" clicked inside the program's units, the build on its worker with the
// page's progress display fed through the main thread, until the summary shows (a timer closes
// it). Against the engine alone: BuildScreenSaver of a second wizard without progress, called
// directly. Counters: "ratio" = the median of the rounds' page time / engine time (target at
// most 1.05), "max_stall_ms" = the longest gap between two ticks of a 2-ms timer on the main
// thread while the page builds (target at most 50 ms), "p99_gap_ms" beside it. Each round's pair
// is printed. On a disk that other work shares, the engine's own time swings by a factor of two
// from round to round, so both sides work in /dev/shm (memory) when it has room for the media
// and both outputs (QB_BENCH_ON_DISK=1: the temp folder instead); every timed phase starts after
// a sync(), and the rounds alternate which side goes first. QB_BENCH_SHOW_GAPS=1 prints every
// main-thread gap over 30 ms with its time after the click; QB_BENCH_PAGE_NO_DISPLAY=1 leaves
// the progress display out.
#include <benchmark/benchmark.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/saverbuild/MediaObject.h"
#include "app/QuillborneProgram.h"
#include "SaverBenchMedia.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "core/AfterInitialization.h"
#include "core/Units.h"
#include "document/SlideShow.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct TPageBenchFiles : bench::TSaverBenchMedia {
  TPageBenchFiles() : TSaverBenchMedia("qb_bench_saver_page", 200, {"home", "tmp", "out-page", "out-engine"}) {}
};

void SetupWizard(TScreenSaverWizard& Wizard, const fs::path& Out) {
  Wizard.Properties().Title = "Bench";
  Wizard.Properties().BuilderEngine = beDistributableBuild;
  Wizard.Properties().DistributableScreenSaverProperties()->ScreenSaverDir = Out.string();
  Wizard.Properties().DistributableScreenSaverProperties()->InstallSaver = false;
  Wizard.Properties().DistributableScreenSaverProperties()->SendViaEMail = false;
}

void BM_BuildPage_vs_Engine(benchmark::State& state) {
  TPageBenchFiles bench;
  ClassRegistry::RegisterClass(test::TMediaObject::StaticClass());
  // The working folder beside the media, so that staging links the files in both builds.
  ::setenv("TMPDIR", (bench.Root / "tmp").c_str(), 1);
  const std::vector<Unit*> units = QuillborneUnits();
  InitializeUnits(units);
  {
    GetAfterInitialization()->RunList(true);
    SetScreenSaverProgramFolder((bench.Root / "prog").string());

    Owned<TSlideShow> show(New<TSlideShow>());
    show->SetFilename((bench.Root / "src" / "Bench.kfd").string());
    for (const fs::path& file : bench.Files) {
      auto* o = New<test::TMediaObject>();
      o->Names = {file.string()};
      show->Objects()->Add(o);
    }
    // The engine alone, as the engine's own benchmark calls it.
    Ref<IErrorCounter> engineErrors(New<TErrorCounterImp>());
    Owned<TScreenSaverWizard> engine(
        New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), nullptr, engineErrors.get()));
    SetupWizard(*engine, bench.Root / "out-engine");
    // The page's wizard with the progress the main window gives it and its display.
    Owned<TProgress> progress(New<TProgress>());
    Owned<TErrorCounter> pageErrors(New<TErrorCounter>());
    Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(
        static_cast<ITree*>(show.get()), static_cast<IProgress*>(progress.get()), static_cast<IErrorCounter*>(pageErrors.get())));
    SetupWizard(*wizard, bench.Root / "out-page");
    auto page = std::make_unique<TfraBuild>();
    page->resize(600, 400);
    page->show();
    page->SetScreenSaverWizard(wizard.get());
    // Without the progress the display shows nothing (QB_BENCH_PAGE_NO_DISPLAY: what it costs).
    if (!std::getenv("QB_BENCH_PAGE_NO_DISPLAY")) page->Inner()->SetProgress(progress.get());
    page->UpdateFrame();
    // The page is on the screen before the user clicks: painted once.
    QApplication::processEvents();

    std::vector<double> pageTimes, engineTimes, gaps;
    std::uintmax_t pageBytes = 0, engineBytes = 0;
    bool engineFirst = false, failed = false;
    for (auto _ : state) {
      const auto pagePhase = [&] {
        fs::remove(bench.Root / "out-page" / "Bench.scr");
        pageErrors->Reset();
        ::sync();
        Clock::time_point last = Clock::now(), summaryAt{}, clicked = last;
        std::vector<double> roundGaps;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
          const Clock::time_point now = Clock::now();
          roundGaps.push_back(Seconds(last, now));
          if (std::getenv("QB_BENCH_SHOW_GAPS") && roundGaps.back() > 0.03)
            std::fprintf(stderr, "gap of %.1f ms ending %.0f ms after the click%s\n", roundGaps.back() * 1e3,
                         Seconds(clicked, now) * 1e3, summaryAt == Clock::time_point{} ? "" : " (summary shown)");
          last = now;
          for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = dynamic_cast<TErrorSummaryForm*>(w); form && form->isVisible()) {
              if (summaryAt == Clock::time_point{}) summaryAt = now;
              form->accept();
            }
        });
        ticker.start(2);
        const auto t0 = Clock::now();
        last = clicked = t0;
        page->Inner()->btn_CreateDistrib->click();
        ticker.stop();
        if (summaryAt == Clock::time_point{}) summaryAt = Clock::now();
        pageTimes.push_back(Seconds(t0, summaryAt));
        gaps.insert(gaps.end(), roundGaps.begin(), roundGaps.end());
        failed = failed || pageErrors->HasCriticalErrors() || !fs::exists(bench.Root / "out-page" / "Bench.scr");
        std::error_code sizeError;
        pageBytes = fs::file_size(bench.Root / "out-page" / "Bench.scr", sizeError);
      };
      const auto enginePhase = [&] {
        fs::remove(bench.Root / "out-engine" / "Bench.scr");
        engineErrors->Reset();
        ::sync();
        const auto t0 = Clock::now();
        engine->BuildScreenSaver();
        engineTimes.push_back(Seconds(t0, Clock::now()));
        failed = failed || engineErrors->HasCriticalErrors();
        std::error_code sizeError;
        engineBytes = fs::file_size(bench.Root / "out-engine" / "Bench.scr", sizeError);
      };
      if (engineFirst) {
        enginePhase();
        pagePhase();
      } else {
        pagePhase();
        enginePhase();
      }
      std::fprintf(stderr, "round %zu (%s first): page %.3f s, engine %.3f s, ratio %.3f (savers of %ju and %ju bytes)\n",
                   pageTimes.size(), engineFirst ? "engine" : "page", pageTimes.back(), engineTimes.back(),
                   pageTimes.back() / engineTimes.back(), pageBytes, engineBytes);
      engineFirst = !engineFirst;
      if (failed) {
        state.SkipWithError("a build failed");
        break;
      }
      state.SetIterationTime(pageTimes.back());
    }
    page.reset();
    SetScreenSaverProgramFolder("");
    std::vector<double> ratios;
    for (std::size_t i = 0; i < pageTimes.size() && i < engineTimes.size(); ++i)
      ratios.push_back(engineTimes[i] > 0 ? pageTimes[i] / engineTimes[i] : 0);
    const double p = Median(pageTimes), e = Median(engineTimes);
    std::sort(gaps.begin(), gaps.end());
    state.counters["page_s"] = p;
    state.counters["engine_s"] = e;
    state.counters["ratio"] = Median(ratios);
    state.counters["max_stall_ms"] = gaps.empty() ? 0 : gaps.back() * 1e3;
    state.counters["p99_gap_ms"] = gaps.empty() ? 0 : gaps[gaps.size() * 99 / 100] * 1e3;
    state.counters["MB"] = static_cast<double>(bench.Bytes >> 20);
  }
  GetAfterRun()->RunList(true);
  FinalizeUnits(units);
  ClassRegistry::UnRegisterClass(test::TMediaObject::StaticClass());
}
BENCHMARK(BM_BuildPage_vs_Engine)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

// Room in /dev/shm for the media and both outputs, with a margin.
bool MemoryFolderHasRoom() {
  struct statvfs vfs {};
  if (::statvfs("/dev/shm", &vfs) != 0) return false;
  const char* count = std::getenv("QB_BENCH_SAVER_FILES");
  const char* mb = std::getenv("QB_BENCH_SAVER_MB");
  const double need = (count ? std::atof(count) : 200) * (mb ? std::atof(mb) : 4) * 1048576.0 * 3 + (1 << 30);
  return static_cast<double>(vfs.f_bavail) * static_cast<double>(vfs.f_frsize) > need;
}

}  // namespace

int main(int argc, char** argv) {
  // The page is a widget (the offscreen platform needs no display).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!std::getenv("QB_BENCH_ON_DISK") && MemoryFolderHasRoom()) {
    ::setenv("TMPDIR", "/dev/shm", 1);
    std::fprintf(stderr, "media and outputs in /dev/shm\n");
  }
  const fs::path home = fs::temp_directory_path() / ("qb_bench_saver_page_home_" + std::to_string(::getpid()));
  fs::create_directories(home / ".config");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
  ::setenv("QB_REGISTRY_HKCU", (home / "registry").c_str(), 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
