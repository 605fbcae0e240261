#pragma once
// The geometric effects: transformation (move, turn, scale, skew through the pending matrix),
// rotation (also with the picture turned and enlarged to fill its own rectangle), mirroring and
// cropping. Lengths are in the settings' unit (centimetres by default) at the effect's resolution.
#include <cstdint>

#include "animation/Matrices.h"
#include "animation/TimeValues.h"
#include "effects/BitmapFX.h"
#include "streams/chunked/DoubleRect.h"

namespace qb {

QB_RESOURCESTRING(SFXTransformation, "Transformation")
QB_RESOURCESTRING(SFXRotation, "Drehen")
QB_RESOURCESTRING(SFXMirror, "Spiegeln")
QB_RESOURCESTRING(SFXCrop, "Zuschneiden")
QB_RESOURCESTRING(SCropUnitNotConvertible, "Kann TCropUnit (Integer: %d) nicht in TUnitType umwandeln")

enum TTransformationType : uint8_t { ttTranslate = 0, ttRotate = 1, ttScale = 2, ttSkew = 3 };
enum TScaleUnit : uint8_t { suPercent = 0, suCentimeter = 1 };

// The stored 56-byte record of a transformation (little-endian, offsets as laid out here).
struct TTransformationData {
  uint8_t TransformationType = ttRotate;
  uint8_t Padding1[3] = {0, 0, 0};  // kept as read
  float TransX = 0;
  float TransY = 0;
  float RotAngle = 0;
  float RandomRotAngle = 0;
  float RotCenterX = 0.5f;
  float RotCenterY = 0.5f;
  float ScaleX = 1.0f;
  float ScaleY = 1.0f;
  float ScaleXcm = 5.0f;
  float ScaleYcm = 5.0f;
  uint8_t ScaleRelative = 0;
  uint8_t ScaleUnit = suPercent;
  uint8_t Padding2[2] = {0, 0};  // kept as read
  float SkewX = 0;
  float SkewY = 0;
};
static_assert(sizeof(TTransformationData) == 56);

class TFXTransformationProperty : public TBitmapFXProperty {
  QB_CLASS(TFXTransformationProperty, TBitmapFXProperty)
 public:
  TFXTransformationProperty() { FUnitType = utCentimeter; }
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  // The effect's own matrix for a bitmap with the bounds R (a random rotation spread is drawn
  // anew on every call). The resolution used is the settings' own.
  TFloatMatrix Matrix(const TRect& R) const;

  TTransformationData Transformation;
};

class TFXRotationProperty : public TFXTransformationProperty {
  QB_CLASS(TFXRotationProperty, TFXTransformationProperty)
 public:
  TFXRotationProperty() {
    Transformation.TransformationType = ttRotate;
    Transformation.RotAngle = 0;
  }
  Ref<IGUIDList> GetPropertySheets() override;
  int32_t StreamVersion() const override { return 1; }
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  bool FCropStretchInnerRect = true;
};

enum TMirrorType : uint8_t {
  mtHorizontallyCentered = 0,
  mtVerticallyCentered = 1,
  mtLeft = 2,
  mtRight = 3,
  mtTop = 4,
  mtBottom = 5
};

class TFXMirrorProperty : public TBitmapFXProperty {
  QB_CLASS(TFXMirrorProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  TMirrorType FAlign = mtHorizontallyCentered;
};
class TFXMirrorHProperty : public TFXMirrorProperty {
  QB_CLASS(TFXMirrorHProperty, TFXMirrorProperty)
 public:
  TFXMirrorHProperty() { FAlign = mtHorizontallyCentered; }
  Ref<IGUIDList> GetPropertySheets() override;
};
class TFXMirrorVProperty : public TFXMirrorProperty {
  QB_CLASS(TFXMirrorVProperty, TFXMirrorProperty)
 public:
  TFXMirrorVProperty() { FAlign = mtVerticallyCentered; }
  Ref<IGUIDList> GetPropertySheets() override;
};

enum TCropUnit : uint8_t { cuPixel = 0, cuCm = 1, cuPercent = 2 };
enum TCropPosition : uint8_t { cpLeft = 0, cpTop = 1, cpRight = 2, cpBottom = 3 };
using TCropPositions = uint8_t;  // bit (1 << TCropPosition)
inline constexpr TCropPositions AllCropPositions = 15;
constexpr bool HasCropPosition(TCropPositions Set, TCropPosition P) noexcept { return (Set >> P) & 1u; }

// The tool modes of the on-canvas editor of the kept rectangle.
enum TToolMode : uint8_t {
  tmNone,
  tmResizeLeft,
  tmResizeRight,
  tmResizeTop,
  tmResizeBottom,
  tmResizeTopLeft,
  tmResizeBottomRight,
  tmResizeTopRight,
  tmResizeBottomLeft,
  tmMove,
  tmRotate
};

class TFXCropProperty : public TBitmapFXProperty {
  QB_CLASS(TFXCropProperty, TBitmapFXProperty)
 public:
  TFXCropProperty() { SetDefaults(); }
  Ref<IGUIDList> GetPropertySheets() override;
  int32_t StreamVersion() const override { return 3; }
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;

  // Every crop field and the unit back to their defaults.
  virtual void SetDefaults();
  // Integers as they are for pixels, else into the current unit's set as doubles.
  virtual void SetCropSize(const TRect& Value);
  // Into the current unit's set; for pixels Left and Top rounded down, Right and Bottom up.
  virtual void SetCropSizeCm(const TDoubleRect& Value);
  virtual void SetCropSizeRel(const TDoubleRect& Value);
  virtual void SetCropOffset(const TSize& Value) { FCropOffset = Value; }
  virtual void SetCropOffsetCm(const TFloatPoint& Value) { FCropOffsetCm = Value; }
  virtual void SetCropOffsetRel(const TFloatPoint& Value) { FCropOffsetRel = Value; }
  virtual void SetCropRotAngle(float Value) { FCropRotAngle = Value; }

