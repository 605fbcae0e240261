// The picture-bearing base with pan track, transition, transparency and effects.
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "core/AfterInitialization.h"
#include "effects/BitmapFX.h"
#include "objects/picture/BaseExtBitmapSlideShowObject.h"
#include "objects/picture/PlacementProperties.h"
#include "player/transitions/PictureTransitions.h"
#include "player/transitions/RandomTransition.h"

namespace qb {
namespace {

// Checks a picture object through its public getters and the interfaces it answers: its state when
// new, when it counts as a fixed picture, who owns its transition, and how its transparency track
// comes and goes. Each test makes its own objects with Picture(), so nothing set on one object
// reaches another test. The units they need live in the fixture, which outlasts the objects local
// to a test body.
class BaseExtBitmapObjectTest : public ::testing::Test {
 protected:
  static Owned<TBaseExtBitmapSlideShowObject> Picture() {
    return Owned<TBaseExtBitmapSlideShowObject>(New<TBaseExtBitmapSlideShowObject>());
  }
  // FUnits, though declared below, is constructed before this body runs, so the units are up when
  // the list is run.
  BaseExtBitmapObjectTest() { GetAfterInitialization()->RunList(false); }
  // The effects part makes its effect chains through the interface factory.
  UnitScope FUnits{&InterfaceFactoryUnit, &AfterInitializationUnit, &BitmapFXUnit};
};

TEST_F(BaseExtBitmapObjectTest, NewObjectDefaults) {
  auto o = Picture();
  ASSERT_EQ(o->GetPanning()->Count(), 1);
  EXPECT_EQ(o->GetPanning()->GetItem(0)->GetBounds(), (TDoubleRect{0, 0, 1, 1}));
  EXPECT_EQ(o->GetPanning()->GetItem(0)->Time(), 0);
  EXPECT_EQ(o->GetPlacement(), (TDoubleRect{0, 0, 1, 1}));
  EXPECT_TRUE(o->IsFixedBitmap());
  ASSERT_NE(o->GetTransition(), nullptr);
  EXPECT_EQ(o->GetTransition()->ClassName(), "TRandomTransitionPlugin");
  // No track exists until CreateTransparency is called; the getter and the interface must both
  // report that as null.
  EXPECT_EQ(o->GetTransparency(), nullptr);
  EXPECT_EQ(Query<ITransparency>(o->AsIInterface())->GetTransparencyTrack(), nullptr);
  // The extended placement record, the transparency property and the effects part answer.
  EXPECT_EQ(Query<IItemGUID>(o->Properties())->GetGUID(), TBaseBitmapExtSlideShowObjectProperties::PropertyGUID);
  EXPECT_TRUE(Query<IHasTransition>(o->Properties()));
  EXPECT_EQ(Query<IItemGUID>(o->TransparencyProperty())->GetGUID(), "{CFCA61E2-5E20-44EE-9DBF-9EAA9BB68C1C}"_guid);
  Ref<IBitmapFXData> fx = Query<IBitmapFXData>(o->AsIInterface());
  ASSERT_TRUE(fx);
  EXPECT_TRUE(fx->GetEnabled());
}

TEST_F(BaseExtBitmapObjectTest, PanningAndRotationMakeThePictureMove) {
  auto o = Picture();
  TTimeRect* k = o->GetPanning()->Add();
  k->SetTime(1000);
  k->SetBounds(TDoubleRect{0.25, 0.25, 0.75, 0.75});
  EXPECT_FALSE(o->IsFixedBitmap());
  // Drops the second key again, so the false expected further down can come only from the
  // rotation.
  o->SetPanningToDefault();
  EXPECT_TRUE(o->IsFixedBitmap());
  // A single key turned by 30 degrees is enough; no second key is needed.
  o->GetMoveable()->GetItem(0)->SetRotationAngle(30);
  EXPECT_FALSE(o->IsFixedBitmap());
}

TEST_F(BaseExtBitmapObjectTest, TheObjectOwnsItsTransition) {
  // Replacing frees the previous transition (the leak checker of the test run sees one that is
  // not), and the same transition set again stays.
  auto o = Picture();
  // The raw pointer is handed over to the object, so the test must not delete it.
  auto* blind = New<TBlindTransitionPlugin>();
  o->SetTransition(blind);
  EXPECT_EQ(o->GetTransition(), blind);
  // Freeing the old transition without comparing pointers first would leave the object holding a
  // deleted one here.
  o->SetTransition(blind);
  EXPECT_EQ(o->GetTransition(), blind);
  o->SetTransition(nullptr);
  EXPECT_EQ(o->GetTransition(), nullptr);
  // Left set on purpose: this one has to be freed by the object's own destruction.
  o->SetTransition(New<TAlphablendingTransitionPlugin>());
}

TEST_F(BaseExtBitmapObjectTest, TransparencyTrackAndItsProperty) {
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  auto a = Picture();
  auto b = Picture();
  // Bound to a, which stays unchanged; only b varies in the comparisons below.
  Ref<IPropertyEquals> eq = Query<IPropertyEquals>(a->TransparencyProperty());
  ASSERT_TRUE(eq);
  EXPECT_TRUE(eq->Equals(b->AsIInterface()));
  TTimeInteger* k = b->CreateTransparency()->Add();
  k->SetTime(250);
  k->SetValue(128);
  // b now has a track with a key of 128 at 250, while a has none.
  EXPECT_FALSE(eq->Equals(b->AsIInterface()));
  ASSERT_NE(Query<ITransparency>(b->AsIInterface())->GetTransparencyTrack(), nullptr);
  EXPECT_EQ(Query<ITransparency>(b->AsIInterface())->GetTransparencyTrack()->LastTime(), 250);
  b->FreeTransparency();
  EXPECT_EQ(Query<ITransparency>(b->AsIInterface())->GetTransparencyTrack(), nullptr);
  // The same eq answers true again, so the comparison follows b's present state.
  EXPECT_TRUE(eq->Equals(b->AsIInterface()));
}

}  // namespace
}  // namespace qb
