// The small-block pool: blocks of each size class are reused, never shared between live
// allocations, aligned, and large requests pass through to the general allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "core/SmallBlockPool.h"

namespace qb {
namespace test_small_block_pool {

bool Overlap(const std::pair<char*, std::size_t>& a, const std::pair<char*, std::size_t>& b) {
  return a.first < b.first + b.second && b.first < a.first + a.second;
}

TEST(SmallBlockPool, LiveBlocksNeverOverlapAndAreAligned) {
  TSmallBlockPool pool;
  // Sizes across the classes and their edges, and past the largest class; enough of them to
  // need several slabs.
  const std::size_t sizes[] = {0, 1, 15, 16, 17, 100, 320, 1000, 2047, 2048, 2049, 5000};
  std::vector<std::pair<char*, std::size_t>> live;
  for (int round = 0; round < 40; ++round)
    for (std::size_t s : sizes) {
      auto* p = static_cast<char*>(pool.Allocate(s));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << s;
      std::memset(p, round, s);  // the whole block is usable (ASan checks the large ones)
      live.emplace_back(p, s == 0 ? 1 : s);
    }
  EXPECT_GE(pool.SlabBytes(), 2 * TSmallBlockPool::kSlabBytes);
  std::vector<std::pair<char*, std::size_t>> sorted = live;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) EXPECT_FALSE(Overlap(sorted[i - 1], sorted[i])) << i;
  for (auto& [p, s] : live) pool.Deallocate(p, s);
}

TEST(SmallBlockPool, FreedBlocksAreReusedForTheirSizeClassOnly) {
  TSmallBlockPool pool;
  struct Case {
    std::size_t freed, asked;
    bool reused;
  };
  const Case cases[] = {
      {320, 320, true},   // the same size
      {320, 305, true},   // the same 16-byte class
      {320, 336, false},  // the next class
      {48, 32, false},    // a smaller class
  };
  for (const Case& c : cases) {
    void* a = pool.Allocate(c.freed);
    const std::size_t before = pool.FreeBlocks(c.freed);
    pool.Deallocate(a, c.freed);
    EXPECT_EQ(pool.FreeBlocks(c.freed), before + 1);
    void* b = pool.Allocate(c.asked);
    EXPECT_EQ(a == b, c.reused) << c.freed << " -> " << c.asked;
    pool.Deallocate(b, c.asked);
  }
  // Freeing and making many blocks again takes no new slab.
  std::vector<void*> blocks;
  for (int i = 0; i < 1000; ++i) blocks.push_back(pool.Allocate(448));
  for (void* b : blocks) pool.Deallocate(b, 448);
  const std::size_t slabs = pool.SlabBytes();
  std::set<void*> again;
  for (int i = 0; i < 1000; ++i) again.insert(pool.Allocate(448));
  EXPECT_EQ(pool.SlabBytes(), slabs);
  EXPECT_EQ(again, std::set<void*>(blocks.begin(), blocks.end()));
  for (void* b : again) pool.Deallocate(b, 448);
}

TEST(SmallBlockPool, TheRestOfAFullSlabIsKeptForSmallerBlocks) {
  TSmallBlockPool pool;
  // Blocks of 2,048 bytes fill a 64 KB slab exactly; blocks of 2,032 leave a rest of 512 bytes
  // that goes onto the free list of its size when the next slab is taken.
  std::vector<void*> blocks;
  const std::size_t perSlab = TSmallBlockPool::kSlabBytes / 2032;
  for (std::size_t i = 0; i <= perSlab; ++i) blocks.push_back(pool.Allocate(2032));
  EXPECT_EQ(pool.SlabBytes(), 2 * TSmallBlockPool::kSlabBytes);
  const std::size_t rest = TSmallBlockPool::kSlabBytes - perSlab * 2032;
  EXPECT_EQ(pool.FreeBlocks(rest), 1u);
  void* r = pool.Allocate(rest);
  EXPECT_EQ(static_cast<char*>(r), static_cast<char*>(blocks[perSlab - 1]) + 2032);
  pool.Deallocate(r, rest);
  for (void* b : blocks) pool.Deallocate(b, 2032);
}

// A block of whole cache lines starts on a line whatever was carved before it, so that it
// touches no more lines than it must; the gap before it is not lost but serves smaller blocks.
TEST(SmallBlockPool, BlocksOfWholeCacheLinesStartOnALine) {
  struct Case {
    std::size_t before, lines;  // a block of `before` bytes, then one of `lines` cache lines
  };
  const Case cases[] = {{16, 1}, {48, 4}, {32, 5}, {1000, 32}};
  for (const Case& c : cases) {
    TSmallBlockPool pool;
    auto* first = static_cast<char*>(pool.Allocate(c.before));
    auto* lined = static_cast<char*>(pool.Allocate(c.lines * TSmallBlockPool::kLine));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lined) % TSmallBlockPool::kLine, 0u) << c.before;
    // The gap between the two blocks is handed out for a request that fits it.
    const std::size_t firstBytes = (c.before + 15) / 16 * 16;
    const std::size_t gap = static_cast<std::size_t>(lined - first) - firstBytes;
    if (gap > 0) {
      void* g = pool.Allocate(gap);
      EXPECT_EQ(static_cast<char*>(g), first + firstBytes) << c.before;
      pool.Deallocate(g, gap);
    }
    pool.Deallocate(lined, c.lines * TSmallBlockPool::kLine);
    pool.Deallocate(first, c.before);
  }
}

