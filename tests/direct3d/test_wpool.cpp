// The resource pool over the scripted fake GPU: phase relay, the video-memory estimate, tile
// grids, naming, eviction, the square batch, render targets, the render-target stack and the
// rebuild of every resource after a reset.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "direct3d/BitmapBinding.h"
#include "direct3d/PixelShader.h"
#include "direct3d/WFonts.h"
#include "platform/Fonts.h"
#include "direct3d/WPool.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "common/TempFolders.h"

namespace test_wpool {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

// Opens the fields that the estimate reads, so tests can describe the device.
struct TestDX : TW9DirectX {
  using TW9DirectX::TW9DirectX;
  using TW9DirectX::FAdapterToUse;
  using TW9DirectX::Fd3dPP;
};

// Makes an opaque picture whose pixel i holds 0xFF000000 | i, so neighbouring pixels differ. The
// index must stay below 2^24 to leave alpha alone; the largest picture here, 5000 x 3000, has
// 15,000,000 pixels against 16,777,216.
Ref<IBitmap32> Picture(int32_t W, int32_t H) {
  Ref<IBitmap32> b(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  b->SetSize(W, H);
  for (int32_t i = 0; i < W * H; ++i) b->GetBits()[i] = 0xFF000000u | uint32_t(i);
  return b;
}

// Puts the component and the pool on a scripted GPU. A test queues results for coming resource
// creations in ResourceResults, acts through the pool, then reads the recorded calls back with
// Count or Calls. Pointers returned by the pool's collections are not freed by the tests.
class WPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = NewFakeGpuSystem();
    // Raised before the device is made, so that MaxTextureSizeLimit, at 4096 or less in these
    // tests, is the tighter bound.
    Sys->Adapters[0].Caps.MaxTextureWidth = Sys->Adapters[0].Caps.MaxTextureHeight = 8192;
    // Hands out the same system the fixture holds, so the script a test edits is the one the
    // component's device uses.
    SetGpuSystemCreator([this] { return Ref<IGpuSystem>(Sys.get()); });
    DX = std::make_unique<TestDX>(&Win);
    DX->SleepProc = [](int32_t) {};
  }
  void TearDown() override {
    // The pool goes first because it points at the component; the creator goes last because its
    // lambda captures this fixture.
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }
  // Starts the device first and the pool second, so the pool is activated on a running device. A
  // failed ASSERT leaves just this helper, not the calling test.
  void Start(bool WithPool = true) {
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), D3D_OK);
    if (WithPool) MakePool();
  }
  void MakePool() {
    Pool = std::make_unique<TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
  }
  TWMemoryManager& MM() { return Pool->MemoryManager(); }
  // Matches by prefix: "DrawQuads" also counts "DrawQuads 49" and "DrawQuads 11". Tests clear the
  // script first when earlier calls must not count.
  int32_t Count(const std::string& Prefix) { return Sys->Script->Count(Prefix); }
  TFakeGpuScript& Script() { return *Sys->Script; }

  // Clock stands before ScopedTime, which refers to it, and Win before DX, which keeps its
  // address.
  ManualClock Clock{1000};
  ScopedClock ScopedTime{Clock};
  Ref<TFakeGpuSystem> Sys;
  TOffscreenGpuWindow Win{640, 480};
  std::unique_ptr<TestDX> DX;
  std::unique_ptr<TWPool> Pool;
};

TEST_F(WPoolTest, InactivePoolAnswersZeroAndLeavesCollectionsWithoutDevice) {
  Start(false);
  TWPool pool;
  pool.SetDX(DX.get());
  // Having a device is not enough: until SetActive the call succeeds without doing anything, and
  // the collections stay without a device.
  EXPECT_EQ(pool.InitDeviceObjects(), D3D_OK);
  EXPECT_EQ(pool.WTextures().DX(), nullptr);
  EXPECT_EQ(pool.WRenderTargets().DX(), nullptr);
  // Activated on a running device, the pool makes its resources at once.
  pool.SetActive(true);
  EXPECT_TRUE(pool.UpAndRunning());
  EXPECT_EQ(pool.WTextures().DX(), DX.get());
  // The pool forgets its device here, so the later InitDeviceObjects is again a successful no-op
  // rather than a use of the old pointer.
  pool.DeviceFreed();
  EXPECT_FALSE(pool.UpAndRunning());
  EXPECT_EQ(pool.DX(), nullptr);
  EXPECT_EQ(pool.InitDeviceObjects(), D3D_OK);
}

TEST_F(WPoolTest, MinimumMemoryGrowsWithTheCard) {
  struct Case {
    uint64_t Total, Min;
  };
  // From 128 to 512 MiB the minimum is an eighth of the card: 16, 32 and 64 MiB. A card of 64 MiB
  // gets 12 MiB, one byte less gets 8, and 6 GiB stays at 64.
  const Case cases[] = {{64ull << 20, 12ull << 20},  {(64ull << 20) - 1, 8ull << 20}, {512ull << 20, 64ull << 20},
                        {256ull << 20, 32ull << 20}, {128ull << 20, 16ull << 20},     {6ull << 30, 64ull << 20}};
  for (const auto& c : cases) EXPECT_EQ(MinMemoryFor(c.Total), c.Min) << c.Total;
  // A card of 64 MiB as the device reports it.
  Script().TotalVideoMem = 64ull << 20;
  // The script is set before the start, so the memory total is already 64 MiB when the pool first
  // asks for it.
  Start();
  EXPECT_EQ(MM().TotalMemory(), 64ull << 20);
  EXPECT_EQ(MM().MinMemory(), 12ull << 20);
}

