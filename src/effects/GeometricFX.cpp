/*
 * Changes a picture's geometry either through the pending matrix or directly in its pixels. Each
 * ApplyEffect first calls BakeMatrixIntoBitmap, so that earlier pending steps are settled before
 * it measures the picture, and gives up on an empty one. Moving, scaling, skewing and plain
 * turning then only multiply a new matrix in; mirroring, cropping and the filling rotation rewrite
 * the bitmap. The property classes hold the settings, turn units into pixels or fractions, and
 * store themselves as nested blocks, base class first, so reading must follow the order of
 * writing. The crop settings also convert to and from an editor rectangle.
 */
#include "effects/GeometricFX.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"

namespace qb {

namespace {

// Puts the given sheets ahead of those already in the list, keeping their own order, because the
// insert position advances with each one.
Ref<IGUIDList> SheetsWith(Ref<IGUIDList> List, std::initializer_list<Guid> First) {
  int32_t i = 0;
  for (const Guid& g : First) List->Insert(i++, g);
  return List;
}

// The size stored in a sub-chunk's payload must hold a whole value before it is read.
void NeedPayload(int32_t Payload, int32_t Bytes) {
  if (Payload < Bytes) throw EReadError(LoadResString(SKVFReadError));
}

}  // namespace

// ---- TFXTransformationProperty ---------------------------------------------------------------------

Ref<IGUIDList> TFXTransformationProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{9F2E5054-37FB-4B14-9E59-FBEF7DEA7676}"_guid);
  return list;
}

bool TFXTransformationProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TBitmapFXProperty::SaveToStream(Stream, Header)) return false;
  // The record goes out as its raw 56 bytes, so changing a field of TTransformationData changes
  // the stored format.
  return WriteOwnBlock(Stream, [&] { Stream->WriteData(&Transformation, sizeof Transformation); });
}

bool TFXTransformationProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TBitmapFXProperty::LoadFromStream(Stream, Header)) return false;
  return ReadOwnBlock(Stream, [&](int32_t Payload) {
    NeedPayload(Payload, sizeof(TTransformationData));
    // Reads into a local record first, so a payload that is too short raises its error before
    // Transformation has been touched.
    TTransformationData data;
    Stream->ReadData(&data, sizeof data);
    Transformation = data;
  });
}

// Starts from the identity and adds the one step that TransformationType selects; fields of the
// other types are ignored. The scale and skew cases divide by the width or height of R, so callers
// must rule out an empty picture first.
TFloatMatrix TFXTransformationProperty::Matrix(const TRect& R) const {
  TFloatMatrix m = IdentityFloatMatrix;
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  const TTransformationData& t = Transformation;
  switch (t.TransformationType) {
    case ttTranslate:
      MatrixTranslate(m, UnitToPixel(t.TransX), UnitToPixel(t.TransY));
      break;
    case ttRotate: {
      float angle = t.RotAngle;
      if (t.RandomRotAngle != 0) {
        const int32_t r = Random(RoundSaturated(t.RandomRotAngle));
        // The spread is centred on RotAngle: with RandomRotAngle 10, a draw of 3 gives RotAngle +
        // 5 - 3, which is 2 above the set angle.
        angle = t.RotAngle + t.RandomRotAngle / 2 - static_cast<float>(r);
      }
      // The centre is stored as a fraction of the bounds: RotCenterX 0.5 on a 200 pixel wide
      // picture starting at 0 turns about x = 100.
      MatrixRotate(m, angle, static_cast<float>(R.Left) + static_cast<float>(w) * t.RotCenterX,
                   static_cast<float>(R.Top) + static_cast<float>(h) * t.RotCenterY);
      break;
    }
    case ttScale: {
      // Scaling works about the origin, so the middle is moved there first and moved back
      // afterwards. Both moves use the same integer half (2 for a width of 5), so they cancel out
      // at a factor of 1.
      MatrixTranslate(m, static_cast<float>(-(w / 2)), static_cast<float>(-(h / 2)));
      float sx = t.ScaleX, sy = t.ScaleY;
      if (t.ScaleUnit == suCentimeter) {
        if (t.ScaleRelative) {
          // In relative mode a length of 5 means no change and only the difference counts. If
          // ScaleXcm - 5 comes to 50 pixels on a 100 pixel wide picture, the factor is 50 / 100 +
          // 1 = 1.5.
          sx = static_cast<float>(RoundSaturated(UnitToPixel(t.ScaleXcm - 5))) / static_cast<float>(w) + 1;
          sy = static_cast<float>(RoundSaturated(UnitToPixel(t.ScaleYcm - 5))) / static_cast<float>(h) + 1;
        } else {
          // In absolute mode the length is the wanted size itself: 300 pixels for a picture 150
          // wide gives a factor of 2.
          sx = static_cast<float>(RoundSaturated(UnitToPixel(t.ScaleXcm))) / static_cast<float>(w);
          sy = static_cast<float>(RoundSaturated(UnitToPixel(t.ScaleYcm))) / static_cast<float>(h);
        }
      }
      MatrixScale(m, sx, sy);
      MatrixTranslate(m, static_cast<float>(w / 2), static_cast<float>(h / 2));
      break;
    }
    case ttSkew:
      // Each skew length is taken relative to the opposite side, times 100: a SkewX of 20 pixels
      // on a height of 200 passes 10.
      MatrixSkew(m, UnitToPixel(t.SkewX) / static_cast<float>(h) * 100,
                 UnitToPixel(t.SkewY) / static_cast<float>(w) * 100);
      break;
    default:
      break;  // a type this program does not know changes nothing
  }
  return m;
}

