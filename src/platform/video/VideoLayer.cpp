#include "platform/video/VideoLayer.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <vector>

#include "core/Format.h"
#include "core/Logging.h"
#include "core/Rounding.h"
#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace qb::vid {
namespace {

constexpr std::string_view kLogCategory = "VideoDecoder";
constexpr AVRational kUnitTimeBase{1, static_cast<int>(kUnitsPerSecond)};
// The largest picture a decoder may make: 8192 x 6144 (50 MP), beyond 8K and 360-degree video
// of 8192 x 4096, and at 4 bytes a pixel within 256 MB. A frame's own header may name a size
// far beyond the stream's (a VP8 stream of 16 x 16 whose frames claimed 16368 x 15343 made the
// decoder set up and clear 250 MP a frame, seconds each); such frames are refused by the decoder
// instead.
constexpr int64_t kMaxDecodedPixels = int64_t{8192} * 6144;
// Frames may grow beyond the size their stream declares (a stream that switches resolution), by
// this factor of its area or up to 1920 x 1088, whichever is more: a 1-KB VP8 stream declaring
// 16 x 16 had frames of 16144 x 3327 (54 MP, seconds each to decode).
constexpr int64_t kFrameGrowth = 4;
constexpr int64_t kMinFrameCap = int64_t{1920} * 1088;
// The largest picture handed out: the decoded size times the sample aspect, kept within 8192 x
// 4320 pixels and 16384 a side. A damaged header's aspect of thousands to one asked for 740 MB
// a frame; such frames are scaled down, keeping their shape.
constexpr int64_t kMaxDisplayPixels = int64_t{8192} * 4320;
constexpr int32_t kMaxDisplaySide = 16384;
constexpr size_t kScalerPadPixels = 64;

// The most pixels a decoder of a stream declaring Par's size may make (see kFrameGrowth); a
// stream that declares no size gets the bound of every decoder.
int64_t DecodedPixelCap(const AVCodecParameters& Par) {
  if (Par.width <= 0 || Par.height <= 0) return kMaxDecodedPixels;
  const int64_t declared = int64_t{Par.width} * Par.height;
  return std::min(kMaxDecodedPixels, std::max(kMinFrameCap, declared * kFrameGrowth));
}

std::mutex gOpenerLock;
VideoOpener gOpener;

void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int ReadPacketFn(void* Opaque, uint8_t* Buf, int Size) {
  auto* in = static_cast<VideoInput*>(Opaque);
  const int64_t n = in->Read(Buf, Size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int64_t SeekFn(void* Opaque, int64_t Offset, int Whence) {
  auto* in = static_cast<VideoInput*>(Opaque);
  if (Whence & AVSEEK_SIZE) return in->Size();
  return in->Seek(Offset, Whence & ~AVSEEK_FORCE);
}

}  // namespace

std::unique_ptr<VideoInput> OpenLocalVideoFile(const std::string& Name, VResult& Result) {
  if (Name.empty() || !platform::FileExistsNotDir(Name)) {
    Result = VR_NOT_FOUND;
    return nullptr;
  }
  snd::SResult r = snd::SR_OK;
  std::unique_ptr<VideoInput> in = snd::OpenLocalSoundFile(Name, r);
  if (!in) {
    // The entry exists but does not open for reading.
    Result = ::access(Name.c_str(), F_OK) == 0 ? VR_ACCESS_DENIED : VR_NOT_FOUND;
    return nullptr;
  }
  Result = VR_OK;
  return in;
}

namespace {

int64_t ToUnits(int64_t Ts, AVRational Tb) { return av_rescale_q(Ts, Tb, kUnitTimeBase); }

// The demuxer's microseconds in units, saturating: a damaged header may name a start or a
// duration near the end of the 64-bit range.
int64_t MicrosToUnits(int64_t Us) {
  constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10;
  return std::clamp(Us, -kLimit, kLimit) * 10;
}

// The PCM bits handed out for a decoder's sample format (0: converted to 16 bits).
int32_t DirectBits(AVSampleFormat Fmt, int RawBits) {
  switch (Fmt) {
    case AV_SAMPLE_FMT_U8: return 8;
    case AV_SAMPLE_FMT_S16: return 16;
    case AV_SAMPLE_FMT_S32: return RawBits == 24 ? 24 : 32;
    default: return 0;
  }
}

}  // namespace

void SetVideoOpener(VideoOpener Opener) {
  std::lock_guard lock(gOpenerLock);
  gOpener = std::move(Opener);
}

std::unique_ptr<VideoInput> OpenVideoInput(const std::string& Name, VResult& Result) {
  VideoOpener opener;
  {
    std::lock_guard lock(gOpenerLock);
    opener = gOpener;
  }
  if (opener) {
    Result = VR_OK;
    std::unique_ptr<VideoInput> in = opener(Name, Result);
    if (!in && Result == VR_OK) Result = VR_NOT_FOUND;
    return in;
  }
  return OpenLocalVideoFile(Name, Result);
}

void DisplaySize(int32_t Width, int32_t Height, int32_t AspectX, int32_t AspectY, int32_t& OutWidth,
                 int32_t& OutHeight) noexcept {
  OutHeight = Height;
  if (AspectY == 0 || (AspectX == 1 && AspectY == 1)) {
    OutWidth = Width;
    return;
  }
  OutWidth = RoundToInt32(static_cast<double>(AspectX) / AspectY * Height);
}

void BoundDisplaySize(int32_t& Width, int32_t& Height) noexcept {
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  const double area = static_cast<double>(Width) * Height;
  double scale = std::min(1.0, std::sqrt(static_cast<double>(kMaxDisplayPixels) / area));
  scale = std::min({scale, static_cast<double>(kMaxDisplaySide) / Width, static_cast<double>(kMaxDisplaySide) / Height});
  if (scale >= 1.0) return;
  Width = static_cast<int32_t>(std::clamp<long>(std::lround(Width * scale), 1, kMaxDisplaySide));
  Height = static_cast<int32_t>(std::clamp<long>(std::lround(Height * scale), 1, kMaxDisplaySide));
  // Rounding up may leave a few pixels over the bound.
  while (int64_t{Width} * Height > kMaxDisplayPixels) (Width >= Height ? Width : Height) -= 1;
}

std::string DescribeStreams(const std::string& Name, const StreamInfo& Info) {
  std::string line =
      Format("Video \"%s\": %s %dx%d (SAR %d:%d, DAR %d:%d, shown %dx%d), %s, %.3f fps, length %d ms", Name,
             Info.VideoCodec, Info.Width, Info.Height, Info.SarNum, Info.SarDen, Info.AspectX, Info.AspectY,
             Info.DisplayWidth, Info.DisplayHeight, Info.PixelFormat, Info.FrameRate,
             static_cast<int64_t>(Info.Length / 10000));
  if (Info.HasAudio) {
    line += Format("; audio: %s, %d Hz, %d channels, %s (as %d-bit PCM)", Info.AudioCodec, Info.SampleRate,
                   Info.Channels, Info.SampleFormat, Info.Pcm.BitsPerSample);
  } else {
    line += "; no audio";
  }
  return line;
}

// ---- session --------------------------------------------------------------------------------

struct Session::Impl {
  std::unique_ptr<VideoInput> Input;
  AVIOContext* Avio = nullptr;
  AVFormatContext* Fmt = nullptr;
  AVCodecContext* VCtx = nullptr;
  AVCodecContext* ACtx = nullptr;
  int VIndex = -1;
  int AIndex = -1;
  AVPacket* Pkt = nullptr;
  AVFrame* Frm = nullptr;
  SwsContext* Sws = nullptr;
  SwrContext* Swr = nullptr;
  // The source format the resampler was made for.
  int SwrFmt = -1, SwrRate = 0, SwrChannels = 0;
  StreamInfo Info;
  int64_t StartOffset = 0;  // the file's first time stamp, 100-ns units
  bool AlphaSource = false;

  std::vector<uint32_t> Buffers[2];
  int Current = 0;
  VideoFrame VF;
  AudioBlock AB;
  std::vector<uint8_t> ABuf;
  AudioFormat LastFormat;
  bool HaveFormat = false;

  int64_t VideoSkipBefore = INT64_MIN;
  int64_t AudioSkipBefore = INT64_MIN;
  int64_t LastVideoEnd = 0;
  int64_t NextAudioStart = 0;
  int64_t FrameCount = 0;
  bool ReadEnded = false;
  bool VideoFlushed = false;  // the video decoder was given the end
  bool AudioFlushed = false;
  bool VideoEnded = false;
  bool AudioEnded = true;
  VResult Err = VR_OK;
  // Packets read but not yet given to their decoder.
  std::deque<AVPacket*> VideoPackets, AudioPackets;
  // Looking for sound reads at most this many video packets ahead.
  static constexpr size_t kMaxQueuedVideo = 512;

  void ClearPackets() {
    for (auto* q : {&VideoPackets, &AudioPackets}) {
      for (AVPacket* p : *q) av_packet_free(&p);
      q->clear();
    }
  }

  ~Impl() {
    ClearPackets();
    sws_freeContext(Sws);
    swr_free(&Swr);
    av_frame_free(&Frm);
    av_packet_free(&Pkt);
    avcodec_free_context(&VCtx);
    avcodec_free_context(&ACtx);
    avformat_close_input(&Fmt);
    if (Avio) {
      av_freep(&Avio->buffer);
      avio_context_free(&Avio);
    }
  }

  VResult OpenDecoder(AVStream* St, AVCodecContext*& Ctx, int Threads) {
    const AVCodec* codec = avcodec_find_decoder(St->codecpar->codec_id);
    if (!codec) return VR_CANNOT_CONNECT;
    Ctx = avcodec_alloc_context3(codec);
    if (!Ctx) return VR_FAIL;
    if (avcodec_parameters_to_context(Ctx, St->codecpar) < 0) return VR_FAIL;
    Ctx->pkt_timebase = St->time_base;
    Ctx->thread_count = Threads;
    Ctx->max_pixels = DecodedPixelCap(*St->codecpar);
    if (avcodec_open2(Ctx, codec, nullptr) < 0) return VR_CANNOT_CONNECT;
    return VR_OK;
  }

  // Reads the start of the file for what its header leaves out. Video streams whose header gives
  // no size or pixel format have frames decoded for it: their decoders get the pixel bound the
  // session's decoder gets, so a frame claiming a huge picture is refused instead of allocated (a
  // 467-byte WebM whose only frame claimed 16368 x 15343 made the probe allocate 240 MB). Streams
  // the demuxer finds only while reading are opened by FFmpeg with its own defaults. Marks in
  // Oversized the streams whose header declares a picture beyond any decoder's bound: they cannot
  // be played (their probed size may be that of a smaller frame further on).
  bool FindStreamInfo(std::vector<bool>& Oversized) {
    const unsigned streams = Fmt->nb_streams;
    std::vector<AVDictionary*> options(streams, nullptr);
    Oversized.assign(streams, false);
    for (unsigned i = 0; i < streams; ++i) {
      const AVCodecParameters& par = *Fmt->streams[i]->codecpar;
      if (par.codec_type != AVMEDIA_TYPE_VIDEO) continue;
      av_dict_set_int(&options[i], "max_pixels", DecodedPixelCap(par), 0);
      Oversized[i] = par.width > 0 && par.height > 0 && int64_t{par.width} * par.height > kMaxDecodedPixels;
    }
    const int rc = avformat_find_stream_info(Fmt, streams > 0 ? options.data() : nullptr);
    for (AVDictionary*& d : options) av_dict_free(&d);
    return rc >= 0;
  }

  VResult Open(const std::string& Name, bool WithAudio) {
    QuietFfmpegLog();
    VResult r = VR_OK;
    Input = OpenVideoInput(Name, r);
    if (!Input) return r;
    // The demuxer opens a plain path again itself: still only a regular file (the name may have
    // been replaced by a FIFO since the input was opened).
    if (!Input->PlainPath().empty() && platform::RegularFileError(Input->PlainPath()) != 0) return VR_ACCESS_DENIED;
    Fmt = avformat_alloc_context();
    if (!Fmt) return VR_FAIL;
    const std::string plain = Input->PlainPath();
    if (plain.empty()) {
      constexpr int kBuf = 64 * 1024;
      auto* buf = static_cast<uint8_t*>(av_malloc(kBuf));
      if (!buf) return VR_FAIL;
      Avio = avio_alloc_context(buf, kBuf, 0, Input.get(), ReadPacketFn, nullptr, SeekFn);
      if (!Avio) {
        av_free(buf);
        return VR_FAIL;
      }
      Fmt->pb = Avio;
      Fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    if (avformat_open_input(&Fmt, plain.empty() ? "" : plain.c_str(), nullptr, nullptr) < 0) {
      // avformat_open_input frees the context on failure.
      return VR_CANNOT_CONNECT;
    }
    if (!plain.empty()) Input.reset();  // FFmpeg reads the path itself
    std::vector<bool> oversized;
    if (!FindStreamInfo(oversized)) return VR_CANNOT_CONNECT;
    VIndex = av_find_best_stream(Fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (VIndex < 0) return VR_CANNOT_CONNECT;
    if (static_cast<size_t>(VIndex) < oversized.size() && oversized[VIndex]) return VR_CANNOT_CONNECT;
    AVStream* vs = Fmt->streams[VIndex];
    if (vs->disposition & AV_DISPOSITION_ATTACHED_PIC) return VR_CANNOT_CONNECT;
    if ((r = OpenDecoder(vs, VCtx, 0)) != VR_OK) return r;
    if (VCtx->width <= 0 || VCtx->height <= 0 || VCtx->pix_fmt == AV_PIX_FMT_NONE) return VR_CANNOT_CONNECT;

    // Streams nobody reads are discarded by the demuxer.
    for (unsigned i = 0; i < Fmt->nb_streams; ++i) Fmt->streams[i]->discard = AVDISCARD_ALL;
    vs->discard = AVDISCARD_DEFAULT;

    StreamInfo& in = Info;
    in.Width = VCtx->width;
    in.Height = VCtx->height;
    in.VideoCodec = avcodec_get_name(VCtx->codec_id);
    const char* pf = av_get_pix_fmt_name(VCtx->pix_fmt);
    in.PixelFormat = pf ? pf : "?";
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(VCtx->pix_fmt)) AlphaSource = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
    AVRational sar = av_guess_sample_aspect_ratio(Fmt, vs, nullptr);
    if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
    av_reduce(&sar.num, &sar.den, sar.num, sar.den, INT_MAX);
    in.SarNum = sar.num;
    in.SarDen = sar.den;
    int dx = 0, dy = 0;
    av_reduce(&dx, &dy, static_cast<int64_t>(in.Width) * sar.num, static_cast<int64_t>(in.Height) * sar.den,
              INT_MAX);
    in.AspectX = dx;
    in.AspectY = dy;
    if (sar.num == sar.den) {
      in.DisplayWidth = in.Width;
      in.DisplayHeight = in.Height;
    } else {
      DisplaySize(in.Width, in.Height, dx, dy, in.DisplayWidth, in.DisplayHeight);
    }
    BoundDisplaySize(in.DisplayWidth, in.DisplayHeight);
    AVRational fr = vs->avg_frame_rate;
    if (fr.num <= 0 || fr.den <= 0) fr = vs->r_frame_rate;
    if (fr.num > 0 && fr.den > 0) {
      in.FrameRate = av_q2d(fr);
      in.FrameTime = av_rescale(kUnitsPerSecond, fr.den, fr.num);
    }
    if (Fmt->start_time != AV_NOPTS_VALUE) StartOffset = MicrosToUnits(Fmt->start_time);
    if (Fmt->duration != AV_NOPTS_VALUE && Fmt->duration > 0) {
      in.Length = MicrosToUnits(Fmt->duration);
    } else if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0) {
      in.Length = ToUnits(vs->duration, vs->time_base);
    }

    const int ai = av_find_best_stream(Fmt, AVMEDIA_TYPE_AUDIO, -1, VIndex, nullptr, 0);
    if (WithAudio && ai >= 0) {
      AVStream* as = Fmt->streams[ai];
      if (OpenDecoder(as, ACtx, 1) == VR_OK && ACtx->sample_rate > 0 && ACtx->ch_layout.nb_channels > 0) {
        AIndex = ai;
        as->discard = AVDISCARD_DEFAULT;
        in.HasAudio = true;
        in.AudioCodec = avcodec_get_name(ACtx->codec_id);
        const char* sf = av_get_sample_fmt_name(ACtx->sample_fmt);
        in.SampleFormat = sf ? sf : "?";
        in.SampleRate = ACtx->sample_rate;
        in.Channels = ACtx->ch_layout.nb_channels;
        const int32_t bits = DirectBits(ACtx->sample_fmt, ACtx->bits_per_raw_sample);
        in.Pcm = {in.SampleRate, in.Channels, bits ? bits : 16};
        AudioEnded = false;
      } else {
        avcodec_free_context(&ACtx);
      }
    }
    Pkt = av_packet_alloc();
    Frm = av_frame_alloc();
    if (!Pkt || !Frm) return VR_FAIL;
    return VR_OK;
  }

  int64_t FrameStart(AVStream* St, int64_t Fallback) const {
    const int64_t ts = Frm->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) return Fallback;
    return ToUnits(ts, St->time_base) - StartOffset;
  }

  bool ConvertVideo() {
    const int w = Info.DisplayWidth, h = Info.DisplayHeight;
    Sws = sws_getCachedContext(Sws, Frm->width, Frm->height, static_cast<AVPixelFormat>(Frm->format), w, h,
                               AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!Sws) return false;
    Current ^= 1;
    std::vector<uint32_t>& buf = Buffers[Current];
    // A few pixels beyond the picture: the scaler's vector code may write past the end of the
    // last row (FFmpeg's own frame buffers carry such padding).
    buf.resize(static_cast<size_t>(w) * static_cast<size_t>(h) + kScalerPadPixels);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(buf.data()), nullptr, nullptr, nullptr};
    const int dstStride[4] = {w * 4, 0, 0, 0};
    if (sws_scale(Sws, Frm->data, Frm->linesize, 0, Frm->height, dst, dstStride) <= 0) return false;
    if (AlphaSource)
      for (uint32_t& p : buf) p |= 0xFF000000u;
    return true;
  }