TEST_F(WPoolTest, EstimateCountsBackBuffersRenderTargetsAndTilesIn64Bits) {
  Script().TotalVideoMem = 6ull << 30;  // above 4 GiB: 32-bit sums would wrap
  Start();
  // The present parameters are edited without a reset; Update reads the fields afresh, which is
  // enough for the estimate.
  DX->Fd3dPP.BackBufferWidth = 1024;
  DX->Fd3dPP.BackBufferHeight = 768;
  DX->Fd3dPP.BackBufferCount = 2;
  MM().Update();
  // The front buffer counts as one more: 1024 * 768 * 4 * (2 + 1) = 9437184, and with one back
  // buffer 1024 * 768 * 4 * 2 = 6291456.
  EXPECT_EQ(MM().FBytesBackbuffer, 9437184u);
  DX->Fd3dPP.BackBufferCount = 1;
  MM().Update();
  EXPECT_EQ(MM().FBytesBackbuffer, 6291456u);
  EXPECT_EQ(MM().FreeMemory(), MM().TotalMemory() - MM().UsedMemory());
  EXPECT_GT(MM().FreeMemory(), 4ull << 30);

  // Render targets count on adapter 0 only, without the multisample factor.
  ASSERT_NE(Pool->WRenderTargets().Add(800, 600, D3DFMT_X8R8G8B8, false, true), nullptr);
  MM().Update();
  // 800 * 600 * 4 bytes = 1920000.
  EXPECT_EQ(MM().FBytesRenderTargets, 1920000u);
  DX->FAdapterToUse = 1;
  MM().Update();
  EXPECT_EQ(MM().FBytesRenderTargets, 0u);
  DX->FAdapterToUse = 0;

  // Fits: strictly below the free memory; dynamic: up to the evictable bytes.
  Ref<IBitmap32> b = Picture(64, 64);
  ASSERT_NE(Pool->WTextures().Add(b.get(), "t", false, D3DFMT_A8R8G8B8, 0, false, false), nullptr);
  MM().Update();
  // The tile of the texture is evictable, 16384 bytes; the render target added above is not part
  // of this sum.
  EXPECT_EQ(MM().DynamicMemory(), 64u * 64u * 4u);
  EXPECT_FALSE(MM().FitsInMemory(MM().FreeMemory()));
  EXPECT_TRUE(MM().FitsInMemory(MM().FreeMemory() - 1));
  EXPECT_TRUE(MM().FitsInDynamicMemory(MM().DynamicMemory()));
  EXPECT_FALSE(MM().FitsInDynamicMemory(MM().DynamicMemory() + 1));
}

TEST_F(WPoolTest, TileGridsFollowTheLargestTexture) {
  Start();
  // Set before Add, because the grid is laid out while the texture is added.
  DX->MaxTextureSizeLimit = 4096;
  Ref<IBitmap32> big = Picture(5000, 3000);
  TWTexture* t = Pool->WTextures().Add(big.get(), "big", false, D3DFMT_A8R8G8B8, 0, false, false);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->Tiled());
  EXPECT_EQ(t->TilesX(), 2);
  EXPECT_EQ(t->TilesY(), 1);
  // The width 5000 is cut at 4096, leaving 904 for the second tile; the height 3000 fits into one
  // row. Rectangles are in picture coordinates, so tile 1 starts at x = 4096.
  EXPECT_EQ(t->Tile(0).Rect, (TD3DFloatRect{0, 0, 4096, 3000}));
  EXPECT_EQ(t->Tile(1).Rect, (TD3DFloatRect{4096, 0, 5000, 3000}));
  EXPECT_EQ(t->Tile(1).Width, 904);
  EXPECT_TRUE(t->TileInMemory(0) && t->TileInMemory(1));

  Ref<IBitmap32> small = Picture(100, 100);
  TWTexture* s = Pool->WTextures().Add(small.get(), "small", false, D3DFMT_A8R8G8B8, 0, false, false);
  EXPECT_FALSE(s->Tiled());
  EXPECT_EQ(s->TileCount(), 1);
  // An uncompressed size is kept as it is, not rounded up to a power of two.
  EXPECT_EQ(s->Tile(0).WidthExt, 100);
  // DXT sizes round up to multiples of 4.
  Ref<IBitmap32> odd = Picture(101, 100);
  TWTexture* d = Pool->WTextures().Add(odd.get(), "dxt", false, D3DFMT_DXT1, 0, false, false);
  // 101 rounds up to 104, while 100 is already a multiple of 4.
  EXPECT_EQ(d->Tile(0).WidthExt, 104);
  EXPECT_EQ(d->Tile(0).HeightExt, 100);
}

TEST_F(WPoolTest, RefusedGridsStopAt2048WithEvictableMemoryElseKeepThe256Grid) {
  Start();
  DX->MaxTextureSizeLimit = 4096;
  // 2048 x 2048 x 4 bytes of evictable tiles on the card.
  Ref<IBitmap32> filler = Picture(2048, 2048);
  ASSERT_NE(Pool->WTextures().Add(filler.get(), "filler", false, D3DFMT_A8R8G8B8, 0, false, false), nullptr);
  Ref<IBitmap32> b = Picture(5000, 3000);
  // Queued results are used up one per creation; once the queue is empty the fake card accepts
  // again.
  Script().ResourceResults = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY};
  TWTexture* t = Pool->WTextures().Add(b.get(), "b", false, D3DFMT_A8R8G8B8, 0, false, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->BitsToTextures(nullptr, 5000, 3000), D3D_OK);  // the card accepts again
  // Tile 0 refused at 4096 and at 2048 (tile 1 of the 4096 grid is made).
  Script().ResourceResults = {D3DERR_OUTOFVIDEOMEMORY, D3D_OK, D3DERR_OUTOFVIDEOMEMORY};
  EXPECT_EQ(t->BitsToTextures(nullptr, 5000, 3000), E_FAIL);
  // The filler offers 16 MiB of evictable tiles, exactly one 2048 tile, so the search need not go
  // smaller: room can be made later by eviction. 5000 / 2048 rounds up to 3 columns and 3000 /
  // 2048 to 2 rows.
  EXPECT_EQ(t->FStandardTileSizeX, 2048);
  EXPECT_EQ(t->TilesX(), 3);
  EXPECT_EQ(t->TilesY(), 2);

  // Less evictable memory than a 256 tile: every grid fails, 0 with the 256 grid kept.
  Pool->WTextures().Rem(Pool->WTextures().SearchName("filler"));
  // With the filler and this texture gone, no tile is left to evict, so a smaller grid is tried
  // after each failure.
  Pool->WTextures().Rem(t);
  Ref<IBitmap32> c = Picture(1024, 512);
  // Enough refusals to last through the tiles of every grid tried, down to 256.
  Script().ResourceResults.assign(64, D3DERR_OUTOFVIDEOMEMORY);
  TWTexture* u = Pool->WTextures().Add(c.get(), "c", false, D3DFMT_A8R8G8B8, 0, true, false);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->FStandardTileSizeX, 256);
  // 1024 / 256 = 4 columns and 512 / 256 = 2 rows; the texture is returned with its grid although
  // its tiles are empty.
  EXPECT_EQ(u->TilesX(), 4);
  EXPECT_EQ(u->TilesY(), 2);
  EXPECT_FALSE(u->TileInMemory(0));
}

