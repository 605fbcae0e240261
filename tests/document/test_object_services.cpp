// What an object takes from the program around it: its glyph from the program's image list,
// the components of composites when collecting, class keys, search paths and the document's
// resource list.
#include "DocumentTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "streams/pictures/ImageList.h"

namespace qb {
namespace {

using namespace qb::test;

// A composite whose components live in its own owning list, not in a child list.
class TTestComposite : public Implements<TTestObject, IComposite> {
  QB_CLASS(TTestComposite, TTestObject)
 public:
  TTestComposite() {
    for (int i = 0; i < 2; ++i) FComponents->Add(New<TTestObject>());
  }
  ~TTestComposite() override { FComponents->Free(); }
  TSlideShowObjectList* GetComponents() override { return FComponents; }
  TSlideShowObject* GetCurrentComponent() override { return FComponents->GetSlideShowObject(0); }
  TSlideShowObjectList* FComponents = New<TSlideShowObjectList>(nullptr, true);
};

class ObjectServicesTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit};
  DocumentClasses classes;
};

TEST_F(ObjectServicesTest, GlyphIsACopyOfTheClassPictureInTheProgramImageList) {
  Owned<TTestObject> o(New<TTestObject>());
  EXPECT_EQ(o->ObjectGlyph32(), nullptr);  // no image list registered
  {
    UnitScope list{&ImageListUnit};
    Ref<IBaseImageList> images = CreateInterfaceOf<IBaseImageList>();
    ASSERT_TRUE(images);
    EXPECT_EQ(o->ObjectGlyph32(), nullptr);  // list without the picture
    Ref<IBitmap32> other = CreateInterfaceOf<IBitmap32>();
    other->SetSize(1, 1);
    images->AddImage(other, "TTestCollectionGlyph");
    EXPECT_EQ(o->ObjectGlyph32(), nullptr);  // another class's picture is not ours

    Ref<IBitmap32> pic = CreateInterfaceOf<IBitmap32>();
    ASSERT_TRUE(pic->SetSize(2, 1));
    pic->SetPixel(0, 0, 0xFF112233);
    pic->SetPixel(1, 0, 0x80445566);
    images->AddImage(pic, "ttestobjectglyph");  // names compare without regard to case
    Ref<IBitmap32> g = o->ObjectGlyph32();
    ASSERT_TRUE(g);
    EXPECT_NE(g.get(), pic.get());
    EXPECT_EQ(g->GetWidth(), 2);
    EXPECT_EQ(g->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(g->GetPixel(1, 0), 0x80445566u);
    g->SetPixel(0, 0, 0);  // changing the copy leaves the shared picture alone
    EXPECT_EQ(pic->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(o->ObjectGlyphSmall32()->GetPixel(0, 0), 0xFF112233u);
  }
}

TEST_F(ObjectServicesTest, CollectingTakesTheComponentsOfCompositesAfterTheChildren) {
  Owned<TTestCollection> root(New<TTestCollection>());
  auto* composite = New<TTestComposite>();
  auto* child = New<TTestObject>();
  root->CreateCollection()->Add(composite);
  root->CreateCollection()->Add(child);
  TSlideShowObject* c0 = composite->FComponents->GetSlideShowObject(0);
  TSlideShowObject* c1 = composite->FComponents->GetSlideShowObject(1);

  Ref<IGUIDList> guids;
  root->CollectAllObjectGUIDs(guids);
  ASSERT_EQ(guids->GetCount(), 5);
  const std::vector<Guid> order = {root->GetGUID(), composite->GetGUID(), c0->GetGUID(), c1->GetGUID(),
                                   child->GetGUID()};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guids->IndexOf(order[i]), i);
  EXPECT_TRUE(child->HasObjectWithGUIDInOwner(c1->GetGUID()));
  EXPECT_TRUE(root->HasObjectWithGUID(c0->GetGUID()));

  Ref<IInterfaceList<>> all;
  root->CollectAllObjects(all);
  ASSERT_EQ(all->GetCount(), 4);
  const std::vector<TSlideShowObject*> objects = {composite, c0, c1, child};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(all->Get(i).get(), objects[i]->AsIInterface()) << i;
}

}  // namespace
}  // namespace qb
