// Class keys, the service look-up with its linked walk, the services' model hand-over and the
// registration table's life with the start-up and after-run queues.
#include <gtest/gtest.h>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"
#include "editor/ClassKeys.h"
#include "editor/EditorServiceRegistration.h"

namespace qb {
namespace {

// Services answer the interface of their service GUID.
struct ITestService : IInterface {
  QB_INTERFACE(ITestService, IInterface, "{0C5E9B1A-7D3F-4E21-9A6B-1F2E3D4C5B6A}")
};
struct IOtherService : IInterface {
  QB_INTERFACE(IOtherService, IInterface, "{9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D}")
};
constexpr Guid kService = ITestService::IID;
constexpr Guid kOther = IOtherService::IID;
// An id that no class here implements, for the case of a service that is found but cannot answer
// the requested interface.
constexpr Guid kUnanswered = "{5D4C3B2A-1908-4F7E-A6D5-C4B3A2918070}"_guid;

struct IModelA : IInterface {
  QB_INTERFACE(IModelA, IInterface, "{3B1C2D4E-5F60-4718-92A3-B4C5D6E7F809}")
};

// A keyed object that may lead on to other objects.
class TKeyed : public Implements<TInterfacedObject, IClassKey, ILinkedObject, IModelA> {
 public:
  explicit TKeyed(std::string AKey) : Key(std::move(AKey)) {}
  std::string ClassKey() override {
    // Counted so that a test can prove how often the walk visits an object, and below whether it
    // follows the object's link at all.
    ++KeyAsked;
    return Key;
  }
  Ref<IInterface> GetLinkedObject() override {
    ++LinkAsked;
    return Linked;
  }
  void LinkPrevious(IMainApplication*) override {}
  Ref<IMainApplication> GetPrevious() override { return nullptr; }
  void Unlink() override {}
  std::string Key;
  // Takes a single object or a list of objects. The reference is strong, so objects that point at
  // each other stay alive until a test clears one side.
  Ref<IInterface> Linked;
  int KeyAsked = 0, LinkAsked = 0;
};

// An object without a class key that leads on.
class TUnkeyedLink : public Implements<TInterfacedObject, ILinkedObject> {
 public:
  Ref<IInterface> GetLinkedObject() override { return Linked; }
  void LinkPrevious(IMainApplication*) override {}
  Ref<IMainApplication> GetPrevious() override { return nullptr; }
  void Unlink() override {}
  Ref<IInterface> Linked;
};

// Answers two service GUIDs, so that one implementation can serve as the singleton for kService
// and, through its subclass, as the on-demand service for kOther.
class TTestService : public Implements<TsvcAbstractModel<IModelA>, ITestService, IOtherService> {
  QB_CLASS(TTestService, TsvcAbstractModel<IModelA>)
 public:
  // Counts the hand-overs of a model, including one that ends with an empty model.
  void ModelChanged() override { ++ModelChanges; }
  Ref<IModelA> Model() const { return FModel; }
  int ModelChanges = 0;
};

// Adds no behaviour; it is a class of its own with no unit name, which the key test needs.
class TOnDemandService : public TTestService {
  QB_CLASS(TOnDemandService, TTestService)
};

struct ClassKeysTest : ::testing::Test {
  // Must come before Factory, which is created through the interface factory while the members are
  // built. Being first, the units also stop only after Factory is released.
  UnitScope Units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ServiceFactoryUnit};
  Ref<IServiceFactory> Factory = CreateInterfaceOf<IServiceFactory>();

