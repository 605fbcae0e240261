/*
 * Provides the window, the OpenGL contexts and the screen information for the GPU player on top of
 * Qt. The provider creates a context for a TQtGpuWindow or for an off-screen surface, and that
 * context can hand out one sharing context for use in another thread. Each context works only in
 * the thread it belongs to. The window translates Qt events into its callbacks and into messages
 * passed to Send, converting between Qt's device-independent units and the physical pixels that
 * the player works in.
 */
#include "player/gpuwindow/QtGpuWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPixmap>
#include <QScreen>
#include <QSurfaceFormat>
#include <QThread>
#include <QWheelEvent>

#include <cmath>

#include "platform/DisplayModes.h"

namespace qb {

namespace {

// This format is a request that the driver may answer differently, so CreateContext checks what it
// really got.
QSurfaceFormat CoreFormat() {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  f.setAlphaBufferSize(8);
  f.setSwapInterval(1);
  return f;
}

// Buttons combine as bits: left and right held together give mbLeftButton | mbRightButton. Other
// buttons are dropped.
uint8_t ButtonsOf(Qt::MouseButtons B) {
  uint8_t b = 0;
  if (B & Qt::LeftButton) b |= mbLeftButton;
  if (B & Qt::RightButton) b |= mbRightButton;
  if (B & Qt::MiddleButton) b |= mbMiddleButton;
  return b;
}

// A context sharing the objects of a window's context, for a thread of its own: made in that
// thread when it first makes it current (a Qt context can be current only in the thread it
// belongs to), over an off-screen surface that the window's context keeps (surfaces are made in
// the main thread).
class TQtSharedGpuContext final : public gpu::IGpuContext {
 public:
  // Both pointers are borrowed, so the window's context must outlive this object.
  TQtSharedGpuContext(QOpenGLContext* Share, QOffscreenSurface* Surface) : FShare(Share), FSurface(Surface) {}
  ~TQtSharedGpuContext() override {
    // The current context is a per-thread matter, so this releases it only when destroyed in the
    // thread where it is current.
    if (IsCurrent()) FContext->doneCurrent();
  }
  bool MakeCurrent() override {
    if (!FContext) {
      auto context = std::make_unique<QOpenGLContext>();
      context->setFormat(FSurface->format());
      context->setShareContext(FShare);
      // Qt can create the context and still fail to share, which shows as a null shareContext.
      // FContext is set only after both succeed, so a failed call can be repeated.
      if (!context->create() || !context->shareContext()) return false;
      FContext = std::move(context);
    }
    // The first successful call ties the context to its thread; later calls from other threads are
    // refused.
    if (QThread::currentThread() != FContext->thread()) return false;
    return FContext->makeCurrent(FSurface);
  }
  bool IsCurrent() const override { return FContext && QOpenGLContext::currentContext() == FContext.get(); }
  void DoneCurrent() override {
    if (FContext) FContext->doneCurrent();
  }
  bool HasWindowSurface() const override { return false; }
  void SwapBuffers() override {}
  bool SetSwapInterval(int32_t) override { return false; }

