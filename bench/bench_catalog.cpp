// The slideshow catalog paging through a show of pictures whose thumbnails (115 x 86) are made:
// a page step (new window, visible-node cache, cells painted, thumbnails fetched or taken from
// the cache) in a catalog of 10,000 pictures against the same page steps in a catalog of 100
// (goal: at most 1.5x, the work follows what is shown); a page painted entirely from the cache
// against blending the same cached pictures into the buffer by hand (goal: at most 1.5x); and
// the longest page step, with every thumbnail missing from the cache (goal: under 50 ms).
// The same page steps through the Storyboard's scroll bar over a document of 10,000 pictures
// against 100, and the controller selecting one object in it (applied to the control silently).
// The page from the cache spent as long on the cells' shadows and frames (translucent, blended
// pixel by pixel in narrow rows) as on the pictures: with shadow bands and frame colour blended
// once over the plain colour beneath and copied (one core, load 13, three runs alternating with
// the build before): hit_vs_blend 1.26-1.33 against 1.78-1.83, 0.32-0.33 ms a page against
// 0.46-0.48 ms; the saved page is the same byte for byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSlider>

#include "BenchProgramMain.h"
#include "app/ProgramUnits.h"
#include "bitmap/Bitmap32.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "document/DocumentIntf.h"
#include "document/SlideShow.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"

namespace {

using namespace qb;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point A, Clock::time_point B) { return std::chrono::duration<double>(B - A).count(); }

// A picture object whose thumbnail is made: a copy of a 115 x 86 picture per request.
class TBenchPicture : public Implements<TSlideShowObject, IThumbnail> {
  QB_CLASS(TBenchPicture, TSlideShowObject)
 public:
  explicit TBenchPicture(Ref<IBitmap32> AThumb = nullptr) : Thumb(std::move(AThumb)) {}
  bool HasThumbnail() override { return true; }
  bool SaveThumbnailToStream(IKVFStream*) override { return false; }
  bool LoadThumbnailFromToStream(IKVFStream*) override { return false; }
  void FreeThumbnail() override {}
  Ref<IBitmap32> Thumbnail32Int(int32_t, int32_t) override { return Thumb->Clone(); }
  bool ThumbnailCreated() override { return true; }
  uint32_t GetThumbnailAge() override { return 1; }
  bool CanCreateThumbnailThreadSave() override { return true; }
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo*) override { return true; }
  bool CreateThumbnail(TSlideShowThumbnailInfo*) override { return false; }
  void AssignThumbnail(IThumbnail*) override {}
  Ref<IBitmap32> Thumb;
};

struct TShow {
  explicit TShow(int32_t Count) : Show(New<TSlideShow>()) {
    Ref<IBitmap32> thumb = CreateInterfaceOf<IBitmap32>();
    thumb->SetSize(115, 86);
    TBitmap32* b = AsTBitmap32(thumb.get());
    for (int32_t y = 0; y < 86; ++y)
      for (int32_t x = 0; x < 115; ++x) b->SetPixel(x, y, Color32FromRGBA(uint8_t(x * 2), uint8_t(y * 3), 128, 255));
    for (int32_t i = 0; i < Count; ++i) Show->Objects()->Add(New<TBenchPicture>(thumb));
  }
  Owned<TSlideShow> Show;
};

