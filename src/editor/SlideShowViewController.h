#pragma once
// The controller of one slideshow view, between the view and the document controller all views
// share. It keeps the view's own selection and focused object, stores each object's expanded,
// selected and focused state for the view's class in the object's extra data, passes the view's
// changes on to the document controller (announcing them on its own broker), relays the
// document controller's change channels to the view, and runs the view's hooks when the
// document controller pushes a selection, focus, expansion or jump.
//
// Its broker's channels: "SlideShowSelectionChanging"/"SlideShowSelectionChanged",
// "SlideShowFocusedObjectChanged", "SlideShowGoto" (the path), "ViewActivating" (the controller
// as data), "SlideShowViewDoubleClick", and relayed from the document controller
// "SlideShowListModifying", "SlideShowItemModifying", "SlideShowListModified",
// "SlideShowItemModified" (immediately) and "SlideShowModified" (queued).
#include <string>

#include "editor/EditorIntf.h"
#include "editor/IdentityIndex.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowTreeControlIntf.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

// The view (not counted: the view owns its controller) and the document controller.
template <class V, class C>
class TViewController : public Implements<TInterfacedObject, IViewController> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TViewController> meta("TViewController<V,C>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  TViewController(V* AView, C* ADocumentController) : FView(AView), FDocumentController(ADocumentController) {}
  Ref<IfraView> GetView() override { return FView ? FView->AsIfraView() : nullptr; }
  // The view is going away: nothing reaches it any more.
  void ForgetView() noexcept { FView = nullptr; }

 protected:
  V* FView;
  Ref<C> FDocumentController;
};

using TSlideShowViewControllerBase = TViewController<TSlideShowControlView, ISlideShowDocumentController>;

class TSlideShowViewController
    : public Implements<TSlideShowViewControllerBase, IClassKey, IGotoPath,
                        ISlideShowObjectExpansion, ISlideShowObjectSelection, ISelectionEnumerable,
                        ISlideShowViewController> {
  QB_CLASS(TSlideShowViewController, TSlideShowViewControllerBase)
 public:
  TSlideShowViewController(TSlideShowControlView* AView, ISlideShowDocumentController* ADocumentController);
  ~TSlideShowViewController() override;

  // ---- relays to the view's hooks (only while the view is initialised)
  virtual void RelayChangeSelection();
  virtual void RelayChangeFocusedObject();
  virtual void RelayChangeExpanded(IInterface* SlideShowObject);
  virtual void RelayGoto(IPath* Path);
  // The object's record for the view's class, made and stored on first access; nil for an
  // object without extra-data store.
  virtual Ref<ISlideShowControlViewExtraData> GetViewExtraData(IInterface* Object);

  // ---- ISlideShowViewController
  Ref<INotificationBroker> GetNotificationBroker() override { return FNotificationBroker; }
  void BeginUpdate(TChangeNotificationFlag NotificationMode) override;
  void EndUpdate() override;
  void Init() override;
  void Deinit() override;
  Ref<IfraView> GetView() override { return TViewController::GetView(); }
  Ref<ISlideShowDocumentController> GetDocumentController() override { return FDocumentController; }
  void NotifySelectionChanged(IInterface* Sender) override;
  void NotifyFocusedObjectChanged(IInterface* Sender) override;
  void NotifyExpandedChanged(IInterface* SlideShowObject, IInterface* Sender) override;
  void NotifyGoto(IPath* Path, IInterface* Sender) override;
  void NotifyStateChange() override;

  // ---- selection
  int32_t GetSelectedCount() override { return FSelectedItems ? FSelectedItems->GetCount() : 0; }
  Ref<IInterface> GetNextSelected(IInterface* Item) override;
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override;
  bool IsSelected(IInterface* vItem) override;
  Ref<IInterface> GetFocused() override { return FFocusedItem; }
  bool GetHasSelection() override { return GetSelectedCount() > 0; }
  Ref<IListEnumerator<IInterface>> GetEnumerator() override;
  void SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags Flags) override;
  void SetFocused(IInterface* Item) override;
  // ---- expansion
  bool GetExpanded(IInterface* Item) override;
  void SetExpanded(IInterface* Item, bool Expanded) override;
  // ---- IClassKey: the document controller's
  std::string ClassKey() override;
  // ---- IGotoPath: relays the jump; always nil
  Ref<IInterface> GotoPath(IPath* Path) override;

 protected:
  // What the view shows (through the slideshow tree's query interfaces; empty for a view that
  // lacks them).
  virtual Ref<IInterfaceList<IInterface>> ViewSelection();
  virtual Ref<IInterface> ViewFocusedObject();
  virtual bool ViewExpanded(IInterface* Object);

 private:
  IInterface* Self() { return static_cast<ISlideShowViewController*>(this); }
  std::string Key() const;
  void StoreSelection(IInterfaceList<IInterface>* Items, bool Add);
  void StoreFocus(IInterface* Item);
  void StoreExpanded(IInterface* Item, bool Value);
  // Takes the selection and the focus that the records of this view class in the document's
  // objects say (a view made anew: a pane opened again, the page shown again), so that the first
  // selection and focus it is given clear them; of several focused objects the later one stays
  // marked. Makes no record and tells the view nothing.
  void AdoptStoredState();
  void Subscribe(bool On);

  void OnListModifying(IChangeNotification* Notification);
  void OnItemModifying(IChangeNotification* Notification);
  void OnListModified(IChangeNotification* Notification);
  void OnItemModified(IChangeNotification* Notification);
  void OnModified(IChangeNotification* Notification);
  void OnViewActivating(IChangeNotification* Notification);
  void OnViewDoubleClick(IChangeNotification* Notification);

  Ref<INotificationBroker> FNotificationBroker;
  Ref<IInterfaceList<IInterface>> FSelectedItems;
  // The place of each selected object (by identity) in FSelectedItems, which only grows or is
  // emptied: adding, membership and the next selected object stay constant-time, and a
  // selection of n new objects allocates nothing per object.
  TIdentityIndex FSelectedIndex;
  Ref<IInterface> FFocusedItem;
  // Where Init subscribed (released by Deinit).
  Ref<INotificationBroker> FDocumentBroker, FManagerBroker, FViewBroker;
  std::string FKey;
};

}  // namespace qb
