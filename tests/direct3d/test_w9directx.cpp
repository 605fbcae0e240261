// The device component over the scripted fake GPU: initial settings, start and stop, device
// loss and reset, fatal errors, multisampling, timer and statistics, mode switches, window
// events, the settings dialog hook and screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "bitmap/Bitmap32.h"
#include "direct3d/W9DirectX.h"
#include "platform/gpu/FakeGpu.h"
#include "platform/Dispatcher.h"
#include "platform/gpu/OffscreenWindow.h"

namespace test_w9directx {

using namespace qb;
using namespace qb::d3d;
using namespace qb::gpu;

namespace {

// A pool that records the phases it receives.
struct RecordingPool : IWDeviceObjects {
  // Several pools can write to one log, which makes the order between pools visible. The log is
  // held by reference and must outlive the pool.
  RecordingPool(std::vector<std::string>& Log, std::string Name) : L(Log), N(std::move(Name)) {}
  HResult InitDeviceObjects() override { return Note("init", InitResult); }
  HResult RestoreDeviceObjects() override { return Note("restore", D3D_OK); }
  HResult InvalidateDeviceObjects() override { return Note("invalidate", D3D_OK); }
  HResult DeleteDeviceObjects() override { return Note("delete", D3D_OK); }
  // Adds an entry such as "p1 init" and passes the result through, so a phase is logged even when
  // it reports a failure.
  HResult Note(const char* What, HResult R) {
    L.push_back(N + " " + What);
    return R;
  }
  std::vector<std::string>& L;
  std::string N;
  HResult InitResult = D3D_OK;
};

// Gives each test its own scripted GPU system, window and component under a clock that moves only
// when told to. SetUp stops before Loaded(), so a test can still change adapters and properties
// before the settings are chosen; Start() does the rest.
class W9DirectXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys = NewFakeGpuSystem();
    SetGpuSystemCreator([this] { return Ref<IGpuSystem>(Sys.get()); });
    DX = std::make_unique<TW9DirectX>(&Win);
    // Replaces the real sleep, so waiting for a lost device costs no time in the tests.
    DX->SleepProc = [](int32_t) {};
  }
  void TearDown() override {
    // The component is destroyed while the GPU system and the window still exist, and before the
    // creator that refers to this fixture is taken away.
    DX.reset();
    SetGpuSystemCreator(nullptr);
  }
  // Loaded() must come first because it chooses the settings that StartAll creates the device
  // from. A failed assertion leaves only this helper, and the calling test goes on.
  void Start() {
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), D3D_OK);
  }
  // One idle pass after time moved on.
  HResult Pass() {
    // Without this step the pass would find no elapsed time and draw nothing.
    Clock.AdvanceMs(16);
    return DX->Render3DEnvironment();
  }
  // The fake GPU's call log, writable so that a test can clear it and count from that point on.
  std::vector<std::string>& Calls() { return Sys->Script->Calls; }
  // Matches the start of a logged call: a longer prefix such as "CreateDevice 0 2" also pins the
  // arguments.
  int32_t Count(const std::string& Prefix) { return Sys->Script->Count(Prefix); }

  // Starts at 5000 ms rather than 0, which the absolute time in the timer test includes. The clock
  // stands before the component in the class, so it is in place earlier and destroyed later.
  ManualClock Clock{5000};
  ScopedClock ScopedTime{Clock};
  Ref<TFakeGpuSystem> Sys;
  TOffscreenGpuWindow Win{640, 480};
  std::unique_ptr<TW9DirectX> DX;
};

TEST_F(W9DirectXTest, InitialSettingsOnTheSyntheticEnumeration) {
  DX->Loaded();
  // A reference to the component's own settings, read before the second Loaded() below.
  const TD3DSettings& s = DX->d3dSettings();
  EXPECT_TRUE(s.IsWindowed());
  EXPECT_EQ(s.Windowed_AdapterInfo.AdapterOrdinal, 0);
  EXPECT_EQ(s.Windowed_DeviceCombo.DevType, D3DDEVTYPE_HAL);
  EXPECT_TRUE(s.Windowed_DeviceCombo.IsWindowed);
  EXPECT_EQ(s.Windowed_DeviceCombo.BackBufferFormat, D3DFMT_X8R8G8B8);  // matches the desktop format
  // The windowed size comes from the client area of the window, which the fixture makes 640 by
  // 480.
  EXPECT_EQ(s.Windowed_Width, 640);
  EXPECT_EQ(s.Windowed_Height, 480);
  EXPECT_EQ(s.Fullscreen_DisplayMode, (D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8}));
  EXPECT_FALSE(s.Fullscreen_DeviceCombo.IsWindowed);
  EXPECT_EQ(s.Fullscreen_PresentInterval, D3DPRESENT_INTERVAL_ONE);
  // StartFullscreen makes the full-screen choice current.
  DX->StartFullscreen = true;
  // Loaded() can run again before the start and chooses anew from the current properties.
  DX->Loaded();
  EXPECT_FALSE(DX->d3dSettings().IsWindowed());
}

