#include <cmath>
#include <memory>
#include <random>

#include "VectorTextFixture.h"
#include "bitmap/Blend.h"
#include "bitmap/Rasterizers.h"
#include "bitmap/Resamplers.h"
#include "direct3d/WPool.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"

using namespace qb;
using qb::test::VectorTextTest;

namespace {

bool SamePixels(TBitmap32& A, TBitmap32& B) {
  for (int y = 0; y < A.GetHeight(); ++y)
    for (int x = 0; x < A.GetWidth(); ++x)
      if (A.GetScanLine(y)[x] != B.GetScanLine(y)[x]) return false;
  return true;
}

int CountChanged(TBitmap32& B, TColor32 Background) {
  int n = 0;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) n += B.GetScanLine(y)[x] != Background;
  return n;
}

}  // namespace

// The direct draw of a turned or scaled character picture gives the bytes of the regular rasterizer
// with the picture's sampler: pictures with a transparent rim and pictures inked up to their edges
// (where the sampler repeats the edge), an empty one, clipped pictures and destinations, both
// resamplers and combine modes, full and partial master alpha, places half outside; with the SSE2
// forms and with the plain ones.
TEST(CharBitmapDrawing, TransformedDrawEqualsTheRegularRasterizer) {
  std::mt19937 rng(77);
  auto uniform = [&](double A, double B) { return std::uniform_real_distribution<double>(A, B)(rng); };
  struct TRebind {
    ~TRebind() { SetCPUFeatures(true, true); }
  } rebind;
  for (int round = 0; round < 240; ++round) {
    SetCPUFeatures(true, round % 8 != 7);
    TCharBitmap cb;
    cb.Bitmap = NewOwned<TBitmap32>();
    TBitmap32& pic = *cb.Bitmap;
    pic.SetSize(3 + static_cast<int32_t>(rng() % 20), 3 + static_cast<int32_t>(rng() % 20));
    pic.Clear(0x00A0B0C0u);
    const int kind = round % 3;  // 0: transparent rim, 1: inked to the edges, 2: empty
    for (int32_t y = 0; y < pic.GetHeight(); ++y)
      for (int32_t x = 0; x < pic.GetWidth(); ++x) {
        const bool rim = x == 0 || y == 0 || x + 1 == pic.GetWidth() || y + 1 == pic.GetHeight();
        if (kind == 2 || (kind == 0 && rim) || rng() % 4 == 0) continue;
        pic.GetScanLine(y)[x] = static_cast<TColor32>(rng());
      }
    cb.UpdateInk();
    if (round % 7 == 5) pic.SetClipRect(TRect{1, 1, pic.GetWidth() - 1, pic.GetHeight()});
    pic.SetDrawMode(dmBlend);
    pic.SetCombineMode(round % 2 ? cmMerge : cmBlend);
    SetStretchFilter(&pic, round % 5 == 4 ? sfNearest : sfLinear);
    pic.SetMasterAlpha(round % 3 == 1 ? 130 : 255);

    TFloatMatrix t = IdentityFloatMatrix;
    const float scale = static_cast<float>(uniform(0.3, 3.0));
    MatrixScale(t, scale, round % 4 == 0 ? scale : static_cast<float>(uniform(0.3, 3.0)));
    MatrixRotate(t, static_cast<float>(uniform(-180, 180)));
    MatrixTranslate(t, static_cast<float>(uniform(-20, 60)), static_cast<float>(uniform(-20, 50)));
    const TRect bounds = TransformRectBounds(TFloatRect{0, 0, static_cast<float>(pic.GetWidth()),
                                                        static_cast<float>(pic.GetHeight())}, t, true);
    TRect area{bounds.Left - 1, bounds.Top - 1, bounds.Right + 1, bounds.Bottom + 1};

    Owned<TBitmap32> actual(New<TBitmap32>()), expected(New<TBitmap32>());
    for (TBitmap32* b : {actual.get(), expected.get()}) {
      b->SetSize(48, 40);
      for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 48; ++x) b->GetScanLine(y)[x] = 0xFF000000u | static_cast<TColor32>(x * 5 + y * 1000);
      if (round % 6 == 2) b->SetClipRect(TRect{5, 4, 40, 33});
    }
    if (!IntersectRect(area, area, actual->BoundsRect())) continue;
    ASSERT_TRUE(DrawCharBitmapTransformed(actual.get(), cb, t, area));
    TAffineTransformation tr;
    tr.Matrix = t;
    tr.SrcRect = TFloatRect{0, 0, static_cast<float>(pic.GetWidth()), static_cast<float>(pic.GetHeight())};
    Owned<TRegularRasterizer> r = NewOwned<TRegularRasterizer>();
    Owned<TTransformer> sampler = NewOwned<TTransformer>(&pic, &tr);
    r->Sampler = sampler.get();
    r->Rasterize(expected.get(), area, &pic);
    r->Sampler = nullptr;
    ASSERT_TRUE(SamePixels(*actual, *expected)) << "round " << round;
  }
  // Other draw modes are left to the rasterizer.
  TCharBitmap cb;
  cb.Bitmap = NewOwned<TBitmap32>();
  cb.Bitmap->SetSize(4, 4);
  cb.Bitmap->SetDrawMode(dmOpaque);
  Owned<TBitmap32> dst(New<TBitmap32>());
  dst->SetSize(8, 8);
  EXPECT_FALSE(DrawCharBitmapTransformed(dst.get(), cb, IdentityFloatMatrix, TRect{0, 0, 8, 8}));
}

