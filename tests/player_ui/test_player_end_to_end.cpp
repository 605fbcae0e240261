// A whole show in the software player window on the offscreen platform: two pictures and a text
// with background music, paced by a manual pacer (25 frames per second of pretend time), played
// modally to its end, where the show's end action quits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <chrono>
#include <thread>

#include "../platform_sound/SoundFixtures.h"
#include "../player/ManualPacer.h"
#include "app/ProgramUnits.h"
#include "document/PlayableSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "core/Plugins.h"
#include "effects/BitmapFX.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/sound/MusicPlayList.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "platform/Fonts.h"
#include "platform/ui/QtDispatcher.h"
#include "player/PlayerSwitches.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/StandardPlayerWindow.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/services/ErrorCounter.h"

namespace qb::test_player_end_to_end {
namespace {

// Plays shows through a real software player window and checks the state that Play leaves behind.
// One test runs a show to its end in pretend time, the other closes the window from inside the
// preparation. Both rely on Play running the main thread's events, through which the timers and
// the posted close get their turn. The inhibitor and the pacer are local objects installed
// globally by pointer, so they go in before the window is created and come out after it is gone.
class TNoInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override { return 1; }
  void UnInhibit(uint32_t) override {}
};

TEST(SoftwarePlayerEndToEnd, AShowWithPicturesTextAndMusicPlaysToItsEndAndQuits) {
  // Limits the text to one known font file, so the frame does not depend on the fonts installed on
  // the machine.
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope objects{&BitmapFXUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit, &PicSlideShowObjectUnit, &TextSlideShowObjectUnit,
                    &PlayerSettingsUnit, &StandardSlideShowPlayerUnit, &PlayerWindowsUnit};
  GetAfterInitialization()->RunList(true);
  ForgetPlayerSwitches();
  ManualClock clock(10000);
  ScopedClock scopedClock(clock);
  // The pacer works on the same clock that the scope above installs, so the show's time moves with
  // the pacer's waits and not with real time.
  TManualPacer pacer(&clock);
  SetFramePacer(&pacer);
  TNoInhibitor inhibitor;
  SetScreenSaverInhibitor(&inhibitor);

  // The show: picture, text, picture, one song.
  const std::string dir = test::SoundTempDir();
  const std::string song = dir + "/song.wav";
  // The tone lasts no longer than a second, so the song is shorter than the 2.4 s of pictures and
  // text.
  test::WriteFileBytes(song, test::WavBytes(test::SineSamples(44100, 2, 44100, 440.0), 2, 44100));
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
  settings->SetSlideShowEnd(sseQuit);
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  auto* music = dynamic_cast<TMusicProperties*>(show->BackgroundMusic());
  auto* item = New<TMusicPlayListItem>();
  item->SetFilename(song);
  music->PlayList()->Add(item);
  const std::string pictures = std::string(QB_TEST_DATA_DIR) + "/pictures/";
  // The nullptr marks the text's place between the pictures. The list type is spelled out because
  // a mix of string literals and nullptr has no common type to deduce.
  for (const char* file : std::initializer_list<const char*>{"picture_still.png", nullptr, "picture_pan.png"}) {
    if (file) {
      auto* picture = New<TPicSlideShowObject>();
      picture->SetFilename(pictures + file);
      picture->SetDuration(800);
      show->Objects()->Add(picture);
    } else {
      auto* text = New<TTextSlideShowObject>();
      text->SetText("Ende gut");
      text->SetDuration(800);
      show->Objects()->Add(text);
    }
  }
  auto* player = dynamic_cast<TStandardSlideShowPlayerProperties*>(
      show->PluginProperties().FindItemByClass(&TStandardSlideShowPlayerProperties::StaticClass())->Properties);
  player->FullScreen = false;
  player->WindowWidth = 320;
  player->WindowHeight = 240;
  player->ShowNavigation = snNone;

  Owned<TErrorCounter> counter(New<TErrorCounter>());
  Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
  Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), true, errors, true, nullptr));
  // Only a view of the window for the Qt-side calls; the Owned pointer above stays the owner.
  auto* qt = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(window.get());
  ASSERT_NE(qt, nullptr);
  {
    Ref<IRealTimeSlideShowPlayer> rate = Query<IRealTimeSlideShowPlayer>(window->Player()->AsIInterface());
    ASSERT_TRUE(rate);
    // 25 frames a second make 40 ms a frame, so 3 x 800 = 2400 ms need about 60 frames; the check
    // on the pacer's waits asks for at least 40 and leaves some slack.
    rate->SetFrameRate(25);
  }

  // Look at a frame in the middle of the text; a watchdog ends a show that never ends.
  QImage frame;
  QTimer look;
  // An interval of 0 fires on each round of the event loop, so the look is taken as soon as the
  // show time allows.
  look.setInterval(0);
  QObject::connect(&look, &QTimer::timeout, [&] {
    // Events also run while the show is still being prepared, so the timer can fire before there
    // is a show time to ask for.
    if (!window->Player()->IsSlideShowInitialized()) return;
    const int32_t t = window->Player()->GetSlideShowTime();
    // At 800 ms an object the text runs from 800 to 1600 ms, which puts 1200 in its middle. The
    // null test keeps the first grab.
    if (frame.isNull() && t >= 1200) {
      frame = qt->PaintBoxWidget()->grab().toImage();
      look.stop();
    }
  });
  look.start();
  bool watchdog = false;
  QTimer::singleShot(60000, [&] {
    watchdog = true;
    qt->Form()->close();
  });

  // Modal: returns only when the window has finished, so the frame has to be grabbed by the timer
  // during this call.
  const int32_t result = window->Play(0, nullptr);
  // Tells an end reached by the show itself from one forced by the timer.
  EXPECT_FALSE(watchdog);
  EXPECT_NE(result, 3);
  EXPECT_FALSE(qt->Form()->isVisible());
  EXPECT_TRUE(window->Player()->IsPlayerQuit());
  // Reports each critical error as a failure with its own text, so that the log says what went
  // wrong and not only that something did.
  for (int32_t i = 0; i < errors->ErrorCount(etCriticalError); ++i) {
    std::string m;
    int32_t code = 0;
    TObject* data = nullptr;
    errors->GetError(i, etCriticalError, m, code, data);
    ADD_FAILURE() << m;
  }
  EXPECT_FALSE(errors->HasCriticalErrors());

  // The show took its pretend time: about 2.4 s at 40 ms per frame.
  EXPECT_GE(pacer.Waits.size(), 40u);

  ASSERT_FALSE(frame.isNull());
  // The picture is written before its pixels are judged, so it is there to look at when the check
  // fails.
  const std::string png = std::string(getenv("QB_TEST_TMP") ? getenv("QB_TEST_TMP") : "/tmp") + "/played_frame.png";
  frame.save(QString::fromStdString(png));
  int lit = 0;
  // Samples every fourth pixel both ways, 80 x 60 = 4800 points for a 320 x 240 frame. The mask
  // drops the alpha byte, so opaque black 0xFF000000 counts as unlit.
  for (int y = 0; y < frame.height(); y += 4)
    for (int x = 0; x < frame.width(); x += 4)
      if ((frame.pixel(x, y) & 0xFFFFFF) != 0) ++lit;
  EXPECT_GT(lit, 0) << "the played frame is all black: " << png;

  // The window goes first, while the inhibitor and the pacer it may still use are installed.
  window.Reset();
  SetScreenSaverInhibitor(nullptr);
  SetFramePacer(nullptr);
  platform::UseSystemFonts();
}


