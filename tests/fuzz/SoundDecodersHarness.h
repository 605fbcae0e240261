#pragma once
// Drives the sound decoders over untrusted bytes: the first byte picks the file's extension
// (MIDI and RMID go to the program's own parser and the synthesiser, the rest to FFmpeg), the
// rest is the file. The decoder is opened through the sound layer's file source, read for a
// bounded number of frames, moved and read again; then the file's waveform thumbnail is made
// from it as a song's thumbnail is (for sounds of up to ten seconds). Opening may fail; a decoder
// that opened answers frames of its channel count, a length that is unknown or not negative, and
// a waveform that holds the peaks it counts. Anything else (a crash, a hang, a leak, undefined
// behaviour) is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "media/sound/SoundWaveData.h"
#include "platform/sound/detail/Decoders.h"

namespace qb::fuzz {

inline constexpr const char* kSoundExtensions[] = {".wav", ".mid", ".rmi", ".mp3", ".ogg", ".flac", ".aiff", ".xm"};
// The most frames a run reads from one decoder: two reads of 4,096 (a third of a second at the
// mix rate below), enough for several packets of every format; reading more repeats the same
// code for seconds of a run.
inline constexpr int64_t kSoundFramesRead = 2 * 4096;
// The longest sound (in frames at that rate) whose waveform thumbnail a run makes: the waveform
// plays the whole sound through the mixer, and its code runs the same for a short sound.
inline constexpr int64_t kSoundWaveFrames = 10 * 22050;

// True for the bytes the decoders play as MIDI (a standard MIDI file or an RMID wrapper).
inline bool IsMidiInput(const uint8_t* data, std::size_t size) {
  if (size >= 4 && std::memcmp(data, "MThd", 4) == 0) return true;
  return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0;
}

inline void ReadSomeFrames(snd::detail::Decoder& D, int64_t Frames) {
  std::vector<float> buffer(static_cast<std::size_t>(4096 * D.Channels()));
  for (int64_t done = 0; done < Frames;) {
    const int64_t n = D.Read(buffer.data(), 4096);
    if (n <= 0) return;
    if (n > 4096) std::abort();
    done += n;
  }
}

inline void RunSoundDecoders(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const char* ext = kSoundExtensions[data[0] % std::size(kSoundExtensions)];
  const std::string path = WriteFuzzFile(std::string("sound") + ext, data + 1, size - 1);
  int64_t longest = -1;
  // An accurate length is FFmpeg's (it reads every packet); MIDI measures its length one way.
  const bool midi = IsMidiInput(data + 1, size - 1);
  for (const bool accurate : {false, true}) {
    if (accurate && midi) break;
    snd::SResult result = snd::SR_OK;
    std::unique_ptr<snd::SoundInput> input = snd::OpenLocalSoundFile(path, result);
    if (!input) return;
    std::unique_ptr<snd::detail::Decoder> d =
        snd::detail::OpenFileDecoder(std::move(input), path, 22050, 2, accurate, result);
    if (!d) continue;
    longest = std::max(longest, d->LengthFrames());
    if (d->Channels() != 1 && d->Channels() != 2) std::abort();
    if (d->LengthFrames() < -1) std::abort();
    ReadSomeFrames(*d, kSoundFramesRead);
    const int64_t middle = d->LengthFrames() > 0 ? d->LengthFrames() / 2 : 1000;
    if (d->SeekFrame(middle)) ReadSomeFrames(*d, 4096);
    if (d->SeekFrame(0)) ReadSomeFrames(*d, 4096);
  }
  // Only sounds of a known length up to ten seconds get a waveform (see kSoundWaveFrames).
  if (longest < 0 || longest > kSoundWaveFrames) return;
  Owned<TSoundWaveData> wave(New<TSoundWaveData>());
  if (wave->LoadSamplesFromFile(path, -1, true, 11025, 1000)) {
    if (wave->SampleCount() < 0) std::abort();
    if (wave->SamplesData() && wave->SamplesData()->size() < static_cast<std::size_t>(wave->SampleCount()) * 2)
      std::abort();
  }
}

}  // namespace qb::fuzz
