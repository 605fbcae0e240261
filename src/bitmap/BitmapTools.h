#pragma once
// Small building blocks of the bitmap layer: the 256-bin histogram with percentiles,
// statistics and a drawing of itself, HSV and brightness/contrast helpers, percentage scaling of
// a colour, and the program's bitmap progress holder. (The bitmap's font as IFont is
// bitmap/FontImp.h.)
#include <array>
#include <cstdint>

#include "bitmap/Bitmap32.h"

namespace qb {

using TKVHistogramArray = std::array<int32_t, 256>;

enum TKVHistogramChannel : uint8_t { hgcRed, hgcGreen, hgcBlue, hgcValue, hgcIntensity };
enum TKVHistogramChannelCombineMode : uint8_t { hgccmMin, hgccmMiddle, hgccmMax, hgccmSeparate };

class TKVHistogram : public TObject {
  QB_CLASS(TKVHistogram, TObject)
 public:
  TKVHistogram() { Clear(); }
  void Clear() { FFrequency.fill(0); }
  void Increment(uint8_t Index) { ++FFrequency[Index]; }
  int32_t TotalCount() const;
  // The first bin at which the running share of the counts reaches Percentile (0..100); 254
  // when none does before the last bin (never 255); 0 for an empty histogram.
  uint8_t GetPercentileLevel(double Percentile) const;
  // Minimum 255 and Maximum 0 when empty; Mean NaN when N is 0; see the class documentation of
  // each value in BitmapTools.cpp.
  void GetStatistics(int32_t& N, uint8_t& Minimum, uint8_t& Maximum, uint8_t& Mode, uint8_t& Median, double& Mean,
                     double& StandardDeviation, double& Skewness, double& Kurtosis) const;
  // Draws the histogram into the clip rectangle of Canvas: grey columns, red ticks, lines and
  // labels.
  void Draw(TBitmap32* Canvas) const;
  const TKVHistogramArray& Frequency() const noexcept { return FFrequency; }

 private:
  TKVHistogramArray FFrequency;
};

// Red, green and blue become Round(Percent x channel / 100), at most 255; alpha kept.
TColor32 ScaleColorPercent(TColor32 Color, double Percent) noexcept;
// Integer HSV: H in degrees (pure red gives 360), S and V 0..255.
void RGBToHSV(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& V) noexcept;
void HSVToRGB(int32_t H, int32_t S, int32_t V, int32_t& R, int32_t& G, int32_t& B) noexcept;
// The 256-entry table of a brightness and contrast change (both in percent).
void BrightnessContrastTable(std::array<uint8_t, 256>& Table, int32_t Brightness, int32_t Contrast) noexcept;

class TBitmapProgress : public TObject {
  QB_CLASS(TBitmapProgress, TObject)
 public:
  int32_t MaxProgress = 100;
  int32_t GetProgress() const noexcept { return FProgress; }
  // Stores the value, then calls OnProgress.
  void SetProgress(int32_t Value) {
    FProgress = Value;
    if (OnProgress) OnProgress(this);
  }
  TNotifyEvent OnProgress;

 private:
  int32_t FProgress = 0;
};

// The program's one progress holder.
TBitmapProgress& BitmapProgress();

}  // namespace qb
