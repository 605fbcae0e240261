#pragma once
// The editor's interfaces between views, view managers, view controllers and the document
// controller. The document, its controller's base and the selection live in
// streams/plugins/MainApplication.h, where code below the editor reaches them.
#include <cstdint>
#include <string>

#include "core/Align.h"
#include "core/ChangeNotificationAggregator.h"
#include "core/InterfaceLists.h"
#include "core/NotificationBroker.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/plugins/MainApplication.h"

class QWidget;

namespace qb {

struct IsvcViewManager;
struct IViewItem;

// A view frame as its manager and host see it.
struct IfraView : IInterface {
  QB_INTERFACE(IfraView, IInterface, "{7925112E-A74B-4D9B-B64C-0475C4530243}")
  virtual void InitView() = 0;
  virtual void DeinitView() = 0;
  // Nil forgets the manager; anything else must answer IsvcViewManager.
  virtual void AdviseViewManager(IInterface* Manager) = 0;
  virtual std::string GetCaption() = 0;
  virtual std::string GetStaticCaption() = 0;
  // Hosts the frame in the window ParentHandle, which becomes its owner: the frame is
  // destroyed with it.
  virtual void SetParent(QWidget* ParentHandle) = 0;
  virtual void SetAlign(TAlign Align) = 0;
  virtual void EnableAlign() = 0;
  virtual void DisableAlign() = 0;
  virtual Ref<INotificationBroker> GetNotificationBroker() = 0;
  virtual Ref<IsvcViewManager> GetViewManager() = 0;
  virtual void GetInitialFloatPosition(const TRect& MainWindowRect, TRect& R) = 0;
};

// One view of a view manager: the view (held weakly) and its class GUID.
struct IViewItem : IInterface {
  QB_INTERFACE(IViewItem, IInterface, "{52C3285F-D249-4DC2-89AD-9F74F22ECD19}")
  virtual Ref<IfraView> GetView() = 0;
  virtual void SetView(IfraView* Value) = 0;
  virtual Guid GetClassGUID() = 0;
  virtual void SetClassGUID(const Guid& Value) = 0;
  virtual void Show() = 0;
};

// The enumerator a view manager hands out over its items.
using IViewItemEnumerator = IListEnumerator<IViewItem>;

// The editor service that owns the open views, one per view class GUID.
struct IsvcViewManager : IInterface {
  QB_INTERFACE(IsvcViewManager, IInterface, "{D54BEA9B-FD1B-49A1-9446-CD293E08EFA8}")
  virtual Ref<IViewItem> AddView(const Guid& ClassGUID) = 0;
  virtual bool SuperviseView(IViewItem* Item) = 0;
  virtual bool RemoveView(const Guid& ClassGUID) = 0;
  virtual int32_t ViewCount() = 0;
  virtual Ref<IViewItem> FindView(const Guid& ClassGUID) = 0;
  virtual void Clear() = 0;
  virtual Ref<INotificationBroker> GetNotificationBroker() = 0;
  virtual Ref<IViewItemEnumerator> GetEnumerator() = 0;
  virtual Ref<IViewItem> CreateViewItem() = 0;
};

// The state of the document's modified flag as "DocModified" reports it.
struct IDocumentModifyObserver : IInterface {
  QB_INTERFACE(IDocumentModifyObserver, IInterface, "{47694CCF-615B-4F85-9529-579BC989C69A}")
  virtual bool IsModified() = 0;
  // Notifies (document as owner, observer as sender, Boolean container as data) when the
  // state changes.
  virtual Ref<IChangeNotify> GetOnModifyStateChanged() = 0;
};

// Jumps to the object at a path; the result is the object reached (or nil).
struct IGotoPath : IInterface {
  QB_INTERFACE(IGotoPath, IInterface, "{166341C6-8EAE-4F19-B1CC-4A5DA1CDB118}")
  virtual Ref<IInterface> GotoPath(IPath* Path) = 0;
};

// The expanded state of tree items.
struct IItemExpansion : IInterface {
  QB_INTERFACE(IItemExpansion, IInterface, "{64497DF4-C504-4A0C-9DCA-CDDA82E37642}")
  virtual bool GetExpanded(IInterface* Item) = 0;
  virtual void SetExpanded(IInterface* Item, bool Expanded) = 0;
};
// The same operations under the slideshow's own GUID.
struct ISlideShowObjectExpansion : IItemExpansion {
  QB_INTERFACE(ISlideShowObjectExpansion, IItemExpansion, "{AB362F0D-9C25-4A8B-A07C-8F01FFADEFEB}")
};

// IItemSelection under the slideshow's own GUID.
struct ISlideShowObjectSelection : IItemSelection {
  QB_INTERFACE(ISlideShowObjectSelection, IItemSelection, "{D97EF74C-8BD8-41F6-9ED6-EF5C287B7664}")
};

// A selection that can be walked.
struct ISelectionEnumerable : IInterface {
  QB_INTERFACE(ISelectionEnumerable, IInterface, "{8B5C7A4B-519A-46F0-8DDA-E840D3B68127}")
  virtual bool GetHasSelection() = 0;
  virtual Ref<IListEnumerator<IInterface>> GetEnumerator() = 0;
};

// The editor's controller of the open document (IDocumentController's operations).
struct ISlideShowDocumentController : IDocumentController {
  QB_INTERFACE(ISlideShowDocumentController, IDocumentController, "{420A8320-A9F3-409E-9399-FD3D3B29191C}")
};

// Keeps the selection and the focus of a document's views while the views are made anew (a page
// that shows again after another one): the objects and their places in the show, forgotten when
// another show becomes the document's.
struct ISelectionKeeper : IInterface {
  QB_INTERFACE(ISelectionKeeper, IInterface, "{D5293CA3-D64F-420C-A371-703D2881FF60}")
  // Keeps the current selection and focus (replacing what was kept).
  virtual void KeepSelection() = 0;
  // Gives the views the kept selection and focus, and forgets them, while the show still holds
  // the kept objects at their places; answers whether it did.
  virtual bool RestoreSelection() = 0;
};

// The controller of one view: the view it belongs to.
struct IViewController : IInterface {
  QB_INTERFACE(IViewController, IInterface, "{4071766F-CA0E-48F0-B25F-2C135451504D}")
  virtual Ref<IfraView> GetView() = 0;
};

// The controller of one slideshow view, between the view and the document controller.
struct ISlideShowViewController : IInterface {
  QB_INTERFACE(ISlideShowViewController, IInterface, "{A55F2EDB-4164-4534-BA46-843E37F203E1}")
  virtual Ref<INotificationBroker> GetNotificationBroker() = 0;
  virtual void BeginUpdate(TChangeNotificationFlag NotificationMode) = 0;
  virtual void EndUpdate() = 0;
  virtual void Init() = 0;
  virtual void Deinit() = 0;
  virtual Ref<IfraView> GetView() = 0;
  virtual Ref<ISlideShowDocumentController> GetDocumentController() = 0;
  virtual void NotifySelectionChanged(IInterface* Sender) = 0;
  virtual void NotifyFocusedObjectChanged(IInterface* Sender) = 0;
  virtual void NotifyExpandedChanged(IInterface* SlideShowObject, IInterface* Sender) = 0;
  virtual void NotifyGoto(IPath* Path, IInterface* Sender) = 0;
  virtual void NotifyStateChange() = 0;
};

// Answered by the slideshow tree's views (their selection interface); the document controller
// only asks whether a view answers it.
inline constexpr Guid IID_ISlideShowTreeControlSelection = "{0DF35370-4B44-49C8-AD27-2730B4FB1082}"_guid;

}  // namespace qb
