#pragma once
// The grips of the design helpers as scene objects: the point of a path key with its picture
// and time label, the rotation handle with its angle label, the dashed key rectangle and the
// square size grip.
#include <string>

#include "animation/MovementPaths.h"
#include "designbase/SceneObjects.h"

namespace qb {

QB_RESOURCESTRING(SGripSecondsUnit, "s")

struct IMovePointSceneObject : IInterface {
  QB_INTERFACE(IMovePointSceneObject, IInterface, "{96A03D03-18EA-4FDB-A5C0-EE4652BD8088}")
  virtual void SetSelected(bool Value) = 0;
  virtual void SetFocused(bool Value) = 0;
};

// A picture of the program by name: from the program's image list, else loaded from the
// program's PNG resource of that name and added to the list; nil when there is neither.
Ref<IBitmap32> GetDesignerPicture(const std::string& Name);
// The picture name of a key point: "Smooth", "Edge" or "Hermite" by value type (empty for other
// types), with "Focused" (selected and focused) or "Selected" (selected only) appended.
std::string MovePointPictureName(TTimeValueType ValueType, bool Selected, bool Focused);
// The time label of a key point: "%.1f s" of the time in seconds.
std::string MovePointLabel(double TimeMs);
// The angle label of a rotation handle: "%1.0f°", with " (%1.1f)" turns from 360 degrees on;
// empty for 0.
std::string RotationPointLabel(double Angle);

// The point of a path key; holds the key and the track without owning them.
class TSceneObject_MovePoint : public Implements<TSceneObject_Rect, IMovePointSceneObject> {
  QB_CLASS(TSceneObject_MovePoint, TSceneObject_Rect)
 public:
  TSceneObject_MovePoint() = default;
  // The key's picture (only on a path of more than one key) and, with ShowInfo, its time label.
  void Render(IBitmap32* Canvas, ICamera* Camera) override;
  void SetSelected(bool Value) override { Selected = Value; }
  void SetFocused(bool Value) override { Focused = Value; }

  TTimeRect* Value = nullptr;
  TMovementPathTrack* Values = nullptr;
  bool Selected = false;
  bool Focused = false;
  // The time label is shown (true after creation).
  bool ShowInfo = true;
};

// The rotation handle of a key rectangle: the picture "RotationGrip" and the key's angle.
class TSceneObject_RotationPoint : public TSceneObject_Rect {
  QB_CLASS(TSceneObject_RotationPoint, TSceneObject_Rect)
 public:
  void Render(IBitmap32* Canvas, ICamera* Camera) override;

  TTimeRect* Value = nullptr;
};

// The key rectangle: its outline, then the same polygon dashed in white and black.
class TSceneObject_BoundsRect : public TSceneObject_Rectangle {
  QB_CLASS(TSceneObject_BoundsRect, TSceneObject_Rectangle)
 public:
  void DrawOutline(const TArrayOfFixedPoint& Points, TBitmap32* Bitmap) override;
};

// A square size grip (filled white, bordered black, anti-aliased by the helper).
class TSceneObject_SizeGrip : public TSceneObject_Rectangle {
  QB_CLASS(TSceneObject_SizeGrip, TSceneObject_Rectangle)
};

}  // namespace qb
