#pragma once
// Tonal range correction by histogram: per colour channel a dark and a bright level are taken
// from the picture's own histogram (as percentiles given by a black and a white point) and that
// range is stretched linearly onto 0..255. The automatic exposure correction first sets the two
// points from the darkest and the brightest pixel. Both bake the pending matrix, replace the
// picture by the corrected copy and keep every pixel's alpha.
#include <cstdint>

#include "bitmap/Bitmap32Tools.h"
#include "effects/BitmapFX.h"

namespace qb {

QB_RESOURCESTRING(SFXHistogramCorrection, "Histogramm")
QB_RESOURCESTRING(SFXAutoLightCorrection, "Belichtung-Autokorrektur")

class TFXHistogramCorrectionProperty : public TBitmapFXProperty {
  QB_CLASS(TFXHistogramCorrectionProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  // Scanning rows from the top, left to right, over pixels with alpha > 0 (intensity
  // Round((r + g + b) x alpha / 255 / 3)): the first pixel darker than every one before it
  // (starting from 255) becomes the black point, the first brighter than every one before it
  // (starting from 0) the white point, each with its own colour and alpha. A point no pixel
  // beats keeps its value.
  void AutoFindBlackWhite(IBitmap32* Src);

  // Per channel (red, green, blue bytes) the low and the high percentile, 0..255 for 0..100 %.
  TColor32 FBlackPoint = 0xFF000000u;
  TColor32 FWhitePoint = 0xFFFFFFFFu;
  TKVHistogramChannels FChannels =
      HistogramChannel(hgcRed) | HistogramChannel(hgcGreen) | HistogramChannel(hgcBlue);
  TKVHistogramChannelCombineMode FChannelCombineMode = hgccmMiddle;
};

// The same record; the automatic correction has no editor page.
class TFXAutoLightCorrectionProperty : public TFXHistogramCorrectionProperty {
  QB_CLASS(TFXAutoLightCorrectionProperty, TFXHistogramCorrectionProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
};

struct IFXHistogramCorrection : IBitmapFX {
  QB_INTERFACE(IFXHistogramCorrection, IBitmapFX, "{8233B0E9-01B9-4950-9627-C4E38F36C0A6}")
};
struct IFXAutoLightCorrection : IBitmapFX {
  QB_INTERFACE(IFXAutoLightCorrection, IBitmapFX, "{9961668F-F1C5-4E97-B74F-26642AB61DBD}")
};

class TFXHistogramCorrection : public Implements<TBitmapFX, IFXHistogramCorrection> {
  QB_CLASS(TFXHistogramCorrection, TBitmapFX)
  QB_CLASS_GUID(TFXHistogramCorrection, "{FDFB1754-B8F5-47AF-8900-C214EE43DE16}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXHistogramCorrection); }
  const MetaClass& PropertyClass() const override { return TFXHistogramCorrectionProperty::StaticClass(); }
  // A value or intensity channel in the set raises "Unsupported Channel for Histogram
  // operation!" and changes nothing; a picture without any pixel of alpha > 0 stays as it is.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXAutoLightCorrection : public Implements<TBitmapFX, IFXAutoLightCorrection> {
  QB_CLASS(TFXAutoLightCorrection, TBitmapFX)
  QB_CLASS_GUID(TFXAutoLightCorrection, "{6523681F-AC68-4DAA-A1D9-E24402C0C8C9}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXAutoLightCorrection); }
  const MetaClass& PropertyClass() const override { return TFXAutoLightCorrectionProperty::StaticClass(); }
  // AutoFindBlackWhite on the picture (the stored points change), then the histogram correction.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

// The histogram correction of both effects: Bitmap becomes a corrected copy (alpha kept); a
// picture without any pixel of alpha > 0 stays as it is.
void ApplyHistogramCorrection(Ref<IBitmap32>& Bitmap, const TFXHistogramCorrectionProperty& Settings);

}  // namespace qb