 private:
  QOpenGLContext* FShare;
  QOffscreenSurface* FSurface;
  std::unique_ptr<QOpenGLContext> FContext;
};

// A context for a window, or without one (over an off-screen surface: the probe of the device's
// capabilities, pictures in framebuffer objects only).
class TQtGpuContext final : public gpu::IGpuContext {
 public:
  // CreateContext passes either a window or an off-screen surface, never both. The window is
  // borrowed and must outlive the context.
  TQtGpuContext(std::unique_ptr<QOpenGLContext> Context, TQtGpuWindow* Window,
                std::unique_ptr<QOffscreenSurface> Offscreen)
      : FContext(std::move(Context)), FWindow(Window), FOffscreen(std::move(Offscreen)) {}
  ~TQtGpuContext() override {
    if (IsCurrent()) FContext->doneCurrent();
  }
  bool MakeCurrent() override {
    // The context belongs to the thread that made it (Qt aborts on any other): elsewhere the
    // call fails like a context current in another thread, and the caller treats the device as
    // unavailable.
    if (QThread::currentThread() != FContext->thread()) return false;
    if (FWindow) return FContext->makeCurrent(FWindow);
    return FOffscreen && FContext->makeCurrent(FOffscreen.get());
  }
  bool IsCurrent() const override { return QOpenGLContext::currentContext() == FContext.get(); }
  void DoneCurrent() override { FContext->doneCurrent(); }
  bool HasWindowSurface() const override { return FWindow != nullptr; }
  void SwapBuffers() override {
    // An unexposed window has nothing on screen to update, so its frame is dropped.
    if (FWindow && FWindow->isExposed()) FContext->swapBuffers(FWindow);
  }
  // The interval is part of the window's format (1); other requests are refused.
  bool SetSwapInterval(int32_t Interval) override { return Interval == FContext->format().swapInterval(); }
  // One per context; it must be gone before this one goes (its surface goes with this one).
  std::unique_ptr<gpu::IGpuContext> CreateSharedContext() override {
    // FShared doubles as the mark that the shared context was handed out. It is not reset, so a
    // second call gives null even after the first shared context is gone.
    if (FShared || !QOpenGLContext::supportsThreadedOpenGL() || QThread::currentThread() != FContext->thread())
      return nullptr;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(FContext->format());
    surface->create();
    if (!surface->isValid()) return nullptr;
    // Kept only once it is valid, so a failure above leaves a later call free to try again.
    FShared = std::move(surface);
    return std::make_unique<TQtSharedGpuContext>(FContext.get(), FShared.get());
  }

