#pragma once
// The waveform viewer: draws a TSoundWaveData into a rectangle placed on a time line (the sound
// may start after the left edge and end before the right edge, only a section of it may be
// shown) with a volume envelope and handles at its key frames over it.
//
// The viewer computes where everything goes and draws through a TWaveCanvas: the bitmap form
// draws into a TBitmap32 with the raster core's blended lines, anti-aliased lines, rectangles
// and gradient fill; tests record the calls.
#include <cstdint>
#include <vector>

#include "animation/TimeToValue.h"
#include "animation/TimeValues.h"
#include "bitmap/Bitmap32.h"
#include "media/sound/SoundWaveData.h"

namespace qb {

struct TWavePoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TWavePoint&) const = default;
};

// What the viewer draws with. Lines include both end points unless said otherwise; all
// drawing is limited to the clip rectangle the canvas was made with.
class TWaveCanvas {
 public:
  virtual ~TWaveCanvas() = default;
  virtual void SetClip(const TRect& Clip) = 0;
  virtual void HorzLineBlend(int32_t X1, int32_t Y, int32_t X2, TColor32 Color) = 0;
  virtual void VertLineBlend(int32_t X, int32_t Y1, int32_t Y2, TColor32 Color) = 0;
  // A vertical gradient from the first line (Top colour) to the last line (Bottom colour).
  virtual void FillGradient(const TRect& R, TColor32 Top, TColor32 Bottom) = 0;
  // A filled four-corner polygon (alternate fill) with its 1-pixel outline in the same colour.
  virtual void Polygon(const TWavePoint (&P)[4], TColor32 Color) = 0;
  virtual void SetPixelBlend(int32_t X, int32_t Y, TColor32 Color) = 0;
  // An anti-aliased line; the end point only when DrawLast.
  virtual void LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Color, bool DrawLast) = 0;
  // Blended rectangle fill and 1-pixel frame (Right and Bottom exclusive).
  virtual void FillRectBlend(const TRect& R, TColor32 Color) = 0;
  virtual void FrameRectBlend(const TRect& R, TColor32 Color) = 0;
};

// Draws into a TBitmap32.
class TBitmapWaveCanvas final : public TWaveCanvas {
 public:
  explicit TBitmapWaveCanvas(TBitmap32* ABitmap);
  // Gives the bitmap its clip rectangle back.
  ~TBitmapWaveCanvas() override;
  TBitmapWaveCanvas(const TBitmapWaveCanvas&) = delete;
  TBitmapWaveCanvas& operator=(const TBitmapWaveCanvas&) = delete;
  void SetClip(const TRect& Clip) override;
  void HorzLineBlend(int32_t X1, int32_t Y, int32_t X2, TColor32 Color) override;
  void VertLineBlend(int32_t X, int32_t Y1, int32_t Y2, TColor32 Color) override;
  void FillGradient(const TRect& R, TColor32 Top, TColor32 Bottom) override;
  void Polygon(const TWavePoint (&P)[4], TColor32 Color) override;
  void SetPixelBlend(int32_t X, int32_t Y, TColor32 Color) override;
  void LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Color, bool DrawLast) override;
  void FillRectBlend(const TRect& R, TColor32 Color) override;
  void FrameRectBlend(const TRect& R, TColor32 Color) override;

 private:
  TBitmap32* FBitmap;
  TRect FClip;
  TRect FSavedClip;
  std::vector<TColor32> FGradient;
};

// Colours of the viewer (AARRGGBB).
inline constexpr TColor32 clWaveFrame = 0xFFA0A0A0;
inline constexpr TColor32 clWaveBackgroundTop = 0xFF7D7E7D;
inline constexpr TColor32 clWaveBackgroundBottom = 0xFF404140;
inline constexpr TColor32 clWaveCentreLine = Color32(255, 143, 0, 50);
inline constexpr TColor32 clWaveEnvelope = Color32(255, 143, 0);
inline constexpr TColor32 clWaveHandleFill = Color32(48, 48, 143, 120);
inline constexpr TColor32 clWaveHandleFrame = Color32(255, 255, 255, 200);
// The fixed system colours: window and highlight.
inline constexpr TColor32 clSystemWindow = 0xFFFFFFFF;
inline constexpr TColor32 clSystemHighlight = 0xFF3399FF;

class TSoundWaveViewer : public TObject {
  QB_CLASS(TSoundWaveViewer, TObject)
 public:
  using TVolumes = TTimeToInteger<TTimeInteger>;

  // Frame, background gradient and the wave with system colours.
  static void Draw(TWaveCanvas& Canvas, const TRect& R, TVolumes* Volumes, double TotalTime, double TimeAfter,
                   double TimeBefore, int32_t EndPos, int32_t StartPos, TSoundWaveData* Wave, bool Selected,
                   const TRect& ClipRect);
  static void DrawWaveData(TWaveCanvas& Canvas, const TRect& R, TVolumes* Volumes, double TotalTime,
                           double TimeAfter, double TimeBefore, int32_t EndPos, int32_t StartPos,
                           TSoundWaveData* Wave, bool Selected, const TRect& ClipRect);
  // Wave colours: Color1 when Selected, Color2 otherwise.
  static void DrawWaveData(TWaveCanvas& Canvas, const TRect& R, TColor32 Color1, TColor32 Color2,
                           TVolumes* Volumes, double TotalTime, double TimeAfter, double TimeBefore,
                           int32_t EndPos, int32_t StartPos, TSoundWaveData* Wave, bool Selected,
                           const TRect& ClipRect);
  // The same into a bitmap.
  static void Draw(TBitmap32* Bitmap, const TRect& R, TVolumes* Volumes, double TotalTime, double TimeAfter,
                   double TimeBefore, int32_t EndPos, int32_t StartPos, TSoundWaveData* Wave, bool Selected,
                   const TRect& ClipRect);
};

}  // namespace qb
