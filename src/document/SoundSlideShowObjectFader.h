#pragma once
// Volume fades on the player's high-priority thread: THighPriorityFadeSoundEvent fades the
// sound of an object, the general sound list, the music list, both lists or the node of a
// list in the volume tree; StartBackgroundMusicFadeDown/Up turn the background music down under
// a sound and up again before it ends. TFadeSoundProperties are the settings of the fade-sound
// action.
#include <cstdint>

#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/settings/Properties.h"

namespace qb {

class TSlideShowObject;
class TSoundList;
class TMusicProperties;

// An event of the high-priority list that belongs to an object (not owned).
class THighPrioritySlideShowObjectEvent : public THighPriorityEvent {
  QB_CLASS(THighPrioritySlideShowObjectEvent, THighPriorityEvent)
 public:
  explicit THighPrioritySlideShowObjectEvent(IBaseSlideShowPlayer* ASlideShowPlayer)
      : THighPriorityEvent(ASlideShowPlayer) {}

  TSlideShowObject* SlideShowObject() const noexcept { return FSlideShowObject; }
  void SetSlideShowObject(TSlideShowObject* Value) noexcept { FSlideShowObject = Value; }

 protected:
  TSlideShowObject* FSlideShowObject = nullptr;
};

// What a fade changes.
enum TSoundFadeMode : uint8_t {
  sfmCurrentSound,    // the sound of the event's object (ISound)
  sfmSound,           // the master volume of the general sound list
  sfmMusic,           // the master volume of the music list
  sfmBoth,            // both lists
  sfmSoundListChild,  // the child volume of SoundList's node in the volume tree
};

class THighPriorityFadeSoundEvent : public THighPrioritySlideShowObjectEvent {
  QB_CLASS(THighPriorityFadeSoundEvent, THighPrioritySlideShowObjectEvent)
 public:
  explicit THighPriorityFadeSoundEvent(IBaseSlideShowPlayer* ASlideShowPlayer)
      : THighPrioritySlideShowObjectEvent(ASlideShowPlayer) {}

  // One step of the fade at the player's show time, with the sound lists locked; true when the
  // fade has reached its end (or has nothing left to fade).
  bool Execute() override;

  int32_t Duration() const noexcept { return FDuration; }
  void SetDuration(int32_t Value) noexcept { FDuration = Value; }
  uint8_t StartVolume() const noexcept { return FStartVolume; }
  // The volume the fade starts from (every target, unless captured at the first execution).
  void SetStartVolume(uint8_t Value) noexcept {
    FStartVolume = Value;
    FMusicStartVolume = Value;
  }
  uint8_t TargetVolume() const noexcept { return FTargetVolume; }
  void SetTargetVolume(uint8_t Value) noexcept { FTargetVolume = Value; }
  // Show time at which the fade starts; -1: at its first execution, which then also takes the
  // current volume of each target as its start volume.
  int32_t StartTime() const noexcept { return FStartTime; }
  void SetStartTime(int32_t Value) noexcept { FStartTime = Value; }
  TSoundFadeMode FadeMode() const noexcept { return FFadeMode; }
  void SetFadeMode(TSoundFadeMode Value) noexcept { FFadeMode = Value; }
  TSoundList* SoundList() const noexcept { return FSoundList; }
  void SetSoundList(TSoundList* Value) noexcept { FSoundList = Value; }

 protected:
  int32_t FDuration = -1;
  uint8_t FStartVolume = 0;
  uint8_t FTargetVolume = 0;
  int32_t FStartTime = -1;
  TSoundFadeMode FFadeMode = sfmBoth;
  TSoundList* FSoundList = nullptr;
  // The start volume of the music list in mode sfmBoth (each list fades from its own volume).
  uint8_t FMusicStartVolume = 0;
};

// The music settings that govern an object's music fades: those of its document, else of the
// running editor's document; nil when there is neither.
TMusicProperties* MusicPropertiesOf(TSlideShowObject* Obj);

// Turns the music down under Obj: nothing (false) when Fader holds an event already; else saves
// the music list's master volume in OldMusicVolume and adds a fade of SoundList's node from its
// current child volume to the low byte of the music fade volume, ending the music fade duration
// after StartTime. Without music settings nothing is faded (false).
bool StartBackgroundMusicFadeDown(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, int32_t StartTime,
                                  TSoundList* SoundList, THighPriorityFadeSoundEvent*& Fader, bool AutoFree,
                                  int32_t& FadeDuration, int32_t& OldMusicVolume);
// Turns the music back up so that it is full when Obj ends (StartTime + Duration): a fader that
// is not auto-free is removed and freed first; the new fade starts at its first execution.
// OldMusicVolume becomes -2.
bool StartBackgroundMusicFadeUp(IBaseSlideShowPlayer* Player, TSlideShowObject* Obj, int32_t StartTime,
                                int32_t Duration, TSoundList* SoundList, THighPriorityFadeSoundEvent*& Fader,
                                bool AutoFree, int32_t& FadeDuration, int32_t& OldMusicVolume);
// Removes Fader from its player's list and frees it; Fader becomes nil.
void FreeFader(THighPriorityFadeSoundEvent*& Fader);

// The settings of the fade-sound action.
class TFadeSoundProperties : public TProperties {
  QB_CLASS(TFadeSoundProperties, TProperties)
 public:
  TFadeSoundProperties() = default;

  std::string PropertyEditorClassName() override;
  // After the base form: TargetVolume (Int32), Duration (Int32), FadeMode (one byte). Streams of
  // file-format versions 1 to 0x303 hold TargetVolume as one byte.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  uint8_t TargetVolume = 255;
  int32_t Duration = 2000;
  TSoundFadeMode FadeMode = sfmBoth;
};

}  // namespace qb
