/*
 * Does Direct3D's fixed-function vertex work on the CPU and draws the result through a small
 * shader pair. The matrix helpers use row vectors, so a product applies its left factor first.
 * AddTriangles and AddPointSprites read the scene's matrices and state and append screen-space
 * triangles to a caller's list, with lit vertices coloured by LightVertex. DrawTriangles then
 * sorts that list by depth and draws it, so everything that must blend together has to be
 * collected before that call. Changes to the matrices, lights or material affect only triangles
 * added afterwards.
 */
#include "direct3d/D3DScene.h"

#include <algorithm>
#include <cmath>

namespace qb::d3d {

using namespace qb::gpu;

// ---- matrices ---------------------------------------------------------------------------------

D3DMATRIX MatrixMultiply(const D3DMATRIX& A, const D3DMATRIX& B) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += A.m[i][k] * B.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

// With row vectors a positive angle turns +y towards +z: (0, 1, 0) becomes (0, cos, sin).
D3DMATRIX MatrixRotationX(float Angle) {
  D3DMATRIX r = IdentityMatrix();
  const float c = std::cos(Angle), s = std::sin(Angle);
  r.m[1][1] = c;
  r.m[1][2] = s;
  r.m[2][1] = -s;
  r.m[2][2] = c;
  return r;
}

// A positive angle turns +z towards +x, hence the minus sign in the first row, unlike the other
// two rotations.
D3DMATRIX MatrixRotationY(float Angle) {
  D3DMATRIX r = IdentityMatrix();
  const float c = std::cos(Angle), s = std::sin(Angle);
  r.m[0][0] = c;
  r.m[0][2] = -s;
  r.m[2][0] = s;
  r.m[2][2] = c;
  return r;
}

// A positive angle turns +x towards +y.
D3DMATRIX MatrixRotationZ(float Angle) {
  D3DMATRIX r = IdentityMatrix();
  const float c = std::cos(Angle), s = std::sin(Angle);
  r.m[0][0] = c;
  r.m[0][1] = s;
  r.m[1][0] = -s;
  r.m[1][1] = c;
  return r;
}

D3DMATRIX MatrixScaling(float X, float Y, float Z) {
  D3DMATRIX r = IdentityMatrix();
  r.m[0][0] = X;
  r.m[1][1] = Y;
  r.m[2][2] = Z;
  return r;
}

float VectorDot(const D3DVECTOR& A, const D3DVECTOR& B) { return A.x * B.x + A.y * B.y + A.z * B.z; }

// The camera axes form the columns, and the last row moves Eye to the origin. With Eye (0, 0, -5),
// At the origin and Up (0, 1, 0), z is (0, 0, 1) and m[3][2] is 5, so the origin lies 5 in front
// of the camera. Up must not be parallel to the viewing direction, as their cross product would
// then give no x axis.
D3DMATRIX MatrixLookAtLH(const D3DVECTOR& Eye, const D3DVECTOR& At, const D3DVECTOR& Up) {
  const D3DVECTOR z = VectorNormalize(VectorSub(At, Eye));
  const D3DVECTOR x = VectorNormalize(VectorCross(Up, z));
  const D3DVECTOR y = VectorCross(z, x);
  D3DMATRIX r = IdentityMatrix();
  r.m[0][0] = x.x, r.m[0][1] = y.x, r.m[0][2] = z.x;
  r.m[1][0] = x.y, r.m[1][1] = y.y, r.m[1][2] = z.y;
  r.m[2][0] = x.z, r.m[2][1] = y.z, r.m[2][2] = z.z;
  r.m[3][0] = -VectorDot(x, Eye);
  r.m[3][1] = -VectorDot(y, Eye);
  r.m[3][2] = -VectorDot(z, Eye);
  return r;
}

// Maps ZNear to depth 0 and ZFar to depth 1 after the division by w, which is the view-space z.
// With planes 1 and 101, m[2][2] is 1.01 and m[3][2] is -1.01: z = 101 gives 101 over w = 101. The
// planes must differ. The entries not assigned here have to be zero from the matrix's own
// initialisation.
D3DMATRIX MatrixPerspectiveFovLH(float FovY, float Aspect, float ZNear, float ZFar) {
  D3DMATRIX r;
  const float ys = 1.0f / std::tan(FovY / 2), xs = Aspect != 0 ? ys / Aspect : ys;
  r.m[0][0] = xs;
  r.m[1][1] = ys;
  r.m[2][2] = ZFar / (ZFar - ZNear);
  r.m[2][3] = 1;
  r.m[3][2] = -ZNear * ZFar / (ZFar - ZNear);
  return r;
}

// Here w stays 1, so size does not depend on distance; depth is (z - ZNear) / (ZFar - ZNear).
D3DMATRIX MatrixOrthoLH(float Width, float Height, float ZNear, float ZFar) {
  D3DMATRIX r = IdentityMatrix();
  r.m[0][0] = 2 / Width;
  r.m[1][1] = 2 / Height;
  r.m[2][2] = 1 / (ZFar - ZNear);
  r.m[3][2] = ZNear / (ZNear - ZFar);
  return r;
}

D3DVECTOR TransformCoord(const D3DVECTOR& V, const D3DMATRIX& M) {
  const float x = V.x * M.m[0][0] + V.y * M.m[1][0] + V.z * M.m[2][0] + M.m[3][0];
  const float y = V.x * M.m[0][1] + V.y * M.m[1][1] + V.z * M.m[2][1] + M.m[3][1];
  const float z = V.x * M.m[0][2] + V.y * M.m[1][2] + V.z * M.m[2][2] + M.m[3][2];
  const float w = V.x * M.m[0][3] + V.y * M.m[1][3] + V.z * M.m[2][3] + M.m[3][3];
  // A zero w has no finite point, so the undivided coordinates are returned instead of dividing by
  // zero.
  return w != 0 ? D3DVECTOR{x / w, y / w, z / w} : D3DVECTOR{x, y, z};
}

// Leaves out the translation row, since a direction has no position. The result is not normalized;
// AddTriangles does that itself.
D3DVECTOR TransformNormal(const D3DVECTOR& V, const D3DMATRIX& M) {
  return {V.x * M.m[0][0] + V.y * M.m[1][0] + V.z * M.m[2][0], V.x * M.m[0][1] + V.y * M.m[1][1] + V.z * M.m[2][1],
          V.x * M.m[0][2] + V.y * M.m[1][2] + V.z * M.m[2][2]};
}

D3DCOLORVALUE ColorValue(D3DCOLOR C) {
  return {float((C >> 16) & 0xFF) / 255.0f, float((C >> 8) & 0xFF) / 255.0f, float(C & 0xFF) / 255.0f,
          float(C >> 24) / 255.0f};
}

D3DCOLOR ColorFromValue(const D3DCOLORVALUE& V) {
  // Summed light can exceed 1, and without the clamp a channel would spill into its neighbour's
  // bits. Rounding is to nearest: 0.5 gives 127.5 and so 128.
  auto byte = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
  return byte(V.a) << 24 | byte(V.r) << 16 | byte(V.g) << 8 | byte(V.b);
}

// ---- the scene --------------------------------------------------------------------------------

TD3DScene::TD3DScene() : World(IdentityMatrix()), View(IdentityMatrix()), Projection(IdentityMatrix()) {}

// Stores or replaces the definition only; the light has no effect until LightEnable.
HResult TD3DScene::SetLight(uint32_t Index, const D3DLIGHT9& Light) {
  FLights[Index] = Light;
  return D3D_OK;
}

HResult TD3DScene::GetLight(uint32_t Index, D3DLIGHT9& Light) const {
  auto it = FLights.find(Index);
  // On an unknown index the caller's Light is left untouched.
  if (it == FLights.end()) return D3DERR_INVALIDCALL;
  Light = it->second;
  return D3D_OK;
}

HResult TD3DScene::LightEnable(uint32_t Index, bool Enable) {
  if (!Enable) {
    // Only the enabled mark goes; the definition stays for a later enable.
    FEnabled.erase(Index);
    return D3D_OK;
  }
  // An index that is already enabled passes even at the limit. The test comes before anything is
  // stored, so a refusal changes nothing.
  if (!FEnabled.count(Index) && FEnabled.size() >= MaxActiveLights) return D3DERR_INVALIDCALL;
  // An index never set gets a white light pointing along +z. The entry must exist before the index
  // is enabled, because LightVertex looks it up with at(), which throws when it is missing.
  if (!FLights.count(Index)) {
    D3DLIGHT9 l;
    l.Diffuse = {1, 1, 1, 0};
    l.Direction = {0, 0, 1};
    FLights[Index] = l;
  }
  FEnabled.insert(Index);
  return D3D_OK;
}

bool TD3DScene::LightEnabled(uint32_t Index) const { return FEnabled.count(Index) != 0; }

// P and N are in world space and N must have unit length. Emissive and scene ambient form the
// base, and each enabled light adds its ambient and diffuse share. Alpha comes from the material's
// diffuse colour and no light changes it. Sums may pass 1 until ColorFromValue clamps them.
D3DCOLOR TD3DScene::LightVertex(const D3DVECTOR& P, const D3DVECTOR& N) const {
  const D3DCOLORVALUE amb = ColorValue(Ambient);
  const D3DMATERIAL9& m = Material;
  D3DCOLORVALUE c{m.Emissive.r + amb.r * m.Ambient.r, m.Emissive.g + amb.g * m.Ambient.g,
                  m.Emissive.b + amb.b * m.Ambient.b, m.Diffuse.a};
  for (uint32_t i : FEnabled) {
    const D3DLIGHT9& l = FLights.at(i);
    D3DVECTOR toLight;
    float atten = 1;
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
      // The stored direction points away from the light, so it is reversed; position, range and
      // attenuation play no part.
      toLight = VectorNormalize(VectorScale(l.Direction, -1));
    } else {
      const D3DVECTOR d = VectorSub(l.Position, P);
      const float dist = VectorLength(d);
      // Beyond its range a light adds nothing, not even its ambient share.
      if (dist > l.Range) continue;
      toLight = VectorNormalize(d);
      const float den = l.Attenuation0 + l.Attenuation1 * dist + l.Attenuation2 * dist * dist;
      // With all three factors zero the light keeps full strength rather than dividing by zero.
      // With only Attenuation1 = 0.5, a distance of 4 gives 1 / 2.
      atten = den > 0 ? 1 / den : 1;
      if (l.Type == D3DLIGHT_SPOT) {
        // Cosine of the angle between the spot's axis and the ray to the vertex; a larger value
        // means nearer the axis. Theta and Phi are full cone angles, hence the halves below.
        const float rho = VectorDot(VectorNormalize(l.Direction), VectorScale(toLight, -1));
        // Between the cones the strength fades: with inner 0.9, outer 0.5, rho 0.7 and Falloff 2
        // it is (0.2 / 0.4) squared, or 0.25. Requiring inner > outer keeps the divisor positive.
        const float inner = std::cos(l.Theta / 2), outer = std::cos(l.Phi / 2);
        if (rho <= outer)
          atten = 0;
        else if (rho < inner && inner > outer)
          atten *= std::pow((rho - outer) / (inner - outer), l.Falloff);
      }
    }
    // A surface turned away gets no diffuse light instead of a negative amount; the ambient share
    // below ignores the angle.
    const float diff = std::max(0.0f, VectorDot(N, toLight)) * atten;
    c.r += atten * l.Ambient.r * m.Ambient.r + diff * l.Diffuse.r * m.Diffuse.r;
    c.g += atten * l.Ambient.g * m.Ambient.g + diff * l.Diffuse.g * m.Diffuse.g;
    c.b += atten * l.Ambient.b * m.Ambient.b + diff * l.Diffuse.b * m.Diffuse.b;
  }
  return ColorFromValue(c);
}

