/*
 * Collects what Direct3D offers as a tree: adapters with their display modes, device types below
 * them, and for each device the usable combinations of adapter format, back buffer format and
 * windowed state. Enumerate walks the adapters, EnumerateDevices the device types, and
 * EnumerateDeviceCombos fills each combination through the Build methods. Branches without a
 * usable combination are dropped on the way up, so a listed adapter has at least one. The App
 * limits and ConfirmDeviceCallback are read during the walk and must be set before it.
 */
#include "direct3d/D3DEnumeration.h"

#include <algorithm>
#include <utility>

namespace qb::d3d {

namespace {

constexpr D3DFORMAT kAllowedAdapterFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,
                                                D3DFMT_A2R10G10B10};
// The order of these tables carries over into the result lists, so hardware devices come before
// software and reference ones.
constexpr D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                            D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
constexpr bool kWindowedFlags[] = {false, true};
constexpr D3DFORMAT kDepthStencilFormats[] = {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8,
                                              D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
constexpr uint32_t kPresentIntervals[] = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                          D3DPRESENT_INTERVAL_ONE,       D3DPRESENT_INTERVAL_TWO,
                                          D3DPRESENT_INTERVAL_THREE,     D3DPRESENT_INTERVAL_FOUR};

// Strictly greater, by width first: 1024 x 768 ranks above 800 x 600 whatever the format or
// refresh rate. Equal modes give false both ways round, as the sort requires.
bool ModeGreater(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
  if (a.Width != b.Width) return a.Width > b.Width;
  if (a.Height != b.Height) return a.Height > b.Height;
  if (a.Format != b.Format) return a.Format > b.Format;
  return a.RefreshRate > b.RefreshRate;
}

}  // namespace

void AddDisplayMode(TDisplayModeList& List, const D3DDISPLAYMODE& Mode) {
  if (std::find(List.begin(), List.end(), Mode) == List.end()) List.push_back(Mode);
}

void AddFormat(TFormatList& List, D3DFORMAT Format) {
  // Enumerate calls this for each accepted mode, so thirty modes of one format leave a single
  // entry. Duplicates would repeat the combinations built from that format.
  if (!ListContains(List, Format)) List.push_back(Format);
}

