// Mixing 32 playing stream channels (44.1 kHz stereo MP3, decoding included) for 60 s of audio
// on the stepped output, against decoding the same files with plain libavcodec loops and
// summing them into one float buffer, in the same run. The ratio of the medians is the figure;
// the real-time factor is 60 s over the mixer's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "../tests/platform_sound/SoundFixtures.h"
#include "platform/sound/SoundLayer.h"

namespace {

// Channels take their file by c % kFiles, so each of the 4 files is opened and decoded 8 times in
// both benchmarks; file 0 serves channels 0, 4, 8 up to 28.
constexpr int kChannels = 32;
constexpr double kSeconds = 60.0;
constexpr int kFiles = 4;

// The static local encodes the files on the first call only. Both benchmarks call this before
// their timed loop, so encoding is not part of either figure.
const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> f;
    const std::string dir = qb::test::SoundTempDir();
    for (int i = 0; i < kFiles; ++i) {
      f.push_back(dir + "/bench" + std::to_string(i) + ".mp3");
      // The extra half second keeps every channel sounding until the 60 s mix ends.
      qb::test::EncodeTone(f.back(), "libmp3lame", kSeconds + 0.5);
    }
    return f;
  }();
  return files;
}

void BM_SoundLayerMix32Streams(benchmark::State& state) {
  using namespace qb::snd;
  const auto& files = Files();
  // Rounded up so the blocks cover the whole time: 2,646,000 frames / 1024 = 2583.98, which gives
  // 2584 blocks.
  const int blocks = static_cast<int>(std::ceil(kSeconds * 44100 / 1024));
  for (auto _ : state) {
    System* sys = nullptr;
    System_Create(&sys);
    System_SetOutput(sys, OUTPUT_NOSOUND_NRT);
    System_SetSoftwareFormat(sys, 44100, FORMAT_PCM16, 2, 6, 0);
    System_SetDSPBufferSize(sys, 1024, 4);
    // 64 channels leave room for the 32 that CHANNEL_FREE asks for below.
    System_Init(sys, 64, INIT_NORMAL, nullptr);
    for (int c = 0; c < kChannels; ++c) {
      Sound* s = nullptr;
      if (System_CreateSound(sys, files[c % kFiles].c_str(), MODE_CREATESTREAM, nullptr, &s) != SR_OK) {
        state.SkipWithError("cannot open");
        return;
      }
      System_PlaySound(sys, CHANNEL_FREE, s, false, nullptr);
    }
    // The stepped output moves on only with these calls and not with the clock, so the loop runs
    // as fast as the mixing allows.
    for (int b = 0; b < blocks; ++b) System_Update(sys);
    System_Release(sys);
  }
  // The library multiplies the value by the iterations and divides by the measured time: 60 s
  // mixed in 2 s reports 30.
  state.counters["rtf"] = benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The plain way: one libavcodec decode loop per file, each frame added into one float buffer.
void BM_PlainDecodeAndSum32(benchmark::State& state) {
  const auto& files = Files();
  const size_t frames = static_cast<size_t>(kSeconds * 44100);
  // Left and right samples alternate, so frame 3 lies at indexes 6 and 7.
  std::vector<float> mix(frames * 2);
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (int c = 0; c < kChannels; ++c) {
      AVFormatContext* fmt = nullptr;
      avformat_open_input(&fmt, files[c % kFiles].c_str(), nullptr, nullptr);
      avformat_find_stream_info(fmt, nullptr);
      const AVCodec* codec = nullptr;
      const int st = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
      AVCodecContext* cc = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(cc, fmt->streams[st]->codecpar);
      avcodec_open2(cc, codec, nullptr);
      AVPacket* pkt = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      // Counts frames across all packets of one file and starts again at 0 for the next, so that
      // the files overlap in the mix.
      size_t pos = 0;
      auto drain = [&] {
        while (avcodec_receive_frame(cc, frame) == 0) {
          const int n = frame->nb_samples;
          const auto* l = reinterpret_cast<const float*>(frame->data[0]);
          const auto* r = reinterpret_cast<const float*>(frame->data[1]);
          // Frames past 60 s are still decoded, but the bound keeps them from being written behind
          // the end of the buffer.
          for (int i = 0; i < n && pos < frames; ++i, ++pos) {
            mix[2 * pos] += l[i];
            mix[2 * pos + 1] += r[i];
          }
          av_frame_unref(frame);
        }
      };
      while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == st) avcodec_send_packet(cc, pkt);
        av_packet_unref(pkt);
        drain();
      }
      // A null packet marks the end of input; the decoder then hands out the frames it still
      // holds, which the last drain adds.
      avcodec_send_packet(cc, nullptr);
      drain();
      av_frame_free(&frame);
      av_packet_free(&pkt);
      avcodec_free_context(&cc);
      avformat_close_input(&fmt);
    }
    benchmark::DoNotOptimize(mix.data());
  }
}

// Real time is compared because CPU time would by default count the main thread alone.
BENCHMARK(BM_PlainDecodeAndSum32)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_SoundLayerMix32Streams)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