// ---- TFXRotationProperty ---------------------------------------------------------------------------

Ref<IGUIDList> TFXRotationProperty::GetPropertySheets() {
  return SheetsWith(TFXTransformationProperty::GetPropertySheets(), {"{B01060B3-5318-402F-8A11-2776E7CE4506}"_guid});
}

bool TFXRotationProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TFXTransformationProperty::SaveToStream(Stream, Header)) return false;
  return WriteOwnBlock(Stream, [&] { Stream->WriteBool(FCropStretchInnerRect); });
}

bool TFXRotationProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TFXTransformationProperty::LoadFromStream(Stream, Header)) return false;
  // Records of version 0 have no block of this class. Returning before ReadOwnBlock leaves
  // FCropStretchInnerRect as it was and avoids reading data that belongs to whatever follows.
  if (Header.Version < 1) return true;
  return ReadOwnBlock(Stream, [&](int32_t) { FCropStretchInnerRect = Stream->ReadBool(); });
}

// ---- TFXMirrorProperty -----------------------------------------------------------------------------

Ref<IGUIDList> TFXMirrorProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{7FB2E430-B617-43C0-97B0-B560EB26CCF1}"_guid);
  return list;
}
// The horizontal and vertical variants get their alignment from the constructor, so they offer an
// empty list instead of the sheets of the base class.
Ref<IGUIDList> TFXMirrorHProperty::GetPropertySheets() { return CreateInterfaceOf<IGUIDList>(); }
Ref<IGUIDList> TFXMirrorVProperty::GetPropertySheets() { return CreateInterfaceOf<IGUIDList>(); }

bool TFXMirrorProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TBitmapFXProperty::SaveToStream(Stream, Header)) return false;
  return WriteOwnBlock(Stream, [&] {
    const uint8_t align = FAlign;
    Stream->WriteData(&align, 1);
  });
}

bool TFXMirrorProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TBitmapFXProperty::LoadFromStream(Stream, Header)) return false;
  return ReadOwnBlock(Stream, [&](int32_t) {
    uint8_t align = 0;
    Stream->ReadData(&align, 1);
    // A byte above mtBottom is dropped and the current alignment stays, so FAlign never takes an
    // undefined value from a stream.
    if (align <= mtBottom) FAlign = static_cast<TMirrorType>(align);
  });
}

// ---- TFXCropProperty -------------------------------------------------------------------------------

Ref<IGUIDList> TFXCropProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{18FED1CE-FBAE-429B-B437-AD2D17EFF478}"_guid);
  return list;
}

// Runs from the constructor and again at the start of each load. When called from the constructor,
// a subclass override is not reached yet, as usual for virtual calls in C++.
void TFXCropProperty::SetDefaults() {
  FUnitType = utCentimeter;
  FCropSize = TRect{0, 0, 0, 0};
  FCropSizeCm = TDoubleRect{};
  FCropSizeRel = TDoubleRect{};
  FCropUnit = cuCm;
  FCropPositions = AllCropPositions;
  FCropOffset = TSize{0, 0};
  FCropOffsetCm = TFloatPoint{0, 0};
  FCropOffsetRel = TFloatPoint{0, 0};
  FCropRotAngle = 0;
}

