// The named-interface store, the kept extra-data chunks and the data-container object.
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "core/Units.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

using namespace qb::test;

// Exercises three holders of extra data: the named-interface store of an object, the list of raw
// chunks kept by type number, and the slideshow object that carries one data interface. TTextValue
// is the payload that can be streamed and cloned, while TPlainValue offers neither. The fixture
// registers TTextValueCreator under the identity that TTextValue reports, so an entry read from a
// stream can become an object again. The tests compare what comes back by text, by pointer and by
// raw bytes.
constexpr Guid kValueIdent = "{6C1B0E9A-3F27-4D55-8E0B-2A9D4C7E1F36}"_guid;

// A streamable value with an identity, so the store can write and make it again.
class TTextValue : public Implements<TInterfacedObject, IKVFStreamable, IInterfaceIdent, ICloneable> {
  QB_CLASS(TTextValue, TInterfacedObject)
 public:
  explicit TTextValue(std::string AText = {}) : Text(std::move(AText)) {}
  Guid InterfaceIdent() override { return kValueIdent; }
  bool SaveToStream(IKVFStream* S) override {
    S->WriteString(Text);
    return true;
  }
  bool LoadFromStream(IKVFStream* S) override {
    Text = S->ReadString();
    return true;
  }
  Ref<IInterface> Clone() override { return Ref<IInterface>(static_cast<IKVFStreamable*>(New<TTextValue>(Text))); }
  std::string Text;
};

class TTextValueCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
 public:
  Guid InterfaceIdent() override { return kValueIdent; }
  Ref<IInterface> CreateInterface() override { return Ref<IInterface>(static_cast<IKVFStreamable*>(New<TTextValue>())); }
};

// A value without a stream form.
class TPlainValue : public TInterfacedObject {};

Ref<IInterface> Text(const char* s) { return Ref<IInterface>(static_cast<IKVFStreamable*>(New<TTextValue>(s))); }
std::string TextOf(const Ref<IInterface>& i) {
  Ref<IKVFStreamable> s = Query<IKVFStreamable>(i);
  return s ? static_cast<TTextValue*>(s.get())->Text : std::string("<none>");
}

class ExtraDataTest : public ::testing::Test {
 protected:
  ExtraDataTest() {
    // Members are initialised before the constructor body runs, so the unit scope below is already
    // open when the creator is registered.
    GetPluginInterfaceFactory()->RegisterSingleton(IInterfaceIdent::IID,
                                                   static_cast<ICreator*>(New<TTextValueCreator>()), HInstance());
  }
  // Declared before classes, so it is built first and destroyed last.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  DocumentClasses classes;
};

TEST_F(ExtraDataTest, NamesIgnoreCaseAndEnumerateInLowerCase) {
  Ref<IExtraData> store(New<ExtraDataImp::TExtraData>());
  store->SetData("MyView", Text("v").get(), 0);
  EXPECT_EQ(TextOf(store->GetData("MYVIEW")), "v");
  Ref<IExtraDataEnumerator> e = store->GetEnumerator();
  // The enumerator starts in front of the first entry, so MoveNext has to succeed before
  // GetCurrent is read.
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->GetCurrent(), "myview");
  EXPECT_FALSE(e->MoveNext());
  // Storing null removes the entry, whatever the case of the name; doing the same for a name that
  // was never stored has no effect.
  store->SetData("myVIEW", nullptr, 0);
  store->SetData("absent", nullptr, 0);
  EXPECT_FALSE(store->GetData("myview"));
}

TEST_F(ExtraDataTest, OnlyPersistentStreamableEntriesAreSavedAndCopied) {
  Owned<TTestObject> a(New<TTestObject>());
  Ref<IExtraData> store = a->ExtraData();
  store->SetData("b-kept", Text("persistent").get(), ExtraDataPersistent);
  // The additional 0x80 bit must not cost the entry its persistence, so the flag has to be tested
  // as a bit and not by comparing the whole value.
  store->SetData("a-kept", Text("first").get(), ExtraDataPersistent | 0x80);
  store->SetData("volatile", Text("gone").get(), 0);
  // The persistent flag alone is not enough: this value has no stream form, so the clone below
  // lacks it.
  store->SetData("plain", Ref<IInterface>(New<TPlainValue>()).get(), ExtraDataPersistent);
  EXPECT_TRUE(Query<IExtraData>(a->AsIInterface()));  // the object answers the store's interface

  Owned<TSlideShowObject> c(a->Clone());
  Ref<IExtraData> cs = c->ExtraData();
  EXPECT_EQ(TextOf(cs->GetData("b-kept")), "persistent");
  EXPECT_EQ(TextOf(cs->GetData("a-kept")), "first");
  EXPECT_FALSE(cs->GetData("volatile"));
  EXPECT_FALSE(cs->GetData("plain"));
  EXPECT_NE(cs->GetData("b-kept"), store->GetData("b-kept"));  // new objects

  // True spares the persistent entries and drops the volatile one; false empties the store of
  // those as well.
  store->Clear(true);
  EXPECT_TRUE(store->GetData("a-kept"));
  EXPECT_FALSE(store->GetData("volatile"));
  store->Clear(false);
  EXPECT_FALSE(store->GetData("a-kept"));
}

