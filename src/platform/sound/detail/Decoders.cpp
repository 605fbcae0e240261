#include "platform/sound/detail/Decoders.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/RegularFiles.h"

extern "C" {
#include <fluidsynth.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace qb::snd::detail {
namespace {

// ---- FFmpeg ---------------------------------------------------------------------------------

int ReadPacketFn(void* Opaque, uint8_t* Buf, int Size) {
  auto* in = static_cast<SoundInput*>(Opaque);
  const int64_t n = in->Read(Buf, Size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) return AVERROR_EOF;
  return static_cast<int>(n);
}

int64_t SeekFn(void* Opaque, int64_t Offset, int Whence) {
  auto* in = static_cast<SoundInput*>(Opaque);
  if (Whence & AVSEEK_SIZE) return in->Size();
  return in->Seek(Offset, Whence & ~AVSEEK_FORCE);
}

// The largest picture the probe of a sound file may decode: 8192 x 6144, the bound of the video
// layer's decoders, at 4 bytes a pixel within 256 MB.
constexpr int64_t kMaxProbedPixels = int64_t{8192} * 6144;

void QuietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

class FfmpegDecoder final : public Decoder {
 public:
  ~FfmpegDecoder() override {
    swr_free(&FSwr);
    av_channel_layout_uninit(&FSwrLayout);
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FCodec);
    avformat_close_input(&FFormat);
    if (FAvio) {
      av_freep(&FAvio->buffer);
      avio_context_free(&FAvio);
    }
  }

  SResult Open(std::unique_ptr<SoundInput> Input, const std::string& Name, int MixRate, int OutChannels,
               bool Accurate) {
    QuietFfmpegLog();
    FInput = std::move(Input);
    FMixRate = MixRate;
    const std::string path = FInput->PlainPath();
    int rc;
    if (!path.empty()) {
      // The demuxer opens the name again itself: still only a regular file (the name may have
      // been replaced by a FIFO since the input was opened).
      if (platform::RegularFileError(path) != 0) return SR_ERR_FILE_BAD;
      rc = avformat_open_input(&FFormat, path.c_str(), nullptr, nullptr);
    } else {
      constexpr int kBuf = 32768;
      auto* buf = static_cast<uint8_t*>(av_malloc(kBuf));
      if (!buf) return SR_ERR_MEMORY;
      FAvio = avio_alloc_context(buf, kBuf, 0, FInput.get(), ReadPacketFn, nullptr, SeekFn);
      if (!FAvio) {
        av_free(buf);
        return SR_ERR_MEMORY;
      }
      FFormat = avformat_alloc_context();
      if (!FFormat) return SR_ERR_MEMORY;
      FFormat->pb = FAvio;
      FFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
      rc = avformat_open_input(&FFormat, Name.c_str(), nullptr, nullptr);
    }
    if (rc < 0) return rc == AVERROR(ENOENT) ? SR_ERR_FILE_NOTFOUND : SR_ERR_FORMAT;
    if (!FindStreamInfo()) return SR_ERR_FORMAT;
    const AVCodec* codec = nullptr;
    FStream = av_find_best_stream(FFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (FStream < 0 || !codec) return SR_ERR_FORMAT;
    AVStream* st = FFormat->streams[FStream];
    // A header that asks for a rate or a channel count no real file has is refused before the
    // decoder or the resampler sees it (0: the decoder learns the rate from the data; every
    // frame is checked again).
    if (!HeaderFormatSupported(st->codecpar->sample_rate, st->codecpar->ch_layout.nb_channels)) return SR_ERR_FORMAT;
    FCodec = avcodec_alloc_context3(codec);
    if (!FCodec) return SR_ERR_MEMORY;
    if (avcodec_parameters_to_context(FCodec, st->codecpar) < 0) return SR_ERR_FORMAT;
    if (avcodec_open2(FCodec, codec, nullptr) < 0) return SR_ERR_FORMAT;
    if (!HeaderFormatSupported(FCodec->sample_rate, FCodec->ch_layout.nb_channels)) return SR_ERR_FORMAT;
    FPacket = av_packet_alloc();
    FFrame = av_frame_alloc();
    if (!FPacket || !FFrame) return SR_ERR_MEMORY;
    const int inCh = FCodec->ch_layout.nb_channels > 0 ? FCodec->ch_layout.nb_channels : 2;
    FChannels = inCh == 1 ? 1 : OutChannels;
    FNativeRate = FCodec->sample_rate > 0 ? FCodec->sample_rate : MixRate;
    CollectTags(FFormat->metadata);
    CollectTags(st->metadata);
    int64_t micros = -1;
    if (Accurate) {
      micros = MeasureDuration();
    } else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0) {
      micros = FFormat->duration;
    } else if (st->duration != AV_NOPTS_VALUE && st->duration > 0) {
      micros = av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
    }
    FLengthFrames = micros < 0 ? -1 : av_rescale(micros, FMixRate, AV_TIME_BASE);
    return SR_OK;
  }

  int64_t Read(float* Out, int64_t Frames) override {
    int64_t done = 0;
    while (done < Frames) {
      const int64_t avail = static_cast<int64_t>(FPending.size() / FChannels) - FPendingPos;
      if (avail > 0) {
        const int64_t n = std::min(avail, Frames - done);
        std::memcpy(Out + done * FChannels, FPending.data() + FPendingPos * FChannels,
                    static_cast<size_t>(n * FChannels) * sizeof(float));
        FPendingPos += n;
        done += n;
        continue;
      }
      if (FDrained) break;
      DecodeMore();
    }
    return done;
  }

  bool SeekFrame(int64_t Frame) override {
    AVStream* st = FFormat->streams[FStream];
    int64_t ts = av_rescale_q(Frame, AVRational{1, FMixRate}, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
    if (av_seek_frame(FFormat, FStream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(FFormat, FStream, INT64_MIN, ts, INT64_MAX, 0) < 0) {
      return false;
    }
    avcodec_flush_buffers(FCodec);
    swr_free(&FSwr);
    FPending.clear();
    FPendingPos = 0;
    FDemuxEnded = false;
    FDrained = false;
    FSeekTarget = Frame;
    FNeedPosition = true;
    return true;
  }

 private:
  // Reads the start of the file for what its header leaves out. That decodes a frame of every
  // stream whose header gives no size or format, pictures too (a song's cover, the video of a
  // clip opened for its sound): their decoders refuse pictures beyond kMaxProbedPixels, which a
  // damaged frame header could otherwise have them allocate (a few hundred bytes of WebM asked for
  // 240 MB).
  bool FindStreamInfo() {
    const unsigned streams = FFormat->nb_streams;
    std::vector<AVDictionary*> options(streams, nullptr);
    for (unsigned i = 0; i < streams; ++i) {
      if (FFormat->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
        av_dict_set_int(&options[i], "max_pixels", kMaxProbedPixels, 0);
    }
    const int rc = avformat_find_stream_info(FFormat, streams > 0 ? options.data() : nullptr);
    for (AVDictionary*& d : options) av_dict_free(&d);
    return rc >= 0;
  }

  void CollectTags(AVDictionary* Dict) {
    const AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(Dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) FTags.emplace_back(e->key, e->value);
  }

  // Reads every packet of the stream for the exact duration, then returns to the start.
  int64_t MeasureDuration() {
    AVStream* st = FFormat->streams[FStream];
    int64_t end = -1;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    while (av_read_frame(FFormat, FPacket) >= 0) {
      if (FPacket->stream_index == FStream) {
        int64_t pts = FPacket->pts != AV_NOPTS_VALUE ? FPacket->pts : FPacket->dts;
        if (pts != AV_NOPTS_VALUE) end = std::max(end, pts + FPacket->duration);
      }
      av_packet_unref(FPacket);
    }
    av_seek_frame(FFormat, FStream, start, AVSEEK_FLAG_BACKWARD);
    if (end < 0) return -1;
    return av_rescale_q(end - start, st->time_base, AVRational{1, AV_TIME_BASE});
  }

  // A rate or channel count of 0 is not known yet (the frames tell); any other must be in bounds.
  static bool HeaderFormatSupported(int Rate, int Channels) {
    return SourceFormatSupported(Rate == 0 ? kMinSourceRate : Rate, Channels == 0 ? 1 : Channels);
  }

  // The resampler for F: the one made for the frames before when F has their rate, sample format
  // and channels, else a new one (a stream may change them midway: chained Ogg streams, MP3s
  // cut together). False, and the frame is dropped, when F's format is out of bounds.
  bool EnsureResampler(const AVFrame* F) {
    if (FSwr && F->sample_rate == FSwrRate && F->format == FSwrFormat &&
        av_channel_layout_compare(&F->ch_layout, &FSwrLayout) == 0) {
      return true;
    }
    if (FSwr) {
      Convert(nullptr);  // what the old one still holds
      swr_free(&FSwr);
    }
    av_channel_layout_uninit(&FSwrLayout);
    if (!SourceFormatSupported(F->sample_rate, F->ch_layout.nb_channels)) return false;
    // Zeroed first: av_channel_layout_copy frees what its target holds, and a target of stack
    // garbage that looks like a custom layout would have its "map" freed.
    AVChannelLayout inLayout{};
    if (F->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av_channel_layout_default(&inLayout, F->ch_layout.nb_channels);
    } else {
      av_channel_layout_copy(&inLayout, &F->ch_layout);
    }
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, FChannels);
    const int rc = swr_alloc_set_opts2(&FSwr, &outLayout, AV_SAMPLE_FMT_FLT, FMixRate, &inLayout,
                                       static_cast<AVSampleFormat>(F->format), F->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(FSwr) < 0) {
      swr_free(&FSwr);
      return false;
    }
    FSwrRate = F->sample_rate;
    FSwrFormat = F->format;
    av_channel_layout_copy(&FSwrLayout, &F->ch_layout);
    return true;
  }

  // Appends the converted frames of F (nullptr: what the resampler still holds).
  void Convert(const AVFrame* F) {
    if (!FSwr) return;
    const int inSamples = F ? F->nb_samples : 0;
    const int outMax = swr_get_out_samples(FSwr, inSamples);
    if (outMax <= 0) return;
    const size_t base = FPending.size();
    FPending.resize(base + static_cast<size_t>(outMax) * FChannels);
    auto* outp = reinterpret_cast<uint8_t*>(FPending.data() + base);
    const int n = swr_convert(FSwr, &outp, outMax, F ? const_cast<const uint8_t**>(F->extended_data) : nullptr,
                              inSamples);
    FPending.resize(base + static_cast<size_t>(std::max(n, 0)) * FChannels);
  }

  void DropSkipped(int64_t FramePos) {
    if (!FNeedPosition) return;
    FNeedPosition = false;
    FSkip = std::max<int64_t>(0, FSeekTarget - FramePos);
  }

  void ApplySkip() {
    if (FSkip <= 0) return;
    const int64_t have = static_cast<int64_t>(FPending.size() / FChannels) - FPendingPos;
    const int64_t n = std::min(have, FSkip);
    FPendingPos += n;
    FSkip -= n;
  }

  void DecodeMore() {
    FPending.clear();
    FPendingPos = 0;
    AVStream* st = FFormat->streams[FStream];
    while (true) {
      const int rc = avcodec_receive_frame(FCodec, FFrame);
      if (rc == 0) {
        if (FNeedPosition) {
          int64_t pts = FFrame->best_effort_timestamp;
          if (pts == AV_NOPTS_VALUE) pts = FFrame->pts;
          int64_t pos = FSeekTarget;
          if (pts != AV_NOPTS_VALUE) {
            if (st->start_time != AV_NOPTS_VALUE) pts -= st->start_time;
            pos = av_rescale_q(pts, st->time_base, AVRational{1, FMixRate});
          }
          DropSkipped(pos);
        }
        if (EnsureResampler(FFrame)) Convert(FFrame);
        av_frame_unref(FFrame);
        ApplySkip();
        if (static_cast<int64_t>(FPending.size() / FChannels) > FPendingPos) return;
        continue;
      }
      if (rc == AVERROR(EAGAIN)) {
        if (FDemuxEnded) {
          avcodec_send_packet(FCodec, nullptr);
          continue;
        }
        if (av_read_frame(FFormat, FPacket) < 0) {
          FDemuxEnded = true;
          avcodec_send_packet(FCodec, nullptr);
          continue;
        }
        if (FPacket->stream_index == FStream) avcodec_send_packet(FCodec, FPacket);
        av_packet_unref(FPacket);
        continue;
      }
      // End of the stream (or a decoder that cannot go on): flush the resampler.
      Convert(nullptr);
      ApplySkip();
      FDrained = true;
      return;
    }
  }

  std::unique_ptr<SoundInput> FInput;
  AVIOContext* FAvio = nullptr;
  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FCodec = nullptr;
  SwrContext* FSwr = nullptr;
  // What FSwr was made for.
  int FSwrRate = 0;
  int FSwrFormat = -1;
  AVChannelLayout FSwrLayout{};
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  int FStream = -1;
  int FMixRate = 44100;
  std::vector<float> FPending;
  int64_t FPendingPos = 0;
  bool FDemuxEnded = false;
  bool FDrained = false;
  bool FNeedPosition = false;
  int64_t FSeekTarget = 0;
  int64_t FSkip = 0;
};

// ---- MIDI -----------------------------------------------------------------------------------

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Where the standard MIDI file lies inside Data (a RIFF "RMID" file wraps it in its "data"
// chunk); false when Data is no MIDI file.
bool FindSmf(const std::vector<uint8_t>& Data, size_t& Offset, size_t& Length) {
  auto isSmf = [&](size_t at, size_t len) { return len >= 14 && std::memcmp(Data.data() + at, "MThd", 4) == 0; };
  if (isSmf(0, Data.size())) {
    Offset = 0;
    Length = Data.size();
    return true;
  }
  if (Data.size() >= 12 && std::memcmp(Data.data(), "RIFF", 4) == 0 && std::memcmp(Data.data() + 8, "RMID", 4) == 0) {
    size_t pos = 12;
    while (pos + 8 <= Data.size()) {
      const uint32_t len = Le32(Data.data() + pos + 4);
      if (std::memcmp(Data.data() + pos, "data", 4) == 0) {
        if (len > Data.size() - pos - 8 || !isSmf(pos + 8, len)) return false;
        Offset = pos + 8;
        Length = len;
        return true;
      }
      pos += 8 + len + (len & 1);
    }
  }
  return false;
}

// What the decoder needs of a standard MIDI file's timing: its tempo map, where it ends and where
// each note starts (in ticks), so that ticks turn into playing time.
struct SmfTimeline {
  bool Valid = false;
  uint16_t Division = 0;
  std::map<uint64_t, uint32_t> Tempos;  // tick -> microseconds per quarter note
  uint64_t EndTick = 0;
  std::vector<uint64_t> NoteOnTicks;  // sorted, each tick once

  // Microseconds from the start to Tick (saturating); -1 when the file was malformed.
  int64_t MicrosOfTick(uint64_t Tick) const {
    if (!Valid) return -1;
    if (Division & 0x8000) {
      const int fps = -static_cast<int8_t>(Division >> 8);
      const int tpf = Division & 0xFF;
      // Ticks come from variable-length deltas that add up beyond what 64 bits hold once
      // scaled: the product is taken in 128 bits and the result saturates.
      const unsigned __int128 us = static_cast<unsigned __int128>(Tick) * 1000000u / (static_cast<uint64_t>(fps) * tpf);
      return us > static_cast<unsigned __int128>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(us);
    }
    double micros = 0;
    uint64_t lastTick = 0;
    double usPerQuarter = 500000;
    for (const auto& [tick, tempo] : Tempos) {
      if (tick >= Tick) break;
      micros += static_cast<double>(tick - lastTick) * usPerQuarter / Division;
      lastTick = tick;
      usPerQuarter = tempo;
    }
    micros += static_cast<double>(Tick - lastTick) * usPerQuarter / Division;
    // llround of a value beyond 64 bits has no defined result.
    if (!(micros < 9.2e18)) return INT64_MAX;
    return static_cast<int64_t>(std::llround(micros));
  }
  int64_t DurationMicros() const { return MicrosOfTick(EndTick); }
};

SmfTimeline ParseSmf(const std::vector<uint8_t>& Smf) {
  SmfTimeline t;
  if (Smf.size() < 14) return t;
  const uint32_t hdrLen = Be32(Smf.data() + 4);
  const uint16_t ntracks = Be16(Smf.data() + 10);
  t.Division = Be16(Smf.data() + 12);
  if (t.Division == 0) return t;
  if (t.Division & 0x8000) {
    const int fps = -static_cast<int8_t>(t.Division >> 8);
    const int tpf = t.Division & 0xFF;
    if (fps <= 0 || tpf <= 0) return t;
  }
  size_t pos = 8 + static_cast<size_t>(hdrLen);
  for (int tr = 0; tr < ntracks && pos + 8 <= Smf.size(); ++tr) {
    const uint32_t len = Be32(Smf.data() + pos + 4);
    const bool isTrack = std::memcmp(Smf.data() + pos, "MTrk", 4) == 0;
    size_t p = pos + 8;
    const size_t end = std::min(Smf.size(), p + len);
    pos = p + len;
    if (!isTrack) {
      --tr;
      continue;
    }
    uint64_t tick = 0;
    uint8_t running = 0;
    auto vlq = [&](uint64_t& v) {
      v = 0;
      for (int i = 0; i < 4 && p < end; ++i) {
        const uint8_t b = Smf[p++];
        v = (v << 7) | (b & 0x7F);
        if (!(b & 0x80)) return true;
      }
      return false;
    };
    while (p < end) {
      uint64_t delta;
      if (!vlq(delta)) break;
      tick += delta;
      if (p >= end) break;
      uint8_t status = Smf[p];
      if (status & 0x80) {
        ++p;
      } else {
        status = running;
      }
      if (status == 0xFF) {
        if (p >= end) break;
        const uint8_t type = Smf[p++];
        uint64_t mlen;
        if (!vlq(mlen) || mlen > end - p) break;
        if (type == 0x51 && mlen == 3) t.Tempos[tick] = (uint32_t(Smf[p]) << 16) | (uint32_t(Smf[p + 1]) << 8) | Smf[p + 2];
        p += mlen;
        if (type == 0x2F) break;
      } else if (status == 0xF0 || status == 0xF7) {
        uint64_t slen;
        if (!vlq(slen) || slen > end - p) break;
        p += slen;
      } else if (status >= 0x80) {
        running = status;
        const uint8_t kind = status & 0xF0;
        const size_t args = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        if (kind == 0x90 && p + 1 < end && Smf[p + 1] != 0) t.NoteOnTicks.push_back(tick);
        p += args;
      } else {
        break;  // data byte without a running status
      }
    }
    t.EndTick = std::max(t.EndTick, tick);
  }
  std::sort(t.NoteOnTicks.begin(), t.NoteOnTicks.end());
  t.NoteOnTicks.erase(std::unique(t.NoteOnTicks.begin(), t.NoteOnTicks.end()), t.NoteOnTicks.end());
  t.Valid = true;
  return t;
}

// Whether the synthesiser's file reader loads Smf, walking it as that reader does: a 14-byte
// header, then as many chunks as the header names tracks, each track's events up to its
// end-of-track event or its length (an event may run past it), a running status carried from
// track to track. The reader drops the whole file at the first thing it cannot read, so such a
// file would only play as silence, and two damages cost far more before it gives up: an event's
// declared length is allocated before its data is read (a 313-byte file asked for 256 MB with one
// text event), and a chunk other than a track makes it read chunk lengths one after another from
// where the last one points, for ever when one points back. The decoder refuses these files.
bool SynthesiserLoadsSmf(const std::vector<uint8_t>& Smf) {
  if (Smf.size() < 14 || Smf.size() > static_cast<size_t>(INT32_MAX)) return false;
  const int64_t size = static_cast<int64_t>(Smf.size());
  // A header of another length than 6, a format beyond 2 and a time code division (the reader
  // does not play those) fail the reader.
  if (std::memcmp(Smf.data(), "MThd", 4) != 0 || Smf[7] != 6 || static_cast<int8_t>(Smf[9]) > 2 || (Smf[12] & 0x80))
    return false;
  // The player takes 128 tracks at most; a count beyond it (bytes 10 and 11, which the reader
  // takes as signed characters) fails or reads no track at all.
  constexpr int kMaxTracks = 128;
  if (Smf[10] != 0 || Smf[11] > kMaxTracks) return false;
  const int tracks = Smf[11];
  int64_t pos = 14;
  int pushed = -1;   // a data byte read as a status, read again as the event's first byte
  int running = -1;  // the running status; the reader starts with all bits set
  int64_t trackPos = 0;
  bool eof = false;
  const auto getc = [&]() -> int {
    if (pushed >= 0) return std::exchange(pushed, -1);
    if (pos >= size) {
      eof = true;
      return -1;
    }
    ++trackPos;
    return Smf[static_cast<size_t>(pos++)];
  };
  const auto read = [&](int64_t len) {
    if (len > size - pos) {
      eof = true;
      pos = std::max(pos, size);
      return false;
    }
    pos += len;
    trackPos += len;
    return true;
  };
  const auto skip = [&](int64_t by) {
    int64_t to = pos + by;
    if (to > INT32_MAX) to -= int64_t{1} << 32;  // the reader's position is an int
    if (to < 0) return false;
    eof = false;
    pos = to;
    return true;
  };
  const auto varlen = [&](int32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = getc();
      if (c < 0) return false;
      if (!(c & 0x80)) {
        v += c;
        return true;
      }
      v = (v | (c & 0x7F)) << 7;
    }
    return false;
  };
  const auto length32 = [&](int32_t& v) {
    if (size - pos < 4) return false;
    const size_t at = static_cast<size_t>(pos);
    v = static_cast<int32_t>(Be32(Smf.data() + at));
    return read(4);
  };
  const auto readEvent = [&](bool& endOfTrack) {
    int32_t delta = 0, len = 0;
    if (!varlen(delta)) return false;
    int status = getc();
    if (status < 0) return false;
    if (!(status & 0x80)) {
      if (!(running & 0x80)) return false;
      pushed = status;
      status = running;
    }
    running = status;
    if (status == 0xF0) return varlen(len) && (len == 0 || read(len));
    if (status == 0xFF) {
      const int type = getc();
      if (type < 0 || !varlen(len) || (len > 0 && !read(len))) return false;
      switch (type) {
        case 0x2F: endOfTrack = true; return len == 0;
        case 0x51: return len == 3;
        case 0x54: return len == 5;
        case 0x58: return len == 4;
        case 0x59: return len == 2;
        default: return true;
      }
    }
    switch (status & 0xF0) {
      case 0x80:
      case 0x90:
      case 0xA0:
      case 0xB0:
      case 0xE0: return getc() >= 0 && getc() >= 0;
      case 0xC0:
      case 0xD0: return getc() >= 0;
      default: return false;  // system messages other than exclusive ones, and no running status
    }
  };
  for (int t = 0; t < tracks; ++t) {
    // Another chunk where a track is due is never passed over (see above).
    if (size - pos < 4 || std::memcmp(Smf.data() + pos, "MTrk", 4) != 0) return false;
    read(4);
    int32_t trackLen = 0;
    if (!length32(trackLen)) return false;
    trackPos = 0;
    for (bool endOfTrack = false; !endOfTrack && trackPos < trackLen;)
      if (!readEvent(endOfTrack)) return false;
    if (trackPos < trackLen && !skip(trackLen - trackPos)) return false;
    if (eof) return false;
  }
  return true;
}

void QuietFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
  });
}