bool ListContains(const TPresentIntervalList& List, uint32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

bool ListContains(const TFormatList& List, D3DFORMAT Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

HResult TD3DEnumeration::Enumerate() {
  // Checked before the list is cleared, so a call without the interface leaves an earlier result
  // in place.
  if (!Fd3d) return E_FAIL;
  AdapterInfoList.clear();
  FAllowedAdapterFormatList.assign(std::begin(kAllowedAdapterFormats), std::end(kAllowedAdapterFormats));
  const uint32_t count = Fd3d->GetAdapterCount();
  for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
    Td3dAdapterInfo adapter;
    adapter.AdapterOrdinal = static_cast<int32_t>(ordinal);
    Fd3d->GetAdapterIdentifier(ordinal, 0, adapter.AdapterIdentifier);
    TFormatList adapterFormats;
    for (D3DFORMAT format : FAllowedAdapterFormatList) {
      const uint32_t modes = Fd3d->GetAdapterModeCount(ordinal, format);
      for (uint32_t m = 0; m < modes; ++m) {
        D3DDISPLAYMODE mode;
        // A mode that cannot be read is skipped; the remaining ones are still examined.
        if (Fd3d->EnumAdapterModes(ordinal, format, m, mode) != D3D_OK) continue;
        if (mode.Width < 320 || mode.Height < 240 || ColorChannelBits(mode.Format) < AppMinColorChannelBits) continue;
        AddDisplayMode(adapter.DisplayModeList, mode);
        // A format is recorded only after one of its modes has passed the limits, so a format with
        // no usable mode gets no combinations.
        AddFormat(adapterFormats, mode.Format);
      }
    }
    // Ascending by width, height, format, refresh rate; the list holds no two equal modes, so
    // the order is fully determined.
    std::stable_sort(adapter.DisplayModeList.begin(), adapter.DisplayModeList.end(),
                     [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) { return ModeGreater(b, a); });
    if (const HResult r = EnumerateDevices(adapter, adapterFormats); r < 0) return r;
    // The lists are moved rather than copied; adapter is not used again in this pass.
    if (!adapter.DeviceInfoList.empty()) AdapterInfoList.push_back(std::move(adapter));
  }
  return D3D_OK;
}

HResult TD3DEnumeration::EnumerateDevices(Td3dAdapterInfo& Adapter, const TFormatList& AdapterFormats) {
  for (D3DDEVTYPE type : kDeviceTypes) {
    Td3dDeviceInfo device;
    device.AdapterOrdinal = Adapter.AdapterOrdinal;
    device.DevType = type;
    // A device type the adapter does not support fails here and is passed over without ending the
    // enumeration.
    if (Fd3d->GetDeviceCaps(uint32_t(Adapter.AdapterOrdinal), type, device.Caps) != D3D_OK) continue;
    if (const HResult r = EnumerateDeviceCombos(device, AdapterFormats); r < 0) return r;
    if (!device.DeviceComboList.empty()) Adapter.DeviceInfoList.push_back(std::move(device));
  }
  return D3D_OK;
}

HResult TD3DEnumeration::EnumerateDeviceCombos(Td3dDeviceInfo& Device, const TFormatList& AdapterFormats) {
  // Six back buffer formats in two window states make twelve candidates per adapter format, at
  // most 48 per device with the four allowed formats.
  for (D3DFORMAT adapterFormat : AdapterFormats) {
    for (D3DFORMAT backBufferFormat : kBackBufferFormats) {
      if (AlphaChannelBits(backBufferFormat) < AppMinAlphaChannelBits) continue;
      for (bool windowed : kWindowedFlags) {
        // Each requirement excludes the opposite state; with both set no candidate is left.
        if (!windowed && AppRequiresWindowed) continue;
        if (windowed && AppRequiresFullscreen) continue;
        if (Fd3d->CheckDeviceType(uint32_t(Device.AdapterOrdinal), Device.DevType, adapterFormat, backBufferFormat,
                                  windowed) != D3D_OK)
          continue;
        Td3dDeviceCombo combo;
        combo.AdapterOrdinal = Device.AdapterOrdinal;
        combo.DevType = Device.DevType;
        combo.AdapterFormat = adapterFormat;
        combo.BackBufferFormat = backBufferFormat;
        combo.IsWindowed = windowed;
        if (AppUsesDepthBuffer) {
          // The depth and multisample lists must be filled before BuildDSMSConflictList, which
          // pairs their entries. Without a depth buffer the depth list stays empty, and so does
          // the conflict list.
          BuildDepthStencilFormatList(combo);
          if (combo.DepthStencilFormatList.empty()) continue;
        }
        BuildMultiSampleTypeList(combo);
        if (combo.MultiSampleTypeList.empty()) continue;
        // Conflicts do not discard the combination; they are recorded so that a later choice can
        // avoid those pairs.
        BuildDSMSConflictList(combo);
        BuildVertexProcessingTypeList(Device, combo);
        if (combo.VertexProcessingTypeList.empty()) continue;
        // No check for an empty list follows, because the default interval is always added.
        BuildPresentIntervalList(Device, combo);
        Device.DeviceComboList.push_back(std::move(combo));
      }
    }
  }
  return D3D_OK;
}

void TD3DEnumeration::BuildDepthStencilFormatList(Td3dDeviceCombo& Combo) {
  for (D3DFORMAT f : kDepthStencilFormats) {
    // The bit limits are tested first, which saves the device queries for formats that are too
    // small. A format then has to pass both queries: usable as a depth surface in this adapter
    // format, and usable together with this back buffer format.
    if (DepthBits(f) < AppMinDepthBits || StencilBits(f) < AppMinStencilBits) continue;
    if (Fd3d->CheckDeviceFormat(uint32_t(Combo.AdapterOrdinal), Combo.DevType, Combo.AdapterFormat,
                                D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f) == D3D_OK &&
        Fd3d->CheckDepthStencilMatch(uint32_t(Combo.AdapterOrdinal), Combo.DevType, Combo.AdapterFormat,
                                     Combo.BackBufferFormat, f) == D3D_OK)
      AddFormat(Combo.DepthStencilFormatList, f);
  }
}

void TD3DEnumeration::BuildMultiSampleTypeList(Td3dDeviceCombo& Combo) {
  // Type 0 means no multisampling and the range ends at 16 samples.
  for (D3DMULTISAMPLE_TYPE t = 0; t <= 16; ++t) {
    uint32_t levels = 0;
    if (Fd3d->CheckDeviceMultiSampleType(uint32_t(Combo.AdapterOrdinal), Combo.DevType, Combo.BackBufferFormat,
                                         Combo.IsWindowed, t, &levels) == D3D_OK) {
      Combo.MultiSampleTypeList.push_back(t);
      // Both lists grow together, so one index serves a type and its quality. The stored value is
      // the number of levels; the highest quality that can be requested is one less.
      Combo.MultiSampleQualityList.push_back(levels);
    }
  }
}

void TD3DEnumeration::BuildDSMSConflictList(Td3dDeviceCombo& Combo) {
  // Support was established for the back buffer format alone, so each depth format is asked again
  // for each type: two formats and three types take six queries. The level count is not needed
  // here, hence the null pointer.
  for (D3DFORMAT ds : Combo.DepthStencilFormatList)
    for (D3DMULTISAMPLE_TYPE ms : Combo.MultiSampleTypeList)
      if (Fd3d->CheckDeviceMultiSampleType(uint32_t(Combo.AdapterOrdinal), Combo.DevType, ds, Combo.IsWindowed, ms,
                                           nullptr) != D3D_OK)
        Combo.DSMSConflictList.push_back(TD3DDSMSConflict{ds, ms});
}

void TD3DEnumeration::BuildVertexProcessingTypeList(const Td3dDeviceInfo& Device, Td3dDeviceCombo& Combo) {
  // Without a callback every offered type is accepted. A callback can refuse them all, and the
  // caller then drops the combination.
  auto offer = [&](TVertexProcessingType t) {
    if (!ConfirmDeviceCallback || ConfirmDeviceCallback(Device.Caps, t, Combo.AdapterFormat, Combo.BackBufferFormat))
      Combo.VertexProcessingTypeList.push_back(t);
  };
  // Types are offered from pure hardware down to software. A device without hardware transform and
  // lighting gets software alone; one that has it but is not pure gets hardware, mixed and
  // software.
  if (Device.Caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
    if (Device.Caps.DevCaps & D3DDEVCAPS_PUREDEVICE) offer(PURE_HARDWARE_VP);
    offer(HARDWARE_VP);
    offer(MIXED_VP);
  }
  offer(SOFTWARE_VP);
}

void TD3DEnumeration::BuildPresentIntervalList(const Td3dDeviceInfo& Device, Td3dDeviceCombo& Combo) {
  for (uint32_t pi : kPresentIntervals) {
    // Direct3D 9 allows intervals of two or more refreshes in full screen only.
    if (Combo.IsWindowed &&
        (pi == D3DPRESENT_INTERVAL_TWO || pi == D3DPRESENT_INTERVAL_THREE || pi == D3DPRESENT_INTERVAL_FOUR))
      continue;
    // The default interval has the value 0, so the mask test could never match it and it needs its
    // own condition.
    if (pi == D3DPRESENT_INTERVAL_DEFAULT || (Device.Caps.PresentationIntervals & pi))
      Combo.PresentIntervalList.push_back(pi);
  }
}

}  // namespace qb::d3d
