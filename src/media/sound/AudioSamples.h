#pragma once
// Small routines on raw sample data: converting the mixer's float samples into the format a
// consumer asked for, turning unsigned 8-bit PCM into signed 8-bit PCM in place, the processor
// feature test that picks the faster path for the latter, and a sound system's output latency.
#include <cstdint>

#include "media/sound/SoundSystemIntf.h"

namespace qb {

// Converts SourceLength bytes of Source into a new buffer (std::malloc; the caller frees it
// with std::free) stored in Result, its length in ResultLength. False when the conversion is
// refused (Result is then nil).
bool ConvertSamples(const void* Source, int32_t SourceFormat, int32_t SourceChannels, uint32_t& ResultLength,
                    int32_t SourceRate, int32_t DestChannels, int32_t DestFormat, void*& Result,
                    uint32_t SourceLength, int32_t DestRate);
// Converts into DestBuffer (ResultLength: its size in, the bytes written out), or with a nil
// buffer only reports the needed length. Answers whether a buffer was given and the
// conversion was possible. Float samples are clamped to -1..1 (also when mixing down to mono)
// and integers to their format's range.
bool ConvertSampleBuffer(const void* Source, int32_t SourceFormat, int32_t SourceChannels, uint32_t& ResultLength,
                         int32_t SourceRate, int32_t DestChannels, int32_t DestFormat, void* DestBuffer,
                         uint32_t SourceLength, int32_t DestRate);
// Adds 0x80 (modulo 256) to every byte.
void SignedFrom8BitUnsigned(void* Buffer, uint32_t Length);
// 0 MMX, 1 SSE or AMD MMX extensions, 2 SSE, 3 SSE2, 4 3DNow!, 5 extended 3DNow!.
bool CPUSupports(int32_t Feature);
// The output latency in ms: buffer length * 1000 / rate * (buffer count - 1.5).
float GetSoundSystemLatency(ISoundSystem* SoundSystem);

}  // namespace qb
