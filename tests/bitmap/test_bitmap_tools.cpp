/*
 * Checks the histogram, the colour conversions, the progress object and the font wrapper against
 * values worked out by hand. A histogram is filled level by level, then asked for percentiles and
 * statistics or drawn. The progress object is shared by the whole process, so a handler set on it
 * has to be taken off again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "bitmap/BitmapTools.h"
#include "bitmap/FontImp.h"
#include "platform/Fonts.h"

using namespace qb;

TEST(HistogramTest, PercentilesAndStatistics) {
  TKVHistogram h;
  EXPECT_EQ(h.GetPercentileLevel(50), 0);  // empty: 0, no division by zero
  int32_t n;
  uint8_t mn, mx, mode, median;
  double mean, sd, skew, kurt;
  h.GetStatistics(n, mn, mx, mode, median, mean, sd, skew, kurt);
  EXPECT_EQ(n, 0);
  // With no levels counted the minimum stays above the maximum, 255 and 0, so callers must look at
  // the count first.
  EXPECT_EQ(mn, 255);
  EXPECT_EQ(mx, 0);
  EXPECT_TRUE(std::isnan(mean));

  for (int i = 0; i < 10; ++i) h.Increment(255);
  EXPECT_EQ(h.GetPercentileLevel(100), 254);  // never 255
  EXPECT_EQ(h.GetPercentileLevel(0), 0);

  h.Clear();
  for (int v : {10, 20, 20, 30}) h.Increment(static_cast<uint8_t>(v));
  EXPECT_EQ(h.TotalCount(), 4);
  // Half of the four values is 2; the running count is 1 at level 10 and reaches 3 at level 20.
  EXPECT_EQ(h.GetPercentileLevel(50), 20);
  EXPECT_EQ(h.GetPercentileLevel(100), 30);
  h.GetStatistics(n, mn, mx, mode, median, mean, sd, skew, kurt);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(mn, 10);
  EXPECT_EQ(mx, 30);
  EXPECT_EQ(mode, 20);
  EXPECT_EQ(median, 20);
  EXPECT_DOUBLE_EQ(mean, 20);
  // The squared deviations 100 + 0 + 0 + 100 are divided by n - 1 = 3, while the kurtosis below
  // divides by n.
  EXPECT_NEAR(sd, std::sqrt(200.0 / 3), 1e-9);
  EXPECT_NEAR(skew, 0, 1e-12);
  EXPECT_NEAR(kurt, 2, 1e-9);  // m4 / v^2 = 50 * 4 / 4 / (50 * 50) * ... = 2
}

TEST(HistogramTest, DrawPaintsColumnsInTheClipRectangle) {
  platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});  // the labels' font
  TKVHistogram h;
  for (int i = 0; i < 5; ++i) h.Increment(0);
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(256, 50);
  b->Clear(0xFF123456);
  b->SetClipRect(TRect{0, 10, 256, 50});
  h.Draw(b.get());
  EXPECT_EQ(b->GetPixel(0, 11), 0xFF000000u);   // bin 0 full height, grey 0
  EXPECT_EQ(b->GetPixel(1, 5), 0xFF123456u);    // above the clip: untouched
  EXPECT_EQ(b->GetPixel(100, 26), 0xFFFF0000u);  // the second horizontal line at 2 * 40 / 5
  platform::UseSystemFonts();
}

TEST(BitmapToolsTest, ColourHelpers) {
  int32_t h, s, v, r, g, b;
  RGBToHSV(255, 0, 0, h, s, v);
  // Pure red reports its hue as 360, not 0.
  EXPECT_EQ(h, 360);
  EXPECT_EQ(s, 255);
  EXPECT_EQ(v, 255);
  HSVToRGB(360, 255, 255, r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  struct Case {
    int32_t r, g, b;
  } cases[] = {{0, 255, 0}, {0, 0, 255}, {200, 100, 50}, {17, 17, 17}, {0, 0, 0}};
  for (const Case& c : cases) {
    RGBToHSV(c.r, c.g, c.b, h, s, v);
    HSVToRGB(h, s, v, r, g, b);
    // The whole-number hue, saturation and value lose a little, hence the tolerance of 3.
    EXPECT_NEAR(r, c.r, 3);
    EXPECT_NEAR(g, c.g, 3);
    EXPECT_NEAR(b, c.b, 3);
  }
  // 200 x 1.5 = 300 stops at 255; 100 and 50 become 150 and 75, and the alpha stays.
  EXPECT_EQ(ScaleColorPercent(0x80C86432, 150), 0x80FF964Bu);

  std::array<uint8_t, 256> t;
  BrightnessContrastTable(t, 0, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
  BrightnessContrastTable(t, 0, 100);
  // Full contrast leaves a single step between 127 and 128.
  EXPECT_EQ(t[127], 0);
  EXPECT_EQ(t[128], 255);
  BrightnessContrastTable(t, 50, 0);
  EXPECT_EQ(t[0], 127);
  EXPECT_EQ(t[128], 255);
}

TEST(BitmapToolsTest, ProgressAndFontWrapper) {
  TBitmapProgress& p = BitmapProgress();
  EXPECT_EQ(p.MaxProgress, 100);
  int calls = 0;
  p.OnProgress = [&](TObject* sender) {
    EXPECT_EQ(sender, &p);
    EXPECT_EQ(p.GetProgress(), 40);
    ++calls;
  };
  p.SetProgress(40);
  EXPECT_EQ(calls, 1);
  // The handler refers to local variables, so it must not outlive this test.
  p.OnProgress = nullptr;

  TBitmapFont a, b;
  int changes = 0;
  b.OnChange = [&] { ++changes; };
  a.Name = "DejaVu Serif";
  a.SetSize(12);
  a.Style = TFontStyles{fsBold};
  a.PixelsPerInch = 120;
  Ref<IFont> fa(New<TFontImp>(&a)), fb(New<TFontImp>(&b));
  fb->Assign(fa.get());
  EXPECT_EQ(b.Name, "DejaVu Serif");
  // 12 points at 96 per inch are 12 x 96 / 72 = 16 pixels; the 120 set afterwards does not change
  // the height.
  EXPECT_EQ(b.Height, -16);
  EXPECT_EQ(b.Style, TFontStyles{fsBold});
  EXPECT_EQ(b.PixelsPerInch, 120);
  EXPECT_GT(changes, 0);
  const int before = changes;
  fb->SetFontPixelsPerInch(96);  // stored without a change notification
  EXPECT_EQ(changes, before);
}
