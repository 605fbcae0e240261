/*
 * Turns a grid of boxes into a picture transition by giving each box a start time and drawing it
 * according to the time since then. A member's Init passes its rule function to InitSchedule,
 * which runs the inherited Init, lays out the grid with InitBoxes, fills in the start times and
 * mirrors them if Invert is set. DrawTransition then walks the grid row by row: DrawScheduledBox
 * turns the time into a progress from 0 to 1 and DrawBox works out the rectangles. Unturned boxes
 * that qualify are gathered in LineRect and reach the paint box through FlushLine, so the Line
 * fields are state shared across one row. Init has to run before drawing; without a grid
 * DrawTransition ends at once.
 */
#include "transitions/BoxTransitions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Random.h"
#include "core/ScopeGuard.h"

namespace qb {

namespace {

constexpr double Pi = std::numbers::pi;

// Trunc limited to the Int32 range (start times from damaged records stay defined).
int32_t TruncI(double V) noexcept {
  // Only NaN differs from itself. It would pass through clamp unchanged, and converting it to an
  // integer is undefined.
  if (!(V == V)) return 0;
  return int32_t(std::clamp(std::trunc(V), double(INT32_MIN), double(INT32_MAX)));
}

int32_t ClampI32(int64_t V) noexcept { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

// Duration - BoxDuration without overflow.
int32_t SpanOf(int32_t Duration, int32_t BoxDuration) noexcept { return ClampI32(int64_t(Duration) - BoxDuration); }

bool LeftAligned(TBoxTransitionAlignment A) noexcept { return A == btaLeftTop || A == btaLeftCenter || A == btaLeftBottom; }
bool RightAligned(TBoxTransitionAlignment A) noexcept {
  return A == btaRightTop || A == btaRightCenter || A == btaRightBottom;
}
bool TopAligned(TBoxTransitionAlignment A) noexcept { return A == btaLeftTop || A == btaCenterTop || A == btaRightTop; }
bool BottomAligned(TBoxTransitionAlignment A) noexcept {
  return A == btaLeftBottom || A == btaCenterBottom || A == btaRightBottom;
}

// The distance from the grid's centre with integer halves.
double CentreDistance(const TBoxTransitionPlugin& T, int32_t R, int32_t C) noexcept {
  // With 15 rows the centre is row 7, so a box can lie exactly on it and have distance 0.
  const double dy = double(R - T.Rows / 2), dx = double(C - T.Cols / 2);
  return std::sqrt(dy * dy + dx * dx);
}

// The radar angles of a box: the sweep angle (Sweep) and the quarter angle (Quarter).
struct TRadarAngles {
  double Sweep = 0, Quarter = 0;
};

// Takes the angle of the box above or below the horizontal centre line by arcsine, which gives 0
// to Pi / 2, and then unfolds it by quadrant.
TRadarAngles RadarAngles(const TBoxTransitionPlugin& T, int32_t R, int32_t C, bool QuarterRule) noexcept {
  const double hr = double(T.Rows) / 2.0, hc = double(T.Cols) / 2.0;
  double e = std::sqrt((R - hr) * (R - hr) + (C - hc) * (C - hc));
  // Guards the division below. With QuarterRule distances under 1 also count as 1: in a 5 x 5 grid
  // box (2, 2) is 0.71 from the centre, and its sine becomes 0.5 instead of 0.71.
  if (e == 0 || (QuarterRule && e < 1)) e = 1;
  const double a = std::asin(std::clamp(std::abs(hr - R) / e, 0.0, 1.0));
  const bool top = R <= T.Rows / 2, left = C <= T.Cols / 2;
  TRadarAngles res;
  // Sweep runs clockwise from the top: 0 to Pi / 2 top right, on to Pi bottom right, 1.5 Pi bottom
  // left and 2 Pi top left. The middle column counts as left, so a box straight above the centre
  // gets about 2 Pi and comes last.
  if (top && left) res.Sweep = a + 1.5 * Pi;
  else if (top) res.Sweep = Pi / 2 - a;
  else if (!left) res.Sweep = a + Pi / 2;
  else res.Sweep = 1.5 * Pi - a;
  // Quarter restarts in each quadrant, running clockwise from 0 to Pi / 2, so four hands sweep at
  // the same time.
  res.Quarter = (top != left) ? Pi / 2 - a : a;
  return res;
}

// Boxes on one diagonal share a start time. With 15 rows and 20 columns the corners get 0 / 34 and
// 33 / 34 of the span.
int32_t RuleTopLeft(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return TruncI(double(R + C) / double(T.Rows + T.Cols - 1) * Span);
}
// The sum runs from 1 in the top right corner to Rows + Cols - 1 in the bottom left one, so the
// first box waits a small step and the last starts exactly at the span.
int32_t RuleTopRight(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return TruncI(double(T.Cols + R - C) / double(T.Rows + T.Cols - 1) * Span);
}
int32_t RuleBottomLeft(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return TruncI(double(T.Rows + C - R) / double(T.Rows + T.Cols - 1) * Span);
}
int32_t RuleBottomRight(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return TruncI(double(T.Rows + T.Cols - R - C) / double(T.Rows + T.Cols - 1) * Span);
}
// A span of 0 or less answers 0 (never a wrapped value).
int32_t RuleRandom(const TBoxTransitionPlugin&, int32_t, int32_t, int32_t Span) { return Random(Span); }
// All boxes start at 0; after an inversion they all start at the span instead.
int32_t RuleAll(const TBoxTransitionPlugin&, int32_t, int32_t, int32_t) { return 0; }
// The distance is rounded to whole boxes before scaling, so boxes form rings that start together.
// The radius reaches from the centre to the corner and is at least 1, which keeps a 1 x 1 grid
// from dividing by zero. The absolute value keeps the times from going negative when BoxDuration
// exceeds the duration.
int32_t RuleCircleGrow(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  const double hr = double(T.Rows / 2), hc = double(T.Cols / 2);
  const double radius = std::max(std::sqrt(hr * hr + hc * hc), 1.0);
  return Nearest(std::abs(double(Nearest(CentreDistance(T, R, C))) / radius * Span));
}
int32_t RuleCircleShrink(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return ClampI32(int64_t(Span) - RuleCircleGrow(T, R, C, Span));
}
// A sine over the distance makes rings: the start time is 0 at the centre, reaches the span about
// 15.7 boxes out and is back near 0 at about 31.4. The absolute value folds the negative half wave
// upwards.
int32_t RuleCircleRing(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return std::abs(Nearest(std::sin(CentreDistance(T, R, C) / 10.0) * Span));
}
// Averages one sine down the rows and one across the columns, so the pattern repeats about every
// 31.4 boxes both ways, whatever the grid size.
int32_t RuleSmallCircles(const TBoxTransitionPlugin&, int32_t R, int32_t C, int32_t Span) {
  return std::abs(Nearest((std::sin(R / 5.0) + std::sin(C / 5.0)) / 2.0 * Span));
}
// Subtracts a sawtooth over the rows from the ring sine. The sawtooth stays below 5 (with 20
// columns, row 10 gives 10 / 4 = 2.5) and the divisor is 5 + 1 = 6, so the result stays within the
// span.
int32_t RuleMOD(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  const double cols = double(T.Cols);
  return std::abs(Nearest((std::sin(CentreDistance(T, R, C) / 10.0) - double(R % T.Cols) / (0.2 * cols)) /
                          (cols / (0.2 * cols) + 1.0) * Span));
}
// Sweep ends at 2 Pi, so dividing by 2.5 Pi puts the latest start at 80 percent of the span.
int32_t RuleRadar(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return Nearest(RadarAngles(T, R, C, false).Sweep / (2.5 * Pi) * Span);
}
// The sine over the distance bends the radar hand into a spiral; its negative half waves are
// folded up by the absolute value.
int32_t RuleSpiralRadar(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return std::abs(Nearest(std::sin(CentreDistance(T, R, C) / 5.0) * RadarAngles(T, R, C, false).Sweep / (2.5 * Pi) * Span));
}
// Quarter is at most Pi / 2, so the last box starts at half the span.
int32_t RuleQuarterRadar(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return Nearest(RadarAngles(T, R, C, true).Quarter / Pi * Span);
}
int32_t RuleQuarterSpiralRadar(const TBoxTransitionPlugin& T, int32_t R, int32_t C, int32_t Span) {
  return std::abs(Nearest(std::sin(CentreDistance(T, R, C) / 5.0) * RadarAngles(T, R, C, true).Quarter / Pi * Span));
}

}  // namespace

// A source of another type skips the box fields and is left to the inherited Assign. The
// pixel-exact flag goes through the virtual setter, so a derived class can react to the change.
void TBoxTransitionPlugin::Assign(TPersistent* Source) {
  if (auto* s = dynamic_cast<TBoxTransitionPlugin*>(Source)) {
    BoxDuration = s->BoxDuration;
    Size = s->Size;
    Style = s->Style;
    Blend = s->Blend;
    Zoom = s->Zoom;
    Invert = s->Invert;
    Alignment = s->Alignment;
    StartAngle = s->StartAngle;
    SetPixelExact(AllowPixelExact() ? s->FPixelExact : false);
  }
  inherited::Assign(Source);
}

void TBoxTransitionPlugin::DeInit() {
  Boxes.clear();
  // clear alone would keep the memory reserved.
  Boxes.shrink_to_fit();
  FBoxesMade = false;
  inherited::DeInit();
}

// Derives square boxes from the longer side of FDestRect and Size, then rounds the columns and
// rows up so that the grid covers the rectangle. For 1920 x 1080 and Size 50 the side is 38, which
// gives 51 columns and 29 rows: the count along a wide rectangle can exceed Size.
void TBoxTransitionPlugin::InitBoxes() {
  const int32_t dw = FDestRect.Width(), dh = FDestRect.Height();
  const int32_t size = std::max(Size, 1);
  int32_t side;
  if (dh < dw) {
    side = std::max(dw / size, 1);
  } else {
    side = std::max(dh / size, 1);
    // In the upright case the side is rounded up instead, so the rows stay within Size: a height
    // of 1920 with Size 50 gives 39, not 38, and 50 rows.
    if (int64_t(size) * side < dh) ++side;
  }
  Width = Height = float(side);
  Cols = std::max(1, (std::max(dw, 0) + side - 1) / side);
  Rows = std::max(1, (std::max(dh, 0) + side - 1) / side);
  // The surplus is zero or negative for a non-empty rectangle, because the grid overhangs it. In
  // the example above it is -18 and -22, so centring shifts the grid by -9 and -11, and right
  // alignment pushes the whole overhang out on the left.
  const float surplusX = float(dw - Cols * side), surplusY = float(dh - Rows * side);
  Offset.X = LeftAligned(Alignment) ? 0.0f : RightAligned(Alignment) ? surplusX : surplusX / 2.0f;
  Offset.Y = TopAligned(Alignment) ? 0.0f : BottomAligned(Alignment) ? surplusY : surplusY / 2.0f;
  // The corners of a turning square reach about 0.21 of a side beyond its edges; half a side
  // covers that.
  ExpandInvalidedRect = StartAngle != 0 ? int32_t(std::ceil(std::max(Width, Height) / 2.0f)) : 0;
  Boxes.assign(size_t(Cols) * size_t(Rows), TBoxData{});
  FBoxesMade = true;
}

bool TBoxTransitionPlugin::InitSchedule(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality,
                                        TScheduleRule Rule) {
  // The call is qualified because Init is virtual: a plain call would land in the member's Init,
  // which calls this method again. InitBoxes must come before the loop, since the rules divide by
  // Rows and Cols and the times go into its array.
  const bool r = TTransitionPlugin::Init(DestRect, ATargetBitmap, vQuality);
  InitBoxes();
  // The span is the latest start that still lets a box finish in time: a duration of 4000 with
  // boxes of 1000 gives 3000.
  const int32_t span = SpanOf(FDuration, BoxDuration);
  for (int32_t row = 0; row < Rows; ++row)
    for (int32_t col = 0; col < Cols; ++col) Boxes[size_t(row) * size_t(Cols) + size_t(col)].StartTime = Rule(*this, row, col, span);
  if (Invert) InvertStartTimes();
  return r;
}

void TBoxTransitionPlugin::InvertStartTimes() {
  const int32_t span = SpanOf(FDuration, BoxDuration);
  // With a span of 3000 a start at 500 becomes 2500. The subtraction is done in 64 bits because a
  // start time can be negative.
  for (TBoxData& b : Boxes) b.StartTime = ClampI32(int64_t(span) - b.StartTime);
}

void TBoxTransitionPlugin::SetPixelExact(bool) {}

void TBoxTransitionPlugin::InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) {
  inherited::InitDrawTransition(Time, APaintBox, Rect);
  Rect.Left -= ExpandInvalidedRect;
  Rect.Top -= ExpandInvalidedRect;
  Rect.Right += ExpandInvalidedRect;
  Rect.Bottom += ExpandInvalidedRect;
}

bool TBoxTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  BeginDirect3DDraw(APaintBox);
  FAngle = 0;
  // Kept for DrawBox and FlushLine, which draw to it.
  PaintBox = APaintBox;
  if (!FBoxesMade || !TargetBitmap) {
    // The guard below does not exist yet on this path, so the drawing bracket is closed by hand.
    EndDirect3DDraw();
    return true;
  }
  // DrawBox and FlushLine overwrite the master alpha of the target bitmap; the guard puts it back
  // even if a draw throws.
  const uint32_t saved = TargetBitmap->GetMasterAlpha();
  auto restore = Finally([&] {
    TargetBitmap->SetMasterAlpha(saved);
    EndDirect3DDraw();
  });
  for (int32_t r = 0; r < Rows; ++r) {
    ResetLine();
    for (int32_t c = 0; c < Cols; ++c) {
      const TFloatRect box{float(c) * Width, float(r) * Height, float(c + 1) * Width, float(r + 1) * Height};
      DrawScheduledBox(Boxes[size_t(r) * size_t(Cols) + size_t(c)], box, Time);
    }
    // Draws the row's last strip. Without it the next ResetLine would discard that strip.
    FlushLine();
  }
  return true;
}

