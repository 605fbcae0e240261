// The saver settings page under the GPU player's choice: where this computer has no hardware
// device (a software rasteriser) or no OpenGL, a note and the choice's tip say that the saver
// plays on the software player here, and why; where the GPU player can play, nothing is said.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/FakeGpu.h"
#include "player/DXPlayerSupport.h"

namespace test_settings_page_gpu_note {

using namespace qb;

TEST(SaverSettingsPage, SaysWhyTheGpuPlayerDoesNotPlayOnThisComputer) {
  struct Case {
    const char* Name;
    d3d::TGpuSystemCreator Creator;
    const char* Says;  // empty: no note
  };
  const Case cases[] = {
      {"a graphics card", [] { return Ref<gpu::IGpuSystem>(gpu::NewFakeGpuSystem().get()); }, ""},
      {"only the reference device (a software rasteriser)",
       [] {
         Ref<gpu::TFakeGpuSystem> fake = gpu::NewFakeGpuSystem();
         fake->Adapters[0].DeviceTypes = {gpu::D3DDEVTYPE_REF};
         return Ref<gpu::IGpuSystem>(fake.get());
       },
       "Geräteeigenschaften konnten nicht gelesen werden."},
      {"no OpenGL", [] { return Ref<gpu::IGpuSystem>(); }, "OpenGL 3.3 konnte nicht gestartet werden."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetDXPlayerSupport();
    d3d::SetGpuSystemCreator(c.Creator);
    Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(nullptr, nullptr, nullptr));
    TfraScreenSaverDefaultSettings page;
    page.ScreenSaverWizard = wizard.get();
    page.UpdateFrame();
    const std::string note = page.lbl_DXPlayerNote->text().toStdString();
    // For a look: the page as it shows.
    if (const char* base = std::getenv("QB_TEST_TMP")) {
      page.resize(520, 360);
      std::filesystem::create_directories(std::filesystem::path(base) / "settings-page");
      page.grab().save(QString::fromStdString(
          (std::filesystem::path(base) / "settings-page" / (std::string(*c.Says ? "note" : "plain") + ".png")).string()));
    }
    if (*c.Says) {
      EXPECT_FALSE(page.lbl_DXPlayerNote->isHidden());
      EXPECT_EQ(note.rfind("Auf diesem Computer spielt der Bildschirmschoner mit dem Softwareplayer: ", 0), 0u) << note;
      EXPECT_NE(note.find(c.Says), std::string::npos) << note;
      EXPECT_EQ(page.chk_UseDirectXPlayer->toolTip().toStdString(), note);
    } else {
      EXPECT_TRUE(page.lbl_DXPlayerNote->isHidden());
      EXPECT_TRUE(page.chk_UseDirectXPlayer->toolTip().isEmpty());
    }
    // The choice stays the user's: a saver may play on another computer.
    EXPECT_TRUE(page.chk_UseDirectXPlayer->isEnabled());
    EXPECT_TRUE(page.chk_UseDirectXPlayer->isChecked());
  }
  d3d::SetGpuSystemCreator(nullptr);
  ResetDXPlayerSupport();
}

// The support test answered a player before the page was made (a completed test is asked only
// once a process): the page still says why, never a sentence that ends in its colon.
TEST(SaverSettingsPage, SaysWhyAlsoWhenThePlayerAskedFirst) {
  struct Case {
    const char* Name;
    std::function<void(gpu::TFakeGpuSystem&)> Make;
    const char* Says;
  };
  const Case cases[] = {
      {"a software rasteriser", [](gpu::TFakeGpuSystem& S) { S.Adapters[0].SoftwareRasterizer = true; },
       "Ohne Grafikkarte zeichnet ein Software-Rasterisierer"},
      {"small textures", [](gpu::TFakeGpuSystem& S) { S.Adapters[0].Caps.MaxTextureWidth = 1024; },
       "Texturen kleiner als 2048x2048"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetDXPlayerSupport();
    d3d::SetGpuSystemCreator([&c] {
      Ref<gpu::TFakeGpuSystem> fake = gpu::NewFakeGpuSystem();
      c.Make(*fake);
      return Ref<gpu::IGpuSystem>(fake.get());
    });
    EXPECT_FALSE(IsDXPlayerSupported(nullptr));
    Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(nullptr, nullptr, nullptr));
    TfraScreenSaverDefaultSettings page;
    page.ScreenSaverWizard = wizard.get();
    page.UpdateFrame();
    const std::string note = page.lbl_DXPlayerNote->text().toStdString();
    EXPECT_NE(note.find(c.Says), std::string::npos) << note;
  }
  d3d::SetGpuSystemCreator(nullptr);
  ResetDXPlayerSupport();
}

}  // namespace test_settings_page_gpu_note
