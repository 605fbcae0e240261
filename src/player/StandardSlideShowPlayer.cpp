/*
 * Plays a slideshow in a window steered by keyboard, mouse and a navigation bar. The paint-box
 * window keeps the picture area and the persistence buffer in step with the client area. The form
 * above it turns messages into commands such as Next, which checks the allowed controls, acts on
 * FPlayer and refreshes the buttons through UpdateActions. InitWindow and DeInit belong together:
 * the timer, pause callback and screen saver block begun by the first are ended by the second. The
 * move handler and the timer share LastVisibleMousePos and LastMouseMovement to decide when cursor
 * and bar show.
 */
#include "player/StandardSlideShowPlayer.h"

#include <cmath>

#include "bitmap/Bitmap32.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ScopeGuard.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/sound/Sounds.h"
#include "streams/tree/TreeImplement.h"
#include "platform/FilePaths.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

// ---- the player

TStandardSlideShowPlayer::~TStandardSlideShowPlayer() {
  // Sound and show are released in separate try blocks, so a failure in the first still lets the
  // second run. An exception leaving a destructor would end the program.
  try {
    if (ISoundSystem* sound = GetSoundSystem()) sound->StopAll();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  try {
    DeInitSlideShow();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  StopHighPriorityEventsThread();
}

std::vector<std::string> TStandardSlideShowPlayer::GetAllFilenames() {
  std::vector<std::string> list = TWindowBasedSlideShowPlayer::GetAllFilenames();
  const std::vector<std::string> program = SaverProgramFiles();
  list.insert(list.end(), program.begin(), program.end());
  return list;
}

// Only files found on disk are listed, so the result may be empty. Both paths are built from the
// application folder, not from the current directory.
std::vector<std::string> SaverProgramFiles() {
  std::vector<std::string> list;
  const std::string folder = platform::IncludeTrailingSlash(GetApplicationDir(HInstance()));
  const std::string saver = folder + "Data/SlideShowScreenSaver.scr";
  if (platform::FileExistsNotDir(saver)) list.push_back(saver);
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo()) {
    const std::string logo = info->LogoFilename();
    if (!logo.empty() && platform::FileExistsNotDir(folder + logo)) list.push_back(folder + logo);
  }
  return list;
}

TAskSlideShowEndResult TStandardSlideShowPlayer::AskSlideShowEnd(TAskSlideShowEndResults Buttons) {
  // The pause state is remembered so that a show the user had already paused stays paused after
  // the question. The guard resumes a running one even when the dialog throws.
  const bool wasPaused = FPaused;
  if (!wasPaused) DoPause(false);
  auto unpause = Finally([&] {
    if (!wasPaused) DoUnpause(false);
  });
  // The qualifier is needed: a plain AskSlideShowEnd would find this method itself, not the free
  // function.
  return qb::AskSlideShowEnd(Buttons);
}

const MetaClass* GetSlideShowPlayerClass() { return &TStandardSlideShowPlayer::StaticClass(); }

// ---- the paint-box window

TfrmPaintBox32PlayerWindow::TfrmPaintBox32PlayerWindow() { FPersistenceBuffer = New<TBitmap32>(); }

TfrmPaintBox32PlayerWindow::~TfrmPaintBox32PlayerWindow() {
  // The player goes first, while the persistence buffer still exists: PlacePaintBox uses the
  // buffer without a null check.
  ReleasePlayer();
  FreeAndNil(FPersistenceBuffer);
}

TBitmap32* TfrmPaintBox32PlayerWindow::GetPaintBuffer() { return PaintBox() ? PaintBox()->Buffer() : nullptr; }

void TfrmPaintBox32PlayerWindow::FlushPaintBuffer(TFrameStatistics& /*FrameStats*/) {
  if (IPlayerPaintBox* box = PaintBox()) box->FlushAll();
}

void TfrmPaintBox32PlayerWindow::FlushPaintBuffer(TFrameStatistics& /*FrameStats*/, const TRect& Rect) {
  if (IPlayerPaintBox* box = PaintBox()) box->FlushRect(Rect);
}

TRect TfrmPaintBox32PlayerWindow::PictureRect(const TRect& ClientArea) {
  auto* settings = FSlideShow ? dynamic_cast<TSlideShowProperties*>(FSlideShow->Properties()) : nullptr;
  // A missing show, a zero ratio or an empty area leaves nothing to fit, so the picture takes the
  // whole area. Otherwise the ratio itself serves as the rectangle to fit, 16 x 9 for instance.
  if (!settings || settings->GetRatioX() == 0 || settings->GetRatioY() == 0 || ClientArea.IsEmpty()) return ClientArea;
  return FitRectProportional(Rect(0, 0, settings->GetRatioX(), settings->GetRatioY()), ClientArea, true);
}

void TfrmPaintBox32PlayerWindow::PlacePaintBox(const TRect& Bounds) {
  IPlayerPaintBox* box = PaintBox();
  if (!box) return;
  box->SetBounds(Bounds);
  box->InvalidateAll();
  // The persistence buffer follows the paint box, so the same device-pixel coordinates hold in
  // both.
  FPersistenceBuffer->SetSize(Bounds.Width(), Bounds.Height());
}

TRect TfrmPaintBox32PlayerWindow::PixelClientRect() {
  const TRect c = ClientRect();
  return TRect{0, 0, PixelLength(c.Width()), PixelLength(c.Height())};
}

int32_t TfrmPaintBox32PlayerWindow::PixelLength(int32_t Length) {
  // At a ratio of 1.5 a length of 401 gives 601.5 and becomes 602.
  const double ratio = DevicePixelRatio();
  if (ratio == 1.0) return Length;
  // Half a pixel up, as Qt rounds a window's size into device pixels.
  return static_cast<int32_t>(std::floor(Length * ratio + 0.5));
}

void TfrmPaintBox32PlayerWindow::LayoutPaintBox() {
  if (!FSlideShow) return;
  PlacePaintBox(PictureRect(PixelClientRect()));
}

void TfrmPaintBox32PlayerWindow::InitWindow() {
  TfrmBasePlayerWindow::InitWindow();
  LayoutPaintBox();
  if (IPlayerPaintBox* box = PaintBox()) {
    const TRect b = box->Bounds();
    // Sized again from the box's actual bounds, because the layout returns early without a show.
    // Clearing comes after the resize so that it covers the whole buffer.
    FPersistenceBuffer->SetSize(b.Width(), b.Height());
    FPersistenceBuffer->Clear(0xFF000000u);
    box->InvalidateAll();
  }
}

// ---- the standard window

namespace {
QB_RESOURCESTRING(SPlayerHintPrevious, "Zurück")
QB_RESOURCESTRING(SPlayerHintPause, "Pause")
QB_RESOURCESTRING(SPlayerHintPlay, "Play")
QB_RESOURCESTRING(SPlayerHintNext, "Vor")
QB_RESOURCESTRING(SPlayerHintCatalog, "Katalog aufrufen")
QB_RESOURCESTRING(SPlayerHintMusic, "Hintergrundmusik an/aus")
QB_RESOURCESTRING(SPlayerHintSound, "Sound an/aus")
QB_RESOURCESTRING(SPlayerHintQuit, "Player beenden")
QB_RESOURCESTRING(SPlayerHintInfo, "Info")

struct TActionInfo {
  // Points to the resource string instead of holding its text, which ActionHint loads when asked.
  const ResourceString* Hint;
  int32_t Image;
  int32_t Control;  // -1: always visible
};
// Indexed directly by TAction, without a range check, so the rows must keep the order of that
// enumeration and a new action needs a row at its own position. Pause and Play share one control
// and are allowed or hidden together.
constexpr TActionInfo kActions[] = {
    {&SPlayerHintPrevious, 0, acPrevNext},
    {&SPlayerHintPause, 1, acPause},
    {&SPlayerHintPlay, 2, acPause},
    {&SPlayerHintNext, 3, acPrevNext},
    {&SPlayerHintCatalog, 4, acCatalog},
    {&SPlayerHintMusic, 6, acMusic},
    {&SPlayerHintSound, 5, acSound},
    {&SPlayerHintQuit, 7, -1},
    {&SPlayerHintInfo, 8, acInfo},
};

// The cut to 32 bits wraps after about 49.7 days. Unsigned differences stay right across the wrap:
// from 4294967000 to 704 is 1000 ms.
uint32_t TickCount() { return static_cast<uint32_t>(GetTickCount64()); }

// Each axis is tested on its own: a shift of 5 on both axes counts as standing still, 6 on either
// one as movement.
bool MovedMoreThan5(const TPoint& A, const TPoint& B) { return std::abs(A.X - B.X) > 5 || std::abs(A.Y - B.Y) > 5; }
}  // namespace

std::string TStandardSlideShowPlayerWindowForm::ActionHint(TAction A) { return LoadResString(*kActions[A].Hint); }
int32_t TStandardSlideShowPlayerWindowForm::ActionImage(TAction A) { return kActions[A].Image; }

TStandardSlideShowPlayerWindowForm::TStandardSlideShowPlayerWindowForm() = default;

TStandardSlideShowPlayerWindowForm::~TStandardSlideShowPlayerWindowForm() = default;

TStandardSlideShowPlayerProperties* TStandardSlideShowPlayerWindowForm::StandardProperties() {
  // Null when there is no show or player, no entry for the player's settings class, or an entry of
  // another type. Callers must cope with that; the methods below fall back to defaults of their
  // own.
  if (!FSlideShow || !FPlayer) return nullptr;
  TPropertiesListItem* item = FSlideShow->PluginProperties().FindItemByClass(&FPlayer->PlayerPropertiesClass());
  return item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
}

TShowNavigation TStandardSlideShowPlayerWindowForm::ShowMode() {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  return p ? EffectiveShowNavigation(p->ShowNavigation) : snNone;
}

TAllowControls TStandardSlideShowPlayerWindowForm::AllowControls() {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  // Without settings only Info is allowed, so Next, Pause and the other checked commands do
  // nothing.
  return p ? p->GetAllowControls() : AllowBit(acInfo);
}

bool TStandardSlideShowPlayerWindowForm::CanFadeOut() {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  return p && p->FullScreen;
}

int32_t TStandardSlideShowPlayerWindowForm::Play(int32_t StartTime, IPath* StartAtPath) {
  // A full-screen show may ask for a display mode of its own (a window inside another one never
  // switches the screen). A mode the screen does not offer, or a failed switch, leaves the
  // desktop's mode, and the show plays at it.
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  if (p && p->ChangeResolution && p->FullScreen && !ParentWindow().IsSet())
    (void)FModeChange.Change(p->ScreenWidth, p->ScreenHeight);
  // Covers an exception from the base Play only. After a normal return it is dismissed, and the
  // test below decides whether the mode goes back now or in DeInit.
  auto restoreMode = OnFailure([&] { FModeChange.Restore(); });
  const int32_t result = TfrmPaintBox32PlayerWindow::Play(StartTime, StartAtPath);
  restoreMode.Dismiss();
  // A modal show has ended here; a modeless one keeps the mode until it de-initialises.
  if (FPlayModal || !FInitialized) FModeChange.Restore();
  return result;
}

bool TStandardSlideShowPlayerWindowForm::ShowsBarAtStart() {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  const TShowNavigation mode = ShowMode();
  // Automatic mode is left out: there the bar appears only with the first real mouse movement.
  return (p && p->ShowNavigationAtStart && mode == snClick) || mode == snAlways;
}

void TStandardSlideShowPlayerWindowForm::InitWindow() {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  if (!ParentWindow().IsSet()) {
    // Missing settings mean full screen. A window inside another one keeps the geometry it was
    // given.
    if (!p || p->FullScreen)
      SetFullScreenWindow();
    else
      SetWindowedSize();
  }
  // The geometry must be set before this call, since the base lays out the paint box from the
  // client area.
  TfrmPaintBox32PlayerWindow::InitWindow();
  if (OnGetPlayerFormPosition && !ParentWindow().IsSet()) {
    int32_t left = 0, top = 0;
    // The callback supplies only the position; the current client size is passed back unchanged.
    OnGetPlayerFormPosition(this, left, top);
    const TRect c = ClientRect();
    SetWindowGeometry(left, top, c.Width(), c.Height());
  }
  // Navigation.
  if (ShowsBarAtStart()) ShowNavigationBar(true);
  const bool startPaused = p && p->StartPaused;
  FPlayer->SetStartPaused(startPaused);
  const TAllowControls allowed = AllowControls();
  for (int a = 0; a < aCount; ++a)
    Actions[a].Visible = kActions[a].Control < 0 || HasControl(allowed, static_cast<TAllowControl>(kActions[a].Control));
  // The Info control only where there is a dialog to show.
  if (!SlideShowInfoDialogAvailable()) Actions[aShowInfo].Visible = false;
  UpdateActions();
  // This overrides what UpdateActions has just set. A show that is to start paused may not report
  // itself paused yet, and its Play button must be enabled all the same.
  Actions[aPause].Enabled = !FPlayer->GetPaused() && !startPaused;
  Actions[aPlay].Enabled = !Actions[aPause].Enabled;
  ActionsChanged();
  FPauseNotifier = FPlayer->GetOnPlayerPauseChanged();
  // The callback holds a plain pointer to this form, so DeInit must remove it. The notifier is
  // kept in a field so that the removal reaches the same one.
  if (FPauseNotifier)
    FPauseNotifier->AddChangeNotifier(TMethodNotifyCallBack(this, &TStandardSlideShowPlayerWindowForm::OnPauseNotify), nullptr);
  SetMouseTimer(true);
  InhibitScreenSaver(true);
  // Remembers that the block is in force, so DeInit lifts it once and only if it was set.
  FInhibited = true;
}

void TStandardSlideShowPlayerWindowForm::OnPauseNotify(IInterface* /*Sender*/, void* /*EventData*/, void* /*UserData*/) {
  PlayerPauseChanged();
}

void TStandardSlideShowPlayerWindowForm::SetWindowedSize() {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  const int32_t cw = p ? p->WindowWidth : 800, ch = p ? p->WindowHeight : 600;
  const TRect work = WorkArea();
  const TPoint frame = FrameSizeFor(cw, ch);
  // A window larger than the work area is reduced to it, then centred.
  const int32_t w = std::min(frame.X, work.Width()), h = std::min(frame.Y, work.Height());
  const int32_t left = work.Left + (work.Width() - w) / 2, top = work.Top + (work.Height() - h) / 2;
  // The border share is preserved by taking the outer reduction off the client size. A client of
  // 1920 x 1080 with a frame of 1936 x 1119 in a work area of 1920 x 1040 loses 16 and 79, leaving
  // 1904 x 1001.
  SetWindowGeometry(left, top, cw - (frame.X - w), ch - (frame.Y - h));
}

// Sound and pause state may differ from what InitWindow found, so the buttons are read again.
void TStandardSlideShowPlayerWindowForm::SlideShowInitialized() { UpdateActions(); }

void TStandardSlideShowPlayerWindowForm::DeInit() {
  if (!FInitialized) return;
  // The timer stops first; a later tick could hide the cursor again after it has been brought back
  // below.
  SetMouseTimer(false);
  if (FPauseNotifier) {
    FPauseNotifier->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TStandardSlideShowPlayerWindowForm::OnPauseNotify));
    FPauseNotifier = nullptr;
  }
  ShowCursor();
  if (FInhibited) {
    FInhibited = false;
    InhibitScreenSaver(false);
  }
  TfrmPaintBox32PlayerWindow::DeInit();
  // Play may have restored the mode already, or never changed it; the call is made in either case.
  FModeChange.Restore();
}

