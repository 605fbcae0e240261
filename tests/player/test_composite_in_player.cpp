// An older document's picture/text/sound composite streamed by the single-frame player: the
// player prepares and draws it like any picture (the caption burnt in below the picture) and its
// sound child is heard while it plays.
#include <gtest/gtest.h>

#include <cmath>

#include "MusicTestPlayer.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb {
namespace {

class CompositeInPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  void TearDown() override { platform::UseSystemFonts(); }

  test::MusicFixture F;
  UnitScope Objects{&FileAccessUnit,     &AfterInitializationUnit, &PluginsUnit,  &ObjectPluginsUnit,
                    &FileFormatListUnit, &PictureDecodersUnit,     &BitmapFXUnit, &PicTextSoundCompositeSlideShowObjectUnit};
};

TEST_F(CompositeInPlayer, DrawsPictureWithCaptionAndPlaysItsSound) {
  Owned<TSlideShow> show(F.NewShow({}, 0));
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* o = New<TPicTextSoundCompositeSlideShowObject>();
  show->Objects()->Add(o);
  o->SetFilename(std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png");
  o->SetSoundFilename(F.Song("klang.wav", 2000));
  o->SetFadeOutBackgroundMusic(false);
  o->SetUseSoundLength(false);
  o->SetDuration(2000);
  o->SetTransition(nullptr);
  o->SetText("Ende gut");
  o->SetTextPosition(tpBelow);
  TFont font = o->GetFont();
  font.Size = 60;
  o->SetFont(font);
  o->SetPlacement(TDoubleRect{0.2, 0.05, 0.8, 0.6});

  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  TSlideShowEnd end = sseContinue;
  float peak = 0;
  int32_t frames = 0;
  Owned<TBitmap32> middle = NewOwned<TBitmap32>();
  player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
    if (++frames == 25) middle->Assign(Frame);
    end = Stats.SlideShowState;
  });
  player->SetOnSoundReady([&](TObject*, const float* Buffer, int32_t Channels, int32_t Length) {
    for (int32_t i = 0; i < Length * Channels; ++i) peak = std::max(peak, std::fabs(Buffer[i]));
  });
  player->SetSoundEnabled(true);
  player->StartStreaming(show.get(), true, 160, 120, nullptr, 0);
  for (int32_t calls = 0; calls < 400 && end == sseContinue; ++calls) player->RenderNextFrame();
  player->StopStreaming();

  EXPECT_EQ(end, sseQuit);
  EXPECT_GT(peak, 0.1f);  // the composite's sound was mixed
  ASSERT_EQ(middle->GetWidth(), 160);
  // The picture stands in its place (not the error frame's black and white), and light caption
  // pixels lie below it.
  const TColor32 background = middle->GetPixel(2, 2);
  EXPECT_NE(middle->GetPixel(80, 35), background);
  int32_t light = 0;
  for (int32_t y = 72; y < 120; ++y)
    for (int32_t x = 32; x < 128; ++x) {
      const TColor32 c = middle->GetPixel(x, y);
      if ((c & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) > 0xC0) ++light;
    }
  EXPECT_GT(light, 20);
}

}  // namespace
}  // namespace qb