// Frames at Rate of a duration in microseconds, rounded; -1 for an unknown duration. A MIDI
// file's tempo map can announce days of playing time, whose product with the rate overflows
// 64 bits: it is taken in 128 bits, and the result saturates.
int64_t FramesOfMicros(int64_t Micros, int Rate) {
  if (Micros < 0 || Rate <= 0) return -1;
  const __int128 frames = (static_cast<__int128>(Micros) * Rate + 500000) / 1000000;
  return frames > INT64_MAX ? INT64_MAX : static_cast<int64_t>(frames);
}

class MidiDecoder final : public Decoder {
 public:
  ~MidiDecoder() override { Close(); }

  SResult Open(std::vector<uint8_t> Smf, int MixRate, int OutChannels) {
    if (OutChannels != 1 && OutChannels != 2) return SR_ERR_FORMAT;
    QuietFluidLog();
    FSmf = std::move(Smf);
    FChannels = OutChannels;
    FNativeRate = MixRate;
    const SmfTimeline timeline = ParseSmf(FSmf);
    FLengthFrames = FramesOfMicros(timeline.DurationMicros(), MixRate);
    // A file whose header gives no timing (a division of 0 ticks) cannot be played in time.
    if (FLengthFrames < 0) return SR_ERR_FORMAT;
    if (!SynthesiserLoadsSmf(FSmf)) return SR_ERR_FORMAT;
    {
      FNoteOnTicks = timeline.NoteOnTicks;
      FNoteOnFrames.reserve(FNoteOnTicks.size());
      for (uint64_t tick : FNoteOnTicks) FNoteOnFrames.push_back(FramesOfMicros(timeline.MicrosOfTick(tick), MixRate));
      FTickFrames.reserve(FNoteOnTicks.size());
      for (uint64_t tick : FNoteOnTicks) {
        FTickFrames.push_back(tick == 0 ? 0 : FramesOfMicros(timeline.MicrosOfTick(tick - 1), MixRate));
      }
    }
    FSettings = new_fluid_settings();
    if (!FSettings) return SR_ERR_MEMORY;
    fluid_settings_setnum(FSettings, "synth.sample-rate", MixRate);
    fluid_settings_setstr(FSettings, "player.timing-source", "sample");
    fluid_settings_setint(FSettings, "synth.lock-memory", 0);
    fluid_settings_setint(FSettings, "synth.threadsafe-api", 0);
    FSynth = new_fluid_synth(FSettings);
    if (!FSynth) return SR_ERR_MEMORY;
    const std::string font = MidiSoundFont();
    if (font.empty() || fluid_synth_sfload(FSynth, font.c_str(), 1) == FLUID_FAILED) return SR_ERR_FORMAT;
    return StartPlayer() ? SR_OK : SR_ERR_FORMAT;
  }

