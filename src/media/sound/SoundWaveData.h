#pragma once
// Waveforms of sound files: the wave decoder plays a file into a silent non-real-time sound
// system of its own as fast as the processor allows and hands every mixed block to its
// subscribers through a DSP tap; a TSoundWaveData reduces those blocks to pairs of minimum and
// maximum (about 100 per second); a TSoundThumbnailHelper keeps such a waveform as the thumbnail
// of a sound or song together with the check sum of its file, and stores it in documents.
#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/Thumbnail.h"
#include "core/ChangeNotifier.h"
#include "core/ObjectModel.h"
#include "media/sound/SoundSystemIntf.h"
#include "streams/chunked/KVFStream.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"

namespace qb {

class TFMODSound;

QB_RESOURCESTRING(SWaveFileCannotBeLoaded, "Die Datei \"%s\" kann nicht geladen werden.")
QB_RESOURCESTRING(SWaveProcessing, "Verarbeite \"%s\"")
QB_RESOURCESTRING(SWaveTooLong, "Die Datei \"%s\" ist länger als %d Stunden: für sie wird keine Wellenform erstellt.")

// The error code of a sound file that cannot be opened for its waveform.
inline constexpr int32_t WAVE_ERROR_CANNOT_LOAD = 1002;
// Sounds longer than this (two hours, in milliseconds) get no waveform: making one plays the
// whole sound through the mixer, and a few bytes of MIDI can announce years.
inline constexpr int32_t kLongestWaveformMs = 2 * 3600 * 1000;

// ---- the waveform ---------------------------------------------------------------------------

// One block of decoded samples as the decoder hands it to its subscribers.
struct TSampleDataNotification {
  int32_t FrameCount = 0;
  const void* Data = nullptr;
  int32_t TotalSamples = 0;  // low 32 bits of the expected frame count
  int32_t Format = 0;
  int32_t Channels = 0;
  int32_t SampleRate = 0;
};

struct TWaveSoundDecoderParamsV1 {
  int32_t SampleRate = 0;             // 0 or less: 44100
  std::string FModDLL;                // must be the one character U+0000 for the fields below
  uint32_t Size = 0;                  // 32 when the fields below are filled
  int32_t SampleFormat = 2;           // format of the delivered samples
  int32_t Resampler = 0;
  int32_t Channels = 0;               // 0 or less: 2
  int32_t DecodedSampleRate = 0;      // not used
  bool PreserveChannels = false;      // deliver the mixer's own channel count
};
inline constexpr uint32_t WAVE_DECODER_PARAMS_SIZE = 32;

class TWaveSoundDecoder;

// Lives during one decoding; the DSP tap's user data points at it.
struct TWaveSoundDecoderState {
  int32_t Size = 48;
  TWaveSoundDecoder* Decoder = nullptr;
  const TWaveSoundDecoderParamsV1* Params = nullptr;
  Ref<ISingleProgress> Progress;
  TFMODSound* Sound = nullptr;
  int32_t TargetSampleRate = 0;
  int32_t TargetFormat = 0;
  int32_t TargetChannels = 0;
  int64_t SamplesDecoded = 0;
  int64_t TotalSamples = 0;
  // The sound's length in ms (what the waveform sizes itself by).
  int32_t SoundLength = 0;
  // Reused buffer for converted samples (no allocation per block).
  std::vector<uint8_t> Converted;
};

struct IWaveSoundDecoder1 : IInterface {
  QB_INTERFACE(IWaveSoundDecoder1, IInterface, "{6EF3ADFD-C9E2-4B9B-9055-042D1BFF1666}")
  virtual Ref<IChangeNotifier> GetOnSampleData() = 0;
  virtual Ref<IErrorCounter> GetErrorCounter() = 0;
  virtual void SetErrorCounter(IErrorCounter* Value) = 0;
  virtual Ref<IProgress> GetProgress() = 0;
  virtual void SetProgress(IProgress* Value) = 0;
  virtual void Decode(const std::string& SourceFileName, const TWaveSoundDecoderParamsV1& Params) = 0;
};

struct IWaveSoundDecoder : IWaveSoundDecoder1 {
  QB_INTERFACE(IWaveSoundDecoder, IWaveSoundDecoder1, "{461F2CEF-F8AB-4814-9426-0C45A8659051}")
  virtual Ref<IChangeNotifier> GetOnInitialized() = 0;
};

// Subscribers receive TWaveSoundDecoderState* (OnInitialized) and TSampleDataNotification*
// (OnSampleData) as event data.
class TWaveSoundDecoder : public Implements<TSwitchableReference, IWaveSoundDecoder> {
  QB_CLASS(TWaveSoundDecoder, TSwitchableReference)
 public:
  TWaveSoundDecoder();
  Ref<IChangeNotifier> GetOnSampleData() override { return Ref<IChangeNotifier>(FOnSampleData.get()); }
  Ref<IChangeNotifier> GetOnInitialized() override { return Ref<IChangeNotifier>(FOnInitialized.get()); }
  Ref<IErrorCounter> GetErrorCounter() override { return FErrorCounter; }
  void SetErrorCounter(IErrorCounter* Value) override { FErrorCounter = Ref<IErrorCounter>(Value); }
  Ref<IProgress> GetProgress() override { return FProgress; }
  void SetProgress(IProgress* Value) override { FProgress = Ref<IProgress>(Value); }
  // Decodes the file block by block; answers whether the file could be opened (the program's
  // own answer: the interface operation has none).
  void Decode(const std::string& SourceFileName, const TWaveSoundDecoderParamsV1& Params) override;
  bool LastDecodeOpened() const noexcept { return FOpened; }

