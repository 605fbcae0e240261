/*
 * Builds the waveform of a sound file as pairs of minimum and maximum bytes and keeps it as a
 * thumbnail with the check sum of its file. The decoder plays the file through a non-realtime
 * sound system, and a DSP callback hands each mixed block to the listeners. The wave data object
 * is such a listener: it must first get the initialized notification, which sizes its buffer, and
 * then folds the blocks into peaks. Callback and decoder share a state object on the stack of
 * Decode, so the DSP has to be released before Decode returns. The thumbnail helper owns one
 * waveform and decides whether it still fits its file.
 */
#include "media/sound/SoundWaveData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Clock.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "media/sound/AudioSamples.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/SoundSystem.h"
#include "media/sound/Sounds.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// Rounds to the nearest integer, halves to even.
int64_t Nearest(double X) { return static_cast<int64_t>(std::nearbyint(X)); }

}  // namespace

// ---- TWaveSoundDecoder ----------------------------------------------------------------------

TWaveSoundDecoder::TWaveSoundDecoder() : FOnSampleData(NewChangeNotifier()), FOnInitialized(NewChangeNotifier()) {}

// Called by the mixer for each block of interleaved float samples. It is static because the layer
// takes a plain function, so the decoder is found through the DSP's user data. Every path answers
// 0 (no error); a block that cannot be delivered is dropped without stopping the playback.
snd::SResult TWaveSoundDecoder::DSPRead(snd::DSPState* State, float* InBuffer, float* /*OutBuffer*/,
                                        uint32_t Length, int32_t InChannels, int32_t /*OutChannels*/) {
  void* user = nullptr;
  {
    Ref<IFMODRef> ref = GetFMODRef();
    // This lock covers only the look-up of the user data; conversion and listeners run after its
    // release.
    TFMODLock lock(ref.get());
    if (!lock.FMod() || !lock.FMod()->FMOD_DSP_GetUserData) return 0;
    lock.FMod()->FMOD_DSP_GetUserData(State->instance, &user);
  }
  auto* state = static_cast<TWaveSoundDecoderState*>(user);
  if (!state) return 0;
  const int32_t channels = state->Params->PreserveChannels ? InChannels : state->TargetChannels;
  const void* data = InBuffer;
  // Bytes, not frames: 1024 stereo frames are 1024 * 2 * 4 = 8192.
  const uint32_t inBytes = Length * static_cast<uint32_t>(InChannels) * sizeof(float);
  // Float blocks with the wanted channel count go to the listeners without a copy.
  // LoadSamplesFromFile asks for exactly that.
  if (state->TargetFormat != snd::FORMAT_PCMFLOAT || channels != InChannels) {
    uint32_t needed = 0;
    // The first call has no output buffer and only asks for the size needed. Source and target
    // rate are the same, so only format and channel count change.
    ConvertSampleBuffer(InBuffer, snd::FORMAT_PCMFLOAT, InChannels, needed, state->TargetSampleRate, channels,
                        state->TargetFormat, nullptr, inBytes, state->TargetSampleRate);
    // The buffer only grows and is kept in the state, so later blocks of the same size need no
    // allocation.
    if (state->Converted.size() < needed) state->Converted.resize(needed);
    uint32_t written = needed;
    if (!ConvertSampleBuffer(InBuffer, snd::FORMAT_PCMFLOAT, InChannels, written, state->TargetSampleRate, channels,
                             state->TargetFormat, state->Converted.data(), inBytes, state->TargetSampleRate)) {
      return 0;
    }
    data = state->Converted.data();
  }
  TWaveSoundDecoder* self = state->Decoder;
  TSampleDataNotification n;
  n.FrameCount = static_cast<int32_t>(Length);
  n.Data = data;
  n.TotalSamples = static_cast<int32_t>(state->TotalSamples);
  n.Format = state->TargetFormat;
  n.Channels = channels;
  n.SampleRate = state->TargetSampleRate;
  // The notification is a local and its data may lie in the mixer's buffer or in Converted, which
  // the next block overwrites. Listeners must take what they need during the call.
  self->FOnSampleData->Notify(&n, static_cast<IWaveSoundDecoder*>(self));
  // Counts frames, the same unit as TotalSamples, which is the upper end of the progress range.
  state->SamplesDecoded += Length;
  if (state->Progress) state->Progress->SetProgress(static_cast<int32_t>(state->SamplesDecoded));
  return 0;
}

