/*
 * Builds a solid mesh of one character from its font outline and draws it through the pool's
 * scene. BuildTextMesh flattens the curves into polygons, fills them for the front and back faces
 * and adds walls along their edges. MakeMesh keeps the result, with FHasMesh telling whether it
 * can be drawn; Render builds it on demand after InvalidateDeviceObjects has dropped it.
 * Restoring, invalidating and rendering hold the collection's AccessLock while they use the mesh.
 */
#include "direct3d/WText3Ds.h"

#include <algorithm>
#include <cmath>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "platform/GlyphOutlines.h"

namespace qb::d3d {

namespace {

// Glyphs are read at this em height in pixels and scaled to 1.
constexpr int32_t kGlyphEm = 1024;
// Edges of one glyph outline beyond which it is not made (no real glyph comes near).
constexpr size_t kMaxGlyphEdges = 20000;

struct TPoint2 {
  float x = 0, y = 0;
};
// Directed from a to b: the direction decides the sign an edge adds to the winding number, so it
// must survive from the outline to the fill.
struct TEdge2 {
  TPoint2 a, b;
};

TPoint2 ToEm(const platform::TGlyphPoint& P) {
  // 16.16 pixels with y pointing down: em units with y up.
  return {float(P.X) / 65536.0f / kGlyphEm, -float(P.Y) / 65536.0f / kGlyphEm};
}

// The outline's polygons, curves cut into pieces no further than Deviation from them.
std::vector<std::vector<TPoint2>> Flatten(const std::vector<platform::TGlyphContour>& Contours, float Deviation) {
  // Polygons are left open, without a repeated first point; BuildTextMesh joins the last point to
  // the first itself.
  std::vector<std::vector<TPoint2>> out;
  for (const auto& c : Contours) {
    std::vector<TPoint2> poly{ToEm(c.Start)};
    for (const auto& curve : c.Curves) {
      if (curve.Kind == platform::gckLine) {
        for (const auto& p : curve.Points) poly.push_back(ToEm(p));
        continue;
      }
      const size_t n = curve.Points.size();
      // All points but the last are control points, and two neighbouring ones imply a curve point
      // halfway between them. Points c1, c2, e thus give two quadratics: one to the middle of c1
      // and c2 with control c1, then one to e with control c2.
      for (size_t i = 0; i + 1 < n; ++i) {
        const TPoint2 p0 = poly.back(), ctl = ToEm(curve.Points[i]);
        const TPoint2 nxt = ToEm(curve.Points[i + 1]);
        const TPoint2 end = i + 2 == n ? nxt : TPoint2{(ctl.x + nxt.x) / 2, (ctl.y + nxt.y) / 2};
        // A quadratic's chord strays by at most |p0 - 2 ctl + end| / 4 from it, a quarter of
        // that per halving of the pieces.
        const float dx = p0.x - 2 * ctl.x + end.x, dy = p0.y - 2 * ctl.y + end.y;
        const float stray = std::sqrt(dx * dx + dy * dy) / 4;
        // The error falls with the square of the number of pieces, hence the root: a stray of 16
        // times Deviation needs 4 pieces. The clamp bounds the work for a very small Deviation.
        int pieces = std::isfinite(stray) ? int(std::ceil(std::sqrt(stray / Deviation))) : 1;
        pieces = std::clamp(pieces, 1, 64);
        for (int k = 1; k <= pieces; ++k) {
          const float t = float(k) / float(pieces), u = 1 - t;
          poly.push_back({u * u * p0.x + 2 * u * t * ctl.x + t * t * end.x, u * u * p0.y + 2 * u * t * ctl.y + t * t * end.y});
        }
      }
    }
    // A repeated closing point would give an edge of length zero.
    if (poly.size() > 1 && poly.front().x == poly.back().x && poly.front().y == poly.back().y) poly.pop_back();
    if (poly.size() >= 3) out.push_back(std::move(poly));
  }
  return out;
}

// Nonzero winding number of the outline around P.
int32_t Winding(const std::vector<TEdge2>& Edges, TPoint2 P) {
  int32_t w = 0;
  for (const TEdge2& e : Edges) {
    // One end is inclusive and the other is not, so a vertex exactly at P.y is counted once where
    // two edges run through it. Horizontal edges are neither up nor down, which also keeps the
    // division below from being by zero.
    const bool up = e.a.y <= P.y && e.b.y > P.y, down = e.b.y <= P.y && e.a.y > P.y;
    if (!up && !down) continue;
    const float x = e.a.x + (P.y - e.a.y) / (e.b.y - e.a.y) * (e.b.x - e.a.x);
    // Only crossings to the right of P count. A hole running against its outer contour cancels it
    // to 0.
    if (x > P.x) w += up ? 1 : -1;
  }
  return w;
}

// Callers may pass the corners in either order: B and C are swapped when the triangle's own normal
// points against N. All three vertices get N, so the faces are shaded flat.
void AddFacing(std::vector<TSceneVertex>& Out, TSceneVertex A, TSceneVertex B, TSceneVertex C, const D3DVECTOR& N) {
  const D3DVECTOR n = VectorCross(VectorSub(B.p, A.p), VectorSub(C.p, A.p));
  if (VectorDot(n, N) < 0) std::swap(B, C);
  A.n = B.n = C.n = N;
  Out.insert(Out.end(), {A, B, C});
}

}  // namespace

// Sizes are in ems, so the caller's matrix sets the real size. On false Triangles is empty, but
// Metrics may already be filled: a blank character has an advance width and no edges.
bool BuildTextMesh(const TWFontDesc& Font, char16_t Character, float Deviation, float Extrusion,
                   std::vector<TSceneVertex>& Triangles, GLYPHMETRICSFLOAT& Metrics) {
  Triangles.clear();
  Metrics = {};
  auto source = platform::TGlyphSource::OpenFamily(Font.Name, Font.Bold, Font.Italic);
  if (!source || !source->SetHeight(-kGlyphEm)) return false;
  std::vector<platform::TGlyphContour> contours;
  platform::TGlyphMetrics gm;
  if (!source->GlyphOutline(Character, contours, gm)) return false;
  const float em = float(kGlyphEm);
  Metrics = {float(gm.BlackBoxX) / em, float(gm.BlackBoxY) / em, float(gm.OriginX) / em,
             float(gm.OriginY) / em,  float(gm.CellIncX) / em,  float(gm.CellIncY) / em};
  // The lower bound keeps Flatten from dividing by zero; a non-finite Deviation gets the finest
  // setting.
  const float deviation = std::isfinite(Deviation) ? std::max(Deviation, 1.0f / 4096) : 1.0f / 4096;
  const auto polys = Flatten(contours, deviation);
  std::vector<TEdge2> edges;
  for (const auto& p : polys)
    for (size_t i = 0; i < p.size(); ++i) edges.push_back({p[i], p[(i + 1) % p.size()]});
  // Every band and every side wall scans all edges, so the work grows with the square of their
  // number.
  if (edges.empty() || edges.size() > kMaxGlyphEdges) return false;
  const float z0 = 0, z1 = std::isfinite(Extrusion) ? Extrusion : 0;
  auto vtx = [](float x, float y, float z) {
    TSceneVertex v;
    v.p = {x, y, z};
    return v;
  };
  // Faces: the outline cut into horizontal bands at every vertex height; within a band the
  // edges crossing it do not cross each other, so the filled spans between them are trapezoids.
  std::vector<float> ys;
  for (const TEdge2& e : edges) ys.push_back(e.a.y);
  std::sort(ys.begin(), ys.end());
  // Equal heights are merged, so no band has zero height.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  // One edge's crossing of a band: x at the middle, bottom and top, and +1 for an edge going up or
  // -1 for one going down.
  struct TCross {
    float xm, xa, xb;
    int32_t dir;
  };
  std::vector<TCross> cross;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    const float ya = ys[k], yb = ys[k + 1], ym = (ya + yb) / 2;
    cross.clear();
    for (const TEdge2& e : edges) {
      const float lo = std::min(e.a.y, e.b.y), hi = std::max(e.a.y, e.b.y);
      // No vertex lies inside a band, so an edge passing its middle spans all of it. Horizontal
      // edges fail this test, so the division in the next line is never by zero.
      if (!(lo < ym && hi > ym)) continue;
      auto at = [&](float y) { return e.a.x + (y - e.a.y) / (e.b.y - e.a.y) * (e.b.x - e.a.x); };
      cross.push_back({at(ym), at(ya), at(yb), e.b.y > e.a.y ? 1 : -1});
    }
    // Sorted at the middle, because edges may meet at the top or bottom of the band and have equal
    // x there.
    std::sort(cross.begin(), cross.end(), [](const TCross& A, const TCross& B) { return A.xm < B.xm; });
    int32_t w = 0;
    for (size_t i = 0; i + 1 < cross.size(); ++i) {
      // Sum of directions so far, the winding number of the span to the right. For a ring crossed
      // with +1, -1, +1, -1 it runs 1, 0, 1: both strokes are filled and the hole is left out.
      w += cross[i].dir;
      if (w == 0) continue;
      const TCross &l = cross[i], &r = cross[i + 1];
      for (const auto& [z, n] : {std::pair{z0, D3DVECTOR{0, 0, -1}}, std::pair{z1, D3DVECTOR{0, 0, 1}}}) {
        AddFacing(Triangles, vtx(l.xa, ya, z), vtx(r.xa, ya, z), vtx(r.xb, yb, z), n);
        AddFacing(Triangles, vtx(l.xa, ya, z), vtx(r.xb, yb, z), vtx(l.xb, yb, z), n);
      }
    }
  }
  // Sides: each edge swept from front to back, facing away from the filled side.
  for (const TEdge2& e : edges) {
    const float dx = e.b.x - e.a.x, dy = e.b.y - e.a.y, len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) continue;
    D3DVECTOR n{dy / len, -dx / len, 0};
    // A point just off the edge on the side of n. If the outline fills that point, n points
    // inwards and is turned round; this works for outer contours and holes alike, whichever way
    // they run.
    const TPoint2 probe{(e.a.x + e.b.x) / 2 + n.x * 1e-4f, (e.a.y + e.b.y) / 2 + n.y * 1e-4f};
    if (Winding(edges, probe) != 0) n = {-n.x, -n.y, 0};
    AddFacing(Triangles, vtx(e.a.x, e.a.y, z0), vtx(e.b.x, e.b.y, z0), vtx(e.b.x, e.b.y, z1), n);
    AddFacing(Triangles, vtx(e.a.x, e.a.y, z0), vtx(e.b.x, e.b.y, z1), vtx(e.a.x, e.a.y, z1), n);
  }
  return !Triangles.empty();
}

