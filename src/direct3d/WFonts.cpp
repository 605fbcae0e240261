/*
 * Draws text from a glyph sheet that FreeType rasterises into one texture per font.
 * InitDeviceObjects must succeed first: it picks the sheet size, paints the characters and records
 * their texture coordinates, which the layout methods then turn into quads or triangles. The draw
 * methods take the collection's lock, lay the text out and send it to the device in batches.
 * Without a sheet, layout and measuring fail.
 */
#include "direct3d/WFonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "core/TextCodec.h"
#include "platform/Fonts.h"

namespace qb::d3d {

using namespace qb::gpu;

namespace {

// A FreeType face at one pixel size, freed on scope exit.
class TFace {
 public:
  // The face goes before the library, since FT_Done_FreeType also destroys the faces that still
  // belong to it.
  ~TFace() {
    if (FFace) FT_Done_Face(FFace);
    if (FLib) FT_Done_FreeType(FLib);
  }
  // Call once per object: the handles are overwritten without being freed. After a failure the
  // destructor releases whatever was already opened.
  bool Open(const TWFontDesc& Desc, int32_t Pixels) {
    if (Pixels < 4 || FT_Init_FreeType(&FLib) != 0) return false;
    const auto faces = platform::EnumerateFontFaces(Desc.Name);
    if (faces.empty()) return false;
    // The first face listed stands in when none matches both bold and italic; a weight of 700 or
    // more counts as bold.
    const platform::TFontFace* pick = &faces.front();
    for (const auto& f : faces)
      if ((f.Weight >= 700) == Desc.Bold && f.Italic == Desc.Italic) {
        pick = &f;
        break;
      }
    if (FT_New_Face(FLib, pick->File.c_str(), 0, &FFace) != 0) return false;
    if (FT_Set_Pixel_Sizes(FFace, 0, FT_UInt(Pixels)) != 0) return false;
    // FreeType metrics are in 1/64 pixel, and the descender is negative below the baseline. Both
    // parts round up so that no row is cut off: an ascender of 700 gives 11 and a descender of
    // -200 gives 4, so the height is 15.
    FAscender = int32_t((FFace->size->metrics.ascender + 63) >> 6);
    FHeight = FAscender + int32_t((-FFace->size->metrics.descender + 63) >> 6);
    return true;
  }
  // The cell of a character: advance width and line height.
  int32_t Width(uint32_t Code) {
    if (FT_Load_Char(FFace, Code, FT_LOAD_DEFAULT) != 0) return 0;
    // Rounds the advance to the nearest whole pixel: 650 / 64 is 10.16 and gives 10.
    return int32_t((FFace->glyph->advance.x + 32) >> 6);
  }
  int32_t Height() const { return FHeight; }
  // Paints the glyph's coverage into Sheet (Pitch bytes a row) with the cell at (X, Y).
  void Paint(uint32_t Code, int32_t X, int32_t Y, std::vector<uint8_t>& Sheet, int32_t SheetW, int32_t SheetH) {
    if (FT_Load_Char(FFace, Code, FT_LOAD_RENDER) != 0) return;
    const FT_Bitmap& b = FFace->glyph->bitmap;
    if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    // bitmap_top is measured upwards from the baseline, which lies FAscender rows below the top of
    // the cell. A negative bitmap_left reaches into the padding that the layout leaves beside the
    // cell.
    const int32_t ox = X + FFace->glyph->bitmap_left, oy = Y + FAscender - FFace->glyph->bitmap_top;
    for (int32_t r = 0; r < int32_t(b.rows); ++r)
      for (int32_t c = 0; c < int32_t(b.width); ++c) {
        const int32_t x = ox + c, y = oy + r;
        if (x < 0 || y < 0 || x >= SheetW || y >= SheetH) continue;
        uint8_t& dst = Sheet[size_t(y) * size_t(SheetW) + size_t(x)];
        // Keeps the stronger coverage, so an overhanging glyph does not wipe out pixels its
        // neighbour has already painted.
        dst = std::max(dst, b.buffer[r * b.pitch + c]);
      }
  }

