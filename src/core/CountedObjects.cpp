/*
 * Implements the life cycle of counted objects: the count starts at 1 during construction, loses
 * that hold afterwards, and the release that reaches 0 frees the object. Switchable objects can
 * keep the hold for an owner instead, aggregated objects pass their counting to a controller, and
 * creators build objects from class metadata and return them as references.
 */
#include "core/CountedObjects.h"

#include <atomic>

namespace qb {

void RaiseStillReferenced(int32_t count, const std::string& className) {
  throw Exception(LoadResString(SInterfaceStillReferenced) + std::to_string(count) + " " + className);
}

HResult TInterfaceImp::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  if (iid == IInterface::IID) {
    *out = AsIInterface();
    _AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

int32_t TInterfaceImp::_AddRef() noexcept { return ++FRefCount; }

int32_t TInterfaceImp::_Release() noexcept {
  const int32_t n = --FRefCount;
  if (n == 0) {
    // An exception leaving this noexcept method would end the program, so it is stopped here.
    try {
      Free();
    } catch (...) {
      // A descendant refused destruction; the object stays (leaks) rather than dangle.
    }
  }
  return n;
}

// The hold keeps references taken and dropped during construction (1, 2, 1) from freeing the
// object. The plain decrement reaches 0 without freeing, unlike _Release.
void TInterfaceImp::AfterConstruction() { --FRefCount; }

void TInterfaceImp::BeforeDestruction() {
  const int32_t n = FRefCount.load();
  if (n != 0) RaiseStillReferenced(n, ClassName());
}

void TSwitchableReference::AfterConstruction() {
  if (FActAsInterface) --FRefCount;  // object mode keeps the owner's hold
}

void TSwitchableReference::BeforeDestruction() {
  const int32_t n = FRefCount.load();
  // Object mode expects exactly the owner's hold. With one reference still out the count is 2, and
  // destruction raises.
  if (FActAsInterface ? n != 0 : n != 1) RaiseStillReferenced(n, ClassName());
}

// A switch with no other references takes the count from 1 to 0 and the result makes it 1, so
// discarding the result frees the object.
Ref<IInterface> TSwitchableReference::ActAsInterface() {
  if (!FActAsInterface) {
    FActAsInterface = true;
    --FRefCount;  // drop the owner's hold; the returned reference keeps the object alive
  }
  return Ref<IInterface>(AsIInterface());
}

TSwitchableReference* TSwitchableReference::ActAsObject() {
  if (FActAsInterface) {
    FActAsInterface = false;
    // Restores the owner's hold, so dropping the last reference leaves 1 and the owner has to free
    // the object.
    ++FRefCount;
  }
  return this;
}

HResult TAggregatedObject::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  if (!FController) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Even IInterface is answered by the controller, so the aggregate shares its identity.
  return FController->QueryInterface(iid, out);
}

int32_t TAggregatedObject::_AddRef() noexcept { return FController ? FController->_AddRef() : -1; }

int32_t TAggregatedObject::_Release() noexcept { return FController ? FController->_Release() : -1; }

HResult TControlledImplementedInterfaceImp::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid == IImplementorInterface::IID || iid == IControllerInterface::IID) {
    if (iid == IImplementorInterface::IID)
      *out = static_cast<IImplementorInterface*>(this);
    else
      *out = static_cast<IControllerInterface*>(this);
    _AddRef();
    return S_OK;
  }
  if (FImplementor) {
    const HResult r = FImplementor->QueryInterface(iid, out);
    if (r == S_OK) return S_OK;
    // Once the implementor offers a chain, that chain's answer is final and the controller is not
    // asked.
    if (auto chain = Query<IImplementorInterface>(FImplementor)) return chain->ImplQueryInterface(iid, out);
  }
  if (FController) {
    if (auto chain = Query<IControllerInterface>(FController)) return chain->ImplQueryInterface(iid, out);
  }
  return E_NOINTERFACE;
}

TCreatorImplement::TCreatorImplement(const MetaClass& vObjClass) {
  if (vObjClass.InheritsFrom(TCreateableObject::StaticClass())) FObjClass = &vObjClass;
  else FObjImpClass = &vObjClass;
}

Ref<IInterface> TCreatorImplement::CreateInterface() {
  const MetaClass* meta = FObjClass ? FObjClass : FObjImpClass;
  if (!meta) return nullptr;
  TObject* obj = meta->Create();
  IInterface* intf = obj->ObjectIdentity();
  // Without an interface no reference could ever free the object, so it is freed directly.
  if (!intf) {
    obj->Free();
    return nullptr;
  }
  return Ref<IInterface>(intf);
}

int32_t InterlockedIncrementValue(int32_t* value) noexcept {
  // fetch_add returns the old value, so 1 is added to give the new one: 4 becomes 5 and 5 is
  // returned.
  return std::atomic_ref<int32_t>(*value).fetch_add(1) + 1;
}

int32_t InterlockedDecrementValue(int32_t* value) noexcept {
  return std::atomic_ref<int32_t>(*value).fetch_sub(1) - 1;
}

void InterfaceAddRef(IInterface* intf) noexcept {
  if (intf) intf->_AddRef();
}

void InterfaceRelease(IInterface* intf) noexcept {
  if (intf) intf->_Release();
}

}  // namespace qb
