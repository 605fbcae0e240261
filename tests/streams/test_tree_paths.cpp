// Tree paths: stream form, comparison, prefixes and the 1-based text form.
#include <gtest/gtest.h>

#include <vector>

#include "streams/tree/PathIntf.h"
#include "streams/chunked/StreamBase.h"

namespace qb::test_tree_paths {
namespace {

Ref<IPath> P(std::initializer_list<int32_t> v = {}) { return NewPath(v); }

// Copies the written bytes out, so a test can compare them in one go.
std::vector<uint8_t> Bytes(TMemoryStream& m) {
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.GetSize());
}

TEST(TreePaths, StreamFormIsCountThenIndicesAndReadsBack) {
  TMemoryStream mem;
  // Declared after the memory stream it works on, so it is destroyed first.
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  Ref<IPath> path = P({0, 1, 2});
  ASSERT_TRUE(path->SaveToStream(kvf.get()));
  // Four little-endian 32-bit values: the count 3, then the indices 0, 1 and 2, 16 bytes in all.
  // The text form below adds one to each index.
  EXPECT_EQ(Bytes(mem), (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  EXPECT_EQ(PathToString(path.get()), "1.2.3");
  kvf->Seek(0);
  // Starts with an index of its own, which loading must replace and not extend.
  Ref<IPath> back = P({7});
  ASSERT_TRUE(back->LoadFromStream(kvf.get()));
  EXPECT_EQ(ComparePaths(path.get(), back.get()), 0);
  // Through the streamable interface as well.
  EXPECT_TRUE(Query<IKVFStreamable>(path));
}

TEST(TreePaths, ShortStreamFailsAndKeepsWhatWasRead) {
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  kvf->WriteInteger(1000000);  // a count far beyond the data
  kvf->WriteInteger(4);
  kvf->WriteInteger(5);
  kvf->Seek(0);
  Ref<IPath> back = P();
  // The data ends after two of the announced million indices. That is answered with false, not an
  // exception, and the two stay in the path.
  EXPECT_FALSE(back->LoadFromStream(kvf.get()));
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->GetItem(1), 5);
}

TEST(TreePaths, ComparisonPrefixAndBelow) {
  struct Case {
    std::initializer_list<int32_t> a, b;
    int32_t cmp;
  };
  // The first differing index decides, so {0, 3} comes after the longer {0, 2, 9}. If one path is
  // the start of the other, the shorter comes first.
  for (const Case& c : {Case{{1}, {1, 0}, -1}, Case{{2}, {1, 5}, 1}, Case{{1, 0}, {1}, 1}, Case{{}, {}, 0},
                        Case{{0, 3}, {0, 2, 9}, 1}}) {
    Ref<IPath> a = P(c.a), b = P(c.b);
    EXPECT_EQ(ComparePaths(a.get(), b.get()), c.cmp);
    EXPECT_EQ(ComparePaths(b.get(), a.get()), -c.cmp);
  }
  Ref<IPath> one = P({1}), oneThree = P({1, 3}), oneZero = P({1, 0});
  EXPECT_TRUE(IsPathPrefix(one.get(), oneThree.get(), 0));
  EXPECT_FALSE(IsPathPrefix(oneThree.get(), one.get(), 0));
  // With 0 the same pair fails one line above; the third argument of 1 lets {1, 3} pass against
  // {1}.
  EXPECT_TRUE(IsPathPrefix(oneThree.get(), one.get(), 1));
  // Null is not treated alike on both sides: as the first path it gives false, as the second true.
  EXPECT_FALSE(IsPathPrefix(nullptr, one.get(), 0));
  EXPECT_TRUE(IsPathPrefix(one.get(), nullptr, 0));
  // Below is strict, so a path is not below itself, while {1, 0} is below {1}.
  EXPECT_FALSE(IsPathBelow(one.get(), one.get(), 0));
  EXPECT_TRUE(IsPathBelow(one.get(), oneZero.get(), 0));
  EXPECT_EQ(PathToString(nullptr), "");
  EXPECT_EQ(PathToString(P().get()), "");
  EXPECT_EQ(PathToString(P({0}).get()), "1");
}

}  // namespace
}  // namespace qb::test_tree_paths
