// Single-frame players: frame times at a fixed rate, the end of the show, the sound captured by
// the tap and pumped up to each frame's time, and the failures of the tap.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "MusicTestPlayer.h"
#include "core/InterfaceFactory.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShowProperties.h"
#include "media/sound/Sounds.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

using test::MusicFixture;

// Records what a player hands out.
struct Recorder {
  explicit Recorder(TSingleFrameSlideShowPlayer& P) {
    P.SetOnFrameReady([this](TObject*, TBitmap32* Frame, const TFrameStatistics& S) {
      EXPECT_NE(Frame, nullptr);
      Times.push_back(S.StartTime);
      Numbers.push_back(S.FrameNumber);
      Durations.push_back(S.FrameDuration);
      States.push_back(S.SlideShowState);
    });
    P.SetOnSoundReady([this](TObject*, const float* Buffer, int32_t Channels, int32_t Length) {
      ++Blocks;
      BlockLengths.push_back(Length);
      EXPECT_EQ(Channels, 2);
      for (int32_t i = 0; i < Length * Channels; ++i) Peak = std::max(Peak, std::fabs(Buffer[i]));
    });
    P.SetOnPlayerExit([this](TObject*) { ++Exits; });
  }
  std::vector<int32_t> Times, Numbers, Durations, BlockLengths;
  std::vector<TSlideShowEnd> States;
  int32_t Blocks = 0;
  int32_t Exits = 0;
  float Peak = 0;
};

// A show of one placeholder of Duration ms, ending as End says, with the given songs.
TSlideShow* PlaceholderShow(MusicFixture& F, int32_t Duration, TSlideShowEnd End,
                            const std::vector<std::string>& Songs = {}) {
  TSlideShow* show = F.NewShow(Songs, 0);
  auto* placeholder = New<TDummySlideShowObject>();
  placeholder->SetDuration(Duration);
  show->Objects()->Add(placeholder);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(End);
  return show;
}

class SingleFramePlayer : public ::testing::Test {
 protected:
  MusicFixture F;
};

// Frame n shows the start time + n x 1000 / rate ms, whatever the frame cost; rate 0 keeps the
// start time.
TEST_F(SingleFramePlayer, FramesShowTheirTimeAtTheFrameRate) {
  struct Case {
    float Rate;
    int32_t Start;
    std::vector<int32_t> Times;
    int32_t Duration;
  };
  const Case cases[] = {{25.0f, 0, {0, 40, 80}, 40},
                        {30.0f, 0, {0, 33, 67, 100}, 33},
                        {25.0f, 1000, {1000, 1040, 1080}, 40},
                        {0.0f, 500, {500, 500, 500}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rate);
    Owned<TSlideShow> show(PlaceholderShow(F, 10000, sseQuit));
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    Recorder rec(*player);
    player->SetFramerate(c.Rate);
    player->StartStreaming(show.get(), false, 64, 48, nullptr, c.Start);
    EXPECT_EQ(player->GetPaintBuffer()->GetWidth(), 64);
    for (size_t i = 0; i < c.Times.size(); ++i) player->RenderNextFrame();
    EXPECT_EQ(rec.Times, c.Times);
    ASSERT_EQ(rec.Numbers.size(), c.Times.size());
    for (size_t i = 0; i < rec.Numbers.size(); ++i) EXPECT_EQ(rec.Numbers[i], static_cast<int32_t>(i));
    for (int32_t d : rec.Durations) EXPECT_EQ(d, c.Duration);
    EXPECT_EQ(player->FrameCount(), static_cast<int32_t>(c.Times.size()));
    EXPECT_EQ(rec.Exits, 0);
    player->StopStreaming();
  }
}

// The end of the show: the last object still plays at its end time and the empty list is noticed
// a frame later, so a show of L ms leaves sseContinue in floor(L / 40) + 3 frames. A repeat
// restarts and then quits (a single-frame player does not loop); either way the exit handler
// runs once.
TEST_F(SingleFramePlayer, TheEndRestartsOrQuitsAndReportsTheExit) {
  for (TSlideShowEnd end : {sseRepeat, sseQuit}) {
    SCOPED_TRACE(static_cast<int>(end));
    Owned<TSlideShow> show(PlaceholderShow(F, 200, end));
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    Recorder rec(*player);
    player->StartStreaming(show.get(), false, 32, 32, nullptr, 0);
    int32_t calls = 0;
    while (calls < 100 && (calls == 0 || rec.States.back() == sseContinue)) {
      player->RenderNextFrame();
      ++calls;
    }
    EXPECT_EQ(calls, 200 / 40 + 3);
    EXPECT_EQ(rec.States.back(), end);
    EXPECT_EQ(rec.Exits, 1);
    EXPECT_TRUE(player->IsPlayerQuit());
    player->StopStreaming();
  }
}

