/*
 * Turns one choice in a settings dialog into a refill of the lists that depend on it. The
 * constructor or Choose enters the chain, and the handlers then call one another from adapter to
 * device to window mode to formats, ending at the present interval. FSettings is both input and
 * output: a refill reads the old value to reselect its entry, and the next handler writes back
 * what was really selected. FEnumeration is only read, and CurrentAdapter and CurrentDevice return
 * pointers into it. The windowed flag must be stored before the format handlers run, because they
 * choose the windowed or full-screen slot by it.
 */
#include "direct3d/D3DSettingDialog.h"

#include <algorithm>

#include "core/Format.h"

namespace qb::d3d {

// Duplicates are judged by text alone, so the data of the first entry wins. Display modes that
// differ only in refresh rate therefore give a single resolution entry.
void TComboModel::AddDistinct(const std::string& Text, int64_t Data) {
  for (const auto& i : Items)
    if (i.Text == Text) return;
  Items.push_back(TComboItem{Text, Data, true});
}

// The fallback is set before the search, so a value the new list lacks ends on entry 0, and an
// empty list ends on -1. Entries without data are passed over even if their Data field happens to
// match.
void TComboModel::SelectData(int64_t Data) {
  ItemIndex = Items.empty() ? -1 : 0;
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i].HasData && Items[i].Data == Data) {
      ItemIndex = int32_t(i);
      return;
    }
}

// The pointer leads into Items, so it must not be used after that list is cleared or grows. The
// handlers read it before refilling other lists.
const TComboItem* TComboModel::Selected() const {
  if (ItemIndex < 0 || size_t(ItemIndex) >= Items.size() || !Items[size_t(ItemIndex)].HasData) return nullptr;
  return &Items[size_t(ItemIndex)];
}

namespace {

std::string RefreshText(uint32_t Rate) { return Rate == 0 ? "Default Rate" : Format("%d Hz", int32_t(Rate)); }
std::string SizeText(uint32_t W, uint32_t H) { return Format("%d by %d", int32_t(W), int32_t(H)); }

}  // namespace

// Both arguments are kept as references and must outlive this object. The data of an adapter entry
// is its position in AdapterInfoList, while the settings are matched by AdapterOrdinal; if no
// ordinal matches, wanted stays 0 and the first adapter is taken.
TD3DSettingDialogCascade::TD3DSettingDialogCascade(TD3DSettings& Settings, const TD3DEnumeration& Enumeration)
    : FSettings(Settings), FEnumeration(Enumeration) {
  const auto& adapters = FEnumeration.AdapterInfoList;
  int64_t wanted = 0;
  for (size_t i = 0; i < adapters.size(); ++i) {
    cbDisplayAdapter.Items.push_back(TComboItem{adapters[i].AdapterIdentifier.Description, int64_t(i), true});
    if (adapters[i].AdapterOrdinal == FSettings.AdapterOrdinal()) wanted = int64_t(i);
  }
  cbDisplayAdapter.SelectData(wanted);
  cbDisplayAdapterChange();
}

const Td3dAdapterInfo* TD3DSettingDialogCascade::CurrentAdapter() const {
  const TComboItem* i = cbDisplayAdapter.Selected();
  // The cast to size_t turns a negative index into a huge one, so this single comparison rejects
  // both ends of the range.
  if (!i || size_t(i->Data) >= FEnumeration.AdapterInfoList.size()) return nullptr;
  return &FEnumeration.AdapterInfoList[size_t(i->Data)];
}

// Depends on the adapter selection as well, since a device index has a meaning only within the
// DeviceInfoList of its adapter.
const Td3dDeviceInfo* TD3DSettingDialogCascade::CurrentDevice() const {
  const Td3dAdapterInfo* a = CurrentAdapter();
  const TComboItem* i = cbRenderDevice.Selected();
  if (!a || !i || size_t(i->Data) >= a->DeviceInfoList.size()) return nullptr;
  return &a->DeviceInfoList[size_t(i->Data)];
}

