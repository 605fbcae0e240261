// The window-based player and the rules of the player windows without a window system: the
// window factory and its fallback, the start and stop announcements, the events thread, the
// play phases and their error reports, the keys, the pump, and the software window's cursor,
// bar, click and layout rules.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "direct3d/W9DirectX.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "ManualPacer.h"
#include "platform/DisplayModes.h"
#include "platform/gpu/FakeGpu.h"
#include "player/DXPlayerSupport.h"
#include "player/DXSlideShowPlayer.h"
#include "player/PlayerSwitches.h"
#include "player/StandardSlideShowPlayer.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

// ---- fakes

// A software player whose initialisation can fail.
class TTestSoftwarePlayer : public TStandardSlideShowPlayer {
  QB_CLASS(TTestSoftwarePlayer, TStandardSlideShowPlayer)
 public:
  // Static, because the window makes its player itself from PlayerClass and a test cannot reach
  // the instance before it is prepared. SetUp sets it back to false for each test.
  static inline bool FailInit = false;
  static inline int Alive = 0;
  static inline int Nexts = 0, Previouses = 0;
  TTestSoftwarePlayer() { ++Alive; }
  ~TTestSoftwarePlayer() override { --Alive; }
  // The jumps are counted and not carried out, so a click leaves the playback where it is. The
  // counters are static and keep their value from window to window until a test sets them to 0.
  void JumpNext(bool, bool) override { ++Nexts; }
  void JumpPrevious(bool) override { ++Previouses; }

 protected:
  void PrepareObjects() override {
    // Fails before the base class prepares anything; Play then turns the exception into result 3
    // and one critical error.
    if (FailInit) throw Exception("boom");
    TStandardSlideShowPlayer::PrepareObjects();
  }
};

// The software window on a pretend window system.
class TFakeSoftwareWindow : public TStandardSlideShowPlayerWindowForm, public IPlayerPaintBox {
  // Answers itself as its paint box and keeps what the player window asks of the system in plain
  // fields, which the tests read and set. No window message or timer tick comes by itself: a test
  // calls the handlers and moves the clock.
  QB_CLASS(TFakeSoftwareWindow, TStandardSlideShowPlayerWindowForm)
 public:
  // DeInit runs here because it can call the overrides of this class, which no longer answer once
  // the base destructor runs. An exception that left a destructor would end the program, so it
  // stops here.
  ~TFakeSoftwareWindow() override {
    try {
      DeInit();
    } catch (...) {
    }
  }
  const MetaClass& PlayerClass() override { return TTestSoftwarePlayer::StaticClass(); }
  void PostClose() override { ++PostedCloses; }

  // IPlayerPaintBox
  TBitmap32* Buffer() override { return FBuffer.get(); }
  // Buffer and box keep the same size, so the layout rules can be read from either.
  void SetBounds(const TRect& B) override {
    Box = B;
    FBuffer->SetSize(B.Width(), B.Height());
  }
  TRect Bounds() override { return Box; }
  void FlushRect(const TRect& R) override { Flushed.push_back(R); }
  void FlushAll() override { Flushed.push_back(Box); }
  void InvalidateAll() override {}

  // the pretend window system
  int Shown = 0, PostedCloses = 0, Pumped = 0;
  // The screen's mode while the modal window showed.
  platform::TScreenMode ModeWhileShown;
  // Results that ProcessOneMessage hands out from the front, one per call; empty means that no
  // message waits.
  std::vector<TPumpResult> PumpScript;
  // The room for the paint box; SetFullScreenWindow and SetWindowGeometry replace it.
  TRect Client{0, 0, 640, 480};
  TRect Work{0, 0, 1024, 768};
  TRect Geometry{};
  bool FullScreenSet = false, Borderless = true, Focus = true, Bar = false, Timer = false, Inhibited = false;
  int InhibitCalls = 0;
  // Handlers get the position from here through CursorPos, so a test sets it before it sends a
  // mouse message.
  TPoint Cursor{100, 100};
  bool CursorShown = true;
  TRect Box{};
  std::vector<TRect> Flushed;

  using TStandardSlideShowPlayerWindowForm::LayoutPaintBox;
  using TfrmBasePlayerWindow::TPumpResult;
  static constexpr TPumpResult Message = prMessage, Quit = prQuit;

