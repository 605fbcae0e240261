/*
 * Tests the general cache and the picture cache: eviction by size, expiry by time, entries tied to
 * files, user data and use from several threads. A manual clock supplies the time, so a test steps
 * over expiry and purge limits without waiting. Global counters of live items, pictures and user
 * data show whether the cache really released what it dropped. CacheTest sets them to zero before
 * a test, and BitmapCacheTest gives up its cache afterwards and expects no picture or user data to
 * be left.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SizeOnlyBitmap.h"
#include "common/TempFolders.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/Bitmap32Cache.h"

namespace test_caches {

using namespace qb;
namespace fs = std::filesystem;

namespace {

int gItemsAlive = 0;
// Atomic, unlike gItemsAlive, because the thread test creates and frees user data on several
// threads at once.
std::atomic<int> gUserDataAlive = 0;

using TFakeBitmap = test::TSizeOnlyBitmap;
// A reference to the header's counter and not a copy, so the reset in SetUp acts on the number
// that the pictures really change.
std::atomic<int>& gBitmapsAlive = test::gSizeOnlyBitmapsAlive;

// At 4 bytes a pixel the default of 2 x 2 takes 16 bytes, the unit in which the thread test states
// its bound.
Ref<IBitmap32> Pic(int32_t w = 2, int32_t h = 2) { return Ref<IBitmap32>(New<TFakeBitmap>(w, h)); }

class TUserData : public TInterfacedObject {
  QB_CLASS(TUserData, TInterfacedObject)
 public:
  TUserData() { ++gUserDataAlive; }
  ~TUserData() override { --gUserDataAlive; }
};

// An item of a given size and expiry.
class TSizedItem : public TBaseCacheItem {
  QB_CLASS(TSizedItem, TBaseCacheItem)
 public:
  TSizedItem(std::string AName, int64_t ASize) : FSize(ASize) {
    Name = std::move(AName);
    ++gItemsAlive;
  }
  ~TSizedItem() override { --gItemsAlive; }
  // The size is whatever the test passed in, which allows items of size 0 or -1.
  int64_t GetSize() override { return FSize; }

 private:
  int64_t FSize;
};

// Counts the changes the cache sees.
class TCountingCache : public TBaseCache {
  QB_CLASS(TCountingCache, TBaseCache)
 public:
  void Changed() override {
    ++Changes;
    TBaseCache::Changed();
  }
  int Changes = 0;
};

constexpr uint64_t kStart = 1'000'000;  // ms

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are globals of the whole test program, so a leftover of one test would
    // otherwise shift the numbers of the next.
    gBitmapsAlive = 0;
    gItemsAlive = 0;
    gUserDataAlive = 0;
  }

  // Validity: -1 always valid, else valid for that many ms from now (time kind).
  static Ref<IBaseCacheItem> Item(const std::string& name, int64_t size, int64_t validMs) {
    auto* item = New<TSizedItem>(name, size);
    Ref<IBaseCacheItem> ref(item);
    // Without a valid info the item does not expire. A validMs of 0 still sets one, and such an
    // item has expired as soon as the clock moves by 1 ms.
    if (validMs >= 0) item->SetValidInfo(New<TCacheItemValidInfo>(static_cast<uint32_t>(validMs), false));
    return ref;
  }
  static std::vector<std::string> Names(TBaseCache& cache) {
    std::vector<std::string> names;
    // Asks for a fixed set of names in this order, so the result does not depend on the cache's
    // own order. A name outside the set, such as "d" in a later test, is not reported.
    for (const char* n : {"always", "late", "mid", "nosize", "soon", "zero", "a", "b", "c"})
      if (cache.HasCacheItem(n)) names.push_back(n);
    return names;
  }

  // ClockScope refers to Clock, so Clock has to be declared first. As members of the base class
  // both are ready before BitmapCacheTest creates its cache.
  ManualClock Clock{kStart};
  ScopedClock ClockScope{Clock};
};

}  // namespace

// The sized items add up to 40, and a smaller bound removes them in order of expiry. At 35 "soon"
// (10 s) goes and leaves 30, at 25 "mid" (20 s) follows, at 15 "late" (50 s), and at 5 even
// "always", whose turn comes last because it does not expire.
TEST_F(CacheTest, ASizeBoundEvictsTheSoonestExpiringFirst) {
  struct Case {
    int64_t MaxSize;
    std::vector<std::string> Remaining;
  };
  const Case cases[] = {
      {0, {"always", "late", "mid", "nosize", "soon", "zero"}},  // no bound
      {40, {"always", "late", "mid", "nosize", "soon", "zero"}},
      {35, {"always", "late", "mid", "nosize", "zero"}},
      {25, {"always", "late", "nosize", "zero"}},
      {15, {"always", "nosize", "zero"}},
      {5, {"nosize", "zero"}},  // items without a size never go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MaxSize);
    Ref<TBaseCache> cache(New<TBaseCache>());
    // The items are added out of expiry order, so the order of eviction cannot come from the order
    // of insertion.
    cache->AddCacheItem(Item("late", 10, 50'000));
    cache->AddCacheItem(Item("always", 10, -1));
    cache->AddCacheItem(Item("soon", 10, 10'000));
    // These two expire first of all, after 1 s, and yet remain under each bound: an eviction that
    // went by expiry alone would take them first.
    cache->AddCacheItem(Item("zero", 0, 1'000));
    cache->AddCacheItem(Item("nosize", -1, 1'000));
    cache->AddCacheItem(Item("mid", 10, 20'000));
    // Four times 10. The size -1 of "nosize" is not subtracted from the sum.
    EXPECT_EQ(cache->CacheSize(), 40);
    cache->SetMaxSize(c.MaxSize);
    EXPECT_EQ(Names(*cache), c.Remaining);
    EXPECT_EQ(gItemsAlive, static_cast<int>(c.Remaining.size()));
  }
  EXPECT_EQ(gItemsAlive, 0);
}

TEST_F(CacheTest, AddingBeyondTheBoundEvictsAtOnce) {
  Ref<TBaseCache> cache(New<TBaseCache>());
  cache->SetMaxSize(20);
  cache->AddCacheItem(Item("a", 10, 30'000));
  // The pauses give the items different expiry times. The third add makes 30 against a bound of
  // 20, and "a", the first to expire, has to go.
  Clock.AdvanceMs(1);
  cache->AddCacheItem(Item("b", 10, 30'000));
  Clock.AdvanceMs(1);
  cache->AddCacheItem(Item("c", 10, 30'000));
  EXPECT_EQ(Names(*cache), (std::vector<std::string>{"b", "c"}));
}

TEST_F(CacheTest, ExpiredItemsArePurgedAtMostOncePerInterval) {
  Ref<TCountingCache> cache(New<TCountingCache>());
  EXPECT_EQ(cache->GetFreeInterval(), 10000u);
  for (const char* n : {"a", "b", "c"}) cache->AddCacheItem(Item(n, 1, 1'000));
  cache->AddCacheItem(Item("always", 1, -1));
  // One change for each of the four adds.
  EXPECT_EQ(cache->Changes, 4);

  Clock.AdvanceMs(5'000);  // expired, but the last purge (creation) was only 5 s ago
  cache->FreeInvalidItems();
  EXPECT_EQ(cache->Count(), 4);
  // Now 10 s have passed since the creation, which is exactly the free interval, and the purge is
  // due.
  Clock.AdvanceMs(5'000);
  cache->FreeInvalidItems();
  EXPECT_EQ(Names(*cache), (std::vector<std::string>{"always"}));
  EXPECT_EQ(cache->Changes, 5);  // one change for the whole purge
  EXPECT_EQ(gItemsAlive, 1);

  // Expired 1 ms later, but the purge above has just started a new interval, so only the forced
  // one removes it.
  cache->AddCacheItem(Item("a", 1, 0));
  Clock.AdvanceMs(1);
  cache->FreeInvalidItems();  // not due
  EXPECT_TRUE(cache->HasCacheItem("a"));
  EXPECT_FALSE(cache->HasCacheItem("A"));  // names compare exactly
  cache->ForceFreeInvalidItems();
  EXPECT_FALSE(cache->HasCacheItem("a"));

  cache->Clear();
  EXPECT_EQ(gItemsAlive, 0);
}

class BitmapCacheTest : public CacheTest {
 protected:
  // The fixture's members are destroyed only after TearDown, so the cache is released here by hand
  // before the counters are read. The local references of the test body are already gone, so a
  // count above zero means a leak.
  void TearDown() override {
    Cache = nullptr;
    EXPECT_EQ(gBitmapsAlive, 0);
    EXPECT_EQ(gUserDataAlive, 0);
  }
  std::string File(const std::string& name) {
    fs::create_directories(Dir);
    const fs::path p = Dir / name;
    // The content does not matter, since the test only changes the file's write time or removes
    // the file.
    std::ofstream(p) << "picture";
    return p.string();
  }

  Ref<TBitmap32Cache> Cache{New<TBitmap32Cache>()};
  // Dir is initialised from Temp and has to stay below it.
  test::TempDir Temp{"bitmap_cache"};
  fs::path Dir = Temp.Path();
};

// Each successful look-up starts the 30 s anew. "a" is used at 20, 40, 60 and 90 s, so no gap is
// longer than the limit until the last one, which exceeds it by 1 ms.
TEST_F(BitmapCacheTest, EntriesLiveThirtySecondsAfterTheirLastUse) {
  Cache->AddThisBitmap(Pic(), "a");
  Cache->AddThisBitmap(Pic(), "b");
  Clock.AdvanceMs(20'000);
  EXPECT_TRUE(Cache->GetBitmapReference("a"));
  Clock.AdvanceMs(20'000);  // b was last used 40 s ago: the purge removes it
  EXPECT_TRUE(Cache->GetBitmapReference("a"));
  EXPECT_EQ(Names(*Cache), (std::vector<std::string>{"a"}));
  EXPECT_EQ(gBitmapsAlive, 1);
  Clock.AdvanceMs(20'000);
  EXPECT_TRUE(Cache->GetBitmapReference("a"));
  Clock.AdvanceMs(30'000);  // exactly 30 s after the last use
  EXPECT_TRUE(Cache->GetBitmapReference("a"));
  Clock.AdvanceMs(30'001);
  EXPECT_FALSE(Cache->GetBitmapReference("a"));
  EXPECT_EQ(Cache->Count(), 0);
}

TEST_F(BitmapCacheTest, EntriesExpireAcrossA32BitTickWrap) {
  // 40 s before the point at which a 32-bit count of milliseconds starts again from 0.
  Clock.SetMs((int64_t{1} << 32) - 40'000);
  // A cache of its own, because the one of the fixture took its first purge time before the clock
  // was set forward.
  Ref<TBitmap32Cache> cache(New<TBitmap32Cache>());
  cache->AddThisBitmap(Pic(), "a");
  Clock.AdvanceMs(25'000);
  EXPECT_TRUE(cache->GetBitmapReference("a"));
  // The look-up 15 s before the wrap moved the expiry to 15 s after it. The clock now stands 16 s
  // after the wrap, so the entry is 1 s too old, although a 32-bit tick would be smaller than at
  // the time of the add.
  Clock.AdvanceMs(31'000);  // past 2^32 ms
  EXPECT_FALSE(cache->GetBitmapReference("a"));
  EXPECT_EQ(cache->Count(), 0);
}

// Object identity tells the calls apart: AddThisBitmap stores the picture it is given, AddBitmap a
// copy of it, and GetBitmapAsCopy returns a picture that is not the stored one.
TEST_F(BitmapCacheTest, ReferencesShareCopiesDoNot) {
  Ref<IBitmap32> pic = Pic(3, 2);
  Cache->AddThisBitmap(pic, "this");
  Cache->AddBitmap(pic, "copy");
  EXPECT_EQ(Cache->GetBitmapReference("this").get(), pic.get());
  Ref<IBitmap32> stored = Cache->GetBitmapReference("copy");
  ASSERT_TRUE(stored);
  EXPECT_NE(stored.get(), pic.get());
  Ref<IBitmap32> copy = Cache->GetBitmapAsCopy("copy");
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), stored.get());
  EXPECT_EQ(copy->GetWidth(), 3);
  EXPECT_FALSE(Cache->GetBitmapAsCopy("missing"));
  // Two entries of 3 x 2 pixels at 4 bytes make 48; the copy handed out does not count.
  EXPECT_EQ(Cache->CacheSize(), 2 * 3 * 2 * 4);

  // A null picture is refused and leaves no entry under its name.
  EXPECT_FALSE(Cache->AddThisBitmap(nullptr, "null"));
  EXPECT_FALSE(Cache->AddBitmap(nullptr, "null"));
  EXPECT_FALSE(Cache->AddBitmapResize(nullptr, "null", 1, 1, true));
  EXPECT_FALSE(Cache->HasCacheItem("null"));
}

TEST_F(BitmapCacheTest, ANameAddedTwiceKeepsBothAndFindsTheFirst) {
  Ref<IBitmap32> first = Pic(), second = Pic();
  Cache->AddThisBitmap(first, "x");
  Cache->AddThisBitmap(second, "x");
  EXPECT_EQ(Cache->Count(), 2);
  EXPECT_EQ(Cache->GetBitmapReference("x").get(), first.get());
  EXPECT_FALSE(Cache->GetBitmapReference("X"));
}

TEST_F(BitmapCacheTest, AChangedFileMakesItsEntryAbsent) {
  const std::string name = File("pic.png");
  Ref<IBitmap32> old = Pic();
  Cache->AddThisBitmap(old, name);
  EXPECT_EQ(Cache->GetBitmapReference(name).get(), old.get());

  const auto written = fs::last_write_time(name);
  // The time is set explicitly, because a real rewrite could fall within the resolution of the
  // file system's clock and leave the time unchanged.
  fs::last_write_time(name, written + std::chrono::seconds(2));  // overwritten
  EXPECT_FALSE(Cache->GetBitmapReference(name));
  EXPECT_FALSE(Cache->HasCacheItem(name));

  // The picture of the new file is found although the old entry has not expired yet.
  Ref<IBitmap32> fresh = Pic();
  Cache->AddThisBitmap(fresh, name);
  EXPECT_EQ(Cache->GetBitmapReference(name).get(), fresh.get());

  fs::last_write_time(name, written - std::chrono::seconds(60));  // replaced by an older copy
  EXPECT_FALSE(Cache->GetBitmapReference(name));
  // This is the time at which the fresh picture was added, so its entry matches again: the other
  // time had only hidden it, not removed it.
  fs::last_write_time(name, written + std::chrono::seconds(2));
  EXPECT_TRUE(Cache->GetBitmapReference(name));
  // An entry that was added while its file existed is not found once the file is gone, unlike the
  // name below, which had no file from the start.
  fs::remove(name);
  EXPECT_FALSE(Cache->GetBitmapReference(name));

  Cache->AddThisBitmap(Pic(), (Dir / "never-existed.png").string());  // no file: no time check
  EXPECT_TRUE(Cache->GetBitmapReference((Dir / "never-existed.png").string()));
}

TEST_F(BitmapCacheTest, RemoveBitmapTakesTheEntryAndEveryExpiredOne) {
  Cache->AddThisBitmap(Pic(), "old");
  Clock.AdvanceMs(20'000);
  Cache->AddThisBitmap(Pic(), "gone");
  Cache->AddThisBitmap(Pic(), "gone");
  Cache->AddThisBitmap(Pic(), "kept");
  // 31 s after "old" was added, 1 s more than it may live, while the others are only 11 s old.
  Clock.AdvanceMs(11'000);  // "old" has expired, but no purge is due since the last one
  Cache->RemoveBitmap("gone");
  std::vector<std::string> names;
  for (const char* n : {"old", "gone", "kept"})
    if (Cache->HasCacheItem(n)) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"gone", "kept"}));  // only the first "gone" went
  // The second call takes the remaining entry of that name, and a name without an entry is
  // ignored.
  Cache->RemoveBitmap("gone");
  Cache->RemoveBitmap("missing");
  EXPECT_FALSE(Cache->HasCacheItem("gone"));
  EXPECT_EQ(gBitmapsAlive, 1);
}

TEST_F(BitmapCacheTest, UserDataTravelsWithItsEntry) {
  Cache->AddThisBitmap(Pic(), "a");
  Ref<IInterface> data(New<TUserData>());
  Cache->SetBitmapUserData("a", data);
  Cache->SetBitmapUserData("missing", data);
  EXPECT_EQ(Cache->GetBitmapUserData("a").get(), data.get());
  EXPECT_FALSE(Cache->GetBitmapUserData("missing"));
  // The test gives up its own reference, so the count of 1 that remains is the one held by the
  // entry.
  data = nullptr;
  EXPECT_EQ(gUserDataAlive, 1);

  Clock.AdvanceMs(25'000);
  EXPECT_TRUE(Cache->GetBitmapUserData("a"));  // a use: another 30 s
  Clock.AdvanceMs(25'000);
  EXPECT_TRUE(Cache->GetBitmapReference("a"));
  // Null releases the data at once instead of at the expiry of the entry.
  Cache->SetBitmapUserData("a", nullptr);
  EXPECT_EQ(gUserDataAlive, 0);
}

TEST_F(BitmapCacheTest, TheBoundEvictsLeastRecentlyRefreshedPictures) {
  Cache->AddThisBitmap(Pic(10, 10), "a");  // 400 bytes each
  Clock.AdvanceMs(1'000);
  Cache->AddThisBitmap(Pic(10, 10), "b");
  Clock.AdvanceMs(1'000);
  Cache->AddThisBitmap(Pic(10, 10), "c");
  Clock.AdvanceMs(1'000);
  EXPECT_TRUE(Cache->GetBitmapReference("a"));  // a now expires last
  // The three pictures take 1200 bytes. "b" expires at 31 s, "c" at 32 s and the refreshed "a" at
  // 33 s, so "b" is the one to go.
  Cache->SetMaxSize(800);
  EXPECT_EQ(Names(*Cache), (std::vector<std::string>{"a", "c"}));
  // Again 1200 bytes: "c" with 32 s goes before "a" and "d", which both expire at 33 s.
  Cache->AddThisBitmap(Pic(10, 10), "d");
  EXPECT_EQ(Cache->CacheSize(), 800);
  EXPECT_FALSE(Cache->HasCacheItem("c"));
  EXPECT_EQ(gBitmapsAlive, 2);
}

TEST(BitmapCacheService, OneSharedCacheWithoutBound) {
  UnitScope units{&InterfaceFactoryUnit, &Bitmap32CacheUnit};
  Ref<IBitmap32Cache> a = CreateInterfaceOf<IBitmap32Cache>();
  Ref<IBitmap32Cache> b = CreateInterfaceOf<IBitmap32Cache>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  Ref<ICacheControl> control = Query<ICacheControl>(a);
  ASSERT_TRUE(control);
  EXPECT_EQ(control->GetMaxSize(), 0);
  EXPECT_EQ(control->GetFreeInterval(), 10000u);
  EXPECT_TRUE(control->GetAllowItemsGreaterThanMaxSize());
  a->AddThisBitmap(Pic(), "x");
  EXPECT_TRUE(control->HasCacheItem("x"));
  // Cleared through one interface and empty through the other, since both lead to the same cache.
  control->Clear();
  EXPECT_FALSE(b->GetBitmapReference("x"));
}

// Each thread goes through 25 names of its own and 7 shared ones, far more than the 20 pictures
// allowed, so adds, evictions, removals and purges keep meeting in the same entries.
TEST_F(BitmapCacheTest, ThreadsShareOneCache) {
  Cache->SetMaxSize(20 * 16);  // room for 20 of the 2 x 2 pictures: evictions run all the time
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string own = "t" + std::to_string(t) + "_" + std::to_string(i % 25);
        const std::string shared = "shared" + std::to_string(i % 7);
        Cache->AddBitmap(Pic(), own);
        Cache->AddThisBitmap(Pic(), shared);
        // Another thread may have evicted or removed the entry since the add, so a missing copy is
        // normal and only one that was returned is checked.
        if (Ref<IBitmap32> b = Cache->GetBitmapAsCopy(shared)) {
          EXPECT_EQ(b->GetWidth(), 2);
        }
        Cache->SetBitmapUserData(own, Ref<IInterface>(New<TUserData>()));
        if (i % 10 == 0) Cache->RemoveBitmap(shared);
        if (i % 50 == 0) Cache->ForceFreeInvalidItems();
      }
    });
  }
  // The threads have to end before the checks, which need a cache that no longer changes.
  for (std::thread& t : threads) t.join();
  EXPECT_LE(Cache->CacheSize(), 20 * 16);
  Cache->Clear();
  EXPECT_EQ(Cache->CacheSize(), 0);
  EXPECT_EQ(gBitmapsAlive, 0);
  EXPECT_EQ(gUserDataAlive, 0);
}

}  // namespace test_caches
