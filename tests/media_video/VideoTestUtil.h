#pragma once
// What the video tests share: clips made once per test program (encoding is the slow part) and
// the grey pixel of a clip's frame.
#include <gtest/gtest.h>

#include <string>

#include "common/TempFolders.h"
#include "common/VideoClip.h"

namespace qb::test {

struct VideoClips {
  TempDir Dir{"video-object"};
  std::string Clip10;  // 10 s at 25 frames per second, 64 x 36, stereo 16-bit sound at 44100
  std::string Clip1;   // 1 s, the same kind
  std::string Wide;    // 720 x 576 with a 16:9 picture, 2 s, no sound
  std::string Garbage;  // a file that is no video

  VideoClips() {
    Clip10 = Dir / "clip10.mkv";
    MakeClip(Clip10);
    ClipSpec one;
    one.Frames = 25;
    Clip1 = Dir / "clip1.mkv";
    MakeClip(Clip1, one);
    ClipSpec wide;
    wide.Width = 720;
    wide.Height = 576;
    wide.SarNum = 64;
    wide.SarDen = 45;
    wide.Frames = 50;
    wide.Audio = false;
    Wide = Dir / "wide.mkv";
    MakeClip(Wide, wide);
    Garbage = Dir / "garbage.avi";
    FILE* f = std::fopen(Garbage.c_str(), "wb");
    for (int i = 0; i < 4096; ++i) std::fputc((i * 37) & 0xFF, f);
    std::fclose(f);
  }
  // Made at the first request and removed when the program ends.
  static VideoClips& Get() {
    static VideoClips clips;
    return clips;
  }
};

inline uint32_t ClipPixel(int64_t Frame) {
  const uint32_t g = ClipGrey(Frame);
  return 0xFF000000u | g << 16 | g << 8 | g;
}

}  // namespace qb::test
