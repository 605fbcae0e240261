/*
 * Connects the catalog library to the running program and disconnects it again through one Unit
 * that holds a start and an end procedure. The start registers the search settings, the view
 * classes and the handlers directly, but queues the making of the search view's settings object as
 * an after-initialization procedure. The end stops the preview decodes first and then takes back
 * the registrations, so that nothing in the program's lists or handlers still points into this
 * library.
 */
#include "catalog/CatalogUnit.h"

#include <mutex>

#include "catalog/CatalogView.h"
#include "catalog/FilePreviewWindow.h"
#include "catalog/PicturePreviewFrame.h"
#include "catalog/ObjectIcons.h"
#include "catalog/PropertyList.h"
#include "catalog/SearchResults.h"
#include "catalog/SimpleSearch.h"
#include "catalog/SlideShowPlayerCatalogForm.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "editor/ObjectFullViewService.h"
#include "transitions/TransitionUnits.h"
#include "streams/settings/ProgramProperties.h"

void qb_resources_qb_catalog_RCDATA();

namespace qb {

// SearchResults.cpp
void CreateSearchResultsViewProperties();
void ReleaseSearchResultsViewProperties();
Ref<IProperty> SearchResultsViewPropertiesRef();

void RegisterCatalogResources() {
  static std::once_flag resources;
  // call_once makes concurrent first callers wait until the pictures are in, and turns later calls
  // into no-ops.
  std::call_once(resources, [] { qb_resources_qb_catalog_RCDATA(); });
}

namespace {
// Borrowed from the program's settings list, so it is not freed here; null before InitCatalog,
// after FinalCatalog and when the program has no settings list.
TSearchProperties* gSearchProperties = nullptr;

void InitCatalog() {
  RegisterCatalogResources();
  InstallSlideShowObjectIconListBuilder();
  // The objects' full view (the editor's preview service) shows the object's file.
  SetObjectFullViewHandler([](IInterface* Object, int32_t) { PreviewObjectFile(Object); });
  AddGeneralProgramSettings(TSearchProperties::StaticClass());
  // The class has to be filed before this lookup by type.
  if (TProgramProperties* list = GetProgramProperties()) gSearchProperties = list->GetProperties<TSearchProperties>();
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TSearchResultsViewPlugin::StaticClass());
  RegisterViewClass(TSearchResultsView::StaticClass());
  RegisterCatalogView();
  RegisterSlideShowPlayerCatalog();
  if (Ref<IAfterInitialization> after = GetAfterInitialization()) {
    after->AddAnonymousProcedure([] {
      CreateSearchResultsViewProperties();
      if (Ref<IProperty> p = SearchResultsViewPropertiesRef()) GetGlobalPropertyList()->AddProperty(p.get());
    });
  }
}

void FinalCatalog() {
  // The preview decodes still running end before the units they use.
  StopPreviewDecodes();
  UnregisterSlideShowPlayerCatalog();
  UnregisterCatalogView();
  UnregisterViewClass(TSearchResultsView::StaticClass());
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TSearchResultsViewPlugin::StaticClass());
  SetSlideShowObjectIconListBuilder({});
  SetObjectFullViewHandler({});
  // The property leaves the program-wide list before the reference to it is released; without a
  // property there is nothing to remove.
  if (Ref<IProperty> p = SearchResultsViewPropertiesRef()) GetGlobalPropertyList()->RemoveProperty(p.get());
  ReleaseSearchResultsViewProperties();
  gSearchProperties = nullptr;
}
}  // namespace

TSearchProperties* GetSearchProperties() { return gSearchProperties; }

Unit CatalogUnit{"CatalogUnit", &InitCatalog, &FinalCatalog};

}  // namespace qb
