#pragma once
// The running side of the GPU player window without any window system: the navigation panel's
// set-up, layout and fading, and the rule that input never acts on the player directly. Keys,
// clicks and panel buttons only record a pending command or an end state; the frame callback
// handles them once per frame between rendering and presenting, and a dialog (catalog, info,
// end-of-show question) is only scheduled and runs at the start of a later frame, after the
// device has left full screen when the dialog needs the desktop.
//
// The window (a Qt window in the program, a plain test host in tests) supplies the player and
// device operations through IDXPlayerWindowHost.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "document/SlideShowProperties.h"
#include "player/BaseSlideShowPlayer.h"
#include "player/NavigationPanel.h"

namespace qb {

// ---- navigation panel -----------------------------------------------------------------------

// The allowed controls of the player settings (bit n = control n).
enum TDXAllowControl : uint8_t { dacPrevNext, dacPause, dacSound, dacMusic, dacCatalog, dacInfo };
using TDXAllowControls = uint8_t;
constexpr bool DXAllows(TDXAllowControls Set, TDXAllowControl C) { return (Set >> C) & 1u; }

// When the panel shows.
enum TDXShowNavigation : uint8_t { dsnNone, dsnAlways, dsnAutomatic, dsnClick };

// The panel icons' indexes in the panel's image list and their resource names.
enum TDXPanelImage : int32_t {
  piPrev, piPlay, piNext, piPause, piSpeaker, piCatalogGreen, piAbort, piInfoGreen, piSpeakerDisabled
};
std::vector<std::string> DXPanelImageNames();

// Gives the panel its buttons (32 x 32, invisible until laid out, the images above; the volume
// button toggles between the speaker and the disabled speaker), the slider (255 of 0..255,
// 150 x 25, pads 4 / 10) and its image list. The play button shows "PLAY" when the player
// starts paused, else "PAUSE".
void SetupDXNavigationPanel(TNavigationPanel& Panel, bool StartPaused);
// The width the allowed elements take side by side (with their pads).
int32_t DXNavigationLayoutWidth(TNavigationPanel& Panel, TDXAllowControls Allowed);
// Sizes the panel for a client area (w = min(layout width, client width): left
// (ClientWidth - w - 80) div 2, top ClientHeight - 80, w + 80 x 80) and lays out the allowed
// elements in the order previous, play, next, volume and slider, catalog, info, exit, each at
// top 80 - height - 6.
void LayoutDXNavigationPanel(TNavigationPanel& Panel, TDXAllowControls Allowed, int32_t ClientWidth,
                             int32_t ClientHeight);
// Shows "PLAY" while paused and "PAUSE" while playing; marks the panel changed.
void ShowDXPlayState(TNavigationPanel& Panel, bool Paused);

enum TNavigationPanelFadeState : uint8_t { fsFadingIn, fsFadingOut, fsNone };

// The panel's fading: a reversed fade continues from the current alpha.
class TNavigationPanelFader {
 public:
  explicit TNavigationPanelFader(TNavigationPanel& Panel) : FPanel(Panel) {}
  // Shows the panel: nothing unless forced when it is visible and not fading out; an invisible
  // panel starts at alpha 0.
  void Show(bool Force);
  // Starts fading out a visible panel that is not fading out already.
  void Hide();
  // Updates the alpha for this frame; answers whether the panel is to be drawn.
  bool Update();
  TNavigationPanelFadeState State() const noexcept { return FState; }
  // Called when Show restarts the mouse timer.
  std::function<void()> OnRestartMouseTimer;

  int32_t FadeDuration = 1000;

