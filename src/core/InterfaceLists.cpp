#include "core/InterfaceLists.h"

namespace qb {

void RaiseArgumentOutOfRange() { throw EArgumentOutOfRangeException(LoadResString(SArgumentOutOfRange)); }

void RaiseInvalidListItem() { throw EInvalidCast(LoadResString(SInvalidListItem)); }

void RaiseListIndexError(int32_t Index) { throw EListError(ResFmt(SListIndexError, Index)); }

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
