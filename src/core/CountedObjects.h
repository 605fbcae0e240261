#pragma once
// Counted base objects with a construction hold, the two-mode TSwitchableReference,
// creators, the aggregated implementation object and the small attribute interfaces.
#include <atomic>
#include <cstdint>

#include "core/ObjectModel.h"
#include "core/SmallBlockPool.h"

namespace qb {

QB_RESOURCESTRING(SInterfaceStillReferenced, "Interface wird noch referenziert! ")

// Raises "Interface wird noch referenziert! <count> <class name>".
[[noreturn]] void RaiseStillReferenced(int32_t count, const std::string& className);

struct ICreator : IInterface {
  QB_INTERFACE(ICreator, IInterface, "{6F7A8098-4216-4931-B010-2DCE8FE24921}")
  // Makes a new implementation object.
  virtual Ref<IInterface> CreateInterface() = 0;
};

struct IModuleHandle : IInterface {
  QB_INTERFACE(IModuleHandle, IInterface, "{47222277-2867-4270-A66F-091521AB0B5E}")
  virtual TModuleHandle GetModuleHandle() = 0;
};

class TSwitchableReference;
struct ISwitchableReference : IInterface {
  QB_INTERFACE(ISwitchableReference, IInterface, "{E1BB874A-0456-434B-AFC9-AC1B1E6CB1F9}")
  virtual int32_t GetRefCount() = 0;
  virtual bool GetActAsinterface() = 0;
  virtual bool GetDefaultActAsInterface() = 0;
  virtual Ref<IInterface> ActAsInterface() = 0;
  virtual TSwitchableReference* ActAsObject() = 0;
};

struct IItemEnabled : IInterface {
  QB_INTERFACE(IItemEnabled, IInterface, "{1401621E-3066-4543-8ADA-D350EE672932}")
  virtual void SetEnabled(bool Value) = 0;
  virtual bool GetEnabled() = 0;
};

struct IItemGUID : IInterface {
  QB_INTERFACE(IItemGUID, IInterface, "{07A710D8-4866-49E7-BC78-B7640F8740DF}")
  virtual void SetGUID(const Guid& Value) = 0;
  virtual Guid GetGUID() = 0;
};

struct IHasOwner : IInterface {
  QB_INTERFACE(IHasOwner, IInterface, "{318EC4C7-FBFF-46BF-A533-7609DD9A0893}")
  virtual Ref<IInterface> GetOwner() = 0;
  virtual void SetOwner(IInterface* Value) = 0;
};

// Counted object whose count starts with a construction hold: after construction the count is
// 0, the first reference makes it 1 and the last release frees the object.
class TInterfaceImp : public TObject, public IInterface {
  QB_CLASS(TInterfaceImp, TObject)
 public:
  TInterfaceImp() = default;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  IInterface* ObjectIdentity() noexcept override { return AsIInterface(); }
  IInterface* AsIInterface() noexcept { return static_cast<IInterface*>(this); }
  int32_t RefCount() const noexcept { return FRefCount.load(); }

 protected:
  std::atomic<int32_t> FRefCount{1};
};

// The class library's counted interfaced object (same counting rules).
class TInterfacedObject : public TInterfaceImp {
  QB_CLASS(TInterfacedObject, TInterfaceImp)
};

// Counted object that lives in interface mode (freed by its last release) or object mode
// (freed by its owner; the count never reaches 0 while it lives), switchable at run time.
class TSwitchableReference : public Implements<TInterfaceImp, IModuleHandle, ISwitchableReference> {
  QB_CLASS(TSwitchableReference, TInterfaceImp)
 public:
  // Mode from the class's DefaultActAsInterface (resolved by New<>).
  TSwitchableReference() = default;
  explicit TSwitchableReference(bool ActAsInterface)
      : FActAsInterface(ActAsInterface), FModeSet(true) {}

  static bool DefaultActAsInterface() { return false; }
  void InitDefaultMode(bool mode) noexcept {
    if (!FModeSet) {
      FActAsInterface = mode;
      FModeSet = true;
    }
  }

  void AfterConstruction() override;
  void BeforeDestruction() override;

  // ISwitchableReference
  int32_t GetRefCount() override { return FRefCount.load(); }
  bool GetActAsinterface() override { return FActAsInterface; }
  bool GetDefaultActAsInterface() override { return ClassType().DefaultActAsInterface(); }
  Ref<IInterface> ActAsInterface() override;
  TSwitchableReference* ActAsObject() override;
  // IModuleHandle
  TModuleHandle GetModuleHandle() override { return ClassType().ModuleHandle(); }

