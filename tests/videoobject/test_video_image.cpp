// Video pictures: the still picture of a video (the frame shown at 1.5 s, the last frame of a
// shorter video, the display aspect), the brightest-frame rule, failures reported to the picture
// loader, and the video object's thumbnail and length.
#include <gtest/gtest.h>

#include "VideoTestUtil.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/MetaDataMedia.h"
#include "document/SlideShow.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "media/video/VideoImage.h"
#include "videoobject/VideoSlideShowObject.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/FileAccessGraphics.h"

#include <filesystem>

namespace qb {
namespace {

using test::ClipPixel;
using test::VideoClips;

class VideoImageTest : public ::testing::Test {
 protected:
  VideoImageTest() { GetAfterInitialization()->RunList(false); }
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit, &FileAccessUnit, &AfterInitializationUnit, &BitmapFXUnit,
                   &PluginsUnit, &DocumentUnit, &ThumbnailPropertiesUnit, &FileFormatListUnit, &VideoImageUnit,
                   &VideoSlideShowObjectUnit};
  VideoClips& Clips = VideoClips::Get();
};

TEST_F(VideoImageTest, StillPictureIsTheFrameAtOneAndAHalfSeconds) {
  double length = 0;
  Ref<IBitmap32> still = TVideoImage::LoadFromFile32(Clips.Clip10, length);
  ASSERT_TRUE(still);
  EXPECT_EQ(length, 10000);
  EXPECT_EQ(still->GetWidth(), 64);
  EXPECT_EQ(still->GetHeight(), 36);
  // 1.5 s at 25 frames per second: frame 37 (from 1.48 s) is on screen.
  EXPECT_EQ(still->GetPixel(10, 10), ClipPixel(37));

  // A 1-s video gives its last frame.
  still = TVideoImage::LoadFromFile32(Clips.Clip1, length);
  ASSERT_TRUE(still);
  EXPECT_EQ(length, 1000);
  EXPECT_EQ(still->GetPixel(0, 0), ClipPixel(24));

  // 720 x 576 with a 16:9 picture comes out at its display size.
  still = TVideoImage::LoadFromFile32(Clips.ClipWide, length);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->GetWidth(), 1024);
  EXPECT_EQ(still->GetHeight(), 576);
}

TEST_F(VideoImageTest, FailuresGiveNoPicture) {
  for (const std::string& f : {test::GarbageVideo(), std::string(Clips.Dir() / "missing.avi")}) {
    double length = 0;
    EXPECT_FALSE(TVideoImage::LoadFromFile32(f, length)) << f;
    EXPECT_EQ(length, -1);
    Owned<TVideoImage> image = NewOwned<TVideoImage>();
    // The picture loader learns of the failure instead of getting an empty picture.
    EXPECT_THROW(image->LoadFromFile(f), EInvalidGraphic);
    EXPECT_FALSE(image->Loaded());
    EXPECT_EQ(image->GetWidth(), 0);
  }
}

TEST_F(VideoImageTest, BrightestFrameWinsAndTheLaterOfEqualOnes) {
  Owned<TVideoImageBitmapTarget> target = NewOwned<TVideoImageBitmapTarget>();
  target->InitializeTarget(4, 2);
  auto frame = [&](uint32_t Colour, int64_t Time) {
    std::vector<uint32_t> px(8, Colour);
    target->UpdateTarget(px.data(), 4, 2, Time);
  };
  frame(0x00404040u, 10);
  frame(0x00808080u, 20);
  frame(0x00202020u, 30);  // darker: ignored
  ASSERT_TRUE(target->GetBrightest());
  EXPECT_EQ(target->GetBrightest()->GetPixel(0, 0), 0xFF808080u);
  // Equally bright (the mean of red, green and blue) but later: this one.
  frame(0x00C08040u, 40);
  EXPECT_EQ(target->GetBrightest()->GetPixel(3, 1), 0xFFC08040u);
  EXPECT_EQ(target->GetCurrentTime(), 40);
  // A frame wider than the bitmap is cut to the bitmap.
  std::vector<uint32_t> wide(6 * 2, 0x00FFFFFFu);
  target->UpdateTarget(wide.data(), 6, 2, 50);
  EXPECT_EQ(target->GetBrightest()->GetWidth(), 4);
  EXPECT_EQ(target->GetBrightest()->GetPixel(3, 0), 0xFFFFFFFFu);
}

