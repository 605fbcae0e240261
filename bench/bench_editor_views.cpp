// Eight slideshow views (headless) on one document, each asking for the reduced update list in
// its "SlideShowModified" hook and visiting every item; N objects inserted in one operation, the
// time measured from the start of the operation until every view has handled it (the main
// thread's stall: the document controller selects and focuses the new objects in every view
// controller, which writes their per-view records, then the views read the updates). Baseline in
// the same run: a loop visiting each update item once per view, reading object, type and flags.
// Goals: the 1,000-object insertion at most 50x the baseline; 10,000 objects at most 12x the
// 1,000-object time (nothing quadratic in the controllers); the 1,000-object insertion stalls
// the main thread under 50 ms. Reported apart: the time inside the views' hooks (views*), the
// handling from the delivery of the operation's change (handle*: the document controller's
// selection and focus of the new objects in every view controller, then the views), and the whole
// insertion with the document's own work per object (insert*, stall*). Also reported: the
// floor that the per-view records put under the handling (records*): for N objects of the same
// kind outside any document, each of the eight views' keys is looked up in every object's
// extra data, a new record made and stored there and marked selected, which is the least a
// view controller does for an object it selects for the first time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchProgramMain.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"

namespace {

using namespace qb;

int gHandled = 0;
double gInViews = 0;

// A view that reads the reduced updates as a real view redraws what changed.
class TBenchViewBase : public TSlideShowControlView {
  QB_CLASS(TBenchViewBase, TSlideShowControlView)
 public:
  void DoSlideShowModified() override {
    auto a = std::chrono::steady_clock::now();
    auto updates = GetOptimizedUpdates(~TUpdateItemMoreInfo{0}, 0xFF, false);
    int64_t sum = 0;
    for (int32_t i = 0; i < updates->Count(); ++i) {
      const TUpdateItem& item = updates->Item(i);
      sum += item.UpdateType + static_cast<int64_t>(item.More) + (item.SlideShowObject ? 1 : 0);
    }
    benchmark::DoNotOptimize(sum);
    ++gHandled;
    gInViews += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  }
};

#define QB_BENCH_VIEW(Name)                  \
  class Name : public TBenchViewBase {       \
    QB_CLASS(Name, TBenchViewBase)           \
  };
QB_BENCH_VIEW(TBenchView1)
QB_BENCH_VIEW(TBenchView2)
QB_BENCH_VIEW(TBenchView3)
QB_BENCH_VIEW(TBenchView4)
QB_BENCH_VIEW(TBenchView5)
QB_BENCH_VIEW(TBenchView6)
QB_BENCH_VIEW(TBenchView7)
QB_BENCH_VIEW(TBenchView8)

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

struct TMeasure {
  double insert = 0, handle = 0, baseline = 0, views = 0, records = 0;
};

// Medians of Rounds rounds after one that warms the caches up.
TMeasure Measure(int N, int Rounds) {
  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  doc->DocumentNew();
  Ref<TSlideShowDocumentController> controller(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
  std::vector<std::unique_ptr<TBenchViewBase>> views;
  views.emplace_back(new TBenchView1);
  views.emplace_back(new TBenchView2);
  views.emplace_back(new TBenchView3);
  views.emplace_back(new TBenchView4);
  views.emplace_back(new TBenchView5);
  views.emplace_back(new TBenchView6);
  views.emplace_back(new TBenchView7);
  views.emplace_back(new TBenchView8);
  for (auto& v : views) {
    v->InitView();
    v->Init(doc.get(), controller.get());
  }
  controller->SetActiveViewController(views[0]->ViewController().get());
  std::vector<std::string> keys;
  for (auto& v : views) {
    std::string key = v->SelectionFilter();
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    keys.push_back(key);
  }
  std::vector<double> insert, handle, baseline, inViews, records;
  for (int r = 0; r <= Rounds; ++r) {
    doc->DocumentNew();
    TSlideShow* show = doc->SlideShow();
    std::vector<TSlideShowObject*> objects;
    for (int i = 0; i < N; ++i) objects.push_back(New<TDummySlideShowObject>());
    gHandled = 0;
    gInViews = 0;
    auto t0 = std::chrono::steady_clock::now();
    controller->BeginUpdate(cfCollect);
    for (TSlideShowObject* o : objects) {
      show->Objects()->Add(o);
      show->Updates().Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
      show->SlideShowModified();
    }
    auto tQueued = std::chrono::steady_clock::now();
    controller->EndUpdate();
    auto t1 = std::chrono::steady_clock::now();
    if (gHandled != static_cast<int>(views.size())) std::abort();

    // The baseline: each view visits each item of an update list of the same objects once.
    TUpdateList list;
    for (TSlideShowObject* o : objects) list.Add(nullptr, o, utInserted, UpdateItemMoreSet(uimFullUpdate));
    auto t2 = std::chrono::steady_clock::now();
    int64_t sum = 0;
    for (std::size_t v = 0; v < views.size(); ++v)
      for (int32_t i = 0; i < list.Count(); ++i) {
        const TUpdateItem& item = list.Item(i);
        sum += item.UpdateType + static_cast<int64_t>(item.More) + (item.SlideShowObject ? 1 : 0);
      }
    benchmark::DoNotOptimize(sum);
    auto t3 = std::chrono::steady_clock::now();

    // The records' floor.
    std::vector<Owned<TSlideShowObject>> loose;
    loose.reserve(objects.size());
    for (int i = 0; i < N; ++i) loose.emplace_back(New<TDummySlideShowObject>());
    auto t4 = std::chrono::steady_clock::now();
    for (const std::string& key : keys)
      for (const Owned<TSlideShowObject>& o : loose) {
        Ref<IExtraData> store = Query<IExtraData>(o->AsIInterface());
        Ref<ISlideShowControlViewExtraData> d = Query<ISlideShowControlViewExtraData>(store->GetData(key));
        if (!d) {
          d = Ref<ISlideShowControlViewExtraData>(New<TSlideShowControlViewExtraData>());
          store->SetData(key, d.get(), ExtraDataPersistent);
        }
        d->SetSelected(true);
      }
    auto t5 = std::chrono::steady_clock::now();
    loose.clear();
    if (r == 0) continue;
    records.push_back(Seconds(t4, t5));
    insert.push_back(Seconds(t0, t1));
    handle.push_back(Seconds(tQueued, t1));
    inViews.push_back(gInViews);
    baseline.push_back(Seconds(t2, t3));
  }
  controller->SetActiveViewController(nullptr);
  for (auto& v : views) v->DeInit();
  return TMeasure{Median(insert), Median(handle), Median(baseline), Median(inViews), Median(records)};
}

void BM_EditorViewsInsert(benchmark::State& state) {
  TMeasure small, large;
  for (auto _ : state) {
    small = Measure(1000, 9);
    large = Measure(10000, 3);
  }
  state.counters["insert1k_vs_baseline"] = small.insert / small.baseline;
  state.counters["handle1k_vs_baseline"] = small.handle / small.baseline;
  state.counters["insert10k_vs_1k"] = large.insert / small.insert;
  state.counters["handle10k_vs_1k"] = large.handle / small.handle;
  state.counters["stall1k_ms"] = small.insert * 1000.0;
  state.counters["baseline1k_us"] = small.baseline * 1e6;
  state.counters["views1k_vs_baseline"] = small.views / small.baseline;
  state.counters["views10k_vs_1k"] = large.views / small.views;
  state.counters["views1k_ms"] = small.views * 1000.0;
  state.counters["views10k_ms"] = large.views * 1000.0;
  state.counters["handle1k_ms"] = small.handle * 1000.0;
  state.counters["handle10k_ms"] = large.handle * 1000.0;
  state.counters["stall10k_ms"] = large.insert * 1000.0;
  state.counters["records1k_ms"] = small.records * 1000.0;
  state.counters["records1k_vs_baseline"] = small.records / small.baseline;
  state.counters["handle1k_vs_records"] = small.handle / small.records;
}
BENCHMARK(BM_EditorViewsInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  std::string scratch;
  return qb::bench::RunProgramBenchmarks(argc, argv, "editor-views", scratch);
}
