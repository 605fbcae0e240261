/*
 * Connects a slideshow tree view with the code that queries it and builds its task menu. Queries
 * for the tree interfaces go to a small reference-counted helper that forwards to the view and is
 * cut off when the view dies. Selecting with children walks down the document through two methods
 * that call each other. The popup menu is put together from the task providers of the selected
 * items and gets its parameters from the document controller.
 */
#include "editor/SlideShowTreeControlView.h"

#include <QCursor>
#include <QMenu>
#include <memory>

#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "editor/TaskMenus.h"

namespace qb {

// One flag for all callers, created on the first call and false until someone sets it. The
// reference stays valid for the rest of the program.
std::atomic<bool>& InternalTreeDrag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The tree interfaces of a view; they answer empty once the frame is gone.
class TSlideShowTreeControlViewIntf
    : public Implements<TInterfacedObject, IGotoSlideShowObjectPath, IFocusedNodeProvider,
                        ISlideShowTreeControlSelection, IExpandedQuery> {
  QB_CLASS(TSlideShowTreeControlViewIntf, TInterfacedObject)
 public:
  // FView is a plain pointer that does not own the view; holders of this object may outlive it.
  explicit TSlideShowTreeControlViewIntf(TSlideShowTreeControlView* AView) : FView(AView) {}
  void Detach() { FView = nullptr; }

  Ref<ISlideShowObject> GotoSlideShowObjectPath(IPath* Path) override {
    return FView ? FView->GotoSlideShowObjectPath(Path) : nullptr;
  }
  Ref<ISlideShowObject> FocusedNode() override { return FView ? FView->FocusedNode() : nullptr; }
  Ref<ISlideShowObject> GetFirstSelected() override { return FView ? FView->GetFirstSelected() : nullptr; }
  Ref<ISlideShowObject> GetLastSelected() override { return FView ? FView->GetLastSelected() : nullptr; }
  Ref<ISlideShowObject> GetNextSelected(ISlideShowObject* Object) override {
    return FView ? FView->GetNextSelected(Object) : nullptr;
  }
  Ref<ISimpleSlideShowObjectList> GetSortedSelection() override {
    return FView ? FView->GetSortedSelection() : nullptr;
  }
  Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildren() override {
    return FView ? FView->GetSortedSelectionWithoutChildren() : nullptr;
  }
  bool IsSlideShowObjectSelected(ISlideShowObject* Object) override {
    return FView && FView->IsSlideShowObjectSelected(Object);
  }
  int32_t SelectedCount() override { return FView ? FView->SelectedCount() : 0; }
  bool GetExpanded(ISlideShowObject* Object) override { return FView && FView->GetExpanded(Object); }

 private:
  TSlideShowTreeControlView* FView;
};

TSlideShowTreeControlView::TSlideShowTreeControlView(QWidget* Owner)
    : TSlideShowControlView(Owner), FTreeIntf(New<TSlideShowTreeControlViewIntf>(this)) {}

// Others may still hold the helper, so it must drop its pointer here; from then on it answers
// null, 0 or false.
TSlideShowTreeControlView::~TSlideShowTreeControlView() { FTreeIntf->Detach(); }

bool TSlideShowTreeControlView::QueryFrameInterface(const Guid& iid, void** out) {
  // The list must match the interfaces the helper implements. One that is added there but not here
  // would be passed to the base class.
  if (iid == IGotoSlideShowObjectPath::IID || iid == IFocusedNodeProvider::IID ||
      iid == ISlideShowTreeControlSelection::IID || iid == IExpandedQuery::IID)
    return FTreeIntf->QueryInterface(iid, out) == S_OK;
  return TSlideShowControlView::QueryFrameInterface(iid, out);
}

// Marks no object itself. With WithChildren it collects the direct children and hands them to
// SelectSlideShowObjects, which calls back here for each one, so the walk covers the whole subtree
// and ends at objects without a collection.
void TSlideShowTreeControlView::SelectSlideShowObject(ISlideShowObject* SlideShowObject, bool WithChildren, bool) {
  if (!WithChildren || !SlideShowObject) return;
  Ref<ICollection> collection = Query<ICollection>(SlideShowObject);
  TSlideShowObjectList* children = collection ? collection->Collection() : nullptr;
  if (!children) return;
  Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
  for (int32_t i = 0; i < children->Count(); ++i)
    list->Add(Ref<ISlideShowObject>(Query<ISlideShowObject>(children->GetSlideShowObject(i)->AsIInterface())));
  SelectSlideShowObjects(list.get(), WithChildren);
}

void TSlideShowTreeControlView::SelectSlideShowObjects(ISimpleSlideShowObjectList* List, bool WithChildren) {
  for (int32_t i = 0; List && i < List->GetCount(); ++i) SelectSlideShowObject(List->Get(i).get(), WithChildren, true);
}

void TSlideShowTreeControlView::GotoSlideShowObject(ISlideShowObject* Object) {
  if (!Object) return;
  if (TSlideShowObject* o = Object->SlideShowObject()) GotoSlideShowObjectPath(o->Path().get());
}

// The task and its capability play no part: each task works on the controller's item selection.
void TSlideShowTreeControlView::GetTaskItemSelection(const Guid&, TTaskCapability, Ref<IInterface>& Parameters) {
  Ref<IMainApplication> app = GetMainApplication();
  Ref<IDocumentController> controller = app ? app->GetDocumentController() : nullptr;
  Parameters = Ref<IInterface>(Query<IItemSelection>(controller).get());
}

void TSlideShowTreeControlView::FillTaskPopupMenu(IPopupTaskMenu* Menu) {
  // Selected items that offer no tasks are passed over; with no selection the joined provider
  // stays empty.
  Ref<TJoinedTaskProviderImplement> joined(New<TJoinedTaskProviderImplement>());
  if (Ref<ISelectionEnumerable> selection = Selection()) {
    Ref<IListEnumerator<IInterface>> e = selection->GetEnumerator();
    while (e && e->MoveNext())
      if (Ref<ITaskProvider> provider = Query<ITaskProvider>(e->GetCurrent())) joined->AddProvider(provider.get());
  }
  // The callback captures this view, so it must not be called after the view is gone.
  BuildTaskMenu(Plugins(), Menu, static_cast<ITaskProvider*>(joined.get()),
                [this](const Guid& Task, TTaskCapability ExecMode, Ref<IInterface>& Parameters) {
                  GetTaskItemSelection(Task, ExecMode, Parameters);
                });
}

void TSlideShowTreeControlView::ShowTaskPopupMenu() {
  Ref<IsvcViewManager> manager = GetViewManager();
  Ref<IPopupTaskMenu> popup;
  if (!CreatePopupTaskMenu(manager.get(), popup)) return;
  // The menu goes when this returns, also after an exception.
  std::unique_ptr<QMenu> menu(popup->GetPopupMenu());
  FillTaskPopupMenu(popup.get());
  // The entries are counted only after filling; an empty menu is neither announced through
  // BeforeTaskPopup nor shown.
  if (Query<ITaskMenu>(popup)->Count() > 0) {
    BeforeTaskPopup();
    ExecPopup(menu.get());
  }
}

// QMenu::exec returns only once the menu is closed, so the caller may delete the menu right
// afterwards.
void TSlideShowTreeControlView::ExecPopup(QMenu* Menu) { Menu->exec(QCursor::pos()); }

}  // namespace qb
