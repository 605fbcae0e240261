// The identity index of the view controllers: pointers to numbers in one probed array.
#include <gtest/gtest.h>

#include <vector>

#include "editor/IdentityIndex.h"

namespace qb {
namespace test_identity_index {

// Keys as the objects' addresses come: 16-byte steps inside one block, so that neighbouring
// keys share their low bits and the probing runs through clusters.
std::vector<const void*> Keys(const std::vector<char>& Block, std::size_t Count, std::size_t Step) {
  std::vector<const void*> r;
  for (std::size_t i = 0; i < Count; ++i) r.push_back(Block.data() + i * Step);
  return r;
}

TEST(IdentityIndex, FindsEveryKeyAddedThroughGrowthAndRejectsRepeatsAndNull) {
  std::vector<char> block(16 * 5000 + 64 * 5000);
  struct Case {
    std::size_t Count, Step, Reserved;
  } cases[] = {{1, 16, 0}, {17, 16, 0}, {5000, 16, 0}, {5000, 64, 0}, {3000, 16, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Count);
    TIdentityIndex index;
    index.Reserve(c.Reserved);
    const std::vector<const void*> keys = Keys(block, c.Count, c.Step);
    for (std::size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(index.Insert(keys[i], static_cast<int32_t>(i)));
    // A key already there keeps its first value.
    for (const void* k : keys) EXPECT_FALSE(index.Insert(k, -7));
    EXPECT_FALSE(index.Insert(nullptr, 1));
    EXPECT_EQ(index.Size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      int32_t* v = index.Find(keys[i]);
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, static_cast<int32_t>(i));
    }
    EXPECT_EQ(index.Find(nullptr), nullptr);
    // Addresses between the keys and behind the last are not there.
    EXPECT_EQ(index.Find(block.data() + 8), nullptr);
    EXPECT_EQ(index.Find(block.data() + c.Count * c.Step), nullptr);
  }
}

TEST(IdentityIndex, AValueChangedThroughFindStaysAndClearEmptiesForTheNextWalk) {
  std::vector<char> block(16 * 4000);
  const std::vector<const void*> keys = Keys(block, 4000, 16);
  TIdentityIndex index;
  EXPECT_EQ(index.Find(keys[0]), nullptr);  // empty, no table yet
  for (std::size_t i = 0; i < keys.size(); ++i) index.Insert(keys[i], static_cast<int32_t>(i));
  *index.Find(keys[10]) = -1;
  EXPECT_EQ(*index.Find(keys[10]), -1);
  EXPECT_FALSE(index.Insert(keys[10], 5));

  // Emptied for a small walk and for a large one alike.
  for (std::size_t expected : {std::size_t{2}, std::size_t{4000}}) {
    index.Clear(expected);
    EXPECT_EQ(index.Size(), 0u);
    for (const void* k : keys) EXPECT_EQ(index.Find(k), nullptr);
    EXPECT_TRUE(index.Insert(keys[10], 3));
    EXPECT_TRUE(index.Insert(keys[3999], 4));
    EXPECT_EQ(*index.Find(keys[10]), 3);
    EXPECT_EQ(*index.Find(keys[3999]), 4);
    EXPECT_EQ(index.Find(keys[11]), nullptr);
  }
}

}  // namespace test_identity_index
}  // namespace qb