void TStandardSlideShowPlayerWindowForm::LayoutPaintBox() {
  if (!FSlideShow) return;
  TRect area = PixelClientRect();
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  const TShowNavigation mode = ShowMode();
  // The strip below the picture is reserved even while the bar is hidden, so the picture keeps its
  // size when the bar comes and goes. The bar height is scaled first: at a ratio of 1.5, a bar of
  // 40 takes 60 device pixels.
  if ((mode == snAlways || mode == snAutomatic || mode == snClick) && p && !p->NavigationBarOverPlayer)
    area.Bottom = area.Height() - PixelLength(BarHeight());
  PlacePaintBox(PictureRect(area));
  ProcessPendingMessages();
}

// ---- actions

void TStandardSlideShowPlayerWindowForm::UpdateActions() {
  if (!FPlayer) return;
  ISoundSystem* sound = FPlayer->GetSoundSystem();
  Actions[aMusic].Enabled = sound != nullptr;
  Actions[aSound].Enabled = Actions[aMusic].Enabled;
  if (sound) {
    // The mute state is read under the list lock. Checked means audible, hence the negation.
    Ref<ISoundListLock> lock = sound->LockSoundList();
    Actions[aMusic].Checked = !lock->Music()->GetMute();
    Actions[aSound].Checked = !SoundMuted;
    lock->UnLock();
  }
  Actions[aPause].Enabled = !FPlayer->GetPaused();
  Actions[aPlay].Enabled = FPlayer->GetPaused();
  ActionsChanged();
}

