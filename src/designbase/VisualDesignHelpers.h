#pragma once
// The chain of design helpers the preview editors of the object kinds derive from:
//
//   TVisualDesignHelperBase -> TVisualDesignHelperItemEditorBase -> TMoveableVisualDesignHelper
//     -> TMoveRectVisualDesignHelper -> TMovePanVisualDesignHelper
//                                    -> TCantAddPointsMoveRectVisualDesignHelper
//
// The item editor keeps the edited track (not owned), the selection and the focused key, one
// editor item with grips per key and the hit test over the grips; the movable path helper puts
// one point grip per key into the scene; the rectangle helper adds the numeric setters; the pan
// helper switches between the movement and the camera pan track; the fixed-key helper edits a
// track whose keys cannot be added or deleted.
//
// A drag works on a copy of the track taken at its first move: every step computes the change
// relative to the drag start (TItemModification) and applies it to the start values of each
// selected key, so repeated steps never accumulate rounding, and giving the drag up restores the
// copy.
#include <cstdint>
#include <memory>
#include <vector>

#include "designbase/GripSceneObjects.h"
#include "designbase/VisualDesignHelper.h"
#include "designbase/detail/HelperForwards.h"

namespace qb {

class TEditorItem;
class TGrip;

struct IEditorItem : IInterface {
  QB_INTERFACE(IEditorItem, IInterface, "{2BEDE723-3646-4764-9D93-DE2489663AE1}")
  virtual TEditorItem* GetEditorItem() = 0;
};

struct IGrip : IInterface {
  QB_INTERFACE(IGrip, IInterface, "{4C48D5AB-B0DD-49EE-B7BD-C97D9508D04B}")
  virtual TGrip* GetGrip() = 0;
};

// A grip: the scene object that draws and hit-tests it, what a drag on it does and its weight
// in the hit test.
class TGrip : public Implements<TInterfacedObject, IGrip> {
  QB_CLASS(TGrip, TInterfacedObject)
 public:
  TGrip* GetGrip() override { return this; }
  Ref<ISceneObject> SceneObject;
  TToolMode Action = tmNone;
  int32_t Priority = 0;
};

// The editor item of one key: the key, its grips and its top node in the helper's scene.
class TEditorItem : public Implements<TInterfacedObject, IEditorItem> {
  QB_CLASS(TEditorItem, TInterfacedObject)
 public:
  TEditorItem* GetEditorItem() override { return this; }
  TTimeRect* Value = nullptr;
  std::vector<Ref<IGrip>> Grips;
  Ref<ISceneObject> RootSceneObject;
};

class TVisualDesignHelperItemEditorBase
    : public detail::THelperForwards<TVisualDesignHelperBase, IItemVisualDesignHelper> {
  QB_CLASS(TVisualDesignHelperItemEditorBase, TVisualDesignHelperBase)
 public:
  // The rotation raster: lines every 45 degrees from 0 to 360, strength 0.2.
  TVisualDesignHelperItemEditorBase();
  ~TVisualDesignHelperItemEditorBase() override;

  // The track goes with the detached object.
  void DetachTarget() override;

  // ---- the drag
  // Undo step, then the start copy of the track.
  void BeginDrag(const TVisualDesignHelperInfo& Info) override;
  // The track assigned back from the start copy.
  void CancelDrag() override;
  // Ends the press and frees the start copy.
  void EndDrag() override;
  // With a grip pressed and the focused key selected: the modification relative to the drag
  // start (snapping unless Ctrl is held) applied to every selected key.
  void DoDrag(const TVisualDesignHelperInfo& Info) override;

  // ---- mouse
  // Hit test and selection (Shift: range, Ctrl: toggle); true when a grip was hit, or when the
  // selection changed and a key is focused.
  bool MouseDown(const TVisualDesignHelperInfo& Info) override;
  // A press without a focused key gives the drag up.
  bool MouseMove(const TVisualDesignHelperInfo& Info) override;
  bool MouseUp(const TVisualDesignHelperInfo& Info) override;
  // Resize cursors turn with the key's angle; move and rotate crSizeAll.
  TCursor GetCursor(const TVisualDesignHelperInfo& Info) override;

  // ---- new virtual slots
  // The fewest keys deleting may leave.
  virtual int32_t MinItemCount() { return 1; }
  // The modification of a drag relative to its start; false when it did not change.
  virtual bool ComputeModification(const TVisualDesignHelperInfo& Info, int32_t Index, const TItemModification& Last,
                                   TItemModification& New, bool Snap, TToolMode Mode);
  virtual void ApplyModification(int32_t Index, const TItemModification& New, TUpdateItemMoreInfo& ChangeInfo,
                                 const TVisualDesignHelperInfo& Info, const TItemModification& Last);
  virtual TToolMode GetActionAt(const TVisualDesignHelperInfo& Info);
  virtual TToolMode GetGripActionAt(const TVisualDesignHelperInfo& Info, bool Select);
  // Draws one key; the base calls DoDrawItem.
  virtual void DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value, int32_t Index,
                        bool Selected, bool Focused, const TPoint& Offset);
  // Every key (DrawItem), then the grips through the scene graph shifted by Offset.
  virtual void DrawItems(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, const TPoint& Offset);
  // A new key of the track's class, and a new key placed for appending.
  virtual TTimeRect* CreateValue();
  virtual TTimeRect* CreateNewValue();
  // The key under (X, Y) or -1.
  virtual int32_t HitTestItem(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y);
  virtual int32_t HitTestItemAction(const TVisualDesignHelperInfo& Info, int32_t X, TToolMode& Action, int32_t Y);
  // Editor items from the last to the first, grips likewise; a grip is tested only when its
  // priority (plus 1 for a selected and 1 for the focused key while FavourSelectedItems) beats
  // the best so far, and wins when the scene graph hits it and it is visible with its ancestors.
  virtual int32_t HitTestGrip(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y, TFloatPoint& Distance,
                              Ref<IGrip>& Grip, TToolMode& Action);
  virtual int32_t HitTestItemGrip(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y, TFloatPoint& Distance,
                                  Ref<IGrip>& Grip);
  virtual bool ReservedItemQuery() { return true; }
  // Moves every key from Index on by Delta (refused when it would break the time order).
  virtual void ShiftItemTimes(int32_t Index, double Delta);
  // Clears the scene and makes one editor item per key.
  virtual void RebuildEditorItems();
  virtual Ref<IEditorItem> CreateEditorItem(TTimeRect* Value, int32_t Index);
  virtual bool IsItemVisible(int32_t) { return true; }
  virtual bool IsItemRectVisible(int32_t) { return true; }
  // Per-key drawing hook (the object editors draw ghosts of the object here).
  virtual void DoDrawItem(int32_t, IBitmap32*, const TVisualDesignHelperInfo&, const TPoint&) {}
  // Called before each draw for every grip.
  virtual void DoPrepareGrip(int32_t, TGrip*) {}
  // A refused grip gets no scene node (the key cannot be edited through it).
  virtual void AllowRenderSceneObject(int32_t, TGrip*, bool&) {}