 private:
  std::unique_ptr<QOpenGLContext> FContext;
  TQtGpuWindow* FWindow;
  std::unique_ptr<QOffscreenSurface> FOffscreen;
  // The surface of the shared context (CreateSharedContext).
  std::unique_ptr<QOffscreenSurface> FShared;
};

}  // namespace

TQtGpuWindow::TQtGpuWindow(QWindow* Parent) : QWindow(Parent) {
  // Qt reads surface type and format when it creates the native window, so both are set in the
  // constructor.
  setSurfaceType(QSurface::OpenGLSurface);
  setFormat(CoreFormat());
}

TQtGpuWindow::~TQtGpuWindow() = default;

int32_t TQtGpuWindow::ToPixels(int Length) const {
  const double ratio = devicePixelRatio();
  // Rounds halves up, with floor so that negative positions on a screen to the left round the same
  // way. At ratio 1.5 a length of 101 is 151.5 and becomes 152; FromPixels turns 152 back into
  // 101.
  return ratio == 1.0 ? Length : static_cast<int32_t>(std::floor(Length * ratio + 0.5));
}

int TQtGpuWindow::FromPixels(int32_t Pixels) const {
  const double ratio = devicePixelRatio();
  return ratio == 1.0 ? Pixels : static_cast<int>(std::floor(Pixels / ratio + 0.5));
}

gpu::D3DRECT TQtGpuWindow::Bounds() const {
  const QRect g = geometry();
  const int32_t left = ToPixels(g.left()), top = ToPixels(g.top());
  // Right and bottom come from the rounded size, not from the rounded far edge, so the pixel size
  // does not depend on the position. At ratio 1.5, left 1 and width 1 give 2 and 4, where the edge
  // itself would round to 3.
  return gpu::D3DRECT{left, top, left + ToPixels(g.width()), top + ToPixels(g.height())};
}

void TQtGpuWindow::SetBounds(const gpu::D3DRECT& B) {
  setGeometry(FromPixels(B.Left), FromPixels(B.Top), FromPixels(B.Right - B.Left), FromPixels(B.Bottom - B.Top));
}

TMouseMessage TQtGpuWindow::MouseAt(TMouseMessageKind Kind, const QMouseEvent* E) const {
  // Floor, not rounding, gives the pixel that contains the point: 10.7 lies in pixel 10. The
  // buttons are those held after the event, so a release no longer includes the released one.
  const QPointF p = E->position() * devicePixelRatio();
  return TMouseMessage{Kind, static_cast<int32_t>(std::floor(p.x())), static_cast<int32_t>(std::floor(p.y())),
                       ButtonsOf(E->buttons())};
}

void TQtGpuWindow::SetFullscreen(bool FullScreen) {
  FFullScreen = FullScreen;
  if (FullScreen)
    showFullScreen();
  else
    showNormal();
}

void TQtGpuWindow::RequestClose() {
  // Runs while the window is still open; close can then lead to OnClosing through the Close event.
  if (OnCloseRequested) OnCloseRequested();
  close();
}

void TQtGpuWindow::SetCursorImage(const uint32_t* Bits, int32_t Width, int32_t Height, int32_t HotX, int32_t HotY) {
  // No picture, or an empty one, brings back the default cursor.
  if (!Bits || Width <= 0 || Height <= 0) {
    unsetCursor();
    return;
  }
  // Rows are tightly packed at four bytes a pixel. This QImage only borrows Bits; the copy owns
  // its pixels, so the caller may release Bits after the call.
  QImage image(reinterpret_cast<const uchar*>(Bits), Width, Height, Width * 4, QImage::Format_ARGB32);
  setCursor(QCursor(QPixmap::fromImage(image.copy()), HotX, HotY));
}

// Showing removes whatever cursor was set, including one from SetCursorImage, which has to be set
// again after hiding.
void TQtGpuWindow::ShowCursor(bool Show) {
  if (Show)
    unsetCursor();
  else
    setCursor(Qt::BlankCursor);
}

// Qt also calls this when the window stops being exposed, so a Paint can arrive while SwapBuffers
// does nothing.
void TQtGpuWindow::exposeEvent(QExposeEvent*) { Send(gpu::TGpuWindowEvent::Paint); }

void TQtGpuWindow::resizeEvent(QResizeEvent*) {
  Send(windowStates() & Qt::WindowMinimized ? gpu::TGpuWindowEvent::SizeMinimized
                                            : gpu::TGpuWindowEvent::SizeRestored);
  if (OnResized) OnResized();
}

void TQtGpuWindow::mouseMoveEvent(QMouseEvent* E) {
  if (OnMouse) OnMouse(MouseAt(mmMove, E));
}

void TQtGpuWindow::mousePressEvent(QMouseEvent* E) {
  const TMouseMessageKind k =
      E->button() == Qt::LeftButton ? mmLeftDown : E->button() == Qt::RightButton ? mmRightDown : mmMiddleDown;
  if (OnMouse) OnMouse(MouseAt(k, E));
}

void TQtGpuWindow::mouseReleaseEvent(QMouseEvent* E) {
  // Only left and right releases are passed on, so a handler must not wait for a release after
  // mmMiddleDown.
  if (E->button() != Qt::LeftButton && E->button() != Qt::RightButton) return;
  const TMouseMessageKind k = E->button() == Qt::LeftButton ? mmLeftUp : mmRightUp;
  if (OnMouse) OnMouse(MouseAt(k, E));
}

void TQtGpuWindow::wheelEvent(QWheelEvent* E) {
  // Qt counts in eighths of a degree: one notch of a common wheel is 120, and a purely horizontal
  // scroll gives 0.
  if (OnWheel) OnWheel(E->angleDelta().y());
}

void TQtGpuWindow::keyPressEvent(QKeyEvent* E) {
  if (OnKey) OnKey(E->key(), (E->modifiers() & Qt::AltModifier) != 0);
}

// The callbacks run before Qt handles the event. The final call to QWindow::event must stay,
// because it dispatches to the specific handlers above.
bool TQtGpuWindow::event(QEvent* E) {
  // Leaving carries no position, so the zeros are not coordinates.
  if (E->type() == QEvent::Leave && OnMouse) OnMouse(TMouseMessage{mmLeave, 0, 0, 0});
  if (E->type() == QEvent::WindowStateChange) {
    const bool minimized = (windowStates() & Qt::WindowMinimized) != 0;
    Send(minimized ? gpu::TGpuWindowEvent::SizeMinimized : gpu::TGpuWindowEvent::SizeRestored);
    if (OnMinimized) OnMinimized(minimized);
  }
  if (E->type() == QEvent::Close && OnClosing) OnClosing();
  return QWindow::event(E);
}

// Qt reports a letter key by the same code with or without Shift, so one case covers both.
TDXKey DXKeyOfQtKey(int Key) {
  switch (Key) {
    case Qt::Key_Space: return dkSpace;
    case Qt::Key_PageUp: return dkPageUp;
    case Qt::Key_Left: return dkLeft;
    case Qt::Key_PageDown: return dkPageDown;
    case Qt::Key_Right: return dkRight;
    case Qt::Key_A: return dkA;
    case Qt::Key_K: return dkK;
    case Qt::Key_I: return dkI;
    case Qt::Key_Plus: return dkPlus;
    case Qt::Key_Minus: return dkMinus;
    default: return dkOther;
  }
}

// ---- context provider -------------------------------------------------------------------------

bool TQtGpuContextProvider::Available() { return QGuiApplication::instance() && !QGuiApplication::screens().isEmpty(); }

uint32_t TQtGpuContextProvider::ScreenCount() {
  return Available() ? static_cast<uint32_t>(QGuiApplication::screens().size()) : 0;
}

gpu::D3DDISPLAYMODE TQtGpuContextProvider::ScreenMode(uint32_t Screen) {
  // Right after a switch Qt may not have heard of the new size yet; the backend asks the server.
  platform::TScreenMode current;
  if (Screen == 0 && platform::CurrentDisplayMode(current))
    return gpu::D3DDISPLAYMODE{uint32_t(current.Width), uint32_t(current.Height), uint32_t(current.RefreshRate),
                               gpu::D3DFMT_X8R8G8B8};
  const auto screens = QGuiApplication::screens();
  // An index past the last screen gives an empty mode instead of an out-of-range access.
  if (Screen >= static_cast<uint32_t>(screens.size())) return {};
  const QScreen* s = screens[static_cast<int>(Screen)];
  // Qt gives the size in device-independent units: 1280 by 720 at ratio 1.5 is a mode of 1920 by
  // 1080. The refresh rate is rounded below, so 59.94 becomes 60.
  const QSize size = s->size() * s->devicePixelRatio();
  return gpu::D3DDISPLAYMODE{static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()),
                             static_cast<uint32_t>(s->refreshRate() + 0.5), gpu::D3DFMT_X8R8G8B8};
}