  // The kept rectangle in pixels for a W x H bitmap, and the shift of the result in Offset.
  TDoubleRect TranslateToPixelRectWithoutRot(int32_t HundredPercentWidth, int32_t HundredPercentHeight,
                                             TFloatPoint& Offset) const;
  // cuPixel: utPixel, cuCm: utCentimeter, cuPercent: utPercent; others raise EConvertError.
  static TUnitType CropUnitToUnitType(int32_t Value);
  // 1.0 when either unit is percent; Value for equal units; else pixels <-> centimetres.
  double ConvertCropUnitValue(double Value, TCropUnit SrcUnit, TCropUnit DstUnit) const;
  // The on-canvas editor's rectangle (fractions of the bitmap) from the settings.
  void UpdateVDH(TTimeRect& Value, const TSize& BitmapSize) const;
  // The settings from the editor's rectangle (nothing for pixel margins).
  void SetVDHValue(const TTimeRect& NewValue, const TSize& BitmapSize);
  // Keeps an edited rectangle inside the bitmap and to the edges that may be cut.
  bool ValidateVDHValue(const TTimeRect& OldValue, TTimeRect& NewValue, TToolMode ChangeMode) const;

  TRect FCropSize{0, 0, 0, 0};
  TDoubleRect FCropSizeCm{};
  TDoubleRect FCropSizeRel{};
  TCropUnit FCropUnit = cuCm;
  TCropPositions FCropPositions = AllCropPositions;
  TSize FCropOffset{0, 0};
  TFloatPoint FCropOffsetCm{0, 0};
  TFloatPoint FCropOffsetRel{0, 0};
  float FCropRotAngle = 0;
};

class TFXTransformation : public TBitmapFX {
  QB_CLASS(TFXTransformation, TBitmapFX)
  QB_CLASS_GUID(TFXTransformation, "{5D69A182-F5EA-4FE3-9287-C4957DDC3CB0}")
 public:
  static std::string Caption() { return LoadResString(SFXTransformation); }
  const MetaClass& PropertyClass() const override { return TFXTransformationProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

// Asks for the rotation effect alone (operations of IBitmapFX).
struct IFXRotation : IBitmapFX {
  QB_INTERFACE(IFXRotation, IBitmapFX, "{AA0CCAA9-2D9C-4249-9EC9-968AEEF3AAC2}")
};
// Marks the effects that only turn or mirror the picture.
struct IFXOrientationEffect : IInterface {
  QB_INTERFACE(IFXOrientationEffect, IInterface, "{CDA3EF34-1E21-4643-B436-AB89D1F00CE2}")
};

class TFXRotation : public Implements<TFXTransformation, IFXRotation, IFXOrientationEffect> {
  QB_CLASS(TFXRotation, TFXTransformation)
  QB_CLASS_GUID(TFXRotation, "{503637C4-26DC-4B7C-9681-8AF27694A0BF}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXRotation); }
  const MetaClass& PropertyClass() const override { return TFXRotationProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

class TFXMirror : public TBitmapFX {
  QB_CLASS(TFXMirror, TBitmapFX)
  QB_CLASS_GUID(TFXMirror, "{226EFAF1-E75F-469E-8464-C2FB4515B155}")
 public:
  static std::string Caption() { return LoadResString(SFXMirror); }
  const MetaClass& PropertyClass() const override { return TFXMirrorProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

struct IFXMirrorH : IBitmapFX {
  QB_INTERFACE(IFXMirrorH, IBitmapFX, "{C1B7378F-5521-4EA5-BAF1-07A09F404DE6}")
};
struct IFXMirrorV : IBitmapFX {
  QB_INTERFACE(IFXMirrorV, IBitmapFX, "{25FAD010-F204-485B-915C-8E3E4FE44820}")
};

class TFXMirrorH : public Implements<TFXMirror, IFXMirrorH, IFXOrientationEffect> {
  QB_CLASS(TFXMirrorH, TFXMirror)
  QB_CLASS_GUID(TFXMirrorH, "{067AF836-FF6E-4A99-8AC4-257D50672B9C}")
  QB_BITMAPFX_FORWARD
 public:
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override { TFXMirror::ApplyEffect(Bitmap, Matrix); }
  const MetaClass& PropertyClass() const override { return TFXMirrorHProperty::StaticClass(); }
};
class TFXMirrorV : public Implements<TFXMirror, IFXMirrorV, IFXOrientationEffect> {
  QB_CLASS(TFXMirrorV, TFXMirror)
  QB_CLASS_GUID(TFXMirrorV, "{BB9E0390-4603-4DB5-9A10-1A7F968B7900}")
  QB_BITMAPFX_FORWARD
 public:
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override { TFXMirror::ApplyEffect(Bitmap, Matrix); }
  const MetaClass& PropertyClass() const override { return TFXMirrorVProperty::StaticClass(); }
};

struct IFXCrop : IBitmapFX {
  QB_INTERFACE(IFXCrop, IBitmapFX, "{26859E45-E9E3-412C-8331-60D649804F8C}")
};

class TFXCrop : public Implements<TBitmapFX, IFXCrop> {
  QB_CLASS(TFXCrop, TBitmapFX)
  QB_CLASS_GUID(TFXCrop, "{FE922B55-6282-48FA-9B9F-6E43BE733996}")
  QB_BITMAPFX_FORWARD
 public:
  static std::string Caption() { return LoadResString(SFXCrop); }
  const MetaClass& PropertyClass() const override { return TFXCropProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;
};

}  // namespace qb
