/*
 * Checks the sound layer through its public calls, and its decoders directly where lengths and
 * note onsets matter. Most tests use NrtSystem, where one System_Update mixes one block, so frame
 * counts and samples can be compared exactly. A test writes a generated file, creates a sound from
 * it, plays it, calls Update and then reads what the Capture tap collected. The two tests that
 * play through SDL wait for output frames instead, as the device sets the pace there. The sound
 * opener, the sound font and the load failure switch are global, so the tests that change them set
 * them back at their end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "platform/sound/SoundLayer.h"
#include "platform/sound/detail/Decoders.h"

using namespace qb::snd;
using namespace qb::test;

namespace {

// Captures every mixed block a DSP tap sees.
struct Capture {
  // Interleaved samples, not frames: a stereo block of 1024 frames adds 2048 floats. It grows
  // until a test clears it.
  std::vector<float> Frames;
  std::vector<uint32_t> BlockLengths;
  int Channels = 0;
  // A static function, as the layer takes a plain callback; the Capture it belongs to comes back
  // through the DSP's user data. Length counts frames, so sizes are multiplied by the channel
  // count.
  static SResult Read(DSPState* State, float* In, float* Out, uint32_t Length, int32_t InCh, int32_t OutCh) {
    void* user = nullptr;
    DSP_GetUserData(State->instance, &user);
    auto* self = static_cast<Capture*>(user);
    self->Frames.insert(self->Frames.end(), In, In + Length * InCh);
    self->BlockLengths.push_back(Length);
    self->Channels = InCh;
    // Passing the input on unchanged keeps the tap from altering the mix, so the WAV writer stores
    // what was captured. The copy relies on equal input and output channel counts.
    std::copy(In, In + Length * OutCh, Out);
    return SR_OK;
  }
};

// A non-real-time system (output 4 or 5) at 44100 Hz stereo, 1024-frame blocks, with a tap.
class NrtSystem {
 public:
  // Output, format and block size are set before System_Init, the tap is made after it. The checks
  // are EXPECT because gtest's ASSERT macros return from the function, which a constructor does
  // not allow.
  explicit NrtSystem(int32_t Output = OUTPUT_NOSOUND_NRT, const std::string& WavPath = {}, int Rate = 44100,
                     int OutCh = 2) {
    EXPECT_EQ(System_Create(&Sys), SR_OK);
    EXPECT_EQ(System_SetOutput(Sys, Output), SR_OK);
    EXPECT_EQ(System_SetSoftwareFormat(Sys, Rate, FORMAT_PCM16, OutCh, 6, 0), SR_OK);
    EXPECT_EQ(System_SetDSPBufferSize(Sys, 1024, 4), SR_OK);
    EXPECT_EQ(System_Init(Sys, 32, INIT_NORMAL, WavPath.empty() ? nullptr : const_cast<char*>(WavPath.c_str())),
              SR_OK);
    DspDescription d;
    d.read = &Capture::Read;
    // The layer hands this address to the callback, so the object must not be copied or moved
    // while the system lives.
    d.userdata = &Cap;
    EXPECT_EQ(System_CreateDSP(Sys, &d, &Tap), SR_OK);
    EXPECT_EQ(System_AddDSP(Sys, Tap), SR_OK);
  }
  // The release runs before the members are destroyed, so Cap is still there for a last callback.
  ~NrtSystem() { System_Release(Sys); }
  // A failed ASSERT leaves only this function; the calling test goes on.
  void Update(int Times) {
    for (int i = 0; i < Times; ++i) ASSERT_EQ(System_Update(Sys), SR_OK);
  }
  System* Sys = nullptr;
  DSP* Tap = nullptr;
  Capture Cap;
};

// The inverse of dividing by 32768: 0.5 becomes 16384. The upper clamp is needed because 1.0 would
// give 32768, one more than int16_t holds.
std::vector<int16_t> ToPcm16(const std::vector<float>& F) {
  std::vector<int16_t> out(F.size());
  for (size_t i = 0; i < F.size(); ++i)
    out[i] = static_cast<int16_t>(std::lrint(std::clamp(F[i] * 32768.0f, -32768.0f, 32767.0f)));
  return out;
}

}  // namespace

TEST(SoundLayer, VersionAndLoadHook) {
  System* sys = nullptr;
  ASSERT_EQ(System_Create(&sys), SR_OK);
  uint32_t v = 0;
  EXPECT_EQ(System_GetVersion(sys, &v), SR_OK);
  EXPECT_EQ(v, 0x40806u);
  EXPECT_EQ(LayerLoad(), SR_OK);
  // The switch stays on until it is cleared, so it is cleared again before the test ends.
  SetLayerLoadFailsForTest(true);
  EXPECT_EQ(LayerLoad(), SR_ERR_INITIALIZATION);
  SetLayerLoadFailsForTest(false);
  EXPECT_EQ(System_Release(sys), SR_OK);
  // A released handle must be recognised and answered with an error, not used.
  EXPECT_EQ(System_Release(sys), SR_ERR_INVALID_HANDLE);
}

TEST(SoundLayer, DriversPerOutput) {
  struct Case {
    int32_t Output;
    int32_t Drivers;
  };
  for (Case c : {Case{OUTPUT_NOSOUND, 1}, Case{OUTPUT_WAVWRITER, 0}, Case{OUTPUT_NOSOUND_NRT, 0},
                 Case{OUTPUT_WAVWRITER_NRT, 0}, Case{OUTPUT_WINMM, 1}}) {
    System* sys = nullptr;
    ASSERT_EQ(System_Create(&sys), SR_OK);
    ASSERT_EQ(System_SetOutput(sys, c.Output), SR_OK) << c.Output;
    // Starts at -1 so that an answer of 0 drivers differs from a call that wrote nothing.
    int32_t n = -1;
    EXPECT_EQ(System_GetNumDrivers(sys, &n), SR_OK);
    EXPECT_EQ(n, c.Drivers) << c.Output;
    uint32_t caps = 0;
    if (n > 0) {
      EXPECT_EQ(System_GetDriverCaps(sys, 0, &caps, nullptr, nullptr), SR_OK);
      // One comparison checks two things: the PCM16 bit is set and the emulation bit is clear.
      EXPECT_EQ(caps & (CAPS_OUTPUT_FORMAT_PCM16 | CAPS_HARDWARE_EMULATED), CAPS_OUTPUT_FORMAT_PCM16);
    }
    System_Release(sys);
  }
}

// A PCM16 WAV comes out sample-exact at full volume, as a sample and as a stream, through the
// tap and through the WAV writer; volume v scales by v/255.
TEST(SoundLayer, PcmWavPlaysSampleExact) {
  const std::string dir = SoundTempDir();
  const std::string in = dir + "/exact.wav";
  // No multiple of 1024, so the sound ends inside a block: four blocks take 4096 frames and the
  // fifth holds the last 904, then silence.
  const int frames = 5000;
  const std::vector<int16_t> src = PatternSamples(frames, 2);
  WriteFileBytes(in, WavBytes(src, 2, 44100));
  for (uint32_t mode : {MODE_CREATESAMPLE, MODE_CREATESAMPLE | MODE_CREATESTREAM}) {
    for (float volume : {1.0f, 128.0f / 255.0f}) {
      const std::string out = dir + "/out.wav";
      std::vector<int16_t> written;
      {
        // The system lives in its own scope because its release completes the WAV file, which is
        // read after the closing brace.
        NrtSystem s(OUTPUT_WAVWRITER_NRT, out);
        Sound* snd = nullptr;
        ASSERT_EQ(System_CreateSound(s.Sys, in.c_str(), mode, nullptr, &snd), SR_OK);
        uint32_t len = 0;
        EXPECT_EQ(Sound_GetLength(snd, &len, TIMEUNIT_PCM), SR_OK);
        EXPECT_EQ(len, static_cast<uint32_t>(frames));
        Channel* ch = nullptr;
        // Started paused, so that the volume is in place before the first block is mixed;
        // otherwise a block might be mixed at full volume.
        ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, true, &ch), SR_OK);
        ASSERT_EQ(Channel_SetVolume(ch, volume), SR_OK);
        ASSERT_EQ(Channel_SetPaused(ch, false), SR_OK);
        s.Update(6);  // 6144 frames: the whole sound and silence after it
        ASSERT_EQ(s.Cap.Frames.size(), 6u * 1024 * 2);
        const std::vector<int16_t> got = ToPcm16(s.Cap.Frames);
        for (size_t i = 0; i < src.size(); ++i) {
          // Takes the same steps in float as the mix should, so the comparison can be exact. At
          // volume 128/255 a source sample of 16384 gives 8224.13, rounded to 8224.
          const auto want = static_cast<int16_t>(std::lrint(std::clamp(src[i] / 32768.0f * volume * 32768.0f, -32768.0f, 32767.0f)));
          ASSERT_EQ(got[i], want) << "sample " << i << " mode " << mode << " volume " << volume;
        }
        for (size_t i = src.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << i;
        // Starts as true, so the check below also proves that the call writes false although it
        // answers an error.
        bool playing = true;
        EXPECT_EQ(Channel_IsPlaying(ch, &playing), SR_ERR_INVALID_HANDLE);  // ended: handle gone
        EXPECT_FALSE(playing);
        // Only the full-volume run is kept for comparison with the file, as the captured samples
        // go with the system.
        if (volume == 1.0f) written.assign(got.begin(), got.end());
      }
      if (volume == 1.0f) {
        const std::vector<uint8_t> file = ReadFileBytes(out);
        // The writer stores the trailing silence too: six blocks are 12288 samples or 24576 bytes,
        // plus a 44-byte header.
        ASSERT_EQ(file.size(), 44 + written.size() * 2);
        EXPECT_EQ(std::memcmp(file.data() + 44, written.data(), written.size() * 2), 0);
        // The header's data size must match as well; it stands little-endian at offset 40.
        EXPECT_EQ(file[40] | (file[41] << 8) | (file[42] << 16) | (file[43] << 24), static_cast<int>(written.size() * 2));
      }
    }
  }
}

TEST(SoundLayer, OneBlockPerUpdateAndTapSwitches) {
  NrtSystem s;
  s.Update(3);
  EXPECT_EQ(s.Cap.BlockLengths, (std::vector<uint32_t>{1024, 1024, 1024}));
  EXPECT_EQ(s.Cap.Channels, 2);
  // Bypassing the tap and making it inactive must each keep its callback from running while
  // updates still succeed. The count of blocks stays at 3 through both and rises to 4 once the tap
  // is active again.
  ASSERT_EQ(DSP_SetBypass(s.Tap, true), SR_OK);
  s.Update(1);
  EXPECT_EQ(s.Cap.BlockLengths.size(), 3u);
  ASSERT_EQ(DSP_SetBypass(s.Tap, false), SR_OK);
  ASSERT_EQ(DSP_SetActive(s.Tap, false), SR_OK);
  s.Update(1);
  EXPECT_EQ(s.Cap.BlockLengths.size(), 3u);
  ASSERT_EQ(DSP_SetActive(s.Tap, true), SR_OK);
  s.Update(1);
  EXPECT_EQ(s.Cap.BlockLengths.size(), 4u);
  // Releasing a tap that is still attached must take it out of the chain: the next update succeeds
  // and no longer calls it.
  EXPECT_EQ(DSP_Release(s.Tap), SR_OK);
  s.Update(1);
  EXPECT_EQ(s.Cap.BlockLengths.size(), 4u);
}

TEST(SoundLayer, MasterGroupVolumeScalesTheMix) {
  const std::string in = SoundTempDir() + "/group.wav";
  // A constant half-scale signal makes the result independent of position: 16384 / 32768 * 0.5 =
  // 0.25.
  WriteFileBytes(in, WavBytes(std::vector<int16_t>(2048 * 2, 16384), 2, 44100));
  NrtSystem s;
  ChannelGroup* g = nullptr;
  ASSERT_EQ(System_GetMasterChannelGroup(s.Sys, &g), SR_OK);
  // Set before anything plays, so the first mixed sample already carries the group's volume.
  ASSERT_EQ(ChannelGroup_SetVolume(g, 0.5f), SR_OK);
  float v = 0;
  EXPECT_EQ(ChannelGroup_GetVolume(g, &v), SR_OK);
  EXPECT_EQ(v, 0.5f);
  Sound* snd = nullptr;
  ASSERT_EQ(System_CreateSound(s.Sys, in.c_str(), MODE_CREATESAMPLE, nullptr, &snd), SR_OK);
  ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, false, nullptr), SR_OK);
  s.Update(1);
  EXPECT_FLOAT_EQ(s.Cap.Frames[0], 0.25f);
}

// Every offered format decodes to audible samples; a missing file answers 23, garbage 25.
TEST(SoundLayer, FormatsPlayAndFailuresAnswerTheirCodes) {
  const std::string dir = SoundTempDir();
  // A missing encoder fails the test here rather than leaving a format untried.
  ASSERT_TRUE(EncodeTone(dir + "/tone.mp3", "libmp3lame", 1.0));
  ASSERT_TRUE(EncodeTone(dir + "/tone.ogg", "libvorbis", 1.0));
  ASSERT_TRUE(EncodeTone(dir + "/tone.flac", "flac", 1.0));
  ASSERT_TRUE(EncodeTone(dir + "/tone.m4a", "aac", 1.0));
  WriteFileBytes(dir + "/song.mod", ModBytes());
  WriteFileBytes(dir + "/note.mid", MidiBytes());
  WriteFileBytes(dir + "/note.rmi", RmiBytes());
  // Holds no 0xFF byte, with which an MPEG audio frame starts, so the extension alone must not get
  // the file accepted.
  WriteFileBytes(dir + "/garbage.mp3", std::vector<uint8_t>(4000, 0x5A));
  struct Case {
    const char* Name;
    int64_t MinMs, MaxMs;  // length bounds (-1: unknown allowed)
  };
  // The encoded tones get some room because codecs work in whole blocks and may add padding. The
  // MIDI lengths are exact: 480 ticks at 960 ticks a second are 500 ms.
  for (Case c : {Case{"tone.mp3", 950, 1100}, Case{"tone.ogg", 950, 1100}, Case{"tone.flac", 950, 1100},
                 Case{"tone.m4a", 950, 1100}, Case{"song.mod", 7000, 8000}, Case{"note.mid", 500, 500},
                 Case{"note.rmi", 500, 500}}) {
    for (uint32_t mode : {MODE_CREATESAMPLE, MODE_CREATESAMPLE | MODE_CREATESTREAM | MODE_ACCURATETIME}) {
      // A new system for each file and mode gives an empty capture, so the peak below belongs to
      // this sound alone.
      NrtSystem s;
      Sound* snd = nullptr;
      ASSERT_EQ(System_CreateSound(s.Sys, (dir + "/" + c.Name).c_str(), mode, nullptr, &snd), SR_OK) << c.Name;
      uint32_t ms = 0;
      ASSERT_EQ(Sound_GetLength(snd, &ms, TIMEUNIT_MS), SR_OK);
      EXPECT_GE(static_cast<int64_t>(ms), c.MinMs) << c.Name;
      EXPECT_LE(static_cast<int64_t>(ms), c.MaxMs) << c.Name;
      ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, false, nullptr), SR_OK);
      // 20 blocks are 20480 frames, about 0.46 s, within the length of the shortest sound here.
      s.Update(20);
      EXPECT_GT(Peak(s.Cap.Frames), 0.01f) << c.Name << " mode " << mode;
    }
  }
  NrtSystem s;
  Sound* snd = nullptr;
  EXPECT_EQ(System_CreateSound(s.Sys, (dir + "/missing.ogg").c_str(), MODE_CREATESAMPLE, nullptr, &snd),
            SR_ERR_FILE_NOTFOUND);
  EXPECT_EQ(System_CreateSound(s.Sys, (dir + "/garbage.mp3").c_str(), MODE_CREATESAMPLE, nullptr, &snd), SR_ERR_FORMAT);
  EXPECT_EQ(snd, nullptr);
}

// A FIFO, a device or a socket named as a sound is refused at once, as a sample and as a stream,
// never opened for the decoder: the watchdog fails the test where one blocks.
TEST(SoundLayer, FilesThatAreNoRegularFilesAreRefusedWithoutBlocking) {
  // Declared first and so destroyed last: it also watches over the release of the system and the
  // removal of the folder.
  qb::test::TBlockingWatchdog watchdog;
  qb::test::TempDir dir("sound-special");
  const qb::test::TSpecialFilesFolder special(dir.Path());
  const struct {
    const char* Name;
    SResult Result;
  } cases[] = {
      {"pipe.jpg", SR_ERR_FILE_BAD}, {"zero.jpg", SR_ERR_FILE_BAD},        {"sock.jpg", SR_ERR_FILE_BAD},
      {"loop.jpg", SR_ERR_FILE_BAD}, {"broken.jpg", SR_ERR_FILE_NOTFOUND},
  };
  NrtSystem s;
  for (const auto& c : cases) {
    SResult r = SR_OK;
    // The exact code is checked where the file is opened. Creating a sound from the same path only
    // has to fail and leave the pointer null.
    EXPECT_EQ(OpenLocalSoundFile(dir / c.Name, r), nullptr) << c.Name;
    EXPECT_EQ(r, c.Result) << c.Name;
    for (uint32_t mode : {MODE_CREATESAMPLE, MODE_CREATESTREAM}) {
      Sound* snd = nullptr;
      EXPECT_NE(System_CreateSound(s.Sys, (dir / c.Name).c_str(), mode, nullptr, &snd), SR_OK) << c.Name;
      EXPECT_EQ(snd, nullptr);
    }
  }
}

// The kinds the decoders play are there to play: each one's demuxer is in the FFmpeg the layer
// uses and takes its extension (MIDI goes to the synthesiser).
TEST(SoundLayer, EveryPlayedKindHasItsDemuxer) {
  for (const TPlayedFileKind& kind : PlayedFileKinds) {
    if (!kind.Demuxer) continue;
    const AVInputFormat* format = av_find_input_format(kind.Demuxer);
    ASSERT_NE(format, nullptr) << kind.Extension << ": no demuxer " << kind.Demuxer;
    // A demuxer may name no extensions at all; then there is nothing to compare with.
    if (format->extensions) {
      // av_match_ext looks at the extension of a file name, so a made-up name stands before it.
      EXPECT_TRUE(av_match_ext((std::string("x.") + kind.Extension).c_str(), format->extensions))
          << kind.Extension << " is not among " << format->extensions;
    }
  }
}

// The length of a MIDI file comes from its tempo map, and a 36-byte file can announce years:
// the slowest tempo (16.8 s a quarter) held for 2^28 - 1 ticks at one tick a quarter. Its length
// in frames is still right (no overflow of the duration times the rate), as is a plain file's.
TEST(SoundLayer, MidiLengthsOfAnyTempoMapAreRight) {
  const std::string dir = SoundTempDir();
  // The division in the header below is one tick a quarter, so each tick lasts 16.777215 s.
  const std::vector<uint8_t> track = {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF,   // tempo 16777215 us
                                      0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00};  // end after 2^28 - 1 ticks
  std::vector<uint8_t> slow = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x00, 0x01, 'M', 'T', 'r', 'k', 0, 0, 0,
                               static_cast<uint8_t>(track.size())};
  slow.insert(slow.end(), track.begin(), track.end());
  ASSERT_EQ(slow.size(), 36u);
  WriteFileBytes(dir + "/slow.mid", slow);
  WriteFileBytes(dir + "/note.mid", MidiBytes());
  // About 4.5 * 10^15 microseconds. Multiplied by a rate of 48000 that is about 2.2 * 10^20,
  // beyond the 9.2 * 10^18 a 64-bit integer holds, so a duration in microseconds cannot simply be
  // multiplied by the rate.
  const long double slowSeconds = 268435455.0L * 16777215.0L / 1e6L;
  struct Case {
    const char* Name;
    long double Seconds;
  };
  for (const Case& c : {Case{"note.mid", 0.5L}, Case{"slow.mid", slowSeconds}}) {
    for (int rate : {44100, 48000}) {
      SResult r = SR_OK;
      std::unique_ptr<SoundInput> input = OpenLocalSoundFile(dir + "/" + c.Name, r);
      ASSERT_TRUE(input) << c.Name;
      std::unique_ptr<detail::Decoder> dec = detail::OpenFileDecoder(std::move(input), c.Name, rate, 2, false, r);
      ASSERT_EQ(r, SR_OK) << c.Name;
      ASSERT_TRUE(dec);
      const long double expected = c.Seconds * rate, frames = static_cast<long double>(dec->LengthFrames());
      // One frame of rounding is allowed, or a 10^-12 part for the long file: about 216 of its
      // 2.16 * 10^14 frames at 48 kHz.
      EXPECT_LE(std::fabs(frames - expected), std::max(1.0L, expected * 1e-12L))
          << c.Name << " at " << rate << ": " << dec->LengthFrames() << " frames";
    }
  }
}

// A MIDI file may announce hours of silence between its notes (a few bytes do): decoding writes
// that silence without the synthesiser, and the note after it still starts on time (within a
// tick and a synthesiser block of where the same note starts after a short, rendered gap).
TEST(SoundLayer, MidiSilenceIsSkippedAndTheNextNoteStaysOnTime) {
  const std::string dir = SoundTempDir();
  const int rate = 11025;
  struct Case {
    const char* Name;
    uint32_t GapTicks;
  };
  // 3.5 s: too short to skip; two hours: skipped.
  std::vector<int64_t> lateness;
  // At 960 ticks a second 3360 ticks are 3.5 s, and 14400 * 480 ticks are 7200 s.
  for (const Case& c : {Case{"short.mid", 3360}, Case{"long.mid", 14400u * 480u}}) {
    WriteFileBytes(dir + "/" + c.Name, MidiWithGap(c.GapTicks));
    SResult r = SR_OK;
    std::unique_ptr<detail::Decoder> dec =
        detail::OpenFileDecoder(OpenLocalSoundFile(dir + "/" + c.Name, r), c.Name, rate, 1, false, r);
    ASSERT_EQ(r, SR_OK) << c.Name;
    ASSERT_TRUE(dec);
    // The second note is due after the first one (480 ticks) and the gap.
    const int64_t due = static_cast<int64_t>((480.0 + c.GapTicks) / 960.0 * rate + 0.5);
    // Counts both notes of 480 ticks and the gap: for the short file 4320 ticks or 4.5 s, 49613
    // frames after rounding.
    ASSERT_EQ(dec->LengthFrames(), static_cast<int64_t>((960.0 + c.GapTicks) / 960.0 * rate + 0.5)) << c.Name;
    // The decoder is opened with one channel, so the number of floats is also the number of
    // frames.
    std::vector<float> block(1 << 16);
    int64_t at = 0, onset = -1, total = 0;
    for (;;) {
      const int64_t n = dec->Read(block.data(), static_cast<int64_t>(block.size()));
      if (n <= 0) break;
      for (int64_t i = 0; i < n && onset < 0; ++i) {
        // Looks only from half a second before the due time, so the first note cannot be taken for
        // the second. For the short file that is from frame 44100 - 5512.
        if (at + i > due - rate / 2 && std::fabs(block[static_cast<size_t>(i)]) > 0.01f) onset = at + i;
      }
      // Reading goes on after the onset is found, because the total is compared with the announced
      // length.
      at += n;
      total += n;
    }
    EXPECT_EQ(total, dec->LengthFrames()) << c.Name;
    ASSERT_GE(onset, 0) << c.Name << ": the second note never sounded";
    // The lateness itself is not judged, as a note's sound may need time to rise above the
    // threshold; only the difference between the two files counts.
    lateness.push_back(onset - due);
  }
  // One tick (about 1 ms) and one synthesiser block (64 frames) of difference at most.
  EXPECT_LE(std::llabs(lateness[1] - lateness[0]), rate / 960 + 64 + 2)
      << "short gap: " << lateness[0] << " frames late, long gap: " << lateness[1];
}

TEST(SoundLayer, MidiWithoutSoundFontIsRefused) {
  const std::string dir = SoundTempDir();
  WriteFileBytes(dir + "/nofont.mid", MidiBytes());
  // The font's path is kept to be put back below, as other tests play MIDI files with it.
  const std::string font = MidiSoundFont();
  SetMidiSoundFont(dir + "/no-such-font.sf2");
  NrtSystem s;
  Sound* snd = nullptr;
  // An EXPECT, so that a failure still reaches the line that restores the font.
  EXPECT_EQ(System_CreateSound(s.Sys, (dir + "/nofont.mid").c_str(), MODE_CREATESAMPLE, nullptr, &snd), SR_ERR_FORMAT);
  SetMidiSoundFont(font);
}

// Names resolve through the installed opener (the file-access layer in the program).
TEST(SoundLayer, OpenerServesNamesThatAreNoFiles) {
  const std::vector<uint8_t> wav = WavBytes(SineSamples(4096, 2, 44100, 440), 2, 44100);
  // Serves a sound from a byte vector of its own. FPos stays between 0 and the size, which Read
  // relies on when it works out what is left.
  class MemInput : public SoundInput {
   public:
    explicit MemInput(std::vector<uint8_t> D) : FData(std::move(D)) {}
    int64_t Read(void* B, int64_t N) override {
      // Cut to the bytes left, so a read at the end copies nothing and answers 0.
      const int64_t n = std::min<int64_t>(N, static_cast<int64_t>(FData.size()) - FPos);
      std::memcpy(B, FData.data() + FPos, static_cast<size_t>(n));
      FPos += n;
      return n;
    }
    // A target outside the data is moved to the nearest end instead of being refused. The answer
    // is the new position; origins other than SEEK_SET and SEEK_CUR count from the end.
    int64_t Seek(int64_t O, int W) override {
      const int64_t base = W == SEEK_SET ? 0 : W == SEEK_CUR ? FPos : static_cast<int64_t>(FData.size());
      FPos = std::clamp<int64_t>(base + O, 0, static_cast<int64_t>(FData.size()));
      return FPos;
    }
    int64_t Size() override { return static_cast<int64_t>(FData.size()); }

   private:
    std::vector<uint8_t> FData;
    int64_t FPos = 0;
  };
  // Refers to wav in this test's frame, so it must be uninstalled before the test returns. The
  // input it makes holds its own copy of the bytes.
  SetSoundOpener([&](const std::string& Name, SResult& R) -> std::unique_ptr<SoundInput> {
    if (Name != "|package|inside.wav") {
      R = SR_ERR_FILE_NOTFOUND;
      return nullptr;
    }
    R = SR_OK;
    return std::make_unique<MemInput>(wav);
  });
  NrtSystem s;
  Sound* snd = nullptr;
  // The opener's own error code must come through to the caller.
  EXPECT_EQ(System_CreateSound(s.Sys, "|package|other.wav", MODE_CREATESTREAM, nullptr, &snd), SR_ERR_FILE_NOTFOUND);
  ASSERT_EQ(System_CreateSound(s.Sys, "|package|inside.wav", MODE_CREATESTREAM, nullptr, &snd), SR_OK);
  ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, false, nullptr), SR_OK);
  s.Update(2);
  // The sine's amplitude is 0.5, and two blocks of 1024 frames hold many of its periods.
  EXPECT_GT(Peak(s.Cap.Frames), 0.4f);
  SetSoundOpener(nullptr);
}

// Positions: a paused channel keeps its place; a seek of a stream restarts decoding there.
TEST(SoundLayer, PositionsOfSamplesAndStreams) {
  const std::string in = SoundTempDir() + "/pos.wav";
  const int frames = 44100;
  std::vector<int16_t> ramp(frames * 2);
  // Both channels hold the frame's number, so a mixed sample tells which frame it came from. The
  // remainder keeps the values within int16_t.
  for (int f = 0; f < frames; ++f) ramp[2 * f] = ramp[2 * f + 1] = static_cast<int16_t>(f % 30000);
  WriteFileBytes(in, WavBytes(ramp, 2, 44100));
  for (uint32_t mode : {MODE_CREATESAMPLE, MODE_CREATESTREAM}) {
    NrtSystem s;
    Sound* snd = nullptr;
    ASSERT_EQ(System_CreateSound(s.Sys, in.c_str(), mode, nullptr, &snd), SR_OK);
    Channel* ch = nullptr;
    ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, false, &ch), SR_OK);
    s.Update(2);
    uint32_t pos = 0;
    ASSERT_EQ(Channel_GetPosition(ch, &pos, TIMEUNIT_PCM), SR_OK);
    EXPECT_EQ(pos, 2048u);
    ASSERT_EQ(Channel_SetPaused(ch, true), SR_OK);
    s.Update(2);
    ASSERT_EQ(Channel_GetPosition(ch, &pos, TIMEUNIT_PCM), SR_OK);
    EXPECT_EQ(pos, 2048u);
    // The seek is made while the channel is paused, and the new position must be readable before
    // anything is mixed.
    ASSERT_EQ(Channel_SetPosition(ch, 500, TIMEUNIT_MS), SR_OK);
    ASSERT_EQ(Channel_GetPosition(ch, &pos, TIMEUNIT_MS), SR_OK);
    EXPECT_EQ(pos, 500u);
    ASSERT_EQ(Channel_SetPaused(ch, false), SR_OK);
    // Emptied so that the first captured sample is the first one after the seek.
    s.Cap.Frames.clear();
    s.Update(1);
    // 500 ms at 44100 Hz is frame 22050, which is also the value the ramp holds there.
    EXPECT_EQ(std::lrint(s.Cap.Frames[0] * 32768.0f), 22050 % 30000) << mode;
    // The sound lasts one second, so 5000 ms lies outside it.
    EXPECT_EQ(Channel_SetPosition(ch, 5000, TIMEUNIT_MS), SR_ERR_INVALID_POSITION);
    // Stopping ends the channel for good: the handle is then as invalid as after a sound has
    // played out.
    ASSERT_EQ(Channel_Stop(ch), SR_OK);
    EXPECT_EQ(Channel_SetPaused(ch, false), SR_ERR_INVALID_HANDLE);
    EXPECT_EQ(Sound_Release(snd), SR_OK);
    EXPECT_EQ(Sound_Release(snd), SR_ERR_INVALID_HANDLE);
  }
}

namespace {
// What the two callbacks below share with the test, reached through the sound's user data. It must
// stay alive while the sound can still call them.
struct UserFeed {
  std::atomic<int> Reads{0};
  std::atomic<int> Seeks{0};
  uint32_t LastSeek = 0;
  int16_t Value = 1000;
};
// Len counts bytes, so it holds Len / 2 samples of 16 bits. The buffer is always filled whole, as
// the stream has no end.
SResult FeedRead(Sound* S, void* Data, uint32_t Len) {
  void* u = nullptr;
  Sound_GetUserData(S, &u);
  auto* f = static_cast<UserFeed*>(u);
  ++f->Reads;
  auto* p = static_cast<int16_t*>(Data);
  for (uint32_t i = 0; i < Len / 2; ++i) p[i] = f->Value;
  return SR_OK;
}
// Records the position as it arrives: the test seeks to 250 ms and expects 250 here, not the frame
// number 11025.
SResult FeedSeek(Sound* S, int32_t, uint32_t Pos, uint32_t) {
  void* u = nullptr;
  Sound_GetUserData(S, &u);
  auto* f = static_cast<UserFeed*>(u);
  ++f->Seeks;
  f->LastSeek = Pos;
  return SR_OK;
}
}  // namespace

TEST(SoundLayer, UserStreamFeedsTheMixer) {
  NrtSystem s;
  UserFeed feed;
  CreateSoundExInfo ex;
  ex.cbsize = sizeof ex;
  // Sound_GetLength must answer this same constant, even when asked for milliseconds.
  ex.length = LENGTH_UNKNOWN;
  ex.numchannels = 2;
  ex.defaultfrequency = 44100;
  ex.format = FORMAT_PCM16;
  ex.pcmreadcallback = FeedRead;
  ex.pcmsetposcallback = FeedSeek;
  ex.userdata = &feed;
  Sound* snd = nullptr;
  // The name is null: with MODE_OPENUSER the data comes from the read callback and its format from
  // ex.
  ASSERT_EQ(System_CreateSound(s.Sys, nullptr, MODE_OPENUSER | MODE_CREATESTREAM | MODE_LOOP_NORMAL, &ex, &snd), SR_OK);
  uint32_t len = 0;
  EXPECT_EQ(Sound_GetLength(snd, &len, TIMEUNIT_MS), SR_OK);
  EXPECT_EQ(len, LENGTH_UNKNOWN);
  Channel* ch = nullptr;
  ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, false, &ch), SR_OK);
  s.Update(3);
  EXPECT_GT(feed.Reads.load(), 0);
  // Checks the samples from the very first one on, so a stream that began with a gap of silence
  // would fail.
  for (float x : s.Cap.Frames) ASSERT_EQ(std::lrint(x * 32768.0f), 1000);
  ASSERT_EQ(Channel_SetPosition(ch, 250, TIMEUNIT_MS), SR_OK);
  // Exactly one call: starting the stream must not have called the seek callback already.
  EXPECT_EQ(feed.Seeks.load(), 1);
  EXPECT_EQ(feed.LastSeek, 250u);
}

// User streams in every PCM format, also mono and at another rate, reach the mixer.
TEST(SoundLayer, UserStreamFormats) {
  struct Case {
    int32_t Format;
    int32_t Channels;
    int32_t Rate;
    std::vector<uint8_t> Sample;  // one sample of half scale, little-endian
  };
  // Half scale is 0x40 in the top byte of the integer formats, so 8-bit samples are taken as
  // signed (64 of 128). The float 0x3F000000 is 0.5.
  const Case cases[] = {{FORMAT_PCM8, 2, 44100, {0x40}},
                        {FORMAT_PCM16, 1, 44100, {0x00, 0x40}},
                        {FORMAT_PCM24, 2, 44100, {0x00, 0x00, 0x40}},
                        {FORMAT_PCM32, 2, 22050, {0x00, 0x00, 0x00, 0x40}},
                        {FORMAT_PCMFLOAT, 2, 44100, {0x00, 0x00, 0x00, 0x3F}}};
  for (const Case& c : cases) {
    NrtSystem s;
    // The callback is a plain function pointer, so its lambda can capture nothing and finds the
    // case through this static. Being thread_local, it is set only on the test's thread, and the
    // callback has to run there.
    static thread_local const Case* current;
    current = &c;
    CreateSoundExInfo ex;
    ex.cbsize = sizeof ex;
    ex.length = LENGTH_UNKNOWN;
    ex.numchannels = c.Channels;
    ex.defaultfrequency = c.Rate;
    ex.format = c.Format;
    ex.pcmreadcallback = [](Sound*, void* Data, uint32_t Len) {
      auto* p = static_cast<uint8_t*>(Data);
      const auto& sample = current->Sample;
      // Writes whole samples only and stops before one that would cross the end of the buffer.
      for (uint32_t i = 0; i + sample.size() <= Len; i += static_cast<uint32_t>(sample.size()))
        std::memcpy(p + i, sample.data(), sample.size());
      return SR_OK;
    };
    Sound* snd = nullptr;
    ASSERT_EQ(System_CreateSound(s.Sys, nullptr, MODE_OPENUSER | MODE_CREATESTREAM | MODE_LOOP_NORMAL, &ex, &snd),
              SR_OK) << c.Format;
    ASSERT_EQ(System_PlaySound(s.Sys, CHANNEL_FREE, snd, false, nullptr), SR_OK);
    s.Update(4);
    // Late in the mix (past the resampler's start), both output channels hold half scale.
    const size_t at = s.Cap.Frames.size() - 2;
    // The tolerance leaves room for the resampler of the 22050 Hz case. The mono case shows that
    // one channel reaches both outputs.
    EXPECT_NEAR(s.Cap.Frames[at], 0.5f, 0.002f) << "format " << c.Format;
    EXPECT_NEAR(s.Cap.Frames[at + 1], 0.5f, 0.002f) << "format " << c.Format;
  }
}

// The real-time SDL output through the disk driver: a 1 kHz tone arrives in the file.
TEST(SoundLayer, SdlDiskOutputHoldsTheTone) {
  const std::string dir = SoundTempDir();
  const std::string diskFile = dir + "/sdl-disk.raw";
  // SDL reads these variables when its audio starts, so they are set before the system is made.
  // The last argument replaces a driver chosen earlier.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", diskFile.c_str(), 1);
  // No waiting between writes, so the disk driver need not keep to real time.
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  const std::string in = dir + "/tone1k.wav";
  WriteFileBytes(in, WavBytes(SineSamples(44100, 2, 44100, 1000.0), 2, 44100));
  System* sys = nullptr;
  ASSERT_EQ(System_Create(&sys), SR_OK);
  ASSERT_EQ(System_SetOutput(sys, OUTPUT_AUTODETECT), SR_OK);
  ASSERT_EQ(System_SetSoftwareFormat(sys, 44100, FORMAT_PCM16, 2, 6, 0), SR_OK);
  ASSERT_EQ(System_SetDSPBufferSize(sys, 1024, 4), SR_OK);
  ASSERT_EQ(System_Init(sys, 32, INIT_NORMAL, nullptr), SR_OK);
  Sound* snd = nullptr;
  // Looped, because the test needs more than the file's one second. The file holds exactly 1000
  // periods, so the tone runs on smoothly where the loop starts again.
  ASSERT_EQ(System_CreateSound(sys, in.c_str(), MODE_CREATESAMPLE | MODE_LOOP_NORMAL, nullptr, &snd), SR_OK);
  ASSERT_EQ(System_PlaySound(sys, CHANNEL_FREE, snd, false, nullptr), SR_OK);
  // Asking for 0 frames gives the count so far, from which three more seconds are awaited.
  const uint64_t start = System_WaitOutputFrames(sys, 0, 0);
  EXPECT_GE(System_WaitOutputFrames(sys, start + 3 * 44100, 60000), start + 3 * 44100);
  ASSERT_EQ(System_Release(sys), SR_OK);  // closes the device, so the file is complete
  // Taken back so that later tests in this process do not write to the disk file.
  unsetenv("SDL_AUDIODRIVER");
  const std::vector<uint8_t> raw = ReadFileBytes(diskFile);
  // Three seconds of stereo in 16 bits, 4 bytes a frame: 529200 bytes.
  ASSERT_GE(raw.size(), 3u * 44100 * 4);
  std::vector<int16_t> pcm(raw.size() / 2);
  std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  // Two seconds from where the tone begins (silence stands before it, and may follow it while
  // the device closes): the tone plays throughout them.
  const size_t frames = 2 * 44100;
  // Counts frames and looks at the left channel only; the tone peaks near 16384, so it passes 1000
  // within its first period.
  size_t first = 0;
  while (first < pcm.size() / 2 && std::abs(pcm[2 * first]) < 1000) ++first;
  ASSERT_GE(pcm.size() / 2, first + frames);
  int crossings = 0, peak = 0;
  for (size_t f = first + 1; f < first + frames; ++f) {
    const int a = pcm[2 * (f - 1)], b = pcm[2 * f];
    // Zero counts as positive, so a sample exactly on the axis is not counted as two crossings.
    if ((a < 0) != (b < 0)) ++crossings;
    peak = std::max(peak, std::abs(b));
  }
  // Two crossings a period over two seconds: about 4000 crossings give 1000 Hz.
  EXPECT_NEAR(crossings / 2.0 / 2.0, 1000.0, 10.0);
  EXPECT_GT(peak, 15000);
}

// A program that ends with its SDL output still playing (no System_Release, the system's table
// goes with the static objects) ends cleanly: the device is closed and its callback stopped before
// the state it mixes from goes.
TEST(SoundLayerDeathTest, ExitWithoutReleaseEndsCleanly) {
  // This style starts the test program anew for the child instead of only forking, which matters
  // where other tests may have left threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child leaves through std::exit, which destroys static objects, the very step under test.
  // Codes 3, 4 and 5 tell which preparation failed.
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const std::string dir = SoundTempDir();
        const std::string in = dir + "/exit-tone.wav";
        WriteFileBytes(in, WavBytes(SineSamples(44100, 2, 4410, 440.0), 2, 44100));
        // Two systems of one format share a device; the second mixes with the first.
        for (int i = 0; i < 2; ++i) {
          // The handle is dropped at the end of each turn without a release, so both systems are
          // still playing at the exit.
          System* sys = nullptr;
          if (System_Create(&sys) != SR_OK || System_SetOutput(sys, OUTPUT_AUTODETECT) != SR_OK ||
              System_SetSoftwareFormat(sys, 44100, FORMAT_PCM16, 2, 6, 0) != SR_OK ||
              System_SetDSPBufferSize(sys, 512, 4) != SR_OK || System_Init(sys, 32, INIT_NORMAL, nullptr) != SR_OK) {
            std::exit(3);
          }
          Sound* snd = nullptr;
          if (System_CreateSound(sys, in.c_str(), MODE_CREATESAMPLE | MODE_LOOP_NORMAL, nullptr, &snd) != SR_OK ||
              System_PlaySound(sys, CHANNEL_FREE, snd, false, nullptr) != SR_OK) {
            std::exit(4);
          }
          // The device's callback has run for this system.
          if (System_WaitOutputFrames(sys, 1, 60000) < 1) std::exit(5);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
