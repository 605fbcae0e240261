// The OpenGL device on EGL surfaceless (Mesa llvmpipe): fills, squares, copies and read-back
// give the pixels a Direct3D device would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/GlGpu.h"
#include "platform/gpu/GpuContext.h"
#include "platform/gpu/OffscreenWindow.h"

using namespace qb;
using namespace qb::gpu;

namespace {

class GlDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    System = NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>(), 64ull << 20);
    ASSERT_EQ(System->GetAdapterCount(), 1u) << "EGL surfaceless is not available";
    Params.BackBufferWidth = 64;
    Params.BackBufferHeight = 32;
    Params.BackBufferFormat = D3DFMT_X8R8G8B8;
    Params.hDeviceWindow = &Window;
    ASSERT_EQ(System->CreateDevice(0, D3DDEVTYPE_HAL, &Window, D3DCREATE_HARDWARE_VERTEXPROCESSING, Params, Device),
              D3D_OK);
  }

  std::vector<uint32_t> Read(IGpuSurface* Target, uint32_t W, uint32_t H) {
    Ref<IGpuSurface> sys;
    EXPECT_EQ(Device->CreateOffscreenPlainSurface(W, H, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
    EXPECT_EQ(Device->GetRenderTargetData(Target, sys.get()), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(sys->LockRect(lr), D3D_OK);
    const auto* p = static_cast<const uint32_t*>(lr.pBits);
    return std::vector<uint32_t>(p, p + size_t(W) * H);
  }

  static void Quad(TTriVertex* V, float L, float T, float R, float B, D3DCOLOR C) {
    // Pixel centres at whole numbers: a square covering pixels L..R-1 runs from L-0.5 to.
    const float xs[4] = {L - 0.5f, R - 0.5f, R - 0.5f, L - 0.5f};
    const float ys[4] = {T - 0.5f, T - 0.5f, B - 0.5f, B - 0.5f};
    const float us[4] = {0, 1, 1, 0};
    const float vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) V[i] = TTriVertex{xs[i], ys[i], 0, 1, C, us[i], vs[i]};
  }

  TOffscreenGpuWindow Window{64, 32};
  Ref<IGpuSystem> System;
  D3DPRESENT_PARAMETERS Params;
  Ref<IGpuDevice> Device;
};

TEST_F(GlDeviceTest, EnumeratesOneSyntheticAdapterWithItsCurrentMode) {
  D3DDISPLAYMODE m;
  ASSERT_EQ(System->GetAdapterDisplayMode(0, m), D3D_OK);
  EXPECT_EQ(m, (D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8}));
  EXPECT_EQ(System->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 1u);
  EXPECT_EQ(System->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
  D3DCAPS9 caps;
  EXPECT_EQ(System->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps), D3D_OK);
  EXPECT_NE(System->GetDeviceCaps(0, D3DDEVTYPE_SW, caps), D3D_OK);
  EXPECT_EQ(System->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true), D3D_OK);
  EXPECT_NE(System->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, true), D3D_OK);
  uint32_t levels = 0;
  EXPECT_EQ(System->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true, 0, &levels), D3D_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_NE(System->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true, 3, &levels), D3D_OK);
  D3DCAPS9 dc;
  Device->GetDeviceCaps(dc);
  if (dc.MaxSamples >= 2) {
    EXPECT_EQ(System->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, true, 2, &levels), D3D_OK);
  }
}

// A screen whose mode can be switched: the provider lists its modes (the window system's list).
class TListedModesProvider final : public IGpuContextProvider {
 public:
  explicit TListedModesProvider(std::vector<D3DDISPLAYMODE> Modes) : FModes(std::move(Modes)) {}
  bool Available() override { return FEgl.Available(); }
  uint32_t ScreenCount() override { return FEgl.ScreenCount(); }
  D3DDISPLAYMODE ScreenMode(uint32_t Screen) override { return FEgl.ScreenMode(Screen); }
  std::vector<D3DDISPLAYMODE> ScreenModes(uint32_t) override { return FModes; }
  uint32_t PresentIntervals() override { return FEgl.PresentIntervals(); }
  std::unique_ptr<IGpuContext> CreateContext(uint32_t Screen, IGpuWindow* Window, bool Software) override {
    return FEgl.CreateContext(Screen, Window, Software);
  }