void TStandardSlideShowPlayerWindowForm::Next() {
  // Tested here and not only through button visibility, because keys and mouse clicks reach the
  // command without a button.
  if (!HasControl(AllowControls(), acPrevNext)) return;
  FPlayer->JumpNext(false, false);
  UpdateActions();
}

void TStandardSlideShowPlayerWindowForm::Previous() {
  if (!HasControl(AllowControls(), acPrevNext)) return;
  FPlayer->JumpPrevious(false);
  UpdateActions();
}

void TStandardSlideShowPlayerWindowForm::Pause() {
  if (!HasControl(AllowControls(), acPause)) return;
  FPlayer->SlideShowPause();
  UpdateActions();
}

void TStandardSlideShowPlayerWindowForm::PlayCommand() {
  if (!HasControl(AllowControls(), acPause)) return;
  FPlayer->SlideShowUnPause();
  UpdateActions();
}

void TStandardSlideShowPlayerWindowForm::TogglePause() {
  // Goes through the two commands so that their permission check also covers the space bar and the
  // middle button.
  if (FPlayer->GetPaused())
    PlayCommand();
  else
    Pause();
}

void TStandardSlideShowPlayerWindowForm::ToggleMusic() {
  if (!HasControl(AllowControls(), acMusic)) return;
  if (ISoundSystem* sound = FPlayer->GetSoundSystem()) {
    Ref<ISoundListLock> lock = sound->LockSoundList();
    TSoundList* music = lock->Music();
    music->SetMute(!music->GetMute());
    // The player is told the resulting state, not just that something was toggled.
    FPlayer->SetMusicMute(music->GetMute());
    lock->UnLock();
  }
  UpdateActions();
}

