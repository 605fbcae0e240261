/*
 * Keeps services by GUID and owner module, and holds the process-wide references to the two
 * factories. Registrations go through AddItem, which extends the ordered list and the per-GUID
 * index under one exclusive lock; requests go through LookUp, which picks an entry under a shared
 * lock and calls it once the lock is gone. List and index must hold the same entries in the same
 * order, so removals rebuild the index from the list. The free functions reach the global factory
 * through G(), which InterfaceFactoryUnit fills and empties.
 */
#include "core/InterfaceFactory.h"

#include <mutex>

#include "core/PluginInterfaceFactory.h"
#include "core/ScopeGuard.h"

namespace qb {

// One object may show a different pointer for each of its interfaces, so both sides are first
// asked for IInterface, which identifies the object.
bool SameInterfaceObject(IInterface* a, IInterface* b) noexcept {
  const Ref<IInterface> ia = Query<IInterface>(a);
  const Ref<IInterface> ib = Query<IInterface>(b);
  return ia.get() == ib.get();
}

void ReleaseUnreferenced(IInterface* intf) noexcept {
  if (!intf) return;
  Ref<IInterface> hold(intf);  // one reference taken ...
  hold.Reset();                // ... and dropped: the object dies unless someone else holds it
}

// ---- TIntFacList --------------------------------------------------------------------------

int32_t TIntFacList::Add(Item item) {
  FItems.push_back(std::move(item));
  return Count() - 1;
}

int32_t TIntFacList::IndexOfInterface(const Guid& vGUID, TModuleHandle OwnerInstance) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const auto& e = FItems[static_cast<std::size_t>(i)];
    if (e->FGUID == vGUID && (OwnerInstance == 0 || e->FOwnerInstance == OwnerInstance)) return i;
  }
  return -1;
}

// ---- TInterfaceFactory --------------------------------------------------------------------

bool TInterfaceFactory::AddItem(const Guid& vGUID, IInterface* offered, TModuleHandle OwnerInstance,
                                const std::function<TIntFacList::Item()>& make) {
  bool added = false;
  try {
    std::unique_lock lock(FLock);
    // Duplicates are judged per owner. With module 5 registered, module 7 may still add the same
    // GUID, but a second entry of module 5 is refused; owner 0 is refused as soon as the GUID has
    // an entry of any owner.
    if (FAllowDuplicates || !IndexedExists(vGUID, OwnerInstance)) {
      TIntFacList::Item item = make();
      // The new entry is the last of its GUID: the index grows by it alone.
      std::vector<TIntFacList::Item>& entries = FIndex[vGUID];
      entries.push_back(item);
      // If the list cannot take the entry, the index gives it up again, so the two stay alike. An
      // emptied vector is erased too, because LookUp takes front() of whatever vector it finds.
      auto unindex = OnFailure([&] {
        entries.pop_back();
        if (entries.empty()) FIndex.erase(vGUID);
      });
      FIntFacList.Add(std::move(item));
      unindex.Dismiss();
      added = true;
    }
  } catch (const Exception&) {
    added = false;
  }
  // Released outside the lock: the object's destructor may use the factory.
  if (!added) ReleaseUnreferenced(offered);
  return added;
}

bool TInterfaceFactory::RegisterOnDemand(const Guid& vGUID, ICreator* vCreator,
                                         TModuleHandle OwnerInstance) {
  if (!vCreator) return false;
  // The item, and with it the reference to the creator, is made only after AddItem's duplicate
  // test has passed.
  return AddItem(vGUID, vCreator, OwnerInstance, [&] {
    return std::make_shared<TIntFacOnDemandItem>(vGUID, vCreator, OwnerInstance);
  });
}

bool TInterfaceFactory::RegisterSingleton(const Guid& vGUID, IInterface* vInterface,
                                          TModuleHandle OwnerInstance) {
  // Null is refused here, so a singleton entry starts out with an object to hand out.
  if (!vInterface) return false;
  return AddItem(vGUID, vInterface, OwnerInstance, [&] {
    return std::make_shared<TIntFacSingletonItem>(vGUID, vInterface, OwnerInstance);
  });
}

void TInterfaceFactory::UnregisterInterface(const Guid& vGUID) {
  TIntFacList::Item removed;  // freed after the lock is given up
  std::unique_lock lock(FLock);
  const int32_t i = FIntFacList.IndexOfInterface(vGUID, 0);
  if (i < 0) return;
  // List and index each share the entry. This copy keeps it alive through Delete and Reindex, so
  // that its object is not destroyed under the lock.
  removed = FIntFacList[i];
  FIntFacList.Delete(i);
  Reindex();
  lock.unlock();
}

