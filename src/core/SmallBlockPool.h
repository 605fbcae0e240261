#pragma once
// A pool of small memory blocks for classes whose objects are made and freed by the ten
// thousand: the objects of a document (a load makes one per record, a paste clones them, an
// undo step keeps copies). The general allocator serves such bursts badly: the blocks a
// closed document freed either go back to the system and are faulted in again page by page,
// or pile up in its bins, which it sorts on later requests. The pool keeps freed blocks on a
// free list per size (16-byte steps up to kMaxBlock bytes) and carves new ones from 64 KB
// slabs, so the next document reuses the memory at once. Memory stays with the pool until the
// pool goes (the process-wide pool never goes). Larger requests go to the general allocator.
//
// A class opts in with QB_SMALL_BLOCK_ALLOCATION inside its body; its derived classes inherit
// it (a virtual destructor hands the most derived class's size to the sized delete). Builds
// with AddressSanitizer or ThreadSanitizer bypass the pool, so that their checks (leaks, use
// after free, races) still see every object.
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

namespace qb {

class TSmallBlockPool {
 public:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kMaxBlock = 2048;
  static constexpr std::size_t kSlabBytes = 64 * 1024;
  static constexpr std::size_t kLine = 64;  // the cache line

  TSmallBlockPool() = default;
  // Gives the slabs back; every block must have been returned before.
  ~TSmallBlockPool();
  TSmallBlockPool(const TSmallBlockPool&) = delete;
  TSmallBlockPool& operator=(const TSmallBlockPool&) = delete;

  // A block of at least Size bytes aligned to 16 (Size 0 counts as 1); throws std::bad_alloc.
  void* Allocate(std::size_t Size);
  // Returns a block that Allocate gave for the same Size.
  void Deallocate(void* Block, std::size_t Size) noexcept;

  // Bytes held in slabs (blocks in use and free ones).
  std::size_t SlabBytes();
  // Free blocks of the size class that Size falls into.
  std::size_t FreeBlocks(std::size_t Size);

 private:
  struct TFreeBlock {
    TFreeBlock* Next;
  };
  static std::size_t ClassOf(std::size_t Size) noexcept { return Size == 0 ? 0 : (Size - 1) / kGranule; }

  std::mutex FLock;
  TFreeBlock* FFree[kMaxBlock / kGranule] = {};
  std::vector<void*> FSlabs;
  char* FCursor = nullptr;  // the unused rest of the newest slab
  char* FEnd = nullptr;
};

// The process-wide pool (made on first use, never destroyed: objects may be freed while
// static objects are being destroyed).
TSmallBlockPool& ObjectBlockPool();

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QB_SMALL_BLOCK_POOL_ACTIVE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QB_SMALL_BLOCK_POOL_ACTIVE 0
#endif
#endif
#ifndef QB_SMALL_BLOCK_POOL_ACTIVE
#define QB_SMALL_BLOCK_POOL_ACTIVE 1
#endif

#if QB_SMALL_BLOCK_POOL_ACTIVE
#define QB_SMALL_BLOCK_ALLOCATION                                                                     \
 public:                                                                                              \
  static void* operator new(std::size_t Size) { return ::qb::ObjectBlockPool().Allocate(Size); }      \
  static void operator delete(void* Block, std::size_t Size) noexcept {                               \
    ::qb::ObjectBlockPool().Deallocate(Block, Size);                                                  \
  }                                                                                                   \
                                                                                                      \
 private:
#else
#define QB_SMALL_BLOCK_ALLOCATION
#endif

}  // namespace qb
