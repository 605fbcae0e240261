// A software rasteriser is the reference device, never the hardware one: on a machine whose only
// renderer is the processor's (Mesa llvmpipe here), a provider that does not count it as hardware
// offers no HAL device, and QB_GPU_SOFTWARE_AS_HARDWARE=1 makes it count.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempFolders.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_gl_software_rasterizer {

using namespace qb;
using namespace qb::gpu;

TEST(SoftwareRasterizer, RendererNames) {
  const std::pair<const char*, bool> names[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
      {"LLVMPIPE", true},
      {"lavapipe", true},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl", false},
      {"", false},
  };
  for (const auto& [name, software] : names) EXPECT_EQ(IsSoftwareRasterizer(name), software) << name;
}

// EGL surfaceless as a window's provider would be: the rasteriser counts as hardware only when
// the environment says so.
class TStrictProvider final : public IGpuContextProvider {
 public:
  bool Available() override { return FEgl.Available(); }
  uint32_t ScreenCount() override { return FEgl.ScreenCount(); }
  D3DDISPLAYMODE ScreenMode(uint32_t Screen) override { return FEgl.ScreenMode(Screen); }
  uint32_t PresentIntervals() override { return FEgl.PresentIntervals(); }
  std::unique_ptr<IGpuContext> CreateContext(uint32_t Screen, IGpuWindow* Window, bool Software) override {
    return FEgl.CreateContext(Screen, Window, Software);
  }

 private:
  TEglSurfacelessProvider FEgl;
};

TEST(SoftwareRasterizer, IsNoHardwareDeviceUnlessTheSwitchSaysSo) {
  {
    // What renders here: only a software rasteriser makes the rest of the test meaningful.
    Ref<IGpuSystem> egl = NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>());
    if (egl->GetAdapterCount() == 0) GTEST_SKIP() << "EGL surfaceless is not available";
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(egl->GetAdapterIdentifier(0, 0, id), D3D_OK);
    if (!IsSoftwareRasterizer(id.Description)) GTEST_SKIP() << "this machine renders on " << id.Description;
    D3DCAPS9 caps;
    EXPECT_EQ(egl->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps), D3D_OK);  // tests and tools count it
  }
  for (const char* value : {static_cast<const char*>(nullptr), "0", "yes", "1"}) {
    SCOPED_TRACE(value ? value : "(unset)");
    test::EnvScope sw(SoftwareAsHardwareVariable, value);
    const bool hardware = value && std::string(value) == "1";
    Ref<IGpuSystem> system = NewGlGpuSystem(std::make_shared<TStrictProvider>());
    D3DCAPS9 caps;
    EXPECT_EQ(system->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps) == D3D_OK, hardware);
    EXPECT_EQ(system->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true) == D3D_OK, hardware);
    TOffscreenGpuWindow window{16, 16};
    Ref<IGpuDevice> device;
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = 16;
    params.BackBufferHeight = 16;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.hDeviceWindow = &window;
    EXPECT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, &window, 0, params, device) == D3D_OK, hardware);
  }
}

}  // namespace test_gl_software_rasterizer
