#pragma once
// Height-field terrains: a square byte map of heights (and optionally one of brightness) drawn
// at a level of detail that falls with the distance to the camera. Update splits a quadtree
// from the map's centre where the camera is near and looks; Render draws every leaf as a fan
// around its centre through the pool's scene (D3DScene.h).
#include <functional>
#include <string>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

enum TTerrainType : uint8_t { ttStandard, ttStandard2 };

class TWTerrain;
class TWTerrains;
using TTerrainEvent = std::function<void(TWTerrain& Sender)>;
// A leaf of the tree: its centre (X, Z) on the map and its half-size W.
using TReturnDeepEvent = std::function<void(TWTerrain& Sender, int32_t X, int32_t Y, int32_t W)>;

// The largest map side accepted (a map of 8192 x 8192 is 64 MiB).
inline constexpr int32_t kTerrainMaxMapSize = 8192;

class TWTerrain {
 public:
  explicit TWTerrain(TWTerrains& Collection) : FCollection(Collection) {}
  // Loads the maps ("empty": allocated for the owner to fill), allocates the deeper field.
  HResult InitDeviceObjects();
  // E_FAIL without a height map.
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();

  void Update(float AngleXY, float AngleXZ, float PosX, float PosY, float PosZ);
  HResult Render(gpu::IGpuTexture* Texture = nullptr);
  // Reports every leaf of the tree made by the last Update.
  void GetDeep();
  float GetHeight(int32_t X, int32_t Z) const;
  // Bilinear between the four neighbouring cells, clamped to the map.
  float GetHeight(float X, float Z) const;
  void FractalizeHeightMap(int32_t FractalLevel);
  void FractalizeBumpMap(int32_t FractalLevel);
  // Out of the map: 0 (reads) and nothing (writes).
  uint8_t GetPix(uint16_t X, uint16_t Z) const;
  uint8_t GetBump(uint16_t X, uint16_t Z) const;
  void SetPix(uint16_t X, uint16_t Z, uint8_t Height);
  void SetBump(uint16_t X, uint16_t Z, uint8_t Height);
  // The colour of a vertex at map cell (X, Z) seen from the camera.
  D3DCOLOR VertexColor(int32_t X, int32_t Z) const;

  int32_t MapSize() const { return FMapSize; }
  // Powers of two from 2 to kTerrainMaxMapSize; false (nothing changed) otherwise.
  bool SetMapSize(int32_t Value);
  int32_t MapLevel() const { return FMapLevel; }
  const std::string& HeightMap() const { return FHeightMap; }
  void SetHeightMap(const std::string& V) { FHeightMap = V.empty() ? "empty" : V; }
  const std::string& BumpMap() const { return FBumpMap; }
  void SetBumpMap(const std::string& V) { FBumpMap = V.empty() ? "empty" : V; }
  bool HasHeightField() const { return !FHeightField.empty(); }
  bool HasBumpField() const { return !FBumpField.empty(); }
  bool HasVertexBuffer() const { return FHasVertexBuffer; }
  int32_t TriangleCount() const { return FTriangleCount; }
  // Leaves of the last Update: centre x, z and half-size.
  struct TLeaf {
    int32_t X, Z, C;
  };
  const std::vector<TLeaf>& Leaves() const { return FLeaves; }

  TTerrainType TerrainType = ttStandard;
  bool UseBumpMap = false;
  bool DistanceIllumination = true;
  float DistanceIlluminationFactor = 1;
  float Detail = 20;
  float HeightMultiplier = 0.2f;
  float HillyFactor = 5.0f;
  float TextureSize = 0.0390625f;
  TTerrainEvent OnAfterConstruct;
  TReturnDeepEvent OnReturnDeep;

 private:
  bool LoadMap(const std::string& Name, std::vector<uint8_t>& Map, uint8_t EmptyValue);
  void Split(int32_t X, int32_t Z, int32_t C);
  bool Visible(int32_t X, int32_t Z, int32_t C, float Distance) const;
  TWTerrains& FCollection;
  std::string FBumpMap = "bumpmap.raw", FHeightMap = "heightmap.raw";
  int32_t FMapSize = 256, FMapLevel = 8;
  std::vector<uint8_t> FHeightField, FBumpField, FDeeperField;
  bool FHasVertexBuffer = false;
  int32_t FTriangleCount = 0;
  float FangleXY = 0, FangleXZ = 0, FPosX = 0, FPosY = 0, FPosZ = 0;
  std::vector<TLeaf> FLeaves;
};

class TWTerrains : public TThreadSafeCollection<TWTerrain> {
 public:
  explicit TWTerrains(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWTerrain* Add() { return AddItem(std::make_unique<TWTerrain>(*this)); }
  TWTerrain* Insert(int32_t Index) { return InsertItem(Index, std::make_unique<TWTerrain>(*this)); }
  HResult InitDeviceObjects(TW9DirectX* DX) {
    FDX = DX;
    return EachUntilFailure(&TWTerrain::InitDeviceObjects);
  }
  HResult RestoreDeviceObjects() { return EachUntilFailure(&TWTerrain::RestoreDeviceObjects); }
  HResult InvalidateDeviceObjects() { return EachItem(&TWTerrain::InvalidateDeviceObjects); }
  HResult DeleteDeviceObjects() { return EachItem(&TWTerrain::DeleteDeviceObjects); }
};

}  // namespace qb::d3d
