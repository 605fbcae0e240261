#pragma once
// The binding to the sound layer: the one process-wide layer instance behind a lockable
// reference (every sound call of the program is made under its recursive lock), the checking of
// result codes, and the German texts of the 96 result codes.
//
// TFMODEx keeps one member per entry point the program calls, named like the entry point;
// "loading" starts the sound layer and fills them. FMOD_System_CreateSound holds the program's
// own wrapper CreateSoundShortPath; the layer's function is in FMOD_System_CreateSoundA.
#include <cstdint>
#include <memory>
#include <string>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "platform/sound/SoundLayer.h"
#include "streams/services/Lockable.h"

namespace qb {

// Handle types of the layer under the names the sound classes use.
using FMOD_RESULT = snd::SResult;
using FMOD_SYSTEM = snd::System;
using FMOD_SOUND = snd::Sound;
using FMOD_CHANNEL = snd::Channel;
using FMOD_CHANNELGROUP = snd::ChannelGroup;
using FMOD_DSP = snd::DSP;

// Result codes the program tests for.
inline constexpr FMOD_RESULT FMOD_OK = 0;
inline constexpr FMOD_RESULT FMOD_ERR_FILE_NOTFOUND = 23;
inline constexpr FMOD_RESULT FMOD_ERR_FORMAT = 25;
inline constexpr FMOD_RESULT FMOD_ERR_INITIALIZATION = 31;
inline constexpr FMOD_RESULT FMOD_ERR_INITIALIZED = 32;
inline constexpr FMOD_RESULT FMOD_ERR_INVALID_PARAM = 37;

// The started sound layer with its entry points.
class TFMODEx : public TInterfacedObject {
  QB_CLASS(TFMODEx, TInterfacedObject)
 public:
  // Loads (starts the layer); the library name is kept for the log only: the layer is built in.
  explicit TFMODEx(const std::string& LibraryName = {});
  ~TFMODEx() override;

  // 0, or 31 when the layer cannot start (NoSound is then set and every entry point is nil).
  FMOD_RESULT FMOD_Load(const std::string& LibraryName);
  FMOD_RESULT FMOD_Unload();
  bool Loaded() const noexcept { return FModuleHandle != 0; }
  uintptr_t ModuleHandle() const noexcept { return FModuleHandle; }
  bool NoSound() const noexcept { return FNoSound; }
  // True for 0; otherwise logs "FMOD-Fehler: %0.08x (%s)" and answers false.
  bool ErrCheck(FMOD_RESULT Result);

  // Entry points (nil until loaded).
  decltype(&snd::System_Create) FMOD_System_Create = nullptr;
  decltype(&snd::System_Release) FMOD_System_Release = nullptr;
  decltype(&snd::System_SetOutput) FMOD_System_SetOutput = nullptr;
  decltype(&snd::System_GetOutput) FMOD_System_GetOutput = nullptr;
  decltype(&snd::System_GetNumDrivers) FMOD_System_GetNumDrivers = nullptr;
  decltype(&snd::System_GetDriverCaps) FMOD_System_GetDriverCaps = nullptr;
  decltype(&snd::System_SetDriver) FMOD_System_SetDriver = nullptr;
  decltype(&snd::System_SetSpeakerMode) FMOD_System_SetSpeakerMode = nullptr;
  decltype(&snd::System_GetDSPBufferSize) FMOD_System_GetDSPBufferSize = nullptr;
  decltype(&snd::System_SetDSPBufferSize) FMOD_System_SetDSPBufferSize = nullptr;
  decltype(&snd::System_SetSoftwareFormat) FMOD_System_SetSoftwareFormat = nullptr;
  decltype(&snd::System_GetSoftwareFormat) FMOD_System_GetSoftwareFormat = nullptr;
  decltype(&snd::System_Init) FMOD_System_Init = nullptr;
  decltype(&snd::System_Update) FMOD_System_Update = nullptr;
  decltype(&snd::System_GetVersion) FMOD_System_GetVersion = nullptr;
  decltype(&snd::System_GetMasterChannelGroup) FMOD_System_GetMasterChannelGroup = nullptr;
  decltype(&snd::System_CreateSound) FMOD_System_CreateSound = nullptr;  // CreateSoundShortPath
  decltype(&snd::System_CreateSound) FMOD_System_CreateSoundA = nullptr;
  decltype(&snd::System_PlaySound) FMOD_System_PlaySound = nullptr;
  decltype(&snd::System_CreateDSP) FMOD_System_CreateDSP = nullptr;
  decltype(&snd::System_AddDSP) FMOD_System_AddDSP = nullptr;
  decltype(&snd::System_GetChannelsPlaying) FMOD_System_GetChannelsPlaying = nullptr;
  decltype(&snd::Sound_GetLength) FMOD_Sound_GetLength = nullptr;
  decltype(&snd::Sound_GetNumTags) FMOD_Sound_GetNumTags = nullptr;
  decltype(&snd::Sound_GetTag) FMOD_Sound_GetTag = nullptr;
  decltype(&snd::Sound_GetUserData) FMOD_Sound_GetUserData = nullptr;
  decltype(&snd::Sound_SetUserData) FMOD_Sound_SetUserData = nullptr;
  decltype(&snd::Sound_Release) FMOD_Sound_Release = nullptr;
  decltype(&snd::Channel_Stop) FMOD_Channel_Stop = nullptr;
  decltype(&snd::Channel_SetPaused) FMOD_Channel_SetPaused = nullptr;
  decltype(&snd::Channel_GetPaused) FMOD_Channel_GetPaused = nullptr;
  decltype(&snd::Channel_SetVolume) FMOD_Channel_SetVolume = nullptr;
  decltype(&snd::Channel_GetVolume) FMOD_Channel_GetVolume = nullptr;
  decltype(&snd::Channel_SetPosition) FMOD_Channel_SetPosition = nullptr;
  decltype(&snd::Channel_GetPosition) FMOD_Channel_GetPosition = nullptr;
  decltype(&snd::Channel_IsPlaying) FMOD_Channel_IsPlaying = nullptr;
  decltype(&snd::ChannelGroup_SetVolume) FMOD_ChannelGroup_SetVolume = nullptr;
  decltype(&snd::ChannelGroup_GetVolume) FMOD_ChannelGroup_GetVolume = nullptr;
  decltype(&snd::DSP_SetBypass) FMOD_DSP_SetBypass = nullptr;
  decltype(&snd::DSP_SetActive) FMOD_DSP_SetActive = nullptr;
  decltype(&snd::DSP_GetUserData) FMOD_DSP_GetUserData = nullptr;
  decltype(&snd::DSP_Release) FMOD_DSP_Release = nullptr;

