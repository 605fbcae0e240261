// A picture's caption of one to six lines (LF and CR LF) and one the program wraps, at its default
// place, on pictures of every shape (4:3, 3:2, portrait, square, 16:9, 3:1) in the show's default
// 4:3 frame, on a 4:3 and a 16:9 screen: in a frame of the software player and of the GPU player
// (its window on EGL surfaceless, the 4:3 frame pillarboxed in the 16:9 one) every line's ink,
// descenders and the font effect included, lies on the picture's rectangle with a margin, the
// last line as far above the picture's bottom as a single line's, and each line is drawn once.
// While the picture comes in by a transition, no frame shows the caption anywhere else. A caption
// the user placed elsewhere keeps its place.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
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
#include "transitions/PictureTransitions.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"

namespace qb::test_caption_lines_on_picture {
namespace {

namespace fs = std::filesystem;
using namespace gpu;

constexpr TColor32 kPictureColour = 0xFF285A6Eu;
// After the caption's default blend-in of 2 s.
constexpr int32_t kFrameTime = 2200;
// The transition a picture comes in by in the transition cases.
constexpr int32_t kTransitionTime = 1000;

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
    TTransitionPlugin* transition = nullptr;
    if (Case.Transition) {
      transition = New<TAlphablendingTransitionPlugin>();
      transition->SetDuration(kTransitionTime);
    }
    picture->PictureComponent()->SetTransition(transition);
    picture->TextComponent()->SetText(Caption);
    if (Placement) picture->TextComponent()->SetPlacement(*Placement);
    show->Objects()->Add(picture);
    return show;
  }

  // The show's frames from the software player at the size of the 4:3 frame fitted into the case's
  // screen: every frame up to kFrameTime (only the last one unless Every), each with its time.
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> SoftwareFrames(TSlideShow* Show, int32_t W, int32_t H,
                                                                         bool Every) {
    Owned<TBitmap32SingleFrameSlideShowPlayer> player(New<TBitmap32SingleFrameSlideShowPlayer>());
    player->SetSize(W, H);
    player->SetSlideShow(Show, false);
    player->InitSlideShow(0, nullptr);
    player->StartSlideShow();
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> frames;
    auto keep = [&] {
      TBitmap32* b = player->GetPaintBuffer();
      frames.emplace_back(player->GetSlideShowTime(), std::vector<uint32_t>(b->Bits(), b->Bits() + size_t(W) * size_t(H)));
    };
    while (player->GetSlideShowTime() < kFrameTime) {
      player->NextFrame();
      if (Every) keep();
    }
    player->NextFrame();
    keep();
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
    return frames;
  }
  std::vector<uint32_t> SoftwareFrame(TSlideShow* Show, int32_t W, int32_t H) {
    return SoftwareFrames(Show, W, H, false).back().second;
  }