TEST_F(WPoolTest, MipMapsAreBuiltOnceAndUploadedLevelByLevelPerTile) {
  Start();
  DX->MipMapInfo.Use = true;
  DX->MaxTextureSizeLimit = 8;
  // 12 x 8 in tiles of 8: (0, 0, 8, 8) and (8, 0, 12, 8); mip maps 6 x 4 and 3 x 2.
  Ref<IBitmap32> b = Picture(12, 8);
  // Cleared after the start so that Calls holds nothing but the work of the next Add.
  Script().Clear();
  TWTexture* t = Pool->WTextures().Add(b.get(), "m", false, D3DFMT_A8R8G8B8, -1, false, false);
  ASSERT_NE(t, nullptr);
  TBitmap32* bmp = AsTBitmap32(b.get());
  ASSERT_EQ(bmp->MipMapLevels(), 2);
  EXPECT_EQ(Count("CreateTexture"), 2);
  // The order is tile by tile, with the levels inside each. At level 1 the tiles take 4 x 4 and 2
  // x 4 of the 6 x 4 mip map, at level 2 they take 2 x 2 and 1 x 2 of the 3 x 2 one.
  EXPECT_EQ(Script().Calls, (std::vector<std::string>{
                                "CreateTexture 8x8 00000000", "UpdateLevelRect 0 8x8", "UpdateLevelRect 1 4x4",
                                "UpdateLevelRect 2 2x2", "CreateTexture 4x8 00000000", "UpdateLevelRect 0 4x8",
                                "UpdateLevelRect 1 2x4", "UpdateLevelRect 2 1x2"}));
  // A second texture of the same bitmap keeps its mip maps (they are built once).
  TBitmap32* level1 = bmp->GetMipMapLevel(1);
  ASSERT_NE(Pool->WTextures().Add(b.get(), "m2", false, D3DFMT_A8R8G8B8, -1, false, false), nullptr);
  // The same pointer shows that the level was reused; an equal but rebuilt level would pass a
  // comparison of pixels.
  EXPECT_EQ(bmp->GetMipMapLevel(1), level1);
  // Render targets get none; a refused chain is tried once more with one level.
  Ref<IBitmap32> r = Picture(4, 4);
  ASSERT_NE(Pool->WTextures().Add(r.get(), "rt", true, D3DFMT_A8R8G8B8, -1, false, false), nullptr);
  EXPECT_EQ(AsTBitmap32(r.get())->MipMapLevels(), 0);
  Ref<IBitmap32> c = Picture(8, 8);
  Script().Clear();
  Script().ResourceResults = {D3DERR_OUTOFVIDEOMEMORY};
  TWTexture* one = Pool->WTextures().Add(c.get(), "one", false, D3DFMT_A8R8G8B8, -1, true, false);
  ASSERT_NE(one, nullptr);
  // The refused attempt is recorded too: one call for the full chain and one for the single level.
  EXPECT_EQ(Count("CreateTexture"), 2);
  EXPECT_EQ(Count("UpdateLevelRect"), 0);  // level 0 alone, the device makes the rest
  EXPECT_TRUE(one->TileInMemory(0));
  // Both refused: the tile stays empty.
  Script().ResourceResults = {D3DERR_OUTOFVIDEOMEMORY, D3DERR_OUTOFVIDEOMEMORY};
  // Making the tile again gives up the texture it had, so after two refusals it does not fall back
  // to the old one.
  EXPECT_EQ(one->BlockToTexture(0, true), E_FAIL);
  EXPECT_FALSE(one->TileInMemory(0));
}

TEST_F(WPoolTest, LinesDrawAtOnceShiftedByTheGlobalViewportUnlessTransformed) {
  Start();
  TWLine* line = Pool->WLines().Add();
  EXPECT_EQ(line->LineWidth(), 1.0f);
  EXPECT_EQ(line->Pattern(), 0xFFFFFFFFu);
  Script().Clear();
  // Drawn while the global viewport still has no offset. The outline takes five points, the last
  // repeating the first to close the strip.
  DrawLineRect(line, 1, 2, 9, 8, 0xFFFF0000u);
  DX->GlobalViewPort = TD3DFloatRect{10, 20, 110, 120};
  const TLinePoint2 two[2] = {{0, 0}, {5, 5}};
  // The viewport's left and top are added: (0, 0) becomes (10, 20) and (5, 5) becomes (15, 25).
  line->Draw(two, 2, 0xFFFFFFFFu);
  line->Draw(two, 1, 0xFFFFFFFFu);  // one point: nothing
  const TLinePoint3 three[2] = {{1, 1, 7}, {2, 3, 7}};
  TSpriteMatrix m;
  // Doubles both axes and moves x by 100: (1, 1) becomes (102, 2) and (2, 3) becomes (104, 6). The
  // viewport offset is not added to these.
  m.m11 = m.m22 = 2;
  m.m41 = 100;
  line->DrawTransform(three, 2, 0xFFFFFFFFu, m);
  // Without a line object the helper returns without drawing, so the list below has three entries.
  DrawLineRect(nullptr, 0, 0, 1, 1, 0);
  std::vector<std::string> lines;
  for (const std::string& c : Script().Calls)
    if (c.rfind("DrawLineStrip", 0) == 0) lines.push_back(c);
  EXPECT_EQ(lines, (std::vector<std::string>{"DrawLineStrip 5 1,2 1,8 9,8 9,2 1,2", "DrawLineStrip 2 10,20 15,25",
                                             "DrawLineStrip 2 102,2 104,6"}));
}

