#pragma once
// Numeric helpers: the plain (uncounted) integer list of the numeric helpers and the rounding
// helpers for memory alignment.
#include <cstdint>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"

namespace qb {

namespace MathTools {

// A plain list of 32-bit integers with a few extra operations.
class TIntegerList : public TObject {
  QB_CLASS(TIntegerList, TObject)
 public:
  TIntegerList() = default;

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  int32_t Get(int32_t Index) const;
  void Put(int32_t Index, int32_t Value);
  int32_t Add(int32_t Value);
  void Insert(int32_t Index, int32_t Value);
  void Delete(int32_t Index);
  void Clear() noexcept { FItems.clear(); }
  int32_t IndexOf(int32_t Value) const;
  int32_t Remove(int32_t Value);

  // Appends every integer from FromValue to ToValue inclusive, descending when ToValue is the
  // smaller.
  void AddValues(int32_t FromValue, int32_t ToValue);
  void Assign(const TIntegerList& Src);
  // 64-bit sum divided by the count, truncated toward zero; 0 for an empty list.
  int32_t Average() const;
  // A new list of this base class (never of a descendant) with the same values.
  Owned<TIntegerList> Clone() const;
  void Sort();

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  void CheckIndex(int32_t Index) const;
  std::vector<int32_t> FItems;
};

}  // namespace MathTools

// (Value + 15) with the lowest 4 bits cleared, in 32-bit arithmetic.
int32_t AlignTo16(int32_t Value) noexcept;
// (Value + 4095) with the lowest 12 bits cleared, in 32-bit arithmetic.
int32_t AlignTo4096(int32_t Value) noexcept;

}  // namespace qb
