#pragma once
// The one controller all views of a document share. It keeps the advised view controllers and
// the active one, answers selection questions through the active one, passes selection, focus,
// expansion and jumps between the views (to every view while SynchronizeSlideShowControls is
// on, else to the active one only, and notifications to the views that are no tree views),
// keeps selection and focus sensible after insertions and deletions, and re-broadcasts the
// document's change channels on its own broker.
//
// Its broker's channels: "SlideShowSelectionChanging"/"SlideShowSelectionChanged",
// "SlideShowFocusedObjectChanged", "SlideShowGoto" (the path), "SlideShowViewDoubleClick", and
// immediately the document's "SlideShowItemModifying", "SlideShowItemModified",
// "SlideShowListModifying", "SlideShowListModified", "SlideShowModified".
#include <string>
#include <vector>

#include "core/NotificationBroker.h"
#include "editor/EditorIntf.h"
#include "editor/IdentityIndex.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

// Walks a selection's members that answer T (the others are skipped).
template <class T>
class TSelectionEnumerator : public Implements<TInterfacedObject, IListEnumerator<T>> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TSelectionEnumerator> meta("TSelectionEnumerator<T>", &TInterfacedObject::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  explicit TSelectionEnumerator(IItemSelection* Selection) : FSelection(Selection) {}
  bool MoveNext() override {
    if (!FSelection) return false;
    for (;;) {
      FCurrentItem = FSelection->GetNextSelected(FCurrentItem.get());
      if (!FCurrentItem) {
        FCurrentItemT = nullptr;
        return false;
      }
      FCurrentItemT = Query<T>(FCurrentItem);
      if (FCurrentItemT) return true;
    }
  }
  Ref<T> GetCurrent() override { return FCurrentItemT; }

 private:
  Ref<IInterface> FCurrentItem;
  Ref<T> FCurrentItemT;
  Ref<IItemSelection> FSelection;
};

class TSlideShowDocumentController
    : public Implements<TInterfacedObject, IClassKey, IGotoPath, ISlideShowObjectExpansion, ISlideShowObjectSelection,
                        ISelectionEnumerable, ISlideShowDocumentController, ISelectionKeeper> {
  QB_CLASS(TSlideShowDocumentController, TInterfacedObject)
 public:
  explicit TSlideShowDocumentController(IDocument* Document);
  ~TSlideShowDocumentController() override;

  // ---- IClassKey
  std::string ClassKey() override;
  // ---- IGotoPath: every receiver jumps; the controller's own result is empty
  Ref<IInterface> GotoPath(IPath* Path) override;
  // ---- expansion
  bool GetExpanded(IInterface* Item) override;
  void SetExpanded(IInterface* Item, bool Expanded) override;
  // ---- selection
  int32_t GetSelectedCount() override;
  Ref<IInterface> GetNextSelected(IInterface* Item) override;
  Ref<IInterface> GetFirstSelected() { return GetNextSelected(nullptr); }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override;
  bool IsSelected(IInterface* vItem) override;
  Ref<IInterface> GetFocused() override;
  void SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags Flags) override;
  void SetFocused(IInterface* Item) override;
  bool GetHasSelection() override { return GetSelectedCount() > 0; }
  Ref<IListEnumerator<IInterface>> GetEnumerator() override;
  // ---- ISlideShowDocumentController
  Ref<INotificationBroker> GetNotificationBroker() override { return FNotificationBroker; }
  void BeginUpdate(TChangeNotificationFlag NotificationMode) override;
  void EndUpdate() override;
  Ref<IDocument> GetDocument() override { return FDocument; }
  void SetActiveViewController(IInterface* Value) override;
  Ref<IInterface> GetActiveViewController() override { return FActiveViewController; }
  void NotifySelectionChanged(IInterface* Sender) override;
  void NotifyFocusedObjectChanged(IInterface* Sender) override;
  void NotifyExpandedChanged(IInterface* SlideShowObject, IInterface* Sender) override;
  void NotifyGoto(IPath* Path, IInterface* Sender) override;
  void AdviseViewController(IInterface* Controller) override;
  void UnadviseViewController(IInterface* Controller) override;
  void NotifyStateChange() override;
  // ---- ISelectionKeeper
  void KeepSelection() override;
  bool RestoreSelection() override;

  // The nearest existing object to where Path pointed: the object at Path, else earlier
  // siblings, else the parent; nil for an empty path.
  static Ref<IInterface> NearestObject(ITree* Tree, IPath* Path);

 private:
  bool Synchronized() const;
  bool IsActive(IInterface* Controller) const;
  // The receivers of a set operation and the followers of a notification.
  std::vector<Ref<IInterface>> Receivers() const;
  std::vector<Ref<IInterface>> Followers() const;
  template <class I>
  Ref<I> Active() const {
    return Query<I>(FActiveViewController);
  }
  void Subscribe(bool On);
  // The followers (Only: that one alone, told silently) take the active controller's selection
  // and focus where theirs differ; with a Leader, every other controller takes the Leader's. The
  // changes are announced when Announce is set.
  void BringFollowersInStep(IInterface* Only, IInterface* Leader = nullptr, bool Announce = true);
  // The controller of a view that lists the show's objects: the active one when it does, else the
  // first; the active one when none does.
  Ref<IInterface> ListingController() const;

  void OnDocInstanceChanging(IChangeNotification*) { FKept = TKeptSelection{}; }
  void OnDocInstanceChanged(IChangeNotification* Notification);
  void ForwardChannel(IChangeNotification* Notification);
  void HandleSlideShowModified(IChangeNotification* Notification);
  void OnDocumentState(IChangeNotification*) {}
  void OnSelectionChanging(IChangeNotification*) {}
  void OnViewActivating(IChangeNotification* Notification);
  void OnViewDoubleClick(IChangeNotification* Notification);

  Ref<IInterface> FActiveViewController;
  std::vector<Ref<IInterface>> FControllers;  // in advising order, each once
  Ref<INotificationBroker> FNotificationBroker;
  Ref<IDocument> FDocument;
  // The slots of the inserted objects while "SlideShowModified" is handled: kept from one
  // handling to the next, so that a large insertion does not make and fault in a table each
  // time (a handling inside another one uses a table of its own).
  TIdentityIndex FInsertedSlots;
  bool FInsertedSlotsInUse = false;
  // The kept selection: each object's place in the show and its identity, which is only
  // compared with the object found there later, never used (the show owns its objects).
  struct TKeptPlace {
    std::vector<int32_t> Path;
    const void* Object = nullptr;
  };
  struct TKeptSelection {
    bool Kept = false;
    std::vector<TKeptPlace> Selected;
    TKeptPlace Focused;
  };
  static TKeptPlace PlaceOf(IInterface* Item);
  Ref<IInterface> KeptObject(const TKeptPlace& Place) const;
  TKeptSelection FKept;
};

}  // namespace qb
