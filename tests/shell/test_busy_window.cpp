// The busy window: GIF frames composed by their disposal, damaged pictures refused, nesting of
// the work progress, the window's size and text, the animation steps and their painting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>

#include <string>

#include "common/AppEnvironment.h"
#include "common/DamagedInputs.h"
#include "controls/WorkProgress.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "shell/BusyWindow.h"
#include "shell/GifAnimation.h"
#include "shell/ImWorkingForm.h"
#include "streams/services/DirManager.h"
#include "GifWriter.h"

namespace qb::shell {
namespace {

using test::TGifFrame;

const QRgb Red = qRgba(255, 0, 0, 255), Green = qRgba(0, 255, 0, 255), Blue = qRgba(0, 0, 255, 255),
           Clear = qRgba(0, 0, 0, 0);

std::string ThreeFrames() {
  // A red screen; a green square that is cleared afterwards; a blue corner with a transparent
  // middle pixel, restored to what was before it.
  TGifFrame blue{0, 0, 3, 3, test::gcBlue, DISPOSE_PREVIOUS, test::gcWhite};
  blue.Pixels = {3, 3, 3, 3, 0, 3, 3, 3, 3};
  return test::WriteGif(100, 60,
                        {TGifFrame{0, 0, 100, 60, test::gcRed, DISPOSE_DO_NOT},
                         TGifFrame{10, 10, 20, 20, test::gcGreen, DISPOSE_BACKGROUND}, blue,
                         TGifFrame{90, 50, 10, 10, test::gcGreen}});
}

TEST(GifAnimation, FramesAreComposedByTheirDisposal) {
  TGifAnimation a;
  ASSERT_TRUE(a.LoadFromBytes(ThreeFrames()));
  ASSERT_EQ(a.FrameCount(), 4);
  EXPECT_EQ(a.Width(), 100);
  EXPECT_EQ(a.Height(), 60);
  EXPECT_EQ(a.Frame(0).pixel(15, 15), Red);
  EXPECT_EQ(a.Frame(1).pixel(15, 15), Green);
  EXPECT_EQ(a.Frame(1).pixel(5, 5), Red);
  EXPECT_EQ(a.Frame(2).pixel(15, 15), Clear);  // the green square was cleared
  EXPECT_EQ(a.Frame(2).pixel(0, 0), Blue);
  EXPECT_EQ(a.Frame(2).pixel(1, 1), Red);       // transparent index: what was below shows
  EXPECT_EQ(a.Frame(3).pixel(0, 0), Red);       // the blue corner was undone
  EXPECT_EQ(a.Frame(3).pixel(95, 55), Green);
}

TEST(GifAnimation, InterlacedFramesComeOutInRowOrder) {
  TGifFrame f{0, 0, 2, 9, test::gcWhite, DISPOSAL_UNSPECIFIED, NO_TRANSPARENT_COLOR, true};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 2; ++x) f.Pixels.push_back(static_cast<uint8_t>(y % 4));
  TGifAnimation a;
  ASSERT_TRUE(a.LoadFromBytes(test::WriteGif(2, 9, {f})));
  const QRgb expected[4] = {qRgba(255, 255, 255, 255), Red, Green, Blue};
  for (int y = 0; y < 9; ++y) EXPECT_EQ(a.Frame(0).pixel(1, y), expected[y % 4]) << y;
}

// The images drawn without a delay between them make one frame: tiles of a picture show
// together. A file without any delay is one picture, unless it loops: then every image is a frame.
TEST(GifAnimation, ImagesWithoutADelayBetweenThemMakeOneFrame) {
  const auto tiles = [](int D0, int D1, int D2, int D3) {
    std::vector<TGifFrame> t = {TGifFrame{0, 0, 10, 10, test::gcRed}, TGifFrame{10, 0, 10, 10, test::gcGreen},
                                TGifFrame{0, 10, 10, 10, test::gcBlue}, TGifFrame{10, 10, 10, 10, test::gcRed}};
    const int delays[4] = {D0, D1, D2, D3};
    for (int i = 0; i < 4; ++i) t[static_cast<std::size_t>(i)].Delay = delays[i];
    return t;
  };
  TGifAnimation a;
  ASSERT_TRUE(a.LoadFromBytes(test::WriteGif(20, 20, tiles(0, 10, 0, 10))));
  ASSERT_EQ(a.FrameCount(), 2);
  EXPECT_EQ(a.Frame(0).pixel(15, 5), Green);  // the first two tiles
  EXPECT_EQ(a.Frame(0).pixel(5, 15), Clear);
  EXPECT_EQ(a.Frame(1).pixel(5, 15), Blue);  // all four
  EXPECT_EQ(a.Frame(1).pixel(15, 15), Red);
  for (bool looping : {false, true}) {
    ASSERT_TRUE(a.LoadFromBytes(test::WriteGif(20, 20, tiles(0, 0, 0, 0), looping)));
    EXPECT_EQ(a.FrameCount(), looping ? 4 : 1) << looping;
    EXPECT_EQ(a.Frame(a.FrameCount() - 1).pixel(5, 15), Blue) << looping;
  }
  ASSERT_TRUE(a.LoadFromBytes(test::WriteGif(20, 20, tiles(0, 0, 0, 20), true)));
  EXPECT_EQ(a.FrameCount(), 1);
}

TEST(GifAnimation, DamagedOrHugePicturesDoNotLoad) {
  TGifAnimation a;
  std::string error;
  EXPECT_FALSE(a.LoadFromBytes("GIF89a", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(a.LoadFromBytes("not a picture at all"));
  EXPECT_FALSE(a.LoadFromBytes(test::WriteGif(4000, 10, {TGifFrame{0, 0, 1, 1}})));  // beyond the side limit
  // A frame larger than the limits claimed inside a small screen.
  EXPECT_FALSE(a.LoadFromBytes(test::WriteGif(10, 10, {TGifFrame{0, 0, 3000, 1}})));
  EXPECT_FALSE(a.LoadFromFile("/nonexistent/busy.gif", &error));
  EXPECT_EQ(a.FrameCount(), 0);

  // Every damaged variant loads or is refused; none crashes or leaves half a picture.
  const std::string good = ThreeFrames();
  test::ReplayDamaged({test::Input(good.begin(), good.end())}, {}, [](const uint8_t* Data, std::size_t Size) {
    TGifAnimation d;
    if (d.LoadFromBytes(std::string_view(reinterpret_cast<const char*>(Data), Size))) {
      for (int i = 0; i < d.FrameCount(); ++i) {
        EXPECT_EQ(d.Frame(i).width(), d.Width());
        EXPECT_EQ(d.Frame(i).height(), d.Height());
      }
    } else {
      EXPECT_EQ(d.FrameCount(), 0);
    }
  });
}

TEST(BusyWindowLayout, SizeAndPlacement) {
  // Without caption: the animation, at least 80 x 80, plus bevel and border.
  EXPECT_EQ(BusyWindowSize(32, 32, false, 0, 0), (TBusyWindowSize{84, 84}));
  EXPECT_EQ(BusyWindowSize(120, 90, false, 0, 0), (TBusyWindowSize{124, 94}));
  // A caption longer than the animation widens the window to its width + 20.
  EXPECT_EQ(BusyWindowSize(32, 32, true, 200, 15), (TBusyWindowSize{224, 99}));
  EXPECT_EQ(BusyWindowSize(120, 90, true, 10, 15), (TBusyWindowSize{124, 109}));

  const TScreenRect r{100, 50, 300, 250};
  const TScreenPoint here{7, 8};
  EXPECT_EQ(PositionFor(r, rpNone, 40, 20, here), here);
  EXPECT_EQ(PositionFor(r, rpCenter, 40, 20, here), (TScreenPoint{180, 140}));
  EXPECT_EQ(PositionFor(r, rpLeftTop, 40, 20, here), (TScreenPoint{100, 50}));
  EXPECT_EQ(PositionFor(r, rpRightTop, 40, 20, here), (TScreenPoint{260, 50}));
  EXPECT_EQ(PositionFor(r, rpLeftBottom, 40, 20, here), (TScreenPoint{100, 230}));
  EXPECT_EQ(PositionFor(r, rpRightBottom, 40, 20, here), (TScreenPoint{260, 230}));
}

class BusyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(FEnv.Dir("data"));
    TryCreateInterfaceOf<IDirManager>()->SetDir("DataDir", FEnv.Dir("data"), 0);
  }
  test::AppEnvironment FEnv;
  UnitScope FUnits{&InterfaceFactoryUnit, &DirManagerUnit, &BusyWindowUnit};
};

TEST_F(BusyWindow, WithoutAnimationShowsPleaseWaitAndTheCaption) {
  Ref<TWorkProgress> w(New<TWorkProgress>());
  w->StartWorking("Sprachwechsel");
  TImWorkingForm* form = w->ImWorkingForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->HasAnimation());
  EXPECT_FALSE(form->Panel()->isHidden());
  EXPECT_EQ(form->Panel()->text(), "Bitte warten...");
  EXPECT_TRUE(form->CaptionLabel()->isVisible());
  EXPECT_EQ(form->CaptionLabel()->text(), "Sprachwechsel");

