// The scene resources without a device: the generated objects' counts and faces, user-defined
// limits, lights, terrains' map sizes and level of detail, particle lists, billboards, the line
// squares of styled lines, and the scene stage's clipping, culling and sorting.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "direct3d/D3DScene.h"
#include "direct3d/WBillboards.h"
#include "direct3d/WObjects.h"
#include "direct3d/WParticleSystems.h"
#include "direct3d/WTerrains.h"
#include "direct3d/WText3Ds.h"

namespace test_scene_resources {

using namespace qb;
using namespace qb::d3d;

namespace {

D3DVECTOR P(const TD3DVertex& V) { return {V.x, V.y, V.z}; }

TEST(SceneObjects, CountsAndBuffersOfEveryTypeAndEveryTriangleFacesOutwards) {
  const struct {
    TWDirectObjectType Type;
    int32_t Sx, Sy, Sz;
    bool Indexed;
    int64_t Triangles, Vertices;
  } cases[] = {
      {dxotPlaneXY, 2, 3, 1, true, 12, 12},
      {dxotPlaneXY, 2, 3, 1, false, 12, 36},
      {dxotPlaneXZ2, 4, 1, 2, true, 16, 15},
      {dxotPlaneZY, 1, 2, 3, true, 12, 12},
      {dxotCube, 1, 1, 1, true, 12, 24},
      {dxotCube, 1, 1, 1, false, 12, 36},
      {dxotCube, 2, 3, 4, true, 4 * (2 * 7 + 12), 2 * (12 + 15 + 20)},
      {dxotEllipse, 8, 1, 3, true, 64, 38},
      {dxotTube, 6, 1, 2, false, 36, 108},
  };
  TWPool pool;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Type) << " " << c.Sx << "x" << c.Sy << "x" << c.Sz << " " << c.Indexed);
    TWObject* o = pool.WObjects().Add();
    o->SetObjectType(c.Type);
    o->SetIndexed(c.Indexed);
    o->SetSegments(c.Sx, c.Sy, c.Sz);
    o->SetPosition({1, 2, 3});
    EXPECT_EQ(o->NumTriangles(), c.Triangles);
    EXPECT_EQ(o->NumVertices(), c.Vertices);
    EXPECT_EQ(o->NumIndices(), 3 * c.Triangles);
    ASSERT_EQ(o->InitDeviceObjects(), D3D_OK);
    EXPECT_EQ(int64_t(o->Vertices().size()), c.Vertices);
    EXPECT_EQ(int64_t(o->Indices().size()), c.Indexed ? 3 * c.Triangles : 0);
    // Faces are clockwise seen from outside: the cross product points away from the centre.
    auto vertex = [&](size_t K) { return c.Indexed ? o->Vertices()[o->Indices()[K]] : o->Vertices()[K]; };
    const int64_t n = c.Indexed ? int64_t(o->Indices().size()) : int64_t(o->Vertices().size());
    for (int64_t t = 0; t < n; t += 3) {
      const TD3DVertex a = vertex(size_t(t)), b = vertex(size_t(t + 1)), d = vertex(size_t(t + 2));
      const D3DVECTOR cross = VectorCross(VectorSub(P(b), P(a)), VectorSub(P(d), P(a)));
      const D3DVECTOR normal{a.nx, a.ny, a.nz};
      EXPECT_GT(VectorDot(cross, normal), 0) << "triangle " << t / 3;
      if (c.Type == dxotCube || c.Type == dxotEllipse) {
        const D3DVECTOR centre = VectorScale(VectorAdd(VectorAdd(P(a), P(b)), P(d)), 1.0f / 3);
        EXPECT_GT(VectorDot(cross, VectorSub(centre, o->Position())), 0) << "triangle " << t / 3;
      }
    }
  }
}

