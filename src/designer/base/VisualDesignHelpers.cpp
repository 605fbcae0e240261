/*
 * Keeps the selection and focus for a track of timed key rectangles, turns the keys into grips in
 * a scene graph, and draws and hit-tests through that graph. The selection holds key positions
 * within the current track, so replacing the track also means resetting the selection. Edits to
 * the keys run inside a TUpdateBracket and report through DoChange, while the editor items are
 * thrown away and rebuilt when the track, the editor size or the keys change. The derived helpers
 * add a movable point for a key, a bounds rectangle, a switch between a moving and a panning
 * track, and a variant that refuses new keys.
 */
#include "designer/base/VisualDesignHelpers.h"

#include <algorithm>
#include <cmath>

#include "designer/base/Scene.h"

namespace qb {

namespace {
// Under the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundHalfEven(double V) noexcept { return static_cast<int32_t>(std::nearbyint(V)); }

// Rounds the four edges on their own, so rectangles that share an edge still share it afterwards.
// The width may change by this: edges at 0.6 and 2.4 become 1 and 2, so a width of 1.8 ends up as
// 1.
TRect RoundRect(const TFloatRect& R) noexcept {
  return TRect{RoundHalfEven(R.Left), RoundHalfEven(R.Top), RoundHalfEven(R.Right), RoundHalfEven(R.Bottom)};
}
}  // namespace

// ---- TVisualDesignHelperItemEditorBase ----

void TVisualDesignHelperItemEditorBase::DetachTarget() {
  // The editor items refer to keys of the track, so the track, the selection, the grips and the
  // scene contents are all dropped together, before the base class detaches.
  FValues = nullptr;
  FSelection.clear();
  FFocusedItem = -1;
  FLastSelectedItem = -1;
  FCurrentGrip = nullptr;
  FEditorItems.clear();
  if (Ref<ITree> scene = FSceneGraph->GetScene()) scene->GetItems()->Clear();
  TVisualDesignHelperBase::DetachTarget();
}

// No modification is proposed at this level: false is returned and the output argument stays as
// the caller passed it.
bool TVisualDesignHelperItemEditorBase::ComputeModification(const TVisualDesignHelperInfo&, int32_t,
                                                            const TItemModification&, TItemModification&, bool,
                                                            TToolMode) {
  return false;
}

void TVisualDesignHelperItemEditorBase::ApplyModification(int32_t, const TItemModification&, TUpdateItemMoreInfo&,
                                                          const TVisualDesignHelperInfo&, const TItemModification&) {}

TToolMode TVisualDesignHelperItemEditorBase::GetActionAt(const TVisualDesignHelperInfo& Info) {
  return GetGripActionAt(Info, false);
}

TToolMode TVisualDesignHelperItemEditorBase::GetGripActionAt(const TVisualDesignHelperInfo&, bool) { return tmNone; }

// Only the index goes on to DoDrawItem; the key and the two state flags are used by overrides, not
// here.
void TVisualDesignHelperItemEditorBase::DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect*,
                                                 int32_t Index, bool, bool, const TPoint& Offset) {
  DoDrawItem(Index, Canvas, Info, Offset);
}

