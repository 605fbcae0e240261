#pragma once
// The process-wide service locator: implementations registered under an interface GUID and an
// owner module, as singletons or through creators, and obtained by GUID. A request names the
// asking module; that module's own registration wins over the first one of any other module.
#include <functional>
#include <initializer_list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"

namespace qb {

QB_RESOURCESTRING(SInterfaceNotCreated, "Interface konnte nicht erstellt werden. (%s)")

struct IInterfaceFactory : IInterface {
  QB_INTERFACE(IInterfaceFactory, IInterface, "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E4}")
  // Registrations take over the offered object or creator; a refused one is released with
  // ReleaseUnreferenced, so an object made inline in the call does not leak.
  virtual bool RegisterOnDemand(const Guid& vGUID, ICreator* vCreator, TModuleHandle OwnerInstance) = 0;
  virtual bool RegisterSingleton(const Guid& vGUID, IInterface* vInterface, TModuleHandle OwnerInstance) = 0;
  // Removes the first entry of the GUID, whatever its owner.
  virtual void UnregisterInterface(const Guid& vGUID) = 0;
  // Removes the owner's entries (0: all entries).
  virtual void Clear(TModuleHandle OwnerInstance) = 0;
  // Raises Exception "Interface konnte nicht erstellt werden. (%s)" when nothing is registered.
  virtual Ref<IInterface> CreateInterface(const Guid& vGUID, TModuleHandle InstanceHandle) = 0;
  // Int receives the object's interface vGUID (an added reference); raises when nothing is
  // registered or the object lacks vGUID.
  virtual void CreateInterface(const Guid& vGUID, void** Int, TModuleHandle InstanceHandle) = 0;
  virtual Ref<IInterface> TryCreateInterface(const Guid& vGUID, TModuleHandle InstanceHandle) = 0;
  virtual bool TryCreateInterface(const Guid& vGUID, void** Int, TModuleHandle InstanceHandle) = 0;
};

// One registration.
class TIntFacBaseItem {
 public:
  TIntFacBaseItem(const Guid& vGUID, TModuleHandle OwnerInstance)
      : FGUID(vGUID), FOwnerInstance(OwnerInstance) {}
  virtual ~TIntFacBaseItem() = default;
  virtual Ref<IInterface> ProvideInterface() = 0;

  Guid FGUID;
  TModuleHandle FOwnerInstance;
};

class TIntFacSingletonItem : public TIntFacBaseItem {
 public:
  TIntFacSingletonItem(const Guid& vGUID, IInterface* vInterface, TModuleHandle OwnerInstance)
      : TIntFacBaseItem(vGUID, OwnerInstance), FStoredInterface(vInterface) {}
  Ref<IInterface> ProvideInterface() override { return FStoredInterface; }
  Ref<IInterface> FStoredInterface;
};

class TIntFacOnDemandItem : public TIntFacBaseItem {
 public:
  TIntFacOnDemandItem(const Guid& vGUID, ICreator* vCreator, TModuleHandle OwnerInstance)
      : TIntFacBaseItem(vGUID, OwnerInstance), FCreator(vCreator) {}
  Ref<IInterface> ProvideInterface() override { return FCreator->CreateInterface(); }
  Ref<ICreator> FCreator;
};

// Entries in registration order. Entries are shared so that a look-up can call a creator after
// the factory's lock is given up (a creator may itself use the factory).
class TIntFacList {
 public:
  using Item = std::shared_ptr<TIntFacBaseItem>;
  int32_t Add(Item item);
  // An entry matches when its GUID equals vGUID and OwnerInstance is 0 or its owner.
  int32_t IndexOfInterface(const Guid& vGUID, TModuleHandle OwnerInstance) const;
  bool InterfaceExists(const Guid& vGUID, TModuleHandle OwnerInstance) const {
    return IndexOfInterface(vGUID, OwnerInstance) != -1;
  }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  const Item& operator[](int32_t i) const { return FItems[static_cast<std::size_t>(i)]; }
  void Delete(int32_t i) { FItems.erase(FItems.begin() + i); }
  void Clear() { FItems.clear(); }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<Item> FItems;
};

class TInterfaceFactory : public Implements<TInterfacedObject, IInterfaceFactory> {
  QB_CLASS(TInterfaceFactory, TInterfacedObject)
 public:
  bool RegisterOnDemand(const Guid& vGUID, ICreator* vCreator, TModuleHandle OwnerInstance) override;
  bool RegisterSingleton(const Guid& vGUID, IInterface* vInterface, TModuleHandle OwnerInstance) override;
  void UnregisterInterface(const Guid& vGUID) override;
  void Clear(TModuleHandle OwnerInstance) override;
  Ref<IInterface> CreateInterface(const Guid& vGUID, TModuleHandle InstanceHandle) override;
  void CreateInterface(const Guid& vGUID, void** Int, TModuleHandle InstanceHandle) override;
  Ref<IInterface> TryCreateInterface(const Guid& vGUID, TModuleHandle InstanceHandle) override;
  bool TryCreateInterface(const Guid& vGUID, void** Int, TModuleHandle InstanceHandle) override;

