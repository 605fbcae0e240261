/*
 * Paints the snap lines over the canvas as stippled lines and fits the snap grid to the output
 * frame. SetupForFrame refills the inherited line lists with fractions of the frame, and
 * DrawRaster maps those fractions onto the target rectangle, so the drawing shows the lists as the
 * last setup left them.
 */
#include "designbase/PreviewRaster.h"

#include <array>
#include <cmath>

namespace qb {

namespace {
enum class TPreviewRasterLineKind { None, Centre, Other };

bool IsCentreLine(double P) { return std::fabs(P - 0.5) < 1e-9; }

// Halves go to even in the default rounding mode: 0.5 between 0 and 101 is 50.5 and gives 50.
int32_t RasterLinePos(double P, int32_t From, int32_t To) {
  return static_cast<int32_t>(std::nearbyint(P * (To - From) + From));
}

// Current carries the kind from line to line, so the pattern is loaded only on a change; None at
// the start forces the first load.
void SetRasterStipple(TBitmap32& Bitmap, TPreviewRasterLineKind& Current, bool Centre) {
  const TPreviewRasterLineKind kind = Centre ? TPreviewRasterLineKind::Centre : TPreviewRasterLineKind::Other;
  if (kind == Current) return;
  Current = kind;
  const TColor32 light = Centre ? TPreviewRaster::kCentreLight : TPreviewRaster::kLineLight;
  const TColor32 dark = Centre ? TPreviewRaster::kCentreDark : TPreviewRaster::kLineDark;
  const std::array<TColor32, 6> pattern{light, light, light, dark, dark, dark};
  Bitmap.SetStipple(pattern);
}
}  // namespace

void TPreviewRaster::DrawRaster(const TVisualDesignHelperInfo& Info) {
  if (!Enabled || !Info.BackgroundBitmap) return;
  TBitmap32& bmp = *Info.BackgroundBitmap;
  const TRect& r = Info.TargetObjectRect;
  bmp.SetStippleStep(1.0f);
  TPreviewRasterLineKind current = TPreviewRasterLineKind::None;
  for (double p : FHorzRasterList.Items()) {
    SetRasterStipple(bmp, current, IsCentreLine(p));
    bmp.SetStippleCounter(0);
    bmp.VertLineTSP(RasterLinePos(p, r.Left, r.Right), r.Top, r.Bottom);
  }
  for (double p : FVertRasterList.Items()) {
    SetRasterStipple(bmp, current, IsCentreLine(p));
    bmp.SetStippleCounter(0);
    bmp.HorzLineTSP(r.Left, RasterLinePos(p, r.Top, r.Bottom), r.Right);
  }
}

void TPreviewRaster::DrawRuler(const TVisualDesignHelperInfo&) {}

void TPreviewRaster::ApplySettings(double Strength, int32_t Size, bool Show) {
  RasterStrength = Strength;
  RasterSize = Size;
  Enabled = Show;
}

void TPreviewRaster::SetupForFrame(bool HasTrack, int32_t Width, int32_t Height) {
  if (HasTrack) SetSize(1, 0, static_cast<double>(Width), static_cast<double>(Height), true, true);
  // This reads the ClipRect that SetSize has just set, so it must come second: a 1920 x 1080 frame
  // with 24 cells gives Left = -1/24 and a region of 1/96.
  MaxMagneticRegion = std::fabs(ClipRect.Left) / 4.0;
}

}  // namespace qb
