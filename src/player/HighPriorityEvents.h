#pragma once
// The player's high-priority events: linear volume fades over the music clock
// (TFadeBackgroundMusicHighPriorityEvent), the background-music schedule that starts, fades and
// stops the songs of the show's play list along the music clock (TBackgroundMusicHighPriorityEvent)
// and the thread that window-based players use to run the events every 50 ms
// (THighPriorityEventsThread).
//
// Lock order, everywhere: the event list's lock, then the sound system's list lock, then the play
// list's lock. Nobody may wait for the events thread while holding the sound lists' lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "document/SoundSlideShowObjectFader.h"
#include "playerapi/SlideShowPlayerIntf.h"

namespace qb {

class TBaseSlideShowPlayer;
class TSlideShowSound;
class TMusicPlayListItem;
class TMusicPlayList;
class TMusicProperties;
struct ISoundListLock;

// Fades linearly over the player's music clock: one sound, the sound list's or the music list's
// master volume, or both lists. The start volumes and the start time are taken at the first run.
class TFadeBackgroundMusicHighPriorityEvent : public THighPriorityEvent {
  QB_CLASS(TFadeBackgroundMusicHighPriorityEvent, THighPriorityEvent)
 public:
  // ASound only for sfmCurrentSound (not owned). SoundEndTime: music time at which the faded
  // sound ends (-1: not bounded); a fade that would outlast its sound is advanced so that it
  // reaches its target when the sound ends.
  TFadeBackgroundMusicHighPriorityEvent(TBaseSlideShowPlayer* ASlideShowPlayer, int32_t ADuration,
                                        int32_t ATargetVolume, TSlideShowSound* ASound, TSoundFadeMode AFadeMode,
                                        int32_t SoundEndTime = -1);

  // One step at the current music time under the sound lists' lock; true once the target is
  // reached (at once without a sound system).
  bool Execute() override;

  int32_t TargetVolume() const noexcept { return FTargetVolume; }
  int32_t Duration() const noexcept { return FDuration; }
  int32_t StartTime() const noexcept { return FStartTime; }
  TSlideShowSound* Sound() const noexcept { return FSound; }
  TSoundFadeMode FadeMode() const noexcept { return FFadeMode; }

 private:
  TBaseSlideShowPlayer* FPlayer;
  int32_t FDuration;
  int32_t FSoundStartVolume = 0;
  int32_t FMusicStartVolume = 0;
  int32_t FTargetVolume;
  int32_t FStartTime = -1;
  TSlideShowSound* FSound;
  TSoundFadeMode FFadeMode;
  int32_t FSoundEndTime;
  bool FAtOnce;  // a duration of 0 or less reaches the target at the first run
};

// What the schedule keeps per song (in the play-list item's Data).
class TBackgroundMusicRuntimeData : public TObject {
  QB_CLASS(TBackgroundMusicRuntimeData, TObject)
 public:
  TBackgroundMusicRuntimeData() = default;
  // Takes a fader still running out of its player's list and frees it.
  ~TBackgroundMusicRuntimeData() override;
  // Removes the fader from its player's list, frees it and clears both flags.
  void FreeSoundFader();

  int32_t StartTime = -1;  // ms on the music clock within one pass of the list; -1: never starts
  TFadeBackgroundMusicHighPriorityEvent* SoundFader = nullptr;  // owned
  bool FadingIn = false;
  bool FadingOut = false;
};

// The run-time data of a play-list item, or nil.
TBackgroundMusicRuntimeData* RuntimeDataOf(TMusicPlayListItem* Item);
// Where the item's song ends on the music clock within one pass: -1 when its length is not
// known or it has no start time.
int32_t PlayEndOf(TMusicPlayListItem* Item);
// The length of one pass of the play list: the songs before the first one of unknown length
// with their waits and delays, the delay after the last of them included (when it is a pause);
// the songs from that one on never play.
int32_t ScheduledPlayListLength(TMusicPlayList* PlayList);

// Plays the show's background-music play list along the music clock. Created by InitSlideShow
// with AutoFree set; done when music is off, the list is empty or of no length, or (without
// AutoRepeatList) after the first pass.
class TBackgroundMusicHighPriorityEvent : public THighPriorityEvent {
  QB_CLASS(TBackgroundMusicHighPriorityEvent, THighPriorityEvent)
 public:
  explicit TBackgroundMusicHighPriorityEvent(TBaseSlideShowPlayer* ASlideShowPlayer);
  bool Execute() override;

  // The play-list items that are playing (not owned).
  const std::vector<TMusicPlayListItem*>& CurrentSounds() const noexcept { return FCurrentSounds; }
  int32_t PlayListLength() const noexcept { return FPlayListLength; }
  int32_t LoopCount() const noexcept { return FLoopCount; }

 private:
  void StartDueSongs(TMusicProperties* Music, ISoundListLock* Lock, int32_t T);
  bool StartSong(TMusicProperties* Music, ISoundListLock* Lock, TMusicPlayListItem* Item, int32_t Offset);
  // PassStart: the music time at which the current pass of the list began.
  void StopEndedSongs(ISoundListLock* Lock, int32_t T, int32_t PassStart);
  void StopAllSongs(TMusicPlayList* PlayList);
  bool IsCurrent(TMusicPlayListItem* Item) const;

  TBaseSlideShowPlayer* FPlayer;
  std::vector<TMusicPlayListItem*> FCurrentSounds;
  int32_t FPlayListLength = -2;
  int32_t FLoopCount = 0;
};

// Runs a player's high-priority events and its sound system's update every 50 ms on a thread of
// its own. The owner clears the player (SetSlideShowPlayer(nullptr)) and calls Stop before the
// player goes; Stop waits for the thread.
class THighPriorityEventsThread {
 public:
  explicit THighPriorityEventsThread(TBaseSlideShowPlayer* ASlideShowPlayer, int32_t IntervalMs = 50);
  ~THighPriorityEventsThread();
  THighPriorityEventsThread(const THighPriorityEventsThread&) = delete;
  THighPriorityEventsThread& operator=(const THighPriorityEventsThread&) = delete;

  void Start();
  // Asks the thread to end and waits for it (nothing when it does not run).
  void Stop();
  void SetSlideShowPlayer(TBaseSlideShowPlayer* Value) noexcept { FPlayer.store(Value); }
  TBaseSlideShowPlayer* SlideShowPlayer() const noexcept { return FPlayer.load(); }
  // Rounds run so far.
  int64_t Rounds() const noexcept { return FRounds.load(); }

 private:
  void Execute();

  std::atomic<TBaseSlideShowPlayer*> FPlayer;
  int32_t FIntervalMs;
  std::thread FThread;
  std::mutex FWakeLock;
  std::condition_variable FWake;
  bool FTerminated = false;
  std::atomic<int64_t> FRounds{0};
};

}  // namespace qb
