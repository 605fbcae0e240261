/*
 * Holds the settings and the pixel work of the colour effects: opacity, fill, hue and saturation,
 * channel offsets, gamma, and brightness with contrast. The settings classes share one pattern, in
 * which the base part is stored first and an own block follows whose fields are read in the order
 * they were written. The effects change the bitmap in place and return early for an empty picture.
 * Where pixels are computed here, rows are handed out in blocks through ForEachRowBlock, which
 * works because each result depends on its own pixel alone. Only the gamma effect touches the
 * pending matrix.
 */
#include "effects/ColorFX.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/MathTools.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"

namespace qb {

namespace {

// Changes the list it is given and returns the same one. First places the sheet ahead of those of
// the base class.
Ref<IGUIDList> WithSheet(Ref<IGUIDList> List, const Guid& Sheet, bool First = false) {
  if (First)
    List->Insert(0, Sheet);
  else
    List->Add(Sheet);
  return List;
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------------

Ref<IGUIDList> TFXTransparencyProperty::GetPropertySheets() {
  return WithSheet(TBitmapFXProperty::GetPropertySheets(), "{1400F37D-81B2-4168-A9DD-8950A35ADB1A}"_guid);
}
bool TFXTransparencyProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  // The value is stored as it is; limiting it is left to ApplyEffect.
  return WriteOwnBlock(S, [&] { S->WriteCardinal(MasterAlpha); });
}
bool TFXTransparencyProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) { MasterAlpha = S->ReadCardinal(); });
}

Ref<IGUIDList> TFXColorFillProperty::GetPropertySheets() {
  return WithSheet(TBitmapFXProperty::GetPropertySheets(), "{79AB0875-E143-4572-A965-920C8B4E381B}"_guid);
}
bool TFXColorFillProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  // The block has no field names, so the colour must come before the flag here and in
  // LoadFromStream.
  return WriteOwnBlock(S, [&] {
    S->WriteCardinal(FFillColor);
    S->WriteBool(FConsiderTransparency);
  });
}
bool TFXColorFillProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FFillColor = S->ReadCardinal();
    FConsiderTransparency = S->ReadBool();
  });
}

Ref<IGUIDList> TFXColorizeProperty::GetPropertySheets() {
  return WithSheet(TBitmapFXProperty::GetPropertySheets(), "{5180BEB1-995E-48FF-95CB-735D31AD1E11}"_guid);
}
bool TFXColorizeProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteBool(FColorize);
    S->WriteInteger(FHue);
    S->WriteInteger(FSaturation);
  });
}
bool TFXColorizeProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FColorize = S->ReadBool();
    FHue = S->ReadInteger();
    FSaturation = S->ReadInteger();
  });
}

Ref<IGUIDList> TFXColorCorrectionProperty::GetPropertySheets() {
  return WithSheet(TBitmapFXProperty::GetPropertySheets(), "{E8712A2D-8F09-4748-8229-E6A574DAA23F}"_guid);
}
bool TFXColorCorrectionProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteInteger(FR);
    S->WriteInteger(FG);
    S->WriteInteger(FB);
  });
}
bool TFXColorCorrectionProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FR = S->ReadInteger();
    FG = S->ReadInteger();
    FB = S->ReadInteger();
  });
}

Ref<IGUIDList> TFXGammaCorrectionProperty::GetPropertySheets() {
  // The only settings class here whose own sheet goes in front of the inherited ones.
  return WithSheet(TBitmapFXProperty::GetPropertySheets(), "{EF883E4D-A7A4-450F-B5FD-AD763E0C426E}"_guid, true);
}
bool TFXGammaCorrectionProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteSingle(FGammaR);
    S->WriteSingle(FGammaG);
    S->WriteSingle(FGammaB);
    // FLinked is kept with the settings but has no part in ApplyEffect, which looks at the three
    // gammas and FInverted.
    S->WriteBool(FLinked);
    S->WriteBool(FInverted);
  });
}
bool TFXGammaCorrectionProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FGammaR = S->ReadSingle();
    FGammaG = S->ReadSingle();
    FGammaB = S->ReadSingle();
    FLinked = S->ReadBool();
    FInverted = S->ReadBool();
  });
}

Ref<IGUIDList> TFXBrightnessContrastProperty::GetPropertySheets() {
  return WithSheet(TBitmapFXProperty::GetPropertySheets(), "{82387D7B-A01D-48BD-B1EF-E08ECC5DE85B}"_guid);
}
bool TFXBrightnessContrastProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  return WriteOwnBlock(S, [&] {
    S->WriteSingle(FBrightness);
    S->WriteSingle(FContrast);
  });
}
bool TFXBrightnessContrastProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FBrightness = S->ReadSingle();
    FContrast = S->ReadSingle();
  });
}

