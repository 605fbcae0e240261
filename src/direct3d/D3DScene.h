#pragma once
// The fixed-function part of a Direct3D device that the GPU layer does not have: world, view and
// projection transformations, a material, lights, lighting and culling. The triangles of the
// scene resources (X-file meshes, 3-D objects and texts, terrains, billboards, particles) are
// transformed and lit per vertex on the processor, clipped at the near and far planes, culled,
// mapped into the viewport and collected in a batch; a batch sorts its triangles far to near
// (the GPU layer has no depth buffer, so the nearest surface must be drawn last) and draws them
// as squares of the device, a triangle being a square whose last two corners coincide, through
// a program that interpolates colours and texture coordinates perspective-correctly.
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "direct3d/D3DTools.h"
#include "platform/gpu/GpuDevice.h"

namespace qb::d3d {

struct D3DCOLORVALUE {
  float r = 0, g = 0, b = 0, a = 0;
  bool operator==(const D3DCOLORVALUE&) const = default;
};

struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power = 0;
  bool operator==(const D3DMATERIAL9&) const = default;
};

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

struct D3DLIGHT9 {
  D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0, Phi = 0;
};

enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex format bits of the scene resources.
inline constexpr uint32_t D3DFVF_XYZ = 0x002;
inline constexpr uint32_t D3DFVF_NORMAL = 0x010;
inline constexpr uint32_t D3DFVF_DIFFUSE = 0x040;
inline constexpr uint32_t D3DFVF_TEX1 = 0x100;

// ---- matrices (row vectors: a point p becomes p x M) ----
// A x B: first A, then B.
D3DMATRIX MatrixMultiply(const D3DMATRIX& A, const D3DMATRIX& B);
D3DMATRIX MatrixRotationX(float Angle);
D3DMATRIX MatrixRotationY(float Angle);
D3DMATRIX MatrixRotationZ(float Angle);
D3DMATRIX MatrixScaling(float X, float Y, float Z);
// Left-handed camera at Eye looking at At.
D3DMATRIX MatrixLookAtLH(const D3DVECTOR& Eye, const D3DVECTOR& At, const D3DVECTOR& Up);
// Left-handed perspective: vertical field of view FovY (radians), Aspect = width / height;
// depth 0 at the near plane, 1 at the far one.
D3DMATRIX MatrixPerspectiveFovLH(float FovY, float Aspect, float ZNear, float ZFar);
D3DMATRIX MatrixOrthoLH(float Width, float Height, float ZNear, float ZFar);
// The point (w divided out) and the direction (translation ignored) through M.
D3DVECTOR TransformCoord(const D3DVECTOR& V, const D3DMATRIX& M);
D3DVECTOR TransformNormal(const D3DVECTOR& V, const D3DMATRIX& M);
float VectorDot(const D3DVECTOR& A, const D3DVECTOR& B);
D3DCOLORVALUE ColorValue(D3DCOLOR Color);
D3DCOLOR ColorFromValue(const D3DCOLORVALUE& Value);

// A vertex handed to the scene: the normal is used when lighting is on, the colour when off.
struct TSceneVertex {
  D3DVECTOR p;
  D3DVECTOR n;
  D3DCOLOR Color = 0xFFFFFFFF;
  float tu = 0, tv = 0;
};

// A triangle ready for the device: pixel positions of the viewport, depth 0 (near) .. 1 (far),
// reciprocal w, colour and texture coordinate; the texture it is drawn with (null: none).
struct TSceneTriangle {
  std::array<gpu::TTriVertex, 3> V;
  float Depth = 0;
  gpu::IGpuTexture* Texture = nullptr;
};

// The transformation and lighting state of a device (one per pool).
class TD3DScene {
 public:
  // Lights that may be on at once; any index may hold a light.
  static constexpr uint32_t MaxActiveLights = 8;

  TD3DScene();
  D3DMATRIX World, View, Projection;
  D3DMATERIAL9 Material;
  // Lighting on: colours from the material and the enabled lights; off: the vertex colours.
  bool Lighting = true;
  // The ambient light of the scene (render state D3DRS_AMBIENT).
  D3DCOLOR Ambient = 0;
  D3DCULL CullMode = D3DCULL_CCW;

  HResult SetLight(uint32_t Index, const D3DLIGHT9& Light);
  // D3DERR_INVALIDCALL for an index that holds no light.
  HResult GetLight(uint32_t Index, D3DLIGHT9& Light) const;
  // Switching on a light never set gives it the default light; D3DERR_INVALIDCALL when
  // MaxActiveLights are on already.
  HResult LightEnable(uint32_t Index, bool Enable);
  bool LightEnabled(uint32_t Index) const;

  // The colour of a vertex at world position P with world normal N under the material and lights.
  D3DCOLOR LightVertex(const D3DVECTOR& P, const D3DVECTOR& N) const;

  // Transforms PrimitiveCount triangles (list, strip or fan) of Vertices, read through Indices
  // when given (IndexCount of them; a triangle that names a vertex outside the list is
  // skipped), lights them (Lit and Lighting), clips, culls and maps them into Viewport, and
  // appends them to Out with Texture.
  void AddTriangles(D3DPRIMITIVETYPE Type, const TSceneVertex* Vertices, uint32_t VertexCount, const uint16_t* Indices,
                    uint32_t IndexCount, uint32_t PrimitiveCount, bool Lit, const gpu::D3DVIEWPORT9& Viewport,
                    gpu::IGpuTexture* Texture, std::vector<TSceneTriangle>& Out) const;

  // Sorts the triangles far to near (equal depths keep their order) and draws them on the
  // device into its current render target, runs of one texture at a time, with the device's
  // blending states; AlphaRef discards fragments whose alpha is below it (0..1).
  HResult DrawTriangles(gpu::IGpuDevice* Device, std::vector<TSceneTriangle>& Triangles, float AlphaRef = 0);

  // Point sprites: a square facing the viewer around each point, Size world units wide at a
  // distance of 1 and smaller with distance when Scaled (else Size pixels), texture
  // coordinates 0..1 across it, in the point's colour (points behind the near plane are left).
  void AddPointSprites(const D3DVECTOR* Points, const D3DCOLOR* Colors, uint32_t Count, float Size, bool Scaled,
                       const gpu::D3DVIEWPORT9& Viewport, gpu::IGpuTexture* Texture,
                       std::vector<TSceneTriangle>& Out) const;

  // The device's program is made on the first draw and dropped here (device lost or freed).
  void ReleaseDeviceObjects() { FProgram = nullptr; FProgramDevice = nullptr; }
  // Number of DrawQuads calls made (tests).
  int32_t DrawCalls = 0;

 private:
  std::map<uint32_t, D3DLIGHT9> FLights;
  std::set<uint32_t> FEnabled;
  Ref<gpu::IGpuProgram> FProgram;
  gpu::IGpuDevice* FProgramDevice = nullptr;
};

// The program of the scene batches (tests read its text).
const char* SceneVertexShader();
const char* SceneFragmentShader();

}  // namespace qb::d3d
