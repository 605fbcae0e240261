/*
 * Lets the user edit the key rectangles of a movement path with grips on the canvas. A press
 * hit-tests the grips and settles mode and selection. The first move copies the track to
 * FStartValues, and each further move computes the total change since the press and applies it to
 * the selected keys from that copy. Each change runs inside an update bracket and ends in
 * NotifyChange, which rebuilds the grips from the track. Selection and focus are key indexes, so
 * code that adds, removes or swaps keys must reset them. The later classes add path drawing, sized
 * and rotated frames, and a second track for panning.
 */
#include "designbase/VisualDesignHelpers.h"

#include <algorithm>
#include <cmath>

#include "core/Rounding.h"
#include "bitmap/Polygons.h"
#include "designbase/Scene.h"

namespace qb {

namespace {
constexpr double kPi = 3.14159265358979323846;

// (X, Y) turned as the key rectangles are drawn: by the negated key angle in the scene's sense.
TFloatPoint TurnLikeKey(double X, double Y, double Angle) noexcept {
  TFloatMatrix m = IdentityFloatMatrix;
  RotateMatrix(m, 0, 0, static_cast<float>(-Angle));
  return TransformFloatPoint(m, TFloatPoint{static_cast<float>(X), static_cast<float>(Y)});
}

// True when the modification leaves a key as it was at the press. Scale holds growth, so 0 means
// unchanged; 1 is accepted as neutral too.
bool IsNeutral(const TItemModification& M) noexcept {
  return M.Translation.X == 0 && M.Translation.Y == 0 && M.Rotation == 0 && (M.Scale.X == 0 || M.Scale.X == 1) &&
         (M.Scale.Y == 0 || M.Scale.Y == 1);
}

TRect RoundRect(const TFloatRect& R) noexcept {
  return TRect{RoundToInt32(R.Left), RoundToInt32(R.Top), RoundToInt32(R.Right), RoundToInt32(R.Bottom)};
}
}  // namespace

// ---- TVisualDesignHelperItemEditorBase ----

TVisualDesignHelperItemEditorBase::TVisualDesignHelperItemEditorBase()
    : FDynamicRaster(std::make_unique<TRaster>()), FRotationRaster(std::make_unique<TRaster>()) {
  FRotationRaster->RasterStrength = 0.2;
  // Snap angles every 45 degrees. Both 0 and 360 are listed because the rotation code folds angles
  // into that range, and an angle such as 358 needs a line at the upper end.
  for (int32_t a = 0; a <= 360; a += 45) FRotationRaster->HorzRasterList().Add(a);
}

TVisualDesignHelperItemEditorBase::~TVisualDesignHelperItemEditorBase() = default;

// Runs at the first move, before a value changes: the undo step is opened first, then the whole
// track is copied. All later steps of the drag are computed from this copy, and CancelDrag
// restores it.
void TVisualDesignHelperItemEditorBase::BeginDrag(const TVisualDesignHelperInfo& Info) {
  TVisualDesignHelperBase::BeginDrag(Info);
  if (FDetached || !FValues) return;
  FStartValues = Owned<TMovementPathTrack>(New<TMovementPathTrack>());
  FStartValues->Assign(FValues);
}

// Puts back the whole track as it was at the first move. After a press that never moved there is
// no copy, so nothing happens. The inner block closes the update bracket before the redraw is
// requested.
void TVisualDesignHelperItemEditorBase::CancelDrag() {
  if (FDetached || !FValues || !FStartValues) return;
  {
    TUpdateBracket bracket(*this);
    FValues->Assign(FStartValues.get());
    ResetItemModification(FLastItemModification);
    DoChange(UIM({uimMoveableChanged}), true, 0);
  }
  NeedRedraw(false);
}

void TVisualDesignHelperItemEditorBase::EndDrag() {
  TVisualDesignHelperBase::EndDrag();
  // Without the copy ComputeModification and ApplyModification refuse to work, so a stray call
  // after the drag cannot change a key.
  FStartValues = Owned<TMovementPathTrack>();
}

void TVisualDesignHelperItemEditorBase::DoDrag(const TVisualDesignHelperInfo& Info) {
  // A press that hit no grip leaves the mode at tmNone, and a drag then changes nothing. The
  // focused key is the one measured, so it has to be part of the selection.
  if (FDetached || !FValues || FMode == tmNone || FFocusedItem < 0 || !IsSelected(FFocusedItem)) return;
  TItemModification next;
  // Snapping is on unless Ctrl is held. A pointer move that leads to the same modification as the
  // last one stops here and raises no notification.
  if (!ComputeModification(Info, FFocusedItem, FLastItemModification, next, !InShift(Info.Shift, ssCtrl), FMode))
    return;
  TUpdateItemMoreInfo changeInfo = 0;
  {
    TUpdateBracket bracket(*this);
    // A copy is walked because the OnBeforeChange handlers called on the way could alter the
    // selection.
    const std::vector<int32_t> selection = FSelection;
    for (int32_t i : selection)
      if (i >= 0 && i < KeyCount()) ApplyModification(i, next, changeInfo, Info, FLastItemModification);
    // A change flagged uimInvalidationRequired is also passed on to the target object's own change
    // handler; the other drag steps reach only the subscribers.
    if (changeInfo != 0)
      DoChange(&Info, changeInfo, (changeInfo & UIM({uimInvalidationRequired})) != 0, 0);
  }
  if (changeInfo != 0) {
    NeedRedraw(false);
    // Remembered only when a change came out of it. ApplyModification writes just the parts that
    // differ from the last modification, so after a refused step the same change has to count as
    // new again.
    FLastItemModification = next;
  }
}

// Finds the grip under the pointer, updates the selection and prepares the drag. A plain press
// selects one key, Shift selects a range, Ctrl toggles a key, and a plain press on empty space
// clears the selection. It returns true when a grip was hit or when the selection changed and a
// key is focused.
bool TVisualDesignHelperItemEditorBase::MouseDown(const TVisualDesignHelperInfo& Info) {
  TVisualDesignHelperBase::MouseDown(Info);
  if (FDetached) return false;
  FCurrentGrip = nullptr;
  FMode = tmNone;
  Ref<IGrip> grip;
  bool changed = false;
  if (FDown && FValues) {
    const std::vector<int32_t> oldSelection = FSelection;
    const int32_t oldFocused = FFocusedItem;
    const int32_t i = HitTestGrip(Info, Info.TargetObjectX, Info.TargetObjectY, FGripCorrection, grip, FMode);
    FGripMatrix = IdentityFloatMatrix;
    // The grip's frame is taken here, before DoChange below rebuilds the scene. The drag is
    // measured in the frame of the press even though the grips are replaced after each step.
    if (grip && grip->GetGrip()->SceneObject) grip->GetGrip()->SceneObject->TransformedMatrix(nullptr, FGripMatrix);
    const bool shift = InShift(Info.Shift, ssShift), ctrl = InShift(Info.Shift, ssCtrl);
    if (i >= 0 && shift) {
      if (FLastSelectedItem < 0) {
        // No anchor yet: the pressed key becomes it. FLastSelectedItem is set after SelectRange,
        // because clearing the selection there resets it to -1.
        SelectRange(i, i, true);
        FLastSelectedItem = i;
      } else {
        // With the anchor at key 1, a Shift press on key 4 selects keys 1 to 4. With Ctrl as well,
        // that range is added to the existing selection instead of replacing it.
        SelectRange(FLastSelectedItem, i, !ctrl);
      }
      FFocusedItem = i;
    } else if (i >= 0 && !ctrl) {
      // A press on a key that is already selected keeps the whole selection, so several keys can
      // be dragged together.
      if (!IsSelected(i)) SelectRange(i, i, true);
      FFocusedItem = i;
      FLastSelectedItem = i;
    } else if (i >= 0) {
      if (IsSelected(i)) {
        DeselectRange(i, -1);
        // With the focus gone but the button still down, the next MouseMove gives up the drag.
        if (FFocusedItem == i) FFocusedItem = -1;
        FLastSelectedItem = -1;
      } else {
        SelectRange(i, i, false);
        FFocusedItem = i;
        FLastSelectedItem = i;
      }
    } else if (FMode == tmNone && !shift && !ctrl) {
      ClearSelection();
      FLastSelectedItem = -1;
    }
    changed = FSelection != oldSelection || FFocusedItem != oldFocused;
    if (changed) {
      // Sorted only after the comparison with the old selection, so reordering alone never counts
      // as a change.
      std::sort(FSelection.begin(), FSelection.end());
      // Change info 0 means that only the selection differs. The notification is still needed,
      // since it rebuilds the grips and so shows frames at the newly selected keys.
      DoChange(&Info, 0, false, 0);
      NeedRedraw(true);
    }
  }
  // Starting point for tmRotate: the turn is measured from the press position with nothing
  // accumulated yet.
  FRotationLast = TFloatPoint{static_cast<float>(FMouseStart.X), static_cast<float>(FMouseStart.Y)};
  FRotationOffset = 0;
  ResetItemModification(FLastItemModification);
  // Assigned last, because ClearSelection, which the steps above may run, drops the current grip.
  // The local reference keeps the grip alive while the scene is rebuilt.
  FCurrentGrip = grip;
  return FMode != tmNone || (changed && FFocusedItem >= 0);
}

bool TVisualDesignHelperItemEditorBase::MouseMove(const TVisualDesignHelperInfo& Info) {
  if (FDetached) return false;
  // Happens after a Ctrl press that deselected the focused key: there is no key left to measure,
  // so the press ends and the move is not taken.
  if (FDown && FFocusedItem < 0) {
    CancelDrag();
    EndDrag();
    return false;
  }
  return TVisualDesignHelperBase::MouseMove(Info);
}

bool TVisualDesignHelperItemEditorBase::MouseUp(const TVisualDesignHelperInfo& Info) {
  const bool result = TVisualDesignHelperBase::MouseUp(Info);
  // Reset after the inherited part, so that an overriding CommitDrag or CancelDrag still sees
  // which kind of drag is ending.
  FMode = tmNone;
  return result;
}

TCursor TVisualDesignHelperItemEditorBase::GetCursor(const TVisualDesignHelperInfo& Info) {
  if (FDetached) return crDefault;
  TToolMode action = tmNone;
  const int32_t i = HitTestItemAction(Info, Info.TargetObjectX, action, Info.TargetObjectY);
  if (i >= 0) {
    if (action >= tmResizeLeft && action <= tmResizeBottomLeft) {
      double angle = std::fmod(FValues->GetItem(i)->RotationAngle(), 360.0);
      if (angle < 0) angle += 360;
      // Half of 45 is added so that the division rounds to the nearest eighth turn: 20 degrees
      // gives 42.5 / 45 = 0, and 30 degrees gives 52.5 / 45 = 1.
      angle += 22.5;
      // Position of each resize grip in eighth turns clockwise from the top, indexed by tool mode.
      // Opposite grips share a cursor, hence the modulo 4. The right grip (2) of a key turned by
      // 45 degrees gives 1 + 2 = 3, the NWSE cursor.
      static constexpr int32_t kOffset[] = {0, 6, 2, 0, 4, 7, 3, 1, 5};
      const int32_t direction = (static_cast<int32_t>(angle) / 45 + kOffset[action]) % 4;
      static constexpr TCursor kCursor[] = {crSizeNS, crSizeNESW, crSizeWE, crSizeNWSE};
      return kCursor[direction];
    }
    return action == tmMove || action == tmRotate ? crSizeAll : crDefault;
  }
  // No key was hit: the action reported by GetActionAt picks the cursor, without regard to a
  // rotation.
  switch (GetActionAt(Info)) {
    case tmResizeLeft:
    case tmResizeRight: return crSizeWE;
    case tmResizeTop:
    case tmResizeBottom: return crSizeNS;
    case tmResizeTopLeft:
    case tmResizeBottomRight: return crSizeNWSE;
    case tmResizeTopRight:
    case tmResizeBottomLeft: return crSizeNESW;
    case tmMove:
    case tmRotate: return crSizeAll;
    default: return crDefault;
  }
}

// Adds a key 2000 ms after the focused one, or after the last one when none or the last is
// focused. The new key becomes the only selected and focused one.
void TVisualDesignHelperItemEditorBase::AddItem() {
  if (FDetached || !FValues) return;
  bool adjusted = false;
  {
    TUpdateBracket bracket(*this);
    // A limit of 0 means no limit. Returning from here still ends the update, through the bracket.
    if (FMaxItems != 0 && KeyCount() >= FMaxItems) return;
    TTimeRect* key;
    if (FFocusedItem < 0 || FFocusedItem >= KeyCount() - 1) {
      const double time = KeyCount() > 0 ? FValues->GetItem(KeyCount() - 1)->Time() : 0.0;
      // Called before the key joins the track, because CreateNewValue derives the position from
      // the keys that are last at this moment. In an empty track the first key gets time 2000.
      key = CreateNewValue();
      key->SetTime(time + 2000);
    } else {
      const double time = FValues->GetItem(FFocusedItem)->Time() + 2000;
      // Room is made first, then the track is interpolated in the widened gap. With keys at 0 and
      // 3000 and the first one focused, the second moves to 5000 and the new key takes the track's
      // value at 2000.
      ShiftItemTimes(FFocusedItem + 1, 2000);
      Owned<TTimeRect> between = FValues->Interpolate(time);
      key = CreateValue();
      key->Assign(between.get());
      key->SetTime(time);
    }
    key->SetRotationAngle(0);
    FValues->Add(key);
    FValues->Sort();
    ClearSelection();
    FLastSelectedItem = -1;
    // The index is looked up by pointer after sorting, since Sort decides where the key ends up.
    FFocusedItem = FValues->IndexOf(key);
    FSelection = {FFocusedItem};
    // When the target object was lengthened, the duration belongs to the change itself; otherwise
    // it is only mentioned in the additional info.
    adjusted = AdjustTargetDuration();
    if (adjusted) DoChange(UIM({uimDurationChanged, uimMoveableChanged}), true, 0);
    else DoChange(UIM({uimMoveableChanged}), true, UIM({uimDurationChanged}));
  }
  NeedRedraw(true);
}

// Deletes the selected keys down to the minimum count and moves focus and selection to a
// neighbour. Nothing happens with an empty selection.
void TVisualDesignHelperItemEditorBase::DeleteSelectedItems() {
  if (FDetached || !FValues || FSelection.empty()) return;
  {
    TUpdateBracket bracket(*this);
    std::sort(FSelection.begin(), FSelection.end());
    const int32_t highest = FSelection.back();
    // The key to focus next is kept as a pointer, because indexes shift during deletion. It is the
    // key after the highest selected one, or else the nearest unselected key below it. Of five
    // keys with 1 and 3 selected, key 4 is chosen and ends up at index 2; with 2 and 4 selected it
    // is key 3.
    TTimeRect* chosen = nullptr;
    if (highest < KeyCount() - 1) {
      chosen = FValues->GetItem(highest + 1);
    } else {
      for (int32_t j = highest - 1; j >= 0 && !chosen; --j)
        if (!IsSelected(j)) chosen = FValues->GetItem(j);
    }
    // From the highest index down, so that a deletion does not move the keys still to be deleted.
    for (auto it = FSelection.rbegin(); it != FSelection.rend(); ++it) {
      const int32_t index = *it;
      if (index < 0 || index >= KeyCount()) continue;
      // The minimum is checked before each deletion, so part of a selection may go and the rest
      // stay. A single remaining key is not deleted here; OnDeleteLastItem leaves the decision to
      // the owner.
      if (KeyCount() == MinItemCount()) {
        if (KeyCount() == 1) DoDeleteLastItem();
        break;
      }
      // A size of -1 means the size of the previous key. The following key would take over a
      // different size once this one is gone, so the deleted key's effective size is written into
      // it first.
      if (index < KeyCount() - 1) {
        double w = 0, h = 0;
        FValues->GetSize(FValues->GetItem(index), w, h);
        TTimeRect* next = FValues->GetItem(index + 1);
        if (next->Width() == -1) next->SetWidth(w);
        if (next->Height() == -1) next->SetHeight(h);
      }
      FValues->Delete(index);
    }
    FSelection.clear();
    FCurrentGrip = nullptr;
    // Reached when every key was selected but the minimum count kept some of them.
    if (!chosen && KeyCount() > 0) chosen = FValues->GetItem(KeyCount() - 1);
    FFocusedItem = chosen ? FValues->IndexOf(chosen) : -1;
    if (FFocusedItem >= 0) FSelection.push_back(FFocusedItem);
    FLastSelectedItem = -1;
    DoChange(UIM({uimMoveableChanged}), true, UIM({uimDurationChanged}));
  }
  NeedRedraw(true);
}

// Drops the track, the selection and the grips before the inherited part fires OnDestroy. The
// scene is emptied too, since its move points refer to keys and to the track, which the helper
// does not own.
void TVisualDesignHelperItemEditorBase::DetachTarget() {
  FValues = nullptr;
  FStartValues = Owned<TMovementPathTrack>();
  FSelection.clear();
  FFocusedItem = -1;
  FLastSelectedItem = -1;
  FCurrentGrip = nullptr;
  FEditorItems.clear();
  if (Ref<ITree> scene = FSceneGraph->GetScene()) scene->GetItems()->Clear();
  TVisualDesignHelperBase::DetachTarget();
}

bool TVisualDesignHelperItemEditorBase::ComputeModification(const TVisualDesignHelperInfo&, int32_t,
                                                            const TItemModification&, TItemModification&, bool,
                                                            TToolMode) {
  // The base knows no kind of modification, so a drag changes nothing until a descendant overrides
  // this.
  return false;
}

void TVisualDesignHelperItemEditorBase::ApplyModification(int32_t, const TItemModification&, TUpdateItemMoreInfo&,
                                                          const TVisualDesignHelperInfo&, const TItemModification&) {}

TToolMode TVisualDesignHelperItemEditorBase::GetActionAt(const TVisualDesignHelperInfo& Info) {
  // Passes false for the selection, as asking for the action under the pointer must not select a
  // key.
  return GetGripActionAt(Info, false);
}

TToolMode TVisualDesignHelperItemEditorBase::GetGripActionAt(const TVisualDesignHelperInfo&, bool) { return tmNone; }

void TVisualDesignHelperItemEditorBase::DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect*,
                                                 int32_t Index, bool, bool, const TPoint& Offset) {
  DoDrawItem(Index, Canvas, Info, Offset);
}

