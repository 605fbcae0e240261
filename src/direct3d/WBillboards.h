#pragma once
// Camera-facing billboards: each item holds a number of upright squares (a tree, say) with a
// position, a texture of the pool and a colour, turned about the vertical axis towards the
// camera by Update and drawn far to near through the pool's scene (D3DScene.h).
#include <array>
#include <functional>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

// Position, colour and texture coordinate; the layout of format XYZ | DIFFUSE | TEX1 (0x142).
struct TBillboardVertex {
  D3DVECTOR p;
  uint32_t color = 0;
  float tu = 0, tv = 0;
};
static_assert(sizeof(TBillboardVertex) == 24);
inline constexpr uint32_t kBillboardFVF = 0x142;

struct TBillboardObject {
  std::array<TBillboardVertex, 4> v;
  D3DVECTOR vPos;
  uint32_t dwTreeTexture = 0;
  uint32_t dwOffset = 0;
  uint32_t dwColor = 0;
};

class TWBillboard;
// Called for every object when the objects are built; may change each value.
using TCalcBillboardObjectEvent = std::function<void(TWBillboard& Sender, int32_t ObjectIndex, D3DVECTOR& Position,
                                                     int32_t& TextureIndex, D3DCOLOR& Color, float& Width,
                                                     float& Height)>;

class TWBillboards;

class TWBillboard {
 public:
  explicit TWBillboard(TWBillboards& Collection);
  HResult InitDeviceObjects();
  // Fills the vertex buffer: four vertices per object, in object order.
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
  // Turns the squares towards the eye and sorts the objects farthest first.
  void Update(const D3DVECTOR& LookAtPoint, const D3DVECTOR& EyePoint);
  HResult Render();
  // Builds the objects and the buffer anew (only while the buffer exists).
  void ReinitObjects();
  TBillboardObject GetBillboardObject(int32_t Index) const;

  int32_t Objects() const { return FBillboardObjects; }
  void SetObjects(int32_t Value);
  int32_t ObjectCount() const { return int32_t(FObjects.size()); }
  bool HasVertexBuffer() const { return FHasVertexBuffer; }
  const std::vector<TBillboardVertex>& VertexBuffer() const { return FVertexBuffer; }
  const D3DMATRIX& BillboardMatrix() const { return FBillboardMatrix; }
  const D3DVECTOR& Direction() const { return FDirection; }
  TCalcBillboardObjectEvent OnCalc;

 private:
  void BuildObjects();
  void BuildBuffer();
  TWBillboards& FCollection;
  bool FHasVertexBuffer = false;
  std::vector<TBillboardVertex> FVertexBuffer;
  int32_t FBillboardObjects = 500;
  std::vector<TBillboardObject> FObjects;
  D3DMATRIX FBillboardMatrix;
  D3DVECTOR FDirection;
};

class TWBillboards : public TThreadSafeCollection<TWBillboard> {
 public:
  explicit TWBillboards(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWBillboard* Add() { return AddItem(std::make_unique<TWBillboard>(*this)); }
  TWBillboard* Insert(int32_t Index) { return InsertItem(Index, std::make_unique<TWBillboard>(*this)); }
  HResult InitDeviceObjects(TW9DirectX* DX, TWPool* Pool);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
  TWPool* WPool() const { return FWPool; }

 private:
  TWPool* FWPool = nullptr;
};

}  // namespace qb::d3d