 protected:
  void DoShowWindow() override { ++Shown; }
  // Returns at once instead of waiting for the window to close, so a modal Play ends with
  // mrCancel. The screen mode is noted in between, as this is the moment at which the show would
  // be visible.
  void DoShowModal() override {
    ++Shown;
    if (!platform::CurrentDisplayMode(ModeWhileShown)) ModeWhileShown = {};
    FModalResult = mrCancel;
  }
  void DoCloseWindow() override {}
  TPumpResult ProcessOneMessage() override {
    ++Pumped;
    if (PumpScript.empty()) return prNone;
    const TPumpResult r = PumpScript.front();
    PumpScript.erase(PumpScript.begin());
    return r;
  }
  void DoInstallIdleHandler() override {}
  void DoRestoreIdleHandler() override {}
  void ShowMouseCursor(bool Show) override { CursorShown = Show; }
  IPlayerPaintBox* PaintBox() override { return this; }
  TRect ClientRect() override { return Client; }
  void SetFullScreenWindow() override {
    FullScreenSet = true;
    Client = TRect{0, 0, 1024, 768};
  }
  void SetWindowGeometry(int32_t Left, int32_t Top, int32_t W, int32_t H) override {
    Geometry = TRect{Left, Top, Left + W, Top + H};
    Client = TRect{0, 0, W, H};
  }
  TRect WorkArea() override { return Work; }
  bool IsBorderless() override { return Borderless; }
  bool HasFocus() override { return Focus; }
  TPoint CursorPos() override { return Cursor; }
  void SetBarVisible(bool V) override { Bar = V; }
  bool BarVisible() override { return Bar; }
  // Layouts that keep room for the bar lose these 30 pixels: 480 becomes 450.
  int32_t BarHeight() override { return 30; }
  void SetMouseTimer(bool E) override { Timer = E; }
  void InhibitScreenSaver(bool I) override {
    Inhibited = I;
    ++InhibitCalls;
  }

 private:
  // Members live until the destructor's body has run, so DeInit still finds the buffer.
  Owned<TBitmap32> FBuffer{New<TBitmap32>()};
};

// A window class that never runs here, and its player.
class TPickyWindow : public TFakeSoftwareWindow {
  QB_CLASS(TPickyWindow, TFakeSoftwareWindow)
};
class TPickyPlayer : public TWindowBasedSlideShowPlayer {
  QB_CLASS(TPickyPlayer, TWindowBasedSlideShowPlayer)
};
// A player that has no window.
class TBarePlayer : public TRealTimeSlideShowPlayer {
  QB_CLASS(TBarePlayer, TRealTimeSlideShowPlayer)
  TBitmap32* GetPaintBuffer() override { return nullptr; }
  TBitmap32* GetPersistenceBuffer() override { return nullptr; }
};

// A broker that records what arrives (and whether a test player is alive then).
class TRecordingBroker : public TNotificationBroker {
  QB_CLASS(TRecordingBroker, TNotificationBroker)
 public:
  void Notify(std::string_view Channel, IInterface*, IInterface*) override {
    // What is true at the moment of the announcement becomes part of the entry. A stop announced
    // too early would read "SlideShowPlayerStopped (player alive)" and fail the comparison of the
    // log.
    Log.push_back(std::string(Channel) + (TTestSoftwarePlayer::Alive ? " (player alive)" : "") +
                  (Watched && Watched->Player() ? " (window has a player)" : ""));
  }
  // Not owned. A notification reads through it, so none may arrive after the watched window is
  // gone.
  TfrmBasePlayerWindow* Watched = nullptr;
  std::vector<std::string> Log;
};

// The open document: it hands out its broker.
class TFakeDocument : public Implements<TInterfacedObject, ISlideShowDocument> {
  QB_CLASS(TFakeDocument, TInterfacedObject)
 public:
  Ref<IInterface> GetSlideShow() override { return nullptr; }
  // The rest of the document is not used by the players.
  Ref<INotificationBroker> GetNotificationBroker() override { return Query<INotificationBroker>(Broker); }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void SetSlideShow(IInterface*) override {}
  void DocumentNew() override {}
  uint8_t DocumentOpen(const std::string&, Ref<IInterface>&) override { return 0; }
  bool DocumentSave(const std::string&) override { return false; }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (iid == INotificationBroker::IID) return Broker->QueryInterface(iid, out);
    return Implements::QueryInterface(iid, out);
  }
  Ref<TRecordingBroker> Broker{New<TRecordingBroker>()};
};

// Makes the fake document the open one for the players, so that their announcements end in its
// recording broker.
class TFakeApp : public Implements<TInterfacedObject, IMainApplication> {
  QB_CLASS(TFakeApp, TInterfacedObject)
 public:
  Ref<IInterface> GetDocument() override { return Ref<IInterface>(Doc->AsIInterface()); }
  Ref<IDocumentController> GetDocumentController() override { return nullptr; }
  Ref<TFakeDocument> Doc{New<TFakeDocument>()};
};

