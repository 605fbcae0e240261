/*
 * Feeds decoded PCM into the queue of a sound-system sound and steers that sound along with the
 * video. A sound system and a sound must be set first; CompleteConnect then derives the format and
 * latency figures through SetupSound, after which DoRenderSample appends blocks and Run, Pause and
 * Stop control playback. A block that carries a new format goes through SetupSound again. FSound
 * and FFMODSound are two interfaces of the same sound, set together under FLock.
 */
#include "media/video/FMODSinkFilter.h"

#include <cmath>

#include "core/Rounding.h"
#include "core/Logging.h"
#include "media/sound/AudioSamples.h"
#include "media/sound/FMODBinding.h"

namespace qb {
namespace {

constexpr std::string_view kSinkLogCategory = "FMOD Sink";

}  // namespace

TFMODSinkFilter::~TFMODSinkFilter() {
  std::lock_guard lock(FLock);
  FFMODSound = nullptr;
  FSound = nullptr;
  FSoundSystem = nullptr;
}

void TFMODSinkFilter::SetSoundSystem(ISoundSystem* ASoundSystem) {
  std::lock_guard lock(FLock);
  FSoundSystem = ASoundSystem;
}

// A sound that lacks IFMODSound still stays in FSound, but with FFMODSound null CompleteConnect
// later answers E_POINTER.
HResult TFMODSinkFilter::SetSound(IFMODBufferQueueSound* ASound) {
  std::lock_guard lock(FLock);
  FSound = ASound;
  FFMODSound = nullptr;
  if (!ASound) return S_OK;
  FFMODSound = Query<IFMODSound>(ASound);
  return FFMODSound ? S_OK : E_NOINTERFACE;
}

Ref<IFMODBufferQueueSound> TFMODSinkFilter::GetSound() {
  std::lock_guard lock(FLock);
  return FSound;
}

int64_t TFMODSinkFilter::GetEffectiveBufferSize() {
  std::lock_guard lock(FLock);
  return FEffectiveBufferSize;
}

// Stays 0 until SetupSound has worked out the figures.
int64_t TFMODSinkFilter::GetStartTimeCorrection() {
  std::lock_guard lock(FLock);
  return FStartTimeCorrection;
}

HResult TFMODSinkFilter::CheckMediaType(const vid::AudioFormat& Format) {
  switch (Format.BitsPerSample) {
    case 8:
    case 16:
    case 24:
    case 32: return Format.SampleRate > 0 && Format.Channels > 0 ? S_OK : E_FAIL;
    default: return E_FAIL;
  }
}

HResult TFMODSinkFilter::ReadFormat(const vid::AudioFormat& Format) {
  if (CheckMediaType(Format) != S_OK) return E_FAIL;
  FmodParamSampleRate = Format.SampleRate;
  FmodParamChannels = Format.Channels;
  FModParamsAvgBytesPerSecond = Format.AvgBytesPerSec();
  FmodParamsBitsPerSample = Format.BitsPerSample;
  switch (Format.BitsPerSample) {
    case 8: FModParamSoundType = snd::FORMAT_PCM8; break;
    case 16: FModParamSoundType = snd::FORMAT_PCM16; break;
    case 24: FModParamSoundType = snd::FORMAT_PCM24; break;
    // Only 32 bits can get here, since CheckMediaType has turned down every other depth.
    default: FModParamSoundType = snd::FORMAT_PCM32; break;
  }
  return S_OK;
}

// The caller must hold FLock. The sound is initialized last because it needs the buffer length
// worked out from the mixer.
HResult TFMODSinkFilter::SetupSound(const vid::AudioFormat& Format) {
  if (ReadFormat(Format) != S_OK) return E_FAIL;
  if (!FSoundSystem || !FSound || !FFMODSound) return E_POINTER;
  uint32_t mixLength = 0;
  int32_t mixCount = 0;
  {
    // This scope holds the FMOD lock for the buffer query alone and gives it up before InitSound
    // runs.
    Ref<IFMODRef> ref = FSoundSystem->FMOD();
    if (!ref) return E_FAIL;
    TFMODLock lock(ref.get());
    TFMODEx* fmod = lock.FMod();
    if (!fmod || !fmod->FMOD_System_GetDSPBufferSize) return E_FAIL;
    if (!ErrCheckContext(fmod->FMOD_System_GetDSPBufferSize(FSoundSystem->Handle(), &mixLength, &mixCount),
                         "FMODSystem.GetDSPBufferSize"))
      return E_FAIL;
  }
  // With a mixer length of 1024 and the size left at -1, 2048 samples are used; at 48000 Hz that
  // lasts 426667 units. A latency of 20 ms adds 200000, so the correction is 2 * 426667 + 200000 =
  // 1053334, about 105 ms.
  const uint32_t bufferSamples =
      FStreamBufferSize < 0 ? 2 * mixLength : static_cast<uint32_t>(FStreamBufferSize);
  FEffectiveBufferSize = RoundHalfEven(static_cast<double>(bufferSamples) / FmodParamSampleRate * 10'000'000.0);
  FAvgMixerLatency = RoundHalfEven(static_cast<double>(GetSoundSystemLatency(FSoundSystem.get())) * 10'000.0);
  FStartTimeCorrection = FEffectiveBufferSize * 2 + FAvgMixerLatency;
  if (FSound->InitSound(FSoundSystem.get(), FmodParamSampleRate, FmodParamChannels, FModParamSoundType, nullptr,
                        bufferSamples, true)) {
    FFMODSound->SetVolume(FInitialVolume);
    return S_OK;
  }
  LogCategoryError(kSinkLogCategory, "Soundinitialisierung fehlgeschlagen");
  return E_FAIL;
}

HResult TFMODSinkFilter::CompleteConnect(const vid::AudioFormat& Format) {
  std::lock_guard lock(FLock);
  if (!FSoundSystem || !FSound || !FFMODSound) return E_POINTER;
  if (FFMODSound->Initialized()) return S_OK;
  return SetupSound(Format);
}

void TFMODSinkFilter::ClearQueue() {
  if (!FSound) return;
  if (Ref<IFMODSoundBufferStream> q = FSound->GetBufferProvider()) q->Clear();
}

HResult TFMODSinkFilter::BreakConnect() {
  std::lock_guard lock(FLock);
  // The start-time correction is not zeroed with it and keeps its value until the next SetupSound.
  FEffectiveBufferSize = 0;
  if (FFMODSound && FFMODSound->Initialized()) {
    ClearQueue();
    FFMODSound->StopSound();
  }
  return S_OK;
}

HResult TFMODSinkFilter::DoRenderSample(TAudioSample& Sample) {
  std::lock_guard lock(FLock);
  HResult result = S_OK;
  if (Sample.Discontinuity) LogCategoryMessage(kSinkLogCategory, "Discontinuity");
  if (Sample.Preroll) LogCategoryMessage(kSinkLogCategory, "Preroll");
  if (Sample.MediaType) {
    // FFMODSound is set only together with FSound, so FSound needs no null check of its own here.
    if (FFMODSound && FFMODSound->Initialized()) FSound->ResetSound();
    if (SetupSound(*Sample.MediaType) != S_OK) {
      LogCategoryError(kSinkLogCategory, "Nicht anwendbare Formatänderung. Sound wird nicht wiedergegeben.");
      // S_FALSE is not negative, so a sign test on the result still counts it as success.
      result = S_FALSE;
    }
  }
  if (!FSound) return result;
  // Unsigned 8-bit silence is 128 and must become 0 for the signed format; 255 becomes 127.
  if (FModParamSoundType == snd::FORMAT_PCM8 && Sample.Data && Sample.Size > 0)
    SignedFrom8BitUnsigned(Sample.Data, Sample.Size);
  if (Sample.Size > 0 && Sample.Data) {
    if (Ref<IFMODSoundBufferStream> q = FSound->GetBufferProvider())
      q->WriteSample(Sample.Data, static_cast<int64_t>(Sample.Size));
  }
  return result;
}

HResult TFMODSinkFilter::Run(int64_t /*tStart*/) {
  std::lock_guard lock(FLock);
  if (FSound && FFMODSound && FFMODSound->Initialized()) {
    FFMODSound->RecalcVolume();
    // Emptied before the start, so that blocks left from an earlier run are not heard.
    ClearQueue();
    // The decoder hands every block over FStartTimeCorrection before its time.
    if (FFlags & sffAutoStartSound) FFMODSound->StartSound();
  } else if (!FSound) {
    LogCategoryMessage(kSinkLogCategory, "Sound = nil");
  }
  return S_OK;
}

HResult TFMODSinkFilter::Pause() {
  std::lock_guard lock(FLock);
  if (FFMODSound && FFMODSound->Initialized()) {
    FFMODSound->PauseSound();
    ClearQueue();
  }
  return S_OK;
}

HResult TFMODSinkFilter::Stop() {
  std::lock_guard lock(FLock);
  if (FFMODSound && FFMODSound->Initialized()) {
    ClearQueue();
    // The sound is only paused, as in Pause; StopSound is left to BreakConnect.
    FFMODSound->PauseSound();
  }
  return S_OK;
}

HResult TFMODSinkFilter::BeginFlush() { return S_OK; }

}  // namespace qb