 private:
  void StartFadingIn();
  void StartFadingOut();
  TNavigationPanel& FPanel;
  TNavigationPanelFadeState FState = fsNone;
  int64_t FStartTime = 0;
};

// ---- commands, dialogs and the end of the show ----------------------------------------------

// Keys the window hands on (its own codes, independent of the window system).
enum TDXKey : uint8_t { dkOther, dkSpace, dkPageUp, dkLeft, dkPageDown, dkRight, dkA, dkK, dkI, dkPlus, dkMinus };

enum TSlideShowEndState : uint8_t { seManualExit, seEnd, seRunning };
enum TDXDialog : uint8_t { ddNone, ddCatalog, ddInfo, ddEndOfShow };

// What the command logic asks of the window, its device and its player.
class IDXPlayerWindowHost {
 public:
  virtual ~IDXPlayerWindowHost() = default;
  virtual bool PlayerPaused() = 0;
  virtual void SetPlayerPaused(bool Value) = 0;
  virtual void JumpPrevious() = 0;
  virtual void JumpNext(bool PrepareStartPaused, bool FullInit) = 0;
  // The sound system's master volume (0..1) and the player's mute flag.
  virtual float SoundMasterVolume() = 0;
  virtual void SetSoundMasterVolume(float Value) = 0;
  virtual void SetPlayerMute(bool Value) = 0;
  // The master volume of the sound-list tree (0..255) and the player's master volume.
  virtual int32_t SoundListVolume() = 0;
  virtual void CopyPlayerVolumeToSoundList() = 0;
  // Whether the device runs full screen now.
  virtual bool DeviceFullScreen() = 0;
  // The show's end action and the player's end-of-show step (asks, repeats, continues or quits).
  virtual TSlideShowEnd SlideShowEndAction() = 0;
  virtual void BaseSlideShowEnded(bool Manual) = 0;
  // The dialogs; each runs modally.
  virtual void RunCatalog() = 0;
  virtual void RunInfo() = 0;
  virtual void ShowCursor(bool Show) = 0;
  virtual bool CursorHidden() = 0;
};

class TDXPlayerCommands {
 public:
  TDXPlayerCommands(IDXPlayerWindowHost& Host, TNavigationPanel& Panel) : FHost(Host), FPanel(Panel) {}

  // A panel button: recorded when no command is pending.
  void NavigationButtonPressed(TNavigationButton Button);
  // A key; ignored while a command or dialog is handled.
  void KeyDown(TDXKey Key);
  // The player's end message (Manual for an end by the user); ignored while one is pending.
  void EndMessage(bool Manual);
  // Handles the pending command once per frame; answers whether the device must leave full
  // screen for a scheduled dialog. Sets FSyncGUIActive for the duration (the caller clears it
  // unless the device must leave full screen).
  bool ProcessPendingCommand();
  // Runs the scheduled dialog at the start of a frame (the player paused for its duration when
  // it needs the desktop); afterwards the window returns to full screen when its settings say so.
  bool RunScheduledDialog();

  TNavigationButton FPressedButton = nbNone;
  TSlideShowEndState SlideShowEndState = seRunning;
  bool SlideShowEndPending = false;
  TDXDialog FOnShowDialog = ddNone;
  bool FOnShowDialogNeedsUI = true;
  bool FSyncGUIActive = false;
  // Whether the window wants to play in a window (true while a dialog needs the desktop).
  bool FWindowed = false;
  bool FullScreenSetting = true;
  bool OldPlayerPaused = false;
  float MuteVolume = 1.0f;
  TDXAllowControls AllowControls = 63;

 private:
  void EndOfShowStep();
  IDXPlayerWindowHost& FHost;
  TNavigationPanel& FPanel;
};

// The end-of-show decision of the GPU player: with the player not yet quitting, a manual end
// quits when the show does not end on manual exit; the asking end actions ask (repeat →
// sseRepeat; continue → sseRepeat after a manual end, sseContinue after the natural end; quit or
// anything else → sseQuit); other end actions give sseQuit for a manual end, else themselves.
TSlideShowEnd DXSlideShowEndOutcome(bool PlayerQuit, bool Manual, TSlideShowEnd EndAction, bool EndOnManualExit,
                                    const std::function<TAskSlideShowEndResult()>& Ask);

}  // namespace qb