// Draws each key, brings the selection state of the grips up to date, then renders the scene.
// Offset is where the output area's top-left corner lies on the canvas.
void TVisualDesignHelperItemEditorBase::DrawItems(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas,
                                                  const TPoint& Offset) {
  if (FDetached || !FValues || !FShowItems || !Canvas) return;
  for (int32_t i = 0; i < FValues->Count(); ++i)
    DrawItem(Info, Canvas, FValues->GetItem(i), i, IsSelected(i), i == FFocusedItem, Offset);
  for (const Ref<IEditorItem>& e : FEditorItems) {
    TEditorItem* item = e->GetEditorItem();
    // Grips find their key through its pointer. The position in FEditorItems need not equal the
    // key index, because CreateEditorItem may yield nothing for a key.
    const int32_t index = FValues->IndexOf(item->Value);
    for (const Ref<IGrip>& g : item->Grips) {
      TGrip* grip = g->GetGrip();
      DoPrepareGrip(index, grip);
      if (Ref<IMovePointSceneObject> p = Query<IMovePointSceneObject>(grip->SceneObject)) {
        p->SetSelected(IsSelected(index));
        p->SetFocused(index == FFocusedItem);
      }
    }
  }
  Ref<ICamera> camera = FSceneGraph->GetCamera();
  camera->Identity();
  // Moving the camera by the negated offset shifts the picture the other way: with Offset (40, 20)
  // a grip at (0, 0) appears at (40, 20). The camera is reset afterwards so the shift does not
  // stay in the shared scene graph.
  camera->Translate(static_cast<float>(-Offset.X), static_cast<float>(-Offset.Y));
  FSceneGraph->Render(Canvas);
  camera->Identity();
}

