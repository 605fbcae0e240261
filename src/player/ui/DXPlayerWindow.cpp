#include "player/ui/DXPlayerWindow.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <functional>
#include <utility>

#include "direct3d/W9DirectX.h"
#include "platform/gpu/GlGpu.h"
#include "platform/ui/ForeignWindow.h"
#include "player/gpuwindow/QtGpuWindow.h"
#include "player/ui/LogoForms.h"
#include "player/ui/QtMessagePump.h"

namespace qb {

namespace {

// Keeps a window container as large as the widget it sits in.
class TFillParent : public QObject {
 public:
  TFillParent(QWidget* Parent, QWidget* Child) : QObject(Child), FChild(Child) { Parent->installEventFilter(this); }
  bool eventFilter(QObject* Watched, QEvent* E) override {
    if (E->type() == QEvent::Resize) FChild->setGeometry(static_cast<QWidget*>(Watched)->rect());
    return false;
  }

 private:
  QWidget* FChild;
};

// The widget around the GPU window inside a widget of the program. The GPU window is a native
// window of its own that the program's keyboard focus never reaches (taking the activation from
// the program would wake Qt's accessibility bridge, see DoShowWindow), so this widget takes the
// focus in its place, as the software player's form does, and hands its keys to the player.
class TKeyHost : public QWidget {
 public:
  TKeyHost(QWidget* Parent, std::function<void(int QtKey, bool Alt)> OnKey)
      : QWidget(Parent), FOnKey(std::move(OnKey)) {
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void keyPressEvent(QKeyEvent* E) override {
    if (FOnKey) FOnKey(E->key(), (E->modifiers() & Qt::AltModifier) != 0);
  }

 private:
  std::function<void(int, bool)> FOnKey;
};

TPlayerKey BaseKeyOf(int QtKey) {
  switch (QtKey) {
    case Qt::Key_Escape: return pkEscape;
    case Qt::Key_F4: return pkF4;
    default: return pkOther;
  }
}

}  // namespace

// The desktop toggle dialog of a minimised full-screen window (made when first shown).
class TDesktopToggleAdapter final : public IDXDesktopToggle {
 public:
  explicit TDesktopToggleAdapter(QWindow* Window) : FWindow(Window) {}
  bool Visible() override { return FDialog && FDialog->isVisible(); }
  void Show() override {
    if (!FDialog) FDialog = std::make_unique<TfrmDXDesktopToggleWindow>();
    FDialog->show();
    FDialog->raise();
  }
  void Hide() override {
    if (FDialog) FDialog->hide();
  }
  bool TakeToggleBack() override { return FDialog && std::exchange(FDialog->ToggleBack, false); }
  void RestorePlayerWindow() override {
    FWindow->setWindowStates(FWindow->windowStates() & ~Qt::WindowMinimized);
    FWindow->requestActivate();
  }