// Runs to the end of the sound before it returns. FOpened is cleared first, so every early return
// leaves it false.
void TWaveSoundDecoder::Decode(const std::string& SourceFileName, const TWaveSoundDecoderParamsV1& Params) {
  FOpened = false;
  const int32_t rate = Params.SampleRate > 0 ? Params.SampleRate : 44100;
  int32_t format = snd::FORMAT_PCM16;
  int32_t resampler = 0;
  int32_t channels = 2;
  // The further fields count only when FModDLL is a single zero character and Size is large
  // enough. Otherwise the defaults above stand: 16-bit, two channels, resampler 0.
  if (Params.FModDLL == std::string(1, '\0') && Params.Size >= WAVE_DECODER_PARAMS_SIZE) {
    format = Params.SampleFormat;
    resampler = Params.Resampler;
    if (Params.Channels > 0) channels = Params.Channels;
  }
  Ref<ISoundSystem> system;
  // The non-realtime output mixes when it is updated, not at the pace of a device, and the flag
  // makes streams read from the same update call. The loop below thus drives the whole decoding.
  CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, rate, 32, format, channels, resampler, {},
                                 snd::INIT_STREAM_FROM_UPDATE, nullptr, system);
  if (!system || !system->Initialized()) return;

  TWaveSoundDecoderState state;
  state.Decoder = this;
  state.Params = &Params;
  state.TargetSampleRate = rate;
  state.TargetFormat = format;
  state.TargetChannels = channels;

  Owned<TSlideShowSound> sound(New<TSlideShowSound>());
  if (!sound->InitSound(system.get(), SourceFileName, true, true, true, true) || !sound->Handle()) {
    if (FErrorCounter) {
      FErrorCounter->AddError(Format(LoadResString(SWaveFileCannotBeLoaded), SourceFileName),
                              WAVE_ERROR_CANNOT_LOAD, etCriticalError);
    }
    sound->FreeSound();
    return;
  }
  FOpened = true;
  Ref<IFMODRef> ref = sound->FMOD();
  {
    TFMODLock lock(ref.get());
    TFMODEx* fmod = lock.FMod();
    const int32_t length = sound->GetLength();
    if (length > kLongestWaveformMs) {
      // A waveform is made by playing the whole sound through the mixer; a file that announces
      // more (a few bytes of MIDI can announce years) would keep the caller busy for as long as
      // that takes. The sound itself still plays; it just has no waveform.
      FOpened = false;
      if (FErrorCounter) {
        FErrorCounter->AddError(Format(LoadResString(SWaveTooLong), SourceFileName, kLongestWaveformMs / 3600000),
                                WAVE_ERROR_CANNOT_LOAD, etWarning);
      }
    } else if (length < 0) {
      // Without a length there is no frame for the peaks: no waveform (and no check sum that
      // would keep an empty one up to date).
      FOpened = false;
    } else {
      state.SoundLength = length;
      // Milliseconds to frames: 2500 ms at 44100 Hz give 2.5 * 44100 = 110250.
      state.TotalSamples = Nearest(length / 1000.0 * rate);
      state.Sound = sound.get();
      if (FProgress) {
        state.Progress = FProgress->AddProgress(
            0, static_cast<int32_t>(state.TotalSamples),
            Format(LoadResString(SWaveProcessing), platform::ExtractFileName(SourceFileName)), 0);
        if (state.Progress) {
          state.Progress->SetShowEstimatedTime(true);
          state.Progress->SetProgressStartTime();
        }
      }
      // Created bypassed and with the state as user data. It goes live only below, after the
      // initialized notification; blocks that came earlier would find listeners without a buffer.
      FMOD_DSP* dsp = CreateReadCallbackDSP(system.get(), &TWaveSoundDecoder::DSPRead, true, &state, 0);
      if (dsp) {
        FOnInitialized->Notify(&state, static_cast<IWaveSoundDecoder*>(this));
        fmod->FMOD_System_AddDSP(system->Handle(), dsp);
        fmod->FMOD_DSP_SetActive(dsp, true);
        fmod->FMOD_DSP_SetBypass(dsp, false);
        sound->StartSound();
        try {
          int32_t last = 0;
          for (;;) {
            const int32_t now = sound->GetTime();
            // Stops at the end of the sound or when the position runs backwards, as it would after
            // a jump to the start. An unchanged position is allowed, since one update need not
            // move the reported time.
            if (sound->GetLength() <= now || now < last) break;
            last = now;
            if (system->UpdateNonRealtime() != FMOD_OK) break;
            bool playing = false;
            // Covers a sound that stops before its announced length; the position would never
            // reach the end and the loop would not finish.
            if (fmod->FMOD_Channel_IsPlaying(sound->GetChannel(), &playing) != FMOD_OK || !playing) break;
          }
        } catch (const Exception&) {
          // A failure while decoding ends the loop; what was delivered stays.
          LogSwallowedException("TWaveSoundDecoder.Decode: the waveform ends where decoding failed");
        }
        // Reached after a caught failure too. The DSP points at the local state and must not
        // outlive it.
        fmod->FMOD_DSP_Release(dsp);
      }
      if (state.Progress) FProgress->RemoveProgress(state.Progress.get());
    }
  }
  sound->FreeSound();
}

