#pragma once
// The magnetic grid of the layout designer and its preview view: vertical and horizontal lines at
// relative positions (0 = left or top edge of the output, 1 = right or bottom edge) to which
// values that come close enough are pulled while the user drags. Plain single-threaded objects.
#include <cstdint>
#include <span>
#include <vector>

#include "streams/chunked/DoubleRect.h"
#include "streams/pictures/RectTools.h"

namespace qb {

// A point in relative (floating) coordinates.
struct TExtendedPoint {
  double X = 0;
  double Y = 0;
  bool operator==(const TExtendedPoint&) const = default;
};

// A list of floats (the lines of a raster). It does not keep itself sorted; Sort orders it.
class TExtendedList {
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  double operator[](int32_t Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
  double Get(int32_t Index) const { return (*this)[Index]; }
  // Index of the new item.
  int32_t Add(double Value);
  // Appends every value of Values in its order.
  void Add(const TExtendedList& Values);
  void Insert(int32_t Index, double Value);
  void Delete(int32_t Index);
  // Index of the first item exactly equal to Value, else -1.
  int32_t IndexOf(double Value) const noexcept;
  void Clear() noexcept { FItems.clear(); }
  void Sort();
  // Sorts, then keeps each value once.
  void RemoveDublicates();
  const std::vector<double>& Items() const noexcept { return FItems; }

 private:
  std::vector<double> FItems;
};

class TRaster {
 public:
  TRaster() = default;
  virtual ~TRaster() = default;
  TRaster(const TRaster&) = delete;
  TRaster& operator=(const TRaster&) = delete;

  // Builds a regular grid of square cells, FRasterSize cells across HorzCount (the extent of
  // the area in any unit): the lines inside the area, ClipRect one cell beyond each edge.
  virtual void SetSize(int32_t HorzCount, int32_t VertCount, bool AddDefault, bool Center);
  // A zero count derived from the other through the ratio, then the form above.
  virtual void SetSize(int32_t HorzCount, int32_t VertCount, double RatioX, double RatioY, bool AddDefault,
                       bool Center);

  void Clear() noexcept;

  // Snaps Value to the x lines when enabled and inside ClipRect; false and Value otherwise.
  bool CorrectHorz(double Value, double& NewValue) const;
  bool CorrectVert(double Value, double& NewValue) const;
  // The list alone (no enabled or range test); for lists in other units, such as angles.
  double CorrectHorz(double Value) const;
  double CorrectVert(double Value) const;
  // Pixel forms: Value / Width snapped, scaled back and rounded (halves to even).
  bool CorrectHorz(int32_t Value, int32_t Width, int32_t& NewValue) const;
  int32_t CorrectHorz(int32_t Value, int32_t Width) const;
  bool CorrectVert(int32_t Value, int32_t Height, int32_t& NewValue) const;
  int32_t CorrectVert(int32_t Value, int32_t Height) const;
  bool CorrectPoint(const TPoint& Value, int32_t Width, int32_t Height, TPoint& NewValue) const;
  TPoint CorrectPoint(const TPoint& Value, int32_t Width, int32_t Height) const;
  bool CorrectPointExtended(const TExtendedPoint& Value, TExtendedPoint& NewValue) const;
  // Delta: the smallest (signed) move of the points that snapped; (0, 0) and false when none did.
  bool CorrectPoints(std::span<const TPoint> Points, int32_t Width, int32_t Height, TPoint& Delta) const;
  bool CorrectPointsExtended(std::span<const TExtendedPoint> Points, TExtendedPoint& Delta) const;
  // Rect shifted so that a snapping corner lies on the lines (the one that moved less).
  bool CorrectRect(const TRect& Rect, const TRect& BoundsRect, bool TopLeftOnly, TRect& NewValue) const;
  TRect CorrectRect(const TRect& Rect, const TRect& BoundsRect, bool TopLeftOnly) const;

  // The nearest line of List within the snap region (List sorted ascending).
  bool SnapToList(const TExtendedList& List, double X, double& NewValue) const;

  double RasterStrength = 0.5;
  int32_t RasterSize = 24;
  TDoubleRect ClipRect{0, 0, 1, 1};
  double MaxMagneticRegion = 0;
  bool Enabled = true;
  double HorzRasterSize = 0;  // not used by the raster itself
  double VertRasterSize = 0;  // not used by the raster itself

  TExtendedList& HorzRasterList() noexcept { return FHorzRasterList; }
  TExtendedList& VertRasterList() noexcept { return FVertRasterList; }
  const TExtendedList& HorzRasterList() const noexcept { return FHorzRasterList; }
  const TExtendedList& VertRasterList() const noexcept { return FVertRasterList; }
  int32_t HorzRasterCount() const noexcept { return FHorzRasterCount; }

 protected:
  int32_t FVertRasterCount = 0;  // not used by the raster itself
  int32_t FHorzRasterCount = 0;
  TExtendedList FHorzRasterList;  // x positions of the vertical lines
  TExtendedList FVertRasterList;  // y positions of the horizontal lines
};

}  // namespace qb
