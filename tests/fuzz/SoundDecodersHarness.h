#pragma once
// Drives the sound decoders over untrusted bytes: the first byte picks the file's extension
// (MIDI and RMID go to the program's own parser and the synthesiser, the rest to FFmpeg), the
// rest is the file. The decoder is opened through the sound layer's file source, read for a
// bounded number of frames, moved and read again; then the file's waveform thumbnail is made
// from it as a song's thumbnail is (for sounds of up to a minute). Opening may fail; a decoder
// that opened answers frames of its channel count, a length that is unknown or not negative, and
// a waveform that holds the peaks it counts. Anything else (a crash, a hang, a leak, undefined
// behaviour) is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "media/sound/SoundWaveData.h"
#include "platform/sound/detail/Decoders.h"

namespace qb::fuzz {

inline constexpr const char* kSoundExtensions[] = {".wav", ".mid", ".rmi", ".mp3", ".ogg", ".flac", ".aiff", ".xm"};
// The most frames a run reads from one decoder (two seconds at the mix rate below).
inline constexpr int64_t kSoundFramesRead = 2 * 22050;
// The longest sound (in frames at that rate) whose waveform thumbnail a run makes.
inline constexpr int64_t kSoundWaveFrames = 60 * 22050;

// A sound font of one preset, one instrument and one looped sample of 64 frames, a few hundred
// bytes: the fuzz target plays MIDI through it instead of the program's 6 MB General MIDI font,
// whose loading (three times an input) took seconds under the sanitizers and made MIDI inputs
// run at a fraction of a run a second. The decoder's own code (the file's parser, lengths,
// silence, seeks) runs the same; only the synthesiser's instruments differ.
inline std::string WriteTinySoundFont() {
  std::string b;
  auto u16 = [&](std::string& o, uint32_t v) {
    o += static_cast<char>(v & 0xFF);
    o += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& o, uint32_t v) {
    u16(o, v & 0xFFFF);
    u16(o, v >> 16);
  };
  auto name = [](std::string& o, const char* n, std::size_t len) {
    std::string s(n);
    s.resize(len, '\0');
    o += s;
  };
  auto chunk = [&](const char* id, const std::string& body) {
    std::string c(id, 4);
    u32(c, static_cast<uint32_t>(body.size()));
    return c + body;
  };
  auto list = [&](const char* type, const std::string& body) { return chunk("LIST", std::string(type, 4) + body); };
  std::string ifil, isng, inam;
  u16(ifil, 2);
  u16(ifil, 1);
  name(isng, "EMU8000", 8);
  name(inam, "tiny", 6);
  std::string smpl;
  for (int i = 0; i < 64 + 46; ++i) u16(smpl, static_cast<uint16_t>(i < 64 ? (i < 32 ? 12000 : -12000) : 0));
  std::string phdr, pbag, pmod(10, '\0'), pgen, inst, ibag, imod(10, '\0'), igen, shdr;
  for (int i = 0; i < 2; ++i) {  // the preset, then the terminal record
    name(phdr, i == 0 ? "square" : "EOP", 20);
    u16(phdr, 0);
    u16(phdr, 0);
    u16(phdr, static_cast<uint32_t>(i));
    u32(phdr, 0);
    u32(phdr, 0);
    u32(phdr, 0);
    u16(pbag, static_cast<uint32_t>(i));
    u16(pbag, 0);
    name(inst, i == 0 ? "square" : "EOI", 20);
    u16(inst, static_cast<uint32_t>(i));
    u16(ibag, static_cast<uint32_t>(i * 2));
    u16(ibag, 0);
  }
  u16(pgen, 41);  // instrument 0
  u16(pgen, 0);
  u32(pgen, 0);
  u16(igen, 54);  // sample modes: looped
  u16(igen, 1);
  u16(igen, 53);  // sample 0
  u16(igen, 0);
  u32(igen, 0);
  for (int i = 0; i < 2; ++i) {  // the sample, then the terminal record
    name(shdr, i == 0 ? "square" : "EOS", 20);
    u32(shdr, 0);
    u32(shdr, i == 0 ? 64 : 0);
    u32(shdr, i == 0 ? 8 : 0);
    u32(shdr, i == 0 ? 56 : 0);
    u32(shdr, i == 0 ? 22050 : 0);
    shdr += static_cast<char>(i == 0 ? 60 : 0);
    shdr += '\0';
    u16(shdr, 0);
    u16(shdr, i == 0 ? 1 : 0);
  }
  const std::string body = std::string("sfbk") + list("INFO", chunk("ifil", ifil) + chunk("isng", isng) + chunk("INAM", inam)) +
                           list("sdta", chunk("smpl", smpl)) +
                           list("pdta", chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", pmod) +
                                            chunk("pgen", pgen) + chunk("inst", inst) + chunk("ibag", ibag) +
                                            chunk("imod", imod) + chunk("igen", igen) + chunk("shdr", shdr));
  b = chunk("RIFF", body);
  return WriteFuzzFile("tiny.sf2", reinterpret_cast<const uint8_t*>(b.data()), b.size());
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
  for (const bool accurate : {false, true}) {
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
  // The waveform plays the whole sound through the mixer: a file that announces up to two hours
  // takes seconds for it, and the waveform's code is the same for a short one. Only sounds of a
  // known length up to a minute get one.
  if (longest < 0 || longest > kSoundWaveFrames) return;
  Owned<TSoundWaveData> wave(New<TSoundWaveData>());
  if (wave->LoadSamplesFromFile(path, -1, true, 11025, 1000)) {
    if (wave->SampleCount() < 0) std::abort();
    if (wave->SamplesData() && wave->SamplesData()->size() < static_cast<std::size_t>(wave->SampleCount()) * 2)
      std::abort();
  }
}

}  // namespace qb::fuzz
