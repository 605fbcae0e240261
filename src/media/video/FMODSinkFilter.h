#pragma once
// The sound branch of a video: the audio renderer that queues a video's decoded PCM for a
// buffer-queue sound of the sound system (the video's sound in the volume tree) instead of
// playing it itself.
//
// The video decoder hands it the format first (CompleteConnect: the sound is set up for it),
// then every block of sound GetStartTimeCorrection before its time (DoRenderSample: the bytes go
// into the sound's queue unchanged, 8-bit samples turned from unsigned to signed in place, empty
// blocks dropped), and the state changes (Run, Pause, Stop each clear the queue). A block with a
// new format sets the sound up again.
//
// Buffer figures: the stream buffer is StreamBufferSize samples (-1: twice the mixer's buffer
// length); EffectiveBufferSize is that buffer as a duration, and the start-time correction is
// twice that plus the sound system's average latency (all in 100-ns units).
//
// Threads: the decoder's streaming thread calls the renderer operations; the owner configures
// the filter before the decoder is built. One lock guards the filter's state.
#include <cstdint>
#include <functional>
#include <mutex>

#include "media/sound/UserStreamSounds.h"
#include "media/video/DxVideoDecoder.h"

namespace qb {

using TOnAudioSample =
    std::function<HResult(int64_t tStart, int64_t tEnd, void* Data, uint32_t DataSize, void* UserParam)>;

enum TFMODSinkFilterFlag : uint8_t { sffAutoStartSound = 0x01 };
using TFMODSinkFilterFlags = uint8_t;

struct IFMODSinkFilter : IInterface {
  QB_INTERFACE(IFMODSinkFilter, IInterface, "{969A9BA8-3976-4297-9FFC-D64822511A43}")
  virtual void SetSoundSystem(ISoundSystem* ASoundSystem) = 0;
  // nil clears the sound (S_OK); otherwise the sound must answer IFMODSound (its query's result).
  virtual HResult SetSound(IFMODBufferQueueSound* ASound) = 0;
  virtual Ref<IFMODBufferQueueSound> GetSound() = 0;
  virtual int32_t GetInitialVolume() = 0;
  virtual void SetInitialVolume(int32_t Value) = 0;
  virtual TOnAudioSample GetOnSample() = 0;
  virtual void SetOnSample(TOnAudioSample Value) = 0;
  virtual void* GetUserData() = 0;
  virtual void SetUserData(void* Value) = 0;
  virtual TFMODSinkFilterFlags GetFlags() = 0;
  virtual void SetFlags(TFMODSinkFilterFlags Value) = 0;
  virtual bool GetPrebuffering() = 0;
  virtual void SetPrebuffering(bool Value) = 0;
  virtual int32_t GetStreamBufferSize() = 0;
  virtual void SetStreamBufferSize(int32_t Value) = 0;
  virtual int64_t GetEffectiveBufferSize() = 0;
};

class TFMODSinkFilter : public Implements<TInterfacedObject, IFMODSinkFilter, IDxVideoDecoderAudioRenderer> {
  QB_CLASS(TFMODSinkFilter, TInterfacedObject)
 public:
  TFMODSinkFilter() = default;
  ~TFMODSinkFilter() override;

  // IFMODSinkFilter
  void SetSoundSystem(ISoundSystem* ASoundSystem) override;
  HResult SetSound(IFMODBufferQueueSound* ASound) override;
  Ref<IFMODBufferQueueSound> GetSound() override;
  int32_t GetInitialVolume() override { return FInitialVolume; }
  void SetInitialVolume(int32_t Value) override { FInitialVolume = Value; }
  TOnAudioSample GetOnSample() override { return FOnSample; }
  void SetOnSample(TOnAudioSample Value) override { FOnSample = std::move(Value); }
  void* GetUserData() override { return FUserData; }
  void SetUserData(void* Value) override { FUserData = Value; }
  TFMODSinkFilterFlags GetFlags() override { return FFlags; }
  void SetFlags(TFMODSinkFilterFlags Value) override { FFlags = Value; }
  bool GetPrebuffering() override { return FPreBuffering; }
  void SetPrebuffering(bool Value) override { FPreBuffering = Value; }
  int32_t GetStreamBufferSize() override { return FStreamBufferSize; }
  void SetStreamBufferSize(int32_t Value) override { FStreamBufferSize = Value; }
  int64_t GetEffectiveBufferSize() override;

  // IDxVideoDecoderAudioRenderer
  // PCM of 8, 16, 24 or 32 bits only.
  HResult CheckMediaType(const vid::AudioFormat& Format) override;
  // E_POINTER without sound system or sound; otherwise sets the sound up (unless it already is).
  HResult CompleteConnect(const vid::AudioFormat& Format) override;
  HResult BreakConnect() override;
  HResult DoRenderSample(TAudioSample& Sample) override;
  HResult Run(int64_t tStart) override;
  HResult Pause() override;
  HResult Stop() override;
  HResult BeginFlush() override;
  int64_t GetStartTimeCorrection() override;

  int32_t SampleRate() const noexcept { return FmodParamSampleRate; }
  int32_t Channels() const noexcept { return FmodParamChannels; }
  int32_t SoundFormat() const noexcept { return FModParamSoundType; }

 private:
  HResult ReadFormat(const vid::AudioFormat& Format);
  HResult SetupSound(const vid::AudioFormat& Format);
  void ClearQueue();

  std::recursive_mutex FLock;
  Ref<ISoundSystem> FSoundSystem;
  int32_t FInitialVolume = 255;
  Ref<IFMODBufferQueueSound> FSound;
  Ref<IFMODSound> FFMODSound;
  int32_t FmodParamSampleRate = 0;
  int32_t FmodParamChannels = 0;
  int32_t FModParamSoundType = 0;
  int32_t FModParamsAvgBytesPerSecond = 0;
  int32_t FmodParamsBitsPerSample = 0;
  void* FUserData = nullptr;
  TOnAudioSample FOnSample;
  TFMODSinkFilterFlags FFlags = 0;
  bool FPreBuffering = false;
  int32_t FStreamBufferSize = -1;
  int64_t FEffectiveBufferSize = 0;
  int64_t FAvgMixerLatency = 0;
  int64_t FStartTimeCorrection = 0;
};

}  // namespace qb
