/*
 * Pins down the rules of the object model: interface queries and identity, reference counting,
 * metaclasses with their registry, and units. Much of it turns on who owns an object. A counted
 * object dies with its last reference, while a switchable one starts in object mode, where the
 * owner's hold counts as 1, and can be switched so that references alone keep it alive. The small
 * classes declared between the tests give each rule the least it needs to show itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/InterfaceFactory.h"
#include "core/Plugin.h"
#include "core/Units.h"

using namespace qb;

namespace {

struct IAlpha : IInterface {
  QB_INTERFACE(IAlpha, IInterface, "{11111111-0000-0000-0000-000000000001}")
  virtual int Alpha() = 0;
};
struct IBeta : IInterface {
  QB_INTERFACE(IBeta, IInterface, "{11111111-0000-0000-0000-000000000002}")
  virtual int Beta() = 0;
};
struct IBetaPlus : IBeta {
  QB_INTERFACE(IBetaPlus, IBeta, "{11111111-0000-0000-0000-000000000003}")
};

// TTwoFaces does not implement this interface, so a query for it has to fail.
struct IUnknownToIt : IInterface {
  QB_INTERFACE(IUnknownToIt, IInterface, "{11111111-0000-0000-0000-0000000000FF}")
};

// Counts destructor runs over all tests in the process, so a test has to reset it before relying
// on its value.
int gDestroyed = 0;

// Names IBetaPlus but not IBeta, so a query for IBeta succeeds only if the lookup also walks the
// parents of the listed interfaces.
class TTwoFaces : public Implements<TInterfacedObject, IAlpha, IBetaPlus> {
  QB_CLASS(TTwoFaces, TInterfacedObject)
 public:
  ~TTwoFaces() override { ++gDestroyed; }
  int Alpha() override { return 1; }
  int Beta() override { return 2; }
};

}  // namespace

TEST(Interfaces, OneIdentityFromEveryInterface) {
  Ref<IAlpha> a(New<TTwoFaces>());
  Ref<IBeta> b = Query<IBeta>(a);  // reached through the descendant interface's parent chain
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Beta(), 2);
  // The IInterface pointer serves as the object's identity and must be the same whichever
  // interface the query starts from.
  EXPECT_EQ(Query<IInterface>(a).get(), Query<IInterface>(b).get());
  EXPECT_TRUE(SameInterfaceObject(a, b));
  EXPECT_TRUE(SameInterfaceObject(nullptr, nullptr));
  EXPECT_FALSE(SameInterfaceObject(a, Ref<IAlpha>(New<TTwoFaces>())));

  // Starts out non-null so that the check below proves a failed query clears the result.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(a->QueryInterface(IUnknownToIt::IID, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(Query<IUnknownToIt>(a));
}

TEST(Interfaces, LastReleaseFreesConstructionHoldDoesNot) {
  gDestroyed = 0;
  TTwoFaces* raw = New<TTwoFaces>();
  EXPECT_EQ(raw->RefCount(), 0);  // construction hold released by New<>
  {
    // The raw pointer holds nothing. This reference brings the count from 0 to 1 and the query
    // below to 2; leaving the block takes it back to 0 and destroys the object.
    Ref<IAlpha> a(raw);
    Ref<IBeta> b = Query<IBeta>(a);
    EXPECT_EQ(raw->RefCount(), 2);
  }
  EXPECT_EQ(gDestroyed, 1);
}

namespace {
class TSwitchy : public TSwitchableReference {
  QB_CLASS(TSwitchy, TSwitchableReference)
 public:
  using TSwitchableReference::TSwitchableReference;
};
class TSwitchyInterfaceByDefault : public TSwitchableReference {
  QB_CLASS(TSwitchyInterfaceByDefault, TSwitchableReference)
 public:
  // Stands in for the base class's default, so New without an argument yields an object already in
  // interface mode.
  static bool DefaultActAsInterface() { return true; }
};
}  // namespace

TEST(SwitchableReference, ObjectModeFreeWithReferenceOutRaisesAndKeepsObject) {
  Owned<TSwitchy> obj(New<TSwitchy>());
  EXPECT_FALSE(obj->GetActAsinterface());
  EXPECT_EQ(obj->GetRefCount(), 1);  // the owner's hold
  Ref<ISwitchableReference> extra(obj.get());
  try {
    obj.Free();
    FAIL() << "Free must refuse while a reference is out";
  } catch (const Exception& e) {
    // The 2 in the message is the owner's hold plus the extra reference.
    EXPECT_EQ(std::string(e.what()), "Interface wird noch referenziert! 2 TSwitchy");
  }
  // Still alive: the reference works and the owner can free it once the reference is gone.
  EXPECT_EQ(extra->GetRefCount(), 2);
  EXPECT_TRUE(obj);
  // With this reference gone only the owner's hold is left, so the second Free succeeds and
  // empties the owner.
  extra.Reset();
  obj.Free();
  EXPECT_FALSE(obj);
}

TEST(SwitchableReference, ActAsInterfaceSwitchesOnce) {
  // No Owned wrapper here: after the switch the two returned references own the object and free it
  // at the end of the test.
  TSwitchy* obj = New<TSwitchy>();
  EXPECT_EQ(obj->GetRefCount(), 1);
  Ref<IInterface> first = obj->ActAsInterface();
  EXPECT_EQ(obj->GetRefCount(), 1);  // owner's hold dropped, the returned reference added
  Ref<IInterface> second = obj->ActAsInterface();
  EXPECT_EQ(obj->GetRefCount(), 2);  // only the new reference
  EXPECT_TRUE(obj->GetActAsinterface());
}

TEST(SwitchableReference, DefaultModeComesFromTheClass) {
  Ref<ISwitchableReference> r(New<TSwitchyInterfaceByDefault>());
  EXPECT_TRUE(r->GetActAsinterface());
  EXPECT_TRUE(r->GetDefaultActAsInterface());
  EXPECT_EQ(r->GetRefCount(), 1);
  Owned<TSwitchy> o(New<TSwitchy>(true));  // explicit mode wins over the class default
  EXPECT_TRUE(o->GetActAsinterface());
  // In interface mode the references decide the lifetime, so the object is taken out of the owner
  // and put under a reference that ends it.
  Ref<IInterface> hold(o.Release()->AsIInterface());
}

namespace {
class TShape : public TCreateableObject {
  QB_CLASS(TShape, TCreateableObject)
  QB_CLASS_GUID(TShape, "{22222222-0000-0000-0000-000000000001}")
 public:
  virtual std::string Kind() const { return "shape"; }
};
class TCircle : public TShape {
  QB_CLASS(TCircle, TShape)
 public:
  std::string Kind() const override { return "circle"; }
};
// Leaves Area unimplemented, so the metaclass must report the class as abstract and refuse to
// create it.
class TAbstractShape : public TShape {
  QB_CLASS(TAbstractShape, TShape)
 public:
  virtual double Area() const = 0;
};
class TNamedPlugin : public TPlugin {
  QB_CLASS(TNamedPlugin, TPlugin)
 public:
  // Static functions that the metaclass picks up: TPlugin's own caption is empty, and this class
  // answers with its own.
  static std::string Caption() { return "Weichzeichner"; }
  static TPluginVersion Version() { return {"2", "1"}; }
};
}  // namespace

TEST(MetaClasses, VirtualConstructorBuildsTheDescendant) {
  const MetaClass& ref = TCircle::StaticClass();
  // Only the metaclass decides what is built; the caller gets a TObject pointer and needs the cast
  // below to reach Kind.
  TObject* obj = ref.Create();
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->ClassName(), "TCircle");
  EXPECT_TRUE(obj->InheritsFrom(TShape::StaticClass()));
  auto* shape = dynamic_cast<TShape*>(obj);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->Kind(), "circle");
  Ref<IInterface> hold(obj->ObjectIdentity());  // counted class: the reference frees it

  // Through a creator as the factories use it.
  Ref<ICreator> creator(TCreatorImplement::For<TCircle>());
  Ref<IInterface> made = creator->CreateInterface();
  ASSERT_TRUE(made);
}

TEST(MetaClasses, ClassLevelOperationsAndOwnClassGuidOnly) {
  EXPECT_EQ(TPlugin::StaticClass().Caption(), "");
  EXPECT_EQ(TNamedPlugin::StaticClass().Caption(), "Weichzeichner");
  EXPECT_EQ(TNamedPlugin::StaticClass().Version(), (TPluginVersion{"2", "1"}));
  EXPECT_EQ(GetClassGUID(TShape::StaticClass()), "{22222222-0000-0000-0000-000000000001}"_guid);
  EXPECT_EQ(GetClassGUID(TCircle::StaticClass()), GUID_NULL);  // ancestor's annotation not found
  EXPECT_TRUE(TPersistent::StaticClass().ClassNameIs("tpersistent"));
}

TEST(MetaClasses, RegistryFindsClassesCaseInsensitively) {
  ClassRegistry::RegisterClass(TCircle::StaticClass());
  // GetClass reports a missing class as null, whereas FindClass returns a reference and therefore
  // has to raise EClassNotFound.
  EXPECT_EQ(ClassRegistry::GetClass("tcircle"), &TCircle::StaticClass());
  EXPECT_EQ(&ClassRegistry::FindClass("TCIRCLE"), &TCircle::StaticClass());
  // The registry outlives the test, so the entry is removed, which also sets up the lookups that
  // must fail.
  ClassRegistry::UnRegisterClass(TCircle::StaticClass());
  EXPECT_EQ(ClassRegistry::GetClass("TCircle"), nullptr);
  try {
    ClassRegistry::FindClass("TCircle");
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TCircle not found");
  }
  EXPECT_TRUE(TAbstractShape::StaticClass().IsAbstract());
  EXPECT_THROW(TAbstractShape::StaticClass().Create(), EAbstractError);
}

TEST(InterfacedPlugin, ObjectModeUntilSwitched) {
  TInterfacedPlugin* p = New<TInterfacedPlugin>();
  EXPECT_EQ(p->RefCount(), 1);
  {
    Ref<IInterfacedPlugin> r(p);
    // The result is an empty list rather than null, so a caller can loop over it without a check.
    Ref<IInterfaceList<>> list = r->GetInterfaceList(nullptr);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 0);
  }
  EXPECT_EQ(p->RefCount(), 1);  // the owner's hold keeps it
  // Raises the count to 2, and the switch then drops the owner's hold, leaving 1. The reference
  // has to be taken before the switch, or nothing would hold the object afterwards.
  Ref<IInterfacedPlugin> r(p);
  p->SetActAsInterface(true);  // now the reference owns it and frees it
  EXPECT_EQ(p->RefCount(), 1);
}

namespace {
// Collects the calls in order, so comparing the whole vector checks both how often and in which
// sequence the units ran.
std::vector<std::string> gUnitLog;
Unit gUnitA{"A", [] { gUnitLog.push_back("init A"); }, [] { gUnitLog.push_back("final A"); }};
Unit gUnitB{"B", [] { gUnitLog.push_back("init B"); }, [] { gUnitLog.push_back("final B"); }};
}  // namespace

TEST(Units, InitialisedTwiceActsOnceAndFinalisesInReverse) {
  gUnitLog.clear();
  {
    UnitScope outer{&gUnitA, &gUnitB};
    {
      UnitScope inner{&gUnitA};  // second initialisation: no effect, and its finalisation neither
    }
    // Checked after the inner scope has closed but while the outer one is open: A must be neither
    // initialised again nor finalised early.
    EXPECT_EQ(gUnitLog, (std::vector<std::string>{"init A", "init B"}));
  }
  EXPECT_EQ(gUnitLog, (std::vector<std::string>{"init A", "init B", "final B", "final A"}));
}