TEST_F(W9DirectXTest, FullScreenModeChoiceFollowsSizeAndRefreshRate) {
  auto& a = Sys->Adapters[0];
  a.Desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
  // The modes are out of order and end with an 800x600 entry, so taking simply the last mode of
  // the list would give the wrong size.
  a.Modes = {{800, 600, 60, D3DFMT_X8R8G8B8},  {1024, 768, 60, D3DFMT_X8R8G8B8}, {1024, 768, 75, D3DFMT_X8R8G8B8},
             {1024, 768, 85, D3DFMT_X8R8G8B8}, {800, 600, 75, D3DFMT_X8R8G8B8}};
  struct Case {
    int32_t W, H;
    uint32_t Query;
    D3DDISPLAYMODE Expected;
  };
  const Case cases[] = {
      {-1, -1, 75, {1024, 768, 75, D3DFMT_X8R8G8B8}},
      {-1, -1, 80, {1024, 768, 75, D3DFMT_X8R8G8B8}},
      // QueryRefreshRate 0: the last listed mode of the width, not the desktop's rate.
      {-1, -1, 0, {1024, 768, 85, D3DFMT_X8R8G8B8}},
      {800, 600, 60, {800, 600, 60, D3DFMT_X8R8G8B8}},
      // A size the list lacks leaves the desktop mode as the target.
      {1280, 1024, 85, {1024, 768, 85, D3DFMT_X8R8G8B8}},
  };
  // A size of -1 stands for the desktop's size. A rate of 80 lies between the listed 75 and 85 and
  // gives the lower one. With 1280x1024 the size falls back to 1024x768 but the wish for 85 Hz
  // still counts.
  for (const auto& c : cases) {
    DX->FullScreenWidth = c.W;
    DX->FullScreenHeight = c.H;
    DX->QueryRefreshRate = c.Query;
    DX->Loaded();
    EXPECT_EQ(DX->d3dSettings().Fullscreen_DisplayMode, c.Expected) << c.W << "x" << c.H << "@" << c.Query;
  }
}

TEST_F(W9DirectXTest, PresentIntervalTheDeviceLacksFallsBackAndChangesTheProperty) {
  // The device now offers a single interval, so neither of the two requests below can be met.
  Sys->Adapters[0].Caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE;
  // These accessors return references, so the assignment stores the wish directly; it is checked
  // against the device in Loaded().
  DX->FullScreenPresentationInterval() = 2;
  DX->WindowsPresentationInterval() = 0;
  DX->Loaded();
  // The property itself is rewritten, from 2 to 1 here and from 0 to 1 for the window, so a caller
  // reads back what is really used.
  EXPECT_EQ(DX->PresentInterval(), 1);
  EXPECT_EQ(DX->WindowsPresentInterval(), 1);
  EXPECT_EQ(DX->d3dSettings().Fullscreen_PresentInterval, D3DPRESENT_INTERVAL_ONE);
  EXPECT_EQ(DX->d3dSettings().Windowed_PresentInterval, D3DPRESENT_INTERVAL_ONE);
  // Without ONE: -1, then DEFAULT (full screen) or the first listed (windowed).
  Sys->Adapters[0].Caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE;
  // Set again because the first Loaded() had replaced the earlier wish with 1.
  DX->FullScreenPresentationInterval() = 3;
  DX->Loaded();
  EXPECT_EQ(DX->PresentInterval(), -1);
  EXPECT_EQ(DX->d3dSettings().Fullscreen_PresentInterval, D3DPRESENT_INTERVAL_DEFAULT);
  EXPECT_EQ(DX->d3dSettings().Windowed_PresentInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
}

TEST_F(W9DirectXTest, StartAllRunsThePhasesInOrderAndShowsTheLogoAfterClearing) {
  std::vector<std::string> log;
  RecordingPool p1(log, "p1"), p2(log, "p2");
  DX->AddPool(&p1);
  DX->AddPool(&p2);
  DX->OnShowLogo = [&](TW9DirectX&) {
    log.push_back("logo");
    // One fill and one present for each of the two back buffers, so no old picture shows up behind
    // the logo.
    EXPECT_EQ(Count("ColorFill 00000000"), 2);
    EXPECT_EQ(Count("Present"), 2);
  };
  DX->OnAfterStart = [&](TW9DirectX&) { log.push_back("afterstart"); };
  // StartAll ends with a frame move of its own, so this is logged without any idle pass.
  DX->OnFrameMove = [&](TW9DirectX&) {
    log.push_back("framemove");
    return D3D_OK;
  };
  DX->StopAll();  // before StartAll: nothing
  EXPECT_TRUE(log.empty());
  Start();
  // The phases run across all pools: every pool is initialised before the first one is restored,
  // in the order in which the pools were added.
  EXPECT_EQ(log, (std::vector<std::string>{"logo", "p1 init", "p2 init", "p1 restore", "p2 restore", "afterstart",
                                           "framemove"}));
  EXPECT_TRUE(DX->Active());
  EXPECT_TRUE(DX->UpAndRunning());
  EXPECT_EQ(DX->DeviceStats(), "HAL (hw vp): Fake GPU");
  EXPECT_EQ(DX->BackBufferDesc().Width, 640u);
  EXPECT_EQ(DX->PresentParams().BackBufferCount, 2u);
  const int creations = Count("CreateDevice");
  // A second start while running succeeds without creating another device.
  EXPECT_EQ(DX->StartAll(), D3D_OK);
  EXPECT_EQ(Count("CreateDevice"), creations);
  log.clear();
  DX->StopAll();
  // Stopping keeps the same rule as starting: all pools are invalidated before the first one is
  // deleted.
  EXPECT_EQ(log, (std::vector<std::string>{"p1 invalidate", "p2 invalidate", "p1 delete", "p2 delete"}));
  EXPECT_FALSE(DX->UpAndRunning());
  EXPECT_FALSE(DX->D3DDevice());
}

TEST_F(W9DirectXTest, LostDeviceWaitsResetsAndDrawsWithoutASecondInit) {
  std::vector<std::string> log;
  RecordingPool pool(log, "p");
  DX->AddPool(&pool);
  int renders = 0;
  DX->OnRender = [&](TW9DirectX&, bool&) {
    ++renders;
    return D3D_OK;
  };
  Start();
  ASSERT_EQ(Pass(), D3D_OK);
  EXPECT_EQ(renders, 1);
  log.clear();
  // Start() has already presented and created things, so the counts below begin from an empty log.
  Calls().clear();

  DX->NotifyDeviceLost();
  // Each pass takes one answer from this list: the first sees a lost device, the second one that
  // can be reset, the third a usable one.
  Sys->Script->CooperativeLevel = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3D_OK};
  EXPECT_EQ(Pass(), D3D_OK);  // still lost: nothing drawn
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(Count("Present"), 0);
  EXPECT_TRUE(DX->DeviceLost());

  EXPECT_EQ(Pass(), D3D_OK);  // not reset: the reset runs, nothing drawn
  EXPECT_EQ(renders, 1);
  EXPECT_EQ(Count("Reset"), 1);
  // The reset takes the pool through the full cycle, so a pool has to be able to build everything
  // again after its delete phase.
  EXPECT_EQ(log, (std::vector<std::string>{"p invalidate", "p delete", "p init", "p restore"}));

  EXPECT_EQ(Pass(), D3D_OK);  // usable: draws, no second init
  EXPECT_EQ(renders, 2);
  EXPECT_FALSE(DX->DeviceLost());
  // Still the four entries of the reset: the drawing pass did not run any phase again.
  EXPECT_EQ(log.size(), 4u);
  EXPECT_EQ(Count("Present"), 1);

  // A present that answers DEVICELOST does not mark the device lost by itself.
  Sys->Script->PresentResults = {D3DERR_DEVICELOST};
  // Counts successful presents: the callback is skipped when Present fails, though the pass itself
  // still returns D3D_OK.
  int afterPresent = 0;
  DX->OnAfterPresent = [&](TW9DirectX&) { ++afterPresent; };
  EXPECT_EQ(Pass(), D3D_OK);
  EXPECT_FALSE(DX->DeviceLost());
  EXPECT_EQ(afterPresent, 0);
  // The scripted failure is used up, so this present succeeds and the callback runs for the first
  // time.
  EXPECT_EQ(Pass(), D3D_OK);
  EXPECT_EQ(afterPresent, 1);
  // The pool and its log are locals that are gone before TearDown, so the closing phases run here
  // while both still exist.
  DX->StopAll();
}

