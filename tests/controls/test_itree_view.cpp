// The tree view bound to tree data: coalesced rebuilds that keep the expanded and selected
// nodes, captions, moves by dropping, deleting with the key, check boxes, and the node-state
// tools.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

#include <memory>

#include "TreeViewTestUtil.h"
#include "common/ByteBuilder.h"
#include "common/MemoryStreamBytes.h"
#include "controls/ITreeView.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/ui/QtDispatcher.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace test_itree_view {

using namespace qb;
using namespace qb::controls;
using namespace qb::test;
using B = ByteBuilder;

namespace {

class TCountingTreeView : public TITreeView {
 public:
  using TITreeView::TITreeView;
  void RebuildNodes(bool KeepState) override {
    ++Rebuilds;
    LastKeepState = KeepState;
    TITreeView::RebuildNodes(KeepState);
  }
  int Rebuilds = 0;
  bool LastKeepState = false;
};

// Runs the main loop's waiting work.
void RunLoop() { QCoreApplication::sendPostedEvents(); }

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildTree(Top(), "A(A1,A2(A2a,A2b),A3),B(B1),C", N);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(300, 400);
    view.SetTreeData(tree);
    view.Rebuilds = 0;
  }
  ITreeItemList* Top() { return tree->GetItems().get(); }
  QModelIndex Node(const std::string& Name) { return view.GetNode(N.at(Name).get()); }
  std::string Text(const QModelIndex& I) { return view.model()->data(I, Qt::DisplayRole).toString().toStdString(); }
  std::string Focused() { return NameOf(view.GetFocusedItem()); }
  std::vector<std::string> Selected() {
    std::vector<std::string> names;
    for (const QModelIndex& i : view.SortedSelection()) names.push_back(NameOf(view.GetTreeItem(i)));
    return names;
  }
  void Select(std::initializer_list<const char*> Names) {
    view.ClearSelection();
    for (const char* n : Names) view.SelectItem(N.at(n).get(), true);
  }
  // Sends a drag over Pos and then the drop there; answers whether the move was accepted.
  bool Drop(const QPoint& Pos, bool Ctrl) {
    std::unique_ptr<QMimeData> data(view.CreateDragData());
    const Qt::KeyboardModifiers mods = Ctrl ? Qt::ControlModifier : Qt::NoModifier;
    // The application hands moves and drops to the widget that accepted the drag's entry.
    QDragEnterEvent enter(Pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(Pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view.viewport(), &move);
    const bool accepted = move.isAccepted();
    QDropEvent drop(QPointF(Pos), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    EXPECT_EQ(drop.isAccepted(), accepted);
    RunLoop();
    return accepted;
  }
  QPoint OnNode(const std::string& Name) { return view.visualRect(Node(Name)).center(); }
  QPoint Below(const std::string& Name) { return view.visualRect(Node(Name)).bottomLeft() + QPoint(20, -1); }
  QPoint Above(const std::string& Name) { return view.visualRect(Node(Name)).topLeft() + QPoint(20, 1); }

  UnitScope units{&InterfaceFactoryUnit};
  Ref<ITree> tree{static_cast<ITree*>(New<TInterfacedTree>())};
  std::map<std::string, Ref<ITreeItem>> N;
  TCountingTreeView view;
};

}  // namespace

TEST_F(TreeViewTest, ShowsTheDataAndFindsNodes) {
  EXPECT_EQ(view.model()->rowCount(QModelIndex()), 3);
  EXPECT_EQ(Text(Node("A2b")), "A2b");
  EXPECT_EQ(Node("A2b").parent(), Node("A2"));
  EXPECT_FALSE(view.GetNode(ViewNode("X").get()).isValid());
  EXPECT_FALSE(view.GetNode(nullptr).isValid());
  EXPECT_EQ(TGetUniqueVirtualTreeNodeID::AsString(&view, Node("A2b")), "1100");
  EXPECT_EQ(TGetUniqueVirtualTreeNodeID::AsString(&view, Node("C")), "20");
}