void TBoxTransitionPlugin::DrawScheduledBox(const TBoxData& Box, const TFloatRect& R, int32_t Time) {
  // Time 1250, start 1000 and BoxDuration 1000 give a progress of 0.25. The division is reached
  // only with 0 < d < BoxDuration, so a BoxDuration of 0 cannot divide by zero.
  const int64_t d = int64_t(Time) - Box.StartTime;
  if (d < BoxDuration) {
    if (d <= 0) {
      // A box not yet begun leaves a gap. The strip has to end here, or a later box in the row
      // would stretch it across the gap.
      FlushLine();
      return;
    }
    DrawBox(R, false, double(d) / double(BoxDuration));
  } else {
    DrawBox(R, true, 1.0);
  }
}

// Works with two rectangles: src in the target bitmap, relative to the corner of FDestRect, and
// dst in the paint box. X is the progress; Finished skips the partial shapes and the fading.
void TBoxTransitionPlugin::DrawBox(TFloatRect Box, bool Finished, double X) {
  Box.Left += Offset.X;
  Box.Right += Offset.X;
  Box.Top += Offset.Y;
  Box.Bottom += Offset.Y;
  TFloatRect src = Box;
  uint32_t alpha = uint32_t(std::clamp(FMasterAlpha, 0, 255));
  if (!Finished) {
    const float x = float(X);
    // The inset on each side: at a progress of 0.25 a box 38 wide is inset by 14.25 and shows 9.5.
    // Width serves for the height too, as boxes are square.
    const float i = (1.0f - x) * Width / 2.0f;
    switch (Style) {
      case btsNone: break;
      case btsSizeBoth: src = {Box.Left + i, Box.Top + i, Box.Right - i, Box.Bottom - i}; break;
      case btsSizeHorz: src = {Box.Left, Box.Top + i, Box.Right, Box.Bottom - i}; break;
      case btsSizeVert: src = {Box.Left + i, Box.Top, Box.Right - i, Box.Bottom}; break;
      case btsFromLeft: src = {Box.Left, Box.Top, Box.Left + x * Width, Box.Bottom}; break;
      case btsFromTop: src = {Box.Left, Box.Top, Box.Right, Box.Top + x * Height}; break;
      case btsFromRight: src = {Box.Right - x * Width, Box.Top, Box.Right, Box.Bottom}; break;
      case btsFromBottom: src = {Box.Left, Box.Bottom - x * Height, Box.Right, Box.Bottom}; break;
    }
    if (Blend) alpha = uint32_t(std::clamp(Nearest(X * double(alpha)), 0, 255));
  }
  const float ox = float(FDestRect.Left), oy = float(FDestRect.Top);
  TFloatRect dst{src.Left + ox, src.Top + oy, src.Right + ox, src.Bottom + oy};
  // This must follow the computation of dst: with Zoom the whole box is squeezed into the part
  // revealed so far, otherwise that part shows its own section of the picture.
  if (Zoom && !Finished) src = Box;

  if (!WPool && PaintBox) {
    // Each cut applies to both rectangles.
    auto cutEnd = [&](float& edge, float limit, float& other) {
      if (edge > limit) {
        other -= edge - limit;
        edge = limit;
      }
    };
    cutEnd(dst.Right, float(PaintBox->GetWidth()), src.Right);
    cutEnd(dst.Bottom, float(PaintBox->GetHeight()), src.Bottom);
    cutEnd(src.Right, float(TargetBitmap->GetWidth()), dst.Right);
    cutEnd(src.Bottom, float(TargetBitmap->GetHeight()), dst.Bottom);
    auto cutStart = [](float& edge, float& other) {
      if (edge < 0) {
        other -= edge;
        edge = 0;
      }
    };
    // An overhanging box starts outside the bitmap: with src.Left at -9 and dst.Left at 91 both
    // move by 9, to 0 and 100.
    cutStart(dst.Left, src.Left);
    cutStart(dst.Top, src.Top);
    cutStart(src.Left, dst.Left);
    cutStart(src.Top, dst.Top);
  }

  if (StartAngle == 0) {
    FreeAffineTransformation();
    const bool fullSize = src.Right - src.Left == Width && src.Bottom - src.Top == Height &&
                          dst.Right - dst.Left == Width && dst.Bottom - dst.Top == Height;
    // A box may join a strip if it has its full, uncut size, or if the style has no partial
    // shapes. Other boxes are drawn singly.
    const bool qualifies = Style == btsNone || fullSize;
    if (LineUsed && alpha == LineAlpha && qualifies) {
      // Only the right edge moves, since boxes of a row share top and bottom and a gap or a single
      // box has already flushed the strip.
      LineRect.Right = src.Right;
      return;
    }
    FlushLine();
    if (qualifies) {
      LineRect = src;
      LineAlpha = alpha;
      LineDrawMode = TargetBitmap->GetDrawMode();
      LineUsed = true;
      return;
    }
    TargetBitmap->SetMasterAlpha(alpha);
    DrawBitmapFloatRect(TargetBitmap, PaintBox, nullptr, dst, src);
    return;
  }

  // Turned boxes bypass the strips. A box that has just begun can round to an empty rectangle,
  // which is skipped because the matrix divides by its width and height.
  const TRect s = MakeRect(src);
  if (std::min(s.Width(), s.Height()) < 1) return;
  const TFloatRect sf = FloatRect(s);
  TargetBitmap->SetClipRect(s);
  TargetBitmap->SetMasterAlpha(alpha);
  auto resetClip = Finally([&] { TargetBitmap->ResetClipRect(); });
  if (X >= 1) {
    DrawBitmapFloatRect(TargetBitmap, PaintBox, nullptr, dst, sf);
  } else {
    TAffineTransformation& m = GetAffineTransformation();
    m.Clear();
    // Scaling and turning act about the origin, so the box centre is moved there first and to the
    // centre of dst last. The angle runs out with the progress: a StartAngle of 360 leaves 270 at
    // 0.25 and nothing at the end.
    m.Translate(-(sf.Left + sf.Right) / 2.0f, -(sf.Top + sf.Bottom) / 2.0f);
    m.Scale((dst.Right - dst.Left + 1.0f) / (sf.Right - sf.Left), (dst.Bottom - dst.Top + 1.0f) / (sf.Bottom - sf.Top));
    m.Rotate(float((1.0 - X) * double(StartAngle)));
    m.Translate((dst.Left + dst.Right) / 2.0f, (dst.Top + dst.Bottom) / 2.0f);
    const TDrawMode mode = TargetBitmap->GetDrawMode();
    const TCombineMode combine = TargetBitmap->GetCombineMode();
    TargetBitmap->SetDrawMode(dmBlend);
    TargetBitmap->SetCombineMode(cmMerge);
    auto restoreModes = Finally([&] {
      TargetBitmap->SetDrawMode(mode);
      TargetBitmap->SetCombineMode(combine);
    });
    DrawBitmapFloatRect(TargetBitmap, PaintBox, &m, sf, sf);
  }
}