namespace {

// A vertex in clip space with its attributes as floats (colour channels 0..255).
struct TClipVertex {
  float x, y, z, w;
  float a, r, g, b;
  float u, v;
};

// T runs from 0 at A to 1 at B. Blending every attribute linearly is right only because clipping
// happens before the division by w.
TClipVertex Lerp(const TClipVertex& A, const TClipVertex& B, float T) {
  auto l = [T](float p, float q) { return p + (q - p) * T; };
  return {l(A.x, B.x), l(A.y, B.y), l(A.z, B.z), l(A.w, B.w), l(A.a, B.a),
          l(A.r, B.r), l(A.g, B.g), l(A.b, B.b), l(A.u, B.u), l(A.v, B.v)};
}

// Cuts the polygon at the plane where Dist becomes negative (Sutherland-Hodgman).
template <class F>
void ClipPolygon(std::vector<TClipVertex>& Poly, F&& Dist) {
  std::vector<TClipVertex> out;
  out.reserve(Poly.size() + 2);
  for (size_t i = 0; i < Poly.size(); ++i) {
    const TClipVertex& a = Poly[i];
    // The modulo closes the outline by pairing the last vertex with the first.
    const TClipVertex& b = Poly[(i + 1) % Poly.size()];
    const float da = Dist(a), db = Dist(b);
    if (da >= 0) out.push_back(a);
    // The signs differ here, so da - db cannot be zero. With da = 1 and db = -3 the cut lies at
    // 0.25 of the edge. A vertex exactly on the plane counts as inside and may come out twice; the
    // zero-area test in AddTriangles drops the resulting sliver.
    if ((da >= 0) != (db >= 0)) out.push_back(Lerp(a, b, da / (da - db)));
  }
  Poly.swap(out);
}

// The upper-left 3 x 3 part inverted and transposed (normals through a world transformation
// that scales unevenly stay perpendicular); the part itself when it cannot be inverted.
D3DMATRIX NormalMatrix(const D3DMATRIX& M) {
  const auto& a = M.m;
  // Cofactors of the first row, used for the determinant and again in the result. For a scale of 2
  // along x, c00 is 1 and det is 2, so a normal's x is halved while y and z keep their size.
  const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
  const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
  const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
  D3DMATRIX r = IdentityMatrix();
  if (std::abs(det) < 1e-20f) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = a[i][j];
    return r;
  }
  // Cofactor matrix / det = inverse transposed.
  r.m[0][0] = c00 / det;
  r.m[0][1] = c01 / det;
  r.m[0][2] = c02 / det;
  r.m[1][0] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r.m[1][2] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r.m[2][0] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r.m[2][1] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return r;
}

}  // namespace

