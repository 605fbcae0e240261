#pragma once
// What the adapters can do, asked once of the GPU system and kept as a tree: adapters with
// their display modes and devices, devices with their acceptable combinations of adapter
// format, back-buffer format and windowed flag, each with its depth/stencil formats,
// multisample types and qualities, conflicts, vertex-processing types and present intervals.
// The records are values: the settings keep copies that outlive a new enumeration.
#include <functional>
#include <vector>

#include "direct3d/D3DTools.h"
#include "platform/gpu/GpuDevice.h"

namespace qb::d3d {

struct TD3DDSMSConflict {
  D3DFORMAT DSFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE MSType = D3DMULTISAMPLE_NONE;
  bool operator==(const TD3DDSMSConflict&) const = default;
};

using TDisplayModeList = std::vector<D3DDISPLAYMODE>;
using TFormatList = std::vector<D3DFORMAT>;
using TMultiSampleTypeList = std::vector<D3DMULTISAMPLE_TYPE>;
using TMultiSampleQualityList = std::vector<uint32_t>;
using TDSMSConflictList = std::vector<TD3DDSMSConflict>;
using TVertexProcessingTypeList = std::vector<TVertexProcessingType>;
using TPresentIntervalList = std::vector<uint32_t>;

struct Td3dDeviceCombo {
  int32_t AdapterOrdinal = 0;
  D3DDEVTYPE DevType = D3DDEVTYPE_HAL;
  D3DFORMAT AdapterFormat = D3DFMT_UNKNOWN;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  bool IsWindowed = false;
  TFormatList DepthStencilFormatList;
  TMultiSampleTypeList MultiSampleTypeList;
  TMultiSampleQualityList MultiSampleQualityList;  // quality levels of each type
  TDSMSConflictList DSMSConflictList;
  TVertexProcessingTypeList VertexProcessingTypeList;
  TPresentIntervalList PresentIntervalList;
};
using TDeviceComboList = std::vector<Td3dDeviceCombo>;

struct Td3dDeviceInfo {
  int32_t AdapterOrdinal = 0;
  D3DDEVTYPE DevType = D3DDEVTYPE_HAL;
  D3DCAPS9 Caps;
  TDeviceComboList DeviceComboList;
};
using TDeviceInfoList = std::vector<Td3dDeviceInfo>;

struct Td3dAdapterInfo {
  int32_t AdapterOrdinal = 0;
  D3DADAPTER_IDENTIFIER9 AdapterIdentifier;
  TDisplayModeList DisplayModeList;
  TDeviceInfoList DeviceInfoList;
};
using TAdapterInfoList = std::vector<Td3dAdapterInfo>;

// Asked once per vertex-processing candidate; answers whether the application accepts it.
using TConfirmDeviceCallbackEvent = std::function<bool(const D3DCAPS9& Caps, TVertexProcessingType VertexProcessingType,
                                                       D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat)>;

// List helpers: add unless listed (modes compare all four fields), and membership.
void AddDisplayMode(TDisplayModeList& List, const D3DDISPLAYMODE& Mode);
void AddFormat(TFormatList& List, D3DFORMAT Format);
bool ListContains(const TPresentIntervalList& List, uint32_t Value);
bool ListContains(const TFormatList& List, D3DFORMAT Value);

class TD3DEnumeration {
 public:
  TD3DEnumeration() = default;

  void SetD3D(Ref<gpu::IGpuSystem> D3D) { Fd3d = std::move(D3D); }
  const Ref<gpu::IGpuSystem>& D3D() const { return Fd3d; }
  // E_FAIL without a GPU system; else 0 or the first negative result of a device enumeration.
  HResult Enumerate();

  TConfirmDeviceCallbackEvent ConfirmDeviceCallback;
  // Stored only: the mode filter uses the fixed 320 x 240.
  uint32_t AppMinFullscreenWidth = 320;
  uint32_t AppMinFullscreenHeight = 240;
  uint32_t AppMinColorChannelBits = 5;
  uint32_t AppMinAlphaChannelBits = 0;
  uint32_t AppMinDepthBits = 15;
  uint32_t AppMinStencilBits = 0;
  bool AppUsesDepthBuffer = false;
  bool AppUsesMixedVP = false;  // stored only: mixed processing is offered with hardware T&L
  bool AppRequiresWindowed = false;
  bool AppRequiresFullscreen = false;
  TFormatList FAllowedAdapterFormatList;
  TAdapterInfoList AdapterInfoList;

 private:
  HResult EnumerateDevices(Td3dAdapterInfo& Adapter, const TFormatList& AdapterFormats);
  HResult EnumerateDeviceCombos(Td3dDeviceInfo& Device, const TFormatList& AdapterFormats);
  void BuildDepthStencilFormatList(Td3dDeviceCombo& Combo);
  void BuildMultiSampleTypeList(Td3dDeviceCombo& Combo);
  void BuildDSMSConflictList(Td3dDeviceCombo& Combo);
  void BuildVertexProcessingTypeList(const Td3dDeviceInfo& Device, Td3dDeviceCombo& Combo);
  void BuildPresentIntervalList(const Td3dDeviceInfo& Device, Td3dDeviceCombo& Combo);