TTimeRect* TVisualDesignHelperItemEditorBase::CreateValue() { return New<TTimeRect>(); }

TTimeRect* TVisualDesignHelperItemEditorBase::CreateNewValue() { return CreateValue(); }

int32_t TVisualDesignHelperItemEditorBase::HitTestItem(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y) {
  TToolMode action = tmNone;
  return HitTestItemAction(Info, X, action, Y);
}

int32_t TVisualDesignHelperItemEditorBase::HitTestItemAction(const TVisualDesignHelperInfo& Info, int32_t X,
                                                             TToolMode& Action, int32_t Y) {
  TFloatPoint distance;
  Ref<IGrip> grip;
  return HitTestGrip(Info, X, Y, distance, grip, Action);
}

// Returns the index of the key whose grip wins at the point, or -1, with the grip, its action and
// the hit distance. All outputs are reset first, so they are defined on a miss too.
int32_t TVisualDesignHelperItemEditorBase::HitTestGrip(const TVisualDesignHelperInfo&, int32_t X, int32_t Y,
                                                       TFloatPoint& Distance, Ref<IGrip>& Grip, TToolMode& Action) {
  int32_t result = -1;
  Grip = nullptr;
  Action = tmNone;
  Distance = TFloatPoint{};
  if (FDetached || !FValues) return result;
  int32_t best = -1;
  const TFloatPoint point{static_cast<float>(X), static_cast<float>(Y)};
  // Walked from the last added to the first, and only a strictly higher priority replaces a hit.
  // Among equals the grip added last wins.
  for (auto e = FEditorItems.rbegin(); e != FEditorItems.rend(); ++e) {
    TEditorItem* item = (*e)->GetEditorItem();
    const int32_t index = FValues->IndexOf(item->Value);
    int32_t bonus = 0;
    // Selected and focused keys gain up to 2 points. That lifts their frame (priority 0) above
    // other frames, but not above a size grip or move point with priority 10.
    if (FFavourSelectedItems) bonus = (IsSelected(index) ? 1 : 0) + (index == FFocusedItem ? 1 : 0);
    for (auto g = item->Grips.rbegin(); g != item->Grips.rend(); ++g) {
      TGrip* grip = (*g)->GetGrip();
      const int32_t priority = grip->Priority + bonus;
      if (priority <= best || !grip->SceneObject) continue;
      TFloatPoint d;
      if (FSceneGraph->Hit(grip->SceneObject.get(), point, d) && grip->SceneObject->GetVisible(true)) {
        result = index;
        Grip = *g;
        Action = grip->Action;
        Distance = d;
        best = priority;
      }
    }
  }
  return result;
}

int32_t TVisualDesignHelperItemEditorBase::HitTestItemGrip(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y,
                                                           TFloatPoint& Distance, Ref<IGrip>& Grip) {
  TToolMode action = tmNone;
  return HitTestGrip(Info, X, Y, Distance, Grip, action);
}

// Moves the key at Index and all keys after it by Delta ms, keeping the gaps between them. Keys
// before Index stay.
void TVisualDesignHelperItemEditorBase::ShiftItemTimes(int32_t Index, double Delta) {
  if (FDetached || !FValues || Index < 0 || Index >= FValues->Count() || Delta == 0) return;
  const double t = FValues->GetItem(Index)->Time() + Delta;
  // Refuses a shift that would put the first key before 0 or bring a key to or before its
  // predecessor. With keys at 0, 1000 and 3000, moving key 1 by -1000 is refused, while -900 gives
  // 0, 100 and 2100.
  if (Index == 0 ? t < 0 : t <= FValues->GetItem(Index - 1)->Time()) return;
  TUpdateBracket bracket(*this);
  for (int32_t i = Index; i < FValues->Count(); ++i) {
    TTimeRect* key = FValues->GetItem(i);
    key->SetTime(key->Time() + Delta);
  }
  const bool adjusted = AdjustTargetDuration();
  DoChange(adjusted ? UIM({uimDurationChanged, uimMoveableChanged}) : UIM({uimMoveableChanged}), true, 0);
}

// Replaces all grips and scene objects by new ones made from the current track. It runs after
// every change notification, on a new editor size and before a focused draw, so a pointer to a
// scene object must not be kept across those. Without a track it just leaves the scene empty.
void TVisualDesignHelperItemEditorBase::RebuildEditorItems() {
  if (Ref<ITree> scene = FSceneGraph->GetScene()) scene->GetItems()->Clear();
  FEditorItems.clear();
  if (FDetached || !FValues) return;
  for (int32_t i = 0; i < FValues->Count(); ++i)
    if (Ref<IEditorItem> item = CreateEditorItem(FValues->GetItem(i), i)) FEditorItems.push_back(item);
}

Ref<IEditorItem> TVisualDesignHelperItemEditorBase::CreateEditorItem(TTimeRect* Value, int32_t) {
  auto* item = New<TEditorItem>();
  Ref<IEditorItem> result(item);
  item->Value = Value;
  return result;
}

TTimeRect* TVisualDesignHelperItemEditorBase::GetFocusedValue() {
  // The focus index can outlive its key when the track is changed from elsewhere, so it is checked
  // against the current count.
  if (!FValues || FFocusedItem < 0 || FFocusedItem >= FValues->Count()) return nullptr;
  return FValues->GetItem(FFocusedItem);
}

void TVisualDesignHelperItemEditorBase::SetItemValueType(TTimeValueType ValueType) {
  if (FDetached || !FValues || FSelection.empty()) return;
  TUpdateBracket bracket(*this);
  for (int32_t i : FSelection)
    if (i >= 0 && i < FValues->Count()) FValues->GetItem(i)->SetValueType(ValueType);
  DoChange(UIM({uimMoveableChanged}), false, 0);
}

void TVisualDesignHelperItemEditorBase::SetItemTime(bool Relative, double Time) {
  TTimeRect* focused = GetFocusedValue();
  if (FDetached || !focused) return;
  // An absolute time becomes a shift from the current one: a focused key at 3000 set to 4500 moves
  // by 1500, and the keys after it move along.
  ShiftItemTimes(FFocusedItem, Relative ? Time : Time - focused->Time());
}

// Takes the indexes in the order given and drops those out of range. The first one kept gets the
// focus: {3, 1, 99} in a track of four keys selects 3 and 1 and focuses 3.
void TVisualDesignHelperItemEditorBase::SetSelection(const std::vector<int32_t>& Indexes) {
  if (FDetached) return;
  {
    TUpdateBracket bracket(*this);
    FSelection.clear();
    for (int32_t i : Indexes)
      if (i >= 0 && i < KeyCount()) FSelection.push_back(i);
    FFocusedItem = FSelection.empty() ? -1 : FSelection.front();
    DoChange(0, true, 0);
  }
  NeedRedraw(true);
}

// Keeps the focus and raises no change notification. The grips follow at the next focused draw,
// which rebuilds them.
void TVisualDesignHelperItemEditorBase::SelectAll() {
  if (FDetached) return;
  FSelection.clear();
  for (int32_t i = 0; i < KeyCount(); ++i) FSelection.push_back(i);
  NeedRedraw(true);
}

