// Dependency entries between objects and the base property sheet of every object.
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/VisibleSlideShowObject.h"
#include "playerapi/Dependencies.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// An object offering all three interfaces the base property reads.
class TTestPicture : public TVisibleSlideShowObject {
  QB_CLASS(TTestPicture, TVisibleSlideShowObject)
 public:
  // The flag starts off in both pictures, so setting it on one of them later makes a real
  // difference between two otherwise equal sheets.
  TTestPicture() { FDrawPersistent = false; }
};

class DependenciesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the units are entered before a body runs and
  // left only after its Owned locals are gone.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
};

TEST_F(DependenciesTest, EntriesOnBothSidesAndEquality) {
  Owned<TTestObject> a(New<TTestObject>()), b(New<TTestObject>()), c(New<TTestObject>());
  a->AddDependency(b.get());
  a->AddDependency(c.get());
  EXPECT_EQ(a->DependencyCount(), 2);
  EXPECT_TRUE(a->DependsOn(b.get()));
  EXPECT_FALSE(b->DependsOn(a.get()));
  // Nothing was called on b: adding the entry to a must also have made the reverse entry in b.
  ASSERT_TRUE(b->GetReverseDependency(a.get()));
  EXPECT_EQ(DependencyObject(b->GetReverseDependencies()->Get(0).get()), a.get());
  Ref<IDependency> d1 = a->GetDependency(b.get());
  Ref<IDependency> d2(New<TSlideShowObjectDependency>(b.get()));
  Ref<IDependency> d3(New<TSlideShowObjectDependency>(c.get()));
  // d1 came from AddDependency and d2 is built here, so equality goes by the object referred to
  // and not by the instance.
  EXPECT_TRUE(Query<IPropertyEquals>(d1)->Equals(d2.get()));
  EXPECT_FALSE(Query<IPropertyEquals>(d1)->Equals(d3.get()));
  EXPECT_EQ(a->GetDependencies(ISlideShowObjectDependency::IID)->GetCount(), 2);
  EXPECT_EQ(a->GetDependencies(TTestObject::StaticClass())->GetCount(), 2);
  EXPECT_EQ(a->GetDependencies(TTestCollection::StaticClass())->GetCount(), 0);
  // b was added before c, so it is the first match.
  EXPECT_EQ(a->GetFirstDependency(TTestObject::StaticClass()), b.get());
  Owned<TSlideShowObjectList> asList(a->GetDependenciesAsSlideShowObjectList(TSlideShowObject::StaticClass()));
  EXPECT_EQ(asList->Count(), 2);
  // The Owned locals already hold b and c; an owning list would delete them a second time.
  EXPECT_FALSE(asList->OwnsObjects());
  // The player's walk sees the entries through the object.
  std::vector<IDependency*> walked;
  WalkDependencies(static_cast<IHasDependencies*>(a.get()), false,
                   [&](IDependency* d, void*) { walked.push_back(d); }, false, nullptr);
  EXPECT_EQ(walked.size(), 2u);
  a->RemoveDependency(b.get());
  EXPECT_FALSE(a->DependsOn(b.get()));
  EXPECT_FALSE(b->GetReverseDependency(a.get()));
}

TEST_F(DependenciesTest, ADyingObjectLeavesNoEntryBehind) {
  Owned<TTestObject> a(New<TTestObject>()), c(New<TTestObject>());
  {
    // b is the middle of the chain and dies first, so both a's entry for it and c's reverse entry
    // must go with it.
    Owned<TTestObject> b(New<TTestObject>());
    a->AddDependency(b.get());  // a depends on b
    b->AddDependency(c.get());  // b depends on c
  }
  EXPECT_EQ(a->DependencyCount(), 0);
  EXPECT_EQ(c->GetReverseDependencies()->GetCount(), 0);
}

TEST_F(DependenciesTest, BasePropertyComparesAndStoresWhatTheObjectOffers) {
  Owned<TTestPicture> p(New<TTestPicture>()), q(New<TTestPicture>());
  p->SetDuration(3000);
  q->SetDuration(3000);
  Ref<IPropertyEquals> pe = Query<IPropertyEquals>(p->EnabledProperty());
  ASSERT_TRUE(pe);
  EXPECT_TRUE(pe->Equals(q->EnabledProperty().get()));
  q->SetDrawPersistent(true);
  EXPECT_FALSE(pe->Equals(q->EnabledProperty().get()));
  Ref<IItemGUID> g = Query<IItemGUID>(p->EnabledProperty());

  // Stream form: header, then one sub-chunk with enabled, duration and draw-persistent.
  p->SetEnabled(false);
  p->SetDrawPersistent(true);
  // q still holds 3000, so 4321 can only reach it through the stream.
  p->SetDuration(4321);
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  ASSERT_TRUE(p->EnabledProperty()->SaveToStream(kvf.get()));
  // Saving leaves the position behind the written data, and loading has to start at the header.
  kvf->Seek(0);
  ASSERT_TRUE(q->EnabledProperty()->LoadFromStream(kvf.get()));
  EXPECT_FALSE(q->GetEnabled());
  EXPECT_EQ(q->GetDuration(), 4321);
  EXPECT_TRUE(q->GetDrawPersistent());
  // pe was queried before p changed and still matches, so it compares the object's present values,
  // not a copy.
  EXPECT_TRUE(pe->Equals(q->EnabledProperty().get()));

  // An object with only the enabled flag writes a sub-chunk of one byte.
  Owned<TTestObject> plain(New<TTestObject>());
  TMemoryStream m2;
  Owned<TKVFStream> k2(New<TKVFStream>(&m2, ssSimpleStream));
  ASSERT_TRUE(plain->EnabledProperty()->SaveToStream(k2.get()));
  const auto bytes = Bytes(m2);
  // With fewer than five bytes, end() - 5 would lie before the buffer.
  ASSERT_GE(bytes.size(), 5u);
  // The little-endian length 5 counts its own four bytes plus the one flag byte, which is 1 for
  // enabled.
  EXPECT_EQ((std::vector<uint8_t>(bytes.end() - 5, bytes.end())), (std::vector<uint8_t>{5, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace qb