void TBoxTransitionPlugin::FlushLine() {
  if (!LineUsed) return;
  // LineRect is relative to FDestRect, so the origin is added only for the destination.
  LineUsed = false;
  TargetBitmap->SetMasterAlpha(LineAlpha);
  const float ox = float(FDestRect.Left), oy = float(FDestRect.Top);
  DrawBitmapFloatRect(TargetBitmap, PaintBox, nullptr,
                      TFloatRect{LineRect.Left + ox, LineRect.Top + oy, LineRect.Right + ox, LineRect.Bottom + oy}, LineRect);
}

void TBoxTransitionPlugin::RandomProperties() {
  Size = Random(40) + 20;
  Style = TBoxTransitionStyle(Random(8));
  Zoom = Random(2) == 1;
  Blend = Random(2) == 1;
  if (Style == btsNone) {
    Blend = true;
    Zoom = false;
  }
  // Size is at least 20 here, so zooming boxes end up with a Size of 8.
  if (Zoom) Size = std::min(Size, 8);
  const int32_t fifth = FDuration / 5;
  // For a duration of 5000, one time in five the boxes take 1000 to 4999, otherwise 1000 to 2999.
  // The products are formed in 64 bits so that long durations do not overflow.
  if (Random(5) == 1) BoxDuration = Random(ClampI32(int64_t(FDuration) * 4 / 5)) + fifth;
  else BoxDuration = Random(ClampI32(int64_t(FDuration) * 2 / 5)) + fifth;
  BoxDuration = std::min(BoxDuration, FDuration);
  Invert = Random(10) == 1;
  // A full turn one way, none, or a full turn the other way.
  StartAngle = float((Random(3) - 1) * 360);
  SetPixelExact(Random(10) >= 5);
  // Reads the field back, because the setter here leaves it alone and only an overriding one may
  // have changed it.
  if (FPixelExact) Blend = true;
}

