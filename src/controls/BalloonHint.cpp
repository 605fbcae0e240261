/*
 * Shows notification balloons as frameless tool-tip windows and registers a creator for them under
 * INotifyHint. A hint object first gathers its settings; Notify then turns them into a widget
 * tree, places it beside the marked point and shows it. The window deletes itself on closing and
 * may outlive the hint, so the hint follows it only through a QPointer. When the hint is released
 * first, its destructor cuts the click callback and passes the window to a TDelayedDestroyer.
 */
#include "controls/BalloonHint.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/ControlTools.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

// The balloon window: a click on it (outside the close button) is reported.
class TBalloonWindow : public QFrame {
 public:
  TBalloonWindow() : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {}
  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* Event) override {
    QFrame::mousePressEvent(Event);
    if (Event->button() == Qt::LeftButton && OnClick) OnClick();
  }
};

}  // namespace

TBaseNotifyHint::TBaseNotifyHint() : FOnHintClick(NewChangeNotifier()) {}

void TBaseNotifyHint::CreateNotifyHint(QWidget* Control, const std::string& Title, const std::string& Message,
                                       int32_t Duration) {
  // This reference is the only one kept here, so the hint may be released on return while its
  // balloon stays on screen.
  Ref<INotifyHint> hint = TryCreateInterfaceOf<INotifyHint>();
  if (!hint) return;
  hint->SetTitle(Title);
  hint->SetText(Message);
  hint->SetCloseButton(true);
  hint->SetDuration(Duration);
  hint->SetHintPosition(hpLeftDown);
  const QRect r = GetControlScreenRect(Control);
  hint->SetArrowPosition({r.left() + r.width() / 2, r.top() + r.height() / 2});
  hint->Notify();
}

// The object has no parent and frees itself, so it must be created with new, in a thread whose
// event loop runs.
TDelayedDestroyer::TDelayedDestroyer(QObject* ObjectToDestroy, int LifetimeMs) : FObjectToDestroy(ObjectToDestroy) {
  auto* timer = new QTimer(this);
  timer->setObjectName("LifetimeTimer");
  timer->setSingleShot(true);
  connect(timer, &QTimer::timeout, this, [this] { delete this; });
  // An object that goes earlier (a balloon closed by its own timer) leaves nothing to wait for.
  if (ObjectToDestroy)
    connect(ObjectToDestroy, &QObject::destroyed, this, [this] {
      FObjectToDestroy = nullptr;  // it is being freed already
      delete this;
    });
  // A negative lifetime counts as 0, which fires on the next pass of the event loop.
  timer->start(std::max(LifetimeMs, 0));
}

// When the timer fires, the object is still there and is deleted here; when the object went first,
// the pointer is null and nothing is left to do.
TDelayedDestroyer::~TDelayedDestroyer() {
  QObject* object = FObjectToDestroy.data();
  if (!object) return;
  QObject::disconnect(object, nullptr, this, nullptr);  // its destroyed signal must not come back here
  delete object;
}

// Closing deletes the balloon later through the event loop; the QPointer then turns null by
// itself, so no stale pointer remains.
struct TBalloonHint::Window {
  QPointer<TBalloonWindow> Balloon;
};

TBalloonHint::TBalloonHint() : FWindow(std::make_unique<Window>()) {}

TBalloonHint::~TBalloonHint() {
  if (TBalloonWindow* b = FWindow->Balloon) {
    b->OnClick = nullptr;  // the hint is gone: nobody to tell
    // The full duration starts again here, while the balloon's own timer has run since Notify.
    // With 5000 ms and a release after 2 s, the balloon closes at 5 s and takes the destroyer with
    // it, ahead of its 7 s. Without a duration the balloon waits for the user.
    if (FDuration > 0) new TDelayedDestroyer(b, FDuration);
  }
}

QWidget* TBalloonHint::Balloon() const noexcept { return FWindow->Balloon.data(); }

