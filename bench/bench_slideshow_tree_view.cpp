// The "Bilderliste" view (offscreen) over a document of 10,000 text objects.
// Search: one typed key whose text only the last caption holds (the whole tree is walked), from
// the key event to the found node selected, focused and reported, against a plain loop over the
// same captions (held in a vector) that finds the first one holding the text in any case
// (ASCII case folding, std::search). Goal: at most 3x the loop. Reported beside it: the tree's
// walk over the captions alone (find_ms).
// Selection: 1,000 objects (every tenth) selected by the view controller and applied to the
// tree (the controller's stored selection, the view clearing the tree's selection and selecting
// the objects), against TSlideShowTree::SelectSlideShowObjects of the same objects after a
// cleared selection (nothing reported to the view). Goal: at most 1.2x. Reported beside it: the
// same selection made in the tree and reported to the controller (tree_to_controller_ms).
// Stall: the longer of the two with the next paint of the view; goal under 50 ms.
// Medians of the rounds after one warm-up round.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ProgramUnits.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/InterfaceLists.h"
#include "document/SlideShow.h"
#include "document/SlideShowTools.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "objects/TextSlideShowObject.h"

namespace {

using namespace qb;
using TClockPoint = std::chrono::steady_clock::time_point;

double Seconds(TClockPoint a, TClockPoint b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// The first caption that holds Needle in any case (ASCII), or -1.
int PlainFind(const std::vector<std::string>& Captions, const std::string& Needle) {
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (std::size_t i = 0; i < Captions.size(); ++i)
    if (std::search(Captions[i].begin(), Captions[i].end(), Needle.begin(), Needle.end(), same) != Captions[i].end())
      return static_cast<int>(i);
  return -1;
}

struct TResult {
  double key = 0, loop = 0, keyStall = 0, find = 0;
  double controller = 0, tree = 0, selectStall = 0, fromTree = 0;
};

TResult Measure(int Objects, int Rounds) {
  ManualClock clock(100000);
  ScopedClock clockScope(clock);
  Ref<TSlideShowDocument> doc(New<TSlideShowDocument>());
  doc->DocumentNew();
  Ref<TSlideShowDocumentController> controller(New<TSlideShowDocumentController>(static_cast<IDocument*>(doc.get())));
  std::vector<std::string> captions;
  std::vector<TSlideShowObject*> objects;
  for (int i = 0; i < Objects; ++i) {
    auto* t = New<TTextSlideShowObject>();
    doc->SlideShow()->Objects()->Add(t);
    t->SetText(i + 1 == Objects ? "Letztes Objekt am Meer" : "Bild " + std::to_string(i + 1));
    captions.push_back(t->ObjectCaption());
    objects.push_back(t);
  }
  doc->SlideShow()->FreeUpdates();

  TSlideShowTreeView view;
  view.resize(500, 700);
  view.InitView();
  view.show();
  for (int i = 0; i < 100 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  view.Init(doc.get(), controller.get());
  controller->SetActiveViewController(view.ViewController().get());
  TSlideShowTree* tree = view.Tree();
  QCoreApplication::processEvents();

  Ref<IInterfaceList<IInterface>> chosen = NewInterfaceList<IInterface>();
  Ref<ISimpleSlideShowObjectList> chosenObjects = NewSimpleSlideShowObjectList();
  for (int i = 0; i < Objects; i += 10) {
    chosen->Add(Query<IInterface>(objects[static_cast<std::size_t>(i)]->AsIInterface()));
    chosenObjects->Add(Query<ISlideShowObject>(objects[static_cast<std::size_t>(i)]->AsIInterface()));
  }
  Ref<IItemSelection> selection = Query<IItemSelection>(view.ViewController());

  TResult r;
  std::vector<double> key, loop, keyStall, viaController, direct, selectStall, fromTree, find;
  for (int round = 0; round <= Rounds; ++round) {
    // One key typed from the first node: only the last caption holds "m".
    tree->SetFocusedNode(tree->GetFirst());
    clock.AdvanceMs(5000);  // a new search text
    QKeyEvent press(QEvent::KeyPress, Qt::Key_M, Qt::NoModifier, QStringLiteral("m"));
    auto t0 = std::chrono::steady_clock::now();
    QCoreApplication::sendEvent(tree, &press);
    auto t1 = std::chrono::steady_clock::now();
    view.repaint();
    auto t2 = std::chrono::steady_clock::now();
    const int found = PlainFind(captions, "m");
    benchmark::DoNotOptimize(found);
    auto t3 = std::chrono::steady_clock::now();
    if (found != Objects - 1 || tree->FocusedNode() != tree->RootNode()->Children.back().get()) std::abort();
    // The walk over the captions alone, from the first node.
    auto f0 = std::chrono::steady_clock::now();
    TSlideShowTreeNode* walked = tree->FindIncremental("m", tree->GetFirst());
    auto f1 = std::chrono::steady_clock::now();
    if (walked != tree->RootNode()->Children.back().get()) std::abort();

    // The controller's selection applied to the tree, then the tree's own operation.
    selection->SetSelectedItems(NewInterfaceList<IInterface>().get(), 0);
    auto s0 = std::chrono::steady_clock::now();
    selection->SetSelectedItems(chosen.get(), 0);
    auto s1 = std::chrono::steady_clock::now();
    view.repaint();
    auto s2 = std::chrono::steady_clock::now();
    if (tree->SelectedCount() != chosen->GetCount()) std::abort();
    // The tree's operation alone: nothing reported to the view.
    auto report = tree->OnChange;
    tree->OnChange = nullptr;
    tree->ClearNodeSelection();
    auto s3 = std::chrono::steady_clock::now();
    tree->SelectSlideShowObjects(chosenObjects.get(), false);
    auto s4 = std::chrono::steady_clock::now();
    if (tree->SelectedCount() != chosen->GetCount()) std::abort();
    tree->ClearNodeSelection();
    tree->OnChange = report;
    // The same selection made in the tree (as by the user) and reported to the controller.
    selection->SetSelectedItems(NewInterfaceList<IInterface>().get(), 0);
    auto u0 = std::chrono::steady_clock::now();
    tree->SelectSlideShowObjects(chosenObjects.get(), false);
    auto u1 = std::chrono::steady_clock::now();
    if (!selection->IsSelected(chosen->Get(chosen->GetCount() - 1).get())) std::abort();
    tree->ClearNodeSelection();
    if (round == 0) continue;
    key.push_back(Seconds(t0, t1));
    keyStall.push_back(Seconds(t0, t2));
    loop.push_back(Seconds(t2, t3));
    find.push_back(Seconds(f0, f1));
    viaController.push_back(Seconds(s0, s1));
    selectStall.push_back(Seconds(s0, s2));
    direct.push_back(Seconds(s3, s4));
    fromTree.push_back(Seconds(u0, u1));
  }
  r.key = Median(key);
  r.loop = Median(loop);
  r.keyStall = Median(keyStall);
  r.controller = Median(viaController);
  r.tree = Median(direct);
  r.selectStall = Median(selectStall);
  r.fromTree = Median(fromTree);
  r.find = Median(find);
  view.DeInit();
  return r;
}

void BM_SlideShowTreeView(benchmark::State& state) {
  TResult r;
  for (auto _ : state) {
    TProgramUnitScope program;
    GetAfterInitialization()->RunList(true);
    r = Measure(10000, 9);
    GetAfterRun()->RunList(true);
  }
  state.counters["key_vs_loop"] = r.key / r.loop;
  state.counters["key_ms"] = r.key * 1000.0;
  state.counters["loop_ms"] = r.loop * 1000.0;
  state.counters["find_ms"] = r.find * 1000.0;
  state.counters["key_stall_ms"] = r.keyStall * 1000.0;
  state.counters["select_vs_tree"] = r.controller / r.tree;
  state.counters["select_ms"] = r.controller * 1000.0;
  state.counters["tree_select_ms"] = r.tree * 1000.0;
  state.counters["select_stall_ms"] = r.selectStall * 1000.0;
  state.counters["tree_to_controller_ms"] = r.fromTree * 1000.0;
}
BENCHMARK(BM_SlideShowTreeView)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
