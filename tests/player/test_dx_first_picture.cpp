// The first frame of a show that starts with a picture carrying a caption: the GPU player's window
// (its device on EGL surfaceless, the presented frame read back) and the software player show the
// picture from their first frame on, never a black frame or the caption alone, and each later
// frame that shows anything shows the picture too; a first picture that comes in with a mask
// transition comes in alike on both.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "MusicTestPlayer.h"
#include "bitmap/Blend.h"
#include "common/ChannelDiff.h"
#include "common/ClockedDXPlayer.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/SlideShowProperties.h"
#include "document/SoundSlideShowObject.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
#include "media/sound/MusicPlayList.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Fonts.h"
#include "platform/gpu/GlGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/DXPlayerSupport.h"
#include "player/DXSlideShowPlayer.h"
#include "player/DXSlideShowPlayerWindow.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"
#include "transitions/MaskTransitions.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"

namespace qb::test_dx_first_picture {
namespace {

using namespace gpu;

constexpr int32_t kW = 320, kH = 240;
constexpr TColor32 kGreen = 0xFF28B43Cu;

using test::ChannelDiff;

// What a frame shows: the share of the picture's green above the caption's band (the lower
// third), the mean green channel there (how far a picture coming in has come), and whether
// anything at all is lit.
struct TFrameInk {
  double Green = 0;
  double MeanGreen = 0;
  bool Lit = false;
};

TFrameInk InkOf(const std::function<TColor32(int32_t, int32_t)>& Pixel) {
  TFrameInk ink;
  int32_t green = 0, points = 0;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const TColor32 p = Pixel(x, y);
      ink.Lit = ink.Lit || (p & 0xFFFFFF) != 0;
      if (y >= kH * 2 / 3) continue;
      ink.MeanGreen += (p >> 8) & 0xFF;
      ++points;
      green += ChannelDiff(p, kGreen) <= 8;
    }
  ink.Green = double(green) / points;
  ink.MeanGreen /= points;
  return ink;
}

class DXFirstPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UseOnlyFontFiles(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  void TearDown() override {
    platform::UseSystemFonts();
    d3d::SetGpuSystemCreator(nullptr);
    ResetDXPlayerSupport();
  }

  // A picture larger than the frame, so that its preparation scales it.
  std::string Picture(const std::string& Name, TColor32 Color) {
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(1600, 1200);
    b->Clear(Color);
    const std::string file = Dir / Name;
    b->SaveToFile(file);
    return file;
  }

  // A green picture with a caption, cut in (or coming in with Entry over its 2 s), then a blue
  // one, 2 s each.
  TSlideShow* NewShow(TTransitionPlugin* Entry = nullptr) {
    TSlideShow* show = F.NewShow({}, 0);
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* picture = New<TPictureSlideShowObject>();
    picture->SetFilename(Picture("green.bmp", kGreen));
    picture->SetDuration(2000);
    if (Entry) Entry->SetDuration(2000);
    picture->PictureComponent()->SetTransition(Entry);
    picture->TextComponent()->SetText("Am Strand");
    show->Objects()->Add(picture);
    auto* second = New<TPictureSlideShowObject>();
    second->SetFilename(Picture("blue.bmp", 0xFF2040C0u));
    second->SetDuration(2000);
    second->TextComponent()->SetText("Im Hafen");
    show->Objects()->Add(second);
    return show;
  }

  test::MusicFixture F;
  test::TempDir Dir;
  UnitScope Objects{&BlendUnit,
                    &BitmapUnit,
                    &FileAccessUnit,
                    &AfterInitializationUnit,
                    &PluginsUnit,
                    &ObjectPluginsUnit,
                    &FileFormatListUnit,
                    &PictureDecodersUnit,
                    &BitmapFXUnit,
                    &PathTextEffectsUnit,
                    &VectorTextEffectsUnit,
                    &TextSlideShowObjectUnit,
                    &PicSlideShowObjectUnit,
                    &MergeSlideShowObjectUnit,
                    &MusicPlayListUnit,
                    &SoundSlideShowObjectUnit,
                    &PictureSlideShowObjectUnit};
};

// The frames of the first picture's time (0 to 1960 ms, 40 ms apart) as each player presents them.
std::vector<TFrameInk> GpuFrames(TSlideShow* Show) {
  std::vector<TFrameInk> frames;
  Owned<test::TClockedDXPlayer> player(New<test::TClockedDXPlayer>());
  player->Threads = 0;  // the player's own preparation threads, as in the program
  player->SetSlideShow(Show, false);
  TOffscreenGpuWindow win{kW, kH};
  TfrmDXSlideShowPlayerWindow w(&win, player.get());
  w.WDX().SleepProc = [](int32_t) {};
  w.Settings.Window.FullScreen = false;
  w.Settings.Window.WindowWidth = kW;
  w.Settings.Window.WindowHeight = kH;
  w.Settings.ShowNavigation = dsnNone;
  w.InitWindow();
  w.FormActivate();
  for (int32_t now = 0; now < 2000; now += 40) {
    player->Now = now;
    EXPECT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
    Ref<IGpuSurface> sys;
    EXPECT_EQ(w.WDX().D3DDevice()->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys),
              D3D_OK);
    D3DLOCKED_RECT l;
    if (!sys || w.WDX().D3DDevice()->GetFrontBufferData(sys.get()) != D3D_OK || sys->LockRect(l) != D3D_OK) {
      ADD_FAILURE() << "the presented frame at " << now << " ms cannot be read back";
      break;
    }
    frames.push_back(InkOf([&](int32_t x, int32_t y) {
      return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch)[x];
    }));
    sys->UnlockRect();
  }
  w.DeInit();
  player->SetSlideShow(nullptr, false);
  return frames;
}