void TVisualDesignHelperItemEditorBase::ScaleDuration(float ScaleFactor) {
  if (FDetached || !FValues) return;
  TUpdateBracket bracket(*this);
  FValues->Scale(ScaleFactor);
  // Asked after scaling, because the last key time decides whether the target has to become
  // longer.
  const bool adjusted = AdjustTargetDuration();
  DoChange(adjusted ? UIM({uimDurationChanged, uimMoveableChanged}) : UIM({uimMoveableChanged}), false, 0);
}

void TVisualDesignHelperItemEditorBase::TransformValues(const TMatrix& Matrix) {
  if (FDetached || !FValues) return;
  TUpdateBracket bracket(*this);
  FValues->Transform(Matrix);
  DoChange(UIM({uimMoveableChanged}), false, 0);
}

int32_t TVisualDesignHelperItemEditorBase::GetItemAt(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y,
                                                     Ref<IInterface>& Grip, TToolMode& Action) {
  TFloatPoint distance;
  Ref<IGrip> grip;
  const int32_t result = HitTestGrip(Info, X, Y, distance, grip, Action);
  Grip = grip ? Ref<IInterface>(grip.get()) : nullptr;
  return result;
}

// Switches to another track without copying it, so the caller must keep it alive until it is
// replaced or the helper is detached. Setting the same track again is ignored and keeps the
// selection.
void TVisualDesignHelperItemEditorBase::SetValues(TMovementPathTrack* Value) {
  if (FDetached || Value == FValues) return;
  FValues = Value;
  ResetSelection();
  RebuildEditorItems();
}

// Forgets the press and the old selection and then selects and focuses the last key, if there is
// one. No notification is raised; callers take care of rebuilding or redrawing.
void TVisualDesignHelperItemEditorBase::ResetSelection() {
  FSelection.clear();
  FLastSelectedItem = -1;
  FDown = false;
  FFirstMove = true;
  FMode = tmNone;
  FCurrentGrip = nullptr;
  FFocusedItem = -1;
  if (KeyCount() > 0) {
    FFocusedItem = KeyCount() - 1;
    FSelection.push_back(FFocusedItem);
  }
}

void TVisualDesignHelperItemEditorBase::AssignValues(TMovementPathTrack* Source) {
  if (FDetached || !FValues || !Source || Source == FValues) return;
  {
    TUpdateBracket bracket(*this);
    FValues->Assign(Source);
    // The old indexes mean nothing in the assigned track, so the selection starts over before
    // subscribers are told.
    ResetSelection();
    AdjustTargetDuration();
    DoChange(UIM({uimFullUpdate, uimMoveableChanged}), false, 0);
  }
  NeedRedraw(true);
}

// Subscribers are called before the grips are rebuilt, so changes they make to the track are
// already included. If one of them detaches the helper, the rebuild is skipped.
void TVisualDesignHelperItemEditorBase::NotifyChange(const TVisualDesignHelperChange& Change) {
  TVisualDesignHelperBase::NotifyChange(Change);
  if (!FDetached) RebuildEditorItems();
}

void TVisualDesignHelperItemEditorBase::SetEditorSize(int32_t Width, int32_t Height) {
  const bool changed = Width != FEditorWidth || Height != FEditorHeight;
  TVisualDesignHelperBase::SetEditorSize(Width, Height);
  // Grip positions are computed in pixels of the editor size, so a new size makes the existing
  // ones stale.
  if (changed) RebuildEditorItems();
}

bool TVisualDesignHelperItemEditorBase::IsSelected(int32_t Index) const {
  return std::find(FSelection.begin(), FSelection.end(), Index) != FSelection.end();
}

// Returns whether a key was selected. The range anchor FLastSelectedItem is left alone, so callers
// that want it forgotten reset it themselves.
bool TVisualDesignHelperItemEditorBase::ClearSelection() {
  const bool had = !FSelection.empty();
  FSelection.clear();
  FFocusedItem = -1;
  FCurrentGrip = nullptr;
  return had;
}

// Adds the keys from A to B, in either order, without duplicates: (4, 2) adds 2, 3 and 4. If
// nothing was focused, the first selected key gets the focus. Returns whether something changed.
bool TVisualDesignHelperItemEditorBase::SelectRange(int32_t A, int32_t B, bool Clear) {
  bool changed = false;
  if (Clear) {
    changed = ClearSelection();
    FLastSelectedItem = -1;
  }
  for (int32_t i = std::min(A, B); i <= std::max(A, B); ++i)
    if (!IsSelected(i)) {
      FSelection.push_back(i);
      changed = true;
    }
  if (FFocusedItem < 0 && !FSelection.empty()) {
    FFocusedItem = FSelection.front();
    changed = true;
  }
  return changed;
}

bool TVisualDesignHelperItemEditorBase::DeselectRange(int32_t A, int32_t B) {
  TUpdateBracket bracket(*this);
  // A negative B means the single key A. The focus is not touched, so a caller that removes the
  // focused key must clear it.
  const int32_t lo = B < 0 ? A : std::min(A, B), hi = B < 0 ? A : std::max(A, B);
  const auto old = FSelection.size();
  std::erase_if(FSelection, [&](int32_t i) { return i >= lo && i <= hi; });
  return FSelection.size() != old;
}

// Gives AllowRenderSceneObject the chance to veto a grip. Callers add the scene object only when
// this returns true, so a vetoed grip is neither drawn nor hit.
bool TVisualDesignHelperItemEditorBase::AddGrip(TEditorItem* Item, int32_t Index, TGrip* Grip) {
  bool allow = true;
  AllowRenderSceneObject(Index, Grip, allow);
  if (allow && Item && Grip) Item->Grips.push_back(Ref<IGrip>(Grip));
  return allow;
}

// ---- TMoveableVisualDesignHelper ----

void TMoveableVisualDesignHelper::BeginDrag(const TVisualDesignHelperInfo& Info) {
  TVisualDesignHelperItemEditorBase::BeginDrag(Info);
  if (FDetached) return;
  TRaster& raster = *FDynamicRaster;
  raster.Clear();
  raster.RasterStrength = 0.1;
  if (Info.Raster) {
    raster.RasterStrength = Info.Raster->RasterStrength;
    raster.MaxMagneticRegion = Info.Raster->MaxMagneticRegion;
    raster.ClipRect = Info.Raster->ClipRect;
    if (Info.Raster->Enabled) {
      raster.HorzRasterList().Add(Info.Raster->HorzRasterList());
      raster.VertRasterList().Add(Info.Raster->VertRasterList());
    }
  }
  for (int32_t i = 0; i < KeyCount(); ++i) {
    // Dragged keys are left out, otherwise they would snap back to their own starting positions.
    if (IsSelected(i)) continue;
    raster.HorzRasterList().Add(FValues->GetItem(i)->X());
    raster.VertRasterList().Add(FValues->GetItem(i)->Y());
  }
  raster.HorzRasterList().RemoveDublicates();
  raster.VertRasterList().RemoveDublicates();
}

// Proposes the position of an appended key: the centre for an empty track, 0.1 right and down of a
// single key, and otherwise on along the direction of the last two keys.
TTimeRect* TMoveableVisualDesignHelper::CreateNewValue() {
  TTimeRect* key = CreateValue();
  const int32_t n = KeyCount();
  if (n == 0) {
    key->SetValues(0, 0.5);
    key->SetValues(1, 0.5);
  } else if (n == 1) {
    const TTimeRect* last = FValues->GetItem(0);
    key->SetValues(0, last->X() + 0.1);
    key->SetValues(1, last->Y() + 0.1);
  } else {
    const TTimeRect* last = FValues->GetItem(n - 1);
    const TTimeRect* previous = FValues->GetItem(n - 2);
    key->Assign(const_cast<TTimeRect*>(last));
    const double lx = last->X(), ly = last->Y(), dx = lx - previous->X(), dy = ly - previous->Y();
    double cx = lx, cy = ly;
    float f = 0;
    // Goes on in tenths of the last step until the new key is at least 0.1 away. From x 0.26 to
    // 0.5 the step is 0.24; factor 0.4 gives only 0.096, so 0.5 is used and x becomes 0.62. The
    // limit on tries matters when the last two keys coincide: the distance then stays 0 and the
    // new key lies on the last one.
    for (int32_t tries = 0; tries < 101; ++tries) {
      f += 0.1f;
      cx = lx + f * dx;
      cy = ly + f * dy;
      if (std::hypot(cx - lx, cy - ly) >= 0.1) break;
    }
    key->SetValues(0, cx);
    key->SetValues(1, cy);
  }
  return key;
}