 private:
  TEglSurfacelessProvider FEgl;
  std::vector<D3DDISPLAYMODE> FModes;
};

// The adapter's modes of a format are the provider's list of that format, without repeats and
// without empty sizes, and always hold the current mode (1024 x 768 at 60 Hz here).
TEST_F(GlDeviceTest, AdapterModesAreTheScreensListWithTheCurrentModeAmongThem) {
  const D3DDISPLAYMODE current{1024, 768, 60, D3DFMT_X8R8G8B8}, small{800, 600, 60, D3DFMT_X8R8G8B8},
      tiny{640, 480, 75, D3DFMT_X8R8G8B8}, other{800, 600, 60, D3DFMT_R5G6B5}, empty{0, 0, 60, D3DFMT_X8R8G8B8};
  struct Case {
    const char* name;
    std::vector<D3DDISPLAYMODE> listed, expected;
  } cases[] = {
      {"no list: the current mode alone", {}, {current}},
      {"the current mode first", {current, small, tiny}, {current, small, tiny}},
      {"the list's order is kept", {tiny, current, small}, {tiny, current, small}},
      {"a list without the current mode gets it", {small, tiny}, {current, small, tiny}},
      {"other formats, repeats and empty sizes left out", {small, other, small, empty, tiny}, {current, small, tiny}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IGpuSystem> sys = NewGlGpuSystem(std::make_shared<TListedModesProvider>(c.listed), 64ull << 20);
    ASSERT_EQ(sys->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), c.expected.size());
    for (uint32_t i = 0; i < c.expected.size(); ++i) {
      D3DDISPLAYMODE m;
      ASSERT_EQ(sys->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, m), D3D_OK);
      EXPECT_EQ(m, c.expected[i]) << i;
    }
    D3DDISPLAYMODE m;
    EXPECT_NE(sys->EnumAdapterModes(0, D3DFMT_X8R8G8B8, uint32_t(c.expected.size()), m), D3D_OK);
    EXPECT_NE(sys->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 0, m), D3D_OK);
    EXPECT_EQ(sys->GetAdapterModeCount(1, D3DFMT_X8R8G8B8), 0u);
  }
}

