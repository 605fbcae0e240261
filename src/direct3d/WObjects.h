#pragma once
// Generated meshes and fixed-function lights of the pool: a TWObject builds a plane, a cube, an
// ellipsoid, a tube or a mesh its owner fills (position, size, segments, texture factor,
// indexed or not) and draws it through the pool's scene; a TWLight holds one light of the
// scene by its index.
#include <functional>
#include <string>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

enum TWDirectObjectType : uint8_t {
  dxotCube,
  dxotPlaneXY,
  dxotPlaneXZ,
  dxotPlaneZY,
  dxotPlaneXY2,
  dxotPlaneXZ2,
  dxotPlaneZY2,
  dxotEllipse,
  dxotTube,
  dxotUserDefined,
};

class TWObject;
class TWObjects;
using TCalcPointEvent = std::function<void(TWObject& Sender, TD3DVertex& V)>;
using TObjectEvent = std::function<void(TWObject& Sender)>;

// The buffers of one object may not exceed this many bytes (a vertex is 32 bytes).
inline constexpr uint64_t kObjectMaxBufferBytes = 256ull << 20;

class TWObject {
 public:
  TWObject(TWObjects& Collection, std::string Name);
  HResult InitDeviceObjects();
  HResult RestoreDeviceObjects() { return D3D_OK; }
  HResult InvalidateDeviceObjects() { return D3D_OK; }
  HResult DeleteDeviceObjects();
  // Recomputes the counts and, when the buffers exist, builds the object anew.
  void Update();
  // Draws through the pool's scene, with Texture on its faces (null: none).
  HResult Render(gpu::IGpuTexture* Texture = nullptr);
  void RecalcNormals();
  // An indexed object's vertex PointNum.
  void SetPoint(int32_t PointNum, const TD3DVertex& Point);
  // An indexed object's triangle TriNum (stored in the order 1, 3, 2).
  void SetTriangle(int32_t TriNum, int32_t iPoint1, int32_t iPoint2, int32_t iPoint3);
  // A plain object's triangle TriNum (stored in the order 1, 3, 2).
  void SetTriangle(int32_t TriNum, const TD3DVertex& Point1, const TD3DVertex& Point2, const TD3DVertex& Point3);
  D3DVECTOR GetWorldCoord(int32_t X, int32_t Z) const;
  // A frame standing on the grid surface at (WorldX, WorldZ), turned by Alfa about the vertical
  // axis; false outside the grid (or for an object that is no built XZ grid).
  bool GetBaseMatrix(D3DMATRIX& M, float WorldX, float WorldZ, float Alfa) const;
  void SetSegments(int32_t X, int32_t Y, int32_t Z);

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  const D3DVECTOR& Position() const { return FPosition; }
  void SetPosition(const D3DVECTOR& V);
  const D3DVECTOR& Size() const { return FSize; }
  void SetSize(const D3DVECTOR& V);
  TWDirectObjectType ObjectType() const { return FObjectType; }
  void SetObjectType(TWDirectObjectType V);
  int32_t SegmentsX() const { return FSegmentsX; }
  int32_t SegmentsY() const { return FSegmentsY; }
  int32_t SegmentsZ() const { return FSegmentsZ; }
  void SetSegmentsX(int32_t V) { SetSegments(V, FSegmentsY, FSegmentsZ); }
  void SetSegmentsY(int32_t V) { SetSegments(FSegmentsX, V, FSegmentsZ); }
  void SetSegmentsZ(int32_t V) { SetSegments(FSegmentsX, FSegmentsY, V); }
  float TextureFactor() const { return FTextureFactor; }
  void SetTextureFactor(float V);
  bool Indexed() const { return FIndexed; }
  void SetIndexed(bool V);
  bool NegativeNormal() const { return FNegativeNormal; }
  void SetNegativeNormal(bool V);
  int64_t NumTriangles() const { return FNumTriangles; }
  int64_t NumVertices() const { return FNumVertices; }
  int64_t NumIndices() const { return FNumIndices; }
  // User-defined objects: from 1 while 3 x it stays within 65535; others ignore it.
  void SetNumTriangles(int64_t V);
  // User-defined objects: 1 to 65535; others ignore it.
  void SetNumVertices(int64_t V);
  int32_t SegSizeX() const { return FSegSizeX; }
  int32_t SegSizeZ() const { return FSegSizeZ; }
  bool HasBuffers() const { return FHasBuffers; }
  const std::vector<TD3DVertex>& Vertices() const { return FVertices; }
  const std::vector<uint16_t>& Indices() const { return FIndices; }

