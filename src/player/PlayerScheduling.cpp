// Choosing, initialising and activating the objects of a show: the preload window over the time
// list, the main-thread stages within the frame's spare time, the workers for threaded objects,
// the activation of due objects and the removal of objects that fail.
#include <algorithm>
#include <set>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "core/ScopeGuard.h"
#include "document/DummySlideShowObject.h"
#include "document/PlayableSlideShowObject.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/Sounds.h"
#include "player/BaseSlideShowPlayer.h"
#include "player/HighPriorityEvents.h"
#include "playerapi/Dependencies.h"
#include "playerapi/PictureObjectIntf.h"
#include "playerapi/StopWatch.h"
#include "playerapi/SynchronizedWait.h"

namespace qb {

namespace {

// The main-thread budget keeps this much of the spare time in reserve.
constexpr int32_t kInitializationReserveMs = 50;
// While paused the initialisation loop yields after this long, so the player stays responsive.
constexpr int64_t kPausedInitializationSliceMs = 200;
// The objects that the workers prepare ahead of the show hold at most this much memory, except
// for those due within kAlwaysAheadMs, which are always prepared.
constexpr int64_t kPreparedAheadBudget = int64_t{128} << 20;
constexpr int32_t kAlwaysAheadMs = 2000;

ISlideShowObject* AsSlideShowObject(TSlideShowObject* o) { return static_cast<ISlideShowObject*>(o); }

bool IsMusicObject(TSlideShowObject* o) { return dynamic_cast<TBackgroundMusicSlideShowObject*>(o) != nullptr; }

// The music object the player prepares a song with. Opening the song happens on a worker while
// the music schedule may start the same song on the events thread: both take the sound lists'
// lock and then the play list's around the song's sound.
class TPlayerMusicObject : public TBackgroundMusicSlideShowObject {
  QB_CLASS(TPlayerMusicObject, TBackgroundMusicSlideShowObject)
 public:
  explicit TPlayerMusicObject(TMusicPlayList* APlayList) : FPlayList(APlayList) {}
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override {
    ISoundSystem* system = Player ? Player->GetSoundSystem() : nullptr;
    Ref<ISoundListLock> lock;
    if (system) lock = system->LockSoundList();
    FPlayList->LockList();
    auto unlock = Finally([&] {
      FPlayList->UnlockList();
      if (lock) lock->UnLock();
    });
    return TBackgroundMusicSlideShowObject::Initialize(Dst, Player, ID);
  }

