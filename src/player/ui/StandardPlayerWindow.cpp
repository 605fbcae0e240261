/*
 * Hosts the slide-show player in a Qt form. Qt events enter through the form, which forwards them
 * to the window object; that object turns them into player messages or actions, run inside
 * Guarded. Drawing goes the other way, through an adapter onto the paint box beneath the toolbar.
 * BeforePlay attaches the form to a parent before it is shown, the idle timer drives the frames
 * while it runs, and closing the form stops that timer and ends a modal loop. The rest supplies
 * the fades, the end-of-show question and the hooks that make this window known to the program.
 */
#include "player/ui/StandardPlayerWindow.h"

#include <chrono>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "platform/DisplayModes.h"
#include "platform/ui/ForeignWindow.h"
#include "player/ui/LogoForms.h"
#include "player/ui/PlayerPaintBox.h"
#include "player/ui/QtMessagePump.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/WinPaintBox32.h"

// Declared outside namespace qb because it names a global function; inside the namespace the call
// in PlayerWindowsUnit would refer to a different symbol.
void qb_resources_qb_player_ui_RCDATA();

namespace qb {

// ---- the form

class TPlayerForm : public QWidget {
 public:
  // Mouse tracking delivers moves while no button is held, which the cursor hiding depends on.
  // Strong focus lets the form take keys, and the black palette fills whatever the paint box
  // leaves uncovered.
  explicit TPlayerForm(TQtStandardSlideShowPlayerWindow* Owner) : FOwner(Owner) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
  }
  // Set while the logic object goes away: no more calls into it.
  void Detach() { FOwner = nullptr; }

 protected:
  // The base handler is not called, so the event stays accepted and does not travel on to a parent
  // widget. Of the modifiers only Alt is passed on.
  void keyPressEvent(QKeyEvent* E) override {
    if (FOwner) FOwner->KeyPressed(E->key(), (E->modifiers() & Qt::AltModifier) != 0);
  }
  void mouseMoveEvent(QMouseEvent*) override {
    if (FOwner) FOwner->MouseMessage(TPlayerMessage::pmMouseMove);
  }
  // Presses over the picture arrive here too, since the paint box is transparent for mouse events.
  // Buttons other than these three are dropped.
  void mousePressEvent(QMouseEvent* E) override {
    if (!FOwner) return;
    switch (E->button()) {
      case Qt::LeftButton: FOwner->MouseMessage(TPlayerMessage::pmLeftButtonDown); break;
      case Qt::RightButton: FOwner->MouseMessage(TPlayerMessage::pmRightButtonDown); break;
      case Qt::MiddleButton: FOwner->MouseMessage(TPlayerMessage::pmMiddleButtonDown); break;
      default: break;
    }
  }
  // The owner is told before the event is accepted, and it cannot veto the close.
  void closeEvent(QCloseEvent* E) override {
    if (FOwner) FOwner->FormClosing();
    E->accept();
  }
  void resizeEvent(QResizeEvent* E) override {
    QWidget::resizeEvent(E);
    if (FOwner) FOwner->FormResized();
  }
  // ActivationChange is sent both on gaining and on losing activation; the isActiveWindow test
  // lets only the gain through.
  void changeEvent(QEvent* E) override {
    QWidget::changeEvent(E);
    if (FOwner && E->type() == QEvent::ActivationChange && isActiveWindow()) FOwner->FormActivate();
  }
  // BeforePlay installs this filter on the parent widget. It returns false so that the parent
  // still handles its own resize.
  bool eventFilter(QObject* Watched, QEvent* E) override {
    // The parent widget this form fills.
    if (E->type() == QEvent::Resize && Watched == parent()) setGeometry(static_cast<QWidget*>(Watched)->rect());
    return false;
  }

 private:
  // Not owned. Null after Detach, so each handler that calls into it tests it first.
  TQtStandardSlideShowPlayerWindow* FOwner;
};

