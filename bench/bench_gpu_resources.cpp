// The resource pool on EGL surfaceless (Mesa llvmpipe), each iteration timing both sides in the
// same run:
// - Frame: a 1920 x 1080 target; a 4000 x 3000 picture tiled at 2048 (2 x 2 tiles, all on the
//   card) drawn under pan and zoom through the sprite and the square batch, then a full-screen
//   BlendByMap pass; against the same squares drawn by a plain loop straight on the device (the
//   vertices computed once beforehand, one draw per tile, the same programs and textures). Both
//   end with the same read-back of the target, which makes the rasteriser finish.
// - Upload: building the tile grid of the picture (create and fill every tile) against creating
//   the same textures and writing the same bytes from a contiguous buffer.
// Reported "ratio" = pool time / plain time (median of the iterations' sums).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "direct3d/PixelShader.h"
#include "direct3d/WPool.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int32_t kPicW = 4000, kPicH = 3000, kTile = 2048, kFrameW = 1920, kFrameH = 1080;

// Each benchmark builds its own Setup and may use the members only after Start has returned true.
struct Setup {
  TOffscreenGpuWindow Win{kFrameW, kFrameH};
  std::unique_ptr<TW9DirectX> DX;
  std::unique_ptr<TWPool> Pool;
  Ref<IBitmap32> Pic, Map;
  TWTexture* PicTex = nullptr;
  TWTexture* MapTex = nullptr;
  TWRenderTarget* Target = nullptr;
  Ref<IGpuSurface> ReadBack;
  std::unique_ptr<TBlendByMap> Fx;

