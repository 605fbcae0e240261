#pragma once
// TPreviewRaster: the snap raster of the layout designer's preview view, which can also draw its
// lines over the canvas. The design helpers always snap with its strength, magnetic region and
// clip rectangle, and to its lines while it is shown; the drawn lines are those snap lines.
#include <cstdint>

#include "designbase/Raster.h"
#include "designbase/VisualDesignHelperIntf.h"

namespace qb {

class TPreviewRaster : public TRaster {
 public:
  // Line colours: the centre cross opaque, every other line at alpha 70 of 255.
  static constexpr TColor32 kCentreLight = 0xFFFFFFFF;
  static constexpr TColor32 kCentreDark = 0xFF000000;
  static constexpr TColor32 kLineLight = 0x46FFFFFF;
  static constexpr TColor32 kLineDark = 0x46000000;

  // Nothing while the raster is hidden (Enabled false). Otherwise, on Info.BackgroundBitmap, a
  // stippled blended vertical line for each position of the horizontal list across
  // Info.TargetObjectRect, then a horizontal one for each position of the vertical list; the
  // stipple restarts with each line (three light, three dark pixels).
  virtual void DrawRaster(const TVisualDesignHelperInfo& Info);
  // Draws nothing: the view has no rulers.
  virtual void DrawRuler(const TVisualDesignHelperInfo& Info);

  // Strength, cell count and shown state from the settings.
  void ApplySettings(double Strength, int32_t Size, bool Show);
  // The lines for an output frame of Width x Height (when HasTrack: one cell count across, the
  // other derived from the proportions, centred, with the edges and the centre), then the
  // magnetic region: a quarter of the clip rectangle's overhang.
  void SetupForFrame(bool HasTrack, int32_t Width, int32_t Height);
};

}  // namespace qb