// ---- effects -------------------------------------------------------------------------------------

void TFXTransparency::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  // Scales the present opacity instead of replacing it, so several such effects multiply: 128 *
  // 128 / 255 gives 64. The product is formed in 64 bits because the stored value may be any
  // 32-bit number, and the cap at 255 follows for the same reason. The pixels themselves stay
  // untouched.
  const uint64_t product = uint64_t{Bitmap->GetMasterAlpha()} * Props<TFXTransparencyProperty>().MasterAlpha / 255;
  Bitmap->SetMasterAlpha(static_cast<uint32_t>(std::min<uint64_t>(product, 255)));
}

void TFXColorFill::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXColorFillProperty>();
  // With the flag set the fill only tints what is visible; without it the whole rectangle is
  // filled, including transparent parts.
  if (p.FConsiderTransparency) {
    const uint32_t a = AlphaComponent(p.FFillColor);
    TColor32* px = Bitmap->GetBits();
    const std::size_t w = static_cast<std::size_t>(Bitmap->GetWidth());
    const TColor32 fill = p.FFillColor;
    ForEachRowBlock(Bitmap->GetWidth(), Bitmap->GetHeight(), [&](int32_t Y0, int32_t Y1) {
      for (std::size_t i = w * static_cast<std::size_t>(Y0), end = w * static_cast<std::size_t>(Y1); i < end; ++i) {
        // The blend may alter the alpha byte, so the old one is saved and put back; transparent
        // areas keep their transparency.
        const TColor32 alpha = px[i] & 0xFF000000u;
        CombinePixelInPlace(fill, px[i], a);
        px[i] = (px[i] & 0x00FFFFFFu) | alpha;
      }
    });
  } else {
    // The combine mode is a property of the bitmap, so it is remembered and set back after the
    // fill.
    const TCombineMode mode = Bitmap->GetCombineMode();
    Bitmap->SetCombineMode(cmMerge);
    Bitmap->FillRectTS(Bitmap->BoundsRect(), p.FFillColor);
    Bitmap->SetCombineMode(mode);
  }
}

// Converts each pixel to hue, saturation and lightness, replaces or shifts the first two, and
// converts back. Lightness is never changed, and the alpha byte is taken from the source pixel.
void ColorizePixels(TColor32* Pixels, std::size_t Count, const TColorizeParams& P) {
  const float fixedHue = static_cast<float>(P.Hue) / 360.0f;
  // Maps -255..255 to 0 up to just below 1: 0 gives 255 / 512, about 0.5, and 255 gives 510 / 512.
  // The sum is formed in 64 bits so that an extreme stored value cannot overflow.
  const float fixedSat = static_cast<float>(int64_t{P.Saturation} + 255) / 512.0f;
  // Used in shift mode, where -255 removes the saturation entirely and 255 raises it to the full
  // value.
  const float satShift = static_cast<float>(P.Saturation) / 255.0f;
  for (std::size_t i = 0; i < Count; ++i) {
    const TColor32 c = Pixels[i];
    float h, s, l;
    RGBtoHSL(c, h, s, l);
    if (P.Colorize) {
      h = fixedHue;
      s = fixedSat;
    } else {
      // The hue is shifted in whole degrees, with 64 bits against overflow of the sum. The
      // remainder takes the sign of the dividend, so negative results need the correction below:
      // hue 90 shifted by -120 gives -30, then 330.
      int64_t deg = (static_cast<int64_t>(std::trunc(h * 360.0f)) + P.Hue) % 360;
      if (deg < 0) deg += 360;
      h = static_cast<float>(deg) / 360.0f;
      s = std::clamp(s + satShift, 0.0f, 1.0f);
    }
    Pixels[i] = (HSLtoRGB(h, s, l) & 0x00FFFFFFu) | (c & 0xFF000000u);
  }
}