  // A long caption widens the window to the text's width + 20 (+ bevel and border).
  const std::string longText(60, 'W');
  w->UpdateWorking(longText);
  const int textWidth = form->CaptionLabel()->fontMetrics().horizontalAdvance(QString::fromStdString(longText));
  EXPECT_EQ(form->width(), textWidth + 20 + 4);
  w->StopWorking();
  EXPECT_EQ(w->ImWorkingForm(), nullptr);
}

TEST_F(BusyWindow, NestedPairsKeepOneWindowUntilTheOutermostStop) {
  Ref<TWorkProgress> w(New<TWorkProgress>());
  w->StopWorking();  // nothing open: nothing happens
  EXPECT_EQ(w->ImWorkingCount(), 0);

  w->StartWorking("");
  TImWorkingForm* form = w->ImWorkingForm();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->CurrentCaption(), "Bitte warten...");  // the default caption
  w->StartWorking("Innen");
  w->StartWorking("");
  EXPECT_EQ(w->ImWorkingForm(), form);
  EXPECT_EQ(w->ImWorkingCount(), 3);
  EXPECT_EQ(form->CurrentCaption(), "Innen");  // an empty text keeps the one shown
  w->StopWorking();
  w->StopWorking();
  EXPECT_EQ(w->ImWorkingForm(), form);
  EXPECT_TRUE(form->isVisible());
  w->StopWorking();
  EXPECT_EQ(w->ImWorkingForm(), nullptr);
  EXPECT_EQ(w->ImWorkingCount(), 0);
  w->StopWorking();
  EXPECT_EQ(w->ImWorkingCount(), 0);

  // The process-wide window nests the same way; its unit's end closes it.
  StartBusyWindow("A");
  StartBusyWindow("B");
  ASSERT_NE(GetBusyWindow(), nullptr);
  EXPECT_EQ(GetBusyWindow()->ImWorkingCount(), 2);
  StopBusyWindow();
  EXPECT_NE(GetBusyWindow()->ImWorkingForm(), nullptr);
}

