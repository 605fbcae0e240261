#pragma once
// The shared types of the layout designer and the interfaces of its design helpers.
//
// A design helper is the object through which the preview view edits one visible slideshow
// object on its canvas: it receives the view's mouse events, draws grips and paths over the
// rendered object, changes the object's key-frame values and tells the view what changed.
//
// Units: key positions and sizes are fractions (0..1) of the output's width and height from its
// top-left corner, angles degrees, key times milliseconds.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "animation/FloatRect.h"
#include "animation/Matrices.h"
#include "animation/MovementPaths.h"
#include "animation/VectorGeometry.h"
#include "bitmap/Bitmap32.h"
#include "core/ChangeNotifier.h"
#include "designbase/Raster.h"
#include "streams/pictures/RectTools.h"
#include "streams/tree/PathIntf.h"

namespace qb {

class TPopupMenu;  // the popup menu of the Qt half of the layout designer

// Keys and buttons of a mouse event, one bit each by ordinal.
enum TShiftStateFlag : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = uint8_t;
constexpr TShiftState ShiftState(std::initializer_list<TShiftStateFlag> Flags) noexcept {
  TShiftState r = 0;
  for (TShiftStateFlag f : Flags) r = static_cast<TShiftState>(r | (1u << f));
  return r;
}
constexpr bool InShift(TShiftState S, TShiftStateFlag F) noexcept { return (S >> F) & 1u; }

// Mouse cursors by their system numbers.
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crSizeAll = -22;

// What a grip or a drag does.
enum TToolMode : uint8_t {
  tmNone, tmResizeLeft, tmResizeRight, tmResizeTop, tmResizeBottom, tmResizeTopLeft, tmResizeBottomRight,
  tmResizeTopRight, tmResizeBottomLeft, tmMove, tmRotate
};
// How the view draws an object: not focused, focused, or a component of the focused composite.
enum TVisualDesignHelperObjectDrawMode : uint8_t { dmNormal, dmFocused, dmCompositeComponent };
// The two tracks of the pan helper.
enum TMovePanEditorMode : uint8_t { mpemMoving, mpemPanning };
// A point of a rectangle: column = value mod 3 (left, centre, right), row = value div 3 (top,
// centre, bottom).
enum TRectEdge : uint8_t {
  reTopLeft, reTopCenter, reTopRight, reCenterLeft, reCenter, reCenterRight, reBottomLeft, reBottomCenter, reBottomRight
};

// The change of a drag relative to its start (relative units of the output unless stated).
struct TItemModification {
  TFloatPoint Translation;
  float Rotation = 0;  // degrees
  TFloatPoint Scale;   // growth of width and height
  TRectEdge ScaleFixedEdge = reCenter;
  bool ScaleProportional = false;
  TFloatPoint GripOffset;  // the pointer offset in the key's rotated frame
};
// Translation, rotation and scale 0, fixed edge reCenter, not proportional.
inline void ResetItemModification(TItemModification& M) noexcept { M = TItemModification{}; }

// The record a view hands to every mouse and drawing operation (filled fresh for each event).
struct TVisualDesignHelperInfo {
  int32_t TargetObjectX = 0;  // mouse position relative to TargetObjectRect's top-left corner
  int32_t TargetObjectY = 0;
  int32_t BackgroundX = 0;  // mouse position on the canvas
  int32_t BackgroundY = 0;
  TShiftState Shift = 0;
  TBitmap32* TargetObjectBitmap = nullptr;  // the target object's bitmap (the size of TargetObjectRect)
  TBitmap32* BackgroundBitmap = nullptr;    // the canvas bitmap
  IBitmap32* TargetObjectBitmapInt = nullptr;
  IBitmap32* BackgroundBitmapInt = nullptr;
  TRect TargetObjectRect;  // where the output area lies on the canvas
  TRect BackgroundRect;    // the canvas rectangle
  TRaster* Raster = nullptr;  // the view's snap raster, or nil
};

// The event data of every change notification (passed by address, valid during the call only).
struct TVisualDesignHelperChange {
  const TVisualDesignHelperInfo* Info = nullptr;  // the mouse event that caused the change, or nil
  TUpdateItemMoreInfo ChangeInfo = 0;             // what changed at the target object
  TUpdateItemMoreInfo AdditionalInfo = 0;
  bool NotifyTarget = false;  // the receiver passes ChangeInfo on to the target's change handler
};

struct IVisualDesignHelper;
using TVisualDesignHelperEvent = std::function<void(IVisualDesignHelper* Sender)>;
using TOnVisualDesignHelperNeedRedrawEvent =
    std::function<void(IVisualDesignHelper* Sender, bool CallActiveObjectsChanged)>;
using TOnVisualDesignHelperBeforeChange =
    std::function<void(IVisualDesignHelper* Sender, TObject* OldStatus, TObject* NewStatus,
                       TUpdateItemMoreInfo ChangeInfo, bool& Accept)>;
using TOnDeleteLastItem = std::function<void(IVisualDesignHelper* Sender, TObject* Target)>;
// Answers whether a movement path has been copied for pasting.
using THasCopiedMovePathEvent = std::function<bool(IVisualDesignHelper* Sender)>;

struct IVisualDesignHelper : IInterface {
  QB_INTERFACE(IVisualDesignHelper, IInterface, "{A52FBDC0-4E6A-4D5D-987A-D6AED60B9DB1}")
  // True: the helper takes the press and gets the following moves and the release.
  virtual bool MouseMove(const TVisualDesignHelperInfo& Info) = 0;
  virtual bool MouseDown(const TVisualDesignHelperInfo& Info) = 0;
  virtual bool MouseUp(const TVisualDesignHelperInfo& Info) = 0;
  virtual bool ReservedQuery1() = 0;
  virtual bool ReservedQuery2() = 0;
  virtual TCursor GetCursor(const TVisualDesignHelperInfo& Info) = 0;
  virtual void GetBoundsRect(const TVisualDesignHelperInfo& Info, TRect& Rect) = 0;
  virtual void GetContentSize(int32_t& Width, int32_t& Height) = 0;
  // Called before the object is drawn.
  virtual void DoDrawBackground(const TVisualDesignHelperInfo& Info) = 0;
  // Called after the object is drawn.
  virtual void AfterDrawObject(const TVisualDesignHelperInfo& Info, TVisualDesignHelperObjectDrawMode DrawMode) = 0;
  // True: the view calls DrawObject instead of letting the object draw itself.
  virtual bool DrawsObject() = 0;
  virtual void DrawObject(const TVisualDesignHelperInfo& Info) = 0;
  virtual void SetInitialized(bool Value) = 0;
  virtual bool GetInitialized() = 0;
  virtual void SetTargetObject(TObject* Value) = 0;
  virtual TObject* GetTargetObject() = 0;
  virtual void SetEditorSize(int32_t Width, int32_t Height) = 0;
  virtual TPopupMenu* CreatePopupMenu() = 0;
  virtual void UpdatePopupMenu() = 0;
  virtual TPopupMenu* GetPopupMenu() = 0;
  // The owner calls it after it has set a new target.
  virtual void TargetObjectChanged() = 0;
  // Lengthens the target object to the path's last key time; true when it did.
  virtual bool AdjustTargetDuration() = 0;
  virtual void DoDeleteLastItem() = 0;
  virtual void SetOnObjectNeedRedraw(TOnVisualDesignHelperNeedRedrawEvent Value) = 0;
  virtual TOnVisualDesignHelperNeedRedrawEvent GetOnObjectNeedRedraw() = 0;
  virtual void SetOnBeginUpdate(TVisualDesignHelperEvent Value) = 0;
  virtual TVisualDesignHelperEvent GetOnBeginUpdate() = 0;
  virtual void SetOnEndUpdate(TVisualDesignHelperEvent Value) = 0;
  virtual TVisualDesignHelperEvent GetOnEndUpdate() = 0;
  virtual void SetOnCannotAddMovePoint(TVisualDesignHelperEvent Value) = 0;
  virtual TVisualDesignHelperEvent GetOnCannotAddMovePoint() = 0;
  virtual void SetOnBeforeChange(TOnVisualDesignHelperBeforeChange Value) = 0;
  virtual TOnVisualDesignHelperBeforeChange GetOnBeforeChange() = 0;
  virtual bool GetTangential() = 0;
  virtual void SetTangential(bool NewValue) = 0;
  // Change notifications: event data the address of a TVisualDesignHelperChange.
  virtual Ref<IChangeNotifier> OnChange() = 0;
  // Fired once when the helper goes (or is detached from its object): event data nil.
  virtual Ref<IChangeNotifier> OnDestroy() = 0;
};

// A helper that edits the key frames (items) of one rectangle track.
struct IItemVisualDesignHelper : IVisualDesignHelper {
  QB_INTERFACE(IItemVisualDesignHelper, IVisualDesignHelper, "{44B16AF9-D9FD-48A4-AB90-7DD8383842BB}")
  virtual void AddItem() = 0;
  virtual void DeleteSelectedItems() = 0;
  // Nil when no key is focused.
  virtual TTimeRect* GetFocusedValue() = 0;
  virtual void SetItemValueType(TTimeValueType ValueType) = 0;
  virtual void SetItemTime(bool Relative, double Time) = 0;
  virtual void SetSelection(const std::vector<int32_t>& Indexes) = 0;
  virtual void SelectAll() = 0;
  virtual void ScaleDuration(float ScaleFactor) = 0;
  virtual void TransformValues(const TMatrix& Matrix) = 0;
  // Key index or -1, with the grip and its action.
  virtual int32_t GetItemAt(const TVisualDesignHelperInfo& Info, int32_t X, int32_t Y, Ref<IInterface>& Grip,
                            TToolMode& Action) = 0;
  virtual TMovementPathTrack* GetValues() = 0;
  virtual void SetValues(TMovementPathTrack* Value) = 0;
  virtual void ResetSelection() = 0;
  virtual void AssignValues(TMovementPathTrack* Source) = 0;
  virtual TOnDeleteLastItem GetOnDeleteLastItem() = 0;
  virtual void SetOnDeleteLastItem(TOnDeleteLastItem Value) = 0;
};

// A helper whose keys are rectangles: the numeric setters of the type-in dialog and the popup.
struct IRectItemVisualDesignHelper : IItemVisualDesignHelper {
  QB_INTERFACE(IRectItemVisualDesignHelper, IItemVisualDesignHelper, "{D358E7E3-ADFC-481C-B187-DB9FDF55F298}")
  virtual void SetItemValueX(double NewValue, bool Relative) = 0;
  virtual void SetItemValueY(double NewValue, bool Relative) = 0;
  virtual void SetItemLeft(double NewValue, bool Relative) = 0;
  virtual void SetItemTop(double NewValue, bool Relative) = 0;
  virtual void SetItemRight(double NewValue, bool Relative) = 0;
  virtual void SetItemBottom(double NewValue, bool Relative) = 0;
  virtual void SetItemWidth(double NewValue, bool Relative) = 0;
  virtual void SetItemHeight(double NewValue, bool Relative) = 0;
  virtual void SetItemValueRotationAngle(float NewValue, bool Relative) = 0;
  virtual bool CanRotate() = 0;
  virtual bool CanResize() = 0;
  virtual bool ReservedRectQuery() = 0;
  virtual void SetCustomSize() = 0;
  virtual void SetPreviousItemSize() = 0;
  virtual void SetStretchMode(TStretchMode StretchMode) = 0;
  virtual bool GetOnlyFirstItemIsResizable() = 0;
};

// The pan helper: switches between the movement path and the camera pan path.
struct IMovePanDesignHelper : IInterface {
  QB_INTERFACE(IMovePanDesignHelper, IInterface, "{7B514DB6-BA58-48CA-861C-3CB9DC321805}")
  virtual bool GetPanning() = 0;
  virtual void SetPanning(bool Value) = 0;
  virtual bool PanningEditorDisabled() = 0;
};

// Marker of a helper whose keys are fixed (no adding, no deleting).
struct ICantAddPoints : IInterface {
  QB_INTERFACE(ICantAddPoints, IInterface, "{20851953-1D33-4123-B972-DBE76B7D8EFE}")
};

// The owner's hooks for copying and pasting whole movement paths.
struct IMovePathClipboardHelper : IInterface {
  QB_INTERFACE(IMovePathClipboardHelper, IInterface, "{C3C5BF54-A0CA-43E6-8662-14C5ED096130}")
  virtual void CallOnCopySelectedMovePath() = 0;
  virtual void CallOnInsertMovePath() = 0;
  virtual bool HasCopiedMovePath() = 0;
  virtual bool CanCopyMovePath() = 0;
  virtual bool CanInsertMovePath() = 0;
  virtual TNotifyEvent GetOnCopySelectedMovePath() = 0;
  virtual void SetOnCopySelectedMovePath(TNotifyEvent Value) = 0;
  virtual TNotifyEvent GetOnInsertMovePath() = 0;
  virtual void SetOnInsertMovePath(TNotifyEvent Value) = 0;
  virtual THasCopiedMovePathEvent GetHasCopiedMovePathEvent() = 0;
  virtual void SetHasCopiedMovePathEvent(THasCopiedMovePathEvent Value) = 0;
};

// The shared popup-menu form of the helpers (built with the Qt half of the layout designer).
// The program registers one implementation in the interface factory (a singleton, made on first
// use); without one the helpers' popup operations do nothing.
struct IVisualDesignHelperDummyForm : IInterface {
  QB_INTERFACE(IVisualDesignHelperDummyForm, IInterface, "{6E0B8C51-27A4-4F0D-9C3B-52D1A8E47F16}")
  // Called when the form goes; the linked helper forgets the form.
  virtual void SetOnDestroy(std::function<void()> Value) = 0;
  // The helper the form's commands act on (the most recently linked one).
  virtual void SetVisualDesignHelper(IVisualDesignHelper* Value) = 0;
  // Drops the form's references to the helpers it acts on.
  virtual void UnlinkEditors() = 0;
  // Enables the form's entries for the current helper.
  virtual void UpdatePopupMenu() = 0;
  // The popup-menu proxy of the movable path helpers.
  virtual TPopupMenu* GetMoveablePopupMenu() = 0;
};

}  // namespace qb
