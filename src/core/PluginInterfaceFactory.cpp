/*
 * Keeps a list of plug-in entries, each with a GUID and an owning module, and hands out their
 * interfaces as lists. Registration goes through Append under an exclusive lock. Queries first
 * copy the matching entries in Select under a shared lock, then ask them for their interfaces with
 * the lock released, so entry code does not run while this lock is held. Clear takes entries out
 * under the lock and drops them after it.
 */
#include "core/PluginInterfaceFactory.h"

#include <algorithm>
#include <mutex>

#include "core/Logging.h"

namespace qb {

Ref<IPluginExtInfo> TPluginInterfaceFactory::GetPluginInfo(const std::string& /*vID*/) { return nullptr; }

// A failure to store the entry is logged and answered with false instead of an exception, so
// callers learn of it from the result.
bool TPluginInterfaceFactory::Append(std::shared_ptr<TIntFacPlugin> entry) {
  try {
    std::unique_lock lock(FLock);
    FPlugins.push_back(std::move(entry));
    return true;
  } catch (...) {
    LogSwallowedException("TPluginInterfaceFactory.Append: the plugin entry is not registered");
    return false;
  }
}

bool TPluginInterfaceFactory::RegisterOnDemand(const Guid& vGUID, ICreator* vCreator,
                                               TModuleHandle OwnerInstance, IPluginExtInfo* vPluginInfo) {
  if (!vCreator) return false;
  // Making the entry can throw before Append's own handler is reached, hence a second one here.
  try {
    auto e = std::make_shared<TIntFacPluginOnDemand>(vGUID, vCreator, OwnerInstance);
    e->FInfo = vPluginInfo;
    return Append(std::move(e));
  } catch (...) {
    LogSwallowedException("TPluginInterfaceFactory.RegisterOnDemand: the creator is not registered");
    return false;
  }
}

bool TPluginInterfaceFactory::RegisterSingleton(const Guid& vGUID, IInterface* vInterface,
                                                TModuleHandle OwnerInstance) {
  if (!vInterface) return false;
  try {
    return Append(std::make_shared<TIntFacPluginSingleton>(vGUID, vInterface, OwnerInstance));
  } catch (...) {
    LogSwallowedException("TPluginInterfaceFactory.RegisterSingleton: the interface is not registered");
    return false;
  }
}

void TPluginInterfaceFactory::Clear(TModuleHandle OwnerInstance) {
  TIntFacPluginList removed;  // released after the lock is given up
  std::unique_lock lock(FLock);
  if (OwnerInstance == 0) {
    removed.swap(FPlugins);
    // Matches the other branch: last registered, first released.
    std::reverse(removed.begin(), removed.end());
  } else {
    // Going down keeps the indexes still to visit valid after an erase and collects the newest
    // entry first.
    for (auto i = FPlugins.size(); i-- > 0;) {
      if (FPlugins[i]->FOwnerInstance == OwnerInstance) {
        removed.push_back(FPlugins[i]);
        FPlugins.erase(FPlugins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  lock.unlock();
  // The standard leaves open in which order a vector destroys its elements, so they are reset one
  // by one.
  for (auto& e : removed) e.reset();
}

TIntFacPluginList TPluginInterfaceFactory::Select(const Guid& vGUID, bool onDemand,
                                                  TModuleHandle OwnerFilter) const {
  TIntFacPluginList selection;
  std::shared_lock lock(FLock);
  for (const auto& e : FPlugins) {
    if (e->FGUID != vGUID || e->IsOnDemand() != onDemand) continue;
    if (OwnerFilter != 0 && e->FOwnerInstance != OwnerFilter) continue;
    // Entries of this module go to the front, newer before older: own A, foreign B, own C, foreign
    // D give C, A, B, D.
    if (e->FOwnerInstance == HInstance())
      selection.insert(selection.begin(), e);
    else
      selection.push_back(e);
  }
  return selection;
}

Ref<IInterfaceList<>> TPluginInterfaceFactory::Provide(const Guid& vGUID, bool onDemand,
                                                       TModuleHandle OwnerFilter) {
  // The selection shares ownership of its entries, so a Clear on another thread cannot destroy
  // them during the loop.
  const TIntFacPluginList selection = Select(vGUID, onDemand, OwnerFilter);
  Ref<IInterfaceList<>> result = NewPlainInterfaceList();
  for (const auto& e : selection) result->Add(e->ProvideInterface().get());
  return result;
}

// Read from the back, the order C, A, B, D from Select becomes D, B, A, C: with no preferred entry
// among them, the newest foreign entry wins an identity over this module's own.
Ref<IInterfaceList<>> TPluginInterfaceFactory::ProvideUnique(const Guid& vGUID, bool onDemand,
                                                             TModuleHandle Preferred) {
  TIntFacPluginList selection = Select(vGUID, onDemand, 0);
  Ref<IInterfaceList<>> result = NewPlainInterfaceList();
  std::vector<Guid> idents;  // identities of the result items that have one
  auto noteIdent = [&](const Ref<IInterface>& obj) {
    if (Ref<IInterfaceIdent> id = Query<IInterfaceIdent>(obj)) idents.push_back(id->InterfaceIdent());
  };
  // The preferred owner's implementations, without identity test, last entry first.
  for (auto i = selection.size(); i-- > 0;) {
    if (selection[i]->FOwnerInstance != Preferred) continue;
    Ref<IInterface> obj = selection[i]->ProvideInterface();
    result->Add(obj.get());
    // Preferred objects stay even with equal identities, but noting these makes the second pass
    // drop others that share them.
    noteIdent(obj);
    selection.erase(selection.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Then one per identity among the rest, last entry first.
  for (auto i = selection.size(); i-- > 0;) {
    Ref<IInterface> obj = selection[i]->ProvideInterface();
    Ref<IInterfaceIdent> id = Query<IInterfaceIdent>(obj);
    // Without an identity there is nothing to compare, so the object is kept.
    if (!id) {
      result->Add(obj.get());
      continue;
    }
    const Guid ident = id->InterfaceIdent();
    // The object had to be fetched to learn its identity; obj gives up its reference when this
    // round ends.
    if (std::find(idents.begin(), idents.end(), ident) != idents.end()) continue;  // dropped
    result->Add(obj.get());
    idents.push_back(ident);
  }
  return result;
}

Ref<IInterfaceList<>> TPluginInterfaceFactory::GetOnDemandPlugins(const Guid& vGUID) {
  return Provide(vGUID, true, 0);
}
Ref<IInterfaceList<>> TPluginInterfaceFactory::GetSingletonPlugins(const Guid& vGUID) {
  return Provide(vGUID, false, 0);
}
Ref<IInterfaceList<>> TPluginInterfaceFactory::GetOnDemandPlugins(const Guid& vGUID, TModuleHandle OwnerInstance) {
  return Provide(vGUID, true, OwnerInstance);
}
Ref<IInterfaceList<>> TPluginInterfaceFactory::GetSingletonPlugins(const Guid& vGUID, TModuleHandle OwnerInstance) {
  return Provide(vGUID, false, OwnerInstance);
}
Ref<IInterfaceList<>> TPluginInterfaceFactory::GetUniqueOnDemandPlugins(const Guid& vGUID,
                                                                       TModuleHandle PreferredOwnerInstance) {
  return ProvideUnique(vGUID, true, PreferredOwnerInstance);
}
Ref<IInterfaceList<>> TPluginInterfaceFactory::GetUniqueSingletonPlugins(const Guid& vGUID,
                                                                        TModuleHandle PreferredOwnerInstance) {
  return ProvideUnique(vGUID, false, PreferredOwnerInstance);
}

}  // namespace qb
