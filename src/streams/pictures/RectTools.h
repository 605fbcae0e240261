#pragma once
// Rectangle vocabulary: a list of rectangles, the merger that turns many dirty rectangles into a
// few non-overlapping repaint rectangles, double-precision rectangles for relative placement, and
// the proportional fit, cover and centring of a picture inside a frame.
//
// Rectangles are left, top, right, bottom with right and bottom exclusive. Round is to nearest
// with ties to even; Trunc cuts toward zero.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/EventLists.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/chunked/DoubleRect.h"

namespace qb {

class TRectListItem : public TObject {
  QB_CLASS(TRectListItem, TObject)
 public:
  TRectListItem() = default;
  explicit TRectListItem(const TRect& ARect) : Rect(ARect) {}
  TRect Rect;
};

// An ordered list of rectangles that owns its items.
class TRectList : public TObjectList<TRectListItem> {
  QB_CLASS(TRectList, TObjectList<TRectListItem>)
 public:
  TRectList() : TObjectList<TRectListItem>(true) {}

  // Appends a copy of the rectangle; its index.
  int32_t Add(const TRect& ARect);
  // Appends copies of all rectangles of Rects in order (nothing for nil); frees Rects afterwards
  // when FreeRects is set.
  void Add(TRectList* Rects, bool FreeRects);
  // AObject must be a TRectList (anything else raises EInvalidCast); appends its rectangles
  // without freeing it. Answers -1.
  int32_t Add(TObject* AObject);
  void Insert(int32_t Index, const TRect& ARect);
  TRect GetRect(int32_t Index) const { return GetItem(Index)->Rect; }
  void SetRect(int32_t Index, const TRect& ARect) { GetItem(Index)->Rect = ARect; }
  // The bounding box of all rectangles; (0, 0, 0, 0) for an empty list.
  TRect Merge() const;
};

struct TLineSection {
  int32_t Left = 0;
  int32_t Right = 0;
  bool operator==(const TLineSection&) const = default;
};

// One band of rows [Top, Bottom) with its dirty columns: sections sorted by Left, disjoint and
// not touching.
struct TRectLine {
  int32_t Top = 0;
  int32_t Bottom = 0;
  std::vector<TLineSection> Sections;
};

// Collects dirty rectangles inside a bounds rectangle as horizontal bands of dirty sections.
// Usual order: Init per frame, AddRect per changed area, MergeLines, CreateOutputRects.
class TRectMerger : public TObject {
  QB_CLASS(TRectMerger, TObject)
 public:
  TRectMerger() = default;

  // Starts over with one clean band covering the bounds.
  void Init(const TRect& ABoundsRect);
  // Marks a rectangle dirty (clipped to the bounds; a rectangle wholly outside is ignored).
  void AddRect(const TRect& ARect);
  void AddRect(const TRectList* Rects);
  // Joins neighbouring bands with identical sections.
  void MergeLines();
  // Appends the dirty areas (Inside) or the clean areas (not Inside) to Rects.
  void CreateOutputRects(TRectList& Rects, bool Inside) const;
  // The same into a new list the caller owns.
  Owned<TRectList> CreateOutputRects(bool Inside) const;
  // True before the first Init.
  bool Empty() const noexcept { return Lines.empty(); }

  std::vector<TRectLine> Lines;
  TRect BoundsRect;

 private:
  void SplitLine(std::size_t Index, int32_t Y);
  static void AddSection(TRectLine& Line, int32_t L, int32_t R);
};

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};

inline int32_t RectWidth(const TRect& R) noexcept { return R.Right - R.Left; }
inline int32_t RectHeight(const TRect& R) noexcept { return R.Bottom - R.Top; }
inline bool RectHasArea(const TRect& R) noexcept { return RectHeight(R) > 0 && RectWidth(R) > 0; }
TPoint CenterOfRect(const TRect& R) noexcept;
void MoveRectTo(int32_t X, int32_t Y, TRect& R) noexcept;
void CenterRectAt(TRect& R, int32_t X, int32_t Y) noexcept;
TRect CenterRectIn(const TRect& R, const TRect& Target) noexcept;
void SetRectWidthAnchored(TRect& R, int32_t W, bool KeepLeft) noexcept;
void SetRectHeightAnchored(TRect& R, int32_t H, bool KeepTop) noexcept;
inline void AssignRect(const TRect& Src, TRect& Dst) noexcept { Dst = Src; }
inline void StoreRect(const TRect& Src, TRect& Dst) noexcept { Dst = Src; }

TDoubleRect RectToDoubleRect(const TRect& R) noexcept;
TRect RoundDoubleRect(const TDoubleRect& R) noexcept;
TDoubleRect MakeDoubleRect(double Left, double Top, double Right, double Bottom) noexcept;
TDoubleRect DoubleRectFromBounds(double Left, double Top, double Width, double Height) noexcept;
void OffsetDoubleRect(TDoubleRect& R, double DX, double DY) noexcept;
inline double DoubleRectWidth(const TDoubleRect& R) noexcept { return std::fabs(R.Left - R.Right); }
inline double DoubleRectHeight(const TDoubleRect& R) noexcept { return std::fabs(R.Top - R.Bottom); }
bool DoubleRectIsEmpty(const TDoubleRect& R) noexcept;
bool DoubleRectHasNoArea(const TDoubleRect& R) noexcept;
// Rect's edges as fractions of Frame's size, measured from Frame's top-left.
TDoubleRect RectToRelative(const TRect& R, const TRect& Frame) noexcept;
// The inverse of RectToRelative, truncating.
TRect RelativeToRect(const TDoubleRect& DR, const TRect& Frame) noexcept;

// The largest rectangle of Src's aspect ratio inside Target (Target for an empty Src).
TRect FitRectProportional(const TRect& Src, const TRect& Target, bool Center);
// The smallest rectangle of Src's aspect ratio covering Target (Target for an empty Src).
TRect CoverRectProportional(const TRect& Src, const TRect& Target, bool Center);
TDoubleRect CoverDoubleRectProportional(const TDoubleRect& Src, const TDoubleRect& Target, bool Center);

}  // namespace qb
