// The effects part of picture objects: its record, the owner walk from an effect to the
// slideshow, the switch, and the links cut when the part goes.
#include <gtest/gtest.h>

#include "EffectsTestUtil.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "effects/BitmapFXData.h"
#include "effects/ColorFX.h"
#include "streams/services/ProgramFolders.h"

namespace qb::test::test_bitmap_fx_data {
namespace {

// A slideshow object that carries an effects part, as picture-bearing objects do.
class TEffectsObject : public TSlideShowObject {
  QB_CLASS(TEffectsObject, TSlideShowObject)
 public:
  // The part gets this object's interface at construction, which gives the owner walk from an
  // effect its way up out of the part.
  TEffectsObject() : FData(New<TBitmapFXData>(AsIInterface())) {}
  // Destroys the part in the body, while FData is still a live member that QueryInterface can
  // test.
  ~TEffectsObject() override { FData.Reset(); }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    // The pointer handed out leads into the part, but the reference is counted on this object,
    // because the part itself is held by FData alone. Once FData is empty the query falls through
    // to the base class.
    if (iid == IBitmapFXData::IID && FData) {
      *out = static_cast<IBitmapFXData*>(FData.get());
      _AddRef();
      return S_OK;
    }
    return TSlideShowObject::QueryInterface(iid, out);
  }
  TBitmapFXData& Data() { return *FData; }
  Owned<TBitmapFXData> FData;
};

class EffectsDataTest : public EffectsTest {
 protected:
  // As a member it is built after the EffectsTest base and destroyed before it, so the document
  // unit is in place for the whole body of a test.
  UnitScope DocumentUnits{&DocumentUnit};
  static Ref<IBitmapFXBaseEditorProperty> Chains(TBitmapFXData& D) {
    return Query<IBitmapFXBaseEditorProperty>(D.GetData());
  }
  static Bytes SaveData(TBitmapFXData& D) {
    Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(mem.get(), ssSimpleStream);
    EXPECT_TRUE(D.GetData()->SaveToStream(kvf.get()));
    const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
    // Copies the bytes out, because the memory belongs to the stream, which is released on return.
    return Bytes(p, p + mem->GetSize());
  }
  static bool LoadData(TBitmapFXData& D, const Bytes& B) {
    Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
    mem->WriteBuffer(B.data(), static_cast<int32_t>(B.size()));
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(mem.get(), ssSimpleStream);
    // The bytes were just written into the same memory stream, so reading has to start again from
    // the front.
    kvf->Seek(0);
    return D.GetData()->LoadFromStream(kvf.get());
  }
};

TEST_F(EffectsDataTest, ANewPartSavesAVersionHeaderAndTwoWholeEffectFiles) {
  Owned<TEffectsObject> object(New<TEffectsObject>());
  TBitmapFXData& data = object->Data();
  EXPECT_TRUE(data.GetEnabled());
  EXPECT_EQ(Shape(Chains(data)->GetBitmapFXSimple()), "");
  EXPECT_EQ(Shape(Chains(data)->GetBitmapFXTree()), "");
  EXPECT_EQ(Chains(data)->GetBitmapFXTrees()->GetCount(), 2);

  const Bytes bytes = SaveData(data);
  const Bytes emptyFile = SaveChain(NewChain());
  // Eight header bytes, then for each of the two chains a four-byte size followed by the same file
  // an empty stand-alone chain saves.
  ASSERT_EQ(bytes.size(), 8u + 2 * (4 + emptyFile.size()));
  // Two little-endian 32-bit numbers: 8, the header's size with its own four bytes counted in, and
  // then 1.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{8, 0, 0, 0, 1, 0, 0, 0}));
  for (size_t at : {size_t{8}, size_t{8 + 4 + emptyFile.size()}}) {
    // The size counts its own four bytes too. Only its lowest byte is compared, so this check
    // needs an empty chain's file to stay below 252 bytes.
    EXPECT_EQ(bytes[at], 4 + emptyFile.size());
    EXPECT_EQ(Bytes(bytes.begin() + at + 4, bytes.begin() + at + 4 + emptyFile.size()), emptyFile);
  }
}

TEST_F(EffectsDataTest, EachChainLoadsIntoItsOwnPlaceAndTheSwitchKeepsThem) {
  Owned<TEffectsObject> source(New<TEffectsObject>());
  // Only the full chain gets an effect. The simple chain is saved empty, which lets the load below
  // show that an empty record also clears what was there.
  AddTo(Chains(source->Data())->GetBitmapFXTree(), Ref<TBitmapFX>(New<TFXColorize>()).get());
  const Bytes onlyFull = SaveData(source->Data());

  Owned<TEffectsObject> target(New<TEffectsObject>());
  // Held across both loads, so that the later checks look at this very object and not at a chain
  // the part might have put in its place.
  Ref<IBitmapFXTree> simple = Chains(target->Data())->GetBitmapFXSimple();
  AddTo(simple, Ref<TBitmapFX>(New<TFXTransparency>()).get());  // replaced by the load
  ASSERT_TRUE(LoadData(target->Data(), onlyFull));
  EXPECT_EQ(Shape(simple), "") << "the same chain object, emptied";
  EXPECT_EQ(Shape(Chains(target->Data())->GetBitmapFXTree()), "TFXColorize");

  target->Data().SetEnabled(false);
  // Asks through the object's QueryInterface and not the part directly, so the switch is seen as
  // other holders of the object see it. The cast picks one interface base to start the query from.
  EXPECT_FALSE(Query<IBitmapFXData>(static_cast<ISlideShowObject*>(target.get()))->GetEnabled());
  target->Data().SetEnabled(true);
  EXPECT_EQ(Shape(Chains(target->Data())->GetBitmapFXTree()), "TFXColorize");

  // A damaged record loads as far as it goes and reports failure.
  Bytes cut(onlyFull.begin(), onlyFull.end() - 10);
  EXPECT_FALSE(LoadData(target->Data(), cut));
  EXPECT_EQ(Shape(simple), "");
}

TEST_F(EffectsDataTest, AnEffectFindsTheSlideshowThroughItsOwners) {
  TSlideShow show;
  show.SetFilename("/shows/summer/show.qbs");
  // A plain pointer, because the show's list takes the object over: Clear() below destroys it, and
  // it must not be used after that.
  auto* object = New<TEffectsObject>();
  show.Objects()->Add(object);
  Ref<TBitmapFX> effect(New<TFXColorize>());
  Ref<IBitmapFXTree> chain = Chains(object->Data())->GetBitmapFXTree();
  AddTo(chain, effect.get());
  // GetDocumentFilename leaves its argument alone when the walk reaches no slideshow, so a known
  // starting text tells "not found" from an empty name.
  std::string name = "unchanged";
  effect->GetDocumentFilename(name);
  EXPECT_EQ(name, "/shows/summer/show.qbs");
  EXPECT_EQ(effect->GetDocumentDir(), "/shows/summer/");

  Ref<TBitmapFX> detached(New<TFXColorize>());
  // This chain belongs to no part, so the walk ends before it gets to a slideshow.
  AddTo(NewChain(), detached.get());
  name = "unchanged";
  detached->GetDocumentFilename(name);
  EXPECT_EQ(name, "unchanged");

  // The chain outlives the object: its owner link is cut with the part.
  show.Objects()->Clear();
  EXPECT_FALSE(Query<IHasOwner>(chain)->GetOwner());
  name = "unchanged";
  effect->GetDocumentFilename(name);
  EXPECT_EQ(name, "unchanged");
}

}  // namespace
}  // namespace qb::test::test_bitmap_fx_data