  int64_t Read(float* Out, int64_t Frames) override {
    int64_t done = 0;
    while (done < Frames && !Finished()) {
      int64_t want = std::min<int64_t>(Frames - done, 1024);
      if (FLengthFrames >= 0) want = std::min(want, FLengthFrames - FRendered);
      // Known silence is written without the synthesiser: a file may announce hours (or years)
      // between its notes, and rendering them would take minutes for nothing but zeros.
      if (const int64_t quiet = QuietFramesAhead(); quiet > 0) {
        const int64_t n = std::min(Frames - done, quiet);
        std::fill(Out + done * FChannels, Out + (done + n) * FChannels, 0.0f);
        done += n;
        PassQuiet(n);
        continue;
      }
      const int n = static_cast<int>(want);
      if (FChannels == 2) {
        fluid_synth_write_float(FSynth, n, Out + done * 2, 0, 2, Out + done * 2, 1, 2);
      } else {
        FStereo.resize(static_cast<size_t>(n) * 2);
        fluid_synth_write_float(FSynth, n, FStereo.data(), 0, 2, FStereo.data(), 1, 2);
        for (int i = 0; i < n; ++i) Out[done + i] = 0.5f * (FStereo[2 * i] + FStereo[2 * i + 1]);
      }
      done += n;
      FRendered += n;
      if (fluid_synth_get_active_voice_count(FSynth) > 0) FLastVoiceFrame = FRendered;
    }
    return done;
  }

