/*
 * Holds a selection list and one focused object behind the view controller interfaces, so that
 * code under test can read and replace both. The queries and the enumerator read the same list
 * that SetSelectedItems replaces; the focus is kept apart and need not be in the selection. The
 * notify and update calls do nothing, so a change alone sends no message through the broker.
 */
#pragma once
// A view controller for the editor tests that keeps a selection and a focus, as the active view
// of a document controller does.
#include "editor/EditorIntf.h"

namespace qb::test {

class TSelectionViewController
    : public Implements<TInterfacedObject, ISlideShowViewController, IItemSelection, ISelectionEnumerable> {
 public:
  Ref<INotificationBroker> GetNotificationBroker() override { return Broker; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void Init() override {}
  void Deinit() override {}
  Ref<IfraView> GetView() override { return nullptr; }
  Ref<ISlideShowDocumentController> GetDocumentController() override { return nullptr; }
  void NotifySelectionChanged(IInterface*) override {}
  void NotifyFocusedObjectChanged(IInterface*) override {}
  void NotifyExpandedChanged(IInterface*, IInterface*) override {}
  void NotifyGoto(IPath*, IInterface*) override {}
  void NotifyStateChange() override {}
  int32_t GetSelectedCount() override { return Selected->GetCount(); }
  // Null starts at index 0 because i is then -1. An unknown item also gives -1 and must end the
  // walk, or it would start over. With A and B selected: null gives A, A gives B, B gives null.
  Ref<IInterface> GetNextSelected(IInterface* Item) override {
    const int32_t i = Item ? Selected->IndexOf(Item) : -1;
    if (Item && i < 0) return nullptr;
    return i + 1 < Selected->GetCount() ? Selected->Get(i + 1) : nullptr;
  }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return Selected; }
  bool IsSelected(IInterface* Item) override { return Selected->IndexOf(Item) >= 0; }
  Ref<IInterface> GetFocused() override { return Focused; }
  // Fills a new list instead of clearing the old one, so a list handed out earlier keeps its
  // items. Null empties the selection.
  void SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags) override {
    Selected = NewInterfaceList<IInterface>();
    for (int32_t i = 0; Items && i < Items->GetCount(); ++i) Selected->Add(Items->Get(i));
  }
  void SetFocused(IInterface* Item) override { Focused = Ref<IInterface>(Item); }
  bool GetHasSelection() override { return Selected->GetCount() > 0; }
  Ref<IListEnumerator<IInterface>> GetEnumerator() override { return Selected->GetEnumerator(); }

  Ref<INotificationBroker> Broker = NewNotificationBroker();
  Ref<IInterfaceList<IInterface>> Selected = NewInterfaceList<IInterface>();
  Ref<IInterface> Focused;
};

}  // namespace qb::test
