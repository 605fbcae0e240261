/*
 * Turns scattered dirty rectangles into fewer repaint rectangles and does the arithmetic for
 * placing one rectangle in another. The merger cuts its bounds into horizontal bands that follow
 * one another without gaps, each with its own dirty columns. Adding a rectangle splits bands at
 * its top and bottom edges and marks the columns between; merging rejoins equal neighbours; output
 * reads the bands as dirty sections or as the gaps beside them. The helpers after it keep no
 * state, and the integer fit and cover share one placing routine.
 */
#include "streams/pictures/RectTools.h"

#include <algorithm>
#include <limits>

#include "core/WeakReferences.h"
#include "streams/pictures/Bitmap32Helpers.h"

namespace qb {

// TRectList -------------------------------------------------------------------------------------

int32_t TRectList::Add(const TRect& ARect) {
  return TObjectList<TRectListItem>::Add(New<TRectListItem>(ARect));
}

void TRectList::Add(TRectList* Rects, bool FreeRects) {
  if (!Rects) return;
  // Copy first: Rects may be this list.
  std::vector<TRect> rects;
  rects.reserve(static_cast<std::size_t>(Rects->Count()));
  for (int32_t i = 0; i < Rects->Count(); ++i) rects.push_back(Rects->GetRect(i));
  for (const TRect& r : rects) Add(r);
  // A list passed to itself is not freed, since it has just received the copies.
  if (FreeRects && Rects != this) Rects->Free();
}

int32_t TRectList::Add(TObject* AObject) {
  auto* rects = AObject ? dynamic_cast<TRectList*>(AObject) : nullptr;
  if (AObject && !rects) throw EInvalidCast(LoadResString(SIntfCastError));
  Add(rects, false);
  return -1;
}

void TRectList::Insert(int32_t Index, const TRect& ARect) {
  TObjectList<TRectListItem>::Insert(Index, New<TRectListItem>(ARect));
}

TRect TRectList::Merge() const {
  if (Count() == 0) return TRect{};
  // Starts inverted at the extremes, so the first rectangle replaces all four edges. (10, 10, 20,
  // 20) and (15, 5, 30, 12) give (10, 5, 30, 20).
  TRect result{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
               std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
  for (int32_t i = 0; i < Count(); ++i) {
    const TRect r = GetRect(i);
    result.Left = std::min(result.Left, r.Left);
    result.Top = std::min(result.Top, r.Top);
    result.Right = std::max(result.Right, r.Right);
    result.Bottom = std::max(result.Bottom, r.Bottom);
  }
  return result;
}

// TRectMerger -----------------------------------------------------------------------------------

void TRectMerger::Init(const TRect& ABoundsRect) {
  Lines.clear();
  // The bands cover the full height from the start; splitting and merging preserve that.
  Lines.push_back(TRectLine{ABoundsRect.Top, ABoundsRect.Bottom, {}});
  BoundsRect = ABoundsRect;
}

// Cuts a band in two with the same sections: 0..100 cut at 60 leaves 0..60 at Index and puts
// 60..100 at Index + 1. Later bands move up one index, and references into Lines may become
// invalid.
void TRectMerger::SplitLine(std::size_t Index, int32_t Y) {
  TRectLine lower{Y, Lines[Index].Bottom, Lines[Index].Sections};
  Lines[Index].Bottom = Y;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(Index) + 1, std::move(lower));
}

// Rebuilds the sorted sections with L..R united into them. With 0..10, 20..30 and 50..60, adding
// 10..25 absorbs 0..10 by touching, giving 0..25, then 20..30, giving 0..30; 50..60 is copied
// unchanged.
void TRectMerger::AddSection(TRectLine& Line, int32_t L, int32_t R) {
  std::vector<TLineSection> result;
  result.reserve(Line.Sections.size() + 1);
  bool placed = false;
  // Index in result of the section that absorbs overlapping or touching neighbours.
  std::ptrdiff_t merged = -1;
  const std::size_t n = Line.Sections.size();
  for (std::size_t i = 0; i < n; ++i) {
    const TLineSection& s = Line.Sections[i];
    // Strictly to the right, and so is the rest, as the list is sorted: the new section goes in
    // front unless already placed, then the tail is copied.
    if (s.Left > R) {
      if (!placed) result.push_back({L, R});
      result.insert(result.end(), Line.Sections.begin() + static_cast<std::ptrdiff_t>(i), Line.Sections.end());
      placed = true;
      break;
    }
    if (s.Right < L) {
      result.push_back(s);
      if (i + 1 == n) {
        result.push_back({L, R});
        placed = true;
      }
      continue;
    }
    // Overlapping or touching: widen [L, R] and keep one entry for the union.
    L = std::min(L, s.Left);
    R = std::max(R, s.Right);
    if (merged < 0) {
      result.push_back({L, R});
      merged = static_cast<std::ptrdiff_t>(result.size()) - 1;
    } else {
      result[static_cast<std::size_t>(merged)] = {L, R};
    }
    placed = true;
  }
  // Still unplaced only when the band had no sections.
  if (!placed) result.push_back({L, R});
  Line.Sections = std::move(result);
}

void TRectMerger::AddRect(const TRect& ARect) {
  if (Lines.empty()) return;
  if (ARect.Right < BoundsRect.Left || ARect.Bottom < BoundsRect.Top || ARect.Left >= BoundsRect.Right ||
      ARect.Top >= BoundsRect.Bottom)
    return;
  TRect r = ARect;
  r.Left = std::max(r.Left, BoundsRect.Left);
  r.Top = std::max(r.Top, BoundsRect.Top);
  r.Right = std::min(r.Right, BoundsRect.Right);
  r.Bottom = std::min(r.Bottom, BoundsRect.Bottom);

  // b is the bottom of the rows still to mark. Going from the last band upward, bands inserted by
  // SplitLine land behind those still to visit. In bounds 0..100, rows 20..60 split at 60, then at
  // 20, mark 20..60 and stop with b = 20.
  int32_t b = r.Bottom;
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(Lines.size()) - 1; i >= 0; --i) {
    auto idx = static_cast<std::size_t>(i);
    if (Lines[idx].Top >= b) continue;
    if (b < Lines[idx].Bottom) SplitLine(idx, b);
    // Rows above r.Top keep their sections; the part to mark is the new band, one index further
    // on.
    if (Lines[idx].Top < r.Top) {
      SplitLine(idx, r.Top);
      ++idx;
    }
    if (Lines[idx].Top >= b) break;
    AddSection(Lines[idx], r.Left, r.Right);
    // The next band up ends exactly here, so it needs no split at its bottom.
    b = Lines[idx].Top;
    if (b <= r.Top) break;
  }
}