TEST_F(WPoolTest, FileTexturesLoadOnceByNameWithTheirColourKey) {
  Start();
  qb::test::TempDir dir("filetex");
  Owned<TBitmap32> pic(New<TBitmap32>());
  pic->SetSize(4, 2);
  for (int32_t i = 0; i < 8; ++i) pic->Bits()[i] = 0xFF102030u + uint32_t(i);
  pic->SetPixel(1, 0, 0xFF0000FFu);  // blue: the key below
  const std::string file = (dir / "Tex.BMP");
  pic->SaveToFile(file);
  TWTextures& tx = Pool->WTextures();
  EXPECT_EQ(tx.Add(std::string()), nullptr);
  Script().Clear();
  TWTexture* t = tx.Add(file);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Name(), "Tex.BMP");  // the lower-case key is refused: the file's spelling stays
  EXPECT_EQ(t->Filename(), file);
  // The size stays 0 for a texture loaded by file name, although its tile is in memory.
  EXPECT_EQ(t->Width(), 0);
  EXPECT_TRUE(t->TileInMemory(0));
  // The search ignores case: "tex.bmp" finds the entry named "Tex.BMP".
  EXPECT_EQ(tx.Add((dir / "tex.bmp")), t);  // found by name, nothing loaded
  const int32_t made = Count("CreateTexture");
  // Both start at 1, so the zero below must have been written by MemoryInfo.
  uint64_t inMemory = 1, dynamic = 1;
  tx.MemoryInfo(inMemory, dynamic);
  EXPECT_EQ(inMemory, 0u);  // file textures count nothing
  // With the colour key the blue pixel turns transparent black.
  t->ColorKeyCreate = true;
  // The key and the pixel name the same blue in opposite byte orders: 0x00FF0000 here, 0xFF0000FF
  // in the ARGB bitmap.
  t->ColorKeyColor = 0x00FF0000u;  // 0x00BBGGRR: blue
  // The key fields have no effect on the tile already loaded; it is made again from the file with
  // them.
  ASSERT_EQ(t->InitDeviceObjects(), D3D_OK);
  EXPECT_EQ(Count("CreateTexture"), made + 1);
  const std::string out = (dir / "out.bmp");
  ASSERT_TRUE(t->SaveToFile(0, out));
  Owned<TBitmap32> back(New<TBitmap32>());
  back->LoadFromFile(out);
  EXPECT_EQ(back->GetPixel(1, 0), 0u);
  EXPECT_EQ(back->GetPixel(0, 0), pic->GetPixel(0, 0));
  // Insert places the texture; a missing file leaves tile 0 empty.
  TWTexture* missing = tx.Insert(0, (dir / "missing.png"));
  ASSERT_NE(missing, nullptr);
  // The entry is kept at the requested place even though its file could not be loaded, so a caller
  // must check the tile and not just the pointer.
  EXPECT_EQ(tx.IndexOf(missing), 0);
  EXPECT_FALSE(missing->TileInMemory(0));
}

TEST_F(WPoolTest, AdoptedRenderTargetMovesAndIsMadeOnThisDevice) {
  Start();
  TWRenderTargets other(Pool.get());  // a collection without a device
  HResult code = D3D_OK;
  // The target is kept without a surface, since this collection has no device to make one on.
  TWRenderTarget* rt = other.Add(64, 32, code, D3DFMT_A8R8G8B8, false, false);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->Surface().get(), nullptr);
  const int32_t before = Pool->WRenderTargets().Count();
  Script().Clear();
  // Adding an existing target moves it: it leaves the other collection, joins this one and gets
  // its surface here.
  EXPECT_EQ(Pool->WRenderTargets().Add(rt), D3D_OK);
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(Pool->WRenderTargets().Count(), before + 1);
  EXPECT_EQ(Count("CreateRenderTarget 64x32"), 1);
  EXPECT_NE(rt->Surface().get(), nullptr);
  EXPECT_EQ(Pool->WRenderTargets().Add(rt), D3D_OK);  // already here: nothing
  EXPECT_EQ(Count("CreateRenderTarget"), 1);
  EXPECT_EQ(Pool->WRenderTargets().Add(nullptr), E_FAIL);
}

TEST_F(WPoolTest, SpriteIntegerRectangleDrawsOneSquarePerTouchedTile) {
  Start();
  DX->MaxTextureSizeLimit = 4096;
  Ref<IBitmap32> b = Picture(5000, 3000);
  TWTexture* t = Pool->WTextures().Add(b.get(), "b", false, D3DFMT_A8R8G8B8, 0, false, false);
  TWSprite* sprite = Pool->WSprites().Add();
  // A default matrix is the identity, so texture and screen coordinates agree.
  const TSpriteMatrix identity;
  struct Case {
    std::optional<TRect> R;
    int32_t Squares;
  };
  // The tile edge is at x = 4096, so 4000 to 4200 touches both tiles. No rectangle means the whole
  // picture. One starting at 6000 lies outside the 5000 wide picture, and one of zero width covers
  // nothing.
  const Case cases[] = {{TRect{4000, 0, 4200, 100}, 2}, {TRect{0, 0, 100, 100}, 1}, {std::nullopt, 2},
                        {TRect{6000, 0, 6100, 10}, 0}, {TRect{10, 10, 10, 50}, 0}};
  for (const Case& c : cases) {
    // Empties the batch, so the usage read below belongs to this case alone.
    DX->PrepareSquareDraw();
    sprite->DrawTransform(t, c.R ? &*c.R : nullptr, 0xFFFFFFFFu, identity);
    EXPECT_EQ(DX->SquareBufferUsage(), c.Squares) << (c.R ? c.R->Left : -1);
  }
}

