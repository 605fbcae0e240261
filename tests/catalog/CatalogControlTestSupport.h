#pragma once
// Shared set-up of the catalog tests: the program's units for the suite, a catalog of a given
// client size, a hand-driven clock, and helpers that build nodes and points.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/ProgramUnits.h"
#include "catalog/CatalogControl.h"
#include "common/AppEnvironment.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"

namespace qb::test {

// A catalog whose drag data and drop answer the test chooses; modal drags are counted.
class TTestCatalog : public TCustomCatalog {
 public:
  TTestCatalog() { RunModalDrag = [this](QMimeData*, controls::TShiftState) { ++DragRuns; return DROPEFFECT_MOVE; }; }
  int32_t Formats = 3;
  int32_t DragRuns = 0;
  TVirtualTreeDataAttachMode Attach = amInsertBefore;
  int32_t PrepareDragData(QMimeData*) override { return Formats; }
  TVirtualTreeDataAttachMode GetAttachMode(TVirtualTreeDataNode* Node, TPoint, const TRect&) override {
    return Node ? Attach : amNoWhere;
  }
  using TCustomCatalog::ExpandNode;
};

class CatalogTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    Env() = std::make_unique<AppEnvironment>();
    Program() = std::make_unique<TProgramUnitScope>();
    GetAfterInitialization()->RunList(true);
  }
  static void TearDownTestSuite() {
    GetAfterRun()->RunList(true);
    Program().reset();
    Env().reset();
  }

 protected:
  void TearDown() override {
    InternalTreeDrag() = false;
    DragStartedByTreeData = false;
  }
  // Sizes the control as a window would and runs its layout.
  template <class C>
  static void Place(C& Catalog, int32_t Width, int32_t Height) {
    Catalog.resize(Width, Height);
    Catalog.Resize();
  }
  // Appends a new node under Parent (top level for nil), initialised.
  static TVirtualTreeDataNode* Add(TCustomCatalog& C, TVirtualTreeDataNode* Parent = nullptr) {
    TVirtualTreeDataNode* p = Parent ? Parent : C.RootNode();
    return C.AddChildNode(p, C.CreateNode(p), true);
  }
  static std::vector<TVirtualTreeDataNode*> AddMany(TCustomCatalog& C, int32_t Count, TVirtualTreeDataNode* Parent = nullptr) {
    std::vector<TVirtualTreeDataNode*> r;
    for (int32_t i = 0; i < Count; ++i) r.push_back(Add(C, Parent));
    return r;
  }
  // A point of a node's cell in client coordinates: Fx, Fy are fractions of the cell.
  static TPoint At(TCustomCatalog& C, TVirtualTreeDataNode* N, double Fx = 0.5, double Fy = 0.5) {
    const TRect r = C.AbsoluteToRelative(C.NodeRect(N));
    return TPoint{r.Left + static_cast<int32_t>(r.Width() * Fx), r.Top + static_cast<int32_t>(r.Height() * Fy)};
  }
  static int32_t IndexOf(TVirtualTreeDataNode* N) { return dynamic_cast<TCatalogNode*>(N)->AbsoluteIndex(); }

  ManualClock Clock{100000};
  ScopedClock ClockScope{Clock};

 private:
  static std::unique_ptr<AppEnvironment>& Env() {
    static std::unique_ptr<AppEnvironment> env;
    return env;
  }
  static std::unique_ptr<TProgramUnitScope>& Program() {
    static std::unique_ptr<TProgramUnitScope> program;
    return program;
  }
};

}  // namespace qb::test
