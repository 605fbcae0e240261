/*
 * Draws polygons that are stored in the object's own coordinates. SetRect rebuilds the polygon
 * from a rectangle, and Render sends it through the combined matrix into a work array, which is
 * then filled and outlined. The rectangle serves hit tests and the polygon serves drawing, so the
 * two may differ.
 */
#include "designbase/SceneObjects.h"

namespace qb {

void TSceneObject_PolygonBase::Render(IBitmap32* Canvas, ICamera* Camera) {
  if (FPolygon.empty()) return;
  TBitmap32* bitmap = AsTBitmap32(Canvas);
  if (!bitmap) return;
  TFloatMatrix m;
  TransformedMatrix(Camera, m);
  // FPolygon itself stays untransformed, so repeated renders do not accumulate the matrix.
  TransformPolygon(FPolygon, FWork, m);
  DrawFill(FWork, bitmap);
  DrawOutline(FWork, bitmap);
}

void TSceneObject_PolygonBase::DrawOutline(const TArrayOfFixedPoint& Points, TBitmap32* Bitmap) {
  if (AlphaComponent(FBorderColor) == 0) return;
  if (FAntiAliasing) PolylineXS(Bitmap, Points, FBorderColor, FDrawClosed);
  else PolylineTS(Bitmap, Points, FBorderColor, FDrawClosed);
}

void TSceneObject_PolygonBase::DrawFill(const TArrayOfFixedPoint& Points, TBitmap32* Bitmap) {
  if (AlphaComponent(FFillColor) == 0) return;
  if (FAntiAliasing) PolygonXS(Bitmap, Points, FFillColor);
  else PolygonTS(Bitmap, Points, FFillColor);
}

void TSceneObject_Rectangle::SetRect(const TFloatRect& Value) {
  FRect = Value;
  const TFixed l = FloatToFixedRounded(Value.Left), t = FloatToFixedRounded(Value.Top);
  const TFixed r = FloatToFixedRounded(Value.Right), b = FloatToFixedRounded(Value.Bottom);
  FPolygon = {FixedPoint(l, t), FixedPoint(r, t), FixedPoint(r, b), FixedPoint(l, b)};
}

TSceneObject_Line::TSceneObject_Line() {
  // Zero alpha makes DrawFill return at once, leaving just the outline call to draw the line.
  FFillColor = 0;
  FDrawClosed = false;
}

void TSceneObject_Line::SetRect(const TFloatRect& Value) {
  FRect = Value;
  FPolygon = {FixedPoint(FloatToFixedRounded(Value.Left), FloatToFixedRounded(Value.Top)),
              FixedPoint(FloatToFixedRounded(Value.Right), FloatToFixedRounded(Value.Bottom))};
}

void TSceneObject_Line::SetLineStart(const TFloatPoint& Value) {
  FRect.Left = Value.X;
  FRect.Top = Value.Y;
  // Goes through SetRect because the polygon must follow the changed corner.
  SetRect(FRect);
}

void TSceneObject_Line::SetLineEnd(const TFloatPoint& Value) {
  FRect.Right = Value.X;
  FRect.Bottom = Value.Y;
  SetRect(FRect);
}

void SetSceneRectInflated(TSceneObject_PolygonBase* SceneObject, const TFloatRect& Rect, float Margin) {
  if (!SceneObject) return;
  SceneObject->SetRect(Rect);
  // Must come after SetRect, which overwrites the hit rectangle. A level line from (10, 10) to
  // (50, 10) has no height and could not be hit; Margin 3 makes the area 7..53 by 7..13.
  SceneObject->SetHitRect(
      TFloatRect{Rect.Left - Margin, Rect.Top - Margin, Rect.Right + Margin, Rect.Bottom + Margin});
}

}  // namespace qb
