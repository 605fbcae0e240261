// Rebuilding a tree view over tree data of three levels with half of its items to restore as
// expanded or selected (every item with children expanded, the rest of the half selected),
// against a plain pre-order walk of the same tree that collects its items into a vector, in one
// run. Goals: the 10,000-item rebuild at most 20x the walk; the 100,000-item rebuild at most 12x
// the 10,000-item one (no quadratic restore); the 10,000-item rebuild with the next paint (the
// view's layout) stalls the main thread under 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QWindow>

#include "controls/ITreeView.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/tree/Tree.h"

namespace {

using namespace qb;

class TBenchNode : public Implements<TCustomTreeItem, ITextReadOnly> {
  QB_CLASS(TBenchNode, TCustomTreeItem)
 public:
  explicit TBenchNode(std::string AName = {}) : Name(std::move(AName)) {}
  std::string GetText() override { return Name; }
  std::string Name;
};

Ref<ITreeItem> NewNode(const std::string& Name) {
  return Ref<ITreeItem>(static_cast<ITreeItem*>(New<TBenchNode>(Name)));
}

// A tree of A top-level items with B children each with C children each.
Ref<ITree> MakeTree(int A, int B, int C) {
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  Ref<ITreeItemList> top = tree->GetItems();
  for (int a = 0; a < A; ++a) {
    Ref<ITreeItem> x = NewNode("Knoten " + std::to_string(a));
    top->Add(x.get());
    Ref<ITreeItemList> xs = x->CreateItems();
    for (int b = 0; b < B; ++b) {
      Ref<ITreeItem> y = NewNode("Knoten " + std::to_string(a) + "." + std::to_string(b));
      xs->Add(y.get());
      Ref<ITreeItemList> ys = y->CreateItems();
      for (int c = 0; c < C; ++c) ys->Add(NewNode("Blatt " + std::to_string(c)).get());
    }
  }
  return tree;
}

void Walk(ITreeItemList* List, std::vector<Ref<ITreeItem>>& Out) {
  const int32_t n = List->Count();
  for (int32_t i = 0; i < n; ++i) {
    Ref<ITreeItem> item = List->GetItem(i);
    const bool children = item->HasChildren();
    Out.push_back(item);
    if (children) Walk(item->GetItems().get(), Out);
  }
}

// Expands every item with children and selects leaves until half of the items are remembered.
void MarkHalf(controls::TITreeView& View, int Total) {
  int marked = 0;
  QItemSelection selection;
  QAbstractItemModel* m = View.model();
  for (int a = 0; a < m->rowCount(QModelIndex()); ++a) {
    const QModelIndex x = m->index(a, 0, QModelIndex());
    View.setExpanded(x, true);
    ++marked;
    for (int b = 0; b < m->rowCount(x); ++b) {
      const QModelIndex y = m->index(b, 0, x);
      View.setExpanded(y, true);
      ++marked;
    }
  }
  for (int a = 0; a < m->rowCount(QModelIndex()) && marked < Total / 2; ++a) {
    const QModelIndex x = m->index(a, 0, QModelIndex());
    for (int b = 0; b < m->rowCount(x) && marked < Total / 2; ++b) {
      const QModelIndex y = m->index(b, 0, x);
      for (int c = 0; c < m->rowCount(y) && marked < Total / 2; c += 2, ++marked) {
        const QModelIndex z = m->index(c, 0, y);
        selection.select(z, z);
      }
    }
  }
  View.selectionModel()->select(selection, QItemSelectionModel::Select);
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

struct TMeasure {
  double rebuild = 0, stall = 0, walk = 0;
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V[V.size() / 2];
}

// Medians of Rounds rounds after one round that warms the caches up.
TMeasure Measure(int A, int B, int C, int Rounds) {
  Ref<ITree> tree = MakeTree(A, B, C);
  const int total = A + A * B + A * B * C;
  controls::TITreeView view;
  view.SetAutoTrackChanges(false);
  view.resize(400, 600);
  view.show();
  for (int i = 0; i < 100 && !(view.windowHandle() && view.windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  view.SetTreeData(tree);
  MarkHalf(view, total);
  std::vector<double> rebuild, stall, walk;
  for (int r = 0; r <= Rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    view.RebuildNodes(true);
    auto t1 = std::chrono::steady_clock::now();
    view.repaint();
    auto t2 = std::chrono::steady_clock::now();
    std::vector<Ref<ITreeItem>> items;
    Walk(tree->GetItems().get(), items);
    benchmark::DoNotOptimize(items.data());
    auto t3 = std::chrono::steady_clock::now();
    if (int(items.size()) != total) std::abort();
    if (r == 0) continue;
    rebuild.push_back(Seconds(t0, t1));
    stall.push_back(Seconds(t0, t2));
    walk.push_back(Seconds(t2, t3));
  }
  return TMeasure{Median(rebuild), Median(stall), Median(walk)};
}

void BM_TreeViewRebuild(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit};
  TMeasure small, large;
  for (auto _ : state) {
    small = Measure(20, 20, 24, 9);  // 10,020 items
    large = Measure(50, 40, 49, 3);  // 100,050 items
  }
  state.counters["rebuild10k_vs_walk"] = small.rebuild / small.walk;
  state.counters["rebuild100k_vs_10k"] = large.rebuild / small.rebuild;
  state.counters["rebuild10k_ms"] = small.rebuild * 1000.0;
  state.counters["stall10k_ms"] = small.stall * 1000.0;
  state.counters["walk10k_ms"] = small.walk * 1000.0;
}
BENCHMARK(BM_TreeViewRebuild)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
