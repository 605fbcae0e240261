/*
 * Cuts the metadata segments out of a JPEG and turns them into texts and numbers, with libexif for
 * Exif and libiptcdata for IPTC. ReadJPEGSections keeps the first Exif, IPTC and comment segments
 * as strings that still begin with their two length bytes; the functions that take such a Segment
 * skip those bytes themselves. SetExifPixelSize returns a string of the same form, so its result
 * can be parsed again. The two tag-name lists are built once per process, and no other state lasts
 * between calls.
 */
#include "platform/ExifReader.h"

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>
#include <libiptcdata/iptc-data.h>
#include <libiptcdata/iptc-jpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/RegularFiles.h"

namespace qb::platform {

// Matches either the short tag name or its title, and the first hit in the order of Tags wins. An
// empty result can mean a missing tag as well as an empty value.
std::string TExifData::TagValue(std::string_view Name) const {
  for (const TExifTag& t : Tags)
    if (t.Name == Name || t.Description == Name) return t.Value;
  return {};
}

std::string TExifData::Camera() const {
  // At least one of the two is empty here, so the sum is the other one alone, without brackets.
  if (CameraMake.empty() || CameraModel.empty()) return CameraMake + CameraModel;
  return CameraMake + " (" + CameraModel + ")";
}

const std::vector<std::string>& ExifTagNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    const unsigned count = exif_tag_table_count();
    for (unsigned i = 0; i < count; ++i) {
      const char* name = exif_tag_table_get_name(i);
      if (!name || !*name) continue;
      // The table can list one name for several IFDs; the first place is kept and later repeats
      // are dropped.
      if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
    }
    return out;
  }();
  return names;
}

const std::vector<std::string>& IptcTagNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    // Tries each tag number of each record, since the numbers in use have gaps; pairs without a
    // name are skipped below.
    for (int record = IPTC_RECORD_OBJECT_ENV; record <= IPTC_RECORD_POSTOBJ_DATA; ++record)
      for (int tag = 0; tag < 256; ++tag) {
        const char* name = iptc_tag_get_name(static_cast<IptcRecord>(record), static_cast<IptcTag>(tag));
        if (!name || !*name) continue;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.emplace_back(name);
      }
    return out;
  }();
  return names;
}

// Walks the marker segments from the start-of-image marker on. False means only that the data does
// not start as a JPEG; true can come with no section found, so callers must look at the Has flags.
bool ReadJPEGSections(const uint8_t* Data, std::size_t Size, TJPEGSections& Sections) {
  Sections = TJPEGSections{};
  if (Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos + 4 <= Size) {
    if (Data[pos] != 0xFF) return true;  // not a marker: stop quietly with what was found
    const uint8_t marker = Data[pos + 1];
    if (marker == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return true;  // end of image, start of scan
    // These markers stand alone, with no length field after them, so only their two bytes are
    // stepped over.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      pos += 2;
      continue;
    }
    const std::size_t length = std::size_t{Data[pos + 2]} << 8 | Data[pos + 3];
    // The length counts its own two bytes, so less than 2 is impossible. The loop condition leaves
    // at least 4 bytes from pos on, which keeps the subtraction from wrapping.
    if (length < 2 || length > Size - pos - 2) return true;  // damaged: keep what was found
    const std::string segment(reinterpret_cast<const char*>(Data + pos + 2), length);
    if (marker == 0xE1 && !Sections.HasExif && length >= 8 && std::memcmp(Data + pos + 4, "Exif", 4) == 0) {
      Sections.HasExif = true;
      Sections.Exif = segment;
    } else if (marker == 0xED && !Sections.HasIptc) {
      Sections.HasIptc = true;
      Sections.Iptc = segment;
    } else if (marker == 0xFE && !Sections.HasComment) {
      Sections.HasComment = true;
      Sections.Comment = segment;
    }
    // The marker's two bytes are not part of the length: a segment at 2 with length 16 puts the
    // next marker at 20.
    pos += 2 + length;
  }
  return true;
}

bool ReadJPEGSectionsFromFile(const std::string& FileName, TJPEGSections& Sections) {
  // Only the head of the file: the segments precede the picture data. Never a FIFO or device.
  std::string head;
  if (!ReadRegularFile(FileName, head, 256 * 1024)) return false;
  return ReadJPEGSections(reinterpret_cast<const uint8_t*>(head.data()), head.size(), Sections);
}

