/*
 * Exercises the service factory, which files services under a pair of GUID and class key and
 * answers with one shared object or with a new one from a creator. TOptions is the service used
 * throughout: its number tells which registration answered, and gAlive counts the living objects.
 * Svc and Maker supply the two kinds of registration, and Ask turns a look-up into a number. The
 * fixture releases the factory in TearDown and expects no object to remain, so references a test
 * takes itself must be gone by then.
 */
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"

namespace test_service_factory {

using namespace qb;

namespace {

struct IOptions : IInterface {
  QB_INTERFACE(IOptions, IInterface, "{6A0C2B51-11E2-4C3B-9F0A-3D6E7B8C9D01}")
  virtual int Id() = 0;
};
// TOptions does not implement this, so asking a registered service for it has to fail.
struct IUnrelated : IInterface {
  QB_INTERFACE(IUnrelated, IInterface, "{6A0C2B51-11E2-4C3B-9F0A-3D6E7B8C9D02}")
};

int gAlive = 0;

class TOptions : public Implements<TInterfacedObject, IOptions> {
  QB_CLASS(TOptions, TInterfacedObject)
 public:
  explicit TOptions(int id = 0) : FId(id) { ++gAlive; }
  ~TOptions() override { --gAlive; }
  int Id() override { return FId; }
  int FId;
};

// Hands out a bare pointer; the reference taken by the receiver, a Ref or the factory, is what
// keeps the object alive.
IInterface* Svc(int id) { return New<TOptions>(id)->AsIInterface(); }
ICreator* Maker(int id) {
  return MakeCreator([id] { return Ref<IInterface>(Svc(id)); });
}

constexpr Guid SvcA = "{0B1D0C6E-0000-4000-8000-00000000000A}"_guid;
constexpr Guid SvcB = "{0B1D0C6E-0000-4000-8000-00000000000B}"_guid;
constexpr Guid SvcC = "{0B1D0C6E-0000-4000-8000-00000000000C}"_guid;

class ServiceFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { gAlive = 0; }
  void TearDown() override {
    // Members are destroyed after TearDown, so the reference must be dropped here for the count
    // below to mean anything. Impl is not counted and would dangle once F lets go.
    F = nullptr;
    Impl = nullptr;
    EXPECT_EQ(gAlive, 0) << "services leaked";
  }
  // Answers -1 when the look-up yields nothing; the tests use positive numbers, so the two cannot
  // be confused.
  int Ask(const Guid& id, const std::string& key) {
    Ref<IOptions> s = F->GetService<IOptions>(id, key);
    return s ? s->Id() : -1;
  }
  // Declared before F, which is initialised from it. Gives the tests access to HasClassKey, which
  // they call on the class.
  TServiceFactory* Impl = New<TServiceFactory>();
  Ref<IServiceFactory> F{Impl};
};

}  // namespace

TEST_F(ServiceFactoryTest, SecondRegistrationOfAPairRaisesAndKeepsTheFirst) {
  F->RegisterSingletonService(SvcA, "1.Doc.TSlideShow", Svc(1));
  F->RegisterSingletonService(SvcA, "1.Doc.TOther", Svc(2));  // other key: allowed
  F->RegisterSingletonService(SvcA, "1.doc.tslideshow", Svc(3));  // keys are case-sensitive
  try {
    F->RegisterOnDemandService(SvcA, "1.Doc.TSlideShow", Maker(9));
    FAIL() << "no exception";
  } catch (const EServiceFactory& e) {
    EXPECT_EQ(e.Message(), "Dienst '{0B1D0C6E-0000-4000-8000-00000000000A}' für Klasse "
                           "'1.Doc.TSlideShow' ist bereits registriert.");
  }
  EXPECT_EQ(gAlive, 3);  // the refused creator was released, the services stay
  EXPECT_EQ(Ask(SvcA, "1.Doc.TSlideShow"), 1);
  EXPECT_EQ(Ask(SvcA, "1.Doc.TOther"), 2);
  EXPECT_EQ(Ask(SvcA, "1.doc.tslideshow"), 3);
}