// TransformFrom (two vertices at a time) gives Transform's vertices (one at a time): outlines of
// odd and even lengths, turned, scaled and moved matrices, some sending vertices far past the
// clamp, and vertices on and between the 16.16 steps.
TEST(VectorTextPolygonTest, TransformFromEqualsTransformingEachVertex) {
  std::mt19937 rng(31);
  auto uniform = [&](double A, double B) { return std::uniform_real_distribution<double>(A, B)(rng); };
  for (int round = 0; round < 200; ++round) {
    TArrayOfArrayOfFixedPoint source(1 + round % 4);
    for (auto& outline : source) {
      const int n = static_cast<int>(rng() % 10);
      for (int i = 0; i < n; ++i)
        outline.push_back({static_cast<TFixed>(rng() % 4000000) - 2000000, static_cast<TFixed>(rng() % 4000000) - 2000000});
    }
    TFloatMatrix m = IdentityFloatMatrix;
    const float scale = static_cast<float>(round % 10 == 9 ? uniform(500, 5000) : uniform(0.2, 4));
    MatrixScale(m, scale, static_cast<float>(uniform(0.2, 4)));
    MatrixRotate(m, static_cast<float>(uniform(-180, 180)));
    MatrixTranslate(m, static_cast<float>(uniform(-300, 300)), static_cast<float>(uniform(-300, 300)));
    TVectorTextPolygon32 expected, actual;
    expected.Points() = source;
    expected.Transform(m);
    actual.TransformFrom(source, m);
    ASSERT_EQ(actual.Points(), expected.Points()) << "round " << round;
  }
}

// The rectangles Draw returns hold every pixel it changed; each font effect draws.
TEST_F(VectorTextTest, DrawnPixelsLieInTheReturnedRectangles) {
  for (TFontEffect effect : {feNone, feBorder, fe3D, feShadow}) {
    auto t = Text(u"Wag\rQ-x", 20, effect);
    t->FontColor = 0xFFFFFFFFu;
    t->BorderColor = 0xFFFF0000u;
    auto canvas = Canvas(160, 100, 0xFF102030u);
    auto rects = t->Draw(10.5f, 7.25f, canvas.get(), 0, false);
    ASSERT_GT(rects->Count(), 3) << effect;
    EXPECT_GT(CountChanged(*canvas, 0xFF102030u), 100) << effect;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 160; ++x) {
        if (canvas->GetScanLine(y)[x] == 0xFF102030u) continue;
        bool inside = false;
        for (int i = 0; i < rects->Count() && !inside; ++i) {
          const TRect r = rects->GetRect(i);
          inside = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
        }
        ASSERT_TRUE(inside) << "effect " << effect << " pixel " << x << "," << y;
      }
  }
}

TEST_F(VectorTextTest, ShadowWithTransparentBorderIsTheTextMovedUpLeft) {
  auto shadow = Text(u"Ab", 18, feShadow);
  shadow->BorderColor = 0x00000000u;
  auto a = Canvas(80, 50);
  shadow->Draw(20, 10, a.get(), 0, false);
  auto plain = Text(u"Ab", 18, feNone);
  auto b = Canvas(80, 50);
  plain->Draw(18, 8, b.get(), 0, false);
  EXPECT_GT(CountChanged(*a, 0xFF000000u), 50);
  EXPECT_TRUE(SamePixels(*a, *b));

  // With an opaque border colour the shadow stays at the character's place.
  shadow->BorderColor = 0xFFFF0000u;
  auto c = Canvas(80, 50);
  shadow->Draw(20, 10, c.get(), 0, false);
  EXPECT_FALSE(SamePixels(*a, *c));
}

