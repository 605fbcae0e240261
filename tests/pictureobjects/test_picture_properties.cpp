// The property records of picture-bearing objects: placement settings with and without the
// entry transition, and the transparency property.
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "pictureobjects/PlacementProperties.h"
#include "pictureobjects/TransparencyProperty.h"
#include "transitions/PictureTransitions.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/Streams.h"
#include "streams/settings/PropertyObjects.h"

namespace qb {
namespace {

// An object with the settings of a picture-bearing object, held in plain fields.
class TFakePicture : public Implements<TInterfacedObject, IBaseBitmapSlideShowObjectProperties, IHasTransition, IVisible,
                                       ITransparencyTrack> {
  QB_CLASS(TFakePicture, TInterfacedObject)
 public:
  // The fake owns its transition: tests hand in a plug-in made with New and never free it, so the
  // last one set is released here.
  ~TFakePicture() override { delete Transition; }

  TBitmapStretchMode GetKeepProportions() override { return Proportions; }
  void SetKeepProportions(TBitmapStretchMode V) override { Proportions = V; }
  TPlacementMode GetPlacementMode() override { return Placement; }
  void SetPlacementMode(TPlacementMode V) override { Placement = V; }
  TFillbackgroundMode GetFillBackgroundMode() override { return Fill; }
  void SetFillBackgroundMode(TFillbackgroundMode V) override { Fill = V; }
  TColor32 GetFillColor() override { return FillColor; }
  void SetFillColor(TColor32 V) override { FillColor = V; }
  TBlendMode GetBlendMode() override { return Blend; }
  void SetBlendMode(TBlendMode V) override { Blend = V; }
  bool CanFillBorder() override { return true; }
  void SetMoveTangential(bool V) override { Tangential = V; }
  bool GetMoveTangential() override { return Tangential; }
  // Follows the fill mode and has no field of its own; the default fbAuto therefore answers false,
  // as does fbOff.
  bool GetFillBorder() override { return Fill == fbOn; }
  TImageOrientation GetOrientationAdjust() override { return Orientation; }
  void SetOrientationAdjust(TImageOrientation V) override { Orientation = V; }

  TTransitionPlugin* GetTransition() override { return Transition; }
  // Takes ownership of V. The old transition is freed only when the pointer differs, since setting
  // the same one again would otherwise leave the field pointing at a deleted object. Null frees
  // the old one and leaves the picture without a transition.
  void SetTransition(TTransitionPlugin* V) override {
    if (V != Transition) delete Transition;
    Transition = V;
  }
  bool GetTransitionEnabled() override { return true; }

  // The drawing and preview methods up to BackgroundVisible are fixed answers that touch no state;
  // of this group only the persistent flag is held in a field.
  TRectList* RectAffected() override { return nullptr; }
  bool Draw(TBitmap32*, bool, bool) override { return false; }
  bool InitializePreview(TBitmap32*) override { return false; }
  void DeInitPreview() override {}
  void TextChanged(TBitmap32*) override {}
  bool PreviewInitialized() override { return false; }
  void PreviewZoomChanged(TBitmap32*) override {}
  bool BackgroundVisible(int32_t, int32_t) override { return true; }
  void SetDrawPersistent(bool V) override { Persistent = V; }
  bool GetDrawPersistent() override { return Persistent; }

  // Null until CreateTransparency has been called. The transparency test relies on this to see
  // that a comparison makes no track by itself.
  TTransparencyTrack* GetTransparency() override { return Alpha.get(); }
  // Makes the track on the first call and returns the same one afterwards, so a caller may use it
  // for every key it adds without losing the earlier ones.
  TTransparencyTrack* CreateTransparency() override {
    if (!Alpha) Alpha = NewOwned<TTransparencyTrack>();
    return Alpha.get();
  }
  void FreeTransparency() override { Alpha.Free(); }

  // These defaults are the common starting point of all tests: two fresh pictures must compare
  // equal, and a test that changes a setting picks a value other than the one here.
  TBitmapStretchMode Proportions = smKeepRatio;
  TPlacementMode Placement = pmCenter;
  TFillbackgroundMode Fill = fbAuto;
  TColor32 FillColor = 0xFF000000;
  TBlendMode Blend = bmOpaque;
  bool Tangential = false;
  TImageOrientation Orientation = ioNormal;
  TTransitionPlugin* Transition = nullptr;
  bool Persistent = false;
  Owned<TTransparencyTrack> Alpha;
};

// The tests wrap a picture in a property record with Record, then either compare that record with
// another picture through Equal or pass its bytes from Save to Load on a second picture's record.
class PicturePropertiesTest : public ::testing::Test {
 protected:
  // FUnits is a member and so is already constructed when this runs. The transition classes must
  // be registered because a stored transition can only be recreated on reading while its class is
  // known.
  void SetUp() override {
    GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
    ClassRegistry::RegisterClass(TAlphablendingTransitionPlugin::StaticClass());
    ClassRegistry::RegisterClass(TBlindTransitionPlugin::StaticClass());
  }
  // The class registry is shared by the whole process, so the registrations are taken back, in
  // reverse order, to keep them from reaching other tests.
  void TearDown() override {
    ClassRegistry::UnRegisterClass(TBlindTransitionPlugin::StaticClass());
    ClassRegistry::UnRegisterClass(TAlphablendingTransitionPlugin::StaticClass());
  }