  // The show's frames from the GPU player's window of the case's screen size (the frame
  // pillarboxed into it), the show's rectangle cut out of what the window presented: one every
  // 40 ms up to kFrameTime (only the last one unless Every), each with its time.
  std::vector<std::pair<int32_t, std::vector<uint32_t>>> CardFrames(TSlideShow* Show,
                                                                     const test::TCaptionPlacementCase& Case,
                                                                     const TRect& ShowRect, bool Every) {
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
    std::vector<std::pair<int32_t, std::vector<uint32_t>>> frames;
    Ref<IGpuSurface> sys;
    EXPECT_EQ(w.WDX().D3DDevice()->CreateOffscreenPlainSurface(ww, wh, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys),
              D3D_OK);
    auto keep = [&](int32_t Time) {
      std::vector<uint32_t> frame;
      D3DLOCKED_RECT l;
      if (sys && w.WDX().D3DDevice()->GetFrontBufferData(sys.get()) == D3D_OK && sys->LockRect(l) == D3D_OK) {
        for (int32_t y = ShowRect.Top; y < ShowRect.Bottom; ++y) {
          const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(l.pBits) + y * l.Pitch);
          frame.insert(frame.end(), row + ShowRect.Left, row + ShowRect.Right);
        }
        sys->UnlockRect();
      }
      frames.emplace_back(Time, std::move(frame));
    };
    for (int32_t now = 0; now <= kFrameTime; now += 40) {
      Clock.AdvanceMs(40);
      player->Now = now;
      EXPECT_EQ(w.WDX().Render3DEnvironment(), D3D_OK);
      if (Every || now + 40 > kFrameTime) keep(now);
    }
    w.DeInit();
    player->SetSlideShow(nullptr, false);
    return frames;
  }

  void ExpectEveryCaseOnThePicture(bool Card);

  // The cases of one shape (picture, screen, transition) share the show without a caption, and
  // the players draw it alike every time: its frames are drawn once per shape and player.
  using TFrames = std::vector<std::pair<int32_t, std::vector<uint32_t>>>;
  template <typename TDraw>
  const TFrames& FramesWithoutCaption(const test::TCaptionPlacementCase& Case, bool Card, TDraw Draw) {
    const std::string key = std::to_string(Case.PictureWidth) + "x" + std::to_string(Case.PictureHeight) + " on " +
                            std::to_string(Case.ScreenWidth) + "x" + std::to_string(Case.ScreenHeight) +
                            (Case.Transition ? " coming in" : "") + (Card ? " card" : " software");
    auto found = WithoutCaption.find(key);
    if (found == WithoutCaption.end()) {
      Owned<TSlideShow> without(NewShow(Case, ""));
      found = WithoutCaption.emplace(key, Draw(without.get())).first;
    }
    return found->second;
  }
  std::map<std::string, TFrames> WithoutCaption;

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

// Every case of the table in the software player, or in the GPU player when Card is set (the
// two are apart so that the test program's shards share them out).
void CaptionLinesOnPicture::ExpectEveryCaseOnThePicture(bool Card) {
  // How far a single line ends above the picture's bottom, per shape.
  std::map<std::string, int32_t> singleLineGap;
  for (const test::TCaptionPlacementCase& c : test::CaptionPlacementCases()) {
    // Both players lay the caption out with the same code; the GPU player's frames cost many
    // times more on a software OpenGL, so it draws a sample of the table: one, four and the
    // wrapped lines on the tallest, the widest and the two 4:3 frames' pictures.
    if (Card && !(c.Lines == 1 || c.Lines == 4 || c.Lines == 0)) continue;
    if (Card && c.Shape != "4:3 picture, 4:3 screen" && c.Shape != "portrait 2:3 picture, 4:3 screen" &&
        c.Shape != "very wide 3:1 picture, 4:3 screen" && c.Shape != "16:9 picture, 16:9 screen")
      continue;
    SCOPED_TRACE(c.Name);
    const std::string caption = test::CaptionOfLines(c.Lines, c.Break);
    const TRect show = DXSlideShowRect(4, 3, c.ScreenWidth, c.ScreenHeight);
    const int32_t w = show.Width(), h = show.Height();
    auto lastFrame = [&](TSlideShow* Show) {
      return Card ? CardFrames(Show, c, show, false) : SoftwareFrames(Show, w, h, false);
    };
    Owned<TSlideShow> with(NewShow(c, caption));
    const std::vector<uint32_t> a = lastFrame(with.get()).back().second;
    const std::vector<uint32_t>& b = FramesWithoutCaption(c, Card, lastFrame).back().second;
    ASSERT_EQ(a.size(), size_t(w) * size_t(h));
    ASSERT_EQ(b.size(), a.size());
    const test::TCaptionInk ink = test::FindCaptionInk(a.data(), b.data(), w, h, kPictureColour);
    const auto gap = singleLineGap.find(c.Shape);
    test::ExpectCaptionOnPicture(ink, c.Lines, gap == singleLineGap.end() ? -1 : gap->second);
    if (c.Lines == 1) singleLineGap[c.Shape] = ink.BottomGap();
    if (HasFailure()) Keep(a, w, h, (Card ? "card " : "software ") + c.Name);
    if (HasFatalFailure()) return;
  }
}