TEST_F(VectorTextTest, EqualCharactersShareOneBitmap) {
  auto t = Text(u"abca b", 16, feBorder);
  t->CreateBitmaps();
  const TCharBitmapList& list = t->CharBitmaps();
  ASSERT_EQ(list.Count(), 3);  // the space has no outline and no picture
  EXPECT_EQ(list.Item(0)->Character, u'a');
  EXPECT_EQ(list.Item(1)->Character, u'b');
  EXPECT_EQ(list.Item(2)->Character, u'c');
  // The picture is the outline's size plus the effect's margin on both sides.
  const TCharVector* a = t->CharVector(0);
  EXPECT_EQ(list.Item(0)->Bitmap->GetWidth(), static_cast<int32_t>(std::ceil(a->Width())) + 4);
  EXPECT_FLOAT_EQ(list.Item(0)->OffsetX, a->Left - 2);
  // Drawn from the pictures, the text lands where the polygons put it (within a pixel's blur).
  auto fromBitmaps = Canvas(100, 40);
  t->Draw(10, 5, fromBitmaps.get(), 0, false);
  auto poly = Text(u"abca b", 16, feBorder);
  auto fromPolygons = Canvas(100, 40);
  poly->Draw(10, 5, fromPolygons.get(), 0, false);
  int64_t diff = 0, ink = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const int ga = (fromBitmaps->GetScanLine(y)[x] >> 8) & 0xFF, gb = (fromPolygons->GetScanLine(y)[x] >> 8) & 0xFF;
      diff += std::abs(ga - gb);
      ink += gb;
    }
  EXPECT_LT(diff, ink / 3);
}

TEST_F(VectorTextTest, RotationAboutTheMiddleKeepsTheCharactersCentre) {
  auto t = Text(u"H");
  t->LayoutChars(0);
  TCharVector* c = t->CharVector(0);
  const TFloatMatrix m = t->CharTransformation(c, 100, 50, 0, 0, 1, 1, 90, rcMiddle, 0);
  const float cx = (c->Left + c->Right) / 2, cy = (c->Top + c->Bottom) / 2;
  const TFloatPoint p = TransformPoint(m, cx, cy);
  EXPECT_NEAR(p.X, cx + 100 + c->X, 1e-3);
  EXPECT_NEAR(p.Y, cy + 50 + c->Y, 1e-3);
  const TFloatPoint corner = TransformPoint(m, c->Left, c->Top);
  EXPECT_NEAR(corner.X - p.X, -(cy - c->Top), 1e-3);  // (x, y) -> (x cos a + y sin a, -x sin a + y cos a)
  EXPECT_NEAR(corner.Y - p.Y, cx - c->Left, 1e-3);
}

// The record: one sub-chunk of version 0 with font, text, effect, alignment, colours and the
// antialiasing flag; a newer record with more fields loads; a short one fails and keeps the values.
TEST_F(VectorTextTest, StreamRecordRoundTrips) {
  auto t = Text(u"Grüße\rzwei", 22, feBorder);
  t->SetAlignment(taCenter);
  t->FontColor = 0x80112233u;
  t->BorderColor = 0xFF445566u;
  t->AntiAliasing = false;
  TMemoryStream ms;
  {
    Owned<TKVFStream> out = NewOwned<TKVFStream>(&ms, ssSimpleStream);
    ASSERT_TRUE(t->SaveToStream(out.get()));
  }
  ms.SetPosition(0);
  {
    Owned<TKVFStream> in = NewOwned<TKVFStream>(&ms, ssSimpleStream);
    int32_t version = -1;
    in->BeginReadSubChunk(version);
    EXPECT_EQ(version, 0);
    std::optional<TFont> font;
    ReadFontFromStream(in.get(), font);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->Name, "DejaVu Sans");
    EXPECT_EQ(font->Size, 22);
    EXPECT_EQ(in->ReadWidestring(), u"Grüße\rzwei");
    EXPECT_EQ(in->ReadByte(), feBorder);
    EXPECT_EQ(in->ReadByte(), taCenter);
    EXPECT_EQ(in->ReadCardinal(), 0x80112233u);
    EXPECT_EQ(in->ReadCardinal(), 0xFF445566u);
    EXPECT_FALSE(in->ReadBool());
    EXPECT_TRUE(in->SubChunkEnd());
  }
  auto copy = NewOwned<TVectorText>();
  copy->Assign(t.get());
  EXPECT_EQ(copy->Text(), u"Grüße\rzwei");
  EXPECT_EQ(copy->Font(), t->Font());
  EXPECT_EQ(copy->FontEffect(), feBorder);
  EXPECT_EQ(copy->Alignment(), taCenter);
  EXPECT_EQ(copy->FontColor, 0x80112233u);
  EXPECT_FALSE(copy->AntiAliasing);

  // A newer writer's extra field is skipped, and what follows the record is read next.
  TMemoryStream newer;
  {
    Owned<TKVFStream> out = NewOwned<TKVFStream>(&newer, ssSimpleStream);
    out->BeginSubChunk(0);
    WriteFontToStream(out.get(), t->Font());
    out->WriteWidestring(u"neu");
    out->WriteByte(fe3D);
    out->WriteByte(taRightJustify);
    out->WriteCardinal(1);
    out->WriteCardinal(2);
    out->WriteBool(true);
    out->WriteInteger(12345);  // a field of a later version
    out->EndSubChunk();
    out->WriteInteger(777);
  }
  newer.SetPosition(0);
  {
    Owned<TKVFStream> in = NewOwned<TKVFStream>(&newer, ssSimpleStream);
    auto n = NewOwned<TVectorText>();
    ASSERT_TRUE(n->LoadFromStream(in.get()));
    EXPECT_EQ(n->Text(), u"neu");
    EXPECT_EQ(n->FontEffect(), fe3D);
    EXPECT_EQ(in->ReadInteger(), 777);
  }
  // Cut short: false, nothing taken over.
  TMemoryStream cut;
  cut.WriteBuffer(ms.Memory(), static_cast<int32_t>(ms.GetSize() - 3));
  cut.SetPosition(0);
  {
    Owned<TKVFStream> in = NewOwned<TKVFStream>(&cut, ssSimpleStream);
    auto n = Text(u"alt");
    EXPECT_FALSE(n->LoadFromStream(in.get()));
    EXPECT_EQ(n->Text(), u"alt");
    EXPECT_EQ(n->FontEffect(), feNone);
  }
}

