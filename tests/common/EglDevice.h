#pragma once
// A GPU device on EGL surfaceless for tests that compare the card's frames with the software
// ones: an offscreen window of the given size, the device started on it, and an active pool.
// Up() is false where no EGL device can be made; the test then reports that itself.
#include <cstdint>
#include <memory>

#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace qb::test {

class TEglDevice {
 public:
  TEglDevice(int32_t Width, int32_t Height) : FWin(Width, Height) {
    d3d::SetGpuSystemCreator([] { return gpu::NewGlGpuSystem(std::make_shared<gpu::TEglSurfacelessProvider>()); });
    FDX = std::make_unique<d3d::TW9DirectX>(&FWin);
    FDX->SleepProc = [](int32_t) {};
    FDX->Loaded();
    FUp = FDX->StartAll() == d3d::D3D_OK;
    if (!FUp) return;
    FDX->SetSquareBufferSize(4096);
    FPool = std::make_unique<d3d::TWPool>();
    FPool->SetDX(FDX.get());
    FPool->SetActive(true);
  }
  ~TEglDevice() {
    FPool.reset();
    if (FDX) FDX->StopAll();
    FDX.reset();
    d3d::SetGpuSystemCreator(nullptr);
  }
  TEglDevice(const TEglDevice&) = delete;
  TEglDevice& operator=(const TEglDevice&) = delete;

  bool Up() const noexcept { return FUp; }
  d3d::TW9DirectX* DX() const noexcept { return FDX.get(); }
  d3d::TWPool* Pool() const noexcept { return FPool.get(); }
  gpu::TOffscreenGpuWindow& Window() noexcept { return FWin; }

 private:
  gpu::TOffscreenGpuWindow FWin;
  std::unique_ptr<d3d::TW9DirectX> FDX;
  std::unique_ptr<d3d::TWPool> FPool;
  bool FUp = false;
};

}  // namespace qb::test