// Appends to Out without clearing it, so several meshes can share one list. Missing vertices, a
// zero count and primitive types other than the three triangle kinds add nothing.
void TD3DScene::AddTriangles(D3DPRIMITIVETYPE Type, const TSceneVertex* Vertices, uint32_t VertexCount,
                             const uint16_t* Indices, uint32_t IndexCount, uint32_t PrimitiveCount, bool Lit,
                             const D3DVIEWPORT9& Viewport, IGpuTexture* Texture,
                             std::vector<TSceneTriangle>& Out) const {
  if (!Vertices || PrimitiveCount == 0) return;
  if (Type != D3DPT_TRIANGLELIST && Type != D3DPT_TRIANGLESTRIP && Type != D3DPT_TRIANGLEFAN) return;
  const D3DMATRIX wvp = MatrixMultiply(MatrixMultiply(World, View), Projection);
  const D3DMATRIX normalM = NormalMatrix(World);
  // When lighting applies, the computed colour replaces the vertex's own, alpha included.
  const bool light = Lit && Lighting;
  const uint32_t available = Indices ? IndexCount : VertexCount;
  // The vertex at position K of the primitive stream (UINT32_MAX: outside).
  auto at = [&](uint64_t K) -> uint32_t {
    // Guards both steps: the position must lie within the stream, and a fetched index must lie
    // within the vertices. K has 64 bits so that three times a large primitive number does not
    // wrap.
    if (K >= available) return UINT32_MAX;
    const uint32_t i = Indices ? Indices[K] : uint32_t(K);
    return i < VertexCount ? i : UINT32_MAX;
  };
  auto clipVertex = [&](uint32_t I) {
    const TSceneVertex& s = Vertices[I];
    TClipVertex c{};
    const D3DVECTOR& p = s.p;
    c.x = p.x * wvp.m[0][0] + p.y * wvp.m[1][0] + p.z * wvp.m[2][0] + wvp.m[3][0];
    c.y = p.x * wvp.m[0][1] + p.y * wvp.m[1][1] + p.z * wvp.m[2][1] + wvp.m[3][1];
    c.z = p.x * wvp.m[0][2] + p.y * wvp.m[1][2] + p.z * wvp.m[2][2] + wvp.m[3][2];
    c.w = p.x * wvp.m[0][3] + p.y * wvp.m[1][3] + p.z * wvp.m[2][3] + wvp.m[3][3];
    D3DCOLOR col = s.Color;
    if (light) {
      const D3DVECTOR wp = TransformCoord(p, World);
      col = LightVertex(wp, VectorNormalize(TransformNormal(s.n, normalM)));
    }
    // Channels become floats so that Lerp can blend them at a cut edge; toScreen packs them again.
    c.a = float(col >> 24);
    c.r = float((col >> 16) & 0xFF);
    c.g = float((col >> 8) & 0xFF);
    c.b = float(col & 0xFF);
    c.u = s.tu;
    c.v = s.tv;
    return c;
  };
  const float vx = float(Viewport.X), vy = float(Viewport.Y), vw = float(Viewport.Width), vh = float(Viewport.Height);
  auto toScreen = [&](const TClipVertex& c) {
    TTriVertex t;
    // Finite because the last cut keeps w at 1e-6 or more, so this must run only on clipped
    // vertices.
    const float iw = 1 / c.w;
    // Half a pixel is subtracted because Direct3D 9 puts pixel centres on whole coordinates;
    // SceneVertexShader adds it back. In a viewport 800 wide starting at 0, the centre becomes
    // 399.5. The y line is mirrored since screen y grows downwards.
    t.x = vx + (c.x * iw + 1) * vw / 2 - 0.5f;
    t.y = vy + (1 - c.y * iw) * vh / 2 - 0.5f;
    t.z = Viewport.MinZ + c.z * iw * (Viewport.MaxZ - Viewport.MinZ);
    t.RHW = iw;
    auto byte = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 255.0f))); };
    t.DColor = byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    t.U0 = c.u;
    t.V0 = c.v;
    return t;
  };
  std::vector<TClipVertex> poly;
  // Strip example: primitive 0 takes positions 0, 1, 2 and primitive 1 takes 2, 1, 3, so both keep
  // the same winding for the cull test.
  for (uint32_t prim = 0; prim < PrimitiveCount; ++prim) {
    uint32_t i0, i1, i2;
    if (Type == D3DPT_TRIANGLELIST) {
      i0 = at(uint64_t(prim) * 3), i1 = at(uint64_t(prim) * 3 + 1), i2 = at(uint64_t(prim) * 3 + 2);
    } else if (Type == D3DPT_TRIANGLESTRIP) {
      // Every second triangle of a strip turns the other way: its first two vertices swap.
      i0 = at(prim + (prim & 1)), i1 = at(prim + 1 - (prim & 1)), i2 = at(uint64_t(prim) + 2);
    } else {
      i0 = at(0), i1 = at(uint64_t(prim) + 1), i2 = at(uint64_t(prim) + 2);
    }
    // A bad index drops just the triangles that use it. Once the stream itself has run out, no
    // later primitive can be complete, so the loop ends instead of counting through the rest of
    // PrimitiveCount.
    if (i0 == UINT32_MAX || i1 == UINT32_MAX || i2 == UINT32_MAX) {
      if (Type == D3DPT_TRIANGLELIST && uint64_t(prim) * 3 >= available) break;
      if (Type != D3DPT_TRIANGLELIST && uint64_t(prim) + 2 >= available) break;
      continue;
    }
    poly.assign({clipVertex(i0), clipVertex(i1), clipVertex(i2)});
    // The depth range 0 <= z <= w, and w kept away from 0 (a point at the eye).
    ClipPolygon(poly, [](const TClipVertex& c) { return c.z; });
    // Each cut can add one vertex, so a triangle may end with up to six. The sides of the view are
    // not cut, and screen x and y can therefore lie outside the viewport.
    if (poly.size() >= 3) ClipPolygon(poly, [](const TClipVertex& c) { return c.w - c.z; });
    if (poly.size() >= 3) ClipPolygon(poly, [](const TClipVertex& c) { return c.w - 1e-6f; });
    if (poly.size() < 3) continue;
    // The cut polygon stays convex, so a fan around its first vertex covers it: four vertices give
    // (0, 1, 2) and (0, 2, 3).
    for (size_t k = 1; k + 1 < poly.size(); ++k) {
      TSceneTriangle tri;
      tri.V = {toScreen(poly[0]), toScreen(poly[k]), toScreen(poly[k + 1])};
      const auto& v = tri.V;
      // Positive: clockwise on the screen (y grows downwards), the front face.
      const float cross = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[1].y - v[0].y) * (v[2].x - v[0].x);
      // Drops triangles without area and those whose coordinates overflowed.
      if (cross == 0 || !std::isfinite(cross)) continue;
      // The mode names the winding to remove; with any other value both sides are kept.
      if (CullMode == D3DCULL_CCW && cross < 0) continue;
      if (CullMode == D3DCULL_CW && cross > 0) continue;
      // One average depth per triangle is the sort key in DrawTriangles, so triangles that cut
      // through each other are ordered only approximately.
      tri.Depth = (v[0].z + v[1].z + v[2].z) / 3;
      tri.Texture = Texture;
      Out.push_back(tri);
    }
  }
}

