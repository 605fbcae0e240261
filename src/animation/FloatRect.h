#pragma once
// A rectangle of four singles: a key frame's rectangle, and the source rectangle and bounds of
// transformed drawing.

namespace qb {

struct TFloatRect {
  float Left = 0.0f;
  float Top = 0.0f;
  float Right = 0.0f;
  float Bottom = 0.0f;
  constexpr bool operator==(const TFloatRect&) const = default;
};

}  // namespace qb
