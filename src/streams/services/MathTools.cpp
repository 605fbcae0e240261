/*
 * Keeps 32-bit integers in a growable vector behind range-checked access, and rounds sizes up to
 * 16 or 4096 by masking off low bits.
 */
#include "streams/services/MathTools.h"

#include <algorithm>

namespace qb {

namespace MathTools {

void TIntegerList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
}

int32_t TIntegerList::Get(int32_t Index) const {
  CheckIndex(Index);
  return FItems[static_cast<std::size_t>(Index)];
}

void TIntegerList::Put(int32_t Index, int32_t Value) {
  CheckIndex(Index);
  FItems[static_cast<std::size_t>(Index)] = Value;
}

int32_t TIntegerList::Add(int32_t Value) {
  FItems.push_back(Value);
  return Count() - 1;
}

void TIntegerList::Insert(int32_t Index, int32_t Value) {
  // Index may equal Count(), which appends; CheckIndex would refuse that position.
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  FItems.insert(FItems.begin() + Index, Value);
}

void TIntegerList::Delete(int32_t Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

int32_t TIntegerList::IndexOf(int32_t Value) const {
  const auto it = std::find(FItems.begin(), FItems.end(), Value);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// Takes out the first match only, later duplicates stay; answers the index it had, or -1.
int32_t TIntegerList::Remove(int32_t Value) {
  const int32_t i = IndexOf(Value);
  if (i >= 0) Delete(i);
  return i;
}

void TIntegerList::AddValues(int32_t FromValue, int32_t ToValue) {
  // 64-bit counter: a range that ends at a 32-bit limit must not wrap.
  if (ToValue >= FromValue) {
    for (int64_t v = FromValue; v <= ToValue; ++v) FItems.push_back(static_cast<int32_t>(v));
  } else {
    // From 5 to 3 this appends 5, 4, 3; equal bounds take the branch above and append one value.
    for (int64_t v = FromValue; v >= ToValue; --v) FItems.push_back(static_cast<int32_t>(v));
  }
}

void TIntegerList::Assign(const TIntegerList& Src) {
  if (&Src != this) FItems = Src.FItems;
}

int32_t TIntegerList::Average() const {
  if (FItems.empty()) return 0;
  int64_t sum = 0;
  for (int32_t v : FItems) sum += v;
  // The count is cast to signed because an unsigned divisor would turn a negative sum into a huge
  // number; -3 and -4 give -7 / 2 = -3.
  return static_cast<int32_t>(sum / static_cast<int64_t>(FItems.size()));
}

Owned<TIntegerList> TIntegerList::Clone() const {
  Owned<TIntegerList> copy(New<TIntegerList>());
  copy->Assign(*this);
  return copy;
}

void TIntegerList::Sort() { std::sort(FItems.begin(), FItems.end()); }

}  // namespace MathTools

int32_t AlignTo16(int32_t Value) noexcept {
  // Unsigned addition wraps where signed overflow would be undefined. 17 becomes 32, 16 stays 16,
  // -17 becomes -16.
  return static_cast<int32_t>((static_cast<uint32_t>(Value) + 15u) & ~uint32_t{15});
}

int32_t AlignTo4096(int32_t Value) noexcept {
  // 4097 + 4095 = 8192 is kept; 0 stays 0.
  return static_cast<int32_t>((static_cast<uint32_t>(Value) + 4095u) & ~uint32_t{4095});
}

}  // namespace qb
