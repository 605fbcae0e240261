#pragma once
// Lays out and draws an untrusted caption (as a shared show may carry it) through the vector text
// (measured, drawn from outlines, drawn from character pictures and turned), through the caption
// of a picture (prepared and drawn as the designer's view draws it) and through the bitmap text
// (measured, drawn at a point and into a rectangle, rendered smoothed). Nothing may crash, hang,
// leak or raise; a measurement answers exactly one rectangle, and a vector text counts one line
// more than the line breaks its text holds.
//
// Input: three bytes of settings, then the caption as UTF-16 code units (little-endian; an odd last
// byte is dropped):
//   byte 0: bits 0-1 the font effect, bits 2-3 the alignment (3: centred), bit 4 character
//           pictures, bit 5 bold, bit 6 a serif face that lacks many scripts (so their characters
//           come from the other face), bit 7 the rectangle form's flags of the bitmap text from
//           byte 1 instead of centred.
//   byte 1: the wrap width in steps of 3 pixels (0: no wrapping).
//   byte 2: the scale, 1/16 to 4 in steps of 1/64, and with its top bit the text turned.
// The caller has the fonts chosen (DejaVu Sans and DejaVu Serif).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitmap/Bitmap32.h"
#include "bitmap/Transformations.h"
#include "core/TextCodec.h"
#include "objects/TextSlideShowObject.h"
#include "vectortext/VectorText.h"

namespace qb::fuzz {

// A picture's caption that may draw its characters from pictures.
class TFuzzedCaption : public TTextSlideShowObjectComponent {
  QB_CLASS(TFuzzedCaption, TTextSlideShowObjectComponent)
 public:
  void SetPrerenderCharacters(bool Value) { FPrerenderCharacters = Value; }
};

// The line breaks the vector text counts: CR, LF, or CR LF together.
inline int32_t CaptionHardBreaks(const std::u16string& Text) {
  int32_t breaks = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    if (Text[i] == u'\r' || Text[i] == u'\n') ++breaks;
  }
  return breaks;
}

inline void RunCaptionText(const uint8_t* data, std::size_t size) {
  if (size < 3) return;
  const uint8_t flags = data[0], wrap = data[1], sizing = data[2];
  std::u16string text;
  text.reserve((size - 3) / 2);
  for (std::size_t i = 3; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  const auto effect = static_cast<TFontEffect>(flags & 3);
  const auto alignment = static_cast<TAlignment>(std::min(2, (flags >> 2) & 3));
  const bool pictures = flags & 0x10, bold = flags & 0x20;
  const std::string family = (flags & 0x40) ? "DejaVu Serif" : "DejaVu Sans";
  const float width = 3.0f * static_cast<float>(wrap);
  const float scale = static_cast<float>(1 + (sizing & 0x7F) * 4) / 64.0f;
  const bool turned = sizing & 0x80;

  Owned<TBitmap32> canvas(New<TBitmap32>());
  canvas->SetSize(160, 120);
  canvas->Clear(0xFF204060u);

  // The vector text alone.
  {
    Owned<TVectorText> vt(New<TVectorText>());
    TFont font = vt->Font();
    font.Name = family;
    font.Size = 26;
    if (bold) font.Style = TFontStyles{fsBold};
    vt->SetFont(font);
    vt->SetFontEffect(effect);
    vt->SetAlignment(alignment);
    vt->SetScale(scale);
    vt->SetText(text);
    const TFloatRect place{4, 6, 4 + width, 114};
    Owned<TRectList> measured = vt->DrawRect(place, nullptr, true);
    if (!measured || measured->Count() != 1) std::abort();
    if (!text.empty() && vt->LineCount() < CaptionHardBreaks(text) + 1) std::abort();
    (void)vt->Height();
    (void)vt->TotalLineHeight();
    (void)vt->WidestLineWidth();
    (void)vt->DrawRect(place, canvas.get(), false);
    if (pictures) {
      vt->CreateBitmaps();
      vt->RoundPosition = true;
      (void)vt->DrawRect(place, canvas.get(), false);
    }
    if (turned) {
      TFloatMatrix m = IdentityFloatMatrix;
      MatrixTranslate(m, -40, -30);
      MatrixRotate(m, 30);
      MatrixScale(m, 0.75f, 1.5f);
      MatrixTranslate(m, 40, 30);
      vt->Transformation = m;
      vt->Transform = true;
      (void)vt->DrawRect(place, canvas.get(), false);
      vt->Transform = false;
    }
    // Laid out again at a wrap width given unscaled, as the designer's view does.
    vt->UnScaledMaxLineWidth = width / 2;
    vt->ForceMeasure();
    (void)vt->DrawRect(place, canvas.get(), false);
  }

  // The caption of a picture in its place, prepared and drawn as the designer's view does (the
  // text as the object keeps it: UTF-8, a lone surrogate becoming a replacement character).
  {
    Owned<TFuzzedCaption> caption(New<TFuzzedCaption>());
    caption->SetText(Utf16ToUtf8(text));
    caption->SetFontName(family);
    caption->SetFontEffect(effect);
    caption->SetAlignment(alignment);
    caption->SetPrerenderCharacters(pictures);
    if (caption->InitializePreview(canvas.get())) (void)caption->Draw(canvas.get(), true, false);
    caption->DeInitPreview();
  }

  // The bitmap text.
  {
    canvas->Font().Name = family;
    canvas->Font().Height = -static_cast<int32_t>(4 + (sizing & 0x1F));
    canvas->Font().Style = bold ? TFontStyles{fsBold} : TFontStyles{};
    canvas->Font().Color = 0xFFFFFF;
    (void)canvas->TextExtentW(text);
    canvas->TextoutW(-7, 50, text);
    canvas->TextoutW(10, 20, TRect{0, 10, 100, 60}, text);
    const uint32_t rectFlags =
        (flags & 0x80) ? (wrap & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_SINGLELINE)) : DT_CENTER;
    canvas->TextoutW(TRect{5, 5, 155, 115}, rectFlags, text);
    // Smoothed rendering draws the text 2^level times as large first: a short label at the levels
    // the program uses (-1 to 2), as the program gives it.
    canvas->RenderTextW(3, 90, text.substr(0, 48), ((flags >> 2) & 3) - 1, 0xC0FFFF00u);
  }
}

}  // namespace qb::fuzz