struct TCatalog {
  explicit TCatalog(TShow& S) {
    C.Border = 15;
    C.Buffer()->Font().Height = -13;
    C.SetThumbnailSize(115, 86);
    C.resize(800, 600);
    C.Resize();
    C.LoadObjects(S.Show->Objects());
  }
  ~TCatalog() { C.Clear(); }
  // One page step: the window moves, then the whole buffer is painted.
  double Step(int32_t Page) {
    const auto t0 = Clock::now();
    C.SetOffsetY(Page * C.Rows() * C.NodeHeight());
    C.InvalidateBuffer();
    C.PaintComplete();
    return Seconds(t0, Clock::now());
  }
  TSlideShowCatalog C;
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

void BM_CatalogPaging(benchmark::State& state) {
  TShow small(100), large(10000);
  double smallStep = 0, largeStep = 0, hit = 0, byHand = 0, worst = 0;
  for (auto _ : state) {
    TCatalog a(small), b(large);
    const int32_t pages = std::max(1, a.C.VisibleCount() / (a.C.Rows() * a.C.Columns()));
    std::vector<double> sa, sb;
    for (int round = 0; round < 5; ++round)
      for (int32_t p = 0; p < pages; ++p) {
        sa.push_back(a.Step(p));
        // the same number of pages in the middle of the large catalog, every thumbnail missing
        const double s = b.Step(1000 + round * pages + p);
        sb.push_back(s);
        worst = std::max(worst, s);
      }
    smallStep = Median(sa);
    largeStep = Median(sb);

    // A page painted from the cache against blending the cached pictures by hand.
    b.Step(2000);
    std::vector<double> h, m;
    for (int i = 0; i < 20; ++i) {
      auto t0 = Clock::now();
      b.C.InvalidateBuffer();
      b.C.PaintComplete();
      h.push_back(Seconds(t0, Clock::now()));
      t0 = Clock::now();
      TBitmap32* buf = b.C.Buffer();
      buf->Clear(0xFFFFFFFFu);
      for (int32_t k = 0; k < b.C.VisibleNodeCache().Count(); ++k) {
        auto* n = dynamic_cast<TSlideShowCatalogNode*>(b.C.VisibleNodeCache()[k].Node);
        Ref<IBitmap32> p = b.C.ThumbnailCache()->GetImage(b.C.CacheKey(n->SlideShowObject.get(), false));
        if (TBitmap32* pb = AsTBitmap32(p.get())) buf->Draw(n->PaintedPictureRect, pb->BoundsRect(), pb);
      }
      m.push_back(Seconds(t0, Clock::now()));
    }
    hit = Median(h);
    byHand = Median(m);
    // QB_BENCH_SAVE_PAGE=file.png keeps the page painted from the cache, to compare two builds.
    if (const char* file = std::getenv("QB_BENCH_SAVE_PAGE")) {
      b.C.InvalidateBuffer();
      b.C.PaintComplete();
      TBitmap32* buf = b.C.Buffer();
      QImage image(buf->GetWidth(), buf->GetHeight(), QImage::Format_ARGB32);
      for (int32_t y = 0; y < buf->GetHeight(); ++y)
        std::memcpy(image.scanLine(y), buf->GetPixelPtr(0, y), static_cast<std::size_t>(buf->GetWidth()) * 4);
      image.save(QString::fromUtf8(file), "PNG");
    }
  }
  state.counters["step10k_vs_100"] = largeStep / smallStep;
  state.counters["step100_ms"] = smallStep * 1000.0;
  state.counters["step10k_ms"] = largeStep * 1000.0;
  state.counters["hit_vs_blend"] = hit / byHand;
  state.counters["hitpage_ms"] = hit * 1000.0;
  state.counters["worst_step_ms"] = worst * 1000.0;
}
BENCHMARK(BM_CatalogPaging)->Unit(benchmark::kMillisecond)->Iterations(1);

// The Storyboard over a document: a page step through the view's vertical scroll bar (offset,
// visible-node cache, paint) in a show of 10,000 pictures against one of 100, and the controller
// selecting one object (the view applies it to the control without echo).
struct TStoryboard {
  explicit TStoryboard(int32_t Count) {
    Doc->DocumentNew();
    Ref<IBitmap32> thumb = CreateInterfaceOf<IBitmap32>();
    thumb->SetSize(115, 86);
    thumb->Clear(0xFF4080C0u);
    for (int32_t i = 0; i < Count; ++i) Doc->SlideShow()->Objects()->Add(New<TBenchPicture>(thumb));
    View.resize(820, 620);
    View.InitView();
    View.show();
    View.Init(Doc.get(), Controller.get());
    View.SizeTrackBar()->setValue(30);
    View.SetModifiedThumbnailSize(false);
    QCoreApplication::processEvents();
  }
  ~TStoryboard() { View.DeInit(); }
  double Step(int32_t Page) {
    TSlideShowCatalog* c = View.Catalog();
    const auto t0 = Clock::now();
    View.OffsetYScrollBar()->setValue(Page * c->Rows() * c->NodeHeight());
    c->InvalidateBuffer();
    c->PaintComplete();
    return Seconds(t0, Clock::now());
  }
  double Select(int32_t Index) {
    Ref<IItemSelection> selection = Query<IItemSelection>(View.ViewController());
    Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
    items->Add(Query<IInterface>((*Doc->SlideShow()->Objects())[Index]->AsIInterface()));
    const auto t0 = Clock::now();
    selection->SetSelectedItems(items.get(), 0);
    return Seconds(t0, Clock::now());
  }
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> Controller{
      New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  TCatalogView View;
};

void BM_StoryboardPaging(benchmark::State& state) {
  double smallStep = 0, largeStep = 0, smallSelect = 0, largeSelect = 0;
  for (auto _ : state) {
    TStoryboard a(100), b(10000);
    std::vector<double> sa, sb, ca, cb;
    for (int round = 0; round < 5; ++round)
      for (int32_t p = 0; p < 3; ++p) {
        sa.push_back(a.Step(p));
        sb.push_back(b.Step(1000 + round * 3 + p));
        ca.push_back(a.Select(p * 10));
        cb.push_back(b.Select(5000 + p * 10));
      }
    smallStep = Median(sa);
    largeStep = Median(sb);
    smallSelect = Median(ca);
    largeSelect = Median(cb);
  }
  state.counters["view_step10k_vs_100"] = largeStep / smallStep;
  state.counters["view_step100_ms"] = smallStep * 1000.0;
  state.counters["view_step10k_ms"] = largeStep * 1000.0;
  state.counters["select100_ms"] = smallSelect * 1000.0;
  state.counters["select10k_ms"] = largeSelect * 1000.0;
}
BENCHMARK(BM_StoryboardPaging)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string scratch;
  return qb::bench::RunProgramBenchmarks(argc, argv, "catalog", scratch);
}
