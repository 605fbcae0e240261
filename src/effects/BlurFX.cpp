/*
 * Stores the settings of the blur and sharpen effects and applies them to the bitmap. Each
 * settings class writes its base part first and then one block of its own, and reads them back in
 * that order. The blur works by resampling, so it first draws the pending matrix into the pixels
 * and may enlarge the bitmap; the sharpen effect lays a processed copy over the unchanged size and
 * leaves the matrix alone. Both leave an empty picture as it is.
 */
#include "effects/BlurFX.h"

#include <algorithm>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace qb {

// ---- settings ------------------------------------------------------------------------------------

Ref<IGUIDList> TFXBlurProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{421D058D-92A5-4C9E-8D63-2D4408D254E0}"_guid);
  return list;
}
bool TFXBlurProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] { S->WriteSingle(FFactor); });
}
bool TFXBlurProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) { FFactor = S->ReadSingle(); });
}

Ref<IGUIDList> TFXSharpenProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{3F1E0872-9D18-4084-BB4B-420E520DA9F3}"_guid);
  return list;
}
bool TFXSharpenProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] { S->WriteInteger(FSharpenValue); });
}
bool TFXSharpenProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) { FSharpenValue = S->ReadInteger(); });
}

// ---- effects -------------------------------------------------------------------------------------

float TFXBlur::UsedFactor(float Factor) noexcept {
  // Written as a negated comparison because every comparison with NaN is false, so NaN takes this
  // branch too.
  if (!(Factor > 0.1f)) return 0.1f;  // also a stored NaN
  if (Factor >= 0.9f) return 0.9f;
  return Factor;
}

void TFXBlur::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  // Lies between about 0.1 and 0.9, so the division 1 / s further down stays finite and gives a
  // rim of 1 to 10 pixels.
  const float s = 1.0f - UsedFactor(Props<TFXBlurProperty>().FFactor);
  const int32_t w = Bitmap->GetWidth(), h = Bitmap->GetHeight();
  const TStretchFilter filter = Bitmap->GetStretchFilter();
  const TDrawMode mode = Bitmap->GetDrawMode();
  // Opaque mode copies pixels together with their alpha instead of blending them.
  Bitmap->SetDrawMode(dmOpaque);
  Bitmap->SetStretchFilter(sfMitchell);
  // A picture narrower than 1 / s pixels would shrink to nothing: it keeps one pixel.
  const int32_t sw = std::max<int32_t>(1, static_cast<int32_t>(RoundHalfEven(static_cast<double>(w) * s)));
  const int32_t sh = std::max<int32_t>(1, static_cast<int32_t>(RoundHalfEven(static_cast<double>(h) * s)));
  Ref<IBitmap32> small = StretchToNewBitmap32(Bitmap.get(), sw, sh);
  if (FQuality == fxqNonRealtime) {
    Ref<IBitmap32> rimmed = CreateInterfaceOf<IBitmap32>();
    rimmed->SetSize(sw + 2, sh + 2);
    rimmed->Clear(0);
    rimmed->SetDrawMode(dmOpaque);
    small->SetDrawMode(dmOpaque);
    small->DrawTo(rimmed.get(), 1, 1);
    small = rimmed;
    small->SetStretchFilter(sfMitchell);
    // One pixel of the small copy covers 1 / s pixels of the result. With 200 x 100 pixels and
    // factor 0.8, s is 0.2: the copy is 40 x 20, with rim 42 x 22, m is 5 and the picture becomes
    // 210 x 110, again five times the copy.
    const int32_t m = static_cast<int32_t>(RoundHalfEven(1.0 / static_cast<double>(s)));
    Bitmap->SetSize(w + 2 * m, h + 2 * m);
    small->DrawTo(Bitmap.get(), Bitmap->BoundsRect(), small->BoundsRect());
    // Moves the enlarged picture back by the rim, so its content stays in place.
    MatrixTranslate(Matrix, static_cast<float>(-m), static_cast<float>(-m));
  } else {
    small->SetStretchFilter(sfMitchell);
    small->SetDrawMode(dmOpaque);
    small->DrawTo(Bitmap.get(), Bitmap->BoundsRect(), small->BoundsRect());
  }
  // The caller's filter and draw mode were replaced only for the resampling.
  Bitmap->SetStretchFilter(filter);
  Bitmap->SetDrawMode(mode);
}

void TFXSharpen::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  Ref<IBitmap32> sharp = Bitmap->Clone();
  sharp->SetDrawMode(Bitmap->GetDrawMode());
  TBitmap32* s = AsTBitmap32(sharp.get());
  // The weights add up to 1, so even areas keep their value: 9 * 100 - 8 * 100 = 100.
  SharpenBitmap32(s, 9);
  // Only the colour channels are sharpened: the copy keeps the picture's alpha.
  CopyAlphaChannel(AsTBitmap32(Bitmap.get()), s);
  // Limited before the cast, since a negative stored value would turn into a huge unsigned alpha.
  sharp->SetMasterAlpha(static_cast<uint32_t>(std::clamp<int32_t>(Props<TFXSharpenProperty>().FSharpenValue, 0, 255)));
  sharp->DrawTo(Bitmap.get(), 0, 0);
}

}  // namespace qb
