// Column sizes of a column tree: the modes applied at a client width, the auto-size column's
// floor, hidden columns, a burst of resizes, the widths the user sets and the stream form.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

#include "catalog/ColumnSizes.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

// Counts passes through the virtual ApplyColumnSize and still runs the real one, so a test can
// check both how often the widths were applied and what they became.
class TCountingManager : public TVirtualTreeColumnSizeManager {
 public:
  using TVirtualTreeColumnSizeManager::TVirtualTreeColumnSizeManager;
  void ApplyColumnSize() override {
    ++Applied;
    TVirtualTreeColumnSizeManager::ApplyColumnSize();
  }
  int Applied = 0;
};

// A shown tree whose viewport is exactly ClientWidth wide, with Columns columns.
class ColumnSizes : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order: the tree goes first, then the model it shows, and the
  // units last. Keep this order when adding members.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  QStandardItemModel model{2, 3};
  QTreeView tree;

  void Show(int ClientWidth, int Columns = 3) {
    model.setColumnCount(Columns);
    tree.setModel(&model);
    // A frame or a scroll bar would take its width from the viewport, and the client width checked
    // below would no longer be the width asked for.
    tree.setFrameShape(QFrame::NoFrame);
    tree.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lower than the MinWidth of 10 that SetModes gives, so the header itself does not hold a
    // narrow column wider than the manager wants it.
    tree.header()->setMinimumSectionSize(5);
    tree.resize(ClientWidth, 200);
    tree.show();
    QApplication::processEvents();
    // A failed ASSERT in a helper leaves only the helper; the calling test runs on.
    ASSERT_EQ(tree.viewport()->width(), ClientWidth);
  }
  void SetModes(TVirtualTreeColumnSizeManager& m, std::vector<std::pair<TColumnSizeMode, double>> Modes) {
    // Attaching the manager to the tree fills the list with one item per column, so SetVirtualTree
    // has to come before this call.
    ASSERT_EQ(m.ColumnSize().Count(), static_cast<int32_t>(Modes.size()));
    for (std::size_t i = 0; i < Modes.size(); ++i) {
      TColumnSizeItem* item = m.ColumnSize().GetItem(static_cast<int32_t>(i));
      item->SizeMode = Modes[i].first;
      item->Size = Modes[i].second;
      item->MinWidth = 10;
    }
  }
  std::vector<int> Widths() {
    std::vector<int> w;
    for (int i = 0; i < tree.header()->count(); ++i) w.push_back(tree.header()->sectionSize(i));
    return w;
  }
};