// The list is recognised by its address, so Combo has to be one of this object's own members; for
// a copy the index would change but no handler would run. An index outside the list changes
// nothing. The Enabled flag is not consulted here.
void TD3DSettingDialogCascade::Choose(TComboModel& Combo, int32_t Index) {
  if (Index < 0 || size_t(Index) >= Combo.Items.size()) return;
  Combo.ItemIndex = Index;
  if (&Combo == &cbDisplayAdapter) cbDisplayAdapterChange();
  else if (&Combo == &cbRenderDevice) cbRenderDeviceChange();
  else if (&Combo == &cbAdapterFormat) cbAdapterFormatChange();
  else if (&Combo == &cbResolution) cbResolutionChange();
  else if (&Combo == &cbRefreshRate) cbRefreshRateChange();
  else if (&Combo == &cbBackBufferFormat) cbBackBufferFormatChange();
  else if (&Combo == &cbDepthStencilBufferFormat) cbDepthStencilBufferFormatChange();
  else if (&Combo == &cbMultisampleType) cbMultisampleTypeChange();
  else if (&Combo == &cbMultisampleQuality) cbMultisampleQualityChange();
  else if (&Combo == &cbVertexProcessing) cbVertexProcessingChange();
  else if (&Combo == &cbPresentInterval) cbPresentIntervalChange();
}

// A mode for which the device has no combination is refused, leaving button and settings as they
// were.
void TD3DSettingDialogCascade::ChooseWindowed(bool Windowed) {
  if (Windowed ? !rbWindowedEnabled : !rbFullscreenEnabled) return;
  rbWindowedChecked = Windowed;
  WindowedFullscreenChanged();
}

// Writes the adapter to the slot of the current window mode, then rebuilds the device list. The
// earlier device is found again by its type, not its position, because positions differ between
// adapters.
void TD3DSettingDialogCascade::cbDisplayAdapterChange() {
  const Td3dAdapterInfo* a = CurrentAdapter();
  if (!a) return;
  (FSettings.IsWindowed() ? FSettings.Windowed_AdapterInfo : FSettings.Fullscreen_AdapterInfo) = *a;
  cbRenderDevice.Clear();
  int64_t wanted = 0;
  for (size_t i = 0; i < a->DeviceInfoList.size(); ++i) {
    cbRenderDevice.Items.push_back(TComboItem{DevTypeToString(a->DeviceInfoList[i].DevType), int64_t(i), true});
    if (a->DeviceInfoList[i].DevType == FSettings.DevType()) wanted = int64_t(i);
  }
  cbRenderDevice.SelectData(wanted);
  cbRenderDeviceChange();
}

void TD3DSettingDialogCascade::cbRenderDeviceChange() {
  const Td3dDeviceInfo* d = CurrentDevice();
  if (!d) return;
  (FSettings.IsWindowed() ? FSettings.Windowed_DeviceInfo : FSettings.Fullscreen_DeviceInfo) = *d;
  // One pass over the combinations tells which window modes the device offers; the conditional
  // picks the flag to set.
  bool hasWindowed = false, hasFullscreen = false;
  for (const auto& c : d->DeviceComboList) (c.IsWindowed ? hasWindowed : hasFullscreen) = true;
  rbWindowedEnabled = hasWindowed;
  rbFullscreenEnabled = hasFullscreen;
  // Windowed mode survives a change of device only if the new device supports it; otherwise the
  // cascade continues in full-screen mode.
  rbWindowedChecked = FSettings.IsWindowed() && hasWindowed;
  WindowedFullscreenChanged();
}