  bool FAllowDuplicates = false;

 private:
  bool AddItem(const Guid& vGUID, IInterface* offered, TModuleHandle OwnerInstance,
               const std::function<TIntFacList::Item()>& make);
  Ref<IInterface> LookUp(const Guid& vGUID, TModuleHandle InstanceHandle);

  // Whether an entry of vGUID (of OwnerInstance unless 0) is registered, from the index.
  bool IndexedExists(const Guid& vGUID, TModuleHandle OwnerInstance) const;
  // Rebuilds the index after entries were removed.
  void Reindex();

  mutable std::shared_mutex FLock;
  TIntFacList FIntFacList;
  // The entries of each GUID in registration order: a registration appends its entry, a
  // removal rebuilds the index.
  std::unordered_map<Guid, std::vector<TIntFacList::Item>, GuidHash> FIndex;
};

struct IPluginInterfaceFactory;

// Global factories (created by InterfaceFactoryUnit).
bool InterfaceFactoryAssigned();
Ref<IInterfaceFactory> GetInterfaceFactory();
inline void GetInterfaceFactory(Ref<IInterfaceFactory>& out) { out = GetInterfaceFactory(); }
void SetGlobalInterfaceFactory(Ref<IInterfaceFactory> factory);
Ref<IPluginInterfaceFactory> GetPluginInterfaceFactory();
void GetPluginInterfaceFactory(Ref<IPluginInterfaceFactory>& out);
void SetGlobalPluginInterfaceFactory(Ref<IPluginInterfaceFactory> factory);

// Creates both global factories on its first initialisation, releases them on its last
// finalisation. Runs before every unit that registers services.
extern Unit InterfaceFactoryUnit;

template <class I>
constexpr Guid GetInterfaceGUID() noexcept {
  return I::IID;
}

template <class I>
void RegisterSingletonByTypeInfo(IInterface* vInterface, TModuleHandle OwnerInstance) {
  (void)GetInterfaceFactory()->RegisterSingleton(I::IID, vInterface, OwnerInstance);
}
template <class I>
void RegisterOnDemandByTypeInfo(ICreator* vCreator, TModuleHandle OwnerInstance) {
  (void)GetInterfaceFactory()->RegisterOnDemand(I::IID, vCreator, OwnerInstance);
}

// Typed requests to the global factory on behalf of the main program.
template <class I>
Ref<I> CreateInterfaceOf(TModuleHandle InstanceHandle = HInstance()) {
  Ref<I> out;
  GetInterfaceFactory()->CreateInterface(I::IID, out.ReleaseAndGetAddressOf(), InstanceHandle);
  return out;
}
template <class I>
Ref<I> TryCreateInterfaceOf(TModuleHandle InstanceHandle = HInstance()) {
  Ref<I> out;
  if (!InterfaceFactoryAssigned()) return out;
  GetInterfaceFactory()->TryCreateInterface(I::IID, out.ReleaseAndGetAddressOf(), InstanceHandle);
  return out;
}

// Whether the global factory yields an object for the GUID (asked as the main program).
bool IsInterfaceRegistered(const Guid& vGUID);
bool AreInterfacesRegistered(std::initializer_list<Guid> GUIDs);
bool AreInterfacesRegistered(const std::vector<Guid>& GUIDs);
// A condition that tests AreInterfacesRegistered for a copy of the GUIDs each time it is called.
using TConditionFunc = std::function<bool()>;
TConditionFunc IsInInterfaceFactory(std::initializer_list<Guid> GUIDs);

// The class's own class GUID (QB_CLASS_GUID), or the null GUID.
inline Guid GetClassGUID(const MetaClass& cls) noexcept { return cls.ClassGUID(); }

struct TInterfaceInfo {
  std::string Name;
  std::string DeclaringUnit;
};
// Reads the interface-name registry key of the GUID; false when it does not exist.
bool GetInterfaceInfo(const Guid& vGUID, TInterfaceInfo& Info);
// The registry reader behind GetInterfaceInfo (installed with the registry store; until then
// no interface has a stored name).
using TInterfaceInfoReader = std::function<bool(const Guid&, TInterfaceInfo&)>;
void SetInterfaceInfoReader(TInterfaceInfoReader reader);
// The stored name of the interface, else the GUID's braced text.
std::string GetInterfaceName(const Guid& vGUID);

// Takes one reference and drops it again: frees an object nobody holds.
void ReleaseUnreferenced(IInterface* intf) noexcept;

}  // namespace qb