void TVisualDesignHelperItemEditorBase::DrawItems(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas,
                                                  const TPoint& Offset) {
  // A null canvas is accepted and draws nothing, so callers can pass a bitmap that may be absent.
  if (FDetached || !FValues || !FShowItems || !Canvas) return;
  for (int32_t i = 0; i < FValues->Count(); ++i)
    DrawItem(Info, Canvas, FValues->GetItem(i), i, IsSelected(i), i == FFocusedItem, Offset);
  for (const Ref<IEditorItem>& e : FEditorItems) {
    TEditorItem* item = e->GetEditorItem();
    // The index is looked up through the key, not taken from the position in FEditorItems.
    // RebuildEditorItems leaves out keys for which no item was created, so the two lists can be
    // out of step.
    const int32_t index = FValues->IndexOf(item->Value);
    for (const Ref<IGrip>& g : item->Grips) {
      TGrip* grip = g->GetGrip();
      DoPrepareGrip(index, grip);
      // Selection and focus are handed to the scene objects just before rendering, so a change of
      // selection alone needs no rebuild. Grips without this interface, such as a rotation handle,
      // are passed over.
      if (Ref<IMovePointSceneObject> p = Query<IMovePointSceneObject>(grip->SceneObject)) {
        p->SetSelected(IsSelected(index));
        p->SetFocused(index == FFocusedItem);
      }
    }
  }
  // The camera is shared through the scene graph, so it is reset before the offset is applied and
  // again after rendering; otherwise the offset of one canvas would carry over to the next.
  Ref<ICamera> camera = FSceneGraph->GetCamera();
  camera->Identity();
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

// Action stands between X and Y in the parameter list, so take care with the argument order when
// calling this.
int32_t TVisualDesignHelperItemEditorBase::HitTestItemAction(const TVisualDesignHelperInfo& Info, int32_t X,
                                                             TToolMode& Action, int32_t Y) {
  TFloatPoint distance;
  Ref<IGrip> grip;
  return HitTestGrip(Info, X, Y, distance, grip, Action);
}

// Finds the grip with the highest priority under the point and returns the index of its key. With
// no hit the result is -1, the grip is empty, the action is tmNone and the distance is zero.
int32_t TVisualDesignHelperItemEditorBase::HitTestGrip(const TVisualDesignHelperInfo&, int32_t X, int32_t Y,
                                                       TFloatPoint& Distance, Ref<IGrip>& Grip, TToolMode& Action) {
  int32_t result = -1;
  Grip = nullptr;
  Action = tmNone;
  Distance = TFloatPoint{};
  if (FDetached || !FValues) return result;
  int32_t best = -1;
  const TFloatPoint point{static_cast<float>(X), static_cast<float>(Y)};
  // Both loops run backwards and a later candidate must have a strictly higher priority, so among
  // equals the grip added last wins.
  for (auto e = FEditorItems.rbegin(); e != FEditorItems.rend(); ++e) {
    TEditorItem* item = (*e)->GetEditorItem();
    const int32_t index = FValues->IndexOf(item->Value);
    int32_t bonus = 0;
    // A key that is both selected and focused gains 2, so its point grip of priority 10 counts as
    // 12 and beats the point of an unselected key lying over it.
    if (FFavourSelectedItems) bonus = (IsSelected(index) ? 1 : 0) + (index == FFocusedItem ? 1 : 0);
    for (auto g = item->Grips.rbegin(); g != item->Grips.rend(); ++g) {
      TGrip* grip = (*g)->GetGrip();
      const int32_t priority = grip->Priority + bonus;
      if (priority <= best || !grip->SceneObject) continue;
      TFloatPoint d;
      // The distance goes into a local first, because a grip that is hit but not visible must
      // leave the results of the best grip so far untouched.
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

// Moves the key and all keys after it by the same amount, so the gaps between them stay as they
// are.
void TVisualDesignHelperItemEditorBase::ShiftItemTimes(int32_t Index, double Delta) {
  if (FDetached || !FValues || Index < 0 || Index >= FValues->Count() || Delta == 0) return;
  const double t = FValues->GetItem(Index)->Time() + Delta;
  // Only the first moved key needs the test, since the later ones keep their distance. With keys
  // at 0, 100 and 200, shifting index 1 by -100 is refused because it would meet key 0, while -99
  // gives 0, 1 and 101. The first key may go down to 0 but not below.
  if (Index == 0 ? t < 0 : t <= FValues->GetItem(Index - 1)->Time()) return;
  TUpdateBracket bracket(*this);
  for (int32_t i = Index; i < FValues->Count(); ++i) {
    TTimeRect* key = FValues->GetItem(i);
    key->SetTime(key->Time() + Delta);
  }
  // The duration is adjusted after all keys have moved, and its result decides whether the
  // duration flag joins the change message.
  const bool adjusted = AdjustTargetDuration();
  DoChange(adjusted ? UIM({uimDurationChanged, uimMoveableChanged}) : UIM({uimMoveableChanged}), true, 0);
}

// Empties the scene and the item list before looking at the track, so a detached helper or one
// without a track ends up with no grips at all.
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
  if (!FValues || FFocusedItem < 0 || FFocusedItem >= FValues->Count()) return nullptr;
  return FValues->GetItem(FFocusedItem);
}

// Sets the type on the selected keys; indexes outside the track are skipped. The change is
// reported even when the keys already had this type.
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
  // An absolute time becomes a difference: a key at 300 set to 500 is shifted by 200, and the keys
  // after it move along. ShiftItemTimes may refuse the move, and then nothing changes.
  ShiftItemTimes(FFocusedItem, Relative ? Time : Time - focused->Time());
}

// Indexes outside the track are dropped, the given order is kept and the first one left takes the
// focus. With three keys, the list 7, 2, 1 selects 2 and 1 and focuses 2; an empty result clears
// the focus.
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

// Replaces the selection list only; the focused key stays the same.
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
  const bool adjusted = AdjustTargetDuration();
  DoChange(adjusted ? UIM({uimDurationChanged, uimMoveableChanged}) : UIM({uimMoveableChanged}), false, 0);
}

// Key positions are fractions of the editor size, so the matrix has to work in that space, where
// (0.5, 0.5) is the middle.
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

// Setting the same track again keeps the selection. The new track is stored first because the
// reset picks its focus from the key count and the rebuild reads the keys.
void TVisualDesignHelperItemEditorBase::SetValues(TMovementPathTrack* Value) {
  if (FDetached || Value == FValues) return;
  FValues = Value;
  ResetSelection();
  RebuildEditorItems();
}

// Drops any drag in progress and selects and focuses the last key: with four keys that is index 3.
// Without keys the selection stays empty and the focus is -1.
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

// Unlike SetValues, this copies the source into the current track, so whoever holds a pointer to
// that track goes on seeing the same object. Assigning the track to itself is refused.
void TVisualDesignHelperItemEditorBase::AssignValues(TMovementPathTrack* Source) {
  if (FDetached || !FValues || !Source || Source == FValues) return;
  {
    TUpdateBracket bracket(*this);
    FValues->Assign(Source);
    ResetSelection();
    AdjustTargetDuration();
    DoChange(UIM({uimFullUpdate, uimMoveableChanged}), false, 0);
  }
  NeedRedraw(true);
}

void TVisualDesignHelperItemEditorBase::NotifyChange(const TVisualDesignHelperChange& Change) {
  TVisualDesignHelperBase::NotifyChange(Change);
  // FDetached is read after the base call, so a detach that happens during the notification also
  // prevents the rebuild.
  if (!FDetached) RebuildEditorItems();
}

void TVisualDesignHelperItemEditorBase::SetEditorSize(int32_t Width, int32_t Height) {
  // Compared before the base call receives the new size. Grip positions are computed from the
  // editor size, so a real change calls for new editor items.
  const bool changed = Width != FEditorWidth || Height != FEditorHeight;
  TVisualDesignHelperBase::SetEditorSize(Width, Height);
  if (changed) RebuildEditorItems();
}

bool TVisualDesignHelperItemEditorBase::IsSelected(int32_t Index) const {
  return std::find(FSelection.begin(), FSelection.end(), Index) != FSelection.end();
}

// The result tells whether keys were selected, but the focus and the current grip are cleared
// either way. FLastSelectedItem is left to the caller.
bool TVisualDesignHelperItemEditorBase::ClearSelection() {
  const bool had = !FSelection.empty();
  FSelection.clear();
  FFocusedItem = -1;
  FCurrentGrip = nullptr;
  return had;
}

// Takes the ends in either order and includes both; they are stored as given, so they must be
// valid key indexes. With 2 selected, the range 4 to 1 without clearing yields 2, 1, 3, 4.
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
  // A negative B means the single key A: (3, -1) removes only 3, while (5, 2) removes 2 to 5.
  const int32_t lo = B < 0 ? A : std::min(A, B), hi = B < 0 ? A : std::max(A, B);
  const auto old = FSelection.size();
  std::erase_if(FSelection, [&](int32_t i) { return i >= lo && i <= hi; });
  return FSelection.size() != old;
}

