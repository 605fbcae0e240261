/*
 * Plays the model's slideshow inside a widget supplied by the editor and reports its progress to
 * views and registered sinks. CreatePreview makes a player window, adapts its show, puts it into a
 * child widget of the host, subscribes to the player's time and pause events and starts playing.
 * FEmbeddedPlayback marks the preview as taken, while FEmbeddedPlaybackWindow is what ClosePreview
 * and the player queries depend on. Closing runs in the opposite direction, with the window itself
 * freed later from the event loop. The unit also registers the stored setting that selects the
 * software player.
 */
#include "editor/EmbeddedPreview.h"

#include <QTimer>
#include <QWidget>
#include <cmath>

#include "core/Rounding.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIntf.h"
#include "player/BasePlayerWindow.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/TimeList.h"
#include "player/WindowBasedSlideShowPlayer.h"
#include "streams/services/ErrorCounter.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {

// Borrowed from the program settings, not owned. It is null before the unit starts, after it ends
// and when there is no settings list, so readers must test it.
TDXPlayerQAProperties* gQAProperties = nullptr;

}  // namespace

// ---- TDXPlayerQAProperties

bool TDXPlayerQAProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // The fields carry no names here: LoadFromKVFStream must read them in this same order, FirstUse
  // and then UseSoftwarePlayer.
  return SaveFields(KVF, [&] {
    KVF.WriteBool(FirstUse);
    KVF.WriteBool(UseSoftwarePlayer);
  });
}

bool TDXPlayerQAProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  return LoadFields(KVF, [&] {
    KVF.ReadBool(FirstUse);
    KVF.ReadBool(UseSoftwarePlayer);
  });
}

TDXPlayerQAProperties* DXPlayerQAProperties() { return gQAProperties; }

// ---- TsvcEmbeddedPreview

TsvcEmbeddedPreview::TsvcEmbeddedPreview() = default;

QWidget* TsvcEmbeddedPreview::PlayerHost() const { return FPlayerHost.data(); }

// The list holds a reference until the sink is unregistered. Duplicates are not filtered: a sink
// registered twice is told twice and needs two removals.
void TsvcEmbeddedPreview::RegisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink* Sink) {
  if (Sink) FEmbeddedPreviewNotifySinks.emplace_back(Sink);
}

void TsvcEmbeddedPreview::UnregisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink* Sink) {
  // Compares the IInterface of both sides, since two interface pointers to the same object can
  // differ in address.
  Ref<IInterface> id = Query<IInterface>(Sink);
  for (auto it = FEmbeddedPreviewNotifySinks.begin(); it != FEmbeddedPreviewNotifySinks.end(); ++it)
    if (Query<IInterface>(*it).get() == id.get()) {
      FEmbeddedPreviewNotifySinks.erase(it);
      return;
    }
}

// Tells the open views first, then the registered sinks. Without a model or a view manager nobody
// is told, registered sinks included.
void TsvcEmbeddedPreview::Notify(int32_t NotifyType, int32_t Param) {
  if (!FPreviewEventsEnabled || !FModel) return;
  Ref<IsvcViewManager> manager = FindService<IsvcViewManager>(FModel.get());
  if (!manager) return;
  Ref<IViewItemEnumerator> views = manager->GetEnumerator();
  while (views && views->MoveNext()) {
    Ref<IViewItem> item = views->GetCurrent();
    Ref<IfraView> view = item ? item->GetView() : nullptr;
    Ref<IEmbeddedPlaybackNotifySink> sink = Query<IEmbeddedPlaybackNotifySink>(view);
    if (sink && sink->WantsNotifications()) sink->Notify(NotifyType, Param);
  }
  // A copy: a sink may unregister itself while it is told.
  const std::vector<Ref<IEmbeddedPlaybackNotifySink>> sinks = FEmbeddedPreviewNotifySinks;
  for (const auto& sink : sinks)
    if (sink->WantsNotifications()) sink->Notify(NotifyType, Param);
}

void TsvcEmbeddedPreview::GetPlayerFormPosition(int32_t& Left, int32_t& Top) {
  Left = 0;
  Top = 0;
  Ref<IsvcViewManager> manager = FModel ? FindService<IsvcViewManager>(FModel.get()) : nullptr;
  Ref<IViewItem> item = manager ? manager->AddView(kPreviewViewClassGUID) : nullptr;
  Ref<IfraView> view = item ? item->GetView() : nullptr;
  Ref<IEmbeddedPlayback> playback = Query<IEmbeddedPlayback>(view);
  TRect r{};
  if (!playback || playback->GetPlaybackRect(r) < 0) return;
  // Centres the player in the playback rectangle. With Left 100, width 640 and a player width of
  // 320 the result is 100 + 160 = 260. Dividing by 2.0 keeps the half of an odd difference for
  // RoundToInt32 to settle.
  Left = r.Left + RoundToInt32((r.Width() - FPlayerWidth) / 2.0);
  Top = r.Top + RoundToInt32((r.Height() - FPlayerHeight) / 2.0);
}

