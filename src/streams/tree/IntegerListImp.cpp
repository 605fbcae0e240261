/*
 * Keeps the integers in one vector and answers the list interface from it. Index errors are raised
 * before the vector is touched, and copying between lists uses only the interface, so a source may
 * be another implementation.
 */
#include "streams/tree/IntegerListImp.h"

#include <algorithm>
#include <cstdlib>

namespace qb {

void TIntegerList::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FList.size())) RaiseListIndexError(Index);
}

int32_t TIntegerList::Add(int32_t Value) {
  FList.push_back(Value);
  return Count() - 1;
}

void TIntegerList::Insert(int32_t Index, int32_t Value) {
  // Unlike CheckIndex, this accepts Index equal to Count, which inserts at the end.
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  FList.insert(FList.begin() + Index, Value);
}

int32_t TIntegerList::IndexOf(int32_t Value) {
  const auto it = std::find(FList.begin(), FList.end(), Value);
  return it == FList.end() ? -1 : static_cast<int32_t>(it - FList.begin());
}

int32_t TIntegerList::GetItem(int32_t Index) {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)];
}

void TIntegerList::SetItem(int32_t Index, int32_t Value) {
  CheckIndex(Index);
  FList[static_cast<std::size_t>(Index)] = Value;
}

void TIntegerList::AddValues(int32_t FromValue, int32_t ToValue, int32_t Step) {
  // 64-bit steps: the walk may pass the 32-bit range near its ends without wrapping.
  const int64_t step = std::llabs(static_cast<int64_t>(Step));
  if (step == 0) {
    FList.push_back(FromValue);
    return;
  }
  if (FromValue <= ToValue) {
    // The sign of Step is ignored; the bounds give the direction. From 1 to 10 with step 4 appends
    // 1, 5, 9; from 10 to 1 with step 4 appends 10, 6, 2.
    for (int64_t v = FromValue; v <= ToValue; v += step) FList.push_back(static_cast<int32_t>(v));
  } else {
    for (int64_t v = FromValue; v >= ToValue; v -= step) FList.push_back(static_cast<int32_t>(v));
  }
}

void TIntegerList::Delete(int32_t Index) {
  CheckIndex(Index);
  FList.erase(FList.begin() + Index);
}

int32_t TIntegerList::Remove(int32_t Value) {
  const int32_t i = IndexOf(Value);
  if (i >= 0) FList.erase(FList.begin() + i);
  return i;
}

Ref<IIntegerList> TIntegerList::Clone() {
  TObject* made = ClassType().Create();
  auto* list = dynamic_cast<TIntegerList*>(made);
  if (!list) {  // a class that is no integer list cannot be a clone of one
    made->Free();
    return nullptr;
  }
  // The reference is taken before Assign, so an exception there releases the half-made copy.
  Ref<IIntegerList> result(list);
  result->Assign(this);
  return result;
}

void TIntegerList::Assign(IIntegerList* Src) {
  if (!Src) {
    FList.clear();
    return;
  }
  if (SameInterfaceObject(static_cast<IInterface*>(Src), static_cast<IInterface*>(static_cast<IIntegerList*>(this))))
    return;
  // Values are gathered aside and moved in at the end, so an exception from Src leaves the old
  // contents whole.
  std::vector<int32_t> values;
  const int32_t n = Src->Count();
  values.reserve(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) values.push_back(Src->GetItem(i));
  FList = std::move(values);
}

void TIntegerList::Sort() { std::sort(FList.begin(), FList.end()); }

// Summing in 64 bits keeps large values from overflowing. For -3 and -4 the sum -7 divided by 2
// gives -3, not -4.
int32_t TIntegerList::Average() {
  if (FList.empty()) return 0;
  int64_t sum = 0;
  for (int32_t v : FList) sum += v;
  return static_cast<int32_t>(sum / static_cast<int64_t>(FList.size()));
}

void TIntegerList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < Count()) throw EListError(ResFmt(SListCapacityError, NewCapacity));
  if (static_cast<std::size_t>(NewCapacity) > FList.capacity()) {
    FList.reserve(static_cast<std::size_t>(NewCapacity));
  } else if (static_cast<std::size_t>(NewCapacity) < FList.capacity()) {
    // reserve never shrinks a vector, so a smaller one is filled and swapped in. The values fit
    // because the count was checked against NewCapacity above.
    std::vector<int32_t> smaller;
    smaller.reserve(static_cast<std::size_t>(NewCapacity));
    smaller.assign(FList.begin(), FList.end());
    FList.swap(smaller);
  }
}

}  // namespace qb
