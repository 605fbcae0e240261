#pragma once
// The layer's sources: every decoder yields interleaved float frames at the mixer's rate, with
// one channel (mono sources, which the mixer spreads over every output channel) or the mixer's
// output channel count.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/sound/SoundLayer.h"

namespace qb::snd::detail {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Channels of the frames Read delivers (1 or the mixer's output count).
  int Channels() const noexcept { return FChannels; }
  // The source's own sample rate.
  int NativeRate() const noexcept { return FNativeRate; }
  // Length in frames at the mixer's rate, -1 when unknown.
  int64_t LengthFrames() const noexcept { return FLengthFrames; }
  // Reads up to Frames frames into Out; answers the count, 0 at the end, -1 on error.
  virtual int64_t Read(float* Out, int64_t Frames) = 0;
  // Moves to a frame (at the mixer's rate); false when the source cannot seek there.
  virtual bool SeekFrame(int64_t Frame) = 0;
  const std::vector<std::pair<std::string, std::string>>& Tags() const noexcept { return FTags; }

 protected:
  int FChannels = 2;
  int FNativeRate = 44100;
  int64_t FLengthFrames = -1;
  std::vector<std::pair<std::string, std::string>> FTags;
};

// What a source may ask of the resampler. Real recordings use 8 kHz (telephony) up to 384 kHz
// (studio masters), 768 kHz at the very most (DSD converted to PCM); the oldest game and
// telephony formats go down to about 4 kHz. A header that claims more or less is damaged: far
// beyond these bounds the resampler's filter takes gigabytes and seconds to build (a rate of
// 10^9 Hz) or libswresample aborts the process (a few MHz at a 22.05 kHz mix), and a rate of a
// few Hz turns each input frame into tens of thousands at the mix rate. Channel counts go up to
// 64 (the resampler's own limit; 7th-order ambisonics).
inline constexpr int kMinSourceRate = 1000;
inline constexpr int kMaxSourceRate = 768000;
inline constexpr int kMaxSourceChannels = 64;
// True when a source of Rate Hz and Channels channels is within those bounds.
constexpr bool SourceFormatSupported(int64_t Rate, int64_t Channels) noexcept {
  return Rate >= kMinSourceRate && Rate <= kMaxSourceRate && Channels >= 1 && Channels <= kMaxSourceChannels;
}

// Opens a file source: MIDI through the synthesiser, everything else through FFmpeg.
// Accurate: the length is measured by reading every packet instead of estimated.
std::unique_ptr<Decoder> OpenFileDecoder(std::unique_ptr<SoundInput> Input, const std::string& Name,
                                         int MixRate, int OutChannels, bool Accurate, SResult& Result);

// Converts PCM of a user stream (FORMAT_PCM8 signed .. FORMAT_PCMFLOAT) into mixer frames.
class PcmConverter {
 public:
  PcmConverter(int Format, int Channels, int Rate, int MixRate, int OutChannels);
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;
  bool Ok() const noexcept { return FOk; }
  int OutChannelsUsed() const noexcept { return FOutCh; }
  int BytesPerFrame() const noexcept { return FBytesPerFrame; }
  // Converts Bytes of input; appends the resulting frames to Out.
  void Convert(const uint8_t* Data, int64_t Bytes, std::vector<float>& Out);
  // Drops what the resampler holds (after a seek).
  void Reset();

 private:
  struct TState;
  std::unique_ptr<TState> FState;
  bool FOk = false;
  int FFormat, FInCh, FOutCh, FBytesPerFrame;
  std::vector<float> FFloat;
};

// Bytes per sample of a PCM format (0 for an unknown one).
int BytesPerSample(int Format) noexcept;

}  // namespace qb::snd::detail
