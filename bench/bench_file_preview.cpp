// The "Vorschau" window on a page of 25 twelve-megapixel JPEGs (a 5 x 5 grid): from the page's
// first request until every cell shows its picture, the main thread keeps processing messages;
// reported are the longest gap between two rounds of message processing (goal: under 50 ms), the
// time the page's construction took (page_build_ms) and the longest gap after it, the time until
// the page is complete, the time to build the complete page again (page_rebuild_ms), and for comparison the 25 files decoded one after the other on one thread
// at full size (the bitmap's loader) and as the cells decode them (at their size).
// Release build, machine load about 20-27 (other builds), 8 cores: a page rebuilt while its cells
// still decoded waited for every decode (worst gap 19.5 s); with the decodes left to finish on
// their own, the worst gap was 8.4 s, spent turning each arrived 12-megapixel picture into a Qt
// image and painting it scaled on the main thread (page complete 24.6 s, serial decodes 15.7 s).
// With each cell's picture decoded at the DCT scale its frame needs, scaled and turned on one of
// the decode workers (cores 2-5, load 30-35, three runs): page complete 0.46-1.03 s, serial cell
// decodes 0.62-0.82 s against 31-51 s at full size; page construction 49-68 ms and, when the
// page is not complete before the window's 500 ms first-page timer builds it again, that rebuild
// was the worst gap (115-119 ms; 32 ms otherwise): about 35-40 ms of processor time, most of it
// deleting 25 frames and page faults of 25 new paint-box buffers. A new page now reuses the
// picture frames of the last one (cores 2-5, load 7-15, three runs): worst gap 19-50 ms, the
// page's first construction (25 new frames); 8-17 ms after it; the page built again 4.4-5.2 ms;
// page complete 0.27-0.66 s; serial decodes 0.53-0.73 s at the cells' size against 20.5-27.7 s
// at full size. That first construction sized 50 paint-box buffers (two per frame, while the
// window was laid out: 20-24 ms of it); the buffers are now sized at the frames' first paint
// (cores 2-5, load 12-14, three runs alternating with the build before): page construction
// 6.5-7.2 ms against 30-68 ms, worst gap 16-31 ms against 30-115 ms (the worst gaps now come
// after the construction, as before).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchProgramMain.h"
#include "app/ProgramUnits.h"
#include "catalog/FilePreviewWindow.h"
#include "catalog/PicturePreviewFrame.h"
#include "catalog/PreviewDecoding.h"
#include "controls/ScrollerWinPaintBox32.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "streams/files/Filenames.h"
#include "streams/tree/Tree.h"

namespace {

using namespace qb;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point A, Clock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

std::string gScratch;

class TBenchFileItem : public Implements<TCustomTreeItem, IFilename> {
  QB_CLASS(TBenchFileItem, TCustomTreeItem)
 public:
  std::string File;
  std::string GetFilename() override { return File; }
  void SetFilename(const std::string& V) override { File = V; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return File; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
};

bool PageLoading(TMultiFilePreviewFrame* Frame) {
  for (TBaseFilePreviewFrame* f : Frame->Frames())
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(f); p && p->Loading()) return true;
  return false;
}

void BM_PreviewPage(benchmark::State& state) {
  // One photograph-like 4000 x 3000 JPEG, copied 25 times (each cell reads its own file).
  const std::string first = gScratch + "/foto00.jpg";
  {
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x / 9) & 255, (y / 7) & 255, ((x + y) / 23) & 255);
    }
    image.save(QString::fromStdString(first), "JPEG", 90);
  }
  Ref<ITree> tree{New<TInterfacedTree>()};
  std::vector<Ref<ITreeItem>> items;
  std::vector<std::string> files;
  for (int i = 0; i < 25; ++i) {
    const std::string file = gScratch + "/foto" + std::to_string(i + 10) + ".jpg";
    std::filesystem::copy_file(first, file, std::filesystem::copy_options::overwrite_existing);
    files.push_back(file);
    Ref<TBenchFileItem> item(New<TBenchFileItem>());
    item->File = file;
    tree->GetItems()->Add(item.get());
    items.emplace_back(static_cast<ITreeItem*>(item.get()));
  }
  double worstGap = 0, build = 0, worstLater = 0, complete = 0, rebuild = 0, serial = 0, serialPreview = 0;
  TPreviewDecodeRequest cell;
  for (auto _ : state) {
    TFileTreePreviewForm form;
    form.resize(1280, 900);
    form.FileTreePreviewFrame()->SetTree(tree);
    form.FileTreePreviewFrame()->SetFirstTreeItem(items[0].get());
    form.show();
    QApplication::processEvents();
    auto t0 = Clock::now();
    form.SelectGrid(5, 5);
    auto last = Clock::now();
    worstGap = build = Seconds(t0, last);
    worstLater = 0;
    // Messages are processed until every cell has its picture (at most a minute).
    while (Seconds(t0, Clock::now()) < 60) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      const auto now = Clock::now();
      worstGap = std::max(worstGap, Seconds(last, now));
      worstLater = std::max(worstLater, Seconds(last, now));
      last = now;
      if (form.FileTreePreviewFrame()->Frames().size() == 25 && !form.FileTreePreviewFrame()->LoadTimerActive() &&
          !PageLoading(form.FileTreePreviewFrame()))
        break;
    }
    complete = Seconds(t0, Clock::now());
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(form.FileTreePreviewFrame()->Frames()[0])) {
      cell.BoxWidth = p->ScrollBox()->width();
      cell.BoxHeight = p->ScrollBox()->height();
    }
    // The page built again, as the window's first-page timer does half a second after showing.
    t0 = Clock::now();
    form.ShowFirstPage();
    rebuild = Seconds(t0, Clock::now());
    form.close();

    // The 25 pictures decoded at full size one after the other on one thread (the bitmap's own
    // loader, as the cells did before they decoded at their size).
    t0 = Clock::now();
    for (const std::string& f : files) {
      Ref<IBitmap32> bitmap = CreateInterfaceOf<IBitmap32>();
      bitmap->LoadFromFile(f);
      benchmark::DoNotOptimize(bitmap->GetWidth());
    }
    serial = Seconds(t0, Clock::now());

    // The decodes the cells make, one after the other on one thread.
    t0 = Clock::now();
    for (const std::string& f : files) {
      cell.File = f;
      const TPreviewPicture picture = DecodePreviewPicture(cell);
      benchmark::DoNotOptimize(picture.Image.width());
    }
    serialPreview = Seconds(t0, Clock::now());
  }
  state.counters["worst_gap_ms"] = worstGap * 1000.0;
  state.counters["page_build_ms"] = build * 1000.0;
  state.counters["page_rebuild_ms"] = rebuild * 1000.0;
  state.counters["worst_gap_after_build_ms"] = worstLater * 1000.0;
  state.counters["page_complete_ms"] = complete * 1000.0;
  state.counters["serial_full_decode_ms"] = serial * 1000.0;
  state.counters["serial_cell_decode_ms"] = serialPreview * 1000.0;
}
BENCHMARK(BM_PreviewPage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { return qb::bench::RunProgramBenchmarks(argc, argv, "filepreview", gScratch); }
