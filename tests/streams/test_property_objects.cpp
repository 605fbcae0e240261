/*
 * Tests property objects whose stream form is a version sub-chunk followed by their fields.
 * Written and Reading run a lambda over a headerless chunked stream in memory, so expected bytes
 * can be built by hand; Assign, Clone and DefaultValues are checked through the same small
 * classes. Contained properties are checked for the interfaces they answer. The last tests write
 * objects behind an identity, make them again through a registered creator, and use a trailing -7
 * to prove that a reader stops exactly at a record's end. The fixture starts the factory unit
 * before SetUp registers creators with it.
 */
#include <gtest/gtest.h>

#include <string>

#include "StreamTestUtil.h"
#include "core/InterfaceFactory.h"
#include "streams/settings/PropertyObjects.h"

namespace test_property_objects {

using namespace qb;
using namespace qb::test;

namespace {

// A property with two fields and layout version 3.
class TPairProperty : public TProperty {
  QB_CLASS(TPairProperty, TProperty)
 public:
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  int32_t StreamVersion() const override { return 3; }
  bool SaveToStream(IKVFStream* s, TPropertyHeader&) override {
    // Refuses before a field is written, to play a source that cannot be copied.
    if (FailSave) return false;
    s->WriteInteger(A);
    s->WriteString(S);
    return true;
  }
  bool LoadFromStream(IKVFStream* s, TPropertyHeader& h) override {
    LoadedVersion = h.Version;
    A = s->ReadInteger();
    S = s->ReadString();
    return true;
  }
  int32_t A = 5;
  std::string S = "fünf";
  // Stays at -1 until the field loader runs, which tells a load rejected at the header from one
  // that reached the fields.
  int32_t LoadedVersion = -1;
  bool FailSave = false;
};

// Another class whose stream form starts like TPairProperty's; lives in object mode.
class TSingleProperty : public TObjectProperty {
  QB_CLASS(TSingleProperty, TObjectProperty)
 public:
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  bool SaveToStream(IKVFStream* s, TPropertyHeader&) override {
    s->WriteInteger(A);
    return true;
  }
  bool LoadFromStream(IKVFStream* s, TPropertyHeader&) override {
    A = s->ReadInteger();
    return true;
  }
  int32_t A = 1;
};

// Has no fields, so its stream form is the version sub-chunk alone.
class TEmptyV3 : public TProperty {
  QB_CLASS(TEmptyV3, TProperty)
 public:
  int32_t StreamVersion() const override { return 3; }
};

class PropertyObjects : public ::testing::Test {
 protected:
  // The units member is constructed before SetUp runs, so the factory exists here. Registration is
  // on demand: a notifier or GUID list is created when it is first asked for.
  void SetUp() override {
    auto f = GetInterfaceFactory();
    f->RegisterOnDemand(IChangeNotifier::IID, New<TIChangeNotifierCreator>(), HInstance());
    f->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  }
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};

  // Bytes written by a headerless chunked stream over memory.
  template <class F>
  Bytes Written(F write) {
    TMemoryStream ms;
    {
      // The inner block destroys the chunked stream before the bytes are taken from the memory
      // stream beneath it.
      Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
      write(kvf.get());
    }
    return Contents(ms);
  }
  // Reads from a memory stream, or from one that answers reads a few bytes at a time.
  template <class F>
  void Reading(const Bytes& b, F read, bool shortReads = false) {
    // Declared before the chunked stream and therefore destroyed after it, since that stream works
    // on this one.
    Owned<TStream> base;
    if (shortReads) {
      base.Reset(New<TShortReadStream>(b));
    } else {
      auto* ms = New<TMemoryStream>();
      Fill(*ms, b);
      base.Reset(ms);
    }
    Owned<TKVFStream> kvf(New<TKVFStream>(base.get(), ssSimpleStreamReadOnly));
    read(kvf.get());
  }
};

}  // namespace

TEST_F(PropertyObjects, StreamFormIsTheVersionSubChunkFollowedByTheFields) {
  Ref<IProperty> empty(New<TEmptyV3>());
  EXPECT_EQ(Written([&](TKVFStream* s) { EXPECT_TRUE(empty->SaveToStream(s)); }), Bytes(B().I32(8).I32(3)));

  Ref<TPairProperty> pair(New<TPairProperty>());
  pair->A = 0x01020304;
  pair->S = "ab";
  EXPECT_EQ(Written([&](TKVFStream* s) { EXPECT_TRUE(pair->SaveToStream(s)); }),
            Bytes(B().I32(8).I32(3).I32(0x01020304).I32(5).Raw({0xEF, 0xBB, 0xBF}).Chars("ab")));
}

