// The thumbnail thread against a plain loop: 1,000 small JPEG pictures in a document get their
// thumbnails from the walker (its worker makes them, the main thread walks the tree and takes
// the results back), against the same CreateThumbnail calls on copies made in a plain loop on
// one thread. Counters: "ratio" = walker time / loop time (target at most 1.3), "max_main_ms" =
// the longest single round of main-thread calls the walker needed (target at most 50 ms), with
// "p99_main_ms" and "main_over_50ms" (how many rounds took longer) beside it; "info_max_ms" and
// "after_max_ms" are the longest preparation of an item (its copy) and the longest taking back
// of a result. RelWithDebInfo, pinned to two cores (taskset -c 2,3), machine load 23-29, two
// runs of three rounds: ratio 1.16 and 1.19, longest main-thread round 43 and 10 ms (none over
// 50 ms; the longest preparation 17 and 7 ms, the longest taking back 11 and 1 ms).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "document/SlideShowThumbnail.h"
#include "editor/DocumentWalkers.h"
#include "editor/SlideShowDocumentImp.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/Dispatcher.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 1000;

void WriteJpeg(const std::string& File, int W, int H, int Seed) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  FILE* f = std::fopen(File.c_str(), "wb");
  jpeg_stdio_dest(&info, f);
  info.image_width = static_cast<JDIMENSION>(W);
  info.image_height = static_cast<JDIMENSION>(H);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 85, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<std::size_t>(W * 3));
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < W; ++x) {
      row[x * 3] = static_cast<uint8_t>(x + Seed);
      row[x * 3 + 1] = static_cast<uint8_t>(y * 2);
      row[x * 3 + 2] = static_cast<uint8_t>(Seed * 7);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

class TTimedWalker : public TsvcThumbnailThread {
  QB_CLASS(TTimedWalker, TsvcThumbnailThread)
 public:
  void GetItemInfo(ITreeItem* Item, TObject*& Info) override {
    const auto t0 = Clock::now();
    inherited::GetItemInfo(Item, Info);
    InfoMax = std::max(InfoMax, std::chrono::duration<double>(Clock::now() - t0).count());
    if (!Item) Done = true;
  }
  void AfterWorkOnItem(ITreeItem* Item, TObject*& Info) override {
    const auto t0 = Clock::now();
    inherited::AfterWorkOnItem(Item, Info);
    AfterMax = std::max(AfterMax, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  bool Done = false;
  double InfoMax = 0, AfterMax = 0;
};

void Fill(TSlideShowDocument& Doc, const std::vector<std::string>& Files) {
  Doc.DocumentNew();
  for (const std::string& f : Files) {
    auto* p = New<TPictureSlideShowObject>();
    p->SetFilename(f);
    Doc.SlideShow()->Objects()->Add(p);
  }
  Doc.SlideShow()->FreeUpdates();
}

void BM_ThumbnailWalker(benchmark::State& state) {
  const std::string dir = (std::filesystem::temp_directory_path() / "qb-bench-walker").string() + "/";
  std::filesystem::create_directories(dir);
  std::vector<std::string> files;
  for (int i = 0; i < kPictures; ++i) {
    files.push_back(dir + "p" + std::to_string(i) + ".jpg");
    if (!std::filesystem::exists(files.back())) WriteJpeg(files.back(), 320, 240, i);
  }
  TProgramUnitScope program;
  GetAfterInitialization()->RunList(true);
  Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
  std::vector<double> walker, loop;
  std::vector<double> mainCalls;
  for (auto _ : state) {
    // The plain loop: a copy per picture, its thumbnail made right there.
    {
      Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
      Fill(*doc, files);
      const auto t0 = Clock::now();
      for (TSlideShowObject* o = doc->SlideShow()->GetNextSlideShowObject(nullptr); o;
           o = doc->SlideShow()->GetNextSlideShowObject(o)) {
        Owned<TSlideShowThumbnailInfo> job(New<TSlideShowThumbnailInfo>());
        job->Init(o);
        Query<IThumbnail>(job->SlideShowObjectCopy)->CreateThumbnail(job.get());
      }
      loop.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // The walker on a fresh document of the same pictures.
    {
      Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
      Fill(*doc, files);
      const auto t0 = Clock::now();
      Ref<TTimedWalker> w(New<TTimedWalker>());
      w->SetModel(static_cast<IDocument*>(doc.get()));
      while (!w->Done) {
        const auto r0 = Clock::now();
        const int32_t ran = dispatcher->ProcessPending();
        if (ran > 0) mainCalls.push_back(std::chrono::duration<double>(Clock::now() - r0).count());
        if (ran == 0) std::this_thread::yield();
      }
      walker.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      state.counters["info_max_ms"] = w->InfoMax * 1e3;
      state.counters["after_max_ms"] = w->AfterMax * 1e3;
      w = nullptr;
    }
    state.SetIterationTime(walker.back());
  }
  std::sort(walker.begin(), walker.end());
  std::sort(loop.begin(), loop.end());
  state.counters["ratio"] = walker[walker.size() / 2] / loop[loop.size() / 2];
  state.counters["walker_ms"] = walker[walker.size() / 2] * 1e3;
  state.counters["loop_ms"] = loop[loop.size() / 2] * 1e3;
  std::sort(mainCalls.begin(), mainCalls.end());
  state.counters["max_main_ms"] = mainCalls.empty() ? 0 : mainCalls.back() * 1e3;
  state.counters["p99_main_ms"] = mainCalls.empty() ? 0 : mainCalls[mainCalls.size() * 99 / 100] * 1e3;
  state.counters["main_over_50ms"] =
      static_cast<double>(mainCalls.end() - std::upper_bound(mainCalls.begin(), mainCalls.end(), 0.05));
  GetAfterRun()->RunList(true);
}

}  // namespace

BENCHMARK(BM_ThumbnailWalker)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The editor's services expect a Qt application (the offscreen platform needs no display).
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
