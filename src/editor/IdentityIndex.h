#pragma once
// A map from object identities (pointers) to 32-bit numbers, kept in one array with linear
// probing: the selection and insertion walks of the view controllers ask it once per object
// and per view, where a node-based map allocated (and scattered in memory) one node per object.
// Entries are only added or given a new value; Clear empties it for the next walk.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qb {

class TIdentityIndex {
 public:
  // Empties the map and makes room for Expected entries without growing. A table much larger
  // than needed is given back, so that a small selection after a large one is emptied cheaply.
  void Clear(std::size_t Expected = 0) {
    const std::size_t want = CapacityFor(Expected);
    if (FSlots.size() > 4 * want && FSlots.size() > kMinCapacity) {
      std::vector<TSlot>(want).swap(FSlots);
    } else if (FCount > 0) {
      for (TSlot& s : FSlots) s = TSlot{};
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
      if (s.Key == Key) return &s.Value;
      if (!s.Key) return nullptr;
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
      if (s.Key == Key) return false;
      if (!s.Key) {
        s = TSlot{Key, Value};
        ++FCount;
        return true;
      }
    }
  }

 private:
  struct TSlot {
    const void* Key = nullptr;
    int32_t Value = 0;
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
      if (!s.Key) continue;
      std::size_t i = Home(s.Key, mask);
      while (FSlots[i].Key) i = (i + 1) & mask;
      FSlots[i] = s;
    }
  }

  std::vector<TSlot> FSlots;  // empty or a power of two long
  std::size_t FCount = 0;
};

}  // namespace qb
