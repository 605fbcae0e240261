// The device component on a real OpenGL device (EGL surfaceless, Mesa llvmpipe).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/Clock.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_w9directx_gl {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

// Runs the device component on a headless OpenGL device and judges it by the pixels and states it
// gives back. Each test calls Loaded, then StartAll, fills the window's buffers with known colours
// and copies them into a system-memory surface that the CPU can read. The fixture supplies a
// hand-driven clock, a 96 x 64 offscreen window and a temporary program folder in which the
// screenshot is looked up. One test follows a frame from clear to screenshot, idle render and
// resize; the other checks that preparation passes leave buffers and device states unchanged.
class W9DirectXGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's folder.
    Folder = std::filesystem::temp_directory_path() / ("qb_glshots_" + std::to_string(::getpid()));
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    ::setenv("QB_PROGRAM_DIR", Folder.c_str(), 1);
    // The creator is in place before the component exists, so whichever step first asks for a GPU
    // system gets the GL one.
    SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    // Waits inside the component return at once, since time moves by hand here.
    DX->SleepProc = [](int32_t) {};
  }
  void TearDown() override {
    // The component goes while its window, the creator and the folder still exist.
    DX.reset();
    SetGpuSystemCreator(nullptr);
    ::unsetenv("QB_PROGRAM_DIR");
    std::filesystem::remove_all(Folder);
  }

  // Declaration order matters: ScopedTime refers to Clock, and DX holds a pointer to Win, so both
  // are destroyed before what they use.
  ManualClock Clock{1000};
  ScopedClock ScopedTime{Clock};
  TOffscreenGpuWindow Win{96, 64};
  std::unique_ptr<TW9DirectX> DX;
  std::filesystem::path Folder;
};

TEST_F(W9DirectXGlTest, StartsClearsPresentsAndReadsBackThePresentedFrame) {
  DX->Loaded();
  ASSERT_TRUE(DX->ErrorList.empty()) << DX->ErrorList.front();
  // The synthetic enumeration: one adapter, windowed on it, full screen at its desktop size.
  const TD3DSettings& s = DX->d3dSettings();
  EXPECT_TRUE(s.IsWindowed());
  EXPECT_EQ(s.Windowed_AdapterInfo.AdapterOrdinal, 0);
  EXPECT_EQ(s.Fullscreen_DisplayMode, (D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8}));
  EXPECT_EQ(s.Windowed_VertexProcessingType, HARDWARE_VP);

  ASSERT_EQ(DX->StartAll(), D3D_OK);
  ASSERT_TRUE(DX->D3DDevice());
  // A result of 0 from rfind at position 0 means the text starts with this prefix; the device name
  // after it may vary.
  EXPECT_EQ(DX->DeviceStats().rfind("HAL (hw vp): ", 0), 0u);
  EXPECT_EQ(DX->BackBufferDesc().Width, 96u);
  ASSERT_EQ(DX->ClearBackBufferAndPresent(0xFF336699), D3D_OK);

  Ref<IGpuSurface> sys;
  ASSERT_EQ(DX->D3DDevice()->CreateOffscreenPlainSurface(96, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  ASSERT_EQ(DX->D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(lr), D3D_OK);
  const auto* px = static_cast<const uint32_t*>(lr.pBits);
  // One flat index suffices because the rows are expected without gaps, 96 * 4 = 384 bytes each.
  for (int i = 0; i < 96 * 64; ++i) ASSERT_EQ(px[i], 0xFF336699u) << i;

  // The screenshot holds the presented frame.
  ASSERT_EQ(DX->Screenshot(""), D3D_OK);
  std::ifstream f(Folder / "screenshot_0001.bmp", std::ios::binary);
  std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // 54 bytes are the two BMP headers (14 + 40); the pixels add 24576, and 32-bit rows need no
  // padding.
  ASSERT_EQ(bmp.size(), 54u + 96u * 64u * 4u);
  // A little-endian 0xFF336699 lies in the file as 99 66 33 FF: blue, green, red, alpha.
  for (size_t i = 54; i < bmp.size(); i += 4) {
    ASSERT_EQ(bmp[i], 0x99) << i;
    ASSERT_EQ(bmp[i + 1], 0x66) << i;
    ASSERT_EQ(bmp[i + 2], 0x33) << i;
    ASSERT_EQ(bmp[i + 3], 0xFF) << i;
  }

  // One idle pass with a render handler that fills the back buffer, then a resize.
  DX->OnRender = [](TW9DirectX& Sender, bool&) {
    return Sender.D3DDevice()->ColorFill(Sender.GetBackBuffer(0).get(), nullptr, 0xFF00FF00);
  };
  Clock.AdvanceMs(20);
  ASSERT_EQ(DX->Render3DEnvironment(), D3D_OK);
  ASSERT_EQ(DX->D3DDevice()->GetFrontBufferData(sys.get()), D3D_OK);
  // The surface is still locked, so lr shows the newly copied frame without another LockRect.
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[0], 0xFF00FF00u);
  Win.Resize(50, 40);
  Win.Send(TGpuWindowEvent::ExitSizeMove);
  EXPECT_TRUE(DX->ErrorList.empty());
  EXPECT_EQ(DX->BackBufferDesc().Width, 50u);
  EXPECT_EQ(DX->BackBufferDesc().Height, 40u);
  DX->StopAll();
}

