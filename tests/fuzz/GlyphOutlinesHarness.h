#pragma once
// Drives the glyph source over untrusted font bytes: opening the face, sizes, the outlines and
// metrics of a set of characters. Every failure must answer false or nil; the records produced
// must be consistent (each record holds points, a spline record at least two).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/GlyphOutlines.h"

namespace qb::fuzz {

inline void RunGlyphOutlines(const uint8_t* data, std::size_t size) {
  auto source = platform::TGlyphSource::OpenMemory(std::span<const uint8_t>(data, size));
  if (!source) return;
  std::vector<platform::TGlyphContour> contours;
  platform::TGlyphMetrics metrics;
  for (int32_t height : {-21, 40, -3000}) {
    if (!source->SetHeight(height)) continue;
    (void)source->TextMetrics();
    for (char16_t c : {u'\0', u' ', u'o', u'A', u'g', u'-', u'\xE4', u'\xD800', u'\xFFFF'}) {
      if (!source->GlyphOutline(c, contours, metrics)) continue;
      for (const auto& contour : contours)
        for (const auto& curve : contour.Curves)
          if (curve.Points.empty() || (curve.Kind == platform::gckQSpline && curve.Points.size() < 2)) std::abort();
      (void)source->GlyphMetrics(c, metrics);
    }
  }
}

}  // namespace qb::fuzz