  Ref<TKeyed> Keyed(const std::string& Key) { return Ref<TKeyed>(New<TKeyed>(Key)); }
  // Registers under kService alone. The key is free text that has to equal the Key of a TKeyed
  // object, not a real class key. The returned reference lets a test compare identity and read the
  // bound model.
  Ref<TTestService> Singleton(const std::string& Key) {
    Ref<TTestService> s(New<TTestService>());
    RegisterSingletonServiceFor(Key, kService, s->AsIInterface());
    return s;
  }
  static Ref<IInterfaceList<>> ListOf(std::initializer_list<IInterface*> Items) {
    Ref<IInterfaceList<>> l = NewPlainInterfaceList();
    for (IInterface* i : Items) l->Add(i);
    return l;
  }
};

TEST_F(ClassKeysTest, KeyIsModuleUnitAndClassAndTheModuleKeepsClassesApart) {
  SetClassUnitName(TTestService::StaticClass(), "TestServiceImp");
  // Three parts joined by single backslashes. If the module handle were 4096, the key would read
  // 4096\TestServiceImp\TTestService.
  EXPECT_EQ(ClassKeyOf(TTestService::StaticClass()), std::to_string(HInstance()) + "\\TestServiceImp\\TTestService");
  // A class without a unit entry has an empty unit part.
  EXPECT_EQ(ClassKeyOf(TOnDemandService::StaticClass()), std::to_string(HInstance()) + "\\\\TOnDemandService");
  // The handle plus one plays another module: the same unit and class names must still give a
  // different key there.
  EXPECT_NE(ClassKeyOf(TTestService::StaticClass(), HInstance() + 1), ClassKeyOf(TTestService::StaticClass()));
  Ref<TTestService> s(New<TTestService>());
  EXPECT_EQ(GetObjectClassKey(*s), ClassKeyOf(TTestService::StaticClass()));
}

TEST_F(ClassKeysTest, AnObjectWithoutAClassKeyFindsNothingEvenWhenLinked) {
  Ref<TTestService> s = Singleton("K");
  Ref<TUnkeyedLink> unkeyed(New<TUnkeyedLink>());
  unkeyed->Linked = Ref<IInterface>(Keyed("K")->AsIInterface());
  EXPECT_EQ(FindService<IsvcModel>(unkeyed->AsIInterface()), nullptr);
  Ref<IInterface> out;
  // A service is registered for kService under the linked object's key K, so the missing key of
  // the starting object is what keeps it from being found.
  EXPECT_FALSE(FindService(unkeyed->AsIInterface(), kService, out.ReleaseAndGetAddressOf()));
  EXPECT_EQ(out, nullptr);
}

TEST_F(ClassKeysTest, ASingletonIsBoundToTheObjectOfTheLatestLookUp) {
  Ref<TTestService> s = Singleton("Doc");
  Ref<TKeyed> first = Keyed("Doc"), second = Keyed("Doc");
  Ref<IInterface> a, b;
  ASSERT_TRUE(FindService(first->AsIInterface(), kService, a.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(SameInterfaceObject(s->Model().get(), first->AsIInterface()));
  // Moves the one shared service over to the second object, so the service already held in a now
  // has that model too. Whoever keeps a singleton cannot count on its model after another look-up.
  ASSERT_TRUE(FindService(second->AsIInterface(), kService, b.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(SameInterfaceObject(a.get(), b.get()));
  EXPECT_TRUE(SameInterfaceObject(s->Model().get(), second->AsIInterface()));
  EXPECT_EQ(s->ModelChanges, 2);
}

TEST_F(ClassKeysTest, AModelWithoutTheModelInterfaceLeavesTheModelEmptyAndStillReports) {
  Ref<TTestService> s(New<TTestService>());
  s->SetModel(Keyed("x")->AsIInterface());
  ASSERT_NE(s->Model(), nullptr);
  Ref<IInterface> plain(New<TDataContainer<int>>(3));
  // The container does not implement IModelA, so the model becomes null instead of staying at the
  // earlier object. ModelChanged still runs, which makes the count 2.
  s->SetModel(plain.get());
  EXPECT_EQ(s->Model(), nullptr);
  EXPECT_EQ(s->GetModel(), nullptr);
  EXPECT_EQ(s->ModelChanges, 2);
}

TEST_F(ClassKeysTest, ALinkedListTriesEveryItemsKeyBeforeAnyItemsLinks) {
  Ref<TTestService> deep = Singleton("Deep");
  Ref<TTestService> second = Singleton("Second");
  Ref<TKeyed> start = Keyed("Start");
  Ref<TKeyed> item1 = Keyed("None"), item2 = Keyed("Second");
  item1->Linked = Ref<IInterface>(Keyed("Deep")->AsIInterface());  // found only by a deeper walk
  start->Linked = ListOf({item1->AsIInterface(), item2->AsIInterface()});
  Ref<IInterface> out;
  // The keys are tried in the order Start, None, Second. Only if the whole list fails would the
  // walk go on through item1 to Deep.
  ASSERT_TRUE(FindService(start->AsIInterface(), kService, out.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(SameInterfaceObject(out.get(), second->AsIInterface()));
  EXPECT_EQ(item1->LinkAsked, 0);  // never followed: the second item answered first
  // The model is the object whose key matched, not the one the search started from.
  EXPECT_TRUE(SameInterfaceObject(second->Model().get(), item2->AsIInterface()));

  // Without the second item's service the first item's link is followed.
  Factory->UnRegisterService(kService, "Second");
  // Start, None and Second now all fail, so the walk goes one level deeper and reaches Deep.
  ASSERT_TRUE(FindService(start->AsIInterface(), kService, out.ReleaseAndGetAddressOf()));
  EXPECT_TRUE(SameInterfaceObject(out.get(), deep->AsIInterface()));
}

TEST_F(ClassKeysTest, ObjectsLeadingToEachOtherEndTheWalkWithFalse) {
  // Registered under a key that no object here has, so every look-up must run through all the
  // links before it gives up.
  Ref<TTestService> s = Singleton("Elsewhere");
  Ref<TKeyed> a = Keyed("A"), b = Keyed("B");
  a->Linked = Ref<IInterface>(b->AsIInterface());
  b->Linked = Ref<IInterface>(a->AsIInterface());
  Ref<IInterface> out;
  EXPECT_FALSE(FindService(a->AsIInterface(), kService, out.ReleaseAndGetAddressOf()));
  // A leads to B and B back to A. One question each shows that an object already visited is not
  // asked again during the same walk.
  EXPECT_EQ(a->KeyAsked, 1);
  EXPECT_EQ(b->KeyAsked, 1);
  // A list that holds its own owner and a cycle through a list.
  Ref<TKeyed> c = Keyed("C");
  // The walk meets C again as the first item of its own list, then enters the A and B cycle
  // through the second.
  c->Linked = ListOf({c->AsIInterface(), a->AsIInterface()});
  EXPECT_FALSE(FindService(c->AsIInterface(), kService, out.ReleaseAndGetAddressOf()));
  // Clearing A's side is enough for the pair: B's link to A no longer closes a circle.
  a->Linked = nullptr;  // break the cycles: the objects hold each other
  c->Linked = nullptr;
}

TEST_F(ClassKeysTest, AServiceLackingTheResultInterfaceIsNotFound) {
  Ref<TTestService> s = Singleton("K");
  Ref<IInterface> out;
  // Key and service GUID both match; the result interface alone is missing, and that must be
  // enough for false.
  EXPECT_FALSE(FindServiceAs(Keyed("K")->AsIInterface(), kService, kUnanswered, out.ReleaseAndGetAddressOf()));
  // Goes by the key string, so there is no object that could be handed over as the model. The null
  // model below also shows that the failed look-up before bound nothing.
  EXPECT_TRUE(GetServiceFor("K", kService, IsvcModel::IID, out.ReleaseAndGetAddressOf()));
  EXPECT_EQ(s->Model(), nullptr);  // the plain factory look-up binds nothing
}

TEST_F(ClassKeysTest, TheTableRegistersWithTheStartUpQueueAndGoesWithTheAfterRunQueue) {
  auto& table = EditorServiceTable();
  auto& removal = EditorServiceRemovalOrder();
  // The table and the removal order are references to lists shared by the whole program, so copies
  // are kept and put back at the end.
  const auto savedTable = table;
  const auto savedRemoval = removal;
  // The last field chooses the lifetime: false makes a new service for each look-up, true shares a
  // single one.
  table.push_back({kOther, &TOnDemandService::StaticClass(), [] { return std::string("Doc"); }, false});
  table.push_back({kService, &TTestService::StaticClass(), [] { return std::string("App"); }, true});
  removal = {kOther, kService, kOther};  // a second removal finds nothing and does nothing
  {
    // The inner block ends the unit before the lists it works from are restored.
    UnitScope services{&EditorServicesUnit};
    Ref<TKeyed> doc = Keyed("Doc"), app = Keyed("App");
    EXPECT_EQ(FindService<IsvcModel>(doc->AsIInterface()), nullptr);  // not before the queue ran

    // Until this call the entries are only rows in the table; running the start-up queue is what
    // registers them with the factory.
    GetAfterInitialization()->RunList(true);
    Ref<IInterface> one, two, s1, s2;
    ASSERT_TRUE(FindService(doc->AsIInterface(), kOther, one.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(FindService(doc->AsIInterface(), kOther, two.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(SameInterfaceObject(one.get(), two.get()));  // on demand: a new one each time
    ASSERT_TRUE(FindService(app->AsIInterface(), kService, s1.ReleaseAndGetAddressOf()));
    ASSERT_TRUE(FindService(app->AsIInterface(), kService, s2.ReleaseAndGetAddressOf()));
    EXPECT_TRUE(SameInterfaceObject(s1.get(), s2.get()));  // the singleton
    EXPECT_EQ(FindService<IsvcModel>(app->AsIInterface()), nullptr);  // registered under App for kService only

    // The unit is still alive here, so the failed look-ups below are the work of the after-run
    // queue and not of the unit's end.
    GetAfterRun()->RunList(true);
    EXPECT_FALSE(FindService(doc->AsIInterface(), kOther, one.ReleaseAndGetAddressOf()));
    EXPECT_FALSE(FindService(app->AsIInterface(), kService, s1.ReleaseAndGetAddressOf()));
  }
  table = savedTable;
  removal = savedRemoval;
}

}  // namespace
}  // namespace qb