 private:
  FT_Library FLib = nullptr;
  FT_Face FFace = nullptr;
  int32_t FAscender = 0, FHeight = 0;
};

}  // namespace

TWFont::~TWFont() { DeleteDeviceObjects(); }

std::string TWFont::GetDisplayName() const {
  return UseID3DXFont ? Format("%s, %d (ID3DXFont)", Font.Name, Font.Height) : Format("%s, %d", Font.Name, Font.Height);
}

// Clearing the texture is what makes the layout methods and GetTextExtent report failure; the zero
// size takes the font out of MemoryInfo's sum.
HResult TWFont::DeleteDeviceObjects() {
  FTexture = nullptr;
  FTextureWidth = FTextureHeight = 0;
  return D3D_OK;
}

namespace {
// Making a font's sheet refreshes the pool's memory figures, which reads the textures too. A
// texture being made holds the texture lock while it reads the fonts, so the figures are
// refreshed only once the outermost font call on this thread has let go of the font lock.
thread_local int gFontCallDepth = 0;
// Declare it before the lock guard: locals are destroyed in reverse order, so the lock is released
// before this destructor runs. When the collection's InitDeviceObjects calls each font's, the
// depth goes from 1 to 2 and back, and only the return to 0 refreshes the figures.
struct TMemoryLoggingAfterUnlock {
  explicit TMemoryLoggingAfterUnlock(TWFonts& C) : Collection(C) { ++gFontCallDepth; }
  ~TMemoryLoggingAfterUnlock() {
    if (--gFontCallDepth == 0) Collection.MemoryLogging();
  }
  TMemoryLoggingAfterUnlock(const TMemoryLoggingAfterUnlock&) = delete;
  TMemoryLoggingAfterUnlock& operator=(const TMemoryLoggingAfterUnlock&) = delete;
  TWFonts& Collection;
};
}  // namespace

// Tries the layout without painting until a sheet size fits, then creates the texture and runs the
// same layout again with painting. The old sheet is dropped at the start, so a failure leaves the
// font without one.
HResult TWFont::InitDeviceObjects() {
  const TMemoryLoggingAfterUnlock logging(FCollection);
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice()) return E_FAIL;
  FTexture = nullptr;
  FTextureWidth = FTextureHeight = 0;
  FTextScale = 1.0f;
  const int32_t pixels = std::abs(Font.Height);

  // Lays the alphabet out on a sheet; false when it does not fit.
  auto layout = [&](TFace& Face, int32_t W, int32_t H, std::vector<uint8_t>* Sheet) {
    // Padding on each side of a cell, for strokes that overhang the advance width: a height of 15
    // gives 4.5, rounded up to 5. Each trial overwrites FSpacing, so it ends up matching the face
    // that was accepted.
    FSpacing = uint32_t(std::ceil(0.3 * Face.Height()));
    if (HighestCharacter < 32) return true;
    int32_t x = int32_t(FSpacing), y = 0;
    const int32_t sp = int32_t(FSpacing);
    for (uint32_t c = 32; c <= HighestCharacter; ++c) {
      const int32_t w = Face.Width(c), h = Face.Height();
      // The padding on the right must fit as well, otherwise the character starts a new row.
      if (x + w + sp > W) {
        x = sp;
        y += h;
      }
      if (y + h > H) return false;
      if (Sheet) {
        Face.Paint(c, x, y, *Sheet, W, H);
        // The recorded cell includes the padding on both sides. With sp = 5, W = 128 and a first
        // character 10 wide, u runs from 0 / 128 to 20 / 128 and the next character's cell begins
        // at 20 / 128, so cells touch without overlapping. Text layout takes the padding off again
        // when it advances.
        FTextCoords[c] = {float(x - sp) / float(W), float(y) / float(H), float(x + w + sp) / float(W),
                          float(y + h) / float(H)};
      }
      x += w + 2 * sp;
    }
    return true;
  };

