#pragma once
// A sound system: one layer system with its output set-up, mixer format, master channel group
// and two lists of sounds (music first, sounds second) in a volume tree. The program keeps one
// shared system (registered as ISoundSystem after start-up) and hands every player a new one
// (IOnDemandSoundSystem).
#include <cstdint>
#include <mutex>
#include <string>

#include "core/Units.h"
#include "media/sound/Sounds.h"
#include "media/sound/SoundSystemIntf.h"

namespace qb {

class TSoundSystem : public Implements<TInterfacedObject, IOnDemandSoundSystem, IMasterVolume> {
  QB_CLASS(TSoundSystem, TInterfacedObject)
 public:
  TSoundSystem(const std::string& LibraryName, bool ANoSound);
  ~TSoundSystem() override;

  // ISoundSystem
  TFMODSoundSystemProperties* GetProperties() override { return FProperties; }
  void SetProperties(TFMODSoundSystemProperties* Value) override { FProperties = Value; }
  float GetCurrentTime() override { return FCurrentTime; }
  void SetCurrentTime(float Value) override { FCurrentTime = Value; }
  float GetSoundSliceLength() override { return FSoundSliceLength; }
  bool GetAutoUpdateTime() override { return FAutoUpdateTime; }
  void SetAutoUpdateTime(bool Value) override { FAutoUpdateTime = Value; }
  TOnSoundSystemInitializing GetOnSoundSystemInitializing() override { return FOnSoundSystemInitializing; }
  void SetOnSoundSystemInitializing(TOnSoundSystemInitializing Value) override {
    FOnSoundSystemInitializing = std::move(Value);
  }
  float GetLatency() override { return FLatency; }
  bool NoSound() override;
  bool Initialized() override;
  FMOD_RESULT Initialize(bool ANoSound, int32_t SoundOutputType, int32_t AMixRate, int32_t MaxChannels,
                         int32_t SoundFormat, int32_t OutputChannels, int32_t Resampler,
                         uint32_t AdditionalInitFlags, void* UserParam) override;
  FMOD_RESULT Update() override;
  FMOD_RESULT UpdateNonRealtime() override;
  Ref<ISoundListLock> LockSoundList() override;
  Ref<IFMODRef> FMOD() override { return FFMOD; }
  void StopAll() override;
  void PauseAll() override;
  void UnPauseAll() override;
  FMOD_SYSTEM* Handle() override { return FSystem; }
  int32_t MixRate() override { return FMixRate; }
  int32_t OutChannels() override { return FOutChannels; }
  int32_t SampleFormat() override { return FSampleFormat; }
  // IMasterVolume
  float GetMasterVolume() override;
  void SetMasterVolume(float Value) override;

  TSoundListTree* SoundListTree() const noexcept { return FSoundList; }
  TSoundList* MusicList() const noexcept { return FMusic; }
  TSoundList* SoundsList() const noexcept { return FSound; }
  int32_t OutputInUse() const noexcept { return FOutputInUse; }
  int32_t Driver() const noexcept { return FDriver; }
  uint32_t MixBufferSize() const noexcept { return FMixBufferSize; }
  int32_t MixBufferCount() const noexcept { return FMixBufferCount; }

  // Guards the lists (taken by LockSoundList).
  std::recursive_mutex SoundListLock;

 private:
  // Chooses the output; false when none accepts a 16-bit PCM driver.
  bool SelectOutput(TFMODEx* Fmod, int32_t Requested);
  FMOD_RESULT FailurePath(TFMODEx* Fmod, FMOD_RESULT& Result);

  Ref<IFMODRef> FFMOD;
  TFMODSoundSystemProperties* FProperties = nullptr;
  TFMODSoundSystemProperties* FOwnProperties = nullptr;
  TSoundList* FSound = nullptr;
  TSoundList* FMusic = nullptr;
  float FCurrentTime = 0;
  float FSoundSliceLength = -1.0f;
  bool FAutoUpdateTime = true;
  bool FInitialized = false;
  TSoundListTree* FSoundList = nullptr;
  FMOD_SYSTEM* FSystem = nullptr;
  bool FNoSound;
  int32_t FDriver = 0;
  int32_t FFrequency = 0;
  int32_t FSpeakerMode = snd::SPEAKERMODE_STEREO;
  uint32_t FMixBufferSize = 0;
  int32_t FMixBufferCount = 0;
  int32_t FMixRate = 0;
  int32_t FOutChannels = 0;
  int32_t FSampleFormat = 0;
  int32_t FOutputInUse = snd::OUTPUT_NOSOUND;
  TOnSoundSystemInitializing FOnSoundSystemInitializing;
  float FLatency = 0;
  FMOD_CHANNELGROUP* FMasterChannelGroup = nullptr;
};

// A new system with an empty library name, not initialised.
Ref<ISoundSystem> CreateSoundSystem(bool ANoSound);
// A new system (no-sound false), stored in Result, then Initialize with the other arguments;
// answers Initialize's result.
FMOD_RESULT CreateAndInitializeSoundSystem(bool ANoSound, int32_t SoundOutputType, int32_t MixRate,
                                           int32_t MaxChannels, int32_t SoundFormat, int32_t OutputChannels,
                                           int32_t Resampler, const std::string& LibraryName,
                                           uint32_t AdditionalInitFlags, void* UserParam, Ref<ISoundSystem>& Result);
// The shared system from the interface factory (which raises when none is registered).
Ref<ISoundSystem> GetSoundSystem();
// A DSP tap with the read callback; nil when the layer refuses it. The caller adds and frees it.
FMOD_DSP* CreateReadCallbackDSP(ISoundSystem* SoundSystem, snd::DspReadCallback ReadCallback, bool Bypass,
                                void* UserData, int32_t Channels);

// Queues the registration of the shared system (after initialization) and its removal (after
// run); finalisation releases it.
extern Unit SoundSystemUnit;

}  // namespace qb