TEST_F(PropertyObjects, LoadingReadsTheVersionAndSkipsWhatANewerHeaderAppended) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    int32_t version, a;
  };
  // A readable set of fields: A is 77 and the string is empty, just the byte-order mark with count
  // 3.
  const Bytes fields = B().I32(77).I32(3).Raw({0xEF, 0xBB, 0xBF}).v;
  auto with = [&](B head) {
    head.v.insert(head.v.end(), fields.begin(), fields.end());
    return head.v;
  };
  const Case cases[] = {
      {"current", with(B().I32(8).I32(3)), true, 3, 77},
      {"newer header with 12 payload bytes", with(B().I32(16).I32(4).I32(-1).I32(-1)), true, 4, 77},
      {"older version", with(B().I32(8).I32(1)), true, 1, 77},
      {"header shorter than a version", B().I32(6).Raw({1, 2}), false, -1, 5},
      {"header shorter than a version, fields after", with(B().I32(6).Raw({1, 2})), false, -1, 5},
      {"header length beyond the data", B().I32(400).I32(3), false, -1, 5},
      {"nothing", Bytes{}, false, -1, 5},
  };
  // The second pass delivers the same bytes in small portions, so a reader that takes one partial
  // read for the end of data would fail here.
  for (bool shortReads : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (shortReads ? ", short reads" : ""));
    Ref<TPairProperty> p(New<TPairProperty>());
    Reading(c.bytes, [&](TKVFStream* s) { EXPECT_EQ(p->LoadFromStream(s), c.ok); }, shortReads);
    EXPECT_EQ(p->LoadedVersion, c.version);
    EXPECT_EQ(p->A, c.a);
  }
}

TEST_F(PropertyObjects, AssignCopiesWhatTheStreamFormsShare) {
  Ref<TPairProperty> pair(New<TPairProperty>());
  pair->A = 42;
  Owned<TSingleProperty> single(New<TSingleProperty>());
  single->Assign(pair.get());
  // The target reads the integer and leaves the string behind it unread, so the copy works
  // although the classes are unrelated.
  EXPECT_EQ(single->A, 42);

  // A source that cannot save leaves the destination untouched.
  pair->FailSave = true;
  pair->A = 9;
  EXPECT_FALSE(CopyStreamable(pair.get(), single.get()));
  single->Assign(pair.get());
  EXPECT_EQ(single->A, 42);
}

TEST_F(PropertyObjects, CloneAndDefaultValuesUseTheClassOfTheObject) {
  Ref<TPairProperty> pair(New<TPairProperty>());
  pair->A = 8;
  pair->S = "acht";
  Ref<IProperty> copy = pair->Clone();
  auto* typed = dynamic_cast<TPairProperty*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->A, 8);
  EXPECT_EQ(typed->S, "acht");
  pair->DefaultValues();
  EXPECT_EQ(pair->A, 5);
  EXPECT_EQ(pair->S, "fünf");
  // Resetting the source leaves the copy at 8: the two share no state.
  EXPECT_EQ(typed->A, 8);

  // A class living in object mode: the clone is owned by the reference (the leak checker
  // would report it otherwise), CloneAsObject by the caller.
  Owned<TSingleProperty> single(New<TSingleProperty>());
  single->A = 3;
  Ref<IProperty> c2 = single->Clone();
  EXPECT_EQ(dynamic_cast<TSingleProperty*>(c2.get())->A, 3);
  Owned<TObjectProperty> c3(single->CloneAsObject());
  EXPECT_EQ(dynamic_cast<TSingleProperty*>(c3.get())->A, 3);
  // The clone stays in object mode, so no reference count frees it and the Owned pointer must.
  EXPECT_FALSE(c3->GetActAsinterface());
  single->DefaultValues();
  EXPECT_EQ(single->A, 1);
}

TEST_F(PropertyObjects, ChangeNotifierIsMadeOnFirstRequestAndCarriesChanged) {
  Ref<TPairProperty> p(New<TPairProperty>());
  p->Changed();  // nobody listens: no notifier is made for it
  EXPECT_FALSE(p->HasChangeNotifier());
  int calls = 0;
  Ref<IChangeNotifierIntf> n = Query<IChangeNotifierIntf>(p->OnChangeNotifier());
  ASSERT_TRUE(n);
  n->AddChangeNotifier(TNotifyCallBackProc([&](IInterface*, IInterface*, IInterface*) { ++calls; }), nullptr);
  // The count becomes 1, not 2: the call made before anyone listened is not delivered later.
  p->Changed();
  EXPECT_EQ(calls, 1);
  // A second request returns the notifier already made, so listeners added earlier stay attached.
  EXPECT_EQ(p->OnChangeNotifier(), Ref<IChangeNotifier>(n.get()));
}

