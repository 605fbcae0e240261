/*
 * Builds small sound files for tests, in memory or straight on disk. The byte builders append to a
 * vector: Put16 and Put32 write little-endian fields behind literal tags, and the tests pass the
 * result to WriteFileBytes under the folder SoundTempDir answers. EncodeTone instead writes its
 * file itself through an FFmpeg encoder and muxer. The sample generators give the same values for
 * the same arguments, so a test can compute the expected output from the array it wrote.
 */
#pragma once
// Sound files the tests make themselves: PCM16 WAV files, MP3 and Ogg Vorbis through FFmpeg's
// encoders, a one-pattern ProTracker module and a one-note MIDI file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace qb::test {

// The process id in the name keeps test processes that run side by side apart. Calls within one
// process answer the same folder, so files of equal names replace each other there. An empty
// TEST_TMPDIR counts as unset.
inline std::string SoundTempDir() {
  const char* base = std::getenv("TEST_TMPDIR");
  std::filesystem::path p = base && *base ? base : std::filesystem::temp_directory_path().string();
  p /= "qb-sound-" + std::to_string(::getpid());
  std::filesystem::create_directories(p);
  return p.string();
}

// Low byte first, as RIFF wants it: 0x1234 appends 34 12. MIDI and module headers are big-endian,
// so their builders spell the bytes out instead.
inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PCM16 WAV file's bytes.
inline std::vector<uint8_t> WavBytes(const std::vector<int16_t>& Samples, int Channels, int Rate) {
  std::vector<uint8_t> b;
  // Samples holds the values of all channels, so the byte count needs no factor for Channels.
  const uint32_t data = static_cast<uint32_t>(Samples.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows this field: 4 bytes of WAVE, 24 of the format chunk and 8 of
  // the data chunk's header make 36. 5000 stereo frames give 20000 data bytes, 20036 here and a
  // file of 20044.
  Put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, static_cast<uint16_t>(Channels));
  Put32(b, static_cast<uint32_t>(Rate));
  // Bytes a second, 176400 for stereo at 44100 Hz; the next field is the bytes of one frame, 4 for
  // stereo.
  Put32(b, static_cast<uint32_t>(Rate * Channels * 2));
  Put16(b, static_cast<uint16_t>(Channels * 2));
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, data);
  for (int16_t s : Samples) Put16(b, static_cast<uint16_t>(s));
  return b;
}

inline void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

// The default-made second iterator marks the end of the stream. A file that cannot be opened gives
// an empty vector, so callers check the size.
inline std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Interleaved stereo samples that differ in every frame and channel (a deterministic ramp mix).
inline std::vector<int16_t> PatternSamples(int Frames, int Channels) {
  std::vector<int16_t> s(static_cast<size_t>(Frames) * Channels);
  uint32_t x = 12345;
  for (auto& v : s) {
    // Unsigned arithmetic wraps at 2^32, which the generator relies on; a signed x would overflow.
    x = x * 1103515245u + 12345u;
    // Takes bits 8 to 23, because the lowest bits of such a generator repeat after short periods.
    // The values cover the whole int16_t range, negative ones too.
    v = static_cast<int16_t>((x >> 8) & 0xFFFF);
  }
  return s;
}

// All channels of a frame get the same value. Amp may be at most 1 for the result to fit 16 bits;
// the default 0.5 peaks near 16384.
inline std::vector<int16_t> SineSamples(int Frames, int Channels, int Rate, double Hz, double Amp = 0.5) {
  std::vector<int16_t> s(static_cast<size_t>(Frames) * Channels);
  for (int f = 0; f < Frames; ++f) {
    const auto v = static_cast<int16_t>(std::lround(Amp * 32767.0 * std::sin(2 * M_PI * Hz * f / Rate)));
    for (int c = 0; c < Channels; ++c) s[static_cast<size_t>(f) * Channels + c] = v;
  }
  return s;
}