// ---- 3-D texts --------------------------------------------------------------------------------

QB_RESOURCESTRING(SText3DRenderTarget, "TWText3d.Render: GetRenderTarget")
QB_RESOURCESTRING(SText3DLevelDesc, "TWText3d.Render: GetLevelDesc")
QB_RESOURCESTRING(SText3DDraw, "Draw TextMesh")

void TWText3D::MakeMesh() {
  // The first UTF-8 character as one UTF-16 unit (characters beyond it are left).
  char16_t c = 0;
  // The bytes C3 A9 give 3 << 6 | 29 (hex) = E9. A four-byte character or a truncated one leaves c
  // at 0, and so no mesh.
  if (!Text.empty()) {
    const auto* s = reinterpret_cast<const unsigned char*>(Text.data());
    if (s[0] < 0x80)
      c = s[0];
    else if ((s[0] & 0xE0) == 0xC0 && Text.size() >= 2)
      c = char16_t((s[0] & 0x1F) << 6 | (s[1] & 0x3F));
    else if ((s[0] & 0xF0) == 0xE0 && Text.size() >= 3)
      c = char16_t((s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F));
  }
  // With c at 0 nothing is built and FTextMesh keeps its former triangles, so FHasMesh must be
  // checked before drawing.
  FHasMesh = c != 0 && BuildTextMesh(Font, c, Deviation, Extrusion, FTextMesh, FGlyphMetrics);
}

