// Decoding a 1080p H.264 clip (encoded here with libx264) into BGRA pictures: a plain
// libavcodec + libswscale loop against the video layer's session and against the video decoder
// handing every frame to a receiver (non-real-time, the receiver copies each frame); and the
// time of a still picture. Compare the session's and the decoder's time with the plain loop's
// (goal: at most 1.1x).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/video/DxVideoDecoder.h"
#include "platform/video/VideoLayer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kFrames = 60, kFps = 30;

void Check(int R, const char* What) {
  if (R < 0) throw std::runtime_error(std::string("bench clip: ") + What);
}

// A 2-s clip with moving gradients and some noise, so that the decoder has real work.
std::string MakeClip() {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("qb-bench-video-" + std::to_string(::getpid()) + ".mp4")).string();
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!codec) throw std::runtime_error("no H.264 encoder");
  AVFormatContext* oc = nullptr;
  Check(avformat_alloc_output_context2(&oc, nullptr, "mp4", path.c_str()), "output");
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = kWidth;
  enc->height = kHeight;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  enc->time_base = {1, kFps};
  enc->framerate = {kFps, 1};
  enc->bit_rate = 8'000'000;
  enc->gop_size = 30;
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(enc, codec, nullptr), "open encoder");
  Check(avcodec_parameters_from_context(st->codecpar, enc), "parameters");
  st->time_base = enc->time_base;
  Check(avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE), "file");
  Check(avformat_write_header(oc, nullptr), "header");
  AVFrame* f = av_frame_alloc();
  f->width = kWidth;
  f->height = kHeight;
  f->format = AV_PIX_FMT_YUV420P;
  Check(av_frame_get_buffer(f, 0), "frame");
  AVPacket* pkt = av_packet_alloc();
  uint32_t seed = 12345;
  auto drain = [&] {
    while (avcodec_receive_packet(enc, pkt) >= 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      Check(av_interleaved_write_frame(oc, pkt), "write");
    }
  };
  for (int n = 0; n < kFrames; ++n) {
    Check(av_frame_make_writable(f), "writable");
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        f->data[0][y * f->linesize[0] + x] = static_cast<uint8_t>((x + y + 8 * n) / 4 + (seed >> 29));
      }
    for (int p = 1; p <= 2; ++p)
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(x / 4 + p * 40 + n);
    f->pts = n;
    Check(avcodec_send_frame(enc, f), "send");
    drain();
  }
  avcodec_send_frame(enc, nullptr);
  drain();
  Check(av_write_trailer(oc), "trailer");
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&enc);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  return path;
}

const std::string& Clip() {
  static const std::string path = MakeClip();
  return path;
}

// The reference: demux, decode (FFmpeg's own threading), convert to BGRA with the same scaler
// settings as the layer. Answers the frames converted.
int PlainLoop(std::vector<uint32_t>& out) {
  AVFormatContext* fmt = nullptr;
  avformat_open_input(&fmt, Clip().c_str(), nullptr, nullptr);
  avformat_find_stream_info(fmt, nullptr);
  const int vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, fmt->streams[vi]->codecpar);
  ctx->thread_count = 0;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frm = av_frame_alloc();
  SwsContext* sws = nullptr;
  int frames = 0;
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frm) >= 0) {
      sws = sws_getCachedContext(sws, frm->width, frm->height, static_cast<AVPixelFormat>(frm->format), kWidth,
                                 kHeight, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.data()), nullptr, nullptr, nullptr};
      const int stride[4] = {kWidth * 4, 0, 0, 0};
      sws_scale(sws, frm->data, frm->linesize, 0, frm->height, dst, stride);
      ++frames;
      av_frame_unref(frm);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == vi) avcodec_send_packet(ctx, pkt);
    av_packet_unref(pkt);
    receive();
  }
  avcodec_send_packet(ctx, nullptr);
  receive();
  benchmark::DoNotOptimize(out.data());
  sws_freeContext(sws);
  av_frame_free(&frm);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  return frames;
}