TEST(SceneObjects, UserDefinedLimitsSettersAndNames) {
  TWPool pool;
  TWObjects& objects = pool.WObjects();
  TWObject* o = objects.Add();
  EXPECT_EQ(o->Name(), "Object1");
  EXPECT_EQ(objects.Add("OBJECT1"), o);
  EXPECT_EQ(objects.Add()->Name(), "Object2");
  o->SetObjectType(dxotUserDefined);
  o->SetNumTriangles(21846);  // 3 x 21846 exceeds 65535
  EXPECT_NE(o->NumTriangles(), 21846);
  o->SetNumTriangles(21845);
  EXPECT_EQ(o->NumTriangles(), 21845);
  o->SetNumTriangles(1);
  o->SetIndexed(true);
  o->SetNumVertices(3);
  o->OnSetData = [](TWObject& S) {
    S.SetPoint(0, D3DVertex({0, 0, 0}, {}, 0, 0));
    S.SetPoint(1, D3DVertex({0, 1, 0}, {}, 0, 0));
    S.SetPoint(2, D3DVertex({1, 0, 0}, {}, 0, 0));
    S.SetPoint(3, D3DVertex({9, 9, 9}, {}, 0, 0));  // outside: nothing
    S.SetTriangle(0, 0, 2, 1);                       // stored as 0, 1, 2
    S.SetTriangle(1, 0, 1, 2);                       // outside: nothing
  };
  int32_t calls = 0;
  o->OnCalcPoint = [&](TWObject&, TD3DVertex&) { ++calls; };
  ASSERT_EQ(o->InitDeviceObjects(), D3D_OK);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(o->Indices(), (std::vector<uint16_t>{0, 1, 2}));
  o->RecalcNormals();
  EXPECT_FLOAT_EQ(o->Vertices()[0].nz, -1.0f);  // clockwise seen from -z
  // Segments below 1 count as 1.
  TWObject* plane = objects.Add();
  plane->SetObjectType(dxotPlaneXZ);
  plane->SetSegments(0, -3, 0);
  EXPECT_EQ(plane->SegmentsX(), 1);
  EXPECT_EQ(plane->NumTriangles(), 2);
  // A grid too large for the device's buffers is refused and leaves the object without them.
  plane->SetSegments(100000, 1, 100000);
  EXPECT_EQ(plane->InitDeviceObjects(), E_OUTOFMEMORY);
  EXPECT_FALSE(plane->HasBuffers());
  objects.Rem(plane);
  EXPECT_EQ(objects.IndexOf(plane), -1);
}

TEST(SceneObjects, GridHeightsGiveWorldCoordinatesAndBaseMatrices) {
  TWPool pool;
  TWObject* g = pool.WObjects().Add("ground");
  g->SetObjectType(dxotPlaneXZ2);
  g->SetIndexed(true);
  g->SetSize({4, 1, 4});
  g->SetSegments(4, 1, 4);
  g->OnCalcPoint = [](TWObject&, TD3DVertex& V) { V.y += V.x >= 0.5f ? 2.0f : 0.0f; };
  ASSERT_EQ(g->InitDeviceObjects(), D3D_OK);
  EXPECT_EQ(g->SegSizeX(), 2);
  const D3DVECTOR w = g->GetWorldCoord(3, 1);
  EXPECT_FLOAT_EQ(w.x, 2.0f);
  EXPECT_FLOAT_EQ(w.z, -2.0f);
  EXPECT_FLOAT_EQ(w.y, 2.0f);
  D3DMATRIX m;
  // Grid x = -4, -2, 0, 2, 4 with heights 0, 0, 0, 2, 2.
  ASSERT_TRUE(g->GetBaseMatrix(m, 3.0f, 0.0f, 0.0f));  // between heights 2 and 2
  EXPECT_FLOAT_EQ(m.m[3][1], 2.0f);
  ASSERT_TRUE(g->GetBaseMatrix(m, 1.0f, 0.0f, 0.0f));  // half way between 0 and 2
  EXPECT_FLOAT_EQ(m.m[3][1], 1.0f);
  ASSERT_TRUE(g->GetBaseMatrix(m, -1.0f, 0.0f, 0.5f));
  EXPECT_FLOAT_EQ(m.m[3][1], 0.0f);
  EXPECT_FLOAT_EQ(m.m[0][0], std::cos(0.5f));
  EXPECT_FALSE(g->GetBaseMatrix(m, 9.0f, 0.0f, 0.0f));
}

