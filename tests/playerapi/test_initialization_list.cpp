/*
 * Checks that the list of initializations keeps itself sorted by level, then by duration, through
 * adding, inserting and replacing. The constructor takes ID, duration and level in that order, and
 * the tests read the resulting order back as IDs.
 */
#include <gtest/gtest.h>

#include <vector>

#include "playerapi/InitializationList.h"

using namespace qb;

namespace {
std::vector<int32_t> Ids(const TSlideShowObjectInitializationList& l) {
  std::vector<int32_t> ids;
  for (const TSlideShowObjectInitialization* s : l) ids.push_back(s->ID);
  return ids;
}
}  // namespace

TEST(InitializationListTest, SortedByLevelThenDuration) {
  TSlideShowObjectInitializationList l;
  EXPECT_EQ(l.Level(), -1);
  EXPECT_EQ(l.First(), nullptr);
  EXPECT_EQ(l.Last(), nullptr);
  EXPECT_EQ(l.CompleteDuration(), 0);
  l.Add(New<TSlideShowObjectInitialization>(1, 50, 1));
  l.Add(New<TSlideShowObjectInitialization>(2, 70, 0));
  l.Add(New<TSlideShowObjectInitialization>(3, 10, 1));
  l.Insert(0, New<TSlideShowObjectInitialization>(4, 20, 0));
  l.Add(New<TSlideShowObjectInitialization>(5, 20, 0));  // equal to 4: stays after it
  EXPECT_EQ(Ids(l), (std::vector<int32_t>{4, 5, 2, 3, 1}));
  EXPECT_EQ(l.First()->ID, 4);
  EXPECT_EQ(l.Last()->ID, 1);
  EXPECT_EQ(l.CompleteDuration(), 170);
  // Replacing sorts again: the new entry has level 2 and moves to the end, so index 0 then holds
  // 5.
  l.SetItem(0, New<TSlideShowObjectInitialization>(6, 5, 2));
  EXPECT_EQ(Ids(l), (std::vector<int32_t>{5, 2, 3, 1, 6}));
}

TEST(InitializationListTest, IdsAndIndexes) {
  TSlideShowObjectInitializationList l;
  l.Add(New<TSlideShowObjectInitialization>(7, 1, 0));
  l.Add(New<TSlideShowObjectInitialization>(8, 2, 0));
  EXPECT_EQ(l.IndexOf(8), 1);
  EXPECT_EQ(l.IndexOf(9), -1);
  // Deleting an unknown ID leaves the list as it is.
  l.DeleteID(9);
  EXPECT_EQ(l.Count(), 2);
  l.DeleteID(7);
  EXPECT_EQ(Ids(l), (std::vector<int32_t>{8}));
  EXPECT_TRUE(l.ValidIndex(0));
  EXPECT_FALSE(l.ValidIndex(1));
  EXPECT_FALSE(l.ValidIndex(-1));
  l.SetLevel(-2);
  // The level set on the list is kept as given, even when negative and unlike its entry's level 0.
  EXPECT_EQ(l.Level(), -2);
}
