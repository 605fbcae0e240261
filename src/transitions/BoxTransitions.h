#pragma once
// The box transitions: the incoming picture is cut into a grid of square boxes, each with its own
// start time; from its start a box comes into view within BoxDuration (growing, wiping in from a
// side or fading, optionally turning into place). The fifteen registered members differ only in
// the rule that gives each box its start time. Boxes of equal alpha that lie side by side in a
// row are drawn as one strip.
#include <cstdint>
#include <vector>

#include "animation/Matrices.h"
#include "transitions/TransitionPlugin.h"

namespace qb {

enum TBoxTransitionStyle : uint8_t {
  btsNone = 0,
  btsSizeBoth = 1,
  btsSizeHorz = 2,
  btsSizeVert = 3,
  btsFromLeft = 4,
  btsFromTop = 5,
  btsFromRight = 6,
  btsFromBottom = 7
};

enum TBoxTransitionAlignment : int32_t {
  btaLeftTop = 0,
  btaCenterTop = 1,
  btaRightTop = 2,
  btaLeftCenter = 3,
  btaCenter = 4,
  btaRightCenter = 5,
  btaLeftBottom = 6,
  btaCenterBottom = 7,
  btaRightBottom = 8
};

struct TBoxData {
  int32_t StartTime = 0;  // ms after the transition's start
};

class TBoxTransitionPlugin : public TTransitionPlugin {
  QB_CLASS(TBoxTransitionPlugin, TTransitionPlugin)
 public:
  TBoxTransitionPlugin() = default;

  static std::string PropertyEditorClassName() { return "TBoxTransitionPropertyFrame"; }
  // A stated capacity; nothing enforces it.
  static int32_t MaxBoxes() { return 300; }

  void Assign(TPersistent* Source) override;
  // Frees the box array; DrawTransition then draws nothing until the next Init.
  void DeInit() override;
  // The inherited rectangle grown by ExpandInvalidedRect on every side.
  void InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) override;
  bool DrawTransition(int32_t Time, TBitmap32* APaintBox) override;
  void RandomProperties() override;
  bool SaveToStream(IKVFStream* Stream) override;
  // Alignment, StartAngle and PixelExact only from file-format versions above 1279.
  bool LoadFromStream(IKVFStream* Stream) override;

  // Every start time becomes Duration - BoxDuration - start time.
  virtual void InvertStartTimes();
  // Nothing here; the mask transitions act on it.
  virtual void SetPixelExact(bool Value);
  bool GetPixelExact() const noexcept { return FPixelExact; }

  // The grid of the destination rectangle (side, columns, rows, offset, margin) and a box array
  // of start times 0.
  void InitBoxes();

  std::vector<TBoxData> Boxes;
  int32_t Cols = 0, Rows = 0;
  TFloatRect LineRect;
  bool LineUsed = false;
  uint32_t LineAlpha = 0;
  TDrawMode LineDrawMode = dmOpaque;
  int32_t ExpandInvalidedRect = 0;
  int32_t BoxDuration = 1000;
  // Stored as read; a count below 1 counts as 1 when the grid is made.
  int32_t Size = 20;
  TBoxTransitionStyle Style = btsSizeBoth;
  bool Blend = false;
  bool Zoom = false;
  bool Invert = false;
  TBoxTransitionAlignment Alignment = btaCenter;
  float Width = 0, Height = 0;
  TFloatPoint Offset;
  float StartAngle = 0;

 protected:
  // The style a stored value outside the enumeration loads as.
  virtual TBoxTransitionStyle DefaultStyle() const { return btsSizeBoth; }
  // The start time of the box in row R, column C for a span of Duration - BoxDuration.
  using TScheduleRule = int32_t (*)(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span);
  // Init of a member: the inherited Init, the grid, the rule for every box, the inversion.
  bool InitSchedule(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality, TScheduleRule Rule);

  bool FPixelExact = false;

 private:
  void DrawScheduledBox(const TBoxData& Box, const TFloatRect& R, int32_t Time);
  void DrawBox(TFloatRect Box, bool Finished, double X);
  void ResetLine() { LineUsed = false; }
  void FlushLine();
  bool FBoxesMade = false;
};

// Finer, blended grids: Size 130, BoxDuration 500, no growing, blended.
class TFineBoxTransitionPlugin : public TBoxTransitionPlugin {
  QB_CLASS(TFineBoxTransitionPlugin, TBoxTransitionPlugin)
 public:
  TFineBoxTransitionPlugin() {
    Size = 130;
    BoxDuration = 500;
    Style = btsNone;
    Blend = true;
  }
  static int32_t MaxBoxes() { return 500; }
  void RandomProperties() override;