 private:
  static snd::SResult DSPRead(snd::DSPState* State, float* InBuffer, float* OutBuffer, uint32_t Length,
                              int32_t InChannels, int32_t OutChannels);
  Ref<IChangeNotifierIntf> FOnSampleData;
  Ref<IChangeNotifierIntf> FOnInitialized;
  Ref<IErrorCounter> FErrorCounter;
  Ref<IProgress> FProgress;
  bool FOpened = false;
};

// Pairs of minimum and maximum (signed bytes: low byte minimum, high byte maximum).
class TSoundWaveData : public TObject {
  QB_CLASS(TSoundWaveData, TObject)
 public:
  TSoundWaveData();
  ~TSoundWaveData() override;

  virtual void FreeSamples();
  virtual bool CreateSamples(int32_t Count);
  // Decodes the file (Length and GetVariableBitrate are not used). False when the file could
  // not be opened (no peaks then) or something failed outside the decoding loop.
  virtual bool LoadSamplesFromFile(const std::string& FileName, int32_t Length, bool GetVariableBitrate,
                                   int32_t SampleRate, int32_t PeakCount, IErrorCounter* ErrorCounter = nullptr,
                                   IProgress* Progress = nullptr);
  virtual bool SaveToStream(IKVFStream* KVF);
  virtual bool LoadFromStream(IKVFStream* KVF);
  virtual TSoundWaveData* Clone();
  virtual void Assign(TSoundWaveData* Source);
  static bool CanLoadSamplesFromFile() { return true; }

  const std::vector<uint8_t>* SamplesData() const noexcept { return FSamples; }
  int32_t SampleCount() const noexcept { return FSampleCount; }
  int32_t SoundDuration() const noexcept { return FSoundDuration; }
  // Minimum and maximum of peak Index.
  int8_t PeakMin(int32_t Index) const { return static_cast<int8_t>((*FSamples)[static_cast<size_t>(Index) * 2]); }
  int8_t PeakMax(int32_t Index) const {
    return static_cast<int8_t>((*FSamples)[static_cast<size_t>(Index) * 2 + 1]);
  }
  Ref<IChangeNotifier> OnSampleData() const { return Ref<IChangeNotifier>(FOnSampleData.get()); }
  int32_t FMaxPeakCount = 1000;

  // The handlers the decoder calls (public for tests that feed blocks by hand).
  void Initialized(TWaveSoundDecoderState& State);
  void SampleData(const TSampleDataNotification& Data);
  // Floor(Value × 127.5) limited to -128..127.
  static int8_t PeakByte(float Value) noexcept;

 private:
  void OnDecoderInitialized(IInterface* Sender, void* EventData, void* UserData);
  void OnDecoderSampleData(IInterface* Sender, void* EventData, void* UserData);

  std::vector<uint8_t>* FSamples = nullptr;
  int32_t FSampleCount = 0;
  int32_t FSoundDuration = 0;
  int32_t FMaxSamples = 0;
  int32_t FEffectiveSampleCount = 0;
  int32_t FPeakBufferIndex = 0;
  int32_t FCurrentSampleIndex = 0;
  float FMin = 0;
  float FMax = 0;
  int32_t FSamplesProcessed = 0;
  int32_t FSampleStep = 0;
  Ref<IChangeNotifierIntf> FOnSampleData;
};

// A waveform as the thumbnail of a sound or song.
class TSoundThumbnailHelper : public TThumbnailHelper {
  QB_CLASS(TSoundThumbnailHelper, TThumbnailHelper)
 public:
  TSoundThumbnailHelper() = default;
  ~TSoundThumbnailHelper() override;
  // Nil: a sound has no picture.
  TBitmap32* GetBitmap() override { return nullptr; }
  void Assign(TThumbnailHelper* Source) override;
  bool LoadFromStream(IKVFStream* KVF) override;
  bool SaveToStream(IKVFStream* KVF) override;
  bool IsUpToDate(const std::string& FileName, int32_t Width, int32_t Height) override;
  bool ThumbnailAvailable() override { return FSoundThumbnail != nullptr; }
  void Invalidate() override { inherited::Invalidate(); }
  void FreeThumbnail() override;
  virtual TSoundWaveData* GetWave() { return FSoundThumbnail; }
  TSoundWaveData* GetSoundThumbnail() const noexcept { return FSoundThumbnail; }
  // Takes ownership (frees the previous one) and stamps the age.
  void SetSoundThumbnail(TSoundWaveData* Value);

 private:
  TSoundWaveData* FSoundThumbnail = nullptr;
};

}  // namespace qb
