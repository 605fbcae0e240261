// A picture's caption of one, two and three lines (LF and CR LF) at its default place, on a 3:2 and
// a 16:9 picture in the show's default 4:3 frame, on a 4:3 and a 16:9 screen: in a frame of the
// software player and of the GPU player (its window on EGL surfaceless, the 4:3 frame pillarboxed
// in the 16:9 one) every line's ink lies on the picture's rectangle and each line is drawn once.
// A caption the user placed elsewhere keeps its place.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/Blend.h"
#include "common/CaptionPlacementCases.h"
#include "common/ClockedDXPlayer.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowProperties.h"
#include "document/SoundSlideShowObject.h"
#include "effects/BitmapFX.h"
#include "media/formats/PictureDecoders.h"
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
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/DirManager.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"

namespace qb::test_caption_lines_on_picture {
namespace {

namespace fs = std::filesystem;
using namespace gpu;

constexpr TColor32 kPictureColour = 0xFF285A6Eu;
// After the caption's default blend-in of 2 s.
constexpr int32_t kFrameTime = 2200;

class CaptionLinesOnPicture : public ::testing::Test {
 protected:
  CaptionLinesOnPicture() {
    platform::UseOnlyFontFiles(
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  ~CaptionLinesOnPicture() override {
    d3d::SetGpuSystemCreator(nullptr);
    ResetDXPlayerSupport();
    platform::UseSystemFonts();
  }

  std::string Picture(int32_t W, int32_t H) {
    const std::string file = Dir / ("plain-" + std::to_string(W) + "x" + std::to_string(H) + ".bmp");
    if (!fs::exists(file)) {
      Owned<TBitmap32> b(New<TBitmap32>());
      b->SetSize(W, H);
      b->Clear(kPictureColour);
      b->SaveToFile(file);
    }
    return file;
  }

  // A show of one picture object of 4 s in the default 4:3 frame with Caption at its default
  // place (or at Placement when given).
  TSlideShow* NewShow(const test::TCaptionPlacementCase& Case, const std::string& Caption,
                      const TDoubleRect* Placement = nullptr) {
    auto* show = New<TSlideShow>();
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    auto* picture = New<TPictureSlideShowObject>();
    picture->SetFilename(Picture(Case.PictureWidth, Case.PictureHeight));
    picture->SetDuration(4000);
    picture->PictureComponent()->SetTransition(nullptr);
    picture->TextComponent()->SetText(Caption);
    if (Placement) picture->TextComponent()->SetPlacement(*Placement);
    show->Objects()->Add(picture);
    return show;
  }

  // The show's frame at kFrameTime from the software player, at the size of the 4:3 frame fitted
  // into the case's screen.
  std::vector<uint32_t> SoftwareFrame(TSlideShow* Show, int32_t W, int32_t H) {
    Owned<TBitmap32SingleFrameSlideShowPlayer> player(New<TBitmap32SingleFrameSlideShowPlayer>());
    player->SetSize(W, H);
    player->SetSlideShow(Show, false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    while (player->GetSlideShowTime() < kFrameTime) player->NextFrame();
    player->NextFrame();
    TBitmap32* b = player->GetPaintBuffer();
    std::vector<uint32_t> frame(b->Bits(), b->Bits() + size_t(W) * size_t(H));
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
    return frame;
  }

  // The show's frame at kFrameTime from the GPU player's window of the case's screen size (the
  // frame pillarboxed into it), the show's rectangle cut out of what the window presented.
  std::vector<uint32_t> CardFrame(TSlideShow* Show, const test::TCaptionPlacementCase& Case, const TRect& ShowRect) {
    Owned<test::TClockedDXPlayer> player(New<test::TClockedDXPlayer>());
    player->SetSlideShow(Show, false);
    const int32_t ww = Case.ScreenWidth, wh = Case.ScreenHeight;
    TOffscreenGpuWindow win{ww, wh};
    TfrmDXSlideShowPlayerWindow w(&win, player.get());
    w.WDX().SleepProc = [](int32_t) {};
    w.Settings.Window.FullScreen = false;
    w.Settings.Window.WindowWidth = ww;
    w.Settings.Window.WindowHeight = wh;
    w.Settings.RatioX = 4;
    w.Settings.RatioY = 3;
    w.Settings.ShowNavigation = dsnNone;
    w.InitWindow();
    w.FormActivate();
    std::vector<uint32_t> frame;
    for (int32_t now = 0; now <= kFrameTime; now += 40) {
      Clock.AdvanceMs(40);
      player->Now = now;
      EXPECT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
    }
    Ref<IGpuSurface> sys;
    EXPECT_EQ(w.WDX().D3DDevice()->CreateOffscreenPlainSurface(ww, wh, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys),
              D3D_OK);
    D3DLOCKED_RECT l;
    if (sys && w.WDX().D3DDevice()->GetFrontBufferData(sys.get()) == D3D_OK && sys->LockRect(l) == D3D_OK) {
      for (int32_t y = ShowRect.Top; y < ShowRect.Bottom; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch);
        frame.insert(frame.end(), row + ShowRect.Left, row + ShowRect.Right);
      }
      sys->UnlockRect();
    }
    w.DeInit();
    player->SetSlideShow(nullptr, false);
    return frame;
  }

  static void Keep(const std::vector<uint32_t>& Frame, int32_t W, int32_t H, const std::string& Name) {
    const fs::path dir = test::TestTempRoot() / "caption-lines-on-picture";
    fs::create_directories(dir);
    Owned<TBitmap32> b(New<TBitmap32>());
    b->SetSize(W, H);
    for (size_t i = 0; i < Frame.size() && i < size_t(W) * size_t(H); ++i) b->Bits()[i] = Frame[i] | 0xFF000000u;
    std::string file = Name;
    for (char& c : file)
      if (c == ' ' || c == ':' || c == ',' || c == '(' || c == ')') c = '_';
    b->SaveToFile((dir / (file + ".png")).string());
  }

  ManualClock Clock{1000};
  ScopedClock Scoped{Clock};
  test::TempDir Dir;
  UnitScope Units{&InterfaceFactoryUnit,
                  &StreamsUnit,
                  &BlendUnit,
                  &BitmapUnit,
                  &DirManagerUnit,
                  &AfterInitializationUnit,
                  &PackagerUnit,
                  &FileAccessUnit,
                  &Bitmap32CacheUnit,
                  &FileFormatListUnit,
                  &PictureDecodersUnit,
                  &DocumentUnit,
                  &PluginsUnit,
                  &ObjectPluginsUnit,
                  &BitmapFXUnit,
                  &PathTextEffectsUnit,
                  &VectorTextEffectsUnit,
                  &SoundSlideShowObjectUnit,
                  &PicSlideShowObjectUnit,
                  &TextSlideShowObjectUnit,
                  &MergeSlideShowObjectUnit,
                  &PictureSlideShowObjectUnit};
};

TEST_F(CaptionLinesOnPicture, EveryLineLiesOnThePictureOnceInTheSoftwareAndTheGpuPlayer) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  const bool card = IsDXPlayerSupported(nullptr);
  if (!card) std::cout << "no OpenGL 3.3 on EGL surfaceless: the GPU player's frames are left out\n";
  for (const test::TCaptionPlacementCase& c : test::CaptionPlacementCases()) {
    SCOPED_TRACE(c.Name);
    const std::string caption = test::CaptionOfLines(c.Lines, c.Break);
    const TRect show = DXSlideShowRect(4, 3, c.ScreenWidth, c.ScreenHeight);
    const int32_t w = show.Width(), h = show.Height();
    {
      SCOPED_TRACE("software player");
      Owned<TSlideShow> with(NewShow(c, caption)), without(NewShow(c, ""));
      const std::vector<uint32_t> a = SoftwareFrame(with.get(), w, h), b = SoftwareFrame(without.get(), w, h);
      const test::TCaptionInk ink = test::FindCaptionInk(a.data(), b.data(), w, h, kPictureColour);
      test::ExpectCaptionOnPicture(ink, c.Lines);
      if (HasFailure()) Keep(a, w, h, "software " + c.Name);
    }
    if (card) {
      SCOPED_TRACE("GPU player");
      Owned<TSlideShow> with(NewShow(c, caption)), without(NewShow(c, ""));
      const std::vector<uint32_t> a = CardFrame(with.get(), c, show), b = CardFrame(without.get(), c, show);
      ASSERT_EQ(a.size(), size_t(w) * size_t(h));
      ASSERT_EQ(b.size(), a.size());
      const test::TCaptionInk ink = test::FindCaptionInk(a.data(), b.data(), w, h, kPictureColour);
      test::ExpectCaptionOnPicture(ink, c.Lines);
      if (HasFailure()) Keep(a, w, h, "card " + c.Name);
    }
    if (HasFatalFailure()) return;
  }
}

// A caption the user placed (here on the black bar under a 16:9 picture) stays there: only the
// default place keeps to the picture.
TEST_F(CaptionLinesOnPicture, ACaptionPlacedByTheUserKeepsItsPlace) {
  const test::TCaptionPlacementCase c{"placed", 1, "\n", 640, 360, 640, 480};
  const TDoubleRect placed{0.1, 0.88, 0.9, 0.98};
  Owned<TSlideShow> with(NewShow(c, "PLACED", &placed)), without(NewShow(c, ""));
  const std::vector<uint32_t> a = SoftwareFrame(with.get(), 640, 480), b = SoftwareFrame(without.get(), 640, 480);
  const test::TCaptionInk ink = test::FindCaptionInk(a.data(), b.data(), 640, 480, kPictureColour);
  ASSERT_EQ(ink.Bands.size(), 1u) << ink.Describe();
  // The picture ends at 420; the caption's place starts at 0.88 x 480 = 422.
  EXPECT_GE(ink.Bands[0].first, 420) << ink.Describe();
}

}  // namespace
}  // namespace qb::test_caption_lines_on_picture
