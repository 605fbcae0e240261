/*
 * Cuts a square byte map of heights into leaves that are small near the camera and large far away,
 * and draws each leaf as a fan. InitDeviceObjects fills the maps, RestoreDeviceObjects opens the
 * way for Render, and Update must run before Render or GetDeep, because both walk the leaf list it
 * builds. While dividing, Split writes 0 into FDeeperField at the centre of each node it divides,
 * and Render reads those marks to match edges between levels. The maps share the index X + (Z <<
 * FMapLevel), so FMapLevel has to remain the base-2 logarithm of FMapSize.
 */
#include "direct3d/WTerrains.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include "core/ObjectModel.h"
#include "platform/SystemFolders.h"

namespace qb::d3d {

bool TWTerrain::SetMapSize(int32_t Value) {
  // Value & (Value - 1) is 0 only for a power of two: 256 & 255 gives 0, 257 & 256 gives 256. The
  // loop below then counts 256 up to level 8.
  if (Value < 2 || Value > kTerrainMaxMapSize || (Value & (Value - 1)) != 0) return false;
  FMapSize = Value;
  FMapLevel = 0;
  while ((1 << FMapLevel) < Value) ++FMapLevel;
  return true;
}

bool TWTerrain::LoadMap(const std::string& Name, std::vector<uint8_t>& Map, uint8_t EmptyValue) {
  const size_t bytes = size_t(FMapSize) * size_t(FMapSize);
  // Cleared first, so a failed load leaves the map empty, which the rest of the class takes as
  // having no map.
  Map.clear();
  if (SameText(Name, "empty")) {
    Map.assign(bytes, EmptyValue);
    return true;
  }
  TWPool* pool = FCollection.GetOwner();
  std::string full;
  if (!FindMediaFile(platform::ProgramFolder(), pool ? pool->PathMaps : std::string(), std::string(), full, Name))
    return false;
  std::ifstream in(full, std::ios::binary);
  std::vector<uint8_t> data(bytes);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(bytes));
  // A file shorter than the map is a read failure: no map rather than a partly filled one.
  if (!in || size_t(in.gcount()) != bytes) return false;
  Map = std::move(data);
  return true;
}

// Load results are not returned: a missing height map shows up as E_FAIL in RestoreDeviceObjects,
// and a missing brightness map makes VertexColor start from 255. OnAfterConstruct runs last, when
// the fields are allocated and a handler can fill them with SetPix or the Fractalize methods.
HResult TWTerrain::InitDeviceObjects() {
  LoadMap(FHeightMap, FHeightField, 0);
  if (UseBumpMap) LoadMap(FBumpMap, FBumpField, 255);
  FDeeperField.assign(size_t(FMapSize) * size_t(FMapSize), 1);
  if (OnAfterConstruct) OnAfterConstruct(*this);
  return D3D_OK;
}

HResult TWTerrain::RestoreDeviceObjects() {
  if (FHeightField.empty() || FDeeperField.empty()) return E_FAIL;
  FHasVertexBuffer = true;
  return D3D_OK;
}

HResult TWTerrain::InvalidateDeviceObjects() {
  FHasVertexBuffer = false;
  return D3D_OK;
}

HResult TWTerrain::DeleteDeviceObjects() {
  FHeightField.clear();
  FBumpField.clear();
  FDeeperField.clear();
  FLeaves.clear();
  return D3D_OK;
}

uint8_t TWTerrain::GetPix(uint16_t X, uint16_t Z) const {
  if (X >= FMapSize || Z >= FMapSize || FHeightField.empty()) return 0;
  // On a 256 map, cell (3, 2) is at 3 + (2 << 8) = 515.
  return FHeightField[size_t(X) + (size_t(Z) << FMapLevel)];
}
uint8_t TWTerrain::GetBump(uint16_t X, uint16_t Z) const {
  if (X >= FMapSize || Z >= FMapSize || FBumpField.empty()) return 0;
  return FBumpField[size_t(X) + (size_t(Z) << FMapLevel)];
}
void TWTerrain::SetPix(uint16_t X, uint16_t Z, uint8_t Height) {
  if (X >= FMapSize || Z >= FMapSize || FHeightField.empty()) return;
  FHeightField[size_t(X) + (size_t(Z) << FMapLevel)] = Height;
}
void TWTerrain::SetBump(uint16_t X, uint16_t Z, uint8_t Height) {
  if (X >= FMapSize || Z >= FMapSize || FBumpField.empty()) return;
  FBumpField[size_t(X) + (size_t(Z) << FMapLevel)] = Height;
}

