#pragma once
// The logic of the settings dialog: a cascade of lists (adapter, device, windowed or full
// screen, adapter format, resolution, refresh rate, back-buffer format, depth/stencil format,
// multisample type and quality, vertex processing, present interval). Each handler stores the
// selection in the settings' current slot and refills the next list, selecting the entry equal
// to what the settings hold (else the first). The form of the user interface mirrors these
// lists; the cascade works on the settings object it was given, so the form hands it a copy.
#include <cstdint>
#include <string>
#include <vector>

#include "direct3d/D3DEnumeration.h"

namespace qb::d3d {

struct TComboItem {
  std::string Text;
  int64_t Data = 0;
  bool HasData = true;
};

// One drop-down list: its entries, the selected index (-1 none) and whether it is enabled.
struct TComboModel {
  std::vector<TComboItem> Items;
  int32_t ItemIndex = -1;
  bool Enabled = true;
  void Clear() {
    Items.clear();
    ItemIndex = -1;
  }
  // Adds the entry unless an entry of the same text is there.
  void AddDistinct(const std::string& Text, int64_t Data);
  // Selects the first entry whose data equals Data, else the first entry.
  void SelectData(int64_t Data);
  // The selected entry (null when none or it carries no data).
  const TComboItem* Selected() const;
};

class TD3DSettingDialogCascade {
 public:
  // Fills the adapter list and runs the cascade from there.
  TD3DSettingDialogCascade(TD3DSettings& Settings, const TD3DEnumeration& Enumeration);

  // Selects an entry of a list and runs that list's handler (the user's choice).
  void Choose(TComboModel& Combo, int32_t Index);
  // The radio buttons.
  void ChooseWindowed(bool Windowed);

  void cbDisplayAdapterChange();
  void cbRenderDeviceChange();
  void WindowedFullscreenChanged();
  void cbAdapterFormatChange();
  void cbResolutionChange();
  void cbRefreshRateChange();
  void cbBackBufferFormatChange();
  void cbDepthStencilBufferFormatChange();
  void cbMultisampleTypeChange();
  void cbMultisampleQualityChange();
  void cbVertexProcessingChange();
  void cbPresentIntervalChange();

  // The edited settings.
  TD3DSettings& Settings() { return FSettings; }

  TComboModel cbDisplayAdapter, cbRenderDevice, cbAdapterFormat, cbResolution, cbRefreshRate, cbBackBufferFormat,
      cbDepthStencilBufferFormat, cbMultisampleType, cbMultisampleQuality, cbVertexProcessing, cbPresentInterval;
  bool rbWindowedEnabled = true;
  bool rbFullscreenEnabled = true;
  bool rbWindowedChecked = true;

 private:
  const Td3dAdapterInfo* CurrentAdapter() const;
  const Td3dDeviceInfo* CurrentDevice() const;

  TD3DSettings& FSettings;
  const TD3DEnumeration& FEnumeration;
};

}  // namespace qb::d3d
