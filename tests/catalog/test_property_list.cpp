// The property list: its stream block, loading into the properties it holds by GUID, identity
// rules for categories and removal, and clones.
#include <gtest/gtest.h>

#include "catalog/PropertyList.h"
#include "common/MemoryStreamBytes.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

// A property with one number and a GUID given at construction.
class TNumberProperty : public TProperty {
  QB_CLASS(TNumberProperty, TProperty)
 public:
  TNumberProperty() = default;
  TNumberProperty(const Guid& Id, int32_t V) : FId(Id), Value(V) {}
  Guid GetGUID() override { return FId; }
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override {
    if (!TProperty::SaveToStream(Stream, Header)) return false;
    Stream->WriteInteger(Value);
    return true;
  }
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override {
    if (!TProperty::LoadFromStream(Stream, Header)) return false;
    Value = Stream->ReadInteger();
    return true;
  }
  void Assign(IProperty* Src) override {
    TProperty::Assign(Src);
    if (auto* s = dynamic_cast<TNumberProperty*>(Src)) FId = s->FId;
  }
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  Guid FId;
  int32_t Value = 0;
};

constexpr Guid GuidA = "{11111111-2222-3333-4444-555555555555}"_guid;
constexpr Guid GuidB = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"_guid;

class PropertyList : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};

  static Ref<TNumberProperty> Prop(const Guid& Id, int32_t V) { return Ref<TNumberProperty>(New<TNumberProperty>(Id, V)); }
  // A headerless chunked stream over a memory stream.
  struct Blob {
    TMemoryStream Memory;
    Ref<IKVFStream> Stream = CreateInterfaceOf<IKVFStream>();
    Blob() {
      Ref<IStream> wrapper(New<TTStreamWrapper>(&Memory, false));
      Stream->SetBaseStream(wrapper.get(), ssSimpleStream);
    }
  };
  static std::vector<uint8_t> Save(IPropertyList* List, Blob& B) {
    EXPECT_TRUE(List->SaveToStream(B.Stream.get()));
    B.Stream->Seek(0);
    return test::Contents(B.Memory);
  }
};

TEST_F(PropertyList, EmptyListSavesOnlyItsCountAndLoadsBack) {
  Ref<IPropertyList> list(New<TPropertyList>());
  Blob b;
  EXPECT_EQ(Save(list.get(), b), (std::vector<uint8_t>{0x08, 0, 0, 0, 0, 0, 0, 0}));
  Ref<TNumberProperty> untouched = Prop(GuidA, 5);
  Ref<IPropertyList> other(New<TPropertyList>());
  other->AddProperty(untouched.get());
  EXPECT_TRUE(other->LoadFromStream(b.Stream.get()));
  EXPECT_EQ(untouched->Value, 5);
}

TEST_F(PropertyList, BlocksFindTheirPropertiesByGuid) {
  Ref<IPropertyList> list(New<TPropertyList>());
  list->AddProperty(Prop(GuidA, 1).get());
  list->AddProperty(Prop(GuidB, 2).get());
  Blob b;
  Save(list.get(), b);

  struct Case {
    const char* name;
    std::vector<Guid> targets;      // the receiving list, in order
    std::vector<int32_t> expected;  // their values after the load
    bool result;
  };
  const Case cases[] = {
      {"same order", {GuidA, GuidB}, {1, 2}, true},
      {"reversed", {GuidB, GuidA}, {2, 1}, true},
      // Two properties of one GUID: both stored blocks go into the first.
      {"two of one guid", {GuidA, GuidA, GuidB}, {1, -1, 2}, true},
      // A property that was not stored keeps its value.
      {"extra property", {GuidA, GuidB, "{00000000-0000-0000-0000-000000000042}"_guid}, {1, 2, -1}, true},
      // A stored GUID nobody carries ends the load; what came before it is loaded.
      {"unknown guid", {GuidA}, {1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IPropertyList> target(New<TPropertyList>());
    std::vector<Ref<TNumberProperty>> props;
    for (const Guid& g : c.targets) {
      props.push_back(Prop(g, -1));
      target->AddProperty(props.back().get());
    }
    b.Stream->Seek(0);
    EXPECT_EQ(target->LoadFromStream(b.Stream.get()), c.result);
    for (std::size_t i = 0; i < props.size(); ++i) EXPECT_EQ(props[i]->Value, c.expected[i]) << i;
  }
}

TEST_F(PropertyList, DamagedBlockEndsTheLoadWithFalse) {
  Ref<IPropertyList> list(New<TPropertyList>());
  list->AddProperty(Prop(GuidA, 1).get());
  Blob b;
  std::vector<uint8_t> bytes = Save(list.get(), b);
  for (std::size_t cut : {std::size_t(3), std::size_t(10), bytes.size() - 2}) {
    SCOPED_TRACE(cut);
    Blob shortBlob;
    shortBlob.Memory.WriteBuffer(bytes.data(), static_cast<int32_t>(cut));
    shortBlob.Stream->Seek(0);
    Ref<IPropertyList> target(New<TPropertyList>());
    target->AddProperty(Prop(GuidA, -1).get());
    EXPECT_FALSE(target->LoadFromStream(shortBlob.Stream.get()));
  }
}

TEST_F(PropertyList, CategoriesAndRemovalGoByObjectIdentity) {
  Ref<IPropertyList> list(New<TPropertyList>());
  Ref<TNumberProperty> a = Prop(GuidA, 1), twin = Prop(GuidA, 2);
  list->AddProperty(a.get());
  list->AddProperty(twin.get());
  list->SetCategory(twin.get(), "Ansicht");
  EXPECT_EQ(list->GetCategory(a.get()), "");
  EXPECT_EQ(list->GetCategory(twin.get()), "Ansicht");
  // By GUID the first one wins.
  EXPECT_TRUE(SameInterfaceObject(list->GetProperty(GuidA).get(), static_cast<IProperty*>(a.get())));
  EXPECT_EQ(list->GetProperty(GuidB), nullptr);
  list->RemoveProperty(twin.get());
  ASSERT_EQ(list->PropertyCount(), 1);
  EXPECT_TRUE(SameInterfaceObject(list->GetProperty(0).get(), static_cast<IProperty*>(a.get())));
  list->RemoveProperty(twin.get());  // not there: nothing
  EXPECT_EQ(list->PropertyCount(), 1);
}

TEST_F(PropertyList, CloneHoldsClonesWithoutCategories) {
  Ref<IPropertyList> list(New<TPropertyList>());
  Ref<TNumberProperty> a = Prop(GuidA, 7);
  list->AddProperty(a.get());
  list->SetCategory(a.get(), "Ansicht");
  Ref<IPropertyList> copy = Query<IPropertyList>(Query<ICloneable>(list.get())->Clone().get());
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->PropertyCount(), 1);
  Ref<IProperty> c = copy->GetProperty(0);
  EXPECT_FALSE(SameInterfaceObject(c.get(), static_cast<IProperty*>(a.get())));
  EXPECT_EQ(dynamic_cast<TNumberProperty*>(c.get())->Value, 7);
  EXPECT_EQ(copy->GetCategory(c.get()), "");
  EXPECT_TRUE(SameInterfaceObject(copy->GetProperty(GuidA).get(), c.get()));
}

}  // namespace
}  // namespace qb
