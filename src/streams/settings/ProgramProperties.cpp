/*
 * Keeps the program-wide settings list among the program's object plug-ins and lets callers find,
 * register and remove such plug-ins by class. The unit's start code makes the list and registers
 * it, at once or later from the after-initialization queue; its end code takes it out and frees
 * it. Lookups go through the plug-in list, so the whole settings list can be loaded or saved only
 * once that registration has happened.
 */
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

TProgramProperties* GProgramProperties = nullptr;  // made and freed by ProgramPropertiesUnit

Ref<IHandleObjectList> ObjectPluginList() {
  if (!InterfaceFactoryAssigned()) return nullptr;
  Ref<IObjectPlugins> plugins = TryCreateInterfaceOf<IObjectPlugins>();
  return plugins ? plugins->Plugins() : nullptr;
}

bool SameClassName(TObject* A, TObject* B) { return A && B && SameText(A->ClassName(), B->ClassName()); }

}  // namespace

// Searches the plug-in list instead of reading GProgramProperties, so it answers null between the
// making of the object and its registration.
TProgramProperties* GetProgramProperties() { return FindObjectPlugin<TProgramProperties>(); }

void AddGeneralProgramSettings(const MetaClass& Class) {
  TProgramProperties* properties = GetProgramProperties();
  if (!properties) return;
  const std::string category = LoadResString(SGeneralSettingsCategory);
  // An entry of exactly this class stays with its values; the SetCategory call below then moves it
  // to the general category too.
  if (!properties->FindItemByClass(&Class)) properties->AddProperties(&Class, &Class, category, true);
  properties->SetCategory(&Class, category);
}

TObject* FindObjectPlugin(const MetaClass& AClass) {
  TObject* obj = nullptr;
  return TryFindObjectPlugin(AClass, obj) ? obj : nullptr;
}

bool TryFindObjectPlugin(const MetaClass& AClass, TObject*& Obj) {
  Obj = nullptr;
  if (!AClass.InheritsFrom(TPlugin::StaticClass())) return false;
  Ref<IHandleObjectList> list = ObjectPluginList();
  if (!list) return false;
  const int32_t count = list->Count();
  for (int32_t i = 0; i < count; ++i) {
    TObject* o = list->GetObject(i, HInstance());
    if (o && o->InheritsFrom(AClass)) {
      Obj = o;
      return true;
    }
  }
  return false;
}

void RegisterObjectPluginClass(const MetaClass& AClass) {
  Owned<TObject> obj(AClass.Create());
  // Release gives up ownership only after a successful registration; otherwise obj still owns the
  // instance and frees it on return.
  if (RegisterObjectPlugin(obj.get())) (void)obj.Release();
}

bool RegisterObjectPlugin(TObject* Obj) {
  if (!Obj) return false;
  Ref<IObjectPlugins> plugins = TryCreateInterfaceOf<IObjectPlugins>();
  if (!plugins || ObjectPluginRegistered(plugins.get(), Obj)) return false;
  plugins->Plugins()->AddObject(Obj, HInstance());
  if (!ClassRegistry::GetClass(Obj->ClassName())) ClassRegistry::RegisterClass(Obj->ClassType());
  return true;
}

void AddObjectPlugin(TObject* Obj) {
  if (Ref<IHandleObjectList> list = ObjectPluginList()) list->AddObject(Obj, HInstance());
}

bool ObjectPluginRegistered(IObjectPlugins* Registry, TObject* Obj) {
  if (!Registry || !Obj) return false;
  Ref<IHandleObjectList> list = Registry->Plugins();
  const int32_t count = list->Count();
  for (int32_t i = 0; i < count; ++i)
    if (SameClassName(list->GetObject(i, 0), Obj)) return true;
  return false;
}

void UnregisterObjectPluginClass(const MetaClass& AClass, bool FreeObjects) {
  Ref<IHandleObjectList> list = ObjectPluginList();
  if (!list) return;
  // Runs downwards because Delete shifts the later entries: removing index 1 of 0, 1, 2 moves the
  // old 2 to 1, and that one has been visited already.
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    TObject* o = list->GetObject(i, 0);
    if (!o || !SameText(o->ClassName(), AClass.ClassName())) continue;
    list->Delete(i);
    if (FreeObjects) {
      try {
        o->Free();
      } catch (const Exception&) {
        // Still referenced elsewhere: it stays alive.
      }
    }
  }
}

bool LoadProgramProperties() {
  TProgramProperties* properties = GetProgramProperties();
  if (!properties) return false;
  // The two loads are statements of their own; joined in one || expression, a machine key that was
  // found would skip the user's values.
  const bool machine = properties->LoadFromRegistry(ProgramPropertiesKey, 0, 0, platform::HKEY_LOCAL_MACHINE);
  const bool user = properties->LoadFromRegistry(ProgramPropertiesKey, 0, 0, platform::HKEY_CURRENT_USER);
  return machine || user;
}

bool SaveProgramProperties() {
  TProgramProperties* properties = GetProgramProperties();
  return properties && properties->SaveToRegistry(ProgramPropertiesKey, 0, 0, platform::HKEY_CURRENT_USER);
}

bool SaveProgramProperties(TProperties& Properties) {
  return Properties.SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0);
}

Unit ProgramPropertiesUnit{
    "ProgramProperties",
    [] {
      GProgramProperties = New<TProgramProperties>();
      if (ObjectPluginList()) {
        AddObjectPlugin(GProgramProperties);
      } else {
        // The first lambda tells when the service is there, the second registers the list. It
        // tests the pointer because the unit may be finalised by then.
        GetAfterInitialization()->AddAnonymousProcedure([] { return InterfaceFactoryAssigned() && IsInterfaceRegistered(IObjectPlugins::IID); },
                                                        [] {
                                                          if (GProgramProperties) AddObjectPlugin(GProgramProperties);
                                                        });
      }
    },
    [] {
      // The global is cleared first, so a registration that still runs later finds null and adds
      // nothing. The list entry goes before the object, which keeps the plug-in list from pointing
      // at freed memory.
      TProgramProperties* properties = std::exchange(GProgramProperties, nullptr);
      if (!properties) return;
      if (Ref<IHandleObjectList> list = ObjectPluginList()) list->Remove(properties);
      try {
        properties->Free();
      } catch (const Exception&) {
        // Teardown of the unit: an object that refuses to go is left to the process end.
      }
    }};

}  // namespace qb