// Stores the window mode first, because the handlers called at the end ask FSettings.IsWindowed().
// Adapter and device are copied again since the slot may just have changed and the new one could
// still hold older values.
void TD3DSettingDialogCascade::WindowedFullscreenChanged() {
  const Td3dAdapterInfo* a = CurrentAdapter();
  const Td3dDeviceInfo* d = CurrentDevice();
  if (!a || !d) return;
  if (rbWindowedChecked) {
    FSettings.SetIsWindowed(true);
    FSettings.Windowed_AdapterInfo = *a;
    FSettings.Windowed_DeviceInfo = *d;
    // A window uses the display mode stored for the desktop, so format, size and rate become
    // single entries that are shown but disabled.
    const D3DDISPLAYMODE m = FSettings.Windowed_DisplayMode;
    cbAdapterFormat.Clear();
    cbAdapterFormat.Items.push_back(TComboItem{D3DFormatName(m.Format, true), int64_t(m.Format), true});
    cbAdapterFormat.ItemIndex = 0;
    cbAdapterFormat.Enabled = false;
    cbResolution.Clear();
    // Height and width share one number, the height above the low 16 bits: 1024 by 768 gives 768 *
    // 65536 + 1024 = 50332672. cbResolutionChange takes it apart again, so both must fit in 16
    // bits.
    cbResolution.Items.push_back(TComboItem{SizeText(m.Width, m.Height), int64_t(m.Height) << 16 | m.Width, true});
    cbResolution.ItemIndex = 0;
    cbResolution.Enabled = false;
    cbRefreshRate.Clear();
    cbRefreshRate.Items.push_back(TComboItem{RefreshText(m.RefreshRate), int64_t(m.RefreshRate), true});
    cbRefreshRate.ItemIndex = 0;
    cbRefreshRate.Enabled = false;
  } else {
    FSettings.SetIsWindowed(false);
    FSettings.Fullscreen_AdapterInfo = *a;
    FSettings.Fullscreen_DeviceInfo = *d;
    cbAdapterFormat.Clear();
    for (const auto& c : d->DeviceComboList)
      if (!c.IsWindowed) cbAdapterFormat.AddDistinct(D3DFormatName(c.AdapterFormat, true), int64_t(c.AdapterFormat));
    cbAdapterFormat.SelectData(int64_t(FSettings.Fullscreen_DisplayMode.Format));
    cbAdapterFormat.Enabled = cbResolution.Enabled = cbRefreshRate.Enabled = true;
  }
  // In full screen the first call already leads through resolution and refresh rate, and the two
  // further calls repeat that on the same selection. In windowed mode those two return at once.
  cbAdapterFormatChange();
  cbResolutionChange();
  cbRefreshRateChange();
}

// In full screen the chosen format is stored and narrows the resolutions to modes of that format.
// In both modes the back-buffer formats are then rebuilt from the combinations with the same
// window mode and display format.
void TD3DSettingDialogCascade::cbAdapterFormatChange() {
  const TComboItem* sel = cbAdapterFormat.Selected();
  const Td3dAdapterInfo* a = CurrentAdapter();
  const Td3dDeviceInfo* d = CurrentDevice();
  if (!sel || !a || !d) return;
  const D3DFORMAT format = D3DFORMAT(sel->Data);
  if (!FSettings.IsWindowed()) {
    FSettings.Fullscreen_DisplayMode.Format = format;
    cbResolution.Clear();
    for (const auto& m : a->DisplayModeList)
      if (m.Format == format) cbResolution.AddDistinct(SizeText(m.Width, m.Height), int64_t(m.Height) << 16 | m.Width);
    const auto& fm = FSettings.Fullscreen_DisplayMode;
    cbResolution.SelectData(int64_t(fm.Height) << 16 | fm.Width);
    cbResolutionChange();
  }
  const D3DFORMAT displayFormat = FSettings.DisplayMode().Format;
  cbBackBufferFormat.Clear();
  for (const auto& c : d->DeviceComboList)
    if (c.IsWindowed == FSettings.IsWindowed() && c.AdapterFormat == displayFormat)
      cbBackBufferFormat.AddDistinct(D3DFormatName(c.BackBufferFormat, true), int64_t(c.BackBufferFormat));
  cbBackBufferFormat.SelectData(int64_t(FSettings.BackBufferFormat()));
  cbBackBufferFormatChange();
}