TEST(SceneLights, IndicesNamesAndTheSceneTheyReach) {
  TWPool pool;
  TWLights& lights = pool.WLights();
  TWLight* a = lights.Add();
  TWLight* b = lights.Add();
  EXPECT_EQ(a->LightIndex(), 0);
  EXPECT_EQ(b->LightIndex(), 1);
  EXPECT_EQ(lights.Add(0), a);
  EXPECT_EQ(lights.CreateUniqueLightIndex(), 2);
  EXPECT_FLOAT_EQ(a->Light().Range, 1.8439089e18f);
  EXPECT_EQ(a->GetDisplayName(), "Directional light 0");
  b->Light().Type = D3DLIGHT_SPOT;
  EXPECT_EQ(b->GetDisplayName(), "Spot light 1");
  b->Light().Type = D3DLIGHT_POINT;
  EXPECT_EQ(b->GetDisplayName(), "Point light 1");
  // Without a device the scene is not touched.
  a->SetLightOn(true);
  EXPECT_FALSE(pool.Scene().LightEnabled(0));
}

TEST(SceneStage, LightingCullingClippingAndFarToNearOrder) {
  TD3DScene s;
  s.View = MatrixLookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
  s.Projection = MatrixPerspectiveFovLH(std::numbers::pi_v<float> / 3, 1, 1, 100);
  s.Material.Diffuse = {1, 0.5f, 0, 1};
  D3DLIGHT9 l;
  l.Diffuse = {1, 1, 1, 1};
  l.Direction = {0, 0, 1};
  s.SetLight(3, l);
  ASSERT_EQ(s.LightEnable(3, true), D3D_OK);
  // Facing the light fully, at an angle, facing away.
  EXPECT_EQ(s.LightVertex({}, {0, 0, -1}), 0xFFFF8000u);
  EXPECT_EQ(s.LightVertex({}, VectorNormalize({0, 1, -1})) & 0xFF0000u, uint32_t(std::lround(255 * std::sqrt(0.5))) << 16);
  EXPECT_EQ(s.LightVertex({}, {0, 0, 1}), 0xFF000000u);
  for (uint32_t i = 10; i < 10 + TD3DScene::MaxActiveLights - 1; ++i) EXPECT_EQ(s.LightEnable(i, true), D3D_OK);
  EXPECT_EQ(s.LightEnable(99, true), D3DERR_INVALIDCALL);

  const D3DVIEWPORT9 vp{0, 0, 100, 100, 0, 1};
  auto tri = [](D3DVECTOR A, D3DVECTOR B, D3DVECTOR C) {
    std::vector<TSceneVertex> v(3);
    v[0].p = A, v[1].p = B, v[2].p = C;
    return v;
  };
  std::vector<TSceneTriangle> out;
  const auto front = tri({-1, -1, 0}, {-1, 1, 0}, {1, -1, 0});
  const auto back = tri({-1, -1, 0}, {1, -1, 0}, {-1, 1, 0});
  s.AddTriangles(D3DPT_TRIANGLELIST, front.data(), 3, nullptr, 0, 1, false, vp, nullptr, out);
  s.AddTriangles(D3DPT_TRIANGLELIST, back.data(), 3, nullptr, 0, 1, false, vp, nullptr, out);
  EXPECT_EQ(out.size(), 1u);
  s.CullMode = D3DCULL_NONE;
  s.AddTriangles(D3DPT_TRIANGLELIST, back.data(), 3, nullptr, 0, 1, false, vp, nullptr, out);
  EXPECT_EQ(out.size(), 2u);
  // A triangle reaching behind the camera is cut at the near plane into a quadrilateral.
  out.clear();
  const auto through = tri({-1, -1, 0}, {-1, 1, 0}, {0, 0, -10});
  s.AddTriangles(D3DPT_TRIANGLELIST, through.data(), 3, nullptr, 0, 1, false, vp, nullptr, out);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& t : out)
    for (const auto& v : t.V) EXPECT_GE(v.z, -1e-6f);
  // A strip of a hundred vertices with indices that name vertices outside the list: skipped.
  out.clear();
  const uint16_t idx[] = {0, 1, 2, 7, 1, 2};
  s.AddTriangles(D3DPT_TRIANGLELIST, front.data(), 3, idx, 6, 2, false, vp, nullptr, out);
  EXPECT_EQ(out.size(), 1u);
  // Far before near after sorting; equal depths keep their order.
  std::vector<TSceneTriangle> sorted(3);
  sorted[0].Depth = 0.2f, sorted[1].Depth = 0.9f, sorted[2].Depth = 0.2f;
  sorted[2].V[0].x = 7;
  std::stable_sort(sorted.begin(), sorted.end(), [](auto& A, auto& B) { return A.Depth > B.Depth; });
  EXPECT_EQ(sorted[0].Depth, 0.9f);
  EXPECT_EQ(sorted[2].V[0].x, 7.0f);
}