// ---- TSoundWaveData -------------------------------------------------------------------------

TSoundWaveData::TSoundWaveData() : FOnSampleData(NewChangeNotifier()) {}

TSoundWaveData::~TSoundWaveData() { FreeSamples(); }

void TSoundWaveData::FreeSamples() {
  if (!FSamples) return;
  delete FSamples;
  FSamples = nullptr;
  FSampleCount = 0;
}

// Each peak takes two bytes, minimum then maximum, so 300 peaks need 600 bytes. They start at
// zero, and a peak that is never filled reads as silence. A negative Count is taken as 0.
bool TSoundWaveData::CreateSamples(int32_t Count) {
  FreeSamples();
  FSamples = new std::vector<uint8_t>(static_cast<size_t>(std::max(Count, 0)) * 2, 0);
  FSampleCount = std::max(Count, 0);
  return true;
}

int8_t TSoundWaveData::PeakByte(float Value) noexcept {
  // Maps -1.0 to 1.0 onto a signed byte: 1.0 gives floor(127.5) = 127, -1.0 gives -128, 0.5 gives
  // 63. Louder samples, such as 1.2 (153), are limited before the cast, which could not represent
  // them.
  const double v = std::floor(static_cast<double>(Value) * 127.5);
  if (!(v >= -128.0)) return -128;  // also NaN
  if (v > 127.0) return 127;
  return static_cast<int8_t>(v);
}

void TSoundWaveData::Initialized(TWaveSoundDecoderState& State) {
  FMaxSamples = static_cast<int32_t>(State.TotalSamples);
  const int32_t l = State.SoundLength;
  // Starts from 100 peaks per second, so 5000 ms give 500. The number is then raised to
  // FMaxPeakCount if that is larger.
  int64_t peaks = Nearest(l / 1000.0 * 100.0);
  peaks = std::max<int64_t>(peaks, FMaxPeakCount);
  // Applied after the raise so that the frame count wins. With no more peaks than frames the step
  // below is at least 1 whenever there are peaks.
  peaks = std::min<int64_t>(peaks, FMaxSamples);
  peaks = std::max<int64_t>(peaks, 0);
  FEffectiveSampleCount = static_cast<int32_t>(peaks);
  // A sound without frames gets no peaks and no step (no division by zero).
  FSampleStep = peaks > 0 ? FMaxSamples / static_cast<int32_t>(peaks) : 0;
  CreateSamples(static_cast<int32_t>(peaks));
  FPeakBufferIndex = 0;
  FCurrentSampleIndex = 0;
  FSoundDuration = l;
  FSampleCount = static_cast<int32_t>(peaks);
}

