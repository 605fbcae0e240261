#pragma once
// A scripted GPU for tests of the device engine: a system with adapters, modes and caps as the
// test describes them, and devices that record every call and answer what the script says
// (lost devices, failing resets and presents, refused creations, little video memory).
// Surfaces keep real pixels (colour fills, copies, present and front-buffer read-back work);
// squares are recorded, not drawn.
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/gpu/GpuDevice.h"

namespace qb::gpu {

// What the fake answers, shared by the system and every device it made.
struct TFakeGpuScript {
  // Answers of TestCooperativeLevel, taken from the front; 0 when empty.
  std::deque<HResult> CooperativeLevel;
  // Answers of Reset; 0 when empty.
  std::deque<HResult> ResetResults;
  // Answers of Present; 0 when empty.
  std::deque<HResult> PresentResults;
  // Answers of CreateDevice; 0 when empty.
  std::deque<HResult> CreateResults;
  // Answers of resource creations (textures, render targets, surfaces); 0 when empty.
  std::deque<HResult> ResourceResults;
  uint64_t AvailableTextureMem = 256ull << 20;
  uint64_t TotalVideoMem = 512ull << 20;
  // Every call, as "Name args" (see FakeGpu.cpp for the forms).
  std::vector<std::string> Calls;
  // Called with every recorded call (tests advance a clock from here, say).
  std::function<void(const std::string&)> OnCall;

  void Record(std::string Call) {
    Calls.push_back(std::move(Call));
    if (OnCall) OnCall(Calls.back());
  }

  // The number of recorded calls that start with Prefix.
  int32_t Count(const std::string& Prefix) const;
  void Clear() { Calls.clear(); }
};

struct TFakeGpuAdapter {
  D3DADAPTER_IDENTIFIER9 Identifier;
  D3DDISPLAYMODE Desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
  // Modes per format; empty: the desktop mode alone.
  std::vector<D3DDISPLAYMODE> Modes;
  std::vector<D3DDEVTYPE> DeviceTypes{D3DDEVTYPE_HAL};
  D3DCAPS9 Caps;
  // The renderer is a software rasteriser that does not count as hardware: the capabilities of
  // its hardware device cannot be had (GPUERR_SOFTWARERASTERIZER).
  bool SoftwareRasterizer = false;
  // Accepted back-buffer formats (any adapter format of the modes).
  std::vector<D3DFORMAT> BackBufferFormats{D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8};
  bool AllowWindowed = true;
  bool AllowFullscreen = true;
  // Multisample types (2..16) accepted, each with one quality level.
  std::set<D3DMULTISAMPLE_TYPE> MultiSampleTypes{2, 4, 8};
  std::vector<D3DFORMAT> DepthFormats{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};

  TFakeGpuAdapter();
};

class TFakeGpuSystem;

// Makes a system with one adapter of the default description (1024 x 768 at 60 Hz, HAL).
Ref<TFakeGpuSystem> NewFakeGpuSystem(std::shared_ptr<TFakeGpuScript> Script = nullptr);

class TFakeGpuSystem : public Implements<TInterfacedObject, IGpuSystem> {
  QB_CLASS(TFakeGpuSystem, TInterfacedObject)
 public:
  TFakeGpuSystem();
  uint32_t GetAdapterCount() override;
  HResult GetAdapterIdentifier(uint32_t Adapter, uint32_t Flags, D3DADAPTER_IDENTIFIER9& Identifier) override;
  uint32_t GetAdapterModeCount(uint32_t Adapter, D3DFORMAT Format) override;
  HResult EnumAdapterModes(uint32_t Adapter, D3DFORMAT Format, uint32_t Mode, D3DDISPLAYMODE& DisplayMode) override;
  HResult GetAdapterDisplayMode(uint32_t Adapter, D3DDISPLAYMODE& DisplayMode) override;
  HResult GetDeviceCaps(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DCAPS9& Caps) override;
  HResult CheckDeviceType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                          bool Windowed) override;
  HResult CheckDeviceFormat(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, uint32_t Usage,
                            D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
  HResult CheckDepthStencilMatch(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
  HResult CheckDeviceMultiSampleType(uint32_t Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, bool Windowed,
                                     D3DMULTISAMPLE_TYPE MultiSampleType, uint32_t* QualityLevels) override;
  HResult CreateDevice(uint32_t Adapter, D3DDEVTYPE DeviceType, IGpuWindow* FocusWindow, uint32_t BehaviorFlags,
                       D3DPRESENT_PARAMETERS& Params, Ref<IGpuDevice>& Device) override;

  std::vector<TFakeGpuAdapter> Adapters;
  std::shared_ptr<TFakeGpuScript> Script;
  // The device made last (null before the first).
  Ref<IGpuDevice> LastDevice;

 private:
  const TFakeGpuAdapter* Find(uint32_t Adapter, D3DDEVTYPE DeviceType) const;
};

}  // namespace qb::gpu