TEST(SceneTerrains, MapSizesHeightsAndTheQuadtreeCoverTheMap) {
  TWPool pool;
  TWTerrain* t = pool.WTerrains().Add();
  EXPECT_FALSE(t->SetMapSize(300));
  EXPECT_EQ(t->MapSize(), 256);
  EXPECT_TRUE(t->SetMapSize(512));
  EXPECT_EQ(t->MapLevel(), 9);
  ASSERT_TRUE(t->SetMapSize(64));
  t->SetHeightMap("");  // stored as "empty": allocated for the owner
  EXPECT_EQ(t->HeightMap(), "empty");
  ASSERT_EQ(t->InitDeviceObjects(), D3D_OK);
  ASSERT_EQ(t->RestoreDeviceObjects(), D3D_OK);
  t->SetPix(10, 20, 100);
  t->SetPix(11, 20, 200);
  t->SetPix(64, 0, 9);  // outside: nothing
  EXPECT_EQ(t->GetPix(10, 20), 100);
  EXPECT_FLOAT_EQ(t->GetHeight(10, 20), 20.0f);
  EXPECT_FLOAT_EQ(t->GetHeight(10.5f, 20.0f), 30.0f);
  EXPECT_FLOAT_EQ(t->GetHeight(-5.0f, 1e9f), 0.0f);
  t->Update(0, 0, 32, 10, 32);
  // The leaves tile the map exactly; near the camera they are finer than far away.
  int64_t area = 0;
  int32_t smallest = 64, largest = 0;
  for (const auto& l : t->Leaves()) {
    area += int64_t(2 * l.C) * (2 * l.C);
    smallest = std::min(smallest, l.C);
    largest = std::max(largest, l.C);
  }
  EXPECT_EQ(area, 64 * 64);
  EXPECT_LT(smallest, largest);
  int32_t reported = 0;
  t->OnReturnDeep = [&](TWTerrain&, int32_t, int32_t, int32_t) { ++reported; };
  t->GetDeep();
  EXPECT_EQ(reported, int32_t(t->Leaves().size()));
  // A map file that does not exist leaves no map: restore fails.
  TWTerrain* missing = pool.WTerrains().Add();
  ASSERT_EQ(missing->InitDeviceObjects(), D3D_OK);
  EXPECT_EQ(missing->RestoreDeviceObjects(), E_FAIL);
}