void TStandardSlideShowPlayerWindowForm::ToggleSound() {
  if (!HasControl(AllowControls(), acSound)) return;
  if (ISoundSystem* sound = FPlayer->GetSoundSystem()) {
    Ref<ISoundListLock> lock = sound->LockSoundList();
    TSoundList* music = lock->Music();
    TSoundListTree* tree = lock->SoundList();
    Ref<ITree> treeIntf = Query<ITree>(tree->AsIInterface());
    // A null item starts the walk, and a null result ends it.
    for (Ref<ITreeItem> node = TTreeImplement::GetNextItem(treeIntf.get(), nullptr, true); node;
         node = TTreeImplement::GetNextItem(treeIntf.get(), node.get(), true)) {
      Ref<ISoundListTreeItem> item = Query<ISoundListTreeItem>(node.get());
      TSoundList* list = item ? item->GetSoundList() : nullptr;
      // Nodes without a sound list are passed over, and the music is left to ToggleMusic. If no
      // other list exists, SoundMuted stays as it is.
      if (!list || list == music) continue;
      list->SetMute(!list->GetMute());
      SoundMuted = list->GetMute();
      FPlayer->SetSoundMute(SoundMuted);
    }
    lock->UnLock();
  }
  UpdateActions();
}

void TStandardSlideShowPlayerWindowForm::RunDialog(const std::function<void()>& Dialog) {
  // A show that was already paused stays so afterwards. The guard clears DialogOpened and resumes
  // even if the dialog throws; until then the flag keeps the navigation bar from being shown.
  const bool wasPaused = FPlayer->GetPaused();
  if (!wasPaused) FPlayer->SetPaused(true);
  DialogOpened = true;
  auto closeDialog = Finally([&] {
    DialogOpened = false;
    if (!wasPaused) FPlayer->SetPaused(false);
  });
  Dialog();
}

