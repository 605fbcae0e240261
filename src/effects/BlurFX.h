#pragma once
// Blur and sharpen. The blur shrinks the picture and enlarges it again with a smooth resampler;
// in final quality the edges fade into a transparent rim and the picture grows by that rim. The
// sharpen effect lays a convolution-sharpened copy over the picture at a chosen opacity.
#include <cstdint>

#include "effects/BitmapFX.h"

namespace qb {

QB_RESOURCESTRING(SFXBlur, "Weichzeichnen")
QB_RESOURCESTRING(SFXSharpen, "Schärfen")

class TFXBlurProperty : public TBitmapFXProperty {
  QB_CLASS(TFXBlurProperty, TBitmapFXProperty)
 public:
  TFXBlurProperty() { FUnitType = utCentimeter; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  float FFactor = 0.5f;  // strength, used within 0.1 .. 0.9
};

class TFXSharpenProperty : public TBitmapFXProperty {
  QB_CLASS(TFXSharpenProperty, TBitmapFXProperty)
 public:
  TFXSharpenProperty() { FUnitType = utCentimeter; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  int32_t FSharpenValue = 100;  // opacity 0..255 of the sharpened copy
};

struct IFXBlur : IBitmapFX {
  QB_INTERFACE(IFXBlur, IBitmapFX, "{88325357-FFB9-482B-BDA3-055CD11BC6E4}")
};
struct IFXSharpen : IBitmapFX {
  QB_INTERFACE(IFXSharpen, IBitmapFX, "{59D8272A-2F12-4391-A112-1DE6EA0A1998}")
};

class TFXBlur : public Implements<TBitmapFX, IFXBlur> {
  QB_CLASS(TFXBlur, TBitmapFX)
  QB_CLASS_GUID(TFXBlur, "{2C48D8D6-C81B-4E4D-A796-3E75E7DD4565}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXBlur); }
  const MetaClass& PropertyClass() const override { return TFXBlurProperty::StaticClass(); }
  // Bakes the matrix; s = 1 - factor (factor limited to 0.1 .. 0.9); the picture shrunk to
  // s times its size (at least 1 pixel) is stretched back with the Mitchell filter. In final
  // quality the small copy gets a transparent 1-pixel rim and the picture grows by m = Round(1 / s)
  // on every side, the matrix moving by (-m, -m).
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
  // The factor as used: within 0.1 .. 0.9.
  static float UsedFactor(float Factor) noexcept;
};

class TFXSharpen : public Implements<TBitmapFX, IFXSharpen> {
  QB_CLASS(TFXSharpen, TBitmapFX)
  QB_CLASS_GUID(TFXSharpen, "{21532581-69C9-40EA-B706-24FD99CF147D}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXSharpen); }
  const MetaClass& PropertyClass() const override { return TFXSharpenProperty::StaticClass(); }
  // A copy whose colour channels are convolved with centre weight 9 and -1 for the eight
  // neighbours (alpha kept) is drawn over the picture with master alpha SharpenValue (limited
  // to 0..255) in the picture's draw mode. The matrix is neither used nor baked.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

}  // namespace qb