void TInterfaceFactory::Clear(TModuleHandle OwnerInstance) {
  std::vector<TIntFacList::Item> removed;
  std::unique_lock lock(FLock);
  if (OwnerInstance == 0) {
    removed.assign(FIntFacList.begin(), FIntFacList.end());
    FIntFacList.Clear();
  } else {
    // Runs backwards because Delete moves the later entries down; the indexes still to be visited
    // stay valid.
    for (int32_t i = FIntFacList.Count() - 1; i >= 0; --i) {
      if (FIntFacList[i]->FOwnerInstance == OwnerInstance) {
        removed.push_back(FIntFacList[i]);
        FIntFacList.Delete(i);
      }
    }
  }
  Reindex();
  lock.unlock();
  // Last registered first, as the entries are deleted from the end.
  if (OwnerInstance == 0) std::reverse(removed.begin(), removed.end());
  // Resetting one by one fixes the order of release, which the vector's destructor would not
  // promise. Entries registered as A, B, C go as C, B, A.
  for (auto& e : removed) e.reset();
}

bool TInterfaceFactory::IndexedExists(const Guid& vGUID, TModuleHandle OwnerInstance) const {
  const auto it = FIndex.find(vGUID);
  if (it == FIndex.end()) return false;
  if (OwnerInstance == 0) return !it->second.empty();
  for (const auto& e : it->second)
    if (e->FOwnerInstance == OwnerInstance) return true;
  return false;
}

// The caller holds FLock exclusively. Walking the list in registration order makes the front of
// each vector the earliest entry of its GUID, on which LookUp relies.
void TInterfaceFactory::Reindex() {
  FIndex.clear();
  for (const auto& e : FIntFacList) FIndex[e->FGUID].push_back(e);
}

// Gives null both when the GUID has no entry and when the entry provides no object. The shared
// pointer in chosen keeps the entry alive if another thread unregisters it before it is called.
Ref<IInterface> TInterfaceFactory::LookUp(const Guid& vGUID, TModuleHandle InstanceHandle) {
  TIntFacList::Item chosen;
  {
    std::shared_lock lock(FLock);
    const auto it = FIndex.find(vGUID);
    if (it != FIndex.end()) {
      // The asking module's own entry, else the first entry of the GUID.
      chosen = it->second.front();
      // With entries of owners 5 and 7 in that order, module 7 gets its own and module 9 gets that
      // of 5.
      for (const auto& e : it->second) {
        if (e->FOwnerInstance == InstanceHandle) {
          chosen = e;
          break;
        }
      }
    }
  }
  // The creator runs without the lock: it may register or ask for other services.
  return chosen ? chosen->ProvideInterface() : nullptr;
}

Ref<IInterface> TInterfaceFactory::CreateInterface(const Guid& vGUID, TModuleHandle InstanceHandle) {
  Ref<IInterface> result = LookUp(vGUID, InstanceHandle);
  if (!result) throw Exception(ResFmt(SInterfaceNotCreated, vGUID.ToString()));
  return result;
}

void TInterfaceFactory::CreateInterface(const Guid& vGUID, void** Int, TModuleHandle InstanceHandle) {
  // Cleared before the look-up, which may raise, so the caller is not left with an old pointer.
  if (Int) *Int = nullptr;
  Ref<IInterface> obj = CreateInterface(vGUID, InstanceHandle);
  // QueryInterface adds the reference that the caller then owns; obj drops only its own at the
  // end.
  if (!Int || obj->QueryInterface(vGUID, Int) != S_OK || !*Int) {
    if (Int) *Int = nullptr;
    throw Exception(ResFmt(SInterfaceNotCreated, GetInterfaceName(vGUID)));
  }
}

Ref<IInterface> TInterfaceFactory::TryCreateInterface(const Guid& vGUID, TModuleHandle InstanceHandle) {
  return LookUp(vGUID, InstanceHandle);
}

bool TInterfaceFactory::TryCreateInterface(const Guid& vGUID, void** Int, TModuleHandle InstanceHandle) {
  // Without a place for the result, no creator is run.
  if (!Int) return false;
  *Int = nullptr;
  Ref<IInterface> obj = LookUp(vGUID, InstanceHandle);
  if (!obj) return false;
  if (obj->QueryInterface(vGUID, Int) != S_OK) {
    *Int = nullptr;
    return false;
  }
  return *Int != nullptr;
}

