// Searching a folder tree of 20,000 files in 1,000 folders for pictures: the add-files dialog's
// folder search against a plain recursive_directory_iterator loop over the same tree in the same
// run (goal: ratio at most 1.5), and the whole dialog searching on its worker while the main
// thread's timer ticks (goal: no gap between ticks over 50 ms). QB_BENCH_SHOW_GAPS=1 prints every
// gap over 30 ms with its time after the click, and every event the main thread took over 10 ms
// to deliver (its receiver's class and the event's type).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "platform/FilePaths.h"

namespace fs = std::filesystem;

namespace {

bool ShowGaps() { return std::getenv("QB_BENCH_SHOW_GAPS") != nullptr; }

// Times each event the main thread delivers, to tell what ran in a gap.
class TTimedApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    if (!ShowGaps()) return QApplication::notify(Receiver, Event);
    const auto t0 = std::chrono::steady_clock::now();
    const int type = Event->type();
    const char* cls = Receiver ? Receiver->metaObject()->className() : "-";
    const bool r = QApplication::notify(Receiver, Event);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (ms > 10) std::fprintf(stderr, "  event %d to %s took %.1f ms\n", type, cls, ms);
    return r;
  }
};

// 10 folders of 100 folders (1,110 folders), 20 files in each of the 1,000 inner ones, every
// other one a picture.
const std::string& Tree() {
  static const std::string root = [] {
    const fs::path dir = fs::temp_directory_path() / ("qb-bench-folder-search-" + std::to_string(::getpid()));
    for (int a = 0; a < 10; ++a)
      for (int b = 0; b < 100; ++b) {
        const fs::path folder = dir / ("a" + std::to_string(a)) / ("b" + std::to_string(b));
        fs::create_directories(folder);
        for (int f = 0; f < 20; ++f) std::ofstream(folder / ("f" + std::to_string(f) + (f % 2 ? ".jpg" : ".txt")));
      }
    return dir.string();
  }();
  return root;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_FolderSearchVsIterator(benchmark::State& state) {
  const std::string root = Tree();
  double ours = 0, plain = 0;
  size_t found = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    qb::controls::TFolderSearch search;
    search.Masks = {"*.jpg"};
    std::vector<std::string> files;
    search.Run(root, files);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<std::string> reference;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
      if (!it->is_directory() && qb::platform::MatchesMask(it->path().filename().string(), "*.jpg"))
        reference.push_back(it->path().string());
    const auto t2 = std::chrono::steady_clock::now();
    ours += Seconds(t0, t1);
    plain += Seconds(t1, t2);
    found = files.size();
    if (files.size() != reference.size()) state.SkipWithError("the two searches found different counts");
  }
  state.counters["search_vs_iterator"] = ours / plain;
  state.counters["files_found"] = static_cast<double>(found);
}
BENCHMARK(BM_FolderSearchVsIterator)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_AddDirectoryDialogMainThreadGaps(benchmark::State& state) {
  const std::string root = Tree();
  qb::controls::TScriptedPromptService prompts;
  qb::controls::TPromptServiceScope scope(prompts);
  double maxGap = 0;
  std::vector<double> gaps;
  for (auto _ : state) {
    qb::controls::TAddDirectoryForm form;
    form.PictureFileExtensions.Add("jpg");
    form.SetFileTypes(qb::controls::ftPicture);
    form.SetSearchDir(QString::fromStdString(root));
    auto last = std::chrono::steady_clock::now();
    const auto clicked = last;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const auto now = std::chrono::steady_clock::now();
      if (ShowGaps() && Seconds(last, now) > 0.03)
        std::fprintf(stderr, "gap of %.1f ms ending %.0f ms after the click\n", Seconds(last, now) * 1e3,
                     Seconds(clicked, now) * 1e3);
      maxGap = std::max(maxGap, Seconds(last, now));
      gaps.push_back(Seconds(last, now));
      last = now;
    });
    tick.start();
    form.ClickOK();
    // From the last tick to the dialog's return (the found files taken over) the main thread
    // was busy too.
    const auto end = std::chrono::steady_clock::now();
    if (ShowGaps() && Seconds(last, end) > 0.03)
      std::fprintf(stderr, "gap of %.1f ms ending with the search's return, %.0f ms after the click\n",
                   Seconds(last, end) * 1e3, Seconds(clicked, end) * 1e3);
    maxGap = std::max(maxGap, Seconds(last, end));
    gaps.push_back(Seconds(last, end));
    if (form.FileList->GetCount() != 10000) state.SkipWithError("the dialog did not find the 10,000 pictures");
  }
  state.counters["max_main_thread_gap_ms"] = maxGap * 1000.0;
  // The machine's other load shows in single gaps; the 99.9th percentile tells it from a stall
  // of the dialog.
  if (!gaps.empty()) {
    std::sort(gaps.begin(), gaps.end());
    state.counters["p999_main_thread_gap_ms"] = gaps[gaps.size() * 999 / 1000] * 1000.0;
  }
}
BENCHMARK(BM_AddDirectoryDialogMainThreadGaps)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TTimedApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("qb-bench-folder-search-" + std::to_string(::getpid())), ec);
  return 0;
}