  // Renders from the start only what can still sound at Frame: a position past the end is the
  // end, notes that start more than kSeekPrerollSeconds before Frame are passed over (the player
  // jumps to the tick before the first note after them), and known silence on the way is passed
  // without the synthesiser. A seek thus renders at most the pre-roll and one tick, whatever
  // length the file announces (a few bytes can announce centuries).
  bool SeekFrame(int64_t Frame) override {
    if (!StartPlayer()) return false;
    Frame = std::clamp<int64_t>(Frame, 0, FLengthFrames);
    JumpTowards(Frame);
    std::vector<float> scratch(static_cast<size_t>(1024) * FChannels);
    while (FRendered < Frame && !Finished()) {
      if (const int64_t quiet = QuietFramesAhead(); quiet > 0) {
        PassQuiet(std::min(Frame - FRendered, quiet));
        continue;
      }
      Read(scratch.data(), std::min<int64_t>(1024, Frame - FRendered));
    }
    return true;
  }

 private:
  // Sounds that started this long before a seek's target are not rendered by the seek: decaying
  // instruments (piano, guitar, drums) and the reverb after them have faded by then; a note held
  // longer (an organ chord) sounds again from its channel's next note.
  static constexpr int64_t kSeekPrerollSeconds = 10;

  // After a reset, treats everything up to the tick before the first note that starts within the
  // pre-roll before Frame (or up to the end when none does) as silence, and passes it up to Frame.
  void JumpTowards(int64_t Frame) {
    const int64_t from = Frame - kSeekPrerollSeconds * FNativeRate;
    if (from <= 0) return;
    const auto next = std::lower_bound(FNoteOnFrames.begin(), FNoteOnFrames.end(), from);
    int64_t until = FLengthFrames;
    int64_t seek = -1;
    if (next != FNoteOnFrames.end()) {
      const size_t i = static_cast<size_t>(next - FNoteOnFrames.begin());
      if (FNoteOnTicks[i] == 0) return;
      until = FTickFrames[i];
      seek = static_cast<int64_t>(std::min<uint64_t>(FNoteOnTicks[i] - 1, INT32_MAX));
    }
    if (until <= FRendered) return;
    FQuietUntil = until;
    FSeekTick = seek;
    PassQuiet(std::min(Frame, until) - FRendered);
  }

