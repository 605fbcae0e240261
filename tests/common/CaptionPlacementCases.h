#pragma once
// The cases of a picture's caption of several lines at its default place, and what a frame must
// show of it: every line's ink (descenders and the font effect included) on the picture's
// rectangle with a margin, the last line as far above the picture's bottom as a single line is,
// each line drawn once (one band of ink rows per line, all bands of one height). Shared by the
// players' and the designer's tests.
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
  int32_t Lines;         // 1 to 6 typed lines; 0: one long line the program wraps
  const char* Break;     // between the typed lines: "\n" or "\r\n"
  int32_t PictureWidth;  // the picture's size (its shape)
  int32_t PictureHeight;
  int32_t ScreenWidth;  // the screen (or the designer's view) the show's 4:3 frame is fitted into
  int32_t ScreenHeight;
  // The picture comes in by a transition: every frame from its start on is looked at.
  bool Transition = false;
  // The picture and screen of the case, the same for every count of lines.
  std::string Shape;
};

// Small letters without ascenders, each line with descenders: the descenders are the lowest ink of
// a line, and one line's descenders stay apart from the next line's letters, so that the lines'
// rows of ink stay apart and every band is as high as the others.
inline const char* const kCaptionLines[] = {"gray puppy", "grungy soup", "sappy geese",
                                            "pray once more", "many navy guys", "soggy group"};

inline std::string CaptionOfLines(int32_t Lines, const std::string& Break) {
  if (Lines <= 0) {
    // One line too long for the caption's width: wrapped to three lines on a 4:3 picture.
    std::string text;
    for (const char* line : kCaptionLines) text += (text.empty() ? "" : " ") + std::string(line);
    return text;
  }
  std::string text;
  for (int32_t i = 0; i < Lines; ++i) text += (i ? Break : std::string()) + kCaptionLines[i];
  return text;
}

// 1 to 6 lines (LF; three also CR LF) and a wrapped line on a 4:3, 3:2, 2:3 (portrait), square,
// 16:9 and 3:1 (very wide) picture in the default 4:3 frame on a 4:3 screen; 1, 3, 4 and 6 lines
// and the wrapped one on a 4:3 and a 16:9 picture on a 16:9 screen (pillarboxed). The first case of
// every shape is its single line.
inline std::vector<TCaptionPlacementCase> CaptionPlacementCases() {
  std::vector<TCaptionPlacementCase> cases;
  struct TSize {
    const char* Name;
    int32_t W, H;
  };
  static const TSize kPictures[] = {{"4:3", 400, 300},      {"3:2", 480, 320},      {"portrait 2:3", 320, 480},
                                    {"square", 400, 400},   {"16:9", 480, 270},     {"very wide 3:1", 600, 200}};
  static const TSize kScreens[] = {{"4:3 screen", 400, 300}, {"16:9 screen", 640, 360}};
  for (const TSize& screen : kScreens)
    for (const TSize& picture : kPictures) {
      const bool wide = screen.W * 3 != screen.H * 4;
      if (wide && picture.W * 3 != picture.H * 4 && picture.W * 9 != picture.H * 16) continue;
      const std::string shape = std::string(picture.Name) + " picture, " + screen.Name;
      for (int32_t lines = 1; lines <= 7; ++lines)
        for (const char* brk : {"\n", "\r\n"}) {
          const bool wrapped = lines == 7;
          if (brk[0] == '\r' && lines != 3) continue;  // one case of CR LF per shape
          if (wide && (lines == 2 || lines == 5)) continue;
          const std::string name = (wrapped      ? std::string("wrapped line")
                                    : lines == 1 ? std::string("1 line")
                                                 : std::to_string(lines) + (brk[0] == '\r' ? " lines (CR LF)" : " lines")) +
                                   " on a " + shape;
          cases.push_back({name, wrapped ? 0 : lines, brk, picture.W, picture.H, screen.W, screen.H, false, shape});
        }
    }
  return cases;
}

