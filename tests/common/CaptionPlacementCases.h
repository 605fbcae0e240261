#pragma once
// The cases of a picture's caption of several lines at its default place, and what a frame must
// show of it: every line's ink on the picture's rectangle, each line drawn once (one band of ink
// rows per line, all bands of one height). Shared by the players' and the designer's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace qb::test {

struct TCaptionPlacementCase {
  std::string Name;
  int32_t Lines;         // 1 to 3
  const char* Break;     // between the lines: "\n" or "\r\n"
  int32_t PictureWidth;  // the picture's size (its shape: 3:2 or 16:9)
  int32_t PictureHeight;
  int32_t ScreenWidth;  // the screen (or the designer's view) the show's 4:3 frame is fitted into
  int32_t ScreenHeight;
};

// Capitals only: no descender of one line meets the next line's ink, so the lines' rows of ink
// stay apart.
inline std::string CaptionOfLines(int32_t Lines, const std::string& Break) {
  static const char* const kLines[] = {"FIRST LINE", "SECOND LINE", "THIRD LINE"};
  std::string text;
  for (int32_t i = 0; i < Lines; ++i) text += (i ? Break : std::string()) + kLines[i];
  return text;
}

// 1, 2 and 3 lines (LF and CR LF) on a 3:2 and a 16:9 picture, in the default 4:3 frame on a 4:3
// screen and on a 16:9 screen (pillarboxed).
inline std::vector<TCaptionPlacementCase> CaptionPlacementCases() {
  std::vector<TCaptionPlacementCase> cases;
  static const struct {
    const char* Name;
    int32_t W, H;
  } kPictures[] = {{"3:2", 480, 320}, {"16:9", 480, 270}};
  static const struct {
    const char* Name;
    int32_t W, H;
  } kScreens[] = {{"4:3 screen", 400, 300}, {"16:9 screen", 640, 360}};
  for (const auto& screen : kScreens)
    for (const auto& picture : kPictures)
      for (int32_t lines = 1; lines <= 3; ++lines)
        for (const char* brk : {"\n", "\r\n"}) {
          if (lines == 1 && brk[0] == '\r') continue;  // one line has no break
          const std::string name = std::to_string(lines) +
                                   (lines == 1       ? " line"
                                    : brk[0] == '\r' ? " lines (CR LF)"
                                                     : " lines (LF)") +
                                   " on a " + picture.Name + " picture, " + screen.Name;
          cases.push_back({name, lines, brk, picture.W, picture.H, screen.W, screen.H});
        }
  return cases;
}

// What a caption left in a frame: the pixels that differ from the same frame without it.
struct TCaptionInk {
  int32_t PictureLeft = -1, PictureTop = -1, PictureRight = -1, PictureBottom = -1;  // right, bottom exclusive
  int64_t Ink = 0;                                                                   // pixels the caption changed
  int64_t OffPicture = 0;                          // of them outside the picture's rectangle
  std::vector<std::pair<int32_t, int32_t>> Bands;  // runs of rows with ink: first row and count

  std::string Describe() const {
    std::ostringstream s;
    s << "picture (" << PictureLeft << ", " << PictureTop << ")-(" << PictureRight << ", " << PictureBottom << "), ink "
      << Ink << " pixels, " << OffPicture << " off the picture, rows of ink:";
    for (const auto& [first, count] : Bands) s << " " << first << "+" << count;
    return s.str();
  }
};

inline bool CaptionPixelsDiffer(uint32_t A, uint32_t B, int32_t Tolerance) {
  for (int32_t shift : {0, 8, 16})
    if (std::abs(int32_t((A >> shift) & 0xFF) - int32_t((B >> shift) & 0xFF)) > Tolerance) return true;
  return false;
}

// With and Without are W x H frames (0xAARRGGBB) of the same show with and without the caption;
// the picture is the box of Without's pixels near PictureColour.
inline TCaptionInk FindCaptionInk(const uint32_t* With, const uint32_t* Without, int32_t W, int32_t H,
                                  uint32_t PictureColour) {
  TCaptionInk r;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      if (CaptionPixelsDiffer(Without[size_t(y) * size_t(W) + size_t(x)], PictureColour, 12)) continue;
      if (r.PictureLeft < 0 || x < r.PictureLeft) r.PictureLeft = x;
      if (r.PictureTop < 0) r.PictureTop = y;
      r.PictureRight = std::max(r.PictureRight, x + 1);
      r.PictureBottom = y + 1;
    }
  for (int32_t y = 0; y < H; ++y) {
    int32_t row = 0;
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = size_t(y) * size_t(W) + size_t(x);
      if (!CaptionPixelsDiffer(With[i], Without[i], 24)) continue;
      ++row;
      ++r.Ink;
      r.OffPicture += x < r.PictureLeft || x >= r.PictureRight || y < r.PictureTop || y >= r.PictureBottom;
    }
    if (row < 2) continue;
    if (!r.Bands.empty() && r.Bands.back().first + r.Bands.back().second == y)
      ++r.Bands.back().second;
    else
      r.Bands.emplace_back(y, 1);
  }
  return r;
}

// The checks of one case: ink on the picture only, one band per line, every band as high as the
// others (a line drawn twice, offset, makes its band higher or adds one).
inline void ExpectCaptionOnPicture(const TCaptionInk& Ink, int32_t Lines) {
  ASSERT_GE(Ink.PictureLeft, 0) << "no picture in the frame";
  EXPECT_GT(Ink.Ink, 100 * Lines) << "the caption is missing: " << Ink.Describe();
  EXPECT_EQ(Ink.OffPicture, 0) << "caption ink off the picture: " << Ink.Describe();
  ASSERT_EQ(static_cast<int32_t>(Ink.Bands.size()), Lines) << Ink.Describe();
  int32_t low = Ink.Bands.front().second, high = low;
  for (const auto& band : Ink.Bands) {
    low = std::min(low, band.second);
    high = std::max(high, band.second);
  }
  EXPECT_LE(high - low, 3) << "a line drawn more than once: " << Ink.Describe();
}

}  // namespace qb::test