std::vector<gpu::D3DDISPLAYMODE> TQtGpuContextProvider::ScreenModes(uint32_t Screen) {
  std::vector<gpu::D3DDISPLAYMODE> out;
  if (Screen == 0)
    for (const platform::TScreenMode& m : platform::ListDisplayModes())
      out.push_back(gpu::D3DDISPLAYMODE{uint32_t(m.Width), uint32_t(m.Height), uint32_t(m.RefreshRate),
                                        gpu::D3DFMT_X8R8G8B8});
  // The list is never empty: without modes from the platform, and for screens other than 0, it
  // holds just the result of ScreenMode.
  if (out.empty()) out.push_back(ScreenMode(Screen));
  return out;
}

std::unique_ptr<gpu::IGpuContext> TQtGpuContextProvider::CreateContext(uint32_t, gpu::IGpuWindow* Window, bool Software) {
  auto* window = dynamic_cast<TQtGpuWindow*>(Window);
  // A window of another class cannot carry a Qt context, and software rendering is not offered;
  // both give null.
  if ((Window && !window) || Software) return nullptr;
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(CoreFormat());
  if (!context->create()) return nullptr;
  const QSurfaceFormat got = context->format();
  // Major and minor are joined into one number: 3.3 gives 33 and passes, 4.1 gives 41, and 3.2
  // gives 32 and is refused.
  if (got.majorVersion() * 10 + got.minorVersion() < 33 || got.profile() != QSurfaceFormat::CoreProfile) return nullptr;
  std::unique_ptr<QOffscreenSurface> offscreen;
  if (!window) {
    offscreen = std::make_unique<QOffscreenSurface>();
    // Uses the format the context really got, because a surface must be compatible with the
    // context made current on it.
    offscreen->setFormat(context->format());
    offscreen->create();
    if (!offscreen->isValid()) return nullptr;
  }
  return std::make_unique<TQtGpuContext>(std::move(context), window, std::move(offscreen));
}

}  // namespace qb
