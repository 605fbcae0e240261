// The time list: which objects it lists, the range and look-ahead selections, and the searches
// that navigation uses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/ObjectModel.h"
#include "document/CollectionSlideShowObject.h"
#include "document/ParallelSlideShowObject.h"
#include "player/TimeList.h"
#include "playerapi/PictureObjectIntf.h"

namespace qb::test_time_list {
namespace {

class TPlayObj : public TPlayableSlideShowObject {
  QB_CLASS(TPlayObj, TPlayableSlideShowObject)
};

class TCompositeObj : public Implements<TCollectionSlideShowObject, IPictureObject> {
  QB_CLASS(TCompositeObj, TCollectionSlideShowObject)
 public:
  TSlideShowObjectList* CreateChildren() override { return nullptr; }
};

class TCollageObj : public Implements<TCollectionSlideShowObject, ICollage> {
  QB_CLASS(TCollageObj, TCollectionSlideShowObject)
};

// The names the tests give their objects.
std::map<const void*, std::string>& Names() {
  static std::map<const void*, std::string> names;
  return names;
}
std::string NameOf(ISlideShowObject* o) { return Names()[o ? o->SlideShowObject() : nullptr]; }

template <class T>
T* Timed(int32_t Start, int32_t Duration, const std::string& Name) {
  T* o = New<T>();
  o->SetStartTime(Start);
  o->SetDuration(Duration);
  Names()[static_cast<TSlideShowObject*>(o)] = Name;
  return o;
}

// Names of the listed objects in list order; frees the list.
std::vector<std::string> Titles(TSlideShowObjectList* l) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < l->Count(); ++i) r.push_back(Names()[l->GetSlideShowObject(i)]);
  l->Free();
  return r;
}

TEST(TimeList, ListsOnlyEnabledPlayablesOutsideCollagesAndNoChaptersOrComposites) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* top = show->Objects();
  top->Add(Timed<TPlayObj>(10000, 2000, "late"));
  auto* chapter = Timed<TParallelSlideShowObject>(0, 9000, "chapter");
  top->Add(chapter);
  chapter->CreateCollection()->Add(Timed<TPlayObj>(5000, 4000, "in chapter"));
  auto* off = Timed<TParallelSlideShowObject>(0, 3000, "disabled chapter");
  off->SetEnabled(false);
  top->Add(off);
  off->CreateCollection()->Add(Timed<TPlayObj>(0, 3000, "in disabled chapter"));
  auto* composite = Timed<TCompositeObj>(0, 3000, "composite");
  top->Add(composite);
  composite->CreateCollection()->Add(Timed<TPlayObj>(0, 3000, "part"));
  auto* collage = Timed<TCollageObj>(20000, 1000, "collage");
  top->Add(collage);
  collage->CreateCollection()->Add(Timed<TPlayObj>(20000, 1000, "in collage"));
  auto* disabled = Timed<TPlayObj>(0, 1000, "disabled");
  disabled->SetEnabled(false);
  top->Add(disabled);

  Owned<TTimeList> list(New<TTimeList>());
  list->BuildList(show.get());
  std::vector<std::string> got;
  std::vector<std::pair<int32_t, int32_t>> times;
  for (int32_t i = 0; i < list->Count(); ++i) {
    got.push_back(NameOf(list->Item(i)->SlideShowObject.get()));
    times.emplace_back(list->Item(i)->BeginTime, list->Item(i)->EndTime);
  }
  // Sorted by begin; the collage itself is not inside a collage and is listed.
  EXPECT_EQ(got, (std::vector<std::string>{"part", "in chapter", "late", "collage"}));
  EXPECT_EQ(times, (std::vector<std::pair<int32_t, int32_t>>{{0, 3000}, {5000, 9000}, {10000, 12000}, {20000, 21000}}));

  // A second build starts afresh; a removed object leaves, a missing one changes nothing.
  list->BuildList(show.get());
  EXPECT_EQ(list->Count(), 4);
  ISlideShowObject* late = list->Item(2)->SlideShowObject.get();
  EXPECT_EQ(list->Find(late), list->Item(2));
  list->RemoveObject(late);
  list->RemoveObject(static_cast<ISlideShowObject*>(disabled));
  EXPECT_EQ(list->Count(), 3);
  EXPECT_EQ(list->IndexOf(late), -1);
}

