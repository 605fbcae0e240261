/*
 * Runs the shared dispatcher suite against TQtDispatcher, then checks how it behaves alongside
 * Qt's own event handling: queued calls, nested loops, the end of the application loop and release
 * on another thread. The tests post closures that append to a log or set a flag, and drive them
 * with ProcessPending, Run or Qt's own calls. A QCoreApplication must already exist, because the
 * tests use qApp and its event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <memory>
#include <string>
#include <thread>

#include "../platform/DispatcherBehaviour.h"
#include "core/InterfaceFactory.h"
#include "platform/ui/QtDispatcher.h"

using namespace qb;
using namespace qb::platform;
using namespace qb::platform::test;

namespace {

struct MakeQtDispatcher {
  static Ref<IDispatcher> Make() { return Ref<IDispatcher>(New<TQtDispatcher>()); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, DispatcherBehaviour, ::testing::Types<MakeQtDispatcher>);

TEST(QtDispatcher, PostedWorkTakesItsTurnAmongQtsOwnQueuedEvents) {
  Ref<IDispatcher> d(New<TQtDispatcher>());
  std::string log;
  d->Post([&] { log += "a"; });
  QMetaObject::invokeMethod(qApp, [&] { log += "q"; }, Qt::QueuedConnection);
  d->Post([&] { log += "b"; });
  // Qt's queued closure runs within this call but is not counted: three letters are logged, yet
  // the result is 2.
  EXPECT_EQ(d->ProcessPending(), 2);
  EXPECT_EQ(log, "aqb");
}

TEST(QtDispatcher, WorkPostedDuringARoundWaitsThoughTheWorkPumpsQtEventsButALoopItOpensRunsIt) {
  Ref<IDispatcher> d(New<TQtDispatcher>());
  std::string log;
  d->Post([&] {
    log += "a";
    d->Post([&] { log += "b"; });
    QCoreApplication::processEvents();  // same round: "b" waits
    log += "|";
  });
  EXPECT_EQ(d->ProcessPending(), 1);
  EXPECT_EQ(log, "a|");
  EXPECT_EQ(d->ProcessPending(), 1);
  EXPECT_EQ(log, "a|b");

  // A modal loop opened by the work runs what is posted meanwhile (here the item that ends it).
  d->Post([&] {
    QEventLoop modal;
    // Capturing modal by reference is valid because exec() returns only after this item has called
    // quit().
    d->Post([&] {
      log += "m";
      modal.quit();
    });
    modal.exec();
    log += "|";
  });
  d->ProcessPending();
  EXPECT_EQ(log, "a|bm|");
}

TEST(QtDispatcher, TheApplicationLoopEndingClosesItThoughRunDidNotStartIt) {
  Ref<IDispatcher> d(New<TQtDispatcher>());
  bool ran = false;
  // The exit call has to be posted, since exit() has no effect before exec() has started the loop.
  d->Post([] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  EXPECT_TRUE(d->IsClosed());
  EXPECT_FALSE(d->Post([&] { ran = true; }));
  // The main thread blocks in join() here, so InvokeAndWait must return false at once; waiting for
  // the main thread would deadlock.
  std::thread worker([&] { EXPECT_FALSE(d->InvokeAndWait([&] { ran = true; })); });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

TEST(QtDispatcher, RunInsideARunningLoopIsRefusedAndLeavesItOpen) {
  Ref<IDispatcher> d(New<TQtDispatcher>());
  d->Post([&] {
    EXPECT_THROW(d->Run(), EInvalidOperation);
    EXPECT_FALSE(d->IsClosed());
    d->Quit();
  });
  d->Run();
  EXPECT_TRUE(d->IsClosed());
}

TEST(QtDispatcher, ReleasedOnAWorkerWhileItsInvocationsAreQueuedNothingRunsOrCrashesLater) {
  Ref<IDispatcher> d(New<TQtDispatcher>());
  // The queued closure holds a second reference, so a count back at 1 proves that the closure was
  // destroyed, not merely skipped.
  auto held = std::make_shared<int>(0);
  bool ran = false;
  d->Post([held, &ran] { ran = true; });
  // The move leaves the test without a reference, so the assignment on the worker releases the one
  // it held.
  std::thread worker([d = std::move(d)]() mutable { d = nullptr; });
  worker.join();
  EXPECT_EQ(held.use_count(), 1);  // the dropped work is gone with the dispatcher
  QCoreApplication::processEvents();
  // processEvents() does not deliver deferred deletions posted outside a running loop, so they are
  // flushed explicitly.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(ran);
}

TEST(QtDispatcherUnit, RegistersTheQtDispatcherForBothInterfacesAndClosesItOnFinalisation) {
  Ref<IDispatcher> d;
  {
    UnitScope units{&InterfaceFactoryUnit, &QtDispatcherUnit};
    // d is declared outside the scope so that the dispatcher can still be asked for its state
    // after the units are finalised.
    d = GetDispatcher();
    ASSERT_TRUE(d);
    EXPECT_TRUE(dynamic_cast<TQtDispatcher*>(d.get()));
    Ref<IMainThreadDispatcher> m = TryCreateInterfaceOf<IMainThreadDispatcher>();
    EXPECT_TRUE(SameInterfaceObject(d, m));
    EXPECT_TRUE(d->IsMainThread());
    EXPECT_FALSE(d->IsClosed());
  }
  EXPECT_TRUE(d->IsClosed());
}
