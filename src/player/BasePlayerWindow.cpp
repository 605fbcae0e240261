#include "player/BasePlayerWindow.h"

#include <mutex>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "player/WindowBasedSlideShowPlayer.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

namespace {
std::mutex gAskLock;
TAskSlideShowEndDialog gAskDialog;
}  // namespace

void SetAskSlideShowEndDialog(TAskSlideShowEndDialog Dialog) {
  std::lock_guard lock(gAskLock);
  gAskDialog = std::move(Dialog);
}

TAskSlideShowEndResult AskSlideShowEnd(TAskSlideShowEndResults /*Buttons*/) {
  TAskSlideShowEndDialog dialog;
  {
    std::lock_guard lock(gAskLock);
    dialog = gAskDialog;
  }
  return dialog ? dialog() : asserQuit;
}

// ---- construction

TfrmBasePlayerWindow::TfrmBasePlayerWindow() = default;

void TfrmBasePlayerWindow::AfterConstruction() {
  TObject::AfterConstruction();
  TObject* made = PlayerClass().Create();
  FPlayer = dynamic_cast<TBaseSlideShowPlayer*>(made);
  if (!FPlayer) {
    if (made) made->Free();
    throw EInvalidCast("'" + PlayerClass().ClassName() + "' ist keine Player-Klasse");
  }
  // The window, not reference counting, frees the player.
  if (auto* windowed = dynamic_cast<TWindowBasedSlideShowPlayer*>(FPlayer)) windowed->SetPlayerWindow(this);
}

TfrmBasePlayerWindow::~TfrmBasePlayerWindow() {
  ReleasePlayer();
  if (FOwnsSlideShow && FSlideShow) {
    try {
      FSlideShow->Free();
    } catch (...) {
      // Destruction goes on whatever releasing raised.
    }
  }
  FSlideShow = nullptr;
  FIErrorCounter = nullptr;
}

void TfrmBasePlayerWindow::ReleasePlayer() noexcept {
  if (!FPlayer) return;
  // The player takes its show down without this window: its buffers are gone by now.
  auto* windowed = dynamic_cast<TWindowBasedSlideShowPlayer*>(FPlayer);
  if (windowed) {
    windowed->SetPlayerWindow(nullptr);
    windowed->AnnounceStopOnDestroy = false;
  }
  try {
    // Its show ends first, its preparation workers joined: freeing the player may be refused (a
    // reference still out), and the window frees its copy of the show next.
    FPlayer->DeInitSlideShow();
  } catch (...) {
    LogSwallowedException("TfrmBasePlayerWindow.ReleasePlayer: the player's show did not end cleanly");
  }
  try {
    FPlayer->Free();
  } catch (...) {
    // Teardown: the window lets go of its player whatever freeing it raised.
  }
  FPlayer = nullptr;
  FInitialized = false;
  // The document's walkers resume once the player is gone.
  if (windowed) NotifyMainDocument("SlideShowPlayerStopped");
}

void TfrmBasePlayerWindow::SetErrorCounter(const Ref<IErrorCounter>& Value) {
  FIErrorCounter = Value;
  if (FPlayer) FPlayer->SetErrorCounter(Value);
}

void TfrmBasePlayerWindow::SetSlideShow(TSlideShow* ASlideShow, bool Clone) {
  // The player lets go of the copy first (ending its show and joining its preparation workers),
  // also when its de-initialisation failed before.
  if (FOwnsSlideShow && FSlideShow && FPlayer && FPlayer->GetSlideShow() == FSlideShow)
    FPlayer->SetSlideShow(nullptr, false);
  if (FOwnsSlideShow && FSlideShow) FSlideShow->Free();
  FSlideShow = nullptr;
  FOwnsSlideShow = false;
  if (Clone && ASlideShow) {
    const bool full = ASlideShow->GetFullMetaDataCloning();
    ASlideShow->SetFullMetaDataCloning(false);
    TSlideShow* copy = nullptr;
    {
      auto restoreCloning = Finally([&] { ASlideShow->SetFullMetaDataCloning(full); });
      copy = ASlideShow->Clone();
    }
    copy->SetGUIDChecking(false);
    FSlideShow = copy;
    FOwnsSlideShow = true;
  } else {
    FSlideShow = ASlideShow;
  }
}

