#pragma once
// A lean synthesiser for the fuzz targets that play MIDI. Included by those targets' own
// translation units only (never by the replay tests, which play the program's real set-up):
// - MIDI plays through a sound font of a few hundred bytes instead of the program's 6 MB one;
// - every synthesiser the program creates gets 16 voices instead of the library's 256.
// Both set-ups were most of a MIDI input's run: loading the big font read and prepared 6 MB per
// synthesiser, and 256 voices took about 100 ms a synthesiser on a busy machine against 3 ms for
// 16 (an input makes up to three). A fuzz input sounds a few notes at most, and the program's
// own code (the file's parser, lengths, silence, seeks, the mixer, the waveform) runs unchanged.
#include <dlfcn.h>
#include <fluidsynth.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"

namespace qb::fuzz {

inline constexpr int kFuzzSynthVoices = 16;

// A sound font of one preset, one instrument and one looped sample of 64 frames, a few hundred
// bytes, written to the process's fuzz folder; answers its path.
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

}  // namespace qb::fuzz

// The executable's definition takes the place of the library's for the program's calls (the
// linker binds them here); the library's own is found behind it.
extern "C" fluid_synth_t* new_fluid_synth(fluid_settings_t* settings) {
  using NewSynth = fluid_synth_t* (*)(fluid_settings_t*);
  static const NewSynth real = reinterpret_cast<NewSynth>(::dlsym(RTLD_NEXT, "new_fluid_synth"));
  if (!real) std::abort();
  fluid_settings_setint(settings, "synth.polyphony", qb::fuzz::kFuzzSynthVoices);
  return real(settings);
}