// Shortens the Text property itself to its first character, and returns D3D_OK even when that
// character has no mesh.
HResult TWText3D::RestoreDeviceObjects() {
  std::lock_guard g(FCollection.AccessLock());
  if (!Text.empty()) {
    // One character: its UTF-8 bytes.
    const unsigned char lead = static_cast<unsigned char>(Text[0]);
    // The lead byte gives the length; a byte that cannot start a character counts as one.
    const size_t len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    Text = Text.substr(0, std::min(len, Text.size()));
  }
  MakeMesh();
  return D3D_OK;
}

HResult TWText3D::InvalidateDeviceObjects() {
  std::lock_guard g(FCollection.AccessLock());
  FTextMesh.clear();
  FHasMesh = false;
  return D3D_OK;
}

std::string TWText3D::GetDisplayName() const { return Format("%s, %d (%s)", Font.Name, Font.Height, Text); }

void TWText3D::Render(const D3DMATRIX& Mat) {
  std::lock_guard g(FCollection.AccessLock());
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.GetOwner();
  // Changes to Text, Font, Deviation or Extrusion show only once the mesh is built again, since an
  // existing one is reused here.
  if (!FHasMesh) MakeMesh();
  if (!dx || !pool || !dx->D3DDevice()) throw Exception(SText3DRenderTarget);
  IGpuDevice* device = dx->D3DDevice().get();
  Ref<IGpuSurface> target;
  if (Failed(device->GetRenderTarget(0, target)) || !target) throw Exception(SText3DRenderTarget);
  D3DSURFACE_DESC desc;
  if (Failed(target->GetDesc(desc))) throw Exception(SText3DLevelDesc);
  if (!FHasMesh) return;
  TD3DScene& scene = pool->Scene();
  // The scene belongs to the pool and is shared, so its matrices and material are saved here and
  // put back after drawing.
  const D3DMATRIX world = scene.World, view = scene.View, proj = scene.Projection;
  const D3DMATERIAL9 material = scene.Material;
  // One unit is one pixel with the origin at the target's centre, so Mat has to scale the em-sized
  // mesh up. With the eye at z = -1, world depths from -0.999 to 999999 are inside the view.
  scene.Projection = MatrixOrthoLH(float(desc.Width), float(desc.Height), 0.001f, 1000000.0f);
  scene.World = Mat;
  scene.View = MatrixLookAtLH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  scene.Material = D3DMATERIAL9{};
  scene.Material.Power = 1.0f;
  D3DVIEWPORT9 vp;
  device->GetViewport(vp);
  std::vector<TSceneTriangle> tris;
  scene.AddTriangles(D3DPT_TRIANGLELIST, FTextMesh.data(), uint32_t(FTextMesh.size()), nullptr, 0,
                     uint32_t(FTextMesh.size() / 3), true, vp, nullptr, tris);
  const HResult r = scene.DrawTriangles(device, tris);
  scene.World = world;
  scene.View = view;
  scene.Projection = proj;
  scene.Material = material;
  // Thrown only after the scene has been put back, so a failed draw does not leave this camera to
  // others.
  if (Failed(r)) throw Exception(SText3DDraw);
}

void TWText3Ds::Rem(TWText3D* Obj) {
  std::lock_guard g(FAccessLock);
  if (IndexOf(Obj) < 0) return;
  Obj->InvalidateDeviceObjects();
  // p is destroyed before the lock guard, so what it holds goes while the lock is still held. Obj
  // should not be used after this call.
  auto p = Extract(Obj);
}

HResult TWText3Ds::InitDeviceObjects(TW9DirectX* DX) {
  std::lock_guard g(FAccessLock);
  // Set before the walk, so the items initialise with the new device in place.
  FDX = DX;
  return EachUntilFailure(&TWText3D::InitDeviceObjects);
}

HResult TWText3Ds::RestoreDeviceObjects() {
  std::lock_guard g(FAccessLock);
  return EachUntilFailure(&TWText3D::RestoreDeviceObjects);
}

HResult TWText3Ds::InvalidateDeviceObjects() {
  std::lock_guard g(FAccessLock);
  return EachItem(&TWText3D::InvalidateDeviceObjects);
}

HResult TWText3Ds::DeleteDeviceObjects() {
  std::lock_guard g(FAccessLock);
  return EachItem(&TWText3D::DeleteDeviceObjects);
}

}  // namespace qb::d3d