void TFXColorize::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXColorizeProperty>();
  // Zero shifts would still send the pixels through the conversions, with the hue cut to whole
  // degrees, so this case leaves them exactly as they are.
  if (!p.FColorize && p.FHue == 0 && p.FSaturation == 0) return;
  const TColorizeParams params{p.FColorize, p.FHue, p.FSaturation};
  TColor32* px = Bitmap->GetBits();
  const std::size_t w = static_cast<std::size_t>(Bitmap->GetWidth());
  const std::size_t count = w * static_cast<std::size_t>(Bitmap->GetHeight());
  // Filling the table takes 32896 conversions (256 * 257 / 2 pairs), which pays off only for
  // larger pictures; smaller ones, and the shift mode whose result depends on the pixel's own hue,
  // are converted directly.
  if (p.FColorize && count > 65536) {
    // With a fixed hue and saturation the result depends only on the lightness, which the
    // conversion computes from the largest and the smallest channel: one entry per such pair,
    // made by the same conversions, gives the same bytes as converting every pixel.
    std::vector<TColor32> table(65536);
    for (uint32_t mx = 0; mx < 256; ++mx)
      for (uint32_t mn = 0; mn <= mx; ++mn) {
        // Any colour with this largest and smallest channel would serve; red takes the largest,
        // green and blue the smallest.
        TColor32 c = 0xFF000000u | (mx << 16) | (mn << 8) | mn;
        ColorizePixels(&c, 1, params);
        // Entries whose smallest value exceeds the largest stay zero and are never looked up. The
        // alpha is removed, because each pixel supplies its own.
        table[(mx << 8) | mn] = c & 0x00FFFFFFu;
      }
    ForEachRowBlock(Bitmap->GetWidth(), Bitmap->GetHeight(), [&](int32_t Y0, int32_t Y1) {
      for (std::size_t i = w * static_cast<std::size_t>(Y0), end = w * static_cast<std::size_t>(Y1); i < end; ++i) {
        const TColor32 c = px[i];
        const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // A pixel with red 200, green 50 and blue 120 has the pair 200 and 50 and reads entry 200
        // * 256 + 50 = 51250.
        const uint32_t mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
        px[i] = (c & 0xFF000000u) | table[(mx << 8) | mn];
      }
    });
    return;
  }
  // Each block gets a pointer to its first row and its own pixel count, so the blocks do not
  // overlap.
  ForEachRowBlock(Bitmap->GetWidth(), Bitmap->GetHeight(), [&](int32_t Y0, int32_t Y1) {
    ColorizePixels(px + w * static_cast<std::size_t>(Y0), w * static_cast<std::size_t>(Y1 - Y0), params);
  });
}

void TFXColorCorrection::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXColorCorrectionProperty>();
  // One table per channel: the clamped sums of every byte value.
  uint8_t r[256], g[256], b[256];
  // With an offset of 20 the entry for 250 is 270, limited to 255; with -30 the entry for 10 is
  // -20, limited to 0. The 64-bit sum keeps extreme stored offsets from overflowing.
  for (int32_t i = 0; i < 256; ++i) {
    r[i] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{i} + p.FR, 0, 255));
    g[i] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{i} + p.FG, 0, 255));
    b[i] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{i} + p.FB, 0, 255));
  }
  TColor32* px = Bitmap->GetBits();
  const std::size_t w = static_cast<std::size_t>(Bitmap->GetWidth());
  ForEachRowBlock(Bitmap->GetWidth(), Bitmap->GetHeight(), [&](int32_t Y0, int32_t Y1) {
    for (std::size_t i = w * static_cast<std::size_t>(Y0), end = w * static_cast<std::size_t>(Y1); i < end; ++i) {
      const TColor32 c = px[i];
      // Each channel goes through its own table, and the alpha byte is carried over.
      px[i] = (c & 0xFF000000u) | (TColor32{r[(c >> 16) & 0xFF]} << 16) | (TColor32{g[(c >> 8) & 0xFF]} << 8) |
              TColor32{b[c & 0xFF]};
    }
  });
}

// Baking comes before the empty test and before the bitmap pointer is taken, since it receives the
// reference and may exchange the bitmap behind it.
void TFXGammaCorrection::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) {
  BakeMatrixIntoBitmap(Bitmap, Matrix);
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXGammaCorrectionProperty>();
  TBitmap32* b = AsTBitmap32(Bitmap.get());
  if (p.FInverted)
    ApplyGammaTablesReflected(b, p.FGammaR, p.FGammaG, p.FGammaB);
  else
    ApplyGammaTables(b, p.FGammaR, p.FGammaG, p.FGammaB, false);
}

// The settings are fractions and the table function takes whole percent, so a stored 0.25 is
// passed on as 25.
void TFXBrightnessContrast::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  const auto& p = Props<TFXBrightnessContrastProperty>();
  // Beyond a million percent every table entry is already saturated; the bound keeps the
  // table's integer products in range for any stored value.
  const int32_t b = std::clamp(RoundSaturated(p.FBrightness * 100.0), -1000000, 1000000);
  // Contrast is limited in the same way as brightness, since both enter the table's integer
  // products.
  const int32_t k = std::clamp(RoundSaturated(p.FContrast * 100.0), -1000000, 1000000);
  ApplyBrightnessContrast(AsTBitmap32(Bitmap.get()), b, k);
}

}  // namespace qb