// ---- errors and guards

void TfrmBasePlayerWindow::ReportError(const std::string& Message, int32_t Code, TErrorType Kind) {
  if (FIErrorCounter) FIErrorCounter->AddError(Message, Code, Kind);
}

void TfrmBasePlayerWindow::ReportPhaseError(const char* Phase, const std::string& Message, int32_t Code,
                                            TErrorType Kind) {
  ReportError(Format(LoadResString(SPlayerErrorFmt), Phase, Message), Code, Kind);
}

bool TfrmBasePlayerWindow::Guarded(const std::function<void()>& Action) {
  try {
    Action();
    return true;
  } catch (const std::exception& e) {
    // A broken player would fail again every frame: stop the frames and end with 3.
    ReportPhaseError(SPhasePlayerEnded, e.what(), 1, etCriticalError);
    try {
      RestoreIdleHandler();
    } catch (...) {
      // The player's error is reported above; restoring the idle handler is the last attempt.
      LogSwallowedException("TfrmBasePlayerWindow.Guarded: the idle handler is not restored after a player error");
    }
    FModalResult = mrAbort;
    PostClose();
    return false;
  }
}

// ---- the phases

void TfrmBasePlayerWindow::PrepareSlideShow() {
  FGuardRegistered = true;
  FPlayer->SetSlideShow(FSlideShow, false);
}

void TfrmBasePlayerWindow::AfterInitWindow() {
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
    SetCaption(info->ApplicationCompany() + " " + info->ApplicationTitle());
}

int32_t TfrmBasePlayerWindow::Play(int32_t StartTime, IPath* StartAtPath) {
  First = true;
  try {
    BeforePlay();
    MarkInitialized();
    PrepareSlideShow();
    if (FFadeOut && CanFadeOut()) {
      FadeIn();
      FadeFormShown = true;
    }
    std::unique_ptr<IPlayerLogoForm> logo;
    auto* logoSettings = FSlideShow ? dynamic_cast<TSlideShowLogoProperties*>(FSlideShow->LogoProperties()) : nullptr;
    if (ShowsStartLogo() && logoSettings && logoSettings->GetMainStartShowLogo()) logo = ShowPlayerLogo();
    // Read now: a window closed while the show is prepared frees its copy of the show.
    const bool shortLogo = logoSettings && logoSettings->GetMainStartShowLogoShort();
    InitWindow();
    AfterInitWindow();
    if (OnWindowInitialized) OnWindowInitialized(this);
    FPlayer->InitSlideShow(StartTime, StartAtPath);
    if (!FInitialized) {
      // The window was closed (or ended) while its waits for the preparation ran the main
      // thread's events: it has de-initialised itself and is not shown any more.
      if (logo) logo->CloseLogoForm();
      EndSequence();
      return FModalResult != mrNone ? FModalResult : mrCancel;
    }
    SlideShowInitialized();
    if (logo) {
      if (!shortLogo) logo->WaitDuration();
      logo->CloseLogoForm();
      logo.reset();
    }
    InstallIdleHandler();
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseInitialization, e.what(), 1, etCriticalError);
    EndSequence();
    return mrAbort;
  }
  try {
    if (FPlayModal) {
      DoShowModal();
      EndSequence();
      return FModalResult;
    }
    DoShowWindow();
    return mrOk;
  } catch (const std::exception& e) {
    ReportPhaseError(SPhasePlaying, e.what(), 1, etCriticalError);
    EndSequence();
    return mrAbort;
  }
}