 private:
  QWindow* FWindow;
  std::unique_ptr<TfrmDXDesktopToggleWindow> FDialog;
};

TQtDXSlideShowPlayerWindow::TQtDXSlideShowPlayerWindow() : FWindow(std::make_unique<TQtGpuWindow>()) {
  FWindow->resize(432, 288);
  FWindow->OnMouse = [this](const TMouseMessage& M) {
    // A click into the picture brings the keys back to the player.
    if (M.Kind != mmMove && M.Kind != mmLeave && FKeyHost && !FKeyHost->hasFocus()) FKeyHost->setFocus();
    if (!FInFrame) MouseMessage(M);
  };
  FWindow->OnKey = [this](int QtKey, bool Alt) { KeyPressed(QtKey, Alt); };
  FWindow->OnWheel = [this](int Delta) {
    if (HasDXWindow()) DXWindow().MouseWheel(Delta);
  };
  FWindow->OnClosing = [this] { Closing(); };
  FWindow->OnResized = [this] { OutputResized(); };
  FWindow->OnMinimized = [this](bool Minimized) { SetMinimized(Minimized); };
  FFrameTimer = new QTimer(FWindow.get());
  FFrameTimer->setInterval(kFrameInterval);
  QObject::connect(FFrameTimer, &QTimer::timeout, FWindow.get(), [this] {
    // A dialog that runs inside a frame (the end-of-show question) runs a loop of its own: the
    // timer must not start another frame meanwhile.
    if (FInFrame) return;
    FInFrame = true;
    RenderFrame();
    FInFrame = false;
    // The keys that came while the frame was drawn, in their order.
    for (const auto& [key, alt] : std::exchange(FPendingKeys, {})) KeyPressed(key, alt);
  });
  FDesktopToggle = std::make_unique<TDesktopToggleAdapter>(FWindow.get());
  FMouseTimer = new QTimer(FWindow.get());
  FMouseTimer->setInterval(3000);
  QObject::connect(FMouseTimer, &QTimer::timeout, FWindow.get(), [this] {
    if (!FInFrame) MouseVisibleTimer();
  });
}

TQtDXSlideShowPlayerWindow::~TQtDXSlideShowPlayerWindow() {
  FFrameTimer->stop();
  FMouseTimer->stop();
  FWindow->OnClosing = nullptr;
  FWindow->OnResized = nullptr;
  FWindow->OnMinimized = nullptr;
  FWindow->OnMouse = nullptr;
  FWindow->OnKey = nullptr;
  FWindow->OnWheel = nullptr;
  // The player and the device go before the window they draw into.
  DestroyDXWindow();
  FDesktopToggle.reset();
  ReleasePlayer();
  QPointer<QWidget> container(FContainer);
  FWindow.reset();
  delete container.data();
  delete FKeyHost.data();
  FForeignParent.reset();
}

gpu::IGpuWindow* TQtDXSlideShowPlayerWindow::OutputWindow() { return FWindow.get(); }

void TQtDXSlideShowPlayerWindow::BeforePlay() {
  const TPlayerWindowParent& parent = ParentWindow();
  if (auto* widget = static_cast<QWidget*>(parent.Widget)) {
    FKeyHost = new TKeyHost(widget, [this](int QtKey, bool Alt) { KeyPressed(QtKey, Alt); });
    FKeyHost->setGeometry(widget->rect());
    new TFillParent(widget, FKeyHost);
    FContainer = QWidget::createWindowContainer(FWindow.get(), FKeyHost);
    // The container would hand the focus on to the GPU window (see TKeyHost).
    FContainer->setFocusPolicy(Qt::NoFocus);
    FContainer->setGeometry(FKeyHost->rect());
    new TFillParent(FKeyHost, FContainer);
  } else if (parent.ForeignWindow) {
    FForeignParent.reset(QWindow::fromWinId(static_cast<WId>(parent.ForeignWindow)));
    if (FForeignParent) {
      FWindow->setFlag(Qt::FramelessWindowHint);
      FWindow->setParent(FForeignParent.get());
      int width = 0, height = 0;
      ParentSize(width, height);
      const double ratio = FWindow->devicePixelRatio();
      FWindow->setGeometry(0, 0, static_cast<int>(std::ceil(width / ratio)),
                           static_cast<int>(std::ceil(height / ratio)));
      QWindow* fw = FForeignParent.get();
      QPointer<QWindow> window(FWindow.get());
      auto follow = [window, fw] {
        if (window && fw->width() > 0 && fw->height() > 0) window->resize(fw->width(), fw->height());
      };
      QObject::connect(fw, &QWindow::widthChanged, FWindow.get(), follow);
      QObject::connect(fw, &QWindow::heightChanged, FWindow.get(), follow);
    }
  }
  TDXSlideShowPlayerWindowForm::BeforePlay();
  DXWindow().DesktopToggle = FDesktopToggle.get();
}

double TQtDXSlideShowPlayerWindow::DevicePixelRatio() { return FWindow->devicePixelRatio(); }

// Both sizes in device pixels, as the output window counts them (TQtGpuWindow).
void TQtDXSlideShowPlayerWindow::DesktopSize(int32_t& Width, int32_t& Height) {
  QScreen* screen = FWindow->screen() ? FWindow->screen() : QGuiApplication::primaryScreen();
  const QSize s = screen ? screen->size() * screen->devicePixelRatio() : QSize(1024, 768);
  Width = s.width();
  Height = s.height();
}

void TQtDXSlideShowPlayerWindow::ParentSize(int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  const TPlayerWindowParent& parent = ParentWindow();
  if (auto* widget = static_cast<QWidget*>(parent.Widget)) {
    const QSize s = widget->size() * widget->devicePixelRatioF();
    Width = s.width();
    Height = s.height();
  } else if (parent.ForeignWindow) {
    // Qt does not know the size of a window it did not make: ask the window system.
    if (FForeignParent) {
      const QSize s = FForeignParent->size() * FForeignParent->devicePixelRatio();
      Width = s.width();
      Height = s.height();
    }
    if (Width <= 0 || Height <= 0) {
      int w = 0, h = 0;
      platform::ForeignWindowSize(parent.ForeignWindow, w, h);
      Width = w;
      Height = h;
    }
  }
}

void TQtDXSlideShowPlayerWindow::SetFrameTimer(bool Enabled) {
  if (Enabled)
    FFrameTimer->start();
  else
    FFrameTimer->stop();
}

void TQtDXSlideShowPlayerWindow::SetMouseTimer(bool Enabled) {
  if (Enabled)
    FMouseTimer->start();
  else
    FMouseTimer->stop();
}

void TQtDXSlideShowPlayerWindow::DoShowWindow() {
  FClosed = false;
  if (FContainer) {
    FKeyHost->show();
    FContainer->show();
    FWindow->show();
    FKeyHost->setFocus();
  } else if (FForeignParent) {
    FWindow->show();
  } else if (HasDXWindow() && DXWindow().Settings.Window.FullScreen) {
    // Without a window manager a full-screen request alone does not size the window.
    if (QScreen* screen = FWindow->screen()) FWindow->setGeometry(screen->geometry());
    FWindow->showFullScreen();
  } else {
    FWindow->show();
  }
  // A window inside another one does not take the activation from it (the program around it,
  // or xscreensaver, keeps the input); activating it would also wake Qt's accessibility bridge,
  // which waits for a session bus.
  if (!ParentWindow().IsSet()) FWindow->requestActivate();
}

void TQtDXSlideShowPlayerWindow::DoShowModal() {
  if (!FWindow->isVisible()) DoShowWindow();
  QEventLoop loop;
  FModalLoop = &loop;
  if (!FClosed) loop.exec();
  FModalLoop = nullptr;
  if (FWindow->isVisible()) FWindow->hide();
  if (FModalResult == mrNone) FModalResult = mrCancel;
}

void TQtDXSlideShowPlayerWindow::Closing() {
  if (FClosed) return;
  FClosed = true;
  FFrameTimer->stop();
  FormClose();
  if (FModalResult == mrNone) FModalResult = mrCancel;
  if (FModalLoop) FModalLoop->quit();
}

void TQtDXSlideShowPlayerWindow::DoCloseWindow() {
  Closing();
  FWindow->hide();
}

void TQtDXSlideShowPlayerWindow::PostClose() {
  QPointer<QWindow> window(FWindow.get());
  QTimer::singleShot(0, FWindow.get(), [this, window] {
    if (window) DoCloseWindow();
  });
}

TfrmBasePlayerWindow::TPumpResult TQtDXSlideShowPlayerWindow::ProcessOneMessage() {
  return ProcessPendingQtEvents() ? prQuit : prNone;
}

void TQtDXSlideShowPlayerWindow::SetCaption(const std::string& Caption) {
  FWindow->setTitle(QString::fromStdString(Caption));
}

void TQtDXSlideShowPlayerWindow::ShowMouseCursor(bool Show) {
  FCursorHidden = !Show;
  FWindow->ShowCursor(Show);
}

std::unique_ptr<IPlayerLogoForm> TQtDXSlideShowPlayerWindow::ShowStartLogo(TBitmap32* Clone) {
  return TPlayerLogoForm::ShowPlayerLogo(FSlideShow, nullptr, Clone);
}

void TQtDXSlideShowPlayerWindow::KeyPressed(int QtKey, bool Alt) {
  // A frame lets pending events run (a dialog inside it runs a loop of its own): a key that comes
  // meanwhile waits for the frame's end instead of getting lost.
  if (FInFrame) {
    FPendingKeys.emplace_back(QtKey, Alt);
    return;
  }
  TDXSlideShowPlayerWindowForm::KeyPressed(BaseKeyOf(QtKey), DXKeyOfQtKey(QtKey), Alt);
}

Unit DXPlayerWindowUnit{"DXPlayerWindow",
                        [] {
                          d3d::SetGpuSystemCreator(
                              [] { return gpu::NewGlGpuSystem(std::make_shared<TQtGpuContextProvider>()); });
                          RegisterPlayerWindowImplementation(TDXSlideShowPlayerWindowForm::StaticClass(),
                                                             TQtDXSlideShowPlayerWindow::StaticClass(),
                                                             TDXSlideShowPlayerWindowForm::IsSupported);
                        },
                        [] {
                          UnregisterPlayerWindowImplementation(TDXSlideShowPlayerWindowForm::StaticClass());
                          d3d::SetGpuSystemCreator(nullptr);
                        }};

}  // namespace qb