void TD3DSettingDialogCascade::cbResolutionChange() {
  if (FSettings.IsWindowed()) return;
  const TComboItem* sel = cbResolution.Selected();
  const Td3dAdapterInfo* a = CurrentAdapter();
  if (!sel || !a) return;
  auto& fm = FSettings.Fullscreen_DisplayMode;
  // Undoes the packing: 50332672 & 0xFFFF is 1024, and shifted right by 16 it is 768.
  fm.Width = uint32_t(sel->Data & 0xFFFF);
  fm.Height = uint32_t((sel->Data >> 16) & 0xFFFF);
  // Rates are listed only for modes equal in format, width and height, so the format must be
  // stored before this handler runs. The former rate is kept if the new size offers it, else the
  // first one is taken.
  cbRefreshRate.Clear();
  for (const auto& m : a->DisplayModeList)
    if (m.Format == fm.Format && m.Width == fm.Width && m.Height == fm.Height)
      cbRefreshRate.AddDistinct(RefreshText(m.RefreshRate), int64_t(m.RefreshRate));
  cbRefreshRate.SelectData(int64_t(fm.RefreshRate));
  cbRefreshRateChange();
}

void TD3DSettingDialogCascade::cbRefreshRateChange() {
  if (FSettings.IsWindowed()) return;
  const TComboItem* sel = cbRefreshRate.Selected();
  if (!sel) return;
  FSettings.Fullscreen_DisplayMode.RefreshRate = uint32_t(sel->Data);
}

// Window mode, adapter format and back-buffer format together identify a combination; the first
// match is used. It is the source of the depth, multisample, vertex processing and present
// interval lists.
void TD3DSettingDialogCascade::cbBackBufferFormatChange() {
  const TComboItem* sel = cbBackBufferFormat.Selected();
  const TComboItem* af = cbAdapterFormat.Selected();
  const Td3dDeviceInfo* d = CurrentDevice();
  if (!sel || !af || !d) return;
  const Td3dDeviceCombo* combo = nullptr;
  for (const auto& c : d->DeviceComboList)
    if (c.IsWindowed == FSettings.IsWindowed() && c.AdapterFormat == D3DFORMAT(af->Data) &&
        c.BackBufferFormat == D3DFORMAT(sel->Data)) {
      combo = &c;
      break;
    }
  // The combination has to be in the settings before the depth handler is called, because the
  // multisample handlers read it back through FSettings.DeviceCombo(). The pointer itself stays
  // valid meanwhile, as it leads into the enumeration and not into the settings.
  if (!combo) return;
  (FSettings.IsWindowed() ? FSettings.Windowed_DeviceCombo : FSettings.Fullscreen_DeviceCombo) = *combo;

  cbDepthStencilBufferFormat.Clear();
  if (FEnumeration.AppUsesDepthBuffer) {
    for (D3DFORMAT f : combo->DepthStencilFormatList)
      cbDepthStencilBufferFormat.AddDistinct(D3DFormatName(f, true), int64_t(f));
    cbDepthStencilBufferFormat.Enabled = true;
    cbDepthStencilBufferFormat.SelectData(int64_t(FSettings.DepthStencilBufferFormat()));
  } else {
    // HasData is false here, so Selected() returns null for this entry and the 0 is never taken
    // for a format.
    cbDepthStencilBufferFormat.Items.push_back(TComboItem{"(not used)", 0, false});
    cbDepthStencilBufferFormat.ItemIndex = 0;
    cbDepthStencilBufferFormat.Enabled = false;
  }
  cbDepthStencilBufferFormatChange();

  cbVertexProcessing.Clear();
  for (TVertexProcessingType t : combo->VertexProcessingTypeList)
    cbVertexProcessing.AddDistinct(VertexProcessingTypeToString(t), int64_t(t));
  cbVertexProcessing.SelectData(int64_t(FSettings.VertexProcessingType()));
  cbVertexProcessingChange();

  cbPresentInterval.Clear();
  for (uint32_t pi : combo->PresentIntervalList) cbPresentInterval.AddDistinct(PresentIntervalToString(pi), int64_t(pi));
  cbPresentInterval.SelectData(int64_t(FSettings.PresentInterval()));
  cbPresentIntervalChange();
}

