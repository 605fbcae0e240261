/*
 * Checks the tree and its node lists through their interfaces: which notifications an edit raises
 * and in what order, who owns a node after an edit, and when nodes and trees are freed. A recorder
 * hooked to the tree's notifiers turns events into strings that the tests compare, while two
 * counters, gNodesFreed and gTreesFreed, tell how many objects have been destroyed. Both counters
 * are shared between tests, so a test sets them to zero before the step it measures. References
 * held by the test itself keep nodes alive, which is why many tests drop them first.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TreeTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/tree/Tree.h"

namespace test_tree {

using namespace qb;
using namespace qb::test;

namespace {

// Records the tree's five notifications as "<kind> <list owner> <index> <item>".
class Recorder {
 public:
  // The callbacks carry this object's raw address, so the recorder has to stay in place while it
  // is hooked up, and the destructor has to unhook it.
  explicit Recorder(ITree* Tree) : FEvents(Query<ITreeEvents>(Tree)) {
    FEvents->OnChange()->AddChangeNotifier(TMethodNotifyCallBack(this, &Recorder::Change), nullptr);
    FEvents->OnAdded()->AddChangeNotifier(TMethodNotifyCallBack(this, &Recorder::Added), nullptr);
    FEvents->OnDeleted()->AddChangeNotifier(TMethodNotifyCallBack(this, &Recorder::Deleted), nullptr);
    FEvents->OnModified()->AddChangeNotifier(TMethodNotifyCallBack(this, &Recorder::Modified), nullptr);
    FEvents->OnInitItem()->AddChangeNotifier(TMethodNotifyCallBack(this, &Recorder::Init), nullptr);
  }
  // Without this the notifiers would still call into a destroyed recorder when the tree, declared
  // before it in the tests, changes or goes away.
  ~Recorder() {
    for (auto n : {FEvents->OnChange(), FEvents->OnAdded(), FEvents->OnDeleted(), FEvents->OnModified(),
                   FEvents->OnInitItem()})
      n->ClearCallbacks();
  }
  // Empties the log as it answers, so a check sees just the events raised since the previous call.
  std::vector<std::string> Take() { return std::exchange(FLog, {}); }

  // The owner a node had when its added notification arrived.
  Ref<IInterface> OwnerAtAdded;

 private:
  // A list without an owning node, or an event without a list, is written as "top". Adding B1 as
  // the first child of B gives "added B 0 B1", and a change, which names no node, gives "change B
  // -1 nil".
  void Record(const char* kind, void* data) {
    auto* info = static_cast<TTreeChangeNotifierInfo*>(data);
    Ref<ITreeItem> listOwner = info->ItemList ? Query<ITreeItem>(info->ItemList->GetOwner()) : nullptr;
    FLog.push_back(std::string(kind) + " " + (listOwner ? NameOf(listOwner) : "top") + " " +
                   std::to_string(info->ItemIndex) + " " + NameOf(info->Item));
  }
  void Change(IInterface*, void* d, void*) { Record("change", d); }
  // Reads the owner while the notification is running, because a look after Add has returned could
  // not tell whether the owner was set before or after the event.
  void Added(IInterface*, void* d, void*) {
    auto* info = static_cast<TTreeChangeNotifierInfo*>(d);
    OwnerAtAdded = info->Item ? info->Item->GetOwner() : nullptr;
    Record("added", d);
  }
  void Deleted(IInterface*, void* d, void*) { Record("deleted", d); }
  void Modified(IInterface*, void* d, void*) { Record("modified", d); }
  void Init(IInterface*, void* d, void*) { Record("init", d); }

  // Held for the recorder's whole life so that the destructor can still reach the notifiers.
  Ref<ITreeEvents> FEvents;
  std::vector<std::string> FLog;
};

using V = std::vector<std::string>;

class TreeModel : public ::testing::Test {
 protected:
  // As a fixture member it is set up before a test body runs and torn down after the body's local
  // trees and nodes are gone.
  UnitScope units{&InterfaceFactoryUnit};
};

// A tree that counts its own destruction.
int gTreesFreed = 0;
class TCountedTree : public TInterfacedTree {
  QB_CLASS(TCountedTree, TInterfacedTree)
 public:
  ~TCountedTree() override { ++gTreesFreed; }
};

}  // namespace

TEST_F(TreeModel, EventsOfEveryLevelReachTheTreeAndABracketGivesOneChange) {
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  Recorder rec(tree.get());
  Ref<ITreeEvents> events = Query<ITreeEvents>(tree);
  // Inside the bracket the three adds still raise their own init and added events, but their
  // change events are folded into the one that EndUpdate raises.
  events->BeginUpdate();
  for (const char* name : {"A", "B", "C"}) tree->GetItems()->Add(Node(name).get());
  events->EndUpdate();
  EXPECT_EQ(rec.Take(), (V{"init top 0 A", "added top 0 A", "init top 1 B", "added top 1 B", "init top 2 C",
                           "added top 2 C", "change top -1 nil"}));
  EXPECT_TRUE(SameInterfaceObject(rec.OwnerAtAdded, tree->GetItems())) << "the owner is set before 'added'";

  // A children list reports to the same notifiers, and a node's Change is its list's modified.
  Ref<ITreeItem> b = tree->GetItems()->GetItem(1);
  Ref<ITreeItem> b1 = Node("B1");
  // No bracket is open here, so this add, the Change and the Delete below are each followed by a
  // change event of their own.
  b->CreateItems()->Add(b1.get());
  Query<ITreeItemChange>(b1)->Change();
  // The deleted event names the index but no node, even though the test still holds B1.
  b->GetItems()->Delete(0);
  EXPECT_EQ(rec.Take(), (V{"init B 0 B1", "added B 0 B1", "change B -1 nil", "modified B 0 B1", "change B -1 nil",
                           "deleted B 0 nil", "change B -1 nil"}));

  // An unbalanced EndUpdate does not swallow later changes; an empty bracket still announces one.
  events->EndUpdate();
  events->BeginUpdate();
  events->EndUpdate();
  // Three calls, one event: the stray EndUpdate must neither announce a change nor upset the count
  // that the following pair relies on.
  EXPECT_EQ(rec.Take(), (V{"change top -1 nil"}));
  tree->GetItems()->Delete(2);
  EXPECT_EQ(rec.Take(), (V{"deleted top 2 nil", "change top -1 nil"}));
}

TEST_F(TreeModel, OwningDecidesWhetherARemovedNodeKeepsItsSubtree) {
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  std::map<std::string, Ref<ITreeItem>> n;
  // The map receives references to the nodes by name, so they outlive their removal from the tree
  // until the test erases them.
  Build(tree->GetItems().get(), "A(A1(A1a)),B(B1)", n);
  Ref<ITreeItemList> top = tree->GetItems();

  // Owning off: A keeps its children.
  top->SetOwnsItems(false);
  top->Remove(n["A"].get());
  top->SetOwnsItems(true);
  EXPECT_EQ(Shape(n["A"]->GetItems().get()), "A1(A1a)");

  // Owning on: B's children list goes, and B itself once the test lets go of it.
  Ref<ITreeItem> b = n["B"];
  // Both map entries must go: a reference left on B1 would keep it alive and the count below would
  // stay at 0.
  n.erase("B");
  n.erase("B1");
  gNodesFreed = 0;
  top->Remove(b.get());
  EXPECT_EQ(gNodesFreed, 1) << "B1 went with B's children list";
  EXPECT_EQ(b->GetItems().get(), nullptr);
  EXPECT_EQ(b->GetOwner().get(), nullptr);
  // This was the last reference to B, so the count rises from 1 (B1) to 2.
  b = nullptr;
  EXPECT_EQ(gNodesFreed, 2);
}

TEST_F(TreeModel, ADetachedNodeWithChildrenIsFreedWithItsSubtreeByItsLastHolder) {
  gNodesFreed = 0;
  {
    Ref<ITreeItem> a = Node("A");
    // Declared after the node, so this list reference is released first and the node reference is
    // the last one to go.
    Ref<ITreeItemList> kids = a->CreateItems();
    kids->Add(Node("A1").get());
    kids->Add(Node("A2").get());
    // The temporary reference to A2a ends with the statement, leaving the children list as its
    // holder. The four nodes freed are A, A1, A2 and A2a.
    kids->GetItem(1)->CreateItems()->Add(Node("A2a").get());
  }
  EXPECT_EQ(gNodesFreed, 4);
}

TEST_F(TreeModel, ChildrenListsFollowTheOwningOfTheListTheirNodeSitsIn) {
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  Ref<ITreeItem> a = Node("A"), b = Node("B");
  tree->GetItems()->Add(a.get());
  tree->GetItems()->Add(b.get());
  EXPECT_TRUE(a->CreateItems()->GetOwnsItems());
  // Switched between the two CreateItems calls, so A's children list is made under an owning list
  // and B's under one that does not own.
  tree->GetItems()->SetOwnsItems(false);
  EXPECT_FALSE(b->CreateItems()->GetOwnsItems());
  tree->GetItems()->SetOwnsItems(true);

  // A collecting list neither owns nor becomes the owner of what it holds.
  Ref<ITreeItemList> collect = tree->CreateTreeItemList();
  collect->Add(a.get());
  EXPECT_FALSE(collect->GetOwnsItems());
  EXPECT_TRUE(SameInterfaceObject(a->GetOwner(), tree->GetItems()));
  // Dropping the collecting list must leave A's owner link alone, since that link points to the
  // tree's list.
  collect = nullptr;
  EXPECT_TRUE(SameInterfaceObject(a->GetOwner(), tree->GetItems()));
  EXPECT_EQ(tree->GetItems()->Count(), 2);
}

TEST_F(TreeModel, TreesGoWithTheirLastReferenceOrTheirOwnerAndTakeTheirNodes) {
  gTreesFreed = 0;
  gNodesFreed = 0;
  {
    Ref<ITree> tree(static_cast<ITree*>(New<TCountedTree>()));
    std::map<std::string, Ref<ITreeItem>> n;
    Build(tree->GetItems().get(), "A(A1,A2(A2a)),B", n);
    // The map would otherwise keep the five nodes alive past the tree.
    n.clear();
    Query<ITreeEvents>(tree)->OnChange();  // references taken and dropped on the way do not matter
  }
  EXPECT_EQ(gTreesFreed, 1);
  EXPECT_EQ(gNodesFreed, 5);

  gNodesFreed = 0;
  // Declared outside the block so that A outlives the tree it came from.
  Ref<ITreeItem> kept;
  {
    Owned<TCustomTree> tree(New<TCustomTree>());
    std::map<std::string, Ref<ITreeItem>> n;
    Build(tree->GetItems().get(), "A(A1),B", n);
    kept = n["A"];
    n.clear();
    // Fetching the list and building the nodes must leave no extra reference behind on the tree.
    EXPECT_EQ(tree->RefCount(), 1);
  }
  EXPECT_EQ(gNodesFreed, 2) << "B and A1 go; A is still held";
  // A surviving node must not point back into the destroyed tree, and its children have gone with
  // it.
  EXPECT_EQ(kept->GetOwner().get(), nullptr);
  EXPECT_FALSE(kept->HasChildren());
}

TEST_F(TreeModel, ListEntriesAreReplacedAndLookedUpByNodeObject) {
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  Recorder rec(tree.get());
  Ref<ITreeItemList> top = tree->GetItems();
  Ref<ITreeItem> a = Node("A"), b = Node("B");
  top->Add(a.get());
  // Throws away the events of the add, so the next check sees the replacement alone.
  rec.Take();
  top->SetItem(0, b.get());
  // A replacement is reported as init and modified for the new node, with no deleted event for the
  // old one.
  EXPECT_EQ(rec.Take(), (V{"init top 0 B", "modified top 0 B", "change top -1 nil"}));
  EXPECT_EQ(a->GetOwner().get(), nullptr);
  EXPECT_EQ(top->IndexOf(a.get()), -1);
  // Goes through IInterface and back, so the lookup has to match the object and not one particular
  // pointer to it.
  EXPECT_EQ(top->IndexOf(Query<ITreeItem>(Query<IInterface>(b)).get()), 0);
  // Removing a node that is not in the list answers -1 and raises no event.
  EXPECT_EQ(top->Remove(a.get()), -1);
  EXPECT_EQ(rec.Take(), V{});
  // The list holds one node, so index 1 is the first one past the end.
  EXPECT_THROW(top->GetItem(1), EListError);
}

// Trees go without recursion, however deep: a tree a million levels deep, and chains deep
// enough to exhaust a recursive destruction's stack held by a node reference or removed from
// their list.
TEST_F(TreeModel, AMillionLevelsDeepTreeIsFreedWithoutExhaustingTheStack) {
  // Adds one node per level and then steps down into that node's new children list, so a depth of
  // 3 gives n(n(n)). Building in a loop keeps the stack flat here as well.
  auto chain = [](ITreeItemList* Top, int Depth) {
    Ref<ITreeItemList> list(Top);
    for (int i = 0; i < Depth; ++i) {
      Ref<ITreeItem> n = Node("n");
      list->Add(n.get());
      list = n->CreateItems();
    }
  };
  constexpr int kDepth = 1'000'000, kChain = 100'000;
  gNodesFreed = 0;
  {
    Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
    chain(tree->GetItems().get(), kDepth);
  }
  EXPECT_EQ(gNodesFreed, kDepth);

  gNodesFreed = 0;
  {
    Ref<ITreeItem> root = Node("root");
    chain(root->CreateItems().get(), kChain);
  }
  // The extra one is the root, which the chain hangs below.
  EXPECT_EQ(gNodesFreed, kChain + 1);

  gNodesFreed = 0;
  Ref<ITree> tree(static_cast<ITree*>(New<TInterfacedTree>()));
  chain(tree->GetItems().get(), kChain);
  // Deleting the single top node must free the whole chain at once, while the tree itself lives
  // on.
  tree->GetItems()->Delete(0);
  EXPECT_EQ(gNodesFreed, kChain);
  EXPECT_EQ(tree->GetItems()->Count(), 0);
}

}  // namespace test_tree
