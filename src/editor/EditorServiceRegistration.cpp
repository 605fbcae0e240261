#include "editor/EditorServiceRegistration.h"

#include "core/AfterInitialization.h"
#include "core/CountedObjects.h"
#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"
#include "editor/AddFilesFromDir.h"
#include "editor/ClassKeys.h"
#include "editor/DocumentFileOperations.h"
#include "editor/InsertServices.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"

namespace qb {

namespace {
std::string DocumentKey() { return ClassKeyOf(TSlideShowDocument::StaticClass()); }
std::string MainApplicationKey() { return ClassKeyOf(TSlideShowMainApplication::StaticClass()); }
}  // namespace

std::vector<TEditorServiceRow>& EditorServiceTable() {
  static std::vector<TEditorServiceRow> table{
      {IsvcInsertPreset::IID, &TsvcInsertPreset::StaticClass(), DocumentKey, false},
      {IsvcInsertPresetFromFileDialog::IID, &TsvcInsertPresetFromFileDialogWithoutMessage::StaticClass(), DocumentKey, false},
      {IsvcInsertObjects::IID, &TsvcInsertObjects::StaticClass(), DocumentKey, false},
      {IsvcInsertDataObject::IID, &TsvcInsertDataObject::StaticClass(), DocumentKey, false},
      {IsvcSlideShowDocumentFileOperations::IID, &TsvcSlideShowDocumentFileOperations::StaticClass(), DocumentKey, false},
      {IsvcAddFilesFromDir::IID, &TsvcAddFilesFromDir::StaticClass(), MainApplicationKey, false},
      {IsvcAddFilesFromDir::IID, &TsvcAddFilesFromDir::StaticClass(), DocumentKey, false},
  };
  return table;
}

std::vector<Guid>& EditorServiceRemovalOrder() {
  static std::vector<Guid> order{
      IsvcInsertPreset::IID,
      IsvcInsertObjects::IID,
      IsvcInsertDataObject::IID,
      IsvcInsertPresetFromFileDialog::IID,
      IsvcSlideShowDocumentFileOperations::IID,
      IsvcAddFilesFromDir::IID,
      IsvcAddFilesFromDir::IID,
  };
  return order;
}

void RegisterEditorServices() {
  Ref<IServiceFactory> factory = CreateInterfaceOf<IServiceFactory>(HInstance());
  for (const TEditorServiceRow& row : EditorServiceTable()) {
    const std::string key = row.ClassKey ? row.ClassKey() : std::string();
    if (row.Singleton) {
      TObject* obj = row.ServiceClass->Create();
      Ref<IInterface> service(obj->ObjectIdentity());
      factory->RegisterSingletonService(row.ServiceID, key, service.get());
    } else {
      Ref<ICreator> creator(New<TCreatorImplement>(*row.ServiceClass));
      factory->RegisterOnDemandService(row.ServiceID, key, creator.get());
    }
  }
}

void UnregisterEditorServices() {
  for (const Guid& id : EditorServiceRemovalOrder()) UnregisterService(id);
}

void RegisterServices() {
  GetAfterInitialization()->AddAnonymousProcedure([] { RegisterEditorServices(); });
  GetAfterRun()->AddAnonymousProcedure([] { UnregisterEditorServices(); });
}

Unit EditorServicesUnit{"EditorServices", [] { RegisterServices(); }, nullptr};

}  // namespace qb
