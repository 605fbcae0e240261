#pragma once
// What the video object's tests add to the shared clips: a file that is no video, and the grey
// pixel of a clip's frame.
#include <cstdio>
#include <string>

#include "media_video/VideoTestSupport.h"

namespace qb::test {

// The video object's tests use the decoder tests' clips (made once per program).
using VideoClips = DecoderClips;

// A file named like a video that holds no video (made once in the clips' folder).
inline const std::string& GarbageVideo() {
  static const std::string name = [] {
    const std::string n = VideoClips::Get().Dir() / "garbage.avi";
    if (FILE* f = std::fopen(n.c_str(), "wb")) {
      for (int i = 0; i < 4096; ++i) std::fputc((i * 37) & 0xFF, f);
      std::fclose(f);
    }
    return n;
  }();
  return name;
}

inline uint32_t ClipPixel(int64_t Frame) {
  const uint32_t g = ClipGrey(Frame);
  return 0xFF000000u | g << 16 | g << 8 | g;
}

}  // namespace qb::test
