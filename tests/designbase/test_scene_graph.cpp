#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "designbase/SceneObjects.h"

namespace test_scene_graph {

using namespace qb;

namespace {

Ref<IBitmap32> Canvas(int32_t w, int32_t h) {
  Ref<IBitmap32> b(New<TBitmap32Imp>(true));
  b->SetSize(w, h);
  b->Clear(0xFF000000u);
  return b;
}

// The bounding box of the pixels that are not black; empty when all are.
TRect PaintedBox(IBitmap32* b) {
  TRect r{b->GetWidth(), b->GetHeight(), 0, 0};
  for (int32_t y = 0; y < b->GetHeight(); ++y)
    for (int32_t x = 0; x < b->GetWidth(); ++x)
      if (b->GetPixel(x, y) != 0xFF000000u) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r.IsEmpty() ? TRect{} : r;
}

TSceneObject_Rectangle* NewRectangle(const TFloatRect& r, TColor32 fill = 0xFFFF0000u) {
  auto* o = New<TSceneObject_Rectangle>();
  o->SetRect(r);
  o->SetFillColor(fill);
  o->SetBorderColor(0);
  return o;
}

struct Graph {
  Ref<ISceneGraph> G{New<TSceneGraph>()};
  void Add(ISceneObject* parent, ISceneObject* o) { AddSceneObject(G.get(), parent, o); }
};

}  // namespace

TEST(SceneMatrixTest, ProductOrderRotationAndInverse) {
  // MatrixMult(A, B) applies B first: translate then scale gives (x + 1) * 2.
  TFloatMatrix t = IdentityFloatMatrix, s = IdentityFloatMatrix;
  TranslateMatrix(t, 1, 0);
  ScaleMatrix(s, 2, 2);
  TFloatPoint p = TransformFloatPoint(MatrixMult(s, t), {1, 1});
  EXPECT_FLOAT_EQ(p.X, 4);
  EXPECT_FLOAT_EQ(p.Y, 2);

  // About the origin a rotation is pure: no translation cells, (1, 0) turns to (0, -1).
  TFloatMatrix r = IdentityFloatMatrix;
  RotateMatrix(r, 0, 0, 90);
  EXPECT_EQ(r[2][0], 0.0f);
  EXPECT_EQ(r[2][1], 0.0f);
  p = TransformFloatPoint(r, {1, 0});
  EXPECT_NEAR(p.X, 0, 1e-6);
  EXPECT_NEAR(p.Y, -1, 1e-6);
  // About (5, 5) the centre stays where it is.
  r = IdentityFloatMatrix;
  RotateMatrix(r, 5, 5, 37);
  p = TransformFloatPoint(r, {5, 5});
  EXPECT_NEAR(p.X, 5, 1e-5);
  EXPECT_NEAR(p.Y, 5, 1e-5);

  // A regular matrix inverts exactly enough to map back; a collapsed one becomes the identity.
  TFloatMatrix m = MatrixMult(s, t);
  RotateMatrix(m, 3, 4, 30);
  const TFloatPoint q = TransformFloatPoint(InvertMatrix(m), TransformFloatPoint(m, {7, -2}));
  EXPECT_NEAR(q.X, 7, 1e-4);
  EXPECT_NEAR(q.Y, -2, 1e-4);
  TFloatMatrix tiny = IdentityFloatMatrix;
  ScaleMatrix(tiny, 0.001f, 0.001f);  // determinant 1e-6
  TranslateMatrix(tiny, 9, 9);
  EXPECT_EQ(InvertMatrix(tiny), IdentityFloatMatrix);
}

TEST(SceneMatrixTest, PointInFloatRectEdges) {
  const TFloatRect r{0, 0, 10, 10};
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{0, 0, true}, {0, 5, true}, {5, 0, true}, {9.999f, 9.999f, true},
               {10, 5, false}, {5, 10, false}, {-0.001f, 5, false}, {5, -0.001f, false}};
  for (const Case& c : cases) EXPECT_EQ(PointInFloatRect(r, {c.x, c.y}), c.hit) << c.x << "," << c.y;
}