  // Counts N frames of known silence as rendered.
  void PassQuiet(int64_t N) {
    FRendered += N;
    if (FRendered == FQuietUntil && FSeekTick >= 0) {
      // The player has not moved while nothing was rendered: it jumps to the tick before the
      // next note (tempo changes on the way still apply), so that note sounds on time.
      fluid_player_seek(FPlayer, static_cast<int>(FSeekTick));
      FSeekTick = -1;
    }
  }

  // Frames from the current position that are known to be silent: none while a voice sounds or
  // within a few seconds after the last one ended (reverb and chorus tails), else up to the tick
  // before the next note starts, or to the end when no note follows. Short gaps render as usual.
  int64_t QuietFramesAhead() {
    if (FQuietUntil > FRendered) return FQuietUntil - FRendered;
    if (FLengthFrames < 0 || fluid_synth_get_active_voice_count(FSynth) > 0) return 0;
    const int64_t tail = 3 * static_cast<int64_t>(FNativeRate);
    if (FRendered - FLastVoiceFrame < tail) return 0;
    const auto next = std::upper_bound(FNoteOnFrames.begin(), FNoteOnFrames.end(), FRendered);
    int64_t until = FLengthFrames;
    int64_t seek = -1;
    if (next != FNoteOnFrames.end()) {
      const size_t i = static_cast<size_t>(next - FNoteOnFrames.begin());
      if (FNoteOnTicks[i] == 0) return 0;
      until = FTickFrames[i];
      seek = static_cast<int64_t>(std::min<uint64_t>(FNoteOnTicks[i] - 1, INT32_MAX));
    }
    until = std::min(until, FLengthFrames);
    if (until - FRendered < static_cast<int64_t>(FNativeRate)) return 0;
    FQuietUntil = until;
    FSeekTick = seek;
    return FQuietUntil - FRendered;
  }