void BM_PlainLibavcodecLoop(benchmark::State& state) {
  std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
  for (auto _ : state)
    if (PlainLoop(out) != kFrames) state.SkipWithError("frame count");
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_PlainLibavcodecLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LayerSession(benchmark::State& state) {
  for (auto _ : state) {
    qb::vid::VResult r = qb::vid::VR_OK;
    auto s = qb::vid::Session::Open(Clip(), false, r);
    int frames = 0;
    while (s->NextVideo()) {
      benchmark::DoNotOptimize(s->Frame().Pixels);
      ++frames;
    }
    if (frames != kFrames) state.SkipWithError("frame count");
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_LayerSession)->Unit(benchmark::kMillisecond)->UseRealTime();

// A receiver that copies every frame into a buffer of its own, as a player's bitmap takes it.
class TCopyTarget : public qb::Implements<qb::TInterfacedObject, qb::IDxVideoDecoderTarget> {
  QB_CLASS(TCopyTarget, qb::TInterfacedObject)
 public:
  qb::HResult InitializeTarget(qb::IDxVideoDecoder*, const qb::TVideoAllocationInfo& A) override {
    Pixels.resize(static_cast<size_t>(A.FrameWidth) * static_cast<size_t>(A.FrameHeight));
    return qb::S_OK;
  }
  qb::HResult RemoveTarget(qb::IDxVideoDecoder*) override { return qb::S_OK; }
  qb::HResult UpdateTarget(qb::IDxVideoDecoder*, const qb::TVideoPresentationInfo& P) override {
    std::memcpy(Pixels.data(), P.lpSurf, Pixels.size() * 4);
    if (++Frames == kFrames) Done.SetEvent();
    return qb::S_OK;
  }
  std::vector<uint32_t> Pixels;
  int Frames = 0;
  qb::Event Done{true, false};
};

// The whole clip through the video decoder into a copying receiver; false when frames are
// missing.
bool DecoderRun() {
  qb::Ref<TCopyTarget> target(qb::New<TCopyTarget>());
  qb::Ref<qb::TDxVideoDecoderOptions> options(qb::New<qb::TDxVideoDecoderOptions>());
  options->SetTarget(target.get());
  qb::HResult r = qb::E_FAIL;
  qb::Ref<qb::IDxVideoDecoder> d(qb::New<qb::TDxVideoDecoder>(Clip(), options.get(), r));
  d->StartDecoding(true, 5000);
  const bool ok = target->Done.WaitFor(60000);
  d->DeInit(false);
  return ok;
}

void BM_VideoDecoderHandingOver(benchmark::State& state) {
  for (auto _ : state)
    if (!DecoderRun()) state.SkipWithError("frames missing");
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_VideoDecoderHandingOver)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of the whole process (every thread), seconds.
double ProcessCpu() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The ratio on a busy machine: the plain loop and the decoder in turn, the best run of each,
// in wall time and in processor time of all threads (which other processes' load disturbs
// less).
void BM_DecoderToPlainRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint32_t> out(static_cast<size_t>(kWidth) * kHeight);
  double bestPlain = 1e9, bestDecoder = 1e9, cpuPlain = 1e9, cpuDecoder = 1e9;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const double c0 = ProcessCpu();
    PlainLoop(out);
    const auto t1 = Clock::now();
    const double c1 = ProcessCpu();
    DecoderRun();
    const auto t2 = Clock::now();
    const double c2 = ProcessCpu();
    bestPlain = std::min(bestPlain, std::chrono::duration<double>(t1 - t0).count());
    bestDecoder = std::min(bestDecoder, std::chrono::duration<double>(t2 - t1).count());
    cpuPlain = std::min(cpuPlain, c1 - c0);
    cpuDecoder = std::min(cpuDecoder, c2 - c1);
  }
  state.counters["plain_ms"] = bestPlain * 1000;
  state.counters["decoder_ms"] = bestDecoder * 1000;
  state.counters["ratio"] = bestDecoder / bestPlain;
  state.counters["cpu_ratio"] = cpuDecoder / cpuPlain;
}
BENCHMARK(BM_DecoderToPlainRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_StillFrame(benchmark::State& state) {
  for (auto _ : state) {
    qb::vid::Picture p;
    if (qb::vid::StillFrame(Clip(), 15'000'000, p) != qb::vid::VR_OK) state.SkipWithError("no picture");
    benchmark::DoNotOptimize(p.Pixels.data());
  }
}
BENCHMARK(BM_StillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Clip();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(Clip());
  return 0;
}