TEST(SceneMatrixTest, TransformPolygonClampsCellsAndRounds) {
  // Scale far beyond the fixed range: the cell is clamped to 32767 before the conversion, so a
  // point at 1.0 lands at 32767.0 instead of overflowing.
  TFloatMatrix m = IdentityFloatMatrix;
  ScaleMatrix(m, 100000.0f, -100000.0f);
  TranslateMatrix(m, 0.5f / 65536.0f, 1.5f / 65536.0f);  // cells of exactly half a unit
  TArrayOfFixedPoint out;
  TransformPolygon({FixedPoint(65536, 65536)}, out, m);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].X, 32767 * 65536 + 0);  // 0.5 rounds to even 0
  EXPECT_EQ(out[0].Y, -32768 * 65536 + 2);  // 1.5 rounds to even 2

  // FixedMul shifts the 64-bit product arithmetically.
  EXPECT_EQ(FixedMul(-65536, 3 * 65536), -3 * 65536);
  EXPECT_EQ(FixedMul(-1, 1), -1);  // -1 >> 16 stays -1 (arithmetic shift)
  // In place and copy agree.
  TArrayOfFixedPoint poly{FixedPoint(65536, 0), FixedPoint(0, 2 * 65536)};
  TFloatMatrix r = IdentityFloatMatrix;
  RotateMatrix(r, 0, 0, 90);
  TranslateMatrix(r, 3, 0);
  TransformPolygon(poly, out, r);
  TransformFixedPoints(poly, FixedMatrixFromFloat(r));
  EXPECT_EQ(poly, out);
  EXPECT_NEAR(out[0].X / 65536.0, 3, 1e-4);
  EXPECT_NEAR(out[0].Y / 65536.0, -1, 1e-4);
}

TEST(SceneMatrixTest, NeutralTransform) {
  struct Case {
    TNeutralTransformValue v;
    bool neutral;
  } cases[] = {{{0, 0, 0, 1, 1}, true},   {{0, 0, 0, 0, 0}, true},  {{0, 0, 0, 0, 1}, true},
               {{0, 0, 0, 0.5f, 1}, false}, {{0.1f, 0, 0, 1, 1}, false}, {{0, 0, 45, 1, 1}, false}};
  for (const Case& c : cases) EXPECT_EQ(IsNeutralTransform(c.v), c.neutral) << c.v.Width;
}

TEST(SceneGraphTest, InflatedRectDrawsItsSizeAndHitsTheMargin) {
  Graph g;
  auto* o = New<TSceneObject_Rectangle>();
  Ref<ISceneObject> keep(o);
  o->SetBorderColor(0xFFFFFFFFu);
  SetSceneRectInflated(o, {0, 0, 10, 10}, 4);
  o->Translate(20, 20);
  g.Add(nullptr, o);

  Ref<IBitmap32> c = Canvas(50, 50);
  g.G->Render(c.get());
  EXPECT_EQ(PaintedBox(c.get()), Rect(20, 20, 31, 31));  // the outline of 10 x 10, both edges drawn

  struct Case {
    float x, y;
    bool hit;
  } cases[] = {{16, 16, true}, {15.99f, 20, false}, {33.99f, 33.99f, true}, {34, 20, false}, {20, 34, false}};
  for (const Case& k : cases) EXPECT_EQ(g.G->Hit(o, k.x, k.y), k.hit) << k.x << "," << k.y;
  TFloatPoint d;
  EXPECT_TRUE(g.G->Hit(o, {27, 26}, d));
  EXPECT_FLOAT_EQ(d.X, 2);  // from the centre of the hit rectangle (5, 5)
  EXPECT_FLOAT_EQ(d.Y, 1);
}

TEST(SceneGraphTest, HiddenGroupHidesItsSubtree) {
  Graph g;
  auto* group = New<TSceneObject_Transformation>();
  Ref<ISceneObject> keepGroup(group);
  auto* child = NewRectangle({0, 0, 4, 4});
  Ref<ISceneObject> keepChild(child);
  g.Add(nullptr, group);
  g.Add(group, child);
  auto* sibling = NewRectangle({10, 10, 12, 12}, 0xFF00FF00u);
  Ref<ISceneObject> keepSibling(sibling);
  g.Add(nullptr, sibling);

  group->SetVisible(false);
  EXPECT_FALSE(child->GetVisible(true));
  EXPECT_TRUE(child->GetVisible(false));
  EXPECT_TRUE(child->GetVisible_());
  Ref<IBitmap32> c = Canvas(20, 20);
  g.G->Render(c.get());
  EXPECT_EQ(PaintedBox(c.get()), Rect(10, 10, 12, 12));  // only the later sibling

  group->SetVisible(true);
  EXPECT_TRUE(child->GetVisible(true));
  c = Canvas(20, 20);
  g.G->Render(c.get());
  EXPECT_EQ(PaintedBox(c.get()), Rect(0, 0, 12, 12));
}

