// A whole show streamed by the single-frame player: three pictures with transitions, a text and a
// generated song. The show of L ms leaves sseContinue in floor(L / 40) + 3 frames at 25 frames
// per second (the last object still plays at L, the empty list is noticed a frame later), the
// sound is heard, and two runs give the same frames.
#include <gtest/gtest.h>

#include <cmath>

#include "MusicTestPlayer.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "transitions/PictureTransitions.h"

namespace qb {
namespace {

struct Stream {
  std::vector<uint64_t> Frames;  // a hash per frame
  int32_t Calls = 0;
  TSlideShowEnd End = sseContinue;
  float Peak = 0;
  int64_t Samples = 0;
};

uint64_t Hash(TBitmap32* B) {
  uint64_t h = 1469598103934665603ull;
  const size_t n = static_cast<size_t>(B->GetWidth()) * static_cast<size_t>(B->GetHeight());
  for (size_t i = 0; i < n; ++i) h = (h ^ B->Bits()[i]) * 1099511628211ull;
  return h;
}

class SingleFrameEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  void TearDown() override { platform::UseSystemFonts(); }

  // Picture, picture, text, picture, 3000 ms each, every picture coming in with a 1-second
  // cross-fade; one 3-second song.
  TSlideShow* NewShow() {
    TSlideShow* show = F.NewShow({F.Song("song.wav", 3000)}, 0);
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    const std::string pictures = std::string(QB_TEST_DATA_DIR) + "/pictures/";
    const char* files[] = {"picture_still.png", "picture_pan.png", nullptr, "picture_transition.png"};
    for (const char* file : files) {
      if (!file) {
        auto* text = New<TTextSlideShowObject>();
        text->SetText("Ende gut");
        text->SetDuration(3000);
        show->Objects()->Add(text);
        continue;
      }
      auto* picture = New<TExtPicSlideShowObject>();
      picture->SetFilename(pictures + file);
      picture->SetDuration(3000);
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(1000);
      picture->SetTransition(fade);  // every picture fades in (the first one from black)
      show->Objects()->Add(picture);
    }
    return show;
  }

  Stream Play() {
    Owned<TSlideShow> show(NewShow());
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    Stream s;
    player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
      s.Frames.push_back(Hash(Frame));
      s.End = Stats.SlideShowState;
    });
    player->SetOnSoundReady([&](TObject*, const float* Buffer, int32_t Channels, int32_t Length) {
      for (int32_t i = 0; i < Length * Channels; ++i) s.Peak = std::max(s.Peak, std::fabs(Buffer[i]));
      s.Samples += Length;
    });
    player->SetSoundEnabled(true);
    player->StartStreaming(show.get(), true, 160, 120, nullptr, 0);
    while (s.Calls < 1000 && s.End == sseContinue) {
      player->RenderNextFrame();
      ++s.Calls;
    }
    player->StopStreaming();
    return s;
  }

  test::MusicFixture F;
  UnitScope Objects{&FileAccessUnit,      &AfterInitializationUnit, &PluginsUnit,    &ObjectPluginsUnit,
                    &FileFormatListUnit,  &PictureDecodersUnit,     &BitmapFXUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit, &PicSlideShowObjectUnit,
                    &TextSlideShowObjectUnit};
};

TEST_F(SingleFrameEndToEnd, StreamsTheWholeShowWithSoundTheSameEveryRun) {
  const Stream first = Play();
  constexpr int32_t kLength = 4 * 3000;
  EXPECT_EQ(first.Calls, kLength / 40 + 3);
  EXPECT_EQ(first.End, sseQuit);
  EXPECT_GT(first.Peak, 0.1f);
  // The song was mixed for the whole stream (up to the time after the last frame).
  EXPECT_GE(first.Samples, static_cast<int64_t>(first.Calls) * 44100 / 25);
  // The pictures and the text change the frame while the show runs.
  ASSERT_EQ(first.Frames.size(), static_cast<size_t>(first.Calls));
  EXPECT_NE(first.Frames[10], first.Frames[110]);
  EXPECT_NE(first.Frames[110], first.Frames[190]);
  EXPECT_NE(first.Frames[5], first.Frames[15]);   // the first picture fading in
  EXPECT_NE(first.Frames[76], first.Frames[80]);  // inside the cross-fade into the second picture

  const Stream second = Play();
  EXPECT_EQ(second.Frames, first.Frames);
}

// Frame n shows the show at n x 40 ms, the first picture's transition included: a white picture
// fading in from black over 1.5 s is, in each frame, as bright as the fade has come (its alpha,
// p x 255), and white once the fade is over. Every frame is opaque, as a player window's is: a
// frame whose pixels took the fade's alpha looks white wherever it is shown over white.
TEST_F(SingleFrameEndToEnd, TheFirstPictureFadesInFromBlack) {
  const std::string white = F.Dir + "/white.bmp";
  {
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(32, 24);
    b->Clear(0xFFFFFFFFu);
    b->SaveToFile(white);
  }
  Owned<TSlideShow> show(F.NewShow({}, 0));
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* picture = New<TExtPicSlideShowObject>();
  picture->SetFilename(white);
  picture->SetDuration(3000);
  auto* fade = New<TAlphablendingTransitionPlugin>();
  fade->SetDuration(1500);
  picture->SetTransition(fade);
  show->Objects()->Add(picture);

  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  // Per frame: the mean of red, green and blue (0..255) and the least alpha.
  std::vector<std::pair<double, uint32_t>> frames;
  player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics&) {
    double sum = 0;
    uint32_t alpha = 255;
    const size_t n = static_cast<size_t>(Frame->GetWidth()) * static_cast<size_t>(Frame->GetHeight());
    for (size_t i = 0; i < n; ++i) {
      const uint32_t c = Frame->Bits()[i];
      sum += ((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF);
      alpha = std::min(alpha, c >> 24);
    }
    frames.emplace_back(sum / (3.0 * static_cast<double>(n)), alpha);
  });
  // Not a copy: a copied show gets the program's watermark back.
  player->StartStreaming(show.get(), false, 80, 60, nullptr, 0);
  for (int i = 0; i < 45; ++i) player->RenderNextFrame();
  player->StopStreaming();
  ASSERT_EQ(frames.size(), 45u);
  for (const int frame : {0, 1, 5, 18, 30, 44}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    const double expected = std::min(frame * 40 / 1500.0, 1.0) * 255;
    EXPECT_NEAR(frames[static_cast<size_t>(frame)].first, expected, 2.0);
    EXPECT_GE(frames[static_cast<size_t>(frame)].second, 254u);  // opaque, but for the blend's rounding
  }
}

}  // namespace
}  // namespace qb