void TStandardSlideShowPlayerWindowForm::Catalog() {
  if (!HasControl(AllowControls(), acCatalog)) return;
  Ref<ISlideShowPlayerCatalog> catalog = TryCreateInterfaceOf<ISlideShowPlayerCatalog>();
  if (!catalog) return;  // the catalog comes with a later layer
  // Read before RunDialog, which pauses a running show for the length of the dialog.
  const bool wasPaused = FPlayer->GetPaused();
  TSlideShowObject* chosen = nullptr;
  RunDialog([&] { chosen = catalog->Execute(FPlayer->SlideShowUnExpanded()); });
  // The chosen object belongs to the catalog's show (the editor's document or the unexpanded
  // show), not to the show the player prepared from it: the player moves to its start time there.
  Ref<IPlayable> playable = chosen ? Query<IPlayable>(chosen->AsIInterface()) : nullptr;
  // -1 stands for no choice or an object that cannot be played; 0 is a valid start.
  if (const int32_t start = playable ? playable->CalcStartTime() : -1; start >= 0) {
    FPlayer->JumpTo(start, true);
    if (wasPaused) FPlayer->JumpNext(true, false);
  }
  // Input left over from the dialog is dropped, so that a stray click is not taken for Next or
  // Previous.
  FlushInputMessages();
  UpdateActions();
}

