// Update items: merging, the shared counter and block mark, thinning, copies that share their items; the link list.
#include <functional>
#include <string>

#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

class UpdateListTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  Owned<TTestObject> a{New<TTestObject>()}, b{New<TTestObject>()};
  TObject sender1, sender2;
};

TEST_F(UpdateListTest, ModifiedItemsOfOneObjectMergeAndKeepTheFirstCounterAndSender) {
  TUpdateList list;
  EXPECT_EQ(list.Add(&sender1, a.get(), utModified, UpdateItemMoreSet(uimDurationChanged)), 0);
  const int32_t first = list.Item(0).Counter;
  EXPECT_EQ(list.Add(&sender2, a.get(), utModified, UpdateItemMoreSet(uimEnabledChanged)), 0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(0).More, UpdateItemMoreSet({uimDurationChanged, uimEnabledChanged}));
  EXPECT_EQ(list.Item(0).Counter, first);
  EXPECT_EQ(list.Item(0).Sender, &sender1);
  EXPECT_GT(TUpdateList::ItemCounter(), first);  // the merged item's counter value is used up
  list.Add(nullptr, a.get(), utInserted, 0);
  list.Add(nullptr, a.get(), utInserted, 0);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_TRUE(list.Contains(UpdateTypeSet({utInserted})));
  EXPECT_FALSE(list.Contains(UpdateTypeSet({utDeleted})));
  EXPECT_EQ(list.IndexOfObject(a.get(), utInserted), 1);
  EXPECT_EQ(list.IndexOfObject(b.get(), utInserted), -1);
}

TEST_F(UpdateListTest, UnBlockDropsWhatWasQueuedAndANewListDoesNotResetTheCounter) {
  TUpdateList list;
  list.Add(nullptr, a.get(), utInserted, 0);
  list.Add(nullptr, b.get(), utInserted, 0);
  TUpdateList::UnBlock();
  const int32_t mark = TUpdateList::BlockMark();
  {
    // Another document's list made now must not make later items look queued before the mark.
    TUpdateList other;
    Owned<TUpdateList> clone(list.Clone());
    EXPECT_EQ(clone->Count(), 2);
  }
  EXPECT_EQ(TUpdateList::BlockMark(), mark);
  list.Add(nullptr, a.get(), utMoved, 0);
  list.DeleteItemsBeforeBlocked();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(0).UpdateType, utMoved);
  TUpdateList::Block();
  list.DeleteItemsBeforeBlocked();
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(TUpdateList().Empty());
}

TEST_F(UpdateListTest, OptimizeThinsByFlagsTypesAndDeletions) {
  TUpdateList::Block();
  TUpdateList list;
  list.Add(nullptr, a.get(), utModified, UpdateItemMoreSet(uimThumbnailChanged));
  list.Add(nullptr, a.get(), utInserted, 0);
  list.Add(nullptr, b.get(), utModified, UpdateItemMoreSet(uimDurationChanged));
  list.Add(nullptr, b.get(), utMoved, 0);
  list.Add(nullptr, b.get(), utDeleted, 0);
  list.Add(nullptr, b.get(), utInserted, 0);
  list.OptimizeUpdateList(UpdateItemMoreSet(uimDurationChanged), 0xFF);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).UpdateType, utInserted);
  EXPECT_EQ(list.Item(0).SlideShowObject->SlideShowObject(), a.get());
  EXPECT_EQ(list.Item(1).UpdateType, utDeleted);
  list.DeleteExcludedTypes(UpdateTypeSet({utDeleted}));
  EXPECT_EQ(list.Count(), 1);
}

// Add merges a modification or deletion into the first item of the same kind and object. It
// must find the same item as a walk over the list (IndexOfObject) after every kind of change of
// the list, a long list of many objects included.
TEST_F(UpdateListTest, MergesFindTheFirstItemOfTheirKindAfterEveryChange) {
  TUpdateList::Block();
  Owned<TTestObject> c{New<TTestObject>()};
  std::vector<Owned<TTestObject>> many;
  for (int i = 0; i < 300; ++i) many.emplace_back(New<TTestObject>());
  TUpdateList list;
  // Adds and checks that the item is the walk's, or a new last one when the walk finds none.
  auto add = [&list](TSlideShowObject* o, TUpdateType type) {
    const int32_t walk = type == utInserted ? -1 : list.IndexOfObject(o, type);
    const int32_t count = list.Count();
    EXPECT_EQ(list.Add(nullptr, o, type, 0), walk >= 0 ? walk : count);
    EXPECT_EQ(list.Count(), walk >= 0 ? count : count + 1);
  };
  const std::function<void()> steps[] = {
      [&] {
        for (TSlideShowObject* o : {a.get(), b.get(), a.get(), static_cast<TTestObject*>(nullptr), c.get()})
          for (TUpdateType t : {utModified, utInserted, utDeleted}) add(o, t);
      },
      [&] { list.Delete(list.Count() - 1); },  // the last item taken back: a deletion of c
      [&] { add(c.get(), utDeleted); },
      [&] { add(c.get(), utDeleted); },
      [&] { list.Delete(0); },  // the first: every later item moves
      [&] {
        add(a.get(), utModified);
        add(b.get(), utModified);
        add(b.get(), utDeleted);
      },
      [&] { list.DeleteExcludedTypes(UpdateTypeSet({utDeleted, utInserted})); },
      [&] {
        add(a.get(), utModified);
        add(a.get(), utDeleted);
        add(nullptr, utModified);
      },
      [&] { list.DeleteWhere([&](const TUpdateItem& i) { return i.SlideShowObject.get() == a.get(); }); },
      [&] {
        add(a.get(), utDeleted);
        add(b.get(), utDeleted);
      },
      [&] {
        for (auto& o : many) add(o.get(), utModified);
        for (auto it = many.rbegin(); it != many.rend(); ++it) add(it->get(), utDeleted);
        for (auto& o : many) add(o.get(), utModified);
      },
      [&] {
        TUpdateList other;
        other.Add(nullptr, b.get(), utInserted, 0);
        other.Add(nullptr, a.get(), utDeleted, 0);
        list.Assign(other);
      },
      [&] {
        add(a.get(), utDeleted);
        add(b.get(), utDeleted);
      },
      [&] { list.Clear(); },
      [&] {
        add(b.get(), utDeleted);
        add(b.get(), utDeleted);
      },
  };
  // Each change of the list is followed by adds, which check their merges.
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(step++);
    s();
  }
  list.Clear();
}

