#pragma once
// The GUID check of a document read: every object of a document must carry a GUID of its own;
// of objects sharing one, the first in pre-order keeps it and every later one gets a new one.
// TGuidSet is the set the check works with. While a TLoadGUIDCheckScope lives on the calling
// thread (a document being read into an empty object list), the list readers record the hash of
// each object's GUID as they place it, and the usual case (no GUID twice) is confirmed over the
// recorded hashes in a cache-friendly way, with no walk of the tree. Only when two hashes are
// equal (a GUID there twice, or rarely two GUIDs of one hash), or when an object arrives with
// children already (made by its record or by a converter: the read is then irregular), does the
// document check the finished tree.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Guid.h"

namespace qb {

class TSlideShow;
class TSlideShowObject;
class TSlideShowObjectList;

namespace detail {

// Both halves of a GUID mixed (the multiply-xorshift finaliser): GUIDs made by hand that differ
// in one byte still spread; the low bits pick a slot, the high ones a tag or a bucket.
inline uint64_t MixedGuidHash(const Guid& G) noexcept {
  static_assert(sizeof(Guid) == 16);
  uint64_t w[2];
  std::memcpy(w, &G, 16);
  uint64_t h = w[0] ^ (w[1] * 0x9E3779B97F4A7C15ull);
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 29;
  return h;
}

// A set of GUIDs with open addressing. The table holds 8 bytes a slot (32 bits of the hash and
// the place of the GUID in a dense array in order of insertion), at most half full: a probe
// mostly touches one slot, and the table of a 20,000-object document stays within the cache.
class TGuidSet {
 public:
  explicit TGuidSet(std::size_t Expected) {
    std::size_t n = 16;
    while (n < Expected * 2) n <<= 1;
    FSlots.assign(n, 0);
    FGuids.reserve(Expected);
  }
  // False when G is in the set already.
  bool Insert(const Guid& G) {
    if (G.IsNull()) {
      if (FHasNull) return false;
      return FHasNull = true;
    }
    if ((FGuids.size() + 1) * 2 > FSlots.size()) Grow();
    const uint64_t h = Hash(G);
    const uint64_t tag = h & 0xFFFFFFFF00000000ull;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      const uint64_t slot = FSlots[i];
      if (slot == 0) {
        FGuids.push_back(G);
        FSlots[i] = tag | FGuids.size();  // the place plus one: 0 marks an empty slot
        return true;
      }
      if ((slot & 0xFFFFFFFF00000000ull) == tag && Same(FGuids[(slot & 0xFFFFFFFFull) - 1], G)) return false;
    }
  }

 private:
  static bool Same(const Guid& A, const Guid& B) noexcept { return std::memcmp(&A, &B, sizeof(Guid)) == 0; }
  static uint64_t Hash(const Guid& G) noexcept { return MixedGuidHash(G); }
  void Grow() {
    FSlots.assign(FSlots.size() * 2, 0);
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t k = 0; k < FGuids.size(); ++k) {
      const uint64_t h = Hash(FGuids[k]);
      std::size_t i = static_cast<std::size_t>(h) & mask;
      while (FSlots[i] != 0) i = (i + 1) & mask;
      FSlots[i] = (h & 0xFFFFFFFF00000000ull) | (k + 1);
    }
  }
  std::vector<uint64_t> FSlots;
  std::vector<Guid> FGuids;
  bool FHasNull = false;
};

// True when no two of the hashes are equal (so no GUID of theirs is there twice; equal hashes
// may still come from different GUIDs). Cache-friendly for many: the hashes are sorted into 256
// buckets by their top byte, and each bucket is checked with a small table of its own.
bool AllHashesDistinct(const std::vector<uint64_t>& Hashes);

class TLoadGUIDCheckScope {
 public:
  // ExpectedObjects sizes the record of the read (it grows when more come).
  TLoadGUIDCheckScope(TSlideShow* Show, bool Active, std::size_t ExpectedObjects);
  ~TLoadGUIDCheckScope();
  TLoadGUIDCheckScope(const TLoadGUIDCheckScope&) = delete;
  TLoadGUIDCheckScope& operator=(const TLoadGUIDCheckScope&) = delete;

  // True when every object of the read was recorded as it was placed.
  bool Complete() const noexcept { return FActive && !FIrregular; }
  // True when the recorded hashes all differ: for a complete read, no object of the document
  // shares its GUID.
  bool AllDistinct() const { return AllHashesDistinct(FHashes); }

  // Called by the list reader for each object it placed in List (nothing without an active
  // scope on this thread, or for a list of another document).
  static void Placed(TSlideShowObjectList* List, TSlideShowObject* Obj);
  // A converter made an object: what it made is not known to be in pre-order.
  static void MarkIrregular() noexcept;
  // The innermost active scope of this thread, or nil.
  static TLoadGUIDCheckScope* Current() noexcept;

 private:
  TSlideShow* FShow;
  bool FActive;
  bool FIrregular = false;
  std::vector<uint64_t> FHashes;  // the placed objects' GUIDs' hashes (MixedGuidHash)
  TLoadGUIDCheckScope* FOuter = nullptr;
};

}  // namespace detail
}  // namespace qb
