// Sound files whose headers ask for what no real file has: absurd sample rates and channel counts
// are refused with the format error (they used to abort inside the resampler or take a gigabyte
// and seconds to set it up), a MIDI file that announces centuries seeks at once, MIDI events that
// claim more than the file holds are refused, and a clip's pictures are probed within bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/PeakResident.h"
#include "SoundFixtures.h"
#include "platform/sound/SoundLayer.h"
#include "platform/sound/detail/Decoders.h"

namespace test_damaged_sound_files {

using namespace qb::snd;
using namespace qb::test;

// A PCM16 WAV of Frames frames whose header claims Rate and Channels (the data is what a file of
// 2 channels holds; only the header lies).
std::vector<uint8_t> WavClaiming(uint32_t Rate, uint16_t Channels, int Frames) {
  std::vector<uint8_t> b = WavBytes(PatternSamples(Frames, 2), 2, 44100);
  for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<uint8_t>(Rate >> (8 * i));
  b[22] = static_cast<uint8_t>(Channels);
  b[23] = static_cast<uint8_t>(Channels >> 8);
  b[32] = static_cast<uint8_t>(Channels * 2);  // block align
  b[33] = static_cast<uint8_t>((Channels * 2) >> 8);
  return b;
}

std::unique_ptr<detail::Decoder> OpenDecoder(const std::string& Path, int MixRate, SResult& Result) {
  return detail::OpenFileDecoder(OpenLocalSoundFile(Path, Result), Path, MixRate, 2, false, Result);
}

int64_t ReadAll(detail::Decoder& D) {
  std::vector<float> buf(static_cast<size_t>(4096) * D.Channels());
  int64_t total = 0, n;
  while ((n = D.Read(buf.data(), 4096)) > 0) total += n;
  return total;
}

TEST(DamagedSoundFiles, HeaderRatesAndChannelCountsOutOfBoundsAreRefused) {
  const std::string dir = SoundTempDir();
  struct Case {
    uint32_t Rate;
    uint16_t Channels;
    SResult Expected;
  };
  const Case cases[] = {
      {1000, 2, SR_OK},           {768000, 2, SR_OK},        {8000, 1, SR_OK},
      {999, 2, SR_ERR_FORMAT},    {768001, 2, SR_ERR_FORMAT},
      {2367296, 2, SR_ERR_FORMAT},      // aborted inside libswresample at a 22.05 kHz mix
      {4529984, 2, SR_ERR_FORMAT},      // ... and at 44.1 kHz
      {167780160, 2, SR_ERR_FORMAT},    // took 300 MB and seconds to set up
      {1073749824, 2, SR_ERR_FORMAT},   // took 1.1 GB and 10 s
      {1543511872, 2, SR_ERR_FORMAT},
      {44100, 65, SR_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    const std::string path = dir + "/rate" + std::to_string(c.Rate) + "x" + std::to_string(c.Channels) + ".wav";
    WriteFileBytes(path, WavClaiming(c.Rate, c.Channels, 4096));
    for (int mix : {22050, 44100}) {
      SCOPED_TRACE(path + " at " + std::to_string(mix));
      SResult r = SR_OK;
      std::unique_ptr<detail::Decoder> d = OpenDecoder(path, mix, r);
      ASSERT_EQ(r, c.Expected);
      ASSERT_EQ(d != nullptr, c.Expected == SR_OK);
      if (d) {
        // 4096 frames of two channels are 8192 / Channels frames at the claimed rate.
        const double expected = 8192.0 / c.Channels * mix / c.Rate;
        EXPECT_NEAR(static_cast<double>(ReadAll(*d)), expected, 4 + expected * 0.05);
      }
      // The layer answers the same through its own entry point.
      System* sys = nullptr;
      ASSERT_EQ(System_Create(&sys), SR_OK);
      ASSERT_EQ(System_SetOutput(sys, OUTPUT_NOSOUND_NRT), SR_OK);
      ASSERT_EQ(System_SetSoftwareFormat(sys, mix, FORMAT_PCM16, 2, 6, 0), SR_OK);
      ASSERT_EQ(System_Init(sys, 8, INIT_NORMAL, nullptr), SR_OK);
      for (uint32_t mode : {MODE_CREATESAMPLE, MODE_CREATESTREAM}) {
        Sound* snd = nullptr;
        EXPECT_EQ(System_CreateSound(sys, path.c_str(), mode, nullptr, &snd), c.Expected) << mode;
        EXPECT_EQ(snd != nullptr, c.Expected == SR_OK);
        if (snd) Sound_Release(snd);
      }
      System_Release(sys);
    }
  }
}

// A user stream's rate often comes from a file too (a video's sound track): the same bounds.
TEST(DamagedSoundFiles, UserStreamRatesOutOfBoundsAreRefused) {
  struct Case {
    int Rate, Channels;
    bool Ok;
  };
  for (const Case& c : {Case{1000, 2, true}, Case{768000, 1, true}, Case{999, 2, false}, Case{768001, 2, false},
                        Case{2367296, 2, false}, Case{44100, 0, false}, Case{44100, 33, false}}) {
    detail::PcmConverter conv(FORMAT_PCM16, c.Channels, c.Rate, 22050, 2);
    EXPECT_EQ(conv.Ok(), c.Ok) << c.Rate << " Hz, " << c.Channels << " channels";
  }
}

// 36 bytes: the slowest tempo (16.8 s a quarter) held for 2^28 - 1 ticks at one tick a quarter,
// about 4.5 * 10^9 s or 10^14 frames at 22.05 kHz, with no note at all.
std::vector<uint8_t> CenturiesOfSilence() {
  const std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x00, 0x01, 'M', 'T', 'r', 'k', 0, 0, 0,
                            static_cast<uint8_t>(track.size())};
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

// Frames of the first sound louder than the noise floor in the next Frames of D (-1: none).
int64_t FirstSound(detail::Decoder& D, int64_t Frames) {
  std::vector<float> buf(static_cast<size_t>(Frames) * D.Channels());
  const int64_t n = D.Read(buf.data(), Frames);
  for (int64_t i = 0; i < n * D.Channels(); ++i)
    if (std::fabs(buf[static_cast<size_t>(i)]) > 0.01f) return i / D.Channels();
  return -1;
}

// Seeking renders only what can sound at the target: a seek into a file that announces centuries
// returns at once (it rendered 1,024 frames a turn up to the target before), lands exactly where
// asked, and a note after days of silence still sounds on time after a seek just before it.
TEST(DamagedSoundFiles, MidiSeeksCostWhatTheNotesNeed) {
  const std::string dir = SoundTempDir();
  const int rate = 22050;
  WriteFileBytes(dir + "/centuries.mid", CenturiesOfSilence());
  SResult r = SR_OK;
  std::unique_ptr<detail::Decoder> d = OpenDecoder(dir + "/centuries.mid", rate, r);
  ASSERT_TRUE(d);
  const int64_t length = d->LengthFrames();
  ASSERT_GT(length, int64_t{10000000000000});
  for (int64_t target : {length / 2, length - 1000, length + 5, int64_t{INT64_MAX}}) {
    ASSERT_TRUE(d->SeekFrame(target)) << target;
    std::vector<float> buf(static_cast<size_t>(4096) * d->Channels(), 1.0f);
    const int64_t left = std::max<int64_t>(0, length - target);
    const int64_t n = d->Read(buf.data(), 4096);
    EXPECT_EQ(n, std::min<int64_t>(left, 4096)) << target;
    buf.resize(static_cast<size_t>(std::max<int64_t>(n, 0)) * d->Channels());
    EXPECT_EQ(Peak(buf), 0.0f) << target;
  }

  // 480 ticks a quarter, 0.5 s a quarter: the second note is due after the first one (480 ticks)
  // and a gap of 2^28 - 1 ticks, about three days.
  const uint32_t gap = (1u << 28) - 1;
  WriteFileBytes(dir + "/days.mid", MidiWithGap(gap));
  d = OpenDecoder(dir + "/days.mid", rate, r);
  ASSERT_TRUE(d);
  const int64_t due = static_cast<int64_t>((480.0 + gap) / 960.0 * rate + 0.5);
  // Where the note sounds after a seek to half a second before it, and after seeks to other
  // places before it: the same frame within what each of the two measures may be off by (a tick,
  // a synthesiser block of 64 frames and the player's clock step of a millisecond).
  ASSERT_TRUE(d->SeekFrame(due - rate / 2));
  const int64_t reference = FirstSound(*d, rate);
  ASSERT_GE(reference, 0) << "the second note never sounded";
  for (int64_t before : {int64_t{rate} / 4, int64_t{rate} * 3, int64_t{rate} * 12}) {
    ASSERT_TRUE(d->SeekFrame(due - before));
    const int64_t onset = FirstSound(*d, before + rate / 2);
    ASSERT_GE(onset, 0) << before;
    EXPECT_LE(std::llabs((onset - before) - (reference - rate / 2)), 2 * (rate / 960 + 64 + rate / 1000)) << before;
  }
  // And the first note, from the start, after all that.
  ASSERT_TRUE(d->SeekFrame(0));
  EXPECT_GE(FirstSound(*d, rate / 4), 0);
}

// A sample is decoded whole into memory: centuries of silence are refused as the memory error
// (they were decoded until the memory ran out); as a stream the file plays.
TEST(DamagedSoundFiles, SamplesLargerThanTwoGigabytesAreRefused) {
  const std::string dir = SoundTempDir();
  WriteFileBytes(dir + "/centuries.mid", CenturiesOfSilence());
  System* sys = nullptr;
  ASSERT_EQ(System_Create(&sys), SR_OK);
  ASSERT_EQ(System_SetOutput(sys, OUTPUT_NOSOUND_NRT), SR_OK);
  ASSERT_EQ(System_Init(sys, 8, INIT_NORMAL, nullptr), SR_OK);
  Sound* snd = nullptr;
  EXPECT_EQ(System_CreateSound(sys, (dir + "/centuries.mid").c_str(), MODE_CREATESAMPLE, nullptr, &snd), SR_ERR_MEMORY);
  EXPECT_EQ(snd, nullptr);
  ASSERT_EQ(System_CreateSound(sys, (dir + "/centuries.mid").c_str(), MODE_CREATESTREAM, nullptr, &snd), SR_OK);
  Sound_Release(snd);
  System_Release(sys);
}

// A MIDI file without timing (a division of 0 ticks a quarter) is refused, not played for ever.
TEST(DamagedSoundFiles, MidiWithoutTimingIsRefused) {
  const std::string dir = SoundTempDir();
  std::vector<uint8_t> b = MidiBytes();
  b[12] = b[13] = 0;
  WriteFileBytes(dir + "/notiming.mid", b);
  SResult r = SR_OK;
  EXPECT_FALSE(OpenDecoder(dir + "/notiming.mid", 22050, r));
  EXPECT_EQ(r, SR_ERR_FORMAT);
}

// A format-1 MIDI file of one track holding Track as it is (no end-of-track event is added);
// TrackLength replaces the track's length field when given.
std::vector<uint8_t> MidiTrack(const std::vector<uint8_t>& Track, int64_t TrackLength = -1) {
  const uint32_t len = static_cast<uint32_t>(TrackLength >= 0 ? TrackLength : static_cast<int64_t>(Track.size()));
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(len >> shift));
  b.insert(b.end(), Track.begin(), Track.end());
  return b;
}

// The synthesiser's file reader allocates an event's declared length before reading its data (a
// note and a text event claiming 2^28 - 1 bytes, 33 bytes in all, asked for 256 MB on the first
// read), and reads a chunk other than a track as a run of chunk lengths, endlessly when one points
// back (the first read never returned). It drops a file it cannot read whole, so such files
// played as silence; they are refused. Events that hold what they declare play, long ones too, as
// does a track whose length field runs past the end of the file while its events end in time
// (unless that length takes the reader's position beyond its range).
TEST(DamagedSoundFiles, MidiEventsClaimingMoreThanTheFileHoldsAreRefused) {
  const std::string dir = SoundTempDir();
  const std::vector<uint8_t> note = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40};
  const std::vector<uint8_t> end = {0x00, 0xFF, 0x2F, 0x00};
  const auto cat = [](std::vector<std::vector<uint8_t>> Parts) {
    std::vector<uint8_t> all;
    for (const auto& p : Parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  std::vector<uint8_t> text300 = {0x00, 0xFF, 0x01, 0x82, 0x2C};
  text300.resize(text300.size() + 300, 'a');
  // A second track due where a chunk of another kind gives its length as -4.
  std::vector<uint8_t> chunkBack = MidiTrack(cat({note, end}));
  chunkBack[11] = 2;
  chunkBack.insert(chunkBack.end(), {'X', 'F', 'I', 'H', 0xFF, 0xFF, 0xFF, 0xFC});
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    bool Plays;
  };
  const Case cases[] = {
      {"text claiming 256 MB", MidiTrack({0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}), false},
      {"text claiming 256 MB after a note", MidiTrack(cat({note, {0x00, 0xFF, 0x01, 0xFF, 0xFF, 0xFF, 0x7F}})), false},
      {"system exclusive claiming 256 MB", MidiTrack(cat({note, {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0xF7}})), false},
      {"chunk length pointing back", chunkBack, false},
      {"note cut off", MidiTrack({0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C}), false},
      {"text of 300 bytes", MidiTrack(cat({text300, note, end})), true},
      {"system exclusive of 5 bytes", MidiTrack(cat({{0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, note, end})),
       true},
      {"track length past the end", MidiTrack(cat({note, end}), 0xFFFFFF), true},
      {"track length past the reader's positions", MidiTrack(cat({note, end}), 0x7FFFFFFF), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileBytes(dir + "/claim.mid", c.File);
    SResult r = SR_OK;
    std::unique_ptr<detail::Decoder> d = OpenDecoder(dir + "/claim.mid", 22050, r);
    ASSERT_EQ(d != nullptr, c.Plays);
    if (!d) {
      EXPECT_EQ(r, SR_ERR_FORMAT);
      continue;
    }
    EXPECT_GE(FirstSound(*d, 22050), 0) << "the note never sounded";
  }
}

// Opening a file for its sound probes every stream of it, pictures too: a 467-byte WebM (a seed
// of the sound fuzz target) whose header gives its VP8 stream no size and whose one frame claims
// 16368 x 15343 had the probe decode that picture, 240 MB. The probe's picture decoders are
// bounded; the file, which holds no sound, is refused.
TEST(DamagedSoundFiles, ProbingAClipDecodesNoPictureBeyondAnyVideo) {
  std::ifstream in(
      std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "sound_decoders" / "webm_frame_claiming_250_megapixels",
      std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1u);
  bytes.erase(bytes.begin());  // the fuzz target's choice of extension
  const std::string path = SoundTempDir() + "/claim.webm";
  WriteFileBytes(path, bytes);
  if (!ResetPeakResident() || StatusKb("VmHWM:") < 0) GTEST_SKIP() << "the kernel keeps no resettable peak";
  const int64_t before = StatusKb("VmRSS:");
  SResult r = SR_OK;
  EXPECT_FALSE(OpenDecoder(path, 22050, r));
  EXPECT_EQ(r, SR_ERR_FORMAT);
  EXPECT_LT(StatusKb("VmHWM:") - before, 64 * 1024) << "KiB";
}

// Fills the stack below the caller with words that read as custom channel layouts (order 2, two
// channels, a channel map no allocator handed out), as earlier deep calls may leave it.
[[gnu::noinline]] void LeaveCustomLayoutsOnTheStack() {
  volatile uint64_t words[32768];
  for (volatile uint64_t& w : words) w = 0x0000000200000002u;
}

// The decoder copies each frame's channel layout for its resampler; a copy frees what its target
// holds, so a target left uninitialised freed a wild pointer whenever the stack held such words
// (found by the fuzz build, where the copy is inlined into the decoding loop; in a build without
// inlining the calls made before it at that depth overwrite the words, so this passes there
// either way).
TEST(DamagedSoundFiles, DecodingDoesNotDependOnWhatTheStackHeld) {
  // FLAC frames name their layout (a plain WAV's do not, and take the default layout instead).
  const std::string path = SoundTempDir() + "/stereo.flac";
  ASSERT_TRUE(EncodeTone(path, "flac", 0.25));
  for (int mix : {22050, 44100}) {
    SResult r = SR_OK;
    std::unique_ptr<detail::Decoder> plain = OpenDecoder(path, mix, r);
    ASSERT_TRUE(plain) << r;
    const int64_t expected = ReadAll(*plain);
    EXPECT_GT(expected, mix / 5);
    std::unique_ptr<detail::Decoder> d = OpenDecoder(path, mix, r);
    ASSERT_TRUE(d) << r;
    LeaveCustomLayoutsOnTheStack();
    EXPECT_EQ(ReadAll(*d), expected) << mix;
  }
}

}  // namespace test_damaged_sound_files