 private:
  bool FActAsInterface = false;
  bool FModeSet = false;
};

// The class library's aggregated object: counts go to the controller, which owns it.
class TAggregatedObject : public TObject, public IInterface {
  QB_CLASS(TAggregatedObject, TObject)
 public:
  explicit TAggregatedObject(IInterface* Controller = nullptr) : FController(Controller) {}
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  IInterface* Controller() const noexcept { return FController; }
  IInterface* AsIInterface() noexcept { return static_cast<IInterface*>(this); }

 protected:
  IInterface* FController;  // not counted
};

struct IImplementorInterface : IInterface {
  QB_INTERFACE(IImplementorInterface, IInterface, "{5C19D07D-D1E2-403B-B88C-5350AB189F35}")
  virtual HResult ImplQueryInterface(const Guid& iid, void** out) = 0;
  virtual Ref<IInterface> GetController() = 0;
  virtual HResult ImplQueryInterface2(const Guid& iid, void** out) = 0;
  virtual Ref<IInterface> GetImplementor() = 0;
};

struct IControllerInterface : IInterface {
  QB_INTERFACE(IControllerInterface, IInterface, "{E9593232-0C78-4D77-94F1-D1E47D302B39}")
  virtual HResult ImplQueryInterface(const Guid& iid, void** out) = 0;
  virtual Ref<IInterface> GetController() = 0;
  virtual HResult ImplQueryInterface2(const Guid& iid, void** out) = 0;
  virtual Ref<IInterface> GetImplementor() = 0;
};

// An aggregated object that answers interfaces of an implementor object, then of a chain of
// implementors, then of its controller's chain.
class TControlledImplementedInterfaceImp
    : public Implements<TAggregatedObject, IImplementorInterface, IControllerInterface> {
  QB_CLASS(TControlledImplementedInterfaceImp, TAggregatedObject)
  QB_SMALL_BLOCK_ALLOCATION
 public:
  TControlledImplementedInterfaceImp(IInterface* AController, IInterface* AImplementor)
      : Implements(AController), FImplementor(AImplementor) {}

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  HResult ImplQueryInterface(const Guid& iid, void** out) override { return QueryInterface(iid, out); }
  HResult ImplQueryInterface2(const Guid& iid, void** out) override { return QueryInterface(iid, out); }
  Ref<IInterface> GetController() override { return Ref<IInterface>(FController); }
  Ref<IInterface> GetImplementor() override { return Ref<IInterface>(FImplementor); }

 private:
  IInterface* FImplementor;  // not counted
};

// Base of classes that creators make by their virtual constructor.
class TCreateableObject : public TInterfacedObject {
  QB_CLASS(TCreateableObject, TInterfacedObject)
};
class TCreateableInterfaceImpObject : public TInterfaceImp {
  QB_CLASS(TCreateableInterfaceImpObject, TInterfaceImp)
};

// Creator that makes objects of a stored class by its virtual constructor.
class TCreatorImplement : public Implements<TInterfacedObject, ICreator> {
  QB_CLASS(TCreatorImplement, TInterfacedObject)
 public:
  // vObjClass must derive from TCreateableObject or TCreateableInterfaceImpObject.
  explicit TCreatorImplement(const MetaClass& vObjClass);
  template <class T>
  static TCreatorImplement* For() {
    return New<TCreatorImplement>(T::StaticClass());
  }
  Ref<IInterface> CreateInterface() override;

  const MetaClass* FObjClass = nullptr;
  const MetaClass* FObjImpClass = nullptr;
};

// Base of hand-written creators.
class TICreatorImplement : public Implements<TInterfacedObject, ICreator> {
  QB_CLASS(TICreatorImplement, TInterfacedObject)
};

// A creator from a function (a convenience for registrations).
template <class F>
class TFuncCreator : public TICreatorImplement {
 public:
  explicit TFuncCreator(F f) : FFunc(std::move(f)) {}
  Ref<IInterface> CreateInterface() override { return FFunc(); }

 private:
  F FFunc;
};
template <class F>
ICreator* MakeCreator(F f) {
  return New<TFuncCreator<F>>(std::move(f));
}

int32_t InterlockedIncrementValue(int32_t* value) noexcept;
int32_t InterlockedDecrementValue(int32_t* value) noexcept;
// Adds one reference that no variable holds; InterfaceRelease drops it again.
void InterfaceAddRef(IInterface* intf) noexcept;
void InterfaceRelease(IInterface* intf) noexcept;

}  // namespace qb