std::vector<TFrameInk> SoftwareFrames(TSlideShow* Show) {
  std::vector<TFrameInk> frames;
  Owned<TBitmap32SingleFrameSlideShowPlayer> player(New<TBitmap32SingleFrameSlideShowPlayer>());
  player->SetSize(kW, kH);
  player->SetSlideShow(Show, false);
  player->InitSlideShow(0, nullptr);
  player->StartSlideShow();
  while (player->GetSlideShowTime() < 2000 && !player->IsPlayerQuit()) {
    player->NextFrame();
    TBitmap32* b = player->GetPaintBuffer();
    frames.push_back(InkOf([b](int32_t x, int32_t y) { return b->GetPixel(x, y); }));
  }
  player->DeInitSlideShow();
  player->SetSlideShow(nullptr, false);
  return frames;
}

TEST_F(DXFirstPicture, EveryPlayerShowsTheFirstPictureFromItsFirstFrameOn) {
  struct TCase {
    const char* Name;
    std::vector<TFrameInk> (*Play)(TSlideShow*);
    bool Gpu;
  };
  for (const TCase& c :
       {TCase{"the GPU player's window", &GpuFrames, true}, TCase{"the software player", &SoftwareFrames, false}}) {
    SCOPED_TRACE(c.Name);
    if (c.Gpu) {
      d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
      ResetDXPlayerSupport();
      if (!IsDXPlayerSupported(nullptr)) {
        ADD_FAILURE() << "no OpenGL 3.3 on EGL surfaceless";
        continue;
      }
    }
    Owned<TSlideShow> show(NewShow());
    const std::vector<TFrameInk> frames = c.Play(show.get());
    ASSERT_GT(frames.size(), 10u);
    // The first frame already shows the picture (the caption's band below left out).
    EXPECT_GT(frames[0].Green, 0.9) << "the first frame lacks the picture";
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].Lit) {
        EXPECT_GT(frames[i].Green, 0.9) << "frame " << i << " shows something, but not the picture";
      }
    }
  }
}

// A first picture that comes in with a transition drawn by a map (a mask transition, which the
// random transition picks most often): on the GPU player it comes in as on the software player,
// frame by frame, never black for the transition's time and then all at once.
TEST_F(DXFirstPicture, AFirstPictureComingInByAMaskComesInAlikeOnEveryPlayer) {
  UnitScope masks{&MaskTransitionsUnit};
  std::vector<TFrameInk> played[2];
  for (const bool gpu : {true, false}) {
    SCOPED_TRACE(gpu ? "the GPU player's window" : "the software player");
    if (gpu) {
      d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
      ResetDXPlayerSupport();
      ASSERT_TRUE(IsDXPlayerSupported(nullptr)) << "no OpenGL 3.3 on EGL surfaceless";
    }
    Owned<TSlideShow> show(NewShow(New<TAlphablendingStar>()));
    played[gpu ? 0 : 1] = gpu ? GpuFrames(show.get()) : SoftwareFrames(show.get());
    ASSERT_GT(played[gpu ? 0 : 1].size(), 40u);
  }
  const std::vector<TFrameInk>& onCard = played[0];
  const std::vector<TFrameInk>& inMemory = played[1];
  // Halfway through, the picture has come in half-way on both.
  const std::size_t half = std::min(onCard.size(), inMemory.size()) / 2;
  EXPECT_GT(inMemory[half].MeanGreen, 40) << "the software player's picture does not come in";
  EXPECT_GT(onCard[half].MeanGreen, 40) << "the GPU player's picture does not come in";
  for (std::size_t i = 0; i < std::min(onCard.size(), inMemory.size()); ++i)
    EXPECT_NEAR(onCard[i].MeanGreen, inMemory[i].MeanGreen, 8) << "frame " << i;
}

}  // namespace
}  // namespace qb::test_dx_first_picture