  // ---- IItemVisualDesignHelper
  // A key 2000 ms after the last one (CreateNewValue), or 2000 ms after the focused one with every
  // later key moved 2000 ms on; it becomes the only selected and the focused key.
  void AddItem() override;
  // Deletes the selected keys from the highest down, never below MinItemCount (the last one left
  // raises OnDeleteLastItem); a following key of unset size (-1) takes the deleted key's size.
  void DeleteSelectedItems() override;
  TTimeRect* GetFocusedValue() override;
  void SetItemValueType(TTimeValueType ValueType) override;
  void SetItemTime(bool Relative, double Time) override;
  void SetSelection(const std::vector<int32_t>& Indexes) override;
  void SelectAll() override;
  void ScaleDuration(float ScaleFactor) override;
  void TransformValues(const TMatrix& Matrix) override;
  int32_t GetItemAt(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y, Ref<IInterface>& Grip,
                    TToolMode& Action) override;
  TMovementPathTrack* GetValues() override { return FValues; }
  // A different track resets the selection and rebuilds the editor items.
  void SetValues(TMovementPathTrack* Value) override;
  // Selection cleared, press state cleared; with keys the last key focused and selected.
  void ResetSelection() override;
  void AssignValues(TMovementPathTrack* Source) override;
  TOnDeleteLastItem GetOnDeleteLastItem() override { return FOnDeleteLastItem; }
  void SetOnDeleteLastItem(TOnDeleteLastItem Value) override { FOnDeleteLastItem = std::move(Value); }

  // ---- overrides
  // Notifies, then rebuilds the editor items.
  void NotifyChange(const TVisualDesignHelperChange& Change) override;
  // Rebuilds the editor items when the size changed.
  void SetEditorSize(int32_t Width, int32_t Height) override;

