#pragma once
// TPersistent, the plug-in base class TPlugin (described at class level: caption, copyright,
// description, version) and the counted two-mode plug-in object TInterfacedPlugin.
#include <atomic>
#include <string>

#include "core/InterfaceLists.h"

namespace qb {

QB_RESOURCESTRING(SAssignError, "Cannot assign a %s to a %s")

// The class library's persistent object: Assign copies from another object, raising when the
// pair is not supported.
class TPersistent : public TObject {
  QB_CLASS(TPersistent, TObject)
 public:
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
};

class TPlugin : public TPersistent {
  QB_CLASS(TPlugin, TPersistent)
 public:
  TPlugin() = default;
  // Does nothing here; descendants copy their state.
  void Assign(TPersistent* Source) override;

  // Class-level operations (static: a descendant's own definition is the one its meta-class
  // calls). Reach them through a class reference: T::StaticClass().Caption().
  static std::string Caption() { return {}; }
  static void CleanUp() {}
  static std::string Copyright() { return {}; }
  static std::string Description() { return {}; }
  static TPluginVersion Version() { return {}; }
};

struct IInterfacedPlugin : IInterface {
  QB_INTERFACE(IInterfacedPlugin, IInterface, "{BF455BD7-F49E-427A-82A7-573D2A206B3C}")
  // Given a list answers it; given nil answers a new empty list.
  virtual Ref<IInterfaceList<>> GetInterfaceList(const Ref<IInterfaceList<>>& List) = 0;
};

// Plug-in object with the two-mode counting of TSwitchableReference. A new object is in
// object mode with count 1 (its owner's hold).
class TInterfacedPlugin : public TPlugin, public IInterfacedPlugin {
  QB_CLASS(TInterfacedPlugin, TPlugin)
 public:
  TInterfacedPlugin() = default;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  int32_t _AddRef() noexcept override { return ++FRefCount; }
  int32_t _Release() noexcept override;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  IInterface* ObjectIdentity() noexcept override { return AsIInterface(); }
  IInterface* AsIInterface() noexcept { return static_cast<IInterfacedPlugin*>(this); }

  // Switches the lifetime mode: to interface mode drops the owner's hold, to object mode adds it.
  void SetActAsInterface(bool Value);
  bool GetActAsInterface() const noexcept { return FActAsInterface; }
  int32_t RefCount() const noexcept { return FRefCount.load(); }

  Ref<IInterfaceList<>> GetInterfaceList(const Ref<IInterfaceList<>>& List) override;

  // Class level: the interfaces answered by QueryInterface above.
  static bool ClassImplements(const Guid& iid) noexcept {
    return iid == IInterface::IID || iid == IInterfacedPlugin::IID;
  }

 protected:
  // Construction hold plus the owner's hold; AfterConstruction drops the first.
  std::atomic<int32_t> FRefCount{2};
  bool FActAsInterface = false;
};

}  // namespace qb
