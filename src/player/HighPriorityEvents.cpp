/*
 * Runs the player's timed sound work in rounds: DoHighPriorityEvents executes the queued events,
 * then has the sound lists update their volumes. An event whose Execute returns true leaves the
 * queue. The schedule event maps the music time to a place in the play list, starts and stops
 * songs there, and queues a fade event for a song that fades in or out; later rounds carry that
 * fade on. The queue and the player's own faders are changed under FHighPriorityLock, so no fader
 * is freed while a round is using it. THighPriorityEventsThread repeats the rounds at a fixed
 * interval.
 */
#include "player/HighPriorityEvents.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/Rounding.h"
#include "core/Logging.h"
#include "document/SlideShow.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/Sounds.h"
#include "player/BaseSlideShowPlayer.h"

namespace qb {

namespace {

// Calls Visit for every sound list of the volume tree, parents before their children.
template <class F>
void ForEachSoundList(ITreeItemList* Items, const F& Visit) {
  if (!Items) return;
  for (int32_t i = 0; i < Items->Count(); ++i) {
    Ref<ITreeItem> node = Items->GetItem(i);
    if (!node) continue;
    if (Ref<ISoundListTreeItem> s = Query<ISoundListTreeItem>(node))
      if (TSoundList* list = s->GetSoundList()) Visit(list);
    if (node->HasChildren()) {
      Ref<ITreeItemList> children = node->GetItems();
      ForEachSoundList(children.get(), Visit);
    }
  }
}

template <class F>
void ForEachSoundList(ISoundListLock* Lock, const F& Visit) {
  TSoundListTree* tree = Lock->SoundList();
  if (tree) ForEachSoundList(static_cast<ITreeItemList*>(tree->Items()), Visit);
}

// Holds the play list's lock for a scope.
class PlayListGuard {
 public:
  // List must not be null. As a local declared after the sound lists' lock, the guard is destroyed
  // first, so the locks are released in reverse order.
  explicit PlayListGuard(TMusicPlayList* List) : FList(List) { FList->LockList(); }
  ~PlayListGuard() { FList->UnlockList(); }
  PlayListGuard(const PlayListGuard&) = delete;
  PlayListGuard& operator=(const PlayListGuard&) = delete;