  // ---- selection helpers
  bool ClearSelection();
  bool SelectRange(int32_t A, int32_t B, bool Clear);
  bool DeselectRange(int32_t A, int32_t B);
  bool IsSelected(int32_t Index) const;
  // Appends Grip to the item's grips unless AllowRenderSceneObject refuses it.
  bool AddGrip(TEditorItem* Item, int32_t Index, TGrip* Grip);
  int32_t KeyCount() const noexcept { return FValues ? FValues->Count() : 0; }

  // ---- properties
  int32_t GetMaxItems() const noexcept { return FMaxItems; }
  void SetMaxItems(int32_t Value) noexcept { FMaxItems = Value; }
  bool GetShowItems() const noexcept { return FShowItems; }
  void SetShowItems(bool Value) noexcept { FShowItems = Value; }
  bool GetFavourSelectedItems() const noexcept { return FFavourSelectedItems; }
  void SetFavourSelectedItems(bool Value) noexcept { FFavourSelectedItems = Value; }
  const std::vector<int32_t>& Selection() const noexcept { return FSelection; }
  int32_t FocusedItem() const noexcept { return FFocusedItem; }
  const std::vector<Ref<IEditorItem>>& EditorItems() const noexcept { return FEditorItems; }
  TToolMode Mode() const noexcept { return FMode; }
  TRaster* DynamicRaster() const noexcept { return FDynamicRaster.get(); }
  TRaster* RotationRaster() const noexcept { return FRotationRaster.get(); }
  // The copy of the track taken at the drag start; nil outside a drag.
  TMovementPathTrack* StartValues() const noexcept { return FStartValues.get(); }
  const TItemModification& LastItemModification() const noexcept { return FLastItemModification; }

 protected:
  TMovementPathTrack* FValues = nullptr;  // not owned
  Owned<TMovementPathTrack> FStartValues;
  std::unique_ptr<TRaster> FDynamicRaster;
  std::unique_ptr<TRaster> FRotationRaster;
  // The combined matrix (no camera) of the pressed grip, taken at the press: the frame a drag
  // is measured in, kept while the scene is rebuilt under the drag.
  TFloatMatrix FGripMatrix = IdentityFloatMatrix;
  std::vector<int32_t> FSelection;
  std::vector<Ref<IEditorItem>> FEditorItems;
  int32_t FFocusedItem = -1;
  int32_t FLastSelectedItem = -1;
  TToolMode FMode = tmNone;
  int32_t FGripBorder = 6;
  int32_t FMaxItems = 0;
  bool FShowItems = true;
  bool FFavourSelectedItems = true;
  Ref<IGrip> FCurrentGrip;
  TFloatPoint FGripCorrection;
  TFloatPoint FRotationLast;
  float FRotationOffset = 0;
  TItemModification FLastItemModification;
};

class TMoveableVisualDesignHelper
    : public Implements<TVisualDesignHelperItemEditorBase, IMovePathClipboardHelper> {
  QB_CLASS(TMoveableVisualDesignHelper, TVisualDesignHelperItemEditorBase)
 public:
  // The dashed path line between the keys.
  virtual void DrawPath(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, const TPoint& Offset);
  // Whether the key gets a point grip.
  virtual bool ShowPointGrip(int32_t) { return true; }

  // ---- IMovePathClipboardHelper
  void CallOnCopySelectedMovePath() override;
  void CallOnInsertMovePath() override;
  bool HasCopiedMovePath() override;
  // False for a helper that carries the fixed-key marker.
  bool CanCopyMovePath() override;
  bool CanInsertMovePath() override;
  TNotifyEvent GetOnCopySelectedMovePath() override { return FOnCopySelectedMovePath; }
  void SetOnCopySelectedMovePath(TNotifyEvent Value) override { FOnCopySelectedMovePath = std::move(Value); }
  TNotifyEvent GetOnInsertMovePath() override { return FOnInsertMovePath; }
  void SetOnInsertMovePath(TNotifyEvent Value) override { FOnInsertMovePath = std::move(Value); }
  THasCopiedMovePathEvent GetHasCopiedMovePathEvent() override { return FHasCopiedMovePathEvent; }
  void SetHasCopiedMovePathEvent(THasCopiedMovePathEvent Value) override { FHasCopiedMovePathEvent = std::move(Value); }

  // ---- overrides
  // The inherited start, then the dynamic raster: the view raster's settings (and its lines
  // while it is enabled) plus the positions of the keys that are not selected.
  void BeginDrag(const TVisualDesignHelperInfo& Info) override;
  // Centre (0.5, 0.5) on an empty track, 0.1 beyond a lone key, else the last segment continued
  // by at least 0.1.
  TTimeRect* CreateNewValue() override;
  // For the focused object with keys: rebuilds the editor items, then draws the items and the
  // path into the object bitmap and into the canvas (shifted to the output's corner).
  void AfterDrawObject(const TVisualDesignHelperInfo& Info, TVisualDesignHelperObjectDrawMode DrawMode) override;
  TPopupMenu* CreatePopupMenu() override;
  void DrawItem(const TVisualDesignHelperInfo& Info, IBitmap32* Canvas, TTimeRect* Value, int32_t Index,
                bool Selected, bool Focused, const TPoint& Offset) override;
  // A root node at the key's centre in output pixels with a 12 x 12 point grip (tmMove, 10).
  Ref<IEditorItem> CreateEditorItem(TTimeRect* Value, int32_t Index) override;

 protected:
  TNotifyEvent FOnCopySelectedMovePath;
  TNotifyEvent FOnInsertMovePath;
  THasCopiedMovePathEvent FHasCopiedMovePathEvent;
};