  int64_t FrameDuration() const {
#if LIBAVUTIL_VERSION_MAJOR >= 58
    const int64_t d = Frm->duration;
#else
    const int64_t d = Frm->pkt_duration;
#endif
    if (d > 0) return ToUnits(d, Fmt->streams[VIndex]->time_base);
    return Info.FrameTime > 0 ? Info.FrameTime : 400000;
  }

  // A decoded video frame is in Frm: true when it is handed out.
  bool TakeVideo() {
    const int64_t start = FrameStart(Fmt->streams[VIndex], LastVideoEnd);
    const int64_t end = start + FrameDuration();
    LastVideoEnd = end;
    if (start < VideoSkipBefore) return false;
    VideoSkipBefore = INT64_MIN;
    if (!ConvertVideo()) return false;
    VF.Pixels = Buffers[Current].data();
    VF.Width = Info.DisplayWidth;
    VF.Height = Info.DisplayHeight;
    VF.StartTime = start;
    VF.EndTime = end;
    VF.Number = FrameCount++;
    return true;
  }

  // A decoded audio frame is in Frm: true when a non-empty block is handed out.
  bool TakeAudio() {
    const auto fmt = static_cast<AVSampleFormat>(Frm->format);
    const int channels = Frm->ch_layout.nb_channels;
    const int rate = Frm->sample_rate;
    if (channels <= 0 || rate <= 0 || Frm->nb_samples <= 0) return false;
    const int32_t direct = DirectBits(fmt, ACtx->bits_per_raw_sample);
    AudioFormat af{rate, channels, direct ? direct : 16};
    const size_t block = static_cast<size_t>(af.BlockAlign());
    int samples = Frm->nb_samples;
    if (direct == 8 || direct == 16 || direct == 32) {
      ABuf.assign(Frm->data[0], Frm->data[0] + block * static_cast<size_t>(samples));
    } else if (direct == 24) {
      ABuf.resize(block * static_cast<size_t>(samples));
      const auto* src = reinterpret_cast<const int32_t*>(Frm->data[0]);
      uint8_t* out = ABuf.data();
      for (size_t i = 0, n = static_cast<size_t>(samples) * static_cast<size_t>(channels); i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(src[i]) >> 8;
        *out++ = static_cast<uint8_t>(v);
        *out++ = static_cast<uint8_t>(v >> 8);
        *out++ = static_cast<uint8_t>(v >> 16);
      }
    } else {
      if (!Swr || SwrFmt != fmt || SwrRate != rate || SwrChannels != channels) {
        swr_free(&Swr);
        if (swr_alloc_set_opts2(&Swr, &Frm->ch_layout, AV_SAMPLE_FMT_S16, rate, &Frm->ch_layout, fmt, rate, 0,
                                nullptr) < 0 ||
            swr_init(Swr) < 0) {
          swr_free(&Swr);
          return false;
        }
        SwrFmt = fmt;
        SwrRate = rate;
        SwrChannels = channels;
      }
      const int cap = swr_get_out_samples(Swr, samples);
      ABuf.resize(block * static_cast<size_t>(std::max(cap, 0)));
      uint8_t* out[1] = {ABuf.data()};
      const int got = swr_convert(Swr, out, cap, const_cast<const uint8_t**>(Frm->extended_data), samples);
      if (got <= 0) return false;
      samples = got;
      ABuf.resize(block * static_cast<size_t>(samples));
    }
    int64_t start = FrameStart(Fmt->streams[AIndex], NextAudioStart);
    int64_t end = start + av_rescale(samples, kUnitsPerSecond, rate);
    NextAudioStart = end;
    size_t skip = 0;
    if (AudioSkipBefore != INT64_MIN) {
      if (end <= AudioSkipBefore) return false;
      if (start < AudioSkipBefore) {
        skip = static_cast<size_t>(av_rescale(AudioSkipBefore - start, rate, kUnitsPerSecond)) * block;
        start = AudioSkipBefore;
      }
      AudioSkipBefore = INT64_MIN;
    }
    if (skip >= ABuf.size()) return false;
    AB.Data = ABuf.data() + skip;
    AB.Size = static_cast<uint32_t>(ABuf.size() - skip);
    AB.Format = af;
    AB.FormatChanged = !HaveFormat || !(af == LastFormat);
    LastFormat = af;
    HaveFormat = true;
    AB.StartTime = start;
    AB.EndTime = end;
    return true;
  }