TEST_F(TreeViewTest, TenChangesBeforeTheLoopGiveOneRebuild) {
  for (int i = 0; i < 10; ++i) Top()->Add(ViewNode("N" + std::to_string(i)).get());
  EXPECT_TRUE(view.RebuildPending());
  EXPECT_EQ(view.Rebuilds, 0);
  // While pending no node hands out its item.
  for (int r = 0; r < view.model()->rowCount(QModelIndex()); ++r)
    EXPECT_EQ(view.GetTreeItem(view.model()->index(r, 0, QModelIndex())), nullptr);
  RunLoop();
  EXPECT_EQ(view.Rebuilds, 1);
  EXPECT_TRUE(view.LastKeepState);
  EXPECT_FALSE(view.RebuildPending());
  EXPECT_EQ(view.model()->rowCount(QModelIndex()), 13);
  RunLoop();
  EXPECT_EQ(view.Rebuilds, 1);

  // State is kept when any of the waiting requests asked for it.
  for (int i = 0; i < 9; ++i) view.PostDelayedInit(false);
  view.PostDelayedInit(true);
  RunLoop();
  EXPECT_EQ(view.Rebuilds, 2);
  EXPECT_TRUE(view.LastKeepState);
  view.PostDelayedInit(false);
  view.PostDelayedInit(false);
  RunLoop();
  EXPECT_EQ(view.Rebuilds, 3);
  EXPECT_FALSE(view.LastKeepState);

  // A rebuild before the loop comes round serves the request.
  Top()->Add(ViewNode("late").get());
  EXPECT_TRUE(Node("C").isValid());  // GetNode applies the pending rebuild
  EXPECT_EQ(view.Rebuilds, 4);
  RunLoop();
  EXPECT_EQ(view.Rebuilds, 4);
}

TEST_F(TreeViewTest, RequestsTravelThroughTheRegisteredDispatcher) {
  UnitScope dispatcher{&platform::QtDispatcherUnit};
  for (int i = 0; i < 10; ++i) view.PostDelayedInit(i == 4);
  EXPECT_EQ(view.Rebuilds, 0);
  RunLoop();
  EXPECT_EQ(view.Rebuilds, 1);
  EXPECT_TRUE(view.LastKeepState);
}