// Draws the path as a white and black stippled line by sampling the track over time, so curved
// stretches come out as short straight pieces.
void TMoveableVisualDesignHelper::DrawPath(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas,
                                           const TPoint& Offset) {
  TBitmap32* bitmap = AsTBitmap32(Canvas);
  if (FDetached || !bitmap || KeyCount() == 0) return;
  const double w = Info.TargetObjectRect.Width(), h = Info.TargetObjectRect.Height();
  // One key object is reused for all samples, which avoids creating one per point.
  TTimeRect* sample = CreateValue();
  Owned<TTimeRect> sampleOwner(sample);
  auto pointAt = [&](double t) {
    FValues->Interpolate(t, *sample);
    return TFloatPoint{static_cast<float>(sample->X() * w), static_cast<float>(sample->Y() * h)};
  };
  TFloatPoint previous = pointAt(0);
  static constexpr TColor32 kStipple[] = {0xC8FFFFFFu, 0xC8000000u};
  bitmap->SetStipple(kStipple);
  bitmap->SetStippleStep(0.5f);
  bitmap->SetStippleCounter(0);
  const int32_t n = KeyCount();
  int64_t start = std::llround(FValues->GetItem(0)->Time());
  for (int32_t i = 0; i < n; ++i) {
    const int64_t end = i + 1 < n ? std::llround(FValues->GetItem(i + 1)->Time()) : std::llround(FValues->LastTime());
    // About 25 pieces per segment: 2000 ms gives steps of 80 ms. For a segment shorter than 25 ms
    // the division yields 0, and the minimum of 1 keeps the loop moving.
    const int64_t step = std::max<int64_t>((end - start) / 25, 1);
    for (int64_t t = start; t < end; t += step) {
      const TFloatPoint p = pointAt(static_cast<double>(t));
      // Samples that stay in place draw nothing and do not advance the stipple, so a pause on the
      // path does not disturb the pattern.
      if (p.X != previous.X || p.Y != previous.Y) {
        bitmap->LineXS(FloatToFixedRounded(previous.X + Offset.X), FloatToFixedRounded(previous.Y + Offset.Y),
                       FloatToFixedRounded(p.X + Offset.X), FloatToFixedRounded(p.Y + Offset.Y),
                       bitmap->GetStippleColor());
        bitmap->AdvanceStippleCounter(1);
      }
      previous = p;
    }
    start = end;
  }
}

void TMoveableVisualDesignHelper::CallOnCopySelectedMovePath() {
  if (!FDetached && FOnCopySelectedMovePath) FOnCopySelectedMovePath(this);
}

void TMoveableVisualDesignHelper::CallOnInsertMovePath() {
  if (!FDetached && FOnInsertMovePath) FOnInsertMovePath(this);
}

bool TMoveableVisualDesignHelper::HasCopiedMovePath() {
  return !FDetached && FHasCopiedMovePathEvent ? FHasCopiedMovePathEvent(AsHelper()) : false;
}

// Helpers marked with ICantAddPoints have fixed keys, so whole paths are neither copied from nor
// pasted into them.
bool TMoveableVisualDesignHelper::CanCopyMovePath() { return !Query<ICantAddPoints>(AsIInterface()); }

bool TMoveableVisualDesignHelper::CanInsertMovePath() { return !Query<ICantAddPoints>(AsIInterface()); }

void TMoveableVisualDesignHelper::AfterDrawObject(const TVisualDesignHelperInfo& Info,
                                                  TVisualDesignHelperObjectDrawMode DrawMode) {
  if (FDetached || DrawMode != dmFocused || KeyCount() == 0) return;
  // The selection can change without a notification, as in SelectAll, so the grips are made anew
  // before drawing.
  RebuildEditorItems();
  const TPoint origin{Info.TargetObjectRect.Left, Info.TargetObjectRect.Top};
  // Everything is drawn twice: into the target's bitmap in its own coordinates, and onto the
  // canvas shifted to where the output area lies.
  DrawItems(Info, Info.TargetObjectBitmapInt, TPoint{});
  DrawItems(Info, Info.BackgroundBitmapInt, origin);
  DrawPath(Info, Info.TargetObjectBitmapInt, TPoint{});
  DrawPath(Info, Info.BackgroundBitmapInt, origin);
}

TPopupMenu* TMoveableVisualDesignHelper::CreatePopupMenu() {
  IVisualDesignHelperDummyForm* form = GetDummyForm();
  return form ? form->GetMoveablePopupMenu() : nullptr;
}

void TMoveableVisualDesignHelper::DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value,
                                           int32_t Index, bool Selected, bool Focused, const TPoint& Offset) {
  if (IsItemVisible(Index))
    TVisualDesignHelperItemEditorBase::DrawItem(Info, Canvas, Value, Index, Selected, Focused, Offset);
}

Ref<IEditorItem> TMoveableVisualDesignHelper::CreateEditorItem(TTimeRect* Value, int32_t Index) {
  Ref<IEditorItem> result = TVisualDesignHelperItemEditorBase::CreateEditorItem(Value, Index);
  TEditorItem* item = result->GetEditorItem();
  auto* root = New<TSceneObject_Transformation>();
  Ref<ISceneObject> rootRef(root);
  // The root sits at the key's centre and its children are placed relative to it. A key at X 0.25
  // in an editor 800 wide puts it at 200.
  root->Translate(static_cast<float>(Value->GetValues(0) * FEditorWidth),
                  static_cast<float>(Value->GetValues(1) * FEditorHeight));
  AddSceneObject(FSceneGraph.get(), nullptr, root);
  item->RootSceneObject = rootRef;
  if (ShowPointGrip(Index)) {
    auto* point = New<TSceneObject_MovePoint>();
    Ref<ISceneObject> pointRef(point);
    const float b = static_cast<float>(FGripBorder);
    point->SetRect(TFloatRect{-b, -b, b, b});
    point->Value = Value;
    point->Values = FValues;
    auto* grip = New<TGrip>();
    Ref<IGrip> gripRef(grip);
    grip->SceneObject = pointRef;
    grip->Action = tmMove;
    grip->Priority = 10;
    if (AddGrip(item, Index, grip)) AddSceneObject(FSceneGraph.get(), root, point);
  }
  return result;
}

// ---- TMoveRectVisualDesignHelper ----

bool TMoveRectVisualDesignHelper::KeySizeIsSet(const TTimeRect* Key) noexcept {
  // A width or height of -1 or -2 is a marker, not a size. Such keys take no part in resizing, as
  // there is no stored size to grow.
  const double w = Key->Width(), h = Key->Height();
  return w != -1 && w != -2 && h != -1 && h != -2;
}

// Common frame of the numeric setters: runs Change on each selected key within one update and
// reports the union of the returned change bits once. It needs a focused key and walks a copy of
// the selection.
template <class F>
void TMoveRectVisualDesignHelper::ChangeSelectedKeys(F Change) {
  if (FDetached || !FValues || !GetFocusedValue()) return;
  TUpdateItemMoreInfo changes = 0;
  {
    TUpdateBracket bracket(*this);
    const std::vector<int32_t> selection = FSelection;
    for (int32_t i : selection)
      if (i >= 0 && i < KeyCount()) changes |= Change(i, FValues->GetItem(i));
    DoChange(changes, false, 0);
  }
}

namespace {
const TUpdateItemMoreInfo kPosition = UIM({uimPositionChanged});
const TUpdateItemMoreInfo kSizePosition = UIM({uimSizeChanged, uimPositionChanged});
}  // namespace