TEST_F(ServiceFactoryTest, LookUpsThatFindNothingAnswerFalse) {
  F->RegisterSingletonService(SvcA, "", Svc(1));  // registered under the empty key ...
  F->RegisterSingletonService(SvcA, "K", Svc(2));
  F->RegisterOnDemandService(SvcB, "K", Maker(3));
  struct Case {
    const char* what;
    Guid id;
    Guid intf;
    const char* key;
  } cases[] = {
      {"empty class key", SvcA, IOptions::IID, ""},  // ... but the empty key never answers
      {"unknown class key", SvcA, IOptions::IID, "L"},
      {"class key in other case", SvcA, IOptions::IID, "k"},
      {"unknown service", SvcC, IOptions::IID, "K"},
      {"singleton without the interface", SvcA, IUnrelated::IID, "K"},
      {"on-demand object without the interface", SvcB, IUnrelated::IID, "K"},
  };
  for (const Case& c : cases) {
    // Starts non-null to show that a failed look-up clears the pointer and does not merely leave
    // it alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_FALSE(F->GetService(c.id, c.intf, c.key, &out)) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
  }
  EXPECT_EQ(gAlive, 2);  // the on-demand object made for the failed request is gone
}

TEST_F(ServiceFactoryTest, SingletonAnswersOneObjectOnDemandANewOneEachTime) {
  F->RegisterSingletonService(SvcA, "K", Svc(1));
  F->RegisterOnDemandService(SvcB, "K", Maker(2));
  Ref<IOptions> s1 = F->GetService<IOptions>(SvcA, "K");
  Ref<IOptions> s2 = F->GetService<IOptions>(SvcA, "K");
  Ref<IOptions> d1 = F->GetService<IOptions>(SvcB, "K");
  Ref<IOptions> d2 = F->GetService<IOptions>(SvcB, "K");
  ASSERT_TRUE(s1 && d1 && d2);
  EXPECT_EQ(s1.get(), s2.get());
  EXPECT_NE(d1.get(), d2.get());
  EXPECT_EQ(d1->Id(), 2);
  // The singleton counts once although s1 and s2 both hold it; d1 and d2 are the other two.
  EXPECT_EQ(gAlive, 3);
}

TEST_F(ServiceFactoryTest, UnregisterFormsRemoveWhatTheyName) {
  // Clears both keys first, since registering a pair that is still present would raise. Each round
  // thus starts from the same three entries.
  auto fill = [&] {
    F->UnRegisterService("K1");
    F->UnRegisterService("K2");
    F->RegisterSingletonService(SvcA, "K1", Svc(1));
    F->RegisterSingletonService(SvcB, "K1", Svc(2));
    F->RegisterSingletonService(SvcA, "K2", Svc(3));
  };

  fill();  // by GUID alone: gone from every key, other services stay, emptied keys stay
  F->UnRegisterService(SvcA);
  EXPECT_EQ(Ask(SvcA, "K1"), -1);
  EXPECT_EQ(Ask(SvcA, "K2"), -1);
  EXPECT_EQ(Ask(SvcB, "K1"), 2);
  // HasClassKey is needed to tell an emptied key from a missing one: the enumerator yields nothing
  // in both cases.
  EXPECT_TRUE(Impl->HasClassKey("K2"));
  EXPECT_FALSE(F->GetEnumerator("K2")->MoveNext());
  // What remains is the service of SvcB under "K1".
  EXPECT_EQ(gAlive, 1);

  fill();  // by GUID and key: only that pair; a key left empty goes
  F->UnRegisterService(SvcA, "K2");
  F->UnRegisterService(SvcC, "K1");  // not registered: nothing
  F->UnRegisterService(SvcA, "none");
  EXPECT_EQ(Ask(SvcA, "K1"), 1);
  EXPECT_EQ(Ask(SvcA, "K2"), -1);
  EXPECT_FALSE(Impl->HasClassKey("K2"));
  EXPECT_FALSE(F->GetEnumerator("K2")->MoveNext());

  fill();  // by key: all of that key's services
  F->UnRegisterService("K1");
  EXPECT_EQ(Ask(SvcA, "K1"), -1);
  EXPECT_EQ(Ask(SvcB, "K1"), -1);
  EXPECT_EQ(Ask(SvcA, "K2"), 3);
  EXPECT_EQ(gAlive, 1);
}

