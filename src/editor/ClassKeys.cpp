/*
 * Builds the keys under which editor services are registered per model class, and wraps the
 * service factory's registration and removal. A locked table maps a class to its unit name, and
 * ClassKeyOf joins module, unit and class name from it. Unit names must be entered before a key is
 * computed: a key made earlier has an empty unit part and no longer matches later ones.
 */
#include "editor/ClassKeys.h"

#include <mutex>
#include <unordered_map>

#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"
#include "document/SlideShow.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"

namespace qb {

namespace {

std::mutex gUnitNamesLock;
// Created on first use and keyed by the address of the class description. The reference is handed
// out unlocked, so callers take gUnitNamesLock first.
std::unordered_map<const MetaClass*, std::string>& UnitNames() {
  static std::unordered_map<const MetaClass*, std::string> names;
  return names;
}

// Null without an interface factory, which turns both removal functions into no-ops.
Ref<IServiceFactory> Factory() {
  if (!InterfaceFactoryAssigned()) return nullptr;
  return TryCreateInterfaceOf<IServiceFactory>(HInstance());
}

}  // namespace

void SetClassUnitName(const MetaClass& Class, const std::string& UnitName) {
  std::lock_guard lock(gUnitNamesLock);
  UnitNames()[&Class] = UnitName;
}

std::string ClassUnitName(const MetaClass& Class) {
  std::lock_guard lock(gUnitNamesLock);
  auto it = UnitNames().find(&Class);
  return it == UnitNames().end() ? std::string() : it->second;
}

std::string ClassKeyOf(const MetaClass& Class, TModuleHandle Module) {
  // A class without an entry still gets both separators, so two backslashes stand in a row.
  return std::to_string(Module) + "\\" + ClassUnitName(Class) + "\\" + Class.ClassName();
}

std::string ClassKeyOf(const MetaClass& Class) { return ClassKeyOf(Class, Class.ModuleHandle()); }

std::string GetObjectClassKey(const TObject& Object) { return ClassKeyOf(Object.ClassType()); }

void RegisterSingletonServiceFor(const std::string& ClassKey, const Guid& ServiceID, IInterface* Instance) {
  CreateInterfaceOf<IServiceFactory>(HInstance())->RegisterSingletonService(ServiceID, ClassKey, Instance);
}

void UnregisterService(const Guid& ServiceID) {
  if (Ref<IServiceFactory> factory = Factory()) factory->UnRegisterService(ServiceID);
}

void UnregisterServiceFor(const Guid& ServiceID, const std::string& ClassKey) {
  if (Ref<IServiceFactory> factory = Factory()) factory->UnRegisterService(ServiceID, ClassKey);
}

Unit ClassKeysUnit{"ClassKeys",
                   [] {
                     SetClassUnitName(TSlideShowDocument::StaticClass(), "SlideShowDocumentImp");
                     SetClassUnitName(TSlideShowDocumentController::StaticClass(), "SlideShowDocumentControllerImp");
                     SetClassUnitName(TSlideShowMainApplication::StaticClass(), "SlideShowMainApplicationImp");
                     // Shares its unit name with the class above; the class name part keeps the
                     // two keys apart.
                     SetClassUnitName(TSlideShowPlayerCatalogMainApplication::StaticClass(),
                                      "SlideShowMainApplicationImp");
                     SetObjectClassKeyHook([](TSlideShowObject* Object) {
                       return Object ? GetObjectClassKey(*Object) : std::string();
                     });
                   },
                   [] { SetObjectClassKeyHook(nullptr); }};

}  // namespace qb
