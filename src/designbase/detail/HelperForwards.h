/*
 * Supplies two stacked template layers for design helper classes that add an interface whose
 * inherited operations the class already implements. Each method passes its arguments to the same
 * method of Base and returns what comes back, keeping no state of its own. THelperForwards covers
 * the operations common to the helpers, and TItemHelperForwards builds on it for the operations on
 * items. A concrete helper derives from one of the layers and overrides just the operations it
 * changes.
 */
#pragma once
// A helper class that adds a derived helper interface (IItemVisualDesignHelper,
// IRectItemVisualDesignHelper) gets a second copy of the inherited interface's slots; these
// layers answer those slots with the class's inherited implementation, so that a descendant's
// override of one operation serves both copies.
#include "designbase/VisualDesignHelperIntf.h"

namespace qb::detail {

// Base is the class that already implements the operations, Intf the interface being added. Base
// needs a real body for each operation named here, because the calls below name it directly. When
// the helper interface gains an operation, it needs a forward here too, or the added copy of that
// slot has no answer from this layer.
template <class Base, class Intf>
class THelperForwards : public Implements<Base, Intf> {
 public:
  // The Base:: qualifier makes this a direct call, not a virtual one. Written without it, the call
  // would come back to this same override and recurse without end. The override keyword makes the
  // compiler reject a forward whose signature no longer matches the interface.
  bool MouseMove(const TVisualDesignHelperInfo& I) override { return Base::MouseMove(I); }
  bool MouseDown(const TVisualDesignHelperInfo& I) override { return Base::MouseDown(I); }
  bool MouseUp(const TVisualDesignHelperInfo& I) override { return Base::MouseUp(I); }
  bool ReservedQuery1() override { return Base::ReservedQuery1(); }
  bool ReservedQuery2() override { return Base::ReservedQuery2(); }
  TCursor GetCursor(const TVisualDesignHelperInfo& I) override { return Base::GetCursor(I); }
  // R is an output of the Base call, passed on by reference, so the caller sees what Base wrote.
  void GetBoundsRect(const TVisualDesignHelperInfo& I, TRect& R) override { Base::GetBoundsRect(I, R); }
  void GetContentSize(int32_t& W, int32_t& H) override { Base::GetContentSize(W, H); }
  void DoDrawBackground(const TVisualDesignHelperInfo& I) override { Base::DoDrawBackground(I); }
  void AfterDrawObject(const TVisualDesignHelperInfo& I, TVisualDesignHelperObjectDrawMode M) override {
    Base::AfterDrawObject(I, M);
  }
  bool DrawsObject() override { return Base::DrawsObject(); }
  void DrawObject(const TVisualDesignHelperInfo& I) override { Base::DrawObject(I); }
  void SetInitialized(bool V) override { Base::SetInitialized(V); }
  bool GetInitialized() override { return Base::GetInitialized(); }
  void SetTargetObject(TObject* V) override { Base::SetTargetObject(V); }
  TObject* GetTargetObject() override { return Base::GetTargetObject(); }
  void SetEditorSize(int32_t W, int32_t H) override { Base::SetEditorSize(W, H); }
  TPopupMenu* CreatePopupMenu() override { return Base::CreatePopupMenu(); }
  void UpdatePopupMenu() override { Base::UpdatePopupMenu(); }
  TPopupMenu* GetPopupMenu() override { return Base::GetPopupMenu(); }
  void TargetObjectChanged() override { Base::TargetObjectChanged(); }
  bool AdjustTargetDuration() override { return Base::AdjustTargetDuration(); }
  void DoDeleteLastItem() override { Base::DoDeleteLastItem(); }
  // The handler arrives by value and is moved on, which spares a second copy of the callable. The
  // other event setters do the same.
  void SetOnObjectNeedRedraw(TOnVisualDesignHelperNeedRedrawEvent V) override { Base::SetOnObjectNeedRedraw(std::move(V)); }
  TOnVisualDesignHelperNeedRedrawEvent GetOnObjectNeedRedraw() override { return Base::GetOnObjectNeedRedraw(); }
  void SetOnBeginUpdate(TVisualDesignHelperEvent V) override { Base::SetOnBeginUpdate(std::move(V)); }
  TVisualDesignHelperEvent GetOnBeginUpdate() override { return Base::GetOnBeginUpdate(); }
  void SetOnEndUpdate(TVisualDesignHelperEvent V) override { Base::SetOnEndUpdate(std::move(V)); }
  TVisualDesignHelperEvent GetOnEndUpdate() override { return Base::GetOnEndUpdate(); }
  void SetOnCannotAddMovePoint(TVisualDesignHelperEvent V) override { Base::SetOnCannotAddMovePoint(std::move(V)); }
  TVisualDesignHelperEvent GetOnCannotAddMovePoint() override { return Base::GetOnCannotAddMovePoint(); }
  void SetOnBeforeChange(TOnVisualDesignHelperBeforeChange V) override { Base::SetOnBeforeChange(std::move(V)); }
  TOnVisualDesignHelperBeforeChange GetOnBeforeChange() override { return Base::GetOnBeforeChange(); }
  bool GetTangential() override { return Base::GetTangential(); }
  void SetTangential(bool V) override { Base::SetTangential(V); }
  Ref<IChangeNotifier> OnChange() override { return Base::OnChange(); }
  Ref<IChangeNotifier> OnDestroy() override { return Base::OnDestroy(); }
};

// For helpers whose Base already implements the item operations and whose Intf inherits them
// again. The common operations come from THelperForwards, so a descendant derives from this layer
// alone and not from both. A Base without the item operations does not fit here.
template <class Base, class Intf>
class TItemHelperForwards : public THelperForwards<Base, Intf> {
 public:
  void AddItem() override { Base::AddItem(); }
  void DeleteSelectedItems() override { Base::DeleteSelectedItems(); }
  TTimeRect* GetFocusedValue() override { return Base::GetFocusedValue(); }
  void SetItemValueType(TTimeValueType V) override { Base::SetItemValueType(V); }
  void SetItemTime(bool Relative, double Time) override { Base::SetItemTime(Relative, Time); }
  void SetSelection(const std::vector<int32_t>& Indexes) override { Base::SetSelection(Indexes); }
  void SelectAll() override { Base::SelectAll(); }
  void ScaleDuration(float F) override { Base::ScaleDuration(F); }
  void TransformValues(const TMatrix& M) override { Base::TransformValues(M); }
  // Grip and Action are outputs filled by Base, and the int32_t result is handed back as it came.
  int32_t GetItemAt(const TVisualDesignHelperInfo& I, int32_t X, int32_t Y, Ref<IInterface>& Grip,
                    TToolMode& Action) override {
    return Base::GetItemAt(I, X, Y, Grip, Action);
  }
  TMovementPathTrack* GetValues() override { return Base::GetValues(); }
  void SetValues(TMovementPathTrack* V) override { Base::SetValues(V); }
  void ResetSelection() override { Base::ResetSelection(); }
  void AssignValues(TMovementPathTrack* Source) override { Base::AssignValues(Source); }
  TOnDeleteLastItem GetOnDeleteLastItem() override { return Base::GetOnDeleteLastItem(); }
  void SetOnDeleteLastItem(TOnDeleteLastItem V) override { Base::SetOnDeleteLastItem(std::move(V)); }
};

}  // namespace qb::detail
