// The GPU player window as the window factory hands it out, on an X server (run under xvfb-run):
// a new show plays through the GPU player by default; its window (a QWindow with its own OpenGL
// context) plays a two-second show of one red picture modally to its end, where the show's end
// action quits, and the presented frames show the picture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <cstdlib>
#include <vector>

#include "PinLibraries.h"
#include "app/ProgramUnits.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Registry.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXPlayerSupport.h"
#include "streams/services/ApplicationInfo.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

// The last presented frame of the window's device (size of the back buffer), or empty.
std::vector<uint32_t> PresentedFrame(d3d::TW9DirectX& Dx, int32_t& Width, int32_t& Height) {
  std::vector<uint32_t> frame;
  const gpu::D3DSURFACE_DESC& back = Dx.BackBufferDesc();
  Width = int32_t(back.Width);
  Height = int32_t(back.Height);
  Ref<gpu::IGpuSurface> sys;
  if (Dx.D3DDevice()->CreateOffscreenPlainSurface(back.Width, back.Height, gpu::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM,
                                                  sys) != gpu::D3D_OK)
    return frame;
  if (Dx.D3DDevice()->GetFrontBufferData(sys.get()) != gpu::D3D_OK) return frame;
  gpu::D3DLOCKED_RECT l;
  if (sys->LockRect(l) != gpu::D3D_OK) return frame;
  for (int32_t y = 0; y < Height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch);
    frame.insert(frame.end(), row, row + Width);
  }
  sys->UnlockRect();
  return frame;
}

TEST(GpuPlayerWindow, TheFactoryHandsOutTheGpuWindowWhichPlaysAShowToItsEnd) {
  int argc = 1;
  char name[] = "qb_gpu_window_smoke";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  {
    TProgramUnitScope program(platform::QtDispatcherUnit);
    UnitScope engine{&BitmapFXUnit,          &PicSlideShowObjectUnit, &PlayerSettingsUnit, &StandardSlideShowPlayerUnit,
                     &DXSlideShowPlayerUnit, &PlayerWindowsUnit,      &DXPlayerWindowUnit};
    GetAfterInitialization()->RunList(true);

    test::TempDir dir;
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string picture = dir / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));

    Owned<TSlideShow> show(New<TSlideShow>());
    auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
    ASSERT_NE(settings, nullptr);
    // A new show plays through the GPU player where one is registered.
    ASSERT_NE(settings->GetSlideShowPlayerClass(), nullptr);
    EXPECT_EQ(settings->GetSlideShowPlayerClass()->ClassName(), "TDXSlideShowPlayer");
    settings->SetSlideShowEnd(sseQuit);
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    TPropertiesListItem* item = show->PluginProperties().FindItemByClass(&TDXSlideShowPlayerProperties::StaticClass());
    ASSERT_NE(item, nullptr);
    auto* gpu = dynamic_cast<TDXSlideShowPlayerProperties*>(item->Properties);
    gpu->FullScreen = false;
    gpu->WindowWidth = 400;
    gpu->WindowHeight = 300;
    gpu->ShowNavigation = snNone;
    auto* object = New<TPicSlideShowObject>();
    object->SetFilename(picture);
    object->SetDuration(2000);
    show->Objects()->Add(object);

    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), false, errors, false, nullptr));
    ASSERT_TRUE(window) << "no window for the show";
    ASSERT_EQ(window->ClassName(), "TQtDXSlideShowPlayerWindow") << "the GPU support test failed on this X server";
    auto* gpuWindow = dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get());

    // Half-way through the show the presented frame is read back (on the running loop, while the
    // window's context is current); a guard ends a show that never ends.
    std::vector<uint32_t> frame;
    int32_t fw = 0, fh = 0;
    bool infoOffered = true;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
      if (!frame.empty() || !gpuWindow->HasDXWindow() || !gpuWindow->DXWindow().SlideShowInitialized()) return;
      if (gpuWindow->DXPlayer()->GetSlideShowTime() >= 1000) {
        frame = PresentedFrame(gpuWindow->DXWindow().WDX(), fw, fh);
        // No info dialog is registered: the navigation panel offers no Info button, I does nothing.
        infoOffered = DXAllows(gpuWindow->DXWindow().Settings.AllowControls, dacInfo);
      }
    });
    sample.start(20);
    bool guard = false;
    QTimer::singleShot(30000, &app, [&] {
      guard = true;
      window->PostClose();
    });
    int32_t frames = 0;
    const int32_t result = window->Play(0, nullptr);
    if (gpuWindow->HasDXWindow()) frames = gpuWindow->DXWindow().FramesPresented();

    EXPECT_FALSE(guard) << "the show did not end by itself";
    EXPECT_EQ(result, mrCancel);  // closed by the player at the end, not by an error
    EXPECT_EQ(counter->ErrorCount(etCriticalError), 0);
    for (int32_t i = 0; i < counter->ErrorCount(etCriticalError); ++i) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      counter->GetError(i, etCriticalError, text, code, data);
      ADD_FAILURE() << text;
    }
    EXPECT_GT(frames, 1);  // how many depends on the machine: the show runs in real time
    EXPECT_FALSE(infoOffered);
    ASSERT_EQ(fw, 400);
    ASSERT_EQ(fh, 300);
    ASSERT_EQ(frame.size(), size_t(400 * 300));
    // The show's 4:3 picture fills the 4:3 window: red in the middle and near the corners.
    auto at = [&](int32_t x, int32_t y) { return frame[size_t(y) * 400 + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(200, 150), 0xFF0000u);
    EXPECT_EQ(at(20, 20), 0xFF0000u);
    EXPECT_EQ(at(380, 280), 0xFF0000u);
    if (const char* png = std::getenv("QB_GPU_PLAYER_FRAME_PNG"))
      QImage(reinterpret_cast<const uchar*>(frame.data()), 400, 300, 400 * 4, QImage::Format_RGB32).save(png);
  }
  test::PinLoadedLibraries();
}

