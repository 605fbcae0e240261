// The software player window and the single-frame player draw the same frame for the same show
// time and the same output size. The window fits the show's aspect into its client area and plays
// into that rectangle; given the rectangle's size, the single-frame player draws the same pixels.
// Both play a show of a 16:9 and a 4:3 picture (the second fading in) and a text, on the manual
// clock at 25 frames per second. In one case the first picture fades in from black too: both
// start the show with that fade, frame for frame.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../player/ManualPacer.h"
#include "app/ProgramUnits.h"
#include "bitmap/Bitmap32.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Fonts.h"
#include "platform/ui/QtDispatcher.h"
#include "player/PlayerSwitches.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "transitions/PictureTransitions.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/StandardPlayerWindow.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test_window_matches_single_frame {
namespace {

class TNoInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override { return 1; }
  void UnInhibit(uint32_t) override {}
};

// A folder of this process's own: the cases write the same picture files, and ctest runs the
// test program's shards at once, so a shared folder let one process read a picture while another
// wrote it anew (the single-frame player then drew its missing-picture frame).
std::string TempDir() {
  static const std::string dir = [] {
    const char* base = getenv("QB_TEST_TMP");
    std::string d = std::string(base ? base : "/tmp") + "/window_matches_single_frame_" + std::to_string(getpid());
    mkdir(d.c_str(), 0700);
    return d;
  }();
  return dir;
}

// A picture with a colour ramp across and a frame at its edges, so that any difference in
// placement or scale shows.
std::string WritePicture(const std::string& Name, int Width, int Height) {
  QImage image(Width, Height, QImage::Format_RGB32);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) image.setPixel(x, y, qRgb(x * 255 / Width, y * 255 / Height, (x + y) % 256));
  QPainter p(&image);
  p.setPen(QPen(Qt::white, 6));
  p.drawRect(3, 3, Width - 7, Height - 7);
  p.end();
  const std::string file = TempDir() + "/" + Name;
  image.save(QString::fromStdString(file));
  return file;
}

struct TCase {
  const char* Name;
  int32_t RatioX, RatioY;             // the show's aspect
  int32_t WindowWidth, WindowHeight;  // the window's client area
  bool FirstFadesIn = false;          // the first picture comes in with a 400 ms fade from black
};

// A 16:9 picture (fading in over 400 ms when the case says so), a 4:3 picture fading in over
// 400 ms and a text, 1000 ms each.
TSlideShow* NewShow(const TCase& C, const std::string& Wide, const std::string& Normal) {
  TSlideShow* show = New<TSlideShow>();
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  settings->SetSlideShowEnd(sseQuit);
  settings->SetRatioX(C.RatioX);
  settings->SetRatioY(C.RatioY);
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  for (const std::string* file : {&Wide, &Normal}) {
    auto* picture = New<TExtPicSlideShowObject>();
    picture->SetFilename(*file);
    picture->SetDuration(1000);
    // A new picture comes in with a randomly chosen transition: these come in as told.
    if (file == &Normal || C.FirstFadesIn) {
      auto* fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(400);
      picture->SetTransition(fade);
    } else {
      picture->FreeTransition();
    }
    show->Objects()->Add(picture);
  }
  auto* text = New<TTextSlideShowObject>();
  text->SetText("Ende gut");
  text->SetDuration(1000);
  show->Objects()->Add(text);
  auto* player = dynamic_cast<TStandardSlideShowPlayerProperties*>(
      show->PluginProperties().FindItemByClass(&TStandardSlideShowPlayerProperties::StaticClass())->Properties);
  player->FullScreen = false;
  player->WindowWidth = C.WindowWidth;
  player->WindowHeight = C.WindowHeight;
  player->ShowNavigation = snNone;
  return show;
}

QImage Copy(TBitmap32* B) {
  QImage image(B->GetWidth(), B->GetHeight(), QImage::Format_RGB32);
  for (int y = 0; y < B->GetHeight(); ++y)
    std::memcpy(image.scanLine(y), B->Bits() + static_cast<size_t>(y) * B->GetWidth(),
                static_cast<size_t>(B->GetWidth()) * 4);
  return image;
}

// Inside the 16:9 picture, inside the fade, inside the 4:3 picture, inside the text; with the
// first picture fading in: the show's first frame, the fade's first frame, its middle, its last
// frame and after it.
std::vector<int32_t> TimesOf(const TCase& C) {
  if (C.FirstFadesIn) return {0, 40, 200, 360, 520};
  return {520, 1200, 1720, 2480};
}

// The mean of the red, green and blue channels over the frame.
double MeanLevel(const QImage& Frame) {
  double sum = 0;
  for (int y = 0; y < Frame.height(); ++y)
    for (int x = 0; x < Frame.width(); ++x) {
      const QRgb p = Frame.pixel(x, y);
      sum += qRed(p) + qGreen(p) + qBlue(p);
    }
  return sum / (3.0 * Frame.width() * Frame.height());
}

class WindowMatchesSingleFrame : public ::testing::TestWithParam<TCase> {};

