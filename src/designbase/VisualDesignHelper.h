#pragma once
// TVisualDesignHelperBase: the base of every design helper. It runs the mouse protocol (one undo
// step per drag, a press without a move records none, the right button gives a drag up), keeps
// the events and the change and destroy notifiers, links the helper into the shared popup-menu
// form and draws item icons. Its own scene graph of grips is made with it.
//
// Lifetime: a helper lives in interface mode; its object holds it counted and detaches it when
// it lets go (DetachTarget): a holder that keeps the helper afterwards holds a helper whose
// operations do nothing. Holders subscribe to OnDestroy and let go when it fires.
#include <cstdint>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "designbase/SceneInt.h"
#include "designbase/VisualDesignHelperIntf.h"

namespace qb {

QB_RESOURCESTRING(SDesignHelperUndoCaption, "Bearbeiten im Layoutdesigner")

class TVisualDesignHelperBase : public Implements<TSwitchableReference, IVisualDesignHelper> {
  QB_CLASS(TVisualDesignHelperBase, TSwitchableReference)
 public:
  static bool DefaultActAsInterface() { return true; }

  // Events cleared, notifiers from the interface factory, a new scene graph, no target, no
  // form, idle, not initialised, editor size 0 x 0.
  TVisualDesignHelperBase();
  ~TVisualDesignHelperBase() override;
  // Unlinks the form, fires OnDestroy (once), then the inherited part.
  void BeforeDestruction() override;

  // ---- the drag (the mouse protocol calls them)
  // Opens the undo step of the drag at the target object.
  virtual void BeginDrag(const TVisualDesignHelperInfo& Info);
  virtual void CommitDrag() {}
  virtual void CancelDrag() {}
  // Ends the tracked press.
  virtual void EndDrag();
  virtual void DoDrag(const TVisualDesignHelperInfo&) {}
  // Raises OnObjectNeedRedraw.
  virtual void NeedRedraw(bool CallActiveObjectsChanged);

  // ---- IVisualDesignHelper
  bool MouseMove(const TVisualDesignHelperInfo& Info) override;
  bool MouseDown(const TVisualDesignHelperInfo& Info) override;
  bool MouseUp(const TVisualDesignHelperInfo& Info) override;
  bool ReservedQuery1() override { return true; }
  bool ReservedQuery2() override { return true; }
  TCursor GetCursor(const TVisualDesignHelperInfo&) override { return crDefault; }
  void GetBoundsRect(const TVisualDesignHelperInfo&, TRect& Rect) override { Rect = TRect{}; }
  void GetContentSize(int32_t&, int32_t&) override {}
  void DoDrawBackground(const TVisualDesignHelperInfo&) override {}
  void AfterDrawObject(const TVisualDesignHelperInfo&, TVisualDesignHelperObjectDrawMode) override {}
  bool DrawsObject() override { return false; }
  void DrawObject(const TVisualDesignHelperInfo&) override {}
  void SetInitialized(bool Value) override { FInitialized = Value; }
  bool GetInitialized() override { return FInitialized; }
  // Writes the field and nothing else (TargetObjectChanged is a separate call).
  void SetTargetObject(TObject* Value) override { FTargetObject = Value; }
  TObject* GetTargetObject() override { return FTargetObject; }
  void SetEditorSize(int32_t Width, int32_t Height) override;
  TPopupMenu* CreatePopupMenu() override { return nullptr; }
  // Links the helper into the popup form and lets the form enable its entries.
  void UpdatePopupMenu() override;
  TPopupMenu* GetPopupMenu() override { return FPopupMenu; }
  void TargetObjectChanged() override {}
  bool AdjustTargetDuration() override { return false; }
  // Raises OnDeleteLastItem(Self, TargetObject).
  void DoDeleteLastItem() override;
  void SetOnObjectNeedRedraw(TOnVisualDesignHelperNeedRedrawEvent Value) override { FOnObjectNeedRedraw = std::move(Value); }
  TOnVisualDesignHelperNeedRedrawEvent GetOnObjectNeedRedraw() override { return FOnObjectNeedRedraw; }
  void SetOnBeginUpdate(TVisualDesignHelperEvent Value) override { FOnBeginUpdate = std::move(Value); }
  TVisualDesignHelperEvent GetOnBeginUpdate() override { return FOnBeginUpdate; }
  void SetOnEndUpdate(TVisualDesignHelperEvent Value) override { FOnEndUpdate = std::move(Value); }
  TVisualDesignHelperEvent GetOnEndUpdate() override { return FOnEndUpdate; }
  void SetOnCannotAddMovePoint(TVisualDesignHelperEvent Value) override { FOnCannotAddMovePoint = std::move(Value); }
  TVisualDesignHelperEvent GetOnCannotAddMovePoint() override { return FOnCannotAddMovePoint; }
  void SetOnBeforeChange(TOnVisualDesignHelperBeforeChange Value) override { FOnBeforeChange = std::move(Value); }
  TOnVisualDesignHelperBeforeChange GetOnBeforeChange() override { return FOnBeforeChange; }
  bool GetTangential() override { return FTangential; }
  void SetTangential(bool NewValue) override { FTangential = NewValue; }
  Ref<IChangeNotifier> OnChange() override { return FOnChange; }
  Ref<IChangeNotifier> OnDestroy() override { return FOnDestroy; }