  TCalcPointEvent OnCalcPoint;
  TObjectEvent OnBeforeConstruct, OnSetData, OnAfterConstruct;

 private:
  void Counts();
  void Fill();
  void AddPlane(int Axis, int SegU, int SegV, bool Plus);
  void AddRings(bool Ellipse);
  TWObjects& FCollection;
  std::string FName;
  D3DVECTOR FPosition{0, 0, 0}, FSize{1, 1, 1};
  TWDirectObjectType FObjectType = dxotCube;
  std::vector<TD3DVertex> FVertices;
  std::vector<uint16_t> FIndices;
  bool FHasBuffers = false;
  int64_t FNumTriangles = 0, FNumVertices = 0, FNumIndices = 0;
  int32_t FSegmentsX = 1, FSegmentsY = 1, FSegmentsZ = 1;
  float FTextureFactor = 1.0f;
  bool FIndexed = false;
  bool FNegativeNormal = false;
  int32_t FSegSizeX = 0, FSegSizeZ = 0;
  // Triangles made while filling (indices into the indexed vertices); expanded for plain objects.
  std::vector<TD3DVertex> FBuildVertices;
  std::vector<uint32_t> FBuildIndices;
};

class TWObjects : public TThreadSafeCollection<TWObject> {
 public:
  explicit TWObjects(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  // The object of that name (any case), else a new one with it (empty: a unique name).
  TWObject* Add(const std::string& Name = {});
  TWObject* Insert(int32_t Index, const std::string& Name = {});
  void Rem(TWObject* Obj);
  bool NameExists(const std::string& Name) const;
  TWObject* SearchName(const std::string& Name) const;
  // "Object%d", the smallest free number from 1.
  std::string CreateUniqueName() const;
  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects() { return EachUntilFailure(&TWObject::RestoreDeviceObjects); }
  HResult InvalidateDeviceObjects() { return EachItem(&TWObject::InvalidateDeviceObjects); }
  HResult DeleteDeviceObjects() { return EachItem(&TWObject::DeleteDeviceObjects); }
};

class TWLights;

class TWLight {
 public:
  TWLight(TWLights& Collection, int32_t LightIndex);
  HResult InitDeviceObjects() { return D3D_OK; }
  // SetLight, then the light switched as it is.
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects() { return D3D_OK; }
  HResult DeleteDeviceObjects() { return D3D_OK; }
  // Copies position, direction and colours into the light and hands it to the scene.
  void SetLight();
  std::string GetDisplayName() const;

  int32_t LightIndex() const { return FLightIndex; }
  void SetLightIndex(int32_t V) { FLightIndex = V; }
  bool LightOn() const { return FLightOn; }
  void SetLightOn(bool V);
  D3DLIGHT9& Light() { return FLight; }
  const D3DLIGHT9& Light() const { return FLight; }
  D3DVECTOR Position, Direction;
  D3DCOLORVALUE DiffuseColor{1, 1, 1, 0}, AmbientColor, SpecularColor;

 private:
  TWLights& FCollection;
  int32_t FLightIndex = 0;
  bool FLightOn = false;
  D3DLIGHT9 FLight;
};

class TWLights : public TThreadSafeCollection<TWLight> {
 public:
  explicit TWLights(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  // The light of that index, else a new one with it (-1: the smallest free index).
  TWLight* Add(int32_t LightIndex = -1);
  TWLight* Insert(int32_t Index, int32_t LightIndex = -1);
  bool LightIndexExists(int32_t LightIndex) const { return SearchLightIndex(LightIndex) != nullptr; }
  TWLight* SearchLightIndex(int32_t LightIndex) const;
  // The smallest free index from 0; -1 when none is free below MaxInt.
  int32_t CreateUniqueLightIndex() const;
  HResult InitDeviceObjects(TW9DirectX* DX);
  HResult RestoreDeviceObjects() { return EachUntilFailure(&TWLight::RestoreDeviceObjects); }
  HResult InvalidateDeviceObjects() { return EachItem(&TWLight::InvalidateDeviceObjects); }
  // Also forgets the device.
  HResult DeleteDeviceObjects();
};

}  // namespace qb::d3d
