#pragma once
// Drives the EXIF reader over untrusted bytes: the JPEG segment scan and the orientation look-up,
// then EXIF and IPTC parsing of what it finds and the rewrite of the EXIF pixel size. Nothing may crash, hang or raise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "platform/ExifReader.h"

namespace qb::fuzz {

inline void RunExifReader(const uint8_t* data, size_t size) {
  platform::TJPEGSections s;
  const int32_t orientation = platform::JPEGExifOrientation(data, size);
  if (orientation < 0 || orientation > 8) std::abort();
  if (!platform::ReadJPEGSections(data, size, s)) return;
  if (s.HasExif) {
    platform::TExifData d;
    platform::ParseExif(s.Exif, d);
    std::string resized;
    if (platform::SetExifPixelSize(s.Exif, 640, 480, resized)) {
      if (!platform::ParseExif(resized, d)) std::abort();
    }
  }
  if (s.HasIptc) {
    std::vector<platform::TExifTag> records;
    platform::ParseIptc(s.Iptc, records);
  }
}

}  // namespace qb::fuzz