// With sound on, the tap hands out 256-sample blocks and each frame mixes until the sound has
// reached the next frame's time (at most one block beyond); the song is heard. Without sound
// there is no tap and nothing is mixed.
TEST_F(SingleFramePlayer, PumpsTheSoundUpToEachFramesTime) {
  const std::string song = F.Song("song.wav", 300);
  for (bool sound : {true, false}) {
    SCOPED_TRACE(sound);
    Owned<TSlideShow> show(PlaceholderShow(F, 10000, sseQuit, {song}));
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    Recorder rec(*player);
    player->SetSoundEnabled(sound);
    player->StartStreaming(show.get(), false, 32, 32, nullptr, 0);
    EXPECT_EQ(player->DSPUnit() != nullptr, sound);
    for (int32_t i = 0; i < 10; ++i) {
      player->RenderNextFrame();
      const float showTime = static_cast<float>(player->GetSlideShowTime());
      if (sound) {
        EXPECT_GE(player->GetSoundTime(), showTime) << i;
        EXPECT_LT(player->GetSoundTime(), showTime + 256 * 1000.0f / 44100) << i;
      }
    }
    if (sound) {
      for (int32_t l : rec.BlockLengths) EXPECT_EQ(l, 256);
      EXPECT_EQ(player->SoundSamples(), 256 * rec.Blocks);
      EXPECT_GT(rec.Peak, 0.1f);
    } else {
      EXPECT_EQ(rec.Blocks, 0);
      EXPECT_EQ(player->GetSoundTime(), 0.0f);
    }
    player->StopStreaming();
    EXPECT_EQ(player->DSPUnit(), nullptr);
  }
}

// A sound system whose handle the layer does not know: the tap cannot be made.
class TTapRefusingSoundSystem : public TSoundSystem {
  QB_CLASS(TTapRefusingSoundSystem, TSoundSystem)
 public:
  TTapRefusingSoundSystem() : TSoundSystem(std::string(), false) {}
  FMOD_SYSTEM* Handle() override { return nullptr; }
};

class TTapRefusingPlayer : public TSingleFrameStreamingSlideShowPlayer {
  QB_CLASS(TTapRefusingPlayer, TSingleFrameStreamingSlideShowPlayer)
 public:
  void InitSoundSystem() override {
    Ref<ISoundSystem> system(New<TTapRefusingSoundSystem>());
    system->Initialize(false, snd::OUTPUT_NOSOUND_NRT, 0, 0, 0, 2, 3, 0, nullptr);
    FSoundSystem = system;
  }
};

// The silences of a repeating play list in the mixed sound: two songs of 300 ms, each to be
// followed by 200 ms before the next song starts, also the last one before the list starts
// again. Every pause lasts the set time (the schedule runs once a frame: up to a frame longer).
TEST_F(SingleFramePlayer, ARepeatedPlayListPausesAfterItsLastSongToo) {
  const std::string a = F.Song("a.wav", 300), b = F.Song("b.wav", 300);
  Owned<TSlideShow> show(F.NewShow({a, b}, 200));
  MusicFixture::Music(show.get())->AutoRepeatList = true;
  auto* placeholder = New<TDummySlideShowObject>();
  placeholder->SetDuration(10000);
  show->Objects()->Add(placeholder);
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  std::vector<float> left;
  player->SetOnSoundReady([&](TObject*, const float* Buffer, int32_t Channels, int32_t Length) {
    for (int32_t i = 0; i < Length; ++i) left.push_back(Buffer[i * Channels]);
  });
  player->SetSoundEnabled(true);
  player->StartStreaming(show.get(), false, 32, 32, nullptr, 0);
  while (player->GetSoundTime() < 2400) player->RenderNextFrame();
  player->StopStreaming();
  // Runs of silence longer than 10 ms after the first sound, in ms.
  std::vector<double> pauses;
  size_t quietFrom = 0;
  bool heard = false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (std::fabs(left[i]) < 1e-4f) continue;
    if (heard && i - quietFrom > 441) pauses.push_back((i - quietFrom) * 1000.0 / 44100);
    heard = true;
    quietFrom = i + 1;
  }
  RecordProperty("pauses_ms", ::testing::PrintToString(pauses));
  // A 0-300, B 500-800, A 1000-1300, B 1500-1800, A 2000-2300.
  ASSERT_EQ(pauses.size(), 4u) << ::testing::PrintToString(pauses);
  for (double p : pauses) {
    EXPECT_GE(p, 190.0) << ::testing::PrintToString(pauses);
    EXPECT_LE(p, 290.0) << ::testing::PrintToString(pauses);
  }
}