 private:
  uintptr_t FModuleHandle = 0;
  bool FNoSound = false;
};

// What the lock guards: the layer object, kept alive by a counted reference.
class TFModInstance : public TObject {
  QB_CLASS(TFModInstance, TObject)
 public:
  explicit TFModInstance(TFMODEx* AFMod) : FModIntf(AFMod), FMod(AFMod) {}
  Ref<IInterface> FModIntf;
  TFMODEx* FMod;
};

// The process-wide lockable reference to the layer.
struct IFMODRef : ILockable<TFModInstance> {
  QB_INTERFACE(IFMODRef, ILockable<TFModInstance>, "{4AE46B4B-614B-4526-9E02-E4599C7435C5}")
  // The instance without the lock (for the user-stream read callback, which must not wait on
  // the lock the mixer's callers hold).
  virtual TFModInstance* GetWithoutLockIKnowWhatIDo() = 0;
};

class TFModRef : public TLockableObject<TFModInstance>, public IFMODRef {
  QB_CLASS(TFModRef, TLockableObject<TFModInstance>)
 public:
  TFModRef(TFModInstance* AInstance, bool AOwnsObject) : TLockableObject<TFModInstance>(AInstance, AOwnsObject) {}
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  int32_t _AddRef() noexcept override { return TSwitchableReference::_AddRef(); }
  int32_t _Release() noexcept override { return TSwitchableReference::_Release(); }
  TFModInstance* Lock() override { return TLockableObject<TFModInstance>::Lock(); }
  TFModInstance* Lock(const std::string& Name) override { return TLockableObject<TFModInstance>::Lock(Name); }
  void Unlock(TFModInstance*& LockedElement) override { TLockableObject<TFModInstance>::Unlock(LockedElement); }
  void Unlock(const std::string& Name) override { TLockableObject<TFModInstance>::Unlock(Name); }
  void Unlock() override { TLockableObject<TFModInstance>::Unlock(); }
  TFModInstance* GetWithoutLockIKnowWhatIDo() override { return LockedElement(); }
  // Switches to interface mode and answers the wrapper as IFMODRef.
  Ref<IFMODRef> ActAsFMODRef();
};

// Holds the plain lock of a reference for a scope (the guaranteed-exit block of every call).
class TFMODLock {
 public:
  explicit TFMODLock(IFMODRef* ARef) : FRef(ARef), FInstance(ARef ? ARef->Lock() : nullptr) {}
  ~TFMODLock() {
    if (FRef) FRef->Unlock();
  }
  TFMODLock(const TFMODLock&) = delete;
  TFMODLock& operator=(const TFMODLock&) = delete;
  TFMODEx* FMod() const noexcept { return FInstance ? FInstance->FMod : nullptr; }

 private:
  IFMODRef* FRef;
  TFModInstance* FInstance;
};

// The global reference, made on the first call (later names are ignored).
Ref<IFMODRef> GetFMODRef(const std::string& LibraryName = {});
bool FMODLoaded();
bool FMODNoSound();

bool ErrCheckContext(FMOD_RESULT Result, const std::string& Context = {});
bool ErrCheckStore(FMOD_RESULT Result, FMOD_RESULT& Store, const std::string& Context = {});
// The text of a result code; empty outside 0..95.
std::string GetFMODErrorText(int32_t Code);

// The program's creation wrapper: passes the UTF-8 name on (the layer opens names through the
// file-access layer), under the global lock; 32 without a global reference.
FMOD_RESULT CreateSoundShortPath(FMOD_SYSTEM* System, const char* NameOrData, uint32_t Mode,
                                 snd::CreateSoundExInfo* ExInfo, FMOD_SOUND** Sound);

// Finalisation clears the global reference; initialisation installs the file-access opener.
extern Unit FMODBindingUnit;

// Opens a media file's name for the FFmpeg decoders (the sound layer's opener, the video
// layer's as well): plain files directly (also by a Windows-form name, case-insensitively);
// every other name through the file-access layer, so that packed media play. nullptr with
// Result SR_ERR_FILE_NOTFOUND when neither has it.
std::unique_ptr<snd::SoundInput> OpenMediaThroughFileAccess(const std::string& Name, snd::SResult& Result);

}  // namespace qb
