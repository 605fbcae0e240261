// The preview view's routines without a window: time values and their texts, the time field's
// milliseconds, and the raster drawn over the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "bitmap/Bitmap32.h"
#include "designbase/PreviewRaster.h"
#include "designbase/PreviewTimeValues.h"

namespace qb {
namespace {

double Ms(int64_t Milliseconds) { return ComposeDateTime(static_cast<double>(Milliseconds), 0, 0, 0, 0); }

TEST(PreviewTimeValues, LayoutsOfOneHourTwoMinutesThreeSecondsAndChange) {
  struct Case {
    int32_t Layout;
    int64_t Ms;
    const char* Text;
  };
  const Case cases[] = {
      {0, 3723456, "01:02:03.456"}, {1, 3723456, "01:02:03:456"}, {2, 3723456, "62:03.456"},
      {3, 3723456, "62:03.45"},     {4, 3723456, "01:02:03.45"},  {0, 0, ""},
      {0, 456, "456"},              {0, 3456, "03.456"},          {0, 60000, "01:00.000"},
      {0, 3600000, "01:00:00.000"}, {2, 0, "00:00.000"},          {2, 90061001, "1501:01.001"},
      {4, 90061001, "25:01:01.00"}, {7, 3723456, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTimeValue(c.Layout, Ms(c.Ms)), c.Text) << "layout " << c.Layout << ", " << c.Ms << " ms";
}

TEST(PreviewTimeValues, EveryWholeMillisecondDecodesExactly) {
  // Truncating the binary fraction of a day loses a millisecond for many values (3,723,456 ms
  // showed as ".455"); the parts must come back exactly over a long range.
  for (int64_t ms = 0; ms < 4000000; ms += 7) {
    const TDecodedTime t = DecodeTimeValue(Ms(ms));
    const int64_t back = (((t.Days * 24 + t.Hours) * 60 + t.Minutes) * 60 + t.Seconds) * 1000 + t.Milliseconds;
    ASSERT_EQ(back, ms);
  }
  const TDecodedTime neg = DecodeTimeValue(-Ms(3723456));
  EXPECT_EQ(neg.Hours, 1);
  EXPECT_EQ(neg.Milliseconds, 456);
  const TDecodedTime day = DecodeTimeValue(ComposeDateTime(5, 4, 3, 2, 1));
  EXPECT_EQ(day.Days, 1);
  EXPECT_EQ(day.Hours, 2);
  EXPECT_EQ(day.Minutes, 3);
  EXPECT_EQ(day.Seconds, 4);
  EXPECT_EQ(day.Milliseconds, 5);
}

TEST(PreviewTimeValues, TheTimeFieldRoundsToHundredthsAndWholeMilliseconds) {
  const std::pair<double, int32_t> cases[] = {{2.01, 2010}, {1.504, 1500}, {1.506, 1510}, {0.0, 0},
                                              {0.29, 290},  {4.35, 4350},  {99999, 99999000}, {0.125, 120}};
  for (auto [seconds, ms] : cases) EXPECT_EQ(TimeFieldMilliseconds(seconds), ms) << seconds;
}

class PreviewRasterTest : public ::testing::Test {
 protected:
  PreviewRasterTest() {
    Canvas->SetSize(220, 140);
    Canvas->Clear(0xFF808080);
    Info.BackgroundBitmap = Canvas.get();
    Info.TargetObjectRect = TRect{10, 20, 210, 120};
    Raster.HorzRasterList().Add(0.0);
    Raster.HorzRasterList().Add(0.25);
    Raster.HorzRasterList().Add(0.5);
    Raster.VertRasterList().Add(0.5);
    Raster.VertRasterList().Add(0.75);
  }
  Owned<TBitmap32Imp> Canvas = NewOwned<TBitmap32Imp>();
  TVisualDesignHelperInfo Info;
  TPreviewRaster Raster;
};

TEST_F(PreviewRasterTest, TheCentreCrossIsOpaqueAndTheOtherLinesTranslucent) {
  Raster.Enabled = true;
  Raster.DrawRaster(Info);
  // The vertical centre line at x = 110 from y = 20: three white, three black pixels.
  for (int y = 20; y < 26; ++y) EXPECT_EQ(Canvas->GetPixel(110, y), y < 23 ? 0xFFFFFFFFu : 0xFF000000u) << y;
  // The horizontal centre line at y = 70 from x = 10.
  for (int x = 10; x < 16; ++x) EXPECT_EQ(Canvas->GetPixel(x, 70), x < 13 ? 0xFFFFFFFFu : 0xFF000000u) << x;
  // The line at 0.25 (x = 60) and at 0.75 (y = 95): grey blended towards white or black, never
  // replaced.
  for (TColor32 c : {Canvas->GetPixel(60, 30), Canvas->GetPixel(60, 33), Canvas->GetPixel(30, 95), Canvas->GetPixel(33, 95)}) {
    EXPECT_NE(c, 0xFF808080u);
    EXPECT_NE(c, 0xFFFFFFFFu);
    EXPECT_NE(c, 0xFF000000u);
  }
  // Nothing outside the lines.
  EXPECT_EQ(Canvas->GetPixel(100, 50), 0xFF808080u);
  EXPECT_EQ(Canvas->GetPixel(5, 5), 0xFF808080u);
}

TEST_F(PreviewRasterTest, AHiddenRasterAndTheRulerDrawNothing) {
  Raster.Enabled = false;
  Raster.DrawRaster(Info);
  Raster.Enabled = true;
  Raster.DrawRuler(Info);
  for (int y = 0; y < Canvas->GetHeight(); ++y)
    for (int x = 0; x < Canvas->GetWidth(); ++x) ASSERT_EQ(Canvas->GetPixel(x, y), 0xFF808080u) << x << "," << y;
}

TEST_F(PreviewRasterTest, SettingsAndFrameSetUpTheSnapLines) {
  Raster.ApplySettings(0.4, 12, true);
  EXPECT_DOUBLE_EQ(Raster.RasterStrength, 0.4);
  EXPECT_EQ(Raster.RasterSize, 12);
  EXPECT_TRUE(Raster.Enabled);
  Raster.SetupForFrame(true, 1280, 720);
  EXPECT_GE(Raster.HorzRasterList().IndexOf(0.5), 0);
  EXPECT_GE(Raster.VertRasterList().IndexOf(0.5), 0);
  EXPECT_DOUBLE_EQ(Raster.MaxMagneticRegion, std::abs(Raster.ClipRect.Left) / 4);
}

}  // namespace
}  // namespace qb