// Here and in the setters below, Relative adds to each key's own value: selected keys at 0.2 and
// 0.6 changed by 0.1 become 0.3 and 0.7. Without it they all get the same value.
void TMoveRectVisualDesignHelper::SetItemValueX(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetValues(0, Relative ? k->X() + NewValue : NewValue);
    return kPosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemValueY(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetValues(1, Relative ? k->Y() + NewValue : NewValue);
    return kPosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemLeft(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetLeft(Relative ? k->Left() + NewValue : NewValue);
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemTop(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetTop(Relative ? k->Top() + NewValue : NewValue);
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemRight(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetRight(Relative ? k->Right() + NewValue : NewValue);
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemBottom(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetBottom(Relative ? k->Bottom() + NewValue : NewValue);
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemWidth(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t i, TTimeRect* k) {
    const double v = Relative ? k->Width() + NewValue : NewValue;
    // The first key has no predecessor to take a size from, so the markers -1 and -2 are not
    // written to it.
    if (!(i == 0 && (v == -1 || v == -2))) k->SetWidth(v);
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemHeight(double NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t i, TTimeRect* k) {
    const double v = Relative ? k->Height() + NewValue : NewValue;
    if (!(i == 0 && (v == -1 || v == -2))) k->SetHeight(v);
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetItemValueRotationAngle(float NewValue, bool Relative) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetRotationAngle(Relative ? k->RotationAngle() + NewValue : NewValue);
    return kSizePosition;
  });
}

// Turns a marker into a real size: GetSize works out what the key is shown with, and that is
// stored. The picture stays the same, but the key can now be resized.
void TMoveRectVisualDesignHelper::SetCustomSize() {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    if (k->Width() == -1 || k->Width() == -2) {
      double w = 0, h = 0;
      FValues->GetSize(k, w, h);
      k->SetWidth(w);
      k->SetHeight(h);
    }
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetPreviousItemSize() {
  ChangeSelectedKeys([&](int32_t i, TTimeRect* k) {
    // The first key keeps its size, since it has no previous one to follow.
    if (i > 0) {
      k->SetWidth(-1);
      k->SetHeight(-1);
    }
    return kSizePosition;
  });
}

void TMoveRectVisualDesignHelper::SetStretchMode(TStretchMode StretchMode) {
  ChangeSelectedKeys([&](int32_t, TTimeRect* k) {
    k->SetStretchmode(StretchMode);
    return kSizePosition;
  });
}

// Turns the pointer position into the total change since the press, measured at the start copy of
// the focused key. Returns false when translation, rotation and scale equal the last modification
// or when nothing can be measured.
bool TMoveRectVisualDesignHelper::ComputeModification(const TVisualDesignHelperInfo& Info, int32_t Index,
                                                      const TItemModification& Last, TItemModification& New,
                                                      bool Snap, TToolMode Mode) {
  ResetItemModification(New);
  if (FDetached || !FStartValues || Index < 0 || Index >= FStartValues->Count()) return false;
  const double W = Info.TargetObjectRect.Width(), H = Info.TargetObjectRect.Height();
  // A view not laid out yet has no pixels to measure a drag in.
  if (W < 1 || H < 1) return false;
  TTimeRect* key = FStartValues->GetItem(Index);
  // Maps pixels into the frame the grip had at the press and then to fractions of the output.
  // Resizing a rotated key thus follows its own edges: 80 pixels along its width in an output 800
  // wide count as 0.1.
  TFloatMatrix m = InvertMatrix(FGripMatrix);
  ScaleMatrix(m, static_cast<float>(1 / W), static_cast<float>(1 / H));
  auto local = [&](double X, double Y) {
    return TransformFloatPoint(m, TFloatPoint{static_cast<float>(X), static_cast<float>(Y)});
  };
  const TFloatPoint S = local(FMouseStart.X, FMouseStart.Y);
  const TFloatPoint P = local(Info.TargetObjectX, Info.TargetObjectY);
  const double dX = P.X - S.X, dY = P.Y - S.Y;
  // Moves use this offset in plain output directions, because a key's position is not turned with
  // it.
  const double rX = FMouseOffset.X / W, rY = FMouseOffset.Y / H;
  double sX = dX, sY = dY;
  if (Snap) {
    const TExtendedPoint pointer{Info.TargetObjectX / W, Info.TargetObjectY / H};
    TExtendedPoint snapped;
    if (FDynamicRaster->CorrectPointExtended(pointer, snapped) && !(snapped == pointer)) {
      const TFloatPoint q = local(snapped.X * W, snapped.Y * H);
      // The grip correction makes up for the pointer not having hit the grip exactly, so the grip
      // and not the pointer ends up on the snap line.
      sX = q.X - S.X + FGripCorrection.X / W;
      sY = q.Y - S.Y + FGripCorrection.Y / H;
    }
  }
  // With the pointer back at its start the modification stays neutral, and comparing it with the
  // last one then returns the keys to their start values.
  if (rX != 0 || rY != 0) {
    if (Mode >= tmResizeLeft && Mode <= tmResizeBottomLeft) {
      if (KeySizeIsSet(key)) {
        const double x = Snap ? sX : dX, y = Snap ? sY : dY;
        const bool left = Mode == tmResizeLeft || Mode == tmResizeTopLeft || Mode == tmResizeBottomLeft;
        const bool right = Mode == tmResizeRight || Mode == tmResizeBottomRight || Mode == tmResizeTopRight;
        const bool top = Mode == tmResizeTop || Mode == tmResizeTopLeft || Mode == tmResizeTopRight;
        const bool bottom = Mode == tmResizeBottom || Mode == tmResizeBottomLeft || Mode == tmResizeBottomRight;
        // Growth is positive outwards. Dragging the left grip 0.1 to the left gives x = -0.1 and a
        // width growth of 0.1.
        New.Scale.X = static_cast<float>(left ? -x : right ? x : 0);
        New.Scale.Y = static_cast<float>(top ? -y : bottom ? y : 0);
        New.GripOffset = TFloatPoint{static_cast<float>(x), static_cast<float>(y)};
        // Alt keeps the centre in place. Both sides then move by the pointer's distance, so the
        // growth is doubled.
        if (InShift(Info.Shift, ssAlt)) {
          New.Scale.X *= 2;
          New.Scale.Y *= 2;
          New.ScaleFixedEdge = reCenter;
        } else {
          // The point opposite the grip stays fixed, listed by tool mode: the left grip holds the
          // centre of the right edge, the top left grip the bottom right corner.
          static constexpr TRectEdge kFixed[] = {reCenter,       reCenterRight, reCenterLeft, reBottomCenter, reTopCenter,
                                                 reBottomRight,  reTopLeft,     reBottomLeft, reTopRight};
          New.ScaleFixedEdge = kFixed[Mode];
        }
        if (InShift(Info.Shift, ssShift)) New.ScaleProportional = true;
      }
    } else if (Mode == tmMove) {
      New.Translation = TFloatPoint{static_cast<float>(rX), static_cast<float>(rY)};
      if (Snap) {
        double kw = 0, kh = 0;
        FStartValues->GetSize(key, kw, kh);
        const double cx = key->X() + rX, cy = key->Y() + rY, angle = key->RotationAngle();
        // The centre and the four corners are offered to the raster, so a key can snap with a
        // corner as well as with its middle.
        TExtendedPoint points[5] = {{cx, cy}};
        const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int32_t c = 0; c < 4; ++c) {
          // The corners are turned in pixels and only then converted to fractions. In fractions
          // the two axes have different scales, and the rectangle would be skewed.
          const TFloatPoint t = TurnLikeKey(corners[c][0] * kw * W / 2, corners[c][1] * kh * H / 2, angle);
          points[c + 1] = TExtendedPoint{cx + t.X / W, cy + t.Y / H};
        }
        TExtendedPoint delta;
        if (FDynamicRaster->CorrectPointsExtended(points, delta)) {
          New.Translation.X = static_cast<float>(New.Translation.X + delta.X);
          New.Translation.Y = static_cast<float>(New.Translation.Y + delta.Y);
        }
      }
    } else if (Mode == tmRotate) {
      const double cX = key->X() * W, cY = key->Y() * H;
      // Vectors to the centre from the reference point and from the pointer; the angle between
      // them is the turn.
      const double aX = cX - FRotationLast.X, aY = cY - FRotationLast.Y;
      const double bX = cX - Info.TargetObjectX, bY = cY - Info.TargetObjectY;
      auto angleBetween = [](double ux, double uy, double vx, double vy) {
        const double l = std::hypot(ux, uy) * std::hypot(vx, vy);
        if (l == 0 || !std::isfinite(l)) return 0.0;
        // Rounding can push the quotient slightly past 1, where acos has no result. A pointer
        // exactly on the centre has no direction and counts as no turn.
        const double a = std::acos(std::clamp((ux * vx + uy * vy) / l, -1.0, 1.0));
        return std::isnan(a) ? 0.0 : a;
      };
      double alpha = angleBetween(aX, aY, bX, bY);
      // acos gives the amount without the direction. The angle to the perpendicular vector tells
      // the side, so that a clockwise turn on screen comes out positive.
      const double beta = angleBetween(aY, -aX, bX, bY);
      if (beta >= kPi / 2) alpha = -alpha;
      double v = -alpha * 180 / kPi;
      // Beyond a quarter turn the reference moves to the pointer and the angle is banked, which
      // allows turns of more than 180 degrees. After 100 degrees the offset is 100, and 30 more
      // give 130.
      if (v > 90 || v < -90) {
        FRotationLast = TFloatPoint{static_cast<float>(Info.TargetObjectX), static_cast<float>(Info.TargetObjectY)};
        FRotationOffset = static_cast<float>(FRotationOffset + v);
        v = 0;
      }
      double w = v + FRotationOffset;
      if (Snap) {
        // Snapping applies to the key's resulting angle, not to the turn. A start angle of 30 with
        // a turn of 12 gives 42; if the raster corrects that to 45, the turn becomes 15.
        double a = key->RotationAngle() + w;
        while (a > 360) a -= 360;
        while (a < 0) a += 360;
        w += FRotationRaster->CorrectHorz(a) - a;
      }
      New.Rotation = static_cast<float>(w);
    }
  }
  return New.Translation.X != Last.Translation.X || New.Translation.Y != Last.Translation.Y ||
         New.Rotation != Last.Rotation || New.Scale.X != Last.Scale.X || New.Scale.Y != Last.Scale.Y;
}

// Applies the modification to one key, always counting from its start values, so rounding does not
// add up over a long drag. Only parts that differ from the last modification are written.
void TMoveRectVisualDesignHelper::ApplyModification(int32_t Index, const TItemModification& New,
                                                    TUpdateItemMoreInfo& ChangeInfo,
                                                    const TVisualDesignHelperInfo& Info,
                                                    const TItemModification& Last) {
  if (FDetached || !FValues || !FStartValues || Index < 0 || Index >= KeyCount() || Index >= FStartValues->Count())
    return;
  TTimeRect* key = FValues->GetItem(Index);
  TTimeRect* start = FStartValues->GetItem(Index);
  // The change is built on a copy, so that the OnBeforeChange handler can compare old and new
  // state and refuse. The key itself is written only after acceptance.
  Owned<TTimeRect> work(CreateValue());
  work->Assign(key);
  TUpdateItemMoreInfo collected = 0;
  const double W = std::max(Info.TargetObjectRect.Width(), 1), H = std::max(Info.TargetObjectRect.Height(), 1);
  if (New.Translation.X != Last.Translation.X || New.Translation.Y != Last.Translation.Y) {
    work->SetValues(0, start->X() + New.Translation.X);
    work->SetValues(1, start->Y() + New.Translation.Y);
    collected |= UIM({uimPositionChanged});
  }
  if ((New.Scale.X != Last.Scale.X || New.Scale.Y != Last.Scale.Y) && KeySizeIsSet(start)) {
    const double sw = start->Width(), sh = start->Height();
    const double w = sw + New.Scale.X, h = sh + New.Scale.Y;
    // Keeps the magnitude at 1e-10 or more. For a width of 0.2 with a growth of -0.3, the result
    // -0.1 becomes 0.1 when crossing over is allowed and keeps its sign otherwise.
    auto limited = [](double v, bool crossOver) {
      const double m = std::max(std::fabs(v), 1e-10);
      return crossOver ? m : v > 0 ? m : v < 0 ? -m : 0.0;
    };
    double nw = limited(w, FAllowHorzCrossOverSel), nh = limited(h, FAllowVertCrossOverSel);
    if (New.ScaleProportional && sw > 0 && sh > 0) {
      // The integer rectangles hold thousandths of a pixel to limit rounding: 0.4 of an output 800
      // wide becomes 320000. Signs are taken off for the fit and put back afterwards.
      const TRect fit = FitRectProportional(TRect{0, 0, RoundToInt32(sw * W * 1000), RoundToInt32(sh * H * 1000)},
                                            TRect{0, 0, RoundToInt32(std::fabs(nw) * W * 1000),
                                                  RoundToInt32(std::fabs(nh) * H * 1000)},
                                            false);
      nw = std::copysign(std::max(fit.Width() / (W * 1000), 1e-10), nw);
      nh = std::copysign(std::max(fit.Height() / (H * 1000), 1e-10), nh);
    }
    const int32_t column = New.ScaleFixedEdge % 3, row = New.ScaleFixedEdge / 3;
    // Once the dragged side has crossed the fixed one, the fixed point is the opposite edge of the
    // new rectangle: column 2 becomes 0.
    const int32_t newColumn = w < 0 ? 2 - column : column, newRow = h < 0 ? 2 - row : row;
    const double angle = start->RotationAngle();
    const TFloatPoint fixed = TurnLikeKey((column - 1) * sw * W / 2, (row - 1) * sh * H / 2, angle);
    const TFloatPoint moved = TurnLikeKey((newColumn - 1) * std::fabs(nw) * W / 2, (newRow - 1) * std::fabs(nh) * H / 2, angle);
    // Shifts the centre so that the fixed point stays where it was. An unrotated key at 500
    // pixels, 200 wide and growing by 100 from its left grip, gives 500 + 100 - 150 = 450; the
    // right edge remains at 600.
    const double cx = start->X() * W + fixed.X - moved.X, cy = start->Y() * H + fixed.Y - moved.Y;
    work->SetValues(0, cx / W);
    work->SetValues(1, cy / H);
    work->SetWidth(nw);
    work->SetHeight(nh);
    collected |= kSizePosition;
  }
  if (New.Rotation != Last.Rotation) {
    work->SetRotationAngle(start->RotationAngle() + New.Rotation);
    collected |= UIM({uimRotateableChanged});
  }
  bool accept = true;
  if (FOnBeforeChange) FOnBeforeChange(AsHelper(), key, work.get(), collected, accept);
  if (accept) {
    ChangeInfo = collected;
    key->Assign(work.get());
  }
  // With a single key, going from untouched to modified or back asks for an invalidation, which
  // DoDrag passes on to the target object.
  if (KeyCount() == 1 && IsNeutral(Last) != IsNeutral(New)) ChangeInfo |= UIM({uimInvalidationRequired});
}

TToolMode TMoveRectVisualDesignHelper::GetGripActionAt(const TVisualDesignHelperInfo& Info, bool Select) {
  if (FDetached || KeyCount() == 0) return tmNone;
  TToolMode action = tmNone;
  const int32_t i = HitTestItemAction(Info, Info.TargetObjectX, action, Info.TargetObjectY);
  // With Select, hitting a size or rotation grip of an unselected key selects that key, replacing
  // the selection unless Shift or Ctrl is held. A move action does not select.
  if (Select && i >= 0 && !IsSelected(i) && action != tmNone && action != tmMove)
    SelectRange(i, i, !InShift(Info.Shift, ssShift) && !InShift(Info.Shift, ssCtrl));
  return action;
}

// Adds a size to the inherited position: half the output for the first key, otherwise the stored
// size of the last key. Markers are copied as they are, so the new key then follows its
// predecessor too.
TTimeRect* TMoveRectVisualDesignHelper::CreateNewValue() {
  TTimeRect* key = TMoveableVisualDesignHelper::CreateNewValue();
  if (KeyCount() == 0) {
    key->SetWidth(0.5);
    key->SetHeight(0.5);
  } else {
    key->SetWidth(FValues->GetItem(KeyCount() - 1)->Width());
    key->SetHeight(FValues->GetItem(KeyCount() - 1)->Height());
  }
  return key;
}

Ref<IEditorItem> TMoveRectVisualDesignHelper::CreateEditorItem(TTimeRect* Value, int32_t Index) {
  Ref<IEditorItem> result = TMoveableVisualDesignHelper::CreateEditorItem(Value, Index);
  TEditorItem* item = result->GetEditorItem();
  if (!IsItemVisible(Index) || !IsItemRectVisible(Index)) return result;
  // Frames are limited to the first, selected and focused keys unless all are asked for. Other
  // keys keep just the move point.
  if (!(Index == 0 || IsSelected(Index) || Index == FFocusedItem || FDrawAllRects)) return result;
  ISceneObject* root = item->RootSceneObject.get();
  const TFloatRect r = FValues->GetScaledRect(Value, FEditorWidth, FEditorHeight, true);
  const float w = r.Right - r.Left, h = r.Bottom - r.Top;
  auto* frame = New<TSceneObject_BoundsRect>();
  Ref<ISceneObject> frameRef(frame);
  // The frame is centred on the root, so turning it turns the key around its centre. The size
  // grips, the rotation point and its line are children of the frame and turn along.
  frame->SetRect(TFloatRect{-w / 2, -h / 2, w / 2, h / 2});
  frame->Rotate(0, 0, static_cast<float>(-Value->RotationAngle()));
  frame->SetAntiAliasing(true);
  auto* frameGrip = New<TGrip>();
  Ref<IGrip> frameGripRef(frameGrip);
  frameGrip->SceneObject = frameRef;
  frameGrip->Action = tmMove;
  // The lowest priority, since the frame covers the whole key: a point or grip lying on it has to
  // win the hit test.
  frameGrip->Priority = 0;
  // The frame carries the size and rotation grips: without it they have no place.
  if (!AddGrip(item, Index, frameGrip)) return result;
  AddSceneObject(FSceneGraph.get(), root, frame);
  const float left = -w / 2, top = -h / 2, right = w / 2, bottom = h / 2;
  // Half the side of a grip square: a border of 5 gives 3, so the grip reaches 3 pixels to each
  // side of its point.
  const float half = static_cast<float>(FGripBorder) / 2 + 0.5f;
  // Keys with a marker or without a positive width get no size grips, matching
  // ComputeModification, which does not resize a key without a stored size.
  if (CanResize() && Value->Width() > 0 && KeySizeIsSet(Value)) {
    const struct {
      TToolMode Action;
      float X, Y;
    } grips[] = {{tmResizeTopLeft, left, top},     {tmResizeTopRight, right, top},   {tmResizeBottomRight, right, bottom},
                 {tmResizeBottomLeft, left, bottom}, {tmResizeLeft, left, 0},        {tmResizeTop, 0, top},
                 {tmResizeRight, right, 0},         {tmResizeBottom, 0, bottom}};
    for (const auto& g : grips) {
      auto* sizeGrip = New<TSceneObject_SizeGrip>();
      Ref<ISceneObject> sizeGripRef(sizeGrip);
      SetSceneRectInflated(sizeGrip, TFloatRect{g.X - half, g.Y - half, g.X + half, g.Y + half}, 4);
      sizeGrip->SetBorderColor(0xFF000000u);
      sizeGrip->SetFillColor(0xFFFFFFFFu);
      sizeGrip->SetAntiAliasing(true);
      auto* grip = New<TGrip>();
      Ref<IGrip> gripRef(grip);
      grip->SceneObject = sizeGripRef;
      grip->Action = g.Action;
      grip->Priority = 10;
      if (AddGrip(item, Index, grip)) AddSceneObject(FSceneGraph.get(), frame, sizeGrip);
    }
  }
  if (CanRotate()) {
    const float cx = (left + right) / 2;
    auto* rotation = New<TSceneObject_RotationPoint>();
    Ref<ISceneObject> rotationRef(rotation);
    // The rotation point stands 25 pixels above the top edge. Its connecting line is added only
    // with it, so a vetoed point leaves no loose line.
    rotation->SetRect(TFloatRect{cx - half, top - 25 - half, cx + half, top - 25 + half});
    rotation->Value = Value;
    auto* grip = New<TGrip>();
    Ref<IGrip> gripRef(grip);
    grip->SceneObject = rotationRef;
    grip->Action = tmRotate;
    grip->Priority = 10;
    if (AddGrip(item, Index, grip)) {
      auto* line = New<TSceneObject_Line>();
      Ref<ISceneObject> lineRef(line);
      line->SetRect(TFloatRect{cx, top, cx, top - 25});
      line->SetAntiAliasing(true);
      AddSceneObject(FSceneGraph.get(), frame, line);
      AddSceneObject(FSceneGraph.get(), frame, rotation);
    }
  }
  return result;
}

void TMoveRectVisualDesignHelper::DrawKeyDecoration(const TVisualDesignHelperInfo& Info, int32_t Index) {
  if (Index < 0 || Index >= KeyCount() || !IsItemVisible(Index) || !IsItemRectVisible(Index)) return;
  TTimeRect* key = FValues->GetItem(Index);
  // Only keys with a negative width, such as the size markers, carry the lock icon.
  if (key->Width() >= 0) return;
  const TRect r = RoundRect(FValues->GetScaledRect(key, Info.TargetObjectRect.Width(), Info.TargetObjectRect.Height(), true));
  const std::vector<std::string> icons{"MoveRectEditorLock"};
  DrawItemIcons(Info.TargetObjectBitmapInt, r, icons, 0, FGripBorder, 255);
  const TRect shifted{r.Left + Info.TargetObjectRect.Left, r.Top + Info.TargetObjectRect.Top,
                      r.Right + Info.TargetObjectRect.Left, r.Bottom + Info.TargetObjectRect.Top};
  DrawItemIcons(Info.BackgroundBitmapInt, shifted, icons, 0, FGripBorder, 255);
}

void TMoveRectVisualDesignHelper::AfterDrawObject(const TVisualDesignHelperInfo& Info,
                                                  TVisualDesignHelperObjectDrawMode DrawMode) {
  TMoveableVisualDesignHelper::AfterDrawObject(Info, DrawMode);
  if (FDetached || KeyCount() == 0) return;
  if (DrawMode == dmFocused) {
    if (FDrawAllRects) {
      for (int32_t i = 0; i < KeyCount(); ++i) DrawKeyDecoration(Info, i);
      return;
    }
    // The first key is decorated even when unselected; if it is selected, the loop below takes
    // care of it, so the icon is not drawn twice.
    if (!IsSelected(0)) DrawKeyDecoration(Info, 0);
    // The selection may still name keys that have since left the track; they are dropped before
    // the indexes are used.
    std::erase_if(FSelection, [&](int32_t i) { return i < 0 || i >= KeyCount(); });
    for (int32_t i : FSelection) DrawKeyDecoration(Info, i);
  } else if (DrawMode == dmCompositeComponent) {
    // A component of a focused composite shows just the dashed outline of its first key, without
    // grips.
    const TRect r = RoundRect(
        FValues->GetScaledRect(FValues->GetItem(0), Info.TargetObjectRect.Width(), Info.TargetObjectRect.Height(), true));
    static constexpr TColor32 kDash[] = {0xFFFFFFFFu, 0xFF888888u, 0xFF000000u};
    auto outline = [&](IBitmap32* Canvas, const TRect& R) {
      TBitmap32* bitmap = AsTBitmap32(Canvas);
      if (!bitmap) return;
      bitmap->SetStipple(kDash);
      bitmap->SetStippleStep(0.5f);
      bitmap->SetStippleCounter(0);
      // The line routine takes 16.16 fixed-point coordinates, hence the factor 65536: pixel 10
      // becomes 655360.
      const TArrayOfFixedPoint points{FixedPoint(R.Left * 65536, R.Top * 65536), FixedPoint(R.Right * 65536, R.Top * 65536),
                                      FixedPoint(R.Right * 65536, R.Bottom * 65536), FixedPoint(R.Left * 65536, R.Bottom * 65536)};
      PolylineXSP(bitmap, points, true);
    };
    outline(Info.TargetObjectBitmapInt, r);
    outline(Info.BackgroundBitmapInt, TRect{r.Left + Info.TargetObjectRect.Left, r.Top + Info.TargetObjectRect.Top,
                                            r.Right + Info.TargetObjectRect.Left, r.Bottom + Info.TargetObjectRect.Top});
  }
}

void TMoveRectVisualDesignHelper::GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) {
  Rect = TRect{};
  if (FDetached || KeyCount() == 0) return;
  // The bounds are those of the first key; later positions on the path are not included.
  Rect = RoundRect(FValues->GetScaledRect(FValues->GetItem(0), Info.TargetObjectRect.Width(),
                                          Info.TargetObjectRect.Height(), false));
}

// ---- TMovePanVisualDesignHelper ----

void TMovePanVisualDesignHelper::DetachTarget() {
  // The inherited part clears only FValues, the track being edited. Both tracks belong to the
  // target, so both pointers have to go.
  FMoving = nullptr;
  FPanning = nullptr;
  TMoveRectVisualDesignHelper::DetachTarget();
}

// Switches the edited track. The old selection is cleared first, and ResetSelection runs after the
// switch so that it picks the last key of the new track. A redraw is not requested here;
// SetPanning does that.
void TMovePanVisualDesignHelper::SetEditorMode(TMovePanEditorMode Value) {
  if (FDetached || Value == FEditorMode) return;
  FEditorMode = Value;
  ClearSelection();
  FLastSelectedItem = -1;
  FFocusedItem = -1;
  FValues = Value == mpemMoving ? FMoving : FPanning;
  ResetSelection();
}

void TMovePanVisualDesignHelper::SetPanning(bool Value) {
  if (FDetached) return;
  if (Value && FEditorMode != mpemPanning) {
    SetEditorMode(mpemPanning);
    NeedRedraw(true);
  } else if (!Value && FEditorMode != mpemMoving) {
    SetEditorMode(mpemMoving);
    NeedRedraw(true);
  }
}

bool TMovePanVisualDesignHelper::MouseDown(const TVisualDesignHelperInfo& Info) {
  const bool taken = TMoveRectVisualDesignHelper::MouseDown(Info);
  if (FDetached) return false;
  // While panning, each press is taken, even one beside all grips, as GetBoundsRect then covers
  // the whole target bitmap.
  return FEditorMode == mpemPanning ? true : taken;
}

void TMovePanVisualDesignHelper::GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) {
  if (FEditorMode == mpemPanning && !FDetached) {
    Rect = Info.TargetObjectBitmap ? Info.TargetObjectBitmap->BoundsRect() : TRect{};
    return;
  }
  TMoveRectVisualDesignHelper::GetBoundsRect(Info, Rect);
}

void TMovePanVisualDesignHelper::TargetObjectChanged() {
  TMoveRectVisualDesignHelper::TargetObjectChanged();
  // Starts a new target without a selected or focused key.
  ClearSelection();
}

void TMovePanVisualDesignHelper::AfterDrawObject(const TVisualDesignHelperInfo& Info,
                                                 TVisualDesignHelperObjectDrawMode DrawMode) {
  TMoveRectVisualDesignHelper::AfterDrawObject(Info, DrawMode);
  // Lightening comes after the inherited drawing and applies only while the pan track is edited.
  if (FDetached || DrawMode == dmNormal || KeyCount() == 0 || FEditorMode != mpemPanning) return;
  LightenCameraRects(Info);
}

// Collects the frames of the selected keys, or of all keys when all are drawn, and fills the
// resulting areas with translucent white. Filling the key rectangles directly would blend the
// white twice where two of them overlap.
void TMovePanVisualDesignHelper::LightenCameraRects(const TVisualDesignHelperInfo& Info) {
  if (!Info.TargetObjectBitmap || !FValues) return;
  const int32_t w = Info.TargetObjectRect.Width(), h = Info.TargetObjectRect.Height();
  TRectMerger merger;
  merger.Init(TRect{0, 0, w, h});
  for (int32_t i = 0; i < FValues->Count(); ++i) {
    if (!FDrawAllRects && !IsSelected(i)) continue;
    if (!IsItemVisible(i) || !IsItemRectVisible(i)) continue;
    merger.AddRect(RoundRect(FValues->GetScaledRect(FValues->GetItem(i), w, h, true)));
  }
  merger.MergeLines();
  TRectList rects;
  merger.CreateOutputRects(rects, true);
  for (int32_t i = 0; i < rects.Count(); ++i) Info.TargetObjectBitmap->FillRectTS(rects.GetRect(i), 0x64FFFFFFu);
}

// ---- TCantAddPointsMoveRectVisualDesignHelper ----

void TCantAddPointsMoveRectVisualDesignHelper::AddItem() {
  // The keys are fixed, so the request is answered with an event and the track stays as it is.
  if (!FDetached && FOnCannotAddMovePoint) FOnCannotAddMovePoint(AsHelper());
}

TTimeRect* TCantAddPointsMoveRectVisualDesignHelper::GetFocusedValue() {
  // The first key stands in for the focus whatever the focus index says, so the numeric setters
  // pass their check for a focused key as soon as the track has one.
  return KeyCount() > 0 ? FValues->GetItem(0) : nullptr;
}

}  // namespace qb
