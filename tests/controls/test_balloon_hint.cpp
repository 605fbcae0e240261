#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "controls/BalloonHint.h"
#include "core/InterfaceFactory.h"

using namespace qb;
using namespace qb::controls;

TEST(BalloonHint, ShowsTitleAndTextAtThePointAndClosesItselfAfterItsDurationThoughReleased) {
  UnitScope units{&InterfaceFactoryUnit, &BalloonHintUnit};
  Ref<INotifyHint> hint = TryCreateInterfaceOf<INotifyHint>();
  ASSERT_TRUE(hint);
  EXPECT_NE(hint.get(), TryCreateInterfaceOf<INotifyHint>().get());  // a new one per request
  // The order in which the output-target checks set a warning up.
  hint->SetCloseButton(false);
  hint->SetArrowPosition({120, 80});
  hint->SetTitle("Warnung");
  hint->SetText("Verzeichnis fehlt");
  hint->SetDuration(3000);
  hint->SetHintPosition(1);
  hint->ShowHint();
  QPointer<QWidget> balloon = static_cast<TBalloonHint*>(hint.get())->Balloon();
  hint = nullptr;  // the caller lets go at once; the balloon stays
  ASSERT_TRUE(balloon);
  EXPECT_TRUE(balloon->isVisible());
  EXPECT_EQ(balloon->findChild<QLabel*>("Title")->text(), "Warnung");
  EXPECT_EQ(balloon->findChild<QLabel*>("Text")->text(), "Verzeichnis fehlt");
  EXPECT_EQ(balloon->findChild<QToolButton*>("CloseButton"), nullptr);
  EXPECT_EQ(balloon->x(), 120);
  EXPECT_GE(balloon->y(), 80);
  auto* timer = balloon->findChild<QTimer*>("DurationTimer");
  ASSERT_NE(timer, nullptr);
  EXPECT_EQ(timer->interval(), 3000);
  EXPECT_TRUE(timer->isActive());
  timer->start(0);  // its time is up
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(balloon.isNull());
}

TEST(BalloonHint, TheCloseButtonClosesIt) {
  Ref<INotifyHint> hint(New<TBalloonHint>());
  hint->SetTitle("Hinweis");
  hint->ShowHint();
  QPointer<QWidget> balloon = static_cast<TBalloonHint*>(hint.get())->Balloon();
  ASSERT_TRUE(balloon);
  EXPECT_EQ(balloon->findChild<QTimer*>("DurationTimer"), nullptr);  // no duration: stays
  balloon->findChild<QToolButton*>("CloseButton")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(balloon.isNull());
}
