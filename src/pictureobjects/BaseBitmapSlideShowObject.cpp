/*
 * Computes where a picture lands in its frame, and copies, saves and loads the settings behind
 * that: placement, fill, blend mode and turn. The placement has no field of its own; it is the
 * bounds of key frame 0 in the movement track, so code that clears the track has to refill that
 * frame. Loading lets the base class read its part first, then replaces the track and settings,
 * and restores the default key frame if reading stopped early. Automatic fill is decided in
 * QueryInformation from the object's track number and its count of movement key frames.
 */
#include "pictureobjects/BaseBitmapSlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"

#include <algorithm>
#include <cstring>

#include "animation/MathTools.h"
#include "pictureobjects/PlacementProperties.h"
#include "streams/files/FileDecrypter.h"
#include "streams/files/Filenames.h"

namespace qb {

// ---- placement rectangle ----

TRect AlignPlacedRect(const TRect& R, const TRect& Area, TPlacementMode PlacementMode) {
  // Only the size of R counts; its position is dropped. A rectangle larger than Area is not cut:
  // width 140 centred in an area from 10 to 110 gives left = 10 + (100 - 140) / 2 = -10, so it
  // overhangs by 20 on both sides.
  const int32_t w = R.Width();
  const int32_t h = R.Height();
  int32_t left = Area.Left;
  switch (PlacementMode) {
    case pmCenter:
    case pmTopCenter:
    case pmBottomCenter:
      left = Area.Left + (Area.Width() - w) / 2;
      break;
    case pmTopRight:
    case pmBottomRight:
    case pmCenterRight:
      left = Area.Right - w;
      break;
    default:
      break;
  }
  int32_t top = Area.Top;
  switch (PlacementMode) {
    case pmCenter:
    case pmCenterLeft:
    case pmCenterRight:
      top = Area.Top + (Area.Height() - h) / 2;
      break;
    case pmBottomLeft:
    case pmBottomRight:
    case pmBottomCenter:
      top = Area.Bottom - h;
      break;
    default:
      break;
  }
  return TRect{left, top, left + w, top + h};
}

TRect CalcPlacementRect(int32_t PictureWidth, int32_t PictureHeight, const TDoubleRect& P,
                        TBitmapStretchMode Proportions, bool Stretch, TPlacementMode PlacementMode, const TRect& Frame) {
  const double fw = Frame.Width();
  const double fh = Frame.Height();
  // Each edge is rounded by itself instead of rounding a width, so two placements that share a
  // relative edge also share the pixel edge, without gap or overlap.
  const TRect area{Frame.Left + RoundSaturated(P.Left * fw), Frame.Top + RoundSaturated(P.Top * fh),
                   Frame.Left + RoundSaturated(P.Right * fw), Frame.Top + RoundSaturated(P.Bottom * fh)};
  TRect r;
  if (!Stretch) {
    r = TRect{0, 0, PictureWidth, PictureHeight};
  } else if (Proportions != smKeepRatio || PictureWidth <= 0 || PictureHeight <= 0) {
    r = area;
  } else {
    const int32_t aw = area.Width();
    const int32_t ah = area.Height();
    // Fit to the width first and fall back to the height if that is too tall. A 4000 x 3000
    // picture in a 1920 x 1080 area first gets h = 1440, which exceeds 1080, so h becomes 1080 and
    // w 1440; centred, it starts 240 pixels from the left.
    int32_t w = aw;
    int32_t h = RoundSaturated(static_cast<double>(PictureHeight) / PictureWidth * aw);
    if (h > ah) {
      h = ah;
      w = RoundSaturated(static_cast<double>(PictureWidth) / PictureHeight * ah);
    }
    // At least 1 and at most the area's size (an area of no size keeps its size).
    w = std::max(1, std::min(w, std::max(aw, 1)));
    // The lower bound matters for extreme ratios: a 10000 x 10 picture in an area 100 wide
    // computes a height of 0.1, which rounds to 0 and is raised to 1.
    h = std::max(1, std::min(h, std::max(ah, 1)));
    r = TRect{0, 0, w, h};
  }
  return AlignPlacedRect(r, area, PlacementMode);
}

// ---- orientation ----

int32_t ExifOrientationFromText(const std::string& Text) {
  if (Text == "Clockwise 90") return 1;
  if (Text == "Rotated 180") return 2;
  if (Text == "CounterClockwise 90") return 3;
  return 0;
}

// Quarter turns exchange the bitmap's width and height, so sizes read before this call no longer
// hold for orientations 1 and 3.
void ApplyOrientation(TBitmap32* Bitmap, int32_t Orientation) {
  if (!Bitmap) return;
  switch (Orientation) {
    case 1:
      Bitmap->Rotate270();
      break;
    case 2:
      Bitmap->Rotate180();
      break;
    case 3:
      Bitmap->Rotate90();
      break;
    default:
      break;
  }
}

namespace {

// An enumeration byte of a record; values outside the enumeration keep Current.
template <class E>
E EnumByte(uint8_t Value, E Last, E Current) {
  // Last has to be the highest enumerator, since only the upper end is checked. The callers below
  // pass a fixed default as Current, so an unknown byte resets the setting instead of keeping its
  // previous value.
  return Value <= static_cast<uint8_t>(Last) ? static_cast<E>(Value) : Current;
}

}  // namespace

// ---- the object ----

TBaseBitmapSlideShowObject::TBaseBitmapSlideShowObject()
    : FMoveBounds(NewOwned<TPictureMoveTrack>()), FMoveBoundsView(nullptr) {
  // The view stays valid because loading and assigning refill this same track object rather than
  // replacing it.
  FMoveBoundsView.SetTrack(FMoveBounds.get());
  SetMoveableToDefault();
  FProperties = Ref<IProperty>(New<TBaseBitmapSlideShowObjectBasicProperties>(AsIInterface(), AsIInterface()));
}

TBaseBitmapSlideShowObject::~TBaseBitmapSlideShowObject() = default;

void TBaseBitmapSlideShowObject::BeforeDestruction() {
  // The record was built on this object's own interface, so it is let go before the inherited
  // teardown begins.
  FProperties = nullptr;
  TPreviewEditorSlideShowObject::BeforeDestruction();
}

void TBaseBitmapSlideShowObject::SetMoveableToDefault() {
  FMoveBounds->Clear();
  TTimeRect* k = FMoveBounds->Add();
  k->SetTime(0);
  k->SetBounds(TDoubleRect{0, 0, 1, 1});
}

// Not a pure read: on an empty track it inserts the default key frame. For a moving picture the
// result is the start position only.
TDoubleRect TBaseBitmapSlideShowObject::GetPlacement() {
  if (FMoveBounds->Count() == 0) SetMoveableToDefault();
  return FMoveBounds->GetItem(0)->GetBounds();
}

void TBaseBitmapSlideShowObject::SetPlacement(const TDoubleRect& P) {
  if (FMoveBounds->Count() == 0) SetMoveableToDefault();
  TTimeRect* first = FMoveBounds->GetItem(0);
  if (first->GetBounds() != P) first->SetBounds(P);
}

// Does not load metadata itself, so a picture whose metadata was not loaded yet reports 0, the
// same as an upright one.
int32_t TBaseBitmapSlideShowObject::ReadExifOrientation() {
  if (!HasMetaData()) return 0;
  return ExifOrientationFromText(GetTagValue("Exif", "Orientation"));
}

int32_t TBaseBitmapSlideShowObject::GetOrientationFinally() {
  // The adjustment turns back: a clockwise turn by the user subtracts one quarter.
  static constexpr int32_t kAdjust[4] = {0, 3, 2, 1};
  // Adding 3 is the same as subtracting 1 modulo 4, which keeps the sum from going negative. EXIF
  // 1 with adjustment 1 gives (1 + 3) % 4 = 0; EXIF 0 with adjustment 1 gives 3. The mask keeps
  // the table index within 0 to 3.
  return (ReadExifOrientation() + kAdjust[FOrientationAdjust & 3]) % 4;
}

void TBaseBitmapSlideShowObject::UpdateOrientation() {
  // The reload has to come first, because ReadExifOrientation looks only at loaded metadata.
  // Storing the EXIF value as the adjustment cancels it in GetOrientationFinally: for 3 the sum is
  // 3 + 1 = 4, which gives 0.
  LoadMetaData(true);
  FOrientationAdjust = static_cast<TImageOrientation>(ReadExifOrientation() & 3);
}

bool TBaseBitmapSlideShowObject::SaveToKVFStream(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPreviewEditorSlideShowObject::SaveToKVFStream(KVF, Header)) return false;
  bool open = false;
  try {
    const TDoubleRect p = GetPlacement();
    KVF.BeginSubChunk(0);
    open = true;
    // The order and widths here have to match DoLoadFromKVFStreamV6. Only key frame 0 goes into
    // this chunk, and FStretch is not written.
    KVF.WriteByte(static_cast<uint8_t>(FKeepProportions));
    KVF.WriteByte(FPlacementMode);
    KVF.WriteDouble(p.Left);
    KVF.WriteDouble(p.Top);
    KVF.WriteDouble(p.Right);
    KVF.WriteDouble(p.Bottom);
    KVF.WriteByte(FFillBackgroundMode);
    KVF.WriteCardinal(FFillColor);
    KVF.WriteByte(FBlendMode);
    KVF.WriteByte(FOrientationAdjust);
    // Cleared before the call, so that an EndSubChunk that raises is not called a second time by
    // the handler.
    open = false;
    KVF.EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        KVF.EndSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

bool TBaseBitmapSlideShowObject::DoLoadFromKVFStreamV6(TKVFStreamWinTypes& KVF, TPropertyHeader& Header) {
  if (!TPreviewEditorSlideShowObject::DoLoadFromKVFStreamV6(KVF, Header)) return false;
  bool ok = true;
  bool open = false;
  try {
    KVF.BeginReadSubChunk();
    open = true;
    // Later key frames of an earlier movement must go too; SetPlacement alone would change only
    // key frame 0.
    ClearMoveable();
    FKeepProportions = EnumByte(KVF.ReadByte(), TBitmapStretchMode::smStretch, smKeepRatio);
    FPlacementMode = EnumByte(KVF.ReadByte(), pmCenterRight, pmCenter);
    TDoubleRect p;
    p.Left = KVF.ReadDouble();
    p.Top = KVF.ReadDouble();
    p.Right = KVF.ReadDouble();
    p.Bottom = KVF.ReadDouble();
    SetPlacement(p);
    // The record holds no stretch flag, so a loaded object is set to stretch whatever it had
    // before.
    FStretch = true;
    const uint8_t fill = KVF.ReadByte();
    // The same byte has two meanings: from version 2 on it is an enumeration value, before that a
    // flag in which any non-zero value means on.
    if (Header.Version > 1)
      FFillBackgroundMode = EnumByte(fill, fbAuto, fbAuto);
    else
      FFillBackgroundMode = fill != 0 ? fbOn : fbOff;
    FFillColor = KVF.ReadCardinal();
    FBlendMode = EnumByte(KVF.ReadByte(), bmMax, bmOpaque);
    // Older records end before this byte; reading it would run past their data, so the adjustment
    // keeps its present value.
    if (Header.Version > 1) FOrientationAdjust = EnumByte(KVF.ReadByte(), ioCounterClockWise90, ioNormal);
    open = false;
    KVF.SkipSubChunk();
  } catch (const Exception&) {
    if (open) try {
        KVF.SkipSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    // Settings read before the error stay applied; nothing is rolled back.
    ok = false;
  }
  // GetPlacement and drawing need key frame 0: a part that stopped before the placement was
  // applied must not leave the track empty.
  if (FMoveBounds->Count() == 0) SetMoveableToDefault();
  return ok;
}

bool TBaseBitmapSlideShowObject::DoLoadFromKVFStreamV5(TKVFStreamWinTypes& KVF) {
  if (!TPreviewEditorSlideShowObject::DoLoadFromKVFStreamV5(KVF)) return false;
  bool ok = true;
  try {
    ReadOldPlacement(KVF, true);
  } catch (const Exception&) {
    ok = false;
  }
  if (FMoveBounds->Count() == 0) SetMoveableToDefault();
  return ok;
}

void TBaseBitmapSlideShowObject::ReadOldPlacement(TKVFStreamWinTypes& KVF, bool NonZeroFillMeansOn) {
  FKeepProportions = KVF.ReadByte() != 0 ? smKeepRatio : TBitmapStretchMode::smStretch;
  FPlacementMode = EnumByte(KVF.ReadByte(), pmCenterRight, pmCenter);
  TDoubleRect p;
  p.Left = KVF.ReadDouble();
  p.Top = KVF.ReadDouble();
  p.Right = KVF.ReadDouble();
  p.Bottom = KVF.ReadDouble();
  // Cleared only after all four doubles have arrived, so an error while reading them leaves the
  // previous track in place.
  ClearMoveable();
  SetPlacement(p);
  (void)KVF.ReadByte();
  FStretch = true;
  const bool fill = KVF.ReadByte() != 0;
  // With NonZeroFillMeansOn false the flag is inverted: byte 0 gives fbOn and byte 1 gives fbOff.
  // This form cannot yield fbAuto.
  FFillBackgroundMode = fill == NonZeroFillMeansOn ? fbOn : fbOff;
  FFillColor = KVF.ReadCardinal();
  FBlendMode = EnumByte(KVF.ReadByte(), bmMax, bmOpaque);
}

Ref<IGUIDList> TBaseBitmapSlideShowObject::QueryTasks() {
  Ref<IGUIDList> list = TPreviewEditorSlideShowObject::QueryTasks();
  list->Add(PlacementTask);
  return list;
}

bool TBaseBitmapSlideShowObject::QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) {
  // The size is checked before the cast because the value is written into the caller's buffer.
  if (!Info || InfoID != tiDefaultTask || Info->Size < static_cast<int32_t>(sizeof(TTaskInfoGuid))) return false;
  static_cast<TTaskInfoGuid*>(Info)->Value = PlacementTask;
  return true;
}

int32_t TBaseBitmapSlideShowObject::QueryTaskProperties(const Guid& ATask, Ref<IBaseMultiPropEditorSrcList>& SrcList) {
  TPreviewEditorSlideShowObject::QueryTaskProperties(ATask, SrcList);
  if (ATask == PlacementTask || ATask == AllPropertiesTask) AppendTaskProperty(SrcList, FProperties.get());
  return 0;
}

void TBaseBitmapSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TPreviewEditorSlideShowObject::DoAssign(Source);
  auto* s = dynamic_cast<TBaseBitmapSlideShowObject*>(Source);
  // A source of another class contributes just the inherited part.
  if (!s || s == this) return;
  FKeepProportions = s->FKeepProportions;
  FPlacementMode = s->FPlacementMode;
  FMoveBounds->Assign(s->FMoveBounds.get());
  // The source's track may have been cleared and not refilled, and copying that would leave no key
  // frame 0 here.
  if (FMoveBounds->Count() == 0) SetMoveableToDefault();
  FStretch = s->FStretch;
  FFillBackgroundMode = s->FFillBackgroundMode;
  FFillColor = s->FFillColor;
  FBlendMode = s->FBlendMode;
  FOrientationAdjust = s->FOrientationAdjust;
}

void TBaseBitmapSlideShowObject::DoChange(TUpdateItemMoreInfo More, TObject* Sender) {
  TPreviewEditorSlideShowObject::DoChange(More, Sender);
  if (More & 1u) Bitmap.Free();
}

bool TBaseBitmapSlideShowObject::IsFixedBitmap() { return FMoveBounds->Count() < 2; }

bool TBaseBitmapSlideShowObject::HasAlphaFormat() {
  Ref<IFilename> f = Query<IFilename>(AsIInterface());
  if (!f) return false;
  std::string name = f->GetFilename();
  // A name that is no plain file, such as a resource of the program ("*resource\...", the default
  // watermark), resolves to nothing; the stored name still tells the picture's format. Without
  // this the default watermark was drawn as an opaque box.
  if (name.empty()) name = f->GetRawFilename();
  if (name.empty()) return false;
  const std::string ext = GetOriginalFileExtension(name);
  // The extension decides, not the pixels: a fully opaque .png still counts as having alpha.
  for (const char* alpha : {".png", ".tif", ".tiff", ".psd", ".gif"})
    if (SameText(ext, alpha)) return true;
  return false;
}

// For alpha formats the stored mode has no effect but is kept, and saving writes the stored one.
TBlendMode TBaseBitmapSlideShowObject::GetBlendMode() { return HasAlphaFormat() ? bmTransparent : FBlendMode; }

TBlendMode TBaseBitmapSlideShowObject::GetDrawBlendMode() {
  // The fill takes precedence over the file's format. The top byte of the colour is its alpha:
  // 0xFF000000 gives bmOpaque, 0x80000000 gives bmTransparent.
  if (GetFillBorder()) return (FFillColor >> 24) == 0xFF ? bmOpaque : bmTransparent;
  return GetBlendMode();
}

bool TBaseBitmapSlideShowObject::GetFillBorder() {
  switch (FFillBackgroundMode) {
    case fbOn:
      return true;
    case fbOff:
      return false;
    default: {
      uint8_t fill[2] = {0, 0};
      int32_t needed = 0;
      // QueryInformation must not call GetFillBorder for the automatic mode, or the two would call
      // each other without end.
      return QueryInformation(soiAutoFillBorder, fill, 2, &needed) == soirOK && fill[0] != 0;
    }
  }
}

TSlideShowObjectInfoResult TBaseBitmapSlideShowObject::QueryInformation(TSlideShowObjectInfo InfoType, void* Res,
                                                                        int32_t ResSize, int32_t* BufferSizeNeeded) {
  const TSlideShowObjectInfoResult inherited =
      TPreviewEditorSlideShowObject::QueryInformation(InfoType, Res, ResSize, BufferSizeNeeded);
  // soirNotAvailable only means the base has no answer, so this class may still give one; other
  // failures go straight back.
  if (inherited != soirOK && inherited != soirNotAvailable) return inherited;
  switch (InfoType) {
    case soiModifiers: {
      // The size is reported before Res is checked, so a caller can learn it by passing null,
      // although the result is then soirInvalidArg.
      if (BufferSizeNeeded) *BufferSizeNeeded = 2;
      if (!Res) return soirInvalidArg;
      if (ResSize < 2) return soirBufferTooSmall;
      uint16_t flags = 0;
      // Flags the base has already written are kept and the movement bit is added to them; without
      // a base answer the buffer's content is ignored.
      if (inherited == soirOK) std::memcpy(&flags, Res, 2);
      if (FMoveBounds->Count() > 1) flags |= 0x0200;
      std::memcpy(Res, &flags, 2);
      return soirOK;
    }
    case soiAutoFillBorder: {
      if (BufferSizeNeeded) *BufferSizeNeeded = 2;
      if (!Res) return soirInvalidArg;
      if (ResSize < 2) return soirBufferTooSmall;
      auto* b = static_cast<uint8_t*>(Res);
      switch (FFillBackgroundMode) {
        case fbOff:
        case fbOn:
          b[0] = FFillBackgroundMode == fbOn ? 1 : 0;
          b[1] = 0;
          break;
        default:
          // Filled only on the lowest track and while the picture does not move; byte 1 says
          // why: 1 filled, 2 on another track, 3 the picture moves.
          if (GetTrack() != 0) {
            b[0] = 0;
            b[1] = 2;
          } else if (FMoveBounds->Count() > 1) {
            b[0] = 0;
            b[1] = 3;
          } else {
            b[0] = 1;
            b[1] = 1;
          }
      }
      return soirOK;
    }
    case soiObjectType:
      if (BufferSizeNeeded) *BufferSizeNeeded = 1;
      if (!Res) return soirInvalidArg;
      if (ResSize < 1) return soirBufferTooSmall;
      *static_cast<uint8_t*>(Res) = 1;
      return soirOK;
    default:
      return inherited;
  }
}

}  // namespace qb