TEST_F(WPoolTest, EffectsReportTheirShaderVersionAndSource) {
  // Must precede the start, when the device is made. The card offers pixel shader 1.4 here, yet
  // the effect reports its own version, 1.1.
  Sys->Adapters[0].Caps.PixelShaderVersion = 0xFFFF0104u;
  Start();
  TBlendByMap old(*Pool);
  EXPECT_EQ(old.PixelShaderVersion(), "1.1");
  EXPECT_EQ(old.ShaderFileName(), "resources/shaders/BlendByMapGLSL.glsl");
  EXPECT_EQ(old.CompileFlags(), 0u);
  EXPECT_EQ(old.Render(TFloatRect{0, 0, 1, 1}, TFloatRect{0, 0, 1, 1}), D3D_OK);
}

TEST_F(WPoolTest, SecondAndThirdTextureOfOneName) {
  Start();
  Ref<IBitmap32> b = Picture(4, 4);
  TWTextures& tx = Pool->WTextures();
  TWTexture* a = tx.Add(b.get(), "N", false, D3DFMT_A8R8G8B8, 0, false, false);
  TWTexture* c = tx.Add(b.get(), "owner", false, D3DFMT_A8R8G8B8, 0, false, false, "n");
  // The second Add finds the name taken, ignoring case. The first texture is renamed to "N.1" and
  // the new one becomes "n.2", each keeping its own spelling.
  EXPECT_EQ(a->Name(), "N.1");
  EXPECT_EQ(c->Name(), "n.2");
  TWTexture* d = tx.Add(b.get(), "N", false, D3DFMT_A8R8G8B8, 0, false, false);
  // No texture bears the plain name any more, so the third one gets it unnumbered.
  EXPECT_EQ(d->Name(), "N");
  // SetName refuses a name borne by another texture.
  d->SetName("N.1");
  EXPECT_EQ(d->Name(), "N");
}

TEST_F(WPoolTest, EvictionTakesTheOldestStampKeepsMinimumAndRenderTargets) {
  Start();
  TWTextures& tx = Pool->WTextures();
  // Four 512 x 512 tiles (1 MiB each) and one render target.
  std::vector<Ref<IBitmap32>> pics;
  std::vector<TWTexture*> t;
  for (int32_t i = 0; i < 4; ++i) {
    pics.push_back(Picture(512, 512));
    // The four share a name on purpose; numbering keeps them apart and eviction goes by stamp.
    t.push_back(tx.Add(pics.back().get(), "p", false, D3DFMT_A8R8G8B8, 0, false, false));
  }
  Ref<IBitmap32> rtPic = Picture(512, 512);
  TWTexture* rt = tx.Add(rtPic.get(), "rt", true, D3DFMT_A8R8G8B8, 0, false, false);
  ASSERT_TRUE(rt->TileInMemory(0));
  // Stamps: t2 oldest, t0 and t3 tie after it, t1 newest.
  for (int32_t i : {2, 0, 3, 1}) {
    // The clock stands still for t3, so from 1000 the stamps are t2 = 1001, t0 = 1002, t3 = 1002
    // and t1 = 1003.
    if (i != 3) Clock.AdvanceMs(1);
    // Loading a tile that is already in memory still renews its stamp.
    ASSERT_EQ(DX->LoadTexture(t[size_t(i)], 0), D3D_OK);
  }
  // The answer is the tile with the oldest stamp, the next one to evict. Emptying that tile by
  // hand takes it out of the choice.
  EXPECT_EQ(tx.MRUTextures(), &t[2]->Tile(0));
  t[2]->Tile(0).Texture = nullptr;
  EXPECT_EQ(tx.MRUTextures(), &t[0]->Tile(0));  // tie: the earlier texture
  // Needs 2 MiB: evicts t0 and t3, keeps t1 (1 MiB minimum); the render target stays.
  EXPECT_TRUE(tx.RemDynamicTextures(2u << 20, 1u << 20));
  EXPECT_FALSE(t[0]->TileInMemory(0));
  EXPECT_FALSE(t[3]->TileInMemory(0));
  EXPECT_TRUE(t[1]->TileInMemory(0));
  // Even one byte is refused now, because the remaining 1 MiB is protected by the minimum.
  EXPECT_FALSE(tx.RemDynamicTextures(1, 1u << 20));
  EXPECT_TRUE(t[1]->TileInMemory(0));
  EXPECT_TRUE(rt->TileInMemory(0));

  // A tile that the card refuses evicts until nothing is left, then reports and draws nothing.
  const int32_t misses = DX->TexMisses;
  Script().ResourceResults.assign(8, D3DERR_OUTOFVIDEOMEMORY);
  // This path evicts below the minimum used above: t1 goes as well, but the render target is
  // spared because it could not be refilled from its bitmap.
  EXPECT_EQ(DX->LoadTexture(t[0], 0), E_FAIL);
  EXPECT_EQ(DX->TexMisses, misses + 1);
  EXPECT_FALSE(t[1]->TileInMemory(0));
  EXPECT_TRUE(rt->TileInMemory(0));
  ASSERT_FALSE(DX->ErrorList.empty());
  EXPECT_EQ(DX->ErrorList.back(), "Textur konnte nicht angelegt werden. Höhe=512 Breite=512");
  EXPECT_EQ(t[0]->GetSurface(0, 0), nullptr);
}