TEST_F(PropertyObjects, BaseAnswersEmptyListsAndAnAbstractGUID) {
  Ref<TPairProperty> p(New<TPairProperty>());
  // Callers get an empty list, not null, and can loop without a check. GetGUID has no sensible
  // base answer and raises instead.
  EXPECT_EQ(p->GetPropertySheets()->GetCount(), 0);
  EXPECT_EQ(Query<IResourceReferences>(p)->GetResources()->GetCount(), 0);
  EXPECT_THROW(Query<IItemGUID>(p)->GetGUID(), EAbstractError);
  EXPECT_EQ(Query<IModuleHandle>(p)->GetModuleHandle(), HInstance());
}

// ---- contained properties

namespace {
// An interface that TContained does not implement itself, so an answer to it can only come from
// the objects handed to the constructor.
struct IExtra : IInterface {
  QB_INTERFACE(IExtra, IInterface, "{3A0C3D52-7A66-4B4B-9C39-2A8A0E4F6E11}")
  virtual int Value() = 0;
};
class TExtra : public Implements<TInterfacedObject, IExtra> {
  QB_CLASS(TExtra, TInterfacedObject)
 public:
  int Value() override { return 11; }
};
class TContained : public TContainedProperty {
  QB_CLASS(TContained, TContainedProperty)
 public:
  using TContainedProperty::TContainedProperty;
};
}  // namespace

TEST_F(PropertyObjects, ContainedPropertyForwardsToItsImplementorAndClonesWithTheSameController) {
  Ref<IExtra> controller(New<TExtra>());
  Ref<IExtra> implementor(New<TExtra>());
  Ref<IProperty> p(New<TContained>(controller.get(), implementor.get()));
  Ref<IExtra> extra = Query<IExtra>(p);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->Value(), 11);
  Ref<IImplementorInterface> marker = Query<IImplementorInterface>(p);
  ASSERT_TRUE(marker);
  EXPECT_TRUE(SameInterfaceObject(marker->GetController(), controller));
  marker = nullptr;

  Ref<IProperty> copy = p->Clone();
  auto* typed = dynamic_cast<TContained*>(copy.get());
  ASSERT_NE(typed, nullptr);
  // The clone refers to the same controller object; only the property itself is duplicated.
  EXPECT_EQ(typed->Controller(), AsIntf(controller.get()));
  EXPECT_TRUE(Query<IExtra>(copy));
  // Without a controller and implementor the own interfaces still answer, others do not.
  Ref<IProperty> bare(New<TContained>());
  EXPECT_FALSE(Query<IExtra>(bare));
  EXPECT_TRUE(Query<IProperty>(bare));
}

// ---- identified-object records

namespace {
// Shared by the object and its creator. The record stores this identity, and reading looks for a
// creator that reports the same one.
constexpr Guid kIdentity = "{8D1F0C4E-2B7A-4E55-9A61-6B0F3C1D2E77}"_guid;

class TIdentified : public Implements<TPairProperty, IInterfaceIdent> {
  QB_CLASS(TIdentified, TPairProperty)
 public:
  Guid InterfaceIdent() override { return kIdentity; }
};
class TIdentifiedCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
  QB_CLASS(TIdentifiedCreator, TInterfacedObject)
 public:
  Guid InterfaceIdent() override { return kIdentity; }
  // Returns a new object with default fields. The reader then loads the record's fields into it.
  Ref<IInterface> CreateInterface() override { return Ref<IInterface>(New<TIdentified>()->AsIInterface()); }
};

// A memory stream whose overwrite of the bytes at one position fails: a record's length is
// patched there once the record is written.
class TFailingPatchStream : public TStream {
  QB_CLASS(TFailingPatchStream, TStream)
 public:
  int32_t Read(void* Buffer, int32_t Count) override { return Inner.Read(Buffer, Count); }
  int32_t Write(const void* Buffer, int32_t Count) override {
    const int64_t at = Inner.GetPosition();
    // The first write at FailAt appends and passes; only a write over existing bytes fails, by
    // reporting 0 bytes written. A position is not negative, so -1 switches the failure off.
    if (at == FailAt && at < Inner.GetSize()) return 0;
    return Inner.Write(Buffer, Count);
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return Inner.Seek(Offset, Origin); }
  int64_t GetSize() override { return Inner.GetSize(); }
  void SetSize(int64_t NewSize) override { Inner.SetSize(NewSize); }

  TMemoryStream Inner;
  int64_t FailAt = -1;
};
}  // namespace

