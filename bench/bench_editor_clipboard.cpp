// Copying 5,000 picture objects to the clipboard and reading them back, against the document
// model's SaveToStream and LoadFromStream of the same list into a memory stream, in one run; the
// full paste (AddObjects with undo) of 5,000 and of 50,000 objects. Goals: copy at most 1.3x the
// save, read at most 1.3x the load; the 50,000-object paste at most 12x the 5,000-object one;
// copying 5,000 stalls the main thread under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "streams/files/Filenames.h"

namespace {

using namespace qb;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The process's CPU time in ms (user and system, page faults included): on a machine shared with
// builds the wall time of a paste also counts the time the paste waited for a core.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// N picture objects in a list that owns them.
Owned<TSlideShowObjectList> Pictures(int N) {
  const MetaClass* picture = ClassRegistry::GetClass("TPictureSlideShowObject");
  if (!picture) std::abort();
  Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr, true));
  for (int i = 0; i < N; ++i) {
    auto* o = dynamic_cast<TSlideShowObject*>(picture->Create());
    Query<IFilename>(o->AsIInterface())->SetFilename("/home/u/Bilder/Urlaub 2026/IMG_" + std::to_string(i) + ".jpg");
    o->SetDuration(3000 + i % 7 * 250);
    list->Add(o);
  }
  return list;
}

struct TResult {
  double Copy = 0, Save = 0, Read = 0, Load = 0;
};

TResult CopyAndRead(TsvcSlideShowClipboard& Service, TSlideShowObjectList* List, int Rounds) {
  std::vector<double> copy, save, read, load;
  for (int r = 0; r <= Rounds; ++r) {
    auto t0 = Clock::now();
    if (!Service.WriteToClipboard(List)) std::abort();
    auto t1 = Clock::now();
    Owned<TSlideShowObjectList> back(Service.ReadFromClipboard());
    auto t2 = Clock::now();
    if (!back || back->Count() != List->Count()) std::abort();
    back.Reset();

    Owned<TMemoryStream> ms(New<TMemoryStream>());
    auto t3 = Clock::now();
    if (!List->SaveToStream(*ms)) std::abort();
    auto t4 = Clock::now();
    ms->SetPosition(0);
    Owned<TSlideShowObjectList> loaded(New<TSlideShowObjectList>(nullptr, true));
    int32_t skip = 0;
    TKFDLoadStatus status = 0;
    loaded->LoadFromStream(*ms, 0, -1, false, false, false, skip, status, -1);
    auto t5 = Clock::now();
    if (loaded->Count() != List->Count()) std::abort();
    if (r == 0) continue;  // warming up
    copy.push_back(Ms(t0, t1));
    read.push_back(Ms(t1, t2));
    save.push_back(Ms(t3, t4));
    load.push_back(Ms(t4, t5));
  }
  return {Median(copy), Median(save), Median(read), Median(load)};
}

// The paste of what the clipboard holds into an empty document, with undo: the median of Rounds
// timed pastes after one untimed one. Both sizes are timed alike, on memory the process has
// already used for a paste of that size (a first paste of 50,000 objects against warm pastes of
// 5,000 compared page faults, not the paste).
double Paste(TsvcSlideShowClipboard& Service, TSlideShowDocument* Doc, int Expected, int Rounds, double& First,
             double& Cpu) {
  std::vector<double> paste, cpu;
  for (int r = -1; r < Rounds; ++r) {
    Doc->DocumentNew();
    const double c0 = CpuMs();
    auto t0 = Clock::now();
    if (!Service.Paste()) std::abort();
    auto t1 = Clock::now();
    const double c1 = CpuMs();
    if (Doc->SlideShow()->Objects()->Count() != Expected) std::abort();
    if (r >= 0) {
      paste.push_back(Ms(t0, t1));
      cpu.push_back(c1 - c0);
    } else {
      First = Ms(t0, t1);
    }
  }
  Cpu = Median(cpu);
  return Median(paste);
}

// The program's units, a document with its controller and the clipboard service bound to it.
struct TEditor {
  TEditor() {
    GetAfterInitialization()->RunList(true);
    RegisterSlideShowClipboardFormats();
    Doc->DocumentNew();
    Service->SetModel(static_cast<ISlideShowDocumentController*>(Controller.get()));
  }
  ~TEditor() {
    QGuiApplication::clipboard()->clear();
    Doc->DocumentNew();
    GetAfterRun()->RunList(true);
  }
  TProgramUnitScope Program;
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TSlideShowDocumentController> Controller{New<TSlideShowDocumentController>(static_cast<IDocument*>(Doc.get()))};
  Ref<TsvcSlideShowClipboard> Service{New<TsvcSlideShowClipboard>()};
};

int EnvInt(const char* Name, int Default) {
  const char* v = std::getenv(Name);
  return v ? std::atoi(v) : Default;
}

void BM_CopyAndReadBack(benchmark::State& state) {
  TEditor editor;
  Owned<TSlideShowObjectList> small = Pictures(5000);
  TResult r;
  for (auto _ : state) r = CopyAndRead(*editor.Service, small.get(), 5);
  state.counters["copy_vs_save"] = r.Copy / r.Save;
  state.counters["read_vs_load"] = r.Read / r.Load;
  state.counters["copy5k_stall_ms"] = r.Copy;
  state.counters["save5k_ms"] = r.Save;
  state.counters["read5k_ms"] = r.Read;
  state.counters["load5k_ms"] = r.Load;
}
BENCHMARK(BM_CopyAndReadBack)->Unit(benchmark::kMillisecond)->Iterations(1);

// The sizes: QB_BENCH_PASTE_SMALL and QB_BENCH_PASTE_LARGE (5,000 and 50,000 unless set).
void BM_Paste(benchmark::State& state) {
  TEditor editor;
  const int smallN = EnvInt("QB_BENCH_PASTE_SMALL", 5000), largeN = EnvInt("QB_BENCH_PASTE_LARGE", 50000);
  Owned<TSlideShowObjectList> small = Pictures(smallN);
  Owned<TSlideShowObjectList> large = Pictures(largeN);
  double pasteSmall = 0, pasteLarge = 0, firstSmall = 0, firstLarge = 0, cpuSmall = 0, cpuLarge = 0;
  for (auto _ : state) {
    if (!editor.Service->WriteToClipboard(small.get())) std::abort();
    pasteSmall = Paste(*editor.Service, editor.Doc.get(), smallN, 3, firstSmall, cpuSmall);
    if (!editor.Service->WriteToClipboard(large.get())) std::abort();
    pasteLarge = Paste(*editor.Service, editor.Doc.get(), largeN, 1, firstLarge, cpuLarge);
  }
  state.counters["objects_small"] = smallN;
  state.counters["objects_large"] = largeN;
  state.counters["paste_small_ms"] = pasteSmall;
  state.counters["paste_large_ms"] = pasteLarge;
  state.counters["paste_large_vs_small"] = pasteLarge / pasteSmall;
  state.counters["paste_large_vs_small_cpu"] = cpuLarge / cpuSmall;
  // The first paste of each size, on memory the process had not used for it yet.
  state.counters["first_paste_large_vs_small"] = firstLarge / firstSmall;
}
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