  auto face = std::make_unique<TFace>();
  if (!face->Open(Font, pixels)) return E_FAIL;
  // The sheet is square and starts at 128, doubling both sides until the alphabet fits.
  int32_t w = 128, h = 128;
  while (!layout(*face, w, h, nullptr)) {
    w *= 2;
    h *= 2;
  }
  const int32_t maxW = int32_t(dx->MaxTextureWidth());
  if (maxW > 0 && maxW < w) {
    // The sheet must shrink: the font is made again at the scaled height until it fits.
    FTextScale = float(maxW) / float(w);
    w = h = maxW;
    for (;;) {
      face = std::make_unique<TFace>();
      const int32_t scaled = int32_t(std::floor(float(pixels) * FTextScale));
      if (scaled < 4 || !face->Open(Font, scaled)) return E_FAIL;
      if (layout(*face, w, h, nullptr)) break;
      FTextScale *= 0.9f;
    }
  }
  Ref<IGpuTexture> tex;
  const HResult r = dx->D3DDevice()->CreateTexture(uint32_t(w), uint32_t(h), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex);
  if (r != D3D_OK) return r;
  std::vector<uint8_t> coverage(size_t(w) * size_t(h), 0);
  // Entries for characters that are not laid out stay zero.
  FTextCoords = {};
  layout(*face, w, h, &coverage);
  std::vector<uint32_t> px(coverage.size());
  for (size_t i = 0; i < px.size(); ++i) {
    // Multiplying by 17 spreads the steps 0 to 15 back over 0 to 255: coverage 200 becomes 12 and
    // then 204. Coverage below 16 turns fully transparent.
    const uint32_t a = coverage[i] >> 4;  // 16 steps, as a 4-bit alpha sheet holds
    px[i] = a == 0 ? 0u : ((a * 17) << 24) | 0x00FFFFFFu;
  }
  tex->UpdateRect(nullptr, px.data(), w * 4);
  // Published only after the upload, so a font that has a texture also has its coordinates and
  // pixels.
  FTexture = tex;
  FTextureWidth = uint32_t(w);
  FTextureHeight = uint32_t(h);
  ++Creations;
  return D3D_OK;
}

HResult TWFont::LayoutText(float X, float Y, uint32_t Color, const std::string& Text, uint32_t Flags,
                           float ViewportWidth, float ViewportHeight, std::vector<TTriVertex>& Quads) const {
  if (!FTexture) {
    Quads.clear();
    return E_FAIL;
  }
  // Every cell has the same height, so the space's cell serves as the line height.
  const float lineHeight = (FTextCoords[32][3] - FTextCoords[32][1]) * float(FTextureHeight);
  TGlyphScale g;
  g.X = g.Y = 1.0f / FTextScale;
  g.Spacing = float(FSpacing);
  g.Line = lineHeight;
  g.Z = 0.9f;
  if (Flags & 1) X = (ViewportWidth - FirstLineWidth(Text, g)) / 2;
  if (Flags & 2) Y = (ViewportHeight - lineHeight) / 2;
  Emit(X, Y, Color, Text, g, Quads);
  return D3D_OK;
}

// X and Y run from -1 to 1 across the viewport, with y growing downwards, and YScale is the line
// height as a fraction of the viewport's height: 0.1 of 600 gives lines of 60 pixels. XScale is
// also taken from the height, so equal scales keep the glyphs' proportions.
HResult TWFont::LayoutTextScaled(float X, float Y, float Z, float XScale, float YScale, uint32_t Color,
                                 const std::string& Text, uint32_t Flags, float ViewportWidth, float ViewportHeight,
                                 std::vector<TTriVertex>& Quads) const {
  if (!FTexture) {
    Quads.clear();
    return E_FAIL;
  }
  const float lineHeight = (FTextCoords[32][3] - FTextCoords[32][1]) * float(FTextureHeight);
  TGlyphScale g;
  g.X = XScale * ViewportHeight / lineHeight;
  g.Y = YScale * ViewportHeight / lineHeight;
  g.Spacing = float(FSpacing) * g.X;
  g.Line = YScale * ViewportHeight;
  g.Z = Z;
  // The final mapping adds 1 and multiplies by half the width: a line of 200 in 800 gives X =
  // -0.25 and a left edge of 300, which is centred.
  if (Flags & 1) X = -FirstLineWidth(Text, g) / ViewportWidth;
  if (Flags & 2) Y = -lineHeight / ViewportHeight;
  Emit((X + 1) * ViewportWidth / 2, (Y + 1) * ViewportHeight / 2, Color, Text, g, Quads);
  return D3D_OK;
}