void TFXCropProperty::SetCropSize(const TRect& Value) {
  const TDoubleRect d{static_cast<double>(Value.Left), static_cast<double>(Value.Top),
                      static_cast<double>(Value.Right), static_cast<double>(Value.Bottom)};
  // The three margin sets are independent: only the one for FCropUnit is written, and the other
  // two keep their values for when the unit changes.
  switch (FCropUnit) {
    case cuPixel: FCropSize = Value; break;
    case cuCm: FCropSizeCm = d; break;
    case cuPercent: FCropSizeRel = d; break;
  }
}

void TFXCropProperty::SetCropSizeCm(const TDoubleRect& Value) {
  switch (FCropUnit) {
    case cuPixel:
      // The members are margins, not coordinates: a left margin of 2.7 becomes 2, while a right
      // margin of 2.2 becomes 3.
      FCropSize = TRect{RoundSaturated(std::floor(Value.Left)), RoundSaturated(std::floor(Value.Top)),
                        RoundSaturated(std::ceil(Value.Right)), RoundSaturated(std::ceil(Value.Bottom))};
      break;
    case cuCm: FCropSizeCm = Value; break;
    case cuPercent: FCropSizeRel = Value; break;
  }
}

// The target depends on FCropUnit, not on which setter is called, so both setters can share one
// body.
void TFXCropProperty::SetCropSizeRel(const TDoubleRect& Value) { SetCropSizeCm(Value); }

bool TFXCropProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TBitmapFXProperty::SaveToStream(Stream, Header)) return false;
  return WriteOwnBlock(Stream, [&] {
    // Order and sizes here are the stored layout that LoadFromStream relies on: 16 + 32 + 1 + 1 +
    // 32 + 8 + 8 + 8 + 4 = 110 bytes. Any change needs a matching change there and in its size
    // checks.
    const int32_t size[4] = {FCropSize.Left, FCropSize.Top, FCropSize.Right, FCropSize.Bottom};
    Stream->WriteData(size, 16);
    Stream->WriteData(&FCropSizeCm, 32);
    const uint8_t unit = FCropUnit, positions = FCropPositions;
    Stream->WriteData(&unit, 1);
    Stream->WriteData(&positions, 1);
    Stream->WriteData(&FCropSizeRel, 32);
    const int32_t offset[2] = {FCropOffset.cx, FCropOffset.cy};
    Stream->WriteData(offset, 8);
    const float offsetCm[2] = {FCropOffsetCm.X, FCropOffsetCm.Y};
    Stream->WriteData(offsetCm, 8);
    const float offsetRel[2] = {FCropOffsetRel.X, FCropOffsetRel.Y};
    Stream->WriteData(offsetRel, 8);
    Stream->WriteSingle(FCropRotAngle);
  });
}

bool TFXCropProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  // Clears old values so that fields missing from an older record end up at their defaults. It has
  // to come before the base class loads, as it also resets FUnitType.
  SetDefaults();
  if (!TBitmapFXProperty::LoadFromStream(Stream, Header)) return false;
  return ReadOwnBlock(Stream, [&](int32_t Payload) {
    // The part shared by all versions: 16 bytes of pixel margins, 32 of centimetre margins, and
    // one byte each for unit and positions.
    NeedPayload(Payload, 50);
    int32_t size[4];
    Stream->ReadData(size, 16);
    FCropSize = TRect{size[0], size[1], size[2], size[3]};
    Stream->ReadData(&FCropSizeCm, 32);
    uint8_t unit = 0, positions = 0;
    Stream->ReadData(&unit, 1);
    Stream->ReadData(&positions, 1);
    // An unknown unit falls back to centimetres, and the mask below drops bits that stand for no
    // edge, so the switches over FCropUnit always find a case.
    FCropUnit = unit <= cuPercent ? static_cast<TCropUnit>(unit) : cuCm;
    FCropPositions = positions & AllCropPositions;
    if (Header.Version == 3) {
      NeedPayload(Payload, 110);
      Stream->ReadData(&FCropSizeRel, 32);
      int32_t offset[2];
      Stream->ReadData(offset, 8);
      FCropOffset = TSize{offset[0], offset[1]};
      float f[2];
      Stream->ReadData(f, 8);
      FCropOffsetCm = TFloatPoint{f[0], f[1]};
      Stream->ReadData(f, 8);
      FCropOffsetRel = TFloatPoint{f[0], f[1]};
      FCropRotAngle = Stream->ReadSingle();
    } else if (Header.Version < 3 && Payload >= 82) {
      // Older records held the relative margins in percent.
      TDoubleRect rel;
      Stream->ReadData(&rel, 32);
      // Dividing brings old values to the fractions used now: a stored 25 becomes 0.25. The 82
      // bytes asked for above are the common 50 plus these 32.
      FCropSizeRel = TDoubleRect{rel.Left / 100, rel.Top / 100, rel.Right / 100, rel.Bottom / 100};
    }
  });
}

