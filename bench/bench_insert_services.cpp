// Inserting 1,000 pictures: the preset insertion (a class preset per file, file names applied,
// the busy window updated per file, one undo step) against the document model's MoveObjects of
// 1,000 ready picture objects in the same run (goal: ratio at most 1.5), the largest gap
// between two busy-window updates while the objects are made (goal: under 50 ms), and the time
// from the last update to the window's close, which the one tree operation of the insertion
// takes.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/ProgramUnits.h"
#include "controls/WorkProgress.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "document/SSOOperation.h"
#include "document/SlideShow.h"
#include "editor/InsertServices.h"
#include "editor/SlideShowDocumentImp.h"
#include "effects/BitmapFX.h"
#include "objects/PictureSlideShowObject.h"
#include "streams/files/Filenames.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Keeps the largest gap between two updates of the busy window.
class TBusyGaps : public qb::Implements<qb::TInterfacedObject, qb::IWorkProgress> {
 public:
  void StartWorking(const std::string&) override { FLast = Clock::now(); }
  void UpdateWorking(const std::string&) override {
    const auto now = Clock::now();
    MaxGap = std::max(MaxGap, Seconds(FLast, now));
    FLast = now;
  }
  void StopWorking() override { LastToStop = std::max(LastToStop, Seconds(FLast, Clock::now())); }
  double MaxGap = 0;
  double LastToStop = 0;

 private:
  Clock::time_point FLast = Clock::now();
};

constexpr int kPictures = 1000;

std::string PictureName(int i) { return "/bench/pictures/p" + std::to_string(1000 + i) + ".jpg"; }

void BM_InsertPresetVsMoveObjects(benchmark::State& state) {
  qb::Ref<TBusyGaps> busy(qb::New<TBusyGaps>());
  qb::GetInterfaceFactory()->RegisterSingleton(qb::IWorkProgress::IID, busy->AsIInterface(), qb::HInstance());
  double ours = 0, plain = 0;
  for (auto _ : state) {
    qb::Ref<qb::TSlideShowDocument> doc(qb::New<qb::TSlideShowDocument>());
    doc->DocumentNew();
    qb::Ref<qb::IStringList> files(static_cast<qb::IStringList*>(qb::New<qb::TInterfacedStringList>()));
    for (int i = 0; i < kPictures; ++i) files->Add(PictureName(i));
    const auto t0 = Clock::now();
    qb::Ref<qb::IsvcInsertPreset> service = qb::FindService<qb::IsvcInsertPreset>(doc->AsIInterface());
    service->SetFiles(files.get());
    service->SetStrategy(qb::ipsOnePresetPerFile);
    if (!service->Insert() || doc->SlideShow()->Objects()->Count() != kPictures)
      state.SkipWithError("the preset insertion did not insert every picture");
    const auto t1 = Clock::now();

    qb::Ref<qb::TSlideShowDocument> other(qb::New<qb::TSlideShowDocument>());
    other->DocumentNew();
    const qb::MetaClass* pictureClass = qb::FindObjectClass("TPictureSlideShowObject");
    std::vector<qb::Ref<qb::ISlideShowObject>> holds;
    qb::Owned<qb::TSlideShowObjectList> ready(qb::New<qb::TSlideShowObjectList>(nullptr, false));
    for (int i = 0; i < kPictures; ++i) {
      auto* o = dynamic_cast<qb::TSlideShowObject*>(pictureClass->Create());
      holds.emplace_back(static_cast<qb::ISlideShowObject*>(o));
      o->SetActAsInterface(true);
      qb::Query<qb::IFilename>(o->AsIInterface())->SetFilename(PictureName(i));
      ready->Add(o);
    }
    const auto t2 = Clock::now();
    qb::Owned<qb::TSlideShowObjectList> results(qb::New<qb::TSlideShowObjectList>(nullptr, false));
    qb::TSSOOperation operation;
    other->BeginUpdate(qb::cfCollect);
    operation.MoveObjects(other->SlideShow(), 0, nullptr, true, true, false, -1, -1, ready.get(), results.get(),
                          qb::SSOModes({qb::ssoMode_InsertFromToolBox}), true, true);
    other->EndUpdate();
    const auto t3 = Clock::now();
    if (other->SlideShow()->Objects()->Count() != kPictures) state.SkipWithError("MoveObjects did not insert them all");
    ours += Seconds(t0, t1);
    plain += Seconds(t2, t3) + Seconds(t1, t2);  // making the ready objects belongs to the reference
  }
  qb::GetInterfaceFactory()->UnregisterInterface(qb::IWorkProgress::IID);
  state.counters["preset_vs_move_objects"] = ours / plain;
  state.counters["max_busy_update_gap_ms"] = busy->MaxGap * 1000.0;
  state.counters["last_update_to_close_ms"] = busy->LastToStop * 1000.0;
}
BENCHMARK(BM_InsertPresetVsMoveObjects)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  qb::TProgramUnitScope program;
  qb::UnitScope objects{&qb::BitmapFXUnit, &qb::PictureSlideShowObjectUnit};
  qb::GetAfterInitialization()->RunList(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qb::GetAfterRun()->RunList(true);
  return 0;
}