// Turns each point into a screen-aligned square of two triangles, unaffected by lighting and
// culling. Size is in pixels, or in view-space units when Scaled. Without Colors the sprites are
// opaque white.
void TD3DScene::AddPointSprites(const D3DVECTOR* Points, const D3DCOLOR* Colors, uint32_t Count, float Size,
                                bool Scaled, const D3DVIEWPORT9& Viewport, IGpuTexture* Texture,
                                std::vector<TSceneTriangle>& Out) const {
  if (!Points || Count == 0) return;
  // Projection stays separate because the scaling needs the distance in view space.
  const D3DMATRIX wv = MatrixMultiply(World, View);
  const float vx = float(Viewport.X), vy = float(Viewport.Y), vw = float(Viewport.Width), vh = float(Viewport.Height);
  for (uint32_t i = 0; i < Count; ++i) {
    const D3DVECTOR e = TransformCoord(Points[i], wv);
    const D3DVECTOR q = e;
    const float x = q.x * Projection.m[0][0] + q.y * Projection.m[1][0] + q.z * Projection.m[2][0] + Projection.m[3][0];
    const float y = q.x * Projection.m[0][1] + q.y * Projection.m[1][1] + q.z * Projection.m[2][1] + Projection.m[3][1];
    const float z = q.x * Projection.m[0][2] + q.y * Projection.m[1][2] + q.z * Projection.m[2][2] + Projection.m[3][2];
    const float w = q.x * Projection.m[0][3] + q.y * Projection.m[1][3] + q.z * Projection.m[2][3] + Projection.m[3][3];
    // Sprites are kept or dropped whole by their centre. The negated comparison also rejects a w
    // that is not a number.
    if (!(w > 1e-6f) || z < 0 || z > w) continue;
    // With Size 2, a viewport 600 high and a distance of 10, a scaled sprite is 120 pixels wide.
    const float dist = VectorLength(e);
    // Point scaling with the factors A = 0, B = 0, C = 1: the size over the distance.
    const float pixels = Scaled ? (dist > 0 ? Size * vh / dist : 0) : Size;
    if (!(pixels > 0) || !std::isfinite(pixels)) continue;
    const float cx = vx + (x / w + 1) * vw / 2 - 0.5f, cy = vy + (1 - y / w) * vh / 2 - 0.5f, h = pixels / 2;
    TTriVertex c[4];
    // Corners run clockwise from the top left, matching the texture corners in the next line.
    const float xs[4] = {cx - h, cx + h, cx + h, cx - h}, ys[4] = {cy - h, cy - h, cy + h, cy + h};
    const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
      c[k].x = xs[k];
      c[k].y = ys[k];
      c[k].z = Viewport.MinZ + z / w * (Viewport.MaxZ - Viewport.MinZ);
      c[k].RHW = 1 / w;
      c[k].DColor = Colors ? Colors[i] : 0xFFFFFFFF;
      c[k].U0 = us[k];
      c[k].V0 = vs[k];
    }
    TSceneTriangle a, b;
    a.V = {c[0], c[1], c[2]};
    b.V = {c[0], c[2], c[3]};
    // Equal depth and adjacent insertion keep both halves together through the stable sort.
    a.Depth = b.Depth = c[0].z;
    a.Texture = b.Texture = Texture;
    Out.push_back(a);
    Out.push_back(b);
  }
}