TEST_F(ColumnSizes, ModesGiveTheirWidthsAndTheAutoColumnTheRest) {
  struct Case {
    const char* name;
    int client;
    std::vector<std::pair<TColumnSizeMode, double>> modes;
    std::vector<int> widths;
  };
  // The auto-size column gets what the others leave: 300 - 100 - 75 = 125. For the tiny fraction,
  // 500 * 0.01 = 5 is raised to 10, which leaves 440. In the overfull case 300 - 350 is negative,
  // so the minimum of 10 applies. With two auto columns the first one's 33 is ignored: 300 - 100 =
  // 200.
  const Case cases[] = {
      {"fixed, proportional, auto", 300, {{csmFixed, 100}, {csmProportional, 0.25}, {csmAutoSize, 0}}, {100, 75, 125}},
      // A tiny fraction gives way to the item's minimum width of 10.
      {"tiny fraction", 500, {{csmProportional, 0.01}, {csmFixed, 50}, {csmAutoSize, 0}}, {10, 50, 440}},
      // Columns wider than the tree leave the auto-size column its minimum width.
      {"overfull", 300, {{csmFixed, 250}, {csmFixed, 100}, {csmAutoSize, 0}}, {250, 100, 10}},
      // An auto-size column that is not the last one is neither set nor counted: the last wins.
      {"two auto columns", 300, {{csmAutoSize, 0}, {csmFixed, 100}, {csmAutoSize, 0}}, {-1, 100, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Done while no manager is attached, so it is plain header state; the last case must still
    // find 33 in the column that the pass leaves out.
    tree.header()->resizeSection(0, 33);
    Show(c.client);
    TVirtualTreeColumnSizeManager m;
    m.SetVirtualTree(&tree);
    SetModes(m, c.modes);
    m.ApplyColumnSize();
    std::vector<int> expected = c.widths;
    if (expected[0] == -1) expected[0] = 33;  // untouched
    EXPECT_EQ(Widths(), expected);
    // The cases share one tree, so each manager lets go of it before the next one attaches.
    m.SetVirtualTree(nullptr);
  }
}

TEST_F(ColumnSizes, HiddenColumnKeepsItsWidthAndLeavesTheAutoColumnAlone) {
  Show(300);
  TVirtualTreeColumnSizeManager m;
  m.SetVirtualTree(&tree);
  SetModes(m, {{csmFixed, 100}, {csmProportional, 0.25}, {csmAutoSize, 0}});
  // Were the hidden column counted, the last one would get 300 - 100 - 42 = 158 instead of 200.
  tree.header()->resizeSection(1, 42);
  tree.header()->hideSection(1);
  m.ApplyColumnSize();
  EXPECT_EQ(tree.header()->sectionSize(0), 100);
  EXPECT_EQ(tree.header()->sectionSize(2), 200);
  // The header reports 0 for a hidden section, so the column must be shown again before its kept
  // width can be read.
  tree.header()->showSection(1);
  EXPECT_EQ(tree.header()->sectionSize(1), 42);
}

TEST_F(ColumnSizes, ListOfOtherLengthIsNeitherAppliedNorUpdated) {
  Show(300);
  TVirtualTreeColumnSizeManager m;
  m.SetVirtualTree(&tree);
  m.ColumnSize().Add();  // four items for three columns
  const std::vector<int> before = Widths();
  m.ApplyColumnSize();
  EXPECT_EQ(Widths(), before);
  const double size = m.ColumnSize().GetItem(0)->Size;
  // The header takes the 77, but with unequal lengths the manager stores nothing in its list.
  tree.header()->resizeSection(0, 77);
  EXPECT_EQ(m.ColumnSize().GetItem(0)->Size, size);
}

TEST_F(ColumnSizes, BurstOfResizesAppliesOnce) {
  Show(300);
  TCountingManager m;
  m.SetVirtualTree(&tree);
  SetModes(m, {{csmFixed, 100}, {csmProportional, 0.25}, {csmAutoSize, 0}});
  int resizeEvents = 0;
  m.OnVirtualTreeResize = [&](QObject*) { ++resizeEvents; };
  for (int i = 1; i <= 10; ++i) tree.resize(300 + i * 10, 200);
  // The resize calls only request a pass; it runs from the event loop, which is how ten requests
  // become one and why it sees the last width only.
  EXPECT_EQ(m.Applied, 0);
  QApplication::processEvents();
  EXPECT_EQ(resizeEvents, 10);
  EXPECT_EQ(m.Applied, 1);
  // Applied at the last width: 400 = 100 + 100 + 200.
  EXPECT_EQ(Widths(), (std::vector<int>{100, 100, 200}));
}

TEST_F(ColumnSizes, UserResizeIsStoredByMode) {
  Show(400);
  TVirtualTreeColumnSizeManager m;
  m.SetVirtualTree(&tree);
  SetModes(m, {{csmFixed, 100}, {csmProportional, 0.25}, {csmAutoSize, 0}});
  std::vector<int> reported;
  m.OnColumnResize = [&](QHeaderView*, int Column) { reported.push_back(Column); };
  tree.header()->resizeSection(0, 120);
  tree.header()->resizeSection(1, 200);
  tree.header()->resizeSection(2, 60);
  EXPECT_EQ(reported, (std::vector<int>{0, 1, 2}));
  // Each mode stores the width in its own form: fixed keeps the pixels, proportional the fraction
  // 200 / 400 = 0.5, and auto-size the fraction 60 / 400 = 0.15 plus the 60 pixels as its new
  // floor.
  EXPECT_DOUBLE_EQ(m.ColumnSize().GetItem(0)->Size, 120);
  EXPECT_DOUBLE_EQ(m.ColumnSize().GetItem(1)->Size, 0.5);
  EXPECT_DOUBLE_EQ(m.ColumnSize().GetItem(2)->Size, 0.15);
  EXPECT_EQ(m.ColumnSize().GetItem(2)->MinWidth, 60);
  // Widths the manager sets itself are not taken as the user's.
  m.ColumnSize().GetItem(2)->Size = 0.9;
  m.ApplyColumnSize();
  // 400 - 120 - 200 = 80, above the floor of 60. Had the manager recorded its own resize, the
  // marker 0.9 would have become 80 / 400 = 0.2.
  EXPECT_EQ(tree.header()->sectionSize(2), 80);
  EXPECT_DOUBLE_EQ(m.ColumnSize().GetItem(2)->Size, 0.9);
}

TEST_F(ColumnSizes, TheAutoColumnGivesWayWhenTheTreeNarrowsAndCountsTheWidthsColumnsTook) {
  Show(600);
  // A tree that holds column 1 at least 80 wide, whatever it is asked.
  QObject::connect(tree.header(), &QHeaderView::sectionResized, &tree, [this](int Column, int, int NewSize) {
    // The nested call emits the signal again with 80, which fails the test and so ends the
    // recursion.
    if (Column == 1 && NewSize < 80) tree.header()->resizeSection(1, 80);
  });
  TVirtualTreeColumnSizeManager m;
  m.SetVirtualTree(&tree);
  SetModes(m, {{csmAutoSize, 0}, {csmFixed, 20}, {csmFixed, 100}});
  m.ApplyColumnSize();
  // Column 1 was asked for 20 but took 80, and the rest is counted from what it took: 600 - 80 -
  // 100 = 420, not 480.
  EXPECT_EQ(Widths(), (std::vector<int>{420, 80, 100}));
  // The user widens column 2; the auto-size column's floor stays where it was.
  tree.header()->resizeSection(2, 150);
  EXPECT_EQ(m.ColumnSize().GetItem(0)->MinWidth, 10);
  tree.resize(400, 200);
  QApplication::processEvents();
  // 400 - 80 - 150 = 170. A floor that had followed the column's earlier width of 420 would have
  // kept it from shrinking.
  EXPECT_EQ(Widths(), (std::vector<int>{170, 80, 150}));
}

TEST_F(ColumnSizes, CapturedWidthsAreFractionsAndTheStretchedLastColumnAutoSizes) {
  // Must be set before the manager attaches: it reads the flag then, turns it into the auto-size
  // mode of the last item and switches the header's own stretching off.
  tree.header()->setStretchLastSection(true);
  Show(400);
  tree.header()->resizeSection(0, 100);
  TVirtualTreeColumnSizeManager m;
  m.SetVirtualTree(&tree);
  ASSERT_EQ(m.ColumnSize().Count(), 3);
  EXPECT_DOUBLE_EQ(m.ColumnSize().GetItem(0)->Size, 0.25);
  EXPECT_EQ(m.ColumnSize().GetItem(0)->SizeMode, csmProportional);
  EXPECT_EQ(m.ColumnSize().GetItem(2)->SizeMode, csmAutoSize);
  EXPECT_EQ(m.ColumnSize().GetItem(0)->MinWidth, 5);
  EXPECT_EQ(m.ColumnSize().GetItem(0)->MaxWidth, 0);
  EXPECT_FALSE(tree.header()->stretchLastSection());
}

TEST_F(ColumnSizes, TwoItemsSaveAs38BytesAndLoadBack) {
  TVirtualTreeColumnSizeManager m;
  TColumnSizeItem* a = m.ColumnSize().Add();
  a->Size = 100;
  a->SizeMode = csmFixed;
  TColumnSizeItem* b = m.ColumnSize().Add();
  b->Size = 0.5;
  b->MinWidth = 33;
  // Smaller than MinWidth on purpose: the stream carries the values as they are, and different
  // numbers would reveal swapped fields.
  b->MaxWidth = 7;
  b->SizeMode = csmAutoSize;
  TMemoryStream mem;
  ASSERT_TRUE(m.SaveToStream(mem));
  // 38 = 4 + 2 * 17: a four-byte count, then 17 bytes per item with the mode in the last one, at
  // offsets 20 and 37. Changing the item's stored fields breaks this layout.
  ASSERT_EQ(mem.GetSize(), 38);
  const auto* p = static_cast<const uint8_t*>(mem.Memory());
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[4 + 16], csmFixed);
  EXPECT_EQ(p[4 + 17 + 16], csmAutoSize);

  TVirtualTreeColumnSizeManager back;
  // Saving leaves the position at the end, so reading needs a rewind first.
  mem.SetPosition(0);
  ASSERT_TRUE(back.LoadFromStream(mem));
  ASSERT_EQ(back.ColumnSize().Count(), 2);
  EXPECT_DOUBLE_EQ(back.ColumnSize().GetItem(1)->Size, 0.5);
  EXPECT_EQ(back.ColumnSize().GetItem(1)->MinWidth, 33);
  EXPECT_EQ(back.ColumnSize().GetItem(1)->MaxWidth, 7);
  EXPECT_EQ(back.ColumnSize().GetItem(1)->SizeMode, csmAutoSize);

  // Cut inside the second item: false, the whole first item stays.
  TMemoryStream cut;
  // 30 = 4 + 17 + 9, so nine bytes of the second item are there.
  cut.WriteBuffer(mem.Memory(), 30);
  cut.SetPosition(0);
  TVirtualTreeColumnSizeManager partial;
  // A failed load does not roll back: the list holds the items read so far, so a caller must not
  // take false to mean an empty list.
  EXPECT_FALSE(partial.LoadFromStream(cut));
  ASSERT_EQ(partial.ColumnSize().Count(), 1);
  EXPECT_DOUBLE_EQ(partial.ColumnSize().GetItem(0)->Size, 100);
}

}  // namespace
}  // namespace qb
