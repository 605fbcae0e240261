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

}  // namespace
}  // namespace qb