 private:
  TMusicPlayList* FList;
};

}  // namespace

// ---- fades --------------------------------------------------------------------------------

TFadeBackgroundMusicHighPriorityEvent::TFadeBackgroundMusicHighPriorityEvent(
    TBaseSlideShowPlayer* ASlideShowPlayer, int32_t ADuration, int32_t ATargetVolume, TSlideShowSound* ASound,
    TSoundFadeMode AFadeMode, int32_t SoundEndTime)
    : THighPriorityEvent(ASlideShowPlayer),
      FPlayer(ASlideShowPlayer),
      FDuration(ADuration),
      FTargetVolume(std::clamp(ATargetVolume, 0, 255)),
      FSound(ASound),
      FFadeMode(AFadeMode),
      FSoundEndTime(SoundEndTime),
      FAtOnce(ADuration <= 0) {}

bool TFadeBackgroundMusicHighPriorityEvent::Execute() {
  ISoundSystem* system = SoundSystem();
  if (!system || !FPlayer) return true;
  Ref<ISoundListLock> lock = system->LockSoundList();
  // Keeps the division in the volume formula below from dividing by zero. FAtOnce was set from the
  // original value, so a duration of 0 still jumps to its target.
  FDuration = std::max(FDuration, 1);
  const int32_t now = FPlayer->GetMusicTime();
  TSoundList* music = lock->Music();
  TSoundList* sound = lock->Sound();
  // -1 marks a fade that has not run yet. Taking the start volume here rather than in the
  // constructor makes the fade begin at the level heard when it really starts.
  if (FStartTime == -1) {
    FStartTime = now;
    switch (FFadeMode) {
      case sfmCurrentSound:
        if (FSound) FSoundStartVolume = FSound->GetVolume();
        break;
      case sfmSound:
        if (sound) FSoundStartVolume = sound->GetMasterVolume(false);
        break;
      case sfmMusic:
        if (music) FMusicStartVolume = music->GetMasterVolume(false);
        break;
      case sfmBoth:
        if (sound) FSoundStartVolume = sound->GetMasterVolume(false);
        if (music) FMusicStartVolume = music->GetMasterVolume(false);
        break;
      case sfmSoundListChild:
        break;
    }
  }
  // Computed in 64 bits, because a late start plus a long duration can exceed int32_t.
  const int64_t end = static_cast<int64_t>(FStartTime) + FDuration;
  // Elapsed part of the fade, held within 0 and FDuration. Example for the step below: start 1000,
  // duration 500, sound ends at 1300. The fade would end at 1500, so 200 is added: a is 200 at
  // time 1000 and reaches 500 at time 1300.
  int64_t a = std::clamp<int64_t>(static_cast<int64_t>(now) - FStartTime, 0, FDuration);
  // A fade that would outlast its sound runs ahead so that it reaches its target when the sound
  // ends; it never runs past its end (the volume stays between start and target).
  if (FSoundEndTime >= 0 && FSoundEndTime < end) a = std::min<int64_t>(a + (end - FSoundEndTime), FDuration);
  if (FAtOnce) a = FDuration;
  // Weighted mean of start and target: from 200 to 0 over 1000 ms, a = 250 gives 750 * 200 / 1000
  // = 150. At a = FDuration the start volume has no weight left, so the last step lands on the
  // target.
  const auto volume = [&](int32_t Start) {
    return RoundToInt32((static_cast<double>(FDuration - a) * Start + static_cast<double>(a) * FTargetVolume) /
                        FDuration);
  };
  switch (FFadeMode) {
    case sfmCurrentSound:
      if (FSound) FSound->SetVolume(volume(FSoundStartVolume));
      break;
    case sfmMusic:
      if (music) music->SetMasterVolume(volume(FMusicStartVolume));
      break;
    case sfmSound:
      if (sound) sound->SetMasterVolume(volume(FSoundStartVolume));
      break;
    case sfmBoth:
      if (music) music->SetMasterVolume(volume(FMusicStartVolume));
      if (sound) sound->SetMasterVolume(volume(FSoundStartVolume));
      break;
    case sfmSoundListChild:
      break;
  }
  lock->UnLock();
  return a >= FDuration;
}

// The old fader leaves the queue before it is freed, or the next round would run a freed event.
// The new one picks up from whatever volume the old one had reached.
void TBaseSlideShowPlayer::FadeSoundTo(int32_t TargetVolume, int32_t Duration) {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  if (FSoundFader) {
    FSoundFader->Delete();
    FreeAndNil(FSoundFader);
  }
  FSoundFader = New<TFadeBackgroundMusicHighPriorityEvent>(this, Duration, TargetVolume, nullptr, sfmSound);
  AddHighPriorityEvent(FSoundFader);
}

void TBaseSlideShowPlayer::FadeMusicTo(int32_t TargetVolume, int32_t Duration) {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  if (FMusicFader) {
    FMusicFader->Delete();
    FreeAndNil(FMusicFader);
  }
  FMusicFader = New<TFadeBackgroundMusicHighPriorityEvent>(this, Duration, TargetVolume, nullptr, sfmMusic);
  AddHighPriorityEvent(FMusicFader);
}

void TBaseSlideShowPlayer::FadeSoundAndMusicTo(int32_t TargetVolume, int32_t Duration) {
  std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
  for (TFadeBackgroundMusicHighPriorityEvent** f : {&FMusicFader, &FSoundFader})
    if (*f) {
      (*f)->Delete();
      FreeAndNil(*f);
    }
  // One event drives both lists, each from its own start volume. It is held in FSoundFader, and
  // FMusicFader stays null.
  FSoundFader = New<TFadeBackgroundMusicHighPriorityEvent>(this, Duration, TargetVolume, nullptr, sfmBoth);
  AddHighPriorityEvent(FSoundFader);
}

// ---- running the events ---------------------------------------------------------------------

void TBaseSlideShowPlayer::DoHighPriorityEvents() {
  // Tested before the lock is taken, so disabling the events does not interrupt a round already
  // under way.
  if (HighPriorityEventsDisabled) return;
  {
    std::lock_guard<std::recursive_mutex> g(FHighPriorityLock);
    // Last to first. An event may add events (they wait for the next round) or remove others
    // (a song's fader), so the position of the current event is looked up again after it ran.
    for (size_t i = FHighPriorityEvents.size(); i-- > 0;) {
      // Example: the queue is fader, X, schedule, and the schedule at index 2 deletes the fader.
      // It is found again at index 1, so the loop goes on with X at index 0; without the new
      // lookup it would run the schedule twice.
      THighPriorityEvent* e = FHighPriorityEvents[i];
      const bool done = e->Execute();
      auto it = std::find(FHighPriorityEvents.begin(), FHighPriorityEvents.end(), e);
      // The event took itself out of the queue and may be freed, so e must not be dereferenced
      // here. The index is only limited to the new size, and the loop's decrement then moves to
      // the event before it.
      if (it == FHighPriorityEvents.end()) {
        i = std::min(i, FHighPriorityEvents.size());
        continue;
      }
      i = static_cast<size_t>(it - FHighPriorityEvents.begin());
      if (done) {
        // Erased before it is freed, so the queue holds no dangling pointer. An event without
        // AutoFree stays with its holder, such as FSoundFader, which frees it later.
        FHighPriorityEvents.erase(it);
        if (e->AutoFree()) e->Free();
      }
    }
  }
  Ref<ISoundSystem> system(GetSoundSystem());
  if (!system) return;
  Ref<ISoundListLock> lock = system->LockSoundList();
  TSoundList* music = lock->Music();
  const int32_t showTime = GetSlideShowTime();
  const int32_t musicTime = GetMusicTime();
  // The music list follows the music clock and the other lists the show clock; the two times can
  // differ.
  ForEachSoundList(lock.get(), [&](TSoundList* List) { List->UpdateVolume(List == music ? musicTime : showTime); });
  lock->UnLock();
}

// Music that is not synchronized plays on through a pause, and its schedule and fades keep
// running. Synchronized music is paused together with the events, so no song is started or faded
// meanwhile.
void TBaseSlideShowPlayer::PauseSoundLists(bool Pause) {
  if (!FSoundSystem) return;
  TMusicProperties* settings = MusicProperties();
  const bool synchronized = settings && settings->Synchronize;
  {
    Ref<ISoundListLock> lock = FSoundSystem->LockSoundList();
    TSoundList* music = lock->Music();
    if (synchronized && music) music->Pause(Pause);
    ForEachSoundList(lock.get(), [&](TSoundList* List) {
      if (List != music) List->Pause(Pause);
    });
    lock->UnLock();
  }
  // Only now: switching the events may wait for the events thread, which needs the lists' lock.
  if (synchronized) {
    if (Pause)
      DisableHighPriorityEvents();
    else
      EnableHighPriorityEvents();
  }
}

// ---- song run-time data ---------------------------------------------------------------------

TBackgroundMusicRuntimeData::~TBackgroundMusicRuntimeData() { FreeSoundFader(); }

// A fade that has finished is out of the queue but still held here, so SoundFader stays set until
// this call.
void TBackgroundMusicRuntimeData::FreeSoundFader() {
  if (SoundFader) {
    SoundFader->Delete();
    FreeAndNil(SoundFader);
  }
  FadingIn = false;
  FadingOut = false;
}

// Data that is null or of another type gives null, so callers must test the result.
TBackgroundMusicRuntimeData* RuntimeDataOf(TMusicPlayListItem* Item) {
  return Item ? dynamic_cast<TBackgroundMusicRuntimeData*>(Item->Data) : nullptr;
}

int32_t PlayEndOf(TMusicPlayListItem* Item) {
  TBackgroundMusicRuntimeData* data = RuntimeDataOf(Item);
  if (!data || data->StartTime < 0) return -1;
  const int32_t length = Item->PlayLength();
  if (length < 0) return -1;
  return length + data->StartTime;
}

// Has to add up the same waits, lengths and delays as BuildMusicTimeLine, or start times and
// passes drift apart. Example without waits: songs of 10000 and 5000 ms with delays of 2000 and
// -1000 give 10000 + 2000 + 5000 = 17000, as the last, negative delay counts as 0. If the first
// song's length is unknown the result is 0, which ends the schedule.
int32_t ScheduledPlayListLength(TMusicPlayList* PlayList) {
  int64_t sum = 0;
  int32_t lastDelay = 0;
  for (int32_t i = 0; i < PlayList->Count(); ++i) {
    TMusicPlayListItem* item = PlayList->Items(i);
    const int32_t length = item->PlayLength();
    if (length < 0) break;  // unknown: this song and the ones after it never play
    sum += static_cast<int64_t>(item->WaitToStart) + length;
    // The delay of the song before is added only once this song is known to play; the last one's
    // delay is handled after the loop.
    if (i > 0) sum += PlayList->Items(i - 1)->WaitForNextDelay;
    lastDelay = item->WaitForNextDelay;
  }
  // The pause after the last song that plays comes before the list starts again, as after every
  // other song. (An overlap asked of it, a negative delay, would cut that song short where the
  // next pass stops the songs: the list then starts again right after it.)
  if (sum > 0) sum += std::max(lastDelay, 0);
  return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
}

// ---- the background-music schedule ----------------------------------------------------------

TBackgroundMusicHighPriorityEvent::TBackgroundMusicHighPriorityEvent(TBaseSlideShowPlayer* ASlideShowPlayer)
    : THighPriorityEvent(ASlideShowPlayer), FPlayer(ASlideShowPlayer) {}

bool TBackgroundMusicHighPriorityEvent::IsCurrent(TMusicPlayListItem* Item) const {
  return std::find(FCurrentSounds.begin(), FCurrentSounds.end(), Item) != FCurrentSounds.end();
}

bool TBackgroundMusicHighPriorityEvent::Execute() {
  if (!FPlayer || !FPlayer->GetSlideShow()) return true;
  TMusicProperties* music = FPlayer->MusicProperties();
  ISoundSystem* system = SoundSystem();
  if (!music || !system) return true;
  TMusicPlayList* playList = music->PlayList();
  // Sound lists first, then the play list: the order every other user keeps.
  Ref<ISoundListLock> lock = system->LockSoundList();
  PlayListGuard listGuard(playList);
  if (!music->Enabled || playList->Count() == 0) return true;
  // -2 means not computed yet. The length is worked out once per event, so later changes to the
  // play list do not alter it.
  if (FPlayListLength == -2) FPlayListLength = ScheduledPlayListLength(playList);
  if (FPlayListLength <= 0) return true;
  const int32_t now = std::max(FPlayer->GetMusicTime(), 0);
  // Example with a length of 60000: music time 125000 is pass 2, t becomes 5000 and passStart
  // 120000.
  const int32_t pass = now / FPlayListLength;
  if (FLoopCount < pass) {
    FLoopCount = pass;
    // Songs are stopped even when the list does not repeat, since the event ends right after and
    // nothing would stop them later.
    StopAllSongs(playList);
    if (!music->AutoRepeatList) return true;
  }
  // Position -1 while songs are current means the play list was reset from outside, as
  // ResetSynchronizedMusic does after a jump. The songs are dropped here, and StartDueSongs brings
  // in those due at the new time.
  if (!FCurrentSounds.empty() && playList->Position() == -1) StopAllSongs(playList);
  const int32_t t = now % FPlayListLength;
  StartDueSongs(music, lock.get(), t);
  // Fades out run on the music clock, which counts on across passes.
  const int32_t passStart = now - t;
  StopEndedSongs(lock.get(), t, passStart);
  return false;
}

void TBackgroundMusicHighPriorityEvent::StartDueSongs(TMusicProperties* Music, ISoundListLock* Lock, int32_t T) {
  TMusicPlayList* playList = Music->PlayList();
  for (int32_t i = 0; i < playList->Count(); ++i) {
    TMusicPlayListItem* item = playList->Items(i);
    TBackgroundMusicRuntimeData* data = RuntimeDataOf(item);
    // A song without a start time or of unknown length never starts.
    const int32_t end = PlayEndOf(item);
    if (!data || data->StartTime < 0 || end < 0) continue;
    // A song is due from its start time until 1 ms past its end, not just at its start, so one
    // reached late or by a jump is still picked up.
    if (T < data->StartTime || end < T - 1 || IsCurrent(item)) continue;
    // The offset is a position in the song's file: with StartTime 3000, StartPos 1000 and T 3050
    // the song starts at 1050. When StartSong fails the item is not made current, which is what
    // lets the next run retry it.
    if (!StartSong(Music, Lock, item, T + item->StartPos - data->StartTime)) continue;
    FCurrentSounds.push_back(item);
    // Lifts the position off -1; otherwise the next run would take the list for reset and stop the
    // song again.
    playList->SetPosition(std::max(playList->Position(), i));
  }
}

bool TBackgroundMusicHighPriorityEvent::StartSong(TMusicProperties* Music, ISoundListLock* Lock,
                                                  TMusicPlayListItem* Item, int32_t Offset) {
  if (!Item->SoundObject)
    Item->CreateSoundObject(FPlayer->GetSlideShow()->RelFilename(Item->Filename()), false, SoundSystem());
  TSlideShowSound* sound = Item->SoundObject;
  // Not ready yet: tried again on the next run, at the offset due then.
  if (!sound || !sound->Initialized()) return false;
  if (TSoundList* list = Lock->Music()) list->Add(sound);
  sound->SetVolumes(Item->Volumes());
  // StartVolume scaled by MasterVolume as a share of 255: 128 and 200 give about 100.4, so 100.
  const int32_t volume = RoundToInt32(Music->MasterVolume / 255.0 * Item->StartVolume);
  if (Item->FadeInDuration <= 0) {
    sound->SetVolume(volume);
  } else {
    TBackgroundMusicRuntimeData* data = RuntimeDataOf(Item);
    // An earlier fader must go before the pointer is overwritten, or it would stay queued with
    // nobody to free it.
    data->FreeSoundFader();
    data->SoundFader =
        New<TFadeBackgroundMusicHighPriorityEvent>(FPlayer, Item->FadeInDuration, volume, sound, sfmCurrentSound);
    FPlayer->AddHighPriorityEvent(data->SoundFader);
    data->FadingIn = true;
    // The fader reads its start volume at its first run, so this zero is what it climbs from. It
    // also keeps the song silent until then.
    sound->SetVolume(0);
  }
  if (Offset != 0) sound->SetTime(Offset);
  // Comes last, so that the volume and offset already hold when the song becomes audible.
  sound->StartSound();
  return true;
}

void TBackgroundMusicHighPriorityEvent::StopEndedSongs(ISoundListLock* /*Lock*/, int32_t T, int32_t PassStart) {
  // Runs backwards, so erasing an entry does not shift those still to be visited.
  for (size_t i = FCurrentSounds.size(); i-- > 0;) {
    TMusicPlayListItem* item = FCurrentSounds[i];
    TBackgroundMusicRuntimeData* data = RuntimeDataOf(item);
    const int32_t end = PlayEndOf(item);
    if (!data) continue;
    if (item->FadeOutDuration > 0 && T >= end - item->FadeOutDuration) {
      // The fade-in gives way to the fade-out.
      if (!data->FadingOut && data->SoundFader) data->FreeSoundFader();
      // Empty when no fade-out was begun yet. A fade-out keeps its fader here even after reaching
      // 0, so it is not created again on each run until the song ends.
      if (!data->SoundFader) {
        // PassStart turns the end within the pass into music time, which the fader compares with:
        // an end of 40000 in a pass begun at 120000 gives 160000. A fade-out begun late thus still
        // reaches 0 at the song's end.
        data->SoundFader = New<TFadeBackgroundMusicHighPriorityEvent>(FPlayer, item->FadeOutDuration, 0,
                                                                       item->SoundObject, sfmCurrentSound,
                                                                       PassStart + end);
        FPlayer->AddHighPriorityEvent(data->SoundFader);
        data->FadingOut = true;
      }
    }
    // T stays below the pass length, so a song that ends exactly with the pass is stopped by
    // StopAllSongs at the next pass instead. The fader goes first because it points to the sound
    // object without owning it.
    if (T >= end) {
      data->FreeSoundFader();
      item->FreeSoundObject();
      FCurrentSounds.erase(FCurrentSounds.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

// Must run under the event queue's lock, as it does within a round: between the two loops faders
// still point to sounds already released.
void TBackgroundMusicHighPriorityEvent::StopAllSongs(TMusicPlayList* PlayList) {
  for (TMusicPlayListItem* item : FCurrentSounds) item->FreeSoundObject();
  FCurrentSounds.clear();
  for (int32_t i = 0; i < PlayList->Count(); ++i)
    if (TBackgroundMusicRuntimeData* data = RuntimeDataOf(PlayList->Items(i))) data->FreeSoundFader();
}

// ---- the events thread ----------------------------------------------------------------------

THighPriorityEventsThread::THighPriorityEventsThread(TBaseSlideShowPlayer* ASlideShowPlayer, int32_t IntervalMs)
    : FPlayer(ASlideShowPlayer), FIntervalMs(IntervalMs) {}

// With the player cleared first, a round that begins before the thread ends finds nothing to run.
THighPriorityEventsThread::~THighPriorityEventsThread() {
  SetSlideShowPlayer(nullptr);
  Stop();
}

void THighPriorityEventsThread::Start() {
  if (FThread.joinable()) return;
  {
    // Clearing the flag lets the thread be started again after Stop.
    std::lock_guard<std::mutex> g(FWakeLock);
    FTerminated = false;
  }
  FThread = std::thread([this] { Execute(); });
}

// Must not be called from the events thread, which cannot join itself, nor while holding the event
// queue's lock, which the running round may be waiting for.
void THighPriorityEventsThread::Stop() {
  if (!FThread.joinable()) return;
  {
    // Set under the lock so that the change cannot fall between the thread's test of the flag and
    // its sleep; the wake-up would be lost and Stop would wait out the interval.
    std::lock_guard<std::mutex> g(FWakeLock);
    FTerminated = true;
  }
  FWake.notify_all();
  FThread.join();
}

void THighPriorityEventsThread::Execute() {
  for (;;) {
    {
      std::lock_guard<std::mutex> g(FWakeLock);
      if (FTerminated) return;
    }
    // Read once per round: clearing the player does not stop a round in progress, so the player
    // may go only after Stop has returned.
    if (TBaseSlideShowPlayer* player = FPlayer.load()) {
      try {
        player->DoHighPriorityEvents();
        if (ISoundSystem* system = player->GetSoundSystem()) system->Update();
      } catch (...) {
        // A failing event must not end the process from this thread; the next round tries again.
        LogSwallowedException("THighPriorityEventsThread.Execute: a round of the player's events failed");
      }
    }
    // Rounds without a player and failed rounds count too.
    ++FRounds;
    std::unique_lock<std::mutex> lk(FWakeLock);
    // The interval is a pause after each round, so rounds start further apart than FIntervalMs by
    // the time the work takes. The predicate ignores spurious wake-ups and lets Stop cut the pause
    // short.
    FWake.wait_for(lk, std::chrono::milliseconds(FIntervalMs), [this] { return FTerminated; });
  }
}

}  // namespace qb