void TRectMerger::AddRect(const TRectList* Rects) {
  if (!Rects) return;
  for (int32_t i = 0; i < Rects->Count(); ++i) AddRect(Rects->GetRect(i));
}

void TRectMerger::MergeLines() {
  if (Lines.empty()) return;
  std::vector<TRectLine> merged;
  merged.reserve(Lines.size());
  merged.push_back(std::move(Lines[0]));
  for (std::size_t i = 1; i < Lines.size(); ++i) {
    // Bands 0..20 and 20..60 that both hold 10..50 become 0..60. Moving Bottom is enough because
    // there is no gap between neighbours.
    if (Lines[i].Sections == merged.back().Sections) merged.back().Bottom = Lines[i].Bottom;
    else merged.push_back(std::move(Lines[i]));
  }
  Lines = std::move(merged);
}

void TRectMerger::CreateOutputRects(TRectList& Rects, bool Inside) const {
  if (Lines.empty()) {
    if (!Inside) Rects.Add(BoundsRect);
    return;
  }
  for (const TRectLine& line : Lines) {
    if (Inside) {
      for (const TLineSection& s : line.Sections) Rects.Add(TRect{s.Left, line.Top, s.Right, line.Bottom});
      continue;
    }
    // left is the end of the previous dirty section, right the start of the next. With bounds
    // 0..100 and a section 10..50 the loop gives 0..10 and the step after it 50..100; a band
    // without sections gives 0..100.
    int32_t left = BoundsRect.Left;
    int32_t right = BoundsRect.Left;
    for (const TLineSection& s : line.Sections) {
      right = s.Left;
      Rects.Add(TRect{left, line.Top, right, line.Bottom});
      left = s.Right;
    }
    if (right < BoundsRect.Right) {
      right = BoundsRect.Right;
      Rects.Add(TRect{left, line.Top, right, line.Bottom});
    }
  }
}

