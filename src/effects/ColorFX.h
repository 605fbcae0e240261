/*
 * Pairs six effect classes with the settings classes they work from. An effect names its settings
 * class through PropertyClass(), and the settings load and save themselves through their stream
 * overrides. ApplyEffect gets bitmap and matrix by reference, so an implementation can hand back a
 * different bitmap as well as changed pixels. Colorize also offers its pixel step as a free
 * function on a plain array, which needs no effect object.
 */
#pragma once
// The colour effects: transparency (the master alpha), colour fill, colorize (hue and
// saturation), colour correction (amounts added per channel), gamma and brightness/contrast.
// They change the pixels in place and leave the pending matrix alone; only gamma bakes it first.
// The alpha of every pixel is kept.
#include <cstdint>

#include "effects/BitmapFX.h"

namespace qb {

// The names declared here are what the Caption() functions pass to LoadResString. The texts are
// German and some contain umlauts, so the encoding of this file has to stay the one the compiler
// expects.
QB_RESOURCESTRING(SFXTransparency, "Transparenz")
QB_RESOURCESTRING(SFXColorFill, "Farbfüllung")
QB_RESOURCESTRING(SFXColorize, "Einfärben")
QB_RESOURCESTRING(SFXColorCorrection, "Farbkorrektur")
QB_RESOURCESTRING(SFXGammaCorrection, "Gamma")
QB_RESOURCESTRING(SFXBrightnessContrast, "Helligkeit/Kontrast")

class TFXTransparencyProperty : public TBitmapFXProperty {
  QB_CLASS(TFXTransparencyProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  // Declaring this overload hides the inherited LoadFromStream functions with other parameters;
  // the using lines below bring those of TProperty back. Loading has to read the fields in the
  // order in which SaveToStream writes them.
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // With the default, a picture whose master alpha is 200 ends at 200 x 128 div 255 = 100.
  uint32_t MasterAlpha = 128;
};

class TFXColorFillProperty : public TBitmapFXProperty {
  QB_CLASS(TFXColorFillProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // Alpha sits in the top byte: 0x64 is 100 of 255, an opacity of about 39 %.
  TColor32 FFillColor = 0x64FFFFFF;  // white at alpha 100
  bool FConsiderTransparency = true;
};

class TFXColorizeProperty : public TBitmapFXProperty {
  QB_CLASS(TFXColorizeProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  bool FColorize = false;
  // The type does not confine the angle to 0..359, so code that reads it has to cope with values
  // such as -30 or 400.
  int32_t FHue = 0;  // degrees
  int32_t FSaturation = 0;
};

class TFXColorCorrectionProperty : public TBitmapFXProperty {
  QB_CLASS(TFXColorCorrectionProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // Signed, so a channel can be lowered as well as raised; with 0 in all three the sums change
  // nothing.
  int32_t FB = 0;
  int32_t FG = 0;
  int32_t FR = 0;
};

class TFXGammaCorrectionProperty : public TBitmapFXProperty {
  QB_CLASS(TFXGammaCorrectionProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // 1.0 is the neutral exponent, since x^1 = x, and its reciprocal is 1 as well.
  float FGammaB = 1.0f;
  float FGammaG = 1.0f;
  float FGammaR = 1.0f;
  bool FLinked = true;  // the editor moves the three together
  bool FInverted = true;
};

class TFXBrightnessContrastProperty : public TBitmapFXProperty {
  QB_CLASS(TFXBrightnessContrastProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  // Stored as a fraction: 25 % is 0.25, not 25.
  float FBrightness = 0;  // 1.0 is 100 %
  float FContrast = 0;
};

// Adds no methods to IBitmapFX. The interface only marks the kind of effect, so its GUID is what
// tells it from its siblings and must stay unique.
struct IFXColorize : IBitmapFX {
  QB_INTERFACE(IFXColorize, IBitmapFX, "{FEFC19B2-F4E8-44C3-97F6-609D04B7FCC1}")
};
struct IFXColorCorrection : IBitmapFX {
  QB_INTERFACE(IFXColorCorrection, IBitmapFX, "{D5CE8C85-4571-41D1-AD29-E1CF82CF851E}")
};
struct IFXGammaCorrection : IBitmapFX {
  QB_INTERFACE(IFXGammaCorrection, IBitmapFX, "{A64C55AC-4B0F-44B1-9CE7-C439977C9076}")
};
struct IFXBrightnessContrast : IBitmapFX {
  QB_INTERFACE(IFXBrightnessContrast, IBitmapFX, "{FAB17BF4-5BFF-4CF5-805E-29983EA4ECA7}")
};

// Like TFXColorFill, it has no interface of its own and derives from TBitmapFX directly; the other
// four effects go through Implements<>.
class TFXTransparency : public TBitmapFX {
  QB_CLASS(TFXTransparency, TBitmapFX)
  QB_CLASS_GUID(TFXTransparency, "{42C59B53-2B34-4D88-BD87-A984E4E34A54}")
 public:
  static std::string Caption() { return LoadResString(SFXTransparency); }
  // Has to name the class as which ApplyEffect reads its settings, or the two would disagree about
  // the type of the object.
  const MetaClass& PropertyClass() const override { return TFXTransparencyProperty::StaticClass(); }
  // Master alpha x MasterAlpha div 255, at most 255 (the stored value may be larger).
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXColorFill : public TBitmapFX {
  QB_CLASS(TFXColorFill, TBitmapFX)
  QB_CLASS_GUID(TFXColorFill, "{B8CE0C38-AD41-406B-AAA0-57D735405CA6}")
 public:
  static std::string Caption() { return LoadResString(SFXColorFill); }
  const MetaClass& PropertyClass() const override { return TFXColorFillProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

// QB_CLASS names TBitmapFX as the parent although the direct C++ base is the Implements<> wrapper.
class TFXColorize : public Implements<TBitmapFX, IFXColorize> {
  QB_CLASS(TFXColorize, TBitmapFX)
  QB_CLASS_GUID(TFXColorize, "{17ECD36A-C31E-45E5-8A44-87339D5713F4}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXColorize); }
  const MetaClass& PropertyClass() const override { return TFXColorizeProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXColorCorrection : public Implements<TBitmapFX, IFXColorCorrection> {
  QB_CLASS(TFXColorCorrection, TBitmapFX)
  QB_CLASS_GUID(TFXColorCorrection, "{4F60F5AA-8F5E-4889-9A25-9E67E8EF2B41}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXColorCorrection); }
  const MetaClass& PropertyClass() const override { return TFXColorCorrectionProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXGammaCorrection : public Implements<TBitmapFX, IFXGammaCorrection> {
  QB_CLASS(TFXGammaCorrection, TBitmapFX)
  QB_CLASS_GUID(TFXGammaCorrection, "{C9942C5B-DF85-47BD-9FCC-2D445CE459A3}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXGammaCorrection); }
  const MetaClass& PropertyClass() const override { return TFXGammaCorrectionProperty::StaticClass(); }
  // Because the pending matrix is baked first, Bitmap can refer to another object afterwards and
  // Matrix can have changed; callers must go on with both references, not with copies taken
  // before.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXBrightnessContrast : public Implements<TBitmapFX, IFXBrightnessContrast> {
  QB_CLASS(TFXBrightnessContrast, TBitmapFX)
  QB_CLASS_GUID(TFXBrightnessContrast, "{420038DF-7B1B-4E8A-B896-2EE224B85472}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXBrightnessContrast); }
  const MetaClass& PropertyClass() const override { return TFXBrightnessContrastProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

// The colorize step of one pixel (alpha kept), for the effect and its benchmark.
struct TColorizeParams {
  // The fields have no defaults, so a caller must set all three. Their order matches FColorize,
  // FHue and FSaturation in TFXColorizeProperty.
  bool Colorize;
  int32_t Hue;
  int32_t Saturation;
};
// Count is in pixels, not bytes. The array is changed in place, so a picture can be handed over in
// pieces, provided they do not overlap: a pixel passed twice would be colorized twice.
void ColorizePixels(TColor32* Pixels, std::size_t Count, const TColorizeParams& P);

}  // namespace qb
