/*
 * Checks the static helpers of TTreeImplement, which find, count, print, walk and rearrange nodes,
 * and at the end the path objects that describe a position. The fixture builds the same small tree
 * for each of its tests and keeps a named reference to its nodes, so a test can address a node by
 * name even after it has left the tree. Tests that move nodes compare the tree's shape, written as
 * text, before going on, so later steps in a test depend on the earlier ones.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TreeTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/tree/TreeImplement.h"

namespace test_tree_navigation {

using namespace qb;
using namespace qb::test;
using TI = TTreeImplement;

namespace {

// The tree A(A1, A2(A2a)), B.
class TreeNav : public ::testing::Test {
 protected:
  void SetUp() override { Build(Top(), "A(A1,A2(A2a)),B", N); }
  // The list reference taken here ends on return, so the raw pointer relies on the tree, held by
  // the fixture, to keep its list alive.
  ITreeItemList* Top() { return FTree->GetItems().get(); }
  ITree* T() { return FTree.get(); }
  // Uses at, so a misspelt name throws instead of quietly adding an empty entry to the map. The
  // pointer is good for as long as the map holds the node.
  ITreeItem* operator[](const std::string& name) { return N.at(name).get(); }
  std::string TopShape() { return Shape(Top()); }

  // Members are destroyed in reverse order: the node references go first, then the tree, and the
  // unit scope last.
  UnitScope units{&InterfaceFactoryUnit};
  Ref<ITree> FTree{static_cast<ITree*>(New<TInterfacedTree>())};
  // These references keep removed nodes alive, so a test that counts freed nodes has to erase its
  // entry first.
  std::map<std::string, Ref<ITreeItem>> N;
};

// A node that copies itself, for copying moves.
class TCloneableNode : public Implements<TNamedNode, ICloneable> {
  QB_CLASS(TCloneableNode, TNamedNode)
 public:
  using Implements::Implements;
  // The added mark tells a copy from its original: cloning C gives C'. The name is all that is
  // carried over, not the children.
  Ref<IInterface> Clone() override {
    return Ref<IInterface>(static_cast<ITreeItem*>(New<TCloneableNode>(Name + "'")));
  }
};

}  // namespace

TEST_F(TreeNav, PreOrderWalksEveryLevelAndEnumeratorStartsOverAfterTheEnd) {
  std::vector<std::string> seen;
  Owned<TITreeEnumerator> e = Query<ITreeEnumerable>(FTree)->GetEnumerator();
  while (e->MoveNext()) seen.push_back(NameOf(e->GetCurrent()));
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "A1", "A2", "A2a", "B"}));
  // The loop ended on a false answer, and the next call begins again at the first node.
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(NameOf(e->GetCurrent()), "A");
}

TEST_F(TreeNav, PositionsCountsAndPaths) {
  EXPECT_EQ(NameOf(TI::First(T())), "A");
  EXPECT_EQ(NameOf(TI::Last(T())), "B");
  // The last node below A is its deepest one at the end, A2a, and not its last direct child A2.
  EXPECT_EQ(NameOf(TI::Last((*this)["A"])), "A2a");
  // A node without children has nothing below it, so the answer is nil and not the node itself.
  EXPECT_EQ(NameOf(TI::Last((*this)["B"])), "nil");
  // Going back from B lands on the end of A's subtree, the reverse of the pre-order walk.
  EXPECT_EQ(NameOf(TI::GetPrevItem(T(), (*this)["B"])), "A2a");
  EXPECT_EQ(NameOf(TI::GetPrevItem(T(), (*this)["A1"])), "A");
  EXPECT_EQ(NameOf(TI::GetPrevItem(T(), (*this)["A"])), "nil");
  EXPECT_EQ(TI::TotalCount(T()), 5);
  EXPECT_EQ(TI::TotalChildCount((*this)["A"]), 3);
  EXPECT_EQ(TI::TotalChildCount((*this)["B"]), 0);
  // Levels count from 0 at the top: A is 0, A2 is 1 and A2a is 2.
  EXPECT_EQ(TI::Level((*this)["A2a"]), 2);
  EXPECT_EQ(TI::ItemIndex((*this)["A2"]), 1);

  // The flat index is the position in the pre-order walk, counted from 0 over the whole tree. The
  // two paths name the same node, 1-based and 0-based.
  struct Case {
    const char* node;
    int32_t flat;
    const char* path;
    const char* zeroBased;
  };
  for (const Case& c : {Case{"A", 0, "1", "0"}, Case{"A1", 1, "1.1", "0.0"}, Case{"A2", 2, "1.2", "0.1"},
                        Case{"A2a", 3, "1.2.1", "0.1.0"}, Case{"B", 4, "2", "1"}}) {
    SCOPED_TRACE(c.node);
    ITreeItem* n = (*this)[c.node];
    EXPECT_EQ(TI::FlatIndex(n), c.flat);
    EXPECT_EQ(TI::Path(n), c.path);
    EXPECT_EQ(TI::Path(n, true), c.zeroBased);
    // Lookup takes the 0-based form, so it undoes Path with true as its second argument.
    EXPECT_EQ(NameOf(TI::GetItem(T(), c.zeroBased)), c.node);
    EXPECT_TRUE(SameInterfaceObject(TI::OwnerTree(n), FTree));
  }
  // Relative to A, the node is the first child of A's second child. B is no ancestor of A2a, so
  // the next line gets the full path instead.
  EXPECT_EQ(TI::PathFrom((*this)["A"], (*this)["A2a"]), "2.1");
  EXPECT_EQ(TI::PathFrom((*this)["B"], (*this)["A2a"]), "1.2.1");
  EXPECT_EQ(TI::Path(Node("loose").get()), "");
}

TEST_F(TreeNav, NextItemAndItsVariants) {
  EXPECT_EQ(NameOf(TI::GetNextItem(T(), (*this)["A1"], false)), "A2");
  // With false the children of A2 are skipped, so the walk goes on to B and not to A2a.
  EXPECT_EQ(NameOf(TI::GetNextItem(T(), (*this)["A2"], false)), "B");
  // Neither A2a nor its parent A2 has a following sibling, so the search climbs to A and takes its
  // sibling B.
  EXPECT_EQ(NameOf(TI::GetNextItem(T(), (*this)["A2a"], false)), "B");
  EXPECT_EQ(NameOf(TI::GetNextItem(T(), (*this)["B"], true)), "nil");
  // No starting node means start at the beginning of the tree.
  EXPECT_EQ(NameOf(TI::GetNextItem(T(), nullptr, true)), "A");
  EXPECT_EQ(NameOf(TI::GetNextItem(nullptr, nullptr, true)), "nil");
  EXPECT_EQ(NameOf(TI::GetNextItemSameOrDeeperLevel((*this)["A2"])), "A2a");
  EXPECT_EQ(NameOf(TI::GetNextItemSameOrDeeperLevel((*this)["A1"])), "A2");
  // The last child does not climb to its parent's sibling.
  EXPECT_EQ(NameOf(TI::GetNextItemSameOrDeeperLevel((*this)["A2a"])), "nil");
  EXPECT_EQ(NameOf(TI::GetNextItemWithinParent((*this)["A"], (*this)["A2"])), "A2a");
  // The next node in the tree would be B, but it lies outside A, so the bounded walk ends. Without
  // a parent, as in the next line, nothing bounds it.
  EXPECT_EQ(NameOf(TI::GetNextItemWithinParent((*this)["A"], (*this)["A2a"])), "nil");
  EXPECT_EQ(NameOf(TI::GetNextItemWithinParent(nullptr, (*this)["A2a"])), "B");
  EXPECT_EQ(NameOf(TI::GetNextItemWithinParent(nullptr, (*this)["B"])), "nil");

  // A node whose list let it go without clearing its owner link has no neighbours.
  Ref<ITreeItem> a1 = N["A1"];
  Ref<ITreeItemList> children = (*this)["A"]->GetItems();
  // With owning off, Remove leaves A1's owner link pointing to a list that no longer holds it.
  // That is the state the two checks below need.
  children->SetOwnsItems(false);
  children->Remove(a1.get());
  children->SetOwnsItems(true);
  EXPECT_EQ(NameOf(TI::GetNextItem(T(), a1.get(), true)), "nil");
  EXPECT_EQ(TI::ItemIndex(a1.get()), -1);
}

TEST_F(TreeNav, ChildRelations) {
  // A null parent stands for the whole tree, so even a deep node counts as its child without
  // recursion. The cast chooses between the node and the list overload, which a bare nullptr could
  // not.
  EXPECT_TRUE(TI::IsChildOf((*this)["A2a"], static_cast<ITreeItem*>(nullptr), false));
  EXPECT_FALSE(TI::IsChildOf(static_cast<ITreeItem*>(nullptr), (*this)["A"], true));
  EXPECT_TRUE(TI::IsChildOf((*this)["A2a"], (*this)["A2"], false));
  // Without recursion only direct children count, and A2a is a grandchild of A.
  EXPECT_FALSE(TI::IsChildOf((*this)["A2a"], (*this)["A"], false));
  EXPECT_TRUE(TI::IsChildOf((*this)["A2a"], (*this)["A"], true));
  EXPECT_FALSE(TI::IsChildOf((*this)["A"], (*this)["A"], true));
  ITreeItemList* aChildren = (*this)["A"]->GetItems().get();
  EXPECT_TRUE(TI::IsChildOf((*this)["A1"], aChildren, false));
  EXPECT_FALSE(TI::IsChildOf((*this)["A2a"], aChildren, false));
  EXPECT_TRUE(TI::IsChildOf((*this)["A2a"], aChildren, true));
  EXPECT_FALSE(TI::IsChildOf((*this)["B"], aChildren, true));

  // A1 is followed by A2 inside A, whereas A2a closes A's subtree. With a null parent the end of
  // the whole tree is meant, which is B.
  EXPECT_FALSE(TI::IsLastChild((*this)["A1"], (*this)["A"], true));
  EXPECT_TRUE(TI::IsLastChild((*this)["A2a"], (*this)["A"], true));
  EXPECT_TRUE(TI::IsLastChild((*this)["B"], nullptr, true));
  // The parent of a children list is the list its owning node sits in, here A's children. The top
  // list has none.
  EXPECT_TRUE(SameInterfaceObject(TI::ParentItemList((*this)["A2"]->GetItems().get()), (*this)["A"]->GetItems()));
  EXPECT_EQ(TI::ParentItemList(Top()).get(), nullptr);
  EXPECT_TRUE(SameInterfaceObject(TI::OwnerTree((*this)["A2"]->GetItems().get()), FTree));
  EXPECT_TRUE(SameInterfaceObject(TI::OwnerTree(Top()), FTree));
}

TEST_F(TreeNav, PathLookupsThatLeadNowhereAnswerNil) {
  // Covers empty text, non-numbers, negative and too large indices, a trailing blank, and paths
  // that go below a leaf. "1.2.1" is a valid 1-based path, but read from 0 it asks for a child of
  // B, which has none.
  for (const char* text : {"1.2.1", "", "x", "0.a", "-1", "0.5", "0.1.0.0", "1.0", "99999999999", "0.1.0 "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(NameOf(TI::GetItem(T(), text)), "nil");
  }
  EXPECT_EQ(NameOf(TI::GetItem(T(), "0..1.0.")), "A2a");  // empty parts are dropped
  EXPECT_EQ(NameOf(TI::GetItem(nullptr, "0")), "nil");

  EXPECT_EQ(NameOf(TI::FindItem(T(), NewPath({0, 1, 0}).get())), "A2a");
  // Starting from a list, the path is relative to it: index 1 in A's children is A2, and index 0
  // below that is A2a.
  EXPECT_EQ(NameOf(TI::FindItem((*this)["A"]->GetItems().get(), NewPath({1, 0}).get())), "A2a");
  // There are two top nodes, so {2} is just past the end. {1, 0} asks for a child of B and {0, 1,
  // 0, 0} for one of A2a.
  for (const auto& path : {NewPath({}), NewPath({-1}), NewPath({2}), NewPath({1, 0}), NewPath({0, 1, 0, 0})}) {
    EXPECT_EQ(NameOf(TI::FindItem(T(), path.get())), "nil");
  }
  EXPECT_EQ(NameOf(TI::FindItem(T(), nullptr)), "nil");
}

TEST_F(TreeNav, TextFormShowsLevelsAndPaths) {
  // Lines are joined by CR LF with none after the last. A node below the top gets a branch mark,
  // and deeper levels get one more bar in front.
  EXPECT_EQ(TI::ToString(T(), true), "1 A\r\n |-1.1 A1\r\n |-1.2 A2\r\n | |-1.2.1 A2a\r\n2 B");
  Ref<IStringList> lines = TI::ToText(T(), false);
  ASSERT_EQ(lines->GetCount(), 5);
  EXPECT_EQ(lines->Get(3), " | |-A2a");
}

TEST_F(TreeNav, WalkStopsAtTheFirstNonZeroAnswer) {
  struct Data {
    std::string stopAt;
    std::vector<std::string> seen;
  };
  // Captures nothing, so it can be passed as a plain function pointer. Its state travels through
  // the custom pointer instead.
  auto visit = [](ITreeItem* item, void* custom) -> int32_t {
    auto* d = static_cast<Data*>(custom);
    d->seen.push_back(NameOf(item));
    return NameOf(item) == d->stopAt ? 7 : 0;
  };
  Data d{"A2a", {}};
  EXPECT_EQ(TI::Walk(T(), static_cast<TTreeNodeProc>(visit), true, &d), 7);
  // The node that gave the answer has been visited, but B after it has not.
  EXPECT_EQ(d.seen, (std::vector<std::string>{"A", "A1", "A2", "A2a"}));
  Data top{"none", {}};
  // Without recursion just the top level is visited. No node is called "none", so the walk runs to
  // its end and answers 0.
  EXPECT_EQ(TI::Walk(T(), TTreeNodeMethod(visit), false, &top), 0);
  EXPECT_EQ(top.seen, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(TI::Walk(T(), static_cast<TTreeNodeProc>(nullptr), true, nullptr), 0);
}

TEST_F(TreeNav, MovesAndParents) {
  // Moving A1 behind A2 within A's children.
  Ref<ITreeItemList> source = FTree->CreateTreeItemList();
  source->Add((*this)["A1"]);
  // Index 2 counts A1 while it is still in place: it means behind A2, and once A1 has been taken
  // out it ends up at index 1.
  TI::Insert(source.get(), (*this)["A"]->GetItems().get(), 2, false);
  EXPECT_EQ(TopShape(), "A(A2(A2a),A1),B");
  EXPECT_EQ(source->Count(), 1) << "the source list keeps its nodes";

  // Moving A2 (with its subtree) to the top level before B.
  Ref<ITreeItemList> source2 = FTree->CreateTreeItemList();
  source2->Add((*this)["A2"]);
  // Index 1 is B's place at this moment, so A2 goes in front of it and takes A2a along.
  TI::Insert(source2.get(), Top(), 1, false);
  EXPECT_EQ(TopShape(), "A(A1),A2(A2a),B");
  EXPECT_TRUE(SameInterfaceObject((*this)["A2"]->GetOwner(), Ref<ITreeItemList>(Top())));

  // The child A2a moves up into the place its parent had between A and B.
  TI::RemoveParent((*this)["A2"]);
  EXPECT_EQ(TopShape(), "A(A1),A2a,B");

  Ref<ITreeItem> p = Node("P");
  // P takes A2a's place in the list and A2a becomes its child.
  TI::InsertAsParent(T(), p.get(), (*this)["A2a"]);
  EXPECT_EQ(TopShape(), "A(A1),P(A2a),B");
}

TEST_F(TreeNav, InsertAsParentOfTheWholeTopLevelAndRemoveParent) {
  Ref<ITreeItem> p = Node("P");
  // Without a node to wrap, the whole top level moves under the new parent. RemoveParent then
  // undoes it.
  TI::InsertAsParent(T(), p.get(), nullptr);
  EXPECT_EQ(TopShape(), "P(A(A1,A2(A2a)),B)");
  TI::RemoveParent(p.get());
  EXPECT_EQ(TopShape(), "A(A1,A2(A2a)),B");
  TI::RemoveParent((*this)["A"]);
  EXPECT_EQ(TopShape(), "A1,A2(A2a),B");
  // A node outside any list keeps its children.
  Ref<ITreeItem> loose = Node("L");
  loose->CreateItems()->Add(Node("L1").get());
  // There is no list to move L1 up into, so the call leaves the node as it was.
  TI::RemoveParent(loose.get());
  EXPECT_EQ(Shape(loose->GetItems().get()), "L1");
}

TEST_F(TreeNav, CopiesSortedInsertsAndDeletion) {
  Ref<ITreeItem> c(static_cast<ITreeItem*>(New<TCloneableNode>("C")));
  (*this)["B"]->CreateItems()->Add(c.get());
  Ref<ITreeItemList> source = FTree->CreateTreeItemList();
  source->Add(c.get());
  source->Add((*this)["A1"]);
  // Index -1 appends. C can clone itself, so it stays under B and its copy C' is added, whereas A1
  // cannot and is moved out of A.
  TI::Insert(source.get(), Top(), -1, true);
  EXPECT_EQ(TopShape(), "A(A2(A2a)),B(C),C',A1") << "copies where the node can, moves otherwise";

  auto byName = [](ITreeItem* a, ITreeItem* b) { return NameOf(a).compare(NameOf(b)); };
  Ref<ITreeItemList> kids = (*this)["A2"]->GetItems();
  TI::InsertSorted(Node("A2b").get(), kids.get(), byName);
  // The digit 9 sorts before the letter a, so this one lands in front of A2a although it is
  // inserted last.
  TI::InsertSorted(Node("A29").get(), kids.get(), byName);
  EXPECT_EQ(Shape(kids.get()), "A29,A2a,A2b");

  Ref<ITreeItem> b = N["B"];
  // Leaves b as the test's one reference to B, so that DeleteItem, which also clears the variable
  // passed to it, can really free the node.
  N.erase("B");
  gNodesFreed = 0;
  TI::DeleteItem(b);
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(gNodesFreed, 1) << "B goes; C is still held by the test";
  EXPECT_EQ(TopShape(), "A(A2(A29,A2a,A2b)),C',A1");
}

TEST_F(TreeNav, SupportQueries) {
  Ref<ITreeItem> c(static_cast<ITreeItem*>(New<TCloneableNode>("C")));
  (*this)["A2a"]->CreateItems()->Add(c.get());
  Ref<ITreeItem> found;
  // The search begins with the node itself and then goes up through its parents.
  EXPECT_TRUE(TI::ItemOrParentSupports(c.get(), ICloneable::IID, found));
  EXPECT_EQ(NameOf(found), "C");
  EXPECT_TRUE(TI::ItemOrParentSupports(c.get(), ITreeItem::IID, found));
  // C lies below A2a and the search only goes upwards, so nothing is found and the result of the
  // earlier call is cleared.
  EXPECT_FALSE(TI::ItemOrParentSupports((*this)["A2a"], ICloneable::IID, found));
  EXPECT_EQ(found.get(), nullptr);
  EXPECT_TRUE(TI::ItemInTreeSupports(T(), ICloneable::IID));
  EXPECT_FALSE(TI::ItemInTreeSupports(T(), IPath::IID));
  EXPECT_TRUE(TI::HasItems(T()));
  TI::Clear(T());
  EXPECT_FALSE(TI::HasItems(T()));
  EXPECT_FALSE(TI::HasItems(nullptr));
}

TEST(TreePath, PathsAreIntegerListsThatCloneIndependently) {
  Ref<IPath> path = NewPath({0, 1, 0});
  // Another interface of the same object, so the 4 added through it shows up in the path's own
  // count below.
  Ref<IIntegerList> asList = Query<IIntegerList>(path);
  ASSERT_TRUE(asList);
  asList->Add(4);
  Ref<IPath> copy = path->ClonePath();
  copy->SetItem(0, 9);
  EXPECT_EQ(path->Count(), 4);
  EXPECT_EQ(path->GetItem(0), 0);
  EXPECT_EQ(copy->GetItem(0), 9);
  EXPECT_TRUE(Query<IPath>(path->Clone())) << "an integer-list clone of a path is a path";

  Ref<IPathList> paths = NewPathList();
  paths->Add(path);
  paths->Add(copy);
  EXPECT_EQ(paths->IndexOf(copy), 1);
  EXPECT_TRUE(Query<IInterfaceList<IPath>>(paths));
  // A typed list answers for its own element type, even though its paths are integer lists as
  // well.
  EXPECT_FALSE(Query<IInterfaceList<IIntegerList>>(paths));
}

}  // namespace test_tree_navigation
