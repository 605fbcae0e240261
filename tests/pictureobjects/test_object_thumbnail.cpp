// The thumbnail part the picture-file objects and the video object share: what a stored picture
// is checked against, copies between objects and damaged thumbnails (the objects' own tests hold
// the record, the decoding job and the making from files and videos).
#include <gtest/gtest.h>

#include <fstream>

#include "PictureTestUtil.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/SlideShowThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "pictureobjects/ObjectThumbnail.h"

namespace qb::test {
namespace {

class ObjectThumbnailTest : public ::testing::Test {
 protected:
  ObjectThumbnailTest() {
    GetAfterInitialization()->RunList(false);
    auto* settings = New<TThumbnailProperties>();
    FInfo->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
    settings->SetActAsInterface(true);
    FInfo->OwnerSlideShowFilename = FDir / "show.qbs";
    std::ofstream(FDir / "clip.bin") << "some bytes the check sum is taken of";
  }
  TThumbnailProperties* Settings() { return FInfo->Settings(); }

  TempDir FDir{"objthumb"};
  Ref<TSlideShowThumbnailInfo> FInfo{New<TSlideShowThumbnailInfo>()};
};

TEST_F(ObjectThumbnailTest, AStoredPictureIsCheckedAtTheSettingsSizeWhateverSizeItIsStoredAt) {
  Owned<TBitmap32> picture = CoordinatePicture(1200, 600);
  const int32_t tw = Settings()->GetThumbnailWidth();
  for (const int32_t factor : {1, 2}) {
    TObjectThumbnail t;
    EXPECT_FALSE(t.Created("clip.bin"));
    t.Restart();
    ASSERT_TRUE(t.Store(picture.get(), Settings(), FDir / "clip.bin", factor, TObjectThumbnail::csrOnSuccess));
    Owned<TBitmap32> stored(t->GetBitmap());
    ASSERT_TRUE(stored) << factor;
    EXPECT_EQ(stored->GetWidth(), factor * tw) << factor;
    // The stored name resolves beside the job's document; an object without a file has none.
    EXPECT_TRUE(t.IsUpToDate("clip.bin", FInfo.get())) << factor;
    EXPECT_TRUE(t.Created("clip.bin"));
    EXPECT_FALSE(t.Created(""));
    EXPECT_FALSE(t.Bitmap32("", 0, 0));
    // A renamed file keeps the picture but is out of date.
    t.Invalidate();
    EXPECT_FALSE(t.IsUpToDate("clip.bin", FInfo.get()));
    EXPECT_TRUE(t->ThumbnailAvailable());
  }
}

TEST_F(ObjectThumbnailTest, CopiesTakeThePictureOrDropTheHolder) {
  Owned<TBitmap32> picture = CoordinatePicture(300, 200);
  TObjectThumbnail a, b, none;
  ASSERT_TRUE(a.Store(picture.get(), Settings(), FDir / "clip.bin", 1, TObjectThumbnail::csrOnSuccess));
  b.Assign(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->GetCheckSum(), a->GetCheckSum());
  EXPECT_TRUE(b.IsUpToDate("clip.bin", FInfo.get()));
  // Assigning itself keeps the thumbnail.
  b.Assign(b);
  EXPECT_TRUE(b.IsUpToDate("clip.bin", FInfo.get()));

  // A source without holder drops the copy's.
  b.Assign(none);
  EXPECT_FALSE(b);
  EXPECT_FALSE(b.IsUpToDate("clip.bin", FInfo.get()));
}

TEST_F(ObjectThumbnailTest, OnlyADamagedThumbnailIsDropped) {
  Owned<TBitmap32> picture = CoordinatePicture(300, 200);
  TObjectThumbnail good, damaged, empty;
  ASSERT_TRUE(good.Store(picture.get(), Settings(), FDir / "clip.bin", 1, TObjectThumbnail::csrOnSuccess));
  EXPECT_FALSE(good.DropDamaged());
  EXPECT_TRUE(good);
  EXPECT_FALSE(empty.DropDamaged());

  damaged.Assign(good);
  TMemoryStream* bytes = damaged->GetThumbnailStream();
  bytes->SetSize(bytes->GetSize() / 2);  // a JPEG cut in the middle
  EXPECT_TRUE(damaged.DropDamaged());
  EXPECT_FALSE(damaged);
}

}  // namespace
}  // namespace qb::test
