/*
 * Supplies the error raisers of the interface lists, an ordering by object identity, makers of
 * plain lists and the untyped pointer list. That list changes FList first and calls Notify
 * afterwards, so a handler sees the new state; null items are stored but not reported.
 */
#include "core/InterfaceLists.h"

namespace qb {

void RaiseArgumentOutOfRange() { throw EArgumentOutOfRangeException(LoadResString(SArgumentOutOfRange)); }

void RaiseInvalidListItem() { throw EInvalidCast(LoadResString(SInvalidListItem)); }

void RaiseListIndexError(int32_t Index) { throw EListError(ResFmt(SListIndexError, Index)); }

// Orders by the address of each object's IInterface, so two interfaces of one object compare as 0.
// The addresses are compared as integers because "<" on unrelated pointers has no specified
// result.
int CompareIdentities(IInterface* Left, IInterface* Right) noexcept {
  Ref<IInterface> l = Query<IInterface>(Left), r = Query<IInterface>(Right);
  const auto a = reinterpret_cast<std::uintptr_t>(l.get()), b = reinterpret_cast<std::uintptr_t>(r.get());
  return a < b ? -1 : (a > b ? 1 : 0);
}

Ref<IInterfaceList<>> NewPlainInterfaceList() {
  return Query<IInterfaceList<>>(NewInterfaceList<IInterface>());
}

void CreateSingleItemInterfaceList(IInterface* Item, Ref<IInterfaceList<>>& List) {
  List = NewPlainInterfaceList();
  List->Add(Item);
}

}  // namespace qb

namespace qb {

void TInterfacedList<void>::CheckIndex(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseListIndexError(Index);
}

void* TInterfacedList<void>::Get(int32_t Index) const {
  CheckIndex(Index);
  return FList[static_cast<std::size_t>(Index)];
}

void TInterfacedList<void>::Put(int32_t Index, void* Item) {
  CheckIndex(Index);
  void* old = FList[static_cast<std::size_t>(Index)];
  // Storing the same pointer again is no change and sends no notifications.
  if (old == Item) return;
  FList[static_cast<std::size_t>(Index)] = Item;
  if (old) Notify(old, lnDeleted);
  if (Item) Notify(Item, lnAdded);
}

int32_t TInterfacedList<void>::Add(void* Item) {
  FList.push_back(Item);
  if (Item) Notify(Item, lnAdded);
  return Count() - 1;
}

void TInterfacedList<void>::Insert(int32_t Index, void* Item) {
  // Index may equal Count(), which appends.
  if (Index < 0 || Index > Count()) RaiseListIndexError(Index);
  FList.insert(FList.begin() + Index, Item);
  if (Item) Notify(Item, lnAdded);
}

void TInterfacedList<void>::Delete(int32_t Index) {
  CheckIndex(Index);
  void* old = FList[static_cast<std::size_t>(Index)];
  FList.erase(FList.begin() + Index);
  if (old) Notify(old, lnDeleted);
}

// Deletes singly from the end, so that each non-null item is reported and none has to be shifted.
void TInterfacedList<void>::Clear() {
  while (!FList.empty()) Delete(Count() - 1);
  FList.shrink_to_fit();
}

int32_t TInterfacedList<void>::IndexOf(void* Item) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i] == Item) return static_cast<int32_t>(i);
  return -1;
}

// Removes the first match only and returns its former index, or -1.
int32_t TInterfacedList<void>::Remove(void* Item) {
  const int32_t i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

void TInterfacedList<void>::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[static_cast<std::size_t>(Index1)], FList[static_cast<std::size_t>(Index2)]);
}

void TInterfacedList<void>::Move(int32_t CurIndex, int32_t NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  void* item = FList[static_cast<std::size_t>(CurIndex)];
  FList.erase(FList.begin() + CurIndex);
  // NewIndex is the final position, counted after the removal: in A B C D, moving 0 to 2 gives B C
  // D, then B C A D. Nothing enters or leaves the list, so Notify is not called.
  FList.insert(FList.begin() + NewIndex, item);
}

}  // namespace qb
