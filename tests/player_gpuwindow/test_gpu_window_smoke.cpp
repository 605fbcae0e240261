// The GPU player's window on an X server (run under xvfb-run): the window with its own OpenGL
// 3.3 core context drives the device on a frame timer, each frame a cleared back buffer with the
// slideshow's border bars and the fading navigation panel; once a dozen frames are presented and
// the panel has faded in, the presented frame is read back and the window closes. The test counts
// frames, not seconds, so a slow software renderer on a busy machine only makes it take longer.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <vector>

#include "PinLibraries.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "bitmap/Bitmap32.h"
#include "bitmap/Blend.h"
#include "direct3d/W9DirectX.h"
#include "direct3d/WPool.h"
#include "media/formats/PictureDecoders.h"
#include "platform/gpu/GlGpu.h"
#include "player/DXPlayerSupport.h"
#include "player/DXPlayerWindowLogic.h"
#include "player/gpuwindow/QtGpuWindow.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/DirManager.h"

namespace qb {
namespace {

TEST(GpuWindowSmoke, FramesOnTheWindowUntilThePanelHasFadedIn) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit,     &BlendUnit,          &BitmapUnit,
                  &DirManagerUnit,       &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit,
                  &Bitmap32CacheUnit,    &FileFormatListUnit,      &PictureDecodersUnit};
  GetAfterInitialization()->RunList(false);
  int argc = 1;
  char name[] = "qb_gpu_window_smoke";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);

  TQtGpuWindow win;
  win.resize(640, 480);
  win.show();
  for (int i = 0; i < 500 && !win.isExposed(); ++i) {
    app.processEvents();
    QThread::msleep(10);
  }
  ASSERT_TRUE(win.isExposed()) << "the window never showed";

  d3d::SetGpuSystemCreator([] { return gpu::NewGlGpuSystem(std::make_shared<TQtGpuContextProvider>()); });
  ResetDXPlayerSupport();
  ASSERT_TRUE(IsDXPlayerSupported(nullptr)) << "no OpenGL 3.3 core context with 2048 textures on this X server";
  auto dx = std::make_unique<d3d::TW9DirectX>(&win);
  dx->SleepProc = [](int32_t) {};
  dx->Loaded();
  ASSERT_EQ(dx->StartAll(), gpu::D3D_OK);
  int32_t frames = 0;
  {
    d3d::TWPool pool;
    pool.SetDX(dx.get());
    pool.SetActive(true);
    TNavigationPanel panel;
    SetupDXNavigationPanel(panel, false);
    LayoutDXNavigationPanel(panel, 63, win.ClientWidth(), win.ClientHeight());
    TNavigationPanelFader fader(panel);
    fader.Show(true);
    const TRect show = DXSlideShowRect(4, 3, 800, 450);  // a 4:3 show in a 16:9 frame
    const TDXFuneralRects bars = DXFuneralRects(show, 800, 450);

    dx->OnRender = [&](d3d::TW9DirectX& Sender, bool& DefaultPresent) -> HResult {
      Ref<gpu::IGpuSurface> back = Sender.GetBackBuffer(0);
      if (!back) return gpu::E_FAIL;
      Sender.D3DDevice()->ColorFill(back.get(), nullptr, 0xFF3060A0);
      for (const TRect& r : bars.Bars) {
        // The bars of the 800 x 450 frame scaled to the window.
        const gpu::D3DRECT d{r.Left * 640 / 800, r.Top * 480 / 450, r.Right * 640 / 800, r.Bottom * 480 / 450};
        Sender.D3DDevice()->ColorFill(back.get(), &d, 0xFF000000);
      }
      if (Sender.D3DDevice()->BeginScene() < 0) return gpu::D3D_OK;
      Sender.SetAlphaBlend(true);
      if (fader.Update()) panel.PaintDXAsTexture(&pool);
      Sender.D3DDevice()->EndScene();
      DefaultPresent = true;
      ++frames;
      return gpu::D3D_OK;
    };
    // After a dozen frames with the panel faded in, the presented frame is read back (on the
    // running loop, while the window's context is current), then the loop ends. A guard ends a
    // run that never gets there.
    std::vector<uint32_t> frame;
    HResult readBack = gpu::E_FAIL;
    bool guard = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      dx->Render3DEnvironment();
      if (frames < 12 || panel.MasterAlpha != 255) return;
      timer.stop();
      Ref<gpu::IGpuSurface> sys;
      readBack = dx->D3DDevice()->CreateOffscreenPlainSurface(640, 480, gpu::D3DFMT_A8R8G8B8, gpu::D3DPOOL_SYSTEMMEM, sys);
      if (readBack == gpu::D3D_OK) readBack = dx->D3DDevice()->GetFrontBufferData(sys.get());
      gpu::D3DLOCKED_RECT l;
      if (readBack == gpu::D3D_OK) readBack = sys->LockRect(l);
      if (readBack == gpu::D3D_OK) {
        for (int32_t y = 0; y < 480; ++y) {
          const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch);
          frame.insert(frame.end(), row, row + 640);
        }
        sys->UnlockRect();
      }
      app.quit();
    });
    timer.start(16);
    QTimer::singleShot(120000, &app, [&] {
      guard = true;
      timer.stop();
      app.quit();
    });
    app.exec();

    ASSERT_FALSE(guard) << frames << " frames, panel alpha " << int(panel.MasterAlpha);
    ASSERT_EQ(readBack, gpu::D3D_OK);
    ASSERT_EQ(frame.size(), size_t(640 * 480));
    // The presented frame: the show's colour in the middle, a bar at the left, the panel at the bottom.
    auto at = [&](int32_t x, int32_t y) { return frame[size_t(y) * 640 + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(320, 200), 0x3060A0u);
    EXPECT_EQ(at(20, 200), 0u);
    EXPECT_NE(at(320, 470), 0x3060A0u);
    if (const char* png = std::getenv("QB_SMOKE_FRAME_PNG"))
      QImage(reinterpret_cast<const uchar*>(frame.data()), 640, 480, 640 * 4, QImage::Format_RGB32).save(png);
  }
  dx->StopAll();
  dx.reset();
  win.close();
  test::PinLoadedLibraries();
  d3d::SetGpuSystemCreator(nullptr);
  ResetDXPlayerSupport();
}

}  // namespace
}  // namespace qb