void TBalloonHint::Cancel() {
  if (FWindow->Balloon) FWindow->Balloon->close();
}

void TBalloonHint::Notify() {
  Cancel();
  auto* balloon = new TBalloonWindow;
  balloon->setObjectName("BalloonHint");
  balloon->setAttribute(Qt::WA_DeleteOnClose);
  balloon->setAttribute(Qt::WA_ShowWithoutActivating);
  balloon->setFrameShape(QFrame::Box);
  auto* outer = new QHBoxLayout(balloon);
  // The picture needs both a list that offers IImageList and a name; otherwise the text takes the
  // whole width.
  if (Ref<IImageList> images = Query<IImageList>(FImageList); images && !FImageName.empty()) {
    auto* list = new TSubImageList(balloon);
    list->SetBaseImageList(images);
    list->SetImageSize(QSize(32, 32));
    list->AddImage(ToQString(FImageName));
    auto* picture = new QLabel(balloon);
    picture->setObjectName("Image");
    picture->setPixmap(list->Icon(0).pixmap(32, 32));
    outer->addWidget(picture, 0, Qt::AlignTop);
  }
  auto* layout = new QVBoxLayout;
  outer->addLayout(layout, 1);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(ToQString(FTitle), balloon);
  title->setObjectName("Title");
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  top->addWidget(title, 1);
  if (FCloseButton) {
    auto* close = new QToolButton(balloon);
    close->setObjectName("CloseButton");
    close->setText(QStringLiteral("\u00D7"));
    close->setAutoRaise(true);
    QObject::connect(close, &QToolButton::clicked, balloon, &QWidget::close);
    top->addWidget(close);
  }
  layout->addLayout(top);
  auto* text = new QLabel(ToQString(FText), balloon);
  text->setObjectName("Text");
  text->setWordWrap(true);
  layout->addWidget(text);
  if (FDuration > 0) {
    auto* timer = new QTimer(balloon);
    timer->setObjectName("DurationTimer");
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, balloon, &QWidget::close);
    timer->start(FDuration);
  }
  // The lambda holds a bare pointer to the hint, which is why the destructor must empty OnClick.
  balloon->OnClick = [this] { FOnHintClick->Notify(static_cast<IInterface*>(nullptr), static_cast<INotifyHint*>(this)); };
  // The size must be settled before the placement below subtracts it.
  balloon->adjustSize();
  // The body sits on the side of the marked point that the position names.
  const QSize size = balloon->size();
  int x = FArrowPosition.X, y = FArrowPosition.Y;
  // With the point at (500, 400) and a balloon of 200 x 80, hpLeftDown gives (300, 400), so the
  // top right corner touches the point. A value other than the four corners tested here leaves the
  // top left corner there.
  const bool left = FHintPosition == hpLeftUp || FHintPosition == hpLeftDown;
  const bool up = FHintPosition == hpLeftUp || FHintPosition == hpRightUp;
  if (left) x -= size.width();
  if (up) y -= size.height();
  balloon->move(x, y);
  balloon->show();
  FWindow->Balloon = balloon;
}

Ref<IInterface> TIBalloonHintCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<INotifyHint*>(New<TBalloonHint>()));
}

Unit BalloonHintUnit{
    "BalloonHint",
    [] { GetInterfaceFactory()->RegisterOnDemand(INotifyHint::IID, New<TIBalloonHintCreator>(), HInstance()); },
    [] {
      if (!InterfaceFactoryAssigned()) return;
      Ref<IInterfaceFactory> f = GetInterfaceFactory();
      // A hint is made just to see its class: the registration is removed only if it still yields
      // a TBalloonHint, so another implementation registered since then stays.
      Ref<IInterface> current = f->TryCreateInterface(INotifyHint::IID, HInstance());
      if (current && dynamic_cast<TBalloonHint*>(current.get())) f->UnregisterInterface(INotifyHint::IID);
    }};

}  // namespace qb::controls