TEST_F(ExtraDataTest, EmptyStoreIsAnEmptySubChunkAndUnknownIdentitiesAreSkipped) {
  Ref<IExtraData> store(New<ExtraDataImp::TExtraData>());
  TMemoryStream mem;
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
  Ref<IKVFStreamable> s = Query<IKVFStreamable>(store);
  ASSERT_TRUE(s->SaveToStream(kvf.get()));
  // The length field counts its own four bytes, so a store without entries is just the
  // little-endian number 4.
  EXPECT_EQ(Bytes(mem), (std::vector<uint8_t>{4, 0, 0, 0}));
  // An entry with an identity nobody registered, then a known one.
  TMemoryStream mem2;
  Owned<TKVFStream> k2(New<TKVFStream>(&mem2, ssSimpleStream));
  k2->BeginSubChunk(0);
  k2->WriteString("unknown");
  k2->WriteByte(1);
  // The inner sub-chunk has its own length, which lets the reader step over a payload it cannot
  // create and still find the next name at the right place.
  k2->BeginSubChunk(0);
  WriteGUID(k2.get(), "{00000000-1111-4222-8333-444444444444}"_guid);
  k2->WriteString("ignored");
  k2->EndSubChunk();
  k2->WriteString("known");
  k2->WriteByte(1);
  WriteIdentifiedObject(k2.get(), Text("yes").get());
  k2->EndSubChunk();
  k2->Seek(0);
  Ref<IExtraData> back(New<ExtraDataImp::TExtraData>());
  ASSERT_TRUE(Query<IKVFStreamable>(back)->LoadFromStream(k2.get()));
  EXPECT_FALSE(back->GetData("unknown"));
  EXPECT_EQ(TextOf(back->GetData("known")), "yes");
}

TEST_F(ExtraDataTest, KeptChunksAreWrittenBackInOrder) {
  TmpExtraData::TExtraData kept;
  for (auto [type, text] : {std::pair{7, "seven"}, std::pair{9, "nine!"}}) {
    Owned<TMemoryStream> m = NewOwned<TMemoryStream>();
    // Both texts have exactly five characters, so the fixed length writes them whole and without
    // the terminating zero.
    m->WriteBuffer(text, 5);
    kept.Add(std::move(m), type);
  }
  EXPECT_TRUE(kept.GetStreamByID(9));
  EXPECT_FALSE(kept.GetStreamByID(8));
  TMemoryStream out;
  Owned<TKVFStream> kvf(New<TKVFStream>(&out, ssSimpleStream));
  kept.CopyAllData(kvf.get());
  // The chunk length covers the header too: 4 bytes of tag, 4 of type, 4 of length and 5 of text
  // make 17.
  const std::vector<uint8_t> expect = {'C', 'H', 'N', 'K', 7, 0, 0, 0, 17, 0, 0, 0, 's', 'e', 'v', 'e', 'n',
                                       'C', 'H', 'N', 'K', 9, 0, 0, 0, 17, 0, 0, 0, 'n', 'i', 'n', 'e', '!'};
  EXPECT_EQ(Bytes(out), expect);
  kept.DeleteByID(7);
  EXPECT_EQ(kept.Count(), 1);
}

TEST_F(ExtraDataTest, DataContainerCopiesCloneableDataOnly) {
  Owned<TDataContainerSlideShowObject> a(New<TDataContainerSlideShowObject>());
  a->SetData(Text("payload").get());
  Owned<TDataContainerSlideShowObject> b(New<TDataContainerSlideShowObject>());
  b->Assign(a.get());
  EXPECT_EQ(TextOf(b->GetData()), "payload");
  EXPECT_NE(b->GetData(), a->GetData());
  a->SetData(Ref<IInterface>(New<TPlainValue>()).get());
  b->Assign(a.get());
  // Assigning data that cannot be cloned leaves the target empty; the "payload" copy from the
  // first Assign must not survive.
  EXPECT_FALSE(b->GetData());
  TSlideShow show;
  Ref<DataContainerImp::IDataContainer> made = show.CreateDataContainer();
  ASSERT_TRUE(made);
  EXPECT_FALSE(made->GetData());
}

}  // namespace
}  // namespace qb