  Ref<gpu::IGpuSystem> Fd3d;
};

// One chosen combination for windowed and one for full-screen use; the accessors answer for
// whichever is current.
class TD3DSettings {
 public:
  bool IsWindowed() const { return FIsWindowed; }
  void SetIsWindowed(bool Value) { FIsWindowed = Value; }

  Td3dAdapterInfo AdapterInfo() const { return FIsWindowed ? Windowed_AdapterInfo : Fullscreen_AdapterInfo; }
  Td3dDeviceInfo DeviceInfo() const { return FIsWindowed ? Windowed_DeviceInfo : Fullscreen_DeviceInfo; }
  Td3dDeviceCombo DeviceCombo() const { return FIsWindowed ? Windowed_DeviceCombo : Fullscreen_DeviceCombo; }
  int32_t AdapterOrdinal() const { return CurCombo().AdapterOrdinal; }
  D3DDEVTYPE DevType() const { return CurCombo().DevType; }
  D3DFORMAT BackBufferFormat() const { return CurCombo().BackBufferFormat; }
  D3DDISPLAYMODE DisplayMode() const { return FIsWindowed ? Windowed_DisplayMode : Fullscreen_DisplayMode; }
  void SetDisplayMode(const D3DDISPLAYMODE& V) { (FIsWindowed ? Windowed_DisplayMode : Fullscreen_DisplayMode) = V; }
  D3DFORMAT DepthStencilBufferFormat() const {
    return FIsWindowed ? Windowed_DepthStencilBufferFormat : Fullscreen_DepthStencilBufferFormat;
  }
  void SetDepthStencilBufferFormat(D3DFORMAT V) {
    (FIsWindowed ? Windowed_DepthStencilBufferFormat : Fullscreen_DepthStencilBufferFormat) = V;
  }
  D3DMULTISAMPLE_TYPE MultisampleType() const {
    return FIsWindowed ? Windowed_MultisampleType : Fullscreen_MultisampleType;
  }
  void SetMultisampleType(D3DMULTISAMPLE_TYPE V) {
    (FIsWindowed ? Windowed_MultisampleType : Fullscreen_MultisampleType) = V;
  }
  uint32_t MultisampleQuality() const {
    return FIsWindowed ? Windowed_MultisampleQuality : Fullscreen_MultisampleQuality;
  }
  void SetMultisampleQuality(uint32_t V) {
    (FIsWindowed ? Windowed_MultisampleQuality : Fullscreen_MultisampleQuality) = V;
  }
  TVertexProcessingType VertexProcessingType() const {
    return FIsWindowed ? Windowed_VertexProcessingType : Fullscreen_VertexProcessingType;
  }
  void SetVertexProcessingType(TVertexProcessingType V) {
    (FIsWindowed ? Windowed_VertexProcessingType : Fullscreen_VertexProcessingType) = V;
  }
  uint32_t PresentInterval() const { return FIsWindowed ? Windowed_PresentInterval : Fullscreen_PresentInterval; }
  void SetPresentInterval(uint32_t V) { (FIsWindowed ? Windowed_PresentInterval : Fullscreen_PresentInterval) = V; }

  bool FIsWindowed = true;
  Td3dAdapterInfo Windowed_AdapterInfo;
  Td3dDeviceInfo Windowed_DeviceInfo;
  Td3dDeviceCombo Windowed_DeviceCombo;
  D3DDISPLAYMODE Windowed_DisplayMode;
  D3DFORMAT Windowed_DepthStencilBufferFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE Windowed_MultisampleType = D3DMULTISAMPLE_NONE;
  uint32_t Windowed_MultisampleQuality = 0;
  TVertexProcessingType Windowed_VertexProcessingType = SOFTWARE_VP;
  uint32_t Windowed_PresentInterval = 0;
  int32_t Windowed_Width = 0;
  int32_t Windowed_Height = 0;
  Td3dAdapterInfo Fullscreen_AdapterInfo;
  Td3dDeviceInfo Fullscreen_DeviceInfo;
  Td3dDeviceCombo Fullscreen_DeviceCombo;
  D3DDISPLAYMODE Fullscreen_DisplayMode;
  D3DFORMAT Fullscreen_DepthStencilBufferFormat = D3DFMT_UNKNOWN;
  D3DMULTISAMPLE_TYPE Fullscreen_MultisampleType = D3DMULTISAMPLE_NONE;
  uint32_t Fullscreen_MultisampleQuality = 0;
  TVertexProcessingType Fullscreen_VertexProcessingType = SOFTWARE_VP;
  uint32_t Fullscreen_PresentInterval = 0;

 private:
  const Td3dDeviceCombo& CurCombo() const { return FIsWindowed ? Windowed_DeviceCombo : Fullscreen_DeviceCombo; }
};

}  // namespace qb::d3d
