// A video in a show streamed by the single-frame player (non-real-time): every frame of the show
// shows the video frame of its time, the video's sound is mixed, and the show ends with the
// video.
#include <gtest/gtest.h>

#include <cmath>

#include "MusicTestPlayer.h"
#include "bitmap/Bitmap32.h"
#include "common/TempFolders.h"
#include "common/VideoClip.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/video/VideoImage.h"
#include "videoobject/VideoSlideShowObject.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "transitions/PictureTransitions.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb::test_video_in_player {
namespace {

// Each test writes a generated clip into the temp folder, makes it the only object of a show and
// pulls frames one call at a time until the frame callback reports a state other than sseContinue.
// The callbacks gather one centre pixel per frame, so a position in that list serves as the frame
// number, and ClipGrey gives the grey expected there. Callbacks have to be set before the first
// RenderNextFrame, or the positions would shift.
class VideoInPlayer : public ::testing::Test {
 protected:
  // Runs after the fixture's members are constructed, so the unit scope below already exists when
  // the list is run.
  void SetUp() override { GetAfterInitialization()->RunList(true); }

  test::MusicFixture F;
  test::TempDir Dir{"video-in-player"};
  // Declared last and therefore destroyed first: the scope ends while the temp folder and the
  // music fixture still exist.
  UnitScope Objects{&FileAccessUnit, &AfterInitializationUnit, &PluginsUnit, &ObjectPluginsUnit,
                    &FileFormatListUnit, &BitmapFXUnit, &VideoImageUnit, &VideoSlideShowObjectUnit};
};

TEST_F(VideoInPlayer, EveryFrameShowsTheVideoFrameOfItsTime) {
  const std::string clip = Dir / "clip4.mkv";
  test::ClipSpec spec;
  spec.Frames = 100;  // 4 s
  test::MakeClip(clip, spec);

  Owned<TSlideShow> show(F.NewShow({}, 0));
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  // The render loop leaves on the first state that is not sseContinue, and the test expects that
  // state to be sseQuit.
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* v = New<TSimpleVideoSlideShowObject>();
  show->Objects()->Add(v);
  v->SetFilename(clip);
  v->SetFadeOutBackgroundMusic(false);
  // The pixel comparison is exact from frame 2 on, so no blend may cover the first frames.
  v->SetTransition(nullptr);
  // 100 frames over 4000 ms make 40 ms a frame, which the expected number of calls below relies
  // on.
  ASSERT_EQ(v->GetDuration(), 4000);

  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  TSlideShowEnd end = sseContinue;
  std::vector<uint32_t> centre;
  float peak = 0;
  player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
    // The mask drops the alpha byte, leaving a plain RGB value to compare.
    centre.push_back(Frame->GetPixel(Frame->GetWidth() / 2, Frame->GetHeight() / 2) & 0xFFFFFF);
    end = Stats.SlideShowState;
  });
  player->SetOnSoundReady([&](TObject*, const float* Buffer, int32_t Channels, int32_t Length) {
    // Length counts samples per channel, hence the product. Silence would leave the peak at 0.
    for (int32_t i = 0; i < Length * Channels; ++i) peak = std::max(peak, std::fabs(Buffer[i]));
  });
  player->SetSoundEnabled(true);
  player->StartStreaming(show.get(), true, 160, 120, nullptr, 0);
  int32_t calls = 0;
  // The limit of 400 stops a show that never reports its end. The call that reports it is counted
  // too, giving 100 + 3 = 103.
  for (; calls < 400 && end == sseContinue; ++calls) player->RenderNextFrame();
  player->StopStreaming();

  EXPECT_EQ(end, sseQuit);
  EXPECT_EQ(calls, 4000 / 40 + 3);
  EXPECT_GT(peak, 0.05f);
  // Frame n of the show (25 frames per second, as the clip) shows the clip's frame n; the
  // player's first frame may still be empty.
  ASSERT_GE(centre.size(), 100u);
  int32_t matching = 0;
  // Positions 2 to 99 are 98 frames, and each one has to match.
  for (size_t i = 2; i < 100; ++i) {
    const uint32_t g = test::ClipGrey(static_cast<int64_t>(i));
    if (centre[i] == (g << 16 | g << 8 | g)) ++matching;
  }
  EXPECT_EQ(matching, 98);
}

TEST_F(VideoInPlayer, AVideoWithAnEntryTransitionPlaysToItsEnd) {
  const std::string clip = Dir / "clip2.mkv";
  test::ClipSpec spec;
  spec.Frames = 50;
  spec.Audio = false;
  test::MakeClip(clip, spec);
  Owned<TSlideShow> show(F.NewShow({}, 0));
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  auto* v = New<TSimpleVideoSlideShowObject>();
  show->Objects()->Add(v);
  v->SetFilename(clip);
  v->SetFadeOutBackgroundMusic(false);
  auto* fade = New<TAlphablendingTransitionPlugin>();
  // At 40 ms a frame the transition covers about the first 25 of the clip's 50 frames.
  fade->SetDuration(1000);
  v->SetTransition(fade);

  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  TSlideShowEnd end = sseContinue;
  std::vector<uint32_t> centre;
  player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
    centre.push_back(Frame->GetPixel(Frame->GetWidth() / 2, Frame->GetHeight() / 2) & 0xFFFFFF);
    end = Stats.SlideShowState;
  });
  player->StartStreaming(show.get(), true, 160, 120, nullptr, 0);
  int32_t calls = 0;
  for (; calls < 400 && end == sseContinue; ++calls) player->RenderNextFrame();
  player->StopStreaming();
  EXPECT_EQ(end, sseQuit);
  ASSERT_GE(centre.size(), 50u);
  // The transition was prepared on the video's decoder thread; after it the video's own frames.
  EXPECT_NE(v->GetTransition(), nullptr);
  // These lie at 1200, 1600 and 1960 ms, past the 1000 ms transition; 49 is the clip's last frame.
  for (const size_t i : {30u, 40u, 49u}) {
    const uint32_t g = test::ClipGrey(static_cast<int64_t>(i));
    EXPECT_EQ(centre[i], g << 16 | g << 8 | g) << i;
  }
}

}  // namespace
}  // namespace qb::test_video_in_player
