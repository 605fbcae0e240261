#pragma once
// The video layer: our own small layer over FFmpeg (libavformat, libavcodec, libswscale,
// libswresample) in place of the system's media graph. It answers what a video file holds
// (Probe), takes one picture out of it (StillFrame), and decodes it frame by frame in a
// Session that the video decoder above drives from its own thread.
//
// Pictures come out as 32-bit BGRA (the bitmap's pixel layout, little-endian 0xAARRGGBB) with
// alpha 255, scaled to the display size: the coded width stretched by the sample aspect ratio,
// so a 720 x 576 frame of a 16:9 video arrives as 1024 x 576. Times are in 100-ns units counted
// from the start of the video (its first time stamp is 0).
//
// Results are the media-graph result numbers the program's message tables know (0 = success):
// VR_NOT_FOUND for a missing file, VR_ACCESS_DENIED for one that cannot be read,
// VR_CANNOT_CONNECT when the file has no video stream or no decoder for it (also for a file
// that is no video at all), VR_FAIL for everything else.
//
// Files open through the installed opener (SetVideoOpener), so that the program can hand out
// files inside its packages; without one a name is a local file path.
//
// Threads: the free functions may be called from any thread. A Session is used by one thread
// at a time (the decoder's streaming thread); it may be created on one thread and used on
// another.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/sound/SoundLayer.h"

namespace qb::vid {

using VResult = int32_t;
inline constexpr VResult VR_OK = 0;
inline constexpr VResult VR_NOT_FOUND = static_cast<VResult>(0x80040216u);       // VFW_E_NOT_FOUND
inline constexpr VResult VR_CANNOT_CONNECT = static_cast<VResult>(0x80040217u);  // VFW_E_CANNOT_CONNECT
inline constexpr VResult VR_ACCESS_DENIED = static_cast<VResult>(0x80070005u);   // E_ACCESSDENIED
inline constexpr VResult VR_FAIL = static_cast<VResult>(0x80004005u);            // E_FAIL

// 100-ns units per second.
inline constexpr int64_t kUnitsPerSecond = 10'000'000;

// ---- input ----------------------------------------------------------------------------------

// A readable, seekable byte source: the same kind the sound layer reads from. A source with a
// plain local path is opened by FFmpeg directly.
using VideoInput = snd::SoundInput;
// Opens a video's name; nullptr with Result set (VR_NOT_FOUND, VR_ACCESS_DENIED) on failure.
using VideoOpener = std::function<std::unique_ptr<VideoInput>(const std::string& Name, VResult& Result)>;
// Installs the opener that resolves names (empty: names are local file paths).
void SetVideoOpener(VideoOpener Opener);
// Opens a name through the installed opener (or as a local file).
std::unique_ptr<VideoInput> OpenVideoInput(const std::string& Name, VResult& Result);
// Opens a local file: VR_NOT_FOUND when it does not exist (or is a folder), VR_ACCESS_DENIED
// when it exists but cannot be read.
std::unique_ptr<VideoInput> OpenLocalVideoFile(const std::string& Path, VResult& Result);

// ---- what a video holds ---------------------------------------------------------------------

// PCM as the session hands it out: interleaved, little-endian; 8 bits unsigned, 16, 24 (three
// bytes) and 32 bits signed. Float and planar sources are converted to 16 bits.
struct AudioFormat {
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  int32_t BitsPerSample = 0;
  int32_t BlockAlign() const noexcept { return Channels * BitsPerSample / 8; }
  int32_t AvgBytesPerSec() const noexcept { return SampleRate * BlockAlign(); }
  bool operator==(const AudioFormat&) const = default;
};

struct StreamInfo {
  int64_t Length = 0;         // duration in 100-ns units (0: unknown)
  int32_t Width = 0;          // coded picture size
  int32_t Height = 0;
  int32_t SarNum = 1;         // sample (pixel) aspect ratio, 1:1 when the file gives none
  int32_t SarDen = 1;
  int32_t AspectX = 0;        // display aspect ratio, reduced (16:9, 4:3, ...)
  int32_t AspectY = 0;
  int32_t DisplayWidth = 0;   // size of the pictures the layer hands out
  int32_t DisplayHeight = 0;
  int64_t FrameTime = 0;      // average time per frame, 100-ns units (0: unknown)
  double FrameRate = 0;       // frames per second (0: unknown)
  std::string VideoCodec;     // FFmpeg's short names: "ffv1", "h264", ...
  std::string PixelFormat;    // "yuv420p", "gray", ...
  bool HasAudio = false;      // an audio stream with a decoder exists
  std::string AudioCodec;
  std::string SampleFormat;   // the source's sample format: "s16", "fltp", ...
  int32_t SampleRate = 0;
  int32_t Channels = 0;
  AudioFormat Pcm;            // the PCM the session hands out for that stream
};

// Reads the header of a video: its streams and their formats. Opens and closes the file.
VResult Probe(const std::string& Name, StreamInfo& Info);

// The one line the layer logs for every video it opens for decoding (category "VideoDecoder"):
// file, video codec, size, aspect, pixel format, frame rate, length, and the audio codec,
// sample rate, channels and sample format (or "no audio").
std::string DescribeStreams(const std::string& Name, const StreamInfo& Info);

// The display size for a coded size and an aspect ratio, the rule the frame targets follow:
// the coded size when AspectY is 0 or the ratio is 1:1; otherwise (AspectX / AspectY x Height,
// rounded half to even) x Height.
void DisplaySize(int32_t Width, int32_t Height, int32_t AspectX, int32_t AspectY, int32_t& OutWidth,
                 int32_t& OutHeight) noexcept;

// Keeps a display size within 8192 x 4320 pixels and 16384 a side, scaling both sides by the
// same factor (each at least 1): what a damaged aspect ratio may ask of the frame buffers.
void BoundDisplaySize(int32_t& Width, int32_t& Height) noexcept;

// ---- pictures -------------------------------------------------------------------------------

// One BGRA picture (pitch Width x 4) with its time span.
struct Picture {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;
  int64_t StartTime = 0;
  int64_t EndTime = 0;
};

// The picture shown at Position (100-ns units): the last frame starting at or before it. When
// the video ends before Position (or Position lies at its end) the last frame is taken; when
// Position lies before the first frame, the first. Logs the stream line. Info, when given,
// receives what Probe would answer.
VResult StillFrame(const std::string& Name, int64_t Position, Picture& Frame, StreamInfo* Info = nullptr);

// ---- decoding session -----------------------------------------------------------------------

// The demuxer and decoders of one video. The video and the sound are read independently:
// NextVideo answers the next frame, NextAudio the next block of sound, each in its own time
// order, so that a caller can hand sound on ahead of the pictures. Packets of the other stream
// read meanwhile wait in a queue of their own.
class Session {
 public:
  // A decoded frame. The pixels stay valid until the second following NextVideo (the session
  // converts into two buffers in turn), or until Seek.
  struct VideoFrame {
    const uint32_t* Pixels = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t StartTime = 0;
    int64_t EndTime = 0;
    int64_t Number = 0;  // frames handed out since opening or the last seek
  };
  // A decoded block of audio. The bytes stay valid until the next NextAudio or Seek; the caller
  // may change them in place. FormatChanged: the format differs from the previous block's
  // (always true for the first block after opening).
  struct AudioBlock {
    uint8_t* Data = nullptr;
    uint32_t Size = 0;
    AudioFormat Format;
    bool FormatChanged = false;
    int64_t StartTime = 0;
    int64_t EndTime = 0;
  };