// Clamping comes before the cast to uint16_t, where a negative value would wrap. Leaf corners
// reach FMapSize, one past the last cell, and so take the height of the border cell.
float TWTerrain::GetHeight(int32_t X, int32_t Z) const {
  X = std::clamp(X, 0, FMapSize - 1);
  Z = std::clamp(Z, 0, FMapSize - 1);
  return float(GetPix(uint16_t(X), uint16_t(Z))) * HeightMultiplier;
}

float TWTerrain::GetHeight(float X, float Z) const {
  const float mx = float(FMapSize - 1);
  // NaN and infinities become 0, since they have no valid conversion to int32_t below.
  X = std::isfinite(X) ? std::clamp(X, 0.0f, mx) : 0;
  Z = std::isfinite(Z) ? std::clamp(Z, 0.0f, mx) : 0;
  const int32_t x0 = int32_t(X), z0 = int32_t(Z);
  const float fx = X - float(x0), fz = Z - float(z0);
  // At the far border x0 + 1 lies off the map; the integer overload clamps it, and its weight fx
  // is 0 there.
  const float a = GetHeight(x0, z0), b = GetHeight(x0 + 1, z0), c = GetHeight(x0, z0 + 1), d = GetHeight(x0 + 1, z0 + 1);
  return (a * (1 - fx) + b * fx) * (1 - fz) + (c * (1 - fx) + d * fx) * fz;
}

void TWTerrain::FractalizeHeightMap(int32_t FractalLevel) {
  // PlasmaHeightMap works on a square of 1 << FMapLevel cells a side, so a field of another size
  // is replaced first.
  if (FHeightField.size() != size_t(FMapSize) * size_t(FMapSize)) FHeightField.assign(size_t(FMapSize) * size_t(FMapSize), 0);
  PlasmaHeightMap(FHeightField.data(), FMapLevel, std::clamp(FractalLevel, 0, FMapLevel));
}

void TWTerrain::FractalizeBumpMap(int32_t FractalLevel) {
  if (FBumpField.size() != size_t(FMapSize) * size_t(FMapSize)) FBumpField.assign(size_t(FMapSize) * size_t(FMapSize), 255);
  PlasmaHeightMap(FBumpField.data(), FMapLevel, std::clamp(FractalLevel, 0, FMapLevel));
}

D3DCOLOR TWTerrain::VertexColor(int32_t X, int32_t Z) const {
  float b = FBumpField.empty() ? 255.0f
                               : float(GetBump(uint16_t(std::clamp(X, 0, FMapSize - 1)),
                                               uint16_t(std::clamp(Z, 0, FMapSize - 1))));
  if (DistanceIllumination) {
    const float dx = float(X) - FPosX, dy = GetHeight(X, Z) - FPosY, dz = float(Z) - FPosZ;
    // Half the distance is taken off, times the factor: with factor 1, a brightness of 255 at
    // distance 100 becomes 205, and from 510 on it is black. The floor at 0 keeps a negative value
    // from spilling into the other colour channels.
    b = std::max(0.0f, b - std::sqrt(dx * dx + dy * dy + dz * dz) / 2 * DistanceIlluminationFactor);
  }
  const uint32_t v = uint32_t(std::lround(std::min(b, 255.0f)));
  return 0xFF000000u | v << 16 | v << 8 | v;
}

bool TWTerrain::Visible(int32_t X, int32_t Z, int32_t C, float Distance) const {
  // A node this large for its distance may surround the camera or fill the view with all four
  // corners outside the wedge, so the corner test is skipped.
  if (float(C) >= Distance / 2) return true;
  // A corner inside the wedge of +-pi/8 around the view direction in the ground plane.
  const float pi = std::numbers::pi_v<float>;
  const int32_t corners[4][2] = {{X - C, Z - C}, {X + C, Z - C}, {X - C, Z + C}, {X + C, Z + C}};
  for (const auto& k : corners) {
    const float a = std::atan2(float(k[1]) - FPosZ, float(k[0]) - FPosX);
    // The remainder brings the difference into -pi..pi, so directions 3.1 and -3.1 count as about
    // 0.08 apart, not 6.2.
    float d = std::remainder(a - FangleXZ, 2 * pi);
    if (std::abs(d) <= pi / 8) return true;
  }
  return false;
}