// The window's rules place the paint box in device pixels (IPlayerPaintBox).
class TPaintBoxAdapter final : public IPlayerPaintBox {
 public:
  explicit TPaintBoxAdapter(TPlayerPaintBox32* Box) : FBox(Box) {}
  TBitmap32* Buffer() override { return FBox->Buffer(); }
  // The buffer is resized at once instead of at the next paint, so that a caller can draw into
  // Buffer() at the new size straight away.
  void SetBounds(const TRect& B) override {
    FBox->SetPixelBounds(B);
    FBox->ResizeBuffer();
  }
  TRect Bounds() override { return FBox->PixelBounds(); }
  // The two flushes only copy existing buffer pixels to the screen; InvalidateAll also has the
  // buffer drawn again.
  void FlushRect(const TRect& Rect) override { FBox->InvalidateScreen(Rect); }
  void FlushAll() override { FBox->InvalidateScreen(); }
  void InvalidateAll() override { FBox->Invalidate(true, true); }

 private:
  TPlayerPaintBox32* FBox;
};

namespace {
// Runs an action when the watched widget is clicked.
class TClickFilter : public QObject {
 public:
  TClickFilter(QObject* Parent, std::function<void()> Action) : QObject(Parent), FAction(std::move(Action)) {}
  // Acts on the press, not the release, and returns false so that the watched widget still gets
  // the event.
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::MouseButtonPress) FAction();
    return false;
  }

 private:
  std::function<void()> FAction;
};

// Indexed by ActionImage(action), so the order must agree with the numbers that function returns.
// Each name serves both as the icon's resource name and as the action's object name.
constexpr const char* kImageNames[] = {"PREV", "PAUSE", "PLAY", "NEXT", "CATALOG", "MUSIC", "SPEAKERBLUE", "ABORT",
                                       "INFOBLUE"};
constexpr int kBarHeight = 30;
}  // namespace

// ---- the window

