// The base player's side of the background music: the time line of the play list, the
// placeholder that fades the music out at the end of the show, the schedule event, the reset
// after a jump and the release at the end of a run.
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowObjectEvents.h"
#include "document/SoundSlideShowObject.h"
#include "media/sound/MusicPlayList.h"
#include "player/BaseSlideShowPlayer.h"
#include "player/HighPriorityEvents.h"

namespace qb {

namespace {
QB_RESOURCESTRING(SMusicFileNotPlayable,
                  "Die Musikdatei \"%s\" fehlt, ist leer oder beschädigt und kann nicht abgespielt werden.")
// The code of the entry (that of a picture that cannot be loaded).
constexpr int32_t kMusicFileNotPlayableCode = 1002;
}  // namespace

TMusicProperties* TBaseSlideShowPlayer::MusicProperties() const {
  return FSlideShow ? dynamic_cast<TMusicProperties*>(FSlideShow->BackgroundMusic()) : nullptr;
}

void TBaseSlideShowPlayer::AddMusicFadeOutObject() {
  TMusicProperties* music = MusicProperties();
  if (!music || !music->CanFadeOutMusic()) return;
  auto* placeholder = New<TDummySlideShowObject>();
  placeholder->SetDuration(music->AutoFadeOutFadeOutDuration);
  auto* action = New<TFadeSoundAction>();
  if (auto* settings = dynamic_cast<TFadeSoundProperties*>(action->Properties())) {
    settings->TargetVolume = 0;
    settings->Duration = placeholder->GetDuration();
    settings->FadeMode = sfmBoth;
  }
  auto* started = New<TSlideShowObjectEventObjectStarted>();
  started->CreateActions()->Add(action);
  placeholder->CreateUsedEvents()->Add(started);
  FSlideShow->Objects()->Add(placeholder);
  FFadeOutSoundObject = placeholder;
}

void TBaseSlideShowPlayer::BuildMusicTimeLine() {
  TMusicProperties* music = MusicProperties();
  if (!music) return;
  TMusicPlayList* playList = music->PlayList();
  playList->ResetPlayList();
  if (music->Enabled) {
    playList->SetPosition(-1);
    if (FSoundSystem) {
      Ref<ISoundListLock> lock = FSoundSystem->LockSoundList();
      if (TSoundList* list = lock->Music()) list->SetMasterVolume(music->MasterVolume);
      lock->UnLock();
    }
  }
  for (int32_t i = 0; i < playList->Count(); ++i) {
    TMusicPlayListItem* item = playList->Items(i);
    FreeAndNil(item->Data);
    item->Data = New<TBackgroundMusicRuntimeData>();
  }
  for (int32_t i = 0; i < playList->Count(); ++i) {
    TMusicPlayListItem* item = playList->Items(i);
    if (!item->GotLength() && !item->SoundObject) {
      // Opening the song once tells its length; a song that does not open plays as silence, and
      // the user hears of it (every such song, also after one whose length stays unknown).
      // (Without a sound system of its own, or with one that plays no sound, as a single-frame
      // player without sound has, the player opens no song, and says nothing of it.)
      if (!item->CreateSoundObject(FSlideShow->RelFilename(item->Filename()), false, FSoundSystem.get()) &&
          FSoundSystem && !FSoundSystem->NoSound() && FIErrorCounter)
        FIErrorCounter->AddError(Format(LoadResString(SMusicFileNotPlayable), item->Filename()),
                                 kMusicFileNotPlayableCode, etWarning);
      item->FreeSoundObject();
    }
  }
  int64_t t = 0;
  for (int32_t i = 0; i < playList->Count(); ++i) {
    TMusicPlayListItem* item = playList->Items(i);
    t += item->WaitToStart;
    RuntimeDataOf(item)->StartTime = static_cast<int32_t>(t);
    if (item->EndPos != 0) {
      t += item->EndPos - item->StartPos;
    } else {
      const int32_t length = item->GetLength();
      // Unknown length: the songs after this one cannot be placed (keep start time -1); the
      // schedule never starts a song of unknown length.
      if (length == -1) break;
      t += length - item->StartPos;
    }
    t += item->WaitForNextDelay;
  }
}

void TBaseSlideShowPlayer::AddBackgroundMusicEvent() {
  auto* e = New<TBackgroundMusicHighPriorityEvent>(this);
  e->SetAutoFree(true);
  AddHighPriorityEvent(e);
}

void TBaseSlideShowPlayer::ResetSynchronizedMusic() {
  TMusicProperties* music = MusicProperties();
  if (!music || !music->Synchronize) return;
  Ref<ISoundListLock> lock;
  if (FSoundSystem) lock = FSoundSystem->LockSoundList();
  music->PlayList()->LockList();
  if (lock && lock->Music()) lock->Music()->Stop();
  music->PlayList()->SetPosition(-1);
  music->PlayList()->UnlockList();
  if (lock) lock->UnLock();
}

void TBaseSlideShowPlayer::ReleaseBackgroundMusic() {
  // The songs' fades leave the event list: its lock first, as everywhere.
  std::lock_guard<std::recursive_mutex> events(FHighPriorityLock);
  if (TMusicProperties* music = MusicProperties()) {
    Ref<ISoundListLock> lock;
    if (FSoundSystem) lock = FSoundSystem->LockSoundList();
    TMusicPlayList* playList = music->PlayList();
    playList->LockList();
    for (int32_t i = 0; i < playList->Count(); ++i) {
      TMusicPlayListItem* item = playList->Items(i);
      item->FreeSoundObject();
      FreeAndNil(item->Data);
    }
    playList->UnlockList();
    if (lock) lock->UnLock();
  }
  for (TFadeBackgroundMusicHighPriorityEvent** f : {&FSoundFader, &FMusicFader})
    if (*f) {
      (*f)->Delete();
      FreeAndNil(*f);
    }
  if (TSlideShowObject* placeholder = FFadeOutSoundObject) {
    FFadeOutSoundObject = nullptr;
    bool inList = false;
    if (FOriginalExpandedSlideShowObjects)
      for (int32_t i = 0; i < FOriginalExpandedSlideShowObjects->Count() && !inList; ++i)
        inList = FOriginalExpandedSlideShowObjects->GetSlideShowObject(i) == placeholder;
    if (inList) {
      FOriginalExpandedSlideShowObjects->Remove(placeholder);
    } else {
      // Moved elsewhere in the show, the show owns it; only a placeholder no list holds is ours.
      bool inShow = false;
      if (FSlideShow)
        for (TSlideShowObject* o = FSlideShow->GetNextSlideShowObject(nullptr); o && !inShow;
             o = FSlideShow->GetNextSlideShowObject(o))
          inShow = o == placeholder;
      if (!inShow) placeholder->Free();
    }
  }
}

}  // namespace qb
