/*
 * Lets the FMOD layer pull PCM data from the program instead of from a file. InitSound registers
 * two callbacks with the object as user data; when the layer wants bytes or changes the position,
 * the callback finds the object again and passes the request to a handler or, in the queued
 * variant, to a buffer provider. Writers fill the provider while the layer empties it, so the
 * queue and the pointer to the provider each have a lock. The layer sound must go before the
 * object does, since the callbacks reach it through a bare pointer.
 */
#include "media/sound/UserStreamSounds.h"

#include <algorithm>
#include <cstring>

namespace qb {

namespace {

// Reads of the stream: called on the layer's read-ahead thread (or inside an update), without
// the layer's lock, so that a caller holding it while waiting for the mixer never deadlocks.
FMOD_RESULT PcmReadCallback(FMOD_SOUND* Sound, void* Data, uint32_t DataLen) {
  Ref<IFMODRef> ref = GetFMODRef();
  TFMODEx* fmod = ref->GetWithoutLockIKnowWhatIDo()->FMod;
  void* user = nullptr;
  if (fmod->NoSound() || !fmod->FMOD_Sound_GetUserData || fmod->FMOD_Sound_GetUserData(Sound, &user) != FMOD_OK ||
      !user) {
    return FMOD_ERR_INVALID_PARAM;
  }
  return static_cast<TUserStreamSlideShowSound*>(user)->DoProvideSoundData(fmod, Sound, Data, DataLen);
}

// Seeks: called inside the position change, under the layer's lock.
FMOD_RESULT PcmSetPosCallback(FMOD_SOUND* Sound, int32_t SubSound, uint32_t Position, uint32_t PosType) {
  Ref<IFMODRef> ref = GetFMODRef();
  TFMODLock lock(ref.get());
  TFMODEx* fmod = lock.FMod();
  void* user = nullptr;
  if (fmod->NoSound() || !fmod->FMOD_Sound_GetUserData || fmod->FMOD_Sound_GetUserData(Sound, &user) != FMOD_OK ||
      !user) {
    return FMOD_ERR_INVALID_PARAM;
  }
  return static_cast<TUserStreamSlideShowSound*>(user)->DoSeekSound(fmod, Sound, SubSound, Position, PosType);
}

}  // namespace

// ---- TUserStreamSlideShowSound --------------------------------------------------------------

void TUserStreamSlideShowSound::BeforeDestruction() {
  // Done here rather than in a destructor, where the members of derived classes are already gone
  // while the layer could still call back.
  StopSound();
  FreeSound();
  inherited::BeforeDestruction();
}

FMOD_RESULT TUserStreamSlideShowSound::DoProvideSoundData(TFMODEx* AnFMOD, FMOD_SOUND* ASound, void* Data,
                                                          uint32_t DataLen) {
  return OnProvideSoundData ? OnProvideSoundData(AnFMOD, ASound, Data, DataLen) : FMOD_OK;
}

FMOD_RESULT TUserStreamSlideShowSound::DoSeekSound(TFMODEx* AnFMOD, FMOD_SOUND* ASound, int32_t SubSound,
                                                   uint32_t Position, uint32_t PosType) {
  return OnSeekSound ? OnSeekSound(AnFMOD, ASound, SubSound, Position, PosType) : FMOD_OK;
}

bool TUserStreamSlideShowSound::InitSound(ISoundSystem* ASoundSystem, int32_t AFrequency, int32_t NumChannels,
                                          int32_t Format, bool Streaming, uint32_t BufferSize, bool PreBuffer,
                                          uint32_t StreamLength, bool Loop) {
  FSoundSystemInt = Ref<ISoundSystem>(ASoundSystem);
  FFMOD = ASoundSystem ? ASoundSystem->FMOD() : nullptr;
  bool result = true;
  TFMODLock lock(FFMOD.get());
  if (!FFMOD || FMODNoSound()) return result;
  FVolume = 255;
  uint32_t mode = snd::MODE_OPENUSER | snd::MODE_SOFTWARE | snd::MODE_2D;
  mode |= Loop ? snd::MODE_LOOP_NORMAL : snd::MODE_LOOP_OFF;
  if (Streaming) mode |= snd::MODE_CREATESTREAM;
  if (!PreBuffer) mode |= snd::MODE_OPENONLY;
  FFrequency = AFrequency;
  FChannels = NumChannels;
  FSoundSystem = ASoundSystem->Handle();
  snd::CreateSoundExInfo ex;
  ex.cbsize = sizeof ex;
  ex.length = StreamLength;
  ex.numchannels = NumChannels;
  ex.defaultfrequency = AFrequency;
  ex.format = Format;
  ex.decodebuffersize = BufferSize;
  ex.pcmreadcallback = &PcmReadCallback;
  ex.pcmsetposcallback = &PcmSetPosCallback;
  // With pre-buffering the layer can read during creation already, so the handlers or the provider
  // must be in place before InitSound is called.
  ex.userdata = this;
  TFMODEx* fmod = lock.FMod();
  if (!ErrCheckContext(fmod->FMOD_System_CreateSound(FSoundSystem, nullptr, mode, &ex, &FSound),
                       "FMODSystem.CreateSound")) {
    FSound = nullptr;
    return false;
  }
  InitCapabilities();
  result = ErrCheckContext(fmod->FMOD_System_PlaySound(FSoundSystem, snd::CHANNEL_FREE, FSound, true, &Channel),
                           "FMODSystem.PlaySound");
  return result;
}

// The file name and the options are ignored: the sound becomes a looping stream of unknown length
// with 16-bit stereo at 44100 Hz, that is 44100 * 2 * 2 = 176400 bytes per second.
bool TUserStreamSlideShowSound::InitSound(ISoundSystem* ASoundSystem, const std::string& /*FileName*/,
                                          bool /*Streaming*/, bool /*GetVariableBitrate*/, bool /*PreBuffer*/,
                                          bool /*SoftwareMixing*/) {
  return InitSound(ASoundSystem, 44100, 2, snd::FORMAT_PCM16, true, 0, true, snd::LENGTH_UNKNOWN, true);
}

// ---- TSoundBufferProvider -------------------------------------------------------------------

bool TSoundBufferProvider::WriteSample(const void* Data, int64_t Size) {
  const auto count = static_cast<uint32_t>(static_cast<uint64_t>(Size));
  const auto* p = static_cast<const uint8_t*>(Data);
  // The copy is made before the lock is taken, so a reader waits only for the push, and the caller
  // may reuse Data on return.
  std::vector<uint8_t> block(p, p + count);
  std::lock_guard lock(FLock);
  FQueue.push_back(std::move(block));
  return true;
}

// With blocks of 6 and 4 bytes and a request for 8, the first block is used up and dropped, 2
// bytes come from the second and FFrontRead stays at 2. The next request for 8 gets the remaining
// 2 and answers false with BytesRead 2; those bytes are consumed all the same.
bool TSoundBufferProvider::GetSample(void* Buffer, int64_t Size, int64_t& BytesRead, bool /*FailIfUnderflow*/) {
  BytesRead = 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  std::lock_guard lock(FLock);
  while (BytesRead < Size) {
    if (FQueue.empty()) return false;
    std::vector<uint8_t>& front = FQueue.front();
    const size_t left = front.size() - FFrontRead;
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(left), Size - BytesRead));
    std::memcpy(out + BytesRead, front.data() + FFrontRead, n);
    BytesRead += static_cast<int64_t>(n);
    FFrontRead += n;
    // An empty block ends here too: nothing is copied and it is dropped, so the loop moves on.
    if (FFrontRead == front.size()) {
      FQueue.pop_front();
      FFrontRead = 0;
    }
  }
  return BytesRead == Size;
}

