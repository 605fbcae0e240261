// The GPU player on a show made by the test (its clock a variable): time changes announced once
// per new frame time, the end message handed to the window, and the end-of-show step (quit,
// repeat, continue, the question).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "EngineTestPlayer.h"
#include "common/ClockedDXPlayer.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/SlideShowProperties.h"
#include "bitmap/Blend.h"
#include "core/AfterInitialization.h"
#include "core/Clock.h"
#include "media/formats/PictureDecoders.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"
#include "player/DXSlideShowPlayer.h"
#include "player/StandardSlideShowPlayer.h"
#include "playerapi/PlayerNotifyIntf.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/pictures/Bitmap32Cache.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/DirManager.h"

namespace qb {
namespace {

using enginetest::Make;
using enginetest::TStagedObject;

// Fixture: one 10-second picture in a show that is already initialised and started, with the end
// messages the player posts collected in posted. Its Now starts at 0 and moves only when a test
// sets it.
struct Show {
  Show() {
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    object = Make<TStagedObject>(10000, "picture");
    show->Objects()->Add(object);
    player->SetSlideShow(show.get(), false);
    player->OnPostEndMessage = [this](bool Manual) { posted.push_back(Manual); };
    player->InitSlideShow();
    player->StartSlideShow();
  }
  ~Show() {
    // The show is ended and detached here, while the members still exist. Afterwards they go in
    // reverse order: posted, which the end callback writes to, before player, and player before
    // show.
    player->DeInitSlideShow();
    player->SetSlideShow(nullptr, false);
  }
  TSlideShowProperties* Settings() { return dynamic_cast<TSlideShowProperties*>(show->Properties()); }

  // Declared first, so the units are up before the show and the player are created and go down
  // only after both are destroyed.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  Owned<TSlideShow> show{New<TSlideShow>()};
  Owned<test::TClockedDXPlayer> player{New<test::TClockedDXPlayer>()};
  TStagedObject* object = nullptr;
  std::vector<bool> posted;
};

TEST(DXSlideShowPlayer, AFrameAtTheSameTimeAnnouncesNoTimeChange) {
  Show s;
  std::vector<TSlideShowTimeChange> changes;
  Ref<IChangeNotifierIntf> n = Query<IChangeNotifierIntf>(s.player->OnSlideShowTimeChanged());
  struct Rec {
    std::vector<TSlideShowTimeChange>* To;
    // Data points to the change record, which is copied into the vector during the call.
    void On(IInterface*, void* Data, void*) { To->push_back(*static_cast<TSlideShowTimeChange*>(Data)); }
  } rec{&changes};
  n->AddChangeNotifier(TMethodNotifyCallBack(&rec, &Rec::On), nullptr);
  // Seven frames give three changes: the frame at 0 matches the starting time, the second 40 and
  // the two further 80s repeat the time before them, which leaves 0 to 40, 40 to 80 and 80 to 120.
  for (int32_t t : {0, 40, 40, 80, 80, 80, 120}) {
    s.player->Now = t;
    s.player->RenderCurrentFrame();
    s.player->InitNextFrame();
  }
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].Previous, 0);
  EXPECT_EQ(changes[0].Current, 40);
  EXPECT_EQ(changes[1].Previous, 40);
  EXPECT_EQ(changes[1].Current, 80);
  EXPECT_EQ(changes[2].Current, 120);
  EXPECT_GT(s.object->Plays, 0);
  EXPECT_EQ(s.player->FrameStatistics().EndTime, 120);
}

TEST(DXSlideShowPlayer, TheEndGoesToTheWindowAsAMessage) {
  Show s;
  // SlideShowEnded only posts the manual flag and answers sseContinue, so the caller plays on. The
  // decision falls later, in DoBaseSlideShowEnded.
  EXPECT_EQ(s.player->SlideShowEnded(false), sseContinue);
  EXPECT_EQ(s.player->SlideShowEnded(true), sseContinue);
  EXPECT_EQ(s.posted, (std::vector<bool>{false, true}));
  EXPECT_FALSE(s.player->IsPlayerQuit());
  // While the question is open, an end posts nothing.
  s.Settings()->SetSlideShowEnd(sseAskRepeat);
  // The handler runs inside DoBaseSlideShowEnded, so the SlideShowEnded call in it is nested. That
  // end is dropped: posted keeps the two entries from above.
  s.player->OnAskEnd = [&](TAskSlideShowEndResults) {
    EXPECT_TRUE(s.player->WaitForUserAnswer());
    s.player->SlideShowEnded(false);
    return asserRepeat;
  };
  s.player->DoBaseSlideShowEnded(false);
  EXPECT_EQ(s.posted.size(), 2u);
  EXPECT_FALSE(s.player->WaitForUserAnswer());
}

