/*
 * Converts float sample buffers to integer formats, turns unsigned 8-bit samples into signed ones,
 * and answers questions about the processor and the sound system's delay. ConvertSamples calls
 * ConvertSampleBuffer twice, once without a buffer to learn the size and once to fill the memory
 * it allocated. SignedFrom8BitUnsigned asks CPUSupports whether it may work on 16 bytes at a time.
 */
#include "media/sound/AudioSamples.h"

#include <cpuid.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qb {

namespace {

int32_t BytesPerSample(int32_t Format) {
  switch (Format) {
    case snd::FORMAT_PCM8: return 1;
    case snd::FORMAT_PCM16: return 2;
    case snd::FORMAT_PCM24: return 3;
    case snd::FORMAT_PCM32:
    case snd::FORMAT_PCMFLOAT: return 4;
    default: return 0;
  }
}

// The quantisation step of an integer format (a 32-bit float, as the mixer's conversion uses).
float Step(int32_t Format) {
  switch (Format) {
    case snd::FORMAT_PCM8: return 1.0f / 127.5f;
    case snd::FORMAT_PCM16: return 1.0f / 32767.5f;
    case snd::FORMAT_PCM24: return 1.0f / 8388607.5f;
    default: return 1.0f / 2147483648.0f;
  }
}

void WriteSample(uint8_t* Dest, int32_t Format, float Value) {
  // Rounds down to a whole step. For 16 bits, 1.0 gives 32767, 0.5 gives 16383 and -1.0 gives
  // -32768.
  const double q = std::floor(static_cast<double>(Value) / static_cast<double>(Step(Format)));
  const int32_t bytes = BytesPerSample(Format);
  const double hi = std::ldexp(1.0, 8 * bytes - 1) - 1;
  // Needed at the top of the 32-bit range, where 1.0 gives 2147483648, one more than fits.
  int64_t v = static_cast<int64_t>(std::clamp(q, -hi - 1, hi));
  // 8-bit samples are stored unsigned with silence at 128, so -128 to 127 becomes 0 to 255.
  if (Format == snd::FORMAT_PCM8) v += 128;
  // Lowest byte first, which also serves the 3-byte format.
  for (int32_t i = 0; i < bytes; ++i) Dest[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}

}  // namespace

// ResultLength is the buffer's capacity on entry and the bytes written on return. Without
// DestBuffer the call only reports the size needed and still returns false, so callers must look
// at ResultLength, which a refused conversion leaves untouched.
bool ConvertSampleBuffer(const void* Source, int32_t SourceFormat, int32_t SourceChannels, uint32_t& ResultLength,
                         int32_t SourceRate, int32_t DestChannels, int32_t DestFormat, void* DestBuffer,
                         uint32_t SourceLength, int32_t DestRate) {
  if ((SourceChannels != DestChannels && DestChannels != 1) || SourceRate != DestRate ||
      SourceFormat < snd::FORMAT_PCM8 || SourceFormat > snd::FORMAT_PCMFLOAT || SourceChannels < 1) {
    return false;
  }
  if (SourceFormat == DestFormat) {
    if (!DestBuffer) {
      ResultLength = SourceLength;
      return false;
    }
    ResultLength = std::min(SourceLength, ResultLength);
    std::memcpy(DestBuffer, Source, ResultLength);
    return true;
  }
  // Integer sources are not used by the program.
  if (SourceFormat != snd::FORMAT_PCMFLOAT || DestFormat < snd::FORMAT_PCM8 || DestFormat > snd::FORMAT_PCM32) {
    return false;
  }
  // An incomplete frame at the end is dropped: 4100 bytes of stereo float are 512 frames, which
  // need 1024 bytes as 16-bit mono.
  const uint32_t frames = SourceLength / (static_cast<uint32_t>(SourceChannels) * 4);
  const int32_t bps = BytesPerSample(DestFormat);
  const uint32_t needed = frames * static_cast<uint32_t>(DestChannels * bps);
  if (!DestBuffer) {
    ResultLength = needed;
    return false;
  }
  ResultLength = std::min(ResultLength, needed);
  // A capacity that is no multiple of the sample size leaves bytes no sample reaches; they stay 0.
  // With 1000 bytes of 24-bit output, 333 samples fit and one byte is left.
  std::memset(DestBuffer, 0, ResultLength);
  const auto* src = static_cast<const float*>(Source);
  auto* dst = static_cast<uint8_t*>(DestBuffer);
  const uint32_t samplesOut = ResultLength / static_cast<uint32_t>(bps);
  if (DestChannels == 1 && SourceChannels > 1) {
    for (uint32_t f = 0; f < frames && f < samplesOut; ++f) {
      float hi = 0, lo = 0;
      for (int32_t c = 0; c < SourceChannels; ++c) {
        const float x = src[f * SourceChannels + c];
        hi = std::max(hi, x);
        lo = std::min(lo, x);
      }
      // Mono takes the channel value farthest from zero with its sign, so opposite channels do not
      // cancel out as in an average: 0.25 and -0.75 give -0.75. On a tie the negative one wins.
      const float v = std::fabs(hi) > std::fabs(lo) ? hi : lo;
      WriteSample(dst + f * bps, DestFormat, std::clamp(v, -1.0f, 1.0f));
    }
  } else {
    for (uint32_t i = 0; i < frames * static_cast<uint32_t>(SourceChannels) && i < samplesOut; ++i) {
      WriteSample(dst + i * bps, DestFormat, std::clamp(src[i], -1.0f, 1.0f));
    }
  }
  return true;
}

bool ConvertSamples(const void* Source, int32_t SourceFormat, int32_t SourceChannels, uint32_t& ResultLength,
                    int32_t SourceRate, int32_t DestChannels, int32_t DestFormat, void*& Result,
                    uint32_t SourceLength, int32_t DestRate) {
  Result = nullptr;
  uint32_t needed = 0;
  // The return value is false for any size query and is ignored; a needed size still at 0 means
  // refused or nothing to convert.
  ConvertSampleBuffer(Source, SourceFormat, SourceChannels, needed, SourceRate, DestChannels, DestFormat, nullptr,
                      SourceLength, DestRate);
  if (needed == 0) {
    ResultLength = 0;
    return false;
  }
  void* buffer = std::malloc(needed);
  if (!buffer) return false;
  ResultLength = needed;
  if (!ConvertSampleBuffer(Source, SourceFormat, SourceChannels, ResultLength, SourceRate, DestChannels, DestFormat,
                           buffer, SourceLength, DestRate)) {
    std::free(buffer);
    ResultLength = 0;
    return false;
  }
  // The caller owns the buffer and releases it with free, since it comes from malloc.
  Result = buffer;
  return true;
}

void SignedFrom8BitUnsigned(void* Buffer, uint32_t Length) {
  auto* p = static_cast<uint8_t*>(Buffer);
  uint32_t i = 0;
  if (CPUSupports(3)) {
    // The aligned load and store below fault on addresses that are not multiples of 16, so single
    // bytes are converted up to the first such address.
    for (; i < Length && (reinterpret_cast<uintptr_t>(p + i) & 15) != 0; ++i) p[i] = static_cast<uint8_t>(p[i] + 0x80);
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    for (; i + 16 <= Length; i += 16) {
      auto* block = reinterpret_cast<__m128i*>(p + i);
      // Adding 0x80 with wrap-around moves the zero point: 0 becomes -128, 128 becomes 0 and 255
      // becomes 127.
      _mm_store_si128(block, _mm_add_epi8(_mm_load_si128(block), bias));
    }
  }
  // Takes the last 0 to 15 bytes, or the whole buffer without SSE2.
  for (; i < Length; ++i) p[i] = static_cast<uint8_t>(p[i] + 0x80);
}

bool CPUSupports(int32_t Feature) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  // Processors below family 5 report no feature at all.
  if (((eax >> 8) & 0xF) < 5) return false;
  // Kept aside because the second query overwrites edx.
  const unsigned edx1 = edx;
  unsigned extEdx = 0;
  const unsigned maxExt = __get_cpuid_max(0x80000000u, nullptr);
  if (maxExt > 0x80000000u && __get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx)) extEdx = edx;
  switch (Feature) {
    case 0: return edx1 & (1u << 23);
    // Feature 1 is met by SSE or by AMD's extended MMX, which the extended leaf reports.
    case 1: return (edx1 & (1u << 25)) || (extEdx & (1u << 22));
    case 2: return edx1 & (1u << 25);
    case 3: return edx1 & (1u << 26);
    case 4: return extEdx & (1u << 31);
    case 5: return extEdx & (1u << 30);
    default: return false;
  }
}

float GetSoundSystemLatency(ISoundSystem* SoundSystem) {
  if (!SoundSystem || !SoundSystem->FMOD()) return 0.0f;
  Ref<IFMODRef> ref = SoundSystem->FMOD();
  // The lock is held until the function returns, covering both queries.
  TFMODLock lock(ref.get());
  TFMODEx* fmod = lock.FMod();
  uint32_t length = 0;
  int32_t count = 0, rate = 0;
  if (fmod->FMOD_System_GetDSPBufferSize) fmod->FMOD_System_GetDSPBufferSize(SoundSystem->Handle(), &length, &count);
  if (fmod->FMOD_System_GetSoftwareFormat) {
    fmod->FMOD_System_GetSoftwareFormat(SoundSystem->Handle(), &rate, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // Without a known rate there is no latency to work out, and the division below must not see 0.
  if (rate == 0) return 0.0f;
  // Milliseconds per buffer times the buffer count less one and a half: 1024 samples at 48000 Hz
  // with 4 buffers give 21.33 * 2.5, about 53.3 ms.
  return static_cast<float>(static_cast<float>(length) * 1000.0f / static_cast<float>(rate) *
                            (static_cast<float>(count) - 1.5f));
}

}  // namespace qb