// Begins with the whole bitmap and moves in only the edges that FCropPositions allows. The offset
// is returned separately and not added to the rectangle; FCropRotAngle is not applied. Large
// margins can cross, leaving Left beyond Right, so callers must be ready for that.
TDoubleRect TFXCropProperty::TranslateToPixelRectWithoutRot(int32_t W, int32_t H, TFloatPoint& Offset) const {
  TDoubleRect r{0, 0, static_cast<double>(W), static_cast<double>(H)};
  auto margin = [&](TCropPosition P, bool Horizontal) -> double {
    double m = 0;
    switch (FCropUnit) {
      case cuPixel: {
        // The array order must match TCropPosition, since P is used as the index.
        const int32_t v[4] = {FCropSize.Left, FCropSize.Top, FCropSize.Right, FCropSize.Bottom};
        m = v[P];
        break;
      }
      case cuCm: {
        const double v[4] = {FCropSizeCm.Left, FCropSizeCm.Top, FCropSizeCm.Right, FCropSizeCm.Bottom};
        m = UnitToPixel(static_cast<float>(v[P]));
        break;
      }
      case cuPercent: {
        const double v[4] = {FCropSizeRel.Left, FCropSizeRel.Top, FCropSizeRel.Right, FCropSizeRel.Bottom};
        m = v[P] * (Horizontal ? W : H);
        break;
      }
    }
    // A negative margin counts as zero, so cropping cannot extend the picture past its own edges.
    return std::max(m, 0.0);
  };
  if (HasCropPosition(FCropPositions, cpLeft)) r.Left = margin(cpLeft, true);
  if (HasCropPosition(FCropPositions, cpTop)) r.Top = margin(cpTop, false);
  // Right and bottom margins are measured from the far edge: a fraction of 0.25 on a width of 200
  // gives 200 - 50 = 150.
  if (HasCropPosition(FCropPositions, cpRight)) r.Right = W - margin(cpRight, true);
  if (HasCropPosition(FCropPositions, cpBottom)) r.Bottom = H - margin(cpBottom, false);
  switch (FCropUnit) {
    case cuPixel:
      Offset = TFloatPoint{static_cast<float>(FCropOffset.cx), static_cast<float>(FCropOffset.cy)};
      break;
    case cuCm: Offset = TFloatPoint{UnitToPixel(FCropOffsetCm.X), UnitToPixel(FCropOffsetCm.Y)}; break;
    case cuPercent:
      Offset = TFloatPoint{static_cast<float>(W) * FCropOffsetRel.X, static_cast<float>(H) * FCropOffsetRel.Y};
      break;
  }
  return r;
}

// Takes a plain integer so that a value outside the enumeration can reach the default case and be
// reported.
TUnitType TFXCropProperty::CropUnitToUnitType(int32_t Value) {
  switch (Value) {
    case cuPixel: return utPixel;
    case cuCm: return utCentimeter;
    case cuPercent: return utPercent;
    default: throw EConvertError(Format(LoadResString(SCropUnitNotConvertible), Value));
  }
}

double TFXCropProperty::ConvertCropUnitValue(double Value, TCropUnit SrcUnit, TCropUnit DstUnit) const {
  // This test comes before the one for equal units, so percent to percent also yields 1.0 and not
  // Value.
  if (SrcUnit == cuPercent || DstUnit == cuPercent) return 1.0;
  if (SrcUnit == DstUnit) return Value;
  const double perInch = UnitsPerInch(utCentimeter);
  // With FDPI at 96, 192 pixels are two inches and give twice perInch; the line below is the exact
  // inverse.
  if (SrcUnit == cuPixel) return Value / FDPI * perInch;  // pixels to centimetres
  return Value * FDPI / perInch;                          // centimetres to pixels
}

