/*
 * Supplies the raising default of object assignment and the reference counting of plug-in objects.
 * The count starts at 2, AfterConstruction lowers it to 1 for the owner, and interface mode drops
 * that hold too, so that the last _Release frees the object.
 */
#include "core/Plugin.h"

namespace qb {

void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  // Without a source the target is passed to itself, which AssignTo reports as "Cannot assign a
  // nil to a TFoo".
  AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) {
  const std::string src = ClassName();
  const std::string dst = Dest ? Dest->ClassName() : std::string("nil");
  throw EConvertError(ResFmt(SAssignError, src == dst && Dest == this ? std::string("nil") : src, dst));
}

void TPlugin::Assign(TPersistent*) {}

HResult TInterfacedPlugin::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  if (iid == IInterface::IID || iid == IInterfacedPlugin::IID) {
    *out = static_cast<IInterfacedPlugin*>(this);
    _AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

int32_t TInterfacedPlugin::_Release() noexcept {
  // Kept in n because the object may be gone after Free.
  const int32_t n = --FRefCount;
  if (n == 0) {
    try {
      Free();
    } catch (...) {
      // Refused destruction (references still out): the plugin stays rather than dangle.
    }
  }
  return n;
}

void TInterfacedPlugin::AfterConstruction() { --FRefCount; }

void TInterfacedPlugin::BeforeDestruction() {
  const int32_t n = FRefCount.load();
  if (FActAsInterface ? n != 0 : n != 1) RaiseStillReferenced(n, ClassName());
}

void TInterfacedPlugin::SetActAsInterface(bool Value) {
  if (Value == FActAsInterface) return;
  FActAsInterface = Value;
  // Reaching 0 here frees nothing; a later _AddRef and _Release pair does.
  if (Value) --FRefCount;
  else ++FRefCount;
}

Ref<IInterfaceList<>> TInterfacedPlugin::GetInterfaceList(const Ref<IInterfaceList<>>& List) {
  return List ? List : NewPlainInterfaceList();
}

}  // namespace qb
