#pragma once
// The GPU player's output window on a screen: a QWindow with its own OpenGL 3.3 core context
// (never a QOpenGLWidget), and the context provider through which the GPU layer makes that
// context. Widget hosts embed the window with QWidget::createWindowContainer; a foreign X11
// parent (the saver under xscreensaver) comes through QWindow::fromWinId.
//
// The window turns Qt's events into the plain events the player window logic reads: resize,
// expose and minimise as GPU window events, the mouse as (kind, x, y, buttons), keys as the
// player's key codes. Sizes, places and mouse positions count the screen's device pixels, also on
// a scaled desktop, where Qt counts a window in larger units: the device draws a frame of as many
// pixels as the window has on the screen.
#include <QWindow>

#include <functional>
#include <memory>

#include "platform/gpu/GpuContext.h"
#include "player/DXPlayerWindowLogic.h"
#include "player/NavigationPanel.h"

class QOpenGLContext;

namespace qb {

class TQtGpuWindow : public QWindow, public gpu::IGpuWindow {
 public:
  explicit TQtGpuWindow(QWindow* Parent = nullptr);
  ~TQtGpuWindow() override;

  // ---- gpu::IGpuWindow
  int32_t ClientWidth() const override { return ToPixels(width()); }
  int32_t ClientHeight() const override { return ToPixels(height()); }
  double DevicePixelRatio() const override { return devicePixelRatio(); }
  gpu::D3DRECT Bounds() const override;
  void SetBounds(const gpu::D3DRECT& Bounds) override;
  void SetFullscreen(bool FullScreen) override;
  bool IsFullscreen() const override { return FFullScreen; }
  void RequestClose() override;
  void SetCursorImage(const uint32_t* Bits, int32_t Width, int32_t Height, int32_t HotX, int32_t HotY) override;
  void ShowCursor(bool Show) override;
  void SetEventHandler(std::function<void(gpu::TGpuWindowEvent)> Handler) override { FHandler = std::move(Handler); }

  std::function<void(const TMouseMessage&)> OnMouse;
  // A key as Qt names it (DXKeyOfQtKey gives the player's code), and whether Alt was held.
  std::function<void(int QtKey, bool Alt)> OnKey;
  // A mouse wheel turn (eighths of a degree, 120 a notch, as the wheel's delta is counted).
  std::function<void(int Delta)> OnWheel;
  std::function<void()> OnCloseRequested;
  // The window is being closed (by the window system or close()).
  std::function<void()> OnClosing;
  // The window's size changed; minimised or restored.
  std::function<void()> OnResized;
  std::function<void(bool Minimized)> OnMinimized;

 protected:
  void exposeEvent(QExposeEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  void Send(gpu::TGpuWindowEvent E) {
    if (FHandler) FHandler(E);
  }
  // A length of Qt's coordinates in device pixels (rounded as Qt sizes a window's surface), and
  // back.
  int32_t ToPixels(int Length) const;
  int FromPixels(int32_t Pixels) const;
  // A mouse event's position in device pixels.
  TMouseMessage MouseAt(TMouseMessageKind Kind, const QMouseEvent* E) const;
  std::function<void(gpu::TGpuWindowEvent)> FHandler;
  bool FFullScreen = false;
};

// Makes OpenGL 3.3 core contexts for TQtGpuWindow windows (swap interval 1), and lists the
// screens of the application.
class TQtGpuContextProvider final : public gpu::IGpuContextProvider {
 public:
  bool Available() override;
  uint32_t ScreenCount() override;
  // The primary screen's (0) current mode and mode list come from the display modes' backend
  // (XRandR) where one is registered and answers; otherwise Qt's screen size alone.
  gpu::D3DDISPLAYMODE ScreenMode(uint32_t Screen) override;
  std::vector<gpu::D3DDISPLAYMODE> ScreenModes(uint32_t Screen) override;
  uint32_t PresentIntervals() override { return gpu::D3DPRESENT_INTERVAL_ONE | gpu::D3DPRESENT_INTERVAL_IMMEDIATE; }
  std::unique_ptr<gpu::IGpuContext> CreateContext(uint32_t Screen, gpu::IGpuWindow* Window, bool Software) override;
};

// The key code of a Qt key for the player window (dkOther for keys it does not use).
TDXKey DXKeyOfQtKey(int Key);

}  // namespace qb