  // Reads one packet into its stream's queue; false at the end of the file.
  bool ReadPacket() {
    if (ReadEnded) return false;
    const int r = av_read_frame(Fmt, Pkt);
    if (r < 0) {
      if (r != AVERROR_EOF && !(Fmt->pb && avio_feof(Fmt->pb))) Err = VR_FAIL;
      ReadEnded = true;
      return false;
    }
    std::deque<AVPacket*>* q = Pkt->stream_index == VIndex                 ? &VideoPackets
                               : (ACtx && Pkt->stream_index == AIndex) ? &AudioPackets
                                                                        : nullptr;
    if (q) {
      if (AVPacket* p = av_packet_alloc()) {
        av_packet_move_ref(p, Pkt);
        q->push_back(p);
      }
    }
    av_packet_unref(Pkt);
    return true;
  }

  // Decodes from one stream until it hands out an item (true) or ends (false). Audio gives up
  // (false, not ended) when the video queue is full.
  bool Decode(bool Video) {
    AVCodecContext* ctx = Video ? VCtx : ACtx;
    std::deque<AVPacket*>& q = Video ? VideoPackets : AudioPackets;
    bool& flushed = Video ? VideoFlushed : AudioFlushed;
    bool& ended = Video ? VideoEnded : AudioEnded;
    if (!ctx || ended) return false;
    for (;;) {
      const int r = avcodec_receive_frame(ctx, Frm);
      if (r >= 0) {
        const bool taken = Video ? TakeVideo() : TakeAudio();
        av_frame_unref(Frm);
        if (taken) return true;
        continue;
      }
      if (r == AVERROR_EOF || (r != AVERROR(EAGAIN) && flushed)) {
        ended = true;
        return false;
      }
      // EAGAIN (or a broken frame): the decoder wants input.
      if (!q.empty()) {
        AVPacket* p = q.front();
        q.pop_front();
        avcodec_send_packet(ctx, p);  // a damaged packet is skipped
        av_packet_free(&p);
        continue;
      }
      if (!Video && VideoPackets.size() >= kMaxQueuedVideo) return false;
      if (ReadPacket()) continue;
      if (!ReadEnded) continue;
      if (flushed) {
        ended = true;
        return false;
      }
      avcodec_send_packet(ctx, nullptr);
      flushed = true;
    }
  }