// Sums the advances up to the first line break, by the same rule as Emit, so that centring agrees
// with what is drawn.
float TWFont::FirstLineWidth(const std::string& Text, const TGlyphScale& G) const {
  float width = 0;
  for (char16_t u : Utf8ToUtf16(Text)) {
    // Only the low byte of each UTF-16 unit selects a glyph, so the index stays within 0 to 255.
    const uint32_t c = uint32_t(u) & 0xFF;
    if (u == u'\n' || u == u'\r') break;
    if (c >= 32 && c <= HighestCharacter)
      width += (FTextCoords[c][2] - FTextCoords[c][0]) * float(FTextureWidth) * G.X - 2 * G.Spacing;
  }
  return width;
}

// Replaces Quads with four corners per visible character, clockwise from the top left. Characters
// outside 32 to HighestCharacter are skipped and take no room.
void TWFont::Emit(float X, float Y, uint32_t Color, const std::string& Text, const TGlyphScale& G,
                  std::vector<TTriVertex>& Quads) const {
  Quads.clear();
  const float sw = float(FTextureWidth), sh = float(FTextureHeight);
  // Starts one padding to the left, so that the character itself, not its padded cell, begins at
  // X.
  float sx = X - G.Spacing, sy = Y;
  for (char16_t u : Utf8ToUtf16(Text)) {
    const uint32_t c = uint32_t(u) & 0xFF;
    if (u == u'\n' || u == u'\r') {
      sx = X - G.Spacing;
      sy += G.Line;
      continue;
    }
    if (c < 32 || c > HighestCharacter) continue;
    const auto& tc = FTextCoords[c];
    const float w = (tc[2] - tc[0]) * sw * G.X, h = (tc[3] - tc[1]) * sh * G.Y;
    // A space only moves the pen.
    if (c != 32) {
      // Direct3D 9 has pixel centres at whole coordinates; the half pixel shift lines texels up
      // with pixels.
      const float l = sx - 0.5f, t = sy - 0.5f;
      Quads.push_back(TriVertex(l, t, G.Z, 1.0f, Color, tc[0], tc[1]));
      Quads.push_back(TriVertex(l + w, t, G.Z, 1.0f, Color, tc[2], tc[1]));
      Quads.push_back(TriVertex(l + w, t + h, G.Z, 1.0f, Color, tc[2], tc[3]));
      Quads.push_back(TriVertex(l, t + h, G.Z, 1.0f, Color, tc[0], tc[3]));
    }
    // Takes off the padding of both sides, so neighbouring quads overlap but the characters do
    // not. At scale 1 with padding 5 and an advance of 10, text at X = 100 has its first quad from
    // 95 to 115 and its second from 105, whose character begins at 110.
    sx += w - 2 * G.Spacing;
  }
}

HResult TWFont::DrawText(float X, float Y, uint32_t Color, const std::string& Text, uint32_t Flags) {
  // Held through layout and drawing, so that the sheet cannot be replaced in between by a call
  // that takes the same lock.
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice()) return E_FAIL;
  D3DVIEWPORT9 vp;
  dx->D3DDevice()->GetViewport(vp);
  std::vector<TTriVertex> quads;
  if (LayoutText(X, Y, Color, Text, Flags, float(vp.Width), float(vp.Height), quads) != D3D_OK) return E_FAIL;
  return DrawGlyphs(quads, Flags);
}

HResult TWFont::DrawTextScaled(float X, float Y, float Z, float XScale, float YScale, uint32_t Color,
                               const std::string& Text, uint32_t Flags) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  if (!dx || !dx->D3DDevice()) return E_FAIL;
  D3DVIEWPORT9 vp;
  dx->D3DDevice()->GetViewport(vp);
  std::vector<TTriVertex> quads;
  if (LayoutTextScaled(X, Y, Z, XScale, YScale, Color, Text, Flags, float(vp.Width), float(vp.Height), quads) !=
      D3D_OK)
    return E_FAIL;
  return DrawGlyphs(quads, Flags);
}