int32_t TfrmBasePlayerWindow::Play(TSlideShowObject* SlideshowObject) {
  if (!SlideshowObject) return Play(0, nullptr);
  Ref<IPath> path = SlideshowObject->Path();
  return Play(0, path.get());
}

int32_t TfrmBasePlayerWindow::Play(const Guid& ObjectGUID) {
  if (!FSlideShow) return 0;
  for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o; o = FSlideShow->GetNextSlideShowObject(o))
    if (o->GetGUID() == ObjectGUID) return Play(o);
  return 0;
}

void TfrmBasePlayerWindow::EndSequence() {
  try {
    RestoreIdleHandler();
    if (FadeFormShown) {
      ProcessPendingMessages();
      FadeOutAndClose();
    }
    DeInit();
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseDeInitialization, e.what(), 2, etWarning);
  }
  FadeFormShown = false;
}

void TfrmBasePlayerWindow::DeInit() {
  if (!FInitialized) return;
  // Marked first: the wait for the player's workers runs the main thread's calls, and a close
  // handled there (a posted close, the user's) comes back here; it must not free the show under
  // the de-initialisation that is running.
  FInitialized = false;
  try {
    FPlayer->DeInitSlideShow();
    FPlayer->SetSlideShow(nullptr, false);
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseDeInitialization, e.what(), 2, etWarning);
  }
  SetSlideShow(nullptr, false);
}

void TfrmBasePlayerWindow::DeinitWindow() {
  try {
    RestoreIdleHandler();
    DeInit();
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseDeInitialization, e.what(), 2, etWarning);
  }
}

// ---- the frame loop

void TfrmBasePlayerWindow::InstallIdleHandler() {
  if (FIdleInstalled) return;
  DoInstallIdleHandler();
  FIdleInstalled = true;
}

void TfrmBasePlayerWindow::RestoreIdleHandler() {
  if (!FIdleInstalled) return;
  FIdleInstalled = false;
  DoRestoreIdleHandler();
}

void TfrmBasePlayerWindow::PlayerIdle(bool& Done) {
  Done = false;
  Guarded([&] {
    if (First) {
      First = false;
      FPlayer->StartSlideShow();
    }
    DoFrame();
  });
}

void TfrmBasePlayerWindow::DoFrame() { FPlayer->NextFrame(); }

void TfrmBasePlayerWindow::FlushPaintBuffer(TFrameStatistics& FrameStats, TRectList* Rects) {
  if (!Rects) return;
  for (int32_t i = 0; i < Rects->Count(); ++i) FlushPaintBuffer(FrameStats, Rects->GetRect(i));
}

// ---- keys, closing, the pump

void TfrmBasePlayerWindow::FormKeyDown(TPlayerKey Key, bool Alt) {
  if (Key == pkEscape || (Key == pkF4 && Alt)) Guarded([&] { FPlayer->SlideShowEnded(true); });
}

void TfrmBasePlayerWindow::FormClose() {
  try {
    if (FInitialized) FPlayer->SlideShowEnded(true);
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseDeInitialization, e.what(), 2, etWarning);
  }
  try {
    RestoreIdleHandler();
    DeInit();
  } catch (const std::exception& e) {
    ReportPhaseError(SPhaseDeInitialization, e.what(), 2, etWarning);
  }
  if (!FPlayModal && !FWindowClosedRaised && OnWindowClosed) {
    FWindowClosedRaised = true;
    OnWindowClosed(this);
  }
}

bool TfrmBasePlayerWindow::PumpPendingMessage() {
  switch (ProcessOneMessage()) {
    case prNone:
      return false;
    case prQuit:
      FModalResult = mrOk;
      return false;
    case prMessage:
      return true;
  }
  return false;
}

void TfrmBasePlayerWindow::ProcessPendingMessages() {
  while (PumpPendingMessage()) {
  }
}

}  // namespace qb