TEST_F(GlDeviceTest, ReferenceDeviceRunsOnTheSoftwareRasteriser) {
  TEglSurfacelessProvider provider;
  if (!provider.CanMakeSoftware()) GTEST_SKIP() << "EGL lists no software device";
  D3DCAPS9 caps;
  ASSERT_EQ(System->GetDeviceCaps(0, D3DDEVTYPE_REF, caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
  Ref<IGpuDevice> ref;
  ASSERT_EQ(System->CreateDevice(0, D3DDEVTYPE_REF, &Window, 0, Params, ref), D3D_OK);
  Ref<IGpuSurface> back, sys;
  ASSERT_EQ(ref->GetBackBuffer(0, back), D3D_OK);
  ASSERT_EQ(ref->ColorFill(back.get(), nullptr, 0xFF445566), D3D_OK);
  ASSERT_EQ(ref->Present(nullptr, nullptr, nullptr, 0), D3D_OK);
  ASSERT_EQ(ref->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(ref->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(lr), D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[100], 0xFF445566u);
}

TEST_F(GlDeviceTest, ClearedBackBufferIsWhatThePresentedFrameReadsBack) {
  Ref<IGpuSurface> back;
  ASSERT_EQ(Device->GetBackBuffer(0, back), D3D_OK);
  ASSERT_EQ(Device->ColorFill(back.get(), nullptr, 0xFF336699), D3D_OK);
  ASSERT_EQ(Device->Present(nullptr, nullptr, nullptr, 0), D3D_OK);
  // Drawing after the present does not change the presented frame.
  ASSERT_EQ(Device->ColorFill(back.get(), nullptr, 0xFF000000), D3D_OK);
  Ref<IGpuSurface> sys;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(Device->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(lr), D3D_OK);
  const auto* px = static_cast<const uint32_t*>(lr.pBits);
  for (int i = 0; i < 64 * 32; ++i) ASSERT_EQ(px[i], 0xFF336699u) << i;
}

TEST_F(GlDeviceTest, SquaresLandOnTheirPixelsWithVertexColourTextureAndBlend) {
  Ref<IGpuSurface> rt;
  ASSERT_EQ(Device->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, 0, 0, false, rt), D3D_OK);
  ASSERT_EQ(Device->ColorFill(rt.get(), nullptr, 0xFF000000), D3D_OK);
  ASSERT_EQ(Device->SetRenderTarget(0, rt.get()), D3D_OK);
  TTriVertex v[8];
  Quad(v, 2, 1, 6, 3, 0xFFFF0000);  // opaque red, untextured
  ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);

  // A 2 x 1 texture (blue, green) stretched over pixels 8..11 of rows 4..5, point sampled.
  Ref<IGpuTexture> tex;
  ASSERT_EQ(Device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex), D3D_OK);
  const uint32_t texels[2] = {0xFF0000FF, 0xFF00FF00};
  ASSERT_EQ(tex->UpdateRect(nullptr, texels, 8), D3D_OK);
  ASSERT_EQ(Device->SetTexture(0, tex.get()), D3D_OK);
  Quad(v, 8, 4, 12, 6, 0xFFFFFFFF);
  ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
  ASSERT_EQ(Device->SetTexture(0, nullptr), D3D_OK);

  // Half-transparent white blended over black.
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Quad(v, 0, 6, 2, 8, 0x80FFFFFF);
  ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);

  const auto px = Read(rt.get(), 16, 8);
  auto at = [&](int x, int y) { return px[size_t(y) * 16 + size_t(x)]; };
  EXPECT_EQ(at(2, 1), 0xFFFF0000u);
  EXPECT_EQ(at(5, 2), 0xFFFF0000u);
  EXPECT_EQ(at(1, 1), 0xFF000000u);
  EXPECT_EQ(at(6, 2), 0xFF000000u);
  EXPECT_EQ(at(2, 3), 0xFF000000u);
  EXPECT_EQ(at(8, 4), 0xFF0000FFu);
  EXPECT_EQ(at(9, 5), 0xFF0000FFu);
  EXPECT_EQ(at(10, 4), 0xFF00FF00u);
  EXPECT_EQ(at(11, 5), 0xFF00FF00u);
  const uint32_t grey = at(0, 7) & 0xFF;
  EXPECT_NEAR(double(grey), 128.0, 1.0);
}

// The back buffer (X8R8G8B8) has no alpha: a half-transparent square blended onto it, or a copy
// of a half-transparent surface, changes its colours only, so a copy of it into a surface with
// alpha (and the window it is presented to) stays opaque. Its storage has alpha all the same:
// a blend's alpha left there made the window see-through where transitions had drawn.
TEST_F(GlDeviceTest, TheBackBufferStaysOpaqueUnderBlendsAndCopies) {
  Ref<IGpuSurface> back, half, copy;
  ASSERT_EQ(Device->GetBackBuffer(0, back), D3D_OK);
  ASSERT_EQ(Device->ColorFill(back.get(), nullptr, 0xFF000000), D3D_OK);
  ASSERT_EQ(Device->SetRenderTarget(0, back.get()), D3D_OK);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  TTriVertex v[4];
  Quad(v, 0, 0, 32, 32, 0x80FFFFFF);
  ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  ASSERT_EQ(Device->CreateRenderTarget(16, 32, D3DFMT_A8R8G8B8, 0, 0, false, half), D3D_OK);
  ASSERT_EQ(Device->ColorFill(half.get(), nullptr, 0x40FF0000), D3D_OK);
  D3DRECT right{48, 0, 64, 32};
  ASSERT_EQ(Device->StretchRect(half.get(), nullptr, back.get(), &right, D3DTEXF_POINT), D3D_OK);

  ASSERT_EQ(Device->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, 0, 0, false, copy), D3D_OK);
  ASSERT_EQ(Device->StretchRect(back.get(), nullptr, copy.get(), nullptr, D3DTEXF_POINT), D3D_OK);
  const auto px = Read(copy.get(), 64, 32);
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i] >> 24, 0xFFu) << "pixel " << i % 64 << ", " << i / 64;
  EXPECT_NEAR(double(px[5] & 0xFF), 128.0, 1.0);       // the blend's colour is there
  EXPECT_EQ(px[40] & 0xFFFFFFu, 0x000000u);             // untouched
  EXPECT_EQ(px[50] & 0xFFFFFFu, 0xFF0000u);             // the copy's colour
  // A surface with alpha keeps the alpha it is given.
  EXPECT_EQ(Read(half.get(), 16, 32)[0], 0x40FF0000u);
}

