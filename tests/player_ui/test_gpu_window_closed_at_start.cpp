// The GPU player's window closed while its show is still being prepared (the preparation's waits
// run the main thread's events, the close among them), on the fake GPU and the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "direct3d/W9DirectX.h"
#include "document/ParallelSlideShowObject.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "objects/TextSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Dispatcher.h"
#include "platform/Fonts.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXPlayerWindowForm.h"
#include "player/PlayerSwitches.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/gpuwindow/QtGpuWindow.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/StandardPlayerWindow.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test_gpu_window_closed_at_start {
namespace {

class TNoInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override { return 1; }
  void UnInhibit(uint32_t) override {}
};

// An object whose preparation lasts until the window was closed on the main thread.
class TClosingObject : public TPlayableSlideShowObject {
 public:
  TInitResult InitializeThreaded(const TInitContext& Ctx) override {
    if (!Posted.exchange(true)) {
      platform::GetDispatcher()->Post([this] {
        Closed = true;  // lets the preparation end: closing waits for it
        Close();
      });
      while (!Closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TPlayableSlideShowObject::InitializeThreaded(Ctx);
  }
  std::function<void()> Close;
  std::atomic<bool> Posted{false};
  std::atomic<bool> Closed{false};
};

// The window de-initialises the player and its device side when it is closed there, so nothing
// the player prepared (the texts' textures in the device's pool) outlives the pool; Play returns
// the close's result without showing the window or starting its frames.
TEST(GpuPlayerWindowClosedAtStart, ReturnsFromPlayWithThePlayerAndTheDeviceSideDeInitialised) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope units{&BitmapFXUnit,       &PathTextEffectsUnit,         &VectorTextEffectsUnit, &TextSlideShowObjectUnit,
                  &PlayerSettingsUnit, &StandardSlideShowPlayerUnit, &DXSlideShowPlayerUnit, &PlayerWindowsUnit,
                  &DXPlayerWindowUnit};
  GetAfterInitialization()->RunList(true);
  ForgetPlayerSwitches();
  TNoInhibitor inhibitor;
  SetScreenSaverInhibitor(&inhibitor);
  Ref<gpu::TFakeGpuSystem> system = gpu::NewFakeGpuSystem();
  for (auto& a : system->Adapters) a.Caps.MaxTextureWidth = a.Caps.MaxTextureHeight = 4096;
  d3d::SetGpuSystemCreator([&] { return Ref<gpu::IGpuSystem>(system.get()); });
  ResetDXPlayerSupport();

  for (const bool modal : {true, false}) {
    SCOPED_TRACE(modal ? "modal" : "modeless");
    Owned<TSlideShow> show(New<TSlideShow>());
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    // Side by side on three tracks of a chapter, so that the start waits for all three (it waits
    // only for what its first frame shows). Texts first: their preparation puts textures into
    // the device's pool.
    auto* chapter = New<TParallelSlideShowObject>();
    show->Objects()->Add(chapter);
    int32_t track = 0;
    for (const char* words : {"Erster Text", "Zweiter Text"}) {
      auto* text = New<TTextSlideShowObject>();
      text->SetText(words);
      text->SetDuration(1000);
      text->SetTrack(track++);
      chapter->CreateCollection()->Add(text);
    }
    auto* closing = New<TClosingObject>();
    closing->SetDuration(1000);
    closing->SetTrack(track);
    chapter->CreateCollection()->Add(closing);
    auto* gpu = dynamic_cast<TDXSlideShowPlayerProperties*>(
        show->PluginProperties().FindItemByClass(&TDXSlideShowPlayerProperties::StaticClass())->Properties);
    ASSERT_NE(gpu, nullptr);
    gpu->FullScreen = false;
    gpu->WindowWidth = 320;
    gpu->WindowHeight = 240;
    gpu->ShowNavigation = snNone;

    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), false, errors, false, nullptr));
    ASSERT_TRUE(window);
    window->FPlayModal = modal;
    auto* qt = dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get());
    ASSERT_NE(qt, nullptr) << window->ClassName();
    closing->Close = [qt] { qt->Window()->close(); };
    bool watchdog = false;
    QTimer::singleShot(30000, qt->Window(), [&] {
      watchdog = true;
      qt->PostClose();
    });
    const int32_t result = window->Play(0, nullptr);
    EXPECT_TRUE(closing->Closed);
    EXPECT_EQ(result, mrCancel);
    EXPECT_FALSE(qt->Window()->isVisible());
    EXPECT_FALSE(window->Player()->IsSlideShowInitialized());
    ASSERT_TRUE(qt->HasDXWindow());
    EXPECT_FALSE(qt->DXWindow().SlideShowInitialized()) << "the closed window's device side plays on";
    // The events of the closed window: no frame is rendered any more.
    QCoreApplication::processEvents();
    EXPECT_EQ(qt->DXWindow().FramesPresented(), 0);
    EXPECT_FALSE(watchdog);
    for (int32_t i = 0; i < errors->ErrorCount(etCriticalError); ++i) {
      std::string m;
      int32_t code = 0;
      TObject* data = nullptr;
      errors->GetError(i, etCriticalError, m, code, data);
      ADD_FAILURE() << m;
    }
    window.Reset();
  }
  d3d::SetGpuSystemCreator(nullptr);
  ResetDXPlayerSupport();
  SetScreenSaverInhibitor(nullptr);
  platform::UseSystemFonts();
}

}  // namespace
}  // namespace qb::test_gpu_window_closed_at_start
