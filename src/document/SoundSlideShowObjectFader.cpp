/*
 * Steps volume fades against the player's show time and sets up the fades that lower and restore
 * background music. The two start functions build an event, hand it to the player's high-priority
 * list and return it through the caller's Fader reference, which the next start call reads to
 * decide what to do. Each Execute then works out the volume from the elapsed time instead of
 * adding increments, so irregular or missed steps do not accumulate error. Volumes are read and
 * written while the sound list lock is held, apart from a fade-up that finds no sound system. The
 * settings class at the end stores a fade's target, duration and mode.
 */
#include "document/SoundSlideShowObjectFader.h"

#include <algorithm>

#include "core/ScopeGuard.h"
#include "document/SlideShow.h"
#include "document/SoundIntf.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/Sounds.h"
#include "streams/plugins/MainApplication.h"

namespace qb {

namespace {

// Numerator / Denominator (Denominator > 0) rounded to the nearest integer, ties to even.
int64_t DivRoundHalfEven(int64_t Numerator, int64_t Denominator) {
  int64_t q = Numerator / Denominator;
  int64_t r = Numerator % Denominator;
  // C++ division truncates toward zero, so a negative remainder is shifted to turn q into the
  // floor. For -7 / 2, q = -3 and r = -1 become q = -4 and r = 1; the tie test below then keeps
  // the even -4.
  if (r < 0) {
    r += Denominator;
    --q;
  }
  const int64_t twice = 2 * r;
  if (twice > Denominator || (twice == Denominator && (q & 1) != 0)) ++q;
  return q;
}

uint8_t ClampVolume(int64_t V) { return static_cast<uint8_t>(V < 0 ? 0 : (V > 255 ? 255 : V)); }

}  // namespace

// ---- THighPriorityFadeSoundEvent ----

bool THighPriorityFadeSoundEvent::Execute() {
  ISoundSystem* system = SoundSystem();
  if (!system || !FSlideShowPlayer) return true;
  Ref<ISoundListLock> lock = system->LockSoundList();
  // Declared after the lock reference, so it runs first on every return path, while that reference
  // is still held.
  auto unlock = Finally([&] { lock->UnLock(); });
  // The duration is the divisor in the blend below, so zero or a negative value becomes 1.
  if (FDuration < 1) FDuration = 1;
  const int32_t now = FSlideShowPlayer->GetSlideShowTime();
  const bool capture = FStartTime == -1;
  if (capture) FStartTime = now;
  int64_t e = static_cast<int64_t>(now) - FStartTime;
  // A start time still ahead holds the start volume, and a late step is held at the end, so the
  // blend never overshoots.
  if (e < 0) e = 0;
  if (e > FDuration) e = FDuration;
  const bool finished = e >= FDuration;
  auto faded = [&](uint8_t Start) {
    // A weighted mean in 64 bits, since e is int64_t. From 200 to 50 over 1000 with e = 250: (750
    // * 200 + 250 * 50) / 1000 = 162.5, rounded to the even 162. At e = FDuration the result is
    // exactly the target.
    return ClampVolume(DivRoundHalfEven((FDuration - e) * Start + e * FTargetVolume, FDuration));
  };
  switch (FFadeMode) {
    case sfmCurrentSound: {
      Ref<ISound> sound = FSlideShowObject ? Query<ISound>(static_cast<ISlideShowObject*>(FSlideShowObject)) : nullptr;
      TSlideShowSound* s = sound ? sound->GetSound() : nullptr;
      // An object without a sound ends the fade at once.
      if (!s) return true;
      // The sound's own volume: its list and the volume tree are applied on top of it.
      if (capture) FStartVolume = ClampVolume(s->GetOwnVolume());
      s->SetVolume(faded(FStartVolume));
      break;
    }
    case sfmSound:
    case sfmMusic:
    case sfmBoth: {
      if (FFadeMode != sfmMusic) {
        TSoundList* list = lock->Sound();
        if (capture) FStartVolume = ClampVolume(list->GetMasterVolume(false));
        list->SetMasterVolume(faded(FStartVolume));
      }
      if (FFadeMode != sfmSound) {
        TSoundList* list = lock->Music();
        // Each list fades from its own volume: the music must not jump to the sound list's.
        if (capture) FMusicStartVolume = ClampVolume(list->GetMasterVolume(false));
        list->SetMasterVolume(faded(FFadeMode == sfmBoth ? FMusicStartVolume : FStartVolume));
        if (capture && FFadeMode == sfmMusic) FStartVolume = FMusicStartVolume;
      }
      break;
    }
    case sfmSoundListChild:
      // Without a list nothing is changed, but the event still runs until its duration has passed.
      if (!FSoundList) break;
      if (capture) FStartVolume = ClampVolume(FSoundList->GetChildVolume());
      FSoundList->SetChildVolume(faded(FStartVolume));
      break;
  }
  return finished;
}

// ---- music fades of objects ----

TMusicProperties* MusicPropertiesOf(TSlideShowObject* Obj) {
  TSlideShow* show = Obj ? Obj->FindOwnerSlideShow() : nullptr;
  if (!show) {
    if (Ref<IMainApplication> app = GetMainApplication())
      if (Ref<ISlideShowDocument> doc = Query<ISlideShowDocument>(app->GetDocument())) {
        Ref<IInterface> slideShow = doc->GetSlideShow();
        TObject* obj = GetSelfObject(slideShow.get());
        // The interface may not yield its implementing object directly; its tree node is then
        // asked for it.
        if (!obj)
          if (Ref<ITree> tree = Query<ITree>(slideShow)) obj = tree->Self();
        show = dynamic_cast<TSlideShow*>(obj);
      }
  }
  return show ? dynamic_cast<TMusicProperties*>(show->BackgroundMusic()) : nullptr;
}

void FreeFader(THighPriorityFadeSoundEvent*& Fader) {
  if (!Fader) return;
  THighPriorityFadeSoundEvent* f = Fader;
  // The caller's pointer is cleared before the event goes, and the event leaves the list before
  // its memory is freed.
  Fader = nullptr;
  f->Delete();
  f->Free();
}

namespace {

// Only builds the event; the caller adds it to the player. The child volume is read here, so
// callers with a sound system hold the list lock around this call.
THighPriorityFadeSoundEvent* NewChildFade(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, int32_t StartTime,
                                          int32_t Duration, TSoundList* SoundList, uint8_t Target, bool AutoFree) {
  auto* fade = New<THighPriorityFadeSoundEvent>(Player);
  fade->SetSlideShowObject(Obj);
  fade->SetStartTime(StartTime);
  fade->SetSoundList(SoundList);
  fade->SetDuration(Duration);
  fade->SetStartVolume(ClampVolume(SoundList ? SoundList->GetChildVolume() : 255));
  fade->SetTargetVolume(Target);
  fade->SetFadeMode(sfmSoundListChild);
  fade->SetAutoFree(AutoFree);
  return fade;
}

}  // namespace

bool StartBackgroundMusicFadeDown(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, int32_t StartTime,
                                  TSoundList* SoundList, THighPriorityFadeSoundEvent*& Fader, bool AutoFree,
                                  int32_t& FadeDuration, int32_t& OldMusicVolume) {
  // An occupied Fader means a fade was already started for this caller; the output parameters are
  // then left untouched.
  if (Fader || !Player) return false;
  TMusicProperties* music = MusicPropertiesOf(Obj);
  ISoundSystem* system = Player->GetSoundSystem();
  if (!music || !system) return false;
  THighPriorityFadeSoundEvent* fade;
  {
    Ref<ISoundListLock> lock = system->LockSoundList();
    OldMusicVolume = lock->Music()->GetMasterVolume(false);
    const int32_t duration = music->BackgroundMusicFadeDuration - (Player->GetSlideShowTime() - StartTime);
    const auto target = static_cast<uint8_t>(music->BackgroundMusicFadeVolume & 0xFF);
    fade = NewChildFade(Player, Obj, StartTime, duration, SoundList, target, AutoFree);
    // A show started or resumed past the fade's end has the music down from its first frame, as
    // one played to this point has.
    if (duration <= 0 && SoundList) SoundList->SetChildVolume(target);
    lock->UnLock();
  }
  Fader = fade;
  // Added only after the list lock has been released, as in the fade-up.
  Player->AddHighPriorityEvent(fade);
  FadeDuration = std::max(fade->Duration(), 0);
  return true;
}

bool StartBackgroundMusicFadeUp(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, int32_t StartTime,
                                int32_t Duration, TSoundList* SoundList, THighPriorityFadeSoundEvent*& Fader,
                                bool AutoFree, int32_t& FadeDuration, int32_t& OldMusicVolume) {
  if (!Player) return false;
  if (Fader) {
    // Only a fader that is not auto-free is freed here; for an auto-free one just the reference is
    // dropped.
    if (!Fader->AutoFree()) FreeFader(Fader);
    Fader = nullptr;
  }
  THighPriorityFadeSoundEvent* fade;
  {
    ISoundSystem* system = Player->GetSoundSystem();
    Ref<ISoundListLock> lock = system ? system->LockSoundList() : nullptr;
    // With start 5000, duration 10000 and show time 13000 the fade gets 2000. The start time -1
    // makes the first Execute take the current time and child volume, so a fade-up begun midway
    // through a fade-down continues from the level reached.
    fade = NewChildFade(Player, Obj, -1, StartTime + Duration - Player->GetSlideShowTime(), SoundList, 255, AutoFree);
    if (lock) lock->UnLock();
  }
  Fader = fade;
  Player->AddHighPriorityEvent(fade);
  FadeDuration = fade->Duration();
  OldMusicVolume = -2;
  return true;
}

// ---- TFadeSoundProperties ----

std::string TFadeSoundProperties::PropertyEditorClassName() {
  return inherited::PropertyEditorClassName() + "\r\nTSoundFadeEventPropertyEditorFrame";
}

bool TFadeSoundProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  try {
    // The order and widths here must match LoadFromKVFStream; the byte-sized volume is written as
    // a full integer.
    KVF.WriteInteger(TargetVolume);
    KVF.WriteInteger(Duration);
    KVF.WriteByte(static_cast<uint8_t>(FadeMode));
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TFadeSoundProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  try {
    // Copies of the settings are framed as streams of version 0: they hold the current layout.
    const int32_t version = KVF.GetFileFormatVersion();
    const uint8_t target =
        (version != 0 && version < 0x304) ? KVF.ReadByte() : static_cast<uint8_t>(KVF.ReadInteger() & 0xFF);
    const int32_t duration = KVF.ReadInteger();
    const uint8_t mode = KVF.ReadByte();
    // Rejects a byte beyond the last mode, which would match no case in Execute. The fields are
    // assigned only after every read has succeeded, so a failed load leaves these three settings
    // unchanged.
    if (mode > sfmSoundListChild) return false;
    TargetVolume = target;
    Duration = duration;
    FadeMode = static_cast<TSoundFadeMode>(mode);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
