// The Direct3D settings dialog (offscreen): changes made and cancelled leave the settings as
// they were; OK hands the edited copy back; the device component reaches it through the
// interface factory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>

#include "controls/D3DSettingDialogForm.h"
#include "core/InterfaceFactory.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_d3d_setting_dialog {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;
using namespace qb::controls;

namespace {

// Must be called before the code that opens the dialog, because that code blocks until the dialog
// closes. The queued call is delivered by the dialog's own event loop, when it is already the
// active modal widget. If no dialog is up by then, Act is not run.
void WhenModal(std::function<void(QDialog&)> Act) {
  QMetaObject::invokeMethod(
      qApp,
      [Act = std::move(Act)] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) Act(*dialog);
      },
      Qt::QueuedConnection);
}

// Picks the entry of the combo box as the user would.
void Pick(QComboBox* Cb, const QString& Text) {
  const int i = Cb->findText(Text);
  // A failed ASSERT leaves only this function, so the caller goes on with its next step.
  ASSERT_GE(i, 0) << Text.toStdString();
  Cb->setCurrentIndex(i);
  // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
  // emitted by hand.
  emit Cb->activated(i);
}

class D3DSettingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = NewFakeGpuSystem();
    Sys->Adapters[0].Modes = {{1024, 768, 60, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8}};
    // The creator has to be in place before the device component is built, so that the component
    // meets the fake system with the two modes set above.
    SetGpuSystemCreator([this] { return Ref<IGpuSystem>(Sys.get()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    DX->Loaded();
  }
  void TearDown() override {
    // The component goes first, while the creator is still set. The creator captures this fixture
    // and therefore must not outlive it.
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }
  Ref<TFakeGpuSystem> Sys;
  TOffscreenGpuWindow Win{640, 480};
  std::unique_ptr<TW9DirectX> DX;
};

TEST_F(D3DSettingDialogTest, FormShowsTheCascadeAndHandsBackTheCopy) {
  const TD3DSettings before = DX->d3dSettings();
  TfrmSettingDialog dlg(before, DX->d3dEnumeration());
  EXPECT_EQ(dlg.Form()->windowTitle().toStdString(), "Direct3D Settings");
  EXPECT_EQ(dlg.Combo("cbRenderDevice")->currentText().toStdString(), "D3DDEVTYPE_HAL");
  EXPECT_FALSE(dlg.Combo("cbResolution")->isEnabled());
  EXPECT_EQ(dlg.Combo("cbDepthStencilBufferFormat")->currentText().toStdString(), "(not used)");
  EXPECT_TRUE(dlg.rbWindowed()->isChecked());
  dlg.rbFullscreen()->click();
  EXPECT_TRUE(dlg.Combo("cbResolution")->isEnabled());
  Pick(dlg.Combo("cbResolution"), "800 by 600");
  // The fake adapter offers 800 by 600 only at 75 Hz, so choosing the resolution must carry the
  // refresh rate along without a further pick.
  EXPECT_EQ(dlg.Combo("cbRefreshRate")->currentText().toStdString(), "75 Hz");
  Pick(dlg.Combo("cbMultisampleType"), "D3DMULTISAMPLE_2_SAMPLES");
  TD3DSettings after;
  // The settings are read back into a separate object, and the sample count arrives as a plain
  // number: the 2_SAMPLES entry becomes 2.
  dlg.GetFinalSettings(after);
  EXPECT_FALSE(after.IsWindowed());
  EXPECT_EQ(after.Fullscreen_DisplayMode, (D3DDISPLAYMODE{800, 600, 75, D3DFMT_X8R8G8B8}));
  EXPECT_EQ(after.Fullscreen_MultisampleType, 2u);
}

TEST_F(D3DSettingDialogTest, CancelKeepsTheSettingsAndOkAppliesThem) {
  UnitScope units{&InterfaceFactoryUnit, &D3DSettingDialogUnit};
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  // Counted after the start, so devices created while starting up do not blur the comparisons
  // below.
  const int creations = Sys->Script->Count("CreateDevice");
  WhenModal([](QDialog& d) {
    Pick(d.findChild<QComboBox*>("cbVertexProcessing"), "SOFTWARE_VP");
    Pick(d.findChild<QComboBox*>("cbMultisampleType"), "D3DMULTISAMPLE_4_SAMPLES");
    d.findChild<QPushButton*>("btnCancel")->click();
  });
  EXPECT_EQ(DX->ChangeDevice(), D3D_OK);
  EXPECT_EQ(DX->d3dSettings().Windowed_VertexProcessingType, HARDWARE_VP);
  EXPECT_EQ(DX->d3dSettings().Windowed_MultisampleType, 0u);
  // An unchanged count shows that cancelling did not even recreate the device with its old
  // settings.
  EXPECT_EQ(Sys->Script->Count("CreateDevice"), creations);

  WhenModal([](QDialog& d) {
    Pick(d.findChild<QComboBox*>("cbVertexProcessing"), "SOFTWARE_VP");
    d.findChild<QPushButton*>("btnOK")->click();
  });
  EXPECT_EQ(DX->ChangeDevice(), D3D_OK);
  EXPECT_EQ(DX->d3dSettings().Windowed_VertexProcessingType, SOFTWARE_VP);
  // Accepting one changed setting costs exactly one new device, and the component must be active
  // again afterwards.
  EXPECT_EQ(Sys->Script->Count("CreateDevice"), creations + 1);
  EXPECT_TRUE(DX->Active());
  DX->StopAll();
}

}  // namespace

}  // namespace test_d3d_setting_dialog