// Members are made from top to bottom and destroyed in reverse. The units therefore start before
// the show that needs them and end after it, and the clock exists before the pacer that points to
// it.
struct PlayerWindows : testing::Test {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &PluginsUnit, &StreamsUnit, &DocumentUnit,
                  &PlayerSettingsUnit, &StandardSlideShowPlayerUnit, &MainApplicationAccessUnit};
  ManualClock clock{5000};
  ScopedClock scopedClock{clock};
  TManualPacer pacer{&clock};
  Owned<TErrorCounter> counter{New<TErrorCounter>()};
  // Destroyed before counter, so this reference is given back while the object still exists.
  Ref<IErrorCounter> errors{static_cast<IErrorCounter*>(counter.get())};
  Owned<TSlideShow> show{New<TSlideShow>()};

  void SetUp() override {
    ForgetPlayerSwitches();
    SetFramePacer(&pacer);
    GetAfterInitialization()->RunList(true);
    // The factory looks up which class carries out the software player's window class. The fake is
    // entered here, so the factory makes it in place of a window of the platform.
    RegisterPlayerWindowImplementation(TStandardSlideShowPlayerWindowForm::StaticClass(),
                                       TFakeSoftwareWindow::StaticClass());
    RegisterPlayerWindowClass(TPickyPlayer::StaticClass(), TPickyWindow::StaticClass());
    RegisterPlayerWindowImplementation(TPickyWindow::StaticClass(), TPickyWindow::StaticClass(),
                                       [](IErrorCounter* c) {
                                         // The support test of the window class: it reports its
                                         // reasons to the counter it is given and answers false,
                                         // upon which the factory falls back to the software
                                         // window.
                                         c->AddError("kein Grafiktreiber", -1, etCriticalError);
                                         c->AddError("zu wenig Speicher", -4, etCriticalError);
                                         return false;
                                       });
    TTestSoftwarePlayer::FailInit = false;
  }
  // The windows of a test are local to it and gone by now. The pacer is a member of the fixture,
  // so the global pointer to it must be cleared before the fixture is destroyed.
  void TearDown() override {
    UnregisterPlayerWindowImplementation(TPickyWindow::StaticClass());
    UnregisterPlayerWindowClass(TPickyPlayer::StaticClass());
    UnregisterPlayerWindowImplementation(TStandardSlideShowPlayerWindowForm::StaticClass());
    SetFramePacer(nullptr);
  }
  TSlideShowProperties* Settings() { return dynamic_cast<TSlideShowProperties*>(show->Properties()); }
  TStandardSlideShowPlayerProperties* PlayerSettings() {
    return dynamic_cast<TStandardSlideShowPlayerProperties*>(
        show->PluginProperties().FindItemByClass(&TStandardSlideShowPlayerProperties::StaticClass())->Properties);
  }
  // A software window on the show itself and not on a copy, with the fixture's error counter. The
  // caller owns the window, and its destructor de-initialises it.
  Owned<TFakeSoftwareWindow> Window() {
    auto* w = dynamic_cast<TFakeSoftwareWindow*>(
        CreatePlayerWindow(show.get(), false, errors, false, &TStandardSlideShowPlayer::StaticClass()));
    EXPECT_NE(w, nullptr);
    return Owned<TFakeSoftwareWindow>(w);
  }
  std::vector<std::string> Errors(TErrorType Kind) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < errors->ErrorCount(Kind); ++i) {
      std::string m;
      int32_t code = 0;
      TObject* data = nullptr;
      errors->GetError(i, Kind, m, code, data);
      out.push_back(m + " #" + std::to_string(code));
    }
    return out;
  }
};

TEST_F(PlayerWindows, FactoryChoosesTheClassAndFallsBackOnce) {
  // No class in the settings and no default asked for: none.
  Settings()->SetSlideShowPlayerClass(nullptr);
  EXPECT_EQ(CreatePlayerWindow(show.get(), false, errors, false, nullptr), nullptr);
  // A player class without a window: none, and no fallback.
  Settings()->SetSlideShowPlayerClass(&TBarePlayer::StaticClass());
  EXPECT_EQ(CreatePlayerWindow(show.get(), false, errors, false, nullptr), nullptr);
  EXPECT_EQ(CreatePlayerWindow(show.get(), false, errors, false, &TBarePlayer::StaticClass()), nullptr);

  // A window class that cannot run here: the software window, with the test's messages.
  Settings()->SetSlideShowPlayerClass(&TPickyPlayer::StaticClass());
  // The true asks for a copy of the show: the window owns it, and its SlideShow differs from the
  // fixture's.
  Owned<TfrmBasePlayerWindow> w(CreatePlayerWindow(show.get(), true, errors, false, nullptr));
  ASSERT_NE(w.get(), nullptr);
  EXPECT_EQ(w->ClassName(), "TFakeSoftwareWindow");
  EXPECT_EQ(Errors(etCriticalError), (std::vector<std::string>{"kein Grafiktreiber #-1", "zu wenig Speicher #-4"}));
  EXPECT_TRUE(w->OwnsSlideShow());
  EXPECT_NE(w->SlideShow(), show.get());
  EXPECT_EQ(w->Player()->GetErrorCounter().get(), errors.get());

  // With UseDefault the given class plays no part; the default class unsupported gives none.
  Owned<TfrmBasePlayerWindow> d(CreatePlayerWindow(show.get(), false, errors, true, &TPickyPlayer::StaticClass()));
  ASSERT_NE(d.get(), nullptr);
  EXPECT_EQ(d->ClassName(), "TFakeSoftwareWindow");
  EXPECT_EQ(d->SlideShow(), show.get());
  // Now the software window's own support test refuses too. The fallback is tried once, so the
  // answer is nullptr and not a further round.
  RegisterPlayerWindowImplementation(TStandardSlideShowPlayerWindowForm::StaticClass(), TPickyWindow::StaticClass(),
                                     [](IErrorCounter*) { return false; });
  EXPECT_EQ(CreatePlayerWindow(show.get(), false, errors, false, &TPickyPlayer::StaticClass()), nullptr);
  EXPECT_EQ(GetSlideShowPlayerClass(), &TStandardSlideShowPlayer::StaticClass());
}