// Adapts the show held by the window for embedded playing and records the player size. It has to
// run before GetPlayerFormPosition, which centres with that size, and before Play.
void TsvcEmbeddedPreview::PrepareCopy(TfrmBasePlayerWindow* Window, const TRect& Rect) {
  TSlideShow* copy = Window->SlideShow();
  if (!copy) return;
  if (auto* p = dynamic_cast<TSlideShowProperties*>(copy->Properties())) p->SetSlideShowEnd(sseQuit);
  FPlayerWidth = Rect.Width();
  FPlayerHeight = Rect.Height();
  TPropertiesList& settings = copy->PluginProperties();
  for (int32_t i = 0; i < settings.GetCount(); ++i) {
    // One settings object may answer several of these interfaces, so each is queried independently
    // instead of stopping at the first match.
    TProperties* p = settings.GetPropertiesByIndex(i)->Properties;
    if (!p) continue;
    IInterface* intf = p->AsIInterface();
    if (Ref<IPlayerWindowProperties> w = Query<IPlayerWindowProperties>(intf)) {
      w->SetWindowSize(FPlayerWidth, FPlayerHeight);
      w->SetFullScreen(false);
    }
    if (Ref<INavigationBarProperties> n = Query<INavigationBarProperties>(intf)) {
      n->SetNavigationBarOptions(0);
      n->SetNevigationBarShowMode(static_cast<TWBSPNavigationBarShowMode>(0));
    }
    if (Ref<IPlayerControlProperties> c = Query<IPlayerControlProperties>(intf)) c->SetStartPaused(false);
  }
  if (auto* logo = dynamic_cast<TSlideShowLogoProperties*>(copy->LogoProperties())) logo->SetMainStartShowLogo(false);
}

