#include "player/DXPlayerWindowForm.h"

#include <cmath>

#include "player/DXPlayerStartupHintCall.h"

#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

TDXSlideShowPlayerWindowForm::TDXSlideShowPlayerWindowForm() = default;

TDXSlideShowPlayerWindowForm::~TDXSlideShowPlayerWindowForm() { DestroyDXWindow(); }

TfrmDXSlideShowPlayerWindow& TDXSlideShowPlayerWindowForm::DXWindow() {
  if (!FDXWindow) {
    TDXSlideShowPlayer* player = DXPlayer();
    FDXWindow = std::make_unique<TfrmDXSlideShowPlayerWindow>(OutputWindow(), player);
    TfrmDXSlideShowPlayerWindow& w = *FDXWindow;
    w.OnCatalog = [this] { RunCatalog(); };
    w.OnInfo = [this] { RunInfo(); };
    w.OnPlayAt = [this] { JumpToChosenObject(); };
    // The player's end arrives as the window's end message; the question is the program's dialog.
    player->OnPostEndMessage = [this](bool Manual) {
      if (FDXWindow) FDXWindow->EndMessage(Manual);
    };
    player->OnAskEnd = [](TAskSlideShowEndResults Buttons) { return AskSlideShowEnd(Buttons); };
  }
  return *FDXWindow;
}

void TDXSlideShowPlayerWindowForm::DestroyDXWindow() noexcept {
  if (!FDXWindow) return;
  try {
    DeInit();
  } catch (...) {
    // Teardown (noexcept): the GPU window goes whatever de-initialising raised.
  }
  if (TDXSlideShowPlayer* player = DXPlayer()) {
    player->OnPostEndMessage = nullptr;
    player->SetDevice(nullptr, nullptr);
    player->SetBuffers(nullptr, nullptr);
  }
  FDXWindow.reset();
}

TBitmap32* TDXSlideShowPlayerWindowForm::GetPaintBuffer() { return FDXWindow ? FDXWindow->PaintBuffer() : nullptr; }

TBitmap32* TDXSlideShowPlayerWindowForm::GetPersistenceBuffer() {
  return FDXWindow ? FDXWindow->PersistenceBuffer() : nullptr;
}

// ---- settings ---------------------------------------------------------------------------------

void TDXSlideShowPlayerWindowForm::ReadSettings(TDXPlayerWindowSettings& S) {
  TStandardSlideShowPlayerProperties* p = nullptr;
  if (FSlideShow && FPlayer)
    if (TPropertiesListItem* item = FSlideShow->PluginProperties().FindItemByClass(&FPlayer->PlayerPropertiesClass()))
      p = dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties);
  if (p) {
    // A window's size is given in the desktop's units, as every window's; the device counts the
    // screen's pixels (more of them on a scaled desktop).
    const double ratio = DevicePixelRatio();
    const auto pixels = [ratio](int32_t Length) {
      return Length > 0 && ratio != 1.0 ? static_cast<int32_t>(std::floor(Length * ratio + 0.5)) : Length;
    };
    S.Window.WindowWidth = pixels(p->WindowWidth);
    S.Window.WindowHeight = pixels(p->WindowHeight);
    S.Window.ScreenWidth = p->ScreenWidth;
    S.Window.ScreenHeight = p->ScreenHeight;
    S.Window.FullScreen = p->FullScreen;
    S.Window.ChangeResolution = p->ChangeResolution;
    // The two sets name the same controls and modes in the same order.
    S.AllowControls = p->GetAllowControls();
    S.ShowNavigation = static_cast<TDXShowNavigation>(EffectiveShowNavigation(p->ShowNavigation));
    S.ShowNavigationAtStart = p->ShowNavigationAtStart;
    S.MouseClickPrevNext = p->MouseClickPrevNext;
    S.StartPaused = p->StartPaused;
    if (auto* dx = dynamic_cast<TDXSlideShowPlayerProperties*>(p))
      S.AntiAliasingLevel = static_cast<TDXAALevel>(dx->FAntialiasingLevel);
  }
  // The Info button and key only where there is a dialog to show.
  if (!SlideShowInfoDialogAvailable()) S.AllowControls &= static_cast<TDXAllowControls>(~(1u << dacInfo));
  if (auto* show = FSlideShow ? dynamic_cast<TSlideShowProperties*>(FSlideShow->Properties()) : nullptr) {
    S.RatioX = show->GetRatioX();
    S.RatioY = show->GetRatioY();
    S.QualityMode = show->GetQualityMode();
    S.UseMipMapping = show->GetUseMipMapping();
  }
  S.ShowFrames = FPlayer && FPlayer->GetShowFramesPerSecond();
  if (ParentWindow().IsSet()) {
    // A window inside a parent fills it and never goes full screen.
    int32_t w = 0, h = 0;
    ParentSize(w, h);
    S.Window.FullScreen = false;
    S.Window.ChangeResolution = false;
    S.Window.WindowWidth = w;
    S.Window.WindowHeight = h;
  }
}