// A copy shares the items with its source: whichever of the two changes, the other keeps what
// it had (each view reduces its own copy of the document's list while the document goes on).
TEST_F(UpdateListTest, ACopyAndItsSourceChangeIndependently) {
  TUpdateList::Block();
  struct TCase {
    const char* Name;
    std::function<void(TUpdateList&)> Change;
    int32_t CountAfter;
  };
  const TCase cases[] = {
      {"add", [&](TUpdateList& l) { l.Add(nullptr, b.get(), utInserted, 0); }, 4},
      {"merge into a modified item",
       [&](TUpdateList& l) { l.Add(nullptr, a.get(), utModified, UpdateItemMoreSet(uimEnabledChanged)); }, 3},
      {"delete", [](TUpdateList& l) { l.Delete(0); }, 2},
      {"clear", [](TUpdateList& l) { l.Clear(); }, 0},
      {"thin out modifications", [](TUpdateList& l) { l.OptimizeUpdateList(0, 0xFF); }, 2},
      {"thin out by type", [](TUpdateList& l) { l.DeleteExcludedTypes(UpdateTypeSet({utInserted})); }, 1},
      {"drop what was queued before the block",
       [](TUpdateList& l) {
         TUpdateList::UnBlock();
         l.DeleteItemsBeforeBlocked();
         TUpdateList::Block();
       },
       0},
  };
  // Both sides: the source changes while a copy is out, and a copy changes while the source
  // stays.
  for (bool changeCopy : {false, true}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (changeCopy ? " (copy)" : " (source)"));
      TUpdateList source;
      source.Add(nullptr, a.get(), utModified, UpdateItemMoreSet(uimDurationChanged));
      source.Add(nullptr, a.get(), utInserted, 0);
      source.Add(nullptr, b.get(), utDeleted, 0);
      Owned<TUpdateList> copy(source.Clone());
      TUpdateList& changed = changeCopy ? *copy : source;
      const TUpdateList& kept = changeCopy ? source : *copy;
      c.Change(changed);
      EXPECT_EQ(changed.Count(), c.CountAfter);
      ASSERT_EQ(kept.Count(), 3);
      EXPECT_EQ(kept.Item(0).UpdateType, utModified);
      EXPECT_EQ(kept.Item(0).More, UpdateItemMoreSet(uimDurationChanged));
      EXPECT_EQ(kept.Item(1).UpdateType, utInserted);
      EXPECT_EQ(kept.Item(2).UpdateType, utDeleted);
    }
  }
}

TEST_F(UpdateListTest, QueuedItemsKeepDeletedObjectsAliveAndRecordPaths) {
  TUpdateList list;
  {
    Owned<TSlideShowObjectList> l(New<TSlideShowObjectList>(nullptr));
    l->Add(New<TTestObject>());
    auto* x = New<TTestObject>();
    l->Add(x);
    list.Add(nullptr, x, utDeleted, 0);
    l->Delete(1);
  }
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(PathToString(list.Item(0).Path.get()), "2");
  EXPECT_EQ(list.Item(0).SlideShowObject->GetOwnerList(), nullptr);
}

TEST(LinkList, CreateLinkAssignAndCompare) {
  TSlideShowObjectLinkList links;
  TSlideShowObjectLink* l = links.CreateLink();
  EXPECT_EQ(l->FAlias, 1);
  EXPECT_EQ(l->FSlideShowObject, nullptr);
  links.CreateLink()->FAlias = 5;
  TSlideShowObjectLinkList copy;
  copy.Assign(links);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(copy.Item(0), links.Item(0));
  EXPECT_EQ(copy.CompareLinks(*copy.Item(1), *copy.Item(0)), 4);
  copy.Remove(copy.First());
  EXPECT_EQ(copy.First()->FAlias, 5);
  EXPECT_FALSE(copy.ValidIndex(1));
}

}  // namespace
}  // namespace qb
