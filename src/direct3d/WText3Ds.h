#pragma once
// Extruded 3-D text meshes: the glyph outline of a text's first character, flattened to
// within Deviation, closed by a front face at z = 0 and a back face at z = Extrusion, the sides
// between them; sizes in units of the font's em height. Drawn through the pool's scene with an
// orthographic projection of the render target.
#include <string>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/WFonts.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

struct GLYPHMETRICSFLOAT {
  float gmfBlackBoxX = 0, gmfBlackBoxY = 0;
  float gmfptGlyphOriginX = 0, gmfptGlyphOriginY = 0;
  float gmfCellIncX = 0, gmfCellIncY = 0;
};

// The mesh of one character's outline (triangles of a list, faces clockwise seen from outside),
// false when the font or the character has no outline. Deviation is clamped to at least
// 1/4096 em; the curves of a glyph are never cut into more than 64 pieces each.
bool BuildTextMesh(const TWFontDesc& Font, char16_t Character, float Deviation, float Extrusion,
                   std::vector<TSceneVertex>& Triangles, GLYPHMETRICSFLOAT& Metrics);

class TWText3Ds;

class TWText3D {
 public:
  explicit TWText3D(TWText3Ds& Collection) : FCollection(Collection) {}
  HResult InitDeviceObjects() { return D3D_OK; }
  // Cuts Text to its first character and makes its mesh.
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects() { return D3D_OK; }
  // Draws the mesh (made first when missing) with world Mat, an orthographic projection of the
  // render target and a camera at (0, 0, -1) looking at the origin; raises on device failures.
  void Render(const D3DMATRIX& Mat);
  std::string GetDisplayName() const;

  TWFontDesc Font;
  std::string Text = "3D-Text";
  float Deviation = 0.001f;
  float Extrusion = 0.4f;
  float Rot = 0, RotSpeed = 0;
  const GLYPHMETRICSFLOAT& GlyphMetrics() const { return FGlyphMetrics; }
  bool HasTextMesh() const { return FHasMesh; }
  const std::vector<TSceneVertex>& TextMesh() const { return FTextMesh; }

 private:
  void MakeMesh();
  TWText3Ds& FCollection;
  GLYPHMETRICSFLOAT FGlyphMetrics;
  std::vector<TSceneVertex> FTextMesh;
  bool FHasMesh = false;
};

class TWText3Ds : public TThreadSafeCollection<TWText3D> {
 public:
  explicit TWText3Ds(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWText3D* Add() { return AddItem(std::make_unique<TWText3D>(*this)); }
  TWText3D* Insert(int32_t Index) { return InsertItem(Index, std::make_unique<TWText3D>(*this)); }
  void Rem(TWText3D* Obj);
  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
};

}  // namespace qb::d3d