// A copy of a see-through surface into a surface without alpha leaves see-through alpha in its
// storage (no fill after every copy); every way of reading the surface still takes it as
// opaque: sampled as a texture, blended onto by its own alpha, copied into a surface with
// alpha, read back, and shown after a present.
TEST_F(GlDeviceTest, ASurfaceWithoutAlphaReadsOpaqueAfterACopyOfASeeThroughOne) {
  Ref<IGpuSurface> clear, rt, back;
  ASSERT_EQ(Device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 0, 0, false, clear), D3D_OK);
  ASSERT_EQ(Device->ColorFill(clear.get(), nullptr, 0x00336699), D3D_OK);
  ASSERT_EQ(Device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 0, 0, false, rt), D3D_OK);
  Ref<IGpuTexture> tex;
  ASSERT_EQ(Device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, tex), D3D_OK);
  Ref<IGpuSurface> level;
  ASSERT_EQ(tex->GetSurfaceLevel(0, level), D3D_OK);
  ASSERT_EQ(Device->GetBackBuffer(0, back), D3D_OK);
  for (IGpuSurface* opaque : {level.get(), back.get()})
    ASSERT_EQ(Device->StretchRect(clear.get(), nullptr, opaque, nullptr, D3DTEXF_POINT), D3D_OK);
  TTriVertex v[4];
  Quad(v, 0, 0, 8, 8, 0xFFFFFFFF);
  const struct {
    const char* Name;
    std::function<void()> Do;
    IGpuSurface* Result;
    uint32_t W, H;
  } cases[] = {
      {"sampled",
       [&] {
         ASSERT_EQ(Device->SetRenderTarget(0, rt.get()), D3D_OK);
         ASSERT_EQ(Device->SetTexture(0, tex.get()), D3D_OK);
         ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
         ASSERT_EQ(Device->SetTexture(0, nullptr), D3D_OK);
       },
       rt.get(), 8, 8},
      {"blended onto by its own alpha",
       [&] {
         // Colour x 0 + target x target alpha: the target's colour where its alpha counts as 1.
         ASSERT_EQ(Device->SetRenderTarget(0, back.get()), D3D_OK);
         Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
         Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
         ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
         Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
       },
       back.get(), 64, 32},
      {"copied into a surface with alpha",
       [&] { ASSERT_EQ(Device->StretchRect(back.get(), nullptr, rt.get(), nullptr, D3DTEXF_POINT), D3D_OK); },
       rt.get(), 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(Device->ColorFill(rt.get(), nullptr, 0x00000000), D3D_OK);
    c.Do();
    const auto px = Read(c.Result, c.W, c.H);
    for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(px[i], 0xFF336699u) << i;
  }
  // The back buffer's storage alpha is see-through; read back and presented it is opaque.
  ASSERT_EQ(Device->SetRenderTarget(0, back.get()), D3D_OK);
  ASSERT_EQ(Device->Present(nullptr, nullptr, nullptr, 0), D3D_OK);
  Ref<IGpuSurface> sys;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(Device->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(lr), D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[0], 0xFF336699u);
}