  // ---- drawing services
  // Draws the named icons in a row, the first at (Rect.Left + 2, Rect.Top + 2), each next one 2
  // pixels right of the previous one's right edge; an empty name or a name without a picture
  // draws nothing and does not advance. A name missing from the program's image list is loaded
  // as a PNG resource of the program and added to the list under that name; on a scaled screen
  // the current TDesignerFineLayer may take the icon drawn twice as fine instead (nothing is drawn
  // into Bitmap then). Angle, GripBorder and Alpha are for overriding classes; the base ignores them.
  virtual void DrawItemIcons(IBitmap32* Bitmap, const TRect& Rect, const std::vector<std::string>& Icons, float Angle,
                             int32_t GripBorder, uint8_t Alpha);
  // Notifies OnChange with the record's address as event data and the helper as sender.
  virtual void NotifyChange(const TVisualDesignHelperChange& Change);

  // ---- the shared popup form
  // The program-wide form (taken on first use), linked to this helper; nil without a form.
  virtual IVisualDesignHelperDummyForm* GetDummyForm();
  // Points the form's destroy event at this helper and makes it the form's current helper.
  virtual void LinkDummyForm();

  // ---- update bracket: every change of the target's values runs between them
  void BeginUpdate();
  void EndUpdate();
  // Runs BeginUpdate now and EndUpdate when it goes (also on failure).
  class TUpdateBracket {
   public:
    explicit TUpdateBracket(TVisualDesignHelperBase& Helper) : FHelper(Helper) { FHelper.BeginUpdate(); }
    ~TUpdateBracket() {
      try {
        FHelper.EndUpdate();
      } catch (...) {
        // A destructor must not throw: the error of the bracketed work, if any, goes on.
      }
    }
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

   private:
    TVisualDesignHelperBase& FHelper;
  };

  // Fill a change record and hand it to NotifyChange.
  void DoChange(const TVisualDesignHelperInfo* Info, TUpdateItemMoreInfo ChangeInfo, bool NotifyTarget,
                TUpdateItemMoreInfo AdditionalInfo);
  void DoChange(TUpdateItemMoreInfo ChangeInfo, bool NotifyTarget, TUpdateItemMoreInfo AdditionalInfo);

  // ---- detaching (the object lets the helper go while others may still hold it)
  // Clears the target (descendants also drop the tracks they edit), ends a tracked press and
  // fires OnDestroy; afterwards every operation of the helper does nothing.
  virtual void DetachTarget();
  bool Detached() const noexcept { return FDetached; }

  // ---- properties
  TObject* TargetObject() const noexcept { return FTargetObject; }
  bool Initialized() const noexcept { return FInitialized; }
  TOnDeleteLastItem GetOnDeleteLastItem() const { return FOnDeleteLastItem; }
  void SetOnDeleteLastItem(TOnDeleteLastItem Value) { FOnDeleteLastItem = std::move(Value); }
  ISceneGraph* SceneGraph() const noexcept { return FSceneGraph.get(); }
  int32_t EditorWidth() const noexcept { return FEditorWidth; }
  int32_t EditorHeight() const noexcept { return FEditorHeight; }
  bool Down() const noexcept { return FDown; }
  TPoint MouseStart() const noexcept { return FMouseStart; }
  TPoint MouseOffset() const noexcept { return FMouseOffset; }
  IVisualDesignHelper* AsHelper() noexcept { return this; }

 protected:
  // Fires OnDestroy unless it fired already.
  void FireDestroy();
  // The form went: forget it.
  void DummyFormDestroyed();

  TOnVisualDesignHelperNeedRedrawEvent FOnObjectNeedRedraw;
  TVisualDesignHelperEvent FOnBeginUpdate;
  TVisualDesignHelperEvent FOnEndUpdate;
  TVisualDesignHelperEvent FOnCannotAddMovePoint;
  TOnVisualDesignHelperBeforeChange FOnBeforeChange;
  Ref<IChangeNotifier> FOnChange;
  Ref<IChangeNotifier> FOnDestroy;
  TPoint FMouseStart;
  TPoint FMouseOffset;
  bool FDown = false;
  bool FFirstMove = true;
  TObject* FTargetObject = nullptr;  // not counted
  bool FInitialized = false;
  TPopupMenu* FPopupMenu = nullptr;
  // Counted: the form cannot go while a helper still refers to it.
  Ref<IVisualDesignHelperDummyForm> FVisualDesignHelperDummyForm;
  Ref<ISceneGraph> FSceneGraph;
  int32_t FEditorWidth = 0;
  int32_t FEditorHeight = 0;
  bool FTangential = false;
  TOnDeleteLastItem FOnDeleteLastItem;
  bool FDetached = false;
  bool FDestroyFired = false;
};

// The change kinds as a set: bit n = ordinal n.
constexpr TUpdateItemMoreInfo UIM(std::initializer_list<TUpdateItemMore> Elements) noexcept {
  return UpdateItemMoreSet(Elements);
}

}  // namespace qb