TEST_F(WPoolTest, SquareBatchFlushesAtCapacityAndPerTile) {
  Start();
  DX->MaxTextureSizeLimit = 256;
  Ref<IBitmap32> b = Picture(512, 256);
  TWTexture* t = Pool->WTextures().Add(b.get(), "b", false, D3DFMT_A8R8G8B8, 0, false, false);
  ASSERT_EQ(t->TileCount(), 2);
  TWSprite* sprite = Pool->WSprites().Add();
  // The capacity counts squares, not vertices.
  DX->SetSquareBufferSize(4);
  Script().Clear();
  DX->PrepareSquareDraw();
  // Four squares, two per tile: the fourth fills the batch and draws it (one call per tile).
  for (int32_t i = 0; i < 2; ++i) {
    sprite->DrawAsPoly(t, 0, 0xFFFFFFFF, TSpriteMatrix{}, {0, 0, 10, 10});
    // The rectangle is in coordinates of the whole texture, where tile 1 begins at x = 256.
    sprite->DrawAsPoly(t, 1, 0xFFFFFFFF, TSpriteMatrix{}, {256, 0, 266, 10});
  }
  // The squares came in the tile order 0, 1, 0, 1; the flush groups them, giving two calls of two
  // squares instead of four calls.
  EXPECT_EQ(Count("DrawQuads 2"), 2);
  EXPECT_EQ(DX->SquareBufferUsage(), 0);
  // The batch was already drawn when it filled up, so this flush has nothing to send.
  DX->FlushSquareBuffer(t, nullptr);
  EXPECT_EQ(Count("DrawQuads"), 2);
  // A flush without texture keeps the squares.
  sprite->DrawAsPoly(t, 0, 0xFFFFFFFF, TSpriteMatrix{}, {0, 0, 10, 10});
  DX->FlushSquareBuffer(nullptr, nullptr);
  EXPECT_EQ(DX->SquareBufferUsage(), 1);
  DX->FlushSquareBuffer(t, nullptr);
  EXPECT_EQ(Count("DrawQuads 1"), 1);
  // Sizes below 1 empty the batch.
  for (int32_t n : {0, -1}) {
    DX->SetSquareBufferSize(4);
    sprite->DrawAsPoly(t, 0, 0xFFFFFFFF, TSpriteMatrix{}, {0, 0, 10, 10});
    DX->SetSquareBufferSize(n);
    EXPECT_EQ(DX->SquareBufferUsage(), 0);
    EXPECT_EQ(DX->SquareCapacity(), 0);
    EXPECT_EQ(DX->VertexBufferSize(), 0u);
  }
}

TEST_F(WPoolTest, SpriteSplitsLargePiecesAndSkipsUntouchedTiles) {
  Start();
  DX->MaxTextureSizeLimit = 1024;
  Ref<IBitmap32> b = Picture(2048, 1024);
  TWTexture* t = Pool->WTextures().Add(b.get(), "b", false, D3DFMT_A8R8G8B8, 0, false, false);
  TWSprite* sprite = Pool->WSprites().Add();
  DX->PrepareSquareDraw();
  // 600 wide at scale 1: split into four, each 300 wide splits once more.
  sprite->DrawTransform(t, {0, 0, 600, 600}, 0xFFFFFFFF, TSpriteMatrix{});
  // 600 x 600 becomes four pieces of 300 x 300, and each of those four of 150 x 150, so 4 * 4 = 16
  // squares, all within tile 0.
  EXPECT_EQ(DX->SquareBufferUsage(), 16);
  DX->PrepareSquareDraw();
  sprite->DrawTransform(t, {0, 0, 200, 100}, 0xFFFFFFFF, TSpriteMatrix{});
  // A piece 200 wide is small enough to stay whole.
  EXPECT_EQ(DX->SquareBufferUsage(), 1);  // tile 1 untouched
  DX->PrepareSquareDraw();
}

TEST_F(WPoolTest, RenderTargetsRefuseBadSizesAndNilOnErrorAnswersNil) {
  Start();
  TWRenderTargets& rts = Pool->WRenderTargets();
  EXPECT_EQ(rts.Add(0, 600, D3DFMT_X8R8G8B8, false, false), nullptr);
  EXPECT_EQ(rts.Add(800, -1, D3DFMT_X8R8G8B8, false, false), nullptr);
  EXPECT_EQ(rts.Count(), 0);
  // A refused creation with NilOnError: nil, nothing raised, nothing kept.
  Script().ResourceResults = {D3DERR_OUTOFVIDEOMEMORY};
  // The first flag is NilOnError: the entry is taken out of the list again, so the count below
  // stays 0.
  EXPECT_EQ(rts.Add(64, 64, D3DFMT_X8R8G8B8, true, false), nullptr);
  EXPECT_EQ(rts.Count(), 0);
  // Without NilOnError the refusal raises.
  Script().ResourceResults = {D3DERR_OUTOFVIDEOMEMORY};
  EXPECT_THROW(rts.Add(64, 64, D3DFMT_X8R8G8B8, false, false), Exception);
  rts.Clear();
  // Made lockable without multisampling and cleared.
  Script().Clear();
  TWRenderTarget* rt = rts.Add(32, 16, D3DFMT_X8R8G8B8, false, false);
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(rt->Surface());
  // A new target is filled once with transparent black rather than left with undefined contents.
  EXPECT_EQ(Count("ColorFill 00000000"), 1);
}

TEST_F(WPoolTest, InitCodeFormWithTheDeviceInactiveWaitsForThePool) {
  DX->Loaded();
  // The pool is activated before the device runs, so the target added next has nowhere to be made.
  MakePool();
  // Preset to success so that the E_FAIL below must come from the call.
  HResult code = D3D_OK;
  TWRenderTarget* rt = Pool->WRenderTargets().Add(64, 32, code, D3DFMT_X8R8G8B8, false, false);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(code, E_FAIL);
  EXPECT_FALSE(rt->Surface());
  // Starting the device makes the waiting target's surface; the caller keeps the same pointer.
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  EXPECT_TRUE(rt->Surface());
  code = D3D_OK;
  // A bad size is different from a missing device: nothing is kept for later, and the code is
  // another one.
  EXPECT_EQ(Pool->WRenderTargets().Add(0, 5, code, D3DFMT_X8R8G8B8, false, false), nullptr);
  EXPECT_EQ(uint32_t(code), 0x80070057u);
}