TEST_F(W9DirectXTest, NoTimeElapsedDrawsNothingWhileTimeMoves) {
  int renders = 0;
  DX->OnRender = [&](TW9DirectX&, bool&) {
    ++renders;
    return D3D_OK;
  };
  Start();
  // The clock has not moved since Start(), so there is no time step to draw.
  EXPECT_EQ(DX->Render3DEnvironment(), D3D_OK);
  EXPECT_EQ(renders, 0);
  EXPECT_EQ(Pass(), D3D_OK);
  EXPECT_EQ(renders, 1);
}

TEST_F(W9DirectXTest, FailedResetFromASizeChangeIsFatalOnce) {
  Start();
  // Answers the next reset with a failure. It is scripted after Start() and waits until the drag
  // has ended.
  Sys->Script->ResetResults = {E_FAIL};
  // The new size differs from the back buffer's 640x480, which gives the component a reason to
  // reset.
  Win.Resize(800, 600);
  // Dragging the frame does not reset until the drag ends.
  Win.Send(TGpuWindowEvent::EnterSizeMove);
  Win.Send(TGpuWindowEvent::SizeRestored);
  EXPECT_EQ(Count("Reset"), 0);
  Win.Send(TGpuWindowEvent::ExitSizeMove);
  EXPECT_EQ(Count("Reset"), 1);
  ASSERT_EQ(DX->ErrorList.size(), 1u);
  EXPECT_EQ(DX->ErrorList[0], "Could not reset the Direct3D device.");
  EXPECT_TRUE(DX->FatalErrorReported());
  // A fatal error asks the window to close rather than ending the program itself.
  EXPECT_EQ(Win.CloseRequests, 1);
  // A second fatal error is neither listed nor closes again.
  DX->ReportD3DError(E_OUTOFMEMORY, MSGERR_APPMUSTEXIT);
  EXPECT_EQ(DX->ErrorList.size(), 1u);
  EXPECT_EQ(Win.CloseRequests, 1);
}

TEST_F(W9DirectXTest, FailedResetInTheIdlePassTakesTheFatalPath) {
  Start();
  DX->NotifyDeviceLost();
  // The device is ready for a reset, but the reset itself is then refused, so the pass cannot
  // recover.
  Sys->Script->CooperativeLevel = {D3DERR_DEVICENOTRESET};
  Sys->Script->ResetResults = {D3DERR_INVALIDCALL};
  Clock.AdvanceMs(16);
  // Goes through AppIdle, the path under test, instead of Pass(), so the clock is moved by hand
  // just before.
  DX->AppIdle();
  ASSERT_EQ(DX->ErrorList.size(), 1u);
  EXPECT_EQ(DX->ErrorList[0], "Could not reset the Direct3D device.");
  EXPECT_EQ(Win.CloseRequests, 1);
}

// Runs without Loaded() or a device, since reporting an error has to work before either exists.
TEST_F(W9DirectXTest, ErrorTextsTypesAndTheErrorHandler) {
  DX->ReportD3DError(D3DAPPERR_MEDIANOTFOUND, 0);
  // The plain system code 2, file not found, gets the same text as the missing media error.
  DX->ReportD3DError(2, 0);
  DX->ReportD3DError(E_FAIL, MSGWARN_SWITCHEDTOREF);
  ASSERT_EQ(DX->ErrorList.size(), 3u);
  EXPECT_EQ(DX->ErrorList[0], "Could not load required media.");
  EXPECT_EQ(DX->ErrorList[1], "Could not load required media.");
  // A warning flag appends its own text to that of the error after an empty line.
  EXPECT_EQ(DX->ErrorList[2],
            "Generic application error. Enable\r\ndebug output for detailed information.\r\n\r\nSwitching to the "
            "reference rasterizer,\r\na software device that implements the entire\r\nDirect3D feature set, but "
            "runs very slowly.");
  // A handler that leaves DefaultHandling False suppresses text, entry and close.
  uint32_t seen = 0;
  // The last argument arrives as False and is left so, which tells the component that the handler
  // has dealt with the error.
  DX->OnError = [&](TW9DirectX&, uint32_t Code, uint32_t, bool&) { seen = Code; };
  DX->ReportD3DError(D3DAPPERR_RESETFAILED, MSGERR_APPMUSTEXIT);
  EXPECT_EQ(seen, 0x8200000Cu);
  // Still the three entries from above, although the report was marked as one that must end the
  // program.
  EXPECT_EQ(DX->ErrorList.size(), 3u);
  EXPECT_FALSE(DX->FatalErrorReported());
  // This handler asks for the default handling, so text, entry and close take place as if none
  // were set.
  DX->OnError = [&](TW9DirectX&, uint32_t, uint32_t, bool& Default) { Default = true; };
  // The driver's internal error is always fatal.
  DX->ReportD3DError(D3DERR_DRIVERINTERNALERROR, 0);
  EXPECT_EQ(DX->ErrorList.back(), "A serious problem occured inside the display driver.");
  // The report carried no fatal flag, so the error code alone made it fatal.
  EXPECT_TRUE(DX->FatalErrorReported());
}