// The GPU player on a device system whose adapter reports the given largest texture side, with
// a stand-in window class that runs the GPU support test before it is made.
class TGpuStandInWindow : public TFakeSoftwareWindow {
  QB_CLASS(TGpuStandInWindow, TFakeSoftwareWindow)
};

TEST_F(PlayerWindows, GpuPlayerOnAnUnsupportedDeviceGetsTheSoftwareWindowWithTheReasons) {
  // A failed ASSERT leaves the test at once, so the global state is put back by a destructor.
  // Being the first local, it runs after the windows declared below it are gone.
  struct Cleanup {
    ~Cleanup() {
      UnregisterPlayerWindowImplementation(TGpuStandInWindow::StaticClass());
      UnregisterPlayerWindowClass(TDXSlideShowPlayer::StaticClass());
      d3d::SetGpuSystemCreator(nullptr);
      ResetDXPlayerSupport();
    }
  } cleanup;
  // The support result is cached, so it is dropped before a new adapter takes effect. MaxTexture
  // is captured by value because the creator is called after install has returned.
  auto install = [](uint32_t MaxTexture) {
    ResetDXPlayerSupport();
    d3d::SetGpuSystemCreator([=]() -> Ref<gpu::IGpuSystem> {
      Ref<gpu::TFakeGpuSystem> s = gpu::NewFakeGpuSystem();
      s->Adapters[0].Caps.MaxTextureWidth = s->Adapters[0].Caps.MaxTextureHeight = MaxTexture;
      return Ref<gpu::IGpuSystem>(s.get());
    });
  };
  const MetaClass* gpuPlayer = &TDXSlideShowPlayer::StaticClass();

  RegisterPlayerWindowClass(*gpuPlayer, TGpuStandInWindow::StaticClass());
  RegisterPlayerWindowImplementation(TGpuStandInWindow::StaticClass(), TGpuStandInWindow::StaticClass(),
                                     IsDXPlayerSupported);
  // 1024 lies below the 2048 that the second text names; 4096 further down lies above it.
  const std::vector<std::string> reasons{
      "Ihre Grafikkarte unterstützt einige der benötigten Funktionen nicht. Verwenden Sie den Softwareplayer! #-3",
      "- Die Grafikkarte kann nur Texturen kleiner als 2048x2048 verarbeiten #-3"};

  // Textures of at most 1024 pixels: the software window, with both reasons as critical errors;
  // asked again, the cached result gives the software window without repeating them.
  install(1024);
  // The second round compares with the same two entries: the counter is shared by both rounds, so
  // a repeated report would show four.
  for (int i = 0; i < 2; ++i) {
    Owned<TfrmBasePlayerWindow> w(CreatePlayerWindow(show.get(), false, errors, false, gpuPlayer));
    ASSERT_NE(w.get(), nullptr);
    EXPECT_EQ(w->ClassName(), "TFakeSoftwareWindow");
    EXPECT_EQ(Errors(etCriticalError), reasons);
  }

  // A device that can: the GPU player's own window class, and no new messages.
  install(4096);
  Owned<TfrmBasePlayerWindow> w(CreatePlayerWindow(show.get(), false, errors, false, gpuPlayer));
  ASSERT_NE(w.get(), nullptr);
  EXPECT_EQ(w->ClassName(), "TGpuStandInWindow");
  EXPECT_EQ(Errors(etCriticalError), reasons);
}