  bool Finished() const {
    if (FLengthFrames >= 0) return FRendered >= FLengthFrames;
    return fluid_player_get_status(FPlayer) == FLUID_PLAYER_DONE;
  }
  bool StartPlayer() {
    if (FPlayer) {
      fluid_player_stop(FPlayer);
      delete_fluid_player(FPlayer);
      FPlayer = nullptr;
    }
    fluid_synth_system_reset(FSynth);
    FRendered = 0;
    FLastVoiceFrame = 0;
    FQuietUntil = 0;
    FSeekTick = -1;
    FPlayer = new_fluid_player(FSynth);
    if (!FPlayer) return false;
    if (fluid_player_add_mem(FPlayer, FSmf.data(), FSmf.size()) != FLUID_OK) return false;
    return fluid_player_play(FPlayer) == FLUID_OK;
  }
  void Close() {
    if (FPlayer) {
      fluid_player_stop(FPlayer);
      delete_fluid_player(FPlayer);
    }
    if (FSynth) delete_fluid_synth(FSynth);
    if (FSettings) delete_fluid_settings(FSettings);
    FPlayer = nullptr;
    FSynth = nullptr;
    FSettings = nullptr;
  }
  std::vector<uint8_t> FSmf;
  std::vector<float> FStereo;
  fluid_settings_t* FSettings = nullptr;
  fluid_synth_t* FSynth = nullptr;
  fluid_player_t* FPlayer = nullptr;
  int64_t FRendered = 0;
  // Where each note starts (ticks, and frames at the mixer's rate) and the frame of the tick
  // before it; empty when the file's timing could not be read.
  std::vector<uint64_t> FNoteOnTicks;
  std::vector<int64_t> FNoteOnFrames, FTickFrames;
  int64_t FLastVoiceFrame = 0;  // the last frame rendered while a voice sounded
  int64_t FQuietUntil = 0;      // silence is written up to here
  int64_t FSeekTick = -1;       // where the player jumps once the silence is written
};

