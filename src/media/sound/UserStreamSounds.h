#pragma once
// Sounds produced by the program while they play: a user-stream sound asks handlers for its
// sample bytes and announces seeks to them; a buffer-queue sound answers from a thread-safe
// queue of sample blocks that a producer fills (the sound track of a video).
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "media/sound/Sounds.h"

namespace qb {

using TOnProvideSoundData =
    std::function<FMOD_RESULT(TFMODEx* AnFMOD, FMOD_SOUND* ASound, void* Data, uint32_t DataLen)>;
using TOnSeekSound = std::function<FMOD_RESULT(TFMODEx* AnFMOD, FMOD_SOUND* Asound, int32_t subsound,
                                               uint32_t position, uint32_t postype)>;

class TUserStreamSlideShowSound : public TSlideShowSound {
  QB_CLASS(TUserStreamSlideShowSound, TSlideShowSound)
 public:
  TUserStreamSlideShowSound() = default;
  // Releases the layer sound first, so that no read of the stream runs into a dying object.
  void BeforeDestruction() override;

  virtual FMOD_RESULT DoProvideSoundData(TFMODEx* AnFMOD, FMOD_SOUND* ASound, void* Data, uint32_t DataLen);
  virtual FMOD_RESULT DoSeekSound(TFMODEx* AnFMOD, FMOD_SOUND* ASound, int32_t SubSound, uint32_t Position,
                                  uint32_t PosType);
  // The stream form: a user stream of the given PCM format, paused on its channel.
  virtual bool InitSound(ISoundSystem* ASoundSystem, int32_t AFrequency, int32_t NumChannels, int32_t Format,
                         bool Streaming, uint32_t BufferSize, bool PreBuffer, uint32_t StreamLength, bool Loop);
  // The file form ignores the name and the flags: a looping endless 44100 Hz 16-bit stereo stream.
  bool InitSound(ISoundSystem* ASoundSystem, const std::string& FileName, bool Streaming, bool GetVariableBitrate,
                 bool PreBuffer, bool SoftwareMixing) override;

  TOnProvideSoundData OnProvideSoundData;
  TOnSeekSound OnSeekSound;
  int32_t Frequency() const noexcept { return FFrequency; }
  int32_t Channels() const noexcept { return FChannels; }

 private:
  int32_t FFrequency = 0;
  int32_t FChannels = 0;
};

struct IFMODSoundBufferStream : IInterface {
  QB_INTERFACE(IFMODSoundBufferStream, IInterface, "{9B800214-E85C-4218-92DD-88DC2F954C41}")
  virtual bool WriteSample(const void* Data, int64_t Size) = 0;
  virtual bool GetSample(void* Buffer, int64_t Size, int64_t& BytesRead, bool FailIfUnderflow) = 0;
  virtual void Clear() = 0;
};

// A first-in-first-out queue of sample blocks. The queue's lock is held for the whole of
// GetSample, so a Clear on another thread never frees the block being copied.
class TSoundBufferProvider : public Implements<TInterfacedObject, IFMODSoundBufferStream> {
  QB_CLASS(TSoundBufferProvider, TInterfacedObject)
 public:
  // Copies the bytes (the low 32 bits of Size count) as a new block; never waits.
  bool WriteSample(const void* Data, int64_t Size) override;
  // Delivers queued bytes from the front; true when exactly Size bytes were delivered.
  bool GetSample(void* Buffer, int64_t Size, int64_t& BytesRead, bool FailIfUnderflow) override;
  void Clear() override;
  // Queued bytes not read yet.
  int64_t QueuedBytes();

 private:
  std::mutex FLock;
  std::deque<std::vector<uint8_t>> FQueue;
  size_t FFrontRead = 0;  // bytes of the front block already delivered
};

struct IFMODBufferQueueSound : IInterface {
  QB_INTERFACE(IFMODBufferQueueSound, IInterface, "{7B363EB9-A1AA-41D7-B0DC-950F9FB69421}")
  virtual Ref<IFMODSoundBufferStream> GetBufferProvider() = 0;
  virtual bool InitSound(ISoundSystem* ASoundSystem, int32_t AFrequency, int32_t NumChannels, int32_t Format,
                         IFMODSoundBufferStream* ABufferProvider, uint32_t BufferSize, bool PreBuffer) = 0;
  virtual void ResetSound() = 0;
};

class TBufferQueueSlideShowSound : public Implements<TUserStreamSlideShowSound, IFMODBufferQueueSound> {
  QB_CLASS(TBufferQueueSlideShowSound, TUserStreamSlideShowSound)
 public:
  TBufferQueueSlideShowSound() = default;
  void BeforeDestruction() override;
  using TUserStreamSlideShowSound::InitSound;
  // The queue form: the given provider (nil: a new one), cleared, as a looping endless stream.
  bool InitSound(ISoundSystem* ASoundSystem, int32_t AFrequency, int32_t NumChannels, int32_t Format,
                 IFMODSoundBufferStream* ABufferProvider, uint32_t BufferSize, bool PreBuffer) override;
  // Silence first, then as many queued bytes as there are: the mixer never waits.
  FMOD_RESULT DoProvideSoundData(TFMODEx* AnFMOD, FMOD_SOUND* ASound, void* Data, uint32_t DataLen) override;
  // A seek empties the queue.
  FMOD_RESULT DoSeekSound(TFMODEx* AnFMOD, FMOD_SOUND* ASound, int32_t SubSound, uint32_t Position,
                          uint32_t PosType) override;
  void ResetSound() override { FreeSound(); }
  Ref<IFMODSoundBufferStream> GetBufferProvider() override;
  Ref<IFMODSoundBufferStream> SoundBufferProvider() { return GetBufferProvider(); }

 private:
  std::mutex FProviderLock;  // the reference is read by the stream's reads
  Ref<IFMODSoundBufferStream> FFMODSoundBufferProvider;
};

}  // namespace qb