TEST_F(TreeViewTest, ExpandedAndSelectedNodesSurviveARebuild) {
  view.expand(Node("A"));
  view.expand(Node("A2"));
  view.expand(Node("B"));
  Select({"A2b", "C"});
  Top()->Insert(0, ViewNode("new").get());
  N.at("A")->GetItems()->Add(ViewNode("A4").get());
  RunLoop();
  ASSERT_EQ(view.Rebuilds, 1);
  EXPECT_TRUE(view.isExpanded(Node("A")));
  EXPECT_TRUE(view.isExpanded(Node("A2")));
  EXPECT_TRUE(view.isExpanded(Node("B")));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A2b", "C"}));

  // Without keeping state everything is collapsed and unselected.
  view.RebuildNodes(false);
  EXPECT_FALSE(view.isExpanded(Node("A")));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(TreeViewTest, ADeletedAndRecreatedItemShowsCollapsed) {
  view.expand(Node("B"));
  Select({"B"});
  const int alive = gViewNodesAlive;
  Top()->Remove(N.at("B").get());
  N.erase("B");
  N.erase("B1");
  // The nodes still hold the deleted items: no new item can take their place in memory.
  EXPECT_EQ(gViewNodesAlive, alive);
  Ref<ITreeItem> again = ViewNode("B");
  Top()->Insert(1, again.get());
  again->CreateItems()->Add(ViewNode("B1").get());
  N["B"] = again;
  RunLoop();
  EXPECT_EQ(gViewNodesAlive, alive);  // the old two went with the rebuild, the new two came
  EXPECT_FALSE(view.isExpanded(Node("B")));
  EXPECT_TRUE(Selected().empty());
}

TEST_F(TreeViewTest, NumberedCaptions) {
  view.SetNumerizeItems(true);
  EXPECT_EQ(Text(Node("A3")), "3. A3");
  EXPECT_EQ(Text(Node("C")), "3. C");
  EXPECT_EQ(Text(Node("A2b")), "2. A2b");
  N.at("A")->GetItems()->Insert(0, Ref<ITreeItem>(static_cast<ITreeItem*>(New<TCustomTreeItem>())).get());
  view.ApplyUpdates();
  EXPECT_EQ(Text(view.model()->index(0, 0, Node("A"))), "1. ");  // an item without text
  EXPECT_EQ(Text(Node("A2")), "3. A2");
  EXPECT_EQ(view.model()->data(Node("C"), Qt::ToolTipRole).toString(), "3. C");
}

TEST_F(TreeViewTest, PicturesByTheIndexTheHookGives) {
  struct TPictureView : TITreeView {
    void GetItemImageIndex(ITreeItem* Item, int, int& Index) override { Index = NameOf(Item) == "B" ? 1 : -1; }
  } pictures;
  TSubImageList images;
  images.SetImageNames({"Eins", "Zwei"});
  pictures.SetTreeData(tree);
  QAbstractItemModel* m = pictures.model();
  const QModelIndex b = pictures.GetNode(N.at("B").get());
  EXPECT_FALSE(m->data(b, Qt::DecorationRole).isValid());  // no image list
  pictures.SetImages(&images);
  EXPECT_EQ(m->data(b, Qt::DecorationRole).typeId(), QMetaType::QIcon);
  EXPECT_FALSE(m->data(pictures.GetNode(N.at("A").get()), Qt::DecorationRole).isValid());
}

TEST_F(TreeViewTest, AMoveOntoAnOwnDescendantIsRefusedACopyIsNot) {
  view.expandAll();
  view.show();
  Select({"A"});
  EXPECT_FALSE(Drop(OnNode("A2a"), false));
  EXPECT_FALSE(Drop(OnNode("A"), false));
  EXPECT_EQ(Shape(Top()), "A(A1,A2(A2a,A2b),A3),B(B1),C");
  EXPECT_TRUE(Drop(OnNode("A2a"), true));
  EXPECT_EQ(Shape(Top()), "A(A1,A2(A2a(A'),A2b),A3),B(B1),C");
  // The nodes follow the data.
  EXPECT_FALSE(view.RebuildPending());
  EXPECT_TRUE(view.GetNode(N.at("A2a")->GetItems()->GetItem(0).get()).isValid());
}

TEST_F(TreeViewTest, DropPlacesMoveTheItems) {
  view.expandAll();
  view.show();
  Select({"B1"});
  ASSERT_TRUE(Drop(Below("A3"), false));  // below the last item of a list: appended to it
  EXPECT_EQ(Shape(Top()), "A(A1,A2(A2a,A2b),A3,B1),B,C");
  view.expandAll();
  Select({"A1"});
  ASSERT_TRUE(Drop(Above("A2b"), false));
  EXPECT_EQ(Shape(Top()), "A(A2(A2a,A1,A2b),A3,B1),B,C");
  view.expandAll();
  Select({"A3", "C"});
  ASSERT_TRUE(Drop(OnNode("B"), false));
  EXPECT_EQ(Shape(Top()), "A(A2(A2a,A1,A2b),B1),B(A3,C)");
  view.expandAll();
  Select({"A2a"});
  ASSERT_TRUE(Drop(QPoint(100, 390), false));  // no target: appended to the top level
  EXPECT_EQ(Shape(Top()), "A(A2(A1,A2b),B1),B(A3,C),A2a");
  // Onto an item that does not take children: refused.
  view.SetAllowChildren(false);
  view.expandAll();
  Select({"A1"});
  EXPECT_FALSE(Drop(OnNode("B"), false));
  EXPECT_EQ(Shape(Top()), "A(A2(A1,A2b),B1),B(A3,C),A2a");
}

TEST_F(TreeViewTest, DeleteKeyRemovesTheSelectionAndFocusesTheItemBefore) {
  view.expandAll();
  view.show();
  int changes = 0;
  view.OnSelectionChanged = [&](TITreeView*) { ++changes; };
  Select({"A2a"});
  changes = 0;
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(Shape(Top()), "A(A1,A2(A2b),A3),B(B1),C");
  EXPECT_EQ(Focused(), "A2");  // the parent stood before it
  EXPECT_GE(changes, 1);

  view.expandAll();
  Select({"B"});
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(Shape(Top()), "A(A1,A2(A2b),A3),C");
  EXPECT_EQ(Focused(), "A3");  // the last descendant of the sibling before

  // A selected node below another selected one goes with it.
  view.expandAll();
  Select({"A", "A2b", "C"});
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(Shape(Top()), "");

  // Without the key option the key does nothing here.
  N["Z"] = ViewNode("Z");
  Top()->Add(N["Z"].get());
  view.ApplyUpdates();
  view.SetAllowDeleteKey(false);
  Select({"Z"});
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(Shape(Top()), "Z");
}

TEST_F(TreeViewTest, DeletingTheFirstItemFocusesNothing) {
  view.show();
  Select({"A"});
  view.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  view.DeleteSelectedItems(true);
  EXPECT_EQ(Shape(Top()), "B(B1),C");
  EXPECT_EQ(Focused(), "nil");
}

TEST_F(TreeViewTest, CheckBoxesSwitchItemsAndGreyTheirDescendants) {
  int changed = 0;
  view.OnItemEnabledChanged = [&](TITreeView*) { ++changed; };
  QAbstractItemModel* m = view.model();
  EXPECT_EQ(m->data(Node("A"), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_TRUE(m->flags(Node("A")) & Qt::ItemIsUserCheckable);
  ASSERT_TRUE(m->setData(Node("A"), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(Query<IItemEnabled>(N.at("A"))->GetEnabled());
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(view.IsItemEnabled(Node("A2a"), true));
  EXPECT_TRUE(view.IsItemEnabled(Node("A2a"), false));
  EXPECT_TRUE(m->data(Node("A2a"), Qt::ForegroundRole).isValid());  // greyed
  EXPECT_FALSE(m->data(Node("B1"), Qt::ForegroundRole).isValid());
  Select({"A2a"});
  EXPECT_FALSE(m->data(Node("A2a"), Qt::ForegroundRole).isValid());  // selected: not greyed
}

TEST_F(TreeViewTest, BindingTracking) {
  view.SetAutoTrackChanges(false);
  Top()->Add(ViewNode("D").get());
  EXPECT_FALSE(view.RebuildPending());
  view.SetAutoTrackChanges(true);
  Top()->Add(ViewNode("E").get());
  EXPECT_TRUE(view.RebuildPending());
  RunLoop();
  EXPECT_EQ(view.model()->rowCount(QModelIndex()), 5);

  // Binding the same tree again rebuilds and keeps tracking it.
  view.expand(Node("A"));
  view.SetTreeData(tree);
  EXPECT_TRUE(view.isExpanded(Node("A")));
  Top()->Add(ViewNode("F").get());
  EXPECT_TRUE(view.RebuildPending());
  RunLoop();

  // Another tree: the old one is left alone and no longer tracked.
  Ref<ITree> other{static_cast<ITree*>(New<TInterfacedTree>())};
  other->GetItems()->Add(ViewNode("X").get());
  view.SetTreeData(other);
  EXPECT_EQ(view.model()->rowCount(QModelIndex()), 1);
  Top()->Add(ViewNode("G").get());
  EXPECT_FALSE(view.RebuildPending());

  // Tracking switched on before a tree is bound still subscribes to the tree bound later.
  {
    TITreeView fresh;
    fresh.SetAutoTrackChanges(false);
    fresh.SetAutoTrackChanges(true);
    fresh.SetTreeData(tree);
    Top()->Add(ViewNode("H").get());
    EXPECT_TRUE(fresh.RebuildPending());
  }

  // Clear empties the bound tree.
  view.Clear();
  EXPECT_EQ(other->GetItems()->Count(), 0);
  EXPECT_EQ(view.model()->rowCount(QModelIndex()), 0);
}

TEST_F(TreeViewTest, NodeStatesSavedAndRestored) {
  view.expand(Node("A"));
  Select({"A1", "C"});
  std::unique_ptr<TNodeStateList> states = SaveNodeStates(&view);
  ASSERT_EQ(states->size(), 3u);
  EXPECT_EQ(NameOf((*states)[0].Item), "A");
  EXPECT_TRUE((*states)[0].Expanded);
  EXPECT_FALSE((*states)[0].Selected);
  EXPECT_TRUE((*states)[2].Selected);
  view.RebuildNodes(false);
  // An entry of an item no longer shown stays in the list.
  states->push_back(TNodeStateItem{true, true, ViewNode("gone")});
  RestoreNodeStates(&view, states, false);
  ASSERT_TRUE(states);
  ASSERT_EQ(states->size(), 1u);
  EXPECT_EQ(NameOf((*states)[0].Item), "gone");
  EXPECT_TRUE(view.isExpanded(Node("A")));
  EXPECT_EQ(Selected(), (std::vector<std::string>{"A1", "C"}));
  FreeNodeStates(states);
  EXPECT_FALSE(states);
  RestoreNodeStates(&view, states, true);  // nothing for none
}

TEST(TreeViewBackground, ParentBackgroundShowsBehindTheNodes) {
  QWidget parent;
  parent.setAttribute(Qt::WA_DontShowOnScreen);
  parent.resize(200, 200);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, QColor(200, 30, 40));
  parent.setPalette(pal);
  parent.setAutoFillBackground(true);
  auto* view = new TITreeView(&parent);
  view->setGeometry(20, 20, 150, 150);
  parent.show();
  view->SetParentBackground(true);
  const QImage shot = view->grab().toImage();
  EXPECT_EQ(shot.pixelColor(view->width() / 2, view->height() / 2), QColor(200, 30, 40));
  view->SetParentBackground(false);
  EXPECT_NE(view->grab().toImage().pixelColor(view->width() / 2, view->height() / 2), QColor(200, 30, 40));
}

TEST(ReadInfoNodeStates, ReadsRecordsAndRefusesACountTheBytesCannotHold) {
  auto Read = [](const Bytes& b, std::vector<TInfoNodeState>& out) {
    TMemoryStream ms;
    Fill(ms, b);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssSimpleStreamReadOnly));
    ReadInfoNodeStates(*kvf, out);
  };
  std::vector<TInfoNodeState> states;
  Read(B().I32(2).U8(1).U8(0).U8(1).Str("010").U8(0).U8(1).U8(0).Str("20").v, states);
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[0].Expanded);
  EXPECT_FALSE(states[0].Selected);
  EXPECT_TRUE(states[0].Focused);
  EXPECT_EQ(states[0].NodeId, "010");
  EXPECT_EQ(states[1].NodeId, "20");

  // Counts the bytes cannot hold fail before anything is allocated for them.
  for (int64_t count : {int64_t(0x7FFFFFFF), int64_t(-1), int64_t(2)}) {
    SCOPED_TRACE(count);
    std::vector<TInfoNodeState> out;
    EXPECT_THROW(Read(B().I32(count).U8(1).U8(0).U8(1).I32(0).v, out), EReadError);
  }
  // A record cut short: the stream's error.
  std::vector<TInfoNodeState> out;
  EXPECT_ANY_THROW(Read(B().I32(1).U8(1).U8(0).U8(1).I32(20).Chars("ab").v, out));
}

}  // namespace test_itree_view
