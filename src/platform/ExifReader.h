#pragma once
// The EXIF reader: finds the metadata segments of a JPEG file (EXIF in APP1, IPTC in APP13, the
// comment in COM) and parses EXIF (libexif) and IPTC (libiptcdata) from those raw bytes in
// memory. Segments are kept as raw bytes from their two big-endian length bytes on. Damaged
// input gives false or empty results; nothing here raises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

// One EXIF tag or IPTC record: its name, readable description and value text.
struct TExifTag {
  std::string Name;
  std::string Description;
  std::string Value;
};

// What an EXIF segment holds.
struct TExifData {
  std::vector<TExifTag> Tags;
  std::string CameraMake;
  std::string CameraModel;
  int32_t Width = -1;   // the picture's pixel size as recorded, -1 when not recorded
  int32_t Height = -1;
  int32_t FlashUsed = -1;  // 1: the flash fired, 0: it did not, -1: not recorded
  std::string UserComment;
  std::string DateTimeOriginal;  // "yyyy:mm:dd hh:nn:ss" (the capture time, else the file time)
  std::string Orientation;       // "Normal", "Rotated 180", "CounterClockwise 90", "Clockwise 90" or empty:
                                 // the turn left after a mirrored orientation's mirroring
  std::string Thumbnail;         // the embedded thumbnail's bytes
  // The value of the first tag of that name (or description); empty when absent.
  std::string TagValue(std::string_view Name) const;
  // The camera as shown: "make (model)", only the part recorded when the other is missing,
  // empty when neither is (never "make ()" or " ()").
  std::string Camera() const;
};

// The metadata segments of a JPEG, raw bytes from the length bytes on; a flag per segment.
struct TJPEGSections {
  bool HasExif = false, HasIptc = false, HasComment = false;
  std::string Exif, Iptc, Comment;
};

// The names of the EXIF reader's tag table, each once, in table order.
const std::vector<std::string>& ExifTagNames();
// The names of the IPTC reader's record table (datasets of records 1 to 9), each once.
const std::vector<std::string>& IptcTagNames();

// Scans the JPEG's segments up to the start of the scan; false when the bytes are no JPEG.
// The first APP1 that starts "Exif", the first APP13 and the first COM are taken.
bool ReadJPEGSections(const uint8_t* Data, std::size_t Size, TJPEGSections& Sections);
bool ReadJPEGSectionsFromFile(const std::string& FileName, TJPEGSections& Sections);

// Parses a raw EXIF segment (as kept in TJPEGSections); false for a damaged one.
bool ParseExif(std::string_view Segment, TExifData& Data);
// Parses a raw IPTC segment (Photoshop resources with the IPTC block); false for a damaged one.
bool ParseIptc(std::string_view Segment, std::vector<TExifTag>& Records);
// The orientation tag of a raw EXIF segment (1 to 8), 0 when it has none or cannot be parsed.
int32_t ExifOrientationOf(std::string_view Segment);
// The orientation tag of a JPEG's EXIF segment, 0 when there is none.
int32_t JPEGExifOrientation(const uint8_t* Data, std::size_t Size);
// Orientations 2, 4, 5 and 7 show the picture mirrored (left and right swapped before any turn).
// The picture decoders undo that mirroring; what is left is a turn, which the orientation's name
// (TExifData::Orientation) gives as for 1, 3, 8 and 6.
constexpr bool IsMirroredExifOrientation(int32_t Value) noexcept {
  return Value == 2 || Value == 4 || Value == 5 || Value == 7;
}

// A raw EXIF segment with the recorded pixel size set (the tags are added when missing);
// false when the segment cannot be parsed.
bool SetExifPixelSize(std::string_view Segment, int32_t Width, int32_t Height, std::string& Result);

}  // namespace qb::platform