  // Opens Name; WithAudio false leaves the audio stream alone. Logs the stream line. nullptr
  // with Result set on failure.
  static std::unique_ptr<Session> Open(const std::string& Name, bool WithAudio, VResult& Result);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const StreamInfo& Info() const noexcept;
  bool HasAudio() const noexcept;

  // Decodes the next frame: true, or false at the end of the video (also after a read or
  // decode error that ends it; LastError tells which, VR_OK at a plain end). After a seek,
  // frames starting before the target are skipped.
  bool NextVideo();
  const VideoFrame& Frame() const noexcept;
  // Decodes the next block of sound: true, or false when there is none now: at its end
  // (AudioEnded), or when finding it would mean queueing too much of the video first (try again
  // after taking frames). After a seek, sound before the target is skipped (a block across the
  // target is cut at it).
  bool NextAudio();
  bool AudioEnded() const noexcept;
  const AudioBlock& Audio() const noexcept;
  VResult LastError() const noexcept;

  // Moves to Target (100-ns units from the start, clamped at 0). False when the file cannot
  // seek; the position is then unchanged.
  bool Seek(int64_t Target);

 private:
  friend VResult Probe(const std::string& Name, StreamInfo& Info);
  struct Impl;
  explicit Session(std::unique_ptr<Impl> I);
  std::unique_ptr<Impl> FImpl;
};

}  // namespace qb::vid