bool LooksLikeMidi(SoundInput& In) {
  uint8_t head[12] = {};
  const int64_t n = In.Read(head, sizeof head);
  In.Seek(0, SEEK_SET);
  if (n >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
  return n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0;
}

}  // namespace

int BytesPerSample(int Format) noexcept {
  switch (Format) {
    case FORMAT_PCM8: return 1;
    case FORMAT_PCM16: return 2;
    case FORMAT_PCM24: return 3;
    case FORMAT_PCM32:
    case FORMAT_PCMFLOAT: return 4;
    default: return 0;
  }
}

std::unique_ptr<Decoder> OpenFileDecoder(std::unique_ptr<SoundInput> Input, const std::string& Name,
                                         int MixRate, int OutChannels, bool Accurate, SResult& Result) {
  if (!Input) {
    Result = SR_ERR_FILE_NOTFOUND;
    return nullptr;
  }
  if (LooksLikeMidi(*Input)) {
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    int64_t n;
    while ((n = Input->Read(buf, sizeof buf)) > 0) {
      const size_t at = data.size();
      data.resize(at + static_cast<size_t>(n));
      std::memcpy(data.data() + at, buf, static_cast<size_t>(n));
    }
    size_t offset = 0, length = 0;
    if (!FindSmf(data, offset, length)) {
      Result = SR_ERR_FORMAT;
      return nullptr;
    }
    std::memmove(data.data(), data.data() + offset, length);
    data.resize(length);
    auto dec = std::make_unique<MidiDecoder>();
    Result = dec->Open(std::move(data), MixRate, OutChannels);
    return Result == SR_OK ? std::move(dec) : nullptr;
  }
  auto dec = std::make_unique<FfmpegDecoder>();
  Result = dec->Open(std::move(Input), Name, MixRate, OutChannels, Accurate);
  return Result == SR_OK ? std::move(dec) : nullptr;
}