TEST(SceneGraphTest, ParentTranslationMovesChildrenAndCameraMovesEverything) {
  Graph g;
  auto* group = New<TSceneObject_Transformation>();
  Ref<ISceneObject> keepGroup(group);
  auto* child = NewRectangle({0, 0, 4, 4});
  Ref<ISceneObject> keepChild(child);
  auto* top = NewRectangle({30, 10, 34, 14}, 0xFF00FF00u);
  Ref<ISceneObject> keepTop(top);
  g.Add(nullptr, group);
  g.Add(group, child);
  g.Add(nullptr, top);

  Ref<IBitmap32> c = Canvas(60, 60);
  g.G->Render(c.get());
  EXPECT_EQ(c->GetPixel(1, 1), 0xFFFF0000u);
  EXPECT_FALSE(child->MatrixChanged());

  // Moving the parent makes the child's cache stale and moves its render and hit positions.
  group->Translate(10, 20);
  EXPECT_TRUE(child->MatrixChanged());
  EXPECT_TRUE(g.G->Hit(child, 11, 21));
  EXPECT_FALSE(g.G->Hit(child, 1, 1));
  c = Canvas(60, 60);
  g.G->Render(c.get());
  EXPECT_EQ(PaintedBox(c.get()), Rect(10, 10, 34, 24));
  EXPECT_EQ(c->GetPixel(10, 20), 0xFFFF0000u);

  // The camera moved by (5, 7) shifts every object, nested or not, by (-5, -7) and invalidates
  // no cache.
  g.G->GetCamera()->Translate(5, 7);
  EXPECT_FALSE(child->MatrixChanged());
  EXPECT_FALSE(top->MatrixChanged());
  c = Canvas(60, 60);
  g.G->Render(c.get());
  EXPECT_EQ(c->GetPixel(5, 13), 0xFFFF0000u);
  EXPECT_EQ(c->GetPixel(25, 3), 0xFF00FF00u);
  EXPECT_EQ(PaintedBox(c.get()), Rect(5, 3, 29, 17));
  EXPECT_TRUE(g.G->Hit(child, 5, 13));
  EXPECT_TRUE(g.G->Hit(top, 25, 3));
  g.G->GetCamera()->Identity();
  EXPECT_TRUE(g.G->Hit(top, 30, 10));
}

TEST(SceneGraphTest, InvalidateStopsAtAStaleObject) {
  Graph g;
  auto* group = New<TSceneObject_Transformation>();
  Ref<ISceneObject> keepGroup(group);
  auto* child = NewRectangle({0, 0, 4, 4});
  Ref<ISceneObject> keepChild(child);
  g.Add(nullptr, group);
  g.Add(group, child);
  TFloatMatrix m;
  child->TransformedMatrix(nullptr, m);  // both caches fresh
  EXPECT_FALSE(group->MatrixChanged());
  // Staleness of the group alone (the invariant says its children are stale too, so the walk
  // ends there): a later translate of the group must still reach a child made fresh meanwhile.
  group->Translate(1, 0);
  child->TransformedMatrix(nullptr, m);
  EXPECT_FLOAT_EQ(m[2][0], 1);
  group->Translate(1, 0);
  child->TransformedMatrix(nullptr, m);
  EXPECT_FLOAT_EQ(m[2][0], 2);
}

TEST(SceneGraphTest, LineAndTransparentColoursDrawAsSet) {
  Graph g;
  auto* line = New<TSceneObject_Line>();
  Ref<ISceneObject> keep(line);
  line->SetColor(0xFFFFFFFFu);
  line->SetLineStart({2, 5});
  line->SetLineEnd({12, 5});
  EXPECT_EQ(line->Polygon().size(), 2u);
  g.Add(nullptr, line);
  auto* clear = NewRectangle({0, 8, 20, 12}, 0x00FF0000u);  // alpha 0: draws nothing
  Ref<ISceneObject> keepClear(clear);
  g.Add(nullptr, clear);
  Ref<IBitmap32> c = Canvas(20, 20);
  g.G->Render(c.get());
  EXPECT_EQ(PaintedBox(c.get()), Rect(2, 5, 13, 6));  // open: no segment back to the start
}

}  // namespace test_scene_graph