// A present makes the back buffer the front buffer without copying it: the surface the caller
// holds stays the back buffer, drawing on it after the present changes the next frame only, and
// each present shows the frame drawn last (over several presents, so both buffers take turns).
TEST_F(GlDeviceTest, PresentsShowTheFrameDrawnLastWhileTheBackBufferObjectStays) {
  Ref<IGpuSurface> back;
  ASSERT_EQ(Device->GetBackBuffer(0, back), D3D_OK);
  Ref<IGpuSurface> sys;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(64, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(Device->SetRenderTarget(0, back.get()), D3D_OK);
  const uint32_t colours[] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0};
  for (uint32_t c : colours) {
    SCOPED_TRACE(c);
    // Half the frame filled, half drawn as a square: fills and draws both reach the target.
    const D3DRECT left{0, 0, 32, 32};
    ASSERT_EQ(Device->ColorFill(back.get(), &left, c), D3D_OK);
    TTriVertex v[4];
    Quad(v, 32, 0, 64, 32, c);
    ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
    ASSERT_EQ(Device->Present(nullptr, nullptr, nullptr, 0), D3D_OK);
    Ref<IGpuSurface> now;
    ASSERT_EQ(Device->GetBackBuffer(0, now), D3D_OK);
    EXPECT_EQ(now.get(), back.get());
    ASSERT_EQ(Device->ColorFill(back.get(), nullptr, 0xFF000000), D3D_OK);
    ASSERT_EQ(Device->GetFrontBufferData(sys.get()), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(sys->LockRect(lr), D3D_OK);
    const auto* px = static_cast<const uint32_t*>(lr.pBits);
    for (int i = 0; i < 64 * 32; ++i) ASSERT_EQ(px[i], c) << i;
  }
}

// A copy into a surface may wait for the next use of the device and be dropped by a draw that
// hides all of it: every sequence gives the pixels it gives when the copy is read back before the
// draw. Where part of the copy stays in sight, that part shows it.
TEST_F(GlDeviceTest, ACopyThatTheNextDrawHidesGivesThePixelsOfTheCopyMadeFirst) {
  Ref<IGpuSurface> back, other, source;
  ASSERT_EQ(Device->GetBackBuffer(0, back), D3D_OK);
  ASSERT_EQ(Device->CreateRenderTarget(64, 32, D3DFMT_A8R8G8B8, 0, 0, false, other), D3D_OK);
  Ref<IGpuTexture> sourceTexture;
  ASSERT_EQ(Device->CreateTexture(64, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, sourceTexture), D3D_OK);
  ASSERT_EQ(sourceTexture->GetSurfaceLevel(0, source), D3D_OK);
  const std::vector<uint32_t> copied(64 * 32, 0x80C04000), later(64 * 32, 0xFF00C0C0);
  constexpr uint32_t kCopied = 0x80C04000, kBlue = 0xFF0000FF, kBackground = 0xFF202020;
  struct TCase {
    const char* Name;
    D3DRECT Copy;
    std::function<void(TTriVertex*)> Draw;  // on the copy's destination unless it sets another target
    int X, Y;                               // a pixel that must show the copy afterwards (-1: none)
  };
  auto opaque = [&](TTriVertex* v, uint32_t Squares) { ASSERT_EQ(Device->DrawQuads(v, Squares), D3D_OK); };
  IGpuSurface* elsewhere = nullptr;  // the surface that is not the copy's destination
  const TCase cases[] = {
      {"one opaque square over all", {0, 0, 64, 32}, [&](TTriVertex* v) { Quad(v, 0, 0, 64, 32, kBlue); opaque(v, 1); }, -1, -1},
      {"two opaque squares sharing an edge", {0, 0, 64, 32},
       [&](TTriVertex* v) {
         Quad(v, 0, 0, 32, 32, kBlue);
         Quad(v + 4, 32, 0, 64, 32, kBlue);
         opaque(v, 2);
       },
       -1, -1},
      {"an opaque square over the copy's rectangle", {8, 4, 56, 28},
       [&](TTriVertex* v) { Quad(v, 8, 4, 56, 28, kBlue); opaque(v, 1); }, -1, -1},
      {"an opaque square one pixel short", {8, 4, 56, 28},
       [&](TTriVertex* v) { Quad(v, 8, 4, 55, 28, kBlue); opaque(v, 1); }, 55, 10},
      {"an opaque square over half", {0, 0, 64, 32}, [&](TTriVertex* v) { Quad(v, 0, 0, 32, 32, kBlue); opaque(v, 1); }, 40, 5},
      {"a blended square over all", {0, 0, 64, 32},
       [&](TTriVertex* v) {
         Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         Quad(v, 0, 0, 64, 32, 0x80FFFFFF);
         opaque(v, 1);
         Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
       },
       -1, -1},
      {"an opaque square over all inside a smaller viewport", {0, 0, 64, 32},
       [&](TTriVertex* v) {
         Device->SetViewport(D3DVIEWPORT9{0, 0, 32, 32, 0, 1});
         Quad(v, 0, 0, 64, 32, kBlue);
         opaque(v, 1);
       },
       50, 20},
      {"a square over all with its corners out of order", {0, 0, 64, 32},
       [&](TTriVertex* v) {
         Quad(v, 0, 0, 64, 32, kBlue);
         std::swap(v[1], v[2]);
         opaque(v, 1);
       },
       -1, -1},
      {"an opaque square over all of another surface", {0, 0, 64, 32},
       [&](TTriVertex* v) {
         Device->SetRenderTarget(0, elsewhere);
         Quad(v, 0, 0, 64, 32, kBlue);
         opaque(v, 1);
       },
       10, 10},
      {"the copy's source rewritten before an opaque square over half", {0, 0, 64, 32},
       [&](TTriVertex* v) {
         ASSERT_EQ(sourceTexture->UpdateRect(nullptr, later.data(), 64 * 4), D3D_OK);
         Quad(v, 0, 0, 32, 32, kBlue);
         opaque(v, 1);
       },
       40, 5},
  };
  for (IGpuSurface* target : {back.get(), other.get()}) {
    elsewhere = target == back.get() ? other.get() : back.get();
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (target == back.get() ? " (back buffer)" : " (surface with alpha)"));
      auto play = [&](bool ReadBetween) {
        EXPECT_EQ(Device->ColorFill(back.get(), nullptr, kBackground), D3D_OK);
        EXPECT_EQ(Device->ColorFill(other.get(), nullptr, kBackground), D3D_OK);
        EXPECT_EQ(sourceTexture->UpdateRect(nullptr, copied.data(), 64 * 4), D3D_OK);
        Device->SetRenderTarget(0, target);
        EXPECT_EQ(Device->StretchRect(source.get(), nullptr, target, &c.Copy, D3DTEXF_POINT), D3D_OK);
        if (ReadBetween) Read(target, 64, 32);
        TTriVertex v[8];
        c.Draw(v);
        return Read(target, 64, 32);
      };
      const std::vector<uint32_t> first = play(true), waited = play(false);
      EXPECT_EQ(waited, first);
      if (c.X >= 0) {
        const uint32_t expected = target == back.get() ? kCopied | 0xFF000000u : kCopied;
        EXPECT_EQ(waited[size_t(c.Y) * 64 + size_t(c.X)], expected);
      }
    }
  }
}