void TSoundWaveData::SampleData(const TSampleDataNotification& Data) {
  // The object's own listeners get the block before any test, so they also see formats that yield
  // no peaks here.
  FOnSampleData->Notify(const_cast<TSampleDataNotification*>(&Data), nullptr);
  if (!FSamples || Data.Format != snd::FORMAT_PCMFLOAT || !Data.Data) return;
  const auto* s = static_cast<const float*>(Data.Data);
  const int64_t n = static_cast<int64_t>(Data.FrameCount) * Data.Channels;
  uint8_t* out = FSamples->data();
  int64_t i = 0;
  while (i < n && FCurrentSampleIndex < FSampleCount) {
    // A full slice is stored before the next sample is read, and i stays put so that this sample
    // opens the next slice. The running values are members because slices cross block borders:
    // with a step of 441, a block of 1024 values completes two slices and carries 142 over.
    if (FSamplesProcessed == FSampleStep) {
      out[static_cast<size_t>(FCurrentSampleIndex) * 2] = static_cast<uint8_t>(PeakByte(FMin));
      out[static_cast<size_t>(FCurrentSampleIndex) * 2 + 1] = static_cast<uint8_t>(PeakByte(FMax));
      ++FCurrentSampleIndex;
      FSamplesProcessed = 0;
      // Starting from 0 means the minimum is never above 0 and the maximum never below it, even in
      // a slice that stays on one side.
      FMin = 0;
      FMax = 0;
      continue;
    }
    const float v = s[i];
    FMin = std::min(FMin, v);
    FMax = std::max(FMax, v);
    ++FSamplesProcessed;
    ++i;
  }
}

// The event data arrives untyped; the cast relies on Decode passing its state to this notifier and
// on DSPRead passing a sample notification to the other one.
void TSoundWaveData::OnDecoderInitialized(IInterface*, void* EventData, void*) {
  if (EventData) Initialized(*static_cast<TWaveSoundDecoderState*>(EventData));
}

void TSoundWaveData::OnDecoderSampleData(IInterface*, void* EventData, void*) {
  if (EventData) SampleData(*static_cast<const TSampleDataNotification*>(EventData));
}