// A tap that cannot be made is a critical sound-system error and leaves the player silent; a tap
// that stops receiving the mix does not make the frame pump for ever.
TEST_F(SingleFramePlayer, AFailingTapIsReportedAndNeverPumpsForEver) {
  {
    Owned<TSlideShow> show(PlaceholderShow(F, 10000, sseQuit));
    Owned<TErrorCounter> errors(New<TErrorCounter>());  // outlives the player's reference
    Owned<TTapRefusingPlayer> player(New<TTapRefusingPlayer>());
    player->SetPlayerErrorCounter(Ref<IErrorCounter>(static_cast<IErrorCounter*>(errors.get())));
    player->SetSoundEnabled(true);
    player->StartStreaming(show.get(), false, 16, 16, nullptr, 0);
    EXPECT_FALSE(player->SoundEnabled());
    EXPECT_EQ(player->DSPUnit(), nullptr);
    ASSERT_EQ(errors->ErrorCount(etCriticalError), 1);
    std::string message;
    int32_t code = 0;
    TObject* data = nullptr;
    ASSERT_TRUE(errors->GetError(0, etCriticalError, message, code, data));
    EXPECT_EQ(message, "Soundsystemfehler: " + GetFMODErrorText(snd::SR_ERR_INVALID_HANDLE));
    EXPECT_EQ(code, SoundSystemErrorCode);
    player->RenderNextFrame();
    player->RenderNextFrame();
    EXPECT_EQ(player->GetSoundTime(), 0.0f);
    player->StopStreaming();
  }
  {
    Owned<TSlideShow> show(PlaceholderShow(F, 10000, sseQuit));
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    player->SetSoundEnabled(true);
    player->StartStreaming(show.get(), false, 16, 16, nullptr, 0);
    ASSERT_NE(player->DSPUnit(), nullptr);
    player->RenderNextFrame();
    const float before = player->GetSoundTime();
    snd::DSP_SetActive(player->DSPUnit(), false);  // the mix no longer reaches the tap
    player->RenderNextFrame();
    player->RenderNextFrame();
    EXPECT_EQ(player->GetSoundTime(), before);
    EXPECT_TRUE(player->SoundEnabled());
    player->StopStreaming();
  }
}

// The interface factory hands out a new streaming player per request; the last reference frees
// it.
TEST_F(SingleFramePlayer, TheCreatorHandsOutAStreamingPlayerInInterfaceMode) {
  Owned<TSlideShow> show(PlaceholderShow(F, 10000, sseQuit));
  Ref<TSingleFrameStreamingSlideShowPlayerCreator> creator(New<TSingleFrameStreamingSlideShowPlayerCreator>());
  Ref<ISingleFrameStreamingSlideShowPlayer> a = Query<ISingleFrameStreamingSlideShowPlayer>(creator->CreateInterface());
  Ref<ISingleFrameStreamingSlideShowPlayer> b = Query<ISingleFrameStreamingSlideShowPlayer>(creator->CreateInterface());
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(Query<ISingleFrameSlideShowPlayer>(a));
  a->SetFramerate(50.0f);
  EXPECT_EQ(a->GetFramerate(), 50.0f);
  a->StartStreaming(show.get(), true, 20, 10, nullptr, 0);
  a->RenderNextFrame();
  a->RenderNextFrame();
  Ref<IBitmap32> frame = a->CurrentFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(AsTBitmap32(frame.get())->GetWidth(), 20);
  a->StopStreaming();
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// The frame-rate display of the software output: a light box at the top left with the figure in
// dark letters over it (a dark figure in a dark box could not be read).
TEST_F(SingleFramePlayer, TheFrameRateDisplayIsDarkTextOnALightBox) {
  Owned<TSlideShow> show(PlaceholderShow(F, 10000, sseQuit));
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->SetShowFramesPerSecond(true);
  player->StartStreaming(show.get(), false, 160, 60, nullptr, 0);
  for (int i = 0; i < 3; ++i) player->RenderNextFrame();
  TBitmap32* frame = player->GetPaintBuffer();
  const int h = frame->TextHeight("Wg");
  ASSERT_GT(h, 4);
  int light = 0, dark = 0;
  for (int y = 1; y < h - 1; ++y)
    for (int x = 1; x < 99; ++x) {
      const TColor32 c = frame->GetPixel(x, y);
      const int luma = (int((c >> 16) & 0xFF) * 3 + int((c >> 8) & 0xFF) * 6 + int(c & 0xFF)) / 10;
      light += luma > 200;
      dark += luma < 80;
    }
  const int inside = 98 * (h - 2);
  EXPECT_GT(light, inside / 2) << "the box is not light";
  EXPECT_GT(dark, 20) << "the figure has no dark letters";
  EXPECT_LT(dark, inside / 2);
  player->StopStreaming();
}

}  // namespace
}  // namespace qb
