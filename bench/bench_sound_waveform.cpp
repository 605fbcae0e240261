// The waveform of a 10-minute MP3 (encoded here), made through the non-real-time sound system
// with its DSP tap, against decoding the same file with a plain libavcodec loop that reduces
// the decoded samples to the same number of peaks, in the same run. The ratio of the medians is
// the figure (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../tests/platform_sound/SoundFixtures.h"
#include "core/Units.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/SoundWaveData.h"

namespace {

constexpr double kSeconds = 600.0;

// Encoded once, on the first call, and shared by both benchmarks; they call it ahead of their
// timed loops.
const std::string& File() {
  static const std::string file = [] {
    const std::string f = qb::test::SoundTempDir() + "/bench-waveform.mp3";
    qb::test::EncodeTone(f, "libmp3lame", kSeconds);
    return f;
  }();
  return file;
}

// Keeps the lowest and highest mono value of each 10 ms stretch, 100 peaks per second, in one pass
// without storing the decoded samples.
void BM_PlainDecodeToPeaks(benchmark::State& state) {
  const std::string& file = File();
  const int peaks = static_cast<int>(kSeconds * 100);
  std::vector<float> mins(peaks), maxs(peaks);
  for (auto _ : state) {
    // Starting from zero means a minimum is never above 0 and a maximum never below it, even for a
    // peak that gets no samples.
    std::fill(mins.begin(), mins.end(), 0.0f);
    std::fill(maxs.begin(), maxs.end(), 0.0f);
    AVFormatContext* fmt = nullptr;
    avformat_open_input(&fmt, file.c_str(), nullptr, nullptr);
    avformat_find_stream_info(fmt, nullptr);
    const AVCodec* codec = nullptr;
    const int st = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    AVCodecContext* cc = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(cc, fmt->streams[st]->codecpar);
    avcodec_open2(cc, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // 26,460,000 frames / 60,000 peaks = 441 frames per peak.
    const int64_t perPeak = static_cast<int64_t>(kSeconds * 44100) / peaks;
    int64_t pos = 0;
    auto drain = [&] {
      while (avcodec_receive_frame(cc, frame) == 0) {
        const int n = frame->nb_samples;
        const auto* l = reinterpret_cast<const float*>(frame->data[0]);
        const auto* r = reinterpret_cast<const float*>(frame->data[1]);
        for (int i = 0; i < n; ++i, ++pos) {
          // Frame 882 falls into peak 2. Decoded frames beyond the nominal length, from 26,460,000
          // on, would give index 60,000, so they are counted into the last peak.
          const int64_t p = std::min<int64_t>(pos / perPeak, peaks - 1);
          const float v = 0.5f * (l[i] + r[i]);
          mins[p] = std::min(mins[p], v);
          maxs[p] = std::max(maxs[p], v);
        }
        av_frame_unref(frame);
      }
    };
    // Each packet is drained before the next is sent, since the decoder may refuse input while
    // finished frames wait. Packets of other streams are only released.
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == st) avcodec_send_packet(cc, pkt);
      av_packet_unref(pkt);
      drain();
    }
    avcodec_send_packet(cc, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&cc);
    avformat_close_input(&fmt);
    benchmark::DoNotOptimize(mins.data());
    benchmark::DoNotOptimize(maxs.data());
  }
}

// The unit scope lies outside the loop, so setting up the sound binding is not timed. The wave
// object is made inside it, so every iteration decodes the file anew and its construction and
// destruction count.
void BM_SoundWaveData(benchmark::State& state) {
  const std::string& file = File();
  qb::UnitScope units{&qb::FMODBindingUnit};
  for (auto _ : state) {
    qb::TSoundWaveData wave;
    if (!wave.LoadSamplesFromFile(file, -1, true, 11025, 1000)) {
      state.SkipWithError("cannot decode");
      return;
    }
    benchmark::DoNotOptimize(wave.SampleCount());
  }
}

// One iteration per repetition gives five separate times, from which the library reports the
// median.
BENCHMARK(BM_PlainDecodeToPeaks)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_SoundWaveData)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
