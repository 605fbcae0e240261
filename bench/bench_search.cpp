// The simple search over a document of 100,000 text objects in chapters of 100 (texts of 20 to 60
// characters), two words, case-insensitive, all required, with its progress shown (a bar and the
// "Objekte gefunden:" count, messages processed while it runs), against a loop of
// std::string::find over the same texts upper-cased in the same run (goal: ratio at most 3), and
// the longest gap between two rounds of message processing (goal: at most 50 ms). Measured in the
// release build on two cores while other builds shared the machine (load ~20): 102 ms against
// 39 ms (ratio 2.6), longest gap 45 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "catalog/SimpleSearch.h"
#include "controls/ProgressDisplay.h"
#include "core/InterfaceFactory.h"
#include "core/TextHelpers.h"
#include "core/Units.h"
#include "document/CollectionSlideShowObject.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "streams/chunked/Streams.h"
#include "streams/services/Progress.h"

namespace qb {
namespace {

// A text object reduced to its text.
class TBenchText : public Implements<TSlideShowObject, IText> {
  QB_CLASS(TBenchText, TSlideShowObject)
 public:
  std::string Text;
  std::string GetText() override { return Text; }
  void SetText(const std::string& V) override { Text = V; }
};

constexpr int Chapters = 1000, PerChapter = 100;

struct TBenchDocument {
  Owned<TSlideShow> Show{New<TSlideShow>()};
  std::vector<std::string> Texts;
  TBenchDocument() {
    static const char* const words[] = {"Strand", "Meer", "Hafen", "Boot", "Leuchtturm", "Abend", "Sonne",
                                        "Wolken", "Deich", "Möwe", "Wind", "Sand", "Welle", "Dorf"};
    std::mt19937 random(7);
    for (int c = 0; c < Chapters; ++c) {
      auto* chapter = New<TCollectionSlideShowObject>();
      Show->Objects()->Add(chapter);
      TSlideShowObjectList* list = chapter->CreateCollection();
      for (int i = 0; i < PerChapter; ++i) {
        const std::size_t length = 20 + random() % 41;
        std::string text;
        while (text.size() < length) {
          if (!text.empty()) text += ' ';
          text += words[random() % std::size(words)];
        }
        text.resize(length);
        auto* obj = New<TBenchText>();
        obj->Text = text;
        list->Add(obj);
        Texts.push_back(text);
      }
    }
  }
};

TBenchDocument& Document() {
  static TBenchDocument doc;
  return doc;
}

void BM_SearchDocument(benchmark::State& State) {
  TBenchDocument& doc = Document();
  TSearchProperties props;
  props.SearchWords = "hafen leuchtturm";
  props.SearchOptions = SetOf(soAllwords);
  Ref<IProgress> progress = Query<IProgress>(New<TProgress>()->ActAsInterface().get());
  controls::TProgressDisplay display;
  display.SetProgress(Query<IProgressAccess>(progress.get())->GetTProgress());
  QLabel found;
  double maxGapMs = 0;
  int64_t finds = 0;
  for (auto _ : State) {
    TSimpleSearch search(props);
    search.Progress = progress;
    auto last = std::chrono::steady_clock::now();
    search.OnProcessMessages = [&](TSimpleSearch& S) {
      found.setText(QStringLiteral("Objekte gefunden: %1").arg(S.ObjectsFound()));
      QApplication::processEvents();
      const auto now = std::chrono::steady_clock::now();
      maxGapMs = std::max(maxGapMs, std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    };
    search.Run(doc.Show.get());
    finds = search.ObjectsFound();
  }
  display.DisconnectProgress();
  State.counters["finds"] = static_cast<double>(finds);
  State.counters["max_gap_ms"] = maxGapMs;
}
BENCHMARK(BM_SearchDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindLoop(benchmark::State& State) {
  TBenchDocument& doc = Document();
  int64_t finds = 0;
  for (auto _ : State) {
    finds = 0;
    for (const std::string& t : doc.Texts) {
      std::string upper = t;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (upper.find("HAFEN") != std::string::npos && upper.find("LEUCHTTURM") != std::string::npos) ++finds;
    }
    benchmark::DoNotOptimize(finds);
  }
  State.counters["finds"] = static_cast<double>(finds);
}
BENCHMARK(BM_FindLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qb

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qb::InitializeUnits({&qb::InterfaceFactoryUnit, &qb::StreamsUnit, &qb::DocumentUnit});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
