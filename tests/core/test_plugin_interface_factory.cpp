/*
 * Tests how the plugin factory stores implementations of an interface and in which order it
 * returns them. Entries are registered either as singletons, which hand out the same object, or on
 * demand through a creator, and each belongs to an owning module. The tests register a few named
 * effects, query them by kind and owner, and compare the names joined in list order, so a wrong
 * order fails just as a missing entry does.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/PluginInterfaceFactory.h"

namespace test_plugin_interface_factory {

using namespace qb;

namespace {

struct IEffect : IInterface {
  QB_INTERFACE(IEffect, IInterface, "{44444444-0000-0000-0000-000000000001}")
  virtual std::string Name() = 0;
};

// An implementation with an optional identity GUID.
class TEffect : public Implements<TInterfacedObject, IEffect, IInterfaceIdent> {
  QB_CLASS(TEffect, TInterfacedObject)
 public:
  TEffect(std::string name, Guid ident) : FName(std::move(name)), FIdent(ident) {}
  std::string Name() override { return FName; }
  Guid InterfaceIdent() override { return FIdent; }
  std::string FName;
  Guid FIdent;
};
// Does not offer IInterfaceIdent, so the unique queries have no identity by which to treat two of
// these as duplicates.
class TPlainEffect : public Implements<TInterfacedObject, IEffect> {
  QB_CLASS(TPlainEffect, TInterfacedObject)
 public:
  explicit TPlainEffect(std::string name) : FName(std::move(name)) {}
  std::string Name() override { return FName; }
  std::string FName;
};

constexpr Guid IdentX = "{44444444-0000-0000-0000-0000000000AA}"_guid;
constexpr Guid IdentY = "{44444444-0000-0000-0000-0000000000BB}"_guid;
constexpr TModuleHandle Main = HInstance();
// Serves purely as a second owner beside Main; no module is loaded for it.
constexpr TModuleHandle P = 0x10000000;

// Expects each entry to support IEffect, since the query result is used unchecked; an empty list
// gives "".
std::string Names(const Ref<IInterfaceList<>>& list) {
  std::string out;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    if (!out.empty()) out += ",";
    out += Query<IEffect>(list->Get(i))->Name();
  }
  return out;
}

class PluginFactoryTest : public ::testing::Test {
 protected:
  Ref<IPluginInterfaceFactory> F{Ref<IPluginInterfaceFactory>(New<TPluginInterfaceFactory>())};
  void Singleton(const char* name, Guid ident, TModuleHandle owner) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(F->RegisterSingleton(IEffect::IID, New<TEffect>(name, ident)->AsIInterface(), owner));
  }
};

}  // namespace

TEST_F(PluginFactoryTest, MainProgramFirstMostRecentFirstAndOwnerFilter) {
  Singleton("S1", IdentX, P);
  Singleton("S2", IdentY, Main);
  Singleton("S3", IdentX, Main);
  // S1 was registered first but belongs to P, so it follows both main program entries, of which
  // the newer S3 leads.
  EXPECT_EQ(Names(F->GetSingletonPlugins(IEffect::IID)), "S3,S2,S1");
  EXPECT_EQ(Names(F->GetSingletonPlugins(IEffect::IID, P)), "S1");
  EXPECT_EQ(Names(F->GetSingletonPlugins(IEffect::IID, Main)), "S3,S2");
  EXPECT_EQ(F->GetOnDemandPlugins(IEffect::IID)->GetCount(), 0);  // kinds are kept apart
}

TEST_F(PluginFactoryTest, UniqueQueryPrefersTheOwnerThenOnePerIdentity) {
  Singleton("S1", IdentX, P);
  Singleton("S2", IdentY, Main);
  Singleton("S3", IdentX, Main);
  // Preferring P selects S1, which has IdentX. S3 carries the same identity and drops out, while
  // S2 with IdentY remains.
  EXPECT_EQ(Names(F->GetUniqueSingletonPlugins(IEffect::IID, P)), "S1,S2");
  // With the main program preferred both main entries come (last entry of the selection first).
  EXPECT_EQ(Names(F->GetUniqueSingletonPlugins(IEffect::IID, Main)), "S2,S3");
  // Implementations without an identity are all kept.
  F->RegisterSingleton(IEffect::IID, New<TPlainEffect>("N1")->AsIInterface(), P);
  F->RegisterSingleton(IEffect::IID, New<TPlainEffect>("N2")->AsIInterface(), P);
  // Both plain entries stay, but S1 and S3 share IdentX and only S1 is kept.
  EXPECT_EQ(Names(F->GetUniqueSingletonPlugins(IEffect::IID, 0)), "N2,N1,S1,S2");
}

TEST_F(PluginFactoryTest, DuplicatesAreKeptOnDemandMakesNewObjects) {
  Ref<IEffect> same(New<TPlainEffect>("Same"));
  F->RegisterSingleton(IEffect::IID, same.get(), Main);
  F->RegisterSingleton(IEffect::IID, same.get(), Main);
  EXPECT_EQ(Names(F->GetSingletonPlugins(IEffect::IID)), "Same,Same");

  // The creator keeps just the pointer to the name, so the name must outlive it; the string
  // literals passed here do.
  auto creator = [](const char* n) { return MakeCreator([n] { return Ref<IInterface>(New<TPlainEffect>(n)->AsIInterface()); }); };
  ASSERT_TRUE(F->RegisterOnDemand(IEffect::IID, creator("C1"), P, nullptr));
  ASSERT_TRUE(F->RegisterOnDemand(IEffect::IID, creator("C2"), P, nullptr));
  Ref<IInterfaceList<>> a = F->GetOnDemandPlugins(IEffect::IID);
  Ref<IInterfaceList<>> b = F->GetOnDemandPlugins(IEffect::IID);
  // On-demand entries come in order of registration, unlike the singletons above, where the newest
  // comes first.
  EXPECT_EQ(Names(a), "C1,C2");
  ASSERT_EQ(b->GetCount(), 2);
  // Each query runs the creators again, so equal positions in the two lists hold different
  // objects.
  EXPECT_NE(a->Get(0).get(), b->Get(0).get());
  EXPECT_NE(a->Get(1).get(), b->Get(1).get());
  EXPECT_FALSE(F->GetPluginInfo("anything"));
}

TEST_F(PluginFactoryTest, EmptyQueriesAndClearByOwner) {
  Ref<IInterfaceList<>> none = F->GetSingletonPlugins(IEffect::IID);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetCount(), 0);
  EXPECT_EQ(F->GetUniqueOnDemandPlugins(IEffect::IID, P)->GetCount(), 0);

  Singleton("S1", IdentX, P);
  Singleton("S2", IdentY, Main);
  Singleton("S4", IdentY, P);
  // Removes S1 and S4 by owner alone; S2 stays although it shares IdentY with S4.
  F->Clear(P);
  EXPECT_EQ(Names(F->GetSingletonPlugins(IEffect::IID)), "S2");
  // An owner of 0 means every owner, so the main program's S2 goes as well.
  F->Clear(0);
  EXPECT_EQ(F->GetSingletonPlugins(IEffect::IID)->GetCount(), 0);
}

}  // namespace test_plugin_interface_factory