  bool Seek(int64_t Target) {
    Target = std::max<int64_t>(Target, 0);
    int64_t ts = Target / 10;
    if (Fmt->start_time != AV_NOPTS_VALUE) ts += Fmt->start_time;
    if (av_seek_frame(Fmt, -1, ts, AVSEEK_FLAG_BACKWARD) < 0) {
      // Some demuxers only seek by their own index: try the stream's time base.
      AVStream* vs = Fmt->streams[VIndex];
      const int64_t sts = av_rescale_q(Target + StartOffset, kUnitTimeBase, vs->time_base);
      if (av_seek_frame(Fmt, VIndex, sts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    }
    avcodec_flush_buffers(VCtx);
    if (ACtx) avcodec_flush_buffers(ACtx);
    ClearPackets();
    ReadEnded = false;
    VideoFlushed = false;
    AudioFlushed = false;
    VideoEnded = false;
    AudioEnded = ACtx == nullptr;
    VideoSkipBefore = Target;
    AudioSkipBefore = Target;
    LastVideoEnd = Target;
    NextAudioStart = Target;
    FrameCount = 0;
    Err = VR_OK;
    return true;
  }
};

Session::Session(std::unique_ptr<Impl> I) : FImpl(std::move(I)) {}
Session::~Session() = default;

std::unique_ptr<Session> Session::Open(const std::string& Name, bool WithAudio, VResult& Result) {
  auto impl = std::make_unique<Impl>();
  Result = impl->Open(Name, WithAudio);
  if (Result != VR_OK) return nullptr;
  LogCategoryMessage(kLogCategory, DescribeStreams(Name, impl->Info));
  return std::unique_ptr<Session>(new Session(std::move(impl)));
}

const StreamInfo& Session::Info() const noexcept { return FImpl->Info; }
bool Session::HasAudio() const noexcept { return FImpl->ACtx != nullptr; }
bool Session::NextVideo() { return FImpl->Decode(true); }
bool Session::NextAudio() { return FImpl->Decode(false); }
bool Session::AudioEnded() const noexcept { return FImpl->AudioEnded; }
const Session::VideoFrame& Session::Frame() const noexcept { return FImpl->VF; }
const Session::AudioBlock& Session::Audio() const noexcept { return FImpl->AB; }
VResult Session::LastError() const noexcept { return FImpl->Err; }
bool Session::Seek(int64_t Target) { return FImpl->Seek(Target); }

// ---- probe and still frame ------------------------------------------------------------------

VResult Probe(const std::string& Name, StreamInfo& Info) {
  Session::Impl impl;
  const VResult r = impl.Open(Name, true);
  if (r == VR_OK) Info = impl.Info;
  return r;
}

VResult StillFrame(const std::string& Name, int64_t Position, Picture& Frame, StreamInfo* Info) {
  VResult r = VR_OK;
  std::unique_ptr<Session> s = Session::Open(Name, false, r);
  if (!s) return r;
  if (Info) *Info = s->Info();
  Position = std::max<int64_t>(Position, 0);
  // The session keeps the frame before the newest one valid, so only the chosen one is copied.
  bool have = false;
  Session::VideoFrame chosen;
  auto scan = [&] {
    while (s->NextVideo()) {
      const Session::VideoFrame& f = s->Frame();
      if (have && f.StartTime > Position) break;  // the one before is the frame shown
      chosen = f;
      have = true;
      if (f.StartTime <= Position && Position < f.EndTime) break;
    }
  };
  // Seek a little before the position (not beyond the end): the frame shown there may start
  // before it.
  const int64_t back = s->Info().FrameTime > 0 ? 2 * s->Info().FrameTime : kUnitsPerSecond;
  int64_t from = Position;
  if (s->Info().Length > 0) from = std::min(from, s->Info().Length);
  from = std::max<int64_t>(from - back, 0);
  if (from > 0 && !s->Seek(from)) from = 0;
  scan();
  if (!have && from > 0 && s->Seek(0)) scan();
  if (have) {
    Frame.Width = chosen.Width;
    Frame.Height = chosen.Height;
    Frame.Pixels.assign(chosen.Pixels,
                        chosen.Pixels + static_cast<size_t>(chosen.Width) * static_cast<size_t>(chosen.Height));
    Frame.StartTime = chosen.StartTime;
    Frame.EndTime = chosen.EndTime;
  }
  if (!have) return s->LastError() != VR_OK ? s->LastError() : VR_FAIL;
  return VR_OK;
}

}  // namespace qb::vid
