#include "controls/BalloonHint.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/InterfaceFactory.h"

namespace qb::controls {

namespace {

QString ToQ(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Distance of the balloon's body from the point its arrow marks.
constexpr int kArrowOffset = 12;

}  // namespace

struct TBalloonHint::Window {
  QPointer<QFrame> Balloon;
};

TBalloonHint::TBalloonHint() : FWindow(std::make_unique<Window>()) {}

TBalloonHint::~TBalloonHint() = default;

QWidget* TBalloonHint::Balloon() const noexcept { return FWindow->Balloon.data(); }

void TBalloonHint::ShowHint() {
  if (FWindow->Balloon) FWindow->Balloon->close();
  auto* balloon = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
  balloon->setObjectName("BalloonHint");
  balloon->setAttribute(Qt::WA_DeleteOnClose);
  balloon->setAttribute(Qt::WA_ShowWithoutActivating);
  balloon->setFrameShape(QFrame::Box);
  auto* layout = new QVBoxLayout(balloon);
  auto* top = new QHBoxLayout;
  auto* title = new QLabel(ToQ(FTitle), balloon);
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
  auto* text = new QLabel(ToQ(FText), balloon);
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
  balloon->adjustSize();
  // The body below and right of the marked point, the way the arrow of the balloon points
  // up-left at it.
  balloon->move(FArrowPosition.X, FArrowPosition.Y + kArrowOffset);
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
      Ref<IInterface> current = f->TryCreateInterface(INotifyHint::IID, HInstance());
      if (current && dynamic_cast<TBalloonHint*>(current.get())) f->UnregisterInterface(INotifyHint::IID);
    }};

}  // namespace qb::controls
