/*
 * Registers the editor's services with the service factory and removes them again, driven by two
 * tables. A row of the first joins a service ID, the class that implements it, a function that
 * yields the key of the class it serves, and a flag for a single shared instance; the second lists
 * the IDs for removal. Unit initialisation only queues the two passes: registration runs after
 * initialisation and removal after the program's run. The tables are not derived from each other,
 * so a new service needs an entry in both.
 */
#include "editor/EditorServiceRegistration.h"

#include "core/AfterInitialization.h"
#include "core/CountedObjects.h"
#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"
#include "editor/AddFilesFromDir.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardServices.h"
#include "editor/DocumentFileOperations.h"
#include "editor/DocumentWalkers.h"
#include "editor/EmbeddedPreview.h"
#include "editor/InsertServices.h"
#include "editor/ObjectFullViewService.h"
#include "editor/OptionsDialogs.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowMainApplication.h"

namespace qb {

namespace {
// These key functions are stored in the table uncalled. The key is worked out only when
// RegisterEditorServices reaches the row, not when the table is built.
std::string DocumentKey() { return ClassKeyOf(TSlideShowDocument::StaticClass()); }
std::string MainApplicationKey() { return ClassKeyOf(TSlideShowMainApplication::StaticClass()); }
std::string DocumentControllerKey() { return ClassKeyOf(TSlideShowDocumentController::StaticClass()); }
}  // namespace

// Built on the first call and then shared: callers get a reference to the one table, so a change
// made before registration takes effect and a later one does not.
std::vector<TEditorServiceRow>& EditorServiceTable() {
  // An ID may stand in several rows as long as the key differs: IsvcAddFilesFromDir serves both
  // the main application and the document, and IsvcObjectFullView has one row per object class.
  // Those object classes are given by name, so a misspelt name is not caught when compiling.
  static std::vector<TEditorServiceRow> table{
      {IsvcSlideShowOptionsDialog::IID, &TsvcSlideShowOptionsDialog::StaticClass(), DocumentKey, false},
      {IsvcProgramOptionsDialog::IID, &TsvcProgramOptionsDialog::StaticClass(), MainApplicationKey, false},
      {IsvcInsertPreset::IID, &TsvcInsertPreset::StaticClass(), DocumentKey, false},
      {IsvcInsertPresetFromFileDialog::IID, &TsvcInsertPresetFromFileDialogWithoutMessage::StaticClass(), DocumentKey, false},
      {IsvcInsertObjects::IID, &TsvcInsertObjects::StaticClass(), DocumentKey, false},
      {IsvcInsertDataObject::IID, &TsvcInsertDataObject::StaticClass(), DocumentKey, false},
      {IsvcSlideShowDocumentFileOperations::IID, &TsvcSlideShowDocumentFileOperations::StaticClass(), DocumentKey, false},
      {IsvcEmbeddedPreview::IID, &TsvcEmbeddedPreview::StaticClass(), MainApplicationKey, true},
      {IsvcAddFilesFromDir::IID, &TsvcAddFilesFromDir::StaticClass(), MainApplicationKey, false},
      {IsvcThumbnailThread::IID, &TsvcThumbnailThread::StaticClass(), DocumentKey, false},
      {IsvcAddFilesFromDir::IID, &TsvcAddFilesFromDir::StaticClass(), DocumentKey, false},
      {IsvcSelection::IID, &TsvcSelection::StaticClass(), DocumentControllerKey, false},
      {IsvcClipboard::IID, &TsvcSlideShowClipboard::StaticClass(), DocumentControllerKey, true},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TPictureSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TExtPicSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TExtPicSlideShowObjectComponent"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TPicSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TPicTextSoundCompositeSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TMergeSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TTextSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TSoundSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TSoundSlideShowObjectComponent"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TBackgroundMusicSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TSimpleVideoSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TParticleSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TParallelSlideShowObject"); }, false},
      {IsvcObjectFullView::IID, &TsvcObjectFullView::StaticClass(), [] { return ObjectClassKeyOfName("TDummySlideShowObject"); }, false},
  };
  return table;
}

// Removal goes by ID alone, without a class key, so this list is shorter than the table:
// IsvcObjectFullView stands here once for all its rows. The order is a separate one too;
// IsvcClipboard, for example, goes before IsvcSelection although it is registered after it.
std::vector<Guid>& EditorServiceRemovalOrder() {
  static std::vector<Guid> order{
      IsvcSlideShowOptionsDialog::IID,
      IsvcProgramOptionsDialog::IID,
      IsvcInsertPreset::IID,
      IsvcInsertObjects::IID,
      IsvcInsertDataObject::IID,
      IsvcInsertPresetFromFileDialog::IID,
      IsvcSlideShowDocumentFileOperations::IID,
      IsvcEmbeddedPreview::IID,
      IsvcAddFilesFromDir::IID,
      IsvcThumbnailThread::IID,
      IsvcAddFilesFromDir::IID,
      IsvcClipboard::IID,
      IsvcSelection::IID,
      IsvcObjectFullView::IID,
  };
  return order;
}

void RegisterEditorServices() {
  Ref<IServiceFactory> factory = CreateInterfaceOf<IServiceFactory>(HInstance());
  for (const TEditorServiceRow& row : EditorServiceTable()) {
    // A row without a key function is registered under an empty key.
    const std::string key = row.ClassKey ? row.ClassKey() : std::string();
    // A singleton's object is made right now, during registration, so its constructor must not
    // count on services from later rows. For example, IsvcClipboard is registered as a finished
    // object, while IsvcSelection, just before it, is registered as a creator only.
    if (row.Singleton) {
      TObject* obj = row.ServiceClass->Create();
      Ref<IInterface> service(obj->ObjectIdentity());
      factory->RegisterSingletonService(row.ServiceID, key, service.get());
    } else {
      // The creator merely wraps the class description, so registering such a row does not yet
      // construct the service.
      Ref<ICreator> creator(New<TCreatorImplement>(*row.ServiceClass));
      factory->RegisterOnDemandService(row.ServiceID, key, creator.get());
    }
  }
}

void UnregisterEditorServices() {
  for (const Guid& id : EditorServiceRemovalOrder()) UnregisterService(id);
}

// Both passes are queued because the factory and the class keys are needed for registration, and
// units may still be initialising when this runs.
void RegisterServices() {
  GetAfterInitialization()->AddAnonymousProcedure([] { RegisterEditorServices(); });
  GetAfterRun()->AddAnonymousProcedure([] { UnregisterEditorServices(); });
}

// There is no finalisation step, since the removal is already queued by RegisterServices to follow
// the program's run.
Unit EditorServicesUnit{"EditorServices", [] { RegisterServices(); }, nullptr};

}  // namespace qb