// The caller must hold the font lock and have checked the device and the sheet, as DrawText and
// DrawTextScaled do. Quads holds four vertices per glyph.
HResult TWFont::DrawGlyphs(const std::vector<TTriVertex>& Quads, uint32_t Flags) {
  IGpuDevice* dev = FCollection.DX()->D3DDevice().get();
  // Our own state record: what is changed here is put back afterwards.
  uint32_t blend = 0, src = 0, dst = 0;
  dev->GetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  dev->GetRenderState(D3DRS_SRCBLEND, src);
  dev->GetRenderState(D3DRS_DESTBLEND, dst);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Flag 8 asks for smooth sampling, which suits text that is not drawn at the size of its sheet.
  const uint32_t filter = (Flags & 8) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  dev->SetProgram(nullptr);
  dev->SetTexture(0, FTexture.get());
  const uint32_t glyphs = uint32_t(Quads.size() / 4);
  // at counts glyphs, so the vertex pointer moves by four for each; the last batch may be smaller.
  for (uint32_t at = 0; at < glyphs; at += kGlyphsPerBatch)
    dev->DrawQuads(Quads.data() + at * 4, std::min<uint32_t>(kGlyphsPerBatch, glyphs - at));
  dev->SetTexture(0, nullptr);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  dev->SetRenderState(D3DRS_SRCBLEND, src);
  dev->SetRenderState(D3DRS_DESTBLEND, dst);
  return D3D_OK;
}

// Lays the text out in the plane z = 0 as two triangles per visible character. Flags 1 and 2
// centre the extent of the whole text, not just its first line; lines still share one left edge.
HResult TWFont::Layout3DText(const std::string& Text, uint32_t Flags, std::vector<TSceneVertex>& Triangles) const {
  Triangles.clear();
  if (!FTexture) return E_FAIL;
  int32_t ew = 0, eh = 0;
  // GetTextExtent rejects an empty text, but here that is a success with no triangles.
  if (GetTextExtent(Text, ew, eh) != D3D_OK) return Text.empty() ? D3D_OK : E_FAIL;
  const float sw = float(FTextureWidth), sh = float(FTextureHeight);
  // One pixel of the requested font is 0.1 units, so a line of 15 pixels is 1.5 units high. For a
  // sheet made at half size each texel counts 0.2, which keeps the text's size in the scene.
  const float unit = 0.1f / (FTextScale > 0 ? FTextScale : 1.0f);
  const float spacing = float(FSpacing) * unit;
  const float line = (FTextCoords[32][3] - FTextCoords[32][1]) * sh * unit;
  // The first line's top; lines go down (y falls). Centred text spans the extent around 0.
  const float x0 = (Flags & 1) ? -(float(ew) * unit / 2) : 0.0f;
  const float y0 = (Flags & 2) ? float(eh) * unit / 2 : 0.0f;
  float sx = x0 - spacing, sy = y0;
  for (char16_t u : Utf8ToUtf16(Text)) {
    const uint32_t c = uint32_t(u) & 0xFF;
    if (c == 10 || c == 16) {
      sx = x0 - spacing;
      sy -= line;
      continue;
    }
    if (c < 32 || c > HighestCharacter) continue;
    const auto& tc = FTextCoords[c];
    const float w = (tc[2] - tc[0]) * sw * unit, h = (tc[3] - tc[1]) * sh * unit;
    if (c != 32) {
      auto v = [&](float X, float Y, float U, float V) {
        TSceneVertex r;
        r.p = {X, Y, 0};
        r.n = {0, 0, -1};
        r.tu = U;
        r.tv = V;
        return r;
      };
      // Clockwise seen from -z: the front faces the default camera.
      const TSceneVertex tl = v(sx, sy, tc[0], tc[1]), tr = v(sx + w, sy, tc[2], tc[1]),
                         br = v(sx + w, sy - h, tc[2], tc[3]), bl = v(sx, sy - h, tc[0], tc[3]);
      Triangles.insert(Triangles.end(), {bl, tl, br, br, tl, tr});
    }
    sx += w - 2 * spacing;
  }
  return D3D_OK;
}

