#pragma once
// Editor services by class key and service GUID. A class key is a text that identifies the class
// of a model object (compared exactly, case-sensitive); under it every service GUID maps to a
// singleton service or to a creator that makes a new service object per request.
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceLists.h"
#include "core/Units.h"

namespace qb {

QB_RESOURCESTRING(SServiceAlreadyRegistered, "Dienst '%s' für Klasse '%s' ist bereits registriert.")

QB_EXCEPTION(EServiceFactory, Exception)

// One registered service as the enumerator hands it out.
struct IServiceEntry : IInterface {
  QB_INTERFACE(IServiceEntry, IInterface, "{DE27A12D-DC06-4880-AACA-F8A8CC8FA477}")
  virtual bool IsOnDemand() = 0;
  // The creator of an on-demand service; null for a singleton.
  virtual Ref<ICreator> GetCreator() = 0;
  // The singleton service; null for an on-demand service.
  virtual Ref<IInterface> GetService() = 0;
  virtual std::string GetClassKey() = 0;
};

// Enumerator over the services of one class key; Reset starts it again.
struct IServiceEntryEnumerator : IListEnumerator<IServiceEntry> {
  QB_INTERFACE(IServiceEntryEnumerator, IListEnumerator<IServiceEntry>,
               "{7D3E51A4-2C9B-4F0E-9B61-5A8E0C4D2F17}")
  virtual void Reset() = 0;
};

struct IServiceFactory : IInterface {
  QB_INTERFACE(IServiceFactory, IInterface, "{4A1B89C1-F010-4F76-98C1-21266045906B}")
  // Both raise EServiceFactory when the class key already has ServiceID.
  virtual void RegisterOnDemandService(const Guid& ServiceID, const std::string& AClassKey,
                                       ICreator* ACreator) = 0;
  virtual void RegisterSingletonService(const Guid& ServiceID, const std::string& AClassKey,
                                        IInterface* AService) = 0;
  // Srv receives the service's interface ServiceIntf (an added reference); false (and Srv null)
  // for an empty or unknown class key, an unknown service or a service without ServiceIntf.
  virtual bool GetService(const Guid& ServiceID, const Guid& ServiceIntf, const std::string& ClsKey,
                          void** Srv) = 0;
  // Removes the service from every class key (emptied keys stay).
  virtual void UnRegisterService(const Guid& ServiceID) = 0;
  // Removes the class key with all its services.
  virtual void UnRegisterService(const std::string& AClassKey) = 0;
  // Removes one service of one class key (a key left empty goes too).
  virtual void UnRegisterService(const Guid& ServiceID, const std::string& AClassKey) = 0;
  virtual Ref<IServiceEntryEnumerator> GetEnumerator(const std::string& AClassKey) = 0;

  void UnRegisterService(const char* AClassKey) { UnRegisterService(std::string(AClassKey)); }
  // Typed look-up: the service as I, or null.
  template <class I>
  Ref<I> GetService(const Guid& ServiceID, const std::string& ClsKey) {
    Ref<I> out;
    GetService(ServiceID, I::IID, ClsKey, out.ReleaseAndGetAddressOf());
    return out;
  }
};

struct TServiceEntry {
  bool IsOnDemand = false;
  Ref<IInterface> ServiceIntf;  // the singleton service, or the creator when IsOnDemand
};

class TServiceEntryEnum : public Implements<TInterfacedObject, IServiceEntry> {
  QB_CLASS(TServiceEntryEnum, TInterfacedObject)
 public:
  TServiceEntryEnum(std::string ClsKey, bool OnDemand, Ref<IInterface> Intf)
      : FIsOnDemand(OnDemand), FIntf(std::move(Intf)), FClsKey(std::move(ClsKey)) {}

  bool IsOnDemand() override { return FIsOnDemand; }
  Ref<ICreator> GetCreator() override { return FIsOnDemand ? Query<ICreator>(FIntf) : nullptr; }
  Ref<IInterface> GetService() override { return FIsOnDemand ? nullptr : FIntf; }
  std::string GetClassKey() override { return FClsKey; }

 private:
  bool FIsOnDemand;
  Ref<IInterface> FIntf;
  std::string FClsKey;
};

class TServiceFactory : public Implements<TInterfacedObject, IServiceFactory> {
  QB_CLASS(TServiceFactory, TInterfacedObject)
 public:
  // The services of one class key in registration order.
  using TInnerDictionary = std::vector<std::pair<Guid, TServiceEntry>>;

  ~TServiceFactory() override;

  void RegisterOnDemandService(const Guid& ServiceID, const std::string& AClassKey,
                               ICreator* ACreator) override;
  void RegisterSingletonService(const Guid& ServiceID, const std::string& AClassKey,
                                IInterface* AService) override;
  bool GetService(const Guid& ServiceID, const Guid& ServiceIntf, const std::string& ClsKey,
                  void** Srv) override;
  void UnRegisterService(const Guid& ServiceID) override;
  void UnRegisterService(const std::string& AClassKey) override;
  void UnRegisterService(const Guid& ServiceID, const std::string& AClassKey) override;
  Ref<IServiceEntryEnumerator> GetEnumerator(const std::string& AClassKey) override;
  using IServiceFactory::GetService;
  using IServiceFactory::UnRegisterService;

  // A copy of the services of a class key (empty when it has none); the enumerator walks it.
  TInnerDictionary ServicesOf(const std::string& AClassKey) const;
  // Whether the class key has an inner dictionary (possibly empty).
  bool HasClassKey(const std::string& AClassKey) const;

 private:
  void Register(const Guid& ServiceID, const std::string& AClassKey, IInterface* AIntf,
                bool OnDemand);

  // Class keys in the order they got their first service.
  std::vector<std::pair<std::string, std::unique_ptr<TInnerDictionary>>> FServices;
  mutable std::mutex FLock;
};

// Walks a snapshot of a class key's services taken by the first MoveNext after creation or
// Reset, so that registrations made during a walk cannot invalidate it.
class TServiceFactoryEnumerator : public Implements<TInterfacedObject, IServiceEntryEnumerator> {
  QB_CLASS(TServiceFactoryEnumerator, TInterfacedObject)
 public:
  TServiceFactoryEnumerator(TServiceFactory* AFactory, std::string AClassKey)
      : FFactory(AFactory), FFactoryHold(AFactory), FClassKey(std::move(AClassKey)) {}

  bool MoveNext() override;
  Ref<IServiceEntry> GetCurrent() override;
  void Reset() override;

 private:
  TServiceFactory* FFactory;
  Ref<IServiceFactory> FFactoryHold;  // keeps the factory alive while the enumerator exists
  std::string FClassKey;
  std::unique_ptr<TServiceFactory::TInnerDictionary> FGUIDEnum;
  std::size_t FIndex = 0;
  Ref<IServiceEntry> FCurrentIntf;
};

// Registers one TServiceFactory as the singleton of IServiceFactory.
extern Unit ServiceFactoryUnit;

}  // namespace qb