// A window closed while its show is still being prepared (the preparation's waits run the main
// thread's events, the close among them) de-initialises itself there: Play returns without
// showing the window or starting the show.
TEST(SoftwarePlayerEndToEnd, AWindowClosedWhileItsShowIsPreparedReturnsFromPlay) {
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope objects{&PlayerSettingsUnit, &StandardSlideShowPlayerUnit, &PlayerWindowsUnit};
  GetAfterInitialization()->RunList(true);
  ForgetPlayerSwitches();
  TNoInhibitor inhibitor;
  SetScreenSaverInhibitor(&inhibitor);
  // An object whose preparation lasts until the window was closed on the main thread.
  class TSlowObject : public TPlayableSlideShowObject {
   public:
    // Holds the preparation open until the main thread has begun the close, then prepares as
    // usual. Closed has to be set before Close() is called: the other way round, the close would
    // wait for this preparation while the preparation waits for Closed.
    TInitResult InitializeThreaded(const TInitContext& Ctx) override {
      // exchange returns the old value, so just one call posts the close and waits; a later call
      // goes straight to the base class.
      if (!Posted.exchange(true)) {
        platform::GetDispatcher()->Post([this] {
          Closed = true;  // lets the preparation end: closing waits for it
          Close();
        });
        while (!Closed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return TPlayableSlideShowObject::InitializeThreaded(Ctx);
    }
    // Has to be filled before Play, since calling an empty std::function throws; the test sets it
    // once the window exists.
    std::function<void()> Close;
    std::atomic<bool> Posted{false};
    // Written on the main thread and polled on the preparing one, hence atomic.
    std::atomic<bool> Closed{false};
  };
  Owned<TSlideShow> show(New<TSlideShow>());
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetLogoDuration(0, nullptr);
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  auto* slow = New<TSlowObject>();
  slow->SetDuration(1000);
  show->Objects()->Add(slow);
  auto* player = dynamic_cast<TStandardSlideShowPlayerProperties*>(
      show->PluginProperties().FindItemByClass(&TStandardSlideShowPlayerProperties::StaticClass())->Properties);
  player->FullScreen = false;
  player->WindowWidth = 320;
  player->WindowHeight = 240;
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
  Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), false, errors, true, nullptr));
  auto* qt = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(window.get());
  ASSERT_NE(qt, nullptr);
  slow->Close = [qt] { qt->Form()->close(); };
  bool watchdog = false;
  QTimer::singleShot(30000, [&] {
    watchdog = true;
    qt->Form()->close();
  });
  const int32_t result = window->Play(0, nullptr);
  // Shows that the preparation really ran and the close came out of it; the checks below would
  // prove little without that.
  EXPECT_TRUE(slow->Closed);
  EXPECT_FALSE(watchdog) << "the closed window was shown and played";
  EXPECT_EQ(result, mrCancel);
  EXPECT_FALSE(qt->Form()->isVisible());
  // The close itself has to undo the preparation, because Play goes no further once the window is
  // closed.
  EXPECT_FALSE(window->Player()->IsSlideShowInitialized());
  for (int32_t i = 0; i < errors->ErrorCount(etCriticalError); ++i) {
    std::string m;
    int32_t code = 0;
    TObject* data = nullptr;
    errors->GetError(i, etCriticalError, m, code, data);
    ADD_FAILURE() << m;
  }
  // Destroyed before the inhibitor is taken out, as the window may still call it while it goes.
  window.Reset();
  SetScreenSaverInhibitor(nullptr);
}

}  // namespace
}  // namespace qb::test_player_end_to_end