TQtStandardSlideShowPlayerWindow::TQtStandardSlideShowPlayerWindow() {
  // The form comes first because the paint box, the bar and the timers are created as its children
  // and go away with it.
  FForm = std::make_unique<TPlayerForm>(this);
  FForm->resize(455, 300);
  FPaintBox = new TPlayerPaintBox32(FForm.get());
  // Without this the box would take the moves and clicks meant for the form under it.
  FPaintBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  FPaintBoxAdapter = std::make_unique<TPaintBoxAdapter>(FPaintBox);
  FBar = new QToolBar(QStringLiteral("Navigation"), FForm.get());
  FBar->setMouseTracking(true);
  // FActions is filled in TAction order, so an action's value is also its index here, in the
  // connections below and in ActionsChanged.
  for (int a = 0; a < aCount; ++a) {
    const auto action = static_cast<TAction>(a);
    QAction* qa = FBar->addAction(QString::fromStdString(ActionHint(action)));
    qa->setToolTip(QString::fromStdString(ActionHint(action)));
    qa->setObjectName(QString::fromLatin1(kImageNames[ActionImage(action)]));
    qa->setIcon(ResourceIcon(kImageNames[ActionImage(action)]));
    FActions[a] = qa;
    if (a == aNext || a == aOpenStoryboard || a == aSound) FBar->addSeparator();
  }
  // A click flips the check mark by itself; ActionsChanged later sets it from the window's own
  // action state.
  FActions[aMusic]->setCheckable(true);
  FActions[aSound]->setCheckable(true);
  // Wraps a command so that it runs inside Guarded. The function is captured by value because the
  // parameter is gone by the time the action fires.
  auto guard = [this](std::function<void()> f) { return [this, f] { Guarded(f); }; };
  QObject::connect(FActions[aPrevious], &QAction::triggered, FForm.get(), guard([this] { Previous(); }));
  QObject::connect(FActions[aPause], &QAction::triggered, FForm.get(), guard([this] { Pause(); }));
  QObject::connect(FActions[aPlay], &QAction::triggered, FForm.get(), guard([this] { PlayCommand(); }));
  QObject::connect(FActions[aNext], &QAction::triggered, FForm.get(), guard([this] { Next(); }));
  QObject::connect(FActions[aOpenStoryboard], &QAction::triggered, FForm.get(), guard([this] { Catalog(); }));
  QObject::connect(FActions[aMusic], &QAction::triggered, FForm.get(), guard([this] { ToggleMusic(); }));
  QObject::connect(FActions[aSound], &QAction::triggered, FForm.get(), guard([this] { ToggleSound(); }));
  QObject::connect(FActions[aQuit], &QAction::triggered, FForm.get(), guard([this] { Quit(); }));
  QObject::connect(FActions[aShowInfo], &QAction::triggered, FForm.get(), guard([this] { Info(); }));
  // The expanding spacer takes the free width and so pushes the logo to the right end of the bar.
  auto* spacer = new QWidget(FBar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  FBar->addWidget(spacer);
  FLogo = new QLabel(FBar);
  FLogo->setCursor(Qt::PointingHandCursor);
  FLogo->setPixmap(PlayerLogoPixmap(FForm->devicePixelRatio()));
  FLogo->installEventFilter(new TClickFilter(FLogo, [this] { Guarded([this] { LogoClick(); }); }));
  FBar->addWidget(FLogo);
  FBar->hide();

  FIdle = new QTimer(FForm.get());
  // An interval of 0 fires each time the event loop has dealt with its waiting events, so frames
  // follow one another without blocking input.
  FIdle->setInterval(0);
  QObject::connect(FIdle, &QTimer::timeout, FForm.get(), [this] {
    // PlayerIdle needs a variable for its answer, but the answer is not used: the timer keeps
    // firing until DoRestoreIdleHandler or FormClosing stops it.
    bool done = true;
    PlayerIdle(done);
  });
  FMouseTimer = new QTimer(FForm.get());
  FMouseTimer->setInterval(200);
  QObject::connect(FMouseTimer, &QTimer::timeout, FForm.get(), [this] { MouseVisibleTimer(); });
}

// The order matters: playing is wound down first, then the form is detached and the timers stopped
// so that no Qt event reaches a half-destroyed object, and only then do the player and the widgets
// go.
TQtStandardSlideShowPlayerWindow::~TQtStandardSlideShowPlayerWindow() {
  try {
    DeInit();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  if (FForm) {
    FForm->Detach();
    FIdle->stop();
    FMouseTimer->stop();
  }
  // Gives back an inhibition still held, for which nobody else has the cookie.
  if (FInhibitCookie) GetScreenSaverInhibitor().UnInhibit(FInhibitCookie);
  // The player goes before the widgets that hold its buffers.
  ReleasePlayer();
  // The form's native window may be a child of FForeignParent, so the form must go first. Left to
  // member destruction, FForeignParent would go first, being declared later.
  FForm.reset();
  FForeignParent.reset();
}

QWidget* TQtStandardSlideShowPlayerWindow::Form() const { return FForm.get(); }

TWinPaintBox32* TQtStandardSlideShowPlayerWindow::PaintBoxWidget() const noexcept { return FPaintBox; }

// A parent widget takes precedence over a foreign window; with neither, the form stays a top-level
// window.
void TQtStandardSlideShowPlayerWindow::BeforePlay() {
  const TPlayerWindowParent& parent = ParentWindow();
  if (auto* widget = static_cast<QWidget*>(parent.Widget)) {
    FForm->setParent(widget);
    FForm->setGeometry(widget->rect());
    widget->installEventFilter(FForm.get());
  } else if (parent.ForeignWindow) {
    FForeignParent.reset(QWindow::fromWinId(static_cast<WId>(parent.ForeignWindow)));
    if (FForeignParent) {
      FForm->setWindowFlag(Qt::FramelessWindowHint);
      // Asking for the id forces the native window to be created; before that windowHandle() may
      // be null.
      FForm->winId();
      FForm->windowHandle()->setParent(FForeignParent.get());
      // Qt does not know the size of a window it did not make: ask the window system, which
      // counts device pixels.
      int width = FForeignParent->width(), height = FForeignParent->height();
      if ((width <= 0 || height <= 0) && platform::ForeignWindowSize(parent.ForeignWindow, width, height)) {
        const double ratio = FForm->devicePixelRatioF();
        // Device pixels become Qt units, rounded up so that no strip stays uncovered: 1001 pixels
        // at a ratio of 1.5 give 667.33, hence 668.
        width = static_cast<int>(std::ceil(width / ratio));
        height = static_cast<int>(std::ceil(height / ratio));
      }
      FForm->setGeometry(0, 0, width, height);
      QWindow* fw = FForeignParent.get();
      QPointer<QWidget> form(FForm.get());
      auto follow = [form, fw] {
        if (form) form->setGeometry(0, 0, fw->width(), fw->height());
      };
      // Width and height are signalled separately, so a change of both runs follow twice; each run
      // reads both current values, and the last one leaves the right size.
      QObject::connect(fw, &QWindow::widthChanged, FForm.get(), follow);
      QObject::connect(fw, &QWindow::heightChanged, FForm.get(), follow);
    }
  }
}

void TQtStandardSlideShowPlayerWindow::PlaceBar() {
  // Sits on the bottom edge: in a form 300 high the bar starts at 270. Raising it keeps it above
  // the paint box, its sibling.
  FBar->setGeometry(0, FForm->height() - kBarHeight, FForm->width(), kBarHeight);
  FBar->raise();
}

void TQtStandardSlideShowPlayerWindow::FormResized() {
  PlaceBar();
  // Resizes also arrive before the window is initialized, when there is no layout to redo yet; the
  // bar is placed regardless.
  if (FInitialized) Guarded([this] { LayoutPaintBox(); });
}

void TQtStandardSlideShowPlayerWindow::FormClosing() {
  // FClosed lets DoShowModal notice a close that came before its loop started. A modal result
  // already chosen is kept; only mrNone becomes mrCancel.
  FClosed = true;
  FIdle->stop();
  FormClose();
  if (FModalResult == mrNone) FModalResult = mrCancel;
  if (FModalLoop) FModalLoop->quit();
}

void TQtStandardSlideShowPlayerWindow::KeyPressed(int QtKey, bool Alt) {
  // Keys missing from the switch are still sent on, as pkOther.
  TPlayerKey key = pkOther;
  switch (QtKey) {
    case Qt::Key_Escape: key = pkEscape; break;
    case Qt::Key_F4: key = pkF4; break;
    case Qt::Key_Space: key = pkSpace; break;
    case Qt::Key_PageUp: key = pkPageUp; break;
    case Qt::Key_Left: key = pkLeft; break;
    case Qt::Key_PageDown: key = pkPageDown; break;
    case Qt::Key_Right: key = pkRight; break;
    case Qt::Key_A: key = pkA; break;
    case Qt::Key_K: key = pkK; break;
    case Qt::Key_I: key = pkI; break;
    case Qt::Key_M: key = pkM; break;
    case Qt::Key_S: key = pkS; break;
    default: break;
  }
  if (!FPlayer) return;
  TPlayerMessage m;
  m.Kind = TPlayerMessage::pmKeyDown;
  m.Key = key;
  m.Alt = Alt;
  // The player message is handled first, then the form's own key handling, both under one Guarded
  // call.
  Guarded([&] {
    HandlePlayerMessage(m);
    FormKeyDown(key, Alt);
  });
}

void TQtStandardSlideShowPlayerWindow::MouseMessage(TPlayerMessage::TKind Kind) {
  // Stricter than KeyPressed: mouse messages also wait until the window is initialized.
  if (!FPlayer || !FInitialized) return;
  TPlayerMessage m;
  m.Kind = Kind;
  Guarded([&] { HandlePlayerMessage(m); });
}

// The zero timer closes the form on a later pass of the event loop, after the caller has returned,
// so code running inside the window can ask for its end.
void TQtStandardSlideShowPlayerWindow::PostClose() {
  QPointer<QWidget> form(FForm.get());
  QTimer::singleShot(0, FForm.get(), [form] {
    if (form) form->close();
  });
}

void TQtStandardSlideShowPlayerWindow::DoShowWindow() {
  FClosed = false;
  // A window with a parent fills that parent, so it is shown plainly even when FFullScreen is set.
  if (ParentWindow().IsSet())
    FForm->show();
  else if (FFullScreen)
    FForm->showFullScreen();
  else
    FForm->show();
  PlaceBar();
  FForm->activateWindow();
  FForm->setFocus();
}

void TQtStandardSlideShowPlayerWindow::DoShowModal() {
  DoShowWindow();
  QEventLoop loop;
  FModalLoop = &loop;
  // If showing the window already led to its close, quit had no loop to reach, and exec would then
  // wait for a close that has already happened.
  if (!FClosed) loop.exec();
  // The pointer refers to a local loop, so it is cleared before the function returns.
  FModalLoop = nullptr;
  if (FForm->isVisible()) FForm->hide();
  if (FModalResult == mrNone) FModalResult = mrCancel;
}

// Takes the same path as a close by the user: closeEvent, then FormClosing.
void TQtStandardSlideShowPlayerWindow::DoCloseWindow() { FForm->close(); }

TfrmBasePlayerWindow::TPumpResult TQtStandardSlideShowPlayerWindow::ProcessOneMessage() {
  // The quit belongs to the outer loop: it stays pending there.
  return ProcessPendingQtEvents() ? prQuit : prNone;
}

void TQtStandardSlideShowPlayerWindow::DoInstallIdleHandler() { FIdle->start(); }
void TQtStandardSlideShowPlayerWindow::DoRestoreIdleHandler() { FIdle->stop(); }

void TQtStandardSlideShowPlayerWindow::SetCaption(const std::string& Caption) {
  FForm->setWindowTitle(QString::fromStdString(Caption));
}

void TQtStandardSlideShowPlayerWindow::ShowMouseCursor(bool Show) {
  FCursorHidden = !Show;
  if (Show)
    FForm->unsetCursor();
  else
    FForm->setCursor(Qt::BlankCursor);
}

bool TQtStandardSlideShowPlayerWindow::IsMouseCursorHidden() { return FCursorHidden; }

std::unique_ptr<IPlayerLogoForm> TQtStandardSlideShowPlayerWindow::ShowPlayerLogo() {
  // The logo is a window of its own, owned by the player's window, unless that window lies
  // inside another program's window (the saver under xscreensaver): a window that is not one of
  // the desktop's cannot own another (Qt refuses it with "... must be a top level window."), so
  // the logo stands alone there.
  return TPlayerLogoForm::ShowPlayerLogo(FSlideShow, FForeignParent ? nullptr : FForm.get());
}

namespace {
// One fade: the opacity follows the real time for 300 ms (a presentation effect, not show time).
void Fade(QWidget* Form, bool In) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms >= 300) break;
    // Halfway, at 150 ms, alpha is 127.5 rounded to 128: an opacity of 128/255 when fading in and
    // 127/255 when fading out.
    const int alpha = std::min(255, static_cast<int>(std::lround(ms / 300.0 * 255.0)));
    Form->setWindowOpacity((In ? alpha : 255 - alpha) / 255.0);
    Form->repaint();
    // Keys and clicks stay queued during the fade, so none can act on the player in the middle of
    // it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  Form->setWindowOpacity(1.0);
}
}  // namespace