TEST(DXSlideShowPlayer, EndOfShowStep) {
  struct Case {
    TSlideShowEnd action;
    bool onManualExit, manual;
    TAskSlideShowEndResult answer;
    TSlideShowEnd outcome;
    bool asked, quit, restarted;
  };
  // Where asked is false, the answer column has no effect. The row with sseRepeat and a manual end
  // shows this: it quits without a question. The answer asserContinue yields sseRepeat after a
  // manual end but sseContinue after a natural one, and both restart the show.
  const Case cases[] = {
      // Escape while the show does not end on manual exit: quit without a question.
      {sseAskRepeat, false, true, asserRepeat, sseQuit, false, true, false},
      // "Wiederholen/Fortsetzen": from 0 again after either end.
      {sseAskRepeat, true, true, asserContinue, sseRepeat, true, false, true},
      {sseAskRepeat, true, false, asserContinue, sseContinue, true, false, true},
      {sseAskRepeatOrNew, true, false, asserRepeat, sseRepeat, true, false, true},
      {sseAskRepeat, true, false, asserQuit, sseQuit, true, true, false},
      {sseRepeat, true, false, asserQuit, sseRepeat, false, false, true},
      {sseRepeat, true, true, asserQuit, sseQuit, false, true, false},
      {sseQuit, true, false, asserRepeat, sseQuit, false, true, false},
  };
  for (const Case& c : cases) {
    // A fresh show for each row, because quitting sticks to the player and would decide the rows
    // after it.
    Show s;
    s.Settings()->SetSlideShowEnd(c.action);
    s.Settings()->SetSlideShowEndOnManualExit(c.onManualExit);
    bool asked = false;
    s.player->OnAskEnd = [&](TAskSlideShowEndResults) {
      asked = true;
      EXPECT_TRUE(s.player->GetPaused());  // the show waits while asking
      return c.answer;
    };
    // A time inside the 10-second show and away from 0, so that a restart can be told from a clock
    // left alone.
    s.player->Now = 7000;
    EXPECT_EQ(s.player->DoBaseSlideShowEnded(c.manual), c.outcome) << int(c.action) << c.manual;
    EXPECT_EQ(asked, c.asked) << int(c.action) << c.manual;
    EXPECT_EQ(s.player->IsPlayerQuit(), c.quit) << int(c.action) << c.manual;
    // The pause held during the question must be gone again whichever answer came, also when the
    // player quits.
    EXPECT_FALSE(s.player->GetPaused()) << int(c.action) << c.manual;
    if (c.restarted) {
      EXPECT_EQ(s.player->Now, 0) << int(c.action) << c.manual;
      EXPECT_TRUE(s.player->IsSlideShowInitialized());
    }
    // Once quitting, a further end step quits again without asking.
    asked = false;
    // The handler is still installed and would set asked again. In the row answered with asserQuit
    // a natural end normally asks, so this proves that the quit state is looked at before the
    // setting.
    if (c.quit) {
      EXPECT_EQ(s.player->DoBaseSlideShowEnded(false), sseQuit);
      EXPECT_FALSE(asked);
    }
  }
}

TEST(DXSlideShowPlayer, AnswersTheDeviceInterfaces) {
  Show s;
  EXPECT_TRUE(Query<IDirect3DPlayer>(s.player->AsIInterface()));
  Ref<IDXSlideShowPlayer> dx = Query<IDXSlideShowPlayer>(s.player->AsIInterface());
  ASSERT_TRUE(dx);
  // No window is attached to this player: the GUI calls still succeed, while the window object and
  // the device come back empty.
  EXPECT_TRUE(dx->BeginGUI());
  EXPECT_TRUE(dx->EndGUI());
  EXPECT_EQ(dx->GetWDX(), nullptr);
  EXPECT_FALSE(dx->GetDirect3DDevice());
  EXPECT_FALSE(s.player->UseVideoPool());
  EXPECT_EQ(TDXSlideShowPlayer::Caption(), "Standard-Player (DirectX)");
}

// A prepared object that hears of the device's loss.
class TLossAware : public Implements<TStagedObject, IDeviceLostNotify> {
  QB_CLASS(TLossAware, TStagedObject)
 public:
  void OnDeviceLost(TObject*, bool IsLost) override { Calls.push_back(IsLost); }
  // The query for IInitializable goes past TStagedObject straight to TPlayableSlideShowObject;
  // other queries take the usual way, which also finds IDeviceLostNotify.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (iid == IInitializable::IID) return TPlayableSlideShowObject::QueryInterface(iid, out);
    return Implements::QueryInterface(iid, out);
  }
  std::vector<bool> Calls;
};