// False means that a preview already exists or that none could be started. A missing host or
// rectangle gives true with nothing created, so true alone does not prove that a preview is
// running.
bool TsvcEmbeddedPreview::CreatePreview(IEmbeddedPlayback* EmbeddedPlayback, const TEmbeddedPreviewOptions& Options) {
  if (FEmbeddedPlayback) return false;
  QWidget* host = nullptr;
  TRect rect{};
  if (!EmbeddedPlayback || EmbeddedPlayback->GetHost(host) < 0 || !host || EmbeddedPlayback->GetPlaybackRect(rect) < 0)
    return true;
  // Taken before the first notification, so a sink that calls CreatePreview in response is refused
  // instead of starting a second preview.
  FEmbeddedPlayback = Ref<IEmbeddedPlayback>(EmbeddedPlayback);
  Notify(kPreviewCreating, 0);

  Ref<IErrorCounter> counter = TryCreateInterfaceOf<IErrorCounter>();
  Ref<IInterface> document = FModel ? FModel->GetDocument() : nullptr;
  TSlideShow* show = SlideShowOfDocument(document.get());
  const bool software = gQAProperties && gQAProperties->UseSoftwarePlayer;
  TfrmBasePlayerWindow* window = nullptr;
  // A failure while making the window is recorded in the counter, if there is one, and then
  // handled like a window that was never made.
  try {
    if (show) window = CreatePlayerWindow(show, true, counter, software, nullptr);
  } catch (const std::exception& e) {
    if (counter) counter->AddError(e.what(), 1, etCriticalError);
    window = nullptr;
  }
  if (!window) {
    // No player can play here: the half-made preview ends.
    FEmbeddedPlayback = nullptr;
    // Sinks have already heard kPreviewCreating, so they get the matching close even though no
    // window existed.
    Notify(kPreviewClosed, 0);
    return false;
  }
  // From here on ClosePreview can act; without a stored window it returns at once.
  FEmbeddedPlaybackWindow = window;
  PrepareCopy(window, rect);

  window->FPlayModal = false;
  // Cleared here and again once the window is initialised, so a value set in between does not
  // last.
  window->FFadeOut = false;
  window->OnWindowInitialized = [](TfrmBasePlayerWindow* Sender) { Sender->FFadeOut = false; };
  // This callback and OnWindowClosed capture this, and the window can outlive the service until
  // its delayed release. Both must therefore be cleared on closing.
  window->OnGetPlayerFormPosition = [this](TfrmBasePlayerWindow*, int32_t& Left, int32_t& Top) {
    GetPlayerFormPosition(Left, Top);
  };
  window->OnWindowClosed = [this](TfrmBasePlayerWindow*) { ClosePreview(); };
  // The window fills its parent: a plain child of the host at the window's place.
  int32_t left = 0, top = 0;
  GetPlayerFormPosition(left, top);
  // Being a child of the host, this widget is deleted by Qt when the host goes, which is why
  // FPlayerHost must be able to turn null by itself.
  auto* child = new QWidget(host);
  child->setGeometry(left, top, FPlayerWidth, FPlayerHeight);
  child->show();
  FPlayerHost = child;
  TPlayerWindowParent parent;
  parent.Widget = child;
  window->SetParentWindow(parent);

  // The notifiers are kept as members so that Unsubscribe can remove the callbacks from the same
  // objects that received them.
  if (TBaseSlideShowPlayer* player = window->Player()) {
    FTimeNotifier = player->OnSlideShowTimeChanged();
    FTimeNotifier->AddChangeNotifier(TMethodNotifyCallBack(this, &TsvcEmbeddedPreview::TimeChanged), nullptr);
    FPauseNotifier = player->GetOnPlayerPauseChanged();
    if (FPauseNotifier)
      FPauseNotifier->AddChangeNotifier(TMethodNotifyCallBack(this, &TsvcEmbeddedPreview::PauseChanged), nullptr);
  }
  // Sent before Play, so it announces a window that is ready, not a running show. If the start
  // then fails, kPreviewClosed follows.
  Notify(kPreviewStarted, 0);

  // A start object that cannot be resolved leaves this null, and playing falls back to a time. For
  // example, epsFromFocused with nothing focused starts at 0, while epsFromTime with StartTime
  // 5000 starts at 5000.
  TSlideShowObject* from = nullptr;
  if (Options.Start.StartType == epsFromObject) {
    from = SlideShowObjectOf(Options.Start.StartObject);
  } else if (Options.Start.StartType == epsFromFocused) {
    Ref<IItemSelection> selection = FModel ? Query<IItemSelection>(FModel->GetDocumentController()) : nullptr;
    Ref<IInterface> focused = selection ? selection->GetFocused() : nullptr;
    from = SlideShowObjectOf(focused.get());
  }
  int32_t result;
  if (from)
    result = window->Play(from);
  else
    result = window->Play(Options.Start.StartType == epsFromTime ? Options.Start.StartTime : 0, nullptr);
  // The window may have been closed during Play, which already ran ClosePreview and cleared the
  // member. The comparison prevents a second close and never dereferences the local pointer.
  if (result == mrAbort && FEmbeddedPlaybackWindow == window) {
    // The show could not start (the window's error counter has the reason).
    ClosePreview();
    return false;
  }
  return true;
}

void TsvcEmbeddedPreview::TimeChanged(IInterface*, void* EventData, void*) {
  const auto* change = static_cast<const TSlideShowTimeChange*>(EventData);
  // Without event data the player is asked instead, which can give -1.
  Notify(kPreviewTimeChanged, change ? change->Current : GetPosition());
}

void TsvcEmbeddedPreview::PauseChanged(IInterface*, void*, void*) { Notify(kPreviewPauseChanged, PreviewPaused() ? 1 : 0); }

// The callbacks are built anew for the removal, so they must name the same object and methods as
// in CreatePreview. Clearing the members makes a repeated call harmless.
void TsvcEmbeddedPreview::Unsubscribe() {
  if (FPauseNotifier)
    FPauseNotifier->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TsvcEmbeddedPreview::PauseChanged));
  if (FTimeNotifier) FTimeNotifier->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TsvcEmbeddedPreview::TimeChanged));
  FPauseNotifier = nullptr;
  FTimeNotifier = nullptr;
}

void TsvcEmbeddedPreview::ClosePreview() {
  // FClosing stops re-entry: the window is still stored while kPreviewClosed is sent, so a sink
  // calling ClosePreview then would otherwise start the closing again.
  if (!FEmbeddedPlaybackWindow || FClosing) return;
  FClosing = true;
  // Comes before FormClose so that time and pause changes caused by ending the show are not
  // reported.
  Unsubscribe();
  // Ends the show and de-initialises; the close event of a window closed by the user comes here
  // after that has happened.
  FEmbeddedPlaybackWindow->OnWindowClosed = nullptr;
  FEmbeddedPlaybackWindow->FormClose();
  FEmbeddedPlayback = nullptr;
  Notify(kPreviewClosed, 0);
  ReleaseWindow();
  FClosing = false;
}

