/*
 * Checks the shared random generator: a seed repeats its sequence, integers and floats stay in
 * their half-open ranges, and threads draw from one sequence. Each test seeds first, because the
 * state outlives a test and would otherwise depend on what ran before.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/Random.h"

using namespace qb;

TEST(RandomTest, TheSameSeedRepeatsTheSequence) {
  RandSeed(42);
  std::vector<int32_t> first;
  for (int i = 0; i < 100; ++i) first.push_back(Random(1000));
  const double firstFloat = Random();
  RandSeed(42);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(Random(1000), first[i]);
  EXPECT_EQ(Random(), firstFloat);
}

TEST(RandomTest, ValuesStayInTheirRangesAndCoverThem) {
  RandSeed(7);
  std::vector<int> seen(10, 0);
  for (int i = 0; i < 10000; ++i) {
    const int32_t value = Random(10);
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 10);
    ++seen[value];
    const double f = Random();
    ASSERT_GE(f, 0.0);
    ASSERT_LT(f, 1.0);
  }
  // 10000 draws over 10 values average 1000 each; 800 leaves room for scatter.
  for (int count : seen) EXPECT_GT(count, 800);
  // A range of zero or less answers 0 instead of failing.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(1), 0);
}

// Concurrent callers share one sequence: no value is lost or handed out twice (and the
// sanitizers see no race).
TEST(RandomTest, ConcurrentCallersDrawFromOneSequence) {
  RandSeed(99);
  std::vector<double> expected;
  for (int i = 0; i < 4000; ++i) expected.push_back(Random());
  RandSeed(99);
  std::vector<std::vector<double>> drawn(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) drawn[t].push_back(Random());
    });
  for (auto& thread : threads) thread.join();
  std::vector<double> all;
  for (auto& list : drawn) all.insert(all.end(), list.begin(), list.end());
  // Which thread gets which value varies between runs, so both sides are sorted before comparing.
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}
