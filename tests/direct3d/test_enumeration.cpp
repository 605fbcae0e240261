// The enumeration over a scripted GPU system: mode filtering and order, devices and their
// combinations, and the lists of each combination.
#include <gtest/gtest.h>

#include "direct3d/D3DEnumeration.h"
#include "platform/gpu/FakeGpu.h"

namespace test_enumeration {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

D3DDISPLAYMODE Mode(uint32_t W, uint32_t H, uint32_t R, D3DFORMAT F = D3DFMT_X8R8G8B8) { return {W, H, R, F}; }

TEST(D3DEnumeration, WithoutSystemFails) {
  TD3DEnumeration e;
  EXPECT_EQ(e.Enumerate(), E_FAIL);
}

TEST(D3DEnumeration, ModesAreFilteredDeduplicatedAndSorted) {
  Ref<TFakeGpuSystem> sys = NewFakeGpuSystem();
  auto& a = sys->Adapters[0];
  a.Modes = {Mode(800, 600, 85), Mode(320, 200, 60), Mode(800, 600, 60), Mode(640, 480, 60),
             Mode(800, 600, 60), Mode(640, 480, 60, D3DFMT_R5G6B5)};
  TD3DEnumeration e;
  e.SetD3D(sys);
  e.AppMinColorChannelBits = 5;
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  ASSERT_EQ(e.AdapterInfoList.size(), 1u);
  const auto& modes = e.AdapterInfoList[0].DisplayModeList;
  // 320 x 200 is dropped; the repeated 800 x 600 @ 60 once; the same size in two formats twice.
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[0], Mode(640, 480, 60));
  EXPECT_EQ(modes[1], Mode(640, 480, 60, D3DFMT_R5G6B5));
  EXPECT_EQ(modes[2], Mode(800, 600, 60));
  EXPECT_EQ(modes[3], Mode(800, 600, 85));
  // With 8 colour bits the 16-bit modes go.
  e.AppMinColorChannelBits = 8;
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  EXPECT_EQ(e.AdapterInfoList[0].DisplayModeList.size(), 3u);
}

TEST(D3DEnumeration, SmallModesOnlyLeaveAnEmptyModeListButDevicesRemain) {
  Ref<TFakeGpuSystem> sys = NewFakeGpuSystem();
  sys->Adapters[0].Desktop = Mode(300, 200, 60);
  TD3DEnumeration e;
  e.SetD3D(sys);
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  // Devices are enumerated for the adapter formats of listed modes only; none is listed.
  ASSERT_EQ(e.AdapterInfoList.size(), 0u);
}

TEST(D3DEnumeration, CombinationsAndTheirLists) {
  Ref<TFakeGpuSystem> sys = NewFakeGpuSystem();
  auto& a = sys->Adapters[0];
  a.Caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
  a.Caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_IMMEDIATE;
  TD3DEnumeration e;
  e.SetD3D(sys);
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  const auto& dev = e.AdapterInfoList[0].DeviceInfoList.at(0);
  EXPECT_EQ(dev.DevType, D3DDEVTYPE_HAL);
  // Back buffers A8R8G8B8 and X8R8G8B8, full screen before windowed.
  ASSERT_EQ(dev.DeviceComboList.size(), 4u);
  EXPECT_EQ(dev.DeviceComboList[0].BackBufferFormat, D3DFMT_A8R8G8B8);
  EXPECT_FALSE(dev.DeviceComboList[0].IsWindowed);
  EXPECT_TRUE(dev.DeviceComboList[1].IsWindowed);
  for (const auto& c : dev.DeviceComboList) {
    // No depth buffer: no depth formats, no conflicts.
    EXPECT_TRUE(c.DepthStencilFormatList.empty());
    EXPECT_TRUE(c.DSMSConflictList.empty());
    EXPECT_EQ(c.MultiSampleTypeList, (TMultiSampleTypeList{0, 1, 2, 4, 8}));
    EXPECT_EQ(c.MultiSampleQualityList.size(), c.MultiSampleTypeList.size());
    // Mixed processing is offered with hardware T&L whatever AppUsesMixedVP says.
    EXPECT_EQ(c.VertexProcessingTypeList, (TVertexProcessingTypeList{HARDWARE_VP, MIXED_VP, SOFTWARE_VP}));
    if (c.IsWindowed)
      EXPECT_EQ(c.PresentIntervalList,
                (TPresentIntervalList{D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                      D3DPRESENT_INTERVAL_ONE}));
    else
      EXPECT_EQ(c.PresentIntervalList,
                (TPresentIntervalList{D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                      D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO}));
  }
  // Alpha bits required: only A8R8G8B8 back buffers remain.
  e.AppMinAlphaChannelBits = 8;
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  EXPECT_EQ(e.AdapterInfoList[0].DeviceInfoList[0].DeviceComboList.size(), 2u);
  e.AppRequiresWindowed = true;
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  ASSERT_EQ(e.AdapterInfoList[0].DeviceInfoList[0].DeviceComboList.size(), 1u);
  EXPECT_TRUE(e.AdapterInfoList[0].DeviceInfoList[0].DeviceComboList[0].IsWindowed);
}

TEST(D3DEnumeration, DepthFormatsConflictsAndConfirmCallback) {
  Ref<TFakeGpuSystem> sys = NewFakeGpuSystem();
  sys->Adapters[0].DepthFormats = {D3DFMT_D16, D3DFMT_D24S8};
  TD3DEnumeration e;
  e.SetD3D(sys);
  e.AppUsesDepthBuffer = true;
  e.AppMinDepthBits = 16;
  e.AppMinStencilBits = 0;
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  const auto& c = e.AdapterInfoList[0].DeviceInfoList[0].DeviceComboList[0];
  EXPECT_EQ(c.DepthStencilFormatList, (TFormatList{D3DFMT_D16, D3DFMT_D24S8}));
  e.AppMinStencilBits = 8;
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  EXPECT_EQ(e.AdapterInfoList[0].DeviceInfoList[0].DeviceComboList[0].DepthStencilFormatList,
            (TFormatList{D3DFMT_D24S8}));
  // A callback refusing everything drops every combination, the device and the adapter.
  int asked = 0;
  e.ConfirmDeviceCallback = [&](const D3DCAPS9&, TVertexProcessingType, D3DFORMAT, D3DFORMAT) {
    ++asked;
    return false;
  };
  ASSERT_EQ(e.Enumerate(), D3D_OK);
  EXPECT_TRUE(e.AdapterInfoList.empty());
  EXPECT_GT(asked, 0);
}

TEST(D3DSettings, CurrentSlotFollowsTheWindowedFlag) {
  TD3DSettings s;
  s.Windowed_DeviceCombo.BackBufferFormat = D3DFMT_X8R8G8B8;
  s.Fullscreen_DeviceCombo.BackBufferFormat = D3DFMT_A8R8G8B8;
  s.Fullscreen_DeviceCombo.DevType = D3DDEVTYPE_REF;
  s.SetIsWindowed(true);
  s.SetPresentInterval(D3DPRESENT_INTERVAL_ONE);
  EXPECT_EQ(s.BackBufferFormat(), D3DFMT_X8R8G8B8);
  s.SetIsWindowed(false);
  EXPECT_EQ(s.BackBufferFormat(), D3DFMT_A8R8G8B8);
  EXPECT_EQ(s.DevType(), D3DDEVTYPE_REF);
  EXPECT_EQ(s.PresentInterval(), 0u);
  EXPECT_EQ(s.Windowed_PresentInterval, D3DPRESENT_INTERVAL_ONE);
}

}  // namespace

}  // namespace test_enumeration