// ---- the phases -------------------------------------------------------------------------------

void TDXSlideShowPlayerWindowForm::BeforePlay() {
  // Made now, while the output window exists and before the player gets the device.
  (void)DXWindow();
  // The hint on graphics drivers, unless it was switched off; a window inside another one (the
  // embedded preview, a screen saver) plays without asking.
  if (!ParentWindow().IsSet()) ShowDXPlayerStartupHint();
}


void TDXSlideShowPlayerWindowForm::PrepareSlideShow() {
  TfrmBasePlayerWindow::PrepareSlideShow();
  TfrmDXSlideShowPlayerWindow& w = DXWindow();
  DXPlayer()->SetDevice(&w.WDX(), &w.WPool());
}

void TDXSlideShowPlayerWindowForm::InitWindow() {
  TfrmDXSlideShowPlayerWindow& w = DXWindow();
  ReadSettings(w.Settings);
  // A full-screen show may ask for a display mode of its own (a window inside another one never
  // switches the screen); a mode the screen does not offer leaves the desktop's.
  const TDXWindowSettings& ws = w.Settings.Window;
  if (ws.FullScreen && ws.ChangeResolution && !ParentWindow().IsSet())
    (void)FModeChange.Change(ws.ScreenWidth, ws.ScreenHeight);
  DesktopSize(w.DesktopWidth, w.DesktopHeight);
  w.InitWindow();
  FPlayer->SetStartPaused(w.Settings.StartPaused);
}

int32_t TDXSlideShowPlayerWindowForm::Play(int32_t StartTime, IPath* StartAtPath) {
  First = true;
  try {
    BeforePlay();
    DXPlayer()->PlayStartTime = StartTime;
    DXPlayer()->PlayStartAtPath = StartAtPath;
    MarkInitialized();
    PrepareSlideShow();
    InitWindow();
    AfterInitWindow();
    if (OnWindowInitialized) OnWindowInitialized(this);
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseInitialization, e.what(), 1, etCriticalError);
    EndSequence();
    return mrAbort;
  }
  // The player is initialised at the first activation, once the window shows.
  try {
    DoShowWindow();
    // The start logo: on a full-screen window the device draws a picture of it until the show
    // is ready, unless the short logo is chosen.
    std::unique_ptr<IPlayerLogoForm> logo;
    auto* logoSettings = FSlideShow ? dynamic_cast<TSlideShowLogoProperties*>(FSlideShow->LogoProperties()) : nullptr;
    if (ShowsStartLogo() && logoSettings && logoSettings->GetMainStartShowLogo()) {
      if (!FLogoClone) FLogoClone = Owned<TBitmap32>(New<TBitmap32>());
      logo = ShowStartLogo(FLogoClone.get());
    }
    const bool shortLogo = logoSettings && logoSettings->GetMainStartShowLogoShort();
    DXWindow().LogoClone = logo && !shortLogo ? FLogoClone.get() : nullptr;
    DXWindow().LogoClonePixelRatio = logo ? logo->ClonePixelRatio() : 1.0;
    FormActivate();
    DXWindow().LogoClone = nullptr;
    if (!FInitialized) {
      // The window was closed (or ended) while the player's waits for the preparation ran the
      // main thread's events: it has de-initialised itself and is not shown any more.
      if (logo) logo->CloseLogoForm();
      EndSequence();
      return FModalResult != mrNone ? FModalResult : mrCancel;
    }
    if (logo) {
      if (!shortLogo) logo->WaitDuration();
      logo->CloseLogoForm();
      logo.reset();
    }
    SetMouseTimer(true);
    SetFrameTimer(true);
    if (!FPlayModal) return mrOk;
    DoShowModal();
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseInitialization, e.what(), 1, etCriticalError);
    EndSequence();
    return mrAbort;
  }
  EndSequence();
  return FModalResult;
}

void TDXSlideShowPlayerWindowForm::FormActivate() {
  TfrmDXSlideShowPlayerWindow& w = DXWindow();
  if (w.SlideShowInitialized()) return;
  w.FormActivate();
  if (!FInitialized) return;  // closed while the show was prepared
  SlideShowInitialized();
  FPauseNotifier = FPlayer->GetOnPlayerPauseChanged();
  if (FPauseNotifier)
    FPauseNotifier->AddChangeNotifier(TMethodNotifyCallBack(this, &TDXSlideShowPlayerWindowForm::OnPauseNotify), nullptr);
}

void TDXSlideShowPlayerWindowForm::OnPauseNotify(IInterface*, void*, void*) {
  if (FDXWindow && FPlayer) ShowDXPlayState(FDXWindow->NavigationPanel(), FPlayer->GetPaused());
}