void TQtStandardSlideShowPlayerWindow::FadeIn() {
  FFadeForm = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  QPalette p = FFadeForm->palette();
  p.setColor(QPalette::Window, Qt::black);
  FFadeForm->setPalette(p);
  FFadeForm->setAutoFillBackground(true);
  if (QScreen* screen = QGuiApplication::primaryScreen()) FFadeForm->setGeometry(screen->geometry());
  // Transparent before it is shown, so that the black does not appear at full strength ahead of
  // the fade. The form stays up afterwards until FadeOutAndClose.
  FFadeForm->setWindowOpacity(0.0);
  FFadeForm->show();
  Fade(FFadeForm.get(), true);
}

void TQtStandardSlideShowPlayerWindow::FadeOutAndClose() {
  // Without an earlier FadeIn there is nothing to fade.
  if (!FFadeForm) return;
  FFadeForm->setWindowOpacity(254 / 255.0);
  ProcessPendingMessages();
  Fade(FFadeForm.get(), false);
  FFadeForm->close();
  FFadeForm.reset();
}

IPlayerPaintBox* TQtStandardSlideShowPlayerWindow::PaintBox() { return FPaintBoxAdapter.get(); }

// In Qt units, not device pixels; DevicePixelRatio gives the factor between the two.
TRect TQtStandardSlideShowPlayerWindow::ClientRect() { return TRect{0, 0, FForm->width(), FForm->height()}; }

