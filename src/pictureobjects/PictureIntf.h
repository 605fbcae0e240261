#pragma once
// The settings of picture-bearing objects and the interfaces through which the editor's property
// records reach them: placement (stretch, placement mode, proportions), background fill, blend
// mode, orientation, the entry transition and the animated transparency.
#include <cstdint>

#include "animation/TimeToValue.h"
#include "bitmap/Bitmap32.h"
#include "core/Interfaces.h"

namespace qb {

class TTransitionPlugin;

// How the picture fills its placement. Scoped because the key-frame tracks' stretch modes
// already use the name smStretch in this namespace; the two other names are also offered
// unqualified.
enum class TBitmapStretchMode : uint8_t {
  smKeepRatio,  // fit inside the placement keeping the aspect ratio
  smCrop,       // cover the placement keeping the ratio; the overhang is cut
  smStretch     // fill the placement; the ratio is not kept
};
inline constexpr TBitmapStretchMode smKeepRatio = TBitmapStretchMode::smKeepRatio;
inline constexpr TBitmapStretchMode smCrop = TBitmapStretchMode::smCrop;
// Where the picture sits inside its placement.
enum TPlacementMode : uint8_t {
  pmCenter, pmTopLeft, pmTopRight, pmBottomLeft, pmBottomRight, pmTopCenter, pmBottomCenter, pmCenterLeft,
  pmCenterRight
};
enum TFillbackgroundMode : uint8_t { fbOff, fbOn, fbAuto };
// How the picture combines with what lies below it.
enum TBlendMode : uint8_t { bmOpaque, bmTransparent, bmAdd, bmSub, bmModulate, bmMin, bmMax };
enum TImageOrientation : uint8_t { ioNormal, ioClockWise90, ioRotated180, ioCounterClockWise90 };

// The turn an object's picture is shown with, after the picture's own orientation data and the
// user's adjustment (the values of TImageOrientation).
struct IOrientation : IInterface {
  QB_INTERFACE(IOrientation, IInterface, "{052EEC40-A5F0-4D2F-B4CD-9B702E010F17}")
  virtual int32_t GetOrientationFinally() = 0;
};

// Whether the frame around an object's picture is filled, and switching that fill off (for a
// picture that pans or turns, whose frame a fill would hide).
struct IFillBorder : IInterface {
  QB_INTERFACE(IFillBorder, IInterface, "{A3368A95-89F4-4D95-A41E-02ECD2D7CE9D}")
  virtual bool GetFillBorder() = 0;
  virtual void DisableFillBackground() = 0;
};

// The animated transparency of a visible object: key frames of integers over the object's time.
using TTransparencyTrack = TTimeToInteger<TTimeInteger>;

// The placement settings of a picture-bearing object.
struct IBaseBitmapSlideShowObjectProperties : IInterface {
  QB_INTERFACE(IBaseBitmapSlideShowObjectProperties, IInterface, "{9DFC8F17-7659-400F-BD18-2CACAAF20880}")
  virtual TBitmapStretchMode GetKeepProportions() = 0;
  virtual void SetKeepProportions(TBitmapStretchMode Value) = 0;
  virtual TPlacementMode GetPlacementMode() = 0;
  virtual void SetPlacementMode(TPlacementMode Value) = 0;
  virtual TFillbackgroundMode GetFillBackgroundMode() = 0;
  virtual void SetFillBackgroundMode(TFillbackgroundMode Value) = 0;
  virtual TColor32 GetFillColor() = 0;
  virtual void SetFillColor(TColor32 Value) = 0;
  // The effective blend mode (transparent for pictures with an alpha channel, for example).
  virtual TBlendMode GetBlendMode() = 0;
  virtual void SetBlendMode(TBlendMode Value) = 0;
  virtual bool CanFillBorder() = 0;
  virtual void SetMoveTangential(bool Value) = 0;
  virtual bool GetMoveTangential() = 0;
  // Whether the frame around the picture is filled with the fill colour.
  virtual bool GetFillBorder() = 0;
  virtual TImageOrientation GetOrientationAdjust() = 0;
  virtual void SetOrientationAdjust(TImageOrientation Value) = 0;
};

// An object with an entry transition of its own. The object owns its transition: setting a new
// one frees the one it replaces.
struct IHasTransition : IInterface {
  QB_INTERFACE(IHasTransition, IInterface, "{5BDB0270-3427-46DA-8029-88FD2E6FE3F7}")
  // Nil when the object has none.
  virtual TTransitionPlugin* GetTransition() = 0;
  // Takes ownership of Value (nil: none) and frees the previous transition.
  virtual void SetTransition(TTransitionPlugin* Value) = 0;
  virtual bool GetTransitionEnabled() = 0;
};

// The transparency track of an object with animated transparency, as the objects hold it (the
// document's ITransparency hands out only a type-free view of it).
struct ITransparencyTrack : IInterface {
  QB_INTERFACE(ITransparencyTrack, IInterface, "{6A0E3C71-2B94-4F5D-8E17-3D9C04B1A7E2}")
  // Nil when the object has none.
  virtual TTransparencyTrack* GetTransparency() = 0;
  // Makes an empty track when there is none.
  virtual TTransparencyTrack* CreateTransparency() = 0;
  virtual void FreeTransparency() = 0;
};

}  // namespace qb