// The picture comes in by a transition of 1 s: four and six lines and the wrapped line on a 4:3,
// a 3:2 and a 16:9 picture in the default 4:3 frame on a 4:3 screen.
inline std::vector<TCaptionPlacementCase> CaptionTransitionCases() {
  std::vector<TCaptionPlacementCase> cases;
  static const struct {
    const char* Name;
    int32_t W, H;
  } kPictures[] = {{"4:3", 400, 300}, {"3:2", 480, 320}, {"16:9", 480, 270}};
  for (const auto& picture : kPictures)
    for (int32_t lines : {1, 4, 6, 0}) {
      const std::string shape = std::string(picture.Name) + " picture coming in, 4:3 screen";
      const std::string name = (lines == 0 ? std::string("wrapped line")
                                : lines == 1 ? std::string("1 line")
                                             : std::to_string(lines) + " lines") +
                               " on a " + shape;
      cases.push_back({name, lines, "\n", picture.W, picture.H, 400, 300, true, shape});
    }
  return cases;
}

// What a caption left in a frame: the pixels that differ from the same frame without it.
struct TCaptionInk {
  int32_t PictureLeft = -1, PictureTop = -1, PictureRight = -1, PictureBottom = -1;  // right, bottom exclusive
  int64_t Ink = 0;                                                                   // pixels the caption changed
  int64_t OffPicture = 0;                          // of them outside the picture's rectangle
  int32_t InkLeft = -1, InkTop = -1, InkRight = -1, InkBottom = -1;  // their box (right, bottom exclusive)
  std::vector<std::pair<int32_t, int32_t>> Bands;  // runs of rows with ink: first row and count

  // The rows between the lowest ink and the picture's bottom edge.
  int32_t BottomGap() const { return PictureBottom - InkBottom; }

  std::string Describe() const {
    std::ostringstream s;
    s << "picture (" << PictureLeft << ", " << PictureTop << ")-(" << PictureRight << ", " << PictureBottom << "), ink "
      << Ink << " pixels in (" << InkLeft << ", " << InkTop << ")-(" << InkRight << ", " << InkBottom << "), "
      << OffPicture << " off the picture, rows of ink:";
    for (const auto& [first, count] : Bands) s << " " << first << "+" << count;
    return s.str();
  }
};

inline bool CaptionPixelsDiffer(uint32_t A, uint32_t B, int32_t Tolerance) {
  for (int32_t shift : {0, 8, 16})
    if (std::abs(int32_t((A >> shift) & 0xFF) - int32_t((B >> shift) & 0xFF)) > Tolerance) return true;
  return false;
}

// The box of the pixels of a W x H frame (0xAARRGGBB) near PictureColour: left, top, right, bottom
// (right and bottom exclusive; all -1 when there are none).
inline std::vector<int32_t> FindPictureBox(const uint32_t* Frame, int32_t W, int32_t H, uint32_t PictureColour) {
  std::vector<int32_t> r{-1, -1, -1, -1};
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      if (CaptionPixelsDiffer(Frame[size_t(y) * size_t(W) + size_t(x)], PictureColour, 12)) continue;
      if (r[0] < 0 || x < r[0]) r[0] = x;
      if (r[1] < 0) r[1] = y;
      r[2] = std::max(r[2], x + 1);
      r[3] = y + 1;
    }
  return r;
}