 protected:
  TBoxTransitionStyle DefaultStyle() const override { return btsNone; }
};

#define QB_BOX_MEMBER(Name, Base, Res)                                                                \
  class Name : public Base {                                                                          \
    QB_CLASS(Name, Base)                                                                              \
   public:                                                                                            \
    static std::string Caption() { return LoadResString(Res); }                                       \
    bool Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) override; \
  };

QB_RESOURCESTRING(SBoxTopLeftToBottomRightTransitionCaption, "Rechtecke (von links oben)")
QB_BOX_MEMBER(TBoxTopLeftToBottomRightTransitionPlugin, TBoxTransitionPlugin, SBoxTopLeftToBottomRightTransitionCaption)
QB_RESOURCESTRING(SBoxTopRightToBottomLeftTransitionCaption, "Rechtecke (von rechts oben)")
QB_BOX_MEMBER(TBoxTopRightToBottomLeftTransitionPlugin, TBoxTransitionPlugin, SBoxTopRightToBottomLeftTransitionCaption)
QB_RESOURCESTRING(SBoxBottomLeftToTopRightTransitionCaption, "Rechtecke (von links unten)")
QB_BOX_MEMBER(TBoxBottomLeftToTopRightTransitionPlugin, TBoxTransitionPlugin, SBoxBottomLeftToTopRightTransitionCaption)
QB_RESOURCESTRING(SBoxBottomRightToTopLeftTransitionCaption, "Rechtecke (von rechts unten)")
QB_BOX_MEMBER(TBoxBottomRightToTopLeftTransitionPlugin, TBoxTransitionPlugin, SBoxBottomRightToTopLeftTransitionCaption)
QB_RESOURCESTRING(SBoxRandomTransitionCaption, "Rechtecke (zufällig)")
QB_BOX_MEMBER(TBoxRandomTransitionPlugin, TBoxTransitionPlugin, SBoxRandomTransitionCaption)
QB_RESOURCESTRING(SBoxAllSimultaneousTransitionCaption, "Rechtecke (gleichzeitig)")
QB_BOX_MEMBER(TBoxAllSimultaneousTransitionPlugin, TBoxTransitionPlugin, SBoxAllSimultaneousTransitionCaption)
QB_RESOURCESTRING(SBoxCircleGrowTransitionCaption, "Kreis (größer werdend)")
QB_BOX_MEMBER(TBoxCircleGrowTransitionPlugin, TFineBoxTransitionPlugin, SBoxCircleGrowTransitionCaption)
QB_RESOURCESTRING(SBoxCircleShrinkTransitionCaption, "Kreis (kleiner werdend)")
QB_BOX_MEMBER(TBoxCircleShrinkTransitionPlugin, TFineBoxTransitionPlugin, SBoxCircleShrinkTransitionCaption)
QB_RESOURCESTRING(SBoxCircleRingTransitionCaption, "Kreisringe")
QB_BOX_MEMBER(TBoxCircleRingTransitionPlugin, TFineBoxTransitionPlugin, SBoxCircleRingTransitionCaption)
QB_RESOURCESTRING(SBoxSmallCirclesTransitionCaption, "kleine Kreise")
QB_BOX_MEMBER(TBoxSmallCirclesTransitionPlugin, TFineBoxTransitionPlugin, SBoxSmallCirclesTransitionCaption)
QB_RESOURCESTRING(SBoxMODEffectTransitionCaption, "MOD-Effekt")
QB_BOX_MEMBER(TBoxMODEffectTransitionPlugin, TFineBoxTransitionPlugin, SBoxMODEffectTransitionCaption)
QB_RESOURCESTRING(SBoxRadarTransitionCaption, "Radar")
QB_BOX_MEMBER(TBoxRadarTransitionPlugin, TFineBoxTransitionPlugin, SBoxRadarTransitionCaption)
QB_RESOURCESTRING(SBoxSpiralRadarTransitionCaption, "Spiral-Radar")
QB_BOX_MEMBER(TBoxSpiralRadarTransitionPlugin, TFineBoxTransitionPlugin, SBoxSpiralRadarTransitionCaption)
QB_RESOURCESTRING(SBoxQuarterRadarTransitionCaption, "Viertel-Radar")
QB_BOX_MEMBER(TBoxQuarterRadarTransitionPlugin, TFineBoxTransitionPlugin, SBoxQuarterRadarTransitionCaption)
QB_RESOURCESTRING(SBoxQuarterSpiralRadarTransitionCaption, "Viertel-Spiral-Radar")
QB_BOX_MEMBER(TBoxQuarterSpiralRadarTransitionPlugin, TFineBoxTransitionPlugin, SBoxQuarterSpiralRadarTransitionCaption)

#undef QB_BOX_MEMBER

}  // namespace qb
