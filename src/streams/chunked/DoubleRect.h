#pragma once
// A rectangle of four doubles (left, top, right, bottom), as key frames answer their bounds and
// the chunked stream stores rectangles.

namespace qb {

struct TDoubleRect {
  double Left = 0;
  double Top = 0;
  double Right = 0;
  double Bottom = 0;
  bool operator==(const TDoubleRect&) const = default;
};

}  // namespace qb
