/*
 * Declares a registry in which several implementations can stand under one interface GUID, each
 * tied to the module that registered it. One list holds two kinds of entry: those that keep a
 * finished object and those that keep a creator and call it when an implementation is asked for.
 * Both kinds answer through the same base class, so code that walks the list needs only IsOnDemand
 * to tell them apart. Callers get the implementations as interface lists, not the entries
 * themselves.
 */
#pragma once
// Any number of implementations per interface GUID, returned as lists: all of them, those of
// one module, or one per identity GUID with a preferred module's implementations first.
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/InterfaceLists.h"

namespace qb {

// Descriptive information a plug-in may attach to an on-demand registration (stored only).
struct IPluginExtInfo : IInterface {
  QB_INTERFACE(IPluginExtInfo, IInterface, "{504CAA17-EEB0-4239-AAC0-988FDF6A4044}")
  virtual std::string GetID() = 0;
  virtual std::string GetCaption() = 0;
  virtual std::string GetDescription() = 0;
  virtual TPluginVersion GetVersion() = 0;
};

// The identity of an implementation, used to tell interchangeable implementations apart.
struct IInterfaceIdent : IInterface {
  QB_INTERFACE(IInterfaceIdent, IInterface, "{E29ED39E-B3FA-480C-AB79-FBC230464A19}")
  virtual Guid InterfaceIdent() = 0;
};

struct IPluginInterfaceFactory : IInterface {
  QB_INTERFACE(IPluginInterfaceFactory, IInterface, "{8067296C-2934-4248-A578-17969B2F2610}")
  // Always nil.
  virtual Ref<IPluginExtInfo> GetPluginInfo(const std::string& vID) = 0;
  virtual bool RegisterOnDemand(const Guid& vGUID, ICreator* vCreator, TModuleHandle OwnerInstance,
                                IPluginExtInfo* vPluginInfo) = 0;
  virtual bool RegisterSingleton(const Guid& vGUID, IInterface* vInterface, TModuleHandle OwnerInstance) = 0;
  // The main program's entries first (most recent first), then the others in registration order.
  virtual Ref<IInterfaceList<>> GetOnDemandPlugins(const Guid& vGUID) = 0;
  virtual Ref<IInterfaceList<>> GetSingletonPlugins(const Guid& vGUID) = 0;
  virtual void Clear(TModuleHandle OwnerInstance) = 0;
  virtual Ref<IInterfaceList<>> GetOnDemandPlugins(const Guid& vGUID, TModuleHandle OwnerInstance) = 0;
  virtual Ref<IInterfaceList<>> GetSingletonPlugins(const Guid& vGUID, TModuleHandle OwnerInstance) = 0;
  // The preferred owner's implementations, then at most one per identity GUID of the others.
  virtual Ref<IInterfaceList<>> GetUniqueOnDemandPlugins(const Guid& vGUID, TModuleHandle PreferredOwnerInstance) = 0;
  virtual Ref<IInterfaceList<>> GetUniqueSingletonPlugins(const Guid& vGUID, TModuleHandle PreferredOwnerInstance) = 0;
};

class TIntFacPlugin : public TIntFacBaseItem {
 public:
  using TIntFacBaseItem::TIntFacBaseItem;
  // Where the information comes from depends on the kind: the singleton asks its stored object,
  // the on-demand entry returns FInfo.
  virtual Ref<IPluginExtInfo> ProvideInfo() = 0;
  virtual bool IsOnDemand() const noexcept = 0;
  // Neither constructor sets this, so whoever makes an on-demand entry must assign it afterwards
  // if ProvideInfo is to return anything. The singleton's ProvideInfo does not read it.
  Ref<IPluginExtInfo> FInfo;
};

class TIntFacPluginSingleton : public TIntFacPlugin {
 public:
  TIntFacPluginSingleton(const Guid& vGUID, IInterface* vInterface, TModuleHandle OwnerInstance)
      : TIntFacPlugin(vGUID, OwnerInstance), FStoredInterface(vInterface) {}
  // Each request gets the same object, so its state is shared by everyone who asked for it.
  Ref<IInterface> ProvideInterface() override { return FStoredInterface; }
  // No information is passed in when a singleton is registered; the object itself is queried for
  // IPluginExtInfo on every call.
  Ref<IPluginExtInfo> ProvideInfo() override { return Query<IPluginExtInfo>(FStoredInterface); }
  bool IsOnDemand() const noexcept override { return false; }
  Ref<IInterface> FStoredInterface;
};

class TIntFacPluginOnDemand : public TIntFacPlugin {
 public:
  TIntFacPluginOnDemand(const Guid& vGUID, ICreator* vCreator, TModuleHandle OwnerInstance)
      : TIntFacPlugin(vGUID, OwnerInstance), FCreator(vCreator) {}
  // The creator is called on every request and its result is not kept here, so two requests mean
  // two calls, and whether they yield different objects is up to the creator.
  Ref<IInterface> ProvideInterface() override { return FCreator->CreateInterface(); }
  Ref<IPluginExtInfo> ProvideInfo() override { return FInfo; }
  bool IsOnDemand() const noexcept override { return true; }
  Ref<ICreator> FCreator;
};

using TIntFacPluginList = std::vector<std::shared_ptr<TIntFacPlugin>>;

class TPluginInterfaceFactory : public Implements<TInterfacedObject, IPluginInterfaceFactory> {
  QB_CLASS(TPluginInterfaceFactory, TInterfacedObject)
 public:
  Ref<IPluginExtInfo> GetPluginInfo(const std::string& vID) override;
  bool RegisterOnDemand(const Guid& vGUID, ICreator* vCreator, TModuleHandle OwnerInstance,
                        IPluginExtInfo* vPluginInfo) override;
  bool RegisterSingleton(const Guid& vGUID, IInterface* vInterface, TModuleHandle OwnerInstance) override;
  Ref<IInterfaceList<>> GetOnDemandPlugins(const Guid& vGUID) override;
  Ref<IInterfaceList<>> GetSingletonPlugins(const Guid& vGUID) override;
  void Clear(TModuleHandle OwnerInstance) override;
  Ref<IInterfaceList<>> GetOnDemandPlugins(const Guid& vGUID, TModuleHandle OwnerInstance) override;
  Ref<IInterfaceList<>> GetSingletonPlugins(const Guid& vGUID, TModuleHandle OwnerInstance) override;
  Ref<IInterfaceList<>> GetUniqueOnDemandPlugins(const Guid& vGUID, TModuleHandle PreferredOwnerInstance) override;
  Ref<IInterfaceList<>> GetUniqueSingletonPlugins(const Guid& vGUID, TModuleHandle PreferredOwnerInstance) override;

 private:
  bool Append(std::shared_ptr<TIntFacPlugin> entry);
  // Returns shared pointers by value, so the selected entries stay alive in the caller's copy even
  // when they are dropped from FPlugins meanwhile.
  TIntFacPluginList Select(const Guid& vGUID, bool onDemand, TModuleHandle OwnerFilter) const;
  Ref<IInterfaceList<>> Provide(const Guid& vGUID, bool onDemand, TModuleHandle OwnerFilter);
  Ref<IInterfaceList<>> ProvideUnique(const Guid& vGUID, bool onDemand, TModuleHandle Preferred);

  // Mutable so that a const method such as Select can lock it too.
  mutable std::shared_mutex FLock;
  TIntFacPluginList FPlugins;
};

}  // namespace qb