TEST_F(W9DirectXTest, MultisampleRequestsFallBackWithTheirTexts) {
  DX->Loaded();
  // No usable type is left for this request, so it ends at 0 and the text says that no mode is
  // available.
  DX->SetDefaultMultiSampleType(1);
  EXPECT_EQ(DX->UsedMultiSampleType(), 0u);
  EXPECT_EQ(DX->ErrorAA, "Konnte Antialiasing nicht initialisieren. Kein Modus verfügbar.");
  // 16 samples are not on offer and the next lower type is 8, so the text names both the wish and
  // the replacement.
  DX->SetDefaultMultiSampleType(16);
  EXPECT_EQ(DX->UsedMultiSampleType(), 8u);
  EXPECT_EQ(DX->ErrorAA, "Antialiasing-Modus  (16x Multisample) nicht verfügbar, niedrigere Stufe  (8x Multisample) "
                         "benutzt.");
  DX->SetDefaultMultiSampleType(4);
  EXPECT_EQ(DX->UsedMultiSampleType(), 4u);
  // Asking for no multisampling cannot fail and clears the text of an earlier request.
  DX->SetDefaultMultiSampleType(0);
  EXPECT_EQ(DX->ErrorAA, "");
  // The device is created with the used type.
  DX->SetDefaultMultiSampleType(4);
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  EXPECT_EQ(DX->PresentParams().MultiSampleType, 4u);
}

TEST_F(W9DirectXTest, RefusedHalDeviceSwitchesToTheReferenceRasterizer) {
  // The reference device has to be listed, or there would be nothing to switch to.
  Sys->Adapters[0].DeviceTypes = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
  // One refusal: the first CreateDevice fails, and the next, for the other device type, finds no
  // scripted answer left and succeeds.
  Sys->Script->CreateResults = {D3DERR_NOTAVAILABLE};
  Start();
  ASSERT_EQ(DX->ErrorList.size(), 1u);
  EXPECT_NE(DX->ErrorList[0].find("Switching to the reference rasterizer"), std::string::npos);
  // The logged arguments are adapter 0 and device type 2, which is D3DDEVTYPE_REF.
  EXPECT_EQ(Count("CreateDevice 0 2"), 1);
  EXPECT_EQ(DX->DeviceStats(), "REF (simulated hw vp)");
  // Refused entirely: fatal, with the window asked to close.
  TearDown();
  // A fresh system and component, but the window is a fixture member and stays the same. The
  // single close request checked at the end therefore also shows that switching to the reference
  // device asked for none.
  SetUp();
  Sys->Script->CreateResults = {D3DERR_NOTAVAILABLE};
  DX->Loaded();
  // Start() cannot be used because it asserts success, and here the refusal itself is the expected
  // result.
  EXPECT_EQ(DX->StartAll(), D3DERR_NOTAVAILABLE);
  EXPECT_TRUE(DX->FatalErrorReported());
  EXPECT_EQ(Win.CloseRequests, 1);
}

TEST_F(W9DirectXTest, TimerCommandsUnderAManualClock) {
  DX->Timer(dxtcInit);
  DX->Timer(dxtcReset);
  Clock.AdvanceMs(500);
  EXPECT_FLOAT_EQ(DX->Timer(dxtcGetAppTime), 0.5f);
  EXPECT_FLOAT_EQ(DX->Timer(dxtcGetElapsedTime), 0.5f);
  // Asking for the elapsed time also starts the next interval, so a second question at the same
  // moment gives 0.
  EXPECT_FLOAT_EQ(DX->Timer(dxtcGetElapsedTime), 0.0f);
  DX->Timer(dxtcStop);
  Clock.AdvanceMs(1000);
  EXPECT_FLOAT_EQ(DX->Timer(dxtcGetAppTime), 0.5f);  // stopped
  // Adds a tenth of a second to the stopped time, which goes from 0.5 to 0.6.
  DX->Timer(dxtcAdvance);
  EXPECT_FLOAT_EQ(DX->Timer(dxtcGetAppTime), 0.6f);
  DX->Timer(dxtcStart);
  // The stopped second does not count; the advanced tenth does.
  EXPECT_NEAR(DX->Timer(dxtcGetAppTime), 0.6f, 1e-6);
  Clock.AdvanceMs(250);
  // 0.6 from before plus the 250 ms since the restart.
  EXPECT_NEAR(DX->Timer(dxtcGetAppTime), 0.85f, 1e-6);
  // The absolute time ignores stop and advance and follows the clock: 5000 + 500 + 1000 + 250 ms =
  // 6.75 s.
  EXPECT_NEAR(DX->Timer(dxtcGetAbsoluteTime), 6.75f, 1e-5);
}