TEST_F(PlayerWindows, StartAndStopReachTheOpenDocumentAndOneEventsThreadRuns) {
  Ref<TFakeApp> app(New<TFakeApp>());
  // Must come before the window, because the start is announced while the window is made.
  ASSERT_TRUE(BeginMainApplication(app.get()));
  {
    Owned<TFakeSoftwareWindow> w = Window();
    // Set once the window exists, so that the entry of the stop tells whether the window still
    // held a player.
    app->Doc->Broker->Watched = w.get();
    EXPECT_EQ(app->Doc->Broker->Log, (std::vector<std::string>{"SlideShowPlayerStarted"}));
    auto* player = dynamic_cast<TWindowBasedSlideShowPlayer*>(w->Player());
    ASSERT_NE(player, nullptr);
    player->EnableHighPriorityEvents();
    THighPriorityEventsThread* first = player->HighPriorityEventsThread();
    // A second call keeps the running thread and starts no other.
    player->EnableHighPriorityEvents();
    EXPECT_EQ(player->HighPriorityEventsThread(), first);
    ASSERT_NE(first, nullptr);
    player->DisableHighPriorityEvents();
    EXPECT_EQ(player->HighPriorityEventsThread(), nullptr);
    player->DisableHighPriorityEvents();
    // A stop from another thread (an event on the events thread) only parks the thread.
    player->EnableHighPriorityEvents();
    THighPriorityEventsThread* parked = player->HighPriorityEventsThread();
    // Joined before the checks, so the stop has been carried out when they read the thread.
    std::thread([&] { player->DisableHighPriorityEvents(); }).join();
    EXPECT_EQ(player->HighPriorityEventsThread(), parked);
    EXPECT_EQ(parked->SlideShowPlayer(), nullptr);
    player->EnableHighPriorityEvents();
    EXPECT_EQ(parked->SlideShowPlayer(), player);
    // Left running: the player stops it before it goes.
  }
  // The stop is announced once the player is gone.
  EXPECT_EQ(app->Doc->Broker->Log, (std::vector<std::string>{"SlideShowPlayerStarted", "SlideShowPlayerStopped"}));
  EndMainApplication();
}

TEST_F(PlayerWindows, AFailedInitialisationIsReportedOnceAndNeverShown) {
  TTestSoftwarePlayer::FailInit = true;
  Owned<TFakeSoftwareWindow> w = Window();
  // 3 is the result for an error inside the player, the same that an exception in a frame gives.
  // Preparing fails before the window is shown, so Shown stays 0.
  EXPECT_EQ(w->Play(0, nullptr), 3);
  EXPECT_EQ(w->Shown, 0);
  EXPECT_EQ(Errors(etCriticalError), (std::vector<std::string>{"Fehler innerhalb des Players (Initialisierung): boom #1"}));
  EXPECT_EQ(Errors(etWarning).size(), 0u);
  EXPECT_FALSE(w->Initialized());
  EXPECT_EQ(w->SlideShow(), nullptr);
  // An object GUID that no object has plays nothing.
  Owned<TFakeSoftwareWindow> v = Window();
  // FailInit is still set, so 0 instead of 3 shows that the failing preparation is not reached.
  EXPECT_EQ(v->Play(Guid{}), 0);
  EXPECT_EQ(v->Shown, 0);
}

// A screen of three modes at 1024 x 768; the record names the desktop's size.
class TPlayerTestScreen final : public platform::IDisplayModeBackend {
 public:
  platform::TScreenMode Mode{1024, 768, 60};
  std::vector<std::string> Log;
  std::string DisplayName() override { return ":5"; }
  std::vector<platform::TScreenMode> Modes() override { return {{1024, 768, 60}, {800, 600, 60}, {640, 480, 60}}; }
  bool Current(platform::TScreenMode& M) override {
    M = Mode;
    return true;
  }
  // The size at the time of the call. Taken after a switch to 800 x 600 it would read "800x600",
  // and the log's "restore 1024x768" would not match.
  std::string DesktopRecord() override { return std::to_string(Mode.Width) + "x" + std::to_string(Mode.Height); }
  // Accepts any mode, so a mode missing from Modes must be refused before the switch is asked for.
  bool Switch(const platform::TScreenMode& M) override {
    Log.push_back("switch " + std::to_string(M.Width) + "x" + std::to_string(M.Height));
    Mode = {M.Width, M.Height, 60};
    return true;
  }
  // Goes back to 1024 x 768 whatever the record says; whether the right record arrived is seen in
  // the log.
  bool Restore(const std::string& Record) override {
    Log.push_back("restore " + Record);
    Mode = {1024, 768, 60};
    return true;
  }
};

