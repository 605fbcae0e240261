#pragma once
// The scene graph of the layout designer: scene objects (counted tree items with their own
// matrix and a cached combined matrix), the camera, the scene tree and the graph that renders and
// hit-tests them.
//
// Matrix cache: an object's combined matrix (its own matrix first, then its ancestors') is kept
// until the object or an ancestor changes its matrix; when an object's cache is stale, so are the
// caches of all its descendants. The camera is never part of the cache, so moving the camera
// invalidates nothing.
#include <cstdint>

#include "designbase/SceneInt.h"
#include "streams/tree/Tree.h"

namespace qb {

class TSceneObject : public Implements<TCustomTreeItem, ISceneObject> {
  QB_CLASS(TSceneObject, TCustomTreeItem)
 public:
  // No children, visible, identity matrix (its cache stale).
  TSceneObject();

  // ITreeItem (the tree item's own behaviour, answered through the scene-object interface too)
  Ref<IInterface> GetOwner() override { return TCustomTreeItem::GetOwner(); }
  void SetOwner(IInterface* Value) override { TCustomTreeItem::SetOwner(Value); }
  Ref<ITreeItemList> CreateItems() override { return TCustomTreeItem::CreateItems(); }
  void FreeItems() override { TCustomTreeItem::FreeItems(); }
  Ref<ITreeItemList> GetItems() override { return TCustomTreeItem::GetItems(); }
  TObject* Self() override { return this; }
  bool HasChildren() override { return TCustomTreeItem::HasChildren(); }

  // ISceneObject
  void TransformedMatrix(ICamera* Camera, TFloatMatrix& Result) override;
  void InvalidateMatrix() override;
  bool Hit(const TFloatPoint& Point, TFloatPoint& Distance) override;
  bool Hit(const TFloatPoint& Point) override;
  bool Hit(float X, float Y) override;
  void Rotate(float Cx, float Cy, float Alpha) override;
  void Scale(float Sx, float Sy) override;
  void Skew(float Fx, float Fy) override;
  void Translate(float Dx, float Dy) override;
  void Identity() override;
  void Render(IBitmap32* Canvas, ICamera* Camera) override = 0;
  bool GetVisible(bool CheckParents) override;
  bool GetVisible_() override { return FVisible; }
  void SetVisible(bool Value) override { FVisible = Value; }

  // The rectangle the object is hit in, in its own coordinates.
  virtual TFloatRect BoundsRect() = 0;

  const TFloatMatrix& Matrix() const noexcept { return FMatrix; }
  bool MatrixChanged() const noexcept { return FMatrixChanged; }

 protected:
  TFloatMatrix FMatrix = IdentityFloatMatrix;
  TFloatMatrix FTransformedMatrix = IdentityFloatMatrix;
  bool FMatrixChanged = true;
  bool FVisible = true;
};

// Draws nothing and is never hit (its bounds are empty).
class TSceneObject_Invisible : public TSceneObject {
  QB_CLASS(TSceneObject_Invisible, TSceneObject)
 public:
  void Render(IBitmap32*, ICamera*) override {}
  TFloatRect BoundsRect() override { return {}; }
};

// A grouping node: its matrix places its children.
class TSceneObject_Transformation : public TSceneObject_Invisible {
  QB_CLASS(TSceneObject_Transformation, TSceneObject_Invisible)
};

// An object with a rectangle (all 0 at creation), which is also its hit area.
class TSceneObject_Rect : public TSceneObject {
  QB_CLASS(TSceneObject_Rect, TSceneObject)
 public:
  TFloatRect BoundsRect() override { return FRect; }
  virtual void SetRect(const TFloatRect& Value) { FRect = Value; }
  const TFloatRect& GetRect() const noexcept { return FRect; }
  float Width() const noexcept { return FRect.Right - FRect.Left; }
  float Height() const noexcept { return FRect.Bottom - FRect.Top; }

  // The hit rectangle alone (the drawn shape stays); used to grow hit areas.
  void SetHitRect(const TFloatRect& Value) noexcept { FRect = Value; }

 protected:
  TFloatRect FRect;
};

// The camera: its combined matrix, and that matrix's inverse, which the graph applies last to
// every object.
class TCamera : public Implements<TSceneObject_Invisible, ICamera> {
  QB_CLASS(TCamera, TSceneObject_Invisible)
 public:
  // The inherited computation, then InvertedMatrix := its inverse.
  void TransformedMatrix(ICamera* Camera, TFloatMatrix& Result) override;
  // ICamera
  void TransformedMatrix(TFloatMatrix& Result) override { TransformedMatrix(nullptr, Result); }
  void TransformedInvertedMatrix(TFloatMatrix& Result) override;
  void Rotate(float Cx, float Cy, float Alpha) override { TSceneObject::Rotate(Cx, Cy, Alpha); }
  void Scale(float Sx, float Sy) override { TSceneObject::Scale(Sx, Sy); }
  void Skew(float Fx, float Fy) override { TSceneObject::Skew(Fx, Fy); }
  void Translate(float Dx, float Dy) override { TSceneObject::Translate(Dx, Dy); }
  void Identity() override { TSceneObject::Identity(); }

  TFloatMatrix InvertedMatrix = IdentityFloatMatrix;
};

// The tree of the top-level scene objects (interface mode).
class TScene : public TInterfacedTree {
  QB_CLASS(TScene, TInterfacedTree)
};

class TSceneGraph : public Implements<TInterfacedObject, ISceneGraph> {
  QB_CLASS(TSceneGraph, TInterfacedObject)
 public:
  TSceneGraph() = default;
  // Makes the scene and the camera (virtual: descendants choose their classes).
  void AfterConstruction() override;

  virtual Ref<ITree> CreateScene();
  virtual Ref<ICamera> CreateCamera();

  Ref<ITree> GetScene() override { return FScene; }
  Ref<ICamera> GetCamera() override { return FCamera; }
  void SetCamera(ICamera* Value) override { FCamera = Ref<ICamera>(Value); }
  bool Hit(ISceneObject* SceneObject, const TFloatPoint& Point) override;
  bool Hit(ISceneObject* SceneObject, float X, float Y) override;
  bool Hit(ISceneObject* SceneObject, const TFloatPoint& Point, TFloatPoint& Distance) override;
  // Pre-order: a visible scene object draws before its children; a hidden one hides its whole
  // subtree; an item that is not a scene object draws nothing but its children are visited.
  void Render(IBitmap32* Canvas) override;

 protected:
  Ref<ITree> FScene;
  Ref<ICamera> FCamera;
};

// Adds Object as the last child of Parent (nil Parent: at the top level of the graph's scene).
void AddSceneObject(ISceneGraph* Graph, ISceneObject* Parent, ISceneObject* Object);

}  // namespace qb