 private:
  TMusicPlayList* FPlayList;  // the show's, outlives the object's run
};

// The slideshow objects an object depends on directly, in list order (entries that point to no
// slideshow object are left out).
std::vector<TSlideShowObject*> DirectDependencies(TSlideShowObject* o) {
  std::vector<TSlideShowObject*> result;
  Ref<IInterfaceList<>> deps = o->GetDependencies();
  if (!deps) return result;
  for (int32_t i = 0; i < deps->GetCount(); ++i) {
    Ref<ISlideShowObjectDependency> d = Query<ISlideShowObjectDependency>(deps->Get(i));
    if (!d) continue;
    if (auto* target = dynamic_cast<TSlideShowObject*>(d->GetSlideShowObject())) result.push_back(target);
  }
  return result;
}

}  // namespace

// ---- the initialising list ----

TInitializingSlideShowObjectList::~TInitializingSlideShowObjectList() {
  // The music objects still held die with the list.
  Clear();
}

void TInitializingSlideShowObjectList::Notify(TSlideShowObject* Ptr, TCollectionNotification Action) {
  TSlideShowObjectList::Notify(Ptr, Action);
  if (Action != TCollectionNotification::cnRemoved || !IsMusicObject(Ptr)) return;
  Ref<IInterface> hold(Ptr->AsIInterface());
  Ptr->SetActAsInterface(true);
  hold.Reset();
}

void TBaseSlideShowPlayer::AddBackgroundMusicObject(TMusicPlayListItem* Item) {
  TMusicProperties* settings = MusicProperties();
  if (!settings) return;
  auto* music = New<TPlayerMusicObject>(settings->PlayList());
  music->SetPlayListItem(Item);
  if (FSlideShow) music->SetOwnerList(FSlideShow->Objects());
  FInitializingSlideShowObjects->Add(music);
}

void TBaseSlideShowPlayer::ScheduleBackgroundMusic() {
  TMusicProperties* music = MusicProperties();
  if (!music || !music->Enabled) return;
  TMusicPlayList* playList = music->PlayList();
  playList->LockList();
  auto unlock = Finally([&] { playList->UnlockList(); });
  TMusicPlayListItem* next = nullptr;
  const int32_t count = playList->Count();
  const int32_t position = playList->Position();
  if (count == 0) {
    // nothing to play
  } else if (position < 0) {
    next = playList->Items(0);
  } else if (position < count) {
    const int32_t following = position + 1 < count ? position + 1 : (music->AutoRepeatList ? 0 : -1);
    TMusicPlayListItem* current = playList->Items(position);
    // The end of the current song within one pass of the list (-1: unknown).
    const int32_t end = PlayEndOf(current);
    int64_t now = GetMusicTime();
    const int32_t passLength = ScheduledPlayListLength(playList);
    if (music->AutoRepeatList && passLength > 0 && now >= 0) now %= passLength;
    if (end != -1 && following >= 0 &&
        now <= static_cast<int64_t>(end) + current->WaitForNextDelay + FPlayerProperties->PreloadTime)
      next = playList->Items(following);
  }
  // A song that is open already needs no preparation; one that never plays gets none.
  if (next && !next->SoundObject && PlayEndOf(next) != -1) AddBackgroundMusicObject(next);
}

// ---- state of an object ----

bool TBaseSlideShowPlayer::ObjectInitialized(TSlideShowObject* Object) {
  IInterface* intf = Object->AsIInterface();
  if (Ref<IInitializable> i = Query<IInitializable>(intf)) return i->GetInitState() == InitStateDone;
  Ref<IPlayable> p = Query<IPlayable>(intf);
  return p && p->Initialized();
}

// ---- choosing ----

bool TBaseSlideShowPlayer::AddObjectWithDependencies(TSlideShowObject* Object, int32_t BeginTime,
                                                     std::set<TSlideShowObject*>& Visited) {
  // A dependency cycle (a damaged document) visits every object once.
  if (!Visited.insert(Object).second) return false;
  for (TSlideShowObject* dep : DirectDependencies(Object)) {
    if (Query<IPictureObject>(dep->AsIInterface())) continue;
    // A dependency without a time-list entry has no begin time: it is not taken up here.
    TTimeListItem* item = FSlideShowTimes->Find(AsSlideShowObject(dep));
    if (!item) continue;
    AddObjectWithDependencies(dep, item->BeginTime, Visited);
  }
  IInterface* intf = Object->AsIInterface();
  const bool listed = FInitializingSlideShowObjects->IndexOf(Object) >= 0;
  if (Ref<IInitializable> i = Query<IInitializable>(intf)) {
    if (i->GetInitState() != InitStateNone || listed) return false;
    FInitializingSlideShowObjects->Add(Object);
    i->SetIsDependencyGroupStart(false);
    return true;
  }
  Ref<IPlayable> p = Query<IPlayable>(intf);
  if (!p || listed || p->Initialized()) return false;
  if (BeginTime > static_cast<int64_t>(GetSlideShowTime()) + FPlayerProperties->PreloadTime) return false;
  p->BeforeInitialization();
  FInitializingSlideShowObjects->Add(Object);
  return true;
}

void TBaseSlideShowPlayer::UpdateObjectLists(bool CurrentOnly, bool ForceDue) {
  FInitializingSlideShowObjects->Clear();
  const int32_t now = GetSlideShowTime();
  const int32_t lookAhead = std::max(FPlayerProperties->PreloadTime, FPlayerProperties->AsyncPreloadTime);
  // The objects in begin order; an entry's begin is its object's start time.
  Owned<TSlideShowObjectList> entries(CurrentOnly ? FSlideShowTimes->FindAll(now)
                                                  : FSlideShowTimes->FindAll(now, now + lookAhead, true));
  std::set<TSlideShowObject*> visited;
  // Objects the workers prepare are taken up to AsyncPreloadTime ahead, but only while what the
  // objects prepared ahead of their start hold stays within a budget: in a show that changes its
  // picture every second, 30 s ahead were 30 prepared photographs and their transition buffers
  // at once (750 MB for a 1920 x 1080 screen). Objects due within kAlwaysAheadMs are always
  // taken. An object not yet prepared counts as the mean of those prepared, before any as three
  // frames (a picture zoomed in by a fifth and its transition buffer).
  const int64_t nearEnd = int64_t{now} + kAlwaysAheadMs;
  TBitmap32* paint = GetPaintBuffer();
  const int64_t frame = paint ? int64_t{paint->GetWidth()} * paint->GetHeight() * 4 : 0;
  int64_t ahead = 0, preparedBytes = 0, preparedCount = 0;
  for (int32_t i = 0; i < entries->Count(); ++i) {
    TSlideShowObject* o = entries->GetSlideShowObject(i);
    Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
    if (!p) continue;
    if (p->GetStartTime() > nearEnd && !CurrentOnly) {
      Ref<IInitializable> threaded = Query<IInitializable>(o->AsIInterface());
      Ref<IPreparedMemory> memory = Query<IPreparedMemory>(o->AsIInterface());
      if (threaded && memory) {
        const int32_t state = threaded->GetInitState();
        int64_t bytes = preparedCount > 0 ? preparedBytes / preparedCount : 3 * frame;
        if (state == InitStateDone) {
          bytes = memory->PreparedBytes();
          preparedBytes += bytes;
          ++preparedCount;
        }
        // The first of them is taken whatever its size (a picture of a 4K screen is near the budget).
        if (state == InitStateNone && ahead > 0 && ahead + bytes > kPreparedAheadBudget) continue;
        if (state != InitStateFailed) ahead += bytes;
      }
    }
    const int32_t n = FInitializingSlideShowObjects->Count();
    AddObjectWithDependencies(o, p->GetStartTime(), visited);
    if (FInitializingSlideShowObjects->Count() > n)
      if (Ref<IInitializable> first =
              Query<IInitializable>(FInitializingSlideShowObjects->GetSlideShowObject(n)->AsIInterface()))
        first->SetIsDependencyGroupStart(true);
  }
  ActivateObjects(ForceDue);
  ScheduleBackgroundMusic();
  SortObjectLists();
  FirstLoop = false;
}

void TBaseSlideShowPlayer::SortObjectLists() {
  const TSlideShowObjectCompare order = [](TSlideShowObject* A, TSlideShowObject* B) -> int32_t {
    Ref<IPlayable> a = Query<IPlayable>(A->AsIInterface());
    Ref<IPlayable> b = Query<IPlayable>(B->AsIInterface());
    if (!a || !b) return 0;
    if (a->GetOrder() != b->GetOrder()) return a->GetOrder() < b->GetOrder() ? -1 : 1;
    if (a->GetStartTime() != b->GetStartTime()) return a->GetStartTime() < b->GetStartTime() ? -1 : 1;
    if (A->GetOwnerList() == B->GetOwnerList() && A->GetTrack() != B->GetTrack())
      return A->GetTrack() < B->GetTrack() ? -1 : 1;
    return 0;
  };
  FInitializingSlideShowObjects->Sort(order, false);
  FActiveSlideShowObjects->Sort(order, false);
}

// ---- activating ----

void TBaseSlideShowPlayer::AppendActive(TSlideShowObject* Object) {
  if (FActiveSlideShowObjects->IndexOf(Object) >= 0) return;
  FActiveSlideShowObjects->Add(Object);
  ActiveObjectListChanged = true;
}

void TBaseSlideShowPlayer::InitializeNowWithDependencies(TSlideShowObject* Object, std::set<TSlideShowObject*>& Visited) {
  if (!Visited.insert(Object).second) return;
  for (TSlideShowObject* dep : DirectDependencies(Object)) {
    Ref<IPlayable> p = Query<IPlayable>(dep->AsIInterface());
    if (!p || ObjectInitialized(dep)) continue;
    // A dependency a worker holds is waited for, never prepared a second time beside it.
    Ref<IInitializable> threaded = Query<IInitializable>(dep->AsIInterface());
    const int32_t state = threaded ? threaded->GetInitState() : InitStateNone;
    if (state == InitStateQueued || state == InitStateRunning || state == InitStatePostponed) {
      if (TakeOverThreadedObject(threaded.get()))
        InitializeNowWithDependencies(dep, Visited);
      else
        WaitForThreadedObject(threaded.get());
    } else if (state != InitStateFailed) {
      InitializeNowWithDependencies(dep, Visited);
    }
  }
  IInterface* intf = Object->AsIInterface();
  Ref<IPlayable> p = Query<IPlayable>(intf);
  if (!p || ObjectInitialized(Object)) return;
  p->BeforeInitialization();
  const bool ok = p->InitializeAll(GetPaintBuffer(), this);
  // A threaded object prepared here on the main thread counts as done (or failed) like one a
  // worker prepared, so that it is not queued again and its dependants may go on.
  if (Ref<IInitializable> i = Query<IInitializable>(intf)) {
    i->SetInitState(ok ? InitStateDone : InitStateFailed);
    if (Event* e = i->GetInitializedEvent()) e->SetEvent();
  }
}

void TBaseSlideShowPlayer::RemoveFailedObject(TSlideShowObject* Object) {
  Ref<IHasDependencies> h = Query<IHasDependencies>(Object->AsIInterface());
  if (h) {
    // The walk enters every object once, so a dependency cycle ends.
    Ref<IInterfaceList<>> dependants = CollectDependencies(h.get(), true, true);
    for (int32_t i = 0; dependants && i < dependants->GetCount(); ++i) {
      TSlideShowObject* d = SlideShowObjectOf(DependencyTarget(dependants->Get(i).get()));
      if (!d || d == Object) continue;
      FSlideShowTimes->RemoveObject(AsSlideShowObject(d));
      FInitializingSlideShowObjects->Remove(d);
    }
  }
  FSlideShowTimes->RemoveObject(AsSlideShowObject(Object));
  FInitializingSlideShowObjects->Remove(Object);
}

bool TBaseSlideShowPlayer::TakeOverThreadedObject(IInitializable* Object) {
  // A job no worker has started is withdrawn from its queue and the object is prepared here, at
  // once: a worker that does not get the processor (a busy machine) cannot hold back a due
  // object. A running job is waited for; the object then goes on from where the worker left it.
  if (!FInitialization || !FInitialization->Withdraw(Object)) return false;
  Object->SetInitState(InitStateNone);
  return true;
}

void TBaseSlideShowPlayer::WaitForThreadedObject(IInitializable* Object) {
  if (FInitialization) FInitialization->NotifyPlayerIdle();
  // The main-thread calls the workers wait for run between the slices; an object that no worker
  // holds any more (state 0) sets no event, so the wait gives up then.
  Event* e = Object->GetInitializedEvent();
  if (e)
    WaitForEventSynchronized(*e, SynchronizedWaitSliceMs, [Object] {
      const int32_t s = Object->GetInitState();
      return s == InitStateNone || s == InitStateDone || s == InitStateFailed;
    });
  if (FInitialization) FInitialization->NotifyPlayerUnIdle();
}

void TBaseSlideShowPlayer::ActivateObjects(bool ForceDue) {
  const int32_t now = GetSlideShowTime();
  for (int32_t i = FInitializingSlideShowObjects->Count() - 1; i >= 0; --i) {
    TSlideShowObject* o = FInitializingSlideShowObjects->GetSlideShowObject(i);
    Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
    if (!p || !ObjectInitialized(o) || p->GetStartTime() > now) continue;
    // A music object's initialisation prepared its song; it never plays as an object.
    if (!IsMusicObject(o)) AppendActive(o);
    FInitializingSlideShowObjects->Delete(i);
  }

  Owned<TSlideShowObjectList> due(FSlideShowTimes->FindAll(now));
  bool removed = false;
  for (int32_t k = 0; k < due->Count(); ++k) {
    TSlideShowObject* o = due->GetSlideShowObject(k);
    // An earlier failure in this pass may have taken the object out with its dependency.
    if (removed && FSlideShowTimes->IndexOf(AsSlideShowObject(o)) < 0) continue;
    if (ObjectInitialized(o)) {
      AppendActive(o);
      // Ready and playing, it leaves the preparing list: queued again from there, a worker would
      // prepare it a second time while it plays.
      FInitializingSlideShowObjects->Remove(o);
      continue;
    }
    if (!ForceDue) continue;
    Ref<IInitializable> threaded = Query<IInitializable>(o->AsIInterface());
    const int32_t state = threaded ? threaded->GetInitState() : InitStateNone;
    if (threaded && (state == InitStateQueued || state == InitStateRunning || state == InitStatePostponed) &&
        !TakeOverThreadedObject(threaded.get())) {
      WaitForThreadedObject(threaded.get());
    } else if (!threaded || threaded->GetInitState() == InitStateNone) {
      std::set<TSlideShowObject*> visited;
      InitializeNowWithDependencies(o, visited);
    }
    if (!ObjectInitialized(o) || (threaded && threaded->GetInitState() == InitStateFailed)) {
      RemoveFailedObject(o);
      removed = true;
    } else {
      AppendActive(o);
      FInitializingSlideShowObjects->Remove(o);
    }
  }
}

// ---- initialising ----

void TBaseSlideShowPlayer::InitializeObjects(TSlideShowObjectList* Objects, int32_t AvailableTime) {
  if (!Objects) return;
  if (FInitialization && FInitialization->WorkerCount() > 0) {
    std::vector<TObject*> jobs;
    for (int32_t i = 0; i < Objects->Count(); ++i) jobs.push_back(Objects->GetSlideShowObject(i));
    // Every threaded object is taken out of the list before a worker can see it.
    std::vector<TSlideShowObject*> threaded;
    for (TObject* j : jobs)
      if (Query<IInitializable>(static_cast<TSlideShowObject*>(j)->AsIInterface()))
        threaded.push_back(static_cast<TSlideShowObject*>(j));
    std::vector<Ref<IInterface>> holds;
    for (TSlideShowObject* o : threaded) {
      // A music object would die on leaving the list: the hold keeps it for the worker's job.
      holds.emplace_back(o->AsIInterface());
      Objects->Remove(o);
    }
    FInitialization->Enqueue(jobs, GetPaintBuffer(), this);
  }
  if (Objects->Count() == 0) return;

  const bool unlimited = AvailableTime == -1 || (FPaused && !Playstep);
  Owned<TStopWatch> watch(New<TStopWatch>());
  const int64_t budget = unlimited ? 0 : std::max(AvailableTime - kInitializationReserveMs, 0);
  bool anyDue = false;
  while (Objects->Count() > 0) {
    std::vector<TInitListItem> items;
    const int32_t c = CollectInitializationStages(Objects, budget - watch->Time(), unlimited, anyDue, items);
    if (!(c == 1 || (c == 2 && anyDue))) break;
    const int32_t ran = RunInitializationStages(items, Objects, budget, unlimited, watch.get());
    // A pass that ran nothing would find the same stages again: the budget decides next frame.
    // After a pass that ran stages the next one takes the following level of those objects; once
    // the budget is spent it collects only due objects, so a due object is ready within the frame
    // and the loop ends with it.
    if (ran == 0) break;
    if (FPaused && watch->Time() > kPausedInitializationSliceMs) break;
  }
}

int32_t TBaseSlideShowPlayer::CollectInitializationStages(TSlideShowObjectList* Objects, int64_t Remaining,
                                                          bool Unlimited, bool& AnyDue, std::vector<TInitListItem>& items) {
  // An exhausted budget holds back only objects that are not due yet (checked per stage below):
  // a due object is prepared whatever the frame has left.
  int32_t result = 0;
  const int32_t now = GetSlideShowTime();
  for (int32_t i = 0; i < Objects->Count(); ++i) {
    TSlideShowObject* o = Objects->GetSlideShowObject(i);
    IInterface* intf = o->AsIInterface();
    Ref<IPlayable> p = Query<IPlayable>(intf);
    if (!p || Query<IInitializable>(intf) || p->Initialized()) continue;
    const int32_t start = p->GetStartTime();
    // Once a due object was seen, objects that are not due wait.
    if (AnyDue && start > now && !Unlimited) continue;
    const bool due = now >= start;
    if (due) AnyDue = true;
    if (!p->InitializationList()) p->BuildInitializationList(this, 0);
    TSlideShowObjectInitializationList* list = p->InitializationList();
    if (!list) continue;
    while (list->Count() == 0 && !p->NextInitializationLevel()) p->BuildInitializationList(this, list->Level());
    if (result != 2) result = 1;
    if (list->Level() == -2) continue;
    if (!DependenciesInitialized(intf, false, false)) continue;
    for (int32_t s = 0; s < list->Count(); ++s) {
      TSlideShowObjectInitialization* stage = list->GetItem(s);
      if (Remaining < stage->Duration && !Unlimited && !due) {
        result = 2;
        continue;
      }
      items.push_back({o, stage->Duration, start, stage->ID});
      Remaining -= stage->Duration;
    }
  }
  if (result == 2 && !items.empty()) result = 1;
  return result;
}

int32_t TBaseSlideShowPlayer::RunInitializationStages(std::vector<TInitListItem>& items, TSlideShowObjectList* Objects,
                                                      int64_t Budget, bool Unlimited, TStopWatch* Watch) {
  // Cheap stages of early objects first.
  std::stable_sort(items.begin(), items.end(), [](const TInitListItem& a, const TInitListItem& b) {
    if (a.StartTime != b.StartTime) return a.StartTime < b.StartTime;
    return a.Duration < b.Duration;
  });
  int32_t ran = 0;
  std::size_t next = 0;
  while (next < items.size()) {
    const TInitListItem item = items[next];
    Ref<IPlayable> p = Query<IPlayable>(item.Object->AsIInterface());
    const bool due = GetSlideShowTime() >= item.StartTime;
    if (item.Duration >= Budget - Watch->Time() && !due && !Unlimited) break;
    ++ran;
    if (!p->Initialize(GetPaintBuffer(), this, item.InitID)) {
      // A failed stage drops the object for this run, with its other stages.
      Objects->Remove(item.Object);
      FSlideShowTimes->RemoveObject(AsSlideShowObject(item.Object));
      items.erase(std::remove_if(items.begin() + static_cast<std::ptrdiff_t>(next), items.end(),
                                 [&](const TInitListItem& x) { return x.Object == item.Object; }),
                  items.end());
      continue;
    }
    TSlideShowObjectInitializationList* list = p->InitializationList();
    if (list) list->DeleteID(item.InitID);
    // The object's next level is collected in the next pass.
    if (list && list->Count() == 0 && !p->Initialized()) break;
    ++next;
  }
  items.clear();
  return ran;
}

// ---- after a jump ----

void TBaseSlideShowPlayer::PruneObjectLists() {
  const int32_t now = GetSlideShowTime();
  for (int32_t i = FInitializingSlideShowObjects->Count() - 1; i >= 0; --i) {
    TSlideShowObject* o = FInitializingSlideShowObjects->GetSlideShowObject(i);
    Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
    if (!p) continue;
    const int64_t start = p->GetStartTime();
    if (start < now || start > static_cast<int64_t>(now) + FPlayerProperties->PreloadTime) p->DeInit();
    FInitializingSlideShowObjects->Delete(i);
  }
  for (int32_t i = FActiveSlideShowObjects->Count() - 1; i >= 0; --i) {
    TSlideShowObject* o = FActiveSlideShowObjects->GetSlideShowObject(i);
    Ref<IPlayable> p = Query<IPlayable>(o->AsIInterface());
    if (!p) continue;
    const int64_t start = p->GetStartTime();
    if (start <= now && now <= start + o->GetDuration()) {
      p->SlideShowTimeChanged(now);
    } else {
      p->DeInit();
      FActiveSlideShowObjects->Delete(i);
    }
  }
  // The music schedule starts the song of the new time again.
  ResetSynchronizedMusic();
}

}  // namespace qb
