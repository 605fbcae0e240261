/*
 * Turns a 256-bin histogram into levels, statistics and a chart, and does colour arithmetic on
 * single colours or byte tables. The histogram methods only read the bin counts, so their results
 * follow the counts at the moment of the call. The two HSV conversions form a pair in integer
 * arithmetic and share one convention: hue 0 means grey, and pure red is hue 360. The progress
 * object at the end is one instance shared by all callers.
 */
#include "bitmap/BitmapTools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qb {

int32_t TKVHistogram::TotalCount() const {
  int64_t sum = 0;
  for (int32_t c : FFrequency) sum += c;
  return static_cast<int32_t>(sum);
}

// Percentile is on a 0 to 100 scale; the answer is the lowest level whose running share reaches
// it. With 10 pixels at level 0 and 30 at level 200, percentile 25 gives 0 (10 / 40) and 26 gives
// 200.
uint8_t TKVHistogram::GetPercentileLevel(double Percentile) const {
  const int32_t total = TotalCount();
  if (total <= 0) return 0;  // nothing to take a share of
  int64_t sum = 0;
  for (int i = 0; i < 255; ++i) {
    sum += FFrequency[static_cast<std::size_t>(i)];
    if (static_cast<double>(sum) / total >= Percentile / 100) return static_cast<uint8_t>(i);
  }
  return 254;
}

// An empty histogram gives N 0, Minimum 255, Maximum 0 and a NaN mean, so callers should test N
// first.
void TKVHistogram::GetStatistics(int32_t& N, uint8_t& Minimum, uint8_t& Maximum, uint8_t& Mode, uint8_t& Median,
                                 double& Mean, double& StandardDeviation, double& Skewness, double& Kurtosis) const {
  int lo = 0, hi = 255;
  while (lo < 256 && FFrequency[static_cast<std::size_t>(lo)] == 0) ++lo;
  while (hi >= 0 && FFrequency[static_cast<std::size_t>(hi)] == 0) --hi;
  Minimum = lo > 255 ? 255 : static_cast<uint8_t>(lo);
  Maximum = hi < 0 ? 0 : static_cast<uint8_t>(hi);
  Mode = Minimum;
  int64_t n = 0;
  double s1 = 0, s2 = 0;
  for (int i = Minimum; i <= Maximum; ++i) {
    const int32_t c = FFrequency[static_cast<std::size_t>(i)];
    // The strict comparison keeps the lowest level when several bins tie.
    if (c > FFrequency[Mode]) Mode = static_cast<uint8_t>(i);
    n += c;
    s1 += static_cast<double>(i) * c;
    s2 += static_cast<double>(i) * i * c;
  }
  N = static_cast<int32_t>(n);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mean = n ? s1 / static_cast<double>(n) : nan;
  if (n > 1) {
    StandardDeviation = std::sqrt((s2 - Mean * Mean * static_cast<double>(n)) / static_cast<double>(n - 1));
    // Converts the sample variance (n - 1) back to the population variance (n), which the skewness
    // and kurtosis below are scaled by. It is 0 when all pixels share one level, and dividing by
    // it must then be avoided.
    const double v = StandardDeviation * StandardDeviation * static_cast<double>(n - 1) / static_cast<double>(n);
    if (v != 0) {
      double m3 = 0, m4 = 0;
      for (int i = Minimum; i <= Maximum; ++i) {
        const double d = i - Mean, c = FFrequency[static_cast<std::size_t>(i)];
        m3 += d * d * d * c;
        m4 += d * d * d * d * c;
      }
      Skewness = m3 / static_cast<double>(n) / std::pow(v, 1.5);
      Kurtosis = m4 / static_cast<double>(n) / (v * v);
    } else {
      Skewness = nan;
      Kurtosis = 0;
    }
  } else {
    StandardDeviation = nan;
    Skewness = 0;
    Kurtosis = 0;
  }
  // For an even count this takes the lower middle value: levels 1, 2, 3, 4 stop at 2, where the
  // run reaches 4 / 2.
  Median = Minimum;
  int64_t run = 0;
  for (int i = Minimum; i <= 255; ++i) {
    run += FFrequency[static_cast<std::size_t>(i)];
    Median = static_cast<uint8_t>(i);
    if (run >= n / 2) break;
  }
}