namespace {

// Gives up the libexif reference on every way out of the functions below, early returns included.
struct TExifDataDeleter {
  void operator()(ExifData* D) const { exif_data_unref(D); }
};
using TExifDataPtr = std::unique_ptr<ExifData, TExifDataDeleter>;

// libexif takes the segment from "Exif\0\0" on (after the two length bytes).
TExifDataPtr LoadExifData(std::string_view Segment) {
  // The 8 bytes are the length field, "Exif" and two zeros. The size test comes first because
  // substr throws when its start lies past the end.
  if (Segment.size() < 8 || Segment.substr(2, 4) != "Exif") return nullptr;
  TExifDataPtr data(exif_data_new());
  if (!data) return nullptr;
  // With this option on, libexif adds and converts entries to suit the specification while
  // loading. It has to be off before the load for the tags to stay as the file has them.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(Segment.data() + 2),
                      static_cast<unsigned int>(Segment.size() - 2));
  return data;
}

// The value as libexif words it for reading; text that does not fit the buffer is cut.
std::string EntryText(ExifEntry* E) {
  char buf[1024] = {};
  exif_entry_get_value(E, buf, sizeof buf);
  return std::string(buf);
}

// Searches the IFDs in turn and returns the first match, or null; EntryInt and UserCommentText
// accept that null.
ExifEntry* Find(ExifData* D, ExifTag Tag) { return exif_data_get_entry(D, Tag); }

// Reads the first component in the byte order of the data: 00 06 in Motorola order and 06 00 in
// Intel order both give 6. A missing or empty entry, one too short for its format and any other
// format give -1.
int32_t EntryInt(ExifData* D, ExifEntry* E) {
  if (!E || !E->data || E->components < 1) return -1;
  const ExifByteOrder order = exif_data_get_byte_order(D);
  switch (E->format) {
    case EXIF_FORMAT_SHORT:
      if (E->size < 2) return -1;
      return exif_get_short(E->data, order);
    case EXIF_FORMAT_LONG:
      if (E->size < 4) return -1;
      return static_cast<int32_t>(exif_get_long(E->data, order));
    case EXIF_FORMAT_SLONG:
      if (E->size < 4) return -1;
      return exif_get_slong(E->data, order);
    default: return -1;
  }
}

// The turn a picture still needs once its decoder has undone the mirroring of the mirrored
// orientations (2, 4, 5, 7: the JPEG decoder mirrors their rows, see IsMirroredExifOrientation):
// 2 is then upright, 4 upside down, 5 needs the turn of 8 and 7 that of 6.
std::string OrientationName(int32_t Value) {
  switch (Value) {
    case 1: case 2: return "Normal";
    case 3: case 4: return "Rotated 180";
    case 6: case 7: return "CounterClockwise 90";
    case 8: case 5: return "Clockwise 90";
    default: return {};
  }
}

// The user comment without its 8-byte character-code prefix, trailing NULs and blanks.
std::string UserCommentText(ExifEntry* E) {
  // The size test also keeps the subtraction below from wrapping. The prefix is dropped without
  // being read, so the bytes come back in whatever encoding the file used: "ASCII", three NULs and
  // "Hi" with two blanks give "Hi".
  if (!E || !E->data || E->size <= 8) return {};
  std::string s(reinterpret_cast<const char*>(E->data + 8), E->size - 8);
  while (!s.empty() && (s.back() == '\0' || s.back() == ' ')) s.pop_back();
  return s;
}

// Carries the target through the void pointer that libexif hands to its callbacks.
struct TCollect {
  TExifData* Data;
};

void CollectEntry(ExifEntry* E, void* User) {
  auto* c = static_cast<TCollect*>(User);
  const ExifIfd ifd = exif_entry_get_ifd(E);
  // The name depends on the IFD as well as the number: tag 1 is a latitude reference among the GPS
  // tags but the interoperability index in its own IFD.
  const char* name = exif_tag_get_name_in_ifd(E->tag, ifd);
  const char* title = exif_tag_get_title_in_ifd(E->tag, ifd);
  TExifTag t;
  t.Name = name ? name : "";
  t.Description = title ? title : t.Name;
  // Orientation shows the turn worked out by ParseExif, not libexif's wording, so that field must
  // be set before the entries are collected.
  t.Value = E->tag == EXIF_TAG_ORIENTATION ? c->Data->Orientation : EntryText(E);
  if (E->tag == EXIF_TAG_USER_COMMENT) t.Value = UserCommentText(E);
  c->Data->Tags.push_back(std::move(t));
}

void CollectContent(ExifContent* C, void* User) { exif_content_foreach_entry(C, &CollectEntry, User); }

}  // namespace

