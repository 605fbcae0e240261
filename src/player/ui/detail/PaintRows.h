#pragma once
// Copying rows of the program's 32-bit bitmaps into a 32-bit image of the window system (a
// backing store): the paint boxes' last step to the screen.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QtGlobal>

namespace qb::detail {

// One row of Count pixels; Opaque sets every alpha to 0xFF (an RGB32 pixel's alpha means nothing,
// a premultiplied target's does).
inline void CopyRow(uint32_t* Dst, const uint32_t* Src, int Count, bool Opaque) {
  if (!Opaque) {
    std::memcpy(Dst, Src, static_cast<size_t>(Count) * 4);
    return;
  }
  int i = 0;
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= Count; i += 4)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + i)), alpha));
  for (; i < Count; ++i) Dst[i] = Src[i] | 0xFF000000u;
}

// Copies Rows rows of Count pixels. Rows of a small rectangle lie a whole frame row apart, each in
// pages of its own, so the hardware does not see them coming: the source and target rows two
// ahead are fetched while the current one is copied.
inline void CopyRows(uint8_t* Dst, qsizetype DstStride, const uint8_t* Src, qsizetype SrcStride, int Rows, int Count,
                     bool Opaque) {
  constexpr int kAhead = 2;
  const size_t bytes = static_cast<size_t>(Count) * 4;
  auto Fetch = [&](int Row) {
    const uint8_t* s = Src + Row * SrcStride;
    uint8_t* d = Dst + Row * DstStride;
    for (size_t o = 0; o < bytes; o += 64) {
      __builtin_prefetch(s + o, 0, 3);
      __builtin_prefetch(d + o, 1, 3);
    }
    __builtin_prefetch(s + bytes - 1, 0, 3);
    __builtin_prefetch(d + bytes - 1, 1, 3);
  };
  const bool fetch = bytes < 4096;  // longer rows keep the hardware prefetcher going on its own
  for (int y = 0; fetch && y < std::min(kAhead, Rows); ++y) Fetch(y);
  for (int y = 0; y < Rows; ++y) {
    if (fetch && y + kAhead < Rows) Fetch(y + kAhead);
    CopyRow(reinterpret_cast<uint32_t*>(Dst + y * DstStride), reinterpret_cast<const uint32_t*>(Src + y * SrcStride),
            Count, Opaque);
  }
}

// The painter's device when it is a 32-bit image whose rows can take the bitmaps' rows (a raster
// backing store, a pixmap of the raster engine); null otherwise. Opaque tells that the image keeps
// an alpha channel, which must become 0xFF.
inline QImage* ImageTarget(QPainter& Painter, bool& Opaque) {
  QPaintEngine* engine = Painter.paintEngine();
  QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
  if (!device || device->devType() != QInternal::Image) return nullptr;
  auto* image = static_cast<QImage*>(device);
  switch (image->format()) {
    case QImage::Format_RGB32: Opaque = false; return image;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: Opaque = true; return image;
    default: return nullptr;
  }
}

}  // namespace qb::detail
