/*
 * Ties each docked slideshow view to the document and controller of the application held in
 * FModel. Adding a view hands it both, initializes it and copies the active selection and focus
 * into the view's own controller. Removing it first detaches it from the document controller, then
 * takes its set-up down, and only then lets the inherited manager proceed. FModel may be empty, so
 * the controller is looked up at each use and may be null.
 */
#include "editor/SlideShowViewManager.h"

#include "core/Plugins.h"
#include "editor/SlideShowControlView.h"
#include "editor/ViewFrame.h"

namespace qb {

namespace {

Ref<ISlideShowDocumentController> DocumentControllerOf(IMainApplication* App) {
  return App ? Query<ISlideShowDocumentController>(App->GetDocumentController()) : nullptr;
}

}  // namespace

// The first plug-in whose view class matches decides: if it yields no frame, the search ends with
// false and later plug-ins are not tried.
bool TsvcSlideShowViewManager::CreateViewForGUID(const Guid& ClassGUID, Ref<IfraView>& View) {
  View = nullptr;
  TPlugins* plugins = Plugins();
  if (!plugins) return false;
  Owned<TPlugins> views = plugins->GetPlugins(TViewPlugin::StaticClass());
  for (int32_t i = 0; views && i < views->GetCount(); ++i) {
    const TViewPluginClass* ops = ViewPluginClassOf(*views->GetItem(i)->PluginClass());
    const MetaClass* viewClass = ops ? ops->ViewClass() : nullptr;
    if (!viewClass || viewClass->ClassGUID() != ClassGUID) continue;
    TfraView* frame = ops->CreateView(nullptr);
    if (!frame) return false;
    View = frame->AsIfraView();
    return true;
  }
  return false;
}

void TsvcSlideShowViewManager::DoViewAdded(IViewItem* Item) {
  TsvcDevExpressViewManager::DoViewAdded(Item);
  Ref<IfraView> view = Item->GetView();
  if (!view) return;
  Ref<ISlideShowControlView> slideShowView = Query<ISlideShowControlView>(view);
  Ref<ISlideShowDocumentController> controller = DocumentControllerOf(FModel.get());
  if (slideShowView) {
    Ref<ISlideShowDocument> document = FModel ? Query<ISlideShowDocument>(FModel->GetDocument()) : nullptr;
    // Init precedes InitView, so the view already has its document and controller when its own
    // initialization runs. Either may be null.
    slideShowView->Init(document.get(), controller.get());
  }
  view->InitView();
  if (!slideShowView) return;
  // A new view opens showing the current selection and focus.
  Ref<ISlideShowObjectSelection> own = Query<ISlideShowObjectSelection>(slideShowView->GetController());
  Ref<IItemSelection> current = Query<IItemSelection>(controller);
  if (!own || !current) return;
  Ref<IInterfaceList<IInterface>> selected = current->GetSelectedItems();
  // A copy: the active controller hands out its own list.
  Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
  for (int32_t i = 0; selected && i < selected->GetCount(); ++i) items->Add(selected->Get(i));
  own->SetSelectedItems(items.get(), 0);
  own->SetFocused(current->GetFocused().get());
}

bool TsvcSlideShowViewManager::BeforeRemoveView(IViewItem* Item) {
  Ref<IfraView> view = Item->GetView();
  if (Ref<ISlideShowDocumentController> controller = DocumentControllerOf(FModel.get())) {
    Ref<IViewController> active = Query<IViewController>(controller->GetActiveViewController());
    // Only this view's controller is withdrawn; if another view is active, it stays active.
    if (active && view && SameInterfaceObject(active->GetView(), view)) controller->SetActiveViewController(nullptr);
  }
  if (view) {
    view->DeinitView();
    // Mirrors DoViewAdded backwards: DeinitView runs while the view still has its document, DeInit
    // after it.
    if (Ref<ISlideShowControlView> slideShowView = Query<ISlideShowControlView>(view)) slideShowView->DeInit();
  }
  return TsvcDevExpressViewManager::BeforeRemoveView(Item);
}

void TsvcSlideShowPlayerCatalogViewManager::DoViewAdded(IViewItem* Item) {
  TsvcSlideShowViewManager::DoViewAdded(Item);
  // Comes after the inherited call, so Init and InitView have already run when the view is locked.
  if (Ref<IReadOnlyView> readOnly = Query<IReadOnlyView>(Item->GetView())) readOnly->SetReadOnly(true);
}

}  // namespace qb