// AllowRenderSceneObject can veto the grip by clearing allow. The caller adds the scene object
// only on true, so a vetoed grip is neither hit-tested nor drawn.
bool TVisualDesignHelperItemEditorBase::AddGrip(TEditorItem* Item, int32_t Index, TGrip* Grip) {
  bool allow = true;
  AllowRenderSceneObject(Index, Grip, allow);
  if (allow && Item && Grip) Item->Grips.push_back(Ref<IGrip>(Grip));
  return allow;
}

// ---- TMoveableVisualDesignHelper ----

void TMoveableVisualDesignHelper::DrawPath(const TVisualDesignHelperInfo&, IBitmap32*, const TPoint&) {}

void TMoveableVisualDesignHelper::CallOnCopySelectedMovePath() {
  if (!FDetached && FOnCopySelectedMovePath) FOnCopySelectedMovePath(this);
}

void TMoveableVisualDesignHelper::CallOnInsertMovePath() {
  if (!FDetached && FOnInsertMovePath) FOnInsertMovePath(this);
}

bool TMoveableVisualDesignHelper::HasCopiedMovePath() {
  return !FDetached && FHasCopiedMovePathEvent ? FHasCopiedMovePathEvent(AsHelper()) : false;
}

// A helper that implements ICantAddPoints offers neither copying nor inserting of a path.
bool TMoveableVisualDesignHelper::CanCopyMovePath() { return !Query<ICantAddPoints>(AsIInterface()); }

