#pragma once
// Drives the video layer and the video picture over untrusted bytes: the first byte picks the
// file's extension, the rest is the file. The header is probed, the still picture taken, a
// decoding session reads a few frames and sound blocks, moves to the middle and reads again,
// and the video picture class loads the file by name and from a memory stream. Any step may
// fail; a frame or picture that is answered has a size and as many pixels as it claims.
// Anything else (a crash, a hang, a leak, another exception) is a fault. Large frames take fewer of
// these ways (see RunVideoFile).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzFiles.h"
#include "media/video/VideoImage.h"
#include "platform/video/VideoLayer.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline constexpr const char* kVideoExtensions[] = {".avi", ".mkv", ".mp4", ".mpg", ".mov", ".wmv", ".webm", ".gif"};

inline void CheckVideoPicture(const vid::Picture& P) {
  if (P.Width <= 0 || P.Height <= 0 || P.Pixels.size() != static_cast<std::size_t>(P.Width) * P.Height)
    std::abort();
}

inline void RunVideoSession(const std::string& Path, int FramesPerPass, int Passes) {
  vid::VResult result = vid::VR_OK;
  std::unique_ptr<vid::Session> s = vid::Session::Open(Path, true, result);
  if (!s) return;
  const int64_t length = s->Info().Length;
  for (int pass = 0; pass < Passes; ++pass) {
    for (int i = 0; i < FramesPerPass && s->NextVideo(); ++i) {
      const vid::Session::VideoFrame& f = s->Frame();
      if (!f.Pixels || f.Width <= 0 || f.Height <= 0) std::abort();
      // The first and the last pixel of the frame must be readable.
      volatile uint32_t edge = f.Pixels[0] ^ f.Pixels[static_cast<std::size_t>(f.Width) * f.Height - 1];
      (void)edge;
    }
    if (s->HasAudio())
      for (int i = 0; i < 6 && s->NextAudio(); ++i) {
        const vid::Session::AudioBlock& a = s->Audio();
        if (a.Size > 0 && !a.Data) std::abort();
        if (a.Size > 0) {
          volatile uint8_t edge = a.Data[0] ^ a.Data[a.Size - 1];
          (void)edge;
        }
      }
    if (Passes == 1 || !s->Seek(length > 0 ? length / 2 : 10'000'000)) return;
  }
}

inline void RunVideoFile(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const char* ext = kVideoExtensions[data[0] % std::size(kVideoExtensions)];
  const std::string path = WriteFuzzFile(std::string("video") + ext, data + 1, size - 1);
  vid::StreamInfo info;
  if (vid::Probe(path, info) != vid::VR_OK) return;
  (void)vid::DescribeStreams(path, info);
  // Each reader opens a session of its own, and each session sets up zeroed frame buffers of the
  // full size: 52 KB of H.264 can declare 60 frames of 4096 x 4096 (64 MB a frame) and took 21-34 s
  // under the sanitizers. Frames over 1 MP are read one a pass, the still is taken from the start
  // and the video picture is loaded by name only; over 4 MP one session reads the first frame and
  // stops (a move to the middle decodes every frame before it). Smaller videos go every way.
  const int64_t pixels = int64_t{info.Width} * info.Height;
  const bool large = pixels > 1024 * 1024, huge = pixels > 4 * 1024 * 1024;
  if (huge) {
    RunVideoSession(path, 1, 1);
    return;
  }
  vid::Picture still;
  if (vid::StillFrame(path, large ? 0 : 15'000'000, still) == vid::VR_OK) CheckVideoPicture(still);
  RunVideoSession(path, large ? 1 : 6, 2);
  Owned<TVideoImage> image(New<TVideoImage>());
  try {
    image->LoadFromFile(path);
    if (image->GetWidth() <= 0 || image->GetHeight() <= 0) std::abort();
  } catch (const EInvalidGraphic&) {
  }
  if (large) return;
  TMemoryStream mem;
  mem.WriteBuffer(data + 1, static_cast<int32_t>(size - 1));
  mem.SetPosition(0);
  Owned<TVideoImage> fromStream(New<TVideoImage>());
  try {
    fromStream->LoadFromStream(mem);
  } catch (const EInvalidGraphic&) {
  }
}

}  // namespace qb::fuzz