Owned<TRectList> TRectMerger::CreateOutputRects(bool Inside) const {
  Owned<TRectList> result = NewOwned<TRectList>();
  CreateOutputRects(*result, Inside);
  return result;
}

// Rectangle helpers -----------------------------------------------------------------------------

TPoint CenterOfRect(const TRect& R) noexcept {
  return TPoint{R.Left + RectWidth(R) / 2, R.Top + RectHeight(R) / 2};
}

void MoveRectTo(int32_t X, int32_t Y, TRect& R) noexcept {
  const int32_t w = RectWidth(R), h = RectHeight(R);
  R = TRect{X, Y, X + w, Y + h};
}

void CenterRectAt(TRect& R, int32_t X, int32_t Y) noexcept {
  MoveRectTo(X - RectWidth(R) / 2, Y - RectHeight(R) / 2, R);
}

TRect CenterRectIn(const TRect& R, const TRect& Target) noexcept {
  TRect result = R;
  // Halves stay doubles and are rounded once: a width of 3 in 0..8 gives 2.5 and so 2, where
  // CenterRectAt at the middle 4 would give 3.
  const int32_t top = RoundToInt32(Target.Top + RectHeight(Target) / 2.0 - RectHeight(R) / 2.0);
  const int32_t left = RoundToInt32(Target.Left + RectWidth(Target) / 2.0 - RectWidth(R) / 2.0);
  MoveRectTo(left, top, result);
  return result;
}

void SetRectWidthAnchored(TRect& R, int32_t W, bool KeepLeft) noexcept {
  if (KeepLeft) R.Right = R.Left + W;
  else R.Left = R.Right - W;
}

void SetRectHeightAnchored(TRect& R, int32_t H, bool KeepTop) noexcept {
  if (KeepTop) R.Bottom = R.Top + H;
  else R.Top = R.Bottom - H;
}

TDoubleRect RectToDoubleRect(const TRect& R) noexcept {
  return TDoubleRect{double(R.Left), double(R.Top), double(R.Right), double(R.Bottom)};
}

TRect RoundDoubleRect(const TDoubleRect& R) noexcept {
  return TRect{RoundToInt32(R.Left), RoundToInt32(R.Top), RoundToInt32(R.Right), RoundToInt32(R.Bottom)};
}

TDoubleRect MakeDoubleRect(double Left, double Top, double Right, double Bottom) noexcept {
  return TDoubleRect{Left, Top, Right, Bottom};
}

TDoubleRect DoubleRectFromBounds(double Left, double Top, double Width, double Height) noexcept {
  return TDoubleRect{Left, Top, Left + Width, Top + Height};
}

void OffsetDoubleRect(TDoubleRect& R, double DX, double DY) noexcept {
  R.Left += DX;
  R.Right += DX;
  R.Top += DY;
  R.Bottom += DY;
}

bool DoubleRectIsEmpty(const TDoubleRect& R) noexcept {
  return DoubleRectWidth(R) == 0.0 && DoubleRectHeight(R) == 0.0;
}

// The negated form makes a NaN edge count as no area, since comparisons with NaN are false.
bool DoubleRectHasNoArea(const TDoubleRect& R) noexcept { return !(R.Right > R.Left && R.Bottom > R.Top); }

TDoubleRect RectToRelative(const TRect& R, const TRect& Frame) noexcept {
  const double w = RectWidth(Frame), h = RectHeight(Frame);
  // In a frame from 100 to 300 an edge at 150 becomes 0.25. The frame needs a size other than
  // zero, else the result is infinite or NaN.
  return TDoubleRect{(R.Left - Frame.Left) / w, (R.Top - Frame.Top) / h, (R.Right - Frame.Left) / w,
                     (R.Bottom - Frame.Top) / h};
}