// The process-wide pool serves each thread from a cache of its own. Blocks freed on another
// thread than the one that made them, and the blocks a thread still held when it ended, go
// back to the pool: making as many again takes no new slab. (Sizes no other test uses.)
TEST(SmallBlockPool, ThreadCachesOfTheProcessPoolGiveTheirBlocksBack) {
  TSmallBlockPool& pool = ObjectBlockPool();
  struct Case {
    std::size_t size;
    int count;
  };
  const Case cases[] = {{1936, 1}, {1952, 7}, {1968, 300}, {304 + 16 * 3, 1000}};
  for (const Case& c : cases) {
    std::vector<void*> made;
    for (int i = 0; i < c.count; ++i) made.push_back(pool.Allocate(c.size));
    // Freed on a second thread, which ends.
    std::thread([&] {
      for (void* b : made) pool.Deallocate(b, c.size);
    }).join();
    EXPECT_GE(pool.FreeBlocks(c.size), static_cast<std::size_t>(c.count)) << c.size;
    // A third thread makes as many (from what the second gave back), frees them and ends.
    const std::size_t slabs = pool.SlabBytes();
    std::set<void*> again;
    std::thread([&] {
      std::vector<void*> mine;
      for (int i = 0; i < c.count; ++i) mine.push_back(pool.Allocate(c.size));
      again.insert(mine.begin(), mine.end());
      for (void* b : mine) pool.Deallocate(b, c.size);
    }).join();
    EXPECT_EQ(pool.SlabBytes(), slabs) << c.size;
    EXPECT_EQ(again.size(), static_cast<std::size_t>(c.count)) << c.size;
    EXPECT_GE(pool.FreeBlocks(c.size), static_cast<std::size_t>(c.count)) << c.size;
  }
}

// Threads making and freeing blocks of the same sizes at once never get a block another one
// holds: each fills its blocks with its own mark and finds the mark intact before freeing.
TEST(SmallBlockPool, ThreadsOfTheProcessPoolNeverShareALiveBlock) {
  TSmallBlockPool& pool = ObjectBlockPool();
  const std::size_t sizes[] = {48, 320, 1000};
  std::vector<std::thread> threads;
  std::vector<int> damaged(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::pair<unsigned char*, std::size_t>> live;
      for (int round = 0; round < 3000; ++round) {
        const std::size_t s = sizes[static_cast<std::size_t>(round + t) % 3];
        auto* p = static_cast<unsigned char*>(pool.Allocate(s));
        std::memset(p, t + 1, s);
        live.emplace_back(p, s);
        // Frees about every other block, oldest first, keeping some alive across rounds.
        if (round % 2 == 1 || live.size() > 200) {
          auto [q, n] = live.front();
          live.erase(live.begin());
          for (std::size_t i = 0; i < n; ++i)
            if (q[i] != t + 1) {
              ++damaged[static_cast<std::size_t>(t)];
              break;
            }
          pool.Deallocate(q, n);
        }
      }
      for (auto [q, n] : live) pool.Deallocate(q, n);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(damaged, std::vector<int>(4, 0));
}

}  // namespace test_small_block_pool
}  // namespace qb