TEST(DXSlideShowPlayer, DeviceLossInTheWindowPausesAndTellsTheObjects) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit,     &BlendUnit,          &BitmapUnit,
                  &DirManagerUnit,       &AfterInitializationUnit, &PackagerUnit, &FileAccessUnit,
                  &Bitmap32CacheUnit,    &FileFormatListUnit,      &PictureDecodersUnit, &DocumentUnit};
  GetAfterInitialization()->RunList(false);
  ManualClock clock{1000};
  ScopedClock scoped{clock};
  Ref<gpu::TFakeGpuSystem> system = gpu::NewFakeGpuSystem();
  // The creator hands out the same fake system at each call, so the script changed further down is
  // the one the window's device answers from.
  d3d::SetGpuSystemCreator([&] { return Ref<gpu::IGpuSystem>(system.get()); });
  ResetDXPlayerSupport();
  IsDXPlayerSupported(nullptr);
  // Run both ways, since the loss pauses the player itself and must afterwards bring back the
  // state it found, not simply resume.
  for (bool pausedBefore : {false, true}) {
    Owned<TSlideShow> show{New<TSlideShow>()};
    dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
    auto* video = New<TLossAware>();
    // Far longer than the five frames of 16 ms played here, so the end of the show cannot
    // interfere.
    video->SetDuration(60000);
    show->Objects()->Add(video);
    Owned<test::TClockedDXPlayer> player{New<test::TClockedDXPlayer>()};
    player->SetSlideShow(show.get(), false);
    gpu::TOffscreenGpuWindow win{320, 240};
    {
      TfrmDXSlideShowPlayerWindow w(&win, player.get());
      w.WDX().SleepProc = [](int32_t) {};
      w.Settings.Window.FullScreen = false;
      w.Settings.Window.WindowWidth = 320;
      w.Settings.Window.WindowHeight = 240;
      w.InitWindow();
      w.FormActivate();
      // Both clocks move together: the scoped clock serves code that reads the global time, while
      // Now is the player's own show time.
      auto frame = [&] {
        clock.AdvanceMs(16);
        player->Now += 16;
        w.WDX().Render3DEnvironment();
      };
      frame();
      frame();
      player->SetPaused(pausedBefore);
      w.WDX().NotifyDeviceLost();
      // The cooperative level results are used in order: the first frame finds the device lost,
      // the second finds it ready for a reset.
      system->Script->CooperativeLevel = {gpu::D3DERR_DEVICELOST, gpu::D3DERR_DEVICENOTRESET};
      frame();  // lost
      frame();  // reset: lost, then restored
      frame();
      // Exactly one loss and one return are reported, although two frames met a device that was
      // not usable.
      EXPECT_EQ(video->Calls, (std::vector<bool>{true, false})) << pausedBefore;
      EXPECT_EQ(player->GetPaused(), pausedBefore);
      w.DeInit();
    }
    player->SetSlideShow(nullptr, false);
  }
  // Put back for the tests that follow: the creator captures this test's local system, and the
  // support check was made against the fake.
  d3d::SetGpuSystemCreator(nullptr);
  ResetDXPlayerSupport();
}

// A collected or built saver takes the player's files along: the GPU player (the default player
// class) answers the program's screen-saver player as its main file, as the software player does.
TEST(DXSlideShowPlayer, AnswersTheSaverProgramAsItsFiles) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  test::TempDir program;
  // Points the program folder at an empty temporary one, so a saver installed on the machine
  // cannot be found. Declared after the folder, the variable is restored before the folder is
  // removed.
  test::EnvScope dir{"QB_PROGRAM_DIR", program.Path().string()};
  Owned<TDXSlideShowPlayer> gpu{New<TDXSlideShowPlayer>()};
  Owned<TStandardSlideShowPlayer> software{New<TStandardSlideShowPlayer>()};
  EXPECT_TRUE(gpu->GetAllFilenames().empty()) << "no saver program in the folder";
  const std::filesystem::path saver = program.Path() / "Data" / "SlideShowScreenSaver.scr";
  std::filesystem::create_directories(saver.parent_path());
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // player looks for it.
  std::ofstream(saver) << "saver";
  // The same player object is asked again and now finds the file, so the earlier empty answer must
  // not be remembered.
  const std::vector<std::string> files = gpu->GetAllFilenames();
  ASSERT_EQ(files.size(), 1u);
  // Compares the files themselves rather than the path text, which may be spelled differently for
  // the same file.
  EXPECT_TRUE(std::filesystem::equivalent(files[0], saver));
  EXPECT_EQ(gpu->GetFilename(), files[0]);
  EXPECT_EQ(software->GetAllFilenames(), files);
}

}  // namespace
}  // namespace qb
