#pragma once
// The shadow and border effects: both enlarge the picture and paint around it, then move the
// pending matrix so that the picture keeps its place. The shadow casts a soft silhouette of the
// picture's shape at an angle and distance; the border surrounds it in one of four styles
// (solid, gradient, three-dimensional, striped). Lengths are in the settings' unit (centimetres
// by default) at the effect's resolution. An empty picture passes unchanged.
#include <cstdint>

#include "effects/BitmapFX.h"
#include "streams/chunked/DoubleRect.h"

namespace qb {

QB_RESOURCESTRING(SFXShadow, "Schatten")
QB_RESOURCESTRING(SFXBorder, "Rand")

class TFXShadowProperty : public TBitmapFXProperty {
  QB_CLASS(TFXShadowProperty, TBitmapFXProperty)
 public:
  TFXShadowProperty() { FUnitType = utCentimeter; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  float Distance = 0.2f;    // in the unit
  float Angle = 45;         // degrees, 0 = right, 90 = down
  float ShadowSize = 0.1f;  // blur radius in the unit
  uint8_t Alpha = 170;      // opacity of the blurred shadow
};

enum TBorderStyle : uint8_t { bsSimple = 0, bsGradient = 1, bs3D = 2, bsStipple = 3 };
enum TGradientDirection : uint8_t { gdVert = 0, gdHorz = 1, gdCenter = 2 };

class TFXBorderProperty : public TBitmapFXProperty {
  QB_CLASS(TFXBorderProperty, TBitmapFXProperty)
 public:
  TFXBorderProperty() { FUnitType = utCentimeter; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  void SetBorderSize(double vLeft, double vTop, double vRight, double vBottom) {
    FBorderSize = TDoubleRect{vLeft, vTop, vRight, vBottom};
  }

  TDoubleRect FBorderSize{0.02, 0.02, 0.02, 0.02};  // the four sides of a complex border
  bool FComplex = false;
  float FSimpleBorderSize = 0.02f;
  TColor32 FEndColor = 0xFF000000u;
  TColor32 FStartColor = 0xFFFF0000u;
  TBorderStyle FBorderStyle = bsSimple;
  TGradientDirection FGradientDirection = gdHorz;
  int32_t FStippleRepeatCount = 2;
};

class TFXShadow : public TBitmapFX {
  QB_CLASS(TFXShadow, TBitmapFX)
  QB_CLASS_GUID(TFXShadow, "{C32F6BAC-6485-4BA3-8ADA-05CC7AA5469B}")
 public:
  static std::string Caption() { return LoadResString(SFXShadow); }
  const MetaClass& PropertyClass() const override { return TFXShadowProperty::StaticClass(); }
  // The picture on a canvas enlarged by the shadow's offset and twice its radius, the shadow
  // (blurred in final quality) below it; the matrix moves by the picture's new top-left.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXBorder : public TBitmapFX {
  QB_CLASS(TFXBorder, TBitmapFX)
  QB_CLASS_GUID(TFXBorder, "{02953A6A-2F6C-4151-946A-168A7E345FB1}")
 public:
  static std::string Caption() { return LoadResString(SFXBorder); }
  const MetaClass& PropertyClass() const override { return TFXBorderProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

// The shadow's offset (dx, dy) and radius r in pixels for the settings at their resolution.
struct TShadowGeometry {
  int32_t DX = 0;
  int32_t DY = 0;
  int32_t R = 0;
};
TShadowGeometry ShadowGeometry(const TFXShadowProperty& P);
// A border thickness in pixels: 0 when the length is exactly 0 pixels, else at least 1.
int32_t BorderThickness(const TBitmapFXProperty& P, double Value);

}  // namespace qb
