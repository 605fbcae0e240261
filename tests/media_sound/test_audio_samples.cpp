/*
 * Checks the sample conversion routines on small hand-made buffers. Most tests go through Convert,
 * which lets ConvertSamples allocate the output, and Le, which turns the resulting bytes back into
 * a number. ConvertSampleBuffer is called directly because its length argument carries the
 * capacity in and the size out. The last tests cover the in-place 8-bit sign change, the processor
 * query and the latency of a sound system.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Units.h"
#include "media/sound/AudioSamples.h"
#include "media/sound/SoundSystem.h"

namespace test_audio_samples {

using namespace qb;

namespace {

// Src holds interleaved floats, four bytes each. Both rates are 44100, so only format and channel
// count change. The converter allocates the output, and it is released here with std::free after
// copying; a null output gives an empty vector.
std::vector<uint8_t> Convert(const std::vector<float>& Src, int32_t SrcCh, int32_t DestCh, int32_t DestFormat,
                             bool* Ok = nullptr) {
  void* out = nullptr;
  uint32_t len = 0;
  const bool ok = ConvertSamples(Src.data(), snd::FORMAT_PCMFLOAT, SrcCh, len, 44100, DestCh, DestFormat, out,
                                 static_cast<uint32_t>(Src.size() * 4), 44100);
  if (Ok) *Ok = ok;
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + (out ? len : 0));
  std::free(out);
  return bytes;
}

// Reads a little-endian signed number of 1 to 4 bytes. The bytes 00 C0 give 0xC000; bit 15 is set,
// so the upper half is filled with ones and the result is -16384.
int32_t Le(const std::vector<uint8_t>& B, size_t At, int Bytes) {
  uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i) v |= uint32_t(B[At + i]) << (8 * i);
  // Four bytes need no extension, and a shift by 32 would be undefined.
  if (Bytes < 4 && (v >> (8 * Bytes - 1)) & 1) v |= ~0u << (8 * Bytes);
  return static_cast<int32_t>(v);
}

}  // namespace

TEST(AudioSamples, FloatToIntegerFormats) {
  struct Case {
    float In;
    int32_t Format;
    int32_t Expected;
  };
  for (Case c : {Case{1.0f, snd::FORMAT_PCM8, 255}, Case{-1.0f, snd::FORMAT_PCM8, 0}, Case{0.0f, snd::FORMAT_PCM8, 128},
                 Case{1.0f, snd::FORMAT_PCM16, 32767}, Case{-1.0f, snd::FORMAT_PCM16, -32768},
                 Case{2.5f, snd::FORMAT_PCM16, 32767}, Case{-7.0f, snd::FORMAT_PCM16, -32768},
                 Case{1.0f, snd::FORMAT_PCM24, 8388607}, Case{-1.0f, snd::FORMAT_PCM24, -8388608},
                 Case{1.0f, snd::FORMAT_PCM32, 2147483647}, Case{-1.0f, snd::FORMAT_PCM32, INT32_MIN},
                 Case{0.5f, snd::FORMAT_PCM32, 1073741824}}) {
    const std::vector<uint8_t> b = Convert({c.In, c.In}, 2, 2, c.Format);
    const int bytes = c.Format == snd::FORMAT_PCM8 ? 1 : c.Format == snd::FORMAT_PCM16 ? 2 : c.Format == snd::FORMAT_PCM24 ? 3 : 4;
    ASSERT_EQ(b.size(), 2u * bytes);
    // 8-bit samples are unsigned with silence at 128, so Le would wrongly turn 255 into -1.
    const int32_t got = c.Format == snd::FORMAT_PCM8 ? b[0] : Le(b, 0, bytes);
    EXPECT_EQ(got, c.Expected) << c.In << " format " << c.Format;
  }
}

TEST(AudioSamples, MonoMixDownTakesTheLargerMagnitudeClamped) {
  // Three stereo frames become three 16-bit samples. The first keeps -0.5 over 0.25; the second
  // keeps 0.75, and 0.75 * 32767 = 24575.25 gives 24575.
  const std::vector<uint8_t> b = Convert({0.25f, -0.5f, 0.75f, 0.5f, -3.0f, 0.1f}, 2, 1, snd::FORMAT_PCM16);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_EQ(Le(b, 0, 2), -16384);
  EXPECT_EQ(Le(b, 2, 2), 24575);
  EXPECT_EQ(Le(b, 4, 2), -32768);  // clamped, not wrapped
}

TEST(AudioSamples, RefusalsAndLengths) {
  bool ok = true;
  EXPECT_TRUE(Convert({0.1f, 0.2f}, 2, 4, snd::FORMAT_PCM16, &ok).empty());
  EXPECT_FALSE(ok);
  uint32_t len = 0;
  const float src[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_FALSE(ConvertSampleBuffer(src, snd::FORMAT_PCMFLOAT, 2, len, 44100, 2, snd::FORMAT_PCM16, nullptr, 16, 48000));
  EXPECT_FALSE(ConvertSampleBuffer(src, 9, 2, len, 44100, 2, snd::FORMAT_PCM16, nullptr, 16, 44100));
  // A null destination fails but still reports the size needed: 16 bytes are four floats, and four
  // samples of three bytes make 12.
  EXPECT_FALSE(ConvertSampleBuffer(src, snd::FORMAT_PCMFLOAT, 2, len, 44100, 2, snd::FORMAT_PCM24, nullptr, 16, 44100));
  EXPECT_EQ(len, 12u);
  uint8_t small[4];
  // The full result would take 8 bytes. With room for 4, the call succeeds and converts just one
  // stereo frame.
  len = sizeof small;
  EXPECT_TRUE(ConvertSampleBuffer(src, snd::FORMAT_PCMFLOAT, 2, len, 44100, 2, snd::FORMAT_PCM16, small, 16, 44100));
  EXPECT_EQ(len, 4u);
  float copy[4] = {};
  len = sizeof copy;
  EXPECT_TRUE(ConvertSampleBuffer(src, snd::FORMAT_PCMFLOAT, 2, len, 44100, 2, snd::FORMAT_PCMFLOAT, copy, 16, 44100));
  EXPECT_EQ(std::memcmp(copy, src, 16), 0);
}

TEST(AudioSamples, SignedFrom8BitUnsignedChangesEveryByte) {
  std::vector<uint8_t> buf(117);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>(i * 7);
  // Odd offsets give unaligned starts, and 100 bytes leave a remainder of 4 after blocks of 16, so
  // head and tail handling are both exercised.
  for (size_t offset : {0u, 1u, 3u}) {
    std::vector<uint8_t> data(buf.begin() + static_cast<ptrdiff_t>(offset), buf.begin() + static_cast<ptrdiff_t>(offset) + 100);
    std::vector<uint8_t> work = buf;
    SignedFrom8BitUnsigned(work.data() + offset, 100);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(work[offset + i], static_cast<uint8_t>(data[i] + 0x80)) << i;
    // The byte just behind the range must stay untouched.
    EXPECT_EQ(work[offset + 100], buf[offset + 100]);
  }
  EXPECT_TRUE(CPUSupports(3));  // every x86-64 processor has SSE2
  EXPECT_FALSE(CPUSupports(99));
}

TEST(AudioSamples, LatencyOfASoundSystem) {
  UnitScope units{&FMODBindingUnit};
  Ref<ISoundSystem> sys;
  ASSERT_EQ(CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND, 44100, 0, 0, 0, 3, {}, 0, nullptr, sys), FMOD_OK);
  // A block of 1024 samples at 44100 Hz lasts 23.22 ms; the expected latency is 2.5 such blocks.
  EXPECT_NEAR(GetSoundSystemLatency(sys.get()), 58.05f, 0.01f);
}

}  // namespace test_audio_samples
