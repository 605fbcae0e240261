#pragma once
// The interfaces of the layout designer's scene graph: a tree of scene objects, each with its own
// affine matrix, a camera whose inverse is applied to everything, a pre-order render walk and a
// hit test that maps a canvas point back into one object's own coordinates.
#include "designbase/SceneTypes.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

struct ICamera;

struct ISceneObject : ITreeItem {
  QB_INTERFACE(ISceneObject, ITreeItem, "{BF5C25B6-BA7E-40D7-904E-1F7A9CFCBE23}")
  // The object's matrix combined with its ancestors' (its own first), then the camera's inverse
  // when a camera is given.
  virtual void TransformedMatrix(ICamera* Camera, TFloatMatrix& Matrix) = 0;
  // Marks the combined matrix of the object and its descendants stale.
  virtual void InvalidateMatrix() = 0;
  // Point in the object's own coordinates.
  virtual bool Hit(const TFloatPoint& Point) = 0;
  virtual bool Hit(const TFloatPoint& Point, TFloatPoint& Distance) = 0;
  virtual bool Hit(float X, float Y) = 0;
  virtual void Rotate(float Cx, float Cy, float Alpha) = 0;
  virtual void Scale(float Sx, float Sy) = 0;
  virtual void Skew(float Fx, float Fy) = 0;
  virtual void Translate(float Dx, float Dy) = 0;
  virtual void Identity() = 0;
  virtual void Render(IBitmap32* Canvas, ICamera* Camera) = 0;
  // The own flag; with CheckParents also false when an ancestor scene object is hidden.
  virtual bool GetVisible(bool CheckParents) = 0;
  virtual bool GetVisible_() = 0;
  virtual void SetVisible(bool Value) = 0;
};

struct ICamera : IInterface {
  QB_INTERFACE(ICamera, IInterface, "{82BF562F-C546-484C-A5B2-4393FC5B6411}")
  virtual void TransformedMatrix(TFloatMatrix& Matrix) = 0;
  virtual void TransformedInvertedMatrix(TFloatMatrix& Matrix) = 0;
  virtual void Rotate(float Cx, float Cy, float Alpha) = 0;
  virtual void Scale(float Sx, float Sy) = 0;
  virtual void Skew(float Fx, float Fy) = 0;
  virtual void Translate(float Dx, float Dy) = 0;
  virtual void Identity() = 0;
};

struct ISceneGraph : IInterface {
  QB_INTERFACE(ISceneGraph, IInterface, "{5B0FED9A-DB0D-4A01-91CD-45AFC65BD7FE}")
  virtual Ref<ITree> GetScene() = 0;
  virtual Ref<ICamera> GetCamera() = 0;
  virtual void SetCamera(ICamera* Value) = 0;
  // Tests only the given object (visibility is not consulted): the point through the inverse
  // of the object's combined matrix with the camera, then the object's own hit test.
  virtual bool Hit(ISceneObject* SceneObject, const TFloatPoint& Point) = 0;
  virtual bool Hit(ISceneObject* SceneObject, float X, float Y) = 0;
  virtual bool Hit(ISceneObject* SceneObject, const TFloatPoint& Point, TFloatPoint& Distance) = 0;
  virtual void Render(IBitmap32* Canvas) = 0;
};

}  // namespace qb
