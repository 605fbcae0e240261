// The GPU player window's running rules without a window: the panel's layout and fading, the
// pending command handled once per frame, the dialogs that leave full screen, the end of the
// show and its decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Clock.h"
#include "player/DXPlayerWindowLogic.h"

namespace qb {
namespace {

// ---- panel layout ---------------------------------------------------------------------------

TEST(DXNavigationPanel, BoundsAndElementOrder) {
  struct Case {
    TDXAllowControls allowed;
    int32_t clientW, clientH;
    std::vector<TNavigationBarElement*> (*order)(TNavigationPanel&);
  };
  auto all = [](TNavigationPanel& p) -> std::vector<TNavigationBarElement*> {
    return {&p.PrevButton(), &p.PlayButton(), &p.NextButton(), &p.VolumeButton(), &p.VolumeSlider(),
            &p.CatalogButton(), &p.InfoButton(), &p.ExitButton()};
  };
  auto exitOnly = [](TNavigationPanel& p) -> std::vector<TNavigationBarElement*> { return {&p.ExitButton()}; };
  auto noSound = [](TNavigationPanel& p) -> std::vector<TNavigationBarElement*> {
    return {&p.PrevButton(), &p.PlayButton(), &p.NextButton(), &p.CatalogButton(), &p.InfoButton(), &p.ExitButton()};
  };
  const Case cases[] = {{63, 1920, 1080, +all}, {0, 1024, 768, +exitOnly}, {63 & ~(1 << dacSound), 800, 600, +noSound},
                        {63, 300, 200, +all}};
  for (const Case& c : cases) {
    TNavigationPanel p;
    SetupDXNavigationPanel(p, false);
    LayoutDXNavigationPanel(p, c.allowed, c.clientW, c.clientH);
    const int32_t layout = DXNavigationLayoutWidth(p, c.allowed);
    const int32_t w = std::min(layout, c.clientW);
    EXPECT_EQ(p.BoundsRect(), (TRect{(c.clientW - w - 80) / 2, c.clientH - 80, (c.clientW - w - 80) / 2 + w + 80, c.clientH}))
        << int(c.allowed) << " " << c.clientW;
    const auto order = c.order(p);
    int32_t visible = 0;
    for (int32_t b = 0; b < nbNone; ++b) visible += p.Button(TNavigationButton(b)).FVisible;
    visible += p.VolumeSlider().FVisible;
    EXPECT_EQ(visible, int32_t(order.size()));
    int32_t x = (p.FWidth - layout) / 2 + order.front()->FPadLeft;
    for (TNavigationBarElement* e : order) {
      EXPECT_TRUE(e->FVisible);
      EXPECT_EQ(e->FLeft, x);
      EXPECT_EQ(e->FTop, 80 - e->FHeight - 6);
      x += e->TotalWidth();
    }
  }
  // All controls: 7 buttons of 32 with pads (the volume button's left pad 6) and the slider.
  TNavigationPanel p;
  SetupDXNavigationPanel(p, false);
  EXPECT_EQ(DXNavigationLayoutWidth(p, 63), 6 * 40 + 42 + 164);
}

TEST(DXNavigationPanel, PlayButtonFollowsThePauseState) {
  TNavigationPanel p;
  SetupDXNavigationPanel(p, true);
  EXPECT_EQ(p.PlayButton().FNormalImage, piPlay);
  SetupDXNavigationPanel(p, false);
  EXPECT_EQ(p.PlayButton().FNormalImage, piPause);
  p.UpdatePaintBuffer();
  ShowDXPlayState(p, true);
  EXPECT_EQ(p.PlayButton().FNormalImage, piPlay);
  EXPECT_TRUE(p.IsChanged());
  ShowDXPlayState(p, false);
  EXPECT_EQ(p.PlayButton().FNormalImage, piPause);
  EXPECT_EQ(DXPanelImageNames()[piPause], "PAUSE");
  EXPECT_EQ(DXPanelImageNames()[piPlay], "PLAY");
}

TEST(DXNavigationPanel, FadesTakeASecondAndReverseFromTheCurrentAlpha) {
  ManualClock clock{5000};
  ScopedClock scoped{clock};
  TNavigationPanel p;
  TNavigationPanelFader f(p);
  int32_t timerRestarts = 0;
  f.OnRestartMouseTimer = [&] { ++timerRestarts; };
  EXPECT_FALSE(f.Update());  // invisible: not drawn

  f.Show(false);
  EXPECT_TRUE(p.Visible);
  EXPECT_TRUE(f.Update());
  EXPECT_EQ(p.MasterAlpha, 0);
  clock.AdvanceMs(500);
  f.Update();
  EXPECT_EQ(p.MasterAlpha, 127);
  clock.AdvanceMs(500);
  EXPECT_TRUE(f.Update());
  EXPECT_EQ(p.MasterAlpha, 255);
  EXPECT_EQ(f.State(), fsNone);
  // Shown again without force while visible: nothing.
  f.Show(false);
  EXPECT_EQ(timerRestarts, 1);

  // Fade out and reverse at about 100: it goes on from there.
  f.Hide();
  clock.AdvanceMs(608);  // 255 - 155 = 100
  f.Update();
  const int32_t before = p.MasterAlpha;
  EXPECT_NEAR(before, 100, 1);
  f.Show(false);  // fading out: shown again
  f.Update();
  EXPECT_NEAR(p.MasterAlpha, before, 1);
  clock.AdvanceMs(100);
  f.Update();
  EXPECT_GT(p.MasterAlpha, before);
  // Fully out after a second: invisible, not drawn.
  f.Hide();
  clock.AdvanceMs(1000);
  EXPECT_FALSE(f.Update());
  EXPECT_FALSE(p.Visible);
  EXPECT_EQ(f.State(), fsNone);
}

// ---- commands ------------------------------------------------------------------------------

struct FakeHost : IDXPlayerWindowHost {
  bool PlayerPaused() override { return paused; }
  void SetPlayerPaused(bool V) override {
    calls.push_back(V ? "pause" : "resume");
    paused = V;
  }
  void JumpPrevious() override { calls.push_back("prev"); }
  void JumpNext(bool, bool) override { calls.push_back("next"); }
  float SoundMasterVolume() override { return soundVolume; }
  void SetSoundMasterVolume(float V) override { soundVolume = V; }
  void SetPlayerMute(bool V) override { mute = V; }
  int32_t SoundListVolume() override { return listVolume; }
  void CopyPlayerVolumeToSoundList() override { calls.push_back("copy volume"); }
  bool DeviceFullScreen() override { return fullScreen; }
  TSlideShowEnd SlideShowEndAction() override { return endAction; }
  void BaseSlideShowEnded(bool Manual) override { calls.push_back(Manual ? "end manual" : "end natural"); }
  void RunCatalog() override { calls.push_back(fullScreen ? "catalog in full screen" : "catalog"); }
  void RunInfo() override { calls.push_back("info"); }
  void ShowCursor(bool Show) override { cursorHidden = !Show; }
  bool CursorHidden() override { return cursorHidden; }