// Undoes the viewport mapping: x = 399.5 on a target 800 wide gives 0. Depth goes from 0..1 to
// OpenGL's -1..1. Position is multiplied by w, the inverse of RHW, so the hardware's division
// restores it while colour and texture coordinates interpolate with correct perspective.
const char* SceneVertexShader() {
  return R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aTex;
uniform vec2 uTargetSize;
out vec4 vColor;
out vec2 vTex;
void main() {
  vec2 p = (aPos.xy + 0.5) / uTargetSize * 2.0 - 1.0;
  float w = aPos.w > 0.0 ? 1.0 / aPos.w : 1.0;
  gl_Position = vec4(p * w, (clamp(aPos.z, 0.0, 1.0) * 2.0 - 1.0) * w, w);
  vColor = aColor;
  vTex = aTex;
}
)";
}

// The alpha test uses the final alpha, after texture and vertex colour are multiplied; a reference
// of 0 discards nothing.
const char* SceneFragmentShader() {
  return R"(#version 330 core
in vec4 vColor;
in vec2 vTex;
uniform sampler2D uTex0;
uniform int uHasTex;
uniform vec4 uAlphaRef;
out vec4 oColor;
void main() {
  vec4 c = uHasTex != 0 ? texture(uTex0, vTex) * vColor : vColor;
  if (c.a < uAlphaRef.x) discard;
  oColor = c;
}
)";
}