// The scene's world matrix is used as it stands, so the caller places the text by setting it
// beforehand.
HResult TWFont::Render3DText(const std::string& Text, uint32_t Flags) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.GetOwner();
  if (!dx || !dx->D3DDevice() || !pool) return E_FAIL;
  std::vector<TSceneVertex> tris;
  if (Layout3DText(Text, Flags, tris) != D3D_OK) return E_FAIL;
  IGpuDevice* dev = dx->D3DDevice().get();
  TD3DScene& scene = pool->Scene();
  D3DVIEWPORT9 vp;
  dev->GetViewport(vp);
  uint32_t blend = 0, src = 0, dst = 0;
  dev->GetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  dev->GetRenderState(D3DRS_SRCBLEND, src);
  dev->GetRenderState(D3DRS_DESTBLEND, dst);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const uint32_t filter = (Flags & 8) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  // The scene belongs to the pool and others draw with it, so its cull mode is put back below.
  // Flag 4 turns culling off, which shows the text from behind too.
  const D3DCULL cull = scene.CullMode;
  if (Flags & 4) scene.CullMode = D3DCULL_NONE;
  HResult r = D3D_OK;
  // Six vertices per glyph, so a batch never splits a triangle.
  const size_t batch = size_t(kGlyphsPerBatch) * 6;
  std::vector<TSceneTriangle> out;
  for (size_t at = 0; at < tris.size(); at += batch) {
    const size_t n = std::min(batch, tris.size() - at);
    out.clear();
    scene.AddTriangles(D3DPT_TRIANGLELIST, tris.data() + at, uint32_t(n), nullptr, 0, uint32_t(n / 3), true, vp,
                       FTexture.get(), out);
    // The glyph sheet's alpha test: texels below 8 of 255 are left out.
    const HResult d = scene.DrawTriangles(dev, out, 8.0f / 255.0f);
    // Keeps the first failure but goes on, so the states below are restored in any case.
    if (Failed(d) && r == D3D_OK) r = d;
  }
  scene.CullMode = cull;
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  dev->SetRenderState(D3DRS_SRCBLEND, src);
  dev->SetRenderState(D3DRS_DESTBLEND, dst);
  return r;
}

HResult TWFont::GetTextExtent(const std::string& Text, int32_t& Width, int32_t& Height) const {
  if (Text.empty() || !FTexture) return E_FAIL;
  const float sw = float(FTextureWidth), sh = float(FTextureHeight), sp = float(FSpacing);
  const float lineHeight = (FTextCoords[32][3] - FTextCoords[32][1]) * sh;
  float width = 0, line = 0;
  int32_t lines = 1;
  for (char16_t u : Utf8ToUtf16(Text)) {
    const uint32_t c = uint32_t(u) & 0xFF;
    if (c == 10 || c == 16) {
      width = std::max(width, line);
      line = 0;
      ++lines;
      continue;
    }
    if (c >= 32 && c <= HighestCharacter) line += (FTextCoords[c][2] - FTextCoords[c][0]) * sw - 2 * sp;
  }
  // The last line has no break after it, so it is compared here.
  Width = int32_t(std::lround(std::max(width, line)));
  Height = int32_t(std::lround(lineHeight * float(lines)));
  return D3D_OK;
}

TWFont* TWFonts::Add() { return AddItem(std::make_unique<TWFont>(*this)); }

void TWFonts::MemoryInfo(uint64_t& InMemory) const {
  InMemory = 0;
  // Four bytes per pixel: a 256 by 256 sheet counts 262144. The cast comes first, so the product
  // is formed in 64 bits. Fonts without a sheet add 0.
  for (auto& f : FItems) InMemory += uint64_t(f->FTextureWidth) * f->FTextureHeight * 4;
}

void TWFonts::MemoryLogging() {
  if (FOwner) FOwner->MemoryLogging();
}

// Stops at the first font that fails and returns its result; later fonts are not touched.
HResult TWFonts::InitDeviceObjects(TW9DirectX* DX) {
  const TMemoryLoggingAfterUnlock logging(*this);
  std::lock_guard g(FAccessLock);
  // Must be set before the loop, as each font fetches the device through the collection.
  FDX = DX;
  HResult r = D3D_OK;
  for (auto& f : FItems) {
    r = f->InitDeviceObjects();
    if (r < 0) break;
  }
  return r;
}

// The sheets are in the managed pool, which Direct3D 9 restores by itself after a device reset, so
// there is nothing to do here or on invalidate.
HResult TWFonts::RestoreDeviceObjects() { return D3D_OK; }
HResult TWFonts::InvalidateDeviceObjects() { return D3D_OK; }

// The fonts stay in the collection and only lose their sheets, so InitDeviceObjects can build them
// again.
HResult TWFonts::DeleteDeviceObjects() {
  std::lock_guard g(FAccessLock);
  for (auto& f : FItems) f->DeleteDeviceObjects();
  return D3D_OK;
}

}  // namespace qb::d3d