TEST_P(WindowMatchesSingleFrame, SameFrameForTheSameTimeAndSize) {
  const TCase& c = GetParam();
  const std::vector<int32_t> times = TimesOf(c);
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope objects{&BitmapFXUnit,       &PathTextEffectsUnit, &VectorTextEffectsUnit,       &PicSlideShowObjectUnit,
                    &TextSlideShowObjectUnit, &PlayerSettingsUnit, &StandardSlideShowPlayerUnit, &PlayerWindowsUnit};
  GetAfterInitialization()->RunList(true);
  ForgetPlayerSwitches();
  TNoInhibitor inhibitor;
  SetScreenSaverInhibitor(&inhibitor);
  const std::string wide = WritePicture("wide.png", 640, 360);
  const std::string normal = WritePicture("normal.png", 400, 300);

  // The window, frame by frame on the manual clock.
  std::map<int32_t, QImage> window;
  QRect paintBox;
  {
    ManualClock clock(10000);
    ScopedClock scopedClock(clock);
    TManualPacer pacer(&clock);
    SetFramePacer(&pacer);
    Owned<TSlideShow> show(NewShow(c, wide, normal));
    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> form(CreatePlayerWindow(show.get(), true, errors, true, nullptr));
    auto* qt = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(form.get());
    ASSERT_NE(qt, nullptr);
    Query<IRealTimeSlideShowPlayer>(form->Player()->AsIInterface())->SetFrameRate(25);
    // Between two frames the paint buffer holds the frame of the show time the player sampled.
    QTimer look;
    look.setInterval(0);
    QObject::connect(&look, &QTimer::timeout, [&] {
      TBaseSlideShowPlayer* p = form->Player();
      if (!p->IsSlideShowInitialized()) return;
      const int32_t t = p->GetSlideShowTime();
      if (std::find(times.begin(), times.end(), t) != times.end() && !window.count(t))
        window[t] = Copy(p->GetPaintBuffer());
    });
    look.start();
    bool watchdog = false;
    QTimer::singleShot(60000, [&] {
      watchdog = true;
      qt->Form()->close();
    });
    form->Play(0, nullptr);
    ASSERT_FALSE(watchdog);
    paintBox = qt->PaintBoxWidget()->geometry();
    form.Reset();
    SetFramePacer(nullptr);
  }
  // The show's aspect, fitted and centred into the client area.
  const double scale = std::min(static_cast<double>(c.WindowWidth) / c.RatioX, static_cast<double>(c.WindowHeight) / c.RatioY);
  EXPECT_NEAR(paintBox.width(), c.RatioX * scale, 1.0);
  EXPECT_NEAR(paintBox.height(), c.RatioY * scale, 1.0);
  EXPECT_NEAR(paintBox.left(), (c.WindowWidth - paintBox.width()) / 2, 1);

  // The single-frame player at the paint box's size.
  std::map<int32_t, QImage> single;
  {
    Owned<TSlideShow> show(NewShow(c, wide, normal));
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics& Stats) {
      if (std::find(times.begin(), times.end(), Stats.StartTime) != times.end()) single[Stats.StartTime] = Copy(Frame);
    });
    player->StartStreaming(show.get(), true, paintBox.width(), paintBox.height(), nullptr, 0);
    for (int i = 0; i < 80 && !player->IsPlayerQuit(); ++i) player->RenderNextFrame();
    player->StopStreaming();
  }

  for (int32_t t : times) {
    ASSERT_TRUE(window.count(t)) << "no window frame at " << t;
    ASSERT_TRUE(single.count(t)) << "no single frame at " << t;
    const QImage& a = window[t];
    const QImage& b = single[t];
    ASSERT_EQ(a.size(), b.size()) << t;
    int64_t off = 0;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        worst = std::max(worst, d);
        if (d > 2) ++off;
      }
    if (off > 0) {
      const std::string base = TempDir() + "/" + c.Name + "_" + std::to_string(t);
      a.save(QString::fromStdString(base + "_window.png"));
      b.save(QString::fromStdString(base + "_single.png"));
    }
    EXPECT_EQ(off, 0) << c.Name << " at " << t << ": " << off << " pixels differ, up to " << worst;
  }
  if (c.FirstFadesIn && single.size() == times.size()) {
    // The show opens black and the first picture comes up through the fade: each sampled frame
    // is brighter than the one before until the fade has ended.
    const double level0 = MeanLevel(single[0]), level40 = MeanLevel(single[40]), level200 = MeanLevel(single[200]),
                 level360 = MeanLevel(single[360]), level520 = MeanLevel(single[520]);
    EXPECT_LT(level0, 1.0) << "the first frame is not black";
    EXPECT_LT(level0, level40);
    EXPECT_LT(level40 + 20, level200) << "no fade: the first picture is already there at 40 ms";
    EXPECT_LT(level200 + 20, level360);
    EXPECT_LT(level360, level520);
    EXPECT_NEAR(level200, level520 / 2, level520 / 10) << "half way through the fade";
  }
  SetScreenSaverInhibitor(nullptr);
  platform::UseSystemFonts();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowMatchesSingleFrame,
                         ::testing::Values(TCase{"Show4x3InWideWindow", 4, 3, 480, 270},
                                           TCase{"Show16x9InWideWindow", 16, 9, 480, 270},
                                           TCase{"Show16x9InSquareWindow", 16, 9, 300, 300},
                                           TCase{"FirstPictureFadesIn", 16, 9, 480, 270, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qb::test_window_matches_single_frame