// The passes run ahead of a show's first frame draw nowhere the frames can see: the frame
// drawn into the back buffer and the presented one stay, and the device's target, viewport and
// states are again those the frames set up.
TEST_F(W9DirectXGlTest, PreparingTheFirstFramesLeavesFramesTargetAndStatesAsTheyWere) {
  DX->Loaded();
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  IGpuDevice* device = DX->D3DDevice().get();
  ASSERT_TRUE(device);
  ASSERT_EQ(DX->ClearBackBufferAndPresent(0xFF336699), D3D_OK);
  Ref<IGpuSurface> back = DX->GetBackBuffer(0);
  ASSERT_EQ(device->ColorFill(back.get(), nullptr, 0xFF00FF00), D3D_OK);
  // Smaller than the 96 x 64 target and off its origin, so a viewport reset to the full target
  // would be noticed.
  const D3DVIEWPORT9 viewport{8, 4, 40, 30, 0, 1};
  ASSERT_EQ(device->SetViewport(viewport), D3D_OK);
  struct TState {
    D3DRENDERSTATETYPE Type;
    uint32_t Value;
  };
  const TState states[] = {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ZERO}};
  for (const TState& s : states) device->SetRenderState(s.Type, s.Value);
  const std::pair<D3DSAMPLERSTATETYPE, uint32_t> samplerStates[] = {
      {D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP}, {D3DSAMP_MIPFILTER, D3DTEXF_LINEAR}};
  for (const auto& [type, value] : samplerStates) device->SetSamplerState(0, type, value);

  DX->PrepareSquareDrawing();
  Ref<IGpuSurface> target;
  ASSERT_EQ(device->GetRenderTarget(0, target), D3D_OK);
  EXPECT_EQ(target.get(), back.get());
  D3DVIEWPORT9 v;
  ASSERT_EQ(device->GetViewport(v), D3D_OK);
  EXPECT_EQ(v, viewport);
  for (const TState& s : states) {
    // Zero equals none of the expected states, so a getter that writes nothing fails the
    // comparison.
    uint32_t value = 0;
    device->GetRenderState(s.Type, value);
    EXPECT_EQ(value, s.Value) << s.Type;
  }
  for (const auto& [type, expected] : samplerStates) {
    uint32_t value = 0;
    device->GetSamplerState(0, type, value);
    EXPECT_EQ(value, expected) << type;
  }
  Ref<IGpuSurface> sys;
  ASSERT_EQ(device->CreateOffscreenPlainSurface(96, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys->LockRect(lr), D3D_OK);
  const auto* px = static_cast<const uint32_t*>(lr.pBits);
  // The back buffer is green and the front buffer still 0xFF336699, so the two readbacks cannot be
  // confused.
  ASSERT_EQ(device->GetRenderTargetData(back.get(), sys.get()), D3D_OK);
  for (int i = 0; i < 96 * 64; ++i) ASSERT_EQ(px[i], 0xFF00FF00u) << i;

  device->PrepareFirstFrames();
  ASSERT_EQ(device->GetFrontBufferData(sys.get()), D3D_OK);
  for (int i = 0; i < 96 * 64; ++i) ASSERT_EQ(px[i], 0xFF336699u) << i;
  DX->StopAll();
}

}  // namespace

}  // namespace test_w9directx_gl
