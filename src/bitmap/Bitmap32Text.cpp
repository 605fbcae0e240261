// Text of TBitmap32 through FreeType: the face comes from the font lookup of platform/Fonts.h
// (private document fonts first), glyphs are rendered with grey-level coverage and laid over the
// pixels in the font's colour, one glyph per character (a surrogate pair is one character). A
// character the face lacks comes from the face fontconfig names for it; right-to-left text is
// drawn in its visual order with Arabic letters joined (platform/BidiText.h). A character no face
// has shows as the font's missing-glyph shape, or as the missing-glyph box where that is empty.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "bitmap/Bitmap32.h"
#include "core/TextCodec.h"
#include "platform/BidiText.h"
#include "platform/Fonts.h"
#include "platform/GlyphOutlines.h"

namespace qb {

namespace {

// One FreeType library and its faces, used under one lock (FreeType objects are not shared
// between threads otherwise).
struct TFaceCache {
  std::mutex Lock;
  FT_Library Library = nullptr;
  std::map<std::pair<std::string, int32_t>, FT_Face> Faces;
  // The pixel size last set on each face: setting a size anew makes FreeType run the font's
  // size program again before the next glyph, so an unchanged size is not set again.
  std::map<FT_Face, FT_UInt> PixelSizes;

  TFaceCache() { FT_Init_FreeType(&Library); }
  ~TFaceCache() {
    for (auto& f : Faces) FT_Done_Face(f.second);
    if (Library) FT_Done_FreeType(Library);
  }
  // Per face and character it lacks: the face that draws it (null: none has it).
  std::map<std::pair<FT_Face, char32_t>, FT_Face> Fallbacks;
  uint64_t FallbacksGeneration = 0;  // the font configuration they were found under

  FT_Face Open(const platform::TFontMatch& m) {
    if (m.File.empty() || !Library) return nullptr;
    auto key = std::make_pair(m.File, m.Index);
    auto it = Faces.find(key);
    if (it != Faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(Library, m.File.c_str(), m.Index, &face) != 0) return nullptr;
    Faces.emplace(key, face);
    return face;
  }
  FT_Face Face(const TBitmapFont& Font) {
    return Open(
        platform::FindFontFile(Font.Name, Font.Style.Contains(fsBold) ? 700 : 400, Font.Style.Contains(fsItalic)));
  }
  // The face that draws C for a text in Font whose face is Own, at Own's size.
  FT_Face FaceFor(FT_Face Own, const TBitmapFont& Font, char32_t C);