  static Ref<TFakePicture> Picture() { return Ref<TFakePicture>(New<TFakePicture>()); }
  template <class P>
  static Ref<IProperty> Record(TFakePicture* Obj) {
    // The same picture serves as both constructor arguments.
    return Ref<IProperty>(New<P>(Obj->AsIInterface(), Obj->AsIInterface()));
  }
  static std::vector<uint8_t> Save(IProperty* P) {
    TMemoryStream ms;
    {
      // The writer lives in its own block so that it is destroyed before the memory is copied;
      // anything it completes on destruction is then part of the bytes.
      Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
      // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns
      // a value.
      EXPECT_TRUE(Query<IKVFStreamable>(P)->SaveToStream(w.get()));
    }
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    return std::vector<uint8_t>(p, p + ms.GetSize());
  }
  static bool Load(IProperty* P, const std::vector<uint8_t>& Bytes) {
    TMemoryStream ms;
    ms.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    // Writing leaves the position at the end; without going back to 0 the reader would find
    // nothing.
    ms.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    return Query<IKVFStreamable>(P)->LoadFromStream(r.get());
  }
  // The right-hand side is the other picture itself, not a record made for it.
  static bool Equal(IProperty* P, TFakePicture* Other) {
    return Query<IPropertyEquals>(P)->Equals(Other->AsIInterface());
  }