class TMoveRectVisualDesignHelper
    : public detail::TItemHelperForwards<TMoveableVisualDesignHelper, IRectItemVisualDesignHelper> {
  QB_CLASS(TMoveRectVisualDesignHelper, TMoveableVisualDesignHelper)
 public:
  // ---- IRectItemVisualDesignHelper: every selected key changes (nothing without a focused
  // key); Relative adds NewValue to the current value.
  void SetItemValueX(double NewValue, bool Relative) override;
  void SetItemValueY(double NewValue, bool Relative) override;
  // One edge moves, the opposite one stays.
  void SetItemLeft(double NewValue, bool Relative) override;
  void SetItemTop(double NewValue, bool Relative) override;
  void SetItemRight(double NewValue, bool Relative) override;
  void SetItemBottom(double NewValue, bool Relative) override;
  // The unset sizes -1 and -2 are never written to the first key.
  void SetItemWidth(double NewValue, bool Relative) override;
  void SetItemHeight(double NewValue, bool Relative) override;
  void SetItemValueRotationAngle(float NewValue, bool Relative) override;
  bool CanRotate() override { return true; }
  bool CanResize() override { return true; }
  bool ReservedRectQuery() override { return true; }
  // Keys of unset size (-1, -2) get their resolved size.
  void SetCustomSize() override;
  // Every selected key but the first takes the size of its previous key (-1).
  void SetPreviousItemSize() override;
  void SetStretchMode(TStretchMode StretchMode) override;
  bool GetOnlyFirstItemIsResizable() override { return FOnlyFirstItemIsResizable; }

  // A key of unset size (width or height -1 or -2) is never resized and gets no size grips.
  static bool KeySizeIsSet(const TTimeRect* Key) noexcept;

  // ---- drag geometry
  // Move, resize about the opposite edge (Alt: about the centre, Shift: proportional) or rotate
  // (45-degree steps when snapping), relative to the drag start. An output below 1 x 1 pixel
  // computes nothing.
  bool ComputeModification(const TVisualDesignHelperInfo& Info, int32_t Index, const TItemModification& Last,
                           TItemModification& New, bool Snap, TToolMode Mode) override;
  // The start values of the key changed by New where it differs from Last; OnBeforeChange may
  // veto the key.
  void ApplyModification(int32_t Index, const TItemModification& New, TUpdateItemMoreInfo& ChangeInfo,
                         const TVisualDesignHelperInfo& Info, const TItemModification& Last) override;
  // The action of the grip under the pointer; with Select a resize or rotate grip selects its key.
  TToolMode GetGripActionAt(const TVisualDesignHelperInfo& Info, bool Select) override;
  // The movable helper's position with the size 0.5 x 0.5 (empty track) or the last key's size.
  TTimeRect* CreateNewValue() override;
  // The point grip, then for the first, selected and focused keys (every key with DrawAllRects)
  // the key rectangle with eight size grips and the rotation grip.
  Ref<IEditorItem> CreateEditorItem(TTimeRect* Value, int32_t Index) override;
  // The inherited drawing, then the key decorations (the lock icon of keys of unset size), or
  // the dashed rectangle of a component of the focused composite.
  void AfterDrawObject(const TVisualDesignHelperInfo& Info, TVisualDesignHelperObjectDrawMode DrawMode) override;

  // With keys: the first key's rectangle (unrotated, its size unresolved) scaled to the output
  // area and rounded.
  void GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) override;

  bool GetDrawAllRects() const noexcept { return FDrawAllRects; }
  void SetDrawAllRects(bool Value) noexcept { FDrawAllRects = Value; }
  bool GetAllowHorzCrossOverSel() const noexcept { return FAllowHorzCrossOverSel; }
  void SetAllowHorzCrossOverSel(bool Value) noexcept { FAllowHorzCrossOverSel = Value; }
  bool GetAllowVertCrossOverSel() const noexcept { return FAllowVertCrossOverSel; }
  void SetAllowVertCrossOverSel(bool Value) noexcept { FAllowVertCrossOverSel = Value; }

 protected:
  bool FDrawAllRects = false;
  bool FOnlyFirstItemIsResizable = false;
  bool FAllowHorzCrossOverSel = true;
  bool FAllowVertCrossOverSel = true;

 private:
  // Runs Change on every selected key inside the update bracket, then reports Changes.
  template <class F>
  void ChangeSelectedKeys(F Change);
  void DrawKeyDecoration(const TVisualDesignHelperInfo& Info, int32_t Index);
};

