// The picture object with caption and sound played by the single-frame player: the player plays
// its expansion (separate objects, or a collage of picture and caption beside the sound), the
// caption shows, the sound is heard, the show ends on time, and the played document with the
// expansion goes away cleanly (the sanitizers of the dev build watch the frees).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "MusicTestPlayer.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "objects/PictureSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

struct Played {
  std::vector<std::vector<TColor32>> Frames;
  int32_t Calls = 0;
  TSlideShowEnd End = sseContinue;
  float Peak = 0;
};

class PictureObjectPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  void TearDown() override { platform::UseSystemFonts(); }

  // One picture object of 2000 ms: a picture, a caption and a 1-second tone.
  Played Play(bool Blend, const std::string& Caption) {
    Owned<TSlideShow> show(F.NewShow({}, 0));
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    auto* o = New<TPictureSlideShowObject>();
    show->Objects()->Add(o);
    o->SetFilename(std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png");
    o->PictureComponent()->SetTransition(nullptr);
    o->SetBlendInWithPicture(Blend);
    o->TextComponent()->SetText(Caption);
    o->TextComponent()->SetComplexVectorTextEffect(nullptr);
    o->SoundComponent()->SetSoundFilename(F.Song("ton.wav", 1000));
    o->SoundComponent()->SetUseSoundLength(false);
    o->SoundComponent()->SetFadeOutBackgroundMusic(false);
    o->SetDuration(2000);

    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    Played p;
    player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
      p.Frames.emplace_back(Frame->Bits(), Frame->Bits() + Frame->GetWidth() * Frame->GetHeight());
      p.End = Stats.SlideShowState;
    });
    player->SetOnSoundReady([&](TObject*, const float* Buffer, int32_t Channels, int32_t Length) {
      for (int32_t i = 0; i < Length * Channels; ++i) p.Peak = std::max(p.Peak, std::fabs(Buffer[i]));
    });
    player->SetSoundEnabled(true);
    player->StartStreaming(show.get(), true, 160, 120, nullptr, 0);
    while (p.Calls < 500 && p.End == sseContinue) {
      player->RenderNextFrame();
      ++p.Calls;
    }
    player->StopStreaming();
    return p;
  }

  // Plays pictures of Files, one after the other, with an error counter; answers its entries
  // ("code text").
  std::vector<std::string> PlayReporting(const std::vector<std::string>& Files,
                                         const std::vector<std::string>& Music = {}) {
    Owned<TSlideShow> show(F.NewShow(Music, 0));
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    for (const std::string& file : Files) {
      auto* o = New<TPictureSlideShowObject>();
      show->Objects()->Add(o);
      o->SetFilename(file);
      o->SetDuration(400);
    }
    Owned<TErrorCounter> errors(New<TErrorCounter>());  // outlives the player's reference
    {
      Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
      player->SetPlayerErrorCounter(Ref<IErrorCounter>(static_cast<IErrorCounter*>(errors.get())));
      player->SetSoundEnabled(!Music.empty());
      TSlideShowEnd end = sseContinue;
      player->SetOnFrameReady([&](TObject*, TBitmap32*, const TFrameStatistics& Stats) { end = Stats.SlideShowState; });
      player->StartStreaming(show.get(), true, 160, 120, nullptr, 0);
      for (int i = 0; i < 200 && end == sseContinue; ++i) player->RenderNextFrame();
      player->StopStreaming();
    }
    std::vector<std::string> entries;
    for (TErrorType kind : {etCriticalError, etWarning, etHint})
      for (int32_t i = 0; i < errors->ErrorCount(kind); ++i) {
        std::string text;
        int32_t code = 0;
        TObject* data = nullptr;
        errors->GetError(i, kind, text, code, data);
        // The default watermark's picture is a resource this test program does not carry.
        if (text.find("*resource") == std::string::npos) entries.push_back(std::to_string(code) + " " + text);
      }
    return entries;
  }

  test::MusicFixture F;
  UnitScope Objects{&FileAccessUnit,        &AfterInitializationUnit, &PluginsUnit,
                    &ObjectPluginsUnit,     &FileFormatListUnit,      &PictureDecodersUnit,
                    &BitmapFXUnit,          &PathTextEffectsUnit,     &VectorTextEffectsUnit,
                    &SoundSlideShowObjectUnit, &PicSlideShowObjectUnit, &TextSlideShowObjectUnit,
                    &MergeSlideShowObjectUnit, &PictureSlideShowObjectUnit};
};

// The single-frame player's error counter hears what the pictures it plays report, as the
// player windows' counters do: a missing file and a damaged one, each once, a good one not.
TEST_F(PictureObjectPlay, MissingAndDamagedPicturesReachTheSingleFramePlayersErrorCounter) {
  const std::string good = std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png";
  const std::string missing = F.Dir + "/weg.jpg";
  const std::string damaged = F.Dir + "/kaputt.jpg";
  {
    std::ofstream out(damaged, std::ios::binary);
    out << "\xFF\xD8\xFF\xE0 not a picture at all";
  }
  const std::vector<std::string> entries = PlayReporting({good, missing, damaged, good});
  EXPECT_EQ(entries, (std::vector<std::string>{"101 Die Datei \"" + missing + "\" kann nicht gefunden werden.",
                                               "1002 Die Datei \"" + damaged + "\" kann nicht geladen werden."}));
}

// Background music that does not open (an empty file, bytes that are no sound) plays as silence,
// and the error counter says which song it was; a good song says nothing.
TEST_F(PictureObjectPlay, MusicThatDoesNotPlayIsReported) {
  const std::string good = std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png";
  const std::string empty = F.Dir + "/leer.ogg";
  const std::string damaged = F.Dir + "/kaputt.mp3";
  std::ofstream(empty, std::ios::binary).flush();
  std::ofstream(damaged, std::ios::binary) << std::string(4000, 'x');
  const std::vector<std::string> entries = PlayReporting({good}, {empty, F.Song("gut.wav", 300), damaged});
  const auto entry = [](const std::string& File) {
    return "1002 Die Musikdatei \"" + File + "\" fehlt, ist leer oder beschädigt und kann nicht abgespielt werden.";
  };
  EXPECT_EQ(entries, (std::vector<std::string>{entry(empty), entry(damaged)}));
}

TEST_F(PictureObjectPlay, TheExpansionPlaysPictureCaptionAndSoundSeparateOrBlended) {
  for (bool blend : {false, true}) {
    SCOPED_TRACE(blend ? "blended" : "separate");
    const Played with = Play(blend, "Hallo Welt");
    EXPECT_EQ(with.End, sseQuit);
    EXPECT_GT(with.Peak, 0.1f) << "the sound is heard";
    const Played without = Play(blend, "");
    EXPECT_EQ(without.Calls, 2000 / 40 + 3);
    // A caption at its default place is laid out once its picture is placed (it depends on the
    // picture's play object, as one below the picture does), so in the separate build its object
    // may end a frame after the picture's.
    EXPECT_GE(with.Calls, without.Calls);
    ASSERT_LE(with.Calls, without.Calls + 1);
    // The picture shows in both; the caption changes the frame.
    const std::vector<TColor32>& a = with.Frames[25];
    const std::vector<TColor32>& b = without.Frames[25];
    EXPECT_NE(a, b);
    int32_t lit = 0;
    for (TColor32 c : b) lit += (c & 0x00FFFFFFu) != 0;
    EXPECT_GT(lit, static_cast<int32_t>(b.size()) / 2) << "the picture fills the frame";
  }
}

}  // namespace
}  // namespace qb