TEST_F(W9DirectXTest, FrameStatisticsChangeAtMostOncePerSecond) {
  Start();
  // More than a second must pass before the text is renewed, so this makes the first update count.
  Clock.AdvanceMs(2000);
  DX->UpdateStats();
  const std::string first = DX->FrameStats();
  // Cuts off the number before the first space, because it depends on the frames counted during
  // the start.
  EXPECT_EQ(first.substr(first.find(' ')), " fps (640x480), X8R8G8B8 (1x Multisample)");
  // Nine updates of 100 ms reach 900 ms, which is still within the second, so the text has to
  // stay.
  for (int i = 0; i < 9; ++i) {
    Clock.AdvanceMs(100);
    DX->UpdateStats();
  }
  EXPECT_EQ(DX->FrameStats(), first);
  Clock.AdvanceMs(101);
  DX->UpdateStats();  // ten frames in 1.001 s
  // The nine updates and this one make ten frames in 900 + 101 = 1001 ms, and 10 / 1.001 is 9.99.
  EXPECT_EQ(DX->FrameStats(), "9.99 fps (640x480), X8R8G8B8 (1x Multisample)");
}

TEST_F(W9DirectXTest, ModeSwitches) {
  DX->Loaded();
  EXPECT_EQ(DX->ToggleFullscreen(0, 0), D3D_OK);  // before StartAll: only the flag
  EXPECT_FALSE(DX->d3dSettings().IsWindowed());
  // Toggled back, so that the start below is windowed.
  EXPECT_EQ(DX->ToggleFullscreen(0, 0), D3D_OK);
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  // The size stays 640 by 480 and only the position moves. The stop and start that follow let the
  // component take over the new bounds, to which the window must return at the end.
  Win.SetBounds(D3DRECT{10, 20, 650, 500});
  DX->StopAll();
  ASSERT_EQ(DX->StartAll(), D3D_OK);

  ASSERT_EQ(DX->ToggleFullscreen(0, 0), D3D_OK);
  EXPECT_FALSE(DX->Windowed());
  EXPECT_TRUE(Win.IsFullscreen());
  // Full screen uses the desktop's width, not the window's 640.
  EXPECT_EQ(DX->BackBufferDesc().Width, 1024u);
  ASSERT_EQ(DX->ForceWindowed(), D3D_OK);
  EXPECT_TRUE(DX->Windowed());
  EXPECT_FALSE(Win.IsFullscreen());
  // Already windowed, which counts as success.
  EXPECT_EQ(DX->ForceWindowed(), D3D_OK);

  // A failed switch to full screen leaves the window windowed at its bounds, fatally.
  Sys->Script->ResetResults = {E_FAIL};
  // The result names the failed reset of the component, not the E_FAIL that the device answered.
  EXPECT_EQ(DX->ToggleFullscreen(0, 0), D3DAPPERR_RESETFAILED);
  EXPECT_TRUE(DX->Windowed());
  EXPECT_FALSE(Win.IsFullscreen());
  // The position survived the attempt: the left edge is the 10 set above.
  EXPECT_EQ(Win.Bounds().Left, 10);
  EXPECT_EQ(Win.CloseRequests, 1);
}

TEST_F(W9DirectXTest, UserSelectNewAdapter) {
  // The second adapter is added before Start(), because the enumeration is made there.
  Sys->Adapters.resize(2);
  Sys->Adapters[1].DeviceTypes = {D3DDEVTYPE_REF};
  Start();
  // An index above or below the list of adapters is refused before the running device is touched.
  EXPECT_EQ(DX->UserSelectNewAdapter(true, 5), E_FAIL);
  EXPECT_EQ(DX->UserSelectNewAdapter(true, -1), E_FAIL);
  EXPECT_EQ(DX->UserSelectNewAdapter(true, 1), E_FAIL);  // no HAL device
  // Taken after the refused calls, so the next check counts the accepted one alone.
  const int creations = Count("CreateDevice");
  EXPECT_EQ(DX->UserSelectNewAdapter(false, 0), D3D_OK);
  // A new choice of adapter creates a new device instead of resetting the old one, even though
  // adapter 0 was already in use.
  EXPECT_EQ(Count("CreateDevice"), creations + 1);
  EXPECT_FALSE(DX->Windowed());
}

TEST_F(W9DirectXTest, MinimiseAndRestorePauseAndPaintWhilePaused) {
  int renders = 0;
  DX->OnRender = [&](TW9DirectX&, bool&) {
    ++renders;
    return D3D_OK;
  };
  Start();
  // Minimising pauses the component, so no idle pass would draw from here on.
  Win.Send(TGpuWindowEvent::SizeMinimized);
  EXPECT_FALSE(DX->Active());
  Win.Send(TGpuWindowEvent::Paint);
  // While paused, the paint event has to draw, or the uncovered window would stay empty.
  EXPECT_EQ(renders, 1);
  Win.Send(TGpuWindowEvent::SizeRestored);
  EXPECT_TRUE(DX->Active());
  Win.Send(TGpuWindowEvent::Paint);  // active: the idle pass draws, not the paint
  EXPECT_EQ(renders, 1);
}

// Changes the settings whether or not it accepts. The cancelled case therefore shows that the
// component hands out a copy and takes it over only after a True.
struct ScriptedDialog : Implements<TInterfacedObject, ID3DSettingDialog> {
  bool Execute(TD3DSettings& Settings, const TD3DEnumeration&) override {
    Settings.SetIsWindowed(true);
    Settings.Windowed_VertexProcessingType = SOFTWARE_VP;
    return Accept;
  }
  bool Accept = false;
};

