/*
 * Checks where a balloon hint puts its body, what it contains, how it reports clicks and when it
 * goes away, along with the helper that frees an object after a delay. Hints come from the
 * interface factory, either through the balloon unit or through a creator registered by the test.
 * Nothing waits for real time: timers are found by object name and made to fire at once. QPointers
 * show whether a widget or object is gone, and deferred deletes are flushed by hand before they
 * are read.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "controls/BalloonHint.h"
#include "controls/ControlTools.h"
#include "core/InterfaceFactory.h"

namespace test_balloon_hint {

using namespace qb;
using namespace qb::controls;

namespace {

// Lets a timer's time be up at once.
void Expire(QTimer* timer) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_NE(timer, nullptr);
  // Restarting with 0 replaces the remaining time, so the next event pass fires the timer.
  timer->start(0);
  QCoreApplication::processEvents();
  // With no event loop running, processEvents leaves deferred deletes in the queue, so they are
  // sent explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

TEST(BalloonHint, DefaultsAndTheBodyOnTheNamedSideOfThePoint) {
  UnitScope units{&InterfaceFactoryUnit, &BalloonHintUnit};
  Ref<INotifyHint> hint = TryCreateInterfaceOf<INotifyHint>();
  ASSERT_TRUE(hint);
  // The first hint is still held here, so a different address proves a second object.
  EXPECT_NE(hint.get(), TryCreateInterfaceOf<INotifyHint>().get());  // a new one per request
  EXPECT_EQ(hint->GetDuration(), 5000);
  EXPECT_FALSE(hint->GetCloseButton());
  EXPECT_EQ(hint->GetHintPosition(), hpNone);
  hint->SetArrowPosition({400, 300});
  hint->SetTitle("Warnung");
  hint->SetText("Verzeichnis fehlt");
  // Left and Up say on which side of the point (400, 300) the body lies. With Left the right edge
  // touches the point: a balloon 150 wide has x = 250. With Up the bottom edge does. hpNone lands
  // like hpRightDown.
  struct Case {
    THintPosition Position;
    bool Left, Up;
  } cases[] = {{hpNone, false, false}, {hpLeftUp, true, true}, {hpLeftDown, true, false},
               {hpRightUp, false, true}, {hpRightDown, false, false}};
  for (const Case& c : cases) {
    hint->SetHintPosition(c.Position);
    hint->Notify();
    // Fetched anew after each Notify, so that no check rests on a pointer from an earlier round.
    QWidget* b = static_cast<TBalloonHint*>(hint.get())->Balloon();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x() + (c.Left ? b->width() : 0), 400) << c.Position;
    EXPECT_EQ(b->y() + (c.Up ? b->height() : 0), 300) << c.Position;
  }
  QWidget* b = static_cast<TBalloonHint*>(hint.get())->Balloon();
  EXPECT_EQ(b->findChild<QLabel*>("Title")->text(), "Warnung");
  EXPECT_EQ(b->findChild<QLabel*>("Text")->text(), "Verzeichnis fehlt");
  // The close button is off by default, and then it is not even created.
  EXPECT_EQ(b->findChild<QToolButton*>("CloseButton"), nullptr);
  QPointer<QWidget> shown = b;
  hint->Cancel();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(shown.isNull());
}

TEST(BalloonHint, CreateNotifyHintPointsAtTheControlAndTheBalloonOutlivesTheHint) {
  UnitScope units{&InterfaceFactoryUnit};
  // The hint the factory hands out, kept to look at it afterwards.
  Ref<TBalloonHint> made;
  // Takes the place of the balloon unit, which is not loaded here, so that the test holds its own
  // reference to the hint CreateNotifyHint uses.
  GetInterfaceFactory()->RegisterOnDemand(INotifyHint::IID, MakeCreator([&] {
    made = Ref<TBalloonHint>(New<TBalloonHint>());
    return Ref<IInterface>(static_cast<INotifyHint*>(made.get()));
  }), HInstance());
  QWidget form;
  auto* control = new QWidget(&form);
  control->resize(100, 20);
  form.show();
  const QPoint origin = GetControlScreenBounds(control).topLeft();
  TBaseNotifyHint::CreateNotifyHint(control, "Titel", "Nachricht", 3000);
  ASSERT_TRUE(made);
  // The arrow points at the middle of the 100 x 20 control: 50 to the right of its top-left corner
  // and 10 below it.
  EXPECT_EQ(made->GetArrowPosition(), (TScreenPoint{origin.x() + 50, origin.y() + 10}));
  EXPECT_EQ(made->GetHintPosition(), hpLeftDown);
  EXPECT_TRUE(made->GetCloseButton());
  EXPECT_EQ(made->GetDuration(), 3000);
  QPointer<QWidget> balloon = made->Balloon();
  ASSERT_TRUE(balloon);
  ASSERT_NE(balloon->findChild<QToolButton*>("CloseButton"), nullptr);

  int clicks = 0;
  Ref<IChangeNotifierIntf> events = Query<IChangeNotifierIntf>(made->OnHintClick());
  ASSERT_TRUE(events);
  events->AddChangeNotifier(TNotifyCallBackProc([&](IInterface* Sender, IInterface*, IInterface*) {
                              // The cast by way of INotifyHint selects one particular IInterface
                              // base, since pointers to different bases of the same object can
                              // differ.
                              EXPECT_EQ(Sender, static_cast<IInterface*>(static_cast<INotifyHint*>(made.get())));
                              ++clicks;
                            }),
                            nullptr);
  // The label covers part of the balloon, so a click on it has to count as a click on the hint.
  QTest::mouseClick(balloon->findChild<QLabel*>("Text"), Qt::LeftButton);
  EXPECT_EQ(clicks, 1);

  made = nullptr;  // the hint is released: the balloon stays until its time is over
  // Flushes pending deletes first; otherwise a balloon already due for deletion would still look
  // alive below.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_TRUE(balloon);
  EXPECT_TRUE(balloon->isVisible());
  Expire(balloon->findChild<QTimer*>("DurationTimer"));
  EXPECT_TRUE(balloon.isNull());
}

TEST(BalloonHint, WithoutARegisteredHintNothingIsShown) {
  // Without the balloon unit the factory has no INotifyHint to give, and CreateNotifyHint must
  // cope with that.
  UnitScope units{&InterfaceFactoryUnit};
  QWidget control;
  TBaseNotifyHint::CreateNotifyHint(&control, "Titel", "Nachricht", 3000);  // no crash, nothing
  SUCCEED();
}

TEST(BalloonHint, DelayedDestroyerFreesTheObjectOnceItsTimeIsUp) {
  QPointer<QObject> object = new QObject;
  auto* destroyer = new TDelayedDestroyer(object, 5000);
  QPointer<QObject> d = destroyer;
  EXPECT_FALSE(object.isNull());
  // Once the time is up, the destroyer frees its object and itself.
  Expire(destroyer->findChild<QTimer*>("LifetimeTimer"));
  EXPECT_TRUE(object.isNull());
  EXPECT_TRUE(d.isNull());
}

TEST(BalloonHint, DelayedDestroyerGoesWithAnObjectFreedEarlier) {
  auto* object = new QObject;
  QPointer<QObject> d = new TDelayedDestroyer(object, 5000);
  delete object;
  // Read with no event pass in between, so the destroyer has to go during the delete itself, not
  // by a deferred one.
  EXPECT_TRUE(d.isNull());
}

}  // namespace test_balloon_hint
