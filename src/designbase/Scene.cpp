/*
 * Places, draws and hit-tests a tree of objects. The step methods change an object's own matrix
 * and mark it and its descendants stale; the combined matrix is rebuilt when next asked for,
 * pulling up-to-date matrices from the ancestors on the way. The graph walks the scene to draw it,
 * and maps canvas points back through an inverted matrix to test one object. Its scene and camera
 * exist only once AfterConstruction has run.
 */
#include "designbase/Scene.h"

#include "streams/tree/TreeImplement.h"

namespace qb {

// ---- TSceneObject ----

TSceneObject::TSceneObject() { Identity(); }

void TSceneObject::Identity() {
  FMatrix = IdentityFloatMatrix;
  InvalidateMatrix();
}

// A run of step calls walks the subtree only once until a matrix is asked for again. A child that
// is not a scene object ends the walk on its branch, which matches TransformedMatrix: it takes no
// matrix through such a parent.
void TSceneObject::InvalidateMatrix() {
  if (FMatrixChanged) return;  // the descendants are stale already (cache invariant)
  FMatrixChanged = true;
  Ref<ITreeItemList> items = GetItems();
  if (!items) return;
  for (int32_t i = 0; i < items->Count(); ++i)
    if (Ref<ISceneObject> child = Query<ISceneObject>(items->GetItem(i))) child->InvalidateMatrix();
}

void TSceneObject::TransformedMatrix(ICamera* Camera, TFloatMatrix& Result) {
  if (FMatrixChanged) {
    FMatrixChanged = false;
    Ref<ISceneObject> parent = Query<ISceneObject>(TTreeImplement::ParentItem(static_cast<ISceneObject*>(this)));
    if (parent) {
      TFloatMatrix p;
      // Asked without a camera, so the cache stays camera-free; the call also refreshes the parent
      // first, so this object does not become fresh below a stale one.
      parent->TransformedMatrix(nullptr, p);
      FTransformedMatrix = MatrixMult(p, FMatrix);  // own matrix first, then the ancestors'
    } else {
      FTransformedMatrix = FMatrix;
    }
  }
  Result = FTransformedMatrix;
  if (Camera) {
    TFloatMatrix inv;
    Camera->TransformedInvertedMatrix(inv);
    Result = MatrixMult(inv, Result);  // the camera's inverse last
  }
}

bool TSceneObject::Hit(const TFloatPoint& Point, TFloatPoint& Distance) {
  const TFloatRect r = BoundsRect();
  Distance.X = Point.X - (r.Left + r.Right) / 2;
  Distance.Y = Point.Y - (r.Top + r.Bottom) / 2;
  return PointInFloatRect(r, Point);
}

bool TSceneObject::Hit(const TFloatPoint& Point) { return PointInFloatRect(BoundsRect(), Point); }

bool TSceneObject::Hit(float X, float Y) { return Hit(TFloatPoint{X, Y}); }

void TSceneObject::Rotate(float Cx, float Cy, float Alpha) {
  RotateMatrix(FMatrix, Cx, Cy, Alpha);
  InvalidateMatrix();
}

void TSceneObject::Scale(float Sx, float Sy) {
  ScaleMatrix(FMatrix, Sx, Sy);
  InvalidateMatrix();
}

void TSceneObject::Skew(float Fx, float Fy) {
  SkewMatrix(FMatrix, Fx, Fy);
  InvalidateMatrix();
}

void TSceneObject::Translate(float Dx, float Dy) {
  TranslateMatrix(FMatrix, Dx, Dy);
  InvalidateMatrix();
}

bool TSceneObject::GetVisible(bool CheckParents) {
  if (!FVisible || !CheckParents) return FVisible;
  Ref<ITreeItem> item = TTreeImplement::ParentItem(static_cast<ISceneObject*>(this));
  while (item) {
    // Ancestors that are not scene objects are passed over and the climb goes on.
    if (Ref<ISceneObject> s = Query<ISceneObject>(item); s && !s->GetVisible_()) return false;
    item = TTreeImplement::ParentItem(item.get());
  }
  return true;
}

// ---- TCamera ----

void TCamera::TransformedMatrix(ICamera* Camera, TFloatMatrix& Result) {
  TSceneObject::TransformedMatrix(Camera, Result);
  InvertedMatrix = InvertMatrix(Result);
}

void TCamera::TransformedInvertedMatrix(TFloatMatrix& Result) {
  // The inverse is only as fresh as the matrix cache; TransformedMatrix clears the flag and stores
  // the new inverse in one go.
  if (FMatrixChanged) {
    TFloatMatrix m;
    TransformedMatrix(nullptr, m);
  }
  Result = InvertedMatrix;
}

// ---- TSceneGraph ----

void TSceneGraph::AfterConstruction() {
  inherited::AfterConstruction();
  FScene = CreateScene();
  FCamera = CreateCamera();
}

Ref<ITree> TSceneGraph::CreateScene() { return Ref<ITree>(New<TScene>()); }

Ref<ICamera> TSceneGraph::CreateCamera() { return Ref<ICamera>(New<TCamera>()); }

bool TSceneGraph::Hit(ISceneObject* SceneObject, const TFloatPoint& Point, TFloatPoint& Distance) {
  if (!SceneObject) return false;
  TFloatMatrix m;
  SceneObject->TransformedMatrix(FCamera.get(), m);
  MatrixInvert(m);
  return SceneObject->Hit(TransformFloatPoint(m, Point), Distance);
}

bool TSceneGraph::Hit(ISceneObject* SceneObject, const TFloatPoint& Point) {
  TFloatPoint d;
  return Hit(SceneObject, Point, d);
}

bool TSceneGraph::Hit(ISceneObject* SceneObject, float X, float Y) { return Hit(SceneObject, TFloatPoint{X, Y}); }

void TSceneGraph::Render(IBitmap32* Canvas) {
  Ref<ITreeItem> item = TTreeImplement::First(FScene.get());
  while (item) {
    // Stays true for items that are not scene objects, so their children are still reached.
    bool descend = true;
    if (Ref<ISceneObject> s = Query<ISceneObject>(item)) {
      descend = s->GetVisible_();
      if (descend) s->Render(Canvas, FCamera.get());
    }
    item = TTreeImplement::GetNextItem(FScene.get(), item.get(), descend);
  }
}

void AddSceneObject(ISceneGraph* Graph, ISceneObject* Parent, ISceneObject* Object) {
  if (!Object) return;
  if (Parent) {
    Parent->CreateItems()->Add(Object);
  } else if (Graph) {
    if (Ref<ITree> scene = Graph->GetScene()) scene->GetItems()->Add(Object);
  }
  // Needed after the add: a matrix cached under an earlier parent, or under none, would otherwise
  // be kept.
  Object->InvalidateMatrix();
}

}  // namespace qb