void TD3DSettingDialogCascade::cbDepthStencilBufferFormatChange() {
  const TComboItem* sel = cbDepthStencilBufferFormat.Selected();
  // Without a depth buffer the single entry carries no data: nothing is stored, but the
  // multisample types are still listed (no depth format can conflict with them).
  if (FEnumeration.AppUsesDepthBuffer) {
    if (!sel) return;
    FSettings.SetDepthStencilBufferFormat(D3DFORMAT(sel->Data));
  }
  // The local copy keeps the lists steady while the calls below write to the settings.
  const Td3dDeviceCombo combo = FSettings.DeviceCombo();
  cbMultisampleType.Clear();
  for (D3DMULTISAMPLE_TYPE t : combo.MultiSampleTypeList) {
    // A multisample type is left out if the combination lists it as conflicting with the selected
    // depth format, so the dialog cannot offer that pair.
    bool conflict = false;
    if (sel)
      for (const auto& c : combo.DSMSConflictList) conflict |= c.DSFormat == D3DFORMAT(sel->Data) && c.MSType == t;
    if (!conflict) cbMultisampleType.AddDistinct(MultiSampleTypeToString(t), int64_t(t));
  }
  cbMultisampleType.SelectData(int64_t(FSettings.MultisampleType()));
  cbMultisampleTypeChange();
}

void TD3DSettingDialogCascade::cbMultisampleTypeChange() {
  const TComboItem* sel = cbMultisampleType.Selected();
  if (!sel) return;
  const auto type = D3DMULTISAMPLE_TYPE(sel->Data);
  FSettings.SetMultisampleType(type);
  const Td3dDeviceCombo combo = FSettings.DeviceCombo();
  // The type and quality lists run in parallel: the entry at position i of the second is the
  // number of levels of type i. The loop stops at the shorter list, and a type without an entry
  // keeps 0 levels.
  uint32_t levels = 0;
  for (size_t i = 0; i < combo.MultiSampleTypeList.size() && i < combo.MultiSampleQualityList.size(); ++i)
    if (combo.MultiSampleTypeList[i] == type) levels = combo.MultiSampleQualityList[i];
  cbMultisampleQuality.Clear();
  // Levels count from 0, so 3 levels give the entries 0, 1 and 2.
  for (uint32_t q = 0; q < levels; ++q) cbMultisampleQuality.AddDistinct(Format("%d", int32_t(q)), int64_t(q));
  cbMultisampleQuality.SelectData(int64_t(FSettings.MultisampleQuality()));
  cbMultisampleQualityChange();
}

// With no levels the list is empty, nothing is selected and the stored quality stays unchanged.
void TD3DSettingDialogCascade::cbMultisampleQualityChange() {
  if (const TComboItem* sel = cbMultisampleQuality.Selected()) FSettings.SetMultisampleQuality(uint32_t(sel->Data));
}

void TD3DSettingDialogCascade::cbVertexProcessingChange() {
  if (const TComboItem* sel = cbVertexProcessing.Selected())
    FSettings.SetVertexProcessingType(TVertexProcessingType(sel->Data));
}

void TD3DSettingDialogCascade::cbPresentIntervalChange() {
  if (const TComboItem* sel = cbPresentInterval.Selected()) FSettings.SetPresentInterval(uint32_t(sel->Data));
}

}  // namespace qb::d3d
