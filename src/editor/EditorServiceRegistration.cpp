#include "editor/EditorServiceRegistration.h"

#include "core/AfterInitialization.h"
#include "core/CountedObjects.h"
#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"
#include "editor/ClassKeys.h"
#include "editor/DocumentWalkers.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"

namespace qb {

std::vector<TEditorServiceRow>& EditorServiceTable() {
  static std::vector<TEditorServiceRow> table = {
      {IsvcEmbeddedPreview::IID, &TsvcEmbeddedPreview::StaticClass(), [] { return ClassKeyOf(TSlideShowMainApplication::StaticClass()); }, true},
      {IsvcThumbnailThread::IID, &TsvcThumbnailThread::StaticClass(), [] { return ClassKeyOf(TSlideShowDocument::StaticClass()); }, false},
  };
  return table;
}

std::vector<Guid>& EditorServiceRemovalOrder() {
  static std::vector<Guid> order = {
      IsvcEmbeddedPreview::IID,
      IsvcThumbnailThread::IID,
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