// With the registry switch "PlayerShowFrames" the window draws its statistics overlay: the rows
// at the top left, the pool's textures listed at the bottom left with a thumbnail of each one on
// the card (the show's red picture among them, over the black bar left of the 4:3 show in the
// 16:9 window), and the surface previews at the bottom right.
TEST(GpuPlayerWindow, StatisticsOverlayListsThePoolsTexturesWithThumbnails) {
  int argc = 1;
  char name[] = "qb_gpu_window_smoke";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  {
    TProgramUnitScope program(platform::QtDispatcherUnit);
    UnitScope engine{&BitmapFXUnit,          &PicSlideShowObjectUnit, &PlayerSettingsUnit, &StandardSlideShowPlayerUnit,
                     &DXSlideShowPlayerUnit, &PlayerWindowsUnit,      &DXPlayerWindowUnit};
    GetAfterInitialization()->RunList(true);

    const std::string key = TryCreateInterfaceOf<IApplicationInfo>()->RegPath();
    {
      platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
      ASSERT_TRUE(reg.OpenKey(key, true));
      reg.WriteInteger("PlayerShowFrames", 1);
    }
    test::TempDir dir;
    QImage red(320, 240, QImage::Format_RGB32);
    red.fill(Qt::red);
    const std::string picture = dir / "red.png";
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));

    Owned<TSlideShow> show(New<TSlideShow>());
    auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
    settings->SetSlideShowEnd(sseQuit);
    settings->SetRatioX(4);
    settings->SetRatioY(3);
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* gpu = dynamic_cast<TDXSlideShowPlayerProperties*>(
        show->PluginProperties().FindItemByClass(&TDXSlideShowPlayerProperties::StaticClass())->Properties);
    gpu->FullScreen = false;
    gpu->WindowWidth = 960;
    gpu->WindowHeight = 540;
    gpu->ShowNavigation = snNone;
    auto* object = New<TPicSlideShowObject>();
    object->SetFilename(picture);
    object->SetDuration(2000);
    show->Objects()->Add(object);

    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), false, errors, false, nullptr));
    ASSERT_TRUE(window);
    ASSERT_EQ(window->ClassName(), "TQtDXSlideShowPlayerWindow") << "the GPU support test failed on this X server";
    auto* gpuWindow = dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get());

    std::vector<uint32_t> frame;
    std::vector<std::string> rows;
    int32_t fw = 0, fh = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
      if (!frame.empty() || !gpuWindow->HasDXWindow() || !gpuWindow->DXWindow().SlideShowInitialized()) return;
      if (gpuWindow->DXPlayer()->GetSlideShowTime() >= 1000) {
        frame = PresentedFrame(gpuWindow->DXWindow().WDX(), fw, fh);
        rows = gpuWindow->DXWindow().StatisticsTextureRows();
      }
    });
    sample.start(20);
    bool guard = false;
    QTimer::singleShot(30000, &app, [&] {
      guard = true;
      window->PostClose();
    });
    (void)window->Play(0, nullptr);
    {
      platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
      if (reg.OpenKey(key, false)) reg.DeleteValue("PlayerShowFrames");
    }
    EXPECT_FALSE(guard) << "the show did not end by itself";
    ASSERT_EQ(fw, 960);
    ASSERT_EQ(fh, 540);
    ASSERT_EQ(frame.size(), size_t(960 * 540));
    if (const char* png = std::getenv("QB_STATISTICS_OVERLAY_PNG"))
      QImage(reinterpret_cast<const uchar*>(frame.data()), 960, 540, 960 * 4, QImage::Format_RGB32).save(png);
    auto at = [&](int32_t x, int32_t y) { return frame[size_t(y) * 960 + size_t(x)] & 0xFFFFFF; };
    // The picture's texture is listed, and its row shows its red thumbnail over the black bar.
    int32_t index = -1;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].find("red.png") != std::string::npos || rows[i].find("(320,240)") != std::string::npos)
        index = int32_t(i);
    ASSERT_GE(index, 0) << "the picture's texture is not listed";
    const int32_t top = DXStatisticsTextureRowTop(index, int32_t(rows.size()), 540);
    EXPECT_EQ(at(16, top + 12), 0xFF0000u);
    EXPECT_EQ(at(36, top + 12), 0u);  // between the thumbnail and its text: the bar
    // The previews' grey frames at the bottom right, over the show's red.
    const std::vector<TRect> previews = DXStatisticsPreviewRects(960, 540, 3);
    ASSERT_FALSE(previews.empty());
    EXPECT_NE(at(previews[0].Left - 1, previews[0].Top + 60), 0xFF0000u);
  }
  test::PinLoadedLibraries();
}

}  // namespace
}  // namespace qb
