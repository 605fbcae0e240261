#pragma once
// The registry of plug-in classes (TPlugins): classes derived from TPlugin, one entry per class
// name, found by base class and interface, sorted by caption, each with one shared instance
// made on first use. And the object-plug-ins service: plug-in objects paired with the module
// that added them.
#include <functional>
#include <mutex>
#include <vector>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugin.h"

namespace qb {

// One registry entry: a plug-in class and its shared instance.
class TPluginListItem : public TPersistent {
  QB_CLASS(TPluginListItem, TPersistent)
 public:
  // RegisterClass: the class is also entered in the class registry (creation by name) and
  // leaves it with the entry. Raises EInvalidCast for a class that is not a plug-in class.
  TPluginListItem(const MetaClass& APluginClass, bool RegisterClass);
  // An entry for the class of APlugin, holding that instance (the entry owns it).
  TPluginListItem(TPlugin* APlugin, bool RegisterClass);
  ~TPluginListItem() override;

  // The shared instance, made by the class's virtual constructor on first use. What the
  // constructor raises reaches the caller; the entry stays without an instance.
  TPlugin* GetPlugin();
  // Frees the instance, if any.
  void FreePlugin();
  // Forgets class, instance and the class-registry flag without freeing anything.
  void RemovePlugin();
  bool PluginCreated();

  const MetaClass* PluginClass() const noexcept { return FPluginClass; }

  bool FRegisteredClass = false;
  TPlugin* FPlugin = nullptr;
  const MetaClass* FPluginClass = nullptr;

 private:
  std::recursive_mutex FLock;  // guards the lazy creation of the instance
};

class TPlugins;
using TPluginListCompare = std::function<int(TPluginListItem* Item1, TPluginListItem* Item2)>;

class TPlugins : public TPersistent {
  QB_CLASS(TPlugins, TPersistent)
 public:
  TPlugins() = default;
  ~TPlugins() override;

  // Appends an entry unless a class of that name (ignoring case) is registered.
  void RegisterPlugin(const MetaClass& PluginClass);
  // The same, and the class is entered in the class registry.
  void RegisterPluginAndClass(const MetaClass& PluginClass);
  // Appends an entry for the instance's class holding the instance; no existence test.
  void RegisterPluginInstance(TPlugin* Plugin);
  // Deletes (and frees) every entry whose class is exactly PluginClass.
  void UnregisterPlugin(const MetaClass& PluginClass);
  bool PluginExists(const MetaClass& PluginClass);
  // The class of the first entry of that name (ignoring case), or null.
  const MetaClass* FindClass(std::string_view Classname);
  TPluginListItem* FindPluginByName(std::string_view Classname);
  // The shared instance of the first entry whose class is exactly PluginClass, or null.
  TPlugin* GetPlugin(const MetaClass& PluginClass);

  // Sub-registries share the entries of this one; the caller frees them, which frees neither
  // entries nor instances. Empty (null) when nothing matches. Inheritance tests accept the
  // class itself.
  Owned<TPlugins> GetPlugins(const MetaClass& PluginClass);
  Owned<TPlugins> GetPlugins(const MetaClass& PluginClass, const Guid& SupportsInterface);
  Owned<TPlugins> GetPlugins(const Guid& PluginClassIntf);
  // The sub-registry is made as an instance of PluginsClass (TPlugins or a descendant).
  // CheckAcceptance has no effect.
  Owned<TPlugins> GetPluginsWithSpecialPluginsClass(const MetaClass& PluginClass, const MetaClass& PluginsClass,
                                                    bool CheckAcceptance);

  int32_t GetCount();
  // Raises EListError for an index out of range.
  TPluginListItem* GetItem(int32_t Index);

  bool GetOwnsPlugins() const noexcept { return FOwnsPlugins; }
  void SetOwnsPlugins(bool Value) noexcept { FOwnsPlugins = Value; }

  // True here; nothing consults it.
  virtual bool AcceptPlugin(const MetaClass& PluginClass);
  // By class caption, ignoring the case of A to Z, ascending.
  virtual void Sort();
  virtual void Sort(const TPluginListCompare& Compare);

 private:
  Owned<TPlugins> Filter(const MetaClass& PluginsClass, const std::function<bool(const MetaClass&)>& match);
  void Append(TPluginListItem* item);

  std::recursive_mutex FLock;
  std::vector<TPluginListItem*> List;
  bool FListOwnsItems = true;  // false in sub-registries
  bool FOwnsPlugins = true;
};

// The process-wide registry, or null outside PluginsUnit.
TPlugins* Plugins();
// Makes the process-wide registry on its initialisation and frees it on its finalisation;
// runs before every unit that registers plug-in classes.
extern Unit PluginsUnit;

struct IHandleObjectList : IInterface {
  QB_INTERFACE(IHandleObjectList, IInterface, "{68B2152C-4D6B-4C25-B7C7-201835E4708B}")
  // Appends a pair of an object (not owned, not counted) and a module handle.
  virtual void AddObject(TObject* Obj, TModuleHandle Handle) = 0;
  virtual void Delete(int32_t Index) = 0;
  // Deletes the first pair holding Obj, if any.
  virtual void Remove(TObject* Obj) = 0;
  virtual int32_t IndexOf(TObject* Obj) = 0;
  virtual int32_t Count() = 0;
  // The pair's object; null when Handle is not 0 and differs from the pair's handle.
  virtual TObject* GetObject(int32_t Index, TModuleHandle Handle) = 0;
  virtual void SetObject(int32_t Index, TObject* Obj, TModuleHandle Handle) = 0;
};

struct IObjectPlugins : IInterface {
  QB_INTERFACE(IObjectPlugins, IInterface, "{44C8685D-0A02-479C-BD1B-21AF17D62E5D}")
  virtual Ref<IHandleObjectList> Plugins() = 0;
};

class THandleObjectList : public Implements<TInterfacedObject, IHandleObjectList> {
  QB_CLASS(THandleObjectList, TInterfacedObject)
 public:
  struct TObjectRecord {
    TObject* Obj;
    TModuleHandle Handle;
  };

  void AddObject(TObject* Obj, TModuleHandle Handle) override;
  void Delete(int32_t Index) override;
  void Remove(TObject* Obj) override;
  int32_t IndexOf(TObject* Obj) override;
  int32_t Count() override;
  TObject* GetObject(int32_t Index, TModuleHandle Handle) override;
  void SetObject(int32_t Index, TObject* Obj, TModuleHandle Handle) override;

 private:
  TObjectRecord& At(int32_t Index);

  std::mutex FLock;
  std::vector<TObjectRecord> List;
};

class TObjectPlugins : public Implements<TInterfacedObject, IObjectPlugins> {
  QB_CLASS(TObjectPlugins, TInterfacedObject)
 public:
  TObjectPlugins() : List(Ref<IHandleObjectList>(New<THandleObjectList>())) {}
  Ref<IHandleObjectList> Plugins() override { return List; }
  Ref<IHandleObjectList> List;
};

// Registers a TObjectPlugins as the singleton of IObjectPlugins for the main program, unless
// IObjectPlugins is available already.
void RegisterObjectPlugins();
// Registers the object-plug-ins service at once when the interface factory exists, else queues
// the registration in the after-initialization queue.
extern Unit ObjectPluginsUnit;

}  // namespace qb
