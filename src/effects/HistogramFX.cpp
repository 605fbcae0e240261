#include "effects/HistogramFX.h"

#include <cstring>

#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace qb {

// ---- settings ------------------------------------------------------------------------------------

Ref<IGUIDList> TFXHistogramCorrectionProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{BDE85185-0E81-42D0-99BD-6B2D44D8893F}"_guid);
  return list;
}

Ref<IGUIDList> TFXAutoLightCorrectionProperty::GetPropertySheets() { return TBitmapFXProperty::GetPropertySheets(); }

// Own block: black point, white point (4 bytes each), combine mode (1 byte), then the channel
// set as a count byte and one ordinal byte per member in ascending order.
bool TFXHistogramCorrectionProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteCardinal(FBlackPoint);
    S->WriteCardinal(FWhitePoint);
    S->WriteByte(static_cast<uint8_t>(FChannelCombineMode));
    uint8_t members[5];
    uint8_t n = 0;
    for (uint8_t c = hgcRed; c <= hgcIntensity; ++c)
      if (FChannels & HistogramChannel(static_cast<TKVHistogramChannel>(c))) members[n++] = c;
    S->WriteByte(n);
    for (uint8_t i = 0; i < n; ++i) S->WriteByte(members[i]);
  });
}

bool TFXHistogramCorrectionProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FBlackPoint = S->ReadCardinal();
    FWhitePoint = S->ReadCardinal();
    FChannelCombineMode = static_cast<TKVHistogramChannelCombineMode>(S->ReadByte());
    FChannels = 0;
    const uint8_t n = S->ReadByte();
    for (uint8_t i = 0; i < n; ++i) {
      const uint8_t c = S->ReadByte();
      // Only the five channels exist; another ordinal names no member of the set.
      if (c <= hgcIntensity) FChannels |= HistogramChannel(static_cast<TKVHistogramChannel>(c));
    }
  });
}

void TFXHistogramCorrectionProperty::AutoFindBlackWhite(IBitmap32* Src) {
  if (IsEmptyPicture(Src)) return;
  int64_t darkest = 255, brightest = 0;
  const int32_t w = Src->GetWidth(), h = Src->GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* row = Src->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const TColor32 c = row[x];
      const uint32_t a = AlphaComponent(c);
      if (a == 0) continue;
      const uint32_t sum = uint32_t{RedComponent(c)} + GreenComponent(c) + BlueComponent(c);
      const int64_t intensity = RoundHalfEven(static_cast<double>(sum) * a / 255.0 / 3.0);
      if (intensity < darkest) {
        darkest = intensity;
        FBlackPoint = c;
      }
      if (intensity > brightest) {
        brightest = intensity;
        FWhitePoint = c;
      }
    }
  }
}

// ---- effects -------------------------------------------------------------------------------------

namespace {

bool HasVisiblePixel(IBitmap32* Bitmap) {
  const TColor32* p = Bitmap->GetBits();
  const std::size_t n = static_cast<std::size_t>(Bitmap->GetWidth()) * static_cast<std::size_t>(Bitmap->GetHeight());
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] >> 24) return true;
  return false;
}

}  // namespace

void ApplyHistogramCorrection(Ref<IBitmap32>& Bitmap, const TFXHistogramCorrectionProperty& Settings) {
  if (Settings.FChannels & (HistogramChannel(hgcValue) | HistogramChannel(hgcIntensity)))
    throw Exception(LoadResString(SUnsupportedHistogramChannel));
  if (IsEmptyPicture(Bitmap.get())) return;
  // Without any visible pixel the histograms are empty and give no levels: nothing to stretch.
  if (!HasVisiblePixel(Bitmap.get())) return;
  // The histogram counts a pixel by its own alpha (level Round(channel x alpha / 256), pixels of
  // alpha 0 not at all): that is the bitmap layer's weighting of a blending picture at master
  // alpha 255, so the picture is looked at that way while the levels are taken.
  TBitmap32* src = AsTBitmap32(Bitmap.get());
  const TDrawMode drawMode = src->GetDrawMode();
  const uint32_t masterAlpha = src->GetMasterAlpha();
  src->SetDrawMode(dmBlend);
  src->SetMasterAlpha(255);
  Owned<TBitmap32> corrected;
  bool ok = false;
  {
    auto restore = Finally([&] {
      src->SetDrawMode(drawMode);
      src->SetMasterAlpha(masterAlpha);
    });
    ok = ApplyHistogramOperation(src, corrected, Settings.FBlackPoint, Settings.FWhitePoint, Settings.FChannels,
                                 Settings.FChannelCombineMode);
  }
  if (!ok || !corrected) return;
  Ref<IBitmap32> result = Bitmap->Clone();
  std::memcpy(result->GetBits(), corrected->Bits(),
              static_cast<std::size_t>(Bitmap->GetWidth()) * static_cast<std::size_t>(Bitmap->GetHeight()) * 4u);
  Bitmap = result;
}

void TFXHistogramCorrection::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  ApplyHistogramCorrection(Bitmap, Props<TFXHistogramCorrectionProperty>());
}

void TFXAutoLightCorrection::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  auto& settings = Props<TFXAutoLightCorrectionProperty>();
  settings.AutoFindBlackWhite(Bitmap.get());
  ApplyHistogramCorrection(Bitmap, settings);
}

}  // namespace qb
