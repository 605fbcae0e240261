/*
 * Turns keys, panel buttons and the player's end message into work done at fixed points of a
 * frame, and sets up, lays out and fades the navigation panel. Most input only fills
 * FPressedButton or SlideShowEndState. ProcessPendingCommand consumes these, acting through the
 * host or scheduling a dialog in FOnShowDialog, and a later RunScheduledDialog call runs that
 * dialog. FSyncGUIActive spans both steps and keeps keys out meanwhile. The panel needs its set-up
 * before its layout, because the layout adds up the widths assigned there.
 */
#include "player/DXPlayerWindowLogic.h"

#include <algorithm>
#include <cmath>

namespace qb {

// ---- navigation panel -----------------------------------------------------------------------

std::vector<std::string> DXPanelImageNames() {
  // The order must match TDXPanelImage, whose values index this list: piSpeakerDisabled is 8 and
  // picks the ninth name. A new icon needs an entry at the same position in both.
  return {"PREV", "PLAY", "NEXT", "PAUSE", "SPEAKER", "CATALOGGREEN", "ABORT", "INFOGREEN", "SPEAKERDISABLED"};
}

void SetupDXNavigationPanel(TNavigationPanel& Panel, bool StartPaused) {
  Panel.Images = Ref<IInterface>(static_cast<IImageListSource*>(New<TResourceImageList>(DXPanelImageNames())));
  // Built from the same names as Images, so one image index fits both lists.
  Panel.FineImages =
      Ref<IInterface>(static_cast<IImageListSource*>(New<TResourceImageList>(DXPanelImageNames(), true)));
  struct Spec {
    TNavigationButton button;
    int32_t normal, toggled;
    bool toggleable;
    int32_t padLeft;
  };
  // A toggled image of -1 goes with the buttons that do not toggle; only the volume button has a
  // second icon.
  const Spec specs[] = {
      {nbPlay, piPlay, -1, false, 4},         {nbPrev, piPrev, -1, false, 4}, {nbNext, piNext, -1, false, 4},
      {nbExit, piAbort, -1, false, 4},        {nbInfo, piInfoGreen, -1, false, 4},
      {nbCatalog, piCatalogGreen, -1, false, 4}, {nbVolume, piSpeaker, piSpeakerDisabled, true, 6},
  };
  for (const Spec& s : specs) {
    TButtonInfo& b = Panel.Button(s.button);
    b.FWidth = b.FHeight = 32;
    b.FState = bsNormal;
    b.FClickable = true;
    b.FVisible = false;
    b.FNormalImage = s.normal;
    b.FToggledImage = s.toggled;
    b.FToggleable = s.toggleable;
    b.FPadLeft = s.padLeft;
    b.FPadRight = 4;
  }
  TVolumeSliderInfo& v = Panel.VolumeSlider();
  v.FPosition = 255;
  v.FMinPosition = 0;
  v.FMaxPosition = 255;
  v.FWidth = 150;
  v.FHeight = 25;
  v.FSliderButtonWidth = 11;
  v.FMinSliderButtonHeight = 8;
  v.FHeightExcess = 4;
  v.FSliderButtonCursor = crHandPoint;
  v.FVisible = false;
  v.FPadLeft = 4;
  v.FPadRight = 10;
  v.FSeparatorLeft = v.FSeparatorRight = false;
  Panel.MasterAlpha = 255;
  Panel.BackgroundPicture = "NAVIGATIONPANEL";
  Panel.BackgroundPictureFromResource = true;
  // Must follow the loop, which gave the play button piPlay. The icon shows what a click will do,
  // not the current state.
  Panel.PlayButton().FNormalImage = StartPaused ? piPlay : piPause;
}

// Has to count the same elements under the same conditions as the OnLayout callback below, or the
// row is no longer centred. The exit button needs no permission, and dacMusic adds no width
// because it has no element here.
int32_t DXNavigationLayoutWidth(TNavigationPanel& Panel, TDXAllowControls Allowed) {
  int32_t w = Panel.ExitButton().TotalWidth();
  if (DXAllows(Allowed, dacPause)) w += Panel.PlayButton().TotalWidth();
  if (DXAllows(Allowed, dacPrevNext)) w += Panel.NextButton().TotalWidth() + Panel.PrevButton().TotalWidth();
  if (DXAllows(Allowed, dacSound)) w += Panel.VolumeButton().TotalWidth() + Panel.VolumeSlider().TotalWidth();
  if (DXAllows(Allowed, dacCatalog)) w += Panel.CatalogButton().TotalWidth();
  if (DXAllows(Allowed, dacInfo)) w += Panel.InfoButton().TotalWidth();
  return w;
}

void LayoutDXNavigationPanel(TNavigationPanel& Panel, TDXAllowControls Allowed, int32_t ClientWidth,
                             int32_t ClientHeight) {
  const int32_t layoutWidth = DXNavigationLayoutWidth(Panel, Allowed);
  // Allowed and layoutWidth are captured by value, so a change of either takes effect only after
  // another call of LayoutDXNavigationPanel. The panel's own size is read when the callback runs.
  Panel.OnLayout = [&Panel, Allowed, layoutWidth] {
    std::vector<TNavigationBarElement*> order;
    auto add = [&](TNavigationBarElement& e, bool allowed) {
      // Hiding each element first makes a control disappear when a new layout no longer allows it.
      e.FVisible = false;
      if (allowed) order.push_back(&e);
    };
    add(Panel.PrevButton(), DXAllows(Allowed, dacPrevNext));
    add(Panel.PlayButton(), DXAllows(Allowed, dacPause));
    add(Panel.NextButton(), DXAllows(Allowed, dacPrevNext));
    add(Panel.VolumeButton(), DXAllows(Allowed, dacSound));
    add(Panel.VolumeSlider(), DXAllows(Allowed, dacSound));
    add(Panel.CatalogButton(), DXAllows(Allowed, dacCatalog));
    add(Panel.InfoButton(), DXAllows(Allowed, dacInfo));
    add(Panel.ExitButton(), true);
    Panel.VolumeSlider().FSeparatorLeft = Panel.VolumeSlider().FSeparatorRight = DXAllows(Allowed, dacSound);
    // Centres the row and skips the first left pad, since FLeft is the element's edge inside its
    // pad. With a panel 480 wide, a row of 400 and a pad of 4, x starts at 44.
    int32_t x = (Panel.FWidth - layoutWidth) / 2 + (order.empty() ? 0 : order.front()->FPadLeft);
    for (TNavigationBarElement* e : order) {
      e->FVisible = true;
      e->FLeft = x;
      // Aligns the bottom edges 6 above the panel's lower edge: at height 80 a 32 high button gets
      // top 42, the 25 high slider 49.
      e->FTop = Panel.FHeight - e->FHeight - 6;
      x += e->TotalWidth();
    }
  };
  // The extra 80 leaves 40 on either side of the row. A client width of 1000 and a row of 400 give
  // left 260 and width 480.
  const int32_t w = std::min(layoutWidth, ClientWidth);
  Panel.SetBounds((ClientWidth - w - 80) / 2, ClientHeight - 80, w + 80, 80);
}

void ShowDXPlayState(TNavigationPanel& Panel, bool Paused) {
  Panel.PlayButton().FNormalImage = Paused ? piPlay : piPause;
  Panel.Changed();
}

void TNavigationPanelFader::StartFadingIn() {
  // Backdates the start so that the fade goes on from the current alpha. Alpha 102 with a duration
  // of 1000 counts as 400 ms already elapsed, and Update then computes 102 again.
  FStartTime = GetClock().NowMilliseconds() - std::lround(FPanel.MasterAlpha / 255.0 * FadeDuration);
  FState = fsFadingIn;
}

void TNavigationPanelFader::StartFadingOut() {
  // The mirror of fading in: alpha 204 counts as 200 ms of fading out.
  FStartTime = GetClock().NowMilliseconds() - std::lround((255 - FPanel.MasterAlpha) / 255.0 * FadeDuration);
  FState = fsFadingOut;
}

void TNavigationPanelFader::Show(bool Force) {
  if (!Force && FState != fsFadingOut && FPanel.Visible) return;
  // Must precede StartFadingIn, which derives the start time from the alpha.
  if (!FPanel.Visible) FPanel.MasterAlpha = 0;
  FPanel.Visible = true;
  StartFadingIn();
  if (OnRestartMouseTimer) OnRestartMouseTimer();
}

void TNavigationPanelFader::Hide() {
  if (FPanel.Visible && FState != fsFadingOut) StartFadingOut();
}

bool TNavigationPanelFader::Update() {
  if (!FPanel.Visible) return false;
  int32_t alpha = 255;
  if (FState != fsNone) {
    const int64_t elapsed = GetClock().NowMilliseconds() - FStartTime;
    const double share = FadeDuration > 0 ? double(elapsed) / FadeDuration : 1.0;
    // The clamp keeps a late frame within the byte range. 250 of 1000 ms gives 63, used as it is
    // when fading in and as 192 when fading out.
    const int32_t a = static_cast<int32_t>(std::clamp(std::trunc(share * 255), 0.0, 255.0));
    alpha = a;
    if (elapsed >= FadeDuration) {
      // Reads the fade's direction, so FState may be reset only after both results are taken. A
      // finished fade-out is what finally makes the panel invisible.
      FPanel.Visible = FState == fsFadingIn;
      alpha = FState == fsFadingIn ? 255 : 0;
      FState = fsNone;
    } else if (FState == fsFadingOut) {
      alpha = 255 - a;
    }
  }
  FPanel.MasterAlpha = static_cast<uint8_t>(alpha);
  return FPanel.Visible;
}

// ---- commands, dialogs and the end of the show ----------------------------------------------

void TDXPlayerCommands::NavigationButtonPressed(TNavigationButton Button) {
  // The first button wins; later ones are dropped until ProcessPendingCommand clears it.
  if (FPressedButton == nbNone) FPressedButton = Button;
}

void TDXPlayerCommands::KeyDown(TDXKey Key) {
  if (FSyncGUIActive) return;
  switch (Key) {
    case dkSpace: FHost.SetPlayerPaused(!FHost.PlayerPaused()); break;
    case dkPageUp:
    case dkLeft: NavigationButtonPressed(nbPrev); break;
    case dkPageDown:
    case dkRight: NavigationButtonPressed(nbNext); break;
    case dkA:
    case dkK: NavigationButtonPressed(nbCatalog); break;
    case dkI: NavigationButtonPressed(nbInfo); break;
    case dkPlus:
    case dkMinus: {
      // Steps by 5 within 0..255, so 253 goes up to 255. SetVolume takes the share of 255.
      const int32_t v = std::clamp(FHost.SoundListVolume() + (Key == dkPlus ? 5 : -5), 0, 255);
      FPanel.SetVolume(static_cast<float>(v / 255.0));
      break;
    }
    default: break;
  }
}

void TDXPlayerCommands::EndMessage(bool Manual) {
  if (SlideShowEndPending) return;
  SlideShowEndState = Manual ? seManualExit : seEnd;
  SlideShowEndPending = true;
}

bool TDXPlayerCommands::ProcessPendingCommand() {
  FSyncGUIActive = true;
  bool leaveFullScreen = false;
  switch (FPressedButton) {
    case nbPlay:
      if (DXAllows(AllowControls, dacPause)) FHost.SetPlayerPaused(!FHost.PlayerPaused());
      break;
    case nbPrev:
      if (DXAllows(AllowControls, dacPrevNext)) FHost.JumpPrevious();
      break;
    case nbNext:
      if (DXAllows(AllowControls, dacPrevNext)) FHost.JumpNext(false, false);
      break;
    case nbVolume:
      if (!DXAllows(AllowControls, dacSound)) break;
      // A pressed volume button means muted. The old volume is saved before it is set to 0, so
      // releasing the button can restore it.
      if (FPanel.VolumeButton().FState == bsPressed) {
        MuteVolume = FHost.SoundMasterVolume();
        FHost.SetSoundMasterVolume(0);
        FHost.SetPlayerMute(true);
      } else {
        FHost.SetSoundMasterVolume(MuteVolume);
        FHost.SetPlayerMute(false);
        FHost.CopyPlayerVolumeToSoundList();
      }
      break;
    case nbExit: SlideShowEndState = seManualExit; break;
    case nbCatalog:
    case nbInfo:
      if (FOnShowDialog == ddNone &&
          DXAllows(AllowControls, FPressedButton == nbCatalog ? dacCatalog : dacInfo)) {
        FWindowed = true;
        FOnShowDialog = FPressedButton == nbCatalog ? ddCatalog : ddInfo;
        FOnShowDialogNeedsUI = true;
        leaveFullScreen = FHost.DeviceFullScreen();
      }
      break;
    default: break;
  }
  // Comes after the buttons so that an end replaces a catalog or info dialog scheduled in the same
  // call.
  if (SlideShowEndState != seRunning) {
    const TSlideShowEnd action = FHost.SlideShowEndAction();
    FOnShowDialogNeedsUI = action == sseAskRepeat || action == sseAskRepeatOrNew;
    if (FOnShowDialogNeedsUI) FWindowed = true;
    FOnShowDialog = ddEndOfShow;
    // Only a question needs the desktop; any other end goes on in full screen.
    leaveFullScreen = FOnShowDialogNeedsUI && FHost.DeviceFullScreen();
  }
  // Cleared even when the control was not allowed, so a refused command is not tried again next
  // frame.
  FPressedButton = nbNone;
  return leaveFullScreen;
}

bool TDXPlayerCommands::RunScheduledDialog() {
  if (FOnShowDialog == ddNone) return false;
  const TDXDialog dialog = FOnShowDialog;
  // Cleared before the dialog runs, so a nested call cannot start it twice. The local copies keep
  // this run's choice if the fields change meanwhile.
  FOnShowDialog = ddNone;
  const bool needsUI = FOnShowDialogNeedsUI;
  if (needsUI) {
    OldPlayerPaused = FHost.PlayerPaused();
    FHost.SetPlayerPaused(true);
  }
  switch (dialog) {
    case ddCatalog:
      FHost.ShowCursor(true);
      FHost.RunCatalog();
      break;
    case ddInfo:
      FHost.ShowCursor(true);
      FHost.RunInfo();
      break;
    case ddEndOfShow: EndOfShowStep(); break;
    case ddNone: break;
  }
  if (FullScreenSetting) FWindowed = false;
  // Restores the earlier state instead of simply resuming, so a show paused by the user stays
  // paused.
  if (needsUI) FHost.SetPlayerPaused(OldPlayerPaused);
  FSyncGUIActive = false;
  return true;
}

void TDXPlayerCommands::EndOfShowStep() {
  const TSlideShowEndState state = SlideShowEndState;
  // Reset before the end step, otherwise the next ProcessPendingCommand would schedule the same
  // end again for a repeated show.
  SlideShowEndState = seRunning;
  const bool hidden = FHost.CursorHidden();
  const TSlideShowEnd action = FHost.SlideShowEndAction();
  const bool asks = action == sseAskRepeat || action == sseAskRepeatOrNew;
  if (asks) FHost.ShowCursor(true);
  FHost.BaseSlideShowEnded(state == seManualExit);
  if (asks && hidden) FHost.ShowCursor(false);
  // Cleared last, so further end messages are ignored while a pending one is still being handled.
  SlideShowEndPending = false;
}

TSlideShowEnd DXSlideShowEndOutcome(bool PlayerQuit, bool Manual, TSlideShowEnd EndAction, bool EndOnManualExit,
                                    const std::function<TAskSlideShowEndResult()>& Ask) {
  if (PlayerQuit) return sseQuit;
  if (Manual && !EndOnManualExit) return sseQuit;
  if (EndAction == sseAskRepeat || EndAction == sseAskRepeatOrNew) {
    // Without an Ask callback the answer counts as quit.
    switch (Ask ? Ask() : asserQuit) {
      case asserRepeat: return sseRepeat;
      case asserContinue: return Manual ? sseRepeat : sseContinue;
      default: return sseQuit;
    }
  }
  // An end action of sseRepeat thus repeats after the natural end but quits after a manual one.
  return Manual ? sseQuit : EndAction;
}

}  // namespace qb
