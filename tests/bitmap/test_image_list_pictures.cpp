/*
 * Checks which image list lookups hand back the stored bitmap itself and which build a new one.
 * Each test adds a 2 x 1 picture to a fresh list and compares pointers as well as pixels. The
 * stored picture is read again after the lookup, since drawing into it would not show in the
 * result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BitmapTestUtil.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/ImageList.h"

namespace test_image_list_pictures {

using namespace qb;
using namespace qb::test;

namespace {
using Px = std::vector<TColor32>;
constexpr TColor32 R = 0xFFFF0000, G = 0xFF00FF00, Bg = 0xFF0000FF;
// Half-transparent red blended over opaque blue: the blend mixes the alpha too (128 + 127 * 127 / 255).
constexpr TColor32 HalfRed = 0x80FF0000, HalfRedOverBlue = 0xBF80007F;

class ImageListPicturesTest : public ::testing::Test {
 protected:
  // Must stay above List: members are destroyed in reverse order, so the list is released before
  // this scope ends.
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit, &ImageListUnit};
  Ref<IBaseImageList> List = CreateInterfaceOf<IBaseImageList>();
};
}  // namespace

TEST_F(ImageListPicturesTest, FlattenedCopyLeavesTheStoredPictureAlone) {
  Ref<IBitmap32> icon = MakeBitmap(2, 1, {HalfRed, R}, dmBlend);
  List->AddImage(icon, "Icon");
  // Added as "Icon", found as "icon": the lookup ignores case.
  Ref<IBitmap32> flat = List->GetImage("icon", Bg);
  ASSERT_TRUE(flat);
  EXPECT_NE(flat.get(), icon.get());
  EXPECT_EQ(Pixels(flat.get()), (Px{HalfRedOverBlue, R}));
  EXPECT_EQ(flat->GetDrawMode(), dmOpaque);
  EXPECT_EQ(Pixels(icon.get()), (Px{HalfRed, R}));
  EXPECT_EQ(icon->GetDrawMode(), dmBlend);
}

TEST_F(ImageListPicturesTest, SizedRequestAnswersTheStoredPictureOnlyAtItsOwnSize) {
  Ref<IBitmap32> icon = MakeBitmap(2, 1, {R, G}, dmBlend);
  List->AddImage(icon, "Icon");
  EXPECT_EQ(List->GetImage("Icon", 2, 1, true, true, Bg).get(), icon.get());

  Ref<IBitmap32> sized = List->GetImage("Icon", 4, 4, true, true, Bg);
  ASSERT_TRUE(sized);
  EXPECT_NE(sized.get(), icon.get());
  EXPECT_EQ(sized->GetDrawMode(), dmBlend);  // takes the stored picture's draw mode
  // The 2 x 1 picture doubles to 4 x 2 and is centred, leaving (4 - 2) / 2 = 1 row of Bg above and
  // below.
  EXPECT_EQ(Pixels(sized.get()), (Px{Bg, Bg, Bg, Bg, R, R, G, G, R, R, G, G, Bg, Bg, Bg, Bg}));
  EXPECT_EQ(Pixels(icon.get()), (Px{R, G}));
}

}  // namespace test_image_list_pictures