double TQtStandardSlideShowPlayerWindow::DevicePixelRatio() { return FForm->devicePixelRatioF(); }

void TQtStandardSlideShowPlayerWindow::SetFullScreenWindow() {
  FFullScreen = true;
  // Changing a window flag hides a form that is already visible, so DoShowWindow has to follow.
  FForm->setWindowFlag(Qt::FramelessWindowHint);
  if (QScreen* screen = QGuiApplication::primaryScreen()) FForm->setGeometry(screen->geometry());
}

void TQtStandardSlideShowPlayerWindow::SetWindowGeometry(int32_t Left, int32_t Top, int32_t ClientWidth,
                                                         int32_t ClientHeight) {
  FForm->setGeometry(Left, Top, ClientWidth, ClientHeight);
}

TRect TQtStandardSlideShowPlayerWindow::WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  // Right and bottom are exclusive, hence left plus width: an area 1920 wide from 0 gives 1920,
  // where QRect::right() would give 1919.
  return TRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool TQtStandardSlideShowPlayerWindow::IsBorderless() {
  return FFullScreen || ParentWindow().IsSet() || (FForm->windowFlags() & Qt::FramelessWindowHint);
}

bool TQtStandardSlideShowPlayerWindow::HasFocus() { return FForm->isActiveWindow(); }

