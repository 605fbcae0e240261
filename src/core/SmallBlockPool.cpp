#include "core/SmallBlockPool.h"

#include <algorithm>
#include <cstdint>

namespace qb {

// ---- the threads' caches of the process-wide pool
//
// Each thread keeps a few dozen free blocks per size class of the process-wide pool and trades
// them with the pool a chain at a time, so that making and freeing an object usually takes no
// lock: a document load makes tens of thousands of objects one after the other, and every
// locked operation waits for the writes to the previous (cold) blocks before it goes on. Chains
// a thread hands back are kept whole and handed out whole, without walking them. A thread's
// cached blocks go back to the pool when it ends; blocks may be freed on any thread.

namespace {

constexpr std::size_t kBlockClasses = TSmallBlockPool::kMaxBlock / TSmallBlockPool::kGranule;

// The blocks traded with the pool at a time: 32 small ones, fewer of the large sizes (about
// 16 KB), at least 4. A thread keeps at most twice as many per class.
constexpr std::size_t ChainLength(std::size_t Class) noexcept {
  return std::clamp<std::size_t>(16384 / ((Class + 1) * TSmallBlockPool::kGranule), 4, 32);
}

struct TBlockChain {
  void* First;  // linked through the blocks' first word; the last link is nil
  std::size_t Count;
};

TSmallBlockPool* gProcessPool = nullptr;
// The chains handed back to the process-wide pool, per size class (under the pool's lock).
std::vector<TBlockChain>* gProcessPoolChains = nullptr;

void*& Link(void* Block) noexcept { return *static_cast<void**>(Block); }

// Plain data, so that it stays usable after the thread's destructors have run (it is zero at
// the thread's start).
struct TThreadBlockCache {
  void* Head[kBlockClasses];
  uint32_t Count[kBlockClasses];
  bool Registered;
  bool Gone;  // the thread is ending: blocks go to the pool directly
};
thread_local TThreadBlockCache tBlockCache;

// Hands a thread's cached blocks back to the pool when the thread ends.
struct TThreadBlockCacheReturn {
  bool Armed = false;
  ~TThreadBlockCacheReturn() {
    TThreadBlockCache& cache = tBlockCache;
    cache.Gone = true;
    for (std::size_t c = 0; c < kBlockClasses; ++c) {
      void* b = cache.Head[c];
      cache.Head[c] = nullptr;
      cache.Count[c] = 0;
      while (b) {
        void* next = Link(b);
        gProcessPool->Deallocate(b, (c + 1) * TSmallBlockPool::kGranule);
        b = next;
      }
    }
  }
};
thread_local TThreadBlockCacheReturn tBlockCacheReturn;

// Arranges for the thread's cache to be handed back at the thread's end; false once it was.
bool CacheUsable(TThreadBlockCache& Cache) {
  if (Cache.Gone) [[unlikely]] return false;
  if (!Cache.Registered) [[unlikely]] {
    tBlockCacheReturn.Armed = true;  // its first use registers its destructor
    Cache.Registered = true;
  }
  return true;
}

}  // namespace

TSmallBlockPool::~TSmallBlockPool() {
  for (void* s : FSlabs) ::operator delete(s, std::align_val_t(kLine));
}

void* TSmallBlockPool::Allocate(std::size_t Size) {
  if (Size > kMaxBlock) return ::operator new(Size);
  const std::size_t c = ClassOf(Size);
  const std::size_t bytes = (c + 1) * kGranule;
  // A new block from the newest slab, taking a new slab when it is used up (under FLock).
  // Blocks of whole cache lines start on a line, so that each touches no more lines than it
  // must; the gap before such a block goes onto the free lists of the small sizes.
  auto release = [&](std::size_t rest) {
    while (rest >= kGranule) {
      const std::size_t piece = std::min(rest, kMaxBlock);
      const std::size_t rc = piece / kGranule - 1;
      auto* r = reinterpret_cast<TFreeBlock*>(FCursor);
      r->Next = FFree[rc];
      FFree[rc] = r;
      FCursor += (rc + 1) * kGranule;
      rest -= (rc + 1) * kGranule;
    }
  };
  auto gapBefore = [&]() -> std::size_t {
    if (bytes % kLine != 0) return 0;
    return (kLine - reinterpret_cast<std::uintptr_t>(FCursor) % kLine) % kLine;
  };
  auto carve = [&]() -> void* {
    if (static_cast<std::size_t>(FEnd - FCursor) < gapBefore() + bytes) {
      // The rest of the old slab (less than one block of this size) goes onto the free lists
      // of the sizes it fits, largest first, so nothing of it is lost.
      release(static_cast<std::size_t>(FEnd - FCursor));
      // The slab list grows by doubling (a reserve of one more each time copied the whole list
      // per slab: quadratic in the memory the pool holds); it may throw here, nothing changed yet.
      if (FSlabs.size() == FSlabs.capacity()) FSlabs.reserve(FSlabs.empty() ? 64 : 2 * FSlabs.size());
      char* slab = static_cast<char*>(::operator new(kSlabBytes, std::align_val_t(kLine)));
      FSlabs.push_back(slab);
      FCursor = slab;
      FEnd = slab + kSlabBytes;
    }
    release(gapBefore());
    void* b = FCursor;
    FCursor += bytes;
    return b;
  };
  if (this == gProcessPool) {
    TThreadBlockCache& cache = tBlockCache;
    if (void* b = cache.Head[c]) [[likely]] {
      void* next = Link(b);
      cache.Head[c] = next;
      --cache.Count[c];
      // The block the next request of this size gets is fetched for writing meanwhile, all of
      // its cache lines: a document load makes one object after the other, and each would
      // otherwise wait for every line of its (cold) block as the constructors write it. It is
      // also the block whose first word the next request reads.
      if (next) [[likely]]
        for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(static_cast<char*>(next) + at, 1);
      return b;
    }
    if (CacheUsable(cache)) {
      // The cache is empty: one chain under one lock, a whole one handed back before, else
      // blocks of the free list and the slab.
      std::lock_guard g(FLock);
      std::vector<TBlockChain>& chains = gProcessPoolChains[c];
      void* first = nullptr;
      std::size_t n = 0;
      if (!chains.empty()) {
        first = chains.back().First;
        n = chains.back().Count;
        chains.pop_back();
      } else {
        // Blocks of the free list when it has any, else new ones from the slab.
        const std::size_t want = ChainLength(c);
        const bool fromList = FFree[c] != nullptr;
        void* last = nullptr;
        try {
          while (n < want && (!fromList || FFree[c])) {
            void* b = FFree[c];
            if (b) FFree[c] = FFree[c]->Next;
            else b = carve();
            Link(b) = nullptr;
            if (last) Link(last) = b;
            else first = b;
            last = b;
            ++n;
          }
        } catch (...) {
          if (n == 0) throw;  // nothing taken; with some, the cache gets fewer
        }
      }
      cache.Head[c] = Link(first);
      cache.Count[c] = static_cast<uint32_t>(n - 1);
      return first;
    }
  }
  std::lock_guard g(FLock);
  if (TFreeBlock* b = FFree[c]) {
    FFree[c] = b->Next;
    return b;
  }
  if (this == gProcessPool && !gProcessPoolChains[c].empty()) {
    // One block off a chain handed back whole; the rest of it becomes the free list.
    void* b = gProcessPoolChains[c].back().First;
    gProcessPoolChains[c].pop_back();
    FFree[c] = static_cast<TFreeBlock*>(Link(b));
    return b;
  }
  return carve();
}

void TSmallBlockPool::Deallocate(void* Block, std::size_t Size) noexcept {
  if (!Block) return;
  if (Size > kMaxBlock) {
    ::operator delete(Block);
    return;
  }
  const std::size_t c = ClassOf(Size);
  if (this == gProcessPool) {
    TThreadBlockCache& cache = tBlockCache;
    if (CacheUsable(cache)) [[likely]] {
      Link(Block) = cache.Head[c];
      cache.Head[c] = Block;
      const std::size_t keep = ChainLength(c);
      if (++cache.Count[c] <= 2 * keep) [[likely]] return;
      // Too many: the blocks freed last stay, the chain below them goes back to the pool.
      void* cut = Block;
      for (std::size_t i = 1; i < keep; ++i) cut = Link(cut);
      void* first = Link(cut);
      Link(cut) = nullptr;
      const std::size_t n = cache.Count[c] - keep;
      cache.Count[c] = static_cast<uint32_t>(keep);
      std::lock_guard g(FLock);
      try {
        gProcessPoolChains[c].push_back({first, n});
      } catch (...) {
        // No room to keep it whole: spliced onto the free list.
        void* last = first;
        while (Link(last)) last = Link(last);
        Link(last) = FFree[c];
        FFree[c] = static_cast<TFreeBlock*>(first);
      }
      return;
    }
  }
  auto* b = static_cast<TFreeBlock*>(Block);
  std::lock_guard g(FLock);
  b->Next = FFree[c];
  FFree[c] = b;
}

std::size_t TSmallBlockPool::SlabBytes() {
  std::lock_guard g(FLock);
  return FSlabs.size() * kSlabBytes;
}

std::size_t TSmallBlockPool::FreeBlocks(std::size_t Size) {
  if (Size > kMaxBlock) return 0;
  const std::size_t c = ClassOf(Size);
  std::lock_guard g(FLock);
  std::size_t n = 0;
  for (TFreeBlock* b = FFree[c]; b; b = b->Next) ++n;
  if (this == gProcessPool)
    for (const TBlockChain& ch : gProcessPoolChains[c]) n += ch.Count;
  return n;
}

TSmallBlockPool& ObjectBlockPool() {
  static TSmallBlockPool* pool = [] {
    gProcessPoolChains = new std::vector<TBlockChain>[kBlockClasses];
    auto* p = new TSmallBlockPool;
    gProcessPool = p;
    return p;
  }();
  return *pool;
}

}  // namespace qb
