/*
 * Checks two integer list classes, the interface-based one and the one in MathTools, along with
 * the alignment helpers and the task attributes. Both lists are put through ranges, averages,
 * sorting, cloning and self-assignment, with values at the ends of the 32-bit range where careless
 * arithmetic would overflow. Small helpers build a list from values and copy it back to a vector,
 * so whole contents can be compared.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "streams/plugins/TaskInt.h"
#include "streams/services/MathTools.h"
#include "streams/tree/IntegerListImp.h"

namespace test_integer_lists {

using namespace qb;

namespace {

std::vector<int32_t> Values(IIntegerList* l) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < l->Count(); ++i) v.push_back(l->GetItem(i));
  return v;
}

Ref<IIntegerList> NewList(std::initializer_list<int32_t> values = {}) {
  Ref<IIntegerList> l(New<TIntegerList>());
  for (int32_t v : values) l->Add(v);
  return l;
}

// A descendant as the document's tree path is one.
class TPathLike : public TIntegerList {
  QB_CLASS(TPathLike, TIntegerList)
};

}  // namespace

TEST(IntegerList, AddValuesWalksTheStepGrid) {
  struct Case {
    int32_t from, to, step;
    std::vector<int32_t> expected;
  };
  // The end is included only when a whole number of steps reaches it: 1 to 9 by 3 stops at 7,
  // since 10 would pass 9. Near the limits the next value may not fit in 32 bits, so the walk has
  // to stop without relying on a wrapped one. The magnitude of INT32_MIN does not fit either, yet
  // it must count as a step too large for the distance of 1.
  const Case cases[] = {
      {1, 10, 3, {1, 4, 7, 10}},
      {10, 1, 3, {10, 7, 4, 1}},
      {1, 10, -3, {1, 4, 7, 10}},  // the sign of the step is ignored
      {1, 9, 3, {1, 4, 7}},        // 9 is off the grid
      {5, 5, 2, {5}},
      {3, 8, 0, {3}},  // a zero step appends the start once instead of never ending
      {INT32_MAX - 2, INT32_MAX, 2, {INT32_MAX - 2, INT32_MAX}},
      {INT32_MIN + 1, INT32_MIN, INT32_MIN, {INT32_MIN + 1}},
      {INT32_MAX, INT32_MAX - 1, 1, {INT32_MAX, INT32_MAX - 1}},
  };
  for (const Case& c : cases) {
    Ref<IIntegerList> l = NewList();
    l->AddValues(c.from, c.to, c.step);
    EXPECT_EQ(Values(l.get()), c.expected) << c.from << ".." << c.to << " by " << c.step;
  }
}

TEST(IntegerList, AverageTakesA64BitSumAndTruncates) {
  struct Case {
    std::vector<int32_t> values;
    int32_t average;
  };
  // Division truncates toward zero, so -3 / 2 gives -1 and not -2. Twice INT32_MAX is 4294967294,
  // which a 32-bit sum could not hold. An empty list answers 0 instead of dividing by zero.
  const Case cases[] = {{{1, 2}, 1}, {{-1, -2}, -1}, {{}, 0}, {{INT32_MAX, INT32_MAX}, INT32_MAX},
                        {{INT32_MIN, INT32_MIN}, INT32_MIN}};
  for (const Case& c : cases) {
    Ref<IIntegerList> l = NewList();
    for (int32_t v : c.values) l->Add(v);
    EXPECT_EQ(l->Average(), c.average);
  }
}

TEST(IntegerList, EditingAndErrors) {
  Ref<IIntegerList> l = NewList({5, 3, 5, 1});
  EXPECT_EQ(l->Remove(5), 0);  // the first of two
  EXPECT_EQ(Values(l.get()), (std::vector<int32_t>{3, 5, 1}));
  EXPECT_EQ(l->Remove(42), -1);
  // Inserting at the count appends: {3, 5, 1} becomes {3, 5, 1, 9}, and with item 0 set to 4 the
  // sort gives {1, 4, 5, 9}. Index 5 is refused further down because the count is then 4.
  l->Insert(3, 9);
  l->SetItem(0, 4);
  l->Sort();
  EXPECT_EQ(Values(l.get()), (std::vector<int32_t>{1, 4, 5, 9}));
  EXPECT_EQ(l->IndexOf(5), 2);
  EXPECT_THROW(l->GetItem(4), EListError);
  EXPECT_THROW(l->Insert(5, 0), EListError);
  EXPECT_THROW(l->Delete(-1), EListError);

  l->SetCapacity(100);
  EXPECT_GE(l->GetCapacity(), 100);
  EXPECT_THROW(l->SetCapacity(3), EListError);  // below the count
  l->SetCapacity(4);
  EXPECT_EQ(Values(l.get()), (std::vector<int32_t>{1, 4, 5, 9}));

  l->Assign(l.get());  // assigning a list to itself keeps it
  EXPECT_EQ(l->Count(), 4);
  Ref<IIntegerList> other = NewList({7});
  other->Assign(l.get());
  EXPECT_EQ(Values(other.get()), Values(l.get()));
}

TEST(IntegerList, CloneKeepsTheClass) {
  Ref<IIntegerList> path(New<TPathLike>());
  path->Add(2);
  path->Add(0);
  Ref<IIntegerList> copy = path->Clone();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), path.get());
  // The clone must be made from the object's own class, since a plain TIntegerList would hold the
  // same values but fail this cast.
  EXPECT_NE(dynamic_cast<TPathLike*>(copy.get()), nullptr);
  EXPECT_EQ(Values(copy.get()), (std::vector<int32_t>{2, 0}));
}

TEST(MathToolsIntegerList, RangesAverageAndClone) {
  Owned<MathTools::TIntegerList> l(New<MathTools::TIntegerList>());
  l->AddValues(3, 1);
  l->AddValues(INT32_MAX - 1, INT32_MAX);
  EXPECT_EQ(std::vector<int32_t>(l->begin(), l->end()), (std::vector<int32_t>{3, 2, 1, INT32_MAX - 1, INT32_MAX}));
  l->Sort();
  EXPECT_EQ(l->Get(0), 1);
  Owned<MathTools::TIntegerList> c = l->Clone();
  EXPECT_EQ(c->ClassName(), "TIntegerList");
  EXPECT_EQ(c->Count(), 5);
  c->Clear();
  c->AddValues(-1, -2);
  EXPECT_EQ(c->Average(), -1);
  c->Assign(*c);
  EXPECT_EQ(c->Count(), 2);
  EXPECT_THROW(c->Get(2), EListError);
}

TEST(Alignment, RoundsUpToTheBoundary) {
  EXPECT_EQ(AlignTo16(0), 0);
  EXPECT_EQ(AlignTo16(1), 16);
  EXPECT_EQ(AlignTo16(16), 16);
  EXPECT_EQ(AlignTo16(17), 32);
  EXPECT_EQ(AlignTo4096(4097), 8192);
  EXPECT_EQ(AlignTo4096(4096), 4096);
  // The next multiple of 16 above 0x7FFFFFFF is 0x80000000, which reads as INT32_MIN when signed.
  EXPECT_EQ(AlignTo16(INT32_MAX), INT32_MIN);  // 32-bit arithmetic wraps
}

TEST(TaskAttributes, IdentityAndCapabilities) {
  TTaskIDAttribute id("{85EAA80B-7153-4621-B00A-0E804134213C}");
  EXPECT_EQ(id.ID(), ITask::IID);
  EXPECT_THROW(TTaskIDAttribute("{85EAA80B-7153"), EConvertError);
  TTaskCapabilitiesAttribute caps({tcExecuteDialog, tcMenuItem});
  EXPECT_TRUE(caps.Capabilities().Contains(tcMenuItem));
  EXPECT_FALSE(caps.Capabilities().Contains(tcExecuteSilent));
  // The two capabilities occupy bits 1 and 4; tcTaskCapability12 sits at bit 14, so the number in
  // its name is not its position.
  EXPECT_EQ(caps.Capabilities().Bits(), (1u << 1) | (1u << 4));
  EXPECT_EQ(TTaskCapabilities::FromBits(1u << 14), TTaskCapabilities({tcTaskCapability12}));
}

}  // namespace test_integer_lists