namespace {

struct TestDX : d3d::TW9DirectX {
  using d3d::TW9DirectX::TW9DirectX;
};

class VectorTextPoolTest : public VectorTextTest {
 protected:
  void SetUp() override {
    VectorTextTest::SetUp();
    Sys = gpu::NewFakeGpuSystem();
    Sys->Adapters[0].Caps.MaxTextureWidth = Sys->Adapters[0].Caps.MaxTextureHeight = 64;
    d3d::SetGpuSystemCreator([this] { return Ref<gpu::IGpuSystem>(Sys.get()); });
    DX = std::make_unique<TestDX>(&Win);
    DX->SleepProc = [](int32_t) {};
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), gpu::D3D_OK);
    Pool = std::make_unique<d3d::TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
  }
  void TearDown() override {
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    d3d::SetGpuSystemCreator(nullptr);
    VectorTextTest::TearDown();
  }
  Ref<gpu::TFakeGpuSystem> Sys;
  gpu::TOffscreenGpuWindow Win{320, 240};
  std::unique_ptr<TestDX> DX;
  std::unique_ptr<d3d::TWPool> Pool;
};

}  // namespace

// With a pool the pictures go into one atlas, each character once in order of first appearance,
// one pixel apart, rows no wider than the device allows; the atlas is a texture of the pool.
TEST_F(VectorTextPoolTest, TheAtlasHoldsEachCharacterOnceInOrder) {
  auto t = Text(u"banana split", 14, feShadow);
  t->WPool = Pool.get();
  const int32_t before = Pool->WTextures().Count();
  t->CreateBitmaps();
  const TCharBitmapList& list = t->CharBitmaps();
  const std::u16string order = u"bansplit";
  ASSERT_EQ(list.Count(), static_cast<int32_t>(order.size()));
  ASSERT_TRUE(t->AllCharBitmap());
  ASSERT_TRUE(t->AllCharTexture());
  EXPECT_EQ(Pool->WTextures().Count(), before + 1);
  EXPECT_LE(t->AllCharBitmap()->GetWidth(), 64);
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TCharBitmap* cb = list.Item(i);
    EXPECT_EQ(cb->Character, order[static_cast<size_t>(i)]);
    EXPECT_EQ(cb->JoinedRect.Right - cb->JoinedRect.Left, cb->Bitmap->GetWidth());
    if (i > 0) {
      const TRect prev = list.Item(i - 1)->JoinedRect;
      if (cb->JoinedRect.Top == prev.Top)
        EXPECT_EQ(cb->JoinedRect.Left, prev.Right + 1) << i;
      else
        EXPECT_EQ(cb->JoinedRect.Left, 0) << i;
    }
    // The atlas holds the character's picture at its place.
    for (int y = 0; y < cb->Bitmap->GetHeight(); ++y)
      for (int x = 0; x < cb->Bitmap->GetWidth(); ++x)
        ASSERT_EQ(t->AllCharBitmap()->GetScanLine(cb->JoinedRect.Top + y)[cb->JoinedRect.Left + x],
                  cb->Bitmap->GetScanLine(y)[x]);
  }
  t->FreeData();
  EXPECT_EQ(Pool->WTextures().Count(), before);
  EXPECT_FALSE(t->AllCharBitmap());
}
