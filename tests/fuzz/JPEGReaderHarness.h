#pragma once
// Drives the JPEG reader over untrusted bytes: the header is read first, then the picture is
// decoded in full and as a thumbnail whose requested size comes from the input's last bytes.
// Decoding may fail only with EInvalidGraphic; anything else (a crash, a hang, another
// exception) is a fault. Pictures whose header promises more than MaxPixels are decoded only
// at the smallest scale or not at all: the default kMaxPixels lets the fuzzer's memory limit
// measure the reader, not the size a header may legitimately ask for; kProgramJPEGPixels, the
// reader's own limit, checks that a small file claiming a huge picture is refused, or decoded
// with memory that grows only with what the file really holds.
#include <cstddef>
#include <cstdint>

#include "bitmap/ExtJPEGImage.h"

namespace qb::fuzz {

inline constexpr int64_t kMaxPixels = int64_t{1} << 22;
// The most pixels the reader decodes (16384 x 16384).
inline constexpr int64_t kProgramJPEGPixels = int64_t{1} << 28;

inline void RunJPEGReaderWithLimit(const uint8_t* data, size_t size, int64_t MaxPixels) {
  int32_t w = 0, h = 0;
  if (!ReadJPEGImageSize(data, size, w, h)) return;
  if (int64_t{w / 8} * (h / 8) > MaxPixels) return;
  Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
  int32_t ow = 0, oh = 0;
  if (int64_t{w} * h <= MaxPixels) {
    try {
      jpeg->LoadFromMemory(data, size, 0, 0, ow, oh);
    } catch (const EInvalidGraphic&) {
    }
  }
  // At least 1 x 1: a zero area would ask for the full size.
  const int32_t tw = size >= 2 ? 1 + data[size - 1] : 1, th = size >= 2 ? 1 + data[size - 2] : 1;
  if (int64_t{w / ChooseThumbnailScale(w, h, tw, th)} * (h / ChooseThumbnailScale(w, h, tw, th)) > MaxPixels) return;
  try {
    jpeg->LoadFromMemory(data, size, tw, th, ow, oh);
  } catch (const EInvalidGraphic&) {
  }
}

inline void RunJPEGReader(const uint8_t* data, size_t size) { RunJPEGReaderWithLimit(data, size, kMaxPixels); }

// The same at the reader's own limit.
inline void RunJPEGReaderAtProgramLimit(const uint8_t* data, size_t size) {
  RunJPEGReaderWithLimit(data, size, kProgramJPEGPixels);
}

}  // namespace qb::fuzz