void TWTerrain::Split(int32_t X, int32_t Z, int32_t C) {
  const float dx = float(X) - FPosX, dy = GetHeight(X, Z) - FPosY, dz = float(Z) - FPosZ;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // With Detail 20, a node of half-size 4 is divided up to distance 80, one of half-size 2 up to
  // 40.
  float reach = float(C) * Detail;
  if (TerrainType == ttStandard2) {
    float lo = 1e30f, hi = -1e30f;
    for (int32_t i = -1; i <= 1; ++i)
      for (int32_t j = -1; j <= 1; ++j) {
        const float h = float(GetPix(uint16_t(std::clamp(X + i * C, 0, FMapSize - 1)),
                                     uint16_t(std::clamp(Z + j * C, 0, FMapSize - 1))));
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
    // Rough ground is divided from further away. With the default factors, half-size 4 and a
    // height range of 10 add 4 * 5 * 0.2 * 10 = 40 to the reach.
    reach += std::round(float(C) * HillyFactor * HeightMultiplier * (hi - lo));
  }
  if (C >= 2 && reach >= d && Visible(X, Z, C, d)) {
    // Centres are odd multiples of their half-size, so nodes of different sizes never share a cell
    // and a mark belongs to one node.
    FDeeperField[size_t(X) + (size_t(Z) << FMapLevel)] = 0;
    const int32_t h = C / 2;
    Split(X - h, Z - h, h);
    Split(X + h, Z - h, h);
    Split(X - h, Z + h, h);
    Split(X + h, Z + h, h);
  } else {
    FLeaves.push_back({X, Z, C});
  }
}

void TWTerrain::Update(float AngleXY, float AngleXZ, float PosX, float PosY, float PosZ) {
  FangleXY = AngleXY;
  FangleXZ = AngleXZ;
  FPosX = PosX;
  FPosY = PosY;
  FPosZ = PosZ;
  FLeaves.clear();
  if (FHeightField.empty() || FDeeperField.empty()) return;
  // Marks of the previous camera position must go, or Render would add edge points for neighbours
  // that are no longer divided.
  std::fill(FDeeperField.begin(), FDeeperField.end(), 1);
  // The recursion ends at half-size 1: at most MapLevel levels deep.
  Split(FMapSize / 2, FMapSize / 2, FMapSize / 2);
}

void TWTerrain::GetDeep() {
  if (!OnReturnDeep) return;
  // The handler is called while FLeaves is being walked, so it must not call Update or
  // DeleteDeviceObjects on this terrain.
  for (const TLeaf& l : FLeaves) OnReturnDeep(*this, l.X, l.Z, l.C);
}

HResult TWTerrain::Render(gpu::IGpuTexture* Texture) {
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.GetOwner();
  FTriangleCount = 0;
  if (!dx || !pool || !dx->D3DDevice()) return E_FAIL;
  if (!FHasVertexBuffer || FHeightField.empty()) return D3D_OK;
  TD3DScene& scene = pool->Scene();
  D3DVIEWPORT9 vp;
  dx->D3DDevice()->GetViewport(vp);
  std::vector<TSceneTriangle> tris;
  auto vertex = [&](int32_t X, int32_t Z) {
    TSceneVertex v;
    v.p = {float(X), GetHeight(X, Z), float(Z)};
    v.Color = VertexColor(X, Z);
    v.tu = float(X) * TextureSize;
    v.tv = float(Z) * TextureSize;
    return v;
  };
  // A neighbour that is split further shares the edge's middle point: the fan takes it too, so
  // that no crack opens between the levels.
  auto deeper = [&](int32_t X, int32_t Z) {
    // A neighbour of equal size has its centre 2 * c away: for the leaf at (64, 64) with half-size
    // 64 that is (192, 64). Positions off the map count as not divided.
    return X >= 0 && Z >= 0 && X < FMapSize && Z < FMapSize && FDeeperField[size_t(X) + (size_t(Z) << FMapLevel)] == 0;
  };
  std::vector<TSceneVertex> fan;
  for (const TLeaf& l : FLeaves) {
    const int32_t x = l.X, z = l.Z, c = l.C;
    fan.clear();
    fan.push_back(vertex(x, z));
    // Turned clockwise seen from above: the fan faces up.
    fan.push_back(vertex(x - c, z - c));
    if (deeper(x - 2 * c, z)) fan.push_back(vertex(x - c, z));
    fan.push_back(vertex(x - c, z + c));
    if (deeper(x, z + 2 * c)) fan.push_back(vertex(x, z + c));
    fan.push_back(vertex(x + c, z + c));
    if (deeper(x + 2 * c, z)) fan.push_back(vertex(x + c, z));
    fan.push_back(vertex(x + c, z - c));
    if (deeper(x, z - 2 * c)) fan.push_back(vertex(x, z - c));
    // The first corner is repeated to close the fan. Six points then give 4 triangles, and ten,
    // with all four edge points, give 8.
    fan.push_back(vertex(x - c, z - c));
    const uint32_t n = uint32_t(fan.size()) - 2;
    FTriangleCount += int32_t(n);
    scene.AddTriangles(D3DPT_TRIANGLEFAN, fan.data(), uint32_t(fan.size()), nullptr, 0, n, false, vp, Texture, tris);
  }
  return scene.DrawTriangles(dx->D3DDevice().get(), tris);
}

}  // namespace qb::d3d
