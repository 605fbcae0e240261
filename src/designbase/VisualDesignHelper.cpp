/*
 * Tracks a left-button press as a drag and turns it into calls that descendants fill in: the first
 * move runs BeginDrag, which opens the undo step, later moves run DoDrag, and release or the right
 * button ends it. Changes travel as one record through DoChange and NotifyChange to the OnChange
 * subscribers. The target object and the popup form are shared state that must be let go in order:
 * the form is unlinked, OnDestroy fires once, and after DetachTarget the FDetached flag turns the
 * operations into no-ops.
 */
#include "designbase/VisualDesignHelper.h"

#include "core/InterfaceFactory.h"
#include "designbase/DesignerFinePictures.h"
#include "designbase/Scene.h"
#include "document/SlideShowUndoIntf.h"
#include "streams/pictures/ImageList.h"

namespace qb {

namespace {
// A new change notifier from the interface factory; a plain one when none is registered (all
// calls come from the main thread).
Ref<IChangeNotifier> NewHelperNotifier() {
  if (Ref<IChangeNotifier> n = TryCreateInterfaceOf<IChangeNotifier>()) return n;
  return NewChangeNotifier();
}
}  // namespace

TVisualDesignHelperBase::TVisualDesignHelperBase()
    : FOnChange(NewHelperNotifier()), FOnDestroy(NewHelperNotifier()), FSceneGraph(New<TSceneGraph>()) {}

TVisualDesignHelperBase::~TVisualDesignHelperBase() = default;

void TVisualDesignHelperBase::BeforeDestruction() {
  if (FVisualDesignHelperDummyForm) {
    // The member is emptied and the callback removed first, so a form that goes while it is being
    // unlinked cannot call back into a helper already being destroyed.
    Ref<IVisualDesignHelperDummyForm> form = std::move(FVisualDesignHelperDummyForm);
    form->SetOnDestroy(nullptr);
    form->UnlinkEditors();
  }
  // A hold while the subscribers see the helper as sender (they may take and drop references);
  // one that keeps a reference makes the inherited check refuse the destruction.
  ++FRefCount;
  try {
    FireDestroy();
  } catch (...) {
    // The last notification before destruction: a failing subscriber does not stop it.
  }
  --FRefCount;
  inherited::BeforeDestruction();
}

void TVisualDesignHelperBase::FireDestroy() {
  if (FDestroyFired) return;
  // Set before notifying: a subscriber that detaches the helper from inside the notification does
  // not fire it again, and destruction after DetachTarget stays silent.
  FDestroyFired = true;
  if (FOnDestroy) FOnDestroy->Notify(nullptr, AsIInterface());
}

// ---- the mouse protocol ----

bool TVisualDesignHelperBase::MouseDown(const TVisualDesignHelperInfo& Info) {
  if (FDetached) return false;
  // A second press while one is tracked keeps the first start point, so the running drag does not
  // jump.
  if (!FDown && InShift(Info.Shift, ssLeft)) {
    FMouseStart = TPoint{Info.TargetObjectX, Info.TargetObjectY};
    FMouseOffset = TPoint{};
    FDown = true;
    FFirstMove = true;
  }
  return true;
}

bool TVisualDesignHelperBase::MouseMove(const TVisualDesignHelperInfo& Info) {
  if (FDetached) return false;
  if (!FDown) return true;
  if (FFirstMove) {
    FFirstMove = false;
    BeginDrag(Info);
  }
  // The offset is the total since the press, not the step since the last move. A press at (100,
  // 50) and a pointer now at (130, 45) give (30, -5).
  FMouseOffset = TPoint{Info.TargetObjectX - FMouseStart.X, Info.TargetObjectY - FMouseStart.Y};
  if (InShift(Info.Shift, ssRight)) {
    // CancelDrag has to run before EndDrag, because an overriding EndDrag may drop the copy of the
    // start values that CancelDrag restores. The later button release then finds FDown false and
    // does nothing.
    CancelDrag();
    EndDrag();
  } else {
    DoDrag(Info);
  }
  return true;
}

bool TVisualDesignHelperBase::MouseUp(const TVisualDesignHelperInfo& Info) {
  if (FDetached) return false;
  if (!FDown) return true;
  if (InShift(Info.Shift, ssRight)) CancelDrag();
  else CommitDrag();
  EndDrag();
  return true;
}

void TVisualDesignHelperBase::BeginDrag(const TVisualDesignHelperInfo&) {
  if (!FTargetObject) return;
  IInterface* identity = FTargetObject->ObjectIdentity();
  if (Ref<ISlideShowUndo> undo = Query<ISlideShowUndo>(identity))
    undo->CreateUndo(FTargetObject, LoadResString(SDesignHelperUndoCaption), utModified, ultStandalone);
}

void TVisualDesignHelperBase::EndDrag() { FDown = false; }

void TVisualDesignHelperBase::NeedRedraw(bool CallActiveObjectsChanged) {
  if (FDetached) return;
  if (FOnObjectNeedRedraw) FOnObjectNeedRedraw(this, CallActiveObjectsChanged);
}

// ---- events ----

void TVisualDesignHelperBase::BeginUpdate() {
  if (!FDetached && FOnBeginUpdate) FOnBeginUpdate(this);
}

void TVisualDesignHelperBase::EndUpdate() {
  if (!FDetached && FOnEndUpdate) FOnEndUpdate(this);
}

void TVisualDesignHelperBase::DoChange(const TVisualDesignHelperInfo* Info, TUpdateItemMoreInfo ChangeInfo,
                                       bool NotifyTarget, TUpdateItemMoreInfo AdditionalInfo) {
  TVisualDesignHelperChange change;
  change.Info = Info;
  change.ChangeInfo = ChangeInfo;
  change.AdditionalInfo = AdditionalInfo;
  change.NotifyTarget = NotifyTarget;
  // The record lives on this stack frame, so a subscriber has to copy what it needs before it
  // returns.
  NotifyChange(change);
}

void TVisualDesignHelperBase::DoChange(TUpdateItemMoreInfo ChangeInfo, bool NotifyTarget,
                                       TUpdateItemMoreInfo AdditionalInfo) {
  DoChange(nullptr, ChangeInfo, NotifyTarget, AdditionalInfo);
}

void TVisualDesignHelperBase::NotifyChange(const TVisualDesignHelperChange& Change) {
  if (FDetached || !FOnChange) return;
  FOnChange->Notify(const_cast<TVisualDesignHelperChange*>(&Change), AsIInterface());
}

void TVisualDesignHelperBase::DoDeleteLastItem() {
  if (!FDetached && FOnDeleteLastItem) FOnDeleteLastItem(this, FTargetObject);
}

void TVisualDesignHelperBase::SetEditorSize(int32_t Width, int32_t Height) {
  FEditorWidth = Width;
  FEditorHeight = Height;
}

// ---- the popup form ----

IVisualDesignHelperDummyForm* TVisualDesignHelperBase::GetDummyForm() {
  if (FDetached) return nullptr;
  if (!FVisualDesignHelperDummyForm) FVisualDesignHelperDummyForm = TryCreateInterfaceOf<IVisualDesignHelperDummyForm>();
  if (!FVisualDesignHelperDummyForm) return nullptr;
  LinkDummyForm();
  return FVisualDesignHelperDummyForm.get();
}

void TVisualDesignHelperBase::LinkDummyForm() {
  if (!FVisualDesignHelperDummyForm) return;
  // The callback captures a bare pointer to this helper. BeforeDestruction and DetachTarget
  // therefore clear it before they release the form.
  FVisualDesignHelperDummyForm->SetOnDestroy([this] { DummyFormDestroyed(); });
  FVisualDesignHelperDummyForm->SetVisualDesignHelper(this);
}

void TVisualDesignHelperBase::DummyFormDestroyed() {
  // Moving the reference to a local empties the member before UnlinkEditors runs. The local keeps
  // the form alive until that call is done.
  if (Ref<IVisualDesignHelperDummyForm> form = std::move(FVisualDesignHelperDummyForm)) form->UnlinkEditors();
}

void TVisualDesignHelperBase::UpdatePopupMenu() {
  if (IVisualDesignHelperDummyForm* form = GetDummyForm()) form->UpdatePopupMenu();
}

// ---- icons ----

void TVisualDesignHelperBase::DrawItemIcons(IBitmap32* Bitmap, const TRect& Rect, const std::vector<std::string>& Icons,
                                            float, int32_t, uint8_t) {
  if (FDetached || !Bitmap) return;
  Ref<IBaseImageList> list = TryCreateInterfaceOf<IBaseImageList>();
  int32_t x = Rect.Left + 2;
  const int32_t y = Rect.Top + 2;
  for (const std::string& name : Icons) {
    if (name.empty()) continue;
    // The image list is optional. Without one, each call loads the icon from the resources again.
    Ref<IBitmap32> icon = list ? list->GetImage(name) : nullptr;
    if (!icon) {
      Ref<IBitmap32> loaded = TryCreateInterfaceOf<IBitmap32>();
      if (loaded && loaded->LoadFromResourceName(HInstance(), name, "PNG") && !loaded->Empty()) {
        loaded->SetDrawMode(dmBlend);
        icon = loaded;
        if (list) list->AddImage(icon, name);
      }
    }
    if (!icon || icon->Empty()) continue;
    // On a scaled screen the view may take the icon drawn twice as fine instead.
    TDesignerFineLayer* layer = TDesignerFineLayer::Current();
    if (!layer || !layer->Take(Bitmap, TRect{x, y, x + icon->GetWidth(), y + icon->GetHeight()}, name))
      Bitmap->Draw(x, y, icon.get());
    // With Rect.Left 10 and icons 16 wide, the first stands at 12 and the second at 12 + 16 + 2 =
    // 30.
    x += icon->GetWidth() + 2;
  }
}

// ---- detaching ----

void TVisualDesignHelperBase::DetachTarget() {
  if (FDetached) return;
  // Target and press state are cleared before the notification, so subscribers already see an idle
  // helper without a target. FDetached follows only afterwards, because the operations they may
  // still call test it.
  FTargetObject = nullptr;
  FDown = false;
  FFirstMove = true;
  FInitialized = false;
  // Keep this helper alive while the subscribers let go of it.
  Ref<IInterface> self(AsIInterface());
  FireDestroy();
  FDetached = true;
  if (FVisualDesignHelperDummyForm) {
    Ref<IVisualDesignHelperDummyForm> form = std::move(FVisualDesignHelperDummyForm);
    form->SetOnDestroy(nullptr);
    form->UnlinkEditors();
  }
}

}  // namespace qb
