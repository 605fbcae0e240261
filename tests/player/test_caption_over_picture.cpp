// A picture's caption streamed by the single-frame player is drawn once per frame: after its
// blend-in, each frame is the frame of the same show without the caption with the caption's
// text drawn over it once, pixel for pixel. A second draw (the caption drawn twice, by two objects
// or through a character cache and the outlines both), a copy at an offset, or pixels the blend-in
// frames left behind would all change the frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "MusicTestPlayer.h"
#include "bitmap/Bitmap32.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "core/TextCodec.h"
#include "document/SlideShowProperties.h"
#include "document/SoundSlideShowObject.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "media/sound/MusicPlayList.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorText.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb::test_caption_over_picture {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 640, kH = 360;
const char* const kCaption = "Am Strand";

class CaptionOverPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  void TearDown() override { platform::UseSystemFonts(); }

  // A blue left half and a yellow right half: the caption crosses both.
  std::string Picture() {
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(320, 180);
    for (int32_t y = 0; y < 180; ++y)
      for (int32_t x = 0; x < 320; ++x) b->SetPixel(x, y, x < 160 ? 0xFF2828DCu : 0xFFDCD21Eu);
    const std::string file = Dir / "halves.bmp";
    b->SaveToFile(file);
    return file;
  }

  // One picture of 4 s with the caption Text in its standard band and the default blend-in.
  TSlideShow* NewShow(const std::string& File, const std::string& Text) {
    TSlideShow* show = F.NewShow({}, 0);
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* picture = New<TPictureSlideShowObject>();
    picture->SetFilename(File);
    picture->SetDuration(4000);
    picture->PictureComponent()->SetTransition(nullptr);
    picture->TextComponent()->SetText(Text);
    show->Objects()->Add(picture);
    return show;
  }

  // The frames at Times of the show.
  std::map<int32_t, Owned<TBitmap32>> Frames(TSlideShow* Show, const std::vector<int32_t>& Times) {
    std::map<int32_t, Owned<TBitmap32>> frames;
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
      for (int32_t t : Times)
        if (Stats.StartTime == t) {
          Owned<TBitmap32> copy(New<TBitmap32>());
          copy->Assign(Frame);
          frames[t] = std::move(copy);
        }
    });
    player->StartStreaming(Show, true, kW, kH, nullptr, 0);
    for (int32_t i = 0; i <= Times.back() / 40 && !player->IsPlayerQuit(); ++i) player->RenderNextFrame();
    player->StopStreaming();
    return frames;
  }

  test::MusicFixture F;
  test::TempDir Dir;
  UnitScope Objects{&FileAccessUnit,          &AfterInitializationUnit,  &PluginsUnit,
                    &ObjectPluginsUnit,       &FileFormatListUnit,       &PictureDecodersUnit,
                    &BitmapFXUnit,            &PathTextEffectsUnit,      &VectorTextEffectsUnit,
                    &TextSlideShowObjectUnit, &PicSlideShowObjectUnit,   &MergeSlideShowObjectUnit,
                    &MusicPlayListUnit,       &SoundSlideShowObjectUnit, &PictureSlideShowObjectUnit};
};

TEST_F(CaptionOverPicture, EachFrameAfterTheBlendInIsThePictureWithTheCaptionDrawnOnce) {
  const std::string file = Picture();
  // Just after the default blend-in of 2 s, and later.
  const std::vector<int32_t> times = {2040, 3000, 3960};
  Owned<TSlideShow> with(NewShow(file, kCaption));
  Owned<TSlideShow> without(NewShow(file, ""));
  std::map<int32_t, Owned<TBitmap32>> played = Frames(with.get(), times);
  std::map<int32_t, Owned<TBitmap32>> background = Frames(without.get(), times);

  // The caption as its component describes it, drawn once, at the frame's scale, into its band.
  auto* caption = dynamic_cast<TPictureSlideShowObject*>(with->Objects()->GetSlideShowObject(0))->TextComponent();
  const TDoubleRect band = caption->GetPlacement();
  const TFloatRect rect{float(band.Left * kW), float(band.Top * kH), float(band.Right * kW), float(band.Bottom * kH)};
  Owned<TVectorText> text(New<TVectorText>());
  text->SetFont(caption->VectorText()->Font());
  text->SetFontEffect(caption->GetFontEffect());
  text->FontColor = caption->GetFontColor();
  text->BorderColor = caption->GetBorderColor();
  text->SetAlignment(caption->GetAlignment());
  text->AntiAliasing = caption->VectorText()->AntiAliasing;
  text->SetScale(caption->ScaleForSize(kW, kH));
  text->SetText(Utf8ToUtf16(kCaption));
  text->DrawRect(rect, nullptr, true);

  for (int32_t t : times) {
    SCOPED_TRACE(t);
    ASSERT_TRUE(played.count(t) && background.count(t)) << "no frame at this time";
    TBitmap32& frame = *played[t];
    TBitmap32& once = *background[t];
    // The caption lies in its band, over both halves of the picture.
    int32_t inked = 0, outside = 0, left = 0, right = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x)
        if (frame.GetPixel(x, y) != once.GetPixel(x, y)) {
          ++inked;
          outside += !(x >= rect.Left - 3 && x < rect.Right + 3 && y >= rect.Top - 3 && y < rect.Bottom + 3);
          ++(x < kW / 2 ? left : right);
        }
    EXPECT_GT(left, 100) << "the caption is missing over the blue half";
    EXPECT_GT(right, 100) << "the caption is missing over the yellow half";
    EXPECT_EQ(outside, 0) << "caption ink outside its band";
    text->DrawRect(rect, &once, false);
    int32_t off = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) off += frame.GetPixel(x, y) != once.GetPixel(x, y);
    if (off > 0) {
      const fs::path dir = test::TestTempRoot() / "caption-over-picture";
      fs::create_directories(dir);
      frame.SaveToFile((dir / ("played-" + std::to_string(t) + ".png")).string());
      once.SaveToFile((dir / ("drawn-once-" + std::to_string(t) + ".png")).string());
    }
    EXPECT_EQ(off, 0) << "pixels differ from one draw of the caption (frames in " << test::TestTempRoot().string()
                      << "/caption-over-picture)";
  }
}

}  // namespace
}  // namespace qb::test_caption_over_picture