bool TSoundWaveData::LoadSamplesFromFile(const std::string& FileName, int32_t /*Length*/,
                                         bool /*GetVariableBitrate*/, int32_t SampleRate, int32_t PeakCount,
                                         IErrorCounter* ErrorCounter, IProgress* Progress) {
  try {
    // Has to be set before Decode, whose initialized notification uses it to size the buffer.
    FMaxPeakCount = PeakCount;
    Owned<TWaveSoundDecoder> decoder(New<TWaveSoundDecoder>());
    decoder->SetErrorCounter(ErrorCounter);
    decoder->SetProgress(Progress);
    // Named objects, because the same two callbacks are needed again to remove them after
    // decoding.
    const TMethodNotifyCallBack onData(this, &TSoundWaveData::OnDecoderSampleData);
    const TMethodNotifyCallBack onInit(this, &TSoundWaveData::OnDecoderInitialized);
    decoder->GetOnSampleData()->AddChangeNotifier(onData, nullptr);
    decoder->GetOnInitialized()->AddChangeNotifier(onInit, nullptr);
    TWaveSoundDecoderParamsV1 params;
    params.SampleRate = SampleRate;
    // Together with Size this makes Decode read the format, resampler and channel fields set
    // below.
    params.FModDLL = std::string(1, '\0');
    params.Size = WAVE_DECODER_PARAMS_SIZE;
    // SampleData builds peaks from float data only.
    params.SampleFormat = snd::FORMAT_PCMFLOAT;
    params.Resampler = 1;
    params.Channels = 1;
    params.PreserveChannels = true;
    // Initialized does not reset these, and an earlier load may have ended in the middle of a
    // slice.
    FMin = 0;
    FMax = 0;
    FSamplesProcessed = 0;
    decoder->Decode(FileName, params);
    decoder->GetOnSampleData()->RemoveChangeNotifier(onData);
    decoder->GetOnInitialized()->RemoveChangeNotifier(onInit);
    // A file that cannot be opened has no waveform: answering true would record a check sum
    // for the empty waveform and keep it up to date forever.
    return decoder->LastDecodeOpened();
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundWaveData::SaveToStream(IKVFStream* KVF) {
  try {
    KVF->BeginSubChunk(0);
    KVF->WriteInteger(FSoundDuration);
    KVF->WriteInteger(FSampleCount);
    KVF->EndSubChunk();
    // The second sub-chunk is written even without peaks, so the reader can count on finding two.
    KVF->BeginSubChunk(0);
    if (FSamples && FSampleCount > 0) KVF->WriteData(FSamples->data(), FSampleCount * 2);
    KVF->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundWaveData::LoadFromStream(IKVFStream* KVF) {
  try {
    KVF->BeginReadSubChunk();
    FSoundDuration = KVF->ReadInteger();
    const int32_t count = KVF->ReadInteger();
    KVF->SkipSubChunk();
    const int32_t len = KVF->BeginReadSubChunk();
    if (!FSamples) FSamples = new std::vector<uint8_t>();
    // The size comes from the sub-chunk, not from the stored count: with a count of 500 but 600
    // bytes, all 600 are read and the count becomes 300.
    FSamples->assign(static_cast<size_t>(std::max(len, 0)), 0);
    if (len > 0) KVF->ReadData(FSamples->data(), len);
    KVF->SkipSubChunk();
    // The count never claims more peaks than the bytes hold.
    FSampleCount = std::clamp(count, 0, len / 2);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Creates an object of the run-time class, so a derived class is cloned as itself. The caller owns
// the copy.
TSoundWaveData* TSoundWaveData::Clone() {
  auto* copy = static_cast<TSoundWaveData*>(ClassType().Create());
  copy->Assign(this);
  return copy;
}

void TSoundWaveData::Assign(TSoundWaveData* Source) {
  // Without this test CreateSamples would free the very peaks that are to be copied.
  if (Source == this) return;
  if (Source && Source->FSamples) {
    CreateSamples(Source->FSampleCount);
    // The shorter length counts, as a loaded buffer may hold more than two bytes per counted peak:
    // 601 bytes with a count of 300 copy as 600.
    std::copy_n(Source->FSamples->begin(), std::min(FSamples->size(), Source->FSamples->size()), FSamples->begin());
    FSoundDuration = Source->FSoundDuration;
  } else {
    FreeSamples();
  }
}

// ---- TSoundThumbnailHelper ------------------------------------------------------------------

TSoundThumbnailHelper::~TSoundThumbnailHelper() { FreeAndNil(FSoundThumbnail); }

// Takes ownership of Value. Setting the object already held must not free it, hence the
// comparison.
void TSoundThumbnailHelper::SetSoundThumbnail(TSoundWaveData* Value) {
  if (Value != FSoundThumbnail) FreeAndNil(FSoundThumbnail);
  FSoundThumbnail = Value;
  StampAge();
}

// Makes a deep copy, so both helpers can free their waveform independently. A source that is no
// sound helper, or has no waveform, leaves this one without.
void TSoundThumbnailHelper::Assign(TThumbnailHelper* Source) {
  inherited::Assign(Source);
  FreeAndNil(FSoundThumbnail);
  if (auto* s = dynamic_cast<TSoundThumbnailHelper*>(Source); s && s->FSoundThumbnail) {
    FSoundThumbnail = s->FSoundThumbnail->Clone();
  }
  StampAge();
}

void TSoundThumbnailHelper::FreeThumbnail() {
  inherited::FreeThumbnail();
  FreeAndNil(FSoundThumbnail);
}

bool TSoundThumbnailHelper::IsUpToDate(const std::string& FileName, int32_t Width, int32_t Height) {
  // A check sum of 0 stands for none recorded and never counts as current.
  if (!FSoundThumbnail || FCheckSum == 0) return false;
  if (FileCheckSum(FileName, Width, Height) == FCheckSum) return true;
  // Names that begin with "?" are accepted without a matching check sum, provided a waveform and a
  // recorded sum exist.
  return !FileName.empty() && FileName[0] == '?';
}

bool TSoundThumbnailHelper::SaveToStream(IKVFStream* KVF) {
  try {
    KVF->WriteInteger(FCheckSum);
    // Written even when there is no waveform; LoadFromStream tells that case by the length of 0.
    KVF->BeginSubChunk(0);
    bool ok = true;
    if (FSoundThumbnail) ok = FSoundThumbnail->SaveToStream(KVF);
    KVF->EndSubChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundThumbnailHelper::LoadFromStream(IKVFStream* KVF) {
  try {
    FCheckSum = KVF->ReadInteger();
    bool ok = true;
    if (KVF->BeginReadSubChunk() > 0) {
      // An existing waveform object is refilled, so pointers to it stay valid.
      if (!FSoundThumbnail) FSoundThumbnail = New<TSoundWaveData>();
      ok = FSoundThumbnail->LoadFromStream(KVF);
    }
    StampAge();
    KVF->SkipSubChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
