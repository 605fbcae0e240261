#pragma once
// Video clips the tests make themselves with libavcodec and libavformat: frame n is a flat grey
// of level n (n mod 256), and the sound is a ramp (RampSample). Lossless codecs (FFV1, PCM), so
// what a decoder hands out can be compared exactly. A test program that includes this header
// links FFmpeg (libavformat, libavcodec, libavutil).
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace qb::test {

struct ClipSpec {
  int Width = 64;
  int Height = 36;
  int SarNum = 1;  // sample aspect ratio stored in the file
  int SarDen = 1;
  int Fps = 25;
  int Frames = 250;  // 10 s at 25 frames per second
  AVPixelFormat PixelFormat = AV_PIX_FMT_GRAY8;  // GRAY8, YUV420P (chroma 128) or BGR0
  AVCodecID VideoCodec = AV_CODEC_ID_FFV1;
  bool Audio = true;
  AVCodecID AudioCodec = AV_CODEC_ID_PCM_S16LE;  // PCM_U8, PCM_S16LE, PCM_S24LE, PCM_S32LE, PCM_F32LE
  int SampleRate = 44100;
  int Channels = 2;
  const char* Container = "matroska";
  int64_t BitRate = 0;  // lossy codecs
  // Draws frame N itself instead of the flat grey (BGR0 clips only): rows of Width x 4 bytes,
  // Stride bytes apart.
  std::function<void(int N, uint8_t* Pixels, int Stride)> Paint;
};

// The ramp: sample I (counted from the clip's start) of channel C, as a value of the full
// signed 32-bit range (16-bit PCM keeps the top 16 bits, 8-bit the top 8 plus 0x80, ...).
// Left rises by one 16-bit step per sample and wraps at 30000; right falls.
inline int32_t RampSample(int64_t I, int C) {
  const int32_t v = static_cast<int32_t>(I % 30000) - 15000;
  return (C % 2 == 0 ? v : -v) * 65536;
}
inline int16_t RampSample16(int64_t I, int C) { return static_cast<int16_t>(RampSample(I, C) / 65536); }
inline uint8_t RampSampleU8(int64_t I, int C) {
  return static_cast<uint8_t>(static_cast<uint8_t>(RampSample(I, C) >> 24) ^ 0x80);
}

// The grey level of frame N.
inline uint8_t ClipGrey(int64_t N) { return static_cast<uint8_t>(N & 0xFF); }

namespace detail {
inline void Check(int R, const char* What) {
  if (R < 0) throw std::runtime_error(std::string("clip: ") + What + " failed");
}
inline void Drain(AVCodecContext* Enc, AVStream* St, AVFormatContext* Oc, AVPacket* Pkt) {
  for (;;) {
    const int r = avcodec_receive_packet(Enc, Pkt);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    Check(r, "receive_packet");
    av_packet_rescale_ts(Pkt, Enc->time_base, St->time_base);
    Pkt->stream_index = St->index;
    Check(av_interleaved_write_frame(Oc, Pkt), "write_frame");
  }
}
}  // namespace detail

// Writes the clip to Path.
inline void MakeClip(const std::string& Path, const ClipSpec& S = {}) {
  using detail::Check;
  AVFormatContext* oc = nullptr;
  Check(avformat_alloc_output_context2(&oc, nullptr, S.Container, Path.c_str()), "output context");
  const bool globalHeader = (oc->oformat->flags & AVFMT_GLOBALHEADER) != 0;

  const AVCodec* vcodec = avcodec_find_encoder(S.VideoCodec);
  if (!vcodec) throw std::runtime_error("clip: no video encoder");
  AVStream* vs = avformat_new_stream(oc, nullptr);
  AVCodecContext* venc = avcodec_alloc_context3(vcodec);
  venc->width = S.Width;
  venc->height = S.Height;
  venc->pix_fmt = S.PixelFormat;
  venc->time_base = {1, S.Fps};
  venc->framerate = {S.Fps, 1};
  venc->sample_aspect_ratio = {S.SarNum, S.SarDen};
  venc->gop_size = 12;
  if (S.BitRate) venc->bit_rate = S.BitRate;
  if (globalHeader) venc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(venc, vcodec, nullptr), "open video encoder");
  Check(avcodec_parameters_from_context(vs->codecpar, venc), "video parameters");
  vs->time_base = venc->time_base;
  vs->sample_aspect_ratio = venc->sample_aspect_ratio;
  vs->avg_frame_rate = {S.Fps, 1};

  AVStream* as = nullptr;
  AVCodecContext* aenc = nullptr;
  int bytesPerSample = 0;
  if (S.Audio) {
    const AVCodec* acodec = avcodec_find_encoder(S.AudioCodec);
    if (!acodec) throw std::runtime_error("clip: no audio encoder");
    as = avformat_new_stream(oc, nullptr);
    aenc = avcodec_alloc_context3(acodec);
    aenc->sample_rate = S.SampleRate;
    av_channel_layout_default(&aenc->ch_layout, S.Channels);
    switch (S.AudioCodec) {
      case AV_CODEC_ID_PCM_U8: aenc->sample_fmt = AV_SAMPLE_FMT_U8; bytesPerSample = 1; break;
      case AV_CODEC_ID_PCM_S24LE: aenc->sample_fmt = AV_SAMPLE_FMT_S32; bytesPerSample = 4; break;
      case AV_CODEC_ID_PCM_S32LE: aenc->sample_fmt = AV_SAMPLE_FMT_S32; bytesPerSample = 4; break;
      case AV_CODEC_ID_PCM_F32LE: aenc->sample_fmt = AV_SAMPLE_FMT_FLT; bytesPerSample = 4; break;
      default: aenc->sample_fmt = AV_SAMPLE_FMT_S16; bytesPerSample = 2; break;
    }
    if (S.AudioCodec == AV_CODEC_ID_PCM_S24LE) aenc->bits_per_raw_sample = 24;
    aenc->time_base = {1, S.SampleRate};
    if (globalHeader) aenc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(aenc, acodec, nullptr), "open audio encoder");
    Check(avcodec_parameters_from_context(as->codecpar, aenc), "audio parameters");
    as->time_base = aenc->time_base;
  }

  Check(avio_open(&oc->pb, Path.c_str(), AVIO_FLAG_WRITE), "open file");
  Check(avformat_write_header(oc, nullptr), "write header");

  AVFrame* vf = av_frame_alloc();
  vf->width = S.Width;
  vf->height = S.Height;
  vf->format = S.PixelFormat;
  Check(av_frame_get_buffer(vf, 0), "frame buffer");
  AVFrame* af = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  const int64_t totalSamples = static_cast<int64_t>(S.Frames) * S.SampleRate / S.Fps;
  int64_t written = 0;
  for (int n = 0; n < S.Frames; ++n) {
    Check(av_frame_make_writable(vf), "writable");
    const uint8_t g = ClipGrey(n);
    if (S.Paint && S.PixelFormat == AV_PIX_FMT_BGR0) S.Paint(n, vf->data[0], vf->linesize[0]);
    for (int y = 0; y < S.Height && !(S.Paint && S.PixelFormat == AV_PIX_FMT_BGR0); ++y) {
      uint8_t* row = vf->data[0] + static_cast<ptrdiff_t>(y) * vf->linesize[0];
      if (S.PixelFormat == AV_PIX_FMT_BGR0) {
        for (int x = 0; x < S.Width; ++x) {
          row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = g;
          row[4 * x + 3] = 0xFF;
        }
      } else {
        std::memset(row, g, static_cast<size_t>(S.Width));
      }
    }
    if (S.PixelFormat == AV_PIX_FMT_YUV420P) {
      for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < (S.Height + 1) / 2; ++y)
          std::memset(vf->data[p] + static_cast<ptrdiff_t>(y) * vf->linesize[p], 128, static_cast<size_t>((S.Width + 1) / 2));
    }
    vf->pts = n;
    Check(avcodec_send_frame(venc, vf), "send video");
    detail::Drain(venc, vs, oc, pkt);

    if (aenc) {
      const int64_t upTo = static_cast<int64_t>(n + 1) * S.SampleRate / S.Fps;
      const int count = static_cast<int>(upTo - written);
      if (count > 0) {
        av_frame_unref(af);
        af->nb_samples = count;
        af->format = aenc->sample_fmt;
        af->sample_rate = S.SampleRate;
        Check(av_channel_layout_copy(&af->ch_layout, &aenc->ch_layout), "layout");
        Check(av_frame_get_buffer(af, 0), "audio buffer");
        uint8_t* d = af->data[0];
        for (int i = 0; i < count; ++i)
          for (int c = 0; c < S.Channels; ++c) {
            const int32_t v = RampSample(written + i, c);
            switch (S.AudioCodec) {
              case AV_CODEC_ID_PCM_U8: *d = RampSampleU8(written + i, c); break;
              case AV_CODEC_ID_PCM_S24LE:
              case AV_CODEC_ID_PCM_S32LE: std::memcpy(d, &v, 4); break;
              case AV_CODEC_ID_PCM_F32LE: {
                const float f = static_cast<float>(RampSample16(written + i, c)) / 32768.0f;
                std::memcpy(d, &f, 4);
                break;
              }
              default: {
                const int16_t s = RampSample16(written + i, c);
                std::memcpy(d, &s, 2);
                break;
              }
            }
            d += bytesPerSample;
          }
        af->pts = written;
        written += count;
        Check(avcodec_send_frame(aenc, af), "send audio");
        detail::Drain(aenc, as, oc, pkt);
      }
    }
  }
  (void)totalSamples;
  Check(avcodec_send_frame(venc, nullptr), "flush video");
  detail::Drain(venc, vs, oc, pkt);
  if (aenc) {
    Check(avcodec_send_frame(aenc, nullptr), "flush audio");
    detail::Drain(aenc, as, oc, pkt);
  }
  Check(av_write_trailer(oc), "trailer");
  av_packet_free(&pkt);
  av_frame_free(&af);
  av_frame_free(&vf);
  avcodec_free_context(&venc);
  avcodec_free_context(&aenc);
  avio_closep(&oc->pb);
  avformat_free_context(oc);
}

}  // namespace qb::test
