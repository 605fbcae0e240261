// Picture objects and collages inside a document: written and read back by class name.
#include "PictureTestUtil.h"
#include "core/Plugins.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowDocument.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"

namespace qb::test {
namespace {

class PictureDocumentTest : public PictureObjectTest {
 protected:
  // A member of the fixture, so it lasts through the whole test, both the writing and the reading
  // back.
  UnitScope FMore{&ObjectPluginsUnit, &DocumentUnit, &PicSlideShowObjectUnit, &MergeSlideShowObjectUnit};
};

TEST_F(PictureDocumentTest, PicturesAndCollagesComeBackFromTheDocument) {
  // Declared outside the block: the first show is destroyed at its end, and only the stream
  // carries anything over to the second.
  TMemoryStream mem;
  {
    TSlideShow show;
    auto* picture = New<TExtPicSlideShowObject>();
    show.Objects()->Add(picture);
    picture->SetFilename("Bilder/Strand.jpg");
    // These fractions are exact in binary, so the rectangle can be compared for equality after
    // loading.
    picture->SetPlacement(TDoubleRect{0.125, 0.25, 0.625, 0.75});
    auto* collage = New<TMergeSlideShowObject>();
    show.Objects()->Add(collage);
    collage->SetText("Urlaub");
    auto* inside = New<TExtPicSlideShowObject>();
    collage->CreateCollection()->Add(inside);
    inside->SetFilename("Bilder/Berg.png");
    ASSERT_TRUE(show.SaveToStream(mem));
  }
  // Writing leaves the position behind the data; loading has to begin at the start.
  mem.SetPosition(0);
  TSlideShow back;
  const TSlideShowLoadResult result = back.LoadFromStream(mem);
  // The result is a set of bits indexed by the sslr values, so the bit is tested and others may be
  // set beside it.
  EXPECT_TRUE(result & (1u << sslrOk)) << int(result);
  ASSERT_EQ(back.Objects()->Count(), 2);
  // The cast gives null unless the object came back as this class.
  auto* picture = dynamic_cast<TExtPicSlideShowObject*>(back.Objects()->GetSlideShowObject(0));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->GetRawFilename(), "Bilder/Strand.jpg");
  EXPECT_EQ(picture->GetPlacement(), (TDoubleRect{0.125, 0.25, 0.625, 0.75}));
  auto* collage = dynamic_cast<TMergeSlideShowObject*>(back.Objects()->GetSlideShowObject(1));
  ASSERT_TRUE(collage);
  EXPECT_EQ(collage->GetText(), "Urlaub");
  ASSERT_TRUE(collage->Collection());
  ASSERT_EQ(collage->Collection()->Count(), 1);
  auto* inside = dynamic_cast<TExtPicSlideShowObject*>(collage->Collection()->GetSlideShowObject(0));
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->GetRawFilename(), "Bilder/Berg.png");
}

}  // namespace
}  // namespace qb::test
