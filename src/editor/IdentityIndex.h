#pragma once
// A map from object identities (pointers) to 32-bit numbers, kept in one array with linear
// probing: the selection and insertion walks of the view controllers ask it once per object
// and per view, where a node-based map allocated (and scattered in memory) one node per object.
// Entries are only added or given a new value; Clear empties it for the next walk at once
// (each slot carries the number of the walk that filled it) and keeps the table, so that the
// next selection of as many objects neither allocates nor touches fresh memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb {

class TIdentityIndex {
 public:
  // Empties the map and makes room for Expected entries without growing.
  void Clear(std::size_t Expected = 0) {
    if (++FWalk == 0) {
      // The walk numbers went round: every slot is marked empty once.
      for (TSlot& s : FSlots) s.Walk = 0;
      FWalk = 1;
    }
    FCount = 0;
    Reserve(Expected);
  }

  // Room for Count entries in all without growing.
  void Reserve(std::size_t Count) {
    const std::size_t want = CapacityFor(Count);
    if (want > FSlots.size()) Rehash(want);
  }

  std::size_t Size() const noexcept { return FCount; }

  // The value stored for Key, or null.
  int32_t* Find(const void* Key) noexcept {
    if (!Key || FSlots.empty()) return nullptr;
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = Home(Key, mask);; i = (i + 1) & mask) {
      TSlot& s = FSlots[i];
      if (s.Walk != FWalk) return nullptr;
      if (s.Key == Key) return &s.Value;
    }
  }

  // Stores Value for Key unless Key is there already; true when it was added. Null keys are
  // never stored (false).
  bool Insert(const void* Key, int32_t Value) {
    if (!Key) return false;
    if (2 * (FCount + 1) > FSlots.size()) Rehash(CapacityFor(FCount + 1));
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = Home(Key, mask);; i = (i + 1) & mask) {
      TSlot& s = FSlots[i];
      if (s.Walk != FWalk) {
        s = TSlot{Key, Value, FWalk};
        ++FCount;
        return true;
      }
      if (s.Key == Key) return false;
    }
  }

 private:
  struct TSlot {
    const void* Key = nullptr;
    int32_t Value = 0;
    uint32_t Walk = 0;  // the slot is used when this is the map's FWalk
  };
  static constexpr std::size_t kMinCapacity = 16;

  // A power of two at least twice Count (at most half full).
  static std::size_t CapacityFor(std::size_t Count) noexcept {
    std::size_t c = kMinCapacity;
    while (c < 2 * Count) c *= 2;
    return c;
  }
  // Fibonacci hashing of the address without its alignment bits.
  static std::size_t Home(const void* Key, std::size_t Mask) noexcept {
    const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Key)) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h >> 32) & Mask;
  }
  void Rehash(std::size_t Capacity) {
    std::vector<TSlot> old(Capacity);
    old.swap(FSlots);
    const std::size_t mask = FSlots.size() - 1;
    for (const TSlot& s : old) {
      if (s.Walk != FWalk) continue;
      std::size_t i = Home(s.Key, mask);
      while (FSlots[i].Walk == FWalk) i = (i + 1) & mask;
      FSlots[i] = s;
    }
  }

  std::vector<TSlot> FSlots;  // empty or a power of two long
  std::size_t FCount = 0;
  uint32_t FWalk = 1;  // slots of other walks count as empty
};

}  // namespace qb