  UnitScope FUnits{&InterfaceFactoryUnit};
};

TEST_F(PicturePropertiesTest, PlacementRecordComparesEachStoredSettingAndNotTheOthers) {
  auto a = Picture();
  auto b = Picture();
  Ref<IProperty> p = Record<TBaseBitmapSlideShowObjectBasicProperties>(a.get());
  EXPECT_EQ(Query<IItemGUID>(p)->GetGUID(), "{741B9B78-C0FC-4699-BE30-6D867E9833E5}"_guid);
  EXPECT_TRUE(Equal(p.get(), b.get()));
  // Each compared setting on its own makes the records unequal; the fill background mode is
  // compared but not stored, the orientation and the tangential flag are neither.
  struct Case {
    const char* name;
    void (*change)(TFakePicture&);
    // The two expectations are separate because comparing and storing cover different settings.
    // For the fill mode they are false and true: the records differ, yet their bytes are the same.
    bool equal;
    bool streamsEqual;
  };
  const Case cases[] = {
      {"blend", [](TFakePicture& o) { o.Blend = bmAdd; }, false, false},
      {"fill colour", [](TFakePicture& o) { o.FillColor = 0x80123456; }, false, false},
      {"placement", [](TFakePicture& o) { o.Placement = pmBottomRight; }, false, false},
      {"proportions", [](TFakePicture& o) { o.Proportions = smCrop; }, false, false},
      {"fill mode", [](TFakePicture& o) { o.Fill = fbOn; }, false, true},
      {"orientation", [](TFakePicture& o) { o.Orientation = ioRotated180; }, true, true},
      {"tangential", [](TFakePicture& o) { o.Tangential = true; }, true, true},
  };
  // Bytes of an untouched picture. A case whose setting is not stored must give exactly these
  // bytes again.
  const std::vector<uint8_t> reference = Save(Record<TBaseBitmapSlideShowObjectBasicProperties>(b.get()).get());
  for (const Case& c : cases) {
    // A fresh picture for each case, so that one changed setting does not carry over into the
    // next.
    auto changed = Picture();
    c.change(*changed);
    EXPECT_EQ(Equal(p.get(), changed.get()), c.equal) << c.name;
    EXPECT_EQ(Save(Record<TBaseBitmapSlideShowObjectBasicProperties>(changed.get()).get()) == reference, c.streamsEqual)
        << c.name;
  }
  EXPECT_FALSE(Query<IPropertyEquals>(p)->Equals(nullptr));
}

TEST_F(PicturePropertiesTest, PlacementRecordStreamsThroughTheImplementor) {
  auto a = Picture();
  // Every value set here differs from the fake's default, so finding it in b afterwards proves
  // that it came through the stream.
  a->Blend = bmModulate;
  a->FillColor = 0x7F00FF10;
  a->Placement = pmCenterLeft;
  a->Proportions = TBitmapStretchMode::smStretch;
  a->Fill = fbOn;
  auto b = Picture();
  const std::vector<uint8_t> bytes = Save(Record<TBaseBitmapSlideShowObjectBasicProperties>(a.get()).get());
  ASSERT_TRUE(Load(Record<TBaseBitmapSlideShowObjectBasicProperties>(b.get()).get(), bytes));
  EXPECT_EQ(b->Blend, bmModulate);
  EXPECT_EQ(b->FillColor, 0x7F00FF10u);
  EXPECT_EQ(b->Placement, pmCenterLeft);
  EXPECT_EQ(b->Proportions, TBitmapStretchMode::smStretch);
  EXPECT_EQ(b->Fill, fbAuto);  // not part of the record

  // A cut record answers false and raises nothing.
  auto c = Picture();
  // Only the answer is checked here; the test makes no statement about which settings c may have
  // taken before the data ended.
  EXPECT_FALSE(Load(Record<TBaseBitmapSlideShowObjectBasicProperties>(c.get()).get(),
                    std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)));
}

TEST_F(PicturePropertiesTest, ExtendedRecordCarriesTheTransition) {
  auto a = Picture();
  auto b = Picture();
  Ref<IProperty> pa = Record<TBaseBitmapExtSlideShowObjectProperties>(a.get());
  EXPECT_EQ(Query<IItemGUID>(pa)->GetGUID(), "{13C02C32-A986-490F-81A8-F07D76F5FBFA}"_guid);
  // Without transitions the records are never equal.
  EXPECT_FALSE(Equal(pa.get(), b.get()));
  a->SetTransition(New<TAlphablendingTransitionPlugin>());
  // The record was made before the transition was set, yet the comparisons below see it: the
  // record reads the picture's current state.
  a->Transition->SetDuration(1234);
  EXPECT_FALSE(Equal(pa.get(), b.get()));
  b->SetTransition(New<TBlindTransitionPlugin>());
  EXPECT_FALSE(Equal(pa.get(), b.get()));
  b->SetTransition(New<TAlphablendingTransitionPlugin>());
  // Equal although a's duration was set to 1234 and b's was left as constructed: the same
  // transition class is enough here, while the blinds above were not.
  EXPECT_TRUE(Equal(pa.get(), b.get()));

  // Reading replaces a transition the implementor already had (the fake frees the old one).
  auto c = Picture();
  c->SetTransition(New<TBlindTransitionPlugin>());
  ASSERT_TRUE(Load(Record<TBaseBitmapExtSlideShowObjectProperties>(c.get()).get(), Save(pa.get())));
  ASSERT_NE(c->Transition, nullptr);
  EXPECT_EQ(c->Transition->ClassName(), "TAlphablendingTransitionPlugin");
  // The duration is stored with the transition even though the comparison above passed without
  // setting it on b.
  EXPECT_EQ(c->Transition->GetDuration(), 1234);
}

TEST_F(PicturePropertiesTest, ExtendedRecordOfAnUnregisteredTransitionKeepsTheImplementorsOne) {
  auto a = Picture();
  a->Blend = bmSub;
  a->SetTransition(New<TAlphablendingTransitionPlugin>());
  const std::vector<uint8_t> bytes = Save(Record<TBaseBitmapExtSlideShowObjectProperties>(a.get()).get());
  // Done after saving, so that only the reading meets an unknown class.
  ClassRegistry::UnRegisterClass(TAlphablendingTransitionPlugin::StaticClass());
  auto c = Picture();
  auto* kept = New<TBlindTransitionPlugin>();
  c->SetTransition(kept);
  // An unknown transition class does not make the reading fail: the answer is true and the blend
  // mode stored in the same record still arrives.
  EXPECT_TRUE(Load(Record<TBaseBitmapExtSlideShowObjectProperties>(c.get()).get(), bytes));
  EXPECT_EQ(c->Transition, kept);
  EXPECT_EQ(c->Blend, bmSub);
  // Registered again for the TearDown, which unregisters it. The checks before this are non-fatal,
  // so a failing one does not skip the line.
  ClassRegistry::RegisterClass(TAlphablendingTransitionPlugin::StaticClass());

  // A record without a transition (empty sub-chunk) leaves the implementor's transition too.
  auto none = Picture();
  EXPECT_TRUE(Load(Record<TBaseBitmapExtSlideShowObjectProperties>(c.get()).get(),
                   Save(Record<TBaseBitmapExtSlideShowObjectProperties>(none.get()).get())));
  EXPECT_EQ(c->Transition, kept);
}

TEST_F(PicturePropertiesTest, TransparencyPropertyComparesTheShapeOfTheAnimation) {
  auto a = Picture();
  auto b = Picture();
  Ref<IProperty> p = Record<TSlideShowObjectTransparencyProperty>(a.get());
  EXPECT_EQ(Query<IItemGUID>(p)->GetGUID(), "{CFCA61E2-5E20-44EE-9DBF-9EAA9BB68C1C}"_guid);
  // No track on either side, or an empty one, counts as no key frames.
  EXPECT_TRUE(Equal(p.get(), b.get()));
  b->CreateTransparency();
  EXPECT_TRUE(Equal(p.get(), b.get()));
  EXPECT_EQ(a->GetTransparency(), nullptr);  // the missing track was not made

  // Appends one key frame, making the track if the picture has none; b's empty track from above is
  // reused.
  auto key = [](TFakePicture& o, double Time, int32_t Value, TTimeValueType Type) {
    TTimeInteger* k = o.CreateTransparency()->Add();
    k->SetTime(Time);
    k->SetValue(Value);
    k->SetValueType(Type);
  };
  key(*a, 0, 0, tvtSmooth);
  key(*a, 500, 255, tvtEdge);
  EXPECT_FALSE(Equal(p.get(), b.get()));  // count differs
  key(*b, 0, 90, tvtSmooth);
  key(*b, 500, 10, tvtEdge);
  // The values are 0 and 255 in a against 90 and 10 in b, while count, times and types agree.
  EXPECT_TRUE(Equal(p.get(), b.get()));  // values are not compared
  b->Persistent = true;
  EXPECT_FALSE(Equal(p.get(), b.get()));
  // Each difference is undone before the next is made, so every unequal answer has a single cause.
  b->Persistent = false;
  // Half a unit away from a's 500 is enough to differ, so times are not cut to whole numbers
  // before comparing.
  b->GetTransparency()->GetItem(1)->SetTime(500.5);
  EXPECT_FALSE(Equal(p.get(), b.get()));
  b->GetTransparency()->GetItem(1)->SetTime(500);
  b->GetTransparency()->GetItem(1)->SetValueType(tvtSmooth);
  EXPECT_FALSE(Equal(p.get(), b.get()));
}

TEST_F(PicturePropertiesTest, TransparencyPropertyListsItsSheetOnlyWhenGiven) {
  auto a = Picture();
  const Guid sheet = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"_guid;
  Ref<IProperty> with(New<TSlideShowObjectTransparencyProperty>(a->AsIInterface(), a->AsIInterface(), sheet));
  Ref<IProperty> without = Record<TSlideShowObjectTransparencyProperty>(a.get());
  Ref<IGUIDList> sheets = with->GetPropertySheets();
  // Fatal, because the next line takes the last index from the count and an empty list would give
  // -1.
  ASSERT_GT(sheets->GetCount(), 0);
  EXPECT_EQ(sheets->GetItem(sheets->GetCount() - 1), sheet);
  EXPECT_LT(without->GetPropertySheets()->IndexOf(sheet), 0);
  // The given sheet is appended to the usual ones: if the record lists n sheets without it, it
  // lists n + 1 with it, the extra one at index n.
  EXPECT_EQ(without->GetPropertySheets()->GetCount(), sheets->GetCount() - 1);
}

}  // namespace
}  // namespace qb