  // Per face: whether its missing-glyph shape is empty.
  std::map<FT_Face, bool> EmptyMissingGlyphs;
  // Whether Face draws C as the missing-glyph box: it lacks C and its own shape for that is empty.
  bool DrawsBox(FT_Face Face, char32_t C) {
    if (FT_Get_Char_Index(Face, C) != 0 || !platform::ShowsMissingGlyph(C)) return false;
    auto it = EmptyMissingGlyphs.find(Face);
    if (it == EmptyMissingGlyphs.end()) {
      bool empty = true;
      if (FT_Load_Glyph(Face, 0, FT_LOAD_NO_BITMAP) == 0) {
        const FT_GlyphSlot g = Face->glyph;
        empty = g->format == FT_GLYPH_FORMAT_OUTLINE ? g->outline.n_points <= 0 : g->bitmap.width == 0;
      }
      it = EmptyMissingGlyphs.emplace(Face, empty).first;
    }
    return it->second;
  }
};

TFaceCache& Cache() {
  static TFaceCache* cache = new TFaceCache();  // kept to the end: threads may draw text late
  return *cache;
}

// Sets the face's size for the font's height (negative: the em height in pixels; positive:
// the cell height, ascent plus descent) scaled by Scale. The caller holds the cache's lock.
void SetFaceHeight(FT_Face Face, int32_t Height, int32_t Scale) {
  int32_t px = std::max(std::abs(Height), 1) * Scale;
  if (Height > 0 && Face->units_per_EM > 0 && Face->ascender - Face->descender > 0)
    px = std::max(1, static_cast<int32_t>(static_cast<int64_t>(px) * Face->units_per_EM /
                                          (Face->ascender - Face->descender)));
  const auto size = static_cast<FT_UInt>(std::min(px, 4096));
  FT_UInt& current = Cache().PixelSizes[Face];
  if (current == size) return;
  if (FT_Set_Pixel_Sizes(Face, 0, size) == 0) current = size;
}

FT_Face TFaceCache::FaceFor(FT_Face Own, const TBitmapFont& Font, char32_t C) {
  if (FT_Get_Char_Index(Own, C) != 0) return Own;
  if (FallbacksGeneration != platform::FontConfigurationGeneration()) {
    Fallbacks.clear();
    FallbacksGeneration = platform::FontConfigurationGeneration();
  }
  const auto key = std::make_pair(Own, C);
  auto it = Fallbacks.find(key);
  if (it == Fallbacks.end()) {
    FT_Face other = Open(platform::FindFallbackFontFile(Font.Name, Font.Style.Contains(fsBold) ? 700 : 400,
                                                        Font.Style.Contains(fsItalic), C));
    if (other && FT_Get_Char_Index(other, C) == 0) other = nullptr;
    it = Fallbacks.emplace(key, other).first;
  }
  FT_Face other = it->second;
  if (!other) return Own;
  // The same em size as the text's own face.
  const FT_UInt size = PixelSizes[Own];
  FT_UInt& current = PixelSizes[other];
  if (current != size && FT_Set_Pixel_Sizes(other, 0, size) == 0) current = size;
  return other;
}

// The missing-glyph box of a face at its current size, in whole pixels from the pen position and
// the baseline (y down).
struct TPixelBox {
  int32_t Left, Right, Top, Bottom, Stroke;
  int64_t Advance;  // 26.6
};

TPixelBox PixelBox(FT_Face Face) {
  const double em = Face->size->metrics.y_ppem;
  const platform::TMissingGlyphBox& k = platform::kMissingGlyphBox;
  auto px = [&](double V) { return static_cast<int32_t>(std::lround(V * em)); };
  const int32_t left = px(k.Left), right = std::max(px(k.Right), left + 3);
  const int32_t top = -px(k.Top), bottom = std::max(-px(k.Bottom), top + 3);
  const int32_t stroke = std::clamp(px(k.Stroke), 1, (right - left) / 3);
  return {left, right, top, bottom, stroke, static_cast<int64_t>(std::lround(k.Advance * em * 64.0))};
}

std::u16string Utf16(const std::string& S) { return Utf8ToUtf16(S); }

// A line of text as it is drawn from left to right: shaped and in visual order, read as the
// program's windows read (left to right, as their lists show a name that starts in Hebrew).
std::u32string Visual(const std::u16string& Text) {
  std::u32string t;
  t.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size();) t.push_back(NextUtf16(Text, i));
  return platform::VisualLine(t, platform::bbLeftToRight);
}

// The text's extent in the face at its current size: advances and the cell height.
TSize Measure(FT_Face Face, const TBitmapFont& Font, const std::u32string& Text) {
  int64_t width = 0;
  for (char32_t c : Text) {
    FT_Face f = Cache().FaceFor(Face, Font, c);
    if (Cache().DrawsBox(f, c))
      width += PixelBox(f).Advance;
    else if (FT_Load_Char(f, c, FT_LOAD_DEFAULT) == 0)
      width += f->glyph->advance.x;
  }
  const int32_t height = static_cast<int32_t>((Face->size->metrics.ascender - Face->size->metrics.descender) >> 6);
  return TSize{static_cast<int32_t>((width + 63) >> 6), height};
}

// Draws Text with its cell's top-left at (X, Y) into Bits (W x H), clipped to Clip.
void DrawGlyphs(FT_Face Face, const TBitmapFont& Font, const std::u32string& Text, int32_t X, int32_t Y, TColor32 Color,
                TColor32* Bits, int32_t W, const TRect& Clip) {
  const int32_t baseline = Y + static_cast<int32_t>(Face->size->metrics.ascender >> 6);
  int64_t pen = static_cast<int64_t>(X) << 6;
  for (char32_t c : Text) {
    FT_Face f = Cache().FaceFor(Face, Font, c);
    if (Cache().DrawsBox(f, c)) {
      const TPixelBox box = PixelBox(f);
      const int32_t x0 = static_cast<int32_t>(pen >> 6);
      for (int32_t y = std::max(baseline + box.Top, Clip.Top); y < std::min(baseline + box.Bottom, Clip.Bottom); ++y)
        for (int32_t x = std::max(x0 + box.Left, Clip.Left); x < std::min(x0 + box.Right, Clip.Right); ++x) {
          const int32_t bx = x - x0, by = y - baseline;
          const bool edge = bx < box.Left + box.Stroke || bx >= box.Right - box.Stroke || by < box.Top + box.Stroke ||
                            by >= box.Bottom - box.Stroke;
          if (edge) CombinePixelInPlace(Color, Bits[static_cast<std::ptrdiff_t>(y) * W + x], 255);
        }
      pen += box.Advance;
      continue;
    }
    if (FT_Load_Char(f, c, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = f->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int32_t left = static_cast<int32_t>(pen >> 6) + g->bitmap_left, top = baseline - g->bitmap_top;
    for (uint32_t row = 0; row < bm.rows; ++row) {
      const int32_t y = top + static_cast<int32_t>(row);
      if (y < Clip.Top || y >= Clip.Bottom) continue;
      const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(row) * bm.pitch;
      for (uint32_t col = 0; col < bm.width; ++col) {
        const int32_t x = left + static_cast<int32_t>(col);
        if (x < Clip.Left || x >= Clip.Right) continue;
        const uint32_t cover = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((src[col >> 3] >> (7 - (col & 7))) & 1) * 255
                                                                   : src[col];
        if (cover) CombinePixelInPlace(Color, Bits[static_cast<std::ptrdiff_t>(y) * W + x], cover);
      }
    }
    pen += g->advance.x;
  }
}

}  // namespace

void TBitmap32::TextoutCore(int32_t X, int32_t Y, const TRect* ClipArea, const std::u16string& Text, TColor32 Color) {
  TSize size{0, 0};
  {
    auto& cache = Cache();
    std::lock_guard lock(cache.Lock);
    FT_Face face = cache.Face(*FFont);
    if (face) {
      SetFaceHeight(face, FFont->Height, 1);
      const std::u32string visual = Visual(Text);
      size = Measure(face, *FFont, visual);
      TRect clip = FClipRect;
      if (ClipArea) IntersectRect(clip, *ClipArea, BoundsRect());
      if (!FMeasuringMode && !Empty()) DrawGlyphs(face, *FFont, visual, X, Y, Color, FBits, FWidth, clip);
    }
  }
  TRect area{X, Y, X + size.cx + 1, Y + size.cy + 1};
  if (ClipArea) IntersectRect(area, area, *ClipArea);
  Changed(area);
}

void TBitmap32::Textout(int32_t X, int32_t Y, const std::string& Text) { TextoutW(X, Y, Utf16(Text)); }
void TBitmap32::Textout(int32_t X, int32_t Y, const TRect& ClipRect, const std::string& Text) {
  TextoutW(X, Y, ClipRect, Utf16(Text));
}
void TBitmap32::Textout(const TRect& DstRect, uint32_t Flags, const std::string& Text) {
  TextoutW(DstRect, Flags, Utf16(Text));
}
TSize TBitmap32::TextExtent(const std::string& Text) { return TextExtentW(Utf16(Text)); }
void TBitmap32::RenderText(int32_t X, int32_t Y, const std::string& Text, int32_t AALevel, TColor32 Color) {
  RenderTextW(X, Y, Utf16(Text), AALevel, Color);
}

void TBitmap32::TextoutW(int32_t X, int32_t Y, const std::u16string& Text) {
  TextoutCore(X, Y, nullptr, Text, Color32(FFont->Color));
}

void TBitmap32::TextoutW(int32_t X, int32_t Y, const TRect& ClipRect, const std::u16string& Text) {
  TextoutCore(X, Y, &ClipRect, Text, Color32(FFont->Color));
}

void TBitmap32::TextoutW(const TRect& DstRect, uint32_t Flags, const std::u16string& Text) {
  // Lines split at line breaks (CR, LF, or CR LF as one, as the vector text reads them), placed by
  // the flags inside the rectangle; a single line drops them.
  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c != u'\n' && c != u'\r') {
      line += c;
      continue;
    }
    if (c == u'\r' && i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
    if (Flags & DT_SINGLELINE) continue;
    lines.push_back(line);
    line.clear();
  }
  lines.push_back(line);
  const int32_t lineHeight = TextExtentW(u"X").cy;
  const int32_t total = lineHeight * static_cast<int32_t>(lines.size());
  int32_t y = DstRect.Top;
  if (Flags & DT_BOTTOM) y = DstRect.Bottom - total;
  else if (Flags & DT_VCENTER) y = DstRect.Top + (DstRect.Height() - total) / 2;
  BeginUpdate();
  for (const auto& l : lines) {
    const int32_t w = TextExtentW(l).cx;
    int32_t x = DstRect.Left;
    if (Flags & DT_RIGHT) x = DstRect.Right - w;
    else if (Flags & DT_CENTER) x = DstRect.Left + (DstRect.Width() - w) / 2;
    if (Flags & DT_NOCLIP) TextoutCore(x, y, nullptr, l, Color32(FFont->Color));
    else TextoutCore(x, y, &DstRect, l, Color32(FFont->Color));
    y += lineHeight;
  }
  EndUpdate();
  Changed(DstRect);
}

TSize TBitmap32::TextExtentW(const std::u16string& Text) {
  auto& cache = Cache();
  std::lock_guard lock(cache.Lock);
  FT_Face face = cache.Face(*FFont);
  if (!face) return {};
  SetFaceHeight(face, FFont->Height, 1);
  return Measure(face, *FFont, Visual(Text));
}

void TBitmap32::RenderTextW(int32_t X, int32_t Y, const std::u16string& Text, int32_t AALevel, TColor32 Color) {
  if (Empty()) return;
  AALevel = std::clamp(AALevel, -1, 4);
  if (AALevel < 0) AALevel = 0;  // -1: the font's own smoothing, as level 0
  const int32_t scale = 1 << AALevel;
  Owned<TBitmap32> big(New<TBitmap32>());
  {
    auto& cache = Cache();
    std::lock_guard lock(cache.Lock);
    FT_Face face = cache.Face(*FFont);
    if (!face) return;
    SetFaceHeight(face, FFont->Height, scale);
    const std::u32string visual = Visual(Text);
    TSize size = Measure(face, *FFont, visual + U" ");
    // White text on black at 2^L times the size, the size rounded up to a multiple of 2^L.
    big->SetSize((size.cx + scale - 1) / scale * scale, (size.cy + scale - 1) / scale * scale);
    if (big->Empty()) return;
    big->Clear(0xFF000000);
    DrawGlyphs(face, *FFont, visual, 0, 0, 0xFFFFFFFF, big->Bits(), big->GetWidth(), big->BoundsRect());
  }
  // Each 2^L x 2^L block's mean blue becomes the alpha of Color.
  Owned<TBitmap32> small(New<TBitmap32>());
  small->SetSize(big->GetWidth() / scale, big->GetHeight() / scale);
  const TColor32 rgb = Color & 0x00FFFFFFu;
  for (int32_t y = 0; y < small->GetHeight(); ++y)
    for (int32_t x = 0; x < small->GetWidth(); ++x) {
      uint32_t sum = 0;
      for (int32_t j = 0; j < scale; ++j)
        for (int32_t i = 0; i < scale; ++i) sum += big->GetPixel(x * scale + i, y * scale + j) & 0xFF;
      small->SetPixel(x, y, rgb | ((sum / static_cast<uint32_t>(scale * scale)) << 24));
    }
  small->SetDrawMode(dmBlend);
  small->SetMasterAlpha(Color >> 24);
  small->SetCombineMode(FCombineMode);
  small->DrawTo(this, X, Y);
}

}  // namespace qb