bool SlideShowInfoDialogAvailable() {
  try {
    // Asks the same two sources as Info, in the same order. A failing service is logged and counts
    // as absent, so the registered interface still gets its chance.
    if (Ref<IInterface> service = GetSlideShowDialogService())
      if (Query<ISlideShowInfoDialog>(service.get())) return true;
  } catch (const Exception&) {
    LogSwallowedException("SlideShowInfoDialogAvailable: the program's info dialog is not found");
  }
  return IsInterfaceRegistered(ISlideShowInfoDialog::IID);
}

void TStandardSlideShowPlayerWindowForm::Info() {
  if (!HasControl(AllowControls(), acInfo)) return;
  // The program's slideshow dialog service, when it offers the info dialog.
  Ref<ISlideShowInfoDialog> info;
  try {
    if (Ref<IInterface> service = GetSlideShowDialogService()) info = Query<ISlideShowInfoDialog>(service.get());
  } catch (const Exception&) {
    LogSwallowedException("TStandardSlideShowPlayerWindowForm.Info: the program's info dialog is not found");
  }
  if (!info) info = TryCreateInterfaceOf<ISlideShowInfoDialog>();
  if (!info) return;
  info->SetSlideShow(FSlideShow);
  RunDialog([&] { info->Execute(); });
  FlushInputMessages();
  UpdateActions();
}

// Has no permission check, in line with its -1 entry in kActions.
void TStandardSlideShowPlayerWindowForm::Quit() { FPlayer->SlideShowEnded(true); }

void TStandardSlideShowPlayerWindowForm::LogoClick() {
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo()) OpenURL(info->HomePageURL());
}

// ---- messages

bool TStandardSlideShowPlayerWindowForm::HandlePlayerMessage(const TPlayerMessage& Message) {
  TStandardSlideShowPlayerProperties* p = StandardProperties();
  // False without settings, so clicks then never change the picture.
  const bool clicks = p && p->MouseClickPrevNext;
  switch (Message.Kind) {
    case TPlayerMessage::pmKeyDown:
      switch (Message.Key) {
        case pkSpace: TogglePause(); break;
        case pkPageUp:
        case pkLeft: Previous(); break;
        case pkPageDown:
        case pkRight: Next(); break;
        case pkA:
        case pkK: Catalog(); break;
        case pkI: Info(); break;
        case pkM: ToggleMusic(); break;
        case pkS: ToggleSound(); break;
        default: break;
      }
      break;
    case TPlayerMessage::pmMouseMove: {
      const TPoint pos = CursorPos();
      if (!MovedMoreThan5(pos, LastVisibleMousePos)) break;
      LastMouseMovement = TickCount();
      // The first movement only sets the reference position, so a move reported as the window
      // opens brings up neither cursor nor bar.
      if (FirstMouseMove) {
        LastVisibleMousePos = pos;
        FirstMouseMove = false;
      } else {
        // While the cursor is hidden the old reference stays, and the next move, with the cursor
        // visible again, updates it.
        if (MouseCursorVisible)
          LastVisibleMousePos = pos;
        else
          ShowCursor();
        if (ShowMode() == snAutomatic) ShowNavigationBar(false);
      }
      break;
    }
    case TPlayerMessage::pmLeftButtonDown:
      // In click mode the left button belongs to the bar alone, whatever MouseClickPrevNext says;
      // the right button then does nothing.
      if (ShowMode() == snClick) {
        if (NavigationBarVisible())
          HideNavigationBar();
        else
          ShowNavigationBar(false);
      } else if (clicks) {
        Next();
      }
      break;
    case TPlayerMessage::pmRightButtonDown:
      if (ShowMode() != snClick && clicks) Previous();
      break;
    case TPlayerMessage::pmMiddleButtonDown:
      TogglePause();
      break;
  }
  // The answer is false even for messages acted on above.
  return false;
}

// ---- cursor and bar