bool TMoveableVisualDesignHelper::CanInsertMovePath() { return !Query<ICantAddPoints>(AsIInterface()); }

void TMoveableVisualDesignHelper::AfterDrawObject(const TVisualDesignHelperInfo& Info,
                                                  TVisualDesignHelperObjectDrawMode DrawMode) {
  if (FDetached || DrawMode != dmFocused || KeyCount() == 0) return;
  // The grips are rebuilt first, so they match the current keys. Then items and path are drawn
  // twice: on the object's bitmap without an offset, and on the background with the object's top
  // left corner as offset.
  RebuildEditorItems();
  const TPoint origin{Info.TargetObjectRect.Left, Info.TargetObjectRect.Top};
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
  // This hides only the item's own drawing; the grips go through the scene graph and are not
  // affected.
  if (IsItemVisible(Index))
    TVisualDesignHelperItemEditorBase::DrawItem(Info, Canvas, Value, Index, Selected, Focused, Offset);
}

Ref<IEditorItem> TMoveableVisualDesignHelper::CreateEditorItem(TTimeRect* Value, int32_t Index) {
  Ref<IEditorItem> result = TVisualDesignHelperItemEditorBase::CreateEditorItem(Value, Index);
  TEditorItem* item = result->GetEditorItem();
  auto* root = New<TSceneObject_Transformation>();
  Ref<ISceneObject> rootRef(root);
  // Puts the root at the key's position in editor pixels: a value of 0.25 with an editor 400 wide
  // gives 100.
  root->Translate(static_cast<float>(Value->GetValues(0) * FEditorWidth),
                  static_cast<float>(Value->GetValues(1) * FEditorHeight));
  AddSceneObject(FSceneGraph.get(), nullptr, root);
  item->RootSceneObject = rootRef;
  if (ShowPointGrip(Index)) {
    auto* point = New<TSceneObject_MovePoint>();
    Ref<ISceneObject> pointRef(point);
    const float b = static_cast<float>(FGripBorder);
    // The rectangle lies around the root's origin, so the grip is centred on the key: a border of
    // 4 spans -4 to 4. As a child of the root the point takes over its translation.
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

void TMoveRectVisualDesignHelper::GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) {
  Rect = TRect{};
  if (FDetached || KeyCount() == 0) return;
  // Only the first key determines the bounds; without keys the rectangle is empty.
  Rect = RoundRect(FValues->GetScaledRect(FValues->GetItem(0), Info.TargetObjectRect.Width(),
                                          Info.TargetObjectRect.Height(), false));
}

// ---- TMovePanVisualDesignHelper ----

void TMovePanVisualDesignHelper::DetachTarget() {
  FMoving = nullptr;
  FPanning = nullptr;
  TMoveRectVisualDesignHelper::DetachTarget();
}

void TMovePanVisualDesignHelper::SetEditorMode(TMovePanEditorMode Value) {
  if (FDetached || Value == FEditorMode) return;
  FEditorMode = Value;
  ClearSelection();
  FLastSelectedItem = -1;
  FFocusedItem = -1;
  // The track is swapped directly, without a rebuild, so the editor items follow at the next one,
  // for example in AfterDrawObject. ResetSelection comes last because it focuses the last key of
  // the new track.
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
  // The base call may run handlers that detach the helper, so this is tested before the mode. In
  // panning mode a click is always taken, even when it hits no grip.
  if (FDetached) return false;
  return FEditorMode == mpemPanning ? true : taken;
}

void TMovePanVisualDesignHelper::GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) {
  // While panning, the whole bitmap counts as the bounds, not the rectangle of the first key.
  if (FEditorMode == mpemPanning && !FDetached) {
    Rect = Info.TargetObjectBitmap ? Info.TargetObjectBitmap->BoundsRect() : TRect{};
    return;
  }
  TMoveRectVisualDesignHelper::GetBoundsRect(Info, Rect);
}