TEST_F(WPoolTest, PopRestoresTheOuterTargetWithItsOwnViewport) {
  Start();
  IGpuDevice* dev = DX->D3DDevice().get();
  Ref<IGpuSurface> a, b, current;
  dev->CreateRenderTarget(100, 50, D3DFMT_A8R8G8B8, 0, 0, true, a);
  dev->CreateRenderTarget(30, 20, D3DFMT_A8R8G8B8, 0, 0, true, b);
  const TD3DFloatRect r1{0, 0, 100, 50}, r2{5, 6, 20, 10};
  // Pushing sets the target and its viewport together, and both have to come back together.
  DX->PushAndSetRenderTarget(a.get(), &r1);
  DX->PushAndSetRenderTarget(b.get(), &r2);
  EXPECT_EQ(DX->GlobalViewPort, r2);
  DX->SetAndPopRenderTarget();
  dev->GetRenderTarget(0, current);
  EXPECT_EQ(current.get(), a.get());
  // The viewport is a's own r1, not the r2 that was in force just before the pop.
  EXPECT_EQ(DX->GlobalViewPort, r1);
  D3DVIEWPORT9 vp;
  dev->GetViewport(vp);
  // The device itself must agree with the component's field, or drawing would still be clipped to
  // the inner rectangle.
  EXPECT_EQ(vp, (D3DVIEWPORT9{0, 0, 100, 50, 0, 1}));
  DX->SetAndPopRenderTarget();
  // The bottom entry stays on the stack after both pops, so the height is 1 and not 0.
  EXPECT_EQ(DX->RenderTargetStackHeight(), 1);
}

TEST_F(WPoolTest, ResetMakesEveryResourceAgainOnceAndForeignThreadTexturesUploadAtFirstDraw) {
  Start();
  Ref<IBitmap32> b = Picture(64, 64);
  TWTexture* t = Pool->WTextures().Add(b.get(), "t", false, D3DFMT_A8R8G8B8, 0, false, false);
  TWRenderTarget* rt = Pool->WRenderTargets().Add(32, 32, D3DFMT_X8R8G8B8, false, false);
  TBlendByMap fx(*Pool);
  ASSERT_TRUE(fx.Program());
  EXPECT_EQ(fx.Creations, 1);
  // Limits the fonts to one file, so the result does not depend on what else is installed.
  platform::UseOnlyFontFiles({platform::SystemFontsFolder() + "truetype/dejavu/DejaVuSans.ttf"});
  TWFont* font = Pool->WFonts().Add();
  font->Font.Name = "DejaVu Sans";
  ASSERT_EQ(font->InitDeviceObjects(), D3D_OK);
  // Forgets the first creations, so the counts after the reset cover the rebuild alone.
  Script().Clear();
  // A scripted loss, then the reset.
  DX->NotifyDeviceLost();
  // The first poll finds the device lost and nothing can be done yet; the second finds it ready
  // for a reset. Two render passes therefore give a single Reset.
  Script().CooperativeLevel = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3D_OK};
  Clock.AdvanceMs(16);
  DX->Render3DEnvironment();
  Clock.AdvanceMs(16);
  DX->Render3DEnvironment();
  EXPECT_EQ(Count("Reset"), 1);
  EXPECT_EQ(Count("CreateTexture 64x64"), 1);
  EXPECT_EQ(Count("CreateRenderTarget 32x32"), 1);
  // Creations was 1 before the loss; a second rebuild in the same reset would show as 3.
  EXPECT_EQ(fx.Creations, 2);
  EXPECT_EQ(font->Creations, 2);
  platform::UseSystemFonts();
  EXPECT_TRUE(t->TileInMemory(0));
  EXPECT_TRUE(rt->Surface());

  // A texture added on a worker thread keeps its tiles empty until drawn here.
  Ref<IBitmap32> w = Picture(16, 16);
  TWTexture* fromWorker = nullptr;
  // Joined at once, so nothing runs in parallel; what matters is that the calling thread is not
  // the device's.
  std::thread([&] { fromWorker = Pool->WTextures().Add(w.get(), "w", false, D3DFMT_A8R8G8B8, 0, false, false); })
      .join();
  ASSERT_NE(fromWorker, nullptr);
  EXPECT_FALSE(fromWorker->TileInMemory(0));
  EXPECT_EQ(Count("CreateTexture 16x16"), 0);
  DX->PrepareSquareDraw();
  // Batches a square for the empty tile; once the flush on this thread has drawn it, the tile has
  // been uploaded exactly once.
  Pool->WSprites().Add()->DrawAsPoly(fromWorker, 0, 0xFFFFFFFF, TSpriteMatrix{}, {0, 0, 16, 16});
  DX->FlushSquareBuffer(fromWorker, nullptr);
  EXPECT_EQ(Count("CreateTexture 16x16"), 1);
  EXPECT_TRUE(fromWorker->TileInMemory(0));
}

// Adds fonts to the pool fixture. The choice of font file is made before the start and undone
// after the pool is gone, so no font object outlives it.
class WFontTest : public WPoolTest {
 protected:
  void SetUp() override {
    WPoolTest::SetUp();
    platform::UseOnlyFontFiles({platform::SystemFontsFolder() + "truetype/dejavu/DejaVuSans.ttf"});
    Start();
  }
  void TearDown() override {
    WPoolTest::TearDown();
    platform::UseSystemFonts();
  }
  // Name and height are set before InitDeviceObjects, which builds the glyph sheet from them. The
  // check is an EXPECT because ASSERT cannot be used in a function that returns a value.
  TWFont* MakeFont(int32_t Height) {
    TWFont* f = Pool->WFonts().Add();
    f->Font.Name = "DejaVu Sans";
    f->Font.Height = Height;
    EXPECT_EQ(f->InitDeviceObjects(), D3D_OK);
    return f;
  }
};