void TFXCropProperty::UpdateVDH(TTimeRect& Value, const TSize& BitmapSize) const {
  TFloatPoint offset{0, 0};
  const TDoubleRect r = TranslateToPixelRectWithoutRot(BitmapSize.cx, BitmapSize.cy, offset);
  const double w = BitmapSize.cx, h = BitmapSize.cy;
  // The offset shifts both opposite edges alike: on a width of 200, edges 50 and 150 with an
  // offset of 10 become 0.3 and 0.8. BitmapSize must not be zero, as both sides are divisors.
  Value.SetBounds(TDoubleRect{(r.Left + offset.X) / w, (r.Top + offset.Y) / h, (r.Right + offset.X) / w,
                              (r.Bottom + offset.Y) / h});
  Value.SetRotationAngle(0);
}

void TFXCropProperty::SetVDHValue(const TTimeRect& NewValue, const TSize& BitmapSize) {
  const double w = BitmapSize.cx, h = BitmapSize.cy;
  // The editor gives edge positions while the settings hold margins, so the far edges are turned
  // round: a right edge at 0.8 is a margin of 0.2, or 40 pixels on a width of 200.
  const double l = NewValue.Left(), t = NewValue.Top(), rr = 1 - NewValue.Right(), b = 1 - NewValue.Bottom();
  switch (FCropUnit) {
    case cuCm:
      FCropSizeCm = TDoubleRect{ConvertCropUnitValue(l * w, cuPixel, cuCm), ConvertCropUnitValue(t * h, cuPixel, cuCm),
                                ConvertCropUnitValue(rr * w, cuPixel, cuCm), ConvertCropUnitValue(b * h, cuPixel, cuCm)};
      break;
    case cuPercent: FCropSizeRel = TDoubleRect{l, t, rr, b}; break;
    // Leaves before Changed, so no change is announced when nothing was stored.
    default: return;  // pixel margins are not set from the editor
  }
  Changed();
}

bool TFXCropProperty::ValidateVDHValue(const TTimeRect& OldValue, TTimeRect& NewValue, TToolMode ChangeMode) const {
  const TDoubleRect o = OldValue.GetBounds();
  TDoubleRect n = NewValue.GetBounds();
  // Relies on the resize modes standing next to each other in TToolMode; a new mode placed between
  // them would be treated as a resize.
  if (ChangeMode >= tmResizeLeft && ChangeMode <= tmResizeBottomLeft) {
    // An edge that may not be cut returns to its old place; the others are held within 0 to 1.
    auto edge = [&](double& N, double O, TCropPosition P) { N = HasCropPosition(FCropPositions, P) ? std::clamp(N, 0.0, 1.0) : O; };
    edge(n.Left, o.Left, cpLeft);
    edge(n.Top, o.Top, cpTop);
    edge(n.Right, o.Right, cpRight);
    edge(n.Bottom, o.Bottom, cpBottom);
    NewValue.SetBounds(n);
    return true;
  }
  if (ChangeMode == tmMove) {
    double cx = (n.Left + n.Right) / 2, cy = (n.Top + n.Bottom) / 2;
    double w = n.Right - n.Left, h = n.Bottom - n.Top;
    if (HasCropPosition(FCropPositions, cpLeft) && HasCropPosition(FCropPositions, cpRight)) {
      // Pushes the rectangle back by as much as it sticks out: edges at -0.1 and 0.4 have their
      // centre at 0.15, which moves to 0.25 and gives 0 to 0.5.
      cx = cx - std::min(n.Left, 0.0) + std::min(1 - n.Right, 0.0);
    } else {
      // Moving along an axis shifts both of its edges, so if either one is locked, the old centre
      // and size are restored for that axis.
      cx = (o.Left + o.Right) / 2;
      w = o.Right - o.Left;
    }
    if (HasCropPosition(FCropPositions, cpTop) && HasCropPosition(FCropPositions, cpBottom)) {
      cy = cy - std::min(n.Top, 0.0) + std::min(1 - n.Bottom, 0.0);
    } else {
      cy = (o.Top + o.Bottom) / 2;
      h = o.Bottom - o.Top;
    }
    n = TDoubleRect{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
    NewValue.SetBounds(n);
    auto inside = [](double V) { return V >= 0 && V <= 1; };
    // A rectangle larger than the bitmap still sticks out after the correction and is refused,
    // though NewValue already holds the corrected bounds by then.
    return inside(n.Left) && inside(n.Top) && inside(n.Right) && inside(n.Bottom);
  }
  // Other modes, such as tmRotate, are refused and leave NewValue untouched.
  return false;
}

// ---- effects ---------------------------------------------------------------------------------------

void TFXTransformation::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  // Stops before Matrix divides by the width and height.
  if (IsEmptyPicture(Bitmap.get())) return;
  const TFloatMatrix own = Props<TFXTransformationProperty>().Matrix(Bitmap->BoundsRect());
  // Stored values that make no number (infinite or not a number) change nothing.
  for (const auto& column : own)
    for (float v : column)
      if (!std::isfinite(v)) return;
  Matrix = Mult(Matrix, own);  // the effect's own step first, then the bake's translation
}

