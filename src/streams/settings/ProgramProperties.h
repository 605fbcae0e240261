#pragma once
// The program-wide settings list and the object plug-ins of the program module.
//
// ProgramPropertiesUnit makes the one TProgramProperties and registers it as an object plug-in;
// units add their settings classes to it from after-initialization callbacks. At start-up the
// list is loaded from the key ProgramPropertiesKey under HKEY_LOCAL_MACHINE and then under
// HKEY_CURRENT_USER (the user's values over the machine-wide ones); it is saved under
// HKEY_CURRENT_USER only.
#include <string>

#include "core/Plugins.h"
#include "streams/settings/Properties.h"

namespace qb {

QB_RESOURCESTRING(SGeneralSettingsCategory, "Grundeinstellungen")

// The registry root of the program and the key of the program's settings under it.
inline constexpr const char* RegistryRootKey = "\\Software\\Kelvaron\\Quillborne\\4.x\\";
inline constexpr const char* ProgramPropertiesKey = "\\Software\\Kelvaron\\Quillborne\\4.x\\ProgProperties";

class TProgramProperties : public TPropertiesList {
  QB_CLASS(TProgramProperties, TPropertiesList)
 public:
  TProgramProperties() = default;
};

// The program-wide list, or nil while it is not registered.
TProgramProperties* GetProgramProperties();
// Adds the settings class (its own instance, owned by the list) to the program-wide list under
// the general settings category unless it is there already, and files it in that category;
// nothing while the list is not registered.
void AddGeneralProgramSettings(const MetaClass& Class);

// The first object plug-in of the program module that is an instance of AClass or of a
// descendant; nil when AClass is no plug-in class or the object plug-ins service is missing.
TObject* FindObjectPlugin(const MetaClass& AClass);
bool TryFindObjectPlugin(const MetaClass& AClass, TObject*& Obj);
template <class T>
T* FindObjectPlugin() {
  return static_cast<T*>(FindObjectPlugin(T::StaticClass()));
}
// Makes an instance through the class's virtual constructor and registers it; the instance is
// freed when an object of that class name is registered already.
void RegisterObjectPluginClass(const MetaClass& AClass);
// False when an object of the same class name is registered already; otherwise adds it for the
// program module, enters its class in the class registry when no class of that name is there,
// and answers true.
bool RegisterObjectPlugin(TObject* Obj);
// Adds the object for the program module, without checks.
void AddObjectPlugin(TObject* Obj);
bool ObjectPluginRegistered(IObjectPlugins* Registry, TObject* Obj);
// Removes every object whose class name is AClass's, from the last to the first; frees them
// when FreeObjects.
void UnregisterObjectPluginClass(const MetaClass& AClass, bool FreeObjects);

// Loads the program's settings: machine-wide values first, the user's over them. Answers
// whether either key was found.
bool LoadProgramProperties();
// Saves the whole list, or one settings object, under HKEY_CURRENT_USER.
bool SaveProgramProperties();
bool SaveProgramProperties(TProperties& Properties);

// Makes the program-wide list and registers it as an object plug-in (at once when the object
// plug-ins service exists, else from the after-initialization queue); frees it on finalisation.
extern Unit ProgramPropertiesUnit;

}  // namespace qb