TEST_F(BusyWindow, DestroyingAnOpenWorkProgressClosesIt) {
  Ref<TWorkProgress> w(New<TWorkProgress>());
  test::SaveFile(FEnv.Dir("data") + "busy.gif", ThreeFrames());
  w->StartWorking("x");
  w->StartWorking("y");
  w = nullptr;  // joins the thread and frees the window (the sanitizers watch)
}

TEST_F(BusyWindow, RandomDataAnimationStepsAndIsPaintedByTheMainThread) {
  // The only GIF in "DataDir" is the one picked; other files are not.
  test::SaveFile(FEnv.Dir("data") + "readme.txt", "x");
  test::SaveFile(FEnv.Dir("data") + "Busy.GIF",
                 test::WriteGif(20, 20, {TGifFrame{0, 0, 20, 20, test::gcRed}, TGifFrame{0, 0, 20, 20, test::gcBlue}}));
  Ref<TWorkProgress> w(New<TWorkProgress>());
  w->StartWorking("Bitte warten");
  TImWorkingForm* form = w->ImWorkingForm();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(form->HasAnimation());
  EXPECT_TRUE(form->Panel()->isHidden());

  // The animation sits centred in its 80 x 80 square at the top: (30, 30) in an 84-wide window.
  auto shownColour = [&] { return form->grab().toImage().pixel(30 + 10, 30 + 10); };
  // Steps are forced here (the thread also steps on its own; so the frames are compared, not
  // counted).
  w->AnimationStep(true);
  w->UpdateWorking("");
  const int32_t first = form->FrameIndex();
  EXPECT_EQ(shownColour(), first == 0 ? Red : Blue);
  w->AnimationStep(true);
  EXPECT_NE(form->FrameIndex(), first);
  w->UpdateWorking("");
  EXPECT_EQ(shownColour(), form->FrameIndex() == 0 ? Red : Blue);
  w->StopWorking();
}

TEST(WorkProgressService, HelpersAreSilentWithoutAServiceAndForwardToOne) {
  UnitScope units{&InterfaceFactoryUnit};
  Ref<IWorkProgress> none;
  EXPECT_FALSE(GetWorkProgressService(none));
  WorkProgressStart("x");  // nothing registered: nothing happens
  WorkProgressUpdate("y");
  WorkProgressStop();

  Ref<TWorkProgress> w(New<TWorkProgress>());
  RegisterSingletonByTypeInfo<IWorkProgress>(static_cast<IWorkProgress*>(w.get()), HInstance());
  WorkProgressStart("Laden");
  ASSERT_NE(w->ImWorkingForm(), nullptr);
  WorkProgressUpdate("Weiter");
  EXPECT_EQ(w->ImWorkingForm()->CurrentCaption(), "Weiter");
  WorkProgressStop();
  EXPECT_EQ(w->ImWorkingForm(), nullptr);
  GetInterfaceFactory()->UnregisterInterface(IWorkProgress::IID);
}

}  // namespace
}  // namespace qb::shell
