/*
 * Tests a registry that hands out interface objects by GUID and by the module that asks. Each
 * entry has an owner module, and a look-up prefers the asker's own entry before it falls back to
 * the first one. A global counter of live services shows when an entry lets go of its object. The
 * later tests cover failing look-ups and their messages, the global factories that exist only
 * within a unit scope, and look-ups that run beside registrations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"

using namespace qb;

namespace {

struct IService : IInterface {
  QB_INTERFACE(IService, IInterface, "{33333333-0000-0000-0000-000000000001}")
  virtual char Name() = 0;
};
// TService does not implement this one, which the tests use to register an object under an
// interface it lacks.
struct IOther : IInterface {
  QB_INTERFACE(IOther, IInterface, "{33333333-0000-0000-0000-000000000002}")
};

std::atomic<int> gAlive{0};

class TService : public Implements<TInterfacedObject, IService> {
  QB_CLASS(TService, TInterfacedObject)
 public:
  explicit TService(char name = '?') : FName(name) { ++gAlive; }
  ~TService() override { --gAlive; }
  char Name() override { return FName; }
  char FName;
};

// The caller gets a raw pointer and no reference is held here, so whoever receives it has to take
// hold of it or destroy it.
IInterface* Make(char name) { return New<TService>(name)->AsIInterface(); }

constexpr TModuleHandle M = HInstance();
constexpr TModuleHandle P = 0x10000000;
// No test registers anything for Q, so it serves as a module without entries.
constexpr TModuleHandle Q = 0x20000000;

class InterfaceFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { gAlive = 0; }
  Ref<IInterfaceFactory> F{Ref<IInterfaceFactory>(New<TInterfaceFactory>())};
  char Ask(TModuleHandle asking) {
    Ref<IService> s;
    // CreateInterface raises when it finds nothing, so s can be used without a check.
    F->CreateInterface(IService::IID, s.ReleaseAndGetAddressOf(), asking);
    return s->Name();
  }
};

}  // namespace

TEST_F(InterfaceFactoryTest, AskingModulesOwnRegistrationWinsElseTheFirst) {
  ASSERT_TRUE(F->RegisterSingleton(IService::IID, Make('A'), M));
  ASSERT_TRUE(F->RegisterSingleton(IService::IID, Make('B'), P));
  EXPECT_EQ(Ask(P), 'B');
  EXPECT_EQ(Ask(M), 'A');
  // Neither Q nor 0 has an entry of its own, so both get A, which was registered first.
  EXPECT_EQ(Ask(Q), 'A');
  EXPECT_EQ(Ask(0), 'A');
}

TEST_F(InterfaceFactoryTest, DuplicateRegistrationsAreRefusedAndTheOfferReleased) {
  ASSERT_TRUE(F->RegisterSingleton(IService::IID, Make('A'), M));
  EXPECT_EQ(gAlive, 1);
  // The same GUID with the same owner counts as a duplicate; the object offered doesn't matter.
  EXPECT_FALSE(F->RegisterSingleton(IService::IID, Make('X'), M));
  EXPECT_EQ(gAlive, 1);  // the unheld offer is destroyed
  EXPECT_EQ(Ask(M), 'A');

  // An offer held elsewhere survives the refusal.
  Ref<IService> held(New<TService>('H'));
  EXPECT_FALSE(F->RegisterSingleton(IService::IID, held.get(), M));
  EXPECT_EQ(held->Name(), 'H');

  // Owner 0 is refused while any entry of the GUID exists; a creator offer too.
  EXPECT_FALSE(F->RegisterSingleton(IService::IID, Make('Z'), 0));
  EXPECT_FALSE(F->RegisterOnDemand(IService::IID, MakeCreator([] { return Ref<IInterface>(Make('C')); }), M));
  EXPECT_TRUE(F->RegisterSingleton(IService::IID, Make('B'), P));  // another module may
}

TEST_F(InterfaceFactoryTest, UnregisterRemovesOnlyTheFirstEntryClearOnlyTheOwners) {
  F->RegisterSingleton(IService::IID, Make('A'), M);
  F->RegisterSingleton(IService::IID, Make('B'), P);
  F->RegisterSingleton(IOther::IID, Make('O'), P);
  // No module is given: the entry registered first goes, here A of M. M then has no own entry and
  // is served B.
  F->UnregisterInterface(IService::IID);
  EXPECT_EQ(Ask(M), 'B');
  EXPECT_EQ(gAlive, 2);  // A released with its entry

  // A now stands behind B. Clearing P drops B and O, and P falls back to A.
  F->RegisterSingleton(IService::IID, Make('A'), M);
  F->Clear(P);
  EXPECT_EQ(Ask(P), 'A');
  EXPECT_FALSE(F->TryCreateInterface(IOther::IID, M));
  EXPECT_EQ(gAlive, 1);

  F->UnregisterInterface(IOther::IID);  // no entry: nothing happens
  F->Clear(Q);
  // Owner 0 stands for all modules, so A goes although M registered it.
  F->Clear(0);
  EXPECT_FALSE(F->TryCreateInterface(IService::IID, M));
  EXPECT_EQ(gAlive, 0);
}

TEST_F(InterfaceFactoryTest, SingletonYieldsOneObjectOnDemandANewOneEachTime) {
  F->RegisterSingleton(IService::IID, Make('S'), M);
  EXPECT_EQ(F->CreateInterface(IService::IID, M).get(), F->CreateInterface(IService::IID, M).get());

  int made = 0;
  F->RegisterOnDemand(IOther::IID, MakeCreator([&] {
                        // Counts how often the creator runs: once for each request and not at
                        // registration, hence 2 after two look-ups.
                        ++made;
                        return Ref<IInterface>(Make('D'));
                      }),
                      M);
  Ref<IInterface> a = F->CreateInterface(IOther::IID, M);
  Ref<IInterface> b = F->CreateInterface(IOther::IID, M);
  // Both objects are still held here, so different addresses really mean two objects and not a
  // reused address.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(made, 2);
}

TEST_F(InterfaceFactoryTest, MissingRegistrationRaisesOnlyFromCreate) {
  try {
    F->CreateInterface(IService::IID, M);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Interface konnte nicht erstellt werden. ({33333333-0000-0000-0000-000000000001})");
  }
  EXPECT_FALSE(F->TryCreateInterface(IService::IID, M));
  // Starts as a non-null value, so that the test can see a failed look-up writing null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_FALSE(F->TryCreateInterface(IService::IID, &out, M));
  EXPECT_EQ(out, nullptr);
}

TEST_F(InterfaceFactoryTest, RegisteredObjectLackingTheInterface) {
  // Registered under IOther although the object does not implement it.
  F->RegisterSingleton(IOther::IID, Make('S'), M);
  void* out = reinterpret_cast<void*>(1);
  // The form with an out-variable queries the object for the GUID asked, and that fails here.
  EXPECT_FALSE(F->TryCreateInterface(IOther::IID, &out, M));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(F->TryCreateInterface(IOther::IID, M));  // the returning form does not check

  // The out-variable CreateInterface names the interface from the registry when it is known.
  SetInterfaceInfoReader([](const Guid& g, TInterfaceInfo& info) {
    if (g != IOther::IID) return false;
    info.Name = "IOther";
    info.DeclaringUnit = "Tests";
    return true;
  });
  Ref<IOther> o;
  try {
    F->CreateInterface(IOther::IID, o.ReleaseAndGetAddressOf(), M);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Interface konnte nicht erstellt werden. (IOther)");
  }
  // The reader is global and has to be reset. Without it the name falls back to the GUID text.
  SetInterfaceInfoReader(nullptr);
  EXPECT_EQ(GetInterfaceName(IOther::IID), "{33333333-0000-0000-0000-000000000002}");
}

TEST(InterfaceFactoryGlobals, UnitCreatesBothFactoriesAndConditionsFollowRegistrations) {
  // Relies on no other test leaving the global factory behind.
  ASSERT_FALSE(InterfaceFactoryAssigned());
  {
    UnitScope units{&InterfaceFactoryUnit};
    ASSERT_TRUE(InterfaceFactoryAssigned());
    ASSERT_TRUE(GetPluginInterfaceFactory());
    // The condition is evaluated at each call and not when it is made: the same function gives
    // false, false and then true as the two registrations arrive.
    TConditionFunc ready = IsInInterfaceFactory({IService::IID, IOther::IID});
    EXPECT_FALSE(ready());
    RegisterSingletonByTypeInfo<IService>(Make('S'), HInstance());
    EXPECT_FALSE(ready());
    EXPECT_TRUE(IsInterfaceRegistered(IService::IID));
    RegisterOnDemandByTypeInfo<IOther>(MakeCreator([] { return Ref<IInterface>(Make('O')); }), HInstance());
    EXPECT_TRUE(ready());
    EXPECT_TRUE(AreInterfacesRegistered({IService::IID, IOther::IID}));
    EXPECT_EQ(CreateInterfaceOf<IService>()->Name(), 'S');
    EXPECT_EQ(GetInterfaceGUID<IService>(), IService::IID);
  }
  EXPECT_FALSE(InterfaceFactoryAssigned());
  EXPECT_EQ(gAlive, 0);  // the factory's end released every registration
}

TEST_F(InterfaceFactoryTest, ConcurrentLookUpsDuringRegistrations) {
  F->RegisterSingleton(IService::IID, Make('S'), M);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        Ref<IService> s;
        // A failed look-up ends the test of the condition before s is used, so a null s is counted
        // as wrong and not dereferenced.
        if (!F->TryCreateInterface(IService::IID, s.ReleaseAndGetAddressOf(), M) || s->Name() != 'S') ++wrong;
      }
    });
  for (int i = 0; i < 500; ++i) {
    // Only P's entries change while the readers ask for M's. The Clear in each round is needed, as
    // the next registration would otherwise be refused as a duplicate.
    F->RegisterSingleton(IOther::IID, Make('O'), P);
    F->Clear(P);
  }
  // Must be set before the joins, as the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
}