// ---- globals ------------------------------------------------------------------------------

namespace {
// Lock guards the three other members and is held just long enough to copy or exchange them.
struct Globals {
  std::mutex Lock;
  Ref<IInterfaceFactory> Factory;
  Ref<IPluginInterfaceFactory> PluginFactory;
  TInterfaceInfoReader InfoReader;
};
Globals& G() {
  static Globals* g = new Globals;  // lives to the end of the process, after every unit
  return *g;
}
}  // namespace

bool InterfaceFactoryAssigned() {
  std::lock_guard lock(G().Lock);
  return static_cast<bool>(G().Factory);
}

Ref<IInterfaceFactory> GetInterfaceFactory() {
  std::lock_guard lock(G().Lock);
  if (!G().Factory) throw Exception("The interface factory does not exist (InterfaceFactoryUnit not initialised)");
  // The reference is copied under the lock, so the factory outlives a replacement for as long as
  // the caller holds it.
  return G().Factory;
}

void SetGlobalInterfaceFactory(Ref<IInterfaceFactory> factory) {
  std::unique_lock lock(G().Lock);
  // After the swap the parameter holds the old factory. It is released on return, when code run by
  // its destructor can take the non-recursive mutex again.
  std::swap(G().Factory, factory);
  lock.unlock();  // the old factory dies outside the lock
}

Ref<IPluginInterfaceFactory> GetPluginInterfaceFactory() {
  std::lock_guard lock(G().Lock);
  if (!G().PluginFactory) throw Exception("The plug-in interface factory does not exist (InterfaceFactoryUnit not initialised)");
  return G().PluginFactory;
}

void GetPluginInterfaceFactory(Ref<IPluginInterfaceFactory>& out) { out = GetPluginInterfaceFactory(); }

void SetGlobalPluginInterfaceFactory(Ref<IPluginInterfaceFactory> factory) {
  std::unique_lock lock(G().Lock);
  std::swap(G().PluginFactory, factory);
  lock.unlock();
}

Unit InterfaceFactoryUnit{
    "InterfaceFactory",
    [] {
      SetGlobalInterfaceFactory(Ref<IInterfaceFactory>(New<TInterfaceFactory>()));
      SetGlobalPluginInterfaceFactory(Ref<IPluginInterfaceFactory>(New<TPluginInterfaceFactory>()));
    },
    [] {
      // Released in the reverse order of creation.
      SetGlobalPluginInterfaceFactory(nullptr);
      SetGlobalInterfaceFactory(nullptr);
    }};

bool IsInterfaceRegistered(const Guid& vGUID) {
  if (!InterfaceFactoryAssigned()) return false;
  // The test really obtains the object: an on-demand creator runs, and its result is dropped again
  // on return.
  Ref<IInterface> obj = GetInterfaceFactory()->TryCreateInterface(vGUID, HInstance());
  return static_cast<bool>(obj);
}

// Stops at the first GUID that yields nothing; an empty list gives true.
bool AreInterfacesRegistered(const std::vector<Guid>& GUIDs) {
  for (const Guid& g : GUIDs)
    if (!IsInterfaceRegistered(g)) return false;
  return true;
}

bool AreInterfacesRegistered(std::initializer_list<Guid> GUIDs) {
  return AreInterfacesRegistered(std::vector<Guid>(GUIDs));
}

TConditionFunc IsInInterfaceFactory(std::initializer_list<Guid> GUIDs) {
  // The GUIDs are copied because the array behind an initializer_list does not outlive the call.
  return [list = std::vector<Guid>(GUIDs)] { return AreInterfacesRegistered(list); };
}

bool GetInterfaceInfo(const Guid& vGUID, TInterfaceInfo& Info) {
  Info = {};
  TInterfaceInfoReader reader;
  {
    std::lock_guard lock(G().Lock);
    // The reader is copied and called without the lock, so it may itself use the functions that
    // take G().Lock.
    reader = G().InfoReader;
  }
  if (!reader) return false;
  try {
    return reader(vGUID, Info);
  } catch (const Exception&) {
    // The reader may have filled part of Info before it raised.
    Info = {};
    return false;  // an unreadable key counts as absent
  }
}

void SetInterfaceInfoReader(TInterfaceInfoReader reader) {
  std::lock_guard lock(G().Lock);
  G().InfoReader = std::move(reader);
}

std::string GetInterfaceName(const Guid& vGUID) {
  TInterfaceInfo info;
  if (GetInterfaceInfo(vGUID, info)) return info.Name;
  return vGUID.ToString();
}

}  // namespace qb