TEST_F(CaptionLinesOnPicture, EveryLineLiesOnThePictureOnceInTheSoftwarePlayer) { ExpectEveryCaseOnThePicture(false); }

TEST_F(CaptionLinesOnPicture, EveryLineLiesOnThePictureOnceInTheGpuPlayer) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  if (!IsDXPlayerSupported(nullptr)) GTEST_SKIP() << "no OpenGL 3.3 on EGL surfaceless";
  ExpectEveryCaseOnThePicture(true);
}

// While the picture comes in by a transition, the caption (blending in meanwhile) is drawn at its
// place on the picture in every frame; the picture's rectangle is the one it has when it is in.
TEST_F(CaptionLinesOnPicture, InEveryFrameOfATransitionIntoThePictureTheCaptionLiesOnIt) {
  d3d::SetGpuSystemCreator([] { return NewGlGpuSystem(std::make_shared<TEglSurfacelessProvider>()); });
  ResetDXPlayerSupport();
  const bool card = IsDXPlayerSupported(nullptr);
  for (const test::TCaptionPlacementCase& c : test::CaptionTransitionCases()) {
    SCOPED_TRACE(c.Name);
    const std::string caption = test::CaptionOfLines(c.Lines, c.Break);
    const TRect show = DXSlideShowRect(4, 3, c.ScreenWidth, c.ScreenHeight);
    const int32_t w = show.Width(), h = show.Height();
    auto check = [&](const std::string& Player, const TFrames& A, const TFrames& B) {
      ASSERT_EQ(A.size(), B.size());
      ASSERT_GT(A.size(), size_t(kTransitionTime / 40));
      const std::vector<uint32_t>& in = B.back().second;  // the picture shown whole
      for (size_t i = 0; i < A.size(); ++i) {
        SCOPED_TRACE(Player + " frame at " + std::to_string(A[i].first) + " ms");
        ASSERT_EQ(A[i].first, B[i].first);
        ASSERT_EQ(A[i].second.size(), size_t(w) * size_t(h));
        ASSERT_EQ(B[i].second.size(), A[i].second.size());
        const test::TCaptionInk ink =
            test::FindCaptionInk(A[i].second.data(), B[i].second.data(), w, h, kPictureColour, in.data(), 8);
        test::ExpectCaptionInkWithMargin(ink);
        if (HasFailure()) {
          Keep(A[i].second, w, h, Player + " " + c.Name + " at " + std::to_string(A[i].first));
          return;
        }
      }
      const test::TCaptionInk last = test::FindCaptionInk(A.back().second.data(), in.data(), w, h, kPictureColour);
      test::ExpectCaptionOnPicture(last, c.Lines);
    };
    {
      SCOPED_TRACE("software player");
      Owned<TSlideShow> with(NewShow(c, caption));
      check("software", SoftwareFrames(with.get(), w, h, true),
            FramesWithoutCaption(c, false, [&](TSlideShow* Show) { return SoftwareFrames(Show, w, h, true); }));
    }
    // The GPU player's frames of a transition: the four lines and the wrapped line (see above).
    if (card && (c.Lines == 4 || c.Lines == 0)) {
      SCOPED_TRACE("GPU player");
      Owned<TSlideShow> with(NewShow(c, caption));
      check("card", CardFrames(with.get(), c, show, true),
            FramesWithoutCaption(c, true, [&](TSlideShow* Show) { return CardFrames(Show, c, show, true); }));
    }
    if (HasFatalFailure()) return;
  }
}

// A caption the user placed (here on the black bar under a 16:9 picture) stays there: only the
// default place keeps to the picture.
TEST_F(CaptionLinesOnPicture, ACaptionPlacedByTheUserKeepsItsPlace) {
  const test::TCaptionPlacementCase c{"placed", 1, "\n", 640, 360, 640, 480, false, "placed"};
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
