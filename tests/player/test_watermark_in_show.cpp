// The default watermark and pictures with an alpha channel as the software player draws them:
// on frames 1080 pixels high (16:9 and 4:3) the default watermark is a small mark in the top-right
// corner with the proportions of its picture, not a band over the frame's height, and the
// transparent rest of its picture leaves the slide below untouched; a picture's alpha channel is
// blended whether the picture is drawn plainly, faded or while a transition runs.
#include <cstdio>
#include <span>

#include "ShowFrames.h"
#include "core/Module.h"
#include "platform/ResourceStore.h"

namespace qb {
namespace {

using test::Box;
using test::Channel;
using test::Differs;
using test::FramesDir;
using WatermarkInShow = test::ShowFrames;

// The bounding box of the inked (not fully transparent) pixels of the default watermark picture.
Box InkOfDefaultWatermark(const std::string& Dir) {
  std::span<const unsigned char> data;
  Box ink;
  if (!platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, "KELVARONSENDERLOGO_DE.PNG", data)) return ink;
  const std::string file = Dir + "/watermark.png";
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return ink;
  std::fwrite(data.data(), 1, data.size(), f);
  std::fclose(f);
  TBitmap32Imp b;
  if (!test::ReadPng(file, b)) return ink;
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    for (int32_t x = 0; x < b.GetWidth(); ++x)
      if ((b.GetPixel(x, y) >> 24) > 32) ink.Add(x, y);
  return ink;
}

TEST_F(WatermarkInShow, DefaultWatermarkIsASmallUndistortedCornerMarkAt16To9And4To3) {
  const Box ink = InkOfDefaultWatermark(F.Dir);
  ASSERT_GT(ink.Count, 0) << "the default watermark's picture is embedded";
  struct Case {
    int32_t W, H;
  };
  for (const Case c : {Case{1920, 1080}, Case{1440, 1080}}) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    const std::vector<std::string> slide{Plain("slide.png", 640, 360, 0xFF406080u)};
    const std::vector<TColor32> with = Frame(slide, true, c.W, c.H, 2000);
    test::WritePng(FramesDir() + "/watermark_" + std::to_string(c.W) + "x" + std::to_string(c.H) + ".png", Last);
    const std::vector<TColor32> without = Frame(slide, false, c.W, c.H, 2000);
    ASSERT_EQ(with.size(), size_t(c.W) * size_t(c.H));
    ASSERT_EQ(without.size(), with.size());
    // The entry's box: 15.3 % of the width held to 140..197 pixels, the frame's height, 5 %
    // from the top and right edges.
    const int32_t boxW = std::clamp(int32_t(0.153 * c.W + 0.5), 140, 197);
    const int32_t boxRight = c.W - int32_t(0.05 * c.W + 0.5), boxLeft = boxRight - boxW, boxTop = int32_t(0.05 * c.H + 0.5);
    Box mark;
    int64_t inBox = 0;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W; ++x) {
        const size_t i = size_t(y) * size_t(c.W) + size_t(x);
        if (x >= boxLeft && x < boxRight && y >= boxTop) ++inBox;
        if (Differs(with[i], without[i])) mark.Add(x, y);
      }
    ASSERT_GT(mark.Count, 500) << "the watermark is drawn";
    // In the top-right corner, inside the entry's box.
    EXPECT_GE(mark.Left, boxLeft - 2);
    EXPECT_LE(mark.Right, boxRight + 1);
    EXPECT_GE(mark.Top, boxTop - 2);
    EXPECT_LE(mark.Top, boxTop + 20);
    // A small mark, not a band down the frame: the rest of the box shows the slide unchanged.
    EXPECT_LT(mark.Height(), 0.12 * c.H);
    EXPECT_LT(double(mark.Count), 0.1 * double(inBox));
    // Undistorted: the drawn mark has the proportions of the picture's ink.
    const double drawn = mark.Width() / mark.Height(), designed = ink.Width() / ink.Height();
    EXPECT_NEAR(drawn / designed, 1.0, 0.06) << "drawn " << mark.Width() << " x " << mark.Height() << ", ink "
                                             << ink.Width() << " x " << ink.Height();
  }
}

TEST_F(WatermarkInShow, AlphaPictureBlendsOverTheSlideBelowPlainFadedAndInATransition) {
  // 160 x 90 over a 320 x 180 frame: the left side opaque red, then a half transparent band,
  // the right side transparent.
  TBitmap32Imp a;
  a.SetSize(160, 90);
  for (int32_t y = 0; y < 90; ++y)
    for (int32_t x = 0; x < 160; ++x) a.SetPixel(x, y, x < 70 ? 0xFFFF0000u : (x < 90 ? 0x80FF0000u : 0x00000000u));
  const std::string file = F.Dir + "/alpha.png";
  ASSERT_TRUE(test::WritePng(file, a));
  // The same picture as a resource of the program, opened by a name that is no file (as the
  // default watermark is).
  static std::vector<unsigned char> bytes;
  {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int c;
    bytes.clear();
    while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(in);
  }
  platform::ResourceStore::Instance().Add(HInstance(), "RCDATA", "QBTESTALPHA.PNG", bytes.data(), bytes.size());
  const std::string resource = "*resource\\type=RT_RCDATA\\name=QBTESTALPHA.PNG";
  const std::string ground = Plain("ground.png", 160, 90, 0xFF20C040u);
  struct Case {
    const char* Name;
    const std::string* Picture;
    bool Fade;
    bool Transition;
    int32_t Time;
  };
  for (const Case c : {Case{"plain", &file, false, false, 3000}, Case{"faded", &file, true, false, 3000},
                       Case{"in a cross-fade", &file, false, true, 500},
                       Case{"a resource, plain", &resource, false, false, 3000},
                       Case{"a resource, faded", &resource, true, false, 3000}}) {
    SCOPED_TRACE(c.Name);
    TTransitionPlugin* fade = nullptr;
    if (c.Transition) {
      fade = New<TAlphablendingTransitionPlugin>();
      fade->SetDuration(1000);
    }
    const std::vector<TColor32> f = Frame({ground, *c.Picture}, false, 320, 180, c.Time, fade, c.Fade);
    ASSERT_EQ(f.size(), size_t(320 * 180));
    const TColor32 right = f[90 * 320 + 280], middle = f[90 * 320 + 160], left = f[90 * 320 + 40];
    // The transparent side shows the slide below as it is.
    EXPECT_FALSE(Differs(right, 0xFF20C040u)) << std::hex << right;
    // The half-transparent band mixes both; the opaque side is red as far as the picture is.
    EXPECT_GT(Channel(middle, 16), 0x40) << std::hex << middle;
    EXPECT_GT(Channel(middle, 8), 0x30) << std::hex << middle;
    EXPECT_GT(Channel(left, 16), 0x70) << std::hex << left;
    if (!c.Fade && !c.Transition) {
      EXPECT_FALSE(Differs(left, 0xFFFF0000u)) << std::hex << left;
    }
  }
}

}  // namespace
}  // namespace qb
