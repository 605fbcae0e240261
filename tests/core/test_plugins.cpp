/*
 * Exercises the plug-in registry: entering classes and ready instances, look-up by name, class and
 * interface, sorting, sub-registries, creation on demand and ownership. The filter classes count
 * themselves in gAlive, which shows a test when the registry creates or frees an instance, and
 * gFailConstruction makes their constructor throw. PluginsTest resets both and supplies an empty
 * registry P, while Classes flattens a registry to a string so that content and order are compared
 * together. The remaining tests cover the handle object list and two services whose availability
 * depends on the units a UnitScope has initialised.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Plugins.h"

namespace test_plugins {

using namespace qb;

namespace {

// Live TFilterPlugin objects, descendants included; TExportPlugin and TOtherPlugin do not change
// it.
int gAlive = 0;
bool gFailConstruction = false;

struct IExport : IInterface {
  QB_INTERFACE(IExport, IInterface, "{7E1D4C61-0B5E-4F0B-9C1A-2F6B3D8E4A11}")
};

// Plug-in classes: a base, descendants with captions, one with an interface, one unrelated.
class TFilterPlugin : public TPlugin {
  QB_CLASS(TFilterPlugin, TPlugin)
 public:
  TFilterPlugin() {
    // Throws before the increment: no destructor runs for an object whose constructor failed, so
    // counting first would leave gAlive one too high.
    if (gFailConstruction) throw EConvertError("cannot build");
    ++gAlive;
  }
  ~TFilterPlugin() override { --gAlive; }
};
class TBetaFilter : public TFilterPlugin {
  QB_CLASS(TBetaFilter, TFilterPlugin)
 public:
  static std::string Caption() { return "beta"; }
};
class TAlphaFilter : public TFilterPlugin {
  QB_CLASS(TAlphaFilter, TFilterPlugin)
 public:
  static std::string Caption() { return "Alpha"; }
};
class TGammaFilter : public TFilterPlugin {
  QB_CLASS(TGammaFilter, TFilterPlugin)
 public:
  static std::string Caption() { return "gamma"; }
};
class TDeltaFilter : public TFilterPlugin {
  QB_CLASS(TDeltaFilter, TFilterPlugin)
 public:
  static std::string Caption() { return "Delta"; }
};
// Differs from TGammaFilter in letter case only.
class TGAMMAFilter : public TFilterPlugin {
  QB_CLASS(TGAMMAFilter, TFilterPlugin)
};
class TExportPlugin : public Implements<TInterfacedPlugin, IExport> {
  QB_CLASS(TExportPlugin, TInterfacedPlugin)
};
class TOtherPlugin : public TPlugin {
  QB_CLASS(TOtherPlugin, TPlugin)
};

// A null registry reads as "nil", distinct from the empty string of a registry without entries.
// Callers pass the pointer of a temporary Owned, which lives until the end of the full expression
// and so outlasts this call.
std::string Classes(TPlugins* p) {
  if (!p) return "nil";
  std::string out;
  for (int32_t i = 0; i < p->GetCount(); ++i) out += (i ? "," : "") + p->GetItem(i)->PluginClass()->ClassName();
  return out;
}

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gAlive = 0;
    gFailConstruction = false;
  }
  Owned<TPlugins> P = NewOwned<TPlugins>();
};

}  // namespace

TEST_F(PluginsTest, OneEntryPerNameIgnoringCaseTheFirstStays) {
  P->RegisterPlugin(TGammaFilter::StaticClass());
  P->RegisterPlugin(TGAMMAFilter::StaticClass());
  P->RegisterPluginAndClass(TGAMMAFilter::StaticClass());
  EXPECT_EQ(Classes(P.get()), "TGammaFilter");
  EXPECT_EQ(P->FindClass("tgammafilter"), &TGammaFilter::StaticClass());
  // Answers by name ignoring case, so a class that was itself refused counts as present.
  // UnregisterPlugin below compares the class itself and therefore leaves TGammaFilter in place.
  EXPECT_TRUE(P->PluginExists(TGAMMAFilter::StaticClass()));
  EXPECT_EQ(P->FindPluginByName("TNone"), nullptr);
  P->UnregisterPlugin(TGAMMAFilter::StaticClass());  // exact class only: nothing
  EXPECT_EQ(P->GetCount(), 1);
}

TEST_F(PluginsTest, SortByCaptionIgnoresCase) {
  P->RegisterPlugin(TBetaFilter::StaticClass());
  P->RegisterPlugin(TAlphaFilter::StaticClass());
  P->RegisterPlugin(TGammaFilter::StaticClass());
  P->RegisterPlugin(TDeltaFilter::StaticClass());
  // The captions order as Alpha, beta, Delta, gamma; a case-sensitive comparison would put Delta
  // before beta.
  P->Sort();
  EXPECT_EQ(Classes(P.get()), "TAlphaFilter,TBetaFilter,TDeltaFilter,TGammaFilter");
  // A comparison of one's own.
  P->Sort([](TPluginListItem* a, TPluginListItem* b) {
    // The minus sign reverses the order: TAlphaFilter against TBetaFilter compares negative, the
    // result is positive, and TBetaFilter goes first.
    return -a->PluginClass()->ClassName().compare(b->PluginClass()->ClassName());
  });
  EXPECT_EQ(Classes(P.get()), "TGammaFilter,TDeltaFilter,TBetaFilter,TAlphaFilter");
}

TEST_F(PluginsTest, UnregisterRemovesInstanceEntriesAndFreesTheirInstances) {
  P->RegisterPlugin(TAlphaFilter::StaticClass());
  P->RegisterPlugin(TBetaFilter::StaticClass());
  P->RegisterPluginInstance(New<TAlphaFilter>());
  ASSERT_NE(P->GetPlugin(TAlphaFilter::StaticClass()), nullptr);
  // One object was handed in, the other was created by GetPlugin for the class entry. An instance
  // is thus accepted although its class is already registered.
  EXPECT_EQ(gAlive, 2);
  P->UnregisterPlugin(TAlphaFilter::StaticClass());
  EXPECT_EQ(Classes(P.get()), "TBetaFilter");
  EXPECT_EQ(gAlive, 0);
  P->UnregisterPlugin(TAlphaFilter::StaticClass());  // not registered: nothing
}

TEST_F(PluginsTest, SubRegistriesShareEntriesAndInstances) {
  P->RegisterPlugin(TOtherPlugin::StaticClass());
  P->RegisterPlugin(TBetaFilter::StaticClass());
  P->RegisterPlugin(TFilterPlugin::StaticClass());
  P->RegisterPlugin(TExportPlugin::StaticClass());

  // The class filter takes the class itself and its descendants, in registration order. If nothing
  // matches, the answer is null and not an empty registry.
  EXPECT_EQ(Classes(P->GetPlugins(TFilterPlugin::StaticClass()).get()), "TBetaFilter,TFilterPlugin");
  EXPECT_EQ(Classes(P->GetPlugins(TAlphaFilter::StaticClass()).get()), "nil");
  EXPECT_EQ(Classes(P->GetPlugins(TPlugin::StaticClass(), IExport::IID).get()), "TExportPlugin");
  EXPECT_EQ(Classes(P->GetPlugins(TFilterPlugin::StaticClass(), IExport::IID).get()), "nil");
  EXPECT_EQ(Classes(P->GetPlugins(IExport::IID).get()), "TExportPlugin");
  // TExportPlugin names just IExport itself; an interface that comes through its base class counts
  // as well.
  EXPECT_EQ(Classes(P->GetPlugins(IInterfacedPlugin::IID).get()), "TExportPlugin");

  TPlugin* shared = nullptr;
  {
    Owned<TPlugins> sub = P->GetPlugins(TFilterPlugin::StaticClass());
    // Creates the TBetaFilter instance through the entry shared with P, so P later answers this
    // same object and gAlive stays at 1.
    shared = sub->GetItem(0)->GetPlugin();
    // Sorts the sub-registry's own list; P must still show its registration order afterwards.
    sub->Sort();
  }  // freeing the sub-registry frees neither entries nor instances
  EXPECT_EQ(gAlive, 1);
  EXPECT_EQ(P->GetPlugin(TBetaFilter::StaticClass()), shared);
  EXPECT_EQ(Classes(P.get()), "TOtherPlugin,TBetaFilter,TFilterPlugin,TExportPlugin");
  P.Free();
  EXPECT_EQ(gAlive, 0);
}

TEST_F(PluginsTest, FailingConstructionLeavesTheEntryWithoutInstance) {
  P->RegisterPlugin(TBetaFilter::StaticClass());
  gFailConstruction = true;
  // The constructor's error passes through GetPlugin to the caller. The entry stays registered
  // without an instance, so the same request succeeds once construction works again.
  EXPECT_THROW(P->GetPlugin(TBetaFilter::StaticClass()), EConvertError);
  EXPECT_FALSE(P->GetItem(0)->PluginCreated());
  gFailConstruction = false;
  EXPECT_NE(P->GetPlugin(TBetaFilter::StaticClass()), nullptr);
  // A class that is not registered answers null, whereas an index past the end raises.
  EXPECT_EQ(P->GetPlugin(TAlphaFilter::StaticClass()), nullptr);
  EXPECT_THROW(P->GetItem(1), EListError);
}

TEST_F(PluginsTest, ClassRegistryEntryLivesAsLongAsTheRegistryEntry) {
  P->RegisterPluginAndClass(TAlphaFilter::StaticClass());
  P->RegisterPlugin(TBetaFilter::StaticClass());
  // RegisterPluginAndClass also enters the class in ClassRegistry; plain RegisterPlugin does not.
  EXPECT_EQ(ClassRegistry::GetClass("TAlphaFilter"), &TAlphaFilter::StaticClass());
  EXPECT_EQ(ClassRegistry::GetClass("TBetaFilter"), nullptr);
  P->UnregisterPlugin(TAlphaFilter::StaticClass());
  EXPECT_EQ(ClassRegistry::GetClass("TAlphaFilter"), nullptr);

  // A registry that does not own its plug-ins leaves instances and class entries alone.
  TPlugin* instance = New<TAlphaFilter>();
  P->RegisterPluginInstance(instance);
  P->RegisterPluginAndClass(TGammaFilter::StaticClass());
  // Switched off after both registrations and still effective: ownership counts when the registry
  // is freed, not when an entry is made.
  P->SetOwnsPlugins(false);
  P.Free();
  EXPECT_EQ(gAlive, 1);
  EXPECT_EQ(ClassRegistry::GetClass("TGammaFilter"), &TGammaFilter::StaticClass());
  // ClassRegistry outlives P, so the entry left behind has to be removed by hand, as does the
  // instance.
  ClassRegistry::UnRegisterClass(TGammaFilter::StaticClass());
  instance->Free();
}

TEST(HandleObjectList, PairsAnswerTheirObjectForTheirModuleOrAny) {
  Ref<IHandleObjectList> list(New<THandleObjectList>());
  TObject a, b;
  // Has to differ from HInstance(), or the mismatch check below would find a.
  constexpr TModuleHandle Other = 0x10000000;
  list->AddObject(&a, HInstance());
  list->AddObject(&b, Other);
  list->AddObject(&a, Other);
  // Handle 0 matches a pair of whatever module. A handle other than the pair's own answers null,
  // and an index out of range raises.
  EXPECT_EQ(list->GetObject(0, 0), &a);
  EXPECT_EQ(list->GetObject(0, HInstance()), &a);
  EXPECT_EQ(list->GetObject(0, Other), nullptr);
  EXPECT_EQ(list->GetObject(1, Other), &b);
  EXPECT_THROW(list->GetObject(3, 0), EListError);
  // Leaves (b, Other), (a, Other), so a is now found at index 1.
  list->Remove(&a);  // the first pair of a only
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->IndexOf(&a), 1);
  // Overwrites the pair of b. Deleting index 0 afterwards leaves the second pair of a, and b is no
  // longer found.
  list->SetObject(0, &a, HInstance());
  EXPECT_EQ(list->IndexOf(&a), 0);
  list->Delete(0);
  EXPECT_EQ(list->IndexOf(&b), -1);
}

TEST(ObjectPlugins, RegisteredAtOnceOrOnceTheStartUpQueueRuns) {
  {
    UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit};
    Ref<IObjectPlugins> s = TryCreateInterfaceOf<IObjectPlugins>();
    ASSERT_TRUE(s);
    RegisterObjectPlugins();  // available already: nothing
    EXPECT_EQ(TryCreateInterfaceOf<IObjectPlugins>(), s);
    EXPECT_TRUE(s->Plugins());
  }
  {
    UnitScope queue{&AfterInitializationUnit};
    UnitScope early{&ObjectPluginsUnit};  // before the interface factory: queued
    UnitScope factory{&InterfaceFactoryUnit};
    // The interface factory is up by now, but the registration still waits in the queue until
    // RunList carries it out.
    EXPECT_FALSE(TryCreateInterfaceOf<IObjectPlugins>());
    GetAfterInitialization()->RunList(true);
    EXPECT_TRUE(TryCreateInterfaceOf<IObjectPlugins>());
  }
}

TEST(ProcessPlugins, ExistsWhileItsUnitIsInitialised) {
  // Null before the unit is initialised and again after it ends, so code running outside that span
  // must test the pointer.
  EXPECT_EQ(Plugins(), nullptr);
  {
    UnitScope units{&PluginsUnit};
    ASSERT_NE(Plugins(), nullptr);
    Plugins()->RegisterPlugin(TAlphaFilter::StaticClass());
    EXPECT_NE(Plugins()->GetPlugin(TAlphaFilter::StaticClass()), nullptr);
  }
  EXPECT_EQ(Plugins(), nullptr);
}

}  // namespace test_plugins
