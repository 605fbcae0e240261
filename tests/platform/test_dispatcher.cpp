/*
 * Runs the shared typed dispatcher tests on a directly created TDispatcher, then checks the one
 * that the units provide through GetDispatcher.
 */
#include <gtest/gtest.h>

#include "DispatcherBehaviour.h"
#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"

using namespace qb;
using namespace qb::platform;
using namespace qb::platform::test;

namespace {

struct MakePlainDispatcher {
  static Ref<IDispatcher> Make() { return Ref<IDispatcher>(New<TDispatcher>()); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Plain, DispatcherBehaviour, ::testing::Types<MakePlainDispatcher>);

TEST(DispatcherUnit, RegistersOneDispatcherForBothInterfacesAndClosesItOnFinalisation) {
  // Declared outside the block so this reference outlives the unit scope, and IsClosed can still
  // be asked once the units are finalised.
  Ref<IDispatcher> d;
  {
    UnitScope units{&InterfaceFactoryUnit, &DispatcherUnit};
    d = GetDispatcher();
    ASSERT_TRUE(d);
    Ref<IMainThreadDispatcher> m = TryCreateInterfaceOf<IMainThreadDispatcher>();
    EXPECT_TRUE(SameInterfaceObject(d, m));
    EXPECT_TRUE(d->IsMainThread());
    EXPECT_FALSE(d->IsClosed());
  }
  EXPECT_TRUE(d->IsClosed());
}