void TSoundBufferProvider::Clear() {
  std::lock_guard lock(FLock);
  FQueue.clear();
  FFrontRead = 0;
}

int64_t TSoundBufferProvider::QueuedBytes() {
  std::lock_guard lock(FLock);
  // Starts below zero by the part of the front block already read: blocks of 6 and 4 with 2 read
  // give 8.
  int64_t n = -static_cast<int64_t>(FFrontRead);
  for (const auto& b : FQueue) n += static_cast<int64_t>(b.size());
  return n;
}

// ---- TBufferQueueSlideShowSound -------------------------------------------------------------

void TBufferQueueSlideShowSound::BeforeDestruction() {
  inherited::BeforeDestruction();  // the layer sound goes first: no read uses the provider then
  std::lock_guard lock(FProviderLock);
  FFMODSoundBufferProvider = nullptr;
}

bool TBufferQueueSlideShowSound::InitSound(ISoundSystem* ASoundSystem, int32_t AFrequency, int32_t NumChannels,
                                           int32_t Format, IFMODSoundBufferStream* ABufferProvider,
                                           uint32_t BufferSize, bool PreBuffer) {
  Ref<IFMODSoundBufferStream> provider(ABufferProvider);
  if (!provider) provider = Ref<IFMODSoundBufferStream>(New<TSoundBufferProvider>());
  {
    // The lock covers the assignment only. Creating the sound below may trigger a read, which
    // takes the same lock in GetBufferProvider.
    std::lock_guard lock(FProviderLock);
    FFMODSoundBufferProvider = provider;
  }
  provider->Clear();
  return TUserStreamSlideShowSound::InitSound(ASoundSystem, AFrequency, NumChannels, Format, true, BufferSize,
                                              PreBuffer, snd::LENGTH_UNKNOWN, true);
}

Ref<IFMODSoundBufferStream> TBufferQueueSlideShowSound::GetBufferProvider() {
  std::lock_guard lock(FProviderLock);
  // The counted reference keeps the provider alive for a read in progress even if it is replaced
  // meanwhile.
  return FFMODSoundBufferProvider;
}

FMOD_RESULT TBufferQueueSlideShowSound::DoProvideSoundData(TFMODEx* /*AnFMOD*/, FMOD_SOUND* /*ASound*/, void* Data,
                                                           uint32_t DataLen) {
  // Zeroed first because a short queue fills only the start: with 4096 bytes wanted and 1000
  // queued, the other 3096 stay zero, which is silence in signed PCM. The shortage is not
  // reported, so the stream keeps running.
  std::memset(Data, 0, DataLen);
  if (Ref<IFMODSoundBufferStream> provider = GetBufferProvider()) {
    int64_t read = 0;
    provider->GetSample(Data, DataLen, read, false);
  }
  return FMOD_OK;
}

FMOD_RESULT TBufferQueueSlideShowSound::DoSeekSound(TFMODEx* /*AnFMOD*/, FMOD_SOUND* /*ASound*/, int32_t /*SubSound*/,
                                                    uint32_t /*Position*/, uint32_t /*PosType*/) {
  // Queued data belongs to the old position and is dropped. The new position is not passed on, so
  // the writer has to continue from there itself.
  if (Ref<IFMODSoundBufferStream> provider = GetBufferProvider()) provider->Clear();
  return FMOD_OK;
}

}  // namespace qb