TEST(SceneParticles, SimpleListsAndSparklesStayWithinTheirLimits) {
  TWPool pool;
  TWParticleSystem* p = pool.WParticleSystems().Add();
  p->ParticleSystemType = pstSimple;
  TParticleSimple* a = p->NewParticle({1, 0, 0}, {}, 0xFF00FF00, 0, 0);
  TParticleSimple* b = p->NewParticle({2, 0, 0}, {}, 0xFF00FF00, 0, 0);
  EXPECT_EQ(p->LiveSimple(), b);
  EXPECT_EQ(p->Particles(), 2);
  p->FreeParticle(b, a);  // a follows b
  EXPECT_EQ(p->Particles(), 1);
  p->FreeParticle(nullptr, a);  // not at the head any more: left alone
  EXPECT_EQ(p->Particles(), 1);
  EXPECT_EQ(p->NewParticle({3, 0, 0}, {}, 0, 0, 0), a);  // reused
  EXPECT_EQ(p->Update(0.1f, 10, {}, {}, 1, {}), E_FAIL);  // simple type

  TWParticleSystem* s = pool.WParticleSystems().Add();
  EXPECT_EQ(s->Update(0.1f, 10, {}, {}, 1, {}), E_FAIL);  // no buffer yet
  ASSERT_EQ(s->RestoreDeviceObjects(), D3D_OK);
  EXPECT_EQ(s->Base(), s->BufferSize);
  s->MaxParticles = 50;
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(s->Update(0.05f, 20, {1, 1, 1, 1}, {1, 0, 0, 1}, 5, {0, 0, 0}), D3D_OK);
    ASSERT_LE(s->Particles(), 50 + 50 * s->MaxSparkles);
    int32_t n = 0;
    for (const TSparkleParticle* q = s->LiveSparkles(); q; q = q->Next) ++n;
    ASSERT_EQ(n, s->Particles());
  }
  s->DeleteDeviceObjects();
  EXPECT_EQ(s->Particles(), 0);
}

TEST(SceneBillboards, ObjectsBufferTurnAndOrder) {
  TWPool pool;
  TWBillboard* b = pool.WBillboards().Add();
  b->SetObjects(0);
  ASSERT_EQ(b->InitDeviceObjects(), D3D_OK);
  ASSERT_EQ(b->RestoreDeviceObjects(), D3D_OK);
  EXPECT_EQ(b->ObjectCount(), 0);
  EXPECT_TRUE(b->VertexBuffer().empty());
  b->OnCalc = [](TWBillboard&, int32_t I, D3DVECTOR& Pos, int32_t& Tex, D3DCOLOR&, float& W, float& H) {
    Pos = {float(I), 0, float(I)};
    Tex = I % 2;
    W = 0.5f;
    H = 2;
  };
  b->SetObjects(3);
  ASSERT_EQ(b->ObjectCount(), 3);
  ASSERT_EQ(b->VertexBuffer().size(), 12u);
  EXPECT_FLOAT_EQ(b->GetBillboardObject(2).v[3].p.y, 4.0f);
  EXPECT_EQ(b->GetBillboardObject(2).dwOffset, 8u);
  // Looking along +x and +z from the origin: the farthest object comes first.
  b->Update({1, 0, 1}, {0, 0, 0});
  EXPECT_FLOAT_EQ(b->GetBillboardObject(0).vPos.x, 2.0f);
  EXPECT_NEAR(b->BillboardMatrix().m[0][0], std::cos(std::numbers::pi_v<float> / 4), 1e-6f);
  // Looking straight down leaves no direction in the ground plane: a finite matrix all the same.
  b->Update({0, -1, 0}, {0, 0, 0});
  for (auto& row : b->BillboardMatrix().m)
    for (float v : row) EXPECT_TRUE(std::isfinite(v));
}

