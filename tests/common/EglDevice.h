#pragma once
// A GPU device on EGL surfaceless for tests that compare the card's frames with the software
// ones: an offscreen window of the given size, the device started on it, and an active pool.
// Up() is false where no EGL device can be made; the test then reports that itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "bitmap/Bitmap32.h"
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

// The pixels of Texture's first tile, read back from the card into Into (of the tile's size).
inline void ReadBackTexture(d3d::TW9DirectX* DX, d3d::TWTexture* Texture, TBitmap32& Into) {
  Ref<gpu::IGpuSurface> plain;
  ASSERT_EQ(DX->D3DDevice()->CreateOffscreenPlainSurface(Into.GetWidth(), Into.GetHeight(), d3d::D3DFMT_A8R8G8B8,
                                                         gpu::D3DPOOL_SYSTEMMEM, plain),
            d3d::D3D_OK);
  Ref<gpu::IGpuSurface> surface = Texture->GetSurface(0, 0);
  ASSERT_EQ(DX->D3DDevice()->GetRenderTargetData(surface.get(), plain.get()), d3d::D3D_OK);
  gpu::D3DLOCKED_RECT l;
  ASSERT_EQ(plain->LockRect(l), d3d::D3D_OK);
  for (int32_t y = 0; y < Into.GetHeight(); ++y)
    std::copy_n(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch), Into.GetWidth(),
                Into.GetScanLine(y));
  plain->UnlockRect();
}

}  // namespace qb::test
