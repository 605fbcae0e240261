#pragma once
// The interfaces of a sound system and its settings object.
#include <cstdint>
#include <functional>

#include "media/sound/FMODBinding.h"
#include "streams/settings/Properties.h"

namespace qb {

class TSoundList;
class TSoundListTree;

// Stages at which the owner of a sound system may change its set-up.
enum TSoundSystemInitStage : uint8_t { sisSetMixBufferSize };
// For sisSetMixBufferSize, Data points at two Int32 (buffer length in samples, buffer count);
// answering true means both were filled and replace the system's choice.
using TOnSoundSystemInitializing = std::function<bool(TSoundSystemInitStage InitStage, void* Data)>;

// The settings of one sound system.
class TFMODSoundSystemProperties : public TProperties {
  QB_CLASS(TFMODSoundSystemProperties, TProperties)
 public:
  TFMODSoundSystemProperties() = default;
  // The init flags the settings add (none).
  uint32_t GenerateInitFlag() const noexcept { return 0; }

  int32_t MaxChannels = 32;
  int32_t MixRate = 44100;
  bool SoftwareMidi = false;
  bool GlobalFocus = true;
  bool OutputFX = true;
  uint8_t SoundVolume = 255;
  uint8_t MusicVolume = 255;
  bool NoSound = false;
  int32_t SoundMixBuffer = 0;  // samples; 0: the system chooses
  int32_t NumMixBuffers = 0;   // 0: the system chooses
};

// Locked access to a sound system's lists; the lock is held until UnLock or the last release.
struct ISoundListLock : IInterface {
  QB_INTERFACE(ISoundListLock, IInterface, "{9F85CC00-F70B-4213-8B76-292ABF253AEA}")
  virtual TSoundListTree* SoundList() = 0;
  virtual TSoundList* Music() = 0;
  virtual TSoundList* Sound() = 0;
  virtual void UnLock() = 0;
};

struct ISoundSystem : IInterface {
  QB_INTERFACE(ISoundSystem, IInterface, "{6E4C4738-5520-47C4-A01F-8964421491D2}")
  virtual TFMODSoundSystemProperties* GetProperties() = 0;
  virtual void SetProperties(TFMODSoundSystemProperties* Value) = 0;
  virtual float GetCurrentTime() = 0;
  virtual void SetCurrentTime(float Value) = 0;
  virtual float GetSoundSliceLength() = 0;
  virtual bool GetAutoUpdateTime() = 0;
  virtual void SetAutoUpdateTime(bool Value) = 0;
  virtual TOnSoundSystemInitializing GetOnSoundSystemInitializing() = 0;
  virtual void SetOnSoundSystemInitializing(TOnSoundSystemInitializing Value) = 0;
  virtual float GetLatency() = 0;
  virtual bool NoSound() = 0;
  virtual bool Initialized() = 0;
  virtual FMOD_RESULT Initialize(bool ANoSound, int32_t SoundOutputType, int32_t MixRate, int32_t MaxChannels,
                                 int32_t SoundFormat, int32_t OutputChannels, int32_t Resampler,
                                 uint32_t AdditionalInitFlags, void* UserParam) = 0;
  virtual FMOD_RESULT Update() = 0;
  virtual FMOD_RESULT UpdateNonRealtime() = 0;
  virtual Ref<ISoundListLock> LockSoundList() = 0;
  virtual Ref<IFMODRef> FMOD() = 0;
  virtual void StopAll() = 0;
  virtual void PauseAll() = 0;
  virtual void UnPauseAll() = 0;
  virtual FMOD_SYSTEM* Handle() = 0;
  virtual int32_t MixRate() = 0;
  virtual int32_t OutChannels() = 0;
  virtual int32_t SampleFormat() = 0;
};

// A new sound system per request of the interface factory.
struct IOnDemandSoundSystem : ISoundSystem {
  QB_INTERFACE(IOnDemandSoundSystem, ISoundSystem, "{973A152C-99DF-4185-A97C-F3BE28776A8E}")
};

// The master channel group's volume, 0.0 (silent) to 1.0 (full).
struct IMasterVolume : IInterface {
  QB_INTERFACE(IMasterVolume, IInterface, "{481240F6-A7ED-4D94-BCC2-2EEFDC80596B}")
  virtual float GetMasterVolume() = 0;
  virtual void SetMasterVolume(float Value) = 0;
};

}  // namespace qb