TEST_F(WFontTest, HighCodesDrawAndAdvanceNothingAndLongTextsDrawInBatchesOf49) {
  TWFont* f = MakeFont(-13);
  std::vector<TTriVertex> plain, withHigh;
  ASSERT_EQ(f->LayoutText(10, 10, 0xFFFFFFFF, "AB", 0, 640, 480, plain), D3D_OK);
  ASSERT_EQ(f->LayoutText(10, 10, 0xFFFFFFFF, "A\u00C8B", 0, 640, 480, withHigh), D3D_OK);  // code 200
  // Four corners per glyph, so two letters give 8 vertices and index 4 is the first corner of the
  // second glyph.
  ASSERT_EQ(plain.size(), 8u);
  ASSERT_EQ(withHigh.size(), 8u);
  // The code above the sheet's range neither adds a square nor moves B to the right.
  EXPECT_EQ(withHigh[4].x, plain[4].x);
  // A space advances without a square.
  std::vector<TTriVertex> spaced;
  f->LayoutText(10, 10, 0xFFFFFFFF, "A B", 0, 640, 480, spaced);
  EXPECT_EQ(spaced.size(), 8u);
  EXPECT_GT(spaced[4].x, plain[4].x);

  Script().Clear();
  ASSERT_EQ(f->DrawText(0, 0, 0xFFFFFFFF, std::string(60, 'W'), 0), D3D_OK);
  // 60 letters split into 49 and 11; the last count rules out a further, empty call.
  EXPECT_EQ(Count("DrawQuads 49"), 1);
  EXPECT_EQ(Count("DrawQuads 11"), 1);
  EXPECT_EQ(Count("DrawQuads"), 2);
}

TEST_F(WFontTest, CentringUsesTheFirstLineOnly) {
  TWFont* f = MakeFont(-13);
  int32_t w = 0, h = 0;
  ASSERT_EQ(f->GetTextExtent("AB", w, h), D3D_OK);
  std::vector<TTriVertex> q;
  ASSERT_EQ(f->LayoutText(0, 0, 0xFFFFFFFF, "AB\nABCDEFGHIJ", 1, 200, 100, q), D3D_OK);
  // The start is the centred position less one spacing and the half pixel that aligns texels with
  // pixels. The tolerance of 0.51 lets an odd remaining width round by half a pixel.
  EXPECT_NEAR(q[0].x, (200.0f - float(w)) / 2 - float(f->Spacing()) - 0.5f, 0.51f);
  // The second line starts at the same X.
  EXPECT_EQ(q[8].x, q[0].x);
  EXPECT_GT(q[8].y, q[0].y);
}

TEST_F(WFontTest, ScaledTextSizesGlyphsByTheViewportHeight) {
  TWFont* f = MakeFont(-13);
  std::vector<TTriVertex> plain, scaled;
  ASSERT_EQ(f->LayoutText(0, 0, 0xFFFFFFFF, "Ab\nA", 0, 640, 480, plain), D3D_OK);
  // One line is a tenth of the viewport height: glyphs grow by 48 / line height.
  ASSERT_EQ(f->LayoutTextScaled(-1, -1, 0.5f, 0.1f, 0.1f, 0xFFFFFFFF, "Ab\nA", 0, 640, 480, scaled), D3D_OK);
  ASSERT_EQ(scaled.size(), plain.size());
  const float line = plain[8].y - plain[0].y;
  // 480 * 0.1 = 48 pixels per line; dividing by the unscaled line height, measured between the two
  // lines, gives the factor expected for glyph widths too.
  const float k = 48.0f / line;
  EXPECT_NEAR(scaled[1].x - scaled[0].x, (plain[1].x - plain[0].x) * k, 1e-3f);
  EXPECT_NEAR(scaled[8].y - scaled[0].y, 48.0f, 1e-3f);
  EXPECT_EQ(scaled[0].z, 0.5f);
  // Centred horizontally: the first line's middle is the viewport's middle.
  ASSERT_EQ(f->LayoutTextScaled(0, 0, 0.5f, 0.1f, 0.1f, 0xFFFFFFFF, "Ab", 1, 640, 480, scaled), D3D_OK);
  // The cells reach one spacing beyond the text width on both sides.
  const float left = scaled[0].x + 0.5f, right = scaled[5].x + 0.5f;
  EXPECT_NEAR((left + right) / 2, 320.0f, 1e-3f);
}

TEST_F(WFontTest, SheetSizesCountInTheEstimateAndShrinkToTheCard) {
  TWFont* a = MakeFont(-8);
  TWFont* b = MakeFont(-24);
  TWFont* c = MakeFont(-12);
  EXPECT_EQ(a->TextureWidth(), 128u);
  EXPECT_EQ(b->TextureWidth(), 512u);
  EXPECT_EQ(c->TextureWidth(), 256u);
  MM().Update();
  // The sheets are square with 4 bytes per pixel: 4 * (128 * 128 + 512 * 512 + 256 * 256) =
  // 1376256.
  EXPECT_EQ(MM().FBytesFonts, 1376256u);
  EXPECT_EQ(MM().FCountFonts, 3);
  // A card of 256: the sheet is made smaller at a scaled height (and the loop ends).
  DX->MaxTextureSizeLimit = 256;
  // Needs 512 at full size, so the font is drawn smaller into a 256 sheet; TextScale below 1
  // records this.
  ASSERT_EQ(b->InitDeviceObjects(), D3D_OK);
  EXPECT_EQ(b->TextureWidth(), 256u);
  EXPECT_LT(b->TextScale(), 1.0f);
  // Below 4 pixels: E_FAIL and no sheet.
  DX->MaxTextureSizeLimit = 8;
  EXPECT_EQ(b->InitDeviceObjects(), E_FAIL);
  // The earlier 256 sheet is not kept after the failure.
  EXPECT_FALSE(b->Texture());
}

}  // namespace

}  // namespace test_wpool