// Expects a stored window, which ClosePreview has checked. The member is cleared first, so later
// queries find no preview while the window waits to be freed.
void TsvcEmbeddedPreview::ReleaseWindow() {
  TfrmBasePlayerWindow* window = std::exchange(FEmbeddedPlaybackWindow, nullptr);
  QPointer<QWidget> host = FPlayerHost;
  FPlayerHost = nullptr;
  window->OnGetPlayerFormPosition = nullptr;
  window->OnWindowInitialized = nullptr;
  // Freed once the pending messages are handled: the window may be inside its own close event.
  QTimer::singleShot(0, [window, host] {
    try {
      window->Free();
    } catch (...) {
      // Refused destruction (references still out): the window stays rather than dangle.
    }
    // Null if the editor's host has already deleted the child, so it is not deleted twice.
    if (host) delete host.data();
  });
}

void TsvcEmbeddedPreview::PausePreview() {
  // Sends no notification itself; sinks hear of the change through PauseChanged when the player
  // reports it.
  if (FEmbeddedPlaybackWindow && FEmbeddedPlaybackWindow->Player()) FEmbeddedPlaybackWindow->Player()->SetPaused(true);
}

void TsvcEmbeddedPreview::ResumePreview() {
  if (FEmbeddedPlaybackWindow && FEmbeddedPlaybackWindow->Player()) FEmbeddedPlaybackWindow->Player()->SetPaused(false);
}

void TsvcEmbeddedPreview::SetPosition(int32_t Time) {
  TBaseSlideShowPlayer* player = FEmbeddedPlaybackWindow ? FEmbeddedPlaybackWindow->Player() : nullptr;
  // A seek before the show is initialised is dropped, not remembered for later.
  if (player && player->IsSlideShowInitialized()) player->SeekTo(Time, false);
}

int32_t TsvcEmbeddedPreview::GetPosition() {
  TBaseSlideShowPlayer* player = FEmbeddedPlaybackWindow ? FEmbeddedPlaybackWindow->Player() : nullptr;
  // -1 stands for no position, because 0 is a valid time at the start of the show.
  return player && player->IsSlideShowInitialized() ? player->GetSlideShowTime() : -1;
}

int32_t TsvcEmbeddedPreview::GetFirstBefore(int32_t Time) {
  TBaseSlideShowPlayer* player = FEmbeddedPlaybackWindow ? FEmbeddedPlaybackWindow->Player() : nullptr;
  TTimeList* times = player ? player->SlideShowTimes() : nullptr;
  int32_t begin = 0, end = 0;
  // Only the start of the interval found is returned; end is there because the call requires it.
  // -1 means no player, no time list or no match.
  return times && times->FindFirstBefore(Time, false, begin, end) ? begin : -1;
}

int32_t TsvcEmbeddedPreview::GetFirstAfter(int32_t Time) {
  TBaseSlideShowPlayer* player = FEmbeddedPlaybackWindow ? FEmbeddedPlaybackWindow->Player() : nullptr;
  TTimeList* times = player ? player->SlideShowTimes() : nullptr;
  int32_t begin = 0, end = 0;
  return times && times->FindFirstAfter(Time, false, begin, end) ? begin : -1;
}

bool TsvcEmbeddedPreview::PreviewPaused() {
  TBaseSlideShowPlayer* player = FEmbeddedPlaybackWindow ? FEmbeddedPlaybackWindow->Player() : nullptr;
  // False also when there is no player, so it cannot tell a playing preview from a missing one.
  return player && player->GetPaused();
}

Unit EmbeddedPreviewUnit{"EmbeddedPreview",
                         [] {
                           // The class is registered and added to the general settings before its
                           // instance is requested from the list below. Without a list the pointer
                           // stays null and CreatePreview does not ask for the software player.
                           ClassRegistry::RegisterClass(TDXPlayerQAProperties::StaticClass());
                           AddGeneralProgramSettings(TDXPlayerQAProperties::StaticClass());
                           TProgramProperties* list = GetProgramProperties();
                           gQAProperties = list ? list->GetProperties<TDXPlayerQAProperties>() : nullptr;
                           GetAfterInitialization()->AddAnonymousProcedure(
                               [] { AddGeneralProgramSettings(TDXPlayerQAProperties::StaticClass()); });
                         },
                         [] { gQAProperties = nullptr; }};

}  // namespace qb