// A full-screen show that asks for a resolution switches the screen from the start of Play until
// it returns (a modeless window: until it de-initialises); a window, a parent window, an unasked
// or unoffered mode leave the desktop's mode.
TEST_F(PlayerWindows, TheResolutionChangeLastsWhileTheShowPlays) {
  auto screen = std::make_shared<TPlayerTestScreen>();
  platform::SetDisplayModeBackend(screen);
  // Takes the backend out when the test ends, also when an ASSERT ends it early, and after the
  // windows declared later have de-initialised and restored their mode.
  struct Restore {
    ~Restore() { platform::SetDisplayModeBackend(nullptr); }
  } restore;
  // An empty log means that the screen was left alone altogether; the case with the desktop's own
  // mode expects no switch to the same size either.
  struct Case {
    const char* name;
    bool fullScreen, change, parent;
    int32_t width, height;
    std::vector<std::string> log;
    int32_t widthWhileShown;
  } cases[] = {
      {"full screen asking for 800 x 600", true, true, false, 800, 600, {"switch 800x600", "restore 1024x768"}, 800},
      {"full screen asking for the desktop's mode", true, true, false, 1024, 768, {}, 1024},
      {"a mode the screen does not offer", true, true, false, 1280, 1024, {}, 1024},
      {"full screen without the change", true, false, false, 800, 600, {}, 1024},
      {"a window", false, true, false, 800, 600, {}, 1024},
      {"inside a parent window", true, true, true, 800, 600, {}, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen->Log.clear();
    PlayerSettings()->FullScreen = c.fullScreen;
    PlayerSettings()->ChangeResolution = c.change;
    PlayerSettings()->ScreenWidth = c.width;
    PlayerSettings()->ScreenHeight = c.height;
    Owned<TFakeSoftwareWindow> w = Window();
    if (c.parent) w->SetParentWindow(TPlayerWindowParent{nullptr, 0x4200001});
    EXPECT_EQ(w->Play(0, nullptr), mrCancel);
    EXPECT_EQ(w->ModeWhileShown.Width, c.widthWhileShown);
    EXPECT_EQ(screen->Log, c.log);
    // The window still exists here, so it is Play and not the destructor that has restored the
    // mode.
    EXPECT_EQ(screen->Mode.Width, 1024);
  }
  // Modeless: the mode stays after Play returns, until the window de-initialises.
  screen->Log.clear();
  PlayerSettings()->FullScreen = PlayerSettings()->ChangeResolution = true;
  PlayerSettings()->ScreenWidth = 640;
  PlayerSettings()->ScreenHeight = 480;
  {
    Owned<TFakeSoftwareWindow> w = Window();
    // A modeless Play answers 1 once the show has started and does not wait for its end.
    w->FPlayModal = false;
    ASSERT_EQ(w->Play(0, nullptr), 1);
    EXPECT_EQ(screen->Mode.Width, 640);
  }
  EXPECT_EQ(screen->Log, (std::vector<std::string>{"switch 640x480", "restore 1024x768"}));
  EXPECT_EQ(screen->Mode.Width, 1024);
}

TEST_F(PlayerWindows, EscapeAndAltF4EndTheShowF4AloneDoesNot) {
  struct Case {
    TPlayerKey key;
    bool alt;
    bool ends;
  };
  for (const Case c : {Case{pkEscape, false, true}, Case{pkF4, true, true}, Case{pkF4, false, false},
                       Case{pkSpace, true, false}}) {
    SCOPED_TRACE(testing::Message() << int(c.key) << c.alt);
    Owned<TFakeSoftwareWindow> w = Window();
    w->FPlayModal = false;
    ASSERT_EQ(w->Play(0, nullptr), 1);
    w->FormKeyDown(c.key, c.alt);
    EXPECT_EQ(w->Player()->IsPlayerQuit(), c.ends);
    EXPECT_EQ(w->PostedCloses, c.ends ? 1 : 0);
  }
}

TEST_F(PlayerWindows, AnExceptionInAFrameEndsPlaybackWithResult3) {
  Owned<TFakeSoftwareWindow> w = Window();
  w->FPlayModal = false;
  ASSERT_EQ(w->Play(0, nullptr), 1);
  // The standard library's exception is caught like the program's own: Guarded answers false, and
  // the window asks for its close.
  EXPECT_FALSE(w->Guarded([] { throw std::runtime_error("kaputt"); }));
  EXPECT_EQ(w->ModalResult(), 3);
  EXPECT_EQ(w->PostedCloses, 1);
  EXPECT_EQ(Errors(etCriticalError),
            (std::vector<std::string>{"Fehler innerhalb des Players (Player wird beendet): kaputt #1"}));
}

TEST_F(PlayerWindows, ThePumpLeavesAQuitPendingAndEndsPumping) {
  Owned<TFakeSoftwareWindow> w = Window();
  w->PumpScript = {TFakeSoftwareWindow::Message, TFakeSoftwareWindow::Message, TFakeSoftwareWindow::Quit,
                   TFakeSoftwareWindow::Message};
  w->ProcessPendingMessages();
  EXPECT_EQ(w->Pumped, 3);  // stops at the quit; what follows stays queued
  EXPECT_EQ(w->ModalResult(), 1);
}

// ---- the software window's rules

TEST_F(PlayerWindows, CursorAndBarFollowTheMouseInAutomaticMode) {
  PlayerSettings()->ShowNavigation = snAutomatic;
  Owned<TFakeSoftwareWindow> w = Window();
  w->FPlayModal = false;
  ASSERT_EQ(w->Play(0, nullptr), 1);
  EXPECT_TRUE(w->Timer);
  EXPECT_TRUE(w->Inhibited);
  // The message is given no position; the window asks CursorPos, which is why the cursor is set
  // first.
  auto Move = [&](int32_t x, int32_t y) {
    w->Cursor = TPoint{x, y};
    TPlayerMessage m;
    m.Kind = TPlayerMessage::pmMouseMove;
    w->HandlePlayerMessage(m);
  };
  Move(100, 100);  // the first movement is only remembered
  EXPECT_FALSE(w->Bar);
  // Jitter of up to 5 pixels shows nothing.
  w->HideCursor(true);
  ASSERT_FALSE(w->CursorShown);
  Move(105, 95);
  w->MouseVisibleTimer();
  EXPECT_FALSE(w->CursorShown);
  EXPECT_FALSE(w->Bar);
  // A real movement shows cursor and bar.
  Move(120, 100);
  // Counted from 100 or from 105, x = 120 lies past the limit of 5.
  EXPECT_TRUE(w->CursorShown);
  EXPECT_TRUE(w->Bar);
  // Both hide 2001 ms after the last movement, not before.
  clock.AdvanceMs(2000);
  w->MouseVisibleTimer();
  EXPECT_TRUE(w->CursorShown);
  EXPECT_TRUE(w->Bar);
  // 2000 + 1 ms: at the limit itself both still show.
  clock.AdvanceMs(1);
  w->MouseVisibleTimer();
  EXPECT_FALSE(w->CursorShown);
  EXPECT_FALSE(w->Bar);
  // Over the bar the bar stays (and the cursor too).
  Move(300, w->Client.Bottom - 10);
  // 10 pixels above the lower edge lies inside the bar of 30, so even 3000 ms without movement
  // hide nothing.
  clock.AdvanceMs(3000);
  w->MouseVisibleTimer();
  EXPECT_TRUE(w->Bar);
  EXPECT_TRUE(w->CursorShown);
  // Stopping the show shows the cursor and ends the inhibition.
  w->FormClose();
  EXPECT_TRUE(w->CursorShown);
  EXPECT_FALSE(w->Inhibited);
  EXPECT_FALSE(w->Timer);
}

TEST_F(PlayerWindows, ClicksNavigateOnlyWhenAllowedAndToggleTheBarInClickMode) {
  struct Case {
    TShowNavigation mode;
    bool clicks;
    bool barAfterLeft;
    int nexts, previouses;
  };
  // In click mode a left click belongs to the bar, so neither Next nor Previous is called even
  // where clicks are allowed. In the other modes an allowed left click goes forward and a right
  // click back, and the bar does not change.
  const Case cases[] = {
      {snAutomatic, false, false, 0, 0}, {snNone, false, false, 0, 0}, {snClick, false, true, 0, 0},
      {snClick, true, true, 0, 0},       {snAutomatic, true, false, 1, 1}, {snNone, true, false, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << c.clicks);
    PlayerSettings()->ShowNavigation = c.mode;
    PlayerSettings()->MouseClickPrevNext = c.clicks;
    Owned<TFakeSoftwareWindow> w = Window();
    w->FPlayModal = false;
    ASSERT_EQ(w->Play(0, nullptr), 1);
    // The counters are shared with the windows of the earlier cases, so they are cleared after
    // Play and before the clicks.
    TTestSoftwarePlayer::Nexts = TTestSoftwarePlayer::Previouses = 0;
    TPlayerMessage m;
    m.Kind = TPlayerMessage::pmLeftButtonDown;
    w->HandlePlayerMessage(m);
    EXPECT_EQ(w->Bar, c.barAfterLeft);
    if (c.mode == snClick) {
      w->HandlePlayerMessage(m);
      EXPECT_FALSE(w->Bar);
    }
    m.Kind = TPlayerMessage::pmRightButtonDown;
    w->HandlePlayerMessage(m);
    EXPECT_EQ(TTestSoftwarePlayer::Nexts, c.nexts);
    EXPECT_EQ(TTestSoftwarePlayer::Previouses, c.previouses);
  }
}

TEST_F(PlayerWindows, LayoutKeepsTheBarsRoomOnlyForShownBarsAndLimitsTheWindow) {
  struct Case {
    TShowNavigation mode;
    bool overPlayer;
    int32_t boxHeight;
  };
  // 480 - 30 = 450 where a bar may show beside the picture. Over the player the bar takes no room,
  // and the unknown mode 4 is treated like snNone.
  const Case cases[] = {{snNone, false, 480}, {snAutomatic, false, 450}, {snAlways, false, 450},
                        {snClick, false, 450}, {snAutomatic, true, 480}, {static_cast<TShowNavigation>(4), false, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    PlayerSettings()->ShowNavigation = c.mode;
    PlayerSettings()->NavigationBarOverPlayer = c.overPlayer;
    PlayerSettings()->FullScreen = false;
    PlayerSettings()->WindowWidth = 640;
    PlayerSettings()->WindowHeight = 480;
    // A ratio of 0 lays down no shape, so the box takes the full width and its height can be
    // compared directly.
    Settings()->SetRatioX(0);
    Owned<TFakeSoftwareWindow> w = Window();
    w->FPlayModal = false;
    ASSERT_EQ(w->Play(0, nullptr), 1);
    EXPECT_EQ(w->Box, (TRect{0, 0, 640, c.boxHeight}));
    EXPECT_EQ(w->GetPersistenceBuffer()->GetHeight(), c.boxHeight);
  }
  // The show's aspect ratio is fitted into the room left.
  Settings()->SetRatioX(4);
  Settings()->SetRatioY(3);
  PlayerSettings()->ShowNavigation = snAlways;
  Owned<TFakeSoftwareWindow> r = Window();
  r->FPlayModal = false;
  ASSERT_EQ(r->Play(0, nullptr), 1);
  // The bar leaves 640 x 450. At 4:3 a height of 450 needs a width of 600, and the 40 pixels left
  // over are split: 20 to 620. NavigationBarOverPlayer is still false from the last case.
  EXPECT_EQ(r->Box, (TRect{20, 0, 620, 450}));
  // A window larger than the work area is reduced to it and centred.
  PlayerSettings()->WindowWidth = 2000;
  PlayerSettings()->WindowHeight = 500;
  Owned<TFakeSoftwareWindow> w = Window();
  w->FPlayModal = false;
  ASSERT_EQ(w->Play(0, nullptr), 1);
  // The width is cut from 2000 to 1024 and starts at 0. The height of 500 fits, and (768 - 500) /
  // 2 = 134 puts it in the middle.
  EXPECT_EQ(w->Geometry, (TRect{0, 134, 1024, 634}));
  // Full screen takes the screen.
  PlayerSettings()->FullScreen = true;
  Owned<TFakeSoftwareWindow> f = Window();
  f->FPlayModal = false;
  ASSERT_EQ(f->Play(0, nullptr), 1);
  EXPECT_TRUE(f->FullScreenSet);
}

// An info dialog that counts its runs.
class TFakeInfoDialog : public Implements<TInterfacedObject, ISlideShowInfoDialog> {
  QB_CLASS(TFakeInfoDialog, TInterfacedObject)
 public:
  void SetSlideShow(TSlideShow*) override {}
  void Execute() override { ++Shown; }
  int Shown = 0;
};

TEST_F(PlayerWindows, CatalogAndInfoWithoutTheirServicesDoNothing) {
  Owned<TFakeSoftwareWindow> w = Window();
  w->FPlayModal = false;
  ASSERT_EQ(w->Play(0, nullptr), 1);
  // With no service to answer them the keys must leave no trace: the show must not stay paused for
  // a dialog that does not open.
  for (TPlayerKey key : {pkA, pkK, pkI}) {
    TPlayerMessage m;
    m.Key = key;
    w->HandlePlayerMessage(m);
  }
  EXPECT_FALSE(w->Player()->GetPaused());
  EXPECT_FALSE(w->DialogOpened);
  // Info is offered whatever the settings allow, but only while there is a dialog to show; the
  // others follow the settings.
  PlayerSettings()->FAllowControls = 0;
  Owned<TFakeSoftwareWindow> v = Window();
  v->FPlayModal = false;
  ASSERT_EQ(v->Play(0, nullptr), 1);
  EXPECT_FALSE(v->Actions[TStandardSlideShowPlayerWindowForm::aShowInfo].Visible);
  // Quit stays offered with an empty mask, so the show can still be left.
  EXPECT_TRUE(v->Actions[TStandardSlideShowPlayerWindowForm::aQuit].Visible);
  EXPECT_FALSE(v->Actions[TStandardSlideShowPlayerWindowForm::aNext].Visible);
  EXPECT_FALSE(v->Actions[TStandardSlideShowPlayerWindowForm::aMusic].Visible);

  Ref<TFakeInfoDialog> dialog(New<TFakeInfoDialog>());
  RegisterSingletonByTypeInfo<ISlideShowInfoDialog>(static_cast<ISlideShowInfoDialog*>(dialog.get()), HInstance());
  // Made after the registration, since the window above was set up without a dialog.
  Owned<TFakeSoftwareWindow> i = Window();
  i->FPlayModal = false;
  ASSERT_EQ(i->Play(0, nullptr), 1);
  EXPECT_TRUE(i->Actions[TStandardSlideShowPlayerWindowForm::aShowInfo].Visible);
  TPlayerMessage m;
  m.Key = pkI;
  i->HandlePlayerMessage(m);
  // Taken out again, so that no later window finds the dialog of this test.
  GetInterfaceFactory()->UnregisterInterface(ISlideShowInfoDialog::IID);
  EXPECT_EQ(dialog->Shown, 1);
}

}  // namespace
}  // namespace qb
