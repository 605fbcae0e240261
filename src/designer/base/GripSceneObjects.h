#pragma once
// The grips of the design helpers as scene objects: the point of a path key and the rotation
// handle. Their pictures and labels are drawn by the on-canvas path editing; here they are the
// scene objects that place and hit-test the grips.
#include "animation/MovementPaths.h"
#include "designer/base/SceneObjects.h"

namespace qb {

struct IMovePointSceneObject : IInterface {
  QB_INTERFACE(IMovePointSceneObject, IInterface, "{96A03D03-18EA-4FDB-A5C0-EE4652BD8088}")
  virtual void SetSelected(bool Value) = 0;
  virtual void SetFocused(bool Value) = 0;
};

// The point of a path key; holds the key and the track without owning them.
class TSceneObject_MovePoint : public Implements<TSceneObject_Rect, IMovePointSceneObject> {
  QB_CLASS(TSceneObject_MovePoint, TSceneObject_Rect)
 public:
  TSceneObject_MovePoint() = default;
  // The key's picture and time label come with the path editing; nothing is drawn yet.
  void Render(IBitmap32*, ICamera*) override {}
  void SetSelected(bool Value) override { Selected = Value; }
  void SetFocused(bool Value) override { Focused = Value; }

  TTimeRect* Value = nullptr;
  TMovementPathTrack* Values = nullptr;
  bool Selected = false;
  bool Focused = false;
  // The time label is shown (true after creation).
  bool ShowInfo = true;
};

// The rotation handle of a key rectangle.
class TSceneObject_RotationPoint : public TSceneObject_Rect {
  QB_CLASS(TSceneObject_RotationPoint, TSceneObject_Rect)
 public:
  // The handle's picture and angle label come with the path editing; nothing is drawn yet.
  void Render(IBitmap32*, ICamera*) override {}

  TTimeRect* Value = nullptr;
};

}  // namespace qb