void TStandardSlideShowPlayerWindowForm::ShowNavigationBar(bool Force) {
  // An open dialog blocks the bar even with Force, which merely skips the test for a bar already
  // visible.
  if (!DialogOpened && (Force || !BarVisible())) SetBarVisible(true);
}

void TStandardSlideShowPlayerWindowForm::HideNavigationBar() { SetBarVisible(false); }

bool TStandardSlideShowPlayerWindowForm::NavigationBarVisible() { return BarVisible(); }

bool TStandardSlideShowPlayerWindowForm::CursorOverBar() {
  if (!BarVisible()) return false;
  const TRect c = ClientRect();
  const TPoint pos = CursorPos();
  // The bar fills the lowest rows of the client area: with a height of 600 and a bar of 40, rows
  // 560 to 599. Unlike the paint box layout, this needs no scaling to device pixels.
  return pos.X >= 0 && pos.X < c.Width() && pos.Y >= c.Height() - BarHeight() && pos.Y < c.Height();
}

void TStandardSlideShowPlayerWindowForm::HideCursor(bool Force) {
  // The cursor disappears only in a borderless window that has the focus, and only while it is
  // inside the client area. Force lifts just the check for the bar.
  if (!MouseCursorVisible || !IsBorderless() || !HasFocus()) return;
  const TRect c = ClientRect();
  const TPoint pos = CursorPos();
  if (pos.X < 0 || pos.Y < 0 || pos.X >= c.Width() || pos.Y >= c.Height()) return;
  if (!Force && CursorOverBar()) return;
  ShowMouseCursor(false);
  MouseCursorVisible = false;
  // Later movement is measured from where the cursor vanished.
  LastVisibleMousePos = pos;
}

void TStandardSlideShowPlayerWindowForm::ShowCursor() {
  // The flag pairs each show with an earlier hide, so repeated calls have no effect.
  if (MouseCursorVisible) return;
  ShowMouseCursor(true);
  MouseCursorVisible = true;
}

void TStandardSlideShowPlayerWindowForm::MouseVisibleTimer() {
  Guarded([&] {
    const TPoint pos = CursorPos();
    if (MovedMoreThan5(pos, LastVisibleMousePos)) {
      ShowCursor();
      if (ShowMode() == snAutomatic && !BarVisible()) ShowNavigationBar(false);
    }
    // Exactly 2000 ms without movement still waits; hiding begins at 2001.
    if (TickCount() - LastMouseMovement < 2001) return;
    HideCursor(false);
    if (ShowMode() == snAutomatic && BarVisible() && !CursorOverBar()) {
      // HideCursor may have refused and left the reference untouched. Without this line the next
      // tick could take the old distance for movement and bring the bar straight back.
      LastVisibleMousePos = pos;
      HideNavigationBar();
    }
  });
}

void TStandardSlideShowPlayerWindowForm::FormActivate() {
  // With a bar on show from the start, the cursor stays visible for its buttons.
  if (!ShowsBarAtStart()) HideCursor(false);
}

// ---- registration

Unit StandardSlideShowPlayerUnit{"StandardSlideShowPlayer",
                                 [] {
                                   // The second function undoes these registrations in reverse
                                   // order, so the window class is withdrawn before the player
                                   // class it belongs to.
                                   if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TStandardSlideShowPlayer::StaticClass());
                                   ClassRegistry::RegisterClass(TStandardSlideShowPlayer::StaticClass());
                                   SetDefaultSlideShowPlayerClass(&TStandardSlideShowPlayer::StaticClass());
                                   RegisterPlayerWindowClass(TStandardSlideShowPlayer::StaticClass(),
                                                             TStandardSlideShowPlayerWindowForm::StaticClass());
                                 },
                                 [] {
                                   UnregisterPlayerWindowClass(TStandardSlideShowPlayer::StaticClass());
                                   // The default is cleared only if it is still this class, so a
                                   // player registered as default later keeps its place.
                                   if (GetDefaultSlideShowPlayerClass() == &TStandardSlideShowPlayer::StaticClass())
                                     SetDefaultSlideShowPlayerClass(nullptr);
                                   ClassRegistry::UnRegisterClass(TStandardSlideShowPlayer::StaticClass());
                                   if (TPlugins* p = Plugins()) p->UnregisterPlugin(TStandardSlideShowPlayer::StaticClass());
                                 }};

}  // namespace qb
