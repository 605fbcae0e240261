#pragma once
// Where OpenGL contexts come from: a provider lists the screens (their current modes) and makes
// an OpenGL 3.3 core context for a window. EGL surfaceless serves tests and headless tools; the
// player's Qt windows bring their own provider.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/GpuDevice.h"

namespace qb::gpu {

class IGpuContext {
 public:
  virtual ~IGpuContext() = default;
  // Makes the context current on the calling thread; false when it cannot (the context is lost).
  virtual bool MakeCurrent() = 0;
  virtual bool IsCurrent() const = 0;
  virtual void DoneCurrent() = 0;
  // Whether the context has a window surface (framebuffer 0 shows on screen); a surfaceless
  // context keeps its pictures in framebuffer objects only.
  virtual bool HasWindowSurface() const = 0;
  virtual void SwapBuffers() = 0;
  // Sets the swap interval (0 immediate, 1 every vertical blank, ...); false when refused.
  virtual bool SetSwapInterval(int32_t Interval) = 0;
  // Called on this context's thread: a context without a window that shares this one's objects
  // (textures), for one other thread: the first thread that makes it current owns it, and it is
  // destroyed there. Null when the provider cannot make one.
  virtual std::unique_ptr<IGpuContext> CreateSharedContext() { return nullptr; }
};

class IGpuContextProvider {
 public:
  virtual ~IGpuContextProvider() = default;
  // Whether the provider can make contexts at all (EGL present, display initialised).
  virtual bool Available() = 0;
  virtual uint32_t ScreenCount() = 0;
  // The screen's current mode.
  virtual D3DDISPLAYMODE ScreenMode(uint32_t Screen) = 0;
  // The modes the screen offers (the current one among them); by default the current one alone,
  // as for a screen whose mode cannot be switched.
  virtual std::vector<D3DDISPLAYMODE> ScreenModes(uint32_t Screen) { return {ScreenMode(Screen)}; }
  // Which swap intervals the provider's contexts honour (Direct3D present-interval bits).
  virtual uint32_t PresentIntervals() = 0;
  // Whether the provider can make contexts on Mesa's software rasteriser (the reference device).
  virtual bool CanMakeSoftware() { return false; }
  // Whether a context whose renderer is a software rasteriser (IsSoftwareRasterizer of its
  // GL_RENDERER) may serve as the hardware device. By default it may not: the processor's
  // rasteriser is the reference device, the GPU player's support test then finds no hardware
  // device and the players fall back to the software player, which renders a show on the
  // processor several times faster. QB_GPU_SOFTWARE_AS_HARDWARE=1 says it may (GlGpu.h).
  virtual bool SoftwareRendererCountsAsHardware();
  // A new OpenGL 3.3 core context for the window (null: off-screen), on the software rasteriser
  // when Software; null when refused.
  virtual std::unique_ptr<IGpuContext> CreateContext(uint32_t Screen, IGpuWindow* Window, bool Software = false) = 0;
};

// EGL on Mesa's surfaceless platform: one screen of the given mode, contexts without surfaces;
// reference contexts on Mesa's software device where EGL lists one.
class TEglSurfacelessProvider final : public IGpuContextProvider {
 public:
  explicit TEglSurfacelessProvider(const D3DDISPLAYMODE& Screen = {1024, 768, 60, D3DFMT_X8R8G8B8});
  ~TEglSurfacelessProvider() override;
  bool Available() override;
  uint32_t ScreenCount() override { return Available() ? 1 : 0; }
  D3DDISPLAYMODE ScreenMode(uint32_t) override { return FScreen; }
  uint32_t PresentIntervals() override { return D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE; }
  // The software device of EGL's device platform (EGL_MESA_device_software).
  bool CanMakeSoftware() override;
  // Yes: surfaceless contexts serve tests and tools that compare the GL device's pictures with
  // the software ones, also on machines whose only renderer is the processor's.
  bool SoftwareRendererCountsAsHardware() override { return true; }
  std::unique_ptr<IGpuContext> CreateContext(uint32_t Screen, IGpuWindow* Window, bool Software = false) override;

  // The EGL display, shared by the provider and its contexts.
  struct Display;

 private:
  std::shared_ptr<Display> FDisplay, FSoftware;
  D3DDISPLAYMODE FScreen;
};

}  // namespace qb::gpu
