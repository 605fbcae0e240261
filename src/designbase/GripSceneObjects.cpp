/*
 * Paints the grips and labels of the designer and supplies their pictures. The point objects find
 * their centre with RenderCentre, then place the picture and the label around it in whole pixels.
 * Pictures go through DrawDesignerPicture, which fetches them by GetDesignerPicture and may leave
 * the drawing to the current fine layer; labels are drawn into the bitmap directly.
 */
#include "designbase/GripSceneObjects.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/Rounding.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Polygons.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "designbase/DesignerFinePictures.h"
#include "streams/pictures/RectTools.h"
#include "streams/pictures/ImageList.h"

// Adds the designer's pictures (drawn by the art generator) to the resource store.
void qb_resources_qb_designbase_RCDATA();

namespace qb {

namespace {

// The centre of the object's rectangle on the canvas, rounded to whole pixels.
TPoint RenderCentre(TSceneObject_Rect& Object, ICamera* Camera) {
  TFloatMatrix m;
  Object.TransformedMatrix(Camera, m);
  const TFloatRect r = Object.GetRect();
  const TFloatPoint c = TransformFloatPoint(m, TFloatPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  return TPoint{RoundToInt32(c.X), RoundToInt32(c.Y)};
}

// A label drawn in black one pixel down-right, then in white ("Arial" 8). Looking the font up
// costs more than drawing the text, and the same few labels come back at every paint: each text
// is rendered once into a picture of its own and then blended (the designer paints on the main
// thread only).
void DrawLabel(TBitmap32* Bitmap, int32_t X, int32_t Y, const std::string& Text) {
  static std::unordered_map<std::string, Owned<TBitmap32>> labels;
  auto it = labels.find(Text);
  if (it == labels.end()) {
    // Bounds the cache by emptying it whole. The iterator this invalidates is set again by emplace
    // below.
    if (labels.size() >= 512) labels.clear();
    Owned<TBitmap32> label(New<TBitmap32Imp>());
    TBitmapFont font = label->Font();
    font.Name = "Arial";
    font.SetSize(8);
    label->SetFont(font);
    const TSize size = label->TextExtent(Text);
    // Leaves room for the copy shifted by one pixel.
    label->SetSize(size.cx + 2, size.cy + 1);
    label->Clear(0);
    // Merge mode builds up opacity on the transparent ground; blend mode is set afterwards for
    // drawing the finished label onto other bitmaps.
    label->SetCombineMode(cmMerge);
    label->RenderText(1, 1, Text, 0, 0xFF000000u);
    label->RenderText(0, 0, Text, 0, 0xFFFFFFFFu);
    label->SetCombineMode(cmBlend);
    label->SetDrawMode(dmBlend);
    it = labels.emplace(Text, std::move(label)).first;
  }
  it->second->DrawTo(Bitmap, X, Y);
}
}  // namespace

Ref<IBitmap32> GetDesignerPicture(const std::string& Name) {
  if (Name.empty()) return nullptr;
  static std::once_flag once;
  // The pictures must be in the resource store before the first load; call_once adds them a single
  // time.
  std::call_once(once, [] { qb_resources_qb_designbase_RCDATA(); });
  // The image list serves as the cache. Without one, the picture is loaded anew at each call; a
  // failed load is not remembered either.
  Ref<IBaseImageList> list = TryCreateInterfaceOf<IBaseImageList>();
  if (list)
    if (Ref<IBitmap32> image = list->GetImage(Name)) return image;
  Ref<IBitmap32> loaded = TryCreateInterfaceOf<IBitmap32>();
  if (!loaded || !loaded->LoadFromResourceName(HInstance(), Name, "PNG") || loaded->Empty()) return nullptr;
  loaded->SetDrawMode(dmBlend);
  if (list) list->AddImage(loaded, Name);
  return loaded;
}

// Focused counts only together with Selected: value type 1 gives "Edge", "EdgeSelected" or
// "EdgeFocused". Other types give an empty name, for which GetDesignerPicture answers null and
// nothing is drawn.
std::string MovePointPictureName(TTimeValueType ValueType, bool Selected, bool Focused) {
  std::string name;
  switch (static_cast<int>(ValueType)) {
    case 0: name = "Smooth"; break;
    case 1: name = "Edge"; break;
    case 2: name = "Hermite"; break;
    default: return {};
  }
  if (Selected) name += Focused ? "Focused" : "Selected";
  return name;
}

std::string MovePointLabel(double TimeMs) {
  return Format("%.1f ", TimeMs / 1000.0) + LoadResString(SGripSecondsUnit);
}

// From a full turn on, in either direction, the number of turns is added: -540 gives "-540°
// (-1.5)". Zero gives an empty text, which makes Render leave the label out.
std::string RotationPointLabel(double Angle) {
  if (Angle == 0) return {};
  std::string label = Format("%1.0f\xC2\xB0", Angle);
  if (std::fabs(Angle) >= 360) label += Format(" (%1.1f)", Angle / 360.0);
  return label;
}

void TSceneObject_MovePoint::Render(IBitmap32* Canvas, ICamera* Camera) {
  TBitmap32* bitmap = AsTBitmap32(Canvas);
  if (!bitmap || !Value) return;
  const TPoint c = RenderCentre(*this, Camera);
  const int32_t w = RoundToInt32(Width()), h = RoundToInt32(Height());
  // The frame is one pixel larger than the object on each side: with c.X = 50 and w = 11, left is
  // 44 and right is 57, so the label starts at 58.
  const int32_t left = c.X - w / 2 - 1, top = c.Y - h / 2 - 1, right = c.X - w / 2 + w + 1;
  // With a single value or none, neither picture nor label appears.
  if (!Values || Values->Count() <= 1) return;
  (void)DrawDesignerPicture(Canvas, left, top, MovePointPictureName(Value->ValueType(), Selected, Focused));
  if (ShowInfo) DrawLabel(bitmap, right + 1, top - 1, MovePointLabel(Value->Time()));
}

void TSceneObject_RotationPoint::Render(IBitmap32* Canvas, ICamera* Camera) {
  TBitmap32* bitmap = AsTBitmap32(Canvas);
  if (!bitmap || !Value) return;
  const TPoint c = RenderCentre(*this, Camera);
  int32_t pw = 13, ph = 13;
  if (Ref<IBitmap32> picture = GetDesignerPicture("RotationGrip")) {
    pw = picture->GetWidth();
    ph = picture->GetHeight();
    (void)DrawDesignerPicture(Canvas, c.X - pw / 2, c.Y - ph / 2, "RotationGrip");
  }
  const std::string label = RotationPointLabel(Value->RotationAngle());
  if (!label.empty()) DrawLabel(bitmap, c.X + pw / 2 + 2, c.Y - ph / 2, label);
}

void TSceneObject_BoundsRect::DrawOutline(const TArrayOfFixedPoint& Points, TBitmap32* Bitmap) {
  // The inherited outline comes first, so that the dashes lie on top of it.
  TSceneObject_Rectangle::DrawOutline(Points, Bitmap);
  static constexpr TColor32 kDash[] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
  // The pattern must be set before the line is drawn, as PolylineXSP takes its colours from it:
  // three white steps, then three black, repeated around the closed outline.
  Bitmap->SetStipple(kDash);
  PolylineXSP(Bitmap, Points, true);
}

}  // namespace qb
