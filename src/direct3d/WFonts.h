#pragma once
// Device fonts on the glyph-sheet path: the characters from 32 to HighestCharacter are painted
// once with FreeType into a texture (white, alpha = coverage in 16 steps) and drawn as textured
// squares in batches of 49 characters.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "direct3d/WPool.h"

namespace qb::d3d {

// The font a TWFont paints: family name, height in pixels (negative: the character height, as
// the forms store it; positive is taken the same way), weight and slant.
struct TWFontDesc {
  std::string Name = "Tahoma";
  int32_t Height = -13;
  bool Bold = false;
  bool Italic = false;
};

class TWFonts;

class TWFont {
 public:
  explicit TWFont(TWFonts& Collection) : FCollection(Collection) {}
  ~TWFont();
  TWFont(const TWFont&) = delete;
  TWFont& operator=(const TWFont&) = delete;

  HResult InitDeviceObjects();
  HResult RestoreDeviceObjects() { return D3D_OK; }
  HResult InvalidateDeviceObjects() { return D3D_OK; }
  HResult DeleteDeviceObjects();

  // Flags: 1 centres horizontally in the viewport (by the first line), 2 vertically, 8 linear
  // filtering. Codes below 32 and above HighestCharacter draw nothing (line breaks move down).
  HResult DrawText(float X, float Y, uint32_t Color, const std::string& Text, uint32_t Flags);
  // The squares DrawText draws (four vertices each, clockwise from top-left) in a viewport of
  // the given size; E_FAIL without a sheet.
  HResult LayoutText(float X, float Y, uint32_t Color, const std::string& Text, uint32_t Flags, float ViewportWidth,
                     float ViewportHeight, std::vector<gpu::TTriVertex>& Quads) const;
  // X and Y in viewport units from -1 to 1; a glyph is XScale x viewport height x its sheet
  // width / line height wide (YScale likewise high); a line break moves down YScale x viewport
  // height.
  HResult DrawTextScaled(float X, float Y, float Z, float XScale, float YScale, uint32_t Color, const std::string& Text,
                         uint32_t Flags);
  HResult LayoutTextScaled(float X, float Y, float Z, float XScale, float YScale, uint32_t Color,
                           const std::string& Text, uint32_t Flags, float ViewportWidth, float ViewportHeight,
                           std::vector<gpu::TTriVertex>& Quads) const;
  // The text as lit, textured triangles in the plane z = 0 facing -z (normal (0, 0, -1)), one
  // sheet pixel 0.1 units (divided by the sheet's scale), y up, drawn through the pool's scene
  // with its transformations, material and lights. Flags: 1 centres horizontally, 2 vertically
  // (both by the text's extent), 4 draws both sides, 8 linear filtering. Codes 10 and 16 end a
  // line. E_FAIL without a sheet or a device.
  HResult Render3DText(const std::string& Text, uint32_t Flags);
  // The triangles Render3DText draws (a list, six vertices per glyph, in groups of at most
  // kGlyphsPerBatch glyphs per draw).
  HResult Layout3DText(const std::string& Text, uint32_t Flags, std::vector<TSceneVertex>& Triangles) const;
  HResult GetTextExtent(const std::string& Text, int32_t& Width, int32_t& Height) const;
  std::string GetDisplayName() const;

  TWFontDesc Font;
  bool UseID3DXFont = true;
  bool ZEnabled = false;
  uint8_t HighestCharacter = 127;

  uint32_t TextureWidth() const { return FTextureWidth; }
  uint32_t TextureHeight() const { return FTextureHeight; }
  float TextScale() const { return FTextScale; }
  uint32_t Spacing() const { return FSpacing; }
  const Ref<gpu::IGpuTexture>& Texture() const { return FTexture; }
  // Number of sheets painted (tests of loss and reset).
  int32_t Creations = 0;

 private:
  friend class TWFonts;
  // Glyph size factors, spacing, line advance and depth of one layout.
  struct TGlyphScale {
    float X = 1, Y = 1, Spacing = 0, Line = 0, Z = 0.9f;
  };
  float FirstLineWidth(const std::string& Text, const TGlyphScale& G) const;
  void Emit(float X, float Y, uint32_t Color, const std::string& Text, const TGlyphScale& G,
            std::vector<gpu::TTriVertex>& Quads) const;
  HResult DrawGlyphs(const std::vector<gpu::TTriVertex>& Quads, uint32_t Flags);
  TWFonts& FCollection;
  Ref<gpu::IGpuTexture> FTexture;
  uint32_t FTextureWidth = 0, FTextureHeight = 0;
  float FTextScale = 1.0f;
  uint32_t FSpacing = 0;
  std::array<std::array<float, 4>, 256> FTextCoords{};
};

class TWFonts : public TThreadSafeCollection<TWFont> {
 public:
  explicit TWFonts(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWFont* Add();
  void MemoryInfo(uint64_t& InMemory) const;
  void MemoryLogging();
  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
};

// Characters per draw call (294 vertices of two triangles each).
inline constexpr int32_t kGlyphsPerBatch = 49;

}  // namespace qb::d3d