void TKVHistogram::Draw(TBitmap32* Canvas) const {
  if (!Canvas) return;
  const TRect clip = Canvas->GetClipRect();
  const int32_t W = clip.Width(), H = clip.Height();
  int32_t M = 0;
  for (int32_t c : FFrequency) M = std::max(M, c);
  if (M <= 0 || W <= 0 || H <= 0) return;
  const int32_t ox = clip.Left, oy = clip.Top;
  for (int32_t x = 0; x < W; ++x) {
    // Rounding can pass the last bin: at W = 1024, x = 1023 gives 255.75, hence 256, which the
    // limit brings back to 255.
    const int32_t bin = std::min(static_cast<int32_t>(std::nearbyint(x / (W / 256.0))), 255);
    const int32_t top = H - static_cast<int32_t>(std::nearbyint(static_cast<double>(FFrequency[static_cast<std::size_t>(bin)]) * H / M)) - 1;
    if (top <= H - 1) Canvas->VertLineS(ox + x, oy + top, oy + H - 1, Gray32(static_cast<uint8_t>(bin)));
  }
  const TColor32 red = 0xFFFF0000u;
  // Ticks stand every 10 levels, with a longer one every 50; they are drawn after the bars so that
  // they stay visible.
  for (int i = 0; i <= 25; ++i) {
    const int32_t x = static_cast<int32_t>(std::nearbyint(i * 10.0 * W / 256));
    const int32_t len = i % 5 == 0 ? 8 : 4;
    Canvas->VertLineS(ox + x, oy + H - len, oy + H - 1, red);
  }
  for (int i = 1; i <= 4; ++i) Canvas->HorzLineS(ox, oy + i * H / 5, ox + W - 1, red);
  Canvas->Font().Color = 0x0000FF;
  Canvas->Textout(ox + 2, oy + 2, "Max = " + std::to_string(M));
  // The 8 pixels keep the labels above the longest ticks.
  const int32_t y = H - Canvas->TextHeight("X") - 8;
  Canvas->Textout(ox + 2, oy + y, "0");
  Canvas->Textout(ox + W - Canvas->TextWidth("250 "), oy + y, "250");
}

TColor32 ScaleColorPercent(TColor32 Color, double Percent) noexcept {
  TColor32 r = Color & 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    // Clamped while still a double, because converting a negative or too large value to an
    // unsigned integer is undefined. 150 percent of 200 gives 300, stored as 255.
    const double v = std::nearbyint(Percent * ((Color >> shift) & 0xFF) * 0.01);
    r |= static_cast<TColor32>(std::clamp(v, 0.0, 255.0)) << shift;
  }
  return r;
}

void RGBToHSV(int32_t R, int32_t G, int32_t B, int32_t& H, int32_t& S, int32_t& V) noexcept {
  const int32_t mx = std::max({R, G, B}), mn = std::min({R, G, B});
  V = mx;
  S = mx == 0 ? 0 : (mx - mn) * 255 / mx;
  // Also guards the divisions by d below, which is 0 for greys.
  if (S == 0) {
    H = 0;
    return;
  }
  const int32_t d = mx - mn;
  if (R == mx) H = (G - B) * 60 / d;
  else if (G == mx) H = (B - R) * 60 / d + 120;
  else H = (R - G) * 60 / d + 240;
  // Moves hues into 1..360, keeping 0 for grey. (255, 0, 128) gives -30, hence 330.
  if (H <= 0) H += 360;
}

void HSVToRGB(int32_t H, int32_t S, int32_t V, int32_t& R, int32_t& G, int32_t& B) noexcept {
  // Hue 0 yields grey whatever S is, so a caller computing hues must pass 360 for red.
  if (H == 0 || S == 0 || V == 0) {
    R = G = B = V;
    return;
  }
  if (H == 360) H = 0;
  const int32_t f = H % 60;
  const int32_t p = V - S * V / 255;
  // 15300 is 255 x 60, the full saturation times the width of a sector. H 330 with S and V 255 has
  // f = 30, so q = 255 - 127 = 128, giving back (255, 0, 128).
  const int32_t q = V - S * V * f / 15300;
  const int32_t t = V - S * V * (60 - f) / 15300;
  switch (H / 60) {
    case 0: R = V; G = t; B = p; break;
    case 1: R = q; G = V; B = p; break;
    case 2: R = p; G = V; B = t; break;
    case 3: R = p; G = q; B = V; break;
    case 4: R = t; G = p; B = V; break;
    case 5: R = V; G = p; B = q; break;
    default: R = G = B = 0;
  }
}

void BrightnessContrastTable(std::array<uint8_t, 256>& Table, int32_t Brightness, int32_t Contrast) noexcept {
  for (int32_t i = 0; i < 256; ++i) {
    int32_t f;
    // Handled apart because the next formula would divide by zero at 100.
    if (Contrast >= 100) f = i > 127 ? 255 : 0;
    else if (Contrast > 0) f = 100 * (i - 128) / (100 - Contrast) + 128;
    else f = (Contrast + 100) * (i - 128) / 100 + 128;
    f = std::clamp(f, 0, 255);
    // Brightness is added after contrast has been clamped, so the order matters. Contrast 50 takes
    // 148 to 168, and brightness 20 then adds 51, giving 219.
    f = std::clamp(f + Brightness * 255 / 100, 0, 255);
    Table[static_cast<std::size_t>(i)] = static_cast<uint8_t>(f);
  }
}

TBitmapProgress& BitmapProgress() {
  // Created on the first call, and only once even if threads arrive together; its destructor never
  // runs, so it stays usable during program shutdown.
  static TBitmapProgress* progress = New<TBitmapProgress>();  // lives for the whole program
  return *progress;
}

}  // namespace qb