// True says that the segment could be handed to libexif, not that a tag was found. Missing tags
// leave texts empty and numbers at -1.
bool ParseExif(std::string_view Segment, TExifData& Data) {
  Data = TExifData{};
  TExifDataPtr d = LoadExifData(Segment);
  if (!d) return false;
  if (ExifEntry* e = Find(d.get(), EXIF_TAG_MAKE)) Data.CameraMake = EntryText(e);
  if (ExifEntry* e = Find(d.get(), EXIF_TAG_MODEL)) Data.CameraModel = EntryText(e);
  Data.Width = EntryInt(d.get(), Find(d.get(), EXIF_TAG_PIXEL_X_DIMENSION));
  Data.Height = EntryInt(d.get(), Find(d.get(), EXIF_TAG_PIXEL_Y_DIMENSION));
  const int32_t flash = EntryInt(d.get(), Find(d.get(), EXIF_TAG_FLASH));
  // Bit 0 tells whether the flash fired, the higher bits hold its mode: 25 gives 1, 24 gives 0,
  // and a missing tag stays -1.
  Data.FlashUsed = flash < 0 ? -1 : (flash & 1);
  Data.UserComment = UserCommentText(Find(d.get(), EXIF_TAG_USER_COMMENT));
  if (ExifEntry* e = Find(d.get(), EXIF_TAG_DATE_TIME_ORIGINAL)) Data.DateTimeOriginal = EntryText(e);
  else if (ExifEntry* e2 = Find(d.get(), EXIF_TAG_DATE_TIME)) Data.DateTimeOriginal = EntryText(e2);
  Data.Orientation = OrientationName(EntryInt(d.get(), Find(d.get(), EXIF_TAG_ORIENTATION)));
  // These are the embedded thumbnail's bytes; they are copied because d frees them on return.
  if (d->data && d->size) Data.Thumbnail.assign(reinterpret_cast<const char*>(d->data), d->size);
  TCollect collect{&Data};
  exif_data_foreach_content(d.get(), &CollectContent, &collect);
  return true;
}

int32_t ExifOrientationOf(std::string_view Segment) {
  TExifDataPtr d = LoadExifData(Segment);
  if (!d) return 0;
  const int32_t value = EntryInt(d.get(), Find(d.get(), EXIF_TAG_ORIENTATION));
  // Folds the -1 of a missing tag and values outside the defined range into 0, so callers have one
  // answer for no orientation.
  return value >= 1 && value <= 8 ? value : 0;
}

int32_t JPEGExifOrientation(const uint8_t* Data, std::size_t Size) {
  TJPEGSections sections;
  if (!ReadJPEGSections(Data, Size, sections) || !sections.HasExif) return 0;
  return ExifOrientationOf(sections.Exif);
}

// Sets both size tags and writes the whole Exif block anew. Result is assigned only at the end, so
// a failure leaves it as it was.
bool SetExifPixelSize(std::string_view Segment, int32_t Width, int32_t Height, std::string& Result) {
  TExifDataPtr d = LoadExifData(Segment);
  if (!d) return false;
  const ExifByteOrder order = exif_data_get_byte_order(d.get());
  for (auto [tag, value] : {std::pair{EXIF_TAG_PIXEL_X_DIMENSION, Width}, std::pair{EXIF_TAG_PIXEL_Y_DIMENSION, Height}}) {
    ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], tag);
    if (!e) {
      e = exif_entry_new();
      if (!e) return false;
      exif_content_add_entry(d->ifd[EXIF_IFD_EXIF], e);
      // The entry must already belong to the IFD: libexif takes the byte order from the parent
      // data and does nothing without one.
      exif_entry_initialize(e, tag);
      // The IFD holds its own reference by now, so this gives up only ours and e stays valid.
      exif_entry_unref(e);
    }
    // A SHORT entry keeps its format while the value fits: 4000 is written in place, 70000 goes to
    // the last branch.
    if (e->format == EXIF_FORMAT_SHORT && value >= 0 && value <= 0xFFFF && e->size >= 2) {
      exif_set_short(e->data, order, static_cast<ExifShort>(value));
    } else if (e->format == EXIF_FORMAT_LONG && e->size >= 4) {
      exif_set_long(e->data, order, static_cast<ExifLong>(value));
    } else {
      // Re-made as a LONG value, which holds every size.
      exif_content_remove_entry(d->ifd[EXIF_IFD_EXIF], e);
      ExifEntry* n = exif_entry_new();
      if (!n) return false;
      n->tag = tag;
      n->format = EXIF_FORMAT_LONG;
      n->components = 1;
      n->size = 4;
      // The entry owns this block and libexif's default allocator releases it with free, so it has
      // to come from the C heap.
      n->data = static_cast<unsigned char*>(std::calloc(1, 4));
      exif_set_long(n->data, order, static_cast<ExifLong>(value));
      exif_content_add_entry(d->ifd[EXIF_IFD_EXIF], n);
      exif_entry_unref(n);
    }
  }
  unsigned char* out = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d.get(), &out, &size);
  // The segment's length field has 16 bits and counts itself, so at most 65533 bytes of data fit.
  if (!out || size == 0 || size + 2 > 0xFFFF) {
    std::free(out);
    return false;
  }
  const std::size_t length = size + 2;
  // High byte first, as JPEG lengths are: 300 bytes of data make 302, stored as 01 2E.
  Result.assign(1, static_cast<char>(length >> 8));
  Result += static_cast<char>(length & 0xFF);
  Result.append(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return true;
}