// Redraws part of what the inherited method chose; StartAngle and the pixel-exact flag stay as
// drawn there. Grids finer than 130 do not grow, and boxes that do grow take at most 300.
void TFineBoxTransitionPlugin::RandomProperties() {
  inherited::RandomProperties();
  Size = Random(100) + 60;
  Style = Random(2) != 0 ? btsNone : btsSizeBoth;
  if (Size > 130) Style = btsNone;
  Zoom = false;
  Blend = Random(2) == 1;
  if (Style == btsNone) Blend = true;
  if (Random(5) == 1) BoxDuration = FDuration / 5 + Random(ClampI32(int64_t(FDuration) * 2 / 5));
  else BoxDuration = FDuration / 5 + Random(FDuration / 5);
  if (Style != btsNone) BoxDuration = std::min(BoxDuration, 300);
  BoxDuration = std::min(BoxDuration, FDuration);
  Invert = Random(5) == 1;
  if (FPixelExact) Blend = true;
}

// The order and width of these writes are the stored format and must match LoadFromStream.
bool TBoxTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  try {
    Stream->WriteInteger(BoxDuration);
    Stream->WriteInteger(Size);
    Stream->WriteByte(uint8_t(Style));
    Stream->WriteBool(Blend);
    Stream->WriteBool(Zoom);
    Stream->WriteBool(Invert);
    Stream->WriteInteger(int32_t(Alignment));
    Stream->WriteSingle(StartAngle);
    Stream->WriteBool(FPixelExact);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Values go straight into the fields, so a read that throws returns false with the earlier fields
// already changed.
bool TBoxTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  try {
    BoxDuration = Stream->ReadInteger();
    Size = Stream->ReadInteger();
    const uint8_t style = Stream->ReadByte();
    Style = style <= uint8_t(btsFromBottom) ? TBoxTransitionStyle(style) : DefaultStyle();
    Blend = Stream->ReadBool();
    Zoom = Stream->ReadBool();
    Invert = Stream->ReadBool();
    if (Stream->GetFileFormatVersion() > 1279) {
      const int32_t alignment = Stream->ReadInteger();
      Alignment = alignment >= 0 && alignment <= int32_t(btaRightBottom) ? TBoxTransitionAlignment(alignment) : btaCenter;
      // An angle that is not a number (or infinite) would make every turned box's matrix
      // undefined: it loads as no turn.
      StartAngle = Stream->ReadSingle();
      if (!std::isfinite(StartAngle)) StartAngle = 0;
      FPixelExact = Stream->ReadBool();
    } else {
      // Older records keep the current StartAngle and pixel-exact flag but get the top left
      // alignment, not the default centre.
      Alignment = btaLeftTop;
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Rules are passed by address, so each needs the full TScheduleRule signature even if it ignores
// the arguments, as RuleAll does.
#define QB_BOX_INIT(Name, Rule)                                                                        \
  bool Name::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {      \
    return InitSchedule(DestRect, ATargetBitmap, vQuality, &Rule);                                     \
  }

QB_BOX_INIT(TBoxTopLeftToBottomRightTransitionPlugin, RuleTopLeft)
QB_BOX_INIT(TBoxTopRightToBottomLeftTransitionPlugin, RuleTopRight)
QB_BOX_INIT(TBoxBottomLeftToTopRightTransitionPlugin, RuleBottomLeft)
QB_BOX_INIT(TBoxBottomRightToTopLeftTransitionPlugin, RuleBottomRight)
QB_BOX_INIT(TBoxRandomTransitionPlugin, RuleRandom)
QB_BOX_INIT(TBoxAllSimultaneousTransitionPlugin, RuleAll)
QB_BOX_INIT(TBoxCircleGrowTransitionPlugin, RuleCircleGrow)
QB_BOX_INIT(TBoxCircleShrinkTransitionPlugin, RuleCircleShrink)
QB_BOX_INIT(TBoxCircleRingTransitionPlugin, RuleCircleRing)
QB_BOX_INIT(TBoxSmallCirclesTransitionPlugin, RuleSmallCircles)
QB_BOX_INIT(TBoxMODEffectTransitionPlugin, RuleMOD)
QB_BOX_INIT(TBoxRadarTransitionPlugin, RuleRadar)
QB_BOX_INIT(TBoxSpiralRadarTransitionPlugin, RuleSpiralRadar)
QB_BOX_INIT(TBoxQuarterRadarTransitionPlugin, RuleQuarterRadar)
QB_BOX_INIT(TBoxQuarterSpiralRadarTransitionPlugin, RuleQuarterSpiralRadar)

#undef QB_BOX_INIT

}  // namespace qb
