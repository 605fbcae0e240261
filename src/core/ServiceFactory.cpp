/*
 * Stores services in two nested lists searched from the front, first by class key and then by
 * service GUID, all guarded by one mutex. Registration appends an interface pointer with a flag. A
 * look-up copies the entry under the lock, then lets a creator make the object and queries the
 * wanted interface with the lock given up. Removal moves entries into locals declared before the
 * lock guard, so that their last release, which may run foreign code calling back here, happens
 * unlocked. Enumerators walk a copied list but ask the factory at each step whether the class key
 * still exists.
 */
#include "core/ServiceFactory.h"

#include <algorithm>

#include "core/InterfaceFactory.h"

namespace qb {

namespace {
using TInner = TServiceFactory::TInnerDictionary;

// The caller holds FLock; the iterator is good only until that list is changed or the lock is
// given up.
TInner::iterator FindService(TInner& inner, const Guid& ServiceID) {
  return std::find_if(inner.begin(), inner.end(), [&](const auto& e) { return e.first == ServiceID; });
}
}  // namespace

TServiceFactory::~TServiceFactory() {
  // Services and creators are released here, outside any lock; one may still use the factory
  // through another path, but never this object's lists.
  auto services = std::move(FServices);
  services.clear();
}

void TServiceFactory::Register(const Guid& ServiceID, const std::string& AClassKey, IInterface* AIntf,
                               bool OnDemand) {
  Ref<IInterface> offered(AIntf);  // an unheld offer dies with this reference when refused
  // Taken after `offered` is constructed, so on a throw the mutex is unlocked before the refused
  // object is released.
  std::lock_guard lock(FLock);
  auto outer = std::find_if(FServices.begin(), FServices.end(),
                            [&](const auto& e) { return e.first == AClassKey; });
  if (outer == FServices.end()) {
    FServices.emplace_back(AClassKey, std::make_unique<TInner>());
    outer = std::prev(FServices.end());
  }
  TInner& inner = *outer->second;
  // Only this class key is searched, so the same GUID may stand under several keys. A key created
  // just above has no services and cannot fail here, so a refusal leaves no empty key behind.
  if (FindService(inner, ServiceID) != inner.end())
    throw EServiceFactory(ResFmt(SServiceAlreadyRegistered, ServiceID.ToString(), AClassKey));
  inner.emplace_back(ServiceID, TServiceEntry{OnDemand, std::move(offered)});
}

void TServiceFactory::RegisterOnDemandService(const Guid& ServiceID, const std::string& AClassKey,
                                              ICreator* ACreator) {
  Register(ServiceID, AClassKey, ACreator, true);
}

void TServiceFactory::RegisterSingletonService(const Guid& ServiceID, const std::string& AClassKey,
                                               IInterface* AService) {
  Register(ServiceID, AClassKey, AService, false);
}

bool TServiceFactory::GetService(const Guid& ServiceID, const Guid& ServiceIntf, const std::string& ClsKey,
                                 void** Srv) {
  if (!Srv) return false;
  *Srv = nullptr;
  if (ClsKey.empty()) return false;
  TServiceEntry entry;
  {
    std::lock_guard lock(FLock);
    auto outer = std::find_if(FServices.begin(), FServices.end(),
                              [&](const auto& e) { return e.first == ClsKey; });
    if (outer == FServices.end()) return false;
    auto it = FindService(*outer->second, ServiceID);
    if (it == outer->second->end()) return false;
    // The copy holds its own reference: another thread may unregister the service from here on
    // without destroying the object in use.
    entry = it->second;
  }
  // The creator runs without the lock: making a service may use this factory.
  Ref<IInterface> service = entry.ServiceIntf;
  if (entry.IsOnDemand) {
    // ServiceIntf is the creator here. If it does not offer ICreator, or makes nothing, the
    // look-up fails like an unknown service.
    Ref<ICreator> creator = Query<ICreator>(entry.ServiceIntf);
    service = creator ? creator->CreateInterface() : nullptr;
  }
  if (!service) return false;
  if (service->QueryInterface(ServiceIntf, Srv) != S_OK || !*Srv) {
    *Srv = nullptr;
    return false;  // a newly made object is released with `service`
  }
  return true;
}

void TServiceFactory::UnRegisterService(const Guid& ServiceID) {
  std::vector<TServiceEntry> removed;  // released after the lock is given up
  std::lock_guard lock(FLock);
  // Register lets a GUID occur once per key, so one search per list is enough.
  for (auto& [key, inner] : FServices) {
    auto it = FindService(*inner, ServiceID);
    if (it != inner->end()) {
      removed.push_back(std::move(it->second));
      inner->erase(it);
    }
  }
  // `removed` is destroyed after the lock_guard (declared before it).
}

void TServiceFactory::UnRegisterService(const std::string& AClassKey) {
  std::unique_ptr<TInner> removed;
  std::lock_guard lock(FLock);
  auto outer = std::find_if(FServices.begin(), FServices.end(),
                            [&](const auto& e) { return e.first == AClassKey; });
  if (outer == FServices.end()) return;
  // Moved out first, because erase would otherwise destroy the services while the lock is held.
  removed = std::move(outer->second);
  FServices.erase(outer);
}

void TServiceFactory::UnRegisterService(const Guid& ServiceID, const std::string& AClassKey) {
  std::unique_ptr<TInner> removedInner;
  TServiceEntry removed;
  std::lock_guard lock(FLock);
  auto outer = std::find_if(FServices.begin(), FServices.end(),
                            [&](const auto& e) { return e.first == AClassKey; });
  if (outer == FServices.end()) return;
  auto it = FindService(*outer->second, ServiceID);
  if (it != outer->second->end()) {
    removed = std::move(it->second);
    outer->second->erase(it);
  }
  // Tested even when ServiceID was not found, so a key emptied earlier by the GUID-only overload
  // is dropped here too.
  if (outer->second->empty()) {
    removedInner = std::move(outer->second);
    FServices.erase(outer);
  }
}

Ref<IServiceEntryEnumerator> TServiceFactory::GetEnumerator(const std::string& AClassKey) {
  return Ref<IServiceEntryEnumerator>(New<TServiceFactoryEnumerator>(this, AClassKey));
}

TServiceFactory::TInnerDictionary TServiceFactory::ServicesOf(const std::string& AClassKey) const {
  std::lock_guard lock(FLock);
  for (const auto& [key, inner] : FServices)
    if (key == AClassKey) return *inner;
  return {};
}

bool TServiceFactory::HasClassKey(const std::string& AClassKey) const {
  std::lock_guard lock(FLock);
  return std::any_of(FServices.begin(), FServices.end(), [&](const auto& e) { return e.first == AClassKey; });
}

// ---- TServiceFactoryEnumerator --------------------------------------------------------------

bool TServiceFactoryEnumerator::MoveNext() {
  // Asked anew at each step: removing the class key ends the walk even though the snapshot still
  // has entries.
  if (FClassKey.empty() || !FFactory->HasClassKey(FClassKey)) return false;
  if (!FGUIDEnum) {
    FGUIDEnum = std::make_unique<TServiceFactory::TInnerDictionary>(FFactory->ServicesOf(FClassKey));
    FIndex = 0;
  } else {
    ++FIndex;
  }
  // With two services the calls give index 0, index 1, then false at 2. An empty snapshot ends at
  // once with 0 >= 0.
  if (FIndex >= FGUIDEnum->size()) {
    FGUIDEnum.reset();  // the next MoveNext starts again
    FCurrentIntf = nullptr;
    return false;
  }
  return true;
}

Ref<IServiceEntry> TServiceFactoryEnumerator::GetCurrent() {
  // Null before the first MoveNext and after the end, as there is no snapshot then.
  if (FClassKey.empty() || !FGUIDEnum || FIndex >= FGUIDEnum->size()) return nullptr;
  const auto& [guid, entry] = (*FGUIDEnum)[FIndex];
  (void)guid;
  FCurrentIntf = Ref<IServiceEntry>(New<TServiceEntryEnum>(FClassKey, entry.IsOnDemand, entry.ServiceIntf));
  return FCurrentIntf;
}

void TServiceFactoryEnumerator::Reset() {
  FCurrentIntf = nullptr;
  FGUIDEnum.reset();
  FIndex = 0;
}

// ---- unit -----------------------------------------------------------------------------------

Unit ServiceFactoryUnit{
    "ServiceFactory",
    [] {
      GetInterfaceFactory()->RegisterSingleton(IServiceFactory::IID,
                                               New<TServiceFactory>()->AsIInterface(), HInstance());
    },
    nullptr};

}  // namespace qb