TEST_F(VideoImageTest, GraphicLoadsFromFileAndOtherStreams) {
  {
    TFileStream file(Clips.Clip10, fmOpenRead);
    Owned<TVideoImage> image = NewOwned<TVideoImage>();
    image->LoadFromStream(file);
    EXPECT_TRUE(image->Loaded());
    EXPECT_EQ(image->Length(), 10000);
    Ref<IBitmap32> dest = CreateInterfaceOf<IBitmap32>();
    image->AssignTo(dest.get());
    EXPECT_EQ(dest->GetPixel(1, 1), ClipPixel(37));
  }
  {
    // A stream that is no file (an entry of a package) is decoded from a temporary copy.
    TMemoryStream mem;
    {
      TFileStream file(Clips.Clip1, fmOpenRead);
      mem.LoadFromStream(&file);
    }
    mem.SetPosition(0);
    Owned<TVideoImage> image = NewOwned<TVideoImage>();
    image->LoadFromStream(mem);
    EXPECT_EQ(image->GetWidth(), 64);
    Ref<IBitmap32> dest = CreateInterfaceOf<IBitmap32>();
    image->AssignTo(dest.get());
    EXPECT_EQ(dest->GetPixel(1, 1), ClipPixel(24));
  }
}

TEST_F(VideoImageTest, PictureLoaderReadsAVideoByItsExtension) {
  // A picture file that is a video: the picture loader takes the video's still picture.
  const std::string named = Clips.Dir() / "urlaub.avi";
  std::filesystem::copy_file(Clips.Clip1, named, std::filesystem::copy_options::overwrite_existing);
  Owned<TPicture> picture;
  ASSERT_TRUE(LoadPictureViaFileAccess(nullptr, named, nullptr, picture));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->GetWidth(), 64);
  Ref<IBitmap32> pixels = CreateInterfaceOf<IBitmap32>();
  picture->AssignTo(pixels.get());
  EXPECT_EQ(pixels->GetPixel(2, 2), ClipPixel(24));
  // A video that gives no picture is a failed load.
  picture.Free();
  EXPECT_FALSE(LoadPictureViaFileAccess(nullptr, test::GarbageVideo(), nullptr, picture));
  EXPECT_FALSE(picture);
}

TEST_F(VideoImageTest, ThumbnailIsMadeAtTwiceTheSizeAndCheckedWithTheConfiguredOne) {
  auto* settings = New<TThumbnailProperties>();
  Ref<IInterface> keep(settings->AsIInterface());
  settings->SetActAsInterface(true);
  settings->SetThumbnailWidth(32);
  settings->SetThumbnailHeight(24);

  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  v->SetFilename(Clips.Clip10);
  EXPECT_EQ(v->GetTotalLength(), 10.0);
  v->SetTotalLength(-1);
  ASSERT_TRUE(v->DoCreateThumbnail(nullptr, Clips.Clip10, settings));
  EXPECT_EQ(v->GetTotalLength(), 10.0);  // learnt from the thumbnail
  ASSERT_TRUE(v->ThumbnailHelper);
  EXPECT_TRUE(v->ThumbnailCreated());
  Owned<TBitmap32> thumb(v->ThumbnailHelper->GetBitmap());
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->GetWidth(), 64);  // 64 x 36 fits 64 x 48
  EXPECT_EQ(thumb->GetHeight(), 36);
  EXPECT_TRUE(v->ThumbnailHelper->IsUpToDate(Clips.Clip10, 32, 24));
  EXPECT_FALSE(v->ThumbnailHelper->IsUpToDate(Clips.Clip10, 64, 48));
  // The size before scaling goes to the metadata.
  Ref<IInterface> obj;
  ASSERT_TRUE(v->GetContainer(IOriginalImageSizeMetaData::IID, obj));
  Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(obj);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->GetOriginalWidth(), 64);

  EXPECT_FALSE(v->ThumbnailFailed());
  // No picture: false and an empty holder; the preview then tells that no preview can be shown.
  EXPECT_FALSE(v->DoCreateThumbnail(nullptr, test::GarbageVideo(), settings));
  EXPECT_FALSE(v->ThumbnailHelper->ThumbnailAvailable());
  EXPECT_TRUE(v->ThumbnailFailed());
  v->SetFilename(test::GarbageVideo());
  EXPECT_FALSE(v->ThumbnailFailed());
}

TEST_F(VideoImageTest, PreviewShowsTheThumbnailOrAPlaceholderText) {
  Owned<TBitmap32> dst = NewOwned<TBitmap32Imp>();
  dst->SetSize(160, 120);
  dst->Clear(0xFF000000u);
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  v->SetFilename(Clips.Dir() / "weg.avi");
  EXPECT_FALSE(v->Draw(dst.get(), true, true));
  // The placeholder: the frame whitened and a text over it.
  EXPECT_NE(dst->GetPixel(2, 2), 0xFF000000u);

  auto* settings = New<TThumbnailProperties>();
  Ref<IInterface> keep(settings->AsIInterface());
  settings->SetActAsInterface(true);
  v->SetFilename(Clips.Clip1);
  ASSERT_TRUE(v->DoCreateThumbnail(nullptr, Clips.Clip1, settings));
  dst->Clear(0xFF000000u);
  v->Draw(dst.get(), true, true);
  ASSERT_TRUE(v->Bitmap);
  EXPECT_EQ(dst->GetPixel(80, 60) & 0xFFFFFF, ClipPixel(24) & 0xFFFFFF);
  v->DeInitPreview();
  EXPECT_FALSE(v->Bitmap);
}

}  // namespace
}  // namespace qb