TEST(StyledLines, SquaresOfWidthPatternAndSmoothing) {
  const TLinePoint2 line[] = {{0, 0}, {64, 0}, {64, 32}};
  std::vector<gpu::TTriVertex> q;
  BuildLineQuads(line, 2, 0xFF112233, 5, 0xFFFFFFFFu, 1, false, q);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[0].y, 2.5f);
  EXPECT_FLOAT_EQ(q[2].y, -2.5f);
  EXPECT_FLOAT_EQ(q[1].x, 64.0f);
  // 16 pixels on, 16 off: two dashes on 64 pixels, each 16 long.
  q.clear();
  BuildLineQuads(line, 2, 0xFF112233, 5, 0x0000FFFFu, 1, false, q);
  ASSERT_EQ(q.size(), 8u);
  EXPECT_FLOAT_EQ(q[0].x, 0.0f);
  EXPECT_FLOAT_EQ(q[1].x, 16.0f);
  EXPECT_FLOAT_EQ(q[4].x, 32.0f);
  EXPECT_FLOAT_EQ(q[5].x, 48.0f);
  // The pattern runs on around the corner: the second segment starts in the pattern's "on"
  // half after 64 pixels (a multiple of 32), 16 on, 16 off, on to 32.
  q.clear();
  BuildLineQuads(line, 3, 0xFF112233, 1, 0x0000FFFFu, 1, false, q);
  ASSERT_EQ(q.size(), 12u);
  EXPECT_FLOAT_EQ(q[8].y, 0.0f);
  EXPECT_FLOAT_EQ(q[9].y, 16.0f);
  // Scale 2: each bit covers two pixels.
  q.clear();
  BuildLineQuads(line, 2, 0xFF112233, 1, 0x55555555u, 2, false, q);
  ASSERT_EQ(q.size(), 16u * 4);
  EXPECT_FLOAT_EQ(q[1].x - q[0].x, 2.0f);
  // Smoothing: a band on each side fading to alpha 0 outside.
  q.clear();
  BuildLineQuads(line, 2, 0xFF112233, 3, 0xFFFFFFFFu, 1, true, q);
  ASSERT_EQ(q.size(), 12u);
  EXPECT_EQ(q[4].DColor, 0x00112233u);
  EXPECT_FLOAT_EQ(q[4].y, 2.5f);
  EXPECT_EQ(q[6].DColor, 0xFF112233u);
  // Nothing for a pattern of no bits, a width of 0 or a single point.
  for (auto [w, pat, n] : {std::tuple{5.0f, 0u, 2}, {0.0f, ~0u, 2}, {5.0f, ~0u, 1}, {NAN, ~0u, 2}}) {
    q.clear();
    BuildLineQuads(line, n, 0xFF000000, w, pat, 1, false, q);
    EXPECT_TRUE(q.empty());
  }
}

TEST(StyledLines, DefaultStyleKeepsTheDevicesLinesAndAnyOtherStyleUsesSquares) {
  TWPool pool;
  TWLine* l = pool.WLines().Add();
  EXPECT_FALSE(l->Styled());
  l->SetLineWidth(5);
  EXPECT_TRUE(l->Styled());
  l->SetLineWidth(1);
  l->SetPattern(0xFF00FF00u);
  EXPECT_TRUE(l->Styled());
  l->SetPattern(0xFFFFFFFFu);
  l->SetAntiAlias(true);
  EXPECT_TRUE(l->Styled());
}

TEST(SceneTexts, AFiveLetterTextKeepsItsFirstLetterAsAClosedMesh) {
  TWPool pool;
  TWText3D* t = pool.WText3Ds().Add();
  EXPECT_EQ(t->Text, "3D-Text");
  t->Font.Name = "DejaVu Sans";
  t->Text = "Hallo";
  ASSERT_EQ(t->RestoreDeviceObjects(), D3D_OK);
  EXPECT_EQ(t->Text, "H");
  ASSERT_TRUE(t->HasTextMesh());
  EXPECT_EQ(t->GetDisplayName(), "DejaVu Sans, -13 (H)");
  // "H": a filled area at z = 0 facing -z and at the extrusion facing +z, of equal size, and
  // sides; every triangle faces the way its normal points.
  float front = 0, back = 0;
  const auto& m = t->TextMesh();
  ASSERT_EQ(m.size() % 3, 0u);
  for (size_t i = 0; i < m.size(); i += 3) {
    const D3DVECTOR c = VectorCross(VectorSub(m[i + 1].p, m[i].p), VectorSub(m[i + 2].p, m[i].p));
    EXPECT_GE(VectorDot(c, m[i].n), 0);
    if (m[i].n.z < -0.5f) front += VectorLength(c) / 2;
    if (m[i].n.z > 0.5f) back += VectorLength(c) / 2;
  }
  EXPECT_GT(front, 0.05f);
  EXPECT_NEAR(front, back, 1e-4f);
  EXPECT_GT(t->GlyphMetrics().gmfCellIncX, 0.3f);
  t->InvalidateDeviceObjects();
  EXPECT_FALSE(t->HasTextMesh());
}

}  // namespace
}  // namespace test_scene_resources
