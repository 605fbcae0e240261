#pragma once
// Drawn scene objects: a polygon in 16.16 object coordinates that renders through its combined
// matrix (fill first, then outline), the rectangle and the line.
#include "designbase/Scene.h"

namespace qb {

class TSceneObject_PolygonBase : public TSceneObject_Rect {
  QB_CLASS(TSceneObject_PolygonBase, TSceneObject_Rect)
 public:
  // Nothing for an empty polygon; otherwise the polygon through the combined matrix (with the
  // camera), then DrawFill and DrawOutline into the bitmap behind Canvas.
  void Render(IBitmap32* Canvas, ICamera* Camera) override;
  // Nothing when the border colour's alpha is 0; closed when DrawClosed.
  virtual void DrawOutline(const TArrayOfFixedPoint& Points, TBitmap32* Bitmap);
  // Nothing when the fill colour's alpha is 0; even-odd rule.
  virtual void DrawFill(const TArrayOfFixedPoint& Points, TBitmap32* Bitmap);

  const TArrayOfFixedPoint& Polygon() const noexcept { return FPolygon; }

 protected:
  TArrayOfFixedPoint FPolygon;
  TColor32 FBorderColor = 0xFFFFFFFFu;
  TColor32 FFillColor = 0;
  bool FAntiAliasing = false;
  bool FDrawClosed = true;
  TArrayOfFixedPoint FWork;  // the transformed polygon, kept to avoid an allocation per render
};

class TSceneObject_Rectangle : public TSceneObject_PolygonBase {
  QB_CLASS(TSceneObject_Rectangle, TSceneObject_PolygonBase)
 public:
  // Stores the rectangle and rebuilds the polygon: (Left, Top), (Right, Top), (Right, Bottom),
  // (Left, Bottom).
  void SetRect(const TFloatRect& Value) override;

  TColor32 GetBorderColor() const noexcept { return FBorderColor; }
  void SetBorderColor(TColor32 Value) noexcept { FBorderColor = Value; }
  TColor32 GetFillColor() const noexcept { return FFillColor; }
  void SetFillColor(TColor32 Value) noexcept { FFillColor = Value; }
  bool GetAntiAliasing() const noexcept { return FAntiAliasing; }
  void SetAntiAliasing(bool Value) noexcept { FAntiAliasing = Value; }
};

// An open two-point polygon from (Left, Top) to (Right, Bottom) of its rectangle.
class TSceneObject_Line : public TSceneObject_PolygonBase {
  QB_CLASS(TSceneObject_Line, TSceneObject_PolygonBase)
 public:
  TSceneObject_Line();
  void SetRect(const TFloatRect& Value) override;

  TColor32 GetColor() const noexcept { return FBorderColor; }
  void SetColor(TColor32 Value) noexcept { FBorderColor = Value; }
  bool GetAntiAliasing() const noexcept { return FAntiAliasing; }
  void SetAntiAliasing(bool Value) noexcept { FAntiAliasing = Value; }
  TFloatPoint GetLineStart() const noexcept { return {FRect.Left, FRect.Top}; }
  void SetLineStart(const TFloatPoint& Value);
  TFloatPoint GetLineEnd() const noexcept { return {FRect.Right, FRect.Bottom}; }
  void SetLineEnd(const TFloatPoint& Value);
};

// SetRect with Rect (the drawn polygon keeps its size), then the hit rectangle grown by Margin
// on every side.
void SetSceneRectInflated(TSceneObject_PolygonBase* SceneObject, const TFloatRect& Rect, float Margin);

}  // namespace qb
