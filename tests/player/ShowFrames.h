#pragma once
// Single frames of small shows played by the single-frame player (software drawing), for tests
// that look at what lands where in the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../transitions/PngFiles.h"
#include "MusicTestPlayer.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "transitions/PictureTransitions.h"
#include "streams/files/FileAccess.h"
#include "streams/files/ResourceFileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb::test {

struct Box {
  int32_t Left = INT32_MAX, Top = INT32_MAX, Right = -1, Bottom = -1;  // Right and Bottom inclusive
  int64_t Count = 0;
  void Add(int32_t X, int32_t Y) {
    Left = std::min(Left, X);
    Top = std::min(Top, Y);
    Right = std::max(Right, X);
    Bottom = std::max(Bottom, Y);
    ++Count;
  }
  double Width() const { return Right - Left + 1; }
  double Height() const { return Bottom - Top + 1; }
};

inline uint8_t Channel(TColor32 C, int Shift) { return static_cast<uint8_t>(C >> Shift); }

inline bool Differs(TColor32 A, TColor32 B) {
  for (int s : {0, 8, 16})
    if (std::abs(int(Channel(A, s)) - int(Channel(B, s))) > 2) return true;
  return false;
}

// The folder the frame pictures are written to (the test run's temp folder); not test::TempDir,
// which makes a fresh folder of its own.
inline std::string FramesDir() {
  const char* t = std::getenv("QB_TEST_TMP");
  return t && *t ? t : "/tmp";
}

class ShowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
    if (Ref<IExtendableFileAccess> handlers = GetExtendableFileAccess())
      handlers->RegisterHandler(TResourceFileAccessHandler::StaticClass());
  }
  void TearDown() override { platform::UseSystemFonts(); }

  // A uniform opaque picture file of the given colour.
  std::string Plain(const std::string& Name, int32_t W, int32_t H, TColor32 Colour) {
    TBitmap32Imp b;
    b.SetSize(W, H);
    b.Clear(Colour);
    const std::string file = F.Dir + "/" + Name;
    EXPECT_TRUE(WritePng(file, b));
    return file;
  }

  // The frame at Time of a show of one picture of 6000 ms (with its transition, or none).
  std::vector<TColor32> Frame(const std::vector<std::string>& Files, bool Watermark, int32_t W, int32_t H, int32_t Time,
                              TTransitionPlugin* Transition = nullptr, bool Fade = false) {
    Owned<TSlideShow> show(F.NewShow({}, 0));
    auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
    settings->SetSlideShowEnd(sseQuit);
    settings->SetRatioX(W);
    settings->SetRatioY(H);
    auto* chapter = New<TParallelSlideShowObject>();
    show->Objects()->Add(chapter);
    chapter->CreateCollection();
    int32_t track = 0;
    for (const std::string& file : Files) {
      auto* picture = New<TExtPicSlideShowObject>();
      picture->SetFilename(file);
      picture->SetDuration(6000);
      picture->SetTrack(track);
      const bool top = track == static_cast<int32_t>(Files.size()) - 1 && track > 0;
      picture->SetTransition(top ? Transition : nullptr);
      picture->SetFillBackgroundMode(fbOff);
      if (top && Fade) {
        TTransparencyTrack* fade = picture->CreateTransparency();
        for (const auto& [t, v] : {std::pair{0, 128}, std::pair{6000, 128}}) {
          TTimeInteger* k = fade->Add();
          k->SetTime(t);
          k->SetValue(v);
        }
      }
      chapter->Collection()->Add(picture);
      ++track;
    }
    if (Transition && Files.size() < 2) delete Transition;
    chapter->SetDuration(6000);
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    // A played copy always carries the document's watermark; the player decides whether to lay
    // it over the show.
    player->SetAllowApplyWatermarks(Watermark);
    std::vector<TColor32> frame;
    // Objects are prepared in the time between frames: the show starts a few frames early and
    // the frame of Time is kept.
    player->SetOnFrameReady([&](TObject*, TBitmap32* B, const TFrameStatistics& Stats) {
      if (!frame.empty() || Stats.StartTime < Time) return;
      frame.assign(B->Bits(), B->Bits() + size_t(B->GetWidth()) * size_t(B->GetHeight()));
      Last.SetSize(B->GetWidth(), B->GetHeight());
      // Kept opaque, as a window shows it.
      for (size_t i = 0; i < frame.size(); ++i) Last.Bits()[i] = frame[i] | 0xFF000000u;
    });
    player->StartStreaming(show.get(), true, W, H, nullptr, std::max(0, Time - 200));
    for (int32_t i = 0; i < 20 && frame.empty(); ++i) player->RenderNextFrame();
    player->StopStreaming();
    return frame;
  }

  MusicFixture F;
  TBitmap32Imp Last;
  // The program's picture object (TPictureSlideShowObject) carries the watermarks, as in the
  // program.
  UnitScope Objects{&FileAccessUnit,           &AfterInitializationUnit,  &PluginsUnit,
                    &ObjectPluginsUnit,        &FileFormatListUnit,       &PictureDecodersUnit,
                    &BitmapFXUnit,             &PathTextEffectsUnit,      &VectorTextEffectsUnit,
                    &SoundSlideShowObjectUnit, &PicSlideShowObjectUnit,   &TextSlideShowObjectUnit,
                    &MergeSlideShowObjectUnit, &PictureSlideShowObjectUnit};
};

}  // namespace qb::test