// The failure of a record's own end closes that record once: the record around it stays open
// and gets its full length when it is ended.
TEST_F(PropertyObjects, ARecordWhoseLengthCannotBeWrittenLeavesTheEnclosingRecordOpen) {
  Ref<TIdentified> obj(New<TIdentified>());
  TFailingPatchStream out;
  // The enclosing record's length takes bytes 0 to 3, so the object's own length sits at 4 and its
  // later patch is the write that fails.
  out.FailAt = 4;  // the object's record, right after the enclosing record's header
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&out, ssSimpleStream));
    kvf->BeginSubChunk(0);
    EXPECT_ANY_THROW(WriteIdentifiedObject(kvf.get(), obj->AsIInterface()));
    out.FailAt = -1;
    kvf->WriteInteger(-7);
    kvf->EndSubChunk();
  }
  const Bytes bytes = Contents(out.Inner);
  ASSERT_GE(bytes.size(), 8u);
  // The outer length must equal the total size. Had the failure closed the outer record too, its
  // length would leave out the -7 written afterwards.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), B().I32(static_cast<int64_t>(bytes.size())).v);
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), B().I32(-7).v);
}

TEST_F(PropertyObjects, IdentifiedObjectRecordsMakeTheObjectAgainOrSkipUnknownIdentities) {
  GetPluginInterfaceFactory()->RegisterSingleton(IInterfaceIdent::IID, New<TIdentifiedCreator>()->AsIInterface(), HInstance());
  Ref<TIdentified> obj(New<TIdentified>());
  obj->A = 123;
  uint8_t id[16];
  kIdentity.ToBytes(id);
  const Bytes fields = B().I32(8).I32(3).I32(123).I32(8).Raw({0xEF, 0xBB, 0xBF}).Chars("fünf").v;

  for (bool asText : {false, true}) {
    SCOPED_TRACE(asText ? "text" : "binary");
    const Bytes bytes = Written([&](TKVFStream* s) {
      EXPECT_TRUE(asText ? WriteIdentifiedObjectAsText(s, obj->AsIInterface()) : WriteIdentifiedObject(s, obj->AsIInterface()));
      s->WriteInteger(-7);
    });
    B expected;
    // As text the identity takes 45 bytes: count, byte-order mark and 38 characters with braces.
    // As binary it takes 16. With 24 bytes of fields the record length is 73 or 44.
    const int32_t identLen = asText ? 4 + 3 + 38 : 16;
    expected.I32(4 + identLen + static_cast<int64_t>(fields.size()));
    if (asText) expected.I32(41).Raw({0xEF, 0xBB, 0xBF}).Chars(kIdentity.ToString());
    else expected.v.insert(expected.v.end(), id, id + 16);
    expected.v.insert(expected.v.end(), fields.begin(), fields.end());
    expected.I32(-7);
    EXPECT_EQ(bytes, Bytes(expected));

    Reading(bytes, [&](TKVFStream* s) {
      Ref<IInterface> back;
      asText ? ReadIdentifiedObjectAsText(s, back) : ReadIdentifiedObject(s, back);
      // The temporary reference from Query ends with this statement; the object lives on because
      // back still holds it.
      auto* typed = dynamic_cast<TIdentified*>(Query<IProperty>(back).get());
      ASSERT_NE(typed, nullptr);
      EXPECT_EQ(typed->A, 123);
      EXPECT_EQ(s->ReadInteger(), -7);
    });
  }

  // An identity no creator answers: nil, and the stream continues after the record.
  Bytes unknown = B().I32(4 + 16 + 4).Raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}).I32(99).I32(-7);
  Reading(unknown, [&](TKVFStream* s) {
    // Starts with an object in it, to show that an unknown identity clears the result and does not
    // leave the old reference.
    Ref<IInterface> back(obj->AsIInterface());
    ReadIdentifiedObject(s, back);
    EXPECT_FALSE(back);
    EXPECT_EQ(s->ReadInteger(), -7);
  });
  // Text that is no GUID raises the conversion error after the record was skipped.
  Bytes notAGuid = B().I32(4 + 4 + 3 + 5).I32(8).Raw({0xEF, 0xBB, 0xBF}).Chars("hello").I32(-7);
  Reading(notAGuid, [&](TKVFStream* s) {
    Ref<IInterface> back;
    // The record is skipped before the error leaves the function, so a caller that catches it can
    // go on reading at the -7.
    EXPECT_THROW(ReadIdentifiedObjectAsText(s, back), EConvertError);
    EXPECT_FALSE(back);
    EXPECT_EQ(s->ReadInteger(), -7);
  });
}

}  // namespace test_property_objects