TEST_F(GlDeviceTest, StretchRectAndViewportClipAndResetResizesTheBackBuffer) {
  Ref<IGpuSurface> a, b;
  ASSERT_EQ(Device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, 0, 0, false, a), D3D_OK);
  ASSERT_EQ(Device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 0, 0, false, b), D3D_OK);
  D3DRECT r{0, 0, 2, 4};
  Device->ColorFill(a.get(), nullptr, 0xFF0000FF);
  Device->ColorFill(a.get(), &r, 0xFFFF0000);
  ASSERT_EQ(Device->StretchRect(a.get(), nullptr, b.get(), nullptr, D3DTEXF_POINT), D3D_OK);
  auto px = Read(b.get(), 8, 8);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  EXPECT_EQ(px[3], 0xFFFF0000u);
  EXPECT_EQ(px[4], 0xFF0000FFu);
  EXPECT_EQ(px[63], 0xFF0000FFu);

  Device->SetRenderTarget(0, b.get());
  Device->SetViewport(D3DVIEWPORT9{0, 0, 4, 8, 0, 1});
  TTriVertex v[4];
  Quad(v, 0, 0, 8, 8, 0xFF00FF00);
  Device->DrawQuads(v, 1);
  px = Read(b.get(), 8, 8);
  EXPECT_EQ(px[3], 0xFF00FF00u);
  EXPECT_EQ(px[4], 0xFF0000FFu);

  Params.BackBufferWidth = 20;
  Params.BackBufferHeight = 10;
  ASSERT_EQ(Device->Reset(Params), D3D_OK);
  Ref<IGpuSurface> back;
  Device->GetBackBuffer(0, back);
  D3DSURFACE_DESC d;
  back->GetDesc(d);
  EXPECT_EQ(d.Width, 20u);
  EXPECT_EQ(d.Height, 10u);
}

