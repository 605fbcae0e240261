// The window factory with the program's own registrations: a new show names the GPU player, and
// the factory hands out the GPU player's Qt window where the GPU support test passes and the
// software player's window where it fails (the test's messages in the error counter).
#include <gtest/gtest.h>

#include <QApplication>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"
#include "direct3d/W9DirectX.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test_gpu_window_factory {
namespace {

// Asks CreatePlayerWindow twice for a window on the same show, changing only the largest texture
// size the fake GPU reports. The units are registered first, because the show takes its player
// class from them. Each pass installs its fake system, drops the earlier support result and then
// creates the window, whose class name and error messages tell which way the factory went.
TEST(GpuWindowFactory, TheGpuWindowWhereTheSupportTestPassesElseTheSoftwareWindow) {
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope players{&PlayerSettingsUnit, &StandardSlideShowPlayerUnit, &DXSlideShowPlayerUnit, &PlayerWindowsUnit,
                    &DXPlayerWindowUnit};
  GetAfterInitialization()->RunList(true);
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  ASSERT_NE(settings->GetSlideShowPlayerClass(), nullptr);
  EXPECT_EQ(settings->GetSlideShowPlayerClass()->ClassName(), "TDXSlideShowPlayer");

  struct Case {
    uint32_t MaxTexture;
    const char* Window;
    int32_t Messages;
  };
  // 1024 lies below the 2048 named in the second message, so the support test fails with two
  // messages; 4096 lies above it and gives none. The failing case runs first, so the second pass
  // also shows that a refusal is not kept.
  for (const Case c : {Case{1024, "TQtStandardSlideShowPlayerWindow", 2}, Case{4096, "TQtDXSlideShowPlayerWindow", 0}}) {
    SCOPED_TRACE(c.MaxTexture);
    Ref<gpu::TFakeGpuSystem> system = gpu::NewFakeGpuSystem();
    for (auto& a : system->Adapters) a.Caps.MaxTextureWidth = a.Caps.MaxTextureHeight = c.MaxTexture;
    d3d::SetGpuSystemCreator([&] { return Ref<gpu::IGpuSystem>(system.get()); });
    ResetDXPlayerSupport();
    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), false, errors, false, nullptr));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->ClassName(), c.Window);
    EXPECT_EQ(window->SlideShow(), show.get());
    // Stops the test on a wrong count, since the block below reads messages 0 and 1 by index.
    ASSERT_EQ(counter->ErrorCount(etCriticalError), c.Messages);
    if (c.Messages) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      // Message 0 is the general refusal with its code, message 1 the reason; the second code is
      // read but not compared.
      ASSERT_TRUE(counter->GetError(0, etCriticalError, text, code, data));
      EXPECT_EQ(text, "Ihre Grafikkarte unterstützt einige der benötigten Funktionen nicht. Verwenden Sie den Softwareplayer!");
      EXPECT_EQ(code, -3);
      ASSERT_TRUE(counter->GetError(1, etCriticalError, text, code, data));
      EXPECT_EQ(text, "- Die Grafikkarte kann nur Texturen kleiner als 2048x2048 verarbeiten");
    }
    window.Reset();
  }
  ResetDXPlayerSupport();
}

}  // namespace
}  // namespace qb::test_gpu_window_factory