TEST_F(W9DirectXTest, ChangeDeviceWithoutDialogOrCancelledKeepsSettings) {
  // Sets up the interface factory for this test, since the dialog is looked up there.
  UnitScope units{&InterfaceFactoryUnit};
  Start();
  const int creations = Count("CreateDevice");
  EXPECT_EQ(DX->ChangeDevice(), D3D_OK);  // no dialog registered: acts as Cancel
  EXPECT_EQ(Count("CreateDevice"), creations);
  // The test keeps its own reference, so it can change Accept after the dialog has been
  // registered.
  Ref<ScriptedDialog> dialog(New<ScriptedDialog>());
  RegisterSingletonByTypeInfo<ID3DSettingDialog>(static_cast<ID3DSettingDialog*>(dialog.get()), HInstance());
  EXPECT_EQ(DX->ChangeDevice(), D3D_OK);
  // The dialog had already written SOFTWARE_VP to the settings it was given, but the cancel
  // discards them.
  EXPECT_EQ(DX->d3dSettings().Windowed_VertexProcessingType, HARDWARE_VP);
  EXPECT_EQ(Count("CreateDevice"), creations);
  dialog->Accept = true;
  EXPECT_EQ(DX->ChangeDevice(), D3D_OK);
  EXPECT_EQ(DX->d3dSettings().Windowed_VertexProcessingType, SOFTWARE_VP);
  // The accepted settings lead to exactly one new device, and the text below shows its software
  // vertex processing.
  EXPECT_EQ(Count("CreateDevice"), creations + 1);
  EXPECT_EQ(DX->DeviceStats(), "HAL (sw vp): Fake GPU");
  EXPECT_TRUE(DX->Active());
  // From full screen the dialog opens over the windowed device.
  ASSERT_EQ(DX->ToggleFullscreen(0, 0), D3D_OK);
  dialog->Accept = false;
  EXPECT_EQ(DX->ChangeDevice(), D3D_OK);
  // The cancel does not lead back to full screen: the component stays in the windowed mode it
  // entered for the dialog.
  EXPECT_TRUE(DX->Windowed());
  // Each pause taken for the dialog has been released; one left over would stop the drawing.
  EXPECT_EQ(DX->AppPausedCount(), 0);
  // Taken out before the test's reference and the factory's scope end.
  GetInterfaceFactory()->UnregisterInterface(ID3DSettingDialog::IID);
}

TEST_F(W9DirectXTest, RenderTargetStackRestoresTargetAndViewport) {
  Start();
  // A borrowed pointer: the component owns the device, and it stays valid here because nothing
  // stops or recreates it.
  IGpuDevice* dev = DX->D3DDevice().get();
  Ref<IGpuSurface> back, rt, current;
  dev->GetBackBuffer(0, back);
  dev->CreateRenderTarget(100, 50, D3DFMT_A8R8G8B8, 0, 0, false, rt);
  // The stack is not empty after a start: its first entry is the normal back buffer.
  EXPECT_EQ(DX->RenderTargetStackHeight(), 1);
  // Copied by value, since the push below changes the component's viewport.
  const TD3DFloatRect before = DX->GlobalViewPort;
  DX->PushAndSetRenderTarget(rt.get(), nullptr);
  EXPECT_EQ(DX->RenderTargetStackHeight(), 2);
  dev->GetRenderTarget(0, current);
  EXPECT_EQ(current.get(), rt.get());
  // The viewport takes the size of the new target, 100 by 50, starting at its top left.
  EXPECT_EQ(DX->GlobalViewPort, (TD3DFloatRect{0, 0, 100, 50}));
  DX->SetAndPopRenderTarget();
  dev->GetRenderTarget(0, current);
  EXPECT_EQ(current.get(), back.get());
  EXPECT_EQ(DX->RenderTargetStackHeight(), 1);
  // After a pop the viewport is the one current before the push.
  EXPECT_EQ(DX->GlobalViewPort, before);
}

TEST_F(W9DirectXTest, AutomaticMultisamplingTakesATypeThatDrawsSixtyFramesPerSecond) {
  // The cache is shared by the whole process, so it is emptied at the start and again at the end.
  // A result left by another test would skip the benchmark measured here.
  AABenchmarkCache() = TAABenchmarkCache{};
  // Every square takes 1 ms: a benchmark frame of three squares takes 3 ms, about 333 frames
  // per second but only a third of a frame per millisecond.
  Sys->Script->OnCall = [this](const std::string& Call) {
    // True when the logged call starts with "DrawQuads". Drawing is thus the one thing that takes
    // time under the manual clock.
    if (Call.rfind("DrawQuads", 0) == 0) Clock.AdvanceMs(1);
  };
  DX->AutoMultiSample = true;
  Start();
  EXPECT_EQ(DX->UsedMultiSampleType(), 8u);  // 16 cannot be created, 8 is fast enough
  // The cached rate is in frames per millisecond: one frame in 3 ms gives 1/3, not 333.
  EXPECT_NEAR(AABenchmarkCache().Fps, 1.0 / 3.0, 1e-3);
  // Slow squares (20 ms): no type reaches 60 frames per second.
  AABenchmarkCache() = TAABenchmarkCache{};
  // Three squares now take 60 ms, about 17 frames per second, so the choice has to end at 0.
  Sys->Script->OnCall = [this](const std::string& Call) {
    if (Call.rfind("DrawQuads", 0) == 0) Clock.AdvanceMs(20);
  };
  // The choice is made during the start, so a restart is needed to measure again with the new
  // speed.
  DX->StopAll();
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  EXPECT_EQ(DX->UsedMultiSampleType(), 0u);
  // The cached result serves the next start at the same size without a benchmark.
  const int targets = Count("CreateRenderTarget");
  DX->StopAll();
  ASSERT_EQ(DX->StartAll(), D3D_OK);
  // The benchmark draws into render targets of its own, so an unchanged count shows that it did
  // not run.
  EXPECT_EQ(Count("CreateRenderTarget"), targets);
  // Removes the callback, so that nothing drawn during teardown moves the clock.
  Sys->Script->OnCall = nullptr;
  AABenchmarkCache() = TAABenchmarkCache{};
}

TEST_F(W9DirectXTest, BenchmarkWithLittleVideoMemoryMakesNoRenderTarget) {
  Start();
  // 10 MiB of free memory. A 64 by 64 target would fit easily, so the refusal comes from the check
  // of free memory and not from a failed creation.
  Sys->Script->AvailableTextureMem = 10u << 20;
  Calls().clear();
  TD3DBenchMark bench(DX->D3DDevice().get());
  EXPECT_EQ(bench.AnalyzeBandWidth(64, 64, 2), E_FAIL);
  EXPECT_EQ(Count("CreateRenderTarget"), 0);
  // The result keeps its start value of 0, so a benchmark that was refused cannot be taken for a
  // measured rate.
  EXPECT_EQ(bench.Ffps, 0.0);
}

