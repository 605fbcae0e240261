// The video layer over FFmpeg: probing, the stream log line, still pictures and the decoding
// session (frames, sound, seeks, inputs), on clips the tests encode themselves.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "common/PeakResident.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "common/VideoClip.h"
#include "core/Logging.h"
#include "platform/video/VideoLayer.h"

namespace qb::vid {
namespace {

using test::ClipSpec;
using test::MakeClip;
using test::ResetPeakResident;
using test::StatusKb;

// Clips made once per test program (encoding is the slow part).
class VideoLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new test::TempDir("video-layer");
    Clip10 = *Dir / "clip10.mkv";
    MakeClip(Clip10);
    ClipSpec one;
    one.Frames = 25;
    Clip1 = *Dir / "clip1.mkv";
    MakeClip(Clip1, one);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void TearDown() override { SetVideoOpener(nullptr); }

  static uint32_t Grey(int N) {
    const uint32_t g = test::ClipGrey(N);
    return 0xFF000000u | g << 16 | g << 8 | g;
  }
  static bool AllPixels(const uint32_t* P, size_t Count, uint32_t V) {
    for (size_t i = 0; i < Count; ++i)
      if (P[i] != V) return false;
    return true;
  }

  static inline test::TempDir* Dir = nullptr;
  static inline std::string Clip10, Clip1;
};

TEST_F(VideoLayerTest, ProbeTellsLengthSizeFrameTimeAndSound) {
  StreamInfo in;
  ASSERT_EQ(Probe(Clip10, in), VR_OK);
  EXPECT_EQ(in.Length, 100'000'000);
  EXPECT_EQ(in.Width, 64);
  EXPECT_EQ(in.Height, 36);
  EXPECT_EQ(in.DisplayWidth, 64);
  EXPECT_EQ(in.DisplayHeight, 36);
  EXPECT_EQ(in.FrameTime, 400'000);
  EXPECT_DOUBLE_EQ(in.FrameRate, 25.0);
  EXPECT_EQ(in.VideoCodec, "ffv1");
  EXPECT_EQ(in.PixelFormat, "gray");
  ASSERT_TRUE(in.HasAudio);
  EXPECT_EQ(in.SampleRate, 44100);
  EXPECT_EQ(in.Channels, 2);
  EXPECT_EQ(in.Pcm, (AudioFormat{44100, 2, 16}));
}

TEST_F(VideoLayerTest, DisplaySizeFollowsTheSampleAspect) {
  struct Case {
    int SarNum, SarDen;
    int Width, AspectX, AspectY;
  } cases[] = {{64, 45, 1024, 16, 9}, {16, 15, 768, 4, 3}, {1, 1, 720, 5, 4}};
  for (const Case& c : cases) {
    ClipSpec s;
    s.Width = 720;
    s.Height = 576;
    s.SarNum = c.SarNum;
    s.SarDen = c.SarDen;
    s.Frames = 2;
    s.Audio = false;
    const std::string path = *Dir / ("sar" + std::to_string(c.SarNum) + ".mkv");
    MakeClip(path, s);
    StreamInfo in;
    ASSERT_EQ(Probe(path, in), VR_OK) << c.SarNum;
    EXPECT_EQ(in.DisplayWidth, c.Width) << c.SarNum;
    EXPECT_EQ(in.DisplayHeight, 576);
    EXPECT_EQ(in.AspectX, c.AspectX);
    EXPECT_EQ(in.AspectY, c.AspectY);
    EXPECT_FALSE(in.HasAudio);
    Picture p;
    ASSERT_EQ(StillFrame(path, 0, p), VR_OK);
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.Height, 576);
    EXPECT_TRUE(AllPixels(p.Pixels.data(), p.Pixels.size(), Grey(0)));
  }
  // The rule on its own: 1:1 and an unknown ratio keep the coded size.
  int w = 0, h = 0;
  DisplaySize(720, 576, 16, 9, w, h);
  EXPECT_EQ(w, 1024);
  DisplaySize(720, 576, 1, 1, w, h);
  EXPECT_EQ(w, 720);
  DisplaySize(720, 576, 4, 0, w, h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
  // A damaged aspect may not ask for more than 8192 x 4320 pixels or 16384 a side: such sizes
  // shrink, keeping their shape; 8K and anything smaller stay as they are.
  struct Bound {
    int32_t Width, Height, WantWidth, WantHeight;
  } bounds[] = {{7680, 4320, 7680, 4320}, {8192, 4320, 8192, 4320}, {64, 36, 64, 36},
                {16000, 9000, 7931, 4461}, {2'880'000, 576, 16384, 3}, {3, 2'000'000'000, 1, 16384},
                {0, -5, 1, 1}};
  for (const Bound& b : bounds) {
    w = b.Width;
    h = b.Height;
    BoundDisplaySize(w, h);
    EXPECT_NEAR(w, b.WantWidth, 1) << b.Width << "x" << b.Height;
    EXPECT_NEAR(h, b.WantHeight, 1) << b.Width << "x" << b.Height;
    EXPECT_LE(int64_t{w} * h, int64_t{8192} * 4320);
  }
}

TEST_F(VideoLayerTest, OpeningLogsOneLineDescribingTheStreams) {
  std::mutex m;
  std::vector<std::string> lines;
  SetLogSink([&](const TLogRecord& r) {
    std::lock_guard lock(m);
    if (r.Category == "VideoDecoder") lines.emplace_back(r.Text);
  });
  VResult r = VR_FAIL;
  auto s = Session::Open(Clip10, true, r);
  SetLogSink(nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(lines.size(), 1u);
  for (const char* part : {"ffv1", "64x36", "gray", "25.000 fps", "2 channels", "s16", "44100 Hz", "10000 ms"})
    EXPECT_NE(lines[0].find(part), std::string::npos) << part << " in " << lines[0];
}

TEST_F(VideoLayerTest, FailuresAnswerTheProgramsResultNumbers) {
  StreamInfo in;
  EXPECT_EQ(Probe(*Dir / "missing.mkv", in), VR_NOT_FOUND);
  EXPECT_EQ(Probe(Dir->Dir(), in), VR_NOT_FOUND);  // a folder
  const std::string junk = *Dir / "junk.avi";
  std::ofstream(junk) << std::string(5000, 'x');
  EXPECT_EQ(Probe(junk, in), VR_CANNOT_CONNECT);
  // A file with sound only has no video to show.
  ClipSpec s;
  s.Audio = true;
  s.Frames = 1;
  const std::string wav = *Dir / "sound.wav";
  {
    std::vector<uint8_t> bytes;
    auto put = [&](uint32_t v, int n) {
      for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
    put(36 + 400, 4);
    bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4), put(1, 2), put(1, 2), put(8000, 4), put(16000, 4), put(2, 2), put(16, 2);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    put(400, 4);
    bytes.resize(bytes.size() + 400, 0);
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  EXPECT_EQ(Probe(wav, in), VR_CANNOT_CONNECT);
  Picture p;
  EXPECT_EQ(StillFrame(*Dir / "missing.mkv", 0, p), VR_NOT_FOUND);
  if (::geteuid() != 0) {  // root reads everything
    const std::string locked = *Dir / "locked.mkv";
    std::filesystem::copy_file(Clip1, locked);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(Probe(locked, in), VR_ACCESS_DENIED);
  }
}

// A FIFO, a device or a socket named as a video is refused at once by the probe, the still
// picture and a session, never opened for the demuxer: the watchdog fails the test where one blocks.
TEST_F(VideoLayerTest, FilesThatAreNoRegularFilesAreRefusedWithoutBlocking) {
  test::TBlockingWatchdog watchdog;
  std::filesystem::create_directories(*Dir / "special");
  const test::TSpecialFilesFolder special(*Dir / "special");
  for (const char* name : {"pipe.jpg", "zero.jpg", "sock.jpg"}) {
    SCOPED_TRACE(name);
    StreamInfo in;
    EXPECT_EQ(Probe(special / name, in), VR_ACCESS_DENIED);
    Picture p;
    EXPECT_EQ(StillFrame(special / name, 0, p), VR_ACCESS_DENIED);
    VResult r = VR_OK;
    EXPECT_FALSE(Session::Open(special / name, true, r));
    EXPECT_EQ(r, VR_ACCESS_DENIED);
  }
}

TEST_F(VideoLayerTest, StillFrameIsThePictureShownAtThePosition) {
  struct Case {
    const std::string* Clip;
    int64_t Position;
    int Frame;
  } cases[] = {
      {&Clip10, 15'000'000, 37},   // 1.5 s lies in frame 37 (1.48 s to 1.52 s)
      {&Clip10, 16'000'000, 40},   // a frame boundary
      {&Clip10, 0, 0},
      {&Clip10, 100'000'000, 249}, // the end: the last frame
      {&Clip1, 10'000'000, 24},    // a 1-s clip at its end
      {&Clip1, 50'000'000, 24},    // beyond it
  };
  for (const Case& c : cases) {
    Picture p;
    StreamInfo in;
    ASSERT_EQ(StillFrame(*c.Clip, c.Position, p, &in), VR_OK) << c.Position;
    EXPECT_EQ(p.Width, 64);
    EXPECT_EQ(p.Height, 36);
    EXPECT_EQ(p.StartTime, c.Frame * 400'000LL) << c.Position;
    EXPECT_TRUE(AllPixels(p.Pixels.data(), p.Pixels.size(), Grey(c.Frame))) << c.Position << ": " << std::hex << p.Pixels[0];
  }
}

// Reads a session to its end: the frames' grey levels and times, and the sound bytes.
struct Decoded {
  std::vector<int> Greys;
  std::vector<int64_t> Starts;
  std::vector<uint8_t> Sound;
  std::vector<AudioFormat> Formats;
  int64_t FirstAudioStart = -1;
};
Decoded ReadAll(Session& S) {
  Decoded d;
  while (S.NextVideo()) {
    const Session::VideoFrame& f = S.Frame();
    d.Greys.push_back(static_cast<int>(f.Pixels[0] & 0xFF));
    d.Starts.push_back(f.StartTime);
    EXPECT_EQ(f.EndTime - f.StartTime, 400'000);
  }
  while (S.NextAudio()) {
    const Session::AudioBlock& a = S.Audio();
    if (d.FirstAudioStart < 0) d.FirstAudioStart = a.StartTime;
    if (a.FormatChanged) d.Formats.push_back(a.Format);
    d.Sound.insert(d.Sound.end(), a.Data, a.Data + a.Size);
  }
  EXPECT_TRUE(S.AudioEnded());
  return d;
}

std::vector<uint8_t> Ramp16(int64_t From, int64_t Count) {
  std::vector<uint8_t> b;
  for (int64_t i = From; i < From + Count; ++i)
    for (int c = 0; c < 2; ++c) {
      const int16_t v = test::RampSample16(i, c);
      b.push_back(static_cast<uint8_t>(v));
      b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
  return b;
}

TEST_F(VideoLayerTest, SessionDecodesEveryFrameAndTheWholeSoundInOrder) {
  VResult r = VR_FAIL;
  auto s = Session::Open(Clip10, true, r);
  ASSERT_TRUE(s) << r;
  const Decoded d = ReadAll(*s);
  EXPECT_EQ(s->LastError(), VR_OK);
  ASSERT_EQ(d.Greys.size(), 250u);
  for (int n = 0; n < 250; ++n) {
    EXPECT_EQ(d.Greys[n], n);
    EXPECT_EQ(d.Starts[n], n * 400'000LL);
  }
  ASSERT_EQ(d.Formats.size(), 1u);
  EXPECT_EQ(d.Formats[0], (AudioFormat{44100, 2, 16}));
  EXPECT_EQ(d.FirstAudioStart, 0);
  EXPECT_TRUE(d.Sound == Ramp16(0, 441000));
}

// A kept input of the video fuzz target (its first byte picks the extension) written as Path.
std::string FuzzInputAsFile(const std::string& Input, const std::filesystem::path& Path) {
  std::ifstream in(std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / "video_file" / Input, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(Path, std::ios::binary) << bytes.substr(bytes.empty() ? 0 : 1);
  return Path.string();
}

// An AVI whose header names a duration of 6.9 * 10^12 s (the demuxer's microseconds times ten
// overflowed): the length saturates instead.
TEST_F(VideoLayerTest, DurationsNearTheEndOfTheRangeSaturate) {
  StreamInfo info;
  ASSERT_EQ(Probe(FuzzInputAsFile("avi_duration_near_int64_end", *Dir / "long.avi"), info), VR_OK);
  EXPECT_EQ(info.Length, std::numeric_limits<int64_t>::max() / 10 * 10);
}

// A 4.5-KB VP8 stream of 16 x 16 whose frame headers claim 16368 x 15343 for three of its seven
// frames (kept from fuzzing): the decoder made and cleared 250 MP for each, seconds a frame. Such
// frames are refused by the decoder, the session answers the four of the stream's size, and the
// still picture is one of them.
TEST_F(VideoLayerTest, FramesClaimingFarMoreThanAnyVideoAreRefused) {
  const std::string path = FuzzInputAsFile("vp8_frames_claiming_250_megapixels", *Dir / "vp8.mkv");
  VResult r = VR_OK;
  auto s = Session::Open(path, false, r);
  ASSERT_TRUE(s) << r;
  int frames = 0;
  while (frames < 100 && s->NextVideo()) {
    EXPECT_EQ(s->Frame().Width, 16);
    EXPECT_EQ(s->Frame().Height, 16);
    ++frames;
  }
  EXPECT_EQ(frames, 4);
  Picture still;
  ASSERT_EQ(StillFrame(path, 0, still), VR_OK);
  EXPECT_EQ(still.Width, 16);
  EXPECT_EQ(still.Pixels.size(), 16u * 16u);
}

// A 467-byte WebM whose header gives its VP8 stream no size and whose one frame claims 16368 x
// 15343: probing decodes a frame for the size, and that decoder made the claimed picture, 240 MB
// (a peak of 400 MB, most of a second). The probe's decoders have the session's bound: the frame is
// refused, and with it the file, whichever way it is opened.
TEST_F(VideoLayerTest, ProbingDecodesNoFrameBeyondTheDecodersBound) {
  const std::string path = FuzzInputAsFile("vp8_frame_claiming_250_megapixels_before_any_size", *Dir / "claim.webm");
  if (!ResetPeakResident() || StatusKb("VmHWM:") < 0) GTEST_SKIP() << "the kernel keeps no resettable peak";
  const int64_t before = StatusKb("VmRSS:");
  StreamInfo info;
  EXPECT_EQ(Probe(path, info), VR_CANNOT_CONNECT);
  Picture still;
  EXPECT_EQ(StillFrame(path, 0, still), VR_CANNOT_CONNECT);
  VResult r = VR_OK;
  EXPECT_FALSE(Session::Open(path, true, r));
  EXPECT_EQ(r, VR_CANNOT_CONNECT);
  EXPECT_LT(StatusKb("VmHWM:") - before, 64 * 1024) << "KiB";
}

// A 1-KB WebM whose VP8 stream declares 16 x 16 while a frame claims 16144 x 3327 (54 MP, under
// the decoders' bound but seconds to decode): frames may grow to four times the stream's area
// or to 1920 x 1088, no more. And a GIF of 10000 x 6657 with an aspect of 89:32 asked for 740 MB
// a frame: it is beyond what a decoder may make, and its shape is kept in a bounded frame when
// the decoded size is allowed.
TEST_F(VideoLayerTest, FramesBeyondTheirStreamAndAspectsBeyondAnyScreenAreBounded) {
  const std::string vp8 = FuzzInputAsFile("vp8_frames_claiming_54_megapixels", *Dir / "vp8.webm");
  VResult r = VR_OK;
  auto s = Session::Open(vp8, false, r);
  ASSERT_TRUE(s) << r;
  int frames = 0;
  while (frames < 100 && s->NextVideo()) ++frames;
  EXPECT_EQ(frames, 0);
  StreamInfo info;
  EXPECT_EQ(Probe(FuzzInputAsFile("gif_aspect_asking_740_megabytes", *Dir / "wide.gif"), info), VR_CANNOT_CONNECT);
  // A stream of allowed size with an aspect of 255:1 plays in a frame of 16384 x 51.
  ClipSpec spec;
  spec.Width = 720;
  spec.Height = 576;
  spec.SarNum = 255;
  spec.SarDen = 1;
  spec.Frames = 2;
  spec.Audio = false;
  const std::string wide = *Dir / "wide.mkv";
  MakeClip(wide, spec);
  ASSERT_EQ(Probe(wide, info), VR_OK);
  EXPECT_EQ(info.DisplayWidth, 16384);
  EXPECT_EQ(info.DisplayHeight, 51);
  Picture still;
  ASSERT_EQ(StillFrame(wide, 0, still), VR_OK);
  EXPECT_EQ(still.Width, info.DisplayWidth);
  EXPECT_EQ(still.Pixels.size(), static_cast<size_t>(info.DisplayWidth) * info.DisplayHeight);
}

TEST_F(VideoLayerTest, SeekSkipsFramesBeforeTheTargetAndCutsTheSoundAtIt) {
  VResult r = VR_FAIL;
  auto s = Session::Open(Clip10, true, r);
  ASSERT_TRUE(s);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(s->NextVideo());
    ASSERT_TRUE(s->NextAudio());
  }
  ASSERT_TRUE(s->Seek(33'000'000));  // 3.3 s lies inside frame 82
  const Decoded d = ReadAll(*s);
  ASSERT_FALSE(d.Greys.empty());
  EXPECT_EQ(d.Greys.front(), 83);
  EXPECT_EQ(d.Starts.front(), 83 * 400'000LL);
  EXPECT_EQ(d.Greys.back(), 249);
  EXPECT_EQ(d.FirstAudioStart, 33'000'000);
  EXPECT_TRUE(d.Sound == Ramp16(33 * 4410, 441000 - 33 * 4410));
  // Back to the start.
  ASSERT_TRUE(s->Seek(0));
  const Decoded again = ReadAll(*s);
  ASSERT_EQ(again.Greys.size(), 250u);
  EXPECT_EQ(again.Greys.front(), 0);
}

TEST_F(VideoLayerTest, SoundFormatsComeOutAsTheirOwnPcmOrAs16Bits) {
  struct Case {
    AVCodecID Codec;
    int Bits;
  } cases[] = {{AV_CODEC_ID_PCM_U8, 8}, {AV_CODEC_ID_PCM_S24LE, 24}, {AV_CODEC_ID_PCM_S32LE, 32},
               {AV_CODEC_ID_PCM_F32LE, 16}};
  for (const Case& c : cases) {
    ClipSpec spec;
    spec.Frames = 5;
    spec.AudioCodec = c.Codec;
    const std::string path = *Dir / ("sound" + std::to_string(c.Bits) + std::to_string(c.Codec) + ".mkv");
    MakeClip(path, spec);
    VResult r = VR_FAIL;
    auto s = Session::Open(path, true, r);
    ASSERT_TRUE(s) << c.Codec;
    EXPECT_EQ(s->Info().Pcm.BitsPerSample, c.Bits);
    const Decoded d = ReadAll(*s);
    ASSERT_EQ(d.Formats.size(), 1u);
    EXPECT_EQ(d.Formats[0].BitsPerSample, c.Bits) << c.Codec;
    const int64_t samples = 5 * 44100 / 25;
    ASSERT_EQ(d.Sound.size(), static_cast<size_t>(samples * 2 * c.Bits / 8)) << c.Codec;
    // The first samples of both channels, as the format stores them.
    for (int64_t i = 0; i < samples; i += 997)
      for (int ch = 0; ch < 2; ++ch) {
        const uint8_t* at = d.Sound.data() + (i * 2 + ch) * (c.Bits / 8);
        const int32_t full = test::RampSample(i, ch);
        switch (c.Bits) {
          case 8: EXPECT_EQ(at[0], test::RampSampleU8(i, ch)); break;
          case 16: {
            int16_t v;
            std::memcpy(&v, at, 2);
            EXPECT_EQ(v, test::RampSample16(i, ch)) << c.Codec;
            break;
          }
          case 24: EXPECT_EQ(at[0] | at[1] << 8 | at[2] << 16, static_cast<int32_t>((static_cast<uint32_t>(full) >> 8) & 0xFFFFFF)); break;
          case 32: {
            int32_t v;
            std::memcpy(&v, at, 4);
            EXPECT_EQ(v, full);
            break;
          }
        }
      }
  }
}

// An input that is no local file: the way videos inside packages arrive.
class MemoryInput final : public VideoInput {
 public:
  explicit MemoryInput(std::vector<uint8_t> Bytes) : FBytes(std::move(Bytes)) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(FBytes.size()) - FPos);
    if (n <= 0) return 0;
    std::memcpy(Buffer, FBytes.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Seek(int64_t Offset, int Whence) override {
    const int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : static_cast<int64_t>(FBytes.size());
    if (base + Offset < 0) return -1;
    return FPos = base + Offset;
  }
  int64_t Size() override { return static_cast<int64_t>(FBytes.size()); }

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPos = 0;
};

TEST_F(VideoLayerTest, InstalledOpenerServesNamesThatAreNoFiles) {
  std::ifstream f(Clip10, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<std::string> asked;
  SetVideoOpener([&](const std::string& Name, VResult& Result) -> std::unique_ptr<VideoInput> {
    asked.push_back(Name);
    if (Name != "?packed/clip.mkv") {
      Result = VR_NOT_FOUND;
      return nullptr;
    }
    return std::make_unique<MemoryInput>(bytes);
  });
  StreamInfo in;
  EXPECT_EQ(Probe("?packed/other.mkv", in), VR_NOT_FOUND);
  ASSERT_EQ(Probe("?packed/clip.mkv", in), VR_OK);
  EXPECT_EQ(in.Length, 100'000'000);
  VResult r = VR_FAIL;
  auto s = Session::Open("?packed/clip.mkv", true, r);
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Seek(50'000'000));
  const Decoded d = ReadAll(*s);
  ASSERT_FALSE(d.Greys.empty());
  EXPECT_EQ(d.Greys.front(), 125);
  EXPECT_EQ(d.Sound.size(), 441000u * 2);  // half of the sound, 16-bit stereo
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace qb::vid