TEST_F(GlDeviceTest, MultisampledTargetsResolveOnReadBack) {
  D3DCAPS9 caps;
  Device->GetDeviceCaps(caps);
  if (caps.MaxSamples < 4) GTEST_SKIP() << "renderer offers fewer than 4 samples";
  Ref<IGpuSurface> rt;
  ASSERT_EQ(Device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, 4, 0, false, rt), D3D_OK);
  ASSERT_EQ(Device->ColorFill(rt.get(), nullptr, 0xFF204060), D3D_OK);
  const auto px = Read(rt.get(), 8, 8);
  EXPECT_EQ(px[0], 0xFF204060u);
  EXPECT_EQ(px[63], 0xFF204060u);
  Ref<IGpuSurface> bad;
  EXPECT_EQ(Device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, caps.MaxSamples * 2, 0, false, bad), D3DERR_INVALIDCALL);
}

TEST_F(GlDeviceTest, MemoryBudgetRefusesWhatDoesNotFitAndCountsWhatIsReleased) {
  const uint64_t before = Device->GetAvailableTextureMem();
  EXPECT_GT(before, 0u);
  {
    Ref<IGpuTexture> t;
    ASSERT_EQ(Device->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, t), D3D_OK);
    if (before <= (64ull << 20)) {  // the configured budget applies (no driver memory query)
      EXPECT_EQ(Device->GetAvailableTextureMem(), before - 256 * 256 * 4);
      Ref<IGpuTexture> huge;
      EXPECT_EQ(Device->CreateTexture(4096, 4096, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, huge),
                D3DERR_OUTOFVIDEOMEMORY);
      EXPECT_FALSE(huge);
    }
  }
  EXPECT_EQ(Device->GetAvailableTextureMem(), before);
  EXPECT_EQ(Device->TestCooperativeLevel(), D3D_OK);
}