namespace {
// Trunc of a double into Int32, saturating instead of overflowing.
int32_t TruncToInt(double Value) noexcept {
  // Only NaN differs from itself. This and the range tests must precede the cast, which is
  // undefined for values int32_t cannot hold.
  if (!(Value == Value)) return 0;
  if (Value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (Value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(Value);
}
}  // namespace

TRect RelativeToRect(const TDoubleRect& DR, const TRect& Frame) noexcept {
  const double w = RectWidth(Frame), h = RectHeight(Frame);
  // Truncates the distance from the frame's corner, not the final coordinate: 0.25 of 200 is 50,
  // plus 100 gives 150.
  return TRect{TruncToInt(w * DR.Left) + Frame.Left, TruncToInt(h * DR.Top) + Frame.Top,
               TruncToInt(w * DR.Right) + Frame.Left, TruncToInt(h * DR.Bottom) + Frame.Top};
}

namespace {
TRect PlaceRect(const TRect& Target, int32_t W, int32_t H, bool Center) noexcept {
  int32_t left = Target.Left, top = Target.Top;
  if (Center) {
    // For a size larger than Target the offset is negative: 200 in 0..100 starts at -50 and
    // overhangs both sides equally.
    left = Target.Left + (RectWidth(Target) - W) / 2;
    top = Target.Top + (RectHeight(Target) - H) / 2;
  }
  return TRect{left, top, left + W, top + H};
}
}  // namespace

TRect FitRectProportional(const TRect& Src, const TRect& Target, bool Center) {
  if (Src.Right <= Src.Left || Src.Bottom <= Src.Top) return Target;
  int32_t w = 1, h = 1;
  if (Target.Left != Target.Right) {
    const double sw = RectWidth(Src), sh = RectHeight(Src);
    h = RoundToInt32(sh / sw * RectWidth(Target));
    w = RectWidth(Target);
    // Full width is tried first. 200 x 100 in 100 x 100 stays at 100 x 50; 100 x 200 would be 200
    // high, so the height becomes 100 and the width 50.
    if (h > RectHeight(Target)) {
      h = RectHeight(Target);
      w = RoundToInt32(sw / sh * RectHeight(Target));
    }
    // Very flat or narrow sources keep one pixel: 1000 x 1 in 100 x 100 rounds to height 0. The
    // caps follow, so a target of zero height still gives height 0.
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    h = std::min(h, RectHeight(Target));
    w = std::min(w, RectWidth(Target));
  }
  return PlaceRect(Target, w, h, Center);
}

TRect CoverRectProportional(const TRect& Src, const TRect& Target, bool Center) {
  if (Src.Right <= Src.Left || Src.Bottom <= Src.Top) return Target;
  const double sw = RectWidth(Src), sh = RectHeight(Src);
  int32_t w = RectWidth(Target);
  int32_t h = TruncToInt(sh / sw * w);
  // The reverse of the fit: 200 x 100 over 100 x 100 gives height 50, too low, so the height
  // becomes 100 and the width 200.
  if (h < RectHeight(Target)) {
    w = TruncToInt(sw / sh * RectHeight(Target));
    h = RectHeight(Target);
  }
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  return PlaceRect(Target, w, h, Center);
}

TDoubleRect CoverDoubleRectProportional(const TDoubleRect& Src, const TDoubleRect& Target, bool Center) {
  if (DoubleRectHasNoArea(Src)) return Target;
  const double sw = Src.Right - Src.Left, sh = Src.Bottom - Src.Top;
  const double tw = Target.Right - Target.Left, th = Target.Bottom - Target.Top;
  double w = tw;
  double h = sh / sw * w;
  if (th > h) {
    h = th;
    w = sw / sh * h;
  }
  // Stands in for the one-pixel minimum: a target of zero size gives a tiny rectangle, not a zero
  // one.
  if (w == 0.0) w = 1e-10;
  if (h == 0.0) h = 1e-10;
  if (Center) return DoubleRectFromBounds(Target.Left + (tw - w) / 2, Target.Top + (th - h) / 2, w, h);
  return DoubleRectFromBounds(Target.Left, Target.Top, w, h);
}

}  // namespace qb
