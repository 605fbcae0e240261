/*
 * Snaps coordinates to nearby raster lines, which are held in two lists of fractions where 0 to 1
 * spans the frame. SetSize fills and sorts the lists and sets ClipRect. The correcting methods
 * lead down to SnapToList, which looks for the nearest line and accepts it only within a limited
 * distance. The pixel overloads divide by the width or height, snap, and scale back; the point and
 * rectangle methods combine the results of both axes. The search relies on ascending lists.
 */
#include "designbase/Raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Rounding.h"

namespace qb {

// ---- TExtendedList ----

int32_t TExtendedList::Add(double Value) {
  FItems.push_back(Value);
  return Count() - 1;
}

void TExtendedList::Add(const TExtendedList& Values) {
  const std::vector<double> copy = Values.FItems;  // Values may be this list
  FItems.insert(FItems.end(), copy.begin(), copy.end());
}

void TExtendedList::Insert(int32_t Index, double Value) {
  // A negative index appends too, rather than inserting at the front.
  if (Index < 0 || Index > Count()) Index = Count();
  FItems.insert(FItems.begin() + Index, Value);
}

void TExtendedList::Delete(int32_t Index) {
  if (Index >= 0 && Index < Count()) FItems.erase(FItems.begin() + Index);
}

// The comparison is exact, so a computed 0.1 + 0.2 is not found as 0.3.
int32_t TExtendedList::IndexOf(double Value) const noexcept {
  for (int32_t i = 0; i < Count(); ++i)
    if (FItems[static_cast<std::size_t>(i)] == Value) return i;
  return -1;
}

void TExtendedList::Sort() { std::sort(FItems.begin(), FItems.end()); }

// std::unique drops only neighbouring equals, so the sort must come first; the former order of the
// list is lost.
void TExtendedList::RemoveDublicates() {
  Sort();
  FItems.erase(std::unique(FItems.begin(), FItems.end()), FItems.end());
}

// ---- TRaster ----

void TRaster::Clear() noexcept {
  FHorzRasterList.Clear();
  FVertRasterList.Clear();
}

// With lines at 0, 0.25 and 0.5, a strength of 0.25 and no MaxMagneticRegion, the reach around
// 0.25 is 0.25 * 0.25 = 0.0625: X = 0.3 is 0.05 away and snaps, X = 0.35 is 0.1 away and stays.
bool TRaster::SnapToList(const TExtendedList& List, double X, double& NewValue) const {
  // Set before any return, because the overloads that return a value ignore the result and pass
  // this on.
  NewValue = X;
  const int32_t n = List.Count();
  if (n == 0) return false;
  const std::vector<double>& l = List.Items();
  double best = std::numeric_limits<double>::max();
  int32_t index = -1;
  for (int32_t i = 0; i < n; ++i) {
    const double line = l[static_cast<std::size_t>(i)];
    const double d = X - line;
    if (std::fabs(d) < std::fabs(best)) {
      best = d;
      index = i;
    } else if (line > X) {
      // The list ascends, so once a line beyond X is no closer, the later ones are not either. On
      // a tie the lower line is kept.
      break;
    }
  }
  if (index < 0) return false;
  double region;
  // The reach depends on the gap to the neighbour on the side where X lies. An end line uses its
  // only gap, and a single line, having none, takes MaxMagneticRegion or 0.1.
  if (n == 1) region = MaxMagneticRegion != 0 ? MaxMagneticRegion : 0.1;
  else if (index == 0) region = l[1] - l[0];
  else if (index == n - 1) region = l[static_cast<std::size_t>(n - 1)] - l[static_cast<std::size_t>(n - 2)];
  else if (best > 0) region = l[static_cast<std::size_t>(index + 1)] - l[static_cast<std::size_t>(index)];
  else region = l[static_cast<std::size_t>(index)] - l[static_cast<std::size_t>(index - 1)];
  // This caps the distance whatever the gap; 0 turns the cap off. Both limits are exclusive, so a
  // strength of 0 snaps nothing, not even a value exactly on a line.
  if (MaxMagneticRegion != 0 && std::fabs(best) >= MaxMagneticRegion) return false;
  if (std::fabs(best) >= region * RasterStrength) return false;
  NewValue = l[static_cast<std::size_t>(index)];
  return true;
}

bool TRaster::CorrectHorz(double Value, double& NewValue) const {
  if (Enabled && ClipRect.Left <= Value && Value <= ClipRect.Right) return SnapToList(FHorzRasterList, Value, NewValue);
  NewValue = Value;
  return false;
}

bool TRaster::CorrectVert(double Value, double& NewValue) const {
  if (Enabled && ClipRect.Top <= Value && Value <= ClipRect.Bottom) return SnapToList(FVertRasterList, Value, NewValue);
  NewValue = Value;
  return false;
}

// Goes straight to the list, without the Enabled and ClipRect tests of the overload that reports
// success.
double TRaster::CorrectHorz(double Value) const {
  double r;
  SnapToList(FHorzRasterList, Value, r);
  return r;
}

double TRaster::CorrectVert(double Value) const {
  double r;
  SnapToList(FVertRasterList, Value, r);
  return r;
}

// A zero width is refused before the division. For example, 118 of 480 is about 0.246; if that
// snaps to a line at 0.25, the result is 120.
bool TRaster::CorrectHorz(int32_t Value, int32_t Width, int32_t& NewValue) const {
  NewValue = Value;
  if (!Enabled || Width == 0) return false;
  double v;
  if (!CorrectHorz(static_cast<double>(Value) / Width, v)) return false;
  NewValue = RoundToInt32(Width * v);
  return true;
}

int32_t TRaster::CorrectHorz(int32_t Value, int32_t Width) const {
  int32_t r;
  CorrectHorz(Value, Width, r);
  return r;
}

bool TRaster::CorrectVert(int32_t Value, int32_t Height, int32_t& NewValue) const {
  NewValue = Value;
  if (!Enabled || Height == 0) return false;
  double v;
  if (!CorrectVert(static_cast<double>(Value) / Height, v)) return false;
  NewValue = RoundToInt32(Height * v);
  return true;
}

int32_t TRaster::CorrectVert(int32_t Value, int32_t Height) const {
  int32_t r;
  CorrectVert(Value, Height, r);
  return r;
}

bool TRaster::CorrectPoint(const TPoint& Value, int32_t Width, int32_t Height, TPoint& NewValue) const {
  NewValue = Value;
  if (!Enabled) return false;
  // Each axis snaps on its own, so one coordinate may move while the other stays. Both calls are
  // made before the ||, which would otherwise skip the vertical one after a horizontal hit.
  const bool h = CorrectHorz(Value.X, Width, NewValue.X);
  const bool v = CorrectVert(Value.Y, Height, NewValue.Y);
  return h || v;
}

TPoint TRaster::CorrectPoint(const TPoint& Value, int32_t Width, int32_t Height) const {
  TPoint r;
  CorrectPoint(Value, Width, Height, r);
  return r;
}

bool TRaster::CorrectPointExtended(const TExtendedPoint& Value, TExtendedPoint& NewValue) const {
  NewValue = Value;
  if (!Enabled) return false;
  const bool h = CorrectHorz(Value.X, NewValue.X);
  const bool v = CorrectVert(Value.Y, NewValue.Y);
  return h || v;
}

bool TRaster::CorrectPoints(std::span<const TPoint> Points, int32_t Width, int32_t Height, TPoint& Delta) const {
  // The maximum is only a start value for std::min. A point that snaps replaces it on both axes,
  // with 0 for an axis that did not move, and without any hit Delta is reset to zero below.
  Delta = TPoint{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
  bool any = false;
  for (const TPoint& p : Points) {
    TPoint n;
    if (!CorrectPoint(p, Width, Height, n)) continue;
    any = true;
    Delta.X = std::min(Delta.X, n.X - p.X);
    Delta.Y = std::min(Delta.Y, n.Y - p.Y);
  }
  if (!any) Delta = TPoint{};
  return any;
}

bool TRaster::CorrectPointsExtended(std::span<const TExtendedPoint> Points, TExtendedPoint& Delta) const {
  Delta = TExtendedPoint{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  bool any = false;
  for (const TExtendedPoint& p : Points) {
    TExtendedPoint n;
    if (!CorrectPointExtended(p, n)) continue;
    any = true;
    Delta.X = std::min(Delta.X, n.X - p.X);
    Delta.Y = std::min(Delta.Y, n.Y - p.Y);
  }
  if (!any) Delta = TExtendedPoint{};
  return any;
}

// Moves the rectangle as a whole, so its size is kept. The two corners each propose an offset and
// the shorter one wins: (3, 0) against (-1, 1) has lengths 3 and 1.41, so the rectangle moves by
// (-1, 1). A tie goes to the top left corner.
bool TRaster::CorrectRect(const TRect& Rect, const TRect& BoundsRect, bool TopLeftOnly, TRect& NewValue) const {
  NewValue = Rect;
  if (!Enabled) return false;
  // Only the size of BoundsRect is used; the coordinates of Rect are divided by it as they are,
  // measured from 0.
  const int32_t w = BoundsRect.Right - BoundsRect.Left, h = BoundsRect.Bottom - BoundsRect.Top;
  TPoint tl{Rect.Left, Rect.Top}, br{Rect.Right, Rect.Bottom};
  const bool tlx = CorrectHorz(Rect.Left, w, tl.X), tly = CorrectVert(Rect.Top, h, tl.Y);
  const bool brx = CorrectHorz(Rect.Right, w, br.X), bry = CorrectVert(Rect.Bottom, h, br.Y);
  const bool a = tlx || tly, b = brx || bry;
  const TPoint da{tl.X - Rect.Left, tl.Y - Rect.Top}, db{br.X - Rect.Right, br.Y - Rect.Bottom};
  TPoint offset;
  bool applied = false;
  if (TopLeftOnly) {
    if (a) offset = da, applied = true;
  } else if (a && b) {
    const double la = std::hypot(static_cast<double>(da.X), static_cast<double>(da.Y));
    const double lb = std::hypot(static_cast<double>(db.X), static_cast<double>(db.Y));
    offset = lb < la ? db : da;
    applied = true;
  } else if (a) {
    offset = da, applied = true;
  } else if (b) {
    offset = db, applied = true;
  }
  if (!applied) return false;
  NewValue = TRect{Rect.Left + offset.X, Rect.Top + offset.Y, Rect.Right + offset.X, Rect.Bottom + offset.Y};
  return true;
}

TRect TRaster::CorrectRect(const TRect& Rect, const TRect& BoundsRect, bool TopLeftOnly) const {
  TRect r;
  CorrectRect(Rect, BoundsRect, TopLeftOnly, r);
  return r;
}

void TRaster::SetSize(int32_t HorzCount, int32_t VertCount, bool AddDefault, bool Center) {
  FHorzRasterCount = RasterSize > 0 ? RasterSize : 1;
  if (HorzCount < 1) HorzCount = 1;
  if (VertCount < 1) VertCount = 1;
  const int32_t n = FHorzRasterCount;
  // The counts act as side lengths and m becomes the number of steps along s. With RasterSize 4
  // and counts 2 and 1, a cell is 0.5 and two fit down; 4 is more, so m = 4 and s = 2. Uncentred,
  // that gives lines at 0.25, 0.5 and 0.75 across, but only at 0.5 down.
  const double cell = static_cast<double>(HorzCount) / n;
  int32_t m = RoundToInt32(VertCount / cell);
  double s;
  if (n > m) {
    m = n;
    s = HorzCount;
  } else {
    s = VertCount;
  }
  Clear();
  if (AddDefault)
    for (double d : {0.0, 0.5, 1.0}) {
      FHorzRasterList.Add(d);
      FVertRasterList.Add(d);
    }
  int32_t cH, cV;
  if (!Center) {
    cH = 1, cV = 1;
    for (int32_t i = 1; i <= m - 1; ++i) {
      const double tH = (static_cast<double>(i) / m) * (s / HorzCount);
      if (tH < 1) FHorzRasterList.Add(tH), ++cH;
      const double tV = (static_cast<double>(i) / m) * (s / VertCount);
      if (tV < 1) FVertRasterList.Add(tV), ++cV;
    }
  } else {
    FHorzRasterList.Add(0.5);
    FVertRasterList.Add(0.5);
    cH = 2, cV = 2;
    // Lines are added in pairs outwards from the middle, which leaves equal margins at both edges:
    // five cells with equal counts give 0.3 and 0.7, then 0.1 and 0.9. Steps that reach 0.5 are
    // left out, so the edges come only from AddDefault.
    for (int32_t i = 1; i <= m / 2; ++i) {
      const double tH = (static_cast<double>(i) / m) * (s / HorzCount);
      if (tH < 0.5) FHorzRasterList.Add(0.5 + tH), FHorzRasterList.Add(0.5 - tH), cH += 2;
      const double tV = (static_cast<double>(i) / m) * (s / VertCount);
      if (tV < 0.5) FVertRasterList.Add(0.5 + tV), FVertRasterList.Add(0.5 - tV), cV += 2;
    }
  }
  const double dx = s / cH / HorzCount, dy = s / cV / VertCount;
  // The margin lets values slightly outside the frame still snap back to an edge. Equal counts
  // with 24 cells give a range from -1/24 to 1 + 1/24.
  ClipRect = TDoubleRect{-dx, -dy, 1 + dx, 1 + dy};
  // The centred pairs were added out of order, and SnapToList stops early on the assumption that
  // the lines ascend.
  FHorzRasterList.Sort();
  FVertRasterList.Sort();
}

void TRaster::SetSize(int32_t HorzCount, int32_t VertCount, double RatioX, double RatioY, bool AddDefault,
                      bool Center) {
  if (HorzCount == 0 || VertCount == 0) {
    if (RatioX != 0 && RatioY != 0) {
      // Only a zero count is derived: ratios 16 and 9 with VertCount 9 give HorzCount 16. Without
      // usable ratios it copies the other count, and two zeros are raised to 1 each by the
      // overload called below.
      if (HorzCount == 0) HorzCount = RoundToInt32(RatioX / RatioY * VertCount);
      else VertCount = RoundToInt32(RatioY / RatioX * HorzCount);
    } else if (HorzCount == 0) {
      HorzCount = VertCount;
    } else {
      VertCount = HorzCount;
    }
  }
  SetSize(HorzCount, VertCount, AddDefault, Center);
}

}  // namespace qb