TEST_F(W9DirectXTest, SquareBatchFollowsFreeVideoMemory) {
  struct Case {
    uint64_t Free;
    int32_t Squares;
  };
  // Each row lies in a different memory range, and the batch grows by a factor of four from one to
  // the next.
  const Case cases[] = {{10u << 20, 1024}, {20u << 20, 4096}, {40u << 20, 16384}, {100u << 20, 65536}};
  for (const auto& c : cases) {
    Sys->Script->AvailableTextureMem = c.Free;
    // The batch size is settled by a start, so each case needs a full stop and start. The first
    // stop finds nothing running and does nothing.
    DX->StopAll();
    DX->Loaded();
    ASSERT_EQ(DX->StartAll(), D3D_OK);
    EXPECT_EQ(DX->SquareBufferSize(), c.Squares) << c.Free;
    // The buffer holds six vertices for each square: 1024 squares need 1024 * 6 * 28 = 172032
    // bytes.
    EXPECT_EQ(DX->VertexBufferSize(), uint32_t(c.Squares) * 6 * 28);
  }
}

TEST_F(W9DirectXTest, IdleHookRendersThroughTheDispatcher) {
  Ref<platform::IDispatcher> dispatcher(New<platform::TDispatcher>());
  // Set before the start, so that the idle pass is driven by this dispatcher and not by the test.
  DX->SetDispatcher(dispatcher);
  int renders = 0;
  DX->OnRender = [&](TW9DirectX&, bool&) {
    ++renders;
    return D3D_OK;
  };
  Start();
  Clock.AdvanceMs(16);
  // One tick runs the idle hook once, and the 16 ms set before give it a time step to draw.
  dispatcher->Tick();
  EXPECT_EQ(renders, 1);
  DX->StopAll();
  Clock.AdvanceMs(16);
  dispatcher->Tick();
  // After the stop a tick no longer draws, although time has moved again.
  EXPECT_EQ(renders, 1);
  dispatcher->Close();
}

TEST_F(W9DirectXTest, StoppedTimeDrawsOneStepAndSwitchedModeIsReported) {
  std::vector<bool> switched;
  DX->OnSwitchedMode = [&](TW9DirectX&, bool Windowed) { switched.push_back(Windowed); };
  int moves = 0;
  DX->OnFrameMove = [&](TW9DirectX&) {
    ++moves;
    return D3D_OK;
  };
  Start();
  // The start itself reports the mode it begins in.
  EXPECT_EQ(switched, (std::vector<bool>{true}));
  // The start has already moved one frame, so the count begins again here.
  moves = 0;
  DX->SetFrameMoving(false);
  Clock.AdvanceMs(16);
  EXPECT_EQ(DX->Render3DEnvironment(), D3D_OK);
  EXPECT_EQ(moves, 0);
  // Allows one frame with a step of 0.1 s, although frame moving is off. The clock is not
  // advanced, so the step cannot come from elapsed time.
  DX->SingleStep();
  EXPECT_EQ(DX->Render3DEnvironment(), D3D_OK);
  EXPECT_EQ(moves, 1);
  EXPECT_NEAR(DX->Time(), 0.1f, 1e-4);
  EXPECT_EQ(DX->Render3DEnvironment(), D3D_OK);
  // The step is used up by the one frame: a further pass moves nothing.
  EXPECT_EQ(moves, 1);
  DX->SetFrameMoving(true);
  EXPECT_EQ(Pass(), D3D_OK);
  EXPECT_EQ(moves, 2);
  DX->StopAll();
  // The stop reports the mode once more, which makes two entries with the one from the start.
  EXPECT_EQ(switched.size(), 2u);
}

TEST_F(W9DirectXTest, WaitForDeviceAvailableSleepsWhileLostAndResets) {
  Start();
  int sleeps = 0;
  DX->SleepProc = [&](int32_t Ms) {
    // The wait between two questions to the device is 100 ms.
    EXPECT_EQ(Ms, 100);
    ++sleeps;
  };
  // The two lost answers cost one sleep each, the third leads to the reset, and the last ends the
  // wait.
  Sys->Script->CooperativeLevel = {D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3D_OK};
  EXPECT_EQ(DX->WaitForDeviceAvailable(), D3D_OK);
  EXPECT_EQ(sleeps, 2);
  EXPECT_EQ(Count("Reset"), 1);
  // An answer that is neither lost nor ready for a reset cannot be waited out, so it ends in an
  // exception.
  Sys->Script->CooperativeLevel = {D3DERR_DRIVERINTERNALERROR};
  EXPECT_THROW(DX->WaitForDeviceAvailable(), Exception);
}

// Points the program folder at an empty temporary one, where screenshots without a name are
// stored, and removes it after the component is gone.
class ScreenshotTest : public W9DirectXTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    Folder = std::filesystem::temp_directory_path() / ("qb_shots_" + std::to_string(::getpid()));
    // Files left in the folder would shift the numbering that the test expects to begin at 0001.
    std::filesystem::remove_all(Folder);
    std::filesystem::create_directories(Folder);
    ::setenv("QB_PROGRAM_DIR", Folder.c_str(), 1);
    // Comes after the environment is set, so the component sees the folder from the beginning.
    W9DirectXTest::SetUp();
  }
  void TearDown() override {
    W9DirectXTest::TearDown();
    ::unsetenv("QB_PROGRAM_DIR");
    std::filesystem::remove_all(Folder);
  }
  std::filesystem::path Folder;
};

