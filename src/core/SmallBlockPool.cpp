#include "core/SmallBlockPool.h"

#include <cstdint>

namespace qb {

TSmallBlockPool::~TSmallBlockPool() {
  for (void* s : FSlabs) ::operator delete(s);
}

void* TSmallBlockPool::Allocate(std::size_t Size) {
  if (Size > kMaxBlock) return ::operator new(Size);
  const std::size_t c = ClassOf(Size);
  std::lock_guard g(FLock);
  if (TFreeBlock* b = FFree[c]) {
    FFree[c] = b->Next;
    return b;
  }
  const std::size_t bytes = (c + 1) * kGranule;
  if (static_cast<std::size_t>(FEnd - FCursor) < bytes) {
    // The rest of the old slab (less than one block of this size) goes onto the free lists of
    // the sizes it fits, largest first, so nothing of it is lost.
    while (FEnd - FCursor >= static_cast<std::ptrdiff_t>(kGranule)) {
      std::size_t rest = static_cast<std::size_t>(FEnd - FCursor);
      if (rest > kMaxBlock) rest = kMaxBlock;
      const std::size_t rc = rest / kGranule - 1;
      auto* r = reinterpret_cast<TFreeBlock*>(FCursor);
      r->Next = FFree[rc];
      FFree[rc] = r;
      FCursor += (rc + 1) * kGranule;
    }
    // The slab list grows by doubling (a reserve of one more each time copied the whole list
    // per slab: quadratic in the memory the pool holds); it may throw here, nothing changed yet.
    if (FSlabs.size() == FSlabs.capacity()) FSlabs.reserve(FSlabs.empty() ? 64 : 2 * FSlabs.size());
    char* slab = static_cast<char*>(::operator new(kSlabBytes));
    FSlabs.push_back(slab);
    FCursor = slab;
    FEnd = slab + kSlabBytes;
  }
  void* b = FCursor;
  FCursor += bytes;
  return b;
}

void TSmallBlockPool::Deallocate(void* Block, std::size_t Size) noexcept {
  if (!Block) return;
  if (Size > kMaxBlock) {
    ::operator delete(Block);
    return;
  }
  auto* b = static_cast<TFreeBlock*>(Block);
  const std::size_t c = ClassOf(Size);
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
  std::lock_guard g(FLock);
  std::size_t n = 0;
  for (TFreeBlock* b = FFree[ClassOf(Size)]; b; b = b->Next) ++n;
  return n;
}

TSmallBlockPool& ObjectBlockPool() {
  static TSmallBlockPool* pool = new TSmallBlockPool;
  return *pool;
}

}  // namespace qb