// With and Without are W x H frames (0xAARRGGBB) of the same show with and without the caption;
// the picture is the box of Picture (a frame where it is shown whole, by default Without) near
// PictureColour. Tolerance: how far a channel differs where the caption left ink.
inline TCaptionInk FindCaptionInk(const uint32_t* With, const uint32_t* Without, int32_t W, int32_t H,
                                  uint32_t PictureColour, const uint32_t* Picture = nullptr, int32_t Tolerance = 24) {
  TCaptionInk r;
  const std::vector<int32_t> box = FindPictureBox(Picture ? Picture : Without, W, H, PictureColour);
  r.PictureLeft = box[0];
  r.PictureTop = box[1];
  r.PictureRight = box[2];
  r.PictureBottom = box[3];
  for (int32_t y = 0; y < H; ++y) {
    int32_t row = 0;
    for (int32_t x = 0; x < W; ++x) {
      const size_t i = size_t(y) * size_t(W) + size_t(x);
      if (!CaptionPixelsDiffer(With[i], Without[i], Tolerance)) continue;
      ++row;
      ++r.Ink;
      r.OffPicture += x < r.PictureLeft || x >= r.PictureRight || y < r.PictureTop || y >= r.PictureBottom;
      if (r.InkLeft < 0 || x < r.InkLeft) r.InkLeft = x;
      if (r.InkTop < 0) r.InkTop = y;
      r.InkRight = std::max(r.InkRight, x + 1);
      r.InkBottom = y + 1;
    }
    if (row < 2) continue;
    if (!r.Bands.empty() && r.Bands.back().first + r.Bands.back().second == y)
      ++r.Bands.back().second;
    else
      r.Bands.emplace_back(y, 1);
  }
  return r;
}

// The margin every caption keeps to its picture's edges: 2 % of the picture's height, at least 2
// pixels.
inline int32_t CaptionMargin(const TCaptionInk& Ink) {
  return std::max(2, (Ink.PictureBottom - Ink.PictureTop) / 50);
}

// The ink lies on the picture and keeps the margin to each of its edges.
inline void ExpectCaptionInkWithMargin(const TCaptionInk& Ink) {
  ASSERT_GE(Ink.PictureLeft, 0) << "no picture in the frame";
  if (Ink.Ink == 0) return;
  EXPECT_EQ(Ink.OffPicture, 0) << "caption ink off the picture: " << Ink.Describe();
  const int32_t m = CaptionMargin(Ink);
  EXPECT_GE(Ink.InkLeft - Ink.PictureLeft, m) << "caption ink at the picture's left edge: " << Ink.Describe();
  EXPECT_GE(Ink.PictureRight - Ink.InkRight, m) << "caption ink at the picture's right edge: " << Ink.Describe();
  EXPECT_GE(Ink.InkTop - Ink.PictureTop, m) << "caption ink at the picture's top edge: " << Ink.Describe();
  EXPECT_GE(Ink.BottomGap(), m) << "caption ink at the picture's bottom edge: " << Ink.Describe();
}

// The checks of one case's frame at rest: ink on the picture with the margin, one band per line
// (Lines 0: a wrapped line, at least two), every band as high as the others (a line drawn twice,
// offset, makes its band higher or adds one), and, when SingleLineGap is not negative, the last
// line as far above the picture's bottom as a single line's (within 2 pixels).
inline void ExpectCaptionOnPicture(const TCaptionInk& Ink, int32_t Lines, int32_t SingleLineGap = -1) {
  ASSERT_GE(Ink.PictureLeft, 0) << "no picture in the frame";
  EXPECT_GT(Ink.Ink, 100 * std::max(Lines, 2)) << "the caption is missing: " << Ink.Describe();
  ExpectCaptionInkWithMargin(Ink);
  if (Lines > 0) {
    ASSERT_EQ(static_cast<int32_t>(Ink.Bands.size()), Lines) << Ink.Describe();
  } else {
    ASSERT_GE(Ink.Bands.size(), 2u) << "the long line is not wrapped: " << Ink.Describe();
  }
  int32_t low = Ink.Bands.front().second, high = low;
  for (const auto& band : Ink.Bands) {
    low = std::min(low, band.second);
    high = std::max(high, band.second);
  }
  EXPECT_LE(high - low, 3) << "a line drawn more than once: " << Ink.Describe();
  if (SingleLineGap >= 0) {
    EXPECT_NEAR(Ink.BottomGap(), SingleLineGap, 2)
        << "the last line is not as far above the picture's bottom as a single line: " << Ink.Describe();
  }
}

}  // namespace qb::test
