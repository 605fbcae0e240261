/*
 * Builds triangle meshes in memory, draws them through the pool's scene, and keeps the settings of
 * that scene's lights. An object's geometry setters store a value and call Update, which recounts
 * and, once buffers exist, rebuilds through InitDeviceObjects. There Fill collects shared vertices
 * and 32-bit indices in scratch vectors, then keeps them or expands them to three vertices per
 * triangle, with the owner's events called around it. Render copies the result into scene
 * vertices. The collections hold the device that Render and the light calls test for, so a
 * collection's InitDeviceObjects must run before either reaches the scene.
 */
#include "direct3d/WObjects.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/Format.h"
#include "core/ObjectModel.h"

namespace qb::d3d {

namespace {

// Axes are numbered 0 = x, 1 = y and 2 = z, which lets AddPlane build all three plane directions
// with one loop.
float Axis(const D3DVECTOR& V, int A) { return A == 0 ? V.x : A == 1 ? V.y : V.z; }
void SetAxis(D3DVECTOR& V, int A, float F) { (A == 0 ? V.x : A == 1 ? V.y : V.z) = F; }
D3DVECTOR Pos(const TD3DVertex& V) { return {V.x, V.y, V.z}; }

bool IsPlaneXZ(TWDirectObjectType T) { return T == dxotPlaneXZ || T == dxotPlaneXZ2; }

// Appends the triangle (A, B, C) turned so that it faces Out (clockwise seen from there).
void AddOriented(std::vector<uint32_t>& Indices, const std::vector<TD3DVertex>& V, uint32_t A, uint32_t B, uint32_t C,
                 const D3DVECTOR& Out) {
  // The cross product's sign tells which way A, B, C is wound. For (0,0,0), (1,0,0), (0,1,0) it is
  // (0,0,1); with Out = (0,0,-1) the dot product is -1, so B and C change places. A triangle
  // without area gives 0 and keeps its order.
  const D3DVECTOR n = VectorCross(VectorSub(Pos(V[B]), Pos(V[A])), VectorSub(Pos(V[C]), Pos(V[A])));
  if (VectorDot(n, Out) < 0) std::swap(B, C);
  Indices.insert(Indices.end(), {A, B, C});
}

}  // namespace

TWObject::TWObject(TWObjects& Collection, std::string Name) : FCollection(Collection), FName(std::move(Name)) {
  Counts();
}

// Predicts what Fill will produce, so InitDeviceObjects can refuse a size before anything is
// allocated; a change to AddPlane or AddRings must be matched here. The sums are 64-bit because
// products of segment counts soon pass 32 bits. A cube with one segment per axis gives 12
// triangles and 24 shared vertices, four per face, so that each face has its own normals.
void TWObject::Counts() {
  const int64_t sx = FSegmentsX, sy = FSegmentsY, sz = FSegmentsZ;
  int64_t tri = 0, iv = 0;
  switch (FObjectType) {
    case dxotCube:
      tri = 4 * (sx * (sy + sz) + sz * sy);
      iv = 2 * ((sx + 1) * (sy + 1) + (sx + 1) * (sz + 1) + (sz + 1) * (sy + 1));
      break;
    case dxotPlaneXY:
    case dxotPlaneXY2:
      tri = 2 * sx * sy;
      iv = (sx + 1) * (sy + 1);
      break;
    case dxotPlaneXZ:
    case dxotPlaneXZ2:
      tri = 2 * sx * sz;
      iv = (sx + 1) * (sz + 1);
      break;
    case dxotPlaneZY:
    case dxotPlaneZY2:
      tri = 2 * sz * sy;
      iv = (sz + 1) * (sy + 1);
      break;
    case dxotEllipse:
    case dxotTube:
      // The sz bands give 2 * sx * sz triangles and the two end caps sx each. The 2 added to the
      // vertices are the cap centres.
      tri = 2 * sx * (sz + 1);
      iv = (sx + 1) * (sz + 1) + 2;
      break;
    case dxotUserDefined:
      return;  // the set numbers stay
  }
  FNumTriangles = tri;
  FNumIndices = 3 * tri;
  // A plain object stores three vertices per triangle, so the one-segment cube needs 36 instead of
  // 24.
  FNumVertices = FIndexed ? iv : 3 * tri;
}

// Called after a geometry setting changes. A rebuild starts from the settings, so edits made with
// SetPoint or SetTriangle are lost. If it fails, FHasBuffers stays false and later setters only
// recount until InitDeviceObjects is called again.
void TWObject::Update() {
  if (FObjectType == dxotUserDefined) {
    FNumIndices = 3 * FNumTriangles;
  } else {
    Counts();
  }
  if (FHasBuffers) {
    DeleteDeviceObjects();
    InitDeviceObjects();
  }
}

void TWObject::SetName(const std::string& Value) {
  if (Value == FName || FCollection.NameExists(Value)) return;
  FName = Value;
}
void TWObject::SetPosition(const D3DVECTOR& V) {
  FPosition = V;
  Update();
}
void TWObject::SetSize(const D3DVECTOR& V) {
  FSize = V;
  Update();
}
void TWObject::SetObjectType(TWDirectObjectType V) {
  FObjectType = V;
  Update();
}
void TWObject::SetSegments(int32_t X, int32_t Y, int32_t Z) {
  // At least one segment per axis, since AddPlane and AddRings divide by these numbers.
  FSegmentsX = std::max(X, 1);
  FSegmentsY = std::max(Y, 1);
  FSegmentsZ = std::max(Z, 1);
  Update();
}
void TWObject::SetTextureFactor(float V) {
  FTextureFactor = V;
  Update();
}
void TWObject::SetIndexed(bool V) {
  FIndexed = V;
  Update();
}
void TWObject::SetNegativeNormal(bool V) {
  FNegativeNormal = V;
  Update();
}

void TWObject::SetNumTriangles(int64_t V) {
  // The largest accepted value is 21845, as 3 * 21845 = 65535. An indexed object keeps its
  // separate vertex count; a plain one gets three vertices per triangle.
  if (FObjectType != dxotUserDefined || V < 1 || 3 * V > 65535) return;
  FNumTriangles = V;
  FNumIndices = 3 * V;
  if (!FIndexed) FNumVertices = 3 * V;
  Update();
}

void TWObject::SetNumVertices(int64_t V) {
  if (FObjectType != dxotUserDefined || V < 1 || V > 65535) return;
  FNumVertices = V;
  Update();
}

// Appends one grid perpendicular to axis N, on the plus or minus side of the box around FPosition.
// FSize is half the extent: with position 0, size 1 and four segments, column 1 lies at -1 + 2 *
// 1/4 = -0.5. Vertices run along U first, then V; GetWorldCoord and GetBaseMatrix rely on this
// order to find a grid point.
void TWObject::AddPlane(int N, int SegU, int SegV, bool Plus) {
  // The plane's two axes: XY (normal Z), XZ (normal Y), ZY (normal X).
  const int U = N == 0 ? 2 : 0, V = N == 1 ? 2 : 1;
  // Cube faces are appended one after another, so the indices of this face must start after the
  // vertices already there.
  const uint32_t base = uint32_t(FBuildVertices.size());
  const float level = Axis(FPosition, N) + (Plus ? Axis(FSize, N) : -Axis(FSize, N));
  D3DVECTOR normal{0, 0, 0};
  SetAxis(normal, N, Plus ? 1.0f : -1.0f);
  for (int j = 0; j <= SegV; ++j)
    for (int i = 0; i <= SegU; ++i) {
      D3DVECTOR p;
      SetAxis(p, U, Axis(FPosition, U) - Axis(FSize, U) + 2 * Axis(FSize, U) * float(i) / float(SegU));
      SetAxis(p, V, Axis(FPosition, V) - Axis(FSize, V) + 2 * Axis(FSize, V) * float(j) / float(SegV));
      SetAxis(p, N, level);
      FBuildVertices.push_back(
          D3DVertex(p, normal, float(i) / float(SegU) * FTextureFactor, float(j) / float(SegV) * FTextureFactor));
    }
  const uint32_t row = uint32_t(SegU) + 1;
  for (int j = 0; j < SegV; ++j)
    for (int i = 0; i < SegU; ++i) {
      // The corners of one cell: a and b on row j, c and d on the next. Both triangles share the
      // diagonal from b to c.
      const uint32_t a = base + uint32_t(j) * row + uint32_t(i), b = a + 1, c = a + row, d = c + 1;
      AddOriented(FBuildIndices, FBuildVertices, a, b, c, normal);
      AddOriented(FBuildIndices, FBuildVertices, b, d, c, normal);
    }
}

// Builds sz + 1 rings of points about the z axis and closes both ends with a centre vertex. Ring
// indices start at 0 without a base, so the scratch vectors must be empty on entry, as Fill leaves
// them.
void TWObject::AddRings(bool Ellipse) {
  const int sx = FSegmentsX, sz = FSegmentsZ;
  const float pi = std::numbers::pi_v<float>;
  auto out = [&](const D3DVECTOR& P) { return VectorSub(P, FPosition); };
  for (int k = 0; k <= sz; ++k)
    for (int j = 0; j <= sx; ++j) {
      const float phi = 2 * pi * float(j) / float(sx);
      D3DVECTOR dir, normal;
      if (Ellipse) {
        // Dividing by sz + 2 keeps the rings off the poles, which have their own vertices. With sz
        // = 1 the rings lie at -30 and +30 degrees.
        const float lat = -pi / 2 + float(k + 1) * pi / float(sz + 2);
        dir = {std::cos(lat) * std::cos(phi), std::cos(lat) * std::sin(phi), std::sin(lat)};
        normal = dir;
      } else {
        dir = {std::cos(phi), std::sin(phi), -1 + 2 * float(k) / float(sz)};
        normal = {dir.x, dir.y, 0};
      }
      const D3DVECTOR p{FPosition.x + dir.x * FSize.x, FPosition.y + dir.y * FSize.y, FPosition.z + dir.z * FSize.z};
      FBuildVertices.push_back(
          D3DVertex(p, normal, float(j) / float(sx) * FTextureFactor, float(k) / float(sz) * FTextureFactor));
    }
  const uint32_t south = uint32_t(FBuildVertices.size()), north = south + 1;
  FBuildVertices.push_back(D3DVertex({FPosition.x, FPosition.y, FPosition.z - FSize.z}, {0, 0, -1}, 0, 0));
  FBuildVertices.push_back(D3DVertex({FPosition.x, FPosition.y, FPosition.z + FSize.z}, {0, 0, 1}, 0, FTextureFactor));
  const uint32_t row = uint32_t(sx) + 1;
  // Both shapes are convex around FPosition, so the direction from there to a triangle's centroid
  // points outwards and can serve AddOriented for bands and caps alike.
  auto centre = [&](uint32_t A, uint32_t B, uint32_t C) {
    const D3DVECTOR s = VectorAdd(VectorAdd(Pos(FBuildVertices[A]), Pos(FBuildVertices[B])), Pos(FBuildVertices[C]));
    return out(VectorScale(s, 1.0f / 3));
  };
  auto add = [&](uint32_t A, uint32_t B, uint32_t C) {
    AddOriented(FBuildIndices, FBuildVertices, A, B, C, centre(A, B, C));
  };
  for (int k = 0; k < sz; ++k)
    for (int j = 0; j < sx; ++j) {
      const uint32_t a = uint32_t(k) * row + uint32_t(j), b = a + 1, c = a + row, d = c + 1;
      add(a, b, c);
      add(b, d, c);
    }
  for (int j = 0; j < sx; ++j) {
    add(south, uint32_t(j), uint32_t(j) + 1);
    add(north, uint32_t(sz) * row + uint32_t(j), uint32_t(sz) * row + uint32_t(j) + 1);
  }
}

void TWObject::Fill() {
  FBuildVertices.clear();
  FBuildIndices.clear();
  const int sx = FSegmentsX, sy = FSegmentsY, sz = FSegmentsZ;
  switch (FObjectType) {
    case dxotCube:
      AddPlane(2, sx, sy, false);
      AddPlane(2, sx, sy, true);
      AddPlane(1, sx, sz, false);
      AddPlane(1, sx, sz, true);
      AddPlane(0, sz, sy, false);
      AddPlane(0, sz, sy, true);
      break;
    case dxotPlaneXY: AddPlane(2, sx, sy, false); break;
    case dxotPlaneXY2: AddPlane(2, sx, sy, true); break;
    case dxotPlaneXZ: AddPlane(1, sx, sz, false); break;
    case dxotPlaneXZ2: AddPlane(1, sx, sz, true); break;
    case dxotPlaneZY: AddPlane(0, sz, sy, false); break;
    case dxotPlaneZY2: AddPlane(0, sz, sy, true); break;
    case dxotEllipse: AddRings(true); break;
    case dxotTube: AddRings(false); break;
    case dxotUserDefined: break;
  }
  // Grid steps rounded to whole units, used by GetWorldCoord: size 5 with four segments gives 10 /
  // 4 = 2.5, stored as 3. GetBaseMatrix works with the unrounded step.
  if (IsPlaneXZ(FObjectType)) {
    FSegSizeX = int32_t(std::lround(2 * FSize.x / float(sx)));
    FSegSizeZ = int32_t(std::lround(2 * FSize.z / float(sz)));
  }
  if (FIndexed) {
    FVertices = std::move(FBuildVertices);
    // Narrows the indices to 16 bits. InitDeviceObjects has already refused indexed objects with
    // more than 65536 vertices, so no value is cut off.
    FIndices.assign(FBuildIndices.begin(), FBuildIndices.end());
  } else {
    FVertices.clear();
    FVertices.reserve(FBuildIndices.size());
    for (uint32_t i : FBuildIndices) FVertices.push_back(FBuildVertices[i]);
    FIndices.clear();
  }
  FBuildVertices.clear();
  FBuildIndices.clear();
}

// Runs OnBeforeConstruct first, so settings changed there still count for this build. On a refusal
// FHasBuffers is false and Render draws nothing.
HResult TWObject::InitDeviceObjects() {
  if (OnBeforeConstruct) OnBeforeConstruct(*this);
  FHasBuffers = false;
  // Buffers the device could not make: too large, or more vertices than 16-bit indices reach.
  if (FNumVertices < 1 || FNumTriangles < 1) return D3DERR_INVALIDCALL;
  // Index bytes are counted for plain objects too. At 32 bytes a vertex, a plain triangle counts 3
  // * 32 + 3 * 2 = 102 bytes, which allows 2631720 triangles.
  if (uint64_t(FNumVertices) * sizeof(TD3DVertex) + uint64_t(FNumIndices) * 2 > kObjectMaxBufferBytes)
    return E_OUTOFMEMORY;
  // A plane of 255 x 255 segments has 256 * 256 = 65536 vertices and just passes; one more segment
  // on either axis is refused.
  if (FIndexed && FNumVertices > 65536) return D3DERR_INVALIDCALL;
  if (FObjectType == dxotUserDefined) {
    FVertices.assign(size_t(FNumVertices), TD3DVertex{});
    FIndices.assign(FIndexed ? size_t(FNumIndices) : 0, 0);
    // Set before the event, so OnSetData sees the object as built. From here to the end, a handler
    // must not call a setter that reaches Update, because that would start a rebuild inside this
    // one.
    FHasBuffers = true;
    if (OnSetData) OnSetData(*this);
  } else {
    Fill();
    FHasBuffers = true;
  }
  // Normals are turned before OnCalcPoint, so the handler gets them in their final direction and
  // has the last word on the vertex. The winding of the triangles does not change.
  for (TD3DVertex& v : FVertices) {
    if (FNegativeNormal) {
      v.nx = -v.nx;
      v.ny = -v.ny;
      v.nz = -v.nz;
    }
    if (OnCalcPoint) OnCalcPoint(*this, v);
  }
  if (OnAfterConstruct) OnAfterConstruct(*this);
  return D3D_OK;
}

HResult TWObject::DeleteDeviceObjects() {
  FVertices.clear();
  FIndices.clear();
  FHasBuffers = false;
  return D3D_OK;
}

HResult TWObject::Render(gpu::IGpuTexture* Texture) {
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.GetOwner();
  if (!dx || !pool || !dx->D3DDevice()) return E_FAIL;
  // An object that is not built counts as success, so one refused mesh does not make its caller's
  // drawing fail.
  if (!FHasBuffers) return D3D_OK;
  std::vector<TSceneVertex> v(FVertices.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const TD3DVertex& s = FVertices[i];
    v[i].p = {s.x, s.y, s.z};
    v[i].n = {s.nx, s.ny, s.nz};
    v[i].tu = s.tu;
    v[i].tv = s.tv;
  }
  D3DVIEWPORT9 vp;
  dx->D3DDevice()->GetViewport(vp);
  std::vector<TSceneTriangle> tris;
  TD3DScene& scene = pool->Scene();
  if (FIndexed)
    scene.AddTriangles(D3DPT_TRIANGLELIST, v.data(), uint32_t(v.size()), FIndices.data(), uint32_t(FIndices.size()),
                       uint32_t(FIndices.size() / 3), true, vp, Texture, tris);
  else
    scene.AddTriangles(D3DPT_TRIANGLELIST, v.data(), uint32_t(v.size()), nullptr, 0, uint32_t(FNumTriangles), true,
                       vp, Texture, tris);
  return scene.DrawTriangles(dx->D3DDevice().get(), tris);
}

// Derives normals from the winding of the current triangles, ignoring NegativeNormal.
// InitDeviceObjects does not call it, so points moved in OnCalcPoint keep their old normals until
// the owner does, for example from OnAfterConstruct.
void TWObject::RecalcNormals() {
  auto normal = [](const TD3DVertex& A, const TD3DVertex& B, const TD3DVertex& C) {
    return VectorNormalize(VectorCross(VectorSub(Pos(B), Pos(A)), VectorSub(Pos(C), Pos(A))));
  };
  auto set = [](TD3DVertex& V, const D3DVECTOR& N) {
    V.nx = N.x;
    V.ny = N.y;
    V.nz = N.z;
  };
  if (FIndexed) {
    std::vector<D3DVECTOR> sum(FVertices.size());
    for (size_t t = 0; t + 2 < FIndices.size(); t += 3) {
      const uint16_t a = FIndices[t], b = FIndices[t + 1], c = FIndices[t + 2];
      if (a >= FVertices.size() || b >= FVertices.size() || c >= FVertices.size()) continue;
      const D3DVECTOR n = normal(FVertices[a], FVertices[b], FVertices[c]);
      // Unit normals are added, so each triangle counts the same whatever its area. Faces with
      // normals (0,0,1) and (1,0,0) give their shared vertex about (0.71, 0, 0.71).
      for (uint16_t i : {a, b, c}) sum[i] = VectorAdd(sum[i], n);
    }
    for (size_t i = 0; i < FVertices.size(); ++i) set(FVertices[i], VectorNormalize(sum[i]));
  } else {
    for (size_t t = 0; t + 2 < FVertices.size(); t += 3) {
      const D3DVECTOR n = normal(FVertices[t], FVertices[t + 1], FVertices[t + 2]);
      for (size_t k = 0; k < 3; ++k) set(FVertices[t + k], n);
    }
  }
}

void TWObject::SetPoint(int32_t PointNum, const TD3DVertex& Point) {
  if (!FIndexed || PointNum < 0 || size_t(PointNum) >= FVertices.size()) return;
  FVertices[size_t(PointNum)] = Point;
}

void TWObject::SetTriangle(int32_t TriNum, int32_t iPoint1, int32_t iPoint2, int32_t iPoint3) {
  // The triangle's last index must exist: with 36 indices, triangle 11 ends at 35 and is accepted,
  // while 12 would end at 38 and is ignored.
  if (!FIndexed || TriNum < 0 || size_t(TriNum) * 3 + 2 >= FIndices.size()) return;
  for (int32_t p : {iPoint1, iPoint2, iPoint3})
    if (p < 0 || p > 65535) return;
  const size_t t = size_t(TriNum) * 3;
  FIndices[t] = uint16_t(iPoint1);
  FIndices[t + 1] = uint16_t(iPoint3);
  FIndices[t + 2] = uint16_t(iPoint2);
}

void TWObject::SetTriangle(int32_t TriNum, const TD3DVertex& Point1, const TD3DVertex& Point2,
                           const TD3DVertex& Point3) {
  if (FIndexed || TriNum < 0 || size_t(TriNum) * 3 + 2 >= FVertices.size()) return;
  const size_t t = size_t(TriNum) * 3;
  FVertices[t] = Point1;
  FVertices[t + 1] = Point3;
  FVertices[t + 2] = Point2;
}

// Converts grid steps to a position, counted from the corner with the smallest x and z. Outside
// the grid, or without an indexed and built XZ grid, y is simply FPosition.y.
D3DVECTOR TWObject::GetWorldCoord(int32_t X, int32_t Z) const {
  D3DVECTOR r{float(X) * float(FSegSizeX) + FPosition.x - FSize.x, FPosition.y,
              float(Z) * float(FSegSizeZ) + FPosition.z - FSize.z};
  // The height of the grid vertex above (or below) the plane it was built on.
  if (IsPlaneXZ(FObjectType) && FIndexed && FHasBuffers && X >= 0 && Z >= 0 && X <= FSegmentsX && Z <= FSegmentsZ) {
    // Rows hold FSegmentsX + 1 points: with four segments, X = 2 and Z = 1 give 1 * 5 + 2 = 7.
    // Plain vertices are stored by triangle, so this lookup needs an indexed object.
    const size_t i = size_t(Z) * size_t(FSegmentsX + 1) + size_t(X);
    const float level = FObjectType == dxotPlaneXZ ? FPosition.y - FSize.y : FPosition.y + FSize.y;
    if (i < FVertices.size()) r.y += FVertices[i].y - level;
  }
  return r;
}

// Interpolates the height between the four corners of the cell under the point. It assumes x and z
// of the vertices are still where AddPlane put them. M is left untouched when the result is false.
bool TWObject::GetBaseMatrix(D3DMATRIX& M, float WorldX, float WorldZ, float Alfa) const {
  if (!IsPlaneXZ(FObjectType) || !FIndexed || !FHasBuffers || FSize.x <= 0 || FSize.z <= 0) return false;
  const float gx = (WorldX - (FPosition.x - FSize.x)) / (2 * FSize.x / float(FSegmentsX));
  const float gz = (WorldZ - (FPosition.z - FSize.z)) / (2 * FSize.z / float(FSegmentsZ));
  // Written as a negated condition so that NaN coordinates are rejected as well.
  if (!(gx >= 0 && gz >= 0 && gx <= float(FSegmentsX) && gz <= float(FSegmentsZ))) return false;
  // A point on the far edge belongs to the last cell: with four segments, gx = 4 gives ix = 3 and
  // fx = 1, which keeps ix + 1 inside the grid.
  const int32_t ix = std::min(int32_t(gx), FSegmentsX - 1), iz = std::min(int32_t(gz), FSegmentsZ - 1);
  const float fx = gx - float(ix), fz = gz - float(iz);
  const float level = FObjectType == dxotPlaneXZ ? FPosition.y - FSize.y : FPosition.y + FSize.y;
  auto h = [&](int32_t X, int32_t Z) {
    const size_t i = size_t(Z) * size_t(FSegmentsX + 1) + size_t(X);
    return i < FVertices.size() ? FVertices[i].y - level : 0.0f;
  };
  const float y = (h(ix, iz) * (1 - fx) + h(ix + 1, iz) * fx) * (1 - fz) +
                  (h(ix, iz + 1) * (1 - fx) + h(ix + 1, iz + 1) * fx) * fz;
  // The rotation overwrites the whole matrix, so the translation in row 3 has to be written after
  // it.
  M = MatrixRotationY(Alfa);
  M.m[3][0] = WorldX;
  M.m[3][1] = FPosition.y + y;
  M.m[3][2] = WorldZ;
  return true;
}

// ---- objects ----------------------------------------------------------------------------------

TWObject* TWObjects::Add(const std::string& Name) { return Insert(-1, Name); }

// When the name is already taken, the existing object is returned where it stands and Index is
// ignored. A negative Index appends.
TWObject* TWObjects::Insert(int32_t Index, const std::string& Name) {
  if (!Name.empty())
    if (TWObject* found = SearchName(Name)) return found;
  auto made = std::make_unique<TWObject>(*this, Name.empty() ? CreateUniqueName() : Name);
  return Index < 0 ? AddItem(std::move(made)) : InsertItem(Index, std::move(made));
}

void TWObjects::Rem(TWObject* Obj) {
  // Membership is tested before Obj is used, so an object of another collection is left alone.
  if (IndexOf(Obj) < 0) return;
  Obj->DeleteDeviceObjects();
  auto p = Extract(Obj);
}

bool TWObjects::NameExists(const std::string& Name) const { return SearchName(Name) != nullptr; }

TWObject* TWObjects::SearchName(const std::string& Name) const {
  for (const auto& i : FItems)
    if (SameText(i->Name(), Name)) return i.get();
  return nullptr;
}

std::string TWObjects::CreateUniqueName() const {
  // Counting restarts at 1 on every call, so freed numbers are used again: with Object1 and
  // Object3 present the result is Object2.
  for (int32_t n = 1;; ++n) {
    std::string s = Format("Object%d", n);
    if (!NameExists(s)) return s;
  }
}

HResult TWObjects::InitDeviceObjects(TW9DirectX* DX) {
  FDX = DX;
  return EachUntilFailure(&TWObject::InitDeviceObjects);
}

// ---- lights -----------------------------------------------------------------------------------

TWLight::TWLight(TWLights& Collection, int32_t LightIndex) : FCollection(Collection), FLightIndex(LightIndex) {
  FLight.Type = D3DLIGHT_DIRECTIONAL;
  // The square root of the largest single-precision value.
  FLight.Range = 1.8439089e18f;
  FLight.Diffuse = DiffuseColor;
}

// Changes to the public position, direction and colour fields reach the scene only through this
// call. Type, range and other values set through Light() are kept, but those five are overwritten.
// Without a device the values are just stored, and RestoreDeviceObjects passes them on later.
void TWLight::SetLight() {
  FLight.Position = Position;
  FLight.Direction = Direction;
  FLight.Diffuse = DiffuseColor;
  FLight.Ambient = AmbientColor;
  FLight.Specular = SpecularColor;
  TWPool* pool = FCollection.GetOwner();
  if (FCollection.DX() && pool && FLightIndex >= 0) pool->Scene().SetLight(uint32_t(FLightIndex), FLight);
}

// The state is remembered even when no device is there, so that RestoreDeviceObjects can switch
// the light again.
void TWLight::SetLightOn(bool V) {
  FLightOn = V;
  TWPool* pool = FCollection.GetOwner();
  if (FCollection.DX() && pool && FLightIndex >= 0) pool->Scene().LightEnable(uint32_t(FLightIndex), V);
}

HResult TWLight::RestoreDeviceObjects() {
  SetLight();
  SetLightOn(FLightOn);
  return D3D_OK;
}

std::string TWLight::GetDisplayName() const {
  switch (FLight.Type) {
    case D3DLIGHT_POINT: return Format("Point light %d", FLightIndex);
    case D3DLIGHT_SPOT: return Format("Spot light %d", FLightIndex);
    case D3DLIGHT_DIRECTIONAL: return Format("Directional light %d", FLightIndex);
  }
  return Format("? Light %d", FLightIndex);
}

TWLight* TWLights::Add(int32_t LightIndex) { return Insert(-1, LightIndex); }

// An index already in use returns its light unchanged; a negative LightIndex asks for a free one.
TWLight* TWLights::Insert(int32_t Index, int32_t LightIndex) {
  if (LightIndex >= 0)
    if (TWLight* found = SearchLightIndex(LightIndex)) return found;
  auto made = std::make_unique<TWLight>(*this, LightIndex >= 0 ? LightIndex : CreateUniqueLightIndex());
  return Index < 0 ? AddItem(std::move(made)) : InsertItem(Index, std::move(made));
}

TWLight* TWLights::SearchLightIndex(int32_t LightIndex) const {
  for (const auto& i : FItems)
    if (i->LightIndex() == LightIndex) return i.get();
  return nullptr;
}

int32_t TWLights::CreateUniqueLightIndex() const {
  // Only as many indices as there are lights can be taken: one of the first Count() + 1 is free.
  std::vector<bool> used(FItems.size() + 1);
  // Indices beyond the table cannot affect the answer and are skipped. Lights 0, 1 and 5 give a
  // table of four entries, and the result is 2.
  for (const auto& i : FItems)
    if (i->LightIndex() >= 0 && size_t(i->LightIndex()) < used.size()) used[size_t(i->LightIndex())] = true;
  for (size_t i = 0; i < used.size() && i < size_t(INT_MAX); ++i)
    if (!used[i]) return int32_t(i);
  return -1;
}

HResult TWLights::InitDeviceObjects(TW9DirectX* DX) {
  FDX = DX;
  return EachUntilFailure(&TWLight::InitDeviceObjects);
}

HResult TWLights::DeleteDeviceObjects() {
  EachItem(&TWLight::DeleteDeviceObjects);
  // From here SetLight and SetLightOn only store their values, until InitDeviceObjects supplies a
  // device again.
  FDX = nullptr;
  return D3D_OK;
}

}  // namespace qb::d3d