// Reorders the caller's list in place. An empty list succeeds without touching the device.
HResult TD3DScene::DrawTriangles(IGpuDevice* Device, std::vector<TSceneTriangle>& Triangles, float AlphaRef) {
  if (!Device) return E_FAIL;
  if (Triangles.empty()) return D3D_OK;
  // The program belongs to the device that made it, so another device needs a new one. The old one
  // is released first.
  if (!FProgram || FProgramDevice != Device) {
    FProgram = nullptr;
    const HResult r = Device->CreateProgram(SceneVertexShader(), SceneFragmentShader(), FProgram);
    if (Failed(r)) return r;
    FProgramDevice = Device;
  }
  // Farthest first, so nearer triangles blend over those behind. Stability keeps the order of
  // adding for equal depths.
  std::stable_sort(Triangles.begin(), Triangles.end(),
                   [](const TSceneTriangle& A, const TSceneTriangle& B) { return A.Depth > B.Depth; });
  Device->SetProgram(FProgram.get());
  // Texture coordinates beyond 0..1 repeat the picture (Direct3D's default addressing), which
  // terrains and tiled meshes rely on; the square batch clamps for its own draws.
  uint32_t addressU = 0, addressV = 0;
  // The caller's addressing modes are read before being overwritten and put back at the end.
  Device->GetSamplerState(0, D3DSAMP_ADDRESSU, addressU);
  Device->GetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
  Device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  Device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  const float ref[4] = {AlphaRef, 0, 0, 0};
  Device->SetProgramConstant("uAlphaRef", ref);
  std::vector<TTriVertex> quads;
  HResult result = D3D_OK;
  // Only neighbours with the same texture share a draw, since merging across others would break
  // the depth order: textures A, A, B, A take three draws.
  for (size_t i = 0; i < Triangles.size();) {
    size_t j = i;
    quads.clear();
    while (j < Triangles.size() && Triangles[j].Texture == Triangles[i].Texture) {
      const auto& v = Triangles[j].V;
      // The device draws quads, so the third corner is repeated and the quad's other half has no
      // area.
      quads.insert(quads.end(), {v[0], v[1], v[2], v[2]});
      ++j;
    }
    Device->SetTexture(0, Triangles[i].Texture);
    const HResult r = Device->DrawQuads(quads.data(), uint32_t(j - i));
    ++DrawCalls;
    // The first failure is remembered but the loop goes on, so the remaining runs are still tried
    // and the state below is restored.
    if (Failed(r) && result == D3D_OK) result = r;
    i = j;
  }
  Device->SetTexture(0, nullptr);
  Device->SetProgram(nullptr);
  Device->SetSamplerState(0, D3DSAMP_ADDRESSU, addressU);
  Device->SetSamplerState(0, D3DSAMP_ADDRESSV, addressV);
  return result;
}

}  // namespace qb::d3d