// A texture given up leaves its storage to the next one of its size, levels and format, and a
// texture asked for ahead is made on the device's loader thread in a context of its own: either
// way the new texture shows what was written to it, at every mip level, and never the old one's
// pixels, one without alpha samples opaque, and the memory budget counts neither.
TEST_F(GlDeviceTest, ANewTextureInTheStorageOfAnOldOneShowsOnlyItsOwnPixels) {
  Ref<IGpuSurface> rt;
  ASSERT_EQ(Device->CreateRenderTarget(16, 8, D3DFMT_A8R8G8B8, 0, 0, false, rt), D3D_OK);
  ASSERT_EQ(Device->SetRenderTarget(0, rt.get()), D3D_OK);
  const uint64_t before = Device->GetAvailableTextureMem();
  // Minified to 2 x 2 with linear mip filtering: the picture comes from the small levels.
  Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  Device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  struct Case {
    uint32_t Colour;
    D3DFORMAT Format;
    uint32_t Size, Levels;
    bool MadeAhead;  // asked for with PrepareTexture first
  };
  const Case cases[] = {{0xFFFF0000, D3DFMT_A8R8G8B8, 8, 4, false}, {0xFF00FF00, D3DFMT_A8R8G8B8, 8, 4, false},
                        {0xFF0000FF, D3DFMT_A8R8G8B8, 8, 4, false}, {0xFFFFFF00, D3DFMT_X8R8G8B8, 8, 4, false},
                        {0x80FF00FF, D3DFMT_A8R8G8B8, 16, 5, true}, {0x0000FFFF, D3DFMT_X8R8G8B8, 16, 5, true},
                        {0xFF808080, D3DFMT_A8R8G8B8, 16, 5, true}};
  std::vector<std::pair<uint32_t, D3DFORMAT>> asked;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Colour);
    if (c.MadeAhead) {
      const bool ready = Device->PrepareTexture(c.Size, c.Size, 0, 0, c.Format, D3DPOOL_MANAGED);
      // A kind asked for the first time is made on the loader thread; CreateTexture waits for it.
      const bool first = std::find(asked.begin(), asked.end(), std::pair{c.Size, c.Format}) == asked.end();
      EXPECT_TRUE(!first || !ready);
      asked.emplace_back(c.Size, c.Format);
    }
    Ref<IGpuTexture> tex;
    ASSERT_EQ(Device->CreateTexture(c.Size, c.Size, 0, 0, c.Format, D3DPOOL_MANAGED, tex), D3D_OK);
    ASSERT_EQ(tex->GetLevelCount(), c.Levels);
    const std::vector<uint32_t> texels(size_t(c.Size) * c.Size, c.Colour);
    ASSERT_EQ(tex->UpdateRect(nullptr, texels.data(), int32_t(c.Size * 4)), D3D_OK);
    ASSERT_EQ(Device->ColorFill(rt.get(), nullptr, 0xFF000000), D3D_OK);
    ASSERT_EQ(Device->SetTexture(0, tex.get()), D3D_OK);
    TTriVertex v[4];
    Quad(v, 4, 2, 6, 4, 0xFFFFFFFF);
    ASSERT_EQ(Device->DrawQuads(v, 1), D3D_OK);
    ASSERT_EQ(Device->SetTexture(0, nullptr), D3D_OK);
    const uint32_t expected = c.Format == D3DFMT_X8R8G8B8 ? c.Colour | 0xFF000000u : c.Colour;
    const auto px = Read(rt.get(), 16, 8);
    for (int y = 2; y < 4; ++y)
      for (int x = 4; x < 6; ++x) EXPECT_EQ(px[size_t(y) * 16 + size_t(x)], expected) << x << "," << y;
  }
  EXPECT_EQ(Device->GetAvailableTextureMem(), before);
}

TEST_F(GlDeviceTest, CustomProgramsCompileOrAreRefused) {
  Ref<IGpuProgram> p;
  const std::string vs =
      "#version 330 core\nlayout(location=0) in vec4 aPos;\nuniform vec2 uTargetSize;\n"
      "void main(){ gl_Position = vec4((aPos.xy + 0.5) / uTargetSize * 2.0 - 1.0, 0.0, 1.0); }\n";
  const std::string fs = "#version 330 core\nuniform vec4 uColor;\nout vec4 o;\nvoid main(){ o = uColor; }\n";
  ASSERT_EQ(Device->CreateProgram(vs, fs, p), D3D_OK);
  EXPECT_EQ(Device->CreateProgram(vs, "not glsl", p), D3DERR_INVALIDCALL);
  ASSERT_EQ(Device->CreateProgram(vs, fs, p), D3D_OK);
  Ref<IGpuSurface> rt;
  Device->CreateRenderTarget(4, 4, D3DFMT_A8R8G8B8, 0, 0, false, rt);
  Device->SetRenderTarget(0, rt.get());
  Device->SetProgram(p.get());
  const float c[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  Device->SetProgramConstant("uColor", c);
  TTriVertex v[4];
  Quad(v, 0, 0, 4, 4, 0);
  Device->DrawQuads(v, 1);
  Device->SetProgram(nullptr);
  EXPECT_EQ(Read(rt.get(), 4, 4)[5], 0xFF00FF00u);
}

}  // namespace