TPoint TQtStandardSlideShowPlayerWindow::CursorPos() {
  // Relative to the form's origin, so it can be negative or beyond the form's size when the cursor
  // is outside.
  const QPoint p = FForm->mapFromGlobal(QCursor::pos());
  return TPoint{p.x(), p.y()};
}

void TQtStandardSlideShowPlayerWindow::SetBarVisible(bool Visible) {
  PlaceBar();
  FBar->setVisible(Visible);
}

bool TQtStandardSlideShowPlayerWindow::BarVisible() { return FBar->isVisible(); }
int32_t TQtStandardSlideShowPlayerWindow::BarHeight() { return kBarHeight; }

void TQtStandardSlideShowPlayerWindow::SetMouseTimer(bool Enabled) {
  if (Enabled)
    FMouseTimer->start();
  else
    FMouseTimer->stop();
}

void TQtStandardSlideShowPlayerWindow::ActionsChanged() {
  for (int a = 0; a < aCount; ++a) {
    FActions[a]->setVisible(Actions[a].Visible);
    FActions[a]->setEnabled(Actions[a].Enabled);
    // setChecked does not emit triggered, so updating the mark cannot call ToggleMusic or
    // ToggleSound again.
    if (FActions[a]->isCheckable()) FActions[a]->setChecked(Actions[a].Checked);
  }
}