// ---- user-stream PCM ------------------------------------------------------------------------

struct PcmConverter::TState {
  SwrContext* Swr = nullptr;
};

PcmConverter::PcmConverter(int Format, int Channels, int Rate, int MixRate, int OutChannels)
    : FState(std::make_unique<TState>()),
      FFormat(Format),
      FInCh(Channels),
      FOutCh(Channels == 1 ? 1 : OutChannels),
      FBytesPerFrame(BytesPerSample(Format) * Channels) {
  // A user stream's rate comes from a file as well (a video's sound track).
  if (FBytesPerFrame <= 0 || !SourceFormatSupported(Rate, Channels) || Channels > 32) return;
  if (Rate != MixRate || FInCh != FOutCh) {
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, FInCh);
    av_channel_layout_default(&outLayout, FOutCh);
    const int rc = swr_alloc_set_opts2(&FState->Swr, &outLayout, AV_SAMPLE_FMT_FLT, MixRate, &inLayout,
                                       AV_SAMPLE_FMT_FLT, Rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0 || swr_init(FState->Swr) < 0) return;
  }
  FOk = true;
}

PcmConverter::~PcmConverter() { swr_free(&FState->Swr); }

void PcmConverter::Reset() {
  if (FState->Swr) {
    swr_close(FState->Swr);
    swr_init(FState->Swr);
  }
}

void PcmConverter::Convert(const uint8_t* Data, int64_t Bytes, std::vector<float>& Out) {
  const int64_t frames = Bytes / FBytesPerFrame;
  const int64_t samples = frames * FInCh;
  FFloat.resize(static_cast<size_t>(samples));
  for (int64_t i = 0; i < samples; ++i) {
    float v;
    switch (FFormat) {
      case FORMAT_PCM8: v = static_cast<int8_t>(Data[i]) / 128.0f; break;
      case FORMAT_PCM16: {
        int16_t s;
        std::memcpy(&s, Data + 2 * i, 2);
        v = s / 32768.0f;
        break;
      }
      case FORMAT_PCM24: {
        const uint8_t* p = Data + 3 * i;
        int32_t s = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 24)) >> 8;
        v = static_cast<float>(s / 8388608.0);
        break;
      }
      case FORMAT_PCM32: {
        int32_t s;
        std::memcpy(&s, Data + 4 * i, 4);
        v = static_cast<float>(s / 2147483648.0);
        break;
      }
      default: std::memcpy(&v, Data + 4 * i, 4); break;
    }
    FFloat[static_cast<size_t>(i)] = v;
  }
  if (!FState->Swr) {
    Out.insert(Out.end(), FFloat.begin(), FFloat.end());
    return;
  }
  const int outMax = swr_get_out_samples(FState->Swr, static_cast<int>(frames));
  if (outMax <= 0) return;
  const size_t base = Out.size();
  Out.resize(base + static_cast<size_t>(outMax) * FOutCh);
  auto* outp = reinterpret_cast<uint8_t*>(Out.data() + base);
  const auto* inp = reinterpret_cast<const uint8_t*>(FFloat.data());
  const int n = swr_convert(FState->Swr, &outp, outMax, &inp, static_cast<int>(frames));
  Out.resize(base + static_cast<size_t>(std::max(n, 0)) * FOutCh);
}

}  // namespace qb::snd::detail
