/*
 * Builds, turns, sorts and draws upright textured squares. BuildObjects makes the objects,
 * BuildBuffer copies their vertices into one flat array, and Render draws from that array through
 * the pool's scene. Calling Update before Render gives the squares their shared rotation and their
 * far-to-near order. The array exists only between restore and invalidate; outside that span
 * Render draws nothing.
 */
#include "direct3d/WBillboards.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qb::d3d {

TWBillboard::TWBillboard(TWBillboards& Collection) : FCollection(Collection), FBillboardMatrix(IdentityMatrix()) {}

void TWBillboard::BuildObjects() {
  FObjects.assign(size_t(std::max(FBillboardObjects, 0)), TBillboardObject{});
  for (int32_t i = 0; i < int32_t(FObjects.size()); ++i) {
    D3DVECTOR pos{0, 0, 0};
    int32_t texture = 0;
    D3DCOLOR color = 0xFFFFFFFF;
    float w = 1, h = 1;
    // Without a handler each object keeps the defaults: at the origin, texture 0, opaque white.
    if (OnCalc) OnCalc(*this, i, pos, texture, color, w, h);
    TBillboardObject& o = FObjects[size_t(i)];
    o.vPos = pos;
    o.dwTreeTexture = uint32_t(texture);
    o.dwColor = color;
    // w is half the width and 2 * h the full height, with the base at the object's position: w = 1
    // and h = 1 span x from -1 to 1 and y from 0 to 2. The four corners are in triangle strip
    // order.
    o.v[0] = {{-w, 0, 0}, color, 0, 1};
    o.v[1] = {{-w, 2 * h, 0}, color, 0, 0};
    o.v[2] = {{w, 0, 0}, color, 1, 1};
    o.v[3] = {{w, 2 * h, 0}, color, 1, 0};
  }
}

void TWBillboard::BuildBuffer() {
  FVertexBuffer.clear();
  FVertexBuffer.reserve(FObjects.size() * 4);
  for (size_t i = 0; i < FObjects.size(); ++i) {
    // The offset travels with its object when Update sorts FObjects, so Render still finds the
    // right vertices in the unsorted buffer.
    FObjects[i].dwOffset = uint32_t(4 * i);
    FVertexBuffer.insert(FVertexBuffer.end(), FObjects[i].v.begin(), FObjects[i].v.end());
  }
  // Set even for zero objects, so that raising the count from 0 later still makes ReinitObjects
  // rebuild.
  FHasVertexBuffer = true;
}

HResult TWBillboard::InitDeviceObjects() {
  BuildObjects();
  return D3D_OK;
}

HResult TWBillboard::RestoreDeviceObjects() {
  BuildBuffer();
  return D3D_OK;
}

HResult TWBillboard::InvalidateDeviceObjects() {
  FVertexBuffer.clear();
  FHasVertexBuffer = false;
  return D3D_OK;
}

HResult TWBillboard::DeleteDeviceObjects() { return InvalidateDeviceObjects(); }

void TWBillboard::ReinitObjects() {
  if (!FHasVertexBuffer) return;
  InvalidateDeviceObjects();
  BuildObjects();
  BuildBuffer();
}

void TWBillboard::SetObjects(int32_t Value) {
  FBillboardObjects = std::max(Value, 0);
  ReinitObjects();
}

// Index counts in the current order, which Update changes; out of range it yields a default
// object.
TBillboardObject TWBillboard::GetBillboardObject(int32_t Index) const {
  return Index >= 0 && Index < int32_t(FObjects.size()) ? FObjects[size_t(Index)] : TBillboardObject{};
}

void TWBillboard::Update(const D3DVECTOR& LookAtPoint, const D3DVECTOR& EyePoint) {
  const D3DVECTOR d = VectorSub(LookAtPoint, EyePoint);
  // The angle's slope dz / dx; looking straight up or down (dx = dz = 0) leaves no direction in
  // the ground plane, taken as looking along x.
  const float slope = d.x != 0 ? d.z / d.x : (d.z > 0 ? INFINITY : d.z < 0 ? -INFINITY : 0.0f);
  const float half = std::numbers::pi_v<float> / 2;
  // Looking along (1, 0, 1) the slope is 1 and the angle pi/4; along (1, 0, 0) it is pi/2.
  const float angle = d.x > 0 ? half - std::atan(slope) : -std::atan(slope) - half;
  FBillboardMatrix = MatrixRotationY(angle);
  FDirection = d;
  // Depth along the view in the ground plane. The eye's position would shift every key equally, so
  // it is left out.
  auto key = [&](const TBillboardObject& o) { return o.vPos.x * d.x + o.vPos.z * d.z; };
  std::sort(FObjects.begin(), FObjects.end(),
            [&](const TBillboardObject& A, const TBillboardObject& B) { return key(A) > key(B); });
}

HResult TWBillboard::Render() {
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.WPool();
  if (!dx || !pool || !dx->D3DDevice()) return E_FAIL;
  if (!FHasVertexBuffer) return D3D_OK;
  TD3DScene& scene = pool->Scene();
  D3DVIEWPORT9 vp;
  dx->D3DDevice()->GetViewport(vp);
  std::vector<TSceneTriangle> tris;
  TWTextures& textures = pool->WTextures();
  // Held until the draw is done, because the raw texture pointers taken below go along with the
  // triangles.
  std::lock_guard g(textures.AccessLock());
  for (const TBillboardObject& o : FObjects) {
    if (size_t(o.dwOffset) + 4 > FVertexBuffer.size()) continue;
    IGpuTexture* texture = nullptr;
    if (TWTexture* t = textures.GetItem(int32_t(o.dwTreeTexture)); t && t->TileCount() > 0)
      texture = t->Tile(0).Texture.get();
    D3DMATRIX world = FBillboardMatrix;
    // Row 3 is the translation: a square turns about its own base first and is then moved into
    // place.
    world.m[3][0] = o.vPos.x;
    world.m[3][1] = o.vPos.y;
    world.m[3][2] = o.vPos.z;
    scene.World = world;
    TSceneVertex v[4];
    for (int k = 0; k < 4; ++k) {
      const TBillboardVertex& b = FVertexBuffer[o.dwOffset + uint32_t(k)];
      v[k].p = b.p;
      v[k].Color = b.color;
      v[k].tu = b.tu;
      v[k].tv = b.tv;
    }
    // Vertex colours, not lighting: the format carries no normals.
    scene.AddTriangles(D3DPT_TRIANGLESTRIP, v, 4, nullptr, 0, 2, false, vp, texture, tris);
  }
  // The world matrix is left as identity, as the device's would be.
  scene.World = IdentityMatrix();
  return scene.DrawTriangles(dx->D3DDevice().get(), tris);
}

HResult TWBillboards::InitDeviceObjects(TW9DirectX* DX, TWPool* Pool) {
  FDX = DX;
  FWPool = Pool;
  return EachUntilFailure(&TWBillboard::InitDeviceObjects);
}

HResult TWBillboards::RestoreDeviceObjects() { return EachUntilFailure(&TWBillboard::RestoreDeviceObjects); }
HResult TWBillboards::InvalidateDeviceObjects() { return EachItem(&TWBillboard::InvalidateDeviceObjects); }
HResult TWBillboards::DeleteDeviceObjects() { return EachItem(&TWBillboard::DeleteDeviceObjects); }

}  // namespace qb::d3d