TEST_F(ServiceFactoryTest, EnumeratorYieldsEachServiceOnceInRegistrationOrder) {
  Ref<IInterface> single(Svc(2));
  Ref<ICreator> creator(Maker(3));
  // SvcC goes in before SvcA and SvcB, so registration order differs from GUID order and the
  // checks below can tell them apart.
  F->RegisterOnDemandService(SvcC, "K", creator.get());
  F->RegisterSingletonService(SvcA, "K", single.get());
  F->RegisterSingletonService(SvcB, "K", Svc(4));
  F->RegisterSingletonService(SvcB, "Other", Svc(5));

  Ref<IServiceEntryEnumerator> e = F->GetEnumerator("K");
  for (int round = 0; round < 2; ++round) {  // Reset starts the walk again
    std::vector<Ref<IServiceEntry>> seen;
    while (e->MoveNext()) {
      seen.push_back(e->GetCurrent());
      // Registers under another key in the middle of the walk; e must still yield the three
      // entries of "K".
      if (seen.size() == 1) F->RegisterSingletonService(SvcA, "Later", Svc(6));  // walk unaffected
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0]->IsOnDemand());
    EXPECT_EQ(seen[0]->GetCreator().get(), creator.get());
    EXPECT_EQ(seen[0]->GetService(), nullptr);
    EXPECT_FALSE(seen[1]->IsOnDemand());
    EXPECT_EQ(seen[1]->GetService(), single);
    EXPECT_EQ(seen[1]->GetCreator(), nullptr);
    EXPECT_EQ(Query<IOptions>(seen[2]->GetService())->Id(), 4);
    for (auto& s : seen) EXPECT_EQ(s->GetClassKey(), "K");
    // Without this the second round would register the pair of SvcA and "Later" again and raise.
    F->UnRegisterService("Later");
    e->Reset();
  }
  // The last round ended with Reset, which puts the enumerator back before the first entry.
  EXPECT_EQ(e->GetCurrent(), nullptr);  // no current entry before MoveNext
  EXPECT_FALSE(F->GetEnumerator("")->MoveNext());
  EXPECT_FALSE(F->GetEnumerator("unknown")->MoveNext());
}

TEST_F(ServiceFactoryTest, EnumeratorKeepsItsFactoryAlive) {
  F->RegisterSingletonService(SvcA, "K", Svc(1));
  Ref<IServiceEntryEnumerator> e = F->GetEnumerator("K");
  // From here on e keeps the factory, and with it the singleton, alive; releasing e at the end
  // frees both.
  F = nullptr;
  Impl = nullptr;
  EXPECT_EQ(gAlive, 1);
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(Query<IOptions>(e->GetCurrent()->GetService())->Id(), 1);
  e = nullptr;
  EXPECT_EQ(gAlive, 0);
}

TEST(ServiceFactoryUnitTest, RegistersOneSingletonInTheInterfaceFactory) {
  // The interface factory comes first because the second unit registers its service there.
  UnitScope units{&InterfaceFactoryUnit, &ServiceFactoryUnit};
  Ref<IServiceFactory> a = CreateInterfaceOf<IServiceFactory>();
  Ref<IServiceFactory> b = CreateInterfaceOf<IServiceFactory>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
}

}  // namespace test_service_factory