// A list of objects in no document, with the given begin/end pairs, kept in the given order.
struct Fixture {
  explicit Fixture(std::vector<std::pair<int32_t, int32_t>> Spans) {
    for (auto [b, e] : Spans) {
      auto* o = Timed<TPlayObj>(b, e - b, std::to_string(b) + "-" + std::to_string(e));
      Objects.emplace_back(o);
      List->Add(New<TTimeListItem>(static_cast<ISlideShowObject*>(o), b, e));
    }
  }
  // The objects outlive the list, whose items hold references to them.
  std::vector<Owned<TPlayObj>> Objects;
  Owned<TTimeList> List{New<TTimeList>()};
};

TEST(TimeList, FindAllAtTimeAndOverRange) {
  Fixture f({{0, 5000}, {4000, 9000}, {9000, 12000}, {30000, 40000}});
  struct Case {
    int32_t From, To;
    bool LookAhead;
    std::vector<std::string> Want;
  };
  const Case cases[] = {
      {10000, 20000, true, {"9000-12000"}},
      {12000, 20000, false, {}},
      {12000, 20000, true, {"30000-40000"}},   // look-ahead to the next object
      {12000, 30000, true, {}},                // begins at the end of the range: neither inside nor after it
      {1000, 2000, false, {"0-5000"}},         // the range lies inside an object
      {4500, 9000, false, {"0-5000", "4000-9000"}},  // ends inside, ends at the end, begins at the end: no
      {41000, 50000, true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Titles(f.List->FindAll(c.From, c.To, c.LookAhead)), c.Want) << c.From << ".." << c.To;

  // A range in a gap between two objects: the look-ahead takes the next one only.
  Fixture gap({{0, 5000}, {30000, 40000}});
  EXPECT_EQ(Titles(gap.List->FindAll(10000, 20000, true)), (std::vector<std::string>{"30000-40000"}));
  EXPECT_EQ(Titles(gap.List->FindAll(10000, 20000, false)), (std::vector<std::string>{}));

  EXPECT_EQ(Titles(f.List->FindAll(4000)), (std::vector<std::string>{"0-5000", "4000-9000"}));
  EXPECT_EQ(Titles(f.List->FindAll(5000)), (std::vector<std::string>{"4000-9000"}));  // end is exclusive
  EXPECT_EQ(Titles(f.List->FindAll(40000)), (std::vector<std::string>{}));

  // The sub-lists hold clones of the same selections; the original keeps its items.
  Owned<TTimeList> sub(f.List->GetSubList(12000, 20000, true));
  ASSERT_EQ(sub->Count(), 1);
  EXPECT_NE(sub->Item(0), f.List->Item(3));
  EXPECT_EQ(sub->Item(0)->SlideShowObject.get(), f.List->Item(3)->SlideShowObject.get());
  EXPECT_EQ(sub->Item(0)->BeginTime, 30000);
  Owned<TTimeList> at(f.List->GetSubList(4500));
  EXPECT_EQ(at->Count(), 2);
  EXPECT_EQ(f.List->Count(), 4);
}

TEST(TimeList, FindFirstAfterAndBefore) {
  Fixture f({{0, 5000}, {5000, 9000}, {5000, 7000}, {9000, 12000}});
  struct Case {
    int32_t Time;
    bool Equal;
    bool Found;
    int32_t Begin, End;
  };
  const Case after[] = {
      {0, false, true, 5000, 7000},  // two objects begin at 5000: the smaller end
      {0, true, true, 0, 5000},
      {5000, true, true, 5000, 7000},
      {5000, false, true, 9000, 12000},
      {9000, false, false, -1, -1},  // the begin of the last object without equal times
  };
  for (const Case& c : after) {
    int32_t b = 1, e = 1;
    EXPECT_EQ(f.List->FindFirstAfter(c.Time, c.Equal, b, e), c.Found) << c.Time;
    EXPECT_EQ(std::make_pair(b, e), std::make_pair(c.Begin, c.End)) << c.Time;
  }
  const Case before[] = {
      {5000, false, true, 0, 5000},
      {5000, true, true, 5000, 7000},  // equal begins: the later item wins
      {0, false, false, -1, -1},
      {20000, false, true, 9000, 12000},
  };
  for (const Case& c : before) {
    int32_t b = 1, e = 1;
    EXPECT_EQ(f.List->FindFirstBefore(c.Time, c.Equal, b, e), c.Found) << c.Time;
    EXPECT_EQ(std::make_pair(b, e), std::make_pair(c.Begin, c.End)) << c.Time;
  }
}

TEST(TimeList, StepBackAndFirstEnding) {
  Fixture f({{0, 5000}, {5000, 10000}, {10000, 15000}});
  struct Case {
    int32_t Time;
    int32_t Begin, End;
  };
  const Case stepBack[] = {
      {3000, 0, 5000},       // before the first end: the first object
      {7000, 0, 5000},       // inside the second: the last one that ended, the first
      {12000, 5000, 10000},  // inside the third: the second
      {10000, 0, 5000},      // at the second's end it has not ended before that time
      {99000, 10000, 15000},
  };
  for (const Case& c : stepBack) {
    int32_t b = 1, e = 1;
    EXPECT_TRUE(f.List->FindFirstBefore(c.Time, b, e)) << c.Time;
    EXPECT_EQ(std::make_pair(b, e), std::make_pair(c.Begin, c.End)) << c.Time;
  }
  Owned<TTimeList> empty(New<TTimeList>());
  int32_t b = 1, e = 1;
  EXPECT_FALSE(empty->FindFirstBefore(100, b, e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(-1, -1));

  // The first ending after a time; ties go to the first in list order, and the list keeps its
  // order.
  Fixture g({{0, 9000}, {1000, 4000}, {2000, 4000}, {3000, 12000}});
  EXPECT_TRUE(g.List->FindFirstEnding(3999, b, e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(1000, 4000));
  EXPECT_TRUE(g.List->FindFirstEnding(4000, b, e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(0, 9000));
  EXPECT_FALSE(g.List->FindFirstEnding(12000, b, e));
  EXPECT_EQ(std::make_pair(b, e), std::make_pair(-1, -1));
  std::vector<int32_t> begins;
  for (int32_t i = 0; i < g.List->Count(); ++i) begins.push_back(g.List->Item(i)->BeginTime);
  EXPECT_EQ(begins, (std::vector<int32_t>{0, 1000, 2000, 3000}));
}

TEST(TimeList, SortsStablyWithTheGivenComparer) {
  Fixture f({{5000, 6000}, {0, 9000}, {5000, 5500}, {0, 1000}});
  Ref<ITimeListItemComparer> byEnd(New<TSortTimeListItemsEndTimeUp>());
  f.List->Sort(byEnd.get());
  std::vector<int32_t> ends;
  for (int32_t i = 0; i < f.List->Count(); ++i) ends.push_back(f.List->Item(i)->EndTime);
  EXPECT_EQ(ends, (std::vector<int32_t>{1000, 5500, 6000, 9000}));
  Ref<ITimeListItemComparer> byBegin(New<TSortTimeListItemsBeginTimeUp>());
  f.List->Sort(byBegin.get());
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int32_t i = 0; i < f.List->Count(); ++i) spans.emplace_back(f.List->Item(i)->BeginTime, f.List->Item(i)->EndTime);
  EXPECT_EQ(spans, (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}, {0, 9000}, {5000, 5500}, {5000, 6000}}));
}

}  // namespace
}  // namespace qb::test_time_list
