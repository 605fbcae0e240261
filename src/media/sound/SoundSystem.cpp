/*
 * Runs the FMOD library behind ISoundSystem and provides the one system the program shares.
 * Initialize creates the FMOD system, lets SelectOutput find a working output and driver, sets
 * buffers and format and starts the mixer; a failure before the mixer runs goes through
 * FailurePath. Music and other sounds are kept in two separate lists of one tree. Calls into the
 * library are made under a TFMODLock. The unit's start-up hook builds the shared system from the
 * program settings and registers it with the interface factory, where GetSoundSystem looks for it.
 */
#include "media/sound/SoundSystem.h"

#include <cstring>
#include <vector>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "platform/Registry.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/files/FileSystemTools.h"
#include "streams/settings/ProgramProperties.h"
#include "streams/settings/SoundSystemProperties.h"

namespace qb {

namespace {

// The outputs tried in order for a requested output type (1 counts as 0 already).
std::vector<int32_t> OutputCandidates(int32_t Requested) {
  // SelectOutput tries the returned types from left to right. The wanted device type comes first
  // and the others are fallbacks; type 8 is offered only when the Windows test succeeds, so a
  // WASAPI request otherwise starts with 6.
  const bool platformTest = IsWinVistaOrLater();
  switch (Requested) {
    case snd::OUTPUT_AUTODETECT:
      return platformTest ? std::vector<int32_t>{0, 8, 6, 7, 2} : std::vector<int32_t>{0, 7, 6, 2};
    // These types have no fallback: a request to render without a device must not end up as live
    // playback.
    case snd::OUTPUT_WAVWRITER:
    case snd::OUTPUT_NOSOUND_NRT:
    case snd::OUTPUT_WAVWRITER_NRT: return {Requested};
    case snd::OUTPUT_DSOUND: return {6, 7, 2};
    case snd::OUTPUT_WINMM: return {7, 6, 2};
    case snd::OUTPUT_WASAPI: return platformTest ? std::vector<int32_t>{8, 6, 7, 2} : std::vector<int32_t>{6, 7, 2};
    default: return {2};
  }
}

bool IsNonRealtime(int32_t Output) { return Output == snd::OUTPUT_NOSOUND_NRT || Output == snd::OUTPUT_WAVWRITER_NRT; }

}  // namespace

// With ANoSound set no library reference is taken; NoSound then answers true and Initialize
// refuses to run. The music list is the first top-level entry of the tree and the sound list the
// second.
TSoundSystem::TSoundSystem(const std::string& LibraryName, bool ANoSound) : FNoSound(ANoSound) {
  FOwnProperties = New<TFMODSoundSystemProperties>();
  FProperties = FOwnProperties;
  FProperties->NoSound = FNoSound;
  FSoundList = New<TSoundListTree>();
  FMusic = FSoundList->AddTopLevel()->GetSoundList();
  FSound = FSoundList->AddTopLevel()->GetSoundList();
  if (!FNoSound) FFMOD = GetFMODRef(LibraryName);
}

TSoundSystem::~TSoundSystem() {
  // The list pointers are dropped before the tree they came from is freed further down.
  FSound = nullptr;
  FMusic = nullptr;
  if (FFMOD && FSystem) {
    try {
      TFMODLock lock(FFMOD.get());
      // The entry point is tested before the call, since it is null when the library did not
      // supply it.
      if (lock.FMod()->FMOD_System_Release) ErrCheckContext(lock.FMod()->FMOD_System_Release(FSystem), "FMODSystem.Release");
    } catch (...) {
      // Destruction goes on whatever releasing raised.
    }
    FSystem = nullptr;
  }
  try {
    FreeAndNil(FSoundList);
    FreeAndNil(FOwnProperties);
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

// Initialize calls this while holding a TFMODLock, so that lock must allow the same thread to take
// it again.
bool TSoundSystem::NoSound() {
  if (!FFMOD || FNoSound) return true;
  TFMODLock lock(FFMOD.get());
  return lock.FMod()->NoSound();
}

// A silent system counts as initialised, so true does not guarantee that FSystem is set.
bool TSoundSystem::Initialized() {
  if (NoSound()) return true;
  TFMODLock lock(FFMOD.get());
  return lock.FMod()->Loaded() && FSystem != nullptr;
}

// Leaves FOutputInUse and FDriver describing the choice. The first type with a driver that offers
// 16-bit PCM and can be selected wins; false means that no candidate worked, and Initialize then
// gives the system up.
bool TSoundSystem::SelectOutput(TFMODEx* Fmod, int32_t Requested) {
  FOutputInUse = snd::OUTPUT_NOSOUND;
  FDriver = 0;
  for (int32_t type : OutputCandidates(Requested)) {
    if (Fmod->FMOD_System_SetOutput(FSystem, type) != FMOD_OK) continue;
    // Asks back for the type in use, because the autodetect request is no concrete output.
    Fmod->FMOD_System_GetOutput(FSystem, &FOutputInUse);
    // File writers and non-realtime outputs need no sound device, so the driver search is skipped.
    if (Requested == snd::OUTPUT_WAVWRITER || IsNonRealtime(Requested)) {
      FDriver = 0;
      return true;
    }
    int32_t drivers = 0;
    if (Fmod->FMOD_System_GetNumDrivers(FSystem, &drivers) != FMOD_OK) continue;
    for (int32_t i = 0; i < drivers; ++i) {
      uint32_t caps = 0;
      int32_t rate = 0, speakerMode = 0;
      if (Fmod->FMOD_System_GetDriverCaps(FSystem, i, &caps, &rate, &speakerMode) != FMOD_OK ||
          !(caps & snd::CAPS_OUTPUT_FORMAT_PCM16)) {
        continue;
      }
      if (Fmod->FMOD_System_SetDriver(FSystem, i) == FMOD_OK) {
        FDriver = i;
        return true;
      }
      // Reached when a suitable driver could not be selected: the remaining drivers of this type
      // are skipped and the next type is tried.
      break;
    }
  }
  FDriver = 0;
  return false;
}

// Releases the half-built system and clears the pointer, so the destructor does not release it
// again and Initialize can be called once more. For use before FInitialized is set.
FMOD_RESULT TSoundSystem::FailurePath(TFMODEx* Fmod, FMOD_RESULT& Result) {
  ErrCheckStore(Fmod->FMOD_System_Release(FSystem), Result, "FMODSystem.Release");
  FSystem = nullptr;
  return Result;
}

// Zero stands for a default: the rate from the properties, 32 channels, 16-bit PCM and two output
// channels. FMOD wants output, driver, speaker mode, buffer size and software format set before
// its init call, so these steps cannot move behind it.
FMOD_RESULT TSoundSystem::Initialize(bool ANoSound, int32_t SoundOutputType, int32_t AMixRate, int32_t MaxChannels,
                                     int32_t SoundFormat, int32_t OutputChannels, int32_t Resampler,
                                     uint32_t AdditionalInitFlags, void* /*UserParam*/) {
  // Tested before the lock, which needs a library reference to work on.
  if (!FFMOD) return FMOD_ERR_INITIALIZATION;
  TFMODLock lock(FFMOD.get());
  TFMODEx* fmod = lock.FMod();
  // A second initialisation changes nothing (the system in use is kept, not orphaned).
  if (FInitialized && FSystem) return FMOD_ERR_INITIALIZATION;
  // Set before NoSound is asked below, so that a call with ANoSound true stops there without
  // creating an FMOD system.
  FNoSound = ANoSound;
  FSpeakerMode = OutputChannels == 1 ? snd::SPEAKERMODE_MONO : snd::SPEAKERMODE_STEREO;
  FSystem = nullptr;
  FMOD_RESULT result = FMOD_ERR_INITIALIZATION;
  if (SoundOutputType == snd::OUTPUT_UNKNOWN) SoundOutputType = snd::OUTPUT_AUTODETECT;
  if (NoSound() || !fmod->Loaded()) return result;
  if (!ErrCheckStore(fmod->FMOD_System_Create(&FSystem), result, "FMODSystem.Create")) {
    FSystem = nullptr;
    return result;
  }
  uint32_t version = 0;
  if (!ErrCheckStore(fmod->FMOD_System_GetVersion(FSystem, &version), result, "FMODSystem.GetVersion") ||
      version < snd::SOUND_LAYER_VERSION) {
    return FailurePath(fmod, result);
  }
  if (!SelectOutput(fmod, SoundOutputType)) return FailurePath(fmod, result);
  uint32_t caps = 0;
  int32_t panelSpeakerMode = 0;
  if (!ErrCheckStore(fmod->FMOD_System_GetDriverCaps(FSystem, FDriver, &caps, &FFrequency, &panelSpeakerMode), result,
                     "FMODSystem.GetDriverCaps") ||
      !ErrCheckStore(fmod->FMOD_System_SetSpeakerMode(FSystem, FSpeakerMode), result, "FMODSystem.SetSpeakerMode")) {
    return FailurePath(fmod, result);
  }
  uint32_t bufferLength = 0;
  int32_t bufferCount = 0;
  if (!ErrCheckStore(fmod->FMOD_System_GetDSPBufferSize(FSystem, &bufferLength, &bufferCount), result,
                     "FMODSystem.GetDSPBufferSize")) {
    return FailurePath(fmod, result);
  }
  uint32_t initFlags = 0;
  // Non-realtime outputs keep the buffer sizes FMOD reported and get no init flags from the
  // properties.
  if (!IsNonRealtime(FOutputInUse)) {
    if (Ref<IApplicationInfo> info = TryCreateInterfaceOf<IApplicationInfo>()) {
      const std::string key = info->RegPath();
      // A registry value replaces the one in the properties; the present property value is passed
      // along as the default.
      FProperties->SoundMixBuffer =
          ReadRegistryDWord(platform::HKEY_CURRENT_USER, key, "SoundMixBufferSize", FProperties->SoundMixBuffer);
      FProperties->NumMixBuffers =
          ReadRegistryDWord(platform::HKEY_CURRENT_USER, key, "NumMixBuffers", FProperties->NumMixBuffers);
    }
    // A length from the settings comes first, then 1024 by 10 for emulated hardware, then FMOD's
    // own values. The count can be overridden separately: emulated hardware with NumMixBuffers 4
    // gets 1024 by 4.
    if (FProperties->SoundMixBuffer != 0) {
      bufferLength = static_cast<uint32_t>(FProperties->SoundMixBuffer);
    } else if (caps & snd::CAPS_HARDWARE_EMULATED) {
      bufferLength = 1024;
      bufferCount = 10;
    }
    if (FProperties->NumMixBuffers != 0) bufferCount = FProperties->NumMixBuffers;
    initFlags = FProperties->GenerateInitFlag();
  }
  if (FOnSoundSystemInitializing) {
    // Holds a reference to this object while foreign code runs, so the handler cannot cause it to
    // be deleted by releasing its own. The changed sizes are used only if the handler returns
    // true.
    Ref<ISoundSystem> hold(this);
    int32_t sizes[2] = {static_cast<int32_t>(bufferLength), bufferCount};
    if (FOnSoundSystemInitializing(sisSetMixBufferSize, sizes)) {
      bufferLength = static_cast<uint32_t>(sizes[0]);
      bufferCount = sizes[1];
    }
  }
  if (!ErrCheckStore(fmod->FMOD_System_SetDSPBufferSize(FSystem, bufferLength, bufferCount), result,
                     "FMODSystem.SetDSPBufferSize")) {
    return FailurePath(fmod, result);
  }
  if (AMixRate != 0) {
    FMixRate = AMixRate;
    FProperties->MixRate = AMixRate;
  } else {
    FMixRate = FProperties->MixRate;
  }
  int32_t channels = 32;
  if (MaxChannels != 0) {
    channels = MaxChannels;
    FProperties->MaxChannels = MaxChannels;
  }
  FSampleFormat = SoundFormat != 0 ? SoundFormat : snd::FORMAT_PCM16;
  FOutChannels = OutputChannels != 0 ? OutputChannels : 2;
  // The chain stops at the first failing step. The buffer sizes are read back after init, because
  // the timing below has to rest on the values in force rather than those asked for.
  if (!ErrCheckStore(fmod->FMOD_System_SetSoftwareFormat(FSystem, FMixRate, FSampleFormat, FOutChannels, 6, Resampler),
                     result, "FMODSystem.SetSoftwareFormat") ||
      !ErrCheckStore(fmod->FMOD_System_SetSpeakerMode(FSystem, FSpeakerMode), result, "FMODSystem.SetSpeakerMode") ||
      !ErrCheckStore(fmod->FMOD_System_Init(FSystem, channels, initFlags | AdditionalInitFlags, nullptr), result,
                     "FMODSystem.Init") ||
      !ErrCheckStore(fmod->FMOD_System_GetDSPBufferSize(FSystem, &FMixBufferSize, &FMixBufferCount), result,
                     "FMODSystem.GetDSPBufferSize")) {
    return FailurePath(fmod, result);
  }
  // From here on the system is kept: a later failure appears in the result but no longer releases
  // anything.
  FInitialized = true;
  // Format check: every output of the layer honours the requested rate; the mixer's rate is
  // taken as it is (a differing rate raises nothing, so the system stays usable).
  int32_t rate = 0, format = 0, outCh = 0, inCh = 0, resampler = 0, bits = 0;
  if (ErrCheckStore(fmod->FMOD_System_GetSoftwareFormat(FSystem, &rate, &format, &outCh, &inCh, &resampler, &bits),
                    result, "FMODSystem.GetSoftwareFormat")) {
    FMixRate = rate;
  }
  // Length of one mixer block in milliseconds, worked out after FMixRate has taken the mixer's
  // real rate. 1024 samples at 48000 Hz give about 21.3 ms, and four such buffers a latency of
  // about 85.3 ms.
  FSoundSliceLength = static_cast<float>(static_cast<float>(FMixBufferSize) / static_cast<float>(FMixRate) * 1000.0f);
  FLatency = static_cast<float>(FMixBufferCount) * FSoundSliceLength;
  FProperties->NoSound = FOutputInUse == snd::OUTPUT_NOSOUND || FOutputInUse == snd::OUTPUT_NOSOUND_NRT;
  ErrCheckStore(fmod->FMOD_System_GetMasterChannelGroup(FSystem, &FMasterChannelGroup), result,
                "FMODSystem.GetMasterChannelGroup");
  return result;
}

FMOD_RESULT TSoundSystem::Update() {
  if (NoSound()) return FMOD_OK;
  TFMODLock lock(FFMOD.get());
  return lock.FMod()->FMOD_System_Update(FSystem);
}

FMOD_RESULT TSoundSystem::UpdateNonRealtime() {
  const FMOD_RESULT r = Update();
  if (FAutoUpdateTime) FCurrentTime += FSoundSliceLength;
  return r;
}

Ref<ISoundListLock> TSoundSystem::LockSoundList() { return Ref<ISoundListLock>(New<TSoundListLock>(this)); }

void TSoundSystem::StopAll() {
  FMusic->Stop();
  FSound->Stop();
}

void TSoundSystem::PauseAll() {
  FMusic->Pause(true);
  FSound->Pause(true);
}

void TSoundSystem::UnPauseAll() {
  FMusic->Pause(false);
  FSound->Pause(false);
}

float TSoundSystem::GetMasterVolume() {
  // The group is set only at the end of Initialize, so without one there is no volume to read, and
  // with one FFMOD is known to be present.
  if (!FMasterChannelGroup) return 0.0f;
  TFMODLock lock(FFMOD.get());
  float v = 0.0f;
  lock.FMod()->FMOD_ChannelGroup_GetVolume(FMasterChannelGroup, &v);
  return v;
}

void TSoundSystem::SetMasterVolume(float Value) {
  if (!FMasterChannelGroup) return;
  TFMODLock lock(FFMOD.get());
  lock.FMod()->FMOD_ChannelGroup_SetVolume(FMasterChannelGroup, Value);
}

// ---- routines -------------------------------------------------------------------------------

Ref<ISoundSystem> CreateSoundSystem(bool ANoSound) {
  // The system is only constructed; the caller still has to call Initialize.
  return Ref<ISoundSystem>(New<TSoundSystem>(std::string(), ANoSound));
}

FMOD_RESULT CreateAndInitializeSoundSystem(bool ANoSound, int32_t SoundOutputType, int32_t MixRate,
                                           int32_t MaxChannels, int32_t SoundFormat, int32_t OutputChannels,
                                           int32_t Resampler, const std::string& LibraryName,
                                           uint32_t AdditionalInitFlags, void* UserParam, Ref<ISoundSystem>& Result) {
  // Built with false so that the library is referenced in either case; ANoSound takes effect in
  // Initialize. Result is set even when initialisation fails, so callers must look at the returned
  // code.
  Result = Ref<ISoundSystem>(New<TSoundSystem>(LibraryName, false));
  return Result->Initialize(ANoSound, SoundOutputType, MixRate, MaxChannels, SoundFormat, OutputChannels, Resampler,
                            AdditionalInitFlags, UserParam);
}

Ref<ISoundSystem> GetSoundSystem() { return CreateInterfaceOf<ISoundSystem>(); }

// Null means that there is no library, no entry point for it or that FMOD refused. Nothing here
// keeps the new DSP, so releasing it is up to the caller.
FMOD_DSP* CreateReadCallbackDSP(ISoundSystem* SoundSystem, snd::DspReadCallback ReadCallback, bool Bypass,
                                void* UserData, int32_t Channels) {
  if (!SoundSystem || !SoundSystem->FMOD()) return nullptr;
  snd::DspDescription desc;
  desc.channels = Channels;
  desc.read = ReadCallback;
  desc.userdata = UserData;
  Ref<IFMODRef> ref = SoundSystem->FMOD();
  TFMODLock lock(ref.get());
  TFMODEx* fmod = lock.FMod();
  if (!fmod->FMOD_System_CreateDSP) return nullptr;
  FMOD_DSP* dsp = nullptr;
  if (!ErrCheckContext(fmod->FMOD_System_CreateDSP(SoundSystem->Handle(), &desc, &dsp), "FMODSystem.CreateDSP")) {
    return nullptr;
  }
  if (!ErrCheckContext(fmod->FMOD_DSP_SetBypass(dsp, Bypass), "FMODDSP.SetBypass")) {
    // The caller gets null and could not release the DSP, so it has to be done here.
    fmod->FMOD_DSP_Release(dsp);
    return nullptr;
  }
  return dsp;
}

// ---- the shared system ----------------------------------------------------------------------

namespace {

// Guards gShared, whose reference keeps the shared system alive until the program has run.
std::mutex gSharedMutex;
Ref<ISoundSystem> gShared;

FMOD_RESULT CreateFromSettings(Ref<ISoundSystem>& Result) {
  int32_t output = snd::OUTPUT_AUTODETECT;
  if (TProgramProperties* props = GetProgramProperties()) {
    // Missing settings make the cast give null, and autodetection stays in force.
    if (auto* s = dynamic_cast<TSoundSystemProperties*>(props->GetProperties(&TSoundSystemProperties::StaticClass()))) {
      if (!s->AutoDetectSoundOutputType) output = s->SoundOutputType;
    }
  }
  return CreateAndInitializeSoundSystem(false, output, 0, 0, 0, 0, 3, std::string(), 0, nullptr, Result);
}

// Builds a further system from the current settings at each request, separate from gShared.
class TSoundSystemCreator : public TICreatorImplement {
  QB_CLASS(TSoundSystemCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override {
    Ref<ISoundSystem> sys;
    CreateFromSettings(sys);
    return Ref<IInterface>(static_cast<IInterface*>(sys.get()));
  }
};

void RegisterSharedSoundSystem() {
  Ref<ISoundSystem> sys;
  // The result code is not looked at: a system that could not start is registered as well, so
  // GetSoundSystem still finds an object. Without an interface factory the new system is dropped
  // on return.
  CreateFromSettings(sys);
  if (!InterfaceFactoryAssigned()) return;
  if (sys) {
    {
      // The mutex covers just the assignment, so the factory is called without it.
      std::lock_guard lock(gSharedMutex);
      gShared = sys;
    }
    RegisterSingletonByTypeInfo<ISoundSystem>(sys.get(), HInstance());
  }
  RegisterOnDemandByTypeInfo<IOnDemandSoundSystem>(New<TSoundSystemCreator>(), HInstance());
}

void UnregisterSharedSoundSystem() {
  // Unregisters first, so that the factory hands out no new references while the shared one is
  // being dropped.
  if (InterfaceFactoryAssigned()) {
    GetInterfaceFactory()->UnregisterInterface(ISoundSystem::IID);
    GetInterfaceFactory()->UnregisterInterface(IOnDemandSoundSystem::IID);
  }
  // Declared before the guard and so destroyed after it: if this was the last reference, the
  // system's destructor runs with the mutex already free.
  Ref<ISoundSystem> old;
  std::lock_guard lock(gSharedMutex);
  old.swap(gShared);
}

}  // namespace

Unit SoundSystemUnit{"SoundSystem",
                     [] {
                       // Creation waits until the units are initialised, because it needs the
                       // program settings and the interface factory.
                       GetAfterInitialization()->AddProcedure(&RegisterSharedSoundSystem);
                       GetAfterRun()->AddProcedure(&UnregisterSharedSoundSystem);
                     },
                     [] {
                       // Drops the shared system at finalisation if the after-run procedure has
                       // not done so; otherwise it swaps two empty references.
                       Ref<ISoundSystem> old;
                       std::lock_guard lock(gSharedMutex);
                       old.swap(gShared);
                     }};

}  // namespace qb
