/*
 * Connects a player to the window that shows it, and chooses and builds such windows. The player
 * half tells the open document about start and stop, runs the events thread, and passes buffer and
 * flush calls to its window, doing nothing while it has none. The other half is a registry that
 * leads from player class to window class to implementation; CreatePlayerWindow follows that path,
 * so the classes must be registered before it is called.
 */
#include "player/WindowBasedSlideShowPlayer.h"

#include <chrono>
#include <map>

#include "core/Logging.h"
#include "core/NotificationBroker.h"
#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "player/BasePlayerWindow.h"
#include "player/PlayerSwitches.h"
#include "streams/plugins/MainApplication.h"

namespace qb {

// Standard exceptions stop here, which matters because the player's destructor calls this too and
// an exception leaving a destructor ends the program.
void NotifyMainDocument(const std::string& Channel) {
  try {
    Ref<IMainApplication> app = GetMainApplication();
    if (!app) return;
    Ref<IInterface> doc = app->GetDocument();
    if (!doc) return;
    if (Ref<INotificationBroker> broker = Query<INotificationBroker>(doc.get())) broker->Notify(Channel, nullptr, nullptr);
  } catch (const std::exception&) {
    // Announcing is a courtesy to the document's walkers; playing goes on without it.
    LogSwallowedException("NotifyMainDocument: the document is not told of the player");
  }
}

// ---- the player

TWindowBasedSlideShowPlayer::TWindowBasedSlideShowPlayer() {
  // Sent before anything else: the document's walkers pause on it.
  NotifyMainDocument("SlideShowPlayerStarted");
  // StopHighPriorityEventsThread compares against this id and deletes the thread only when called
  // from here, so the player has to be destroyed in the thread that created it.
  FOwnerThread = std::this_thread::get_id();
  FShowFramesPerSecond = ReadPlayerShowFrames();
}

TWindowBasedSlideShowPlayer::~TWindowBasedSlideShowPlayer() {
  try {
    // Virtual calls made from a destructor no longer reach overrides in derived classes;
    // BeforeDestruction does this work while they still apply. DeInitSlideShow can therefore run
    // twice and must tolerate it.
    DeInitSlideShow();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  StopHighPriorityEventsThread();
  if (AnnounceStopOnDestroy) NotifyMainDocument("SlideShowPlayerStopped");
}

void TWindowBasedSlideShowPlayer::BeforeDestruction() {
  TTimingSlideShowPlayer::BeforeDestruction();  // may refuse: the player then stays as it is
  try {
    // Each teardown step has its own try block, so a failure in one does not skip the next.
    if (ISoundSystem* sound = GetSoundSystem()) sound->StopAll();
  } catch (...) {
    // Teardown: the show is de-initialised below whether the sounds stopped or not.
  }
  try {
    DeInitSlideShow();
  } catch (...) {
    // Teardown: the player is destroyed next whatever de-initialising raised.
  }
  StopHighPriorityEventsThread();
}

void TWindowBasedSlideShowPlayer::StartHighPriorityEventsThread() {
  if (THighPriorityEventsThread* running = FHighPriorityEventsThread.load()) {
    // Parked by a stop from another thread: it works for this player again.
    running->SetSlideShowPlayer(this);
    return;
  }
  auto* t = new THighPriorityEventsThread(this);
  // Stored before Start, so that an event run by the new thread can already find and park it
  // through this field.
  FHighPriorityEventsThread = t;
  t->Start();
}

void TWindowBasedSlideShowPlayer::StopHighPriorityEventsThread() {
  if (std::this_thread::get_id() != FOwnerThread) {
    // A stop from another thread (an event that pauses the show runs on the events thread):
    // the thread cannot wait for itself, so it only stops working for the player; the owner
    // thread ends it later.
    if (THighPriorityEventsThread* t = FHighPriorityEventsThread.load()) t->SetSlideShowPlayer(nullptr);
    return;
  }
  // The exchange empties the field before the delete, so a later stop finds null and a later start
  // makes a new thread instead of reviving one that is going away.
  if (THighPriorityEventsThread* t = FHighPriorityEventsThread.exchange(nullptr)) {
    t->SetSlideShowPlayer(nullptr);
    delete t;  // waits for the thread
  }
}

const MetaClass* TWindowBasedSlideShowPlayer::PlayerWindowClass() { return PlayerWindowClassOf(ClassType()); }

void TWindowBasedSlideShowPlayer::QuitPlayer() {
  TTimingSlideShowPlayer::QuitPlayer();
  if (FPlayerWindow) FPlayerWindow->PostClose();
}

void TWindowBasedSlideShowPlayer::DisableHighPriorityEvents() {
  // The base switches off before the thread is stopped; enabling goes the other way round and
  // starts the thread last.
  TTimingSlideShowPlayer::DisableHighPriorityEvents();
  StopHighPriorityEventsThread();
}

void TWindowBasedSlideShowPlayer::EnableHighPriorityEvents() {
  TTimingSlideShowPlayer::EnableHighPriorityEvents();
  StartHighPriorityEventsThread();
}

TBitmap32* TWindowBasedSlideShowPlayer::GetPaintBuffer() { return FPlayerWindow ? FPlayerWindow->GetPaintBuffer() : nullptr; }

TBitmap32* TWindowBasedSlideShowPlayer::GetPersistenceBuffer() {
  return FPlayerWindow ? FPlayerWindow->GetPersistenceBuffer() : nullptr;
}

void TWindowBasedSlideShowPlayer::InvalidateFrame(TFrameStatistics& FrameStatistics) {
  if (FPlayerWindow) FPlayerWindow->FlushPaintBuffer(FrameStatistics);
}

void TWindowBasedSlideShowPlayer::InvalidateFrameRect(TFrameStatistics& FrameStatistics, const TRect& Rect) {
  if (FPlayerWindow) FPlayerWindow->FlushPaintBuffer(FrameStatistics, Rect);
}

// ---- window classes

namespace {
// An empty IsSupported means there is no test, and the implementation then counts as supported.
struct TWindowImplementation {
  const MetaClass* Implementation = nullptr;
  TPlayerWindowSupportTest IsSupported;
};
// Guards the two maps below. It is not recursive, so a function holding it must not call another
// one here that locks it. The default player class is atomic and needs no lock.
std::mutex gClassLock;
std::map<const MetaClass*, const MetaClass*> gWindowOfPlayer;
std::map<const MetaClass*, TWindowImplementation> gImplementations;
std::atomic<const MetaClass*> gDefaultPlayerClass{nullptr};
}  // namespace

void RegisterPlayerWindowClass(const MetaClass& PlayerClass, const MetaClass& WindowClass) {
  std::lock_guard lock(gClassLock);
  // Registering a player class again replaces its earlier window class.
  gWindowOfPlayer[&PlayerClass] = &WindowClass;
}

void UnregisterPlayerWindowClass(const MetaClass& PlayerClass) {
  std::lock_guard lock(gClassLock);
  gWindowOfPlayer.erase(&PlayerClass);
}

void RegisterPlayerWindowImplementation(const MetaClass& WindowClass, const MetaClass& Implementation,
                                        TPlayerWindowSupportTest IsSupported) {
  std::lock_guard lock(gClassLock);
  gImplementations[&WindowClass] = {&Implementation, std::move(IsSupported)};
}

void UnregisterPlayerWindowImplementation(const MetaClass& WindowClass) {
  std::lock_guard lock(gClassLock);
  gImplementations.erase(&WindowClass);
}

const MetaClass* PlayerWindowClassOf(const MetaClass& PlayerClass) {
  std::lock_guard lock(gClassLock);
  // The search goes from the class itself towards its ancestors, so a derived player without an
  // entry gets its parent's window, while an entry of its own takes precedence.
  for (const MetaClass* c = &PlayerClass; c; c = c->ClassParent())
    if (auto it = gWindowOfPlayer.find(c); it != gWindowOfPlayer.end()) return it->second;
  return nullptr;
}

const MetaClass* GetDefaultSlideShowPlayerClass() { return gDefaultPlayerClass.load(); }
void SetDefaultSlideShowPlayerClass(const MetaClass* Value) { gDefaultPlayerClass.store(Value); }

TfrmBasePlayerWindow* CreatePlayerWindow(TSlideShow* SlideShow, bool Clone, const Ref<IErrorCounter>& ErrorCounter,
                                         bool UseDefault, const MetaClass* PlayerClass) {
  const MetaClass* cls = nullptr;
  if (UseDefault)
    cls = GetDefaultSlideShowPlayerClass();
  else if (PlayerClass)
    cls = PlayerClass;
  else if (SlideShow)
    if (auto* settings = dynamic_cast<TSlideShowProperties*>(SlideShow->Properties()))
      cls = settings->GetSlideShowPlayerClass();
  // An unsuitable or missing player class ends here with nil; the retry with the default player
  // further down is reserved for windows that cannot run.
  if (!cls || !cls->InheritsFrom(TWindowBasedSlideShowPlayer::StaticClass())) return nullptr;

  const MetaClass* windowClass = PlayerWindowClassOf(*cls);
  if (!windowClass) return nullptr;

  // The entry is copied under the lock and used after it is released, so a support test may itself
  // use the registry without deadlocking.
  TWindowImplementation impl;
  {
    std::lock_guard lock(gClassLock);
    if (auto it = gImplementations.find(windowClass); it != gImplementations.end()) impl = it->second;
  }
  // A concrete window class without a registered implementation serves as its own, and has no
  // support test.
  if (!impl.Implementation && !windowClass->IsAbstract()) impl.Implementation = windowClass;
  const bool supported = impl.Implementation && (!impl.IsSupported || impl.IsSupported(ErrorCounter.get()));
  // The retry passes UseDefault as true, so a second failure returns nil and the recursion is at
  // most one level deep.
  if (!supported) return UseDefault ? nullptr : CreatePlayerWindow(SlideShow, Clone, ErrorCounter, true, nullptr);

  TObject* made = impl.Implementation->Create();
  auto* window = dynamic_cast<TfrmBasePlayerWindow*>(made);
  if (!window) {
    // An object of the wrong type is still ours and has to be freed.
    if (made) made->Free();
    return nullptr;
  }
  // Frees the window if either setter throws; after Dismiss it belongs to the caller.
  auto freeWindow = OnFailure([&] { window->Free(); });
  window->SetErrorCounter(ErrorCounter);
  window->SetSlideShow(SlideShow, Clone);
  freeWindow.Dismiss();
  return window;
}

}  // namespace qb