void TMovePanVisualDesignHelper::TargetObjectChanged() {
  TMoveRectVisualDesignHelper::TargetObjectChanged();
  ClearSelection();
}

void TMovePanVisualDesignHelper::AfterDrawObject(const TVisualDesignHelperInfo& Info,
                                                 TVisualDesignHelperObjectDrawMode DrawMode) {
  TMoveRectVisualDesignHelper::AfterDrawObject(Info, DrawMode);
  if (FDetached || DrawMode == dmNormal || KeyCount() == 0 || FEditorMode != mpemPanning) return;
  LightenCameraRects(Info);
}

void TMovePanVisualDesignHelper::LightenCameraRects(const TVisualDesignHelperInfo& Info) {
  if (!Info.TargetObjectBitmap || !FValues) return;
  const int32_t w = Info.TargetObjectRect.Width(), h = Info.TargetObjectRect.Height();
  TRectMerger merger;
  // The merger works in the object's own coordinates, with the origin at its top left corner.
  merger.Init(TRect{0, 0, w, h});
  for (int32_t i = 0; i < FValues->Count(); ++i) {
    if (!FDrawAllRects && !IsSelected(i)) continue;
    if (!IsItemVisible(i) || !IsItemRectVisible(i)) continue;
    merger.AddRect(RoundRect(FValues->GetScaledRect(FValues->GetItem(i), w, h, true)));
  }
  // Merging comes before filling so that the overlap of two key rectangles is not painted twice.
  merger.MergeLines();
  TRectList rects;
  merger.CreateOutputRects(rects, true);
  for (int32_t i = 0; i < rects.Count(); ++i) Info.TargetObjectBitmap->FillRectTS(rects.GetRect(i), 0x64FFFFFFu);
}

// ---- TCantAddPointsMoveRectVisualDesignHelper ----

void TCantAddPointsMoveRectVisualDesignHelper::AddItem() {
  if (!FDetached && FOnCannotAddMovePoint) FOnCannotAddMovePoint(AsHelper());
}

// The first key counts as focused here, whatever FFocusedItem says, so commands on the focused key
// work on it.
TTimeRect* TCantAddPointsMoveRectVisualDesignHelper::GetFocusedValue() {
  return KeyCount() > 0 ? FValues->GetItem(0) : nullptr;
}

}  // namespace qb
