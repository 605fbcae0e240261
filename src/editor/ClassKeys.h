#pragma once
// Class keys: the text under which the editor services of a model class are registered.
//
// A key is three parts joined by "\": the decimal handle of the module that computes it, the
// unit name of the class, the class name ("4194304\SlideShowDocumentImp\TSlideShowDocument").
// The module part keeps equally named classes of different modules apart. Unit names come from
// a table the editor fills; a class without an entry has an empty unit part.
//
// The look-up itself (FindService and its linked walk) is streams/plugins/EditorServices.h.
#include <string>

#include "core/Module.h"
#include "core/ObjectModel.h"
#include "core/Units.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

// Enters the unit name of a class into the table of class keys.
void SetClassUnitName(const MetaClass& Class, const std::string& UnitName);
// The unit name of the class; empty when the table has none.
std::string ClassUnitName(const MetaClass& Class);

// The key of the class as the module Module computes it.
std::string ClassKeyOf(const MetaClass& Class, TModuleHandle Module);
// The key of the class as its own module computes it (MetaClass::ModuleHandle).
std::string ClassKeyOf(const MetaClass& Class);
// The key of the object's class.
std::string GetObjectClassKey(const TObject& Object);

// Registers Instance as the singleton service (ClassKey, ServiceID); raises the service
// factory's error for a pair already registered.
void RegisterSingletonServiceFor(const std::string& ClassKey, const Guid& ServiceID, IInterface* Instance);
// Removes the service under every class key.
void UnregisterService(const Guid& ServiceID);
// Removes one pair.
void UnregisterServiceFor(const Guid& ServiceID, const std::string& ClassKey);

// Installs the slideshow objects' class keys (document/SlideShow.h's hook) and enters the unit
// names of the editor's model classes; the finalisation removes the hook.
extern Unit ClassKeysUnit;

}  // namespace qb