  bool paused = false, mute = false, fullScreen = true, cursorHidden = true;
  float soundVolume = 0.8f;
  int32_t listVolume = 200;
  TSlideShowEnd endAction = sseAskRepeat;
  std::vector<std::string> calls;
};

// One frame as the window runs it: a scheduled dialog takes the frame; otherwise the pending
// command is handled (a dialog that needs the desktop switches the device to windowed first).
struct Window {
  Window() : commands(host, panel) {
    SetupDXNavigationPanel(panel, false);
    LayoutDXNavigationPanel(panel, 63, 1024, 768);
    panel.OnNavigationButtonPressed = [this](TNavigationButton b) { commands.NavigationButtonPressed(b); };
    panel.OnVolumeChanged = [this](int32_t, int32_t, int32_t v) { volumes.push_back(v); };
  }
  void Frame() {
    if (commands.FWindowed == host.fullScreen) {  // the device follows the window's wish first
      host.fullScreen = !commands.FWindowed;
      return;
    }
    if (commands.RunScheduledDialog()) return;
    if (!commands.FSyncGUIActive) {
      if (!commands.ProcessPendingCommand()) commands.FSyncGUIActive = false;
    }
  }
  FakeHost host;
  TNavigationPanel panel;
  TDXPlayerCommands commands;
  std::vector<int32_t> volumes;
};

TEST(DXPlayerCommands, CommandsRunOncePerFrameAndPendingOnesAreNotReplaced) {
  Window w;
  w.commands.KeyDown(dkRight);
  w.commands.KeyDown(dkLeft);  // dropped: a command is pending
  w.commands.NavigationButtonPressed(nbPlay);
  EXPECT_TRUE(w.host.calls.empty());
  w.Frame();
  EXPECT_EQ(w.host.calls, std::vector<std::string>{"next"});
  w.Frame();
  EXPECT_EQ(w.host.calls.size(), 1u);
  w.commands.KeyDown(dkPageUp);
  w.Frame();
  w.commands.NavigationButtonPressed(nbPlay);
  w.Frame();
  EXPECT_EQ(w.host.calls, (std::vector<std::string>{"next", "prev", "pause"}));
  // Space acts on the pause state at once.
  w.commands.KeyDown(dkSpace);
  EXPECT_FALSE(w.host.paused);
  // A command not allowed by the settings does nothing.
  w.commands.AllowControls = 63 & ~(1 << dacPrevNext);
  w.commands.KeyDown(dkRight);
  w.Frame();
  EXPECT_EQ(w.host.calls.back(), "resume");
}

TEST(DXPlayerCommands, VolumeKeysStepByFiveWithinTheRange) {
  struct Case {
    int32_t listVolume;
    TDXKey key;
    int32_t expected;
  };
  const Case cases[] = {{200, dkPlus, 205}, {253, dkPlus, 255}, {3, dkMinus, 0}, {100, dkMinus, 95}};
  for (const Case& c : cases) {
    Window w;
    w.panel.VolumeSlider().FPosition = c.listVolume;
    w.host.listVolume = c.listVolume;
    w.commands.KeyDown(c.key);
    EXPECT_EQ(w.panel.VolumeSlider().FPosition, c.expected) << c.listVolume;
    EXPECT_EQ(w.volumes, std::vector<int32_t>{c.expected}) << c.listVolume;
  }
  // At the limit nothing moves and nothing fires.
  Window w;
  w.host.listVolume = 255;
  w.commands.KeyDown(dkPlus);
  EXPECT_TRUE(w.volumes.empty());
}

TEST(DXPlayerCommands, VolumeButtonMutesAndRestores) {
  Window w;
  w.panel.VolumeButton().FState = bsPressed;
  w.commands.NavigationButtonPressed(nbVolume);
  w.Frame();
  EXPECT_TRUE(w.host.mute);
  EXPECT_EQ(w.host.soundVolume, 0.0f);
  w.panel.VolumeButton().FState = bsNormal;
  w.commands.NavigationButtonPressed(nbVolume);
  w.Frame();
  EXPECT_FALSE(w.host.mute);
  EXPECT_FLOAT_EQ(w.host.soundVolume, 0.8f);
  EXPECT_EQ(w.host.calls, std::vector<std::string>{"copy volume"});
}

TEST(DXPlayerCommands, CatalogLeavesFullScreenForTheDialogAndReturns) {
  Window w;
  w.host.paused = false;
  w.commands.KeyDown(dkK);
  w.Frame();  // the command: the window wants the desktop, the frame ends with the GUI busy
  EXPECT_TRUE(w.commands.FWindowed);
  EXPECT_TRUE(w.commands.FSyncGUIActive);
  EXPECT_TRUE(w.host.fullScreen);
  w.commands.KeyDown(dkRight);  // ignored while the dialog is on its way
  w.Frame();                    // the device switches to windowed
  EXPECT_FALSE(w.host.fullScreen);
  w.Frame();  // the dialog runs with the player paused
  EXPECT_EQ(w.host.calls, (std::vector<std::string>{"pause", "catalog", "resume"}));
  EXPECT_FALSE(w.commands.FWindowed);
  EXPECT_FALSE(w.commands.FSyncGUIActive);
  w.Frame();  // back to full screen
  EXPECT_TRUE(w.host.fullScreen);

  // In a windowed player the dialog simply opens at the next frame.
  Window win;
  win.host.fullScreen = false;
  win.commands.FullScreenSetting = false;
  win.commands.FWindowed = true;
  win.commands.KeyDown(dkI);
  win.Frame();
  EXPECT_FALSE(win.commands.FSyncGUIActive);
  win.Frame();
  EXPECT_EQ(win.host.calls, (std::vector<std::string>{"pause", "info", "resume"}));
  EXPECT_TRUE(win.commands.FWindowed);
}

TEST(DXPlayerCommands, EndOfShowAsksOnTheDesktopOnce) {
  Window w;
  w.commands.EndMessage(false);
  w.commands.EndMessage(true);  // a second end message while one is pending: ignored
  EXPECT_EQ(w.commands.SlideShowEndState, seEnd);
  w.commands.NavigationButtonPressed(nbExit);
  w.Frame();  // schedules the asking end step, which needs the desktop
  EXPECT_TRUE(w.commands.FWindowed);
  w.Frame();  // windowed
  w.Frame();  // the question
  EXPECT_EQ(w.host.calls, (std::vector<std::string>{"pause", "end manual", "resume"}));
  EXPECT_FALSE(w.commands.SlideShowEndPending);
  EXPECT_EQ(w.commands.SlideShowEndState, seRunning);
  EXPECT_TRUE(w.host.cursorHidden);  // shown for the question, hidden again
  // The next end message is taken again.
  w.commands.EndMessage(false);
  EXPECT_TRUE(w.commands.SlideShowEndPending);
}

TEST(DXPlayerCommands, EndWithoutQuestionStaysFullScreen) {
  for (TSlideShowEnd action : {sseRepeat, sseQuit, sseContinue}) {
    Window w;
    w.host.endAction = action;
    w.commands.EndMessage(false);
    for (int i = 0; i < 3; ++i) {
      w.Frame();
      EXPECT_TRUE(w.host.fullScreen) << int(action);
      EXPECT_FALSE(w.commands.FWindowed) << int(action);
    }
    EXPECT_EQ(w.host.calls, std::vector<std::string>{"end natural"}) << int(action);
  }
}

// ---- the end decision ------------------------------------------------------------------------

TEST(DXSlideShowEnd, Outcomes) {
  struct Case {
    bool quit, manual;
    TSlideShowEnd action;
    bool endOnManualExit;
    TAskSlideShowEndResult answer;
    TSlideShowEnd outcome;
    bool asked;
  };
  const Case cases[] = {
      {true, false, sseRepeat, true, asserRepeat, sseQuit, false},
      // Escape with the show not ending on manual exit: quit without a question.
      {false, true, sseAskRepeat, false, asserRepeat, sseQuit, false},
      // "Wiederholen/Fortsetzen": a restart after either end.
      {false, true, sseAskRepeat, true, asserContinue, sseRepeat, true},
      {false, false, sseAskRepeat, true, asserContinue, sseContinue, true},
      {false, false, sseAskRepeatOrNew, true, asserRepeat, sseRepeat, true},
      {false, false, sseAskRepeat, true, asserQuit, sseQuit, true},
      {false, false, sseAskRepeat, true, asserChooseFilename, sseQuit, true},
      {false, false, sseRepeat, true, asserQuit, sseRepeat, false},
      {false, true, sseRepeat, true, asserQuit, sseQuit, false},
      {false, false, sseQuit, false, asserRepeat, sseQuit, false},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const TSlideShowEnd o = DXSlideShowEndOutcome(c.quit, c.manual, c.action, c.endOnManualExit, [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(o, c.outcome) << c.quit << c.manual << int(c.action) << c.endOnManualExit << int(c.answer);
    EXPECT_EQ(asked, c.asked) << c.quit << c.manual << int(c.action);
  }
}

}  // namespace
}  // namespace qb