// Encodes Seconds of a stereo 440 Hz tone with the named FFmpeg encoder into Path (container by
// extension). Answers false when the encoder is missing.
inline bool EncodeTone(const std::string& Path, const char* Encoder, double Seconds) {
  const AVCodec* codec = avcodec_find_encoder_by_name(Encoder);
  if (!codec) return false;
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, nullptr, Path.c_str()) < 0) return false;
  AVStream* st = avformat_new_stream(oc, nullptr);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  c->sample_rate = 44100;
  av_channel_layout_default(&c->ch_layout, 2);
  // Takes the first format the encoder lists, since encoders differ in what they accept; the
  // switch below writes samples to match.
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  c->bit_rate = 128000;
  c->time_base = AVRational{1, 44100};
  // Containers with this flag keep the codec's setup data in their own header. The encoder must
  // know before it is opened.
  if (oc->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // The stream's parameters are copied after opening, as opening fills in the setup data and the
  // frame size.
  bool ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
  st->time_base = c->time_base;
  ok = ok && avio_open(&oc->pb, Path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Writes the packets the encoder has ready. It may hold frames back, so one frame sent can yield
  // no packet or several. Writing the header may have changed the stream's time base, hence the
  // rescaling.
  auto drain = [&] {
    while (avcodec_receive_packet(c, pkt) == 0) {
      av_packet_rescale_ts(pkt, c->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(oc, pkt);
    }
  };
  if (ok) {
    // An encoder that takes blocks of any length reports 0 here.
    const int frameSize = c->frame_size > 0 ? c->frame_size : 1024;
    const int64_t total = static_cast<int64_t>(Seconds * 44100);
    // The last block is written whole, so the tone can run past Seconds: 1 s in blocks of 1152
    // becomes 39 blocks, 44928 samples or about 1.019 s.
    for (int64_t pos = 0; pos < total; pos += frameSize) {
      frame->nb_samples = frameSize;
      frame->format = c->sample_fmt;
      av_channel_layout_copy(&frame->ch_layout, &c->ch_layout);
      frame->sample_rate = 44100;
      // The buffer is sized from the fields set just above. They are set anew for each block
      // because av_frame_unref clears them.
      av_frame_get_buffer(frame, 0);
      for (int i = 0; i < frameSize; ++i) {
        const double v = 0.5 * std::sin(2 * M_PI * 440.0 * (pos + i) / 44100.0);
        for (int ch = 0; ch < 2; ++ch) {
          // Planar formats keep a plane for each channel, packed ones interleave both channels in
          // the first plane.
          switch (c->sample_fmt) {
            case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[ch])[i] = static_cast<float>(v); break;
            case AV_SAMPLE_FMT_S16P: reinterpret_cast<int16_t*>(frame->data[ch])[i] = static_cast<int16_t>(v * 32767); break;
            case AV_SAMPLE_FMT_S32P: reinterpret_cast<int32_t*>(frame->data[ch])[i] = static_cast<int32_t>(v * 2147483647.0); break;
            case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(frame->data[0])[2 * i + ch] = static_cast<int16_t>(v * 32767); break;
            default: reinterpret_cast<float*>(frame->data[0])[2 * i + ch] = static_cast<float>(v); break;
          }
        }
      }
      frame->pts = pos;
      avcodec_send_frame(c, frame);
      av_frame_unref(frame);
      drain();
    }
    // A null frame tells the encoder to give out what it still holds; without it the end of the
    // tone would be lost.
    avcodec_send_frame(c, nullptr);
    drain();
    av_write_trailer(oc);
  }
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  // The file is closed before the context that points to it is freed. It is null when an earlier
  // step failed before opening it.
  if (oc->pb) avio_closep(&oc->pb);
  avformat_free_context(oc);
  return ok;
}

// A ProTracker module: one looping square-wave sample played from the first row of its only
// pattern (64 rows, about 7.7 s).
inline std::vector<uint8_t> ModBytes() {
  std::vector<uint8_t> b(20, 0);
  std::memcpy(b.data(), "qb test module", 14);
  // The format has 31 sample headers of 30 bytes, used or not. Lengths are big-endian counts of
  // 16-bit words.
  for (int i = 0; i < 31; ++i) {
    std::vector<uint8_t> s(30, 0);
    if (i == 0) {
      std::memcpy(s.data(), "square", 6);
      s[22] = 0; s[23] = 32;  // length 32 words
      s[25] = 64;             // volume
      s[26] = 0; s[27] = 0;   // loop start
      s[28] = 0; s[29] = 32;  // loop length 32 words
    } else {
      // A loop length of one word is the format's mark for a sample that does not loop.
      s[29] = 1;
    }
    b.insert(b.end(), s.begin(), s.end());
  }
  b.push_back(1);    // song length
  b.push_back(127);  // restart
  b.insert(b.end(), 128, 0);
  b.insert(b.end(), {'M', '.', 'K', '.'});
  std::vector<uint8_t> pattern(64 * 4 * 4, 0);
  // The period is 0x1AC (428). The sample number is split between the high halves of bytes 0 and
  // 2: 0 and 1 give sample 1.
  pattern[0] = 0x01; pattern[1] = 0xAC; pattern[2] = 0x10; pattern[3] = 0x00;  // C-3, sample 1
  b.insert(b.end(), pattern.begin(), pattern.end());
  // 64 signed bytes, the 32 words the header announces: half a wave up, half down.
  for (int i = 0; i < 64; ++i) b.push_back(static_cast<uint8_t>(i < 32 ? 64 : -64));
  return b;
}

// A format-0 MIDI file: one piano note of a quarter at 120 BPM (500 ms).
inline std::vector<uint8_t> MidiBytes() {
  // The delta time 83 60 is 3 * 128 + 96 = 480 ticks, one quarter at the header's division 0x01E0.
  // No tempo event is present, so MIDI's default of 120 BPM applies.
  const std::vector<uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60,
                                      0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                            static_cast<uint8_t>(track.size())};
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

// Two notes with a silence of Gap ticks between the first one's end and the second one's start
// (480 ticks a quarter, 0.5 s a quarter). Delta times are written as variable-length numbers.
inline std::vector<uint8_t> MidiWithGap(uint32_t Gap) {
  std::vector<uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40};
  std::vector<uint8_t> vlq;
  // Seven bits a byte, collected from the low end and put in front; all but the last byte carry
  // the top bit. 3360 = 26 * 128 + 32 becomes 9A 20, and 0 becomes a single 00. MIDI allows four
  // bytes, so Gap may be at most 2^28 - 1.
  for (uint32_t v = Gap;; v >>= 7) {
    vlq.insert(vlq.begin(), static_cast<uint8_t>((v & 0x7F) | (vlq.empty() ? 0 : 0x80)));
    if (v < 0x80) break;
  }
  track.insert(track.end(), vlq.begin(), vlq.end());
  track.insert(track.end(), {0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> b = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0,
                            static_cast<uint8_t>(track.size())};
  b.insert(b.end(), track.begin(), track.end());
  return b;
}

// The MIDI file wrapped as a RIFF "RMID" file.
inline std::vector<uint8_t> RmiBytes() {
  const std::vector<uint8_t> smf = MidiBytes();
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  // Counts the RMID tag, the data chunk's header, the file and its padding: 4 + 8 + 38 = 50 for
  // the 38-byte MIDI file.
  Put32(b, static_cast<uint32_t>(4 + 8 + smf.size() + (smf.size() & 1)));
  b.insert(b.end(), {'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'});
  Put32(b, static_cast<uint32_t>(smf.size()));
  b.insert(b.end(), smf.begin(), smf.end());
  // RIFF chunks start at even offsets; the padding byte is left out of the data chunk's own size.
  if (smf.size() & 1) b.push_back(0);
  return b;
}

// Peak magnitude of interleaved floats.
inline float Peak(const std::vector<float>& V) {
  float m = 0;
  for (float x : V) m = std::max(m, std::fabs(x));
  return m;
}

}  // namespace qb::test