// A file that cannot be opened gives an empty vector, so the caller has to check the size before
// it looks at single bytes.
std::vector<uint8_t> ReadFile(const std::filesystem::path& P) {
  std::ifstream f(P, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Puts the bytes together one by one, low byte first as in a BMP file, whatever the byte order of
// the machine. The three bytes after At must exist.
uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}

TEST_F(ScreenshotTest, NamesAreNumberedAndTheFileHoldsThePresentedFrame) {
  EXPECT_EQ(DX->Screenshot(""), E_FAIL);  // not up and running
  Start();
  Ref<IGpuSurface> back = DX->GetBackBuffer(0);
  DX->D3DDevice()->ColorFill(back.get(), nullptr, 0xFF102030);
  // Right and bottom are exclusive, so this covers a single pixel. It marks one corner, so that a
  // picture stored upside down would be noticed.
  D3DRECT corner{0, 0, 1, 1};
  DX->D3DDevice()->ColorFill(back.get(), &corner, 0xFFAABBCC);  // top-left pixel
  // The screenshot shows the presented frame, so the fills have to be presented before it is
  // taken.
  DX->D3DDevice()->Present(nullptr, nullptr, nullptr, 0);
  ASSERT_EQ(DX->Screenshot(""), D3D_OK);
  ASSERT_EQ(DX->Screenshot(""), D3D_OK);
  EXPECT_TRUE(std::filesystem::exists(Folder / "screenshot_0001.bmp"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "screenshot_0002.bmp"));
  const auto bmp = ReadFile(Folder / "screenshot_0001.bmp");
  // 54 bytes of headers (14 + 40) and four bytes for each pixel. Rows of four-byte pixels need no
  // padding.
  ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 4u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 18), 640u);
  // A positive height means that the rows are stored from the bottom up.
  EXPECT_EQ(Le32(bmp, 22), 480u);
  EXPECT_EQ(Le32(bmp, 54), 0xFF102030u);  // bottom row first
  // The top row is the last of the 480, so it starts after 479 rows: 54 + 479 * 640 * 4 = 1226294.
  EXPECT_EQ(Le32(bmp, 54 + 479u * 640u * 4u), 0xFFAABBCCu);

  const std::string shot = (Folder / "shot.bmp").string();
  ASSERT_EQ(DX->Screenshot(shot), D3D_OK);
  EXPECT_TRUE(std::filesystem::exists(shot));
  // A given name is used as it stands the first time. Once it is taken, a number and a second
  // extension are added instead of overwriting the file.
  ASSERT_EQ(DX->Screenshot(shot), D3D_OK);
  EXPECT_TRUE(std::filesystem::exists(shot + "_0001.bmp"));
  ASSERT_EQ(DX->Screenshot(shot), D3D_OK);
  EXPECT_TRUE(std::filesystem::exists(shot + "_0002.bmp"));
  // Formats other than BMP can be asked for, but PNG is refused.
  EXPECT_EQ(DX->Screenshot(shot, D3DXIFF_PNG), D3DERR_INVALIDCALL);
}

TEST_F(W9DirectXTest, CursorLoadsOnlyWhenShownAndSettersReloadOnChange) {
  Start();
  EXPECT_EQ(DX->WCursor().LoadCursor(), D3D_OK);  // not shown: nothing done
  EXPECT_EQ(DX->WCursor().LoadCount, 0);
  // The cursor is not shown yet, so the setter makes no attempt to load.
  DX->WCursor().SetHotSpotX(0);
  EXPECT_EQ(DX->WCursor().LoadCount, 0);
  DX->ShowCursorWhenWindow = true;
  DX->WCursor().SetHotSpotX(3);
  // LoadCount counts attempts: there is no picture to load here, and it still goes up.
  EXPECT_EQ(DX->WCursor().LoadCount, 1);
  DX->WCursor().SetHotSpotX(3);
  // Setting the same value again is not a change and starts no further attempt.
  EXPECT_EQ(DX->WCursor().LoadCount, 1);
  // No cursor picture anywhere: the load fails.
  EXPECT_EQ(DX->WCursor().LoadCursor(), E_FAIL);
}

// A picture whose only resource is "cursor": 2 x 1 pixels, the second in the colour key.
struct CursorPicture : TBitmap32Imp {
  CursorPicture() : TBitmap32Imp(true) {}
  using TBitmap32Imp::LoadFromResourceName;
  void LoadFromResourceName(TModuleHandle, const std::string& ResName) override {
    // Refuses other names, so the test passes only if the component asks for "cursor".
    if (ResName != "cursor") throw Exception("no resource " + ResName);
    TBitmap32::SetSize(2, 1);
    GetBits()[0] = 0xFF808080;
    GetBits()[1] = 0x00FF00FF;  // the key, whatever its alpha
  }
};

TEST_F(W9DirectXTest, CursorIsFirstLookedForAsAResourceAndHandedToTheWindow) {
  UnitScope units{&InterfaceFactoryUnit};
  // Makes the component receive this picture whenever it asks the factory for a bitmap. It has to
  // be registered before the start, which already loads the cursor.
  GetInterfaceFactory()->RegisterOnDemand(
      IBitmap32::IID, MakeCreator([] { return Ref<IInterface>(static_cast<IBitmap32*>(New<CursorPicture>())); }),
      HInstance());
  DX->ShowCursorWhenWindow = true;
  Start();  // the device objects' init loads the cursor
  // Each changed value loads the cursor again, so the window ends up with the key and the hot spot
  // both applied.
  DX->WCursor().SetColorKey(0xFF00FF);
  DX->WCursor().SetHotSpotY(1);
  EXPECT_EQ(Win.CursorWidth, 2);
  EXPECT_EQ(Win.CursorHotY, 1);
  // The second pixel equals the key in its lower 24 bits and becomes fully transparent, while the
  // first keeps its colour and alpha.
  EXPECT_EQ(Win.CursorPixels, (std::vector<uint32_t>{0xFF808080, 0}));
  EXPECT_TRUE(Win.CursorShown);
  DX->StopAll();
  // The creator is removed while the factory is still set up, so that later tests do not get this
  // picture.
  GetInterfaceFactory()->UnregisterInterface(IBitmap32::IID);
}

}  // namespace

}  // namespace test_w9directx