  bool Start() {
    // The creator is set through a free function, so it would outlive this object; the destructor
    // takes it out again.
    SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    // Waits that go through SleepProc return at once, so they add nothing to the timings.
    DX->SleepProc = [](int32_t) {};
    DX->Loaded();
    if (DX->StartAll() != D3D_OK) return false;
    // The limit has to stand before the pictures are added below, as it is what makes the pool
    // split the 4000 x 3000 one.
    DX->MaxTextureSizeLimit = kTile;
    Pool = std::make_unique<TWPool>();
    Pool->SetDX(DX.get());
    Pool->SetActive(true);
    Pic = Ref<IBitmap32>(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
    Pic->SetSize(kPicW, kPicH);
    Map = Ref<IBitmap32>(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
    Map->SetSize(kFrameW, kFrameH);
    // The product wraps modulo 2^32 and the shift leaves 24 bits, so the alpha byte stays 0xFF.
    // For i = 1 it is 0x9E3779B1, which gives the pixel 0xFF9E3779.
    for (int32_t i = 0; i < kPicW * kPicH; ++i) Pic->GetBits()[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    // A grey ramp of 0 to 254, the same value in all three colour channels: i = 300 gives 45, so
    // 0xFF2D2D2D. As 1920 = 7 * 255 + 135, each row starts 135 steps further on than the one
    // above.
    for (int32_t i = 0; i < kFrameW * kFrameH; ++i) Map->GetBits()[i] = 0xFF000000u | uint32_t(i % 255) * 0x010101u;
    PicTex = Pool->WTextures().Add(Pic.get(), "pic", false, D3DFMT_A8R8G8B8, 0, false, false);
    MapTex = Pool->WTextures().Add(Map.get(), "map", false, D3DFMT_A8R8G8B8, 0, false, false);
    Target = Pool->WRenderTargets().Add(kFrameW, kFrameH, D3DFMT_A8R8G8B8, true, false);
    Fx = std::make_unique<TBlendByMap>(*Pool);
    Fx->SetTime(0.5f);
    // The read-back surface has the target's size and format, which GetRenderTargetData requires.
    return Target && Fx->Program() &&
           DX->D3DDevice()->CreateOffscreenPlainSurface(kFrameW, kFrameH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                        ReadBack) == D3D_OK;
  }
  // The order matters: the effect was built on the pool and the pool holds a plain pointer to DX,
  // so each goes before what it uses. DX is null if Start never ran.
  ~Setup() {
    Fx.reset();
    Pool.reset();
    if (DX) DX->StopAll();
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }
};

// Scales the picture to 2200 x 1650 and places it at x -180.5 to 2019.5 and y -300.5 to 1349.5, so
// it covers the whole 1920 x 1080 target.
TSpriteMatrix PanZoom() {
  TSpriteMatrix m;
  m.m11 = m.m22 = 0.55f;
  m.m41 = -180.5f;
  m.m42 = -300.5f;
  return m;
}

void BM_FramePanZoomAndBlendByMap(benchmark::State& state) {
  Setup s;
  if (!s.Start()) {
    state.SkipWithError("no EGL device");
    return;
  }
  IGpuDevice* dev = s.DX->D3DDevice().get();
  TWSprite* sprite = s.Pool->WSprites().Add();
  // The plain side's squares: what the batch draws, computed once.
  s.DX->SetSquareBufferSize(65536);
  std::vector<std::vector<TTriVertex>> perTile(size_t(s.PicTex->TileCount()));
  for (int32_t i = 0; i < s.PicTex->TileCount(); ++i) {
    const TTextureTileRecord& t = s.PicTex->Tile(i);
    const TSpriteMatrix m = PanZoom();
    const float xs[4] = {t.Rect.Left, t.Rect.Right, t.Rect.Right, t.Rect.Left};
    const float ys[4] = {t.Rect.Top, t.Rect.Top, t.Rect.Bottom, t.Rect.Bottom};
    // Corners run left-top, right-top, right-bottom, left-bottom. Only the scale and shift that
    // PanZoom sets are applied, so a rotation added there would need its terms here too. An edge
    // at picture x = 2048 lands at 0.55 * 2048 - 180.5 = 945.9 for the tiles on both sides of it,
    // and texture coordinates start at 0 at each tile's own left and top.
    for (int32_t k = 0; k < 4; ++k)
      perTile[size_t(i)].push_back(TriVertex(m.m11 * xs[k] + m.m41, m.m22 * ys[k] + m.m42, 0, 0.5f, 0xFFFFFFFF,
                                             (xs[k] - t.Rect.Left) * t.WidthR, (ys[k] - t.Rect.Top) * t.HeightR));
  }
  Ref<IGpuProgram> plainProgram;
  dev->CreateProgram(SquareBatchVertexShader(),
                     "#version 330 core\nin vec4 vColor;\nin vec2 vTex;\nuniform sampler2D uTex0;\nout vec4 "
                     "oColor;\nvoid main() { oColor = texture(uTex0, vTex) * vColor; }\n",
                     plainProgram);
  // The half-pixel shift follows the Direct3D 9 rule that pixel centres lie on whole coordinates;
  // the square is still exactly 1920 x 1080.
  std::vector<TTriVertex> full{TriVertex(-0.5f, -0.5f, 0, 0.5f, 0xFFFFFFFF, 0, 0),
                               TriVertex(kFrameW - 0.5f, -0.5f, 0, 0.5f, 0xFFFFFFFF, 1, 0),
                               TriVertex(kFrameW - 0.5f, kFrameH - 0.5f, 0, 0.5f, 0xFFFFFFFF, 1, 1),
                               TriVertex(-0.5f, kFrameH - 0.5f, 0, 0.5f, 0xFFFFFFFF, 0, 1)};
  std::vector<double> ratios;
  double poolTime = 0, plainTime = 0;
  for (auto _ : state) {
    // Set before the first time stamp and popped after the last, so neither side pays for the
    // switch, and both draw into the same target.
    s.DX->PushAndSetRenderTarget(s.Target->Surface().get(), nullptr);
    auto a = Clock::now();
    s.DX->PrepareSquareDraw();
    sprite->DrawTransform(s.PicTex, {0, 0, float(kPicW), float(kPicH)}, 0xFFFFFFFF, PanZoom());
    // The picture's squares must go out before the effect pass, to keep the same drawing order as
    // the plain side.
    s.DX->FlushSquareBuffer(s.PicTex, nullptr);
    s.Fx->Render(s.MapTex, s.MapTex, {0, 0, float(kFrameW), float(kFrameH)}, {0, 0, float(kFrameW), float(kFrameH)});
    // Time stamp b ends one side and starts the other, so pool work still pending here would be
    // charged to the plain side.
    dev->GetRenderTargetData(s.Target->Surface().get(), s.ReadBack.get());
    auto b = Clock::now();
    dev->SetProgram(plainProgram.get());
    for (int32_t i = 0; i < s.PicTex->TileCount(); ++i) {
      dev->SetTexture(0, s.PicTex->Tile(i).Texture.get());
      dev->DrawQuads(perTile[size_t(i)].data(), 1);
    }
    dev->SetProgram(s.Fx->Program().get());
    dev->SetTexture(0, s.MapTex->Tile(0).Texture.get());
    dev->SetTexture(1, s.MapTex->Tile(0).Texture.get());
    dev->DrawQuads(full.data(), 1);
    // Clears the second texture and the program so that they do not carry over into the next
    // iteration's pool side.
    dev->SetTexture(1, nullptr);
    dev->SetProgram(nullptr);
    dev->GetRenderTargetData(s.Target->Surface().get(), s.ReadBack.get());
    auto c = Clock::now();
    s.DX->SetAndPopRenderTarget();
    poolTime += Seconds(a, b);
    plainTime += Seconds(b, c);
    ratios.push_back(Seconds(a, b) / Seconds(b, c));
  }
  // The median is taken over the per-iteration ratios, not from the two totals; with 7 iterations
  // it is element 3 after sorting.
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  // The millisecond counters are means over the iterations, so their quotient can differ from the
  // reported ratio.
  state.counters["pool_ms"] = poolTime * 1000 / double(ratios.size());
  state.counters["plain_ms"] = plainTime * 1000 / double(ratios.size());
}
BENCHMARK(BM_FramePanZoomAndBlendByMap)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_TileUpload(benchmark::State& state) {
  Setup s;
  if (!s.Start()) {
    state.SkipWithError("no EGL device");
    return;
  }
  IGpuDevice* dev = s.DX->D3DDevice().get();
  // The plain side's bytes: each tile's rows already contiguous.
  std::vector<std::vector<uint32_t>> tiles;
  std::vector<D3DRECT> rects;
  for (int32_t i = 0; i < s.PicTex->TileCount(); ++i) {
    const TD3DFloatRect& r = s.PicTex->Tile(i).Rect;
    // Tile edges are in picture pixels: a tile from x = 2048 to 4000 has w = 1952.
    const int32_t l = int32_t(r.Left), t = int32_t(r.Top), w = int32_t(r.Right) - l, h = int32_t(r.Bottom) - t;
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    // Source rows are kPicW pixels apart, while the copy packs them w apart. For a tile at (2048,
    // 2048), row 0 starts at pixel 2048 * 4000 + 2048 = 8194048.
    for (int32_t y = 0; y < h; ++y)
      std::copy_n(s.Pic->GetBits() + size_t(t + y) * kPicW + size_t(l), w, px.begin() + ptrdiff_t(y) * w);
    tiles.push_back(std::move(px));
    // Relative to the tile's own texture, so Right and Bottom also serve below as its width and
    // height.
    rects.push_back(D3DRECT{0, 0, w, h});
  }
  std::vector<double> ratios;
  for (auto _ : state) {
    auto a = Clock::now();
    s.PicTex->BitsToTextures(nullptr, kPicW, kPicH);
    // Nothing is drawn into the target in this benchmark; the same read-back closes both timed
    // spans, so its cost is in both.
    dev->GetRenderTargetData(s.Target->Surface().get(), s.ReadBack.get());
    auto b = Clock::now();
    // Declared inside the loop so that every iteration creates new textures; these references are
    // dropped only after time stamp c, outside the timed span.
    std::vector<Ref<IGpuTexture>> made(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
      dev->CreateTexture(uint32_t(rects[i].Right), uint32_t(rects[i].Bottom), 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8,
                         D3DPOOL_DEFAULT, made[i]);
      // The pitch is in bytes, four per pixel, with no padding between rows: 1952 pixels give
      // 7808.
      made[i]->UpdateRect(&rects[i], tiles[i].data(), rects[i].Right * 4);
    }
    dev->GetRenderTargetData(s.Target->Surface().get(), s.ReadBack.get());
    auto c = Clock::now();
    ratios.push_back(Seconds(a, b) / Seconds(b, c));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
}
BENCHMARK(BM_TileUpload)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