class TMovePanVisualDesignHelper : public Implements<TMoveRectVisualDesignHelper, IMovePanDesignHelper> {
  QB_CLASS(TMovePanVisualDesignHelper, TMoveRectVisualDesignHelper)
 public:
  TMovePanVisualDesignHelper() = default;

  // Both tracks go with the detached object.
  void DetachTarget() override;

  // On a change: the selection cleared, the edited track becomes the mode's track (without
  // the Values setter's rebuild), then ResetSelection (the last key of that track).
  virtual void SetEditorMode(TMovePanEditorMode Value);
  TMovePanEditorMode GetEditorMode() const noexcept { return FEditorMode; }

  // ---- IMovePanDesignHelper
  bool GetPanning() override { return FEditorMode == mpemPanning; }
  void SetPanning(bool Value) override;
  virtual bool PanningEditorDisabled() override { return false; }

  // ---- overrides
  // In panning mode the helper takes every press.
  bool MouseDown(const TVisualDesignHelperInfo& Info) override;
  // In panning mode the owner draws the whole picture.
  bool DrawsObject() override { return FEditorMode == mpemPanning; }
  // In panning mode the bounds of the target object's bitmap.
  void GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) override;
  // Camera rectangles get no rotation grip.
  bool CanRotate() override { return FEditorMode == mpemPanning ? false : TMoveRectVisualDesignHelper::CanRotate(); }
  void TargetObjectChanged() override;
  // The inherited drawing, then (not dmNormal, keys, panning) LightenCameraRects.
  void AfterDrawObject(const TVisualDesignHelperInfo& Info, TVisualDesignHelperObjectDrawMode DrawMode) override;
  // Lightens the union of the shown camera rectangles once (white at alpha 100, blended); the
  // picture editor replaces this step with its own rectangles, so each pixel is lightened once.
  virtual void LightenCameraRects(const TVisualDesignHelperInfo& Info);

  TMovementPathTrack* GetMoving() const noexcept { return FMoving; }
  void SetMoving(TMovementPathTrack* Value) noexcept { FMoving = Value; }
  TMovementPathTrack* GetPanningTrack() const noexcept { return FPanning; }
  void SetPanningTrack(TMovementPathTrack* Value) noexcept { FPanning = Value; }

 protected:
  TMovePanEditorMode FEditorMode = mpemMoving;
  TMovementPathTrack* FPanning = nullptr;  // not owned
  TMovementPathTrack* FMoving = nullptr;   // not owned
};

class TCantAddPointsMoveRectVisualDesignHelper : public Implements<TMoveRectVisualDesignHelper, ICantAddPoints> {
  QB_CLASS(TCantAddPointsMoveRectVisualDesignHelper, TMoveRectVisualDesignHelper)
 public:
  // Key 0 focused from the start.
  TCantAddPointsMoveRectVisualDesignHelper() { FFocusedItem = 0; }

  // Raises OnCannotAddMovePoint; adds nothing.
  void AddItem() override;
  void DeleteSelectedItems() override {}
  // The first key, nil for an empty track.
  TTimeRect* GetFocusedValue() override;
  // No path line.
  void DrawPath(const TVisualDesignHelperInfo&, IBitmap32*, const TPoint&) override {}
};

}  // namespace qb
