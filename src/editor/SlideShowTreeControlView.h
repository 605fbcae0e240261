#pragma once
// The base of the slideshow views that show the document's objects as nodes of a tree (the
// slideshow tree, the search results, the catalogs). It declares the selection operations the
// view controller and the editor's commands ask a tree view for, answers each with an empty or
// neutral result for the concrete views to override, and opens the context menu of the editor
// tasks that the selected objects offer.
//
// InternalTreeDrag: the program's tree controls set it while a drag they started is under way,
// so that their drop handling tells such a drag from one that came from elsewhere.
#include <atomic>
#include <cstdint>

#include "document/SlideShowTools.h"
#include "editor/EditorIntf.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowTreeControlIntf.h"
#include "streams/plugins/TaskInt.h"

class QMenu;

namespace qb {

struct IPopupTaskMenu;
class TSlideShowTreeControlViewIntf;

struct IGotoSlideShowObjectPath : IInterface {
  QB_INTERFACE(IGotoSlideShowObjectPath, IInterface, "{4B2E89BE-B093-40C1-8ED3-211E0D898852}")
  virtual Ref<ISlideShowObject> GotoSlideShowObjectPath(IPath* Path) = 0;
};

// True while a drag that one of the program's tree controls started is under way; the one flag
// of the program, also known by the catalog trees as DragStartedInApplication.
std::atomic<bool>& InternalTreeDrag();
inline std::atomic<bool>& DragStartedInApplication() { return InternalTreeDrag(); }

class TSlideShowTreeControlView : public TSlideShowControlView {
  QB_CLASS(TSlideShowTreeControlView, TSlideShowControlView)
 public:
  explicit TSlideShowTreeControlView(QWidget* Owner = nullptr);
  ~TSlideShowTreeControlView() override;

  // ---- task menu
  // Opens the menu of the selected objects' tasks at the mouse cursor; nothing under a view
  // manager that is no docking view manager or when no task offers an entry.
  virtual void ShowTaskPopupMenu();
  virtual void FillTaskPopupMenu(IPopupTaskMenu* Menu);
  // Run before each task of the menu: the task acts on the document controller's selection.
  virtual void GetTaskItemSelection(const Guid& Task, TTaskCapability ExecMode, Ref<IInterface>& Parameters);
  virtual void BeforeTaskPopup() {}

  // ---- the tree's answers (empty in the base)
  virtual bool GetExpanded(ISlideShowObject*) { return false; }
  virtual Ref<ISlideShowObject> GetFirstSelected() { return nullptr; }
  virtual Ref<ISlideShowObject> GetNextSelected(ISlideShowObject*) { return nullptr; }
  virtual int32_t SelectedCount() { return 0; }
  virtual Ref<ISimpleSlideShowObjectList> GetSortedSelection() { return nullptr; }
  virtual Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildren() { return nullptr; }
  virtual bool IsSlideShowObjectSelected(ISlideShowObject*) { return false; }
  virtual Ref<ISlideShowObject> FocusedNode() { return nullptr; }
  virtual Ref<ISlideShowObject> GotoSlideShowObjectPath(IPath*) { return nullptr; }
  virtual void SetFocusedNode(ISlideShowObject*) {}
  virtual Ref<ISimpleSlideShowObjectList> GetVisibleSelection() { return nullptr; }
  virtual Ref<ISimpleSlideShowObjectList> GetVisible_OpenedNode() { return nullptr; }
  virtual Ref<ISimpleSlideShowObjectList> GetVisible_ClosedNode() { return nullptr; }
  virtual Ref<ISimpleSlideShowObjectList> GetVisible_ToOpen() { return nullptr; }
  virtual Ref<ISimpleSlideShowObjectList> GetVisible_ToClose() { return nullptr; }
  virtual Ref<ISimpleSlideShowObjectList> GetVisible_ToSelect() { return nullptr; }
  virtual void SetExpanded(ISlideShowObject*, bool) {}
  virtual void SetSelected(ISlideShowObject*, bool) {}
  virtual Ref<ISlideShowObject> GetLastSelected() { return nullptr; }
  // The base selects nothing itself: with WithChildren it passes a collection's children on.
  virtual void SelectSlideShowObject(ISlideShowObject* SlideShowObject, bool WithChildren, bool DoSelection);
  virtual void SelectSlideShowObjects(ISimpleSlideShowObjectList* List, bool WithChildren);
  // Goes to the object's tree path.
  virtual void GotoSlideShowObject(ISlideShowObject* Object);
  virtual void ClearSelection() {}
  virtual void InvertSelection() {}
  virtual void SelectAll() {}
  virtual bool IsFocused() { return false; }

 protected:
  bool QueryFrameInterface(const Guid& iid, void** out) override;
  // Shows the filled menu at the mouse cursor and returns when it closed.
  virtual void ExecPopup(QMenu* Menu);

 private:
  Ref<TSlideShowTreeControlViewIntf> FTreeIntf;
};

}  // namespace qb