void TQtStandardSlideShowPlayerWindow::InhibitScreenSaver(bool Inhibit) {
  if (Inhibit) {
    // A cookie of 0 means nothing is held. Repeated calls keep the one cookie, and after a
    // refusal, which also returns 0, the next call asks again.
    if (!FInhibitCookie) FInhibitCookie = GetScreenSaverInhibitor().Inhibit("Quillborne", "Fennick wird abgespielt");
  } else if (FInhibitCookie) {
    GetScreenSaverInhibitor().UnInhibit(FInhibitCookie);
    FInhibitCookie = 0;
  }
}

void TQtStandardSlideShowPlayerWindow::OpenURL(const std::string& URL) {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(URL)));
}

// ---- the end-of-show question

TAskSlideShowEndResult TAskSlideShowEndForm::AskEnd(TAskSlideShowEndResults /*Buttons*/) {
  // The Buttons argument is ignored: the dialog offers both Continue and Quit whatever is passed.
  QDialog dialog(QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("TAskSlideShowEndForm"));
  dialog.setWindowTitle(QString::fromStdString(LoadResString(SAskEndCaption)));
  dialog.setFixedSize(304, 108);
  auto* layout = new QVBoxLayout(&dialog);
  auto* label = new QLabel(QString::fromStdString(LoadResString(SAskEndText)) + "\n\n", &dialog);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  auto* buttons = new QHBoxLayout();
  auto* left = new QPushButton(QString::fromStdString(LoadResString(SAskEndContinue)), &dialog);
  auto* right = new QPushButton(QString::fromStdString(LoadResString(SAskEndQuit)), &dialog);
  left->setObjectName(QStringLiteral("btn_Continue"));
  right->setObjectName(QStringLiteral("btn_Quit"));
  left->setFixedSize(129, 25);
  right->setFixedSize(129, 25);
  buttons->addWidget(left);
  buttons->addWidget(right);
  layout->addLayout(buttons);
  // The starting value is the answer when the dialog is dismissed without either button, for
  // example with Escape.
  TAskSlideShowEndResult answer = asserContinue;
  QObject::connect(left, &QPushButton::clicked, &dialog, [&] {
    answer = asserContinue;
    dialog.done(1);
  });
  QObject::connect(right, &QPushButton::clicked, &dialog, [&] {
    answer = asserQuit;
    dialog.done(1);
  });
  dialog.exec();
  return answer;
}

namespace {

// After a display-mode switch Qt learns the new screen size from the server's notice: its
// events are processed until the primary screen reports the mode (at most 3 s), so that a
// full-screen window laid out next covers the new screen.
void WaitForScreenMode(const platform::TScreenMode& Mode) {
  // Without a running GUI application there is no screen to wait for.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || QCoreApplication::closingDown()) return;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 3000) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // Qt reports scaled units while the mode counts device pixels: 1280x720 at a ratio of 1.5
    // matches a mode of 1920x1080.
    const QSize size = screen->size() * screen->devicePixelRatio();
    if (size.width() == Mode.Width && size.height() == Mode.Height) return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
  }
}

}  // namespace

// The second function takes back the hook, the dialog and the window registration in the reverse
// order of the first.
Unit PlayerWindowsUnit{"PlayerWindows",
                       [] {
                         qb_resources_qb_player_ui_RCDATA();
                         RegisterPlayerWindowImplementation(TStandardSlideShowPlayerWindowForm::StaticClass(),
                                                            TQtStandardSlideShowPlayerWindow::StaticClass());
                         SetAskSlideShowEndDialog([] { return TAskSlideShowEndForm::AskEnd(0); });
                         platform::SetDisplayModeSettleHook(&WaitForScreenMode);
                       },
                       [] {
                         platform::SetDisplayModeSettleHook({});
                         SetAskSlideShowEndDialog({});
                         UnregisterPlayerWindowImplementation(TStandardSlideShowPlayerWindowForm::StaticClass());
                       }};

}  // namespace qb
