// The settings dialog's cascade of lists over a scripted enumeration.
#include <gtest/gtest.h>

#include "direct3d/D3DSettingDialog.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_setting_dialog_cascade {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::string> Texts(const TComboModel& C) {
  std::vector<std::string> r;
  for (const auto& i : C.Items) r.push_back(i.Text);
  return r;
}

// A negative ItemIndex means that nothing is selected and gives an empty text.
std::string SelectedText(const TComboModel& C) { return C.ItemIndex < 0 ? "" : C.Items[size_t(C.ItemIndex)].Text; }

// Gives the first match, or -1 if the text is not listed.
int32_t IndexOf(const TComboModel& C, const std::string& Text) {
  for (size_t i = 0; i < C.Items.size(); ++i)
    if (C.Items[i].Text == Text) return int32_t(i);
  return -1;
}

// The adapter is scripted before the component exists, and Loaded() comes last because it builds
// the enumeration and the settings that the tests copy. A change to the modes after that would not
// be seen without another Loaded().
class CascadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = NewFakeGpuSystem();
    auto& a = Sys->Adapters[0];
    a.Desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // 800x600 is listed twice with different rates and after the larger mode, so the tests can see
    // that the dialog merges equal sizes and sorts them.
    a.Modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8}};
    // Hands out the same system object that the test scripts, so the component sees what is set in
    // Sys.
    SetGpuSystemCreator([this] { return Ref<IGpuSystem>(Sys.get()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    DX->Loaded();
  }
  void TearDown() override {
    // The component goes first, while the system and window it was built on still exist.
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }
  Ref<TFakeGpuSystem> Sys;
  TOffscreenGpuWindow Win{640, 480};
  std::unique_ptr<TW9DirectX> DX;
};

TEST_F(CascadeTest, WindowedListsFollowTheSettings) {
  TD3DSettings copy = DX->d3dSettings();
  // The cascade works directly on the copy, so each choice can be read back from it without an
  // apply step.
  TD3DSettingDialogCascade c(copy, DX->d3dEnumeration());
  EXPECT_EQ(Texts(c.cbDisplayAdapter), (std::vector<std::string>{"Fake GPU"}));
  EXPECT_EQ(Texts(c.cbRenderDevice), (std::vector<std::string>{"D3DDEVTYPE_HAL"}));
  EXPECT_TRUE(c.rbWindowedChecked);
  EXPECT_TRUE(c.rbWindowedEnabled);
  EXPECT_TRUE(c.rbFullscreenEnabled);
  EXPECT_EQ(Texts(c.cbAdapterFormat), (std::vector<std::string>{"D3DFMT_X8R8G8B8"}));
  EXPECT_FALSE(c.cbAdapterFormat.Enabled);
  // In windowed mode the size, rate and adapter format come from the desktop, so each of these
  // lists has one entry.
  EXPECT_EQ(Texts(c.cbResolution), (std::vector<std::string>{"1024 by 768"}));
  EXPECT_EQ(Texts(c.cbRefreshRate), (std::vector<std::string>{"60 Hz"}));
  EXPECT_EQ(Texts(c.cbBackBufferFormat), (std::vector<std::string>{"D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8"}));
  // The preselected format is the one equal to the desktop's, although it is second in the list.
  EXPECT_EQ(SelectedText(c.cbBackBufferFormat), "D3DFMT_X8R8G8B8");
  EXPECT_EQ(Texts(c.cbDepthStencilBufferFormat), (std::vector<std::string>{"(not used)"}));
  EXPECT_FALSE(c.cbDepthStencilBufferFormat.Enabled);
  EXPECT_EQ(Texts(c.cbMultisampleType),
            (std::vector<std::string>{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_2_SAMPLES",
                                      "D3DMULTISAMPLE_4_SAMPLES", "D3DMULTISAMPLE_8_SAMPLES"}));
  EXPECT_EQ(Texts(c.cbMultisampleQuality), (std::vector<std::string>{"0"}));  // one quality level
  EXPECT_EQ(Texts(c.cbVertexProcessing), (std::vector<std::string>{"HARDWARE_VP", "MIXED_VP", "SOFTWARE_VP"}));
  EXPECT_EQ(Texts(c.cbPresentInterval), (std::vector<std::string>{"D3DPRESENT_INTERVAL_IMMEDIATE",
                                                                  "D3DPRESENT_INTERVAL_DEFAULT",
                                                                  "D3DPRESENT_INTERVAL_ONE"}));
  EXPECT_EQ(SelectedText(c.cbPresentInterval), "D3DPRESENT_INTERVAL_ONE");

  // Positions are looked up by text, so the choices do not depend on list order. The settings are
  // checked after all three choices, which shows that changing the back buffer format last does
  // not undo the other two.
  c.Choose(c.cbMultisampleType, IndexOf(c.cbMultisampleType, "D3DMULTISAMPLE_4_SAMPLES"));
  c.Choose(c.cbVertexProcessing, IndexOf(c.cbVertexProcessing, "SOFTWARE_VP"));
  c.Choose(c.cbBackBufferFormat, IndexOf(c.cbBackBufferFormat, "D3DFMT_A8R8G8B8"));
  EXPECT_EQ(copy.Windowed_MultisampleType, 4u);
  EXPECT_EQ(copy.Windowed_VertexProcessingType, SOFTWARE_VP);
  EXPECT_EQ(copy.Windowed_DeviceCombo.BackBufferFormat, D3DFMT_A8R8G8B8);
  // The component's own settings are untouched: the cascade edits the copy it was given.
  EXPECT_EQ(DX->d3dSettings().Windowed_MultisampleType, 0u);
}

TEST_F(CascadeTest, FullScreenListsModesAndRefreshRates) {
  TD3DSettings copy = DX->d3dSettings();
  TD3DSettingDialogCascade c(copy, DX->d3dEnumeration());
  c.ChooseWindowed(false);
  EXPECT_FALSE(copy.IsWindowed());
  EXPECT_TRUE(c.cbResolution.Enabled);
  // The three modes give two sizes, in ascending order: the two 800x600 modes share one entry.
  EXPECT_EQ(Texts(c.cbResolution), (std::vector<std::string>{"800 by 600", "1024 by 768"}));
  EXPECT_EQ(SelectedText(c.cbResolution), "1024 by 768");
  // The rates belong to the selected size, and 1024x768 has a single mode at 60 Hz.
  EXPECT_EQ(Texts(c.cbRefreshRate), (std::vector<std::string>{"60 Hz"}));
  // Index 0 is "800 by 600". Choosing it refills the rate list, so the rate must be chosen after
  // the size.
  c.Choose(c.cbResolution, 0);
  EXPECT_EQ(Texts(c.cbRefreshRate), (std::vector<std::string>{"60 Hz", "75 Hz"}));
  c.Choose(c.cbRefreshRate, 1);
  // The mode joins both choices: the size from one list and the 75 Hz from the other.
  EXPECT_EQ(copy.Fullscreen_DisplayMode, (D3DDISPLAYMODE{800, 600, 75, D3DFMT_X8R8G8B8}));
  EXPECT_FALSE(copy.Fullscreen_DeviceCombo.IsWindowed);
  // Going back to windowed mode shows the desktop size again, not the 800x600 chosen for full
  // screen.
  c.ChooseWindowed(true);
  EXPECT_TRUE(copy.IsWindowed());
  EXPECT_EQ(Texts(c.cbResolution), (std::vector<std::string>{"1024 by 768"}));
}

}  // namespace

}  // namespace test_setting_dialog_cascade