namespace {

// Whether every dataset of an IPTC block holds the bytes its length names. A dataset is 0x1C,
// its record and number, and a 2-byte length; a length with its top bit set is instead the count
// (1 to 4) of the bytes that hold the length. libiptcdata allocates what a length says before it
// looks at the bytes left (a 27-byte length field asked for 4 GB), so such blocks are refused
// before it sees them. Bytes between datasets are skipped, as the library does.
bool IptcLengthsFit(const unsigned char* Data, std::size_t Size) {
  std::size_t pos = 0;
  while (pos < Size) {
    if (Data[pos] != 0x1C) {
      ++pos;
      continue;
    }
    if (Size - pos < 5) return false;
    uint64_t length = uint64_t{Data[pos + 3]} << 8 | Data[pos + 4];
    std::size_t header = 5;
    // Length bytes 80 04 followed by 00 00 01 00 mean 256 bytes of data behind a 9-byte header.
    if (length & 0x8000) {
      const std::size_t bytes = length & 0x7FFF;
      if (bytes == 0 || bytes > 4 || Size - pos - header < bytes) return false;
      length = 0;
      for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | Data[pos + header + i];
      header += bytes;
    }
    // The checks above ensure that the header lies within the block, so the subtraction cannot
    // wrap. Comparing with what is left, rather than adding to pos, avoids overflow too.
    if (length > Size - pos - header) return false;
    pos += header + length;
  }
  return true;
}

}  // namespace

bool ParseIptc(std::string_view Segment, std::vector<TExifTag>& Records) {
  Records.clear();
  if (Segment.size() < 4) return false;
  const auto* ps3 = reinterpret_cast<const unsigned char*>(Segment.data() + 2);
  const unsigned int ps3Size = static_cast<unsigned int>(Segment.size() - 2);
  unsigned int iptcLength = 0;
  const int offset = iptc_jpeg_ps3_find_iptc(ps3, ps3Size, &iptcLength);
  // An offset of 0 or less means that no IPTC block was found. The offset is compared first
  // because the subtraction after it relies on that.
  if (offset <= 0 || iptcLength == 0 || static_cast<unsigned int>(offset) > ps3Size ||
      iptcLength > ps3Size - static_cast<unsigned int>(offset))
    return false;
  if (!IptcLengthsFit(ps3 + offset, iptcLength)) return false;
  IptcData* data = iptc_data_new_from_data(ps3 + offset, iptcLength);
  if (!data) return false;
  for (unsigned int i = 0; i < data->count; ++i) {
    IptcDataSet* ds = data->datasets[i];
    if (!ds) continue;
    TExifTag t;
    // Record and tag numbers are any byte in the data, not only the enumerations' named values.
    int record = 0, tag = 0;
    // The copies below move whole ints out of the enumeration fields, which is right only while
    // the sizes agree.
    static_assert(sizeof(IptcRecord) == sizeof(int) && sizeof(IptcTag) == sizeof(int));
    std::memcpy(&record, &ds->record, sizeof record);
    std::memcpy(&tag, &ds->tag, sizeof tag);
    const char* name = iptc_tag_get_name(static_cast<IptcRecord>(record), static_cast<IptcTag>(tag));
    const char* title = iptc_tag_get_title(static_cast<IptcRecord>(record), static_cast<IptcTag>(tag));
    t.Name = name ? name : "";
    t.Description = title ? title : t.Name;
    char buf[2048] = {};
    if (iptc_dataset_get_format(ds) == IPTC_FORMAT_BINARY) {
      const char* s = iptc_dataset_get_as_str(ds, buf, sizeof buf);
      t.Value = s ? s : "";
    } else {
      // One byte less than the buffer keeps its last zero in place, so strlen stops inside it; the
      // text ends at its first NUL.
      const int n = iptc_dataset_get_data(ds, reinterpret_cast<unsigned char*>(buf), sizeof buf - 1);
      t.Value = n > 0 ? std::string(buf, std::strlen(buf)) : std::string();
      // Formats that are not text, such as SHORT, would show as raw bytes, so the library's
      // wording replaces them.
      if (iptc_dataset_get_format(ds) != IPTC_FORMAT_STRING && iptc_dataset_get_format(ds) != IPTC_FORMAT_NUMERIC_STRING &&
          iptc_dataset_get_format(ds) != IPTC_FORMAT_DATE && iptc_dataset_get_format(ds) != IPTC_FORMAT_TIME) {
        const char* s = iptc_dataset_get_as_str(ds, buf, sizeof buf);
        t.Value = s ? s : "";
      }
    }
    Records.push_back(std::move(t));
  }
  iptc_data_unref(data);
  return true;
}

}  // namespace qb::platform