void TDXSlideShowPlayerWindowForm::DeInit() {
  if (!FInitialized) return;
  SetFrameTimer(false);
  SetMouseTimer(false);
  if (FPauseNotifier) {
    FPauseNotifier->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TDXSlideShowPlayerWindowForm::OnPauseNotify));
    FPauseNotifier = nullptr;
  }
  if (FDXWindow) {
    try {
      FDXWindow->DeInit();
    } catch (const std::exception& e) {
      ReportPhaseError(SPhaseDeInitialization, e.what(), 2, etWarning);
    }
    // What the device collected while playing (anti-aliasing, lack of video memory).
    if (!FWarningsReported) {
      FWarningsReported = true;
      FDXWindow->AddClosingWarnings(FIErrorCounter.get());
    }
  }
  // The device has stopped: the desktop's mode comes back.
  FModeChange.Restore();
  PlayAt = nullptr;
  TfrmBasePlayerWindow::DeInit();
}

// ---- frames and input -------------------------------------------------------------------------

void TDXSlideShowPlayerWindowForm::RenderFrame() {
  if (!FDXWindow || !FDXWindow->SlideShowInitialized()) return;
  Guarded([this] {
    // A pass that fails (a device that cannot be reset) ends the player.
    if (const HResult r = FDXWindow->WDX().Render3DEnvironment(); r < 0) throw Exception(DXErrorText(r));
    First = false;
  });
}

void TDXSlideShowPlayerWindowForm::KeyPressed(TPlayerKey BaseKey, TDXKey Key, bool Alt) {
  if (!FPlayer || !FInitialized || !FDXWindow) return;
  Guarded([&] { FDXWindow->KeyDown(Key); });
  FormKeyDown(BaseKey, Alt);
}

void TDXSlideShowPlayerWindowForm::MouseMessage(const TMouseMessage& Message) {
  if (!FPlayer || !FInitialized || !FDXWindow) return;
  Guarded([&] { FDXWindow->MouseMessage(Message); });
}

void TDXSlideShowPlayerWindowForm::MouseVisibleTimer() {
  if (!FInitialized || !FDXWindow) return;
  Guarded([&] { FDXWindow->MouseVisibleTimerTimer(); });
}

void TDXSlideShowPlayerWindowForm::SetMinimized(bool Value) {
  if (FDXWindow) FDXWindow->SetMinimized(Value);
}

void TDXSlideShowPlayerWindowForm::OutputResized() {
  if (!FDXWindow || !FDXWindow->SlideShowInitialized()) return;
  Guarded([&] { FDXWindow->WDX().Resized(); });
}

// ---- dialogs ----------------------------------------------------------------------------------

void TDXSlideShowPlayerWindowForm::RunCatalog() {
  PlayAt = nullptr;
  Ref<ISlideShowPlayerCatalog> catalog = TryCreateInterfaceOf<ISlideShowPlayerCatalog>();
  if (!catalog) return;  // the catalog comes with a later layer
  PlayAt = catalog->Execute(FPlayer->SlideShowUnExpanded());
}

void TDXSlideShowPlayerWindowForm::RunInfo() {
  Ref<ISlideShowInfoDialog> info;
  try {
    if (Ref<IInterface> service = GetSlideShowDialogService()) info = Query<ISlideShowInfoDialog>(service.get());
  } catch (const Exception&) {
    LogSwallowedException("TDXSlideShowPlayerWindowForm.RunInfo: the program's info dialog is not found");
  }
  if (!info) info = TryCreateInterfaceOf<ISlideShowInfoDialog>();
  if (!info) return;
  info->SetSlideShow(FSlideShow);
  info->Execute();
}

void TDXSlideShowPlayerWindowForm::JumpToChosenObject() {
  TSlideShowObject* chosen = PlayAt;
  PlayAt = nullptr;
  // The chosen object belongs to the catalog's show (the editor's document or the unexpanded
  // show), not to the show the player prepared from it: the player moves to its start time there.
  Ref<IPlayable> playable = chosen ? Query<IPlayable>(chosen->AsIInterface()) : nullptr;
  const int32_t start = playable ? playable->CalcStartTime() : -1;
  if (start < 0) return;
  FPlayer->JumpTo(start, true);
  if (FPlayer->GetPaused()) FPlayer->JumpNext(true, false);
}

// ---- registration -----------------------------------------------------------------------------

Unit DXSlideShowPlayerUnit{"DXSlideShowPlayer",
                           [] {
                             if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TDXSlideShowPlayer::StaticClass());
                             ClassRegistry::RegisterClass(TDXSlideShowPlayer::StaticClass());
                             RegisterPlayerWindowClass(TDXSlideShowPlayer::StaticClass(),
                                                       TDXSlideShowPlayerWindowForm::StaticClass());
                           },
                           [] {
                             UnregisterPlayerWindowClass(TDXSlideShowPlayer::StaticClass());
                             ClassRegistry::UnRegisterClass(TDXSlideShowPlayer::StaticClass());
                             if (TPlugins* p = Plugins()) p->UnregisterPlugin(TDXSlideShowPlayer::StaticClass());
                           }};

}  // namespace qb