void TFXRotation::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  const auto& p = Props<TFXRotationProperty>();
  // Without the flag the turn stays a matrix step with its centre and random spread. With it, the
  // pixels are turned at once by RotAngle alone and no further step is added to the matrix.
  if (!p.FCropStretchInnerRect) {
    TFXTransformation::ApplyEffect(Bitmap, Matrix);
    return;
  }
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get()) || !std::isfinite(p.Transformation.RotAngle)) return;
  // If no turned picture comes back, the baked one stays in use.
  if (Ref<IBitmap32> turned = RotateBitmap32(Bitmap.get(), true, p.Transformation.RotAngle)) Bitmap = turned;
}

void TFXMirror::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  const TMirrorType align = Props<TFXMirrorProperty>().FAlign;
  switch (align) {
    // Top and bottom alignments mirror across a horizontal axis, like the centred case; the
    // default covers mtVerticallyCentered, mtLeft and mtRight.
    case mtHorizontallyCentered:
    case mtTop:
    case mtBottom: Bitmap->FlipVert(); break;
    default: Bitmap->FlipHorz(); break;
  }
  const float w = static_cast<float>(Bitmap->GetWidth()), h = static_cast<float>(Bitmap->GetHeight());
  // The side alignments also move the mirrored picture by its full size, so it lands next to where
  // it was: mtLeft on a width of 300 shifts it by -300. The centred types stay in place.
  switch (align) {
    case mtLeft: MatrixTranslate(Matrix, -w, 0); break;
    case mtRight: MatrixTranslate(Matrix, w, 0); break;
    case mtTop: MatrixTranslate(Matrix, 0, -h); break;
    case mtBottom: MatrixTranslate(Matrix, 0, h); break;
    default: break;
  }
}

void TFXCrop::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  const TDrawMode drawMode = Bitmap->GetDrawMode();
  const TCombineMode combineMode = Bitmap->GetCombineMode();
  TFloatPoint offset{0, 0};
  const TDoubleRect d = Props<TFXCropProperty>().TranslateToPixelRectWithoutRot(Bitmap->GetWidth(), Bitmap->GetHeight(), offset);
  TRect r{RoundSaturated(d.Left), RoundSaturated(d.Top), RoundSaturated(d.Right), RoundSaturated(d.Bottom)};
  // Margins that leave nothing give an empty rectangle, so the result is an empty picture and not
  // one of negative size.
  if (!IntersectRect(r, r, Bitmap->BoundsRect())) r = TRect{0, 0, 0, 0};

  Ref<IBitmap32> result = CreateInterfaceOf<IBitmap32>();
  result->SetDrawMode(drawMode);
  result->SetCombineMode(combineMode);
  result->SetStretchFilter(Bitmap->GetStretchFilter());
  // Drawing would otherwise follow the picture's own blend settings; opaque mode copies the pixels
  // as they are. The source may be referenced elsewhere, so its modes are put back after the copy.
  Bitmap->SetDrawMode(dmOpaque);
  Bitmap->SetCombineMode(cmBlend);
  result->SetSize(r.Width(), r.Height());
  result->ResetClipRect();
  result->Clear(0);
  if (!IsEmptyPicture(result.get())) Bitmap->DrawTo(result.get(), result->BoundsRect(), r);
  Bitmap->SetDrawMode(drawMode);
  Bitmap->SetCombineMode(combineMode);
  Bitmap = result;
  // Moves the smaller picture to where its content was: with 50 pixels cut on the left it shifts
  // right by 50, plus the offset set by the user.
  MatrixTranslate(Matrix, static_cast<float>(r.Left) + offset.X, static_cast<float>(r.Top) + offset.Y);
}

}  // namespace qb
